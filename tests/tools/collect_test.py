"""korvane-run --collect: two stations (dry runs, --loop) write their records
into one outbox folder while the collector stores them; every run ends up in
the database exactly once, what no database takes is set aside with its
reason, a record still being written is never read, and a stop request ends
the collector cleanly. With KORVANE_TEST_POSTGRES set (tests/store/
with_postgres.sh), the server is also restarted while the stations write.

    python3 collect_test.py KORVANE_RUN [unittest options]"""

import glob
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = None


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.2)
    raise AssertionError(f"not within {seconds} s: {what}")


class CollectCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.inbox = os.path.join(self.tmp.name, "inbox")
        os.makedirs(self.inbox)

    def tearDown(self):
        self.tmp.cleanup()

    def start_collector(self, target):
        log = open(os.path.join(self.tmp.name, "collect.log"), "w+")
        self.addCleanup(log.close)
        collector = subprocess.Popen([PROGRAM, "--db", target, "--collect", self.inbox], stderr=log,
                                     stdout=subprocess.DEVNULL)
        self.addCleanup(lambda: collector.poll() is None and collector.kill())
        return collector, log

    def stations(self, runs):
        """Two stations at once, each `runs` dry runs into the folder; their record ids."""
        ids = []
        started = [subprocess.Popen([PROGRAM, "--dry-run", "--station", station, "--outbox", self.inbox,
                                     "--loop", str(runs), "--json", os.path.join(self.tmp.name, station + ".json")],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=self.tmp.name)
                   for station in ("line-1", "line-2")]
        for station in started:
            self.assertEqual(station.wait(timeout=120), 0)
        for name in glob.glob(os.path.join(self.inbox, "*.json")):
            try:
                with open(name, encoding="utf-8") as file:
                    ids.append(json.load(file)["id"])
            except FileNotFoundError:
                pass  # stored and removed meanwhile: its id is in the database
        return ids

    def waiting(self):
        return glob.glob(os.path.join(self.inbox, "*.json"))

    def stop(self, collector, log, signal_number, name):
        collector.send_signal(signal_number)
        self.assertEqual(collector.wait(timeout=30), 0)
        log.seek(0)
        text = log.read()
        self.assertIn(f"collect: stopped by {name}", text)
        return text


class SqliteCollectTest(CollectCase):
    def stored(self, target):
        with sqlite3.connect(target) as db:
            return db.execute("SELECT COUNT(*), COUNT(DISTINCT id) FROM runs").fetchone()

    def test_records_are_stored_once_set_aside_when_bad_and_never_read_half(self):
        target = os.path.join(self.tmp.name, "results.sqlite")
        collector, log = self.start_collector(target)
        self.stations(10)
        # A record being written (the writer's hidden name), one that is no
        # record, and one that arrives a second time after it was stored.
        partial = os.path.join(self.inbox, ".20261201T000000000Z-x.json.1a2b3c4d.tmp")
        with open(partial, "w") as file:
            file.write('{"format": 1, "id": ')
        with open(os.path.join(self.inbox, "broken.json"), "w") as file:
            file.write("{not json")
        wait_for(lambda: not self.waiting(), 30, "every record stored")
        count, distinct = self.stored(target)
        self.assertEqual((count, distinct), (20, 20))
        with sqlite3.connect(target) as db:
            again_id, again = db.execute("SELECT id, record FROM runs LIMIT 1").fetchone()
        with open(os.path.join(self.inbox, f"again-{again_id}.json"), "w") as file:
            file.write(again)
        wait_for(lambda: not self.waiting(), 30, "the second copy taken")
        self.assertEqual(self.stored(target), (20, 20))
        self.assertTrue(os.path.exists(partial))
        rejected = os.path.join(self.inbox, "rejected")
        self.assertEqual(sorted(os.listdir(rejected)), ["broken.json", "broken.json.reason"])
        text = self.stop(collector, log, signal.SIGINT, "SIGINT")
        self.assertIn("20 record(s) stored", text)

    def test_a_folder_that_is_not_there_or_no_database_is_an_error(self):
        missing = subprocess.run([PROGRAM, "--db", os.path.join(self.tmp.name, "r.sqlite"), "--collect",
                                  os.path.join(self.tmp.name, "nowhere")], capture_output=True, text=True, timeout=30)
        self.assertEqual(missing.returncode, 2)
        self.assertIn("is not a folder", missing.stderr)
        alone = subprocess.run([PROGRAM, "--collect", self.inbox], capture_output=True, text=True, timeout=30)
        self.assertEqual(alone.returncode, 2)
        self.assertIn("--collect needs --db TARGET", alone.stderr)


@unittest.skipUnless(os.environ.get("KORVANE_TEST_POSTGRES"), "runs inside tests/store/with_postgres.sh")
class PostgresCollectTest(CollectCase):
    def psql(self, target, sql):
        return subprocess.run(["psql", target, "-tAc", sql], capture_output=True, text=True, check=True).stdout.strip()

    def test_two_stations_while_the_server_is_restarted(self):
        server = os.environ["KORVANE_TEST_POSTGRES_SERVER"]
        base = os.environ["KORVANE_TEST_POSTGRES"]
        name = "collect_%d" % os.getpid()
        self.psql(base, f"CREATE DATABASE {name}")
        target = base.rsplit("/", 1)[0] + "/" + name
        collector, log = self.start_collector(target)
        self.stations(10)
        wait_for(lambda: not self.waiting(), 30, "the first runs stored")
        subprocess.run([server, "stop"], check=True)
        try:
            self.stations(10)  # the server is down: the records wait in the folder
            time.sleep(2)
            self.assertEqual(len(self.waiting()), 20)
        finally:
            subprocess.run([server, "start"], check=True)
        self.stations(10)
        wait_for(lambda: not self.waiting(), 60, "every record stored after the restart")
        self.assertEqual(self.psql(target, "SELECT COUNT(*) || ' ' || COUNT(DISTINCT id) FROM runs"), "60 60")
        text = self.stop(collector, log, signal.SIGTERM, "SIGTERM")
        self.assertIn("collect: the database failed; trying again", text)
        self.assertIn("collect: the database is back", text)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
