#!/usr/bin/env bash
# Builds the optimised host tree and measures qpk pack, verify and extract (peak resident memory,
# MB/s, processor use) on one file of 3 GiB, 8 files of 300 MB and 5,000 small files made from
# the corpus, building the corpus first when it is missing, then qpk list, verify and extract on a million
# and on three million tiny records. Needs about 12 GB free in WORK_DIR; with --catalogue, only
# the huge catalogues are measured (about 70 MB free, no corpus).
#   bench/qpk-memory.sh [--catalogue] [REFERENCE_QPK]
#                                          BUILD_DIR (default build/host-release), CORPUS_DIR,
#                                          WORK_DIR (default $CORPUS_DIR/../zorva-qpk-memory)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/host-release}
corpus=${CORPUS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zorva-bench-corpus}
work=${WORK_DIR:-$(dirname "$corpus")/zorva-qpk-memory}

catalogue_only=0
if [ "${1:-}" = "--catalogue" ]; then
  catalogue_only=1
  shift
fi
if [ "$catalogue_only" = 0 ] && [ ! -f "$corpus/SUMMARY.txt" ]; then
  "$root/bench/make-corpus.sh" "$corpus" >&2
fi
cmake --preset host-release -B "$build" -S "$root" >/dev/null
cmake --build "$build" --target qpk qpk_memory >/dev/null
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
if [ "$catalogue_only" = 1 ]; then
  "$build/bin/qpk_memory" --catalogue "$build/bin/qpk" "$work" "$@"
else
  "$build/bin/qpk_memory" "$build/bin/qpk" "$corpus" "$work" "$@"
fi
