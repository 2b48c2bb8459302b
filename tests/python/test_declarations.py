"""The binding's declarations against the public C header, and the loader."""

import ctypes
import inspect
import os
import re
import unittest
from unittest import mock

import korvane
from korvane import _library

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HEADER = os.path.join(ROOT, "include", "korvane", "korvane.h")
EXPORTS_LIST = os.path.join(ROOT, "src", "frame", "exports.list")

# C spellings of the header, as ctypes must see them with 32-bit integers.
C_TYPES = {
    "void": None,
    "KvULong": ctypes.c_uint32,
    "KvLong": ctypes.c_int32,
    "KvInt": ctypes.c_int32,
    "double": ctypes.c_double,
    "char *": ctypes.c_char_p,
    "KvULong *": ctypes.POINTER(ctypes.c_uint32),
    "KvLong *": ctypes.POINTER(ctypes.c_int32),
    "double *": ctypes.POINTER(ctypes.c_double),
}

PROTOTYPE = re.compile(
    r"^(void|KvLong)\s+KORVANE_(CALL|CDECL)\s+(\w+)\s*\(([^)]*)\);", re.MULTILINE)


def header_prototypes():
    """{name: (result, [argument types], convention)} parsed from the header."""
    with open(HEADER) as f:
        text = f.read()
    prototypes = {}
    for result, convention, name, parameters in PROTOTYPE.findall(text):
        arguments = []
        for parameter in parameters.split(","):
            spelled = " ".join(parameter.split())
            base = re.match(r"(\w+)\s*(\*?)\s*\w+$", spelled)
            arguments.append(C_TYPES[base.group(1) + (" *" if base.group(2) else "")])
        prototypes[name] = (C_TYPES[result], arguments, convention)
    return prototypes


class DeclarationsTest(unittest.TestCase):
    def test_every_export_is_declared_as_the_header_declares_it(self):
        header = header_prototypes()
        with open(EXPORTS_LIST) as f:
            listed = {line.split()[0] for line in f if line.strip() and not line.startswith("#")}
        self.assertEqual(len(listed), 50)
        self.assertEqual(set(header), listed)
        self.assertEqual(set(_library.PROTOTYPES), listed)
        for name, (result, arguments, convention) in header.items():
            with self.subTest(export=name):
                self.assertEqual(_library.PROTOTYPES[name], (result, arguments))
                self.assertEqual(name in _library.CDECL_EXPORTS, convention == "CDECL")

    def test_the_loaded_library_carries_the_declarations(self):
        exports = korvane.raw()
        for name, (result, arguments) in _library.PROTOTYPES.items():
            with self.subTest(export=name):
                self.assertEqual(getattr(exports, name).argtypes, arguments)
                self.assertEqual(getattr(exports, name).restype, result)

    def test_an_explicit_library_path_that_does_not_exist_is_reported(self):
        # No silent fallback to another copy when the host named one.
        with mock.patch.dict(os.environ, {_library.LIBRARY_ENV: "/nonexistent/libKorvane.so"}):
            with self.assertRaises(korvane.LibraryNotFound) as raised:
                _library.load_exports()
        self.assertIn("/nonexistent/libKorvane.so", str(raised.exception))


NOT_FOUND = ": cannot open shared object file: No such file or directory"
LINUX = {"_IS_WINDOWS": False, "LIBRARY_FILE": "libKorvane.so",
         "DRIVER_FILES": ("librscmuk2g.so", "librscmu200.so")}
WINDOWS = {"_IS_WINDOWS": True, "LIBRARY_FILE": "Korvane.dll",
           "DRIVER_FILES": ("rscmuk2g.dll", "rscmu200.dll")}


class LoadFailureTest(unittest.TestCase):
    """What the binding says when the system loader refuses the library: the
    file it misses (the library, or the driver the library needs) and the fix."""

    # (platform, path tried, the loader's text, error class, missing, words the message has)
    CASES = [
        (LINUX, "libKorvane.so", "libKorvane.so" + NOT_FOUND,
         korvane.LibraryNotFound, "libKorvane.so", ["libKorvane.so not found", "KORVANE_LIBRARY"]),
        (LINUX, "/opt/k/lib/libKorvane.so", "librscmuk2g.so" + NOT_FOUND,
         korvane.DriverNotFound, "librscmuk2g.so",
         ["driver librscmuk2g.so", "/opt/k/lib/libKorvane.so", "vendor's driver",
          "LD_LIBRARY_PATH", "korvane/simulator", "--component Simulator"]),
        (LINUX, "libKorvane.so", "librscmu200.so" + NOT_FOUND,
         korvane.DriverNotFound, "librscmu200.so", ["driver librscmu200.so", "<lib>/korvane/simulator"]),
        (LINUX, "/x/libKorvane.so", "libstdc++.so.6" + NOT_FOUND,
         korvane.LibraryNotFound, "libstdc++.so.6", ["libstdc++.so.6, which libKorvane.so"]),
        (LINUX, "/x/libKorvane.so", "/x/libKorvane.so: wrong ELF class: ELFCLASS32",
         korvane.LibraryNotFound, None, ["could not be loaded", "ELFCLASS32"]),
        (WINDOWS, __file__, f"Could not find module '{__file__}' (or one of its dependencies). "
         "Try using the full path with constructor syntax.",
         korvane.DriverNotFound, None, ["rscmuk2g.dll and rscmu200.dll", "korvane-simulator",
                                        "add_dll_directory"]),
    ]

    def test_the_message_names_what_is_missing_and_how_to_fix_it(self):
        for platform, path, text, kind, missing, words in self.CASES:
            with self.subTest(text=text), mock.patch.multiple(_library, **platform):
                error = _library.cannot_load(path, OSError(text))
                self.assertIs(type(error), kind)
                self.assertEqual(error.missing, missing)
                for word in words:
                    self.assertIn(word, str(error))
                self.assertIn(text, str(error))  # the loader's own words stay in

    def test_a_library_found_without_its_driver_is_not_reported_as_missing(self):
        # The library is found (by KORVANE_LIBRARY, or by the loader's search
        # for its name) and the loader then misses the driver.
        refused = OSError("librscmuk2g.so" + NOT_FOUND)
        routes = [({_library.LIBRARY_ENV: __file__}, [__file__]),
                  ({}, [])]
        for environment, candidates in routes:
            with self.subTest(environment=environment), \
                    mock.patch.dict(os.environ, environment, clear=True), \
                    mock.patch.multiple(_library, **LINUX), \
                    mock.patch.object(_library, "_candidates", return_value=candidates), \
                    mock.patch.object(_library, "Exports", side_effect=refused):
                with self.assertRaises(korvane.DriverNotFound) as raised:
                    _library.load_exports()
                self.assertIn("driver librscmuk2g.so", str(raised.exception))
                self.assertIs(raised.exception.__cause__, refused)


class FormatStringTest(unittest.TestCase):
    # Zeros go in front when the shortfall is 1 to 6; otherwise the text stays as it is.
    CASES = [
        ("", 6, "000000"),
        ("", 2, "00"),
        ("", 7, ""),            # shortfall 7: more than 6 zeros are never added
        ("5", 7, "0000005"),    # shortfall 6: the most it fills
        ("123", 6, "000123"),
        ("12", 2, "12"),        # already as long: unchanged
        ("1234567", 3, "1234567"),  # longer: never cut
        ("12", 0, "12"),
        ("12", -4, "12"),
    ]

    def test_zero_filling(self):
        for text, width, expected in self.CASES:
            with self.subTest(text=text, width=width):
                self.assertEqual(korvane.format_string(text, width), expected)


def public_callables():
    """(name, function) of the package's public functions and methods, properties included."""
    for name in dir(korvane):
        item = getattr(korvane, name)
        if name.startswith("_") or not getattr(item, "__module__", "").startswith("korvane"):
            continue
        if inspect.isfunction(item):
            yield name, item
        elif inspect.isclass(item) and not issubclass(item, (tuple, int)):  # not records, enums
            for member, value in vars(item).items():
                value = getattr(value, "fget", None) or getattr(value, "__func__", value)
                if inspect.isfunction(value) and (member == "__init__" or member[0] != "_"):
                    yield f"{name}.{member}", value


class PublicInterfaceTest(unittest.TestCase):
    def test_every_public_function_and_method_has_a_docstring_and_type_hints(self):
        for name, function in public_callables():
            with self.subTest(function=name):
                signature = inspect.signature(function)
                if not name.endswith(".__init__"):
                    self.assertTrue(inspect.getdoc(function), "no docstring")
                    self.assertIsNot(signature.return_annotation, inspect.Signature.empty)
                for parameter in list(signature.parameters.values()):
                    if parameter.name not in ("self", "cls"):
                        self.assertIsNot(parameter.annotation, inspect.Parameter.empty,
                                         parameter.name)


if __name__ == "__main__":
    unittest.main()


class HeaderNamesTest(unittest.TestCase):
    """The binding's names carry the values the C header gives the same names."""

    DEFINE = re.compile(r"^#define KV_(\w+) \(?(-?[\d.e]+)(?: - (\d+))?\)?", re.MULTILINE)

    def header_names(self):
        with open(HEADER) as f:
            text = f.read()
        names = {}
        for name, value, minus in self.DEFINE.findall(text):
            number = float(value) if ("." in value or "e" in value) else int(value)
            names[name] = number - int(minus) if minus else number
        return names

    def test_every_header_name_has_the_same_value_in_the_binding(self):
        names = self.header_names()
        self.assertIn("NO_RX_LEVEL", names)
        for name, value in names.items():
            with self.subTest(name=name):
                if name.startswith("STATE_"):
                    member = name[len("STATE_"):]
                    if member in ("4", "5"):
                        member = name
                    self.assertEqual(korvane.SignState[member], value)
                elif name != "OK":  # the binding says success as 0
                    self.assertEqual(getattr(korvane.constants, name), value)

    def test_the_package_version_is_the_projects(self):
        with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
            version = re.search(r"project\(Korvane VERSION ([\d.]+)", f.read()).group(1)
        self.assertEqual(korvane.__version__, version)
