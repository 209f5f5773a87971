/*
 * Runs native routines of class numbers 200 and 100 by method index and checks what they return. A
 * test builds a ClassicFixture, wraps its player in a NativeCallHarness, turns C++ values into
 * atoms, makes the call and converts the result back to a double or a string for comparison. Most
 * expectations sit in tables whose rows name the method index, the input and the expected value.
 * Settings such as the generator state, the debugger session and the code page live on the player,
 * so they are set before the call that depends on them.
 */
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tapestry {
namespace math_natives_test {
namespace {

using test::ClassicFixture;
using test::NativeCallHarness;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

ScriptAtom number(test::ClassicTestPlayer& player, double value)
{
    ScriptAtom atom;
    atom.setNumber(player, value);
    return atom;
}

// The content version goes along with the characters because it decides how the bytes are read,
// which the version 5 row of the code-page test relies on.
ScriptAtom text(test::ClassicTestPlayer& player, const char* chars)
{
    ScriptAtom atom;
    atom.setStringFromChars(player, chars, player.contentVersion());
    return atom;
}

// An undefined result comes back as "<undefined>", so a routine that returns nothing fails with a
// readable mismatch.
std::string textOf(test::ClassicTestPlayer& player, ScriptAtom value) { return test::atomText(player, value); }

// The comparison is exact, without a tolerance. NaN needs its own branch because it is unequal
// even to itself, so EXPECT_EQ would fail on a correct result.
void expectSameNumber(double expected, double actual, const std::string& what)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << what << " gave " << actual;
    else
        EXPECT_EQ(expected, actual) << what;
}

TEST(MathNatives, FunctionsOverTheirArguments)
{
    ClassicFixture f;
    NativeCallHarness calls(f.player);
    struct Case {
        int32_t method;
        std::vector<double> args;
        double expected;
    };
    // Methods 1 and 2 return the infinities without arguments but NaN for a single one, even a
    // valid number such as 3. Method 10 rounds halves upwards: -2.5 gives -2 and 2.5 gives 3.
    // Methods 12 and 13 round -1.5 down to -2 and up to -1.
    const Case cases[] = {
        { 0, { -3.5 }, 3.5 },
        { 1, {}, kInf },
        { 2, {}, -kInf },
        { 1, { 3 }, kNaN },
        { 2, { 3 }, kNaN },
        { 1, { 4, -2 }, -2 },
        { 2, { 4, -2 }, 4 },
        { 1, { kNaN, 1 }, kNaN },
        { 5, { 1, 0 }, std::atan2(1.0, 0.0) },
        { 10, { -2.5 }, -2 },
        { 10, { 2.5 }, 3 },
        { 12, { -1.5 }, -2 },
        { 13, { -1.5 }, -1 },
        { 17, { 2, 10 }, 1024 },
        { 9, {}, kNaN },
        { 20, { 1 }, kNaN },
    };
    for (const Case& c : cases) {
        std::vector<ScriptAtom> args;
        for (double a : c.args)
            args.push_back(number(f.player, a));
        ScriptAtom result = calls.call(200, c.method, nullptr, args);
        expectSameNumber(c.expected, scriptAtomToNumber(f.player, result), "method " + std::to_string(c.method));
    }
    // Comparing raw bits demands a real Boolean atom; a numeric 1 or 0 would not pass. The text
    // "12" converts to a number, so method 18 answers false for it.
    EXPECT_EQ(calls.call(200, 18, nullptr, { number(f.player, kNaN) }).bits(), ScriptAtom::kTrue);
    EXPECT_EQ(calls.call(200, 18, nullptr, { text(f.player, "12") }).bits(), ScriptAtom::kFalse);
    EXPECT_EQ(calls.call(200, 19, nullptr, { number(f.player, kNaN) }).bits(), ScriptAtom::kFalse);
    EXPECT_EQ(calls.call(200, 19, nullptr, { number(f.player, -kInf) }).bits(), ScriptAtom::kFalse);
    EXPECT_EQ(calls.call(200, 19, nullptr, { number(f.player, 1e308) }).bits(), ScriptAtom::kTrue);
}

TEST(MathNatives, RandomFollowsTheGeneratorFromItsState)
{
    ClassicFixture f;
    NativeCallHarness calls(f.player);
    // A fixed starting state makes the sequence repeatable. The three calls must run in order,
    // since every draw starts from the state the previous one left: 0x48000000, then 0x24000000,
    // then 0x12000000.
    f.player.classic().random.setState(1);
    const uint32_t expected[][2]
        = { { 0x48000000u, 1745237431u }, { 0x24000000u, 762975995u }, { 0x12000000u, 499981080u } };
    for (const auto& draw : expected) {
        double value = scriptAtomToNumber(f.player, calls.call(200, 11, nullptr));
        EXPECT_EQ(f.player.classic().random.state(), draw[0]);
        // The factor is 2 to the power -31, so a 31-bit integer scales into the range from 0 up to
        // but excluding 1. The first draw, 1745237431, gives about 0.8127.
        EXPECT_EQ(value, draw[1] * 4.656612873077393e-10);
        EXPECT_GE(value, 0);
        EXPECT_LT(value, 1);
    }
}

TEST(GlobalFunctions, EscapeUnescapeAndParse)
{
    ClassicFixture f;
    NativeCallHarness calls(f.player);
    struct TextCase {
        int32_t method;
        const char* input;
        const char* expected;
    };
    // In malformed input method 1 drops just the percent sign and keeps what follows, so "%4"
    // gives "4" and "x%zz" gives "xzz". An escaped zero byte is left as written here, unlike in
    // the version 8 test below.
    const TextCase texts[] = {
        { 0, "a b-c", "a%20b%2Dc" },
        { 0, "Az09", "Az09" },
        { 1, "a+b%41", "a bA" },
        { 1, "%4", "4" },
        { 1, "x%zz", "xzz" },
        { 1, "%00a", "%00a" },
        { 5, "a<b", "a&lt;b" },
        { 5, "\"x&y'>", "&quot;x&amp;y&apos;&gt;" },
        { 5, "plain", "plain" },
    };
    for (const TextCase& c : texts)
        EXPECT_EQ(textOf(f.player, calls.call(100, c.method, nullptr, { text(f.player, c.input) })), c.expected)
            << c.method << " " << c.input;

    struct ParseCase {
        int32_t method;
        const char* input;
        double radix; // 0: no radix argument
        double expected;
    };
    // Without a radix the prefix picks the base: "017" is octal, 1 * 8 + 7 = 15, while the 9 in
    // "019" makes it decimal. With radix 10 the "0x" of "0x10" is still skipped and the rest reads
    // as ten. Radix 37 is out of range and gives NaN.
    const ParseCase parses[] = {
        { 2, "0x1F", 0, 31 },
        { 2, "017", 0, 15 },
        { 2, "019", 0, 19 },
        { 2, "z", 36, 35 },
        { 2, "z", 37, kNaN },
        { 2, "0x10", 10, 10 },
        { 2, "  12abc", 0, 12 },
        { 2, "abc", 0, kNaN },
        { 3, " 1.5e2x", 0, 150 },
        { 3, "-.5", 0, -0.5 },
        { 3, "x1", 0, kNaN },
    };
    for (const ParseCase& c : parses) {
        std::vector<ScriptAtom> args { text(f.player, c.input) };
        if (c.radix)
            args.push_back(number(f.player, c.radix));
        expectSameNumber(c.expected, scriptAtomToNumber(f.player, calls.call(100, c.method, nullptr, args)), c.input);
    }
    // Without any argument the result is undefined, not the NaN that unreadable text gives.
    EXPECT_TRUE(calls.call(100, 2, nullptr).isUndefined());
}

TEST(GlobalFunctions, TraceReachesOnlyAnAttachedDebugger)
{
    ClassicFixture f;
    NativeCallHarness calls(f.player);
    EXPECT_TRUE(calls.call(100, 4, nullptr, { text(f.player, "alone") }).isUndefined());
    f.player.session = true;
    EXPECT_TRUE(calls.call(100, 4, nullptr, { number(f.player, 12) }).isUndefined());
    // The list holds just the second call's text, so "alone", sent before the session was set, was
    // dropped and not queued. The number arrives converted to text.
    EXPECT_EQ(f.player.debuggerLines, std::vector<std::string> { "12" });
}

// With the code-page setting, escape writes the bytes of the system code page (Latin 1 on a system
// without a double-byte code page) and unescape reads them back; without it the bytes are UTF-8's.
// Content below version 6 ignores the setting (its texts are Latin 1 already, so each character
// is escaped as UTF-8's bytes).
TEST(GlobalFunctions, TheCodePageSettingEscapesSystemBytes)
{
    struct Case {
        int32_t version;
        bool codePage;
        int32_t method;
        const char* input;
        const char* expected;
    };
    // The input is one character, U+00E9: bytes C3 A9 in UTF-8, E9 in Latin 1. At version 5 the
    // two bytes count as two characters, and their UTF-8 forms are C3 83 and C2 A9, hence four
    // escapes.
    const Case cases[] = {
        { 10, false, 0, "\xC3\xA9", "%C3%A9" },
        { 10, true, 0, "\xC3\xA9", "%E9" },
        { 10, true, 1, "%E9", "\xC3\xA9" },
        { 10, false, 1, "%C3%A9", "\xC3\xA9" },
        { 5, true, 0, "\xC3\xA9", "%C3%83%C2%A9" },
    };
    for (const Case& c : cases) {
        // The version is fixed when the fixture is built, so every row needs a new player.
        ClassicFixture f(c.version);
        f.player.codePage = c.codePage;
        NativeCallHarness calls(f.player);
        EXPECT_EQ(textOf(f.player, calls.call(100, c.method, nullptr, { text(f.player, c.input) })), c.expected)
            << c.version << " " << c.codePage << " " << c.method << " " << c.input;
    }
}

// The counterpart of the "%00a" row above: at version 8 the escape is decoded, the zero byte
// vanishes and the text after it survives.
TEST(GlobalFunctions, EscapedZeroByteBeforeVersion9IsDropped)
{
    ClassicFixture f(8);
    NativeCallHarness calls(f.player);
    EXPECT_EQ(textOf(f.player, calls.call(100, 1, nullptr, { text(f.player, "%00a") })), "a");
}

} // namespace
} // namespace math_natives_test
} // namespace tapestry
