"""What the operator's page costs a run, and how soon a browser hears of a
change: korvane-run --loop --ui in dry runs (virtual time, so that a run
takes milliseconds of real time and any cost of the page shows), started
from /api/start, first with no browser watching, then with BROWSERS event
streams (/api/events) attached, each read on a thread of its own.

    python3 bench/operator_page.py KORVANE_RUN [--reference KORVANE_RUN] [--runs N]
                                   [--browsers K,...] [--repeats R]

Per number of browsers: the station's processor time per step more than
with no browser (its own user and system time, read from /proc, over the
runs: the browsers' readers are not in it), and the delay from a change of
the state (`changed_unix_ms`) to its arrival at a browser, 99th percentile;
min/median/max over R repeats, each a station of its own, a reference
program's repeats interleaved with the program's, with the goals beside
them. Everything is on 127.0.0.1; the number of runs and of browsers is
bounded. A KORVANE_RUN ending in .exe runs under Wine (WINEPREFIX as the
Windows leg sets it), its processor time that of the Wine processes it
starts (the Wine server's is not in it)."""

import argparse
import http.client
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def page_address(err):
    """The port and token of the page's address that a station prints on its
    standard error (the open file `err`), once it has printed it."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        err.seek(0)
        found = re.search(r"http://127\.0\.0\.1:(\d+)/\?token=(\w+)", err.read())
        if found:
            return int(found.group(1)), found.group(2)
        time.sleep(0.02)
    raise SystemExit("no page address printed")


class Station:
    def __init__(self, program, folder):
        self.err = open(os.path.join(folder, "err.txt"), "w+")
        # A Windows build runs under Wine (WINEPREFIX as the Windows leg sets it).
        launcher = ["wine"] if program.endswith(".exe") else []
        self.process = subprocess.Popen([*launcher, program, "--dry-run", "--loop", "--ui", "127.0.0.1:0", "--station", "bench",
                                         "--operator", "bench"],
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=self.err,
                                        text=True, cwd=folder)
        self.port, self.token = page_address(self.err)

    request_timeout = 10  # seconds

    def request(self, method, path, body=None, timeout=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout or self.request_timeout)
        try:
            connection.request(method, path, body=body, headers={"X-Korvane-Token": self.token,
                                                                  "Content-Type": "application/json"})
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()

    def cpu_seconds(self):
        """The station's processor time so far (user and system, all threads),
        with that of the processes it started (under Wine, the program's)."""
        ticks, pending = 0, [self.process.pid]
        while pending:
            pid = pending.pop()
            try:
                with open(f"/proc/{pid}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                ticks += int(fields[11]) + int(fields[12])
                for task in os.listdir(f"/proc/{pid}/task"):
                    with open(f"/proc/{pid}/task/{task}/children") as children:
                        pending += [int(child) for child in children.read().split()]
            except FileNotFoundError:
                continue  # ended meanwhile
        return ticks / os.sysconf("SC_CLK_TCK")

    def state(self):
        return json.loads(self.request("GET", "/api/state")[1])

    def wait_waiting(self, runs):
        while True:
            state = self.state()
            if state["state"] == "waiting" and state["counts"]["runs"] >= runs:
                return state
            time.sleep(0.0005)

    def close(self):
        self.process.stdin.write("q\n")
        self.process.stdin.close()
        self.process.wait(timeout=30)
        self.err.close()


class Browser(threading.Thread):
    """One event stream, read as a browser's EventSource would; notes each
    event's delay after the change it carries."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port, self.delays, self.done = port, [], threading.Event()
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        self.connection.request("GET", "/api/events")
        self.response = self.connection.getresponse()

    def run(self):
        while not self.done.is_set():
            line = self.response.fp.readline()
            if not line:
                return
            if line.startswith(b"data: "):
                # The one member read without parsing the state: 60 readers share one interpreter.
                at = line.index(b'"changed_unix_ms":') + 18
                changed = int(line[at:line.index(b",", at)])
                self.delays.append(time.time() * 1000 - changed)


def measure(station, runs, browsers, steps, done_before):
    attached = [Browser(station.port) for _ in range(browsers)]
    for browser in attached:
        browser.start()
    times = []
    cpu_before = station.cpu_seconds()
    for run in range(runs):
        began = time.perf_counter()
        status, body = station.request("POST", "/api/start", b"{}")
        assert status == 200, body
        station.wait_waiting(done_before + run + 1)
        times.append(time.perf_counter() - began)
    cpu = station.cpu_seconds() - cpu_before
    for browser in attached:
        browser.done.set()
    delays = [d for browser in attached for d in browser.delays]
    return times, delays, cpu


GOALS_MS = {5: None, 10: 0.5, 60: 2.0}  # processor time a step more than with no browser
LATENCY_GOAL_MS = 10.0  # change to browser, 99th percentile


def one_repeat(program, runs, counts):
    """Processor ms a step more than with no browser, and the delays' 99th
    percentile, per number of browsers, from one station."""
    with tempfile.TemporaryDirectory() as folder:
        station = Station(program, folder)
        try:
            station.wait_waiting(0)
            measure(station, 3, 0, 0, 0)  # warm up
            steps = station.state()["run"]["steps_total"]
            done = 3
            _, _, bare_cpu = measure(station, runs, 0, steps, done)
            done += runs
            found = {}
            for count in counts:
                _, delays, cpu = measure(station, runs, count, steps, done)
                done += runs
                delays.sort()
                p99 = delays[min(len(delays) - 1, int(0.99 * len(delays)))] if delays else float("nan")
                found[count] = (1000 * (cpu - bare_cpu) / (runs * steps), p99)
        finally:
            station.close()
    return found


def spread(values):
    return f"{min(values):7.3f} {statistics.median(values):7.3f} {max(values):7.3f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--reference", help="the program before, measured beside it")
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--browsers", default="5,10,60")
    parser.add_argument("--repeats", type=int, default=3)
    arguments = parser.parse_args()
    programs = {"after": os.path.abspath(arguments.program)}
    if arguments.reference:
        programs = {"before": os.path.abspath(arguments.reference), **programs}
    runs = min(arguments.runs, 1000)
    counts = [min(int(count), 60) for count in arguments.browsers.split(",")]
    repeats = max(3, min(arguments.repeats, 20))
    results = {name: [] for name in programs}
    for _ in range(repeats):
        for name, program in programs.items():
            results[name].append(one_repeat(program, runs, counts))
    print(f"{runs} dry runs a case, {repeats} repeats; min median max")
    ok = True
    for count in counts:
        goal = GOALS_MS.get(count)
        print(f"{count} browsers")
        for name in programs:
            cpu = [repeat[count][0] for repeat in results[name]]
            p99 = [repeat[count][1] for repeat in results[name]]
            met = goal is None or statistics.median(cpu) <= goal
            latency_met = statistics.median(p99) <= LATENCY_GOAL_MS
            if name == "after":
                ok = ok and met and latency_met
            print(f"  {name:6}  processor a step +{spread(cpu)} ms"
                  f"{'' if goal is None else f' (goal {goal} ms)'}{'' if met else ' MISSED'}")
            print(f"  {name:6}  delay p99        {spread(p99)} ms (goal {LATENCY_GOAL_MS:g} ms)"
                  f"{'' if latency_met else ' MISSED'}")
    print("goals met" if ok else "GOALS MISSED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
