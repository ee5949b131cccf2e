#!/usr/bin/env bash
# Makes the Debian packages from this build tree and checks them the way a
# technician and an integrator get them: each package's file list and control
# fields, the library's SONAME and exported functions, lintian, then all of
# them unpacked into one temporary root, where the programs start and a small C
# program builds against libkorv-sdk-dev through pkg-config and searches
# terminals played by the unpacked vyr_terminal.
#   test_packages.sh CPACK BUILD-DIR SOURCE-DIR WITH-CLI(yes|no)
# The search runs in a network namespace of the test's own, made inside the one
# scripts/netns-run gives the suite; on a real network that part is skipped.
set -uo pipefail
cpack=$1
build=$2
src=$3
have_cli=${4:-no}

tmp=$(mktemp -d /tmp/vyr-test-packages.XXXXXX)
cleanup() { rm -rf "$tmp"; }
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
section() { echo "--- $*"; }

multiarch=$(gcc -print-multiarch)
libdir=usr/lib/$multiarch

section "making the packages"
if ! timeout 240 "$cpack" --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log" >&2
    echo "FAIL: cpack did not make the packages" >&2
    exit 1
fi

declare -A deb
for name in vyr-config vyr-terminal libkorv-sdk1 libkorv-sdk-dev; do
    found=("$tmp"/out/"${name}"_*.deb)
    if [ ! -f "${found[0]}" ]; then
        fail "no package $name among: $(cd "$tmp/out" && ls ./*.deb)"
        continue
    fi
    deb[$name]=${found[0]}
done
[ "$failures" = 0 ] || exit 1
extra=$(cd "$tmp/out" && ls ./*.deb | grep -v -E '^\./(vyr-config|vyr-terminal|libkorv-sdk1|libkorv-sdk-dev)_' || true)
[ -z "$extra" ] || fail "packages nobody asked for: $extra"

version=$(dpkg-deb -f "${deb[vyr-config]}" Version)

# ---- file lists: exactly these files and links, nothing else ----
section "file lists"
expected_files() {
    local doc="./usr/share/doc/$1/copyright ./usr/share/doc/$1/changelog.gz"
    case $1 in
    vyr-config)
        echo "$doc ./usr/bin/vyr_config ./usr/share/applications/vyr_config.desktop"
        echo "./usr/share/man/man1/vyr_config.1.gz ./usr/share/icons/hicolor/scalable/apps/vyr_config.svg"
        for size in 16 24 32 48 64 128 256; do
            echo "./usr/share/icons/hicolor/${size}x${size}/apps/vyr_config.png"
        done
        if [ "$have_cli" = yes ]; then
            echo "./usr/bin/vyrctl ./usr/share/man/man1/vyrctl.1.gz"
        fi
        ;;
    vyr-terminal) echo "$doc ./usr/bin/vyr_terminal ./usr/share/man/man1/vyr_terminal.1.gz" ;;
    libkorv-sdk1) echo "$doc ./$libdir/libkorv_sdk.so.1 ./$libdir/libkorv_sdk.so.$version" ;;
    libkorv-sdk-dev)
        echo "$doc ./usr/include/korv_sdk.h ./$libdir/libkorv_sdk.so ./$libdir/pkgconfig/korv_sdk.pc"
        ;;
    esac
}
for name in "${!deb[@]}"; do
    # Files and links (not folders), one path a line.
    dpkg-deb -c "${deb[$name]}" | awk '$1 !~ /^d/ { print $6 }' | sort >"$tmp/$name.have"
    expected_files "$name" | tr ' ' '\n' | grep -v '^$' | sort >"$tmp/$name.want"
    if ! diff -u "$tmp/$name.want" "$tmp/$name.have" >"$tmp/$name.diff"; then
        fail "$name holds other files than expected (- missing, + unexpected):"
        sed -n '3,$p' "$tmp/$name.diff" | grep '^[-+]' >&2
    fi
done

# ---- control fields: dependencies found from the binaries ----
section "dependencies"
depends_of() { dpkg-deb -f "${deb[$1]}" Depends; }
expect_depends() { # PACKAGE REGEX WHAT
    local d
    d=$(depends_of "$1")
    echo "$1 depends on: $d"
    grep -q -E "$2" <<<"$d" || fail "$1 does not depend on $3 (Depends: $d)"
}
expect_depends vyr-config "(^|, )libkorv-sdk1 \(= $version\)" "the library of the same version"
expect_depends vyr-config "(^|, )libqt6widgets6( |,|$)" "Qt Widgets (found by dpkg-shlibdeps)"
expect_depends vyr-config "(^|, )libtinyxml2.6.2v5( |,|$)" "TinyXML (found by dpkg-shlibdeps)"
expect_depends vyr-terminal "(^|, )libc6 \(>= " "the C library (found by dpkg-shlibdeps)"
expect_depends libkorv-sdk1 "(^|, )libstdc\+\+6 \(>= " "the C++ runtime (found by dpkg-shlibdeps)"
expect_depends libkorv-sdk-dev "(^|, )libkorv-sdk1 \(= $version\)" "the library of the same version"
if depends_of vyr-terminal | grep -q korv; then
    fail "vyr-terminal depends on the device library, which it does not link"
fi
shlibs=$(dpkg-deb --ctrl-tarfile "${deb[libkorv-sdk1]}" | tar -xO ./shlibs 2>/dev/null || true)
[ "$shlibs" = "libkorv_sdk 1 libkorv-sdk1 (>= $version)" ] ||
    fail "libkorv-sdk1's shlibs file says '$shlibs', not 'libkorv_sdk 1 libkorv-sdk1 (>= $version)'"

# ---- everything unpacked into one root, as if installed ----
root=$tmp/root
for name in "${!deb[@]}"; do
    dpkg-deb -x "${deb[$name]}" "$root" || fail "dpkg-deb -x $name"
done

section "the library's interface"
soname=$(readelf -d "$root/$libdir/libkorv_sdk.so.1" | sed -n 's/.*(SONAME).*\[\(.*\)\].*/\1/p')
[ "$soname" = libkorv_sdk.so.1 ] || fail "the library's SONAME is '$soname', not libkorv_sdk.so.1"
[ "$(readlink "$root/$libdir/libkorv_sdk.so")" = libkorv_sdk.so.1 ] ||
    fail "libkorv_sdk.so does not point at libkorv_sdk.so.1"
exported=$(nm -D --defined-only "$root/$libdir/libkorv_sdk.so.1" | awk '$2 ~ /^[TDBRVW]$/ { sub(/@.*/, "", $3); print $3 }' | sort -u | tr '\n' ' ')
# Exactly the functions the installed header declares.
want_exported=$(sed -n 's/^KORV_API [^(]*\b\(KORVEXSDK_[A-Za-z0-9_]*\)(.*/\1/p' "$root/usr/include/korv_sdk.h" | sort -u | tr '\n' ' ')
[ -n "$want_exported" ] || fail "no KORVEXSDK_ function found in the installed korv_sdk.h"
exported=$(tr ' ' '\n' <<<"$exported" | grep -v '^KORV_SDK_1$' | grep -v '^$' | tr '\n' ' ')
[ "$exported" = "$want_exported" ] || fail "the library exports '$exported', not exactly the header's functions '$want_exported'"

section "search paths of the installed programs"
for program in vyr_config vyr_terminal vyrctl; do
    [ -e "$root/usr/bin/$program" ] || continue
    runpath=$(readelf -d "$root/usr/bin/$program" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\].*/\2/p')
    echo "$program: RUNPATH '${runpath}'"
    for entry in ${runpath//:/ }; do
        case $entry in
        '$ORIGIN'*) ;;
        *) fail "$program searches libraries in $entry, a folder outside the package" ;;
        esac
    done
done
# The window finds the unpacked library through its own search path.
resolved=$(ldd "$root/usr/bin/vyr_config" 2>&1 | sed -n 's/.*libkorv_sdk\.so\.1 => \([^ ]*\).*/\1/p')
[ "$(readlink -f "$resolved")" = "$(readlink -f "$root/$libdir/libkorv_sdk.so.1")" ] ||
    fail "the unpacked vyr_config loads libkorv_sdk.so.1 from '$resolved', not from its package"

section "the programs start"
if ! out=$("$root/usr/bin/vyr_terminal" --help 2>&1) || ! grep -q '^Usage: vyr_terminal' <<<"$out"; then
    fail "the unpacked vyr_terminal --help: $out"
fi
if [ "$have_cli" = yes ]; then
    if ! out=$(LD_LIBRARY_PATH=$root/$libdir "$root/usr/bin/vyrctl" --help 2>&1) || ! grep -qi 'usage' <<<"$out"; then
        fail "the unpacked vyrctl --help: $out"
    fi
fi

section "a C program and a C++ program build against libkorv-sdk-dev"
export PKG_CONFIG_LIBDIR=$root/$libdir/pkgconfig PKG_CONFIG_PATH= PKG_CONFIG_SYSROOT_DIR=$root
export PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1
grep -qx 'prefix=/usr' "$root/$libdir/pkgconfig/korv_sdk.pc" || fail "korv_sdk.pc does not name the prefix /usr"
cflags=$(pkg-config --cflags korv_sdk) || fail "pkg-config --cflags korv_sdk"
libs=$(pkg-config --libs korv_sdk) || fail "pkg-config --libs korv_sdk"
cflags=$(sed 's/ *$//' <<<"$cflags")
echo "pkg-config: $cflags $libs"
[ "$cflags" = "-I$root/usr/include" ] || fail "pkg-config --cflags gives '$cflags'"
program=$tmp/search_terminals
# shellcheck disable=SC2086 # the flags are words
if ! cc -std=c11 -Wall -Wextra -Werror -o "$program" "$src/search_terminals.c" $cflags $libs -pthread 2>"$tmp/cc.log"; then
    cat "$tmp/cc.log" >&2
    fail "the C program does not build against the unpacked -dev package"
fi
# shellcheck disable=SC2086
if ! c++ -std=c++17 -Wall -Wextra -Werror -x c++ -o "$tmp/search_terminals_cxx" "$src/search_terminals.c" \
    $cflags $libs -pthread 2>"$tmp/cxx.log"; then
    cat "$tmp/cxx.log" >&2
    fail "the same program as C++ does not build against the unpacked -dev package"
fi

section "lintian"
if command -v lintian >/dev/null; then
    # Errors fail the test; warnings are printed for the record.
    if ! timeout 240 lintian --fail-on error --tag-display-limit 0 "${deb[@]}" >"$tmp/lintian.log" 2>&1; then
        fail "lintian reports errors:"
        grep -E '^E: ' "$tmp/lintian.log" >&2
    fi
    cat "$tmp/lintian.log"
else
    echo "lintian is not installed (scripts/setup.sh installs it): not run"
fi

section "the C program finds terminals played by the unpacked vyr_terminal"
up=$(ip -o link show up 2>/dev/null | awk -F': ' '$2 != "lo" { print $2 }' | tr '\n' ' ')
if [ -n "$up" ]; then
    echo "not inside a private network namespace (interfaces up: $up): the search is skipped;"
    echo "run the tests with scripts/netns-run"
    [ "$failures" = 0 ] || exit 1
    exit 77
fi
if [ -x "$program" ]; then
    cat >"$tmp/search.sh" <<'EOF'
set -u
root=$1 libdir=$2 program=$3 log=$4
ip link set lo up || exit 125
"$root/usr/bin/vyr_terminal" --address 127.0.1.1 --count 3 --quiet >"$log" 2>&1 &
terminals=$!
trap 'kill $terminals 2>/dev/null; wait $terminals 2>/dev/null' EXIT
for _ in $(seq 100); do
    grep -q 'ready' "$log" && break
    kill -0 $terminals 2>/dev/null || break
    sleep 0.1
done
grep -q 'ready' "$log" || { echo "vyr_terminal did not start:"; cat "$log"; exit 1; }
LD_LIBRARY_PATH=$root/$libdir timeout 20 "$program" 127.255.255.255
EOF
    unshare -n bash "$tmp/search.sh" "$root" "$libdir" "$program" "$tmp/terminal.log" >"$tmp/search.out" 2>&1
    status=$?
    cat "$tmp/search.out"
    [ "$status" = 0 ] || fail "the C program's search ended with status $status"
    for n in 1 2 3; do
        number=$((880256 + n))
        grep -q -E "^found [0-9]+ $number VYR-00$((256 + n)) 127\.0\.1\.$n$" "$tmp/search.out" ||
            fail "the search did not report terminal $number at 127.0.1.$n"
    done
    [ "$(grep -c '^found ' "$tmp/search.out")" = 3 ] || fail "the search reported other than the three played terminals"
    grep -q -E '^queried 88025[789] VYR-0025[789] 127\.0\.1\.[123]$' "$tmp/search.out" ||
        fail "the query by address did not answer"
fi

[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all package checks passed"
