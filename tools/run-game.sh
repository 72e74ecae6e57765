#!/usr/bin/env bash
# Builds the headless host and runs the game on the bundled sample resources.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target qfhost
exec build/app/qfhost "$@"
