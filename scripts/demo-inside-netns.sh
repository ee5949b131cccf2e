#!/usr/bin/env bash
# Runs inside the demo's private network namespace: three terminals at
# 127.0.1.1-3, the middle one locked, then the window (when it has been built)
# in the foreground.
set -euo pipefail
build=$1
state=${VYR_DEMO_STATE:-${XDG_STATE_HOME:-$HOME/.local/state}/vyr_config/demo-terminals}
mkdir -p "$state"

# The middle terminal is locked with an administrator password made for this
# demo (random, kept owner-only beside the terminals' state so it stays the
# same from one run to the next).
password_file="$state/demo-password"
if [ ! -s "$password_file" ]; then
    (umask 077 && head -c 9 /dev/urandom | base64 | tr '+/' 'xy' >"$password_file")
fi

"$build/terminal/vyr_terminal" --address 127.0.1.1 --count 3 --state-dir "$state" \
    --password-file "$password_file" --lock 127.0.1.2 &
terminals=$!
trap 'kill $terminals 2>/dev/null || true' EXIT
echo "demo: three terminals at 127.0.1.1, 127.0.1.2 and 127.0.1.3 (state in $state)"
echo "demo: 127.0.1.2 is locked; its administrator password is: $(head -n 1 "$password_file")"
# Each terminal's setup code, the label a factory prints on the unit: an open
# terminal takes its first password only with it (vyr_terminal makes them at
# first start and keeps them beside the state).
for address in 127.0.1.1 127.0.1.2 127.0.1.3; do
    code_file="$state/terminal-$address.setup-code"
    for _ in $(seq 50); do
        [ -s "$code_file" ] && break
        sleep 0.1
    done
    if [ -s "$code_file" ]; then
        echo "demo: the setup code of $address is: $(head -n 1 "$code_file")"
    fi
done

app="$build/qt_front/app/vyr_config"
if [ ! -x "$app" ]; then
    echo "demo: the window is not built yet; the demo terminals run until you press Ctrl+C"
    wait $terminals
    exit 0
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
    echo "demo: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); run it from a desktop session," >&2
    echo "      or under a virtual display (Debian package xvfb): xvfb-run -a scripts/run.sh" >&2
    exit 1
fi
"$app"
