#!/usr/bin/env bash
# Makes docs/first-search.png, the README's picture of the device list window
# after Search: the window and three demo terminals under a virtual display,
# all inside a private network namespace, so Search finds exactly the demo
# terminals. Needs the Debian packages xvfb, xauth and xdotool.
#   scripts/screenshot.sh [OUTPUT.png]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=$(realpath -m "${1:-docs/first-search.png}")

missing=()
for tool in xvfb-run xauth xdotool; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -ne 0 ]; then
    echo "screenshot: missing ${missing[*]}; install the Debian packages xvfb, xauth and xdotool" >&2
    exit 1
fi

cmake -S . -B build/main -G Ninja
cmake --build build/main --target vyr_config vyr_terminal vyr_grab_window

exec scripts/netns-run xvfb-run -a -s "-screen 0 1024x768x24" \
    bash scripts/screenshot-inside.sh "$root/build/main" "$out"
