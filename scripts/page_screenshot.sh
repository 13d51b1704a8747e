#!/usr/bin/env bash
# Takes the README's picture of the station's page: runs the page's browser test, which serves
# the page from a console meter on a simulated tube and loads it in headless Chromium on a
# 375-pixel-wide phone screen in Japanese, and keeps its screenshot.
#
# Usage: scripts/page_screenshot.sh [OUTPUT.png]
#
# OUTPUT defaults to data/station-page.png.
set -euo pipefail
cd "$(dirname "$0")/.."
output=$(realpath -m -- "${1:-data/station-page.png}")
scripts/setup.sh
scripts/build.sh >&2
/usr/bin/python3 tests/e2e/page_e2e.py "$(realpath "${KOVARIN_BUILD_DIR:-build}/kovarin")" --screenshot "$output"
echo "$output"
