#!/usr/bin/env bash
# Benchmarks of korvane.
#
#   bench/run.sh <build-dir>
#
# 1. Runs every Google Benchmark executable found in <build-dir>/bench/.
# 2. Generates a PubMed download and a base map in a temporary folder, runs the
#    whole program on them in batch mode (standard input /dev/null: the PubMed
#    choice) and prints wall time, peak memory and the bytes it wrote.
# 3. The same for a Web of Knowledge download of the same size (input "2").
# 4. The dd floor: the time dd (bs=1M) takes to write as many bytes, for comparison.
#
# Sizes (environment): BENCH_RECORDS (10000), BENCH_POINTS (2000 map points),
# BENCH_VOCAB (3000 distinct headings to draw from), BENCH_SEED (1). Each run and each
# dd floor is repeated BENCH_REPEAT (3) times; the median time is shown.
# BENCH_KEEP=1 keeps the temporary folder.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <build-dir>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
gen="$here/gen"
program="$build/src/app/korvane"
records=${BENCH_RECORDS:-10000}
points=${BENCH_POINTS:-2000}
vocab=${BENCH_VOCAB:-3000}
seed=${BENCH_SEED:-1}
repeat=${BENCH_REPEAT:-3}
python=$(command -v python3)

# ---------------------------------------------------------------- Google Benchmark
if [ -d "$build/bench" ]; then
  found=0
  for exe in "$build"/bench/*; do
    if [ -f "$exe" ] && [ -x "$exe" ]; then
      found=1
      echo "== $(basename "$exe")"
      "$exe"
    fi
  done
  [ $found -eq 1 ] || echo "(no benchmark executables in $build/bench)"
else
  echo "(no $build/bench folder: Google Benchmark executables not built)"
fi

if [ ! -x "$program" ]; then
  echo "korvane not found at $program: build it first" >&2
  exit 1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/korvane-bench.XXXXXX")
if [ "${BENCH_KEEP:-}" = "1" ]; then
  echo "(keeping $tmp)"
else
  trap 'rm -rf "$tmp"' EXIT
fi

echo
echo "== generating inputs: $records records, $points map points, vocabulary $vocab"
"$python" "$gen/make_pubmed.py" -n "$records" --seed "$seed" --vocab "$vocab" -o "$tmp/pubmed.txt"
"$python" "$gen/make_wos.py" -n "$records" --seed "$seed" --vocab "$vocab" -o "$tmp/wos.txt"
"$python" "$gen/make_basemap.py" -n "$points" --seed "$seed" -o "$tmp/korvane.dbf"
ls -l "$tmp"/pubmed.txt "$tmp"/wos.txt "$tmp"/korvane.dbf | awk '{print "  " $5 " bytes  " $NF}'

# Runs the program in folder $1 with standard input from file $2; sets
# wall (seconds), peak_kib and status.
measure() {
  local dir=$1 input=$2
  if [ -x /usr/bin/time ]; then
    set +e
    (cd "$dir" && /usr/bin/time -v -o "$tmp/time.txt" "$program" <"$input" >"$tmp/stdout.txt" 2>"$tmp/stderr.txt")
    status=$?
    set -e
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
             n = split($2, p, ":"); s = 0
             for (i = 1; i <= n; i++) s = s * 60 + p[i]
             printf "%.2f", s }' "$tmp/time.txt")
    peak_kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tmp/time.txt")
  else
    # No /usr/bin/time: measure through Python's view of its child.
    set +e
    read -r wall peak_kib status < <("$python" - "$dir" "$input" "$program" "$tmp" <<'PY'
import resource, subprocess, sys, time
d, inp, exe, tmp = sys.argv[1:5]
t0 = time.monotonic()
with open(inp, "rb") as i, open(tmp + "/stdout.txt", "wb") as o, open(tmp + "/stderr.txt", "wb") as e:
    rc = subprocess.call([exe], cwd=d, stdin=i, stdout=o, stderr=e)
wall = time.monotonic() - t0
print("%.2f %d %d" % (wall, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, rc))
PY
)
    set -e
  fi
}

# Sum of the sizes of the files the program wrote in folder $1.
written_bytes() {
  find "$1" -maxdepth 1 -type f ! -name data.txt ! -name korvane.dbf -printf '%s\n' |
    awk '{s += $1} END {printf "%.0f\n", s}'
}
output_bytes() {
  local s=0 f
  for f in ti.dbf ti.dbt au.dbf mh.dbf qualif.dbf matrix.txt labels.sps vos.txt pajek.vec string.wos; do
    [ -f "$1/$f" ] && s=$((s + $(stat -c %s "$1/$f")))
  done
  echo $s
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

run_case() {
  local name=$1 download=$2 answer=$3
  local dir="$tmp/run-$name" walls="" peak_max=0 rep
  if [ -n "$answer" ]; then
    printf '%s' "$answer" >"$tmp/stdin.txt"
  else
    : >"$tmp/stdin.txt"
  fi
  for rep in $(seq "$repeat"); do
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$download" "$dir/data.txt"
    cp "$tmp/korvane.dbf" "$dir/korvane.dbf"
    measure "$dir" "$( [ -n "$answer" ] && echo "$tmp/stdin.txt" || echo /dev/null )"
    walls="$walls $wall"
    [ "$peak_kib" -gt "$peak_max" ] && peak_max=$peak_kib
  done
  wall=$(printf '%s\n' $walls | median)
  peak_kib=$peak_max
  last_wall=$wall
  local all outs
  all=$(written_bytes "$dir")
  outs=$(output_bytes "$dir")
  echo
  echo "== korvane, $name download, $records records, $points map points"
  echo "exit status      $status"
  if [ "$status" -ne 0 ]; then
    echo "standard error:"; tail -c 2000 "$tmp/stderr.txt"; echo
  fi
  echo "wall time        $wall s (median of$walls)"
  awk -v k="$peak_kib" 'BEGIN {printf "peak memory      %.1f MiB\n", k / 1024}'
  echo "bytes written    $all (user outputs $outs)"
  last_bytes=$all
  total_bytes=$((total_bytes + all))
}

total_bytes=0
run_case PubMed "$tmp/pubmed.txt" ""
pubmed_bytes=$last_bytes
pubmed_wall=$last_wall
run_case WebOfKnowledge "$tmp/wos.txt" "2"
wos_bytes=$last_bytes
wos_wall=$last_wall

# ---------------------------------------------------------------- dd floor
dd_floor() {
  local bytes=$1 full rem t0 t1 times="" rep
  full=$((bytes / 1048576))
  rem=$((bytes % 1048576))
  for rep in $(seq "$repeat"); do
    rm -f "$tmp/dd.out"
    t0=$(date +%s.%N)
    dd if=/dev/zero of="$tmp/dd.out" bs=1M count="$full" status=none
    if [ "$rem" -gt 0 ]; then
      dd if=/dev/zero of="$tmp/dd.out" bs="$rem" count=1 oflag=append conv=notrunc status=none
    fi
    t1=$(date +%s.%N)
    times="$times $(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", b - a}')"
    rm -f "$tmp/dd.out"
  done
  floor=$(printf '%s\n' $times | median)
  echo "dd floor         $floor s for $bytes bytes (bs=1M; median of$times)"
}
echo
echo "== dd floor (same byte counts)"
dd_floor "$pubmed_bytes"
awk -v w="$pubmed_wall" -v f="$floor" 'BEGIN {printf "PubMed run / dd  %.1f x\n", w / f}'
dd_floor "$wos_bytes"
awk -v w="$wos_wall" -v f="$floor" 'BEGIN {printf "WoK run / dd     %.1f x\n", w / f}'
