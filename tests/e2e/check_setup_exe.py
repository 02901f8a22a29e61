#!/usr/bin/env python3
"""Checks the finished launcher's program file and prints its size.

usage: check_setup_exe.py OBJDUMP SETUP.EXE [--icon APP.ICO]

- a PE32 program for the Windows GUI subsystem (objdump -p);
- its import table names only KERNEL32, USER32, GDI32, msvcrt, ADVAPI32 and ntdll, all of them
  known DLLs of the system, so that no DLL placed beside it is loaded at start-up;
- its resources are exactly one icon group, 128, holding one 32 by 32 icon in 16 colours,
  icon 1: no version block, manifest, dialogs, menus or string tables. With --icon (a
  publisher's own icon, built in with ZORVA_SETUP_ICON), group 128 holds that file's images
  instead, each with its size and colour depth, and their bytes unchanged.
"""
import os
import struct
import subprocess
import sys

ALLOWED_IMPORTS = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "MSVCRT.DLL", "ADVAPI32.DLL",
                   "NTDLL.DLL"}
RT_ICON, RT_GROUP_ICON = 3, 14
RESOURCE_TYPE_NAMES = {1: "cursor", 2: "bitmap", 3: "icon", 4: "menu", 5: "dialog", 6: "string table",
                       9: "accelerators", 10: "raw data", 12: "cursor group", 14: "icon group",
                       16: "version", 24: "manifest"}

failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


def resources(path):
    """{type: {name: [(language, bytes)]}} from the file's resource section."""
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, optional + 96 + 2 * 8)
    table = optional + optional_size

    def file_offset(rva):
        for i in range(sections):
            s = table + 40 * i
            size, address, raw_size, raw = struct.unpack_from("<IIII", data, s + 8)
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError(f"address {rva:#x} is in no section")

    base = file_offset(rsrc_rva) if rsrc_size else None
    if base is None:
        return {}

    def entries(offset):
        names, ids = struct.unpack_from("<HH", data, base + offset + 12)
        for i in range(names + ids):
            name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
            yield (name if not name & 0x80000000 else f"named@{name & 0x7FFFFFFF:#x}"), target

    found = {}
    for rtype, t in entries(0):
        for name, n in entries(t & 0x7FFFFFFF):
            for language, leaf in entries(n & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                o = file_offset(rva)
                found.setdefault(rtype, {}).setdefault(name, []).append((language, data[o:o + size]))
    return found


def icon_file_images(path):
    """[(width, height, bits, image bytes)] of an .ico file, in its directory's order."""
    data = open(path, "rb").read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    images = []
    for i in range(count):
        width, height, _, _, _, bits, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((width, height, bits, data[offset:offset + length]))
    return images


def check_own_icon(found, path):
    """Group 128 holds the images of the icon file at `path`, and nothing else is there."""
    wanted = icon_file_images(path)
    groups = found.get(RT_GROUP_ICON, {})
    check(set(found) == {RT_ICON, RT_GROUP_ICON}, "resources are one icon group and its icons")
    check(list(groups) == [128] and len(groups[128]) == 1, "one icon group, 128")
    if list(groups) != [128]:
        return
    group = groups[128][0][1]
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    check(kind == 1 and count == len(wanted), f"the group holds {len(wanted)} icons (holds {count})")
    icons = found.get(RT_ICON, {})
    for i in range(min(count, len(wanted))):
        width, height, _, _, _, bits, length, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        w, h, b, image = wanted[i]
        check((width, height, bits) == (w, h, b), f"icon {i + 1}: {w} by {h}, {b} bits (is {width} by {height}, {bits} bits)")
        check(icon_id in icons and icons[icon_id][0][1] == image, f"icon {i + 1}: the file's image bytes")


def main():
    own_icon = None
    args = sys.argv[1:]
    if len(args) == 4 and args[2] == "--icon":
        own_icon = args[3]
        args = args[:2]
    if len(args) != 2:
        sys.exit(__doc__.strip().splitlines()[2])
    objdump, exe = args
    size = os.path.getsize(exe)
    print(f"Setup.exe: {size} bytes ({size / 1024:.1f} KiB)")

    dump = subprocess.run([objdump, "-p", exe], check=True, capture_output=True, text=True).stdout
    check("Magic\t\t\t010b\t(PE32)" in dump, "a PE32 program")
    check("(Windows GUI)" in dump, "for the Windows GUI subsystem")
    imports = [line.split(":", 1)[1].strip() for line in dump.splitlines()
               if line.strip().startswith("DLL Name:")]
    print("imports: " + ", ".join(imports))
    check(imports and all(name.upper() in ALLOWED_IMPORTS for name in imports),
          "imports only " + ", ".join(sorted(ALLOWED_IMPORTS)))

    found = resources(exe)
    listing = {RESOURCE_TYPE_NAMES.get(t, t): sorted(map(str, names)) for t, names in found.items()}
    print(f"resources: {listing}")
    if own_icon:
        check_own_icon(found, own_icon)
        if failures:
            sys.exit(f"{len(failures)} check(s) failed")
        return
    check(set(found) == {RT_ICON, RT_GROUP_ICON},
          "resources are one icon group and its icon, nothing else")
    groups = found.get(RT_GROUP_ICON, {})
    check(list(groups) == [128] and len(groups[128]) == 1, "one icon group, 128")
    if list(groups) == [128]:
        group = groups[128][0][1]
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        check(kind == 1 and count == 1, "the group holds one icon")
        if count >= 1:
            width, height, colours, _, planes, bits, length, icon_id = struct.unpack_from(
                "<BBBBHHIH", group, 6)
            check((width, height) == (32, 32), f"32 by 32 (is {width} by {height})")
            check(colours == 16 and bits == 4, f"16 colours (is {colours} colours, {bits} bits)")
            check(icon_id == 1, f"the icon is 1 (is {icon_id})")
            icons = found.get(RT_ICON, {})
            check(list(icons) == [1], "the one icon resource is 1")
            if 1 in icons:
                header = icons[1][0][1]
                hsize, w, h, planes, bitcount = struct.unpack_from("<IiiHH", header, 0)
                check((hsize, w, h, bitcount) == (40, 32, 64, 4),
                      "the icon's image is a 32 by 32, 4-bit bitmap with its mask")
    if failures:
        sys.exit(f"{len(failures)} check(s) failed")


if __name__ == "__main__":
    main()
