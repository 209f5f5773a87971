// The art library's broken lines: equal dashes spread from the first point to the last, the short
// lines that become one or two dashes, the direction of a line, dash lengths outside the domain, and
// the dots of a dotted line.

#include "courseplayer/vector/ArtDashes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tapestry::vector {
namespace {

using art::Step;

// The start and end of every dash: each Line step with the Move before it.
std::vector<std::pair<double, double>> dashesAlongX(const art::Path& path)
{
    std::vector<std::pair<double, double>> out;
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i].kind == Step::Line)
            out.push_back({ path[i - 1].x, path[i].x });
    }
    return out;
}

TEST(ArtDashes, EqualDashesRunFromTheFirstPointToTheLast)
{
    using Dashes = std::vector<std::pair<double, double>>;
    struct Case {
        double length;
        Dashes dashes;
    };
    const Case cases[] = {
        { 100, { { 0, 10 }, { 22.5, 32.5 }, { 45, 55 }, { 67.5, 77.5 }, { 90, 100 } } },
        { 25, { { 0, 10 }, { 15, 25 } } },
        { 15, { { 0, 15 } } },
        { 0, { { 0, 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Dashes got = dashesAlongX(art::dashedLine(0, 0, c.length, 0, 10));
        ASSERT_EQ(got.size(), c.dashes.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.dashes[i].first, 1e-9);
            EXPECT_NEAR(got[i].second, c.dashes[i].second, 1e-9);
        }
    }
    // Upwards: the angle is -pi/2 from the sign of dy, so the first dash ends 10 above its start.
    art::Path up = art::dashedLine(5, 100, 5, 0, 10);
    ASSERT_GE(up.size(), 2u);
    EXPECT_NEAR(up[1].y, 90, 0.05);
    // Leftwards: the content's 3.14 for a half turn drifts the end by about 0.0016 of the length.
    art::Path left = art::dashedLine(100, 0, 0, 0, 10);
    EXPECT_NEAR(left[1].x, 90, 1e-3);
    EXPECT_NE(left[1].y, 0);
}

TEST(ArtDashes, DashLengthsOutsideTheDomainDrawNothingAndHugeCountsDrawSolid)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double dash : { 0.0, -5.0, nan, inf })
        EXPECT_TRUE(art::dashedLine(0, 0, 100, 0, dash).empty()) << dash;
    EXPECT_TRUE(art::dashedLine(0, 0, inf, 0, 10).empty());
    EXPECT_TRUE(art::dashedLine(nan, 0, 100, 0, 10).empty());
    art::Path fine = art::dashedLine(0, 0, 1e12, 0, 1e-3);
    ASSERT_EQ(fine.size(), 2u) << "one solid dash";
    EXPECT_EQ(fine[1].x, 1e12);
}

TEST(ArtDashes, DotsAreSetEveryTwoPixelsRightwardsOrDownwards)
{
    auto xs = [](const std::vector<art::Dot>& dots) {
        std::vector<int32_t> out;
        for (const art::Dot& d : dots)
            out.push_back(d.x * 1000 + d.y);
        return out;
    };
    EXPECT_EQ(xs(art::dottedLine(0, 0, 9, 0)), (std::vector<int32_t> { 0, 2000, 4000, 6000, 8000 }));
    EXPECT_TRUE(art::dottedLine(9, 0, 0, 0).empty());
    EXPECT_EQ(xs(art::dottedLine(0, 0, 0, 4)), (std::vector<int32_t> { 0, 2 }));
    EXPECT_EQ(xs(art::dottedLine(0, 3, 4, 50)), (std::vector<int32_t> { 3, 2003 })) << "drawn horizontally at y1";
    EXPECT_EQ(static_cast<int64_t>(art::dottedLine(INT32_MIN, 0, INT32_MAX, 0).size()), art::kMostDashes);
}

} // namespace
} // namespace tapestry::vector
