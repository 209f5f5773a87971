// The text device: runs with fallback fonts, the colour rules of text and lines, clips and the
// nesting of drawing.

#include "platform/ios/text/TextDevice.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/host/graphics/DrawingContext.h"
#include "runtime/render/raster/RasterTarget.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// A 32-bit premultiplied surface in memory, cleared to white.
class MemorySurface final : public RasterTarget {
public:
    MemorySurface(int32_t width, int32_t height)
        : m_width(width)
        , m_height(height)
        , pixels(static_cast<size_t>(width * height), 0xffffffff)
    {
    }
    int32_t width() const override { return m_width; }
    int32_t height() const override { return m_height; }
    uint32_t pixelFormat() const override { return 2; }
    int32_t rowBytes() const override { return m_width * 4; }
    uint8_t* baseAddress() const override { return reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(pixels.data())); }
    bool isBottomUp() const override { return false; }
    int32_t xOffset() const override { return 0; }
    void fillRect(const SRECT&, uint32_t) override { }
    uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y * m_width + x)]; }
    // Rows as characters: '#' dark, '+' partly, '.' white.
    std::string picture() const
    {
        std::string out;
        for (int32_t y = 0; y < m_height; ++y) {
            for (int32_t x = 0; x < m_width; ++x) {
                uint32_t green = at(x, y) >> 8 & 0xff;
                out += green < 64 ? '#' : green < 224 ? '+' : '.';
            }
            out += '\n';
        }
        return out;
    }

    int32_t m_width;
    int32_t m_height;
    std::vector<uint32_t> pixels;
};

ECharFormat format(const char* face, int32_t pixels, uint32_t color = 0xff000000)
{
    ECharFormat f;
    f.reset();
    f.font.face = face;
    f.size = -pixels * 20;
    f.color = color;
    return f;
}

class TextDeviceTest : public ::testing::Test {
protected:
};

std::u16string units(const char16_t* s) { return s; }
const uint16_t* unitsOf(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.data()); }

TEST_F(TextDeviceTest, RunsSplitByFontWithFallbackByThePreferredLanguage)
{
    std::string language, region;
    fallbackLanguage("zh-Hans", language, region);
    EXPECT_EQ(language + "-" + region, "zh-CN");
    fallbackLanguage("ZH-HANT", language, region);
    EXPECT_EQ(language + "-" + region, "zh-TW");
    fallbackLanguage("en_GB.UTF-8", language, region);
    EXPECT_EQ(language + "-" + region, "en-GB");

    setPreferredLanguageTag("zh-Hans");
    TextDevice device(nullptr, false);
    device.setFormat(format("_sans", 20), 10);
    ASSERT_NE(device.font(), nullptr);
    float lineHeight = 0;
    std::u16string latin = units(u"Hello");
    float width = device.measureText(unitsOf(latin), 5, 10, lineHeight);
    EXPECT_GT(width, 40);
    EXPECT_GT(lineHeight, 15);
    ASSERT_EQ(device.lastRuns().size(), 1u);
    EXPECT_EQ(device.lastRuns()[0].glyphs, 5);

    // U+4E2D is not in Liberation Sans: a face of the Chinese fallbacks draws it in a run of its own,
    // with its own advance (a full em at 20 pixels).
    std::u16string mixed = units(u"Hi\u4e2d!");
    device.measureText(unitsOf(mixed), 4, 10, lineHeight);
    ASSERT_EQ(device.lastRuns().size(), 3u);
    EXPECT_EQ(device.lastRuns()[0].family, "Helvetica");
    EXPECT_EQ(device.lastRuns()[0].glyphs, 2);
    EXPECT_NE(device.lastRuns()[1].family, "Helvetica");
    EXPECT_EQ(device.lastRuns()[1].glyphs, 1);
    EXPECT_FLOAT_EQ(device.lastRuns()[1].width, 20.0f);
    EXPECT_EQ(device.lastRuns()[2].family, "Helvetica");
    setPreferredLanguageTag("en");

    // A space of 3.4 after 10.3 ends the run at 14.
    EXPECT_NEAR(TextDevice::spaceAdvance(10.3f, 3.4f), 3.7f, 1e-5);
    // Without a font nothing is measured.
    TextDevice bare(nullptr, false);
    lineHeight = 5;
    EXPECT_EQ(bare.measureText(unitsOf(latin), 5, 10, lineHeight), 0.0f);
    EXPECT_EQ(lineHeight, 0.0f);
    int32_t ascent = -1, descent = -1, size = -1;
    EXPECT_FALSE(bare.getFontMetrics(ascent, descent, size));
    EXPECT_EQ(ascent, -1);
    EXPECT_TRUE(device.getFontMetrics(ascent, descent, size));
    EXPECT_EQ(size, 20);
}

// A format keeps the font resolved for it in its platform font handle: selecting it again after more
// fonts than the cache holds went through gives the same font; a copy, a new face or a new style
// bit resolves again.
TEST_F(TextDeviceTest, AFormatKeepsItsResolvedFontUntilItsFaceOrStyleChanges)
{
    DeviceFontCache cache;
    TextDevice device(&cache, false);
    ECharFormat sans = format("_sans", 20);
    device.setFormat(sans, 10);
    const DeviceFontRef first = device.font();
    ASSERT_NE(first, nullptr);
    for (const char* face : { "_serif", "_typewriter", "Arial", "Verdana", "Georgia" })
        device.setFormat(format(face, 20), 10);
    ASSERT_EQ(cache.find("Helvetica", 20, 0), nullptr) << "the cache let the first font go";

    device.setFormat(sans, 10);
    EXPECT_EQ(device.font(), first);
    const ECharFormat copy = sans;
    device.setFormat(format("Arial", 20), 10);
    device.setFormat(copy, 10);
    EXPECT_NE(device.font(), first);
    EXPECT_EQ(device.font()->familyName(), "Helvetica");

    sans.styleFlags |= ECharFormat::kBold;
    device.setFormat(sans, 10);
    EXPECT_EQ(device.font()->style(), 2);
    sans.setFace("_serif");
    device.setFormat(sans, 10);
    EXPECT_EQ(device.font()->familyName(), "Times New Roman");
}

TEST_F(TextDeviceTest, TextSkipsTheColourTransformInGpuModeAndLinesNever)
{
    // Red, green and blue inverted: multiplier -256, offset 255.
    ColorTransform invert = ColorTransform::identity();
    invert.redMultiplier = invert.greenMultiplier = invert.blueMultiplier = -256;
    invert.redOffset = invert.greenOffset = invert.blueOffset = 255;
    invert.classify();
    EXPECT_EQ(invert.applyToPixel(0xff00ff00), 0xffff00ffu);
    EXPECT_EQ(invert.applyToPixel(0x80ffffff), 0x80000000u);
    EXPECT_EQ(ColorTransform::identity().applyToPixel(0x12345678), 0x12345678u);

    for (bool gpu : { false, true }) {
        MemorySurface surface(40, 30);
        TextDevice device(nullptr, gpu);
        device.setColorTransform(invert);
        device.begin(&surface, nullptr);
        device.setFormat(format("_sans", 20), 10);
        std::u16string block = units(u"\u2588"); // a full block: solid ink
        device.drawText(2, 20, unitsOf(block), 1, 0xffff0000, 10);
        device.strokeLine(20, 25, 38, 25, 0xffff0000);
        device.end();
        // The block's middle: red unless the transform applied (then cyan).
        uint32_t ink = surface.at(7, 12) & 0xffffff;
        EXPECT_EQ(ink, gpu ? 0xff0000u : 0x00ffffu) << gpu;
        EXPECT_EQ(surface.at(30, 25) & 0xffffff, 0x00ffffu) << gpu;
    }
}

TEST_F(TextDeviceTest, ClipsRectanglesAndNestedDrawing)
{
    MemorySurface surface(20, 20);
    TextDevice device(nullptr, false);
    device.begin(&surface, nullptr);
    device.begin(nullptr, nullptr);
    ASSERT_NE(device.context(), nullptr);
    device.pushClip({ 0, 200, 0, 200 }); // 10 x 10 pixels at the top left
    device.fillRect(0, 0, 20, 20, 0x0000ff);
    device.popClip();
    device.fillRect(15, 15, 17, 17, 0x00ff00);
    // The inner end keeps drawing on; the outermost restores and lets go of the surface.
    device.end();
    ASSERT_NE(device.context(), nullptr);
    EXPECT_EQ(device.context()->savedStates(), 1);
    device.end();
    EXPECT_EQ(device.context(), nullptr);
    EXPECT_EQ(surface.at(5, 5), 0xff0000ffu);
    EXPECT_EQ(surface.at(12, 5), 0xffffffffu);
    EXPECT_EQ(surface.at(15, 15), 0xff00ff00u);
    EXPECT_EQ(surface.at(17, 17), 0xffffffffu);
}

TEST_F(TextDeviceTest, LongRunsDrawWithoutStackArrays)
{
    MemorySurface surface(64, 16);
    TextDevice device(nullptr, false);
    device.begin(&surface, nullptr);
    device.setFormat(format("_sans", 10), 10);
    std::u16string many(100000, u'i');
    float lineHeight = 0;
    EXPECT_GT(device.measureText(unitsOf(many), 100000, 10, lineHeight), 100000.0f);
    device.drawText(0, 12, unitsOf(many), 100000, 0xff000000, 10);
    device.end();
    EXPECT_NE(surface.at(1, 8), 0xffffffffu);
}

} // namespace
} // namespace tapestry
