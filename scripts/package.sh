#!/usr/bin/env bash
# Makes the Debian packages in build/packages from the build tree build/main:
#   vyr-config       the window (and the command-line program), desktop entry, icons, manual pages
#   vyr-terminal     the terminal simulator
#   libkorv-sdk1     the device library
#   libkorv-sdk-dev  its header and pkg-config file
# Builds only what the packages hold, then runs lintian on them (errors fail).
# Install them with: sudo apt install ./build/packages/*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
# Libraries go to the multiarch folder, also in a build tree configured before
# that was the default.
cmake -S . -B build/main -G Ninja -DCMAKE_INSTALL_LIBDIR="lib/$(gcc -print-multiarch)"
cmake --build build/main --target vyr_package_contents

out=build/packages
rm -rf "$out"
cpack --config build/main/CPackConfig.cmake -B "$out"
rm -rf "$out/_CPack_Packages"

echo "lintian:"
lintian --fail-on error --tag-display-limit 0 "$out"/*.deb 2>&1 | grep -v 'root privileges' || true
# lintian's own exit status, without the filter above.
lintian --fail-on error "$out"/*.deb >/dev/null 2>&1 || { echo "package: lintian reports errors" >&2; exit 1; }

for deb in "$out"/*.deb; do
    printf '%-44s Installed-Size %5s KiB\n' "$deb" "$(dpkg-deb -f "$deb" Installed-Size)"
done
echo "install with: sudo apt install $(printf './%s ' "$out"/*.deb)"
