"""The host-facing calls of the tester's base driver (librscmu200 / rscmu200.dll).

The library never opens or closes the base session: a host does it through the
driver (RSCMU_init / RSCMU_close), and asks the driver for the text of a status
(RSCMU_error_message).
"""

import ctypes
import os
import sys
from ctypes import POINTER, byref, c_char_p
from typing import Callable, Optional

from ._library import Long, ULong

DRIVER_ENV = "KORVANE_DRIVER_LIBRARY"
_IS_WINDOWS = sys.platform == "win32"
DRIVER_FILE = "rscmu200.dll" if _IS_WINDOWS else "librscmu200.so"
_MESSAGE_SIZE = 256  # the driver writes at most 255 characters and a terminator


class BaseDriver:
    """The base driver that the loaded library itself uses.

    Loaded by file name after the library, the system hands back the copy the
    library already pulled in, so the host and the library share one tester.
    ``KORVANE_DRIVER_LIBRARY`` names another file instead.
    """

    def __init__(self, path: Optional[str] = None) -> None:
        self.path = path or os.environ.get(DRIVER_ENV) or DRIVER_FILE
        self.dll = ctypes.WinDLL(self.path) if _IS_WINDOWS else ctypes.CDLL(self.path)
        self._init = self._declare("RSCMU_init", [c_char_p, Long, Long, POINTER(ULong)])
        self._close = self._declare("RSCMU_close", [ULong])
        self._error_message = self._declare("RSCMU_error_message", [ULong, Long, c_char_p])

    def _declare(self, name: str, arguments: list) -> Callable[..., int]:
        function = getattr(self.dll, name)
        function.argtypes = arguments
        function.restype = Long
        return function

    def open(self, resource: str, id_query: bool, reset: bool) -> tuple[int, int]:
        """RSCMU_init: (status, base session); the session is 0 when the open failed."""
        session = ULong(0)
        status = self._init(resource.encode("ascii"), int(id_query), int(reset), byref(session))
        return status, session.value

    def close(self, session: int) -> int:
        """RSCMU_close: closes a session; a base session takes its band sessions with it."""
        return self._close(session)

    def error_message(self, session: int, status: int) -> str:
        """RSCMU_error_message: the driver's text for ``status`` on ``session``.

        Session 0 describes the last failed open. The simulated tester adds the
        detail of the session's last failure when ``status`` is that failure's.
        """
        text = ctypes.create_string_buffer(_MESSAGE_SIZE)
        result = self._error_message(session, status, text)
        if result != 0:
            return f"no text for status {status} (RSCMU_error_message gave {result})"
        return text.value.decode("ascii", "replace")


_shared: Optional[BaseDriver] = None


def base_driver() -> BaseDriver:
    """The process's one base driver (loaded on first use)."""
    global _shared
    if _shared is None:
        _shared = BaseDriver()
    return _shared
