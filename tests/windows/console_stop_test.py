"""korvane-run.exe under Wine: the console's Ctrl-C stops a run as SIGINT
does on Linux. Wine turns a SIGINT of a program's process into the console's
CTRL_C_EVENT, which it hands to the handlers the program registered with
SetConsoleCtrlHandler, as Windows does for Ctrl-C typed in a console. (Wine's
GenerateConsoleCtrlEvent does not reach a program started from Linux, so
Ctrl-Break and the window's close are not sent here.)

    python3 console_stop_test.py WINE DIR     (DIR: korvane-run-bench.exe and its DLLs)

The runs are real time and wait, all at once: about 10 s. A plan's prompt is
answered on the program's standard input, and refused without one."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import check_record  # noqa: E402

WINE = None
DIR = None
EXIT_ABORTED = 3


class ConsoleRun:
    """A default plan in real time against the simulated tester, its outputs
    in a folder of its own, named relative to it (Wine maps the folder)."""

    def __init__(self, directory):
        self.dir = directory
        self.process = subprocess.Popen(
            [WINE, os.path.join(DIR, "korvane-run-bench.exe"), "--resource", "SIM", "--trace", "trace.txt",
             "--json", "run.json", "--outbox", "outbox"],
            cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def trace(self):
        path = os.path.join(self.dir, "trace.txt")
        if not os.path.exists(path):
            return []
        with open(path, errors="replace") as f:
            return f.read().splitlines()

    def wait_for_call(self, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any("Sig_ProcSignAct(4097, 1)" in line for line in self.trace()):
                return
            time.sleep(0.05)
        raise AssertionError("the call set-up did not begin")


class CtrlCTest(unittest.TestCase):
    def test_ctrl_c_stops_the_run_with_every_band_off_and_its_record_kept(self):
        # Once; twice at once (one request); and again 1.3 s later, which does
        # not wait for the export under way.
        cases = {"once": None, "twice at once": 0.0, "again later": 1.3}
        with tempfile.TemporaryDirectory() as tmp:
            runs = {name: ConsoleRun(tempfile.mkdtemp(dir=tmp)) for name in cases}
            for run in runs.values():
                run.wait_for_call()
            ended_after = {}
            for name, run in runs.items():
                run.process.send_signal(signal.SIGINT)
                if cases[name] == 0.0:
                    run.process.send_signal(signal.SIGINT)
            time.sleep(1.3)
            runs["again later"].process.send_signal(signal.SIGINT)
            again = time.monotonic()
            outputs = {}
            for name in sorted(runs, key=lambda name: name != "again later"):  # its end, timed first
                outputs[name] = runs[name].process.communicate(timeout=60)
                ended_after[name] = time.monotonic() - again
            for name, run in runs.items():
                with self.subTest(name):
                    out, err = outputs[name]
                    self.assertEqual(run.process.returncode, EXIT_ABORTED, out + err)
                    record = check_record.load(os.path.join(run.dir, "run.json"))
                    self.assertEqual(check_record.check(record), [])
                    self.assertEqual(record["verdict"], "ABORTED")
                    stopped = [r for r in record["rows"] if r["result"] == "ABORTED"][0]
                    self.assertEqual((stopped["name"], stopped["note"]), ("call 3", "stopped by Ctrl-C"))
                    states = [line for line in run.trace() if "[state " in line]
                    self.assertTrue(states[-1].endswith("[state 0]"), states[-1])
                    kept = os.listdir(os.path.join(run.dir, "outbox"))
                    self.assertEqual(len(kept), 1, kept)
                    with open(os.path.join(run.dir, "outbox", kept[0])) as f:
                        self.assertEqual(json.load(f)["id"], record["id"])
            self.assertLess(ended_after["again later"], 3.0, "the export under way was waited for")
            self.assertIn("and the stop was asked for again: left behind", outputs["again later"][0])


class ConsolePromptTest(unittest.TestCase):
    """A plan's prompt at korvane-run.exe, as a bench PC starts it: Enter on
    its standard input (a pipe here, Wine's console is not driven from
    Linux) continues; a station with nobody to ask refuses the plan."""

    PLAN = 'cell\nprompt "close the shield box" timeout=60\nswitchoff\n'

    def test_enter_continues_and_no_input_refuses(self):
        with tempfile.TemporaryDirectory() as directory:
            with open(os.path.join(directory, "box.plan"), "w") as f:
                f.write(self.PLAN)
            command = [WINE, os.path.join(DIR, "korvane-run.exe"), "--plan", "box.plan", "--json", "run.json"]
            process = subprocess.Popen(command, cwd=directory, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True)
            out = ""
            try:
                while "(Enter, or Continue on the page) ... " not in out:
                    character = process.stdout.read(1)
                    self.assertTrue(character, "the program ended before its prompt:\n" + out)
                    out += character
                process.stdin.write("\n")
                process.stdin.flush()
                rest, err = process.communicate(timeout=60)
            finally:
                process.kill()
            self.assertEqual(process.returncode, 0, out + rest + err)
            record = check_record.load(os.path.join(directory, "run.json"))
            self.assertEqual(check_record.check(record), [])
            row = next(r for r in record["rows"] if r["quantity"] == "prompt")
            self.assertEqual(row["note"], '"close the shield box": the operator continued at the terminal')

            refused = subprocess.run(command, cwd=directory, stdin=subprocess.DEVNULL, capture_output=True,
                                     text=True, timeout=60)
            self.assertEqual(refused.returncode, 2, refused.stdout + refused.stderr)
            self.assertIn('box.plan:2: prompt "close the shield box" timeout=60 asks the operator, and this station '
                          "has neither the operator's page (--ui) nor a terminal", refused.stderr)


if __name__ == "__main__":
    WINE, DIR = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main()
