/*
 * Feeds definition bodies to RichEdit::initFromDefinition and checks the flags, formats, limits,
 * variable name and initial text the field takes from them. Most bodies are put together byte by
 * byte with DefinitionBytes, so a test must append values in the order the field reads them; the
 * flags at the front decide which values follow. The last test takes its body from the movie
 * writer instead, so writer and reader are checked against each other. Font face and style come in
 * through the Definition and not through the bytes.
 */
#include "runtime/text/richedit/RichEdit.h"

#include "tests/runtime/text/richedit/FakeTextDevice.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/TagBody.h"

#include <gtest/gtest.h>

namespace tapestry::test {
namespace {

// Builds a definition body (after the character id and bounds).
struct DefinitionBytes {
    std::vector<uint8_t> bytes;
    // Keeps the low eight bits of v and returns the builder, so that calls can be chained in
    // reading order.
    DefinitionBytes& u8(uint32_t v)
    {
        bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // Low byte first. The cast in u8 drops what lies above bit 15, so 0xffec is stored as ec ff
    // and reads back as the signed value -20.
    DefinitionBytes& u16(uint32_t v) { return u8(v & 0xff).u8(v >> 8); }
    // Writes the terminating zero too, so an empty string still takes one byte. The variable name
    // needs that byte even when the field has no variable.
    DefinitionBytes& str(const char* s)
    {
        for (; *s; ++s)
            u8(static_cast<uint8_t>(*s));
        return u8(0);
    }
};

TEST(RichEditSetup, NoFontGivesTheDefaultFace)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    DefinitionBytes d;
    // With no flag set the body is three bytes: two for the flags and one for the empty name.
    d.u16(0).str("");
    field.initFromDefinition({ d.bytes.data(), d.bytes.size() }, { 0, 2000, 0, 400 });
    EXPECT_EQ(field.charFormat.font.face, "Times New Roman");
    // The format holds the height negated: 240 is kept as -240.
    EXPECT_EQ(field.charFormat.size, -240);
    EXPECT_EQ(field.charFormat.color, 0xff000000u);
    EXPECT_EQ(field.initialText(), nullptr);
}

TEST(RichEditSetup, FontColourLayoutAndText)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    DefinitionBytes d;
    uint32_t flags = RichEdit::kHasFont | RichEdit::kHasTextColor | RichEdit::kHasMaxLength | RichEdit::kHasLayout
        | RichEdit::kHasText | RichEdit::kBorder | RichEdit::kWordWrap;
    // After the flags come font id 7, height 360, four colour bytes and the length limit 12. Each
    // is present because its flag is set; a value without its flag would shift all later reads.
    d.u16(flags).u16(7).u16(360).u8(0x11).u8(0x22).u8(0x33).u8(0xff).u16(12);
    // The layout is alignment 2 for centre, margins 40 and 60, indent 0xffec, which is -20 as a
    // signed value, and leading 100. The variable name and then the initial text close the body.
    d.u8(2).u16(40).u16(60).u16(0xffec).u16(100).str("score").str("hello");
    RichEdit::Definition definition { d.bytes.data(), d.bytes.size(), "Verdana", 0x41 };
    field.initFromDefinition(definition, { 0, 2000, 0, 400 });
    EXPECT_EQ(field.charFormat.size, -360);
    EXPECT_EQ(field.charFormat.font.face, "Verdana");
    EXPECT_EQ(field.charFormat.styleFlags & 0x43u, 0x41u);
    // The colour bytes are red, green, blue, alpha; alpha ends up in the top byte.
    EXPECT_EQ(field.charFormat.color, 0xff112233u);
    EXPECT_EQ(field.maxChars, 12);
    EXPECT_EQ(field.paraFormat.align, EParaFormat::kCenter);
    EXPECT_EQ(field.paraFormat.indent, -20);
    EXPECT_EQ(field.paraFormat.leading, 100);
    EXPECT_EQ(field.variableName(), "score");
    ASSERT_NE(field.initialText(), nullptr);
    EXPECT_EQ(*field.initialText(), "hello");
    // The background copies the border bit.
    EXPECT_TRUE(field.flags & RichEdit::kBackground);

    // An HTML field keeps the bold bit out of the format.
    DefinitionBytes h;
    h.u16(RichEdit::kHasFont | RichEdit::kHtml).u16(7).u16(240).str("");
    RichEdit html(&device, 10);
    html.initFromDefinition({ h.bytes.data(), h.bytes.size(), "Verdana", 0x41 }, { 0, 2000, 0, 400 });
    EXPECT_EQ(html.charFormat.styleFlags & 0x43u, 0x40u);
}

TEST(RichEditSetup, TruncatedDefinitionsReadZeros)
{
    FakeTextDevice device;
    DefinitionBytes d;
    // The body stops after the low byte of the height, with the colour, name and text it announces
    // left out.
    d.u16(RichEdit::kHasFont | RichEdit::kHasTextColor | RichEdit::kHasText).u16(7).u8(0x68);
    // Tries each prefix from zero to all five bytes, so the cut also falls inside the flags and
    // the font id.
    for (size_t n = 0; n <= d.bytes.size(); ++n) {
        SCOPED_TRACE(n);
        RichEdit field(&device, 10);
        field.initFromDefinition({ d.bytes.data(), n, "Verdana", 0 }, { 0, 2000, 0, 400 });
        EXPECT_EQ(field.variableName(), "");
        if (n == d.bytes.size()) {
            // The absent high byte of the height counts as zero, giving 0x0068. The announced
            // colour reads as four zeros, which differs from the opaque black of a field without a
            // colour flag.
            EXPECT_EQ(field.charFormat.size, -0x68);
            EXPECT_EQ(field.charFormat.color, 0u);
        }
    }
}

TEST(RichEditSetup, VersionSevenImportIgnoresTheLayoutValues)
{
    FakeTextDevice device;
    DefinitionBytes d;
    // Alignment 1 and left margin 200, with the other three layout values zero, so the margin
    // shows whether the layout was applied.
    d.u16(RichEdit::kHasLayout | RichEdit::kHtml).u8(1).u16(200).u16(0).u16(0).u16(0).str("");
    for (int32_t version : { 7, 8 }) {
        RichEdit field(&device, version);
        field.initFromDefinition({ d.bytes.data(), d.bytes.size() }, { 0, 2000, 0, 400 });
        // Cleared after set-up, so a 200 found below can only have been put back by setHtmlText.
        field.paraFormat.leftMargin = 0;
        field.setHtmlText("x", true);
        EXPECT_EQ(field.paraFormat.leftMargin, version >= 8 ? 200 : 0) << version;
    }
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

// The movie writer's DefineEditText, read back by the field's set-up.
TEST(RichEditSetup, ReadsTheMovieWritersDefinition)
{
    moviefile::EditTextDefinition def;
    def.id = 3;
    def.bounds = { 0, 4000, 0, 1000 };
    def.flags = RichEdit::kWordWrap | RichEdit::kMultiline | RichEdit::kHtml | RichEdit::kUseOutlines;
    def.fontId = 2;
    def.fontHeight = 480;
    def.color = 0xff0000ff;
    def.layout = moviefile::EditTextDefinition::Layout { 1, 20, 40, 60, -20 };
    def.variableName = "_root.message";
    def.initialText = "<b>hi</b>";
    std::vector<uint8_t> body = moviefile::defineEditTextBody(def);
    // The length of the id and bounds is measured by writing them alone, since the field expects
    // its body to start just behind them.
    size_t head = moviefile::TagBody().u16(def.id).rect(def.bounds).take().size();
    ASSERT_GT(body.size(), head);

    FakeTextDevice device(true);
    RichEdit field(&device, 10);
    field.initFromDefinition({ body.data() + head, body.size() - head, "Serif", 0 }, def.bounds);
    // The definition sets none of the four presence flags itself; the writer adds them for the
    // font, colour, layout and text it was given. The mask limits the comparison to the 16 bits a
    // body stores.
    EXPECT_EQ(field.flags & 0xffff,
        def.flags | RichEdit::kHasFont | RichEdit::kHasTextColor | RichEdit::kHasLayout | RichEdit::kHasText);
    EXPECT_EQ(field.charFormat.size, -480);
    EXPECT_EQ(field.charFormat.color, 0xff0000ffu);
    EXPECT_EQ(field.paraFormat.rightMargin, 40);
    // An HTML field takes its alignment from the HTML.
    EXPECT_EQ(field.paraFormat.align, EParaFormat::kLeft);
    EXPECT_EQ(field.variableName(), "_root.message");
    EXPECT_EQ(*field.initialText(), "<b>hi</b>");
    // The initial text is kept as markup, and parsing it leaves the two visible characters.
    field.setHtmlText(field.initialText()->c_str(), true);
    EXPECT_EQ(field.getTextRange(0, field.textLength(), nullptr), "hi");
}

} // namespace
} // namespace tapestry::test
