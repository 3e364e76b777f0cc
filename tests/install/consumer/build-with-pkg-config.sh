#!/bin/sh
# Builds the consumer as a project without CMake would: one compiler call with the flags that
# the installed pkg-config files give, and the installation's library folder as run path.
# Also checks that each library's file is found and carries the expected version.
#   build-with-pkg-config.sh PKGCONFIG_DIR VERSION OUTPUT
set -eu
PKG_CONFIG_PATH=$1
export PKG_CONFIG_PATH
for library in kesto KestoDb KestoQtExtensions; do
    found=$(pkg-config --print-errors --modversion "$library")
    [ "$found" = "$2" ] || { echo "$library.pc has version $found, not $2" >&2; exit 1; }
done
flags=$(pkg-config --print-errors --cflags --libs KestoQtExtensions)
libdir=$(pkg-config --variable=libdir KestoQtExtensions)
# shellcheck disable=SC2086 # the flags are separate words
c++ -std=c++17 -Wall -Wextra -Werror "$(dirname "$0")/main.cpp" $flags -Wl,-rpath,"$libdir" -o "$3"
