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

# The example's own Wine prefix, apart from the one the tests use.
export WINEPREFIX=$root/$win32/example/wineprefix
state=$root/$win32/example/run
mkdir -p "$state"
if [ -z "${DISPLAY:-}" ]; then
  tests/e2e/xvfb.sh start "$state" >/dev/null
  export DISPLAY
  DISPLAY=$(cat "$state/display")
  trap 'tests/e2e/xvfb.sh stop "$state"' EXIT
  say "no display: started Xvfb on $DISPLAY for this run"
fi
say "preparing Wine (the first run creates a prefix, which takes a little while)"
scripts/wine-run.sh --init

report=$state/installer-report.txt
rm -f "$report"
say "running $out/Setup.exe under Wine; the example installer closes itself after 3 s"
status=0
ZORVA_EXAMPLE_REPORT="Z:${report//\//\\}" ZORVA_EXAMPLE_CLOSE_MS=3000 \
  scripts/wine-run.sh "$out/Setup.exe" || status=$?

if [ -f "$report" ]; then
  installer=$(sed -n 's/^installer: //p' "$report" | tr -d '\r')
  say "the installer started: $installer"
  say "  its command line: $(sed -n 's/^command line: //p' "$report" | tr -d '\r')"
  say "  files it found unpacked beside it:"
  sed -n '/^files:/,$p' "$report" | sed '1d' | tr -d '\r' | sed 's/^ */    /'
  # C:\... lies in the prefix's drive_c, Z:\... is the Unix root.
  folder=${installer%\\*}
  case "$folder" in
    [Cc]:*) unix=$WINEPREFIX/drive_c${folder:2} ;;
    [Zz]:*) unix=${folder:2} ;;
    *) unix= ;;
  esac
  unix=${unix//\\//}
  if [ -n "$unix" ] && [ ! -e "$unix" ]; then
    say "the install folder $folder was removed after the installer ended"
  else
    say "the install folder $folder is still there ($unix)"
  fi
else
  say "the installer did not start (no report)"
fi
say "Setup.exe's exit status: $status"
