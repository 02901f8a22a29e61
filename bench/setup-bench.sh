#!/usr/bin/env bash
# The setup benchmark: our Setup.exe against NSIS installers of the same payload, under Wine.
#
#   bench/setup-bench.sh [--set mixed|text|binary|large | --payload DIR] [--rounds N] [--level N]
#
# The payload is a set of the benchmark corpus (bench/make-corpus.sh; default mixed; the large set
# is a publisher's payload of about 170 MB in 3,600 files) or any folder DIR with Installer.exe at
# its top, and in either case setup_probe.exe as Installer.exe, which ends at once (a folder's own
# Installer.exe is left out of the copy that is measured: a real installer would wait for its
# user). Three setups of it are built: an NSIS installer with SetCompressor zlib and one with lzma
# (bench/setup-bench.nsi: File /r, ExecWait of Installer.exe, RMDir /r, started with /S), and our
# bundle (qpk bundle, no splash bitmap). Each runs silently under Wine, in an Xvfb display and a
# Wine prefix of the benchmark's own with one wineserver kept running throughout; setup_bench.exe
# checks that each one's installer finds the payload exactly and that the temporary folder is
# empty after every run, then prints the median and minimum of the interleaved rounds, the bytes
# each ships, and each median over NSIS zlib's. unpack_breakdown.exe then shows where our own
# unpacking spends its time.
#
# Debian's nsis package is a dependency of this benchmark alone: installed here when missing.
# Environment: WIN32_BUILD (default build/win32), HOST_BUILD (default build/host-release),
# CORPUS_DIR, BENCH_DIR (default build/setup-bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
set_name=mixed
payload_dir=
rounds=9
level=
usage() {
  echo "usage: bench/setup-bench.sh [--set mixed|text|binary|large | --payload DIR] [--rounds N] [--level N]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --set) set_name=$2; payload_dir=; shift 2 ;;
    --payload) payload_dir=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --level) level=$2; shift 2 ;;
    *) usage ;;
  esac
done
if [ -n "$payload_dir" ]; then
  [ -d "$payload_dir" ] || { echo "setup-bench: $payload_dir: not a folder" >&2; exit 2; }
  [ -f "$payload_dir/Installer.exe" ] ||
    { echo "setup-bench: $payload_dir: no Installer.exe at its top" >&2; exit 2; }
  payload_dir=$(cd "$payload_dir" && pwd)
fi
[ "$rounds" -ge 7 ] || { echo "setup-bench: at least 7 rounds" >&2; exit 2; }
win32=${WIN32_BUILD:-$root/build/win32}
host=${HOST_BUILD:-$root/build/host-release}
corpus=${CORPUS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zorva-bench-corpus}
work=${BENCH_DIR:-$root/build/setup-bench}

"$root/scripts/install-deps.sh" >&2 || true
if ! command -v makensis >/dev/null; then
  if [ "$(id -u)" != 0 ]; then
    echo "setup-bench: makensis is missing (Debian's nsis package; run as root to install it)" >&2
    exit 1
  fi
  echo "setup-bench: installing nsis" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nsis >/dev/null ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nsis >/dev/null; }
fi
if [ -z "$payload_dir" ]; then
  # A corpus made before the large set existed is made again.
  [ -f "$corpus/SUMMARY.txt" ] && [ -d "$corpus/large" ] || "$root/bench/make-corpus.sh" "$corpus" >&2
  [ -d "$corpus/$set_name" ] || { echo "setup-bench: no set '$set_name' in $corpus" >&2; exit 2; }
fi

echo "setup-bench: building" >&2
cmake --preset win32 -B "$win32" -S "$root" >/dev/null
cmake --build "$win32" -j 8 --target Setup setup_bench setup_probe unpack_breakdown >/dev/null
cmake --preset host-release -B "$host" -S "$root" >/dev/null
cmake --build "$host" -j 8 --target qpk >/dev/null

# The payload and what its installer must find: "d PATH" and "f PATH SIZE CRC32" lines.
rm -rf "$work"
mkdir -p "$work/payload" "$work/nsis-zlib" "$work/nsis-lzma" "$work/ours" "$work/temp"
if [ -n "$payload_dir" ]; then
  cp -r "$payload_dir/." "$work/payload/"
  payload_name="the folder $payload_dir, its Installer.exe replaced by the probe"
else
  cp -r "$corpus/$set_name/." "$work/payload/"
  payload_name="$set_name set of the corpus and Installer.exe"
fi
cp "$win32/bin/setup_probe.exe" "$work/payload/Installer.exe"
python3 - "$work/payload" >"$work/expected.txt" <<'PY'
import os, sys, zlib
root = sys.argv[1]
for here, dirs, files in os.walk(root):
    rel = os.path.relpath(here, root)
    for d in dirs:
        print("d " + os.path.normpath(os.path.join(rel, d)).replace("/", "\\"))
    for f in files:
        data = open(os.path.join(here, f), "rb").read()
        name = os.path.normpath(os.path.join(rel, f)).replace("/", "\\")
        print("f %s %d %08x" % (name, len(data), zlib.crc32(data)))
PY

echo "setup-bench: building the setups" >&2
for compressor in zlib lzma; do
  makensis -V2 "-DPAYLOAD=$work/payload" "-DCOMPRESSOR=$compressor" \
    "-DOUTFILE=$work/nsis-$compressor/nsis-$compressor.exe" "$root/bench/setup-bench.nsi" >&2
done
# At qpk's own default level unless --level is given, as a publisher would pack it.
level_text="qpk's default level"
[ -z "$level" ] || level_text="level $level"
"$host/bin/qpk" bundle "$work/payload" -o "$work/ours" --launcher "$win32/bin/Setup.exe" \
  ${level:+--level "$level"} >&2

# A display and a Wine prefix of the benchmark's own, and one wineserver for every run.
export WINEPREFIX=$work/wineprefix
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  "$root/tests/e2e/xvfb.sh" stop "$work/display" >/dev/null 2>&1 || true
}
trap cleanup EXIT
"$root/tests/e2e/xvfb.sh" start "$work/display" >&2
DISPLAY=$(cat "$work/display/display")
export DISPLAY
"$root/scripts/wine-run.sh" --init
wineserver -p
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(wine --version)"
# Other work on the machine moves every figure: its load is shown before and after the rounds.
echo "load average before the rounds: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "payload: $payload_name: $(grep -c '^f ' "$work/expected.txt") files, $(du -sb "$work/payload" | cut -f1) bytes; ours packed at $level_text"
"$root/scripts/wine-run.sh" "$win32/bin/setup_bench.exe" --temp "$(winpath "$work/temp")" \
  --work "$(winpath "$work")" --expect "$(winpath "$work/expected.txt")" --rounds "$rounds" \
  --reference nsis-zlib \
  "nsis-zlib|$(winpath "$work/nsis-zlib/nsis-zlib.exe")|/S" \
  "nsis-lzma|$(winpath "$work/nsis-lzma/nsis-lzma.exe")|/S" \
  "ours|$(winpath "$work/ours/Setup.exe")|" | tr -d '\r'
echo "load average after the rounds: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "Our unpacking, phase by phase (unpack_breakdown.exe, the launcher's own functions):"
echo
"$root/scripts/wine-run.sh" "$win32/bin/unpack_breakdown.exe" "$(winpath "$work/ours/Pack.qpk")" \
  "$(winpath "$work/temp")" "$rounds" | tr -d '\r'
