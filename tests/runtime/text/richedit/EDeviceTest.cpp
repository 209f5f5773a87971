#include "runtime/text/richedit/EDevice.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/text/DeviceTextRunCache.h"
#include "runtime/text/richedit/RichEdit.h"

#include <gtest/gtest.h>

#include <memory>

namespace tapestry {
namespace {

// A line's cells copy into a terminated UTF-16 string, and the run is ASCII only while every code
// unit is below 0x80.
TEST(EDeviceCells, CellsCopyToUtf16AndTellWhetherTheyAreAscii)
{
    const EChar cells[3] = { { 0x41, 1, 2 }, { 0x7f, 1, 2 }, { 0xe9, 3, 2 } };
    uint16_t* text = EDevice::charsToUtf16(cells, 3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], 0x41);
    EXPECT_EQ(text[1], 0x7f);
    EXPECT_EQ(text[2], 0xe9);
    EXPECT_EQ(text[3], 0);
    tbgc::sysFree(text);
    uint16_t* empty = EDevice::charsToUtf16(cells, 0);
    EXPECT_EQ(empty[0], 0);
    tbgc::sysFree(empty);

    EXPECT_FALSE(EDevice::charsAreAscii(cells, 3));
    EXPECT_TRUE(EDevice::charsAreAscii(cells, 2));
    EXPECT_TRUE(EDevice::charsAreAscii(cells, 0));
    EXPECT_TRUE(EDevice::charsAreAscii(cells, -4));
    EXPECT_TRUE(EDevice::charsAreAscii(nullptr, 12));
}

// A GPU renderer that makes no textures: enough for a run cache to live in its list.
class ListOnlyRenderer final : public GPURenderer {
public:
    bool isBuildingMask() const override { return false; }
    bool setFillProgram(const BitmapPaint&, const RenderContext&) override { return false; }
    bool setFillProgram(const PaintColor&, const RenderContext&) override { return false; }
    void drawRect(float, float, float, float) override { }
    ShapeCache* shapeCache() override { return nullptr; }
};

// A device whose runs are 6 pixels a character, 10 up and 4 down.
class RunDevice final : public EDevice {
public:
    RunDevice()
        : EDevice(false)
    {
    }
    void selectFormat(const ECharFormat&) override { }
    void formatMetrics(const ECharFormat&, int32_t& ascent, int32_t& descent) override { ascent = descent = 0; }
    double measureChars(const uint16_t*, const uint16_t*, int32_t, double) override { return 0; }
    void measureRun(const uint16_t*, int32_t count, int32_t, int32_t& width, int32_t& ascent, int32_t& descent,
        int32_t& leading) override
    {
        width = 6 * count;
        ascent = 10;
        descent = 4;
        leading = 0;
    }
};

// The device's link to its run cache: made on the first GPU draw and kept for that renderer, made
// again for another; a renderer that goes takes the cache with it and the device forgets it; a
// format selected makes the cache look its key up again.
TEST(EDeviceRunCache, TheDeviceKeepsOneCacheForItsRendererAndForgetsItWhenTheRendererGoes)
{
    RunDevice device;
    device.resetRunCacheFont();
    EXPECT_EQ(device.runCache(), nullptr);

    auto first = std::make_unique<ListOnlyRenderer>();
    DeviceTextRunCache* cache = device.runCacheFor(*first);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(first->textRunCaches(), cache);
    EXPECT_EQ(device.runCacheFor(*first), cache);

    PixelBuffer scratch(64, 32, PixelBuffer::kARGB32);
    const uint16_t text[3] = { 'a', 'b', 'c' };
    DeviceTextRunCache::Run run;
    run.scratch = &scratch;
    run.x = 4;
    run.y = 12;
    run.chars = text;
    run.count = 3;
    run.drawClip = run.rasterClip = { 0, 64, 0, 32 };
    cache->drawRun(run);
    EXPECT_NE(cache->currentFontKey(), nullptr);
    device.resetRunCacheFont();
    EXPECT_EQ(cache->currentFontKey(), nullptr);

    ListOnlyRenderer second;
    DeviceTextRunCache* other = device.runCacheFor(second);
    EXPECT_NE(other, nullptr);
    EXPECT_EQ(first->textRunCaches(), nullptr) << "the first renderer's cache went";
    EXPECT_EQ(second.textRunCaches(), other);

    // Detaching forgets the cache without touching it.
    EXPECT_EQ(device.detachRunCache(), &device);
    EXPECT_EQ(device.runCache(), nullptr);
    EXPECT_EQ(second.textRunCaches(), other);
    delete other;
    EXPECT_EQ(second.textRunCaches(), nullptr);

    cache = device.runCacheFor(*first);
    first.reset();
    EXPECT_EQ(device.runCache(), nullptr);
    ListOnlyRenderer third;
    EXPECT_NE(device.runCacheFor(third), nullptr);
    EXPECT_EQ(third.textRunCaches(), device.runCache());
}

} // namespace
} // namespace tapestry
