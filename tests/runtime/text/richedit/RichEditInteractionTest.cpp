#include "runtime/text/richedit/RichEdit.h"
#include "runtime/text/richedit/TextStyleSheet.h"

#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/runtime/text/richedit/FakeTextDevice.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tapestry::test {
namespace {

// Characters 10 pixels wide, lines 20 pixels tall (ascent 16, descent 4).
class PixelDevice : public FakeTextDevice {
public:
    PixelDevice()
        : FakeTextDevice(false, 200)
    {
    }
    void formatMetrics(const ECharFormat&, int32_t& ascent, int32_t& descent) override
    {
        ascent = 320;
        descent = 80;
    }
};

// Records what the field asks of its node and player.
class RecordingHost : public TextFieldHost {
public:
    bool hasScriptObject() override { return scriptObject; }
    void dispatchLinkEvent(const std::string& text) override { events.push_back("link " + text); }
    bool dispatchTextInput(const std::string& text) override
    {
        events.push_back("textInput " + text);
        return preventTextInput;
    }
    void dispatchInteractionModeChange() override { events.push_back("textInteractionModeChange"); }
    void submitLinkRequest(const std::string& url, const std::string& target) override
    {
        events.push_back("request " + url + " " + target);
    }
    int64_t playerTimeMs() override { return now; }
    void setClipboardText(const std::string& text) override { clipboard = text; }
    bool clipboardHasText() override { return !clipboard.empty(); }
    std::string clipboardText() override { return clipboard; }

    bool scriptObject = true;
    bool preventTextInput = false;
    int64_t now = 0;
    std::string clipboard;
    std::vector<std::string> events;
};

// A field whose layout rectangle is [0, width] x [0, height] in layout units.
void setFieldBox(RichEdit& field, int32_t width, int32_t height)
{
    field.setBounds({ -40, width + 40, -40, height + 40 });
}

void putText(RichEdit& field, const std::u16string& text)
{
    field.insertText(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), false, false);
}

std::string fieldText(const RichEdit& field) { return field.getTextRange(0, field.textLength(), "\n"); }

KeyPress specialKey(int32_t key, bool shift = false, bool option = false)
{
    KeyPress k;
    k.key = key;
    k.special = true;
    k.shift = shift;
    k.option = option;
    return k;
}

struct InteractionFixture {
    explicit InteractionFixture(int32_t version = 10, uint32_t extraFlags = 0)
        : field(&device, version)
    {
        field.flags |= extraFlags;
        field.setFieldHost(&host);
        setFieldBox(field, 4000, 1200);
    }
    PixelDevice device;
    RecordingHost host;
    RichEdit field;
};

TEST(RichEditQueries, PixelPointsToCharacters)
{
    InteractionFixture f;
    putText(f.field, u"abc");
    // Right of the short line nothing is hit; the nearest character is the line's last.
    EXPECT_EQ(f.field.getCharIndexAtPoint(100, 5), -1);
    EXPECT_EQ(f.field.getCharIndexNearestPoint(100, 5), 2);
    // 14 pixels in (after the one-pixel offset) lies on "b".
    EXPECT_EQ(f.field.getCharIndexAtPoint(15, 5), 1);
    EXPECT_EQ(f.field.getLineIndexAtPoint(15, 5), 0);
    EXPECT_EQ(f.field.getLineIndexAtPoint(15, 500), -1);
}

TEST(RichEditQueries, PointsAboveAndBelowTheVisibleLines)
{
    InteractionFixture f(10, RichEdit::kMultiline);
    putText(f.field, u"l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7");
    f.field.setScrollV(2);
    ASSERT_EQ(f.field.scrollV(), 2);
    int32_t line, offset;
    f.field.pointToLineChar(50, -1000, true, false, line, offset);
    EXPECT_EQ(line, 2);
    // Below the box the walk stops at the line that reaches the bottom edge.
    f.field.pointToLineChar(50, 5000, true, false, line, offset);
    EXPECT_EQ(line, 4);

    InteractionFixture shortText(10, RichEdit::kMultiline);
    putText(shortText.field, u"one");
    shortText.field.pointToLineChar(50, 900, false, false, line, offset);
    EXPECT_EQ(line, 0);
    shortText.field.pointToLineChar(50, 900, false, true, line, offset);
    EXPECT_EQ(line, -1);
    // The right half of a character puts the caret after it; a drag test reports the character.
    shortText.field.pointToLineChar(150, 100, true, false, line, offset);
    EXPECT_EQ(offset, 1);
    shortText.field.pointToLineChar(150, 100, false, false, line, offset);
    EXPECT_EQ(offset, 0);
}

TEST(RichEditQueries, LinesAndParagraphs)
{
    InteractionFixture f(10, RichEdit::kMultiline | RichEdit::kWordWrap);
    setFieldBox(f.field, 1000, 4000);
    // Five characters a line: "aaaa bbbb cccc" wraps into three lines of one paragraph.
    putText(f.field, u"x\naaaa bbbb cccc\ny");
    ASSERT_EQ(f.field.lineCount(), 5);
    EXPECT_EQ(f.field.getFirstCharInParagraph(12), 2);
    EXPECT_EQ(f.field.getParagraphLength(12), 15);
    EXPECT_EQ(f.field.getParagraphEnd(3), 16);
    EXPECT_EQ(f.field.getLineIndexOfChar(12), 3);
    EXPECT_EQ(f.field.getLineIndexOfChar(f.field.textLength()), -1);
    EXPECT_EQ(f.field.getLineOffset(2), 7);
    EXPECT_EQ(f.field.getLineOffset(9), -1);
    EXPECT_EQ(f.field.getLineLength(1), 5);
    EXPECT_EQ(f.field.getLineLength(9), 0);

    ELineMetrics m {};
    ASSERT_TRUE(f.field.getLineMetrics(1, m));
    EXPECT_DOUBLE_EQ(m.height, 20);
    EXPECT_DOUBLE_EQ(m.ascent, 16);
    EXPECT_DOUBLE_EQ(m.width, 50);
    EXPECT_FALSE(f.field.getLineMetrics(9, m));

    SRECT box {};
    ASSERT_TRUE(f.field.getCharBoundaries(3, false, box));
    EXPECT_EQ(box.xmin, 200);
    EXPECT_EQ(box.xmax, 400);
    EXPECT_EQ(box.ymin, 400);
    EXPECT_EQ(box.ymax, 800);
    EXPECT_FALSE(f.field.getCharBoundaries(f.field.textLength(), false, box));
}

TEST(RichEditQueries, LineTextEndsWithOneCarriageReturn)
{
    InteractionFixture f;
    const EChar chars[] = { { 'a', 0, 0 }, { 'b', 0, 0 }, { 13, 0, 0 }, { 10, 0, 0 } };
    f.field.line(0)->insertChars(0, chars, 4, false);
    Utf16Buffer out;
    ASSERT_TRUE(f.field.getLineText(0, out));
    EXPECT_EQ(out.units, (std::vector<uint16_t> { 'a', 'b', 13 }));
    EXPECT_FALSE(f.field.getLineText(3, out));
}

TEST(RichEditSelection, ClampsAndTakesTheTypingFormat)
{
    InteractionFixture f;
    putText(f.field, u"0123456789");
    f.field.setSelection(-5, 1000);
    EXPECT_EQ(f.field.selectionStart(), 0);
    EXPECT_EQ(f.field.selectionEnd(), 10);

    struct Case {
        int32_t version;
        bool typedBold;
    };
    for (Case c : { Case { 9, true }, Case { 10, true }, Case { 7, false } }) {
        SCOPED_TRACE(c.version);
        InteractionFixture g(c.version);
        g.field.charFormat.styleFlags = ECharFormat::kBold;
        putText(g.field, u"a");
        g.field.charFormat.styleFlags = 0;
        putText(g.field, u"b");
        g.field.setSelection(1, 1);
        ASSERT_TRUE(g.field.typeChar('x'));
        EChar x {};
        ASSERT_TRUE(g.field.getChar(1, x));
        EXPECT_EQ(x.ch, 'x');
        EXPECT_EQ((g.field.charFormatAt(x.charFormat)->styleFlags & ECharFormat::kBold) != 0, c.typedBold);
    }
}

TEST(RichEditSelection, LinksOpenOnATapOnly)
{
    InteractionFixture f(10, RichEdit::kHtml | RichEdit::kReadOnly);
    f.field.charFormat.url = "event:done";
    putText(f.field, u"link");
    f.field.charFormat.url = "http://example.org/";
    std::snprintf(f.field.charFormat.target, sizeof f.field.charFormat.target, "%s", "frame");
    putText(f.field, u"web");

    f.field.handlePointer(50, 100, RichEdit::kPress, 1);
    f.field.handlePointer(50, 100, RichEdit::kRelease, 1);
    EXPECT_EQ(f.host.events, (std::vector<std::string> { "link done" }));

    // A drag that ends 5 units away opens nothing.
    f.host.events.clear();
    f.field.handlePointer(50, 100, RichEdit::kPress, 1);
    f.field.handlePointer(55, 100, RichEdit::kRelease, 1);
    EXPECT_TRUE(f.host.events.empty());

    f.field.handlePointer(1050, 100, RichEdit::kPress, 1);
    f.field.handlePointer(1052, 103, RichEdit::kRelease, 1);
    EXPECT_EQ(f.host.events, (std::vector<std::string> { "request http://example.org/ frame" }));

    // Without a script object an "event:" address is requested like any other.
    f.host.events.clear();
    f.host.scriptObject = false;
    f.field.openLink("  EVENT:x", "");
    EXPECT_EQ(f.host.events, (std::vector<std::string> { "request   EVENT:x _self" }));
}

TEST(RichEditSelection, ClicksSelectWordsAndPasswordsWhole)
{
    InteractionFixture f;
    putText(f.field, u"one two three");
    // Double-click on "two" (characters 4 to 6).
    f.field.handlePointer(1000, 100, RichEdit::kPress, 1);
    f.field.handlePointer(1000, 100, RichEdit::kRelease, 1);
    f.field.handlePointer(1000, 100, RichEdit::kPress, 2);
    f.field.handlePointer(1000, 100, RichEdit::kRelease, 2);
    EXPECT_EQ(f.field.selectionStart(), 4);
    EXPECT_EQ(f.field.selectionEnd(), 7);

    InteractionFixture p(10, RichEdit::kPassword);
    putText(p.field, u"secret words");
    p.field.handlePointer(1000, 100, RichEdit::kPress, 1);
    p.field.handlePointer(1000, 100, RichEdit::kRelease, 1);
    p.field.handlePointer(1000, 100, RichEdit::kPress, 2);
    EXPECT_EQ(p.field.selectionStart(), 0);
    EXPECT_EQ(p.field.selectionEnd(), 12);
}

TEST(RichEditSelection, PreventedTextInputKeepsTheCharacterOut)
{
    InteractionFixture f;
    putText(f.field, u"ab");
    f.host.preventTextInput = true;
    EXPECT_FALSE(f.field.typeChar('x'));
    EXPECT_EQ(fieldText(f.field), "ab");
    f.host.preventTextInput = false;
    EXPECT_TRUE(f.field.typeChar('x'));
    EXPECT_EQ(fieldText(f.field), "abx");
    EXPECT_EQ(f.host.events, (std::vector<std::string> { "textInput x", "textInput x" }));
}

TEST(RichEditSelection, DragBelowTheFieldScrollsOneLineEveryHundredMilliseconds)
{
    InteractionFixture f(10, RichEdit::kMultiline);
    putText(f.field, u"l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7");
    f.field.setSelection(0, 0);
    ASSERT_EQ(f.field.maxScrollV(), 5);
    f.field.handlePointer(50, 100, RichEdit::kPress, 1);
    f.field.handlePointer(50, 3000, RichEdit::kMove, 0);
    ASSERT_TRUE(f.field.dragSelecting());
    std::vector<int32_t> scrolls;
    for (int64_t t : { 0, 50, 99, 100, 150, 250, 300 }) {
        f.host.now = 1000 + t;
        f.field.autoScrollTick();
        scrolls.push_back(f.field.scrollV());
    }
    EXPECT_EQ(scrolls, (std::vector<int32_t> { 1, 1, 1, 2, 2, 3, 3 }));
    // After the release nothing scrolls.
    f.field.handlePointer(50, 3000, RichEdit::kRelease, 1);
    f.host.now += 1000;
    f.field.autoScrollTick();
    EXPECT_EQ(f.field.scrollV(), 3);
}

TEST(RichEditKeys, SelectionMoves)
{
    InteractionFixture f;
    putText(f.field, u"hello world");
    f.field.setSelection(3, 3);
    EXPECT_EQ(f.field.handleKey(specialKey(3, true)), 1);
    EXPECT_EQ(f.field.selectionStart(), 0);
    EXPECT_EQ(f.field.selectionEnd(), 3);
    f.field.handleKey(specialKey(4, true));
    EXPECT_EQ(f.field.selectionStart(), 0);
    EXPECT_EQ(f.field.selectionEnd(), 11);

    struct Case {
        int32_t key;
        bool option;
        int32_t start, end;
        int32_t expected;
    };
    const Case cases[] = {
        { 1, false, 1, 4, 1 },
        { 2, false, 1, 4, 4 },
        { 1, false, 4, 4, 3 },
        { 2, true, 2, 2, 6 },
        { 1, true, 8, 8, 6 },
        { 1, true, 6, 6, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.key << " " << c.option << " from " << c.start << "," << c.end);
        f.field.setSelection(c.start, c.end);
        f.field.handleKey(specialKey(c.key, false, c.option));
        EXPECT_EQ(f.field.selectionStart(), c.expected);
        EXPECT_EQ(f.field.selectionEnd(), c.expected);
    }
}

TEST(RichEditKeys, SurrogatePairsMoveAndDeleteAsOne)
{
    InteractionFixture f;
    putText(f.field, u"a\U0001F600b");
    f.field.setSelection(1, 1);
    f.field.handleKey(specialKey(2));
    EXPECT_EQ(f.field.selectionEnd(), 3);
    f.field.handleKey(specialKey(1));
    EXPECT_EQ(f.field.selectionEnd(), 1);
    f.field.setSelection(3, 3);
    f.field.handleKey(specialKey(8));
    EXPECT_EQ(fieldText(f.field), "ab");
    EXPECT_EQ(f.field.selectionEnd(), 1);
    putText(f.field, u"\U0001F600");
    f.field.setSelection(1, 1);
    f.field.handleKey(specialKey(6));
    EXPECT_EQ(fieldText(f.field), "ab");
}

TEST(RichEditKeys, LinesAndSingleLineFields)
{
    InteractionFixture f(10, RichEdit::kMultiline);
    putText(f.field, u"abcd\nef\nghij");
    f.field.setSelection(3, 3);
    f.field.handleKey(specialKey(14));
    EXPECT_EQ(f.field.selectionEnd(), 3);
    f.field.handleKey(specialKey(15));
    // Column 3 does not exist on "ef": the caret goes to its end, and keeps its x for the next line.
    EXPECT_EQ(f.field.selectionEnd(), 7);
    f.field.handleKey(specialKey(15));
    EXPECT_EQ(f.field.selectionEnd(), 11);
    f.field.handleKey(specialKey(15));
    EXPECT_EQ(f.field.selectionEnd(), 11);
    EXPECT_EQ(f.field.handleKey(specialKey(13)), 1);
    EXPECT_EQ(f.field.lineCount(), 4);

    InteractionFixture single;
    putText(single.field, u"ab");
    EXPECT_EQ(single.field.handleKey(specialKey(13)), 0);
    EXPECT_EQ(fieldText(single.field), "ab");
}

// A script side whose clipboard handler makes rich-text copies.
class RichTextHost : public RecordingHost {
public:
    bool storeRichTextCopy(int32_t start, int32_t end) override
    {
        richCopies.push_back({ start, end });
        return handlerGivesObject;
    }
    bool handlerGivesObject = true;
    std::vector<std::pair<int32_t, int32_t>> richCopies;
};

TEST(RichEditKeys, Clipboard)
{
    InteractionFixture f;
    putText(f.field, u"abcd");
    f.field.setSelection(1, 3);
    EXPECT_EQ(f.field.handleKey(specialKey(10)), 1);
    EXPECT_EQ(f.host.clipboard, "bc");
    f.field.handleKey(specialKey(9));
    EXPECT_EQ(fieldText(f.field), "ad");
    // A single-line field loses the pasted line breaks.
    f.host.clipboard = "x\r\ny\nz";
    f.field.handleKey(specialKey(11));
    EXPECT_EQ(fieldText(f.field), "axyzd");
    EXPECT_EQ(f.field.selectionEnd(), 4);

    InteractionFixture multi(13, RichEdit::kMultiline);
    multi.host.clipboard = "p\rq";
    multi.field.paste();
    EXPECT_EQ(fieldText(multi.field), "p\nq");

    InteractionFixture password(10, RichEdit::kPassword);
    putText(password.field, u"secret");
    password.field.selectAll(false);
    EXPECT_FALSE(password.field.commandEnabled("Copy"));
    EXPECT_FALSE(password.field.commandEnabled("Cut"));
    EXPECT_EQ(password.field.handleKey(specialKey(10)), 0);
    EXPECT_TRUE(password.host.clipboard.empty());

    InteractionFixture readOnly(10, RichEdit::kReadOnly);
    readOnly.host.clipboard = "x";
    EXPECT_FALSE(readOnly.field.commandEnabled("Paste"));
    EXPECT_EQ(readOnly.field.handleKey(specialKey(11)), 0);

    // A field on the rich-text clipboard asks the script side's handler first; its object is kept
    // instead of the plain text. Without a script object, or when the handler gives none, the text.
    InteractionFixture rich(10, RichEdit::kUseRichTextClipboard);
    RichTextHost richHost;
    rich.field.setFieldHost(&richHost);
    putText(rich.field, u"abcd");
    rich.field.setSelection(3, 1);
    rich.field.copy();
    EXPECT_EQ(richHost.richCopies, (std::vector<std::pair<int32_t, int32_t>> { { 1, 3 } }));
    EXPECT_TRUE(richHost.clipboard.empty());
    richHost.handlerGivesObject = false;
    rich.field.copy();
    EXPECT_EQ(richHost.clipboard, "bc");
    richHost.clipboard.clear();
    richHost.handlerGivesObject = true;
    richHost.scriptObject = false;
    rich.field.copy();
    EXPECT_EQ(richHost.clipboard, "bc");
    EXPECT_EQ(richHost.richCopies.size(), 2u);
}

TEST(RichEditKeys, FocusKeepsTheSelection)
{
    InteractionFixture f;
    putText(f.field, u"abcdef");
    f.field.setSelection(2, 4);
    f.field.setFocus(false);
    EXPECT_EQ(f.field.selectionEnd(), 0);
    f.field.restoreSelection();
    EXPECT_EQ(f.field.selectionStart(), 2);
    EXPECT_EQ(f.field.selectionEnd(), 4);
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

TEST(RichEditLinkStyles, HoverAndActiveRuns)
{
    TextStyleSheet sheet;
    sheet.styles["a:hover"].color = 0xff0000;
    sheet.styles["a:active"].color = 0x0000ff;
    InteractionFixture f(10, RichEdit::kHtml | RichEdit::kReadOnly);
    f.field.setStyleSheet(&sheet);
    f.field.charFormat.url = "http://a/";
    putText(f.field, u"ab");
    f.field.charFormat.styleFlags = ECharFormat::kBold;
    putText(f.field, u"cd");
    f.field.charFormat.url.clear();
    f.field.charFormat.styleFlags = 0;
    putText(f.field, u" plain");

    auto colourAt = [&](int32_t pos) {
        EChar c {};
        f.field.getChar(pos, c);
        return f.field.charFormatAt(c.charFormat)->color;
    };
    uint32_t before = colourAt(0);
    // Two adjacent runs with one url share the hover run.
    f.field.updateLinkHover(50, 100);
    EXPECT_EQ(f.field.hoverLink().state, 1);
    EXPECT_EQ(f.field.hoverLink().begin, 0);
    EXPECT_EQ(f.field.hoverLink().end, 4);
    EXPECT_EQ(colourAt(3), 0xffff0000u);
    EXPECT_EQ(colourAt(4), before);

    f.field.handlePointer(50, 100, RichEdit::kPress, 1);
    EXPECT_EQ(f.field.hoverLink().state, 2);
    EXPECT_EQ(colourAt(1), 0xff0000ffu);
    f.field.handlePointer(50, 100, RichEdit::kRelease, 1);
    EXPECT_EQ(f.field.hoverLink().state, 1);
    EXPECT_EQ(colourAt(1), 0xffff0000u);

    // Leaving the link gives the characters back.
    f.field.updateLinkHover(1000, 100);
    EXPECT_EQ(f.field.hoverLink().state, 0);
    EXPECT_EQ(colourAt(1), before);
    EChar c {};
    f.field.getChar(2, c);
    EXPECT_TRUE(f.field.charFormatAt(c.charFormat)->styleFlags & ECharFormat::kBold);
}

// New text forgets the hovered link: leaving it later gives no characters of the old text back.
TEST(RichEditLinkStyles, NewTextForgetsTheHoveredLink)
{
    TextStyleSheet sheet;
    sheet.styles["a:hover"].color = 0xff0000;
    InteractionFixture f(10, RichEdit::kHtml | RichEdit::kReadOnly);
    f.field.setStyleSheet(&sheet);
    f.field.setHtmlText("<a href=\"http://a/\">link</a> plain", true);
    f.field.updateLinkHover(50, 100);
    ASSERT_EQ(f.field.hoverLink().state, 1);
    f.field.setHtmlText("<b>bold</b> text", true);
    EXPECT_EQ(f.field.hoverLink().state, 0);
    f.field.updateLinkHover(1000, 100);
    for (int32_t pos = 0; pos < 4; ++pos) {
        EChar c {};
        ASSERT_TRUE(f.field.getChar(pos, c));
        const ECharFormat* format = f.field.charFormatAt(c.charFormat);
        EXPECT_TRUE(format->styleFlags & ECharFormat::kBold) << pos;
        EXPECT_TRUE(format->url.empty()) << pos;
    }
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

// Appends an image record to a field, whose records are made in gc.
RichEdit::ImageTag& addImage(
    tbgc::test::GCFixture& gc, RichEdit& field, int32_t position, int32_t width, int32_t height, int32_t hspace)
{
    if (!field.imageTags.collector())
        field.setCollector(gc.gc);
    RichEdit::ImageTag& tag = *field.imageTags.append(position, "pic");
    tag.width = width;
    tag.height = height;
    tag.hspace = hspace;
    return tag;
}

class ImageHost : public RecordingHost {
public:
    void moveImageNode(void*, double x, double y) override { moves.push_back({ x, y }); }
    void removeImageNode(void*, void*) override { ++removed; }
    void* createImageNode(const ImageTag& image) override
    {
        made.push_back(image.source);
        return &node;
    }
    void* replaceImageMask(void*, void* oldMask, const SRECT& rect) override
    {
        masks.push_back({ oldMask, rect });
        return &mask;
    }
    void drawImageFrame(void*, int32_t width, int32_t height) override { frames.push_back({ width, height }); }
    void scaleImageNode(void*, double x, double y) override { scales.push_back({ x, y }); }
    void dispatchChange() override { ++changes; }
    std::vector<std::pair<int32_t, int32_t>> frames;
    std::vector<std::pair<double, double>> scales;
    int32_t changes = 0;
    std::vector<std::pair<double, double>> moves;
    std::vector<std::string> made;
    std::vector<std::pair<void*, SRECT>> masks;
    int32_t removed = 0;
    int node = 0;
    int mask = 0;
};

std::u16string lineText(const RichEdit& field, int32_t line)
{
    Utf16Buffer out;
    field.getLineText(line, out);
    return std::u16string(out.units.begin(), out.units.end());
}

// Word wrap flows the text around an image: lines beside a 100 x 50 pixel image at the start lose
// 126 pixels of room until the text has passed its bottom; the image's node is made on the way.
TEST(RichEditImages, WordWrapFlowsTheTextAroundImages)
{
    tbgc::test::GCFixture gc;
    InteractionFixture f(10, RichEdit::kMultiline | RichEdit::kWordWrap);
    ImageHost host;
    f.field.setFieldHost(&host);
    RichEdit::ImageTag& pic = addImage(gc, f.field, 0, 100, 50, 8);
    pic.startsText = true;
    putText(f.field, u"aaa bbb ccc ddd eee fff ggg hhh iii jjj kkk lll");
    f.field.relayoutFromLine(0, 0);
    ASSERT_EQ(host.made, std::vector<std::string> { "pic" });
    EXPECT_EQ(f.field.imageTags[0].node, &host.node);
    // 200 pixels less 126 beside the image: "aaa bbb " (8 characters, the blank kept) fits in 74.
    EXPECT_EQ(lineText(f.field, 0), u"aaa bbb ");
    EXPECT_EQ(lineText(f.field, 1), u"ccc ddd ");
    EXPECT_EQ(lineText(f.field, 2), u"eee fff ");
    // Line 3 (60 to 80 pixels) still reaches into the image's 50 + 2 x 8; line 4 has the whole width.
    EXPECT_EQ(lineText(f.field, 3), u"ggg hhh ");
    EXPECT_EQ(lineText(f.field, 4), u"iii jjj kkk lll");
    EXPECT_EQ(f.field.imageTags[0].layoutState, 0);

    // The trailing image below all text: placed at the bottom of the last line, its node made and
    // moved; a layout rectangle change gives the images with a size new masks.
    RichEdit::ImageTag& after = addImage(gc, f.field, f.field.textLength(), 10, 10, 0);
    after.source = "tail";
    f.field.placeTrailingImages();
    EXPECT_EQ(host.made.back(), "tail");
    EXPECT_EQ(f.field.imageTags[1].top, 5 * 400);
    ASSERT_FALSE(host.moves.empty());
    host.moves.clear();
    setFieldBox(f.field, 4000, 2000);
    // The trailing image is moved when it is placed, then every image once.
    EXPECT_EQ(host.moves.size(), 3u);
    // Each library image got its mask when its node was attached; the change gives both new ones,
    // the old masks going.
    ASSERT_EQ(host.masks.size(), 4u);
    EXPECT_EQ(host.masks[0].first, nullptr);
    EXPECT_EQ(host.masks[2].first, &host.mask);
    EXPECT_EQ(host.masks[2].second.ymax - host.masks[2].second.ymin, 2080 - 60);
}

// An image file that loads reports its size: without a given size the text flows around it anew;
// with one the node is scaled to it and the text stays.
TEST(RichEditImages, ALoadedImageFileTakesItsSizeOrIsScaledToTheGivenOne)
{
    tbgc::test::GCFixture gc;
    InteractionFixture f(10, RichEdit::kMultiline | RichEdit::kWordWrap);
    ImageHost host;
    f.field.setFieldHost(&host);
    RichEdit::ImageTag& file = addImage(gc, f.field, 0, 0, 0, 8);
    file.isImageFile = true;
    file.startsText = true;
    putText(f.field, u"aaa bbb ccc ddd eee fff ggg hhh iii jjj kkk lll");
    f.field.relayoutFromLine(0, 0);
    ASSERT_EQ(f.field.imageTags[0].node, &host.node);
    EXPECT_TRUE(host.moves.empty()) << "an image file without a size waits for its load";
    EXPECT_TRUE(host.masks.empty());
    EXPECT_EQ(lineText(f.field, 0), u"aaa bbb ccc ddd eee ");

    f.field.onImageLoaded(&host.node, 100, 50);
    EXPECT_TRUE(f.field.imageTags[0].attached);
    EXPECT_EQ(f.field.imageTags[0].width, 100);
    EXPECT_EQ(f.field.imageTags[0].height, 50);
    EXPECT_EQ(host.frames, (std::vector<std::pair<int32_t, int32_t>> { { 100, 50 } }));
    EXPECT_EQ(host.masks.size(), 1u);
    EXPECT_EQ(host.changes, 1);
    EXPECT_FALSE(host.moves.empty());
    // The lines beside it lose 126 pixels of room.
    EXPECT_EQ(lineText(f.field, 0), u"aaa bbb ");
    // A node that is no image file of the field is ignored.
    int other = 0;
    f.field.onImageLoaded(&other, 10, 10);
    EXPECT_EQ(host.frames.size(), 1u);

    InteractionFixture sized(10, RichEdit::kMultiline | RichEdit::kWordWrap);
    ImageHost scaled;
    sized.field.setFieldHost(&scaled);
    RichEdit::ImageTag& given = addImage(gc, sized.field, 0, 20, 10, 0);
    given.isImageFile = true;
    given.startsText = true;
    putText(sized.field, u"text");
    sized.field.relayoutFromLine(0, 0);
    sized.field.onImageLoaded(&scaled.node, 40, 40);
    EXPECT_EQ(scaled.frames, (std::vector<std::pair<int32_t, int32_t>> { { 20, 10 } }));
    EXPECT_EQ(scaled.scales, (std::vector<std::pair<double, double>> { { 50, 25 } }));
    EXPECT_EQ(scaled.changes, 0);
    EXPECT_EQ(sized.field.imageTags[0].width, 20);
}

TEST(RichEditImages, FlowNarrowsTheLinesBesideAnImage)
{
    tbgc::test::GCFixture gc;
    InteractionFixture f(10, RichEdit::kMultiline);
    f.field.paraFormat.leftMargin = 200;
    putText(f.field, u"text beside\nmore");
    addImage(gc, f.field, 0, 100, 50, 8);
    f.field.flowImages(0, 0, true);
    EXPECT_EQ(f.field.lineParaFormat(0).leftMarginOverrides[0], 2520);
    EXPECT_EQ(f.field.imageTags[0].layoutState, 2);

    // Without a height nothing narrows.
    InteractionFixture flat(10, RichEdit::kMultiline);
    putText(flat.field, u"text");
    addImage(gc, flat.field, 0, 100, 0, 8);
    flat.field.flowImages(0, 0, true);
    EXPECT_EQ(flat.field.lineParaFormat(0).leftMarginOverrides[0], 0);

    // Two left images of one paragraph stack (content version 9 and later).
    InteractionFixture stacked(10, RichEdit::kMultiline);
    putText(stacked.field, u"ab\ncd\nef");
    addImage(gc, stacked.field, 1, 10, 10, 0);
    addImage(gc, stacked.field, 2, 10, 10, 0);
    stacked.field.flowImages(3, 0, false);
    EXPECT_EQ(stacked.field.imageTags[0].top, 400);
    EXPECT_EQ(stacked.field.imageTags[1].top, 400 + 200 + 320);
    EXPECT_EQ(stacked.field.imageTags[1].layoutState, 1);
}

// From content version 9 an insertion moves the images after the caret with their text and places
// every image again, its old margin overrides dropped; a deletion then brings them back.
TEST(RichEditImages, ImagesMoveWithTheTextAnInsertionPushes)
{
    tbgc::test::GCFixture gc;
    InteractionFixture f(10, RichEdit::kMultiline | RichEdit::kWordWrap);
    ImageHost host;
    f.field.setFieldHost(&host);
    putText(f.field, u"l0\nl1\nl2\nl3");
    addImage(gc, f.field, 6, 10, 10, 0);
    f.field.relayoutFromLine(0, 0);
    const int32_t top = f.field.imageTags[0].top;
    auto overrides = [&] {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < f.field.lineCount(); ++i) {
            const EParaFormat& p = f.field.lineParaFormat(i);
            out.push_back(i < p.overrideCount() ? p.leftMarginOverrides[static_cast<size_t>(i)] : 0);
        }
        return out;
    };
    const std::vector<int32_t> before = overrides();

    f.field.setSelection(0, 0, true, false, false);
    host.moves.clear();
    putText(f.field, u"new\n");
    EXPECT_EQ(f.field.imageTags[0].position, 10);
    EXPECT_EQ(f.field.imageTags[0].top, top + 400);
    std::vector<int32_t> shifted = before;
    shifted.insert(shifted.begin(), 0);
    EXPECT_EQ(overrides(), shifted);
    EXPECT_FALSE(host.moves.empty());

    f.field.deleteRange(0, 4);
    EXPECT_EQ(f.field.imageTags[0].position, 6);

    // Older content keeps the positions as they were.
    InteractionFixture old(8, RichEdit::kMultiline | RichEdit::kWordWrap);
    putText(old.field, u"l0\nl1\nl2");
    addImage(gc, old.field, 6, 10, 10, 0);
    old.field.setSelection(0, 0, true, false, false);
    putText(old.field, u"new\n");
    EXPECT_EQ(old.field.imageTags[0].position, 6);
}

// An autosized field grows to hold its images: down to the bottom of each image with both its
// vspaces, and, without word wrap from content version 11, right to each image's width with both
// its hspaces.
TEST(RichEditImages, AutosizeHoldsTheImages)
{
    tbgc::test::GCFixture gc;
    for (int32_t version : { 10, 11 }) {
        SCOPED_TRACE(version);
        InteractionFixture f(version, RichEdit::kMultiline);
        f.field.setBounds({ 0, 400, 0, 400 });
        putText(f.field, u"a");
        RichEdit::ImageTag& pic = addImage(gc, f.field, 1, 150, 100, 5);
        pic.top = 0;
        f.field.setAutoSize(RichEdit::kAutoSizeLeft);
        SRECT bounds = f.field.getBounds();
        EXPECT_EQ(bounds.ymax - bounds.ymin, (100 + 2 * 8) * 20);
        EXPECT_EQ(bounds.xmax - bounds.xmin >= (150 + 2 * 5) * 20, version >= 11);
    }
}

TEST(RichEditImages, MasksScrollingAndRemoval)
{
    tbgc::test::GCFixture gc;
    InteractionFixture f(10, RichEdit::kMultiline);
    ImageHost host;
    f.field.setFieldHost(&host);
    f.field.setBounds({ 0, 2000, 0, 1000 });
    SRECT mask = f.field.imageMaskRect();
    EXPECT_EQ(mask.xmax - mask.xmin, 2000);
    EXPECT_EQ(mask.ymax - mask.ymin, 940);

    putText(f.field, u"l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7");
    int node = 0;
    RichEdit::ImageTag& pic = addImage(gc, f.field, 0, 10, 10, 0);
    pic.node = &node;
    RichEdit::ImageTag& unloaded = addImage(gc, f.field, 1, 0, 0, 0);
    unloaded.node = &node;
    unloaded.isImageFile = true;
    f.field.positionImages();
    f.field.setScrollV(3);
    ASSERT_EQ(f.field.scrollV(), 3);
    f.field.positionImages();
    // The image file that never loaded is not moved.
    ASSERT_EQ(host.moves.size(), 2u);
    EXPECT_DOUBLE_EQ(host.moves[0].second - host.moves[1].second, 60);
    // The scroll notice moves the images to the new scroll position, once for each change.
    f.field.notifyScroll();
    const double atLine3 = host.moves[1].second;
    host.moves.clear();
    f.field.setScrollV(1);
    f.field.notifyScroll();
    f.field.notifyScroll();
    ASSERT_EQ(host.moves.size(), 1u);
    EXPECT_DOUBLE_EQ(host.moves[0].second - atLine3, 40);

    f.field.imageTags.clear();
    for (int32_t position : { 3, 5, 9, 12 })
        addImage(gc, f.field, position, 1, 1, 0);
    f.field.imageTags[1].node = &node;
    f.field.removeImages(5, 9);
    ASSERT_EQ(f.field.imageTags.size(), 2u);
    EXPECT_EQ(f.field.imageTags[0].position, 3);
    EXPECT_EQ(f.field.imageTags[1].position, 8);
    EXPECT_EQ(host.removed, 1);
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

Utf16Buffer utf16(const std::u16string& text)
{
    Utf16Buffer out;
    out.units.assign(text.begin(), text.end());
    return out;
}

class ChangeHost : public RecordingHost {
public:
    void dispatchChange() override { events.push_back("change"); }
};

TEST(RichEditKeys, CompositionReplacesItsRunAndCommits)
{
    InteractionFixture f;
    ChangeHost host;
    f.field.setFieldHost(&host);
    putText(f.field, u"ab");
    f.field.setComposition(utf16(u"xy"), 1, 2);
    int32_t start, end;
    f.field.getComposition(start, end);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 4);
    EXPECT_EQ(f.field.selectionStart(), 3);
    EXPECT_EQ(f.field.selectionEnd(), 4);
    f.field.setComposition(utf16(u"xyz"), 3, 3);
    EXPECT_EQ(fieldText(f.field), "abxyz");

    f.field.insertComposedText(utf16(u"\U0001F600"));
    EXPECT_EQ(fieldText(f.field), "ab\xF0\x9F\x98\x80");
    f.field.getComposition(start, end);
    EXPECT_EQ(start, end);
    EXPECT_EQ(host.events, (std::vector<std::string> { "textInput \xF0\x9F\x98\x80", "change" }));

    // A cancelled textInput commits nothing in place of the composition.
    f.field.setComposition(utf16(u"q"), 1, 1);
    host.preventTextInput = true;
    f.field.insertComposedText(utf16(u"r"));
    EXPECT_EQ(fieldText(f.field), "ab\xF0\x9F\x98\x80");
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

TEST(RichEditImages, LinkedImagesAnswerPointsAndOpenOnRelease)
{
    tbgc::test::GCFixture gc;
    InteractionFixture f(10, RichEdit::kHtml | RichEdit::kReadOnly | RichEdit::kMultiline);
    putText(f.field, u"text\nmore");
    // A right-aligned 20 x 10 pixel image at the top: its box is 400 + 320 wide, 200 + 320 tall.
    RichEdit::ImageTag& pic = addImage(gc, f.field, 0, 20, 10, 8);
    pic.align = 1;
    pic.linkUrl = "event:picture";
    EXPECT_EQ(f.field.imageAtPoint(3990, 100, false), &f.field.imageTags[0]);
    EXPECT_EQ(f.field.imageAtPoint(3000, 100, false), nullptr);
    EXPECT_EQ(f.field.imageAtPoint(3990, 600, false), nullptr);

    // A drag that ends on a linked image still opens it.
    f.field.handlePointer(3700, 100, RichEdit::kPress, 1);
    f.field.handlePointer(3990, 300, RichEdit::kRelease, 1);
    EXPECT_EQ(f.host.events, (std::vector<std::string> { "link picture" }));
    EXPECT_FALSE(f.field.dragSelecting());
}

// An image outside any link covers the linked text under it; one in a link with an empty address
// lets the text answer.
TEST(RichEditImages, AnImageWithoutALinkCoversTheTextsLink)
{
    tbgc::test::GCFixture gc;
    InteractionFixture f(10, RichEdit::kHtml | RichEdit::kReadOnly | RichEdit::kMultiline);
    f.field.charFormat.url = "http://example.com/text";
    putText(f.field, u"text");
    std::string url, target;
    ASSERT_TRUE(f.field.getLinkAtPoint(100, 100, url, target, false));
    EXPECT_EQ(url, "http://example.com/text");
    RichEdit::ImageTag& pic = addImage(gc, f.field, 0, 20, 10, 8);
    ASSERT_EQ(f.field.imageAtPoint(100, 100, false), &pic);
    EXPECT_FALSE(f.field.getLinkAtPoint(100, 100, url, target, false)) << "no link";
    pic.linkUrl = "";
    EXPECT_TRUE(f.field.getLinkAtPoint(100, 100, url, target, false)) << "an empty address";
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

// A host whose display list has a native text-input controller.
class NativeHost : public RecordingHost {
public:
    bool hasNativeController() override { return true; }
    bool nativeEditorActive() override { return editorActive; }
    bool nativeLetsFieldHandleRelease() override { return fieldHandlesReleases; }
    bool nativeEditsField() override { return editsField; }
    void nativeTakeSelection(int32_t start, int32_t end) override
    {
        events.push_back("selection " + std::to_string(start) + " " + std::to_string(end));
    }
    void nativeEndComposition() override { events.push_back("end composition"); }
    bool reportCaretRect(const SRECT& box, bool notifyOnly) override
    {
        carets.push_back(box);
        lastNotifyOnly = notifyOnly;
        return true;
    }

    bool editorActive = false;
    bool fieldHandlesReleases = true;
    bool editsField = false;
    bool lastNotifyOnly = false;
    std::vector<SRECT> carets;
};

struct NativeFixture : InteractionFixture {
    explicit NativeFixture(uint32_t extraFlags = 0)
        : InteractionFixture(10, extraFlags)
    {
        field.setFieldHost(&native);
    }
    NativeHost native;
};

TEST(RichEditNativeController, ATapWhileTheEditorIsInactivePlacesTheCaretAtTheRelease)
{
    NativeFixture f;
    putText(f.field, u"hello world");
    f.field.setSelection(0, 0);
    // Character 6 lies 1250 units in.
    f.field.handlePointer(1250, 100, RichEdit::kPress, 1);
    EXPECT_EQ(f.field.selectionEnd(), 0) << "the press only asks for the caret";
    f.field.handlePointer(1250, 100, RichEdit::kRelease, 1);
    EXPECT_EQ(f.field.selectionStart(), 6);
    EXPECT_EQ(f.field.selectionEnd(), 6);
    EXPECT_TRUE(f.field.pointerEventHandled());

    // With the editor active the press collapses the selection at once, as without a controller.
    f.native.editorActive = true;
    f.field.handlePointer(250, 100, RichEdit::kPress, 1);
    EXPECT_EQ(f.field.selectionEnd(), 1);
    f.field.handlePointer(250, 100, RichEdit::kRelease, 1);

    // A controller that keeps releases to itself: a tap on a link opens nothing.
    NativeFixture link(RichEdit::kHtml | RichEdit::kReadOnly);
    link.field.charFormat.url = "event:done";
    putText(link.field, u"link");
    link.native.fieldHandlesReleases = false;
    link.field.handlePointer(50, 100, RichEdit::kPress, 1);
    link.field.handlePointer(50, 100, RichEdit::kRelease, 1);
    EXPECT_TRUE(link.native.events.empty());
}

TEST(RichEditNativeController, ATouchDragScrollsTheFieldAndCarriesTheCaret)
{
    NativeFixture f(RichEdit::kMultiline);
    putText(f.field, u"l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7");
    ASSERT_EQ(f.field.maxScrollV(), 5);
    f.field.setScrollV(3);
    // The caret at offset 1 of line 4.
    f.field.setSelection(13, 13);
    f.field.handlePointer(50, 500, RichEdit::kPress, 1);
    // Less than a line (400 units) scrolls nothing and is not handled.
    f.field.handlePointer(50, 800, RichEdit::kMove, 0);
    EXPECT_EQ(f.field.scrollV(), 3);
    EXPECT_FALSE(f.field.pointerEventHandled());
    // Down by more than a line: the content follows the finger, one line up.
    f.field.handlePointer(50, 901, RichEdit::kMove, 0);
    EXPECT_EQ(f.field.scrollV(), 2);
    EXPECT_TRUE(f.field.pointerEventHandled());
    EXPECT_EQ(f.field.selectionEnd(), 10) << "the caret moved to offset 1 of line 3";
    EXPECT_EQ(f.field.selectionStart(), 10);
    // Up by more than a line from there: one line down again.
    f.field.handlePointer(50, 400, RichEdit::kMove, 0);
    EXPECT_EQ(f.field.scrollV(), 3);
    EXPECT_EQ(f.field.selectionEnd(), 13);
    EXPECT_FALSE(f.field.dragSelecting()) << "a touch drag selects nothing";
    f.field.handlePointer(50, 400, RichEdit::kRelease, 1);

    // Sideways in a field without word wrap: 16 units per move of more than 5.
    NativeFixture wide;
    setFieldBox(wide.field, 1000, 400);
    putText(wide.field, u"a long line of text");
    ASSERT_GT(wide.field.maxScrollH(), 16);
    wide.field.handlePointer(500, 100, RichEdit::kPress, 1);
    wide.field.handlePointer(494, 100, RichEdit::kMove, 0);
    EXPECT_EQ(wide.field.scrollH(), 16);
    wide.field.handlePointer(492, 100, RichEdit::kMove, 0);
    EXPECT_EQ(wide.field.scrollH(), 16) << "2 units from the last scroll";
    wide.field.handlePointer(500, 100, RichEdit::kMove, 0);
    EXPECT_EQ(wide.field.scrollH(), 0);
}

TEST(RichEditNativeController, SelectionModeAndCompositionPresses)
{
    NativeFixture f;
    putText(f.field, u"hello world");
    f.field.setTextInteractionMode(1);
    // In selection mode the drag selection runs from the mode's start (anchor 0): a press keeps it
    // and a move with the pointer down extends it.
    f.field.handlePointer(250, 100, RichEdit::kPress, 1);
    EXPECT_TRUE(f.field.dragSelecting());
    f.field.handlePointer(1050, 100, RichEdit::kMove, 0);
    EXPECT_EQ(std::min(f.field.selectionStart(), f.field.selectionEnd()), 0);
    EXPECT_EQ(std::max(f.field.selectionStart(), f.field.selectionEnd()), 5);
    f.field.handlePointer(1050, 100, RichEdit::kRelease, 1);
    f.field.setTextInteractionMode(0);

    // A press inside a composition hands the controller the selection, one outside ends it.
    NativeFixture c;
    putText(c.field, u"ab");
    c.field.setComposition(utf16(u"xy"), 2, 2);
    c.native.events.clear();
    c.field.handlePointer(650, 100, RichEdit::kPress, 1);
    c.field.handlePointer(650, 100, RichEdit::kRelease, 1);
    c.field.handlePointer(50, 100, RichEdit::kPress, 1);
    EXPECT_EQ(c.native.events, (std::vector<std::string> { "selection 4 4", "end composition" }));
}

TEST(RichEditNativeController, TheCaretBoxGoesToTheControllerThatEditsTheField)
{
    NativeFixture f(RichEdit::kMultiline);
    // Two lines show.
    setFieldBox(f.field, 4000, 800);
    putText(f.field, u"abcd\nefgh\nijkl");
    f.field.setSelection(2, 2);
    EXPECT_TRUE(f.native.carets.empty()) << "nothing while the controller edits another field";
    f.native.editsField = true;
    f.field.setSelection(3, 3, true);
    ASSERT_EQ(f.native.carets.size(), 1u);
    EXPECT_TRUE(f.native.lastNotifyOnly);
    const SRECT first = f.native.carets.back();
    EXPECT_EQ(first.ymin, 0);
    EXPECT_EQ(first.ymax - first.ymin, 400);
    EXPECT_EQ(first.xmax - first.xmin, 200) << "the character's box";
    // One line scrolled off: the caret on line 1 is at the top, the one on line 0 kept inside.
    f.field.setScrollV(1);
    f.field.setSelection(8, 8);
    EXPECT_EQ(f.native.carets.back().ymin, 0);
    EXPECT_EQ(f.native.carets.back().xmin, first.xmin);
    f.field.setSelection(3, 3);
    EXPECT_EQ(f.native.carets.back().ymin, 0);
    EXPECT_EQ(f.native.carets.back().ymax, 0);
    // Gaining the focus reports it too.
    const size_t reports = f.native.carets.size();
    f.field.setFocus(true);
    EXPECT_EQ(f.native.carets.size(), reports + 1);
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

// The native editor over an edited field: the host gives the node's stage rectangle and takes the
// editor's.
class EditorHost : public RecordingHost {
public:
    bool nativeEditsField() override { return edits; }
    bool ownerStageRect(SRECT& out) override
    {
        out = stage;
        return onStage;
    }
    void setNativeEditRect(const SRECT& rect) override { handed.push_back(rect); }

    bool edits = true;
    bool onStage = true;
    SRECT stage { 200, 2200, 400, 1000 };
    std::vector<SRECT> handed;
};

// Drawing keeps the native editor over the field it edits: a new stage rectangle is handed to it
// once; a field it does not edit, one that cannot be edited or one off the stage hands nothing and
// forgets the rectangle.
TEST(RichEditNativeEditor, DrawingHandsTheEditorTheFieldsNewStageRectangle)
{
    InteractionFixture f;
    EditorHost host;
    f.field.setFieldHost(&host);
    f.field.draw(nullptr, nullptr);
    f.field.draw(nullptr, nullptr);
    ASSERT_EQ(host.handed.size(), 1u);
    EXPECT_EQ(host.handed[0].xmin, 200);
    EXPECT_EQ(host.handed[0].ymax, 1000);
    host.stage.xmin = 300;
    f.field.draw(nullptr, nullptr);
    ASSERT_EQ(host.handed.size(), 2u);
    EXPECT_EQ(host.handed[1].xmin, 300);

    struct Case {
        const char* what;
        bool edits, onStage;
        uint32_t flags;
    };
    for (const Case& c : { Case { "not edited", false, true, 0u }, Case { "off the stage", true, false, 0u },
             Case { "read-only", true, true, RichEdit::kReadOnly } }) {
        SCOPED_TRACE(c.what);
        host.edits = c.edits;
        host.onStage = c.onStage;
        f.field.flags |= c.flags;
        f.field.draw(nullptr, nullptr);
        EXPECT_EQ(host.handed.size(), 2u);
        // The rectangle was forgotten: the same one is handed again once the editor is back.
        host.edits = host.onStage = true;
        f.field.flags &= ~c.flags;
        f.field.draw(nullptr, nullptr);
        EXPECT_EQ(host.handed.size(), 3u);
        host.handed.pop_back();
    }
}

} // namespace
} // namespace tapestry::test
