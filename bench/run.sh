#!/usr/bin/env bash
# Builds the optimised host tree and runs the codec benchmark on the corpus, building the corpus
# first when it is missing.
#   bench/run.sh [codec_bench options]     BUILD_DIR (default build/host-release), CORPUS_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/host-release}
corpus=${CORPUS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zorva-bench-corpus}

if [ ! -f "$corpus/SUMMARY.txt" ]; then
  "$root/bench/make-corpus.sh" "$corpus" >&2
fi
cmake --preset host-release -B "$build" -S "$root" >/dev/null
cmake --build "$build" --target codec_bench >/dev/null
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
"$build/bin/codec_bench" "$corpus" "$@"
