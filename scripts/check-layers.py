#!/usr/bin/env python3
"""Checks that the folders depend on one another one way only, by the headers their sources
include: codec and platform at the bottom, the package above them, the launcher, the splash and
qpk on top.

usage: scripts/check-layers.py [SOURCE_DIR]

Prints each include that reaches where it may not, and exits 1 when there is one.
"""
import os
import re
import sys

# The project's folders each folder may include from (its own is always allowed).
ALLOWED = {
    "codec": set(),
    "platform": set(),
    "package": {"codec", "platform"},
    "splash": {"platform"},
    "launcher": {"codec", "platform", "package", "splash"},
    "tools/qpk": {"codec", "platform", "package"},
}
# System headers a folder may not include: qpk's command line shows no Windows.
FORBIDDEN_SYSTEM = {
    "tools/qpk": {"windows.h", "platform/win32_api.h"},
    "codec": {"windows.h"},
    "package": {"windows.h"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCE_ENDINGS = (".h", ".cpp")


def folder_of(include):
    for folder in ALLOWED:
        if include.startswith(folder + "/"):
            return folder
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    faults = []
    for folder, allowed in ALLOWED.items():
        base = os.path.join(root, folder)
        for directory, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(directory, name)
                shown = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        include = m.group(2)
                        if include.lower() in FORBIDDEN_SYSTEM.get(folder, set()):
                            faults.append(f"{shown}:{number}: {folder} may not include {include}")
                            continue
                        target = folder_of(include) if m.group(1) == '"' else None
                        if target and target != folder and target not in allowed:
                            faults.append(f"{shown}:{number}: {folder} may not include {include}")
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    print(f"layers: every include of {', '.join(ALLOWED)} runs one way")


if __name__ == "__main__":
    main()
