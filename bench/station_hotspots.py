"""Two of the station's costs that grew with its history, measured on dry
runs of the default plan (`korvane-run-dry --loop N`, virtual time), a
reference program beside the program, min/median/max of R repeats:

  - a run with W records waiting in the outbox (no database: a station whose
    records a collector takes), against a run with none; goal: at most
    0.1 ms a run more;
  - the session's alarms after each run (the operator's page asks for them,
    --ui): the time a run takes over runs N/2 to N against over the first
    N/2, whose difference grows with N when the alarms go over every value
    again; goal: constant, no growth.

    python3 bench/station_hotspots.py KORVANE_RUN_DRY [--reference KORVANE_RUN_DRY]
                                      [--waiting W] [--runs N] [--repeats R]

Everything runs in temporary folders; the page listens on 127.0.0.1 only."""

import argparse
import os
import statistics
import subprocess
import tempfile
import time


def timed_loop(program, runs, folder, extra):
    """Wall seconds of `runs` dry runs, each run's end seen on standard output."""
    began = time.perf_counter()
    subprocess.run([program, "--dry-run", "--loop", str(runs), *extra], cwd=folder, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - began


def outbox_cost(program, waiting, runs):
    with tempfile.TemporaryDirectory() as folder:
        outbox = os.path.join(folder, "outbox")
        os.mkdir(outbox)
        timed_loop(program, 10, folder, ["--outbox", outbox])  # warm up: the program and the folder cached
        empty = timed_loop(program, runs, folder, ["--outbox", outbox])
        # Records as the outbox names them; what they hold is never read by a count.
        for i in range(waiting):
            with open(os.path.join(outbox, f"20260101T000000.000Z-{i:032x}.json"), "w") as record:
                record.write("{}")
        full = timed_loop(program, runs, folder, ["--outbox", outbox])
    return 1000 * (full - empty) / runs


def alarms_growth(program, runs):
    """Milliseconds a run more over the second half of `runs` than over the first."""
    with tempfile.TemporaryDirectory() as folder:
        first = timed_loop(program, runs // 2, folder, ["--ui", "127.0.0.1:0"])
        whole = timed_loop(program, runs, folder, ["--ui", "127.0.0.1:0"])
    half = runs // 2
    return 1000 * ((whole - first) - first) / half


def spread(values):
    return f"{min(values):8.3f} {statistics.median(values):8.3f} {max(values):8.3f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--reference")
    parser.add_argument("--waiting", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=4000)
    parser.add_argument("--repeats", type=int, default=3)
    arguments = parser.parse_args()
    programs = {"after": os.path.abspath(arguments.program)}
    if arguments.reference:
        programs = {"before": os.path.abspath(arguments.reference), **programs}
    waiting, runs = min(arguments.waiting, 100000), min(arguments.runs, 20000)
    repeats = max(3, min(arguments.repeats, 10))
    outbox = {name: [] for name in programs}
    alarms = {name: [] for name in programs}
    for _ in range(repeats):
        for name, program in programs.items():
            outbox[name].append(outbox_cost(program, waiting, 100))
            alarms[name].append(alarms_growth(program, runs))
    print(f"{repeats} repeats; min median max (ms)")
    print(f"a run with {waiting} records waiting in the outbox, more than with none (goal <= 0.1 ms)")
    for name in programs:
        print(f"  {name:6} {spread(outbox[name])}")
    print(f"a run over runs {runs // 2} to {runs}, more than over the first {runs // 2} (goal: constant, about 0)")
    for name in programs:
        print(f"  {name:6} {spread(alarms[name])}")


if __name__ == "__main__":
    main()
