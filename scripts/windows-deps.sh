#!/usr/bin/env bash
# Builds the libraries the Windows programs need (libsodium, SQLite, TinyXML,
# GoogleTest/GoogleMock) for x86_64-w64-mingw32 with POSIX threads, as static
# libraries, from Debian's own sources: the source packages of this Debian
# release (libsodium, sqlite3, tinyxml) fetched with apt through a private
# sources/lists/cache folder, and GoogleTest from the binary package
# `googletest` (/usr/src/googletest). Nothing is fetched from anywhere else,
# and the machine's apt configuration is left alone.
#
# The prefix is kept between runs outside the work tree, under a key made of
# the source package versions, the compiler and this script, so a clean clone
# reuses it:
#   ${VYR_MINGW_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vyr_config/mingw-deps}/<key>
# The prefix's path is the last line on stdout; everything else goes to stderr.
#   windows-deps.sh [--print-key]
set -euo pipefail
script=$(readlink -f "$0")
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
cache_root=${VYR_MINGW_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vyr_config/mingw-deps}
source_packages=(libsodium sqlite3 tinyxml)
jobs=$(nproc)

log() { echo "windows-deps: $*" >&2; }
die() {
    log "$*"
    exit 1
}

command -v "$cxx" >/dev/null || die "$cxx is missing (scripts/setup.sh installs g++-mingw-w64-x86-64-posix)"

# One run at a time builds into the cache (two work trees may ask at once).
mkdir -p "$cache_root"
exec 9>"$cache_root/.lock"
flock 9

# ---- apt through a private folder: Debian's deb-src entries for this release ----
apt_dir=$cache_root/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
. /etc/os-release
codename=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
cat >"$apt_dir/sources.list.d/debian-src.sources.new" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
mv "$apt_dir/sources.list.d/debian-src.sources.new" "$apt_dir/sources.list.d/debian-src.sources"
apt_options=(
    -o "Dir::Etc::SourceList=/dev/null"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=root"
)
private_apt() { apt-get -q "${apt_options[@]}" "$@"; }

# Fresh lists when the mirror answers; the last ones when it does not (a
# machine without a network still rebuilds from what it fetched before).
if ! private_apt update >"$apt_dir/update.log" 2>&1; then
    if ls "$apt_dir"/lists/*Sources* >/dev/null 2>&1; then
        log "the mirror did not answer; using the package lists fetched before"
    else
        cat "$apt_dir/update.log" >&2
        die "apt-get update of the private deb-src lists failed"
    fi
fi

# The version apt would fetch of each source package: the first .dsc it names.
declare -A version
for package in "${source_packages[@]}"; do
    dsc=$(private_apt source --print-uris --only-source "$package" 2>/dev/null |
        sed -n "s/^'[^']*' \(${package}_[^ ]*\.dsc\) .*/\1/p" | head -n1)
    [ -n "$dsc" ] || die "no source package $package in Debian's $codename lists"
    v=${dsc#"${package}_"}
    version[$package]=${v%.dsc}
done
googletest_version=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null) ||
    die "the Debian package googletest is missing (scripts/setup.sh installs it)"
[ -f /usr/src/googletest/CMakeLists.txt ] || die "/usr/src/googletest is missing (package googletest)"

key_text="libsodium=${version[libsodium]} sqlite3=${version[sqlite3]} tinyxml=${version[tinyxml]}"
key_text+=" googletest=$googletest_version compiler=$($cxx -dumpfullversion)"
key_text+=" script=$(sha256sum "$script" | cut -c1-16)"
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
prefix=$cache_root/$key
if [ "${1:-}" = --print-key ]; then
    echo "$key_text"
    echo "$key"
    exit 0
fi

if [ -f "$prefix/.complete" ]; then
    log "reusing $prefix ($key_text)"
    echo "$prefix"
    exit 0
fi
log "building $prefix ($key_text)"

# ---- build in a scratch folder, install into the prefix ----
# The prefix's path is written into the installed files (pkg-config, CMake
# config), so each library installs to its final path. Each one finished
# leaves a mark in the prefix, and the prefix is marked complete only at the
# end: a run cut short resumes with the libraries still missing.
work=$(mktemp -d "$cache_root/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
cross_env=(CC="$cc" CXX="$cxx" AR="$host-gcc-ar-posix" RANLIB="$host-gcc-ranlib-posix")
built() { [ -f "$prefix/.built-$1" ]; }

missing=()
for package in "${source_packages[@]}"; do
    built "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    log "fetching the source packages: ${missing[*]}"
    mkdir -p "$work/src"
    (cd "$work/src" && private_apt source --download-only --only-source "${missing[@]}" >"$work/fetch.log" 2>&1) || {
        cat "$work/fetch.log" >&2
        die "apt-get source failed"
    }
fi
for package in "${missing[@]}"; do
    dsc=$work/src/${package}_${version[$package]}.dsc
    [ -f "$dsc" ] || die "apt-get source did not leave $dsc"
    # The Debian patches applied, as Debian builds it.
    dpkg-source --no-check -x "$dsc" "$work/$package" >"$work/$package.unpack.log" 2>&1 || {
        cat "$work/$package.unpack.log" >&2
        die "dpkg-source could not unpack $dsc"
    }
done

# libsodium: the orig tarball has no configure. Stack protection is left off:
# it would make every program linking the static library need libssp.
build_libsodium() {
    cd "$work/libsodium"
    autoreconf -fi
    env "${cross_env[@]}" ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
        --disable-ssp --disable-dependency-tracking
    make -j"$jobs"
    make install
}

# SQLite: the full source tree makes its one-file amalgamation with tclsh and
# tools built for this machine; that file is then cross-compiled on its own
# (the tree's own cross build takes the build machine for the target).
build_sqlite3() {
    mkdir -p "$work/sqlite3-native"
    cd "$work/sqlite3-native"
    "$work/sqlite3/configure" --disable-tcl --disable-readline --disable-editline
    make sqlite3.c sqlite3.h
    $cc -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA -c sqlite3.c -o sqlite3.o
    rm -f "$prefix/lib/libsqlite3.a"
    "$host-gcc-ar-posix" rcs "$prefix/lib/libsqlite3.a" sqlite3.o
    install -m 644 sqlite3.h "$work/sqlite3/src/sqlite3ext.h" "$prefix/include/"
    cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$prefix
exec_prefix=\${prefix}
libdir=\${exec_prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine (Debian's sqlite3 ${version[sqlite3]}, static, for $host)
Version: ${version[sqlite3]%%-*}
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF
}

# TinyXML: four sources, built with the STL strings as Debian's build does
# (its header defines TIXML_USE_STL; the pkg-config file says so too).
build_tinyxml() {
    cd "$work/tinyxml"
    local objects=() source
    for source in tinyxml.cpp tinyxmlparser.cpp tinyxmlerror.cpp tinystr.cpp; do
        $cxx -O2 -DTIXML_USE_STL -c "$source" -o "${source%.cpp}.o"
        objects+=("${source%.cpp}.o")
    done
    rm -f "$prefix/lib/libtinyxml.a"
    "$host-gcc-ar-posix" rcs "$prefix/lib/libtinyxml.a" "${objects[@]}"
    install -m 644 tinyxml.h tinystr.h "$prefix/include/"
    cat >"$prefix/lib/pkgconfig/tinyxml.pc" <<EOF
prefix=$prefix
exec_prefix=\${prefix}
libdir=\${exec_prefix}/lib
includedir=\${prefix}/include

Name: TinyXml
Description: simple, small, C++ XML parser (Debian's tinyxml ${version[tinyxml]}, static, for $host)
Version: ${version[tinyxml]%%-*}
Libs: -L\${libdir} -ltinyxml
Cflags: -I\${includedir} -DTIXML_USE_STL
EOF
}

# GoogleTest and GoogleMock from Debian's googletest package, with their CMake
# config files (find_package(GTest) in the cross build finds them here).
build_googletest() {
    cmake -S /usr/src/googletest -B "$work/googletest-build" -G Ninja \
        -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64 \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_RC_COMPILER="$host-windres" \
        -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
    cmake --build "$work/googletest-build" -j "$jobs"
    cmake --install "$work/googletest-build"
}

for step in libsodium sqlite3 tinyxml googletest; do
    if built $step; then
        log "$step: in the prefix from an earlier run"
        continue
    fi
    if [ $step = googletest ]; then
        log "googletest $googletest_version"
    else
        log "$step ${version[$step]}"
    fi
    (build_$step) >"$work/$step.log" 2>&1 || {
        tail -n 60 "$work/$step.log" >&2
        die "$step did not build (the whole log: $work/$step.log, removed on exit)"
    }
    touch "$prefix/.built-$step"
done

# Only static libraries: nothing of these may need a DLL beside the programs.
find "$prefix" \( -name '*.dll' -o -name '*.dll.a' -o -name '*.la' \) -delete
for lib in libsodium.a libsqlite3.a libtinyxml.a libgtest.a libgtest_main.a libgmock.a libgmock_main.a; do
    [ -f "$prefix/lib/$lib" ] || die "$lib is missing from $prefix/lib"
done
for module in libsodium sqlite3 tinyxml; do
    pkg-config --exists "$module" || die "pkg-config finds no $module in $prefix"
done
echo "$key_text" >"$prefix/.complete"
log "done"
echo "$prefix"
