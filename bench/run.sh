#!/usr/bin/env bash
# Benchmarks of korvane.
#
#   bench/run.sh <build-dir>
#
# 1. Runs every Google Benchmark executable found in <build-dir>/bench/.
# 2. Generates a PubMed download and a base map in a temporary folder, runs the
#    whole program on them in batch mode (standard input /dev/null: the PubMed
#    choice) and prints wall time, peak memory, the bytes it leaves, and the bytes it
#    read and wrote (/proc/<pid>/io) against its inputs and the bytes it leaves.
# 3. The same for a Web of Knowledge download of the same size (input "2").
# 4. The Biopython peer (bench/peer_biopython.py) on the same PubMed download, run
#    alternately with korvane: medians of both wall times and their ratio.
# 5. The dd floor: the time dd (bs=1M) takes to write as many bytes, for comparison.
#    Then PubMed downloads of 1,000 and 10,000 records with the generated 2,000-point map
#    and a generated full-size map of 26,000 points (bench/gen/make_fullmap.py): time,
#    bytes read and written (/proc/<pid>/io), peak memory, the dd floor, and their ratio.
# 6. Scale: downloads of 10,000 and 100,000 records (400,000 with BENCH_LARGE=1) with the
#    full-size map, in one table with the dd floor and the Biopython peer (see there).
# 7. korvane-basemap on the whole 2017 MeSH tree of the shared sample folder (wall time,
#    peak memory, points, size of the map), then korvane on the 10,000-record PubMed
#    download of step 5 with that map.
#
# Sizes (environment): BENCH_RECORDS (10000), BENCH_POINTS (2000 map points),
# BENCH_VOCAB (3000 distinct headings to draw from), BENCH_SEED (1). Each run and each
# dd floor is repeated BENCH_REPEAT (3) times; the median time is shown. The scale
# step runs 400,000 records as well with BENCH_LARGE=1 (about 1 GB of download and 20 GB
# of outputs on the way: check the free space first), each size BENCH_SCALE_REPEAT (1)
# times.
# BENCH_KEEP=1 keeps the temporary folder. BENCH_MESH_TREE names the tree listing of
# step 7 (default: <source root>/../shared/samples/mesh/jzsh2000_2017MeshTree.txt);
# step 7 is left out when it or korvane-basemap is missing. BENCH_FULLMAP sets the points
# of the full-size map of step 5.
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
  local all outs inputs io
  all=$(written_bytes "$dir")
  outs=$(output_bytes "$dir")
  inputs=$(($(stat -c %s "$download") + $(stat -c %s "$tmp/korvane.dbf")))
  # Bytes through read and write calls, from one more run.
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$download" "$dir/data.txt"
  cp "$tmp/korvane.dbf" "$dir/korvane.dbf"
  io=$("$python" "$here/measure.py" "$dir" "$( [ -n "$answer" ] && echo "$tmp/stdin.txt" || echo /dev/null )" \
         "$tmp/stdout.txt" "$tmp/stderr.txt" "$program")
  echo
  echo "== korvane, $name download, $records records, $points map points"
  echo "exit status      $status"
  if [ "$status" -ne 0 ]; then
    echo "standard error:"; tail -c 2000 "$tmp/stderr.txt"; echo
  fi
  echo "wall time        $wall s (median of$walls)"
  awk -v k="$peak_kib" 'BEGIN {printf "peak memory      %.1f MiB\n", k / 1024}'
  echo "bytes left       $all (user outputs $outs)"
  set -- $io
  awk -v r="$5" -v w="$6" -v i="$inputs" -v l="$all" 'BEGIN {
    printf "bytes read       %.0f (%.2f times the inputs, %.0f bytes)\n", r, r / i, i
    printf "bytes written    %.0f (%.2f times the bytes left)\n", w, w / l }'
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

# ---------------------------------------------------------------- Biopython peer
# The same PubMed download through bench/peer_biopython.py (Debian's python3-biopython
# under /usr/bin/python3), which parses it and writes only a 0/1 matrix. The two
# programs run alternately, BENCH_REPEAT times each, so that load on the machine falls
# on both alike; medians of the wall times and the ratio.
if /usr/bin/python3 -c "import Bio" >/dev/null 2>&1; then
  peer_walls=""
  korvane_walls=""
  for rep in $(seq "$repeat"); do
    dir="$tmp/run-peer"
    rm -rf "$dir" && mkdir -p "$dir"
    cp "$tmp/pubmed.txt" "$dir/data.txt"
    t0=$(date +%s.%N)
    /usr/bin/python3 "$here/peer_biopython.py" "$dir/data.txt" "$dir/matrix.csv"
    t1=$(date +%s.%N)
    peer_walls="$peer_walls $(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.2f", b - a}')"
    rm -rf "$dir" && mkdir -p "$dir"
    cp "$tmp/pubmed.txt" "$dir/data.txt"
    cp "$tmp/korvane.dbf" "$dir/korvane.dbf"
    measure "$dir" /dev/null
    korvane_walls="$korvane_walls $wall"
  done
  peer_wall=$(printf '%s\n' $peer_walls | median)
  korvane_wall=$(printf '%s\n' $korvane_walls | median)
  echo
  echo "== side by side: korvane and the Biopython peer, PubMed download, $records records"
  echo "korvane          $korvane_wall s (median of$korvane_walls)"
  echo "Biopython peer   $peer_wall s (median of$peer_walls)"
  awk -v k="$korvane_wall" -v b="$peer_wall" 'BEGIN {printf "korvane / peer   %.2f\n", (b > 0 ? k / b : 0)}'
else
  echo
  echo "(Biopython missing: tools/setup.sh bench installs python3-biopython; no peer run)"
fi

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

# ---------------------------------------------------------------- full-size base map
# PubMed downloads of 1,000 and 10,000 records against the generated 2,000-point map and
# a full-size map (BENCH_FULLMAP points, 26000; bench/gen/make_fullmap.py). For each case,
# medians of BENCH_REPEAT runs: wall, user and system time, the bytes the process read
# and wrote (/proc/<pid>/io, through bench/measure.py), and the dd floor for the bytes
# written; peak memory is the largest of the runs. Then what the full map costs at each
# size, against the small map.
fullmap_points=${BENCH_FULLMAP:-26000}
echo
echo "== base maps of 2000 and $fullmap_points points, PubMed downloads of 1000 and 10000 records"
"$python" "$gen/make_basemap.py" -n 2000 --seed "$seed" -o "$tmp/map-2000.dbf"
"$python" "$gen/make_fullmap.py" -n "$fullmap_points" --seed "$seed" -o "$tmp/map-$fullmap_points.dbf"
for n in 1000 10000; do
  "$python" "$gen/make_pubmed.py" -n "$n" --seed "$seed" --vocab "$vocab" -o "$tmp/pubmed-$n.txt"
done
ls -l "$tmp"/map-*.dbf "$tmp"/pubmed-*.txt | awk '{print "  " $5 " bytes  " $NF}'

# Runs the program $repeat times on download $1 with map $2; sets map_line to the
# medians "wall user system read written" and map_peak to the largest peak (KiB).
map_case() {
  local download=$1 map=$2 dir="$tmp/run-map" rep runs="" line
  map_peak=0
  for rep in $(seq "$repeat"); do
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$download" "$dir/data.txt"
    cp "$map" "$dir/korvane.dbf"
    line=$("$python" "$here/measure.py" "$dir" /dev/null "$tmp/stdout.txt" "$tmp/stderr.txt" "$program")
    # wall user system peak_kib read written status
    set -- $line
    if [ "$7" -ne 0 ]; then
      echo "exit status $7; standard error:"; tail -c 2000 "$tmp/stderr.txt"; echo
    fi
    [ "$4" -gt "$map_peak" ] && map_peak=$4
    runs="$runs$1 $2 $3 $5 $6"$'\n'
  done
  map_line=$(printf '%s' "$runs" | awk '
    { for (c = 1; c <= 5; c++) v[c, NR] = $c }
    END {
      for (c = 1; c <= 5; c++) {
        n = 0
        for (r = 1; r <= NR; r++) a[++n] = v[c, r]
        for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
        printf "%s%s", a[int((n + 1) / 2)], (c < 5 ? " " : "\n")
      }
    }')
}

printf '%8s %7s %7s %7s %7s %9s %9s %9s %8s\n' records points wall user system "read MB" "writ. MB" "peak MiB" "dd s"
for n in 1000 10000; do
  for pts in 2000 "$fullmap_points"; do
    map_case "$tmp/pubmed-$n.txt" "$tmp/map-$pts.dbf"
    set -- $map_line
    dd_floor "$5" >/dev/null
    printf '%8s %7s %7s %7s %7s %9.1f %9.1f %9.1f %8s\n' "$n" "$pts" "$1" "$2" "$3" \
      "$(awk -v b="$4" 'BEGIN {print b / 1e6}')" "$(awk -v b="$5" 'BEGIN {print b / 1e6}')" \
      "$(awk -v k="$map_peak" 'BEGIN {print k / 1024}')" "$floor"
    eval "wall_${n}_$pts=$1"
  done
  eval "small=\$wall_${n}_2000 full=\$wall_${n}_$fullmap_points"
  awk -v n="$n" -v s="$small" -v f="$full" -v p="$fullmap_points" \
    'BEGIN {printf "  %s records: the %s-point map takes %.2f times the time of the 2000-point map\n", n, p, (s > 0 ? f / s : 0)}'
done

# ---------------------------------------------------------------- scale
# Large studies: PubMed downloads of 10,000 and 100,000 records (and 400,000 with
# BENCH_LARGE=1), each with the full-size map, one run each (BENCH_SCALE_REPEAT). One
# table: wall, user and system time, peak memory (/usr/bin/time -v), bytes read and
# written (/proc/<pid>/io), the bytes the run leaves, the dd floor for those bytes and
# the run's time against it (wall, and user + system for a machine under load), and the
# Biopython peer's time on the same download, run right after korvane, and the ratio.
scale_sizes="10000 100000"
[ "${BENCH_LARGE:-}" = "1" ] && scale_sizes="$scale_sizes 400000"
scale_repeat=${BENCH_SCALE_REPEAT:-1}
echo
echo "== scale: PubMed downloads of $(echo $scale_sizes | sed 's/ /, /g') records, $fullmap_points-point map"
scale_rows=""
for n in $scale_sizes; do
  download="$tmp/pubmed-$n.txt"
  [ -f "$download" ] || "$python" "$gen/make_pubmed.py" -n "$n" --seed "$seed" --vocab "$vocab" -o "$download"
  dir="$tmp/run-scale"
  runs=""
  peak_max=0
  for rep in $(seq "$scale_repeat"); do
    rm -rf "$dir" && mkdir -p "$dir"
    cp "$download" "$dir/data.txt"
    cp "$tmp/map-$fullmap_points.dbf" "$dir/korvane.dbf"
    line=$(/usr/bin/time -v -o "$tmp/time.txt" "$python" "$here/measure.py" "$dir" /dev/null \
             "$tmp/stdout.txt" "$tmp/stderr.txt" "$program")
    set -- $line
    if [ "$7" -ne 0 ]; then
      echo "exit status $7 at $n records; standard error:"; tail -c 2000 "$tmp/stderr.txt"; echo
    fi
    peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tmp/time.txt")
    [ "$peak" -gt "$peak_max" ] && peak_max=$peak
    runs="$runs$1 $2 $3 $5 $6"$'\n'
  done
  left=$(written_bytes "$dir")
  rm -rf "$dir"
  set -- $(printf '%s' "$runs" | sort -n | awk '{v[NR] = $0} END {print v[int((NR + 1) / 2)]}')
  wall=$1 user=$2 sys=$3 rd=$4 wr=$5
  dd_floor "$left" >/dev/null
  peer="-"
  if /usr/bin/python3 -c "import Bio" >/dev/null 2>&1; then
    rm -rf "$tmp/run-peer" && mkdir -p "$tmp/run-peer"
    t0=$(date +%s.%N)
    /usr/bin/python3 "$here/peer_biopython.py" "$download" "$tmp/run-peer/matrix.csv"
    t1=$(date +%s.%N)
    peer=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.2f", b - a}')
    rm -rf "$tmp/run-peer"
  fi
  scale_rows="$scale_rows$n $wall $user $sys $peak_max $rd $wr $left $floor $peer"$'\n'
done
printf '%8s %8s %7s %7s %9s %9s %9s %9s %7s %7s %9s %8s %8s\n' records "wall s" user system \
  "peak MiB" "read MB" "writ. MB" "left MB" "dd s" "/ dd" "cpu / dd" "peer s" "/ peer"
printf '%s' "$scale_rows" | while read -r n wall user sys peak rd wr left floor peer; do
  awk -v n="$n" -v w="$wall" -v u="$user" -v s="$sys" -v p="$peak" -v r="$rd" -v x="$wr" \
      -v l="$left" -v f="$floor" -v q="$peer" 'BEGIN {
    printf "%8s %8s %7s %7s %9.1f %9.1f %9.1f %9.1f %7s %7.1f %9.1f %8s %8s\n", n, w, u, s,
      p / 1024, r / 1e6, x / 1e6, l / 1e6, f, (f > 0 ? w / f : 0), (f > 0 ? (u + s) / f : 0), q,
      (q != "-" && q > 0 ? sprintf("%.2f", w / q) : "-") }'
done

# ---------------------------------------------------------------- base map of all MeSH
basemap="$build/src/basemap/korvane-basemap"
tree=${BENCH_MESH_TREE:-$here/../../shared/samples/mesh/jzsh2000_2017MeshTree.txt}
echo
if [ ! -x "$basemap" ] || [ ! -f "$tree" ] || [ ! -x /usr/bin/time ]; then
  echo "(korvane-basemap step left out: needs $basemap, $tree and /usr/bin/time)"
  exit 0
fi
echo "== korvane-basemap, whole MeSH tree $(basename "$tree") ($(($(wc -l <"$tree") - 1)) lines)"
walls="" peak_max=0
for rep in $(seq "$repeat"); do
  rm -rf "$tmp/basemap" && mkdir -p "$tmp/basemap"
  (cd "$tmp/basemap" && /usr/bin/time -v -o "$tmp/time.txt" "$basemap" "$tree" >"$tmp/stdout.txt")
  walls="$walls $(awk -F': ' '/Elapsed \(wall clock\)/ {
                 n = split($2, p, ":"); s = 0
                 for (i = 1; i <= n; i++) s = s * 60 + p[i]
                 printf "%.2f", s }' "$tmp/time.txt")"
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tmp/time.txt")
  [ "$peak" -gt "$peak_max" ] && peak_max=$peak
done
sed 's/^/  /' "$tmp/stdout.txt"
echo "wall time        $(printf '%s\n' $walls | median) s (median of$walls)"
awk -v k="$peak_max" 'BEGIN {printf "peak memory      %.1f MiB\n", k / 1024}'
echo "korvane.dbf      $(stat -c %s "$tmp/basemap/korvane.dbf") bytes"


# The 10,000-record download of the step before, against this map.
mesh_points=$(sed -n 's/.*: \([0-9]*\) points.*/\1/p' "$tmp/stdout.txt")
map_case "$tmp/pubmed-10000.txt" "$tmp/basemap/korvane.dbf"
set -- $map_line
dd_floor "$5" >/dev/null
echo
echo "== korvane on the 10000-record PubMed download with the map of all MeSH"
printf '%8s %7s %7s %7s %7s %9s %9s %9s %8s\n' records points wall user system "read MB" "writ. MB" "peak MiB" "dd s"
printf '%8s %7s %7s %7s %7s %9.1f %9.1f %9.1f %8s\n' 10000 "$mesh_points" "$1" "$2" "$3" \
  "$(awk -v b="$4" 'BEGIN {print b / 1e6}')" "$(awk -v b="$5" 'BEGIN {print b / 1e6}')" \
  "$(awk -v k="$map_peak" 'BEGIN {print k / 1024}')" "$floor"

# ------------------------------------------------------ records base map at scale
echo
"$here/basemap_scale.sh" "$build" "$tmp"
