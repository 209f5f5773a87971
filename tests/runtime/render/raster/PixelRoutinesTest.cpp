#include "runtime/render/raster/PixelRoutines.h"
#include "runtime/render/raster/ColorSpace.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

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

// The opaque copy forces alpha on every pixel of the row and on no other, whatever the alignment of
// the destination and the length of the row (the 16-pixel steps, and the pixels before and after).
TEST(PixelRoutines, OpaqueCopySetsAlphaOnExactlyTheRow)
{
    std::mt19937 random(7);
    for (int32_t offset : { 0, 1, 3 }) {
        for (int32_t count : { 0, 1, 15, 16, 17, 40 }) {
            std::vector<uint32_t> source(static_cast<size_t>(count) + 1);
            for (uint32_t& pixel : source)
                pixel = random();
            if (count)
                source[0] = 0;
            std::vector<uint32_t> destination(static_cast<size_t>(count + offset) + 1, 0x12345678);
            RowConvertRecord record;
            record.destination = destination.data() + offset;
            record.source = source.data();
            record.count = count;
            copyRowOpaqueSimd(record);
            for (int32_t i = 0; i < count; ++i) {
                ASSERT_EQ(destination[static_cast<size_t>(offset + i)], source[static_cast<size_t>(i)] | 0xff000000u)
                    << offset << " " << count << " " << i;
            }
            if (count) {
                EXPECT_EQ(destination[static_cast<size_t>(offset)], 0xff000000u);
            }
            EXPECT_EQ(destination[static_cast<size_t>(offset + count)], 0x12345678u);
        }
    }
}

// The plain definition of premultiplied source over destination.
uint32_t overDefinition(uint32_t source, uint32_t destination)
{
    uint32_t sa = source >> 24;
    if (sa == 0)
        return destination;
    if (sa == 255)
        return source;
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8)
        result |= ((source >> shift & 0xff) + (((destination >> shift & 0xff) * (256 - sa)) >> 8)) << shift;
    return result;
}

// The blend walks runs of transparent and opaque source pixels and blends the rest 8 or 1 at a time;
// on premultiplied pixels every pixel equals the definition.
TEST(PixelRoutines, SourceOverBlendMatchesTheDefinitionOnPremultipliedRows)
{
    uint32_t source = 0x80404040;
    uint32_t destination = 0xc8c8c8c8;
    RowConvertRecord one;
    one.destination = &destination;
    one.source = &source;
    one.count = 1;
    blendRowSrcOverSimd(one);
    EXPECT_EQ(destination, 0xe4a4a4a4u); // colours 64 + (200 * 128 >> 8) = 164, alpha 128 + 100

    std::mt19937 random(11);
    auto premultiplied = [&random](uint32_t alpha) {
        uint32_t pixel = alpha << 24;
        for (int shift = 0; shift < 24; shift += 8)
            pixel |= (alpha ? random() % (alpha + 1) : 0) << shift;
        return pixel;
    };
    for (int trial = 0; trial < 50; ++trial) {
        int32_t count = static_cast<int32_t>(random() % 40);
        std::vector<uint32_t> src(static_cast<size_t>(count));
        std::vector<uint32_t> dst(static_cast<size_t>(count) + 1);
        for (size_t i = 0; i < src.size(); ++i) {
            uint32_t kind = random() % 4; // runs of 0 and 255 alphas and blends
            src[i] = premultiplied(kind == 0 ? 0 : kind == 1 ? 255 : random() % 256);
            dst[i] = premultiplied(random() % 256);
        }
        dst[src.size()] = 0x5a5a5a5a;
        std::vector<uint32_t> expected = dst;
        for (size_t i = 0; i < src.size(); ++i)
            expected[i] = overDefinition(src[i], dst[i]);
        RowConvertRecord record;
        record.destination = dst.data();
        record.source = src.data();
        record.count = count;
        blendRowSrcOverSimd(record);
        ASSERT_EQ(dst, expected) << "trial " << trial;
    }
}

// A blur step slides a window of 2r + 1 pixels: the entering pixel is 2r ahead of the leaving one,
// the outputs go down a column of the transposed destination, and the running sums come back.
TEST(PixelRoutines, BoxBlurStepWritesTransposedAndKeepsTheSums)
{
    std::vector<uint32_t> source = { 0x01020304, 0x05060708, 0x090a0b0c, 0x0d0e0f10, 0x11121314 };
    std::vector<uint32_t> destination(8, 0xeeeeeeee);
    BoxBlurStepRecord record;
    record.source = source.data();
    record.destination = reinterpret_cast<uint8_t*>(destination.data());
    record.enter = 1;
    record.leave = 0;
    record.stride = 8; // every second word
    record.count = 5;
    record.radius = 1;
    record.multiplier = 1u << 24; // the low 8 bits of the output sum
    record.shift = 0;
    // Running sums 0x10 on channel 0 and 0x20 on channel 3.
    record.sums02 = 0x10;
    record.sums13 = 0x20u << 16;
    boxBlurStepSimd(record);
    // Output i is S + E: E = source[i + 2], S growing by E - L each step.
    EXPECT_EQ(destination[0], 0x29 << 24 | 0x0a0b1c);
    EXPECT_EQ(destination[1], 0xeeeeeeeeu);
    EXPECT_EQ(destination[2], 0x35 << 24 | 0x161728);
    EXPECT_EQ(destination[4], 0x41 << 24 | 0x222334);
    EXPECT_EQ(destination[6], 0xeeeeeeeeu);
    // S grew by source[2] + source[3] + source[4] - source[0] - source[1] - source[2] per channel: 0x18.
    EXPECT_EQ(record.sums02, 0x180028u);
    EXPECT_EQ(record.sums13, 0x380018u);

    // n = 2r: nothing written, the sums unchanged.
    std::vector<uint32_t> untouched(8, 0xeeeeeeee);
    record.destination = reinterpret_cast<uint8_t*>(untouched.data());
    record.count = 2;
    boxBlurStepSimd(record);
    EXPECT_EQ(untouched, std::vector<uint32_t>(8, 0xeeeeeeee));
    EXPECT_EQ(record.sums02, 0x180028u);
    EXPECT_EQ(record.sums13, 0x380018u);
}

// The step against its stated arithmetic on random lines: 16-bit sums that wrap, outputs read as
// signed 16-bit numbers before the multiply (sums of 32768 and more among them), shifts either way,
// strides of whole and transposed rows, and counts with a few outputs or many.
TEST(PixelRoutines, BoxBlurStepFollowsItsArithmetic)
{
    std::mt19937 random(17);
    for (int32_t trial = 0; trial < 200; ++trial) {
        const int32_t radius = 1 + static_cast<int32_t>(random() % 40);
        const int32_t count = 2 * radius + static_cast<int32_t>(random() % 300);
        std::vector<uint32_t> source(static_cast<size_t>(count));
        for (uint32_t& pixel : source)
            pixel = static_cast<uint32_t>(random());
        const int32_t stride = trial % 2 ? 4 : 12;
        std::vector<uint8_t> destination(static_cast<size_t>(count) * 12, 0xee);
        BoxBlurStepRecord record;
        record.source = source.data();
        record.destination = destination.data();
        record.enter = static_cast<uint16_t>(random() % 64);
        record.leave = static_cast<uint16_t>(random() % 64);
        record.stride = stride;
        record.count = count;
        record.radius = radius;
        record.multiplier = static_cast<uint32_t>(random() % (1u << 24));
        record.shift = static_cast<int16_t>(static_cast<int32_t>(random() % 10) - 3);
        record.sums02 = static_cast<uint32_t>(random());
        record.sums13 = static_cast<uint32_t>(random());
        uint16_t sums[4] = { static_cast<uint16_t>(record.sums02), static_cast<uint16_t>(record.sums13),
            static_cast<uint16_t>(record.sums02 >> 16), static_cast<uint16_t>(record.sums13 >> 16) };
        std::vector<uint8_t> expected = destination;
        for (int32_t i = 0; i < count - 2 * radius; ++i) {
            uint32_t pixel = 0;
            for (int k = 0; k < 4; ++k) {
                const uint32_t l = source[static_cast<size_t>(i)] >> (8 * k) & 0xff;
                const uint32_t e = source[static_cast<size_t>(i + 2 * radius)] >> (8 * k) & 0xff;
                const auto out = static_cast<int16_t>(sums[k] + record.enter * e - record.leave * l);
                auto shifted = [&](uint32_t c) { return record.shift >= 0 ? c << record.shift : c >> -record.shift; };
                sums[k] = static_cast<uint16_t>(sums[k] + shifted(e) - shifted(l));
                pixel |= (static_cast<uint32_t>(static_cast<int32_t>(out)) * record.multiplier >> 24) << (8 * k);
            }
            std::memcpy(expected.data() + static_cast<size_t>(i) * stride, &pixel, 4);
        }
        boxBlurStepSimd(record);
        ASSERT_EQ(destination, expected) << "trial " << trial;
        ASSERT_EQ(record.sums02, uint32_t { sums[0] } | uint32_t { sums[2] } << 16) << "trial " << trial;
        ASSERT_EQ(record.sums13, uint32_t { sums[1] } | uint32_t { sums[3] } << 16) << "trial " << trial;
    }
}

} // namespace
} // namespace tapestry
