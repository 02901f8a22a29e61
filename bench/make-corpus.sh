#!/usr/bin/env bash
# Builds the benchmark corpus: three sets of files that look like what publishers ship in a setup,
# taken from files that Debian 12 packages put on the machine, and prints where it is.
#   bench/make-corpus.sh [OUTDIR]     default ${XDG_CACHE_HOME:-$HOME/.cache}/zorva-bench-corpus
#
#   mixed/   about 20 MB: bin/ 32-bit Windows programs and libraries (Wine's PE builds, debug
#            sections stripped), doc/ plain text, res/ images (BMP, ICO, PNG)
#   text/    about 5 MB of plain text
#   binary/  about 10 MB of 32-bit Windows programs and libraries
#   large/   about 170 MB in about 3,600 files, a publisher's payload: bin/ 32-bit Windows
#            programs and libraries, fonts/ TrueType fonts, icons/ a PNG and SVG icon theme,
#            doc/ an HTML manual with its style sheets and pictures
# Beside them: <set>.tar (one deterministic tar of each set, for one-member figures),
# MANIFEST-<set>.txt ("sha256 size path", one line a file, in name order) and SUMMARY.txt.
# The same package versions give the same bytes; SUMMARY.txt records them. As root it installs
# what it needs (the Wine, mingw-w64 and ImageMagick packages that scripts/install-deps.sh lists).
# The large set is made from packages of fixed versions (LARGE_PACKAGES below), whatever the
# machine has installed: their .deb files are taken from the local apt cache, or from DEB_CACHE
# (default OUTDIR-debs, kept between runs), or downloaded there with apt-get download; on a
# Debian 12 machine it is the same bytes every time, and SUMMARY.txt says whether its manifest
# matches the one recorded here.
set -euo pipefail
export LC_ALL=C TZ=UTC

out=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/zorva-bench-corpus}
deb_cache=${DEB_CACHE:-$out-debs}
# The large set's packages, name=version (architecture where it is not "all"). Debian 12's
# releases of these have not changed since it came out.
LARGE_PACKAGES="libwine:i386=8.0~repack-4 fonts-noto-core=20201225-1 fonts-dejavu-core=2.37-6
  fonts-liberation2=2.1.5-1 tango-icon-theme=0.8.90-11 cmake-doc=3.25.1-1"
# The sha256 of MANIFEST-large.txt that those packages give.
LARGE_MANIFEST_SHA256=5946dec69656e6a5e9a39096221d847c0ee5326b82b33675fec2e6f38ebeb44e
root=$(cd "$(dirname "$0")/.." && pwd)
pe_dir=/usr/lib/i386-linux-gnu/wine/i386-windows
strip=i686-w64-mingw32-strip
stamp='2024-01-01 00:00:00 UTC'
mib=1048576

"$root/scripts/install-deps.sh" >&2 || true
for tool in "$strip" convert sha256sum tar zcat; do
  command -v "$tool" >/dev/null || { echo "make-corpus: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
[ -d "$pe_dir" ] || { echo "make-corpus: $pe_dir is missing (install wine32:i386)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out/mixed/bin" "$out/mixed/doc" "$out/mixed/res" "$out/text" "$out/binary" \
  "$out/large/bin" "$out/large/fonts" "$out/large/icons" "$out/large/doc"

# take LIMIT_BYTES STRIDE OFFSET DEST < list: copies every STRIDE-th file of the list (paths, one
# a line), starting at OFFSET, until LIMIT_BYTES are taken; files over 3 MiB are left out so that
# no single file dominates a set, except those the list marks with a leading '+'.
take() {
  local limit=$1 stride=$2 offset=$3 dest=$4 taken=0 i=0 line big size
  while IFS= read -r line; do
    big=0
    case "$line" in +*) big=1; line=${line#+} ;; esac
    if [ "$big" = 0 ]; then
      i=$((i + 1))
      [ $(((i - 1) % stride)) -eq "$offset" ] || continue
    fi
    [ "$taken" -lt "$limit" ] || break
    size=$(stat -c %s "$line")
    [ "$big" = 1 ] || [ "$size" -le $((3 * mib)) ] || continue
    cp "$line" "$dest/$(basename "$line")"
    taken=$((taken + size))
  done
}

# Programs: every PE file with a Windows program or library extension, debug sections stripped
# as a release build would ship them (the stripped header's time stamp fixed, so that every run
# writes the same bytes).
mkdir -p "$work/pe"
find "$pe_dir" -maxdepth 1 -type f \( -name '*.dll' -o -name '*.exe' -o -name '*.ocx' \
  -o -name '*.cpl' -o -name '*.sys' -o -name '*.drv' -o -name '*.acm' -o -name '*.tlb' \) |
  sort | while IFS= read -r f; do
    SOURCE_DATE_EPOCH=1704067200 "$strip" --strip-debug -o "$work/pe/$(basename "$f")" "$f"
  done
ls "$work/pe" | sed "s|^|$work/pe/|" >"$work/pe.list"
# A few large libraries first (real payloads have some), then a spread of the rest.
{ printf '+%s\n' "$work/pe/msi.dll" "$work/pe/windowscodecs.dll"
  grep -v -e '/msi.dll$' -e '/windowscodecs.dll$' "$work/pe.list"; } |
  take $((10 * mib)) 19 4 "$out/binary"
{ printf '+%s\n' "$work/pe/comctl32.dll" "$work/pe/user32.dll"
  grep -v -e '/comctl32.dll$' -e '/user32.dll$' "$work/pe.list"; } |
  take $((12 * mib)) 23 11 "$out/mixed/bin"

# Text: licences, manual pages and package change logs, uncompressed, each under a name that
# says where it came from.
mkdir -p "$work/txt"
for f in /usr/share/common-licenses/*; do
  if [ -f "$f" ] && [ ! -L "$f" ]; then cp "$f" "$work/txt/licence-$(basename "$f").txt"; fi
done
for p in coreutils bash tar gzip bzip2 xz-utils findutils grep sed diffutils make dpkg apt \
  util-linux binutils-mingw-w64-i686 wine imagemagick-6.q16 cmake cmake-data ninja-build \
  python3.11 valgrind systemd procps less perl openssl curl wget e2fsprogs mount login; do
  { dpkg -L "$p" 2>/dev/null || true; } | { grep -E '^/usr/share/man/man[1-8]/[^/]+\.gz$' || true; } |
    sort | while IFS= read -r m; do
      if [ -f "$m" ] && [ ! -L "$m" ]; then zcat "$m" >"$work/txt/man-$(basename "$m" .gz)"; fi
    done
  for d in changelog.Debian.gz changelog.gz NEWS.Debian.gz copyright; do
    f=/usr/share/doc/$p/$d
    if [ ! -f "$f" ] || [ -L "$f" ]; then continue; fi
    case "$f" in
      *.gz) zcat "$f" >"$work/txt/doc-$p-$(basename "$d" .gz).txt" ;;
      *) cp "$f" "$work/txt/doc-$p-$d.txt" ;;
    esac
  done
done
if [ -f /usr/share/wine/wine.inf ]; then cp /usr/share/wine/wine.inf "$work/txt/wine.inf"; fi
# In an order fixed by a hash of each name, so that every set gets licences, manuals and logs alike.
ls "$work/txt" | while IFS= read -r n; do
  echo "$(printf '%s' "$n" | sha256sum | cut -c1-16) $work/txt/$n"
done | sort | cut -d' ' -f2- >"$work/txt.list"
take $((5 * mib)) 1 0 "$out/text" <"$work/txt.list"
take $((9 * mib / 2)) 3 1 "$out/mixed/doc" <"$work/txt.list"

# Images: what a setup's resources look like: splash and wizard bitmaps in true colour and with a
# palette, icons, and a few PNGs; drawn from ImageMagick's built-in pictures.
res=$out/mixed/res
png='-strip -define png:exclude-chunks=date,time'
convert logo: -type truecolor BMP3:"$res/splash-logo.bmp"
convert logo: -resize 50% -type palette BMP3:"$res/splash-logo-small.bmp"
convert wizard: -type truecolor BMP3:"$res/wizard.bmp"
convert wizard: -resize 164x314! -type truecolor BMP3:"$res/wizard-side.bmp"
convert rose: -resize 500% -type truecolor BMP3:"$res/photo-rose.bmp"
convert granite: -resize 400% -type truecolor BMP3:"$res/tile-granite.bmp"
convert netscape: -type palette BMP3:"$res/palette-netscape.bmp"
convert logo: -resize 150x57! -type truecolor BMP3:"$res/header.bmp"
for s in 16 32 48; do
  convert rose: -resize "${s}x${s}!" -type palette BMP3:"$res/check-$s.bmp"
done
convert logo: -resize 64x64! -define icon:auto-resize=64,48,32,16 "$res/setup.ico"
convert rose: -resize 48x48! -define icon:auto-resize=48,32,16 "$res/rose.ico"
convert wizard: -resize 48x48! -define icon:auto-resize=48,32,16 "$res/wizard.ico"
# shellcheck disable=SC2086
convert logo: $png "$res/splash-logo.png"
# shellcheck disable=SC2086
convert rose: -resize 300% $png "$res/photo-rose.png"
# shellcheck disable=SC2086
convert wizard: $png "$res/wizard.png"

# The large set, from the packages of LARGE_PACKAGES unpacked into $work/deb/NAME.
mkdir -p "$deb_cache" "$work/deb"
for spec in $LARGE_PACKAGES; do
  name=${spec%%=*}
  version=${spec#*=}
  base=${name%%:*}
  arch=all
  case "$name" in *:*) arch=${name#*:} ;; esac
  file=${base}_${version//:/%3a}_$arch.deb
  deb=/var/cache/apt/archives/$file
  if [ ! -f "$deb" ]; then
    deb=$deb_cache/$file
    if [ ! -f "$deb" ]; then
      echo "make-corpus: downloading $name $version" >&2
      (cd "$deb_cache" && apt-get download -qq "$name=$version" 2>/dev/null) ||
        { echo "make-corpus: cannot download $name=$version (apt-get update first?)" >&2; exit 1; }
    fi
  fi
  mkdir -p "$work/deb/$base"
  dpkg-deb -x "$deb" "$work/deb/$base"
done
# copy_tree FROM DEST FIND_ARGS...: the regular files below FROM that the find arguments select,
# each at its own place below DEST; links are left out.
copy_tree() {
  local from=$1 dest=$2 rel
  shift 2
  (cd "$from" && find . -type f "$@" | sort) | while IFS= read -r rel; do
    mkdir -p "$dest/$(dirname "$rel")"
    cp "$from/$rel" "$dest/$rel"
  done
}
# Programs: every second PE file of Wine's, debug sections stripped, up to 85 MiB, the large
# libraries kept (a publisher's payload has some).
mkdir -p "$work/large-pe"
find "$work/deb/libwine/usr/lib/i386-linux-gnu/wine/i386-windows" -maxdepth 1 -type f | sort |
  while IFS= read -r f; do
    SOURCE_DATE_EPOCH=1704067200 "$strip" --strip-debug -o "$work/large-pe/$(basename "$f")" "$f"
  done
ls "$work/large-pe" | sed "s|^|+$work/large-pe/|" | awk 'NR % 2 == 1' |
  take $((85 * mib)) 1 0 "$out/large/bin"
# Fonts: every TrueType font of the three font packages, which barely compress.
for p in fonts-noto-core fonts-dejavu-core fonts-liberation2; do
  copy_tree "$work/deb/$p/usr/share/fonts/truetype" "$out/large/fonts" -name '*.ttf'
done
# Icons: the whole theme, in its folders by size and kind.
copy_tree "$work/deb/tango-icon-theme/usr/share/icons/Tango" "$out/large/icons" \
  \( -name '*.png' -o -name '*.svg' \)
# The manual: its HTML pages, style sheets, scripts and pictures (not the plain-text sources).
copy_tree "$work/deb/cmake-doc/usr/share/doc/cmake-data/html" "$out/large/doc" ! -name '*.txt'

# Fixed times and modes, then the manifests, the tars and the summary.
for s in mixed text binary large; do
  find "$out/$s" -type f -exec chmod 0644 {} +
  find "$out/$s" -type d -exec chmod 0755 {} +
  find "$out/$s" -exec touch -h -d "$stamp" {} +
done
summary=$out/SUMMARY.txt
{
  echo "# benchmark corpus made by bench/make-corpus.sh"
  echo "# from: $(dpkg-query -W -f='${Package}=${Version} ' libwine:i386 binutils-mingw-w64-i686 \
    imagemagick-6.q16 coreutils bash wine 2>/dev/null)"
  echo "# large set from: $(echo $LARGE_PACKAGES)"
  printf '%-7s %6s %10s  %s\n' set files bytes 'sha256 of manifest'
} >"$summary"
for s in mixed text binary large; do
  (cd "$out" && find "$s" -type f | sort | while IFS= read -r p; do
    echo "$(sha256sum <"$p" | cut -d' ' -f1) $(stat -c %s "$p") $p"
  done) >"$out/MANIFEST-$s.txt"
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="$stamp" --format=ustar \
    -C "$out" -cf "$out/$s.tar" "$s"
  printf '%-7s %6s %10s  %s\n' "$s" "$(wc -l <"$out/MANIFEST-$s.txt")" \
    "$(awk '{t += $2} END {print t}' "$out/MANIFEST-$s.txt")" \
    "$(sha256sum <"$out/MANIFEST-$s.txt" | cut -c1-16)" >>"$summary"
done
for s in mixed text binary large; do
  echo "  $s.tar: $(stat -c %s "$out/$s.tar") bytes"
done >>"$summary"
large_sha=$(sha256sum <"$out/MANIFEST-large.txt" | cut -d' ' -f1)
if [ "$large_sha" = "$LARGE_MANIFEST_SHA256" ]; then
  echo "large set: the recorded bytes (manifest sha256 $large_sha)" >>"$summary"
else
  echo "large set: NOT the recorded bytes (manifest sha256 $large_sha, recorded $LARGE_MANIFEST_SHA256)" >>"$summary"
fi
cat "$summary"
echo "corpus: $out"
