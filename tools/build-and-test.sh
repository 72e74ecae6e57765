#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
#   tools/build-and-test.sh            release build in build/
#   tools/build-and-test.sh --sanitize AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   tools/build-and-test.sh --tsan     ThreadSanitizer build in build-tsan/ of the threaded parts' tests
#   tools/build-and-test.sh --shuffle  each test program of build/ run whole, in shuffled order
# QF_BUILD_DIR names another build folder. --shuffle takes its seed from QF_SHUFFLE_SEED (1..99999), else
# from the clock, and prints it so that a failing order can be replayed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh

mode=${1:-}
build=build
flags=()
case "$mode" in
  "" | --shuffle) ;;
  --sanitize)
    build=build-asan
    flags=(-DQF_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    ;;
  --tsan)
    build=build-tsan
    flags=(-DQF_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
    ;;
  *)
    echo "usage: $0 [--sanitize | --tsan | --shuffle]" >&2
    exit 2
    ;;
esac
build=${QF_BUILD_DIR:-$build}
jobs=$(nproc)
cmake -S . -B "$build" "${flags[@]}" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if [ "$mode" = --tsan ]; then
  # The test programs of the parts that run threads: the transport's pools and UDP threads, the audio back
  # end and its decoder provider, the preloader, the notification queue, the profile store, the archive's
  # handle pool and the platform audio stand-ins. Only those are built; the labels pick their cases.
  folders=(net audio framework foundation ndk)
  targets=()
  for f in "${folders[@]}"; do targets+=("qf_tests_$f"); done
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan.supp}
  labels=$(IFS='|'; echo "${folders[*]}")
  ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error -L "^($labels)\$"
  exit 0
fi

cmake --build "$build" -j "$jobs"

if [ "$mode" != --shuffle ]; then
  ctest --test-dir "$build" -j "$jobs" --output-on-failure
  exit 0
fi

# CTest runs every case in a process of its own, so a case that leaks state into the next, or depends on
# running first, passes there. Here each program runs all its cases in one process, in a shuffled order.
seed=${QF_SHUFFLE_SEED:-$(($(date +%s) % 99999 + 1))}
echo "Shuffled runs with seed $seed (replay: QF_SHUFFLE_SEED=$seed $0 --shuffle)"
logs="$build/shuffle-logs"
rm -rf "$logs"
mkdir -p "$logs"
pids=()
names=()
for program in "$build"/tests/qf_tests_*; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  # The working folder CTest gives the cases.
  (cd "$build/tests" && exec "./$name" --gtest_shuffle --gtest_random_seed="$seed") >"$logs/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done
if [ ${#pids[@]} -eq 0 ]; then
  echo "shuffle: no test programs in $build/tests" >&2
  exit 1
fi
failed=0
passed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "--- ${names[$i]} failed with seed $seed (full log: $logs/${names[$i]}.log):"
    grep -E '^\[  FAILED  \]|Failure|ERROR|Sanitizer|Segmentation|Aborted' "$logs/${names[$i]}.log" | head -40 || true
    tail -5 "$logs/${names[$i]}.log"
    echo "    replay: (cd $build/tests && ./${names[$i]} --gtest_shuffle --gtest_random_seed=$seed)"
  fi
done
echo "shuffle: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
