#!/usr/bin/env bash
# Runs zem-board-load against a throwaway PostgreSQL cluster in a temporary folder, reached only
# through a Unix socket in that folder (no TCP port at all), then removes the cluster.
# Usage: postgres_load.sh LOAD_TOOL SECONDS [CLIENTS [MORE LOAD TOOL OPTIONS]]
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

psql=("${as[@]}" "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -U zem -d postgres)
# A database as the board made it before it kept best scores: the load tool's first start builds
# the best table from these scores, which must give what reading every score gives.
"${psql[@]}" <<'SQL'
CREATE TABLE accounts (name TEXT PRIMARY KEY NOT NULL, password_hash TEXT NOT NULL);
CREATE TABLE scores (id BIGSERIAL PRIMARY KEY, board TEXT NOT NULL, gamer TEXT NOT NULL,
  score INTEGER NOT NULL, date TEXT NOT NULL, prodkey TEXT NOT NULL, account TEXT NOT NULL,
  address TEXT NOT NULL, received TIMESTAMPTZ NOT NULL DEFAULT now());
INSERT INTO scores (board, gamer, score, date, prodkey, account, address)
  SELECT CASE WHEN i % 3 = 0 THEN 'Old' ELSE 'Older' END, 'g' || (i * 7919 % 97), 1 + i * 104729 % 50,
         'd' || i, 'p', 'u', '::1'
  FROM generate_series(1, 3000) AS i;
SQL

"$load" --database "postgresql://zem@/postgres?host=$dir" --seconds "$seconds" --clients "$clients" --threads 64 "${@:4}"

differ=$("${psql[@]}" -t -A <<'SQL'
WITH every AS (
  SELECT board, gamer, score, date FROM (
    SELECT board, gamer, score, date,
           ROW_NUMBER() OVER (PARTITION BY board, gamer ORDER BY score DESC, id) AS place
    FROM scores) AS ranked WHERE place = 1),
kept AS (SELECT board, gamer, score, date FROM best)
SELECT (SELECT COUNT(*) FROM (SELECT * FROM every EXCEPT SELECT * FROM kept) AS a) +
       (SELECT COUNT(*) FROM (SELECT * FROM kept EXCEPT SELECT * FROM every) AS b);
SQL
)
if [ "$differ" != "0" ]; then
  echo "the best table differs from every score in $differ rows"
  exit 1
fi
echo "best table: equal to every score's best, old boards included"
