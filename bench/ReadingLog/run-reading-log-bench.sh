#!/bin/sh
# run-reading-log-bench.sh <build folder> [reports]: starts a throwaway PostgreSQL cluster, runs
# the reading log benchmark against SQLite and that cluster, and stops the cluster again.
set -eu
build=$(cd "$1" && pwd)
reports=${2:-50000}
here=$(cd "$(dirname "$0")" && pwd)
cluster="$here/../../tests/KestoDb/postgres_cluster.sh"
folder=/tmp/trelvo-bench-pg-$$
sh "$cluster" start "$folder"
trap 'sh "$cluster" stop "$folder"' EXIT
"$build/bench/ReadingLog/trelvo-bench-reading-log" \
    "postgresql://kesto@/postgres?host=$folder/socket&port=54329" "$reports"
