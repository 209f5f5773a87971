#!/usr/bin/env python3
"""Keeps the converted course rooms typed.

The course rooms listed in typedAccessRooms.txt (one room folder a line) reach the members that
classes declare through typed access: own fields through the slot structs, calls, getters and setters
through the typed references (courseplayer/kit/Typed.h, Slots.h). For each of their C++ files the
check refuses:

(a) a by-name access of the object's own members: one of the by-name functions below with a string
    literal and `self` as its object (`field(env, self, "m_x")`, `setField(env, self, ...)`,
    `getProperty(env, self->toAtom(), "x")`, ...);
(b) a by-name access whose literal names a member declared by a class the room can see: its own
    declarations (*.mw in the room), those of the rooms it needs (`room X needs ...` in
    courseplayer/bindings/courseplayer.manifest; the data model's generated declarations with
    --model-declarations), the platform API library's (runtime/api/bindings/api/*.mw) and the
    builtin library's (runtime/vm/library/builtin/*.mw).

What the data names (action names, event types, XML, dynamic properties of plain objects) goes
through the kit's data functions (`dynamicProperty`, `setDynamicProperty`, `hasDynamicProperty`,
`callNamed`), which the check leaves alone, as it does literals that are values (`textAtom(env,
"click")`) and comments.

A member that only a course room the room does not stand on declares (a room above it) goes by name
through the kit's `getAbove`, `setAbove`, `hasAbove` and `callAbove`: there the check refuses

(c) a literal that no such room declares (a member the room can see, or none at all).
"""

import argparse
import glob
import os
import re
import sys

# The functions that reach a member by a name given as a string (the kit's, their forwarders' and
# the rooms' wrappers of them).
BY_NAME = (
    "callMethod",
    "getProperty",
    "setProperty",
    "field",
    "setField",
    "flag",
    "textField",
    "optionalMember",
    "hasPublicMember",
    "getPublicMember",
    "setPublicMember",
    "declaredMember",
    "boundMethod",
    "getPublicProperty",
    "setPublicProperty",
    "initConstant",
    # The rooms' own wrappers of them.
    "getPublic",
    "setPublic",
    "callPublic",
    "hasMember",
    "intField",
    "numberField",
    "textOfField",
    "flagOf",
    "numberOf",
    "setNumber",
)
# The kit's functions for a member that only a room above declares.
ABOVE = ("getAbove", "setAbove", "hasAbove", "callAbove")
# Wrappers whose literal argument is a name as well.
NAME_TEXT = ("newText", "internStringLatin1")

CALL = re.compile(r"(?<![\w.>])(?:\w+::)*(" + "|".join(BY_NAME + ABOVE) + r")\s*\(")
LITERAL = re.compile(r'^"((?:[^"\\]|\\.)*)"$')
NAME_WRAPPER = re.compile(r'^(?:\w+::)*(?:' + "|".join(NAME_TEXT) + r')\s*\((?:[^,()]*,)?\s*"([^"\\]*)"\s*\)$')
OWN = re.compile(r"^(?:\w+\()?self(?:->toAtom\(\))?\)?$")


def readText(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def withoutComments(text):
    """The text with its comments blanked (line breaks kept), string and character literals kept."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i : j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def arguments(text, start):
    """The top-level arguments of the call whose "(" is at `start`, stripped."""
    depth = 0
    parts = []
    current = []
    i = start
    while i < len(text):
        c = text[i]
        if c in "\"'":
            j = i + 1
            while j < len(text) and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            current.append(text[i : j + 1])
            i = j + 1
            continue
        if c in "([{":
            depth += 1
            if depth == 1:
                i += 1
                continue
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                parts.append("".join(current).strip())
                return parts
        elif c == "," and depth == 1:
            parts.append("".join(current).strip())
            current = []
            i += 1
            continue
        current.append(c)
        i += 1
    return parts


def literalName(argument):
    """The member name an argument gives as a literal ("name" or newText(env, "name")), or None."""
    match = LITERAL.match(argument) or NAME_WRAPPER.match(argument)
    return match.group(1) if match else None


def declaredMembers(path):
    """Maps each member name that the classes and interfaces of a declaration file declare to the
    qualified name of the first class that declares it (constructors are no members)."""
    text = withoutComments(readText(path))
    members = {}
    package = ""
    for match in re.finditer(r"\bpackage\s*([\w.]*)\s*\{|\b(class|interface)\s+(\w+)[^{]*\{", text):
        if match.group(2) is None:
            package = match.group(1)
            continue
        name = match.group(3)
        body = blockAt(text, match.end() - 1)
        owner = (package + ":" if package else "") + name
        for member in re.finditer(
            r"\bfunction\s+(?:(?:get|set)\s+(?=\w+\s*\())?(\w+)\s*\(|\b(?:var|const)\s+(\w+)", body
        ):
            declared = member.group(1) or member.group(2)
            if declared != name:
                members.setdefault(declared, owner)
    return members


def blockAt(text, brace):
    """The text of the block whose "{" is at `brace`, without its braces."""
    depth = 0
    for i in range(brace, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return text[brace + 1 : i]
    return text[brace + 1 :]


def roomNeeds(root):
    """Maps each room of the course player library's manifest to the rooms it needs."""
    needs = {}
    manifest = os.path.join(root, "courseplayer/bindings/courseplayer.manifest")
    if not os.path.exists(manifest):
        return needs
    for line in readText(manifest).split("\n"):
        words = line.split("#", 1)[0].split()
        if len(words) >= 2 and words[0] == "room":
            needs[words[1]] = words[3:] if len(words) > 2 and words[2] == "needs" else []
    return needs


def visibleMembers(root, room, needs, modelDeclarations):
    """The declared members a room can see: member name -> declaring class."""
    files = []
    for seen in [room] + needs.get(room, []):
        files += sorted(glob.glob(os.path.join(root, "courseplayer", seen, "**", "*.mw"), recursive=True))
        if seen == "model" and modelDeclarations:
            files += sorted(glob.glob(os.path.join(modelDeclarations, "*.mw")))
    files += sorted(glob.glob(os.path.join(root, "runtime/api/bindings/api/*.mw")))
    files += sorted(glob.glob(os.path.join(root, "runtime/vm/library/builtin/*.mw")))
    members = {}
    for path in files:
        for name, owner in declaredMembers(path).items():
            members.setdefault(name, owner)
    return members


def upperMembers(root, room, needs):
    """The member names that the course rooms a room does not stand on declare: name -> class."""
    seen = set([room] + needs.get(room, []))
    members = {}
    for other in sorted(needs):
        if other in seen:
            continue
        for path in sorted(glob.glob(os.path.join(root, "courseplayer", other, "**", "*.mw"), recursive=True)):
            for name, owner in declaredMembers(path).items():
                members.setdefault(name, owner)
    return members


def convertedRooms(path):
    if not os.path.exists(path):
        return []
    rooms = []
    for line in readText(path).split("\n"):
        line = line.split("#", 1)[0].strip()
        if line:
            rooms.append(line.rstrip("/"))
    return rooms


def checkFile(path, shown, members, upper=None):
    """One message per by-name access in the file that the rules refuse."""
    upper = {} if upper is None else upper
    problems = []
    text = withoutComments(readText(path))
    for match in CALL.finditer(text):
        function = match.group(1)
        args = arguments(text, match.end() - 1)
        names = [(i, literalName(a)) for i, a in enumerate(args)]
        names = [(i, n) for i, n in names if n is not None]
        if not names:
            continue
        line = text.count("\n", 0, match.start()) + 1
        receiver = args[1] if len(args) > 1 else ""
        for _, name in names:
            if function in ABOVE:
                if name not in upper:
                    seen = f", which {members[name]} declares" if name in members else ""
                    problems.append(
                        f'{shown}:{line}: "{name}" ({function}) is no member of a room above{seen}: '
                        "reach it through its typed reference or slot struct"
                    )
            elif OWN.match(receiver):
                problems.append(
                    f'{shown}:{line}: by-name access of its own member "{name}" ({function}): read and write '
                    "own fields through the slot struct, call own members through their typed references"
                )
            elif name in members:
                problems.append(
                    f'{shown}:{line}: by-name access of "{name}" ({function}), which {members[name]} declares: '
                    "reach it through its typed reference or slot struct (what the data names goes through "
                    "dynamicProperty or callNamed)"
                )
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", required=True)
    parser.add_argument("--rooms", help="the list of converted rooms (default: typedAccessRooms.txt beside this)")
    parser.add_argument("--model-declarations", help="the folder of the data model's generated declarations")
    options = parser.parse_args(argv)
    roomsFile = options.rooms or os.path.join(os.path.dirname(os.path.abspath(__file__)), "typedAccessRooms.txt")
    needs = roomNeeds(options.root)
    problems = []
    for folder in convertedRooms(roomsFile):
        room = folder.split("/", 1)[1] if folder.startswith("courseplayer/") else folder
        if not os.path.isdir(os.path.join(options.root, folder)):
            problems.append(f"{roomsFile}: no room {folder}")
            continue
        members = visibleMembers(options.root, room, needs, options.model_declarations)
        upper = upperMembers(options.root, room, needs)
        for path in sorted(glob.glob(os.path.join(options.root, folder, "**", "*"), recursive=True)):
            if path.endswith((".cpp", ".h")):
                problems += checkFile(path, os.path.relpath(path, options.root), members, upper)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} by-name access(es) in typed rooms")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
