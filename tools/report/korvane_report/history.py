"""The figures of a long history, computed by the results database itself:
korvane-report never holds more than the aggregates and a bounded list of
runs, whatever the number of runs.

Each figure is one SQL text that SQLite and PostgreSQL both understand; where
they differ (the whole part of a non-negative number), the connection's
dialect fills in its own form. The runs a report covers are narrowed in every
query by station, band, plan, start time and kind of run (bench runs, or dry
and simulated-tester runs too), like records.Filters does for files.

What comes back is what stats.py computes from records, in the same shapes:
Quantity objects with their bins, Group objects per station, band, plan and
day, each with its verdict counts, failing rows, moments per quantity and
first-pass counts, plus the step times and the list of runs the page shows."""

import json
import math
import os
import urllib.parse
from collections import Counter
from dataclasses import dataclass, field

from . import records, stats

# The runs the page lists: the latest of the period, and its failed, errored
# and aborted runs, newest first, up to a limit each.
LATEST_RUNS = 200
NOT_PASSED_RUNS = 2000
# Step times are counted in bins of 10 ms: the median and the 95th
# percentile are the lower edge of the bin where they fall.
TIME_RESOLUTION_S = 0.01
WHOLE_RUN = "(whole run)"

# Limits beyond this are taken as no bound for the histogram's window, so
# that no arithmetic on them leaves the doubles.
HUGE = 1e300


class Database:
    """One read-only connection to the results database, with its dialect."""

    def __init__(self, target):
        self.name = records.database_name(target)  # messages never show a password
        self.postgres = target.startswith(("postgresql://", "postgres://"))
        if self.postgres:
            try:
                import psycopg2  # Debian: python3-psycopg2
            except ImportError as error:
                raise records.LoadError(f"{self.name}: PostgreSQL needs psycopg2 (python3-psycopg2): {error}") \
                    from error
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

    def whole(self, expression):
        """The whole part of a non-negative number: CAST truncates in SQLite, rounds in PostgreSQL."""
        return f"CAST(FLOOR({expression}) AS INTEGER)" if self.postgres else f"CAST({expression} AS INTEGER)"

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


def run_conditions(filters, kinds=True):
    """The WHERE clause on runs r for the filters, and its parameters."""
    # A handset the retest rule refused is no run of the figures.
    conditions, parameters = [f"r.verdict <> '{stats.REWORK}'"], []
    for clause, value in (("r.station = ?", filters.station),
                          ("r.serial = ?", filters.serial),
                          ("r.band = ?", filters.band and filters.band.lower()),
                          ("r.plan = ?", filters.plan),
                          ("r.started >= ?", filters.since and records.time_text(filters.since)),
                          ("r.started < ?", filters.until and records.time_text(filters.until))):
        if value is not None:
            conditions.append(clause)
            parameters.append(value)
    if kinds and not filters.include_simulated:
        conditions.append(BENCH_RUN)
    return " AND ".join(conditions), parameters


# A bench run: neither a dry run nor one against the simulated tester
# (records.simulated()).
BENCH_RUN = "NOT r.dry_run AND UPPER(SUBSTR(r.resource, 1, 3)) <> 'SIM'"
DAY = "SUBSTR(r.started, 1, 10)"
GROUP_KEY = f"r.station, r.band, r.plan, {DAY}"
# A handset is its serial, else its IMEI, else the run (stats.handset).
HANDSET = "COALESCE(NULLIF(r.serial, ''), NULLIF(r.imei, ''), r.id)"
MEASURED = "w.value IS NOT NULL AND (w.low IS NOT NULL OR w.high IS NOT NULL)"
# The values of a two-sided quantity within twice its tolerance of its limits:
# the window its histogram spans, so that a few wild values do not squash it.
NEAR_VALUE = (f"CASE WHEN w.low IS NULL OR w.high IS NULL OR ABS(w.low) > {HUGE} OR ABS(w.high) > {HUGE}"
              " THEN w.value WHEN w.value >= w.low - 2 * (w.high - w.low)"
              " AND w.value <= w.high + 2 * (w.high - w.low) THEN w.value END")


@dataclass
class History:
    quantities: dict  # quantity key -> stats.Quantity, in first-seen order
    groups: list  # stats.Group, with .first = [handsets, passed first]
    step_times: dict = field(default_factory=dict)  # (station, label) -> Counter of time bins
    bench_estimates: dict = field(default_factory=dict)  # plan -> (seconds, started of the dry run)
    runs: list = field(default_factory=list)  # the listed runs, by start, without rows
    not_passed: int = 0  # failed, errored and aborted runs of the period
    left_out: dict = field(default_factory=dict)  # "dry" / "simulated" -> runs left out
    included: dict = field(default_factory=dict)  # the same, counted in (--include-simulated)
    station_first_pass: dict = field(default_factory=dict)  # station -> (handsets, passed) of its last runs
    final: tuple = (0, 0)  # (handsets, those that passed at any run)


def load_history(db, filters, latest=LATEST_RUNS, not_passed=NOT_PASSED_RUNS, recent=200):
    where, parameters = run_conditions(filters)
    groups = {}

    def group(station, band, plan, day):
        found = groups.get((station, band, plan, day))
        if found is None:
            found = groups[(station, band, plan, day)] = stats.Group(station, band, plan, day)
            found.first = [0, 0]
        return found

    for station, band, plan, day, verdict, count in db.query(
            f"SELECT {GROUP_KEY}, r.verdict, COUNT(*) FROM runs r WHERE {where}"
            f" GROUP BY {GROUP_KEY}, r.verdict", parameters):
        group(station, band, plan, day).verdicts[verdict] += count
    for station, band, plan, day, row_band, name, count in db.query(
            f"SELECT {GROUP_KEY}, w.band, w.name, COUNT(*) FROM runs r JOIN rows w ON w.run_id = r.id"
            f" WHERE {where} AND w.result IN ('FAIL', 'ERROR') GROUP BY {GROUP_KEY}, w.band, w.name", parameters):
        group(station, band, plan, day).failing[f"{row_band} {name}" if row_band else name] += count
    # First-pass yield: each handset's first run of the period, in the group it fell in.
    # Each handset's earliest run, when it is a first attempt (an attempt
    # number of 1, or none: stats.handset_yields).
    first_runs = (f"SELECT r.station, r.band, r.plan, r.started, r.id, r.verdict, r.attempt, ROW_NUMBER() OVER"
                  f" (PARTITION BY {HANDSET} ORDER BY r.started, r.id) AS nth FROM runs r WHERE {where}")
    for station, band, plan, day, handsets, passed in db.query(
            f"SELECT station, band, plan, SUBSTR(started, 1, 10), COUNT(*),"
            f" SUM(CASE WHEN verdict = 'PASS' THEN 1 ELSE 0 END) FROM ({first_runs}) f"
            f" WHERE nth = 1 AND (attempt IS NULL OR attempt = 1)"
            f" GROUP BY station, band, plan, SUBSTR(started, 1, 10)", parameters):
        group(station, band, plan, day).first = [handsets, passed]
    station_first_pass = {station: (handsets, passed) for station, handsets, passed in db.query(
        f"SELECT station, COUNT(*), SUM(CASE WHEN verdict = 'PASS' THEN 1 ELSE 0 END) FROM"
        f" (SELECT station, verdict, ROW_NUMBER() OVER (PARTITION BY station ORDER BY started DESC, id DESC)"
        f" AS latest FROM ({first_runs}) f WHERE nth = 1 AND (attempt IS NULL OR attempt = 1)) g"
        f" WHERE latest <= ? GROUP BY station",
        parameters + [recent])}
    quantities = load_quantities(db, where, parameters)
    if quantities:
        add_moments(db, where, parameters, quantities, group)
    history = History(quantities, sorted(groups.values(), key=lambda g: (g.day, g.station, g.band, g.plan)),
                      station_first_pass=station_first_pass)
    handsets, passed = db.query(f"SELECT COUNT(DISTINCT {HANDSET}),"
                                f" COUNT(DISTINCT CASE WHEN r.verdict = 'PASS' THEN {HANDSET} END)"
                                f" FROM runs r WHERE {where}", parameters)[0]
    history.final = (handsets, passed or 0)
    history.step_times = load_step_times(db, where, parameters)
    history.bench_estimates = load_bench_estimates(db, filters)
    history.runs, history.not_passed = load_run_list(db, where, parameters, latest, not_passed)
    everything, every_parameter = run_conditions(filters, kinds=False)
    for dry, count in db.query(f"SELECT CASE WHEN r.dry_run THEN 1 ELSE 0 END, COUNT(*) FROM runs r"
                               f" WHERE {everything} AND NOT ({BENCH_RUN})"
                               f" GROUP BY CASE WHEN r.dry_run THEN 1 ELSE 0 END", every_parameter):
        (history.included if filters.include_simulated else history.left_out)["dry" if dry else "simulated"] = count
    return history


def load_quantities(db, where, parameters):
    """The measured quantities (stats.quantity_key), first seen first, with
    bins over their limits and the values near them."""
    found = {}
    for band, name, unit, low, high, kind, plan, first, n, lowest, highest, near_low, near_high in db.query(
            f"SELECT w.band, w.name, w.unit, w.low, w.high, MIN(w.quantity), r.plan, MIN(r.started), COUNT(*),"
            f" MIN(w.value), MAX(w.value), MIN({NEAR_VALUE}), MAX({NEAR_VALUE})"
            f" FROM runs r JOIN rows w ON w.run_id = r.id WHERE {where} AND {MEASURED}"
            f" GROUP BY w.band, w.name, w.unit, w.low, w.high, r.plan", parameters):
        key = (band, name, unit, low, high)
        entry = found.setdefault(key, {"kind": kind, "plans": [], "lo": near_low, "hi": near_high,
                                       "min": lowest, "max": highest})
        entry["plans"].append((first, plan))
        for side, value, pick in (("lo", near_low, min), ("hi", near_high, max),
                                  ("min", lowest, min), ("max", highest, max)):
            if value is not None:
                entry[side] = value if entry[side] is None else pick(entry[side], value)
    quantities = {}
    for key, entry in sorted(found.items(), key=lambda item: (min(item[1]["plans"])[0], item[0][:3])):
        band, name, unit, low, high = key
        lo = entry["lo"] if entry["lo"] is not None else entry["min"]
        hi = entry["hi"] if entry["hi"] is not None else entry["max"]
        origin, width = stats.histogram_bounds(lo, hi, low, high)
        center = lo / 2 + hi / 2
        plans = tuple(plan for _, plan in sorted(entry["plans"]))
        quantities[key] = stats.Quantity(f"{band} {name}" if band else name, band, name, unit, low, high,
                                         origin, width, center, entry["kind"], plans)
    stats.label_quantities(quantities)
    return quantities


def add_moments(db, where, parameters, quantities, group):
    """Per group and quantity: n, the sums around the quantity's center and
    the bin counts, from the count of each value the database returns (a
    measured value takes few distinct values: the tester's resolution)."""
    last = stats.HISTOGRAM_BINS - 1
    sql = (f"SELECT {GROUP_KEY}, w.band, w.name, w.unit, w.low, w.high, w.value, COUNT(*)"
           f" FROM runs r JOIN rows w ON w.run_id = r.id WHERE {where} AND {MEASURED}"
           f" GROUP BY {GROUP_KEY}, w.band, w.name, w.unit, w.low, w.high, w.value")
    previous, moments, quantity = None, None, None
    for station, band, plan, day, row_band, name, unit, low, high, value, n in db.stream(sql, parameters):
        where_to = (station, band, plan, day, row_band, name, unit, low, high)
        if where_to != previous:
            previous, key = where_to, (row_band, name, unit, low, high)
            quantity = quantities[key]
            moments = group(station, band, plan, day).moments.setdefault(key, stats.Moments())
        moments.n += n
        position = (value - quantity.origin) / quantity.width
        moments.bins[0 if position < 0 else last if position >= last + 1 else int(position)] += n
        if moments.total is not None:
            shifted = value - quantity.center
            moments.total += n * shifted
            moments.total_sq += n * shifted * shifted
            if not (math.isfinite(moments.total) and math.isfinite(moments.total_sq)):
                moments.total = moments.total_sq = None


def load_step_times(db, where, parameters):
    """(station, step label) -> Counter of 10-ms bins of the step's duration;
    the whole run's duration under WHOLE_RUN."""
    times = {}
    scale = 1 / TIME_RESOLUTION_S
    for station, band, name, slot, count in db.query(
            f"SELECT r.station, w.band, w.name, {db.whole(f'w.duration_s * {scale}')}, COUNT(*)"
            f" FROM runs r JOIN rows w ON w.run_id = r.id WHERE {where} AND w.result <> 'ABORTED'"
            f" AND w.duration_s >= 0 GROUP BY r.station, w.band, w.name, {db.whole(f'w.duration_s * {scale}')}",
            parameters):
        times.setdefault((station, f"{band} {name}" if band else name), Counter())[slot] += count
    for station, slot, count in db.query(
            f"SELECT r.station, {db.whole(f'r.duration_s * {scale}')}, COUNT(*) FROM runs r WHERE {where}"
            f" AND r.verdict <> 'ABORTED' AND r.duration_s >= 0"
            f" GROUP BY r.station, {db.whole(f'r.duration_s * {scale}')}", parameters):
        times.setdefault((station, WHOLE_RUN), Counter())[slot] += count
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
               "dry_run", "imei", "tool_version", "library_version", "limits_file", "bench_estimate_s")


def load_run_list(db, where, parameters, latest, not_passed):
    columns = ", ".join("r." + column for column in RUN_COLUMNS)
    listed = {}
    for condition, limit in (("1 = 1", latest), ("r.verdict <> 'PASS'", not_passed)):
        for row in db.query(f"SELECT {columns} FROM runs r WHERE {where} AND {condition}"
                            f" ORDER BY r.started DESC, r.id DESC LIMIT ?", parameters + [limit]):
            run = dict(zip(RUN_COLUMNS, row))
            run["dry_run"] = bool(run["dry_run"])
            listed.setdefault(run["id"], run)
    count = db.query(f"SELECT COUNT(*) FROM runs r WHERE {where} AND r.verdict <> 'PASS'", parameters)[0][0]
    return sorted(listed.values(), key=lambda run: (run["started"], run["id"])), count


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
    """The nearest-rank quantile of binned times: the lower edge of the bin
    that holds the value of rank ceil(share * n), in seconds."""
    n = sum(counts.values())
    if n == 0:
        return None
    rank = max(1, math.ceil(share * n - 1e-9))
    seen = 0
    for slot in sorted(counts):
        seen += counts[slot]
        if seen >= rank:
            return round(slot * TIME_RESOLUTION_S, 6)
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
