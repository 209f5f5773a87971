#include "runtime/text/TextDrawContext.h"
#include "runtime/render/raster/RColor.h"

#include <vector>

#include <gtest/gtest.h>

namespace tapestry {
namespace {

// The device-font side stands in as a count of the drawings it started.
class CountingContext final : public TextDrawContext {
public:
    using TextDrawContext::TextDrawContext;
    int begun = 0;

protected:
    void deviceBegin(void*) override { ++begun; }
};

TEST(TextDrawContext, NestedBeginsChooseTheModeOnce)
{
    for (bool embedded : { false, true }) {
        CountingContext context(embedded);
        context.begin(nullptr, nullptr);
        context.begin(nullptr, nullptr);
        EXPECT_EQ(context.mode(), embedded ? TextDrawContext::kEmbeddedFonts : TextDrawContext::kDeviceFonts);
        EXPECT_EQ(context.begun, embedded ? 0 : 1);
        EXPECT_FALSE(context.end());
        EXPECT_TRUE(context.end());
        EXPECT_EQ(context.mode(), TextDrawContext::kIdle);
        EXPECT_FALSE(context.end());
    }
}

TEST(TextDrawContext, SolidFillsAreSharedAndPremultiplied)
{
    RColor* list = nullptr;
    RColor* half = TextDrawContext::solidFill(0x80ff4020u, nullptr, &list, true, nullptr);
    ASSERT_NE(half, nullptr);
    // Alpha 128 scales the colour by 129/256 and marks it transparent.
    EXPECT_EQ(half->current.alpha(), 128u);
    EXPECT_EQ(half->current.red(), 255u * 129 >> 8);
    EXPECT_EQ(half->current.green(), 0x40u * 129 >> 8);
    EXPECT_EQ(half->blendMode, 1);
    EXPECT_EQ(half->order, 1u);
    // Alpha 255 is stored as it is, opaque; the same colour again is the same fill.
    RColor* opaque = TextDrawContext::solidFill(0xff102030u, nullptr, &list, true, nullptr);
    EXPECT_EQ(opaque->current.red(), 0x10u);
    EXPECT_EQ(opaque->blendMode, 0);
    EXPECT_EQ(opaque->order, 2u);
    EXPECT_EQ(TextDrawContext::solidFill(0x80ff4020u, nullptr, &list, true, nullptr), half);
    // An owner that is not drawable gets no new fill.
    EXPECT_EQ(TextDrawContext::solidFill(0xff000000u, nullptr, &list, false, nullptr), nullptr);
    while (list) {
        RColor* next = list->next;
        delete list;
        list = next;
    }
}

TEST(TextDrawContext, EmbeddedAdvancesAndPixelAlignment)
{
    EXPECT_EQ(TextDrawContext::pixelAlignedStart(109), 100);
    EXPECT_EQ(TextDrawContext::pixelAlignedStart(110), 120);
    EXPECT_EQ(TextDrawContext::pixelAlignedAdvance(201), 220);
    EXPECT_EQ(TextDrawContext::pixelAlignedAdvance(220), 220);
    EXPECT_EQ(TextDrawContext::advanceTwips(512, -240, TextDrawContext::emSquare(false)), 120);
    EXPECT_EQ(TextDrawContext::advanceTwips(10240, 240, TextDrawContext::emSquare(true)), 120);

    const int16_t advances[] = { 512, 1024, 300 };
    // A missing glyph adds no advance; pairs kern in font units; letter spacing is added per glyph.
    const uint16_t glyphs[] = { 0, TextDrawContext::kNoGlyph, 1, 7 };
    EXPECT_EQ(TextDrawContext::embeddedRunWidth(glyphs, 4, advances, 3, nullptr, 240, 1024, 0, false), 120 + 240);
    const int16_t kerning[] = { -512, 0, 0, 0 };
    EXPECT_EQ(TextDrawContext::embeddedRunWidth(glyphs, 4, advances, 3, kerning, 240, 1024, 5, false), 5 + 245);
    // 300 units at 240 twips: 70 twips, rounded up to 80 when pixel aligned.
    const uint16_t small[] = { 2, 2 };
    EXPECT_EQ(TextDrawContext::embeddedRunWidth(small, 2, advances, 3, nullptr, 240, 1024, 0, true), 160);
}

} // namespace
} // namespace tapestry
