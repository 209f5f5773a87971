// The vector fonts as script objects: glyphs drawn where the text puts them and decoded once,
// glyph indexes outside the font, and the font table the manager builds from "fonts.xml".

#include "generated/courseplayer/library/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "generated/courseplayer/model/Ids/qdFonts.h"
#include "generated/courseplayer/model/Ids/qdVectorData.h"
#include "generated/courseplayer/model/Ids/qdVectorFont.h"
#include "generated/courseplayer/objects/Ids/qxShapeText.h"
#include "generated/courseplayer/vector/Ids/qxFont.h"
#include "generated/courseplayer/vector/Ids/qxFontManager.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/vector/StreamWriting.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Base of the two fixtures further down, which reuse its number reader and its one-glyph font.
class FontScriptTest : public SlideTest {
protected:
    // Reads a property as a number, so a test can compare it with a plain double.
    double n(Atom object, const char* name) { return mvmplus::atomToNumber(get(object, name)); }
    // A font whose glyph 0 is the box from (0, -40) to (100, 0).
    Atom boxFont(const char* id = "f1")
    {
        // Each call builds a separate font object, so glyphs decoded by one test's font are not
        // found in another's. The id goes into the XML only and plays no part in drawing a glyph
        // directly.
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
    // The arguments run: glyph index, target sprite, pen x and y, scale, colour. With the pen at
    // (10, 20) and scale 0.5, the box covers x from 10 to 10 + 100 * 0.5 = 60 and y from 20 - 40 *
    // 0.5 = 0 to 20.
    call(font, "DrawGlyph", { num(0), target, num(10), num(20), num(0.5), num(0x336699), num(1) });
    Atom b = call(target, "getBounds", { target });
    EXPECT_EQ(n(b, "left"), 10);
    EXPECT_EQ(n(b, "right"), 60) << "outline x 100 at half scale from the pen";
    EXPECT_EQ(n(b, "top"), 0) << "outline y -40 at half scale above the line at 20";
    EXPECT_EQ(n(b, "bottom"), 20);
    Atom decoded = get(font, "m_arrVGlyphs");
    // Kept to be compared by identity after the second drawing: an equal glyph decoded anew would
    // be a different object and fail the check.
    Atom glyph = item(decoded, 0);
    EXPECT_EQ(length(get(glyph, "vectorCmds")), 4u);
    // Pen, colour and position differ from the first call, so what is reused is the outline and
    // not a finished drawing. The right edge moves to 200 + 100 * 0.5 = 250.
    call(font, "DrawGlyph", { num(0), target, num(200), num(20), num(0.5), num(0), num(1) });
    EXPECT_EQ(item(get(font, "m_arrVGlyphs"), 0), glyph) << "the second drawing reuses the decoded glyph";
    EXPECT_EQ(n(call(target, "getBounds", { target }), "right"), 250) << "glyphs accumulate in the target";
}

TEST_F(FontScriptTest, AnIndexOutsideTheFontIsTracedAndDrawsNothing)
{
    Atom font = boxFont();
    Atom target = plainSprite();
    // Reading the traces also empties them, so the next reading holds only what DrawGlyph wrote.
    traces();
    call(font, "DrawGlyph", { num(3), target, num(0), num(0), num(1), num(0), num(1) });
    EXPECT_EQ(traces(), std::vector<std::string> { "Glyph index out of range: 3" });
    EXPECT_EQ(n(call(target, "getBounds", { target }), "width"), 0);
    // The bad index still gets an entry in the decoded list, a glyph with no commands, so later
    // code finds an object there and not a gap.
    EXPECT_EQ(length(get(item(get(font, "m_arrVGlyphs"), 3), "vectorCmds")), 0u);
}

TEST_F(FontScriptTest, TheManagerKeysFontsByIdAndAlwaysTellsItsOwner)
{
    // The recorder has to be in place before the manager is made, because the first report already
    // comes during construction.
    Atom loaded = record(handler, "qx_fonts_loaded");
    Atom manager = makeCourse(N::qxFontManager, { handler, stringAtom("") });
    EXPECT_EQ(count(loaded), 1u) << "no font file: the course goes on without vector fonts";
    set(manager, "m_dataFonts",
        data(N::qdFonts,
            "<fonts fontfactoryurl='x'><font id='aa' name='First'/><font id='bb' name='Other'/>"
            "<font id='aa' name='Second'/></fonts>"));
    // Builds the table from the data set by hand and reports a second time. The id "aa" occurs
    // twice in that data and the later font wins, so "Second" is found and "First" is not.
    call(manager, "InitData");
    EXPECT_EQ(count(loaded), 2u);
    EXPECT_EQ(text(get(call(manager, "GetFontById", { stringAtom("aa") }), "Name")), "Second");
    EXPECT_EQ(call(manager, "GetFontById", { stringAtom("zz") }), mvmplus::nullObjectAtom);

    set(manager, "m_dataFonts", data(N::qdFonts, "<fonts/>"));
    set(manager, "m_listFonts", plainObject());
    // Called directly on an empty font list, with a new object as the table, so the fonts of the
    // first round are gone. The count still rises from 2 to 3: the owner waits for this event
    // whether or not there are fonts.
    call(manager, "CreateFonts");
    EXPECT_EQ(count(loaded), 3u) << "an empty font file still reports";
    call(manager, "Destroy");
    EXPECT_EQ(get(manager, "m_listFonts"), mvmplus::nullObjectAtom);
}

TEST_F(FontScriptTest, TheCoursesFontsLoadThroughTheHandlerWhichAnswersThemById)
{
    set(handler, "m_dataContent", data(N::qdContent, "<content qxversion='1.2' lumenfonts=''/>"));
    Atom loaded = record(handler, "qx_fonts_loaded");
    // Asked before any manager exists, the handler answers null and does not fail.
    EXPECT_EQ(call(handler, "GetFontById", { stringAtom("f1") }), mvmplus::nullObjectAtom) << "no fonts yet";
    // The event arrives within this call, without a frame in between, and the new manager is left
    // in the handler's m_oFontManager.
    call(handler, "LoadVectorFonts");
    EXPECT_EQ(count(loaded), 1u) << "the course names no font file: it goes on without vector fonts";
    Atom manager = get(handler, "m_oFontManager");
    ASSERT_NE(manager, mvmplus::nullObjectAtom);
    set(manager, "m_dataFonts", data(N::qdFonts, "<fonts><font id='f1' name='Box'/></fonts>"));
    // Feeds the handler's own manager, so the lookups below pass from the handler through the
    // manager to the font.
    call(manager, "InitData");
    EXPECT_EQ(text(get(call(handler, "GetFontById", { stringAtom("f1") }), "Name")), "Box");
    EXPECT_EQ(call(handler, "GetFontById", { stringAtom("zz") }), mvmplus::nullObjectAtom);
}

// Vector text records ("i") drawn through a shape's factory with the course's fonts.
class VectorTextTest : public FontScriptTest {
protected:
    // Hands the handler a filled font manager, since the factory gets only the handler and must
    // find the fonts through it. The glyph here has no index attribute, yet the records can draw
    // it as glyph 0.
    VectorTextTest()
    {
        Atom manager = makeCourse(N::qxFontManager, { handler, stringAtom("") });
        set(manager, "m_dataFonts",
            data(N::qdFonts,
                "<fonts><font id='f1' name='Box'><glyphs><g p='^^$v$v%zx$v%zxnv%$vnv'/></glyphs></font></fonts>"));
        call(manager, "InitData");
        set(handler, "m_oFontManager", manager);
    }
    // XMLVersion is a static that one test lowers to 1. Restoring it in the destructor also works
    // when an assertion ends that test early.
    ~VectorTextTest() override { setStatic("XMLVersion", num(2)); }
    // Draws the stream and answers the bounds of its first fill sprite in its own space.
    Atom drawn(const std::u16string& stream)
    {
        // A new factory for each stream, so the first entry of FillSprites belongs to this stream
        // and not to an earlier one.
        Atom f = makeCourse(N::qxVectorFactory, { handler, mvmplus::nullObjectAtom });
        call(f, "Redraw",
            { data(N::qdVectorData, "<vectordata><path>" + stream::narrow(stream) + "</path></vectordata>") });
        Atom fill = item(get(f, "FillSprites"), 0);
        return call(fill, "getBounds", { fill });
    }
};

TEST_F(VectorTextTest, ARecordDrawsItsGlyphsAlongItsLinesWithTheirOffsets)
{
    using namespace stream;
    // One glyph of a record: its advance, then its index in the font, here 0 in a single digit.
    auto glyph = [](double advance) { return F(advance) + U(0, 1); };
    // After the font id "f1" come the scale and the colour, later the number of lines (2), then
    // for each line its glyph count and start: 3 glyphs from (10, 50) and 4 from (10, 100). The
    // closing fields name two words, starting at glyphs 0 and 5.
    std::u16string record = u"if1" + F(0.5) + U(0x112233, 4) + U(60, 2) + U(1, 1) + U(2, 2) + U(3, 2) + F(10) + F(50)
        + U(4, 2) + F(10) + F(100) + U(2, 3) + U(1, 1) + U(0, 1) + U(5, 1);
    for (int i = 0; i < 3; ++i)
        record += glyph(60);
    // The "#" puts an offset of 2.5 before the first glyph of line two. Its box ends at 100 + 2.5
    // = 102.5, while the other boxes of that line end at 100.
    record += u"#" + F(2.5) + glyph(60) + glyph(60) + glyph(60) + glyph(60);
    traces();
    // The fill after the record checks that the reader stops exactly at the record's end; a field
    // too many or too few would garble these commands. Its rectangle lands in another fill sprite,
    // or the left edge would be 0 and not 10.
    Atom b = drawn(record + u"0" + U(1, 1) + solidFill(0) + rect(0, 0, 1, 1));
    EXPECT_EQ(traces(), std::vector<std::string> {});
    EXPECT_NEAR(n(b, "left"), 10, 1e-3);
    EXPECT_NEAR(n(b, "top"), 30, 1e-3) << "a box 40 high at half scale above the first line";
    // Advances are not scaled, only outlines are: the fourth pen position is 10 + 3 * 60 = 190,
    // and the box adds 100 * 0.5 = 50.
    EXPECT_NEAR(n(b, "right"), 240, 1e-3) << "the fourth glyph of line two";
    EXPECT_NEAR(n(b, "bottom"), 102.5, 1e-3) << "the glyph marked with an offset sits 2.5 lower";
}

TEST_F(VectorTextTest, AMissingFontIsTracedOncePerRecordFromVersionTwoAndPerGlyphBefore)
{
    using namespace stream;
    // Two glyphs on one line in an unknown font. From version two the record has a two-digit field
    // after the colour and a word count, here 0, after the lines.
    std::u16string second = u"izz" + F(1) + U(0, 4) + U(100, 2) + U(1, 1) + U(1, 2) + U(2, 2) + F(0) + F(0) + U(0, 3)
        + F(5) + U(0, 1) + F(5) + U(0, 1);
    traces();
    drawn(second);
    EXPECT_EQ(traces(), std::vector<std::string> { "ERROR: Could not find the font with id: zz" });
    // Has to be set before the next stream is drawn, because the version decides which fields the
    // reader expects.
    setStatic("XMLVersion", num(1));
    // The same text in the older layout, without the field after the colour and without the word
    // count. Its two glyphs give two traces, and these lack the "ERROR: " prefix.
    std::u16string first
        = u"izz" + F(1) + U(0, 4) + U(1, 1) + U(1, 2) + U(2, 2) + F(0) + F(0) + F(5) + U(0, 1) + F(5) + U(0, 1);
    drawn(first);
    EXPECT_EQ(traces(),
        (std::vector<std::string> { "Could not find the font with id: zz", "Could not find the font with id: zz" }));
}

// With text animations on, every glyph becomes a letter of a word, placed at home in the text.
TEST_F(VectorTextTest, WordStartsCountGlyphsOverTheWholeRecord)
{
    using namespace stream;
    Atom owner = makeCourse(N::qxShapeText);
    // The character lists belong to the text object and are passed to the factory, which fills
    // them while it draws.
    Atom chars = get(owner, "VectorChars");
    Atom f = makeCourse(N::qxVectorFactory,
        { handler, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom,
            mvmplus::falseAtom, chars });
    auto glyph = [](double advance) { return F(advance) + U(0, 1); };
    // Lines of 3 and 4 glyphs, with words starting at glyphs 0 and 5. The starts ignore line
    // breaks, so word one takes glyphs 0 to 4 (three of line one, two of line two) and word two
    // takes 5 and 6.
    std::u16string record = u"if1" + F(0.5) + U(0, 4) + U(100, 2) + U(1, 1) + U(2, 2) + U(3, 2) + F(10) + F(50)
        + U(4, 2) + F(20) + F(100) + U(2, 3) + U(1, 1) + U(0, 1) + U(5, 1);
    // Glyph 5, the first letter of the second word, carries an offset of 2.
    for (int i = 0; i < 7; ++i)
        record += (i == 5 ? u"#" + F(2) : u"") + glyph(60);
    call(f, "Redraw",
        { data(N::qdVectorData, "<vectordata><path>" + stream::narrow(record) + "</path></vectordata>"),
            mvmplus::trueAtom });
    Atom words = get(chars, "WordSprites");
    ASSERT_EQ(length(words), 2u);
    EXPECT_EQ(length(get(item(words, 0), "CharSprites")), 5u) << "the first word runs on into line two";
    Atom second = item(words, 1);
    EXPECT_EQ(length(get(second, "CharSprites")), 2u);
    EXPECT_EQ(n(second, "x"), 140) << "the third glyph of line two: 20 + 2 advances";
    // The word sits on the line itself; the letter's offset of 2 does not move it.
    EXPECT_EQ(n(second, "y"), 100);
    EXPECT_EQ(get(second, "parent"), owner);
    Atom letter = item(get(second, "CharSprites"), 1);
    EXPECT_EQ(get(letter, "parent"), second);
    // Letters are placed relative to their word: one advance of 60 from its start, not 200 in the
    // text.
    EXPECT_EQ(n(letter, "x"), 60);
    // Measured in the letter's own space: 40 * 0.5 = 20 above the pen, moved down by the offset of
    // 2, gives -18.
    Atom b = call(item(get(second, "CharSprites"), 0), "getBounds", { item(get(second, "CharSprites"), 0) });
    EXPECT_NEAR(n(b, "top"), -18, 1e-3) << "drawn in its letter sprite from the pen, 2 below the line";
    EXPECT_EQ(length(get(chars, "CharSprites")), 7u);
    EXPECT_EQ(get(f, "CharSprites"), get(chars, "CharSprites")) << "the factory's lists are the characters' own";
    EXPECT_EQ(get(f, "WordSprites"), words);

    // Without the font nothing is made, and the lists are still those of the (fresh) characters.
    Atom bare = get(makeCourse(N::qxShapeText), "VectorChars");
    // A second factory with lists of its own, so the words made above cannot be mistaken for
    // results of this drawing.
    Atom g = makeCourse(N::qxVectorFactory,
        { handler, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom,
            mvmplus::falseAtom, bare });
    std::u16string missing = record;
    // The two characters after "i" are the font id. Replacing them in place turns "f1" into "zz"
    // and leaves every later field where it was.
    missing[1] = u'z';
    missing[2] = u'z';
    traces();
    call(g, "Redraw",
        { data(N::qdVectorData, "<vectordata><path>" + stream::narrow(missing) + "</path></vectordata>"),
            mvmplus::trueAtom });
    // One trace for all seven glyphs, as XMLVersion is not lowered here.
    EXPECT_EQ(traces(), std::vector<std::string> { "ERROR: Could not find the font with id: zz" });
    EXPECT_EQ(length(get(bare, "WordSprites")), 0u);
    EXPECT_EQ(get(g, "WordSprites"), get(bare, "WordSprites"));
    EXPECT_EQ(get(g, "CharSprites"), get(bare, "CharSprites"));
}

// The course's font file read from the course's local copy: the handler's font manager loads it on a
// later frame, the course hears "qx_fonts_loaded", and a vector text draws with its glyphs.
class CourseFontFileTest : public FontScriptTest {
protected:
    // The origin is filled in before the context is built on pointers to it, and the context is
    // made current before anything is loaded.
    CourseFontFileTest()
    {
        // The course player runs as the application's content, which may read its local copies.
        appOrigin.kind = kSandboxApplication;
        appOrigin.url.set("app:/main.mov");
        appContext = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &appOrigin, &appOrigin);
        player.securityContexts().setCurrent(appContext.get());
        std::random_device seed;
        // Two random numbers in the name keep test runs at the same time out of each other's
        // folders.
        folder = std::filesystem::temp_directory_path()
            / ("tapestry-course-fonts-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        // The subfolder has the same name as the one given to the load manager below and used by
        // write(); the three must agree for a file to be found.
        std::filesystem::create_directories(folder / "P-F");
        set(courseClass(N::qxIOSPathUtils)->toAtom(), "CacheFolder", stringAtom(folder.string().c_str()));
        setStatic("LoadManager",
            makeCourse(N::qxLoadManager,
                { plainSprite(), stringAtom("P-F"), stringAtom("http://127.0.0.1:9/remote/"), mvmplus::falseAtom,
                    mvmplus::nullObjectAtom }));
    }
    ~CourseFontFileTest() override
    {
        // The body of a destructor runs before the members are destroyed, so the player lets go of
        // the context while it still exists.
        player.securityContexts().setCurrent(nullptr);
        std::error_code ignored;
        // With an error code a failed removal is ignored; the throwing form could end the whole
        // test run from within a destructor.
        std::filesystem::remove_all(folder, ignored);
    }
    void write(const std::string& name, const std::string& content)
    {
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before a load can start. Binary mode keeps the bytes as given.
        std::ofstream(folder / "P-F" / name, std::ios::binary) << content;
    }
    // Frames until the handler has answered (a few hundred at most).
    void framesUntil(const std::function<bool()>& done)
    {
        // The condition is tested before each frame, so nothing runs once the answer is there.
        // Running out of frames is not reported here; the caller has to check its counts
        // afterwards.
        for (int i = 0; i < 300 && !done(); ++i) {
            player.drainAsyncMessages(10);
            core->broadcastEnterFrame(nullptr);
        }
    }
    // Declared before the context that points to it, so it is destroyed after it.
    SecurityOrigin appOrigin;
    // Current in the player from the constructor to the destructor of the fixture.
    std::unique_ptr<SecurityContext> appContext;
    // Root of the local copies, made for one test and removed with all its contents.
    std::filesystem::path folder;
};

TEST_F(CourseFontFileTest, TheCoursesFontFileLoadsOnALaterFrameAndItsGlyphsDrawAVectorText)
{
    using namespace stream;
    // The second font has no glyphs at all and must still be listed under its id.
    write("fonts.xml",
        "<?xml version='1.0' encoding='UTF-8'?><fonts><font id='f1' name='Box'><glyphs>"
        "<g i='0' c='65' p='^^$v$v%zx$v%zxnv%$vnv'/></glyphs></font><font id='f2' name='Other'/></fonts>");
    set(handler, "m_dataContent", data(N::qdContent, "<content qxversion='2' lumenfonts='fonts.xml'/>"));
    Atom loaded = record(handler, "qx_fonts_loaded");
    // Recorded as well, so a failed load ends the wait at once and shows up as a failure, not as a
    // timeout.
    Atom failed = record(handler, "qx_fonts_load_error");
    call(handler, "LoadVectorFonts");
    EXPECT_EQ(count(loaded), 0u) << "the file is read on a later frame";
    framesUntil([&] { return count(loaded) + count(failed) > 0; });
    ASSERT_EQ(count(loaded), 1u);
    EXPECT_EQ(count(failed), 0u);
    EXPECT_EQ(text(get(call(handler, "GetFontById", { stringAtom("f1") }), "Name")), "Box");
    EXPECT_EQ(text(get(call(handler, "GetFontById", { stringAtom("f2") }), "Name")), "Other");
    EXPECT_EQ(call(handler, "GetFontById", { stringAtom("f3") }), mvmplus::nullObjectAtom);

    auto glyph = [](double advance) { return F(advance) + U(0, 1); };
    std::u16string record = u"if1" + F(0.5) + U(0x112233, 4) + U(60, 2) + U(1, 1) + U(2, 2) + U(3, 2) + F(10) + F(50)
        + U(4, 2) + F(10) + F(100) + U(2, 3) + U(1, 1) + U(0, 1) + U(5, 1);
    // No offsets this time, so the lowest edge is line two itself at 100. The right edge is again
    // 10 + 3 * 60 + 50 = 240.
    for (int i = 0; i < 7; ++i)
        record += glyph(60);
    Atom f = makeCourse(N::qxVectorFactory, { handler, mvmplus::nullObjectAtom });
    traces();
    // Without the second argument the glyphs go into a fill sprite and not into letter sprites,
    // although the record names its words.
    call(f, "Redraw",
        { data(N::qdVectorData,
            "<vectordata><path>" + narrow(record + u"0" + U(1, 1) + solidFill(0) + rect(0, 0, 1, 1))
                + "</path></vectordata>") });
    EXPECT_EQ(traces(), std::vector<std::string> {}) << "the text's font is the file's";
    Atom fill = item(get(f, "FillSprites"), 0);
    Atom b = call(fill, "getBounds", { fill });
    EXPECT_NEAR(n(b, "left"), 10, 1e-3);
    EXPECT_NEAR(n(b, "top"), 30, 1e-3) << "the file's box glyph, 40 high at half scale, above the first line";
    EXPECT_NEAR(n(b, "right"), 240, 1e-3) << "the fourth glyph of line two";
    EXPECT_NEAR(n(b, "bottom"), 100, 1e-3);
}

// A file that is read but lists no font must end in the same event as a full one, or a course
// waiting for it would never start.
TEST_F(CourseFontFileTest, AFontFileWithoutFontsStillLetsTheCourseGoOn)
{
    write("fonts.xml", "<?xml version='1.0' encoding='UTF-8'?><fonts/>");
    set(handler, "m_dataContent", data(N::qdContent, "<content qxversion='2' lumenfonts='fonts.xml'/>"));
    Atom loaded = record(handler, "qx_fonts_loaded");
    call(handler, "LoadVectorFonts");
    // Waits for success only: after a load error the loop would use up its frames and the count
    // below would fail.
    framesUntil([&] { return count(loaded) > 0; });
    EXPECT_EQ(count(loaded), 1u) << "the sample course's empty list: the course goes on without vector fonts";
    EXPECT_EQ(call(handler, "GetFontById", { stringAtom("f1") }), mvmplus::nullObjectAtom);
}

} // namespace
} // namespace tapestry::test
