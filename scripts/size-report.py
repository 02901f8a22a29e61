#!/usr/bin/env python3
"""Prints what Setup.exe is made of: its size, the bytes each section takes in the file, and
each section's largest contributors (object files, then functions and data) from the linker's map.

usage: scripts/size-report.py [--top N] [--budget BYTES] [--refuse REGEX] [SETUP.EXE [SETUP.MAP]]

The defaults are the win32 build's build/win32/bin/Setup.exe and build/win32/launcher/Setup.map,
which the link writes (-Wl,-Map). `cmake --build --preset win32 --target size-report` runs it.
With --budget, it ends with status 1 when the program is larger than BYTES; with --refuse, when
a library member that the link took in, or the symbol it was taken in for, matches REGEX.
"""
import argparse
import collections
import os
import re
import shutil
import struct
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def pe_sections(path):
    """(size of the headers in the file, [(name, bytes in the file, bytes of content)])."""
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0] if data[:2] == b"MZ" and len(data) >= 64 else 0
    if pe == 0 or data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"size-report: {path}: not a PE program file")
    count = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    headers_size = struct.unpack_from("<I", data, pe + 24 + 60)[0]
    table = pe + 24 + optional_size
    sections = []
    for i in range(count):
        s = table + 40 * i
        name = data[s:s + 8].rstrip(b"\0").decode("ascii", "replace")
        virtual_size, _, raw_size = struct.unpack_from("<III", data, s + 8)
        sections.append((name, raw_size, virtual_size))
    return headers_size, sections


def short_object(path):
    """An input file as the report names it: the project's library and source, or the
    toolchain's archive and member."""
    m = re.search(r"lib(zorva_\w+)\.a\((.+?)\.obj\)$", path)
    if m:
        return f"{m.group(1)}: {m.group(2)}"
    m = re.search(r"CMakeFiles/[^/]+\.dir/(.+?)\.obj$", path)
    if m:
        return m.group(1)
    m = re.search(r"([^/]+\.a)\((?:lib32_\w+?_a-)?(.+)\)$", path)
    if m:
        return f"{m.group(1)}: {m.group(2)}"
    return os.path.basename(path) or "(linker)"


def read_map(path):
    """{output section: [(input section name, size, input file)]} from a GNU ld map."""
    lines = open(path, encoding="utf-8", errors="replace").read().splitlines()
    try:
        start = next(i for i, line in enumerate(lines) if line.startswith("Linker script and memory map"))
    except StopIteration:
        sys.exit(f"size-report: {path}: no memory map in it")
    sections = collections.defaultdict(list)
    output = None
    pending = None  # an input section whose name stood alone on its line
    for line in lines[start + 1:]:
        m = re.match(r"^(\.[\w.$]+)(?:\s+0x[0-9a-f]+\s+0x[0-9a-f]+)?\s*$", line)
        if m:
            output, pending = m.group(1), None
            continue
        if line.startswith("/DISCARD/"):
            output = None
            continue
        m = re.match(r"^ (\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if m and output and m.group(1) != "*fill*":
            sections[output].append((m.group(1), int(m.group(2), 16), m.group(3)))
            pending = None
            continue
        m = re.match(r"^ (\S+)\s*$", line)
        if m and not m.group(1).startswith("*"):
            pending = m.group(1)
            continue
        m = re.match(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if m and pending and output:
            sections[output].append((pending, int(m.group(1), 16), m.group(2)))
        pending = None
    return sections


def members_taken_in(path):
    """[(library member, the symbol it was taken in for)] from the map's first part."""
    lines = open(path, encoding="utf-8", errors="replace").read().splitlines()
    taken = []
    member = None
    for line in lines:
        if line.startswith(("Discarded input sections", "Memory Configuration")):
            break
        if line and not line[0].isspace() and line.endswith(")"):
            member = line
        elif member and line.strip():
            symbol = re.search(r"\(([^()]*)\)\s*$", line)
            taken.append((member, symbol.group(1) if symbol else line.strip()))
            member = None
    return taken


def demangle(names):
    # Section names carry the plain mangled names, without the underscore that the PE target's
    # symbols begin with: c++filt must not strip one.
    tool = shutil.which("c++filt") or shutil.which("i686-w64-mingw32-c++filt")
    if not tool or not names:
        return names
    out = subprocess.run([tool, "-n", "-p"], input="\n".join(names), capture_output=True,
                         text=True).stdout
    result = out.splitlines()
    return result if len(result) == len(names) else names


# The sections whose input sections hold one function or datum each, named after it, when the
# code is built with -ffunction-sections and -fdata-sections.
ITEM_SECTIONS = {".text", ".data", ".rdata", ".bss"}


def item_name(section_name, output):
    """The function or datum an input section holds, when it is one of its own, else None."""
    if output not in ITEM_SECTIONS:
        return None
    for prefix in (output + "$", output + "."):
        if section_name.startswith(prefix) and len(section_name) > len(prefix):
            return section_name[len(prefix):]
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--top", type=int, default=8, help="contributors shown per section")
    parser.add_argument("--budget", type=int, help="fail when the program has more bytes")
    parser.add_argument("--refuse", action="append", default=[],
                        help="fail when a library member taken in, or its symbol, matches")
    parser.add_argument("exe", nargs="?", default=os.path.join(ROOT, "build/win32/bin/Setup.exe"))
    parser.add_argument("map", nargs="?", default=None)
    args = parser.parse_args()
    map_path = args.map or os.path.join(os.path.dirname(os.path.dirname(args.exe)), "launcher",
                                        "Setup.map")
    for path in (args.exe, map_path):
        if not os.path.isfile(path):
            sys.exit(f"size-report: {path}: no such file (build the win32 preset first)")

    size = os.path.getsize(args.exe)
    headers, sections = pe_sections(args.exe)
    print(f"{os.path.basename(args.exe)}: {size} bytes ({size / 1024:.1f} KiB)")
    print()
    print(f"{'section':<10} {'in file':>8} {'content':>8}")
    print(f"{'headers':<10} {headers:>8} {'':>8}")
    for name, raw, content in sections:
        print(f"{name:<10} {raw:>8} {content:>8}")
    print(f"{'total':<10} {headers + sum(raw for _, raw, _ in sections):>8}")

    inputs = read_map(map_path)
    for name, raw, content in sections:
        # The file's section table cuts names at 8 characters (".eh_fram").
        output = next((o for o in inputs if o[:8] == name), None)
        items = [i for i in inputs.get(output, []) if i[1] > 0]
        if not items or raw == 0:
            continue
        by_object = collections.Counter()
        for _, n, obj in items:
            by_object[short_object(obj)] += n
        print()
        print(f"{output}: {content} bytes, largest contributors")
        for obj, n in by_object.most_common(args.top):
            print(f"  {n:>7}  {obj}")
        named = [(item_name(s, output), n, obj) for s, n, obj in items]
        named = sorted((i for i in named if i[0]), key=lambda i: -i[1])[:args.top]
        if named:
            print(f"{output}: largest functions and data")
            for label, (_, n, obj) in zip(demangle([i[0] for i in named]), named):
                print(f"  {n:>7}  {label}  [{short_object(obj)}]")

    failed = False
    for member, symbol in members_taken_in(map_path):
        if any(re.search(p, member) or re.search(p, symbol) for p in args.refuse):
            print(f"refused: {short_object(member)}, taken in for {symbol}")
            failed = True
    if args.budget is not None:
        print()
        verdict = "within" if size <= args.budget else "over"
        print(f"{os.path.basename(args.exe)}: {size} bytes, {verdict} its budget of {args.budget}")
        failed = failed or size > args.budget
    if failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
