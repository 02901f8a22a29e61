#!/usr/bin/env bash
# The README's first command: builds everything (host and win32), bundles the example
# application into build/example-setup/ and runs that setup under Wine, headless in an Xvfb
# display of its own when there is no DISPLAY. Prints what happened: the installer's start,
# the files it found unpacked, whether the install folder was removed, and the exit status.
#
# ZORVA_HOST_BUILD, ZORVA_WIN32_BUILD and ZORVA_EXAMPLE_OUT choose other build and output
# folders (defaults build/host, build/win32, build/example-setup).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

host=${ZORVA_HOST_BUILD:-build/host}
win32=${ZORVA_WIN32_BUILD:-build/win32}
out=${ZORVA_EXAMPLE_OUT:-build/example-setup}
say() { echo "run-example: $*"; }

scripts/install-deps.sh
for preset in host win32; do
  dir=$host
  [ "$preset" = win32 ] && dir=$win32
  say "building the $preset preset in $dir"
  cmake --preset "$preset" -B "$dir" >/dev/null
  cmake --build "$dir" | tail -n 1
done

say "bundling examples/ into $out"
"$host/bin/qpk" bundle "$win32/example/package" -o "$out" --splash "$win32/example/setup.bmp" \
  --launcher "$win32/bin/Setup.exe" | sed 's/^/  /'

# qpk try runs the setup under Wine (in the example's own prefix, apart from the one the tests
# use; on an Xvfb display of its own when there is no DISPLAY) with a TEMP of its own, and
# reports the install folder, the files unpacked into it, the installer's start, the folder's
# removal and the launcher's exit status. The example installer also writes what it saw.
export WINEPREFIX=$root/$win32/example/wineprefix
state=$root/$win32/example/run
mkdir -p "$state"
report=$state/installer-report.txt
rm -f "$report"
say "running $out/Setup.exe with qpk try (the first run creates a Wine prefix, which takes a"
say "little while); the example installer closes itself after 3 s"
status=0
ZORVA_EXAMPLE_REPORT="Z:${report//\//\\}" ZORVA_EXAMPLE_CLOSE_MS=3000 \
  "$host/bin/qpk" try "$out" --timeout 30 | sed 's/^/  /' || status=$?

if [ -f "$report" ]; then
  say "the installer saw its command line: $(sed -n 's/^command line: //p' "$report" | tr -d '\r')"
  say "  and these files beside it:"
  sed -n '/^files:/,$p' "$report" | sed '1d' | tr -d '\r' | sed 's/^ */    /'
fi
exit "$status"
