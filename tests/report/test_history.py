"""The report over the results database: every figure the database computes
against the same figure computed directly in Python over the records that
were stored, on SQLite and, inside tests/store/with_postgres.sh, on
PostgreSQL; the alarms on records made to trip each one and on records that
trip none; the bounded run list and the --run page.

The records go in through korvane-run --import (KORVANE_RUN), so that the
schema is the one the stations write."""

import collections
import contextlib
import copy
import datetime
import io
import json
import math
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_records  # noqa: E402
from korvane_report import alarms, cli, history, records, stats  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
KORVANE_RUN = os.environ.get("KORVANE_RUN") or os.path.join(HERE, "..", "..", "build", "tools", "korvane-run")
POSTGRES = os.environ.get("KORVANE_TEST_POSTGRES")


def backends():
    found = ["sqlite"]
    if POSTGRES:
        try:
            import psycopg2  # noqa: F401
            found.append("postgres")
        except ImportError:
            print("test_history: psycopg2 missing: PostgreSQL cases not run", file=sys.stderr)
    return found


# The databases korvane-run --import filled, kept as templates: {(backend, the
# records' text): (target, stations)}. Importing is most of this test's time,
# so the same records are stored once per backend and each caller is given a
# copy, which it may change as it likes.
_templates = {}
_template_folder = tempfile.TemporaryDirectory(prefix="korvane-history-")


def store(made, backend, folder, stations=1):
    """A new database of the backend holding the records as korvane-run
    stored them, shared out over `stations` imports that write at once (the
    first time these records are stored with as many); its target."""
    key = (backend, json.dumps(made, sort_keys=True))
    if key not in _templates or _templates[key][1] < stations:
        _templates[key] = (import_records(made, backend, _template_folder.name, stations), stations)
    return copy_database(_templates[key][0], backend, folder)


def import_records(made, backend, folder, stations):
    sources = [os.path.join(folder, "records-" + uuid.uuid4().hex[:8]) for _ in range(stations)]
    for index, source in enumerate(sources):
        os.makedirs(source)
        for record in made[index::stations]:
            with open(os.path.join(source, record["id"] + ".json"), "w", encoding="utf-8") as out:
                json.dump(record, out)
    target = new_database(backend, sources[0])
    imports = [subprocess.Popen([KORVANE_RUN, "--db", target, "--import", source], stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True) for source in sources]
    for done in imports:
        errors = done.communicate()[1]
        if done.returncode != 0:
            raise AssertionError(f"korvane-run --import failed: {errors[-2000:]}")
    return target


def new_database(backend, path, template=None):
    """The target of a new database: an SQLite file at path + ".sqlite", or a
    PostgreSQL database, empty or a copy of the template's."""
    if backend == "sqlite":
        return path + ".sqlite"
    import psycopg2
    name = "history_" + uuid.uuid4().hex[:12]
    with contextlib.closing(psycopg2.connect(POSTGRES)) as server:
        server.autocommit = True
        copied = f" TEMPLATE {template.rsplit('/', 1)[1]}" if template else ""
        server.cursor().execute(f"CREATE DATABASE {name}{copied}")
    return POSTGRES.rsplit("/", 1)[0] + "/" + name


def copy_database(template, backend, folder):
    target = new_database(backend, os.path.join(folder, "copy-" + uuid.uuid4().hex[:8]), template)
    if backend == "sqlite":
        shutil.copyfile(template, target)  # korvane-run has ended: the file holds the whole database
    return target


def connect(target):
    if target.startswith("postgresql://"):
        import psycopg2
        return psycopg2.connect(target)
    import sqlite3
    return sqlite3.connect(target)


def drop_after_version_9(cursor):
    """Without version 10's earlier IMEIs and seed nor version 11's operator, refusal and approvals; the
    views that name the runs' columns are gone."""
    cursor.execute("DROP TABLE approvals")
    cursor.execute("DROP INDEX runs_operator")
    for column in ("operator", "refused", "earlier_imeis", "seed"):
        cursor.execute(f"ALTER TABLE runs DROP COLUMN {column}")


def back_to_version_4(target):
    """The database as schema version 4 left it: the runs and rows, without the summaries of version 5,
    the views of version 6, the reserved attempts of version 7, the rows' ARFCN of version 8 and the
    runs' earlier IMEIs and seed of version 10, the operator and approvals of version 11."""
    with contextlib.closing(connect(target)) as db:
        cursor = db.cursor()
        for table in ("reserved_attempts", "serials"):
            cursor.execute(f"DROP TABLE {table}")
        for view in ("time_slot_width", "yield_runs", "row_facts", "run_facts"):
            cursor.execute(f"DROP VIEW {view}")
        drop_after_version_9(cursor)
        cursor.execute("ALTER TABLE rows DROP COLUMN arfcn")
        for table in ("summary_values", "summary_quantities", "summary_steps", "summary_failing", "summary_runs",
                      "summary_handsets"):
            cursor.execute(f"DROP TABLE {table}")
        for index in ("runs_handset", "runs_station_started"):
            cursor.execute(f"DROP INDEX {index}")
        cursor.execute("DELETE FROM schema_version WHERE version >= 5")
        db.commit()
    return target


def as_version_8_left_it(made, backend, folder):
    """The records in a database as schema version 8 left it: its summaries and yield_runs counting the
    station's own runs (stored as production runs, then given their kind)."""
    target = store([dict(r, run_kind="production") if r.get("run_kind") else r for r in made], backend, folder)
    marker = "%s" if backend == "postgres" else "?"
    with contextlib.closing(connect(target)) as db:
        cursor = db.cursor()
        for r in made:
            if r.get("run_kind"):
                cursor.execute(f"UPDATE runs SET run_kind = {marker}, record = {marker} WHERE id = {marker}",
                               (r["run_kind"], json.dumps(r), r["id"]))
        # run_facts as it was made before the columns of versions 10 and 11: PostgreSQL keeps it
        # with the runs' columns spelled out, SQLite as written (r.*).
        if backend == "postgres":
            cursor.execute("SELECT pg_get_viewdef('run_facts')")
            facts = re.sub(r",\s*r\.(operator|refused|earlier_imeis|seed)\b", "", cursor.fetchone()[0])
        else:
            cursor.execute("SELECT sql FROM sqlite_master WHERE name = 'run_facts'")
            facts = cursor.fetchone()[0].split(" AS ", 1)[1]
        cursor.execute("DROP VIEW yield_runs")
        cursor.execute("DROP VIEW run_facts")
        drop_after_version_9(cursor)
        cursor.execute("CREATE VIEW run_facts AS " + facts)
        cursor.execute("CREATE VIEW yield_runs AS SELECT * FROM run_facts r WHERE r.verdict NOT IN ('REWORK', 'ABORTED')")
        cursor.execute("DELETE FROM schema_version WHERE version >= 9")
        db.commit()
    return target


def migrate(target, folder):
    """korvane-run opens the database (an import of nothing), which brings it to the current schema."""
    empty = os.path.join(folder, "empty")
    os.makedirs(empty, exist_ok=True)
    done = subprocess.run([KORVANE_RUN, "--db", target, "--import", empty], capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"korvane-run could not migrate {target}: {done.stderr[-2000:]}")
    return target


def load(target, filters=records.Filters(), **limits):
    db = history.Database(target)
    try:
        return history.load_history(db, filters, **limits)
    finally:
        db.close()


def line_records():
    """A few hundred realistic runs on four stations over sixty days, with
    every verdict, then: a station whose GSM900 power at PCL 5 drifts, values
    that are null, rows without limits, runs without an IMEI, a quantity whose
    values sit exactly on a bin edge, outliers near and far from the limits,
    dry and simulated runs (make_records), handsets known by their serial."""
    made = make_records.make_records(400, seed=11)
    rng = random.Random(5)
    first = records.parse_time(made[0]["started"])
    for index, record in enumerate(made):
        days = (records.parse_time(record["started"]) - first).total_seconds() / 86400
        for row in record["rows"]:
            if record["station"] == "line2-st1" and row["name"] == "power PCL 5" and row["value"] is not None:
                row["value"] = round(row["value"] + days * 0.03, 3)
            if row["value"] is not None and rng.random() < 0.02:
                row["value"] = None
            if row["quantity"] == "rx_level" and index % 7 == 0:
                row["low"] = row["high"] = None
            if row["value"] is not None and row["low"] is not None and row["high"] is not None:
                # Outliers within the histogram's window and far beyond it.
                if index % 37 == 0:
                    row["value"] = row["high"] + 1.5 * (row["high"] - row["low"])
                elif index % 97 == 0:
                    row["value"] = row["high"] + 10 * (row["high"] - row["low"])
        if index % 13 == 0:
            record["imei"] = None
        if index % 9 == 0:
            record["serial"] = f"KV-{index % 4:04d}"
        # The station's own runs on the plans of its production runs, and
        # handsets the retest rule refused: listed, in no figure.
        if index % 31 == 5:
            record["run_kind"] = "calibration" if index % 2 else "golden-check"
        elif index % 9 == 0 and index % 5 == 0 and not record["dry_run"]:
            record.update(verdict="REWORK", exit_status=1, rows=[])
    return made


# ---- The figures computed directly from the records ---------------------------

def reference(made, filters, quantities):
    """What the database should say, from the records in Python; the bins are
    the database's (origin and width), their counts are counted here."""
    kept = [r for r in made if filters.matches(r) and (filters.include_simulated or records.simulated(r) is None)
            and r["verdict"] != "REWORK" and r.get("run_kind", "production") == "production"]
    kept.sort(key=lambda r: (r["started"], r["id"]))
    group = lambda r: (r["station"], r["band"], r["plan"], r["started"][:10])  # noqa: E731
    verdicts = collections.Counter((group(r), r["verdict"]) for r in kept)
    failing = collections.Counter((group(r), stats.row_label(w)) for r in kept for w in r["rows"]
                                  if w["result"] in ("FAIL", "ERROR"))
    first, seen = collections.Counter(), set()
    for r in counted_in_yields(kept):
        handset = r.get("serial") or r["imei"] or r["id"]
        if handset not in seen:
            seen.add(handset)
            first[(group(r), "handsets")] += 1
            first[(group(r), "passed")] += r["verdict"] == "PASS"
    values, bins = collections.defaultdict(list), collections.Counter()
    for r in kept:
        for w in r["rows"]:
            key = stats.quantity_key(w)
            if key is None:
                continue
            values[key].append(w["value"])
            q = quantities[key]
            position = (w["value"] - q.origin) / q.width
            bins[(group(r), key, 0 if position < 0 else stats.HISTOGRAM_BINS - 1 if position >= stats.HISTOGRAM_BINS
                  else int(position))] += 1
    times = collections.defaultdict(list)
    for r in kept:
        if r["verdict"] != "ABORTED":
            times[(r["station"], history.WHOLE_RUN)].append(math.floor(r["duration_s"] * 100.0))
        for w in r["rows"]:
            if w["result"] != "ABORTED":
                times[(r["station"], stats.row_label(w))].append(math.floor(w["duration_s"] * 100.0))
    return kept, verdicts, failing, first, values, bins, times


def counted_in_yields(runs):
    """The runs that count in the handsets and yields: a stopped run tested no handset to its end."""
    return [r for r in runs if r["verdict"] != "ABORTED"]


def nearest_rank(slots, share):
    ordered = sorted(slots)
    return ordered[max(1, math.ceil(share * len(ordered) - 1e-9)) - 1] / 100


class AggregateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.made = line_records()
        cls.targets = {backend: store(cls.made, backend, cls.folder.name, stations=2) for backend in backends()}
        # The same runs in a database that the migration from version 8 filled
        # again: its summaries had counted the station's own runs.
        cls.migrated = {backend + ", migrated from version 8": migrate(
            as_version_8_left_it(cls.made, backend, cls.folder.name), cls.folder.name) for backend in backends()}
        # The same runs in a database that the migration from version 4 filled,
        # as stations wrote them then: rows without their ARFCN.
        cls.made_before_arfcn = [dict(r, rows=[{k: v for k, v in w.items() if k != "arfcn"} for w in r["rows"]])
                                 for r in cls.made]
        cls.earlier = {}
        for backend in backends():
            cls.earlier[backend + ", migrated from version 4"] = migrate(
                back_to_version_4(store(cls.made_before_arfcn, backend, cls.folder.name)), cls.folder.name)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    FILTERS = [
        records.Filters(),
        records.Filters(include_simulated=True),
        records.Filters(station="line2-st1", band="GSM900"),
        records.Filters(plan="tools/plans/dual-band.plan", since=records.parse_time("2026-10-10"),
                        until=records.parse_time("2026-11-05", end_of_day=True)),
        # Part-days at either end, the whole days between them.
        records.Filters(since=records.parse_time("2026-10-10T13:30"), until=records.parse_time("2026-11-05T08:15")),
        records.Filters(since=records.parse_time("2026-10-20T00:00:00.001Z"), include_simulated=True),
        records.Filters(station="line1-st2", until=records.parse_time("2026-11-12T18:00")),
        # Not one whole day.
        records.Filters(since=records.parse_time("2026-10-02T10:00"), until=records.parse_time("2026-10-03T10:00")),
        # A handset's runs.
        records.Filters(serial="KV-0001", include_simulated=True),
    ]

    def test_the_records_hold_what_the_figures_must_cope_with(self):
        kinds = {r["verdict"] for r in self.made}
        self.assertEqual(kinds, {"PASS", "FAIL", "ERROR", "ABORTED", "REWORK"})
        self.assertEqual({r.get("run_kind") for r in self.made}, {None, "calibration", "golden-check"})
        self.assertTrue(any(w["low"] is not None for r in self.made if r.get("run_kind") for w in r["rows"]))
        self.assertTrue(any(r["imei"] is None for r in self.made))
        self.assertTrue(any(records.simulated(r) for r in self.made))
        self.assertTrue(any(w["value"] is None and w["low"] is not None for r in self.made for w in r["rows"]))

    def test_a_handsets_stopped_first_run_is_none_of_its_runs_in_the_yields(self):
        runs_of = collections.defaultdict(list)
        for r in sorted(self.made, key=lambda r: (r["started"], r["id"])):
            runs_of[r.get("serial") or r["imei"] or r["id"]].append(r["verdict"])
        self.assertTrue(any(verdicts[0] == "ABORTED" and len(verdicts) > 1 for verdicts in runs_of.values()))

    def test_a_database_before_the_views_is_refused_until_korvane_run_migrates_it(self):
        for backend in backends():
            with self.subTest(backend=backend):
                target = back_to_version_4(store(self.made[:20], backend, self.folder.name))
                with self.assertRaisesRegex(records.LoadError, "schema version 4; the report reads version 11"):
                    load(target)
                self.assertTrue(load(migrate(target, self.folder.name)).groups)

    def test_every_figure_equals_the_direct_computation(self):
        for filters in self.FILTERS:
            for made, targets in ((self.made, {**self.targets, **self.migrated}), (self.made_before_arfcn, self.earlier)):
                first_seen = None
                for backend, target in targets.items():
                    with self.subTest(backend=backend, filters=filters.description() or "all"):
                        found = load(target, filters)
                        self.check(found, filters, made)
                        # The summaries give every quantity the bins that its rows give it.
                        quantities = list(found.quantities.items())
                        first_seen = first_seen or quantities
                        self.assertEqual(quantities, first_seen)

    def check(self, found, filters, made):
        kept, verdicts, failing, first, values, bins, times = reference(made, filters, found.quantities)
        self.assertTrue(kept)
        got = lambda attribute: collections.Counter(  # noqa: E731
            {((g.station, g.band, g.plan, g.day), k): v for g in found.groups
             for k, v in getattr(g, attribute).items() if v})
        self.assertEqual(got("verdicts"), verdicts)
        self.assertEqual(got("failing"), failing)
        self.assertEqual(collections.Counter({((g.station, g.band, g.plan, g.day), name): count for g in found.groups
                                              for name, count in zip(("handsets", "passed"), g.first) if count}),
                         first)
        self.assertEqual(set(found.quantities), set(values))
        merged = stats.merge(found.groups)[3]
        for key, seen in values.items():
            quantity = found.quantities[key]
            mean, sigma = merged[key].mean_sigma(quantity)
            self.assertEqual(merged[key].n, len(seen), key)
            self.assertAlmostEqual(mean, statistics.fmean(seen), delta=1e-9 * max(1, abs(mean)), msg=key)
            if len(seen) > 1:
                self.assertAlmostEqual(sigma, statistics.stdev(seen), delta=1e-9 * max(1, sigma), msg=key)
            # Every value inside the bins but the outliers in the end bins.
            self.assertLessEqual(quantity.origin, min(v for v in seen if v >= quantity.origin))
        self.assertEqual(collections.Counter({(group, key, position): count for group, key, position, count in (
            ((g.station, g.band, g.plan, g.day), key, position, count) for g in found.groups
            for key, part in g.moments.items() for position, count in enumerate(part.bins)) if count}), bins)
        passed_at_any_run = collections.defaultdict(bool)  # handset -> passed at some run
        for r in counted_in_yields(kept):
            passed_at_any_run[r.get("serial") or r["imei"] or r["id"]] |= r["verdict"] == "PASS"
        self.assertEqual(found.final, (len(passed_at_any_run), sum(passed_at_any_run.values())))
        summary = stats.summary(found.groups, found.quantities)
        self.assertEqual(summary["runs"], len(kept))
        self.assertEqual(summary["handsets"],
                         len({r.get("serial") or r["imei"] or r["id"] for r in counted_in_yields(kept)}))
        for entry, (key, quantity) in zip(summary["capability"], found.quantities.items()):
            if entry["index"] and len(values[key]) > 1:
                low, high = quantity.low, quantity.high
                mean, sigma = statistics.fmean(values[key]), statistics.stdev(values[key])
                direct = min([x for x in (high - mean if high is not None else None,
                                          mean - low if low is not None else None) if x is not None]) / (3 * sigma)
                self.assertAlmostEqual(entry["value"], direct, places=9, msg=entry["label"])
        self.assertEqual(set(found.step_times), set(times))
        for where, slots in times.items():
            counts = found.step_times[where]
            self.assertEqual(sum(counts.values()), len(slots), where)
            self.assertEqual(history.quantile(counts, 0.5), nearest_rank(slots, 0.5), where)
            self.assertEqual(history.quantile(counts, 0.95), nearest_rank(slots, 0.95), where)

    def test_the_list_holds_the_latest_runs_and_the_not_passed_ones_up_to_a_limit(self):
        for backend, target in self.targets.items():
            with self.subTest(backend=backend):
                found = load(target, latest=10, not_passed=15)
                # Every kind of run is listed: refusals and the station's own runs too.
                kept = sorted((r for r in self.made if records.simulated(r) is None),
                              key=lambda r: (r["started"], r["id"]))
                not_passed = [r for r in kept if r["verdict"] != "PASS"]
                expected = {r["id"] for r in kept[-10:]} | {r["id"] for r in not_passed[-15:]}
                self.assertEqual([run["id"] for run in found.runs],
                                 [r["id"] for r in kept if r["id"] in expected])
                self.assertEqual(found.not_passed, len(not_passed))
                self.assertEqual(found.reworked, sum(r["verdict"] == "REWORK" for r in kept))
                self.assertEqual(found.station_runs,
                                 collections.Counter(r["run_kind"] for r in kept if r.get("run_kind")))
                listed = {run["id"]: run for run in load(target, latest=1000).runs}
                self.assertEqual(set(listed), {r["id"] for r in kept})
                for r in kept:  # the facts the list shows
                    self.assertEqual((listed[r["id"]]["serial"], listed[r["id"]]["attempt"],
                                      listed[r["id"]]["run_kind"]),
                                     (r.get("serial"), r.get("attempt"), r.get("run_kind", "production")))
                # A handset's runs, its refusals among them.
                serial = records.Filters(serial="KV-0001", include_simulated=True)
                self.assertEqual({run["id"] for run in load(target, serial).runs},
                                 {r["id"] for r in self.made if r.get("serial") == "KV-0001"})
                self.assertGreater(load(target, serial).reworked, 0)
                # The dry and simulated-tester runs the figures would have counted.
                self.assertEqual(found.left_out, collections.Counter(
                    "dry" if r["dry_run"] else "simulated" for r in self.made if records.simulated(r)
                    and r["verdict"] != "REWORK" and not r.get("run_kind")))

    def test_the_bench_estimate_is_that_of_the_plans_latest_dry_run(self):
        target = self.targets["sqlite"]
        dry = sorted((r for r in self.made if r["dry_run"]), key=lambda r: r["started"])
        expected = {r["plan"]: r["bench_estimate_s"] for r in dry}
        self.assertEqual({plan: seconds for plan, (seconds, _) in load(target).bench_estimates.items()}, expected)

    def test_one_run_comes_whole_and_an_unknown_id_is_an_error(self):
        for backend, target in self.targets.items():
            with self.subTest(backend=backend):
                db = history.Database(target)
                try:
                    self.assertEqual(history.load_run(db, self.made[3]["id"]), self.made[3])
                    with self.assertRaisesRegex(records.LoadError, "no run 0000"):
                        history.load_run(db, "0000")
                finally:
                    db.close()



class ExtremeValueTest(unittest.TestCase):
    """Values at both ends of the doubles in one group: the counts and bins
    stand, sums that leave the doubles are none, and the quantities beside
    them keep their means, read from the summaries and from the rows."""

    def test_sums_beyond_the_doubles_are_no_figure(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        huge = sys.float_info.max
        made = [r for r in make_records.make_records(60, seed=11) if not records.simulated(r)
                and (r["band"], r["plan"]) == ("gsm900", "default plan")][:3]
        self.assertEqual(len(made), 3)
        for index, (record, value) in enumerate(zip(made, (huge, -huge, 0.0))):
            record["station"], record["started"] = "st1", f"2026-12-01T0{index}:00:00.000Z"
            for row in record["rows"]:
                if row["quantity"] == "frequency_error":
                    row["value"], row["low"], row["high"] = value, -huge, huge
                elif row["quantity"] == "phase_error_rms":
                    row["high"] = 1e200
        # A period that ends within the runs' day is read from the rows.
        from_rows = records.Filters(until=records.parse_time("2026-12-01T12:00"))
        for backend in backends():
            target = store(made, backend, folder.name)
            for version, filters in (("summaries", records.Filters()), ("rows", from_rows)):
                with self.subTest(backend=backend, read_from=version):
                    found = load(target, filters)
                    kept, _, _, _, values, bins, _ = reference(made, records.Filters(), found.quantities)
                    self.assertEqual(collections.Counter(
                        {((g.station, g.band, g.plan, g.day), key, position): count for g in found.groups
                         for key, part in g.moments.items() for position, count in enumerate(part.bins) if count}),
                        bins)
                    merged = stats.merge(found.groups)[3]
                    for key, seen in values.items():
                        mean, _ = merged[key].mean_sigma(found.quantities[key])
                        self.assertEqual(merged[key].n, len(seen), key)
                        if key[1] == "frequency error":
                            # The page is given no sums, never an infinity.
                            self.assertEqual([g.moments[key].total for g in found.groups], [None], key)
                            self.assertIsNone(mean, key)
                        else:
                            self.assertAlmostEqual(mean, statistics.fmean(seen), delta=1e-9 * max(1, abs(mean)),
                                                   msg=key)

# ---- Alarms ---------------------------------------------------------------------

STATIONS = ("st-a", "st-b", "st-c")


def alarm_records(sigma=0.3, failing_station=None, drifting_station=None, slow_station=None, runs=90, seed=3):
    """runs runs per station over six days, one handset each: one quantity
    (power 31 to 35 dBm, mean 33) and a step of 1 s, all passing unless told."""
    rng = random.Random(seed)
    made, start = [], datetime.datetime(2026, 12, 1, 6, tzinfo=datetime.timezone.utc)
    for n in range(runs):
        for s, station in enumerate(STATIONS):
            started = start + datetime.timedelta(days=6 * n / runs, minutes=s)
            value = rng.gauss(33.0, sigma)
            if station == drifting_station:
                value += 1.5 * 6 * n / runs * sigma  # 9 sigma over the period
            fails = station == failing_station and n % 3 == 0
            seconds = 1.5 if station == slow_station else 1.0
            rows = [{"step": "power 5", "line": 1, "band": "GSM900", "name": "power PCL 5", "quantity": "power",
                     "pcl": 5, "level_dbm": None, "value": round(value, 3), "value_text": f"{value:.1f} dBm",
                     "unit": "dBm", "low": 31.0, "high": 35.0, "result": "FAIL" if fails else "PASS",
                     "status": 0, "note": "", "started": records.time_text(started), "duration_s": seconds}]
            made.append({
                "format": 1, "id": "%032x" % rng.getrandbits(128), "tool": "korvane-run", "tool_version": "1.1.0",
                "library_version": "1.0.0", "station": station, "resource": "GPIB0::20::INSTR", "dry_run": False,
                "plan": "p.plan", "plan_sha256": "0" * 64, "band": "gsm900",
                "imei": f"35{n:04d}{s} 12 000000 0", "limits_file": None, "started": records.time_text(started),
                "ended": records.time_text(started + datetime.timedelta(seconds=seconds)), "duration_s": seconds,
                "bench_estimate_s": None, "verdict": "FAIL" if fails else "PASS", "exit_status": 1 if fails else 0,
                "rows": rows})
    return made


class AlarmTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def alarms_of(self, made):
        found = load(store(made, "sqlite", self.folder.name))
        return alarms.all_alarms(found, stats.summary(found.groups, found.quantities))

    CASES = [
        ("none", {}, []),
        ("amber capability", {"sigma": 0.55}, [("amber", "capability", "GSM900 power PCL 5")]),
        ("red capability", {"sigma": 0.8}, [("red", "capability", "GSM900 power PCL 5")]),
        ("a station's yield", {"failing_station": "st-c"}, [("red", "yield", "st-c")]),
        ("drift", {"drifting_station": "st-b"}, [("amber", "drift", "GSM900 power PCL 5 on st-b")]),
        ("slow step", {"slow_station": "st-a"},
         [("amber", "time", "(whole run) on st-a"), ("amber", "time", "GSM900 power PCL 5 on st-a")]),
    ]

    def test_each_alarm_trips_on_its_own_records_and_none_on_good_ones(self):
        # On SQLite: the alarms are judged from the figures loaded, which
        # AggregateTest holds equal on both backends.
        for name, change, expected in self.CASES:
            with self.subTest(case=name):
                found = self.alarms_of(alarm_records(**change))
                kinds = {kind for _, kind, _ in expected}
                # A drifting station also widens the line's spread and moves the line's mean.
                got = [(a.level, a.kind, a.subject) for a in found if a.kind in kinds or not kinds]
                if name == "drift":
                    got = [entry for entry in got if "on the line" not in entry[2]]
                self.assertEqual(sorted(got), sorted(expected), [a.line() for a in found])
                for alarm in found:
                    self.assertTrue(alarm.how)

    def test_alarms_on_the_command_line_exit_1_and_print_one_line_each(self):
        quiet = store(alarm_records(), "sqlite", self.folder.name)
        loud = store(alarm_records(sigma=0.8, slow_station="st-b"), "sqlite", self.folder.name)
        for target, status, lines in ((quiet, 0, ["korvane-report: no alarm in 270 runs"]),
                                      (loud, 1, ["RED   capability GSM900 power PCL 5: Cpk ",
                                                 "AMBER time       (whole run) on st-b: median 1.50 s",
                                                 "AMBER time       GSM900 power PCL 5 on st-b"])):
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                self.assertEqual(cli.main(["--db", target, "--alarms"]), status)
            printed = out.getvalue().splitlines()
            self.assertEqual(len(printed), len(lines), printed)
            for line, start in zip(printed, lines):
                self.assertTrue(line.startswith(start), line)


class CommandLineTest(unittest.TestCase):
    def test_the_page_is_written_and_one_run_gets_its_own_page(self):
        with tempfile.TemporaryDirectory() as folder:
            made = make_records.make_records(120, seed=4)
            target = store(made, "sqlite", folder)
            page = os.path.join(folder, "line.html")
            with contextlib.redirect_stdout(io.StringIO()):
                self.assertEqual(cli.main(["--db", target, "-o", page]), 0)
                chosen = made[7]["id"]
                self.assertEqual(cli.main(["--db", target, "--run", chosen, "-o", os.path.join(folder, "one.html")]),
                                 0)
            with open(page, encoding="utf-8") as file:
                text = file.read()
            data = json.loads(text.split('id="report-data">', 1)[1].split("</script>", 1)[0])
            self.assertTrue(all(run[15] is None for run in data["runs"]))  # no run's rows in the page
            self.assertIn("--run {id} -o run-{id}.html", data["listed"]["command"])
            with open(os.path.join(folder, "one.html"), encoding="utf-8") as file:
                one = json.loads(file.read().split('id="report-data">', 1)[1].split("</script>", 1)[0])
            self.assertEqual([run[0] for run in one["runs"]], [chosen])
            self.assertEqual(len(one["runs"][0][15]), len(made[7]["rows"]))
            with contextlib.redirect_stderr(io.StringIO()) as stderr:
                self.assertEqual(cli.main(["--db", target, "--run", "f" * 32, "-o", page]), 1)
            self.assertIn("no run ffff", stderr.getvalue())

    def test_a_line_of_simulated_runs_alone_says_they_were_left_out(self):
        with tempfile.TemporaryDirectory() as folder:
            made = [r for r in make_records.make_records(40, seed=4) if records.simulated(r)]
            target = store(made, "sqlite", folder)
            # The page, and the alarms, which have nothing to judge: neither is a quiet line.
            for options in (["-o", os.path.join(folder, "line.html")], ["--alarms"]):
                with contextlib.redirect_stderr(io.StringIO()) as stderr, \
                        contextlib.redirect_stdout(io.StringIO()) as stdout:
                    self.assertEqual(cli.main(["--db", target, *options]), 1, options)
                self.assertIn(f"no run in {target}; {len(made)} dry or simulated-tester run(s) left out "
                              f"(--include-simulated counts them)", stderr.getvalue())
                self.assertNotIn("no alarm", stdout.getvalue())

    def test_a_table_the_figures_need_missing_is_an_error_from_either_connection(self):
        """The yields and step times are read on a second connection, the rest on the first."""
        with tempfile.TemporaryDirectory() as folder:
            made = make_records.make_records(40, seed=4)
            for table in ("summary_handsets", "summary_steps", "summary_values"):
                with self.subTest(table=table):
                    target = store(made, "sqlite", folder)
                    with contextlib.closing(connect(target)) as db, db:
                        db.execute(f"DROP TABLE {table}")
                    with contextlib.redirect_stderr(io.StringIO()) as stderr:
                        self.assertEqual(cli.main(["--db", target, "-o", os.path.join(folder, "line.html")]), 1)
                    self.assertIn(f"no such table: {table}", stderr.getvalue())
                    self.assertFalse(os.path.exists(os.path.join(folder, "line.html")))


if __name__ == "__main__":
    unittest.main()
