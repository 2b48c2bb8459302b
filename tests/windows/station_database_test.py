"""korvane-run.exe under Wine with the line's database through ODBC, as a
Windows bench reaches it: psqlODBC to the tests' own PostgreSQL server
(tests/store/with_postgres.sh starts it once for every case here) and the
SQLite ODBC driver to a file. Wine's odbc32 hands the calls to the host's
i386 unixODBC and its drivers. Each run is a dry run (the simulated tester on
a virtual clock); the Linux station is the Linux build's korvane-run.

    with_postgres.sh python3 station_database_test.py WINE DIR [unittest options]

DIR holds korvane-run.exe, korvane-run-dry.exe and their DLLs; the Linux
korvane-run is KORVANE_LINUX_STATION."""

import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import check_record  # noqa: E402

WINE = None
DIR = None
DRIVERS = "/usr/lib/i386-linux-gnu/odbc"  # Debian's i386 odbc-postgresql and libsqliteodbc
SECRET = "not-for-the-log"  # the server trusts 127.0.0.1: the password only has to stay unseen
PROMPT = "Next handset: Enter to test, q to stop: "
NO_HANDSET = "SIM::scenario=absent"  # the call fails: a FAIL run
IMEI_FIRST = "cell\ncall 1\nimei\npower 5 low=5 high=10\nrelease\n"  # the IMEI read, then a limit missed: a FAIL


def psql(target, sql):
    done = subprocess.run(["psql", target, "-tAF", "|", "-c", sql], capture_output=True, text=True, check=True)
    return [line.split("|") for line in done.stdout.split("\n") if line]


class Station(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.dir = self.tmp.name
        server = os.environ["KORVANE_TEST_POSTGRES"]
        name = "windows_" + self._testMethodName[5:40].lower()
        psql(server, f"CREATE DATABASE {name}")
        self.postgres = server.rsplit("/", 1)[0] + "/" + name  # libpq's URI, for the Linux station and psql
        address = urllib.parse.urlparse(server)
        self.odbc = (f"odbc:Driver={DRIVERS}/psqlodbcw.so;Server={address.hostname};Port={address.port};"
                     f"Database={name};UID=korvane;PWD={{{SECRET};}}")
        self.runs = 0

    def path(self, name):
        return os.path.join(self.dir, name)

    def windows(self, *arguments, db=None, stdin=None):
        """korvane-run.exe with `arguments`, its record in run-N.json."""
        self.runs += 1
        record = self.path(f"run-{self.runs}.json")
        done = subprocess.run([WINE, os.path.join(DIR, "korvane-run.exe"), "--dry-run", "--station", "windows-1",
                               "--db", db or self.odbc, "--outbox", "outbox", "--json", record, *arguments],
                              input=stdin, capture_output=True, text=True, cwd=self.dir, timeout=60)
        self.assertNotIn(SECRET, done.stdout + done.stderr)
        kept = self.record(record, done)
        self.assertNotIn(SECRET, json.dumps(kept))
        return done, kept

    def linux(self, *arguments, stdin=None):
        program = os.environ.get("KORVANE_LINUX_STATION", "")
        self.assertTrue(os.access(program, os.X_OK), f"KORVANE_LINUX_STATION: no Linux korvane-run at '{program}'"
                        " (scripts/test-windows takes the Linux build's build/tools/korvane-run)")
        self.runs += 1
        record = self.path(f"run-{self.runs}.json")
        done = subprocess.run([program, "--dry-run", "--station", "linux-1", "--db",
                               self.postgres, "--json", record, *arguments],
                              input=stdin, capture_output=True, text=True, cwd=self.dir, timeout=60)
        return done, self.record(record, done)

    def record(self, path, done):
        problems = check_record.check(check_record.load(path)) if os.path.exists(path) else ["no record"]
        self.assertEqual(problems, [], done.stdout + done.stderr)
        with open(path) as f:
            return json.load(f)

    def outbox(self):
        folder = self.path("outbox")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def test_a_run_is_stored_once_into_postgres_and_into_an_sqlite_file(self):
        sqlite_file = self.path("line.sqlite")
        for db, runs in ((self.odbc, lambda: psql(self.postgres, "SELECT id, serial, attempt, verdict FROM runs")),
                         (f"odbc:Driver={DRIVERS}/libsqlite3odbc.so;Database={sqlite_file}",
                          lambda: sqlite3.connect(sqlite_file).execute(
                              "SELECT id, serial, attempt, verdict FROM runs").fetchall())):
            with self.subTest(db=db.split(";")[0]):
                done, record = self.windows("--serial", "KV-1", db=db)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertIn(f"results: run {record['id']} stored in odbc:", done.stdout + done.stderr)
                self.assertEqual([tuple(map(str, run)) for run in runs()], [(record["id"], "KV-1", "1", "PASS")])
                # The same record once more, by --import: already there. Nothing waits in the outbox.
                os.makedirs(self.path("again"), exist_ok=True)
                shutil.copy(self.path(f"run-{self.runs}.json"), self.path("again"))
                imported = subprocess.run([WINE, os.path.join(DIR, "korvane-run.exe"), "--db", db, "--import", "again"],
                                          capture_output=True, text=True, cwd=self.dir, timeout=60)
                self.assertIn("already there", imported.stderr, imported.stdout + imported.stderr)
                flushed = subprocess.run([WINE, os.path.join(DIR, "korvane-run.exe"), "--db", db, "--outbox", "outbox",
                                          "--flush-outbox"], capture_output=True, text=True, cwd=self.dir, timeout=60)
                self.assertEqual(flushed.returncode, 0, flushed.stderr)
                self.assertEqual(len(runs()), 1)
                self.assertEqual(self.outbox(), [])
                shutil.rmtree(self.path("again"))

    def test_a_handset_that_failed_on_a_linux_station_is_sent_to_rework_on_windows(self):
        done, record = self.linux("--serial", "KV-9", "--resource", NO_HANDSET)
        self.assertEqual(record["verdict"], "FAIL", done.stderr)
        done, record = self.windows("--serial", "KV-9", "--retest-limit", "1")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("send to rework: KV-9 failed 1 of its 1 runs on the line (0 passed; --retest-limit 1): not tested",
                      done.stdout)
        self.assertEqual((record["verdict"], record["attempt"], record["rows"]), ("REWORK", 2, []))

        # Without a serial, by the IMEI its plan reads: the run is stopped once the line's answer comes.
        with open(self.path("imei-first.plan"), "w") as f:
            f.write(IMEI_FIRST)
        done, record = self.linux("--plan", "imei-first.plan")
        self.assertEqual(record["verdict"], "FAIL", done.stderr)
        done, record = self.windows("--plan", "imei-first.plan", "--retest-limit", "1")
        self.assertIn("send to rework: IMEI 351234 05 012345 01 failed 1 of its 1 runs on the line", done.stdout)
        self.assertEqual((record["verdict"], record["attempt"]), ("REWORK", 2))
        self.assertEqual(psql(self.postgres, "SELECT station, serial, attempt, verdict FROM runs ORDER BY started"),
                         [["linux-1", "KV-9", "1", "FAIL"], ["windows-1", "KV-9", "2", "REWORK"],
                          ["linux-1", "", "1", "FAIL"], ["windows-1", "", "2", "REWORK"]])

    def test_records_wait_in_the_outbox_while_the_database_is_down_and_are_sent_once_it_is_back(self):
        errors = open(self.path("stderr.txt"), "w+")
        self.addCleanup(errors.close)
        station = subprocess.Popen([WINE, os.path.join(DIR, "korvane-run.exe"), "--dry-run", "--loop", "--station",
                                    "windows-1", "--db", self.odbc, "--outbox", "outbox"],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=errors, text=True,
                                   cwd=self.dir, bufsize=0)
        self.addCleanup(station.stdout.close)
        self.addCleanup(station.kill)
        out = []
        reader = threading.Thread(target=lambda: out.extend(iter(lambda: station.stdout.read(1), "")), daemon=True)
        reader.start()

        def prompt(count):
            deadline = time.monotonic() + 30
            while "".join(out).count(PROMPT) < count and time.monotonic() < deadline:
                time.sleep(0.02)
            self.assertEqual("".join(out).count(PROMPT), count, "".join(out))

        # The first handset is tested at once (known by its IMEI), the next ones by their serials.
        server = os.environ["KORVANE_TEST_POSTGRES_SERVER"]
        prompt(1)
        station.stdin.write("KV-1\n")
        prompt(2)
        subprocess.run([server, "stop"], check=True)
        try:
            station.stdin.write("KV-2\n")
            prompt(3)
            self.assertEqual(len(self.outbox()), 1, "".join(out))  # KV-2's record waits
        finally:
            subprocess.run([server, "start"], check=True)
        station.stdin.write("KV-3\n")  # sends the waiting record first, then its own
        prompt(4)
        station.stdin.write("q\n")
        station.stdin.close()
        station.wait(timeout=60)
        reader.join(timeout=10)
        errors.seek(0)
        summary, err = "".join(out), errors.read()
        self.assertEqual(station.returncode, 0, summary + err)
        self.assertNotIn(SECRET, summary + err)
        self.assertIn("kept in the outbox", err)
        self.assertIn("first-pass yield: 100.0 % (4 of 4 handsets passed on their first run)", summary)
        self.assertIn("records waiting in the outbox: 0", summary, err)
        self.assertEqual(self.outbox(), [])
        self.assertEqual(psql(self.postgres, "SELECT serial, COUNT(*), COUNT(DISTINCT id) FROM runs GROUP BY serial"
                                             " ORDER BY serial NULLS FIRST"),
                         [["", "1", "1"], ["KV-1", "1", "1"], ["KV-2", "1", "1"], ["KV-3", "1", "1"]])

    def test_a_calibrated_station_stores_its_calibration_golden_check_and_production_runs(self):
        # The bench loses 2 dB uplink and 3 dB downlink on GSM900 (tests/windows/korvane_run_test.cmake).
        with open(self.path("bench.scn"), "w") as f:
            f.write("loss GSM900 uplink 2\nloss GSM900 downlink 3\n")
        # A dry run writes no loss file: the station's is written here, as a calibration on the bench would.
        with open(self.path("bench.toml"), "w") as f:
            f.write("[gsm900]\nchannels = [62]\nuplink_db = [2.0]\ndownlink_db = [3.0]\n")
        with open(self.path("golden.toml"), "w") as f:
            f.write("[handset]\nimei = \"3512340501234501\"\nrx_level_offset_db = -0.5\n" + "".join(
                f"[[gsm900.power]]\nchannel = {channel}\npcl = [5, 12]\ndbm = [33.3, 19.3]\n" for channel in (1, 62, 124)))
        bench = ("--resource", "SIM::scenario=bench.scn", "--losses", "bench.toml")
        for arguments in (("--calibrate", "golden.toml"), ("--golden-check", "golden.toml"), ("--serial", "KV-5")):
            done, record = self.windows(*bench, *arguments)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(psql(self.postgres, "SELECT run_kind, losses IS NOT NULL, serial FROM runs ORDER BY started"),
                         [["calibration", "t", ""], ["golden-check", "t", ""], ["production", "t", "KV-5"]])

    def test_the_yield_alarm_compares_the_session_with_the_whole_line(self):
        # A Windows session whose handsets all fail while a Linux station of the line passes as many.
        station = subprocess.Popen([WINE, os.path.join(DIR, "korvane-run.exe"), "--dry-run", "--loop", "--station",
                                    "windows-1", "--resource", NO_HANDSET, "--db", self.odbc, "--outbox", "outbox"],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   cwd=self.dir)
        self.addCleanup(station.kill)
        first = station.stdout.read(len(PROMPT))
        while not first.endswith(PROMPT):  # its first run, at once
            first += station.stdout.read(1)
        serials = "".join(f"L-{i}\n" for i in range(1, 31)) + "q\n"
        done, _ = self.linux("--loop", stdin=serials)
        self.assertIn("first-pass yield: 100.0 % (31 of 31", done.stdout, done.stderr)
        out, err = station.communicate("".join(f"W-{i}\n" for i in range(1, 31)) + "q\n", timeout=60)
        summary = out[out.find("Station summary"):]
        self.assertIn("first-pass yield: 0.0 % (0 of 31", summary, err[-2000:])
        # The line's figures, read through ODBC: its first-pass yield and its steps' median times.
        self.assertIn("RED   yield      windows-1: first-pass yield 0.0 % over its last 31 handsets, the line's 50.0 %",
                      summary)
        self.assertIn("AMBER time       GSM900 call: median 40.00 s, the line's 15.00 s", summary)

if __name__ == "__main__":
    WINE, DIR = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main()
