#!/usr/bin/env bash
# Runs a command against a throwaway PostgreSQL 15 server: initialised in a temporary
# folder, listening on a free loopback port only, stopped and removed however the
# command ends. The command finds the server in DATABASE_URL.
#   usage: backend/scripts/with-postgres.sh COMMAND [ARGS...]
set -euo pipefail

pg_bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
if [ ! -x "$pg_bin/initdb" ]; then
  echo "with-postgres: $pg_bin/initdb not found (install the postgresql package)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-pg.XXXXXX")
# PostgreSQL refuses to run as root: run it as the postgres account then, from the
# temporary folder (that account may not be able to enter the caller's folder).
as_server_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$work"
  as_server_user=(runuser -u postgres --)
fi
as_server() { (cd "$work" && "${as_server_user[@]}" "$@"); }

stop_server() {
  if [ -f "$work/data/postmaster.pid" ]; then
    as_server "$pg_bin/pg_ctl" -D "$work/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap stop_server EXIT
trap 'exit 130' INT TERM

port=$(node -e "const s=require('net').createServer();s.listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})")

as_server "$pg_bin/initdb" -D "$work/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >"$work/initdb.log" 2>&1 \
  || { cat "$work/initdb.log" >&2; exit 1; }
as_server "$pg_bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w -t 60 \
  -o "-c listen_addresses=127.0.0.1 -p $port -k $work -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
  start >/dev/null || { cat "$work/server.log" >&2; exit 1; }
as_server "$pg_bin/createdb" -h 127.0.0.1 -p "$port" -U postgres korvane

export DATABASE_URL="postgres://postgres@127.0.0.1:$port/korvane"
"$@"
