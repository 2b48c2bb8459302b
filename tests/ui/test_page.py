"""The operator's page in a real browser: korvane-run --loop --ui against
the simulated tester, in real time (the default plan takes about 21 s), and
headless Chromium driven by Selenium. A start from the page with a serial,
the steps turning PASS live in two browsers, one of which reloads mid-run,
the verdict held until the next start; Stop during a run; control without
the token or from another origin refused; bad requests refused.

    python3 test_page.py KORVANE_RUN [unittest options]

With KORVANE_PAGE_SCREENSHOTS=DIR set, the page is saved mid-run and after
the verdict as DIR/station-running.png and DIR/station-verdict.png."""

import http.client
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

PROGRAM = None
EXIT_ABORTED = 3


# Browsers that tests have given back, blank, for the next to take: a start of
# Chromium and its driver costs about a second of processor time.
_idle_browsers = []
WINDOW_SIZE = (1400, 1000)


def browser():
    """Headless Chromium driven by Debian's chromedriver: one an earlier test
    gave back, showing a blank page at the first window size, else a new one
    on a fresh profile."""
    if _idle_browsers:
        return _idle_browsers.pop()
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or shutil.which("chromium-browser")
    profile = tempfile.mkdtemp(prefix="korvane-page-chromium-")
    for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     f"--user-data-dir={profile}", "--window-size={},{}".format(*WINDOW_SIZE)):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    chrome = webdriver.Chrome(service=Service(driver), options=options)
    chrome.profile_dir = profile
    return chrome


def close(chrome):
    """Gives the browser back: its page left (which closes the page's event
    stream), its window as it started. One that no longer answers is quit."""
    try:
        chrome.get("about:blank")
        chrome.set_window_size(*WINDOW_SIZE)
    except WebDriverException:
        quit_browser(chrome)
        return
    _idle_browsers.append(chrome)


def quit_browser(chrome):
    chrome.quit()
    shutil.rmtree(chrome.profile_dir, ignore_errors=True)


def tearDownModule():
    while _idle_browsers:
        quit_browser(_idle_browsers.pop())


class Station:
    """korvane-run --loop --ui on a free port of 127.0.0.1, its standard input kept open."""

    def __init__(self, directory, *arguments, resource="SIM"):
        self.trace = os.path.join(directory, "trace.txt")
        self.err_path = os.path.join(directory, "err.txt")
        self.out_path = os.path.join(directory, "out.txt")
        self.err = open(self.err_path, "w")
        self.out = open(self.out_path, "w")
        self.process = subprocess.Popen(
            [PROGRAM, "--loop", "--ui", "127.0.0.1:0", "--station", "line-7", "--resource", resource,
             "--trace", self.trace, "--json", os.path.join(directory, "run.json"), *arguments],
            stdin=subprocess.PIPE, stdout=self.out, stderr=self.err, text=True, cwd=directory)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            found = re.search(r"the operator's page: (http://127\.0\.0\.1:(\d+)/\?token=(\w+))", self.text(self.err_path))
            if found:
                self.url, self.port, self.token = found.group(1), int(found.group(2)), found.group(3)
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError("no page address printed: " + self.text(self.err_path))

    @staticmethod
    def text(path):
        with open(path) as f:
            return f.read()

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()

    def state(self):
        status, body = self.request("GET", "/api/state")
        assert status == 200, status
        return json.loads(body)

    def wait_for(self, condition, timeout=60, what="the state"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            state = self.state()
            if condition(state):
                return state
            time.sleep(0.05)
        raise AssertionError(f"{what} not reached: {json.dumps(self.state())[:2000]}")

    def finish(self):
        if self.process.poll() is None:
            self.process.stdin.write("q\n")
            self.process.stdin.flush()
        try:
            self.process.wait(timeout=60)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.process.stdin.close()
            self.err.close()
            self.out.close()
        return self.process.returncode


# Read in one script: the page renders a table anew on an event, so that rows
# found in one call may be gone by the next.
def step_states(chrome):
    return chrome.execute_script(
        "return [...document.querySelectorAll('#steps tbody tr')].map(r => r.getAttribute('data-state'))")


def verdict(chrome):
    element = chrome.find_element(By.ID, "verdict")
    return element.get_attribute("data-verdict"), element.text


def wait(chrome, condition, timeout=60):
    return WebDriverWait(chrome, timeout, poll_frequency=0.05).until(lambda _: condition(chrome))


def screenshot(chrome, name):
    folder = os.environ.get("KORVANE_PAGE_SCREENSHOTS")
    if folder:
        chrome.save_screenshot(os.path.join(folder, name))


class PageTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.browsers = []

    def tearDown(self):
        for chrome in self.browsers:
            close(chrome)
        self.tmp.cleanup()

    def open(self, url):
        chrome = browser()
        self.browsers.append(chrome)
        chrome.get(url)
        wait(chrome, lambda c: c.find_element(By.ID, "connection").get_attribute("data-connected") == "yes", 20)
        return chrome

    def test_a_start_from_the_page_runs_live_in_two_browsers_and_holds_the_verdict(self):
        station = Station(self.tmp.name)
        try:
            operator = self.open(station.url)
            watcher = self.open(station.url.split("?")[0])  # viewing needs no token
            wait(operator, lambda c: c.find_element(By.ID, "start").is_enabled(), 20)
            field = operator.find_element(By.ID, "serial")
            field.send_keys("KV-0001\n")  # a barcode scanner types and presses Enter

            # Live: the cell passed while the call is under way, with its time and its deadline.
            for chrome in (operator, watcher):
                wait(chrome, lambda c: step_states(c)[:2] == ["PASS", "running"], 30)
            time_cell = operator.find_element(By.CSS_SELECTOR, "#steps tbody tr:nth-child(2) td.time").text
            self.assertRegex(time_cell, r"^\d+\.\d s of 50\.0 s$")
            self.assertEqual(operator.find_element(By.ID, "run-serial").text, "KV-0001")
            self.assertEqual(watcher.find_element(By.ID, "progress").text, "step 2 of 9")
            self.assertEqual(verdict(watcher)[0], "running")
            self.assertFalse(operator.find_element(By.ID, "start").is_enabled())
            screenshot(operator, "station-running.png")

            # A browser that reloads mid-run sees the run as it stands.
            watcher.refresh()
            wait(watcher, lambda c: step_states(c)[:2] == ["PASS", "running"], 10)

            for chrome in (operator, watcher):
                wait(chrome, lambda c: verdict(c) == ("PASS", "PASS"), 60)
                self.assertEqual(step_states(chrome), ["PASS"] * 9)
            self.assertEqual(operator.find_element(By.ID, "imei").text, "351234 05 012345 01")
            power = operator.find_element(By.CSS_SELECTOR, "#steps tbody tr:nth-child(3)")
            self.assertRegex(power.find_element(By.CSS_SELECTOR, "td.value").text, r"^\d+\.\d dBm, ")
            self.assertIn("31.0 to 35.0 dBm", power.find_element(By.CSS_SELECTOR, "td.limits").text)
            first = operator.find_element(By.CSS_SELECTOR, "#last-runs tbody tr").text
            self.assertIn("KV-0001", first)
            self.assertIn("PASS", first)
            self.assertEqual(operator.find_element(By.CSS_SELECTOR, '[data-count="Tested"]').text, "1")

            # Held until the next start, and Start is offered again.
            time.sleep(1.0)
            self.assertEqual(verdict(watcher)[0], "PASS")
            wait(operator, lambda c: c.find_element(By.ID, "start").is_enabled(), 10)
            # Stop is off while the station waits, and looks it.
            stop = operator.find_element(By.ID, "stop")
            self.assertFalse(stop.is_enabled())
            self.assertEqual(stop.value_of_css_property("background-color"), "rgba(107, 115, 133, 1)")
            screenshot(operator, "station-verdict.png")
            with open(os.path.join(self.tmp.name, "run.json")) as f:
                self.assertEqual(json.load(f).get("serial"), "KV-0001")
        finally:
            self.assertEqual(station.finish(), 0, Station.text(station.err_path))
        self.assertIn("Next handset: Enter to test, q to stop (or Start on the page): KV-0001",
                      Station.text(station.out_path))

    def test_stop_on_the_page_aborts_the_run_and_switches_the_tester_off(self):
        station = Station(self.tmp.name)
        try:
            operator = self.open(station.url)
            wait(operator, lambda c: c.find_element(By.ID, "start").is_enabled(), 20)
            operator.find_element(By.ID, "start").click()
            wait(operator, lambda c: step_states(c)[1:2] == ["running"], 30)
            operator.find_element(By.ID, "stop").click()
            wait(operator, lambda c: verdict(c)[0] == "ABORTED", 30)
            self.assertEqual(verdict(operator)[1], "ABORTED")
            self.assertEqual(step_states(operator), ["PASS"] + ["ABORTED"] * 8)
            self.assertIn("Stop on the operator's page", operator.find_element(By.ID, "message").text)
        finally:
            status = station.finish()
        self.assertEqual(status, EXIT_ABORTED)
        # The station is gone on purpose: the page says so, not that it lost it.
        wait(operator, lambda c: c.find_element(By.ID, "connection").text == "the station's session is over", 10)
        self.assertEqual(verdict(operator)[0], "ABORTED")
        trace = Station.text(station.trace).splitlines()
        switch_offs = [line for line in trace if "Sig_ProcSignAct(4097, 0)" in line]
        self.assertTrue(switch_offs and switch_offs[-1].endswith("-> 0 [state 0]"), switch_offs[-1:])
        states = [line for line in trace if "[state " in line]
        self.assertTrue(states[-1].endswith("[state 0]"), states[-1])
        with open(os.path.join(self.tmp.name, "run.json")) as f:
            self.assertEqual(json.load(f)["verdict"], "ABORTED")
        # A stopped run tested no handset: the page counts it as the summary does.
        counts = dict(operator.execute_script(
            "return [...document.querySelectorAll('#counts dt')].map(t => [t.innerText, t.nextElementSibling.innerText])"))
        summary = Station.text(station.out_path)
        self.assertIn("  runs: 1 (0 passed, 0 failed, 0 errored, 1 aborted)", summary)
        self.assertIn("  handsets tested: 0 ", summary)
        self.assertIn("  first-pass yield: 0.0 % (0 of 0 ", summary)
        self.assertEqual((counts["Tested"], counts["Handsets"], counts["First-pass yield"], counts["Final yield"]),
                         ("1", "0", "0.0 %", "0.0 %"))

    def test_control_without_the_token_or_from_elsewhere_is_refused(self):
        station = Station(self.tmp.name, "--dry-run")
        try:
            station.wait_for(lambda s: s["state"] == "waiting", 20, "waiting")
            viewer = self.open(station.url.split("?")[0])
            viewer.find_element(By.ID, "serial").send_keys("KV-0002\n")
            wait(viewer, lambda c: c.find_element(By.ID, "notice").get_attribute("data-status") == "403", 10)

            own = {"Host": f"127.0.0.1:{station.port}", "Content-Type": "application/json"}
            token = {"X-Korvane-Token": station.token}
            cases = [
                ("no token", {}, b'{"serial":"X"}', 403),
                ("a wrong token", {"X-Korvane-Token": "0" * 32}, b"{}", 403),
                ("another origin", {**token, "Origin": "http://evil.example"}, b"{}", 403),
                ("a look-alike origin", {**token, "Origin": f"http://127.0.0.1:{station.port}.evil"}, b"{}", 403),
                ("another Host", {**token, "Host": "evil.example"}, b"{}", 403),
                ("a body that is no JSON", token, b"{serial", 400),
                ("a serial that is no text", token, b'{"serial": 5}', 400),
                ("a serial with a control character", token, b'{"serial": "A\\u0007"}', 400),
                ("a serial too long", token, json.dumps({"serial": "S" * 65}).encode(), 400),
                ("an oversized body", token, b'{"serial":"' + b"x" * 20000 + b'"}', 413),
            ]
            for what, headers, body, expected in cases:
                with self.subTest(what):
                    status, _ = station.request("POST", "/api/start", body, {**own, **headers})
                    self.assertEqual(status, expected)
            status, _ = station.request("POST", "/api/stop", b"{}", own)
            self.assertEqual(status, 403)
            self.assertEqual(station.request("GET", "/nothing")[0], 404)
            # Nothing was started, nothing stopped.
            state = station.state()
            self.assertEqual((state["state"], state["counts"]["runs"]), ("waiting", 0))

            # The page's own origin with the token starts a run.
            status, _ = station.request("POST", "/api/start", b'{"serial": " KV-0003 "}',
                                        {**own, **token, "Origin": f"http://127.0.0.1:{station.port}"})
            self.assertEqual(status, 200)
            state = station.wait_for(lambda s: s["counts"]["runs"] == 1, 30, "one run")
            self.assertEqual((state["last_runs"][0]["serial"], state["last_runs"][0]["verdict"]), ("KV-0003", "PASS"))
        finally:
            self.assertEqual(station.finish(), 0)


class LayoutTest(unittest.TestCase):
    """The page at the widths of a station's screen and of a narrow line
    display, its last runs filled by dry runs with serials short and long."""

    SERIAL_64 = "354321098765432109876543210ABCDEF" + "0" * 23 + "12345678"  # no blank to wrap it at

    def test_the_page_fits_the_window_with_every_last_run_on_one_line(self):
        with tempfile.TemporaryDirectory() as folder:
            station = Station(folder, "--dry-run")
            chrome = None
            try:
                station.wait_for(lambda s: s["state"] == "waiting", 20, "waiting")
                token = {"X-Korvane-Token": station.token, "Content-Type": "application/json"}
                serials = ["KV-0815", "", "KV-2026-12-000123-LINE1", self.SERIAL_64] * 2  # the last in the facts too
                for run, serial in enumerate(serials, 1):
                    body = json.dumps({"serial": serial}).encode()
                    self.assertEqual(station.request("POST", "/api/start", body, token)[0], 200)
                    station.wait_for(lambda s: s["counts"]["runs"] == run and s["state"] == "waiting", 30, "the run")
                chrome = browser()
                chrome.get(station.url)
                wait(chrome, lambda c: len(c.find_elements(By.CSS_SELECTOR, "#last-runs tbody tr")) == len(serials), 20)
                for width in (1024, 1200, 1920, 800, 480):
                    with self.subTest(width=width):
                        chrome.set_window_size(width, 900)
                        wait(chrome, lambda c: c.execute_script("return window.innerWidth") == width, 10)
                        scroll_width = chrome.execute_script("return document.documentElement.scrollWidth")
                        self.assertLessEqual(scroll_width, width)
                        if width < 1024:
                            continue  # a line display has the runs under the run, as wide as the page
                        # Every last run on one line: no cell wrapped to a second.
                        heights = chrome.execute_script(
                            "return [...document.querySelectorAll('#last-runs tbody tr')]"
                            ".map(r => r.getBoundingClientRect().height / parseFloat(getComputedStyle(r).lineHeight))")
                        self.assertLess(max(heights), 2, heights)
                cells = chrome.find_elements(By.CSS_SELECTOR, "#last-runs tbody td.serial")
                self.assertEqual([c.get_attribute("title") for c in cells[:4]],
                                 [self.SERIAL_64, "KV-2026-12-000123-LINE1", "351234 05 012345 01", "KV-0815"])
                self.assertEqual([c.text for c in cells[:4]],
                                 ["35432109…12345678", "KV-2026-…23-LINE1", "351234 05 012345 01", "KV-0815"])
            finally:
                if chrome:
                    close(chrome)
                self.assertEqual(station.finish(), 0)



class AlarmTest(unittest.TestCase):
    """The session's alarms on the page after every run: dry runs whose power
    at PCL 5 sits near its upper limit (three values a run) raise the
    capability alarm at the run that brings its 30th value."""

    PLAN = "cell\ncall 3\nchannel 1\npower 5\nchannel 62\npower 5\nchannel 124\npower 5\nrelease\nswitchoff\n"

    def test_the_capability_alarm_comes_with_the_run_that_makes_it(self):
        with tempfile.TemporaryDirectory() as folder:
            plan, scenario = os.path.join(folder, "pcl5.plan"), os.path.join(folder, "hot.scn")
            for path, text in ((plan, self.PLAN), (scenario, "set power_offset 1.7\n")):
                with open(path, "w") as f:
                    f.write(text)
            station = Station(folder, "--dry-run", "--plan", plan, resource="SIM::scenario=" + scenario)
            chrome = None
            try:
                station.wait_for(lambda s: s["state"] == "waiting", 20, "waiting")
                self.assertEqual(station.state()["alarms"], [])
                token = {"X-Korvane-Token": station.token, "Content-Type": "application/json"}
                for run in range(1, 11):
                    self.assertEqual(station.request("POST", "/api/start", b'{"serial": ""}', token)[0], 200)
                    state = station.wait_for(lambda s: s["counts"]["runs"] == run and s["state"] == "waiting", 30,
                                             "the run")
                    if run < 10:
                        self.assertEqual(state["alarms"], [], run)
                [alarm] = state["alarms"]
                self.assertEqual((alarm["level"], alarm["kind"], alarm["subject"]),
                                 ("RED", "capability", "GSM900 power PCL 5"))
                self.assertRegex(alarm["text"], r"^Cpk 0\.9\d\d, below 1\.0$")
                chrome = browser()
                chrome.get(station.url)
                shown = wait(chrome, lambda c: c.find_elements(By.CSS_SELECTOR, "#alarms li[data-level=RED]"), 20)
                self.assertEqual(shown[0].text, "RED capability GSM900 power PCL 5: " + alarm["text"])
                self.assertEqual(shown[0].get_attribute("title"), alarm["how"])
            finally:
                if chrome:
                    close(chrome)
                self.assertEqual(station.finish(), 0)

class OptionsTest(unittest.TestCase):
    def test_the_token_file_gives_the_token_and_a_bad_one_or_a_bad_address_stops_before_anything_runs(self):
        with tempfile.TemporaryDirectory() as folder:
            token_file = os.path.join(folder, "token")
            with open(token_file, "w") as f:
                f.write("  Line1Station2Token0123456789  \n")
            station = Station(folder, "--dry-run", "--ui-token-file", token_file)
            self.assertEqual(station.token, "Line1Station2Token0123456789")
            self.assertEqual(station.finish(), 0)
            for what, text in (("too short", "abc\n"), ("not letters and digits", "0123456789abcdef-\n"), ("empty", "")):
                with self.subTest(what):
                    with open(token_file, "w") as f:
                        f.write(text)
                    done = subprocess.run([PROGRAM, "--dry-run", "--loop", "--ui", "0", "--ui-token-file", token_file],
                                          capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
                    self.assertEqual(done.returncode, 2)
                    self.assertIn("token", done.stderr)
                    self.assertNotIn("opening", done.stdout)
            for address in ("localhost:", "127.0.0.1:99999", "x:y", ":80"):
                with self.subTest(address):
                    done = subprocess.run([PROGRAM, "--dry-run", "--ui", address], capture_output=True, text=True,
                                          timeout=30, stdin=subprocess.DEVNULL)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn("--ui", done.stderr)


class LoadTest(unittest.TestCase):
    """Without a browser: many event streams at once, one that stalls, and
    requests that are no HTTP, against a dry-run station."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.station = Station(self.tmp.name, "--dry-run")
        self.station.wait_for(lambda s: s["state"] == "waiting", 20, "waiting")

    def tearDown(self):
        self.assertEqual(self.station.finish(), 0)
        self.tmp.cleanup()

    def stream(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.station.port, timeout=20)
        connection.request("GET", "/api/events")
        response = connection.getresponse()
        self.assertEqual(response.status, 200)
        self.addCleanup(connection.close)
        return response

    @staticmethod
    def next_state(response):
        while True:
            line = response.fp.readline()
            if not line:
                raise AssertionError("the event stream ended")
            if line.startswith(b"data: "):
                return json.loads(line[6:])

    def test_fifty_browsers_at_once_and_a_stalled_one_see_every_run_end(self):
        import socket
        stalled = socket.create_connection(("127.0.0.1", self.station.port))
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
        stalled.sendall(b"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")  # and never read
        self.addCleanup(stalled.close)
        streams = [self.stream() for _ in range(50)]
        for response in streams:
            self.assertEqual(self.next_state(response)["state"], "waiting")
        token = {"X-Korvane-Token": self.station.token, "Content-Type": "application/json"}
        for run in range(1, 4):
            began = time.monotonic()
            self.assertEqual(self.station.request("POST", "/api/start", b"{}", token)[0], 200)
            self.station.wait_for(lambda s: s["counts"]["runs"] == run and s["state"] == "waiting", 30, "the run")
            self.assertLess(time.monotonic() - began, 5.0)  # a dry run: milliseconds, stalled browser or not
        for response in streams:  # every browser catches up with the last state
            state = self.next_state(response)
            while state["counts"]["runs"] < 3 or state["state"] != "waiting":
                state = self.next_state(response)
            self.assertEqual(state["last_runs"][0]["verdict"], "PASS")

    def test_requests_that_are_no_http_are_refused_and_the_page_serves_on(self):
        import socket
        for garbage in (b"GARBAGE\r\n\r\n", b"GET / HTTP/1.1\r\n" + b"X-Long: " + b"a" * 20000 + b"\r\n\r\n",
                        b"POST /api/start HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n{}",
                        b"\x00\xff" * 100):
            with self.subTest(garbage[:20]):
                with socket.create_connection(("127.0.0.1", self.station.port), timeout=10) as connection:
                    connection.sendall(garbage)
                    connection.shutdown(socket.SHUT_WR)
                    answer = connection.recv(4096)
                self.assertTrue(answer == b"" or re.match(rb"HTTP/1\.1 4\d\d ", answer), answer[:80])
        self.assertEqual(self.station.state()["counts"]["runs"], 0)
        self.assertEqual(self.station.request("GET", "/")[0], 200)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
