// The figures of the scaled-shape, wipe and band masks on a recording surface: what each kind
// covers of the mask rectangle at the ends and in between, hole mode, and overshooting progress.

#include "courseplayer/animation/masks/MaskGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace tapestry::animation::masks {
namespace {

std::string n(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::fabs(v) < 1e-9 ? 0.0 : v);
    return text;
}

class Recorder : public MaskCanvas {
public:
    std::vector<std::string> calls;
    void moveTo(double x, double y) override { calls.push_back("M " + n(x) + "," + n(y)); }
    void lineTo(double x, double y) override { calls.push_back("L " + n(x) + "," + n(y)); }
    void curveTo(double cx, double cy, double x, double y) override
    {
        calls.push_back("Q " + n(cx) + "," + n(cy) + " " + n(x) + "," + n(y));
    }
    void drawRect(double x, double y, double w, double h) override
    {
        calls.push_back("R " + n(x) + "," + n(y) + " " + n(w) + "x" + n(h));
    }
    void drawEllipse(double x, double y, double w, double h) override
    {
        calls.push_back("E " + n(x) + "," + n(y) + " " + n(w) + "x" + n(h));
    }
    void endFill() override { calls.push_back("end"); }
};

// The area an outline of straight lines encloses (shoelace), from the recorded calls.
double outlineArea(const std::vector<std::string>& calls)
{
    std::vector<std::pair<double, double>> points;
    for (const std::string& c : calls) {
        double x = 0, y = 0;
        if (std::sscanf(c.c_str() + 2, "%lf,%lf", &x, &y) == 2 && (c[0] == 'M' || c[0] == 'L'))
            points.emplace_back(x, y);
    }
    double twice = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        twice += points[i].first * points[i + 1].second - points[i + 1].first * points[i].second;
    return std::fabs(twice) / 2;
}

const MaskRect R { 10, 20, 100, 40 };

TEST(MaskGeometry, ScaledRectangleAboutItsCentre)
{
    MaskRect s = scaledMaskRect({ 0, 0, 100, 40 }, 0.5, NAN);
    EXPECT_EQ(std::vector<double>({ s.x, s.y, s.width, s.height }), std::vector<double>({ 25, 10, 50, 20 }));
    MaskRect band = scaledMaskRect({ 0, 0, 100, 40 }, 1, 0);
    EXPECT_EQ(std::vector<double>({ band.x, band.y, band.width, band.height }), std::vector<double>({ 0, 20, 100, 0 }));
    MaskRect big = scaledMaskRect({ 0, 0, 100, 40 }, 2, NAN);
    EXPECT_EQ(big.width, 200);
    EXPECT_EQ(big.x, -50);
}

TEST(MaskGeometry, PlusOutEntranceGrowsFromNothingToTheWholeRectangle)
{
    Recorder at0, at1, half;
    drawPlus(at0, R, 0, false, u"out");
    EXPECT_EQ(at0.calls.size(), 14u) << "twelve corners, closed, then the end of the fill";
    EXPECT_EQ(outlineArea(at0.calls), 0) << "an empty plus";
    drawPlus(at1, R, 1, false, u"out");
    EXPECT_DOUBLE_EQ(outlineArea(at1.calls), R.width * R.height);
    drawPlus(half, R, 0.5, false, u"out");
    // A bar 50 wide over 40 and a bar 20 high over 100, overlapping in 50 x 20.
    EXPECT_DOUBLE_EQ(outlineArea(half.calls), 50 * 40 + 100 * 20 - 50 * 20);
    Recorder hole;
    drawPlus(hole, R, 0.5, true, u"out"); // an exit: the four corners outside the plus
    EXPECT_EQ(hole.calls,
        (std::vector<std::string> { "R 10,20 25x10", "R 85,20 25x10", "R 85,50 25x10", "R 10,50 25x10", "end" }));
}

TEST(MaskGeometry, BoxInEntranceRevealsFromTheEdges)
{
    Recorder at0, at1;
    drawBox(at0, R, 0, false, u"in");
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(at0.calls[i].find(" 0x") != std::string::npos || at0.calls[i].find("x0") != std::string::npos)
            << at0.calls[i];
    drawBox(at1, R, 1, false, u"in");
    EXPECT_EQ(at1.calls,
        (std::vector<std::string> { "R 10,20 50x20", "R 60,20 50x20", "R 60,40 50x20", "R 10,40 50x20", "end" }))
        << "the pinwheel frame covers R";
}

TEST(MaskGeometry, CircleAtFullScaleIsARectangleAndOtherwiseAnEllipse)
{
    Recorder full, part, hole, square;
    drawCircle(full, R, 1, false, u"out");
    ASSERT_EQ(full.calls.size(), 2u);
    EXPECT_EQ(full.calls[0][0], 'R') << "never an ellipse at s exactly 1";
    // hh 20 < hw 50, A = sqrt(2900); k = 0.8 A; half-width 2A - k, half-height k, plus 5.
    double a = std::sqrt(2900.0), k = 0.8 * a;
    EXPECT_EQ(full.calls[0],
        "R " + n(60 - (2 * a - k) - 5) + "," + n(40 - k - 5) + " " + n(2 * (2 * a - k) + 10) + "x" + n(2 * k + 10));
    drawCircle(part, R, 0.5, false, u"out");
    EXPECT_EQ(part.calls[0][0], 'E');
    drawCircle(square, { 0, 0, 40, 40 }, 0.999999, false, u"out");
    double radius = std::sqrt(2.0) * 20 * 0.999999;
    EXPECT_EQ(square.calls[0], "E " + n(20 - radius) + "," + n(20 - radius) + " " + n(2 * radius) + "x" + n(2 * radius))
        << "a square gives a circle through the corners";
    drawCircle(hole, R, 0.5, true, u"out");
    EXPECT_EQ(hole.calls.front(), "M 10,40");
    EXPECT_EQ(std::count_if(hole.calls.begin(), hole.calls.end(), [](const std::string& c) { return c[0] == 'Q'; }), 8);
    EXPECT_EQ(hole.calls.back(), "end");
}

TEST(MaskGeometry, DiamondAndSplit)
{
    Recorder diamond;
    drawDiamond(diamond, R, 0.5, false, u"out");
    EXPECT_DOUBLE_EQ(outlineArea(diamond.calls), 2 * 50 * 20) << "corners on the midpoints of R's sides at s = 0.5";
    Recorder split;
    drawSplit(split, R, 0.25, true, u"horizontalout"); // exit, hole mode: the outer bands
    EXPECT_EQ(split.calls, (std::vector<std::string> { "R 10,20 100x15", "R 10,45 100x15", "end" }));
    Recorder vertical;
    drawSplit(vertical, R, 0.5, false, u"verticalout");
    EXPECT_EQ(vertical.calls, (std::vector<std::string> { "R 35,20 50x40", "end" }));
    Recorder unknown;
    drawSplit(unknown, R, 0.5, false, u"sideways");
    EXPECT_EQ(unknown.calls, (std::vector<std::string> { "R 10,30 100x20", "end" })) << "horizontal by default";
}

TEST(MaskGeometry, WipeBlindsAndCombFollowTheirDirection)
{
    const struct {
        const char16_t* direction;
        bool exit;
        double p;
        const char* expected;
    } wipes[] = {
        { u"fromtop", true, 0.25, "R 10,30 100x30" }, // the lower 75 percent
        { u"fromtop", false, 0.25, "R 10,20 100x10" }, { u"frombottom", false, 0.25, "R 10,50 100x10" },
        { u"fromright", false, 0.5, "R 60,20 50x40" }, { u"fromleft", true, 0.5, "R 60,20 50x40" },
        { u"", false, 0.5, "R 10,20 50x40" },
        { u"fromleft", false, -0.1, "R 10,20 -10x40" }, // overshoot is not clamped
    };
    for (const auto& w : wipes) {
        Recorder r;
        drawWipe(r, R, w.p, w.exit, w.direction);
        EXPECT_EQ(r.calls.front(), w.expected);
    }
    Recorder blinds;
    drawBlinds(blinds, { 0, 0, 60, 60 }, 0.5, false, u"");
    ASSERT_EQ(blinds.calls.size(), 7u);
    EXPECT_EQ(blinds.calls[1], "R 0,10 60x5") << "horizontal without settings";
    Recorder comb;
    drawComb(comb, { 0, 0, 100, 40 }, 0.25, false, u"vertical");
    ASSERT_EQ(comb.calls.size(), 21u);
    EXPECT_EQ(comb.calls[0], "R 0,0 5x10");
    EXPECT_EQ(comb.calls[1], "R 5,30 5x10") << "odd teeth grow from the bottom";
}

} // namespace
} // namespace tapestry::animation::masks
