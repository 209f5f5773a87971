/*
 * Checks that offsetOutline shifts x and y of a record's first pointCount points in place, leaving
 * later points and every z and w alone, and that large offsets round to float first.
 */
#include "runtime/render/bitmaps/ProjectedSurface.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace tapestry {
namespace {

// Fills all kMaxPoints slots whatever the count, so a write past pointCount changes a known value
// and shows up.
ProjectedSurfaceRecord recordWithPoints(int32_t count)
{
    ProjectedSurfaceRecord record;
    for (int32_t i = 0; i < ProjectedSurfaceRecord::kMaxPoints; ++i) {
        record.polygon[i][0] = 10.5f * float(i);
        record.polygon[i][1] = -3.25f * float(i);
        record.polygon[i][2] = std::bit_cast<float>(0x7fc00001u + uint32_t(i)); // NaN payloads keep their bits
        record.polygon[i][3] = -0.0f;
    }
    record.pointCount = count;
    return record;
}

TEST(ProjectedOutlineTest, OffsetMovesXAndYOfTheCountedPointsOnly)
{
    struct Case {
        int32_t count, dx, dy;
    };
    const Case cases[] = { { 0, 5, 7 }, { 4, 0, 0 }, { 4, 3, -9 }, { 10, -20, 40 } };
    for (const Case& c : cases) {
        ProjectedSurfaceRecord record = recordWithPoints(c.count);
        const ProjectedSurfaceRecord before = record;
        record.offsetOutline(c.dx, c.dy);
        for (int32_t i = 0; i < ProjectedSurfaceRecord::kMaxPoints; ++i) {
            const bool moved = i < c.count;
            EXPECT_EQ(record.polygon[i][0], before.polygon[i][0] + (moved ? float(c.dx) : 0.0f));
            EXPECT_EQ(record.polygon[i][1], before.polygon[i][1] + (moved ? float(c.dy) : 0.0f));
            // The 8 bytes span z and w. A float comparison would fail on the NaN in z and would
            // accept 0.0 for the -0.0 in w.
            EXPECT_EQ(std::memcmp(&record.polygon[i][2], &before.polygon[i][2], 8), 0) << "z and w keep their bits";
        }
    }
}

TEST(ProjectedOutlineTest, OffsetsBeyondFloatPrecisionAreRoundedBeforeTheyAreAdded)
{
    ProjectedSurfaceRecord record = recordWithPoints(1);
    // Starting from zero makes the sum equal the rounded offset. Floats here are 2 apart, so both
    // offsets are ties and go to the even neighbour.
    record.polygon[0][0] = 0.0f;
    record.polygon[0][1] = 0.0f;
    const int32_t big = (1 << 24) + 1; // not a float: rounds to 2^24
    record.offsetOutline(big, -big - 2); // -(2^24 + 3) rounds to -(2^24 + 4)
    EXPECT_EQ(record.polygon[0][0], 16777216.0f);
    EXPECT_EQ(record.polygon[0][1], -16777220.0f);
}

} // namespace
} // namespace tapestry
