#!/usr/bin/env bash
# Makes docs/windows-first-search.png: Vyr_Config.exe under Wine after its
# first Search, listing three played terminals (the second locked); with
# --pose=editor docs/windows-editor.png, the editor opened on the first open
# one. --pose=new-config, about and password pose the editor of New Config,
# the About box and the locked terminal's password question (the picture is
# then written only where OUTPUT.png says).
#   scripts/screenshot-windows.sh [--pose=search|editor|new-config|about|password] [OUTPUT.png]
# Needs build/windows (scripts/build-windows.sh --all) and build/main's
# vyr_terminal. Runs itself in a private network namespace, on an Xvfb display
# and with a Wine prefix of its own; Wine draws the window's frame itself in a
# virtual desktop, since no window manager runs (1200x800: the editor is
# 1042x693 there). xwd takes the posed window's X window (found with
# xwininfo) or the display, netpbm cuts it out and writes the PNG (x11-apps,
# x11-utils and netpbm, from scripts/setup.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pose=search
case "${1:-}" in
--pose=*)
    pose=${1#--pose=}
    shift
    ;;
esac
case "$pose" in
search) default=$root/docs/windows-first-search.png ;;
editor) default=$root/docs/windows-editor.png ;;
new-config | about | password) default= ;;
*)
    echo "screenshot-windows: --pose=$pose is none of search, editor, new-config, about, password" >&2
    exit 2
    ;;
esac
[ -n "${1:-$default}" ] || {
    echo "screenshot-windows: --pose=$pose needs OUTPUT.png" >&2
    exit 2
}
output=$(realpath -m "${1:-$default}")
windows=$root/build/windows
linux=${VYR_LINUX_BUILD_DIR:-$root/build/main}
driver=$windows/tests/windows/window_driver/window_driver.exe
program=$windows/win32_front/Vyr_Config.exe
terminal=$linux/terminal/vyr_terminal

if [ "${VYR_SCREENSHOT_INSIDE:-}" != 1 ]; then
    for file in "$driver" "$program" "$terminal"; do
        [ -f "$file" ] || {
            echo "screenshot-windows: $file is missing (build build/windows and build/main first)" >&2
            exit 1
        }
    done
    for tool in Xvfb xwd xwininfo xwdtopnm pamcut pnmtopng wine; do
        command -v "$tool" >/dev/null || {
            echo "screenshot-windows: $tool is not installed (scripts/setup.sh installs it)" >&2
            exit 1
        }
    done
    exec env VYR_SCREENSHOT_INSIDE=1 "$root/scripts/netns-run" bash "$0" "--pose=$pose" "$output"
fi

winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
WINEPATH=$(winpath "$windows/sdk")
export WINEPATH
tmp=$(mktemp -d /tmp/vyr-screenshot.XXXXXX)
WINEPREFIX=$tmp/prefix
mkdir -p "$WINEPREFIX"
export WINEPREFIX
VYR_HISTORY_DB=$(winpath "$tmp/history.sqlite")
export VYR_HISTORY_DB
terminals= xvfb= desktop=
cleanup() {
    wineserver -k 2>/dev/null || true
    for pid in $desktop $terminals $xvfb; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$tmp"
}
trap cleanup EXIT

wait_for() { # FILE WHAT [LOG]: up to 30 s for FILE to have something in it
    for _ in $(seq 300); do
        [ -s "$1" ] && return 0
        sleep 0.1
    done
    echo "screenshot-windows: $2" >&2
    [ -z "${3:-}" ] || cat "$3" >&2
    exit 1
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
wait_for "$tmp/display" "Xvfb did not start" "$tmp/xvfb.log"
DISPLAY=:$(head -n1 "$tmp/display")
export DISPLAY
wineserver -p60
wineboot -i >/dev/null 2>&1

printf 'screenshot password\n' >"$tmp/password"
mkdir -p "$tmp/work"
"$terminal" --address 127.0.31.1 --count 3 --password-file "$tmp/password" --lock 127.0.31.2 \
    >"$tmp/terminal.log" 2>&1 &
terminals=$!
for _ in $(seq 100); do
    grep -q ready "$tmp/terminal.log" && break
    sleep 0.1
done

# The driver starts the program in the virtual desktop, clicks Search, opens
# what is posed once the three terminals are listed, and writes where it is.
wine explorer /desktop=Vyr_Config,1200x800 "$driver" --program="$(winpath "$program")" \
    --folder="$(winpath "$tmp/work")" --terminals=127.0.31.1,127.0.31.2,127.0.31.3 \
    --pose="$pose" --locked=127.0.31.2 --posed-file="$(winpath "$tmp/posed")" >"$tmp/driver.log" 2>&1 &
desktop=$!
wait_for "$tmp/posed" "the window was not posed" "$tmp/driver.log"
read -r left top width height <"$tmp/posed"

mkdir -p "$(dirname "$output")"
# The posed window's own X window when there is one of its place and size:
# Wine 8 leaves the small dialogs (About, the password question) black in the
# display's picture though their windows hold what they show. Otherwise the
# display, cut.
window_id=$(xwininfo -root -tree | awk -v place="${width}x${height}+${left}+${top}" \
    'index($0, place) && /"vyr_config.exe"/ { print $1; exit }')
if [ -n "$window_id" ]; then
    xwd -id "$window_id" -silent | xwdtopnm 2>/dev/null | pnmtopng -compression 9 >"$tmp/shot.png"
else
    xwd -root -silent >"$tmp/screen.xwd"
    xwdtopnm "$tmp/screen.xwd" 2>/dev/null | pamcut -left "$left" -top "$top" -width "$width" -height "$height" |
        pnmtopng -compression 9 >"$tmp/shot.png"
fi
mv "$tmp/shot.png" "$output"
echo "$output: ${width}x${height}"
