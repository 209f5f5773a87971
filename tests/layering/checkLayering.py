#!/usr/bin/env python3
"""Checks that the code keeps the layering its READMEs state.

Every folder of code (below runtime/, courseplayer/, platform/ and tools/) has a README.md with one paragraph that
starts with "May include:"; such a folder is a room. A folder without a README of its own belongs to
the nearest room above it. The paths in backticks in that paragraph are what the room's files may
include besides the room's own files: rooms (an entry that is a room allows that room alone; a folder
that is not a room, such as runtime/vm, stands for the rooms below it) or header patterns with `*`,
`?` or `[...]` as in file names. A room below another room is a room of its own: the outer room's
files may include it only where its README says so. Headers generated at
build time are included from a prefix of their own, below generated/ (`generated/builtin` for the
builtin library's); such a place is allowed only where a README names it. The check fails, naming
the file and the include, for every #include "..." of a project header that the including room may
not include.

The permissions themselves must keep a layering: no cycle among the rooms that the READMEs allow
(a room reaching itself through the rooms it may include; a header pattern counts as a permission
of the room that holds those headers), nor among the folders that hold the rooms, at every level
(runtime/render and runtime/text may not reach each other through any of their rooms, nor two
rooms of runtime/foundation; a room's own files count as one more folder beside the rooms below
it). Since every include must be allowed, the includes keep the same order. No room of the runtime
may include the course player, the shell (platform/) or the tools, and no room of the course player
the shell or the tools.

The course player's rooms take what they may include of one another from one list, the `room`
lines of the course player library's manifest (courseplayer/bindings/courseplayer.manifest: `room
<name> needs <room>...`), which CMake reads too; their READMEs name only what they may include
outside the course player. The course player library's generated headers belong to the rooms whose
declarations they come from: `generated/courseplayer/<room>/...` is the room courseplayer/<room>'s,
the whole library's `generated/courseplayer/*.h` are courseplayer/bindings'. A course room's code
names no class of a room it does not stand on by a string either: a string literal of its C++ that
is the name of a class declared (in *.mw) in another course room must name a class of a room its
manifest line needs (the classes of the unnamed package are symbols of the main movie, named by the
movie, and a name the builtin or platform API library declares too is theirs).

A room may declare its face: the headers other rooms may include, named in backticks in its README's
"Entry points" paragraph (from the line that starts with "Entry points" to the next blank line or
"May include:" line) or in a "## Entry points" section. A name without a folder is a header of the
room by file name, a path with a folder is taken from the room's folder (or from the tree's root
when it starts with runtime/, courseplayer/, platform/ or tools/), and `*`, `?` and `[...]` match as
in file names. Another room may include only those headers of a room with a face (the generated
headers of the course player library are the classes its declarations offer, and stay open); every
name of a face must be a header the room holds.

No two headers of the tree share a file name, so that a header is known by its name alone.

The top README's "## Layout" list, where there is one, names every room, bottom up: no room comes
before a room it may include (rooms named in one item of the list are taken as one floor).

With --targets (a file the CMake configuration writes: one line per library target with its folder
and the project targets it links), it also checks that the target graph says the same as the
READMEs: a library links only targets of folders its README allows, and every folder its README
allows is reachable through the targets it links.
"""

import argparse
import fnmatch
import os
import re
import sys

CODE_ROOTS = ("runtime", "courseplayer", "platform", "tools")
COURSE_MANIFEST = "courseplayer/bindings/courseplayer.manifest"
COURSE_GENERATED = "generated/courseplayer/"
COURSE_ROOMS = "courseplayer/"
COURSE_LIBRARY_ROOM = "courseplayer/bindings"
# Includes that name a project header: the folders of code and the generated headers.
HEADER_ROOTS = CODE_ROOTS + ("generated",)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def readRules(root):
    """Maps each folder with a README "May include:" paragraph to its allowed entries."""
    rules = {}
    for top in CODE_ROOTS:
        for folder, _, files in os.walk(os.path.join(root, top)):
            if "README.md" not in files:
                continue
            allowed = mayIncludeParagraph(os.path.join(folder, "README.md"))
            if allowed is not None:
                rules[os.path.relpath(folder, root)] = allowed
    return rules


def readCourseNeeds(root):
    """courseplayer/<room> -> the course rooms its manifest line needs, or None without a manifest."""
    path = os.path.join(root, COURSE_MANIFEST)
    if not os.path.exists(path):
        return None
    needs = {}
    for line in open(path, encoding="utf-8"):
        words = line.split("#", 1)[0].split()
        if len(words) >= 2 and words[0] == "room":
            others = words[3:] if len(words) > 2 and words[2] == "needs" else []
            needs[COURSE_ROOMS + words[1]] = [COURSE_ROOMS + other for other in others]
    return needs


def addCourseNeeds(root, rules, needs):
    """Gives each course room the rooms its manifest line needs; one message per course room the
    manifest and the READMEs do not agree on, and per course room a README names (the manifest is
    the one list of them)."""
    problems = []
    if needs is None:
        return problems
    for room in sorted(rules):
        if not room.startswith(COURSE_ROOMS) or room.count("/") != 1:
            continue
        rules[room] = [entry for entry in rules[room] if entry != COURSE_MANIFEST]
        named = [
            entry
            for entry in rules[room]
            if (entry.rstrip("/") in needs and entry.rstrip("/") != room) or entry.startswith(COURSE_GENERATED.rstrip("/"))
        ]
        for entry in named:
            problems.append(f"{room}/README.md names {entry}: the course rooms a room may include are its line of {COURSE_MANIFEST}")
        if room == COURSE_LIBRARY_ROOM:
            # The library's tables bind the bodies of every room.
            rules[room] = [entry for entry in rules[room] if entry not in named] + sorted(needs)
            continue
        if room not in needs:
            problems.append(f"{room}: no room line of {COURSE_MANIFEST} names it")
            continue
        rules[room] = [entry for entry in rules[room] if entry not in named] + needs[room]
    for room in sorted(needs):
        if room not in rules and os.path.isdir(os.path.join(root, room)):
            problems.append(f"{COURSE_MANIFEST}: room {room} has no README.md with a \"May include:\" line")
    return problems


def headerPlace(header):
    """The path a header counts as: a generated header of the course player library as a header of
    the room whose declarations it comes from."""
    if not header.startswith(COURSE_GENERATED):
        return header
    rest = header[len(COURSE_GENERATED) :]
    if "/" not in rest:
        return COURSE_LIBRARY_ROOM + "/(generated)/" + rest
    return COURSE_ROOMS + rest.split("/", 1)[0] + "/(generated)/" + rest.split("/", 1)[1]


def mayIncludeParagraph(readme):
    """The backticked paths of the README's "May include:" paragraph, or None without one."""
    lines = open(readme, encoding="utf-8").read().split("\n")
    for i, line in enumerate(lines):
        text = line.lstrip("- ")
        if not text.startswith("May include:"):
            continue
        paragraph = [text]
        for following in lines[i + 1 :]:
            if not following.strip() or following.lstrip().startswith("- "):
                break
            paragraph.append(following)
        return [entry for entry in re.findall(r"`([^`]+)`", " ".join(paragraph)) if "/" in entry]
    return None


ENTRY_HEADER = re.compile(r"^[\w./*?\[\]-]+\.h$")


def entryPointNames(readme):
    """The backticked header names of the README's entry points, or None without a paragraph or
    section of them."""
    lines = open(readme, encoding="utf-8").read().split("\n")
    for i, line in enumerate(lines):
        text = line.lstrip("-# ")
        if not text.startswith("Entry points"):
            continue
        section = line.startswith("#")
        block = [text]
        for following in lines[i + 1 :]:
            if section and following.startswith("#"):
                break
            if not section and (not following.strip() or following.lstrip("- ").startswith("May include:")):
                break
            block.append(following)
        names = [name for name in re.findall(r"`([^`]+)`", "\n".join(block)) if ENTRY_HEADER.match(name)]
        return names or None
    return None


def readFaces(root, rules):
    """room -> the headers of the room its README names as entry points, for every room that names
    any, and one message per name that names no header of the room."""
    faces, problems = {}, []
    for room in sorted(rules):
        readme = os.path.join(root, room, "README.md")
        names = entryPointNames(readme) if os.path.exists(readme) else None
        if not names:
            continue
        headers = roomHeaders(root, room, rules)
        named = set()
        for name in names:
            if name.startswith("generated/"):
                continue  # a generated header, whose place its prefix says
            if name.startswith(tuple(top + "/" for top in CODE_ROOTS)):
                if owningFolder(name, rules) != room and not isPattern(name):
                    continue  # a header of another room, named as what an entry point stands on
                pattern = name
            elif "/" in name:
                pattern = room + "/" + name
            else:
                pattern = None
            if pattern:
                found = {h for h in headers if fnmatch.fnmatchcase(h, pattern)}
            else:
                found = {h for h in headers if fnmatch.fnmatchcase(os.path.basename(h), name)}
            if not found:
                problems.append(f"{room}/README.md names the entry point {name}, which is no header of {room}")
            named |= found
        faces[room] = named
    return faces, problems


def roomHeaders(root, room, rules):
    """The headers of the room's own files (those of rooms inside it excluded)."""
    headers = []
    for current, _, files in os.walk(os.path.join(root, room)):
        for name in files:
            if name.endswith(".h"):
                path = os.path.relpath(os.path.join(current, name), root)
                if owningFolder(path, rules) == room:
                    headers.append(path)
    return headers


def owningFolder(path, rules):
    """The folder with rules that holds the path (the path's own folder or the nearest above)."""
    folder = os.path.dirname(path)
    while folder and folder not in rules:
        folder = os.path.dirname(folder)
    return folder or None


def allows(entry, header, rules):
    if isPattern(entry):
        return fnmatch.fnmatchcase(header, entry)
    entry = entry.rstrip("/")
    if entry in rules:
        return owningFolder(header, rules) == entry
    return header.startswith(entry + "/")


def entryRooms(entry, rules):
    """The rooms a README entry allows: the room it names, the rooms below a folder that is none, or
    the room that holds the headers of a pattern."""
    if isPattern(entry):
        folder = os.path.dirname(entry)
        if isPattern(folder) or not folder.startswith(tuple(top + "/" for top in CODE_ROOTS)):
            return set()
        room = owningFolder(folder + "/x.h", rules)
        return {room} if room else set()
    entry = entry.rstrip("/")
    if entry in rules:
        return {entry}
    return {room for room in rules if within(room, entry)}


def within(place, folder):
    """The folder or header pattern lies in the folder."""
    return place == folder or place.startswith(folder + "/")


def provides(place, entry, rules):
    """A target standing for the folder or header pattern provides what the README entry allows."""
    return place == entry or owningFolder(place + "/x.h", rules) in entryRooms(entry, rules)


def checkIncludes(root, rules, faces=None):
    """One message per include that its folder may not include, and per include of another room's
    header that is not one of that room's entry points."""
    faces = faces or {}
    problems = []
    for folder in sorted(rules):
        for current, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(current, name), root)
                if owningFolder(path, rules) != folder:
                    continue
                for number, line in enumerate(open(os.path.join(root, path), encoding="utf-8", errors="replace"), 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    header = match.group(1)
                    if not header.startswith(tuple(top + "/" for top in HEADER_ROOTS)):
                        continue
                    place = headerPlace(header)
                    owner = owningFolder(place, rules)
                    if owner == folder:
                        continue
                    if any(allows(entry, place, rules) for entry in rules[folder]):
                        if owner in faces and "/(generated)/" not in place and place not in faces[owner]:
                            problems.append(
                                f'{path}:{number}: #include "{header}": not an entry point of {owner} '
                                f"(the entry points of {owner}/README.md)"
                            )
                        continue
                    problems.append(
                        f'{path}:{number}: #include "{header}": {folder} may include '
                        + (", ".join(rules[folder]) or "nothing of the project")
                    )
    return problems


DECLARATION = re.compile(r"^\s*(?:(?:public|internal|final|dynamic|native)\s+)*(?:class|interface)\s+(\w+)")
PACKAGE = re.compile(r"^\s*package\s*([\w.]*)")
STRING = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def declaredClasses(folder):
    """(class name, package) of every class and interface the *.mw files below the folder declare."""
    found = []
    for current, _, files in os.walk(folder):
        for name in sorted(files):
            if not name.endswith(".mw"):
                continue
            package = None
            for line in open(os.path.join(current, name), encoding="utf-8", errors="replace"):
                line = line.split("//", 1)[0]
                match = PACKAGE.match(line)
                if match:
                    package = match.group(1)
                match = DECLARATION.match(line)
                if match:
                    found.append((match.group(1), package))
    return found


def courseClassRooms(root, needs):
    """class name -> the course room that declares it, for the names a course room's string may
    not use unless it stands on that room."""
    runtimeNames = {name for name, _ in declaredClasses(os.path.join(root, "runtime"))}
    rooms = {}
    for room in sorted(needs):
        for name, package in declaredClasses(os.path.join(root, room)):
            if package != "" and name not in runtimeNames:
                rooms.setdefault(name, room)
    return rooms


def codeStrings(line):
    """The string literals of a line of C++, without those of its trailing comment."""
    literals = []
    position = 0
    while position < len(line):
        quote = line.find('"', position)
        comment = line.find("//", position)
        if comment >= 0 and (quote < 0 or comment < quote):
            break
        match = STRING.match(line, quote) if quote >= 0 else None
        if not match:
            break
        literals.append(match.group(1))
        position = match.end()
    return literals


def checkCourseClassNames(root, needs):
    """One message per string literal of a course room's C++ that names a class of a course room it
    does not stand on."""
    if needs is None:
        return []
    classRooms = courseClassRooms(root, needs)
    problems = []
    for room in sorted(needs):
        allowed = set(needs[room]) | {room}
        for current, _, files in sorted(os.walk(os.path.join(root, room))):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(current, name), root)
                for number, line in enumerate(open(os.path.join(root, path), encoding="utf-8", errors="replace"), 1):
                    if line.lstrip().startswith(("#", "//")):
                        continue
                    for literal in codeStrings(line):
                        owner = classRooms.get(literal)
                        if owner and owner not in allowed:
                            problems.append(
                                f'{path}:{number}: "{literal}" names a class of {owner}, which {room} does not stand on'
                            )
    return problems


def checkEveryFolderHasRules(root, rules):
    """One message per folder of code that no README's "May include:" line covers."""
    problems = []
    for top in CODE_ROOTS:
        for current, _, files in sorted(os.walk(os.path.join(root, top))):
            folder = os.path.relpath(current, root)
            if any(name.endswith((".h", ".cpp")) for name in files) and not owningFolder(folder + "/x.h", rules):
                problems.append(f'{folder}: no README.md with a "May include:" line covers this folder')
    return problems


def isPattern(entry):
    return any(c in entry for c in "*?[")


def permissionGraph(rules):
    """room -> the other rooms its README allows."""
    return {room: sorted(set().union(*(entryRooms(entry, rules) for entry in entries)) - {room}) for room, entries in rules.items()}


def checkPermissions(rules):
    """One message per cycle among the rooms' permissions and per permission pointing up the house."""
    # What each floor may not include: the runtime is below the course player, both below the shell;
    # the tools are built from the runtime, never the other way round.
    above = {"runtime": ("courseplayer", "platform", "tools"), "courseplayer": ("platform", "tools")}
    problems = []
    for room in sorted(rules):
        floor = room.split("/")[0]
        for entry in rules[room]:
            if any(within(entry, upper) for upper in above.get(floor, ())):
                problems.append(f"{room} may include {entry}: {floor} may not include " + ", ".join(above[floor]))
    graph = permissionGraph(rules)
    for cycle in cycles(graph):
        problems.append("the permissions form a cycle: " + " -> ".join(cycle + [cycle[0]]))
    for depth, folders in sorted(folderGraphs(graph).items()):
        for cycle in cycles(folders):
            problems.append(
                f"the permissions form a cycle of folders: " + " -> ".join(cycle + [cycle[0]])
                + " (" + "; ".join(witnesses(graph, cycle)) + ")"
            )
    return problems


OWN_FILES = "(own files)"


def folderAt(room, depth):
    """The folder of the given depth (count of path parts) that holds the room; a room just above
    that depth stands for its own files there; None for a room higher up."""
    parts = room.split("/")
    if len(parts) >= depth:
        return "/".join(parts[:depth])
    if len(parts) == depth - 1:
        return room + "/" + OWN_FILES
    return None


def folderGraphs(graph):
    """depth -> (folder -> the folders of that depth its rooms reach): the room graph seen at every
    level of the folders above the rooms."""
    deepest = max((len(room.split("/")) for room in graph), default=0)
    levels = {}
    for depth in range(1, deepest + 1):
        folders = {}
        for room, others in graph.items():
            source = folderAt(room, depth)
            for other in others:
                target = folderAt(other, depth)
                if source and target and source != target and folderAt(room, depth - 1) != room:
                    folders.setdefault(source, set()).add(target)
        levels[depth] = {folder: sorted(targets) for folder, targets in folders.items()}
    return levels


def witnesses(graph, cycle):
    """For each step of a cycle of folders, one permission between rooms that makes it."""
    depth = len(cycle[0].split("/"))
    found = []
    for source, target in zip(cycle, cycle[1:] + cycle[:1]):
        for room in sorted(graph):
            if folderAt(room, depth) != source:
                continue
            other = next((o for o in graph[room] if folderAt(o, depth) == target), None)
            if other:
                found.append(f"{room} may include {other}")
                break
    return found


def checkLayoutList(root, rules):
    """One message per room the top README's layout list leaves out or names below a room it may
    include."""
    readme = os.path.join(root, "README.md")
    if not os.path.exists(readme):
        return []
    text = open(readme, encoding="utf-8").read()
    start = text.find("\n## Layout")
    if start < 0:
        return []
    section = text[start + 1 :]
    end = section.find("\n## ", 1)
    if end >= 0:
        section = section[:end]
    items = re.split(r"\n- ", section)[1:]
    floorOf = {}
    for number, item in enumerate(items):
        for entry in re.findall(r"`([^`]+)`", item):
            room = entry.rstrip("/")
            if room in rules:
                floorOf.setdefault(room, number)
    problems = [f"README.md: the layout list does not name the room {room}" for room in sorted(rules) if room not in floorOf]
    graph = permissionGraph(rules)
    for room, number in sorted(floorOf.items(), key=lambda pair: (pair[1], pair[0])):
        for other in graph.get(room, []):
            if floorOf.get(other, -1) > number:
                problems.append(f"README.md: the layout list names {room} below {other}, which it may include")
    return problems


def checkUniqueHeaderNames(root):
    """One message per header file name that more than one header of the tree has."""
    places = {}
    for top in CODE_ROOTS + ("tests", "bench", "fuzz", "samples"):
        for current, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if name.endswith(".h"):
                    places.setdefault(name, []).append(os.path.relpath(os.path.join(current, name), root))
    return [
        f"{len(paths)} headers are named {name}: " + ", ".join(sorted(paths))
        for name, paths in sorted(places.items())
        if len(paths) > 1
    ]


def cycles(graph):
    """One cycle (a list of rooms) per strongly connected group of more than one room (Tarjan)."""
    index, low, stack, onStack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        onStack.add(node)
        for other in graph.get(node, []):
            if other not in index:
                visit(other)
                low[node] = min(low[node], low[other])
            elif other in onStack:
                low[node] = min(low[node], index[other])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                onStack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                found.append(cycleWithin(graph, set(group)))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def cycleWithin(graph, group):
    """A path through the group that returns to its first room (breadth-first, shortest)."""
    start = min(group)
    previous = {start: None}
    pending = [start]
    while pending:
        node = pending.pop(0)
        for other in graph.get(node, []):
            if other == start:
                path = [node]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path))
            if other in group and other not in previous:
                previous[other] = node
                pending.append(other)
    return sorted(group)


def readTargets(path):
    """name -> (folder or header pattern it provides, [project targets it links])."""
    targets = {}
    for line in open(path, encoding="utf-8"):
        fields = line.rstrip("\n").split("\t")
        if len(fields) >= 2:
            targets[fields[0]] = (fields[1], [dep for dep in fields[2:] if dep])
    return targets


def checkTargets(rules, targets):
    """One message per link that the README does not allow or allowed folder the links miss."""
    problems = []
    for name, (place, deps) in sorted(targets.items()):
        if place not in rules:
            continue
        allowed = rules[place]
        for dep in deps:
            if dep not in targets:
                continue
            depPlace = targets[dep][0]
            # The course player library's generated headers come in one target; the includes say
            # which room's headers a room uses.
            if depPlace == COURSE_GENERATED.rstrip("/"):
                continue
            ownPlace = depPlace == place or owningFolder(depPlace + "/x.h", rules) == place
            if not ownPlace and not any(provides(depPlace, entry, rules) for entry in allowed):
                problems.append(f"target {name} ({place}) links {dep} ({depPlace}), which its README does not allow")
        reachable = set()
        pending = list(deps)
        while pending:
            dep = pending.pop()
            if dep in reachable or dep not in targets:
                continue
            reachable.add(dep)
            pending.extend(targets[dep][1])
        places = {targets[dep][0] for dep in reachable}
        for entry in allowed:
            if not any(provides(other, entry, rules) for other in places):
                problems.append(f"target {name} ({place}) may include {entry} but links no target that provides it")
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", required=True, help="the project's source folder")
    parser.add_argument("--targets", help="the library targets file written by the CMake configuration")
    args = parser.parse_args(argv)
    rules = readRules(args.root)
    courseProblems = addCourseNeeds(args.root, rules, readCourseNeeds(args.root))
    faces, faceProblems = readFaces(args.root, rules)
    problems = (
        courseProblems
        + faceProblems
        + checkEveryFolderHasRules(args.root, rules)
        + checkPermissions(rules)
        + checkIncludes(args.root, rules, faces)
        + checkCourseClassNames(args.root, readCourseNeeds(args.root))
        + checkUniqueHeaderNames(args.root)
        + checkLayoutList(args.root, rules)
    )
    if args.targets:
        problems += checkTargets(rules, readTargets(args.targets))
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} layering problem(s)")
        return 1
    print(f"layering kept: {len(rules)} folders")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
