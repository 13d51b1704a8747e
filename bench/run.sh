#!/usr/bin/env bash
# Installs what the benchmarks need, builds a Release tree with the benchmark programs in
# build-bench/ (or $KOVARIN_BENCH_BUILD_DIR), runs every benchmark and prints one Markdown
# table of figures on standard output; progress goes to standard error.
#
# Usage: bench/run.sh
#
# Takes a few minutes: two replays of a one-hour recording, one minute of live capture from
# a private sound server, the start-up runs, five rates of the simulated tube, the record
# (a generated year-long record of about 1.5 GB in the temporary directory, removed after),
# and a simulated year of per-second counts for the change-detection table (about 2 minutes).
set -euo pipefail
cd "$(dirname "$0")/.."

# The whole run, build included, fits well inside this on two cores; it is only a backstop.
readonly runLimitSeconds=1800

scripts/setup.sh sox libbenchmark-dev coreutils xvfb

build_dir=${KOVARIN_BENCH_BUILD_DIR:-build-bench}
echo "bench: building a Release tree in $build_dir" >&2
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DKOVARIN_BENCHMARKS=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" >&2

exec timeout --kill-after=30 "$runLimitSeconds" python3 bench/figures.py "$build_dir"
