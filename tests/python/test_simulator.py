"""The binding against the simulated tester, in real time: the library's own
waits make one call set-up cost about twelve seconds, so there is only one."""

import os
import re
import tempfile
import unittest

import korvane
from korvane import SignState, StateResult

# A scenario whose handset follows every change at once.
INSTANT_HANDSET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "instant-handset.txt")

# The BCCH channel each band's cell starts on in the simulated tester.
STARTING_BCCH_CHANNELS = {"gsm850": 190, "gsm900": 30, "dcs1800": 700, "pcs1900": 661}
TRACED_CALL = re.compile(r"^\s*[\d.]+ (\w+)\((\d+)(?:, ([^)]*))?\) ->", re.MULTILINE)


def traced_calls(trace_text, handle):
    """[(operation, arguments text)] of the driver calls on one session, in order."""
    return [(operation, arguments) for operation, session, arguments
            in TRACED_CALL.findall(trace_text) if int(session) == handle]


def nominal_power_gsm900(pcl):
    """GSM 900 power control: PCL 5 is 33 dBm, each step 2 dB less."""
    return 33.0 - 2.0 * (pcl - 5)


class OpeningTest(unittest.TestCase):
    def test_the_four_bands_open_with_distinct_handles(self):
        with korvane.Tester.simulated() as tester:
            handles = [tester.bands[name].handle for name in korvane.Tester.BANDS]
            self.assertNotIn(0, handles)
            self.assertEqual(len(set(handles)), 4)
            self.assertEqual(tester.gsm900.read_state(), StateResult(0, SignState.OFF))

    def test_a_resource_that_is_no_tester_is_refused(self):
        with self.assertRaises(korvane.TesterError) as raised:
            korvane.Tester("NOT-A-TESTER")
        self.assertNotEqual(raised.exception.status, 0)

    def test_a_bad_scenario_line_is_named_in_the_error(self):
        with tempfile.TemporaryDirectory() as directory:
            scenario = os.path.join(directory, "bad.txt")
            with open(scenario, "w") as f:
                f.write("no such line\n")
            with self.assertRaises(korvane.TesterError) as raised:
                korvane.open_simulator(scenario=scenario)
        error = raised.exception
        self.assertIsInstance(error, korvane.KorvaneError)
        self.assertEqual(error.function, "RSCMU_init")
        self.assertIn("bad.txt:1", error.message)
        self.assertIn("bad.txt:1", str(error))


class ConfigureDefaultsTest(unittest.TestCase):
    def test_configure_alone_sends_the_cell_the_tester_starts_with(self):
        with tempfile.TemporaryDirectory() as directory:
            trace = os.path.join(directory, "trace.txt")
            with korvane.open_simulator(trace=trace) as tester:
                handles = {name: band.handle for name, band in tester.bands.items()}
                for band in tester.bands.values():
                    self.assertEqual(band.configure(), 0)
                self.assertEqual(tester.gsm900.configure(lac=7, bcch_level=-50.0), 0)
            with open(trace) as f:
                text = f.read()
        for name, channel in STARTING_BCCH_CHANNELS.items():
            with self.subTest(band=name):
                starting = [
                    ("Sig_Inp", "2"), ("Sig_Outp", "2"), ("NSig_SensCorrLossInp", "2, 0"),
                    ("NSig_SourCorrLossOutp", "2, 0"), ("Sig_ConfBssCchLevAbs", "-60"),
                    ("Sig_ConfBssCchChan", str(channel)), ("Sig_ConfBssTchLevUnt", "-70"),
                    ("Sig_ConfNetwIdenLac", "1")]
                self.assertEqual(traced_calls(text, handles[name])[1:9], starting)
        # A keyword changes its own setting only.
        self.assertEqual(traced_calls(text, handles["gsm900"])[9:],
                         [("Sig_Inp", "2"), ("Sig_Outp", "2"), ("NSig_SensCorrLossInp", "2, 0"),
                          ("NSig_SourCorrLossOutp", "2, 0"), ("Sig_ConfBssCchLevAbs", "-50"),
                          ("Sig_ConfBssCchChan", "30"), ("Sig_ConfBssTchLevUnt", "-70"),
                          ("Sig_ConfNetwIdenLac", "7")])

    def test_a_band_session_of_no_known_band_needs_its_bcch_channel(self):
        with korvane.open_simulator() as tester:
            band = korvane.BandSession(tester.gsm900.handle)
            with self.assertRaises(ValueError):
                band.configure()
            self.assertEqual(band.configure(bcch_channel=62), 0)


class RaisingModeTest(unittest.TestCase):
    """Failed statuses raise, with the export and the driver's or the library's text."""

    def setUp(self):
        self.tester = korvane.open_simulator(raise_on_error=True)
        self.band = self.tester.gsm900

    def tearDown(self):
        self.tester.close()

    def test_a_driver_status_raises_with_the_drivers_text(self):
        band = self.band
        for call, function, detail in [
                (lambda: band.set_timeslot(8), "Set_Timeslot_GSM", "timeslot 8"),
                (lambda: band.configure(bcch_channel=600), "ConfigCmuGSM", "600"),
                (lambda: band.set_tch_number(600), "SetTchNumberGSM", "600")]:
            with self.subTest(function=function):
                band.raise_on_error = False
                status = call()
                status = getattr(status, "status", status)  # a StateResult or a status
                self.assertNotEqual(status, 0)
                band.raise_on_error = True
                with self.assertRaises(korvane.KorvaneError) as raised:
                    call()
                error = raised.exception
                self.assertEqual((error.function, error.status), (function, status))
                self.assertEqual(error.message, self.tester.error_message(status, band.handle))
                self.assertIn(detail, error.message)
                self.assertIn(function, str(error))
        self.assertEqual(band.state, SignState.OFF)  # the state read is kept

    def test_a_library_result_code_raises_with_its_meaning(self):
        for call, function, status, message in [
                (lambda: self.band.read_ber(100, -80.0), "ReadBER_GSM", korvane.RATIO_MISSING,
                 "the result is missing"),
                (lambda: self.band.read_phase_freq_error(0), "ReadPhaseFreqErrorGSM",
                 korvane.MODULATION_MISSING,
                 "the peak phase error or the frequency error is missing")]:
            with self.subTest(function=function):
                with self.assertRaises(korvane.KorvaneError) as raised:
                    call()
                self.assertEqual((raised.exception.function, raised.exception.status,
                                  raised.exception.message), (function, status, message))

    def test_successes_return_as_in_the_plain_mode(self):
        self.assertEqual(self.band.configure(), 0)
        self.assertEqual(self.band.set_pcl(40), StateResult(0, SignState.OFF))
        self.assertEqual(self.band.read_imei(), korvane.ImeiReading(0, "NAN"))


class OutsideACallTest(unittest.TestCase):
    def setUp(self):
        self.tester = korvane.open_simulator()
        self.band = self.tester.gsm900

    def tearDown(self):
        self.tester.close()

    def test_settings_in_range_are_accepted_and_out_of_range_refused(self):
        band = self.band
        self.assertEqual(band.configure(), 0)
        for setting, value in [(band.set_timeslot, 3), (band.set_timing_advance, 0),
                               (band.set_measured_slot, 3), (band.set_ba_list, "20 40 60"),
                               (band.set_hopping_sequence, "1 10 20")]:
            with self.subTest(setting=setting.__name__, value=value):
                self.assertEqual(setting(value), 0)
        # The tester keeps timeslots 0 to 7 and GSM900 channels 1 to 124 / 975 to 1023.
        self.assertNotEqual(band.set_timeslot(8), 0)
        self.assertEqual(band.set_tch_number(30), StateResult(0, SignState.OFF))
        self.assertNotEqual(band.set_tch_number(600).status, 0)

    def test_bulk_set_up_reports_a_failing_step(self):
        # The result is the OR of the statuses: one refused channel makes it non-zero.
        self.assertNotEqual(self.band.configure(bcch_channel=600), 0)

    def test_pcl_outside_a_call_goes_as_a_command_whose_status_is_not_reported(self):
        self.assertEqual(self.band.set_pcl(40), StateResult(0, SignState.OFF))

    def test_readings_without_a_call_give_the_sentinels(self):
        band = self.band
        self.assertEqual(band.read_power(0.0).power, korvane.POWER_MISSING)
        self.assertEqual(band.read_rx_level(0.0).rx_level, korvane.RX_LEVEL_MISSING)
        self.assertEqual(band.read_phase_freq_error(0).status, korvane.MODULATION_MISSING)
        ber = band.read_ber(100, -80.0)
        self.assertEqual((ber.status, ber.ber), (korvane.RATIO_MISSING, korvane.RATIO_INVALID))
        self.assertEqual(band.read_imei(), korvane.ImeiReading(0, "NAN"))


class InACallTest(unittest.TestCase):
    """One call to the mobile on GSM900 with the default cell, shared by the
    readings. It runs in the raising mode, which must let every success through,
    the 1 of the synchronisation among them."""

    @classmethod
    def setUpClass(cls):
        cls.tester = korvane.open_simulator(INSTANT_HANDSET, raise_on_error=True)
        cls.band = cls.tester.gsm900
        cls.band.configure()
        # The handset camps 3 s after the cell comes on: the second 5.0 s pass sees it.
        cls.synchronised = cls.band.synchronise(2)
        cls.call = cls.band.manual_call_to_mobile()

    @classmethod
    def tearDownClass(cls):
        try:
            release, switch_off = cls.band.release_call(), cls.band.switch_off()
            if release.status != 0 or switch_off.status != 0:
                raise AssertionError(f"release {release}, switch-off {switch_off}")
        finally:
            cls.tester.close()

    def test_the_call_is_established(self):
        self.assertEqual(self.synchronised,
                         StateResult(korvane.SYNCHRONISED, SignState.SYNCHRONISED))
        self.assertEqual(self.call, StateResult(0, SignState.CALL_ESTABLISHED))
        self.assertTrue(korvane.call_is_up(self.band.read_state().state))

    def test_transmitted_power_follows_the_power_control_level(self):
        for pcl in (5, 12, 19):
            with self.subTest(pcl=pcl):
                self.assertEqual(self.band.set_pcl(pcl), StateResult(0, SignState.CALL_ESTABLISHED))
                reading = self.band.read_power(0.1)
                self.assertEqual(reading.status, 0)
                self.assertAlmostEqual(reading.power, nominal_power_gsm900(pcl), delta=2.0)

    def test_reported_receive_level_follows_the_traffic_level(self):
        self.assertEqual(self.band.set_tch_level(-80.0),
                         StateResult(0, SignState.CALL_ESTABLISHED))
        reading = self.band.read_rx_level(0.0)
        self.assertEqual(reading.status, 0)
        self.assertAlmostEqual(reading.rx_level, -80, delta=2)

    def test_error_ratios_are_low_well_above_the_sensitivity(self):
        ber = self.band.read_ber(100, -80.0)
        self.assertEqual((ber.status, ber.state), (0, SignState.CALL_ESTABLISHED))
        self.assertGreaterEqual(ber.ber, 0.0)
        self.assertLess(ber.ber, 0.4)
        fer = self.band.read_fer(100, -80.0)
        self.assertEqual((fer.status, fer.state), (0, SignState.CALL_ESTABLISHED))
        self.assertLess(fer.fer, 0.1)

    def test_modulation_is_within_the_handset_limits(self):
        reading = self.band.read_phase_freq_error(0)
        self.assertEqual(reading.status, 0)
        self.assertLess(reading.phase_error_peak, 20.0)
        self.assertLess(reading.phase_error_rms, 5.0)
        self.assertLess(abs(reading.frequency_error), 0.1)

    def test_imei_reads_as_four_digit_groups(self):
        reading = self.band.read_imei()
        self.assertEqual(reading.status, 0)
        self.assertRegex(reading.imei, r"^\d{6} \d{2} \d{6} \d{2}$")


if __name__ == "__main__":
    unittest.main()
