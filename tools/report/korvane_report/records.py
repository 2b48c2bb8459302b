"""Run records (format 1): read from a folder of JSON files or from the results
database, and filtered by station, band, plan and start time."""

import datetime
import glob
import json
import os
import sys
import urllib.parse
from dataclasses import dataclass
from typing import Optional

FORMAT = 1
REQUIRED_FIELDS = ("id", "station", "band", "plan", "started", "verdict", "rows")


class LoadError(Exception):
    """Nothing usable could be read."""


def parse_time(text, end_of_day=False):
    """A UTC time from ISO 8601 text ('2026-12-22', '2026-12-22T11:16', '...Z').
    A bare date as an upper bound means the end of that day."""
    moment = datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=datetime.timezone.utc)
    if end_of_day and len(text) == 10:
        moment += datetime.timedelta(days=1)
    return moment.astimezone(datetime.timezone.utc)


def time_text(moment):
    """The record's own time form, so that text comparison in a database orders like time."""
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + f"{moment.microsecond // 1000:03d}Z"


DRY_RUN, SIMULATED = "dry run", "simulated tester"


def simulated(record):
    """Why a run is no bench run: a dry run, or a run against the simulated
    tester (its resource starts with SIM); None for a bench run."""
    if record.get("dry_run") is True:
        return DRY_RUN
    if (record.get("resource") or "").upper().startswith("SIM"):
        return SIMULATED
    return None


@dataclass(frozen=True)
class Filters:
    station: Optional[str] = None
    band: Optional[str] = None
    plan: Optional[str] = None
    since: Optional[datetime.datetime] = None  # inclusive
    until: Optional[datetime.datetime] = None  # exclusive
    include_simulated: bool = False  # dry runs and simulated-tester runs too
    serial: Optional[str] = None  # a handset's runs, by its serial
    operator: Optional[str] = None  # the runs an operator tested

    def matches(self, record):
        if self.serial is not None and record.get("serial") != self.serial:
            return False
        if self.operator is not None and record.get("operator") != self.operator:
            return False
        if self.station is not None and record["station"] != self.station:
            return False
        if self.band is not None and record["band"] != self.band.lower():
            return False
        if self.plan is not None and record["plan"] != self.plan:
            return False
        if self.since is not None or self.until is not None:
            started = parse_time(record["started"])
            if self.since is not None and started < self.since:
                return False
            if self.until is not None and started >= self.until:
                return False
        return True

    def description(self):
        parts = [f"{name} {value}" for name, value in
                 (("station", self.station), ("band", self.band), ("plan", self.plan), ("serial", self.serial),
                  ("operator", self.operator))
                 if value is not None]
        if self.since is not None:
            parts.append("from " + time_text(self.since))
        if self.until is not None:
            parts.append("before " + time_text(self.until))
        return ", ".join(parts)


# The fields of format 1 the report reads, with the JSON types each may have
# (docs/results.md); None stands for null. A field that is absent is taken as
# null, but for those in REQUIRED_FIELDS.
NUMBER, INTEGER, TEXT, BOOLEAN, ARRAY = "number", "integer", "string", "boolean", "list"
RUN_FIELDS = {
    "id": (TEXT,), "station": (TEXT,), "band": (TEXT,), "plan": (TEXT,), "started": (TEXT,),
    "verdict": (TEXT,), "resource": (TEXT, None), "tool_version": (TEXT, None), "library_version": (TEXT, None),
    "imei": (TEXT, None), "limits_file": (TEXT, None), "dry_run": (BOOLEAN, None), "exit_status": (INTEGER, None),
    "duration_s": (NUMBER, None), "bench_estimate_s": (NUMBER, None),
    "run_kind": (TEXT, None), "golden_check": (TEXT, None),
    "serial": (TEXT, None), "attempt": (INTEGER, None), "earlier_imeis": (ARRAY,), "operator": (TEXT, None),
}
ROW_FIELDS = {
    "name": (TEXT,), "step": (TEXT, None), "band": (TEXT, None), "quantity": (TEXT, None), "unit": (TEXT, None),
    "value_text": (TEXT, None), "result": (TEXT, None), "note": (TEXT, None), "line": (INTEGER, None),
    "pcl": (INTEGER, None), "status": (INTEGER, None), "level_dbm": (NUMBER, None), "value": (NUMBER, None),
    "low": (NUMBER, None), "high": (NUMBER, None),
}
POINT_FIELDS = ("level_dbm", "class_ib", "class_ii", "fer")


def type_of(value):
    if value is None:
        return None
    if isinstance(value, bool):
        return BOOLEAN
    if isinstance(value, int):
        return INTEGER
    if isinstance(value, float):
        return NUMBER
    if isinstance(value, str):
        return TEXT
    if isinstance(value, list):
        return ARRAY
    return type(value).__name__


def wrong_field(where, obj, fields, required=()):
    """The first field of obj that is missing or of a type it may not have, as a reason; else None."""
    for key, allowed in fields.items():
        if key not in obj:
            if key in required:
                return f"no {where}{key}"
            continue
        kind = type_of(obj[key])
        if kind not in allowed and not (kind == INTEGER and NUMBER in allowed):
            return f"{where}{key} is {kind or 'null'}, not {' or '.join(a or 'null' for a in allowed)}"
    return None


def why_unusable(record):
    """None for a format-1 record the report can show whole, else the reason."""
    if not isinstance(record, dict):
        return "not a JSON object"
    if record.get("format") != FORMAT:
        return f"format {record.get('format')!r}, not {FORMAT}"
    missing = [field for field in REQUIRED_FIELDS if field not in record]
    if missing:
        return "no " + ", ".join(missing)
    if not isinstance(record["rows"], list):
        return "rows is not a list"
    reason = wrong_field("", record, RUN_FIELDS)
    if reason:
        return reason
    if not all(isinstance(imei, str) for imei in record.get("earlier_imeis", [])):
        return "earlier_imeis holds other than strings"
    for index, row in enumerate(record["rows"]):
        where = f"rows[{index}]."
        if not isinstance(row, dict) or not isinstance(row.get("name"), str):
            return "a row without a name"
        reason = wrong_field(where, row, ROW_FIELDS)
        if reason:
            return reason
        points = row.get("points", [])
        if points != []:
            if not isinstance(points, list) or not all(isinstance(point, dict) for point in points):
                return f"{where}points is not a list of objects"
            for number, point in enumerate(points):
                reason = wrong_field(f"{where}points[{number}].", point, dict.fromkeys(POINT_FIELDS, (NUMBER, None)))
                if reason:
                    return reason
        limits = row.get("point_limits", {})
        if limits != {}:
            if not isinstance(limits, dict):
                return f"{where}point_limits is not an object"
            reason = wrong_field(f"{where}point_limits.", limits, dict.fromkeys(POINT_FIELDS[1:], (NUMBER, None)))
            if reason:
                return reason
    try:
        parse_time(record["started"])
    except (TypeError, ValueError):
        return f"started is not a time: {record['started']!r}"
    return None


def keep(records, name, record, filters, warn, left_out):
    """Adds a usable, matching record to records by id: a record kept twice
    (outbox and copy) counts once. A matching dry or simulated-tester run goes
    into left_out instead (id -> why), unless the filters include them."""
    reason = why_unusable(record)
    if reason is not None:
        warn(f"{name}: skipped: {reason}")
    elif filters.matches(record):
        kind = simulated(record)
        if kind is not None and not filters.include_simulated:
            left_out.setdefault(record["id"], kind)
        else:
            records.setdefault(record["id"], record)


def load_directory(path, filters, warn, left_out=None):
    """The usable, matching records of a folder, by start; the dry and
    simulated-tester runs left out are added to left_out (id -> why)."""
    left_out = {} if left_out is None else left_out
    if not os.path.isdir(path):
        raise LoadError(f"{path}: not a folder")
    records = {}
    for name in sorted(glob.glob(os.path.join(path, "*.json"))):
        try:
            with open(name, encoding="utf-8") as file:
                record = json.load(file)
        except (OSError, UnicodeDecodeError, json.JSONDecodeError) as error:
            warn(f"{name}: skipped: {error}")
            continue
        keep(records, name, record, filters, warn, left_out)
    return by_start(records)


def database_name(target):
    """The database as the page names it: a URL without user and password."""
    if not target.startswith(("postgresql://", "postgres://")):
        return target
    url = urllib.parse.urlsplit(target)
    host = (url.hostname or "") + (f":{url.port}" if url.port else "")
    return urllib.parse.urlunsplit((url.scheme, host, url.path, "", ""))


def load_database(target, filters, warn, left_out=None):
    """Selects the whole records from the runs table; station and time are
    narrowed in the query, the rest in Python like for files."""
    left_out = {} if left_out is None else left_out
    name = database_name(target)  # messages never show a password
    postgres = target.startswith(("postgresql://", "postgres://"))
    if postgres:
        try:
            import psycopg2  # Debian: python3-psycopg2
        except ImportError as error:
            raise LoadError(f"{name}: PostgreSQL needs psycopg2 (python3-psycopg2) for {sys.executable}: {error}") \
                from error
        connect, marker, errors = (lambda: psycopg2.connect(target)), "%s", psycopg2.Error
    else:
        import sqlite3
        if not os.path.isfile(target):
            raise LoadError(f"{target}: no such database file")
        read_only = "file:" + urllib.parse.quote(os.path.abspath(target)) + "?mode=ro"
        connect = lambda: sqlite3.connect(read_only, uri=True)  # noqa: E731
        marker, errors = "?", sqlite3.Error
    conditions, parameters = [], []
    for clause, value in (("station = {}", filters.station),
                          ("started >= {}", filters.since and time_text(filters.since)),
                          ("started < {}", filters.until and time_text(filters.until))):
        if value is not None:
            conditions.append(clause.format(marker))
            parameters.append(value)
    query = "SELECT id, record FROM runs" + (" WHERE " + " AND ".join(conditions) if conditions else "")
    try:
        connection = connect()
        try:
            cursor = connection.cursor()
            cursor.execute(query + " ORDER BY started", parameters)
            fetched = cursor.fetchall()
        finally:
            connection.close()
    except errors as error:
        raise LoadError(f"{name}: {error}".strip()) from error
    records = {}
    for run_id, text in fetched:
        try:
            record = json.loads(text) if isinstance(text, (str, bytes)) else text  # jsonb comes parsed
        except json.JSONDecodeError as error:
            warn(f"run {run_id}: skipped: record is not JSON: {error}")
            continue
        keep(records, f"run {run_id}", record, filters, warn, left_out)
    return by_start(records)


def by_start(records):
    return sorted(records.values(), key=lambda record: parse_time(record["started"]))
