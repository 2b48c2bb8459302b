"""Opening a tester through the base driver, usually the simulated one.

The library never opens or closes the base session: a host does it through the
driver (RSCMU_init / RSCMU_close of librscmu200 or rscmu200.dll), hands the base
session to InitGSM and closes it at the end, which closes its band sessions too.
"""

from typing import Any, Optional

from ._driver import base_driver
from ._library import Exports, library
from .errors import TesterError
from .session import BandSession, init_gsm

def simulator_resource(scenario: Optional[str] = None, trace: Optional[str] = None,
                       seed: Optional[int] = None) -> str:
    """The resource name of the simulated tester with the given options."""
    options = [f"{key}={value}" for key, value in
               (("scenario", scenario), ("trace", trace), ("seed", seed)) if value is not None]
    return "SIM::" + ";".join(options) if options else "SIM"


class Tester:
    """An open tester: its base session and its four band sessions.

    ``with Tester.simulated(scenario="absent") as tester: tester.gsm900.read_state()``

    ``raise_on_error=True`` opens the band sessions in the raising mode: a
    failed status raises a KorvaneError with the driver's text for it. A
    refused open raises TesterError in either mode.
    """

    BANDS = ("gsm850", "gsm900", "dcs1800", "pcs1900")

    def __init__(self, resource: str, id_query: bool = False, reset: bool = True,
                 lib: Optional[Exports] = None, *, raise_on_error: bool = False) -> None:
        self.raw = lib or library()
        self.driver = base_driver()  # after the library: the copy it already uses
        self.base = 0
        status, base = self.driver.open(resource, id_query, reset)
        if status != 0:
            raise TesterError(status, self.error_message(status, session=0))
        self.base = base
        handles = init_gsm(self.base, self.raw)
        self.bands = {name: BandSession(handle, name, self.raw, raise_on_error=raise_on_error,
                                        driver=self.driver)
                      for name, handle in zip(self.BANDS, handles)}

    @classmethod
    def simulated(cls, scenario: Optional[str] = None, trace: Optional[str] = None,
                  seed: Optional[int] = None, lib: Optional[Exports] = None, *,
                  raise_on_error: bool = False) -> "Tester":
        """Opens the simulated tester with the given options (see simulator_resource)."""
        return cls(simulator_resource(scenario, trace, seed), lib=lib,
                   raise_on_error=raise_on_error)

    @property
    def gsm850(self) -> BandSession:
        """The GSM850 band session."""
        return self.bands["gsm850"]

    @property
    def gsm900(self) -> BandSession:
        """The GSM900 band session."""
        return self.bands["gsm900"]

    @property
    def dcs1800(self) -> BandSession:
        """The DCS1800 band session."""
        return self.bands["dcs1800"]

    @property
    def pcs1900(self) -> BandSession:
        """The PCS1900 band session."""
        return self.bands["pcs1900"]

    def error_message(self, status: int, session: Optional[int] = None) -> str:
        """The base driver's text for ``status`` (RSCMU_error_message).

        ``session`` defaults to the base session; a band session's handle works
        as well, and 0 describes the last failed open. The simulated tester
        adds the detail of the session's last failure ("no synchronised mobile
        to call on GSM900 (state 0)") when ``status`` is that failure's.
        """
        return self.driver.error_message(self.base if session is None else session, status)

    def close(self) -> None:
        """Closes the base session, and with it the band sessions."""
        if self.base:
            base, self.base = self.base, 0
            status = self.driver.close(base)
            if status != 0:
                raise TesterError(status, self.driver.error_message(base, status), "RSCMU_close")

    def __enter__(self) -> "Tester":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()


def open_simulator(scenario: Optional[str] = None, trace: Optional[str] = None,
                   seed: Optional[int] = None, *, raise_on_error: bool = False) -> Tester:
    """Opens a simulated tester and its four band sessions."""
    return Tester.simulated(scenario, trace, seed, raise_on_error=raise_on_error)
