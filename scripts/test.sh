#!/usr/bin/env bash
# Installs what is missing, builds everything (the program with gcc, the fuzz
# targets with clang) and runs every test inside a private network namespace,
# so no test can reach the machine's real network.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

cmake -S . -B build/main -G Ninja
cmake --build build/main

cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVYR_BUILD_FUZZERS=ON -DVYR_BUILD_GUI=OFF
cmake --build build/fuzz

status=0
scripts/netns-run ctest --test-dir build/main --output-on-failure --timeout 300 -j2 || status=$?
scripts/netns-run ctest --test-dir build/fuzz --output-on-failure --timeout 300 || status=$?
exit $status
