#!/usr/bin/env python3
"""The layering check refuses what breaks the stated layering, on small trees made for the test."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checkLayering  # noqa: E402


class LayeringCheckTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = self.folder.name
        # runtime/low is the bottom; runtime/high may include it and the generated headers of
        # runtime/gen; runtime/high/inner has no README and belongs to runtime/high.
        self.write("runtime/low/README.md", "# low\n\nMay include: nothing of the project.\n")
        self.write("runtime/low/Low.h", "#pragma once\n#include <vector>\n#include \"runtime/low/Other.h\"\n")
        self.write(
            "runtime/high/README.md",
            "# high\n\n- Entry points: `High.h`.\n- May include: `runtime/low` and the generated\n"
            "  `runtime/gen/Gen*.h`.\n",
        )
        self.write("runtime/high/High.h", "#pragma once\n")
        self.write("runtime/high/High.cpp", '#include "runtime/high/High.h"\n#include "runtime/low/Low.h"\n')
        self.write("runtime/high/inner/Inner.cpp", '#include "runtime/gen/GenIds.h"\n')
        self.write("runtime/gen/README.md", "# gen\n\nMay include: `runtime/low`.\n")

    def tearDown(self):
        self.folder.cleanup()

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)

    def run_check(self, *extra):
        output = io.StringIO()
        with contextlib.redirect_stdout(output):
            status = checkLayering.main(["--root", self.root, *extra])
        return status, output.getvalue()

    def test_a_tree_that_keeps_its_layering_passes(self):
        status, output = self.run_check()
        self.assertEqual(status, 0, output)

    def test_an_upward_include_fails_naming_the_file_and_the_include(self):
        self.write("runtime/low/Low.cpp", '#include "runtime/low/Low.h"\n\n#include "runtime/high/High.h"\n')
        status, output = self.run_check()
        self.assertEqual(status, 1)
        self.assertIn('runtime/low/Low.cpp:3: #include "runtime/high/High.h"', output)
        self.assertIn("runtime/low may include nothing of the project", output)

    def test_a_folder_without_readme_keeps_the_rules_of_the_folder_above(self):
        self.write("runtime/high/inner/Bad.cpp", '#include "runtime/gen/Other.h"\n')
        status, output = self.run_check()
        self.assertEqual(status, 1)
        self.assertIn('runtime/high/inner/Bad.cpp:1: #include "runtime/gen/Other.h"', output)
        self.assertNotIn("Inner.cpp", output)

    def test_a_folder_of_code_needs_a_readme_with_its_rules(self):
        self.write("runtime/other/Other.cpp", '#include "runtime/low/Low.h"\n')
        status, output = self.run_check()
        self.assertEqual(status, 1)
        self.assertIn('runtime/other: no README.md with a "May include:" line covers this folder', output)

    def test_generated_headers_are_allowed_only_where_a_readme_names_their_prefix(self):
        # runtime/high may include the generated headers below generated/gen, runtime/low may not;
        # generated/other is named by no README.
        self.write(
            "runtime/high/README.md",
            "# high\n\nMay include: `runtime/low`, `runtime/gen/Gen*.h` and `generated/gen`.\n",
        )
        self.write("runtime/high/Uses.cpp", '#include "generated/gen/Lib/Ids.h"\n#include "generated/gen/LibCounts.h"\n')
        status, output = self.run_check()
        self.assertEqual(status, 0, output)
        cases = [
            ("runtime/low/Low.cpp", '#include "generated/gen/Lib/Ids.h"\n', "runtime/low may include nothing"),
            ("runtime/high/Other.cpp", '#include "generated/other/X.h"\n', "runtime/high may include"),
            ("runtime/high/Near.cpp", '#include "generated/genius/X.h"\n', "runtime/high may include"),
        ]
        for path, text, message in cases:
            with self.subTest(path=path, include=text):
                self.write(path, text)
                status, output = self.run_check()
                os.remove(os.path.join(self.root, path))
                self.assertEqual(status, 1)
                self.assertIn(f'{path}:1: #include "{text.split(chr(34))[1]}"', output)
                self.assertIn(message, output)

    def test_a_room_inside_a_room_is_a_room_of_its_own(self):
        # runtime/high/sub has its own README: runtime/high's files may not include it unless
        # runtime/high's README says so, and its files keep its own rules.
        self.write("runtime/high/sub/README.md", "# sub\n\nMay include: `runtime/low`.\n")
        self.write("runtime/high/sub/Sub.h", "#pragma once\n")
        self.write("runtime/high/Nested.cpp", '#include "runtime/high/sub/Sub.h"\n')
        status, output = self.run_check()
        self.assertEqual(status, 1)
        self.assertIn('runtime/high/Nested.cpp:1: #include "runtime/high/sub/Sub.h"', output)

    def test_the_permissions_must_keep_a_layering(self):
        cases = [
            # runtime/low allows runtime/high, which allows runtime/low and runtime/gen's headers:
            # one group of three rooms, reported once by the cycle through all three.
            ("runtime/low/README.md", "# low\n\nMay include: `runtime/high`.\n",
             "the permissions form a cycle: runtime/gen -> runtime/low -> runtime/high -> runtime/gen"),
            # A folder entry stands for the rooms below it too: runtime/low reaches runtime/high
            # through `runtime/`.
            ("runtime/low/README.md", "# low\n\nMay include: `runtime/`.\n",
             "the permissions form a cycle: runtime/gen -> runtime/low -> runtime/gen"),
            # The runtime may not include the shell, even where nothing in the shell includes it.
            ("platform/shell/README.md", "# shell\n\nMay include: `runtime/high`.\n", None),
            ("runtime/low/README.md", "# low\n\nMay include: `platform/shell`.\n",
             "runtime/low may include platform/shell: runtime may not include courseplayer, platform, tools"),
        ]
        lowRules = "# low\n\nMay include: nothing of the project.\n"
        for path, text, message in cases:
            with self.subTest(readme=path, text=text):
                self.write("runtime/low/README.md", lowRules)
                self.write(path, text)
                status, output = self.run_check()
                if message is None:
                    self.assertEqual(status, 0, output)
                    continue
                self.assertEqual(status, 1, output)
                self.assertIn(message, output)

    def test_the_folders_above_the_rooms_must_keep_a_layering(self):
        # No two rooms reach each other, but their folders do: runtime/a/x may include runtime/b/y,
        # and runtime/b/z may include runtime/a/w.
        cases = [
            ({"runtime/a/x": "`runtime/b/y`", "runtime/b/z": "`runtime/a/w`"},
             "the permissions form a cycle of folders: runtime/a -> runtime/b -> runtime/a "
             "(runtime/a/x may include runtime/b/y; runtime/b/z may include runtime/a/w)"),
            # One level down: two rooms of runtime/a/inner and runtime/a/other.
            ({"runtime/a/inner/p": "`runtime/a/other/q`", "runtime/a/other/r": "`runtime/a/inner/s`"},
             "the permissions form a cycle of folders: runtime/a/inner -> runtime/a/other -> runtime/a/inner"),
            # A room's own files are a folder beside the rooms below it.
            ({"runtime/a": "`runtime/b/y`", "runtime/b/y": "`runtime/a/sub`"},
             "the permissions form a cycle of folders: runtime/a -> runtime/b -> runtime/a"),
            # A permission of header names is an edge to the room that holds them.
            ({"runtime/a/x": "`runtime/b/y/Y*.h`", "runtime/b/y": "`runtime/a/x`"},
             "the permissions form a cycle: runtime/a/x -> runtime/b/y -> runtime/a/x"),
        ]
        for rooms, message in cases:
            with self.subTest(rooms=rooms):
                with tempfile.TemporaryDirectory() as other:
                    self.root = other
                    leaves = {"runtime/a/w", "runtime/b/y", "runtime/a/sub", "runtime/a/other/q", "runtime/a/inner/s"}
                    for room in leaves - set(rooms):
                        self.write(room + "/README.md", "# leaf\n\nMay include: nothing of the project.\n")
                    for room, allowed in rooms.items():
                        self.write(room + "/README.md", f"# room\n\nMay include: {allowed}.\n")
                    status, output = self.run_check()
                self.assertEqual(status, 1, output)
                self.assertIn(message, output)

    def writeCourseRooms(self):
        """Two course rooms, courseplayer/low below courseplayer/high, as the library's manifest says."""
        self.write(
            "courseplayer/bindings/courseplayer.manifest",
            "library courseplayer\nroom low\nscript ../low/low.mw\nroom high needs low\nscript ../high/high.mw\n",
        )
        manifestRooms = "the course rooms that its `room` line of the manifest needs, and `runtime/low`"
        self.write("courseplayer/low/README.md", f"# low\n\nMay include: {manifestRooms}.\n")
        self.write("courseplayer/high/README.md", f"# high\n\nMay include: {manifestRooms}.\n")
        self.write("courseplayer/bindings/README.md", "# bindings\n\nMay include: every course room.\n")
        self.write("courseplayer/high/High.cpp", '#include "generated/courseplayer/low/Ids/Low.h"\n')
        self.write("courseplayer/low/Low.cpp", '#include "generated/courseplayer/low/Slots/Low.h"\n')

    def test_course_rooms_stand_on_the_rooms_their_manifest_line_needs(self):
        # A generated header is its room's: the lower room may not include the upper room's numbers,
        # nor a header of the whole library, and only a manifest line says what a course room needs.
        self.writeCourseRooms()
        status, output = self.run_check()
        self.assertEqual(status, 0, output)
        cases = [
            ("courseplayer/low/Up.cpp", '#include "generated/courseplayer/high/Ids/High.h"\n',
             'courseplayer/low/Up.cpp:1: #include "generated/courseplayer/high/Ids/High.h": courseplayer/low may include'),
            ("courseplayer/low/Up.cpp", '#include "courseplayer/high/High.h"\n',
             'courseplayer/low/Up.cpp:1: #include "courseplayer/high/High.h"'),
            ("courseplayer/low/Whole.cpp", '#include "generated/courseplayer/CoursePlayerLibraryScripts.h"\n',
             'courseplayer/low/Whole.cpp:1: #include "generated/courseplayer/CoursePlayerLibraryScripts.h"'),
            ("courseplayer/low/README.md", "# low\n\nMay include: `courseplayer/high`.\n",
             "courseplayer/low/README.md names courseplayer/high: the course rooms a room may include are its line of"),
        ]
        for path, text, message in cases:
            with self.subTest(path=path, text=text):
                self.writeCourseRooms()
                self.write(path, text)
                status, output = self.run_check()
                if path.endswith(".cpp"):
                    os.remove(os.path.join(self.root, path))
                self.assertEqual(status, 1, output)
                self.assertIn(message, output)

    def test_a_course_room_names_no_class_of_a_room_it_does_not_stand_on(self):
        # A string that is the name of an upper room's class fails, whatever the call around it;
        # the same name in a comment, a symbol of the main movie (the unnamed package) and a name
        # the runtime's libraries declare too pass, and the upper room may name the lower's.
        self.writeCourseRooms()
        self.write("courseplayer/high/high.mw", "package high {\npublic class qxHigh {}\n}\npackage {\npublic class box {}\n}\n")
        self.write("courseplayer/low/low.mw", "package low {\npublic class qxLow {}\npublic class JSON {}\n}\n")
        self.write("runtime/low/builtin.mw", "package {\npublic final class JSON {}\n}\n")
        self.write("courseplayer/high/Names.cpp", 'auto a = definition(env, "low", "qxLow");\n')
        cases = [
            ('Atom c = definitionIfAny(env, "high", "qxHigh");\n',
             'courseplayer/low/Names.cpp:1: "qxHigh" names a class of courseplayer/high, which courseplayer/low does not stand on'),
            ('const Kind kinds[] = { { u"x", "qxHigh" } }; // "qxHigh"\n', '"qxHigh" names a class of courseplayer/high'),
            ('// made as "qxHigh" by the root\nAtom kind = text("box"), json = definition(env, "", "JSON");\n', None),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                self.write("courseplayer/low/Names.cpp", text)
                status, output = self.run_check()
                self.assertEqual(status, 1 if message else 0, output)
                if message:
                    self.assertIn(message, output)
                    self.assertEqual(output.count("does not stand on"), 1, output)

    def test_a_room_with_entry_points_may_be_included_only_through_them(self):
        # runtime/low names its face; runtime/high reaches the room through it or not at all, whatever
        # its "May include:" line allows. A name with a folder is taken from the room's folder, a
        # pattern matches file names, and a name the room does not hold is a stale README.
        self.write("runtime/low/Other.h", "#pragma once\n")
        self.write("runtime/low/detail/Helper.h", "#pragma once\n")
        self.write("runtime/low/LowObject.h", "#pragma once\n")
        face = "# low\n\nEntry points: `Low.h` (its `runtime/high/High.h` user aside) and `*Object.h`.\n\nMay include: nothing of the project.\n"
        cases = [
            (face, '#include "runtime/low/Low.h"\n#include "runtime/low/LowObject.h"\n', []),
            (face, '#include "runtime/low/Low.h"\n#include "runtime/low/detail/Helper.h"\n',
             ['runtime/high/Uses.cpp:2: #include "runtime/low/detail/Helper.h": not an entry point of runtime/low '
              "(the entry points of runtime/low/README.md)"]),
            ("# low\n\n- Entry points: `Low.h`, `detail/Helper.h`.\n- May include: nothing of the project.\n",
             '#include "runtime/low/detail/Helper.h"\n', []),
            ("# low\n\n## Entry points\n\n| Header | What |\n|---|---|\n| `Low.h` | the room |\n\n## More\n\n`Other.h`\n\n"
             "May include: nothing of the project.\n",
             '#include "runtime/low/Other.h"\n', ['runtime/high/Uses.cpp:1: #include "runtime/low/Other.h": not an entry point']),
            ("# low\n\nEntry points: `Low.h`, `Gone.h`.\n\nMay include: nothing of the project.\n", "",
             ["runtime/low/README.md names the entry point Gone.h, which is no header of runtime/low"]),
        ]
        for readme, text, expected in cases:
            with self.subTest(readme=readme, include=text):
                self.write("runtime/low/README.md", readme)
                self.write("runtime/high/Uses.cpp", text)
                status, output = self.run_check()
                self.assertEqual(status, 1 if expected else 0, output)
                for message in expected:
                    self.assertIn(message, output)
        # The room's own files include their internals freely.
        self.write("runtime/low/README.md", face)
        self.write("runtime/high/Uses.cpp", "")
        self.write("runtime/low/Low.cpp", '#include "runtime/low/detail/Helper.h"\n')
        status, output = self.run_check()
        self.assertEqual(status, 0, output)

    def test_no_two_headers_share_a_file_name(self):
        self.write("runtime/high/Low.h", "#pragma once\n")
        status, output = self.run_check()
        self.assertEqual(status, 1, output)
        self.assertIn("2 headers are named Low.h: runtime/high/Low.h, runtime/low/Low.h", output)

    def test_the_top_readme_lists_every_room_bottom_up(self):
        cases = [
            ("- `runtime/low`: the bottom.\n- `runtime/gen`, `runtime/high`: above it.\n", []),
            ("- `runtime/low` and `runtime/gen`.\n", ["the layout list does not name the room runtime/high"]),
            ("- `runtime/high`: first.\n- `runtime/gen`.\n- `runtime/low`.\n",
             ["the layout list names runtime/high below runtime/gen, which it may include",
              "the layout list names runtime/high below runtime/low, which it may include",
              "the layout list names runtime/gen below runtime/low, which it may include"]),
        ]
        for layout, expected in cases:
            with self.subTest(layout=layout):
                self.write("README.md", "# Project\n\n## Layout\n\nBottom up:\n\n" + layout + "\n## Other\n\n- `runtime/high`\n")
                status, output = self.run_check()
                self.assertEqual(status, 1 if expected else 0, output)
                for message in expected:
                    self.assertIn(message, output)

    def test_the_target_graph_must_say_what_the_readmes_say(self):
        targets = os.path.join(self.root, "targets.tsv")
        cases = [
            ("low\truntime/low\nhigh\truntime/high\tlow\tgen\ngen\truntime/gen/Gen*.h\n", []),
            ("low\truntime/low\thigh\nhigh\truntime/high\tlow\tgen\ngen\truntime/gen/Gen*.h\n",
             ["target low (runtime/low) links high (runtime/high), which its README does not allow"]),
            ("low\truntime/low\nhigh\truntime/high\tgen\ngen\truntime/gen/Gen*.h\n",
             ["target high (runtime/high) may include runtime/low but links no target that provides it"]),
        ]
        for text, expected in cases:
            with self.subTest(targets=text):
                self.write("targets.tsv", text)
                status, output = self.run_check("--targets", targets)
                self.assertEqual(status, 1 if expected else 0, output)
                for message in expected:
                    self.assertIn(message, output)


if __name__ == "__main__":
    unittest.main()
