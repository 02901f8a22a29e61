#!/usr/bin/env bash
# Starts and stops the X display that the end-to-end tests show their windows on.
#   xvfb.sh start STATE_DIR   start Xvfb on the first free display of :90 to :120 and write
#                             its name to STATE_DIR/display (or keep the one it names, when
#                             that still runs)
#   xvfb.sh stop STATE_DIR    end the Wine programs of the tests' prefix, then that Xvfb
# WINEPREFIX names the tests' Wine prefix.
set -u
command=${1:?usage: xvfb.sh start|stop STATE_DIR}
state=${2:?usage: xvfb.sh start|stop STATE_DIR}
SCREEN=1024x768x24

case "$command" in
  start)
    mkdir -p "$state"
    # A display this state directory started and that still answers is used again: a repeated
    # run (ctest --repeat) starts the fixture once for every repeat and stops it only at the end.
    if [ -f "$state/display" ] && [ -f "$state/xvfb.pid" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null &&
      xdpyinfo -display "$(cat "$state/display")" >/dev/null 2>&1; then
      echo "xvfb: display $(cat "$state/display") (process $(cat "$state/xvfb.pid")), still running"
      exit 0
    fi
    rm -f "$state/display" "$state/xvfb.pid"
    for n in $(seq 90 120); do
      [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
      # Detached, with no descriptor of CTest's, so that the test that starts it can end.
      setsid Xvfb ":$n" -screen 0 "$SCREEN" -nolisten tcp </dev/null >"$state/xvfb.log" 2>&1 &
      pid=$!
      for _ in $(seq 100); do
        if xdpyinfo -display ":$n" >/dev/null 2>&1; then
          echo ":$n" >"$state/display"
          echo "$pid" >"$state/xvfb.pid"
          echo "xvfb: display :$n ($SCREEN), process $pid"
          exit 0
        fi
        kill -0 "$pid" 2>/dev/null || break  # lost the race for this number: try the next
        sleep 0.1
      done
      kill "$pid" 2>/dev/null
    done
    echo "xvfb: no free display in :90 to :120" >&2
    exit 1
    ;;
  stop)
    if [ -n "${WINEPREFIX:-}" ] && [ -f "$WINEPREFIX/system.reg" ]; then
      wineserver -k >/dev/null 2>&1
    fi
    if [ -f "$state/xvfb.pid" ]; then
      kill "$(cat "$state/xvfb.pid")" 2>/dev/null
      rm -f "$state/xvfb.pid" "$state/display"
    fi
    exit 0
    ;;
  *)
    echo "usage: xvfb.sh start|stop STATE_DIR" >&2
    exit 2
    ;;
esac
