/*
 * Exercises the operations that search or select pixels by colour: flood fill, colour bounds and
 * threshold. Small images are drawn from character patterns or single stored words, one operation
 * runs, and the test checks the written words together with the rectangle or count it reports.
 * Reported rectangles are half-open, so xmax and ymax lie one past the last pixel. Comparisons
 * work on words as stored, which matters for premultiplied colours.
 */
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "tests/runtime/render/bitmaps/BitmapDataTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tapestry {
namespace {

using namespace bitmaptest;

// A buffer whose pixels are given as rows of characters: '#' is white, anything else black.
std::unique_ptr<PixelBuffer> patternBuffer(const std::vector<const char*>& rows)
{
    // The first row sets the width, so the list needs at least one row and the others must be at
    // least as long.
    auto width = static_cast<int32_t>(std::strlen(rows[0]));
    auto buffer = std::make_unique<PixelBuffer>(width, static_cast<int32_t>(rows.size()), PixelBuffer::kXRGB32);
    for (int32_t y = 0; y < static_cast<int32_t>(rows.size()); ++y) {
        for (int32_t x = 0; x < width; ++x)
            storeWord(*buffer, x, y, rows[y][x] == '#' ? 0xFFFFFFFFu : 0xFF000000u);
    }
    return buffer;
}

// Reverses patternBuffer for one colour: pixels holding the marked word become 'F', the rest '.'.
// Comparing strings makes a failed check print the filled shape.
std::vector<std::string> pattern(PixelBuffer& buffer, uint32_t marked)
{
    std::vector<std::string> rows;
    for (int32_t y = 0; y < buffer.height(); ++y) {
        std::string row;
        for (int32_t x = 0; x < buffer.width(); ++x)
            row += storedWord(buffer, x, y) == marked ? 'F' : '.';
        rows.push_back(row);
    }
    return rows;
}

// The seed (2, 1) fills columns 1-3 of its row and column 2 above and below. The white pixels (0,
// 0), (4, 0) and (0, 2) touch that region only diagonally and must stay white. The changed columns
// 1-3 are reported as 1 to 4.
TEST(BitmapDataFloodFill, FillsTheFourConnectedRegionOnly)
{
    auto buffer = patternBuffer({ "#.#.#", ".###.", "#.#..", "..#.#" });
    SRECT changed = SRECT::empty();
    EXPECT_TRUE(BitmapDataSurface::floodFill(buffer.get(), { 0, 5, 0, 4 }, 2, 1, 0xFFFF0000u, changed));
    EXPECT_EQ(pattern(*buffer, 0xFFFF0000u), (std::vector<std::string> { "..F..", ".FFF.", "..F..", "..F.." }));
    EXPECT_EQ(changed.xmin, 1);
    EXPECT_EQ(changed.xmax, 4);
    EXPECT_EQ(changed.ymin, 0);
    EXPECT_EQ(changed.ymax, 4);

    // The seed already has the colour: nothing changes, nothing is reported.
    SRECT none = SRECT::empty();
    // This call runs on the buffer already filled above; reordering the two would lose the case.
    EXPECT_FALSE(BitmapDataSurface::floodFill(buffer.get(), { 0, 5, 0, 4 }, 2, 1, 0xFFFF0000u, none));
    EXPECT_TRUE(none.isEmpty());
    // A seed outside the bounds, and a missing buffer, do nothing.
    EXPECT_FALSE(BitmapDataSurface::floodFill(buffer.get(), { 0, 5, 0, 4 }, 5, 0, 0xFF00FF00u, none));
    // The refused calls share one rectangle, which none of them has reason to touch. Column 5 just
    // before was refused because the bounds end there.
    EXPECT_FALSE(BitmapDataSurface::floodFill(nullptr, { 0, 5, 0, 4 }, 0, 0, 0xFF00FF00u, none));
}

TEST(BitmapDataFloodFill, AnIsolatedPixelReportsItsOwnSquare)
{
    auto buffer = patternBuffer({ "....", "..#.", "...." });
    SRECT changed = SRECT::empty();
    EXPECT_TRUE(BitmapDataSurface::floodFill(buffer.get(), { 0, 4, 0, 3 }, 2, 1, 0xFF0000FFu, changed));
    EXPECT_EQ(changed.xmin, 2);
    EXPECT_EQ(changed.xmax, 3);
    EXPECT_EQ(changed.ymin, 1);
    EXPECT_EQ(changed.ymax, 2);
}

// Pins the behaviour at the limit of the fill's fixed stack: the call still returns true although
// part of the region keeps its old colour. A caller gets no sign of the incomplete fill.
TEST(BitmapDataFloodFill, StopsSilentlyWhenTooManySegmentsWait)
{
    // A full top row with a tooth below every even column: scanning the second row pushes one
    // segment per tooth, more than the stack holds.
    const int32_t width = 32766;
    PixelBuffer buffer(width, 3, PixelBuffer::kXRGB32);
    // The lock is held across the setup, the fill and the reads. The checks after it are EXPECTs,
    // which don't leave the function, so the unlock at the end is reached.
    ASSERT_TRUE(buffer.lockPixels(nullptr, 0));
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < width; ++x)
            storeWord(buffer, x, y, (y == 0 || x % 2 == 0) ? 0xFFFFFFFFu : 0xFF000000u);
    }
    SRECT changed = SRECT::empty();
    EXPECT_TRUE(BitmapDataSurface::floodFill(&buffer, { 0, width, 0, 3 }, 0, 0, 0xFFFF0000u, changed));
    // Teeth stand on even columns, 32766 / 2 = 16383 of them. One counts as filled when the colour
    // got down to row 2; the dropped segments must leave at least one short.
    int32_t filledTeeth = 0;
    for (int32_t x = 0; x < width; x += 2)
        filledTeeth += storedWord(buffer, x, 2) == 0xFFFF0000u;
    EXPECT_EQ(storedWord(buffer, width - 1, 0), 0xFFFF0000u);
    EXPECT_LT(filledTeeth, width / 2);
    buffer.unlockPixels(0);
}

// For matches at (2, 3) and (5, 1) the columns 2-5 and rows 1-3 give xmin 2, xmax 6, ymin 1, ymax
// 4. No match gives the rectangle of zeros.
TEST(BitmapDataColorBounds, BoxesTheMatchingPixels)
{
    struct Case {
        std::vector<SPOINT> matches;
        SRECT expected;
    };
    const Case cases[] = {
        { {}, { 0, 0, 0, 0 } },
        { { { 0, 0 } }, { 0, 1, 0, 1 } },
        { { { 2, 3 }, { 5, 1 } }, { 2, 6, 1, 4 } },
        { { { 7, 0 }, { 0, 5 } }, { 0, 8, 0, 6 } },
        // The outermost columns lie on rows between the top and the bottom one.
        { { { 3, 1 }, { 1, 2 }, { 6, 3 }, { 0, 3 }, { 4, 4 } }, { 0, 7, 1, 5 } },
    };
    for (const Case& c : cases) {
        PixelBuffer buffer(8, 6, PixelBuffer::kARGB32);
        for (SPOINT p : c.matches)
            storeWord(buffer, p.x, p.y, 0xFF00FF00u);
        // Starting from -1 shows that the call writes the rectangle even when nothing matches. It
        // also returns true then, so the return value does not tell whether a pixel was found.
        SRECT out { -1, -1, -1, -1 };
        ASSERT_TRUE(BitmapDataSurface::getColorBounds(&buffer, { 0, 8, 0, 6 }, 0xFFFFFFFFu, 0xFF00FF00u, true, out));
        EXPECT_EQ(out.xmin, c.expected.xmin);
        EXPECT_EQ(out.xmax, c.expected.xmax);
        EXPECT_EQ(out.ymin, c.expected.ymin);
        EXPECT_EQ(out.ymax, c.expected.ymax);
    }
}

TEST(BitmapDataColorBounds, OpaqueBuffersCompareAlphaAndNonMatchesCanBeSought)
{
    PixelBuffer buffer(4, 4, PixelBuffer::kXRGB32);
    // Black everywhere first, so that the single red pixel at (1, 2) is the only one whose red
    // differs.
    buffer.fillRect({ 0, 4, 0, 4 }, 0xFF000000u);
    storeWord(buffer, 1, 2, 0xFFFF0000u);
    SRECT out;
    // Mask and colour without alpha: the opaque buffer forces both to 0xff, so red alone decides.
    ASSERT_TRUE(BitmapDataSurface::getColorBounds(&buffer, { 0, 4, 0, 4 }, 0x00FF0000u, 0x00FF0000u, true, out));
    EXPECT_EQ(out.xmin, 1);
    EXPECT_EQ(out.ymin, 2);
    EXPECT_EQ(out.xmax, 2);
    // With the last flag false, pixels that do not match are boxed. Red 0 is sought under a red
    // mask, so the black pixels match and only (1, 2), whose red is 0xFF, remains.
    ASSERT_TRUE(BitmapDataSurface::getColorBounds(&buffer, { 0, 4, 0, 4 }, 0x00FF0000u, 0, false, out));
    EXPECT_EQ(out.xmin, 1);
    EXPECT_EQ(out.ymax, 3);
    EXPECT_FALSE(BitmapDataSurface::getColorBounds(nullptr, { 0, 4, 0, 4 }, 0, 0, true, out));
}

// Two values lie below 0x80, one equals it and one lies above. Hence "less" and "at least" count
// 2, "equal" and "greater" count 1, "at most" and "not equal" count 3. Operation 6 is unknown: it
// selects nothing and copies nothing, even with copySource set.
TEST(BitmapDataThreshold, SelectsByMaskedUnsignedComparison)
{
    struct Case {
        int32_t operation;
        uint32_t expectedCount;
    };
    // Source words 0x00, 0x40, 0x80, 0xC0 in the blue channel, threshold 0x80.
    const Case cases[] = { { 0, 2 }, { 1, 1 }, { 2, 1 }, { 3, 3 }, { 4, 3 }, { 5, 2 }, { 6, 0 } };
    for (const Case& c : cases) {
        for (bool copySource : { false, true }) {
            PixelBuffer source(4, 1, PixelBuffer::kARGB32);
            PixelBuffer destination(4, 1, PixelBuffer::kARGB32);
            for (int32_t x = 0; x < 4; ++x) {
                storeWord(source, x, 0, 0xFF000000u | static_cast<uint32_t>(x * 0x40));
                storeWord(destination, x, 0, 0x11111111u);
            }
            // The mask 0xFF restricts the comparison to blue; otherwise the alpha 0xFF of the
            // source words would decide it.
            uint32_t count = BitmapDataSurface::threshold(
                &source, &destination, { 0, 4, 0, 1 }, { 0, 0 }, 0x80, 0xFFFF0000u, 0xFF, c.operation, copySource);
            EXPECT_EQ(count, c.expectedCount) << c.operation;
            uint32_t selected = 0;
            for (int32_t x = 0; x < 4; ++x) {
                uint32_t word = storedWord(destination, x, 0);
                // No source word equals the replacement colour, so this test identifies selected
                // pixels without doubt. An unselected pixel holds the source word when copying is
                // on and keeps 0x11111111 otherwise.
                if (word == 0xFFFF0000u)
                    ++selected;
                else
                    EXPECT_EQ(word, copySource && c.operation <= 5 ? storedWord(source, x, 0) : 0x11111111u);
            }
            EXPECT_EQ(selected, c.expectedCount);
        }
    }
}

TEST(BitmapDataThreshold, ComparesPremultipliedWordsAndClipsToBothBuffers)
{
    TestBitmapHost host;
    // The colour given is unpremultiplied 0x80FF0000; the buffer holds 0x80800000. Masked with
    // 0x00FF0000 that equals the threshold 0x00800000, so operation 2, equality, selects the four
    // pixels.
    SurfaceHolder surface(new BitmapDataSurface(&host, 2, 2, true, 0x80FF0000u, false));
    PixelBuffer destination(2, 2, PixelBuffer::kARGB32);
    // Half-transparent red is stored with red 0x80.
    EXPECT_EQ(BitmapDataSurface::threshold(surface->pixels(), &destination, { 0, 2, 0, 2 }, { 0, 0 }, 0x00800000u,
                  0xFFFFFFFFu, 0x00FF0000u, 2, false),
        4u);
    // Placed at (1, 1), only one source pixel falls inside the 2 by 2 destination, and clipped
    // pixels are not counted.
    EXPECT_EQ(BitmapDataSurface::threshold(surface->pixels(), &destination, { 0, 2, 0, 2 }, { 1, 1 }, 0x00800000u,
                  0xFFFFFFFFu, 0x00FF0000u, 2, false),
        1u);
    // Column 2 is already past the destination, so nothing is compared, although masking with 0
    // would make each pixel equal.
    EXPECT_EQ(
        BitmapDataSurface::threshold(surface->pixels(), &destination, { 0, 2, 0, 2 }, { 2, 0 }, 0, 0, 0, 2, false), 0u);
}

} // namespace
} // namespace tapestry
