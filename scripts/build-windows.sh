#!/usr/bin/env bash
# Makes build/windows/vyr-config-windows-x64.zip: Vyr_Config.exe, korv_sdk.dll with its import
# library and korv_sdk.h, vyrctl.exe, vyr_terminal.exe, a small C example and
# the manual pages as text, cross-built with Debian's MinGW-w64 on this machine.
#   build-windows.sh [--all]
# Installs what is missing (scripts/setup.sh), builds the libraries from
# Debian's source packages (scripts/windows-deps.sh, cached), configures
# build/windows with cmake/mingw-w64-x86_64.cmake and builds what the zip
# holds (with --all: everything, the tests too), packs it with CPack and checks
# that the programs and the library import nothing but Windows' own DLLs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=build/windows
zip_name=vyr-config-windows-x64

bash scripts/setup.sh
prefix=$(bash scripts/windows-deps.sh | tail -n1)
[ -d "$prefix" ] || {
    echo "build-windows: scripts/windows-deps.sh gave no prefix" >&2
    exit 1
}

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DVYR_WINDOWS_DEPS="$prefix" -DVYR_LINUX_BUILD_DIR="$root/build/main"
if [ "${1:-}" = --all ]; then
    cmake --build "$build"
else
    cmake --build "$build" --target vyr_windows_zip_contents
fi

rm -f "$build/$zip_name.zip"
cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$build" >"$build/cpack.log" 2>&1 || {
    cat "$build/cpack.log" >&2
    echo "build-windows: cpack did not make the zip" >&2
    exit 1
}
rm -rf "$build/_CPack_Packages"
[ -f "$build/$zip_name.zip" ] || {
    echo "build-windows: cpack left no $build/$zip_name.zip" >&2
    exit 1
}

# What a Windows machine without MinGW has: every DLL named here must be one
# of Windows' own, or korv_sdk.dll from the zip itself.
bash scripts/windows-imports.sh "$build/$zip_name.zip"
unzip -l "$build/$zip_name.zip" | sed -n '4,$p' | awk 'NF >= 4 { print "  " $4 }' | grep -v '/$' || true
echo "$build/$zip_name.zip"
