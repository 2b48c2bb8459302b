#!/usr/bin/env python3
"""One run stored into PostgreSQL through ODBC (korvane-run.exe under Wine,
psqlODBC) and through libpq (the Linux korvane-run), into one private server
(tests/store/with_postgres.sh, by re-running this script under it), in ms per
run (docs/benchmarks.md).

    bench/store_odbc.py KORVANE_RUN WINDOWS_DIR [--runs 100] [--repeats 3]

KORVANE_RUN is the Linux build's tools/korvane-run, WINDOWS_DIR the Windows
build's tests/windows/korvane_run (korvane-run.exe and its DLLs), WINEPREFIX
the Wine prefix to use. A dry run makes one record of the default plan (16
rows); it is copied with new ids into an outbox that `--flush-outbox` sends,
each run a transaction of its own as a station's is (an import writes many to
a transaction). A run's cost is the flush's time less that of a flush of the
first record again, already there (the process, its connection and the
schema's check), over the other runs."""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
WITH_POSTGRES = os.path.join(HERE, "..", "tests", "store", "with_postgres.sh")
DRIVERS = "/usr/lib/i386-linux-gnu/odbc"


def timed(command, cwd):
    began = time.monotonic()
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    elapsed = time.monotonic() - began
    if done.returncode != 0:
        sys.exit(f"{command[0]} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("korvane_run")
    parser.add_argument("windows_dir")
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    args.korvane_run, args.windows_dir = os.path.abspath(args.korvane_run), os.path.abspath(args.windows_dir)
    if "KORVANE_TEST_POSTGRES" not in os.environ:
        os.execv(WITH_POSTGRES, [WITH_POSTGRES, sys.executable, *sys.argv])
    server = os.environ["KORVANE_TEST_POSTGRES"]
    address = urllib.parse.urlparse(server)
    windows = [os.environ.get("KORVANE_WINE", "wine"), os.path.join(args.windows_dir, "korvane-run.exe")]

    with tempfile.TemporaryDirectory() as folder:
        template = os.path.join(folder, "template.json")
        timed([args.korvane_run, "--dry-run", "--json", template], folder)
        with open(template) as f:
            record = json.load(f)
        results = {"libpq (Linux)": [], "ODBC (Wine)": []}
        for repeat in range(args.repeats):
            for client in results:
                name = f"bench_{'odbc' if 'ODBC' in client else 'libpq'}_{repeat}"
                subprocess.run(["psql", server, "-qc", f"CREATE DATABASE {name}"], check=True)
                if "ODBC" in client:
                    target = (f"odbc:Driver={DRIVERS}/psqlodbcw.so;Server={address.hostname};Port={address.port};"
                              f"Database={name};UID=korvane")
                    program = windows
                else:
                    target, program = server.rsplit("/", 1)[0] + "/" + name, [args.korvane_run]
                first, again = os.path.join(folder, name + "-first"), os.path.join(folder, name + "-again")
                rest = os.path.join(folder, name + "-rest")
                for path, count in ((first, 1), (rest, args.runs)):
                    os.makedirs(path)
                    for i in range(count):
                        record["id"] = uuid.uuid4().hex
                        with open(os.path.join(path, f"{i:05}.json"), "w") as f:
                            json.dump(record, f)
                shutil.copytree(first, again)
                flush = [*program, "--db", target, "--flush-outbox", "--outbox"]
                timed([*flush, first], folder)  # the schema
                alone = timed([*flush, again], folder)  # already there
                whole = timed([*flush, rest], folder)
                results[client].append((whole - alone) / args.runs * 1000)
        print(f"one run of the default plan ({len(record['rows'])} rows) stored, ms per run over {args.runs} runs,"
              f" {args.repeats} repeats:")
        for client, figures in results.items():
            print(f"  {client:14}  min {min(figures):6.2f}  median {statistics.median(figures):6.2f}"
                  f"  max {max(figures):6.2f}")


if __name__ == "__main__":
    main()
