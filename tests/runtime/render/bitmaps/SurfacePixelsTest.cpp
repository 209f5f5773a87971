#include "runtime/render/bitmaps/SurfacePixels.h"

#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/render/raster/ColorTransform.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/ReadyPool.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace tapestry {
namespace {

using tbgc::test::ScopedHeap;

void setPixel(PixelBuffer& buffer, int32_t x, int32_t y, uint32_t value)
{
    if (buffer.pixelFormat() == PixelBuffer::k555)
        reinterpret_cast<uint16_t*>(buffer.row(y))[x] = static_cast<uint16_t>(value);
    else
        reinterpret_cast<uint32_t*>(buffer.row(y))[x] = value;
}

void fillRandom(PixelBuffer& buffer, uint32_t seed, bool premultiplied)
{
    std::mt19937 random(seed);
    for (int32_t y = 0; y < buffer.height(); ++y) {
        for (int32_t x = 0; x < buffer.width(); ++x) {
            uint32_t alpha = random() & 0xff;
            uint32_t pixel = alpha << 24;
            for (int shift = 0; shift < 24; shift += 8)
                pixel |= (premultiplied ? (alpha ? random() % (alpha + 1) : 0) : random() & 0xff) << shift;
            setPixel(buffer, x, y, pixel);
        }
    }
}

std::tuple<int32_t, int32_t, int32_t, int32_t> edges(const SRECT& r) { return { r.xmin, r.xmax, r.ymin, r.ymax }; }

std::vector<uint32_t> pixelsOf(const PixelBuffer& buffer)
{
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < buffer.height(); ++y)
        for (int32_t x = 0; x < buffer.width(); ++x)
            pixels.push_back(buffer.pixelAt(x, y));
    return pixels;
}

TEST(SurfacePixels, DitheredWritersInto555)
{
    // White saturates to 0x7fff at every offset; red with offset 7 (row 0, column 0) keeps only red.
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column) {
            const uint32_t white = 0xffffffff;
            uint16_t out = 0;
            convertRowOpaqueTo555({ &out, &white, 1, row, column });
            EXPECT_EQ(out, 0x7fff);
        }
    const uint32_t red = 0x00ff0000;
    uint16_t packed = 0;
    convertRowOpaqueTo555({ &packed, &red, 1, 0, 0 });
    EXPECT_EQ(packed, 0x7c00);

    // Transparent sources leave the destination even with colour bytes set and a dither that would
    // move the widened pixel; an opaque one is packed as it is.
    const uint32_t sources[] = { 0x00ffffff, 0x00000000, 0xff00ff00 };
    uint16_t destination[] = { 0x7bde, 0x1234, 0x7fff };
    blendRowOver555({ destination, sources, 3, 0, 0 });
    EXPECT_EQ(destination[0], 0x7bde);
    EXPECT_EQ(destination[1], 0x1234);
    EXPECT_EQ(destination[2], 0x03e0);
    // Half-transparent black halves the destination.
    const uint32_t shade = 0x80000000;
    uint16_t under = 0x7fff;
    blendRowOver555({ &under, &shade, 1, 1, 1 });
    EXPECT_EQ((under >> 10) & 31, 16);

    // A span of 5 pixels at an address 2 mod 4 (one single store, then four) equals five single writes.
    uint32_t span[5];
    for (uint32_t k = 0; k < 5; ++k)
        span[k] = 0xff000000u | (k * 0x253a17u);
    alignas(4) uint16_t wide[8] = {};
    convertRowOpaqueTo555({ wide + 1, span, 5, 2, 3 });
    for (int32_t k = 0; k < 5; ++k) {
        uint16_t one = 0;
        convertRowOpaqueTo555({ &one, span + k, 1, 2, 3 + k });
        EXPECT_EQ(wide[1 + k], one) << k;
    }
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(wide[6], 0);
}

TEST(SurfacePixels, RowConvertersBetweenFormats)
{
    // RGB555 widened: all ones, all zeros, and channel value 12 on each channel.
    const uint16_t wide[] = { 0x7fff, 0x0000, 12 << 10 | 12 << 5 | 12 };
    uint32_t out[3] = {};
    convertRow555To32({ out, wide, 3, 0, 0 });
    EXPECT_EQ(out[0], 0xffffffffu);
    EXPECT_EQ(out[1], 0xff000000u);
    EXPECT_EQ(out[2], 0xff5f5f5fu); // 95

    // Opaque white and black survive the dither to 5 bits exactly.
    const uint32_t opaque[] = { 0xffffffff, 0xff000000 };
    uint16_t narrow[2] = {};
    for (int32_t row = 0; row < 4; ++row) {
        convertRowOpaqueTo555({ narrow, opaque, 2, row, row });
        EXPECT_EQ(narrow[0], 0x7fff);
        EXPECT_EQ(narrow[1], 0);
    }

    // The table: premultiplied sources blend, opaque ones are copied with alpha forced.
    EXPECT_EQ(rowConverter(2, 2), &blendRowSrcOverSimd);
    EXPECT_EQ(rowConverter(1, 2), &blendRowSrcOverSimd);
    EXPECT_EQ(rowConverter(2, 1), &copyRowOpaqueSimd);
    EXPECT_EQ(rowConverter(1, 1), &copyRow32);
    EXPECT_EQ(rowConverter(0, 0), &copyRow16);
    EXPECT_EQ(rowConverter(3, 1), nullptr);

    uint32_t masked[] = { 0x80402010, 0x80402010, 0x80402010 };
    const uint32_t mask[] = { 0x00ffffff, 0xff000000, 0x80000000 };
    multiplyRowByMaskAlpha(masked, mask, 3);
    EXPECT_EQ(masked[0], 0u);
    EXPECT_EQ(masked[1], 0x80402010u);
    EXPECT_EQ(masked[2], 0x40201008u);
}

TEST(SurfacePixels, ScrollMovesRowsAndLeavesTheUncoveredOnes)
{
    PixelBuffer buffer(3, 10, PixelBuffer::kARGB32);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 3; ++x)
            setPixel(buffer, x, y, static_cast<uint32_t>(y * 16 + x));
    buffer.scrollPixels(0, 5, 10, 3);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(buffer.pixelAt(x, y), static_cast<uint32_t>((y < 5 ? y : y - 5) * 16 + x)) << x << "," << y;

    // Up and left on a bottom-up 16-bit buffer.
    PixelBuffer flipped(4, 3, PixelBuffer::k555, true);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            setPixel(flipped, x, y, static_cast<uint32_t>(y * 16 + x));
    flipped.scrollPixels(-1, -2, 3, 4);
    EXPECT_EQ(flipped.pixelAt(0, 0), 2u * 16 + 1);
    EXPECT_EQ(flipped.pixelAt(2, 0), 2u * 16 + 3);
    EXPECT_EQ(flipped.pixelAt(3, 0), 3u); // uncovered column keeps its value
    EXPECT_EQ(flipped.pixelAt(0, 1), 1u * 16);

    // Shifts past the size do nothing.
    std::vector<uint32_t> before = pixelsOf(buffer);
    buffer.scrollPixels(0, 10, 10, 3);
    buffer.scrollPixels(INT_MIN, 0, 10, 3);
    EXPECT_EQ(pixelsOf(buffer), before);
}

TEST(SurfacePixels, CopyClipsBothRectanglesTogether)
{
    SRECT src;
    SRECT dst;
    // Partly left of and above the source: the destination start moves right and down by as much.
    ASSERT_TRUE(clipCopyRects(10, 10, 20, 20, { -3, 5, -2, 4 }, { 4, 6 }, src, dst));
    EXPECT_EQ(edges(src), edges(SRECT { 0, 5, 0, 4 }));
    EXPECT_EQ(edges(dst), edges(SRECT { 7, 12, 8, 12 }));
    // Partly left of the destination: the source start moves right.
    ASSERT_TRUE(clipCopyRects(10, 10, 20, 20, { 0, 10, 0, 10 }, { -4, 15 }, src, dst));
    EXPECT_EQ(edges(src), edges(SRECT { 4, 10, 0, 5 }));
    EXPECT_EQ(edges(dst), edges(SRECT { 0, 6, 15, 20 }));
    // Extreme coordinates neither overflow nor copy anything outside.
    EXPECT_FALSE(clipCopyRects(10, 10, 20, 20, { INT_MIN, INT_MAX, 0, 10 }, { INT_MAX, 0 }, src, dst));
    EXPECT_FALSE(clipCopyRects(10, 10, 20, 20, { INT_MIN, INT_MAX, INT_MIN, INT_MAX }, { 0, 0 }, src, dst));
    ASSERT_TRUE(clipCopyRects(10, 10, 20, 20, { -5, INT_MAX, 0, INT_MAX }, { -5, 0 }, src, dst));
    EXPECT_EQ(edges(src), edges(SRECT { 0, 10, 0, 10 }));
    EXPECT_EQ(edges(dst), edges(SRECT { 0, 10, 0, 10 }));
    EXPECT_FALSE(clipCopyRects(10, 10, 20, 20, { 5, 5, 0, 10 }, { 0, 0 }, src, dst));

    PixelBuffer source(4, 1, PixelBuffer::kXRGB32);
    PixelBuffer destination(8, 1, PixelBuffer::kXRGB32);
    for (int32_t x = 0; x < 4; ++x)
        setPixel(source, x, 0, 0xff000000u | static_cast<uint32_t>(x + 1));
    SRECT changed;
    ASSERT_TRUE(copyPixels(source, destination, { -2, 3, 0, 1 }, { 1, 0 }, nullptr, nullptr, false, &changed, nullptr));
    EXPECT_EQ(edges(changed), edges(SRECT { 3, 6, 0, 1 }));
    EXPECT_EQ(pixelsOf(destination), (std::vector<uint32_t> { 0, 0, 0, 0xff000001, 0xff000002, 0xff000003, 0, 0 }));
}

TEST(SurfacePixels, CopyMergesOrReplacesAndHonoursTheAlphaSource)
{
    const uint32_t kSource = 0x80404040;
    const uint32_t kUnder = 0xc8c8c8c8;
    struct Case {
        uint32_t destinationFormat;
        bool mergeOff;
        uint32_t expected;
    };
    for (const Case& c : {
             Case { PixelBuffer::kARGB32, true, kSource }, // replaced, alpha included
             Case { PixelBuffer::kARGB32, false, 0xe4a4a4a4 }, // 64 + (200 * 128 >> 8)
             Case { PixelBuffer::kXRGB32, true, 0xe4a4a4a4 }, // onto opaque: always blended
         }) {
        PixelBuffer source(1, 1, PixelBuffer::kARGB32);
        PixelBuffer destination(1, 1, c.destinationFormat);
        setPixel(source, 0, 0, kSource);
        setPixel(destination, 0, 0, kUnder);
        ASSERT_TRUE(
            copyPixels(source, destination, { 0, 1, 0, 1 }, { 0, 0 }, nullptr, nullptr, c.mergeOff, nullptr, nullptr));
        EXPECT_EQ(destination.pixelAt(0, 0), c.expected) << c.destinationFormat << " " << c.mergeOff;
    }

    // An alpha source: alpha 0 makes the copied pixel transparent, 255 keeps it; the alpha point
    // places the mask (its column 1 masks source column 0).
    PixelBuffer source(2, 1, PixelBuffer::kXRGB32);
    setPixel(source, 0, 0, 0xff102030);
    setPixel(source, 1, 0, 0xff102030);
    PixelBuffer mask(3, 1, PixelBuffer::kARGB32);
    setPixel(mask, 1, 0, 0x00000000);
    setPixel(mask, 2, 0, 0xff000000);
    PixelBuffer destination(2, 1, PixelBuffer::kARGB32);
    setPixel(destination, 0, 0, 0xffffffff);
    setPixel(destination, 1, 0, 0xffffffff);
    SPOINT alphaPoint { 1, 0 };
    ASSERT_TRUE(copyPixels(source, destination, { 0, 2, 0, 1 }, { 0, 0 }, &mask, &alphaPoint, true, nullptr, nullptr));
    EXPECT_EQ(destination.pixelAt(0, 0), 0u);
    EXPECT_EQ(destination.pixelAt(1, 0), 0xff102030u);
}

// A copy of more than 65,536 pixels is split over the injected pool and gives the pixels of the
// copy made on one thread, with and without an alpha source.
TEST(SurfacePixels, BandedCopyEqualsTheSingleThreadedCopy)
{
    ScopedHeap heap;
    std::unique_ptr<BackgroundThreadManager> pool = readyPool(4);
    PixelBuffer source(300, 260, PixelBuffer::kARGB32);
    PixelBuffer mask(300, 260, PixelBuffer::kARGB32);
    fillRandom(source, 1, true);
    fillRandom(mask, 2, false);
    for (bool withMask : { false, true }) {
        PixelBuffer banded(310, 250, PixelBuffer::kARGB32);
        PixelBuffer single(310, 250, PixelBuffer::kARGB32);
        fillRandom(banded, 3, true);
        fillRandom(single, 3, true);
        SPOINT alphaPoint { 0, 0 };
        ASSERT_TRUE(copyPixels(source, banded, { 0, 300, 3, 260 }, { 5, -2 }, withMask ? &mask : nullptr,
            withMask ? &alphaPoint : nullptr, false, nullptr, pool.get()));
        ASSERT_TRUE(copyPixels(source, single, { 0, 300, 3, 260 }, { 5, -2 }, withMask ? &mask : nullptr,
            withMask ? &alphaPoint : nullptr, false, nullptr, nullptr));
        EXPECT_EQ(pixelsOf(banded), pixelsOf(single)) << withMask;
    }
}

// A bitmap store holding a copy of a buffer's rows (store format 4 for 16-bit, 5 for 32-bit), with
// its rows padded and its locks counted.
class CopiedStore final : public PixelStore {
public:
    explicit CopiedStore(const PixelBuffer& buffer)
        : m_format(buffer.pixelFormat() == PixelBuffer::k555 ? 4 : 5)
        , m_width(buffer.width())
        , m_height(buffer.height())
        , m_rowBytes(buffer.width() * buffer.bytesPerPixel() + 8)
        , m_pixels(static_cast<size_t>(m_rowBytes) * static_cast<size_t>(m_height), 0xee)
    {
        for (int32_t y = 0; y < m_height; ++y)
            std::memcpy(&m_pixels[static_cast<size_t>(y * m_rowBytes)], buffer.row(y),
                static_cast<size_t>(m_width * buffer.bytesPerPixel()));
    }
    bool allocate(int32_t, int32_t, int32_t, const GifColourTable*, bool, bool) override { return false; }
    bool hasBits() const override { return withPixels; }
    void lockBits(int32_t) override { ++locks; }
    void unlockBits() override { --locks; }
    uint8_t* getPixels() override { return withPixels && locks > 0 ? m_pixels.data() : nullptr; }
    void freeBits(int32_t) override { }
    int32_t format() const override { return m_format; }
    int32_t getWidth() const override { return m_width; }
    int32_t getHeight() const override { return m_height; }
    int32_t rowBytes() const override { return m_rowBytes; }
    bool hasAlpha() const override { return m_format == 5; }
    void setHasAlpha(bool) override { }
    void setFormat(int32_t value) override { m_format = value; }
    void setSize(int32_t, int32_t, int32_t rowBytes) override { m_rowBytes = rowBytes; }
    void describeMemory(int32_t, uint8_t*, int32_t) override { }

    int32_t locks = 0;
    bool withPixels = true;

private:
    int32_t m_format;
    int32_t m_width;
    int32_t m_height;
    int32_t m_rowBytes;
    std::vector<uint8_t> m_pixels;
};

// Copying from a bitmap store gives the pixels of the same copy from a buffer holding them, for both
// store formats onto every destination format, merged or not, through an alpha source, and banded
// over the pool; the store is unlocked afterwards.
TEST(SurfacePixels, StoreCopyMatchesTheBufferCopy)
{
    ScopedHeap heap;
    std::unique_ptr<BackgroundThreadManager> pool = readyPool(4);
    PixelBuffer mask(300, 260, PixelBuffer::kARGB32);
    fillRandom(mask, 2, false);
    for (uint32_t sourceFormat : { PixelBuffer::k555, PixelBuffer::kARGB32 }) {
        PixelBuffer source(300, 260, sourceFormat);
        fillRandom(source, 1, true);
        if (sourceFormat == PixelBuffer::k555) {
            for (int32_t y = 0; y < source.height(); ++y)
                for (int32_t x = 0; x < source.width(); ++x)
                    setPixel(source, x, y, source.pixelAt(x, y) & 0x7fff);
        }
        CopiedStore store(source);
        for (uint32_t destinationFormat : { PixelBuffer::k555, PixelBuffer::kXRGB32, PixelBuffer::kARGB32 }) {
            for (bool withMask : { false, true }) {
                for (bool mergeOff : { false, true }) {
                    PixelBuffer fromStore(310, 250, destinationFormat);
                    PixelBuffer fromBuffer(310, 250, destinationFormat);
                    fillRandom(fromStore, 3, true);
                    fillRandom(fromBuffer, 3, true);
                    SPOINT alphaPoint { 4, 0 };
                    SRECT changedStore = SRECT::empty();
                    SRECT changedBuffer = SRECT::empty();
                    ASSERT_TRUE(copyPixels(store, fromStore, { -3, 300, 3, 260 }, { 5, -2 }, withMask ? &mask : nullptr,
                        withMask ? &alphaPoint : nullptr, mergeOff, &changedStore, pool.get()));
                    ASSERT_TRUE(
                        copyPixels(source, fromBuffer, { -3, 300, 3, 260 }, { 5, -2 }, withMask ? &mask : nullptr,
                            withMask ? &alphaPoint : nullptr, mergeOff, &changedBuffer, nullptr));
                    SCOPED_TRACE(::testing::Message() << sourceFormat << " -> " << destinationFormat << " mask "
                                                      << withMask << " mergeOff " << mergeOff);
                    EXPECT_EQ(edges(changedStore), edges(changedBuffer));
                    EXPECT_EQ(pixelsOf(fromStore), pixelsOf(fromBuffer));
                    EXPECT_EQ(store.locks, 0);
                }
            }
        }
    }
}

// Stores that cannot be read as pixels copy nothing and leave the destination and their locks alone.
TEST(SurfacePixels, StoreCopyRefusesUnreadableStores)
{
    ScopedHeap heap;
    PixelBuffer source(4, 3, PixelBuffer::kARGB32);
    fillRandom(source, 5, true);
    struct Case {
        const char* name;
        void (*spoil)(CopiedStore&);
    };
    const Case cases[] = {
        { "palette store", [](CopiedStore& s) { s.setFormat(3); } },
        { "external store", [](CopiedStore& s) { s.setFormat(6); } },
        { "no pixels", [](CopiedStore& s) { s.withPixels = false; } },
        { "rows shorter than the width", [](CopiedStore& s) { s.setSize(4, 3, 12); } },
    };
    for (const Case& c : cases) {
        CopiedStore store(source);
        c.spoil(store);
        PixelBuffer destination(4, 3, PixelBuffer::kARGB32);
        EXPECT_FALSE(copyPixels(store, destination, { 0, 4, 0, 3 }, { 0, 0 }, nullptr, nullptr, true, nullptr, nullptr))
            << c.name;
        EXPECT_EQ(pixelsOf(destination), std::vector<uint32_t>(12, 0u)) << c.name;
        EXPECT_EQ(store.locks, 0) << c.name;
    }
}

// A memory buffer standing for a platform back end: it may blend copies itself, fill and shift by
// itself, and records what it was asked.
class PlatformBuffer final : public PixelBuffer {
public:
    using PixelBuffer::PixelBuffer;

    bool mergesCopiesItself() const override { return blendsCopies; }
    void copiedInto(const SRECT& rect, bool merge) override { notices.push_back({ rect, merge }); }

    bool blendsCopies = false;
    bool ownFillAndShift = false;
    std::vector<std::pair<SRECT, bool>> notices;
    std::vector<SRECT> fills;
    int32_t shifts = 0;

protected:
    bool platformFill(const SRECT& rect, uint32_t) override
    {
        fills.push_back(rect);
        return ownFillAndShift;
    }
    bool platformScroll(int32_t, int32_t, int32_t, int32_t) override
    {
        ++shifts;
        return ownFillAndShift;
    }
};

// A destination whose back end blends copies itself receives the source pixels unblended and hears
// of the changed rectangle with the caller's merge request; its own fill and shift replace the
// memory paths, which run when it declines.
TEST(SurfacePixels, PlatformBackEndsMergeFillAndShiftThemselves)
{
    ScopedHeap heap;
    PixelBuffer source(2, 1, PixelBuffer::kARGB32);
    setPixel(source, 0, 0, 0x80402010);
    setPixel(source, 1, 0, 0x00000000);
    for (bool blendsCopies : { false, true }) {
        for (bool mergeOff : { false, true }) {
            PlatformBuffer destination(3, 2, PixelBuffer::kARGB32);
            destination.blendsCopies = blendsCopies;
            setPixel(destination, 1, 1, 0xff0000ff);
            setPixel(destination, 2, 1, 0xff00ff00);
            ASSERT_TRUE(copyPixels(
                source, destination, { 0, 2, 0, 1 }, { 1, 1 }, nullptr, nullptr, mergeOff, nullptr, nullptr));
            SCOPED_TRACE(::testing::Message() << "blends " << blendsCopies << " mergeOff " << mergeOff);
            bool replaced = blendsCopies || mergeOff;
            EXPECT_EQ(destination.pixelAt(1, 1), replaced ? 0x80402010u : 0xff40208fu);
            EXPECT_EQ(destination.pixelAt(2, 1), replaced ? 0u : 0xff00ff00u);
            if (!blendsCopies) {
                EXPECT_TRUE(destination.notices.empty());
                continue;
            }
            ASSERT_EQ(destination.notices.size(), 1u);
            EXPECT_EQ(edges(destination.notices[0].first), std::make_tuple(1, 3, 1, 2));
            EXPECT_EQ(destination.notices[0].second, !mergeOff);
        }
    }

    for (bool own : { false, true }) {
        PlatformBuffer buffer(4, 3, PixelBuffer::kARGB32);
        buffer.ownFillAndShift = own;
        buffer.fillRect({ -2, 2, 1, 9 }, 0xff112233);
        ASSERT_EQ(buffer.fills.size(), 1u);
        EXPECT_EQ(edges(buffer.fills[0]), std::make_tuple(0, 2, 1, 3)) << "the back end sees the clipped rect";
        EXPECT_EQ(buffer.pixelAt(1, 2), own ? 0u : 0xff112233u);
        setPixel(buffer, 0, 0, 0xff445566);
        buffer.scrollPixels(0, 1, 3, 4);
        EXPECT_EQ(buffer.shifts, 1);
        EXPECT_EQ(buffer.pixelAt(0, 1), own ? 0u : 0xff445566u) << own;
    }
}

TEST(SurfacePixels, ColorTransformOfARectangle)
{
    ScopedHeap heap;
    std::unique_ptr<BackgroundThreadManager> pool = readyPool(3);
    // Alpha times one half halves all four premultiplied channels, inside the rectangle only.
    PixelBuffer buffer(4, 40, PixelBuffer::kARGB32);
    buffer.fillRect({ 0, 4, 0, 40 }, 0xc8804020);
    ColorTransform half = ColorTransform::identity();
    half.alphaMultiplier = 128;
    half.classify();
    colorTransformRect(buffer, { 1, 4, 0, 40 }, half, pool.get());
    for (int32_t y = 0; y < 40; ++y) {
        ASSERT_EQ(buffer.pixelAt(0, y), 0xc8804020u);
        EXPECT_EQ(buffer.pixelAt(1, y), 0x64402010u) << y;
    }

    // A general transform gives the same pixels banded and on one thread.
    ColorTransform tint = ColorTransform::identity();
    tint.redMultiplier = 300;
    tint.greenOffset = -40;
    tint.alphaMultiplier = 200;
    tint.blueOffset = 30;
    tint.classify();
    PixelBuffer banded(64, 64, PixelBuffer::kARGB32);
    PixelBuffer single(64, 64, PixelBuffer::kARGB32);
    fillRandom(banded, 9, true);
    fillRandom(single, 9, true);
    colorTransformRect(banded, { -5, 70, 3, 64 }, tint, pool.get());
    colorTransformRect(single, { -5, 70, 3, 64 }, tint, nullptr);
    EXPECT_EQ(pixelsOf(banded), pixelsOf(single));
    // Transparent pixels stay transparent; opaque ones follow the tables.
    PixelBuffer one(2, 1, PixelBuffer::kARGB32);
    setPixel(one, 1, 0, 0xff808080);
    colorTransformRect(one, { 0, 2, 0, 1 }, tint, nullptr);
    EXPECT_EQ(one.pixelAt(0, 0), 0u);
    EXPECT_EQ(one.pixelAt(1, 0) >> 24, 199u); // 200 * 255 >> 8
}

// A filter's output and input rectangles are clipped together: cutting one moves the other's edges
// by as much.
TEST(SurfacePixels, PairedClippingMovesBothRectangles)
{
    PixelBuffer input(10, 10, PixelBuffer::kARGB32);
    SRECT output { -2, 8, 0, 4 };
    SRECT inputRect { 0, 10, 0, 4 };
    ASSERT_TRUE(clipRectPair(6, 4, input, output, inputRect));
    EXPECT_EQ(edges(output), edges(SRECT { 0, 6, 0, 4 }));
    EXPECT_EQ(edges(inputRect), edges(SRECT { 2, 8, 0, 4 }));

    output = { 0, 6, 0, 4 };
    inputRect = { -3, 3, 0, 4 };
    ASSERT_TRUE(clipRectPair(6, 4, input, output, inputRect));
    EXPECT_EQ(edges(output), edges(SRECT { 3, 6, 0, 4 }));
    EXPECT_EQ(edges(inputRect), edges(SRECT { 0, 3, 0, 4 }));

    output = { 7, 9, 0, 4 };
    inputRect = { 0, 2, 0, 4 };
    EXPECT_FALSE(clipRectPair(6, 4, input, output, inputRect));
}

} // namespace
} // namespace tapestry
