// Scenes of a generated movie loaded through the movie loading path and drawn through the whole
// display path: the dirty pass, the render pass and the rasterizer into a pixel buffer at factor 4,
// compared exactly with the PNG files in tests/fixtures/raster. A missing file is written by the test
// (which then fails, so that a person looks at the new image before it is committed);
// TAPESTRY_UPDATE_GOLDEN=1 rewrites them all.
#include "runtime/display/CachedSurfaces.h"
#include "runtime/display/DirtyPass.h"
#include "runtime/display/DisplayObjectDraw.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/display/HitTesting.h"
#include "runtime/display/Node3D.h"
#include "runtime/display/NodeMatrices.h"
#include "runtime/display/RenderPass.h"
#include "runtime/movie/BitmapCache.h"
#include "runtime/movie/BitmapDraw.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/PlaceRecord.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/DropShadowFilter.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "tests/runtime/display/RenderPassTestSupport.h"
#include "tests/runtime/telemetry/RenderReportStream.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/StagePainting.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <tuple>

namespace tapestry::test {
namespace {

using namespace moviefile;

constexpr int32_t kSize = 64;
constexpr int32_t kShift = 2;
constexpr int32_t kFactor = 1 << kShift;
constexpr int32_t kTwips = kSize * 20;

enum : uint16_t {
    kBackdrop = 1,
    kRed,
    kBlue,
    kGreenTriangle,
    kClipSquare,
    kYellow,
    kPurple,
    kDiamond,
    kOrange,
    kSprite
};

// A polygon shape (twips) of one solid fill.
void definePolygon(TagList& tags, uint16_t id, uint32_t argb, std::initializer_list<std::pair<int32_t, int32_t>> points)
{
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
    records.styleChange({ .moveTo = first, .fill0 = 1u });
    auto previous = first;
    for (auto it = points.begin() + 1; it != points.end(); ++it) {
        records.straightEdge(it->first - previous.first, it->second - previous.second);
        previous = *it;
    }
    records.straightEdge(first.first - previous.first, first.second - previous.second);
    records.end();
    tags.tag(kDefineShape3, body, HeaderForm::Long);
}

void defineSquare(TagList& tags, uint16_t id, uint32_t argb, int32_t x, int32_t y, int32_t side)
{
    definePolygon(tags, id, argb, { { x, y }, { x + side, y }, { x + side, y + side }, { x, y + side } });
}

std::vector<uint8_t> place(uint16_t depth, uint16_t id, int32_t tx, int32_t ty, uint16_t clipDepth = 0)
{
    Placement placement { .depth = depth, .characterId = id, .matrix = translation(tx, ty) };
    if (clipDepth)
        placement.clipDepth = clipDepth;
    return placeObject2Body(placement);
}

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
    defineSquare(tags, kRed, 0xffd02020, -100, -100, 200);
    defineSquare(tags, kBlue, 0xff2040e0, 0, 0, 600);
    definePolygon(tags, kGreenTriangle, 0xc020a020, { { 0, 0 }, { 500, 100 }, { 100, 500 } });
    defineSquare(tags, kClipSquare, 0xff000000, 0, 0, 400);
    defineSquare(tags, kYellow, 0xffffe000, 0, 0, 300);
    defineSquare(tags, kPurple, 0xff8020a0, 0, 0, 400);
    definePolygon(tags, kDiamond, 0xff000000, { { 200, 0 }, { 400, 200 }, { 200, 400 }, { 0, 200 } });
    defineSquare(tags, kOrange, 0xfff08000, 0, 0, 160);
    tags.tag(kDefineSprite, TagBody().u16(kSprite).u16(1).u16(kShowFrame << 6).u16(0).take());

    tags.tag(kPlaceObject2, place(1, kBackdrop, 0, 0));
    tags.tag(kPlaceObject2, place(2, kSprite, 200, 200));
    tags.tag(kPlaceObject2, place(3, kClipSquare, 760, 100, 5));
    tags.tag(kPlaceObject2, place(4, kBlue, 600, 0));
    tags.tag(kPlaceObject2, place(5, kGreenTriangle, 700, 200));
    tags.tag(kPlaceObject2, place(6, kBlue, 900, 600));
    tags.tag(kPlaceObject2, place(7, kYellow, 100, 800));
    tags.tag(kPlaceObject2, place(8, kPurple, 700, 760));
    tags.tag(kPlaceObject2, place(9, kDiamond, 800, 800));
    tags.tag(kPlaceObject2, place(10, kOrange, 40, 40));
    tags.showFrame();
    for (int32_t frame = 1; frame <= 3; ++frame) {
        tags.tag(kPlaceObject2, move(10, 40 + 200 * frame, 40 + 60 * frame));
        tags.showFrame();
    }
    tags.end();
    return file.serialize();
}

enum : uint16_t { kMorphClip = 1, kCover, kMark };

// Frame 0: a morph shape of two squares side by side (800 x 400 twips, growing to 800 x 800) at
// ratio one half as a clip layer over depth 2, a square covering the stage at depth 2, and a small
// square at depth 3 beyond the clip.
std::vector<uint8_t> makeMorphClipMovie()
{
    MovieFile file(10, SRECT { 0, kTwips, 0, kTwips }, 12);
    TagList& tags = file.tags();
    // The outline of both squares, then the side they share (fill 2 on one side, fill 1 on the other).
    auto squares = [](int32_t height, bool styles) {
        return [height, styles](ShapeRecords& r) {
            // The end edges only move the pen: a morph's styles come from its start edges.
            std::optional<uint32_t> first = styles ? std::optional<uint32_t>(1u) : std::nullopt;
            r.styleChange({ .moveTo = std::make_pair(0, 0), .fill1 = first });
            r.straightEdge(400, 0);
            if (styles)
                r.styleChange({ .fill1 = 2u });
            r.straightEdge(400, 0);
            r.straightEdge(0, height);
            r.straightEdge(-400, 0);
            if (styles)
                r.styleChange({ .fill1 = 1u });
            r.straightEdge(-400, 0);
            r.straightEdge(0, -height);
            if (styles)
                r.styleChange({ .moveTo = std::make_pair(400, 0), .fill0 = 2u, .fill1 = 1u });
            else
                r.styleChange({ .moveTo = std::make_pair(400, 0) });
            r.straightEdge(0, height);
            r.end();
        };
    };
    tags.tag(kDefineMorphShape,
        morphShapeBody(kMorphClip, SRECT { 0, 800, 0, 400 }, SRECT { 0, 800, 0, 800 }, 1,
            { { FillStyle::solid(0xff000000), FillStyle::solid(0xff000000) },
                { FillStyle::solid(0xff808080), FillStyle::solid(0xff808080) } },
            {}, squares(400, true), squares(800, false)),
        HeaderForm::Long);
    defineSquare(tags, kCover, 0xff2040e0, 0, 0, kTwips);
    defineSquare(tags, kMark, 0xffd02020, 0, 0, 160);

    TagBody clip;
    clip.u8(0x02 | 0x04 | 0x10 | 0x40).u16(1).u16(kMorphClip);
    MATRIX m;
    m.setFixedIdentity();
    m.tx = 200;
    m.ty = 200;
    clip.matrix(m).u16(32768).u16(2);
    tags.tag(kPlaceObject2, clip.take());
    tags.tag(kPlaceObject2, place(2, kCover, 0, 0));
    tags.tag(kPlaceObject2, place(3, kMark, 1000, 1000));
    tags.showFrame();
    tags.end();
    return file.serialize();
}

class RootHost final : public TimelineHost {
public:
    bool createRootObject(ScriptThread& thread) override
    {
        thread.setRootObject(root);
        return root != nullptr;
    }
    SObject* root = nullptr;
};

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
        load(makeMovie());
        buffer.lockPixels(nullptr, 1);
        stage.mainSurface()->setPixelBuffer(&buffer);
        stage.updateStageMatrix(SRECT { 0, kTwips, 0, kTwips }, SRECT { 0, kSize, 0, kSize }, kShift, 0);
    }
    ~DisplayGolden() override
    {
        stage.mainSurface()->setPixelBuffer(nullptr);
        destroyDisplayTree(stage.getRoot());
    }
    // The movie whose frames the test shows (before any frame is shown).
    void load(std::vector<uint8_t> movieBytes)
    {
        bytes = std::move(movieBytes);
        movie = std::make_unique<ScriptPlayer>(&player);
        movie->setHost(&host);
        movie->pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
    }
    // The movie's character placed under the parent at the depth with the matrix.
    SObject* placeUnder(SObject* parent, uint16_t character, uint16_t depth, const MATRIX& matrix)
    {
        PlaceRecord record;
        record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix;
        record.character = movie->findCharacter(character);
        record.depth = depth;
        record.matrix = matrix;
        return DisplayListOperations::placeObject(&player, parent, record);
    }
    // What the timeline's own placements cannot express yet: the sprite's nested content, a blend
    // mode and a mask, set on the frame's nodes.
    void decorate()
    {
        SObject* root = stage.getRoot();
        SObject* outer = childAt(root, 2);
        ASSERT_NE(outer, nullptr);
        outer->matrix().setScaleFixed(0x18000, 0x18000);
        outer->matrix().tx = 200;
        outer->matrix().ty = 200;
        MATRIX turned;
        turned.setRotationFixed(30 << 16);
        turned.tx = 300;
        turned.ty = 100;
        SObject* nested = placeUnder(outer, kSprite, 1, turned);
        ASSERT_NE(nested, nullptr);
        MATRIX at;
        at.setFixedIdentity();
        ASSERT_NE(placeUnder(nested, kRed, 1, at), nullptr);
        at.tx = 300;
        ASSERT_NE(placeUnder(outer, kRed, 2, at), nullptr);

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
        DirtyPass::invalidateDisplayList(stage);
        std::vector<SRECT> areas;
        if (full) {
            areas.push_back({ 0, kSize, 0, kSize });
        } else {
            for (int32_t i = 0; i < surface->dirtyCount(); ++i) {
                const SRECT& r = surface->dirtyRect(i);
                areas.push_back({ r.xmin >> kShift, (r.xmax + kFactor - 1) >> kShift, r.ymin >> kShift,
                    (r.ymax + kFactor - 1) >> kShift });
            }
        }
        surface->forgetDirtyRects();
        int32_t painted = 0;
        for (const SRECT& area : areas) {
            painted += (area.xmax - area.xmin) * (area.ymax - area.ymin);
            testing::paintStageArea(stage, target, area, kFactor);
        }
        return painted;
    }

    testing::TestRasterHost rasterHost;
    DisplayList stage { &player, &rasterHost };
    RootHost host;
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
        EXPECT_LE(painted, 2 * 12 * 12);
        PixelBuffer fresh(kSize, kSize, PixelBuffer::kARGB32);
        fresh.lockPixels(nullptr, 1);
        paint(fresh, true);
        EXPECT_TRUE(testing::toImage(buffer).pixels == testing::toImage(fresh).pixels);
    }
    testing::compareWithGolden(TAPESTRY_RASTER_FIXTURES, "display_moved_aa", testing::toImage(buffer));
}

TEST_F(DisplayGolden, AMorphShapeClipLayerClipsItsSiblingsAtItsRatio)
{
    load(makeMorphClipMovie());
    ASSERT_EQ(movie->seekFrame(0, true), ScriptThread::kTagHandled);
    paint(buffer, true);
    // At ratio one half the two squares cover pixels [10, 50) x [10, 40): the cover shows through
    // both of them, the side they share opens no gap, and nothing right of or below them is covered.
    // The square beyond the clip depth is drawn unclipped.
    constexpr uint32_t kWhite = 0xffffffff;
    constexpr uint32_t kBlue = 0xff2040e0;
    struct Probe {
        int32_t x;
        int32_t y;
        uint32_t argb;
    };
    for (const Probe& p : { Probe { 12, 12, kBlue }, Probe { 28, 25, kBlue }, Probe { 32, 25, kBlue },
             Probe { 47, 12, kBlue }, Probe { 47, 37, kBlue }, Probe { 5, 5, kWhite }, Probe { 30, 43, kWhite },
             Probe { 53, 20, kWhite }, Probe { 62, 12, kWhite }, Probe { 54, 54, 0xffd02020 } }) {
        EXPECT_EQ(buffer.pixelAt(p.x, p.y), p.argb) << p.x << ", " << p.y;
    }
}

// A sprite on the stage drawn into a bitmap surface in place: its pixels land in the bitmap
// (draw_sprite.png) and the node and the stage are exactly as before. A subtree holding content the
// drawing code may not read is refused before anything is drawn.
enum : uint16_t { kDrawBackdrop = 1, kDrawRed, kDrawBlue, kDrawSprite };

std::vector<uint8_t> makeDrawMovie()
{
    MovieFile file(10, SRECT { 0, kTwips, 0, kTwips }, 12);
    TagList& tags = file.tags();
    defineSquare(tags, kDrawBackdrop, 0xffc0c0c0, 0, 0, kTwips);
    defineSquare(tags, kDrawRed, 0xffd02020, 0, 0, 200);
    defineSquare(tags, kDrawBlue, 0x802040e0, 0, 0, 300);
    tags.tag(kDefineSprite, TagBody().u16(kDrawSprite).u16(1).u16(kShowFrame << 6).u16(0).take());
    tags.tag(kPlaceObject2, place(1, kDrawBackdrop, 0, 0));
    tags.tag(kPlaceObject2, place(2, kDrawSprite, 300, 200));
    tags.showFrame();
    tags.end();
    return file.serialize();
}

struct DrawSurfaceHost final : BitmapDataHost {
    bool isValidBitmapSize(int32_t, int32_t) override { return true; }
    std::unique_ptr<PixelBuffer> createPixelBuffer(int32_t width, int32_t height, uint32_t format, uint32_t) override
    {
        return std::make_unique<PixelBuffer>(width, height, format);
    }
    void invalidateUser(SObject*, const SRECT& rect) override { changes.push_back(rect); }
    std::vector<SRECT> changes;
};

// Contexts are tokens here: the policy knows each node's context and which pairs may read each other.
struct TablePolicy final : DrawAccessPolicy {
    bool contextOf(SObject& node, const SecurityContext*& context, int32_t& kind, std::string& url) override
    {
        if (&node == pendingLoader) {
            kind = 4;
            url = "unknown URL";
            return false;
        }
        auto found = contexts.find(&node);
        context = found == contexts.end() ? nullptr : found->second;
        return true;
    }
    int32_t classifyAccess(const SecurityContext*, const SecurityContext* target) override
    {
        return target == foreign ? 2 : 1;
    }
    std::string urlOf(const SecurityContext* context) override
    {
        return context == foreign ? "http://elsewhere.example/other.swf" : "file:///course/main.swf";
    }

    std::map<SObject*, const SecurityContext*> contexts;
    const SecurityContext* foreign = nullptr;
    SObject* pendingLoader = nullptr;
};

class DisplayObjectDraw : public DisplayGolden {
protected:
    DisplayObjectDraw()
    {
        load(makeDrawMovie());
        EXPECT_EQ(movie->seekFrame(0, true), ScriptThread::kTagHandled);
        sprite = childAt(stage.getRoot(), 2);
        EXPECT_NE(sprite, nullptr);
        if (!sprite)
            return;
        // The sprite holds a red square and, overlapping it, a half-transparent blue one; it is
        // scaled, tinted and blended on the stage.
        PlaceRecord shape;
        shape.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix;
        shape.character = movie->findCharacter(kDrawRed);
        shape.depth = 1;
        shape.matrix.setFixedIdentity();
        red = DisplayListOperations::placeObject(&player, sprite, shape);
        shape.character = movie->findCharacter(kDrawBlue);
        shape.depth = 2;
        shape.matrix.tx = 100;
        shape.matrix.ty = 100;
        blue = DisplayListOperations::placeObject(&player, sprite, shape);
        sprite->matrix().setScaleFixed(0x18000, 0x18000);
        sprite->matrix().tx = 300;
        sprite->matrix().ty = 200;
        ColorTransform tint = ColorTransform::identity();
        tint.greenOffset = 64;
        tint.classify();
        sprite->setColorTransform(tint);
        sprite->setBlendMode(3);
    }

    SObject* sprite = nullptr;
    SObject* red = nullptr;
    SObject* blue = nullptr;
    DrawSurfaceHost surfaces;
    TablePolicy policy;
};

TEST_F(DisplayObjectDraw, AnOnStageSpriteLandsInTheBitmapAndIsLeftAsItWas)
{
    ASSERT_NE(blue, nullptr);
    paint(buffer, true);
    images::Rgba before = testing::toImage(buffer);
    MATRIX matrixBefore = sprite->matrix();
    ColorTransform colorBefore = sprite->colorTransform();
    SObject* parentBefore = sprite->parent();

    auto* target = new BitmapDataSurface(&surfaces, 32, 32, true, 0, false);
    int slot = 0;
    target->retain(reinterpret_cast<SObject*>(&slot));
    DrawTransform transform = DrawTransform::identity(&rasterHost);
    transform.matrix.tx = 40;
    transform.matrix.ty = 60;
    DrawAccessFailure failure;
    EXPECT_EQ(drawDisplayObject(*target, nullptr, *sprite, transform, { 0, 32, 0, 32 }, failure, 4, false, false,
                  &stage, rasterHost, policy),
        0);

    // Red from (2, 3) for 10 pixels, half-transparent blue over it from (7, 8) for 15: untinted,
    // unscaled, unblended.
    EXPECT_EQ(target->getPixel32(0, 0), 0u);
    EXPECT_EQ(target->getPixel32(4, 5), 0xffd02020u);
    EXPECT_EQ(target->pixels()->pixelAt(20, 20), 0x80102070u);
    EXPECT_EQ(target->pixels()->pixelAt(9, 10), 0xff783080u);
    EXPECT_EQ(target->getPixel32(23, 23), 0u);
    // The area marked changed covers the sprite (the changed area is in whole pixels).
    ASSERT_EQ(surfaces.changes.size(), 1u);
    EXPECT_LE(surfaces.changes[0].xmin, 2);
    EXPECT_GE(surfaces.changes[0].xmax, 22);
    EXPECT_LE(surfaces.changes[0].ymin, 3);
    EXPECT_GE(surfaces.changes[0].ymax, 23);
    testing::compareWithGolden(TAPESTRY_RASTER_FIXTURES, "draw_sprite", testing::toImage(*target->pixels()));

    EXPECT_EQ(std::memcmp(&sprite->matrix(), &matrixBefore, sizeof(MATRIX)), 0);
    EXPECT_EQ(std::memcmp(&sprite->colorTransform(), &colorBefore, sizeof(ColorTransform)), 0);
    EXPECT_EQ(sprite->blendMode(), 3);
    EXPECT_EQ(sprite->parent(), parentBefore);
    EXPECT_EQ(player.busyCount(), 0);
    PixelBuffer after(kSize, kSize, PixelBuffer::kARGB32);
    after.lockPixels(nullptr, 1);
    paint(after, true);
    EXPECT_TRUE(before.pixels == testing::toImage(after).pixels);
    target->release(reinterpret_cast<SObject*>(&slot));
    target->release(nullptr);
}

// While display objects are captured, the subtree's nodes are reported as the draw renders them, and
// the draw ends the reports as a paint does: a node reported as changed loses its mark.
TEST_F(DisplayObjectDraw, TheSubtreesReportsEndWithTheDraw)
{
    ASSERT_NE(blue, nullptr);
    paint(buffer, true);
    test::RenderReportStream stream(player, true);
    SObject* child = sprite->firstChild();
    ASSERT_NE(child, nullptr);
    child->setFlags(SObject::kChangedThisFrame);
    auto* target = new BitmapDataSurface(&surfaces, 32, 32, true, 0, false);
    int slot = 0;
    target->retain(reinterpret_cast<SObject*>(&slot));
    DrawTransform transform = DrawTransform::identity(&rasterHost);
    DrawAccessFailure failure;
    EXPECT_EQ(drawDisplayObject(*target, nullptr, *sprite, transform, { 0, 32, 0, 32 }, failure, 4, false, false,
                  &stage, rasterHost, policy),
        0);
    EXPECT_FALSE(child->telemetryChanged());
    bool reported = false;
    for (const test::DecodedRecord& record : stream.records(".rend.update.object"))
        reported = reported || record.inner("value")["modified"].asBool();
    EXPECT_TRUE(reported) << "the changed child is reported modified";
    target->release(reinterpret_cast<SObject*>(&slot));
    target->release(nullptr);
}

// The area a draw marks changed grows by the node's filters, as far as they reach.
TEST_F(DisplayObjectDraw, TheChangedAreaGrowsByTheNodesFilters)
{
    ASSERT_NE(sprite, nullptr);
    auto changedArea = [this] {
        auto* target = new BitmapDataSurface(&surfaces, 32, 32, true, 0, false);
        int slot = 0;
        target->retain(reinterpret_cast<SObject*>(&slot));
        DrawTransform transform = DrawTransform::identity(&rasterHost);
        transform.matrix.tx = 40;
        transform.matrix.ty = 60;
        DrawAccessFailure failure;
        surfaces.changes.clear();
        drawDisplayObject(*target, nullptr, *sprite, transform, { 0, 32, 0, 32 }, failure, 4, false, false, &stage,
            rasterHost, policy);
        target->release(reinterpret_cast<SObject*>(&slot));
        target->release(nullptr);
        return surfaces.changes.empty() ? SRECT::empty() : surfaces.changes[0];
    };
    SRECT plain = changedArea();
    auto* own = new DisplaySurface(&stage, &player, &rasterHost, nullptr, nullptr);
    own->addRef();
    sprite->setFilterSurface(own);
    FilterList filters;
    filters.append(new BlurFilter());
    own->setFilters(std::move(filters));
    SRECT blurred = changedArea();
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_LT(blurred.xmin, plain.xmin);
    EXPECT_GT(blurred.xmax, plain.xmax);
    EXPECT_LT(blurred.ymin, plain.ymin);
    EXPECT_GT(blurred.ymax, plain.ymax);
}

TEST_F(DisplayObjectDraw, ContentOfAnotherSandboxIsRefusedBeforeDrawing)
{
    ASSERT_NE(blue, nullptr);
    int tokens[2] = {};
    auto* own = reinterpret_cast<const SecurityContext*>(&tokens[0]);
    policy.foreign = reinterpret_cast<const SecurityContext*>(&tokens[1]);
    policy.contexts[sprite] = own;
    policy.contexts[red] = own;
    policy.contexts[blue] = policy.foreign;

    auto* target = new BitmapDataSurface(&surfaces, 32, 32, true, 0x11223344u, false);
    uint32_t stored = target->getPixel32(5, 5);
    DrawAccessFailure failure;
    DrawTransform transform = DrawTransform::identity(&rasterHost);
    EXPECT_EQ(drawDisplayObject(*target, own, *sprite, transform, { 0, 32, 0, 32 }, failure, 4, false, false, &stage,
                  rasterHost, policy),
        kDrawAccessRefused);
    EXPECT_EQ(failure.kind, 2);
    EXPECT_EQ(failure.drawingContext, own);
    EXPECT_EQ(failure.url, "http://elsewhere.example/other.swf");
    EXPECT_STREQ(drawOperationName(false), "BitmapData.draw");
    EXPECT_STREQ(drawOperationName(true), "BitmapData.drawWithQuality");
    EXPECT_EQ(target->getPixel32(5, 5), stored);

    // The same content is readable by its own context; a loader still waiting for its movie is not.
    DrawAccessFailure none;
    EXPECT_EQ(checkDrawAccess(policy.foreign, *blue, none, policy), 1);
    EXPECT_EQ(checkDrawAccess(own, *red, none, policy), 1);
    policy.pendingLoader = red;
    policy.contexts.erase(blue);
    EXPECT_EQ(checkDrawAccess(own, *sprite, none, policy), -1);
    EXPECT_EQ(none.kind, 4);
    EXPECT_EQ(none.url, "unknown URL");
    target->release(nullptr);
}

TEST_F(DisplayObjectDraw, TheDrawsBlendModeComposesTheSubtreeWithTheBitmap)
{
    ASSERT_NE(blue, nullptr);
    auto* target = new BitmapDataSurface(&surfaces, 32, 32, false, 0x808080u, false);
    DrawTransform transform = DrawTransform::identity(&rasterHost);
    transform.hasBlendMode = true;
    transform.blendMode = 3;
    DrawAccessFailure failure;
    EXPECT_EQ(drawDisplayObject(*target, nullptr, *sprite, transform, { 0, 32, 0, 32 }, failure, 4, false, false,
                  &stage, rasterHost, policy),
        0);
    // Multiply: red 0xd02020 over grey 0x808080 gives about 0x681010; the grey around stays.
    uint32_t multiplied = target->getPixel32(2, 2);
    EXPECT_NEAR(static_cast<int>((multiplied >> 16) & 0xff), 0x68, 1);
    EXPECT_NEAR(static_cast<int>((multiplied >> 8) & 0xff), 0x10, 1);
    EXPECT_NEAR(static_cast<int>(multiplied & 0xff), 0x10, 1);
    EXPECT_EQ(target->getPixel32(30, 30), 0xff808080u);
    EXPECT_EQ(sprite->blendMode(), 3);
    target->release(nullptr);
}

TEST_F(DisplayObjectDraw, AnEmptySubtreeDrawsAndMarksNothing)
{
    PlaceRecord empty;
    empty.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix;
    empty.character = movie->findCharacter(kDrawSprite);
    empty.depth = 5;
    empty.matrix.setFixedIdentity();
    SObject* node = DisplayListOperations::placeObject(&player, stage.getRoot(), empty);
    ASSERT_NE(node, nullptr);
    auto* target = new BitmapDataSurface(&surfaces, 8, 8, true, 0x80808080u, false);
    int slot = 0;
    target->retain(reinterpret_cast<SObject*>(&slot));
    uint32_t before = target->pixels()->pixelAt(3, 3);
    DrawAccessFailure failure;
    EXPECT_EQ(drawDisplayObject(*target, nullptr, *node, DrawTransform::identity(&rasterHost), { 0, 8, 0, 8 }, failure,
                  -1, false, false, &stage, rasterHost, policy),
        0);
    EXPECT_EQ(target->pixels()->pixelAt(3, 3), before);
    EXPECT_TRUE(surfaces.changes.empty());
    target->release(reinterpret_cast<SObject*>(&slot));
    target->release(nullptr);
}

TEST_F(DisplayObjectDraw, EveryQualityDrawsTheSameAlignedSquares)
{
    ASSERT_NE(blue, nullptr);
    struct Case {
        const char* name;
        int32_t rasterScale;
        bool best;
        bool linear;
    };
    const Case cases[] = { { "low", 1, false, false }, { "medium", 2, false, false }, { "high", 4, false, false },
        { "best", 4, true, false }, { "8x8", 8, false, false }, { "8x8linear", 8, false, true },
        { "16x16", 16, false, false }, { "16x16linear", 16, false, true } };
    for (const Case& c : cases) {
        DrawQuality quality;
        ASSERT_TRUE(drawQualityFor(c.name, quality)) << c.name;
        EXPECT_EQ(quality.rasterScale, c.rasterScale);
        EXPECT_EQ(quality.best, c.best);
        EXPECT_EQ(quality.linear, c.linear);
        auto* target = new BitmapDataSurface(&surfaces, 32, 32, true, 0, false);
        DrawAccessFailure failure;
        DrawTransform transform = DrawTransform::identity(&rasterHost);
        EXPECT_EQ(drawDisplayObject(*target, nullptr, *sprite, transform, { 0, 32, 0, 32 }, failure,
                      quality.rasterScale, quality.best, quality.linear, &stage, rasterHost, policy),
            0);
        EXPECT_EQ(target->getPixel32(0, 0), 0xffd02020u) << c.name;
        EXPECT_EQ(target->pixels()->pixelAt(18, 18), 0x80102070u) << c.name;
        EXPECT_EQ(target->getPixel32(20, 20), 0u) << c.name;
        target->release(nullptr);
    }
    DrawQuality unknown;
    EXPECT_FALSE(drawQualityFor("ultra", unknown));
    EXPECT_FALSE(drawQualityFor(nullptr, unknown));
}

// Nodes drawn through cached surfaces of their own in the scene of DisplayGolden.
class CachedSurfaceScene : public DisplayGolden {
protected:
    // The node's surface, made for the stage on first use (the display API's setters make it so).
    DisplaySurface* surfaceOf(SObject* n)
    {
        DisplaySurface* own = n->filterSurface();
        if (!own) {
            own = new DisplaySurface(&stage, &player, &rasterHost, nullptr, nullptr);
            own->addRef();
            n->setFilterSurface(own);
        }
        n->invalidate(SObject::kNeedsRedraw);
        return own;
    }
    void filter(SObject* n, BitmapFilter* made)
    {
        FilterList list;
        list.append(made);
        surfaceOf(n)->setFilters(std::move(list));
    }
    // The outer sprite, its rotated inner sprite and the frame's nodes, with the modes of the scene:
    // the inner sprite cached, the outer one clipped by a scroll rectangle, a blurred square and a
    // drop-shadowed one.
    void decorateWithSurfaces()
    {
        decorate();
        SObject* root = stage.getRoot();
        outer = childAt(root, 2);
        inner = childAt(outer, 1);
        surfaceOf(inner)->setCacheAsBitmap(true);
        surfaceOf(outer)->setScrollRect(true, 0, 0, 26, 24);
        filter(childAt(root, 10), new BlurFilter());
        filter(childAt(root, 6), new DropShadowFilter());
    }
    // The scene's sprite turned by 30 degrees at (400, 100) twips (null on failure).
    SObject* turnedSceneSprite()
    {
        SObject* sprite = sceneSprite();
        if (sprite) {
            sprite->matrix().setRotationFixed(30 << 16);
            sprite->matrix().tx = 400;
            sprite->matrix().ty = 100;
        }
        return sprite;
    }
    // The four corner pixels of the surface's main bitmap are transparent.
    static bool cornersAreTransparent(const DisplaySurface& surface)
    {
        const int32_t right = surface.mainWidth() - 1;
        const int32_t bottom = surface.mainHeight() - 1;
        const PixelBuffer& pixels = *surface.pixelBuffer();
        return !pixels.pixelAt(0, 0) && !pixels.pixelAt(right, 0) && !pixels.pixelAt(0, bottom)
            && !pixels.pixelAt(right, bottom);
    }
    // The stage as painted so far looks as it does painted whole (which it then is).
    bool looksAsAFullRepaint()
    {
        const std::vector<uint32_t> painted = pixelsOf(buffer);
        paint(buffer, true);
        return painted == pixelsOf(buffer);
    }
    static std::vector<uint32_t> pixelsOf(const PixelBuffer& b)
    {
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x)
                out.push_back(b.pixelAt(x, y));
        return out;
    }
    // Channel by channel within the tolerance (a bitmap composited over the stage rounds once more
    // than shapes drawn onto it).
    static int32_t largestDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        int32_t largest = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            for (int shift : { 0, 8, 16, 24 }) {
                const int32_t d = std::abs(int32_t(a[i] >> shift & 0xff) - int32_t(b[i] >> shift & 0xff));
                largest = std::max(largest, d);
            }
        }
        return largest;
    }

    // The still scene with the sprite's nested content; answers the outer sprite (null on failure).
    SObject* sceneSprite()
    {
        if (movie->seekFrame(0, true) != ScriptThread::kTagHandled)
            return nullptr;
        decorate();
        return childAt(stage.getRoot(), 2);
    }
    // Paints twice: the second paint finds the nodes' surfaces, made since the last frame, laid out at
    // the raster's factor.
    void settle(std::initializer_list<SObject*> nodes)
    {
        paint(buffer, true);
        for (SObject* n : nodes)
            n->invalidate(SObject::kNeedsRedraw);
        paint(buffer, true);
    }
    // The topmost node under a point in raster units of the stage.
    SObject* hitAtRaster(SPOINT point)
    {
        SObject* root = stage.getRoot();
        RenderContext context;
        NodeMatrices::parentRenderContext(root, context, nullptr, false);
        SObject* hit = nullptr;
        HitTesting::hitTest(root, hit, context, nullptr, point, point, nullptr, false, 0, nullptr);
        return hit;
    }
    SObject* hitAt(int32_t x, int32_t y) { return hitAtRaster({ x * kFactor, y * kFactor }); }
    // The surface's main bitmap, row by row over its content size.
    static std::vector<uint32_t> bitmapPixelsOf(const DisplaySurface& surface)
    {
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < surface.mainHeight(); ++y)
            for (int32_t x = 0; x < surface.mainWidth(); ++x)
                out.push_back(surface.pixelBuffer()->pixelAt(x, y));
        return out;
    }
    // The node's descendants build their render objects again at the next paint, under the matrix the
    // surface then draws with.
    static void rebuildDescendants(SObject* n)
    {
        for (SObject* child = n->firstChild(); child; child = child->nextSibling()) {
            child->freeRenderObjects();
            rebuildDescendants(child);
        }
    }

    SObject* outer = nullptr;
    SObject* inner = nullptr;
};

// A cache-as-bitmap sprite looks as it does drawn directly, and keeps its bitmap while nothing in it
// changes; a child moved inside it redraws the bitmap's changed part to the same result.
TEST_F(CachedSurfaceScene, ACachedSpriteLooksAsItsDirectDrawing)
{
    SObject* sprite = sceneSprite();
    ASSERT_NE(sprite, nullptr);
    paint(buffer, true);
    const std::vector<uint32_t> direct = pixelsOf(buffer);

    DisplaySurface* own = surfaceOf(sprite);
    own->setCacheAsBitmap(true);
    paint(buffer, true);
    EXPECT_TRUE(own->enabled());
    ASSERT_NE(own->pixelBuffer(), nullptr);
    EXPECT_LE(largestDifference(pixelsOf(buffer), direct), 2);

    // The orange square's moves leave the cached bitmap alone.
    PixelBuffer* bitmap = own->pixelBuffer();
    ASSERT_EQ(movie->seekFrame(1, true), ScriptThread::kTagHandled);
    paint(buffer, false);
    EXPECT_EQ(own->pixelBuffer(), bitmap);
    EXPECT_EQ(own->dirtyCount(), 0);

    // The square inside the sprite moves: the surface redraws its old and new places.
    SObject* square = childAt(sprite, 2);
    ASSERT_NE(square, nullptr);
    square->matrix().tx += 60;
    square->invalidate(SObject::kNeedsRedraw);
    paint(buffer, false);
    const std::vector<uint32_t> incremental = pixelsOf(buffer);
    own->setCacheAsBitmap(false);
    sprite->invalidate(SObject::kNeedsRedraw);
    paint(buffer, true);
    EXPECT_LE(largestDifference(incremental, pixelsOf(buffer)), 2);
}

// Inside a cached sprite, a moved child's old and new areas are drawn again and no other pixel of the
// sprite's bitmap is.
TEST_F(CachedSurfaceScene, AMovedChildRedrawsOnlyItsOldAndNewAreasOfTheBitmap)
{
    SObject* sprite = sceneSprite();
    ASSERT_NE(sprite, nullptr);
    DisplaySurface* own = surfaceOf(sprite);
    own->setCacheAsBitmap(true);
    settle({ sprite });
    PixelBuffer* bitmap = own->pixelBuffer();
    ASSERT_NE(bitmap, nullptr);
    // Every pixel of the bitmap is marked: what the update draws loses the mark.
    constexpr uint32_t kMark = 0x01020304u;
    bitmap->fillRect({ 0, bitmap->width(), 0, bitmap->height() }, kMark);

    // The red square (500..800 by 50..350 twips on the stage) moves right by 30 twips, inside the
    // sprite's bounds (the rotated square under it spans 446..854 twips).
    SObject* square = childAt(sprite, 2);
    ASSERT_NE(square, nullptr);
    square->matrix().tx += 20;
    square->invalidate(SObject::kNeedsRedraw);
    paint(buffer, false);
    ASSERT_EQ(own->pixelBuffer(), bitmap);
    // The old and new areas in the bitmap's pixels, with the two-pixel margin of a changed area.
    const int32_t left = own->originX >> kShift;
    const int32_t top = own->originY >> kShift;
    const SRECT moved
        = { 500 / 20 - 2 - left, (830 + 19) / 20 + 2 - left, 50 / 20 - 2 - top, (350 + 19) / 20 + 2 - top };
    int32_t redrawn = 0;
    int32_t outside = 0;
    for (int32_t y = 0; y < own->mainHeight(); ++y) {
        for (int32_t x = 0; x < own->mainWidth(); ++x) {
            if (bitmap->pixelAt(x, y) == kMark)
                continue;
            ++redrawn;
            if (x < moved.xmin || x >= moved.xmax || y < moved.ymin || y >= moved.ymax)
                ++outside;
        }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_GE(redrawn, 15 * 15);
    // The rows below the square, where only the rotated square lies, keep theirs.
    EXPECT_GE(own->mainWidth() * own->mainHeight() - redrawn, 5 * own->mainWidth());
    // The square's new middle was drawn in its colour.
    EXPECT_EQ(bitmap->pixelAt(40 - left, 10 - top), 0xffd02020u);
}

// The bounds walk keeps the bounds of a cached sprite in which nothing changed without visiting its
// children (a child moved behind the walk's back is not seen); a change below it is.
TEST_F(CachedSurfaceScene, AnUnchangedCachedSpriteKeepsItsBounds)
{
    SObject* sprite = sceneSprite();
    ASSERT_NE(sprite, nullptr);
    DisplaySurface* own = surfaceOf(sprite);
    own->setCacheAsBitmap(true);
    settle({ sprite });
    const SRECT before = own->contentBounds;
    const SRECT filterBefore = own->filterBounds;

    SObject* square = childAt(sprite, 2);
    ASSERT_NE(square, nullptr);
    square->matrix().tx += 400;
    DirtyPass::invalidateDisplayList(stage);
    auto edges = [](const SRECT& r) { return std::make_tuple(r.xmin, r.xmax, r.ymin, r.ymax); };
    EXPECT_EQ(edges(own->contentBounds), edges(before));
    EXPECT_EQ(edges(own->filterBounds), edges(filterBefore));

    square->invalidate(SObject::kNeedsRedraw);
    DirtyPass::invalidateDisplayList(stage);
    EXPECT_GT(own->contentBounds.xmax, before.xmax);
}

// A bitmap purged by the bitmap cache is drawn again at the sub-pixel phase its pixels had, so that
// the node does not shift by a fraction of a pixel when its pixels come back.
TEST_F(CachedSurfaceScene, APurgedBitmapIsRedrawnAtTheSamePhase)
{
    SObject* sprite = sceneSprite();
    ASSERT_NE(sprite, nullptr);
    DisplaySurface* own = surfaceOf(sprite);
    own->setCacheAsBitmap(true);
    BitmapCache cache;
    stage.setBitmapCache(&cache);
    settle({ sprite });
    ASSERT_NE(own->pixelBuffer(), nullptr);
    EXPECT_EQ(cache.count(SurfaceCacheEntry::kMainBitmap), 1u);
    auto bitmapPixels = [&] { return bitmapPixelsOf(*own); };
    const std::vector<uint32_t> kept = bitmapPixels();

    // A move by a quarter of a pixel keeps the pixels drawn at the first phase.
    sprite->matrix().tx += 10;
    sprite->invalidate(0);
    paint(buffer, false);
    ASSERT_NE(own->pixelBuffer(), nullptr);
    EXPECT_TRUE(bitmapPixels() == kept);

    EXPECT_GT(cache.purgeBytes(1), 0);
    EXPECT_EQ(own->pixelBuffer(), nullptr);
    EXPECT_EQ(cache.count(SurfaceCacheEntry::kMainBitmap), 0u);
    rebuildDescendants(sprite);
    paint(buffer, true);
    ASSERT_NE(own->pixelBuffer(), nullptr);
    EXPECT_EQ(cache.count(SurfaceCacheEntry::kMainBitmap), 1u);
    EXPECT_TRUE(bitmapPixels() == kept);

    // Unlocked after the purge, the same redraw takes the node's own phase, a quarter of a pixel on.
    EXPECT_GT(cache.purgeBytes(1), 0);
    own->setPhaseLocked(false);
    rebuildDescendants(sprite);
    paint(buffer, true);
    ASSERT_NE(own->pixelBuffer(), nullptr);
    EXPECT_FALSE(bitmapPixels() == kept);
    stage.setBitmapCache(nullptr);
}

// While the stage draws only one subtree, nothing outside it is drawn, and a cached node inside it is
// drawn directly (its surface disabled, its bitmap released), as it looks through its surface.
TEST_F(CachedSurfaceScene, WhileOneSubtreeIsDrawnNothingElseIsAndItsSurfacesAreNotUsed)
{
    player.setContentVersionOverride(10);
    SObject* sprite = sceneSprite();
    ASSERT_NE(sprite, nullptr);
    DisplaySurface* own = surfaceOf(sprite);
    own->setCacheAsBitmap(true);
    settle({ sprite });
    ASSERT_TRUE(own->enabled());
    const std::vector<uint32_t> whole = pixelsOf(buffer);

    // Only the sprite's subtree: the other nodes leave the background.
    stage.setRenderRoot(sprite);
    sprite->invalidate(SObject::kNeedsRedraw);
    paint(buffer, true);
    EXPECT_FALSE(own->enabled());
    EXPECT_EQ(own->pixelBuffer(), nullptr);
    const std::vector<uint32_t> alone = pixelsOf(buffer);
    stage.setRenderRoot(nullptr);
    int32_t fromSprite = 0;
    int32_t missing = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        fromSprite += alone[i] != alone[0] ? 1 : 0;
        missing += alone[i] == alone[0] && whole[i] != alone[0] ? 1 : 0;
    }
    EXPECT_GT(fromSprite, 50);
    EXPECT_GT(missing, 0);

    // Drawn whole again, the sprite has its bitmap back, drawn whole.
    settle({ sprite });
    EXPECT_TRUE(own->enabled());
    EXPECT_LE(largestDifference(pixelsOf(buffer), whole), 2);
}

// A sprite whose scroll rectangle makes its surface too large for the player is drawn directly, inside
// its scroll rectangle over its opaque background, as it looks when its surface is used.
TEST_F(CachedSurfaceScene, ANodeRefusedForSizeIsDrawnInsideItsScrollRectOverItsBackground)
{
    // The surfaces of version 10: whole-pixel content bounds, sides below 8,192 pixels.
    player.setContentVersionOverride(10);
    SObject* sprite = sceneSprite();
    ASSERT_NE(sprite, nullptr);
    paint(buffer, true);
    const std::vector<uint32_t> plain = pixelsOf(buffer);
    DisplaySurface* own = surfaceOf(sprite);
    own->setCacheAsBitmap(true);
    own->setOpaqueBackground(true, 0x40e0f0);
    // 12 pixels high from the sprite's place (10, 10), scaled 1.5: stage rows 10 to 28.
    own->setScrollRect(true, 0, 0, 60, 12);
    settle({ sprite });
    ASSERT_TRUE(own->enabled());
    const std::vector<uint32_t> cached = pixelsOf(buffer);

    // 9,000 pixels wide at a scale of 1.5 is beyond the player's 8,192.
    own->setScrollRect(true, 0, 0, 9000, 12);
    sprite->invalidate(SObject::kNeedsRedraw);
    paint(buffer, true);
    EXPECT_FALSE(own->enabled());
    EXPECT_EQ(own->pixelBuffer(), nullptr);
    EXPECT_LE(largestDifference(pixelsOf(buffer), cached), 2);
    EXPECT_GT(largestDifference(pixelsOf(buffer), plain), 64);
    // The background shows where the sprite draws nothing; the red square is cut at row 28.
    EXPECT_EQ(buffer.pixelAt(12, 26), 0xff40e0f0u);
    EXPECT_EQ(buffer.pixelAt(33, 15), 0xffd02020u);
    EXPECT_EQ(buffer.pixelAt(12, 30), plain[30 * kSize + 12]);
}

// A sprite cached under a cache-as-bitmap matrix draws its bitmap in that matrix's space once and
// composites it through its own matrix: scaling the sprite changes only the composite.
TEST_F(CachedSurfaceScene, ACacheAsBitmapMatrixKeepsTheBitmapWhileTheNodeScales)
{
    SObject* sprite = sceneSprite();
    ASSERT_NE(sprite, nullptr);
    paint(buffer, true);
    const std::vector<uint32_t> direct = pixelsOf(buffer);

    DisplaySurface* own = surfaceOf(sprite);
    own->setCacheAsBitmap(true);
    // The sprite's own scale of 1.5.
    MATRIX cache;
    cache.setScaleFixed(0x18000, 0x18000);
    sprite->setCacheAsBitmapMatrix(&cache);
    ASSERT_NE(NodeMatrices::getCacheAsBitmapMatrix(sprite), nullptr);
    settle({ sprite });
    PixelBuffer* bitmap = own->pixelBuffer();
    ASSERT_NE(bitmap, nullptr);
    // Drawn at the sprite's scale, the bitmap shows what the direct drawing shows (its edges smoothed:
    // the bitmap's grid lies a quarter pixel off the stage's).
    EXPECT_EQ(buffer.pixelAt(32, 8), direct[8 * kSize + 32]);
    EXPECT_EQ(buffer.pixelAt(32, 8), 0xffd02020u);
    const std::vector<uint32_t> drawn = bitmapPixelsOf(*own);

    // Scaled to 1: the same bitmap, composited smaller.
    sprite->matrix().setScaleFixed(0x10000, 0x10000);
    sprite->matrix().tx = 200;
    sprite->matrix().ty = 200;
    sprite->invalidate(SObject::kNeedsRedraw);
    paint(buffer, false);
    EXPECT_EQ(own->pixelBuffer(), bitmap);
    EXPECT_TRUE(bitmapPixelsOf(*own) == drawn);
    EXPECT_TRUE(looksAsAFullRepaint());
    EXPECT_EQ(own->dirtyCount(), 0);
    // The red square now covers 20..30 by 5..15 pixels.
    EXPECT_EQ(buffer.pixelAt(25, 10), 0xffd02020u);
    EXPECT_NE(buffer.pixelAt(35, 8), 0xffd02020u);
    // Points fall on the sprite where it is composited now.
    SObject* square = childAt(sprite, 2);
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(hitAt(25, 7), square);
    EXPECT_NE(hitAt(37, 4), square);
    testing::compareWithGolden(TAPESTRY_RASTER_FIXTURES, "cache_matrix_scaled_aa", testing::toImage(buffer));
}

// A masked node keeps its mask when it is cached (the mask clips what is drawn into its bitmap) and
// when its surface is disabled (the mask clips its direct drawing).
TEST_F(CachedSurfaceScene, AMaskedNodeStaysMaskedCachedOrDrawnDirectly)
{
    player.setContentVersionOverride(10);
    ASSERT_EQ(movie->seekFrame(0, true), ScriptThread::kTagHandled);
    decorate();
    // The purple square (35..55 by 38..58 pixels) masked by the diamond.
    SObject* purple = childAt(stage.getRoot(), 8);
    paint(buffer, true);
    const std::vector<uint32_t> direct = pixelsOf(buffer);
    // A corner of the square outside the diamond shows what lies under it.
    const uint32_t corner = direct[39 * kSize + 36];
    EXPECT_NE(corner, 0xff8020a0u);
    EXPECT_EQ(direct[48 * kSize + 45], 0xff8020a0u);

    DisplaySurface* own = surfaceOf(purple);
    own->setCacheAsBitmap(true);
    settle({ purple });
    ASSERT_TRUE(own->enabled());
    EXPECT_LE(largestDifference(pixelsOf(buffer), direct), 2);
    EXPECT_EQ(buffer.pixelAt(36, 39), corner);
    // The mask moves: the bitmap is drawn again under it.
    SObject* diamond = childAt(stage.getRoot(), 9);
    diamond->matrix().tx -= 100;
    diamond->invalidate(SObject::kNeedsRedraw);
    paint(buffer, false);
    // (38, 48) now lies inside the diamond.
    EXPECT_EQ(buffer.pixelAt(38, 48), 0xff8020a0u);
    EXPECT_TRUE(looksAsAFullRepaint());
    diamond->matrix().tx += 100;
    diamond->invalidate(SObject::kNeedsRedraw);
    paint(buffer, true);

    // Too wide a scroll rectangle disables the surface.
    own->setScrollRect(true, 0, 0, 9000, 40);
    purple->invalidate(SObject::kNeedsRedraw);
    paint(buffer, true);
    ASSERT_FALSE(own->enabled());
    EXPECT_LE(largestDifference(pixelsOf(buffer), direct), 2);
    EXPECT_EQ(buffer.pixelAt(36, 39), corner);
}

// A cached node drawn under a clip chain that already holds its mask's clip fill is clipped where it
// is composited: its mask is not drawn into its bitmap again. Under any other chain it is.
TEST_F(CachedSurfaceScene, AMaskAlreadyInTheClipChainIsNotDrawnIntoTheBitmapAgain)
{
    player.setContentVersionOverride(10);
    ASSERT_EQ(movie->seekFrame(0, true), ScriptThread::kTagHandled);
    decorate();
    SObject* purple = childAt(stage.getRoot(), 8);
    SObject* diamond = childAt(stage.getRoot(), 9);
    DisplaySurface* own = surfaceOf(purple);
    own->setCacheAsBitmap(true);
    settle({ purple });
    ASSERT_TRUE(own->enabled());
    auto coveredPixels = [&] {
        int32_t covered = 0;
        for (uint32_t pixel : bitmapPixelsOf(*own))
            covered += (pixel >> 24) > 0x80 ? 1 : 0;
        return covered;
    };
    const int32_t masked = coveredPixels();
    EXPECT_GT(masked, 50);

    // The diamond opened as a clip on the stage's raster, as a clip layer or the node's direct
    // drawing opens it.
    RRaster& raster = *stage.raster();
    const SRECT area = { 0, kSize, 0, kSize };
    raster.attachTarget(&buffer, &area, kFactor);
    raster.setClipRects(&area, 1);
    raster.resetEdges();
    RColor* layer = nullptr;
    RenderPass::applyMask(purple, raster, diamond, layer, nullptr);
    raster.resetEdges();
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(CachedSurfaces::isMaskInClipChain(diamond, layer));

    RenderContext context;
    NodeMatrices::parentRenderContext(purple, context, nullptr, false);
    context.concat(purple->matrix(), &purple->colorTransform());
    auto redraw = [&](const RColor* chain) {
        InvalidateRect(*own, { 0, own->mainWidth() * kFactor, 0, own->mainHeight() * kFactor }, 0);
        return CachedSurfaces::updateSurface(purple, raster, context, nullptr, chain);
    };
    // The whole square is in the bitmap; the chain clips it.
    ASSERT_TRUE(redraw(layer));
    const int32_t whole = coveredPixels();
    EXPECT_GT(whole, masked + 50);
    // Under a chain without it, the mask clips the bitmap again (and takes its fills back into it).
    ASSERT_TRUE(redraw(nullptr));
    EXPECT_EQ(coveredPixels(), masked);
    raster.attachTarget(nullptr, nullptr, 0);
}

// The chain is searched for the fills of the mask and of the nodes below it; no chain, or its end
// alone, holds nothing.
TEST_F(CachedSurfaceScene, AMaskIsInTheClipChainByItsOwnFillsOrThoseOfANodeBelowIt)
{
    ASSERT_EQ(movie->seekFrame(0, true), ScriptThread::kTagHandled);
    decorate();
    paint(buffer, true);
    outer = childAt(stage.getRoot(), 2);
    SObject* leaf = childAt(childAt(outer, 1), 1);
    ASSERT_NE(leaf, nullptr);
    ASSERT_NE(leaf->fills, nullptr);
    SObject* other = childAt(stage.getRoot(), 8);
    // A chain of two clip fills, the leaf's fill the outer one.
    RColor innermost(true);
    innermost.clipChain = leaf->fills;
    RColor* const saved = leaf->fills->clipChain;
    leaf->fills->clipChain = RColor::clipChainEnd();
    struct Case {
        const SObject* mask;
        const RColor* chain;
        bool inChain;
    };
    const Case cases[] = {
        { leaf, &innermost, true },
        { outer, &innermost, true },
        { stage.getRoot(), &innermost, true },
        { other, &innermost, false },
        { outer, nullptr, false },
        { outer, RColor::clipChainEnd(), false },
        { nullptr, &innermost, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CachedSurfaces::isMaskInClipChain(c.mask, c.chain), c.inChain) << &c - cases;
    leaf->fills->clipChain = saved;
}

// A cached node with a scale-9 grid is drawn into its bitmap through the grid as it is drawn
// directly: widened, its margins keep their width.
TEST_F(CachedSurfaceScene, AScale9GridMapsACachedNodeAsItsDirectDrawing)
{
    SObject* sprite = sceneSprite();
    ASSERT_NE(sprite, nullptr);
    // The green triangle ((0, 0), (500, 100), (100, 500) twips, inside the clip square at (760, 100)
    // twips) widened 1.5 times and made lower, its grid 100 twips in: the corner at x 100 stays 100
    // twips from the left edge.
    SObject* triangle = childAt(stage.getRoot(), 5);
    ASSERT_NE(triangle, nullptr);
    triangle->matrix().setScaleFixed(0x18000, 0xc000);
    triangle->matrix().tx = 760;
    triangle->matrix().ty = 100;
    triangle->invalidate(SObject::kNeedsRedraw);
    paint(buffer, true);
    const std::vector<uint32_t> plain = pixelsOf(buffer);
    triangle->setScale9Grid({ 100, 400, 100, 400 });
    triangle->invalidate(SObject::kNeedsRedraw);
    paint(buffer, true);
    const std::vector<uint32_t> direct = pixelsOf(buffer);
    ASSERT_GT(largestDifference(direct, plain), 16);

    DisplaySurface* own = surfaceOf(triangle);
    own->setCacheAsBitmap(true);
    settle({ triangle });
    ASSERT_TRUE(own->enabled());
    ASSERT_NE(own->pixelBuffer(), nullptr);
    EXPECT_LE(largestDifference(pixelsOf(buffer), direct), 2);
}

// A turned cached sprite over an opaque background: its bitmap is the box around the turned
// rectangle of its bounds; the background covers that rectangle's quadrilateral and the box's
// corners stay transparent, showing what lies below.
TEST_F(CachedSurfaceScene, AnOpaqueBackgroundUnderATurnedMatrixCoversOnlyTheTurnedRectangle)
{
    SObject* sprite = turnedSceneSprite();
    ASSERT_NE(sprite, nullptr);
    constexpr uint32_t kBackground = 0x10c0f0;
    DisplaySurface* own = surfaceOf(sprite);
    own->setCacheAsBitmap(true);
    own->setOpaqueBackground(true, kBackground);
    settle({ sprite });
    ASSERT_TRUE(own->enabled());
    ASSERT_NE(own->pixelBuffer(), nullptr);
    const std::vector<uint32_t> bitmap = bitmapPixelsOf(*own);
    EXPECT_TRUE(cornersAreTransparent(*own));
    EXPECT_GT(std::count(bitmap.begin(), bitmap.end(), 0xff000000u | kBackground), 10);
    // The stage at the bitmap's top-left corner shows what lies below the sprite.
    const int32_t left = own->originX >> kShift;
    const int32_t top = own->originY >> kShift;
    const uint32_t corner = buffer.pixelAt(left, top);
    sprite->setVisible(false);
    sprite->invalidate(SObject::kNeedsRedraw);
    paint(buffer, true);
    EXPECT_EQ(buffer.pixelAt(left, top), corner);
}

// A turned cached sprite with a scroll rectangle: what its bitmap holds is cut to the turned window.
TEST_F(CachedSurfaceScene, AScrollRectangleUnderATurnedMatrixClipsTheBitmapToTheTurnedWindow)
{
    SObject* sprite = turnedSceneSprite();
    ASSERT_NE(sprite, nullptr);
    // A blue square of 30 pixels under the sprite's other children covers the window.
    MATRIX identity;
    identity.setFixedIdentity();
    ASSERT_NE(placeUnder(sprite, kBlue, 3, identity), nullptr);
    DisplaySurface* own = surfaceOf(sprite);
    own->setCacheAsBitmap(true);
    // A window of 16 by 16 pixels over the sprite's content, 8 pixels in.
    own->setScrollRect(true, 8, 8, 16, 16);
    settle({ sprite });
    ASSERT_TRUE(own->enabled());
    ASSERT_NE(own->pixelBuffer(), nullptr);
    const std::vector<uint32_t> bitmap = bitmapPixelsOf(*own);
    EXPECT_TRUE(cornersAreTransparent(*own));
    // At most the window's 256 pixels and its anti-aliased edge are drawn.
    const auto drawn = std::count_if(bitmap.begin(), bitmap.end(), [](uint32_t pixel) { return pixel != 0; });
    EXPECT_GE(drawn, 256 - 4 * 18);
    EXPECT_LE(drawn, 256 + 4 * 18);
    EXPECT_TRUE(looksAsAFullRepaint());
}

// A cached node whose mask is cached too is masked by the mask's alpha: its pixels are multiplied by
// it (a half-transparent mask shows the node half through), and its pixels outside the mask's bitmap
// become transparent. A moved mask masks the node's bitmap again where it now stands.
TEST_F(CachedSurfaceScene, ACachedMaskMasksACachedNodeByItsAlpha)
{
    player.setContentVersionOverride(10);
    ASSERT_EQ(movie->seekFrame(0, true), ScriptThread::kTagHandled);
    decorate();
    // The purple square (35..55 by 38..58 pixels) masked by the diamond (40..60 by 40..60).
    SObject* purple = childAt(stage.getRoot(), 8);
    SObject* diamond = childAt(stage.getRoot(), 9);
    paint(buffer, true);
    const std::vector<uint32_t> clipped = pixelsOf(buffer);
    const uint32_t corner = clipped[39 * kSize + 36];

    DisplaySurface* own = surfaceOf(purple);
    own->setCacheAsBitmap(true);
    DisplaySurface* mask = surfaceOf(diamond);
    mask->setCacheAsBitmap(true);
    settle({ purple, diamond });
    ASSERT_TRUE(own->enabled());
    ASSERT_TRUE(mask->enabled());
    ASSERT_NE(mask->pixelBuffer(), nullptr);
    // The opaque diamond masks as its clip did (its anti-aliased edge within rounding).
    EXPECT_LE(largestDifference(pixelsOf(buffer), clipped), 4);
    EXPECT_EQ(buffer.pixelAt(45, 48), 0xff8020a0u);
    // Outside the mask's bitmap and inside it where the diamond leaves it transparent.
    EXPECT_EQ(buffer.pixelAt(36, 39), corner);
    EXPECT_EQ(own->pixelBuffer()->pixelAt(36 - (own->originX >> kShift), 39 - (own->originY >> kShift)), 0u);
    EXPECT_EQ(buffer.pixelAt(41, 41), clipped[41 * kSize + 41]);

    // A half-transparent mask: the purple shows half over the blue square under it.
    ColorTransform fade = diamond->colorTransform();
    fade.alphaMultiplier = 128;
    fade.classify();
    diamond->setColorTransform(fade);
    diamond->invalidate(SObject::kNeedsRedraw);
    paint(buffer, false);
    const uint32_t half = buffer.pixelAt(45, 48);
    auto channel = [](uint32_t pixel, int shift) { return static_cast<int32_t>(pixel >> shift & 0xff); };
    // Premultiplied purple at half alpha over 0x2040e0: 0x40 + 0x10, 0x10 + 0x20, 0x50 + 0x70.
    EXPECT_NEAR(channel(half, 16), 0x50, 2);
    EXPECT_NEAR(channel(half, 8), 0x30, 2);
    EXPECT_NEAR(channel(half, 0), 0xc0, 2);
    EXPECT_TRUE(looksAsAFullRepaint());

    // The mask moves 5 pixels left: (38, 48) is now inside it.
    diamond->setColorTransform(ColorTransform::identity());
    diamond->matrix().tx -= 100;
    diamond->invalidate(SObject::kNeedsRedraw);
    paint(buffer, false);
    EXPECT_EQ(buffer.pixelAt(38, 48), 0xff8020a0u);
    EXPECT_TRUE(looksAsAFullRepaint());
}

// Inside a cached sprite under a half-transparent cached mask, a moved child's areas are drawn and
// masked again; the pixels kept from before keep the mask's alpha once.
TEST_F(CachedSurfaceScene, ACachedMaskMasksOnlyTheRedrawnAreasOfACachedSprite)
{
    SObject* sprite = sceneSprite();
    ASSERT_NE(sprite, nullptr);
    // The blue square at (600, 0) twips, 600 twips wide, covers the sprite's right part.
    SObject* blue = childAt(stage.getRoot(), 4);
    ASSERT_NE(blue, nullptr);
    sprite->setMask(blue);
    ColorTransform half = ColorTransform::identity();
    half.alphaMultiplier = 128;
    half.classify();
    blue->setColorTransform(half);
    surfaceOf(sprite)->setCacheAsBitmap(true);
    surfaceOf(blue)->setCacheAsBitmap(true);
    settle({ sprite, blue });
    ASSERT_TRUE(sprite->filterSurface()->enabled());
    ASSERT_TRUE(blue->filterSurface()->enabled());

    SObject* square = childAt(sprite, 2);
    ASSERT_NE(square, nullptr);
    square->matrix().tx += 20;
    square->invalidate(SObject::kNeedsRedraw);
    paint(buffer, false);
    EXPECT_TRUE(looksAsAFullRepaint());
}

// A point on a scrolled sprite's child but outside the sprite's scroll rectangle misses the child.
TEST_F(CachedSurfaceScene, APointOutsideTheScrollRectangleMissesTheChildren)
{
    ASSERT_EQ(movie->seekFrame(0, true), ScriptThread::kTagHandled);
    decorateWithSurfaces();
    paint(buffer, true);
    SObject* square = childAt(outer, 2);
    ASSERT_NE(square, nullptr);
    // Twips to raster units: a fifth at four subpixels a pixel.
    auto hitAtTwips = [&](int32_t x, int32_t y) { return hitAtRaster({ x / 5, y / 5 }); };
    // The outer sprite's square covers (500..800, 50..350) twips; its scroll rectangle starts at 200.
    EXPECT_EQ(hitAtTwips(650, 300), square);
    EXPECT_NE(hitAtTwips(650, 100), square);
    surfaceOf(outer)->setScrollRect(false, 0, 0, 0, 0);
    paint(buffer, true);
    EXPECT_EQ(hitAtTwips(650, 100), square);
}

// A child of a sprite drawn directly inside its scroll rectangle marks only what the rectangle shows:
// moved out of it, its new place repaints nothing.
TEST_F(CachedSurfaceScene, AScrollRectangleClipsTheChangedAreasOfItsChildren)
{
    SObject* sprite = sceneSprite();
    ASSERT_NE(sprite, nullptr);
    // 26 by 24 pixels from the sprite's place (10, 10), scaled 1.5: stage pixels 10..49 by 10..46.
    surfaceOf(sprite)->setScrollRect(true, 0, 0, 26, 24);
    paint(buffer, true);
    ASSERT_FALSE(sprite->filterSurface()->enabled());

    // The red square (25..40 pixels across) moves to 55..70, right of the rectangle.
    SObject* square = childAt(sprite, 2);
    ASSERT_NE(square, nullptr);
    square->matrix().tx += 400;
    square->invalidate(SObject::kNeedsRedraw);
    DirtyPass::invalidateDisplayList(stage);
    DisplaySurface* main = stage.mainSurface();
    ASSERT_GT(main->dirtyCount(), 0);
    for (int32_t i = 0; i < main->dirtyCount(); ++i)
        EXPECT_LE(main->dirtyRect(i).xmax, (49 + 2) * kFactor);
    EXPECT_EQ(stage.scrollClip(), nullptr);
    paint(buffer, false);
    EXPECT_TRUE(looksAsAFullRepaint());
}

// A sprite drawn directly inside its scroll rectangle that moves while its scroll position changes
// (by as much, so its content stands still on the stage, or by other amounts) repaints as a full
// repaint would.
TEST_F(CachedSurfaceScene, AScrolledSpriteThatMovesAndScrollsRepaintsAsAFullRepaint)
{
    SObject* sprite = sceneSprite();
    ASSERT_NE(sprite, nullptr);
    int32_t scroll = 4;
    surfaceOf(sprite)->setScrollRect(true, scroll, 0, 20, 24);
    paint(buffer, true);
    struct Step {
        int32_t moveTwips;
        int32_t scrollPixels;
    };
    // The sprite is scaled 1.5: 4 pixels of its space are 6 of the stage, 120 twips.
    const Step steps[] = { { 120, 4 }, { 120, 4 }, { 40, 4 }, { 0, 4 }, { 120, 0 }, { -120, -4 } };
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.moveTwips << " twips, " << step.scrollPixels << " pixels");
        sprite->matrix().tx += step.moveTwips;
        sprite->invalidate(SObject::kNeedsRedraw);
        scroll += step.scrollPixels;
        surfaceOf(sprite)->setScrollRect(true, scroll, 0, 20, 24);
        paint(buffer, false);
        PixelBuffer fresh(kSize, kSize, PixelBuffer::kARGB32);
        fresh.lockPixels(nullptr, 1);
        paint(fresh, true);
        EXPECT_TRUE(pixelsOf(buffer) == pixelsOf(fresh));
    }
}

// Points reach the children of nested cached sprites in the space each surface draws them in.
TEST_F(CachedSurfaceScene, PointsHitTheChildrenOfNestedCachedSprites)
{
    ASSERT_EQ(movie->seekFrame(0, true), ScriptThread::kTagHandled);
    decorate();
    outer = childAt(stage.getRoot(), 2);
    inner = childAt(outer, 1);
    SObject* outerSquare = childAt(outer, 2);
    SObject* innerSquare = childAt(inner, 1);
    ASSERT_NE(outerSquare, nullptr);
    ASSERT_NE(innerSquare, nullptr);
    paint(buffer, true);
    // The outer square covers 25..40 by 2.5..17.5 pixels, the inner rotated one lies around (32.5,
    // 17.5) below it.
    const SObject* directOuter = hitAt(27, 4);
    const SObject* directInner = hitAt(33, 24);
    EXPECT_EQ(directOuter, outerSquare);
    EXPECT_EQ(directInner, innerSquare);
    surfaceOf(outer)->setCacheAsBitmap(true);
    surfaceOf(inner)->setCacheAsBitmap(true);
    settle({ outer, inner });
    ASSERT_TRUE(outer->filterSurface()->enabled());
    ASSERT_TRUE(inner->filterSurface()->enabled());
    ASSERT_EQ(inner->filterSurface()->parentLink(), outer->filterSurface());
    EXPECT_EQ(hitAt(27, 4), outerSquare);
    EXPECT_EQ(hitAt(33, 24), innerSquare);
    EXPECT_NE(hitAt(45, 30), innerSquare);
}

// A changed area of the stage over a node inside nested cached sprites reaches the inner surface
// less both surfaces' origins, and the next paint draws it there.
TEST_F(CachedSurfaceScene, AStageAreaReachesTheSurfaceANodeDrawsIntoLessTheOrigins)
{
    ASSERT_EQ(movie->seekFrame(0, true), ScriptThread::kTagHandled);
    decorate();
    outer = childAt(stage.getRoot(), 2);
    inner = childAt(outer, 1);
    surfaceOf(outer)->setCacheAsBitmap(true);
    surfaceOf(inner)->setCacheAsBitmap(true);
    settle({ outer, inner });
    DisplaySurface* outerSurface = outer->filterSurface();
    DisplaySurface* innerSurface = inner->filterSurface();
    ASSERT_TRUE(innerSurface->enabled());
    ASSERT_EQ(innerSurface->dirtyCount(), 0);

    SObject* square = childAt(inner, 1);
    ASSERT_EQ(square->surface(), innerSurface);
    const SRECT area = { 30 * kFactor, 34 * kFactor, 15 * kFactor, 19 * kFactor };
    CachedSurfaces::invalidateThroughSurfaces(square, area);
    ASSERT_EQ(innerSurface->dirtyCount(), 1);
    const SRECT& inside = innerSurface->dirtyRect(0);
    const int32_t dx = outerSurface->originX + innerSurface->originX;
    const int32_t dy = outerSurface->originY + innerSurface->originY;
    EXPECT_EQ(std::make_tuple(inside.xmin, inside.xmax, inside.ymin, inside.ymax),
        std::make_tuple(area.xmin - dx, area.xmax - dx, area.ymin - dy, area.ymax - dy));
    EXPECT_TRUE(square->flags() & SObject::kNeedsRedraw);
    paint(buffer, false);
    EXPECT_EQ(innerSurface->dirtyCount(), 0);
    EXPECT_TRUE(looksAsAFullRepaint());
}

// Below a 3-D node drawn as a plane, a changed area of the stage is taken onto the plane: facing the
// eye at the focal length the plane shows its content as flat, so the area reaches the inner surface
// less the plane's placement and the inner surface's origin.
TEST_F(CachedSurfaceScene, AStageAreaBelowAProjectedPlaneIsTakenOntoThePlane)
{
    ASSERT_EQ(movie->seekFrame(0, true), ScriptThread::kTagHandled);
    decorate();
    outer = childAt(stage.getRoot(), 2);
    inner = childAt(outer, 1);
    surfaceOf(inner)->setCacheAsBitmap(true);
    const MATRIX placed = outer->matrix();
    Node3D::ensure3DSurface(outer);
    settle({ outer, inner });
    DisplaySurface* plane = outer->filterSurface();
    DisplaySurface* innerSurface = inner->filterSurface();
    ASSERT_TRUE(plane->enabled());
    ASSERT_TRUE(plane->drawsAsPlane());
    ASSERT_TRUE(innerSurface->enabled());
    ASSERT_EQ(innerSurface->dirtyCount(), 0);

    SObject* square = childAt(inner, 1);
    const SRECT area = { 30 * kFactor, 34 * kFactor, 15 * kFactor, 19 * kFactor };
    CachedSurfaces::invalidateThroughSurfaces(square, area);
    ASSERT_EQ(innerSurface->dirtyCount(), 1);
    const SRECT& inside = innerSurface->dirtyRect(0);
    // The plane's content: the node's twips (its own scale taken back) at the factor, its content
    // bounds' top-left at (0, 0).
    auto onPlane = [&](int32_t v, bool horizontal) {
        const double origin = (horizontal ? placed.tx : placed.ty) * kFactor / 20.0;
        const double scale = horizontal ? placed.getA() : placed.getD();
        return (v - origin) / scale
            - (horizontal ? plane->contentBounds.xmin + innerSurface->originX
                          : plane->contentBounds.ymin + innerSurface->originY);
    };
    EXPECT_NEAR(inside.xmin, onPlane(area.xmin, true), 1);
    EXPECT_NEAR(inside.xmax, onPlane(area.xmax, true), 1);
    EXPECT_NEAR(inside.ymin, onPlane(area.ymin, false), 1);
    EXPECT_NEAR(inside.ymax, onPlane(area.ymax, false), 1);
    EXPECT_GT(inside.xmax - inside.xmin, 8);
}

// The immediate redraw brings the bitmap of a node with a cache-as-bitmap matrix up to date outside
// the frame; a node without one is left to the frame.
TEST_F(CachedSurfaceScene, TheImmediateRedrawUpdatesACacheMatrixNodesBitmap)
{
    SObject* sprite = sceneSprite();
    ASSERT_NE(sprite, nullptr);
    DisplaySurface* own = surfaceOf(sprite);
    own->setCacheAsBitmap(true);
    settle({ sprite });
    EXPECT_FALSE(CachedSurfaces::redrawSurfaceNow(sprite, *stage.raster()));

    MATRIX cache;
    cache.setScaleFixed(0x18000, 0x18000);
    sprite->setCacheAsBitmapMatrix(&cache);
    settle({ sprite });
    PixelBuffer* bitmap = own->pixelBuffer();
    ASSERT_NE(bitmap, nullptr);
    auto bitmapPixels = [&] { return bitmapPixelsOf(*own); };
    const std::vector<uint32_t> before = bitmapPixels();
    // The red square moves left inside the sprite.
    SObject* square = childAt(sprite, 2);
    square->matrix().tx -= 40;
    square->invalidate(SObject::kNeedsRedraw);
    EXPECT_TRUE(CachedSurfaces::redrawSurfaceNow(sprite, *stage.raster()));
    EXPECT_EQ(own->dirtyCount(), 0);
    const std::vector<uint32_t> now = bitmapPixels();
    EXPECT_FALSE(now == before);
    // The frame's own redraw of the whole bitmap draws the same.
    own->invalidateWholeArea();
    sprite->setFlags(SObject::kChildNeedsRedraw);
    paint(buffer, false);
    EXPECT_TRUE(bitmapPixels() == now);
}

// A small change inside a node with one filter recomputes only the filter output around it; with two
// filters the whole chain runs again.
TEST_F(CachedSurfaceScene, OneFilterRecomputesAroundTheChangeTwoFiltersRunWhole)
{
    for (int32_t count : { 1, 2 }) {
        SCOPED_TRACE(count);
        ASSERT_EQ(movie->seekFrame(0, true), ScriptThread::kTagHandled);
        SObject* square = childAt(stage.getRoot(), 10);
        FilterList list;
        for (int32_t i = 0; i < count; ++i)
            list.append(new BlurFilter());
        DisplaySurface* own = surfaceOf(square);
        own->setFilters(std::move(list));
        // The second paint finds the surface laid out at the raster's factor.
        paint(buffer, true);
        square->invalidate(SObject::kNeedsRedraw);
        paint(buffer, true);
        PixelBuffer* output = own->filterBitmap();
        ASSERT_NE(output, nullptr);
        // A corner far from the change, transparent in the blurred output, is marked.
        output->fillRect({ 0, 1, 0, 1 }, 0xff00ff00u);
        const int32_t k = own->raster().factor;
        const int32_t middle = own->mainWidth() * k / 2;
        InvalidateRect(*own, { middle, middle + k, middle, middle + k }, 0);
        square->invalidate(0);
        square->setFlags(SObject::kChildNeedsRedraw);
        paint(buffer, false);
        EXPECT_EQ(own->dirtyCount(), 0);
        EXPECT_EQ(output->pixelAt(0, 0) == 0xff00ff00u, count == 1);
        own->setFilters(FilterList());
        square->invalidate(SObject::kNeedsRedraw);
        paint(buffer, true);
    }
}

// A telemetry sink that keeps the string values of the spans reported to it.
class RecordingSink final : public TelemetrySink {
public:
    uint64_t currentTime() override { return 0; }
    void reportSpan(const char*, uint64_t, bool, int) override { }
    void reportSpanValue(const char* label, uint64_t, const char* value, bool, int) override
    {
        values.push_back(std::string(label) + " " + (value ? value : ""));
    }
    std::vector<std::string> values;
};

// With telemetry streaming and display objects captured, a surface's update is reported to the front
// with its bounds, each filter run to the sink with its class name, and a composite of pixels drawn
// before as the cached surface's region.
TEST_F(CachedSurfaceScene, TelemetryReportsUpdatesFiltersAndCachedComposites)
{
    ASSERT_EQ(movie->seekFrame(0, true), ScriptThread::kTagHandled);
    SObject* square = childAt(stage.getRoot(), 10);
    filter(square, new BlurFilter());
    paint(buffer, true);
    square->invalidate(SObject::kNeedsRedraw);
    test::RenderReportStream stream(player, true);
    RecordingSink sink;
    sink.enabled = 1;
    player.setTelemetry(&sink);
    auto surfaceReports = [&stream] {
        std::vector<test::DecodedRecord> out;
        for (test::DecodedRecord& record : stream.records(".rend.update.")) {
            if (record.name() == ".rend.update.surface" || record.name() == ".rend.update.cached.surface")
                out.push_back(std::move(record));
        }
        return out;
    };
    paint(buffer, true);
    std::vector<test::DecodedRecord> reports = surfaceReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].name(), ".rend.update.surface");
    const std::vector<std::string> filtered { ".rend.surface.filter lumen.filters.BlurFilter" };
    EXPECT_EQ(sink.values, filtered);
    const SRECT& snapped = square->filterSurface()->snappedBounds;
    auto region = reports[0].inner("value");
    EXPECT_EQ(region["xmin"].asInt(), snapped.xmin / kFactor);
    EXPECT_EQ(region["ymax"].asInt(), snapped.ymax / kFactor);

    sink.values.clear();
    paint(buffer, true);
    reports = surfaceReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].name(), ".rend.update.cached.surface");
    EXPECT_TRUE(sink.values.empty());
    player.setTelemetry(nullptr);
}

// A surface host whose buffers refuse to be locked while asked to.
class RefusingSurfaceHost final : public SurfaceHost {
public:
    class Buffer final : public PixelBuffer {
    public:
        Buffer(RefusingSurfaceHost& host, int32_t width, int32_t height, uint32_t format)
            : PixelBuffer(width, height, format)
            , m_host(host)
        {
        }

    protected:
        bool platformLock() override { return !m_host.refuseLocks && PixelBuffer::platformLock(); }

    private:
        RefusingSurfaceHost& m_host;
    };

    bool gpuRendering() const override { return false; }
    int32_t contentVersion() const override { return 10; }
    PixelBuffer* createSurfaceBuffer(int32_t width, int32_t height, int32_t format, uint32_t) override
    {
        return new Buffer(*this, width, height, static_cast<uint32_t>(format));
    }
    void attachCacheEntry(SurfaceCacheEntry&) override { }
    void detachCacheEntry(SurfaceCacheEntry&) override { }
    void touchCacheEntry(SurfaceCacheEntry&) override { }
    void requestRedraw() override { }
    void sendDebuggerWarning(int32_t, const std::string&, const std::string&) override { }

    bool refuseLocks = false;
};

// A changed rectangle of a cached surface whose bitmap cannot be locked stays changed: the next
// frame draws it.
TEST_F(CachedSurfaceScene, ARectangleThatCannotBeLockedIsDrawnInTheNextFrame)
{
    SObject* sprite = sceneSprite();
    ASSERT_NE(sprite, nullptr);
    paint(buffer, true);
    const std::vector<uint32_t> direct = pixelsOf(buffer);

    RefusingSurfaceHost host;
    DisplaySurface* own = surfaceOf(sprite);
    own->setHost(&host);
    own->setCacheAsBitmap(true);
    host.refuseLocks = true;
    paint(buffer, true);
    ASSERT_NE(own->pixelBuffer(), nullptr);
    EXPECT_GT(own->dirtyCount(), 0);
    EXPECT_TRUE(sprite->flags() & SObject::kChildNeedsRedraw);

    host.refuseLocks = false;
    paint(buffer, false);
    EXPECT_EQ(own->dirtyCount(), 0);
    EXPECT_LE(largestDifference(pixelsOf(buffer), direct), 2);
    // The bitmaps go before the host does.
    own->setDisplayList(nullptr);
}

// The scene with a cached sprite, a blurred and a drop-shadowed square and a scroll-rectangle clip,
// as a golden; each frame painted incrementally equals a full repaint of the same stage.
TEST_F(CachedSurfaceScene, CachedFilteredAndScrolledNodesMatchTheirGolden)
{
    ASSERT_EQ(movie->seekFrame(0, true), ScriptThread::kTagHandled);
    decorateWithSurfaces();
    paint(buffer, true);
    testing::compareWithGolden(TAPESTRY_RASTER_FIXTURES, "cached_surfaces_aa", testing::toImage(buffer));
    for (int32_t frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(movie->seekFrame(frame, true), ScriptThread::kTagHandled);
        inner->matrix().tx += 40;
        inner->invalidate(SObject::kNeedsRedraw);
        paint(buffer, false);
        PixelBuffer fresh(kSize, kSize, PixelBuffer::kARGB32);
        fresh.lockPixels(nullptr, 1);
        paint(fresh, true);
        EXPECT_TRUE(pixelsOf(buffer) == pixelsOf(fresh));
    }
}

// Drawing-API content drawn through the render pass: sprites made in C++ whose command lists are
// appended to directly, as the Graphics natives append to them.
class DrawingContent : public DisplayGolden {
protected:
    // A visible sprite node on the stage at the translation (twips) with an empty list.
    SObject* sprite(int32_t tx, int32_t ty)
    {
        SObject* root = stage.getRoot();
        SObject* n = node();
        n->setCharacter(character(SCharacter::kSprite));
        n->setDepth(++depth);
        append(root, n);
        if (DisplaySurface* surface = root->surface()) {
            surface->addRef();
            n->setSurface(surface);
        }
        n->setVisible(true);
        n->matrix().tx = tx;
        n->matrix().ty = ty;
        EXPECT_NE(DrawingCommandList::ensure(n), nullptr);
        return n;
    }
    static void rectangle(SObject* n, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        DrawingCommandList* list = DrawingCommandList::of(n);
        list->moveTo(n, x, y);
        list->lineTo(n, x + w, y);
        list->lineTo(n, x + w, y + h);
        list->lineTo(n, x, y + h);
        list->lineTo(n, x, y);
    }
    // A circle as eight quadratic curves, as the compiled drawCircle draws it (twips).
    static void circle(SObject* n, double cx, double cy, double r)
    {
        DrawingCommandList* list = DrawingCommandList::of(n);
        const double pi = 3.14159265358979323846;
        const double control = r / std::cos(pi / 8);
        auto at = [](double v) { return static_cast<int32_t>(std::lround(v)); };
        list->moveTo(n, at(cx + r), at(cy));
        for (int32_t i = 1; i <= 8; ++i) {
            double middle = (i - 0.5) * pi / 4;
            double end = i * pi / 4;
            list->curveTo(n, at(cx + control * std::cos(middle)), at(cy + control * std::sin(middle)),
                at(cx + r * std::cos(end)), at(cy + r * std::sin(end)));
        }
    }
    static uint32_t red(uint32_t argb) { return argb >> 16 & 0xff; }
    static uint32_t green(uint32_t argb) { return argb >> 8 & 0xff; }

    int32_t depth = 0;
};

TEST_F(DrawingContent, AMoveInsideAnOpenFillClosesTheSubPathToItsStart)
{
    SObject* n = sprite(0, 0);
    DrawingCommandList* list = DrawingCommandList::of(n);
    list->beginFill(n, 0xff0000, 100, false);
    // A triangle left open, then a square: the move closes the triangle back to (100, 100).
    list->moveTo(n, 100, 100);
    list->lineTo(n, 500, 100);
    list->lineTo(n, 100, 500);
    list->moveTo(n, 700, 700);
    list->lineTo(n, 1100, 700);
    list->lineTo(n, 1100, 1100);
    list->lineTo(n, 700, 1100);
    list->lineTo(n, 700, 700);
    list->endFill(n);
    paint(buffer, true);
    EXPECT_EQ(buffer.pixelAt(10, 10), 0xffff0000u);
    EXPECT_EQ(buffer.pixelAt(45, 45), 0xffff0000u);
    // Beside the triangle, and between the two shapes, nothing is filled.
    EXPECT_EQ(buffer.pixelAt(30, 10), 0xffffffffu);
    EXPECT_EQ(buffer.pixelAt(30, 30), 0xffffffffu);
    EXPECT_EQ(buffer.pixelAt(60, 45), 0xffffffffu);
}

TEST_F(DrawingContent, AHalfTransparentLineStyleGivesPremultipliedTranslucentStrokes)
{
    SObject* n = sprite(0, 0);
    DrawingCommandList* list = DrawingCommandList::of(n);
    list->lineStyle(n, 10, 0xff0000, 50, false, 0, 0);
    list->moveTo(n, 200, 640);
    list->lineTo(n, 1000, 640);
    paint(buffer, true);
    ASSERT_NE(n->fills, nullptr);
    const RColor* stroke = n->fills;
    EXPECT_EQ(stroke->type, RColor::kSolid);
    EXPECT_EQ(stroke->blendMode, 1);
    // Alpha 127 (50 % of 255): red 255 premultiplied as 255 x 128 >> 8.
    EXPECT_EQ(stroke->current.alpha(), 127u);
    EXPECT_EQ(stroke->current.red(), 127u);
    uint32_t middle = buffer.pixelAt(30, 32);
    EXPECT_EQ(red(middle), 255u);
    EXPECT_NEAR(green(middle), 128, 2);
}

TEST_F(DrawingContent, AContinuingPathSharesTheFillOfThePathItContinues)
{
    SObject* n = sprite(0, 0);
    DrawingCommandList* list = DrawingCommandList::of(n);
    list->beginFill(n, 0x0000ff, 100, false);
    const int32_t commands[] = { 1, 2, 2 };
    const double left[] = { 4, 4, 20, 4, 4, 20 };
    const double right[] = { 40, 4, 56, 4, 40, 20 };
    list->drawPath(n, commands, 3, left, 6, 1);
    list->drawPath(n, commands, 3, right, 6, 1);
    list->endFill(n);
    paint(buffer, true);
    // The fill, the path's clone of it and the clone in force after the path: the second path
    // paints with the first one's clone.
    int32_t fills = 0;
    for (RColor* f = n->fills; f; f = f->next)
        ++fills;
    EXPECT_EQ(fills, 3);
    EXPECT_EQ(buffer.pixelAt(8, 8), 0xff0000ffu);
    EXPECT_EQ(buffer.pixelAt(44, 8), 0xff0000ffu);
    EXPECT_EQ(buffer.pixelAt(30, 8), 0xffffffffu);
}

TEST_F(DrawingContent, ASpriteDrawnThroughItsCommandsMatchesItsGolden)
{
    SObject* n = sprite(0, 0);
    DrawingCommandList* list = DrawingCommandList::of(n);
    // A circle filled blue.
    list->beginFill(n, 0x2040c0, 100, false);
    circle(n, 320, 320, 240);
    list->endFill(n);
    // A stroked open path: an orange zig-zag with mitered joints.
    list->lineStyle(n, 3, 0xff8000, 100, false, DrawingCommandList::kJoinMiter, DrawingCommandList::kDefaultMiter);
    const int32_t commands[] = { 1, 2, 2, 2 };
    const double data[] = { 36, 4, 44, 20, 52, 4, 60, 20 };
    list->drawPath(n, commands, 4, data, 8, 1);
    // A rectangle with a linear gradient from green to transparent red, without a line.
    list->lineStyle(n, 0, 0, 100, true, 0, 0);
    uint32_t colours[2] = { 0x00c000, 0xff0000 };
    double alphas[2] = { 100, 20 };
    int32_t ratios[2] = { 0, 255 };
    MATRIX box {};
    box.setFixedIdentity();
    // The gradient square (32768 units) across the 800-twip rectangle, centred on it.
    box.setScaleFixed(1600, 1600);
    box.tx = 600;
    box.ty = 1000;
    list->beginGradient(n, true, 2, colours, alphas, ratios, &box, false, 0, false);
    rectangle(n, 200, 800, 800, 400);
    list->endFill(n);
    paint(buffer, true);
    testing::compareWithGolden(TAPESTRY_RASTER_FIXTURES, "drawing_sprite_aa", testing::toImage(buffer));
}

} // namespace
} // namespace tapestry::test
