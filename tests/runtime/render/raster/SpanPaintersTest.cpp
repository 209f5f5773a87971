#include "runtime/render/raster/SpanPainters.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/PixelRoutines.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterTables.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace tapestry {
namespace {

using testing::TestRasterHost;

TEST(RasterTables, ReciprocalAndExpansionTables)
{
    InitRasterTables();
    EXPECT_TRUE(rasterTablesBuilt());
    EXPECT_EQ(UnpremultiplyTable[255], 256u);
    EXPECT_EQ(UnpremultiplyTable[1], 65280u);
    EXPECT_EQ(EdgeReciprocalTable[0], 0u);
    EXPECT_EQ(EdgeReciprocalTable[1], 16777216u);
    EXPECT_EQ(EdgeReciprocalTable[3], 5592405u);
    EXPECT_EQ(EdgeReciprocalTable[512], 32768u);
    EXPECT_EQ(FloatReciprocalTable[0], 0.0f);
    EXPECT_EQ(FloatReciprocalTable[512], 1.0f / 512);
    // The transcribed widening table follows 8v + 7 except at 12 and 28.
    for (uint32_t v = 0; v < 32; ++v) {
        uint32_t expected = v == 0 ? 0 : v == 12 ? 95 : v == 28 ? 223 : 8 * v + 7;
        EXPECT_EQ(Expand5To8Table[v], expected) << v;
        EXPECT_EQ(Expand5To8RedTable[v], 0xFF000000u | expected << 16);
        EXPECT_EQ(Expand5To8GreenTable[v], expected << 8);
    }
    EXPECT_GE(rasterWorkerCount(), 1);
    EXPECT_LE(rasterWorkerCount(), 15);
    EXPECT_EQ(PackSpanTable[0], &packSpan555);
    EXPECT_EQ(PackSpanTable[2], &packSpan32);
    EXPECT_EQ(SolidRunTable[1], &drawSolidRun32);
    EXPECT_EQ(UnpackSpanTable[0], &unpackSpan555);
    EXPECT_EQ(transformPointHook, &transformPointSaturated);
}

TEST(RasterTables, TransformPointSaturatedWorksIn64Bits)
{
    MATRIX m {};
    m._fixed = { 0x20000, 0, 0, 0x10000 };
    m.tx = 3;
    m.ty = -1;
    SPOINT out;
    transformPointSaturated(m, { 0x18000, 0x10000 }, out);
    // The products are 32.32 and the translation is added shifted by 16 only: tx is a 16.16 value.
    EXPECT_EQ(out.x, 0x30000 + 3);
    EXPECT_EQ(out.y, 0x10000 - 1);
    m._fixed = { 0x7fffffff, 0, 0, -0x7fffffff };
    transformPointSaturated(m, { 0x7fffffff, 0x7fffffff }, out);
    EXPECT_EQ(out.x, INT32_MAX);
    EXPECT_EQ(out.y, INT32_MIN);
}

// A raster on a one-row target whose current row is set, for calling the span functions directly.
struct RowFixture {
    explicit RowFixture(uint32_t format, int32_t width = 8)
        : buffer(width, 4, format)
        , raster(&host)
    {
        buffer.lockPixels(nullptr, 0);
        raster.attachTarget(&buffer, nullptr, 1);
        raster.setRow(0);
    }
    uint32_t at(int32_t x) const { return buffer.pixelAt(x, raster.rowIndex); }

    TestRasterHost host;
    PixelBuffer buffer;
    RRaster raster;
};

TEST(SpanPainters, DitheredPackUsesThresholdsCountedFromTheRunEnd)
{
    RowFixture f(PixelBuffer::k555);
    // A red lane of 8 - t packs to 1 exactly when the pixel's threshold is at least t.
    auto thresholdsOf = [&](int32_t n) {
        std::vector<int> result;
        for (int32_t i = 0; i < n; ++i) {
            int found = -1;
            for (int t = 0; t < 8 && found < 0; ++t) {
                RGBI span[8];
                uint32_t v = 8 - t; // (v + t') >> 3 is 1 exactly when t' >= t
                for (auto& p : span)
                    p = RGBI::fromLanes(v, v, v, 255);
                f.raster.writeSpan(&f.raster, 0, n, span, 0);
                if (((f.at(i) >> 10) & 0x1f) == 0)
                    found = t - 1;
            }
            result.push_back(found < 0 ? 7 : found);
        }
        return result;
    };
    EXPECT_EQ(thresholdsOf(4), (std::vector<int> { 7, 0, 5, 1 }));
    EXPECT_EQ(thresholdsOf(3), (std::vector<int> { 1, 5, 1 }));
    // The odd run's first pixel takes the next column for green: threshold 7 there.
    RGBI one[3];
    for (auto& p : one)
        p = RGBI::fromLanes(1, 1, 1, 255);
    f.raster.writeSpan(&f.raster, 0, 3, one, 0);
    EXPECT_EQ(f.at(0), 1u << 5);

    f.raster.dither = 0;
    RGBI white[2] = { RGBI::fromLanes(255, 255, 255, 255), RGBI::fromLanes(7, 8, 255, 255) };
    f.raster.writeSpan(&f.raster, 0, 2, white, 0);
    EXPECT_EQ(f.at(0), 0x7fffu);
    EXPECT_EQ(f.at(1), (31u << 10) | (1u << 5));
}

TEST(SpanPainters, UnpackAndPackRoundTrips)
{
    RowFixture packed(PixelBuffer::k555);
    reinterpret_cast<uint16_t*>(packed.raster.rowPtr)[0] = 0x7fff;
    reinterpret_cast<uint16_t*>(packed.raster.rowPtr)[1] = 0;
    RGBI out[2];
    packed.raster.readSpan(&packed.raster, 0, 2, out);
    EXPECT_EQ(out[0].blueGreen, 255u | 255u << 16);
    EXPECT_EQ(out[0].redAlpha, 255u | 255u << 16);
    EXPECT_EQ(out[1].blueGreen, 0u);
    EXPECT_EQ(out[1].redAlpha, 255u << 16);

    RowFixture xrgb(PixelBuffer::kXRGB32);
    RGBI in[2] = { RGBI::fromLanes(1, 2, 3, 0x80), RGBI::fromLanes(0, 0, 0, 0) };
    xrgb.raster.writeSpan(&xrgb.raster, 0, 2, in, 0);
    EXPECT_EQ(xrgb.at(0), 0x80030201u);
    xrgb.raster.writeSpan(&xrgb.raster, 0, 2, in, 1);
    EXPECT_EQ(xrgb.at(0), 0xff030201u);
    EXPECT_EQ(xrgb.at(1), 0xff000000u);
    reinterpret_cast<uint32_t*>(xrgb.raster.rowPtr)[0] = 0x10203040;
    xrgb.raster.readSpan(&xrgb.raster, 0, 1, out);
    EXPECT_EQ(out[0].alpha(), 0x10u);
    xrgb.raster.readsTarget = 1;
    xrgb.raster.readSpan(&xrgb.raster, 0, 1, out);
    EXPECT_EQ(out[0].alpha(), 255u);
    EXPECT_EQ(out[0].red(), 0x20u);
}

TEST(SpanPainters, SolidRunsAndComposition)
{
    RowFixture f32(PixelBuffer::kARGB32);
    RColor fill;
    fill.setSolid(nullptr, 0x40, 0x40, 0x40, 0x80); // premultiplied: 0x40 * 129 >> 8 = 0x20
    fill.buildCache(&f32.raster);
    EXPECT_EQ(fill.solidData()->colourWord, 0x80202020u);
    fill.drawRun(&fill, 1, 3, 1);
    EXPECT_EQ(f32.at(0), 0u);
    EXPECT_EQ(f32.at(1), 0xff202020u); // forced opaque
    EXPECT_EQ(f32.at(3), 0u);
    fill.drawRun(&fill, 4, 5, 0);
    EXPECT_EQ(f32.at(4), 0x80202020u);
    fill.drawRun(&fill, 6, 6, 1); // empty run
    fill.drawRun(&fill, 7, 5, 1);
    EXPECT_EQ(f32.at(6), 0u);

    RGBI span[2] = { RGBI::fromLanes(200, 100, 0, 255), RGBI::fromLanes(0, 0, 0, 0) };
    fill.compositeSpan(&fill, 0, 2, span);
    // c = 0x20 + (c * 128) >> 8
    EXPECT_EQ(span[0].blue(), 0x20u + 100);
    EXPECT_EQ(span[0].green(), 0x20u + 50);
    EXPECT_EQ(span[0].alpha(), 0x80u + 127);
    EXPECT_EQ(span[1].alpha(), 0x80u);

    RowFixture f16(PixelBuffer::k555);
    RColor white;
    white.setSolid(nullptr, 255, 255, 255, 255);
    white.buildCache(&f16.raster);
    for (auto& row : white.solidData()->pattern)
        for (uint16_t p : row)
            EXPECT_EQ(p, 0x7fff);
    RColor grey;
    grey.setSolid(nullptr, 1, 1, 1, 255);
    grey.buildCache(&f16.raster);
    f16.raster.setRow(2);
    grey.drawRun(&grey, 0, 8, 0);
    // Row 2 thresholds 4, 3, 7, 2: only 7 lifts 1 to the next 5-bit step.
    for (int32_t x = 0; x < 8; ++x)
        EXPECT_EQ(f16.at(x), (x & 3) == 2 ? 0x0421u : 0u) << x;
}

// The one-pass translucent colours over a 32-bit row leave the words of unpack, composite over with
// each colour in turn and pack: for both 32-bit formats with and without the target read, every run
// length around the vector widths (short runs under one or up to eight colours take their own way),
// in groups of four words and, where the processor has them, of eight, opaque and clear colours, a
// colour whose lanes exceed 8 bits, and lists of every count up to one pass's group and longer.
// Short spans that end at the buffer's last word read and write only their own words (the sanitizer
// build tells a read past the buffer).
TEST(SpanPainters, OnePassColoursOverShortSpansAtTheBufferEnd)
{
    const RGBI colour = RGBI::fromLanes(0x20, 0x40, 0x60, 0x80);
    for (int32_t n : { 1, 2, 3 }) {
        RowFixture once(PixelBuffer::kARGB32, 8);
        RowFixture passes(PixelBuffer::kARGB32, 8);
        once.raster.setRow(3);
        passes.raster.setRow(3);
        for (int32_t x = 0; x < 8; ++x) {
            reinterpret_cast<uint32_t*>(once.raster.rowPtr)[x] = 0x80402010u + static_cast<uint32_t>(x);
            reinterpret_cast<uint32_t*>(passes.raster.rowPtr)[x] = 0x80402010u + static_cast<uint32_t>(x);
        }
        compositeColoursOverRow32(&once.raster, 8 - n, 8, &colour, 1);
        RGBI span[8];
        unpackSpan32(&passes.raster, 8 - n, 8, span);
        compositeColorOver(colour, span, n);
        packSpan32(&passes.raster, 8 - n, 8, span, 0);
        for (int32_t x = 0; x < 8; ++x)
            ASSERT_EQ(once.at(x), passes.at(x)) << "x " << x << " n " << n;
    }
}

TEST(SpanPainters, OnePassColoursOverMatchUnpackCompositePack)
{
    std::mt19937 random(7);
    const RGBI a = RGBI::fromLanes(0x20, 0x40, 0x60, 0x80);
    const RGBI opaque = RGBI::fromLanes(255, 0, 9, 255);
    const RGBI clear = RGBI::fromLanes(0, 0, 0, 0);
    const RGBI wide = RGBI::fromLanes(0x1ff, 3, 0x100, 0x10);
    const RGBI b = RGBI::fromLanes(0x05, 0x70, 0x11, 0xc0);
    const RGBI c = RGBI::fromLanes(0x01, 0x02, 0x03, 0x04);
    // Channels above their alpha (not premultiplied) within 8 bits: composed sums pass 8 bits and wrap.
    const RGBI loud = RGBI::fromLanes(0xf0, 0x80, 0xff, 0x40);
    // Alpha 0: all zero it leaves the pixel as it is; with other lanes it adds them.
    const RGBI loudClear = RGBI::fromLanes(0x30, 0, 0x90, 0);
    const std::vector<std::vector<RGBI>> lists = { { a }, { opaque }, { clear }, { wide }, { loud }, { a, b },
        { b, c, a }, { a, opaque, b }, { a, wide, b }, { a, loud, b }, { c, b, a, c, b, a, c, loud },
        { a, b, c, a, b, c, a, b, c, a, b }, { clear, a }, { a, clear }, { clear, clear }, { a, clear, b, clear },
        { loudClear }, { b, loudClear, a }, { a, b, c, clear, a, b, c, a, clear, b, c },
        { a, b, c, a, b, c, a, b, loudClear, a }, { a, b, c, a, b, c, a, b, c, a, clear }, { a, b, c, b },
        { c, a, b, a, c }, { b, loud, c, a, b, c }, { a, b, c, a, b, c, a } };
    for (uint32_t format : { PixelBuffer::kARGB32, PixelBuffer::kXRGB32 }) {
        for (uint8_t readsTarget : { 0, 1 }) {
            for (const std::vector<RGBI>& colours : lists) {
                for (int32_t n : { 1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 16, 19, 31, 32, 33, 36, 38, 39 }) {
                    for (const bool wide : { false, true }) {
                        RowFixture once(format, 40);
                        RowFixture passes(format, 40);
                        once.raster.readsTarget = passes.raster.readsTarget = readsTarget;
                        for (int32_t x = 0; x < 40; ++x) {
                            uint32_t word = static_cast<uint32_t>(random());
                            reinterpret_cast<uint32_t*>(once.raster.rowPtr)[x] = word;
                            reinterpret_cast<uint32_t*>(passes.raster.rowPtr)[x] = word;
                        }
                        const auto count = static_cast<int32_t>(colours.size());
                        compositeColoursOverRow32(&once.raster, 1, 1 + n, colours.data(), count, wide);
                        RGBI span[40];
                        unpackSpan32(&passes.raster, 1, 1 + n, span);
                        for (const RGBI& colour : colours)
                            compositeColorOver(colour, span, n);
                        packSpan32(&passes.raster, 1, 1 + n, span, 0);
                        for (int32_t x = 0; x < 40; ++x)
                            ASSERT_EQ(once.at(x), passes.at(x))
                                << "x " << x << " n " << n << " colours " << count << " wide " << wide;
                    }
                }
            }
        }
    }
}

TEST(SpanPainters, SpansOverSpansComposeEachPixelAsComposeOver)
{
    // Random words (lanes wider than 8 bits and alphas above 256 included, whose products wrap),
    // premultiplied pixels, and all-zero sources, which leave their targets as they are.
    std::mt19937 random(11);
    auto pixel = [&](int32_t kind) {
        const uint32_t alpha = random() % 256;
        switch (kind % 4) {
        case 0:
            return RGBI { static_cast<uint32_t>(random()), static_cast<uint32_t>(random()) };
        case 1:
            return RGBI { 0, 0 };
        default:
            return RGBI::fromLanes(random() % (alpha + 1), random() % (alpha + 1), random() % (alpha + 1), alpha);
        }
    };
    for (int32_t count : { 1, 3, 4, 7, 8, 9, 16, 31, 64 }) {
        std::vector<RGBI> src(count), dst(count);
        for (int32_t i = 0; i < count; ++i) {
            src[i] = pixel(static_cast<int32_t>(random() % 4));
            dst[i] = pixel(static_cast<int32_t>(random() % 4) == 1 ? 0 : 2);
        }
        std::vector<RGBI> composed = dst;
        composeOverSpan(src.data(), composed.data(), count);
        for (int32_t i = 0; i < count; ++i) {
            const bool clear = src[i].blueGreen == 0 && src[i].redAlpha == 0;
            const RGBI expected = clear ? dst[i] : composeOver(src[i], dst[i]);
            ASSERT_EQ(composed[i].blueGreen, expected.blueGreen) << "pixel " << i << " of " << count;
            ASSERT_EQ(composed[i].redAlpha, expected.redAlpha) << "pixel " << i << " of " << count;
        }
    }
}

TEST(SpanPainters, EraseFillsPaintTransparentBlack)
{
    RowFixture f(PixelBuffer::kARGB32);
    f.buffer.fillRect({ 0, 8, 0, 4 }, 0xffffffff);
    RColor erase;
    erase.setType(RColor::kClear);
    erase.buildCache(&f.raster);
    erase.drawRun(&erase, 2, 4, 0);
    EXPECT_EQ(f.at(1), 0xffffffffu);
    EXPECT_EQ(f.at(2), 0u);
    EXPECT_EQ(f.at(3), 0u);
    RGBI span[1] = { RGBI::fromLanes(1, 1, 1, 1) };
    erase.compositeSpan(&erase, 0, 1, span);
    EXPECT_EQ(span[0].redAlpha, 0u);
    erase.current = RGBI::fromLanes(9, 9, 9, 9);
    erase.buildPixel(&erase, 0);
    EXPECT_EQ(erase.current.redAlpha, 0u);
    // The default pixel builder of a clearing fill writes the target directly.
    RColor::defaultBuildPixel(&erase, 5);
    EXPECT_EQ(f.at(5), 0u);
    EXPECT_EQ(f.at(6), 0xffffffffu);
}

} // namespace
} // namespace tapestry
