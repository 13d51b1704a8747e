#!/usr/bin/env bash
# The click, end to end: the console meter measures the known tube signal on a private sound
# server with --click, and the server's default output (a null sink) is recorded from its
# monitor. There must be exactly one click for every pulse the meter counted, the last
# second's included, each second's clicks spaced as its pulses were.
#
# Usage: click_e2e.sh KOVARIN_BINARY
set -euo pipefail

readonly durationSeconds=6
readonly sensitivity=100
readonly outputName=kovarin_e2e_output

if [[ $# -ne 1 ]]; then
    echo "usage: $0 KOVARIN_BINARY" >&2
    exit 2
fi
meterBinary=$1
source "$(dirname "${BASH_SOURCE[0]}")/private_pulse.sh"
command -v parec >/dev/null || fail "parec not found (install pulseaudio-utils)"

privatePulseSetUp
# An output that goes nowhere, whose monitor hears everything played on it.
cat >>"$workDir/server.pa" <<PA
load-module module-null-sink sink_name=$outputName
set-default-sink $outputName
PA
startServer

recorderPid=""
stopRecorder() {
    [[ -n $recorderPid ]] && stopProcess "$recorderPid"
    recorderPid=""
}
# The recorder goes first, then everything else, with the script's own status kept.
onExit() {
    local status=$?
    stopRecorder
    (exit "$status")
    cleanUp
}
trap onExit EXIT

# The monitor is recorded at the click's own rate, so a click's sample is the pulse's. The
# recording is begun well before any click: what parec gets in its first second or so is
# not all there in its file.
timeout "$processLifetimeSeconds" parec --device="$outputName.monitor" --format=s16le --rate=22050 --channels=1 \
    --raw "$workDir/output.raw" </dev/null 2>"$workDir/parec.log" &
recorderPid=$!
waitForRecordingStream
sleep 3
startMeter --headless --sensitivity "$sensitivity" --duration "$durationSeconds" --click
for _ in $(seq $((startupTimeoutSeconds * 10))); do
    (( $(timeout 2 pactl list source-outputs | grep -c "Corked: no") >= 2 )) && break
    sleep 0.1
done
(( $(timeout 2 pactl list source-outputs | grep -c "Corked: no") >= 2 )) || fail "the meter's recording did not start"
startWriter
waitForMeterExit $((durationSeconds + 30))
(( meterStatus == 0 )) || fail "meter exited with status $meterStatus"
grep -q "No click" "$workDir/meter.err" && fail "the click was not played: $(cat "$workDir/meter.err")"
# What the null sink has taken in a moment ago reaches the monitor within its latency.
sleep 0.5
stopRecorder
(( $(wc -l <"$workDir/meter.out") == durationSeconds )) || fail "expected $durationSeconds lines"
checkPrintedLines "$sensitivity"

total=$(tail -n 1 "$workDir/meter.out" | cut -f 2)
python3 - "$workDir/output.raw" "$total" <<'PY' || fail "the clicks do not match the counts"
import array
import sys

samples = array.array("h")
with open(sys.argv[1], "rb") as raw:
    samples.frombytes(raw.read())
counted = int(sys.argv[2])

# A click starts where the output leaves silence after at least 60 quiet samples (a click
# dies away within 20).
threshold = 3000
onsets = []
lastLoud = -10**9
for index, value in enumerate(samples):
    if abs(value) > threshold:
        if index - lastLoud > 60:
            onsets.append(index)
        lastLoud = index
print("clicks at (s):", " ".join(f"{onset / 22050:.3f}" for onset in onsets))
print(f"{len(onsets)} clicks in {len(samples) / 22050:.1f} s of output; the meter counted {counted}")
if len(onsets) != counted:
    sys.exit(1)
# The signal's first second holds 10 pulses 2,205 samples apart: so do its clicks, give or
# take the resampling on the way to the monitor.
gaps = [b - a for a, b in zip(onsets[:10], onsets[1:10])]
print("the first second's gaps:", gaps)
if any(abs(gap - 2205) > 4 for gap in gaps):
    sys.exit(1)
PY
echo "PASS: one click for each of the $total pulses counted in $durationSeconds s, spaced as the pulses"
