"""korvane-report's computations and input: yield, Pareto, Cpk, the groups the
page adds up, filters, records from folders and SQLite, and the page's data."""

import contextlib
import datetime
import io
import json
import math
import os
import re
import sqlite3
import statistics
import sys
import tempfile
import unittest

from korvane_report import cli, page, records, stats

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_records  # noqa: E402


def row(name, value=None, low=None, high=None, result="PASS", band="GSM900", **extra):
    return dict({"step": name, "line": 1, "band": band, "name": name, "quantity": "power", "pcl": None,
                 "level_dbm": None, "value": value, "value_text": "", "unit": "dBm", "low": low, "high": high,
                 "result": result, "status": 0, "note": "", "started": "", "duration_s": 0.1}, **extra)


def record(run_id, started, verdict="PASS", rows=(), station="st1", band="gsm900", plan="default plan"):
    return {"format": 1, "id": run_id, "station": station, "band": band, "plan": plan, "started": started,
            "verdict": verdict, "rows": list(rows)}


class CapabilityTest(unittest.TestCase):
    def test_cpk_of_the_nearer_limit_and_one_sided_limits(self):
        cases = [  # mean, sigma, low, high, Cpk
            (0.0, 1.0, -3.0, 3.0, 1.0),
            (1.0, 1.0, -3.0, 3.0, 2.0 / 3.0),   # the nearer limit counts
            (4.0, 1.0, -3.0, 3.0, -1.0 / 3.0),  # mean beyond a limit: negative
            (1.0, 0.5, None, 4.0, 2.0),         # upper limit only
            (1.0, 0.5, -2.0, None, 2.0),        # lower limit only
            (1.0, 0.0, -2.0, 2.0, None),        # no spread
            (1.0, None, -2.0, 2.0, None),       # a single value
        ]
        for mean, sigma, low, high, expected in cases:
            with self.subTest(mean=mean, sigma=sigma, low=low, high=high):
                value = stats.cpk(mean, sigma, low, high)
                if expected is None:
                    self.assertIsNone(value)
                else:
                    self.assertAlmostEqual(value, expected)

    def test_moments_merged_from_groups_give_the_mean_and_sample_sigma_of_all_values(self):
        values = [32.1, 33.4, 31.9, 32.8, 35.6, 30.2, 32.0]
        quantity = stats.Quantity("q", "", "q", "dBm", 31.0, 35.0, *stats.histogram_range(values, 31.0, 35.0))
        first, second = stats.Moments(), stats.Moments()
        for value in values[:3]:
            first.add(value, quantity)
        for value in values[3:]:
            second.add(value, quantity)
        first.merge(second)
        mean, sigma = first.mean_sigma(quantity)
        self.assertAlmostEqual(mean, statistics.mean(values))
        self.assertAlmostEqual(sigma, statistics.stdev(values))
        self.assertEqual(sum(first.bins), len(values))

    def test_histogram_spans_the_limits_and_puts_outliers_in_the_end_bins(self):
        values = [20.0 + 0.01 * i for i in range(200)] + [-40.0, 90.0]
        origin, width = stats.histogram_range(values, 18.0, 24.0)
        end = origin + stats.HISTOGRAM_BINS * width
        self.assertLess(origin, 18.0)
        self.assertGreater(end, 24.0)
        self.assertLess(end - origin, 10.0, "one outlier must not squash the bins")
        quantity = stats.Quantity("q", "", "q", "", 18.0, 24.0, origin, width)
        moments = stats.Moments()
        for value in values:
            moments.add(value, quantity)
        self.assertEqual(moments.bins[0], 1)
        self.assertEqual(moments.bins[-1], 1)

    def test_one_value_still_gets_bins(self):
        origin, width = stats.histogram_range([5.0], None, None)
        self.assertGreater(width, 0.0)
        self.assertTrue(origin < 5.0 < origin + stats.HISTOGRAM_BINS * width)


class SummaryTest(unittest.TestCase):
    RECORDS = [
        record("a", "2026-12-01T08:00:00.000Z", "PASS", [row("power PCL 5", 33.0, 31.0, 35.0),
                                                          row("IMEI", value_text="35...")]),
        record("b", "2026-12-01T09:00:00.000Z", "FAIL", [row("power PCL 5", 36.0, 31.0, 35.0, "FAIL"),
                                                          row("power PCL 19", 9.0, 0.0, 10.0)]),
        record("c", "2026-12-02T08:00:00.000Z", "ERROR", [row("power PCL 19", None, 0.0, 10.0, "ERROR"),
                                                           row("power PCL 5", 30.0, 31.0, 35.0, "FAIL")],
               station="st2"),
        record("d", "2026-12-02T09:00:00.000Z", "ABORTED", [row("power PCL 5", 33.0, 30.0, 36.0,
                                                                band="DCS1800")]),
    ]

    def summary(self, chosen=RECORDS):
        quantities = stats.quantities_of(chosen)
        return quantities, stats.summary(stats.group_runs(chosen, quantities), quantities, chosen)

    def test_yield_and_verdicts_overall_and_per_day(self):
        _, summary = self.summary()
        self.assertEqual(summary["verdicts"], {"PASS": 1, "FAIL": 1, "ERROR": 1, "ABORTED": 1})
        self.assertEqual(summary["run_yield"], 0.25)
        self.assertEqual(summary["by_day"], {"2026-12-01": [2, 1], "2026-12-02": [2, 0]})

    def test_pareto_counts_failing_and_erring_rows_by_band_and_name_most_first(self):
        _, summary = self.summary()
        self.assertEqual(summary["pareto"], [("GSM900 power PCL 5", 2), ("GSM900 power PCL 19", 1)])

    def test_a_quantity_is_one_name_on_one_band_under_one_set_of_limits(self):
        quantities, summary = self.summary()
        self.assertEqual([q.label for q in quantities.values()],
                         ["GSM900 power PCL 5", "GSM900 power PCL 19", "DCS1800 power PCL 5"])
        pcl5 = summary["capability"][0]
        self.assertEqual(pcl5["n"], 3)  # a failed value counts, rows without a value or limits do not
        self.assertAlmostEqual(pcl5["mean"], 33.0)
        self.assertAlmostEqual(pcl5["sigma"], 3.0)
        self.assertEqual(pcl5["index"], "Cpk")
        self.assertAlmostEqual(pcl5["value"], (35.0 - 33.0) / 9.0)
        self.assertEqual(summary["capability"][1]["n"], 1)
        self.assertIsNone(summary["capability"][1]["value"])

    def test_run_yield_counts_runs_and_first_pass_yield_counts_handsets_by_imei(self):
        # A fails, then passes on retest; a run without an IMEI is a handset of its own.
        chosen = [dict(record(run_id, f"2026-12-01T0{hour}:00:00.000Z", verdict), imei=imei)
                  for hour, (run_id, verdict, imei) in enumerate([
                      ("1", "FAIL", "A"), ("2", "PASS", "B"), ("3", "PASS", "A"), ("4", "ERROR", None),
                      ("5", "PASS", None)])]
        _, summary = self.summary(chosen)
        self.assertEqual(summary["run_yield"], 3 / 5)
        self.assertEqual((summary["passed_first"], summary["handsets"]), (2, 4))  # B and run 5
        self.assertEqual(summary["first_pass_yield"], 0.5)

    def test_one_name_under_several_limits_is_labelled_with_its_limits_and_plan(self):
        chosen = [
            record("a", "2026-12-01T08:00:00.000Z", rows=[row("power PCL 5", 33.0, 31.0, 35.0),
                                                          row("power PCL 19", 5.0, 0.0, 10.0)]),
            record("b", "2026-12-01T09:00:00.000Z", rows=[row("power PCL 5", 33.0, 30.5, 35.5),
                                                          row("power PCL 19", 5.0, 0.0, 10.0)], plan="bench.plan"),
            # The same plan under a limits file: only the limits tell it apart.
            record("c", "2026-12-01T10:00:00.000Z", rows=[row("power PCL 5", 33.0, 32.0, None)], plan="bench.plan"),
            record("d", "2026-12-01T11:00:00.000Z", rows=[row("phase error", 1.0, None, 5.0),
                                                          row("phase error", 1.0, None, 5.5, band="DCS1800")]),
        ]
        quantities, _ = self.summary(chosen)
        self.assertEqual([q.label for q in quantities.values()], [
            "GSM900 power PCL 5 (default plan: 31 to 35 dBm)", "GSM900 power PCL 19",
            "GSM900 power PCL 5 (bench.plan: 30.5 to 35.5 dBm)", "GSM900 power PCL 5 (bench.plan: ≥ 32 dBm)",
            "GSM900 phase error", "DCS1800 phase error"])
        quantities, _ = self.summary(chosen[1:3])
        self.assertEqual([q.label for q in quantities.values()][0::2],
                         ["GSM900 power PCL 5 (30.5 to 35.5 dBm)", "GSM900 power PCL 5 (≥ 32 dBm)"])

    def test_one_name_on_several_channels_is_a_quantity_per_channel(self):
        # A transmit-power plan measures "power PCL 5" on channels 1, 62 and
        # 124; a record from before the rows had their ARFCN pools nothing in.
        chosen = [record(run_id, f"2026-12-01T0{hour}:00:00.000Z",
                         rows=[row("power PCL 5", 33.0 + arfcn / 100, 31.0, 35.0, arfcn=arfcn) for arfcn in (1, 62, 124)])
                  for hour, run_id in enumerate("abc")]
        chosen.append(record("d", "2026-12-01T05:00:00.000Z", rows=[row("power PCL 5", 33.0, 31.0, 35.0)]))
        quantities, summary = self.summary(chosen)
        self.assertEqual([q.label for q in quantities.values()],
                         ["GSM900 power PCL 5 on channel 1", "GSM900 power PCL 5 on channel 62",
                          "GSM900 power PCL 5 on channel 124", "GSM900 power PCL 5"])
        self.assertEqual([(c["n"], round(c["mean"], 2)) for c in summary["capability"]],
                         [(3, 33.01), (3, 33.62), (3, 34.24), (1, 33.0)])

    def test_a_capability_index_only_where_the_quantity_has_a_continuous_spread(self):
        values = [1.0, 1.5, 2.0, 2.5, 3.0]
        cases = [  # quantity, low, high, index, reason says
            ("power", 0.0, 4.0, "Cpk", "two-sided"),
            ("frequency_error", 0.0, 4.0, "Cpk", "two-sided"),
            ("phase_error_rms", None, 4.0, "Cpu", "upper limit only"),
            ("phase_error_peak", None, 4.0, "Cpu", "upper limit only"),
            ("new_quantity", 0.0, None, "Cpl", "lower limit only"),
            ("class_ib_ber", None, 4.0, None, "error ratio"),
            ("class_ii_ber", None, 4.0, None, "error ratio"),
            ("fer", None, 4.0, None, "bounded at 0"),
            ("sensitivity", None, 4.0, None, "1-dB steps"),
            ("rx_level", 0.0, 4.0, None, "whole dB"),
        ]
        for quantity, low, high, index, reason in cases:
            with self.subTest(quantity):
                chosen = [record(str(i), f"2026-12-01T0{i}:00:00.000Z",
                                 rows=[row(quantity, value, low, high, quantity=quantity)])
                          for i, value in enumerate(values)]
                _, summary = self.summary(chosen)
                entry = summary["capability"][0]
                self.assertEqual(entry["index"], index)
                self.assertIn(reason, entry["reason"])
                if index is None:
                    self.assertIsNone(entry["value"])
                else:
                    self.assertAlmostEqual(entry["value"], stats.cpk(2.0, statistics.stdev(values), low, high))

    def test_groups_split_by_station_band_plan_and_day(self):
        quantities = stats.quantities_of(self.RECORDS)
        keys = [(g.station, g.band, g.plan, g.day) for g in stats.group_runs(self.RECORDS, quantities)]
        self.assertEqual(keys, [("st1", "gsm900", "default plan", "2026-12-01"),
                                ("st2", "gsm900", "default plan", "2026-12-02"),
                                ("st1", "gsm900", "default plan", "2026-12-02")])


class StationCalibrationTest(unittest.TestCase):
    def test_a_run_shows_its_kind_losses_in_force_and_golden_check(self):
        calibrated = dict(record("a", "2026-12-22T11:16:25.123Z"), run_kind="production",
                          golden_check="passed 2026-12-22T08:00:00.000Z",
                          losses={"file": "bench.toml", "sha256": "0123456789abcdef" * 4, "calibrated": None,
                                  "in_force": [{"band": "GSM900", "channel": 62, "uplink_db": 1.7,
                                                "downlink_db": 2.3, "attn_in_db": 0.0, "attn_out_db": 2.3}]})
        self.assertEqual(page.station_calibration(calibrated),
                         "loss file bench.toml (sha256 0123456789ab); GSM900 ch 62: up 0.00, down 2.30 dB; "
                         "golden check passed 2026-12-22T08:00:00.000Z")
        self.assertEqual(page.station_calibration(dict(record("b", "2026-12-22T11:16:25.123Z"), run_kind="calibration",
                                                       losses={"file": "bench.toml", "sha256": None})),
                         "calibration run; loss file bench.toml")
        self.assertEqual(page.station_calibration(record("c", "2026-12-22T11:16:25.123Z")), "")


class HandsetYieldTest(unittest.TestCase):
    @staticmethod
    def make(run_id, verdict, serial=None, attempt=None, imei=None):
        return dict(record(run_id, f"2026-12-01T08:00:0{run_id}.000Z", verdict), serial=serial, attempt=attempt,
                    imei=imei)

    def test_first_attempts_apart_from_final_passes_and_rework_apart(self):
        runs = [
            self.make("1", "FAIL", "KV-1", 1), self.make("2", "PASS", "KV-1", 2),  # passed on its retest
            self.make("3", "FAIL", "KV-2", 2),  # its first attempt is not among these runs
            self.make("4", "PASS", imei="35 1"), self.make("5", "FAIL", imei="35 1"),  # by IMEI, no attempt number
            self.make("6", "REWORK", "KV-3", 4), self.make("7", "PASS"),  # refused: no handset; a run without either
        ]
        self.assertEqual(stats.handset_yields(runs), {
            "handsets": 4, "first_attempts": 3, "first_pass": 2, "first_pass_yield": 2 / 3,
            "passed": 3, "final_yield": 3 / 4, "reworked": 1})
        quantities = stats.quantities_of(runs)
        self.assertEqual(stats.summary(stats.group_runs(runs, quantities), quantities, runs)["runs"], 6)  # REWORK is no run

    def test_refused_and_stopped_runs_count_in_no_handset_as_the_station_counts(self):
        make = self.make
        cases = [  # what, runs, (handsets, first attempts, first passes, passed at any run)
            ("stopped, then passed, no attempt numbers",
             [make("1", "ABORTED", "KV-1"), make("2", "PASS", "KV-1")], (1, 1, 1, 1)),
            ("stopped at attempt 1, passed at 2: no first attempt counted",
             [make("1", "ABORTED", "KV-1", 1), make("2", "PASS", "KV-1", 2)], (1, 0, 0, 1)),
            ("stopped only", [make("1", "ABORTED", "KV-1", 1)], (0, 0, 0, 0)),
            ("failed twice, then refused",
             [make("1", "FAIL", "KV-1", 1), make("2", "FAIL", "KV-1", 2), make("3", "REWORK", "KV-1", 3)],
             (1, 1, 0, 0)),
            ("refused only", [make("1", "REWORK", "KV-1", 3)], (0, 0, 0, 0)),
            # The station may not test it: its next run is still its first attempt.
            ("refused by the station, then passed",
             [make("1", "REFUSED", "KV-1"), make("2", "PASS", "KV-1", 1)], (1, 1, 1, 1)),
            ("the serial before the IMEI",
             [make("1", "FAIL", "KV-1", imei="35 1"), make("2", "PASS", "KV-1", imei="35 2")], (1, 1, 0, 1)),
            ("the IMEI without a serial",
             [make("1", "FAIL", imei="35 1"), make("2", "PASS", imei="35 1")], (1, 1, 0, 1)),
            ("neither: each run a handset", [make("1", "FAIL"), make("2", "PASS")], (2, 2, 1, 1)),
        ]
        for what, runs, (handsets, first_attempts, first_pass, passed) in cases:
            with self.subTest(what):
                found = stats.handset_yields(runs)
                self.assertEqual((found["handsets"], found["first_attempts"], found["first_pass"], found["passed"]),
                                 (handsets, first_attempts, first_pass, passed))
                # The page adds up the groups' first attempts: the same figures, and every run but
                # a refusal still a run.
                quantities = stats.quantities_of(runs)
                groups = stats.group_runs(runs, quantities)
                self.assertEqual([sum(group.first[i] for group in groups) for i in (0, 1)],
                                 [first_attempts, first_pass])
                self.assertEqual(stats.summary(groups, quantities, runs)["runs"],
                                 sum(run["verdict"] not in ("REWORK", "REFUSED") for run in runs))

    def test_the_stations_own_runs_count_in_no_figure(self):
        # The golden handset's calibration and golden check on a production plan, with values and limits.
        power = {"band": "GSM900", "name": "power PCL 5", "quantity": "power", "unit": "dBm", "value": 29.0,
                 "low": 31.0, "high": 35.0, "result": "FAIL"}
        runs = [self.make("1", "PASS", "KV-1", 1),
                dict(self.make("2", "FAIL", "GOLDEN-1"), run_kind="golden-check", rows=[power]),
                dict(self.make("3", "PASS", "GOLDEN-1"), run_kind="calibration", rows=[dict(power, value=33.0)]),
                dict(self.make("4", "PASS", "KV-2", 1), run_kind="production", rows=[dict(power, value=33.5,
                                                                                          result="PASS")])]
        quantities = stats.quantities_of(runs)
        groups = stats.group_runs(runs, quantities)
        summary = stats.summary(groups, quantities, runs)
        self.assertEqual((summary["runs"], summary["handsets"], summary["handsets_seen"], summary["final_yield"]),
                         (2, 2, 2, 1.0))
        self.assertEqual(summary["pareto"], [])
        self.assertEqual([entry["n"] for entry in summary["capability"]], [1])
        self.assertEqual(summary["station_runs"], {"golden-check": 1, "calibration": 1})

    def test_the_serial_filter_finds_one_handset(self):
        kv1 = self.make("1", "FAIL", "KV-1", 1)
        self.assertTrue(records.Filters(serial="KV-1").matches(kv1))
        self.assertFalse(records.Filters(serial="KV-2").matches(kv1))
        self.assertFalse(records.Filters(serial="KV-1").matches(record("2", "2026-12-01T08:00:00.000Z")))


class FilterTest(unittest.TestCase):
    RUN = record("a", "2026-12-22T11:16:25.123Z", station="line1", band="dcs1800", plan="p.plan")

    def test_filters(self):
        at = records.parse_time
        cases = [
            (records.Filters(), True),
            (records.Filters(station="line1"), True),
            (records.Filters(station="line2"), False),
            (records.Filters(band="DCS1800"), True),
            (records.Filters(band="gsm900"), False),
            (records.Filters(plan="p.plan"), True),
            (records.Filters(plan="other.plan"), False),
            (records.Filters(since=at("2026-12-22T11:16:25.123Z")), True),
            (records.Filters(since=at("2026-12-22T11:16:25.124Z")), False),
            (records.Filters(until=at("2026-12-22", end_of_day=True)), True),  # a date includes its day
            (records.Filters(until=at("2026-12-22")), False),
            (records.Filters(until=at("2026-12-22T12:16:25+01:00")), False),  # other zones are converted
            (records.Filters(station="line1", until=at("2026-12-21", end_of_day=True)), False),
        ]
        for filters, expected in cases:
            with self.subTest(filters=filters):
                self.assertEqual(filters.matches(self.RUN), expected)


class SimulatedRunTest(unittest.TestCase):
    """Dry runs and runs against the simulated tester are left out unless asked for."""

    def test_a_dry_run_or_a_sim_resource_is_no_bench_run(self):
        cases = [  # dry_run, resource, why it is left out
            (False, "GPIB0::20::INSTR", None),
            (None, None, None),
            (True, "GPIB0::20::INSTR", records.DRY_RUN),
            (True, "SIM", records.DRY_RUN),
            (False, "SIM", records.SIMULATED),
            (False, "SIM::scenario=absent", records.SIMULATED),
            (False, "sim", records.SIMULATED),
        ]
        for dry_run, resource, expected in cases:
            with self.subTest(dry_run=dry_run, resource=resource):
                self.assertEqual(records.simulated(dict(record("a", "2026-12-01T08:00:00.000Z"),
                                                        dry_run=dry_run, resource=resource)), expected)

    def test_the_command_line_leaves_them_out_and_the_page_says_how_many(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        bench = dict(record("a", "2026-12-01T08:00:00.000Z", rows=[row("power PCL 5", 33.0, 31.0, 35.0)]),
                     resource="GPIB0::20::INSTR", dry_run=False)
        runs = {"a.json": bench, "b.json": dict(bench, id="b", resource="SIM", dry_run=True),
                "b-copy.json": dict(bench, id="b", resource="SIM", dry_run=True),
                "c.json": dict(bench, id="c", resource="SIM", dry_run=False),
                "d.json": dict(bench, id="d", resource="SIM", dry_run=False, verdict="FAIL")}
        for name, content in runs.items():
            with open(os.path.join(folder.name, name), "w") as file:
                json.dump(content, file)
        output = os.path.join(folder.name, "report.html")

        def run(*options):
            out, err = io.StringIO(), io.StringIO()
            with contextlib.redirect_stderr(err), contextlib.redirect_stdout(out):
                status = cli.main(["--records", folder.name, "-o", output, *options])
            if status != 0:
                return status, err.getvalue(), None
            with open(output, encoding="utf-8") as file:
                html = file.read()
            embedded = re.search(r'<script type="application/json" id="report-data">(.*?)</script>', html, re.S)
            return status, out.getvalue(), json.loads(embedded.group(1))

        _, said, data = run()
        self.assertEqual([r[0] for r in data["runs"]], ["a"])
        self.assertEqual(data["left_out"], {"dry": 1, "simulated": 2})  # a copy counts once
        self.assertEqual(data["summary"]["run_yield"], 1.0)
        self.assertIn("3 dry or simulated-tester run(s) left out (--include-simulated", said)
        _, _, data = run("--include-simulated")
        self.assertEqual(sorted(r[0] for r in data["runs"]), ["a", "b", "c", "d"])
        self.assertTrue(data["include_simulated"])
        self.assertEqual(data["summary"]["run_yield"], 0.75)
        status, said, _ = run("--station", "st1", "--since", "2026-12-01T08:00:01")
        self.assertEqual(status, 1)
        os.unlink(os.path.join(folder.name, "a.json"))
        status, said, _ = run()
        self.assertEqual(status, 1)  # nothing but simulated runs: no page, and why
        self.assertIn("3 dry or simulated-tester run(s) left out", said)


class FolderTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def put(self, name, content):
        with open(os.path.join(self.folder.name, name), "w", encoding="utf-8") as file:
            file.write(content if isinstance(content, str) else json.dumps(content))

    def load(self, filters=records.Filters()):
        warnings = []
        found = records.load_directory(self.folder.name, filters, warnings.append)
        return found, warnings

    def test_usable_records_are_read_and_every_other_file_named(self):
        self.put("2-b.json", record("b", "2026-12-02T08:00:00.000Z"))
        self.put("1-a.json", record("a", "2026-12-03T08:00:00.000Z"))
        self.put("copy-of-a.json", record("a", "2026-12-03T08:00:00.000Z"))
        self.put("future.json", dict(record("c", "2026-12-01T08:00:00.000Z"), format=2))
        self.put("broken.json", '{"format": 1,')
        self.put("list.json", "[]")
        self.put("no-rows.json", {k: v for k, v in record("d", "2026-12-01T08:00:00.000Z").items() if k != "rows"})
        self.put("nameless-row.json", record("e", "2026-12-01T08:00:00.000Z", rows=[{"value": 1.0}]))
        self.put("notes.txt", "not a record")
        found, warnings = self.load()
        self.assertEqual([r["id"] for r in found], ["b", "a"])  # by start time, a copy counted once
        self.assertEqual(sorted(os.path.basename(w.split(":")[0]) for w in warnings),
                         ["broken.json", "future.json", "list.json", "nameless-row.json", "no-rows.json"])
        self.assertIn("format 2", next(w for w in warnings if "future" in w))

    def test_command_line_exits_non_zero_only_without_a_usable_record(self):
        output = os.path.join(self.folder.name, "report.html")
        self.put("future.json", dict(record("c", "2026-12-01T08:00:00.000Z"), format=2))
        stderr = io.StringIO()
        with contextlib.redirect_stderr(stderr), contextlib.redirect_stdout(io.StringIO()):
            self.assertEqual(cli.main(["--records", self.folder.name, "-o", output]), 1)
            self.assertFalse(os.path.exists(output))
            self.put("a.json", record("a", "2026-12-03T08:00:00.000Z", rows=[row("power PCL 5", 33.0, 31.0, 35.0)]))
            self.assertEqual(cli.main(["--records", self.folder.name, "-o", output]), 0)
            self.assertEqual(cli.main(["--records", self.folder.name, "--station", "elsewhere", "-o", output]), 1)
        self.assertIn("future.json", stderr.getvalue())
        self.assertIn("no usable run record", stderr.getvalue())
        self.assertTrue(os.path.getsize(output) > 100_000)  # the chart library is inside
        self.assertFalse([name for name in os.listdir(self.folder.name) if name.startswith(".korvane-report")])


class DatabaseTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.path = os.path.join(folder.name, "results.sqlite")
        with contextlib.closing(sqlite3.connect(self.path)) as db, db:
            db.execute("CREATE TABLE runs (id TEXT PRIMARY KEY, format INTEGER, station TEXT, band TEXT, "
                       "plan TEXT, started TEXT, verdict TEXT, record TEXT NOT NULL)")
            for r in make_records.make_records(30, seed=7):
                db.execute("INSERT INTO runs VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                           (r["id"], 1, r["station"], r["band"], r["plan"], r["started"], r["verdict"], json.dumps(r)))
            db.execute("INSERT INTO runs (id, station, started, verdict, record) VALUES "
                       "('bad', 'line1-st1', '2026-10-15T00:00:00.000Z', 'PASS', '{not json')")
        self.all = [r for r in make_records.make_records(30, seed=7) if records.simulated(r) is None]
        self.simulated = [r for r in make_records.make_records(30, seed=7) if records.simulated(r) is not None]

    def test_records_come_whole_from_the_runs_table_filtered_by_station_and_time(self):
        warnings, left_out = [], {}
        found = records.load_database(self.path, records.Filters(), warnings.append, left_out)
        self.assertEqual(sorted(r["id"] for r in found), sorted(r["id"] for r in self.all))
        self.assertTrue(self.simulated)
        self.assertEqual(sorted(left_out), sorted(r["id"] for r in self.simulated))
        self.assertEqual(found[0]["rows"], min(self.all, key=lambda r: r["started"])["rows"])
        self.assertEqual(len(warnings), 1)
        self.assertIn("run bad", warnings[0])

        since, until = "2026-10-20", "2026-11-10"
        filters = records.Filters(station="line1-st2", band="gsm900", since=records.parse_time(since),
                                  until=records.parse_time(until, end_of_day=True))
        expected = sorted(r["id"] for r in self.all if r["station"] == "line1-st2" and r["band"] == "gsm900"
                          and since <= r["started"] < "2026-11-11")
        self.assertTrue(expected)
        self.assertEqual(sorted(r["id"] for r in records.load_database(self.path, filters, warnings.append)),
                         expected)

    def test_a_missing_file_or_table_is_an_error(self):
        with self.assertRaisesRegex(records.LoadError, "no such database file"):
            records.load_database(self.path + ".missing", records.Filters(), print)
        with contextlib.closing(sqlite3.connect(self.path)) as db, db:
            db.execute("DROP TABLE runs")
        with self.assertRaisesRegex(records.LoadError, "no such table"):
            records.load_database(self.path, records.Filters(), print)

    def test_the_page_names_a_server_without_its_password(self):
        self.assertEqual(records.database_name("postgresql://report:secret@db.example:5433/korvane?sslmode=require"),
                         "postgresql://db.example:5433/korvane")
        self.assertEqual(records.database_name("results@2026.sqlite"), "results@2026.sqlite")


class PageDataTest(unittest.TestCase):
    def test_the_embedded_data_reads_back_and_cannot_end_its_script_early(self):
        hostile = record("a", "2026-12-01T08:00:00.000Z", "FAIL",
                         [row("power PCL 5", 36.0, 31.0, 35.0, "FAIL", note="</script><script>alert(1)</script>"),
                          row("sensitivity", -105.0, None, -102.0, points=[
                              {"level_dbm": -100.0, "class_ib": 0.01, "class_ii": 0.2, "fer": None}],
                              point_limits={"class_ib": 0.4, "class_ii": 2.0, "fer": 0.1})])
        html, summary = page.render([hostile], "test", records.Filters(),
                                    now=datetime.datetime(2026, 12, 22, tzinfo=datetime.timezone.utc))
        self.assertEqual(html.count("<script>alert(1)"), 0)
        embedded = re.search(r'<script type="application/json" id="report-data">(.*?)</script>', html, re.S)
        data = json.loads(embedded.group(1))
        texts = data["texts"]
        first, second = data["runs"][0][15]
        self.assertEqual(texts[first[5]], "</script><script>alert(1)</script>")
        self.assertEqual([texts[i] for i in data["shapes"][first[0]][2:5]], ["GSM900", "power PCL 5", "power"])
        self.assertEqual(second[6], [-100.0, 0.01, 0.2, None])
        self.assertEqual(second[7], [0.4, 2.0, 0.1])
        self.assertEqual(data["summary"]["pareto"], [["GSM900 power PCL 5", 1]])
        self.assertEqual(summary["runs"], 1)
        self.assertNotIn("sourceMappingURL", html)

    def test_non_finite_numbers_are_written_as_null(self):
        data = page.payload([record("a", "2026-12-01T08:00:00.000Z", rows=[row("x", math.nan, 1.0, math.inf)])],
                            "test", records.Filters(), "now")
        encoded = data["runs"][0][15][0]
        self.assertIsNone(encoded[1])
        self.assertEqual(data["shapes"][encoded[0]][8:10], [1.0, None])  # low, high
        page.script_safe_json(data)  # would raise on NaN


class EdgeRecordTest(unittest.TestCase):
    """Every value format 1 allows is drawn; a record that breaks the format is
    skipped and named, never a traceback."""

    def page_data(self, chosen, skipped=0):
        html, summary = page.render(chosen, "test", records.Filters(), skipped=skipped,
                                    now=datetime.datetime(2026, 12, 22, tzinfo=datetime.timezone.utc))
        embedded = re.search(r'<script type="application/json" id="report-data">(.*?)</script>', html, re.S)
        return json.loads(embedded.group(1)), summary

    def test_extreme_numbers_are_drawn(self):
        huge = sys.float_info.max
        chosen = [
            record("a", "2026-12-01T08:00:00.000Z", rows=[row("phase error", 2.1, None, 1e200),
                                                          row("power PCL 5", 33.0, -1e308, 1e308),
                                                          row("frequency", huge, -huge, huge, status=2 ** 70)]),
            record("b", "2026-12-01T09:00:00.000Z", rows=[row("phase error", 1.9, None, 1e200),
                                                          row("power PCL 5", -1e308, -1e308, 1e308),
                                                          row("frequency", -huge, -huge, huge)]),
            record("c", "2026-12-01T10:00:00.000Z", rows=[row("frequency", 0.0, -huge, huge, status=-(2 ** 70))]),
        ]
        for r in chosen:
            self.assertIsNone(records.why_unusable(r), r["id"])
        data, summary = self.page_data(chosen)
        self.assertEqual(len(data["runs"]), 3)
        self.assertEqual(summary["runs"], 3)
        for quantity in data["quantities"]:
            origin, width = quantity[6], quantity[7]
            self.assertTrue(math.isfinite(origin) and math.isfinite(width) and width > 0, quantity)
        capability = {entry["label"]: entry for entry in summary["capability"]}
        self.assertAlmostEqual(capability["GSM900 phase error"]["mean"], 2.0)
        self.assertEqual(capability["GSM900 phase error"]["n"], 2)
        self.assertEqual(capability["GSM900 frequency"]["n"], 3)

    def test_records_that_break_the_format_are_skipped_and_named(self):
        def changed(change):
            r = record("x", "2026-12-01T08:00:00.000Z", rows=[
                row("sensitivity", -105.0, None, -102.0,
                    points=[{"level_dbm": -100.0, "class_ib": 0.01, "class_ii": 0.2, "fer": None}],
                    point_limits={"class_ib": 0.4, "class_ii": 2.0, "fer": 0.1})])
            change(r)
            return r

        cases = [
            ("points null", lambda r: r["rows"][0].update(points=None), "rows[0].points is not a list"),
            ("a point as a number", lambda r: r["rows"][0].update(points=[3]), "rows[0].points is not a list"),
            ("a point's level as text", lambda r: r["rows"][0]["points"][0].update(level_dbm="-100"),
             "rows[0].points[0].level_dbm is string"),
            ("point limits as a list", lambda r: r["rows"][0].update(point_limits=[0.4]), "point_limits is not"),
            ("band as a list", lambda r: r.update(band=["gsm900"]), "band is list, not string"),
            ("a row's band as a list", lambda r: r["rows"][0].update(band=["GSM900"]), "rows[0].band is list"),
            ("value as text", lambda r: r["rows"][0].update(value="32.7"), "rows[0].value is string"),
            ("station null", lambda r: r.update(station=None), "station is null"),
            ("imei as an object", lambda r: r.update(imei={"a": 1}), "imei is dict"),
            ("status as a real", lambda r: r["rows"][0].update(status=0.5), "rows[0].status is number"),
            ("earlier IMEIs null", lambda r: r.update(earlier_imeis=None), "earlier_imeis is null, not list"),
            ("an earlier IMEI as a number", lambda r: r.update(earlier_imeis=[3512340501234501]),
             "earlier_imeis holds other than strings"),
        ]
        for change, apply, reason in cases:
            with self.subTest(change):
                self.assertIn(reason, records.why_unusable(changed(apply)) or "")
        self.assertIsNone(records.why_unusable(changed(lambda r: None)))

    def test_the_page_says_how_many_records_were_skipped(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        good = record("a", "2026-12-01T08:00:00.000Z", rows=[row("power PCL 5", 33.0, 31.0, 1e200)])
        bad = dict(good, id="b", rows=[row("sensitivity", -105.0, points=None)])
        for name, content in (("a.json", good), ("b.json", bad), ("c.json", "x\n")):
            with open(os.path.join(folder.name, name), "w") as file:
                file.write(content if isinstance(content, str) else json.dumps(content))
        output = os.path.join(folder.name, "report.html")
        stderr = io.StringIO()
        with contextlib.redirect_stderr(stderr), contextlib.redirect_stdout(io.StringIO()):
            self.assertEqual(cli.main(["--records", folder.name, "-o", output]), 0)
        self.assertIn("b.json: skipped: rows[0].points is not a list", stderr.getvalue())
        self.assertIn("c.json: skipped:", stderr.getvalue())
        self.assertNotIn("Traceback", stderr.getvalue())
        with open(output, encoding="utf-8") as file:
            html = file.read()
        embedded = re.search(r'<script type="application/json" id="report-data">(.*?)</script>', html, re.S)
        self.assertEqual(json.loads(embedded.group(1))["skipped"], 2)


if __name__ == "__main__":
    unittest.main()
