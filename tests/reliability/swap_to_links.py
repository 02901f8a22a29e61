#!/usr/bin/env python3
"""A hostile program of the host, for the Wine race tests: swaps folders for links to an outside
folder the moment the launcher's file work reaches them.

usage: swap_to_links.py tree|create WATCHED OUTSIDE PARKING CONTROL

To swap the folder NAME in WATCHED: rename it into PARKING, and put in its place a link to
OUTSIDE/NAME (a folder of the same name and contents, that nothing may reach).

- tree: every folder directly in WATCHED is swapped as the removal comes to it, by its number in
  sorted order modulo 3: 0, the moment WATCHED is first read (listed as folders, not yet opened);
  1, the moment the folder is opened; 2, the moment the first entry in it is deleted.
- create: every new folder in WATCHED whose name begins with "ZorviInst" is swapped the moment
  it is created, the first three only.

Events come from inotify, so a swap follows what it answers within microseconds. CONTROL is a
folder for the test: "ready" is written there once every watch is set; when a file "stop" appears
there, every link made is removed, and "done" is written with one line per folder swapped.
"""
import ctypes
import os
import struct
import sys

IN_ACCESS = 0x01
IN_OPEN = 0x20
IN_CREATE = 0x100
IN_DELETE = 0x200
IN_ISDIR = 0x40000000
EVENT = struct.Struct("iIII")

libc = ctypes.CDLL("libc.so.6", use_errno=True)


def watch(fd, path, mask):
    wd = libc.inotify_add_watch(fd, os.fsencode(path), mask)
    if wd < 0:
        sys.exit(f"swap_to_links: {path}: {os.strerror(ctypes.get_errno())}")
    return wd


def events(fd):
    data = os.read(fd, 1 << 16)
    offset = 0
    while offset < len(data):
        wd, mask, _, length = EVENT.unpack_from(data, offset)
        name = data[offset + EVENT.size:offset + EVENT.size + length].rstrip(b"\0")
        offset += EVENT.size + length
        yield wd, mask, os.fsdecode(name)


def write(path, text):
    with open(path + ".part", "w") as out:
        out.write(text)
    os.rename(path + ".part", path)


def main():
    if len(sys.argv) != 6 or sys.argv[1] not in ("tree", "create"):
        sys.exit(__doc__.strip().splitlines()[3])
    mode, watched, outside, parking, control = sys.argv[1:]
    fd = libc.inotify_init1(0)
    if fd < 0:
        sys.exit(f"swap_to_links: inotify: {os.strerror(ctypes.get_errno())}")
    control_wd = watch(fd, control, IN_CREATE)
    swapped = []
    links = []

    def swap(name):
        try:
            os.rename(os.path.join(watched, name), os.path.join(parking, name))
        except OSError:
            return  # gone already
        link = os.path.join(watched, name)
        os.symlink(os.path.join(outside, name), link)
        links.append(link)
        swapped.append(name)

    by_wd = {}  # tree mode: the watch of a folder's own entries -> the folder's name
    on_listing = []
    on_open = set()
    if mode == "tree":
        names = sorted(n for n in os.listdir(watched) if os.path.isdir(os.path.join(watched, n)))
        for i, name in enumerate(names):
            if i % 3 == 0:
                on_listing.append(name)
            elif i % 3 == 1:
                on_open.add(name)
            else:
                by_wd[watch(fd, os.path.join(watched, name), IN_DELETE)] = name
        watched_wd = watch(fd, watched, IN_OPEN | IN_ACCESS)
        pending = set(names)
    else:
        watched_wd = watch(fd, watched, IN_CREATE)
        pending = None
    write(os.path.join(control, "ready"), "")

    # A test that gave up waiting for "ready" has written "stop" already.
    stop = os.path.exists(os.path.join(control, "stop"))
    while not stop:
        for wd, mask, name in events(fd):
            if wd == control_wd:
                stop = stop or name == "stop"
            elif mode == "create":
                if (wd == watched_wd and mask & IN_CREATE and mask & IN_ISDIR and
                        name.startswith("ZorviInst") and len(swapped) < 3):
                    swap(name)
            elif wd == watched_wd and mask & IN_ACCESS and not name:
                for listed in on_listing:
                    if listed in pending:
                        pending.discard(listed)
                        swap(listed)
            elif wd == watched_wd and mask & IN_OPEN and mask & IN_ISDIR and name in on_open:
                if name in pending:
                    pending.discard(name)
                    swap(name)
            elif wd in by_wd and mask & IN_DELETE and by_wd[wd] in pending:
                pending.discard(by_wd[wd])
                swap(by_wd[wd])
    for link in links:
        os.unlink(link)
    write(os.path.join(control, "done"), "".join(name + "\n" for name in swapped))


if __name__ == "__main__":
    main()
