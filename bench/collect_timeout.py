"""The collector and a record that runs past PostgreSQL's statement timeout:
a record of many rows and distinct names (15,000 rows of 5,000 names by
default) ahead of a few ordinary ones in the collector's folder, against a
private PostgreSQL server with the store's own timeouts (10 s), as a line
would have it. Prints how long one insert of the large record takes without
a timeout, when the ordinary records were stored, and when and why the large
one was set aside.

    python3 bench/collect_timeout.py KORVANE_RUN [--rows N] [--names N] [--others N]

It runs itself under tests/store/with_postgres.sh."""

import argparse
import copy
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def dry_run_record(program, folder):
    path = os.path.join(folder, "one.json")
    subprocess.run([program, "--dry-run", "--json", path], capture_output=True, check=True, cwd=folder)
    with open(path, encoding="utf-8") as file:
        return json.load(file)


def large_record(record, rows, names):
    """The record with `rows` measured rows of `names` distinct names."""
    template = next(row for row in record["rows"] if row["value"] is not None and row["high"] is not None)
    record["rows"] = []
    for i in range(rows):
        row = copy.deepcopy(template)
        row["name"] = f"{template['name']} #{i % names}"
        row["value"] = template["value"] + (i % 97) * 0.01
        record["rows"].append(row)
    return record


def psql(target, sql, check=True):
    return subprocess.run(["psql", target, "-tAc", sql], capture_output=True, text=True, check=check).stdout.strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--rows", type=int, default=15000)
    parser.add_argument("--names", type=int, default=5000)
    parser.add_argument("--others", type=int, default=5)
    parser.add_argument("--deadline", type=float, default=300.0, help="seconds to wait for the collector")
    arguments = parser.parse_args()
    if not os.environ.get("KORVANE_TEST_POSTGRES"):
        script = os.path.join(ROOT, "tests", "store", "with_postgres.sh")
        os.execv(script, [script, sys.executable, *sys.argv])
    program = os.path.abspath(arguments.program)
    base = os.environ["KORVANE_TEST_POSTGRES"]
    with tempfile.TemporaryDirectory() as folder:
        inbox = os.path.join(folder, "inbox")
        os.makedirs(inbox)
        target = base.rsplit("/", 1)[0] + "/collect_timeout"
        psql(base, "CREATE DATABASE collect_timeout")
        large = large_record(dry_run_record(program, folder), arguments.rows, arguments.names)

        # One insert of the large record into a database of its own, without a timeout.
        alone = base.rsplit("/", 1)[0] + "/collect_alone"
        psql(base, "CREATE DATABASE collect_alone")
        large_folder = os.path.join(folder, "large")
        os.makedirs(large_folder)
        with open(os.path.join(large_folder, "large.json"), "w", encoding="utf-8") as file:
            json.dump(large, file)
        began = time.monotonic()
        imported = subprocess.run([program, "--db", alone + "?options=-c%20statement_timeout%3D0", "--import",
                                   large_folder], capture_output=True, text=True)
        print(f"the large record ({arguments.rows} rows, {arguments.names} names) stored alone, no timeout: "
              f"{time.monotonic() - began:.1f} s ({(imported.stdout + imported.stderr).strip().splitlines()[-1]})")

        with open(os.path.join(inbox, "0-large.json"), "w", encoding="utf-8") as file:
            json.dump(large, file)
        for n in range(1, arguments.others + 1):
            with open(os.path.join(inbox, f"{n}-record.json"), "w", encoding="utf-8") as file:
                json.dump(dry_run_record(program, folder), file)
        log_path = os.path.join(folder, "collect.log")
        with open(log_path, "w+") as log:
            began = time.monotonic()
            collector = subprocess.Popen([program, "--db", target, "--collect", inbox], stderr=log,
                                         stdout=subprocess.DEVNULL)
            others_stored = set_aside = None
            rejected = os.path.join(inbox, "rejected", "0-large.json")
            while time.monotonic() - began < arguments.deadline and set_aside is None:
                time.sleep(0.2)
                if others_stored is None and psql(target, "SELECT COUNT(*) FROM runs", check=False) == str(arguments.others):
                    others_stored = time.monotonic() - began
                if os.path.exists(rejected):
                    set_aside = time.monotonic() - began
            collector.send_signal(signal.SIGTERM)
            collector.wait(timeout=60)
            log.seek(0)
            text = log.read()
        stored = psql(target, "SELECT COUNT(*) FROM runs")
        print(f"the {arguments.others} ordinary records stored after "
              + (f"{others_stored:.1f} s" if others_stored is not None else "(not within the deadline)"))
        print("the large record set aside after " + (f"{set_aside:.1f} s" if set_aside is not None
                                                     else "(not within the deadline)"))
        print(f"runs stored: {stored} of {arguments.others + 1}")
        for line in text.splitlines():
            if "0-large.json" in line:
                print("  " + line[:200])


if __name__ == "__main__":
    main()
