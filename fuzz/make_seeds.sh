#!/usr/bin/env bash
# Rewrites the seed corpora in fuzz/seeds/ from the project's own test inputs: builds the fuzz
# preset's seed maker and runs it into fresh folders.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target zorva_make_seeds >/dev/null
for target in decode_member decode_file round_trip unpack_package qpk_inspect; do
  rm -rf "fuzz/seeds/$target"
  mkdir -p "fuzz/seeds/$target"
done
build/fuzz/bin/zorva_make_seeds fuzz/seeds
