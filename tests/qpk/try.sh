#!/usr/bin/env bash
# qpk try on real bundles under Wine, each on an Xvfb display of qpk's own: a sound bundle of
# the example application, whose installer waits for its user and is closed after --timeout
# (with a screenshot while it runs); one whose package holds no Installer.exe; and the message
# when Wine is not installed.
#   try.sh QPK WIN32_TREE WORK
set -u
QPK=${1:?usage: try.sh QPK WIN32_TREE WORK}
WIN32=${2:?usage: try.sh QPK WIN32_TREE WORK}
WORK=${3:?usage: try.sh QPK WIN32_TREE WORK}
if [ ! -f "$WIN32/bin/Setup.exe" ] || [ ! -f "$WIN32/example/package/Installer.exe" ]; then
  echo "skipped: no win32 build at $WIN32 (Setup.exe and the example package)"
  exit 0
fi
command -v wine >/dev/null || { echo "skipped: Wine is not installed"; exit 0; }
rm -rf "$WORK"
mkdir -p "$WORK"
# A prefix of the test's own, made once and kept beside the work folder; a display of qpk's own.
export WINEPREFIX=${WORK}-wineprefix
unset DISPLAY
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_in() {  # TEXT PHRASE WHAT
  case "$1" in *"$2"*) echo "ok: $3" ;; *) fail "$3: '$2' not in: $1" ;; esac
}

"$QPK" bundle "$WIN32/example/package" -o "$WORK/sound" --launcher "$WIN32/bin/Setup.exe" -q ||
  fail "qpk bundle of the example"
out=$("$QPK" try "$WORK/sound" --timeout 3 --screenshot "$WORK/shot.png" 2>&1)
status=$?
echo "$out"
[ "$status" = 0 ] && echo "ok: a sound bundle: exit 0" || fail "a sound bundle: exit $status"
expect_in "$out" "the install folder ZorviInst" "the install folder appeared"
expect_in "$out" "unpacked into it: 5 files of 683363 bytes, the same as the package" \
  "the unpacked files are the package's"
expect_in "$out" "Installer.exe started after" "the installer started"
expect_in "$out" "(closed after --timeout 3 s)" "the waiting installer was closed at the time-out"
expect_in "$out" "the install folder was removed" "the folder was removed"
expect_in "$out" "Setup.exe exited with status 0" "the launcher's exit status"
if [ "$(head -c 8 "$WORK/shot.png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; then
  echo "ok: the screenshot is a PNG"
else
  fail "no PNG screenshot at $WORK/shot.png"
fi

mkdir -p "$WORK/no-installer-app" "$WORK/no-installer"
echo "read me" >"$WORK/no-installer-app/readme.txt"
cp "$WIN32/bin/Setup.exe" "$WORK/no-installer/"
"$QPK" pack "$WORK/no-installer-app" -o "$WORK/no-installer/Pack.qpk" -q || fail "qpk pack"
out=$("$QPK" try "$WORK/no-installer" 2>&1)
status=$?
echo "$out"
[ "$status" = 1 ] && echo "ok: no installer: exit 1" || fail "no installer: exit $status"
expect_in "$out" "Installer.exe did not start (the package holds none at its root)" \
  "the installer did not start"
expect_in "$out" "the install folder was removed" "the folder was removed"

out=$(PATH=/nonexistent "$QPK" try "$WORK/sound" 2>&1)
status=$?
[ "$status" = 1 ] && echo "ok: no Wine: exit 1" || fail "no Wine: exit $status"
expect_in "$out" "apt-get install wine wine32:i386" "the message names the packages to install"

[ "$failures" = 0 ] || { echo "$failures check(s) failed; see $WORK" >&2; exit 1; }
rm -rf "$WORK"
echo "passed"
