/*
 * Checks the steps of turning YUV planes into 32-bit pixels: choosing a colour matrix, dividing
 * the rows into bands, and converting rows with a table built from the matrix and the range. Each
 * step is called on its own with small inputs whose results can be worked out by hand.
 */
#include "runtime/media/YuvConversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tapestry {
namespace {

TEST(YuvConversion, ChoosesTheMatrixByCoefficientAndRangeFlag)
{
    struct Case {
        double coefficient;
        bool rangeFlag;
        yuv::Matrix expected;
    };
    // 2.1124 is 1.8556 x 255 / 224, so with the flag set BT.709 is recognised by the scaled
    // coefficient, and the unscaled one falls through to BT.601. Zero falls back to BT.601 too.
    const Case cases[] = {
        { 1.8556, false, yuv::kBt709 },
        { 2.1124, true, yuv::kBt709 },
        { 1.8556, true, yuv::kBt601 },
        { 1.826, false, yuv::kSmpte240 },
        { 1.772, false, yuv::kBt601 },
        { 0, false, yuv::kBt601 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(yuv::chooseMatrix(c.coefficient, c.rangeFlag), c.expected) << c.coefficient << " " << c.rangeFlag;
}

TEST(YuvConversion, SplitsIntoBandsFrom64Rows)
{
    struct Case {
        int32_t rows;
        int32_t idle;
        yuv::BandPlan expected;
    };
    // The bands are the idle count plus one, at most 16, and the last takes the remainder: 70 rows
    // in 4 bands give 17 each and 17 + 2 = 19, and 1080 in 16 give 67 and 67 + 8 = 75.
    const Case cases[] = {
        { 63, 3, { 1, 63, 63 } },
        { 64, 3, { 4, 16, 16 } },
        { 70, 3, { 4, 17, 19 } },
        { 1080, 40, { 16, 67, 75 } },
        { 64, 0, { 1, 64, 64 } },
    };
    for (const Case& c : cases) {
        const yuv::BandPlan plan = yuv::planBands(c.rows, c.idle);
        EXPECT_EQ(plan.bands, c.expected.bands) << c.rows;
        EXPECT_EQ(plan.rowsPerBand, c.expected.rowsPerBand) << c.rows;
        EXPECT_EQ(plan.lastBandRows, c.expected.lastBandRows) << c.rows;
    }
}

TEST(YuvConversion, ConvertsGreysAndPrimariesOfTheEvenWidth)
{
    // 3 x 2 pixels: the odd last column is left alone.
    const uint8_t y[] = { 16, 235, 0, 126, 126, 0 };
    const uint8_t u[] = { 128, 0 };
    const uint8_t v[] = { 128, 0 };
    yuv::Planes planes { y, u, v, 3, 2, 3, 2 };
    // The fill value reveals pixels that were not written: out[2] is the odd column and out[3]
    // starts the second row, which was not requested.
    std::vector<uint32_t> out(6, 0x12345678);
    const yuv::Table video = yuv::makeTable(yuv::kBt601, false);
    yuv::convertRows(planes, video, 0, 1, reinterpret_cast<uint8_t*>(out.data()), 12);
    EXPECT_EQ(out[0], 0xFF000000u);
    EXPECT_EQ(out[1], 0xFFFFFFFFu);
    EXPECT_EQ(out[2], 0x12345678u);
    EXPECT_EQ(out[3], 0x12345678u);
    // Full-range BT.709 red: Y 54, U 99, V 255.
    const uint8_t ry[] = { 54, 54 };
    const uint8_t ru[] = { 99 };
    const uint8_t rv[] = { 255 };
    yuv::Planes red { ry, ru, rv, 2, 1, 2, 1 };
    uint32_t pixels[2] = {};
    yuv::convertRows(red, yuv::makeTable(yuv::kBt709, true), 0, 1, reinterpret_cast<uint8_t*>(pixels), 8);
    // A tolerance of 2 is needed because the red sample itself was rounded to whole Y, U and V
    // values.
    EXPECT_NEAR(int((pixels[0] >> 16) & 0xFF), 255, 2);
    EXPECT_NEAR(int((pixels[0] >> 8) & 0xFF), 0, 2);
    EXPECT_NEAR(int(pixels[0] & 0xFF), 0, 2);
}

} // namespace
} // namespace tapestry
