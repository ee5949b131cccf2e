#!/usr/bin/env bash
# Installs what is missing, builds everything (the program with gcc, the fuzz
# targets with clang) and runs every test inside a private network namespace,
# so no test can reach the machine's real network. The time each step took is
# printed at the end. The Windows build (scripts/build-windows.sh) and its
# tests under Wine (scripts/test-windows.sh) are not part of this run yet: the
# Windows tree does not build since vyrctl waits on a pipe and the history
# gained its PostgreSQL store.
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

status=0
scripts/netns-run ctest --test-dir build/main --output-on-failure --timeout 300 -j2 || status=$?
step_done "Linux tests"
scripts/netns-run ctest --test-dir build/fuzz --output-on-failure --timeout 300 || status=$?
step_done "fuzz tests"

echo "test.sh: where the time went"
printf '  %s\n' "${times[@]}"
exit $status
