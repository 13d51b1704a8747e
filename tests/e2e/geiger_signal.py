#!/usr/bin/env python3
"""Synthetic Geiger-tube signal for the end-to-end test, and its checker.

`write FIFO` streams the signal into a FIFO in real time; `check OUTPUT`
compares the meter's headless output with what that signal must produce.

The signal is unsigned 8-bit mono (0-255) at 22,050 samples/s: a baseline of
128 with pulses that drop to 0 for 10 samples. Second j of the stream holds
PULSES_PER_SECOND[j] pulses spread evenly over it, so consecutive seconds give
different totals and rates. Near the end of the seconds listed in SPLIT_AFTER
one more pulse starts, split across two of the meter's one-second buffers: it
must count exactly once, in the later buffer. One split leaves a single low
sample in the later buffer, before its first visited sample, so it counts
only if the armed state carries across buffers; the other leaves the later
buffer's first visited sample low, so the detector is armed in both.

Both commands assume the meter's first buffer starts at the stream's first
sample; the test guarantees it by starting the writer only once the meter's
recording stream is running (the pipe source delivers nothing until then).
"""
import argparse
import math
import os
import re
import signal
import struct
import sys
import time
from fractions import Fraction

SAMPLES_PER_SECOND = 22050
BASELINE = 128
PULSE_LEVEL = 0
PULSE_SAMPLES = 10
PULSES_PER_SECOND = [10, 4, 7, 3, 9, 1, 8, 6]
# Second (1-based) -> samples of the split pulse that fall before its end.
SPLIT_AFTER = {2: 9, 5: 5}

# The meter's default counting rule: every 5th sample of each buffer, from
# index 1, is visited. A visited sample below threshold + dead band (33)
# arms the detector; the next visited sample above threshold - dead band (27)
# counts one pulse. Buffers are 22,050 samples, a multiple of 5, so the
# visited samples are those at stream indices 1, 6, 11, ...
VISIT_STEP = 5
VISIT_FIRST = 1


def pulseStarts(second):
    """Stream indices of the pulses that start in the given second (0-based)."""
    count = PULSES_PER_SECOND[second % len(PULSES_PER_SECOND)]
    first = second * SAMPLES_PER_SECOND
    starts = [first + (2 * i + 1) * SAMPLES_PER_SECOND // (2 * count) for i in range(count)]
    if second + 1 in SPLIT_AFTER:
        starts.append(first + SAMPLES_PER_SECOND - SPLIT_AFTER[second + 1])
    return starts


def secondSamples(second):
    """The 22,050 samples of one second of the stream."""
    first = second * SAMPLES_PER_SECOND
    samples = bytearray([BASELINE]) * SAMPLES_PER_SECOND
    # A pulse split across the boundary leaves its tail in this second.
    earlier = pulseStarts(second - 1) if second > 0 else []
    for start in earlier + pulseStarts(second):
        for index in range(max(start, first), min(start + PULSE_SAMPLES, first + SAMPLES_PER_SECOND)):
            samples[index - first] = PULSE_LEVEL
    return samples


def countingBuffer(start):
    """Index of the one-second buffer in which the pulse starting at `start` is counted.

    It is counted at the first visited sample after its last low sample."""
    end = start + PULSE_SAMPLES
    visit = end + (VISIT_FIRST - end) % VISIT_STEP
    return visit // SAMPLES_PER_SECOND


def write(args):
    chunkSamples = SAMPLES_PER_SECOND * args.chunk_ms // 1000
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    try:
        # A non-blocking open fails at once when nothing reads the FIFO,
        # where a blocking one would wait for a reader forever.
        fd = os.open(args.fifo, os.O_WRONLY | os.O_NONBLOCK)
    except OSError as error:
        sys.exit(f"geiger_signal: cannot open {args.fifo} for writing: {error.strerror}")
    os.set_blocking(fd, True)

    # Each chunk is written when the clock reaches its first sample's time,
    # so the stream arrives at its nominal rate.
    start = time.monotonic()
    second = 0
    while args.seconds == 0 or second < args.seconds:
        samples = secondSamples(second)
        for offset in range(0, SAMPLES_PER_SECOND, chunkSamples):
            due = start + second + offset / SAMPLES_PER_SECOND
            delay = due - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            os.write(fd, samples[offset:offset + chunkSamples])
        second += 1
    os.close(fd)


def toSingle(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def numberText(value):
    """At most 7 significant digits, no trailing zeros."""
    return "%.7g" % value


def expectedLines(seconds, sensitivity):
    """Per line: (elapsed, total, accepted CPM texts, accepted dose texts).

    The rate is (total / elapsed) * 60 counts per minute, valid in the first
    minute. The dose is floor(CPM / (60 * sensitivity) * 1000) / 1000 in
    single precision; where the exact product is not an integer but within
    single-precision rounding of one, the floors on both sides are accepted."""
    perBuffer = [0] * seconds
    for second in range(seconds):
        for start in pulseStarts(second):
            buffer = countingBuffer(start)
            if buffer < seconds:
                perBuffer[buffer] += 1
    lines = []
    total = 0
    for elapsed in range(1, seconds + 1):
        total += perBuffer[elapsed - 1]
        cpm = total / elapsed * 60
        cpmTexts = {numberText(cpm), numberText(toSingle(toSingle(total) / elapsed * 60))}
        exact = Fraction(total * 1000, elapsed * sensitivity)
        if exact.denominator == 1:
            milli = {int(exact)}
        else:
            rounding = Fraction(1, 10000)
            milli = {math.floor(exact - rounding), math.floor(exact + rounding)}
        doseTexts = {numberText(toSingle(m / 1000)) for m in milli}
        lines.append((elapsed, total, cpmTexts, doseTexts))
    return lines


def check(args):
    if args.duration >= 60:
        sys.exit("geiger_signal: the check models the first minute only")
    with open(args.output, encoding="utf-8", newline="") as stream:
        text = stream.read()
    got = text.split("\n")
    if got and got[-1] == "":
        got.pop()
    else:
        print("FAIL: output does not end with a newline")
        return 1
    expected = expectedLines(args.duration, args.sensitivity)
    failures = 0
    if len(got) != len(expected):
        print(f"FAIL: {len(got)} output lines, expected {len(expected)}")
        failures += 1
    linePattern = re.compile(r"\S+\t\S+\t\S+\t\S+")
    for number, (elapsed, total, cpmTexts, doseTexts) in enumerate(expected, 1):
        want = f"{elapsed}\t{total}\t{'|'.join(sorted(cpmTexts))}\t{'|'.join(sorted(doseTexts))}"
        if number > len(got):
            print(f"line {number}: missing, expected {want!r}")
            continue
        line = got[number - 1]
        fields = line.split("\t")
        ok = (linePattern.fullmatch(line) is not None
              and fields[0] == str(elapsed) and fields[1] == str(total)
              and fields[2] in cpmTexts and fields[3] in doseTexts)
        print(f"line {number}: {'ok  ' if ok else 'FAIL'} got {line!r}, expected {want!r}")
        failures += 0 if ok else 1
    for number in range(len(expected) + 1, len(got) + 1):
        print(f"line {number}: FAIL unexpected {got[number - 1]!r}")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    writer = commands.add_parser("write", help="stream the signal into a FIFO in real time")
    writer.add_argument("fifo")
    writer.add_argument("--seconds", type=int, default=0, help="seconds of signal, 0 for no limit")
    writer.add_argument("--chunk-ms", type=int, default=50, help="pacing step in milliseconds")
    checker = commands.add_parser("check", help="compare the meter's output with the signal")
    checker.add_argument("output")
    checker.add_argument("--duration", type=int, required=True, help="seconds the meter ran")
    checker.add_argument("--sensitivity", type=int, required=True, help="counts per minute per µSv/h")
    args = parser.parse_args()
    if args.command == "write":
        write(args)
        return 0
    return check(args)


if __name__ == "__main__":
    sys.exit(main())
