"""korvane-run --collect: two stations (dry runs, --loop) write their records
into one outbox folder while the collector stores them; every run ends up in
the database exactly once, what no database takes is set aside with its
reason, a record still being written (or copied in slowly) is never read
half, another text under a stored id is set aside, links, pipes and strange
names are passed by or shown escaped, and a stop request ends the collector
cleanly. With KORVANE_TEST_POSTGRES set (tests/store/with_postgres.sh), the
server is also restarted while the stations write, and a record that always
runs past the statement timeout is set aside without holding back the rest.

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

    def start_collector(self, target, *options):
        log = open(os.path.join(self.tmp.name, "collect.log"), "w+")
        self.addCleanup(log.close)
        collector = subprocess.Popen([PROGRAM, "--db", target, "--collect", self.inbox, *options], stderr=log,
                                     stdout=subprocess.DEVNULL)
        self.addCleanup(lambda: collector.poll() is None and collector.kill())
        return collector, log

    def dry_run_record(self, *options):
        """The text of a new dry run's record."""
        path = os.path.join(self.tmp.name, "one.json")
        subprocess.run([PROGRAM, "--dry-run", "--json", path, *options], capture_output=True, check=True,
                       cwd=self.tmp.name)
        with open(path, encoding="utf-8") as file:
            return file.read()

    def write(self, name, text, folder=None):
        with open(os.path.join(folder or self.inbox, name), "w", encoding="utf-8") as file:
            file.write(text)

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
        collector, log = self.start_collector(target, "--settle", "1")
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

    def test_a_copy_under_a_stored_id_is_set_aside_and_links_pipes_and_strange_names_are_passed_by(self):
        target = os.path.join(self.tmp.name, "results.sqlite")
        # A copy of a record with other rows under a name that sorts first:
        # it is stored, and the genuine file is set aside, not deleted.
        genuine = self.dry_run_record()
        forged = json.loads(genuine)
        forged["rows"][0]["note"] = "forged"
        self.write("a-forged.json", json.dumps(forged))
        self.write("b-genuine.json", genuine)
        outside = os.path.join(self.tmp.name, "outside")
        os.makedirs(outside)
        self.write("record.json", self.dry_run_record(), outside)
        links = {"link-record.json": os.path.join(outside, "record.json"), "link-shadow.json": "/etc/shadow",
                 "link-environ.json": "/proc/self/environ"}
        for name, to in links.items():
            os.symlink(to, os.path.join(self.inbox, name))
        os.mkfifo(os.path.join(self.inbox, "pipe.json"))
        strange = "evil\n\x1b[2J.json"
        self.write(strange, "junk")
        collector, log = self.start_collector(target, "--settle", "1")
        rejected = os.path.join(self.inbox, "rejected")
        wait_for(lambda: os.path.isdir(rejected) and {"b-genuine.json", strange} <= set(os.listdir(rejected)), 20,
                 "the genuine copy and the junk set aside")
        time.sleep(2)  # more looks at the folder: each entry passed by is said once
        text = self.stop(collector, log, signal.SIGTERM, "SIGTERM")

        with sqlite3.connect(target) as db:
            self.assertEqual(db.execute("SELECT record FROM runs").fetchall(), [(json.dumps(forged),)])
        with open(os.path.join(rejected, "b-genuine.json.reason")) as file:
            self.assertIn("is stored already, with another text", file.read())
        self.assertEqual(sorted(os.listdir(rejected)),
                         sorted(["b-genuine.json", "b-genuine.json.reason", strange, strange + ".reason"]))
        self.assertEqual(sorted(os.listdir(self.inbox)), sorted([*links, "pipe.json", "rejected"]))
        for name in links:
            self.assertEqual(text.count(f"{name} is a symbolic link, not a record: passed by"), 1, text)
        self.assertEqual(text.count("pipe.json is a named pipe, not a record: passed by"), 1, text)
        self.assertNotIn("\x1b", text)
        self.assertIn("evil\\x0a\\x1b[2J.json", text)

    def test_a_record_copied_in_slowly_is_stored_whole(self):
        target = os.path.join(self.tmp.name, "results.sqlite")
        collector, log = self.start_collector(target)
        text = self.dry_run_record()
        with open(os.path.join(self.inbox, "copied.json"), "w", encoding="utf-8") as file:
            file.write(text[:len(text) // 2])
            file.flush()
            time.sleep(3)  # the copier stalls: the collector looks at the half file meanwhile
            file.write(text[len(text) // 2:])
        wait_for(lambda: not self.waiting(), 15, "the record stored")
        log_text = self.stop(collector, log, signal.SIGTERM, "SIGTERM")
        self.assertFalse(os.path.exists(os.path.join(self.inbox, "rejected")), log_text)
        with sqlite3.connect(target) as db:
            self.assertEqual(db.execute("SELECT record FROM runs").fetchall(), [(text,)])
        self.assertEqual(log_text.count("copied.json is no record as it is"), 1, log_text)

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

    def test_a_record_past_the_statement_timeout_is_set_aside_and_holds_back_none(self):
        base = os.environ["KORVANE_TEST_POSTGRES"]
        name = "timeout_%d" % os.getpid()
        self.psql(base, f"CREATE DATABASE {name}")
        target = base.rsplit("/", 1)[0] + "/" + name
        self.dry_run_record("--db", target)  # the schema, and one run
        # Inserting a row named "slow" takes a second, past the statement timeout of 0.2 s.
        self.psql(target, "CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS"
                          " $$ BEGIN PERFORM pg_sleep(1); RETURN NEW; END $$")
        self.psql(target, "CREATE TRIGGER slow BEFORE INSERT ON rows FOR EACH ROW"
                          " WHEN (NEW.name = 'slow') EXECUTE FUNCTION slow()")
        slow = json.loads(self.dry_run_record())
        slow["rows"][1]["name"] = "slow"
        self.write("0-slow.json", json.dumps(slow))
        for n in range(1, 6):
            self.write(f"{n}-record.json", self.dry_run_record())
        collector, log = self.start_collector(target + "?options=-c%20statement_timeout%3D200")
        rejected = os.path.join(self.inbox, "rejected")
        wait_for(lambda: os.path.exists(os.path.join(rejected, "0-slow.json")), 30, "the slow record set aside")
        text = self.stop(collector, log, signal.SIGTERM, "SIGTERM")
        self.assertEqual(self.waiting(), [])
        self.assertEqual(self.psql(target, "SELECT COUNT(*) FROM runs"), "6")
        with open(os.path.join(rejected, "0-slow.json.reason")) as file:
            self.assertIn("ran past the database's statement timeout 3 times", file.read())
        self.assertIn("0-slow.json ran past the database's statement timeout (1 of 3 times)", text)
        self.assertNotIn("collect: the database failed", text)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
