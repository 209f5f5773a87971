#include "runtime/text/richedit/RichEdit.h"
#include "runtime/text/richedit/TextStyleSheet.h"

#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/runtime/text/richedit/FakeTextDevice.h"

#include <gtest/gtest.h>

namespace tapestry::test {
namespace {

// An HTML field of a content version with a 12-pixel black Arial default format and a wide box.
struct HtmlField {
    explicit HtmlField(int32_t version, uint32_t extraFlags = RichEdit::kMultiline)
        : field(&device, version)
    {
        field.flags |= RichEdit::kHtml | extraFlags;
        field.charFormat.setFace("Arial");
        field.charFormat.size = -240;
        field.setBounds({ 0, 4000, 0, 4000 });
    }
    const ECharFormat& formatAt(int32_t pos) const
    {
        EChar c {};
        field.getChar(pos, c);
        return *field.charFormatAt(c.charFormat);
    }
    std::string text() const { return field.getTextRange(0, field.textLength(), "\r"); }

    FakeTextDevice device;
    RichEdit field;
};

// References in imported text become their characters; a non-breaking space is U+00A0 whether the
// text is read as UTF-8 (version 6 on) or in the system code page.
TEST(RichEditHtml, TheImportDecodesReferences)
{
    for (int32_t version : { 5, 10 }) {
        SCOPED_TRACE(version);
        HtmlField h(version);
        h.field.setHtmlText("a&nbsp;b&lt;&#65;&gt;", true);
        std::vector<uint16_t> units;
        for (int32_t i = 0; i < h.field.textLength(); ++i) {
            EChar c {};
            h.field.getChar(i, c);
            units.push_back(c.ch);
        }
        EXPECT_EQ(units, (std::vector<uint16_t> { 'a', 0xA0, 'b', '<', 'A', '>' }));
    }
}

TEST(RichEditHtml, ExportOfASimpleParagraph)
{
    HtmlField h(10);
    h.field.setHtmlText("a&lt;b", true);
    EXPECT_EQ(h.field.getHtmlText(),
        "<P ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
        "KERNING=\"0\">a&lt;b</FONT></P>");
}

TEST(RichEditHtml, SameTextTwiceReportsNoChange)
{
    HtmlField h(10);
    EXPECT_TRUE(h.field.setHtmlText("<b>x</b>y", true));
    std::string exported = h.field.getHtmlText();
    EXPECT_FALSE(h.field.setHtmlText(exported.c_str(), true));
    EXPECT_TRUE(h.field.setHtmlText("z", true));
}

// From content version 9 the formats the caret took from the text give way to those from before
// when new HTML text comes; older content and fields bound to a variable keep them.
TEST(RichEditHtml, NewTextDropsTheFormatsTheCaretTook)
{
    struct Case {
        int32_t version;
        const char* variable;
        bool bold;
    } cases[] = { { 10, "", false }, { 9, "", false }, { 8, "", true }, { 10, "v", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "version " << c.version << " variable '" << c.variable << "'");
        HtmlField h(c.version);
        if (*c.variable)
            h.field.setVariableName(c.variable);
        h.field.setHtmlText("<b>xx</b>y", true);
        h.field.setSelection(1, 1);
        ASSERT_TRUE(h.field.charFormat.styleFlags & ECharFormat::kBold);
        h.field.setHtmlText("z", true);
        EXPECT_EQ(bool(h.formatAt(0).styleFlags & ECharFormat::kBold), c.bold);
    }
}

TEST(RichEditHtml, BoldEndsAtItsClosingTag)
{
    HtmlField h(10);
    h.field.setHtmlText("<b>x</b>y", true);
    EXPECT_TRUE(h.formatAt(0).styleFlags & ECharFormat::kBold);
    EXPECT_FALSE(h.formatAt(1).styleFlags & ECharFormat::kBold);
}

TEST(RichEditHtml, FontSizes)
{
    struct Case {
        int32_t version;
        const char* size;
        int32_t twips;
    };
    const Case cases[] = { { 10, "+2", 280 }, { 10, "-2", 200 }, { 10, "200", 2540 }, { 12, "200", 4000 },
        { 10, "0", 20 }, { 10, "x", 240 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " v" + std::to_string(c.version));
        HtmlField h(c.version);
        std::string html = std::string("<font size=\"") + c.size + "\">x</font>";
        h.field.setHtmlText(html.c_str(), true);
        EXPECT_EQ(h.formatAt(0).size, -c.twips);
    }
}

TEST(RichEditHtml, ClosingParagraphLineBreaks)
{
    struct Case {
        int32_t version;
        uint32_t flags;
        const char* text;
    };
    const Case cases[] = {
        { 8, 0, "ab" },
        { 6, 0, "a\rb\r" },
        { 8, RichEdit::kMultiline, "a\rb\r" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        HtmlField h(c.version, c.flags);
        h.field.setHtmlText("<p>a</p><p>b</p>", true);
        EXPECT_EQ(h.text(), c.text);
    }
    HtmlField sbr(8, 0);
    sbr.field.setHtmlText("a<sbr>b", true);
    // The stored 13 ends the line but is never part of the extracted text.
    EXPECT_EQ(sbr.field.lineCount(), 2);
    EXPECT_EQ(sbr.text(), "ab");
}

TEST(RichEditHtml, ImagesFromVersionSeven)
{
    tbgc::test::GCFixture gc;
    HtmlField old(6);
    old.field.setCollector(gc.gc);
    old.field.setHtmlText("a<img src=\"x.png\">b", true);
    EXPECT_EQ(old.text(), "ab");
    EXPECT_TRUE(old.field.imageTags.empty());

    HtmlField h(9);
    h.field.setCollector(gc.gc);
    h.field.setHtmlText("a<img src=\"x.png\" width=\"10\" align=\"right\" alt=\"a cross\">b", true);
    EXPECT_EQ(h.text(), "a b");
    ASSERT_EQ(h.field.imageTags.size(), 1u);
    EXPECT_EQ(h.field.imageTags[0].position, 1);
    EXPECT_EQ(h.formatAt(1).imageTag, "<IMG SRC=\"x.png\" WIDTH=\"10\" ALT=\"a cross\" ALIGN=\"right\">");
    EXPECT_EQ(h.field.imageTags[0].alt, std::optional<std::string>("a cross"));
    EXPECT_EQ(h.formatAt(2).imageTag, "");
    EXPECT_TRUE(h.field.imageTags[0].isImageFile);
    EXPECT_FALSE(h.field.imageTags[0].id.has_value()) << "no id attribute";
    EXPECT_FALSE(h.field.imageTags[0].linkUrl.has_value()) << "outside a link";
    HtmlField linked(9);
    linked.field.setCollector(gc.gc);
    linked.field.setHtmlText("<a href=\"event:go\" target=\"t\"><img src=\"x.png\"></a>", true);
    ASSERT_EQ(linked.field.imageTags.size(), 1u);
    EXPECT_EQ(linked.field.imageTags[0].linkUrl, std::optional<std::string>("event:go"));
    EXPECT_EQ(linked.field.imageTags[0].linkTarget, "t");

    // A source without a picture or movie file is a library symbol; the id is kept.
    HtmlField symbol(9);
    symbol.field.setCollector(gc.gc);
    symbol.field.setHtmlText("<img src=\"star\" id=\"first\" checkPolicyFile=\"true\">", true);
    ASSERT_EQ(symbol.field.imageTags.size(), 1u);
    EXPECT_FALSE(symbol.field.imageTags[0].isImageFile);
    EXPECT_EQ(symbol.field.imageTags[0].id, std::optional<std::string>("first"));
    EXPECT_TRUE(symbol.field.imageTags[0].checkPolicyFile);
    EXPECT_FALSE(symbol.field.imageTags[0].alt.has_value());

    // The records are collected objects chained in tag order; a new import lets the old ones go,
    // and a field without a collector records none but keeps the placeholders.
    symbol.field.setHtmlText("<img src=\"one\">x<img src=\"two\">", true);
    ASSERT_EQ(symbol.field.imageTags.size(), 2u);
    RichEdit::ImageTag& first = symbol.field.imageTags.front();
    ASSERT_NE(first.next.get(), nullptr);
    EXPECT_EQ(first.next->source, "two");
    EXPECT_EQ(first.next->next.get(), nullptr);
    EXPECT_EQ(tbgc::GCObject::gcOf(&first), gc.gc);
    gc.collectWithoutStack();
    ASSERT_EQ(symbol.field.imageTags.size(), 2u);
    EXPECT_EQ(symbol.field.imageTags[1].source, "two");
    HtmlField none(9);
    none.field.setHtmlText("a<img src=\"x.png\">b", true);
    EXPECT_EQ(none.text(), "a b");
    EXPECT_TRUE(none.field.imageTags.empty());
}

// What the field's movie and the running script tell the import: the movie's sandbox kind, the
// player's code-page setting and the running script's compatibility flags.
class ImportHost final : public TextFieldHost {
public:
    bool hasScriptObject() override { return scriptObject; }
    void dispatchLinkEvent(const std::string&) override { }
    bool dispatchTextInput(const std::string&) override { return false; }
    void dispatchInteractionModeChange() override { }
    void submitLinkRequest(const std::string&, const std::string&) override { }
    int64_t playerTimeMs() override { return 0; }
    int32_t movieSandboxKind() override { return sandboxKind; }
    bool usesCodePage() override { return codePage; }
    bool scriptCompatibilityFlags(uint32_t& out) override
    {
        out = flags.value_or(0);
        return flags.has_value();
    }

    int32_t sandboxKind = -1;
    bool codePage = false;
    bool scriptObject = false;
    std::optional<uint32_t> flags;
};

TEST(RichEditHtml, WhatTheMovieAndTheRunningScriptDecide)
{
    tbgc::test::GCFixture gc;
    // Images are refused in the runtime's and the application's sandboxes (kinds 4 and 5).
    for (int32_t kind : { -1, 0, 3, 4, 5 }) {
        SCOPED_TRACE(kind);
        ImportHost host;
        host.sandboxKind = kind;
        HtmlField h(10);
        h.field.setCollector(gc.gc);
        h.field.setFieldHost(&host);
        h.field.setHtmlText("a<img src=\"x.png\">b", true);
        const bool refused = kind == 4 || kind == 5;
        EXPECT_EQ(h.text(), refused ? "ab" : "a b");
        EXPECT_EQ(h.field.imageTags.size(), refused ? 0u : 1u);
    }
    // Numeric entities: with the code-page setting on (from content version 6) a code is one or two
    // bytes of the system code page (Mac Roman: 0x96 is n with a tilde); otherwise it is the character
    // of that code.
    struct Entity {
        int32_t version;
        bool codePage;
        const char* html;
        const char16_t* units;
    };
    const Entity entities[] = {
        { 10, false, "&#150;", u"\u0096" },
        { 10, true, "&#150;", u"\u00f1" },
        { 10, true, "&#x41;", u"A" },
        { 10, true, "&#16706;", u"AB" },
        { 5, true, "&#65;", u"A" },
    };
    for (const Entity& e : entities) {
        SCOPED_TRACE(e.html + std::string(e.codePage ? " with the code page" : ""));
        ImportHost host;
        host.codePage = e.codePage;
        HtmlField h(e.version);
        h.field.setFieldHost(&host);
        h.field.setHtmlText(e.html, true);
        std::u16string units;
        for (int32_t i = 0; i < h.field.textLength(); ++i) {
            EChar c {};
            h.field.getChar(i, c);
            units += static_cast<char16_t>(c.ch);
        }
        EXPECT_EQ(units, e.units);
    }
    // The font size cap of 2540 twips: a running script lifts it with flag 0x100; without a script
    // core content version 12 does.
    struct Cap {
        int32_t version;
        std::optional<uint32_t> flags;
        int32_t twips;
    };
    const Cap caps[] = { { 10, std::nullopt, 2540 }, { 12, std::nullopt, 4000 }, { 10, 0x100u, 4000 }, { 12, 0u, 2540 },
        { 10, 0xfeffu, 2540 } };
    for (const Cap& c : caps) {
        SCOPED_TRACE(c.version);
        ImportHost host;
        host.flags = c.flags;
        HtmlField h(c.version);
        h.field.setFieldHost(&host);
        h.field.setHtmlText("<font size=\"200\">x</font>", true);
        EXPECT_EQ(h.formatAt(0).size, -c.twips);
    }
}

// A closing tag of a block style ends its paragraph with a line end in the format in force at the
// tag, even when a paragraph inside it already ended.
TEST(RichEditHtml, ClosingBlockStyleTakesTheCurrentFormat)
{
    TextStyleSheet sheet;
    TextStyle heading;
    heading.color = 0xff0000;
    sheet.styles["h"] = heading;
    HtmlField h(10);
    h.field.setStyleSheet(&sheet);
    h.field.setHtmlText("<h><p>x</p>y</h>", true);
    ASSERT_EQ(h.text(), "x\ry\r");
    EXPECT_EQ(h.formatAt(2).color & 0xffffffu, 0xff0000u) << "y";
    EXPECT_EQ(h.formatAt(3).color & 0xffffffu, 0xff0000u) << "the line end after y";
}

TEST(RichEditHtml, LinksAndLongHrefs)
{
    std::string href(200, 'h');
    std::string html = "<a href=\"" + href + "\" target=\"_blank\">x</a>";
    HtmlField seven(7);
    seven.field.setHtmlText(html.c_str(), true);
    EXPECT_EQ(seven.formatAt(0).url.size(), 128u);
    HtmlField eight(8);
    eight.field.setHtmlText(html.c_str(), true);
    EXPECT_EQ(eight.formatAt(0).url.size(), 200u);
    EXPECT_STREQ(eight.formatAt(0).target, "_blank");
}

TEST(RichEditHtml, StyleSheetClassesAndHiddenSpans)
{
    TextStyleSheet sheet;
    TextStyle hidden;
    hidden.display = TextStyle::kNone;
    sheet.styles[".secret"] = hidden;
    TextStyle big;
    big.size = 20;
    big.bold = true;
    big.display = TextStyle::kInline;
    sheet.styles[".big"] = big;
    HtmlField h(10);
    h.field.setStyleSheet(&sheet);
    const char* source = "a<span class=\"secret\">hidden</span><span class=\"big\">B</span>";
    h.field.setHtmlText(source, true);
    EXPECT_EQ(h.text(), "aB");
    EXPECT_EQ(h.formatAt(1).size, -400);
    EXPECT_TRUE(h.formatAt(1).styleFlags & ECharFormat::kBold);
    // With a style sheet the source comes back as it was given.
    EXPECT_EQ(h.field.getHtmlText(), source);
}

TEST(RichEditHtml, ExportImportExportIsStable)
{
    TextStyleSheet sheet;
    TextStyle heading;
    heading.size = 18;
    heading.color = 0x336699;
    heading.align = EParaFormat::kCenter;
    sheet.styles["h1"] = heading;
    TextStyle note;
    note.italic = true;
    note.letterSpacing = 1.5;
    note.display = TextStyle::kInline;
    sheet.styles[".note"] = note;

    const char* fixtures[] = {
        "<p align=\"right\">one <b>two</b> <i><u>three</u></i></p><p>four</p>",
        "<textformat leftmargin=\"10\" indent=\"-5\" tabstops=\"20,40\"><p>a\tb</p></textformat><li>item</li>",
        "<font face=\"Courier\" size=\"20\" color=\"#FF0000\">red <font size=\"10\">small</font> red</font>",
        "<a href=\"event:go\" target=\"t\">link</a> &amp; &quot;q&quot; &#x263A; &nbsp;",
        "<h1>Title</h1><p>Body <span class=\"note\">aside</span></p>",
        "<font kerning=\"1\" letterspacing=\"2\">k</font><img src=\"pic.jpg\" width=\"20\" height=\"10\">",
    };
    for (int32_t version : { 8, 10 }) {
        for (const char* fixture : fixtures) {
            SCOPED_TRACE(std::string(fixture) + " v" + std::to_string(version));
            HtmlField styled(version);
            styled.field.setStyleSheet(&sheet);
            styled.field.setHtmlText(fixture, true);
            std::string first = styled.field.exportHtml(0, styled.field.textLength());
            HtmlField plain(version);
            plain.field.setHtmlText(first.c_str(), true);
            std::string second = plain.field.getHtmlText();
            EXPECT_EQ(second, first);
            HtmlField again(version);
            again.field.setHtmlText(second.c_str(), true);
            EXPECT_EQ(again.field.getHtmlText(), second);
        }
    }
}

TEST(RichEditHtml, ExportDetails)
{
    HtmlField h(10);
    h.field.setHtmlText("<li>dot</li><textformat leftmargin=\"5\"><p>m</p></textformat>x&#160;y", true);
    std::string html = h.field.getHtmlText();
    EXPECT_NE(html.find("<LI><FONT"), std::string::npos) << html;
    EXPECT_NE(html.find("<TEXTFORMAT LEFTMARGIN=\"5\"><P ALIGN=\"LEFT\">"), std::string::npos) << html;
    EXPECT_NE(html.find("x&nbsp;y"), std::string::npos) << html;

    HtmlField old(5);
    old.field.setHtmlText("<li>dot</li>", true);
    EXPECT_EQ(old.field.getHtmlText().rfind("<P ALIGN=", 0), 0u);

    // Only bold changes: no new FONT tag.
    HtmlField bold(10);
    bold.field.setHtmlText("a<b>b</b>", true);
    std::string b = bold.field.getHtmlText();
    EXPECT_EQ(b.find("<FONT", b.find("<FONT") + 1), std::string::npos) << b;
}

// The kept selection of a field with a script object never outlives a shorter new text: HTML
// batched from content version 8 leaves it after the text, plain text keeps it within the text.
TEST(RichEditHtml, NewTextKeepsTheSavedSelectionWithinIt)
{
    struct Case {
        bool html;
        int32_t saved;
    };
    for (const Case& c : { Case { false, 2 }, Case { true, 2 } }) {
        SCOPED_TRACE(c.html ? "html" : "plain");
        ImportHost host;
        host.scriptObject = true;
        HtmlField h(10);
        h.field.setFieldHost(&host);
        if (!c.html)
            h.field.flags &= ~RichEdit::kHtml;
        h.field.setHtmlText("abcdef", c.html);
        h.field.setSelection(4, 6);
        ASSERT_EQ(h.field.savedSelectionEnd(), 6);
        h.field.setHtmlText("ab", c.html);
        EXPECT_EQ(h.field.savedSelectionStart(), c.saved);
        EXPECT_EQ(h.field.savedSelectionEnd(), c.saved);
    }
}

TEST(RichEditHtml, PlainTextImport)
{
    HtmlField h(10);
    h.field.flags &= ~RichEdit::kHtml;
    EXPECT_TRUE(h.field.setHtmlText("<b>a</b>\rb", false));
    EXPECT_EQ(h.text(), "<b>a</b>\rb");
    EXPECT_EQ(h.field.lineCount(), 2);
    EXPECT_FALSE(h.field.setHtmlText("<b>a</b>\rb", false));
}

} // namespace
} // namespace tapestry::test
