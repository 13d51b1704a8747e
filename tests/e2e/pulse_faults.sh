#!/usr/bin/env bash
# Fault tests against a private sound server: the server dies or the input vanishes in the
# middle of a measurement, or the meter is interrupted. The meter must end cleanly, keep
# every second it printed true to the signal, leave no scratch file, and never hang.
#
# Usage: pulse_faults.sh KOVARIN_BINARY [LIVE_WINDOW_TEST_BINARY]
set -euo pipefail

readonly sensitivity=100

if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "usage: $0 KOVARIN_BINARY [LIVE_WINDOW_TEST_BINARY]" >&2
    exit 2
fi
meterBinary=$1
liveWindowTests=${2:+$(realpath "$2")}
source "$(dirname "${BASH_SOURCE[0]}")/private_pulse.sh"

privatePulseSetUp

# Starts a headless measurement on the signal and waits for its first $1 lines.
measureUntil() {
    startMeter --headless --sensitivity "$sensitivity"
    waitForRecordingStream
    startWriter
    waitForLines "$1"
}

expectCleanFailure() {
    local what=$1
    (( meterStatus == 1 )) || fail "$what: the meter exited with status $meterStatus, not 1"
    [[ -s $workDir/meter.err ]] || fail "$what: the meter said nothing on standard error"
    checkPrintedLines "$sensitivity"
    [[ ! -e $HOME/~Record.tmp ]] || fail "$what: the scratch file was left behind"
    echo "PASS: $what: status $meterStatus after $(wc -l <"$workDir/meter.out") true lines: $(tail -n 1 "$workDir/meter.err")"
}

restartServer() {
    stopProcess "$writerPid"
    writerPid=""
    killServer
    startServer
}

# 1. The sound server dies mid-capture.
startServer
measureUntil 3
killServer
waitForMeterExit 20
expectCleanFailure "server killed"

# 2. The input is removed from a running server.
restartServer
measureUntil 2
timeout 5 pactl unload-module module-pipe-source || fail "could not unload the pipe source"
waitForMeterExit 20
expectCleanFailure "input removed"

# 3. SIGINT and SIGTERM end a live measurement cleanly with every computed line flushed.
for signalName in INT TERM; do
    restartServer
    measureUntil 2
    kill "-$signalName" "$meterPid"
    waitForMeterExit 10
    (( meterStatus == 0 )) || fail "SIG$signalName: the meter exited with status $meterStatus"
    checkPrintedLines "$sensitivity"
    [[ ! -e $HOME/~Record.tmp ]] || fail "SIG$signalName: the scratch file was left behind"
    echo "PASS: SIG$signalName: clean end after $(wc -l <"$workDir/meter.out") true lines"
done

# 4. In the window: a failing input returns it to idle, and Start works again once the input
# is back, without restarting the program.
if [[ -n $liveWindowTests ]]; then
    restartServer
    cat >"$workDir/control.sh" <<CONTROL
#!/usr/bin/env bash
# Lets the window test break and mend the private server it measures from.
set -euo pipefail
export PULSE_SERVER=$PULSE_SERVER PULSE_CLIENTCONFIG=$PULSE_CLIENTCONFIG HOME=$HOME
case \$1 in
    unload-source) timeout 5 pactl unload-module module-pipe-source ;;
    load-source)
        rm -f $fifoPath
        timeout 5 pactl load-module module-pipe-source $pipeSourceArguments >/dev/null
        timeout 5 pactl set-default-source $sourceName ;;
    write) exec timeout 60 python3 $signalTool write $fifoPath </dev/null >/dev/null 2>&1 ;;
esac
CONTROL
    chmod +x "$workDir/control.sh"
    (cd "$HOME" && KOVARIN_PULSE_CONTROL=$workDir/control.sh QT_QPA_PLATFORM=offscreen \
        timeout 120 "$liveWindowTests") || fail "live window tests failed"
    echo "PASS: live window tests"
fi
