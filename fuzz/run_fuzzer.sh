#!/usr/bin/env bash
# Runs one fuzz target from its seeds for a bounded time:
#   run_fuzzer.sh TARGET SEEDS_DIR RUN_DIR [libFuzzer options...]
# New inputs go to RUN_DIR/corpus (emptied first), crashes to RUN_DIR/findings/, and the target's
# temporary files under RUN_DIR/tmp. Every input is bounded in time and memory; a finding fails
# the run.
set -euo pipefail
target=$1 seeds=$2 run=$3
shift 3
rm -rf "$run"
mkdir -p "$run/corpus" "$run/findings" "$run/tmp"
export TMPDIR="$run/tmp"
exec "$target" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$run/findings/" "$@" "$run/corpus" "$seeds"
