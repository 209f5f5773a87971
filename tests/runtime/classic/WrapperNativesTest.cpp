/*
 * Exercises the native routines behind Number (class id 106) and Boolean (107), then the text
 * helpers that recognise hex and octal prefixes and parse integers in a radix. The native tests go
 * through NativeCallHarness, which picks a routine by class id and method number: 0 reads the held
 * value, 1 gives text, 2 constructs or converts. Method 2 is used both ways, through construct to
 * get a wrapper object and through call with a null receiver to get a plain value. The helper
 * tests need no player and walk tables of literals.
 */
#include "runtime/classic/Conversions.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ParseIntRadix.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tapestry {
namespace {

using test::ClassicFixture;
using test::NativeCallHarness;

std::string resultText(test::ClassicTestPlayer& player, ScriptAtom value) { return test::atomText(player, value); }

// A routine answering 7 as valueOf.
void answersSeven(NativeCallInfo* info) { info->result.setInt(7, *info->player); }

TEST(NumberNatives, ConstructConvertAndPrintInARadix)
{
    ClassicFixture f;
    NativeCallHarness calls(f.player);
    ScriptAtom number;
    number.setNumber(f.player, 255.5);
    // No receiver is passed, so the wrapper is whatever object construct answers with; the tests
    // below reuse it as receiver.
    ScriptObject* wrapped = objectOf(calls.construct(106, 2, { number }));
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->kind(), ScriptObject::kNumber);
    EXPECT_EQ(scriptAtomToNumber(f.player, calls.call(106, 0, wrapped)), 255.5);
    // 255.5 in radix 16 or 2 loses its fraction, while radix 10 keeps it. Radixes 1 and 37 lie
    // outside 2 to 36 and give the decimal text. The last row passes no argument, so its 0 is used
    // just for the failure message.
    struct Case {
        bool withRadix;
        int32_t radix;
        const char* expected;
    } cases[] = { { true, 16, "ff" }, { true, 10, "255.5" }, { true, 1, "255.5" }, { true, 37, "255.5" },
        { true, 2, "11111111" }, { false, 0, "255.5" } };
    for (const Case& c : cases) {
        std::vector<ScriptAtom> args;
        if (c.withRadix)
            args.push_back(f.player.integer(c.radix));
        EXPECT_EQ(resultText(f.player, calls.call(106, 1, wrapped, args)), c.expected) << c.radix;
    }

    // Converting an object argument runs its valueOf, so the wrapper holds the 7 from answersSeven
    // and not the object.
    ScriptObject* valued = f.player.object();
    addNativeFunction(f.player, valued, "valueOf", &answersSeven, 0);
    ScriptObject* fromObject = objectOf(calls.construct(106, 2, { objectAtom(valued) }));
    EXPECT_EQ(scriptAtomToNumber(f.player, calls.call(106, 0, fromObject)), 7);

    EXPECT_EQ(calls.call(106, 2, nullptr), f.player.integer(0)) << "Number() is 0";
    EXPECT_EQ(calls.call(106, 2, nullptr, { f.player.nameAtom("12") }), f.player.integer(12));
    EXPECT_EQ(calls.call(106, 0, objectOf(calls.construct(106, 2))), f.player.integer(0)) << "new Number() holds 0";

    // Wrong receivers and methods leave the result undefined.
    EXPECT_TRUE(calls.call(106, 0, f.player.object()).isUndefined());
    EXPECT_TRUE(calls.call(106, 1, nullptr).isUndefined());
    EXPECT_TRUE(calls.call(106, 3, wrapped).isUndefined());
    // Construction turns a plain receiver into a wrapper but must not change the kind of an object
    // that already has one, here an array.
    ScriptObject* array = f.player.array();
    calls.construct(106, 2, { f.player.integer(4) }, array);
    EXPECT_EQ(array->kind(), ScriptObject::kArray) << "a receiver that is not plain stays as it is";
}

TEST(BooleanNatives, ConstructConvertAndText)
{
    ClassicFixture f;
    NativeCallHarness calls(f.player);
    // Boolean() without an argument differs from Number(), which gives 0, yet new Boolean() below
    // does hold false.
    EXPECT_TRUE(calls.call(107, 2, nullptr).isUndefined()) << "Boolean() is undefined";
    EXPECT_EQ(calls.call(107, 2, nullptr, { f.player.integer(3) }).bits(), ScriptAtom::kTrue);
    ScriptObject* yes = objectOf(calls.construct(107, 2, { f.player.integer(1) }));
    ScriptObject* no = objectOf(calls.construct(107, 2));
    ASSERT_TRUE(yes && no);
    EXPECT_EQ(yes->kind(), ScriptObject::kBoolean);
    EXPECT_EQ(calls.call(107, 0, yes).bits(), ScriptAtom::kTrue);
    EXPECT_EQ(calls.call(107, 0, no).bits(), ScriptAtom::kFalse);
    EXPECT_EQ(resultText(f.player, calls.call(107, 1, yes)), "true");
    EXPECT_EQ(resultText(f.player, calls.call(107, 1, no)), "false");
    EXPECT_TRUE(calls.call(107, 1, f.player.object()).isUndefined());
}

TEST(NumberText, PrefixesOctalTextAndRadixIntegers)
{
    // A sign may stand before either prefix, but a leading space rules out hex. Octal text needs a
    // leading 0 and digits up to 7 throughout: "018" fails on its 8, "17" has no leading 0, and a
    // lone "0" counts.
    struct Flags {
        const char* text;
        bool hex;
        bool octal;
    } flags[] = { { "0x1F", true, false }, { "-0X1", true, false }, { " 0x1", false, false }, { "-017", false, true },
        { "0", false, true }, { "+07", false, true }, { "018", false, false }, { "17", false, false },
        { "", false, false } };
    for (const Flags& c : flags) {
        EXPECT_EQ(hasHexPrefix(c.text), c.hex) << c.text;
        EXPECT_EQ(isOctalText(c.text), c.octal) << c.text;
    }
    // "  -1Z" in radix 36 is -(1 * 36 + 35) = -71, and "12abc" stops at the first character that
    // is no digit. No digits at all, or a radix outside 2 to 36, gives NaN. Tab, line breaks and
    // spaces are skipped, a vertical tab is not. Thirteen z's make 36^13 - 1, too large for 64
    // bits, which rounds to the double 36^13.
    struct Parse {
        const char* text;
        int32_t radix;
        double expected;
    } parses[] = { { "  -1Z", 36, -71 }, { "12abc", 10, 12 }, { "\t+", 10, NAN }, { "z", 16, NAN }, { "ff", 16, 255 },
        { "\r\n 101", 2, 5 }, { "7", 1, NAN }, { "7", 37, NAN }, { "\v7", 10, NAN },
        { "zzzzzzzzzzzzz", 36, 170581728179578208256.0 } };
    for (const Parse& c : parses) {
        double value = parseIntegerRadix(c.text, c.radix);
        // NaN compares unequal to itself, so those rows need a test of their own.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(value)) << c.text;
        else
            EXPECT_EQ(value, c.expected) << c.text;
    }
}

} // namespace
} // namespace tapestry
