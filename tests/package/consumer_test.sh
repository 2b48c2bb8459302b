#!/usr/bin/env bash
# Installs a build as a host project gets it and builds hosts against it:
#   consumer_test.sh <build-dir> <c-compiler> <pkg-config>     (Linux)
#   consumer_test.sh <build-dir> --windows <toolchain> <wine>  (the mingw build)
#  1. the default install holds the library, its headers, package files, the
#     programs and no stand-in driver, nothing docs/install.md does not list,
#     and a host asking for the Simulator component is refused;
#  2. with --component Simulator the stand-in is there, in its own folders only;
#  3. the tree is moved (the package files are relocatable), then a host project
#     (consumer/) finds it with find_package and runs against the stand-in; on
#     Linux through the run path Korvane::Simulator brings, with no
#     LD_LIBRARY_PATH; a host built with pkg-config korvane-simulator does the
#     same, one built against korvane alone finds no driver; on Windows the
#     installed DLLs' version resources are read back with an independent PE
#     parser.
# Everything happens in a temporary folder of its own, removed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
shift
windows=false
if [ "${1:-}" = --windows ]; then
  windows=true toolchain=$2 wine=$3
else
  cc=$1 pkg_config=$2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null

# ---- 1. The default install ----
expected=(include/korvane/korvane.h include/korvane/version.h lib/pkgconfig/korvane.pc
          lib/cmake/Korvane/KorvaneConfig.cmake lib/cmake/Korvane/KorvaneConfigVersion.cmake
          share/korvane/record.schema.json share/korvane/plans/golden-check.plan
          share/korvane/plans/golden-handset.toml share/doc/korvane/calibration.md share/doc/korvane/station.md)
if $windows; then
  expected+=(bin/Korvane.dll lib/Korvane.lib lib/Korvane.def bin/korvane-run.exe bin/korvane-run-bench.exe
             bin/korvane-run-dry.exe)
else
  expected+=(lib/libKorvane.so lib/libKorvane.so.1 bin/korvane-run bin/korvane-run-bench bin/korvane-run-dry
             lib/systemd/system/korvane-station.service lib/systemd/system/korvane-collect.service)
fi
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "the default install has no $file"
done
# Every document and plan of the source tree, and the services start the installed program.
for file in "$here"/../../docs/*.md "$here"/../../tools/plans/*; do
  case $file in
    */docs/*) [ -f "$prefix/share/doc/korvane/${file##*/}" ] || fail "the install has no document ${file##*/}" ;;
    *) [ -f "$prefix/share/korvane/plans/${file##*/}" ] || fail "the install has no plan ${file##*/}" ;;
  esac
done
if ! $windows; then
  for unit in korvane-station korvane-collect; do
    grep -q "^ExecStart=$prefix/bin/korvane-run " "$prefix/lib/systemd/system/$unit.service" \
      || fail "$unit.service does not start the installed korvane-run: $(grep ExecStart "$prefix/lib/systemd/system/$unit.service")"
    if command -v systemd-analyze >/dev/null; then  # systemd's own reading of the unit
      systemd-analyze verify "$prefix/lib/systemd/system/$unit.service" >"$work/unit.log" 2>&1 \
        || fail "systemd finds $unit.service wrong: $(cat "$work/unit.log")"
    fi
  done
fi
# Nothing is installed that docs/install.md does not list.
unlisted=()
while IFS= read -r file; do
  case ${file#./} in
    include/korvane/korvane.h | include/korvane/version.h | lib/pkgconfig/korvane.pc) ;;
    lib/cmake/Korvane/KorvaneConfig.cmake | lib/cmake/Korvane/KorvaneConfigVersion.cmake) ;;
    lib/cmake/Korvane/KorvaneTargets.cmake | lib/cmake/Korvane/KorvaneTargets-*.cmake) ;;
    lib/libKorvane.so | lib/libKorvane.so.1 | lib/libKorvane.so.[0-9]*.[0-9]*.[0-9]*) ;;
    bin/Korvane.dll | lib/Korvane.lib | lib/Korvane.def) ;;
    bin/korvane-run | bin/korvane-run-dry | bin/korvane-run.exe | bin/korvane-run-dry.exe) ;;
    bin/korvane-run-bench | bin/korvane-run-bench.exe | share/korvane/record.schema.json) ;;
    bin/korvane-report | share/korvane/report/chart.umd.min.js | share/korvane/report/chart.js-LICENSE.md) ;;
    share/korvane/report/korvane_report/*.py | share/korvane/report/korvane_report/page.html) ;;
    share/korvane/report/korvane_report/alarms.json) ;;
    share/korvane/report/korvane_report/page.js | share/korvane/report/korvane_report/page.css) ;;
    share/doc/korvane/*.md | share/doc/korvane/*.png | share/korvane/plans/*.plan | share/korvane/plans/*.toml) ;;
    lib/systemd/system/korvane-station.service | lib/systemd/system/korvane-collect.service) ;;
    *) unlisted+=("${file#./}") ;;
  esac
done < <(cd "$prefix" && find . -type f -o -type l)
((${#unlisted[@]} == 0)) || fail "installed, but not in docs/install.md: ${unlisted[*]}"
stand_in=$(cd "$prefix" && find . -path ./share/doc -prune -o \( -iname '*rscmu*' -o -iname '*simulator*' \) -print)  # docs/simulator.md is no driver
[ -z "$stand_in" ] || fail "the default install holds the stand-in driver: $stand_in"
if ! $windows; then
  readelf -d "$prefix/lib/libKorvane.so.1" | grep -q 'SONAME.*\[libKorvane\.so\.1\]' \
    || fail "libKorvane.so.1 does not carry its SONAME"
  ! readelf -d "$prefix/lib/libKorvane.so.1" | grep -Eq 'RPATH|RUNPATH' \
    || fail "libKorvane has a library search path of its own"
  ! readelf -d "$prefix/bin/korvane-run-bench" | grep -E 'RPATH|RUNPATH' | grep -q simulator \
    || fail "korvane-run-bench searches the simulator's folder"
  # What needs no tester works on a machine without its driver (a database
  # machine importing records): korvane-run links neither library nor driver.
  ! readelf -d "$prefix/bin/korvane-run" | grep -Eq 'NEEDED.*(Korvane|rscmu)' \
    || fail "korvane-run needs the library or the driver to start"
  if [ -f "$prefix/bin/korvane-report" ]; then  # installed with Chart.js only
    "$prefix/bin/korvane-report" --help >"$work/report.log" 2>&1 \
      || fail "the installed korvane-report does not start: $(cat "$work/report.log")"
    # It runs with the interpreter its dependencies were installed for,
    # whatever python3 comes first on PATH: here one that finds no psycopg2.
    interpreter=$(sed -n '1s/^#!//p' "$prefix/bin/korvane-report")
    [ -x "$interpreter" ] || fail "the installed korvane-report's first line names no interpreter: #!$interpreter"
    if "$interpreter" -c 'import psycopg2' 2>/dev/null; then
      mkdir "$work/other-python"
      printf '#!/bin/sh\nexec %s -S "$@"\n' "$interpreter" >"$work/other-python/python3"
      chmod +x "$work/other-python/python3"
      PATH="$work/other-python:$PATH" "$prefix/bin/korvane-report" --db postgresql://127.0.0.1:1/none --alarms \
        >"$work/report.log" 2>&1 || true
      ! grep -q "needs psycopg2" "$work/report.log" \
        || fail "the installed korvane-report runs with the first python3 on PATH: $(cat "$work/report.log")"
    fi
  fi
  mkdir "$work/no-records"
  for arguments in "--version" "--help" "--dry-run" "--db $work/r.sqlite --import $work/no-records"; do
    # shellcheck disable=SC2086  # the words of one command line
    "$prefix/bin/korvane-run" $arguments >"$work/no-driver.log" 2>&1 \
      || fail "korvane-run $arguments does not work without the driver: $(cat "$work/no-driver.log")"
  done
  # A run against a tester without the driver says so in korvane-run's words
  # (the stand-in is not installed yet), before the loader would.
  printf 'cell\n' >"$work/cell.plan"
  status=0
  env -u LD_LIBRARY_PATH "$prefix/bin/korvane-run" --plan "$work/cell.plan" >"$work/no-driver.log" 2>&1 || status=$?
  [ "$status" = 2 ] || fail "a run without the driver ends with $status, not 2: $(cat "$work/no-driver.log")"
  grep -q "librscmuk2g.so and librscmu200.so are the tester's driver" "$work/no-driver.log" \
    && grep -q "add its folder <lib>/korvane/simulator to LD_LIBRARY_PATH" "$work/no-driver.log" \
    && ! grep -q "error while loading shared libraries" "$work/no-driver.log" \
    || fail "a run without the driver does not say what is missing: $(cat "$work/no-driver.log")"
fi

configure_consumer() {  # prefix build-dir [cmake options]
  local prefix=$1 dir=$2
  shift 2
  if $windows; then
    cmake -S "$here/consumer" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DKorvane_DIR="$prefix/lib/cmake/Korvane" "$@"
  else
    cmake -S "$here/consumer" -B "$dir" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" "$@"
  fi
}
if configure_consumer "$prefix" "$work/refused" >"$work/refused.log" 2>&1; then
  fail "find_package(Korvane COMPONENTS Simulator) succeeded with no Simulator installed"
fi
grep -q "component Simulator is not installed" "$work/refused.log" \
  || fail "the refusal does not say why: $(cat "$work/refused.log")"

# ---- 2. The Simulator component ----
cmake --install "$build" --prefix "$prefix" --component Simulator >/dev/null
if $windows; then
  stand_in_files=(bin/korvane-simulator/rscmuk2g.dll bin/korvane-simulator/rscmu200.dll)
else
  stand_in_files=(lib/korvane/simulator/librscmuk2g.so lib/korvane/simulator/librscmu200.so)
fi
for file in "${stand_in_files[@]}" include/korvane/simulator/rscmu/host.h; do
  [ -f "$prefix/$file" ] || fail "the Simulator component has no $file"
done
outside=$(cd "$prefix" && find . -iname '*rscmu*' -type f -not -path '*/korvane/simulator/*' \
            -not -path '*/korvane-simulator/*')
[ -z "$outside" ] || fail "stand-in files outside the simulator's folders: $outside"

# ---- 3. Hosts against the moved tree ----
moved=$work/moved
mv "$prefix" "$moved"
configure_consumer "$moved" "$work/host" >"$work/host.log" 2>&1 \
  || fail "the consumer project does not configure: $(cat "$work/host.log")"
cmake --build "$work/host" >>"$work/host.log" 2>&1 \
  || fail "the consumer project does not build: $(cat "$work/host.log")"

if $windows; then
  # Windows finds the DLLs on PATH: the library's and the stand-in's folders.
  winpath() { echo "Z:${1//\//\\}"; }
  WINEPATH="$(winpath "$moved/bin");$(winpath "$moved/bin/korvane-simulator")" \
    "$wine" "$work/host/korvane-host.exe" || fail "the host does not run against the stand-in"
  /usr/bin/python3 "$here/check_version_resource.py" --version "$(sed -n 's/^Version: //p' \
    "$moved/lib/pkgconfig/korvane.pc")" --library "$moved/bin/Korvane.dll" \
    --stand-in "$moved/bin/korvane-simulator/rscmuk2g.dll" "$moved/bin/korvane-simulator/rscmu200.dll"
else
  # Korvane::Simulator brings the run path to the stand-in: the host starts
  # with no LD_LIBRARY_PATH, though it is libKorvane that needs librscmuk2g.so.
  env -u LD_LIBRARY_PATH "$work/host/korvane-host" \
    || fail "the find_package host does not start without LD_LIBRARY_PATH"
  # That run path is the package's, not CMake's build-tree one, so it stays
  # when the host is installed (the library then from $moved/lib).
  cmake --install "$work/host" --prefix "$work/host-installed" >>"$work/host.log" 2>&1 \
    || fail "the consumer project does not install: $(cat "$work/host.log")"
  LD_LIBRARY_PATH="$moved/lib" "$work/host-installed/bin/korvane-host" \
    || fail "the installed find_package host does not find the stand-in"

  # The Python binding against the installed library, the driver not on the
  # loader's path: by either route, the error names the driver and the fix.
  # A copy of the package, away from the checkout whose build tree it would use.
  mkdir "$work/python" && cp -R "$here/../../python/korvane" "$work/python/"
  for route in "LD_LIBRARY_PATH=$moved/lib" "KORVANE_LIBRARY=$moved/lib/libKorvane.so"; do
    if env -u LD_LIBRARY_PATH -u KORVANE_LIBRARY PYTHONPATH="$work/python" "$route" \
         python3 -c 'import korvane; korvane.raw()' 2>"$work/python.err"; then
      fail "the binding loaded a library with no driver to be found ($route)"
    fi
    grep -q "korvane.DriverNotFound: the tester's driver librscmuk2g.so, which libKorvane.so.* needs" \
      "$work/python.err" && grep -q "add $moved/lib/korvane/simulator to LD_LIBRARY_PATH" "$work/python.err" \
      || fail "the binding's error ($route) does not name the driver: $(cat "$work/python.err")"
  done
  env -u KORVANE_LIBRARY PYTHONPATH="$work/python" \
    LD_LIBRARY_PATH="$moved/lib:$moved/lib/korvane/simulator" python3 -c 'import korvane; korvane.raw()' \
    || fail "the binding does not load the installed library with the stand-in on the loader's path"

  export PKG_CONFIG_PATH="$moved/lib/pkgconfig"
  version=$("$pkg_config" --modversion korvane)
  # shellcheck disable=SC2046  # pkg-config's output is a list of words
  "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -DEXPECTED_VERSION="\"$version\"" \
    "$here/consumer/host.c" -o "$work/pkg-config-host" $("$pkg_config" --cflags --libs korvane korvane-simulator) \
    || fail "the pkg-config host does not build"
  # korvane-simulator brings the run path to the stand-in; libKorvane is
  # found where the loader is told (its folder is no system one here).
  LD_LIBRARY_PATH="$moved/lib" "$work/pkg-config-host" \
    || fail "the pkg-config host does not run against the stand-in"
  # A host built against korvane alone (as a bench's is) gets no path to the
  # stand-in, and the library's folder offers no driver.
  # shellcheck disable=SC2046
  "$cc" -std=c99 -DEXPECTED_VERSION="\"$version\"" "$here/consumer/host.c" -o "$work/bench-host" \
    $("$pkg_config" --cflags korvane korvane-simulator) $("$pkg_config" --libs korvane) \
    "-Wl,-rpath-link,$moved/lib/korvane/simulator" "$moved/lib/korvane/simulator/librscmu200.so" \
    || fail "the host against korvane alone does not build"
  ! readelf -d "$work/bench-host" | grep -E 'RPATH|RUNPATH' | grep -q simulator \
    || fail "the host against korvane alone searches the simulator's folder"
  ! LD_LIBRARY_PATH="$moved/lib" "$work/bench-host" 2>/dev/null \
    || fail "a driver was found with no path to the simulator's folder"

  # korvane-run against the stand-in: a real run with the driver on the
  # loader's path; without it, the stand-in's installed folder is named; the
  # programs away from their lib folder miss libKorvane.so.1 too.
  LD_LIBRARY_PATH="$moved/lib/korvane/simulator" "$moved/bin/korvane-run" --plan "$work/cell.plan" \
    >"$work/run.log" 2>&1 || fail "korvane-run does not run against the stand-in: $(cat "$work/run.log")"
  grep -q "^Verdict: PASS" "$work/run.log" || fail "the run against the stand-in did not pass: $(cat "$work/run.log")"
  status=0
  env -u LD_LIBRARY_PATH "$moved/bin/korvane-run" --plan "$work/cell.plan" >"$work/run.log" 2>&1 || status=$?
  [ "$status" = 2 ] && grep -q "add $moved/lib/korvane/simulator to LD_LIBRARY_PATH" "$work/run.log" \
    || fail "without the driver ($status), the stand-in's folder is not named: $(cat "$work/run.log")"
  cp -R "$moved/bin" "$work/bin-alone"
  status=0
  env -u LD_LIBRARY_PATH "$work/bin-alone/korvane-run" --plan "$work/cell.plan" >"$work/run.log" 2>&1 || status=$?
  [ "$status" = 2 ] && grep -q "finds no libKorvane.so.1, librscmuk2g.so and librscmu200.so$" "$work/run.log" \
    && grep -q "add the folder that holds libKorvane.so.1 to LD_LIBRARY_PATH" "$work/run.log" \
    || fail "away from its lib folder ($status), libKorvane.so.1 is not named: $(cat "$work/run.log")"
fi
echo "package as a host project sees it: as expected"
