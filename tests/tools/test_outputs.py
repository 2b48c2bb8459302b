"""Reads the sample run records that record_samples writes back with Python's
own parsers and checks them against their documented format."""

import copy
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_record  # noqa: E402

AWKWARD_TEXT = 'say "hi" \\ back\n\ttab\r\x01\x1f\x7f \u00b5\u20ac\U0001F600 \ufffd \ufffd\ufffd <&\'>'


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
        for name in ("passing.json", "aborted.json", "empty.json"):
            with self.subTest(name):
                self.assertEqual(check_record.check(self.record(name)), [])
                self.assertEqual(check_record.main([self.path(name)]), 0)

    def test_run_fields(self):
        record = self.record("passing.json")
        self.assertEqual(list(record), list(check_record.TOP))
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
        self.assertEqual(list(rows[0]), list(check_record.ROW))
        self.assertEqual((rows[0]["step"], rows[0]["line"], rows[0]["band"]), ("", 0, ""))
        power = rows[1]
        self.assertEqual((power["pcl"], power["value"], power["low"], power["high"]), (12, 23.25, 16.0, 22.0))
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


# The checker is used on real outputs: it must find what is wrong.
class CheckerTest(Samples):
    def test_faults_are_found(self):
        good = check_record.load(self.path("passing.json"))
        cases = [
            (lambda r: r.pop("library_version"), "'library_version' is missing"),
            (lambda r: r.update(extra=1), "'extra' is not in format 1"),
            (lambda r: r.update(format=True), "record.format"),
            (lambda r: r.update(id="0123456789ABCDEF0123456789ABCDEF"), "record.id"),
            (lambda r: r.update(imei="12345678901234"), "record.imei"),
            (lambda r: r.update(started="2026-12-22T11:16:25Z"), "record.started"),
            (lambda r: r.update(duration_s=15.6), "duration_s 15.6 is not ended - started"),
            (lambda r: r.update(bench_estimate_s=3.0), "not a dry run"),
            (lambda r: r.update(exit_status=1), "does not go with verdict ERROR"),
            (lambda r: r.update(verdict="FAIL", exit_status=1), "the rows give ERROR"),
            (lambda r: r["rows"][1].update(pcl=12.0), "rows[1].pcl"),
            (lambda r: r["rows"][1].update(low=30.0), "low 30.0 is above high 22"),
            (lambda r: r["rows"][1].update(result="ABORTED"), "an ABORTED row"),
            (lambda r: r["rows"][1].update(duration_s=20.0), "rows[1]: ends after the run"),
            (lambda r: r["rows"][0].pop("points", None) or r["rows"][3].pop("points"), "'points' is missing"),
            (lambda r: r["rows"][1].update(points=[]), "'points' is not in format 1"),
            (lambda r: r["rows"][3]["points"][0].update(fer="0.1"), "rows[3].points[0].fer"),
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
