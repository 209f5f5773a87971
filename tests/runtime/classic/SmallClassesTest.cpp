// The small native classes through their native function objects: member attributes (1), the
// construct-call query (2), type conversions (3), the method installer (4), the pointer (5), the
// repaint request (9), the URL check (15), string case (102) and the keyboard (800).

#include "runtime/classic/ScriptObject.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry {
namespace small_classes_test {
namespace {

using test::ClassicFixture;
using test::NativeCallHarness;

class SmallClasses : public testing::Test {
protected:
    std::string text(ScriptAtom value) { return test::atomText(f.player, value); }
    ScriptAtom str(const char* utf8) { return stringAtom(f.player, utf8); }
    ScriptAtom num(double value)
    {
        ScriptAtom atom;
        atom.setNumber(f.player, value);
        return atom;
    }
    ScriptAtom null() { return ScriptAtom::fromBits(ScriptAtom::kNull); }
    // The routine called directly with a this value that is no object.
    ScriptAtom callOn(NativeRoutine routine, int32_t method, ScriptAtom self, std::vector<ScriptAtom> args = {})
    {
        NativeCallInfo info;
        info.player = &f.player;
        info.thisAtom = self;
        info.methodIndex = method;
        info.argc = static_cast<int32_t>(args.size());
        info.args = args.data();
        routine(&info);
        return info.result;
    }
    // The attributes of an own member.
    uint16_t attributes(ScriptObject* object, const char* name)
    {
        MemberSlot* slot = object->findMember(f.player.name(name));
        return slot ? slotAttributes(*slot) : 0xffff;
    }
    // An object with the members, in order, each 1.
    ScriptObject* objectWith(std::vector<const char*> names, uint8_t kind = ScriptObject::kPlainObject)
    {
        ScriptObject* object = f.player.object();
        object->setKind(kind);
        for (const char* name : names)
            SetMemberByName(object, name, num(1), 0);
        return object;
    }

    ClassicFixture f;
    NativeCallHarness calls { f.player };
};

TEST_F(SmallClasses, AttributeSetterChangesNamedMembersOrEveryMemberOrTheLength)
{
    // No bits at all: "length" becomes 0 and no attribute changes.
    ScriptObject* plain = objectWith({ "a", "b" });
    calls.call(1, 0, nullptr, { objectAtom(plain), null(), num(0), num(0) });
    EXPECT_EQ(text(f.player.member(plain, "length")), "0");
    EXPECT_EQ(attributes(plain, "a"), 0);

    // "a, b": the second piece names " b", which the object does not have.
    ScriptObject* named = objectWith({ "a", "b" });
    calls.call(1, 0, nullptr, { objectAtom(named), str("a, b"), num(kDontEnum) });
    EXPECT_EQ(attributes(named, "a"), kDontEnum);
    EXPECT_EQ(attributes(named, "b"), 0);
    EXPECT_EQ(f.player.memberNames(named, true), std::vector<std::string>({ "b" }));

    // Null names every member; the clear bits go before the set bits are added.
    calls.call(1, 0, nullptr, { objectAtom(named), null(), num(kReadOnly), num(kDontEnum) });
    EXPECT_EQ(attributes(named, "a"), kReadOnly);
    EXPECT_EQ(attributes(named, "b"), kReadOnly);

    // An instance of a built-in class keeps its bits: its clear bits count as none.
    ScriptObject* date = objectWith({ "a" }, ScriptObject::kDate);
    calls.call(1, 0, nullptr, { objectAtom(date), str("a"), num(kDontEnum) });
    calls.call(1, 0, nullptr, { objectAtom(date), str("a"), num(kReadOnly), num(7) });
    EXPECT_EQ(attributes(date, "a"), kDontEnum | kReadOnly);

    // Fewer than three arguments, or no object: nothing.
    ScriptObject* untouched = objectWith({ "a" });
    calls.call(1, 0, nullptr, { objectAtom(untouched), str("a") });
    calls.call(1, 0, nullptr, { null(), str("a"), num(1) });
    EXPECT_EQ(attributes(untouched, "a"), 0);
    EXPECT_TRUE(f.player.member(untouched, "length").isUndefined());
}

TEST_F(SmallClasses, TheGetterRecordBitIsNeitherSetNorClearedByScript)
{
    ScriptObject* object = objectWith({ "a" });
    calls.call(1, 0, nullptr, { objectAtom(object), str("a"), num(0xffff) });
    EXPECT_EQ(attributes(object, "a") & kHasPropertyRecord, 0);
}

TEST_F(SmallClasses, ConstructCallQueryAnswersTheCurrentContextsEntry)
{
    EXPECT_EQ(text(calls.call(2, 0, nullptr)), "false");
    f.player.constructContext = true;
    EXPECT_EQ(text(calls.call(2, 7, nullptr)), "true");
}

TEST_F(SmallClasses, TypeConversionsTakeExactlyOneArgument)
{
    struct Row {
        int32_t method;
        std::vector<ScriptAtom> args;
        const char* result;
    };
    const Row rows[] = {
        { 0, { num(2.5) }, "2.5" },
        { 0, { num(1), num(2) }, "<undefined>" },
        { 0, {}, "<undefined>" },
        { 1, { str("12") }, "12" },
        { 1, { str("x") }, "NaN" },
        { 2, { num(0) }, "false" },
        { 2, { str("a") }, "true" },
        { 1, { num(1), num(2) }, "<undefined>" },
        { 5, { num(1) }, "<undefined>" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(text(calls.call(3, row.method, nullptr, row.args)), row.result) << row.method;

    ScriptObject* object = f.player.object();
    EXPECT_EQ(objectOf(calls.call(3, 3, nullptr, { objectAtom(object) })), object);
}

TEST_F(SmallClasses, NumberInARadixFallsBackToDecimal)
{
    struct Row {
        double value;
        std::vector<double> radix;
        const char* text;
    };
    const Row rows[] = {
        { 255, { 16 }, "ff" },
        { 2.5, { 2 }, "10" },
        { 2.5, { 37 }, "2.5" },
        { 2.5, {}, "2.5" },
        { 2.5, { 10 }, "2.5" },
        { -255, { 16 }, "-ff" },
        { 1, { 1 }, "1" },
    };
    for (const Row& row : rows) {
        std::vector<ScriptAtom> args;
        for (double radix : row.radix)
            args.push_back(num(radix));
        EXPECT_EQ(text(callOn(&typeConversionClassRoutine, 4, num(row.value), args)), row.text) << row.value;
    }
}

TEST_F(SmallClasses, InstallerReadsVersionPrefixesAndNumbersTheMethods)
{
    ScriptObject* target = f.player.object();
    calls.call(4, 0, nullptr, { objectAtom(target), num(3), str("6foo,10bar,1baz,3qux"), num(5) });
    struct Row {
        const char* name;
        uint16_t attributes;
        int32_t method;
    };
    const Row rows[] = { { "foo", kHiddenUpTo5, 5 }, { "bar", kHiddenUpTo9, 6 }, { "baz", 0, 7 }, { "3qux", 0, 8 } };
    for (const Row& row : rows) {
        EXPECT_EQ(attributes(target, row.name), row.attributes) << row.name;
        ScriptObject* function = objectOf(f.player.member(target, row.name));
        ASSERT_NE(function, nullptr) << row.name;
        EXPECT_EQ(function->methodIndex(), row.method) << row.name;
        EXPECT_EQ(function->auxData().nativeFunction, &typeConversionClassRoutine) << row.name;
    }
    EXPECT_EQ(f.player.memberNames(target), std::vector<std::string>({ "foo", "bar", "baz", "3qux" }));
    // The installed function is the class's own: number 3's method 8 is no conversion.
    EXPECT_EQ(text(calls.invoke(objectOf(f.player.member(target, "baz")), nullptr, { num(255), num(16) }, false)),
        "<undefined>");
}

TEST_F(SmallClasses, InstallerMakesGetterSetterPairsFromTwoIndexes)
{
    ScriptObject* target = f.player.object();
    calls.call(4, 1, nullptr, { objectAtom(target), num(3), str("7a,b") });
    EXPECT_EQ(attributes(target, "a") & kVersionGates, kHiddenUpTo6);
    EXPECT_EQ(attributes(target, "b") & kVersionGates, 0);
    // "a" reads through method 0 (to string) and "b" through method 2 (to boolean): both need one
    // argument, so both read undefined.
    ScriptAtom value;
    EXPECT_TRUE(GetMemberByName(f.player, target, "a", &value));
    EXPECT_TRUE(value.isUndefined());
    // An unknown class leaves nothing callable behind.
    ScriptObject* other = f.player.object();
    calls.call(4, 0, nullptr, { objectAtom(other), num(77777), str("x") });
    EXPECT_TRUE(f.player.member(other, "x").isUndefined());
}

TEST_F(SmallClasses, PointerAndRepaintRequestsGoToThePlayer)
{
    EXPECT_EQ(text(calls.call(5, 1, nullptr)), "1");
    EXPECT_TRUE(f.player.pointerHidden);
    EXPECT_EQ(text(calls.call(5, 1, nullptr)), "0");
    EXPECT_EQ(text(calls.call(5, 0, nullptr)), "0");
    EXPECT_FALSE(f.player.pointerHidden);
    EXPECT_TRUE(calls.call(5, 2, nullptr).isUndefined());
    EXPECT_FALSE(f.player.pointerHidden);

    EXPECT_TRUE(calls.call(9, 0, nullptr).isUndefined());
    EXPECT_EQ(f.player.updateRequests, 1);
}

TEST_F(SmallClasses, UrlCheckAsksForAStringUrlOfAnObjectWithAContext)
{
    SecurityContext* context = reinterpret_cast<SecurityContext*>(&f);
    ScriptObject* asking = f.player.object();
    asking->setOwnSecurityContext(context);
    calls.call(15, 0, asking, { str("http://example.test/a") });
    calls.call(15, 0, asking, { num(1) });
    calls.call(15, 1, asking, { str("http://example.test/b") });
    calls.call(15, 0, f.player.object(), { str("http://example.test/c") });
    ASSERT_EQ(f.player.urlChecks.size(), 1u);
    EXPECT_EQ(f.player.urlChecks[0].first, asking);
    EXPECT_EQ(f.player.urlChecks[0].second, "http://example.test/a");
}

TEST_F(SmallClasses, CaseConversionChangesOnlyAsciiLetters)
{
    struct Row {
        int32_t version;
        int32_t method;
        const char* in;
        const char* out;
    };
    // The German word for street with its sharp s (C3 9F) keeps the sharp s; a lead byte of the
    // system code page's double-byte characters takes the next byte with it below version 6.
    const Row rows[] = {
        { 8, 0,
            "stra\xc3\x9f"
            "e",
            "STRA\xc3\x9f"
            "E" },
        { 8, 1, "A\xc3\x80Z", "a\xc3\x80z" },
        { 8, 0,
            "\xe2\x82\xac"
            "a",
            "\xe2\x82\xac"
            "A" },
    };
    for (const Row& row : rows) {
        f.player.version = row.version;
        EXPECT_EQ(text(callOn(&stringCaseClassRoutine, row.method, str(row.in))), row.out) << row.in;
    }
}

TEST_F(SmallClasses, CaseConversionOfOldContentSkipsDoubleByteCharacters)
{
    // Every byte from 0x80 leads a double-byte character: below version 6 a lead byte takes the
    // next byte with it, so the "a" after the euro sign's third byte stays.
    f.player.leadBytesFrom = 0x80;
    ScriptAtom euro = str("\xe2\x82\xac"
                          "a");
    for (int32_t version : { 5, 6 }) {
        f.player.version = version;
        EXPECT_EQ(text(callOn(&stringCaseClassRoutine, 0, euro)),
            version == 5 ? "\xe2\x82\xac"
                           "a"
                         : "\xe2\x82\xac"
                           "A")
            << version;
    }
    EXPECT_TRUE(callOn(&stringCaseClassRoutine, 0, ScriptAtom()).isUndefined()) << "undefined this";
}

TEST_F(SmallClasses, KeyReportsTheLastKeyAndRefusesUnreachableContent)
{
    struct Row {
        int32_t code;
        bool special;
        int32_t character;
    };
    const Row rows[]
        = { { 18, true, 9 }, { 6, true, 127 }, { 19, true, 27 }, { 13, true, 13 }, { 1, true, 0 }, { 65, false, 65 } };
    for (const Row& row : rows) {
        f.player.key = { row.code, 40, row.special };
        EXPECT_EQ(text(calls.call(800, 0, nullptr)), std::to_string(row.character)) << row.code;
    }
    EXPECT_EQ(text(calls.call(800, 1, nullptr)), "40");
    EXPECT_EQ(text(calls.call(800, 2, nullptr, { num(65) })), "false");
    EXPECT_EQ(text(calls.call(800, 3, nullptr, { num(20) })), "false");
    EXPECT_EQ(text(calls.call(800, 4, nullptr)), "true");

    f.player.keyboardOpen = false;
    EXPECT_EQ(text(calls.call(800, 0, nullptr)), "0");
    EXPECT_EQ(text(calls.call(800, 1, nullptr)), "0");
    EXPECT_EQ(text(calls.call(800, 4, nullptr)), "false");
    EXPECT_TRUE(calls.call(800, 5, nullptr).isUndefined());
}

} // namespace
} // namespace small_classes_test
} // namespace tapestry
