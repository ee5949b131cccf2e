#!/usr/bin/env bash
# Figures of the window program on Windows beside the Qt program on Linux:
#   1. Vyr_Config.exe's size as built and as the zip carries it (stripped),
#      beside the Qt program's (stripped) and the Qt libraries it loads;
#   2. start-up to the window shown: Vyr_Config.exe under Wine, timed by
#      window_driver.exe from CreateProcessW until FindWindowW finds the
#      shown window captioned "Vyr_Config" (after one start that warms the
#      fresh prefix), beside the Qt vyr_config on Linux, timed from its start
#      until xwininfo sees its window mapped; medians of COUNT starts each.
#   bench/windows/window_figures.sh [COUNT]      (default 5)
# Needs build/windows (scripts/build-windows.sh --all) and build/main's
# vyr_config. Runs itself in a private network namespace, with an Xvfb
# display and a Wine prefix of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
count=${1:-5}
windows=$root/build/windows
linux=${VYR_LINUX_BUILD_DIR:-$root/build/main}
program=$windows/win32_front/Vyr_Config.exe
driver=$windows/tests/windows/window_driver/window_driver.exe
qt_program=$linux/qt_front/app/vyr_config

if [ "${VYR_FIGURES_INSIDE:-}" != 1 ]; then
    for file in "$program" "$driver" "$qt_program"; do
        [ -f "$file" ] || {
            echo "window_figures: $file is missing (build build/windows and build/main first)" >&2
            exit 1
        }
    done
    exec env VYR_FIGURES_INSIDE=1 "$root/scripts/netns-run" bash "$0" "$@"
fi

winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
WINEPATH=$(winpath "$windows/sdk")
export WINEPATH
tmp=$(mktemp -d /tmp/vyr-window-figures.XXXXXX)
WINEPREFIX=$tmp/prefix
mkdir -p "$WINEPREFIX" "$tmp/work" "$tmp/home"
export WINEPREFIX
# Neither program writes into the user's own history or settings.
export VYR_HISTORY_DB=$tmp/history.sqlite XDG_CONFIG_HOME=$tmp/home XDG_DATA_HOME=$tmp/home
xvfb=
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; }
    rm -rf "$tmp"
}
trap cleanup EXIT

calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
size_of() { stat -c %s "$1"; }
stripped_size() { # STRIP-PROGRAM FILE
    "$1" -o "$tmp/stripped" "$2" && size_of "$tmp/stripped" && rm -f "$tmp/stripped"
}
mib() { calc "$1 / 1048576"; }

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "== size"
exe=$(size_of "$program")
exe_stripped=$(stripped_size x86_64-w64-mingw32-strip "$program")
qt=$(stripped_size strip "$qt_program")
qt_libraries=0
while read -r library; do
    qt_libraries=$((qt_libraries + $(size_of "$(readlink -f "$library")")))
done < <(ldd "$qt_program" | awk '/libQt6/ { print $3 }')
dll_stripped=$(stripped_size x86_64-w64-mingw32-strip "$windows/sdk/korv_sdk.dll")
printf '  Vyr_Config.exe          %8.2f MiB as built, %.2f MiB stripped, as in the zip (the C++ runtime,\n' \
    "$(mib "$exe")" "$(mib "$exe_stripped")"
printf '                          libsodium, SQLite and TinyXML linked in); korv_sdk.dll beside it: %.2f MiB stripped\n' \
    "$(mib "$dll_stripped")"
so_stripped=$(stripped_size strip "$(readlink -f "$linux/sdk/libkorv_sdk.so")")
printf '  vyr_config (Qt, Linux)  %8.2f MiB stripped, and the Qt 6 libraries it loads: %.2f MiB;\n' \
    "$(mib "$qt")" "$(mib "$qt_libraries")"
printf '                          libkorv_sdk.so beside it: %.2f MiB stripped\n' "$(mib "$so_stripped")"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$tmp/display" ] && break
    sleep 0.1
done
DISPLAY=:$(head -n1 "$tmp/display")
export DISPLAY
wineserver -p60
wineboot -i >/dev/null 2>&1

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo
echo "== start-up to the window shown (median of $count)"
# The first start in a fresh prefix loads what later starts find ready.
wine "$driver" --program="$(winpath "$program")" --folder="$(winpath "$tmp/work")" --measure-start=1 \
    >"$tmp/warm.log" 2>&1 || { cat "$tmp/warm.log" >&2; exit 1; }
wine "$driver" --program="$(winpath "$program")" --folder="$(winpath "$tmp/work")" --measure-start="$count" \
    >"$tmp/wine.log" 2>&1 || { cat "$tmp/wine.log" >&2; exit 1; }
first=$(awk '/window shown after/ { print $(NF - 1) }' "$tmp/warm.log")
wine_median=$(awk '/window shown after/ { print $(NF - 1) }' "$tmp/wine.log" | median)

qt_times=()
for _ in $(seq "$count"); do
    started=$(date +%s.%N)
    (cd "$tmp/work" && exec "$qt_program") >"$tmp/qt.log" 2>&1 &
    qt_pid=$!
    shown=
    for _ in $(seq 3000); do
        if xwininfo -name Vyr_Config 2>/dev/null | grep -q 'Map State: IsViewable'; then
            shown=$(date +%s.%N)
            break
        fi
        kill -0 "$qt_pid" 2>/dev/null || break
        sleep 0.01
    done
    kill "$qt_pid" 2>/dev/null || true
    wait "$qt_pid" 2>/dev/null || true
    [ -n "$shown" ] || { echo "window_figures: the Qt window did not show: $(cat "$tmp/qt.log")" >&2; exit 1; }
    qt_times+=("$(calc "$shown - $started")")
done
qt_median=$(printf '%s\n' "${qt_times[@]}" | median)
printf '  Vyr_Config.exe under Wine  %6.3f s   (each: %s; the first start in a fresh prefix: %s s)\n' \
    "$wine_median" "$(awk '/window shown after/ { printf "%s ", $(NF - 1) }' "$tmp/wine.log")" "$first"
printf '  vyr_config (Qt) on Linux   %6.3f s   (each: %s)\n' "$qt_median" "${qt_times[*]}"
echo "machine after: load average $(cut -d' ' -f1-3 /proc/loadavg)"
