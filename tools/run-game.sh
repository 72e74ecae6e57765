#!/usr/bin/env bash
# Builds the headless host and the sample resources, then runs the game's sample session on them.
# Extra arguments go to the host (for example --fast, --wav out.wav, or events such as "2.0 key back").
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target qfhost qf_samples
data=build/run-data
rm -rf "$data"
mkdir -p "$data"
# No game server here: requests go to a local port where nothing listens, so they fail at once.
export QF_SERVER_URL=${QF_SERVER_URL:-http://127.0.0.1:9/}
exec build/app/qfhost --assets build/samples/assets --data "$data" --seconds 10 --script samples/session.script "$@" \
  2> "$data/log.txt"
