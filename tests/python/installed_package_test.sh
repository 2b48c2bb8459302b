#!/usr/bin/env bash
# Installs the binding the way a user does, with pip into a fresh virtual
# environment and offline, then checks that copy: the package's files exactly
# as in the source (so the binding's own tests, which python_binding runs on
# the source, hold for it), every module importing, and the library found on
# the loader path as an installed package finds it (no PYTHONPATH, no
# KORVANE_LIBRARY), the simulated tester opened through it.
# Usage: installed_package_test.sh PYTHON SOURCE_ROOT LIBRARY_DIR
# Exits 77 (skipped) when PYTHON cannot make a virtual environment.
set -euo pipefail
python=$1 root=$2 library_dir=$3

if ! "$python" -c 'import ensurepip, venv' 2>/dev/null; then
  echo "skipped: $python cannot make a virtual environment (Debian: apt-get install python3-venv)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1
unset PYTHONPATH KORVANE_LIBRARY KORVANE_DRIVER_LIBRARY

# The build writes into its source folder (build/, *.egg-info): build a copy.
cp -R "$root/python" "$work/source"
"$python" -m venv --system-site-packages "$work/venv"
venv_python=$work/venv/bin/python
"$venv_python" -m pip install --quiet --no-build-isolation --no-index --no-cache-dir "$work/source"

cd "$work"  # nowhere near the checkout, so only the installed copy imports
SOURCE_PACKAGE=$root/python/korvane "$venv_python" - <<'CHECK'
import importlib, importlib.metadata, os, pkgutil, sys
import korvane
package = os.path.dirname(korvane.__file__)
assert package.startswith(os.path.join(sys.prefix, "lib")), f"imported from {package}"
assert os.path.isfile(os.path.join(package, "py.typed")), "py.typed not installed"
assert importlib.metadata.version("korvane") == korvane.__version__
# The source's files, byte for byte, and nothing but them and pip's caches.
source = os.environ["SOURCE_PACKAGE"]
source_files = sorted(name for name in os.listdir(source) if not name.startswith("__pycache__"))
installed_files = sorted(name for name in os.listdir(package) if not name.startswith("__pycache__"))
assert installed_files == source_files, f"installed {installed_files}, source {source_files}"
for name in source_files:
    with open(os.path.join(source, name), "rb") as a, open(os.path.join(package, name), "rb") as b:
        assert a.read() == b.read(), f"{name} differs from the source's"
for module in pkgutil.iter_modules([package]):
    importlib.import_module(f"korvane.{module.name}")
try:  # the library is nowhere the installed package looks yet
    korvane.raw()
    raise AssertionError("a library was loaded with none on the loader path")
except korvane.LibraryNotFound as error:
    assert "KORVANE_LIBRARY" in str(error), error
print(f"korvane {korvane.__version__} installed in {package}")
CHECK

export LD_LIBRARY_PATH=$library_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
"$venv_python" -c 'import korvane; assert korvane.raw().path == "libKorvane.so", korvane.raw().path'
# The binding's tests run on the source (python_binding); here the opening of
# the simulated tester, through the installed copy and the loader's path.
PYTHONPATH=$root/tests/python "$venv_python" -m unittest test_simulator.OpeningTest
