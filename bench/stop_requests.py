#!/usr/bin/env python3
"""Stop requests at random: real-time runs of the default plan against the
simulated tester, several at once, each sent one to three stop requests
(SIGINT, SIGTERM, SIGHUP, SIGQUIT) at a random moment of its first seconds
and at random gaps, from none to two seconds. Then every run must end
stopped, with signalling off in the simulator's trace and its record both in
the --json file and in the outbox.

    stop_requests.py KORVANE_RUN [--runs N] [--parallel K] [--seed S]

The test suite sends a few fixed patterns (tests/tools/process_test.py); this
is the larger form, by hand (docs/benchmarks.md). It prints the seed, the
runs, how many were sent a request that insists (one more than a second after
the first, before the program ended), and the time from the last request to the end of the program
for each kind.
Exit status 0 when every run was left safe with its record, else 1 with one
line per problem."""

import argparse
import json
import os
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)
REPEAT_SECONDS = 1.0  # requests this soon after the first are that request (tools/sys/stop_requests.h)


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("--runs", type=int, default=24)
    parser.add_argument("--parallel", type=int, default=8)
    parser.add_argument("--seed", type=int, default=None)
    return parser.parse_args()


class Trial:
    def __init__(self, program, directory, chance):
        self.dir = directory
        self.at = chance.uniform(0.2, 6.0)  # seconds after the start: opening, cell, call set-up
        self.requests = [(chance.choice(SIGNALS), 0.0)]
        for _ in range(chance.randrange(3)):
            self.requests.append((chance.choice(SIGNALS), chance.choice((0.0, 0.001, 0.02, 0.2, 1.3, 2.0))))
        self.process = subprocess.Popen(
            [program, "--resource", "SIM", "--trace", self.path("trace.txt"), "--json", self.path("run.json"),
             "--outbox", self.path("outbox")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started = time.monotonic() + self.at
        self.times = [started + sum(gap for _, gap in self.requests[:i + 1]) for i in range(len(self.requests))]
        self.sent = 0
        self.sent_at = []  # when the requests sent before the program ended went

    def path(self, name):
        return os.path.join(self.dir, name)

    def insists(self):
        return self.sent_at[-1] - self.sent_at[0] > REPEAT_SECONDS

    def send_due(self):
        """Sends the requests whose time has come; False once all are sent."""
        while self.sent < len(self.requests) and time.monotonic() >= self.times[self.sent]:
            if self.process.poll() is None:
                self.process.send_signal(self.requests[self.sent][0])
                self.sent_at.append(time.monotonic())
            self.sent += 1
        return self.sent < len(self.requests)

    def problems(self):
        name = " ".join(f"{number.name}+{gap}" for number, gap in self.requests) + f" at {self.at:.1f} s"
        found = []
        if self.process.returncode != 3:
            found.append(f"exit status {self.process.returncode}")
        with open(self.path("trace.txt"), errors="replace") as f:
            states = [line for line in f.read().splitlines() if "[state " in line]
        if not states or not states[-1].endswith("[state 0]"):
            found.append("the trace ends with " + (states[-1].strip() if states else "no state"))
        try:
            with open(self.path("run.json")) as f:
                record = json.load(f)
            kept = os.listdir(self.path("outbox"))
            if len(kept) != 1:
                found.append(f"{len(kept)} records in the outbox")
            else:
                with open(os.path.join(self.path("outbox"), kept[0])) as f:
                    if json.load(f)["id"] != record["id"]:
                        found.append("the outbox holds another record")
            if record["verdict"] != "ABORTED":
                found.append("verdict " + record["verdict"])
        except (OSError, ValueError, KeyError) as e:
            found.append(f"no record: {e}")
        return [f"{name}: {problem}" for problem in found]


def main():
    arguments = parse_arguments()
    seed = arguments.seed if arguments.seed is not None else random.randrange(1 << 30)
    chance = random.Random(seed)
    print(f"seed {seed}: {arguments.runs} runs, {arguments.parallel} at once", flush=True)
    problems = []
    endings = {False: [], True: []}  # seconds from the last request to the end, by whether it insisted
    with tempfile.TemporaryDirectory() as tmp:
        waiting = list(range(arguments.runs))
        running = []
        while waiting or running:
            while waiting and len(running) < arguments.parallel:
                running.append(Trial(arguments.program, tempfile.mkdtemp(dir=tmp), chance))
                waiting.pop()
            for trial in list(running):
                more = trial.send_due()
                if trial.process.poll() is not None:
                    running.remove(trial)
                    if not trial.sent_at:
                        problems.append(f"run in {trial.dir} ended before its first request")
                        continue
                    endings[trial.insists()].append(time.monotonic() - trial.sent_at[-1])
                    problems += trial.problems()
                elif not more and time.monotonic() - trial.sent_at[-1] > 60:
                    trial.process.kill()
                    trial.process.wait()
                    running.remove(trial)
                    problems.append(f"run in {trial.dir} did not end within 60 s of its last request")
            time.sleep(0.01)
    for insisted, seconds in endings.items():
        if seconds:
            print(f"{len(seconds)} runs {'with a request that insists' if insisted else 'with one request'}: "
                  f"from the last request to the end, median {statistics.median(seconds):.2f} s, "
                  f"max {max(seconds):.2f} s")
    for problem in problems:
        print(problem)
    print(f"{len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
