#!/bin/sh
# postgres_cluster.sh start|stop|halt|resume <folder>
# A throwaway PostgreSQL cluster for the tests: data in <folder>/data, reachable only through a
# Unix socket in <folder>/socket (no TCP), superuser "kesto" with trust authentication (only a
# role named kesto_password must give a password).
# halt and resume stop and start the server of a started cluster, as a server restart would.
# PostgreSQL refuses to run as root, so as root the server runs as the postgres user.
set -eu
action=$1
folder=$2
# The server user may not be allowed into the caller's folder; every path here is absolute.
cd /
port=54329

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bindir" ]; then
    echo "no PostgreSQL server found under /usr/lib/postgresql" >&2
    exit 1
fi

as_owner() {
    if [ "$(id -u)" = 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

stop_server() {
    if [ -f "$folder/data/postmaster.pid" ]; then
        as_owner "$bindir/pg_ctl" -D "$folder/data" -m fast -w stop >/dev/null || true
    fi
}

start_server() {
    as_owner "$bindir/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 start \
        >/dev/null || { cat "$folder/server.log" >&2; exit 1; }
}

case $action in
start)
    stop_server # a cluster left behind by an interrupted run
    rm -rf "$folder"
    # Not mkdir -p: a folder someone else put there in the meantime is refused, not used.
    mkdir -m 0700 "$folder"
    mkdir "$folder/socket"
    if [ ${#folder} -gt 80 ]; then
        echo "socket path too long for a Unix socket: $folder/socket" >&2
        exit 1
    fi
    if [ "$(id -u)" = 0 ]; then
        chown -R postgres: "$folder"
    fi
    if ! as_owner test -w "$folder"; then
        echo "the server user cannot reach $folder: every parent folder must be traversable" >&2
        exit 1
    fi
    as_owner "$bindir/initdb" -D "$folder/data" -U kesto -A trust -E UTF8 --locale=C --no-sync \
        >"$folder/initdb.log" 2>&1 || { cat "$folder/initdb.log" >&2; exit 1; }
    # The role kesto_password, which a test may create, must give its password; everyone else is
    # trusted.
    as_owner sed -i '1i local all kesto_password scram-sha-256' "$folder/data/pg_hba.conf"
    # Settings go into the configuration file, so no path passes through a shell command line.
    escaped_socket=$(printf '%s' "$folder/socket" | sed "s/'/''/g")
    cat >>"$folder/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$escaped_socket'
port = $port
fsync = off
CONF
    start_server
    ;;
halt)
    stop_server
    ;;
resume)
    start_server
    ;;
stop)
    stop_server
    rm -rf "$folder"
    ;;
*)
    echo "usage: $0 start|stop|halt|resume <folder>" >&2
    exit 2
    ;;
esac
