#!/usr/bin/python3
"""Runs the console meter with --metrics-port on 127.0.0.1, scrapes /metrics, parses it with the
Prometheus client's own text-format parser and checks it with promtool, and checks that the shipped
Grafana dashboard asks for nothing else; that the server answers HTTP as it should and outlasts a
peer that floods it; that a port already taken is tried again until it is free; and that the station
id stays the same from run to run.

Usage: metrics_e2e.py KOVARIN_BINARY
"""
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import math
import time
import urllib.error
import urllib.request

from prometheus_client.parser import text_string_to_metric_families

failures = []



def poisson_at_most(n, mean):
    """P(X <= n) for X of Poisson mean `mean`, summed term by term."""
    return sum(math.exp(-mean + k * math.log(mean) - math.lgamma(k + 1)) for k in range(n + 1))


def mean_where(tail, chance, high):
    """The mean at which tail(mean), rising with the mean, reaches `chance` (bisection)."""
    low = 0.0
    for _ in range(200):
        middle = (low + high) / 2
        if tail(middle) < chance:
            low = middle
        else:
            high = middle
    return (low + high) / 2


def poisson_lower95(n):
    """The exact lower 95 % limit of n counts: where P(X >= n) is 2.5 %."""
    return 0.0 if n == 0 else mean_where(lambda m: 1 - poisson_at_most(n - 1, m), 0.025, n)


def poisson_upper95(n):
    """The exact upper 95 % limit of n counts: where P(X <= n) is 2.5 %."""
    return mean_where(lambda m: 1 - poisson_at_most(n, m), 0.975, n + 20 * (n + 1) ** 0.5 + 20)

def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}", file=sys.stderr)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def exchange(port, request, seconds=5):
    """Sends raw bytes and returns everything the server sends back until it closes or goes quiet."""
    with socket.create_connection(("127.0.0.1", port), timeout=seconds) as peer:
        peer.sendall(request)
        received = b""
        try:
            while chunk := peer.recv(65536):
                received += chunk
        except socket.timeout:
            return received, False
        return received, True


def fetch(port, path="/metrics"):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=5) as response:
        return response.headers.get("Content-Type"), response.read().decode("utf-8")


def start_meter(binary, home, port, *extra):
    environment = dict(os.environ, XDG_CONFIG_HOME=os.path.join(home, "config"),
                       XDG_DATA_HOME=os.path.join(home, "data"))
    return subprocess.Popen([binary, "--headless", "--simulate", "600", "--seed", "2", "--sensitivity", "5",
                             "--metrics-port", str(port), *extra],
                            cwd=home, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def scrape_when(port, meter, ready, seconds=15):
    """Scrapes until `ready(families)` holds; returns the content type and the families."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and meter.poll() is None:
        try:
            content_type, text = fetch(port)
            families = {family.name: family for family in text_string_to_metric_families(text)}
            if ready(families):
                return content_type, families
        except (urllib.error.URLError, ConnectionError):
            pass
        time.sleep(0.2)
    return None, {}


def stop(meter):
    meter.send_signal(signal.SIGTERM)
    try:
        out, err = meter.communicate(timeout=15)
    except subprocess.TimeoutExpired:
        meter.kill()
        out, err = meter.communicate()
    return meter.returncode, out, err


def sample_value(family, **labels):
    for sample in family.samples:
        if all(sample.labels.get(key) == value for key, value in labels.items()):
            return sample.value
    return None


def station_of(families):
    info = families.get("kovarin_build_info")
    return info.samples[0].labels.get("station") if info else None


def main():
    binary = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as home:
        port = free_port()
        meter = start_meter(binary, home, port)
        content_type, families = scrape_when(
            port, meter, lambda f: "kovarin_elapsed_seconds" in f and f["kovarin_elapsed_seconds"].samples[0].value >= 3)
        check(families, "the metrics page parsed with elapsed seconds of 3 or more")
        check(content_type is not None and content_type.startswith("text/plain; version=0.0.4"),
              f"content type {content_type!r}")

        expected_types = {
            "kovarin_build_info": "gauge", "kovarin_pulses": "counter", "kovarin_sound_lost_seconds": "counter",
            "kovarin_alarm": "gauge", "kovarin_alarm_level_microsieverts_per_hour": "gauge",
            "kovarin_alarms_available": "gauge", "kovarin_health_problem": "gauge",
            "kovarin_last_reading_timestamp_seconds": "gauge", "kovarin_elapsed_seconds": "gauge",
            "kovarin_pulses_since_start": "gauge", "kovarin_cpm": "gauge", "kovarin_dose_microsieverts_per_hour": "gauge",
            "kovarin_average_cpm": "gauge", "kovarin_average_cpm_lower95": "gauge",
            "kovarin_average_cpm_upper95": "gauge", "kovarin_average_dose_microsieverts_per_hour": "gauge",
            "kovarin_average_dose_microsieverts_per_hour_lower95": "gauge",
            "kovarin_average_dose_microsieverts_per_hour_upper95": "gauge", "kovarin_average_counted_seconds": "gauge",
        }
        for name, kind in expected_types.items():
            check(name in families and families[name].type == kind, f"{name} is a {kind}")
        if failures:
            print(stop(meter), file=sys.stderr)
            return 1

        # The counter since start-up is the pulses counted; both counters name their unit.
        check([s.name for s in families["kovarin_pulses"].samples] == ["kovarin_pulses_total"], "kovarin_pulses_total")
        check(families["kovarin_pulses"].samples[0].value == families["kovarin_pulses_since_start"].samples[0].value,
              "the pulse counter equals the total of this only measurement")
        check(sample_value(families["kovarin_sound_lost_seconds"]) == 0.0, "no sound lost")
        info = families["kovarin_build_info"].samples[0]
        check(info.value == 1 and info.labels.get("version"), f"build info {info}")
        with open(os.path.join(home, "config", "kovarin", "station-id"), encoding="utf-8") as kept:
            first_station = kept.read().strip()
        check(info.labels.get("station") == first_station, "the build info names the kept station id")

        check({s.labels["level"]: s.value for s in families["kovarin_alarm"].samples} == {"warn": 0, "alert": 0, "rise": 0},
              "both alarms, neither raised")
        check(sample_value(families["kovarin_alarm_level_microsieverts_per_hour"], level="warn") == 0.5,
              "the default warn level")
        check({s.labels["condition"] for s in families["kovarin_health_problem"].samples} ==
              {"no_pulses", "missed_pulses", "flat", "clipping", "storm", "saturated", "not_poisson"}, "every health condition")
        check(all(s.value == 0 for s in families["kovarin_health_problem"].samples), "a healthy simulated tube")
        check(sample_value(families["kovarin_alarms_available"]) == 1, "the alarms have a sensitivity")

        # A window's mean only once it holds half its length (not so a few seconds in); the mean
        # since Start at once, with its interval, the dose being the rate over the sensitivity.
        for window in ("1m", "5m", "15m", "60m"):
            seconds = sample_value(families["kovarin_average_counted_seconds"], window=window)
            check(seconds is not None and seconds < 30, f"{window}: {seconds} counted seconds")
            check(sample_value(families["kovarin_average_cpm"], window=window) is None and
                  sample_value(families["kovarin_average_dose_microsieverts_per_hour"], window=window) is None,
                  f"{window}: no mean yet")
        window = "since_start"
        mean = sample_value(families["kovarin_average_cpm"], window=window)
        lower = sample_value(families["kovarin_average_cpm_lower95"], window=window)
        upper = sample_value(families["kovarin_average_cpm_upper95"], window=window)
        seconds = sample_value(families["kovarin_average_counted_seconds"], window=window)
        check(None not in (mean, lower, upper, seconds) and lower < mean < upper,
              f"{window}: {lower} < {mean} < {upper}")
        # N counts over s seconds: N's exact 95 % limits, scaled like the rate.
        counts = round(mean * seconds / 60)
        check(abs(upper - poisson_upper95(counts) * 60 / seconds) < 1e-6 and
              abs(lower - poisson_lower95(counts) * 60 / seconds) < 1e-6, f"{window}: the interval")
        dose = sample_value(families["kovarin_average_dose_microsieverts_per_hour"], window=window)
        check(dose is not None and abs(dose - mean / 60 / 5) < 1e-9, f"{window}: dose {dose} from {mean} CPM")
        check(abs(families["kovarin_last_reading_timestamp_seconds"].samples[0].value - time.time()) < 60,
              "the last reading is recent")

        # The shipped dashboard asks only for metrics that are served.
        served = {sample.name for family in families.values() for sample in family.samples}
        dashboard_file = os.path.join(os.path.dirname(__file__), "..", "..", "contrib", "grafana",
                                      "kovarin-dashboard.json")
        with open(dashboard_file, encoding="utf-8") as dashboard:
            expressions = [target["expr"] for panel in json.load(dashboard)["panels"] for target in panel["targets"]]
        asked = {name for expression in expressions for name in re.findall(r"kovarin_[a-z0-9_]+", expression)}
        check(asked and asked <= served, f"the dashboard asks for unserved metrics: {sorted(asked - served)}")

        # promtool, Prometheus' own checker, finds nothing to say against the page.
        _, text = fetch(port)
        promtool = subprocess.run(["promtool", "check", "metrics"], input=text, capture_output=True, text=True)
        check(promtool.returncode == 0, f"promtool check metrics: {promtool.stdout}{promtool.stderr}")

        # Only /metrics is served.
        try:
            fetch(port, "/other")
            check(False, "an unknown path is refused")
        except urllib.error.HTTPError as error:
            check(error.code == 404, f"an unknown path gives 404, not {error.code}")

        # HEAD has the headers alone; POST is refused with the methods there are; HTTP/1.0
        # and "Connection: close" end the connection after the answer.
        answer, closed = exchange(port, b"HEAD /metrics HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n")
        head, _, body = answer.partition(b"\r\n\r\n")
        check(head.startswith(b"HTTP/1.1 200 ") and b"Content-Length: " in head and body == b"" and closed,
              f"HEAD: {answer[:300]!r}")
        answer, _ = exchange(port, b"POST /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\n"
                                   b"Connection: close\r\n\r\nab")
        check(answer.startswith(b"HTTP/1.1 405 ") and b"\r\nAllow: GET, HEAD\r\n" in answer, f"POST: {answer[:300]!r}")
        answer, closed = exchange(port, b"GET /metrics HTTP/1.0\r\n\r\n")
        check(answer.startswith(b"HTTP/1.1 200 ") and b"kovarin_build_info" in answer and closed,
              f"HTTP/1.0: closed {closed}, {answer[:200]!r}")

        # A peer that sends a header without end is cut off at the bound; the meter goes on
        # measuring and serving, and is no bigger for it.
        with open(f"/proc/{meter.pid}/status", encoding="ascii") as status_file:
            before = next(int(line.split()[1]) for line in status_file if line.startswith("VmHWM"))
        flood = socket.create_connection(("127.0.0.1", port), timeout=5)
        flood.sendall(b"GET /metrics HTTP/1.1\r\nHost: a\r\nX-Big: ")
        sent = 0
        try:
            for _ in range(256):
                flood.sendall(b"x" * (1024 * 1024))
                sent += 1
        except OSError:
            pass
        flood.close()
        with open(f"/proc/{meter.pid}/status", encoding="ascii") as status_file:
            after = next(int(line.split()[1]) for line in status_file if line.startswith("VmHWM"))
        check(sent < 256, f"a header of {sent} MiB was taken in")
        check(after - before < 16 * 1024, f"the peak memory grew by {after - before} KiB during the flood")
        _, families = scrape_when(port, meter, lambda f: "kovarin_build_info" in f)
        check(meter.poll() is None and families, "the meter serves on after the flood")

        # The port is taken: a second meter says so, measures on, and serves once it is free.
        second = start_meter(binary, home, port, "--json")
        time.sleep(3)
        check(second.poll() is None, "the second meter runs on while the port is taken")
        status, _, err = stop(meter)
        check(status == 0, f"the first meter ended with status {status}: {err}")
        _, families = scrape_when(port, second, lambda f: "kovarin_build_info" in f, seconds=20)
        check(families, "the second meter serves once the port is free")
        status, out, err = stop(second)
        check(status == 0 and len(out.splitlines()) >= 3, f"the second meter: status {status}, {len(out.splitlines())} lines")
        check(err.count(f"Metrics: cannot listen on 127.0.0.1 port {port} (") == 1, f"said once that it cannot: {err!r}")
        check(err.count(f"Metrics: listening on 127.0.0.1 port {port} now.") == 1, f"said once that it can: {err!r}")

        # The next run is the same station.
        port = free_port()
        meter = start_meter(binary, home, port, "--alarm-window", "15")
        _, families = scrape_when(port, meter, lambda f: "kovarin_build_info" in f)
        check(station_of(families) == first_station, "the station id stays the same from run to run")
        stop(meter)

    # Another home is another station.
    with tempfile.TemporaryDirectory() as home:
        port = free_port()
        meter = start_meter(binary, home, port)
        _, families = scrape_when(port, meter, lambda f: "kovarin_build_info" in f)
        check(station_of(families) not in (None, first_station), "a new home makes a new station id")
        stop(meter)

    print("metrics: all checks passed" if not failures else f"metrics: {len(failures)} checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
