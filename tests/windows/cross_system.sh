#!/usr/bin/env bash
# The Windows programs beside the Linux ones, on one loopback network:
#   vyrctl.exe (and korv_sdk.dll under it) against the Linux vyr_terminal,
#   the Linux vyrctl against vyr_terminal.exe, and
#   vyrctl.exe against vyr_terminal.exe,
# each through search, show, export, the seven sections applied and read
# back, a locked terminal opened with its password, a fleet apply to three
# terminals with read-back, sync time, a custom command, reset, and the
# history written by one system's vyrctl and read by the other's. The
# document, the terminals' state folder and the history sit in folders with
# Chinese characters and spaces; a Chinese plate set on one system reads the
# same bytes on the other, also after the terminals restart from their state.
#   cross_system.sh LINUX-VYRCTL LINUX-TERMINAL WINDOWS-VYRCTL WINDOWS-TERMINAL [WINE]
# Runs inside the namespace scripts/netns-run gives the suite (loopback only);
# on a real network it is skipped (77). Exit status 77 too when the Linux
# build tree has not been built.
set -uo pipefail
linux_ctl=$1 linux_terminal=$2 windows_ctl=$3 windows_terminal=$4
wine=${5:-wine}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/windows/wine_support.sh
. "$here/wine_support.sh"

for program in "$linux_ctl" "$linux_terminal"; do
    [ -x "$program" ] || {
        echo "the Linux build ($program) is missing: build build/main first"
        exit 77
    }
done
require_private_network
# Each address a program under Wine plays needs a link of its own (give_own_links).
give_own_links 127.0.22.1 127.0.22.2 127.0.22.3 127.0.23.1 127.0.23.2 127.0.23.3 || exit 1
start_wine

tmp=$(mktemp -d "/tmp/vyr cross 跨平台.XXXXXX")
terminal_pids=()
stop_terminals() {
    local pid
    for pid in "${terminal_pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    # A program under Wine may outlive SIGTERM: it gets SIGKILL after 2 s.
    for pid in "${terminal_pids[@]}"; do
        for _ in $(seq 20); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    terminal_pids=()
}
cleanup() {
    stop_terminals
    stop_wine
    rm -rf "$tmp"
}
trap cleanup EXIT

# ---- the two systems' programs, called alike ----
# vyrctl SIDE ARG...: the side's vyrctl; paths are given to it as that system
# names them (word "@PATH" is a path).
vyrctl() {
    local side=$1
    shift
    local args=() a
    for a in "$@"; do
        if [[ $a == @* ]]; then
            args+=("$(native_path "$side" "${a#@}")")
        else
            args+=("$a")
        fi
    done
    if [ "$side" = windows ]; then
        timeout 120 "$wine" "$windows_ctl" "${args[@]}"
    else
        timeout 120 "$linux_ctl" "${args[@]}"
    fi
}
native_path() { # SIDE PATH
    if [ "$1" = windows ]; then windows_path "$2"; else printf '%s' "$2"; fi
}
# start_terminals SIDE FIRST-ADDRESS STATE-DIR: three terminals, the second locked.
start_terminals() {
    local side=$1 first=$2 state=$3 log
    log=$tmp/terminal-$side-$first.log
    local second=${first%.*}.$((${first##*.} + 1))
    local args=(--address "$first" --count 3 --state-dir "@$state" --password-file "@$tmp/admin-password"
        --lock "$second")
    local native=() a
    for a in "${args[@]}"; do
        if [[ $a == @* ]]; then native+=("$(native_path "$side" "${a#@}")"); else native+=("$a"); fi
    done
    if [ "$side" = windows ]; then
        "$wine" "$windows_terminal" "${native[@]}" >"$log" 2>&1 &
    else
        "$linux_terminal" "${native[@]}" >"$log" 2>&1 &
    fi
    terminal_pids+=($!)
    for _ in $(seq 300); do
        grep -q 'ready' "$log" && return 0
        kill -0 "${terminal_pids[-1]}" 2>/dev/null || break
        sleep 0.1
    done
    fail "the $side vyr_terminal at $first did not start: $(cat "$log")"
    return 1
}

# csv_field CSV-TEXT ADDRESS COLUMN: a column of an address's row, by the header's name.
csv_field() {
    awk -F, -v address="$2" -v column="$3" '
        NR == 1 { for (i = 1; i <= NF; ++i) if ($i == column) c = i; next }
        $1 == address && c { print $c; exit }' < <(tr -d '\r' <<<"$1")
}

printf 'the administrator password 管理员\n' >"$tmp/admin-password"
chmod 600 "$tmp/admin-password"
cp "$tmp/admin-password" "$tmp/vyrctl-password"
chmod 600 "$tmp/vyrctl-password"

# A plate and a Wi-Fi name in Chinese, written into the document as UTF-8.
plate='粤B·12345 测试'
ssid='车队 无线'

scenario() { # CLIENT TERMINAL-SIDE NET
    local client=$1 side=$2 net=$3
    local other=linux
    [ "$client" = linux ] && other=windows
    local what="$client vyrctl against the $side vyr_terminal"
    section "$what"
    local state="$tmp/终端 状态 $client-$side"
    local docs="$tmp/配置 文件 $client-$side"
    local history="$tmp/历史 记录 $client-$side/history.sqlite"
    mkdir -p "$docs" "$(dirname "$history")"
    local a1=$net.1 a2=$net.2 a3=$net.3
    local h=(--history "@$history")
    start_terminals "$side" "$a1" "$state" || return

    local out
    # Terminals under Wine are searched at their own addresses: an answer to a
    # broadcast leaves from the asker's address there (give_own_links), which
    # the library rightly does not take for the terminal's.
    local to=(--broadcast 127.255.255.255)
    [ "$side" = windows ] && to=(--broadcast "$a1" --broadcast "$a2" --broadcast "$a3")
    out=$(vyrctl "$client" search "${to[@]}" --timeout 1500 --format csv)
    [ "$(grep -c "^$net\." <<<"$out")" = 3 ] || fail "$what: search found other than three terminals: $out"
    [ "$(csv_field "$out" "$a2" locked)" = yes ] || fail "$what: search does not show $a2 locked: $out"
    local number=$((880000 + 256 * ${net##*.} + 1))
    [ "$(csv_field "$out" "$a1" device_no)" = "$number" ] || fail "$what: $a1 is not device $number: $out"

    out=$(vyrctl "$client" show "$a1" --format csv)
    [ "$(csv_field "$out" "$a1" base.plate)" = "VYR-$(printf '%05d' $((number - 880000)))" ] ||
        fail "$what: show $a1 gives another plate: $out"

    # The document exported by this side's vyrctl, changed in all seven sections.
    local doc="$docs/config.xml"
    vyrctl "$client" export "$a1" -o "@$doc" >/dev/null || fail "$what: export of $a1 failed"
    [ -s "$doc" ] || { fail "$what: export wrote no $doc"; return; }
    sed -i -e "s/strFD_LicensePlate=\"[^\"]*\"/strFD_LicensePlate=\"$plate\"/" \
        -e 's/ucFD_TimeZone="[^"]*"/ucFD_TimeZone="9"/' \
        -e 's/uiFD_IP="[^"]*"/uiFD_IP="10.9.8.7"/' -e 's/usFD_Port="[^"]*"/usFD_Port="7001"/' \
        -e 's/uiFD_GateWay="[^"]*"/uiFD_GateWay="127.0.0.254"/' \
        -e 's/ucFD_EnableHR808="[^"]*"/ucFD_EnableHR808="1"/' \
        -e "s/strFD_SSID=\"[^\"]*\"/strFD_SSID=\"$ssid\"/" \
        -e 's/strFD_Apn="[^"]*"/strFD_Apn="fleet.apn"/' \
        -e 's/ucFD_GPSEnable="[^"]*"/ucFD_GPSEnable="1"/' "$doc"

    out=$(vyrctl "$client" apply "@$doc" "$a1" --sections base,cms,eth,netmode,wifi,mobile,osd --format csv "${h[@]}")
    [ "$(csv_field "$out" "$a1" outcome)" = "applied and verified" ] ||
        fail "$what: the seven sections to $a1: $out"
    # Read back by the other system's vyrctl: the same bytes.
    out=$(vyrctl "$other" show "$a1" --format csv)
    local field want
    for pair in "base.plate=$plate" base.time_zone=9 cms.ip=10.9.8.7 cms.port=7001 eth.gateway=127.0.0.254 \
        netmode.enable808=1 "wifi.ssid=$ssid" mobile.apn=fleet.apn osd.gps=1; do
        field=${pair%%=*} want=${pair#*=}
        [ "$(csv_field "$out" "$a1" "$field")" = "$want" ] ||
            fail "$what: $field of $a1 reads '$(csv_field "$out" "$a1" "$field")' on $other, not '$want'"
    done

    # The locked terminal: nothing without its password, everything with it.
    out=$(vyrctl "$client" apply "@$doc" "$a2" --sections cms,wifi --format csv "${h[@]}")
    [ "$(csv_field "$out" "$a2" outcome)" = "password needed" ] ||
        fail "$what: the locked $a2 without a password: $out"
    out=$(vyrctl "$client" apply "@$doc" "$a2" --sections cms,wifi --format csv \
        --password-file "@$tmp/vyrctl-password" "${h[@]}")
    [ "$(csv_field "$out" "$a2" outcome)" = "applied and verified" ] ||
        fail "$what: the locked $a2 with its password: $out"

    # A fleet apply: six sections (base information is per terminal) to all three.
    out=$(vyrctl "$client" apply "@$doc" "$a1-${a3##*.}" --sections cms,eth,netmode,wifi,mobile,osd \
        --password-file "@$tmp/vyrctl-password" --format csv "${h[@]}")
    local a
    for a in "$a1" "$a2" "$a3"; do
        case $(csv_field "$out" "$a" outcome) in
        "applied and verified" | "already as asked") ;;
        *) fail "$what: fleet apply to $a: $out" ;;
        esac
    done
    out=$(vyrctl "$other" show "$a3" --format csv)
    [ "$(csv_field "$out" "$a3" wifi.ssid)" = "$ssid" ] || fail "$what: $a3 after the fleet apply: $out"
    [ "$(csv_field "$out" "$a3" eth.ip)" = "$a3" ] || fail "$what: the fleet apply moved $a3: $out"

    out=$(vyrctl "$client" sync-time "$a1" --format csv "${h[@]}")
    [ "$(csv_field "$out" "$a1" outcome)" = done ] || fail "$what: sync-time: $out"
    out=$(vyrctl "$client" send "$a1" '<VariCfgSec Action="DEVICE_QUERY"><stVersion></VariCfgSec>' "${h[@]}")
    grep -q 'VariCfgSec' <<<"$out" || fail "$what: the custom command's reply: $out"
    out=$(vyrctl "$client" reset "$a3" --yes --format csv "${h[@]}")
    [ "$(csv_field "$out" "$a3" outcome)" = done ] || fail "$what: reset: $out"
    out=$(vyrctl "$other" show "$a3" --format csv)
    [ "$(csv_field "$out" "$a3" cms.ip)" = 10.20.30.40 ] || fail "$what: $a3 after reset: $out"

    # The history this side wrote, read by both systems' vyrctl.
    local mine theirs
    # (Line ends aside: a Windows program ends its lines with CR LF.)
    mine=$(vyrctl "$client" history --format csv "${h[@]}" | tr -d '\r')
    theirs=$(vyrctl "$other" history --format csv --history "@$history" | tr -d '\r')
    for entry in "$a1,.*,base,applied and verified" "$a2,.*,cms,applied and verified" "$a1,.*,sync-time,done" \
        "$a1,.*,custom,done" "$a3,.*,reset,done"; do
        grep -q ",$entry,vyrctl," <<<"$mine" || fail "$what: no '$entry' in the history: $mine"
    done
    grep -q "wifi.ssid=$ssid" <<<"$mine" || fail "$what: the history lost the Chinese Wi-Fi name: $mine"
    [ "$mine" = "$theirs" ] || fail "$what: the history reads differently on $other:
--- $client
$mine
--- $other
$theirs"

    # The terminals start again from their state folder: the plate stayed.
    stop_terminals
    start_terminals "$side" "$a1" "$state" || return
    out=$(vyrctl "$other" show "$a1" --format csv)
    [ "$(csv_field "$out" "$a1" base.plate)" = "$plate" ] ||
        fail "$what: after a restart $a1's plate reads '$(csv_field "$out" "$a1" base.plate)'"
    stop_terminals
}

scenario windows linux 127.0.21
scenario linux windows 127.0.22
scenario windows windows 127.0.23
finish
