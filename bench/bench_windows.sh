#!/usr/bin/env bash
# Figures of the Windows build under Wine beside the Linux build:
#   1. bench_discovery cross-built, under Wine (query / bare echo round trips
#      against vyr_terminal.exe, no search), after the Linux bench_discovery;
#   2. vyrctl apply of six sections to 1000 terminals played by the Linux
#      vyr_terminal: vyrctl.exe under Wine beside the Linux vyrctl, in
#      terminals per second (each run changes every terminal, so every one is
#      sent its sections and read back).
#   bench/bench_windows.sh [PARALLEL]      (default 32)
# Needs build/main and build/windows built (scripts/build-windows.sh --all).
# Runs itself inside a private network namespace (scripts/netns-run) with a
# Wine prefix of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
parallel=${1:-32}
linux=${VYR_LINUX_BUILD_DIR:-$root/build/main}
windows=$root/build/windows

if [ "${VYR_BENCH_INSIDE:-}" != 1 ]; then
    exec env VYR_BENCH_INSIDE=1 "$root/scripts/netns-run" bash "$0" "$@"
fi
for f in "$linux/cli/vyrctl" "$linux/terminal/vyr_terminal" "$windows/cli/vyrctl.exe"; do
    [ -x "$f" ] || {
        echo "bench_windows: $f is missing (build build/main and build/windows first)" >&2
        exit 1
    }
done

# shellcheck source=tests/windows/wine_support.sh
. "$root/tests/windows/wine_support.sh"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
# The build tree's programs find korv_sdk.dll in the library's folder.
WINEPATH=$(winpath "$windows/sdk")
export WINEPATH
WINEPREFIX=$(mktemp -d /tmp/vyr-wine-bench.XXXXXX)
export WINEPREFIX
tmp=$(mktemp -d)
terminals=
cleanup() {
    [ -z "$terminals" ] || { kill "$terminals" 2>/dev/null; wait "$terminals" 2>/dev/null || true; }
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX" "$tmp"
}
trap cleanup EXIT
# One server for the whole run (started before the prefix is made, so it is
# this one that stays), instead of one per program.
wineserver -p600
wineboot -i >/dev/null 2>&1

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "== bench_discovery: Linux"
if [ -x "$linux/bench/bench_discovery" ]; then
    "$linux/bench/bench_discovery" | grep -E 'query|QUERY|echo|config|share|round' || true
else
    echo "(build/main/bench/bench_discovery not built)"
fi
echo "== bench_discovery: cross-built, under Wine, against vyr_terminal.exe (round trips only)"
if [ -f "$windows/bench/windows/bench_discovery.exe" ]; then
    # The played terminal (127.0.1.1) and the echo (127.0.3.1) each on a link
    # of their own, so under Wine they receive and answer at their own
    # addresses (tests/windows/wine_support.sh says why). No search by
    # broadcast: under Wine its answers would leave from the asker's address.
    give_own_links 127.0.1.1 127.0.3.1
    # Into a file: a helper it leaves behind must not hold a pipe open.
    timeout 300 wine "$windows/bench/windows/bench_discovery.exe" --round-trips \
        "$(winpath "$windows/terminal/vyr_terminal.exe")" >"$tmp/discovery.log" 2>&1 || true
    grep -E 'query|QUERY|echo|config|share|round|did not|does not' "$tmp/discovery.log" || true
else
    echo "(build/windows/bench/windows/bench_discovery.exe not built)"
fi

# ---- vyrctl apply to 1000 Linux terminals ----
count=1000
first=127.0.40.1
last=127.0.43.232 # 127.0.40.1 + 999
"$linux/terminal/vyr_terminal" --address "$first" --count $count --quiet >"$tmp/terminals.log" 2>&1 &
terminals=$!
for _ in $(seq 300); do
    grep -q ready "$tmp/terminals.log" && break
    sleep 0.1
done
grep -q ready "$tmp/terminals.log" || {
    echo "bench_windows: vyr_terminal did not start: $(cat "$tmp/terminals.log")" >&2
    exit 1
}

# Two documents that differ in every one of the six sections, applied in
# turns: each run finds every terminal different and sends it all six.
document() { # CMS-PORT SSID NETMODE GPS APN GATEWAY
    printf '%s' "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><VariCfgSec>" \
        "<stCMS ucFD_AddressType=\"0\" uiFD_IP=\"10.50.0.1\" usFD_Port=\"$1\" />" \
        "<stLocalEth0 uiFD_LocalIp=\"0.0.0.0\" uiFD_NetMask=\"255.255.0.0\" uiFD_GateWay=\"$6\" strFD_Mac=\"x\" ucFD_DhcpEnableFlag=\"0\" />" \
        "<stNetWorkMode ucFD_NetType=\"$3\" ucFD_EnableHR808=\"1\" />" \
        "<stWifi ucFD_WorkMode=\"1\" strFD_SSID=\"$2\" strFD_Passwd=\"bench-pass\" ucFD_AuthMode=\"1\" ucFD_CryptType=\"0\" ucFD_DhcpEnableFlag=\"0\" />" \
        "<stMobileGNet ucFD_NetType=\"1\" strFD_Apn=\"$5\" strFD_PhoneNo=\"#777\" strFD_UserName=\"u\" strFD_UserPasswd=\"p\" />" \
        "<stOSD ucFD_DeviceNoEnable=\"0\" ucFD_ChnNameEnable=\"0\" ucFD_TimeEnable=\"0\" ucFD_GPSEnable=\"$4\" ucFD_LPlateEnable=\"0\" />" \
        "</VariCfgSec>"
}
document 7000 fleet-a 3 1 apn.a 10.0.0.254 >"$tmp/a.xml"
document 7001 fleet-b 2 0 apn.b 10.0.0.253 >"$tmp/b.xml"

calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
now() { date +%s.%N; }

apply() { # SIDE DOCUMENT -> prints seconds; says when a terminal was not applied and verified
    # Timed until the last terminal's line is out (not until the program
    # ends: a program under Wine may linger after its work), at most 600 s.
    local side=$1 doc=$tmp/$2.xml out=$tmp/apply-$1-$2.csv started elapsed verified program lines
    local common=(--sections cms,eth,netmode,wifi,mobile,osd --parallel "$parallel" --format csv --quiet)
    started=$(now)
    if [ "$side" = windows ]; then
        wine "$windows/cli/vyrctl.exe" apply "$(winpath "$doc")" "$first-$last" "${common[@]}" \
            --history "$(winpath "$tmp/history-$side.sqlite")" >"$out" 2>&1 &
    else
        "$linux/cli/vyrctl" apply "$doc" "$first-$last" "${common[@]}" --history "$tmp/history-$side.sqlite" >"$out" 2>&1 &
    fi
    program=$!
    for _ in $(seq 12000); do
        # (The output file may not be there yet: the program's shell makes it.)
        lines=$(grep -c -E '^127\.' "$out" 2>/dev/null) || true
        [ "${lines:-0}" -ge $count ] && break
        kill -0 $program 2>/dev/null || break
        sleep 0.05
    done
    elapsed=$(calc "$(now) - $started")
    sleep 1
    if kill -0 $program 2>/dev/null; then
        echo "  ($side vyrctl was still running 1 s after its last terminal's line; stopped)" >&2
        kill -KILL $program 2>/dev/null
    fi
    wait $program 2>/dev/null || true
    verified=$(grep -c ',applied and verified,' "$out" || true)
    [ "$verified" = $count ] || echo "  ($side, document $2: $verified of $count applied and verified)" >&2
    echo "$elapsed"
}
# Wine's start of a program, apart from the work: vyrctl.exe --help.
started=$(now)
wine "$windows/cli/vyrctl.exe" --help >/dev/null 2>&1 || true
wine_start=$(calc "$(now) - $started")

# Where the time goes under Wine: every Winsock call (send, poll, receive) is
# a request to the one Wine server process, so its CPU time is counted too.
cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"; }
server=$(pgrep -x -n wineserver64 || pgrep -x -n wineserver || true)

echo
echo "== vyrctl apply, six sections, $count Linux terminals, --parallel $parallel (best of 2 runs each)"
best() { printf '%s\n' "$@" | sort -g | head -n1; }
linux_s=$(best "$(apply linux b)" "$(apply linux a)")
[ -z "$server" ] || server_before=$(cpu_seconds "$server")
windows_s=$(best "$(apply windows b)" "$(apply windows a)")
[ -z "$server" ] || server_used=$(calc "$(cpu_seconds "$server") - $server_before")
printf '  Linux vyrctl            %6.2f s   %6.0f terminals/s\n' "$linux_s" "$(calc "$count / $linux_s")"
printf '  vyrctl.exe under Wine   %6.2f s   %6.0f terminals/s   (Wine start of vyrctl.exe alone: %.2f s)\n' \
    "$windows_s" "$(calc "$count / $windows_s")" "$wine_start"
printf '  Wine / Linux time       %6.2f\n' "$(calc "$windows_s / $linux_s")"
[ -z "$server" ] || printf '  the Wine server'"'"'s CPU time in the two vyrctl.exe runs: %.2f s\n' "$server_used"
echo "machine after: load average $(cut -d' ' -f1-3 /proc/loadavg)"
