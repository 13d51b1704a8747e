#!/usr/bin/env bash
# End-to-end test: a private PulseAudio server whose default source is a pipe
# source fed with a known synthetic tube signal in real time; the meter runs
# headless on the default input and its per-second lines must match the
# counts, rates and doses that signal produces.
#
# Usage: pulse_e2e.sh KOVARIN_BINARY
#
# Everything (server socket, runtime and state directories, cookie, client
# configuration) lives in one temporary directory, so a user's own sound
# server is never contacted, and the server, the writer and the meter are
# stopped and the directory removed on every way out. Every wait is bounded.
# Works as root (the server only warns that it is not meant to run as root
# outside system mode) and as a normal user.
set -euo pipefail

readonly durationSeconds=7
readonly sensitivity=100
readonly startupTimeoutSeconds=10

if [[ $# -ne 1 || ! -x $1 ]]; then
    echo "usage: $0 KOVARIN_BINARY (an executable file)" >&2
    exit 2
fi
meterBinary=$(realpath "$1")
scriptDir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
signalTool=$scriptDir/geiger_signal.py

for tool in pulseaudio pactl python3 timeout; do
    if ! command -v "$tool" >/dev/null; then
        echo "FAIL: $tool not found (install pulseaudio, pulseaudio-utils, python3, coreutils)" >&2
        exit 1
    fi
done

workDir=$(mktemp -d -t kovarin-e2e.XXXXXX)
serverPid=""
meterPid=""
writerPid=""

stopProcess() {
    local pid=$1
    [[ -n $pid ]] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanUp() {
    local status=$?
    trap - EXIT INT TERM
    stopProcess "$writerPid"
    stopProcess "$meterPid"
    stopProcess "$serverPid"
    rm -rf "$workDir"
    exit "$status"
}
trap cleanUp EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

showLog() {
    echo "--- $1" >&2
    tail -n 40 "$2" >&2 || true
}

fail() {
    echo "FAIL: $*" >&2
    [[ -f $workDir/pulseaudio.log ]] && showLog "pulseaudio log (last lines)" "$workDir/pulseaudio.log"
    [[ -f $workDir/meter.err ]] && showLog "meter stderr (last lines)" "$workDir/meter.err"
    [[ -f $workDir/meter.out ]] && showLog "meter stdout (last lines)" "$workDir/meter.out"
    exit 1
}

runtimeDir=$workDir/run
mkdir -m 700 "$runtimeDir" "$workDir/home" "$workDir/state"
socketPath=$runtimeDir/native
fifoPath=$runtimeDir/geiger.fifo
sourceName=kovarin_e2e_geiger
# A unix socket path holds at most 107 bytes.
(( ${#socketPath} < 100 )) || fail "temporary directory path too long for a socket: $socketPath"

# Both the server and its clients look only inside the work directory.
export XDG_RUNTIME_DIR=$runtimeDir
export PULSE_RUNTIME_PATH=$runtimeDir/pulse
export PULSE_STATE_PATH=$workDir/state
export HOME=$workDir/home
export PULSE_COOKIE=$workDir/cookie
export PULSE_CLIENTCONFIG=$workDir/client.conf
export PULSE_SERVER=unix:$socketPath
unset PULSE_SOURCE PULSE_SINK PULSE_PROP PULSE_PROP_OVERRIDE
echo "autospawn = no" >"$PULSE_CLIENTCONFIG"

# The pipe source creates the FIFO itself (it refuses an existing file).
cat >"$workDir/server.pa" <<EOF
load-module module-native-protocol-unix socket=$socketPath auth-anonymous=1 auth-cookie-enabled=0
load-module module-pipe-source file=$fifoPath source_name=$sourceName format=u8 rate=22050 channels=1
set-default-source $sourceName
EOF

# -n skips the default configuration script, so no hardware, D-Bus or X11
# modules are loaded; with no session bus and no display the server cannot
# register on a user's bus either. timeout caps the server's life should
# this script itself be killed outright.
serverLifetimeSeconds=$((durationSeconds + 60))
env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS="unix:path=$workDir/no-bus" \
    timeout "$serverLifetimeSeconds" pulseaudio -n -F "$workDir/server.pa" \
        --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
        --realtime=no --high-priority=no --log-target=stderr --log-level=info \
        </dev/null >"$workDir/pulseaudio.log" 2>&1 &
serverPid=$!

serverReady=false
for _ in $(seq $((startupTimeoutSeconds * 5))); do
    kill -0 "$serverPid" 2>/dev/null || fail "pulseaudio exited during startup"
    if serverInfo=$(timeout 2 pactl info 2>/dev/null); then
        serverReady=true
        break
    fi
    sleep 0.2
done
$serverReady || fail "pulseaudio did not answer pactl info within ${startupTimeoutSeconds} s"
grep -qx "Default Source: $sourceName" <<<"$serverInfo" || fail "default source is not $sourceName"
[[ -p $fifoPath ]] || fail "pipe source did not create $fifoPath"

# The meter keeps its scratch file in its working directory, and formats
# numbers with the locale's decimal point: run it in the work directory and
# in a locale whose decimal point is ".".
meterLifetimeSeconds=$((durationSeconds + 30))
(
    cd "$HOME"
    exec env LC_ALL=C.UTF-8 timeout "$meterLifetimeSeconds" \
        "$meterBinary" --headless --sensitivity "$sensitivity" --duration "$durationSeconds"
) </dev/null >"$workDir/meter.out" 2>"$workDir/meter.err" &
meterPid=$!

# The pipe source delivers only what is written into the FIFO, so starting
# the writer once the meter's recording stream runs makes the meter's first
# one-second buffer begin at the signal's first sample.
streamRunning=false
for _ in $(seq $((startupTimeoutSeconds * 10))); do
    kill -0 "$meterPid" 2>/dev/null || fail "meter exited before opening its input"
    outputs=$(timeout 2 pactl list source-outputs 2>/dev/null || true)
    if grep -q "Corked: no" <<<"$outputs"; then
        streamRunning=true
        break
    fi
    sleep 0.1
done
$streamRunning || fail "meter opened no running recording stream within ${startupTimeoutSeconds} s"

timeout "$meterLifetimeSeconds" python3 "$signalTool" write "$fifoPath" \
    </dev/null >"$workDir/writer.log" 2>&1 &
writerPid=$!

meterStatus=0
wait "$meterPid" || meterStatus=$?
meterPid=""
if (( meterStatus == 124 )); then
    fail "meter did not finish within ${meterLifetimeSeconds} s"
elif (( meterStatus != 0 )); then
    fail "meter exited with status $meterStatus"
fi
kill -0 "$writerPid" 2>/dev/null || { cat "$workDir/writer.log" >&2; fail "signal writer stopped early"; }

python3 "$signalTool" check "$workDir/meter.out" --duration "$durationSeconds" --sensitivity "$sensitivity" \
    || fail "meter output does not match the signal"
if [[ -s $workDir/meter.err ]]; then
    showLog "meter stderr" "$workDir/meter.err"
fi
echo "PASS: ${durationSeconds} one-second lines match the signal"
