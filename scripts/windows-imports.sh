#!/usr/bin/env bash
# Checks that Windows programs and DLLs need nothing a bare Windows machine
# lacks: every DLL they import is one of Windows' own (no MinGW runtime such
# as libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll, no library of
# the dependency prefix), or korv_sdk.dll, which ships beside them.
#   windows-imports.sh ZIP|FILE...
# Prints each file's imports; exit status 1 names the files that import more.
set -euo pipefail
objdump=x86_64-w64-mingw32-objdump

files=()
if [ $# -eq 1 ] && [[ $1 == *.zip ]]; then
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    unzip -q "$1" -d "$tmp"
    while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$tmp" \( -iname '*.exe' -o -iname '*.dll' \) -print0)
else
    files=("$@")
fi
[ ${#files[@]} -gt 0 ] || {
    echo "windows-imports: no .exe or .dll to check" >&2
    exit 1
}

# Windows' own DLLs a program of ours may import (gdi32 and comctl32 for the
# window; msvcrt.dll is the C runtime every Windows since XP carries;
# api-ms-win-* are its API sets).
system_dll='^(kernel32|user32|gdi32|comctl32|advapi32|ws2_32|iphlpapi|msvcrt|bcrypt|ntdll|shell32|ole32|shlwapi|userenv|crypt32|secur32|api-ms-win-.*)\.dll$'
status=0
for f in "${files[@]}"; do
    imports=$("$objdump" -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
    echo "$(basename "$f"): $(tr '\n' ' ' <<<"$imports")"
    foreign=$(grep -v -E "$system_dll" <<<"$imports" | grep -v -x 'korv_sdk.dll' || true)
    if [ -n "$foreign" ]; then
        echo "windows-imports: $(basename "$f") needs DLLs a bare Windows lacks: $(tr '\n' ' ' <<<"$foreign")" >&2
        status=1
    fi
done
exit $status
