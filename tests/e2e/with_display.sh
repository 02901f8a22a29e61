#!/usr/bin/env bash
# Runs a command on the end-to-end tests' X display.
#   with_display.sh STATE_DIR COMMAND [ARGS...]
set -u
state=${1:?usage: with_display.sh STATE_DIR COMMAND [ARGS...]}
shift
[ -f "$state/display" ] || { echo "with_display: no display (the Xvfb fixture did not run)" >&2; exit 2; }
DISPLAY=$(cat "$state/display")
export DISPLAY
exec "$@"
