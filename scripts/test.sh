#!/usr/bin/env bash
# Installs what is missing, builds everything (the program with gcc, the fuzz
# targets with clang, the Windows programs and zip with MinGW-w64) and runs
# every test inside a private network namespace, so no test can reach the
# machine's real network; the Windows tests run under Wine. The time each step
# took is printed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

times=()
step_started=$SECONDS
step_done() {
    times+=("$(printf '%-28s %5d s' "$1" $((SECONDS - step_started)))")
    step_started=$SECONDS
}

bash scripts/setup.sh
step_done setup

cmake -S . -B build/main -G Ninja
cmake --build build/main
step_done "Linux build"

cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVYR_BUILD_FUZZERS=ON -DVYR_BUILD_GUI=OFF
cmake --build build/fuzz
step_done "fuzz build"

# The Windows tree after the Linux one: its tests use both. A Windows build
# that fails fails the run, after the Linux tests have run.
status=0
windows_built=yes
bash scripts/build-windows.sh --all || { windows_built=no; status=1; echo "test.sh: the Windows build failed" >&2; }
step_done "Windows deps, build and zip"

scripts/netns-run ctest --test-dir build/main --output-on-failure --timeout 300 -j2 || status=$?
step_done "Linux tests"
scripts/netns-run ctest --test-dir build/fuzz --output-on-failure --timeout 300 || status=$?
step_done "fuzz tests"

# The Windows tests under Wine: every cross-built suite and the zip (unpacked,
# its example built with MinGW and run under Wine against the Linux
# vyr_terminal) and the cross-system test. The cases a build without
# PostgreSQL support cannot run (the Windows build's history has no server
# store) skip themselves, saying so.
if [ "$windows_built" = yes ]; then
    scripts/test-windows.sh || status=$?
    step_done "Windows tests under Wine"
fi

echo "test.sh: where the time went"
printf '  %s\n' "${times[@]}"
exit $status
