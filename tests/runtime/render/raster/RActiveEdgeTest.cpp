#include "runtime/render/raster/RActiveEdge.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/ActiveEdgeList.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "tests/support/TestRasterHost.h"
#include "tests/support/TestShapes.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <utility>
#include <vector>

namespace tapestry {
namespace {

using testing::TestRasterHost;
using testing::TestShape;

REdge lineEdge(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    REdge e {};
    e.anchor1x = x1;
    e.anchor1y = y1;
    e.anchor2x = x2;
    e.anchor2y = y2;
    e.controlx = (x1 + x2) >> 1;
    e.controly = (y1 + y2) >> 1;
    e.isLine = 1;
    e.rule = REdge::kNonZero;
    e.dir = 1;
    return e;
}

// The x of an edge on each of its rows, stepping as the scanline loop does.
std::vector<int32_t> rowsOf(const REdge& edge, bool useFloat, bool exact, int32_t firstRow)
{
    TestRasterHost host;
    RRaster raster(&host);
    raster.useFloatEdges = useFloat;
    RActiveEdge active {};
    RCurveBlock curves[1] {};
    int32_t curveX[RCurveBlock::kLanes] {};
    active.setup(raster, edge, firstRow, exact, curves);
    // Fixed curves of supersampled paints step together before the pass, as the raster's row step
    // has them.
    const bool laned = !useFloat && !exact;
    std::vector<int32_t> xs;
    for (int32_t row = firstRow; row < active.ymax; ++row) {
        xs.push_back(active.x);
        if (laned)
            stepFixedCurves(curves, curveX, 1, (row + 1) << 16);
        active.advance(row, curves, laned ? curveX : nullptr);
    }
    return xs;
}

TEST(RActiveEdge, FixedAndFloatLines)
{
    REdge slope = lineEdge(0, 0, 3, 2);
    TestRasterHost host;
    RRaster raster(&host);
    RActiveEdge active {};
    active.setup(raster, slope, 0, false, nullptr);
    EXPECT_EQ(active.type, RActiveEdge::kFixedLine);
    EXPECT_EQ(active.dx.i, 0x18000);
    EXPECT_EQ(rowsOf(slope, false, false, 0), (std::vector<int32_t> { 0, 2 }));
    EXPECT_EQ(rowsOf(slope, true, false, 0), (std::vector<int32_t> { 0, 2 })); // 1.5 rounds to even
    // A band starting below the top evaluates the line at its first row.
    EXPECT_EQ(rowsOf(lineEdge(0, 0, 40, 10), false, false, 5), (std::vector<int32_t> { 20, 24, 28, 32, 36 }));

    REdge vertical = lineEdge(7, 1, 7, 9);
    active.setup(raster, vertical, 1, false, nullptr);
    EXPECT_EQ(active.type, RActiveEdge::kVertical);
    EXPECT_FALSE(active.advance(1, nullptr, nullptr));
    EXPECT_EQ(active.x, 7);
    raster.useFloatEdges = 1;
    active.setup(raster, vertical, 1, false, nullptr);
    EXPECT_EQ(active.type, RActiveEdge::kVertical);
}

TEST(RActiveEdge, CurvesFollowTheirParabolaInBothArithmetics)
{
    // From (0, 0) over (64, 0) to (64, 64): x = 64 (2t - t^2) at y = 64 t^2.
    REdge curve = lineEdge(0, 0, 64, 64);
    curve.isLine = 0;
    curve.controlx = 64;
    curve.controly = 0;
    for (bool useFloat : { false, true }) {
        for (bool exact : { false, true }) {
            std::vector<int32_t> xs = rowsOf(curve, useFloat, exact, 0);
            ASSERT_EQ(xs.size(), 64u);
            for (int32_t row = 1; row < 64; ++row) {
                double t = std::sqrt(row / 64.0);
                double expected = 64 * (2 * t - t * t);
                EXPECT_NEAR(xs[static_cast<size_t>(row)], expected, 4.5)
                    << row << " float " << useFloat << " exact " << exact;
                EXPECT_GE(xs[static_cast<size_t>(row)], xs[static_cast<size_t>(row - 1)]);
            }
            // Set up directly at a later row, the edge is stepped to it.
            std::vector<int32_t> later = rowsOf(curve, useFloat, exact, 40);
            EXPECT_NEAR(later[0], xs[40], 1);
        }
    }
    TestRasterHost host;
    RRaster raster(&host);
    RActiveEdge active {};
    REdge tall = lineEdge(0, 0, 0, 256);
    tall.isLine = 0;
    tall.controlx = 100;
    tall.controly = 128;
    RCurveBlock state {};
    active.setup(raster, tall, 0, false, &state);
    EXPECT_EQ(state.steps[0], 512);
    EXPECT_EQ(active.type, RActiveEdge::kFixedCurve);
    // h = 2^24 / 512 = 32768, so dx = 2h (100 - 0).
    EXPECT_EQ(state.dx[0], 2 * 32768 * 100);
}

// The differences of a curve stepped field by field, one step at a time while fy is below the next
// row, with the wrapping sums of the fixed form: what the row stepping must give exactly.
struct SteppedCurve {
    RActiveEdge::Value fx, fy, dx, dy, ddx, ddy;
    int32_t steps;

    explicit SteppedCurve(const RActiveCurve& c)
        : fx(c.fx)
        , fy(c.fy)
        , dx(c.dx)
        , dy(c.dy)
        , ddx(c.ddx)
        , ddy(c.ddy)
        , steps(c.steps)
    {
    }
    void toRow(int32_t row, bool useFloat)
    {
        auto sum = [](int32_t a, int32_t b) {
            return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
        };
        while (steps > 0 && (useFloat ? fy.f < static_cast<float>(row) : fy.i < row * 65536)) {
            if (useFloat) {
                fx.f += dx.f;
                fy.f += dy.f;
                dx.f += ddx.f;
                dy.f += ddy.f;
            } else {
                fx.i = sum(fx.i, dx.i >> 8);
                fy.i = sum(fy.i, dy.i >> 8);
                dx.i = sum(dx.i, ddx.i);
                dy.i = sum(dy.i, ddy.i);
            }
            --steps;
        }
    }
};

// Random curves (and fixed lines) stepped row by row, from their top and from a band's first row
// below it: every row's accumulators match the plain recurrence bit for bit, and so does x where it
// is their rounding.
TEST(RActiveEdge, RowSteppingFollowsThePlainRecurrenceExactly)
{
    std::mt19937 random(7);
    auto coord = [&](int32_t limit) { return static_cast<int32_t>(random() % static_cast<uint32_t>(limit)); };
    TestRasterHost host;
    RRaster raster(&host);
    for (int32_t n = 0; n < 200; ++n) {
        const int32_t y1 = coord(400);
        const int32_t y2 = y1 + 1 + coord(256);
        REdge edge = lineEdge(coord(4000) - 2000, y1, coord(4000) - 2000, y2);
        edge.isLine = n % 5 == 0;
        edge.controlx = coord(4000) - 2000;
        edge.controly = y1 + coord(y2 - y1 + 1);
        const bool useFloat = n % 2 == 1;
        const bool exact = n % 3 == 0;
        const int32_t first = n % 4 == 0 ? y1 + coord(y2 - y1) : y1;
        SCOPED_TRACE(n);
        raster.useFloatEdges = useFloat;
        // Each record's curve state in a lane of its own.
        RCurveBlock curves[1] {};
        int32_t curveX[RCurveBlock::kLanes] {};
        RActiveEdge active {};
        active.curve = 1;
        active.setup(raster, edge, first, exact, curves);
        RActiveEdge top {};
        top.setup(raster, edge, y1, exact, curves);
        SteppedCurve plain(curves[0].get(0));
        const bool laned = !useFloat && !exact;
        int32_t lineX = top.fx.i;
        auto lineStep
            = [&] { lineX = static_cast<int32_t>(static_cast<uint32_t>(lineX) + static_cast<uint32_t>(top.dx.i)); };
        for (int32_t row = y1; row < first; ++row) {
            plain.toRow(row + 1, useFloat);
            lineStep();
        }
        for (int32_t row = first; row < y2; ++row) {
            if (laned)
                stepFixedCurves(curves, curveX, 1, (row + 1) << 16);
            active.advance(row, curves, laned ? curveX : nullptr);
            if (active.type == RActiveEdge::kFixedLine) {
                lineStep();
                ASSERT_EQ(active.fx.i, lineX) << row;
                ASSERT_EQ(active.x, static_cast<int32_t>(static_cast<uint32_t>(lineX) + 0x8000u) >> 16) << row;
                continue;
            }
            if (edge.isLine)
                continue;
            plain.toRow(row + 1, useFloat);
            const RActiveCurve state = curves[0].get(1);
            ASSERT_EQ(state.steps, plain.steps) << row;
            for (auto [got, want] : { std::pair { state.fx, plain.fx }, std::pair { state.fy, plain.fy },
                     std::pair { state.dx, plain.dx }, std::pair { state.dy, plain.dy } })
                ASSERT_EQ(got.i, want.i) << row;
            if (active.type == RActiveEdge::kFixedCurve) {
                ASSERT_EQ(active.x, static_cast<int32_t>(static_cast<uint32_t>(plain.fx.i) + 0x8000u) >> 16) << row;
            }
        }
    }
}

// Curves stepped together in the lanes of their blocks, each with its own step count, target
// distance and differences (some falling in y, some with no steps left, sums that wrap), match each
// stepped alone by RActiveCurve::stepFixed, field by field, and each x is its fx rounded: a block's
// two halves in 128-bit lanes, and the whole block in 256-bit lanes where the processor has them.
TEST(RActiveEdge, CurvesSteppedInLanesMatchEachSteppedAlone)
{
    for (const bool wide : { false, true }) {
        SCOPED_TRACE(::testing::Message() << "wide " << wide);
        std::mt19937 random(5);
        // Unsigned arithmetic: the widest range spans more than an int holds.
        auto any = [&](int32_t low, int32_t high) {
            const auto span = static_cast<uint32_t>(static_cast<int64_t>(high) - low + 1);
            return static_cast<int32_t>(static_cast<uint32_t>(low) + static_cast<uint32_t>(random() % span));
        };
        constexpr int32_t kBlocks = 3;
        constexpr int32_t kCurves = kBlocks * RCurveBlock::kLanes;
        RCurveBlock blocks[kBlocks] {};
        int32_t xs[kCurves] {};
        std::vector<RActiveCurve> alone(kCurves);
        for (int32_t i = 0; i < kCurves; ++i) {
            RActiveCurve& c = alone[static_cast<size_t>(i)];
            c.fx.i = any(-(1 << 30), 1 << 30);
            c.fy.i = any(0, 40) << 16 | any(0, 0xffff);
            c.dx.i = i % 5 == 0 ? INT32_MAX - any(0, 1000) : any(-(1 << 26), 1 << 26);
            c.dy.i = i % 7 == 3 ? -any(0, 1 << 20) : any(0, 1 << 25);
            c.ddx.i = any(-(1 << 18), 1 << 18);
            c.ddy.i = any(-(1 << 16), 1 << 16);
            c.steps = i % 6 == 1 ? 0 : any(1, 300);
            blocks[i / RCurveBlock::kLanes].set(i % RCurveBlock::kLanes, c);
        }
        for (int32_t target = 0; target < (60 << 16); target += any(0, 3) << 16) {
            stepFixedCurves(blocks, xs, kBlocks, target, wide);
            for (int32_t i = 0; i < kCurves; ++i) {
                RActiveCurve& c = alone[static_cast<size_t>(i)];
                c.stepFixed(target);
                const RCurveBlock& block = blocks[i / RCurveBlock::kLanes];
                const int32_t lane = i % RCurveBlock::kLanes;
                const RActiveCurve got = block.get(lane);
                SCOPED_TRACE(::testing::Message() << "curve " << i << " target " << target);
                ASSERT_EQ(got.steps, c.steps);
                for (auto [a, b] : { std::pair { got.fx, c.fx }, std::pair { got.fy, c.fy }, std::pair { got.dx, c.dx },
                         std::pair { got.dy, c.dy }, std::pair { got.ddx, c.ddx }, std::pair { got.ddy, c.ddy } })
                    ASSERT_EQ(a.i, b.i);
                ASSERT_EQ(xs[i], static_cast<int32_t>(static_cast<uint32_t>(c.fx.i) + 0x8000u) >> 16);
            }
        }
    }
}

// Curves of both arithmetics, exact and not, come into a list row by row and leave at their last
// row, so that the indices of their stepping state are taken back and handed out again while other
// curves still step: each curve's x on each of its rows is the x it has stepped alone, and the
// indices stay below the most curves held at once (those that left in a pass are taken back when the
// list next settles, after the next bucket's edges took theirs: up to five more).
TEST(RActiveEdge, CurveStateStaysWithItsEdgeWhileTheListReusesIt)
{
    std::mt19937 random(11);
    auto coord = [&](int32_t limit) { return static_cast<int32_t>(random() % static_cast<uint32_t>(limit)); };
    TestRasterHost host;
    for (const bool useFloat : { false, true }) {
        for (const bool exact : { false, true }) {
            SCOPED_TRACE(::testing::Message() << useFloat << exact);
            RRaster raster(&host);
            raster.useFloatEdges = useFloat;
            ActiveEdgeList list;
            // Each curve's x row by row as stepped alone, by id (held in slot1 and slot2).
            std::vector<std::vector<int32_t>> alone;
            std::vector<int32_t> firstRows;
            int32_t peak = 0;
            int32_t highestIndex = -1;
            int32_t taken = 0;
            for (int32_t row = 0; row < 160; ++row) {
                const int32_t count = row < 120 ? coord(6) : 0;
                for (int32_t k = 0; k < count; ++k) {
                    const int32_t id = static_cast<int32_t>(alone.size());
                    REdge edge = lineEdge(coord(2000), row, coord(2000), row + 1 + coord(30));
                    edge.isLine = id % 4 == 0;
                    edge.controlx = coord(2000);
                    edge.controly = row + coord(edge.anchor2y - row + 1);
                    alone.push_back(rowsOf(edge, useFloat, exact, row));
                    firstRows.push_back(row);
                    RActiveEdge active {};
                    active.curve = edge.isLine ? 0 : list.takeCurve();
                    highestIndex = std::max(highestIndex, edge.isLine ? -1 : active.curve);
                    active.setup(raster, edge, row, exact, list.curves());
                    active.slot1 = static_cast<uint16_t>(id);
                    active.slot2 = static_cast<uint16_t>(id >> 16);
                    list.addFromBucket(active);
                    taken += edge.isLine ? 0 : 1;
                }
                list.endBucket();
                list.sort();
                int32_t curvesNow = 0;
                for (int32_t i = 0; i < list.size(); ++i)
                    curvesNow += list.edge(i).isCurve() ? 1 : 0;
                peak = std::max(peak, curvesNow);
                const int32_t* curveX = !useFloat && !exact ? list.stepFixedCurves((row + 1) << 16) : nullptr;
                RCurveBlock* curves = list.curves();
                list.pass([&](RActiveEdge& edge) {
                    const int32_t id = edge.slot1 | edge.slot2 << 16;
                    const std::vector<int32_t>& xs = alone[static_cast<size_t>(id)];
                    const auto at = static_cast<size_t>(row - firstRows[static_cast<size_t>(id)]);
                    EXPECT_EQ(edge.x, xs[at]) << "curve " << id << " row " << row;
                    if (row + 1 >= edge.ymax)
                        return false;
                    edge.advance(row, curves, curveX);
                    return true;
                });
            }
            list.settle();
            EXPECT_TRUE(list.empty());
            EXPECT_LT(highestIndex, peak + 5);
            EXPECT_GT(taken, 3 * (peak + 5));
        }
    }
}

struct ActiveListFixture : ::testing::Test {
    ActiveListFixture()
        : buffer(64, 64, PixelBuffer::kARGB32)
        , raster(&host)
    {
        buffer.lockPixels(nullptr, 0);
        raster.attachTarget(&buffer, nullptr, 1);
        raster.resetEdges();
        fill.setSolid(nullptr, 0, 0, 0, 255);
        fill.buildCache(&raster);
        raster.edgeAllocator = &edges;
    }
    std::vector<int32_t> activeXs() const
    {
        std::vector<int32_t> xs;
        for (int32_t i = 0; i < raster.activeEdges->size(); ++i)
            xs.push_back(raster.activeEdges->edge(i).x);
        return xs;
    }

    TestRasterHost host;
    PixelBuffer buffer;
    RRaster raster;
    RColor fill;
    RActiveEdgeAllocator edges;
};

TEST_F(ActiveListFixture, ActivationInsertsByXAndSkipsHorizontalOrUnpreparedEdges)
{
    RColor unprepared;
    std::vector<REdge> list = { lineEdge(30, 0, 30, 10), lineEdge(10, 0, 10, 10), lineEdge(20, 0, 40, 0),
        lineEdge(20, 0, 20, 5), lineEdge(10, 0, 12, 10), lineEdge(50, 0, 50, 8) };
    for (REdge& e : list)
        e.fill1 = &fill;
    list[5].fill1 = &unprepared;
    for (size_t i = 0; i + 1 < list.size(); ++i)
        list[i].next = &list[i + 1];
    raster.fileEdges(&list[0], false);
    raster.currentRow = 0;
    raster.activateEdges(0);
    // The horizontal edge and the one with an unprepared fill stay out; of the two edges at x 10 the
    // vertical one, activated after the slanted one, follows it.
    EXPECT_EQ(activeXs(), (std::vector<int32_t> { 10, 10, 20, 30 }));
    EXPECT_EQ(raster.activeEdges->edge(1).ymax, 10);
    EXPECT_EQ(raster.activeEdges->edge(1).type, RActiveEdge::kVertical);
    EXPECT_EQ(raster.classCounters[1], 3);
    EXPECT_EQ(raster.classCounters[2], 1);

    // Out of order after stepping: the sort restores x order and keeps equal x in order.
    raster.activeEdges->pass([](RActiveEdge& e) {
        if (e.x == 10 && e.type != RActiveEdge::kVertical)
            e.x = 35;
        return true;
    });
    raster.orderChanged = 1;
    raster.sortActiveEdges();
    EXPECT_EQ(activeXs(), (std::vector<int32_t> { 10, 20, 30, 35 }));
    EXPECT_EQ(raster.orderChanged, 0);
}

TEST_F(ActiveListFixture, ClassificationOfPixelAlignedVerticals)
{
    RColor clipFill;
    clipFill.setType(RColor::kClip);
    buffer.lockPixels(nullptr, 0);
    raster.attachTarget(&buffer, nullptr, 4);
    struct Case {
        REdge edge;
        RColor* fill;
        int expected;
    };
    REdge curve = lineEdge(8, 0, 8, 16);
    curve.isLine = 0;
    for (Case c : {
             Case { lineEdge(8, 0, 8, 16), &fill, 1 },
             Case { lineEdge(8, 0, 8, 16), &clipFill, 0 },
             Case { lineEdge(9, 0, 9, 16), &fill, 2 },
             Case { lineEdge(8, 0, 12, 16), &fill, 2 },
             Case { lineEdge(8, 2, 8, 16), &fill, 2 },
             Case { lineEdge(8, 0, 8, 14), &fill, 2 },
             Case { lineEdge(8, -2, 8, 257), &fill, 1 }, // unaligned ends outside the clip rows
             Case { curve, &fill, 2 },
         }) {
        c.edge.fill1 = c.fill;
        EXPECT_EQ(raster.classifyEdge(c.edge, 3), c.expected) << c.edge.anchor1x << "," << c.edge.anchor1y;
    }
}

TEST(REdge, AddLineOrientsTheLineAndDropsHorizontalOnes)
{
    REdgeAllocator store;
    RColor* fill = reinterpret_cast<RColor*>(0x10);
    REdge* head = nullptr;
    REdge* down = REdge::addLine({ 10, 20 }, { 30, 60 }, fill, REdge::kNonZero, false, &head, &store);
    ASSERT_NE(down, nullptr);
    REdge* up = REdge::addLine({ 30, 60 }, { 10, 20 }, fill, REdge::kEvenOdd, false, &head, &store);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(REdge::addLine({ 0, 5 }, { 40, 5 }, fill, REdge::kNonZero, false, &head, &store), nullptr);
    REdge* flat = REdge::addLine({ 40, 5 }, { 0, 5 }, fill, REdge::kNonZero, true, &head, &store);
    ASSERT_NE(flat, nullptr);

    EXPECT_EQ(head, flat); // pushed on the front
    EXPECT_EQ(flat->next, up);
    EXPECT_EQ(up->next, down);
    EXPECT_EQ(down->next, nullptr);
    for (REdge* e : { down, up }) {
        EXPECT_EQ(e->anchor1x, 10);
        EXPECT_EQ(e->anchor1y, 20);
        EXPECT_EQ(e->controlx, 20);
        EXPECT_EQ(e->controly, 40);
        EXPECT_EQ(e->anchor2x, 30);
        EXPECT_EQ(e->anchor2y, 60);
        EXPECT_EQ(e->isLine, 1);
        EXPECT_EQ(e->fill1, fill);
        EXPECT_EQ(e->fill2, nullptr);
    }
    EXPECT_EQ(down->dir, 1);
    EXPECT_EQ(down->rule, REdge::kNonZero);
    EXPECT_EQ(up->dir, -1);
    EXPECT_EQ(up->rule, REdge::kEvenOdd);
    EXPECT_EQ(flat->dir, 1); // equal ends are not reversed
    EXPECT_EQ(flat->anchor1x, 40);
}

} // namespace
} // namespace tapestry
