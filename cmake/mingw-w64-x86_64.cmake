# Windows x86-64 programs and korv_sdk.dll from Debian's MinGW-w64 (POSIX
# threads, so std::thread and std::mutex work as on Linux):
#
#   cmake -S . -B build/windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DVYR_WINDOWS_DEPS=/path/to/prefix
#
# The prefix holds libsodium, SQLite, TinyXML and GoogleTest built for MinGW
# (scripts/windows-deps.sh prints its path); VYR_WINDOWS_DEPS may also come from
# the environment or as the first entry of CMAKE_PREFIX_PATH. Libraries and
# pkg-config modules are looked up in the prefix and the MinGW sysroot only,
# never among the build machine's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VYR_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VYR_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VYR_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${VYR_MINGW_HOST}-windres)

if(NOT VYR_WINDOWS_DEPS AND DEFINED ENV{VYR_WINDOWS_DEPS})
    set(VYR_WINDOWS_DEPS "$ENV{VYR_WINDOWS_DEPS}")
endif()
if(NOT VYR_WINDOWS_DEPS AND CMAKE_PREFIX_PATH)
    list(GET CMAKE_PREFIX_PATH 0 VYR_WINDOWS_DEPS)
endif()
# The toolchain file is read again for each check CMake compiles; the prefix goes along.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VYR_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${VYR_MINGW_HOST})
if(VYR_WINDOWS_DEPS)
    list(PREPEND CMAKE_FIND_ROOT_PATH "${VYR_WINDOWS_DEPS}")
    set(ENV{PKG_CONFIG_LIBDIR} "${VYR_WINDOWS_DEPS}/lib/pkgconfig:${VYR_WINDOWS_DEPS}/share/pkgconfig")
else()
    # No prefix: pkg-config finds nothing rather than the build machine's libraries.
    set(ENV{PKG_CONFIG_LIBDIR} "/nonexistent")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine on the build machine (tests, --help).
find_program(VYR_WINE64 NAMES wine64 wine PATHS /usr/lib/wine)
if(VYR_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VYR_WINE64})
endif()
