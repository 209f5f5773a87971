// Device-font fields drawn where the stage's text canvas is not: a sprite holding one drawn into a
// bitmap (BitmapData.draw's path) and a field clipped by a timeline mask. Both must show the same
// pixels as the field drawn onto the stage by the text device.

#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/ios/text/TextDevice.h"
#include "runtime/display/DisplayObjectDraw.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/movie/BitmapDraw.h"
#include "runtime/movie/ContainerOperations.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "tests/runtime/display/MovieStageFixture.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>

namespace tapestry::test {
namespace {

constexpr int32_t kTwips = 20;
constexpr int32_t kWidth = 240;
constexpr int32_t kHeight = 120;
constexpr uint32_t kBackground = 0xF4F0E6;
// The field: 200 x 26 pixels; in the sprite at (20, 10), and under the mask at (20, 60).
constexpr int32_t kFieldWidth = 200;
constexpr int32_t kFieldHeight = 26;
constexpr int32_t kFieldX = 20;
constexpr int32_t kSpriteY = 10;
constexpr int32_t kMaskedY = 60;
// The mask covers the left half of the masked field.
constexpr int32_t kMaskWidth = 100;

enum : uint16_t { kFont = 1, kField, kSprite, kMask };
enum : uint16_t { kSpriteDepth = 1, kMaskDepth, kMaskedDepth };

std::vector<uint8_t> deviceTextMovie()
{
    using namespace moviefile;
    MovieFile file(10, SRECT { 0, kWidth * kTwips, 0, kHeight * kTwips }, 12);
    TagList& tags = file.tags();
    tags.tag(kSetBackgroundColor, setBackgroundColorBody(kBackground));
    FontDefinition font;
    font.id = kFont;
    font.name = "_sans";
    font.flags = 0x04;
    tags.tag(kDefineFont2, defineFont2Body(font), HeaderForm::Long);
    EditTextDefinition field;
    field.id = kField;
    field.bounds = SRECT { 0, kFieldWidth * kTwips, 0, kFieldHeight * kTwips };
    // Read-only with a border, in device fonts.
    field.flags = 0x08 | 0x800;
    field.fontId = kFont;
    field.fontHeight = 16 * kTwips;
    field.color = 0xFF203060;
    field.initialText = "Drawn device text, 0123456789 wide";
    tags.tag(kDefineEditText, defineEditTextBody(field), HeaderForm::Long);
    TagList sprite;
    sprite.tag(kPlaceObject2, placeObject2Body({ .depth = 1, .characterId = kField }));
    sprite.showFrame();
    sprite.end();
    tags.tag(kDefineSprite, defineSpriteBody(kSprite, sprite), HeaderForm::Long);
    defineRectangle(tags, kMask, kMaskWidth * kTwips, 40 * kTwips, FillStyle::solid(0xFF000000));

    tags.tag(kPlaceObject2,
        placeObject2Body({ .depth = kSpriteDepth,
            .characterId = kSprite,
            .matrix = translation(kFieldX * kTwips, kSpriteY * kTwips) }));
    tags.tag(kPlaceObject2,
        placeObject2Body({ .depth = kMaskDepth,
            .characterId = kMask,
            .matrix = translation(kFieldX * kTwips, (kMaskedY - 10) * kTwips),
            .clipDepth = kMaskedDepth }));
    tags.tag(kPlaceObject2,
        placeObject2Body({ .depth = kMaskedDepth,
            .characterId = kField,
            .matrix = translation(kFieldX * kTwips, kMaskedY * kTwips) }));
    tags.showFrame();
    tags.end();
    return file.serialize(Compression::Zlib);
}

// Fields made by the movie draw through the platform's text device, with the installed faces.
struct DeviceTextInstalled { };

struct OpenPolicy final : DrawAccessPolicy {
    bool contextOf(SObject&, const SecurityContext*& context, int32_t&, std::string&) override
    {
        context = nullptr;
        return true;
    }
    int32_t classifyAccess(const SecurityContext*, const SecurityContext*) override { return 1; }
    std::string urlOf(const SecurityContext*) override { return std::string(); }
};

struct MemorySurfaces final : BitmapDataHost {
    bool isValidBitmapSize(int32_t, int32_t) override { return true; }
    std::unique_ptr<PixelBuffer> createPixelBuffer(int32_t width, int32_t height, uint32_t format, uint32_t) override
    {
        return std::make_unique<PixelBuffer>(width, height, format);
    }
};

class DeviceTextDraw : public DeviceTextInstalled, public MovieStageFixture {
protected:
    DeviceTextDraw()
        : MovieStageFixture(deviceTextMovie(), 10, kWidth, kHeight, textDeviceMaker(false))
    {
        // The sprite places its field on the first frame tick.
        clock.advanceMs(1000.0 / 12 + 1);
        CorePlayer::DoPlay(&player, true);
    }
    SObject* atDepth(int32_t depth)
    {
        SObject* root = stage.getRoot()->firstChild();
        for (SObject* child = root ? root->firstChild() : nullptr; child; child = child->nextSibling()) {
            if (child->depth() == depth)
                return child;
        }
        return nullptr;
    }
    uint32_t onScreen(int32_t x, int32_t y) { return context.getScreenBuffer()->pixelAt(x, y) & 0xFFFFFF; }
    // The number of pixels of text ink inside the border of the field at (x0, y0) on the screen:
    // those much darker than the white background and the stage's.
    int32_t inkedPixels(int32_t x0, int32_t y0, int32_t width)
    {
        int32_t count = 0;
        for (int32_t y = 2; y < kFieldHeight - 2; ++y) {
            for (int32_t x = 2; x < width - 2; ++x) {
                const uint32_t c = onScreen(x0 + x, y0 + y);
                count += (c >> 16) + (c >> 8 & 0xFF) + (c & 0xFF) < 3 * 160;
            }
        }
        return count;
    }

    MemorySurfaces surfaces;
    OpenPolicy policy;
};

TEST_F(DeviceTextDraw, ASpriteDrawnIntoABitmapShowsItsFieldAsTheStageDoes)
{
    SObject* sprite = atDepth(kSpriteDepth);
    ASSERT_NE(sprite, nullptr);
    stage.paint();
    ASSERT_GT(inkedPixels(kFieldX, kSpriteY, kFieldWidth), 100) << "the stage shows the field's text";
    const images::Rgba shown = screen();

    // The sprite drawn into an opaque bitmap of the field's size, on the stage's list and then off
    // every list (through a list made for the draw): the field's pixels as the stage shows them.
    for (const bool onStage : { true, false }) {
        if (!onStage)
            removeObject(&player, sprite, false);
        auto* target
            = new BitmapDataSurface(&surfaces, kFieldWidth, kFieldHeight, false, 0xFF000000 | kBackground, false);
        int owner = 0;
        target->retain(reinterpret_cast<SObject*>(&owner));
        DrawAccessFailure failure;
        EXPECT_EQ(drawDisplayObject(*target, nullptr, *sprite, DrawTransform::identity(&rasterHost),
                      { 0, kFieldWidth, 0, kFieldHeight }, failure, -1, false, false, onStage ? &stage : nullptr,
                      rasterHost, policy),
            0);
        int32_t differing = 0;
        for (int32_t y = 0; y < kFieldHeight; ++y) {
            for (int32_t x = 0; x < kFieldWidth; ++x) {
                const uint32_t drawn = target->getPixel32(x, y) & 0xFFFFFF;
                const size_t at = (static_cast<size_t>(kSpriteY + y) * kWidth + kFieldX + x) * 4;
                const uint32_t shownPixel = uint32_t { shown.pixels[at] } << 16 | uint32_t { shown.pixels[at + 1] } << 8
                    | shown.pixels[at + 2];
                if (drawn != shownPixel && differing++ < 5)
                    ADD_FAILURE() << (onStage ? "on" : "off") << " the stage at " << x << "," << y << ": drawn "
                                  << std::hex << drawn << ", shown " << shownPixel;
            }
        }
        EXPECT_EQ(differing, 0) << (onStage ? "on" : "off") << " the stage";
        target->release(reinterpret_cast<SObject*>(&owner));
        target->release(nullptr);
        if (onStage) {
            // The stage is drawn as before.
            stage.invalidateAll();
            stage.paint();
            EXPECT_TRUE(screen().pixels == shown.pixels);
        }
    }
}

TEST_F(DeviceTextDraw, AFieldUnderATimelineMaskShowsItsTextInsideTheMaskOnly)
{
    stage.paint();
    ASSERT_GT(inkedPixels(kFieldX, kSpriteY, kMaskWidth), 50);
    // Inside the mask the masked field looks as the sprite's one; right of it the stage's background.
    for (int32_t y = 0; y < kFieldHeight; ++y) {
        for (int32_t x = 0; x < kMaskWidth; ++x)
            ASSERT_EQ(onScreen(kFieldX + x, kMaskedY + y), onScreen(kFieldX + x, kSpriteY + y)) << x << "," << y;
        for (int32_t x = kMaskWidth + 1; x < kFieldWidth; ++x)
            ASSERT_EQ(onScreen(kFieldX + x, kMaskedY + y), kBackground) << x << "," << y;
    }
}

} // namespace
} // namespace tapestry::test
