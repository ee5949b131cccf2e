#!/usr/bin/env bash
# Runs inside scripts/screenshot.sh's namespace and virtual display: starts
# three demo terminals as scripts/run.sh does (the middle one locked) and the
# window, presses Search, waits for the answers and saves the window as PNG.
#   screenshot-inside.sh BUILD-DIR OUTPUT.png
set -euo pipefail
build=$1
out=$2
state=$(mktemp -d /tmp/vyr-screenshot.XXXXXX)

(umask 077 && head -c 9 /dev/urandom | base64 >"$state/demo-password")
"$build/terminal/vyr_terminal" --address 127.0.1.1 --count 3 --quiet --state-dir "$state" \
    --password-file "$state/demo-password" --lock 127.0.1.2 &
terminals=$!
"$build/qt_front/app/vyr_config" &
app=$!
trap 'kill $app $terminals 2>/dev/null || true; rm -rf "$state"' EXIT

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vyr_Config$' | head -n 1)
# The window is laid out in dialog units: 456 x 291 for the whole client
# area, the Search button at 18,14 sized 50 x 14. Its middle in pixels:
eval "$(xdotool getwindowgeometry --shell "$window")"
x=$((43 * WIDTH / 456))
y=$((21 * HEIGHT / 291))
sleep 1
xdotool mousemove --window "$window" "$x" "$y" click 1
# Terminals answer within 3 seconds of a search.
sleep 4
# Park the pointer outside the window so no button shows hovered.
xdotool mousemove 0 0
sleep 0.5
"$build/tools/vyr_grab_window" "$window" "$out"
echo "screenshot: $out (${WIDTH}x${HEIGHT})"
