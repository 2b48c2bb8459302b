"""Signalling states, result codes and the values that stand for a missing result."""

import enum
from typing import Union


class SignState(enum.IntEnum):
    """The signalling state of a band as the tester reports it.

    4 and 5 have no name of their own: 5 counts like 3 for in-call changes,
    release and error ratios; 3 to 5 count as a call present at switch-off.
    """

    OFF = 0
    ON = 1
    SYNCHRONISED = 2
    CALL_ESTABLISHED = 3
    STATE_4 = 4
    STATE_5 = 5
    CALL_SETTING_UP = 6  # a call to the mobile is being set up


def sign_state(value: int) -> Union[SignState, int]:
    """``value`` as a SignState when it is one, else the plain integer."""
    try:
        return SignState(value)
    except ValueError:
        return value


def call_is_up(state: int) -> bool:
    """True in the states where the library changes a running call or trusts an error ratio."""
    return state in (SignState.CALL_ESTABLISHED, SignState.STATE_5)


# What the tester reports for a reading without a result (a NaN counts the same).
NO_RESULT = 9.91e37
# The same for the reported receive level, an integer reading.
NO_RX_LEVEL = -2147483648

# What the library writes in place of a result that stayed missing.
POWER_MISSING = 0.0        # ReadPowerGSM
RX_LEVEL_MISSING = -200    # ReadRxLevelGSM
RATIO_INVALID = -1.0       # error ratios: main output on results -1 and -2

# Library result codes; they share the value space with driver statuses.
SYNCHRONISED = 1           # SynchroniseMobileGSM: the mobile is synchronised
NOT_SYNCHRONISED = -1      # SynchroniseMobileGSM: the attempts ran out
NO_RESTART = 1             # ResumeCallFromMobileGSM: no new location area code set
SETUP_NOT_STARTED = -1     # ManualCallToMobileGSM
SETUP_FAILED = -2          # ManualCallToMobileGSM: state 6 seen, then neither 3 nor 6
MODULATION_MISSING = -1    # ReadPhaseFreqErrorGSM: peak phase or frequency error missing
RATIO_NO_CALL = -1         # error ratios: a result came, but no call was up
RATIO_MISSING = -2         # error ratios: the tested result is missing


def is_no_result(value: float) -> bool:
    """True for the tester's no-result value and for NaN."""
    return value != value or value == NO_RESULT


class Band(enum.IntEnum):
    """Band numbers, as the driver takes them when a band session is opened."""

    GSM900 = 1
    DCS1800 = 2
    PCS1900 = 3
    GSM850 = 4
