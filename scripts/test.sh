#!/usr/bin/env bash
# Builds the host and win32 trees and runs every test in one CTest run: the host tests natively
# (under AddressSanitizer and UndefinedBehaviorSanitizer), the win32 tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

for preset in host win32; do
  cmake --preset "$preset" -DZORVA_WERROR=ON >/dev/null
  cmake --build --preset "$preset"
done

# One CTest project over both trees, so that one summary counts every test.
cat > build/CTestTestfile.cmake <<'CTEST'
subdirs("host")
subdirs("win32")
CTEST
jobs=$(nproc)
exec ctest --test-dir build --output-on-failure -j "$jobs" "$@"
