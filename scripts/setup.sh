#!/usr/bin/env bash
# Installs what building, running and testing the meter need, through apt, and only what is
# missing; further package names given as arguments are installed the same way. Runs as
# root, or through sudo for anyone else.
set -euo pipefail

packages=(
    g++ cmake make pkg-config
    qt6-base-dev qt6-tools-dev qt6-l10n-tools
    qt6-translations-l10n                                # Qt's own texts (buttons, file dialog) in Japanese
    libqt6sql6-sqlite libsqlite3-dev                     # the record; SQLite's own errors behind a failed write
    libsndfile1-dev libsoxr-dev libpulse-dev
    libboost-dev                                         # Boost.Math: the exact Poisson intervals (header-only)
    fonts-ipafont-gothic
    pulseaudio pulseaudio-utils
    libgtest-dev python3 procps
    help2man file dpkg-dev                               # the man page; the package's dependencies
    desktop-file-utils appstream lintian systemd man-db  # the install checks
    # Qt Charts' CMake package looks for Qt OpenGL's, which Debian ships in its own -dev.
    qt6-charts-dev libqt6opengl6-dev
    libmosquitto-dev libssl-dev
    mosquitto mosquitto-clients python3-prometheus-client openssl
    prometheus                                           # promtool, which checks the metrics page
    libjs-chart.js                                       # the station page's chart, built into the program
    chromium chromium-driver                             # the station page's tests in a headless browser
    faketime                                             # the page's test records a background in the past
    "$@"
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "setup: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
    exit 1
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
