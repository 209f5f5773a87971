// The vector shape: drawn by its own factory from its current state once it is ready, its
// accessible kind, the debug tools' view of its path, and a slide's shapes made by the slide's
// factory and drawn into one picture.

#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/animation/Ids/qxColorMatrixFilter.h"
#include "generated/courseplayer/animation/Ids/qxColorTransform.h"
#include "generated/courseplayer/model/Ids/qdVectorShape.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/vector/StreamWriting.h"
#include "tests/support/GoldenImage.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using namespace stream;

// Builds vector shapes from XML records and checks them through their script members, which the
// tests read, set and call by name. shape() wraps a path stream in a record and makes the object
// on a shared slide; a test then usually calls Redraw and looks at the sprites this leaves behind.
// The effects fixture below adds hand-planted text, reflection and word sprites, so that colour,
// alpha and scale changes can be followed part by part. The last test goes through a whole slide
// instead and compares its pixels with a stored picture.
class VectorShapeTest : public SlideTest {
protected:
    VectorShapeTest() { base = slideBase("<slide id='s1' width='200' height='110'/>"); }
    Atom shape(const std::string& attributes, const std::u16string& path, const std::string& more = "")
    {
        // The attributes land inside the opening tag, so they must be written as name='value'
        // pairs, while the extra markup follows the data element as its sibling. The record's size
        // stays 70 x 40 whatever the path draws, which lets a test tell a size taken from the
        // record from one measured on the drawing.
        Atom record = data(N::qdVectorShape,
            "<vectorshape id='v' xscale='100' yscale='100' alpha='100' width='70' height='40' " + attributes
                + "><data><vectordata><path>" + narrow(path) + "</path></vectordata></data>" + more + "</vectorshape>");
        return makeCourse(N::qxVectorShape, { handler, base, record, base });
    }
    Atom base = mvmplus::nullObjectAtom;
};

// A drawn shape given a text sprite (with its display sprite), a reflection and a word sprite, as
// its text and reflection drawing would make them.
struct ShapeParts {
    // The word sprite is made but not attached to the shape: a test that needs it puts it into
    // m_vecWordSprites itself.
    Atom shape, text, display, reflection, word;
};

class VectorShapeEffectsTest : public VectorShapeTest {
protected:
    // The flag goes into m_bPNGFallback: true makes the shape count as drawn in one picture, false
    // as drawn in separate parts.
    ShapeParts parts(bool picture)
    {
        ShapeParts p;
        p.shape = shape("", solidFill(0x3366CC) + rect(0, 0, 70, 40) + u"E");
        // The drawing has to come first, because it makes m_spShape and the fill sprite that
        // drawn() and fill() read. The path holds a single fill, so item 0 is the whole list.
        call(p.shape, "Redraw");
        p.display = hold(construct(mvmplus::api::ClassNumber::MovieClip));
        p.text = hold(construct(mvmplus::api::ClassNumber::MovieClip));
        set(p.text, "DisplaySprite", p.display);
        p.reflection = hold(construct(mvmplus::api::ClassNumber::Sprite));
        p.word = hold(construct(mvmplus::api::ClassNumber::Sprite));
        set(p.shape, "m_vecTextSprites", array({ p.text }));
        set(p.shape, "m_vecReflectionSprites", array({ p.reflection }));
        set(p.shape, "m_bPNGFallback", mvmplus::booleanAtom(picture));
        return p;
    }
    Atom drawn(const ShapeParts& p) { return get(p.shape, "m_spShape"); }
    Atom fill(const ShapeParts& p) { return item(get(p.shape, "m_vecFillSprites"), 0); }
    // Counts the filters on a target, so 0 means that no matrix reached it.
    uint32_t filters(Atom target) { return length(get(target, "filters")); }
    // A target that no transform has reached reads 1 here.
    double redMultiplier(Atom target)
    {
        return number(get(get(target, "transform"), "colorTransform"), "redMultiplier");
    }
    // The flags are passed on in the order text, border, fill. Inside this body the parameter
    // "number" hides the helper of that name, so the helper cannot be called here.
    Atom effect(uint32_t number, bool text, bool border, bool fill)
    {
        Atom made = makeCourse(
            number, { mvmplus::booleanAtom(text), mvmplus::booleanAtom(border), mvmplus::booleanAtom(fill) });
        // A multiplier of 1 would look the same as no transform at all, so the transform needs
        // another value to be seen. A matrix is recognised by its presence in the filter list and
        // needs no values.
        if (number == N::qxColorTransform)
            set(made, "redMultiplier", num(0.5));
        return made;
    }
};

TEST_F(VectorShapeEffectsTest, ColourEffectsReachThePartsTheirFlagsName)
{
    // Drawn as one picture: a fill matrix reaches the drawing alone, and leaves with the removal.
    ShapeParts one = parts(true);
    call(one.shape, "ApplyColorMatrix", { effect(N::qxColorMatrixFilter, false, false, true) });
    // The filter sits on the sprite that holds the drawing and not on the fill inside it; a filter
    // on both would be applied to the fill twice.
    EXPECT_EQ(filters(drawn(one)), 1u);
    EXPECT_EQ(filters(fill(one)), 0u);
    EXPECT_EQ(filters(one.text), 0u);
    EXPECT_EQ(filters(one.shape), 0u) << "the object itself is not filtered";
    call(one.shape, "RemoveColorMatrixes");
    EXPECT_EQ(filters(drawn(one)), 0u);
    // A text matrix does nothing to a picture; a text transform still reaches the text parts.
    call(one.shape, "ApplyColorMatrix", { effect(N::qxColorMatrixFilter, true, false, false) });
    EXPECT_EQ(filters(one.text), 0u);
    call(one.shape, "ApplyColorTransform", { effect(N::qxColorTransform, true, false, false) });
    EXPECT_EQ(redMultiplier(one.text), 0.5);
    EXPECT_EQ(redMultiplier(one.display), 0.5);
    EXPECT_EQ(redMultiplier(drawn(one)), 1);

    // Drawn in parts: text and fill targets, and the removal clears them all.
    ShapeParts split = parts(false);
    // Two flags at once: the text flag covers both the text sprite and its display sprite, and the
    // fill flag now reaches the fill sprite itself rather than the drawing as a whole.
    call(split.shape, "ApplyColorMatrix", { effect(N::qxColorMatrixFilter, true, false, true) });
    EXPECT_EQ(filters(split.text), 1u);
    EXPECT_EQ(filters(split.display), 1u);
    EXPECT_EQ(filters(fill(split)), 1u);
    call(split.shape, "ApplyColorTransform", { effect(N::qxColorTransform, false, false, true) });
    EXPECT_EQ(redMultiplier(fill(split)), 0.5);
    EXPECT_EQ(redMultiplier(split.text), 1);
    // Matrixes and transforms are removed by separate calls, so both are needed to bring every
    // part back.
    call(split.shape, "RemoveColorMatrixes");
    call(split.shape, "RemoveColorTransforms");
    // The counts are unsigned and cannot cancel out, so a sum of zero means that each of the three
    // is zero.
    EXPECT_EQ(filters(split.text) + filters(split.display) + filters(fill(split)), 0u);
    EXPECT_EQ(redMultiplier(fill(split)), 1);
}

TEST_F(VectorShapeEffectsTest, TheHotAreaTakesThePointerAndTheBoundsTakeInTheDrawing)
{
    // The path is larger than the record's 70 x 40 in both directions, so neither expected bound
    // can come from the record.
    Atom v = shape("", solidFill(0x3366CC) + rect(0, 0, 100, 50) + u"E");
    call(v, "Redraw");
    Atom click = get(v, "ClickArea");
    // Child 0 lies beneath all its siblings, so the click area covers none of the drawing.
    EXPECT_EQ(call(v, "getChildAt", { num(0) }), click) << "no background: the bottom child";
    // Alpha 0 hides the area but still lets it receive the pointer; setting visible to false would
    // stop that.
    EXPECT_EQ(number(click, "alpha"), 0);
    EXPECT_TRUE(flag(click, "mouseChildren")) << "double clicks off";
    EXPECT_EQ(call(click, "getChildAt", { num(0) }), get(v, "m_spHotArea"));

    Atom bounds = call(v, "GetBoundingRect");
    EXPECT_EQ(number(bounds, "width"), 100) << "the drawing is wider than the record's 70";
    EXPECT_EQ(number(bounds, "height"), 50);

    // The entrance mask masks the drawing through the compound mask, and leaves it again.
    call(v, "ApplyAnimationMask");
    // A display object has a single mask property, so the drawing is given the compound mask and
    // the entrance mask is looked up inside it.
    Atom compound = get(v, "m_spCompoundMask");
    EXPECT_EQ(get(get(v, "m_spShape"), "mask"), compound);
    EXPECT_TRUE(mvmplus::atomToBoolean(call(compound, "ContainsMask", { get(v, "AnimationMask") })));
    call(v, "RemoveAnimationMask");
    // With the entrance mask gone the property itself goes back to null, so no empty compound mask
    // is left to hide the drawing.
    EXPECT_EQ(get(get(v, "m_spShape"), "mask"), mvmplus::nullObjectAtom);
}

TEST_F(VectorShapeEffectsTest, ATurnedShapesBoundsAreItsDrawnPixelsMeasuredWithoutItsMask)
{
    Atom v = shape("", solidFill(0x3366CC) + rect(0, 0, 100, 50) + u"E");
    call(v, "Redraw");
    Atom straight = call(v, "GetGlobalRotatedBounds");
    EXPECT_EQ(number(straight, "width"), 100) << "not turned: the sprite's bounds";
    // Half of the drawn width: 100 / 2 = 50.
    EXPECT_EQ(number(v, "RotatedMidXOffset"), 50);

    // Drawn smaller than the record's 70 x 40 box: the turned box would be 40 x 70, the pixels 10 x 20.
    v = shape("", solidFill(0x3366CC) + rect(0, 0, 20, 10) + u"E");
    call(v, "Redraw");
    // The mask is put on before the turn, so the measurement below runs on a masked shape and has
    // to give the mask back afterwards.
    call(v, "ApplyAnimationMask");
    set(v, "rotation", num(90));
    Atom turned = call(v, "GetGlobalRotatedBounds");
    // A 20 x 10 drawing turned by 90 degrees is 10 wide and 20 high. Measuring pixels may be off
    // by one at an edge, hence the tolerance, which is still far too small to let the record's 40
    // x 70 pass.
    EXPECT_NEAR(number(turned, "width"), 10, 1);
    EXPECT_NEAR(number(turned, "height"), 20, 1);
    // Half of the turned height: 20 / 2 = 10.
    EXPECT_NEAR(number(v, "RotatedMidYOffset"), 10, 1);
    Atom compound = get(v, "m_spCompoundMask");
    EXPECT_TRUE(mvmplus::atomToBoolean(call(compound, "ContainsMask", { get(v, "AnimationMask") })))
        << "the entrance mask is back";
    EXPECT_EQ(get(get(v, "m_spShape"), "mask"), compound);
}

TEST_F(VectorShapeEffectsTest, AlphaReachesTheDrawnPartsAndNotTheObject)
{
    ShapeParts p = parts(false);
    // The argument is a percentage, while the display property runs from 0 to 1, so 50 becomes
    // 0.5.
    call(p.shape, "UpdateAlpha", { num(50) });
    for (Atom part : { drawn(p), p.text, p.display, p.reflection })
        EXPECT_EQ(number(part, "alpha"), 0.5);
    // Alpha multiplies down the display tree: if the object took 0.5 as well, its drawing would
    // show at 0.5 * 0.5 = 0.25.
    EXPECT_EQ(number(p.shape, "alpha"), 1);
}

TEST_F(VectorShapeEffectsTest, AZeroScaleOnAShapeWithWordSpritesKeepsScaleOneAndHidesTheDrawing)
{
    ShapeParts p = parts(false);
    // Without letter or word sprites a zero scale is a zero scale.
    set(p.shape, "scaleX", num(0));
    // The word sprite exists by now but is not in the shape's list, so the zero goes straight
    // through and nothing has to be hidden.
    EXPECT_EQ(number(p.shape, "scaleX"), 0);
    EXPECT_TRUE(flag(drawn(p), "visible"));
    set(p.shape, "scaleX", num(1));

    set(p.shape, "m_vecWordSprites", array({ p.word }));
    set(p.shape, "scaleX", num(0));
    EXPECT_EQ(number(p.shape, "scaleX"), 0) << "reads the scale asked for";
    // For an unturned object the matrix entry "a" is the horizontal scale. A real zero here would
    // flatten the word sprites too, so the drawing and the text are hidden instead.
    EXPECT_EQ(number(get(get(p.shape, "transform"), "matrix"), "a"), 1) << "the display keeps the scale 1";
    EXPECT_FALSE(flag(drawn(p), "visible"));
    EXPECT_FALSE(flag(p.text, "visible"));
    EXPECT_TRUE(flag(p.word, "visible")) << "the word sprites are left alone";
    set(p.shape, "scaleX", num(0.5));
    // Any scale other than zero ends the special case: the value is taken as it is and the hidden
    // parts show again.
    EXPECT_EQ(number(p.shape, "scaleX"), 0.5);
    EXPECT_TRUE(flag(drawn(p), "visible"));
    EXPECT_TRUE(flag(p.text, "visible"));
}

// A new factory hints odd line widths, has no pictures to wait for and no reflection yet.
TEST_F(VectorShapeTest, ANewFactoryStartsFromItsDeclaredValues)
{
    Atom f = makeCourse(N::qxVectorFactory, { handler, mvmplus::nullObjectAtom });
    EXPECT_TRUE(flag(f, "m_bPixelHinting"));
    EXPECT_TRUE(flag(f, "m_bImagesLoaded"));
    EXPECT_EQ(number(f, "m_nReflectionIndex"), -1);
}

TEST_F(VectorShapeTest, ItDrawsItsCurrentStateOnceReady)
{
    // The state "empty" is declared, but its data element holds no vector data. The second half of
    // the test switches to it.
    Atom v = shape(
        "", solidFill(0x3366CC) + rect(0, 0, 70, 40) + u"E", "<states><state name='empty'><data/></state></states>");
    EXPECT_EQ(text(get(v, "ObjectType")), "qxsprite/stageobject/vectorshape");
    // Pictures still loading: the redraw waits for them.
    set(v, "m_bObjectReady", mvmplus::falseAtom);
    call(v, "Redraw");
    EXPECT_FALSE(flag(v, "Drawn"));
    // The recorder has to be in place before ImagesLoaded is called, since that call sends the
    // event.
    Atom ready = record(v, "qx_object_ready");
    call(v, "ImagesLoaded", { mvmplus::nullObjectAtom });
    EXPECT_EQ(count(ready), 1u);
    call(v, "Redraw");
    EXPECT_TRUE(flag(v, "Drawn"));
    EXPECT_EQ(length(get(v, "m_vecFillSprites")), 1u);
    // The shape shows the factory's own display sprite, the same object and not a copy.
    EXPECT_EQ(get(v, "m_spShape"), get(get(v, "m_oVectorFactory"), "DisplaySprite"));
    EXPECT_FALSE(flag(v, "HasTextChildren"));
    EXPECT_EQ(length(call(v, "GetNonTextGraphics")), 0u);

    // Reading the trace lines also clears them, so the comparison below sees only what the next
    // redraw writes.
    traces();
    set(v, "ObjectState", stringAtom("empty"));
    call(v, "Redraw");
    EXPECT_EQ(
        traces(), std::vector<std::string> { "ERROR: The state empty does not exist : " + text(get(v, "AbsoluteId")) });
    EXPECT_EQ(length(get(v, "m_vecFillSprites")), 1u) << "the previous drawing stays";
}

TEST_F(VectorShapeTest, TheAccessibleKindFollowsTheAuthoredType)
{
    struct Case {
        const char* accType;
        const char* name;
        double role;
    };
    // The accessible name need not equal the authored type: "image" becomes "graphic". An unknown
    // type gets an empty name and the same role as an image.
    for (Case c : { Case { "dial", "dial", 51 }, Case { "button", "button", 43 }, Case { "image", "graphic", 40 },
             Case { "other", "", 40 } }) {
        Atom v = shape(std::string("tabenabled='true' acctype='") + c.accType + "'", rect(0, 0, 1, 1));
        EXPECT_EQ(text(get(v, "m_strAccName")), c.name) << c.accType;
        EXPECT_EQ(number(v, "m_nAccRole"), c.role) << c.accType;
    }
    EXPECT_EQ(mvmplus::atomToNumber(call(shape("", rect(0, 0, 1, 1)), "GetAccStateImpl")), 65536) << "off the stage";
}

// An animated picture restarts whenever the shape is drawn or shown, except when the timeline
// reaches a show 40 ms or more after its start without a seek that began before it.
TEST_F(VectorShapeTest, AnimatedPicturesRestartUnlessTheTimelineIsWellPastTheShow)
{
    Atom v = shape("", rect(0, 0, 1, 1));
    // A stand-in picture whose restart writes one (empty) trace line.
    Atom picture = plainObject();
    set(picture, "ReloadImage", get(courseClass(N::qxUtils)->toAtom(), "debug_trace"));
    set(v, "m_vecAnimatedGifImages", array({ picture }));
    // The arguments are whether the timeline caused the event, then the start of the show, the
    // current time and the start of the last seek, in milliseconds.
    auto info = [&](bool timeline, int start, int current, int seek) {
        return makeCourse(N::qxEventInfo, { mvmplus::booleanAtom(timeline), num(start), num(current), num(seek) });
    };
    struct Case {
        const char* what;
        Atom at;
        bool restarts;
    };
    // Around the limit, 1039 - 1000 = 39 restarts and 1040 - 1000 = 40 does not. A seek from 999
    // lies before the show at 1000 and restarts the picture even 4000 ms later, while a seek from
    // exactly 1000 does not count as earlier. Without the timeline the distance plays no part.
    const Case cases[] = {
        { "no event information", mvmplus::nullObjectAtom, true },
        { "39 ms after the show", info(true, 1000, 1039, 1000), true },
        { "40 ms after the show", info(true, 1000, 1040, 1000), false },
        { "a seek from before the show", info(true, 1000, 5000, 999), true },
        { "an action long after", info(false, 1000, 5000, 1000), true },
    };
    for (const Case& c : cases) {
        // Drops the lines of the previous case, so that each case counts its own restarts.
        traces();
        call(v, "ReloadAnimatedGifs", { c.at });
        EXPECT_EQ(traces().size(), c.restarts ? 1u : 0u) << c.what;
    }
}

TEST_F(VectorShapeTest, TheDebugViewListsEveryCommandOfThePath)
{
    std::u16string path = solidFill(0x3366CC) + rect(0, 0, 70, 40) + u"E";
    Atom v = shape("", path);
    Atom info = call(v, "GetVectorInfo", { stringAtom("_default") });
    // Three entries for each of three commands, 3 * 3 = 9. The third entry of each, at 2, 5 and 8,
    // is the command's own piece of the stream.
    ASSERT_EQ(length(info), 9u);
    EXPECT_EQ(text(item(info, 0)), "CMD_START_SOLID_FILL");
    EXPECT_EQ(text(item(info, 2)), narrow(solidFill(0x3366CC)));
    EXPECT_EQ(text(item(info, 5)), narrow(rect(0, 0, 70, 40)));
    EXPECT_EQ(text(item(info, 8)), "E");
    // A state name the shape does not have gives null, not an empty list.
    EXPECT_EQ(call(v, "GetVectorInfo", { stringAtom("none") }), mvmplus::nullObjectAtom);
}

// A slide's shapes made by the slide's own factory, shown and drawn: the same picture as their
// streams drawn by bare factories at the records' positions.
TEST_F(VectorShapeTest, ASlidesShapesShownThroughTheSlideMatchTheirGoldenImage)
{
    struct Shape {
        int x, y;
        std::u16string path;
    };
    // A stroked and filled rectangle, a gradient ellipse, an open stroked curve and a closed,
    // partly transparent curve. The number written before a curve's coordinates matches its
    // points: 4 pairs in the third shape, 7 in the fourth, whose last point (0, 20) is also its
    // first.
    const Shape shapes[] = {
        { 10, 10, u"01" + lineStyle(2, 0, 100, 0x203040) + solidFill(0x3366CC) + rect(0, 0, 70, 40) + u"E" },
        { 90, 10, u"01" + gradientFill(60, 40, 512, 0xFF3300, 0xFFDD00) + ellipse(0, 0, 60, 40) + u"E" },
        { 10, 60,
            u"00" + lineStyle(5, 0, 100, 0x22AA44) + u"e" + U(4, 2) + F(0) + F(30) + F(40) + F(0) + F(80) + F(30)
                + F(120) + F(0) },
        { 140, 60,
            u"01" + solidFill(0xCC2288, 70) + u"h" + U(7, 2) + F(0) + F(20) + F(0) + F(0) + F(20) + F(0) + F(20) + F(20)
                + F(20) + F(40) + F(0) + F(40) + F(0) + F(20) + u"E" },
    };
    std::string objects;
    int n = 0;
    for (const Shape& s : shapes)
        objects += "<vectorshape id='shape" + std::to_string(++n) + "' xpos='" + std::to_string(s.x) + "' ypos='"
            + std::to_string(s.y) + "' xscale='100' yscale='100' alpha='100'><data><vectordata><path>" + narrow(s.path)
            + "</path></vectordata></data></vectorshape>";
    Atom slide = slideBase("<slide id='s2' width='200' height='110'><objects>" + objects + "</objects></slide>");
    call(slide, "CreateSlideObjects");
    EXPECT_EQ(traces(), std::vector<std::string> {});
    // Fatal on a mismatch, because the loop below fetches the objects by index 0 to 3.
    ASSERT_EQ(mvmplus::atomToNumber(call(slide, "GetObjectCount")), 4);
    for (uint32_t i = 0; i < 4; ++i) {
        Atom shape = call(slide, "GetObjectByIndex", { num(i) });
        ASSERT_EQ(text(get(shape, "ObjectType")), "qxsprite/stageobject/vectorshape");
        call(shape, "ShowObject",
            { stringAtom("appear"), num(0), num(0), stringAtom(""), mvmplus::falseAtom, mvmplus::nullObjectAtom });
        call(shape, "Redraw");
        EXPECT_TRUE(flag(shape, "Drawn"));
    }
    EXPECT_EQ(traces(), std::vector<std::string> {});

    constexpr int kWidth = 200, kHeight = 110;
    // An opaque bitmap filled with white, so the partly transparent shape blends with a known
    // background and every pixel read back has full alpha.
    Atom bitmap = hold(construct(
        mvmplus::api::ClassNumber::BitmapData, { num(kWidth), num(kHeight), mvmplus::falseAtom, num(0xFFFFFFFF) }));
    call(bitmap, "draw", { slide });
    images::Rgba image;
    image.width = kWidth;
    image.height = kHeight;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Pixels come back with alpha in the top byte and are stored as red, green, blue,
            // alpha: 0xFF3366CC becomes 33 66 CC FF. The rows run from top to bottom, as the
            // image's flat pixel list expects.
            uint32_t p = mvmplus::atomToUint32(call(bitmap, "getPixel32", { num(x), num(y) }));
            image.pixels.insert(
                image.pixels.end(), { uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24) });
        }
    }
    testing::compareWithGolden(TAPESTRY_VECTOR_FIXTURES, "slide_vector_shapes", image);
}

} // namespace
} // namespace tapestry::test
