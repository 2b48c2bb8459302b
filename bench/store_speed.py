#!/usr/bin/env python3
"""What storing costs, side by side for two builds of korvane-run, into SQLite
and into a private PostgreSQL server (tests/store/with_postgres.sh, by
re-running this script under it), each figure the min, median and max of
--repeats, with its goal beside it (docs/benchmarks.md).

    bench/store_speed.py BEFORE_KORVANE_RUN AFTER_KORVANE_RUN [--runs 300]
        [--records 3000] [--repeats 3] [--backend sqlite|postgres|both]

- A run stored on the station's path: a session of `--dry-run --loop RUNS`
  with `--db` (each run's record written to the outbox, sent and committed),
  less the same session without a database, over RUNS: ms per run.
- `--import` of RECORDS records (a dry run's record of the default plan with
  its serial, copied with new ids and serials) into a new database, less an
  import of one record that is already there (the process, its connection
  and the schema's check): records per second.
- `--collect` of RECORDS records left in its folder before it starts: from
  the first record gone from the folder (stored) to the last, records per
  second.

The two builds take turns within each repeat, each into a database of its
own."""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
WITH_POSTGRES = os.path.join(HERE, "..", "tests", "store", "with_postgres.sh")
# (figure, unit, goal on SQLite, goal on PostgreSQL, whether less is better)
FIGURES = (("a run stored on the station's path", "ms", 2.0, 5.0, True),
           ("--import", "records/s", 3000, 1500, False),
           ("--collect", "records/s", 3000, 1500, False))


def timed(command, cwd):
    began = time.monotonic()
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    elapsed = time.monotonic() - began
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({done.returncode}):\n{done.stdout[-2000:]}{done.stderr[-2000:]}")
    return elapsed


class Databases:
    """A new database of each backend for each measurement."""

    def __init__(self, folder):
        self.folder, self.count = folder, 0

    def new(self, backend):
        self.count += 1
        if backend == "sqlite":
            return os.path.join(self.folder, f"bench-{self.count}.db")
        server = os.environ["KORVANE_TEST_POSTGRES"]
        subprocess.run(["psql", server, "-qc", f"CREATE DATABASE bench_{self.count}"], check=True)
        return server.rsplit("/", 1)[0] + f"/bench_{self.count}"


def station_path(program, target, runs, folder):
    """ms per run that --db adds to a session of dry runs."""
    work = tempfile.mkdtemp(dir=folder)
    common = [program, "--dry-run", "--loop", str(runs), "--station", "bench"]
    timed([*common[:2], "--db", target, "--outbox", os.path.join(work, "outbox")], work)  # the schema
    alone = timed(common, work)
    stored = timed([*common, "--db", target, "--outbox", os.path.join(work, "outbox")], work)
    shutil.rmtree(work)
    return (stored - alone) / runs * 1000


def write_records(template, folder, count):
    os.makedirs(folder)
    for i in range(count):
        template["id"] = uuid.uuid4().hex
        template["serial"] = f"SN{uuid.uuid4().hex[:12]}"
        with open(os.path.join(folder, f"{i:06}.json"), "w") as f:
            json.dump(template, f)


def import_rate(program, target, template, records, folder):
    work = tempfile.mkdtemp(dir=folder)
    first, rest = os.path.join(work, "first"), os.path.join(work, "rest")
    write_records(template, first, 1)
    write_records(template, rest, records)
    timed([program, "--db", target, "--import", first], work)  # the schema
    alone = timed([program, "--db", target, "--import", first], work)  # already there
    whole = timed([program, "--db", target, "--import", rest], work)
    shutil.rmtree(work)
    return records / (whole - alone)


def collect_rate(program, target, template, records, folder):
    work = tempfile.mkdtemp(dir=folder)
    first, inbox = os.path.join(work, "first"), os.path.join(work, "inbox")
    write_records(template, first, 1)
    timed([program, "--db", target, "--import", first], work)  # the schema
    write_records(template, inbox, records)
    collector = subprocess.Popen([program, "--db", target, "--collect", inbox], cwd=work,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    began = None
    try:
        while True:
            left = sum(1 for name in os.listdir(inbox) if name.endswith(".json"))
            now = time.monotonic()
            if began is None and left < records:
                began, left_then = now, left
            if left == 0:
                break
            if collector.poll() is not None:
                sys.exit(f"{program} --collect ended ({collector.returncode}) with {left} records left")
            time.sleep(0.002)
    finally:
        collector.terminate()
        collector.wait()
    shutil.rmtree(work)
    # The first batch went before `began`: the rate is that of the rest.
    return left_then / (now - began)


def shown(values, unit, goal, less_is_better):
    middle = statistics.median(values)
    met = middle <= goal if less_is_better else middle >= goal
    digits = 2 if unit == "ms" else 0
    return (f"min {min(values):8.{digits}f}  median {middle:8.{digits}f}  max {max(values):8.{digits}f} {unit}"
            f"  (goal {'<=' if less_is_better else '>='} {goal:g}: {'ok' if met else 'MISSED'})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--runs", type=int, default=300)
    parser.add_argument("--records", type=int, default=3000)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--backend", choices=("sqlite", "postgres", "both"), default="both")
    args = parser.parse_args()
    if args.backend != "sqlite" and "KORVANE_TEST_POSTGRES" not in os.environ:
        os.execv(WITH_POSTGRES, [WITH_POSTGRES, sys.executable, *sys.argv])
    programs = {"before": os.path.abspath(args.before), "after": os.path.abspath(args.after)}
    backends = ("sqlite", "postgres") if args.backend == "both" else (args.backend,)
    with tempfile.TemporaryDirectory() as folder:
        template_file = os.path.join(folder, "template.json")
        timed([programs["before"], "--dry-run", "--serial", "SN1", "--json", template_file], folder)
        with open(template_file) as f:
            template = json.load(f)
        databases = Databases(folder)
        figures = {(backend, figure, build): [] for backend in backends for figure, *_ in FIGURES
                   for build in programs}
        for repeat in range(args.repeats):
            for backend in backends:
                for build, program in programs.items():
                    figures[backend, FIGURES[0][0], build].append(
                        station_path(program, databases.new(backend), args.runs, folder))
                    figures[backend, FIGURES[1][0], build].append(
                        import_rate(program, databases.new(backend), template, args.records, folder))
                    figures[backend, FIGURES[2][0], build].append(
                        collect_rate(program, databases.new(backend), template, args.records, folder))
            print(f"repeat {repeat + 1} of {args.repeats} done", file=sys.stderr, flush=True)
        print(f"the default plan's record ({len(template['rows'])} rows); station path over {args.runs} runs,"
              f" imports and collections of {args.records} records; {args.repeats} repeats")
        for backend in backends:
            for figure, unit, sqlite_goal, postgres_goal, less in FIGURES:
                goal = sqlite_goal if backend == "sqlite" else postgres_goal
                for build in programs:
                    print(f"{backend:8} {figure:35} {build:6} {shown(figures[backend, figure, build], unit, goal, less)}")


if __name__ == "__main__":
    main()
