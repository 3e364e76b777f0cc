#!/bin/sh
# The station logger's unit, as installed but pointing at the built program, passes
# systemd-analyze verify without a single complaint (it only warns about unknown keys and bad
# values, so any output fails the test).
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
echo "trelvo-poll@.service verified"
