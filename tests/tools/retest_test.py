"""The retest rule and the handset's serial across a line of stations: two
korvane-run stations writing into one results database, a handset (by its
serial, or without one by the IMEI its plan reads) that fails at one and then
at the other, refused at the limit and stored as a REWORK run; its attempt numbers on the whole line; the station
summary's first-pass and final yields; korvane-report finding the handset by
its serial. Every run is a dry run. Against an SQLite file, and with
KORVANE_TEST_POSTGRES set (tests/store/with_postgres.sh) against a real
PostgreSQL server too.

    python3 retest_test.py KORVANE_RUN KORVANE_REPORT [unittest options]"""

import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_record  # noqa: E402

PROGRAM = None
REPORT = None
EXIT_FAIL = 1
NO_HANDSET = "SIM::scenario=absent"  # the call fails: a FAIL run
IMEI, OTHER_IMEI = "351234 05 012345 01", "351234 05 099999 02"  # the simulated handset's, and another's


class Line:
    """Stations of one line writing into `target`; `rows` reads the runs back."""

    def __init__(self, test, target, rows, earlier_imeis=None):
        self.test, self.target, self.rows, self.earlier_imeis = test, target, rows, earlier_imeis
        self.dir = test.tmp.name
        self.count = 0

    def run(self, station, *arguments, resource="SIM", stdin=None):
        self.count += 1
        record = os.path.join(self.dir, f"run-{self.count}.json")
        done = subprocess.run([PROGRAM, "--dry-run", "--station", station, "--resource", resource, "--db", self.target,
                               "--outbox", os.path.join(self.dir, "outbox"), "--json", record, *arguments],
                              input=stdin, capture_output=True, text=True, cwd=self.dir, timeout=60)
        problems = check_record.check(check_record.load(record)) if os.path.exists(record) else ["no record"]
        self.test.assertEqual(problems, [], done.stdout + done.stderr)
        with open(record) as f:
            return done, json.load(f)


class RetestCase:
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def test_a_handset_that_failed_at_two_stations_is_sent_to_rework_at_the_limit(self):
        line = self.line()
        for station in ("station-a", "station-b"):
            done, record = line.run(station, "--serial", "KV-7", "--retest-limit", "2", resource=NO_HANDSET)
            self.assertEqual((done.returncode, record["verdict"]), (EXIT_FAIL, "FAIL"), done.stderr)
        self.assertIn("Handset KV-7, attempt 2", done.stdout)

        done, record = line.run("station-a", "--serial", "KV-7", "--retest-limit", "2")
        self.assertEqual(done.returncode, EXIT_FAIL)
        self.assertIn("send to rework: KV-7 failed 2 of its 2 runs on the line (0 passed; --retest-limit 2): "
                      "not tested", done.stdout)
        self.assertNotIn("opening SIM", done.stdout)  # the tester was not touched
        self.assertEqual((record["verdict"], record["rows"], record["attempt"]), ("REWORK", [], 3))

        # Below the limit it is tested again, and with the rule off too; another serial starts afresh.
        self.assertEqual(line.run("station-b", "--serial", "KV-7", "--retest-limit", "3")[1]["verdict"], "PASS")
        self.assertEqual(line.run("station-b", "--serial", "KV-7", "--retest-limit", "0",
                                  resource=NO_HANDSET)[1]["attempt"], 5)
        self.assertEqual(line.run("station-a", "--serial", "KV-8")[1]["attempt"], 1)
        self.assertEqual(line.rows(), [("station-a", "KV-7", 1, "FAIL"), ("station-b", "KV-7", 2, "FAIL"),
                                       ("station-a", "KV-7", 3, "REWORK"), ("station-b", "KV-7", 4, "PASS"),
                                       ("station-b", "KV-7", 5, "FAIL"), ("station-a", "KV-8", 1, "PASS")])

    def test_a_handset_without_a_serial_is_known_by_the_imei_its_plan_reads(self):
        line = self.line()
        plan = os.path.join(self.tmp.name, "imei-first.plan")
        with open(plan, "w") as f:  # the IMEI early, then a limit the handset misses: a FAIL
            f.write("cell\ncall 1\nimei\npower 5 low=5 high=10\nmodulation\nrelease\n")
        for station in ("station-a", "station-b"):
            done, record = line.run(station, "--plan", plan, "--retest-limit", "2")
            self.assertEqual((done.returncode, record["verdict"]), (EXIT_FAIL, "FAIL"), done.stderr)

        done, record = line.run("station-a", "--plan", plan, "--retest-limit", "2")
        self.assertEqual(done.returncode, EXIT_FAIL, done.stderr)
        refusal = "send to rework: IMEI 351234 05 012345 01 failed 2 of its 2 runs on the line (0 passed; --retest-limit 2)"
        self.assertIn(refusal, done.stdout)
        self.assertIn("Verdict: REWORK", done.stdout)
        self.assertEqual((record["verdict"], record["attempt"], record["imei"]), ("REWORK", 3, "351234 05 012345 01"))
        results = [(row["name"], row["result"], row["note"]) for row in record["rows"]]
        not_run = "not run: the handset is sent to rework"
        self.assertIn(("power 5 low=5 high=10", "SKIPPED", not_run), results)
        self.assertIn(("modulation", "SKIPPED", not_run), results)
        self.assertEqual(results[-1], ("switch off GSM900", "PASS", "signalling switched off to stop the run"))

        # Below a higher limit it is tested again, its attempt counted by its IMEI.
        self.assertEqual(line.run("station-b", "--plan", plan, "--retest-limit", "3")[1]["attempt"], 4)
        self.assertEqual([(station, attempt, verdict) for station, _, attempt, verdict in line.rows()],
                         [("station-a", 1, "FAIL"), ("station-b", 2, "FAIL"), ("station-a", 3, "REWORK"),
                          ("station-b", 4, "FAIL")])

    def test_stations_testing_one_serial_at_once_keep_to_the_limit_and_number_every_attempt_once(self):
        # Four stations each type KV-2 four times as fast as they can, with a
        # handset that fails: of the 16 attempts, three are tested (the limit)
        # and the rest refused, every attempt number given once.
        line = self.line()
        stations = [subprocess.Popen([PROGRAM, "--dry-run", "--loop", "--serial", "KV-2", "--station", f"station-{n}", "--resource",
                                      NO_HANDSET, "--db", line.target, "--outbox", os.path.join(line.dir, f"outbox-{n}")],
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     text=True, cwd=line.dir)
                    for n in range(4)]
        for station in stations:
            station.stdin.write("KV-2\n" * 3 + "q\n")
            station.stdin.flush()
        for station in stations:
            _, err = station.communicate(timeout=60)
            self.assertEqual(station.returncode, EXIT_FAIL, err)
        rows = line.rows()
        self.assertEqual(sorted(attempt for _, _, attempt, _ in rows), list(range(1, 17)), rows)
        self.assertEqual(sorted(verdict for _, _, _, verdict in rows), ["FAIL"] * 3 + ["REWORK"] * 13, rows)

    def test_a_serial_read_with_another_imei_than_on_the_line_is_flagged_and_its_verdict_stands(self):
        line = self.line()
        other = os.path.join(self.tmp.name, "other.scn")
        with open(other, "w") as f:
            f.write("set imei 3512340509999902\n")
        self.assertEqual(line.run("station-a", "--serial", "KV-3")[1]["earlier_imeis"], [])
        done, record = line.run("station-b", "--serial", "KV-3", resource="SIM::scenario=" + other)
        self.assertEqual((done.returncode, record["verdict"], record["earlier_imeis"]), (0, "PASS", [IMEI]))
        self.assertIn(f"korvane-run: check the handset: KV-3 read IMEI {OTHER_IMEI}, its earlier runs {IMEI}: ",
                      done.stdout)
        # The first handset back: the line's other IMEI is still the serial's.
        self.assertEqual(line.run("station-a", "--serial", "KV-3")[1]["earlier_imeis"], [OTHER_IMEI])
        self.assertEqual(line.earlier_imeis(), [[], [IMEI], [OTHER_IMEI]])

        if self.report_target() is None:
            return
        page = os.path.join(self.tmp.name, "report.html")
        found = subprocess.run([sys.executable, REPORT, "--db", self.report_target(), "--include-simulated",
                                "--serial", "KV-3", "-o", page], capture_output=True, text=True)
        self.assertEqual(found.returncode, 0, found.stderr)
        with open(page, encoding="utf-8") as f:
            data = json.loads(re.search(r'id="report-data">(.*?)</script>', f.read(), re.S).group(1))
        earlier = 20  # the listed run's field (page.js: RUN.earlier)
        self.assertEqual(sorted(run[earlier] for run in data["runs"]), [[], [IMEI], [OTHER_IMEI]])

    def test_the_summary_and_the_report_count_first_attempts_apart_from_final_passes(self):
        line = self.line()
        line.run("station-a", "--serial", "KV-1", resource=NO_HANDSET)
        # Station B: KV-1 again (its second attempt), then KV-2 typed at the prompt, then q.
        done, _ = line.run("station-b", "--loop", "--serial", "KV-1", stdin="KV-2\nq\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("Next handset: Enter to test, q to stop: ", done.stdout)
        self.assertIn("first-pass yield: 100.0 % (1 of 1 handsets passed on their first run)", done.stdout)
        self.assertIn("final yield: 100.0 % (2 of 2 handsets passed at some run)", done.stdout)
        self.assertEqual(line.rows()[1:], [("station-b", "KV-1", 2, "PASS"), ("station-b", "KV-2", 1, "PASS")])

        if self.report_target() is None:
            return
        page = os.path.join(self.tmp.name, "report.html")
        made = subprocess.run([sys.executable, REPORT, "--db", self.report_target(), "--include-simulated", "-o", page],
                              capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertIn("3 runs, run yield 66.7 %, first-pass yield 50.0 % of 2 handsets, final yield 100.0 %", made.stdout)
        found = subprocess.run([sys.executable, REPORT, "--db", self.report_target(), "--include-simulated", "--serial", "KV-1",
                                 "-o", page],
                               capture_output=True, text=True)
        self.assertIn("2 runs, run yield 50.0 %", found.stdout, found.stderr)


class SqliteTest(RetestCase, unittest.TestCase):
    def line(self):
        self.db = os.path.join(self.tmp.name, "results.sqlite")

        def rows():
            with sqlite3.connect(self.db) as connection:
                return connection.execute("SELECT station, serial, attempt, verdict FROM runs ORDER BY started").fetchall()

        def earlier_imeis():
            with sqlite3.connect(self.db) as connection:
                return [json.loads(text) for text, in connection.execute("SELECT earlier_imeis FROM runs ORDER BY started")]
        return Line(self, self.db, rows, earlier_imeis)

    def report_target(self):
        return self.db


class PostgresTest(RetestCase, unittest.TestCase):
    def setUp(self):
        super().setUp()
        if "KORVANE_TEST_POSTGRES" not in os.environ:
            self.skipTest("no PostgreSQL server: run under tests/store/with_postgres.sh")

    def line(self):
        server = os.environ["KORVANE_TEST_POSTGRES"]
        database = "retest_" + self._testMethodName[5:40].lower()
        subprocess.run(["psql", server, "-qc", f"CREATE DATABASE {database}"], check=True)
        self.target = server.rsplit("/", 1)[0] + "/" + database

        def rows():
            out = subprocess.run(["psql", self.target, "-tAF", "|", "-c",
                                  "SELECT station, serial, attempt, verdict FROM runs ORDER BY started"],
                                 capture_output=True, text=True, check=True).stdout
            return [(s, serial, int(a), v) for s, serial, a, v in (line.split("|") for line in out.split())]

        def earlier_imeis():
            out = subprocess.run(["psql", self.target, "-tA", "-c", "SELECT earlier_imeis FROM runs ORDER BY started"],
                                 capture_output=True, text=True, check=True).stdout
            return [json.loads(text) for text in out.splitlines()]
        return Line(self, self.target, rows, earlier_imeis)

    def report_target(self):
        try:
            import psycopg2  # noqa: F401
        except ImportError:
            return None  # korvane-report's PostgreSQL case is tested with psycopg2 elsewhere
        return self.target


if __name__ == "__main__":
    PROGRAM, REPORT = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main()
