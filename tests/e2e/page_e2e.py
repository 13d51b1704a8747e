#!/usr/bin/python3
"""The station's page in a real browser: runs the console meter on a simulated tube with
--web-port on 127.0.0.1 and loads the page in headless Chromium, driven through ChromeDriver's
WebDriver protocol. Checks that the four values change every second and match /api/now, that the
averages, alarm and health states are shown, that the history chart draws from the record, that
the page fits a 375-pixel-wide phone screen and follows Accept-Language, and that slow, idle,
oversized and odd requests hold up neither the measurement nor the page for others.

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

LAYOUT_SCRIPT = """
const ids = ['elapsed', 'total', 'cpm', 'dose', 'alarm', 'health', 'cpmChart'];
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
    for tool in ("chromium", "chromedriver"):
        if not shutil.which(tool):
            print(f"page_e2e: {tool} is missing (scripts/setup.sh installs it)", file=sys.stderr)
            return 1

    work = tempfile.mkdtemp(prefix="kovarin-page-")
    meter = driver = None
    browsers = []
    try:
        environment = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"),
                           XDG_DATA_HOME=os.path.join(work, "data"))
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

        # The history: the record commits its first batch within 10 s and the page asks again as often.
        chart = wait_until(lambda: (lambda c: c if c and c["bins"] >= 1 and c["line"] > 0 else None)(
            desktop.run(CHART_SCRIPT)), 40, step=1)
        if check(chart is not None, f"the CPM chart did not draw: {desktop.run(CHART_SCRIPT)}"):
            check(chart["points"] >= 2, f"the chart holds {chart['points']} points")
            history = fetch_json(port, "/api/history?span=3600")
            check(len(history["bins"]) == chart["bins"] or len(history["bins"]) == chart["bins"] + 1,
                  f"the chart shows {chart['bins']} bins, /api/history {len(history['bins'])}")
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
        if arguments.screenshot:
            phone.run("window.scrollTo(0, 0)")
            phone.screenshot(arguments.screenshot)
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
