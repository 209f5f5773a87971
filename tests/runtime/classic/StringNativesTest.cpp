/*
 * Runs the native methods of the String class through their native function objects and compares
 * results across content versions, string marks and call paths. A fixture builds String objects
 * and sends calls by method number, either straight through the harness or through the script
 * stack with a call record. Most tests are tables whose rows become one call and one expected
 * value. Version matters most for split, character codes past the end and fromCharCode, so those
 * tests build fixtures at versions 5, 6 or 10. Results come back as atoms and are compared as
 * text, numbers or raw bits.
 */
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tapestry {
namespace string_natives_test {

using test::ClassicFixture;
using test::NativeCallHarness;

constexpr uint32_t kString = 251;
enum Method {
    // Method indexes as passed to the class routine, running on from 1 so that kFromCharCode is
    // 14. Inserting or reordering a name shifts the later ones onto other methods. Index 0, the
    // class called or constructed, has no name here and is written as a literal.
    kValueOf = 1,
    kToString,
    kUpper,
    kLower,
    kCharAt,
    kCharCodeAt,
    kConcat,
    kIndexOf,
    kLastIndexOf,
    kSlice,
    kSubstring,
    kSplit,
    kSubstr,
    kFromCharCode,
};

struct StringFixture : ClassicFixture {
    explicit StringFixture(int32_t version = 10)
        : ClassicFixture(version)
    {
    }
    // Initialized after the ClassicFixture base, so the player it refers to already exists.
    NativeCallHarness calls { player };

    ScriptAtom text(const char* value) { return stringAtom(player, value); }
    ScriptAtom num(int32_t value) { return player.integer(value); }
    // A String object of the text, its string made with or without the old-content mark.
    ScriptObject* object(const char* value, bool oldContent = false)
    {
        // The string is built by hand rather than with text(), which has no parameter for the
        // old-content mark.
        std::vector<char16_t> units = decodeText(value, std::char_traits<char>::length(value), false);
        ScriptAtom string;
        string.setStringRep(
            StringRep16::create(player.collector(), units.data(), static_cast<int32_t>(units.size()), oldContent));
        ScriptObject* made = player.object();
        calls.construct(kString, 0, { string }, made);
        return made;
    }
    std::string textOf(ScriptAtom value) { return player.textOf(value); }
    // A result that is no object reads "-", which keeps it apart from an empty array's "[]". An
    // array holding one empty string also reads "[]", so telling those two apart needs
    // getLength().
    std::string elements(ScriptAtom value) { return objectOf(value) ? "[" + player.elementTexts(value) + "]" : "-"; }
    ScriptAtom call(int32_t method, ScriptObject* self, const std::vector<ScriptAtom>& args = {})
    {
        return calls.call(kString, method, self, args);
    }
    // A call whose call record names a calling movie.
    ScriptAtom callFromMovie(int32_t method, ScriptObject* self, const std::vector<ScriptAtom>& args)
    {
        ClassicState& state = player.classic();
        ScriptObject* function = calls.function(kString, method);
        // Pushed last to first, leaving the first argument on top of the stack: for split(",", 2)
        // the 2 goes down first, then the comma.
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            state.stack.push(*it);
        CallFunction(player, self, player.object(), nullptr, static_cast<int32_t>(args.size()), false, function);
        // CallFunction leaves the result on the stack; popping it keeps the stack balanced for the
        // next call.
        return state.stack.pop();
    }
};

TEST(StringNatives, ConstructorAndConversions)
{
    StringFixture f;
    ScriptObject* s = f.object("aBc\xc3\xa9");
    EXPECT_EQ(s->kind(), ScriptObject::kString);
    // Five letters' worth of UTF-8 bytes, but the two bytes C3 A9 decode to one unit, so the
    // length is 4.
    EXPECT_EQ(f.player.member(s, "length").integerValue(), 4);
    EXPECT_EQ(f.textOf(f.call(kValueOf, s)), "aBc\xc3\xa9");
    // Compares the three ASCII letters and leaves the case of the accented one unasserted.
    EXPECT_EQ(f.textOf(f.call(kUpper, s)).substr(0, 3), "ABC");
    EXPECT_EQ(f.textOf(f.call(kLower, f.object("aBC"))), "abc");
    EXPECT_EQ(f.textOf(f.calls.call(kString, 0, nullptr, { f.num(12) })), "12");
    EXPECT_EQ(f.call(kToString, f.player.array()).bits(), ScriptAtom::kUndefined) << "an object that is no String";
    // The expected literal is split because a hex escape would otherwise take the following 1 as
    // another digit.
    EXPECT_EQ(f.textOf(f.call(kConcat, s, { f.num(1), f.text("z") })),
        "aBc\xc3\xa9"
        "1z");
}

TEST(StringNatives, CharacterAccess)
{
    struct Case {
        int32_t version;
        bool oldContent;
        int32_t index;
        double code; // -1 for NaN
        const char* at;
    };
    // Index 3 is one past the end of "abc". A marked string gives code 0 there even at version 10,
    // while an unmarked one gives NaN at versions 6 and 10; charAt gives empty text either way.
    const Case cases[] = {
        { 10, false, 1, 'b', "b" },
        { 10, false, -1, -1, "" },
        { 10, false, 3, -1, "" },
        { 10, true, 3, 0, "" },
        { 5, true, 3, 0, "" },
        { 6, false, 3, -1, "" },
    };
    for (const Case& c : cases) {
        StringFixture f(c.version);
        ScriptObject* s = f.object("abc", c.oldContent);
        ScriptAtom code = f.call(kCharCodeAt, s, { f.num(c.index) });
        double value = scriptAtomToNumber(f.player, code);
        if (c.code < 0)
            EXPECT_TRUE(std::isnan(value)) << c.version << " " << c.index;
        else
            EXPECT_EQ(value, c.code) << c.version << " " << c.index;
        EXPECT_EQ(f.textOf(f.call(kCharAt, s, { f.num(c.index) })), c.at);
    }
    // One player at a time: each fixture has its own collector.
    {
        StringFixture v5(5);
        // An unmarked empty string still gives 0 at version 5, where version 6 below gives NaN.
        EXPECT_EQ(scriptAtomToNumber(v5.player, v5.call(kCharCodeAt, v5.object(""), { v5.num(0) })), 0);
    }
    StringFixture v6(6);
    EXPECT_TRUE(std::isnan(scriptAtomToNumber(v6.player, v6.call(kCharCodeAt, v6.object(""), { v6.num(0) }))));
}

TEST(StringNatives, Search)
{
    StringFixture f;
    struct Case {
        const char* s;
        int32_t method;
        const char* search;
        int32_t from; // -99: absent
        int32_t found;
    };
    // An empty search matches at the start going forward and at the length, 3, going backward, but
    // a start of 4 lies past the end and finds nothing. A start of -5 counts as 0. Going backward
    // from 3 in "abcabc", the match at 4 starts too late, so the one at 1 is found.
    const Case cases[] = {
        { "abc", kIndexOf, "", -99, 0 },
        { "abc", kLastIndexOf, "", -99, 3 },
        { "abc", kIndexOf, "", 4, -1 },
        { "abc", kIndexOf, "c", -5, 2 },
        { "abc", kLastIndexOf, "a", 10, 0 },
        { "abcabc", kIndexOf, "bc", 2, 4 },
        { "abcabc", kLastIndexOf, "bc", 3, 1 },
        { "abc", kIndexOf, "abcd", -99, -1 },
    };
    for (const Case& c : cases) {
        std::vector<ScriptAtom> args { f.text(c.search) };
        if (c.from != -99)
            args.push_back(f.num(c.from));
        EXPECT_EQ(f.call(c.method, f.object(c.s), args).integerValue(), c.found) << c.s << " " << c.search;
    }
    EXPECT_EQ(f.call(kIndexOf, f.object("abc")).bits(), ScriptAtom::kUndefined);
}

TEST(StringNatives, Extraction)
{
    StringFixture f;
    struct Case {
        int32_t method;
        std::vector<int32_t> args;
        const char* result;
    };
    // On "abcd", substring(3, 1) swaps its ends and takes 1 to 3, yet a start of 5, past the
    // length, gives nothing instead of swapping. slice counts negatives from the end, so (1, -1)
    // is 1 to 3, and does not swap. substr(-3, 2) starts at 1 and takes two units.
    const Case cases[] = {
        { kSubstring, { 3, 1 }, "bc" },
        { kSubstring, { 5, 1 }, "" },
        { kSubstring, { -2 }, "abcd" },
        { kSlice, { -2 }, "cd" },
        { kSlice, { 1, -1 }, "bc" },
        { kSlice, { 3, 1 }, "" },
        { kSubstr, { -3, 2 }, "bc" },
        { kSubstr, { 1 }, "bcd" },
        { kSubstr, { 2, -1 }, "" },
    };
    for (const Case& c : cases) {
        std::vector<ScriptAtom> args;
        for (int32_t value : c.args)
            args.push_back(f.num(value));
        // The failure message reads args[0], so a row needs at least one argument.
        EXPECT_EQ(f.textOf(f.call(c.method, f.object("abcd"), args)), c.result) << c.method << " " << c.args[0];
    }
    EXPECT_EQ(f.call(kSlice, f.object("abcd")).bits(), ScriptAtom::kUndefined);
}

TEST(StringNatives, SplitByOldAndNewRules)
{
    struct Case {
        int32_t version;
        bool fromMovie;
        const char* s;
        std::vector<const char*> args; // "#n" is the number n, "!" undefined
        const char* result;
    };
    // The old rules need both version 5 and a calling movie: then an empty or two-character
    // separator leaves the text whole and a missing one means a comma. The same version 5 call
    // made directly splits "abc" into letters.
    const Case cases[] = {
        { 10, true, "a,b,", { "," }, "[a|b|]" },
        { 10, true, "abc", { "" }, "[a|b|c]" },
        { 5, true, "abc", { "" }, "[abc]" },
        { 5, false, "abc", { "" }, "[a|b|c]" },
        { 5, true, "a::b", { "::" }, "[a::b]" },
        { 10, true, "a::b", { "::" }, "[a|b]" },
        { 5, true, "a,b", {}, "[a|b]" },
        { 10, true, "a,b", {}, "[a,b]" },
        { 10, true, "a,b", { "!" }, "[a,b]" },
        { 10, true, "a,b,c", { ",", "#2" }, "[a|b]" },
        { 10, true, "a,b", { ",", "#0" }, "[]" },
        { 10, true, "a,b", { ",", "#-1" }, "[]" },
        { 10, true, "", { "," }, "[]" },
        { 10, true, "", { "" }, "[]" },
    };
    for (const Case& c : cases) {
        StringFixture f(c.version);
        std::vector<ScriptAtom> args;
        for (const char* a : c.args)
            args.push_back(a[0] == '#' ? f.num(std::atoi(a + 1)) : a[0] == '!' ? ScriptAtom() : f.text(a));
        ScriptObject* s = f.object(c.s);
        ScriptAtom result = c.fromMovie ? f.callFromMovie(kSplit, s, args) : f.call(kSplit, s, args);
        EXPECT_EQ(f.elements(result), c.result) << c.version << " '" << c.s << "'";
    }
    StringFixture f;
    ScriptAtom empty = f.call(kSplit, f.object(""), { f.text(",") });
    ASSERT_NE(objectOf(empty), nullptr);
    // Checked by length, since elements() shows "[]" for this result and for the empty array
    // below.
    EXPECT_EQ(objectOf(empty)->getLength(), 1) << "one empty string";
    ScriptAtom none = f.call(kSplit, f.object(""), { f.text("") });
    ASSERT_NE(objectOf(none), nullptr);
    EXPECT_EQ(objectOf(none)->getLength(), 0);
}

TEST(StringNatives, FromCharCode)
{
    {
        StringFixture f;
        // The text ends at the zero code, so the 66 after it does not appear.
        EXPECT_EQ(f.textOf(f.call(kFromCharCode, nullptr, { f.num(65), f.num(0), f.num(66) })), "A");
        // 0x10041 keeps its low 16 bits, 0x0041, which is "A".
        EXPECT_EQ(f.textOf(f.call(kFromCharCode, nullptr, { f.num(0x10041) })), "A") << "16 bits";
        EXPECT_EQ(f.textOf(f.call(kFromCharCode, nullptr, {})), "");
        ScriptAtom wide = f.call(kFromCharCode, nullptr, { f.num(0x4E2D) });
        EXPECT_EQ(static_cast<StringRep16*>(wide.getPointer())->length(), 1);
    }
    StringFixture v5(5);
    ScriptAtom bytes = v5.call(kFromCharCode, nullptr, { v5.num(0x4E2D) });
    EXPECT_EQ(static_cast<StringRep16*>(bytes.getPointer())->length(), 2) << "two bytes of the code page";
    EXPECT_EQ(v5.textOf(v5.call(kFromCharCode, nullptr, { v5.num(65), v5.num(0), v5.num(66) })), "A");
}

} // namespace string_natives_test
} // namespace tapestry
