#!/usr/bin/env bash
# Runs each fuzz target for a set time over its seed corpus and a working corpus in the
# build folder, and prints the executions and whether it found anything.
#   tests/fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]
set -uo pipefail
build=${1:?build folder}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
status=0
# Freed blocks are reused sooner, and allocation stacks are kept 8 frames deep (enough
# for a report; every allocation records its stack, and a whole run allocates often).
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=8:malloc_context_size=8}
for target in fuzz_data_file fuzz_readers fuzz_sdf_lines fuzz_base_map fuzz_mesh_tree; do
  # A whole run reaches most of the program: the rare-feature bookkeeping of the
  # entropic schedule, paid per feature and execution, costs a third of each run there.
  case $target in
    fuzz_readers | fuzz_base_map) schedule=-entropic=0 ;;
    *) schedule= ;;
  esac
  exe="$build/tests/fuzz/$target"
  [ -x "$exe" ] || { echo "== $target: not built"; continue; }
  work="$build/fuzz-corpus/$target"
  crashes="$build/fuzz-crashes/$target"
  mkdir -p "$work" "$crashes"
  log="$build/fuzz-$target.log"
  echo "== $target, ${seconds}s"
  "$exe" -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=2048 $schedule \
    -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "$here/corpus/$target" \
    >"$log" 2>&1
  rc=$?
  execs=$(awk '/stat::number_of_executed_units/ {print $NF}' "$log")
  corpus=$(ls "$work" | wc -l)
  if [ $rc -eq 0 ]; then
    echo "   executions ${execs:-?}, working corpus $corpus inputs, nothing found"
  else
    status=1
    echo "   FOUND a fault (exit $rc) after ${execs:-?} executions; input in $crashes, log $log:"
    grep -m 5 -E 'ERROR|SUMMARY|==[0-9]+==' "$log" | sed 's/^/   /'
  fi
done
exit $status
