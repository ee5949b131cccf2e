#!/usr/bin/env bash
# Builds the tool and runs it with three demo terminals, all inside a private
# network namespace: Search there finds the demo terminals and nothing else.
# To use the tool on the real network, run build/main/qt_front/app/vyr_config directly.
# Only the window, the demo terminals and what they link are built here, so the
# window shows as soon as they are; scripts/test.sh builds everything else.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake -S . -B build/main -G Ninja
cmake --build build/main --target vyr_config vyr_terminal

exec scripts/netns-run scripts/demo-inside-netns.sh "$root/build/main"
