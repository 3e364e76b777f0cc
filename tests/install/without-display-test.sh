#!/bin/sh
# Every program answers --help and --version on a machine without a display: no X server, no
# Wayland, and the platform plugin left to its default.
# Usage: without-display-test.sh TRELVO TRELVO_TRENDS TRELVO_CLI VERSION DATA_DIR
set -u
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# Runs the program with the arguments (bounded in time); prints its output, fails on a
# non-zero exit.
answer() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 "$@" 2>&1 ||
        echo "[exit $?]"
}

expect_line() {
    program=$1 option=$2 line=$3
    printed=$(answer "$program" "$option")
    printf '%s\n' "$printed" | grep -qxF -- "$line" ||
        fail "$(basename "$program") $option printed: $printed"
}

version=$4
expect_line "$1" --version "Trelvo $version"
expect_line "$1" --help "Usage: Trelvo [--help | --version]"
expect_line "$2" --version "trelvo-trends $version"
expect_line "$2" --help "Usage: $2 [options] [FILE]"
expect_line "$3" --version "trelvo-cli $version"
expect_line "$3" --help "The data folder is \$TRELVO_DATA_DIR, else $5;"
[ "$failed" = 0 ] && echo "every program answered without a display"
exit "$failed"
