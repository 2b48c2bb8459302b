#!/usr/bin/env bash
# Runs a command against a private PostgreSQL server of its own: a fresh
# cluster (a copy of initdb's) in a temporary folder, listening on 127.0.0.1
# only on a free port, started, and stopped and removed when the command
# ends, whatever its outcome. The
# command finds the server in KORVANE_TEST_POSTGRES (a connection URI), and
# stops and starts it again with "$KORVANE_TEST_POSTGRES_SERVER stop|start".
#   tests/store/with_postgres.sh COMMAND [ARGUMENT...]
set -euo pipefail

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "with_postgres: no PostgreSQL server binaries (install the postgresql package)" >&2
  exit 1
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/korvane-postgres.XXXXXX")
# The server refuses to run as root: run it as nobody in a folder of its own.
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$dir"
  as_server=(runuser -u nobody --)
fi

stop() {
  "${as_server[@]}" "$bindir/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap stop EXIT

# initdb costs more processor time than the server's start and stop: its
# cluster is kept, one per server version, and copied for every later server.
# It is kept in the user's own cache folder, which no other user can write
# (a cluster planted by someone else would run their settings), and put in
# place whole by a rename (which one of several servers made at once wins),
# written to disk before that, since it outlives this server.
# Without a cache folder of its own, each server has a cluster of its own.
cache="${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/korvane"
if mkdir -p "$cache" 2>/dev/null && chmod 700 "$cache" && [ -O "$cache" ]; then
  cluster="$cache/postgres-cluster-$("$bindir/postgres" --version | tr -c 'A-Za-z0-9.\n' _)"
  if [ ! -f "$cluster/PG_VERSION" ]; then
    "${as_server[@]}" "$bindir/initdb" -D "$dir/cluster" -U korvane --auth=trust -E UTF8 --no-locale \
      >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    # Copied into the cache folder's file system first, so that the rename is one step.
    kept=$(mktemp -d "$cache/.cluster.XXXXXX")
    cp -a "$dir/cluster/." "$kept"
    sync -f "$kept"
    mv -T "$kept" "$cluster" 2>/dev/null || rm -rf "$kept"
    cluster="$dir/cluster"  # this server's own, whichever was kept
  fi
  cp -a "$cluster" "$dir/data"
else
  "${as_server[@]}" "$bindir/initdb" -D "$dir/data" -U korvane --auth=trust -E UTF8 --no-locale \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
fi
server="$dir/server"
# A free port is free only until a server binds it, and other tests start
# their servers at the same time: a start that lost its port tries another.
for try in 1 2 3 4 5; do
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$server" <<EOF
#!/bin/sh
exec ${as_server[*]} "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \\
  -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c max_connections=60" "\$1" >/dev/null
EOF
  chmod 755 "$server"
  "$server" start && break
  if [ "$try" = 5 ] || ! grep -q "could not bind" "$dir/server.log"; then
    cat "$dir/server.log" >&2
    exit 1
  fi
done

export KORVANE_TEST_POSTGRES="postgresql://korvane@127.0.0.1:$port/postgres"
export KORVANE_TEST_POSTGRES_SERVER="$server"
# The command runs in the background so that a signal to this script is
# handled at once: the command is stopped, then the server.
"$@" &
command_pid=$!
trap 'kill -TERM "$command_pid" 2>/dev/null; exit 143' TERM INT HUP
status=0
wait "$command_pid" || status=$?
exit $status
