#!/usr/bin/env bash
# Builds the fuzz targets with clang++ and the sanitizers into build-fuzz/ (or
# $KOVARIN_FUZZ_BUILD_DIR) and runs every target at once, each for a bounded time.
#
#   fuzz/run.sh [SECONDS]     seconds per target, 600 unless given
#
# Starts from the seeds in fuzz/corpus/<target>/ and the inputs earlier runs found (kept in
# <build>/corpus/<target>/, outside git); an input that crashes, leaks, hangs or draws a
# sanitizer report is saved in <build>/artifacts/<target>/. Prints each target's figures and
# exits non-zero when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: fuzz/run.sh [SECONDS]" >&2
    exit 2
fi
build_dir=${KOVARIN_FUZZ_BUILD_DIR:-build-fuzz}

scripts/setup.sh clang libclang-rt-14-dev
cmake -S fuzz -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build_dir" -j"$(nproc)"

# target name, longest input in bytes
targets=("replay 8192" "number_text 256")

# Leaks count as findings; any sanitizer report ends the input with a stack trace.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

pids=()
for entry in "${targets[@]}"; do
    read -r name maxLength <<<"$entry"
    mkdir -p "$build_dir/corpus/$name" "$build_dir/artifacts/$name"
    "$build_dir/${name}_fuzzer" \
        -max_total_time="$seconds" -max_len="$maxLength" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build_dir/artifacts/$name/" \
        "$build_dir/corpus/$name" "fuzz/corpus/$name" >"$build_dir/$name.log" 2>&1 &
    pids+=($!)
done

echo "fuzz: running ${#targets[@]} targets for ${seconds} s each; logs in $build_dir/<target>.log"
failed=0
for i in "${!targets[@]}"; do
    read -r name _ <<<"${targets[$i]}"
    status=0
    wait "${pids[$i]}" || status=$?
    log="$build_dir/$name.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
    last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
    coverage=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    corpus=$(find "$build_dir/corpus/$name" -type f | wc -l)
    findings=$(find "$build_dir/artifacts/$name" -type f | wc -l)
    printf '%-12s %s runs in %s s (%s exec/s), coverage %s edges / %s features, %s inputs in the found corpus, %s findings, exit %s\n' \
        "$name" "${runs:-?}" "${took:-?}" "${speed:-?}" "${coverage:-?}" "${features:-?}" "$corpus" "$findings" "$status"
    if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
        failed=1
        grep -m1 -E 'ERROR: |SUMMARY: |runtime error' "$log" | sed 's/^/             /' || true
        find "$build_dir/artifacts/$name" -type f | sed 's/^/             found: /'
    fi
done

if [ "$failed" -ne 0 ]; then
    echo "fuzz: FAIL"
    exit 1
fi
echo "fuzz: PASS"
