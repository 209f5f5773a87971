// A device-font field inside a cached sprite, painted by the stage's render driver once through the
// software raster and once through the GPU renderer on the machine's own GL driver: the field's text
// shows in the sprite's surface on both, within two levels a channel.

#include "platform/host/app/DeviceProfile.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "platform/ios/text/TextDevice.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/render/bitmaps/ColorMatrixFilter.h"
#include "runtime/render/bitmaps/DropShadowFilter.h"
#include "runtime/render/gpu/GLEngines.h"
#include "runtime/render/gpu/GLRenderer.h"
#include "tests/runtime/display/MovieStageFixture.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/TestSurface.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tapestry::test {
namespace {

constexpr int32_t kTwips = 20;
constexpr int32_t kWidth = 240;
constexpr int32_t kHeight = 64;
constexpr uint32_t kStageColour = 0x404850;
// The field, 200 x 30 pixels, in the sprite at (20, 14).
constexpr int32_t kFieldWidth = 200;
constexpr int32_t kFieldHeight = 30;

enum : uint16_t { kFont = 1, kField, kSprite };

std::vector<uint8_t> cachedFieldMovie()
{
    using namespace moviefile;
    MovieFile file(10, SRECT { 0, kWidth * kTwips, 0, kHeight * kTwips }, 12);
    TagList& tags = file.tags();
    tags.tag(kSetBackgroundColor, setBackgroundColorBody(kStageColour));
    FontDefinition font;
    font.id = kFont;
    font.name = "_sans";
    font.flags = 0x04;
    tags.tag(kDefineFont2, defineFont2Body(font), HeaderForm::Long);
    EditTextDefinition field;
    field.id = kField;
    field.bounds = SRECT { 0, kFieldWidth * kTwips, 0, kFieldHeight * kTwips };
    // Read-only, no border: light text on the stage's colour, in device fonts.
    field.flags = 0x08;
    field.fontId = kFont;
    field.fontHeight = 20 * kTwips;
    field.color = 0xFFD8D4CC;
    field.initialText = "Tapestry Sample Course";
    tags.tag(kDefineEditText, defineEditTextBody(field), HeaderForm::Long);
    TagList sprite;
    sprite.tag(kPlaceObject2, placeObject2Body({ .depth = 1, .characterId = kField }));
    sprite.showFrame();
    sprite.end();
    tags.tag(kDefineSprite, defineSpriteBody(kSprite, sprite), HeaderForm::Long);
    tags.tag(kPlaceObject2,
        placeObject2Body({ .depth = 1, .characterId = kSprite, .matrix = translation(20 * kTwips, 14 * kTwips) }));
    tags.showFrame();
    tags.end();
    return file.serialize(Compression::Zlib);
}

struct DeviceTextFacesInstalled { };

class DeviceTextGpuStage : public DeviceTextFacesInstalled, public MovieStageFixture {
protected:
    DeviceTextGpuStage()
        : MovieStageFixture(cachedFieldMovie(), 10, kWidth, kHeight, textDeviceMaker(false))
    {
        // The sprite places its field on the first frame tick.
        clock.advanceMs(1000.0 / 12 + 1);
        CorePlayer::DoPlay(&player, true);
    }
    void TearDown() override
    {
        stage.setGpuRenderer(&context);
        gl.reset();
        device.reset();
    }
    SObject* sprite()
    {
        SObject* root = stage.getRoot()->firstChild();
        return root ? root->firstChild() : nullptr;
    }
    DisplaySurface* surfaceOf(SObject* node)
    {
        DisplaySurface* own = node->filterSurface();
        if (!own) {
            own = new DisplaySurface(&stage, &player, &rasterHost, nullptr, nullptr);
            own->addRef();
            node->setFilterSurface(own);
        }
        node->invalidate(SObject::kNeedsRedraw);
        return own;
    }
    // The stage painted whole by the software context (0xRRGGBB, rows top-down).
    std::vector<uint32_t> paintSoftware()
    {
        stage.setGpuRenderer(&context);
        stage.invalidateAll();
        stage.paint();
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                out.push_back(context.getScreenBuffer()->pixelAt(x, y) & 0xffffff);
        return out;
    }
    // The stage painted whole by the GL context, as it presents it.
    std::vector<uint32_t> paintGpu()
    {
        if (!gl) {
            auto opened = host::EglDevice::open();
            EXPECT_TRUE(opened.ok()) << opened.error().message;
            if (!opened.ok())
                return {};
            device = std::move(*opened);
            gl = std::make_unique<GLGPUDisplayContext>(
                std::make_unique<host::EglPlatformSurface>(&owner, *device, profile), &testHost, kWidth, kHeight);
            EXPECT_TRUE(gl->initialise());
        }
        stage.setGpuRenderer(gl.get());
        stage.invalidateAll();
        stage.paint();
        gl->present(0);
        int32_t w = 0, h = 0;
        const uint32_t* frame = gl->glSurface()->presentedFrame(w, h);
        std::vector<uint32_t> out;
        if (!frame || w != kWidth || h != kHeight)
            return out;
        for (int32_t i = 0; i < w * h; ++i)
            out.push_back(frame[i] & 0xffffff);
        return out;
    }
    // Pixels off by more than `levels` in a channel, the largest difference, and the pixels of the
    // software frame lighter than the stage's colour (the text).
    static int32_t differences(const std::vector<uint32_t>& software, const std::vector<uint32_t>& gpu, int32_t levels,
        int32_t& largest, int32_t& inked)
    {
        int32_t different = 0;
        largest = 0;
        inked = 0;
        for (size_t i = 0; i < software.size() && i < gpu.size(); ++i) {
            int32_t worst = 0;
            for (int32_t shift = 0; shift < 24; shift += 8)
                worst = std::max(
                    worst, std::abs(int32_t((software[i] >> shift) & 255) - int32_t((gpu[i] >> shift) & 255)));
            largest = std::max(largest, worst);
            different += worst > levels ? 1 : 0;
            inked += ((software[i] >> 8) & 255) > 0x80 ? 1 : 0;
        }
        return different;
    }

    std::unique_ptr<host::EglDevice> device;
    testing::TestSurfaceOwner owner { kWidth, kHeight };
    DeviceProfile profile;
    testing::TestHost testHost;
    std::unique_ptr<GLGPUDisplayContext> gl;
};

// The field's runs go into the sprite's texture as they go onto the stage: cached alone, under a
// filter the GPU runs, and under a drop shadow of whole pixels (the frame's labels' shadow).
TEST_F(DeviceTextGpuStage, AFieldInACachedSpriteShowsOnTheGpuAsTheSoftwareRasterDrawsIt)
{
    struct Case {
        const char* name;
        void (*decorate)(DisplaySurface& surface);
        // The levels a channel may differ by.
        int32_t levels = 2;
    };
    const Case cases[] = {
        { "cached as a bitmap", [](DisplaySurface& surface) { surface.setCacheAsBitmap(true); } },
        { "an identity colour matrix",
            [](DisplaySurface& surface) {
                FilterList list;
                list.append(new ColorMatrixFilter());
                surface.setFilters(std::move(list));
            } },
        // The shadow's composite samples both textures smoothly at texture coordinates of medium
        // precision: where the driver keeps them in 16 bits they stray by up to a twentieth of a
        // pixel across the sprite (up to 18 levels at glyph edges here; the text missing is 150).
        { "a drop shadow two pixels right",
            [](DisplaySurface& surface) {
                auto* shadow = new DropShadowFilter();
                shadow->angle = 0;
                shadow->distance = 2;
                shadow->blurX = shadow->blurY = 0;
                shadow->colour = 0xff000000;
                FilterList list;
                list.append(shadow);
                surface.setFilters(std::move(list));
            },
            24 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SObject* node = sprite();
        ASSERT_NE(node, nullptr);
        c.decorate(*surfaceOf(node));
        // The first paint makes the surface; the second draws it as every later frame does.
        paintSoftware();
        const std::vector<uint32_t> software = paintSoftware();
        paintGpu();
        const std::vector<uint32_t> gpu = paintGpu();
        ASSERT_EQ(gpu.size(), software.size());
        ASSERT_NE(node->filterSurface(), nullptr);
        EXPECT_TRUE(node->filterSurface()->enabled());
        int32_t largest = 0, inked = 0;
        EXPECT_EQ(differences(software, gpu, c.levels, largest, inked), 0) << "largest difference " << largest;
        EXPECT_GT(inked, 300) << "the software frame shows the text";
    }
}

} // namespace
} // namespace tapestry::test
