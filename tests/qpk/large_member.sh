#!/usr/bin/env bash
# The Windows build's qpk.exe, a 32-bit program under Wine, packs a file of 1.2 GB and verifies
# the package against it: the member, larger than the file (its bytes do not compress), must
# stream through in blocks, since neither the file nor the member held whole fits beside the
# other in the program's 2 GB of address space.
#   large_member.sh RUNNER QPK WORK
set -euo pipefail
runner=$1 qpk=$2 work=$3
rm -rf "$work"
mkdir -p "$work/src"
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'MZ not really a program' > src/Installer.exe
python3 - <<'PY'
import random
r = random.Random(15)
left = 1200000000
with open("src/big.bin", "wb") as out:
    while left > 0:
        n = min(left, 1 << 22)
        out.write(r.randbytes(n))
        left -= n
PY
"$runner" "$qpk" pack -q src -o Pack.qpk
size=$(stat -c %s Pack.qpk)
if [ "$size" -le 1200000000 ]; then
  echo "large_member: the package has only $size bytes; its member was meant to pass 1.2 GB" >&2
  exit 1
fi
"$runner" "$qpk" verify -q Pack.qpk --against src
