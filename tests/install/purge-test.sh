#!/bin/sh
# Purging the package in a scratch root (dpkg's DPKG_ROOT): the settings and port aliases go,
# the reading logs and the spool stay and the purge says so; a data folder without readings
# goes entirely, silently.
# Usage: purge-test.sh POSTRM
set -u
postrm=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

data="$root/var/lib/trelvo"
mkdir -p "$data/spool"
for file in readings.sqlite readings.sqlite-wal north.sqlite settings.ovix spool/0001.batch; do
    echo kept >"$data/$file"
done
ln -s /dev/null "$data/com3"
said=$(DPKG_ROOT=$root timeout 30 sh "$postrm" purge 2>&1) || fail "postrm purge: $said"
left=$(cd "$data" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./north.sqlite ./readings.sqlite ./readings.sqlite-wal ./spool ./spool/0001.batch " ] ||
    fail "after purge the data folder holds: $left"
printf '%s\n' "$said" | grep -qxF \
    "trelvo: the readings in $data (reading logs *.sqlite and the spool/ folder) are kept;" ||
    fail "purge did not say what it kept: $said"

rm -rf "$data"
mkdir -p "$data"
echo settings >"$data/settings.ovix"
said=$(DPKG_ROOT=$root timeout 30 sh "$postrm" purge 2>&1) || fail "postrm purge: $said"
[ ! -e "$data" ] || fail "a data folder without readings was left"
[ -z "$said" ] || fail "purge without readings said: $said"
[ "$failed" = 0 ] && echo "purge keeps the readings and says so"
exit "$failed"
