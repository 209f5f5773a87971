/*
 * Feeds integer outlines through the tessellator and judges the resulting triangles by their
 * summed area and by which sample points they cover. The fixture holds the edge and vertex arrays
 * and hands them to the tessellator at each step; edges and vertices are named by 16-bit index, so
 * entries must keep their positions between steps. The steps run as sweep, flatten, corner
 * vertices, triangulate, each building on the one before. Several tests stop after the sweep and
 * look at its trapezoids, whose parallel sides are vertical.
 */
#include "runtime/render/gpu/FillTessellator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace tapestry {
namespace {

using Polyline = std::vector<std::pair<int32_t, int32_t>>;

// A fill built the way a shape path builds one: closed outlines (curves given as control, end
// pairs) split into monotone, oriented pieces, swept, flattened and triangulated.
struct FillFixture {
    std::vector<PathEdge> edges;
    // Flat x, y pairs: vertex n lies at elements 2n and 2n + 1, which is how the two triangle
    // checks below read it.
    std::vector<float> vertices;
    FillTessellator fill;

    explicit FillFixture(bool evenOdd)
        : fill(1, evenOdd)
    {
    }
    // One outline edge may become several entries, so an index equals the number of earlier
    // addEdge calls only while each call yields one piece. The tests that compare upperEdge with 0
    // or 1 count on that for straight lines.
    void addEdge(PathEdge e)
    {
        PathEdge pieces[4];
        int count = splitIntoMonotonePieces(e, pieces, true);
        for (int i = 0; i < count; ++i) {
            // The size before the push is the index the piece is about to get; swapping these two
            // lines would register the entry after it.
            fill.addEdge(uint16_t(edges.size()));
            edges.push_back(pieces[i]);
        }
    }
    void addPolygon(const Polyline& points)
    {
        for (size_t i = 0; i < points.size(); ++i) {
            auto [ax, ay] = points[i];
            // The modulo joins the last point back to the first, so callers list each corner once
            // and still get a closed outline.
            auto [bx, by] = points[(i + 1) % points.size()];
            addEdge(PathEdge::line(ax, ay, bx, by));
        }
    }
    // Reversing the corner list keeps the same area but flips the direction of the edges, and with
    // it the sign the square adds to a winding number.
    void addSquare(int32_t x, int32_t y, int32_t size, bool clockwise)
    {
        Polyline square { { x, y }, { x + size, y }, { x + size, y + size }, { x, y + size } };
        if (!clockwise)
            std::reverse(square.begin(), square.end());
        addPolygon(square);
    }
    // Returns the sweep's answer, not the triangulation's. The tolerance reaches only the
    // flattening, so it has no effect on where the sweep places its trapezoids.
    int run(float tolerance = 1.0f)
    {
        int swept = fill.sweep(edges);
        EXPECT_TRUE(FillTessellator::flattenEdges(edges, vertices, tolerance));
        fill.addCornerVertices(edges, vertices);
        fill.triangulate(edges, vertices);
        return swept;
    }
    // Absolute areas are added, so triangles of either orientation count and an overlap counts
    // twice. The square of side 100 gives two triangles of 100 * 100 / 2 = 5000, together 10000.
    double triangleArea() const
    {
        const std::vector<uint16_t>& t = fill.triangles();
        double area = 0;
        for (size_t i = 0; i + 2 < t.size(); i += 3) {
            auto x = [&](size_t k) { return double(vertices[2 * size_t(t[i + k])]); };
            auto y = [&](size_t k) { return double(vertices[2 * size_t(t[i + k]) + 1]); };
            area += std::fabs((x(1) - x(0)) * (y(2) - y(0)) - (x(2) - x(0)) * (y(1) - y(0))) / 2;
        }
        return area;
    }
    bool covered(double px, double py) const
    {
        const std::vector<uint16_t>& t = fill.triangles();
        for (size_t i = 0; i + 2 < t.size(); i += 3) {
            double x[3], y[3];
            for (size_t k = 0; k < 3; ++k) {
                x[k] = vertices[2 * size_t(t[i + k])];
                y[k] = vertices[2 * size_t(t[i + k]) + 1];
            }
            // Each value tells on which side of one triangle edge the point lies. Equal signs mean
            // inside for either orientation, and zero is accepted in both tests, so a point on an
            // edge shared by two triangles counts as covered.
            double d0 = (x[1] - x[0]) * (py - y[0]) - (y[1] - y[0]) * (px - x[0]);
            double d1 = (x[2] - x[1]) * (py - y[1]) - (y[2] - y[1]) * (px - x[1]);
            double d2 = (x[0] - x[2]) * (py - y[2]) - (y[0] - y[2]) * (px - x[2]);
            if ((d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0))
                return true;
        }
        return false;
    }
};

// The winding number of a point against polygons, as a scanline rasterizer counts it.
int winding(const std::vector<Polyline>& polygons, double px, double py)
{
    int w = 0;
    for (const Polyline& p : polygons) {
        for (size_t i = 0; i < p.size(); ++i) {
            double ax = p[i].first, ay = p[i].second;
            double bx = p[(i + 1) % p.size()].first, by = p[(i + 1) % p.size()].second;
            // The half-open comparison counts a vertex lying on the scan line for one of its two
            // edges, not both. It also skips horizontal edges, so the division by by - ay below
            // cannot be by zero.
            if ((ay <= py) != (by <= py)) {
                double x = ax + (py - ay) * (bx - ax) / (by - ay);
                if (x > px)
                    w += by > ay ? 1 : -1;
            }
        }
    }
    return w;
}

TEST(FillSweep, NoEdgesGiveNoTrapezoids)
{
    FillFixture f(true);
    EXPECT_EQ(f.fill.sweep(f.edges), 0);
    EXPECT_TRUE(f.fill.trapezoids().empty());
    EXPECT_EQ(f.fill.triangulate(f.edges, f.vertices), 1);
    EXPECT_TRUE(f.fill.triangles().empty());
}

TEST(FillSweep, OneTrapezoidBetweenStraightEdgesGivesTwoTriangles)
{
    for (bool evenOdd : { true, false }) {
        FillFixture f(evenOdd);
        f.addSquare(0, 0, 100, true);
        EXPECT_EQ(f.run(), 1);
        ASSERT_EQ(f.fill.trapezoids().size(), 1u);
        const SweepTrapezoid& t = f.fill.trapezoids()[0];
        EXPECT_EQ(t.xLeft, 0);
        EXPECT_EQ(t.xRight, 100);
        EXPECT_EQ(t.yUpperLeft, 0);
        EXPECT_EQ(t.yLowerRight, 100);
        EXPECT_EQ(f.fill.triangles().size(), 6u);
        EXPECT_DOUBLE_EQ(f.triangleArea(), 10000);
        EXPECT_TRUE(f.fill.edgeList().empty()) << "the sweep consumes its edge list";
    }
}

TEST(FillSweep, NestedSquaresUnderEachRule)
{
    struct Case {
        bool evenOdd;
        bool sameDirection;
        bool innerFilled;
    };
    // The outer square has 300 * 300 = 90000 and the inner one 10000. Even-odd sees two crossings
    // at the centre and leaves a hole of either direction; the other rule fills at winding 2 and
    // leaves a hole where 1 and -1 cancel.
    const Case cases[] = {
        { true, true, false },
        { true, false, false },
        { false, true, true },
        { false, false, false },
    };
    for (const Case& c : cases) {
        FillFixture f(c.evenOdd);
        f.addSquare(0, 0, 300, true);
        f.addSquare(100, 100, 100, c.sameDirection);
        f.run();
        EXPECT_DOUBLE_EQ(f.triangleArea(), c.innerFilled ? 90000 : 80000) << c.evenOdd << c.sameDirection;
        EXPECT_EQ(f.covered(150.5, 150.5), c.innerFilled);
        EXPECT_TRUE(f.covered(50.5, 150.5));
    }
}

TEST(FillSweep, EdgesCrossingAtOnePointStaySorted)
{
    // Three of the lines meet at (50, 50), so the sweep has to reorder them all in a single event.
    // The fourth, at 200, makes the number of edges even, so they pair up into spans.
    FillFixture f(true);
    f.addEdge(PathEdge::line(0, 0, 100, 100));
    f.addEdge(PathEdge::line(0, 50, 100, 50));
    f.addEdge(PathEdge::line(0, 100, 100, 0));
    f.addEdge(PathEdge::line(0, 200, 100, 200));
    f.fill.sweep(f.edges);
    ASSERT_FALSE(f.fill.trapezoids().empty());
    for (const SweepTrapezoid& t : f.fill.trapezoids()) {
        EXPECT_LE(t.yUpperLeft, t.yLowerLeft);
        EXPECT_LE(t.yUpperRight, t.yLowerRight);
    }
    // Right of the crossing the order is reversed: the rising edge is on top.
    const SweepTrapezoid& last = f.fill.trapezoids().back();
    EXPECT_EQ(last.xRight, 100);
    EXPECT_EQ(f.fill.trapezoids().front().upperEdge, 0);
}

TEST(FillSweep, EventsInOneIntegerColumnShareASlab)
{
    FillFixture f(true);
    f.addEdge(PathEdge::line(0, 0, 100, 100)); // crosses the next one at x = 10.5
    f.addEdge(PathEdge::line(0, 21, 100, -79));
    f.addEdge(PathEdge::line(10, 200, 100, 200));
    f.addEdge(PathEdge::line(10, 300, 100, 300));
    f.fill.sweep(f.edges);
    std::vector<int32_t> boundaries;
    for (const SweepTrapezoid& t : f.fill.trapezoids()) {
        EXPECT_LT(t.xLeft, t.xRight);
        boundaries.push_back(t.xRight);
        if (t.xLeft == 0) {
            EXPECT_EQ(t.upperEdge, 0);
        }
        // Limiting yUpperRight to below 100 picks the upper pair and leaves out the span between
        // the lines at 200 and 300, which starts in the same column.
        if (t.xLeft == 10 && t.yUpperRight < 100) {
            EXPECT_EQ(t.upperEdge, 1) << "the crossing at 10.5 is applied in the slab from 10";
        }
    }
    std::sort(boundaries.begin(), boundaries.end());
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
    EXPECT_EQ(boundaries, (std::vector<int32_t> { 10, 100 }));
}

TEST(FillSweep, CoversWhatTheFillRuleCovers)
{
    // A star (self-crossing) and a concave comb, sampled on a grid away from the edges: straight
    // outlines are covered exactly, so no sample may differ.
    const std::vector<Polyline> shapes[] = {
        { { { 150, 0 }, { 240, 280 }, { 0, 100 }, { 300, 100 }, { 60, 280 } } },
        { { { 0, 0 }, { 300, 0 }, { 300, 300 }, { 250, 60 }, { 200, 300 }, { 150, 40 }, { 100, 300 }, { 50, 80 },
            { 0, 300 } } },
    };
    for (bool evenOdd : { true, false }) {
        for (const std::vector<Polyline>& shape : shapes) {
            FillFixture f(evenOdd);
            for (const Polyline& p : shape)
                f.addPolygon(p);
            f.run();
            int wrong = 0;
            // Offsets and steps keep each sample coordinate off whole numbers (0.37, 3.47, 6.57
            // and so on), so no sample meets an outline corner, where the two ways of counting
            // could differ.
            for (double y = 0.37; y < 300; y += 3.1) {
                for (double x = 0.41; x < 300; x += 3.3) {
                    int w = winding(shape, x, y);
                    // The low bit of a negative odd number is set too, so the parity test holds
                    // for outlines of either direction. The star's middle has winding 2 or -2,
                    // which is where the two rules part.
                    bool inside = evenOdd ? (w & 1) != 0 : w != 0;
                    wrong += inside != f.covered(x, y);
                }
            }
            EXPECT_EQ(wrong, 0) << "even-odd " << evenOdd;
        }
    }
}

TEST(FillSweep, CurvedOutlineCoversItsArea)
{
    // A circle of eight curves, radius 1000: within 0.5 % of its area at a fine tolerance.
    FillFixture f(false);
    const double r = 1000, k = std::tan(M_PI / 8);
    for (int i = 0; i < 8; ++i) {
        double a0 = i * M_PI / 4, a1 = (i + 1) * M_PI / 4, am = (a0 + a1) / 2;
        // The control point of each arc is where the tangents at its ends meet, at 1000 / cos(22.5
        // degrees), about 1082, from the centre.
        double rc = r / std::cos(M_PI / 8);
        (void)k;
        // Neighbouring arcs compute their common end from the same angle expression, so rounding
        // gives both the same integer point and the outline closes.
        f.addEdge(PathEdge::curve(int32_t(std::lround(r * std::cos(a0))), int32_t(std::lround(r * std::sin(a0))),
            int32_t(std::lround(rc * std::cos(am))), int32_t(std::lround(rc * std::sin(am))),
            int32_t(std::lround(r * std::cos(a1))), int32_t(std::lround(r * std::sin(a1)))));
    }
    f.run(0.25f);
    EXPECT_NEAR(f.triangleArea(), M_PI * r * r, M_PI * r * r * 0.005);
    EXPECT_TRUE(f.covered(0.5, 0.5));
    EXPECT_TRUE(f.covered(990, 0.5));
    EXPECT_FALSE(f.covered(1010, 0.5));
}

TEST(FillSweep, LongConcaveRunTriangulates)
{
    // The upper boundary sags into the fill for 300 vertices before the lower chain releases them.
    Polyline outline;
    for (int32_t x = 0; x <= 300; ++x)
        outline.push_back({ x, int32_t(100 + std::lround(400 * std::sin(M_PI * x / 300))) });
    outline.push_back({ 300, 1000 });
    outline.push_back({ 0, 1000 });
    FillFixture f(true);
    f.addPolygon(outline);
    f.run();
    // The cross products of successive corners add up to twice the signed area; the absolute value
    // below makes the outline's direction irrelevant.
    double area = 0;
    for (size_t i = 0; i < outline.size(); ++i) {
        auto [ax, ay] = outline[i];
        auto [bx, by] = outline[(i + 1) % outline.size()];
        area += double(ax) * by - double(bx) * ay;
    }
    EXPECT_NEAR(f.triangleArea(), std::fabs(area) / 2, 1.0);
    // At x = 150 the upper boundary has sunk to 100 + 400 = 500, so 600 lies in the fill and 400
    // above it.
    EXPECT_TRUE(f.covered(150.5, 600));
    EXPECT_FALSE(f.covered(150.5, 400));
}

TEST(FillSweep, AFillPastTheIndexRangeIsRefused)
{
    // A zigzag under 200 horizontal lines: about 100 spans in each of 1000 slabs.
    auto build = [](FillFixture& f, int32_t width) {
        // The height alternates between 5000 and 5010 and neighbouring segments share their ends,
        // which puts an event at each whole x and so forces a new slab there.
        for (int32_t x = 0; x < width; ++x)
            f.addEdge(PathEdge::line(x, 5000 + (x & 1) * 10, x + 1, 5000 + ((x + 1) & 1) * 10));
        for (int32_t k = 0; k < 200; ++k)
            f.addEdge(PathEdge::line(0, k * 20, width, k * 20));
    };
    FillFixture big(true);
    build(big, 1000);
    // An empty fill makes the sweep answer 0 as well; refused() is what tells the two apart.
    EXPECT_EQ(big.fill.sweep(big.edges), 0);
    EXPECT_TRUE(big.fill.refused());
    EXPECT_TRUE(big.fill.trapezoids().empty());
    EXPECT_EQ(big.fill.triangulate(big.edges, big.vertices), 1);
    EXPECT_TRUE(big.fill.triangles().empty()) << "a refused fill draws nothing";

    // With a tenth of the width the same pattern comes to about 100 * 100 = 10000 trapezoids, well
    // past 5000 and still accepted.
    FillFixture small(true);
    build(small, 100);
    EXPECT_EQ(small.fill.sweep(small.edges), 1);
    EXPECT_GT(small.fill.trapezoids().size(), 5000u);
}

} // namespace
} // namespace tapestry
