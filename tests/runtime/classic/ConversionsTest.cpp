/*
 * Tests how script values turn into booleans, numbers, text, rectangles and wrapper objects, and
 * how objects passed as parameters are copied into fresh ones. The results depend on two settings
 * of the test player, the movie version and the version of the running code, and many cases repeat
 * one input under different settings. Conversions that call script methods are also checked for
 * the value stack they leave behind. Those that refuse an input are checked for the console line
 * they write or for the output they leave unchanged.
 */
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tapestry {
namespace {

using test::ClassicFixture;
using test::ClassicTestPlayer;

std::string textOfAtom(ClassicTestPlayer& player, ScriptAtom value)
{
    char* text = scriptAtomToCString(player, value);
    std::string result(text);
    tbgc::sysFree(text);
    return result;
}

TEST(ValueConversions, BooleansByVersion)
{
    // Version 6 first turns text into a number, so "0" is false, "1" is true and "true", which is
    // not a number, is false. Version 7 looks at the length alone: "0" and "abc" are true and the
    // empty text is false.
    struct Case {
        const char* text;
        int32_t version;
        bool value;
    } cases[] = {
        { "0", 6, false },
        { "0", 7, true },
        { "", 6, false },
        { "", 7, false },
        { "true", 6, false },
        { "1", 6, true },
        { "abc", 7, true },
    };
    for (const Case& c : cases) {
        ClassicFixture f(c.version);
        EXPECT_EQ(scriptAtomToBoolean(f.player, stringAtom(f.player, c.text)), c.value) << c.text << " " << c.version;
    }
    ClassicFixture f;
    ScriptAtom nan;
    nan.setNumber(f.player, NAN);
    EXPECT_FALSE(scriptAtomToBoolean(f.player, nan));
    EXPECT_FALSE(scriptAtomToBoolean(f.player, ScriptAtom::fromBits(ScriptAtom::kNull)));
    EXPECT_TRUE(scriptAtomToBoolean(f.player, objectAtom(f.player.object())));
}

TEST(ValueConversions, NumbersFromTextByVersionAndOldCode)
{
    // Hexadecimal text is read from version 6 on, without a sign: 0x1A gives 1 * 16 + 10 = 26. A
    // leading zero means octal, so 010 is 8, but 08 has a digit that octal lacks and is read as
    // decimal. Code of version 4 is more lenient, as it accepts blanks around a number and gives 0
    // for text that is no number.
    struct Case {
        const char* text;
        int32_t version;
        int32_t code;
        double value; // NaN compares through isnan
    } cases[] = {
        { "0x1A", 6, 0, 26 },
        { "0x1A", 5, 0, NAN },
        { "-0x1A", 7, 0, NAN },
        { "010", 6, 0, 8 },
        { "-010", 6, 0, -8 },
        { "08", 6, 0, 8 },
        { " 12 ", 7, 0, NAN },
        { " 12 ", 7, 4, 12 },
        { "abc", 7, 4, 0 },
        { "1e3", 7, 0, 1000 },
        { "", 7, 0, NAN },
    };
    for (const Case& c : cases) {
        ClassicFixture f(c.version);
        f.player.codeVersion = c.code;
        double number = scriptAtomToNumber(f.player, stringAtom(f.player, c.text));
        // NaN is unequal to itself, so EXPECT_EQ would fail even on the right result.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(number)) << c.text << " " << c.version;
        else
            EXPECT_EQ(number, c.value) << c.text << " " << c.version;
    }
    ClassicFixture f(6);
    EXPECT_EQ(scriptAtomToNumber(f.player, ScriptAtom()), 0);
    // The version is changed on the same player, and the next conversion of undefined already
    // gives NaN instead of 0. The version is therefore looked up during the conversion.
    f.player.version = 7;
    EXPECT_TRUE(std::isnan(scriptAtomToNumber(f.player, ScriptAtom())));
    // The text is 2 to the power 32 plus 1, and the conversion keeps the low 32 bits, which leaves
    // 1.
    EXPECT_EQ(toInt32(f.player, stringAtom(f.player, "4294967297")), 1);
}

TEST(ValueConversions, TextOfEachKind)
{
    ClassicFixture f(6);
    EXPECT_EQ(textOfAtom(f.player, ScriptAtom()), "");
    f.player.version = 7;
    EXPECT_EQ(textOfAtom(f.player, ScriptAtom()), "undefined");
    EXPECT_EQ(textOfAtom(f.player, f.player.integer(-12)), "-12");
    ScriptAtom third;
    third.setNumber(f.player, 1.0 / 3);
    // Numbers are written with at most 15 significant digits, so a third ends after fifteen
    // threes.
    EXPECT_EQ(textOfAtom(f.player, third), "0.333333333333333");
    EXPECT_EQ(textOfAtom(f.player, ScriptAtom::fromBits(ScriptAtom::kNull)), "null");
    EXPECT_EQ(textOfAtom(f.player, ScriptAtom::fromBits(ScriptAtom::kTrue)), "true");
    f.player.codeVersion = 4;
    EXPECT_EQ(textOfAtom(f.player, ScriptAtom::fromBits(ScriptAtom::kTrue)), "1");
    f.player.codeVersion = 0;
    EXPECT_EQ(textOfAtom(f.player, stringAtom(f.player, "caf\xc3\xa9")), "caf\xc3\xa9");

    // An object whose toString answers a number reads as "[type Object]"; a function as such.
    ScriptObject* object = f.player.object();
    ScriptObject* toString = f.player.object();
    // The native routine answers a number where text is wanted. The conversion does not turn the 5
    // into text and falls back to the type name.
    toString->setNativeFunction([](NativeCallInfo* info) { info->result.setInt(5, *info->player); });
    SetMemberByName(object, "toString", objectAtom(toString), 0);
    EXPECT_EQ(textOfAtom(f.player, objectAtom(object)), "[type Object]");
    EXPECT_EQ(textOfAtom(f.player, objectAtom(toString)), "[type Function]");
    toString->setNativeFunction([](NativeCallInfo* info) { info->result = stringAtom(*info->player, "mine"); });
    EXPECT_EQ(textOfAtom(f.player, objectAtom(object)), "mine");
    // The conversions above called toString through the value stack. A count of 0 shows that each
    // call removed what it had pushed, which callers rely on when they convert a value in the
    // middle of their own work.
    EXPECT_EQ(f.player.classic().stack.count(), 0);
}

TEST(ValueConversions, EqualityAcrossKinds)
{
    ClassicFixture f;
    ScriptAtom one = f.player.integer(1);
    ScriptAtom oneDouble;
    oneDouble.setNumber(f.player, 1.5);
    // Both atoms hold NaN in separately allocated numbers, so their words differ. The table needs
    // them to tell a comparison by value from the shortcut for identical words.
    ScriptAtom nan, otherNan;
    nan.setNumber(f.player, NAN);
    otherNan.setNumber(f.player, NAN);
    ScriptAtom null = ScriptAtom::fromBits(ScriptAtom::kNull);
    ScriptObject* object = f.player.object();
    struct Case {
        ScriptAtom a;
        ScriptAtom b;
        bool equal;
    } cases[] = {
        { stringAtom(f.player, "1"), one, true },
        { ScriptAtom::fromBits(ScriptAtom::kTrue), one, true },
        { ScriptAtom::fromBits(ScriptAtom::kFalse), stringAtom(f.player, "0"), true },
        { null, f.player.integer(0), false },
        { null, ScriptAtom(), true },
        { nan, otherNan, false }, // two blocks: NaN equals nothing
        { nan, nan, true }, // one and the same word
        { oneDouble, stringAtom(f.player, "1.5"), true },
        { stringAtom(f.player, "ab"), f.player.nameAtom("ab"), true },
        { objectAtom(object), objectAtom(object), true },
        { objectAtom(object), objectAtom(f.player.object()), false },
        { ScriptAtom(), f.player.integer(0), false },
    };
    for (const Case& c : cases) {
        // Both orders are tried because the two operands may take different branches when their
        // kinds differ, and the answer must not depend on which comes first.
        EXPECT_EQ(abstractEquals(f.player, c.a, c.b), c.equal) << textOfAtom(f.player, c.a);
        EXPECT_EQ(abstractEquals(f.player, c.b, c.a), c.equal);
    }
}

TEST(ValueConversions, ParametersOfTheWrongTypeWriteOneConsoleLine)
{
    ClassicFixture f;
    ScriptAtom object = objectAtom(f.player.object());
    // A refused parameter gives a neutral value instead of an error: 0 for a number, the empty
    // name for a string and null for an object. The first three calls write one line each. The
    // fourth gets a real object and adds none, which leaves three.
    EXPECT_EQ(numberParameter(f.player, object), 0);
    EXPECT_EQ(stringParameter(f.player, object), f.player.name(""));
    EXPECT_EQ(requireObjectArgument(f.player, f.player.integer(3)), nullptr);
    EXPECT_EQ(requireObjectArgument(f.player, object), objectOf(object));
    ASSERT_EQ(f.player.consoleLines.size(), 3u);
    EXPECT_EQ(f.player.consoleLines[0],
        "Parameters of type Object are no longer coerced into the required primitive type - number.\n");
    EXPECT_EQ(f.player.consoleLines[2],
        "Parameters of primitive types are no longer coerced into the required type - Object.\n");
    EXPECT_EQ(numberParameter(f.player, stringAtom(f.player, "2.5")), 2.5);
}

TEST(ValueConversions, GeometryReadersTruncateAndRefuseObjectMembers)
{
    ClassicFixture f;
    ScriptObject* rect = f.player.object();
    ScriptAtom x, width;
    // Position and size are truncated before they are added. With x 1.9 and width 2.5 the right
    // edge is 1 + 2 = 3, whereas truncating the sum 4.4 would give 4. The vertical edges are -3
    // and -3 + 4 = 1.
    x.setNumber(f.player, 1.9);
    width.setNumber(f.player, 2.5);
    SetMemberByName(rect, "x", x, 0);
    SetMemberByName(rect, "y", f.player.integer(-3), 0);
    SetMemberByName(rect, "width", width, 0);
    SetMemberByName(rect, "height", f.player.integer(4), 0);
    ScriptRect out;
    ASSERT_TRUE(objectToRect(f.player, objectAtom(rect), &out));
    EXPECT_EQ(out.xmin, 1);
    EXPECT_EQ(out.xmax, 3);
    EXPECT_EQ(out.ymin, -3);
    EXPECT_EQ(out.ymax, 1);
    int32_t px = 0, py = 0;
    EXPECT_TRUE(objectToPoint(f.player, objectAtom(rect), &px, &py));
    EXPECT_EQ(px, 1);
    // An object in place of a number makes the whole rectangle fail, and the console line names
    // the member at fault. No valueOf method is tried for it.
    SetMemberByName(rect, "width", objectAtom(f.player.object()), 0);
    EXPECT_FALSE(SafeToRect(f.player, objectAtom(rect), &out));
    ASSERT_EQ(f.player.consoleLines.size(), 1u);
    EXPECT_EQ(f.player.consoleLines[0], "SafeToRect(): 'width' must be numeric. Object.valueOf() is not supported.\n");
    EXPECT_FALSE(objectToRect(f.player, f.player.integer(1), &out));
}

TEST(ValueConversions, CopiesKeepTheNamedNumbersAndElements)
{
    ClassicFixture f;
    ScriptObject* point = f.player.object();
    SetMemberByName(point, "x", stringAtom(f.player, "3.5"), 0);
    SetMemberByName(point, "z", f.player.integer(9), 0);
    ScriptAtom value = objectAtom(point);
    // The copy takes the place of the original in the atom that is passed in, so the caller's
    // point object is left alone and has to be compared through its own pointer.
    copyPointObject(f.player, &value);
    ScriptObject* copy = objectOf(value);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, point);
    EXPECT_EQ(copy->kind(), ScriptObject::kArray);
    EXPECT_EQ(scriptAtomToNumber(f.player, f.player.member(copy, "x")), 3.5);
    EXPECT_EQ(copy->findMemberByName("y"), nullptr) << "absent names are skipped";
    EXPECT_EQ(copy->findMemberByName("z"), nullptr);
    // A value that is not an object has nothing to copy and stays undefined.
    ScriptAtom none;
    copyRectObject(f.player, &none);
    EXPECT_TRUE(none.isUndefined());

    ScriptObject* numbers = f.player.array();
    ScriptObject* boxed = f.player.object();
    ScriptObject* valueOf = f.player.object();
    // The element is an object whose valueOf gives 8, and the copy holds the plain number 8 at
    // that index. The text element next to it is carried over as a string.
    valueOf->setNativeFunction([](NativeCallInfo* info) { info->result.setInt(8, *info->player); });
    SetMemberByName(boxed, "valueOf", objectAtom(valueOf), 0);
    numbers->appendElement(f.player.integer(1), 0);
    numbers->appendElement(objectAtom(boxed), 0);
    numbers->appendElement(stringAtom(f.player, "s"), 0);
    ScriptAtom list = objectAtom(numbers);
    EXPECT_EQ(copyNumberArray(f.player, &list, -1), 3);
    ScriptObject* copied = objectOf(list);
    ASSERT_NE(copied, numbers);
    EXPECT_EQ(f.player.member(copied, "1"), f.player.integer(8));
    EXPECT_EQ(f.player.member(copied, "2").kind(), ScriptAtom::kString) << "other elements are kept";
    ScriptAtom null = ScriptAtom::fromBits(ScriptAtom::kNull);
    // Null is not an array, so the result is -1 and the atom keeps its bits. An array gives its
    // element count, which is 3 above.
    EXPECT_EQ(copyNumberArray(f.player, &null, 2), -1);
    EXPECT_EQ(null.bits(), ScriptAtom::kNull);
}

TEST(ValueConversions, FileTypeListsCopyTheirEntriesAsText)
{
    ClassicFixture f;
    ScriptObject* list = f.player.array();
    ScriptObject* images = f.player.object();
    SetMemberByName(images, "description", stringAtom(f.player, "Images"), 0);
    // The extension is a number on purpose, since the copy must hold it as the text "7".
    SetMemberByName(images, "extension", f.player.integer(7), 0);
    SetMemberByName(images, "macType", stringAtom(f.player, "PNGf"), 0);
    SetMemberByName(images, "other", f.player.integer(1), 0);
    // An entry with a description but no extension still takes its place in the list. It becomes
    // an empty object at index 1, so the length stays 3 and the entry after it keeps its index.
    ScriptObject* half = f.player.object();
    SetMemberByName(half, "description", stringAtom(f.player, "Half"), 0);
    list->appendElement(objectAtom(images), 0);
    list->appendElement(objectAtom(half), 0);
    list->appendElement(stringAtom(f.player, "*.txt"), 0);
    ScriptAtom value = objectAtom(list);
    copyFileTypeList(f.player, f.player, &value);
    ScriptObject* copy = objectOf(value);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, list);
    // The source list is an array, but the copy is a plain object with numbered members and a
    // length of its own.
    EXPECT_EQ(copy->kind(), ScriptObject::kPlainObject);
    EXPECT_EQ(copy->getLength(), 3);
    ScriptObject* first = objectOf(f.player.member(copy, "0"));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, images);
    EXPECT_EQ(f.player.memberNames(first), (std::vector<std::string> { "description", "extension", "macType" }));
    EXPECT_EQ(f.player.member(first, "extension").kind(), ScriptAtom::kString);
    EXPECT_EQ(textOfAtom(f.player, f.player.member(first, "extension")), "7");
    ScriptObject* second = objectOf(f.player.member(copy, "1"));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(f.player.memberNames(second).empty()) << "a description without an extension is dropped";
    EXPECT_EQ(textOfAtom(f.player, f.player.member(copy, "2")), "*.txt");

    // Text is no list, so the atom is left as a string.
    ScriptAtom text = stringAtom(f.player, "x");
    copyFileTypeList(f.player, f.player, &text);
    EXPECT_EQ(text.kind(), ScriptAtom::kString);
}

TEST(ValueConversions, EntriesByCStringNameAndDisplayPropertyNames)
{
    ClassicFixture f(6);
    ScriptObject* proto = f.player.object();
    ScriptObject* object = f.player.object();
    SetMemberByName(proto, "Shared", f.player.integer(5), 0);
    object->setProto(objectAtom(proto), 0);
    ScriptAtom out;
    ScriptObject* owner = nullptr;
    // The member is found on the prototype, and with kReportOwner the call also tells which object
    // held it. That is proto and not the object the search began with.
    EXPECT_TRUE(GetMemberByName(f.player, object, "shared", &out, kReportOwner, &owner)) << "version 6 ignores case";
    EXPECT_EQ(out, f.player.integer(5));
    EXPECT_EQ(owner, proto);

    ScriptObject* method = f.player.object();
    method->setNativeFunction([](NativeCallInfo* info) { info->result.setInt(info->argc * 10, *info->player); });
    SetMemberByName(object, "twice", objectAtom(method), 0);
    // The argument has to be on the stack before the call, and the count of 1 tells the callee how
    // many belong to it. The method multiplies that count by 10. The call takes the argument away
    // and leaves the result, so one pop returns 10 and empties the stack.
    f.player.classic().stack.push(f.player.integer(1));
    EXPECT_FALSE(callFunctionByName(f.player, object, nullptr, "TWICE", 1, false, nullptr));
    EXPECT_EQ(f.player.classic().stack.pop(), f.player.integer(10));
    EXPECT_EQ(f.player.classic().stack.count(), 0);

    // Property names match without regard to case and need their underscore, so _X is 0 and x is
    // -1. A name that is not in the table, the empty one included, also gives -1.
    struct Case {
        const char* name;
        int32_t index;
    } cases[]
        = { { "_x", 0 }, { "_X", 0 }, { "_ymouse", 21 }, { "_Quality", 19 }, { "x", -1 }, { "_z", -1 }, { "", -1 } };
    for (const Case& c : cases)
        EXPECT_EQ(propertyIndexOfName(f.player, f.player.name(c.name)), c.index) << c.name;
    EXPECT_STREQ(propertyNameAt(19), "_quality");
    // The last index in the table is 21, for _ymouse. An index past it or below 0 gives null, so
    // callers can test the result instead of checking the range first.
    EXPECT_EQ(propertyNameAt(22), nullptr);
    EXPECT_EQ(propertyNameAt(-1), nullptr);
}

TEST(ValueConversions, ColorTransformValuesComeOnlyFromColorTransformObjects)
{
    ClassicFixture f;
    static double values[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    ScriptObject* transform = f.player.object();
    // The kind marks the object as a holder of color transform values. A plain object and an
    // integer are both refused below, so the native data is read after the kind has been checked.
    transform->setKind(ScriptObject::kColorTransform);
    transform->setNativeData(values);
    double out[8] = {};
    ASSERT_TRUE(colorTransformObjectValues(f.player, objectAtom(transform), out));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[7], 8);
    EXPECT_FALSE(colorTransformObjectValues(f.player, objectAtom(f.player.object()), out));
    EXPECT_FALSE(colorTransformObjectValues(f.player, f.player.integer(1), out));
}

TEST(ValueConversions, AWrapperKeepsTheTextFieldBindingOfItsValue)
{
    ClassicFixture f;
    // The String class comes with the text natives; a constructor of that name stands in for it.
    ScriptObject* constructor = f.player.object();
    constructor->setNativeFunction([](NativeCallInfo*) {});
    SetMemberByName(getGlobalObject(f.player, true), "String", objectAtom(constructor), 0);
    ScriptAtom plain;
    ASSERT_TRUE(wrapPrimitive(f.player, stringAtom(f.player, "abc"), &plain));
    EXPECT_EQ(plain.tag(), ScriptAtom::kObject) << "no binding, no box";
    ScriptObject* holder = f.player.object();
    MemberSlot* slot = SetMemberByName(holder, "v", stringAtom(f.player, "abc"), 0);
    ASSERT_NE(slot, nullptr);
    // Attaching the path turns the value in the slot into a holder, which carries the string and
    // the path together. The atom is copied from the slot afterwards, because a copy taken before
    // would lack the binding.
    slot->value.attach(f.player, f.player.nameAtom("_level0:v"));
    ScriptAtom bound = slot->value;
    ASSERT_EQ(bound.tag(), ScriptAtom::kHolder);

    ScriptAtom wrapped;
    // The binding must survive in two places: on the returned atom, which is a holder again, and
    // in the wrapper's own data, where it can be found from the object alone.
    ASSERT_TRUE(wrapPrimitive(f.player, bound, &wrapped));
    EXPECT_EQ(wrapped.tag(), ScriptAtom::kHolder);
    EXPECT_EQ(wrapped.getAttachment(), f.player.nameAtom("_level0:v"));
    ScriptObject* wrapper = objectOf(wrapped);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->auxData().textFieldName, f.player.nameAtom("_level0:v"));
}

} // namespace
} // namespace tapestry
