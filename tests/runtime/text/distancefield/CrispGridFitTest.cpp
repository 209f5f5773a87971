#include "runtime/text/distancefield/CrispSampling.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry {
namespace {

std::vector<CrispCommand> rectangle(float x0, float y0, float x1, float y1)
{
    return { { kCrispMoveTo, x0, y0, 0, 0 }, { kCrispLineTo, x1, y0, 0, 0 }, { kCrispLineTo, x1, y1, 0, 0 },
        { kCrispLineTo, x0, y1, 0, 0 }, { kCrispLineTo, x0, y0, 0, 0 } };
}

TEST(CrispFilledFit, ThinStemsThickenWithTheScaleAndTheirFirstEdgeMeetsAPixelBoundary)
{
    struct Case {
        float width, scale, fitted;
    };
    const Case cases[] = {
        { 0.7f, 10, 0.7f }, // no thickening up to scale 14: max(0.5, width)
        { 0.7f, 30, 1.0f }, // full thickening from scale 30
        { 0.7f, 22, 0.85f }, // half way
        { 0.3f, 14, 0.5f }, { 2.4f, 30, 2.4f }, // a pixel or wider keeps its width
    };
    for (const Case& c : cases) {
        std::vector<CrispCommand> commands = rectangle(3.2f, 1, 3.2f + c.width, 9);
        ASSERT_TRUE(gridFitFilledOutline(commands.data(), uint32_t(commands.size()), c.scale));
        EXPECT_NEAR(commands[0].x, 3.5f, 1e-5) << c.width << " at " << c.scale;
        EXPECT_NEAR(commands[1].x - commands[0].x, c.fitted, 1e-5) << c.width << " at " << c.scale;
        // The closing command gets the fitted first point; heights had no partner and stay.
        EXPECT_EQ(commands[4].x, commands[0].x);
        EXPECT_EQ(commands[0].y, 1.0f);
        EXPECT_EQ(commands[2].y, 9.0f);
    }
}

TEST(CrispFilledFit, BothDirectionsOfAContourFindTheSameStems)
{
    std::vector<CrispCommand> clockwise = rectangle(3.2f, 2.3f, 3.9f, 2.9f);
    std::vector<CrispCommand> counter = { { kCrispMoveTo, 3.2f, 2.3f, 0, 0 }, { kCrispLineTo, 3.2f, 2.9f, 0, 0 },
        { kCrispLineTo, 3.9f, 2.9f, 0, 0 }, { kCrispLineTo, 3.9f, 2.3f, 0, 0 }, { kCrispLineTo, 3.2f, 2.3f, 0, 0 } };
    for (auto* commands : { &clockwise, &counter }) {
        ASSERT_TRUE(gridFitFilledOutline(commands->data(), 5, 10));
        float minX = 99, maxX = -99, minY = 99, maxY = -99;
        for (const CrispCommand& c : *commands) {
            minX = std::min(minX, c.x);
            maxX = std::max(maxX, c.x);
            minY = std::min(minY, c.y);
            maxY = std::max(maxY, c.y);
        }
        EXPECT_NEAR(minX, 3.5f, 1e-5);
        EXPECT_NEAR(maxX, 4.2f, 1e-5);
        EXPECT_NEAR(minY, 2.5f, 1e-5);
        EXPECT_NEAR(maxY, 3.1f, 1e-5);
    }
}

TEST(CrispFilledFit, UnpairedPointsFollowTheirTouchedNeighboursAndCurvesPassThrough)
{
    // A stem with a pointed top: the apex lies between the two moved sides and moves by their
    // interpolation.
    std::vector<CrispCommand> commands
        = { { kCrispMoveTo, 3.2f, 1, 0, 0 }, { kCrispLineTo, 3.9f, 1, 0, 0 }, { kCrispLineTo, 3.9f, 8, 0, 0 },
              { kCrispLineTo, 3.55f, 9, 0, 0 }, { kCrispLineTo, 3.2f, 8, 0, 0 }, { kCrispLineTo, 3.2f, 1, 0, 0 } };
    ASSERT_TRUE(gridFitFilledOutline(commands.data(), uint32_t(commands.size()), 10));
    EXPECT_NEAR(commands[3].x, 3.85f, 1e-5); // half way between 3.5 and 4.2
    EXPECT_EQ(commands[3].y, 9.0f);

    // No straight edges at all: nothing moves.
    std::vector<CrispCommand> round = { { kCrispMoveTo, 0, 5, 0, 0 }, { kCrispCurveTo, 5, 0, 0, 0 },
        { kCrispCurveTo, 10, 5, 10, 0 }, { kCrispCurveTo, 5, 10, 10, 10 }, { kCrispCurveTo, 0, 5, 0, 10 } };
    std::vector<CrispCommand> before = round;
    ASSERT_TRUE(gridFitFilledOutline(round.data(), uint32_t(round.size()), 10));
    for (size_t i = 0; i < round.size(); ++i) {
        EXPECT_EQ(round[i].x, before[i].x);
        EXPECT_EQ(round[i].y, before[i].y);
        EXPECT_EQ(round[i].cx, before[i].cx);
    }
    // An edge 0.13 pixels off vertical is no edge: no stem, no move.
    std::vector<CrispCommand> slanted = { { kCrispMoveTo, 3.2f, 1, 0, 0 }, { kCrispLineTo, 3.9f, 1, 0, 0 },
        { kCrispLineTo, 4.03f, 9, 0, 0 }, { kCrispLineTo, 3.33f, 9, 0, 0 }, { kCrispLineTo, 3.2f, 1, 0, 0 } };
    ASSERT_TRUE(gridFitFilledOutline(slanted.data(), uint32_t(slanted.size()), 10));
    EXPECT_EQ(slanted[0].x, 3.2f);

    std::vector<CrispCommand> noMove = { { kCrispLineTo, 1, 1, 0, 0 } };
    EXPECT_FALSE(gridFitFilledOutline(noMove.data(), 1, 10));
    EXPECT_FALSE(gridFitFilledOutline(nullptr, 0, 10));
}

TEST(CrispStrokedFit, StrokeWidthsRoundToWholePixelsAndEvenWidthsShiftHalfAPixel)
{
    struct Case {
        float width, rounded, shift;
    };
    const Case cases[] = { { 1.5f, 1, 0 }, { 1.51f, 2, 0.5f }, { 0.3f, 1, 0 }, { 2.6f, 3, 0 } };
    for (const Case& c : cases) {
        // A diagonal has no straight segment: only the width and the shift apply.
        std::vector<CrispCommand> commands = { { kCrispMoveTo, 1.3f, 1.7f, 0, 0 }, { kCrispLineTo, 6.1f, 4.4f, 0, 0 } };
        float width = c.width;
        ASSERT_TRUE(gridFitStrokedOutline(commands.data(), 2, width, 0, 0, 10, 10));
        EXPECT_EQ(width, c.rounded) << c.width;
        EXPECT_FLOAT_EQ(commands[0].x, 1.3f + c.shift) << c.width;
        EXPECT_FLOAT_EQ(commands[1].y, 4.4f + c.shift) << c.width;
    }
}

TEST(CrispStrokedFit, StraightSegmentsSnapToRowsAndTheRestStretchesBetweenThem)
{
    // A horizontal bar at 2.3 (row 2) and a diagonal from its end to (5, 9): the diagonal's far end
    // lies between row 2 and the box's bottom at 10.
    std::vector<CrispCommand> commands
        = { { kCrispMoveTo, 2, 2.3f, 0, 0 }, { kCrispLineTo, 8, 2.3f, 0, 0 }, { kCrispLineTo, 5, 9, 0, 0 } };
    float width = 1;
    ASSERT_TRUE(gridFitStrokedOutline(commands.data(), 3, width, 0, 0, 10, 10));
    EXPECT_EQ(commands[0].y, 2.0f);
    EXPECT_EQ(commands[1].y, 2.0f); // on the extent's end: still snapped
    EXPECT_NEAR(commands[2].y, 2 + 6.7f * 8 / 7.7f, 1e-4);
    EXPECT_EQ(commands[2].x, 5.0f); // no vertical segments: x maps box to box unchanged
}

TEST(CrispStrokedFit, BarsOnAdjacentRowsMoveApartOrShareARow)
{
    struct Case {
        float lower, upper;
        float lowerRow, upperRow;
    };
    const Case cases[] = {
        { 2.6f, 3.9f, 2, 4 }, // the earlier bar may move down to its alternative row
        { 3.2f, 3.9f, 3, 3 }, // it may not: the later bar takes its row
    };
    for (const Case& c : cases) {
        std::vector<CrispCommand> commands = { { kCrispMoveTo, 1, c.lower, 0, 0 }, { kCrispLineTo, 9, c.lower, 0, 0 },
            { kCrispMoveTo, 1, c.upper, 0, 0 }, { kCrispLineTo, 9, c.upper, 0, 0 }, { kCrispMoveTo, 5, 6, 0, 0 },
            { kCrispLineTo, 5.5f, 8, 0, 0 } };
        float width = 1;
        ASSERT_TRUE(gridFitStrokedOutline(commands.data(), uint32_t(commands.size()), width, 0, 0, 10, 10));
        EXPECT_EQ(commands[0].y, c.lowerRow) << c.lower;
        EXPECT_EQ(commands[1].y, c.lowerRow) << c.lower;
        EXPECT_EQ(commands[2].y, c.upperRow) << c.upper;
        // A point above both is interpolated from the last unmerged bar to the box's bottom.
        float anchorPos = c.lowerRow == c.upperRow ? c.lower : c.upper;
        float anchorRow = c.lowerRow == c.upperRow ? c.lowerRow : c.upperRow;
        EXPECT_NEAR(commands[4].y, anchorRow + (6 - anchorPos) * (10 - anchorRow) / (10 - anchorPos), 1e-4);
    }
}

} // namespace
} // namespace tapestry
