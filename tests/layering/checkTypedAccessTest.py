#!/usr/bin/env python3
"""The typed-access check refuses by-name access of declared members in converted rooms, on small
trees made for the test."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checkTypedAccess  # noqa: E402

# courseplayer/low is below courseplayer/high (high needs low); courseplayer/top is above both.
# Each room declares one class; the API and builtin libraries one each; the data model's
# declarations are generated into a folder of their own.
DECLARATIONS = {
    "courseplayer/low/low.mw": "package a.low {\npublic class qxLow {\n    public var m_nLow:int;\n"
    "    public function qxLow();\n    public function LowWork():void;\n}\n}\n",
    "courseplayer/high/high.mw": "package a.high {\npublic class qxHigh extends qxLow {\n"
    "    private var m_spPanel:Sprite;\n    public function qxHigh();\n    public function get Panel():Sprite;\n"
    "    protected function Redraw():void;\n}\n}\n",
    "courseplayer/top/top.mw": "package a.top {\npublic class qxTop {\n    public function TopOnly():void;\n"
    "    public function Redraw():void;\n}\n}\n",
    "runtime/api/bindings/api/Display.mw": "package lumen.display {\n// function notAMember()\n"
    "public class Sprite {\n    public function Sprite();\n    public native function get graphics():Graphics;\n"
    "    public native function set x(value:Number):void;\n}\n}\n",
    "runtime/vm/library/builtin/Array.mw": "package {\npublic dynamic class Array {\n"
    "    public native function get length():uint;\n}\n}\n",
    "model/qdThing.mw": "package a.data {\npublic class qdThing {\n    public var m_strFromData:String;\n}\n}\n",
}
MANIFEST = "library courseplayer\nroom low\nscript ../low/low.mw\nroom high needs low model\nroom top needs high low\n"


class TypedAccessCheckTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = self.folder.name
        for path, text in DECLARATIONS.items():
            self.write(path, text)
        self.write("courseplayer/bindings/courseplayer.manifest", MANIFEST)
        self.write("rooms.txt", "# converted\ncourseplayer/high\n")

    def tearDown(self):
        self.folder.cleanup()

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)

    def check(self, body, room="high"):
        head = "void body(MethodEnv* env, BaseObject* self, Atom other)\n{\n"
        self.write(f"courseplayer/{room}/Body.cpp", head + body + "}\n")
        output = io.StringIO()
        with contextlib.redirect_stdout(output):
            status = checkTypedAccess.main(
                [
                    "--root",
                    self.root,
                    "--rooms",
                    os.path.join(self.root, "rooms.txt"),
                    "--model-declarations",
                    os.path.join(self.root, "model"),
                ]
            )
        return status, output.getvalue()

    def test_refused_accesses(self):
        cases = [
            ("an own field read by name", 'rt::field(env, self, "m_spPanel");', "own member \"m_spPanel\""),
            ("an own field written by name", "setField(env, self, \"m_nLow\", num(env, 1));", "own member \"m_nLow\""),
            ("an own property by name", 'getProperty(env, self->toAtom(), "Panel");', "own member \"Panel\""),
            ("an own dynamic-looking name", 'tr::setProperty(env, A(self), "m_undeclared", x);', "own member"),
            ("an own method bound by name", 'kit::boundMethod(env, self, cache, "Redraw");', "own member"),
            ("a call to its own class", 'callMethod(env, other, "Redraw");', "which a.high:qxHigh declares"),
            ("a call to a needed room's class", 'callMethod(env, other, "LowWork", { a });', "a.low:qxLow"),
            ("a platform API getter", 'getProperty(env, other, "graphics");', "lumen.display:Sprite"),
            ("a platform API setter", 'rt::setProperty(env, other, "x", num(env, 3));', "lumen.display:Sprite"),
            ("a builtin getter", 'getProperty(env, list, "length");', "Array declares"),
            ("a data model field", 'textField(env, record, "m_strFromData");', "a.data:qdThing"),
            ("a name made into a text", 'hasPublicMember(env, other, rt::newText(env, "LowWork"));', "a.low:qxLow"),
            ("a class constant by name", 'initConstant(env, self, "EVT_DONE", text);', "own member"),
            ("a call split over lines", 'x();\ncallMethod(env,\n    other,\n    "LowWork");', "Body.cpp:4:"),
            ("a visible member as above", 'kit::callAbove(env, other, "LowWork");', "no member of a room above"),
            ("an undeclared name as above", 'getAbove(env, other, "m_nowhere");', "no member of a room above"),
        ]
        for name, body, expected in cases:
            with self.subTest(name):
                status, output = self.check(body)
                self.assertEqual(status, 1, output)
                self.assertIn(expected, output)

    def test_allowed_accesses(self):
        cases = [
            ("typed access", "kit::call(env, M::qxLow_LowWork, other);\nslots<qxHighInstanceSlots>(env, self);"),
            ("what the data names", 'dynamicProperty(env, record, "Redraw");\ncallNamed(env, other, "LowWork");'),
            ("a member of a room above", 'callMethod(env, other, "TopOnly");'),
            ("a room above's member by name", 'kit::callAbove(env, other, "TopOnly");\nsetAbove(env, other, "Redraw", x);'),
            ("a name no visible class declares", 'getProperty(env, shared, "lasturl");'),
            ("a literal that is a value", 'kit::call(env, M::qxLow_LowWork, other, textAtom(env, "Redraw"));'),
            ("a name only a comment holds", '// callMethod(env, other, "Redraw");\n/* field(env, self, "m_nLow") */'),
            ("a package-level function's name", 'callMethod(env, other, "notAMember");'),
            ("a method of another object called", 'object.field("Redraw");\nptr->field("m_nLow");'),
        ]
        for name, body in cases:
            with self.subTest(name):
                status, output = self.check(body)
                self.assertEqual(status, 0, output)

    def test_rooms_not_listed_are_not_checked(self):
        status, output = self.check('field(env, self, "m_nLow");', room="low")
        self.assertEqual(status, 0, output)

    def test_a_listed_room_that_does_not_exist_is_named(self):
        self.write("rooms.txt", "courseplayer/high\ncourseplayer/gone\n")
        status, output = self.check("")
        self.assertEqual(status, 1)
        self.assertIn("no room courseplayer/gone", output)


if __name__ == "__main__":
    unittest.main()
