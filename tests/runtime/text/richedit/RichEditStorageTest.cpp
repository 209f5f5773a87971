/*
 * Checks how RichEdit stores text: splitting and joining lines, filtering typed input, interning
 * formats, growing arrays, tracking the selection and converting to and from UTF-8, UTF-16 and
 * script strings. The tests insert text and then read it back through line contents, text ranges
 * or format runs. Each field has a device declared ahead of it, so the device outlives the field
 * that points to it. Many cases turn on whether text is typed or scripted and on the version given
 * to the field, as both decide which filters apply.
 */
#include "runtime/text/richedit/RichEdit.h"
#include "runtime/text/richedit/Utf16Buffer.h"

#include "runtime/vm/base/String.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/runtime/text/richedit/FakeTextDevice.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace tapestry::test {
namespace {

// The text of each line, terminators written as "\n".
std::vector<std::string> lineTexts(const RichEdit& field)
{
    // Each unit is narrowed to one char, so this suits ASCII text only. A line holds its
    // terminator as character 13 at its end, and the last line has none.
    std::vector<std::string> out;
    for (int32_t i = 0; i < field.lineCount(); ++i) {
        std::string text;
        for (const EChar& c : field.line(i)->chars)
            text += c.ch == 13 ? '\n' : static_cast<char>(c.ch);
        out.push_back(text);
    }
    return out;
}

// Inserts at the current selection, and repeated calls append because the caret moves behind the
// new text. Typed text passes the length, restrict and glyph filters; passing false for typed
// stands for scripted text.
void type(RichEdit& field, const std::string& text, bool typed = true)
{
    std::vector<uint16_t> u = units(text);
    field.insertText(u.data(), static_cast<int32_t>(u.size()), typed, false);
}

TEST(RichEditStorage, NewFieldHasOneEmptyLineAndDeletingAllLeavesOne)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    ASSERT_EQ(field.lineCount(), 1);
    EXPECT_EQ(field.line(0)->count(), 0);
    type(field, "ab\ncd\nef", false);
    // Two line breaks make three lines, the last of them without a terminator.
    EXPECT_EQ(field.lineCount(), 3);
    field.deleteRange(0, field.textLength());
    EXPECT_EQ(field.lineCount(), 1);
    EXPECT_EQ(field.textLength(), 0);
}

TEST(RichEditStorage, MaxCharsCutsTypedTextOnly)
{
    FakeTextDevice device;
    RichEdit full(&device, 10);
    full.maxChars = 5;
    type(full, "abcde");
    // A full field drops further typing and keeps what it has.
    type(full, "f");
    EXPECT_EQ(full.getTextRange(0, full.textLength(), nullptr), "abcde");

    RichEdit empty(&device, 10);
    empty.maxChars = 5;
    // An insertion that is too long is cut to the room left and not refused: five of the ten
    // characters go in.
    type(empty, "0123456789");
    EXPECT_EQ(empty.getTextRange(0, empty.textLength(), nullptr), "01234");

    // Scripted text is not limited.
    RichEdit scripted(&device, 10);
    scripted.maxChars = 5;
    type(scripted, "0123456789", false);
    EXPECT_EQ(scripted.textLength(), 10);
}

TEST(RichEditStorage, RestrictPatterns)
{
    struct Case {
        int32_t version;
        const char* pattern;
        const char* typed;
        const char* stored;
    };
    // A letter outside the pattern is tried in its other case, so A typed against a-z is stored as
    // a. A leading ^ starts from all characters and removes the digits. An empty pattern blocks
    // typing in version 9 but restricts nothing in version 8, while line breaks get through either
    // way. The escaped hyphen is a literal character, so c is not in a range and is dropped. In
    // A-Z^Q the Q is taken out again, so q fails in both cases.
    const Case cases[] = {
        { 10, "a-z", "A", "a" },
        { 10, "^0-9", "7", "" },
        { 10, "^0-9", "x7\n", "x\r" },
        { 9, "", "abc\n", "\r" },
        { 8, "", "abc", "abc" },
        { 10, "a\\-b", "-ac", "-a" },
        { 10, "A-Z^Q", "aqz", "AZ" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " v" + std::to_string(c.version) + " typing " + c.typed);
        FakeTextDevice device;
        RichEdit field(&device, c.version);
        field.setRestrict(c.pattern);
        type(field, c.typed);
        // Line ends are read out as "\r", the form the expected strings use.
        EXPECT_EQ(field.getTextRange(0, field.textLength(), "\r"), c.stored);
    }
}

TEST(RichEditStorage, CheckRestrictAndNullPattern)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    field.setRestrict("0-9");
    std::vector<uint16_t> letters = units("ab"), digits = units("12\n");
    // The last argument tells typed text from scripted text: the same letters fail the digit
    // pattern as typed text and pass as scripted text.
    EXPECT_FALSE(field.checkRestrict(letters.data(), 2, true));
    EXPECT_TRUE(field.checkRestrict(letters.data(), 2, false));
    // The line feed passes although the pattern lists digits only.
    EXPECT_TRUE(field.checkRestrict(digits.data(), 3, true));
    field.setRestrict(nullptr);
    EXPECT_FALSE(field.hasRestrict());
    EXPECT_TRUE(field.checkRestrict(letters.data(), 2, true));
}

TEST(RichEditStorage, LineFeedInsideALineSplitsIt)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    type(field, "ab", false);
    // Puts the caret between a and b, so the break divides the existing line as well as the
    // inserted text.
    field.setSelection(1, 1, true, false, false);
    std::vector<uint16_t> u = { 'x', 10, 'y' };
    field.insertText(u.data(), 3, false, false);
    EXPECT_EQ(lineTexts(field), (std::vector<std::string> { "ax\n", "yb" }));
    // The caret started at 1 and moved past three units, the line break counting as one.
    EXPECT_EQ(field.selectionEnd(), 4);
}

TEST(RichEditStorage, PositionsAcrossLines)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    type(field, "ab\ncd\n", false);
    int32_t line, offset;
    // The terminator takes a position of its own: a b break are 0 to 2 and c d break are 3 to 5.
    // Position 4 is therefore d, at offset 1 of the second line.
    field.locateChar(4, line, offset);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(offset, 1);
    // Position 6 is the end of the text and belongs to the empty line after the last break.
    field.locateChar(6, line, offset);
    EXPECT_EQ(line, 2);
    EXPECT_EQ(offset, 0);
    // The offset is clamped before the line's terminator.
    EXPECT_EQ(field.charIndexOf(0, 9), 2);
    // A line before the first gives position 0, whatever the offset.
    EXPECT_EQ(field.charIndexOf(-1, 3), 0);
}

TEST(RichEditStorage, TextRangeSkipsCarriageReturnsAndEncodes)
{
    FakeTextDevice device;
    RichEdit modern(&device, 10);
    // Covers one-byte, two-byte and four-byte UTF-8. The last two units are a surrogate pair and
    // must come out as one four-byte sequence, not as two separate characters.
    std::vector<uint16_t> u = { 'a', 10, 'b', 0xe9, 0xd83d, 0xde00 };
    modern.insertText(u.data(), 6, false, false);
    EXPECT_EQ(modern.getTextRange(0, modern.textLength(), "\r"), "a\rb\xc3\xa9\xf0\x9f\x98\x80");

    RichEdit old(&device, 5);
    // In version 5 a unit above 0xff is written as two raw bytes, high byte first, so 0x8140
    // becomes 81 40 and not UTF-8.
    std::vector<uint16_t> v = { 'a', 0x8140 };
    old.insertText(v.data(), 2, false, false);
    EXPECT_EQ(old.getTextRange(0, 2, nullptr), "a\x81\x40");
}

TEST(RichEditStorage, FormatsAreInterned)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    field.charFormat.size = -240;
    type(field, "abc", false);
    // This bit takes no part in comparing formats. If it did, "def" would get a second entry with
    // the same look.
    field.charFormat.styleFlags |= ECharFormat::kMetricsValid;
    type(field, "def", false);
    EXPECT_EQ(field.charFormatCount(), 1);
    field.charFormat.styleFlags |= ECharFormat::kBold;
    type(field, "g", false);
    EXPECT_EQ(field.charFormatCount(), 2);
    // twips() gives the height as a positive number although the size is held as -240.
    EXPECT_EQ(field.charFormatAt(0)->twips(), 240);

    ECharFormat link;
    // The target has a fixed length: of these 40 characters 31 are kept, and the result is still
    // terminated.
    link.setTarget("0123456789012345678901234567890123456789");
    EXPECT_EQ(std::string(link.target).size(), 31u);
}

TEST(RichEditStorage, OverwriteReplacesASurrogatePairAsOneCharacter)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    std::vector<uint16_t> u = { 0xd83d, 0xde00, 'b' };
    field.insertText(u.data(), 3, false, false);
    field.overwriteMode = true;
    field.setSelection(0, 0, true, false, false);
    // One typed character replaces both halves of the pair. Removing a single unit would leave a
    // lone 0xde00 before the b.
    type(field, "x");
    EXPECT_EQ(field.getTextRange(0, field.textLength(), nullptr), "xb");
}

TEST(RichEditStorage, EmbeddedFontGlyphFilter)
{
    FakeTextDevice device(true);
    // Z is missing but z is present, so a typed z stays as it is; q has no glyph in either case to
    // fall back on.
    device.missing = { 'q', 'Q', 'Z' };
    RichEdit field(&device, 10);
    field.flags |= RichEdit::kUseOutlines;
    type(field, "aqz");
    // The font has q in neither case: typing drops it.
    EXPECT_EQ(field.getTextRange(0, field.textLength(), nullptr), "az");
    // In version 10 the glyph filter applies to typed text only, so a scripted q is stored. The
    // version 5 field below drops it even when scripted.
    type(field, "q", false);
    EXPECT_EQ(field.getTextRange(0, field.textLength(), nullptr), "azq");

    RichEdit old(&device, 5);
    old.flags |= RichEdit::kUseOutlines;
    type(old, "aq", false);
    EXPECT_EQ(old.getTextRange(0, old.textLength(), nullptr), "a");
}

TEST(RichEditStorage, DeletingAcrossThreeLinesJoinsTheRemainders)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    type(field, "abc\ndef\nghi", false);
    // The range is half open and takes in both terminators: a stays from the first line and hi
    // from the third, with the middle line gone.
    field.deleteRange(1, 9);
    EXPECT_EQ(lineTexts(field), (std::vector<std::string> { "ahi" }));
    EXPECT_EQ(field.textLength(), 3);
}

TEST(RichEditStorage, ArraysGrowWithSpareRoom)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    type(field, "a", false);
    // One character plus 64 spare.
    EXPECT_EQ(field.line(0)->capacity(), 65);
    std::vector<int32_t> capacities;
    for (int i = 0; i < 600; ++i) {
        // Each insertion adds one line, and a capacity is recorded only when it changes. The list
        // thus shows the growth steps: 8, 16 and 32 at first, and fixed steps of 256 from the
        // seventh entry on.
        type(field, "\n", false);
        if (capacities.empty() || capacities.back() != field.lineCapacity())
            capacities.push_back(field.lineCapacity());
    }
    EXPECT_EQ(capacities.front(), 8);
    EXPECT_EQ(capacities[1], 16);
    EXPECT_EQ(capacities[2], 32);
    for (size_t i = 6; i < capacities.size(); ++i)
        EXPECT_EQ(capacities[i] - capacities[i - 1], 256);
}

TEST(RichEditStorage, DeletingMostOfALineGivesItsRoomBack)
{
    struct Case {
        int32_t before;
        int32_t deleted;
        int32_t capacity;
    };
    // The room shrinks to what remains plus 64 only when that is below half of the old count.
    const Case cases[] = {
        { 300, 250, 50 + 64 },
        { 300, 200, 300 + 64 },
        { 301, 215, 86 + 64 },
        { 300, 214, 300 + 64 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " less " + std::to_string(c.deleted));
        FakeTextDevice device;
        RichEdit field(&device, 10);
        type(field, std::string(static_cast<size_t>(c.before), 'a'), false);
        ASSERT_EQ(field.line(0)->capacity(), c.before + 64);
        field.deleteRange(c.before - c.deleted, c.before);
        EXPECT_EQ(field.line(0)->capacity(), c.capacity);
        EXPECT_EQ(field.textLength(), c.before - c.deleted);
    }
}

TEST(RichEditStorage, SavedSelectionStartsAtZeroAndFollowsABatchInsert)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    EXPECT_EQ(field.savedSelectionStart(), 0);
    EXPECT_EQ(field.savedSelectionEnd(), 0);
    // Restoring the selection of a new field keeps the caret at the start instead of selecting all.
    field.importing = true;
    // Text inserted during an import leaves the saved selection at 0, which the restore then
    // applies.
    type(field, "abc", false);
    field.restoreSelection();
    EXPECT_EQ(field.selectionEnd(), 0);

    // A batch insert puts the caret and the saved selection after the text, even during an import.
    for (bool importing : { false, true }) {
        SCOPED_TRACE(importing);
        RichEdit batch(&device, 10);
        batch.batchInsert = true;
        batch.importing = importing;
        type(batch, "abcd", false);
        EXPECT_EQ(batch.selectionStart(), 4);
        EXPECT_EQ(batch.selectionEnd(), 4);
        EXPECT_EQ(batch.savedSelectionStart(), 4);
        EXPECT_EQ(batch.savedSelectionEnd(), 4);
    }
}

// Script strings go into a field and come back out unit for unit; the restrict pattern reads back
// as a string only while one is set.
TEST(RichEditStorage, ScriptStringsInAndOut)
{
    // The collector and the string context must exist before the first script string is made, and
    // they have to outlive the strings used here.
    tbgc::test::GCFixture gc;
    mvmplus::StringContext context(gc.gc);
    context.createSharedStrings();
    const char16_t wide[] = { 'a', 0xe9, 0xd83d, 0xde00, 'b' };
    mvmplus::String* string = mvmplus::stringFromUtf16(gc.gc, wide, 5);
    Utf16Buffer buffer = Utf16Buffer::fromString(string);
    EXPECT_EQ(buffer.units, (std::vector<uint16_t> { 'a', 0xe9, 0xd83d, 0xde00, 'b' }));
    EXPECT_EQ(Utf16Buffer::fromString(nullptr).count(), 0);
    // Latin-1 bytes widen one to one, so e9 becomes the unit 0xe9 without any UTF-8 decoding.
    EXPECT_EQ(Utf16Buffer::fromString(mvmplus::newStringLatin1(gc.gc, "caf\xe9")).units,
        (std::vector<uint16_t> { 'c', 'a', 'f', 0xe9 }));
    mvmplus::String* back = buffer.toString(gc.gc);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(mvmplus::stringsEqual(back, string));
    // An empty buffer gives an empty string and not null, whereas a null string going in gives an
    // empty buffer.
    mvmplus::String* none = Utf16Buffer().toString(gc.gc);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->length(), 0);

    FakeTextDevice device;
    RichEdit field(&device, 10);
    field.insertString(string, false);
    // A line end of 0 asks for the units unchanged. The surrogate pair counts as two, so the caret
    // stands at 5.
    EXPECT_EQ(field.getTextUtf16(0, field.textLength(), 0).units, buffer.units);
    EXPECT_EQ(field.selectionEnd(), 5);
    field.insertBuffer(Utf16Buffer::fromUtf8("\nc", 2), false, false);
    EXPECT_EQ(field.lineCount(), 2);
    // An empty buffer from version 8 on still takes the selection away.
    field.setSelection(0, 1, true, false, false);
    // The text was five units plus the two just added. Removing the selected first unit leaves
    // six.
    field.insertBuffer(Utf16Buffer(), false, false);
    EXPECT_EQ(field.textLength(), 6);
    // Typed strings pass the filters.
    field.setRestrict("a-z");
    field.setSelection(0, 0, true, false, false);
    // Q is stored in lower case, the digit is dropped and r passes, so two characters arrive at
    // the start of the text.
    field.insertString(mvmplus::newStringLatin1(gc.gc, "Q1r"), true);
    EXPECT_EQ(field.getTextRange(0, 2, nullptr), "qr");

    EXPECT_TRUE(mvmplus::stringsEqual(field.restrictString(gc.gc), mvmplus::newStringLatin1(gc.gc, "a-z")));
    // The pattern goes in as UTF-8 and is read back as UTF-16, so each accented letter becomes a
    // single unit.
    field.setRestrict("\xc3\xa9-\xc3\xbf");
    const char16_t accented[] = { 0xe9, '-', 0xff };
    EXPECT_TRUE(mvmplus::stringsEqual(field.restrictString(gc.gc), mvmplus::stringFromUtf16(gc.gc, accented, 3)));
    field.setRestrict(nullptr);
    EXPECT_EQ(field.restrictString(gc.gc), nullptr);
    // An empty pattern of version 9 and later is set and reads back empty.
    field.setRestrict("");
    mvmplus::String* empty = field.restrictString(gc.gc);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->length(), 0);

    const uint16_t terminated[] = { 'x', 0xd83d, 0xde00, 0, 'y', 0 };
    // Counting stops at the first zero unit and takes the surrogate pair as two. Starting on that
    // zero gives 0 and never reaches the y.
    EXPECT_EQ(utf16Length(terminated), 3);
    EXPECT_EQ(utf16Length(terminated + 3), 0);
    EXPECT_EQ(utf16Length(nullptr), 0);
}

TEST(RichEditStorage, Utf8Decoding)
{
    // The length counts bytes: 1 + 2 + 4 and one stray byte. That byte cannot begin a UTF-8
    // sequence and decodes to the replacement character 0xfffd.
    Utf16Buffer b = Utf16Buffer::fromUtf8("a\xc3\xa9\xf0\x9f\x98\x80\xff", 8);
    EXPECT_EQ(b.units, (std::vector<uint16_t> { 'a', 0xe9, 0xd83d, 0xde00, 0xfffd }));
    EXPECT_EQ(Utf16Buffer::fromUtf8("x", 0).count(), 0);
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

TEST(RichEditAccessors, Utf16TextDropsReturnsAndReplacesLineFeeds)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    // Has a return followed by a line feed as well as a line feed alone, to show that neither
    // leaves a 13 in the text read out.
    std::vector<uint16_t> text { 'a', 13, 10, 'b', 10, 'c' };
    field.insertText(text.data(), static_cast<int32_t>(text.size()), false, false);
    std::vector<uint16_t> stored;
    field.appendTextUtf16(stored, 0, field.textLength());
    EXPECT_EQ(std::count(stored.begin(), stored.end(), 13), 0);
    // A stored line feed comes out as the given line end; none leaves it as it is.
    Utf16Buffer replaced = field.getTextUtf16(0, field.textLength(), '|');
    // The expected text is derived from the stored units, so the two ways of reading are compared
    // with each other.
    std::vector<uint16_t> expected = stored;
    std::replace(expected.begin(), expected.end(), uint16_t(10), uint16_t('|'));
    EXPECT_EQ(replaced.units, expected);
    // Ranges are clamped to the text.
    EXPECT_EQ(field.getTextUtf16(-5, 1, 0).units, std::vector<uint16_t> { 'a' });
    EXPECT_TRUE(field.getTextUtf16(4, 2, 0).units.empty());
    EXPECT_EQ(field.getTextUtf16(0, 1000, 0).units, stored);
}

TEST(RichEditAccessors, RunsFollowFormatChanges)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    field.flags |= RichEdit::kHtml;
    field.setHtmlText("<p>ab<b>cd</b>e</p>", true);
    // The text is abcde with bold on c and d, so the half-open runs are 0 to 2, 2 to 4 and 4 to 5.
    // An empty range gives no run at all.
    std::vector<RichEdit::TextRun> runs = field.getTextRuns(0, 5);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].begin, 0);
    EXPECT_EQ(runs[0].end, 2);
    EXPECT_EQ(runs[1].begin, 2);
    EXPECT_EQ(runs[1].end, 4);
    EXPECT_EQ(runs[2].end, 5);
    ASSERT_EQ(field.getTextRuns(0, 2).size(), 1u);
    EXPECT_TRUE(field.getTextRuns(3, 3).empty());

    // One colour for all text; the plain text replaces everything in the current format.
    field.setTextColor(0xff00ff00);
    // Checks the whole format table, so the bold entry must have been recoloured along with the
    // plain one.
    for (int32_t i = 0; i < field.charFormatCount(); ++i)
        EXPECT_EQ(field.charFormatAt(i)->color, 0xff00ff00u);
    field.setPlainText("xyz");
    EXPECT_EQ(field.getTextRange(0, field.textLength(), "\n"), "xyz");
    EXPECT_EQ(field.getTextRuns(0, 3).size(), 1u);
}

} // namespace
} // namespace tapestry::test
