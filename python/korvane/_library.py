"""Finding and loading the Korvane shared library, and its 50 exports declared.

Every integer of the C interface is exactly 32 bits on every platform, so the
declarations use c_uint32 / c_int32, never c_long (64 bits on Linux x86-64).
On 32-bit Windows the exports are __stdcall (loaded through WinDLL) except
FormatString, which is __cdecl (taken from a CDLL view of the same DLL).
"""

import ctypes
import ctypes.util
import os
import re
import sys
from ctypes import POINTER, c_char_p, c_double, c_int32, c_uint32
from typing import Any, Optional

ULong = c_uint32  # KvULong: session handles
Long = c_int32    # KvLong: statuses, states, integer settings
Int = c_int32     # KvInt
Text = c_char_p   # char *: texts in, and caller buffers the library fills

_ULongP = POINTER(ULong)
_LongP = POINTER(Long)
_DoubleP = POINTER(c_double)

# name: (result type, argument types), as include/korvane/korvane.h declares them.
PROTOTYPES = {
    # Sessions and state
    "InitGSM": (None, [ULong, _ULongP, _ULongP, _ULongP, _ULongP]),
    "ReadDeviceStateGSM": (Long, [ULong, _LongP]),
    # Single settings
    "Set_Mode_GSM": (Long, [ULong, Long]),
    "Set_Freq_Offset_GSM": (Long, [ULong, Long]),
    "Set_Timeslot_GSM": (Long, [ULong, Long]),
    "Set_Traffic_Mode_GSM": (Long, [ULong, Long]),
    "Set_Bit_Stream_GSM": (Long, [ULong, Long]),
    "Set_BSPAMFRMS_GSM": (Long, [ULong, Long]),
    "Set_MS_Sigl_Slot_Mode_GSM": (Long, [ULong, Long]),
    "Set_MS_Signal_DTX_GSM": (Long, [ULong, Long]),
    "Set_MS_Sigl_Timing_Adv_GSM": (Long, [ULong, Long]),
    "Set_MS_Sigl_Loop_GSM": (Long, [ULong, Long]),
    "Set_Hooping_Seq_GSM": (Long, [ULong, Text]),
    "Set_BA_List_GSM": (Long, [ULong, Text]),
    "ActivateHoopingGSM": (Long, [ULong, Int]),
    "ActivateTriggerClock": (Long, [ULong, Long]),
    "TriggerDelayState": (Long, [ULong, Long, Long]),
    "TriggerDelayValue": (Long, [ULong, Long]),
    "SetIQ_PathGSM": (Long, [ULong, Long]),
    "Set_BurstNumber": (Long, [ULong, Long]),
    "Set_MeasuredSlot": (Long, [ULong, Long]),
    "Set_MtcTimeout": (Long, [ULong, Long]),
    "SetTimeLimitForTestSetGSM": (Long, [ULong, Long]),
    # Network identity
    "Set_MNC_MCC_GSM": (Long, [ULong, Int, Int]),
    "SetMncAndMccGSM": (Long, [ULong, Long, Long, Long]),
    # Cell set-up in bulk
    "SetAttnGSM": (Long, [ULong, Long, Long, c_double, c_double]),
    "ConfigCmuGSM": (Long, [ULong, Int, Long, Long, Long, c_double, c_double, c_double,
                            Long, c_double]),
    "AdvanceConfigCmuGSM": (Long, [ULong, Long, c_double, Long, Long, Long, Long, Long,
                                   Long, Long, Long, Int, Int, Text, Text]),
    # Traffic-channel settings that follow the signalling state
    "SetTchNumberGSM": (Long, [ULong, _LongP, Long]),
    "SetTchLevelGSM": (Long, [ULong, _LongP, c_double]),
    "SetPclGSM": (Long, [ULong, _LongP, Long]),
    # Call control
    "CallToMobileGSM": (Long, [ULong, _LongP, Int]),
    "ManualCallToMobileGSM": (Long, [ULong, _LongP]),
    "SynchroniseMobileGSM": (Long, [ULong, _LongP, Int]),
    "WaitCallFromMobileGSM": (Long, [ULong, _LongP]),
    "ResumeCallFromMobileGSM": (Long, [ULong, _LongP]),
    "ResumeCallToMobileGSM": (Long, [ULong, _LongP, Int]),
    "ReleaseCallGSM": (Long, [ULong, _LongP]),
    "HandoverGSM": (Long, [ULong, ULong, Int, _LongP]),
    "SwitchOffCMU": (Long, [ULong, _LongP]),
    # Readings
    "ReadPowerGSM": (Long, [ULong, _DoubleP, c_double]),
    "ReadRxLevelGSM": (Long, [ULong, _LongP, c_double]),
    "ReadPhaseFreqErrorGSM": (Long, [ULong, Long, _DoubleP, _DoubleP, _DoubleP]),
    # Error ratios
    "ReadBER_GSM": (Long, [ULong, _LongP, Long, _DoubleP, _DoubleP]),
    "ReadFERGSM": (Long, [ULong, _LongP, Long, _DoubleP, _DoubleP, _DoubleP, _DoubleP]),
    # Sensitivity measurement
    "InitSensitivityMeas": (Long, [ULong, Long, _DoubleP]),
    "SensitivityMeasStatusGSM": (Long, [ULong, _LongP]),
    "FetchSensitivityMeasGSM": (Long, [ULong, Long, _DoubleP, _DoubleP, _DoubleP, _DoubleP]),
    # Mobile identity
    "ReadImeiGSM": (Long, [ULong, Text]),
    "FormatString": (None, [Text, Int]),
}

# The one export whose caller removes the arguments (cdecl on 32-bit Windows).
CDECL_EXPORTS = frozenset({"FormatString"})

LIBRARY_ENV = "KORVANE_LIBRARY"
_IS_WINDOWS = sys.platform == "win32"
LIBRARY_FILE = "Korvane.dll" if _IS_WINDOWS else "libKorvane.so"


DRIVER_FILES = ("rscmuk2g.dll", "rscmu200.dll") if _IS_WINDOWS else ("librscmuk2g.so", "librscmu200.so")
SIMULATOR_FOLDER = os.path.join("korvane", "simulator")  # under <lib>, Linux


class LibraryNotFound(OSError):
    """No Korvane shared library was found where the binding looks for it, or
    the one found could not be loaded.

    ``missing`` is the file the system loader did not find when it is known
    (the library itself, or a file the library needs), else None.
    """

    def __init__(self, message: str, missing: Optional[str] = None) -> None:
        super().__init__(message)
        self.missing = missing

    __module__ = "korvane"  # raised as korvane.LibraryNotFound


class DriverNotFound(LibraryNotFound):
    """The library is there, but not the tester's driver (``librscmuk2g.so``,
    ``librscmu200.so`` / ``rscmuk2g.dll``, ``rscmu200.dll``) that it needs."""

    __module__ = "korvane"


_NOT_FOUND = re.compile(r"^(?P<file>[^:]+): cannot open shared object file")


def _driver_advice(library_path: str) -> str:
    if _IS_WINDOWS:
        return ("on a bench, install the vendor's driver; for the simulated tester, put "
                "bin\\korvane-simulator on PATH or call os.add_dll_directory() with it "
                "(docs/install.md)")
    folders = [os.path.dirname(library_path)] if os.path.dirname(library_path) else [
        folder for folder in os.environ.get("LD_LIBRARY_PATH", "").split(":")
        if folder and os.path.isfile(os.path.join(folder, LIBRARY_FILE))]
    simulator = next((os.path.join(folder, SIMULATOR_FOLDER) for folder in folders
                      if os.path.isdir(os.path.join(folder, SIMULATOR_FOLDER))),
                     os.path.join("<lib>", SIMULATOR_FOLDER))
    return ("on a bench, install the vendor's driver where the system loader finds it; for "
            f"the simulated tester, add {simulator} to LD_LIBRARY_PATH (it is there once "
            "installed with --component Simulator)")


def cannot_load(path: str, error: OSError) -> LibraryNotFound:
    """The error for a library file the system loader refused, from its text.

    On Linux the loader names the one file it did not find: the library itself
    or a library it needs, usually the tester's driver. On Windows it only says
    "or one of its dependencies"; a file that is there points at the driver.
    """
    text = str(error)
    shown = f"{LIBRARY_FILE} ({path})" if path != LIBRARY_FILE else LIBRARY_FILE
    match = _NOT_FOUND.match(text)
    if match:
        missing = os.path.basename(match.group("file"))
        if missing == os.path.basename(path):
            return LibraryNotFound(f"{shown} not found (the loader: {text}); set {LIBRARY_ENV} "
                                   "to its path", missing)
        if missing in DRIVER_FILES:
            return DriverNotFound(
                f"the tester's driver {missing}, which {shown} needs, was not found: "
                f"{_driver_advice(path)} (the loader: {text})", missing)
        return LibraryNotFound(f"{missing}, which {shown} needs, was not found "
                               f"(the loader: {text})", missing)
    if _IS_WINDOWS and "one of its dependencies" in text and os.path.isfile(path):
        return DriverNotFound(
            f"{shown} is there, but a DLL it needs is not: the tester's driver "
            f"{' and '.join(DRIVER_FILES)}: {_driver_advice(path)} (the loader: {text})")
    return LibraryNotFound(f"{shown} could not be loaded (the loader: {text})")


def _candidates() -> list[str]:
    """Files to try, in order: the environment, next to the package, the build tree."""
    explicit = os.environ.get(LIBRARY_ENV)
    if explicit:
        # An explicit choice is final: a typo must not silently load another copy.
        return [explicit]
    package = os.path.dirname(os.path.abspath(__file__))
    parent = os.path.dirname(package)
    paths = [os.path.join(package, LIBRARY_FILE), os.path.join(parent, LIBRARY_FILE)]
    if os.path.basename(parent) == "python":  # running from python/ of a checkout
        paths.append(os.path.join(os.path.dirname(parent), "build", "src", LIBRARY_FILE))
    return paths


def _on_loader_path() -> Optional[str]:
    """What to hand the system loader for a search of its own path by file name.

    On Linux the loader searches LD_LIBRARY_PATH, its cache and the system
    directories itself. On Windows, ctypes no longer searches PATH for a bare
    name, so the binding looks through PATH for the file.
    """
    if not _IS_WINDOWS:
        return LIBRARY_FILE
    return ctypes.util.find_library(LIBRARY_FILE)


def _declare(function: Any, name: str) -> Any:
    result, arguments = PROTOTYPES[name]
    function.restype = result
    function.argtypes = arguments
    return function


class Exports:
    """The 50 exports as ctypes functions with exact argument and result types.

    Attribute names are the export names: ``raw.ReadPowerGSM(h, byref(p), 0.5)``.
    ``path`` is the file loaded, ``dll`` the ctypes library object.
    """

    def __init__(self, path: str) -> None:
        self.path = path
        if _IS_WINDOWS:
            stdcall, cdecl = ctypes.WinDLL(path), ctypes.CDLL(path)
        else:
            stdcall = cdecl = ctypes.CDLL(path)
        self.dll = stdcall
        for name in PROTOTYPES:
            view = cdecl if name in CDECL_EXPORTS else stdcall
            setattr(self, name, _declare(getattr(view, name), name))


def _load(path: str) -> Exports:
    try:
        return Exports(path)
    except OSError as error:
        raise cannot_load(path, error) from error


def load_exports(path: Optional[str] = None) -> Exports:
    """Loads the library from ``path``, or else from the first place it is found.

    The places, in order: the file ``KORVANE_LIBRARY`` names (then nothing
    else); ``libKorvane.so`` / ``Korvane.dll`` next to the package or in its
    parent folder; the build tree (``build/src/``) when the package runs from
    a checkout; the system loader's own search by file name.
    Raises LibraryNotFound when none of them has it or the one found cannot be
    loaded, DriverNotFound (a LibraryNotFound) when what the loader misses is
    the tester's driver that the library needs.
    """
    paths = [path] if path else _candidates()
    for candidate in paths:
        if os.path.isfile(candidate):
            return _load(candidate)
    tried = list(paths)
    if path is None and LIBRARY_ENV not in os.environ:
        found = _on_loader_path()
        if found:
            try:
                return _load(found)
            except LibraryNotFound as error:
                if error.missing != LIBRARY_FILE or type(error) is not LibraryNotFound:
                    raise  # the loader found the library, but not what it needs
                tried.append("the loader path")
        else:
            tried.append("PATH")
    raise LibraryNotFound(
        f"{LIBRARY_FILE} not found (looked in: {', '.join(tried)}); "
        f"set {LIBRARY_ENV} to its path")


_loaded: Optional[Exports] = None


def library() -> Exports:
    """The process's one loaded Korvane library (loaded on first use)."""
    global _loaded
    if _loaded is None:
        _loaded = load_exports()
    return _loaded
