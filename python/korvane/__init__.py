"""Python binding of Korvane, standard library only (ctypes).

    from korvane import Tester
    with Tester.simulated() as tester:
        band = tester.gsm900
        band.configure()               # the cell the tester starts with
        band.call_to_mobile(3)
        print(band.read_power(0.5))

Statuses come back as results, as in C; ``Tester(..., raise_on_error=True)``
raises a KorvaneError (status, export, the driver's text) on a failed one.

``korvane.raw()`` gives the 50 exports themselves, declared with their exact
C types, for anything the band-session layer does not cover.
"""

from ._library import PROTOTYPES, DriverNotFound, LibraryNotFound, load_exports
from ._library import library as raw
from .constants import (
    MODULATION_MISSING, NO_RESTART, NO_RESULT, NO_RX_LEVEL, NOT_SYNCHRONISED, POWER_MISSING,
    RATIO_INVALID, RATIO_MISSING, RATIO_NO_CALL, RX_LEVEL_MISSING, SETUP_FAILED,
    SETUP_NOT_STARTED, SYNCHRONISED, Band, SignState, call_is_up, is_no_result, sign_state)
from .errors import KorvaneError, TesterError
from .session import (
    DEFAULT_BCCH_CHANNELS, BandHandles, BandSession, BerReading, FerReading, ImeiReading,
    MeasureStatus, ModulationReading, PowerReading, RxLevelReading, SensitivityResult,
    StateResult, format_string, init_gsm)
from .simulator import Tester, open_simulator, simulator_resource

__version__ = "1.1.0"
