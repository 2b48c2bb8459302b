"""What the operator's page costs a run, and how soon a browser hears of a
change: korvane-run --loop --ui in dry runs (virtual time, so that a run
takes milliseconds of real time and any cost of the page shows), started
from /api/start, first with no browser watching, then with BROWSERS event
streams (/api/events) attached, each read on a thread of its own.

    python3 bench/operator_page.py KORVANE_RUN [--runs N] [--browsers K]

Prints the mean real time of a run in each case, the difference per step
(the budget: 1 ms), and the delay from a change of the state
(`changed_unix_ms`) to its arrival at each browser (the budget: 100 ms).
Everything is on 127.0.0.1; the number of runs and of browsers is bounded."""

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
        self.process = subprocess.Popen([program, "--dry-run", "--loop", "--ui", "127.0.0.1:0", "--station", "bench", "--operator", "bench"],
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
                changed = json.loads(line[6:])["changed_unix_ms"]
                self.delays.append(time.time() * 1000 - changed)


def measure(station, runs, browsers, steps, done_before):
    attached = [Browser(station.port) for _ in range(browsers)]
    for browser in attached:
        browser.start()
    times = []
    for run in range(runs):
        began = time.perf_counter()
        status, body = station.request("POST", "/api/start", b"{}")
        assert status == 200, body
        station.wait_waiting(done_before + run + 1)
        times.append(time.perf_counter() - began)
    for browser in attached:
        browser.done.set()
    delays = [d for browser in attached for d in browser.delays]
    return times, delays


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--browsers", type=int, default=5)
    arguments = parser.parse_args()
    arguments.program = os.path.abspath(arguments.program)
    runs, browsers = min(arguments.runs, 1000), min(arguments.browsers, 50)
    with tempfile.TemporaryDirectory() as folder:
        station = Station(arguments.program, folder)
        try:
            station.wait_waiting(0)
            measure(station, 3, 0, 0, 0)  # warm up
            steps = station.state()["run"]["steps_total"]
            bare, _ = measure(station, runs, 0, steps, 3)
            watched, delays = measure(station, runs, browsers, steps, 3 + runs)
        finally:
            station.close()
    mean_bare, mean_watched = statistics.mean(bare), statistics.mean(watched)
    per_step_ms = 1000 * (mean_watched - mean_bare) / steps
    delays.sort()
    print(f"{runs} dry runs of {steps} steps, started from the page")
    print(f"  no browser:     {1000 * mean_bare:7.2f} ms a run (median {1000 * statistics.median(bare):.2f})")
    print(f"  {browsers} browsers:     {1000 * mean_watched:7.2f} ms a run (median {1000 * statistics.median(watched):.2f})")
    print(f"  difference:     {per_step_ms:+7.3f} ms a step (budget 1 ms)")
    if delays:
        p99 = delays[min(len(delays) - 1, int(0.99 * len(delays)))]
        print(f"  update delay:   median {statistics.median(delays):.1f} ms, 99th percentile {p99:.1f} ms, "
              f"most {delays[-1]:.1f} ms over {len(delays)} events (budget 100 ms)")
    ok = per_step_ms <= 1.0 and (not delays or delays[-1] <= 100.0)
    print("within budget" if ok else "OVER BUDGET")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
