#!/usr/bin/env python3
"""`korvane-report --serial` over a long history whose runs got their serials
after the planner's statistics were last taken, before and after a newer
korvane-run opened the database (docs/benchmarks.md).

    bench/serial_report.py BEFORE_KORVANE_RUN AFTER_KORVANE_RUN [--runs 1000000]
        [--backend sqlite|postgres|both] [--repeats 3] [--folder DIR] [--reuse]

The database is loaded as bench/history_bench.py loads it (its runs, by bulk
load at schema version 4), BEFORE_KORVANE_RUN brings it to its own version
(which fills the summaries and takes the statistics of runs that have no
serials yet), and then every run gets a serial, three runs to a handset, as a
line's database whose stations began to scan serials after its migration to
version 5. The report of one handset's runs is timed `--repeats` times; then
AFTER_KORVANE_RUN opens the database (an import of an empty folder, timed:
its migration) and the report is timed again, each with the query plan that
SQLite (EXPLAIN QUERY PLAN) or PostgreSQL (EXPLAIN) chooses for the handset's
runs. PostgreSQL runs in a private server (tests/store/with_postgres.sh);
its autovacuum may take the statistics again by itself meanwhile, as it
would on a line. --reuse starts again from the SQLite file that an earlier
run left in --folder, in the state before (a copy of it is measured)."""

import argparse
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import history_bench  # noqa: E402

GOAL_S = 0.2
GIVE_SERIALS = ("UPDATE runs SET serial = s.serial FROM (SELECT id, 'SN' || CAST(1000000 + ROW_NUMBER() OVER"
                " (ORDER BY started, id) / 3 AS TEXT) AS serial FROM runs) s WHERE s.id = runs.id")


def middle_serial(runs):
    """A handset in the middle of the history: three runs."""
    return f"SN{1000000 + runs // 6}"


def serial_runs(serial):
    return ("SELECT id, started, verdict FROM runs r WHERE r.verdict NOT IN ('REWORK', 'REFUSED')"
            f" AND r.run_kind = 'production' AND r.serial = '{serial}' ORDER BY r.started")


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{command[0]} failed ({done.returncode}): {done.stderr[-2000:]}")
    return done.stdout


def psql(target, sql):
    return run(["psql", target, "-qAtX", "-v", "ON_ERROR_STOP=1", "-c", sql])


def plan(backend, target, serial):
    if backend == "sqlite":
        db = sqlite3.connect(target)
        found = "; ".join(row[-1] for row in db.execute("EXPLAIN QUERY PLAN " + serial_runs(serial)))
        db.close()
        return found
    return "; ".join(line.strip() for line in psql(target, "EXPLAIN " + serial_runs(serial)).splitlines()
                     if "Scan" in line or "Index" in line)


def reports(target, folder, repeats, serial):
    times = []
    for _ in range(repeats):
        seconds, _, _, line = history_bench.report(target, folder, "--serial", serial)
        times.append(seconds)
    return times, line


def shown(label, times):
    verdict = "ok" if statistics.median(times) <= GOAL_S else "MISSED"
    return (f"{label:7} min {min(times):6.2f}  median {statistics.median(times):6.2f}  max {max(times):6.2f} s"
            f"  (goal <= {GOAL_S} s: {verdict})")


def measure(backend, arguments, folder):
    if backend == "sqlite":
        kept = os.path.join(folder, f"serial-{arguments.runs}-before.sqlite")
        target = os.path.join(folder, f"serial-{arguments.runs}.sqlite")
        if not (arguments.reuse and os.path.exists(kept)):
            for path in (kept, kept + "-wal", kept + "-shm"):
                if os.path.exists(path):
                    os.unlink(path)
            build(backend, kept, arguments, folder)
        shutil.copyfile(kept, target)
        for suffix in ("-wal", "-shm"):
            if os.path.exists(target + suffix):
                os.unlink(target + suffix)
    else:
        base = os.environ["KORVANE_TEST_POSTGRES"]
        name = f"serial_{arguments.runs}"
        psql(base, f"DROP DATABASE IF EXISTS {name}")
        psql(base, f"CREATE DATABASE {name}")
        target = base.rsplit("/", 1)[0] + "/" + name
        build(backend, target, arguments, folder)
    serial = middle_serial(arguments.runs)
    print(f"{backend}: plan before: {plan(backend, target, serial)}", flush=True)
    before, line = reports(target, folder, arguments.repeats, serial)
    print(f"{backend}: {shown('before', before)} | {line}", flush=True)
    began = time.monotonic()
    history_bench.migrate(arguments.after, target, folder)
    print(f"{backend}: the newer korvane-run opened the database in {time.monotonic() - began:.1f} s", flush=True)
    print(f"{backend}: plan after: {plan(backend, target, serial)}", flush=True)
    after, line = reports(target, folder, arguments.repeats, serial)
    print(f"{backend}: {shown('after', after)} | {line}", flush=True)


def build(backend, target, arguments, folder):
    history_bench.create_schema(arguments.before, target, folder)
    history_bench.back_to_version_4(backend, target)
    began = time.monotonic()
    if backend == "sqlite":
        history_bench.load_sqlite(target, arguments.runs)
    else:
        history_bench.load_postgres(target, arguments.runs, folder)
    history_bench.migrate(arguments.before, target, folder)
    if backend == "sqlite":
        db = sqlite3.connect(target)
        with db:
            db.execute(GIVE_SERIALS)
        db.close()
    else:
        psql(target, GIVE_SERIALS)
    print(f"{backend}: {arguments.runs} runs loaded, migrated and given serials in {time.monotonic() - began:.0f} s",
          flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--runs", type=int, default=1_000_000)
    parser.add_argument("--backend", choices=("sqlite", "postgres", "both"), default="both")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--folder", help="where the SQLite files go (default: a temporary folder)")
    parser.add_argument("--reuse", action="store_true", help="start from the SQLite file of an earlier run")
    arguments = parser.parse_args()
    arguments.before, arguments.after = os.path.abspath(arguments.before), os.path.abspath(arguments.after)
    if arguments.backend in ("postgres", "both") and not os.environ.get("KORVANE_TEST_POSTGRES"):
        script = os.path.join(ROOT, "tests", "store", "with_postgres.sh")
        os.execv(script, [script, sys.executable, *sys.argv])
    folder = arguments.folder or tempfile.mkdtemp(prefix="korvane-serial-bench-")
    os.makedirs(folder, exist_ok=True)
    for backend in ("sqlite", "postgres") if arguments.backend == "both" else (arguments.backend,):
        measure(backend, arguments, folder)
    if not arguments.folder:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
