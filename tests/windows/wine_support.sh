# What the Windows tests share (sourced, not run): checks and their count,
# the namespace check, and Wine with a prefix of the run's own.

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
section() { echo "--- $*"; }
finish() {
    [ "$failures" = 0 ] || {
        echo "$failures check(s) failed" >&2
        exit 1
    }
    echo "all checks passed"
    exit 0
}

# Searches go to 127.255.255.255 and terminals bind 127.x addresses: only
# inside a namespace whose one adapter is loopback.
require_private_network() {
    local up
    up=$(ip -o link show up 2>/dev/null | awk -F': ' '$2 != "lo" { print $2 }' | tr '\n' ' ')
    if [ -n "$up" ]; then
        echo "not inside a private network namespace (interfaces up: $up): skipped;"
        echo "run the tests with scripts/netns-run"
        exit 77
    fi
}

# Wine: the run's prefix when scripts/test-windows.sh made one (WINEPREFIX),
# else one of this test's own, removed at the end. Texts cross into Windows
# programs as UTF-8 (the command line, file names).
wine_prefix_is_ours=no
start_wine() {
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
    # A program of the build tree finds korv_sdk.dll in the library's folder.
    if [ -z "${WINEPATH:-}" ] && [ -n "${KORV_SDK_DLL_DIR:-}" ]; then
        WINEPATH=$(windows_path "$KORV_SDK_DLL_DIR")
        export WINEPATH
    fi
    if [ -z "${WINEPREFIX:-}" ] || [ ! -f "$WINEPREFIX/system.reg" ]; then
        WINEPREFIX=$(mktemp -d /tmp/vyr-wine.XXXXXX)
        export WINEPREFIX
        wine_prefix_is_ours=yes
        wineboot -i >/dev/null 2>&1 || fail "wineboot could not make a prefix in $WINEPREFIX"
    fi
}
stop_wine() {
    if [ "$wine_prefix_is_ours" = yes ]; then
        wineserver -k 2>/dev/null
        rm -rf "$WINEPREFIX"
    fi
}

# A Linux path as a Windows program names it: the prefix maps / to drive Z:.
windows_path() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
