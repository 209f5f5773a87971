#include "tests/runtime/text/distancefield/FreeTypeGlyphs.h"

#include "runtime/text/distancefield/CrispContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace tapestry {
namespace {

// Pixels of a grey image by device position.
using DevicePixels = std::map<std::pair<int, int>, int>;

TEST(CrispFreeTypeOracle, GreyGlyphsAt72PixelsStayCloseToFreeTypesCoverage)
{
    FreeTypeFont font;
    ASSERT_TRUE(font.ready()) << kDistanceFieldTestFont;
    CrispContext* context = CrispContext::create(nullptr);
    for (char character : std::string("AgRx&@Qe8")) {
        OwnedCrispOutline owned = font.outline(uint8_t(character));
        ASSERT_FALSE(owned.commands.empty()) << character;
        CrispGlyph* glyph = context->buildGlyph(&owned.outline);
        CrispTextParams text;
        text.size = 72;
        text.outsideCutoff = -0.5f;
        text.insideCutoff = 0.5f;
        CrispRenderParams render;
        CrispPlacement placement;
        CrispScales scales;
        // Version flag 1: samples sit at pixel centres, as FreeType's coverage does.
        context->placeGlyph(glyph, text, render, placement, scales, nullptr, 1);
        CrispImage* image = context->createImage(false, placement.width, placement.height, 0);
        context->renderGlyph(glyph, render, image);

        DevicePixels mine;
        for (int y = 0; y < placement.height; ++y) {
            for (int x = 0; x < placement.width; ++x) {
                if (int value = image->pixels[y * placement.width + x])
                    mine[{ placement.originX + x, placement.originY + y }] = value;
            }
        }
        ASSERT_TRUE(font.renderGrey(uint8_t(character), 72));
        const FT_GlyphSlot slot = font.face()->glyph;
        DevicePixels theirs;
        for (unsigned y = 0; y < slot->bitmap.rows; ++y) {
            for (unsigned x = 0; x < slot->bitmap.width; ++x) {
                if (int value = slot->bitmap.buffer[y * slot->bitmap.pitch + x])
                    theirs[{ slot->bitmap_left + int(x), -slot->bitmap_top + int(y) }] = value;
            }
        }
        DevicePixels both = mine;
        both.insert(theirs.begin(), theirs.end());
        long total = 0;
        int largest = 0;
        for (const auto& [at, unused] : both) {
            int a = mine.count(at) ? mine[at] : 0;
            int b = theirs.count(at) ? theirs[at] : 0;
            total += std::abs(a - b);
            largest = std::max(largest, std::abs(a - b));
        }
        double mean = double(total) / double(both.size());
        // A distance ramp differs from area coverage only at corners and slanted edges: within 4
        // levels on average over the pixels either inks (measured: 1.1 to 2.9) and within 96 at
        // any pixel (measured: at most 78, at sharp corners).
        EXPECT_LT(mean, 4.0) << character;
        EXPECT_LE(largest, 96) << character;
        context->freeImage(image);
        context->freeRecord(glyph);
    }
    CrispContext::destroy(context);
}

} // namespace
} // namespace tapestry
