#!/usr/bin/env bash
# The decoder's speed against zlib's inflate built for the same target: decode_bench on the host
# (x86-64, the host-release tree) and for 32-bit Windows (the product's own target, an optimised
# win32 tree with the benchmarks, run under Wine), in memory and through files, on the benchmark
# corpus (bench/make-corpus.sh builds it when missing); and `qpk decode` (qpk.exe under Wine) of
# each set's tar member as a process of its own, beside the decoder's own file-to-file figure.
#
#   bench/decode-speed.sh [--host-only | --win32-only] [decode_bench options]
#
# zlib for the Windows build is Debian's libz-mingw-w64-dev, a dependency of this benchmark alone:
# installed here when missing. Environment: HOST_BUILD (default build/host-release), WIN32_BUILD
# (default build/win32-bench), CORPUS_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=${HOST_BUILD:-$root/build/host-release}
win32=${WIN32_BUILD:-$root/build/win32-bench}
corpus=${CORPUS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zorva-bench-corpus}
targets="host win32"
case "${1:-}" in
  --host-only) targets=host; shift ;;
  --win32-only) targets=win32; shift ;;
esac

[ -f "$corpus/SUMMARY.txt" ] || "$root/bench/make-corpus.sh" "$corpus" >&2
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"

for target in $targets; do
  if [ "$target" = host ]; then
    cmake --preset host-release -B "$host" -S "$root" >/dev/null
    cmake --build "$host" -j 8 --target decode_bench qpk >/dev/null
    echo
    echo "x86-64 ($(c++ --version | head -1), zlib of the host's zlib1g-dev)"
    "$host/bin/decode_bench" "$corpus" --qpk "$host/bin/qpk" "$@"
  else
    if ! dpkg-query -W -f='${Status}' libz-mingw-w64-dev 2>/dev/null | grep -q 'ok installed'; then
      if [ "$(id -u)" != 0 ]; then
        echo "decode-speed: libz-mingw-w64-dev is missing (run as root to install it)" >&2
        exit 1
      fi
      echo "decode-speed: installing libz-mingw-w64-dev" >&2
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        libz-mingw-w64-dev >/dev/null ||
        { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
            --no-install-recommends libz-mingw-w64-dev >/dev/null; }
    fi
    # The win32 preset's build (optimised for size, the decoder for speed, as Setup.exe has it),
    # with the benchmarks and without the tests.
    cmake --preset win32 -B "$win32" -S "$root" -DZORVA_BENCH=ON -DZORVA_TESTS=OFF >/dev/null
    cmake --build "$win32" -j 8 --target decode_bench qpk >/dev/null
    export WINEPREFIX="$win32/wineprefix"
    "$root/scripts/wine-run.sh" --init
    mkdir -p "$win32/decode-work"
    echo
    echo "i686 under $(wine --version) ($(i686-w64-mingw32-g++-posix --version | head -1), zlib of libz-mingw-w64-dev $(dpkg-query -W -f='${Version}' libz-mingw-w64-dev))"
    "$root/scripts/wine-run.sh" "$win32/bin/decode_bench.exe" "Z:$corpus" --work "Z:$win32/decode-work" \
      --qpk "Z:$win32/bin/qpk.exe" "$@" | tr -d '\r'
  fi
done
