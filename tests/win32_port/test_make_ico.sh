#!/bin/sh
# The icon writer (win32_front/make_ico.sh): the directory and entries of the
# icon it writes, and the inputs it refuses without leaving a file.
#   test_make_ico.sh MAKE_ICO ICON_DIR WORK_DIR
set -u
make_ico=$1 icons=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# The little-endian number of COUNT bytes at OFFSET of FILE.
le() {
    od -An -tu1 -j "$2" -N"$3" "$1" | awk '{ v = 0; for (i = NF; i >= 1; i--) v = v * 256 + $i; print v }'
}

# Two images: the directory names both, 256 pixels as 0, and the offsets
# lead to the PNG data as it was.
out=$work/two.ico
sh "$make_ico" "$out" "$icons/vyr_config-16.png" "$icons/vyr_config-256.png" || fail "two images refused"
[ "$(le "$out" 0 2) $(le "$out" 2 2) $(le "$out" 4 2)" = "0 1 2" ] || fail "icon directory header"
[ "$(le "$out" 6 1) $(le "$out" 7 1)" = "16 16" ] || fail "first entry's size"
[ "$(le "$out" 22 1) $(le "$out" 23 1)" = "0 0" ] || fail "256 pixels are not written as 0"
size16=$(wc -c <"$icons/vyr_config-16.png")
[ "$(le "$out" 14 4)" = "$size16" ] || fail "first entry's byte count"
[ "$(le "$out" 18 4)" = 38 ] || fail "first image does not follow the directory"
[ "$(le "$out" 34 4)" = $((38 + size16)) ] || fail "second image's offset"
tail -c +39 "$out" | head -c "$size16" | cmp -s - "$icons/vyr_config-16.png" || fail "first image changed"

# Refused: no image, a file that is no PNG, a PNG wider than an icon holds.
refused() {
    name=$1
    shift
    if sh "$make_ico" "$work/$name.ico" "$@" 2>/dev/null; then
        fail "$name accepted"
    fi
    [ ! -e "$work/$name.ico" ] && [ ! -e "$work/$name.ico.tmp" ] || fail "$name left a file behind"
}
refused none
printf 'not an image at all' >"$work/text.png"
refused text "$work/text.png"
# A PNG header claiming 300 x 300 pixels.
{
    head -c 16 "$icons/vyr_config-16.png"
    printf '\000\000\001\054\000\000\001\054'
    tail -c +25 "$icons/vyr_config-16.png"
} >"$work/wide.png"
refused wide "$work/wide.png"

if [ "$failures" -eq 0 ]; then
    echo "make_ico: 1 passed, 0 failed"
    exit 0
fi
exit 1
