// The drawing effects of a command stream: drop shadows of the drawing and of a shape container
// (a filter, or a resized copy that shows only its shadow), the fading reflection below the drawing,
// its rebuild from the stored parameters, and effects too large for a bitmap skipped with a trace.

#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/courseplayer/model/Ids/qdVectorData.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/vector/StreamWriting.h"

#include <cmath>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using namespace stream;

// A drop shadow command: distance 4, angle 45, black, 50 %, blur 4 x 4, strength 1, quality 1.
std::u16string shadow(double sizeFactor, char16_t command = u't', char16_t inner = u'0')
{
    return std::u16string(1, command) + F(4) + F(45) + U(0, 4) + U(50, 2) + U(4, 2) + U(4, 2) + U(1, 2) + U(1, 1)
        + std::u16string(1, inner) + F(sizeFactor);
}

std::u16string reflection(int distance, int alpha1, int alpha2, int heightPercent)
{
    return u"v" + U(distance, 2) + U(0, 2) + U(255, 2) + U(alpha1, 2) + U(alpha2, 2) + U(heightPercent, 2);
}

class DrawingEffectsTest : public SlideTest {
protected:
    DrawingEffectsTest()
    {
        f = makeCourse(N::qxVectorFactory, { handler, mvmplus::nullObjectAtom });
        holder = plainSprite();
        call(holder, "addChild", { get(f, "DisplaySprite") });
    }
    void draw(const std::u16string& path)
    {
        call(f, "Redraw", { data(N::qdVectorData, "<vectordata><path>" + narrow(path) + "</path></vectordata>") });
    }
    Atom shape() { return get(f, "DisplaySprite"); }
    Atom child(Atom sprite, int index) { return call(sprite, "getChildAt", { num(index) }); }
    double n(Atom object, const char* name) { return mvmplus::atomToNumber(get(object, name)); }
    Atom bounds(Atom object) { return call(object, "getBounds", { object }); }
    Atom f = mvmplus::nullObjectAtom;
    Atom holder = mvmplus::nullObjectAtom;
};

const std::u16string kDrawing = solidFill(0x3366CC) + rect(0, 0, 100, 50);

TEST_F(DrawingEffectsTest, AShadowOfSizeOneIsAFilterAndAnyOtherSizeAResizedCopyBelowTheDrawing)
{
    draw(kDrawing + shadow(1));
    EXPECT_EQ(length(get(shape(), "filters")), 1u);
    EXPECT_EQ(n(shape(), "numChildren"), 1) << "the container only";

    draw(kDrawing + shadow(1.1));
    EXPECT_EQ(length(get(shape(), "filters")), 0u);
    ASSERT_EQ(n(shape(), "numChildren"), 2);
    Atom copy = child(shape(), 0);
    Atom b = bounds(copy);
    EXPECT_EQ(n(b, "x"), -5);
    EXPECT_EQ(n(b, "y"), -2);
    EXPECT_NEAR(n(b, "width"), 1.1 * 102, 1e-6);
    EXPECT_NEAR(n(b, "height"), 1.1 * 52, 1e-6);
    Atom filters = get(copy, "filters");
    ASSERT_EQ(length(filters), 1u);
    EXPECT_TRUE(flag(item(filters, 0), "hideObject")) << "only the copy's shadow shows";
    EXPECT_NEAR(n(item(filters, 0), "alpha"), 0.5, 0.01);

    // Of the current container: the copy goes directly below it, in its parent.
    draw(kDrawing + u"00" + solidFill(0) + rect(10, 10, 20, 20) + shadow(2, u'u', u'1'));
    ASSERT_EQ(n(shape(), "numChildren"), 3);
    Atom below = child(shape(), 1);
    EXPECT_TRUE(flag(item(get(below, "filters"), 0), "inner"));
    EXPECT_NEAR(n(bounds(below), "width"), 2 * 22, 1e-6);

    // A copy too small to see is not made, and the stream stays in step.
    traces();
    draw(solidFill(0) + rect(0, 0, 1, 1) + shadow(0.2) + solidFill(0) + rect(0, 0, 2, 2));
    EXPECT_EQ(n(shape(), "numChildren"), 1);
    EXPECT_EQ(traces(), std::vector<std::string> {});
}

// Each reflection replaces the one before, but every one takes bitmaps as large as the drawing: those
// of one drawing take 16 M pixels at most together, the rest are skipped, and the next drawing starts
// afresh.
TEST_F(DrawingEffectsTest, TheReflectionsOfOneDrawingAreHeldToTheirPixelTotal)
{
    // About 2 M pixels for the copy and 1 M for the mirror each: five fit.
    const std::u16string wide = solidFill(0x3366CC) + rect(0, 0, 2000, 1000);
    std::u16string many = wide;
    for (int i = 0; i < 20; ++i)
        many += reflection(0, 60, 0, 50);
    traces();
    draw(many);
    size_t skipped = 0;
    for (const std::string& line : traces())
        skipped += line.rfind("WARNING: The reflections of one drawing would take more than 16777216 pixels", 0) == 0;
    EXPECT_EQ(skipped, 15u);

    draw(wide + reflection(0, 60, 0, 50));
    EXPECT_EQ(traces(), std::vector<std::string> {});
    Atom mirror = get(f, "m_spReflection");
    ASSERT_NE(mirror, mvmplus::nullObjectAtom);
    EXPECT_NEAR(n(bounds(mirror), "height"), 500, 1.01);
}

TEST_F(DrawingEffectsTest, AReflectionFadesBelowTheDrawingAndIsRebuiltFromItsParameters)
{
    EXPECT_EQ(length(get(f, "ReflectionSprites")), 0u);
    call(f, "RedrawReflection");
    EXPECT_EQ(get(f, "m_spReflection"), mvmplus::nullObjectAtom) << "no reflection was ever drawn";

    draw(kDrawing + reflection(0, 60, 0, 50));
    Atom mirror = get(f, "m_spReflection");
    ASSERT_NE(mirror, mvmplus::nullObjectAtom);
    EXPECT_EQ(get(mirror, "parent"), holder);
    EXPECT_EQ(child(holder, 0), mirror) << "below everything in the drawing's parent";
    EXPECT_EQ(text(get(mirror, "blendMode")), "layer");
    Atom fade = child(mirror, 0);
    EXPECT_EQ(text(get(fade, "blendMode")), "alpha");
    Atom b = bounds(mirror);
    EXPECT_NEAR(n(b, "height"), 0.5 * 50, 1.01) << "half as tall as the drawing";
    EXPECT_NEAR(n(b, "width"), 100, 1.01);

    // Seen through its fade in its parent: 60 % at the top, transparent at the bottom.
    Atom placed = call(mirror, "getBounds", { holder });
    double top = n(placed, "y"), left = n(placed, "x");
    call(get(f, "DisplaySprite"), "removeChildAt", { num(0) }); // the drawing itself out of the way
    Atom seen
        = hold(construct(mvmplus::api::ClassNumber::BitmapData, { num(400), num(400), mvmplus::trueAtom, num(0) }));
    Atom offset = hold(construct(
        mvmplus::api::ClassNumber::Matrix, { num(1), num(0), num(0), num(1), num(200 - left), num(200 - top) }));
    call(seen, "draw", { holder, offset });
    auto alphaAt = [&](double y) {
        uint32_t pixel
            = static_cast<uint32_t>(mvmplus::atomToNumber(call(seen, "getPixel32", { num(250), num(200 + y) })));
        return double(pixel >> 24) / 255;
    };
    EXPECT_NEAR(alphaAt(0), 0.6, 0.05);
    EXPECT_NEAR(alphaAt(n(placed, "height") - 1), 0, 0.06);

    call(f, "RedrawReflection");
    Atom again = get(f, "m_spReflection");
    EXPECT_NE(again, mirror);
    EXPECT_EQ(get(mirror, "parent"), mvmplus::nullObjectAtom) << "the old one leaves";
    EXPECT_EQ(get(again, "parent"), holder);
    ASSERT_EQ(length(get(f, "ReflectionSprites")), 1u);
    EXPECT_EQ(item(get(f, "ReflectionSprites"), 0), again);

    draw(kDrawing);
    EXPECT_EQ(get(again, "parent"), mvmplus::nullObjectAtom) << "a redraw removes the reflection";
}

TEST_F(DrawingEffectsTest, AFloorShadowIsSquashedTowardsWhereTheDrawingTouchesTheFloor)
{
    // distance 0, angle 90, black, 40 %, no blur, strength 1, quality 1, scale 1 x 0.5, no skew.
    const std::u16string floor = u"x" + F(0) + F(90) + U(0, 4) + U(40, 2) + U(0, 2) + U(0, 2) + U(1, 2) + U(1, 1) + F(1)
        + F(0.5) + F(0) + F(0);
    draw(kDrawing + floor + solidFill(0) + rect(0, 0, 2, 2));
    ASSERT_EQ(n(shape(), "numChildren"), 2) << "the cast shadow below the drawing";
    Atom cast = child(shape(), 0);
    Atom b = call(cast, "getBounds", { shape() });
    EXPECT_NEAR(n(b, "width"), 102, 1e-6);
    EXPECT_NEAR(n(b, "height"), 26, 1e-6);
    // The copy was drawn one pixel in from its margin, so its lowest inked row (50) is the drawing's
    // row 49: squashed by half, that row of the shadow lies on it, and the shadow ends at the floor.
    // (The stream's 0.5 is 2048/4095, and positions are kept in twentieths of a pixel.)
    EXPECT_NEAR(n(b, "x"), -1, 0.06);
    EXPECT_NEAR(n(b, "y") + 0.5 * 50, 49, 0.06);
    EXPECT_TRUE(flag(item(get(cast, "filters"), 0), "hideObject"));
}

TEST_F(DrawingEffectsTest, EffectsTooLargeForABitmapAreSkippedWithATrace)
{
    traces();
    // A drawing 2,000 wide: its copy at 5 times would be 10,010 pixels wide; its reflection at 50
    // times the height 60,050 rows.
    draw(solidFill(0) + rect(0, 0, 2000, 10) + shadow(5));
    EXPECT_EQ(n(shape(), "numChildren"), 1);
    draw(solidFill(0) + rect(0, 0, 20, 1200) + reflection(0, 60, 0, 5000));
    EXPECT_EQ(get(get(f, "m_spReflection"), "parent"), mvmplus::nullObjectAtom);
    std::vector<std::string> lines = traces();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("shadow copy of 10010 x 60 pixels"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("reflection"), std::string::npos) << lines[1];
}

} // namespace
} // namespace tapestry::test
