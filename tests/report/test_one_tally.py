"""The station's one tally, shown three times: after a session of the
operator's page that ends with a Stop (a handset that passed, one the retest
rule refused, one stopped during its call), the page's counts, the terminal
summary and korvane-report over the database the station wrote give the same
runs, handsets, first-pass and final yield and refusals. The session runs in
real time against the simulated tester (a Stop is an event of real time),
on a short plan and a handset that camps and answers at once: about 12 s.

    KORVANE_RUN=... python3 -m unittest test_one_tally"""

import http.client
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
KORVANE_RUN = os.environ.get("KORVANE_RUN") or os.path.join(HERE, "..", "..", "build", "tools", "korvane-run")
REPORT = os.path.join(HERE, "..", "..", "tools", "report", "korvane-report")
EXIT_FAIL, EXIT_ABORTED = 1, 3


class Page:
    """The station's page: its address, its control and the state its event stream last sent."""

    def __init__(self, stderr_path, process):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            with open(stderr_path) as f:
                found = re.search(r"the operator's page: http://127\.0\.0\.1:(\d+)/\?token=(\w+)", f.read())
            if found:
                self.port, self.token = int(found.group(1)), found.group(2)
                break
            if process.poll() is not None:
                raise AssertionError("the station ended before its page was up")
            time.sleep(0.05)
        else:
            raise AssertionError("no page address printed")
        self.last = None
        self.stream = threading.Thread(target=self.follow, daemon=True)
        self.stream.start()

    def follow(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            connection.request("GET", "/api/events")
            response = connection.getresponse()
            for line in iter(response.readline, b""):
                if line.startswith(b"data: "):
                    self.last = json.loads(line[6:])
        finally:
            connection.close()

    def control(self, path, body):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            connection.request("POST", path, body=json.dumps(body), headers={
                "Host": f"127.0.0.1:{self.port}", "Content-Type": "application/json", "X-Korvane-Token": self.token})
            return connection.getresponse().status
        finally:
            connection.close()

    def wait_for(self, condition, what, timeout=40):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.last is not None and condition(self.last):
                return self.last
            time.sleep(0.02)
        raise AssertionError(f"{what} not reached: {json.dumps(self.last)[:1500]}")


class OneTallyTest(unittest.TestCase):
    def test_the_page_the_summary_and_the_report_count_the_same_runs(self):
        with tempfile.TemporaryDirectory() as folder:
            db = os.path.join(folder, "results.sqlite")
            # KV-2 failed twice at another station: the session's retest rule refuses it.
            for _ in range(2):
                done = subprocess.run([KORVANE_RUN, "--dry-run", "--station", "line-a", "--resource",
                                       "SIM::scenario=absent", "--serial", "KV-2", "--db", db,
                                       "--outbox", os.path.join(folder, "outbox")],
                                      capture_output=True, text=True, cwd=folder, timeout=60)
                self.assertEqual(done.returncode, EXIT_FAIL, done.stderr)
            scenario, plan = os.path.join(folder, "fast.txt"), os.path.join(folder, "call.plan")
            with open(scenario, "w") as f:
                f.write("set camp_delay 0\nset answer_delay 0\nset settles no\n")
            with open(plan, "w") as f:
                f.write("cell\ncall 1\nrelease\n")
            out_path, err_path = os.path.join(folder, "out.txt"), os.path.join(folder, "err.txt")
            with open(out_path, "w") as out, open(err_path, "w") as err:
                station = subprocess.Popen(
                    [KORVANE_RUN, "--loop", "--ui", "127.0.0.1:0", "--station", "line-7", "--operator", "Olga", "--resource",
                     f"SIM::scenario={scenario}", "--plan", plan, "--db", db, "--retest-limit", "2",
                     "--outbox", os.path.join(folder, "outbox")],
                    stdin=subprocess.PIPE, stdout=out, stderr=err, text=True, cwd=folder)
                try:
                    page = Page(err_path, station)
                    waiting = lambda s: s["state"] == "waiting"  # noqa: E731
                    page.wait_for(waiting, "waiting")
                    self.assertEqual(page.control("/api/start", {"serial": "KV-1"}), 200)
                    page.wait_for(lambda s: waiting(s) and s["counts"]["runs"] == 1, "KV-1 tested")
                    self.assertEqual(page.control("/api/start", {"serial": "KV-2"}), 200)
                    page.wait_for(lambda s: waiting(s) and s["counts"]["reworked"] == 1, "KV-2 refused")
                    self.assertEqual(page.control("/api/start", {"serial": "KV-3"}), 200)
                    page.wait_for(lambda s: s["run"]["serial"] == "KV-3" and s["run"]["step"] == 2, "KV-3's call")
                    self.assertEqual(page.control("/api/stop", {}), 200)
                    # The run ends, not the station, which then ends with a "q".
                    page.wait_for(lambda s: waiting(s) and s["counts"]["runs"] == 2, "KV-3 stopped", 60)
                    station.stdin.write("q\n")
                    station.stdin.flush()
                    self.assertEqual(station.wait(timeout=60), EXIT_ABORTED)
                finally:
                    if station.poll() is None:
                        station.kill()
                        station.wait()
                    station.stdin.close()
            page.stream.join(10)
            final = page.last
            self.assertEqual((final["state"], final["run"]["verdict"]), ("finished", "ABORTED"))
            with open(out_path) as f:
                summary = f.read()

            report = subprocess.run([sys.executable, REPORT, "--db", db, "--station", "line-7", "--include-simulated",
                                     "-o", os.path.join(folder, "line-7.html")], capture_output=True, text=True)
            self.assertEqual(report.returncode, 0, report.stderr)

        # Two runs (KV-1 passed, KV-3 stopped) and a refusal; one handset, which passed its first run.
        counts = final["counts"]
        self.assertEqual((counts["runs"], counts["handsets"], counts["reworked"], counts["first_pass_yield"],
                          counts["final_yield"]), (2, 1, 1, 100.0, 100.0))
        for line in ("  runs: 2 (1 passed, 0 failed, 0 errored, 1 aborted)",
                     "  handsets tested: 1 (1 passed, 0 failed, 0 errored, by their last run)",
                     "  first-pass yield: 100.0 % (1 of 1 handsets passed on their first run)",
                     "  final yield: 100.0 % (1 of 1 handsets passed at some run)",
                     "  sent to rework: 1 (the retest rule)"):
            self.assertIn(line, summary)
        self.assertIn("2 runs, run yield 50.0 %, first-pass yield 100.0 % of 1 handsets, final yield 100.0 %, "
                      "1 sent to rework", report.stdout)


if __name__ == "__main__":
    unittest.main()
