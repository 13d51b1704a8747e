#!/usr/bin/env bash
# Installs what is missing, builds the meter and starts it; arguments go to the program
# (for example ./run.sh --demo).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh >&2
exec "${KOVARIN_BUILD_DIR:-build}/kovarin" "$@"
