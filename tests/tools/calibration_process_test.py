"""korvane-run on a calibrated station, as processes, every run a dry run: the
simulated bench is given known losses (the scenario's 'loss' lines), the
calibration must find them, the golden check must catch a bench that drifted,
a station refuses production runs until a fresh golden check passed, and the
losses in force correct what the handset's power reads. The loss file and the
golden-check state are read back with Python's tomllib, the records with json,
the results database with sqlite3.

    python3 calibration_process_test.py KORVANE_RUN [unittest options]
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

PROGRAM = None
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "plans", "golden-handset.toml")
EXIT_FAIL, EXIT_ERROR = 1, 2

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


class Station(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.losses = os.path.join(self.dir, "bench.toml")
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

    def run_station(self, *arguments, bench=BENCH, seed=1, extra=""):
        """Runs korvane-run --dry-run on the bench; returns (exit status, stdout, stderr, record or None)."""
        self.runs += 1
        record = os.path.join(self.dir, "record-%d.json" % self.runs)
        done = subprocess.run([PROGRAM, "--dry-run", "--resource", self.resource(bench, seed, extra),
                               "--json", record, *arguments], capture_output=True, text=True, timeout=60)
        parsed = None
        if os.path.exists(record):
            with open(record) as f:
                parsed = json.load(f)
            self.assertEqual(check_record.check(parsed), [])
        return done.returncode, done.stdout, done.stderr, parsed

    def calibrate(self, bench=BENCH, seed=1):
        status, out, err, record = self.run_station("--calibrate", GOLDEN, "--losses", self.losses,
                                                    bench=bench, seed=seed)
        self.assertEqual(status, 0, out + err)
        return record

    def golden_check(self, bench=BENCH, seed=2):
        return self.run_station("--golden-check", GOLDEN, "--losses", self.losses, bench=bench, seed=seed)

    @staticmethod
    def power_rows(record):
        return [(r["band"], r["value"]) for r in record["rows"] if r["quantity"] == "power"]


class CalibrationTest(Station):
    def test_finds_every_loss_of_two_bands_within_0_2_db_uplink_and_0_3_db_downlink(self):
        for seed in (1, 2, 3, 4):
            with self.subTest(seed=seed):
                record = self.calibrate(seed=seed)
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
                self.assertEqual(table["golden_check"], {"tolerance_db": 0.5, "max_age_h": 8})

    def test_a_calibration_that_measures_nothing_leaves_the_loss_file_as_it_was(self):
        self.calibrate()
        before = sha256(self.losses)
        status, out, _, record = self.run_station("--calibrate", GOLDEN, "--losses", self.losses,
                                                  extra="set present no\n")
        self.assertEqual(status, EXIT_FAIL)
        self.assertIn("is left as it was", out)
        self.assertEqual(sha256(self.losses), before)
        self.assertFalse([n for n in os.listdir(self.dir) if n.startswith("bench.toml") and n != "bench.toml"])
        self.assertEqual(record["losses"]["sha256"], None)

    def test_options_that_do_not_go_together_are_refused_before_anything_runs(self):
        cases = [
            (["--calibrate", GOLDEN], "--calibrate needs --losses FILE"),
            (["--golden-check", GOLDEN, "--losses", "x.toml", "--plan", GOLDEN], "runs its own plan"),
            (["--calibrate", GOLDEN, "--golden-check", GOLDEN, "--losses", "x.toml"], "one at a time"),
            (["--no-golden-check"], "--no-golden-check goes with --losses FILE"),
            (["--losses", os.path.join(self.dir, "none.toml")], "none.toml: cannot be opened"),
            (["--golden-check", GOLDEN, "--losses", self.file("gsm900.toml", "[gsm900]\nchannels = [62]\n"
                                                                "uplink_db = [1.7]\ndownlink_db = [2.3]\n")],
             "gsm900.toml: no losses for DCS1800"),
            (["--calibrate", self.file("g.toml", "[[gsm900.power]]\nchannel = 62\npcl = [5]\ndbm = [33]\n"),
              "--losses", self.losses], "g.toml: no power at GSM900 channel 1, GSM900 channel 124"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                status, _, err, record = self.run_station(*arguments)
                self.assertEqual(status, EXIT_ERROR)
                self.assertIn(message, err)
                self.assertIsNone(record)


class GoldenCheckTest(Station):
    def test_a_bench_that_drifted_by_1_db_fails_where_it_drifted_and_by_0_2_db_passes(self):
        cases = [
            ("uplink +1 dB", drifted(by_up=1.0), EXIT_FAIL, ("GSM900 uplink at channel 62", "more than")),
            ("downlink +1 dB", drifted(by_down=1.0), EXIT_FAIL, ("GSM900 downlink at channel 62", "more than")),
            ("DCS1800 uplink -1 dB", drifted(by_up=-1.0, band="dcs1800"), EXIT_FAIL,
             ("DCS1800 uplink at channel 698", "less than")),
            ("both +0.2 dB", drifted(by_up=0.2, by_down=0.2), 0, None),
            ("both -0.2 dB", drifted(by_up=-0.2, by_down=-0.2), 0, None),
            ("as calibrated", BENCH, 0, None),
        ]
        self.calibrate()
        for name, bench, expected, where in cases:
            with self.subTest(name):
                status, out, err, record = self.golden_check(bench)
                self.assertEqual(status, expected, out + err)
                self.assertEqual(record["run_kind"], "golden-check")
                state = read_toml(self.losses + ".golden-check")
                self.assertEqual(state["passed"], expected == 0)
                self.assertEqual(state["loss_sha256"], sha256(self.losses))
                failed = [r for r in record["rows"] if r["result"] != "PASS"]
                if where:
                    self.assertEqual(len(failed), 1, failed)
                    place, sense = where
                    self.assertRegex(failed[0]["note"], r"the station drifted: %s loses (0\.[89]|1\.[01])\d dB %s"
                                     % (place, sense))
                    self.assertIn(place, state["summary"])
                    # The station then refuses production runs, and says what to do.
                    status, _, err, _ = self.run_station("--losses", self.losses)
                    self.assertEqual(status, EXIT_ERROR)
                    self.assertIn("failed", err)
                    self.assertIn("--calibrate GOLDEN --losses", err)
                else:
                    self.assertEqual(failed, [])
                    self.assertEqual(self.run_station("--losses", self.losses)[0], 0)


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
        self.assertIn("older than the loss file's golden_max_age of 8 h", err)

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
        process = subprocess.Popen([PROGRAM, "--dry-run", "--resource", self.resource(BENCH), "--loop",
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
    PLANS = os.path.join(os.path.dirname(GOLDEN))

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
        self.assertEqual(self.run_station("--calibrate", GOLDEN, "--losses", self.losses, *store)[0], 0)
        self.assertEqual(self.run_station("--golden-check", GOLDEN, "--losses", self.losses, *store)[0], 0)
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
    unittest.main()
