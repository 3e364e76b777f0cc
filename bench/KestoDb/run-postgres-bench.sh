#!/bin/sh
# run-postgres-bench.sh <build folder> [--repeats N] [rows ...]: starts a throwaway cluster in
# the build folder, runs the PostgreSQL load benchmark against it and stops the cluster again.
set -eu
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
cluster="$here/../../tests/KestoDb/postgres_cluster.sh"
folder="$build/bench/KestoDb/postgres"
sh "$cluster" start "$folder"
trap 'sh "$cluster" stop "$folder"' EXIT
socket=$(printf '%s' "$folder/socket" | sed "s/['\\\\]/\\\\&/g")
"$build/bench/KestoDb/kestodb-bench-postgres" \
    "host='$socket' port=54329 user=kesto dbname=postgres" "$@"
