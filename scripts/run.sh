#!/usr/bin/env bash
# Builds the tool and runs it with three demo terminals, all inside a private
# network namespace: Search there finds the demo terminals and nothing else.
# To use the tool on the real network, run build/main/app/vyr_config directly.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake -S . -B build/main -G Ninja
cmake --build build/main

exec scripts/netns-run scripts/demo-inside-netns.sh "$root/build/main"
