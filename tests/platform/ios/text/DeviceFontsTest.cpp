// Device font names, pixel sizes and the resolution of a format's names over the installed fonts.

#include "platform/ios/text/DeviceFonts.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/ios/PlatformTextHelper.h"
#include "platform/ios/text/DeviceFontNames.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/FontTable.h"
#include "runtime/fonts/system/PlatformFonts.h"
#include "runtime/fonts/system/SystemFonts.h"
#include "runtime/fonts/textlayout/CompositionLock.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

class DeviceFontsTest : public ::testing::Test {
protected:
};

TEST(DeviceFontNames, GenericAndJapaneseNames)
{
    const struct {
        std::string name;
        std::string device;
        std::string engine;
    } cases[] = {
        { "_SANS", "Helvetica", "Arial" },
        { "_sans", "Helvetica", "Arial" },
        { "_Serif", "Times New Roman", "Times New Roman" },
        { "_typewriter", "Courier New", "Courier New" },
        // "明朝" in UTF-8 maps; with the underscore it stays.
        { "\u660e\u671d", "Heiti J", "Heiti J" },
        { "_\u660e\u671d", "_\u660e\u671d", "_\u660e\u671d" },
        { "_\u30b4\u30b7\u30c3\u30af", "Hiragino Kaku Gothic ProN", "Hiragino Kaku Gothic ProN" },
        // Shift-JIS: only the forms with the underscore map.
        { "\x5f\x96\xbe\x92\xa9", "Heiti J", "Heiti J" },
        { "\x96\xbe\x92\xa9", "\x96\xbe\x92\xa9", "\x96\xbe\x92\xa9" },
        { "\x5f\x93\x99\x95\x9d", "Hiragino Kaku Gothic ProN", "Hiragino Kaku Gothic ProN" },
        { "Verdana", "Verdana", "Verdana" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mapDeviceFontName(c.name), c.device) << c.name;
        EXPECT_EQ(mapTextEngineFontName(c.name), c.engine) << c.name;
    }
    EXPECT_EQ(deviceFontFallback(10, false, kFontLanguageKorean, "").first, "AppleGothic");
    EXPECT_EQ(deviceFontFallback(5, true, kFontLanguageKorean, "").first, "Hiragino Kaku Gothic ProN");
    EXPECT_EQ(deviceFontFallback(5, false, 0, "").first, "Times New Roman");
    DeviceFontFallback mincho = deviceFontFallback(10, false, kFontLanguageJapanese, "MS Mincho");
    EXPECT_EQ(mincho.first, "\x83\x71\x83\x89\x83\x4d\x83\x6d\x96\xbe\x92\xa9\x20\x50\x72\x6f\x20\x57\x33");
    EXPECT_EQ(mincho.second, "Hiragino Kaku Gothic ProN");
    EXPECT_EQ(deviceFontFallback(10, false, kFontLanguageJapanese, "Osaka").first,
        "\x4f\x73\x61\x6b\x61\x81\x7c\x93\x99\x95\x9d");
}

TEST(DeviceFontNames, PixelSizes)
{
    // Heights below zero are pixels negated, others tenths of pixels.
    EXPECT_EQ(deviceFontPixelSize({ -24, false, 10, 0, 0x10000, true }), 24.0f);
    EXPECT_EQ(deviceFontPixelSize({ 240, false, 10, 0, 0x10000, true }), 24.0f);
    // A 0.01 scale: version 8 rounds, and a size of 0 becomes 1; version 7 takes the fixed form.
    EXPECT_EQ(deviceFontPixelSize({ -24, false, 8, 0, 655, true }), 1.0f);
    EXPECT_EQ(deviceFontPixelSize({ -24, false, 7, 0, 655, true }), 0.0f);
    // Version 8 without a player of the version-8 rules truncates the fixed product.
    EXPECT_EQ(deviceFontPixelSize({ -24, false, 8, 0, 0x18000, false }), 36.0f);
    EXPECT_EQ(deviceFontPixelSize({ -25, false, 8, 0, 0x14000, true }), 31.0f);
    // Bit 8 from content version 13 divides by the supersample factor.
    EXPECT_EQ(deviceFontPixelSize({ -24, true, 13, 4, 0x10000, true }), 6.0f);
    EXPECT_EQ(deviceFontPixelSize({ -24, true, 12, 4, 0x10000, true }), 24.0f);
}

TEST_F(DeviceFontsTest, FormatsResolveThroughTheirNamesAndFallbacks)
{
    DeviceFontCache cache;
    DeviceFontRequest request { "", "_sans", 0, 10, 0, 12 };
    DeviceFontRef sans = resolveUIFont(request, &cache);
    ASSERT_NE(sans, nullptr);
    ASSERT_NE(sans->face(), nullptr);
    EXPECT_EQ(sans->familyName(), "Helvetica");
    EXPECT_NE(sans->glyphFor('A'), 0u);
    EXPECT_GT(sans->ascender(), 8.0f);
    EXPECT_LT(sans->descender(), 0.0f);

    // An empty name in a Korean field takes the Korean fallback.
    request.secondName = "";
    request.language = kFontLanguageKorean;
    DeviceFontRef korean = resolveUIFont(request, &cache);
    ASSERT_NE(korean, nullptr);
    EXPECT_EQ(korean->familyName(), "AppleGothic");
    EXPECT_NE(korean->glyphFor(0xac00), 0u);

    // Two uninstalled names: the first gives the system font, so the second is never tried.
    DeviceFontCache fresh;
    request.secondName = "Nowhere One,Nowhere Two";
    DeviceFontRef first = resolveUIFont(request, &fresh);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->familyName(), "Helvetica");
    EXPECT_EQ(fresh.size(), 1u);
    EXPECT_NE(fresh.find("Nowhere One", 12, 0), nullptr);
    EXPECT_EQ(fresh.find("Nowhere Two", 12, 0), nullptr);

    // Any valid UTF-8 name is available; bytes that are not UTF-8 are not.
    EXPECT_TRUE(isDeviceFontAvailable("Nowhere"));
    EXPECT_FALSE(isDeviceFontAvailable("\x96\xbe\x92\xa9"));
    // Bold and italic pick the family's variant.
    DeviceFontRef bold = createUIFont("Arial", 2, 12);
    EXPECT_EQ(bold->fontName(), "Arial-BoldMT");
}

TEST_F(DeviceFontsTest, TheCacheKeepsFourFontsNewestFirst)
{
    DeviceFontCache cache;
    DeviceFontRef font;
    for (const char* name : { "A", "B", "C", "D", "E" })
        ASSERT_TRUE(findOrCreateUIFont(&cache, name, font, 10, 0));
    EXPECT_EQ(cache.size(), 4u);
    EXPECT_EQ(cache.find("A", 10, 0), nullptr);
    DeviceFontRef b = cache.find("B", 10, 0);
    ASSERT_NE(b, nullptr);
    DeviceFontRef again;
    ASSERT_TRUE(findOrCreateUIFont(&cache, "B", again, 10, 0));
    EXPECT_EQ(again, b);
    EXPECT_EQ(cache.find("B", 11, 0), nullptr);
}

TEST_F(DeviceFontsTest, TheCacheEvictsTheOldestAndKeepsAFacePerFont)
{
    DeviceFontCache cache;
    DeviceFontRef font;
    for (const char* name : { "A", "B", "C", "D", "E" })
        ASSERT_TRUE(findOrCreateUIFont(&cache, name, font, 10, 0));
    EXPECT_EQ(cache.names(), (std::vector<std::string> { "E", "D", "C", "B" }));
    // Asking for the first again misses and evicts the second.
    ASSERT_TRUE(findOrCreateUIFont(&cache, "A", font, 10, 0));
    EXPECT_EQ(cache.names(), (std::vector<std::string> { "A", "E", "D", "C" }));
    // A hit on the oldest moves it to the front, so the next eviction takes another.
    ASSERT_NE(cache.find("C", 10, 0), nullptr);
    ASSERT_TRUE(findOrCreateUIFont(&cache, "F", font, 10, 0));
    EXPECT_EQ(cache.names(), (std::vector<std::string> { "F", "C", "A", "E" }));
    // Letter case makes another entry.
    EXPECT_EQ(cache.find("f", 10, 0), nullptr);

    // The face goes with the very same font object, size and style, and leaves the order alone.
    DeviceFontRef c = cache.find("C", 10, 0);
    int record = 0;
    EXPECT_EQ(cache.findFace(c.get(), 10, 0), nullptr);
    cache.setFace(&record, c.get(), 10, 0);
    cache.setFace(&record, c.get(), 11, 0);
    EXPECT_EQ(cache.findFace(c.get(), 10, 0), &record);
    EXPECT_EQ(cache.findFace(c.get(), 11, 0), nullptr);
    EXPECT_EQ(cache.findFace(font.get(), 10, 0), nullptr);
    EXPECT_EQ(cache.names().front(), "C");

    EXPECT_EQ(cache.deviceCharFormat(), nullptr);
    ECharFormat format;
    format.size = -240;
    cache.setDeviceCharFormat(format);
    format.size = -20;
    ASSERT_NE(cache.deviceCharFormat(), nullptr);
    EXPECT_EQ(cache.deviceCharFormat()->size, -240);
}

TEST_F(DeviceFontsTest, FamiliesComeFromTheInstalledFonts)
{
    std::vector<std::string> families = listDeviceFontFamilies();
    EXPECT_NE(std::find(families.begin(), families.end(), "Liberation Sans"), families.end());
    for (const std::string& name : families)
        EXPECT_NE(name.front(), '.');
}

TEST(PlatformTextHelper, TheContextHoldsTheEngineCacheAndRotatesOffsets)
{
    PlatformTextHelper* helper = getPlatformTextHelper();
    EXPECT_EQ(helper, getPlatformTextHelper());
    EXPECT_NE(helper->systemFonts(), nullptr);
    EXPECT_NE(helper->fallbackTable(), nullptr);
    EXPECT_EQ(helper->creationStatus(), 0);
    // The default font is made once and maps no character.
    fonts::FontFace* defaultFace = helper->defaultFace();
    ASSERT_NE(defaultFace, nullptr);
    EXPECT_EQ(helper->defaultFace(), defaultFace);
    int32_t error = 0;
    EXPECT_EQ(defaultFace->glyphIndex(error, 'A'), 0u);
    EXPECT_EQ(defaultFace->glyphIndex(error, 0x416), 0u);
    const struct {
        int32_t rotation;
        double x, y;
    } cases[] = { { 0, 13, 24 }, { 4, 13, 24 }, { 1, 6, 23 }, { 2, 7, 16 }, { 3, 14, 17 } };
    for (const auto& c : cases) {
        double x = 0, y = 0;
        rotateOffset(10, 20, c.rotation, 3, 4, x, y);
        EXPECT_EQ(x, c.x) << c.rotation;
        EXPECT_EQ(y, c.y) << c.rotation;
    }
}

// The heap's request to free memory purges the installed faces' tables, but never while a line is
// being composed (the request may come from an allocation inside the composition, whose thread holds
// the engine's lock); the tables are fetched again on the next read.
TEST(PlatformTextHelper, AFreeMemoryRequestPurgesFaceTablesUnlessALineIsBeingComposed)
{
    tbgc::test::ScopedHeap heap;
    PlatformTextHelper helper;
    ASSERT_NE(helper.systemFonts(), nullptr);
    std::u16string name = u"Liberation Sans";
    fonts::StyleRequest request { reinterpret_cast<const uint16_t*>(name.data()), static_cast<int32_t>(name.size()), 0,
        0 };
    int32_t error = 0;
    fonts::FontFace* face = helper.systemFonts()->findFace(error, request);
    ASSERT_NE(face, nullptr) << std::hex << error;
    fonts::FontTable* cmap = face->cmapTable();
    ASSERT_NE(cmap, nullptr);
    // The number of encoding records, read through the table's reader.
    uint32_t encodings = cmap->readU16(error, 2);
    ASSERT_NE(encodings, 0u);
    ASSERT_TRUE(cmap->holdsBytes());

    fonts::CompositionLock& lock = fonts::CompositionLock::instance();
    {
        fonts::CompositionLock::Token composing;
        lock.acquire(composing);
        heap->requestExternalFreeMemory();
        EXPECT_TRUE(cmap->holdsBytes());
    }
    heap->requestExternalFreeMemory();
    EXPECT_FALSE(cmap->holdsBytes());
    EXPECT_FALSE(lock.busy());
    EXPECT_EQ(cmap->readU16(error, 2), encodings);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(cmap->holdsBytes());
}

} // namespace
} // namespace tapestry
