#!/bin/sh
# The station logger's unit, as installed but pointing at the built program, passes
# systemd-analyze verify without a single complaint (it only warns about unknown keys and bad
# values, so any output fails the test), and its sandbox rates as exposed little.
# Usage: systemd-unit-test.sh UNIT_TEMPLATE BINDIR
set -eu
command -v systemd-analyze >/dev/null || exit 77
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
sed -e "s|@CMAKE_INSTALL_FULL_BINDIR@|$2|" -e "s|@TRELVO_MACHINE_DATA_DIR@|/var/lib/trelvo|" \
    -e "s|@TRELVO_EXAMPLES_DIR@|/usr/share/doc/trelvo/examples|" "$1" \
    > "$folder/trelvo-poll@test.service"
if grep -v "^#" "$folder/trelvo-poll@test.service" | grep -q "@[A-Z_]*@"; then
    echo "unfilled placeholder in the unit"
    exit 1
fi
complaints=$(cd "$folder" && timeout 60 systemd-analyze verify --man=no ./trelvo-poll@test.service 2>&1) || {
    echo "$complaints"
    exit 1
}
if [ -n "$complaints" ]; then
    echo "$complaints"
    exit 1
fi
# The sandbox scores at most 2.0 (OK) in systemd's own exposure rating.
rating=$(cd "$folder" && timeout 60 systemd-analyze security --offline=true --threshold=20 \
    ./trelvo-poll@test.service 2>&1) || {
    printf '%s\n' "$rating" | tail -n 1
    echo "the unit's exposure is above 2.0"
    exit 1
}
printf '%s\n' "$rating" | tail -n 1
echo "trelvo-poll@.service verified"
