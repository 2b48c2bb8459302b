"""Python binding of Korvane, standard library only (ctypes).

    from korvane import Tester
    with Tester.simulated() as tester:
        band = tester.gsm900
        band.call_to_mobile(3)
        print(band.read_power(0.5))

``korvane.raw()`` gives the 50 exports themselves, declared with their exact
C types, for anything the band-session layer does not cover.
"""

from ._library import PROTOTYPES, LibraryNotFound, load_exports
from ._library import library as raw
from .constants import (
    MODULATION_MISSING, NO_RESTART, NO_RESULT, NO_RX_LEVEL, NOT_SYNCHRONISED, POWER_MISSING,
    RATIO_INVALID, RATIO_MISSING, RATIO_NO_CALL, RX_LEVEL_MISSING, SETUP_FAILED,
    SETUP_NOT_STARTED, SYNCHRONISED, Band, SignState, call_is_up, is_no_result, sign_state)
from .session import (
    BandHandles, BandSession, BerReading, FerReading, ImeiReading, MeasureStatus,
    ModulationReading, PowerReading, RxLevelReading, SensitivityResult, StateResult,
    format_string, init_gsm)
from .simulator import Tester, TesterError, open_simulator, simulator_resource
