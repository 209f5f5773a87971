// Scenes of a generated movie loaded through the movie loading path and drawn through the whole
// display path: the dirty pass, the render pass and the rasterizer into a pixel buffer at factor 4,
// compared exactly with the PNG files in tests/fixtures/raster. A missing file is written by the test
// (which then fails, so that a person looks at the new image before it is committed);
// TAPESTRY_UPDATE_GOLDEN=1 rewrites them all.
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/PlaceRecord.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/display/DirtyPass.h"
#include "runtime/render/raster/display/NodeMatrices.h"
#include "runtime/render/raster/display/RenderPass.h"
#include "tests/runtime/render/raster/display/RenderPassTestSupport.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>
#include <memory>

namespace tapestry::test {
namespace {

using namespace moviefile;

// The stage is 64 pixels square. At 20 twips to the pixel that is 1280 twips, and the shift of 2
// gives 4 sub-pixel steps per pixel on each axis.
constexpr int32_t kSize = 64;
constexpr int32_t kShift = 2;
constexpr int32_t kFactor = 1 << kShift;
constexpr int32_t kTwips = kSize * 20;

enum : uint16_t { kBackdrop = 1, kRed, kBlue, kGreenTriangle, kClipSquare, kYellow, kPurple, kDiamond, kOrange, kSprite };

// A polygon shape (twips) of one solid fill.
void definePolygon(TagList& tags, uint16_t id, uint32_t argb, std::initializer_list<std::pair<int32_t, int32_t>> points)
{
    // The box starts inside out, so the points pull it into shape: the red square's corners at
    // -100 and 100 give -100..100 on both axes. This needs a point at or below kTwips and one at
    // or above 0 on each axis.
    int32_t xmin = kTwips, xmax = 0, ymin = kTwips, ymax = 0;
    for (auto [x, y] : points) {
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
    }
    TagBody body;
    body.u16(id).rect(SRECT { xmin, xmax, ymin, ymax });
    ShapeRecords records(body, 3);
    records.styles({ FillStyle::solid(argb) }, {});
    auto first = *points.begin();
    // Fill indices count from 1, as 0 means no fill in the shape format.
    records.styleChange({ .moveTo = first, .fill0 = 1u });
    auto previous = first;
    // Edges are stored as steps from the previous point, not as positions: a square of side 600 at
    // the origin gives (600,0), (0,600), (-600,0).
    for (auto it = points.begin() + 1; it != points.end(); ++it) {
        records.straightEdge(it->first - previous.first, it->second - previous.second);
        previous = *it;
    }
    // The closing edge back to the first point, so callers must not repeat that point at the end
    // of their list.
    records.straightEdge(first.first - previous.first, first.second - previous.second);
    records.end();
    // DefineShape3 colours carry alpha, which the green triangle needs for its 0xc0.
    tags.tag(kDefineShape3, body, HeaderForm::Long);
}

void defineSquare(TagList& tags, uint16_t id, uint32_t argb, int32_t x, int32_t y, int32_t side)
{
    definePolygon(tags, id, argb, { { x, y }, { x + side, y }, { x + side, y + side }, { x, y + side } });
}

std::vector<uint8_t> place(uint16_t depth, uint16_t id, int32_t tx, int32_t ty, uint16_t clipDepth = 0)
{
    Placement placement { .depth = depth, .characterId = id, .matrix = translation(tx, ty) };
    // Only a nonzero clip depth is set, so an ordinary placement leaves the field at its default
    // and does not become a clip layer.
    if (clipDepth)
        placement.clipDepth = clipDepth;
    return placeObject2Body(placement);
}

// Names no character: the object already at this depth keeps its shape and only its matrix is
// replaced. The position is absolute, not a step from the last one.
std::vector<uint8_t> move(uint16_t depth, int32_t tx, int32_t ty)
{
    return placeObject2Body({ .depth = depth, .move = true, .matrix = translation(tx, ty) });
}

// Frame 0 holds the still scene; frames 1 to 3 move the orange square.
std::vector<uint8_t> makeMovie()
{
    MovieFile file(10, SRECT { 0, kTwips, 0, kTwips }, 12);
    TagList& tags = file.tags();
    defineSquare(tags, kBackdrop, 0xffc0c0c0, 0, 0, kTwips);
    // Centred on its own origin, so the rotation set in decorate() turns it about its middle.
    defineSquare(tags, kRed, 0xffd02020, -100, -100, 200);
    defineSquare(tags, kBlue, 0xff2040e0, 0, 0, 600);
    definePolygon(tags, kGreenTriangle, 0xc020a020, { { 0, 0 }, { 500, 100 }, { 100, 500 } });
    defineSquare(tags, kClipSquare, 0xff000000, 0, 0, 400);
    defineSquare(tags, kYellow, 0xffffe000, 0, 0, 300);
    defineSquare(tags, kPurple, 0xff8020a0, 0, 0, 400);
    definePolygon(tags, kDiamond, 0xff000000, { { 200, 0 }, { 400, 200 }, { 200, 400 }, { 0, 200 } });
    defineSquare(tags, kOrange, 0xfff08000, 0, 0, 160);
    // A sprite of one empty frame: id, frame count, a ShowFrame tag and the End tag 0. A tag
    // header keeps the code above 6 bits of length, so the shift by 6 leaves a length of 0. Its
    // content is placed by decorate().
    tags.tag(kDefineSprite, TagBody().u16(kSprite).u16(1).u16(kShowFrame << 6).u16(0).take());

    tags.tag(kPlaceObject2, place(1, kBackdrop, 0, 0));
    tags.tag(kPlaceObject2, place(2, kSprite, 200, 200));
    // Clips depths 4 and 5 to pixels 38..58 by 5..25. The blue square at depth 6 uses the same
    // character as depth 4 but lies outside the clip range.
    tags.tag(kPlaceObject2, place(3, kClipSquare, 760, 100, 5));
    tags.tag(kPlaceObject2, place(4, kBlue, 600, 0));
    tags.tag(kPlaceObject2, place(5, kGreenTriangle, 700, 200));
    tags.tag(kPlaceObject2, place(6, kBlue, 900, 600));
    tags.tag(kPlaceObject2, place(7, kYellow, 100, 800));
    tags.tag(kPlaceObject2, place(8, kPurple, 700, 760));
    // Becomes the mask of the purple square at depth 8 in decorate().
    tags.tag(kPlaceObject2, place(9, kDiamond, 800, 800));
    tags.tag(kPlaceObject2, place(10, kOrange, 40, 40));
    tags.showFrame();
    for (int32_t frame = 1; frame <= 3; ++frame) {
        // Each frame moves the square 10 pixels right and 3 down, from pixel 2,2 to 12,5, then
        // 22,8 and 32,11. On its way it crosses the nested sprites and the clip layer, so a
        // partial repaint has to redraw those too.
        tags.tag(kPlaceObject2, move(10, 40 + 200 * frame, 40 + 60 * frame));
        tags.showFrame();
    }
    tags.end();
    return file.serialize();
}

// Gives the timeline the stage's existing root instead of making one. The pointer is borrowed and
// has to be set before the movie asks for its root; while it is null the answer is false.
class RootHost final : public TimelineHost {
public:
    bool createRootObject(ScriptThread& thread) override
    {
        thread.setRootObject(root);
        return root != nullptr;
    }
    SObject* root = nullptr;
};

// Answers the first child at the depth, or null when there is none. Depths 2, 7, 8 and 9 exist
// only once frame 0 has been reached, so decorate() must follow that seek.
SObject* childAt(SObject* parent, int32_t depth)
{
    for (SObject* child = parent->firstChild(); child; child = child->nextSibling()) {
        if (child->depth() == depth)
            return child;
    }
    return nullptr;
}

class DisplayGolden : public DisplayNodeFixture {
protected:
    DisplayGolden()
    {
        player.setRootMovieVersion(10);
        host.root = stage.getRoot();
        bytes = makeMovie();
        movie = std::make_unique<ScriptPlayer>(&player);
        movie->setHost(&host);
        movie->pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
        buffer.lockPixels(nullptr, 1);
        stage.mainSurface()->setPixelBuffer(&buffer);
        // Maps 1280 twips to 64 pixels times 4, that is 5 twips to a unit. Dirty rectangles
        // therefore come in quarter pixels, which paint() turns back into whole ones.
        stage.updateStageMatrix(SRECT { 0, kTwips, 0, kTwips }, SRECT { 0, kSize, 0, kSize }, kShift, 0);
    }
    ~DisplayGolden() override
    {
        // The buffer is declared after the stage and so is destroyed before it; detaching it here
        // keeps the surface from holding a dead pointer.
        stage.mainSurface()->setPixelBuffer(nullptr);
        destroyDisplayTree(stage.getRoot());
    }
    // What the timeline's own placements cannot express yet: the sprite's nested content, a blend
    // mode and a mask, set on the frame's nodes.
    void decorate()
    {
        SObject* root = stage.getRoot();
        SObject* outer = childAt(root, 2);
        // A failed ASSERT returns from the function it stands in, so decorate() has to stay void.
        ASSERT_NE(outer, nullptr);
        // 0x18000 is 1.5 in 16.16 fixed point. The translation repeats the 200,200 of the
        // timeline's placement.
        outer->matrix().setScaleFixed(0x18000, 0x18000);
        outer->matrix().tx = 200;
        outer->matrix().ty = 200;
        PlaceRecord inner;
        inner.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix;
        // The sprite is placed inside an instance of itself, which cannot recurse because its own
        // timeline places nothing.
        inner.character = movie->findCharacter(kSprite);
        inner.depth = 1;
        inner.matrix.setRotationFixed(30 << 16);
        inner.matrix.tx = 300;
        inner.matrix.ty = 100;
        SObject* nested = DisplayListOperations::placeObject(&player, outer, inner);
        ASSERT_NE(nested, nullptr);
        PlaceRecord shape;
        shape.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix;
        shape.character = movie->findCharacter(kRed);
        shape.depth = 1;
        shape.matrix.setFixedIdentity();
        ASSERT_NE(DisplayListOperations::placeObject(&player, nested, shape), nullptr);
        // The same record serves again, now directly in the outer sprite and at depth 2, since the
        // nested sprite holds depth 1. Scaled by 1.5, the square's centre lands at 200 + 1.5 * 300
        // = 650 twips, or 32.5 pixels.
        shape.matrix.tx = 300;
        shape.depth = 2;
        ASSERT_NE(DisplayListOperations::placeObject(&player, outer, shape), nullptr);

        childAt(root, 7)->setBlendMode(3);
        childAt(root, 8)->setMask(childAt(root, 9));
    }

    // The dirty pass, then the render pass over each dirty rectangle (all of the stage with full).
    // Answers the pixels repainted.
    int32_t paint(PixelBuffer& target, bool full)
    {
        DisplaySurface* surface = stage.mainSurface();
        if (full)
            stage.invalidateAll();
        // Has to run before the dirty rectangles are read below, as it is what reports the nodes'
        // changes to the surface.
        DirtyPass::invalidateDisplayList(stage);
        std::vector<SRECT> areas;
        if (full) {
            areas.push_back({ 0, kSize, 0, kSize });
        } else {
            for (int32_t i = 0; i < surface->dirtyCount(); ++i) {
                // Rounded outwards to whole pixels, so that partly covered ones are repainted:
                // 41..50 in quarter pixels becomes 10..13.
                const SRECT& r = surface->dirtyRect(i);
                areas.push_back({ r.xmin >> kShift, (r.xmax + kFactor - 1) >> kShift, r.ymin >> kShift,
                    (r.ymax + kFactor - 1) >> kShift });
            }
        }
        // The areas are copied by now. Without this the next partial paint would repeat them and
        // count them again.
        surface->forgetDirtyRects();
        RRaster& raster = *stage.raster();
        int32_t painted = 0;
        for (const SRECT& area : areas) {
            // Overlapping areas count once for each rectangle.
            painted += (area.xmax - area.xmin) * (area.ymax - area.ymin);
            raster.attachTarget(&target, &area, kFactor);
            raster.setClipRects(&area, 1);
            raster.resetEdges();
            raster.addBackground(255, 255, 255, false, nullptr, 0);
            SObject* root = stage.getRoot();
            RenderContext context;
            // The context is rebuilt for each area: first what lies above the root, then the
            // root's own matrix and colour transform.
            NodeMatrices::parentRenderContext(root, context, nullptr, false);
            context.concat(root->matrix(), &root->colorTransform());
            RenderPass::render(root, raster, context, nullptr, nullptr, nullptr, false);
            // Must come before the next area resets the edges and moves the target.
            raster.flushLayer();
        }
        return painted;
    }

    testing::TestRasterHost rasterHost;
    DisplayList stage { &player, &rasterHost };
    RootHost host;
    // Declared before the movie, so the file's bytes outlive the player that was given them.
    std::vector<uint8_t> bytes;
    std::unique_ptr<ScriptPlayer> movie;
    PixelBuffer buffer { kSize, kSize, PixelBuffer::kARGB32 };
};

TEST_F(DisplayGolden, NestedSpritesClipLayerBlendAndMask)
{
    ASSERT_EQ(movie->seekFrame(0, true), ScriptThread::kTagHandled);
    decorate();
    paint(buffer, true);
    testing::compareWithGolden(TAPESTRY_RASTER_FIXTURES, "display_scene_aa", testing::toImage(buffer));
}

// One buffer is carried through all the frames and only patched, while a new one is painted whole
// for each frame. Any area the dirty pass missed would keep old pixels and differ.
TEST_F(DisplayGolden, AMovingShapeRepaintsOnlyItsDirtyAreaAsAFullRepaintWould)
{
    ASSERT_EQ(movie->seekFrame(0, true), ScriptThread::kTagHandled);
    decorate();
    paint(buffer, true);
    for (int32_t frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(movie->seekFrame(frame, true), ScriptThread::kTagHandled);
        // Only the square's old and new places, widened by two pixels, are repainted.
        int32_t painted = paint(buffer, false);
        EXPECT_GT(painted, 0);
        // The square is 8 pixels wide, 12 with two more on each side; two such places make 288 of
        // the stage's 4096 pixels.
        EXPECT_LE(painted, 2 * 12 * 12);
        PixelBuffer fresh(kSize, kSize, PixelBuffer::kARGB32);
        fresh.lockPixels(nullptr, 1);
        // Has to follow the partial paint, because a full paint also forgets the dirty rectangles
        // that one needs.
        paint(fresh, true);
        EXPECT_TRUE(testing::toImage(buffer).pixels == testing::toImage(fresh).pixels);
    }
    testing::compareWithGolden(TAPESTRY_RASTER_FIXTURES, "display_moved_aa", testing::toImage(buffer));
}

} // namespace
} // namespace tapestry::test
