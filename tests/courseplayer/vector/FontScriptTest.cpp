// The vector fonts as script objects: glyphs drawn where the text puts them and decoded once,
// glyph indexes outside the font, and the font table the manager builds from "fonts.xml".

#include "generated/courseplayer/CoursePlayerLibrary/Ids/qdFonts.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qdVectorFont.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxFont.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxFontManager.h"
#include "runtime/display/DrawingCommandList.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

class FontScriptTest : public SlideTest {
protected:
    FontScriptTest() { DrawingCommandList::installHooks(); }
    double n(Atom object, const char* name) { return mvmplus::atomToNumber(get(object, name)); }
    // A font whose glyph 0 is the box from (0, -40) to (100, 0).
    Atom boxFont(const char* id = "f1")
    {
        return makeCourse(N::qxFont,
            { data(N::qdVectorFont,
                std::string("<font id='") + id
                    + "' name='Box'><glyphs><g i='0' c='65' p='^^$v$v%zx$v%zxnv%$vnv'/></glyphs></font>") });
    }
};

TEST_F(FontScriptTest, AGlyphIsDrawnAtThePenScaledAndDecodedOnce)
{
    Atom font = boxFont();
    EXPECT_EQ(text(get(font, "Name")), "Box");
    Atom target = plainSprite();
    call(font, "DrawGlyph", { num(0), target, num(10), num(20), num(0.5), num(0x336699), num(1) });
    Atom b = call(target, "getBounds", { target });
    EXPECT_EQ(n(b, "left"), 10);
    EXPECT_EQ(n(b, "right"), 60) << "outline x 100 at half scale from the pen";
    EXPECT_EQ(n(b, "top"), 0) << "outline y -40 at half scale above the line at 20";
    EXPECT_EQ(n(b, "bottom"), 20);
    Atom decoded = get(font, "m_arrVGlyphs");
    Atom glyph = item(decoded, 0);
    EXPECT_EQ(length(get(glyph, "vectorCmds")), 4u);
    call(font, "DrawGlyph", { num(0), target, num(200), num(20), num(0.5), num(0), num(1) });
    EXPECT_EQ(item(get(font, "m_arrVGlyphs"), 0), glyph) << "the second drawing reuses the decoded glyph";
    EXPECT_EQ(n(call(target, "getBounds", { target }), "right"), 250) << "glyphs accumulate in the target";
}

TEST_F(FontScriptTest, AnIndexOutsideTheFontIsTracedAndDrawsNothing)
{
    Atom font = boxFont();
    Atom target = plainSprite();
    traces();
    call(font, "DrawGlyph", { num(3), target, num(0), num(0), num(1), num(0), num(1) });
    EXPECT_EQ(traces(), std::vector<std::string> { "Glyph index out of range: 3" });
    EXPECT_EQ(n(call(target, "getBounds", { target }), "width"), 0);
    EXPECT_EQ(length(get(item(get(font, "m_arrVGlyphs"), 3), "vectorCmds")), 0u);
}

TEST_F(FontScriptTest, TheManagerKeysFontsByIdAndAlwaysTellsItsOwner)
{
    Atom loaded = record(handler, "qx_fonts_loaded");
    Atom manager = makeCourse(N::qxFontManager, { handler, stringAtom("") });
    EXPECT_EQ(count(loaded), 1u) << "no font file: the course goes on without vector fonts";
    set(manager, "m_dataFonts",
        data(N::qdFonts,
            "<fonts fontfactoryurl='x'><font id='aa' name='First'/><font id='bb' name='Other'/>"
            "<font id='aa' name='Second'/></fonts>"));
    call(manager, "InitData");
    EXPECT_EQ(count(loaded), 2u);
    EXPECT_EQ(text(get(call(manager, "GetFontById", { stringAtom("aa") }), "Name")), "Second");
    EXPECT_EQ(call(manager, "GetFontById", { stringAtom("zz") }), mvmplus::nullObjectAtom);

    set(manager, "m_dataFonts", data(N::qdFonts, "<fonts/>"));
    set(manager, "m_listFonts", plainObject());
    call(manager, "CreateFonts");
    EXPECT_EQ(count(loaded), 3u) << "an empty font file still reports";
    call(manager, "Destroy");
    EXPECT_EQ(get(manager, "m_listFonts"), mvmplus::nullObjectAtom);
}

} // namespace
} // namespace tapestry::test
