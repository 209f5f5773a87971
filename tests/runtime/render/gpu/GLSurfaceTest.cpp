/*
 * Checks how a GL surface reads its driver's abilities and how the display engines put pixels on
 * such a surface. The probe tests run against RecordingGL, whose version string, extension list,
 * integers and errors are scripted before the surface is probed, so a driver's quirk can be posed
 * without that driver. The configuration table and settings tests set fields of the surface or its
 * owner by hand and look at what the surface derives from them. The later Egl tests open a real
 * device, build an EglPlatformSurface on it, hand that surface to a CPU or GPU display context,
 * and read the presented pixels back.
 */
#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "runtime/render/gpu/GLEngines.h"
#include "runtime/render/gpu/GLPlatformSurface.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/RecordingGL.h"
#include "tests/runtime/render/gpu/TestSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>

namespace tapestry {
namespace {

using testing::RecordingGL;
using testing::TestSurface;
using testing::TestSurfaceOwner;

// Compares whole names, so a lookup of glBlitFramebuffer is not satisfied by a suffixed variant of
// it, or the other way round.
bool lookedUp(const TestSurface& surface, const std::string& name)
{
    return std::find(surface.lookedUp.begin(), surface.lookedUp.end(), name) != surface.lookedUp.end();
}

TEST(GLSurfaceProbeTest, MultisampleLevelNamesTheEntryPointsItLooksUp)
{
    struct Case {
        const char* version;
        const char* extensions;
        int32_t multisample;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        { "OpenGL ES 2.0", "GL_APPLE_framebuffer_multisample GL_EXT_discard_framebuffer", GLPlatformSurface::kAPPLE,
            { "glRenderbufferStorageMultisampleAPPLE", "glResolveMultisampleFramebufferAPPLE",
                "glDiscardFramebufferEXT" } },
        { "OpenGL ES 3.0 driver", "GL_EXT_whatever", GLPlatformSurface::kCore,
            { "glRenderbufferStorageMultisample", "glBlitFramebuffer", "glInvalidateFramebuffer" } },
    };
    for (const Case& c : cases) {
        RecordingGL recorder;
        recorder.version = c.version;
        recorder.extensions = c.extensions;
        recorder.integers[GL_MAX_SAMPLES] = { 0 };
        TestSurfaceOwner owner;
        TestSurface surface(&owner);
        ASSERT_TRUE(surface.probeGL()) << c.version;
        EXPECT_EQ(surface.framebufferMultisample, c.multisample) << c.version;
        for (const std::string& name : c.names)
            EXPECT_TRUE(lookedUp(surface, name)) << c.version << ": " << name;
        // Checks the opposite direction: nothing from the other family may be looked up. For the
        // core case a name must contain neither APPLE nor EXT. For the APPLE case both sides must
        // be false, so each name has to carry one of the two, as glDiscardFramebufferEXT does; a
        // plain glBlitFramebuffer there would fail.
        for (const std::string& name : surface.lookedUp)
            EXPECT_EQ(c.multisample == GLPlatformSurface::kCore,
                name.find("APPLE") == std::string::npos && name.find("EXT") == std::string::npos)
                << name;
    }
}

TEST(GLSurfaceProbeTest, VersionNeedsADigitOnBothSidesOfTheDot)
{
    struct Case {
        const char* version;
        int32_t major;
        int32_t minor;
    };
    // The first dot with digits on both sides decides. In the Mesa string that is 3.2, and the
    // later 22.3 is ignored. In "v. 12.34" the first dot has no digit before it, so the search
    // moves on and reads 12 and 34, which also shows that numbers of several digits are read
    // whole. With no such dot both numbers stay 0.
    const Case cases[] = {
        { "OpenGL ES 3.2 Mesa 22.3.6", 3, 2 },
        { "OpenGL ES-CM 1.1", 1, 1 },
        { "OpenGL ES .5", 0, 0 },
        { "OpenGL ES 2.", 0, 0 },
        { "no version", 0, 0 },
        { "v. 12.34", 12, 34 },
    };
    for (const Case& c : cases) {
        RecordingGL recorder;
        recorder.version = c.version;
        TestSurfaceOwner owner;
        TestSurface surface(&owner);
        // The result is not asserted, since only the parsed numbers matter here and some of these
        // strings hold no usable version.
        surface.probeGL();
        EXPECT_EQ(surface.glMajor, c.major) << c.version;
        EXPECT_EQ(surface.glMinor, c.minor) << c.version;
    }
}

TEST(GLSurfaceProbeTest, OnlyTheNvFormOfFramebufferFetchIsTaken)
{
    const std::pair<const char*, int32_t> cases[] = {
        { "GL_EXT_shader_framebuffer_fetch", 0 },
        { "GL_APPLE_shader_framebuffer_fetch", 0 },
        { "GL_NV_shader_framebuffer_fetch", GLPlatformSurface::kNV },
    };
    for (const auto& [extensions, level] : cases) {
        RecordingGL recorder;
        recorder.extensions = extensions;
        TestSurfaceOwner owner;
        TestSurface surface(&owner);
        ASSERT_TRUE(surface.probeGL());
        EXPECT_EQ(surface.framebufferFetch, level) << extensions;
    }
}

TEST(GLSurfaceProbeTest, NoExtensionStringFailsAndInitializeCloses)
{
    RecordingGL recorder;
    // Leaves the recorder without an extension string at all, which is a different case from a
    // string that lists nothing of interest.
    recorder.extensions.reset();
    TestSurfaceOwner owner;
    TestSurface surface(&owner);
    SurfaceSettings settings;
    EXPECT_FALSE(surface.initialize(settings));
}

TEST(GLSurfaceProbeTest, ASampleCountWhoseStorageRaisesAnErrorIsNotOffered)
{
    RecordingGL recorder;
    recorder.version = "OpenGL ES 3.0";
    recorder.integers[GL_MAX_SAMPLES] = { 4 };
    // Argument 1 of glRenderbufferStorageMultisample is the sample count, so a request for 3
    // samples is the one that raises an error. GL_MAX_SAMPLES is 4, so 3 is within the driver's
    // stated range and only the error can rule it out.
    recorder.raiseAfter = [](const testing::GLCall& call) -> GLenum {
        return call.name == "RenderbufferStorageMultisample" && call.arg(1) == 3 ? GL_INVALID_OPERATION : 0;
    };
    TestSurfaceOwner owner;
    TestSurface surface(&owner);
    ASSERT_TRUE(surface.probeGL());
    std::vector<int32_t> offered;
    for (const SampleConfig& config : surface.sampleConfigs())
        offered.push_back(config.colourSamples);
    EXPECT_EQ(offered, (std::vector<int32_t> { 0, 2, 4 }));
    const testing::GLCall* storage = recorder.last("RenderbufferStorageMultisample");
    ASSERT_NE(storage, nullptr);
    // Arguments 3 and 4 are the width and height: the trial storage is a small 16 x 16 one.
    EXPECT_EQ(storage->arg(3), 16);
    EXPECT_EQ(storage->arg(4), 16);
}

TEST(GLSurfaceProbeTest, ADriverThatAnswersErrorsForeverDoesNotHoldTheProbe)
{
    RecordingGL recorder;
    recorder.version = "OpenGL ES 3.0";
    recorder.integers[GL_MAX_SAMPLES] = { 8 };
    // A loop that calls glGetError until it answers no error would drain all 100000 entries. The
    // bound of 1000 calls below shows that the probe gives up long before that, and it still has
    // to succeed with a single configuration left, although the driver claims 8 samples.
    recorder.errors.assign(100000, GL_INVALID_OPERATION);
    TestSurfaceOwner owner;
    TestSurface surface(&owner);
    ASSERT_TRUE(surface.probeGL());
    EXPECT_EQ(surface.sampleConfigs().size(), 1u);
    EXPECT_LT(recorder.count("GetError"), 1000u);
}

TEST(GLSurfaceConfigTableTest, LevelsAboveTheMaximumAreNeverPlacedAndEmptyLevelsInherit)
{
    TestSurfaceOwner owner;
    TestSurface surface(&owner);
    surface.maxLevel = 2;
    surface.offscreenMultisample = 1;
    surface.screenMultisample = 1;
    // The second field is the colour sample count. The level field is left at 0 because the
    // surface works the level out from the samples: 2 gives level 1, 4 gives level 2 and 8 gives
    // level 3.
    surface.setSampleConfigs({ SampleConfig {}, SampleConfig { 0, 2, 0, 0, 0 }, SampleConfig { 0, 8, 0, 0, 0 } });
    surface.buildConfigTable();
    // Kind 0 is the offscreen one and kind 1 the screen. Both multisample fields are 1 at this
    // point, so the two rows must come out alike.
    for (int32_t kind = 0; kind < 2; ++kind) {
        EXPECT_EQ(surface.config(kind, 0).level, 0);
        EXPECT_EQ(surface.config(kind, 1).colourSamples, 2);
        // The 8-sample configuration is level 3, above the maximum: levels 2 and 3 inherit level 1's.
        EXPECT_EQ(surface.config(kind, 2).colourSamples, 2);
        EXPECT_EQ(surface.config(kind, 3).colourSamples, 2);
    }
    // Four samples take level 2; a later two-sample one does not replace level 1.
    surface.setSampleConfigs({ SampleConfig { 0, 4, 0, 0, 0 }, SampleConfig { 0, 2, 0, 0, 0 } });
    // The table is rebuilt after every change of its inputs, before anything is read from it. The
    // 4-sample entry now stands first in the list, so placement has to follow the sample count and
    // not the position.
    surface.buildConfigTable();
    EXPECT_EQ(surface.config(0, 2).colourSamples, 4);
    EXPECT_EQ(surface.config(0, 1).colourSamples, 2);
    // The screen kind refuses samples while its multisample byte is 0.
    surface.screenMultisample = 0;
    // Only the screen row falls back to level 0. The offscreen row keeps its 4 samples, so the two
    // fields act independently.
    surface.buildConfigTable();
    EXPECT_EQ(surface.config(1, 2).level, 0);
    EXPECT_EQ(surface.config(0, 2).colourSamples, 4);
}

TEST(GLSurfaceSettingsTest, RefreshReportsWhatChanged)
{
    RecordingGL recorder;
    TestSurfaceOwner owner;
    TestSurface surface(&owner);
    SurfaceSettings settings;
    ASSERT_TRUE(surface.initialize(settings));
    // Starts from a clean set of flags, so that nothing left by initialize can be mistaken for a
    // change.
    surface.clearChangeFlags();
    EXPECT_EQ(surface.refreshSettings(settings), 0);
    // The change is made in the owner's settings, which is where refreshSettings has to find it.
    owner.settings.width = 640;
    EXPECT_EQ(surface.refreshSettings(settings), GLPlatformSurface::kChangedSize);
    owner.settings.redBits = 5;
    owner.settings.renderer = 1;
    // The size flag is expected again although the width did not change a second time: flags pile
    // up over refreshes until clearChangeFlags is called.
    EXPECT_EQ(surface.refreshSettings(settings),
        GLPlatformSurface::kChangedSize | GLPlatformSurface::kChangedColour | GLPlatformSurface::kChangedRenderer);
    surface.clearChangeFlags();
    owner.settings.forceRecreate = 1;
    // After the clear only the view flag appears. The width, colour and renderer changes were
    // already taken over and are not reported twice.
    EXPECT_EQ(surface.refreshSettings(settings), GLPlatformSurface::kChangedView);
    owner.fail = true;
    // Tests the one bit instead of the whole value, because the flags were not cleared since the
    // last refresh and others may still be set.
    EXPECT_TRUE(surface.refreshSettings(settings) & GLPlatformSurface::kChangeFailed);
}

TEST(EglPlatformSurfaceTest, TheLastFourIdsAreFiveSixFiveBitsInThirtyTwoBitPixels)
{
    const DrawableConfig* table = host::EglPlatformSurface::configTable();
    // An id doubles as the index of its row, so a row inserted or moved without renumbering fails
    // here.
    for (int32_t id = 0; id < host::EglPlatformSurface::kConfigCount; ++id)
        EXPECT_EQ(table[id].id, id);
    for (int32_t id = 28; id < 32; ++id) {
        EXPECT_EQ(table[id].redBits, 5);
        EXPECT_EQ(table[id].greenBits, 6);
        EXPECT_EQ(table[id].totalBits, 32);
        EXPECT_EQ(table[id].colourSamples, 4);
    }
    EXPECT_EQ(table[7].totalBits, 16);
    EXPECT_EQ(table[26].retained, 1);
    EXPECT_EQ(table[29].retained, 0);
}

// The probe on the machine's own driver (Mesa's software rasterizer in CI): it runs for real and logs
// what it found.
TEST(EglPlatformSurfaceTest, ProbesTheDriverForReal)
{
    auto device = host::EglDevice::open();
    ASSERT_TRUE(device.ok()) << device.error().message;
    TestSurfaceOwner owner(64, 48);
    DeviceProfile profile;
    // The device is declared before the surface and is therefore destroyed after it. The double
    // dereference unwraps first the result and then the pointer it holds.
    host::EglPlatformSurface surface(&owner, **device, profile);
    SurfaceSettings settings;
    ASSERT_TRUE(surface.initialize(settings));
    std::cout << (*device)->describe() << "; GL " << surface.glMajor << "." << surface.glMinor << ", vendor "
              << surface.vendor << ", maxSize " << surface.maxSize << ", levels: fbo " << surface.framebufferObject
              << " blit " << surface.framebufferBlit << " multisample " << surface.framebufferMultisample << " discard "
              << surface.discardFramebuffer << " bgra " << surface.bgra << " fetch " << surface.framebufferFetch
              << " packedDepthStencil " << int(surface.packedDepthStencil) << "\n";
    std::cout << "sample configurations:";
    for (const SampleConfig& config : surface.sampleConfigs())
        std::cout << " {level " << config.level << ", " << config.colourSamples << " colour, " << config.coverageSamples
                  << " coverage}";
    std::cout << "\n";
    // The driver differs from machine to machine, so most of these checks are lower bounds or
    // tests for presence.
    EXPECT_GE(surface.glMajor, 2);
    EXPECT_GT(surface.maxSize, 0);
    EXPECT_NE(surface.framebufferObject, 0);
    EXPECT_FALSE(surface.sampleConfigs().empty());
    EXPECT_EQ(surface.maxLevel, 2);
    // The device profile's system version (9.3) turns projective lookups off.
    EXPECT_EQ(surface.projectiveLookup, 0);
    // glDrawArrays belongs to every OpenGL ES version, yet the lookup answers null for it. A null
    // from lookupEntryPoint therefore does not prove that the driver lacks the function.
    EXPECT_EQ(surface.lookupEntryPoint("glDrawArrays"), nullptr);
    EXPECT_NE(surface.lookupEntryPoint("glBlitFramebuffer"), nullptr);
    int32_t count = 0;
    EXPECT_NE(surface.platformData(count), nullptr);
    EXPECT_GT(count, 0);

    // New drawable properties give the renderbuffer new storage, and the next attach is forced.
    ASSERT_TRUE(surface.createRenderbuffer());
    EXPECT_TRUE(surface.storageFresh());
    testing::TestHost host;
    testing::TestGLContext context(nullptr, &host, 64, 48);
    GLFramebuffer framebuffer(context);
    // The attach reports false here but still uses up the fresh mark. That has to happen before
    // the steps below, or the final check could pass on the mark left by the first
    // createRenderbuffer.
    EXPECT_FALSE(surface.attachToFramebuffer(framebuffer));
    EXPECT_FALSE(surface.storageFresh());
    // With unchanged properties a second call succeeds but keeps the old storage, so the mark
    // stays down.
    ASSERT_TRUE(surface.createRenderbuffer());
    EXPECT_FALSE(surface.storageFresh());
    surface.setDrawableProperties(0, 20);
    EXPECT_EQ(surface.configId(0), 20);
    ASSERT_TRUE(surface.createRenderbuffer());
    EXPECT_TRUE(surface.storageFresh());
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// The engines on the machine's own driver: both come up, and what the CPU engine presents is the
// staging pixels exactly.
TEST(EglEnginesTest, TheCpuEnginePresentsTheStagingPixelsExactly)
{
    auto device = host::EglDevice::open();
    ASSERT_TRUE(device.ok()) << device.error().message;
    TestSurfaceOwner owner(96, 64);
    DeviceProfile profile;
    testing::TestHost host;
    {
        // Lives in its own scope so that the GPU context and its surface are gone before the CPU
        // context is made over the same owner and device.
        GLGPUDisplayContext gpu(std::make_unique<host::EglPlatformSurface>(&owner, **device, profile), &host, 96, 64);
        EXPECT_TRUE(gpu.initialise());
        EXPECT_TRUE(gpu.surfaceValid());
        // Without its renderer the GPU engine presents the cleared screen (white without a stage),
        // and its snapshot reads that back.
        gpu.present(0);
        std::unique_ptr<PixelBuffer> snapshot(gpu.snapshotScreen());
        ASSERT_NE(snapshot, nullptr);
        // The GPU snapshot must not be a view, in contrast to the CPU engine's snapshot at the end
        // of this test.
        EXPECT_EQ(dynamic_cast<PixelBufferView*>(snapshot.get()), nullptr);
        ASSERT_TRUE(snapshot->lockPixels(nullptr, 0));
        EXPECT_EQ(*reinterpret_cast<const uint32_t*>(snapshot->baseAddress()), 0xffffffffu);
        // Reads the last pixel, row 63 and byte 95 * 4 = 380 within it, so together with the first
        // pixel both ends of the image are covered. The row step comes from rowBytes because a row
        // may be longer than its pixels.
        EXPECT_EQ(*reinterpret_cast<const uint32_t*>(snapshot->baseAddress() + 63 * snapshot->rowBytes() + 95 * 4),
            0xffffffffu);
        snapshot->unlockPixels(0);
    }
    GLCPUDisplayContext cpu(std::make_unique<host::EglPlatformSurface>(&owner, **device, profile), &host, 96, 64);
    ASSERT_TRUE(cpu.initialise());
    PixelBuffer* screen = cpu.getScreenBuffer();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->lockPixels(nullptr, 0));
    for (int32_t y = 0; y < 64; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(screen->baseAddress() + y * screen->rowBytes());
        for (int32_t x = 0; x < 96; ++x) {
            // Alpha varies over the image and the other channels never exceed it, which keeps
            // every pixel a valid premultiplied colour. At x = 37, y = 0 alpha is 259 & 0xff = 3,
            // red 111 % 4 = 3, green 0 and blue 37 % 4 = 1, giving 0x03030001. The + 1 avoids a
            // division by zero where alpha is 0, as at x = 36, y = 4, and makes the colours 0
            // there.
            const uint32_t alpha = (x * 7 + y) & 0xff;
            const uint32_t red = (x * 3) % (alpha + 1);
            const uint32_t green = y % (alpha + 1);
            const uint32_t blue = (x + y) % (alpha + 1);
            row[x] = alpha << 24 | red << 16 | green << 8 | blue;
        }
    }
    std::vector<uint32_t> expected(96 * 64);
    // Copies the image in one piece, which relies on rows of exactly 96 * 4 = 384 bytes with no
    // padding. The copy is taken under the lock and before the present, so the comparison does not
    // depend on what the staging buffer holds later.
    std::memcpy(expected.data(), screen->baseAddress(), expected.size() * 4);
    screen->unlockPixels(0);
    cpu.present(0);
    int32_t width = 0;
    int32_t height = 0;
    const uint32_t* frame = cpu.platformSurface()->presentedFrame(width, height);
    ASSERT_NE(frame, nullptr);
    // The size checks are assertions because the comparison reads 96 * 64 pixels from the frame
    // and would run past the end of a smaller one.
    ASSERT_EQ(width, 96);
    ASSERT_EQ(height, 64);
    EXPECT_EQ(std::vector<uint32_t>(frame, frame + expected.size()), expected);

    // A dirty rectangle alone replaces only its pixels of the retained screen.
    ASSERT_TRUE(screen->lockPixels(nullptr, 0));
    auto* row = reinterpret_cast<uint32_t*>(screen->baseAddress() + 10 * screen->rowBytes());
    row[20] = 0xff00ff00u;
    expected[10 * 96 + 20] = 0xff00ff00u;
    screen->unlockPixels(0);
    host.hasStage = true;
    host.screenRect = host.stageRect = SRECT { 0, 96, 0, 64 };
    // SRECT lists xmin, xmax, ymin, ymax, so this covers columns 16 to 32 and rows 8 to 12. The
    // changed pixel at column 20, row 10 lies inside it. One rectangle should cost one quad.
    host.dirty = { SRECT { 16, 32, 8, 12 } };
    cpu.present(0);
    EXPECT_EQ(cpu.quadsDrawn(), 1);
    frame = cpu.platformSurface()->presentedFrame(width, height);
    // Comparing the whole frame also proves that the pixels outside the rectangle survived from
    // the previous present.
    EXPECT_EQ(std::vector<uint32_t>(frame, frame + expected.size()), expected);
    // The CPU engine's snapshot is a view over its staging pixels.
    std::unique_ptr<PixelBuffer> snapshot(cpu.snapshotScreen());
    ASSERT_NE(dynamic_cast<PixelBufferView*>(snapshot.get()), nullptr);
    ASSERT_TRUE(snapshot->lockPixels(nullptr, 0));
    EXPECT_EQ(
        *reinterpret_cast<const uint32_t*>(snapshot->baseAddress() + 10 * snapshot->rowBytes() + 20 * 4), 0xff00ff00u);
    snapshot->unlockPixels(0);
}

// A resize on the driver: the drawable, the staging texture and the presented frame take the new size.
TEST(EglEnginesTest, AResizeRemakesTheDrawableAndTheStagingTexture)
{
    auto device = host::EglDevice::open();
    ASSERT_TRUE(device.ok()) << device.error().message;
    TestSurfaceOwner owner(64, 32);
    testing::TestHost host;
    GLCPUDisplayContext cpu(
        std::make_unique<host::EglPlatformSurface>(&owner, **device, DeviceProfile {}), &host, 64, 32);
    ASSERT_TRUE(cpu.initialise());
    EXPECT_FALSE(cpu.needsResize(64, 32, 64, 32));
    owner.settings.width = 48;
    owner.settings.height = 80;
    // The arguments are the same as in the call above. Only the owner's settings differ, so
    // needsResize has to consult them as well.
    EXPECT_TRUE(cpu.needsResize(64, 32, 64, 32));
    ASSERT_TRUE(cpu.resize(48, 80, 48, 80));
    EXPECT_FALSE(cpu.needsResize(48, 80, 48, 80));
    // The screen buffer is asked for after the resize, since the staging pixels are remade with
    // the new size.
    PixelBuffer* screen = cpu.getScreenBuffer();
    ASSERT_EQ(screen->width(), 48);
    ASSERT_EQ(screen->height(), 80);
    ASSERT_TRUE(screen->lockPixels(nullptr, 0));
    // Writes the column into the low byte and the row into the next one. Both stay below 256, so
    // no two pixels are equal and a shifted or flipped frame shows up.
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 48; ++x)
            reinterpret_cast<uint32_t*>(screen->baseAddress() + y * screen->rowBytes())[x] = 0xff000000u | y << 8 | x;
    screen->unlockPixels(0);
    cpu.present(0);
    int32_t width = 0;
    int32_t height = 0;
    const uint32_t* frame = cpu.platformSurface()->presentedFrame(width, height);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(width, 48);
    EXPECT_EQ(height, 80);
    // The last pixel, index 3839, must be 0xFF004F2F. With the first pixel below it pins down both
    // row length and direction: a vertically flipped frame would start with 0xFF004F00.
    EXPECT_EQ(frame[79 * 48 + 47], 0xff000000u | 79 << 8 | 47);
    EXPECT_EQ(frame[0], 0xff000000u);
}

} // namespace
} // namespace tapestry
