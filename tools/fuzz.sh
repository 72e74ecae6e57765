#!/usr/bin/env bash
# The fuzz lane: builds the fuzz targets of fuzz/ (clang's libFuzzer with ASan and UBSan) in build-fuzz/,
# replays every seed and every saved input of fuzz/regressions/ through its target, then fuzzes each
# target for a short while.
#   tools/fuzz.sh                  build, replay, fuzz every target
#   tools/fuzz.sh --replay         build and replay only
#   tools/fuzz.sh [--replay] NAME  the same for some targets only (names as in fuzz/targets.txt)
# QF_FUZZ_SECONDS (20) is each target's fuzzing time, QF_FUZZ_SEED the fuzzers' seed (printed; from the
# clock when unset), QF_FUZZ_BUILD the build folder. Findings land in <build>/fuzz/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh

replay_only=0
if [ "${1:-}" = --replay ]; then
  replay_only=1
  shift
fi
build=${QF_FUZZ_BUILD:-build-fuzz}
seconds=${QF_FUZZ_SECONDS:-20}
seed=${QF_FUZZ_SEED:-$(($(date +%s) % 1000000 + 1))}
jobs=$(nproc)

# A process that takes more than this much memory, or one allocation above the malloc limit, is a finding:
# readers must refuse inputs that claim more than the game can hold, not try to allocate it.
limits=(-rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=30)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cmake -S . -B "$build" -DQF_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
out="$build/fuzz"
mkdir -p "$out/logs"
# The build's output goes to a log (clang warns about more than gcc, the compiler of the other lanes).
if ! cmake --build "$build" -j "$jobs" --target qf_fuzz >"$out/logs/build.log" 2>&1; then
  grep -E 'error|Error' "$out/logs/build.log" | head -40
  echo "fuzz: the build failed (log: $out/logs/build.log)" >&2
  exit 1
fi
warnings=$(grep -c 'warning:' "$out/logs/build.log" || true)
echo "fuzz build: done, $warnings compiler warnings (log: $out/logs/build.log)"
declare -A folders_of=()
declare -A target_of=()
all=()
while read -r target rest; do
  case "$target" in "" | "#"*) continue ;; esac
  all+=("$target")
  folders_of[$target]="$rest"
  for f in $rest; do target_of[$f]=$target; done
done <fuzz/targets.txt

# Every regression folder must belong to a target: a saved input that nothing replays protects nothing.
status=0
for dir in fuzz/regressions/*/; do
  [ -d "$dir" ] || continue
  name=$(basename "$dir")
  if [ -z "${target_of[$name]:-}" ]; then
    echo "fuzz: fuzz/regressions/$name/ belongs to no target; name it in fuzz/targets.txt" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] || exit 1

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
for t in "${targets[@]}"; do
  if [ -z "${folders_of[$t]+set}" ] || [ ! -x "$out/fuzz_$t" ]; then
    echo "fuzz: no target $t" >&2
    exit 2
  fi
done

# The inputs a target replays: its seeds and the files of its regression folders.
inputs_of() {
  local t=$1 f
  find "$out/seeds/$t" -type f 2>/dev/null
  for f in ${folders_of[$t]}; do
    [ -d "fuzz/regressions/$f" ] && find "fuzz/regressions/$f" -type f ! -name '.*'
  done
}

# Runs one target once over each of its inputs; on a failure, each input alone, so that every failing
# input is named.
replay() {
  local t=$1 log="$out/logs/replay-$t.log"
  local -a files
  mapfile -t files < <(inputs_of "$t" | sort)
  if [ ${#files[@]} -eq 0 ]; then
    echo "replay $t: no inputs"
    return 1
  fi
  if "$out/fuzz_$t" "${limits[@]}" "${files[@]}" >"$log" 2>&1; then
    echo "replay $t: ${#files[@]} inputs passed"
    return 0
  fi
  local bad=0 file
  for file in "${files[@]}"; do
    if ! "$out/fuzz_$t" "${limits[@]}" "$file" >"$log.one" 2>&1; then
      bad=$((bad + 1))
      echo "replay $t: FAILED on $file:"
      grep -E 'ERROR:|runtime error|SUMMARY|==[0-9]+==|#[0-9]+ 0x' "$log.one" | head -12 | sed 's/^/    /'
      echo "    again: $out/fuzz_$t $file"
    fi
  done
  rm -f "$log.one"
  echo "replay $t: $bad of ${#files[@]} inputs failed"
  return 1
}

# Fuzzes one target from its seeds and regressions; the corpus it grows stays in the build folder.
fuzz() {
  local t=$1 log="$out/logs/fuzz-$t.log"
  local corpus="$out/corpus/$t" artifacts="$out/artifacts/$t/"
  mkdir -p "$corpus" "$artifacts"
  local -a dirs=("$corpus" "$out/seeds/$t")
  local f
  for f in ${folders_of[$t]}; do [ -d "fuzz/regressions/$f" ] && dirs+=("fuzz/regressions/$f"); done
  if "$out/fuzz_$t" "${limits[@]}" -max_total_time="$seconds" -seed="$seed" -print_final_stats=1 \
    -close_fd_mask=2 -artifact_prefix="$artifacts" "${dirs[@]}" >"$log" 2>&1; then
    echo "fuzz $t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs, no finding"
    return 0
  fi
  echo "fuzz $t: FINDING (seed $seed, log $log):"
  grep -E 'ERROR:|runtime error|SUMMARY|Test unit written|#[0-9]+ 0x' "$log" | head -16 | sed 's/^/    /'
  return 1
}

failed=0
passed=0
for t in "${targets[@]}"; do
  if replay "$t"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "fuzz replay: $passed passed, $failed failed"
if [ "$replay_only" -eq 1 ]; then
  [ "$failed" -eq 0 ]
  exit
fi

# The targets fuzz side by side, on half the cores (each fuzzer is one thread).
echo "Fuzzing ${#targets[@]} targets for $seconds s each with seed $seed (replay: QF_FUZZ_SEED=$seed $0)"
parallel=$(((jobs + 1) / 2))
results="$out/logs/results"
rm -rf "$results"
mkdir -p "$results"
running=0
for t in "${targets[@]}"; do
  (if fuzz "$t" >"$results/$t.txt"; then :; else touch "$results/$t.failed"; fi) &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
found=0
clean=0
for t in "${targets[@]}"; do
  cat "$results/$t.txt"
  if [ -e "$results/$t.failed" ]; then found=$((found + 1)); else clean=$((clean + 1)); fi
done
echo "fuzz: $clean passed, $((failed + found)) failed"
[ "$failed" -eq 0 ] && [ "$found" -eq 0 ]
