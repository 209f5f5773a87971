#include "runtime/render/raster/PixelRoutines.h"
#include "runtime/render/raster/ColorSpace.h"

#include <cmath>
#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(PixelRoutines, PremultiplyAndUnpremultiplyOnePixel)
{
    struct Case {
        uint32_t pixel, alpha, expected;
    };
    for (const Case& c : {
             Case { 0xffffffff, 0, 0 },
             Case { 0x80402010, 255, 0x80402010 },
             Case { 0xffffffff, 128, 0x80808080 },
             Case { 0xff804020, 51, 0x331a0d06 }, // 25.6, 12.8 and 6.4 round to nearest
             Case { 0x01010101, 254, 0x01010101 },
         })
        EXPECT_EQ(multiplyPixelByAlpha(c.pixel, c.alpha), c.expected) << std::hex << c.pixel << " by " << c.alpha;

    EXPECT_EQ(unpremultiplyPixel(0x80404040), 0x807f7f7fu); // (64 * 510 + 127) >> 8 = 127
    EXPECT_EQ(unpremultiplyPixel(0xff123456), 0xff123456u);
    EXPECT_EQ(unpremultiplyPixel(0), 0u);
    EXPECT_EQ(unpremultiplyPixel(0x01010101), 0x01ffffffu);
    EXPECT_EQ(unpremultiplyPixel(0x00000010), 0x00000000u); // no alpha: the table's entry 0
    EXPECT_EQ(UnpremultiplyTable[255], 256u);
    EXPECT_EQ(UnpremultiplyTable[1], 65280u);
    EXPECT_EQ(UnpremultiplyTable[0], 0u);
}

TEST(PixelRoutines, DegreesToRadiansReducesModulo360)
{
    EXPECT_DOUBLE_EQ(degreesToRadians(180), 3.141592653589793);
    EXPECT_DOUBLE_EQ(degreesToRadians(540), 3.141592653589793);
    EXPECT_DOUBLE_EQ(degreesToRadians(-90), -3.141592653589793 / 2);
    EXPECT_TRUE(std::isnan(degreesToRadians(INFINITY)));
}

TEST(ColorSpace, ConversionsKeepTransparentColoursAndRoundTrip)
{
    uint16_t transparent[4] = { 10, 20, 30, 0 };
    EXPECT_EQ(srgbToLinearPremultiplied(transparent), 0u);
    EXPECT_EQ(linearToSrgbPremultiplied(transparent, 0), 0u);
    EXPECT_EQ(transparent[0], 10);
    EXPECT_EQ(transparent[2], 30);

    uint16_t colour[4] = { 0, 255, 128, 255 };
    EXPECT_EQ(srgbToLinearPremultiplied(colour), 255u);
    EXPECT_EQ(colour[0], 0);
    EXPECT_EQ(colour[1], 255);
    EXPECT_EQ(colour[2], 55); // 255 * ((128 / 255 + 0.055) / 1.055)^2.4 = 55.1
    EXPECT_EQ(linearToSrgbPremultiplied(colour, 0), 255u);
    EXPECT_EQ(colour[1], 255);
    EXPECT_EQ(colour[2], 128);

    // Linear values kept with 4 more bits of precision, alpha included.
    uint16_t precise[4] = { 0, 16 * 55, 16 * 200, 16 * 200 };
    EXPECT_EQ(linearToSrgbPremultiplied(precise, 4), 200u);
    EXPECT_EQ(precise[3], 200);
    EXPECT_EQ(precise[1], 112); // 200 * S(55 / 200) = 112.2
    EXPECT_EQ(precise[2], 200);
}

} // namespace
} // namespace tapestry
