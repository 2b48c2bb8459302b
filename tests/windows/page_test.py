"""The operator's page of korvane-run.exe under Wine, its runs dry runs
(korvane-run-dry.exe) paced at a multiple of real time so that the page sees
them live (test_page.paced_station), followed from Linux: headless
Chromium driven by Selenium (the helpers of tests/ui/test_page.py), and the
page's /api/state and /api/events read with http.client. One session: the
page's own files, as the Linux build serves them; a default run started
from the page with a serial, to its verdict; a second station refused the
port; a second run stopped from the page: ABORTED, every band of the
simulated tester off; both records stored once in the line's database
through ODBC (psqlODBC to the tests' own PostgreSQL server, which
tests/store/with_postgres.sh starts), none left in the outbox.

    with_postgres.sh python3 page_test.py WINE STATION_DIR [unittest options]

STATION_DIR holds korvane-run.exe and korvane-run-dry.exe. Korvane.dll
against the simulator's driver DLLs in real time is windows_korvane_run's."""

import glob
import http.client
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "ui"), os.path.join(HERE, "..", "tools")]
import check_record  # noqa: E402
import test_page  # noqa: E402
from test_page import EXIT_ABORTED, Station, browser, close, paced_station, step_states, verdict, wait  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

PAGE_DIR = os.path.join(HERE, "..", "..", "tools", "ui", "page")
DRIVERS = "/usr/lib/i386-linux-gnu/odbc"  # Debian's i386 odbc-postgresql
WINE = None
STATION_DIR = None


class EventStream(threading.Thread):
    """The page's /api/events as a browser's EventSource reads it: every state
    sent, in order, until the station ends the stream."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=90)
        self.connection.request("GET", "/api/events")
        response = self.connection.getresponse()
        assert response.status == 200, response.status
        assert response.getheader("Content-Type").startswith("text/event-stream")
        self.response, self.states = response, []

    def run(self):
        try:
            for line in iter(self.response.fp.readline, b""):
                if line.startswith(b"data: "):
                    self.states.append(json.loads(line[6:]))
        finally:
            self.connection.close()


def line_database(name):
    """A new database of the tests' PostgreSQL server: libpq's URI, for psql, and
    the ODBC target korvane-run.exe reaches it by."""
    server = os.environ["KORVANE_TEST_POSTGRES"]
    subprocess.run(["psql", server, "-qc", f"CREATE DATABASE {name}"], check=True)
    address = urllib.parse.urlparse(server)
    return (server.rsplit("/", 1)[0] + "/" + name,
            f"odbc:Driver={DRIVERS}/psqlodbcw.so;Server={address.hostname};Port={address.port};Database={name};"
            "UID=korvane")


def band_ends(trace):
    """For each session of the simulator's trace: its last state (its band's),
    and its last switch of signalling with the driver's answer."""
    states, switches = {}, {}
    for line in trace.splitlines():
        found = re.search(r" (\w+)\((\d+)(.*)\) -> (-?\d+) \[state (\d+)\]$", line)
        if found:
            operation, session, arguments, status, state = found.groups()
            states[session] = int(state)
            if operation == "Sig_ProcSignAct":
                switches[session] = (arguments, int(status))
    return states, switches


class WindowsPageTest(unittest.TestCase):
    def test_a_run_started_and_one_stopped_from_the_page(self):
        with tempfile.TemporaryDirectory() as folder:
            outbox = os.path.join(folder, "outbox")
            postgres, odbc = line_database("windows_page")
            station = paced_station(folder, "--outbox", outbox, "--db", odbc)
            chrome = None
            try:
                stream = EventStream(station.port)
                stream.start()
                # The page is the Linux build's: its own files, byte for byte.
                for name, path in (("index.html", "/"), ("page.js", "/page.js"), ("page.css", "/page.css")):
                    with open(os.path.join(PAGE_DIR, name), "rb") as f:
                        self.assertEqual(station.request("GET", path), (200, f.read()), name)
                chrome = browser()
                chrome.get(station.url)
                wait(chrome, lambda c: c.find_element(By.ID, "start").is_enabled(), 20)
                chrome.find_element(By.ID, "serial").send_keys("KV-W001\n")
                wait(chrome, lambda c: step_states(c)[:2] == ["PASS", "running"], 30)
                self.assertEqual(chrome.find_element(By.ID, "run-serial").text, "KV-W001")
                self.assertFalse(chrome.find_element(By.ID, "start").is_enabled())
                wait(chrome, lambda c: verdict(c) == ("PASS", "PASS"), 60)
                self.assertEqual(step_states(chrome), ["PASS"] * 9)
                self.assertEqual(chrome.find_element(By.ID, "imei").text, "351234 05 012345 01")
                state = station.wait_for(lambda s: s["state"] == "waiting", 20, "waiting after the run")
                self.assertEqual((state["counts"]["runs"], state["last_runs"][0]["serial"],
                                  state["last_runs"][0]["verdict"]), (1, "KV-W001", "PASS"))
                record = check_record.load_checked(os.path.join(folder, "run.json"))
                self.assertEqual((record["serial"], record["verdict"], len(record["rows"]), record["operator"]),
                                 ("KV-W001", "PASS", 16, "Olga"))

                # The port is this station's: a second one is refused it.
                second = subprocess.run([WINE, os.path.join(STATION_DIR, "korvane-run.exe"), "--dry-run",
                                         "--ui", f"127.0.0.1:{station.port}"], capture_output=True, text=True,
                                        timeout=60, stdin=subprocess.DEVNULL, cwd=folder)
                self.assertEqual(second.returncode, 2, second.stderr)
                self.assertIn("the operator's page cannot listen on", second.stderr)

                wait(chrome, lambda c: c.find_element(By.ID, "start").is_enabled(), 10)
                chrome.find_element(By.ID, "start").click()
                wait(chrome, lambda c: step_states(c)[1:2] == ["running"], 30)
                chrome.find_element(By.ID, "stop").click()
                # The run alone ends, once the call's polls have seen signalling off (up to 46 s).
                wait(chrome, lambda c: verdict(c)[0] == "ABORTED", 90)
                self.assertEqual(step_states(chrome), ["PASS"] + ["ABORTED"] * 8)
                self.assertIn("Stop on the operator's page", chrome.find_element(By.ID, "message").text)
            finally:
                status = station.finish()
                if chrome:
                    close(chrome)
            self.assertEqual(status, EXIT_ABORTED, Station.text(station.err_path))

            # Every band of the stopped run (the trace is the last run's) is off
            # at the end, and its last switch of signalling was the switch-off.
            trace = Station.text(station.trace)
            states, switches = band_ends(trace)
            self.assertEqual(states, dict.fromkeys(states, 0), trace[-2000:])
            self.assertTrue(switches, trace[-2000:])
            self.assertEqual(switches, dict.fromkeys(switches, (", 0", 0)), trace[-2000:])

            # Both records stored once, the stopped run's too, and none left waiting.
            stored = subprocess.run(["psql", postgres, "-tAF", "|", "-c",
                                     "SELECT serial, verdict, COUNT(*) FROM runs GROUP BY serial, verdict ORDER BY verdict"],
                                    capture_output=True, text=True, check=True).stdout.split()
            self.assertEqual(stored, ["|ABORTED|1", "KV-W001|PASS|1"])
            self.assertEqual(glob.glob(os.path.join(outbox, "*.json")), [])

            # The stream from Linux saw the first run live and the session's end, then ended.
            stream.join(20)
            self.assertFalse(stream.is_alive(), "the event stream did not end with the session")
            steps_seen = [tuple(step["state"] for step in s["run"]["steps"][:2]) for s in stream.states
                          if s["run"]["serial"] == "KV-W001"]
            self.assertIn(("PASS", "running"), steps_seen)
            versions = [s["version"] for s in stream.states]
            self.assertEqual(versions, sorted(set(versions)))
            last = stream.states[-1]
            self.assertEqual((last["state"], last["run"]["verdict"], last["counts"]["runs"]), ("finished", "ABORTED", 2))


if __name__ == "__main__":
    WINE, STATION_DIR = sys.argv.pop(1), os.path.abspath(sys.argv.pop(1))
    test_page.PROGRAM = [WINE, os.path.join(STATION_DIR, "korvane-run.exe")]
    unittest.main()
