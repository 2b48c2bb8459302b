"""Band sessions: one object per GSM band, a method per export.

Methods return the export's result as an int, or, when the export fills
out-parameters, a named tuple whose first field is that result (``status``).
In the plain mode nothing raises on a failure: like the C interface, failures
show in the status and in the sentinels of constants.py. In the raising mode
(``raise_on_error=True``) a failed status raises a KorvaneError instead.

A band session remembers the signalling state of its last read in ``state``,
as a C host keeps one state variable per band; an export that reads no state
on its path hands that value back unchanged.
"""

import ctypes
from ctypes import byref, c_double
from typing import Any, NamedTuple, Optional, Union

from ._driver import BaseDriver, base_driver
from ._library import Exports, Long, ULong, library
from .constants import SignState, sign_state
from .errors import KorvaneError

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

# The BCCH channel each band's cell starts on, in the middle of the band.
DEFAULT_BCCH_CHANNELS = {"gsm850": 190, "gsm900": 30, "dcs1800": 700, "pcs1900": 661}

# Results that are no failure although they are not 0.
_SUCCESS = {
    "SynchroniseMobileGSM": (1,),         # synchronised: 1, not 0
    "ResumeCallFromMobileGSM": (0, 1),    # 1: no restart was needed
}
_DEFAULT_SUCCESS = (0,)

# What the library's own result codes mean, by export; other statuses are the driver's.
_SET_UP = {-1: "the call set-up did not start", -2: "the call set-up started and failed"}
_RATIO = {-1: "a result came, but no call was up", -2: "the result is missing"}
_LIBRARY_RESULTS = {
    "SynchroniseMobileGSM": {-1: "the attempts ran out before the mobile synchronised"},
    "ManualCallToMobileGSM": _SET_UP,
    "ResumeCallToMobileGSM": _SET_UP,
    "ReadPhaseFreqErrorGSM": {-1: "the peak phase error or the frequency error is missing"},
    "ReadBER_GSM": _RATIO,
    "ReadFERGSM": _RATIO,
    "FetchSensitivityMeasGSM": _RATIO,
}

Text = Union[str, bytes, None]


def _text(value: Text) -> Optional[ctypes.Array]:
    """A writable, terminated copy of a text argument (None stays a null pointer)."""
    if value is None:
        return None
    if isinstance(value, str):
        value = value.encode("ascii")
    return ctypes.create_string_buffer(bytes(value))


def init_gsm(base_handle: int, lib: Optional[Exports] = None) -> BandHandles:
    """InitGSM: opens the four band sessions; a band whose open failed has handle 0."""
    raw = lib or library()
    handles = [ULong(0) for _ in range(4)]
    raw.InitGSM(base_handle, *(byref(h) for h in handles))
    return BandHandles(*(h.value for h in handles))


def format_string(text: Union[str, bytes], width: int, lib: Optional[Exports] = None) -> str:
    """FormatString: ``text`` with 1 to 6 zeros put before it to make it ``width`` long."""
    raw = lib or library()
    data = text.encode("ascii") if isinstance(text, str) else bytes(text)
    # The export writes at most width + 1 bytes; never less room than the text itself.
    buffer = ctypes.create_string_buffer(data, max(len(data), width) + 1)
    raw.FormatString(buffer, width)
    return buffer.value.decode("ascii")


class BandSession:
    """One band session handle and the exports that work on it.

    ``name`` is the band ("gsm900"); it gives ``configure()`` its default BCCH
    channel. With ``raise_on_error`` true (the raising mode, also an attribute
    that can be switched later) a failed status raises a KorvaneError that
    carries the status, the export and the driver's text for the status, which
    ``driver`` gives (the process's base driver unless another is given).
    """

    def __init__(self, handle: int, name: str = "", lib: Optional[Exports] = None, *,
                 raise_on_error: bool = False, driver: Optional[BaseDriver] = None) -> None:
        self.handle = handle
        self.name = name
        self.raw = lib or library()
        self.state: State = 0
        self.raise_on_error = raise_on_error
        self._driver = driver

    def __repr__(self) -> str:
        return f"BandSession({self.name or 'band'}, handle={self.handle}, state={self.state!r})"

    def _checked(self, export: str, status: int) -> int:
        """``status`` itself; in the raising mode a failed one raises instead."""
        if self.raise_on_error and status not in _SUCCESS.get(export, _DEFAULT_SUCCESS):
            raise KorvaneError(export, status, self.describe(export, status))
        return status

    def describe(self, export: str, status: int) -> str:
        """The text for a result of ``export``: the library's meaning of its own
        result codes, otherwise the driver's text for the status on this session."""
        own = _LIBRARY_RESULTS.get(export, {}).get(status)
        if own is not None:
            return own
        return (self._driver or base_driver()).error_message(self.handle, status)

    def _call(self, export: str, *arguments: Any) -> int:
        """Calls an export on this session and checks its result."""
        return self._checked(export, getattr(self.raw, export)(self.handle, *arguments))

    def _with_state(self, export: str, *arguments: Any, last: bool = False) -> StateResult:
        """Calls an export that reads the state into the caller's variable.

        The state is kept before the result is checked, so ``self.state`` is
        the export's last read even when the raising mode raises.
        """
        variable = Long(int(self.state))
        function = getattr(self.raw, export)
        if last:
            status = function(self.handle, *arguments, byref(variable))
        else:
            status = function(self.handle, byref(variable), *arguments)
        self.state = sign_state(variable.value)
        return StateResult(self._checked(export, status), self.state)

    # ---- Sessions and state ----
    def read_state(self) -> StateResult:
        """ReadDeviceStateGSM: the signalling state as the tester reports it."""
        return self._with_state("ReadDeviceStateGSM")

    # ---- Single settings: the driver status of the one call ----
    def set_mode(self, mode: int) -> int:
        """Set_Mode_GSM: the control-channel mode."""
        return self._call("Set_Mode_GSM", mode)

    def set_freq_offset(self, offset: int) -> int:
        """Set_Freq_Offset_GSM: whole numbers only; configure_advanced() takes a real offset."""
        return self._call("Set_Freq_Offset_GSM", offset)

    def set_timeslot(self, timeslot: int) -> int:
        """Set_Timeslot_GSM: the traffic channel's timeslot."""
        return self._call("Set_Timeslot_GSM", timeslot)

    def set_traffic_mode(self, mode: int) -> int:
        """Set_Traffic_Mode_GSM: the traffic mode."""
        return self._call("Set_Traffic_Mode_GSM", mode)

    def set_bit_stream(self, bit_stream: int) -> int:
        """Set_Bit_Stream_GSM: the bit stream."""
        return self._call("Set_Bit_Stream_GSM", bit_stream)

    def set_bs_pa_mfrms(self, value: int) -> int:
        """Set_BSPAMFRMS_GSM: BS_PA_MFRMS, the multiframes between paging blocks."""
        return self._call("Set_BSPAMFRMS_GSM", value)

    def set_slot_mode(self, slot_mode: int) -> int:
        """Set_MS_Sigl_Slot_Mode_GSM: 0 single slot, 1 multislot."""
        return self._call("Set_MS_Sigl_Slot_Mode_GSM", slot_mode)

    def set_dtx(self, dtx: int) -> int:
        """Set_MS_Signal_DTX_GSM: the mobile's discontinuous transmission."""
        return self._call("Set_MS_Signal_DTX_GSM", dtx)

    def set_timing_advance(self, timing_advance: int) -> int:
        """Set_MS_Sigl_Timing_Adv_GSM: the timing advance the mobile is given."""
        return self._call("Set_MS_Sigl_Timing_Adv_GSM", timing_advance)

    def set_loop(self, loop: int) -> int:
        """Set_MS_Sigl_Loop_GSM: always the single-slot test loop, whatever slot mode is set."""
        return self._call("Set_MS_Sigl_Loop_GSM", loop)

    def set_hopping_sequence(self, channels: Text) -> int:
        """Set_Hooping_Seq_GSM: the hopping channel list, as text ("1 10 20")."""
        return self._call("Set_Hooping_Seq_GSM", _text(channels))

    def set_ba_list(self, channels: Text) -> int:
        """Set_BA_List_GSM: the neighbour broadcast channels, as text ("20 40 60")."""
        return self._call("Set_BA_List_GSM", _text(channels))

    def activate_hopping(self, on: bool) -> int:
        """ActivateHoopingGSM: switches frequency hopping on or off."""
        return self._call("ActivateHoopingGSM", int(on))

    def activate_trigger_clock(self, pin: int) -> int:
        """ActivateTriggerClock: the trigger output signal; pins are numbered from 2."""
        return self._call("ActivateTriggerClock", pin)

    def trigger_delay_state(self, pin: int, on: bool) -> int:
        """TriggerDelayState: the trigger delay of a pin on or off; pins numbered from 2."""
        return self._call("TriggerDelayState", pin, int(on))

    def trigger_delay_value(self, slots: int) -> int:
        """TriggerDelayValue: the trigger delay, in slots."""
        return self._call("TriggerDelayValue", slots)

    def set_iq_path(self, path: int) -> int:
        """SetIQ_PathGSM: the IQ/IF path."""
        return self._call("SetIQ_PathGSM", path)

    def set_burst_number(self, bursts: int) -> int:
        """Set_BurstNumber: the burst number of the modulation measurement."""
        return self._call("Set_BurstNumber", bursts)

    def set_measured_slot(self, slot: int) -> int:
        """Set_MeasuredSlot: the measured slot."""
        return self._call("Set_MeasuredSlot", slot)

    def set_mtc_timeout(self, timeout: int) -> int:
        """Set_MtcTimeout: the time-out of a call to the mobile."""
        return self._call("Set_MtcTimeout", timeout)

    def set_time_limit(self, timeout: int) -> int:
        """SetTimeLimitForTestSetGSM: the network timers 24, ``timeout``, 1, 10, 1."""
        return self._call("SetTimeLimitForTestSetGSM", timeout)

    # ---- Network identity: OR of the driver statuses ----
    def set_operator(self, operator: int, short_mnc: int = 1) -> int:
        """Set_MNC_MCC_GSM: operator presets 0 to 3; another number sends nothing, returns 0."""
        return self._call("Set_MNC_MCC_GSM", operator, short_mnc)

    def set_mcc_mnc(self, mcc: int, mnc: int, digits: int) -> int:
        """SetMncAndMccGSM: ``digits`` 2 or 3 also sets the MNC length; other values leave it."""
        return self._call("SetMncAndMccGSM", mcc, mnc, digits)

    # ---- Cell set-up in bulk: OR of the driver statuses ----
    def set_attenuation(self, in_rf: int, out_rf: int, attenuation_in: float,
                        attenuation_out: float) -> int:
        """SetAttnGSM: the external attenuations (dB) of an input and an output connector."""
        return self._call("SetAttnGSM", in_rf, out_rf, attenuation_in, attenuation_out)

    def configure(self, *, random_lac: bool = False, lac: int = 1, in_rf: int = 2,
                  out_rf: int = 2, attenuation_in: float = 0.0, attenuation_out: float = 0.0,
                  bcch_level: float = -60.0, bcch_channel: Optional[int] = None,
                  tch_unused_level: float = -70.0) -> int:
        """ConfigCmuGSM: connectors, attenuations, BCCH level and channel, the level
        of the unused timeslots, and the location area code.

        The defaults are the cell the simulated tester starts with, which is also
        korvane-run's default cell: RF2 in and out, no external attenuation, BCCH
        at -60 dBm on the band's channel of DEFAULT_BCCH_CHANNELS (190, 30, 700,
        661 for GSM850, GSM900, DCS1800, PCS1900), unused timeslots at -70 dBm,
        LAC 1. A band session without a band name needs ``bcch_channel``. A true
        ``random_lac`` sends a drawn code (0 to 999) in place of ``lac`` and
        blocks for 1.0 s.
        """
        if bcch_channel is None:
            if self.name not in DEFAULT_BCCH_CHANNELS:
                raise ValueError(f"no default BCCH channel for band {self.name!r}: "
                                 "give bcch_channel")
            bcch_channel = DEFAULT_BCCH_CHANNELS[self.name]
        return self._call("ConfigCmuGSM", int(random_lac), lac, in_rf, out_rf, attenuation_in,
                          attenuation_out, bcch_level, bcch_channel, tch_unused_level)

    def configure_advanced(self, *, mode: int, freq_offset: float, timeslot: int,
                           traffic_mode: int, bit_stream: int, bs_pa_mfrms: int,
                           slot_mode: int, dtx: int, timing_advance: int, loop: int,
                           operator: int, short_mnc: int, hopping_sequence: Text,
                           ba_list: Text) -> int:
        """AdvanceConfigCmuGSM: the remaining cell and mobile settings in one call.

        The loop follows ``slot_mode`` (0 single-slot, 1 multislot, else none);
        an ``operator`` outside 0 to 3 sends no network identity.
        """
        return self._call("AdvanceConfigCmuGSM", mode, freq_offset, timeslot, traffic_mode,
                          bit_stream, bs_pa_mfrms, slot_mode, dtx, timing_advance, loop,
                          operator, short_mnc, _text(hopping_sequence), _text(ba_list))

    # ---- Traffic-channel settings that follow the signalling state ----
    def set_tch_number(self, channel: int) -> StateResult:
        """SetTchNumberGSM: the traffic channel; in a call (states 3 and 5) the in-call change."""
        return self._with_state("SetTchNumberGSM", channel)

    def set_tch_level(self, level: float) -> StateResult:
        """SetTchLevelGSM: the traffic level (dBm); in a call (states 3, 5) the in-call change."""
        return self._with_state("SetTchLevelGSM", level)

    def set_pcl(self, pcl: int) -> StateResult:
        """SetPclGSM: the mobile's power control level.

        Outside a call the raw command is sent and the status is 0 whatever it gave.
        """
        return self._with_state("SetPclGSM", pcl)

    # ---- Call control (blocking: 5.0 s per polling pass) ----
    # Attempt counts: N >= 1 allows N + 1 counted passes, 0 no bound, < 0 one pass.
    def call_to_mobile(self, attempts: int) -> StateResult:
        """CallToMobileGSM: status 0 with state 3 when the call is established.

        When the attempts run out the status is that of the last call request,
        which is 0 if the driver accepted it: check the state as well.
        """
        return self._with_state("CallToMobileGSM", attempts)

    def manual_call_to_mobile(self) -> StateResult:
        """ManualCallToMobileGSM: one call attempt, followed every 0.1 s.

        0 established, -1 the set-up did not start, -2 it started and failed.
        """
        return self._with_state("ManualCallToMobileGSM")

    def synchronise(self, attempts: int) -> StateResult:
        """SynchroniseMobileGSM: 1 (not 0) when synchronised, -1 when the attempts ran out."""
        return self._with_state("SynchroniseMobileGSM", attempts)

    def wait_call_from_mobile(self) -> StateResult:
        """WaitCallFromMobileGSM: waits without bound for a call from the mobile."""
        return self._with_state("WaitCallFromMobileGSM")

    def resume_call_from_mobile(self) -> StateResult:
        """ResumeCallFromMobileGSM: in state 0 or 1 restarts the cell under a drawn LAC;
        then waits while a call is established. 1 when no restart was made (no failure)."""
        return self._with_state("ResumeCallFromMobileGSM")

    def resume_call_to_mobile(self, attempts: int) -> StateResult:
        """ResumeCallToMobileGSM: the same restart as resume_call_from_mobile(), then
        ManualCallToMobileGSM attempts until the call is established."""
        return self._with_state("ResumeCallToMobileGSM", attempts)

    def release_call(self) -> StateResult:
        """ReleaseCallGSM: releases the call in states 3 and 5; otherwise 0 and nothing sent."""
        return self._with_state("ReleaseCallGSM")

    def handover(self, target: "BandSession", selector: int) -> StateResult:
        """HandoverGSM from this band to ``target``.

        Selector 2 or 3: handover order, no state read. Negative: this band torn
        down and the mobile called on ``target`` without bound; the state read
        is then ``target``'s. 0, 1, 4 or more: nothing.
        """
        variable = Long(int(self.state))
        status = self.raw.HandoverGSM(self.handle, target.handle, selector, byref(variable))
        if selector < 0:
            target.state = sign_state(variable.value)
            return StateResult(self._checked("HandoverGSM", status), target.state)
        return StateResult(self._checked("HandoverGSM", status), self.state)

    def switch_off(self) -> StateResult:
        """SwitchOffCMU: switches signalling off, in states 3 to 5 after taking the call down."""
        return self._with_state("SwitchOffCMU")

    # ---- Readings ----
    def read_power(self, delay: float) -> PowerReading:
        """ReadPowerGSM: retried once after ``delay`` seconds when missing; 0.0 if still missing."""
        power = c_double(0.0)
        status = self._call("ReadPowerGSM", byref(power), delay)
        return PowerReading(status, power.value)

    def read_rx_level(self, delay: float) -> RxLevelReading:
        """ReadRxLevelGSM: waits ``delay`` before reading; retried once; -200 if still missing."""
        level = Long(0)
        status = self._call("ReadRxLevelGSM", byref(level), delay)
        return RxLevelReading(status, level.value)

    def read_phase_freq_error(self, stat_mode: int) -> ModulationReading:
        """ReadPhaseFreqErrorGSM: -1 when the peak phase error or the frequency error is missing."""
        peak, rms, frequency = c_double(0.0), c_double(0.0), c_double(0.0)
        status = self._call("ReadPhaseFreqErrorGSM", stat_mode, byref(peak), byref(rms),
                            byref(frequency))
        return ModulationReading(status, peak.value, rms.value, frequency.value)

    # ---- Error ratios (-2 result missing, -1 no call up; main output -1.0) ----
    def read_ber(self, frames: int, output_power: float) -> BerReading:
        """ReadBER_GSM: the bit error ratio over ``frames`` at ``output_power`` dBm."""
        level, ber = c_double(output_power), c_double(0.0)
        result = self._with_state("ReadBER_GSM", frames, byref(level), byref(ber))
        return BerReading(result.status, result.state, ber.value)

    def read_fer(self, frames: int, output_power: float) -> FerReading:
        """ReadFERGSM: class Ib and II bit error ratios and the frame erasure ratio."""
        level = c_double(output_power)
        class_ib, class_ii, fer = c_double(0.0), c_double(0.0), c_double(0.0)
        result = self._with_state("ReadFERGSM", frames, byref(level), byref(class_ib),
                                  byref(class_ii), byref(fer))
        return FerReading(result.status, result.state, class_ib.value, class_ii.value,
                          fer.value)

    # ---- Sensitivity measurement: start, poll, fetch ----
    def init_sensitivity(self, frames: int, output_power: float) -> int:
        """InitSensitivityMeas: starts the measurement over ``frames`` at ``output_power`` dBm."""
        return self._call("InitSensitivityMeas", frames, byref(c_double(output_power)))

    def sensitivity_status(self) -> MeasureStatus:
        """SensitivityMeasStatusGSM: the driver's code of the running measurement."""
        code = Long(0)
        status = self._call("SensitivityMeasStatusGSM", byref(code))
        return MeasureStatus(status, code.value)

    def fetch_sensitivity(self) -> SensitivityResult:
        """FetchSensitivityMeasGSM: the finished measurement's error ratios."""
        class_ib, class_ii, fer = c_double(0.0), c_double(0.0), c_double(0.0)
        # The frame count and the level are not used by the fetch; the level may be null.
        status = self._call("FetchSensitivityMeasGSM", 0, None, byref(class_ib),
                            byref(class_ii), byref(fer))
        return SensitivityResult(status, class_ib.value, class_ii.value, fer.value)

    # ---- Mobile identity ----
    def read_imei(self) -> ImeiReading:
        """ReadImeiGSM: four digit groups 6-2-6-2, or "NAN" when the tester has no identity."""
        text = ctypes.create_string_buffer(_IMEI_BUFFER_SIZE)
        status = self._call("ReadImeiGSM", text)
        return ImeiReading(status, text.value.decode("ascii", "replace"))


__all__ = [
    "DEFAULT_BCCH_CHANNELS", "BandHandles", "BandSession", "BerReading", "FerReading",
    "ImeiReading", "MeasureStatus", "ModulationReading", "PowerReading", "RxLevelReading",
    "SensitivityResult", "StateResult", "format_string", "init_gsm",
]
