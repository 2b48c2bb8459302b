"""Reads the sample runs that record_samples writes (NAME.json, the record;
NAME.xml, the JUnit XML) back with Python's own parsers and checks them
against their documented format."""

import copy
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_junit  # noqa: E402
import check_record  # noqa: E402

AWKWARD_TEXT = 'say "hi" \\ back\n\ttab\r\x01\x1f\x7f \u00b5\u20ac\U0001F600\ufffe \ufffd \ufffd\ufffd <&\'>'
# The same in XML, which cannot hold the control characters or U+FFFE.
AWKWARD_XML = 'say "hi" \\ back\n\ttab\r\ufffd\ufffd\x7f \u00b5\u20ac\U0001F600\ufffd \ufffd \ufffd\ufffd <&\'>'
SAMPLES = ("passing", "aborted", "empty")
# The samples' records as an earlier writer wrote them.
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")


class _Members(list):
    """A JSON object as its members in order."""


def _parsed(path):
    """The record as JSON values, kinds and order of members kept: what a
    reader sees, whatever the layout or the spelling of a number."""
    def canonical(value):
        if isinstance(value, bool):
            return ("boolean", value)
        if isinstance(value, (int, float)):
            return ("number", float(value))
        if isinstance(value, str):
            return ("string", value)
        if value is None:
            return ("null",)
        if isinstance(value, _Members):
            return ("object", [(key, canonical(member)) for key, member in value])
        return ("array", [canonical(item) for item in value])
    with open(path, "rb") as file:
        return canonical(json.loads(file.read().decode("utf-8"), object_pairs_hook=_Members))


class Samples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        subprocess.run([os.environ["RECORD_SAMPLES"], cls.folder.name], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder.name, name)


class RecordTest(Samples):
    def record(self, name):
        return check_record.load(self.path(name))

    def test_every_sample_has_the_documented_format(self):
        for name in SAMPLES:
            with self.subTest(name):
                self.assertEqual(check_record.check(self.record(name + ".json")), [])
                self.assertEqual(check_record.main([self.path(name + ".json")]), 0)

    def test_run_fields(self):
        record = self.record("passing.json")
        # Every field but the losses, which a run without a loss file does not have.
        self.assertEqual(list(record), [f for f in check_record.RUN_FIELDS if f != "losses"])
        self.assertEqual(record["plan_sha256"], hashlib.sha256(b"cell\n").hexdigest())
        self.assertEqual(record["imei"], "123456 78 901234 56")
        self.assertEqual(record["limits_file"], "limits/bench.limits")
        self.assertEqual(record["started"], "2026-12-22T11:16:25.123Z")
        self.assertEqual(record["ended"], "2026-12-22T11:16:40.623Z")
        self.assertEqual(record["duration_s"], 15.5)
        self.assertIsNone(record["bench_estimate_s"])
        self.assertEqual((record["verdict"], record["exit_status"]), ("ERROR", 2))

    def test_rows_hold_their_numbers_texts_and_times(self):
        rows = self.record("passing.json")["rows"]
        self.assertEqual([r["quantity"] for r in rows], ["open", "power", "fer", "sensitivity", "imei", "handover"])
        self.assertEqual(list(rows[3]), list(check_record.ROW_FIELDS))  # sensitivity
        self.assertEqual(list(rows[0]), list(check_record.ROW_FIELDS[:-2]))
        self.assertEqual((rows[0]["step"], rows[0]["line"], rows[0]["band"]), ("", 0, ""))
        power = rows[1]
        self.assertEqual((power["pcl"], power["value"], power["low"], power["high"]), (12, 23.25, 16.0, 22.0))
        self.assertEqual((power["arfcn"], rows[0]["arfcn"]), (62, None))
        self.assertEqual((power["value_text"], power["unit"], power["status"]), ("23.3 dBm", "dBm", 0))
        self.assertEqual(power["note"], AWKWARD_TEXT)
        self.assertEqual((power["started"], power["duration_s"]), ("2026-12-22T11:16:26.123Z", 1.5))
        # Not-a-number and infinity are null.
        fer = rows[2]
        self.assertEqual((fer["level_dbm"], fer["value"], fer["high"], fer["status"]), (-102.0, None, None, -3))
        sensitivity = rows[3]
        self.assertEqual(sensitivity["points"][2], {"level_dbm": -106.0, "class_ib": None, "class_ii": 2.5, "fer": 0.2})
        self.assertEqual(sensitivity["point_limits"], {"class_ib": 0.4, "class_ii": 2.0, "fer": 0.1})
        self.assertTrue(all("points" not in r for r in rows if r["quantity"] != "sensitivity"))
        self.assertEqual((rows[5]["result"], rows[5]["duration_s"]), ("SKIPPED", 0))

    def test_aborted_dry_run(self):
        record = self.record("aborted.json")
        self.assertEqual((record["verdict"], record["exit_status"]), ("ABORTED", 3))
        self.assertEqual((record["dry_run"], record["bench_estimate_s"]), (True, 42.125))
        self.assertEqual((record["imei"], record["limits_file"]), (None, None))
        self.assertEqual(record["station"], AWKWARD_TEXT)
        self.assertEqual(record["started"], "2000-01-01T00:00:00.000Z")
        self.assertEqual([r["result"] for r in record["rows"]], ["ABORTED", "ABORTED"])

    def test_a_run_without_rows(self):
        record = self.record("empty.json")
        self.assertEqual((record["rows"], record["verdict"]), ([], "PASS"))

    def test_records_read_back_as_the_earlier_writer_wrote_them(self):
        # Format 1 may gain fields, never change one: without the fields it
        # gained since (those the schema does not require), a record reads as
        # the earlier writer wrote it.
        gained = set(check_record.RUN_FIELDS) - set(check_record.SCHEMA["required"])
        row = check_record.SCHEMA["$defs"]["row"]
        gained_by_rows = set(row["properties"]) - set(row["required"]) - {"points", "point_limits"}

        def without_gained(key, value):
            if key != "rows":
                return value
            return ("array", [("object", [member for member in members if member[0] not in gained_by_rows])
                              for _, members in value[1]])
        for name in SAMPLES:
            with self.subTest(name):
                kind, members = _parsed(self.path(name + ".json"))
                self.assertEqual({key for key, _ in members} - {key for key, _ in _parsed(os.path.join(GOLDEN, name + ".json"))[1]},
                                 gained - {"losses"})  # the samples have no loss file
                earlier = (kind, [(key, without_gained(key, value)) for key, value in members if key not in gained])
                self.assertEqual(earlier, _parsed(os.path.join(GOLDEN, name + ".json")))


class JunitTest(Samples):
    def junit(self, name):
        return ElementTree.parse(self.path(name + ".xml")).getroot()

    def test_every_sample_maps_its_record(self):
        for name in SAMPLES:
            with self.subTest(name):
                record = check_record.load(self.path(name + ".json"))
                self.assertEqual(check_junit.check(self.junit(name), record), [])
                self.assertEqual(check_junit.main([self.path(name + ".xml"), self.path(name + ".json")]), 0)

    def test_counts_outcomes_and_names(self):
        root = self.junit("passing")
        suite = root.find("testsuite")
        for element in (root, suite):
            counts = {key: element.get(key) for key in ("tests", "failures", "errors", "skipped", "time")}
            self.assertEqual(counts, {"tests": "6", "failures": "1", "errors": "1", "skipped": "1", "time": "15.500"})
        self.assertEqual((suite.get("name"), suite.get("hostname")), ("plans/bench.plan", "bench-7"))
        self.assertEqual(suite.get("timestamp"), "2026-12-22T11:16:25")
        properties = {p.get("name"): p.get("value") for p in suite.iterfind("properties/property")}
        self.assertEqual((properties["imei"], properties["exit_status"]), ("123456 78 901234 56", "2"))
        cases = suite.findall("testcase")
        self.assertEqual([(c.get("classname"), c.get("name"), c.get("time")) for c in cases[:3]], [
            ("bench.korvane-run", "open", "0.250"), ("bench.GSM900", "power PCL 12", "1.500"),
            ("bench.GSM900", "FER at -102 dBm", "1.500")])
        failure = cases[1].find("failure")
        self.assertEqual((failure.get("message"), failure.get("type")), (AWKWARD_XML, "FAIL"))
        self.assertIn("value: 23.3 dBm\nlimits: 16.0 to 22.0 dBm\nchannel: 62\n", cases[1].find("system-out").text)
        self.assertNotIn("channel:", cases[0].find("system-out").text)  # the program's own row has none
        self.assertEqual(cases[2].find("error").get("message"), "no result")
        self.assertEqual([child.tag for child in cases[3]], ["system-out"])  # a pass has no outcome
        self.assertIsNotNone(cases[5].find("skipped"))

    def test_a_stopped_run_is_not_green(self):
        # The step the stop interrupted is an error; the steps it left unrun are skipped.
        suite = self.junit("aborted").find("testsuite")
        self.assertEqual(suite.get("hostname"), AWKWARD_XML)
        self.assertEqual((suite.get("errors"), suite.get("skipped")), ("1", "1"))
        stopped, not_run = suite.iter("testcase")
        self.assertEqual((stopped.find("error").get("message"), stopped.find("error").get("type")),
                         ("stopped by SIGINT", "ABORTED"))
        self.assertEqual(not_run.find("skipped").get("message"), "not run: the run was stopped")
        properties = {p.get("name"): p.get("value") for p in suite.iter("property")}
        self.assertEqual(properties["verdict"], "ABORTED")

    def test_checker_finds_faults(self):
        record = check_record.load(self.path("passing.json"))
        cases = [
            (lambda root: root.find("testsuite").set("failures", "0"), "testsuite: failures=0, but there are 1"),
            (lambda root: root.find("testsuite/testcase").append(ElementTree.Element("skipped", message="")),
             "testcase 0: <skipped> for a PASS row"),
            (lambda root: root.find("testsuite").remove(root.find("testsuite/testcase")), "5 test cases for 6 rows"),
            (lambda root: root.find("testsuite/testcase").set("classname", "bench.GSM900"), "does not end in .korvane-run"),
            (lambda root: root.find("testsuite/testcase[2]/failure").set("message", "x"), "the note is"),
        ]
        for change, problem in cases:
            with self.subTest(problem):
                root = self.junit("passing")
                change(root)
                self.assertIn(problem, "\n".join(check_junit.check(root, record)))


# The checker is used on real outputs: it must find what is wrong.
class CheckerTest(Samples):
    def test_faults_are_found(self):
        good = check_record.load(self.path("passing.json"))
        cases = [
            (lambda r: r.pop("library_version"), "record: 'library_version' is a required property"),
            (lambda r: r.update(extra=1), "record: Additional properties are not allowed ('extra' was unexpected)"),
            (lambda r: r.update(format=True), "record.format: True is not of type 'integer'"),
            (lambda r: r.update(id="0123456789ABCDEF0123456789ABCDEF"), "record.id: '0123456789ABCDEF0123456789ABCDEF' does not match"),
            (lambda r: r.update(imei="12345678901234"), "record.imei: '12345678901234' does not match"),
            (lambda r: r.update(started="2026-12-22T11:16:25Z"), "record.started: '2026-12-22T11:16:25Z' does not match"),
            (lambda r: r.update(duration_s=15.6), "duration_s 15.6 is not ended - started"),
            (lambda r: r.update(bench_estimate_s=3.0), "not a dry run"),
            (lambda r: r.update(exit_status=1), "does not go with verdict ERROR"),
            (lambda r: r.update(verdict="FAIL", exit_status=1), "the rows give ERROR"),
            (lambda r: r["rows"][1].update(pcl=12.0), "record.rows[1].pcl: 12.0 is not of type 'integer', 'null'"),
            (lambda r: r["rows"][1].update(low=30.0), "low 30.0 is above high 22"),
            (lambda r: r["rows"][1].update(result="ABORTED"), "an ABORTED row"),
            (lambda r: r["rows"][1].update(duration_s=20.0), "rows[1]: ends after the run"),
            (lambda r: r["rows"][3].pop("points"), "record.rows[3]: 'points' is a required property"),
            (lambda r: r["rows"][1].update(points=[]), "False schema does not allow []"),
            (lambda r: r["rows"][3]["points"][0].update(fer="0.1"), "record.rows[3].points[0].fer: '0.1' is not of type 'number', 'null'"),
            (lambda r: r["rows"][0].update(result="pass"), "record.rows[0].result: 'pass' is not one of"),
        ]
        for change, problem in cases:
            with self.subTest(problem):
                record = copy.deepcopy(good)
                change(record)
                self.assertIn(problem, "\n".join(check_record.check(record)))

    def test_only_strict_json_in_utf8_is_read(self):
        with open(self.path("passing.json"), "rb") as file:
            data = file.read()
        cases = [
            ("nan", data.replace(b'"value": null', b'"value": NaN', 1)),
            ("twice", data.replace(b'"format": 1,', b'"format": 1, "format": 1,')),
            ("latin-1", data.replace(b"bench-7", b"b\xe9nch")),
        ]
        for name, data in cases:
            with self.subTest(name):
                bad = self.path("bad-%s.json" % name)
                with open(bad, "wb") as file:
                    file.write(data)
                with self.assertRaises(ValueError):  # UnicodeDecodeError is one too
                    check_record.load(bad)
                self.assertEqual(check_record.main([bad]), 1)


if __name__ == "__main__":
    unittest.main()
