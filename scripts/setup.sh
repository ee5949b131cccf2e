#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: packages already present are left alone. Run as root (or with sudo).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git ccache
    qt6-base-dev qt6-base-dev-tools libgl-dev qtkeychain-qt6-dev
    libtinyxml-dev
    libsqlite3-dev
    libsodium-dev
    googletest libgtest-dev libgmock-dev
    fonts-wqy-microhei
    iproute2 nftables util-linux procps
    clang libclang-rt-14-dev
    dpkg-dev file lintian
    # The Windows build (scripts/build-windows.sh): the MinGW-w64 cross compiler,
    # Wine to run and test what it makes, and what the dependencies' builds from
    # Debian's source packages need (autotools for libsodium, tclsh for SQLite);
    # groff prints the manual pages as text for the Windows zip.
    g++-mingw-w64-x86-64-posix wine wine64 xvfb
    autoconf automake libtool tcl debian-archive-keyring zip unzip groff-base
    # The README's picture of the window under Wine (scripts/screenshot-windows.sh):
    # xwd takes the virtual display (or the window xwininfo finds), netpbm
    # cuts the window out into a PNG.
    x11-apps x11-utils netpbm
    # The shared history on a PostgreSQL server: libpq, and a server of the
    # tests' own; openssl makes the TLS test's certificates.
    libpq-dev postgresql openssl
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then
    sudo_cmd=(sudo)
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
