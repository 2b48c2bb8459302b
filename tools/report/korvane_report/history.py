"""The figures of a long history, computed by the results database itself:
korvane-report never holds more than the aggregates and a bounded list of
runs, whatever the number of runs.

Each figure is SQL that SQLite and PostgreSQL both understand. The runs a
report covers are narrowed in every query by station, band, plan, start time
and kind of run (bench runs, or dry and simulated-tester runs too), like
records.Filters does for files.

What a run and a row are to the figures is the store's to say (schema
version 6, tools/store/run_facts.h): the runs and rows are read through its
views, run_facts and row_facts (a run's handset, day, kind and time slot, a
row's time slot and value near its limits), and the handsets and yields
from yield_runs (the runs that count in them: no refusal, no stopped run).

The figures of whole days come from the summaries that the store keeps per
station, day, band, plan and kind of run (schema version 5,
tools/store/summaries.cpp): a few rows per group instead of every row of its
runs. What they cannot answer is read from the runs and their rows: the
part-days at the ends of a period that does not begin or end at midnight and
a handset's runs (--serial). The
first-pass and final yields come from each handset's first run of every
day (summary_handsets) unless a station, band or plan is asked for; each
station's latest first runs and the list of runs come from the runs always.
The yields and the step times are read on a second connection, beside the
rest (load_apart).

What comes back is what stats.py computes from records, in the same shapes:
Quantity objects with their bins, Group objects per station, band, plan and
day, each with its verdict counts, failing rows, moments per quantity and
first-pass counts, plus the step times and the list of runs the page shows."""

import concurrent.futures
import datetime
import itertools
import json
import math
import operator
import os
import sys
import urllib.parse
from collections import Counter
from dataclasses import dataclass, field

from . import records, stats

# The runs the page lists: the latest of the period, and its failed, errored
# and aborted runs, newest first, up to a limit each.
LATEST_RUNS = 200
NOT_PASSED_RUNS = 2000
WHOLE_RUN = "(whole run)"
# The station's own kinds of run (docs/calibration.md), named so that the
# index runs_run_kind finds them.
STATION_RUN_KINDS = "'calibration', 'golden-check'"


class Database:
    """One read-only connection to the results database, with its dialect."""

    def __init__(self, target):
        self.target = target
        self.name = records.database_name(target)  # messages never show a password
        self.postgres = target.startswith(("postgresql://", "postgres://"))
        if self.postgres:
            try:
                import psycopg2  # Debian: python3-psycopg2
            except ImportError as error:
                raise records.LoadError(f"{self.name}: PostgreSQL needs psycopg2 (python3-psycopg2) for "
                                        f"{sys.executable}: {error}") from error
            self.errors = psycopg2.Error
            try:
                self.connection = psycopg2.connect(target)
                self.connection.set_session(readonly=True)
                # A cursor read to its end is planned as a whole query (a
                # server-side cursor is otherwise planned for its first
                # rows: sorted aggregates, no parallel scan), and the
                # aggregates get the memory to hash their groups.
                self.connection.cursor().execute("SET cursor_tuple_fraction = 1.0; SET work_mem = '64MB'")
            except self.errors as error:
                raise records.LoadError(f"{self.name}: {error}".strip()) from error
        else:
            import sqlite3
            self.errors = sqlite3.Error
            if not os.path.isfile(target):
                raise records.LoadError(f"{target}: no such database file")
            uri = "file:" + urllib.parse.quote(os.path.abspath(target)) + "?mode=ro"
            self.connection = sqlite3.connect(uri, uri=True)

    def another(self):
        """A connection of its own to the same database, for a query run beside this one's."""
        return Database(self.target)

    def check_version(self):
        """LoadError unless the database's views and summaries are those the figures read (FACTS_VERSION)."""
        version = self.query("SELECT MAX(version) FROM schema_version")[0][0] or 0
        if version < FACTS_VERSION:
            raise records.LoadError(
                f"{self.name}: schema version {version}; the report reads version {FACTS_VERSION} and later,"
                f" which korvane-run brings the database to when it next opens it"
                f" (korvane-run --db TARGET --import EMPTY_FOLDER does)")

    def query(self, sql, parameters=()):
        if self.postgres:
            sql = sql.replace("?", "%s")
        try:
            cursor = self.connection.cursor()
            cursor.execute(sql, list(parameters))
            return cursor.fetchall()
        except self.errors as error:
            raise records.LoadError(f"{self.name}: {error}".strip()) from error

    def stream(self, sql, parameters=()):
        """The rows one at a time, never all in memory: a server-side cursor on PostgreSQL."""
        if self.postgres:
            sql = sql.replace("?", "%s")
        try:
            cursor = self.connection.cursor(name="korvane_stream") if self.postgres else self.connection.cursor()
            if self.postgres:
                cursor.itersize = 50_000
            cursor.execute(sql, list(parameters))
            yield from cursor
            cursor.close()
        except self.errors as error:
            raise records.LoadError(f"{self.name}: {error}".strip()) from error

    def close(self):
        self.connection.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


def run_conditions(filters, kinds=True, ranges=None, alias="r", figures=True):
    """The WHERE clause on runs `alias` for the filters, and its parameters;
    the runs started in one of `ranges` (a list of (since, until), either
    None for an open end) in place of the filters' period when given. Only
    the runs of the figures (stats.of_figures) unless `figures` is false:
    the list of runs shows the others too."""
    # A handset the retest rule or the station refused, a calibration and a
    # golden check are no runs of the figures.
    conditions, parameters = ([f"{alias}.verdict NOT IN ('{stats.REWORK}', '{stats.REFUSED}')",
                               f"{alias}.run_kind = '{stats.PRODUCTION}'"] if figures else ["1 = 1"]), []
    for clause, value in (("station = ?", filters.station),
                          ("serial = ?", filters.serial),
                          ("operator = ?", filters.operator),
                          ("band = ?", filters.band and filters.band.lower()),
                          ("plan = ?", filters.plan)):
        if value is not None:
            conditions.append(f"{alias}.{clause}")
            parameters.append(value)
    chosen = [(filters.since, filters.until)] if ranges is None else ranges
    if all(since is not None or until is not None for since, until in chosen):  # else: any time
        periods = []
        for since, until in chosen:
            bounds = [(f"{alias}.{clause}", records.time_text(moment)) for clause, moment in
                      (("started >= ?", since), ("started < ?", until)) if moment is not None]
            periods.append("(" + " AND ".join(clause for clause, _ in bounds) + ")")
            parameters += [text for _, text in bounds]
        conditions.append("(" + " OR ".join(periods) + ")")
    if kinds and not filters.include_simulated:
        conditions.append(bench_run(alias))
    return " AND ".join(conditions), parameters


def summary_conditions(filters, days, kinds=True):
    """The WHERE clause on a summary table s for the filters over `days`
    (first, end) as 'YYYY-MM-DD' (either None for an open end), and its parameters."""
    conditions, parameters = ["1 = 1"], []
    for clause, value in (("s.station = ?", filters.station),
                          ("s.band = ?", filters.band and filters.band.lower()),
                          ("s.plan = ?", filters.plan),
                          ("s.day >= ?", days[0]),
                          ("s.day < ?", days[1])):
        if value is not None:
            conditions.append(clause)
            parameters.append(value)
    if kinds and not filters.include_simulated:
        conditions.append("s.kind = 'bench'")
    return " AND ".join(conditions), parameters


@dataclass
class Parts:
    """Where a report's figures are read: the summaries' WHERE clause and
    parameters for its whole days, and the runs' for the rest; None for a
    part it does not have."""
    summaries: tuple = None
    runs: tuple = None


def report_parts(db, filters, kinds=True):
    """The whole days of the filters' period from the summaries where the
    database has them and the filters allow (a handset's runs are not in
    them), the part-days at its ends from the runs; else all from the runs."""
    if filters.serial is not None or filters.operator is not None:
        return Parts(runs=run_conditions(filters, kinds))
    since, until = filters.since, filters.until
    first = since and since.date() + datetime.timedelta(days=0 if since == midnight(since.date()) else 1)
    end = until and until.date()
    if first is not None and end is not None and first >= end:
        return Parts(runs=run_conditions(filters, kinds))
    rest = ([(since, midnight(first))] if since is not None and since < midnight(first) else []) + \
           ([(midnight(end), until)] if until is not None and midnight(end) < until else [])
    days = tuple(day and day.isoformat() for day in (first, end))
    return Parts(summary_conditions(filters, days, kinds), run_conditions(filters, kinds, rest) if rest else None)


def midnight(day):
    return datetime.datetime.combine(day, datetime.time(), tzinfo=datetime.timezone.utc)


def query_parts(db, parts, from_summaries, from_runs):
    """The rows of a figure's query over the summaries and over the runs,
    one after the other: each part covers days of its own."""
    found = []
    for part, sql in ((parts.summaries, from_summaries), (parts.runs, from_runs)):
        if part is not None:
            found += db.query(sql(part[0]), part[1])
    return found


def bench_run(alias):
    """A bench run: neither a dry run nor one against the simulated tester (records.simulated())."""
    return f"{alias}.bench"


# The store's views (run_facts, row_facts, yield_runs) are those of schema
# version 6; the rows' ARFCN and the quantities' summaries by it, of version 8;
# from version 9 on its summaries and yield_runs hold production runs only,
# which the figures go by.
FACTS_VERSION = 11
DAY = "r.day"
# A summary group: station, band, plan, day.
SUMMARY_GROUP = "s.station, s.band, s.plan, s.day"
GROUP_KEY = f"r.station, r.band, r.plan, {DAY}"
# Per group of the first runs' (station, band, plan, day): the handsets,
# those that passed at any run, those whose first run is a first attempt,
# and those of them that passed it; the runs chosen by {where}. Both forms
# are SQL that both databases run, each the faster on one of them: SQLite
# groups the runs by handset, taking the earliest start and id (the starts
# are all of the record's one length, 24 characters), and finds that run
# again along runs_handset (its window takes a third longer over all the
# runs); PostgreSQL numbers each handset's runs in one sort (4 s for a
# million runs, where the grouping takes 6). The windows' forms flag
# each handset's first row and count every row in its group: PostgreSQL
# estimates a filter on the row number at a few hundred rows, and sorts
# them to group them where hashing them all takes half the time. Their one
# window spans each handset's rows whole (ROW_NUMBER() heeds no frame), so
# that one pass computes both.
FIRST_RUNS_BY_GROUP = (
    "SELECT r.station, r.band, r.plan, r.day, COUNT(*),"
    " SUM(CASE WHEN h.passed > 0 THEN 1 ELSE 0 END), SUM(CASE WHEN {first_attempt} THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN {first_attempt} AND r.verdict = 'PASS' THEN 1 ELSE 0 END)"
    " FROM (SELECT r.handset, MIN(r.started || r.id) AS first,"
    " SUM(CASE WHEN r.verdict = 'PASS' THEN 1 ELSE 0 END) AS passed FROM yield_runs r WHERE {{where}}"
    " GROUP BY r.handset) h"
    " JOIN yield_runs r ON r.handset = h.handset AND r.started = SUBSTR(h.first, 1, 24) AND r.id = SUBSTR(h.first, 25)"
    " GROUP BY r.station, r.band, r.plan, r.day")
FIRST_RUNS_BY_WINDOW = (
    "SELECT station, band, plan, day, SUM(first), SUM(first * passed),"
    " SUM(CASE WHEN first = 1 AND {first_attempt} THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN first = 1 AND {first_attempt} AND verdict = 'PASS' THEN 1 ELSE 0 END)"
    " FROM (SELECT r.station, r.band, r.plan, r.day, r.verdict, r.attempt,"
    " CASE WHEN ROW_NUMBER() OVER handset = 1 THEN 1 ELSE 0 END AS first,"
    " MAX(CASE WHEN r.verdict = 'PASS' THEN 1 ELSE 0 END) OVER handset AS passed"
    " FROM yield_runs r WHERE {{where}} WINDOW handset AS (PARTITION BY r.handset ORDER BY r.started, r.id {whole})) r"
    " GROUP BY station, band, plan, day HAVING SUM(first) > 0")
# The same from each handset's first run of every day in summary_handsets
# (and, for the part-days of the period, of every run), all in {{sources}}:
# on PostgreSQL by a window over the handsets; on SQLite, one and a half
# to two times as fast, by grouping them along the table's key, where the
# columns beside MIN() are those of the row it found (SQLite's own rule for
# bare columns).
FIRST_RUNS_OF_DAYS_BY_WINDOW = (
    "SELECT station, band, plan, day, SUM(first), SUM(CASE WHEN first = 1 AND passed > 0 THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN first = 1 AND {first_attempt} THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN first = 1 AND {first_attempt} AND verdict = 'PASS' THEN 1 ELSE 0 END)"
    " FROM (SELECT station, band, plan, day, verdict, attempt, SUM(passed) OVER handset AS passed,"
    " CASE WHEN ROW_NUMBER() OVER handset = 1 THEN 1 ELSE 0 END AS first"
    " FROM ({{sources}}) u WINDOW handset AS (PARTITION BY handset ORDER BY day, first_run {whole})) r"
    " GROUP BY station, band, plan, day HAVING SUM(first) > 0")
FIRST_RUNS_OF_DAYS_BY_MIN = (
    "SELECT station, band, plan, day, COUNT(*), SUM(CASE WHEN passed > 0 THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN {first_attempt} THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN {first_attempt} AND verdict = 'PASS' THEN 1 ELSE 0 END)"
    " FROM (SELECT MIN(first_run), station, band, plan, day, verdict, attempt, SUM(passed) AS passed"
    " FROM ({{sources}}) u GROUP BY handset) r GROUP BY station, band, plan, day")
FIRST_ATTEMPT = "(r.attempt IS NULL OR r.attempt = 1)"
FIRST_RUNS_BY_GROUP, FIRST_RUNS_BY_WINDOW, FIRST_RUNS_OF_DAYS_BY_WINDOW, FIRST_RUNS_OF_DAYS_BY_MIN = (
    form.format(first_attempt=FIRST_ATTEMPT, whole="ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING")
    for form in (FIRST_RUNS_BY_GROUP, FIRST_RUNS_BY_WINDOW, FIRST_RUNS_OF_DAYS_BY_WINDOW, FIRST_RUNS_OF_DAYS_BY_MIN))
MEASURED = "w.value IS NOT NULL AND (w.low IS NOT NULL OR w.high IS NOT NULL)"


@dataclass
class History:
    quantities: dict  # quantity key -> stats.Quantity, in first-seen order
    groups: list  # stats.Group, with .first = [handsets, passed first]
    step_times: dict = field(default_factory=dict)  # (station, label) -> Counter of time bins
    bench_estimates: dict = field(default_factory=dict)  # plan -> (seconds, started of the dry run)
    runs: list = field(default_factory=list)  # the listed runs, by start, without rows
    not_passed: int = 0  # the runs of the period that did not pass (of the figures or not)
    left_out: dict = field(default_factory=dict)  # "dry" / "simulated" -> runs left out
    included: dict = field(default_factory=dict)  # the same, counted in (--include-simulated)
    station_first_pass: dict = field(default_factory=dict)  # station -> (handsets, passed) of its last runs
    final: tuple = (0, 0)  # (handsets, those that passed at any run)
    reworked: int = 0  # handsets the retest rule refused in the period
    station_runs: dict = field(default_factory=dict)  # run kind -> calibrations and golden checks of the period
    approvals: list = field(default_factory=list)  # the engineer's approvals of the period, newest first


def load_history(db, filters, latest=LATEST_RUNS, not_passed=NOT_PASSED_RUNS, recent=200):
    db.check_version()
    where, parameters = run_conditions(filters)
    parts = report_parts(db, filters)
    # The handsets' first runs take the database longest of the figures: it
    # counts them, and the step times, on a connection of their own while
    # this one reads the rest.
    figures_apart = beside(load_apart, db, filters, parts, (where, parameters))
    try:
        return read_history(db, filters, where, parameters, parts, figures_apart, latest, not_passed, recent)
    finally:
        # A read here that failed leaves no query running on the other
        # connection after the report has said so and ended.
        figures_apart.cancel()
        concurrent.futures.wait([figures_apart])


def read_history(db, filters, where, parameters, parts, figures_apart, latest, not_passed, recent):
    """The figures of load_history but those read beside it (figures_apart)."""
    groups = {}

    def group(station, band, plan, day):
        found = groups.get((station, band, plan, day))
        if found is None:
            found = groups[(station, band, plan, day)] = stats.Group(station, band, plan, day)
            found.first = [0, 0]
        return found

    for station, band, plan, day, verdict, count in query_parts(
            db, parts,
            lambda part: f"SELECT {SUMMARY_GROUP}, s.verdict, SUM(s.n) FROM summary_runs s WHERE {part}"
                         f" GROUP BY {SUMMARY_GROUP}, s.verdict",
            lambda part: f"SELECT {GROUP_KEY}, r.verdict, COUNT(*) FROM run_facts r WHERE {part}"
                         f" GROUP BY {GROUP_KEY}, r.verdict"):
        group(station, band, plan, day).verdicts[verdict] += count
    for station, band, plan, day, row_band, name, count in query_parts(
            db, parts,
            lambda part: f"SELECT {SUMMARY_GROUP}, s.row_band, s.name, SUM(s.n) FROM summary_failing s WHERE {part}"
                         f" GROUP BY {SUMMARY_GROUP}, s.row_band, s.name",
            lambda part: f"SELECT {GROUP_KEY}, w.band, w.name, COUNT(*) FROM run_facts r JOIN row_facts w ON w.run_id = r.id"
                         f" WHERE {part} AND w.result IN ('FAIL', 'ERROR') GROUP BY {GROUP_KEY}, w.band, w.name"):
        group(station, band, plan, day).failing[f"{row_band} {name}" if row_band else name] += count
    quantities = load_quantities(db, parts)
    if quantities:
        add_moments(db, parts, quantities, group)
    # Each handset's first run of the period (its earliest by start and id),
    # in the group it fell in: the first-pass yield counts it when it is a
    # first attempt (an attempt number of 1, or none: stats.handset_yields);
    # the final yield counts the handsets that passed at any run.
    final = [0, 0]
    first_run_counts, step_times = figures_apart.result()
    for station, band, plan, day, handsets, passed_once, first, passed_first in first_run_counts:
        group(station, band, plan, day).first = [first, passed_first]
        final[0] += handsets
        final[1] += passed_once
    history = History(quantities, sorted(groups.values(), key=lambda g: (g.day, g.station, g.band, g.plan)),
                      station_first_pass=load_station_first_pass(db, filters, {g.station for g in groups.values()},
                                                                 recent))
    history.final = tuple(final)
    history.step_times = step_times
    history.bench_estimates = load_bench_estimates(db, filters)
    listed_where, listed_parameters = run_conditions(filters, figures=False)
    history.runs = load_run_list(db, listed_where, listed_parameters, latest, not_passed)
    history.approvals = load_approvals(db, filters, latest)
    # The runs that are no runs of the figures, few and found by their own
    # indexes (runs_verdict, runs_run_kind): the refusals and the station's own runs.
    history.reworked = db.query(f"SELECT COUNT(*) FROM run_facts r WHERE {listed_where}"
                                f" AND r.verdict = '{stats.REWORK}' AND r.run_kind = '{stats.PRODUCTION}'",
                                listed_parameters)[0][0]
    station_not_passed = 0
    for kind, count, failed in db.query(
            f"SELECT r.run_kind, COUNT(*), SUM(CASE WHEN r.verdict <> 'PASS' THEN 1 ELSE 0 END) FROM run_facts r"
            f" WHERE {listed_where} AND r.run_kind IN ({STATION_RUN_KINDS}) GROUP BY r.run_kind", listed_parameters):
        history.station_runs[kind] = count
        station_not_passed += failed
    # The runs the list's second part chooses from: every run of the period that did not pass.
    history.not_passed = sum(count for g in groups.values() for verdict, count in g.verdicts.items()
                             if verdict != "PASS") + history.reworked + station_not_passed
    counted = history.included if filters.include_simulated else history.left_out
    for kind, count in query_parts(
            db, report_parts(db, filters, kinds=False),
            lambda part: f"SELECT s.kind, SUM(s.n) FROM summary_runs s WHERE {part} AND s.kind <> 'bench'"
                         f" GROUP BY s.kind",
            lambda part: f"SELECT r.kind, COUNT(*) FROM run_facts r WHERE {part} AND r.kind <> 'bench'"
                         f" GROUP BY r.kind"):
        counted[kind] = counted.get(kind, 0) + count
    return history


def beside(function, *arguments):
    """function(*arguments) started on a thread of its own: its future."""
    executor = concurrent.futures.ThreadPoolExecutor(max_workers=1)
    try:
        return executor.submit(function, *arguments)
    finally:
        executor.shutdown(wait=False)  # the thread ends with its one call


def load_apart(db, filters, parts, period):
    """first_runs and load_step_times on a connection of their own to the database."""
    other = db.another()
    try:
        return first_runs(other, filters, parts, period), load_step_times(other, parts)
    finally:
        other.close()


def first_runs(db, filters, parts, period):
    """The handsets' first runs of the period by the group they fell in, as
    FIRST_RUNS_BY_GROUP gives them: from summary_handsets for whole days,
    unless a station, band or plan is asked for (the first run among that
    one's runs is not the first of the line's, which is all the summary
    keeps); else, and for the part-days, from the runs."""
    if parts.summaries is None or any(value is not None for value in (filters.station, filters.band, filters.plan)):
        where, parameters = period
        return db.query((FIRST_RUNS_BY_WINDOW if db.postgres else FIRST_RUNS_BY_GROUP).format(where=where), parameters)
    where, parameters = parts.summaries
    sources = [f"SELECT s.handset, s.first_run, s.station, s.band, s.plan, s.day, s.verdict, s.attempt, s.passed"
               f" FROM summary_handsets s WHERE {where}"]
    parameters = list(parameters)
    if parts.runs is not None:
        sources.append(f"SELECT r.handset, r.started || r.id, r.station, r.band, r.plan, r.day, r.verdict,"
                       f" r.attempt, CASE WHEN r.verdict = 'PASS' THEN 1 ELSE 0 END FROM yield_runs r"
                       f" WHERE {parts.runs[0]}")
        parameters += parts.runs[1]
    form = FIRST_RUNS_OF_DAYS_BY_WINDOW if db.postgres else FIRST_RUNS_OF_DAYS_BY_MIN
    return db.query(form.format(sources=" UNION ALL ".join(sources)), parameters)


# A summary's limits as the rows have them (NULL for none).
SUMMARY_LIMITS = "CASE WHEN s.has_low = 1 THEN s.low END AS low, CASE WHEN s.has_high = 1 THEN s.high END AS high"
# The summaries key a row without an ARFCN as -1 (schema version 8).
SUMMARY_ARFCN = "NULLIF(s.arfcn, -1) AS arfcn"


def load_station_first_pass(db, filters, stations, recent):
    """station -> (handsets, passed) of its latest `recent` first runs that
    are first attempts, newest first along the station's runs, each run
    checked for an earlier one of its handset (runs_handset)."""
    where, parameters = run_conditions(filters)
    earlier, earlier_parameters = run_conditions(filters, alias="e")
    found = {}
    for station in sorted(stations):
        verdicts = [verdict for verdict, in db.query(
            f"SELECT r.verdict FROM yield_runs r WHERE r.station = ? AND {where} AND {FIRST_ATTEMPT}"
            f" AND NOT EXISTS (SELECT 1 FROM yield_runs e WHERE e.handset = r.handset AND {earlier}"
            f" AND (e.started < r.started OR (e.started = r.started AND e.id < r.id)))"
            f" ORDER BY r.started DESC, r.id DESC LIMIT ?", [station] + parameters + earlier_parameters + [recent])]
        if verdicts:
            found[station] = (len(verdicts), verdicts.count("PASS"))
    return found


def load_quantities(db, parts):
    """The measured quantities (stats.quantity_key), first seen first, with
    bins over their limits and the values near them."""
    found = {}
    selected = [f"SELECT s.row_band AS band, s.name AS name, s.unit AS unit, {SUMMARY_LIMITS}, {SUMMARY_ARFCN},"
                f" MIN(s.quantity) AS quantity, s.plan AS plan, MIN(s.first_started) AS first_started,"
                f" MIN(s.lowest) AS lowest, MAX(s.highest) AS highest, MIN(s.near_low) AS near_low,"
                f" MAX(s.near_high) AS near_high FROM summary_quantities s WHERE {parts.summaries[0]}"
                f" GROUP BY s.row_band, s.name, s.unit, s.has_low, s.low, s.has_high, s.high, s.arfcn, s.plan"
                ] if parts.summaries else []
    if parts.runs:
        selected.append(f"SELECT w.band, w.name, w.unit, w.low, w.high, w.arfcn, MIN(w.quantity), r.plan,"
                        f" MIN(r.started), MIN(w.value), MAX(w.value), MIN(w.near_value), MAX(w.near_value)"
                        f" FROM run_facts r JOIN row_facts w ON w.run_id = r.id WHERE {parts.runs[0]} AND {MEASURED}"
                        f" GROUP BY w.band, w.name, w.unit, w.low, w.high, w.arfcn, r.plan")
    # Both parts in one query, so that the database takes the least of the
    # quantity's names and starts over both, by its own collation.
    sql = selected[0] if len(selected) == 1 else (
        "SELECT band, name, unit, low, high, arfcn, MIN(quantity), plan, MIN(first_started), MIN(lowest),"
        " MAX(highest), MIN(near_low), MAX(near_high) FROM (" + " UNION ALL ".join(selected) + ") p"
        " GROUP BY band, name, unit, low, high, arfcn, plan")
    for band, name, unit, low, high, arfcn, kind, plan, first, lowest, highest, near_low, near_high in db.query(
            sql, [value for part in (parts.summaries, parts.runs) if part for value in part[1]]):
        key = (band, name, unit, low, high, arfcn)
        entry = found.setdefault(key, {"kind": kind, "plans": [], "lo": near_low, "hi": near_high,
                                       "min": lowest, "max": highest})
        entry["plans"].append((first, plan))
        for side, value, pick in (("lo", near_low, min), ("hi", near_high, max),
                                  ("min", lowest, min), ("max", highest, max)):
            if value is not None:
                entry[side] = value if entry[side] is None else pick(entry[side], value)
    quantities = {}
    for key, entry in sorted(found.items(),
                             key=lambda item: (min(item[1]["plans"])[0], item[0][:3], item[0][5] is not None,
                                               item[0][5] or 0)):
        band, name, unit, low, high, arfcn = key
        lo = entry["lo"] if entry["lo"] is not None else entry["min"]
        hi = entry["hi"] if entry["hi"] is not None else entry["max"]
        origin, width = stats.histogram_bounds(lo, hi, low, high)
        center = lo / 2 + hi / 2
        plans = tuple(plan for _, plan in sorted(entry["plans"]))
        quantities[key] = stats.Quantity(stats.quantity_label(band, name, arfcn), band, name, unit, low, high,
                                         origin, width, center, entry["kind"], plans, arfcn)
    stats.label_quantities(quantities)
    return quantities


def add_moments(db, parts, quantities, group):
    """Per group and quantity: n, the sums around the quantity's center and
    the bin counts, from the count of each value the database returns (a
    measured value takes few distinct values: the tester's resolution)."""
    def moments_of(station, band, plan, day, key):
        return quantities[key], group(station, band, plan, day).moments.setdefault(key, stats.Moments())

    if parts.summaries:
        # The values by their quantity's id, whose group and key are looked
        # up once. A value's count per kind of run: those of one group add up.
        where, parameters = parts.summaries
        into = {quantity_id: moments_of(station, band, plan, day, tuple(key))
                for quantity_id, station, band, plan, day, *key in db.query(
                    f"SELECT s.id, {SUMMARY_GROUP}, s.row_band, s.name, s.unit, {SUMMARY_LIMITS}, {SUMMARY_ARFCN}"
                    f" FROM summary_quantities s WHERE {where}", parameters)}
        # Hundreds of thousands of rows: each quantity's are read together, and
        # counted together.
        for quantity_id, values in itertools.groupby(
                db.stream(f"SELECT v.quantity_id, v.value, v.n FROM summary_quantities s"
                          f" JOIN summary_values v ON v.quantity_id = s.id WHERE {where}"
                          f" ORDER BY v.quantity_id", parameters), key=operator.itemgetter(0)):
            count_values(*into[quantity_id], values)
    if parts.runs:
        for where_to, values in itertools.groupby(
                db.stream(f"SELECT {GROUP_KEY}, w.band, w.name, w.unit, w.low, w.high, w.arfcn, w.value, COUNT(*)"
                          f" FROM run_facts r JOIN row_facts w ON w.run_id = r.id WHERE {parts.runs[0]} AND {MEASURED}"
                          f" GROUP BY {GROUP_KEY}, w.band, w.name, w.unit, w.low, w.high, w.arfcn, w.value",
                          parts.runs[1]),
                key=operator.itemgetter(slice(0, 10))):
            station, band, plan, day, *key = where_to
            count_values(*moments_of(station, band, plan, day, tuple(key)), values)


def count_values(quantity, moments, rows):
    """A quantity's values added to a group's moments from rows that end
    with a value and its count: counted on their own first, then merged."""
    last = stats.HISTOGRAM_BINS - 1
    origin, width, center = quantity.origin, quantity.width, quantity.center
    counted = stats.Moments()
    bins = counted.bins
    count = total = total_sq = 0
    for row in rows:
        value, n = row[-2], row[-1]
        count += n
        position = (value - origin) / width
        bins[0 if position < 0 else last if position >= last + 1 else int(position)] += n
        shifted = value - center
        total += n * shifted
        total_sq += n * shifted * shifted
    # Sums that left the doubles stay infinite or NaN, which the merge finds.
    counted.n, counted.total, counted.total_sq = count, total, total_sq
    moments.merge(counted)


def bin_edge(slot, width):
    """The lower edge in seconds of a duration's time slot (a bin of `width`
    seconds, the store's time_slot_width)."""
    return round(slot * width, 6)


def load_step_times(db, parts):
    """(station, step label) -> Counter of the store's time slots of the
    step's duration, each by its lower edge in seconds; the whole run's
    duration under WHOLE_RUN."""
    times = {}
    width = db.query("SELECT seconds FROM time_slot_width")[0][0]
    for station, band, name, slot, count in query_parts(
            db, parts,
            lambda part: f"SELECT s.station, s.row_band, s.name, s.time_slot, SUM(s.n) FROM summary_steps s"
                         f" WHERE {part} GROUP BY s.station, s.row_band, s.name, s.time_slot",
            lambda part: f"SELECT r.station, w.band, w.name, w.time_slot, COUNT(*)"
                         f" FROM run_facts r JOIN row_facts w ON w.run_id = r.id WHERE {part} AND w.result <> 'ABORTED'"
                         f" AND w.duration_s >= 0 AND w.duration_s < 1e7"
                         f" GROUP BY r.station, w.band, w.name, w.time_slot"):
        times.setdefault((station, f"{band} {name}" if band else name), Counter())[bin_edge(slot, width)] += count
    for station, slot, count in query_parts(
            db, parts,
            lambda part: f"SELECT s.station, s.time_slot, SUM(s.n) FROM summary_runs s WHERE {part}"
                         f" AND s.verdict <> 'ABORTED' AND s.time_slot >= 0 GROUP BY s.station, s.time_slot",
            lambda part: f"SELECT r.station, r.time_slot, COUNT(*) FROM run_facts r WHERE {part}"
                         f" AND r.verdict <> 'ABORTED' AND r.duration_s >= 0 AND r.duration_s < 1e7"
                         f" GROUP BY r.station, r.time_slot"):
        times.setdefault((station, WHOLE_RUN), Counter())[bin_edge(slot, width)] += count
    return times


def load_bench_estimates(db, filters):
    """plan -> the bench estimate of its latest dry run (any time)."""
    conditions, parameters = "r.dry_run AND r.bench_estimate_s IS NOT NULL", []
    if filters.plan is not None:
        conditions += " AND r.plan = ?"
        parameters.append(filters.plan)
    estimates = {}
    for plan, seconds, started in db.query(
            f"SELECT r.plan, r.bench_estimate_s, r.started FROM runs r"
            f" JOIN (SELECT plan, MAX(started) AS latest FROM runs r WHERE {conditions} GROUP BY plan) l"
            f" ON r.plan = l.plan AND r.started = l.latest WHERE {conditions}", parameters + parameters):
        estimates[plan] = (seconds, started)
    return estimates


RUN_COLUMNS = ("id", "station", "plan", "band", "started", "duration_s", "verdict", "exit_status", "resource",
               "dry_run", "imei", "tool_version", "library_version", "limits_file", "bench_estimate_s",
               "run_kind", "losses", "golden_check", "serial", "attempt", "earlier_imeis", "operator")


APPROVAL_COLUMNS = ("approved", "station", "engineer", "file", "path", "sha256_before", "sha256", "id")


def load_approvals(db, filters, limit=None):
    """The engineer's approvals of the stations' plans, limits and loss files
    (schema version 10), of the filters' station and period, newest first."""
    conditions, parameters = ["1 = 1"], []
    for clause, value in (("station = ?", filters.station),
                          ("approved >= ?", filters.since and records.time_text(filters.since)),
                          ("approved < ?", filters.until and records.time_text(filters.until))):
        if value is not None:
            conditions.append(clause)
            parameters.append(value)
    rows = db.query(f"SELECT {', '.join(APPROVAL_COLUMNS)} FROM approvals WHERE {' AND '.join(conditions)}"
                    f" ORDER BY approved DESC, id DESC" + (" LIMIT ?" if limit else ""),
                    parameters + ([limit] if limit else []))
    return [dict(zip(APPROVAL_COLUMNS, row)) for row in rows]


def approval_line(approval):
    """One approval as the audit lists it."""
    def digest(value):
        return "sha256 " + value if value else "none"
    what = {"plan": "the plan", "limits": "the limits file", "losses": "the loss file"}.get(approval["file"],
                                                                                           approval["file"])
    now = f"{approval['path']}, {digest(approval['sha256'])}" if approval["sha256"] else "none"
    return (f"{approval['approved']}  {approval['station']}  {approval['engineer']} approved {what}: {now}"
            f" (before: {digest(approval['sha256_before'])})")


def load_run_list(db, where, parameters, latest, not_passed):
    columns = ", ".join("r." + column for column in RUN_COLUMNS)
    listed = {}
    for condition, limit in (("1 = 1", latest), ("r.verdict <> 'PASS'", not_passed)):
        for row in db.query(f"SELECT {columns} FROM run_facts r WHERE {where} AND {condition}"
                            f" ORDER BY r.started DESC, r.id DESC LIMIT ?", parameters + [limit]):
            run = dict(zip(RUN_COLUMNS, row))
            run["dry_run"] = bool(run["dry_run"])
            run["losses"] = json.loads(run["losses"]) if run["losses"] else None  # the record's object, as JSON text
            run["earlier_imeis"] = json.loads(run["earlier_imeis"])  # the record's array, as JSON text
            listed.setdefault(run["id"], run)
    return sorted(listed.values(), key=lambda run: (run["started"], run["id"]))


def load_run(db, run_id):
    """One run's whole record, or LoadError."""
    found = db.query("SELECT record FROM runs WHERE id = ?", [run_id])
    if not found:
        raise records.LoadError(f"{db.name}: no run {run_id}")
    text = found[0][0]
    try:
        record = json.loads(text) if isinstance(text, (str, bytes)) else text
    except json.JSONDecodeError as error:
        raise records.LoadError(f"run {run_id}: record is not JSON: {error}") from error
    reason = records.why_unusable(record)
    if reason is not None:
        raise records.LoadError(f"run {run_id}: {reason}")
    return record


def quantile(counts, share):
    """The nearest-rank quantile of binned times (by their lower edges in
    seconds): the lower edge of the bin that holds the value of rank
    ceil(share * n)."""
    n = sum(counts.values())
    if n == 0:
        return None
    rank = max(1, math.ceil(share * n - 1e-9))
    seen = 0
    for edge in sorted(counts):
        seen += counts[edge]
        if seen >= rank:
            return edge
    return None


def time_table(step_times):
    """Per step label: the line's n, median and 95th percentile, and each station's."""
    table = {}
    for (station, label), counts in step_times.items():
        entry = table.setdefault(label, {"line": Counter(), "stations": {}})
        entry["line"].update(counts)
        entry["stations"][station] = counts
    figures = {}
    for label, entry in table.items():
        figures[label] = {
            "line": (sum(entry["line"].values()), quantile(entry["line"], 0.5), quantile(entry["line"], 0.95)),
            "stations": {station: (sum(counts.values()), quantile(counts, 0.5), quantile(counts, 0.95))
                         for station, counts in sorted(entry["stations"].items())},
        }
    return figures
