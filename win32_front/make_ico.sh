#!/bin/sh
# Writes a Windows icon file holding PNG images as they are (an icon may carry
# PNG data in place of a bitmap):
#   make_ico.sh OUT.ico IMAGE.png...
# Each image's width and height come from its PNG header; 256 pixels is
# written as 0, as the format says. Nothing but POSIX sh, od and printf.
set -eu
out=$1
shift
[ $# -ge 1 ] || {
    echo "make_ico: no images" >&2
    exit 1
}

# A number as little-endian bytes (printf octal escapes): le VALUE BYTES
le() {
    value=$1 count=$2 bytes=''
    while [ "$count" -gt 0 ]; do
        bytes="$bytes\\$(printf '%03o' $((value % 256)))"
        value=$((value / 256))
        count=$((count - 1))
    done
    printf "$bytes"
}

# The 4-byte big-endian number at OFFSET of FILE.
be32() {
    od -An -tu1 -j "$2" -N4 "$1" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }'
}

tmp=$out.tmp
# A refused image leaves no half-written icon.
trap 'rm -f "$tmp"' EXIT
{
    le 0 2
    le 1 2 # an icon
    le $# 2
    offset=$((6 + 16 * $#))
    for image in "$@"; do
        signature=$(od -An -tx1 -N8 "$image" | tr -d ' \n')
        [ "$signature" = 89504e470d0a1a0a ] || {
            echo "make_ico: $image is not a PNG image" >&2
            exit 1
        }
        width=$(be32 "$image" 16)
        height=$(be32 "$image" 20)
        if [ "$width" -gt 256 ] || [ "$height" -gt 256 ] || [ "$width" -lt 1 ] || [ "$height" -lt 1 ]; then
            echo "make_ico: $image is ${width}x$height; an icon holds 1 to 256 pixels a side" >&2
            exit 1
        fi
        size=$(wc -c <"$image")
        le $((width % 256)) 1
        le $((height % 256)) 1
        le 0 1  # no palette
        le 0 1  # reserved
        le 1 2  # planes
        le 32 2 # bits per pixel
        le "$size" 4
        le "$offset" 4
        offset=$((offset + size))
    done
    cat "$@"
} >"$tmp"
mv "$tmp" "$out"
