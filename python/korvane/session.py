"""Band sessions: one object per GSM band, a method per export.

Methods return the export's result as an int, or, when the export fills
out-parameters, a named tuple whose first field is that result (``status``).
Nothing raises on a failure: like the C interface, failures show in the
status and in the sentinels of constants.py.

A band session remembers the signalling state of its last read in ``state``,
as a C host keeps one state variable per band; an export that reads no state
on its path hands that value back unchanged.
"""

import ctypes
from ctypes import byref, c_double
from typing import NamedTuple, Union

from ._library import Long, ULong, library
from .constants import SignState, sign_state

State = Union[SignState, int]  # a SignState, or the raw value outside 0 to 6


class StateResult(NamedTuple):
    status: int
    state: State


class PowerReading(NamedTuple):
    status: int
    power: float  # dBm; 0.0 when no result came after the second try


class RxLevelReading(NamedTuple):
    status: int
    rx_level: int  # as reported by the mobile; -200 when no report came


class ModulationReading(NamedTuple):
    status: int
    phase_error_peak: float
    phase_error_rms: float
    frequency_error: float


class BerReading(NamedTuple):
    status: int
    state: State
    ber: float


class FerReading(NamedTuple):
    status: int
    state: State
    ber_class_ib: float
    ber_class_ii: float
    fer: float


class MeasureStatus(NamedTuple):
    status: int
    measure_status: int


class SensitivityResult(NamedTuple):
    status: int
    ber_class_ib: float
    ber_class_ii: float
    fer: float


class ImeiReading(NamedTuple):
    status: int
    imei: str  # "NAN", or four zero-filled digit groups 6-2-6-2 joined by blanks


class BandHandles(NamedTuple):
    gsm850: int
    gsm900: int
    dcs1800: int
    pcs1900: int


_IMEI_BUFFER_SIZE = 32  # the library writes at most 19 characters and a terminator


def _text(value):
    """A writable, terminated copy of a text argument (None stays a null pointer)."""
    if value is None:
        return None
    if isinstance(value, str):
        value = value.encode("ascii")
    return ctypes.create_string_buffer(bytes(value))


def init_gsm(base_handle, lib=None):
    """InitGSM: opens the four band sessions; a band whose open failed has handle 0."""
    raw = lib or library()
    handles = [ULong(0) for _ in range(4)]
    raw.InitGSM(base_handle, *(byref(h) for h in handles))
    return BandHandles(*(h.value for h in handles))


def format_string(text, width, lib=None):
    """FormatString: ``text`` with 1 to 6 zeros put before it to make it ``width`` long."""
    raw = lib or library()
    data = text.encode("ascii") if isinstance(text, str) else bytes(text)
    # The export writes at most width + 1 bytes; never less room than the text itself.
    buffer = ctypes.create_string_buffer(data, max(len(data), width) + 1)
    raw.FormatString(buffer, width)
    return buffer.value.decode("ascii")


class BandSession:
    """One band session handle and the exports that work on it."""

    def __init__(self, handle, name="", lib=None):
        self.handle = handle
        self.name = name
        self.raw = lib or library()
        self.state = 0

    def __repr__(self):
        return f"BandSession({self.name or 'band'}, handle={self.handle}, state={self.state!r})"

    def _with_state(self, export, *arguments, last=False):
        """Calls an export that reads the state into the caller's variable."""
        variable = Long(int(self.state))
        if last:
            status = export(self.handle, *arguments, byref(variable))
        else:
            status = export(self.handle, byref(variable), *arguments)
        self.state = sign_state(variable.value)
        return StateResult(status, self.state)

    # ---- Sessions and state ----
    def read_state(self):
        return self._with_state(self.raw.ReadDeviceStateGSM)

    # ---- Single settings: the driver status of the one call ----
    def set_mode(self, mode):
        return self.raw.Set_Mode_GSM(self.handle, mode)

    def set_freq_offset(self, offset):
        """Whole numbers only; configure_advanced() takes a real offset."""
        return self.raw.Set_Freq_Offset_GSM(self.handle, offset)

    def set_timeslot(self, timeslot):
        return self.raw.Set_Timeslot_GSM(self.handle, timeslot)

    def set_traffic_mode(self, mode):
        return self.raw.Set_Traffic_Mode_GSM(self.handle, mode)

    def set_bit_stream(self, bit_stream):
        return self.raw.Set_Bit_Stream_GSM(self.handle, bit_stream)

    def set_bs_pa_mfrms(self, value):
        return self.raw.Set_BSPAMFRMS_GSM(self.handle, value)

    def set_slot_mode(self, slot_mode):
        return self.raw.Set_MS_Sigl_Slot_Mode_GSM(self.handle, slot_mode)

    def set_dtx(self, dtx):
        return self.raw.Set_MS_Signal_DTX_GSM(self.handle, dtx)

    def set_timing_advance(self, timing_advance):
        return self.raw.Set_MS_Sigl_Timing_Adv_GSM(self.handle, timing_advance)

    def set_loop(self, loop):
        """Always the single-slot test loop, whatever slot mode is set."""
        return self.raw.Set_MS_Sigl_Loop_GSM(self.handle, loop)

    def set_hopping_sequence(self, channels):
        return self.raw.Set_Hooping_Seq_GSM(self.handle, _text(channels))

    def set_ba_list(self, channels):
        return self.raw.Set_BA_List_GSM(self.handle, _text(channels))

    def activate_hopping(self, on):
        return self.raw.ActivateHoopingGSM(self.handle, int(on))

    def activate_trigger_clock(self, pin):
        """Pins are numbered from 2, as the front panel does."""
        return self.raw.ActivateTriggerClock(self.handle, pin)

    def trigger_delay_state(self, pin, on):
        return self.raw.TriggerDelayState(self.handle, pin, int(on))

    def trigger_delay_value(self, slots):
        return self.raw.TriggerDelayValue(self.handle, slots)

    def set_iq_path(self, path):
        return self.raw.SetIQ_PathGSM(self.handle, path)

    def set_burst_number(self, bursts):
        return self.raw.Set_BurstNumber(self.handle, bursts)

    def set_measured_slot(self, slot):
        return self.raw.Set_MeasuredSlot(self.handle, slot)

    def set_mtc_timeout(self, timeout):
        return self.raw.Set_MtcTimeout(self.handle, timeout)

    def set_time_limit(self, timeout):
        return self.raw.SetTimeLimitForTestSetGSM(self.handle, timeout)

    # ---- Network identity: OR of the driver statuses ----
    def set_operator(self, operator, short_mnc=1):
        """Operator presets 0 to 3; any other number sends nothing and returns 0."""
        return self.raw.Set_MNC_MCC_GSM(self.handle, operator, short_mnc)

    def set_mcc_mnc(self, mcc, mnc, digits):
        """``digits`` 2 or 3 also sets the MNC length; other values leave it."""
        return self.raw.SetMncAndMccGSM(self.handle, mcc, mnc, digits)

    # ---- Cell set-up in bulk: OR of the driver statuses ----
    def set_attenuation(self, in_rf, out_rf, attenuation_in, attenuation_out):
        return self.raw.SetAttnGSM(self.handle, in_rf, out_rf, attenuation_in, attenuation_out)

    def configure(self, *, random_lac, lac, in_rf, out_rf, attenuation_in, attenuation_out,
                  bcch_level, bcch_channel, tch_unused_level):
        """ConfigCmuGSM; a true ``random_lac`` draws the code and blocks for 1.0 s."""
        return self.raw.ConfigCmuGSM(self.handle, int(random_lac), lac, in_rf, out_rf,
                                     attenuation_in, attenuation_out, bcch_level,
                                     bcch_channel, tch_unused_level)

    def configure_advanced(self, *, mode, freq_offset, timeslot, traffic_mode, bit_stream,
                           bs_pa_mfrms, slot_mode, dtx, timing_advance, loop, operator,
                           short_mnc, hopping_sequence, ba_list):
        """AdvanceConfigCmuGSM."""
        return self.raw.AdvanceConfigCmuGSM(
            self.handle, mode, freq_offset, timeslot, traffic_mode, bit_stream, bs_pa_mfrms,
            slot_mode, dtx, timing_advance, loop, operator, short_mnc,
            _text(hopping_sequence), _text(ba_list))

    # ---- Traffic-channel settings that follow the signalling state ----
    def set_tch_number(self, channel):
        return self._with_state(self.raw.SetTchNumberGSM, channel)

    def set_tch_level(self, level):
        return self._with_state(self.raw.SetTchLevelGSM, level)

    def set_pcl(self, pcl):
        """Outside a call the raw command is sent and the status is 0 whatever it gave."""
        return self._with_state(self.raw.SetPclGSM, pcl)

    # ---- Call control (blocking: 5.0 s per polling pass) ----
    # Attempt counts: N >= 1 allows N + 1 counted passes, 0 no bound, < 0 one pass.
    def call_to_mobile(self, attempts):
        """Status 0 with state 3 when the call is established."""
        return self._with_state(self.raw.CallToMobileGSM, attempts)

    def manual_call_to_mobile(self):
        """0 established, -1 the set-up did not start, -2 it started and failed."""
        return self._with_state(self.raw.ManualCallToMobileGSM)

    def synchronise(self, attempts):
        """1 (not 0) when synchronised, -1 when the attempts ran out."""
        return self._with_state(self.raw.SynchroniseMobileGSM, attempts)

    def wait_call_from_mobile(self):
        """Waits without bound for a call from the mobile."""
        return self._with_state(self.raw.WaitCallFromMobileGSM)

    def resume_call_from_mobile(self):
        return self._with_state(self.raw.ResumeCallFromMobileGSM)

    def resume_call_to_mobile(self, attempts):
        return self._with_state(self.raw.ResumeCallToMobileGSM, attempts)

    def release_call(self):
        return self._with_state(self.raw.ReleaseCallGSM)

    def handover(self, target, selector):
        """HandoverGSM from this band to ``target``.

        Selector 2 or 3: handover order, no state read. Negative: this band torn
        down and the mobile called on ``target`` without bound; the state read
        is then ``target``'s. 0, 1, 4 or more: nothing.
        """
        variable = Long(int(self.state))
        status = self.raw.HandoverGSM(self.handle, target.handle, selector, byref(variable))
        if selector < 0:
            target.state = sign_state(variable.value)
            return StateResult(status, target.state)
        return StateResult(status, self.state)

    def switch_off(self):
        return self._with_state(self.raw.SwitchOffCMU)

    # ---- Readings ----
    def read_power(self, delay):
        """Retried once after ``delay`` seconds when missing; 0.0 if still missing."""
        power = c_double(0.0)
        status = self.raw.ReadPowerGSM(self.handle, byref(power), delay)
        return PowerReading(status, power.value)

    def read_rx_level(self, delay):
        """Waits ``delay`` before reading; retried once; -200 if still missing."""
        level = Long(0)
        status = self.raw.ReadRxLevelGSM(self.handle, byref(level), delay)
        return RxLevelReading(status, level.value)

    def read_phase_freq_error(self, stat_mode):
        """-1 when the peak phase error or the frequency error is missing."""
        peak, rms, frequency = c_double(0.0), c_double(0.0), c_double(0.0)
        status = self.raw.ReadPhaseFreqErrorGSM(self.handle, stat_mode, byref(peak),
                                                byref(rms), byref(frequency))
        return ModulationReading(status, peak.value, rms.value, frequency.value)

    # ---- Error ratios (-2 result missing, -1 no call up; main output -1.0) ----
    def read_ber(self, frames, output_power):
        level, ber = c_double(output_power), c_double(0.0)
        result = self._with_state(self.raw.ReadBER_GSM, frames, byref(level), byref(ber))
        return BerReading(result.status, result.state, ber.value)

    def read_fer(self, frames, output_power):
        level = c_double(output_power)
        class_ib, class_ii, fer = c_double(0.0), c_double(0.0), c_double(0.0)
        result = self._with_state(self.raw.ReadFERGSM, frames, byref(level), byref(class_ib),
                                  byref(class_ii), byref(fer))
        return FerReading(result.status, result.state, class_ib.value, class_ii.value,
                          fer.value)

    # ---- Sensitivity measurement: start, poll, fetch ----
    def init_sensitivity(self, frames, output_power):
        return self.raw.InitSensitivityMeas(self.handle, frames, byref(c_double(output_power)))

    def sensitivity_status(self):
        code = Long(0)
        status = self.raw.SensitivityMeasStatusGSM(self.handle, byref(code))
        return MeasureStatus(status, code.value)

    def fetch_sensitivity(self):
        class_ib, class_ii, fer = c_double(0.0), c_double(0.0), c_double(0.0)
        # The frame count and the level are not used by the fetch; the level may be null.
        status = self.raw.FetchSensitivityMeasGSM(self.handle, 0, None, byref(class_ib),
                                                  byref(class_ii), byref(fer))
        return SensitivityResult(status, class_ib.value, class_ii.value, fer.value)

    # ---- Mobile identity ----
    def read_imei(self):
        text = ctypes.create_string_buffer(_IMEI_BUFFER_SIZE)
        status = self.raw.ReadImeiGSM(self.handle, text)
        return ImeiReading(status, text.value.decode("ascii", "replace"))


__all__ = [
    "BandHandles", "BandSession", "BerReading", "FerReading", "ImeiReading",
    "MeasureStatus", "ModulationReading", "PowerReading", "RxLevelReading",
    "SensitivityResult", "StateResult", "format_string", "init_gsm",
]
