#!/usr/bin/env bash
# Pictures of the fleet window at each state (after Search, the apply
# preview, after an apply, a cancelled apply, the History tab), at its first
# size, with six demo terminals (one locked) in a private network namespace
# under a virtual display. Needs the Debian packages xvfb and xauth.
#   scripts/screenshot-fleet.sh [OUTPUT-DIR]      (default: build/fleet-screens)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=$(realpath -m "${1:-build/fleet-screens}")
command -v xvfb-run >/dev/null || { echo "screenshot-fleet: install the Debian package xvfb" >&2; exit 1; }

cmake -S . -B build/main -G Ninja >/dev/null
cmake --build build/main --target vyr_terminal vyr_fleet_screens

inside=$(mktemp /tmp/vyr-fleet-screens.XXXXXX)
trap 'rm -f "$inside"' EXIT
cat >"$inside" <<'INSIDE'
set -euo pipefail
build=$1
out=$2
state=$(mktemp -d /tmp/vyr-fleet-screens-state.XXXXXX)
(umask 077 && head -c 9 /dev/urandom | base64 >"$state/demo-password")
"$build/terminal/vyr_terminal" --address 127.0.1.1 --count 6 --quiet --state-dir "$state" \
    --password-file "$state/demo-password" --lock 127.0.1.2 &
terminals=$!
trap 'kill $terminals 2>/dev/null || true; rm -rf "$state"' EXIT
sleep 0.5
"$build/tools/vyr_fleet_screens" "$out"
INSIDE
exec scripts/netns-run xvfb-run -a -s "-screen 0 1280x800x24" bash "$inside" "$root/build/main" "$out"
