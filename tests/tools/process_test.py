"""korvane-run as a process: stop requests, deadlines, the dry run, and
standard output that cannot be written. The tester's side is read back from
the simulator's trace; the program's own calls from its --log.

    python3 process_test.py KORVANE_RUN [unittest options]

The dry-run cases take milliseconds; the interrupted runs and the run past a
1 s deadline take real time on purpose (about 7 s each: the stop, then the
grace time the export under way gets to return). The runs of one case that
wait run at once; the case of Ctrl-Z holds its run for 2.5 s."""

import http.client
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_junit  # noqa: E402
import check_record  # noqa: E402

PROGRAM = None
EXIT_FAIL = 1
EXIT_ABORTED = 3
EXIT_RESTART = 4
DEFAULT_PLAN_AFTER_CALL = ["power 5 12 19", "modulation", "rxlevel", "errors -102", "imei", "release",
                           "switchoff"]


class Run:
    def __init__(self, directory, *arguments, scenario=None):
        self.dir = directory
        self.json = os.path.join(directory, "run.json")
        self.junit = os.path.join(directory, "run.xml")
        self.trace = os.path.join(directory, "trace.txt")
        self.log = os.path.join(directory, "log.txt")
        resource = "SIM"
        if scenario is not None:
            path = os.path.join(directory, "scenario.txt")
            with open(path, "w") as f:
                f.write(scenario)
            resource = "SIM::scenario=" + path
        self.command = [PROGRAM, "--resource", resource, "--json", self.json, "--junit", self.junit,
                        "--trace", self.trace, "--log", self.log, "--station", "bench-7", *arguments]

    def start(self, **popen):
        return subprocess.Popen(self.command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **popen)

    def wait_for_trace(self, text, timeout=30):
        """Until the simulator's trace, written as the run goes, has `text`:
        a slow start (a loaded machine, a sanitizer build) takes its time."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(self.trace) and any(text in line for line in self.lines(self.trace)):
                return
            time.sleep(0.05)
        raise AssertionError(f"{text} not in the trace after {timeout} s")

    def record(self):
        """The record, read back and checked against its documented format,
        and the JUnit file against the record."""
        record = check_record.load(self.json)
        problems = check_record.check(record)
        problems += check_junit.check(ElementTree.parse(self.junit).getroot(), record)
        if problems:
            raise AssertionError("\n".join(problems))
        return record

    def lines(self, path):
        with open(path) as f:
            return f.read().splitlines()


class StoppedRunTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def plan(self, text):
        path = os.path.join(self.tmp.name, "test.plan")
        with open(path, "w") as f:
            f.write(text)
        return path

    def assert_left_safe(self, run):
        """Signalling off on the band, read back from the simulator, and the
        base session closed, from the program's own log."""
        trace = run.lines(run.trace)
        switch_offs = [line for line in trace if "Sig_ProcSignAct(4097, 0)" in line]
        self.assertTrue(switch_offs, "no switch-off in the trace")
        self.assertTrue(switch_offs[-1].endswith("-> 0 [state 0]"), switch_offs[-1])
        states = [line for line in trace if "[state " in line]
        self.assertTrue(states[-1].endswith("[state 0]"), states[-1])
        self.assertRegex(run.lines(run.log)[-1], r"RSCMU_close\(4096\) -> 0 ")

    def assert_stopped_record(self, run, out, row_result, note, not_run):
        self.assertIn("Verdict: ABORTED", out)
        record = run.record()
        self.assertEqual(record["station"], "bench-7")
        self.assertEqual(record["verdict"], "ABORTED")
        self.assertEqual(record["exit_status"], EXIT_ABORTED)
        rows = record["rows"]
        stopped = [r for r in rows if r["result"] in ("ERROR", "ABORTED")][0]
        self.assertEqual(stopped["result"], row_result)
        self.assertIn(note, stopped["note"])
        self.assertIn(f"stopped at {stopped['name']}: {stopped['note']}", out)
        # The steps after it are not run, then the switch-off the stop made.
        after = rows[rows.index(stopped) + 1:]
        self.assertEqual([r["name"] for r in after], not_run + ["switch off GSM900"])
        for row in after[:-1]:
            self.assertEqual((row["result"], row["note"]), ("ABORTED", "not run: the run was stopped"))
        self.assertEqual(after[-1]["result"], "PASS")
        return stopped

    def assert_failed_handset_record(self, run, out, note, not_run):
        """A step past its own deadline: the handset failed, the run did not stop."""
        self.assertIn("Verdict: FAIL", out)
        record = run.record()
        self.assertEqual((record["verdict"], record["exit_status"]), ("FAIL", EXIT_FAIL))
        rows = record["rows"]
        failed = [r for r in rows if r["result"] == "FAIL"]
        self.assertEqual(len(failed), 1, rows)
        self.assertIn(note, failed[0]["note"])
        after = rows[rows.index(failed[0]) + 1:]
        self.assertEqual([r["name"] for r in after], not_run + ["switch off GSM900"])
        for row in after[:-1]:
            self.assertEqual(row["result"], "SKIPPED")
            self.assertIn("was not done within its deadline", row["note"])
        return failed[0]

    def test_dry_run_past_a_deadline_fails_the_handset(self):
        # A handset that drops every call at once: the library repeats the
        # call request without end, passes that end synchronised cost no
        # attempt. Past the deadline signalling goes off, the library's loop
        # ends, and the run is a FAIL of the handset: the line goes on.
        run = Run(self.tmp.name, "--dry-run", scenario="set drop_after 0.3\n")
        started = time.monotonic()
        process = run.start()
        out, err = process.communicate(timeout=30)
        self.assertLess(time.monotonic() - started, 5.0, "a dry run takes no real waits")
        self.assertEqual(process.returncode, EXIT_FAIL, out + err)
        self.assertIn("call 3: calling the mobile: up to 50 s for it to synchronise and answer, and up to 46 s more "
                      "past that for its polls to end ... FAIL", out)
        row = self.assert_failed_handset_record(run, out, "not done within 50 s (its default deadline): "
                                                "the handset did not answer", DEFAULT_PLAN_AFTER_CALL)
        self.assertEqual(row["step"], "call 3")
        self.assert_left_safe(run)

    def test_a_faulty_handset_does_not_stop_the_line(self):
        # Handset after handset: each one past the call's deadline fails,
        # and the station goes on to the next.
        run = Run(self.tmp.name, "--dry-run", "--loop", "3", scenario="set drop_after 0.3\n")
        process = run.start()
        out, err = process.communicate(timeout=30)
        self.assertEqual(process.returncode, EXIT_FAIL, out + err)
        self.assertEqual(out.count("Verdict: FAIL"), 3, out)
        self.assertIn("runs: 3 (0 passed, 3 failed, 0 errored, 0 aborted)", out)

    def test_run_timeout_ends_the_run_at_its_deadline(self):
        run = Run(self.tmp.name, "--dry-run", "--run-timeout=12", "--plan",
                  self.plan("cell\ncall 3\npower 5\nrelease\nswitchoff\n"), scenario="set drop_after 0.3\n")
        process = run.start()
        out, err = process.communicate(timeout=30)
        # The call's export is left behind past the grace time: the process ends for a restart.
        self.assertEqual(process.returncode, EXIT_RESTART, out + err)
        row = self.assert_stopped_record(run, out, "ERROR", "not done within 12 s (--run-timeout)",
                                         ["power 5", "release", "switchoff"])
        self.assertEqual(row["line"], 2)
        self.assert_left_safe(run)

    def test_export_that_never_returns_is_left_behind(self):
        # No handset and no attempt bound: the library waits for it without
        # end. Past the deadline the watchdog switches off, the export goes on
        # waiting, and after the grace time the process ends without it, with
        # the status that asks for a restart; the record is the stopped run's.
        run = Run(self.tmp.name, "--dry-run", "--plan", self.plan("cell\ncall 0\nrelease\n"), scenario="handset absent\n")
        process = run.start()
        out, err = process.communicate(timeout=30)
        self.assertEqual(process.returncode, EXIT_RESTART, out + err)
        self.assertIn("korvane-run: the station must restart: ", err)
        self.assert_stopped_record(run, out, "ERROR", "not done within 120 s (its default deadline)", ["release"])
        self.assert_left_safe(run)

    def test_interrupted_run(self):
        # SIGHUP: the terminal the station runs in was closed. The two runs
        # at the same time: each spends its seconds waiting in real time.
        numbers = (signal.SIGINT, signal.SIGHUP)
        runs = [Run(tempfile.mkdtemp(dir=self.tmp.name)) for _ in numbers]
        processes = [run.start() for run in runs]
        for run, process, number in zip(runs, processes, numbers):
            self.addCleanup(process.kill)
            run.wait_for_trace("Sig_ProcSignAct(4097, 1)")  # the default plan's call set-up is under way
            process.send_signal(number)
        for run, process, number in zip(runs, processes, numbers):
            with self.subTest(signal=number.name):
                out, err = process.communicate(timeout=30)
                self.assertEqual(process.returncode, EXIT_ABORTED, out + err)
                self.assert_stopped_record(run, out, "ABORTED", f"stopped by {number.name}", DEFAULT_PLAN_AFTER_CALL)
                self.assert_left_safe(run)
                self.assertEqual([f for f in os.listdir(run.dir) if f.endswith(".tmp")], [])

    def test_real_time_deadline(self):
        # The library waits 1 s after drawing a random location area code: a
        # step that waits on the tester alone, past its deadline, is an error
        # of the station and stops the run.
        run = Run(self.tmp.name, "--plan", self.plan("cell lac=random timeout=0.5\nrelease\n"))
        started = time.monotonic()
        process = run.start()
        out, err = process.communicate(timeout=30)
        self.assertLess(time.monotonic() - started, 10.0)
        self.assertEqual(process.returncode, EXIT_ABORTED, out + err)
        self.assert_stopped_record(run, out, "ERROR", "not done within 0.5 s (its timeout=)", ["release"])
        self.assert_left_safe(run)

    def start_at_call(self, cases, *arguments, **popen):
        """A real-time run for each case, all at once (they wait rather than
        compute), each with an outbox of its own: (case, run) once each has
        its call set-up under way, its process in run.process."""
        started = []
        for case in cases:
            directory = tempfile.mkdtemp(dir=self.tmp.name)
            run = Run(directory, "--outbox", os.path.join(directory, "outbox"), *arguments)
            run.process = run.start(**popen)
            started.append((case, run))
        for _, run in started:
            run.wait_for_trace("Sig_ProcSignAct(4097, 1)")
        return started

    def assert_kept_once(self, run, first):
        """Stopped by the first request, every band off, the record in the outbox."""
        out, err = run.process.communicate(timeout=30)
        self.assertEqual(run.process.returncode, EXIT_ABORTED, out + err)
        self.assert_stopped_record(run, out, "ABORTED", f"stopped by {first}", DEFAULT_PLAN_AFTER_CALL)
        self.assert_left_safe(run)
        self.assertEqual(len(os.listdir(os.path.join(run.dir, "outbox"))), 1)
        return out, err

    def test_repeated_requests_are_one_request(self):
        # Closing the terminal: the shell and the kernel each send SIGHUP, at
        # once. Requests within a second of the first are that request: the
        # run stops as after one, its record kept. SIGQUIT is Ctrl-\.
        cases = [((signal.SIGHUP, signal.SIGHUP), 0.0), ((signal.SIGTERM, signal.SIGTERM), 0.001),
                 ((signal.SIGINT, signal.SIGINT), 0.02), ((signal.SIGTERM, signal.SIGINT), 0.2), ((signal.SIGQUIT,), 0)]
        started = self.start_at_call(cases)
        for (signals, gap), run in started:
            for i, number in enumerate(signals):
                if i:
                    time.sleep(gap)
                run.process.send_signal(number)
        for (signals, gap), run in started:
            with self.subTest(signals=[number.name for number in signals], gap=gap):
                self.assert_kept_once(run, signals[0].name)

    def test_a_request_that_insists_leaves_the_export_behind_once_off_and_kept(self):
        # A second request more than a second after the first does not wait
        # for the export under way (a 5 s poll of the library): it is left
        # behind with every band off and the record in the outbox; the
        # database is left for later.
        db = os.path.join(self.tmp.name, "results.sqlite")
        [(_, run)] = self.start_at_call([None], "--db", db)
        run.process.send_signal(signal.SIGINT)
        run.wait_for_trace("Sig_ProcSignAct(4097, 0)")
        time.sleep(1.3)
        run.process.send_signal(signal.SIGINT)
        again = time.monotonic()
        out, err = self.assert_kept_once(run, "SIGINT")
        self.assertLess(time.monotonic() - again, 3.0, "the export under way was waited for")
        self.assertIn("the stop was asked for again: left behind; signalling is off and the session closed", out)
        self.assertIn("(the station is ending at once: the database is not waited for", err)

    def test_stop_on_the_page_then_ctrl_c_keeps_the_record(self):
        # A browser still follows the page's events when the operator presses
        # Stop, then Ctrl-C: the stopped run's record is kept all the same,
        # and the browser is not waited for.
        token = "0123456789abcdefABCDEF"
        token_file = os.path.join(self.tmp.name, "token")
        with open(token_file, "w") as f:
            f.write(token + "\n")
        db = os.path.join(self.tmp.name, "results.sqlite")
        run = Run(self.tmp.name, "--outbox", os.path.join(self.tmp.name, "outbox"), "--loop", "--ui", "127.0.0.1:0",
                  "--ui-token-file", token_file, "--db", db, "--operator", "Olga")
        run.process = process = run.start(stdin=subprocess.DEVNULL)
        line = process.stderr.readline()
        port = int(re.search(r"http://127\.0\.0\.1:(\d+)/", line).group(1))

        def post(path):
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            connection.request("POST", path, body="{}", headers={"X-Korvane-Token": token,
                                                                  "Content-Type": "application/json"})
            status = connection.getresponse().status
            connection.close()
            return status

        def state():
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            connection.request("GET", "/api/state")
            body = connection.getresponse().read()
            connection.close()
            return json.loads(body)["state"]

        # The address is printed as the page opens; a start is taken once the station waits for one.
        deadline = time.monotonic() + 20
        while state() != "waiting" and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(post("/api/start"), 200)
        run.wait_for_trace("Sig_ProcSignAct(4097, 1)")
        browser = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        browser.request("GET", "/api/events")
        self.assertEqual(browser.getresponse().status, 200)  # and read no further
        self.assertEqual(post("/api/stop"), 200)
        time.sleep(1.3)
        process.send_signal(signal.SIGINT)
        again = time.monotonic()
        out, err = self.assert_kept_once(run, "Stop on the operator's page")
        self.assertLess(time.monotonic() - again, 3.0, "the export or the browser was waited for")
        browser.close()
        self.assertIn("kept in the outbox", err)

    def test_time_held_by_ctrl_z_counts_against_the_deadline(self):
        # A held station cannot switch anything off: the tester stays as it
        # is until the station is resumed, and the time held counts against
        # the step's deadline, which the row says. The cell step waits 1 s
        # after its location area code; it is held for 2.5 s of that.
        run = Run(self.tmp.name, "--plan", self.plan("cell lac=random timeout=2\nrelease\n"))
        # A process group of its own, under this one: the system holds no
        # process on SIGTSTP in a group without a parent in the session.
        process = run.start(process_group=0)
        run.wait_for_trace("Sig_ConfNetwIdenLac")
        process.send_signal(signal.SIGTSTP)
        time.sleep(2.5)
        process.send_signal(signal.SIGCONT)
        out, err = process.communicate(timeout=30)
        self.assertEqual(process.returncode, EXIT_ABORTED, out + err)
        row = self.assert_stopped_record(run, out, "ERROR", "not done within 2 s (its timeout=); the station was held "
                                         "(Ctrl-Z) for ", ["release"])
        self.assertRegex(row["note"], r"held \(Ctrl-Z\) for (2\.[5-9]|3(\.\d)?) s during the run$")
        self.assert_left_safe(run)


class PromptTest(unittest.TestCase):
    def test_stop_request_at_the_prompt_is_answered_at_once(self):
        # Real time on purpose: nobody answers the prompt, and the stop
        # request must not wait for a line that never comes.
        for number in (signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=number.name):
                process = subprocess.Popen([PROGRAM, "--dry-run", "--loop"], stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                out = ""
                while not out.endswith("Next handset: Enter to test, q to stop: "):
                    character = process.stdout.read(1)
                    self.assertTrue(character, "the program ended before its prompt:\n" + out)
                    out += character
                process.send_signal(number)
                try:
                    process.wait(timeout=5)  # standard input stays open: no line comes
                finally:
                    process.kill()
                    process.stdin.close()
                rest, err = process.stdout.read(), process.stderr.read()
                process.stdout.close()
                process.stderr.close()
                self.assertEqual(process.returncode, EXIT_ABORTED, out + rest + err)
                self.assertTrue(rest.startswith("\nstopping: no handset is being tested\nStation summary\n"), rest)
                self.assertIn("runs: 1 (1 passed", rest)


class OperatorPromptTest(unittest.TestCase):
    """A plan's prompt answered at the terminal, in real time, and refused
    where the station has no one to ask."""

    PLAN = 'cell\nprompt "close the shield box" timeout=60\nswitchoff\n'

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.plan = os.path.join(self.tmp.name, "box.plan")
        with open(self.plan, "w") as f:
            f.write(self.PLAN)

    def tearDown(self):
        self.tmp.cleanup()

    def test_enter_at_the_terminal_continues_the_run(self):
        run = Run(self.tmp.name, "--plan", self.plan)
        process = run.start(stdin=subprocess.PIPE)
        out = ""
        try:
            while not out.endswith("(Enter, or Continue on the page) ... "):
                character = process.stdout.read(1)
                self.assertTrue(character, "the program ended before its prompt:\n" + out)
                out += character
            time.sleep(0.3)  # the operator takes a moment: the run waits for them
            process.stdin.write("\n")
            process.stdin.flush()
            rest, err = process.communicate(timeout=30)
        finally:
            process.kill()
        self.assertEqual(process.returncode, 0, out + rest + err)
        self.assertTrue(rest.startswith("PASS\n"), rest)
        row = next(r for r in run.record()["rows"] if r["quantity"] == "prompt")
        self.assertEqual((row["result"], row["note"]),
                         ("PASS", '"close the shield box": the operator continued at the terminal'))
        self.assertRegex(row["value_text"], r"^continued after (0\.[3-9]|[1-9]\d*\.\d) s$")

    def test_a_station_without_page_or_terminal_refuses_the_plan_before_the_tester(self):
        run = Run(self.tmp.name, "--plan", self.plan)
        finished = subprocess.run(run.command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        self.assertEqual(finished.returncode, 2, finished.stdout + finished.stderr)
        self.assertEqual(finished.stderr,
                         self.plan + ':2: prompt "close the shield box" timeout=60 asks the operator, and this '
                         "station has neither the operator's page (--ui) nor a terminal at its standard input to "
                         "ask at: run it with --ui, or from a terminal\n")
        self.assertFalse(os.path.exists(run.trace))


class StandardOutputTest(unittest.TestCase):
    def test_records_on_standard_output(self):
        # The record alone on standard output; the table goes to standard error.
        for option in ("--json", "--junit"):
            done = subprocess.run([PROGRAM, "--dry-run", option, "-"], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            if option == "--json":
                self.assertEqual(check_record.check(json.loads(done.stdout)), [])
            else:
                ElementTree.fromstring(done.stdout)
            self.assertIn("Verdict: PASS", done.stderr)

    def test_closed_pipe_is_a_write_error_not_the_end(self):
        # korvane-run | head: the reader has gone before the first progress
        # line. The run still ends as every run does, its record is kept,
        # and the failed write is an error.
        with tempfile.TemporaryDirectory() as directory:
            run = Run(directory, "--dry-run", "--outbox", os.path.join(directory, "outbox"))
            reader, writer = os.pipe()
            os.close(reader)
            try:
                done = subprocess.run(run.command, stdout=writer, stderr=subprocess.PIPE, text=True, timeout=30)
            finally:
                os.close(writer)
            self.assertEqual(done.returncode, 2, done.stderr)
            self.assertIn("korvane-run: writing to standard output failed: Broken pipe", done.stderr)
            self.assertEqual(run.record()["verdict"], "PASS")
            self.assertEqual(len(os.listdir(os.path.join(directory, "outbox"))), 1)
            self.assertRegex(run.lines(run.log)[-1], r"RSCMU_close\(4096\) -> 0 ")

    def test_full_standard_output_is_an_error(self):
        for arguments in (["--dry-run"], ["--help"], ["--version"]):
            with open("/dev/full", "w") as full:
                status = subprocess.run([PROGRAM, *arguments], stdout=full, stderr=subprocess.PIPE).returncode
            self.assertNotEqual(status, 0, arguments)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
