#!/usr/bin/env bash
# The records base map at scale: korvane-basemap --records on generated baseline-like
# PubMed XML (bench/gen/make_pubmed_xml.py, files of 30,000 records, gzip) of 100,000
# and 1,000,000 records, with zcat of the same files and the plain Python counter
# bench/peer_count_pairs.py in the same run.
#
#   bench/basemap_scale.sh <build-dir> <work-dir>
#
# BENCH_BASEMAP_SIZES ("100000 1000000") the sizes; BENCH_BASEMAP_PEER (1) runs the
# Python counter too (0: not); BENCH_BASEMAP_FILES keeps the generated files in a folder
# of its own between runs (they take about 10 CPU minutes per million records to make).
# BENCH_MESH_TREE the tree listing (default the 2017 tree of the shared sample folder).
set -euo pipefail
build=$(cd "$1" && pwd)
work=$2
here=$(cd "$(dirname "$0")" && pwd)
basemap="$build/src/basemap/korvane-basemap"
tree=${BENCH_MESH_TREE:-$here/../../shared/samples/mesh/jzsh2000_2017MeshTree.txt}
files=${BENCH_BASEMAP_FILES:-$work/pubmed-xml}
python=/usr/bin/python3
mkdir -p "$files" "$work/records-map"
if [ ! -x "$basemap" ] || [ ! -f "$tree" ] || [ ! -x /usr/bin/time ]; then
  echo "(records map step left out: needs $basemap, $tree and /usr/bin/time)"
  exit 0
fi

# Files of 30,000 records, numbered, their PMIDs apart (the generator steps 20 on
# average); made once (two at a time).
make_files() {
  local count=$1 k pids=()
  for k in $(seq 1 "$count"); do
    local f; f=$(printf '%s/base%04d.xml.gz' "$files" "$k")
    [ -s "$f" ] && continue
    "$python" "$here/gen/make_pubmed_xml.py" -n 30000 --seed "$k" --first-pmid $((10000000 + k * 1300000)) \
      --tree "$tree" --topics 40 -o "$f.tmp.gz" && mv "$f.tmp.gz" "$f" &
    pids+=($!)
    if [ ${#pids[@]} -ge 2 ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
  done
  wait
}

seconds() {  # wall seconds of a /usr/bin/time -v report
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0
              for (i = 1; i <= n; i++) s = s * 60 + p[i]; printf "%.2f", s }' "$1"
}
field() { awk -F': ' -v k="$2" '$1 ~ k {print $2}' "$1"; }

echo "== korvane-basemap --records on baseline-like PubMed XML (30,000 records a file)"
printf '%9s %6s %9s %8s %8s %9s %8s %8s %8s %9s\n' records files "gz MB" "wall s" "cpu s" "peak MiB" \
  "zcat s" "zcat cpu" "peer s" "peer MiB"
for size in ${BENCH_BASEMAP_SIZES:-100000 1000000}; do
  count=$(( (size + 29999) / 30000 ))
  make_files "$count"
  list=$(for k in $(seq 1 "$count"); do printf '%s/base%04d.xml.gz ' "$files" "$k"; done)
  /usr/bin/time -v -o "$work/zcat.txt" sh -c "zcat $list >/dev/null"
  (cd "$work/records-map" && /usr/bin/time -v -o "$work/map.txt" "$basemap" "$tree" --records $list \
     >"$work/map-stdout.txt" 2>"$work/map-stderr.txt")
  peer="-" peer_mem="-"
  if [ "${BENCH_BASEMAP_PEER:-1}" = 1 ]; then
    /usr/bin/time -v -o "$work/peer.txt" "$python" "$here/peer_count_pairs.py" $list >/dev/null
    peer=$(seconds "$work/peer.txt")
    peer_mem=$(awk -v k="$(field "$work/peer.txt" 'Maximum resident')" 'BEGIN {printf "%.0f", k / 1024}')
  fi
  gz=$(du -cbL $list | tail -1 | cut -f1)
  printf '%9d %6d %9.0f %8s %8.2f %9.0f %8s %8.2f %8s %9s\n' "$size" "$count" "$(awk -v b="$gz" 'BEGIN {print b / 1e6}')" \
    "$(seconds "$work/map.txt")" \
    "$(awk -v u="$(field "$work/map.txt" 'User time')" -v s="$(field "$work/map.txt" 'System time')" 'BEGIN {print u + s}')" \
    "$(awk -v k="$(field "$work/map.txt" 'Maximum resident')" 'BEGIN {print k / 1024}')" \
    "$(seconds "$work/zcat.txt")" \
    "$(awk -v u="$(field "$work/zcat.txt" 'User time')" -v s="$(field "$work/zcat.txt" 'System time')" 'BEGIN {print u + s}')" \
    "$peer" "$peer_mem"
  sed 's/^/  /' "$work/map-stdout.txt"
done
