#!/usr/bin/env bash
# End-to-end test: the meter runs headless on the default input of a private sound server,
# fed with a known tube signal in real time, and its per-second lines must match the counts,
# rates and doses of that signal.
#
# Usage: pulse_e2e.sh KOVARIN_BINARY
set -euo pipefail

readonly durationSeconds=7
readonly sensitivity=100

if [[ $# -ne 1 ]]; then
    echo "usage: $0 KOVARIN_BINARY" >&2
    exit 2
fi
meterBinary=$1
source "$(dirname "${BASH_SOURCE[0]}")/private_pulse.sh"

privatePulseSetUp
startServer
startMeter --headless --sensitivity "$sensitivity" --duration "$durationSeconds"
waitForRecordingStream
startWriter
waitForMeterExit $((durationSeconds + 30))
(( meterStatus == 0 )) || fail "meter exited with status $meterStatus"
kill -0 "$writerPid" 2>/dev/null || { cat "$workDir/writer.log" >&2; fail "signal writer stopped early"; }
(( $(wc -l <"$workDir/meter.out") == durationSeconds )) || fail "expected $durationSeconds lines"
checkPrintedLines "$sensitivity"
[[ -e $HOME/~Record.tmp ]] && fail "the scratch file was left behind"
# The record names the input measured from, the server's default input by its id, not "the
# default".
python3 - "$XDG_DATA_HOME/kovarin/record.sqlite" "$sourceName" <<'PY' || fail "the record does not name the input measured from"
import sqlite3, sys
record = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
source, label = record.execute("SELECT source, input_label FROM runs ORDER BY id DESC LIMIT 1").fetchone()
print(f"record: a {source} run from {label!r}")
sys.exit(0 if source == "sound-card" and label.endswith(f"[{sys.argv[2]}]") else 1)
PY
[[ -s $workDir/meter.err ]] && showLog "meter stderr" "$workDir/meter.err"
echo "PASS: ${durationSeconds} one-second lines match the signal"
