#!/usr/bin/env python3
"""Checks a korvane-run JUnit XML file the way a CI server reads it, and, when
the run's record is given too, that every row of the record is its test case
(docs/results.md, "JUnit XML").

    check_junit.py FILE [RECORD]

Prints one line per problem, FILE: what, and exits with 1 if there is any.
As a module: check(root, record=None) lists the problems of a parsed file.
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_record  # noqa: E402

COUNTS = ("tests", "failures", "errors", "skipped")
NOT_RUN = "not run: the run was stopped"
OUTCOMES = {"FAIL": "failure", "ERROR": "error", "SKIPPED": "skipped", "ABORTED": "skipped", "PASS": None}
TIMESTAMP = re.compile(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}")
# Times are written to the millisecond.
TIME_SLACK_S = 0.0006
# What XML 1.0 cannot hold, which the writer replaces by U+FFFD.
NOT_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]")


def _count(element, name, problems, where):
    try:
        value = int(element.get(name, ""))
        if value >= 0:
            return value
    except ValueError:
        pass
    problems.append("%s: %s=%r is not a count" % (where, name, element.get(name)))
    return None


def _time(element, problems, where):
    try:
        value = float(element.get("time", ""))
        if value >= 0:
            return value
    except ValueError:
        pass
    problems.append("%s: time=%r is not a duration" % (where, element.get("time")))
    return None


def _outcome(case, problems, where):
    outcomes = [child for child in case if child.tag in ("failure", "error", "skipped")]
    if len(outcomes) > 1:
        problems.append("%s: %d outcomes" % (where, len(outcomes)))
    if outcomes and outcomes[0].get("message") is None:
        problems.append("%s: <%s> without a message" % (where, outcomes[0].tag))
    return outcomes[0] if outcomes else None


def check(root, record=None):
    problems = []
    if root.tag != "testsuites":
        return ["the root is <%s>, not <testsuites>" % root.tag]
    suites = root.findall("testsuite")
    if len(suites) != 1:
        return ["%d <testsuite> elements, not 1" % len(suites)]
    suite = suites[0]
    cases = suite.findall("testcase")
    outcomes = [_outcome(case, problems, "testcase %d" % n) for n, case in enumerate(cases)]
    tags = [outcome.tag if outcome is not None else None for outcome in outcomes]
    expected = {"tests": len(cases), "failures": tags.count("failure"), "errors": tags.count("error"),
                "skipped": tags.count("skipped")}
    for element, where in ((root, "testsuites"), (suite, "testsuite")):
        for name in COUNTS:
            value = _count(element, name, problems, where)
            if value is not None and value != expected[name]:
                problems.append("%s: %s=%d, but there are %d" % (where, name, value, expected[name]))
        _time(element, problems, where)
    if not TIMESTAMP.fullmatch(suite.get("timestamp", "")):
        problems.append("testsuite: timestamp=%r is not YYYY-MM-DDThh:mm:ss" % suite.get("timestamp"))
    for name in ("name", "hostname"):
        if suite.get(name) is None:
            problems.append("testsuite: no %s" % name)
    times = []
    for n, case in enumerate(cases):
        for name in ("classname", "name"):
            if not case.get(name):
                problems.append("testcase %d: no %s" % (n, name))
        times.append(_time(case, problems, "testcase %d" % n))
    if record is not None:
        problems += _compare(suite, cases, outcomes, times, record)
    return problems


def _as_xml(text):
    return NOT_XML.sub("\ufffd", text)


def _group(row):
    return row["band"] or row["step"].split(" ")[0] or "korvane-run"


def _compare(suite, cases, outcomes, times, record):
    problems = []
    properties = {p.get("name"): p.get("value") for p in suite.iterfind("properties/property")}
    for name in ("id", "verdict", "plan_sha256"):
        if properties.get(name) != str(record[name]):
            problems.append("property %s=%r, the record has %r" % (name, properties.get(name), record[name]))
    for name in ("serial", "attempt", "operator"):  # gained by format 1: "" for null or absent
        if properties.get(name, "") != ("" if record.get(name) is None else str(record[name])):
            problems.append("property %s=%r, the record has %r" % (name, properties.get(name), record[name]))
    if suite.get("name") != _as_xml(record["plan"]) or suite.get("hostname") != _as_xml(record["station"]):
        problems.append("testsuite: name or hostname is not the record's plan and station")
    if suite.get("timestamp") != record["started"][:19]:
        problems.append("testsuite: timestamp=%r, the record started %s" % (suite.get("timestamp"), record["started"]))
    rows = record["rows"]
    if len(cases) != len(rows):
        return problems + ["%d test cases for %d rows" % (len(cases), len(rows))]
    for n, (case, outcome, time, row) in enumerate(zip(cases, outcomes, times, rows)):
        where = "testcase %d" % n
        if case.get("name") != _as_xml(row["name"]):
            problems.append("%s: name=%r, the row is %r" % (where, case.get("name"), row["name"]))
        if not (case.get("classname") or "").endswith("." + _group(row)):
            problems.append("%s: classname=%r does not end in .%s" % (where, case.get("classname"), _group(row)))
        tag = outcome.tag if outcome is not None else None
        expected_tag = OUTCOMES[row["result"]]
        if row["result"] == "ABORTED" and row["note"] != NOT_RUN:
            expected_tag = "error"  # the step a stop interrupted: the run did not finish
        if tag != expected_tag:
            problems.append("%s: <%s> for a %s row" % (where, tag, row["result"]))
        elif outcome is not None and outcome.get("message") != _as_xml(row["note"]):
            problems.append("%s: message=%r, the note is %r" % (where, outcome.get("message"), row["note"]))
        if time is not None and abs(time - row["duration_s"]) > TIME_SLACK_S:
            problems.append("%s: time=%s, the row took %s s" % (where, time, row["duration_s"]))
    return problems


def main(arguments):
    if len(arguments) not in (1, 2):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        record = None
        if len(arguments) == 2:
            record = check_record.load(arguments[1])
        problems = check(ElementTree.parse(arguments[0]).getroot(), record)
    except (OSError, ValueError, ElementTree.ParseError) as error:
        problems = ["cannot be read: %s" % error]
    for problem in problems:
        print("%s: %s" % (arguments[0], problem))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
