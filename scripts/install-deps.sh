#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need, skipping what is
# already there. Run as root on Debian 12; as another user it only reports what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ googletest zlib1g-dev    # host build, tests, benchmark reference
  g++-mingw-w64-i686 binutils-mingw-w64-i686     # the Win32 cross build
  wine wine32:i386 xvfb x11-utils imagemagick     # running and watching the Win32 build
  python3                                         # the icon and bitmap writers, e2e checks
  dpkg-dev                                        # the release .deb's dependencies (CPack)
  ncompress                                       # benchmark reference (compress -b16)
  clang libclang-rt-14-dev                        # fuzzers
  clang-format
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "install-deps: missing packages (run as root to install): ${missing[*]}" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}" >&2
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
