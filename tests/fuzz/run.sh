#!/usr/bin/env bash
# Runs each fuzz target for a set time over its seed corpus and a working corpus in the
# build folder, up to JOBS targets at once, and prints per target, in target order once
# all are done: the executions, executions per second, working corpus size and whether
# it found anything. Exit status 1 when any target found a fault.
#   tests/fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET] [JOBS]
set -uo pipefail
build=${1:?build folder}
seconds=${2:-60}
jobs=${3:-1}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: JOBS must be a whole number of 1 or more, not '$jobs'" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
targets=(fuzz_data_file fuzz_readers fuzz_sdf_lines fuzz_base_map fuzz_mesh_tree fuzz_records)
# Freed blocks are reused sooner, and allocation stacks are kept 8 frames deep (enough
# for a report; every allocation records its stack, and a whole run allocates often).
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=8:malloc_context_size=8}

# One target, its output in its own log; the exit code of the fuzzer goes to log.rc.
fuzz_one() {
  local target=$1 schedule=
  # A whole run reaches most of the program: the rare-feature bookkeeping of the
  # entropic schedule, paid per feature and execution, costs a third of each run there.
  case $target in
    fuzz_readers | fuzz_base_map) schedule=-entropic=0 ;;
  esac
  local exe="$build/tests/fuzz/$target"
  local work="$build/fuzz-corpus/$target"
  local crashes="$build/fuzz-crashes/$target"
  local log="$build/fuzz-$target.log"
  mkdir -p "$work" "$crashes"
  rm -f "$log.rc"
  "$exe" -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=2048 $schedule \
    -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "$here/corpus/$target" \
    >"$log" 2>&1
  echo $? >"$log.rc"
}

# The results of a finished target, from its log (after its heading line).
report() {
  local target=$1
  local log="$build/fuzz-$target.log"
  local crashes="$build/fuzz-crashes/$target"
  local rc execs corpus rate
  rc=$(cat "$log.rc" 2>/dev/null || echo '?')
  execs=$(awk '/stat::number_of_executed_units/ {print $NF}' "$log")
  corpus=$(ls "$build/fuzz-corpus/$target" | wc -l)
  rate='?'
  [ -n "$execs" ] && rate=$((execs / seconds))
  if [ "$rc" = 0 ]; then
    echo "   executions ${execs:-?} (${rate}/s), working corpus $corpus inputs, nothing found"
    return 0
  fi
  echo "   FOUND a fault (exit $rc) after ${execs:-?} executions; input in $crashes, log $log:"
  grep -m 5 -E 'ERROR|SUMMARY|==[0-9]+==' "$log" | sed 's/^/   /'
  return 1
}

built=()
for target in "${targets[@]}"; do
  [ -x "$build/tests/fuzz/$target" ] && built+=("$target")
done
status=0
if [ "$jobs" -eq 1 ]; then
  # One after another, each reported as it ends.
  for target in "${targets[@]}"; do
    if [[ " ${built[*]} " != *" $target "* ]]; then
      echo "== $target: not built"
      continue
    fi
    echo "== $target, ${seconds}s"
    fuzz_one "$target"
    report "$target" || status=1
  done
  exit $status
fi

echo "fuzzing ${#built[@]} targets for ${seconds}s each, up to $jobs at once"
running=0
for target in "${built[@]}"; do
  while [ "$running" -ge "$jobs" ]; do
    wait -n
    running=$((running - 1))
  done
  fuzz_one "$target" &
  running=$((running + 1))
done
wait
for target in "${targets[@]}"; do
  if [[ " ${built[*]} " != *" $target "* ]]; then
    echo "== $target: not built"
    continue
  fi
  echo "== $target, ${seconds}s"
  report "$target" || status=1
done
exit $status
