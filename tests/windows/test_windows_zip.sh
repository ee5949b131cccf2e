#!/usr/bin/env bash
# The Windows zip as an integrator gets it: made by CPack from this build
# tree, it holds exactly the files the README lists, imports nothing but
# Windows' own DLLs, unpacks into a folder with Chinese characters and spaces,
# its C example builds against it with MinGW-w64 as its build note says, and
# the example, run under Wine, finds terminals played by the Linux
# vyr_terminal and by the zip's own vyr_terminal.exe, and queries one again.
#   test_windows_zip.sh CPACK BUILD-DIR SOURCE-DIR LINUX-TERMINAL [WINE]
# The searches need the namespace scripts/netns-run gives the suite; on a
# real network that part is skipped (77).
set -uo pipefail
cpack=$1 build=$2 src=$3 linux_terminal=$4
wine=${5:-wine}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/windows/wine_support.sh
. "$here/wine_support.sh"
host=x86_64-w64-mingw32

tmp=$(mktemp -d "/tmp/vyr zip 压缩包.XXXXXX")
terminal_pids=()
cleanup() {
    for pid in "${terminal_pids[@]}"; do
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    stop_wine
    rm -rf "$tmp"
}
trap cleanup EXIT

section "making the zip"
if ! timeout 240 "$cpack" --config "$build/CPackConfig.cmake" -G ZIP -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log" >&2
    echo "FAIL: cpack did not make the zip" >&2
    exit 1
fi
zip=$tmp/out/vyr-config-windows-x64.zip
[ -f "$zip" ] || {
    echo "FAIL: no vyr-config-windows-x64.zip among: $(ls "$tmp/out")" >&2
    exit 1
}

section "what the zip holds"
top=vyr-config-windows-x64
want="$top/bin/Vyr_Config.exe $top/bin/korv_sdk.dll $top/bin/vyrctl.exe $top/bin/vyr_terminal.exe $top/lib/libkorv_sdk.dll.a
$top/include/korv_sdk.h $top/example/search_terminals.c $top/example/example_build.txt
$top/doc/README.txt $top/doc/vyrctl.txt $top/doc/vyr_terminal.txt"
unzip -Z1 "$zip" | grep -v '/$' | sort >"$tmp/have"
tr ' ' '\n' <<<"$want" | grep -v '^$' | sort >"$tmp/want"
diff -u "$tmp/want" "$tmp/have" >"$tmp/list.diff" || {
    fail "the zip holds other files than expected (- missing, + unexpected):"
    sed -n '3,$p' "$tmp/list.diff" | grep '^[-+]' >&2
}
bash "$src/scripts/windows-imports.sh" "$zip" || fail "a program or the library of the zip needs a DLL Windows lacks"

unpacked="$tmp/解压 目录"
mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked" || fail "unzip"
z=$unpacked/$top

section "the library exports exactly the header's functions"
exported=$("$host-objdump" -p "$z/bin/korv_sdk.dll" |
    awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^\t\[/ { print $NF } on && /^$/ { on = 0 }' | sort -u)
declared=$(sed -n 's/^KORV_API [^(]*\b\(KORVEXSDK_[A-Za-z0-9_]*\)(.*/\1/p' "$z/include/korv_sdk.h" | sort -u)
[ -n "$declared" ] || fail "no KORVEXSDK_ function in the zip's korv_sdk.h"
[ "$exported" = "$declared" ] || fail "korv_sdk.dll exports '$(tr '\n' ' ' <<<"$exported")', not the header's '$(tr '\n' ' ' <<<"$declared")'"

section "the manual pages read as text"
for page in vyrctl vyr_terminal; do
    grep -q "^NAME" <(tr -d '\r' <"$z/doc/$page.txt") || fail "doc/$page.txt has no NAME section"
    if grep -q $'\b' "$z/doc/$page.txt"; then fail "doc/$page.txt carries overstrike backspaces"; fi
done

section "the example builds against the unpacked zip, as its note says"
program=$z/example/search_terminals.exe
(cd "$z" && "$host-gcc-posix" -std=c11 -Wall -Wextra -Werror -I include example/search_terminals.c \
    lib/libkorv_sdk.dll.a -static -o example/search_terminals.exe) 2>"$tmp/cc.log" || {
    cat "$tmp/cc.log" >&2
    fail "the example does not build against the unpacked zip"
}
[ -x "$program" ] && bash "$src/scripts/windows-imports.sh" "$program" >/dev/null ||
    fail "the example needs a DLL Windows lacks"
cp "$z/bin/korv_sdk.dll" "$z/example/" 2>/dev/null

section "the example finds played terminals under Wine"
[ -x "$linux_terminal" ] || {
    echo "the Linux build ($linux_terminal) is missing: build build/main first"
    [ "$failures" = 0 ] || exit 1
    exit 77
}
require_private_network
start_wine
# play SIDE FIRST-ADDRESS COUNT
play() {
    local log=$tmp/terminal-$2.log
    if [ "$1" = windows ]; then
        "$wine" "$z/bin/vyr_terminal.exe" --address "$2" --count "$3" --quiet >"$log" 2>&1 &
    else
        "$linux_terminal" --address "$2" --count "$3" --quiet >"$log" 2>&1 &
    fi
    terminal_pids+=($!)
    for _ in $(seq 300); do
        grep -q 'ready' "$log" && return 0
        kill -0 "${terminal_pids[-1]}" 2>/dev/null || break
        sleep 0.1
    done
    fail "the $1 vyr_terminal at $2 did not start: $(cat "$log")"
}
play linux 127.0.31.1 2
# Each address a program under Wine plays needs a link of its own (give_own_links).
give_own_links 127.0.32.1 127.0.32.2 || fail "no links for the Windows terminals"
play windows 127.0.32.1 2
# The Linux terminals are found by broadcast; the Windows ones by their own
# addresses, since under Wine an answer to a broadcast leaves from the
# asker's address (give_own_links), which the library rightly does not take
# for the terminal's.
out=$(timeout 60 "$wine" "$program" 127.255.255.255 127.0.32.1 127.0.32.2 2>&1)
status=$?
out=$(tr -d '\r' <<<"$out") # a Windows program's lines end in CR LF
echo "$out"
[ "$status" = 0 ] || fail "the example ended with status $status"
for address in 127.0.31.1 127.0.31.2 127.0.32.1 127.0.32.2; do
    low=$(( ${address##*.} + 256 * $(cut -d. -f3 <<<"$address") ))
    grep -q -E "^found [0-9]+ $((880000 + low)) VYR-$(printf %05d $low) $address\$" <<<"$out" ||
        fail "the example did not report terminal $((880000 + low)) at $address"
done
[ "$(grep -c '^found ' <<<"$out")" = 4 ] || fail "the example reported other than the four played terminals"
grep -q -E '^queried 88[0-9]+ VYR-[0-9]+ 127\.0\.3[12]\.[12]$' <<<"$out" || fail "the query by address did not answer"
finish
