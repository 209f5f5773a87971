#include "runtime/render/codecs/JpegXrDecoder.h"
#include "tests/runtime/render/codecs/CodecTestSupport.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using namespace codectest;

// A width x height image whose pixel (x, y) has the given B, G, R (and A) bytes, from a function.
template <typename Pixel> images::JpegXrFile jxrImage(int32_t width, int32_t height, bool alpha, Pixel pixel)
{
    images::JpegXrFile spec;
    spec.width = width;
    spec.height = height;
    spec.alpha = alpha;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t argb = pixel(x, y);
            spec.pixels.push_back(static_cast<uint8_t>(argb));
            spec.pixels.push_back(static_cast<uint8_t>(argb >> 8));
            spec.pixels.push_back(static_cast<uint8_t>(argb >> 16));
            if (alpha)
                spec.pixels.push_back(static_cast<uint8_t>(argb >> 24));
        }
    }
    return spec;
}

struct JpegXrDecoding : ::testing::Test {
    bool decode(const Bytes& file, int32_t version = 13)
    {
        VersionedPlayer host(version);
        JpegXrDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &bits, host.limits());
        if (!decoder.readHeader())
            return false;
        headerAlpha = decoder.hasAlpha();
        headerWidth = decoder.width();
        return decoder.decode();
    }
    BitmapBits bits;
    bool headerAlpha = false;
    int32_t headerWidth = 0;
};

TEST_F(JpegXrDecoding, OpaqueImageOfPartialMacroblocks)
{
    // 19 x 3 is not a whole number of 16 x 16 macroblocks in either direction.
    auto colour
        = [](int32_t x, int32_t y) { return 0xff000000u | uint32_t(x * 13) << 16 | uint32_t(y * 80) << 8 | 7u; };
    Bytes file = images::writeJpegXr(jxrImage(19, 3, false, colour));
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(decode(file));
    EXPECT_FALSE(headerAlpha);
    EXPECT_EQ(headerWidth, 19);
    EXPECT_EQ(bits.format(), 5);
    EXPECT_EQ(bits.getWidth(), 19);
    EXPECT_EQ(bits.getHeight(), 3);
    EXPECT_FALSE(bits.hasAlpha());
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 19; ++x)
            EXPECT_EQ(wordAt(bits, x, y), colour(x, y)) << x << "," << y;
    }
}

TEST_F(JpegXrDecoding, AlphaIsPremultiplied)
{
    auto colour = [](int32_t x, int32_t) { return x == 0 ? 0xff3c1e0au : x == 1 ? 0x80ff4020u : 0x00ffffffu; };
    Bytes file = images::writeJpegXr(jxrImage(3, 1, true, colour));
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(decode(file));
    EXPECT_TRUE(headerAlpha);
    EXPECT_TRUE(bits.hasAlpha());
    EXPECT_EQ(wordAt(bits, 0, 0), 0xff3c1e0au);
    EXPECT_EQ(wordAt(bits, 1, 0), 0x807f2010u);
    EXPECT_EQ(wordAt(bits, 2, 0), 0u);
}

TEST_F(JpegXrDecoding, FilesItRefuses)
{
    auto grey = [](int32_t, int32_t) { return 0xff808080u; };
    Bytes good = images::writeJpegXr(jxrImage(4, 4, false, grey));
    ASSERT_GT(good.size(), 40u);
    Bytes wrongSignature = good;
    wrongSignature[2] = 0xbb;
    Bytes headerOnly(good.begin(), good.begin() + 16);
    struct Case {
        const char* name;
        Bytes file;
        int32_t version;
    };
    for (const Case& c : { Case { "wrong signature", wrongSignature, 13 }, Case { "sixteen bytes", headerOnly, 13 },
             Case { "empty", {}, 13 },
             Case { "too wide for version 9", images::writeJpegXr(jxrImage(2881, 1, false, grey)), 9 } }) {
        BitmapBits target;
        VersionedPlayer host(c.version);
        JpegXrDecoder decoder(c.file.data(), static_cast<uint32_t>(c.file.size()), &target, host.limits());
        EXPECT_FALSE(decoder.readHeader()) << c.name;
        EXPECT_FALSE(decoder.decode()) << c.name;
        EXPECT_FALSE(target.hasBits()) << c.name;
    }
}

TEST_F(JpegXrDecoding, DamagedBodiesFailOrDecodeWithoutHarm)
{
    auto grey = [](int32_t x, int32_t y) { return 0xff000000u | uint32_t(x * 9 + y) * 0x010101u; };
    Bytes good = images::writeJpegXr(jxrImage(24, 20, true, grey));
    ASSERT_FALSE(good.empty());
    // Cut the coded data short, and overwrite the tail with noise: neither may crash, and a failed
    // decode leaves the store without pixels.
    for (size_t keep : { good.size() / 2, good.size() - 8 }) {
        Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep));
        BitmapBits target;
        JpegXrDecoder decoder(cut.data(), static_cast<uint32_t>(cut.size()), &target, DecodeLimits {});
        if (decoder.readHeader() && !decoder.decode()) {
            EXPECT_FALSE(target.hasBits());
        }
    }
    Bytes noisy = good;
    for (size_t i = noisy.size() / 3; i < noisy.size(); i += 3)
        noisy[i] ^= 0x5a;
    BitmapBits target;
    JpegXrDecoder decoder(noisy.data(), static_cast<uint32_t>(noisy.size()), &target, DecodeLimits {});
    if (decoder.readHeader() && !decoder.decode()) {
        EXPECT_FALSE(target.hasBits());
    }
}

} // namespace
} // namespace tapestry
