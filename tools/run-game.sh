#!/usr/bin/env bash
# Builds the headless host and the sample resources, then runs the game's sample session on them.
#   tools/run-game.sh [--fresh|--keep] [host options and events]  (tools/run-game.sh --help lists them)
# The sample session plays a new player's first minutes, so it starts from an empty data folder unless
# --keep keeps the last run's save. A --script of the user's plays instead of samples/session.script,
# on the kept save unless --fresh. --save FILE starts from that save in an emptied data folder (and plays
# no sample session unless --script names one). Paths are taken from the user's current folder.
# After the sample session the game starts again on the same data folder (samples/second-start.script).
# The build is quiet unless it fails; the host's report goes to the terminal, the system's log to
# build/run-game.log.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QF_BUILD_DIR:-$repo/build}  # another build folder, e.g. for a second checkout

fresh=0
keep=0
script=0
help=0
save=""
want_save=0
args=()
for a in "$@"; do
  if [ "$want_save" = 1 ]; then
    save=$a
    want_save=0
    continue
  fi
  case "$a" in
    --save) want_save=1 ;;
    --fresh) fresh=1 ;;
    --keep) keep=1 ;;
    --script) script=1; args+=("$a") ;;
    --help | -h) help=1; args+=("$a") ;;
    *) args+=("$a") ;;
  esac
done
# Without its value the host says what is missing.
[ "$want_save" = 0 ] || args+=(--save)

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
  echo "script plays on the kept save unless --fresh. --save FILE starts from that save in an emptied data"
  echo "folder, with no sample session unless --script names one."
  echo "After the sample session the game starts again on the same data folder with"
  echo "samples/second-start.script, which shows what the save kept (its log: $build/run-game-2.log)."
  echo
  exec "$build/app/qfhost" --help
fi

data="$build/run-data"
if [ -n "$save" ] && [ -f "$save" ]; then
  if [ "$keep" = 1 ]; then
    echo "run-game: --save starts from that save in an emptied data folder; it does not go with --keep" >&2
    exit 2
  fi
  # Taken out first: the save may lie in the data folder that is emptied.
  cp "$save" "$build/run-game-save.sqlite"
  rm -rf "$data"
  echo "run-game: the data folder starts with the save $save only" >&2
  args+=(--save "$build/run-game-save.sqlite")
elif [ -n "$save" ]; then
  # Not a file: the host refuses it, and the data folder stays as it is.
  args+=(--save "$save")
elif [ "$fresh" = 1 ] || { [ "$script" = 0 ] && [ "$keep" = 0 ]; }; then
  rm -rf "$data"
  echo "run-game: the data folder starts empty (no save)" >&2
fi
defaults=(--script "$repo/samples/session.script")
{ [ "$script" = 0 ] && [ -z "$save" ]; } || defaults=()
# No game server here: requests go to a local port where nothing listens, so they fail at once.
export QF_SERVER_URL=${QF_SERVER_URL:-http://127.0.0.1:9/}
host=("$build/app/qfhost" --assets "$build/samples/assets" --data "$data")
if [ ${#defaults[@]} = 0 ]; then
  exec "${host[@]}" --log "$build/run-game.log" ${args[@]+"${args[@]}"}
fi
# The sample session, then the game started again on the same data folder, as a player who comes back:
# the second start shows what the save kept. Only the pace and the Java switch carry over to it (a --wav
# or extra events are the first run's).
status=0
"${host[@]}" --log "$build/run-game.log" "${defaults[@]}" ${args[@]+"${args[@]}"} || status=$?
again=()
stopped=0
for a in ${args[@]+"${args[@]}"}; do
  case "$a" in
    --fast | --no-java) again+=("$a") ;;
    --stop-at) stopped=1 ;;  # a run stopped on the way has no end to come back after
  esac
done
[ "$status" = 0 ] && [ "$stopped" = 0 ] || exit "$status"
echo >&2
echo "run-game: the game starts again on the same data folder (samples/second-start.script); its log goes" \
  "to $build/run-game-2.log" >&2
exec "${host[@]}" --log "$build/run-game-2.log" --script "$repo/samples/second-start.script" \
  ${again[@]+"${again[@]}"}
