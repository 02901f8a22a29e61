#!/usr/bin/env bash
# scripts/release.sh into a folder of the test's own, then what its packages hold:
# - the .deb: /usr/bin/qpk and /usr/share/zorva-setup/Setup.exe, stripped, and the docs; its
#   qpk, unpacked, bundles a setup with that Setup.exe without being told where it is;
# - the zip: one folder with qpk.exe, Setup.exe (the same bytes as the .deb's), README.md and
#   FORMAT.md, qpk.exe stripped;
# - SHA256SUMS, which sha256sum -c accepts.
#   release_packages.sh SOURCE_DIR WORK
set -u
SOURCE=${1:?usage: release_packages.sh SOURCE_DIR WORK}
WORK=${2:?usage: release_packages.sh SOURCE_DIR WORK}
out=$WORK/out
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

# The trees stay between runs (beside the work folder), so that a second run rebuilds little.
rm -rf "$WORK"
mkdir -p "$WORK"
if ! "$SOURCE/scripts/release.sh" --out "$out" --trees "$WORK-trees" >"$WORK/release.log" 2>&1; then
  cat "$WORK/release.log" >&2
  echo "FAIL: scripts/release.sh" >&2
  exit 1
fi
cat "$WORK/release.log"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$WORK-trees/win32/CMakeCache.txt")
deb=$out/zorva-setup_${version}_amd64.deb
zip=$out/zorva-setup-${version}-win32.zip
[ -f "$deb" ] && ok "$(basename "$deb")" || fail "no $deb"
[ -f "$zip" ] && ok "$(basename "$zip")" || fail "no $zip"
(cd "$out" && sha256sum --quiet -c SHA256SUMS) && ok "SHA256SUMS checks both" || fail "SHA256SUMS"

# The .deb.
listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort)
want=$(printf '%s\n' /usr/bin/qpk /usr/share/doc/zorva-setup/FORMAT.md \
  /usr/share/doc/zorva-setup/README.md /usr/share/zorva-setup/Setup.exe | sort)
[ "$listing" = "$want" ] && ok "the .deb holds $(echo "$want" | tr '\n' ' ')" ||
  fail "the .deb holds: $(echo "$listing" | tr '\n' ' ')"
[ "$(dpkg-deb -f "$deb" Package)" = zorva-setup ] && ok "package zorva-setup" || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] && ok "architecture amd64" || fail "architecture"
dpkg-deb -f "$deb" Depends | grep -q libc6 && ok "depends on libc6" || fail "no Depends on libc6"
root=$WORK/deb-root
dpkg-deb -x "$deb" "$root"
if readelf -S "$root/usr/bin/qpk" | grep -q '\.symtab'; then fail "qpk in the .deb is not stripped"
else ok "qpk in the .deb is stripped"; fi
mkdir -p "$WORK/app"
cp "$root/usr/share/zorva-setup/Setup.exe" "$WORK/app/Installer.exe"  # a 32-bit program to ship
echo "read me" >"$WORK/app/readme.txt"
if bundled=$("$root/usr/bin/qpk" bundle "$WORK/app" -o "$WORK/setup" 2>&1) &&
  echo "$bundled" | grep -q "from $root/usr/share/zorva-setup/Setup.exe"; then
  ok "the packaged qpk bundles with the packaged Setup.exe"
else
  fail "the packaged qpk bundle: $bundled"
fi

# The zip.
unzip -q "$zip" -d "$WORK/zip"
folder=zorva-setup-${version}-win32
names=$(cd "$WORK/zip" && find . -type f | sed 's|^\./||' | sort)
want=$(printf '%s\n' "$folder/FORMAT.md" "$folder/README.md" "$folder/Setup.exe" "$folder/qpk.exe" | sort)
[ "$names" = "$want" ] && ok "the zip holds $(echo "$want" | tr '\n' ' ')" ||
  fail "the zip holds: $(echo "$names" | tr '\n' ' ')"
cmp -s "$WORK/zip/$folder/Setup.exe" "$root/usr/share/zorva-setup/Setup.exe" &&
  ok "the same Setup.exe in both" || fail "the zip's and the .deb's Setup.exe differ"
cmp -s "$WORK/zip/$folder/Setup.exe" "$WORK-trees/win32/bin/Setup.exe" &&
  ok "the build's own Setup.exe, byte for byte" || fail "the released Setup.exe is not the build's"
if i686-w64-mingw32-objdump -t "$WORK/zip/$folder/qpk.exe" | grep -q '^\[ *[0-9]'; then
  fail "qpk.exe in the zip has symbols"
else
  ok "qpk.exe in the zip is stripped ($(stat -c %s "$WORK/zip/$folder/qpk.exe") bytes)"
fi

# Made again from the same sources (the trees built already), both packages are the same bytes:
# their times are the last commit's.
if "$SOURCE/scripts/release.sh" --out "$WORK/again" --trees "$WORK-trees" >"$WORK/again.log" 2>&1 &&
  cmp -s "$out/SHA256SUMS" "$WORK/again/SHA256SUMS"; then
  ok "made again, the same bytes: $(tr '\n' ' ' <"$out/SHA256SUMS")"
else
  fail "made again, other packages: $(cat "$WORK/again/SHA256SUMS" 2>/dev/null)"
fi

[ "$failures" = 0 ] || { echo "$failures check(s) failed; see $WORK" >&2; exit 1; }
rm -rf "$WORK"
echo passed
