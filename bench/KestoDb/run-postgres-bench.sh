#!/bin/sh
# run-postgres-bench.sh <build folder> [--repeats N] [rows ...]: starts a throwaway cluster in
# the build folder, runs the PostgreSQL load benchmark against it, then again with every server
# process pinned to one core, and stops the cluster again.
set -eu
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
cluster="$here/../../tests/KestoDb/postgres_cluster.sh"
folder="$build/bench/KestoDb/postgres"
sh "$cluster" start "$folder"
trap 'sh "$cluster" stop "$folder"' EXIT
socket=$(printf '%s' "$folder/socket" | sed "s/['\\\\]/\\\\&/g")
conninfo="host='$socket' port=54329 user=kesto dbname=postgres"
"$build/bench/KestoDb/kestodb-bench-postgres" "$conninfo" "$@"
# Backends started from now on inherit the postmaster's affinity.
postmaster=$(head -n 1 "$folder/data/postmaster.pid")
echo "The server pinned to core 0:"
taskset -a -p -c 0 "$postmaster" >/dev/null
"$build/bench/KestoDb/kestodb-bench-postgres" "$conninfo" "$@"
