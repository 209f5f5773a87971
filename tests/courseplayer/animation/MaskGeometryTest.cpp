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

// Recorded and expected figures both go through this, so they agree to six significant digits (20
// / 3 is 6.66667 on both sides). Magnitudes below 1e-9 become a plain 0, which hides trigonometric
// residue and the sign of a negative zero. NaN fails that comparison and is printed as such.
std::string n(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::fabs(v) < 1e-9 ? 0.0 : v);
    return text;
}

// Turns each drawing call into one line of text. The helpers below rely on the format: one letter
// for the kind, a space, then the numbers from the third character on. The lower-case "end" cannot
// be mistaken for the E of an ellipse.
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
        // For "end" the scan starts at the "d", finds no number and returns 0, so the line adds no
        // point.
        if (std::sscanf(c.c_str() + 2, "%lf,%lf", &x, &y) == 2 && (c[0] == 'M' || c[0] == 'L'))
            points.emplace_back(x, y);
    }
    // The sum runs over neighbouring points and does not join the last to the first, so the
    // outline must return to its start by itself. Taking the absolute value at the end makes the
    // winding direction irrelevant.
    double twice = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        twice += points[i].first * points[i + 1].second - points[i + 1].first * points[i].second;
    return std::fabs(twice) / 2;
}

// The centre is (60, 40), with half-sides 50 and 20; most expected figures below are built from
// these. The origin is off zero, so a shape that ignored x or y would show up in the recorded
// coordinates.
const MaskRect R { 10, 20, 100, 40 };

TEST(MaskGeometry, ScaledRectangleAboutItsCentre)
{
    // A NaN last argument lets the first factor scale both sides: 100 x 40 becomes 50 x 20,
    // starting at 50 - 25 = 25 and 20 - 10 = 10. With a number there, as in the band below, the
    // height takes its own factor.
    MaskRect s = scaledMaskRect({ 0, 0, 100, 40 }, 0.5, NAN);
    EXPECT_EQ(std::vector<double>({ s.x, s.y, s.width, s.height }), std::vector<double>({ 25, 10, 50, 20 }));
    MaskRect band = scaledMaskRect({ 0, 0, 100, 40 }, 1, 0);
    EXPECT_EQ(std::vector<double>({ band.x, band.y, band.width, band.height }), std::vector<double>({ 0, 20, 100, 0 }));
    // Factors above 1 are not clamped: 200 wide about the centre 50 starts at -50.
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
    // The complement of the plus above: its bars leave (100 - 50) / 2 = 25 by (40 - 20) / 2 = 10
    // in each corner, and 4 * 250 plus the plus's 3000 makes R's 4000. The order is clockwise from
    // the top left.
    EXPECT_EQ(hole.calls,
        (std::vector<std::string> { "R 10,20 25x10", "R 85,20 25x10", "R 85,50 25x10", "R 10,50 25x10", "end" }));
}

TEST(MaskGeometry, BoxInEntranceRevealsFromTheEdges)
{
    Recorder at0, at1;
    drawBox(at0, R, 0, false, u"in");
    // At progress 0 the four sides of the frame are still drawn, but each is empty in one
    // dimension: a width of 0 reads " 0x", a height of 0 reads "x0".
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
    // At full scale the rectangle reaches well past R: with A about 53.85 and k about 43.08 it is
    // roughly 139.2 x 96.2 around (60, 40).
    drawCircle(full, R, 1, false, u"out");
    ASSERT_EQ(full.calls.size(), 2u);
    EXPECT_EQ(full.calls[0][0], 'R') << "never an ellipse at s exactly 1";
    // hh 20 < hw 50, A = sqrt(2900); k = 0.8 A; half-width 2A - k, half-height k, plus 5.
    double a = std::sqrt(2900.0), k = 0.8 * a;
    EXPECT_EQ(full.calls[0],
        "R " + n(60 - (2 * a - k) - 5) + "," + n(40 - k - 5) + " " + n(2 * (2 * a - k) + 10) + "x" + n(2 * k + 10));
    drawCircle(part, R, 0.5, false, u"out");
    EXPECT_EQ(part.calls[0][0], 'E');
    // The scale stays just below 1 because exactly 1 would take the rectangle branch. The radius
    // is about 28.28 for a half-side of 20, so the box starts near -8.28, outside the square.
    drawCircle(square, { 0, 0, 40, 40 }, 0.999999, false, u"out");
    double radius = std::sqrt(2.0) * 20 * 0.999999;
    EXPECT_EQ(square.calls[0], "E " + n(20 - radius) + "," + n(20 - radius) + " " + n(2 * radius) + "x" + n(2 * radius))
        << "a square gives a circle through the corners";
    // In hole mode the drawing opens with a move to the middle of R's left side, and the round
    // part consists of eight quadratic curves.
    drawCircle(hole, R, 0.5, true, u"out");
    EXPECT_EQ(hole.calls.front(), "M 10,40");
    EXPECT_EQ(std::count_if(hole.calls.begin(), hole.calls.end(), [](const std::string& c) { return c[0] == 'Q'; }), 8);
    EXPECT_EQ(hole.calls.back(), "end");
}

TEST(MaskGeometry, DiamondAndSplit)
{
    Recorder diamond;
    // Half-diagonals of 50 and 20 enclose 2000, half of R. For its edges to pass through R's
    // corners the diamond needs half-diagonals of 100 and 40, as 50 / 100 + 20 / 40 = 1.
    drawDiamond(diamond, R, 0.5, false, u"out");
    EXPECT_DOUBLE_EQ(outlineArea(diamond.calls), 2 * 50 * 20) << "corners on the midpoints of R's sides at s = 0.5";
    Recorder split;
    // The middle band is 0.25 * 40 = 10 high and becomes the hole, leaving (40 - 10) / 2 = 15 on
    // each side; the lower band starts at 20 + 15 + 10 = 45.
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
    // An exit keeps the part that an entrance from the same side has not reached yet, so
    // "fromleft" as an exit at 0.5 gives the same rectangle as "fromright" as an entrance. An
    // empty direction acts like "fromleft".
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
    // Six blinds and the end of the fill: each blind owns 60 / 6 = 10 units and fills half of them
    // at 0.5, so the second starts at 10 and is 5 high.
    ASSERT_EQ(blinds.calls.size(), 7u);
    EXPECT_EQ(blinds.calls[1], "R 0,10 60x5") << "horizontal without settings";
    Recorder comb;
    drawComb(comb, { 0, 0, 100, 40 }, 0.25, false, u"vertical");
    // Twenty teeth of 100 / 20 = 5 units and the end of the fill. At 0.25 a tooth is 10 long, so
    // one growing from the bottom starts at 40 - 10 = 30.
    ASSERT_EQ(comb.calls.size(), 21u);
    EXPECT_EQ(comb.calls[0], "R 0,0 5x10");
    EXPECT_EQ(comb.calls[1], "R 5,30 5x10") << "odd teeth grow from the bottom";
}

// The wedges a sweep drew, as (start, end) angles in degrees about the centre (cx, cy): each wedge
// is a move to the centre, a line to its start point, its curves and a line back.
std::vector<std::pair<double, double>> wedgesOf(const std::vector<std::string>& calls, double cx, double cy)
{
    // The canvas's y axis points down; negating it makes angles grow anticlockwise, with 90 at
    // twelve o'clock.
    auto angleOf = [&](double x, double y) { return std::atan2(-(y - cy), x - cx) * 180 / 3.14159265358979323846; };
    std::vector<std::pair<double, double>> wedges;
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
        if (calls[i][0] != 'M')
            continue;
        double x = 0, y = 0, ex = 0, ey = 0, c1 = 0, c2 = 0;
        std::sscanf(calls[i + 1].c_str() + 2, "%lf,%lf", &x, &y);
        // A wedge without curves keeps its end equal to its start.
        double start = angleOf(x, y), end = start;
        for (size_t j = i + 2; j < calls.size() && calls[j][0] == 'Q'; ++j)
            if (std::sscanf(calls[j].c_str() + 2, "%lf,%lf %lf,%lf", &c1, &c2, &ex, &ey) == 4)
                end = angleOf(ex, ey);
        // Rounding to thousandths absorbs what the six-digit text lost. A point exactly left of
        // the centre yields a negative zero and thus -180 from atan2, so that is folded into 180
        // and one direction has one name.
        auto degrees = [](double a) {
            a = std::round(a * 1000) / 1000;
            return a == -180 ? 180 : a;
        };
        wedges.emplace_back(degrees(start), degrees(end));
    }
    return wedges;
}

using Wedges = std::vector<std::pair<double, double>>;

TEST(MaskGeometry, WedgeIsBuiltOfSegmentsOfAtMost45Degrees)
{
    Recorder quarter;
    drawWedge(quarter, 0, 0, 10, 0, 3.14159265358979323846 / 2);
    ASSERT_EQ(quarter.calls.size(), 5u) << "move, line, two curves, line back";
    EXPECT_EQ(quarter.calls[1], "L 10,0");
    // The second curve runs from 45 to 90 degrees, so its control point lies at 67.5 degrees and
    // 10 / cos(22.5) = 10.82 from the centre, which is about (4.14, -10).
    EXPECT_EQ(quarter.calls[3],
        "Q " + n(10 / std::cos(3.14159265358979323846 / 8) * std::cos(3 * 3.14159265358979323846 / 8)) + ","
            + n(-10 / std::cos(3.14159265358979323846 / 8) * std::sin(3 * 3.14159265358979323846 / 8)) + " 0,-10")
        << "control at distance r / cos(half), points upwards as the angle grows";
    EXPECT_EQ(quarter.calls[4], "L 0,0");
    Recorder none, runaway;
    drawWedge(none, 0, 0, 10, 1, 0);
    EXPECT_EQ(none.calls.size(), 3u) << "no arc: no curve";
    drawWedge(runaway, 0, 0, 10, 0, INFINITY);
    drawWedge(runaway, 0, 0, 10, 0, NAN);
    // Both endless draws share this recorder. Each adds a move and two lines, which makes the 6,
    // so the limit holds for the curves of the two together.
    EXPECT_LE(runaway.calls.size(), size_t(MAX_WEDGE_SEGMENTS) + 6) << "an endless arc ends";
}

TEST(MaskGeometry, WheelSpokesGrowFromTheirSpokeLines)
{
    // Four spokes are 90 degrees apart, so progress 0.5 sweeps 45 degrees from each. The last
    // spoke line lies at -180, which wedgesOf reports as 180.
    Recorder four;
    drawWheel(four, R, 0.5, false, u"counterclockwise", 4);
    EXPECT_EQ(wedgesOf(four.calls, 60, 40), (Wedges { { 90, 135 }, { 0, 45 }, { -90, -45 }, { 180, -135 } }))
        << "from 90, 0, -90 and -180 degrees, 45 degrees anticlockwise";
    EXPECT_EQ(four.calls.back(), "end");
    Recorder clockwise;
    drawWheel(clockwise, R, 0.5, false, u"clockwise", 4);
    EXPECT_EQ(wedgesOf(clockwise.calls, 60, 40), (Wedges { { 45, 90 }, { -45, 0 }, { -135, -90 }, { 135, 180 } }))
        << "each wedge ends on its spoke line: it grew clockwise";
    // An exit turns anticlockwise exactly when "clockwise" is set.
    EXPECT_TRUE(wheelCounterClockwise(true, u"clockwise"));
    EXPECT_FALSE(wheelCounterClockwise(true, u"counterclockwise"));
    EXPECT_FALSE(wheelCounterClockwise(false, u"clockwise"));
    EXPECT_TRUE(wheelCounterClockwise(false, u""));
    Recorder exitWheel;
    // Without a direction an exit turns clockwise. The start is 180 - (90 - 22.5) = 112.5 degrees,
    // and the remaining 0.75 * 90 = 67.5 degrees end at 180.
    drawWheel(exitWheel, R, 0.25, true, u"", 4);
    EXPECT_EQ(wedgesOf(exitWheel.calls, 60, 40).front(), std::make_pair(112.5, 180.0))
        << "mirrored start pi - (pi/2 - I p), shrinking to (1 - p) I";

    // The spoke count is a double taken from data: a fraction rounds up, NaN, zero and negative
    // counts draw no wedge, and a huge count stops at MAX_SPOKES. The fill is ended in each of
    // these cases.
    const struct {
        double spokes;
        size_t wedges;
    } counts[] = { { 2.5, 3 }, { NAN, 0 }, { 0, 0 }, { -3, 0 }, { 1e12, MAX_SPOKES } };
    for (const auto& c : counts) {
        Recorder r;
        drawWheel(r, R, 0.5, false, u"", c.spokes);
        EXPECT_EQ(wedgesOf(r.calls, 60, 40).size(), c.wedges) << c.spokes;
        EXPECT_EQ(r.calls.back(), "end");
    }
}

TEST(MaskGeometry, ClockAndWedgeSweepFromTwelveOClock)
{
    Recorder clockwise, other, wedge, wedgeExit;
    // The pair is the wedge's lower and upper angle, not its direction of travel: a clockwise
    // quarter from twelve o'clock is listed as 0 to 90.
    drawClock(clockwise, R, 0.25, false, u"clockwise");
    EXPECT_EQ(wedgesOf(clockwise.calls, 60, 40), (Wedges { { 0, 90 } })) << "twelve to three o'clock";
    drawClock(other, R, 0.25, true, u"");
    EXPECT_EQ(wedgesOf(other.calls, 60, 40), (Wedges { { 90, 180 } })) << "twelve to nine, exit or not";
    drawWedgeSweep(wedge, R, 0.5, false, u"");
    EXPECT_EQ(wedgesOf(wedge.calls, 60, 40), (Wedges { { 0, 180 } })) << "the upper half";
    // The exit's wedge starts at 135 and runs anticlockwise through 180 and -90 to 45, 270 degrees
    // in all, so its end is the smaller number.
    drawWedgeSweep(wedgeExit, R, 0.25, true, u"");
    EXPECT_EQ(wedgesOf(wedgeExit.calls, 60, 40), (Wedges { { 135, 45 } })) << "all but a gap of 90 degrees at twelve";
    // Every sweep's radius is half R's diagonal.
    double x = 0, y = 0;
    // The wedge starts at angle 0, so its first line ends level with the centre and x - 60 is the
    // radius, about 53.85. The tolerance is 1e-3 because the recorded text keeps six digits.
    std::sscanf(wedge.calls[1].c_str() + 2, "%lf,%lf", &x, &y);
    EXPECT_NEAR(x - 60, std::sqrt(50.0 * 50 + 20 * 20), 1e-3);
}

TEST(MaskGeometry, StripsSweepAStaircaseClampedToTheRectangle)
{
    // 100 x 40: rows of max(10, min(30, 40, 2)) = 10, four rows.
    Recorder none;
    drawStrips(none, R, 0, false, u"rightup");
    EXPECT_EQ(none.calls, (std::vector<std::string> { "M 10,60", "L 10,60", "L 10,50", "L 10,50", "L 10,60", "end" }))
        << "only the first row is reached, with no width";
    Recorder full;
    // Full progress gives the first row a reach of 100 + 40 = 140 and each further row 10 less, so
    // even the fourth, at 110, passes the width of 100 and is clamped.
    drawStrips(full, R, 1, false, u"leftdown");
    EXPECT_EQ(full.calls,
        (std::vector<std::string> { "M 110,20", "L 10,20", "L 10,30", "L 10,30", "L 10,40", "L 10,40", "L 10,50",
            "L 10,50", "L 10,60", "L 110,60", "L 110,20", "end" }))
        << "every row spans R, clamped at its left edge";
    Recorder half;
    drawStrips(half, R, 0.5, true, u"");
    // An exit at 0.5: D = 0.5 * (100 + 40) = 70; rows at 70, 60, 50, 40 from the left, up from the bottom.
    EXPECT_DOUBLE_EQ(outlineArea(half.calls), 10 * (70 + 60 + 50 + 40));
    Recorder notYet;
    drawStrips(notYet, R, -0.5, false, u"");
    // With no row reached there is no last height, hence the NaN. Both spellings are accepted
    // because C libraries differ in printing its sign.
    EXPECT_TRUE(notYet.calls[1] == "L 10,nan" || notYet.calls[1] == "L 10,-nan") << "no row: no area";
    Recorder endless;
    drawStrips(endless, { 0, 0, 10, 3e9 }, 0.5, false, u"");
    EXPECT_EQ(endless.calls.back(), "end") << "rows without end are capped";
    // Each row adds two points to a fixed few calls: the four rows above make 2 * 4 + 4 = 12.
    EXPECT_LE(endless.calls.size(), 2u * MAX_CELLS_PER_DRAW + 5);
}

TEST(MaskGeometry, CheckerboardLeadingCellsFillFirst)
{
    const MaskRect board { 0, 0, 100, 140 }; // cells of 10 x 10
    Recorder across;
    // Two neighbouring cells share the progress: the leading one fills during the first half, the
    // trailing one during the second. At 0.25 the leading cell is half full, 5 of 10, and the
    // trailing one is not drawn.
    drawCheckerboard(across, board, 0.25, false, u"across", false);
    ASSERT_EQ(across.calls.size(), 5u * 14 + 1) << "10 columns by 14 rows, leading cells only";
    EXPECT_EQ(across.calls[0], "R 0,0 5x10");
    EXPECT_EQ(across.calls[1], "R 10,10 5x10") << "odd rows lead with the second column";
    Recorder down;
    drawCheckerboard(down, board, 0.75, false, u"", false);
    // Past 0.5 both cells of a pair are drawn, hence the 2. At 0.75 the leading cell is complete
    // and the trailing one half full.
    ASSERT_EQ(down.calls.size(), 2u * 7 * 10 + 1);
    EXPECT_EQ(down.calls[0], "R 0,0 10x10");
    EXPECT_EQ(down.calls[1], "R 0,10 10x5") << "the trailing cell in the second half";
    Recorder letter;
    drawCheckerboard(letter, { 0, 0, 20, 20 }, 1, false, u"across", true);
    ASSERT_EQ(letter.calls.size(), 2u * 2 * 3 + 1) << "a letter 20 wide: 3 columns, 3 rows";
    EXPECT_EQ(letter.calls[0], "R 0," + n(0) + " " + n(20.0 / 3) + "x" + n(20.0 / 3));
    // Cells are recorded one pair of columns at a time, top to bottom. The first pair's three rows
    // take indices 0 to 5, so 6 and 7 are the top row's third column and a fourth one that starts
    // at 20.
    EXPECT_EQ(letter.calls[7], "R 20,0 " + n(20.0 / 3) + "x" + n(20.0 / 3))
        << "the odd column count's last trailing cell lies beyond R";
    Recorder huge;
    drawCheckerboard(huge, { 0, 0, 4e10, 4e6 }, 1, false, u"across", true);
    EXPECT_LE(huge.calls.size(), size_t(MAX_CELLS_PER_DRAW) + 1) << "the cells of one draw are capped";
}

TEST(MaskGeometry, RandomBarsDrawTheirShuffledOrder)
{
    int calls = 0;
    // The random source is asked once for each bar. A constant 0 picks the first bar left each
    // time, so the order is 0, 1, 2 and so on, and the second call drawn is bar 1.
    RandomBars tall = makeRandomBars({ 0, 0, 10, 2500 }, u"horizontal", [&] {
        ++calls;
        return 0.0;
    });
    EXPECT_EQ(tall.bars, 834) << "bars of 3 over 2,500 units";
    EXPECT_EQ(calls, 834);
    Recorder r;
    drawRandomBars(r, { 0, 0, 10, 2500 }, 1, false, u"horizontal", tall);
    ASSERT_EQ(r.calls.size(), 835u);
    EXPECT_EQ(r.calls[1], "R 0," + n(2500.0 / 834) + " 10x" + n(2500.0 / 834));

    std::vector<double> draws { 0.75, 0.5, 0.0, 0.99 };
    size_t next = 0;
    RandomBars four = makeRandomBars({ 0, 0, 4, 10 }, u"vertical", [&] { return draws[next++]; });
    // Traced: 0.75 of four picks index 3, bar 3; 0.5 of the three left picks index 1, bar 1; 0
    // picks bar 0; 0.99 of the single one left picks bar 2.
    EXPECT_EQ(four.order, (std::vector<int32_t> { 3, 1, 0, 2 })) << "each draw takes one out of what is left";
    Recorder half;
    // The order was made for a width of 4 but holds just bar numbers, so a width of 8 gives bars
    // of 2. Half of the four are drawn, the first two in the order: bar 3 at 6 and bar 1 at 2.
    drawRandomBars(half, { 0, 0, 8, 10 }, 0.5, true, u"vertical", four);
    EXPECT_EQ(half.calls, (std::vector<std::string> { "R 6,0 2x10", "R 2,0 2x10", "end" }))
        << "the size follows the rectangle of the draw";

    // NaN ends up as index 0 at each step, so the bars keep their natural order.
    RandomBars wild = makeRandomBars({ 0, 0, 4, 10 }, u"vertical", [] { return NAN; });
    EXPECT_EQ(wild.order, (std::vector<int32_t> { 0, 1, 2, 3 })) << "a stray source stays inside the list";
    Recorder none, over;
    drawRandomBars(none, R, 1, false, u"", makeRandomBars(R, u"", [] { return 0.5; }));
    EXPECT_EQ(none.calls, (std::vector<std::string> { "end" })) << "no direction, no bars";
    // Progress 2 asks for eight bars, but the order holds four, which with the end of the fill
    // makes five calls.
    drawRandomBars(over, { 0, 0, 4, 10 }, 2, false, u"vertical", four);
    EXPECT_EQ(over.calls.size(), 5u) << "overshoot draws no bar past the order";
}

// Adds the two calls the plain Recorder leaves to MaskCanvas, so that a test can tell a redraw
// from scratch from one that adds to what is there.
class FillRecorder : public Recorder {
public:
    void clear() override { calls.push_back("clear"); }
    void beginFill(uint32_t color, double alpha) override
    {
        calls.push_back("fill " + std::to_string(color) + " " + n(alpha));
    }
    size_t blocks() const
    {
        return size_t(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c[0] == 'R'; }));
    }
};

TEST(MaskGeometry, DissolveAddsBlocksWhileAnEntranceAdvances)
{
    // Levels 1 to 255 spread over the table: byte k * 7 mod 255.
    uint32_t k = 0;
    // As 7 and 255 share no factor, each run of 255 values holds every level from 0 to 254 once.
    // The added 1e-9 keeps a quotient such as 7 / 255 from falling just below its level when it is
    // scaled back to a byte.
    std::vector<uint8_t> levels = makeDissolveLevels([&] { return double((k++ * 7) % 255) / 255 + 1e-9; });
    ASSERT_EQ(levels.size(), 65025u);
    EXPECT_EQ(levels[1], 7);
    const MaskRect big { 0, 0, 20, 20 }; // 10 x 10 blocks of 2
    // Counts the blocks whose level plus 1 lies above lower and at most at upper; the 100 blocks
    // take the first 100 entries of the table. The upper limits used below equal floor(progress *
    // 255) + 1, so 0.1 gives 26, 0.2 gives 52 and 0.15 gives 39.
    auto countUpTo = [&](int lower, int upper) {
        size_t count = 0;
        for (size_t i = 0; i < 100; ++i)
            count += levels[i] + 1 > lower && levels[i] + 1 <= upper;
        return count;
    };
    // Carries the state between draws: each draw reads it to decide what to add and stores its own
    // progress in it. A negative value means nothing has been drawn yet, so the first draw clears
    // and counts from the start.
    double previous = -1;
    FillRecorder first, second, third, back;
    drawDissolve(first, big, 0.1, false, previous, levels, 0xFF0000);
    EXPECT_EQ(first.calls.front(), "clear");
    EXPECT_EQ(first.calls[1], "fill 16711680 0.5");
    EXPECT_EQ(first.blocks(), countUpTo(-1, 26));
    // Draws the levels 27 to 52 alone, since those up to 26 are already on the surface. This holds
    // only while the same variable and table are passed on.
    drawDissolve(second, big, 0.2, false, previous, levels, 0xFF0000);
    EXPECT_EQ(second.calls.front(), "fill 16711680 0.5") << "kept what was drawn";
    EXPECT_EQ(second.blocks(), countUpTo(26, 52));
    drawDissolve(third, big, 0.3, false, previous, levels, 0xFF0000);
    EXPECT_EQ(third.blocks(), countUpTo(52, 77));
    drawDissolve(back, big, 0.15, false, previous, levels, 0xFF0000);
    EXPECT_EQ(back.calls.front(), "clear") << "progress went back";
    EXPECT_EQ(back.blocks(), countUpTo(-1, 39));
    EXPECT_EQ(previous, 0.15);

    FillRecorder whole, exitDraw, narrow, nan;
    drawDissolve(whole, big, 1, false, previous, levels, 0x0000FF);
    // Full progress draws the whole rectangle as one block, without looking at the levels; it
    // needs no clear because 1 lies ahead of the stored 0.15.
    EXPECT_EQ(whole.calls, (std::vector<std::string> { "fill 255 0.5", "R 0,0 20x20", "end" }));
    previous = 0.5;
    // An exit works with 1 - 0.25 = 0.75. That is ahead of the stored 0.5, where an entrance would
    // only add blocks, so the clear here comes from the exit itself.
    drawDissolve(exitDraw, big, 0.25, true, previous, levels, 0xFF0000);
    EXPECT_EQ(exitDraw.calls.front(), "clear") << "an exit redraws from scratch";
    EXPECT_EQ(exitDraw.blocks(), countUpTo(-1, 192));
    EXPECT_EQ(previous, 0.75);
    previous = -1;
    // A width of 1.5 holds no whole block of 2 units, so there is no column to fill.
    drawDissolve(narrow, { 0, 0, 1.5, 20 }, 0.9, false, previous, levels, 0xFF0000);
    EXPECT_EQ(narrow.blocks(), 0u) << "no columns until the progress is full";
    drawDissolve(nan, big, NAN, false, previous, levels, 0xFF0000);
    EXPECT_EQ(nan.blocks(), 0u);
}

} // namespace
} // namespace tapestry::animation::masks
