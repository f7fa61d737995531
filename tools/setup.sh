#!/usr/bin/env bash
# Installs what a make target needs and the machine lacks, from Debian's packages.
#   tools/setup.sh run|test|bench|fuzz|windows
# Each check looks for the tool or header itself, so a machine that has everything
# installs nothing and needs no network. The package lists are refreshed once, and only
# when something is missing.
set -euo pipefail

target=${1:-test}
need=()

want_cmd() { command -v "$1" >/dev/null 2>&1 || need+=("$2"); }
want_file() { [ -e "$1" ] || need+=("$2"); }
want_glob() { compgen -G "$1" >/dev/null || need+=("$2"); }
want_py() { /usr/bin/python3 -c "import $1" >/dev/null 2>&1 || need+=("$2"); }

# Everything builds the program.
want_cmd make make
want_cmd cmake cmake
want_cmd g++ g++

# The record readers of korvane-merge and korvane-basemap: expat (PubMed XML) and zlib
# (gzip-compressed downloads).
want_records() {
  want_file /usr/include/expat.h libexpat1-dev
  want_file /usr/include/zlib.h zlib1g-dev
}

case "$target" in
  run)
    want_records
    want_file /usr/include/igraph/igraph.h libigraph-dev
    ;;
  test)
    want_records
    want_file /usr/include/igraph/igraph.h libigraph-dev
    want_file /usr/include/gtest/gtest.h libgtest-dev
    want_file /usr/include/gmock/gmock.h libgmock-dev
    want_file /usr/bin/python3 python3
    want_py dbfread python3-dbfread
    want_py scipy python3-scipy
    want_py pandas python3-pandas
    # pajek.net read as researchers read it.
    want_py networkx python3-networkx
    want_cmd tmux tmux
    want_cmd rsvg-convert librsvg2-bin
    want_cmd pspp pspp
    # Fault injection of the end-to-end tests (a full disk or a failing read on one file).
    want_cmd strace strace
    # The Windows build and its tests under wine (64-bit console programs need only wine64).
    want_cmd x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
    want_file /usr/lib/wine/wine64 wine64
    ;;
  bench)
    want_records
    want_file /usr/include/igraph/igraph.h libigraph-dev
    want_file /usr/include/benchmark/benchmark.h libbenchmark-dev
    want_file /usr/bin/python3 python3
    want_py Bio python3-biopython
    want_cmd valgrind valgrind
    want_file /usr/bin/time time
    ;;
  fuzz)
    want_records
    want_file /usr/include/igraph/igraph.h libigraph-dev
    want_cmd clang++ clang
    want_glob '/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' libclang-rt-14-dev
    ;;
  windows)
    want_cmd x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
    ;;
  *)
    echo "setup.sh: unknown target '$target' (run, test, bench, fuzz or windows)" >&2
    exit 2
    ;;
esac

[ ${#need[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
  else
    echo "setup.sh: these packages are missing and installing them needs root: ${need[*]}" >&2
    exit 1
  fi
fi
echo "setup.sh: installing ${need[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >&2
