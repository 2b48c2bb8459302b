"""The operator's page in a real browser: korvane-run --loop --ui against
the simulated tester, in dry runs (on a virtual clock; paced at a multiple of
real time where the page is to see a run live and stop it, PACE), and
headless Chromium driven by Selenium. A start from the page with a serial,
the steps turning PASS live in two browsers, one of which reloads mid-run,
the verdict held until the next start; Stop during a run; control without
the token or from another origin refused; bad requests refused.

    python3 test_page.py KORVANE_RUN KORVANE_RUN_SIMULATED [unittest options]

KORVANE_RUN_SIMULATED runs the simulated tester in virtual time but not as a
dry run, so that a station's golden check is kept and read as on a tester.

With KORVANE_PAGE_SCREENSHOTS=DIR set, the page is saved in each of its states
as DIR/station-running.png, station-verdict.png, station-fail.png,
station-rework.png, station-refused.png, station-health.png,
station-identity.png, station-prompt.png, station-restart.png,
station-shift.png and station-approval.png."""

import http.client
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
from datetime import datetime, timedelta, timezone

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

PROGRAM = None  # the command that starts korvane-run, as a list of words
SIMULATED = None  # the same for korvane-run-simulated
EXIT_ERROR, EXIT_ABORTED, EXIT_RESTART = 2, 3, 4
IMEI = "351234 05 012345 01"  # the simulated handset's
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "plans", "golden-handset.toml")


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


# A dry run paced at this many times real time, on a handset slow to camp and
# to answer (SLOW_HANDSET): the default plan in about 10 s, its call step (30 s
# of virtual time) running for 5 s, long enough for the page to be seen live
# and stopped there on a loaded machine.
PACE = 6
SLOW_HANDSET = "set camp_delay 20\nset answer_delay 8\n"


class Station:
    """korvane-run --loop --ui on a free port of 127.0.0.1, its standard input
    kept open; a dry run's virtual clock paced at `pace` times real time."""

    def __init__(self, directory, *arguments, resource="SIM", ui="127.0.0.1:0", program=None, pace=None,
                 operator="Olga"):
        self.trace = os.path.join(directory, "trace.txt")
        self.err_path = os.path.join(directory, "err.txt")
        self.out_path = os.path.join(directory, "out.txt")
        self.err = open(self.err_path, "w")
        self.out = open(self.out_path, "w")
        environment = dict(os.environ)
        if pace:
            environment["KORVANE_DRY_RUN_PACE"] = str(pace)
        self.process = subprocess.Popen(
            [*(program or PROGRAM), "--loop", "--ui", ui, "--station", "line-7", "--resource", resource,
             "--trace", self.trace, "--json", os.path.join(directory, "run.json"),
             *(["--operator", operator] if operator else []), *arguments],
            stdin=subprocess.PIPE, stdout=self.out, stderr=self.err, text=True, cwd=directory, env=environment)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            found = re.search(r"the operator's page: (http://[\d.]+:(\d+)/\?token=(\w+))", self.text(self.err_path))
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

    def request(self, method, path, body=None, headers=None, timeout=10):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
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


def paced_station(directory, *arguments, program=None):
    """A station whose dry runs are seen live: paced, the handset slow. The
    scenario is named relative to the station's folder, as a Windows program
    under Wine finds it too."""
    with open(os.path.join(directory, "slow.scn"), "w") as f:
        f.write(SLOW_HANDSET)
    return Station(directory, "--dry-run", *arguments, resource="SIM::scenario=slow.scn", pace=PACE, program=program)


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


def listed(chrome, list_id):
    """A <dl> of the page (#counts, #health) as {term: description}."""
    return dict(chrome.execute_script(
        f"return [...document.querySelectorAll('#{list_id} dt')].map(t => [t.innerText, t.nextElementSibling.innerText])"))


def last_runs(chrome):
    """The last runs as (serial, try, verdict), newest first."""
    return [tuple(row) for row in chrome.execute_script(
        "return [...document.querySelectorAll('#last-runs tbody tr')]"
        ".map(r => [...r.cells].slice(1, 4).map(c => c.innerText))")]


def reasons(chrome):
    return chrome.execute_script("return [...document.querySelectorAll('#reasons li')].map(i => i.innerText)")


def scan(chrome, serial):
    """A barcode scanner: the serial typed into the field, then Enter."""
    chrome.find_element(By.ID, "serial").send_keys(serial + "\n")


def screenshot(chrome, name):
    folder = os.environ.get("KORVANE_PAGE_SCREENSHOTS")
    if folder:
        chrome.save_screenshot(os.path.join(folder, name))


class BrowserTest(unittest.TestCase):
    """Browsers opened on a station, closed at the end."""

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
        wait(chrome, lambda c: c.find_elements(By.CSS_SELECTOR, "#counts dd"), 20)  # the first state drawn
        return chrome


class PageTest(BrowserTest):
    def test_a_start_from_the_page_runs_live_in_two_browsers_and_holds_the_verdict(self):
        station = paced_station(self.tmp.name)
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
            self.assertRegex(power.find_element(By.CSS_SELECTOR, "td.value").text,
                             r"^PCL 5: \d+\.\d dBm, PCL 12: \d+\.\d dBm, PCL 19: ")
            self.assertIn("31.0 to 35.0 dBm", power.find_element(By.CSS_SELECTOR, "td.limits").text)
            first = operator.find_element(By.CSS_SELECTOR, "#last-runs tbody tr").text
            self.assertIn("KV-0001", first)
            self.assertIn("PASS", first)
            self.assertEqual(listed(operator, "counts")["Runs"], "1 (1 passed, 0 failed, 0 errored, 0 aborted)")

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

    def test_stop_on_the_page_ends_the_run_then_start_again_carries_the_counts_on(self):
        # Real time, but short: each cell step waits 1 s in the library after
        # drawing its location area code, a wait that ends by itself.
        plan = os.path.join(self.tmp.name, "cells.plan")
        with open(plan, "w") as f:
            f.write("cell lac=random\n" * 3)
        station = Station(self.tmp.name, "--plan", plan)
        try:
            operator = self.open(station.url)
            wait(operator, lambda c: c.find_element(By.ID, "start").is_enabled(), 20)
            scan(operator, "KV-2000")
            wait(operator, lambda c: "running" in step_states(c), 30)
            # A scan during the run is refused, said, and cleared: it cannot
            # run into the next scan's serial.
            scan(operator, "KV-2001")
            notice = operator.find_element(By.ID, "notice")
            wait(operator, lambda c: notice.get_attribute("data-status") == "409", 10)
            self.assertEqual(notice.text, "start of KV-2001 refused (409): the station is not waiting for a start")
            self.assertEqual(operator.find_element(By.ID, "serial").get_attribute("value"), "")
            operator.find_element(By.ID, "stop").click()
            # The run ends, not the station: Start is offered again, the verdict held.
            wait(operator, lambda c: verdict(c)[0] == "ABORTED" and c.find_element(By.ID, "start").is_enabled(), 30)
            self.assertIn("ABORTED", step_states(operator))
            self.assertIn("Stop on the operator's page", operator.find_element(By.ID, "message").text)
            self.assertEqual(station.process.poll(), None)
            trace = Station.text(station.trace).splitlines()
            switch_offs = [line for line in trace if "Sig_ProcSignAct(4097, 0)" in line]
            self.assertTrue(switch_offs and switch_offs[-1].endswith("-> 0 [state 0]"), switch_offs[-1:])
            with open(os.path.join(self.tmp.name, "run.json")) as f:
                stopped = json.load(f)
            self.assertEqual((stopped["verdict"], stopped["exit_status"]), ("ABORTED", EXIT_ABORTED))
            # Stop asks nothing of a station that waits.
            status, body = station.request("POST", "/api/stop", b"{}", {"X-Korvane-Token": station.token})
            self.assertEqual((status, json.loads(body)["message"]), (409, "no run is under way"))

            scan(operator, "KV-2002")
            wait(operator, lambda c: verdict(c)[0] == "PASS" and len(last_runs(c)) == 2, 30)
            self.assertEqual(last_runs(operator), [("KV-2002", "1", "PASS"), ("KV-2000", "1", "ABORTED")])
            counts = listed(operator, "counts")
            self.assertEqual((counts["Runs"], counts["Handsets tested"], counts["First-pass yield"], counts["Final yield"]),
                             ("2 (1 passed, 0 failed, 0 errored, 1 aborted)",
                              "1 (1 passed, 0 failed, 0 errored, by their last run)", "100.0 %", "100.0 %"))
        finally:
            status = station.finish()
        self.assertEqual(status, EXIT_ABORTED)  # a run of the session was stopped
        # The station is gone on purpose: the page says so, not that it lost it.
        wait(operator, lambda c: c.find_element(By.ID, "connection").text == "the station's session is over", 10)
        summary = Station.text(station.out_path)
        self.assertIn("  runs: 2 (1 passed, 0 failed, 0 errored, 1 aborted)", summary)
        self.assertIn("  handsets tested: 1 (1 passed, 0 failed, 0 errored, by their last run)", summary)

    def test_an_export_left_behind_ends_the_station_for_a_restart_and_the_page_says_so(self):
        # A dry run of a call with no bound and no handset: the library waits
        # for it without end, past the step's deadline and the grace time.
        plan = os.path.join(self.tmp.name, "hang.plan")
        with open(plan, "w") as f:
            f.write("cell\ncall 0\nrelease\n")
        station = Station(self.tmp.name, "--dry-run", "--plan", plan, resource="SIM::scenario=absent")
        try:
            operator = self.open(station.url)
            wait(operator, lambda c: c.find_element(By.ID, "start").is_enabled(), 20)
            scan(operator, "KV-3000")
            self.assertEqual(station.process.wait(timeout=60), EXIT_RESTART)
            wait(operator, lambda c: c.find_element(By.ID, "connection").text ==
                 "the station is restarting: this page reconnects by itself", 20)
            message = operator.find_element(By.ID, "message").text
            self.assertTrue(message.startswith("the station must restart: the tester's driver did not return"), message)
            self.assertEqual(verdict(operator)[0], "ABORTED")
            # The call's row turned ERROR once its export did not return, as in the record.
            self.assertEqual(step_states(operator), ["PASS", "ERROR", "ABORTED"])
            self.assertFalse(operator.find_element(By.ID, "start").is_enabled())
            screenshot(operator, "station-restart.png")
        finally:
            station.finish()
        self.assertIn("korvane-run: the station must restart", Station.text(station.err_path))
        with open(os.path.join(self.tmp.name, "run.json")) as f:
            record = json.load(f)
        self.assertEqual((record["serial"], record["verdict"], record["exit_status"]), ("KV-3000", "ABORTED", EXIT_ABORTED))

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
            # A page of another site whose name now leads here reads nothing either (DNS rebinding).
            for path in ("/", "/api/state", "/api/events"):
                with self.subTest("viewing for another Host", path=path):
                    status, body = station.request("GET", path, headers={"Host": f"attacker.example:{station.port}"})
                    self.assertEqual(status, 403)
                    self.assertNotIn(b"line-7", body)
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


class WhyTest(BrowserTest):
    """Dry runs of a handset that fails its power (three runs), sent to rework
    by its serial and then, without one, by its IMEI; then one that does not
    answer the call; with the line's SQLite database."""

    def test_the_page_says_why_a_handset_failed_or_was_not_tested_and_counts_as_the_summary(self):
        scenario = os.path.join(self.tmp.name, "handset.scn")
        with open(scenario, "w") as f:
            f.write("set power_offset 3\n")
        station = Station(self.tmp.name, "--dry-run", "--db", "results.sqlite", resource="SIM::scenario=" + scenario)
        try:
            operator = self.open(station.url)
            self.assertEqual(listed(operator, "counts")["First-pass yield"], "-")
            for run in range(1, 4):
                wait(operator, lambda c: c.find_element(By.ID, "start").is_enabled(), 20)
                scan(operator, "KV-9")
                station.wait_for(lambda s: s["counts"]["runs"] == run and s["state"] == "waiting", 30, "the run")
            wait(operator, lambda c: len(last_runs(c)) == 3, 10)
            self.assertEqual(verdict(operator), ("FAIL", "FAIL"))
            # The values of the third run, whose noise is its own: as its record has them.
            with open(os.path.join(self.tmp.name, "run.json")) as f:
                shown = {row["name"]: row["value_text"] for row in json.load(f)["rows"]}
            p5, p12, p19 = (shown["power PCL %d" % pcl] for pcl in (5, 12, 19))
            # Under the verdict, what failed and why; in the steps, which value.
            self.assertEqual(reasons(operator), [
                f"power PCL 5: {p5} (limits 31.0 to 35.0 dBm) — {p5} is above 35.0 dBm",
                f"power PCL 12: {p12} (limits 16.0 to 22.0 dBm) — {p12} is above 22.0 dBm"])
            values = operator.execute_script(
                "return [...document.querySelectorAll('#steps tbody tr:nth-child(3) td.value span')]"
                ".map(s => [s.innerText, s.dataset.result])")
            self.assertEqual(values, [[f"PCL 5: {p5}", "FAIL"], [f"PCL 12: {p12}", "FAIL"], [f"PCL 19: {p19}", "PASS"]])
            modulation = operator.find_element(By.CSS_SELECTOR, "#steps tbody tr:nth-child(4) td.value").text
            self.assertEqual(modulation, "phase error RMS: {}, phase error peak: {}, frequency error: {}".format(
                shown["phase error RMS"], shown["phase error peak"], shown["frequency error"]))
            screenshot(operator, "station-fail.png")

            # The fourth scan: sent to rework untested, no IMEI of the run before.
            scan(operator, "KV-9")
            wait(operator, lambda c: verdict(c)[0] == "REWORK" and len(last_runs(c)) == 4, 20)
            self.assertEqual(operator.find_element(By.ID, "imei").text, "-")
            self.assertEqual(reasons(operator), [])
            self.assertIn("send to rework: KV-9 failed 3 of its 3 runs", operator.find_element(By.ID, "message").text)
            screenshot(operator, "station-rework.png")
            # Without a serial: known by its IMEI, whose three runs failed.
            wait(operator, lambda c: c.find_element(By.ID, "start").is_enabled(), 20)
            operator.find_element(By.ID, "start").click()
            wait(operator, lambda c: len(last_runs(c)) == 5, 20)
            self.assertEqual(last_runs(operator)[:3], [(IMEI, "4", "REWORK"), ("KV-9", "4", "REWORK"),
                                                       ("KV-9", "3", "FAIL")])
            self.assertEqual(operator.find_element(By.ID, "imei").text, IMEI)
            counts = listed(operator, "counts")
            self.assertEqual((counts["Runs"], counts["Handsets tested"], counts["Sent to rework"]),
                             ("3 (0 passed, 3 failed, 0 errored, 0 aborted)",
                              "1 (0 passed, 1 failed, 0 errored, by their last run)", "2"))
            self.assertEqual((counts["First-pass yield"], counts["Final yield"]), ("0.0 %", "0.0 %"))
            health = listed(operator, "health")
            self.assertEqual((health["Database"], health["Retest rule"], health["Outbox"]),
                             ("reachable", "on", "0 waiting"))

            # A handset that does not answer: the call's state in words.
            with open(scenario, "w") as f:
                f.write("set answers no\n")
            wait(operator, lambda c: c.find_element(By.ID, "start").is_enabled(), 20)
            scan(operator, "KV-10")
            wait(operator, lambda c: len(last_runs(c)) == 6, 30)
            self.assertEqual(reasons(operator)[0],
                             "call: not established (state 6) (limits state 3) — the handset did not answer the call")
        finally:
            self.assertEqual(station.finish(), 1)
        summary = Station.text(station.out_path)
        self.assertIn("  runs: 4 (0 passed, 4 failed, 0 errored, 0 aborted)", summary)
        self.assertIn("  handsets tested: 2 (0 passed, 2 failed, 0 errored, by their last run)", summary)
        self.assertIn("  sent to rework: 2 (the retest rule)", summary)

    def test_a_scan_over_64_characters_is_refused_whole_and_the_next_scan_is_its_own(self):
        station = Station(self.tmp.name, "--dry-run")
        try:
            operator = self.open(station.url)
            wait(operator, lambda c: c.find_element(By.ID, "start").is_enabled(), 20)
            scan(operator, "K" * 65)
            notice = operator.find_element(By.ID, "notice")
            wait(operator, lambda c: notice.get_attribute("data-status") == "400", 10)
            self.assertIn("at most 64 characters", notice.text)
            self.assertEqual(operator.find_element(By.ID, "serial").get_attribute("value"), "")
            scan(operator, "KV-2002")
            state = station.wait_for(lambda s: s["counts"]["runs"] == 1, 30, "one run")
            self.assertEqual(state["last_runs"][0]["serial"], "KV-2002")
        finally:
            self.assertEqual(station.finish(), 0)

    def test_a_database_out_of_reach_is_shown_with_the_outbox_and_the_retest_rule_off(self):
        # A server that is not there: nothing listens on port 1.
        station = Station(self.tmp.name, "--dry-run", "--db", "postgresql://line@127.0.0.1:1/results")
        try:
            operator = self.open(station.url)
            self.assertEqual(listed(operator, "health")["Database"], "not asked yet")
            scan(operator, "KV-3")
            wait(operator, lambda c: len(last_runs(c)) == 1, 30)
            wait(operator, lambda c: listed(c, "health")["Outbox"] == "1 waiting", 10)
            health = listed(operator, "health")
            self.assertTrue(health["Database"].startswith("not reachable: "), health)
            self.assertEqual((health["Golden check"], health["Retest rule"]),
                             ("none (no losses)", "off while the database cannot be reached"))
            self.assertEqual(operator.find_element(By.ID, "health").get_attribute("data-healthy"), "false")
            screenshot(operator, "station-health.png")
        finally:
            station.finish()


class IdentityTest(BrowserTest):
    """The line's serial format, and a serial that comes back with another
    IMEI: dry runs without a database, so the session's own runs tell."""

    def test_a_serial_of_another_format_is_refused_and_one_read_with_another_imei_is_flagged(self):
        scenario = os.path.join(self.tmp.name, "handset.scn")
        with open(scenario, "w") as f:
            f.write("set imei 3512340501234501\n")
        station = Station(self.tmp.name, "--dry-run", "--serial-pattern", "KV-[0-9]{4}",
                          resource="SIM::scenario=" + scenario)
        try:
            operator = self.open(station.url)
            identity = operator.find_element(By.ID, "identity")
            wait(operator, lambda c: c.find_element(By.ID, "start").is_enabled(), 20)
            scan(operator, "KV-12")  # a scan cut short
            notice = operator.find_element(By.ID, "notice")
            wait(operator, lambda c: notice.get_attribute("data-status") == "400", 10)
            self.assertEqual(notice.text, "start of KV-12 refused (400): not of this line's serial format KV-[0-9]{4}")
            self.assertEqual(operator.find_element(By.ID, "serial").get_attribute("value"), "")
            self.assertEqual(station.state()["counts"]["runs"], 0)

            scan(operator, "KV-1003")
            station.wait_for(lambda s: s["counts"]["runs"] == 1 and s["state"] == "waiting", 30, "the first run")
            self.assertFalse(identity.is_displayed())
            # The same serial's label, now on another handset.
            with open(scenario, "w") as f:
                f.write("set imei 3512340509999902\n")
            scan(operator, "KV-1003")
            station.wait_for(lambda s: s["counts"]["runs"] == 2 and s["state"] == "waiting", 30, "the second run")
            wait(operator, lambda c: identity.is_displayed(), 10)
            self.assertEqual(identity.text, "Check the handset: KV-1003 was tested before with IMEI 351234 05 012345 01,"
                                            " and this handset reads IMEI 351234 05 099999 02."
                                            " Is the serial's label on the right handset?")
            self.assertEqual(verdict(operator), ("PASS", "PASS"))  # flagged, not failed
            screenshot(operator, "station-identity.png")
            # The next handset's run shows nothing of it until its own run says so.
            scan(operator, "KV-1004")
            wait(operator, lambda c: not identity.is_displayed(), 10)
        finally:
            self.assertEqual(station.finish(), 0)
        with open(os.path.join(self.tmp.name, "run.json")) as f:
            self.assertEqual(json.load(f)["earlier_imeis"], [])  # KV-1004's
        self.assertIn("korvane-run: check the handset: KV-1003 read IMEI 351234 05 099999 02, its earlier runs"
                      " 351234 05 012345 01: is the serial's label on another handset?", Station.text(station.out_path))


class ShiftTest(BrowserTest):
    """A station started again on the same SQLite database: dry runs."""

    def test_a_station_started_again_shows_the_shifts_counts_and_last_runs(self):
        db = os.path.join(self.tmp.name, "results.sqlite")
        first_dir, again_dir = (os.path.join(self.tmp.name, name) for name in ("first", "again"))
        os.mkdir(first_dir)
        os.mkdir(again_dir)
        station = Station(first_dir, "--dry-run", "--db", db)
        try:
            operator = self.open(station.url)
            for serial in ("KV-0", "KV-1", "KV-2"):
                wait(operator, lambda c: c.find_element(By.ID, "start").is_enabled(), 20)
                scan(operator, serial)
                station.wait_for(lambda s: s["last_runs"] and s["last_runs"][0]["serial"] == serial
                                 and s["state"] == "waiting", 30, serial)
        finally:
            self.assertEqual(station.finish(), 0)
        close(self.browsers.pop())
        # KV-0 was tested in the shift before; line-8 is another station of the line.
        with sqlite3.connect(db) as connection:
            connection.execute("UPDATE runs SET started = '2000-01-01T00:00:00.000Z' WHERE serial = 'KV-0'")
        other = subprocess.run([*PROGRAM, "--dry-run", "--db", db, "--station", "line-8", "--serial", "KV-9"],
                               capture_output=True, text=True, cwd=again_dir, timeout=60)
        self.assertEqual(other.returncode, 0, other.stderr)

        station = Station(again_dir, "--dry-run", "--db", db)
        try:
            operator = self.open(station.url)
            wait(operator, lambda c: len(last_runs(c)) == 2, 20)
            self.assertEqual(last_runs(operator), [("KV-2", "1", "PASS"), ("KV-1", "1", "PASS")])
            counts = listed(operator, "counts")
            self.assertRegex(counts["Shift"], r"^since \d{4}-\d\d-\d\d \d\d:\d\d UTC$")
            self.assertEqual((counts["Runs"], counts["Handsets tested"], counts["First-pass yield"]),
                             ("2 (2 passed, 0 failed, 0 errored, 0 aborted)",
                              "2 (2 passed, 0 failed, 0 errored, by their last run)", "100.0 %"))
            screenshot(operator, "station-shift.png")
            scan(operator, "KV-3")
            wait(operator, lambda c: len(last_runs(c)) == 3, 30)
            self.assertEqual(listed(operator, "counts")["Runs"], "3 (3 passed, 0 failed, 0 errored, 0 aborted)")
        finally:
            self.assertEqual(station.finish(), 0)
        self.assertIn("2 runs of this station before this start counted", Station.text(station.err_path))
        summary = Station.text(station.out_path)
        self.assertIn("  runs: 3 (3 passed, 0 failed, 0 errored, 0 aborted)", summary)
        self.assertRegex(summary, r"  shift: since \d{4}-\d\d-\d\d 00:00 local time, 2 runs of it before this start")


class RefusedTest(BrowserTest):
    """A calibrated station (korvane-run-simulated: virtual time, not a dry
    run) whose golden check gets too old while it waits for a handset."""

    def test_a_handset_the_station_may_not_test_is_refused_on_the_page_and_on_the_record(self):
        folder = self.tmp.name
        golden, losses = os.path.join(folder, "golden.toml"), os.path.join(folder, "bench.toml")
        measured = (datetime.now(timezone.utc) - timedelta(days=1)).strftime("%Y-%m-%dT%H:%M:%SZ")
        with open(GOLDEN) as f, open(golden, "w") as out:
            out.write("".join("measured = " + measured + "\n" if line.startswith("measured") else line for line in f))
        for option in ("--calibrate", "--golden-check"):
            done = subprocess.run([*SIMULATED, "--station", "line-7", option, golden, "--losses", losses],
                                  capture_output=True, text=True, timeout=60, cwd=folder, stdin=subprocess.DEVNULL)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        station = Station(folder, "--losses", losses, "--db", "results.sqlite", program=SIMULATED)
        try:
            operator = self.open(station.url)
            wait(operator, lambda c: c.find_element(By.ID, "start").is_enabled(), 20)
            golden_check = listed(operator, "health")["Golden check"]
            self.assertRegex(golden_check, r"^passed \S+Z, valid until \d{4}-\d\d-\d\d \d\d:\d\d UTC$")
            scan(operator, "G-0")
            wait(operator, lambda c: verdict(c) == ("PASS", "PASS"), 30)

            # Eight hours (the loss file's max_age_h) and more since the check.
            state_file = losses + ".golden-check"
            old = (datetime.now(timezone.utc) - timedelta(hours=9)).strftime("%Y-%m-%dT%H:%M:%SZ")
            with open(state_file) as f:
                lines = f.read().splitlines()
            with open(state_file, "w") as f:
                f.write("".join(("checked = " + old if line.startswith("checked") else line) + "\n" for line in lines))
            wait(operator, lambda c: c.find_element(By.ID, "start").is_enabled(), 20)
            scan(operator, "G-1")
            wait(operator, lambda c: verdict(c) == ("REFUSED", "REFUSED"), 20)
            message = operator.find_element(By.ID, "message").text
            self.assertIn("not tested: this station may not test handsets: the last golden check", message)
            self.assertIn("older than the loss file's", message)
            self.assertIn("--golden-check GOLDEN --losses " + losses, message)  # what to do
            self.assertEqual((operator.find_element(By.ID, "run-serial").text, step_states(operator)), ("G-1", []))
            wait(operator, lambda c: len(last_runs(c)) == 2, 10)
            self.assertEqual(last_runs(operator), [("G-1", "-", "REFUSED"), ("G-0", "1", "PASS")])
            counts = listed(operator, "counts")
            self.assertEqual((counts["Runs"], counts["Handsets tested"], counts["Refused"], counts["Final yield"]),
                             ("1 (1 passed, 0 failed, 0 errored, 0 aborted)",
                              "1 (1 passed, 0 failed, 0 errored, by their last run)", "1", "100.0 %"))
            self.assertRegex(listed(operator, "health")["Golden check"],
                             r"^passed \S+Z: no handset is tested until a golden check passes again$")
            screenshot(operator, "station-refused.png")
            with open(os.path.join(folder, "run.json")) as f:
                record = json.load(f)
            self.assertEqual((record["verdict"], record["serial"], record["rows"], record["exit_status"]),
                             ("REFUSED", "G-1", [], EXIT_ERROR))
            self.assertTrue(record["golden_check"].startswith("refused: this station may not test handsets: "))
        finally:
            status = station.finish()
        self.assertEqual(status, EXIT_ERROR)
        summary = Station.text(station.out_path)
        self.assertIn("  handsets tested: 1 (1 passed, 0 failed, 0 errored, by their last run)", summary)
        self.assertIn("  refused: 1 (the station may not test handsets: not tested)", summary)
        # Stored, in no yield and as no attempt of its handset.
        with sqlite3.connect(os.path.join(folder, "results.sqlite")) as db:
            self.assertEqual(db.execute("SELECT serial, verdict FROM runs ORDER BY started").fetchall(),
                             [("G-0", "PASS"), ("G-1", "REFUSED")])
            self.assertEqual(db.execute("SELECT serial FROM yield_runs").fetchall(), [("G-0",)])


class PromptPageTest(BrowserTest):
    """A plan's prompt on the page, in real time: shown large with Continue,
    which goes on with the run; then the same prompt answered with Enter at
    the terminal, which starts no run of its own."""

    def test_a_prompt_is_continued_on_the_page_or_at_the_terminal(self):
        plan = os.path.join(self.tmp.name, "box.plan")
        with open(plan, "w") as f:
            f.write('cell\nprompt "close the shield box" timeout=60\nswitchoff\n')
        station = Station(self.tmp.name, "--plan", plan)
        try:
            operator = self.open(station.url)
            wait(operator, lambda c: c.find_element(By.ID, "start").is_enabled(), 20)
            self.assertFalse(operator.find_element(By.ID, "prompt").is_displayed())
            operator.find_element(By.ID, "start").click()
            wait(operator, lambda c: c.find_element(By.ID, "prompt").is_displayed(), 30)
            self.assertEqual(operator.find_element(By.ID, "prompt-text").text, "close the shield box")
            self.assertEqual(step_states(operator), ["PASS", "running", "waiting"])
            self.assertEqual(operator.switch_to.active_element.get_attribute("id"), "continue")
            size = operator.find_element(By.ID, "prompt-text").value_of_css_property("font-size")
            self.assertGreaterEqual(float(size.rstrip("px")), 30, size)  # large, for a bench seen from a step away
            self.assertEqual(station.state()["prompt"]["timeout_s"], 60)
            # Continue needs the token as Start and Stop do.
            own = {"Host": f"127.0.0.1:{station.port}", "Content-Type": "application/json"}
            self.assertEqual(station.request("POST", "/api/continue", b"{}", own)[0], 403)
            self.assertEqual(step_states(operator)[1], "running")
            screenshot(operator, "station-prompt.png")

            operator.find_element(By.ID, "continue").click()
            wait(operator, lambda c: verdict(c)[0] == "PASS", 30)
            self.assertEqual(step_states(operator), ["PASS"] * 3)
            self.assertFalse(operator.find_element(By.ID, "prompt").is_displayed())
            with open(os.path.join(self.tmp.name, "run.json")) as f:
                row = next(r for r in json.load(f)["rows"] if r["quantity"] == "prompt")
            self.assertEqual(row["note"], '"close the shield box": the operator continued at the page')
            self.assertEqual(station.request("POST", "/api/continue", b"{}",
                                             {**own, "X-Korvane-Token": station.token})[0], 409)

            wait(operator, lambda c: c.find_element(By.ID, "start").is_enabled(), 20)
            operator.find_element(By.ID, "start").click()
            wait(operator, lambda c: c.find_element(By.ID, "prompt").is_displayed(), 30)
            station.process.stdin.write("\n")
            station.process.stdin.flush()
            wait(operator, lambda c: listed(c, "counts")["Runs"].startswith("2 "), 30)
            self.assertEqual(verdict(operator)[0], "PASS")
            with open(os.path.join(self.tmp.name, "run.json")) as f:
                row = next(r for r in json.load(f)["rows"] if r["quantity"] == "prompt")
            self.assertEqual(row["note"], '"close the shield box": the operator continued at the terminal')
            # The Enter answered the prompt: the station waits for the next start.
            time.sleep(0.5)
            self.assertEqual(station.state()["state"], "waiting")
        finally:
            self.assertEqual(station.finish(), 0, Station.text(station.err_path))
        self.assertIn("  runs: 2 (2 passed", Station.text(station.out_path))


class WhoTest(BrowserTest):
    """Who tests: an operator signs in at the page before Start is offered,
    and an engineer approves the station's changed files there."""

    def test_start_waits_for_a_sign_in_and_an_engineer_approves_the_changed_plan(self):
        secret = "Eng1neerSecret2027"
        token_file = os.path.join(self.tmp.name, "engineer.token")
        with open(token_file, "w") as f:
            f.write(secret + "\n")
        plan = os.path.join(self.tmp.name, "call.plan")
        with open(plan, "w") as f:
            f.write("cell\ncall 1\nrelease\n")
        db = os.path.join(self.tmp.name, "results.sqlite")
        station = Station(self.tmp.name, "--dry-run", "--plan", plan, "--db", db,
                          "--engineer-token-file", token_file, operator=None)
        try:
            operator = self.open(station.url)
            start = operator.find_element(By.ID, "start")
            self.assertFalse(start.is_enabled())
            # A start from elsewhere is refused too while nobody is signed in.
            status, body = station.request("POST", "/api/start", b"{}", {"X-Korvane-Token": station.token})
            self.assertEqual((status, json.loads(body)["message"]), (409, "no operator is signed in: sign in first"))

            # A badge scan: the name, then Enter.
            operator.find_element(By.ID, "operator").send_keys("Olga\n")
            wait(operator, lambda c: c.find_element(By.ID, "operator-name").text == "Olga", 10)
            self.assertTrue(start.is_enabled())
            self.assertFalse(operator.find_element(By.ID, "operator").is_displayed())

            # Nothing is approved yet: the first start is refused and the page asks for an engineer.
            approval = operator.find_element(By.ID, "approval")
            self.assertTrue(approval.is_displayed())
            self.assertIn("nothing is approved at this station yet", operator.find_element(By.ID, "changes").text)
            scan(operator, "KV-1")
            wait(operator, lambda c: verdict(c)[0] == "REFUSED", 30)
            self.assertIn("an engineer must approve", operator.find_element(By.ID, "message").text)
            screenshot(operator, "station-approval.png")

            def approve(with_secret):
                operator.find_element(By.ID, "engineer").send_keys("Eve Engineer")
                operator.find_element(By.ID, "secret").send_keys(with_secret + "\n")

            wait(operator, lambda c: c.find_element(By.ID, "approve").is_enabled(), 10)
            approve(secret[:-1] + "x")
            notice = operator.find_element(By.ID, "notice")
            wait(operator, lambda c: notice.get_attribute("data-status") == "403", 10)
            self.assertIn("the engineer's secret is wrong", notice.text)
            self.assertEqual(operator.find_element(By.ID, "secret").get_attribute("value"), "")
            self.assertTrue(approval.is_displayed())
            operator.find_element(By.ID, "engineer").clear()
            approve(secret)
            wait(operator, lambda c: not c.find_element(By.ID, "approval").is_displayed(), 10)
            self.assertEqual(notice.get_attribute("data-status"), "200")

            scan(operator, "KV-2")
            state = station.wait_for(lambda s: len(s["last_runs"]) == 2 and s["state"] == "waiting", 30, "the run")
            self.assertEqual((state["run"]["verdict"], state["operator"]), ("PASS", "Olga"))

            # Signed out between runs: Start is off again.
            operator.find_element(By.ID, "sign-out").click()
            wait(operator, lambda c: not c.find_element(By.ID, "start").is_enabled(), 10)
            self.assertIsNone(station.state()["operator"])
        finally:
            self.assertEqual(station.finish(), EXIT_ERROR)  # the refused start's
        with sqlite3.connect(db) as connection:
            self.assertEqual(connection.execute("SELECT serial, operator, verdict FROM runs ORDER BY started").fetchall(),
                             [("KV-1", "Olga", "REFUSED"), ("KV-2", "Olga", "PASS")])
            approvals = connection.execute("SELECT engineer, file, sha256_before FROM approvals ORDER BY file").fetchall()
        self.assertEqual(approvals, [("Eve Engineer", kind, None) for kind in ("limits", "losses", "plan")])
        self.assertNotIn(secret, station.text(station.err_path) + station.text(station.out_path))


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
                        # Every column of the steps in sight, the Limits too: nothing to scroll to.
                        steps = chrome.execute_script(
                            "const box = document.querySelector('#run .scroll'); return [box.scrollWidth, box.clientWidth]")
                        self.assertLessEqual(steps[0], steps[1])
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
    at PCL 5 sits near its upper limit (three values a run, on one channel)
    raise the capability alarm at the run that brings its 30th value."""

    PLAN = "cell\ncall 3\npower 5 5 5\nrelease\nswitchoff\n"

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
                                 ("RED", "capability", "GSM900 power PCL 5 on channel 62"))
                self.assertRegex(alarm["text"], r"^Cpk 0\.[89]\d\d, below 1\.0$")  # each run's noise its own
                chrome = browser()
                chrome.get(station.url)
                shown = wait(chrome, lambda c: c.find_elements(By.CSS_SELECTOR, "#alarms li[data-level=RED]"), 20)
                self.assertEqual(shown[0].text, "RED capability GSM900 power PCL 5 on channel 62: " + alarm["text"])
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
                    done = subprocess.run([*PROGRAM, "--dry-run", "--loop", "--ui", "0", "--ui-token-file", token_file],
                                          capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
                    self.assertEqual(done.returncode, 2)
                    self.assertIn("token", done.stderr)
                    self.assertNotIn("opening", done.stdout)
            # A device is not read for good, a named pipe not waited for.
            fifo = os.path.join(folder, "token.fifo")
            os.mkfifo(fifo)
            for device in ("/dev/zero", fifo):
                with self.subTest(device):
                    done = subprocess.run([*PROGRAM, "--dry-run", "--loop", "--ui", "0", "--ui-token-file", device],
                                          capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
                    self.assertEqual(done.returncode, 2)
                    self.assertIn(device + ": is not a regular file", done.stderr)
            for address in ("localhost:", "127.0.0.1:99999", "x:y", ":80"):
                with self.subTest(address):
                    done = subprocess.run([*PROGRAM, "--dry-run", "--ui", address], capture_output=True, text=True,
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
        stalled.sendall(f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{self.station.port}\r\n\r\n".encode())  # never read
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
    PROGRAM, SIMULATED = [sys.argv.pop(1)], [sys.argv.pop(1)]
    unittest.main()
