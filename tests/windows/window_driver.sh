#!/usr/bin/env bash
# Vyr_Config.exe used as a person would, by our driver program
# (window_driver.exe), under Wine on a virtual display, beside three Linux
# vyr_terminal processes (the second locked with a known password): Search,
# Query, the editor opened by a click, Base Set, an address typed into the
# address control, Save Config and Load CFG, and a locked terminal's password
# question. The driver checks what reached the terminals.
#   window_driver.sh DRIVER-EXE VYR-CONFIG-EXE LINUX-TERMINAL [WINE] [GTEST-ARG...]
# The run takes a network namespace of its own inside the suite's (so the
# window's Search, sent to loopback's broadcast, finds only these terminals),
# and so a Wine prefix and server of its own there (Wine's server makes the
# programs' sockets), and an Xvfb display of its own, ended afterwards.
# Exit status 77 (skipped) when a program is not built or on a real network.
set -uo pipefail
driver=$1 program=$2 linux_terminal=$3
wine=${4:-wine}
shift 4 2>/dev/null || shift $#
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/windows/wine_support.sh
. "$here/wine_support.sh"

for file in "$driver" "$program" "$linux_terminal"; do
    [ -f "$file" ] || {
        echo "$file is not built: skipped"
        exit 77
    }
done
command -v Xvfb >/dev/null || {
    echo "Xvfb is not installed (scripts/setup.sh installs it): skipped"
    exit 77
}
if [ "${VYR_WINDOW_DRIVER_INSIDE:-}" != 1 ]; then
    # Inside the suite's namespace already (the check below says so), one more of our own.
    require_private_network
    exec env VYR_WINDOW_DRIVER_INSIDE=1 "$here/../../scripts/netns-run" bash "$0" "$driver" "$program" \
        "$linux_terminal" "$wine" "$@"
fi
require_private_network

tmp=$(mktemp -d /tmp/vyr-window-driver.XXXXXX)
terminal_pid= xvfb_pid=
cleanup() {
    [ -z "$terminal_pid" ] || { kill "$terminal_pid" 2>/dev/null; wait "$terminal_pid" 2>/dev/null; }
    stop_wine
    [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; }
    rm -rf "$tmp"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to us.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$tmp/display" ] && break
    sleep 0.1
done
[ -s "$tmp/display" ] || {
    echo "Xvfb did not start: $(cat "$tmp/xvfb.log")" >&2
    exit 1
}
export DISPLAY=:$(head -n1 "$tmp/display")

# Wine's server and prefix in this namespace, not the suite's: made here, on this display.
unset WINEPREFIX
start_wine
# The program's history of window commands goes to this run's folder.
VYR_HISTORY_DB=$(windows_path "$tmp/history.sqlite")
export VYR_HISTORY_DB

first=127.0.31.1 locked=127.0.31.2
printf 'driver password 管理员\n' >"$tmp/password"
chmod 600 "$tmp/password"
mkdir -p "$tmp/state" "$tmp/work"
"$linux_terminal" --address "$first" --count 3 --state-dir "$tmp/state" --password-file "$tmp/password" \
    --lock "$locked" >"$tmp/terminal.log" 2>&1 &
terminal_pid=$!
for _ in $(seq 100); do
    grep -q ready "$tmp/terminal.log" && break
    sleep 0.1
done
grep -q ready "$tmp/terminal.log" || {
    echo "vyr_terminal did not start: $(cat "$tmp/terminal.log")" >&2
    exit 1
}

section "window_driver.exe against $(basename "$program") on display $DISPLAY"
timeout 600 "$wine" "$driver" --program="$(windows_path "$program")" --folder="$(windows_path "$tmp/work")" \
    --terminals=127.0.31.1,127.0.31.2,127.0.31.3 --locked="$locked" \
    --password-file="$(windows_path "$tmp/password")" --terminal-log="$(windows_path "$tmp/terminal.log")" "$@"
status=$?
if [ "$status" != 0 ]; then
    echo "--- vyr_terminal's log" >&2
    cat "$tmp/terminal.log" >&2
    fail "window_driver.exe ended with status $status"
fi
finish
