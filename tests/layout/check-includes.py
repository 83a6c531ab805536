#!/usr/bin/env python3
"""Checks that includes run one way only, as docs/CONTRIBUTING.md's Layout says.

    check-includes.py [ROOT]

Every C++ file of a room may include its own room's headers and those of the rooms
below it: the rooms it names in ROOMS, and what those may include in turn. An include
that points up or sideways, into tests/, or (in a portable room) at a Qt, SDL, POSIX
terminal or socket, or Windows header is named with its file and line, and the check
fails. A C++ file outside every room fails too, so that a new folder joins the table.
"""
import re
import sys
from pathlib import Path

# Each room and the rooms it includes directly, as the Layout names them. A subfolder
# is a room of its own: board/ may not include board/posix/, which is built on it.
ROOMS = {
    "core": [],
    "text": [],
    "firmata": ["core", "text"],
    "board": ["firmata", "core"],
    "board/posix": ["board"],
    "cli": ["board", "text", "core"],
    "sim": ["core"],
    "emulator": ["board/posix", "firmata", "text"],
    "linux/sdl": ["core"],
    "linux/qt/brick": ["linux/sdl", "sim", "board"],
    "linux/qt": ["linux/qt/brick"],
    "linux": ["linux/qt", "board/posix", "cli"],
    "windows/com": ["core"],
    "windows/ports": ["board"],
    "windows": ["windows/com", "windows/ports", "cli"],
    "firmware": [],
    "bench": ["core"],
}

# The rooms free of any platform: no file there includes one of these.
PORTABLE = {"core", "text", "firmata", "board", "cli", "sim"}
PLATFORM = re.compile(
    r"^(Q[A-Za-z]*(/.*)?|Qt.*|SDL.*|termios\.h|sys/(socket|ioctl|termios|un)\.h|netinet/.*|arpa/.*|netdb\.h|"
    r"(?i:windows|winsock2?|ws2tcpip|winbase|windef|winuser|objbase|ole2|oleauto|mmsystem|setupapi)\.h)$")

SOURCES = {".h", ".hpp", ".c", ".cpp", ".ino"}
# Not rooms of the program: its tests, which may include any room, and build trees.
OUTSIDE = {"tests", "build", ".git"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def below(room, seen=None):
    """Every room `room` may include: those it names, and theirs in turn."""
    seen = set() if seen is None else seen
    for lower in ROOMS[room]:
        if lower not in seen:
            seen.add(lower)
            below(lower, seen)
    return seen


def room_of(relative):
    """The innermost room holding the file at `relative` (a path from the root), or None."""
    parts = relative.parent.parts
    for length in range(len(parts), 0, -1):
        room = "/".join(parts[:length])
        if room in ROOMS:
            return room
    return None


def named(rooms):
    return ", ".join(f"{room}/" for room in sorted(rooms)) or "nothing of ours"


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]).resolve()
    findings = []
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root)
        if path.suffix not in SOURCES or not path.is_file() or relative.parts[0] in OUTSIDE:
            continue
        room = room_of(relative)
        if room is None:
            findings.append(f"{relative}: in no room of the layout (tests/layout/check-includes.py's ROOMS)")
            continue
        allowed = below(room)
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            form, name = match.groups()
            where = f"{relative}:{number}: #include {form}{name}{'>' if form == '<' else chr(34)}"
            if room in PORTABLE and form == "<" and PLATFORM.match(name):
                findings.append(f"{where}: {room}/ is portable and includes no platform header")
                continue
            candidates = ([path.parent / name] if form == '"' else []) + [root / name]
            target = next((c for c in candidates if c.is_file()), None)
            if target is None:
                continue  # a system or generated header
            target_relative = target.resolve().relative_to(root)
            if target_relative.parts[0] == "tests":
                findings.append(f"{where}: a program's room includes nothing of tests/")
                continue
            target_room = room_of(target_relative)
            if target_room != room and target_room not in allowed:
                findings.append(f"{where}: {room}/ may include {named(allowed)}, not {target_room}/")
    for finding in findings:
        print(f"FAIL: {finding}")
    if findings:
        print(f"{len(findings)} include(s) against the layout's rules (docs/CONTRIBUTING.md, Layout)")
        return 1
    print("ok: every include runs down the layout")
    return 0


if __name__ == "__main__":
    sys.exit(main())
