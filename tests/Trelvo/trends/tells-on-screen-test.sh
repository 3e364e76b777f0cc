#!/bin/sh
# trelvo-trends started from the desktop has no terminal to read: a log it cannot open is told
# in a message box, watched and answered from inside by the start-up observer plugin.
# Usage: tells-on-screen-test.sh TRELVO_TRENDS OBSERVER_PLUGIN_DIR
set -u
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
missing="$folder/none.sqlite"
said=$(QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=$2 QT_QPA_GENERIC_PLUGINS=startupobserver \
    TRELVO_OBSERVER_ANSWERS="Trelvo Trends=Ok" timeout 60 "$1" --db "$missing" </dev/null 2>&1)
status=$?
expected="box Trelvo Trends | $missing: no database file $missing ('poll --db $missing' creates it) | Warning | Ok | parent none"
if [ "$status" != 1 ] || ! printf '%s\n' "$said" | grep -qxF "$expected"; then
    echo "exit $status, said:"
    printf '%s\n' "$said"
    exit 1
fi
[ ! -e "$missing" ] || { echo "the viewer made $missing"; exit 1; }
echo "a missing log is told on screen"
