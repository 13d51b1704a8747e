#!/usr/bin/env python3
"""Runs the meter's benchmarks and prints their figures as one Markdown table.

Usage: figures.py BUILD_DIR            (bench/run.sh builds BUILD_DIR and calls this)
       figures.py feed FIFO WAV_FILE   (internal: streams a recording into a FIFO in real time)

1. Offline throughput: the console meter replaying, without the record, a one-hour and a
   ten-minute recording and the hour at 44.1 kHz 16-bit stereo as fast as it can, beside cat
   reading the same file (the floor) and sox decoding it to nothing: wall time, CPU time,
   the counts, and peak memory, also against a Qt Core program that prints a line.
2. Live cost: the console meter, the station (record, MQTT to a private broker, metrics) and
   parec recording the same pipe source of a private PulseAudio server side by side, three
   runs of 90 s after a warm-up: CPU time and wake-ups per second of every thread, from /proc.
3. Start-up: launch to the first window shown and painted (offscreen and Xvfb), and peak
   memory, beside a Qt Widgets program that shows one empty window, and beside one that
   shows a single line of text (what fonts cost any window with text); and --help beside a
   Qt Core program that prints a line.
4. Each pass over every second of sound (Google Benchmark): the detector at several steps
   and dead bands, the sample statistics and the sharp excursions, beside memcpy.
5. Counting accuracy: the simulated tube through the meter's own session at six rates, at
   the default settings and at step 1, against the pulses the tube made.
6. The record: the recorder's CPU time per second (inside the program, and as the difference
   the record makes to the whole console meter), the bytes per day on disk, the time to open
   the history's 7-day and everything views on a generated year-long record (the reader's
   queries, and the whole window drawn offscreen), and the export's speed.
7. The kit corpus: each kit's recording through the suggestion (--suggest-settings --json
   --fast --replay) and then counted whole with the settings it suggested, against the kit's
   true pulses.
8. Change detection: the rise alarm against the warn level (the default 0.5 µSv/h, and one
   set at 1.5 times the background) on the same simulated per-second counts of a 30 CPM
   tube: false alarms in a simulated year, and the delay to a step of 2, 5 and 10 times the
   background over many trials.
9. The window measuring the simulated tube live on Xvfb, alone and with the history window
   open, side by side: the window's CPU time per second; and its resident memory after Start
   and after an hour of readings (the simulated tube as fast as the window takes it).

Every figure comes from a run in this invocation; every wait is bounded. Wall times are
medians of several runs; CPU time and peak resident memory come from wait4().
"""
import json
import math
import os
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import wave

SAMPLES_PER_SECOND = 22050
SENSITIVITY = "100"

RECORDING_CPM = 300
RECORDING_SEED = 1
SHORT_RECORDING_SECONDS = 600
LONG_RECORDING_SECONDS = 3600
REPLAY_RUNS = 5
# Peak resident memory may differ this much between the short and the long replay and still
# count as not growing with the file's length (page and allocator granularity).
RSS_GROWTH_ALLOWANCE_KIB = 1024

# The change-detection table: a tube of 30 CPM with the SBM-20's 2.2 cps per µSv/h, so that
# the default warn level of 0.5 µSv/h is 2.2 times its background.
CHANGE_BACKGROUND_CPM = 30
CHANGE_SENSITIVITY = "2.2"
CHANGE_TRIALS = 200
CHANGE_SEED = 3

# The window's live cost: runs side by side alone, with the history window and with the bare one.
WINDOW_RUNS = 3
WINDOW_SECONDS = 60
# Readings the window is given for its memory after an hour, and how much it may grow by them.
WINDOW_MEMORY_SECONDS = 3600
WINDOW_MEMORY_GROWTH_AIM_KIB = 2048
# Each live run records for the warm-up, which is not measured, then for LIVE_SECONDS.
LIVE_RUNS = 3
LIVE_WARMUP_SECONDS = 10
LIVE_SECONDS = 90
STARTUP_RUNS = 11

# 1,000 CPM narrows down where the loss passes 1 %.
ACCURACY_RATES_CPM = [30, 300, 1000, 3000, 30000, 100000]
ACCURACY_STEPS = [5, 1]
ACCURACY_SEED = 7
# 1 % statistical precision needs 10,000 true pulses; 5 % more seconds than the mean needs
# keep a Poisson draw from falling short (that would take a 5-sigma shortfall).
ACCURACY_MIN_PULSES = 10000
ACCURACY_MARGIN = 1.05
ACCURACY_MIN_SECONDS = 60
# Below this relative loss the meter reads the true rate within the runs' own precision.
ACCURACY_TRUE_LOSS = 0.01

# The record: seconds fed through the recorder per run, runs of each kind, and the generated
# record's length; the history window's widths for 7 days and for a year (HistoryPlot).
RECORD_SECONDS = 20000
RECORD_RUNS = 3
RECORD_CPU_AIM_MS = 0.2
YEAR_DAYS = 365
VIEW_REPEATS = 5
VIEW_AIM_MS = 200
SEVEN_DAYS = 7 * 86400
SEVEN_DAY_BIN_SECONDS = 3600
YEAR_BIN_SECONDS = 21600

SHOWN_LINE = b"kovarin-bench: window shown"
PROBE_KEY = "kovarinshowprobe"


class BenchError(Exception):
    pass


def progress(message):
    print(f"bench: {message}", file=sys.stderr, flush=True)


# --- processes -------------------------------------------------------------------------------

class Usage:
    """What RunMeasured reported for one finished program."""

    def __init__(self, reportLine):
        fields = reportLine.split()
        self.status = int(fields[0])
        self.launchedAt = float(fields[1])  # CLOCK_MONOTONIC, as Python's time.monotonic()
        self.wallSeconds = float(fields[2])
        self.cpuSeconds = float(fields[3]) + float(fields[4])
        self.peakRssKiB = int(fields[5])
        self.timedOut = fields[6] == "1"


class MeasuredRun:
    """One program started through RunMeasured, which reports its cost when it ends.

    Signals for the program (SIGINT, SIGTERM) go to the launcher, which passes them on.
    """
    serial = 0

    def __init__(self, bench, argv, timeoutSeconds, what, **popenArguments):
        MeasuredRun.serial += 1
        self.reportPath = os.path.join(bench.workDir, f"usage-{MeasuredRun.serial}.txt")
        self.timeoutSeconds = timeoutSeconds
        self.what = what
        popenArguments.setdefault("stdin", subprocess.DEVNULL)
        popenArguments.setdefault("stdout", subprocess.DEVNULL)
        popenArguments.setdefault("env", bench.env)
        popenArguments.setdefault("cwd", bench.workDir)
        self.process = subprocess.Popen([bench.program("RunMeasured"), self.reportPath, str(timeoutSeconds)] + argv,
                                        **popenArguments)

    def running(self):
        return self.process.poll() is None

    def signal(self, signalNumber):
        self.process.send_signal(signalNumber)

    def finish(self, expectStatus=0):
        """Waits for the program's end (bounded by its own timeout) and returns its Usage."""
        try:
            self.process.wait(timeout=self.timeoutSeconds + 15)
        except subprocess.TimeoutExpired:
            raise BenchError(f"{self.what}: the launcher did not return") from None
        if self.process.returncode != 0:
            raise BenchError(f"{self.what}: the launcher failed with status {self.process.returncode}")
        with open(self.reportPath) as f:
            usage = Usage(f.read())
        if usage.timedOut:
            raise BenchError(f"{self.what} did not finish within {self.timeoutSeconds} s")
        if expectStatus is not None and usage.status != expectStatus:
            raise BenchError(f"{self.what} exited with status {usage.status}")
        return usage

    def stop(self):
        stopProcess(self.process)


    def childPid(self):
        """The program's own process id (the launcher's only child)."""
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                with open(f"/proc/{self.process.pid}/task/{self.process.pid}/children") as f:
                    children = f.read().split()
            except OSError:
                children = []
            if children:
                return int(children[0])
            time.sleep(0.05)
        raise BenchError(f"{self.what}: no program under its launcher")


def runMeasured(bench, argv, timeoutSeconds, what, **popenArguments):
    run = MeasuredRun(bench, argv, timeoutSeconds, what, **popenArguments)
    try:
        return run.finish()
    finally:
        run.stop()


def runChecked(argv, timeoutSeconds, what, env=None, cwd=None):
    """Runs an unmeasured helper and returns its standard output."""
    try:
        result = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeoutSeconds,
                                env=env, cwd=cwd, check=False)
    except subprocess.TimeoutExpired:
        raise BenchError(f"{what} did not finish within {timeoutSeconds} s") from None
    if result.returncode != 0:
        raise BenchError(f"{what} exited with status {result.returncode}: {result.stderr.decode(errors='replace')}")
    return result.stdout.decode()


def stopProcess(process, graceSeconds=5):
    """Ends a helper this script started: SIGTERM, then SIGKILL after the grace time."""
    if process is None or process.returncode is not None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=graceSeconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=graceSeconds)


def showTail(path, lineCount=30):
    """Shows the end of a log on standard error, for a failure's reader."""
    try:
        with open(path, errors="replace") as f:
            lines = f.read().splitlines()[-lineCount:]
    except OSError:
        return
    print(f"--- {os.path.basename(path)} (last lines)", file=sys.stderr)
    for line in lines:
        print(line, file=sys.stderr)


def threadCounters(pid):
    """Per thread of a running process: (CPU nanoseconds, voluntary context switches).

    CPU time comes from /proc/PID/task/TID/schedstat (nanoseconds, not clock ticks); a thread
    that sleeps and is woken counts one voluntary switch, so those count its wake-ups.
    """
    counters = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError as error:
        raise BenchError(f"process {pid} has gone: {error}") from None
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                cpuNs = int(f.read().split()[0])
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                switches = next(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches"))
        except (OSError, StopIteration):
            continue  # the thread ended between the listing and the reading
        counters[tid] = (cpuNs, switches)
    return counters


class LiveCost:
    """What a process cost per second between two readings of its threads' counters."""

    def __init__(self, first, last, seconds, peakRssKiB):
        cpuNs = sum(last[tid][0] - first.get(tid, (0, 0))[0] for tid in last)
        switches = sum(last[tid][1] - first.get(tid, (0, 0))[1] for tid in last)
        self.cpuMsPerSecond = cpuNs / 1e6 / seconds
        self.wakeupsPerSecond = switches / seconds
        self.threads = len(last)
        self.peakRssKiB = peakRssKiB


def startXvfb(workDir):
    """A private X server on a display number of its own choosing; returns (process, DISPLAY)."""
    readEnd, writeEnd = os.pipe()
    log = open(os.path.join(workDir, "xvfb.log"), "wb")
    try:
        xvfb = subprocess.Popen(["timeout", "600", "Xvfb", "-displayfd", str(writeEnd), "-nolisten", "tcp",
                                 "-screen", "0", "1280x1024x24"], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                pass_fds=(writeEnd,))
    finally:
        os.close(writeEnd)
        log.close()
    number = b""
    deadline = time.monotonic() + 10
    while not number.endswith(b"\n"):
        left = deadline - time.monotonic()
        ready = select.select([readEnd], [], [], max(left, 0))[0]
        chunk = os.read(readEnd, 64) if ready else b""
        if not chunk:
            os.close(readEnd)
            stopProcess(xvfb)
            raise BenchError("Xvfb did not start")
        number += chunk
    os.close(readEnd)
    return xvfb, f":{number.decode().strip()}"


def freePort():
    """A TCP port on 127.0.0.1 that nothing listens on now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def startBroker(workDir, lifetimeSeconds):
    """A private mosquitto on 127.0.0.1 for the station's MQTT; returns (process, port)."""
    port = freePort()
    config = os.path.join(workDir, "broker.conf")
    with open(config, "w") as f:
        f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n")
        if os.geteuid() == 0:
            f.write("user root\n")  # as root it would switch to a user of its own
    log = open(os.path.join(workDir, "broker.log"), "wb")
    broker = subprocess.Popen(["timeout", str(lifetimeSeconds), "mosquitto", "-c", config], stdin=subprocess.DEVNULL,
                              stdout=log, stderr=log)
    log.close()
    deadline = time.monotonic() + 10
    while True:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return broker, port
        except OSError:
            if broker.poll() is not None or time.monotonic() > deadline:
                stopProcess(broker)
                raise BenchError("the private mosquitto broker did not start") from None
            time.sleep(0.1)


# --- formatting -------------------------------------------------------------------------------

def mib(kib):
    return f"{kib / 1024:.1f} MiB"


def grouped(number, digits=0):
    return f"{number:,.{digits}f}"


def ratioText(value):
    return f"{value:.2f}×"


def verdict(met):
    return "met" if met else "**missed**"


# --- the figures ------------------------------------------------------------------------------

class Bench:
    """Runs each benchmark in a private work directory and collects the table's rows."""

    def __init__(self, buildDir, workDir):
        self.buildDir = buildDir
        self.workDir = workDir
        self.meter = os.path.join(buildDir, "kovarin")
        self.benchBin = os.path.join(buildDir, "bench")
        self.rows = []
        # The meter and every helper run in the work directory (the meter keeps its scratch
        # file there), in a locale whose decimal point is ".", away from any user's settings.
        self.home = os.path.join(workDir, "home")
        self.runtimeDir = os.path.join(workDir, "run")
        os.mkdir(self.home)
        os.mkdir(self.runtimeDir, 0o700)
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER", "PULSE_SOURCE", "PULSE_SINK", "QT_QPA_PLATFORM",
                     "QT_PLUGIN_PATH", "QT_QPA_GENERIC_PLUGINS", "QT_LOGGING_RULES", "QT_MESSAGE_PATTERN"):
            self.env.pop(name, None)
        self.env.update(LC_ALL="C.UTF-8", HOME=self.home, XDG_RUNTIME_DIR=self.runtimeDir,
                        XDG_DATA_HOME=os.path.join(self.home, "data"), XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        DBUS_SESSION_BUS_ADDRESS=f"unix:path={workDir}/no-bus")

    def add(self, item, figure, meter, reference, ratio, aim, result):
        self.rows.append((str(item), figure, meter, reference, ratio, aim, result))

    def program(self, name):
        path = os.path.join(self.benchBin, name)
        if not os.access(path, os.X_OK):
            raise BenchError(f"no benchmark program at {path}: build with -DKOVARIN_BENCHMARKS=ON")
        return path

    # 1 ------------------------------------------------------------------------------------
    def makeRecording(self, seconds):
        path = os.path.join(self.workDir, f"tube-{seconds}s.wav")
        progress(f"writing a {seconds}-s recording of the simulated tube at {RECORDING_CPM} CPM")
        runChecked([self.program("MakeRecording"), path, str(seconds), str(RECORDING_CPM), str(RECORDING_SEED)],
                   120, "MakeRecording", env=self.env, cwd=self.workDir)
        return path

    def replayOnce(self, path, seconds):
        outPath = os.path.join(self.workDir, "replay.out")
        with open(outPath, "wb") as out:
            usage = runMeasured(self, [self.meter, "--headless", "--sensitivity", SENSITIVITY, "--replay", path,
                                       "--fast", "--no-record"], max(60, seconds // 10), "the meter's replay",
                                stdout=out)
        with open(outPath) as out:
            lines = out.read().splitlines()
        # A whole number of seconds: one line each, no short last second.
        if len(lines) != seconds or not lines[-1].startswith(f"{seconds}\t"):
            raise BenchError(f"the replay of {path} printed {len(lines)} lines, not {seconds}")
        return usage, int(lines[-1].split("\t")[1])

    def soxOnce(self, path, seconds):
        return runMeasured(self, ["sox", path, "-t", "raw", "/dev/null"], max(60, seconds // 10), "sox")

    def catOnce(self, path, seconds):
        with open(os.devnull, "wb") as out:
            return runMeasured(self, ["cat", path], max(60, seconds // 10), "cat", stdout=out)

    def offlineThroughput(self, shortPath, longPath):
        # The same hour as a card records it today: 44.1 kHz, 16 bits, stereo, which the replay
        # turns to the first channel and resamples. sox makes it from the hour at 22,050 Hz.
        cdPath = os.path.join(self.workDir, "tube-3600s-44k-s16-stereo.wav")
        runChecked(["sox", longPath, "-r", "44100", "-b", "16", "-e", "signed-integer", "-c", "2", cdPath], 300,
                   "sox making the 44.1 kHz recording")
        results = {}
        for label, seconds, path in (("10-min", SHORT_RECORDING_SECONDS, shortPath),
                                     ("1-h", LONG_RECORDING_SECONDS, longPath),
                                     ("1-h 44.1 kHz 16-bit stereo", LONG_RECORDING_SECONDS, cdPath)):
            progress(f"replaying the {label} recording, {REPLAY_RUNS} runs each of the meter, cat and sox")
            with open(path, "rb") as f:  # into the page cache, so no run pays for the disk
                while f.read(1 << 20):
                    pass
            meterRuns, catRuns, soxRuns, counts = [], [], [], set()
            for _ in range(REPLAY_RUNS):
                catRuns.append(self.catOnce(path, seconds))
                soxRuns.append(self.soxOnce(path, seconds))
                usage, count = self.replayOnce(path, seconds)
                meterRuns.append(usage)
                counts.add(count)
            if len(counts) != 1:
                raise BenchError(f"the replays of the {label} recording counted differently: {sorted(counts)}")
            results[label] = (meterRuns, catRuns, soxRuns, counts.pop())

        for label in ("1-h", "1-h 44.1 kHz 16-bit stereo"):
            meterRuns, catRuns, soxRuns, count = results[label]
            meterWall = statistics.median(u.wallSeconds for u in meterRuns)
            catWall = statistics.median(u.wallSeconds for u in catRuns)
            soxWall = statistics.median(u.wallSeconds for u in soxRuns)
            aimed = label == "1-h"
            size = os.path.getsize(longPath if aimed else cdPath)
            self.add(1, f"replay of the {label} recording ({size / 1e6:.0f} MB), "
                        f"`--fast --no-record`, wall time (median of {REPLAY_RUNS}; {grouped(count)} pulses)",
                     f"{meterWall * 1000:.1f} ms", f"cat {catWall * 1000:.1f} ms, sox {soxWall * 1000:.1f} ms",
                     ratioText(meterWall / catWall), "≤ 2.00× cat" if aimed else "",
                     verdict(meterWall / catWall <= 2.0) if aimed else "")
            meterCpu = statistics.median(u.cpuSeconds for u in meterRuns)
            catCpu = statistics.median(u.cpuSeconds for u in catRuns)
            soxCpu = statistics.median(u.cpuSeconds for u in soxRuns)
            self.add(1, "the same, CPU time", f"{meterCpu * 1000:.1f} ms",
                     f"cat {catCpu * 1000:.1f} ms, sox {soxCpu * 1000:.1f} ms", ratioText(meterCpu / catCpu), "", "")
        oneHourCount = results["1-h"][3]
        cdCount = results["1-h 44.1 kHz 16-bit stereo"][3]
        self.add(1, "pulses counted in the 1-h recording at 22,050 Hz and in the same hour at 44.1 kHz",
                 grouped(oneHourCount), grouped(cdCount), f"{cdCount / oneHourCount:.4f}", "", "")

        peaks = {label: (max(u.peakRssKiB for u in runs[0]), max(u.peakRssKiB for u in runs[2]))
                 for label, runs in results.items()}
        for label in results:
            meterPeak, soxPeak = peaks[label]
            self.add(1, f"replay of the {label} recording, peak RSS", mib(meterPeak), f"sox {mib(soxPeak)}",
                     ratioText(meterPeak / soxPeak), "", "")
        meterGrowth = peaks["1-h"][0] - peaks["10-min"][0]
        soxGrowth = peaks["1-h"][1] - peaks["10-min"][1]
        self.add(1, "peak RSS growth from the 10-min to the 1-h recording", f"{meterGrowth:+,d} KiB",
                 f"sox {soxGrowth:+,d} KiB", "", f"none (≤ {RSS_GROWTH_ALLOWANCE_KIB:,d} KiB)",
                 verdict(meterGrowth <= RSS_GROWTH_ALLOWANCE_KIB))
        # Against a Qt Core program that prints a line: what any Qt program costs.
        corePeak = statistics.median(runMeasured(self, [self.program("CoreLine")], 20, "CoreLine").peakRssKiB
                                     for _ in range(3))
        meterPeak = peaks["1-h"][0]
        self.add(1, "replay of the 1-h recording, peak RSS above a Qt Core program that prints a line",
                 f"{(meterPeak - corePeak) / 1024:+.1f} MiB", f"Qt Core line {mib(corePeak)}", "",
                 "≤ 8 MiB above", verdict(meterPeak - corePeak <= 8 * 1024))

    # 2 ------------------------------------------------------------------------------------
    def liveCost(self, recordingPath):
        pulseDir = os.path.join(self.workDir, "pulse")
        runtimeDir = os.path.join(pulseDir, "run")
        os.makedirs(runtimeDir, 0o700)
        for sub in ("home", "state"):
            os.mkdir(os.path.join(pulseDir, sub))
        socketPath = os.path.join(runtimeDir, "native")
        fifoPath = os.path.join(runtimeDir, "tube.fifo")
        sourceName = "kovarin_bench_tube"
        if len(socketPath) >= 100:  # a unix socket path holds at most 107 bytes
            raise BenchError(f"temporary directory path too long for a socket: {socketPath}")

        # Server and clients look only inside the work directory, so a user's own sound
        # server is never contacted.
        env = dict(self.env)
        env.update(XDG_RUNTIME_DIR=runtimeDir, PULSE_RUNTIME_PATH=os.path.join(runtimeDir, "pulse"),
                   PULSE_STATE_PATH=os.path.join(pulseDir, "state"), HOME=os.path.join(pulseDir, "home"),
                   PULSE_COOKIE=os.path.join(pulseDir, "cookie"),
                   PULSE_CLIENTCONFIG=os.path.join(pulseDir, "client.conf"), PULSE_SERVER=f"unix:{socketPath}")
        with open(env["PULSE_CLIENTCONFIG"], "w") as f:
            f.write("autospawn = no\n")
        # The pipe source makes the FIFO itself, in the meter's own format.
        serverScript = os.path.join(pulseDir, "server.pa")
        with open(serverScript, "w") as f:
            f.write(f"load-module module-native-protocol-unix socket={socketPath} auth-anonymous=1 "
                    f"auth-cookie-enabled=0\n"
                    f"load-module module-pipe-source file={fifoPath} source_name={sourceName} format=u8 "
                    f"rate={SAMPLES_PER_SECOND} channels=1\n"
                    f"set-default-source {sourceName}\n")

        server = feeder = broker = None
        serverLog = open(os.path.join(pulseDir, "pulseaudio.log"), "wb")
        runs = []
        try:
            # -n: no default configuration, so no hardware, D-Bus or X11 modules; timeout caps
            # the server's life should this script be killed outright.
            progress("starting a private PulseAudio server with a pipe source")
            serverLifetime = LIVE_RUNS * (LIVE_WARMUP_SECONDS + LIVE_SECONDS + 30) + 120
            server = subprocess.Popen(
                ["timeout", str(serverLifetime), "pulseaudio", "-n", "-F", serverScript, "--daemonize=no",
                 "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no", "--realtime=no",
                 "--high-priority=no", "--log-target=stderr", "--log-level=info"],
                stdin=subprocess.DEVNULL, stdout=serverLog, stderr=serverLog, env=env)
            deadline = time.monotonic() + 10
            while True:
                if server.poll() is not None:
                    raise BenchError("pulseaudio exited during start-up")
                info = subprocess.run(["timeout", "2", "pactl", "info"], capture_output=True, env=env,
                                      stdin=subprocess.DEVNULL)
                if info.returncode == 0:
                    break
                if time.monotonic() > deadline:
                    raise BenchError("pulseaudio did not answer pactl info within 10 s")
                time.sleep(0.2)
            if f"Default Source: {sourceName}" not in info.stdout.decode():
                raise BenchError(f"the default source is not {sourceName}")
            if not os.path.exists(fifoPath):
                raise BenchError(f"the pipe source did not make {fifoPath}")

            feeder = subprocess.Popen(["timeout", str(serverLifetime), sys.executable, os.path.abspath(__file__),
                                       "feed", fifoPath, recordingPath], stdin=subprocess.DEVNULL, env=env)
            time.sleep(1)  # the source is delivering sound before any recorder opens it
            broker, mqttPort = startBroker(pulseDir, serverLifetime)

            for k in range(LIVE_RUNS):
                progress(f"live run {k + 1} of {LIVE_RUNS}: the meter, the station and parec recording the pipe "
                         f"source side by side, {LIVE_SECONDS} s measured after {LIVE_WARMUP_SECONDS} s")
                runs.append(self.liveRun(pulseDir, env, sourceName, mqttPort, k))
        except BenchError:
            for name in ("pulseaudio.log", "meter.err", "station.err", "broker.log"):
                showTail(os.path.join(pulseDir, name))
            raise
        finally:
            for process in (feeder, broker, server):
                stopProcess(process)
            serverLog.close()

        def median(name, field):
            return statistics.median(getattr(run[name], field) for run in runs)

        parecCpu = median("parec", "cpuMsPerSecond")
        parecWakeups = median("parec", "wakeupsPerSecond")
        for name, label, item, aim in (("meter", "the meter, `--no-record`", 2, 1.0),
                                       ("station", "the station: record, MQTT and metrics on", 6, 1.2)):
            cpu = median(name, "cpuMsPerSecond")
            wakeups = median(name, "wakeupsPerSecond")
            threads = max(run[name].threads for run in runs)
            self.add(item, f"live capture, {label}: steady CPU per second of sound (median of {LIVE_RUNS} runs of "
                           f"{LIVE_SECONDS} s after {LIVE_WARMUP_SECONDS} s)", f"{cpu:.2f} ms/s",
                     f"parec {parecCpu:.2f} ms/s", ratioText(cpu / parecCpu), f"≤ {aim:.2f}×",
                     verdict(cpu / parecCpu <= aim))
            self.add(item, "the same, wake-ups per second, all threads",
                     f"{wakeups:.1f}/s over {threads} thread{'s' if threads > 1 else ''}",
                     f"parec {parecWakeups:.1f}/s over {max(run['parec'].threads for run in runs)}",
                     ratioText(wakeups / parecWakeups), "≤ 1.00×" if item == 2 else "",
                     verdict(wakeups <= parecWakeups) if item == 2 else "")
        meterPeak = max(run["meter"].peakRssKiB for run in runs)
        parecPeak = max(run["parec"].peakRssKiB for run in runs)
        self.add(2, "the meter's peak RSS", mib(meterPeak), f"parec {mib(parecPeak)}",
                 ratioText(meterPeak / parecPeak), "", "")

    def liveRun(self, pulseDir, env, sourceName, mqttPort, k):
        """One side-by-side run; returns a LiveCost for the meter, the station and parec."""
        duration = LIVE_WARMUP_SECONDS + LIVE_SECONDS + 5
        metricsPort = freePort()
        base = [self.meter, "--headless", "--sensitivity", SENSITIVITY, "--duration", str(duration)]
        outputs = {name: (open(os.path.join(pulseDir, f"{name}.out"), "wb"),
                          open(os.path.join(pulseDir, f"{name}.err"), "wb")) for name in ("meter", "station")}
        launched = {}
        try:
            launched["meter"] = MeasuredRun(self, base + ["--no-record"], duration + 30, "the live meter",
                                            stdout=outputs["meter"][0], stderr=outputs["meter"][1], env=env)
            launched["station"] = MeasuredRun(
                self, base + ["--record", os.path.join(pulseDir, f"station-{k}.sqlite"), "--mqtt-host", "127.0.0.1",
                              "--mqtt-port", str(mqttPort), "--metrics-port", str(metricsPort)],
                duration + 30, "the live station", stdout=outputs["station"][0], stderr=outputs["station"][1],
                env=env)
            # parec asks for pieces of 100 ms, as the meter does.
            launched["parec"] = MeasuredRun(self, ["parec", "--raw", f"--device={sourceName}", "--format=u8",
                                                   f"--rate={SAMPLES_PER_SECOND}", "--channels=1",
                                                   "--latency-msec=100"], duration + 40, "parec", env=env)
            time.sleep(LIVE_WARMUP_SECONDS)
            first = {name: threadCounters(run.childPid()) for name, run in launched.items()}
            time.sleep(LIVE_SECONDS)
            last = {name: threadCounters(run.childPid()) for name, run in launched.items()}
            for name in ("meter", "station"):
                if not launched[name].running():
                    raise BenchError(f"the live {name} ended before the measured time was over")
            usages = {name: launched[name].finish(expectStatus=0) for name in ("meter", "station")}
            if not launched["parec"].running():
                raise BenchError("parec stopped before the meter")
            launched["parec"].signal(signal.SIGINT)
            usages["parec"] = launched["parec"].finish(expectStatus=None)
        finally:
            for run in launched.values():
                run.stop()
            for out, err in outputs.values():
                out.close()
                err.close()
        for name in ("meter", "station"):
            with open(os.path.join(pulseDir, f"{name}.out")) as f:
                lines = f.read().splitlines()
            with open(os.path.join(pulseDir, f"{name}.err")) as f:
                errors = f.read().strip()
            if len(lines) != duration:
                raise BenchError(f"the live {name} printed {len(lines)} lines, not {duration}: {errors}")
            if "Sound lost" in errors:
                raise BenchError(f"the live {name} lost sound: {errors}")
        return {name: LiveCost(first[name], last[name], LIVE_SECONDS, usages[name].peakRssKiB) for name in first}

    # 3 ------------------------------------------------------------------------------------
    def startOnce(self, argv, env):
        """Launches a windowed program; returns (seconds to its window shown, Usage)."""
        name = os.path.basename(argv[0])
        run = MeasuredRun(self, argv, 20, name, stderr=subprocess.PIPE, env=env)
        process = run.process
        try:
            received = b""
            shownAt = None
            deadline = time.monotonic() + 10
            while shownAt is None:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise BenchError(f"{name} showed no window within 10 s")
                ready, _, _ = select.select([process.stderr], [], [], left)
                if not ready:
                    continue
                chunk = os.read(process.stderr.fileno(), 65536)
                if not chunk:
                    raise BenchError(f"{name} ended before showing a window: {received!r}")
                received += chunk
                if SHOWN_LINE in received:
                    shownAt = time.monotonic()
            run.signal(signal.SIGTERM)
            # Drain what it still says while it ends, so it never blocks on a full pipe.
            while select.select([process.stderr], [], [], 10)[0] and os.read(process.stderr.fileno(), 65536):
                pass
            usage = run.finish(expectStatus=None)
        finally:
            process.stderr.close()
            run.stop()
        # From the launcher's fork, on the same monotonic clock as time.monotonic().
        return shownAt - usage.launchedAt, usage

    def startUp(self):
        base = dict(self.env)
        base.update(QT_PLUGIN_PATH=os.path.join(self.benchBin, "plugins"), QT_QPA_GENERIC_PLUGINS=PROBE_KEY,
                    PULSE_SERVER=f"unix:{self.workDir}/no-sound-server")
        offscreen = dict(base, QT_QPA_PLATFORM="offscreen")
        self.startUpOn("offscreen", offscreen, [("empty", "empty window", 1.3), ("label", "one-label window", None)])
        xvfb, display = startXvfb(self.workDir)
        try:
            onX = dict(base, QT_QPA_PLATFORM="xcb", DISPLAY=display)
            self.startUpOn("Xvfb", onX, [("label", "one-label window", 1.05)])
        finally:
            stopProcess(xvfb)

        progress(f"running `kovarin --help` and a Qt Core program that prints a line, {STARTUP_RUNS} times each")
        helpTimes, lineTimes = [], []
        for k in range(STARTUP_RUNS + 1):
            helpUsage = runMeasured(self, [self.meter, "--help"], 20, "kovarin --help")
            lineUsage = runMeasured(self, [self.program("CoreLine")], 20, "CoreLine")
            if k > 0:  # the first of each fills the caches
                helpTimes.append(helpUsage.wallSeconds)
                lineTimes.append(lineUsage.wallSeconds)
        helpTime, lineTime = statistics.median(helpTimes), statistics.median(lineTimes)
        self.add(3, f"`kovarin --help`, wall time (median of {STARTUP_RUNS})", f"{helpTime * 1000:.1f} ms",
                 f"Qt Core line {lineTime * 1000:.1f} ms", ratioText(helpTime / lineTime), "≤ 1.50×",
                 verdict(helpTime / lineTime <= 1.5))

    def startUpOn(self, platform, env, references):
        programs = {"meter": [self.meter], "empty": [self.program("EmptyWindow")],
                    "label": [self.program("LabelWindow")]}
        progress(f"launching the meter's window, an empty window and a one-label window on {platform}, "
                 f"{STARTUP_RUNS} times each")
        for argv in programs.values():  # one unmeasured launch each fills the caches
            self.startOnce(argv, env)
        times = {name: [] for name in programs}
        peaks = {name: [] for name in programs}
        for _ in range(STARTUP_RUNS):
            for name, argv in programs.items():
                shownAfter, usage = self.startOnce(argv, env)
                times[name].append(shownAfter)
                peaks[name].append(usage.peakRssKiB)
        medianTime = {name: statistics.median(values) for name, values in times.items()}
        medianPeak = {name: statistics.median(values) for name, values in peaks.items()}
        meterTime, meterPeak = medianTime["meter"], medianPeak["meter"]
        for name, label, aim in references:
            timeRatio = meterTime / medianTime[name]
            peakRatio = meterPeak / medianPeak[name]
            self.add(3, f"launch to window shown and painted, {platform} (median of {STARTUP_RUNS}), beside the {label}",
                     f"{meterTime * 1000:.1f} ms", f"{label} {medianTime[name] * 1000:.1f} ms", ratioText(timeRatio),
                     f"≤ {aim:.2f}×" if aim else "", verdict(timeRatio <= aim) if aim else "")
            self.add(3, f"the same, peak RSS (median), beside the {label}", mib(meterPeak),
                     f"{label} {mib(medianPeak[name])}", ratioText(peakRatio), "", "")

    def windowLiveCost(self):
        """The window measuring the simulated tube in real time on Xvfb, alone, with the history
        window open, and with the bare window of Qt's table and charts that shows the same
        figures instead, side by side: the window's CPU per second in steady state."""
        scratch = os.path.join(self.workDir, "window")
        os.mkdir(scratch)
        xvfb, display = startXvfb(scratch)
        env = dict(self.env, QT_QPA_PLATFORM="xcb", DISPLAY=display,
                   PULSE_SERVER=f"unix:{self.workDir}/no-sound-server")
        costs = {"alone": [], "history": [], "bare": []}
        try:
            for k in range(WINDOW_RUNS):
                progress(f"window run {k + 1} of {WINDOW_RUNS}: the window alone, with the history window and with "
                         f"the bare one, side by side, {WINDOW_SECONDS} s measured after {LIVE_WARMUP_SECONDS} s")
                launched = {}
                for beside in costs:
                    # A directory each: the window keeps its scratch file in its working directory.
                    where = os.path.join(scratch, f"run-{beside}-{k}")
                    os.mkdir(where)
                    launched[beside] = subprocess.Popen(
                        [self.program("WindowLiveCost"), beside, str(LIVE_WARMUP_SECONDS), str(WINDOW_SECONDS),
                         os.path.join(scratch, f"record-{beside}-{k}.sqlite")],
                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                        cwd=where)
                try:
                    for beside, process in launched.items():
                        output, _ = process.communicate(timeout=LIVE_WARMUP_SECONDS + WINDOW_SECONDS + 60)
                        if process.returncode != 0:
                            raise BenchError(f"WindowLiveCost {beside} exited with status {process.returncode}")
                        costs[beside].append(float(output.decode().strip()))
                except subprocess.TimeoutExpired:
                    raise BenchError("WindowLiveCost did not finish") from None
                finally:
                    for process in launched.values():
                        stopProcess(process)
        finally:
            stopProcess(xvfb)
        alone = statistics.median(costs["alone"])
        withHistory = statistics.median(costs["history"])
        withBare = statistics.median(costs["bare"])
        self.add(9, f"the window measuring the simulated tube live on Xvfb, CPU per second (median of {WINDOW_RUNS} "
                    f"runs of {WINDOW_SECONDS} s after {LIVE_WARMUP_SECONDS} s)", f"{alone:.2f} ms/s", "", "", "", "")
        self.add(9, "the same with the history window open beside it", f"{withHistory:.2f} ms/s",
                 f"window alone {alone:.2f} ms/s", f"{withHistory - alone:+.2f} ms/s", "≤ +1.00 ms/s",
                 verdict(withHistory - alone <= 1.0))
        self.add(9, "the same with a bare window of Qt's own table and two charts beside it instead, showing the "
                    "history window's texts and bands as those widgets draw them (bench/BareHistoryWindow.cpp): "
                    "the history window's floor", f"{withBare:.2f} ms/s", f"window alone {alone:.2f} ms/s",
                 f"{withBare - alone:+.2f} ms/s", "", "")

    def windowMemory(self):
        """The window's resident memory a minute after Start and after an hour of readings, alone
        and with the history window open: what the readings themselves make it keep."""
        scratch = os.path.join(self.workDir, "window-memory")
        os.mkdir(scratch)
        xvfb, display = startXvfb(scratch)
        env = dict(self.env, QT_QPA_PLATFORM="xcb", DISPLAY=display,
                   PULSE_SERVER=f"unix:{self.workDir}/no-sound-server")
        try:
            for history, label in (("0", "the window"), ("1", "the window with the history window open")):
                progress(f"{label}: an hour of readings as fast as it takes them")
                where = os.path.join(scratch, f"run-{history}")
                os.mkdir(where)
                fields = runChecked([self.program("WindowMemoryGrowth"), history, str(WINDOW_MEMORY_SECONDS),
                                     os.path.join(scratch, f"record-{history}.sqlite")], 600, "WindowMemoryGrowth",
                                    env=env, cwd=where).split()
                afterStart, afterHour = int(fields[0]), int(fields[1])
                growth = afterHour - afterStart
                self.add(9, f"{label}: resident memory after an hour of readings (the simulated tube, as fast as "
                            f"it takes them), beside a minute after Start", mib(afterHour),
                         f"after Start {mib(afterStart)}", f"{growth:+,} KiB",
                         f"≤ {WINDOW_MEMORY_GROWTH_AIM_KIB:,} KiB more", verdict(growth <= WINDOW_MEMORY_GROWTH_AIM_KIB))
        finally:
            stopProcess(xvfb)

    # 4 ------------------------------------------------------------------------------------
    def detectorCost(self):
        progress("running the per-second passes' Google Benchmark")
        output = runChecked([self.program("SecondPassBenchmark"), "--benchmark_format=json",
                             "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                            300, "SecondPassBenchmark", env=self.env, cwd=self.workDir)
        report = json.loads(output)
        medians = {entry["run_name"]: entry for entry in report["benchmarks"]
                   if entry.get("aggregate_name") == "median"}

        def figure(name):
            entry = medians.get(name)
            if entry is None or entry["time_unit"] != "ns":
                raise BenchError(f"SecondPassBenchmark gave no median in ns for {name}")
            return entry["cpu_time"], entry["bytes_per_second"] / 1e9

        copyNs, copyRate = figure("copyOneSecond")
        self.add(4, "memcpy of one second of sound (22,050 samples), CPU time (median of 5 repetitions)",
                 f"{grouped(copyNs)} ns", f"{copyRate:.1f} GB/s", "", "", "")
        rows = [(f"countOneSecond/step:{step}/deadBand:{band}", f"the detector at step {step}, dead band {band}")
                for step, band in ((1, 3), (2, 3), (5, 3), (16, 3), (17, 3), (1, 0), (1, -3), (5, -3))]
        rows += [("statisticsOfOneSecond/rail:0", "the sample statistics, off the rails"),
                 ("statisticsOfOneSecond/rail:1", "the sample statistics, dips touching the rail"),
                 ("countSharpExcursions", "the sharp excursions (the missed-pulses check's count)")]
        for name, label in rows:
            ns, rate = figure(name)
            aimed = name == "countOneSecond/step:1/deadBand:3"
            self.add(4, f"{label}, one second, CPU time", f"{grouped(ns)} ns ({rate:.1f} GB/s)",
                     f"memcpy {grouped(copyNs)} ns", ratioText(ns / copyNs), "≥ 5 GB/s" if aimed else "",
                     verdict(rate >= 5.0) if aimed else "")

    # 5 ------------------------------------------------------------------------------------
    def accuracy(self):
        scratch = os.path.join(self.workDir, "accuracy")
        os.mkdir(scratch)
        for cpm in ACCURACY_RATES_CPM:
            seconds = max(ACCURACY_MIN_SECONDS, math.ceil(ACCURACY_MIN_PULSES * 60 / cpm * ACCURACY_MARGIN))
            for step in ACCURACY_STEPS:
                progress(f"counting the simulated tube at {cpm:,} CPM, step {step}, for {seconds:,} s of sound")
                fields = runChecked([self.program("AccuracyRun"), str(cpm), str(step), str(seconds),
                                     str(ACCURACY_SEED)], 300, "AccuracyRun", env=self.env, cwd=scratch).split()
                generated, counted = int(fields[3]), int(fields[4])
                if generated < ACCURACY_MIN_PULSES:
                    raise BenchError(f"only {generated} true pulses at {cpm} CPM: too few for 1 % precision")
                trueCpm = generated * 60 / seconds
                countedCpm = counted * 60 / seconds
                loss = 1 - counted / generated
                settings = "defaults T 30 D 3 S 5" if step == 5 else "T 30 D 3, step 1"
                reads = abs(loss) < ACCURACY_TRUE_LOSS
                self.add(5, f"{grouped(cpm)} CPM, {settings} ({grouped(seconds)} s, {grouped(generated)} true pulses)",
                         f"{grouped(countedCpm, 1)} CPM", f"true {grouped(trueCpm, 1)} CPM",
                         f"{counted / generated:.4f}", f"loss < {ACCURACY_TRUE_LOSS:.0%}",
                         f"{'reads true' if reads else '**loses**'} {loss:.2%}")

    # 8 ------------------------------------------------------------------------------------
    def changeDetection(self):
        progress(f"a simulated year at {CHANGE_BACKGROUND_CPM} CPM and {CHANGE_TRIALS} steps of each size, "
                 "for the rise and the level alarms")
        result = json.loads(runChecked([self.program("ChangeDetectionRun"), str(CHANGE_BACKGROUND_CPM),
                                        CHANGE_SENSITIVITY, str(CHANGE_TRIALS), str(CHANGE_SEED)], 900,
                                       "ChangeDetectionRun", env=self.env, cwd=self.workDir))
        rise, level, tight = "rise", "warn at 0.5 µSv/h", "warn at 1.5× background"
        expected = result["expected"]
        false = result["falseAlarms"]
        self.add(8, f"false alarms in a simulated year at {CHANGE_BACKGROUND_CPM} CPM "
                    f"({CHANGE_SENSITIVITY} cps per µSv/h)",
                 f"rise: {false[rise]}", f"{level}: {false[level]}; {tight}: {false[tight]}", "",
                 f"rise: about 1 (chart: one in {expected['yearsBetweenFalseAlarms']:.2f} years)",
                 verdict(false[rise] <= 4))

        def delayText(summary):
            if "median" not in summary:
                return f"none within {result['trials']} steps of 2 h"
            missed = f", {summary['missed']} missed" if summary["missed"] else ""
            return f"{summary['median']:.0f} s (mean {summary['mean']:.0f} s{missed})"

        for factor in ("2", "5", "10"):
            delays = result["delays"][factor]
            riseMedian = delays[rise].get("median")
            tightMedian = delays[tight].get("median")
            ratio = ratioText(tightMedian / riseMedian) if riseMedian and tightMedian else ""
            self.add(8, f"delay to a {factor}× step, median of {result['trials']} (rise confirmed after "
                        f"{result['confirmSeconds']} s)",
                     f"rise: {delayText(delays[rise])}",
                     f"{level}: {delayText(delays[level])}; {tight}: {delayText(delays[tight])}", ratio,
                     f"rise expected {expected[factor]:.0f} s", verdict(delays[rise]["missed"] == 0))

    # 7 ------------------------------------------------------------------------------------
    def kitAccuracy(self):
        """Each kit of the corpus as a user meets it: the suggestion on the file, then the whole
        file counted with what it suggested, against the kit's true pulses."""
        scratch = os.path.join(self.workDir, "kits")
        os.mkdir(scratch)
        makeKit = os.path.join(self.buildDir, "tests", "kits", "MakeKit")
        if not os.access(makeKit, os.X_OK):
            raise BenchError(f"no kit generator at {makeKit}")
        kits = runChecked([makeKit, "--list"], 60, "MakeKit", env=self.env, cwd=scratch).splitlines()
        for line in kits:
            name, tolerance, formatText, limit = (line.split("\t") + [""])[:4]
            tolerance = float(tolerance)
            path = os.path.join(scratch, "kit.wav")
            progress(f"kit {name}: writing it, suggesting settings, counting it")
            truth = int(runChecked([makeKit, name, path], 120, "MakeKit", env=self.env, cwd=scratch))
            replay = ["--replay", path, "--fast"]
            suggestion = json.loads(runChecked([self.meter, "--suggest-settings", "--json"] + replay, 300,
                                               "the suggestion", env=self.env, cwd=scratch))
            if suggestion["threshold"] is None:
                self.add(7, f"kit {name} ({formatText}): no settings suggested ({suggestion['verdict']})", "", "",
                         "", f"within {tolerance:.0%}", "**missed**")
                continue
            counting = [self.meter, "--headless", "--no-record", "--sensitivity", SENSITIVITY, "--threshold",
                        str(suggestion["threshold"]), "--deadband", str(suggestion["dead_band"]), "--step",
                        str(suggestion["sample_step"])] + replay + (["--invert"] if suggestion["invert"] else [])
            lines = runChecked(counting, 300, "the count", env=self.env, cwd=scratch).splitlines()
            counted = int(lines[-1].split("\t")[1])
            error = (counted - truth) / truth
            settings = (f"T {suggestion['threshold']} D {suggestion['dead_band']} S {suggestion['sample_step']}"
                        f"{' inverted' if suggestion['invert'] else ''}, {suggestion['verdict']} after "
                        f"{suggestion['seconds']} s")
            note = f" ({limit})" if limit else ""
            self.add(7, f"kit {name} ({formatText}): {settings}", f"{grouped(counted)}", f"true {grouped(truth)}",
                     f"{counted / truth:.4f}", f"within {tolerance:.0%}",
                     f"{verdict(abs(error) <= tolerance)} {error:+.2%}{note}")
            os.remove(path)

    # 6 ------------------------------------------------------------------------------------
    def record(self):
        scratch = os.path.join(self.workDir, "record")
        os.mkdir(scratch)
        progress(f"feeding {RECORD_SECONDS:,} seconds through the recorder, {RECORD_RUNS} times")
        inside, perDay = [], []
        for k in range(RECORD_RUNS):
            fields = runChecked([self.program("RecordBenchmark"), "cost", str(RECORD_SECONDS),
                                 os.path.join(scratch, f"cost-{k}.sqlite")], 300, "RecordBenchmark cost",
                                env=self.env, cwd=scratch).split()
            inside.append(float(fields[0]))
            perDay.append(float(fields[1]))
        insideMs = statistics.median(inside) / 1000
        self.add(6, f"recorder's CPU time per second, in its own slot and on its writing thread, batch commits included "
                    f"(median of {RECORD_RUNS} "
                    f"runs of {grouped(RECORD_SECONDS)} s)", f"{insideMs:.4f} ms", "", "",
                 f"≤ {RECORD_CPU_AIM_MS} ms", verdict(insideMs <= RECORD_CPU_AIM_MS))

        progress(f"the console meter on {RECORD_SECONDS:,} simulated seconds with and without the record, "
                 f"{RECORD_RUNS} times each")
        withRecord, without = [], []
        for k in range(RECORD_RUNS):
            base = [self.meter, "--headless", "--simulate", "30", "--seed", "1", "--fast", "--sensitivity",
                    SENSITIVITY, "--duration", str(RECORD_SECONDS)]
            without.append(runMeasured(self, base + ["--no-record"], 300, "the meter without the record",
                                       cwd=scratch).cpuSeconds)
            withRecord.append(runMeasured(self, base + ["--record", os.path.join(scratch, f"meter-{k}.sqlite")], 300,
                                          "the meter with the record", cwd=scratch).cpuSeconds)
        addedMs = (statistics.median(withRecord) - statistics.median(without)) / RECORD_SECONDS * 1000
        self.add(6, "the same, as the CPU time the record adds to the console meter per second",
                 f"{addedMs:.4f} ms", f"without {statistics.median(without):.2f} s, with "
                 f"{statistics.median(withRecord):.2f} s", "", f"≤ {RECORD_CPU_AIM_MS} ms",
                 verdict(addedMs <= RECORD_CPU_AIM_MS))
        day = statistics.median(perDay)
        self.add(6, "record on disk per day of readings (one row a second, per-minute and per-hour sums)",
                 f"{day / 1e6:.2f} MB", f"{day / 86400:.1f} bytes a second", "", "", "")

        yearPath = os.path.join(scratch, "year.sqlite")
        progress(f"generating a {YEAR_DAYS}-day record, one row a second")
        started = time.monotonic()
        now = int(runChecked([self.program("RecordBenchmark"), "year", yearPath, str(YEAR_DAYS)], 900,
                             "RecordBenchmark year", env=self.env, cwd=scratch).strip())
        generatedIn = time.monotonic() - started
        seconds = YEAR_DAYS * 86400
        self.add(6, f"generated record of {YEAR_DAYS} days ({grouped(seconds)} seconds, twelve runs), written in "
                    f"{generatedIn:.0f} s", f"{os.path.getsize(yearPath) / 2**30:.2f} GiB", "", "", "", "")

        progress("opening the 7-day and everything views on it")
        viewEnv = dict(self.env)
        viewEnv.update(QT_QPA_PLATFORM="offscreen")
        for label, span, binSeconds in (("7 days", SEVEN_DAYS, SEVEN_DAY_BIN_SECONDS),
                                        ("everything", 0, YEAR_BIN_SECONDS)):
            readMs, readBins = runChecked([self.program("RecordBenchmark"), "read", yearPath, str(now), str(span),
                                           str(binSeconds), str(VIEW_REPEATS)], 300, "RecordBenchmark read",
                                          env=self.env, cwd=scratch).split()
            firstMs, windowMs, windowBins = runChecked([self.program("HistoryViewOpen"), yearPath, str(now),
                                                        str(span), str(VIEW_REPEATS + 1)], 300, "HistoryViewOpen",
                                                       env=viewEnv, cwd=scratch).split()
            aim = f"≤ {VIEW_AIM_MS} ms" if span else ""
            self.add(6, f"history view of {label} on the year-long record: the reader opened and queried "
                        f"({grouped(int(readBins))} bins, median of {VIEW_REPEATS})", f"{float(readMs):.1f} ms", "", "", "", "")
            self.add(6, f"the same, the history window made, drawn and painted offscreen, first open in the process "
                        f"({grouped(int(windowBins))} bins)", f"{float(firstMs):.1f} ms", "", "", aim,
                     verdict(float(firstMs) <= VIEW_AIM_MS) if span else "")
            self.add(6, f"the same, warm opens after it (median of {VIEW_REPEATS})", f"{float(windowMs):.1f} ms", "",
                     "", aim, verdict(float(windowMs) <= VIEW_AIM_MS) if span else "")

        progress("exporting from the year-long record")
        for label, extra in (("the last 7 days, one row a second", ["--from", isoTime(now - SEVEN_DAYS * 1000)]),
                             ("the whole year, one row a minute", ["--per-minute"])):
            csvPath = os.path.join(scratch, "export.csv")
            usage = runMeasured(self, [self.meter, "--export", csvPath, "--record", yearPath] + extra, 300,
                                "the export", cwd=scratch)
            with open(csvPath, "rb") as f:
                rows = sum(1 for _ in f) - 1
            size = os.path.getsize(csvPath)
            os.remove(csvPath)
            self.add(6, f"export of {label} ({grouped(rows)} rows, {size / 1e6:.1f} MB)", f"{usage.wallSeconds:.2f} s",
                     f"{grouped(rows / usage.wallSeconds)} rows/s, {size / 1e6 / usage.wallSeconds:.0f} MB/s", "",
                     "", "")
        os.remove(yearPath)

    def table(self):
        header = ("item", "figure", "meter", "reference", "ratio", "aim", "result")
        lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
        lines += ["| " + " | ".join(row) + " |" for row in self.rows]
        return "\n".join(lines)


def isoTime(utcMilliseconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(utcMilliseconds // 1000))


def machineLine():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    cores = len(os.sched_getaffinity(0))
    return f"Machine: {cores} cores ({model}), {time.strftime('%Y-%m-%d')}, Release build."


def feed(fifoPath, recordingPath):
    """Streams the recording's samples into the FIFO at 22,050 samples/s, over and over."""
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(0))
    with wave.open(recordingPath, "rb") as recording:
        if (recording.getsampwidth(), recording.getnchannels(), recording.getframerate()) != (1, 1, SAMPLES_PER_SECOND):
            raise SystemExit(f"{recordingPath} is not unsigned 8-bit mono at {SAMPLES_PER_SECOND} Hz")
        samples = recording.readframes(recording.getnframes())
    chunk = SAMPLES_PER_SECOND // 20
    position = 0
    with open(fifoPath, "wb", buffering=0) as fifo:
        startedAt = time.monotonic()
        written = 0
        while True:
            piece = samples[position:position + chunk]
            if len(piece) < chunk:
                position = 0
                continue
            position += chunk
            fifo.write(piece)
            written += chunk
            delay = startedAt + written / SAMPLES_PER_SECOND - time.monotonic()
            if delay > 0:
                time.sleep(delay)


def main(argv):
    if len(argv) == 4 and argv[1] == "feed":
        feed(argv[2], argv[3])
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    buildDir = os.path.abspath(argv[1])
    for tool in ("sox", "pulseaudio", "pactl", "parec", "timeout", "Xvfb", "mosquitto", "cat"):
        if shutil.which(tool) is None:
            print(f"bench: {tool} not found", file=sys.stderr)
            return 1
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(143))
    signal.signal(signal.SIGINT, lambda signum, frame: sys.exit(130))
    workDir = tempfile.mkdtemp(prefix="kovarin-bench.")
    try:
        bench = Bench(buildDir, workDir)
        if not os.access(bench.meter, os.X_OK):
            raise BenchError(f"no meter binary at {bench.meter}")
        shortPath = bench.makeRecording(SHORT_RECORDING_SECONDS)
        longPath = bench.makeRecording(LONG_RECORDING_SECONDS)
        bench.offlineThroughput(shortPath, longPath)
        bench.liveCost(shortPath)
        bench.startUp()
        bench.windowLiveCost()
        bench.windowMemory()
        bench.detectorCost()
        bench.accuracy()
        bench.kitAccuracy()
        bench.record()
        bench.changeDetection()
        print(machineLine())
        print()
        print(bench.table())
        return 0
    except BenchError as error:
        print(f"bench: FAILED: {error}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(workDir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
