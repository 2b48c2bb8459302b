"""korvane-run on a calibrated station, as processes: the simulated bench is
given known losses (the scenario's 'loss' lines), the calibration must find
them, the golden check must catch a bench that drifted, a station refuses
production runs until a fresh golden check passed on it, and the losses in
force correct what the handset's power reads. The loss file and the
golden-check state are read back with Python's tomllib, the records with json,
the results database with sqlite3.

The station's own runs are made with korvane-run-simulated: korvane-run
against the simulated tester in virtual time, but not as a dry run, so that it
writes and reads the station's state as a run on a tester does. Dry runs
(korvane-run --dry-run) must leave that state alone.

    python3 calibration_process_test.py KORVANE_RUN KORVANE_RUN_SIMULATED [unittest options]
"""

import hashlib
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import tomllib
import unittest
from datetime import datetime, timedelta, timezone

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_record  # noqa: E402

PROGRAM = None    # korvane-run, for dry runs
SIMULATED = None  # korvane-run-simulated, for the station's runs
EXAMPLE_GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "plans",
                              "golden-handset.toml")
EXIT_FAIL, EXIT_ERROR = 1, 2
# Another handset than the golden one: its own IMEI, 0.7 dB stronger.
OTHER_HANDSET = "set power_offset 1.0\nset imei 4900000000000001\n"

# The calibration channels (low, middle, high) and the uplink carrier, MHz.
CHANNELS = {"gsm900": [1, 62, 124], "dcs1800": [512, 698, 885]}


def carrier_mhz(band, channel):
    if band == "gsm900":
        return 890.0 + 0.2 * (channel - 1024 if channel >= 975 else channel)
    return 1710.2 + 0.2 * (channel - 512)


# The bench's losses: (band, direction) -> (dB at the middle channel, rise from the low channel to the high one).
BENCH = {
    ("gsm900", "uplink"): (1.7, 0.4),
    ("gsm900", "downlink"): (2.3, 0.0),
    ("dcs1800", "uplink"): (3.1, -0.6),
    ("dcs1800", "downlink"): (4.0, 0.5),
}


def true_loss(bench, band, direction, channel):
    at_middle, slope = bench[(band, direction)]
    low, middle, high = CHANNELS[band]
    span = carrier_mhz(band, high) - carrier_mhz(band, low)
    return at_middle + slope * (carrier_mhz(band, channel) - carrier_mhz(band, middle)) / span


def drifted(by_up=0.0, by_down=0.0, band="gsm900"):
    bench = dict(BENCH)
    up, down = bench[(band, "uplink")], bench[(band, "downlink")]
    bench[(band, "uplink")] = (up[0] + by_up, up[1])
    bench[(band, "downlink")] = (down[0] + by_down, down[1])
    return bench


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def read_toml(path):
    with open(path, "rb") as f:
        return tomllib.load(f)


def utc_text(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def golden_text(measured_days_ago=1.0, extra=""):
    """The example golden handset's reference, measured so many days ago."""
    with open(EXAMPLE_GOLDEN) as f:
        lines = f.read().splitlines()
    measured = utc_text(datetime.now(timezone.utc) - timedelta(days=measured_days_ago))
    return "\n".join("measured = " + measured if line.startswith("measured") else line for line in lines) + "\n" + extra


class Station(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.losses = os.path.join(self.dir, "bench.toml")
        self.golden = self.file("golden.toml", golden_text())
        self.runs = 0

    def tearDown(self):
        self.tmp.cleanup()

    def file(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def resource(self, bench, seed=1, extra=""):
        lines = "".join("loss %s %s %g slope %g\n" % (band.upper(), direction, at, slope)
                        for (band, direction), (at, slope) in bench.items())
        self.runs += 1
        return "SIM::scenario=%s;seed=%d" % (self.file("bench-%d.scn" % self.runs, lines + extra), seed)

    def run_station(self, *arguments, bench=BENCH, seed=1, extra="", dry_run=False, resource=None):
        """Runs the station on the bench (a dry run of korvane-run with dry_run); returns (exit status, stdout,
        stderr, record or None)."""
        self.runs += 1
        record = os.path.join(self.dir, "record-%d.json" % self.runs)
        program = [PROGRAM, "--dry-run"] if dry_run else [SIMULATED]
        done = subprocess.run([*program, "--resource", resource or self.resource(bench, seed, extra),
                               "--json", record, *arguments], capture_output=True, text=True, timeout=60)
        parsed = None
        if os.path.exists(record):
            with open(record) as f:
                parsed = json.load(f)
            self.assertEqual(check_record.check(parsed), [])
        return done.returncode, done.stdout, done.stderr, parsed

    def calibrate(self, bench=BENCH, seed=1, golden=None):
        status, out, err, record = self.run_station("--calibrate", golden or self.golden, "--losses", self.losses,
                                                    bench=bench, seed=seed)
        self.assertEqual(status, 0, out + err)
        return record

    def golden_check(self, bench=BENCH, seed=2, **options):
        return self.run_station("--golden-check", self.golden, "--losses", self.losses, bench=bench, seed=seed,
                                **options)

    @staticmethod
    def power_rows(record):
        return [(r["band"], r["value"]) for r in record["rows"] if r["quantity"] == "power"]


class CalibrationTest(Station):
    def test_finds_every_loss_of_two_bands_within_0_2_db_uplink_and_0_3_db_downlink(self):
        for seed in (1, 2, 3, 4):
            with self.subTest(seed=seed):
                record = self.calibrate(seed=seed)
                ended = datetime.now(timezone.utc)
                table = read_toml(self.losses)
                for band, channels in CHANNELS.items():
                    self.assertEqual(table[band]["channels"], channels)
                    for direction, accuracy in (("uplink", 0.2), ("downlink", 0.3)):
                        for channel, found in zip(channels, table[band][direction + "_db"]):
                            self.assertAlmostEqual(found, true_loss(BENCH, band, direction, channel),
                                                   delta=accuracy, msg="%s %s %d" % (band, direction, channel))
                self.assertEqual(record["run_kind"], "calibration")
                self.assertEqual(record["losses"]["sha256"], sha256(self.losses))
                calibrated = table["calibration"]["calibrated"].astimezone(timezone.utc)
                self.assertEqual(record["losses"]["calibrated"][:19], calibrated.strftime("%Y-%m-%dT%H:%M:%S"))
                # Stamped when the losses were found, on the virtual clock too: not the start and the
                # run's virtual minutes after it.
                self.assertLessEqual(calibrated, ended)
                self.assertGreaterEqual(calibrated, ended - timedelta(seconds=30))
                # Each loss row names its band: DCS1800 and PCS1900 share channel numbers.
                loss_rows = [r["name"] for r in record["rows"] if r["quantity"] == "uplink_loss"]
                self.assertEqual(loss_rows, ["%s uplink loss at channel %d" % (band.upper(), channel)
                                             for band, channels in CHANNELS.items() for channel in channels])
                self.assertEqual(table["golden_check"],
                                 {"tolerance_db": 0.5, "max_age_h": 8, "reference_max_age_d": 180})

    def test_a_calibration_that_begins_on_gsm850_names_that_band(self):
        # The golden handset's first band is GSM850: the progress and the record begin there, not on the
        # program's default band, and each row says what its loss was measured against.
        channels = {"channel = 1\n": "channel = 128\n", "channel = 62\n": "channel = 190\n",
                    "channel = 124\n": "channel = 251\n"}
        text = golden_text().replace("gsm900", "gsm850")
        for old, new in channels.items():
            text = text.replace(old, new)
        status, out, err, record = self.run_station("--calibrate", self.file("golden-850.toml", text), "--losses",
                                                    self.losses, dry_run=True)
        self.assertEqual(status, 0, out + err)
        self.assertIn(", starting on GSM850", out.splitlines()[0])
        self.assertEqual(record["band"], "gsm850")
        [uplink] = [r for r in record["rows"] if r["name"] == "GSM850 uplink loss at channel 128"]
        self.assertEqual((uplink["band"], uplink["note"]),
                         ("GSM850", "mean of 16 power readings against the golden handset's true power"))

    def test_a_calibration_that_measures_nothing_leaves_the_loss_file_as_it_was(self):
        self.calibrate()
        before = sha256(self.losses)
        status, out, _, record = self.run_station("--calibrate", self.golden, "--losses", self.losses,
                                                  extra="set present no\n")
        self.assertEqual(status, EXIT_FAIL)
        self.assertIn("is left as it was", out)
        self.assertEqual(sha256(self.losses), before)
        self.assertFalse([n for n in os.listdir(self.dir) if n.startswith("bench.toml") and n != "bench.toml"])
        self.assertEqual(record["losses"]["sha256"], None)

    def test_options_that_do_not_go_together_are_refused_before_anything_runs(self):
        golden = self.golden
        cases = [
            (["--calibrate", golden], "--calibrate needs --losses FILE"),
            (["--golden-check", golden, "--losses", "x.toml", "--plan", golden], "runs its own plan"),
            (["--calibrate", golden, "--golden-check", golden, "--losses", "x.toml"], "one at a time"),
            (["--no-golden-check"], "--no-golden-check goes with --losses FILE"),
            (["--losses", os.path.join(self.dir, "none.toml")], "none.toml: cannot be opened"),
            (["--golden-check", golden, "--losses", self.file("gsm900.toml", "[gsm900]\nchannels = [62]\n"
                                                                "uplink_db = [1.7]\ndownlink_db = [2.3]\n")],
             "gsm900.toml: no losses for DCS1800"),
            (["--calibrate", self.file("g.toml", "[handset]\nimei = \"3512340501234501\"\n"
                                                 "[[gsm900.power]]\nchannel = 62\npcl = [5]\ndbm = [33]\n"),
              "--losses", self.losses], "g.toml: no power at GSM900 channel 1, GSM900 channel 124"),
            (["--calibrate", self.file("no-imei.toml", "[[gsm900.power]]\nchannel = 62\npcl = [5]\ndbm = [33]\n"),
              "--losses", self.losses], "no-imei.toml: [handset] imei: is missing"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                status, _, err, record = self.run_station(*arguments)
                self.assertEqual(status, EXIT_ERROR)
                self.assertIn(message, err)
                self.assertIsNone(record)


class GoldenCheckTest(Station):
    def test_a_bench_that_drifted_by_1_db_fails_where_it_drifted_and_by_0_2_db_passes(self):
        uplink = ["GSM900 uplink at channel %d" % c for c in CHANNELS["gsm900"]]
        cases = [
            ("uplink +1 dB", drifted(by_up=1.0), EXIT_FAIL, uplink, "more than"),
            ("downlink +1 dB", drifted(by_down=1.0), EXIT_FAIL, ["GSM900 downlink at channel 62"], "more than"),
            ("DCS1800 uplink -1 dB", drifted(by_up=-1.0, band="dcs1800"), EXIT_FAIL,
             ["DCS1800 uplink at channel %d" % c for c in CHANNELS["dcs1800"]], "less than"),
            ("both +0.2 dB", drifted(by_up=0.2, by_down=0.2), 0, [], None),
            ("both -0.2 dB", drifted(by_up=-0.2, by_down=-0.2), 0, [], None),
            ("as calibrated", BENCH, 0, [], None),
        ]
        self.calibrate()
        for name, bench, expected, places, sense in cases:
            with self.subTest(name):
                status, out, err, record = self.golden_check(bench)
                self.assertEqual(status, expected, out + err)
                self.assertEqual(record["run_kind"], "golden-check")
                state = read_toml(self.losses + ".golden-check")
                self.assertEqual(state["passed"], expected == 0)
                self.assertEqual(state["loss_sha256"], sha256(self.losses))
                failed = [r for r in record["rows"] if r["result"] != "PASS"]
                self.assertEqual(len(failed), len(places), failed)
                for row, place in zip(failed, places):
                    self.assertRegex(row["note"], r"the station drifted: %s loses (0\.[89]|1\.[01])\d dB %s"
                                     % (place, sense))
                    self.assertIn(place, state["summary"])
                if places:
                    # The station then refuses production runs, and says what to do.
                    status, _, err, _ = self.run_station("--losses", self.losses)
                    self.assertEqual(status, EXIT_ERROR)
                    self.assertIn("failed", err)
                    self.assertIn("--calibrate GOLDEN --losses", err)
                else:
                    self.assertEqual(self.run_station("--losses", self.losses)[0], 0)

    def test_a_loss_that_tilts_across_the_band_fails_at_the_low_and_high_channel(self):
        # Calibrated rising 0.4 dB uplink and 0.8 dB downlink across GSM900; the bench then tilts by 2.0 and
        # 2.4 dB, about the same at the middle channel: 0.8 dB off at channels 1 and 124.
        calibrated = {**BENCH, ("gsm900", "downlink"): (2.3, 0.8)}
        tilted = {**BENCH, ("gsm900", "uplink"): (1.7, 2.0), ("gsm900", "downlink"): (2.3, 2.4)}
        self.calibrate(calibrated)
        status, out, err, record = self.golden_check(tilted)
        self.assertEqual(status, EXIT_FAIL, out + err)
        rows = {r["name"]: r for r in record["rows"] if r["quantity"] in ("golden_uplink", "golden_downlink")}
        self.assertEqual(sorted(n for n, r in rows.items() if r["result"] != "PASS"),
                         ["golden check GSM900 uplink at channel 1", "golden check GSM900 uplink at channel 124"])
        self.assertAlmostEqual(rows["golden check GSM900 uplink at channel 1"]["value"], -0.79, delta=0.1)
        self.assertAlmostEqual(rows["golden check GSM900 uplink at channel 124"]["value"], 0.79, delta=0.1)
        self.assertEqual(rows["golden check GSM900 uplink at channel 62"]["result"], "PASS")
        # The downlink is checked at the middle channel only (docs/calibration.md).
        self.assertEqual([n for n in rows if "downlink" in n],
                         ["golden check GSM900 downlink at channel 62", "golden check DCS1800 downlink at channel 698"])
        self.assertFalse(read_toml(self.losses + ".golden-check")["passed"])


class GoldenHandsetTest(Station):
    def test_another_handset_is_refused_before_anything_is_measured_and_nothing_is_written(self):
        self.calibrate()
        self.assertEqual(self.golden_check()[0], 0)
        losses, state = sha256(self.losses), sha256(self.losses + ".golden-check")
        for kind in ("--calibrate", "--golden-check"):
            with self.subTest(kind):
                status, out, err, record = self.run_station(kind, self.golden, "--losses", self.losses,
                                                            extra=OTHER_HANDSET)
                self.assertEqual(status, EXIT_ERROR, out + err)
                refused = ("not the golden handset: this handset's IMEI is 490000 00 000000 01, the golden "
                           "handset's (%s) 351234 05 012345 01" % self.golden)
                self.assertIn(refused, out)
                self.assertEqual(record["imei"], "490000 00 000000 01")
                handset = [r for r in record["rows"] if r["quantity"] == "handset"]
                self.assertEqual([(r["result"], r["note"]) for r in handset], [("ERROR", refused)])
                measured = [r for r in record["rows"] if r["quantity"] in ("power", "rx_level")]
                self.assertTrue(measured)
                self.assertEqual({r["result"] for r in measured}, {"SKIPPED"})
                self.assertEqual((sha256(self.losses), sha256(self.losses + ".golden-check")), (losses, state))
        self.assertEqual(self.run_station("--losses", self.losses)[0], 0)

    def test_the_golden_handset_is_named_in_the_record_of_its_runs(self):
        record = self.calibrate()
        self.assertEqual(record["imei"], "351234 05 012345 01")
        self.assertIn("golden handset 3512340501234501", read_toml(self.losses)["calibration"]["method"])

    def test_a_reference_older_than_the_limit_is_refused_and_a_dry_run_only_warns(self):
        self.golden = self.file("old.toml", golden_text(measured_days_ago=181))
        status, _, err, record = self.run_station("--calibrate", self.golden, "--losses", self.losses)
        self.assertEqual((status, record), (EXIT_ERROR, None))
        self.assertRegex(err, r"old\.toml: the golden handset's reference was measured \S+, 181 days ago, longer ago "
                              r"than the loss file's reference_max_age_d of 180 days: measure the golden handset again")
        self.assertFalse(os.path.exists(self.losses))
        status, out, err, _ = self.run_station("--calibrate", self.golden, "--losses", self.losses, dry_run=True)
        self.assertEqual(status, 0, out + err)
        self.assertIn("warning: " + self.golden + ": the golden handset's reference was measured", err)
        # The limit is the loss file's.
        with open(self.losses, "w") as f:
            f.write("[golden_check]\nreference_max_age_d = 365\n[gsm900]\nchannels = [62]\n"
                    "uplink_db = [1.7]\ndownlink_db = [2.3]\n")
        self.calibrate(golden=self.golden)
        self.assertEqual(read_toml(self.losses)["golden_check"]["reference_max_age_d"], 365)


class DryRunTest(Station):
    def test_a_dry_run_neither_writes_nor_satisfies_the_stations_calibration(self):
        self.calibrate()
        self.assertEqual(self.golden_check()[0], 0)
        before = {name: sha256(os.path.join(self.dir, name)) for name in ("bench.toml", "bench.toml.golden-check")}
        # A calibration and a golden check as dry runs, on a simulated bench that loses 3 dB more.
        worse = drifted(by_up=3.0, by_down=3.0)
        status, out, err, record = self.run_station("--calibrate", self.golden, "--losses", self.losses,
                                                    bench=worse, dry_run=True)
        self.assertEqual(status, 0, out + err)
        self.assertIn("a dry run writes no station's losses: %s is left as it was" % self.losses, out)
        self.assertIsNone(record["losses"]["sha256"])
        status, out, err, record = self.golden_check(dry_run=True)
        self.assertEqual(status, 0, out + err)
        self.assertEqual(record["golden_check"], "not kept (dry run): passed")
        self.assertEqual({name: sha256(os.path.join(self.dir, name)) for name in before}, before)

        # A bogus loss file checked by a dry run "on" a tester: nothing is written, and a run on that
        # tester is refused.
        bogus = self.file("bogus.toml", "[gsm900]\nchannels = [62]\nuplink_db = [9]\ndownlink_db = [2.3]\n"
                                        "[dcs1800]\nchannels = [698]\nuplink_db = [3.1]\ndownlink_db = [4.0]\n")
        bogus_bench = {("gsm900", "uplink"): (9.0, 0.0)}
        status, out, err, record = self.run_station("--golden-check", self.golden, "--losses", bogus,
                                                    resource="VISA::GPIB0::20::INSTR", dry_run=True)
        self.assertEqual(status, 0, out + err)
        self.assertFalse(os.path.exists(bogus + ".golden-check"))
        status, _, err, record = self.run_station("--losses", bogus, resource="GPIB0::20::INSTR")
        self.assertEqual((status, record), (EXIT_ERROR, None), err)
        self.assertIn("no golden check of this station's losses", err)
        # A production dry run goes by no golden check, and says so.
        status, out, err, record = self.run_station("--losses", bogus, bench=bogus_bench, dry_run=True)
        self.assertEqual(status, 0, out + err)
        self.assertEqual(record["golden_check"], "not checked (dry run)")


class TiedTest(Station):
    def test_a_check_holds_only_on_its_station_and_tester_and_not_when_dated_ahead(self):
        self.calibrate()
        self.assertEqual(self.golden_check()[0], 0)
        state = read_toml(self.losses + ".golden-check")
        self.assertEqual(state["tester"][:5], "SIM::")
        cases = [
            (["--station", "line1-st9"], None, "was made on station '%s', tester %s, not on this one "
             "(station 'line1-st9', tester " % (state["station"], state["tester"])),
            ([], "GPIB0::20::INSTR", "not on this one (station '%s', tester GPIB0::20::INSTR)" % state["station"]),
        ]
        for arguments, resource, refused in cases:
            with self.subTest(arguments=arguments, resource=resource):
                status, _, err, record = self.run_station("--losses", self.losses, *arguments, resource=resource)
                self.assertEqual((status, record), (EXIT_ERROR, None), err)
                self.assertIn(refused, err)
        # The check's own station, on the simulated tester with other options: it goes ahead.
        self.assertEqual(self.run_station("--losses", self.losses, seed=7)[0], 0)
        # A check dated in the future is refused, not fresh for ever.
        path = self.losses + ".golden-check"
        with open(path) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write("\n".join("checked = 2099-01-01T00:00:00Z" if line.startswith("checked") else line
                              for line in text.splitlines()) + "\n")
        status, _, err, _ = self.run_station("--losses", self.losses)
        self.assertEqual(status, EXIT_ERROR)
        self.assertIn("the last golden check is dated 2099-01-01T00:00:00.000Z, after this station's clock", err)


class BandCoverageTest(Station):
    def test_a_band_the_loss_file_does_not_cover_is_refused_unless_the_plan_sets_its_attenuations(self):
        self.calibrate()  # GSM900 and DCS1800
        cases = [
            (["--band", "pcs1900"], EXIT_ERROR),
            (["--plan", self.file("in.plan", "band pcs1900\ncell attn-in=1\ncall 3\npower 0\n")], EXIT_ERROR),
            (["--plan", self.file("both.plan", "band pcs1900\ncell attn-in=1 attn-out=1\ncall 3\npower 0\n")], 0),
            (["--plan", self.file("gsm900.plan", "cell\ncall 3\npower 5\n")], 0),
        ]
        for arguments, expected in cases:
            for dry_run in (False, True):
                with self.subTest(arguments=arguments, dry_run=dry_run):
                    status, out, err, record = self.run_station("--losses", self.losses, "--no-golden-check",
                                                                *arguments, dry_run=dry_run)
                    self.assertEqual(status, expected, out + err)
                    if expected:
                        self.assertIsNone(record)
                        self.assertNotIn("opening", out)
                        self.assertRegex(err, r"runs on PCS1900, which %s has no losses for \(it has GSM900, "
                                              r"DCS1800\)" % self.losses)


class ProductionTest(Station):
    PLAN = ("band dcs1800\ncell tch=698\nband gsm900\ncell tch=62\ncall 3\npower 5\n"
            "channel 1\npower 5\nchannel 124\npower 5\nhandover dcs1800\npower 0\nrelease\nswitchoff\n")

    def calibrated_station(self):
        self.calibrate()
        self.assertEqual(self.golden_check()[0], 0)

    def test_the_losses_correct_the_power_read_to_within_0_3_db_of_the_truth(self):
        self.calibrated_station()
        plan = self.file("power.plan", self.PLAN)
        status, out, err, calibrated = self.run_station("--plan", plan, "--losses", self.losses, seed=5)
        self.assertEqual(status, 0, out + err)
        _, _, _, uncalibrated = self.run_station("--plan", plan, seed=5)
        # The handset's true power: 0.3 dB above nominal; the bench loses its loss at each channel.
        truth = [("GSM900", 33.3, 62), ("GSM900", 33.3, 1), ("GSM900", 33.3, 124), ("DCS1800", 30.3, 698)]
        for (band, read), (_, raw), (_, true, channel) in zip(self.power_rows(calibrated),
                                                              self.power_rows(uncalibrated), truth):
            loss = true_loss(BENCH, band.lower(), "uplink", channel)
            self.assertAlmostEqual(read, true, delta=0.3, msg="%s channel %d" % (band, channel))
            self.assertAlmostEqual(raw, true - loss, delta=0.25, msg="%s channel %d" % (band, channel))
        # Every record holds the losses in force, from the loss file of this hash.
        losses = calibrated["losses"]
        self.assertEqual((losses["file"], losses["sha256"]), (self.losses, sha256(self.losses)))
        table = read_toml(self.losses)
        self.assertEqual([(l["band"], l["channel"]) for l in losses["in_force"]],
                         [("DCS1800", 698), ("GSM900", 62), ("GSM900", 1), ("GSM900", 124)])
        at_1 = losses["in_force"][2]
        self.assertEqual((at_1["uplink_db"], at_1["downlink_db"]),
                         (table["gsm900"]["uplink_db"][0], table["gsm900"]["downlink_db"][0]))
        self.assertEqual((at_1["attn_in_db"], at_1["attn_out_db"]), (at_1["uplink_db"], at_1["downlink_db"]))
        self.assertTrue(calibrated["golden_check"].startswith("passed "))
        self.assertNotIn("losses", uncalibrated)

    def test_an_e_gsm_golden_handset_calibrates_gsm900_from_channel_975(self):
        e_gsm = "[[gsm900.power]]\nchannel = 975\npcl = [5, 10, 15, 19]\ndbm = [33.3, 23.3, 13.3, 5.3]\n"
        self.golden = self.file("e-gsm.toml", golden_text(extra=e_gsm))
        self.calibrated_station()
        table = read_toml(self.losses)
        self.assertEqual(table["gsm900"]["channels"], [975, 62, 124])
        self.assertAlmostEqual(table["gsm900"]["uplink_db"][0], true_loss(BENCH, "gsm900", "uplink", 975), delta=0.2)
        plan = self.file("e-gsm.plan", "cell tch=975\ncall 3\npower 5\nchannel 1\npower 5\n")
        status, out, err, record = self.run_station("--plan", plan, "--losses", self.losses, seed=5)
        self.assertEqual(status, 0, out + err)
        for read in [value for _, value in self.power_rows(record)]:
            self.assertAlmostEqual(read, 33.3, delta=0.3)

    def test_the_plans_own_attenuation_wins_and_the_row_says_so(self):
        self.calibrate()
        plan = self.file("own.plan", "cell attn-in=0\ncall 3\npower 5\n")
        status, out, err, record = self.run_station("--plan", plan, "--losses", self.losses, "--no-golden-check")
        self.assertEqual(status, 0, out + err)
        cell = next(r for r in record["rows"] if r["quantity"] == "configure")
        uplink_62 = read_toml(self.losses)["gsm900"]["uplink_db"][1]
        self.assertEqual(cell["note"], "attn-in 0.00 dB from the plan over the loss file %s's %.2f dB"
                         % (self.losses, uplink_62))
        self.assertIn("attenuation in 0.00 dB, out", cell["value_text"])
        self.assertAlmostEqual(self.power_rows(record)[0][1], 33.3 - 1.7, delta=0.25)
        self.assertEqual(record["golden_check"], "not checked (--no-golden-check)")
        self.assertEqual(record["losses"]["in_force"][0]["attn_in_db"], 0)

    def test_a_station_is_refused_until_a_fresh_golden_check_passed_on_its_loss_file(self):
        self.calibrate()
        status, _, err, record = self.run_station("--losses", self.losses)
        self.assertEqual((status, record), (EXIT_ERROR, None))
        self.assertIn("no golden check of this station's losses", err)
        self.assertIn("--golden-check GOLDEN --losses " + self.losses, err)
        self.assertEqual(self.golden_check()[0], 0)
        self.assertEqual(self.run_station("--losses", self.losses)[0], 0)

        state_path = self.losses + ".golden-check"
        with open(state_path) as f:
            state = f.read()
        old = (datetime.now(timezone.utc) - timedelta(hours=8, minutes=1)).strftime("%Y-%m-%dT%H:%M:%SZ")
        with open(state_path, "w") as f:
            f.write("\n".join("checked = " + old if line.startswith("checked") else line
                              for line in state.splitlines()) + "\n")
        status, _, err, _ = self.run_station("--losses", self.losses)
        self.assertEqual(status, EXIT_ERROR)
        self.assertIn("older than the loss file's max_age_h of 8 h", err)

        self.assertEqual(self.golden_check()[0], 0)
        with open(self.losses, "a") as f:
            f.write("# edited by hand\n")
        status, _, err, _ = self.run_station("--losses", self.losses)
        self.assertEqual(status, EXIT_ERROR)
        self.assertIn("has changed since the last golden check", err)
        status, _, _, record = self.run_station("--losses", self.losses, "--no-golden-check")
        self.assertEqual(status, 0)
        self.assertEqual(record["golden_check"], "not checked (--no-golden-check)")


class LoopTest(Station):
    def test_handset_after_handset_a_golden_check_that_failed_meanwhile_refuses_the_next_handset(self):
        self.calibrate()
        self.assertEqual(self.golden_check()[0], 0)
        process = subprocess.Popen([SIMULATED, "--resource", self.resource(BENCH), "--loop",
                                    "--losses", self.losses], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        shown = ""
        while not shown.endswith("q to stop: "):
            char = process.stdout.read(1)
            self.assertTrue(char, "no prompt for the next handset: " + shown)
            shown += char
        self.assertIn("Verdict: PASS", shown)
        state = self.losses + ".golden-check"
        with open(state) as f:
            text = f.read().replace("passed = true", "passed = false")
        with open(state, "w") as f:
            f.write(text)
        out, err = process.communicate("\nq\n", timeout=60)
        self.assertEqual(process.returncode, EXIT_ERROR, out + err)
        self.assertIn("this station may not test handsets: the last golden check", err)
        self.assertEqual(out.count("Verdict:"), 0, out)


class LinePlansTest(Station):
    PLANS = os.path.join(os.path.dirname(EXAMPLE_GOLDEN))

    def test_every_shipped_plan_passes_on_the_simulated_handset_and_on_a_calibrated_bench(self):
        plans = sorted(n for n in os.listdir(self.PLANS) if n.endswith(".plan"))
        self.assertIn("tx-power-gsm900.plan", plans)
        self.calibrate()
        self.assertEqual(self.golden_check()[0], 0)
        for name in plans:
            plan = os.path.join(self.PLANS, name)
            with open(plan) as f:
                text = f.read()
            with self.subTest(name):
                if name not in ("golden-check.plan", "dual-band.plan"):
                    self.assertRegex(text, r"# Follows .*3GPP TS 51\.010-1", "names the test it follows")
                # The handset with no losses on the bench, then the bench with its losses, corrected.
                status, out, err, _ = self.run_station("--plan", plan, bench={})
                self.assertEqual(status, 0, out + err)
                status, out, err, record = self.run_station("--plan", plan, "--losses", self.losses)
                self.assertEqual(status, 0, out + err)
                self.assertTrue(record["losses"]["in_force"])


class StoredTest(Station):
    def test_each_kind_of_run_is_stored_as_its_own(self):
        db = os.path.join(self.dir, "results.sqlite")
        outbox = os.path.join(self.dir, "outbox")
        store = ["--db", db, "--outbox", outbox]
        self.assertEqual(self.run_station("--calibrate", self.golden, "--losses", self.losses, *store)[0], 0)
        self.assertEqual(self.run_station("--golden-check", self.golden, "--losses", self.losses, *store)[0], 0)
        self.assertEqual(self.run_station("--losses", self.losses, *store)[0], 0)
        self.assertEqual(self.run_station(*store)[0], 0)
        with sqlite3.connect(db) as connection:
            runs = connection.execute(
                "SELECT run_kind, losses, golden_check FROM runs ORDER BY started").fetchall()
        runs = [(kind, json.loads(losses)["sha256"] if losses else None, golden) for kind, losses, golden in runs]
        loss_hash = sha256(self.losses)
        self.assertEqual([(kind, h) for kind, h, _ in runs],
                         [("calibration", loss_hash), ("golden-check", loss_hash), ("production", loss_hash),
                          ("production", None)])
        self.assertTrue(runs[1][2].startswith("passed ") and runs[2][2] == runs[1][2], runs)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    SIMULATED = sys.argv.pop(1)
    unittest.main()
