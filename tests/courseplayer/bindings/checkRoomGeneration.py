#!/usr/bin/env python3
"""Checks in the build graph that a change to one room's declarations regenerates only that room.

Usage: checkRoomGeneration.py --ninja NINJA --build DIR --manifest courseplayer.manifest
                              [--generated ROOM=STAMP ...]

For every room of the course player library's manifest, the build steps that read its declaration
files (its `script` files, and for a room whose scripts are written at build time the stamp of
that generation, --generated) must be that room's own libgen run, the runs of the rooms that need
it, and the whole library's run, nothing else: so a touched declaration file reruns that room's
generation and what depends on it. Ninja's query tool gives the steps that read a file.
"""

import argparse
import os
import subprocess
import sys

ROOM_STAMP = "courseplayer_room_{}.stamp"
LIBRARY_STAMP = "courseplayer_library.stamp"


def read_rooms(manifest):
    """The manifest's rooms, in order: name -> (needed rooms, declaration files)."""
    rooms = {}
    current = None
    folder = os.path.dirname(os.path.abspath(manifest))
    for line in open(manifest, encoding="utf-8"):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        if words[0] == "room":
            current = words[1]
            rooms[current] = (words[3:] if len(words) > 2 else [], [])
        elif words[0] == "script" and current:
            rooms[current][1].extend(os.path.normpath(os.path.join(folder, f)) for f in words[1:])
    return rooms


def reading_stamps(ninja, build, path):
    """The stamps of the build steps that read the file."""
    out = subprocess.run([ninja, "-C", build, "-t", "query", path], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"ninja cannot query {path}: {out.stdout}{out.stderr}")
    stamps = set()
    in_outputs = False
    for line in out.stdout.splitlines():
        if line.strip() == "outputs:":
            in_outputs = True
        elif not line.startswith("    "):
            in_outputs = False
        elif in_outputs and line.strip().endswith(".stamp"):
            stamps.add(os.path.basename(line.strip()))
    return stamps


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ninja", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--generated", action="append", default=[])
    args = parser.parse_args()

    rooms = read_rooms(args.manifest)
    for entry in args.generated:
        room, stamp = entry.split("=", 1)
        rooms[room][1].append(stamp)
    failures = []
    checked = 0
    for room, (_, files) in rooms.items():
        expected = {ROOM_STAMP.format(room), LIBRARY_STAMP}
        # A room without declarations of its own (the composition root) has no generation to rerun.
        expected |= {ROOM_STAMP.format(other) for other, (needs, declared) in rooms.items() if room in needs and declared}
        for path in files:
            found = reading_stamps(args.ninja, args.build, path)
            checked += 1
            if found != expected:
                failures.append(f"{path} (room {room}) is read by {sorted(found)}, expected {sorted(expected)}")
    if checked == 0:
        failures.append("the manifest names no declaration file")
    for failure in failures:
        print(failure)
    print(f"{checked} declaration inputs of {len(rooms)} rooms checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
