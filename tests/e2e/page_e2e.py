#!/usr/bin/python3
"""The station's page in a real browser: runs the console meter on a simulated tube with
--web-port on 127.0.0.1 and loads the page in headless Chromium, driven through ChromeDriver's
WebDriver protocol. The record first gets an hour of background at 30 CPM, two hours in the past
(libfaketime's faketime sets the clock of that run alone), for the net rate and the rise alarm to
be judged against. Checks that the four values change every second and match /api/now, that the
net rate with its decision threshold and detection limit, the background, the rise alarm's
delays and the dose received match /api/status, that the averages, alarm and health states are
shown and every condition of the watch is named in both languages, that the history chart draws
from the record, that the page fits a 375-pixel-wide phone screen and follows Accept-Language,
and that slow, idle, oversized and odd requests hold up neither the measurement nor the page for
others.

Usage: page_e2e.py KOVARIN_BINARY [--screenshot OUTPUT.png]
"""
import argparse
import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}", file=sys.stderr)
    return condition


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def fetch_json(port, path, timeout=10):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=timeout) as response:
        return json.loads(response.read().decode("utf-8"))


def wait_until(condition, seconds, step=0.2):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            value = condition()
            if value:
                return value
        except (urllib.error.URLError, ConnectionError, WebDriverError):
            pass
        time.sleep(step)
    return None


class WebDriverError(Exception):
    pass


class Browser:
    """One headless Chromium session through ChromeDriver's W3C WebDriver HTTP protocol."""

    def __init__(self, driver_port, profile, width, height, language, phone=False):
        arguments = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
                     f"--window-size={width},{height}", "--hide-scrollbars"]
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")
        self.base = f"http://127.0.0.1:{driver_port}"
        options = {"binary": shutil.which("chromium"), "args": arguments, "prefs": {"intl.accept_languages": language}}
        if phone:
            # A window cannot be made this narrow; the phone's screen is emulated instead.
            options["mobileEmulation"] = {"deviceMetrics": {"width": width, "height": height, "pixelRatio": 2}}
        capabilities = {"capabilities": {"alwaysMatch": {"browserName": "chrome", "goog:chromeOptions": options}}}
        self.session = self._call("POST", "/session", capabilities)["sessionId"]

    def _call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as response:
                answer = json.loads(response.read().decode())
        except urllib.error.HTTPError as error:
            raise WebDriverError(error.read().decode(errors="replace")) from None
        return answer["value"]

    def command(self, method, path, body=None):
        return self._call(method, f"/session/{self.session}{path}", body)

    def open(self, url):
        self.command("POST", "/url", {"url": url})

    def run(self, script, *arguments):
        return self.command("POST", "/execute/sync", {"script": script, "args": list(arguments)})

    def screenshot(self, path):
        with open(path, "wb") as out:
            out.write(base64.b64decode(self.command("GET", "/screenshot")))

    def quit(self):
        try:
            self._call("DELETE", f"/session/{self.session}")
        except (WebDriverError, urllib.error.URLError):
            pass


FIELDS_SCRIPT = """
return ['elapsed', 'total', 'cpm', 'dose'].map(id => document.getElementById(id).textContent);
"""

# How much of the CPM chart's canvas is painted in the CPM line's colour, and the chart's points.
CHART_SCRIPT = """
const chart = Chart.getChart('cpmChart');
if (!chart) return null;
const canvas = document.getElementById('cpmChart');
const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
let line = 0;
for (let i = 0; i < pixels.length; i += 4)
  if (Math.abs(pixels[i] - 0) < 40 && Math.abs(pixels[i + 1] - 70) < 40 && Math.abs(pixels[i + 2] - 170) < 40 &&
      pixels[i + 3] > 200) line++;
const points = chart.data.datasets[2].data.filter(p => p.y !== null);
return {line, points: points.length, bins: Number(document.body.dataset.historyBins || 0),
        runMarks: chart.config.plugins.length};
"""

# Every figure of the net rate, the background, the rise alarm and the dose received, by id, and
# whether "above background" is shown.
FIGURE_IDS = ["elapsed", "net-cpm", "net-cpm-u", "decision-threshold", "detection-limit", "background-cpm",
              "background-counts", "background-hours", "rise-years", "rise-doubling", "rise-tenfold",
              "dose-since-date"] + [f"dose-{period}{part}" for period in ("day", "month", "year", "since")
                                    for part in ("", "-u", "-missing")]
FIGURES_SCRIPT = """
const figures = {};
for (const id of arguments[0]) {
  const element = document.getElementById(id);
  figures[id] = element ? element.textContent : null;
}
const above = document.getElementById('above-background');
figures.above = !above.hidden && above.getBoundingClientRect().width > 0;
figures.alarm = document.getElementById('alarm').textContent;
return figures;
"""

# Shows a status that the test made (from a real one) at once and reads back what the page then
# shows; the next live message puts the real one back.
SHOW_SCRIPT = """
showStatus(arguments[0]);
const read = (id) => document.getElementById(id).textContent;
return {netCpm: read('net-cpm'), threshold: read('decision-threshold'), background: read('background'),
        rise: read('rise-design'), doseDay: read('dose-day'), doseSince: read('dose-since'),
        doseNote: !document.getElementById('dose-note').hidden,
        above: !document.getElementById('above-background').hidden,
        alarm: [document.getElementById('alarm').className, read('alarm')],
        health: [document.getElementById('health').className, read('health')]};
"""

LAYOUT_SCRIPT = """
const ids = ['elapsed', 'total', 'cpm', 'dose', 'alarm', 'health', 'net-cpm', 'decision-threshold',
             'detection-limit', 'above-background', 'background', 'dose-day', 'dose-since-missing', 'cpmChart'];
return {scrollWidth: document.documentElement.scrollWidth, innerWidth: window.innerWidth,
        outside: ids.filter(id => { const r = document.getElementById(id).getBoundingClientRect();
                                    return r.width === 0 || r.left < 0 || r.right > window.innerWidth; })};
"""


def number(text):
    return float(text.replace(",", ""))


def fields_match_now(browser, port):
    """The page's four fields against /api/now for the same second (retried across a tick)."""
    for _ in range(20):
        before = browser.run(FIELDS_SCRIPT)
        now = fetch_json(port, "/api/now")
        after = browser.run(FIELDS_SCRIPT)
        if before != after or int(before[0]) != now["elapsedSeconds"]:
            time.sleep(0.3)
            continue
        elapsed, total, cpm, dose = before
        check(int(total) == now["totalCount"], f"total {total} against /api/now {now['totalCount']}")
        check(abs(number(cpm) - now["cpm"]) <= 1e-4 * max(1.0, now["cpm"]), f"cpm {cpm} against {now['cpm']}")
        check(now["dose"] is not None and abs(number(dose) - now["dose"]) <= 1e-3 * max(1.0, now["dose"]),
              f"dose {dose} against {now['dose']}")
        return True
    return check(False, "the page's fields never showed the second /api/now gave")


def near(shown, value, decimals):
    """A figure as the page shows it, rounded to `decimals`, against the API's value."""
    return value is not None and abs(number(shown) - value) <= 0.5 * 10 ** -decimals + 1e-9


def figures_match_status(browser, port):
    """The net rate, the background, the rise alarm's design and the dose received on the page
    against /api/status for the same second (retried across a tick)."""
    for _ in range(20):
        before = browser.run(FIGURES_SCRIPT, FIGURE_IDS)
        status = fetch_json(port, "/api/status")
        after = browser.run(FIGURES_SCRIPT, FIGURE_IDS)
        if before != after or before["elapsed"] != status["fields"]["elapsed"]:
            time.sleep(0.3)
            continue
        shown, state = before, status["state"]
        net = state["net"]["5min"]
        if not check(net is not None, "/api/status has no 5-minute net rate: no background was learned"):
            return False
        for key, field, decimals in (("net-cpm", "cpm", 2), ("net-cpm-u", "cpmUncertainty", 2),
                                     ("decision-threshold", "decisionThresholdCpm", 2),
                                     ("detection-limit", "detectionLimitCpm", 2)):
            check(near(shown[key], net[field], decimals), f"{key} {shown[key]} against {field} {net[field]}")
        # 600 CPM against a background of 30: far above its decision threshold.
        check(net["aboveBackground"] and shown["above"],
              f"above background: shown {shown['above']}, /api/status {net['aboveBackground']}")
        background = state["background"]
        check(near(shown["background-cpm"], background["cpm"], 2),
              f"background {shown['background-cpm']} CPM against {background['cpm']}")
        check(number(shown["background-counts"]) == background["counts"],
              f"background counts {shown['background-counts']} against {background['counts']}")
        check(near(shown["background-hours"], background["seconds"] / 3600, 1),
              f"background hours {shown['background-hours']} against {background['seconds']} s")
        rise = state["station"]["rise"]
        check(abs(number(shown["rise-years"]) - rise["yearsBetweenFalseAlarms"]) <= 0.01 * rise["yearsBetweenFalseAlarms"],
              f"rise alarm's years {shown['rise-years']} against {rise['yearsBetweenFalseAlarms']}")
        # The chart's delays and then the confirmation, which only adds to them.
        for key, field in (("rise-doubling", "delayToDoublingSeconds"), ("rise-tenfold", "delayToTenfoldSeconds")):
            check(rise[field] <= number(shown[key]) <= rise[field] + 60, f"{key} {shown[key]} s against {rise[field]} s")
        dose = state["doseReceived"]
        for period in ("day", "month", "year", "since"):
            for part, field, decimals in (("", "Microsieverts", 3), ("-u", "UncertaintyMicrosieverts", 3),
                                          ("-missing", "MissingHours", 1)):
                key, value = f"dose-{period}{part}", dose[period + field]
                check(near(shown[key], value, decimals), f"{key} {shown[key]} against {period + field} {value}")
        # The background's hour counts towards the dose since the record began.
        check(dose["sinceMicrosieverts"] > 0.2, f"the dose since the start date is {dose['sinceMicrosieverts']} µSv")
        check(shown["dose-since-date"] not in ("", "—"), "the start date of the dose is not shown")
        return True
    return check(False, "the page's figures never showed the second /api/status gave")


def conditions_named(browser, port):
    """Every condition the watch judges, alone, names itself on its badge from the page's list,
    and that list is the one the state's alarm and health objects are made from. Also the
    figures without a background, a record or a rise above the decision threshold. Gives the
    names by key."""
    status = fetch_json(port, "/api/status")
    judged = status["state"]["station"]
    conditions = browser.run("return watch.conditions")
    keys = {(c["key"], c["alarm"]) for c in conditions}
    stated = {(key, True) for key in judged["alarm"] if key != "available"} | {(key, False) for key in judged["health"]}
    check(keys == stated, f"the page's conditions {sorted(keys)} are not the state's {sorted(stated)}")
    names = {c["key"]: c["name"] for c in conditions}
    check(len(set(names.values())) == len(names) and all(names.values()), f"conditions unnamed or named alike: {names}")

    def made(change):
        """The real status with `change` made to a copy of its state."""
        copy = json.loads(json.dumps(status))
        change(copy["state"])
        return copy

    def raised(*raising):
        def change(state):
            for group in ("alarm", "health"):
                for key, value in state["station"][group].items():
                    if isinstance(value, bool) and key != "available":
                        state["station"][group][key] = (key, group == "alarm") in raising
        return change

    for condition in conditions:
        shown = browser.run(SHOW_SCRIPT, made(raised((condition["key"], condition["alarm"]))))
        badge = shown["alarm"] if condition["alarm"] else shown["health"]
        other = shown["health"] if condition["alarm"] else shown["alarm"]
        expected = "badge alert" if condition["key"] == "alert" else "badge warn"
        check(badge == [expected, condition["name"]], f"{condition['key']} alone shows {badge}")
        check(other[0] == "badge ok", f"{condition['key']} alone also shows {other}")
    # An alert says the warning too; a rise beside it is named after it.
    shown = browser.run(SHOW_SCRIPT, made(raised(("warn", True), ("alert", True), ("rise", True))))
    check(shown["alarm"][0] == "badge alert" and names["alert"] in shown["alarm"][1]
          and names["rise"] in shown["alarm"][1] and names["warn"] not in shown["alarm"][1],
          f"alert, warn and rise show {shown['alarm']}")

    texts = browser.run("return texts")
    threshold = status["state"]["net"]["5min"]["decisionThresholdCpm"]

    def below_threshold(state):
        state["net"]["5min"].update(cpm=threshold - 1, aboveBackground=False)

    def no_background(state):
        state["background"] = state["station"]["rise"] = None
        state["net"] = {window: None for window in state["net"]}

    cases = [
        ("a net rate below its decision threshold", below_threshold,
         lambda shown: not shown["above"] and near(shown["netCpm"], threshold - 1, 2)),
        ("no background", no_background,
         lambda shown: not shown["above"] and shown["netCpm"] == "—" and shown["threshold"] == "—"
         and shown["background"] == texts["noBackground"] and shown["rise"] == texts["riseWaiting"]),
        ("a rise alarm tuned to the longest mean time between false alarms",
         lambda state: state["station"]["rise"].update(yearsBetweenFalseAlarms=1000.0),
         lambda shown: "1,000" in shown["rise"]),
        ("the rise alarm turned off", lambda state: state["station"].update(rise=None),
         lambda shown: shown["rise"] == texts["riseOff"]),
        ("no record", lambda state: state.update(doseReceived=None),
         lambda shown: shown["doseDay"] == "—" and shown["doseSince"] == "—" and shown["doseNote"]),
    ]
    for what, change, expected in cases:
        shown = browser.run(SHOW_SCRIPT, made(change))
        check(expected(shown), f"{what}: the page shows {shown}")
    return names


def hostile_clients(port):
    """Slow, idle, oversized and odd requests from another address (127.0.0.2: the browsers are
    on 127.0.0.1, and the server bounds the connections of each address), left open while the
    others are served."""
    opened = []
    elsewhere = ("127.0.0.2", 0)
    for _ in range(40):
        # A request that never finishes its header.
        client = socket.create_connection(("127.0.0.1", port), timeout=5, source_address=elsewhere)
        try:
            client.sendall(b"GET /api/now HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
        except OSError:
            pass  # refused beyond the bound of its address: as good as answered
        opened.append(client)
    for _ in range(40):
        # A connection that says nothing at all.
        opened.append(socket.create_connection(("127.0.0.1", port), timeout=5, source_address=elsewhere))
    big = socket.create_connection(("127.0.0.1", port), timeout=5, source_address=elsewhere)
    big.settimeout(10)
    try:
        big.sendall(b"GET /api/now HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + b"a" * (4 << 20) + b"\r\n\r\n")
    except OSError:
        pass  # dropped for its size: as good as answered
    opened.append(big)
    odd = ["/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/api/now/../../", "/api/history?from=yesterday",
           "/api/history?from=2026-01-01T00:00:00Z&to=2020-01-01T00:00:00Z", "/api/history?bin=7",
           "/api/history?from=1970-01-01T00:00:00Z&to=2100-01-01T00:00:00Z&bin=60", "/api/history?span=12",
           "/" + "x" * 20000, "/api/runs?source=radio", "/page.js%00"]
    for path in odd:
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=10) as response:
                status = response.status
        except urllib.error.HTTPError as error:
            status = error.code
        except (urllib.error.URLError, ConnectionError):
            status = None
        check(status in (400, 404, 414, 431, None), f"{path[:60]} was answered {status}, not refused")
    return opened


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--screenshot", help="save the page at phone width here")
    arguments = parser.parse_args()
    for tool in ("chromium", "chromedriver", "faketime"):
        if not shutil.which(tool):
            print(f"page_e2e: {tool} is missing (scripts/setup.sh installs it)", file=sys.stderr)
            return 1

    work = tempfile.mkdtemp(prefix="kovarin-page-")
    meter = driver = None
    browsers = []
    try:
        environment = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"),
                           XDG_DATA_HOME=os.path.join(work, "data"))
        # An hour of background, recorded two hours ago: only whole hours in the past are learned.
        background = subprocess.run(["faketime", "-f", "-2h", arguments.binary, "--headless", "--simulate", "30",
                                     "--seed", "1", "--fast", "--duration", "3700", "--sensitivity", "2.2"],
                                    cwd=work, env=dict(environment, FAKETIME_DONT_FAKE_MONOTONIC="1"),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=120)
        if not check(background.returncode == 0, f"the background's run failed: {background.stderr}"):
            return 1
        port = free_port()
        meter = subprocess.Popen([arguments.binary, "--headless", "--simulate", "600", "--seed", "3",
                                  "--sensitivity", "2.2", "--station-id", "page-test", "--web-port", str(port)],
                                 cwd=work, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 text=True)
        if not check(wait_until(lambda: fetch_json(port, "/api/now")["elapsedSeconds"] >= 1, 20),
                     "/api/now never gave a reading"):
            return 1

        driver_port = free_port()
        driver = subprocess.Popen(["chromedriver", f"--port={driver_port}", "--allowed-ips=127.0.0.1"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: urllib.request.urlopen(f"http://127.0.0.1:{driver_port}/status", timeout=5), 20)
        url = f"http://127.0.0.1:{port}/"

        # A desktop browser that prefers English.
        desktop = Browser(driver_port, os.path.join(work, "profile-desktop"), 1280, 900, "en-GB,en")
        browsers.append(desktop)
        desktop.open(url)
        first = wait_until(lambda: (lambda f: f if f[0] != "–" else None)(desktop.run(FIELDS_SCRIPT)), 15)
        check(first is not None, "the page never showed a reading")
        later = wait_until(lambda: (lambda f: f if first and int(f[0]) >= int(first[0]) + 2 else None)(
            desktop.run(FIELDS_SCRIPT)), 10)
        check(later is not None, "the elapsed time did not move on without a reload")
        fields_match_now(desktop, port)
        check(desktop.run("return document.documentElement.lang") == "en", "English was not chosen")
        states = desktop.run("return [document.getElementById('alarm').className, "
                             "document.getElementById('health').className, "
                             "document.querySelectorAll('#averages tbody tr').length, "
                             "document.getElementById('stationId').textContent, "
                             "document.getElementById('input').textContent]")
        check(states[0].startswith("badge ") and states[0] != "badge idle", f"alarm state not shown: {states[0]}")
        check(states[1].startswith("badge ") and states[1] != "badge idle", f"health state not shown: {states[1]}")
        check(states[2] == 5, f"{states[2]} rows of averages, not 5")
        check(states[3] == "page-test", f"station id shown as {states[3]!r}")
        check("simulated tube" in states[4], f"input shown as {states[4]!r}")
        figures_match_status(desktop, port)
        english = conditions_named(desktop, port)
        # 600 CPM against 30: the rise alarm is called within seconds.
        rise = wait_until(lambda: fetch_json(port, "/api/status")["state"]["station"]["alarm"]["rise"], 30)
        if check(rise, "the rise alarm was not raised at twenty times the background"):
            check(wait_until(lambda: english["rise"] in desktop.run(FIGURES_SCRIPT, [])["alarm"], 5),
                  f"the raised rise is not shown: {desktop.run(FIGURES_SCRIPT, [])['alarm']}")

        # The history: the record commits its first batch within 10 s and the page asks again as often.
        chart = wait_until(lambda: (lambda c: c if c and c["bins"] >= 1 and c["line"] > 0 else None)(
            desktop.run(CHART_SCRIPT)), 40, step=1)
        if check(chart is not None, f"the CPM chart did not draw: {desktop.run(CHART_SCRIPT)}"):
            check(chart["points"] >= 2, f"the chart holds {chart['points']} points")
            # The page asks again every 10 s: between its asks the record may have closed a bin or
            # two more, so the chart is given a few of its asks to catch up with the API.
            def chart_and_history():
                shown = desktop.run(CHART_SCRIPT)
                history = fetch_json(port, "/api/history?span=3600")
                return shown, history
            def agreeing():
                shown, history = chart_and_history()
                return (shown, history) if len(history["bins"]) - shown["bins"] in (0, 1) else None
            agreed = wait_until(agreeing, 35, step=1)
            shown, history = agreed or chart_and_history()
            check(agreed is not None, f"the chart shows {shown['bins']} bins, /api/history {len(history['bins'])}")
            check(len(history["runStarts"]) == 1, f"{len(history['runStarts'])} run marks, not 1")

        # Bad clients, then the same page for someone else, and the measurement still going.
        opened = hostile_clients(port)
        before = fetch_json(port, "/api/now")["elapsedSeconds"]
        check(wait_until(lambda: fetch_json(port, "/api/now")["elapsedSeconds"] >= before + 3, 15),
              "the measurement or the API stalled behind bad clients")

        # A phone that prefers Japanese, 375 pixels wide.
        phone = Browser(driver_port, os.path.join(work, "profile-phone"), 375, 812, "ja,en;q=0.5", phone=True)
        browsers.append(phone)
        phone.open(url)
        check(wait_until(lambda: phone.run(FIELDS_SCRIPT)[0] != "–", 15),
              "the phone's page never showed a reading beside the bad clients")
        fields_match_now(phone, port)
        check(phone.run("return document.documentElement.lang") == "ja", "Japanese was not chosen")
        check(phone.run("return document.querySelector('h1').textContent") == "Kovarin 観測局",
              "the page's title is not in Japanese")
        wait_until(lambda: (phone.run(CHART_SCRIPT) or {}).get("line", 0) > 0, 20, step=1)
        layout = phone.run(LAYOUT_SCRIPT)
        check(layout["innerWidth"] == 375, f"the phone's screen is {layout['innerWidth']} px wide, not 375")
        check(layout["scrollWidth"] <= layout["innerWidth"],
              f"the page is {layout['scrollWidth']} px wide on a {layout['innerWidth']} px screen")
        check(not layout["outside"], f"not within the phone's screen: {layout['outside']}")
        figures_match_status(phone, port)
        if arguments.screenshot:
            phone.run("window.scrollTo(0, 0)")
            phone.screenshot(arguments.screenshot)
        japanese = conditions_named(phone, port)
        check(all(japanese[key] != english[key] for key in english),
              f"conditions not translated: {[key for key in english if japanese[key] == english[key]]}")
        for client in opened:
            client.close()

        check(meter.poll() is None, "the meter ended during the test")
        return 1 if failures else 0
    finally:
        for browser in browsers:
            browser.quit()
        for process in (driver, meter):
            if process and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if meter and meter.stderr:
            errors = meter.stderr.read()
            if failures and errors:
                print(errors, file=sys.stderr)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    status = main()
    print(f"{'PASS' if status == 0 and not failures else 'FAIL'}: page_e2e ({len(failures)} failures)")
    sys.exit(1 if failures else status)
