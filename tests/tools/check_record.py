#!/usr/bin/env python3
"""Checks korvane-run run records (JSON, format 1) against their documented
format (docs/results.md): every field, its type and the rules that tie the
fields together.

    check_record.py FILE...

Prints one line per problem, FILE: where: what, and exits with 1 if there is
any. As a module: load(path) reads a record strictly, check(record) lists
its problems.
"""

import json
import math
import re
import sys
from datetime import datetime, timezone

FORMAT = 1
HEX32 = re.compile(r"[0-9a-f]{32}")
HEX64 = re.compile(r"[0-9a-f]{64}")
IMEI = re.compile(r"\d{6} \d{2} \d{6} \d{2}")
TIME = re.compile(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z")
BANDS = {"gsm850", "gsm900", "dcs1800", "pcs1900"}
BAND_LABELS = {"GSM850", "GSM900", "DCS1800", "PCS1900", ""}
VERDICTS = {"PASS": 0, "FAIL": 1, "ERROR": 2, "ABORTED": 3}
RESULTS = {"PASS", "FAIL", "ERROR", "SKIPPED", "ABORTED"}
UNITS = {"dBm", "dB", "deg", "ppm", "%", ""}
RUN_KINDS = {"production", "calibration", "golden-check"}
# Two times written to the millisecond differ from the exact duration by up to 1 ms.
TIME_SLACK_S = 0.0015


def _is_integer(value):
    return type(value) is int


def _is_number(value):
    return type(value) in (int, float) and math.isfinite(value)


def _is_string(value):
    return type(value) is str


def _or_null(test):
    return lambda value: value is None or test(value)


def _matches(pattern):
    return lambda value: _is_string(value) and pattern.fullmatch(value) is not None


def _one_of(names):
    return lambda value: _is_string(value) and value in names


# field: (test, what it must be), in the documented order.
TOP = {
    "format": (lambda v: v == FORMAT and _is_integer(v), "the integer 1"),
    "id": (_matches(HEX32), "32 lowercase hex digits"),
    "tool": (lambda v: v == "korvane-run", '"korvane-run"'),
    "tool_version": (lambda v: _is_string(v) and v != "", "a non-empty string"),
    "library_version": (lambda v: _is_string(v) and v != "", "a non-empty string"),
    "station": (_is_string, "a string"),
    "resource": (lambda v: _is_string(v) and v != "", "a non-empty string"),
    "dry_run": (lambda v: type(v) is bool, "true or false"),
    "plan": (lambda v: _is_string(v) and v != "", "a non-empty string"),
    "plan_sha256": (_matches(HEX64), "64 lowercase hex digits"),
    "band": (_one_of(BANDS), "a band name (gsm900, ...)"),
    "imei": (_or_null(_matches(IMEI)), 'null or "dddddd dd dddddd dd"'),
    "limits_file": (_or_null(_is_string), "a string or null"),
    "started": (_matches(TIME), "an ISO 8601 UTC time with milliseconds"),
    "ended": (_matches(TIME), "an ISO 8601 UTC time with milliseconds"),
    "duration_s": (lambda v: _is_number(v) and v >= 0, "a number >= 0"),
    "bench_estimate_s": (_or_null(lambda v: _is_number(v) and v >= 0), "a number >= 0 or null"),
    "verdict": (_one_of(VERDICTS), "PASS, FAIL, ERROR or ABORTED"),
    "exit_status": (lambda v: _is_integer(v) and v in VERDICTS.values(), "0, 1, 2 or 3"),
    # The station's calibration (docs/calibration.md).
    "run_kind": (_one_of(RUN_KINDS), "production, calibration or golden-check"),
    "losses": (lambda v: v is None or type(v) is dict, "an object or null"),
    "golden_check": (_or_null(_is_string), "a string or null"),
    "rows": (lambda v: type(v) is list, "an array"),
}
LOSSES = {
    "file": (_is_string, "a string"),
    "sha256": (_or_null(_matches(HEX64)), "64 lowercase hex digits or null"),
    "calibrated": (_or_null(_matches(TIME)), "an ISO 8601 UTC time with milliseconds or null"),
    "in_force": (lambda v: type(v) is list, "an array"),
}
LOSS_IN_FORCE = {
    "band": (_one_of(BAND_LABELS - {""}), "a band label (GSM900, ...)"),
    "channel": (lambda v: _is_integer(v) and 0 <= v <= 1023, "a channel number"),
    "uplink_db": (_is_number, "a number"),
    "downlink_db": (_is_number, "a number"),
    "attn_in_db": (_is_number, "a number"),
    "attn_out_db": (_is_number, "a number"),
}

ROW = {
    "step": (_is_string, "a string"),
    "line": (lambda v: _is_integer(v) and v >= 0, "an integer >= 0"),
    "band": (_one_of(BAND_LABELS), 'a band label (GSM900, ...) or ""'),
    "name": (lambda v: _is_string(v) and v != "", "a non-empty string"),
    "quantity": (_matches(re.compile(r"[a-z_]+")), "a key of lowercase letters and _"),
    "pcl": (_or_null(_is_integer), "an integer or null"),
    "level_dbm": (_or_null(_is_number), "a number or null"),
    "value": (_or_null(_is_number), "a number or null"),
    "value_text": (_is_string, "a string"),
    "unit": (_one_of(UNITS), 'dBm, deg, ppm, % or ""'),
    "low": (_or_null(_is_number), "a number or null"),
    "high": (_or_null(_is_number), "a number or null"),
    "result": (_one_of(RESULTS), "PASS, FAIL, ERROR, SKIPPED or ABORTED"),
    "status": (_or_null(_is_integer), "an integer or null"),
    "note": (_is_string, "a string"),
    "started": (_matches(TIME), "an ISO 8601 UTC time with milliseconds"),
    "duration_s": (lambda v: _is_number(v) and v >= 0, "a number >= 0"),
}
SENSITIVITY_ROW = {
    "points": (lambda v: type(v) is list, "an array"),
    "point_limits": (lambda v: type(v) is dict, "an object"),
}
POINT = {key: (_or_null(_is_number), "a number or null") for key in ("level_dbm", "class_ib", "class_ii", "fer")}
POINT_LIMITS = {key: (_or_null(_is_number), "a number or null") for key in ("class_ib", "class_ii", "fer")}
RATIO_QUANTITIES = {"class_ib_ber", "class_ii_ber", "fer"}


def parse_time(text):
    return datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=timezone.utc)


def _reject_duplicates(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise ValueError("member %r given twice" % key)
        seen[key] = value
    return seen


def _reject_constant(name):
    raise ValueError("%s is not JSON" % name)


def load(path):
    """Reads a record: strict UTF-8, strict JSON (no NaN, no Infinity, no member twice)."""
    with open(path, "rb") as file:
        text = file.read().decode("utf-8")
    return json.loads(text, object_pairs_hook=_reject_duplicates, parse_constant=_reject_constant)


def _check_fields(obj, fields, where, problems):
    if type(obj) is not dict:
        problems.append("%s: expected an object" % where)
        return False
    for key in obj:
        if key not in fields:
            problems.append("%s: field %r is not in format %d" % (where, key, FORMAT))
    good = True
    for key, (test, what) in fields.items():
        if key not in obj:
            problems.append("%s: field %r is missing" % (where, key))
            good = False
        elif not test(obj[key]):
            problems.append("%s.%s: expected %s, got %s" % (where, key, what, json.dumps(obj[key])))
            good = False
    return good


def _check_row(row, index, run_started, run_ended, problems):
    where = "rows[%d]" % index
    sensitivity = type(row) is dict and row.get("quantity") == "sensitivity"
    fields = dict(ROW, **SENSITIVITY_ROW) if sensitivity else ROW
    if not _check_fields(row, fields, where, problems):
        return
    if row["low"] is not None and row["high"] is not None and row["low"] > row["high"]:
        problems.append("%s: low %s is above high %s" % (where, row["low"], row["high"]))
    if row["pcl"] is not None and row["quantity"] != "power":
        problems.append("%s: pcl is given on a %s row" % (where, row["quantity"]))
    if row["level_dbm"] is not None and row["quantity"] not in RATIO_QUANTITIES:
        problems.append("%s: level_dbm is given on a %s row" % (where, row["quantity"]))
    if row["step"] == "" and row["line"] != 0:
        problems.append("%s: a row of the program itself has plan line %d" % (where, row["line"]))
    if run_started is not None:
        started = parse_time(row["started"])
        if (started - run_started).total_seconds() < -TIME_SLACK_S:
            problems.append("%s: started before the run" % where)
        if (started - run_ended).total_seconds() + row["duration_s"] > TIME_SLACK_S:
            problems.append("%s: ends after the run" % where)
    if sensitivity:
        for n, point in enumerate(row["points"]):
            _check_fields(point, POINT, "%s.points[%d]" % (where, n), problems)
        _check_fields(row["point_limits"], POINT_LIMITS, where + ".point_limits", problems)


def _expected_verdict(record):
    results = {row.get("result") for row in record["rows"] if type(row) is dict}
    for verdict in ("ERROR", "FAIL"):
        if verdict in results:
            return verdict
    return "PASS"


def check(record):
    """The problems of one record, as a list of texts (empty when it is good)."""
    problems = []
    if not _check_fields(record, TOP, "record", problems):
        if type(record) is not dict or type(record.get("rows")) is not list:
            return problems
    run_started = run_ended = None
    try:
        run_started, run_ended = parse_time(record["started"]), parse_time(record["ended"])
    except (KeyError, TypeError, ValueError):
        pass
    if run_started is not None and _is_number(record.get("duration_s")):
        elapsed = (run_ended - run_started).total_seconds()
        if abs(elapsed - record["duration_s"]) > TIME_SLACK_S:
            problems.append("record: duration_s %s is not ended - started (%.3f)" % (record["duration_s"], elapsed))
    if record.get("dry_run") is False and record.get("bench_estimate_s") is not None:
        problems.append("record: bench_estimate_s is given for a run that is not a dry run")
    verdict = record.get("verdict")
    if verdict in VERDICTS and record.get("exit_status") != VERDICTS[verdict]:
        problems.append("record: exit_status %s does not go with verdict %s" % (record.get("exit_status"), verdict))
    if verdict in VERDICTS and verdict != "ABORTED" and verdict != _expected_verdict(record):
        problems.append("record: verdict %s, but the rows give %s" % (verdict, _expected_verdict(record)))
    if verdict != "ABORTED" and any(type(r) is dict and r.get("result") == "ABORTED" for r in record["rows"]):
        problems.append("record: an ABORTED row in a run that was not aborted")
    for index, row in enumerate(record["rows"]):
        _check_row(row, index, run_started, run_ended, problems)
    if type(record.get("losses")) is dict and _check_fields(record["losses"], LOSSES, "record.losses", problems):
        for n, loss in enumerate(record["losses"]["in_force"]):
            _check_fields(loss, LOSS_IN_FORCE, "record.losses.in_force[%d]" % n, problems)
    return problems


def main(paths):
    if not paths:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    bad = False
    for path in paths:
        try:
            problems = check(load(path))
        except (OSError, UnicodeDecodeError, ValueError) as error:
            problems = ["not a record: %s" % error]
        for problem in problems:
            print("%s: %s" % (path, problem))
        bad = bad or bool(problems)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
