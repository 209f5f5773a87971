// The text format record against a field: reading ranges and the formats for new text (the merge of
// runs, units), applying to ranges and defaults (size cap, empty links by content version), and the
// record's own conversions.

#include "runtime/text/richedit/TextFormatEngine.h"

#include "runtime/text/richedit/RichEdit.h"
#include "tests/runtime/text/richedit/FakeTextDevice.h"

#include <gtest/gtest.h>

namespace tapestry::test {
namespace {

// Stands in for the owner a record consults. Each answer comes from a plain field, so a test sets
// version, core and lifted on the object and hands its address to the record.
struct FormatOwner final : TextFormatOwner {
    int32_t version = 10;
    bool core = false;
    bool lifted = false;
    int32_t contentVersion() const override { return version; }
    bool hasRunningCore() const override { return core; }
    bool textSizeCapLifted() const override { return lifted; }
};

// Inserts the text as 16-bit units. The length passed is the number of units after conversion, not
// the number of bytes in the string, because the two differ for non-ASCII text.
void putFormatText(RichEdit& field, const std::string& text)
{
    std::vector<uint16_t> u = units(text);
    field.insertText(u.data(), static_cast<int32_t>(u.size()), false, false);
}

TEST(TextFormatRecord, FontNamesAreCutAndAlignNamesIgnoreCase)
{
    TextFormatData record;
    record.setFontName(u"Arial<b>");
    EXPECT_EQ(record.font, "Arial");
    EXPECT_TRUE(record.isSet(TextFormatData::kFont));
    // Besides the '<' tried above, each of these characters ends the name: a quote, '>', a
    // backslash, 127 and the control character 9. The "cd" after it is dropped.
    for (char16_t stop : { u'"', u'>', u'\\', char16_t(127), char16_t(9) }) {
        record.setFontName(std::u16string(u"Ab") + stop + u"cd");
        EXPECT_EQ(record.font, "Ab") << int(stop);
    }
    // Long names are cut rather than refused: 100 characters go in and 64 remain.
    record.setFontName(std::u16string(100, u'x'));
    EXPECT_EQ(record.font.size(), 64u);
    // The 16-bit name is stored as UTF-8, so each accented letter takes two bytes and this
    // three-letter name takes five.
    record.setFontName(u"\u00e9t\u00e9");
    EXPECT_EQ(record.font, "\xc3\xa9t\xc3\xa9");

    record.setAlignByName("CeNtEr");
    EXPECT_EQ(record.align, TextFormatData::kCenter);
    // An unknown name leaves the alignment as it was, so the value from "CeNtEr" must still be
    // there.
    record.setAlignByName("middle");
    EXPECT_EQ(record.align, TextFormatData::kCenter);
    EXPECT_STREQ(TextFormatData::alignName(1), "right");

    // A null array yields an empty list even with a count of 3. The property still counts as set,
    // which keeps "no tab stops" distinct from "not specified".
    record.setTabStops(nullptr, 3);
    EXPECT_TRUE(record.tabStops.empty());
    EXPECT_TRUE(record.isSet(TextFormatData::kTabStops));
}

TEST(TextFormatEngine, EmptyOrOutOfRangeReadsLeaveEverythingUnset)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    putFormatText(field, "abc");
    // The text has 3 characters. The pairs are an empty range, a start at the end of the text, a
    // reversed range starting beyond it, and a negative start.
    for (auto [start, end] : { std::pair { 1, 1 }, { 3, 9 }, { 5, 2 }, { -4, 0 } }) {
        TextFormatData record;
        readTextFormatRange(record, field, start, end);
        EXPECT_EQ(record.setMask, 0u) << start << ".." << end;
        EXPECT_EQ(record.display, TextFormatData::kBlock);
    }
}

TEST(TextFormatEngine, RunsThatDisagreeLeaveAPropertyUnsetForGood)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    putFormatText(field, "one\ntwo\nsix");
    // Equal margins, different alignment, in three paragraphs; the middle word bold.
    field.applyFormatToRange(0, field.textLength(), [](ECharFormat& c, EParaFormat& p) {
        p.leftMargin = 210;
        c.size = -240;
    });
    // The offsets count the line breaks: "one\n" fills 0 to 3 and "two\n" fills 4 to 7, so the end
    // of 8 is exclusive and takes in the second break.
    field.applyFormatToRange(4, 8, [](ECharFormat& c, EParaFormat& p) {
        p.align = EParaFormat::kCenter;
        c.styleFlags |= ECharFormat::kBold;
    });
    TextFormatData record;
    readTextFormatRange(record, field, 0, field.textLength());
    EXPECT_TRUE(record.isSet(TextFormatData::kLeftMargin));
    EXPECT_EQ(record.leftMargin, 10); // 210 twips truncated
    // Once two runs differ, the property's bit goes into mixedMask. Without that memory, the third
    // paragraph would look like a fresh value and set the property again.
    EXPECT_FALSE(record.isSet(TextFormatData::kAlign));
    EXPECT_FALSE(record.isSet(TextFormatData::kBold));
    EXPECT_EQ(record.size, 12);
    EXPECT_TRUE(record.isSet(TextFormatData::kSize));
    // The third paragraph agrees with the first again: still unset.
    EXPECT_TRUE(record.mixedMask & TextFormatData::kAlign);

    TextFormatData second;
    // The range stays inside "two", where the runs agree, so the properties that were mixed above
    // now read back as set values.
    readTextFormatRange(second, field, 4, 7);
    EXPECT_EQ(second.align, TextFormatData::kCenter);
    EXPECT_EQ(second.bold, 1);
}

TEST(TextFormatEngine, HeightsBecomePointsBothWays)
{
    EXPECT_EQ(pointSizeOfHeight(240), 24);
    EXPECT_EQ(pointSizeOfHeight(-240), 12);
    // Negative heights are divided by 20 and the fraction is dropped: 259 / 20 is 12.95, which
    // gives 12.
    EXPECT_EQ(pointSizeOfHeight(-259), 12);
}

TEST(TextFormatEngine, AppliedSizesAreCappedByTheOwnersRules)
{
    struct Case {
        int32_t version;
        bool core;
        bool lifted;
        int32_t size;
        int32_t height;
    };
    // The cap shows as 2540 / 20 = 127 points. It holds at version 11 but not at 12, returns at
    // version 20 when a core is running, and goes away again when lifted. Sizes of 0 and -5 are
    // raised to one point, a height of -20.
    const Case cases[] = {
        { 11, false, false, 200, -2540 },
        { 12, false, false, 200, -4000 },
        { 20, true, false, 200, -2540 },
        { 9, true, true, 200, -4000 },
        { 11, false, false, 0, -20 },
        { 11, false, false, -5, -20 },
    };
    for (const Case& c : cases) {
        FormatOwner owner;
        owner.version = c.version;
        owner.core = c.core;
        owner.lifted = c.lifted;
        TextFormatData record(&owner);
        record.size = c.size;
        record.setMask = TextFormatData::kSize;
        ECharFormat format;
        applyTextFormatToCharFormat(record, format, c.version);
        EXPECT_EQ(format.size, c.height) << c.version << " " << c.size;
    }
}

TEST(TextFormatEngine, EmptyLinksClearOnlyFromVersionSeven)
{
    for (int32_t version : { 6, 7 }) {
        TextFormatData record;
        // The bits are set while both strings stay empty. It is the set bit that turns an empty
        // string into a request to clear the link.
        record.setMask = TextFormatData::kUrl | TextFormatData::kTarget;
        ECharFormat format;
        format.url = "http://a";
        format.setTarget("_top");
        applyTextFormatToCharFormat(record, format, version);
        EXPECT_EQ(format.url.empty(), version == 7) << version;
        EXPECT_EQ(std::string(format.target).empty(), version == 7) << version;
    }
    // At version 7 a link is cut to 128 characters, while version 8 keeps all 200. The cut touches
    // the format and not the record, so the second call can still write the full text.
    TextFormatData record;
    record.url = std::string(200, 'u');
    record.setMask = TextFormatData::kUrl;
    ECharFormat format;
    applyTextFormatToCharFormat(record, format, 7);
    EXPECT_EQ(format.url.size(), 128u);
    applyTextFormatToCharFormat(record, format, 8);
    EXPECT_EQ(format.url.size(), 200u);
}

TEST(TextFormatEngine, ApplyingWritesOnlyTheSetPropertiesInTwips)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    putFormatText(field, "abcdef");
    TextFormatData record;
    record.bold = 1;
    record.leftMargin = 7;
    record.letterSpacing = 1.5;
    record.color = 0x123456;
    record.setMask
        = TextFormatData::kBold | TextFormatData::kLeftMargin | TextFormatData::kLetterSpacing | TextFormatData::kColor;
    // The end is exclusive, so just the character at index 3 changes. Index 2 is read below to
    // show that its neighbour keeps its format.
    applyTextFormatToRange(record, field, 3, 4);
    EChar c {};
    ASSERT_TRUE(field.getChar(3, c));
    const ECharFormat* format = field.charFormatAt(c.charFormat);
    EXPECT_TRUE(format->styleFlags & ECharFormat::kBold);
    // Lengths are multiplied by 20: a spacing of 1.5 becomes 30 and a margin of 7 becomes 140. The
    // colour gains a full alpha byte.
    EXPECT_EQ(format->letterSpacing, 30);
    EXPECT_EQ(format->color, 0xFF123456u);
    EXPECT_EQ(field.paraFormatAt(c.paraFormat)->leftMargin, 140);
    ASSERT_TRUE(field.getChar(2, c));
    EXPECT_FALSE(field.charFormatAt(c.charFormat)->styleFlags & ECharFormat::kBold);

    // The defaults read back with every property set, in pixels.
    TextFormatData defaults;
    defaults.size = 30;
    // Just the size is applied, yet the read further down reports the whole set of character and
    // paragraph bits, because defaults have a value for each property.
    defaults.setMask = TextFormatData::kSize;
    applyTextFormatToDefaults(defaults, field);
    TextFormatData read;
    readTextFormatDefaults(read, field);
    EXPECT_EQ(read.setMask, TextFormatData::kCharacterBits | TextFormatData::kParagraphBits);
    EXPECT_EQ(read.size, 30);
}

} // namespace
} // namespace tapestry::test
