"""The binding's exceptions.

The exports themselves never raise: a failure is a status. A band session in
the raising mode turns a failed status into a KorvaneError; a tester that the
driver refuses to open raises a TesterError in every mode.
"""


class KorvaneError(Exception):
    """A failed status, with the export that returned it and the text for it.

    ``function`` is the export's C name (``"CallToMobileGSM"``) or, for a
    TesterError, the driver call. ``message`` is the base driver's text for the
    status (``RSCMU_error_message``), or the binding's own text when the status
    is one of the library's result codes (``-1``, ``-2``).
    """

    def __init__(self, function: str, status: int, message: str) -> None:
        super().__init__(function, status, message)
        self.function = function
        self.status = status
        self.message = message

    def __str__(self) -> str:
        return f"{self.function}: {self.message} (status {self.status})"


class TesterError(KorvaneError, RuntimeError):
    """The base driver refused to open (or to close) the tester."""

    def __init__(self, status: int, message: str, function: str = "RSCMU_init") -> None:
        super().__init__(function, status, message)
