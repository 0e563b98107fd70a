#!/usr/bin/env bash
# Runs zem-board-load against a throwaway PostgreSQL cluster in a temporary folder, reached only
# through a Unix socket in that folder (no TCP port at all), then removes the cluster.
# Usage: postgres_load.sh LOAD_TOOL SECONDS [CLIENTS]
set -euo pipefail
load=$1; seconds=${2:-5}; clients=${3:-200}

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
  echo "SKIPPED: the PostgreSQL server (initdb, pg_ctl) is not installed; scripts/install-deps installs it"
  exit 77
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/zem-board-pg.XXXXXX")
as=()
if [ "$(id -u)" -eq 0 ]; then
  # PostgreSQL refuses to run as root: the cluster belongs to nobody.
  chown nobody "$dir"
  as=(runuser -u nobody --)
fi
chmod 700 "$dir"
cleanup() {
  "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT

"${as[@]}" "$bin/initdb" -D "$dir/data" -U zem -A trust --no-sync -E UTF8 >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log"; exit 1; }
"${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
  -o "-c listen_addresses='' -k $dir -c max_connections=100" start >/dev/null ||
  { cat "$dir/server.log"; exit 1; }

"$load" --database "postgresql://zem@/postgres?host=$dir" --seconds "$seconds" --clients "$clients" --threads 64
