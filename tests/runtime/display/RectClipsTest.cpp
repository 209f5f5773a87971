#include "runtime/display/RectClips.h"
#include "tests/runtime/display/RenderPassTestSupport.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using test::RecordingCompositing;

class RectClipsTest : public test::RenderPassFixture {
protected:
    RectClipsTest() { attach(&compositing); }

    RenderContext context;
    RecordingCompositing compositing;
};

// Rectangle n covers pixels [4n, 4n + 2) x [0, 8), in raster units at factor 4.
SRECT rectNumber(int32_t n) { return { 16 * n, 16 * n + 8, 0, 32 }; }

TEST_F(RectClipsTest, SolidRectanglesGoStraightToTheTargetLastPairFirst)
{
    SObject* n = node();
    rect(n, { 8, 40, 4, 20 }, solid(n, 0xff102030));
    rect(n, { 0, 16, 0, 8 }, solid(n, 0x80402010));

    ASSERT_EQ(RectClips::fillSolidRects(n, raster, nullptr, context), 1);
    ASSERT_EQ(compositing.fills.size(), 2u);
    // The list's head pair was added last, so the other one goes first; pixels round to nearest.
    EXPECT_EQ(compositing.fills[0].rect.xmin, 2);
    EXPECT_EQ(compositing.fills[0].rect.xmax, 10);
    EXPECT_EQ(compositing.fills[0].rect.ymin, 1);
    EXPECT_EQ(compositing.fills[0].rect.ymax, 5);
    EXPECT_EQ(compositing.fills[0].colour, 0xff102030u);
    EXPECT_EQ(compositing.fills[1].rect.xmax, 4);
    // A translucent fill hands its premultiplied colour.
    EXPECT_EQ(compositing.fills[1].colour, 0x80201008u);
    // The rectangle fill gets no colour transform: the colour already carries it.
    EXPECT_TRUE(compositing.contextsIdentity[0]);
    EXPECT_FALSE(raster.hasEdges);
}

TEST_F(RectClipsTest, ListsTheFastPathRefusesAreLeftToTheRasterizer)
{
    struct Case {
        const char* name;
        int32_t rects;
        bool sharedFill;
        bool slanted;
    };
    const Case cases[] = {
        { "sixteen rectangles", 16, false, false },
        { "seventeen rectangles", 17, false, false },
        { "two rectangles sharing one fill", 2, true, false },
        { "a slanted side", 1, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        compositing.fills.clear();
        SObject* n = node();
        RColor* shared = solid(n, 0xff00ff00);
        for (int32_t i = 0; i < c.rects; ++i)
            rect(n, rectNumber(i), c.sharedFill ? shared : solid(n, 0xff000000 | static_cast<uint32_t>(i + 1)));
        if (c.slanted)
            n->edges->anchor2x += 4;
        int expected = c.rects <= 16 && !c.sharedFill && !c.slanted ? 1 : 0;
        EXPECT_EQ(RectClips::fillSolidRects(n, raster, nullptr, context), expected);
        EXPECT_EQ(compositing.fills.size(), expected ? static_cast<size_t>(c.rects) : 0u);
    }
}

TEST_F(RectClipsTest, NarrowRectanglesAreSkippedAndTransparentOnesDrawNothing)
{
    SObject* n = node();
    // One raster unit wide: rounds to no pixel at factor 4.
    rect(n, { 0, 1, 0, 16 }, solid(n, 0xff0000ff));
    rect(n, { 16, 32, 0, 16 }, solid(n, 0xff00ff00));
    EXPECT_EQ(RectClips::fillSolidRects(n, raster, nullptr, context), 1);
    ASSERT_EQ(compositing.fills.size(), 1u);
    EXPECT_EQ(compositing.fills[0].colour, 0xff00ff00u);

    // Colour 0 without blend levels: nothing drawn, and still reported as drawn.
    compositing.fills.clear();
    SObject* clear = node();
    rect(clear, { 0, 16, 0, 16 }, solid(clear, 0));
    EXPECT_EQ(RectClips::fillSolidRects(clear, raster, nullptr, context), 1);
    EXPECT_TRUE(compositing.fills.empty());
    // Inside a blend level the transparent rectangle is drawn (an erase or alpha layer needs it).
    context.blendStack.setDepth(1);
    context.blendStack.setBlendMode(0, 12);
    EXPECT_EQ(RectClips::fillSolidRects(clear, raster, nullptr, context), 1);
    EXPECT_EQ(compositing.fills.size(), 1u);
}

TEST_F(RectClipsTest, AFailedTargetFillLeavesTheNodeToTheRasterizer)
{
    SObject* n = node();
    rect(n, { 0, 16, 0, 16 }, solid(n, 0xff0000ff));
    compositing.fillWorks = false;
    EXPECT_EQ(RectClips::fillSolidRects(n, raster, nullptr, context), 0);

    // A target without a drawing interface never takes the fast path.
    attach(nullptr);
    SObject* m = node();
    rect(m, { 0, 16, 0, 16 }, solid(m, 0xff0000ff));
    EXPECT_EQ(RectClips::fillSolidRects(m, raster, nullptr, context), 0);
}

TEST_F(RectClipsTest, RectangularClipLayersResolveToPixelRectangles)
{
    SObject* parent = node();
    SObject* clipLayer = node();
    clipLayer->setClipDepth(3);
    clipLayer->setDepth(1);
    RColor* clipFill = clip(clipLayer);
    rect(clipLayer, { 8, 40, 16, 48 }, clipFill);
    append(parent, clipLayer);
    SObject* n = node();
    n->setDepth(2);
    append(parent, n);
    clipFill->clipChain = RColor::clipChainEnd();

    SRECT r = SRECT::empty();
    EXPECT_EQ(RectClips::findRectClip(n, raster, clipFill, &r, true), 1);
    EXPECT_EQ(r.xmin, 2);
    EXPECT_EQ(r.xmax, 10);
    EXPECT_EQ(r.ymin, 4);
    EXPECT_EQ(r.ymax, 12);
    // Without sibling clips accepted the producer is not found.
    EXPECT_EQ(RectClips::findRectClip(n, raster, clipFill, nullptr, false), 0);
    // No clip at all.
    EXPECT_EQ(RectClips::findRectClip(n, raster, nullptr, nullptr, false), 1);
    EXPECT_EQ(RectClips::findRectClip(n, raster, RColor::clipChainEnd(), nullptr, false), 1);

    // A rectangle under the clip is drawn directly, cut to it.
    rect(n, { 0, 64, 0, 64 }, solid(n, 0xff00ff00));
    EXPECT_EQ(RectClips::fillSolidRects(n, raster, clipFill, context), 1);
    ASSERT_EQ(compositing.fills.size(), 1u);
    EXPECT_EQ(compositing.fills[0].rect.xmin, 2);
    EXPECT_EQ(compositing.fills[0].rect.xmax, 10);
    EXPECT_EQ(compositing.fills[0].rect.ymin, 4);
    EXPECT_EQ(compositing.fills[0].rect.ymax, 12);

    // A rotated clip (slanted sides) is not a rectangle.
    clipLayer->edges->anchor2x += 8;
    EXPECT_EQ(RectClips::findRectClip(n, raster, clipFill, nullptr, true), 0);
}

TEST_F(RectClipsTest, NestedClipsAndMasksIntersect)
{
    // An outer mask of a container and a clip layer inside it.
    SObject* root = node();
    SObject* container = node();
    SObject* mask = node();
    append(root, container);
    append(root, mask);
    container->setMask(mask);
    RColor* maskFill = clip(mask);
    rect(mask, { 0, 32, 0, 32 }, maskFill);
    maskFill->clipChain = RColor::clipChainEnd();

    SObject* clipLayer = node();
    clipLayer->setClipDepth(5);
    RColor* inner = clip(clipLayer);
    rect(clipLayer, { 16, 48, 16, 48 }, inner);
    inner->clipChain = maskFill;
    append(container, clipLayer);
    SObject* n = node();
    n->setDepth(2);
    append(container, n);

    SRECT r = SRECT::empty();
    EXPECT_EQ(RectClips::findRectClip(n, raster, inner, &r, true), 1);
    EXPECT_EQ(r.xmin, 4);
    EXPECT_EQ(r.xmax, 8);
    EXPECT_EQ(r.ymin, 4);
    EXPECT_EQ(r.ymax, 8);

    // Disjoint clips leave nothing.
    r = { 40, 50, 40, 50 };
    EXPECT_EQ(RectClips::findRectClip(n, raster, inner, &r, true), 0);
}

TEST_F(RectClipsTest, ClipEdgesOfASubtreeMustEachBeOneRectangle)
{
    SObject* a = node();
    SObject* b = node();
    append(a, b);
    RColor* fill = clip(a);
    rect(a, { 0, 40, 0, 40 }, fill);
    rect(b, { 8, 16, 8, 16 }, fill);

    int32_t exact = 0;
    SRECT r = SRECT::empty();
    EXPECT_EQ(RectClips::rectFromClipEdges(a, exact, r), 1);
    EXPECT_EQ(exact, 1);
    EXPECT_EQ(r.xmax, 40);

    // A second rectangle beside the first: the union is not exact.
    SObject* c = node();
    append(a, c);
    rect(c, { 32, 64, 32, 64 }, fill);
    exact = 0;
    r = SRECT::empty();
    EXPECT_EQ(RectClips::rectFromClipEdges(a, exact, r), 1);
    EXPECT_EQ(exact, 0);

    // Two rectangles on one node are not one pair.
    rect(c, { 0, 4, 0, 4 }, fill);
    EXPECT_EQ(RectClips::rectFromClipEdges(a, exact, r), 0);

    SRECT bounds = SRECT::empty();
    RectClips::unionEdgeBounds(a, bounds);
    EXPECT_EQ(bounds.xmin, 0);
    EXPECT_EQ(bounds.xmax, 64);
    EXPECT_EQ(bounds.ymax, 64);
}

} // namespace
} // namespace tapestry
