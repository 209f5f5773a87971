#include "runtime/render/raster/StrokeOutliner.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "tests/support/TestRasterHost.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace tapestry {
namespace {

bool operator==(SPOINT a, SPOINT b) { return a.x == b.x && a.y == b.y; }

struct Segment {
    SPOINT from;
    SPOINT to;
    bool isLine;
    bool operator==(const Segment&) const = default;
};

// An outliner over its own edge store; with exact edges the outline's segments are kept as drawn
// (horizontal ones too, in their direction), so a test can read the outline back.
struct Outline {
    explicit Outline(int32_t factor, uint16_t style = 0, uint16_t miter = 0, bool exact = true)
    {
        outliner.init(13, &store, &head, factor, style, miter);
        outliner.exactEdges = exact;
        fill.setSolid(nullptr, 0, 0, 0, 255);
    }
    void polyline(std::initializer_list<SPOINT> points, int32_t width)
    {
        outliner.begin(width, &fill);
        const SPOINT* p = points.begin();
        for (size_t i = 0; i + 1 < points.size(); ++i)
            outliner.addCurve(EdgeSegment {
                p[i].x, p[i].y, (p[i].x + p[i + 1].x) / 2, (p[i].y + p[i + 1].y) / 2, p[i + 1].x, p[i + 1].y, 1 });
        outliner.finish();
    }
    std::vector<Segment> segments() const
    {
        std::vector<Segment> out;
        for (const REdge* e = head; e; e = e->next)
            out.push_back({ { e->anchor1x, e->anchor1y }, { e->anchor2x, e->anchor2y }, e->isLine != 0 });
        std::reverse(out.begin(), out.end());
        return out;
    }
    bool touches(SPOINT p) const
    {
        for (const Segment& s : segments())
            if (s.from == p || s.to == p)
                return true;
        return false;
    }
    int curves() const
    {
        auto all = segments();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [](const Segment& s) { return !s.isLine; }));
    }
    SRECT bounds() const
    {
        SRECT box = SRECT::empty();
        for (const REdge* e = head; e; e = e->next) {
            box.includePoint({ e->anchor1x, e->anchor1y });
            box.includePoint({ e->anchor2x, e->anchor2y });
        }
        return box;
    }

    REdgeAllocator store;
    REdge* head = nullptr;
    RColor fill;
    StrokeOutliner outliner;
};

TEST(StrokeOutliner, ThinLineIsABandOfFourEdges)
{
    Outline o(1);
    o.polyline({ { 0, 0 }, { 100, 0 } }, 1);
    std::vector<Segment> expected = {
        { { 100, 0 }, { 0, 0 }, true },
        { { 0, 1 }, { 100, 1 }, true },
        { { 0, 0 }, { 0, 1 }, true },
        { { 100, 1 }, { 100, 0 }, true },
    };
    EXPECT_EQ(o.segments(), expected);
    for (const REdge* e = o.head; e; e = e->next) {
        EXPECT_EQ(e->tag, StrokeOutliner::kStrokeTag);
        EXPECT_EQ(e->rule, REdge::kNonZero);
        EXPECT_EQ(e->fill1, &o.fill);
    }

    // A segment whose three points coincide adds nothing; neither does a second finish.
    Outline empty(1);
    empty.outliner.begin(1, &empty.fill);
    empty.outliner.addCurve(EdgeSegment { 5, 5, 5, 5, 5, 5, 0 });
    empty.outliner.finish();
    empty.outliner.finish();
    EXPECT_EQ(empty.head, nullptr);
}

TEST(StrokeOutliner, WidthsAreRaisedToTheFactorAndHinted)
{
    // factor, style, given width, width drawn
    const std::tuple<int32_t, uint16_t, int32_t, int32_t> cases[] = {
        { 4, StrokeOutliner::kPixelHinting, 10, 8 },
        { 4, StrokeOutliner::kPixelHinting, 3, 4 },
        { 4, StrokeOutliner::kPixelHinting, 1, 4 },
        { 4, 0, 10, 10 },
        { 4, 0, 3, 4 },
        { 1, StrokeOutliner::kPixelHinting, 7, 7 },
        { 16, StrokeOutliner::kPixelHinting, 40, 32 },
        { 1, 0, -5, 1 },
    };
    for (auto [factor, style, given, drawn] : cases) {
        Outline o(factor, style);
        o.outliner.begin(given, &o.fill);
        EXPECT_EQ(o.outliner.width(), drawn) << factor << " " << given;
    }
}

TEST(StrokeOutliner, MiterLimitKeepsOrCutsSquareCorners)
{
    // A closed square of width 40: its outer corners lie 20 beyond the centre line on both axes.
    const SPOINT corners[] = { { 80, 80 }, { 320, 80 }, { 320, 320 }, { 80, 320 } };
    for (uint16_t limit : { 768, 256 }) {
        Outline o(1, StrokeOutliner::kJoinMiter, limit);
        o.polyline({ { 100, 100 }, { 300, 100 }, { 300, 300 }, { 100, 300 }, { 100, 100 } }, 40);
        for (SPOINT c : corners)
            EXPECT_EQ(o.touches(c), limit == 768) << limit << " " << c.x << "," << c.y;
        // Cut or not, the outline stays within the square grown by half the width.
        SRECT box = o.bounds();
        EXPECT_EQ(box.xmin, 80);
        EXPECT_EQ(box.ymax, 320);
        // The inner outline is straight at every corner.
        EXPECT_EQ(o.curves(), 0);
    }
}

TEST(StrokeOutliner, RoundJoinsAndCaps)
{
    const uint16_t flatCaps = StrokeOutliner::kStartCapNone | StrokeOutliner::kEndCapNone;
    // A 90 degree round join is two arc pieces on the outer side, a straight edge on the inner.
    Outline right(1, flatCaps);
    right.polyline({ { 100, 100 }, { 300, 100 }, { 300, 300 } }, 40);
    EXPECT_EQ(right.curves(), 2);
    // A turn of under one degree joins straight.
    Outline slight(1, flatCaps);
    slight.polyline({ { 0, 0 }, { 1000, 0 }, { 2000, 10 } }, 40);
    EXPECT_EQ(slight.curves(), 0);
    // Round caps are half circles of four pieces each.
    Outline round(1);
    round.polyline({ { 100, 100 }, { 300, 100 } }, 40);
    EXPECT_EQ(round.curves(), 8);
    SRECT box = round.bounds();
    EXPECT_EQ(box.xmin, 80);
    EXPECT_EQ(box.xmax, 320);

    // No start cap and a square end cap: flat at the start, half the width beyond the end.
    Outline square(1, StrokeOutliner::kStartCapNone | StrokeOutliner::kEndCapSquare);
    square.polyline({ { 100, 100 }, { 300, 100 } }, 40);
    box = square.bounds();
    EXPECT_EQ(box.xmin, 100);
    EXPECT_EQ(box.xmax, 320);
    EXPECT_EQ(box.ymin, 80);
    EXPECT_EQ(box.ymax, 120);
    EXPECT_EQ(square.curves(), 0);

    // A closed outline is joined where it began unless it asks not to be closed: then it is capped.
    Outline closed(1, StrokeOutliner::kJoinBevel);
    closed.polyline({ { 100, 100 }, { 300, 100 }, { 300, 300 }, { 100, 100 } }, 40);
    EXPECT_EQ(closed.curves(), 0);
    Outline open(1, StrokeOutliner::kJoinBevel | StrokeOutliner::kNoClose);
    open.polyline({ { 100, 100 }, { 300, 100 }, { 300, 300 }, { 100, 100 } }, 40);
    EXPECT_EQ(open.curves(), 8);
}

TEST(StrokeOutliner, PassThroughKeepsCentreLines)
{
    Outline o(4);
    o.outliner.centreLines = true;
    o.polyline({ { 0, 0 }, { 100, 40 } }, 2);
    std::vector<Segment> expected = { { { 0, 0 }, { 100, 40 }, true } };
    EXPECT_EQ(o.segments(), expected);
    EXPECT_EQ(o.outliner.rawWidth(), 4);

    // The solid mark passes only plain solid strokes.
    Outline styled(1, StrokeOutliner::kJoinBevel);
    styled.outliner.solidCentreLines = true;
    styled.polyline({ { 0, 0 }, { 100, 40 } }, 2);
    EXPECT_EQ(styled.segments().size(), 4u);
}

// Paints a stroke at factor 4 and answers the alpha of each pixel of a row.
std::vector<uint32_t> paintedRow(std::initializer_list<SPOINT> points, int32_t width, uint16_t style, int32_t row)
{
    testing::TestRasterHost host(10);
    PixelBuffer buffer(64, 64, PixelBuffer::kARGB32);
    buffer.lockPixels(nullptr, 0);
    RRaster raster(&host);
    raster.attachTarget(&buffer, nullptr, 4);
    raster.resetEdges();
    Outline o(4, style, 0, false);
    o.fill.buildCache(&raster);
    o.polyline(points, width);
    raster.addShape(o.head, &o.fill, nullptr);
    raster.flushLayer();
    std::vector<uint32_t> alphas;
    for (int32_t x = 0; x < 64; ++x)
        alphas.push_back(buffer.pixelAt(x, row) >> 24);
    return alphas;
}

TEST(StrokeOutliner, HintedStrokesCoverWholePixels)
{
    // A vertical line 2.25 pixels wide at x = 10.25 pixels, hinted, becomes 2 pixels on whole columns.
    std::vector<uint32_t> row = paintedRow({ { 41, 20 }, { 41, 200 } }, 9,
        StrokeOutliner::kPixelHinting | StrokeOutliner::kStartCapNone | StrokeOutliner::kEndCapNone, 30);
    int full = static_cast<int>(std::count(row.begin(), row.end(), 255u));
    int partial = static_cast<int>(std::count_if(row.begin(), row.end(), [](uint32_t a) { return a && a < 255; }));
    EXPECT_EQ(full, 2);
    EXPECT_EQ(partial, 0);
    // Without hinting the same line straddles three columns.
    row = paintedRow({ { 41, 20 }, { 41, 200 } }, 9, StrokeOutliner::kStartCapNone | StrokeOutliner::kEndCapNone, 30);
    partial = static_cast<int>(std::count_if(row.begin(), row.end(), [](uint32_t a) { return a && a < 255; }));
    EXPECT_EQ(partial, 2);
}

TEST(StrokeOutliner, HugeCoordinatesStayBounded)
{
    Outline o(1, StrokeOutliner::kJoinMiter, 0xffff);
    o.outliner.begin(1 << 30, &o.fill);
    o.outliner.addCurve(EdgeSegment { INT32_MIN, INT32_MIN, 0, INT32_MAX, INT32_MAX, INT32_MIN, 0 });
    o.outliner.addCurve(EdgeSegment { INT32_MAX, INT32_MIN, INT32_MAX, 5, INT32_MIN, INT32_MAX, 1 });
    o.outliner.finish();
    SRECT box = o.bounds();
    EXPECT_GE(box.xmin, -2 * StrokeOutliner::kCoordinateLimit);
    EXPECT_LE(box.xmax, 2 * StrokeOutliner::kCoordinateLimit);
}

} // namespace
} // namespace tapestry
