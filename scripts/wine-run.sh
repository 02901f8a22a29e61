#!/usr/bin/env bash
# Runs a Win32 program under Wine, quietly and without any first-run dialog.
#   wine-run.sh PROGRAM [ARGS...]   run PROGRAM and pass on its exit status
#   wine-run.sh --init              create the Wine prefix (once; later calls return at once)
# WINEPREFIX chooses the prefix; the build sets it to a folder of its own.
set -u
export WINEPREFIX=${WINEPREFIX:-${HOME:-/root}/.cache/zorva-wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win32
# No Mono or Gecko installers: none of our programs needs them, and there is no network.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

if [ "${1:-}" = "--init" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1
    wineserver --wait
  fi
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wine-run: could not create the prefix $WINEPREFIX" >&2; exit 1; }
  exit 0
fi
exec wine "$@"
