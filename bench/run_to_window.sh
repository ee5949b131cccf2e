#!/usr/bin/env bash
# Prints how long scripts/run.sh takes on a fresh clone until the device list
# window is on the screen: what a new user waits the first time.
#   bench/run_to_window.sh [COMMIT]      (default: HEAD)
# Clones the repository at COMMIT into a temporary folder, runs scripts/run.sh
# there under a virtual display (xvfb-run) with the compiler cache off, and
# watches the display until a window named "Vyr_Config" is viewable. The demo
# terminals' state goes to the temporary folder too. Needs xvfb and x11-utils.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
commit=${1:-HEAD}
limit=${VYR_WINDOW_LIMIT_S:-3600}

work=$(mktemp -d /tmp/vyr-run-to-window.XXXXXX)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

git clone -q --no-checkout "$root" "$work/clone"
git -C "$work/clone" checkout -q "$(git -C "$root" rev-parse "$commit")"
echo "run_to_window: $(git -C "$work/clone" log --oneline -1)"
echo "run_to_window: load before start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

# Inside the virtual display: run.sh in its own process group, a watcher on
# the display, and the whole group ended once the window shows (or at the limit).
cat >"$work/inside.sh" <<'EOF'
set -u
cd "$1"
start=$(date +%s.%N)
setsid bash scripts/run.sh >"$2/run.log" 2>&1 &
runner=$!
shown=""
while kill -0 "$runner" 2>/dev/null; do
    if xwininfo -name Vyr_Config 2>/dev/null | grep -q 'Map State: IsViewable'; then
        shown=$(date +%s.%N)
        break
    fi
    if [ "$(echo "$(date +%s.%N) - $start > $3" | bc)" = 1 ]; then break; fi
    sleep 0.2
done
kill -- -"$runner" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
if [ -z "$shown" ]; then
    echo "run_to_window: the window did not show; the end of run.sh's output:" >&2
    tail -n 20 "$2/run.log" >&2
    exit 1
fi
printf 'run_to_window: %.1f s from scripts/run.sh to the window shown\n' "$(echo "$shown - $start" | bc)"
EOF

CCACHE_DISABLE=1 VYR_DEMO_STATE="$work/demo-state" \
    xvfb-run -a bash "$work/inside.sh" "$work/clone" "$work" "$limit"
echo "run_to_window: load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
