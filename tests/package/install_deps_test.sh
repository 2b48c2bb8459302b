#!/usr/bin/env bash
# What scripts/install-deps would install on a machine that has nothing, as
# a user who may not install (it names what is missing and exits 1):
# without --tests what the build and korvane-run need (scripts/demo), none
# of what only the tests use; with --tests that too (scripts/test).
#   install_deps_test.sh <source-dir>
set -euo pipefail
root=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-install-deps.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A PATH with no program but these: no package is installed, no user is root.
mkdir "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg"
printf '#!/bin/sh\necho 1000\n' >"$work/bin/id"
ln -s "$(command -v dirname)" "$work/bin/dirname"
chmod +x "$work/bin/dpkg" "$work/bin/id"
missing() {  # options...: the packages it names
  local status=0
  PATH=$work/bin "$(command -v bash)" "$root/scripts/install-deps" "$@" >"$work/out" 2>&1 || status=$?
  [ "$status" = 1 ] || fail "install-deps $* ended with $status: $(cat "$work/out")"
  sed -n 's/^missing packages: \(.*\) (run as root, or install them)$/\1/p' "$work/out" | tr ' ' '\n'
}
demo=$(missing)
tests=$(missing --tests)
only_for_tests=(chromium chromium-driver python3-selenium libcpp-httplib-dev postgresql npm libgtest-dev python3-psycopg2
  unixodbc-dev clang libclang-rt-dev lld llvm)
for package in cmake g++ libsqlite3-dev libpq-dev nlohmann-json3-dev libtomlplusplus-dev libcli11-dev; do
  grep -qx "$package" <<<"$demo" || fail "the demo's install-deps leaves out $package: $demo"
done
for package in "${only_for_tests[@]}"; do
  ! grep -qx "$package" <<<"$demo" || fail "the demo's install-deps installs $package, which only the tests use"
  grep -qx "$package" <<<"$tests" || fail "install-deps --tests leaves out $package"
done
