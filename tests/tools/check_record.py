#!/usr/bin/env python3
"""Checks korvane-run run records (JSON, format 1): strictly read, valid
against the record's JSON Schema (docs/record.schema.json, with
python3-jsonschema), and the rules that tie the fields together
(docs/results.md, "Checking a record").

    check_record.py FILE...

Prints one line per problem, FILE: where: what, and exits with 1 if there is
any. As a module: load(path) reads a record strictly, check(record) lists
its problems, load_checked(path) does both and raises ValueError on any.
"""

import json
import os
import sys
from datetime import datetime, timezone

import jsonschema  # Debian: python3-jsonschema

SCHEMA_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "record.schema.json")
with open(SCHEMA_PATH, encoding="utf-8") as _file:
    SCHEMA = json.load(_file)
# The fields in the record's order.
RUN_FIELDS = tuple(SCHEMA["properties"])
ROW_FIELDS = tuple(SCHEMA["$defs"]["row"]["properties"])

VERDICTS = {"PASS": 0, "FAIL": 1, "ERROR": 2, "ABORTED": 3, "REWORK": 1, "REFUSED": 2}
RATIO_QUANTITIES = {"class_ib_ber", "class_ii_ber", "fer"}
# Two times written to the millisecond differ from the exact duration by up to 1 ms.
TIME_SLACK_S = 0.0015


def _validator():
    schema_class = jsonschema.validators.validator_for(SCHEMA)
    schema_class.check_schema(SCHEMA)
    # An integer is written as one (3, not 3.0): the results store refuses 3.0 where an integer belongs.
    types = schema_class.TYPE_CHECKER.redefine("integer", lambda checker, value: type(value) is int)
    return jsonschema.validators.extend(schema_class, type_checker=types)(SCHEMA)


VALIDATOR = _validator()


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


def _where(error):
    where = "record"
    for part in error.absolute_path:
        where += "[%d]" % part if isinstance(part, int) else "." + part
    return where


def schema_problems(record):
    """Where the record does not meet the JSON Schema, in the record's order."""
    errors = sorted(VALIDATOR.iter_errors(record), key=lambda error: [str(part) for part in error.absolute_path])
    return ["%s: %s" % (_where(error), error.message) for error in errors]


def _check_row(row, index, run_started, run_ended, problems):
    where = "rows[%d]" % index
    if row["low"] is not None and row["high"] is not None and row["low"] > row["high"]:
        problems.append("%s: low %s is above high %s" % (where, row["low"], row["high"]))
    if row["pcl"] is not None and row["quantity"] != "power":
        problems.append("%s: pcl is given on a %s row" % (where, row["quantity"]))
    if row["level_dbm"] is not None and row["quantity"] not in RATIO_QUANTITIES:
        problems.append("%s: level_dbm is given on a %s row" % (where, row["quantity"]))
    if row.get("arfcn") is not None and row["band"] == "":
        problems.append("%s: arfcn is given on a row without a band" % where)
    if row["step"] == "" and row["line"] != 0:
        problems.append("%s: a row of the program itself has plan line %d" % (where, row["line"]))
    started = parse_time(row["started"])
    if (started - run_started).total_seconds() < -TIME_SLACK_S:
        problems.append("%s: started before the run" % where)
    if (started - run_ended).total_seconds() + row["duration_s"] > TIME_SLACK_S:
        problems.append("%s: ends after the run" % where)


def _expected_verdict(record):
    results = {row["result"] for row in record["rows"]}
    for verdict in ("ERROR", "FAIL"):
        if verdict in results:
            return verdict
    return "PASS"


def check(record):
    """The problems of one record, as a list of texts (empty when it is good):
    those against the schema, else those against the rules."""
    problems = schema_problems(record)
    if problems:
        return problems
    run_started, run_ended = parse_time(record["started"]), parse_time(record["ended"])
    elapsed = (run_ended - run_started).total_seconds()
    if abs(elapsed - record["duration_s"]) > TIME_SLACK_S:
        problems.append("record: duration_s %s is not ended - started (%.3f)" % (record["duration_s"], elapsed))
    if not record["dry_run"] and record["bench_estimate_s"] is not None:
        problems.append("record: bench_estimate_s is given for a run that is not a dry run")
    verdict = record["verdict"]
    if record["exit_status"] != VERDICTS[verdict]:
        problems.append("record: exit_status %s does not go with verdict %s" % (record["exit_status"], verdict))
    if verdict == "REWORK":
        # A handset the retest rule refused: by its serial before the run
        # (no rows), or by the IMEI its plan read, part-way.
        if record["rows"] and record.get("imei") is None:
            problems.append("record: a REWORK record with rows and no IMEI")
        if not record["rows"] and record.get("serial") is None:
            problems.append("record: a REWORK record without rows and without a serial")
    elif verdict == "REFUSED":
        # Nothing was tested; a record written since the field says why.
        if record["rows"]:
            problems.append("record: a REFUSED record with rows")
        if record.get("refused") is None and "refused" in record:
            problems.append("record: a REFUSED record that does not say why")
    elif verdict != "ABORTED" and verdict != _expected_verdict(record):
        problems.append("record: verdict %s, but the rows give %s" % (verdict, _expected_verdict(record)))
    earlier = record.get("earlier_imeis") or []
    if earlier and (record.get("serial") is None or record.get("imei") is None or record["imei"] in earlier):
        problems.append("record: earlier_imeis without a serial and another IMEI read")
    if verdict != "REFUSED" and record.get("refused") is not None:
        problems.append("record: refused is given for a %s run" % verdict)
    if verdict != "ABORTED" and any(row["result"] == "ABORTED" for row in record["rows"]):
        problems.append("record: an ABORTED row in a run that was not aborted")
    for index, row in enumerate(record["rows"]):
        _check_row(row, index, run_started, run_ended, problems)
    return problems


def load_checked(path):
    """The record of a file, read strictly and checked; ValueError if it is not good."""
    record = load(path)
    problems = check(record)
    if problems:
        raise ValueError("%s: %s" % (path, "; ".join(problems)))
    return record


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
