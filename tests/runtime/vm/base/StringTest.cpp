/*
 * Tests the VM's strings from allocation to number conversion: where a string's units live, when
 * an append writes into an existing buffer, how substrings depend on a master string, and how text
 * is decoded, compared and searched. All suites but one are names for the same fixture;
 * StringsUnderGreedyCollection sets up a collector of its own. Two ideas run through the tests:
 * strings with the same units must behave alike in 8 and 16 bits, and many results are compared by
 * pointer because a shared or unchanged string has to come back rather than a copy.
 */
#include "StringTestSupport.h"

#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/vm/base/NumberStrings.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace mvmplus::test {
namespace {

using StringStorage = StringTest;
using StringAppend = StringTest;
using StringCreation = StringTest;
using StringSearch = StringTest;
using StringDerived = StringTest;
using StringNumbers = StringTest;

TEST_F(StringStorage, DynamicBuffersRecordTheirBlockRoundingAsSpare)
{
    // 5 bytes fill an 8-byte block: 3 spare units; 3 wide units (6 bytes) leave 1.
    String* narrow = String::createDynamic(f.gc, "abcde", 5, String::k8Bit, true, 0);
    EXPECT_EQ(narrow->freeCount(), 3);
    EXPECT_TRUE(narrow->isAscii());
    EXPECT_TRUE(narrow->isDynamic());
    const char16_t wideUnits[] = u"xyz";
    String* wide = String::createDynamic(f.gc, wideUnits, 3, String::k16Bit, true, 0);
    EXPECT_EQ(wide->freeCount(), 1);
    EXPECT_FALSE(wide->isAscii()); // the flag is only kept for 8-bit strings
    EXPECT_EQ(unitsOf(wide), u"xyz");
    EXPECT_EQ(wide->bytesUsed(), sizeof(String) + 8);

    // Room is asked for 2 + 100 units; the block rounds that up to 104, and 104 - 2 leaves 102
    // free.
    String* spacious = String::createDynamic(f.gc, "ab", 2, String::k8Bit, false, 100);
    EXPECT_EQ(spacious->bufferCapacity(), 104);
    EXPECT_EQ(spacious->freeCount(), 102);
}

TEST_F(StringStorage, StaticStringsPointAtTheCallersUnits)
{
    static const char text[] = "constant";
    String* string = String::createStatic(f.gc, text, 8, String::k8Bit, true);
    EXPECT_TRUE(string->isStatic());
    EXPECT_EQ(string->units(), text);
    EXPECT_EQ(string->freeCount(), 0);
    EXPECT_EQ(string->bytesUsed(), sizeof(String));
    EXPECT_EQ(string->toAtom(), reinterpret_cast<Atom>(string) | 2);
    EXPECT_EQ(newStringLatin1(f.gc, text, -1, 0, true)->units(), text);
    // Without the last argument the units are copied, so the caller's memory need not outlive the
    // string.
    EXPECT_NE(newStringLatin1(f.gc, text)->units(), text);
}

TEST_F(StringStorage, SizesPastTheLimitsAbort)
{
    tbgc::test::OutputCapture output;
    // Length and capacity request are 2^30 each, and their sum of 2^31 no longer fits a signed
    // 32-bit size.
    EXPECT_THROW(
        String::createDynamic(f.gc, nullptr, 0x40000000, String::k8Bit, false, 0x40000000), tbgc::OutOfMemoryAbort);
    EXPECT_TRUE(output.contains("Implementation limit exceeded: attempting to allocate too-large object\n"));
}

TEST_F(StringStorage, WideTotalsOf2To30UnitsAbort)
{
    // Each argument is within range alone, but 0x3fffffff + 1 is 2^30 units, which at two bytes
    // each makes 2^31 bytes.
    EXPECT_THROW(String::createDynamic(f.gc, nullptr, 0x3fffffff, String::k16Bit, false, 1), tbgc::OutOfMemoryAbort);
}

TEST_F(StringAppend, AppendsInPlaceWhileTheStringEndsAtTheUsedEnd)
{
    String* ab = newStringLatin1(f.gc, "ab", -1, 0, true);
    ASSERT_TRUE(ab->isStatic()); // static strings never take units in place
    String* abc = ab->appendChars("c", 1, String::k8Bit);
    ASSERT_TRUE(abc->isDynamic());
    EXPECT_GT(abc->freeCount(), 0);
    EXPECT_EQ(textOf(abc), "abc");

    // abc ends at unit 3, which is also where the used part of the buffer ends, so d goes straight
    // into the spare room. The used end moves to 4 while abc keeps its length of 3.
    String* abcd = abc->appendChars("d", 1, String::k8Bit);
    EXPECT_EQ(abcd->masterString(), abc); // in place: the same buffer
    EXPECT_EQ(abcd->units(), abc->units());
    EXPECT_EQ(textOf(abcd), "abcd");
    EXPECT_EQ(abc->length(), 3);

    String* abcde = abcd->appendChars("e", 1, String::k8Bit);
    EXPECT_EQ(abcde->masterString(), abc);

    // The unit after abc is now d, which abcd and abcde still read. Writing x there would change
    // both, so abc gets a new buffer.
    String* abcx = abc->appendChars("x", 1, String::k8Bit);
    EXPECT_EQ(abcx->masterString(), nullptr); // abc no longer ends at the used end: a copy
    EXPECT_NE(abcx->units(), abc->units());
    EXPECT_EQ(textOf(abcx), "abcx");
    EXPECT_EQ(textOf(abcd), "abcd");
    EXPECT_EQ(textOf(abcde), "abcde");
}

TEST_F(StringAppend, RepeatedAppendsShareOneBufferUntilItIsFull)
{
    String* text = newStringLatin1(f.gc, "start", -1, 0, true);
    text = concatStrings(text, latin1("!")); // a copy with room for 32 units
    String* first = text;
    const void* buffer = first->units();
    // "start!" has 6 units, and 26 more make the 32 that fit.
    for (int i = 0; i < 26; ++i)
        text = concatStrings(text, latin1("-"));
    // The master is the first owner of the buffer, not the string appended to last, so a long run
    // of appends does not build a chain of masters.
    EXPECT_EQ(text->masterString(), first);
    EXPECT_EQ(text->units(), buffer);
    EXPECT_EQ(text->length(), 32);
    text = concatStrings(text, latin1("+")); // the 32-unit buffer is full
    EXPECT_NE(text->units(), buffer);
    EXPECT_EQ(text->length(), 33);
    EXPECT_EQ(text->charCodeAtUnchecked(32), u'+');
}

TEST_F(StringAppend, WidthsDecideBetweenInPlaceAndCopy)
{
    String* wide = utf16(u"\u0100a");
    String* widened = wide->appendChars("b", 1, String::k8Bit);
    EXPECT_EQ(unitsOf(widened), u"\u0100ab");
    String* more = widened->appendChars("c", 1, String::k8Bit);
    EXPECT_EQ(widened->masterString(), wide); // an 8-bit unit widened in place
    EXPECT_EQ(more->masterString(), wide);

    String* narrow = latin1("ab")->appendChars("c", 1, String::k8Bit);
    const char16_t omega = u'\u03a9';
    // A 16-bit unit cannot be stored in an 8-bit buffer, so all units are widened into a new one,
    // whatever room the old one has.
    String* mixed = narrow->appendChars(&omega, 1, String::k16Bit);
    EXPECT_FALSE(mixed->is8Bit());
    EXPECT_EQ(mixed->masterString(), nullptr);
    EXPECT_EQ(unitsOf(mixed), u"abc\u03a9");
}

TEST_F(StringAppend, EmptyAndNullOperands)
{
    String* empty = context->emptyString();
    EXPECT_EQ(empty->appendChars("q", 1, String::k8Bit), context->charString('q'));
    String* text = latin1("text");
    EXPECT_EQ(concatStrings(nullptr, text), text);
    EXPECT_EQ(concatStrings(empty, text), text);
    EXPECT_EQ(concatStrings(text, nullptr), text);
    EXPECT_EQ(text->append(empty), text);
}

TEST_F(StringDerived, SubstringsShareTheirMaster)
{
    String* text = latin1("substrings");
    EXPECT_EQ(text->substring(0, 10), text);
    EXPECT_EQ(text->substring(3, 3), context->emptyString());
    EXPECT_EQ(text->substring(-5, 2)->length(), 2);
    EXPECT_EQ(text->substring(2, 3), context->charString('b'));
    String* strings = text->substring(3, 10);
    EXPECT_EQ(strings->masterString(), text);
    // Units 2 to 5 of strings are units 5 to 8 of text. Pointing at text directly keeps dependents
    // one level deep, so strings itself need not stay alive.
    String* ring = strings->substring(2, 6);
    EXPECT_EQ(ring->masterString(), text); // never a master of a dependent string
    EXPECT_EQ(textOf(ring), "ring");

    struct Case {
        const char* operation;
        int32_t a;
        int32_t b;
        const char* expected;
    };
    // Negative arguments count from the length 10: substr(-3, 2) starts at 7 and gives "ng",
    // substr(4, -8) takes 10 - 8 = 2 units, and slice(-7, -1) covers 3 up to 9. A slice whose end
    // lies before its start is empty; the two are not swapped.
    const Case cases[] = {
        { "substr", -3, 2, "ng" },
        { "substr", 4, -8, "tr" },
        { "substr", 20, 2, "" },
        { "substr", 1, 100, "ubstrings" },
        { "slice", -7, -1, "string" },
        { "slice", 5, 2, "" },
        { "slice", 0, 100, "substrings" },
    };
    for (const Case& c : cases) {
        String* result = std::strcmp(c.operation, "substr") == 0 ? text->substr(c.a, c.b) : text->slice(c.a, c.b);
        EXPECT_EQ(textOf(result), c.expected) << c.operation << "(" << c.a << ", " << c.b << ")";
    }
}

TEST_F(StringDerived, DependentSubstringsSurviveTheirMastersOwner)
{
    {
        String* master = newStringLatin1(f.gc, "a master string that is long enough");
        holder->strings[0] = master->substring(2, 8);
        // Units 29 to 35 of the appended string are "enough!". After this block the holder has the
        // two substrings but neither of the strings they were cut from.
        holder->strings[1] = master->appendChars("!", 1, String::k8Bit)->substring(29, 36);
    }
    // Old copies of the pointers left on the stack could keep the masters alive by accident and
    // hide a lost reference.
    tbgc::test::clearStackBelow();
    f.collectWithoutStack();
    f.collectWithoutStack();
    EXPECT_EQ(textOf(holder->strings[0]), "master");
    EXPECT_EQ(textOf(holder->strings[1]), "enough!");
    // Still dependent, so the text read above came from the master's buffer and not from a copy.
    EXPECT_TRUE(holder->strings[0]->isDependent());
}

TEST_F(StringDerived, WastefulSubstringsGetTheirOwnBuffer)
{
    String* master = latin1("0123456789012345678901234567890123456789");
    String* shortOne = master->substring(5, 10);
    String* longOne = master->substring(0, 30);
    // Five units would hold on to a buffer of 40, so they are copied out; a substring of 30 out of
    // 40 stays shared.
    makeIndependentIfWasteful(shortOne);
    makeIndependentIfWasteful(longOne);
    EXPECT_TRUE(shortOne->isDynamic());
    EXPECT_EQ(shortOne->masterString(), nullptr);
    EXPECT_EQ(textOf(shortOne), "56789");
    EXPECT_TRUE(longOne->isDependent());

    static const char bytes[] = "static bytes";
    String* view = newStringLatin1(f.gc, bytes, -1, 0, true);
    // Afterwards the string no longer points into the given memory, so its owner may release it.
    // sizeof includes the closing zero, which makes the range 13 bytes.
    view->detachFromBuffer(bytes, sizeof(bytes));
    EXPECT_TRUE(view->isDynamic());
    EXPECT_NE(view->units(), bytes);
    EXPECT_EQ(textOf(view), "static bytes");
}

TEST_F(StringDerived, CaseMapping)
{
    String* abc = latin1("abc");
    String* upper = abc->toUpperCase();
    EXPECT_NE(upper, abc);
    EXPECT_EQ(textOf(upper), "ABC");
    EXPECT_EQ(upper->toUpperCase(), upper);
    EXPECT_EQ(upper->toLowerCase()->equals(abc), true);
    EXPECT_EQ(context->emptyString()->toUpperCase(), context->emptyString());

    // The upper case of U+00FF is U+0178, beyond 8 bits, so the result has to be wide although its
    // source is narrow. The cast is needed because 0xFF does not fit a signed char inside braces.
    const char withYDiaeresis[] = { 'y', static_cast<char>(0xFF), 0 };
    String* widened = latin1(withYDiaeresis)->toUpperCase();
    EXPECT_FALSE(widened->is8Bit());
    EXPECT_EQ(unitsOf(widened), u"Y\u0178");
    EXPECT_TRUE(latin1(withYDiaeresis)->toLowerCase()->is8Bit());
    EXPECT_EQ(unitsOf(utf16(u"\u0434\u0436\u1f00")->toUpperCase()), u"\u0414\u0416\u1f08");
}

TEST_F(StringCreation, FromUtf8)
{
    struct Case {
        std::vector<uint8_t> bytes;
        bool strict;
        int32_t widthMode;
        bool valid;
        bool narrow;
        std::u16string units;
    };
    // Width mode -1 lets the content choose: U+00E9 stays narrow, but U+00FF already goes wide.
    // Mode 0 insists on 8 bits and fails for U+20AC, mode 1 forces 16 bits. Strict decoding
    // refuses a stray, overlong or cut-off sequence, while the lenient form turns such a byte into
    // the unit of the same value, so C0 80 gives two units. A four-byte sequence becomes a
    // surrogate pair.
    const Case cases[] = {
        { { 0xC3, 0xA9 }, true, -1, true, true, u"\u00e9" },
        { { 0xC3, 0xBF }, true, -1, true, false, u"\u00ff" },
        { { 0x80 }, false, -1, true, true, u"\u0080" },
        { { 0x80 }, true, -1, false, false, u"" },
        { { 0xF0, 0x9F, 0x98, 0x80 }, true, -1, true, false, u"\xd83d\xde00" },
        { { 0xC0, 0x80 }, true, -1, false, false, u"" },
        { { 0xC0, 0x80 }, false, -1, true, true, u"\u00c0\u0080" },
        { { 'a', 0xE2, 0x82, 0xAC }, false, 0, false, false, u"" },
        { { 'a', 'b' }, false, 1, true, false, u"ab" },
        { { 0xF0, 0x9F, 0x98 }, true, -1, false, false, u"" },
        { { 'x', 0xC3, 0xA9, 0xE9, 'y' }, false, -1, true, true, u"x\u00e9\u00e9y" },
    };
    for (const Case& c : cases) {
        String* string
            = stringFromUtf8(f.gc, c.bytes.data(), static_cast<int32_t>(c.bytes.size()), c.widthMode, false, c.strict);
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        ASSERT_EQ(string != nullptr, c.valid);
        if (!string)
            continue;
        EXPECT_EQ(string->is8Bit(), c.narrow);
        EXPECT_EQ(unitsOf(string), c.units);
    }
    const uint8_t ascii[] = "kept";
    String* view = stringFromUtf8(f.gc, ascii, 4, -1, true, true);
    EXPECT_TRUE(view->isStatic());
    EXPECT_TRUE(view->isAscii());
    EXPECT_EQ(stringFromUtf8(f.gc, reinterpret_cast<const uint8_t*>("A"), 1), context->charString('A'));
    EXPECT_EQ(stringFromUtf8(f.gc, nullptr, 5), context->emptyString());
}

TEST_F(StringCreation, FromUtf16AndLatin1)
{
    const char16_t narrowUnits[] = u"\u00e9t\u00e9";
    String* narrow = stringFromUtf16(f.gc, narrowUnits, -1);
    EXPECT_TRUE(narrow->is8Bit());
    EXPECT_FALSE(narrow->isAscii());
    EXPECT_EQ(unitsOf(narrow), u"\u00e9t\u00e9");
    EXPECT_TRUE(stringFromUtf16(f.gc, u"ok", 2)->isAscii());

    const char16_t lone[] = { 0xD800, 'a' };
    // In strict mode a high surrogate without its low half is refused, yet a low surrogate alone
    // passes.
    EXPECT_EQ(stringFromUtf16(f.gc, lone, 2, -1, false, true), nullptr);
    EXPECT_FALSE(stringFromUtf16(f.gc, lone, 2, -1, false, false)->is8Bit());
    const char16_t lowAlone[] = { 0xDC00 };
    EXPECT_NE(stringFromUtf16(f.gc, lowAlone, 1, -1, false, true), nullptr);
    EXPECT_EQ(stringFromUtf16(f.gc, u"\u0100", 1, 0), nullptr);
    const char16_t wideUnits[] = u"\u4e2d\u6587";
    EXPECT_EQ(stringFromUtf16(f.gc, wideUnits, 2, -1, true)->units(), wideUnits);

    String* widened = newStringLatin1(f.gc, "wide", -1, 1);
    EXPECT_FALSE(widened->is8Bit());
    EXPECT_EQ(unitsOf(widened), u"wide");
    EXPECT_EQ(latin1(""), context->emptyString());
    EXPECT_EQ(latin1("z"), context->charString('z'));
}

TEST_F(StringCreation, TextBuffers)
{
    const char latin[] = { 'c', 'a', 'f', static_cast<char>(0xE9), 0 };
    Utf8StringBuffer cafe(latin1(latin));
    EXPECT_STREQ(cafe.data(), "caf\xC3\xA9");
    EXPECT_EQ(cafe.length(), 5);
    String* ascii = latin1("plain");
    EXPECT_FALSE(ascii->isAscii());
    Utf8StringBuffer plain(ascii);
    EXPECT_STREQ(plain.data(), "plain");
    EXPECT_TRUE(ascii->isAscii()); // learnt while converting
    const char16_t lone[] = { 'a', 0xD83D };
    Utf8StringBuffer replaced(stringFromUtf16(f.gc, lone, 2));
    EXPECT_STREQ(replaced.data(), "a\xEF\xBF\xBD");
    Utf8StringBuffer none(nullptr);
    Utf16StringBuffer empty(context->emptyString());
    EXPECT_EQ(none.length(), 0);
    EXPECT_EQ(static_cast<const void*>(none.data()), static_cast<const void*>(empty.data()));
    Utf16StringBuffer wide(latin1(latin));
    EXPECT_EQ(std::u16string(wide.data()), u"caf\u00e9");
}

// A collector that collects and reaps at every allocation, so that a string which nothing but a
// pointer into its units refers to dies at the next allocation.
class StringsUnderGreedyCollection : public ::testing::Test {
protected:
    static tbgc::GCConfig greedy()
    {
        tbgc::GCConfig config;
        config.mode = 2;
        return config;
    }
    StringsUnderGreedyCollection()
    {
        context = new StringContext(f.gc);
        context->createSharedStrings();
    }
    // The context is deleted here, while f still exists; members are destroyed after this body.
    ~StringsUnderGreedyCollection() override { delete context; }

    tbgc::test::GCFixture f { greedy() };
    StringContext* context = nullptr;
};

constexpr const char* kPassedOnText = "a string its caller passes on and forgets";

// Out of line, so that the caller holds the new string only in the register it passes it on in.
__attribute__((noinline)) String* passedOnString(tbgc::GC* gc) { return newStringLatin1(gc, kPassedOnText); }

__attribute__((noinline)) std::string utf8OfPassedOnString(tbgc::GC* gc)
{
    // No variable names the new string, so this function does nothing to keep it alive during the
    // conversion. The text is returned as a std::string because the buffer ends with this
    // function.
    Utf8StringBuffer text(passedOnString(gc));
    return std::string(text.data(), static_cast<size_t>(text.length()));
}

__attribute__((noinline)) String* appendPassedOnString(String* head)
{
    // The append needs room for the joined text while nothing here holds its argument; an
    // allocation that reaped the argument first would leave no units to copy.
    return head->append(passedOnString(tbgc::GCObject::gcOf(head)));
}

// The string a text buffer or an append copies from is kept alive by the call until the copy is
// made, however its caller holds it.
TEST_F(StringsUnderGreedyCollection, ACopiedStringLivesUntilItsUnitsAreCopied)
{
    EXPECT_EQ(utf8OfPassedOnString(f.gc), kPassedOnText);
    String* head = newStringLatin1(f.gc, "head: ");
    // The root and the counted reference keep head alive across the allocations that follow, each
    // of which collects.
    f.rooted[0] = head;
    head->incrementRef();
    String* appended = appendPassedOnString(head);
    appended->incrementRef();
    f.rooted[1] = appended;
    EXPECT_TRUE(appended->equalsLatin1((std::string("head: ") + kPassedOnText).c_str()));
    appended->decrementRef();
    head->decrementRef();
}

TEST_F(StringSearch, EqualityAndHashAcrossWidths)
{
    String* narrow = latin1("name12");
    String* wide = utf16(u"name12");
    EXPECT_TRUE(narrow->equals(wide));
    EXPECT_TRUE(stringsEqual(wide, narrow));
    EXPECT_FALSE(stringsEqual(narrow, nullptr));
    EXPECT_TRUE(stringsEqual(nullptr, nullptr));
    EXPECT_EQ(narrow->hashCode(), wide->hashCode());
    EXPECT_EQ(narrow->hashCode(), hashLatin1("name12"));
    EXPECT_EQ(wide->hashCode(), hashUTF16(u"name12", 6));
    // Text that spells an unsigned 32-bit number hashes as that number, up to the largest,
    // 4294967295.
    EXPECT_EQ(latin1("4294967295")->hashCode(), hashUint(4294967295u));
    EXPECT_EQ(latin1("0")->hashCode(), hashUint(0));
    EXPECT_EQ(context->emptyString()->hashCode(), 0);
    EXPECT_TRUE(wide->equalsLatin1("name12"));
    EXPECT_FALSE(wide->equalsLatin1("name1"));
    EXPECT_TRUE(narrow->equalsUTF16(u"name12", 6));
}

TEST_F(StringSearch, CompareWithSubstring)
{
    String* other = latin1("abcdef");
    struct Case {
        const char* receiver;
        int32_t start;
        int32_t length;
        int32_t expected;
    };
    // The result has the sign of the substring compared with the receiver, not the other way
    // round: for "abd" the first difference is at 2 and gives 'c' - 'd' = -1. A length of 0 means
    // up to the end, and a negative start counts as 0.
    const Case cases[] = {
        { "abcdef", 0, 0, 0 },
        { "abc", 0, 0, 1 }, // the other is longer
        { "abcdefg", 0, 0, -1 },
        { "abd", 0, 0, 'c' - 'd' },
        { "cd", 2, 2, 0 },
        { "cd", 2, 100, 1 }, // only up to the other's end: "cdef"
        { "x", 6, 1, -1 }, // a start at the other's end
        { "ab", -4, 2, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(latin1(c.receiver)->compareWithSubstring(other, c.start, c.length), c.expected) << c.receiver;
    // A string compared with itself gives 0 whatever the range; going by the text, "d" against
    // "abcdef" would differ.
    EXPECT_EQ(other->compareWithSubstring(other, 3, 1), 0);
}

TEST_F(StringSearch, IndexOfAndLastIndexOf)
{
    String* text = latin1("abcabc");
    String* bc = utf16(u"bc");
    EXPECT_EQ(text->indexOf(bc, 0), 1);
    EXPECT_EQ(text->indexOf(bc, 2), 4);
    EXPECT_EQ(text->indexOf(bc, 5), -1);
    EXPECT_EQ(text->indexOf(bc, -9), 1);
    EXPECT_EQ(text->indexOf(nullptr, 0), -1);
    EXPECT_EQ(text->indexOf(context->emptyString(), 99), 6);
    EXPECT_EQ(text->lastIndexOf(bc, 99), 4);
    EXPECT_EQ(text->lastIndexOf(bc, 3), 1);
    EXPECT_EQ(text->lastIndexOf(latin1("ab"), -1), -1);
    EXPECT_EQ(text->lastIndexOf(context->emptyString(), 99), 6);

    // The arguments after the pattern are its length, the first position and the end of the range.
    // A length of -1 measures the pattern, and a start of -3 counts as 0.
    EXPECT_EQ(text->indexOfLatin1("ca", -1, -3, 6), 2);
    EXPECT_EQ(text->indexOfLatin1("ca", 2, 3, 6), -1);
    EXPECT_EQ(text->indexOfLatin1("", 0, 3, 6), 3);
    EXPECT_EQ(text->indexOfLatin1("a", 1, 6, 9), -1);
    EXPECT_EQ(text->indexOfLatin1(nullptr, 1, 0, 6), -1);
    EXPECT_EQ(text->indexOfCharCode(u'c', 3, 100), 5);
    EXPECT_EQ(text->indexOfCharCode(u'c', 3, 5), -1);

    String* prefix = text->substring(0, 4); // its master continues with "bc"
    // prefix is "abca". A match of "ab" at 3 would need unit 4, which exists in the master but not
    // in prefix, so the check has to use the substring's own length.
    EXPECT_TRUE(prefix->matchesLatin1At("ab", 2, 3) == false);
    EXPECT_TRUE(prefix->matchesLatin1At("a", -1, 3));
    EXPECT_FALSE(prefix->matchesLatin1At("a", -1, 4));
    EXPECT_FALSE(prefix->matchesLatin1At(nullptr, 1, 0));
    EXPECT_TRUE(text->matchesLatin1IgnoringCaseAt("CAB", 3, 2));
    EXPECT_TRUE(latin1(" \t\r\n")->isWhitespace());
    EXPECT_TRUE(context->emptyString()->isWhitespace());
    EXPECT_FALSE(latin1(" x")->isWhitespace());
}

TEST_F(StringNumbers, IndexAndUnsignedCaches)
{
    struct Case {
        const char* text;
        Atom index;
        bool isUint;
        uint32_t value;
    };
    // A plain 0 in the second column means there is no index atom. 268435455 is 2^28 - 1, the
    // largest that has one; one more is still an unsigned number. 4294967296 passes 32 bits, and
    // "00" is refused for its leading zero.
    const Case cases[] = {
        { "0", integerAtom(0), true, 0 },
        { "12", integerAtom(12), true, 12 },
        { "00", 0, false, 0 },
        { "-1", 0, false, 0 },
        { "", 0, false, 0 },
        { "268435455", integerAtom(268435455), true, 268435455 },
        { "268435456", 0, true, 268435456 },
        { "4294967295", 0, true, 4294967295u },
        { "4294967296", 0, false, 0 },
    };
    for (const Case& c : cases) {
        for (int pass = 0; pass < 2; ++pass) { // the second pass reads the caches
            String* string = pass ? latin1(c.text) : utf16(std::u16string(c.text, c.text + std::strlen(c.text)));
            // The 7 is a filler; the value is compared just where parsing succeeds, so nothing is
            // asserted about it after a failure.
            uint32_t value = 7;
            EXPECT_EQ(string->parseUint(value), c.isUint) << c.text;
            if (c.isUint) {
                EXPECT_EQ(value, c.value) << c.text;
            }
            EXPECT_EQ(string->getIntAtom(), c.index) << c.text;
            EXPECT_EQ(string->getIntAtom(), c.index) << c.text;
            EXPECT_EQ(string->parseUint(value), c.isUint) << c.text;
        }
    }
    EXPECT_EQ(latin1(" 12 ")->toNumber(), 12);
    EXPECT_EQ(utf16(u"0x1F")->toNumber(), 31);
    EXPECT_TRUE(std::isnan(latin1("1e-")->toNumber()));
}

TEST_F(StringNumbers, NumberTextIntoStrings)
{
    EXPECT_EQ(textOf(doubleToString(f.gc, 1e21, NumberFormatMode::Shortest, 15)), "1e+21");
    // Rounding can carry into a new digit: 9.96 to one place becomes 10.0, and 996 to two digits
    // becomes 1.0e+3, with the exponent raised from 2 to 3.
    EXPECT_EQ(textOf(doubleToString(f.gc, 9.96, NumberFormatMode::Fixed, 1)), "10.0");
    EXPECT_EQ(textOf(doubleToString(f.gc, 996, NumberFormatMode::Precision, 2)), "1.0e+3");
    // 1.25 is exact in binary and so a true tie, which goes down to 1.2 here.
    EXPECT_EQ(textOf(doubleToString(f.gc, 1.25, NumberFormatMode::Exponential, 1)), "1.2");
    EXPECT_EQ(textOf(doubleToString(f.gc, -0.0, NumberFormatMode::Shortest, 15)), "0");
    String* nan = doubleToString(f.gc, NAN, NumberFormatMode::Shortest, 15);
    EXPECT_TRUE(nan->isStatic());
    EXPECT_EQ(textOf(nan), "NaN");
    EXPECT_EQ(textOf(doubleToString(f.gc, -INFINITY, NumberFormatMode::Fixed, 2)), "-Infinity");
    EXPECT_EQ(doubleToString(f.gc, 7, NumberFormatMode::Shortest, 15), context->charString('7'));
    EXPECT_EQ(textOf(integerToString(f.gc, -255, 16, false)), "-ff");
    EXPECT_EQ(textOf(integerToString(f.gc, -1, 16, true)), "ffffffff");
    // Digits and letters make 36 symbols, so a radix of 37 is refused with null.
    EXPECT_EQ(integerToString(f.gc, 5, 37, false), nullptr);
    // The magnitude 2147483648 does not fit in int32_t, so plainly negating the value would
    // overflow.
    EXPECT_EQ(textOf(integerToDecimalString(f.gc, INT32_MIN, false)), "-2147483648");
    EXPECT_EQ(textOf(integerToDecimalString(f.gc, -1, true)), "4294967295");
    // The fraction is cut off toward zero, which leaves -255, eight binary ones.
    EXPECT_EQ(textOf(doubleIntegerPartToString(f.gc, -255.9, 2)), "-11111111");
}

TEST_F(StringCreation, CopiesKeepTheirWidth)
{
    String* wide = utf16(u"\u4e2d!");
    String* copy = wide->copyToCollector(f.gc);
    EXPECT_NE(copy, wide);
    EXPECT_TRUE(copy->equals(wide));
    EXPECT_FALSE(copy->is8Bit());
    String* narrowCopy = latin1("narrow")->copyToCollector(f.gc);
    EXPECT_TRUE(narrowCopy->is8Bit());
    EXPECT_TRUE(narrowCopy->equalsLatin1("narrow"));
}

} // namespace
} // namespace mvmplus::test
