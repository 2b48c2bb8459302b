"""korvane-run as a station process: every run stored in the results
database (a real SQLite file, read back with Python's sqlite3), the outbox
when the database cannot be reached, --flush-outbox and --import, handset
after handset with --loop, a stop request during a loop, and korvane-report
reading what the station wrote. With KORVANE_TEST_POSTGRES set (by
tests/store/with_postgres.sh), the PostgreSQL case runs too.

    python3 station_process_test.py KORVANE_RUN KORVANE_REPORT [unittest options]

Every run is a dry run (milliseconds of real time), but for the stop request
during a loop, which takes about 2 s of real time on purpose."""

import hashlib
import json
import os
import re
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_record  # noqa: E402

PROGRAM = None
REPORT = None
# The interpreter korvane-report is installed for, with its database clients.
REPORT_PYTHON = os.environ.get("KORVANE_REPORT_PYTHON") or sys.executable
EXIT_ERROR = 2
EXIT_ABORTED = 3
EXIT_RESTART = 4
# A scenario whose power readings fail on the tester's side: an ERROR run.
TESTER_FAILS = "fail Sig_ReadPow * -1000\n"


class StationCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.db = os.path.join(self.dir, "results.sqlite")
        self.outbox = os.path.join(self.dir, "outbox")

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name, text=None):
        path = os.path.join(self.dir, name)
        if text is not None:
            with open(path, "w") as f:
                f.write(text)
        return path

    def run_station(self, *arguments, stdin=None):
        return subprocess.run([PROGRAM, "--dry-run", "--station", "line-3", *arguments], input=stdin,
                              capture_output=True, text=True, cwd=self.dir, timeout=60)

    def stored(self, db=None):
        """The runs in the SQLite file: {id: (verdict, record text, number of rows)}."""
        with sqlite3.connect(db or self.db) as connection:
            runs = connection.execute("SELECT id, verdict, record FROM runs").fetchall()
            rows = dict(connection.execute("SELECT run_id, COUNT(*) FROM rows GROUP BY run_id").fetchall())
        return {run_id: (verdict, record, rows.get(run_id, 0)) for run_id, verdict, record in runs}

    def outbox_files(self):
        return sorted(os.listdir(self.outbox)) if os.path.isdir(self.outbox) else []


class DatabaseTest(StationCase):
    def test_every_run_is_stored_as_the_record_json_writes(self):
        # One scenario per verdict; the aborted run is past the run's deadline.
        # The simulator's name is case-insensitive: its scenario is not dropped.
        tester_fails = self.path("tester-fails.txt", TESTER_FAILS)
        cases = [("SIM::scenario=default", "PASS", 0), ("SIM::scenario=poor-receiver", "FAIL", 1),
                 ("SIM::scenario=" + tester_fails, "ERROR", 2), ("SIM::scenario=absent", "FAIL", 1),
                 ("sim::scenario=absent", "FAIL", 1)]
        for number, (resource, verdict, status) in enumerate(cases):
            with self.subTest(resource=resource):
                json_file = self.path(f"run-{number}.json")
                done = self.run_station("--resource", resource, "--db", self.db, "--json", json_file)
                self.assertEqual(done.returncode, status, done.stderr)
                record = check_record.load(json_file)
                self.assertEqual(check_record.check(record), [])
                self.assertEqual(record["verdict"], verdict)
                with open(json_file) as f:
                    text = f.read()
                self.assertEqual(self.stored()[record["id"]], (verdict, text, len(record["rows"])))
                self.assertIn(f"results: run {record['id']} stored in {self.db}", done.stderr)
        # Past the station's own deadline, with the call's export left behind: the
        # aborted run reaches the database before the exit that asks for a restart.
        scenario = self.path("drops.txt", "set drop_after 0.3\n")
        done = self.run_station("--resource", "SIM::scenario=" + scenario, "--db", self.db, "--run-timeout", "12")
        self.assertEqual(done.returncode, EXIT_RESTART, done.stderr)
        verdicts = sorted(verdict for verdict, _, _ in self.stored().values())
        self.assertEqual(verdicts, ["ABORTED", "ERROR", "FAIL", "FAIL", "FAIL", "PASS"])
        self.assertEqual(self.outbox_files(), [])

    def test_handset_class_sets_the_reference_sensitivity(self):
        plan = self.path("sensitivity.plan", "cell\ncall 3\nsensitivity -100 -110\n")
        for arguments, high in (([], -102), (["--handset-class", "2"], -104), (["--handset-class=3"], -104)):
            with self.subTest(arguments=arguments):
                json_file = self.path("run.json")
                done = self.run_station("--plan", plan, "--json", json_file, *arguments)
                self.assertIn(done.returncode, (0, 1), done.stderr)
                rows = check_record.load_checked(json_file)["rows"]
                self.assertEqual([r["high"] for r in rows if r["quantity"] == "sensitivity"], [high])
        for value, message in (("6", "handset class 6 is not one of GSM900's (2 to 5)"),
                               ("x", "--handset-class takes a handset power class (a number), not 'x'")):
            done = self.run_station("--handset-class", value)
            self.assertEqual(done.returncode, EXIT_ERROR)
            self.assertIn(message, done.stderr)
        done = self.run_station("--band", "dcs1800", "--handset-class", "4")
        self.assertIn("handset class 4 is not one of DCS1800's (1 to 3)", done.stderr)

    def test_usage_errors(self):
        cases = [(["--flush-outbox"], "--flush-outbox needs --db TARGET"),
                 (["--import", "x"], "--import needs --db TARGET"),
                 (["--db", "a", "--flush-outbox", "--import", "x"], "--flush-outbox and --import go one at a time"),
                 (["--db", "a", "--import", "x", "--loop"], "--loop runs the plan; --flush-outbox and --import do not"),
                 (["--flush-outbox=yes"], "--flush-outbox takes no value"),
                 (["--loop", "0"], "--loop takes a number of runs of 1 or more, not '0'"),
                 (["--loop=2x"], "--loop takes a number of runs of 1 or more, not '2x'"),
                 (["--loop", "--loop"], "--loop is given twice"),
                 (["--db", "a", "--db=b"], "--db is given twice"),
                 (["--outbox"], "--outbox needs a value")]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                done = self.run_station(*arguments)
                self.assertEqual(done.returncode, EXIT_ERROR)
                self.assertIn("korvane-run: " + message + "\nusage:", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "a")), "a usage error opens no database")

    def test_help_lists_the_station_options(self):
        done = subprocess.run([PROGRAM, "--help"], capture_output=True, text=True)
        for option in ("--db TARGET", "--outbox DIR", "--loop [N]", "--flush-outbox", "--import DIR",
                       "--handset-class N"):
            self.assertIn(option, done.stdout)


class OutboxTest(StationCase):
    def test_unreachable_database_then_flush_delivers_once(self):
        # A server that is down right now (nothing listens on port 1).
        down = "postgresql://127.0.0.1:1/results?connect_timeout=2"
        ids = []
        for _ in range(2):
            done = self.run_station("--db", down, "--outbox", self.outbox, "--json", self.path("run.json"))
            self.assertEqual(done.returncode, 0, done.stderr)
            ids.append(check_record.load_checked(self.path("run.json"))["id"])
            self.assertRegex(done.stderr, rf"results: run {ids[-1]} kept in the outbox as {re.escape(self.outbox)}/"
                                          rf"\d{{8}}T\d{{9}}Z-{ids[-1]}\.json \(.*{re.escape(down)}")
        self.assertEqual(len(self.outbox_files()), 2)

        done = subprocess.run([PROGRAM, "--db", self.db, "--outbox", self.outbox, "--flush-outbox"],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(set(self.stored()), set(ids))
        self.assertEqual(self.outbox_files(), [])
        done = subprocess.run([PROGRAM, "--db", self.db, "--outbox", self.outbox, "--flush-outbox"],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(len(self.stored()), 2)

    def test_database_that_can_never_open_stops_before_the_tester(self):
        os.mkdir(self.path("folder"))
        trace = self.path("trace.txt")
        cases = [(os.path.join(self.dir, "gone", "r.sqlite"), "the folder " + os.path.join(self.dir, "gone") +
                  " does not exist"),
                 (self.path("notes.txt", "not a database\n"), "not an SQLite database"),
                 (self.path("folder"), "not a regular file"),
                 ("postgresql://db/results?colour=red", "colour")]
        for target, message in cases:
            with self.subTest(target=target):
                runs = self.run_station("--db", target, "--outbox", self.outbox, "--trace", trace)
                flush = subprocess.run([PROGRAM, "--db", target, "--outbox", self.outbox, "--flush-outbox"],
                                       capture_output=True, text=True)
                for done in (runs, flush):
                    self.assertEqual(done.returncode, EXIT_ERROR, done.stderr)
                    self.assertRegex(done.stderr, "^korvane-run: --db: results database .* cannot be opened: .*" +
                                     re.escape(message))
                self.assertFalse(os.path.exists(trace), "the tester was opened")
                self.assertEqual(self.outbox_files(), [])

    def test_postgresql_client_is_loaded_only_for_a_postgresql_target(self):
        # A libpq.so.5 that cannot be loaded, found first: a station on SQLite
        # never touches it, a PostgreSQL target is refused before the tester.
        libraries = self.path("libraries")
        os.mkdir(libraries)
        self.path(os.path.join("libraries", "libpq.so.5"), "")
        env = dict(os.environ, LD_LIBRARY_PATH=libraries)
        trace = self.path("trace.txt")

        def station(target):
            return subprocess.run([PROGRAM, "--dry-run", "--db", target, "--outbox", self.outbox, "--trace", trace],
                                  capture_output=True, text=True, cwd=self.dir, env=env, timeout=60)

        done = station(self.db)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(len(self.stored()), 1)
        os.remove(trace)
        done = station("postgresql://line:s3cret@db/results")
        self.assertEqual(done.returncode, EXIT_ERROR, done.stderr)
        self.assertEqual(done.stderr, "korvane-run: --db: results database postgresql://line:***@db/results cannot be "
                         "opened: the PostgreSQL client library libpq.so.5 cannot be loaded: " +
                         os.path.join(libraries, "libpq.so.5") + ": file too short (install libpq5)\n")
        self.assertFalse(os.path.exists(trace), "the tester was opened")

    def test_flush_of_a_missing_outbox_is_an_error(self):
        done = subprocess.run([PROGRAM, "--db", self.db, "--outbox", self.outbox, "--flush-outbox"],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, EXIT_ERROR, done.stderr)
        self.assertIn(f"korvane-run: the outbox {self.outbox} does not exist", done.stderr)

    def test_flush_that_cannot_deliver_fails(self):
        self.run_station("--outbox", self.outbox)
        done = subprocess.run([PROGRAM, "--db", os.path.join(self.dir, "gone", "r.sqlite"), "--outbox",
                               self.outbox, "--flush-outbox"], capture_output=True, text=True)
        self.assertEqual(done.returncode, EXIT_ERROR, done.stderr)
        self.assertEqual(len(self.outbox_files()), 1)

    def test_outbox_alone_then_import(self):
        # A station without a database client keeps every record in its outbox.
        for _ in range(2):
            done = self.run_station("--outbox", self.outbox)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("kept in the outbox", done.stderr)
        files = self.outbox_files()
        self.assertEqual(len(files), 2)
        for _ in range(2):  # importing again stores nothing twice
            done = subprocess.run([PROGRAM, "--db", self.db, "--import", self.outbox], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("already there", done.stderr)
        self.assertEqual({run_id + ".json" for run_id in self.stored()}, {f.split("-", 1)[1] for f in files})
        self.assertEqual(self.outbox_files(), files, "an import leaves the files")

        done = subprocess.run([PROGRAM, "--db", self.db, "--import", os.path.join(self.dir, "none")],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, EXIT_ERROR)

    def test_no_database_no_outbox_stores_nothing(self):
        done = self.run_station()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("results:", done.stderr)
        self.assertEqual(os.listdir(self.dir), [])


class OutboxFaultTest(StationCase):
    """What a station does with an outbox it did not fill itself, and with a
    database that another session keeps locked."""

    def test_a_file_that_is_no_record_is_set_aside_once_and_runs_keep_their_status(self):
        os.makedirs(self.outbox)
        self.path("outbox/notes.json", "x\n")
        first = self.run_station("--db", self.db, "--outbox", self.outbox)
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertIn("notes.json set aside as " + os.path.join(self.outbox, "rejected", "notes.json"), first.stderr)
        second = self.run_station("--db", self.db, "--outbox", self.outbox)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertNotIn("notes.json", second.stderr)
        self.assertEqual(self.outbox_files(), ["rejected"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.outbox, "rejected"))), ["notes.json", "notes.json.reason"])
        self.assertEqual([verdict for verdict, _, _ in self.stored().values()], ["PASS", "PASS"])

    def start_against_a_locked_database(self):
        """A station run that finds the SQLite file's write lock taken by
        another session: returns the process, once its record is on the disk."""
        self.assertEqual(self.run_station("--db", self.db).returncode, 0)  # the schema is there
        lock = sqlite3.connect(self.db, isolation_level=None)
        lock.execute("BEGIN EXCLUSIVE")
        self.addCleanup(lock.close)
        # The retest rule off: a dry run would wait for the lock at its IMEI step first.
        # A busy bound of 3 s in place of the 10 s default: long enough to be seen waiting.
        process = subprocess.Popen([PROGRAM, "--dry-run", "--station", "line-3", "--db", self.db, "--db-wait", "3",
                                    "--outbox", self.outbox, "--json", self.path("run.json"), "--retest-limit", "0"],
                                   cwd=self.dir,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.addCleanup(process.kill)
        deadline = time.monotonic() + 8
        while not (self.outbox_files() and os.path.exists(self.path("run.json"))) and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertIsNone(process.poll(), "the run did not wait for the database")
        return process, lock

    def test_the_record_is_in_the_outbox_before_the_database_is_asked(self):
        # Killed outright while it waits for the database: the record is in the outbox.
        process, lock = self.start_against_a_locked_database()
        process.send_signal(signal.SIGKILL)
        process.communicate()
        lock.rollback()
        record = check_record.load(self.path("run.json"))
        self.assertEqual(self.outbox_files(), [f"{record['started'].translate(str.maketrans('', '', '-:.'))}-"
                                               f"{record['id']}.json"])
        done = subprocess.run([PROGRAM, "--db", self.db, "--outbox", self.outbox, "--flush-outbox"],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("run.json")) as file:
            self.assertEqual(self.stored()[record["id"]][1], file.read())

    def test_a_stop_request_while_the_database_is_locked_ends_within_its_timeout(self):
        # Real time on purpose: the database's busy bound (--db-wait 3).
        process, _ = self.start_against_a_locked_database()
        time.sleep(0.3)  # into the wait for the lock
        asked = time.monotonic()
        process.send_signal(signal.SIGTERM)
        _, stderr = process.communicate(timeout=20)
        self.assertLess(time.monotonic() - asked, 5)
        self.assertEqual(process.returncode, 0, stderr)  # the run had passed: the record waits
        # Asked while the lock is waited for, or (on a slow machine) just before the database is asked.
        self.assertRegex(stderr, r"kept in the outbox|stopped on request; 1 record\(s\) wait")
        self.assertEqual(len(self.outbox_files()), 1)


class LoopTest(StationCase):
    def assert_distinct_runs(self, count):
        stored = self.stored()
        self.assertEqual(len(stored), count)
        starts = [check_record.parse_time(json.loads(record)["started"])
                  for _, record, _ in stored.values()]
        self.assertEqual(len(set(starts)), count, "every run has a start time of its own")
        return stored

    def test_loop_n_runs_without_asking(self):
        # Every run has its own deadline: the plan takes 46 s on the virtual clock.
        done = self.run_station("--loop", "3", "--run-timeout", "60", "--db", self.db, stdin="q\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_distinct_runs(3)
        self.assertNotIn("Next handset", done.stdout)
        self.assertIn("Station summary\n  runs: 3 (3 passed, 0 failed, 0 errored, 0 aborted)\n", done.stdout)
        self.assertEqual(done.stderr.count(" stored in "), 3)

    def test_loop_asks_for_each_handset(self):
        # The first run starts at once; each Enter tests one more, q stops: 3 runs.
        done = self.run_station("--loop", "--db", self.db, stdin="\n\nq\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.count("Next handset: Enter to test, q to stop: "), 3)
        self.assert_distinct_runs(3)
        self.assertIn("  runs: 3 (", done.stdout)
        # The end of the input stops as q does.
        done = self.run_station("--loop=1", "--db", self.db, stdin="")
        self.assert_distinct_runs(4)

    def test_a_line_that_is_no_serial_is_refused_at_the_prompt(self):
        # The check of the page and --serial, at the terminal too, with the
        # page served or not: nothing is tested for such a line, and it is
        # shown escaped, never raw.
        bad = ["K" * 65, "caf\u00e9", "KV\t1", "\x1b[31mKV-1", "KV\x01"]
        shown = ['"' + "K" * 32 + '...": a serial has at most 64 characters', '"caf\\xc3\\xa9"', '"KV\\x091"',
                 '"\\x1b[31mKV-1"', '"KV\\x01"']
        for page in ([], ["--ui", "127.0.0.1:0", "--operator", "Olga"]):
            with self.subTest(page=page):
                db = self.path(f"prompt{len(page)}.sqlite")
                process = subprocess.Popen([PROGRAM, "--dry-run", "--loop", "--db", db, *page], stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=self.dir)
                process.stdin.write("".join(line + "\n" for line in bad) + "KV-7\n")
                process.stdin.flush()
                out = ""
                while out.count("Verdict: PASS") < (1 if page else 2):
                    character = process.stdout.read(1)
                    self.assertTrue(character, "the program ended before its runs:\n" + out)
                    out += character
                rest, err = process.communicate("q\n", timeout=30)
                out += rest
                self.assertEqual(process.returncode, 0, err)
                for text in shown:
                    self.assertIn("korvane-run: not a serial, " + text, out)
                self.assertNotIn("\x1b", out + err)
                self.assertNotIn("\x01", out + err)
                self.assertNotIn("caf\u00e9", out + err)
                serials = [json.loads(record).get("serial") for _, record, _ in self.stored(db).values()]
                self.assertEqual(sorted(serials, key=str), ["KV-7"] + ([] if page else [None]))

    def test_an_operator_signs_in_at_the_terminal_before_the_first_handset(self):
        # Only a terminal is asked: a loop fed by a pipe (automation) runs without an operator.
        import pty
        master, terminal = pty.openpty()
        self.addCleanup(os.close, master)
        process = subprocess.Popen([PROGRAM, "--dry-run", "--loop", "--station", "line-3", "--json", self.path("run.json")],
                                   stdin=terminal, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   cwd=self.dir)
        os.close(terminal)
        os.write(master, b"\n\x1b[1mOlga\nOlga\nq\n")
        out, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0, err)
        self.assertEqual(out.count("Operator: scan your badge or type your name"), 3, out)
        self.assertIn("not an operator's name, \"\": a name is needed", out)
        self.assertIn("not an operator's name, \"\\x1b[1mOlga\": an operator's name is printable ASCII", out)
        self.assertEqual(check_record.load_checked(self.path("run.json"))["operator"], "Olga")
        piped = self.run_station("--loop", "--json", self.path("piped.json"), stdin="q\n")
        self.assertEqual(piped.returncode, 0, piped.stderr)
        self.assertNotIn("Operator:", piped.stdout)
        self.assertIsNone(check_record.load_checked(self.path("piped.json"))["operator"])

    def test_worst_run_decides_the_loop_status(self):
        done = self.run_station("--loop", "2", "--resource", "SIM::scenario=" + self.path("fails.txt", TESTER_FAILS),
                                "--db", self.db)
        self.assertEqual(done.returncode, EXIT_ERROR, done.stderr)
        self.assertIn("  runs: 2 (0 passed, 0 failed, 2 errored, 0 aborted)", done.stdout)

    def test_stop_request_during_a_loop(self):
        # In real time: each run draws a LAC, which the library follows with a
        # 1 s wait; the signal comes during the second run's wait.
        plan = self.path("lac.plan", "cell lac=random\nswitchoff\n")
        process = subprocess.Popen([PROGRAM, "--plan", plan, "--loop", "5", "--db", self.db],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=self.dir)
        # The progress line of a step is written as it begins, its outcome when it ends.
        out = ""
        while out.count("(waits 1 s after drawing the LAC) ...") < 2:
            character = process.stdout.read(1)
            self.assertTrue(character, "the program ended before its second run:\n" + out)
            out += character
        process.send_signal(signal.SIGINT)
        rest, err = process.communicate(timeout=30)
        out += rest
        self.assertEqual(process.returncode, EXIT_ABORTED, err)
        self.assertIn("Station summary\n  runs: 2 (1 passed, 0 failed, 0 errored, 1 aborted)", out)
        self.assertNotIn("Next handset", out)
        runs = sorted((json.loads(record) for _, record, _ in self.stored().values()), key=lambda r: r["started"])
        self.assertEqual([r["verdict"] for r in runs], ["PASS", "ABORTED"])
        self.assertEqual(runs[1]["rows"][1]["note"], "stopped by SIGINT")


class SeedTest(StationCase):
    """The simulated tester's noise: a seed per run, drawn from the session's."""

    PLAN = "cell\ncall 3\npower 5 12\nmodulation\nrelease\nswitchoff\n"

    def session(self, db, *arguments):
        done = self.run_station("--loop", "4", "--plan", self.path("seed.plan", self.PLAN), "--db", db, *arguments)
        self.assertEqual(done.returncode, 0, done.stderr)
        return sorted((json.loads(record) for _, record, _ in self.stored(db).values()), key=lambda r: r["started"])

    @staticmethod
    def values(record):
        return [row["value"] for row in record["rows"] if row["quantity"] in ("power", "phase_rms", "frequency_error")]

    def test_each_run_of_a_loop_reads_its_own_noise_and_its_seed_replays_it(self):
        runs = self.session(self.path("a.sqlite"))
        seeds = [run["seed"] for run in runs]
        self.assertEqual(seeds[0], 1)  # a dry run's session seed, unless given: the first run reads what it always did
        self.assertEqual(len(set(seeds)), 4, seeds)
        self.assertEqual(len({tuple(self.values(run)) for run in runs}), 4, [self.values(run) for run in runs])
        # One run again, alone, from the seed on its record.
        replay = self.path("replay.json")
        done = self.run_station("--plan", self.path("seed.plan"), "--resource", "SIM::seed=%d" % seeds[2],
                                "--json", replay)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(replay) as f:
            replayed = json.load(f)
        self.assertEqual((replayed["seed"], self.values(replayed)), (seeds[2], self.values(runs[2])))
        self.assertEqual(replayed["resource"], "SIM::seed=%d" % seeds[2])

        # A session seed given repeats the whole session, and another gives other runs.
        again = [(run["seed"], self.values(run)) for run in self.session(self.path("b.sqlite"), "--seed", "1")]
        self.assertEqual(again, [(run["seed"], self.values(run)) for run in runs])
        other = self.session(self.path("c.sqlite"), "--seed", "2")
        self.assertNotEqual([run["seed"] for run in other], seeds)

    def test_a_seed_is_refused_where_it_cannot_be_the_sessions(self):
        for arguments, message in (
                (["--seed", "3", "--resource", "SIM::seed=4"], "--seed: the resource gives the seed already (seed=4)"),
                (["--resource", "SIM::seed=2147483648"], "--resource: a session's seed is a number from 0 to 2147483647"),
                (["--seed", "-1"], "--seed takes a number from 0 to 2147483647, not '-1'")):
            with self.subTest(arguments=arguments):
                done = self.run_station(*arguments)
                self.assertEqual(done.returncode, EXIT_ERROR)
                self.assertIn("korvane-run: " + message, done.stderr)
                self.assertFalse(os.path.exists(self.db))


class AlarmTest(StationCase):
    # Power at PCL 5 some 1.5 dB above nominal: every run passes, but the
    # values sit near the upper limit of 35 dBm. Three readings on one
    # channel give three values a run of one quantity (each channel is a
    # quantity of its own).
    PLAN = "cell\ncall 3\npower 5 5 5\nrelease\nswitchoff\n"
    HOT = "set power_offset 1.7\n"

    def hot_session(self, db, *arguments):
        return self.run_station("--loop", "60", "--plan", self.path("pcl5.plan", self.PLAN),
                                "--resource", "SIM::scenario=" + self.path("hot.scn", self.HOT), "--db", db,
                                *arguments)

    def alarms(self, stdout):
        return stdout[stdout.index("  alarms:"):].splitlines()[1:]

    def test_capability_alarm_before_the_yield_drops(self):
        done = self.hot_session(self.db)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("  first-pass yield: 100.0 % (60 of 60", done.stdout)
        # Compared with the line over the same hours, which is this station
        # alone here: its yield and times are the line's.
        self.assertNotIn("the line's figures", done.stdout)
        alarms = self.alarms(done.stdout)
        self.assertEqual(len(alarms), 1, done.stdout)
        self.assertRegex(alarms[0], r"^    RED   capability GSM900 power PCL 5 on channel 62: Cpk 0\.[89]\d\d, below 1\.0\. ")
        # The report says the same of the line's history.
        report = subprocess.run([REPORT, "--db", self.db, "--include-simulated", "--alarms"],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(report.returncode, 1, report.stderr)
        self.assertEqual(report.stdout.replace("the period's", "the session's").strip(), alarms[0].strip())

    def test_a_database_that_cannot_be_asked_is_said_and_the_sessions_alarms_stand(self):
        done = self.hot_session("postgresql://korvane@127.0.0.1:1/results", "--outbox", self.outbox)
        self.assertIn("\n  the line's figures: not compared, the results database cannot be asked: ", done.stdout)
        said = done.stdout[done.stdout.index("the line's figures"):].splitlines()[0]
        self.assertIn("postgresql://korvane@127.0.0.1:1/results", said)
        self.assertEqual(len(self.alarms(done.stdout)), 1, done.stdout)
        self.assertEqual(len(self.outbox_files()), 60)


class ReportTest(StationCase):
    def test_report_reads_the_database_the_station_wrote(self):
        self.run_station("--loop", "2", "--db", self.db)
        self.run_station("--resource", "SIM::scenario=poor-receiver", "--db", self.db)
        page = self.path("report.html")
        done = subprocess.run([REPORT, "--db", self.db, "--include-simulated", "-o", page], capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(page) as f:
            html = f.read()
        self.assertTrue(html.lstrip().lower().startswith("<!doctype html"), html[:100])
        for run_id in self.stored():
            self.assertIn(run_id, html)


ENGINEER_SECRET = "Eng1neerSecret2027"
LOSSES = "[gsm900]\nchannels = [1, 62, 124]\nuplink_db = [1.5, 1.7, 1.9]\ndownlink_db = [2.3, 2.3, 2.3]\n"


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class ChangeControlCase(StationCase):
    """A station with the engineer's secret tests no handset with a plan,
    limits or loss file that no engineer approved; each approval is on the
    record in the database, and the operator on every run."""

    def setUp(self):
        super().setUp()
        self.files = ["--plan", self.path("call.plan", "cell\ncall 1\nrelease\n"),
                      "--limits", self.path("line.limits", "fer high=1.5\n"),
                      "--losses", self.path("bench.toml", LOSSES),
                      "--engineer-token-file", self.path("engineer.token", ENGINEER_SECRET + "\n")]

    def station_run(self, target, query, *arguments):
        return self.run_station(*self.files, "--db", target, "--operator", "Olga", "--json",
                                self.path("run.json"), *arguments)

    def approve(self, target, secret=ENGINEER_SECRET):
        return self.run_station(*self.files, "--db", target, "--approve-changes", "Eve Engineer",
                                stdin=secret + "\n")

    def check_change_control(self, target, query):
        files = self.files
        refused = self.station_run(target, query)
        self.assertEqual(refused.returncode, EXIT_ERROR, refused.stderr)
        self.assertIn("not tested: nothing is approved at this station yet", refused.stderr)
        record = check_record.load_checked(self.path("run.json"))
        self.assertEqual((record["verdict"], record["operator"], record["rows"]), ("REFUSED", "Olga", []))
        self.assertIn("an engineer must approve", record["refused"])

        wrong = self.approve(target, secret=ENGINEER_SECRET[:-1] + "x")
        self.assertEqual(wrong.returncode, EXIT_ERROR, wrong.stderr)
        self.assertIn("the engineer's secret is wrong: nothing approved", wrong.stderr)
        self.assertNotIn(ENGINEER_SECRET, wrong.stdout + wrong.stderr)
        self.assertFalse(os.path.exists(self.path("korvane-approvals.jsonl")))
        self.assertEqual(query("SELECT COUNT(*) FROM approvals"), [("0",)])

        first = self.approve(target)
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertNotIn(ENGINEER_SECRET, first.stdout + first.stderr)
        paths = {"plan": files[1], "limits": files[3], "losses": files[5]}
        self.assertEqual(sorted(query("SELECT station, engineer, file, path, sha256_before, sha256 FROM approvals")),
                         sorted(("line-3", "Eve Engineer", kind, path, None, sha256_of(path))
                                for kind, path in paths.items()))
        passed = self.station_run(target, query)
        self.assertEqual(passed.returncode, 0, passed.stderr)
        self.assertIn("Operator Olga", passed.stdout)
        self.assertEqual(check_record.load_checked(self.path("run.json"))["operator"], "Olga")

        # Each file changed is refused, named, until it is approved again.
        for kind, text, named in (("plan", "cell\ncall 1\nimei\nrelease\n", "the plan changed"),
                                  ("limits", "fer high=2.0\n", "the limits file changed"),
                                  ("losses", LOSSES.replace("1.5", "1.6"), "the loss file changed")):
            with self.subTest(kind=kind):
                before = sha256_of(paths[kind])
                with open(paths[kind], "w") as f:
                    f.write(text)
                done = self.station_run(target, query)
                self.assertEqual(done.returncode, EXIT_ERROR, done.stderr)
                self.assertIn(named, done.stderr)
                self.assertIn("an engineer must approve it", done.stderr)
                self.assertEqual(self.approve(target).returncode, 0)
                self.assertEqual(query(f"SELECT engineer, sha256_before, sha256 FROM approvals"
                                       f" WHERE file = '{kind}' AND sha256_before IS NOT NULL"),
                                 [("Eve Engineer", before, sha256_of(paths[kind]))])
                self.assertEqual(self.station_run(target, query).returncode, 0)
        # Nothing changed, nothing approved; the approvals file and the database hold the same audit.
        again = self.approve(target)
        self.assertIn("nothing to approve", again.stderr)
        with open(self.path("korvane-approvals.jsonl")) as f:
            kept = [json.loads(line) for line in f]
        stored = query("SELECT id, approved FROM approvals")
        self.assertEqual(sorted((a["id"], a["approved"]) for a in kept), sorted(stored))
        self.assertEqual(len(stored), 6)
        self.assertEqual(query("SELECT operator, verdict, COUNT(*) FROM runs GROUP BY operator, verdict"
                               " ORDER BY verdict"), [("Olga", "PASS", "4"), ("Olga", "REFUSED", "4")])

        # The report: the audit, and the operator's runs.
        listed = subprocess.run([REPORT_PYTHON, REPORT, "--db", target, "--approvals"], capture_output=True, text=True, timeout=60)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        lines = listed.stdout.splitlines()
        self.assertEqual(len(lines), 6, listed.stdout)
        self.assertRegex(lines[-1], r"^20\d\d-\d\d-\d\dT[\d:.]+Z  line-3  Eve Engineer approved the (plan|limits "
                                    r"file|loss file): .*, sha256 [0-9a-f]{64} \(before: none\)$")
        page = self.path("olga.html")
        done = subprocess.run([REPORT_PYTHON, REPORT, "--db", target, "--include-simulated", "--operator", "Olga",
                               "-o", page],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("4 runs", done.stdout)
        with open(page) as f:
            html = f.read()
        self.assertIn('"Eve Engineer"', html)
        nobody = subprocess.run([REPORT_PYTHON, REPORT, "--db", target, "--include-simulated", "--operator", "Nobody",
                                 "-o", page],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(nobody.returncode, 1)
        self.assertIn("operator Nobody", nobody.stderr)


class ChangeControlTest(ChangeControlCase):
    def test_changes_are_refused_until_an_engineer_approves_them(self):
        def query(sql):
            with sqlite3.connect(self.db) as connection:
                return [tuple(None if v is None else str(v) for v in row) for row in connection.execute(sql)]
        self.check_change_control(self.db, query)


@unittest.skipUnless(os.environ.get("KORVANE_TEST_POSTGRES"), "needs a server (tests/store/with_postgres.sh)")
class PostgresChangeControlTest(ChangeControlCase):
    def test_changes_are_refused_until_an_engineer_approves_them(self):
        server = os.environ["KORVANE_TEST_POSTGRES"]
        subprocess.run(["psql", server, "-qc", "CREATE DATABASE change_control_test"], check=True)
        target = server.rsplit("/", 1)[0] + "/change_control_test"

        def query(sql):
            out = subprocess.run(["psql", target, "-tAc", sql], capture_output=True, text=True, check=True).stdout
            return [tuple(None if v == "" else v for v in line.split("|")) for line in out.splitlines() if line]
        self.check_change_control(target, query)


@unittest.skipUnless(os.environ.get("KORVANE_TEST_POSTGRES"), "needs a server (tests/store/with_postgres.sh)")
class PostgresTest(StationCase):
    def test_loop_into_postgres(self):
        server = os.environ["KORVANE_TEST_POSTGRES"]
        database = "station_process_test"
        subprocess.run(["psql", server, "-qc", f"CREATE DATABASE {database}"], check=True)
        target = server.rsplit("/", 1)[0] + "/" + database
        # The server trusts its local user: the password is only there to be masked.
        with_password = target.replace("postgresql://korvane@", "postgresql://korvane:s3cret@")
        done = self.run_station("--loop", "2", "--db", with_password, "--outbox", self.outbox)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.outbox_files(), [])
        counted = subprocess.run(["psql", target, "-tAc", "SELECT COUNT(*), COUNT(DISTINCT id) FROM runs"],
                                 capture_output=True, text=True, check=True).stdout.strip()
        self.assertEqual(counted, "2|2")
        self.assertEqual(done.stderr.count(" stored in postgresql://korvane:***@"), 2, done.stderr)
        self.assertNotIn("s3cret", done.stdout + done.stderr)
        # The station started again counts the shift's two runs before its own.
        again = self.run_station("--loop", "1", "--db", target, "--outbox", self.outbox)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("  runs: 3 (3 passed, 0 failed, 0 errored, 0 aborted)\n", again.stdout)
        self.assertIn(", 2 runs of it before this start (from the results database)\n", again.stdout)

    def test_a_table_locked_by_another_session_is_waited_for_the_busy_bound(self):
        # Real time on purpose: PostgreSQL's lock_timeout, the busy bound (--db-wait 3; 10 s by default).
        server = os.environ["KORVANE_TEST_POSTGRES"]
        subprocess.run(["psql", server, "-qc", "CREATE DATABASE locked_test"], check=True)
        target = server.rsplit("/", 1)[0] + "/locked_test"
        self.assertEqual(self.run_station("--db", target).returncode, 0)  # the schema is there
        lock = subprocess.Popen(["psql", target, "-qc",
                                 "BEGIN; LOCK TABLE runs IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(60)"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lock.wait)
        self.addCleanup(lock.kill)
        held = "SELECT COUNT(*) FROM pg_locks WHERE mode = 'AccessExclusiveLock' AND relation = 'runs'::regclass"
        while subprocess.run(["psql", target, "-tAc", held], capture_output=True, text=True).stdout.strip() != "1":
            time.sleep(0.05)
        began = time.monotonic()
        station = subprocess.Popen([PROGRAM, "--dry-run", "--station", "line-3", "--db", target, "--db-wait", "3",
                                    "--outbox", self.outbox, "--retest-limit", "0"], cwd=self.dir, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)  # the rule off, as above
        waiting = "SELECT COUNT(*) FROM pg_locks WHERE NOT granted AND relation = 'runs'::regclass"
        while subprocess.run(["psql", target, "-tAc", waiting], capture_output=True, text=True).stdout.strip() != "1":
            self.assertLess(time.monotonic() - began, 5, "the station does not wait for the lock")
            time.sleep(0.02)
        self.assertEqual(len(self.outbox_files()), 1, "the record is in the outbox while the station waits")
        station.send_signal(signal.SIGTERM)
        _, stderr = station.communicate(timeout=30)
        self.assertLess(time.monotonic() - began, 8)
        self.assertEqual(station.returncode, 0, stderr)
        self.assertRegex(stderr, "canceling statement due to (lock|statement) timeout")
        self.assertEqual(len(self.outbox_files()), 1)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    REPORT = sys.argv.pop(1)
    unittest.main()
