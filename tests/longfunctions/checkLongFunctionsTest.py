#!/usr/bin/env python3
"""The long-function check finds the functions of small sources and refuses the long ones."""

import contextlib
import importlib.machinery
import importlib.util
import io
import os
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "long-functions")
loader = importlib.machinery.SourceFileLoader("longfunctions", SCRIPT)
spec = importlib.util.spec_from_loader("longfunctions", loader)
longfunctions = importlib.util.module_from_spec(spec)
loader.exec_module(longfunctions)


class FindFunctionsTest(unittest.TestCase):
    def test_each_form_of_function_is_found_with_its_name_and_lines(self):
        cases = [
            ("void f()\n{\n}\n", [("f", 1, 3)]),
            ("namespace a::b {\nint Foo::bar(int x) const noexcept\n{\n    return x;\n}\n}\n", [("Foo::bar", 2, 5)]),
            ("template <class T>\nT twice(T t)\n{\n    return t + t;\n}\n", [("twice", 1, 5)]),
            ("auto f() -> std::vector<int> { return {}; }\n", [("f", 1, 1)]),
            # A constructor's braced member initializers do not open its body.
            ("S::S(int x)\n    : m_x{x}\n    , m_y(x)\n{\n}\n", [("S::S", 1, 5)]),
            # Members defined in a class body, behind an access label and an alignment.
            ("struct alignas(16) S {\npublic:\n    int operator()(int) const { return 1; }\n"
             "    explicit operator bool() const { return true; }\n};\n",
             [("operator()", 3, 3), ("operator bool", 4, 4)]),
            ("__attribute__((noinline)) bool allPlain(int n)\n{\n    return n;\n}\n", [("allPlain", 1, 4)]),
            # The name is the one before the parameter list, not a macro's before it.
            ("DECLARE(x)\nvoid after(int n = 3) {}\nauto g(int a) -> decltype(a) { return a; }\n",
             [("after", 1, 2), ("g", 3, 3)]),
            # A lambda held at namespace scope counts as a function; one inside a function belongs to it.
            ("auto stored = [](int v) {\n    return v;\n};\nvoid g()\n{\n    auto h = [] {\n    };\n}\n",
             [("stored", 1, 3), ("g", 4, 8)]),
            # Tables, enums and a namespace after a macro that ends without a semicolon.
            ("enum class E : int { A, B };\nconst int kTable[] = {\n    1, 2,\n};\nMACRO(x) namespace {\nvoid inner() {\n}\n}\n",
             [("inner", 6, 7)]),
            ('extern "C" {\nint c_entry(void) { return 0; }\n}\n', [("c_entry", 2, 2)]),
        ]
        for source, expected in cases:
            with self.subTest(source=source):
                self.assertEqual(longfunctions.find_functions(source), expected)

    def test_braces_in_comments_literals_and_preprocessor_lines_do_not_count(self):
        source = (
            "#define OPEN {\n"
            "void f()\n"
            "{\n"
            '    const char* s = "}}\\"}";\n'
            "    char c = '}';\n"
            '    auto r = R"x(}})x";\n'
            "    int big = 1'000'000; char d = '{';\n"
            "    /* } */ // }\n"
            "}\n"
            "void g() {}\n"
        )
        self.assertEqual(longfunctions.find_functions(source), [("f", 2, 9), ("g", 10, 10)])


class CheckTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = self.folder.name
        self.write("runtime/room/Short.cpp", "void shortOne()\n{\n}\n")
        self.write("runtime/room/Long.cpp", "int pad;\nvoid Room::longOne()\n{\n" + "    step();\n" * 10 + "}\n")

    def tearDown(self):
        self.folder.cleanup()

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)

    def run_check(self, allowlist=None):
        extra = []
        if allowlist is not None:
            self.write("allowed.txt", allowlist)
            extra = ["--allowlist", os.path.join(self.root, "allowed.txt")]
        output = io.StringIO()
        with contextlib.redirect_stdout(output):
            status = longfunctions.main(["--root", self.root, "--max", "10", *extra, "runtime"])
        return status, output.getvalue()

    def test_the_allowlist_admits_only_the_long_functions_it_names_with_a_reason(self):
        cases = [
            (None, 1, ["runtime/room/Long.cpp:2: Room::longOne runs 13 lines (more than 10)"]),
            ("runtime/room/Long.cpp Room::longOne  # a table of cases\n", 0, []),
            ("runtime/room/Long.cpp Room::other  # renamed since\n", 1,
             ["Room::longOne runs 13 lines", "Room::other is allowed to be long but is not over 10 lines now"]),
            ("runtime/room/Long.cpp Room::longOne  # long\nruntime/room/Short.cpp shortOne  # split\n", 1,
             ["runtime/room/Short.cpp: shortOne is allowed to be long but is not over 10 lines now"]),
            ("runtime/room/Long.cpp Room::longOne\n", 1, ["allowed.txt:1: expected `PATH NAME  # reason`"]),
        ]
        for allowlist, status, messages in cases:
            with self.subTest(allowlist=allowlist):
                got, output = self.run_check(allowlist)
                self.assertEqual(got, status, output)
                for message in messages:
                    self.assertIn(message, output)
                if not messages:
                    self.assertEqual(output, "")


if __name__ == "__main__":
    unittest.main()
