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
# inside a namespace whose one adapter is loopback (besides the links that
# give_own_links below makes, which carry 127.x addresses only).
require_private_network() {
    local up
    up=$(ip -o link show up 2>/dev/null |
        awk -F': ' '{ sub(/@.*/, "", $2) } $2 != "lo" && $2 !~ /^vyrw[0-9]+$/ && $2 !~ /^vyrp[0-9]+$/ { print $2 }' |
        tr '\n' ' ')
    # ...and no address outside loopback on any of them.
    up+=$(ip -o -4 addr show 2>/dev/null | awk '$4 !~ /^127\./ { print $2 " (" $4 ") " }')
    if [ -n "$up" ]; then
        echo "not inside a private network namespace (interfaces up: $up): skipped;"
        echo "run the tests with scripts/netns-run"
        exit 77
    fi
}

# give_own_links ADDRESS...: each loopback address (127.x) on a link of its
# own inside the namespace, unless it is already on one (or is 127.0.0.1).
# Why: Wine 8 binds a UDP socket asked for an address that no adapter lists
# to 0.0.0.0, so a Windows program bound to 127.0.31.2 receives every
# terminal's datagrams and answers from 127.0.0.1. An address an adapter does
# list, Wine binds as 0.0.0.0 tied to that adapter: with one address per link,
# the socket receives exactly that address's datagrams, and its answers to a
# program on this machine that asked that address leave from that address.
# Its answer to a broadcast leaves from the asker's own address (Wine 8 sends
# as 0.0.0.0 and ignores a chosen source), so tests find terminals played under
# Wine at their own addresses, and a host that must answer from an address not
# its asker's, under Wine, is 127.0.0.1 (the one address Wine binds as asked).
# Each link is one end of a veth pair (vyrwN, its peer vyrpN) that nothing
# outside the namespace sees.
give_own_links() {
    local address n
    n=$(ip -o link show 2>/dev/null | grep -c ': vyrw[0-9]*@' || true)
    for address in "$@"; do
        [[ $address == 127.* && $address != 127.0.0.1 ]] || {
            echo "give_own_links: $address: only a loopback address other than 127.0.0.1 gets a link" >&2
            return 1
        }
        ip -o -4 addr show | grep -q -F " inet $address/" && continue
        if ! { ip link add "vyrw$n" type veth peer name "vyrp$n" && ip addr add "$address/32" dev "vyrw$n" &&
            ip link set "vyrw$n" up && ip link set "vyrp$n" up; }; then
            echo "give_own_links: cannot give $address a link of its own" >&2
            return 1
        fi
        n=$((n + 1))
    done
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
