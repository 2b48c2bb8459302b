#!/usr/bin/env python3
"""korvane-report over a long history: N realistic runs bulk-loaded into an
SQLite file and into a private PostgreSQL server (started like
tests/store/with_postgres.sh does, by re-running this script under it), then
the report of the whole period and of one station's week, timed, with the
reporting side's peak memory and the page's size (docs/benchmarks.md).

    bench/history_bench.py KORVANE_RUN --runs 1000000 [--backend sqlite|postgres|both] [--folder DIR]

The runs are made from a pool of records of tests/report/make_records.py,
each used again with a new id, station (one of ten), start time (spread over
30 days) and IMEI: the values have the generator's spread; making each of a
million runs afresh would take longer than loading them. The schema is the
one korvane-run creates (it stores the first run), taken back to version 4
(without the report's summaries); the rest goes in by bulk load (SQLite:
executemany in one transaction; PostgreSQL: COPY), and korvane-run then
brings the database to the current version, which fills the summaries from
the rows as a line's database gets them when its stations are updated. The
record column holds a short stand-in for all but the pool's runs: the
report's queries never read it, and the full texts would add some 10 GB.
--reuse keeps an SQLite file of the same size from an earlier run."""

import argparse
import csv
import datetime
import io
import json
import os
import random
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "report"))
import make_records  # noqa: E402

REPORT = os.path.join(ROOT, "tools", "report", "korvane-report")
# The report's interpreter: Debian's, which has psycopg2 (python3-psycopg2), unless told.
REPORT_PYTHON = os.environ.get("KORVANE_REPORT_PYTHON") or (
    "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable)
STATIONS = [f"line{1 + i // 5}-st{1 + i % 5}" for i in range(10)]
FIRST_DAY = datetime.datetime(2026, 11, 1, 6, tzinfo=datetime.timezone.utc)
DAYS = 30
POOL = 3000

RUN_COLUMNS = ("id", "format", "tool", "tool_version", "library_version", "station", "resource", "dry_run", "plan",
               "plan_sha256", "band", "imei", "limits_file", "started", "ended", "duration_s", "bench_estimate_s",
               "verdict", "exit_status", "record")
ROW_COLUMNS = ("run_id", "position", "step", "line", "band", "name", "quantity", "pcl", "level_dbm", "value",
               "value_text", "unit", "low", "high", "result", "status", "note", "started", "duration_s", "points",
               "point_limits")


def time_text(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + f"{moment.microsecond // 1000:03d}Z"


def runs(count, seed=1):
    """(run tuple, [row tuples]) for count runs in start order."""
    rng = random.Random(seed)
    pool = make_records.make_records(POOL, seed=seed)
    for index in range(count):
        base = pool[rng.randrange(POOL)]
        started = FIRST_DAY + datetime.timedelta(seconds=DAYS * 86400 * (index + rng.random()) / count)
        run_id = "%032x" % rng.getrandbits(128)
        imei = f"35{rng.randrange(10**4):04d} 12 {rng.randrange(10**6):06d} 0" if base["imei"] else None
        start_text = time_text(started)
        ended = time_text(started + datetime.timedelta(seconds=base["duration_s"]))
        record = json.dumps(base) if index < POOL else '{"format": 1, "bench": "stand-in"}'
        run = (run_id, 1, "korvane-run", "1.1.0", "1.0.0", STATIONS[rng.randrange(len(STATIONS))], base["resource"],
               base["dry_run"], base["plan"], base["plan_sha256"], base["band"], imei, None, start_text, ended,
               base["duration_s"], base["bench_estimate_s"] if base["dry_run"] else None, base["verdict"],
               base["exit_status"], record)
        rows = []
        for position, row in enumerate(base["rows"]):
            rows.append((run_id, position, row["step"], row["line"], row["band"], row["name"], row["quantity"],
                         row.get("pcl"), row.get("level_dbm"), row.get("value"), row["value_text"], row["unit"],
                         row.get("low"), row.get("high"), row["result"], row.get("status"), row["note"], start_text,
                         row["duration_s"], json.dumps(row["points"]) if "points" in row else None,
                         json.dumps(row["point_limits"]) if "point_limits" in row else None))
        yield run, rows


def create_schema(korvane_run, target, folder):
    """The schema as korvane-run makes it: it stores one dry run."""
    made = subprocess.run([korvane_run, "--dry-run", "--station", "bench", "--db", target, "--outbox",
                           os.path.join(folder, "outbox")], capture_output=True, text=True, cwd=folder)
    if made.returncode != 0:
        raise SystemExit("korvane-run could not create the schema: " + made.stderr[-2000:])


VIEWS = ("time_slot_width", "yield_runs", "row_facts", "run_facts")


def back_to_version_4(backend, target):
    """The schema as version 4 left it: the rows' ARFCN of version 8, the tables of version 7, the views of
    version 6, the summary tables and the indexes of version 5 dropped."""
    find = ("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'summary%'" if backend == "sqlite"
            else "SELECT tablename FROM pg_tables WHERE tablename LIKE 'summary%'")
    if backend == "sqlite":
        db = sqlite3.connect(target)
        with db:
            db.execute("DROP TABLE reserved_attempts")
            db.execute("DROP TABLE serials")
            for view in VIEWS:
                db.execute(f"DROP VIEW {view}")
            db.execute("ALTER TABLE rows DROP COLUMN arfcn")
            for (table,) in db.execute(find).fetchall():
                db.execute(f"DROP TABLE {table}")
            db.execute("DROP INDEX runs_handset")
            db.execute("DROP INDEX runs_station_started")
            db.execute("DELETE FROM schema_version WHERE version >= 5")
        db.close()
        return
    tables = subprocess.run(["psql", target, "-qAtc", find], capture_output=True, text=True, check=True).stdout.split()
    script = ("DROP TABLE reserved_attempts, serials;\n"
              f"DROP VIEW {', '.join(VIEWS)};\n"
              "ALTER TABLE rows DROP COLUMN arfcn;\n"
              f"DROP TABLE {', '.join(tables)};\n"  # at once: summary_values refers to summary_quantities
              "DROP INDEX runs_handset; DROP INDEX runs_station_started;\n"
              "DELETE FROM schema_version WHERE version >= 5;\n")
    subprocess.run(["psql", target, "-q", "-v", "ON_ERROR_STOP=1"], input=script, text=True, check=True)


def migrate(korvane_run, target, folder):
    """korvane-run opens the database (an import of an empty folder): the migration fills the summaries."""
    empty = os.path.join(folder, "empty")
    os.makedirs(empty, exist_ok=True)
    done = subprocess.run([korvane_run, "--db", target, "--import", empty], capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit("korvane-run could not migrate the database: " + done.stderr[-2000:])


def load_sqlite(target, count):
    db = sqlite3.connect(target)
    db.execute("PRAGMA journal_mode = OFF")
    db.execute("PRAGMA synchronous = OFF")
    db.execute("PRAGMA cache_size = -1000000")
    run_sql = f"INSERT INTO runs ({', '.join(RUN_COLUMNS)}) VALUES ({', '.join('?' * len(RUN_COLUMNS))})"
    row_sql = f"INSERT INTO rows ({', '.join(ROW_COLUMNS)}) VALUES ({', '.join('?' * len(ROW_COLUMNS))})"
    batch_runs, batch_rows = [], []
    with db:
        for run, rows in runs(count):
            batch_runs.append(run)
            batch_rows += rows
            if len(batch_runs) >= 20000:
                db.executemany(run_sql, batch_runs)
                db.executemany(row_sql, batch_rows)
                batch_runs, batch_rows = [], []
        db.executemany(run_sql, batch_runs)
        db.executemany(row_sql, batch_rows)
    db.execute("ANALYZE")
    db.close()


def copy_text(values):
    """One line of PostgreSQL's COPY text format."""
    out = []
    for value in values:
        if value is None:
            out.append("\\N")
        elif isinstance(value, bool):
            out.append("t" if value else "f")
        elif isinstance(value, str):
            out.append(value.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r"))
        else:
            out.append(repr(value))
    return "\t".join(out) + "\n"


def load_postgres(target, count, folder):
    runs_file, rows_file = os.path.join(folder, "runs.copy"), os.path.join(folder, "rows.copy")
    with open(runs_file, "w", encoding="utf-8") as run_out, open(rows_file, "w", encoding="utf-8") as row_out:
        for run, rows in runs(count):
            run_out.write(copy_text(run))
            row_out.write("".join(copy_text(row) for row in rows))
    script = (f"\\copy runs ({', '.join(RUN_COLUMNS)}) FROM '{runs_file}'\n"
              f"\\copy rows ({', '.join(ROW_COLUMNS)}) FROM '{rows_file}'\nANALYZE;\n")
    subprocess.run(["psql", target, "-q", "-v", "ON_ERROR_STOP=1"], input=script, text=True, check=True)
    os.unlink(runs_file)
    os.unlink(rows_file)


def report(target, folder, *options):
    """(seconds, peak memory in MB of the reporting process, page bytes, its summary line)."""
    page = os.path.join(folder, "page.html")
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        began = time.monotonic()
        # GNU time forks the report from a small process of its own: the
        # peak is the report's, not the largest of this script's (a child
        # forked from here would count this script's memory as its own).
        done = subprocess.run(["/usr/bin/time", "-f", "%M", REPORT_PYTHON, REPORT, "--db", target, "-o", page,
                               *options], stdout=out, stderr=err)
        seconds = time.monotonic() - began
        out.seek(0)
        err.seek(0)
        errors = err.read()
        if done.returncode != 0:
            raise SystemExit("korvane-report failed: " + errors[-2000:])
        peak_kb = int(errors.strip().splitlines()[-1])
        return seconds, peak_kb / 1024, os.path.getsize(page), out.read().strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("korvane_run")
    parser.add_argument("--runs", type=int, default=100_000)
    parser.add_argument("--backend", choices=("sqlite", "postgres", "both"), default="both")
    parser.add_argument("--folder", help="where the SQLite file and the load files go (default: a temporary one)")
    parser.add_argument("--reuse", action="store_true",
                        help="report on the SQLite file that an earlier run left in --folder")
    arguments = parser.parse_args()
    if arguments.backend in ("postgres", "both") and not os.environ.get("KORVANE_TEST_POSTGRES"):
        # A private server around this script, stopped and removed after it.
        os.execv(os.path.join(ROOT, "tests", "store", "with_postgres.sh"),
                 [os.path.join(ROOT, "tests", "store", "with_postgres.sh"), sys.executable, *sys.argv])
    if not os.path.exists("/usr/bin/time"):
        raise SystemExit("the peak memory is measured with GNU time: apt-get install time")
    folder = arguments.folder or tempfile.mkdtemp(prefix="korvane-history-bench-")
    os.makedirs(folder, exist_ok=True)
    week = ["--station", STATIONS[3], "--since", "2026-11-10", "--until", "2026-11-16"]
    for backend in (("sqlite", "postgres") if arguments.backend == "both" else (arguments.backend,)):
        if backend == "sqlite":
            target = os.path.join(folder, f"history-{arguments.runs}.sqlite")
            if os.path.exists(target) and not arguments.reuse:
                os.unlink(target)
        else:
            base = os.environ["KORVANE_TEST_POSTGRES"]
            name = f"history_{arguments.runs}"
            subprocess.run(["psql", base, "-qc", f"DROP DATABASE IF EXISTS {name}"], check=True)
            subprocess.run(["psql", base, "-qc", f"CREATE DATABASE {name}"], check=True)
            target = base.rsplit("/", 1)[0] + "/" + name
        if backend == "postgres" or not os.path.exists(target):
            create_schema(arguments.korvane_run, target, folder)
            back_to_version_4(backend, target)
            began = time.monotonic()
            if backend == "sqlite":
                load_sqlite(target, arguments.runs)
            else:
                load_postgres(target, arguments.runs, folder)
            loaded = time.monotonic()
            migrate(arguments.korvane_run, target, folder)
            filled = time.monotonic()
            print(f"{backend}: {arguments.runs} runs loaded in {loaded - began:.1f} s, summaries filled by the"
                  f" migration in {filled - loaded:.1f} s", flush=True)
        for name, options in (("whole period", ()), ("one station, one week", week)):
            seconds, peak, size, line = report(target, folder, *options)
            print(f"{backend}: {name}: {seconds:.1f} s, peak memory {peak:.0f} MB, page {size / 1e6:.2f} MB"
                  f" | {line}", flush=True)


if __name__ == "__main__":
    main()
