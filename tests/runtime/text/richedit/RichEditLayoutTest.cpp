#include "runtime/text/richedit/BreakRules.h"
#include "runtime/text/richedit/RichEdit.h"

#include "tests/runtime/text/richedit/FakeTextDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tapestry::test {
namespace {

// A field whose layout rectangle is [0, width] x [0, height] (identity device matrix: bounds are
// the rectangle grown by the 40-twip gutter).
void setBox(RichEdit& field, int32_t width, int32_t height) { field.setBounds({ -40, width + 40, -40, height + 40 }); }

void put(RichEdit& field, const std::string& text)
{
    std::vector<uint16_t> u = units(text);
    field.insertText(u.data(), static_cast<int32_t>(u.size()), false, false);
}

std::vector<int32_t> lineCounts(const RichEdit& field)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < field.lineCount(); ++i)
        out.push_back(field.line(i)->count());
    return out;
}

TEST(RichEditLayout, LongWordKeepsWhatFits)
{
    for (int32_t version : { 8, 9, 10 }) {
        SCOPED_TRACE(version);
        FakeTextDevice device;
        RichEdit field(&device, version);
        field.flags |= RichEdit::kWordWrap | RichEdit::kMultiline;
        setBox(field, 55, 100);
        put(field, "abcdefghijkl");
        // Ten units a character: five fit in 55 units, at least one character a line.
        EXPECT_EQ(lineCounts(field), (std::vector<int32_t> { 5, 5, 2 }));
    }
}

// Word wrap measures each character of a paragraph a bounded number of times, however long the
// paragraph: in one paragraph and in many short ones, every line holds twelve words.
TEST(RichEditLayout, WrappingALongParagraphMeasuresEachCharacterAFewTimes)
{
    for (const char* separator : { " ", "\n" }) {
        SCOPED_TRACE(separator[0] == ' ' ? "one paragraph" : "a paragraph a line");
        FakeTextDevice device;
        RichEdit field(&device, 10);
        field.flags |= RichEdit::kWordWrap | RichEdit::kMultiline;
        setBox(field, 600, 100);
        std::string text;
        for (int32_t line = 0; line < 400; ++line) {
            for (int32_t word = 0; word < 12; ++word)
                text += word == 11 ? std::string("word") + separator : "word ";
        }
        text.back() = '\n';
        device.measuredUnits = 0;
        put(field, text);
        EXPECT_LT(device.measuredUnits, 40 * static_cast<int64_t>(text.size()));
        ASSERT_EQ(field.lineCount(), 401);
        for (int32_t i = 0; i < 400; ++i)
            ASSERT_EQ(field.line(i)->count(), 60) << i;
        EXPECT_EQ(field.getTextRange(0, field.textLength(), "\n"), text);
    }
}

TEST(RichEditLayout, WordsWrapAtSpacesAndKeepTrailingSpaces)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    field.flags |= RichEdit::kWordWrap | RichEdit::kMultiline;
    setBox(field, 75, 100);
    put(field, "aaa bbb ccc\nd");
    // "aaa bbb" fits in 75 units; the space after it stays on the line though it passes the edge.
    EXPECT_EQ(lineCounts(field), (std::vector<int32_t> { 8, 4, 1 }));
    EXPECT_EQ(field.line(0)->chars[7].ch, ' ');
}

TEST(RichEditLayout, TabsWithoutStopsGoToMultiplesOfFourMidHeights)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    setBox(field, 1000, 100);
    put(field, "a\tb\t\tc");
    // Mid height 10: stops every 40 units from the layout origin.
    EXPECT_EQ(field.charX(0, 2, nullptr, true), 40);
    EXPECT_EQ(field.charX(0, 4, nullptr, true), 80);
    EXPECT_EQ(field.charX(0, 5, nullptr, true), 120);

    RichEdit stops(&device, 10);
    setBox(stops, 1000, 100);
    stops.paraFormat.tabStops = { 3 };
    put(stops, "a\tb\tc");
    EXPECT_EQ(stops.charX(0, 2, nullptr, true), 60);
    // Beyond the last stop a tab does not advance.
    EXPECT_EQ(stops.charX(0, 4, nullptr, true), 70);
}

TEST(RichEditLayout, AlignmentShifts)
{
    struct Case {
        int32_t align;
        int32_t version;
        const char* text;
        int32_t lineEnd;
    };
    const Case cases[] = {
        { EParaFormat::kRight, 10, "abc", 99 },
        { EParaFormat::kCenter, 10, "abc", 65 },
        { EParaFormat::kCenter, 10, "abcd", 70 },
        // Trailing spaces do not count from version 8, but do below.
        { EParaFormat::kRight, 10, "abc  ", 119 },
        { EParaFormat::kRight, 7, "abc  ", 99 },
        { EParaFormat::kLeft, 10, "abc", 30 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " align " + std::to_string(c.align) + " v" + std::to_string(c.version));
        FakeTextDevice device;
        RichEdit field(&device, c.version);
        setBox(field, 100, 100);
        field.paraFormat.align = c.align;
        put(field, c.text);
        int32_t end = 0;
        field.charX(0, 0, &end, false);
        EXPECT_EQ(end, c.lineEnd);
    }
}

TEST(RichEditLayout, JustifySpreadsTheRoomOverSpaces)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    field.flags |= RichEdit::kWordWrap | RichEdit::kMultiline;
    setBox(field, 100, 100);
    field.paraFormat.align = EParaFormat::kJustify;
    put(field, "aa bb cc dddd");
    ASSERT_EQ(lineCounts(field), (std::vector<int32_t> { 9, 4 }));
    // Line 0 "aa bb cc " is 80 units without its trailing space: 20 to spread over 2 inner spaces.
    EXPECT_EQ(field.charX(0, 3, nullptr, false), 30 + 10);
    EXPECT_EQ(field.charX(0, 6, nullptr, false), 60 + 20);
    // The last line of the paragraph is not justified.
    EXPECT_EQ(field.charX(1, 2, nullptr, false), 20);
}

TEST(RichEditLayout, MaxScrollV)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    setBox(field, 100, 45);
    put(field, "a\nb\nc");
    EXPECT_EQ(field.maxScrollV(), 1);
    field.setScrollV(5);
    EXPECT_EQ(field.scrollV(), 1);
    EXPECT_EQ(field.visibleLineCount(), 2);

    RichEdit one(&device, 10);
    setBox(one, 100, 45);
    put(one, "a");
    EXPECT_EQ(one.maxScrollV(), 0);

    // A read-only field does not count a trailing empty line.
    RichEdit readOnly(&device, 10);
    readOnly.flags |= RichEdit::kReadOnly;
    setBox(readOnly, 100, 45);
    put(readOnly, "a\nb\n");
    EXPECT_EQ(readOnly.maxScrollV(), 0);
    EXPECT_EQ(readOnly.textHeight(), 40);
}

TEST(RichEditLayout, DeviceScaleLength)
{
    FakeTextDevice device;
    for (int32_t version : { 7, 10 }) {
        SCOPED_TRACE(version);
        RichEdit field(&device, version);
        MATRIX m;
        m.setFixedIdentity();
        m.setA(0.05);
        m.setD(0.05);
        field.setDeviceMatrix(m);
        EXPECT_EQ(field.deviceScaleLength(40000, false), 2000);
        EXPECT_EQ(field.deviceScaleLength(0, false), 0);
        EXPECT_EQ(field.deviceScaleLength(240, true), 12);
    }
    RichEdit embedded(&device, 10);
    embedded.flags |= RichEdit::kUseOutlines;
    EXPECT_EQ(embedded.deviceScaleLength(40000, false), 40000);
}

TEST(RichEditLayout, HorizontalScrollLimits)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    setBox(field, 100, 100);
    put(field, "abcdefghijklmnopqrst");
    // 200 units of text, 25 of caret room, in a 100-unit box.
    EXPECT_EQ(field.maxScrollH(), 125);
    field.setScrollH(500);
    EXPECT_EQ(field.scrollH(), 125);
    field.flags |= RichEdit::kWordWrap;
    field.setScrollH(50);
    EXPECT_EQ(field.scrollH(), 0);
}

TEST(RichEditLayout, AutoSizeFollowsTheText)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    field.flags |= RichEdit::kReadOnly;
    setBox(field, 100, 100);
    field.setAutoSize(RichEdit::kAutoSizeLeft);
    put(field, "abc\ndef");
    SRECT b = field.getBounds();
    EXPECT_EQ(b.xmin, -40);
    EXPECT_EQ(b.xmax, -40 + 30 + 80);
    EXPECT_EQ(b.ymax, -40 + 40 + 80);
    EXPECT_TRUE(field.boundsDirty);
}

// A wrapping autosized field made 0 high before its text came (as a label whose box takes the size
// of its text is): it has no layout rectangle, so its first autosize measures one unwrapped line. The
// bounds read again lay the text out in the new box first: it wraps at the field's width, the
// height covers every line, and every line draws.
TEST(RichEditLayout, AnAutosizedWrappingFieldMadeZeroHighGrowsToAllItsLines)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    field.flags |= RichEdit::kReadOnly | RichEdit::kWordWrap | RichEdit::kMultiline;
    field.setAutoSize(RichEdit::kAutoSizeLeft);
    field.setBounds({ 0, 1000 + 80, 0, 0 });
    // 55 words of three characters: 25 words and their spaces fill the 1000 units of a line.
    std::string text;
    for (int32_t word = 0; word < 55; ++word)
        text += word ? " abc" : "abc";
    put(field, text);
    SRECT b = field.getBounds();
    for (int32_t read = 0; read < 3; ++read)
        b = field.getBounds();
    EXPECT_EQ(lineCounts(field), (std::vector<int32_t> { 100, 100, 19 }));
    EXPECT_EQ(b.xmax, 1000 + 80);
    EXPECT_EQ(b.ymax, 3 * 20 + 80);
    EXPECT_FALSE(field.boundsDirty) << "the bounds settled";
    device.drawn.clear();
    field.draw(nullptr, nullptr);
    EXPECT_EQ(std::count_if(device.drawn.begin(), device.drawn.end(),
                  [](const std::string& line) { return line.rfind("chars ", 0) == 0; }),
        3);
}

// An autosized field scaled on the stage: its text's height goes to field twips through the inverse
// device matrix and comes back as its layout rectangle's, each way rounded (a scale of 1.574982, a
// field of 108 lines 20 units high, lost a unit). For every scale and length the box holds the text,
// so its last line draws too.
TEST(RichEditLayout, AnAutosizedScaledFieldHoldsEveryLine)
{
    for (double scale : { 1.0, 1.574982, 2.1, 0.7875, 1.333 }) {
        for (int32_t lines : { 3, 108, 250 }) {
            SCOPED_TRACE(std::to_string(scale) + ", " + std::to_string(lines) + " lines");
            FakeTextDevice device;
            RichEdit field(&device, 10);
            field.flags |= RichEdit::kReadOnly | RichEdit::kWordWrap | RichEdit::kMultiline;
            field.setAutoSize(RichEdit::kAutoSizeLeft);
            MATRIX m;
            m.setFromDoubles(scale, 0, 0, scale, 0, 0);
            field.setDeviceMatrix(m);
            field.setBounds({ 0, static_cast<int32_t>(std::lround(1000 / scale)) + 80, 0, 400 });
            // 25 words of three characters and their spaces fill a line of 1000 units.
            std::string text;
            for (int32_t word = 0; word < 25 * lines; ++word)
                text += word ? " abc" : "abc";
            put(field, text);
            for (int32_t read = 0; read < 3; ++read)
                field.getBounds();
            ASSERT_EQ(field.lineCount(), lines);
            device.drawn.clear();
            field.draw(nullptr, nullptr);
            EXPECT_EQ(std::count_if(device.drawn.begin(), device.drawn.end(),
                          [](const std::string& line) { return line.rfind("chars ", 0) == 0; }),
                lines);
        }
    }
}

TEST(BreakRules, Table)
{
    struct Case {
        uint16_t ch;
        uint16_t next;
        int32_t language;
        bool allowed;
    };
    const Case cases[] = {
        { 'a', 'b', 1, false },
        { ' ', 'b', 1, true },
        { '-', 'b', 1, true },
        { 'a', ' ', 1, true },
        { 0x6f22, 0x3002, 2, false },
        { 0x300c, 0x6f22, 2, false },
        { 0x6f22, 0x5b57, 2, true },
        { 0x24, '5', 2, false }, // both simple: the digit rules do not apply
        { 0xffe5, '5', 2, false },
        { '5', 0xff05, 2, false },
        { 0x6f22, 0xff9f, 2, false },
        { 0x6f22, 0x5b57, 0, false },
        { ' ', 0x5b57, 0, true },
        { 0xd83d, 0xde00, 2, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ch) + " " + std::to_string(c.next));
        EXPECT_EQ(canBreakBetween(c.ch, c.next, c.language), c.allowed);
    }
    EXPECT_TRUE(canBreakBetweenCompat('-', 'a', 1, false));
    EXPECT_TRUE(canBreakBetweenCompat('a', '-', 1, false));
    EXPECT_FALSE(canBreakBetween('a', '-', 1));
}

TEST(BreakRules, CanBreakAfterFollowsTheVersion)
{
    FakeTextDevice device;
    RichEdit nine(&device, 9);
    put(nine, "a ");
    EXPECT_TRUE(nine.canBreakAfter(0));
    RichEdit ten(&device, 10);
    put(ten, "a ");
    // The next character is replaced by a letter from version 10.
    EXPECT_FALSE(ten.canBreakAfter(0));
    EXPECT_TRUE(ten.isWordBoundary(1));
}

TEST(RichEditLayout, LegacyWrapBreaksAtSpaces)
{
    FakeTextDevice device;
    RichEdit field(&device, 6);
    field.flags |= RichEdit::kWordWrap | RichEdit::kMultiline;
    setBox(field, 75, 100);
    put(field, "aaa bbb ccc");
    // The space after the last character that fits stays on the line.
    EXPECT_EQ(lineCounts(field), (std::vector<int32_t> { 8, 3 }));
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

// Re-wrapping after each insertion of older content ends even when joining a soft-wrapped line and
// splitting it again leaves the line count as it was.
TEST(RichEditLayout, LegacyRewrapOfAParagraphEnds)
{
    FakeTextDevice device;
    RichEdit field(&device, 6);
    field.flags |= RichEdit::kWordWrap | RichEdit::kMultiline | RichEdit::kHtml;
    field.paraFormat.align = EParaFormat::kJustify;
    setBox(field, 95, 1000);
    field.setHtmlText("<p>aaaa bbbb cccc dddd</p><p>\xe6\xbc\xa2\xe5\xad\x97\xe3\x80\x82\xe6\xbc\xa2</p>", true);
    EXPECT_EQ(lineCounts(field), (std::vector<int32_t> { 10, 10, 5, 0 }));
}

// Every line an insertion changed is wrapped; older content (below version 7) leaves the lines
// after the last changed one as they were.
TEST(RichEditLayout, InsertionWrapsEveryChangedLine)
{
    for (int32_t version : { 6, 7, 10 }) {
        SCOPED_TRACE(version);
        FakeTextDevice device;
        RichEdit pasted(&device, version);
        pasted.flags |= RichEdit::kWordWrap | RichEdit::kMultiline;
        setBox(pasted, 55, 100);
        put(pasted, "aaaaa\nbbbbb ccccc");
        EXPECT_EQ(lineCounts(pasted), (std::vector<int32_t> { 6, 6, 5 }));

        // Text laid out without word wrap, which is then switched on without a layout.
        RichEdit field(&device, version);
        field.flags |= RichEdit::kMultiline;
        setBox(field, 55, 100);
        put(field, "aaaa bbbb\ncccc dddd");
        ASSERT_EQ(lineCounts(field), (std::vector<int32_t> { 10, 9 }));
        field.flags |= RichEdit::kWordWrap;
        field.setSelection(0, 0, true, false, false);
        put(field, "x");
        if (version < 7)
            EXPECT_EQ(lineCounts(field), (std::vector<int32_t> { 6, 5, 9 }));
        else
            EXPECT_EQ(lineCounts(field), (std::vector<int32_t> { 6, 5, 5, 4 }));
    }
}

TEST(RichEditLayout, ChangingTheFormatsOfARangeWrapsItsLinesAgain)
{
    for (int32_t version : { 6, 7, 8, 10 }) {
        SCOPED_TRACE(version);
        FakeTextDevice device;
        RichEdit field(&device, version);
        field.flags |= RichEdit::kWordWrap | RichEdit::kMultiline;
        setBox(field, 75, 100);
        put(field, "aaa bbb ccc");
        ASSERT_EQ(lineCounts(field), (std::vector<int32_t> { 8, 3 }));
        // Bold on "bbb" only: three runs, the same lines.
        field.applyFormatToRange(4, 7, [](ECharFormat& c, EParaFormat&) { c.styleFlags |= ECharFormat::kBold; });
        std::vector<RichEdit::TextRun> runs = field.getTextRuns(0, field.textLength());
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_EQ(runs[1].begin, 4);
        EXPECT_EQ(runs[1].end, 7);
        EXPECT_EQ(lineCounts(field), (std::vector<int32_t> { 8, 3 }));
        // A left margin of 40 leaves room for one word a line.
        field.applyFormatToRange(0, field.textLength(), [](ECharFormat&, EParaFormat& p) { p.leftMargin = 40; });
        EXPECT_EQ(lineCounts(field), (std::vector<int32_t> { 4, 4, 3 }));
        // An empty or reversed range changes nothing.
        int32_t formats = field.charFormatCount();
        field.applyFormatToRange(5, 5, [](ECharFormat& c, EParaFormat&) { c.size = -400; });
        field.applyFormatToRange(9, 2, [](ECharFormat& c, EParaFormat&) { c.size = -400; });
        EXPECT_EQ(field.charFormatCount(), formats);
    }
}

} // namespace
} // namespace tapestry::test
