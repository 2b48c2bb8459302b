#!/usr/bin/env python3
"""The sensitivity search and the FER verdict over many seeds of the
simulated tester (docs/benchmarks.md): how often a search over N frames a
level finds each level for the simulator's default handset (class II RBER
2 % at -106 dBm, FER 0.02 % at -105 dBm), and how often its FER row at
-105.5 dBm (FER 0.05 %, half the limit) passes, for the frame counts given.

    bench/sensitivity_sweep.py KORVANE_RUN [--seeds 200] [--frames 500 6000] [--parallel 4]

Every run is a dry run of korvane-run (virtual clock); the figures are the
record's, read back from --json."""

import argparse
import collections
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

PLAN = "cell\ncall 3\nsensitivity -100 -110 frames={frames}\nerrors -105.5 frames={frames}\n"


def one_run(korvane_run, folder, frames, seed):
    plan = os.path.join(folder, f"sweep-{frames}.plan")
    record = os.path.join(folder, f"run-{frames}-{seed}.json")
    done = subprocess.run([korvane_run, "--dry-run", "--resource", f"SIM::seed={seed}", "--plan", plan,
                           "--json", record], capture_output=True, text=True)
    if done.returncode not in (0, 1):
        raise RuntimeError(f"seed {seed}: exit status {done.returncode}: {done.stderr[-500:]}")
    with open(record, encoding="utf-8") as file:
        rows = json.load(file)["rows"]
    os.remove(record)
    found = next(r["value"] for r in rows if r["quantity"] == "sensitivity")
    fer = next(r["result"] for r in rows if r["quantity"] == "fer")
    return found, fer


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("korvane_run")
    parser.add_argument("--seeds", type=int, default=200)
    parser.add_argument("--frames", type=int, nargs="+", default=[500, 6000])
    parser.add_argument("--parallel", type=int, default=4)
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder, \
            concurrent.futures.ThreadPoolExecutor(arguments.parallel) as pool:
        for frames in arguments.frames:
            with open(os.path.join(folder, f"sweep-{frames}.plan"), "w", encoding="utf-8") as file:
                file.write(PLAN.format(frames=frames))
            results = list(pool.map(lambda seed: one_run(arguments.korvane_run, folder, frames, seed),
                                    range(1, arguments.seeds + 1)))
            found = collections.Counter("none" if level is None else f"{level:.0f} dBm" for level, _ in results)
            passed = sum(fer == "PASS" for _, fer in results)
            print(f"{frames} frames a level, {arguments.seeds} seeds: sensitivity "
                  + ", ".join(f"{level} {count}" for level, count in sorted(found.items(), reverse=True))
                  + f"; FER at half the limit passed {passed} of {arguments.seeds}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
