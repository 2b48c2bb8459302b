#!/usr/bin/env python3
"""Nothing lost under SIGKILL: many dry runs of korvane-run into one results
database, some of them killed outright at a random moment, several at once.
Then every run whose --json file is there (the record was complete) must be
in the database with all its rows, or wait in the outbox; after a flush,
every such run is in the database exactly as its file says.

    store_soak.py KORVANE_RUN [--db TARGET] [--runs N] [--parallel K] [--seed S]

TARGET is an SQLite file (default: a new one in a temporary folder) or a
postgresql:// URI of an empty database (read back with psql). The test suite
runs a few hundred runs per database (tests/store/CMakeLists.txt); larger
runs are for a soak by hand (docs/benchmarks.md). Exit status 0 when nothing
was lost, else 1 with one line per problem."""

import argparse
import glob
import json
import os
import random
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

# Two steps of almost no virtual time: a run is mostly the record and the database.
TINY_PLAN = "band gsm900\ncell bcch=30 tch=62\n"


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("--db", help="SQLite file or postgresql:// URI (default: a new SQLite file)")
    parser.add_argument("--runs", type=int, default=300)
    parser.add_argument("--parallel", type=int, default=4)
    parser.add_argument("--kill-share", type=float, default=0.6, help="share of the runs killed")
    parser.add_argument("--seed", type=int, default=None)
    return parser.parse_args()


def stored_runs(target):
    """{id: (record text, number of rows)} of the database."""
    query = "SELECT r.id, r.record, (SELECT COUNT(*) FROM rows w WHERE w.run_id = r.id) FROM runs r"
    if target.startswith(("postgresql://", "postgres://")):
        aggregated = f"SELECT COALESCE(json_agg(json_build_array(s.id, s.record, s.count)), '[]') FROM ({query}) s"
        out = subprocess.run(["psql", target, "-qtAX", "-c", aggregated],
                             capture_output=True, text=True, check=True).stdout
        return {run_id: (record, rows) for run_id, record, rows in json.loads(out)}
    if not os.path.exists(target):
        return {}
    with sqlite3.connect(target) as connection:
        return {run_id: (record, rows) for run_id, record, rows in connection.execute(query)}


def main():
    arguments = parse_arguments()
    seed = arguments.seed if arguments.seed is not None else random.randrange(1 << 30)
    chance = random.Random(seed)
    work = tempfile.mkdtemp(prefix="korvane-soak-")
    target = arguments.db or os.path.join(work, "results.db")
    outbox = os.path.join(work, "outbox")
    plan = os.path.join(work, "tiny.plan")
    with open(plan, "w") as file:
        file.write(TINY_PLAN)
    command = [arguments.program, "--dry-run", "--plan", plan, "--db", target, "--outbox", outbox,
               "--station", "soak"]

    # How long a run takes here: the kills fall anywhere in it.
    began = time.monotonic()
    for i in range(3):
        subprocess.run(command + ["--json", os.path.join(work, f"warm-{i}.json")], capture_output=True, check=True)
    span = 1.3 * (time.monotonic() - began) / 3

    started = time.monotonic()
    running = []  # [process, when to kill it or None]
    killed = 0

    def reap(wait_for_room):
        nonlocal killed
        while running and (len(running) >= arguments.parallel or not wait_for_room):
            now = time.monotonic()
            for entry in list(running):
                process, kill_at = entry
                if kill_at is not None and now >= kill_at:
                    if process.poll() is None:
                        process.send_signal(signal.SIGKILL)
                        killed += 1
                    entry[1] = None
                if process.poll() is not None:
                    running.remove(entry)
            time.sleep(0.0005)

    for i in range(arguments.runs):
        reap(wait_for_room=True)
        process = subprocess.Popen(command + ["--json", os.path.join(work, f"run-{i:05d}.json")],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        kill_at = time.monotonic() + chance.uniform(0, span) if chance.random() < arguments.kill_share else None
        running.append([process, kill_at])
    reap(wait_for_room=False)
    elapsed = time.monotonic() - started

    problems = []
    complete = {}
    for path in sorted(glob.glob(os.path.join(work, "*.json"))):
        with open(path, encoding="utf-8") as file:
            text = file.read()
        complete[json.loads(text)["id"]] = text  # a file that is there is whole: it was renamed into place
    stored = stored_runs(target)
    waiting = {os.path.basename(p).split("-", 1)[1][:-5] for p in glob.glob(os.path.join(outbox, "*.json"))}
    for run_id, text in complete.items():
        if run_id not in stored and run_id not in waiting:
            problems.append(f"run {run_id}: its record is complete, but it is neither stored nor in the outbox")
        elif run_id in stored and stored[run_id][1] != len(json.loads(text)["rows"]):
            problems.append(f"run {run_id}: stored with {stored[run_id][1]} rows")
    rejected = os.path.join(outbox, "rejected")
    if os.path.isdir(rejected) and os.listdir(rejected):
        problems.append(f"records set aside: {sorted(os.listdir(rejected))}")

    flush = subprocess.run([arguments.program, "--db", target, "--outbox", outbox, "--flush-outbox"],
                           capture_output=True, text=True)
    if flush.returncode != 0:
        problems.append(f"--flush-outbox exited {flush.returncode}: {flush.stderr.strip()}")
    stored = stored_runs(target)
    for run_id, text in complete.items():
        if stored.get(run_id, (None,))[0] != text:
            problems.append(f"run {run_id}: after the flush, not stored as its --json file says")

    print(f"store soak (seed {seed}): {arguments.runs} runs, {killed} killed, {len(complete)} with a complete "
          f"record, {len(waiting)} waited in the outbox, {len(stored)} stored, in {elapsed:.1f} s "
          f"against {'PostgreSQL' if target.startswith('postgres') else 'SQLite'}")
    for problem in problems:
        print("  " + problem)
    if not problems:
        subprocess.run(["rm", "-rf", work])
    else:
        print(f"  (files kept in {work})")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
