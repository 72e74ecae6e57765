#!/usr/bin/env bash
# Builds the headless host and the sample resources, then runs the game's sample session on them.
#   tools/run-game.sh [--fresh|--keep] [host options and events]  (tools/run-game.sh --help lists them)
# The sample session plays a new player's first minutes, so it starts from an empty data folder unless
# --keep keeps the last run's save. A --script of the user's plays instead of samples/session.script,
# on the kept save unless --fresh. Paths are taken from the user's current folder.
# The build is quiet unless it fails; the host's report goes to the terminal, the system's log to
# build/run-game.log.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QF_BUILD_DIR:-$repo/build}  # another build folder, e.g. for a second checkout

fresh=0
keep=0
script=0
help=0
args=()
for a in "$@"; do
  case "$a" in
    --fresh) fresh=1 ;;
    --keep) keep=1 ;;
    --script) script=1; args+=("$a") ;;
    --help | -h) help=1; args+=("$a") ;;
    *) args+=("$a") ;;
  esac
done

bash "$repo/tools/deps.sh"
mkdir -p "$build"
build_log="$build/run-game-build.log"
echo "run-game: building the host and the sample resources..." >&2
if ! { cmake -S "$repo" -B "$build" && cmake --build "$build" -j "$(nproc)" --target qfhost qf_samples; } \
  >"$build_log" 2>&1; then
  cat "$build_log" >&2
  echo "run-game: the build failed (its output is above and in $build_log)" >&2
  exit 1
fi

if [ "$help" = 1 ]; then
  echo "tools/run-game.sh [--fresh|--keep] [options] [EVENT...] runs the host below on the sample resources"
  echo "with the data folder $build/run-data, the log $build/run-game.log and samples/session.script unless"
  echo "--script names another. The sample session starts from an empty data folder unless --keep; another"
  echo "script plays on the kept save unless --fresh."
  echo
  exec "$build/app/qfhost" --help
fi

data="$build/run-data"
if [ "$fresh" = 1 ] || { [ "$script" = 0 ] && [ "$keep" = 0 ]; }; then
  rm -rf "$data"
  echo "run-game: the data folder starts empty (no save)" >&2
fi
defaults=(--script "$repo/samples/session.script")
[ "$script" = 0 ] || defaults=()
# No game server here: requests go to a local port where nothing listens, so they fail at once.
export QF_SERVER_URL=${QF_SERVER_URL:-http://127.0.0.1:9/}
exec "$build/app/qfhost" --assets "$build/samples/assets" --data "$data" --log "$build/run-game.log" \
  ${defaults[@]+"${defaults[@]}"} ${args[@]+"${args[@]}"}
