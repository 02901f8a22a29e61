#!/usr/bin/env bash
# Builds the release trees and writes the release packages under build/release/:
#   zorva-setup_<version>_amd64.deb     /usr/bin/qpk, /usr/share/zorva-setup/Setup.exe and the
#                                       docs (CPack), stripped; the installed qpk bundle finds
#                                       that Setup.exe by itself
#   zorva-setup-<version>-win32.zip     qpk.exe, Setup.exe (beside it, where qpk.exe looks
#                                       first) and the docs, in one folder, stripped
#   SHA256SUMS                          the SHA-256 of both, as sha256sum -c reads them
#
#   scripts/release.sh [--out DIR] [--trees DIR]
# --out puts the packages elsewhere, --trees the build trees (default build/release/trees).
# The packages' times are the last commit's (SOURCE_DATE_EPOCH when set: CPack and the zip
# writer take it), so that the same sources give the same packages, byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/release
trees=
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$(realpath -m "$2"); shift 2 ;;
    --trees) trees=$(realpath -m "$2"); shift 2 ;;
    *) echo "usage: scripts/release.sh [--out DIR] [--trees DIR]" >&2; exit 2 ;;
  esac
done
trees=${trees:-$out/trees}
say() { echo "release: $*"; }
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

scripts/install-deps.sh
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH

# The win32 tree first: its Setup.exe goes into the Debian package too.
say "building the win32 release tree in $trees/win32"
cmake --preset win32 -B "$trees/win32" -DZORVA_TESTS=OFF -DZORVA_WERROR=ON >/dev/null
cmake --build "$trees/win32" --target Setup qpk -j "$jobs" | tail -n 1
stage=$trees/win32-stage
rm -rf "$stage"
cmake --install "$trees/win32" --prefix "$stage" --strip >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$trees/win32/CMakeCache.txt")
launcher=$stage/share/zorva-setup/Setup.exe
# Setup.exe is linked without symbols (-s) and without a time stamp; strip would write one
# into it (SOURCE_DATE_EPOCH's), so the release ships the build's own bytes.
cp "$trees/win32/bin/Setup.exe" "$launcher"

say "building the host release tree in $trees/host"
cmake --preset host-release -B "$trees/host" -DZORVA_TESTS=OFF -DZORVA_BENCH=OFF \
  -DZORVA_WERROR=ON -DCMAKE_INSTALL_DOCDIR=share/doc/zorva-setup \
  -DZORVA_RELEASE_LAUNCHER="$launcher" >/dev/null
cmake --build "$trees/host" --target qpk -j "$jobs" | tail -n 1

mkdir -p "$out"
deb=zorva-setup_${version}_amd64.deb
zip=zorva-setup-${version}-win32.zip
rm -f "$out/$deb" "$out/$zip" "$out/SHA256SUMS"

say "writing $deb (CPack)"
(cd "$trees/host" && cpack -G DEB -B "$trees/host/packages" >/dev/null)
cp "$trees/host/packages/$deb" "$out/$deb"

say "writing $zip"
folder=zorva-setup-${version}-win32
python3 - "$out/$zip" "$folder" "$SOURCE_DATE_EPOCH" \
  "$stage/bin/qpk.exe" "$launcher" README.md docs/FORMAT.md <<'PY'
import os, sys, time, zipfile
out, folder, epoch, *files = sys.argv[1:]
# Zip times are local times from 1980 on, to two seconds.
stamp = time.gmtime(max(int(epoch), 315532800))[:6]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for path in files:
        info = zipfile.ZipInfo(f"{folder}/{os.path.basename(path)}", stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o644 << 16
        with open(path, "rb") as f:
            z.writestr(info, f.read())
PY

(cd "$out" && sha256sum "$deb" "$zip" >SHA256SUMS)
say "done: $out"
(cd "$out" && ls -l "$deb" "$zip" SHA256SUMS | sed 's/^/  /')
