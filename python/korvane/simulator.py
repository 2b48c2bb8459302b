"""Opening a tester through the base driver, usually the simulated one.

The library never opens or closes the base session: a host does it through the
driver (RSCMU_init / RSCMU_close of librscmu200 or rscmu200.dll), hands the base
session to InitGSM and closes it at the end, which closes its band sessions too.
"""

import ctypes
import os
import sys
from ctypes import byref, c_char_p

from ._library import Long, ULong, library
from .session import BandSession, init_gsm

DRIVER_ENV = "KORVANE_DRIVER_LIBRARY"
_IS_WINDOWS = sys.platform == "win32"
DRIVER_FILE = "rscmu200.dll" if _IS_WINDOWS else "librscmu200.so"
_MESSAGE_SIZE = 256


class TesterError(RuntimeError):
    """The base driver refused to open the tester; ``status`` is its status."""

    def __init__(self, status, message):
        super().__init__(f"{message} (status {status})")
        self.status = status


def _load_driver():
    """The base driver that the loaded library itself uses.

    Loaded by file name after the library, the system hands back the copy the
    library already pulled in, so the host and the library share one tester.
    """
    path = os.environ.get(DRIVER_ENV) or DRIVER_FILE
    driver = ctypes.WinDLL(path) if _IS_WINDOWS else ctypes.CDLL(path)
    driver.RSCMU_init.argtypes = [c_char_p, Long, Long, ctypes.POINTER(ULong)]
    driver.RSCMU_init.restype = Long
    driver.RSCMU_close.argtypes = [ULong]
    driver.RSCMU_close.restype = Long
    driver.RSCMU_error_message.argtypes = [ULong, Long, c_char_p]
    driver.RSCMU_error_message.restype = Long
    return driver


def simulator_resource(scenario=None, trace=None, seed=None):
    """The resource name of the simulated tester with the given options."""
    options = [f"{key}={value}" for key, value in
               (("scenario", scenario), ("trace", trace), ("seed", seed)) if value is not None]
    return "SIM::" + ";".join(options) if options else "SIM"


class Tester:
    """An open tester: its base session and its four band sessions.

    ``with Tester.simulated(scenario="absent") as tester: tester.gsm900.read_state()``
    """

    BANDS = ("gsm850", "gsm900", "dcs1800", "pcs1900")

    def __init__(self, resource, id_query=False, reset=True, lib=None):
        self.raw = lib or library()
        self.driver = _load_driver()
        base = ULong(0)
        status = self.driver.RSCMU_init(resource.encode("ascii"), int(id_query), int(reset),
                                        byref(base))
        if status != 0:
            raise TesterError(status, self.error_message(status, session=0))
        self.base = base.value
        handles = init_gsm(self.base, self.raw)
        self.bands = {name: BandSession(handle, name, self.raw)
                      for name, handle in zip(self.BANDS, handles)}

    @classmethod
    def simulated(cls, scenario=None, trace=None, seed=None, lib=None):
        return cls(simulator_resource(scenario, trace, seed), lib=lib)

    gsm850 = property(lambda self: self.bands["gsm850"])
    gsm900 = property(lambda self: self.bands["gsm900"])
    dcs1800 = property(lambda self: self.bands["dcs1800"])
    pcs1900 = property(lambda self: self.bands["pcs1900"])

    def error_message(self, status, session=None):
        """The driver's text for ``status``; session 0 describes the last failed open."""
        text = ctypes.create_string_buffer(_MESSAGE_SIZE)
        self.driver.RSCMU_error_message(self.base if session is None else session, status, text)
        return text.value.decode("ascii", "replace")

    def close(self):
        """Closes the base session, and with it the band sessions."""
        if self.base:
            status = self.driver.RSCMU_close(self.base)
            self.base = 0
            if status != 0:
                raise TesterError(status, "closing the tester failed")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def open_simulator(scenario=None, trace=None, seed=None):
    """Opens a simulated tester and its four band sessions."""
    return Tester.simulated(scenario, trace, seed)
