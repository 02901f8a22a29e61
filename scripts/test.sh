#!/usr/bin/env bash
# Builds the host, win32 and fuzz trees and runs every test in one CTest run: the host tests
# natively (under AddressSanitizer and UndefinedBehaviorSanitizer), the win32 tests under Wine,
# and a short run of each fuzz target from its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

for preset in host win32 fuzz; do
  cmake --preset "$preset" -DZORVA_WERROR=ON >/dev/null
  cmake --build --preset "$preset"
done

# One CTest project over both trees, so that one summary counts every test.
cat > build/CTestTestfile.cmake <<'CTEST'
subdirs("host")
subdirs("win32")
subdirs("fuzz")
CTEST
jobs=$(nproc)
exec ctest --test-dir build --output-on-failure -j "$jobs" "$@"
