// The text blocks of a vector shape: placed by the shape's text commands, their variable text cut
// into live pieces, fitted into the box (never above its own size) and aligned in it, the bitmap
// form, links reported to the shape, the shadows and what the block answers as an animation target.

#include "generated/courseplayer/model/Ids/qdVectorShape.h"
#include "generated/courseplayer/objects/Ids/qxShapeText.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/vector/StreamWriting.h"

#include <cmath>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using namespace stream;

// Writes vector shapes as encoded command streams with text boxes and variables, has them drawn,
// and inspects the text blocks that result. A text command in the path names a box in the shape's
// text list; redrawing the shape runs the path, and its factory then holds the blocks for the
// tests to fetch. The data version chooses how coordinates are encoded, so it must be set before a
// shape is made. Faults in the data show up as trace lines, which the tests clear beforehand and
// compare afterwards.
const std::string kShapeVariables = "<variables><variable name='Score' type='number' value='7.456'/>"
                                    "<variable name='Max' type='number' value='10'/>"
                                    "<variable name='A' type='string' value='one'/>"
                                    "<variable name='Tag' type='string' value='&lt;b&gt;'/></variables>";

class ShapeTextTest : public SlideTest {
protected:
    ShapeTextTest() { base = slideBase("<slide id='s1' width='400' height='300'/>"); }
    // The version is kept on a class and not on the shapes, so a test that chose version 1 must
    // not leave it set; the other tests write the wide layout of version 2.
    ~ShapeTextTest() override { setVersion(2); }
    void setVersion(double version)
    {
        toplevel->setPublicProperty(courseClass(N::qxUtils)->toAtom(), "XMLVersion", num(version));
    }
    // A shape drawing `path` with the text boxes of `texts` (textdata elements) in its text list.
    Atom shape(const std::u16string& path, const std::string& texts)
    {
        // The counter gives every shape an id of its own, since several are made beneath one base
        // within a single test.
        Atom record = data(N::qdVectorShape,
            "<vectorshape id='v" + std::to_string(++made)
                + "' xscale='100' yscale='100' alpha='100' width='120' height='60'><data><vectordata><path>"
                + narrow(path) + "</path></vectordata></data><textlib>" + texts + "</textlib>" + kShapeVariables
                + "</vectorshape>");
        Atom v = makeCourse(N::qxVectorShape, { handler, base, record, base });
        // The path is run here. Before this the factory has no text blocks to hand out.
        call(v, "Redraw");
        return v;
    }
    // The CDATA section carries markup and ampersand references through the XML parser untouched,
    // so the text block itself interprets them. A box given by the caller replaces the default
    // size entirely, so it has to state both width and height.
    static std::string varText(const std::string& id, const std::string& source, const std::string& box = "")
    {
        return "<textdata id='" + id + "' type='vartext' "
            + (box.empty() ? std::string("width='200' height='100'") : box) + "><vartext><![CDATA[" + source
            + "]]></vartext></textdata>";
    }
    // The text command: id, place, rotation and shadow flag, in the layout of the data version.
    static std::u16string addText(
        const char* id, double x, double y, double rotation, char shadow, bool wide = true, char16_t command = u'4')
    {
        std::u16string out(1, command);
        // Exactly two characters are copied, so ids in these tests must have two; a longer one
        // would be cut.
        out += std::u16string(id, id + 2);
        // The wide layout writes each coordinate with the same encoding as the rotation. The
        // narrow one writes whole numbers of size 2 and drops any fraction, while the rotation
        // keeps its form in both.
        out += wide ? F(x) + F(y) : S(int64_t(x), 2) + S(int64_t(y), 2);
        out += F(rotation);
        out += char16_t(shadow);
        return out;
    }
    Atom factory(Atom v) { return get(v, "m_oVectorFactory"); }
    // Needs a text that was placed in the drawing; a reflection text is kept in another list and
    // is not found here.
    Atom firstText(Atom v) { return item(get(factory(v), "TextSprites"), 0); }
    // Fixed text and variable values come back in one list, in reading order, which shows where
    // the source was cut.
    std::vector<std::string> pieces(Atom t)
    {
        std::vector<std::string> out;
        Atom list = get(t, "m_arrTextData");
        for (uint32_t i = 0; i < length(list); ++i)
            out.push_back(text(item(list, i)));
        return out;
    }
    double n(Atom object, const char* name) { return mvmplus::atomToNumber(get(object, name)); }
    Atom base = mvmplus::nullObjectAtom;
    int made = 0;
};

TEST_F(ShapeTextTest, TheTextCommandPlacesTheBoxInEitherLayoutAndTheStreamStaysInStep)
{
    struct Case {
        double version;
        char shadow;
        bool wideLayout;
    };
    // Just the character '1' turns the shadow on; the 'x' case shows that another character is
    // read past as no shadow rather than upsetting the stream.
    for (const Case c : { Case { 1, '1', false }, Case { 2, '1', true }, Case { 2, 'x', true } }) {
        SCOPED_TRACE(c.version);
        setVersion(c.version);
        traces();
        // A fill and a rectangle follow the text: read out of step, they would be unknown commands.
        Atom v = shape(addText("T1", 12, 30, 15, c.shadow, c.wideLayout) + solidFill(0x3366CC) + rect(0, 0, 20, 10),
            varText("T1", "plain"));
        EXPECT_EQ(traces(), std::vector<std::string> {});
        ASSERT_EQ(length(get(factory(v), "TextSprites")), 1u);
        Atom t = firstText(v);
        EXPECT_EQ(get(t, "parent"), get(factory(v), "DisplaySprite"));
        EXPECT_EQ(n(t, "x"), 12);
        EXPECT_EQ(n(t, "y"), 30);
        EXPECT_NEAR(n(t, "rotation"), 15, 1e-3);
        EXPECT_EQ(flag(t, "EnableShadow"), c.shadow == '1');
        EXPECT_EQ(get(t, "StageObject"), v);
        EXPECT_EQ(text(call(t, "toString")), "qxSprite:qxShapeText");
    }
}

TEST_F(ShapeTextTest, AnUnknownTextIdIsTracedAndAReflectionTextStaysOutOfTheDrawing)
{
    traces();
    // X9 has no entry in the text list, and the command '7' places T1 as a reflection. The fill
    // and rectangle behind them are there to reveal a reader that lost its place after the unknown
    // id.
    Atom v
        = shape(addText("X9", 0, 0, 0, '0') + addText("T1", 5, 5, 0, '0', true, u'7') + solidFill(0) + rect(0, 0, 4, 4),
            varText("T1", "mirror"));
    // Exactly one line: the unknown id is reported and the rest of the path is still understood.
    EXPECT_EQ(
        traces(), std::vector<std::string> { "ERROR: The vector text with text id X9 does not exist for this shape." });
    Atom f = factory(v);
    EXPECT_EQ(length(get(f, "TextSprites")), 0u);
    ASSERT_EQ(length(get(f, "m_arrReflectionShapes")), 1u);
    Atom mirror = item(get(f, "m_arrReflectionShapes"), 0);
    EXPECT_EQ(get(mirror, "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(n(mirror, "x"), 5);

    // A redraw destroys the texts of the last run and starts the lists again.
    call(f, "Redraw", { get(get(get(v, "m_dataStageObject"), "data"), "vectordata") });
    // One and not two: the list is emptied before the path runs again, and the entry is a new
    // object, so a reference held from the earlier run is out of date.
    EXPECT_EQ(length(get(f, "m_arrReflectionShapes")), 1u);
    EXPECT_NE(item(get(f, "m_arrReflectionShapes"), 0), mirror);
}

TEST_F(ShapeTextTest, VariableTextIsCutIntoPiecesThatFollowTheShapesVariables)
{
    struct Case {
        const char* source;
        std::vector<std::string> pieces;
        size_t records;
    };
    // References split the source so that text and values alternate, with text at both ends even
    // if empty: two references give five pieces. Records are counted by variable and not by use,
    // so A used twice gives one. A name that no variable has leaves the source whole, and the
    // number 7.456 is shown rounded as 7.46.
    const Case cases[] = {
        { "Score: &Score; of &Max;", { "Score: ", "7.46", " of ", "10", "" }, 2 },
        { "&A; &A;", { "", "one", " ", "one", "" }, 1 },
        { "Tom &amp; Jerry;", { "Tom &amp; Jerry;" }, 0 },
        { "&Missing; stays", { "&Missing; stays" }, 0 },
        { "no references", { "no references" }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Atom t = firstText(shape(addText("T1", 0, 0, 0, '0'), varText("T1", c.source)));
        EXPECT_TRUE(flag(t, "VarText"));
        EXPECT_EQ(pieces(t), c.pieces);
        EXPECT_EQ(length(get(t, "m_arrReplace")), c.records);
    }

    Atom v = shape(addText("T1", 0, 0, 0, '0'), varText("T1", "&A; &A; &Tag;"));
    Atom t = firstText(v);
    Atom a = call(v, "GetVariable", { stringAtom("A"), mvmplus::falseAtom });
    set(a, "Value", stringAtom("two"));
    // The pieces are checked after this notification, which follows the new value. Both uses of A
    // must change from the one record, and three references give seven pieces.
    call(a, "NotifyValueChanged");
    EXPECT_EQ(pieces(t), (std::vector<std::string> { "", "two", " ", "two", " ", "<b>", "" }));
    // The XML entities in the Tag variable decode to a real tag, which must appear as three
    // characters and not make the text bold.
    EXPECT_EQ(text(get(get(t, "m_tfText"), "text")), "two two <b>") << "a value is shown as text, not markup";
}

TEST_F(ShapeTextTest, PropertyReferencesReadTheShapeOrTraceAnUnknownObject)
{
    traces();
    // The part before the dot names an object and the part behind it a property. With no such
    // object, the reference stays in the text as written and is reported.
    Atom v = shape(addText("T1", 0, 0, 0, '0'), varText("T1", "w &Nobody.$x;"));
    Atom t = firstText(v);
    EXPECT_EQ(pieces(t), (std::vector<std::string> { "w &Nobody.$x;" }));
    std::vector<std::string> lines = traces();
    ASSERT_FALSE(lines.empty());
    // Just the last line is compared, so the lookup may trace others before it.
    EXPECT_EQ(lines.back(), "ERROR: Could not find the object 'Nobody' in the context " + text(get(v, "AbsoluteId")));
}

TEST_F(ShapeTextTest, TheFitNeverGrowsTheTextAndTheBoxPlacesItByItsAlignment)
{
    // Fits at once: stays at scale 1 (the text object would try one step larger).
    Atom roomy = firstText(shape(addText("T1", 0, 0, 0, '0'), varText("T1", "short", "width='200' height='100'")));
    Atom field = get(roomy, "m_tfText");
    EXPECT_EQ(n(field, "scaleX"), 1);
    EXPECT_EQ(get(field, "parent"), roomy);

    // Too tall for its box: shrinks in coarse steps, then finer ones, to below 1.
    std::string tall = "<p>one</p><p>two</p><p>three</p><p>four</p><p>five</p><p>six</p>";
    // Six paragraphs in a box 30 high cannot fit at full size, which forces the shrinking. The
    // scale is expected to stop no lower than 0.05.
    Atom cramped = firstText(shape(addText("T1", 0, 0, 0, '0'), varText("T1", tall, "width='200' height='30'")));
    Atom small = get(cramped, "m_tfText");
    double scale = n(small, "scaleX");
    EXPECT_LT(scale, 1);
    EXPECT_GE(scale, 0.05);
    EXPECT_LE(n(small, "height"), 30 + 1e-6);
    // The outer width stays that of the box while the scale falls, so the field is widened to make
    // up for it: at scale 0.5 it would be 400 wide in its own units, and lines wrap later.
    EXPECT_NEAR(n(small, "width"), 200, 1e-6) << "scale " << scale;

    for (const char* align : { "top", "center", "bottom" }) {
        SCOPED_TRACE(align);
        Atom t = firstText(shape(addText("T1", 0, 0, 0, '0'),
            varText("T1", "two<br/>lines", std::string("width='200' height='100' valign='") + align + "'")));
        Atom f = get(t, "m_tfText");
        double h = n(f, "height");
        // For a text 41 high in the box of 100, top gives 0, center gives 29.5 rounded up plus
        // one, 31, and bottom gives 59. The comparison is exact, so the rounding and the extra
        // pixel are part of the rule.
        double expected = std::string(align) == "top" ? 0
            : std::string(align) == "center"          ? std::ceil((100 - h) * 0.5) + 1
                                                      : 100 - h;
        EXPECT_EQ(n(f, "y"), expected);
    }
}

TEST_F(ShapeTextTest, TheBitmapFormCopiesTheFieldAtItsScaleAndATooLargeOneIsSkipped)
{
    Atom t = firstText(shape(addText("T1", 0, 0, 0, '0'), varText("T1", "bitmap")));
    Atom field = get(t, "m_tfText");
    call(t, "UpdateBitmapText", { num(0.5) });
    Atom holder = get(t, "m_spText");
    ASSERT_EQ(n(holder, "numChildren"), 1);
    Atom bitmap = call(holder, "getChildAt", { num(0) });
    // The bitmap takes the field's width cut to whole pixels; the 0.5 passed above does not halve
    // it.
    EXPECT_EQ(n(get(bitmap, "bitmapData"), "width"), std::trunc(n(field, "width")));
    // The holder takes no mouse input, so the copied picture can't become the target of a click.
    EXPECT_FALSE(flag(holder, "mouseEnabled"));

    // The runtime refuses the size: traced, nothing drawn, no script error.
    set(field, "width", num(100000));
    traces();
    call(t, "UpdateBitmapText", { num(1) });
    // The bitmap from the first call is gone too: the holder is emptied even when the new one
    // can't be made.
    EXPECT_EQ(n(holder, "numChildren"), 0);
    EXPECT_EQ(traces().size(), 1u);
}

TEST_F(ShapeTextTest, ShadowsIosTextAndTheUnsupportedKind)
{
    Atom t = firstText(shape(addText("T1", 0, 0, 0, '1'), varText("T1", "shadowed")));
    EXPECT_EQ(length(get(t, "filters")), 0u) << "the shadow comes with the next redraw";
    // The flag is read with the text command, but the filter appears when the block itself is
    // redrawn.
    call(t, "Redraw");
    Atom filters = get(t, "filters");
    ASSERT_EQ(length(filters), 1u);
    EXPECT_EQ(n(item(filters, 0), "color"), 0);
    EXPECT_NEAR(n(item(filters, 0), "alpha"), 0.35, 0.01);

    // The iOS replacement text wins with its white shadow.
    Atom ios = makeCourse(N::qxShapeText,
        { mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, handler, mvmplus::trueAtom,
            stringAtom("Tap to start"), num(200), num(50) });
    // Made without a shape or a record, from the text and size alone, and its shadow is present
    // without the redraw that the block above needed.
    Atom white = item(get(ios, "filters"), 0);
    EXPECT_EQ(n(white, "color"), 0xFFFFFF);
    EXPECT_EQ(n(white, "angle"), 90);
    // Compares the beginning only, so the field may hold something after the words.
    EXPECT_EQ(text(get(get(ios, "m_tfText"), "text")).rfind("Tap to start", 0), 0u);

    traces();
    Atom emf = firstText(shape(addText("T1", 0, 0, 0, '0'), "<textdata id='T1' type='emftext'/>"));
    std::vector<std::string> lines = traces();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("ERROR: The emf text is not supported: ", 0), 0u);
    // The block is still made and listed for the unsupported kind, so it can be fetched, but it
    // has no content.
    EXPECT_EQ(n(emf, "numChildren"), 0);
}

TEST_F(ShapeTextTest, LinksReportToTheShapeAndTheBlockAnswersAsAnAnimationTarget)
{
    // The record has links but neither a box nor words, so what follows depends on the link data
    // alone.
    Atom v = shape(addText("T1", 0, 0, 0, '0'),
        "<textdata id='T1' type='vectortext'><linkdata><link id='L1'/><link id='L2'/></linkdata></textdata>");
    Atom t = firstText(v);
    Atom links = get(t, "Links");
    ASSERT_EQ(length(links), 2u);
    EXPECT_EQ(text(get(item(links, 1), "LinkId")), "L2");
    EXPECT_EQ(get(item(links, 0), "parent"), t);
    EXPECT_TRUE(flag(factory(v), "HasLinkText"));

    // The listener is on the shape, although the call is made on the block: link events must
    // arrive at the shape.
    Atom released = keep(v, "onlinkrelease");
    call(t, "DoLinkEvent", { item(links, 1), stringAtom("onlinkrelease") });
    std::vector<Atom> events = kept(released);
    ASSERT_EQ(events.size(), 1u);

    // A link without a text of its own leaves the words and the rest of the drawing in place.
    Atom display = get(t, "DisplaySprite");
    ASSERT_NE(display, mvmplus::nullObjectAtom);
    // The first link has no replacement text for the rollover. Hiding the normal drawing here
    // would leave nothing to see, so it has to stay visible and attached.
    call(t, "DoLinkEvent", { item(links, 0), stringAtom("onlinkrollover") });
    EXPECT_TRUE(flag(display, "visible"));
    EXPECT_EQ(get(display, "parent"), t);

    set(t, "scaleX", num(3));
    // The answer is 100 although the sprite has just been scaled by 3, so it does not come from
    // the sprite's own scale. An unknown property gives null.
    EXPECT_EQ(mvmplus::atomToNumber(call(t, "GetProperty", { stringAtom("ScaleX") })), 100);
    EXPECT_EQ(mvmplus::atomToNumber(call(t, "GetProperty", { stringAtom("Rotation") })), 0);
    EXPECT_EQ(call(t, "GetProperty", { stringAtom("Nothing") }), mvmplus::nullObjectAtom);
    // Null even though the shape declares Score: the block does not pass the question on to its
    // shape.
    EXPECT_EQ(call(t, "GetVariable", { stringAtom("Score") }), mvmplus::nullObjectAtom);
}

} // namespace
} // namespace tapestry::test
