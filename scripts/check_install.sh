#!/usr/bin/env bash
# Checks what the meter installs, each with the tool made for it: a staged `cmake --install`
# holds exactly the files of data/installed-files.txt; the desktop entry, the AppStream
# metainfo and the systemd user unit validate; the station's wrapper passes its options file
# on literally; the man page lists every option; the Debian package made from the same tree
# has no lintian error, holds the same files, depends on what Qt loads at run time, and its
# program answers --version without a display.
#
# Usage: scripts/check_install.sh [BUILD_DIR]
#
# BUILD_DIR (default build/) must be built. Every check runs even when an earlier one fails;
# the script prints each failure and exits with status 1 if there was any. Everything it
# makes lives in one temporary directory that it removes.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath "${1:-$source_dir/build}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Nothing here may touch the user's own settings or data.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME"

failures=()
fail() {
    echo "FAIL: $*" >&2
    failures+=("$*")
}
step() {
    echo "== $*" >&2
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
expected_files=$(grep -v -e '^#' -e '^$' "$source_dir/data/installed-files.txt" | sort)
# Long options, as `--help` lists them: lines indented by two blanks that start with a dash.
long_options() {
    grep -E '^  -' | sed 's/^  //; s/  .*//' | grep -oE -- '--[[:alnum:]][[:alnum:]-]*' | sort -u
}

step "staged install"
stage=$work/stage
if ! cmake --install "$build_dir" --prefix "$stage" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    fail "cmake --install into a temporary prefix failed"
fi
staged_files=$(cd "$stage" && find . \( -type f -o -type l \) -printf '%P\n' | sort)
if [ "$staged_files" != "$expected_files" ]; then
    diff <(echo "$expected_files") <(echo "$staged_files") | sed -n 's/^</  missing: /p; s/^>/  not listed: /p' >&2
    fail "the staged install does not hold exactly the files of data/installed-files.txt"
fi
program=$stage/bin/kovarin
# The options are parsed before any window system is touched: --help needs no display.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help 2>/dev/null)
[ -n "$help" ] || fail "the installed program printed no --help"

step "desktop-file-validate"
# It exits with 0 after mere warnings and hints; here any report is a failure.
if ! output=$(desktop-file-validate "$stage/share/applications/kovarin.desktop" 2>&1) || [ -n "$output" ]; then
    fail "desktop-file-validate: $output"
fi

step "appstreamcli validate --no-net"
metainfo=("$stage"/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net "${metainfo[@]}" >&2 || fail "appstreamcli validate"
# The tree check also follows the metainfo's launchable to the installed desktop entry.
appstreamcli validate-tree --no-net "$stage" >&2 || fail "appstreamcli validate-tree"
grep -q "<release version=\"$version\"" "${metainfo[@]}" || fail "the metainfo has no release $version"

step "systemd-analyze verify"
unit=$stage/share/systemd/user/kovarin-station.service
mkdir -m 700 "$work/runtime"
# The user manager wants a runtime directory; the unit's man: link is looked up in the stage.
if ! output=$(XDG_RUNTIME_DIR=$work/runtime MANPATH=$stage/share/man systemd-analyze --user verify "$unit" 2>&1) ||
    [ -n "$output" ]; then
    echo "$output" >&2
    fail "systemd-analyze verify $unit"
fi

step "station wrapper"
station=$stage/libexec/kovarin/kovarin-station
mkdir "$work/station"
{
    cat "$stage/share/doc/kovarin/examples/station.conf"
    printf '%s\n' '  --simulate=600  ' '' '   # indented comment' '--fast' '--seed=7'
    printf '%s\r\n' '--duration=3'
} >"$work/station/good.conf"
if ! (cd "$work/station" && "$station" good.conf >out.txt 2>err.txt); then
    cat "$work/station/err.txt" >&2
    fail "the station did not run the example options file"
elif [ "$(grep -cE $'^[0-9]+\t[0-9]+\t[0-9.]+\t[0-9.]+$' "$work/station/out.txt")" != 3 ] ||
    [ "$(wc -l <"$work/station/out.txt")" != 3 ]; then
    cat "$work/station/out.txt" >&2
    fail "the station did not print three tab-separated seconds"
fi
# Saved as a Windows editor saves it: a byte-order mark before the first comment, CRLF line ends.
{
    printf '\xEF\xBB\xBF'
    sed 's/$/\r/' "$work/station/good.conf"
} >"$work/station/windows.conf"
if ! (cd "$work/station" && "$station" windows.conf >out.txt 2>err.txt) || [ "$(wc -l <"$work/station/out.txt")" != 3 ]; then
    cat "$work/station/err.txt" >&2
    fail "the station did not run an options file with a byte-order mark and CRLF line ends"
fi
# A line the meter cannot read is refused with its number.
printf '%s\n' '# a typo on line 3' '--sensitivity=100' '--simulate 600' >"$work/station/typo.conf"
(cd "$work/station" && "$station" typo.conf >/dev/null 2>err.txt)
status=$?
[ "$status" = 2 ] || fail "an unreadable options line gave status $status, not 2"
grep -qF 'typo.conf:3: write the option and its value as --simulate=600.' "$work/station/err.txt" ||
    fail "an unreadable options line was not said with its number"
# A line is one argument, never read by a shell: no substitution, no word splitting.
# shellcheck disable=SC2016 # the $(…) is meant to stay unexpanded
printf '%s\n' '--sensitivity=100' '--simulate=$(touch evaluated)' >"$work/station/hostile.conf"
(cd "$work/station" && "$station" hostile.conf >/dev/null 2>err.txt)
status=$?
[ "$status" = 2 ] || fail "a literal \$(…) value gave status $status, not 2"
# shellcheck disable=SC2016
grep -qF '"$(touch evaluated)"' "$work/station/err.txt" || fail "the meter did not see the value as written"
[ ! -e "$work/station/evaluated" ] || fail "the station's wrapper ran a command from its options file"
# A value with blanks and a glob character reaches the meter as one word, unexpanded.
replay_dir="$work/station/a dir"
mkdir "$replay_dir"
python3 - "$replay_dir/two s*.wav" <<'PYTHON'
import sys, wave
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(1); out.setsampwidth(1); out.setframerate(22050)
    out.writeframes(bytes([128]) * 2 * 22050)
PYTHON
printf '%s\n' '--sensitivity=100' "--replay=$replay_dir/two s*.wav" '--fast' >"$work/station/spaces.conf"
if ! (cd "$work/station" && "$station" spaces.conf >out.txt 2>err.txt) || [ "$(wc -l <"$work/station/out.txt")" != 2 ]; then
    cat "$work/station/err.txt" >&2
    fail "a path with blanks and * did not reach the meter as written"
fi
(cd "$work/station" && "$station" missing.conf >/dev/null 2>err.txt)
status=$?
[ "$status" = 2 ] || fail "a missing options file gave status $status, not 2"
grep -q 'examples/station.conf' "$work/station/err.txt" || fail "a missing options file does not point to the example"

step "man page"
man_text=$(zcat "$stage/share/man/man1/kovarin.1.gz" | sed 's/\\-/-/g; s/\\f[BIRP]//g')
for option in $(long_options <<<"$help"); do
    grep -qF -- "$option" <<<"$man_text" || fail "the man page lacks $option"
done
grep -q "^\.TH KOVARIN \"1\" .*\"kovarin $version\"" <<<"$man_text" || fail "the man page is not of version $version"

step "Debian package"
if ! cpack --config "$build_dir/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack"
fi
packages=("$work"/package/kovarin_*.deb)
package=${packages[0]}
if [ ! -f "$package" ]; then
    fail "cpack made no package"
else
    [ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "the package's version is not $version"
    depends=$(dpkg-deb -f "$package" Depends)
    grep -q 'libqt6widgets6' <<<"$depends" || fail "the package's dependencies were not computed from its libraries"
    # What Qt loads at run time, which dpkg-shlibdeps cannot see.
    for runtime in libqt6sql6-sqlite qt6-translations-l10n; do
        grep -qE "(^|, )$runtime(,|$| )" <<<"$depends" || fail "the package does not depend on $runtime"
    done
    packaged_files=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort)
    if [ "$packaged_files" != "$expected_files" ]; then
        diff <(echo "$expected_files") <(echo "$packaged_files") | sed -n 's/^</  missing: /p; s/^>/  not listed: /p' >&2
        fail "the package does not hold exactly the files of data/installed-files.txt under /usr"
    fi

    step "lintian"
    lintian --fail-on error --display-info "$package" >&2 || fail "lintian reported errors"

    step "the packaged program without a display"
    dpkg-deb -x "$package" "$work/unpacked"
    if ! answer=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/unpacked/usr/bin/kovarin" --version 2>"$work/version.err"); then
        cat "$work/version.err" >&2
        fail "the packaged program does not answer --version without a display"
    elif [ "$answer" != "kovarin $version" ]; then
        fail "the packaged program answers --version with \"$answer\", not \"kovarin $version\""
    fi
fi

if [ ${#failures[@]} -gt 0 ]; then
    echo "check_install: ${#failures[@]} check(s) failed:" >&2
    printf '  %s\n' "${failures[@]}" >&2
    exit 1
fi
echo "check_install: every check passed" >&2
