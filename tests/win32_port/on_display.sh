#!/bin/sh
# Runs a Windows test program under Wine with a virtual display of its own
# (Xvfb through xvfb-run) and a Wine prefix of its own, removed afterwards: a
# prefix whose desktop started without a display makes no windows later.
#   on_display.sh WINE PROGRAM [ARG...]
set -u
wine=$1
shift
command -v xvfb-run >/dev/null || {
    echo "on_display: xvfb-run is missing (scripts/setup.sh installs xvfb)"
    exit 77
}
WINEPREFIX=$(mktemp -d /tmp/vyr-wine-display.XXXXXX)
export WINEPREFIX WINEDEBUG=-all VYR_TEST_DISPLAY=1
unset DISPLAY
trap 'WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null; rm -rf "$WINEPREFIX"' EXIT
xvfb-run -a sh -c '"$1" wineboot -i >/dev/null 2>&1; exec "$@"' sh "$wine" "$@"
