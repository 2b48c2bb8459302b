"""Reads back the version resources of installed DLLs with pefile, a PE parser
independent of the toolchain that wrote them:

    check_version_resource.py --version 1.1.0 --library Korvane.dll --stand-in rscmuk2g.dll ...

The library and each stand-in driver DLL carry the version (fixed and as text),
their own file name and a description; the stand-ins say they are the
simulated tester and carry the special-build flag, the library does not.
"""

import argparse
import os
import sys

import pefile

VS_FF_SPECIALBUILD = 0x20


def version_info(path):
    """(fixed file version as a tuple, file flags, {string name: value})."""
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    if not getattr(pe, "VS_FIXEDFILEINFO", None):
        raise SystemExit(f"{path}: no version resource")
    fixed = pe.VS_FIXEDFILEINFO[0]
    version = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
               fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
    strings = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return version, fixed.FileFlags & fixed.FileFlagsMask, strings


def problems(path, version, stand_in):
    fixed, flags, strings = version_info(path)
    numbers = tuple(int(n) for n in version.split("."))
    found = []
    if fixed != numbers + (0,) * (4 - len(numbers)):
        found.append(f"fixed file version {fixed}, expected {version}")
    for key in ("FileVersion", "ProductVersion"):
        if strings.get(key) != version:
            found.append(f"{key} {strings.get(key)!r}, expected {version!r}")
    if strings.get("OriginalFilename") != os.path.basename(path):
        found.append(f"OriginalFilename {strings.get('OriginalFilename')!r}")
    description = strings.get("FileDescription", "")
    product = strings.get("ProductName", "")
    if not product.startswith("Korvane") or not description:
        found.append(f"product {product!r}, description {description!r}")
    marked = ("simulated tester" in description and "not the vendor's driver" in description
              and "simulated tester" in product and bool(flags & VS_FF_SPECIALBUILD)
              and strings.get("SpecialBuild"))
    if stand_in and not marked:
        found.append(f"not marked as the simulated tester: {strings}, flags {flags:#x}")
    if not stand_in and (flags & VS_FF_SPECIALBUILD or "simulat" in (description + product).lower()):
        found.append(f"marked as a simulator: {strings}, flags {flags:#x}")
    return [f"{path}: {p}" for p in found]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--stand-in", nargs="+", default=[])
    args = parser.parse_args()
    found = problems(args.library, args.version, stand_in=False)
    for path in args.stand_in:
        found += problems(path, args.version, stand_in=True)
    if found:
        print("\n".join(found), file=sys.stderr)
        return 1
    print(f"version resources as expected: {args.library}, {', '.join(args.stand_in)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
