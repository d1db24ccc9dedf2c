#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests: `start DIR` makes one in DIR (initdb, then
# the server on a Unix socket in DIR, no TCP), `stop DIR` stops it and removes DIR; `halt DIR`
# stops the server and keeps the cluster, which `resume DIR` serves again (a server restart
# under a client). As root,
# the server runs as the postgres user, since it refuses to run as root. Its default
# collation is ICU's English, not byte order, so that nothing passes only by the C locale.
# The user running the tests is the cluster's superuser; "reviewer" has a password
# ("reviewer-secret") and may only log in with it. PG_FSYNC=on keeps the server durable
# (benchmarks); commits are never waited for, as SQLite's WAL at synchronous=NORMAL.
set -euo pipefail
command=$1
dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bin/initdb" ] || { echo "pg-cluster: no PostgreSQL server (Debian's postgresql package)" >&2; exit 1; }
as=()
if [ "$(id -u)" = 0 ]; then as=(runuser -u postgres --); fi
me=$(id -un)

stop() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

serve() {
  "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-k $dir -c listen_addresses= -c fsync=${PG_FSYNC:-off} -c synchronous_commit=off -c max_connections=200" start >/dev/null ||
    { cat "$dir/server.log" >&2; exit 1; }
}

case "$command" in
start)
  stop
  mkdir -p "$dir"
  [ ${#as[@]} = 0 ] || chown postgres "$dir"
  "${as[@]}" "$bin/initdb" -D "$dir/data" -U "$me" -A trust -E UTF8 --locale=C.UTF-8 \
    --locale-provider=icu --icu-locale=en --no-sync >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  printf 'local all reviewer scram-sha-256\n%s' "$(cat "$dir/data/pg_hba.conf")" >"$dir/data/pg_hba.conf"
  serve
  "$bin/psql" -X -q -h "$dir" -U "$me" -d postgres -v ON_ERROR_STOP=1 \
    -c "CREATE ROLE reviewer LOGIN PASSWORD 'reviewer-secret'" -c "CREATE DATABASE orvane"
  ;;
stop)
  stop
  ;;
halt)
  "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
  ;;
resume)
  serve
  ;;
*)
  echo "usage: pg-cluster.sh start|stop|halt|resume DIR" >&2
  exit 2
  ;;
esac
