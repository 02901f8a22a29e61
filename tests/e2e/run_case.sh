#!/usr/bin/env bash
# Runs one end-to-end case of the finished Setup.exe under Wine: prepares a setup folder with
# qpk bundle, starts the launcher through run_setup.exe with a temporary folder of the case's
# own, and checks what the test installers report and what is left in that folder.
#
#   run_case.sh CASE
#
# Environment (set by CTest): E2E_STATE (the display file and the cases' folders), E2E_BIN (the
# test programs), ZORVA_BIN (Setup.exe, qpk.exe), WINEPREFIX, WINE_RUN (scripts/wine-run.sh),
# MAKE_SPLASH (the example's bitmap writer), COMPARE_SCREEN.
set -u
CASE=${1:?usage: run_case.sh CASE}
for v in E2E_STATE E2E_BIN ZORVA_BIN WINEPREFIX WINE_RUN MAKE_SPLASH COMPARE_SCREEN; do
  [ -n "${!v:-}" ] || { echo "run_case: $v is not set" >&2; exit 2; }
done
[ -f "$E2E_STATE/display" ] || { echo "run_case: no display (the Xvfb fixture did not run)" >&2; exit 2; }
export DISPLAY
DISPLAY=$(cat "$E2E_STATE/display")
export WINEPREFIX

W=$E2E_STATE/cases/$CASE
rm -rf "$W"
mkdir -p "$W"
REPORT=$W/report.txt
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
note() { echo "$CASE: $*"; }
# A Unix path as Wine's Z: drive shows it.
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
wine_run() { "$WINE_RUN" "$@"; }

# The standard package: the installer, a few files, an empty file and nested directories.
make_package() {
  local dir=$1 installer=${2:-probe_installer.exe}
  mkdir -p "$dir/data/deep/er" "$dir/docs"
  cp "$E2E_BIN/$installer" "$dir/Installer.exe"
  printf 'Read me first.\r\n' >"$dir/readme.txt"
  : >"$dir/data/empty.txt"
  seq 1 5000 >"$dir/data/deep/er/numbers.txt"
  head -c 30000 "$E2E_BIN/holder.exe" >"$dir/data/one.bin"
  printf 'guide\n' >"$dir/docs/guide with spaces.txt"
}

# A text file of `megabytes` MB that takes the launcher a moment to decode.
make_large_file() {
  python3 - "$1" "$2" <<'PY'
import random, sys
random.seed(7)
words = ["".join(random.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(2, 9)))
         for _ in range(4000)]
target = int(float(sys.argv[2]) * 1_000_000)
with open(sys.argv[1], "w") as f:
    n = 0
    while n < target:
        line = " ".join(random.choice(words) for _ in range(12)) + "\n"
        f.write(line)
        n += len(line)
PY
}

# qpk bundle PACKAGE_DIR -o SETUP_DIR [options], with the win32 qpk under Wine; Setup.exe is
# found beside qpk.exe.
bundle() {
  local dir=$1 out=$2
  shift 2
  if ! wine_run "$ZORVA_BIN/qpk.exe" bundle "$(winpath "$dir")" -o "$(winpath "$out")" "$@" \
      >"$W/bundle.log" 2>&1; then
    cat "$W/bundle.log" >&2
    fail "qpk bundle failed"
    exit 1
  fi
}

# Starts SETUP_DIR/Setup.exe with TEMP and TMP set to TEMP_DIR and the given arguments, from
# the current directory; waits until it ends. Sets STATUS to its exit status.
run_setup() {
  local temp=$1 setup=$2
  shift 2
  mkdir -p "$temp"
  ZORVA_E2E_REPORT=$(winpath "$REPORT") wine_run "$E2E_BIN/run_setup.exe" "$(winpath "$temp")\\" \
    "$(winpath "$setup")\\Setup.exe" "$@" >"$W/run.log" 2>&1
  STATUS=$(sed -n 's/^exit_status=\([0-9]*\).*/\1/p' "$W/run.log" | tr -d '\r')
  [ -n "$STATUS" ] || { cat "$W/run.log" >&2; fail "the launcher's exit status was not reported"; }
}

# The value of the first "KEY=" line of a report file.
value() { sed -n "s/^$2=//p" "$1" | head -n 1 | tr -d '\r'; }

expect_eq() {
  if [ "$1" != "$2" ]; then fail "$3: got '$1', expected '$2'"; else note "ok: $3 = '$2'"; fi
}

expect_status_0() { expect_eq "${STATUS:-none}" 0 "the launcher's exit status"; }

# The temporary folder holds nothing once the launcher has ended: no install directory, no
# staging directory.
expect_temp_empty() {
  local left
  left=$(find "$1" -mindepth 1 | sed "s|^$1/||" | sort)
  if [ -n "$left" ]; then fail "left behind in the temporary folder: $(echo "$left" | tr '\n' ' ')"
  else note "ok: the temporary folder is empty"; fi
}

# "relative\path size" for every file of a folder, sorted.
package_files() {
  (cd "$1" && find . -type f -printf '%P %s\n' | sed 's|/|\\|g' | LC_ALL=C sort)
}
reported_files() { sed -n 's/^file=//p' "$REPORT" | tr -d '\r' | LC_ALL=C sort; }

# What every run that reaches the probe installer must show: started from an install directory
# in the temporary folder, with its own path in quotes as its whole command line, the whole
# package beside it, the launcher's current directory, no splash left, status 0, nothing left.
expect_installer_run() {
  local temp=$1 package=$2 cwd=$3
  expect_status_0
  [ -f "$REPORT" ] || { fail "the installer did not run (no report)"; return; }
  local module temp_win
  module=$(value "$REPORT" module)
  temp_win="$(winpath "$temp")\\"
  case "$module" in
    "$temp_win"ZorviInst[0-9]*\\Installer.exe) note "ok: started as $module" ;;
    *) fail "installer path '$module' is not an install directory's Installer.exe in $temp_win" ;;
  esac
  expect_eq "$(value "$REPORT" command_line)" "\"$module\"" "the installer's command line"
  expect_eq "$(value "$REPORT" cwd)" "$(winpath "$cwd")" "the installer's current directory"
  expect_eq "$(value "$REPORT" splash_present)" 0 "a splash window while the installer runs"
  local want got
  want=$(package_files "$package")
  got=$(reported_files)
  if [ "$want" != "$got" ]; then
    fail "the installer found other files than the package's:"
    diff <(echo "$want") <(echo "$got") >&2
  else
    note "ok: the whole package was unpacked ($(echo "$want" | wc -l) files)"
  fi
  expect_temp_empty "$temp"
}

# Starts splash_watch.exe in the background and waits until it watches. The watcher holds the
# launcher's main thread still as soon as the splash window exists, until the release file is
# made.
start_watcher() {
  WATCH=$W/watch.txt
  RELEASE=$W/release
  rm -f "$WATCH" "$RELEASE"
  ZORVA_E2E_REPORT=$(winpath "$WATCH") wine_run "$E2E_BIN/splash_watch.exe" 60000 \
    "$(winpath "$RELEASE")" </dev/null >"$W/watch.log" 2>&1 &
  WATCHER=$!
  wait_for_line "$WATCH" '^watching=1' 200 && return 0
  fail "the splash watcher did not start"
  exit 1
}

# Once the watcher holds the launcher and has seen the splash, takes pictures of the whole
# display into screen.ppm until the check SHOWS (a command) finds the splash on it, for at most
# 30 s: the splash thread paints, and the X server shows it, in its own time. Then lets the
# launcher go on. SCREEN_SHOWN is 1 when the check passed.
screenshot_and_release() {
  local shows=$1
  SCREEN_SHOWN=0
  if wait_for_line "$WATCH" '^found=' 300 && [ "$(value "$WATCH" found)" = 1 ]; then
    local deadline=$((SECONDS + 30))
    while :; do
      import -display "$DISPLAY" -window root -depth 8 "ppm:$W/screen.ppm"
      if "$shows" >"$W/compare.log" 2>&1; then
        SCREEN_SHOWN=1
        break
      fi
      [ "$SECONDS" -lt "$deadline" ] || break
      sleep 0.2
    done
  fi
  touch "$RELEASE"
}

# Runs $W/setup's launcher (TEMP $W/temp, from $W) while the watcher holds it once the splash
# is up and the display shows what SHOWS checks; then checks the installer's run like every
# case. A run whose splash went before the watcher could hold the launcher (the whole package
# unpacked while the watcher was not given the processor) proves nothing either way: it is run
# again, up to three times in all.
run_setup_watched() {
  local shows=$1 attempt
  for attempt in 1 2 3; do
    rm -rf "$W/temp" "$REPORT" "$W/screen.ppm"
    start_watcher
    (cd "$W" && run_setup "$W/temp" "$W/setup") &
    local launcher=$!
    screenshot_and_release "$shows"
    wait "$launcher"
    wait "$WATCHER"
    [ "$(value "$WATCH" held)" -ge 1 ] 2>/dev/null && break
    note "the launcher was not held before its splash went (attempt $attempt)"
  done
  [ "$(value "$WATCH" held)" -ge 1 ] 2>/dev/null ||
    fail "the watcher could not hold the launcher's main thread"
  # run_setup set STATUS in the background shell; read it again here.
  STATUS=$(sed -n 's/^exit_status=\([0-9]*\).*/\1/p' "$W/run.log" | tr -d '\r')
  expect_installer_run "$W/temp" "$W/package" "$W"
}

wait_for_line() {  # FILE PATTERN TENTHS
  for _ in $(seq "$3"); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

screen_size() { xdpyinfo -display "$DISPLAY" | sed -n 's/.*dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p'; }

# Where the launcher puts a splash of WIDTH by HEIGHT: the centre of the display, by truncating
# division. Sets SPLASH_X and SPLASH_Y.
splash_origin() {
  local sw sh
  read -r sw sh < <(screen_size)
  SPLASH_X=$(((sw - $1) / 2))
  SPLASH_Y=$(((sh - $2) / 2))
}

# Checks what the watcher saw of the splash: a visible popup with no caption or frame, of the
# given size, at the centre of the display as the launcher computes it.
expect_splash_window() {
  local width=$1 height=$2
  wait_for_line "$WATCH" '^found=' 300 || { fail "the watcher reported nothing"; return 1; }
  if [ "$(value "$WATCH" found)" != 1 ]; then fail "no splash window was seen"; return 1; fi
  splash_origin "$width" "$height"
  expect_eq "$(value "$WATCH" rect)" "$SPLASH_X $SPLASH_Y $width $height" \
    "the splash window's x y width height"
  local style exstyle
  style=$(value "$WATCH" style)
  exstyle=$(value "$WATCH" exstyle)
  # WS_POPUP and WS_VISIBLE; the system adds WS_CLIPSIBLINGS to every top-level window. No
  # caption, border, frame or system menu.
  expect_eq "$(printf '0x%08x' $((style & ~0x04000000)))" 0x90000000 "the splash window's style"
  expect_eq "$exstyle" 0x00000000 "the splash window's extended style"
  expect_eq "$(value "$WATCH" title)" "" "the splash window's title"
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$CASE: $failures check(s) failed; the case's files are in $W" >&2
    exit 1
  fi
  echo "$CASE: passed"
  exit 0
}

# ---------------------------------------------------------------------------------------------
# The cases.

case_installer_sees_package() {
  make_package "$W/package"
  python3 "$MAKE_SPLASH" "$W/splash.bmp" 120 80
  bundle "$W/package" "$W/setup" --splash "$W/splash.bmp"
  cd "$W" && run_setup "$W/temp" "$W/setup"
  expect_installer_run "$W/temp" "$W/package" "$W"
}

case_temp_with_spaces() {
  make_package "$W/package"
  bundle "$W/package" "$W/setup"
  local temp="$W/Temp Folder/with spaces"
  cd "$W" && run_setup "$temp" "$W/setup"
  expect_installer_run "$temp" "$W/package" "$W"
}

case_arguments_change_nothing() {
  make_package "$W/package"
  bundle "$W/package" "$W/setup"
  cd "$W" && run_setup "$W/temp" "$W/setup" /S "/D=C:\\Program Files\\Other" --help "two words"
  expect_installer_run "$W/temp" "$W/package" "$W"
}

case_package_beside_program_from_elsewhere() {
  make_package "$W/package"
  bundle "$W/package" "$W/setup"
  mkdir -p "$W/elsewhere"
  cd "$W/elsewhere" && run_setup "$W/temp" "$W/setup"
  expect_installer_run "$W/temp" "$W/package" "$W/elsewhere"
}

case_installer_exit_code_not_passed_on() {
  make_package "$W/package"
  bundle "$W/package" "$W/setup"
  cd "$W" && ZORVA_E2E_EXIT_CODE=7 run_setup "$W/temp" "$W/setup"
  expect_eq "$(value "$REPORT" exit_code)" 7 "the installer's own exit code"
  expect_installer_run "$W/temp" "$W/package" "$W"
}

case_windowed_installer_brought_forward() {
  make_package "$W/package"
  bundle "$W/package" "$W/setup"
  cd "$W" && run_setup "$W/temp" "$W/setup"
  expect_installer_run "$W/temp" "$W/package" "$W"
  expect_eq "$(value "$REPORT" topmost)" 1 "the installer's window is topmost"
  expect_eq "$(value "$REPORT" foreground)" 1 "the installer's window is the foreground window"
  expect_eq "$(value "$REPORT" visible)" 1 "the installer's window is visible"
}

case_hidden_first_window_shown() {
  make_package "$W/package"
  bundle "$W/package" "$W/setup"
  cd "$W" && ZORVA_E2E_WINDOW=hidden run_setup "$W/temp" "$W/setup"
  expect_installer_run "$W/temp" "$W/package" "$W"
  expect_eq "$(value "$REPORT" visible)" 1 "the hidden first window was shown"
  expect_eq "$(value "$REPORT" topmost)" 1 "the hidden first window is topmost"
}

case_slow_installer_left_alone() {
  make_package "$W/package"
  bundle "$W/package" "$W/setup"
  local start=$SECONDS
  cd "$W" && ZORVA_E2E_WINDOW=hidden ZORVA_E2E_DELAY_MS=6500 run_setup "$W/temp" "$W/setup"
  expect_installer_run "$W/temp" "$W/package" "$W"
  expect_eq "$(value "$REPORT" visible)" 0 "the slow installer's hidden window stays hidden"
  expect_eq "$(value "$REPORT" topmost)" 0 "the slow installer's window is not topmost"
  # The launcher waited for the installer: its report was complete before the launcher ended.
  expect_eq "$(value "$REPORT" exit_code)" 0 "the slow installer ran to its end first"
  note "the run took $((SECONDS - start)) s"
}

case_console_installer_left_alone() {
  make_package "$W/package" console_installer.exe
  bundle "$W/package" "$W/setup"
  cd "$W" && run_setup "$W/temp" "$W/setup"
  expect_status_0
  expect_eq "$(value "$REPORT" started)" "console installer" "the console installer started"
  expect_eq "$(value "$REPORT" visible)" 0 "the console installer's window stays hidden"
  expect_eq "$(value "$REPORT" topmost)" 0 "the console installer's window is not topmost"
  expect_eq "$(value "$REPORT" exit_code)" 0 "the console installer ran to its end first"
  expect_temp_empty "$W/temp"
}

case_held_files_stay() {
  make_package "$W/package"
  cp "$E2E_BIN/holder.exe" "$W/package/holder.exe"
  printf 'held\n' >"$W/package/data/held.txt"
  bundle "$W/package" "$W/setup"
  cd "$W" && ZORVA_E2E_SPAWN=holder.exe ZORVA_E2E_SPAWN_ARGS='data\held.txt 8000' \
    run_setup "$W/temp" "$W/setup"
  expect_status_0
  expect_eq "$(value "$REPORT" spawned)" 1 "the installer started the holder"
  expect_eq "$(value "$REPORT" holder_opened)" 1 "the holder opened its file"
  local left
  left=$(cd "$W/temp" && find . -type f -printf '%P\n' | sed 's|^ZorviInst[0-9]*/||' | LC_ALL=C sort |
    tr '\n' ' ')
  case "$left" in
    "data/held.txt " | "data/held.txt holder.exe ")
      note "ok: only what is in use was left: $left" ;;
    *) fail "after the installer ended, left in the temporary folder: '$left' (expected the held file, and perhaps the running holder.exe)" ;;
  esac
  if wait_for_line "$REPORT" '^holder_released=1' 200; then note "the holder let go"; else
    fail "the holder did not end"; fi
}

case_no_package() {
  make_package "$W/package"
  bundle "$W/package" "$W/setup"
  rm "$W/setup/Pack.qpk"
  cd "$W" && run_setup "$W/temp" "$W/setup"
  expect_status_0
  [ -f "$REPORT" ] && fail "something was started without a package"
  expect_temp_empty "$W/temp"
}

# $W/setup: Setup.exe beside a package whose folder holds no Installer.exe. qpk bundle refuses
# a folder without an installer, so the package is packed on its own.
setup_without_installer() {
  make_package "$W/package"
  rm "$W/package/Installer.exe"
  mkdir -p "$W/setup"
  cp "$ZORVA_BIN/Setup.exe" "$W/setup/"
  wine_run "$ZORVA_BIN/qpk.exe" pack "$(winpath "$W/package")" -o "$(winpath "$W/setup/Pack.qpk")" \
    >"$W/pack.log" 2>&1 || { cat "$W/pack.log" >&2; fail "qpk pack failed"; finish; }
}

case_no_installer() {
  setup_without_installer
  cd "$W" && run_setup "$W/temp" "$W/setup"
  expect_status_0
  [ -f "$REPORT" ] && fail "something was started without an installer"
  expect_temp_empty "$W/temp"
}

# qpk.exe try, run under Wine as a Windows program: it starts Setup.exe itself and finds the
# installer among the system's processes. TRY_OUT is its report, TRY_STATUS its exit status.
try_setup() {
  local setup=$1
  shift
  (cd "$W" && ZORVA_E2E_REPORT=$(winpath "$REPORT") wine_run "$ZORVA_BIN/qpk.exe" try \
    "$(winpath "$setup")" "$@") >"$W/try.log" 2>&1
  TRY_STATUS=$?
  TRY_OUT=$(tr -d '\r' <"$W/try.log")
  echo "$TRY_OUT"
}
expect_try_says() {  # PHRASE WHAT
  case "$TRY_OUT" in
    *"$1"*) note "ok: $2" ;;
    *) fail "$2: '$1' not in qpk try's report" ;;
  esac
}
expect_try_does_not_say() {  # PHRASE WHAT
  case "$TRY_OUT" in
    *"$1"*) fail "$2: '$1' in qpk try's report" ;;
    *) note "ok: $2" ;;
  esac
}
# The seconds the report says the installer ran, checked against a range.
expect_installer_ran() {  # LEAST MOST WHAT
  local ran
  ran=$(sed -n 's/.*Installer\.exe started after [0-9.]* s and ran \([0-9.]*\) s.*/\1/p' <<<"$TRY_OUT")
  if [ -n "$ran" ] && awk -v r="$ran" -v a="$1" -v b="$2" 'BEGIN { exit !(r >= a && r <= b) }'; then
    note "ok: $3 ($ran s)"
  else
    fail "$3: ran '${ran:-?}' s, not from $1 to $2 s"
  fi
}

case_qpk_try_sound_bundle() {
  make_package "$W/package"
  bundle "$W/package" "$W/setup"
  try_setup "$W/setup" --timeout 60
  expect_eq "$TRY_STATUS" 0 "qpk try's exit status"
  local files bytes
  files=$(find "$W/package" -type f | wc -l)
  bytes=$(find "$W/package" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
  expect_try_says "the install folder ZorviInst" "the install folder appeared"
  expect_try_says "unpacked into it: $files files of $bytes bytes, the same as the package" \
    "the unpacked files are the package's"
  expect_try_says "Installer.exe started after" "the installer was seen starting"
  expect_try_does_not_say "closed after --timeout" "the installer ran to its end by itself"
  # It closes its window 2.5 s after making it.
  expect_installer_ran 2.5 60 "the installer's run was timed to its end"
  expect_try_says "the install folder was removed" "the folder was removed"
  expect_try_says "Setup.exe exited with status 0" "the launcher's exit status"
  # The installer seen is the one that ran: it reported its end itself.
  expect_eq "$(value "$REPORT" exit_code)" 0 "the installer ran to its end"
}

case_qpk_try_closes_waiting_installer() {
  make_package "$W/package"
  bundle "$W/package" "$W/setup"
  # The installer waits for a file that never comes (60 s), as one waits for its user.
  ZORVA_E2E_WAIT_FOR=$(winpath "$W/never") try_setup "$W/setup" --timeout 2
  expect_eq "$TRY_STATUS" 0 "qpk try's exit status"
  expect_try_says "Installer.exe started after" "the installer was seen starting"
  expect_try_says "(closed after --timeout 2 s)" "the waiting installer was closed at the time-out"
  expect_installer_ran 2 30 "the installer ran until the time-out"
  expect_try_says "the install folder was removed" "the folder was removed"
  expect_try_says "Setup.exe exited with status 0" "the launcher's exit status"
  expect_eq "$(value "$REPORT" started)" installer "the installer started"
  expect_eq "$(value "$REPORT" exit_code)" "" "the installer was ended before it went on"
}

case_qpk_try_no_installer() {
  setup_without_installer
  try_setup "$W/setup"
  expect_eq "$TRY_STATUS" 1 "qpk try's exit status"
  expect_try_says "Installer.exe did not start" "the installer did not start"
  # The launcher removes its folder at once. Under Wine the system's notice of the folder is lost
  # in about one run of ten when it goes that soon; when it came, qpk said what it was, and
  # nothing of its own kept the launcher from removing it.
  case "$TRY_OUT" in
    *"the install folder ZorviInst"*)
      expect_try_says "Installer.exe did not start (the package holds none at its root)" \
        "why the installer did not start"
      expect_try_says "the install folder was removed" "the folder was removed"
      ;;
    *) expect_try_says "no install folder appeared in TEMP" "the folder went unseen" ;;
  esac
  expect_try_says "the setup did not run as it should" "the failure is said"
  expect_try_says "Setup.exe exited with status 0" "the launcher's exit status"
}

# The seal: a launcher bundled with --seal runs its own package, and starts nothing from another
# one put in its place (nothing is unpacked, TEMP stays empty); an unsealed launcher runs either.
# The other package is the standard one with a file more, bundled apart.
make_other_bundle() {
  make_package "$W/other"
  printf 'another application\r\n' >"$W/other/other.txt"
  bundle "$W/other" "$W/other-setup"
}

case_sealed_runs_own_package() {
  make_package "$W/package"
  bundle "$W/package" "$W/setup" --seal
  grep -q "sealed with the package's SHA-256" "$W/bundle.log" || fail "qpk bundle did not seal"
  cd "$W" && run_setup "$W/temp" "$W/setup"
  expect_installer_run "$W/temp" "$W/package" "$W"
}

case_sealed_refuses_swapped_package() {
  make_package "$W/package"
  make_other_bundle
  bundle "$W/package" "$W/setup" --seal
  cp "$W/other-setup/Pack.qpk" "$W/setup/Pack.qpk"
  cd "$W" && run_setup "$W/temp" "$W/setup"
  expect_status_0
  [ -f "$REPORT" ] && fail "a sealed launcher started an installer from another package"
  expect_temp_empty "$W/temp"
}

case_unsealed_runs_swapped_package() {
  make_package "$W/package"
  make_other_bundle
  bundle "$W/package" "$W/setup"
  cp "$W/other-setup/Pack.qpk" "$W/setup/Pack.qpk"
  cd "$W" && run_setup "$W/temp" "$W/setup"
  expect_installer_run "$W/temp" "$W/other" "$W"
}

# Links to a folder, an empty folder and a file outside, planted in the install directory while
# the installer runs (as a program that it started could): the launcher's removal never follows
# them, and what they point to stays whole, while everything of the package goes. Wine cannot
# remove a link that its host made without reaching the target, so under Wine the links stay
# behind in the install directory, alone.
case_links_planted_while_installing() {
  make_package "$W/package"
  bundle "$W/package" "$W/setup"
  local outside=$W/outside
  mkdir -p "$outside/folder/sub" "$outside/empty"
  printf 'precious\n' >"$outside/folder/precious.txt"
  printf 'inner\n' >"$outside/folder/sub/inner.txt"
  local before
  before=$(cd "$outside" && find . -printf '%p %s\n' | LC_ALL=C sort | tr '\n' ' ')
  (cd "$W" && ZORVA_E2E_WAIT_FOR=$(winpath "$W/planted") run_setup "$W/temp" "$W/setup") &
  local launcher=$!
  if wait_for_line "$REPORT" '^splash_present=' 600; then
    local install
    install=$(find "$W/temp" -mindepth 1 -maxdepth 1 -name 'ZorviInst*' | head -n 1)
    ln -s "$outside/folder" "$install/data/folder link" &&
      ln -s "$outside/empty" "$install/empty link" &&
      ln -s "$outside/folder/precious.txt" "$install/file link" || fail "the links could not be made"
  else
    fail "the installer did not start"
  fi
  touch "$W/planted"
  wait "$launcher"
  STATUS=$(sed -n 's/^exit_status=\([0-9]*\).*/\1/p' "$W/run.log" | tr -d '\r')
  expect_status_0
  expect_eq "$(cd "$outside" && find . -printf '%p %s\n' | LC_ALL=C sort | tr '\n' ' ')" "$before" \
    "what the links point to"
  local left
  left=$(cd "$W/temp" && find . -mindepth 1 ! -type d -printf '%P %y\n' | sed 's|^ZorviInst[0-9]*/||' |
    LC_ALL=C sort | tr '\n' ' ')
  expect_eq "$left" "data/folder link l empty link l file link l " \
    "left in the temporary folder (under Wine the links themselves stay)"
}

# The splash while a package is unpacked: the window's size, style and place seen from another
# program, and the display's pixels under it compared with the bitmap.
case_splash_while_unpacking() {
  make_package "$W/package"
  make_large_file "$W/package/data/large.txt" 4
  python3 "$MAKE_SPLASH" "$W/splash.bmp" 333 211
  bundle "$W/package" "$W/setup" --splash "$W/splash.bmp"
  run_setup_watched screen_shows_bitmap
  if expect_splash_window 333 211; then
    wait_for_line "$WATCH" '^shown_ms=' 100 && note "the splash was up for $(value "$WATCH" shown_ms) ms"
    if [ "$SCREEN_SHOWN" = 1 ]; then
      note "ok: the display shows the bitmap ($(cat "$W/compare.log"))"
      convert "ppm:$W/screen.ppm" "$W/screen.png" 2>/dev/null
    else
      fail "the display does not show the bitmap at the splash's place within 30 s ($(cat "$W/compare.log"); screenshot $W/screen.ppm)"
    fi
  fi
}

screen_shows_bitmap() {
  splash_origin 333 211
  python3 "$COMPARE_SCREEN" "$W/screen.ppm" "$SPLASH_X" "$SPLASH_Y" "$W/splash.bmp"
}

# Without a bitmap the splash is a small plain panel, centred all the same.
case_no_bitmap_plain_splash() {
  make_package "$W/package"
  make_large_file "$W/package/data/large.txt" 2
  bundle "$W/package" "$W/setup"
  [ -e "$W/setup/setup.bmp" ] && fail "qpk bundle wrote a setup.bmp without --splash"
  expect_plain_splash
}

# A "setup.bmp" that the system cannot load (put there by hand; qpk bundle refuses it) is as
# good as none.
case_unloadable_bitmap_plain_splash() {
  make_package "$W/package"
  make_large_file "$W/package/data/large.txt" 2
  bundle "$W/package" "$W/setup"
  printf 'BM this is no bitmap' >"$W/setup/setup.bmp"
  expect_plain_splash
}

screen_shows_plain_panel() {
  splash_origin 320 120
  python3 "$COMPARE_SCREEN" "$W/screen.ppm" "$SPLASH_X" "$SPLASH_Y" --plain 320 120 \
    "$(value "$WATCH" button_face)"
}

expect_plain_splash() {
  run_setup_watched screen_shows_plain_panel
  if expect_splash_window 320 120; then
    if [ "$SCREEN_SHOWN" = 1 ]; then
      note "ok: the panel is all in the system's button face colour ($(cat "$W/compare.log"))"
    else
      fail "the plain panel is not all in the button face colour $(value "$WATCH" button_face) within 30 s ($(cat "$W/compare.log"); screenshot $W/screen.ppm)"
    fi
  fi
}

if ! declare -F "case_$CASE" >/dev/null; then
  echo "run_case: no case '$CASE'" >&2
  exit 2
fi
"case_$CASE"
finish
