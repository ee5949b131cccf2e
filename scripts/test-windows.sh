#!/usr/bin/env bash
# Runs the Windows build tree's tests (build/windows: the cross-built
# GoogleTest suites of every layer without widgets, the zip, the Windows
# programs beside the Linux ones) under Wine, inside a private network
# namespace, with a Wine prefix of this run's own that is removed afterwards.
#   test-windows.sh [CTEST-ARG...]
# scripts/test.sh calls it after building build/windows (scripts/build-windows.sh --all).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/windows
[ -f "$build/CTestTestfile.cmake" ] || {
    echo "test-windows: no Windows build tree in $build (scripts/build-windows.sh --all makes it)" >&2
    exit 1
}

# Wine's server makes the programs' sockets, so it must start inside the
# namespace: the whole run goes in, the prefix is made there.
if [ "${VYR_TEST_WINDOWS_INSIDE:-}" != 1 ]; then
    exec env VYR_TEST_WINDOWS_INSIDE=1 "$root/scripts/netns-run" bash "$0" "$@"
fi

# shellcheck source=tests/windows/wine_support.sh
. "$root/tests/windows/wine_support.sh"
# The loopback addresses at which the cross-built suites play terminals
# (tests/sdk: the fake terminals of test_sdk_library, the played terminals of
# test_sdk_lock) each get a link of their own: under Wine that is what makes a
# socket bound to one of them receive its own datagrams and answer from it
# (give_own_links says why). The shell tests give their own addresses theirs.
give_own_links 127.0.5.1 127.0.5.11 127.0.5.12 127.0.5.21 \
    127.0.60.1 127.0.60.2 127.0.61.1 127.0.62.1 127.0.62.2 127.0.63.1 127.0.64.1

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
# The programs and test suites of the build tree find korv_sdk.dll in its own folder.
WINEPATH="Z:${build//\//\\}\\sdk"
export WINEPATH
WINEPREFIX=$(mktemp -d /tmp/vyr-wine-run.XXXXXX)
export WINEPREFIX
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
started=$(date +%s)
# One server for the whole run (started before the prefix is made, so it is
# this one that stays), instead of one per test.
wineserver -p600
wineboot -i >/dev/null 2>&1
echo "test-windows: Wine prefix $WINEPREFIX made in $(($(date +%s) - started)) s"

ctest --test-dir "$build" --output-on-failure --timeout 300 -j2 "$@"
