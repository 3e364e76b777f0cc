#!/usr/bin/env bash
# Unpacks the Debian packages into a temporary root and uses them from there without any
# library search path: the programs start, the files a Debian user expects are in place, and a
# program builds against the development package, with CMake and with pkg-config. The packages
# come from $TRELVO_PACKAGE_DIR when it holds them, else scripts/package builds them. Skipped
# (77) without dpkg-deb/fakeroot.
#   package-test.sh SOURCE_DIR VERSION CONSUMER_DIR
set -euo pipefail
source_dir=$1 version=$2 consumer=$3
for tool in dpkg-deb fakeroot; do
    command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
packages=${TRELVO_PACKAGE_DIR:-}
if [ -z "$packages" ] || ! ls "$packages"/trelvo_*.deb >/dev/null 2>&1; then
    packages="$work/debs"
    "$source_dir/scripts/package" --output "$packages"
fi
trelvo_deb=$(ls "$packages"/trelvo_"${version}"_*.deb)
dev_deb=$(ls "$packages"/libkesto-dev_"${version}"_*.deb)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

unpacked="$work/root"
for deb in "$trelvo_deb" "$dev_deb"; do dpkg-deb -x "$deb" "$unpacked"; done

for program in Trelvo trelvo-cli ovix-sim; do
    printed=$(env -u LD_LIBRARY_PATH "$unpacked/usr/bin/$program" --version 2>&1) ||
        fail "$program --version: $printed"
    [ "$printed" = "$program $version" ] || fail "$program --version printed '$printed'"
done

# Where each file belongs: a package and a path below the root.
expect_in() {
    local deb=$1 path
    shift
    local listing
    listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
    for path in "$@"; do
        grep -qx "\./$path" <<<"$listing" || fail "$(basename "$deb") lacks $path"
    done
}
multiarch=$(ls "$unpacked/usr/lib")
expect_in "$trelvo_deb" \
    usr/share/man/man1/trelvo-cli.1.gz usr/share/man/man1/ovix-sim.1.gz \
    usr/share/man/man1/trelvo.1.gz usr/share/bash-completion/completions/trelvo-cli \
    usr/share/applications/trelvo.desktop usr/share/trelvo/PraxtorSplash.png \
    usr/bin/trelvo-trends usr/share/man/man1/trelvo-trends.1.gz \
    usr/share/applications/trelvo-trends.desktop \
    usr/share/icons/hicolor/16x16/apps/trelvo.png usr/share/icons/hicolor/48x48/apps/trelvo.png \
    usr/share/icons/hicolor/256x256/apps/trelvo.png usr/share/doc/trelvo/copyright \
    "usr/lib/$multiarch/libkesto.so.1" "usr/lib/$multiarch/libKestoQtExtensions.so.1" \
    "usr/lib/$multiarch/wireshark/plugins/ovix.lua" usr/share/doc/trelvo/ovix.lua
expect_in "$dev_deb" \
    usr/include/KestoQtExtensions/KQAbstractTableModel.h usr/include/kesto/kesto_export.h \
    "usr/lib/$multiarch/cmake/KestoQtExtensions/KestoQtExtensionsConfig.cmake" \
    "usr/lib/$multiarch/pkgconfig/kesto.pc" "usr/lib/$multiarch/pkgconfig/KestoDb.pc" \
    "usr/lib/$multiarch/pkgconfig/KestoQtExtensions.pc" \
    "usr/lib/$multiarch/libKestoDb.so" usr/share/doc/libkesto-dev/copyright
grep -q "Exec=/usr/bin/Trelvo" "$unpacked/usr/share/applications/trelvo.desktop" ||
    fail "the desktop entry does not start /usr/bin/Trelvo"
grep -q "Exec=/usr/bin/trelvo-trends %f" "$unpacked/usr/share/applications/trelvo-trends.desktop" ||
    fail "the viewer's desktop entry does not start /usr/bin/trelvo-trends"

depends=$(dpkg-deb -f "$trelvo_deb" Depends)
for library in libc6 libqt6widgets6 libqt6charts6 libsqlite3-0 libpq5 libsystemd0 adduser; do
    [[ $depends == *"$library"* ]] || fail "trelvo does not depend on $library: $depends"
done
# pkg-config wants the modules the .pc files name privately, too, even for --cflags.
dev_depends=$(dpkg-deb -f "$dev_deb" Depends)
for dependency in "trelvo (= $version)" qt6-base-dev libsqlite3-dev libpq-dev libsystemd-dev; do
    [[ $dev_depends == *"$dependency"* ]] || fail "libkesto-dev does not depend on $dependency"
done
dpkg-deb -e "$trelvo_deb" "$work/control"
grep -qF 'install -d -o root -g dialout -m 2775 "${DPKG_ROOT:-}/var/lib/trelvo"' "$work/control/postinst" ||
    fail "the post-install step does not make the data folder"
[ -x "$work/control/prerm" ] || fail "the package has no pre-removal step to stop the station loggers"
grep -q "adduser --system .*--ingroup dialout.* trelvo" "$work/control/postinst" ||
    fail "the post-install step does not make the station logger's user"
grep -q "^ExecStart=/usr/bin/trelvo-cli poll --reconnect" \
    "$unpacked/lib/systemd/system/trelvo-poll@.service" ||
    fail "the station logger's unit is missing or does not start /usr/bin/trelvo-cli"
[ -f "$unpacked/usr/share/doc/trelvo/examples/poll-example.conf" ] ||
    fail "the station logger's example options are missing"
# poll --metrics: its HTTP server library and the monitoring examples.
[[ $depends == *libmicrohttpd12* ]] || fail "trelvo does not depend on libmicrohttpd12: $depends"
for example in trelvo-alerts.yml trelvo-dashboard.json trelvo-grafana-dashboards.yml; do
    [ -f "$unpacked/usr/share/doc/trelvo/examples/$example" ] ||
        fail "the monitoring example $example is missing"
done

cmake -S "$consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$unpacked/usr" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build "$work/consumer" >/dev/null ||
    fail "a program does not build against the unpacked libkesto-dev"
sh "$consumer/build-with-pkg-config.sh" "$unpacked/usr/lib/$multiarch/pkgconfig" "$version" \
    "$work/kesto-consumer-pkg-config" ||
    fail "a program does not build with pkg-config against the unpacked libkesto-dev"
for program in "$work/consumer/kesto-consumer" "$work/kesto-consumer-pkg-config"; do
    printed=$(env -u LD_LIBRARY_PATH "$program" 2>&1) || true
    [ "$printed" = "rows=1 Unit=7" ] || fail "$program (against the packages) printed '$printed'"
done

[ "$failures" -eq 0 ] && echo "packages unpack and run"
exit $((failures > 0))
