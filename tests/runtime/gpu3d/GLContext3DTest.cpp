/*
 * Drives the OpenGL side of the 3D context against a recording GL, which keeps calls by name and
 * arguments and lets a test set the limits, queue errors or raise one after a chosen call. Tests
 * of the probe build their own device, because they vary what it sees; GLDeviceTest supplies a
 * probed device, and GLDrawPathTest adds a program, buffers and a first clear so that a draw can
 * run. The usual course is to set state, clear the record, act, and then count calls or read
 * arguments. Device capabilities and cached GL state carry over from one step of a test to the
 * next, so the order of the blocks matters.
 */
#include "runtime/gpu3d/GLBuffers3D.h"
#include "runtime/gpu3d/GLProgram3D.h"
#include "runtime/gpu3d/GLRenderTarget.h"
#include "runtime/gpu3d/GLTextures3D.h"
#include "runtime/gpu3d/GLVideoTexture.h"
#include "runtime/gpu3d/VgalProgram.h"
#include "runtime/render/gpu/GLPlatformSurface.h"
#include "tests/runtime/gpu3d/GLTestPlatform.h"
#include "tests/runtime/gpu3d/RecordingContext3D.h"
#include "tests/runtime/gpu3d/VgalAssembler.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using testing::answerLimits;
using testing::RecordingGL;
using testing::TestGLPlatform;
using namespace testing;

// Runs the probe once per table row and checks both its result and the profile left behind. A
// request of -1 lets the probe choose; a definite request is only accepted or refused, and the
// device keeps the requested number even when refused.
TEST(GLContext3DTest, ProbeChoosesTheProfileFromLimitsAndExtensions)
{
    const std::set<std::string> all
        = { "GL_OES_texture_half_float", "GL_OES_texture_half_float_linear", "GL_OES_standard_derivatives" };
    const std::set<std::string> noDerivatives = { "GL_OES_texture_half_float", "GL_OES_texture_half_float_linear" };
    struct Case {
        int32_t major;
        int32_t maxTexture;
        int32_t fragmentVectors;
        int32_t attributes;
        std::set<std::string> extensions;
        int32_t requested;
        bool ok;
        int32_t profile;
    };
    // Rows differ from a neighbour in few values, so each shows what tips the choice. Under major
    // 2 a texture limit of 2048 gives profile 1, 4096 gives 3, and 4096 without derivatives gives
    // 2. Under major 3 the full limits give 5, while 199 fragment vectors or 15 attributes drop it
    // to 4. The last two rows bracket the boundary: 199 refuses profile 5 and 200 accepts it. A
    // texture limit of 1024 fits no profile, so -1 stays.
    const Case cases[] = {
        { 2, 2048, 224, 16, all, -1, true, 1 },
        { 2, 4096, 224, 16, all, -1, true, 3 },
        { 2, 4096, 224, 16, noDerivatives, -1, true, 2 },
        { 3, 4096, 224, 16, {}, -1, true, 5 },
        { 3, 4096, 199, 16, {}, -1, true, 4 },
        { 3, 4096, 224, 15, {}, -1, true, 4 },
        { 2, 4096, 224, 16, all, 4, false, 4 },
        { 2, 1024, 224, 16, all, -1, false, -1 },
        { 2, 2048, 224, 16, all, 2, false, 2 },
        { 2, 4096, 224, 16, noDerivatives, 3, false, 3 },
        { 3, 4096, 199, 16, {}, 5, false, 5 },
        { 3, 4096, 200, 16, {}, 5, true, 5 },
    };
    for (const Case& c : cases) {
        // Each row gets a new recorder and device, so no limit or cached result reaches the next
        // row. The device is not handed the recorder, so the recorder must exist and have its
        // answers before the probe runs.
        RecordingGL gl;
        answerLimits(gl, c.maxTexture);
        // Written after answerLimits, so the row's own values stand whatever that helper filled
        // in.
        gl.integers[0x8DFD] = { c.fragmentVectors };
        gl.integers[0x8869] = { c.attributes };
        TestGLPlatform platform;
        platform.major = c.major;
        platform.extensions = c.extensions;
        GLContext3D device(&platform, c.requested);
        EXPECT_EQ(device.probeCapabilities(), c.ok) << c.major << " " << c.maxTexture << " " << c.requested;
        EXPECT_EQ(device.profile(), c.profile) << c.major << " " << c.maxTexture << " " << c.requested;
    }
}

// Probes three devices in turn: one with plain limits, one that reports PowerVR strings and one
// that reports Adreno strings. The vendor and renderer strings have to be set before the probe,
// because the quirk flags checked here come out of it.
TEST(GLContext3DTest, ProbeLimitsFormatsQuirksAndCompressionFlags)
{
    RecordingGL gl;
    answerLimits(gl);
    // This query answers a pair of unequal numbers. The largest back buffer expected below is
    // 2048, the smaller of the two, so a probe that took only the first would give 4096 and fail.
    gl.integers[0x0D3A] = { 4096, 2048 };
    TestGLPlatform platform;
    platform.extensions = { "GL_EXT_texture_compression_s3tc", "GL_EXT_texture_compression_dxt1" };
    GLContext3D device(&platform, Context3DState::kBaseline);
    ASSERT_TRUE(device.probeCapabilities());
    EXPECT_EQ(device.capabilities().maxTextureSize, 2048);
    EXPECT_EQ(device.maxBackBufferDimension(), 2048);
    EXPECT_EQ(device.capabilities().compressionFlags, 0x11u);
    EXPECT_EQ(device.capabilities().maxCubeTextureSize, 1024);
    EXPECT_EQ(device.capabilities().useBufferObjects, 1);
    EXPECT_EQ(device.glFormat(1).internalFormat, static_cast<GLenum>(GL_RGBA));
    // The half-float entry is filled in although this platform lists no half-float extension, so
    // having a table entry does not show that the device offers the extension. The Adreno device
    // below gets a different entry for the same format number because its major version is 3.
    EXPECT_EQ(device.glFormat(2).pixelType, 0x8D61u);
    EXPECT_EQ(device.glFormat(4).internalFormat, 0u);
    // PowerVR with PVRTC and s3tc: DXT5 is there, so the PVRTC alpha bit goes.
    RecordingGL second;
    answerLimits(second);
    second.vendor = "Imagination Technologies";
    second.renderer = "PowerVR SGX 543MP2";
    second.integers[0x8DFB] = { 128 }; // the exact SGX 543 test does not match: the limits are read
    TestGLPlatform pvr;
    pvr.extensions = { "GL_IMG_texture_compression_pvrtc", "GL_EXT_texture_compression_s3tc",
        "GL_OES_texture_half_float", "GL_OES_texture_half_float_linear", "GL_OES_standard_derivatives" };
    GLContext3D sgx(&pvr, Context3DState::kAutomatic);
    ASSERT_TRUE(sgx.probeCapabilities());
    // The s3tc extension gives 0x11, as on the first device, and PVRTC would add 0x44. Together
    // that is 0x55; without the alpha bit 0x40 it is 0x15.
    EXPECT_EQ(sgx.capabilities().compressionFlags, 0x15u);
    EXPECT_EQ(sgx.profile(), Context3DState::kBaselineExtended);
    EXPECT_EQ(sgx.capabilities().forceCubeMipNearest, 1);
    EXPECT_EQ(sgx.capabilities().shadowSmallBuffers, 1);
    // Adreno keeps buffers in client memory; ES 3 has half floats in its own table.
    RecordingGL third;
    answerLimits(third);
    third.vendor = "Qualcomm";
    third.renderer = "Adreno (TM) 330";
    TestGLPlatform adreno;
    adreno.major = 3;
    GLContext3D qualcomm(&adreno, Context3DState::kAutomatic);
    ASSERT_TRUE(qualcomm.probeCapabilities());
    EXPECT_EQ(qualcomm.capabilities().useBufferObjects, 0);
    EXPECT_EQ(qualcomm.capabilities().rebindBuffersAlways, 1);
    // No extension was added to this platform, so these flags do not depend on the test listing
    // one.
    EXPECT_EQ(qualcomm.capabilities().compressionFlags, 0x88u);
    EXPECT_EQ(qualcomm.glFormat(2).internalFormat, 0x881Au);
}

// Covers driverInfo with and without a current context, and then who is recorded as owner of the
// context lock after a series of guards. The guards share one platform and run in a fixed order:
// each check depends on the owner that the guards before it left.
TEST(GLContext3DTest, DriverInfoAndTheGuardReportContextFailuresAndOwnership)
{
    EXPECT_TRUE(GLContext3D::renderModeHasBackEnd(0));
    EXPECT_FALSE(GLContext3D::renderModeHasBackEnd(1));
    EXPECT_FALSE(GLContext3D::renderModeHasBackEnd(3));
    RecordingGL gl;
    answerLimits(gl);
    TestGLPlatform platform;
    GLContext3D device(&platform, Context3DState::kBaseline);
    std::string text;
    device.driverInfo(text);
    EXPECT_EQ(text, "OpenGL");
    platform.current = false;
    // The same string is passed again and comes back replaced, not appended to. A context that
    // cannot be made current is reported in the text itself.
    device.driverInfo(text);
    EXPECT_EQ(text, "OpenGL (Context Failed)");
    platform.current = true;
    // Two resource operations of one device: the second sees no change; a draw after them does.
    {
        // Each guard sits in a block of its own because it holds the lock until it is destroyed.
        // This first one only leaves the device recorded as owner with a resource reason, which
        // the next guard must recognise as its own.
        GLContextGuard guard(
            &platform, GLContextGuard::kStage3DResource, &device, GLContextGuard::kStage3DDraw, &device);
    }
    {
        GLContextGuard guard(
            &platform, GLContextGuard::kStage3DResource, &device, GLContextGuard::kStage3DDraw, &device);
        EXPECT_FALSE(guard.changed());
    }
    {
        GLContextGuard guard(
            &platform, GLContextGuard::kStage3DDraw, &device, GLContextGuard::kStage3DResource, &device);
        // The reason changes from resource to draw while the device stays the same, and that is
        // enough to count as a change. A draw therefore knows that resource calls may have
        // disturbed the GL state it relies on.
        EXPECT_TRUE(guard.changed());
    }
    // The draw did not take over from a resource operation of its own device; kind 21 takes the lock
    // without becoming the owner.
    EXPECT_EQ(platform.lock.reason(), GLContextGuard::kStage3DResource);
    {
        GLContextGuard guard(&platform, GLContextGuard::kNoOwner, nullptr, GLContextGuard::kClaim, nullptr);
    }
    EXPECT_EQ(platform.lock.reason(), GLContextGuard::kStage3DResource);
    {
        // Unlike the guard before it, this one names a real owner with kClaim, so it replaces the
        // recorded reason and the lock no longer belongs to the device.
        GLContextGuard guard(&platform, GLContextGuard::kDisplayRenderer, nullptr, GLContextGuard::kClaim, nullptr);
    }
    EXPECT_EQ(platform.lock.reason(), GLContextGuard::kDisplayRenderer);
}

// Activity whose answers a test can switch, so that a guard sees the application in the background
// or a script running. It keeps the last id raised instead of throwing anything.
class TestActivity final : public Stage3DActivity {
public:
    bool playerExists() override { return true; }
    bool applicationActive() override { return active; }
    bool scriptRunning() override { return script; }
    void raise(int32_t id) override { raised = id; }
    bool active = false;
    bool script = false;
    // 0 means that nothing was raised, which lets the test tell a silent failure from a reported
    // one.
    int32_t raised = 0;
};

// A guard taken in the background fails either way; the script flag decides only whether the
// failure is also raised. The three guards step through background without a script, background
// with a script, and foreground.
TEST(GLContext3DTest, GuardsFailInTheBackgroundAndRaiseOnlyWhileAScriptRuns)
{
    RecordingGL gl;
    TestGLPlatform platform;
    TestActivity activity;
    platform.activity = &activity;
    {
        GLContextGuard guard(&platform, GLContextGuard::kStage3DResource, nullptr, GLContextGuard::kClaim, nullptr);
        EXPECT_TRUE(guard.failed());
    }
    // The guard has failed, but with no script running there is nobody to report it to, so the id
    // is still 0.
    EXPECT_EQ(activity.raised, 0);
    activity.script = true;
    {
        GLContextGuard guard(&platform, GLContextGuard::kStage3DResource, nullptr, GLContextGuard::kClaim, nullptr);
        EXPECT_TRUE(guard.failed());
    }
    EXPECT_EQ(activity.raised, 3768);
    // A failed guard must not keep the lock, or the next guard would find it taken.
    EXPECT_FALSE(platform.lock.isHeld());
    activity.active = true;
    // Not in a block, because the lock has to be examined while the guard is alive. As the last
    // local declared it is destroyed first, before the platform whose lock it holds.
    GLContextGuard guard(&platform, GLContextGuard::kStage3DResource, nullptr, GLContextGuard::kClaim, nullptr);
    EXPECT_FALSE(guard.failed());
    EXPECT_TRUE(platform.lock.isHeld());
}

// A probed device over a recording GL.
class GLDeviceTest : public ::testing::Test {
protected:
    // The limits must be answered before the probe asks for them. The record is cleared
    // afterwards, so counts in the tests start at zero and leave out the probe's own calls.
    void SetUp() override
    {
        answerLimits(gl);
        ASSERT_TRUE(device.probeCapabilities());
        gl.clear();
    }
    // The data pointers of the recorded TexImage2D calls are not kept: a table entry of ours copies
    // the pixels of the last one.
    static void captureTexImage(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
        GLenum format, GLenum type, const void* pixels)
    {
        // Recorded under the name the recorder itself uses, so that count and last go on working
        // while this entry is installed. The pointer is reduced to 1 or 0 because it need not stay
        // valid after the call.
        RecordingGL::current()->record("TexImage2D",
            { double(target), double(level), double(internal), double(w), double(h), double(border), double(format),
                double(type), pixels ? 1.0 : 0.0 });
        // Emptied even when no pixels are given, so an allocation without data cannot leave the
        // previous upload's bytes to be compared.
        lastPixels.clear();
        if (pixels) {
            // Counts 4 bytes a texel for GL_UNSIGNED_BYTE and 2 for other types: a 1 x 2 RGBA
            // image gives 8 bytes, one 4444 texel gives 2. A test that captures a format of
            // another texel size would need its own case here. Rows are taken as tightly packed.
            const size_t size = static_cast<size_t>(w) * h * (type == GL_UNSIGNED_BYTE ? 4 : 2);
            lastPixels.assign(static_cast<const uint8_t*>(pixels), static_cast<const uint8_t*>(pixels) + size);
        }
    }
    // Static because the GL table holds a plain function pointer, which has no fixture object to
    // write to. It is shared by the tests of this fixture, so read it only after an upload of the
    // same test.
    static inline std::vector<uint8_t> lastPixels;

    RecordingGL gl;
    TestGLPlatform platform;
    // Declared last, so it is built after the recorder and the platform it points to and destroyed
    // before them. Moving it up would let its destructor run with the platform already gone.
    GLContext3D device { &platform, Context3DState::kBaselineExtended };
};

// A disposed context detaches its video textures: their GL objects go at once, while the device is
// there, and the script's later release makes no GL call.
TEST_F(GLDeviceTest, ADetachedVideoTextureLetsGoOfItsGLObjectsWhileTheDeviceIsThere)
{
    auto* video = static_cast<GLVideoTexture*>(device.createVideoTexture());
    // A frame has to go the whole way before there is a GL texture to detach: attach the surface,
    // size it, deliver the pixels, announce the frame, then update. The frame is a single BGRA
    // pixel, hence the stride of 4.
    ASSERT_TRUE(video->attachSurface());
    ASSERT_TRUE(video->setSize(1, 1));
    const uint32_t pixel = 0xFF112233u;
    ASSERT_TRUE(video->surfaceInterface()->deliverBgra(reinterpret_cast<const uint8_t*>(&pixel), 4, 1, 1));
    video->markFrameAvailable();
    bool changed = false;
    ASSERT_TRUE(video->updateFrame(changed));
    ASSERT_TRUE(video->hasGLTexture());
    // Drops the calls of the conversion, so the single DeleteTextures counted below belongs to the
    // detach.
    gl.clear();
    device.detachAllResources();
    EXPECT_EQ(gl.count("DeleteTextures"), 1u);
    EXPECT_EQ(video->context(), nullptr);
    EXPECT_EQ(video->surface(), nullptr);
    EXPECT_EQ(video->format(), 0);
    EXPECT_FALSE(video->attachSurface()) << "no device any more";
    gl.clear();
    // Detaching does not use up the reference the test holds, so it must still be released. With
    // the GL objects already gone this must leave the record empty.
    video->release();
    EXPECT_TRUE(gl.calls.empty());
}

// Follows a streamed texture from allocation to its full image. The last argument of createTexture
// asks for two level textures beside the full one. Each can be used once its own level and all
// smaller ones have arrived, and the current name moves to the largest usable one.
TEST_F(GLDeviceTest, StreamingTexturesKeepLevelTexturesUntilLevelZeroArrives)
{
    auto* texture = static_cast<GLTexture2D*>(device.createTexture(256, 128, 1, false, 2));
    ASSERT_TRUE(texture->allocate(false));
    EXPECT_EQ(texture->glTextureCount(), 3);
    // The full chain from 256 x 128 down to 1 x 1 has 9 levels. The level textures start one and
    // two levels lower and so have 8 and 7, which makes 24 calls. In the record they lie one after
    // another, so the level textures begin at indices 9 and 17.
    EXPECT_EQ(gl.count("TexImage2D"), 9u + 8u + 7u);
    const auto calls = gl.all("TexImage2D");
    EXPECT_EQ(calls[9]->arg(3), 128); // level texture 1 starts at 128 x 64
    EXPECT_EQ(calls[9]->arg(4), 64);
    EXPECT_EQ(calls[17]->arg(3), 64); // level texture 2 at 64 x 32
    const GLuint full = texture->name;
    std::vector<uint8_t> pixels(256 * 128 * 4, 0x7F);
    texture->uploadLevel = 2;
    ASSERT_TRUE(texture->upload(pixels.data(), 64 * 4, 1, 64, 32, false, false));
    // Level 2 has arrived but levels 3 to 8 have not, so no chain is complete. -1 means that no
    // level is available yet, and the full texture stays current.
    EXPECT_EQ(texture->firstAvailableLevel(), -1);
    EXPECT_EQ(texture->currentName, full);
    // Sends the remaining small levels from 1 x 1 upwards. The height needs the lower bound of 1:
    // at level 8, 256 >> 8 is 1 but 128 >> 8 is 0. After level 3 the chain below level 2 has no
    // gap left.
    for (int level = 8; level >= 3; --level) {
        texture->uploadLevel = level;
        ASSERT_TRUE(texture->upload(
            pixels.data(), (256 >> level) * 4, 1, 256 >> level, std::max(128 >> level, 1), false, false));
    }
    EXPECT_EQ(texture->currentName, texture->levelNames[2]);
    texture->uploadLevel = 1;
    ASSERT_TRUE(texture->upload(pixels.data(), 128 * 4, 1, 128, 64, false, false));
    // One upload is enough to move up, since levels 2 to 8 are already there.
    EXPECT_EQ(texture->currentName, texture->levelNames[1]);
    texture->uploadLevel = 0;
    ASSERT_TRUE(texture->upload(pixels.data(), 256 * 4, 1, 256, 128, false, false));
    EXPECT_EQ(texture->currentName, full);
    // Once level 0 has come the level textures have no more use and are let go, so the count falls
    // from 3 to 1.
    EXPECT_EQ(texture->glTextureCount(), 1);
    texture->release();
}

// Checks the bytes that reach GL and not just the calls, which is why the capturing entry is
// installed before the first upload.
TEST_F(GLDeviceTest, UploadsSwapRedAndBlueFlipAndRotate4444Texels)
{
    gl.table.TexImage2D = &captureTexImage;
    auto* texture = static_cast<GLTexture2D*>(device.createTexture(1, 2, 1, false, 0));
    const uint8_t bgra[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    ASSERT_TRUE(texture->upload(bgra, 4, 1, 1, 2, true, false));
    // The two source rows are 1 2 3 4 and 5 6 7 8. Flipping puts the second row first, and
    // swapping red and blue exchanges bytes 0 and 2 of each texel: 7 6 5 8, then 3 2 1 4. Alpha
    // keeps its place.
    EXPECT_EQ(lastPixels, (std::vector<uint8_t> { 7, 6, 5, 8, 3, 2, 1, 4 }));
    texture->release();
    auto* packed = static_cast<GLTexture2D*>(device.createTexture(1, 1, 10, false, 0));
    const uint16_t texel = 0x1234;
    ASSERT_TRUE(packed->upload(reinterpret_cast<const uint8_t*>(&texel), 2, 10, 1, 1, false, false));
    uint16_t stored = 0;
    std::memcpy(&stored, lastPixels.data(), 2);
    // The texel is rotated left by four bits, so the top nibble of 0x1234 moves to the bottom and
    // the others shift up: 0x2341.
    EXPECT_EQ(stored, 0x2341);
    EXPECT_EQ(gl.last("PixelStorei")->arg(1), 2);
    packed->release();
    // A GL error after an upload is reported.
    auto* failing = static_cast<GLTexture2D*>(device.createTexture(1, 1, 1, false, 0));
    ASSERT_TRUE(failing->allocate(false));
    // Queued only after allocate has succeeded, so the upload is the call that meets the error.
    // Queued earlier, it could be found by the allocation instead.
    gl.errors.push_back(GL_OUT_OF_MEMORY);
    EXPECT_FALSE(failing->upload(bgra, 4, 1, 1, 1, false, false));
    failing->release();
}

TEST_F(GLDeviceTest, CompressedUploadsUseTheChosenFormatAndBlockSizes)
{
    // In this format a level of 4 x 4 takes as many bytes as one of 8 x 8, which the upload at the
    // end of this test also sends as 32. The other format needs 16 bytes for the same 4 x 4, so
    // the size cannot be worked out from the area alone.
    EXPECT_EQ(compressedLevelBytes(0x8C00, 4, 4), 32);
    EXPECT_EQ(compressedLevelBytes(0x83F3, 4, 4), 16);
    // The first argument is a single compression kind bit and the second a texture format number.
    // With no kind there is no GL format, and the result is 0.
    EXPECT_EQ(compressedFormatOf(0x04, 6), 0x8C00u);
    EXPECT_EQ(compressedFormatOf(0x40, 8), 0x8C02u);
    EXPECT_EQ(compressedFormatOf(0x80, 13), 0x9279u);
    EXPECT_EQ(compressedFormatOf(0x00, 6), 0u);
    // Without a compression kind the device's flags choose; none here, so the allocation fails.
    auto* plain = static_cast<GLTexture2D*>(device.createTexture(8, 8, 6, false, 0));
    EXPECT_FALSE(plain->allocate(false));
    plain->release();
    device.capabilities().compressionFlags = 0x44; // PVRTC only, injected
    auto* pvrtc = static_cast<GLTexture2D*>(device.createTexture(8, 8, 6, false, 0));
    pvrtc->compressionKind = 0x04;
    ASSERT_TRUE(pvrtc->allocate(false));
    EXPECT_EQ(gl.last("CompressedTexImage2D")->arg(2), 0x8C00);
    std::vector<uint8_t> blocks(32);
    ASSERT_TRUE(pvrtc->upload(blocks.data(), 16, 6, 8, 8, false, false));
    EXPECT_EQ(gl.last("CompressedTexImage2D")->arg(6), 32);
    pvrtc->release();
}

// A cube larger than the device's limit is stored smaller but goes on accepting images of the size
// the script asked for. The limit is lowered by hand before each cube is created. The rest of the
// test covers levels that have no place in the reduced cube, and then rectangles.
TEST_F(GLDeviceTest, CubesAboveTheLimitAreReducedAndRectanglesClamp)
{
    device.capabilities().maxCubeTextureSize = 512;
    auto* cube = static_cast<GLCubeTexture*>(device.createCubeTexture(1024, 1, false, 0));
    ASSERT_TRUE(cube->allocate(false));
    EXPECT_EQ(cube->size(), 512);
    // The requested edge is kept beside the stored one, because uploads still arrive at 1024 and
    // have to be matched against it before they are reduced.
    EXPECT_EQ(cube->fullSize(), 1024);
    EXPECT_EQ(gl.all("TexImage2D")[0]->arg(3), 512);
    std::vector<uint8_t> face(1024 * 1024 * 4, 0x40);
    cube->uploadFace = 3;
    ASSERT_TRUE(cube->upload(face.data(), 1024 * 4, 1, 1024, 1024, false, false));
    // Faces count up from positive X, so face 3 is negative Y.
    EXPECT_EQ(gl.last("TexImage2D")->arg(0), GL_TEXTURE_CUBE_MAP_NEGATIVE_Y);
    EXPECT_EQ(gl.last("TexImage2D")->arg(3), 512);
    cube->release();

    // Streaming a cube of 16 reduced to 4: levels 3 (2 x 2) and 4 (1 x 1) vanish; the largest of
    // them that arrived gives each texture its smallest level, one texel.
    device.capabilities().maxCubeTextureSize = 4;
    auto* streamed = static_cast<GLCubeTexture*>(device.createCubeTexture(16, 1, false, 2));
    ASSERT_TRUE(streamed->allocate(false));
    ASSERT_EQ(streamed->size(), 4);
    // Uploads one level filled with a single colour and returns which GL levels were stored and at
    // what edge, in call order. It clears the record first, so an empty result means that the
    // upload was accepted but stored nothing.
    auto smallest = [&](int32_t level, uint32_t texel, int32_t edge) {
        gl.clear();
        std::vector<uint32_t> image(static_cast<size_t>(edge) * edge, texel);
        streamed->uploadLevel = level;
        EXPECT_TRUE(
            streamed->upload(reinterpret_cast<const uint8_t*>(image.data()), edge * 4, 1, edge, edge, false, false));
        std::vector<std::pair<int, int>> stored; // GL level, edge
        for (const GLCall* call : gl.all("TexImage2D"))
            stored.emplace_back(static_cast<int>(call->arg(1)), static_cast<int>(call->arg(3)));
        return stored;
    };
    // The reduced cube has edges 4, 2 and 1, so its one-texel level is GL level 2. The first level
    // texture starts at edge 2 and has it at level 1; the second starts at edge 1 and has it at
    // level 0.
    const std::vector<std::pair<int, int>> lastLevels = { { 2, 1 }, { 1, 1 }, { 0, 1 } };
    // These four uploads depend on their order. Level 4 comes first and is used, level 3 replaces
    // it, and level 4 sent again is ignored because a larger vanished level is already in place.
    // Both vanished sizes end up as the same single texel.
    EXPECT_EQ(smallest(4, 0xFF102030u, 1), lastLevels) << "name and both level textures";
    EXPECT_EQ(smallest(3, 0xFF405060u, 2), lastLevels) << "a larger vanished level replaces it";
    EXPECT_TRUE(smallest(4, 0xFF102030u, 1).empty()) << "a smaller one no longer does";
    EXPECT_EQ(smallest(2, 0xFF000000u, 4), (std::vector<std::pair<int, int>> { { 2, 1 }, { 1, 1 }, { 0, 1 } }))
        << "level 2 is the reduced cube's level 2";
    streamed->release();
    auto* still = static_cast<GLCubeTexture*>(device.createCubeTexture(16, 1, false, 0));
    ASSERT_TRUE(still->allocate(false));
    gl.clear();
    const uint32_t texel = 0xFFFFFFFFu;
    still->uploadLevel = 4;
    // The upload still succeeds: a level that the reduced cube does not have is passed over
    // without an error, so a script sending a whole chain is not stopped.
    EXPECT_TRUE(still->upload(reinterpret_cast<const uint8_t*>(&texel), 4, 1, 1, 1, false, false));
    EXPECT_EQ(gl.count("TexImage2D"), 0u) << "without streaming a vanished level is not stored";
    // Releasing the GL textures forgets the size and format too.
    still->releaseGL();
    EXPECT_EQ(still->size(), 0);
    EXPECT_EQ(still->fullSize(), 0);
    EXPECT_EQ(still->format(), 0);
    EXPECT_GE(gl.count("DeleteTextures"), 1u);
    still->release();

    auto* rectangle = static_cast<GLRectangleTexture*>(device.createRectangleTexture(30, 20, 1, false));
    ASSERT_TRUE(rectangle->allocate(false));
    EXPECT_EQ(gl.last("TexParameteri")->arg(2), GL_LINEAR);
    rectangle->release();
    EXPECT_EQ(
        static_cast<GLRectangleTexture*>(device.createRectangleTexture(30, 20, 6, false))->allocate(false), false);
}

// Goes through the ways a buffer can hold its data: a CPU copy sent later, a direct upload to GL,
// and client memory alone. The capability flags are changed before each buffer is created, since
// the buffer is made according to them.
TEST_F(GLDeviceTest, BuffersAllocateOnceAndSmallOnesSendTheirCpuCopyAtTheNextDraw)
{
    // A vertex size of 0 still returns an object, but an invalid one, so the caller has to ask
    // isValid and release it as usual.
    VertexBufferBase* empty = device.createVertexBuffer(10, 0, false, 0);
    EXPECT_FALSE(empty->isValid());
    empty->release();
    // An index buffer holds no storage until allocated; a second allocation of the size makes none.
    auto* indices = new GLIndexBuffer(&device, 6, false);
    EXPECT_FALSE(indices->isAllocated());
    ASSERT_TRUE(indices->allocate(6));
    EXPECT_TRUE(indices->isAllocated());
    const size_t made = gl.count("GenBuffers");
    ASSERT_TRUE(indices->allocate(6));
    EXPECT_EQ(gl.count("GenBuffers"), made);
    const uint16_t seven[7] = {};
    // Seven indices do not fit in a buffer of six, so the whole upload is refused.
    EXPECT_FALSE(indices->uploadIndices(seven, 0, 7));
    indices->release();
    device.capabilities().shadowSmallBuffers = 1;
    auto* vertices = static_cast<GLVertexBuffer*>(device.createVertexBuffer(100, 3, false, 0));
    ASSERT_TRUE(vertices->isValid());
    ASSERT_NE(vertices->cpuData(), nullptr);
    std::vector<uint8_t> ten(10 * 12, 1);
    ASSERT_TRUE(vertices->uploadBytes(ten.data(), 12, 0, 10));
    ASSERT_TRUE(vertices->uploadBytes(ten.data(), 12, 50, 10));
    // Vertices 0 to 9 and 50 to 59 were written, at 12 bytes each. The pending amount reaches from
    // the start to the end of the last write, 60 * 12 = 720 bytes, and so includes the untouched
    // vertices between them. One BufferSubData call then sends it all.
    EXPECT_EQ(vertices->pendingBytes(), 60 * 12);
    EXPECT_EQ(gl.count("BufferSubData"), 0u);
    vertices->sendPending();
    ASSERT_EQ(gl.count("BufferSubData"), 1u);
    EXPECT_EQ(gl.last("BufferSubData")->arg(2), 60 * 12);
    EXPECT_EQ(vertices->pendingBytes(), 0);
    vertices->release();
    // A GL error after an upload straight to GL is reported.
    device.capabilities().shadowSmallBuffers = 0;
    auto* direct = static_cast<GLVertexBuffer*>(device.createVertexBuffer(10, 3, false, 0));
    // Raises the error only for a BufferData call whose third argument, the data, is recorded as
    // 1. A call that just sets the size does not trigger it.
    gl.raiseAfter = [](const testing::GLCall& call) -> GLenum {
        return call.name == "BufferData" && call.arg(2) == 1 ? GL_OUT_OF_MEMORY : 0;
    };
    EXPECT_FALSE(direct->uploadBytes(ten.data(), 12, 0, 10));
    // The failed upload does not count as written, so the buffer still lists vertices without
    // data.
    EXPECT_FALSE(direct->unwritten().empty());
    gl.raiseAfter = nullptr;
    direct->release();
    // Without buffer objects the data stays in client memory.
    device.capabilities().useBufferObjects = 0;
    auto* client = static_cast<GLVertexBuffer*>(device.createVertexBuffer(4, 2, false, 0));
    EXPECT_FALSE(client->usesGLBuffer());
    const double numbers[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    ASSERT_TRUE(client->uploadNumbers(numbers, 0, 4));
    // The numbers come in as doubles and are kept as floats: 4 vertices of 2 numbers make 8
    // floats, and index 7 is the last.
    EXPECT_EQ(reinterpret_cast<const float*>(client->cpuData())[7], 8.0f);
    client->release();
}

TEST_F(GLDeviceTest, BackBuffersAreSizedForThePlatformAndMultisampleWhenTheyMay)
{
    GLRenderTarget* back = device.backBuffer();
    ASSERT_TRUE(back->configure(300, 200, 0, false, 1, false, true));
    // Both dimensions are rounded up to a multiple of 32 here: 300 becomes 320 and 200 becomes
    // 224.
    EXPECT_EQ(back->allocatedWidth(), 320);
    EXPECT_EQ(back->allocatedHeight(), 224);
    int32_t w = 0, h = 0;
    // 310 x 210 rounds up to the same 320 x 224, so the existing storage fits and need not be made
    // again.
    EXPECT_TRUE(back->matchesSize(310, 210, 0, false, 1, false, w, h));
    // Anti-alias on a 2048-wide buffer: no multisampling.
    static int32_t storageCalls = 0;
    glOptionalEntries().renderbufferStorageMultisample
        = [](GLenum, GLsizei, GLenum, GLsizei, GLsizei) { ++storageCalls; };
    // The extension and the sample limit are added after the fixture's probe, so the render target
    // has to look them up when it is configured.
    platform.extensions.insert("GL_APPLE_framebuffer_multisample");
    gl.integers[0x8D57] = { 4 };
    ASSERT_TRUE(back->configure(2048, 1024, 2, false, 1, false, true));
    EXPECT_FALSE(back->multisampled());
    EXPECT_EQ(storageCalls, 0);
    // antiAlias 4 asks for 16 samples: the limit of 4 is used.
    GLRenderTarget target(&device, GLRenderTarget::kTextureTarget);
    ASSERT_TRUE(target.setup(64, 64, 4, true, 1, false, false));
    EXPECT_TRUE(target.multisampled());
    EXPECT_EQ(target.samples(), 4);
    EXPECT_NE(target.depthStencilBuffer(), 0u);
    // The optional entries outlive this test, so the pointer is taken out again; otherwise a later
    // test could multisample through it.
    glOptionalEntries().renderbufferStorageMultisample = nullptr;
    // A texture target made at 512 is reused for 256 without a new set-up.
    GLRenderTarget cached(&device, GLRenderTarget::kTextureTarget);
    ASSERT_TRUE(cached.resizeIfNeeded(512, 512, 0, false, 1, false));
    const size_t framebuffers = gl.count("GenFramebuffers");
    ASSERT_TRUE(cached.resizeIfNeeded(256, 256, 0, false, 1, false));
    EXPECT_EQ(gl.count("GenFramebuffers"), framebuffers);
    // The width reported is the one last asked for, not the 512 of the storage that is being
    // reused.
    EXPECT_EQ(cached.width(), 256);
}

// Calls clear in three situations: without a back buffer, with one that has colour only, and with
// an empty mask. The back buffer is configured without depth and stencil, which is what narrows
// the second clear.
TEST_F(GLDeviceTest, CommandsThatFailTheChecksAreSkippedAndClearsReachGL)
{
    // No back buffer yet: the clear is refused before any GL call.
    EXPECT_FALSE(device.clear(1, 0, 0, 1, 1, 0, 1, true));
    EXPECT_EQ(gl.count("Clear"), 0u);
    ASSERT_TRUE(device.configureBackBuffer(64, 32, 0, false));
    EXPECT_TRUE(device.clear(1, 0, 0, 1, 1, 0, 7, true));
    // The back buffer's set-up clears its second colour texture to black first.
    const size_t clears = gl.count("Clear");
    ASSERT_GE(clears, 1u);
    // Without depth and stencil only the colour is cleared.
    EXPECT_EQ(gl.last("Clear")->arg(0), GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(gl.last("ClearColor")->arg(0), 1);
    // The whole requested mask is remembered, although only colour was cleared in GL.
    EXPECT_EQ(device.backBufferCleared(), 7);
    // A mask of 0 has no effect.
    EXPECT_TRUE(device.clear(1, 0, 0, 1, 1, 0, 0, true));
    EXPECT_EQ(gl.count("Clear"), clears);
}

TEST_F(GLDeviceTest, ATargetWhoseTextureTheDriverCouldNotAllocateFailsAndItsErrorIsRead)
{
    // The driver runs out of memory at the first colour texture of the back buffer.
    bool raised = false;
    // Fails the first TexImage2D and lets later ones pass. The flag is captured by reference, so
    // it also shows that the failure really took place.
    gl.raiseAfter = [&](const testing::GLCall& call) -> GLenum {
        if (call.name != "TexImage2D" || raised)
            return GL_NO_ERROR;
        raised = true;
        return GL_OUT_OF_MEMORY;
    };
    GLRenderTarget target(&device, GLRenderTarget::kTextureTarget);
    EXPECT_FALSE(target.setup(64, 64, 0, false, 1, false, false));
    EXPECT_TRUE(raised);
    // Nothing is left for the next upload to find.
    EXPECT_TRUE(gl.errors.empty());
    gl.raiseAfter = nullptr;
    // The failed set-up leaves the target usable: the same object can be set up again once memory
    // is available.
    EXPECT_TRUE(target.setup(64, 64, 0, false, 1, false, false));
}

// Resources can live longer than their context. The device is held by a pointer so that it can be
// destroyed in the middle of the test, between the detach and the releases.
TEST(GLContext3DResourcesTest, ResourcesOutlivingTheirContextLetGoOfTheirGLObjectsWhileItLives)
{
    RecordingGL gl;
    answerLimits(gl);
    TestGLPlatform platform;
    auto device = std::make_unique<GLContext3D>(&platform, Context3DState::kBaseline);
    ASSERT_TRUE(device->probeCapabilities());
    Texture2D* texture = device->createTexture(16, 16, 1, true, 0);
    RectangleTexture* rectangle = device->createRectangleTexture(30, 20, 1, true);
    IndexBufferBase* indices = device->createIndexBuffer(6, false);
    VertexBufferBase* vertices = device->createVertexBuffer(4, 2, false, 0);
    const uint16_t order[6] = { 0, 1, 2, 2, 1, 3 };
    ASSERT_TRUE(indices->uploadIndices(order, 0, 6));
    const double corners[8] = { 0, 0, 1, 0, 0, 1, 1, 1 };
    ASSERT_TRUE(vertices->uploadNumbers(corners, 0, 4));
    // Enough for the larger of the two: 20 rows of 30 texels.
    const uint8_t texels[30 * 20 * 4] = {};
    // The strides are those of the images, 16 * 4 = 64 here and 30 * 4 = 120 below. Both textures
    // need real storage, or the detach would have no GL textures to delete.
    ASSERT_TRUE(texture->storeLevel(0, texels, 64, 1, 16, 16, false));
    ASSERT_TRUE(rectangle->store(texels, 120, 1, 30, 20, false));
    // The script objects keep their resources when the context goes.
    device->detachAllResources();
    // One GL texture for each of the two textures and one GL buffer for each of the two buffers.
    // Sizes stay readable afterwards, while the context pointer becomes null.
    EXPECT_EQ(gl.count("DeleteTextures"), 2u);
    EXPECT_EQ(gl.count("DeleteBuffers"), 2u);
    EXPECT_EQ(texture->width(), 16);
    EXPECT_EQ(rectangle->height(), 20);
    EXPECT_EQ(indices->context(), nullptr);
    device.reset();
    // Neither a render target of another context nor the release reaches the device that is gone.
    RecordingGL& calls = gl;
    // A second context on the same platform and recorder. The old textures belong to no context
    // now, so it must refuse them as render targets instead of going through their former device.
    GLContext3D other(&platform, Context3DState::kBaseline);
    ASSERT_TRUE(other.probeCapabilities());
    calls.clear();
    EXPECT_FALSE(other.setRenderToTexture(texture, false, 0, 0, 0));
    EXPECT_FALSE(other.setRenderToTexture(rectangle, false, 0, 0, 0));
    texture->release();
    rectangle->release();
    indices->release();
    vertices->release();
    EXPECT_EQ(calls.count("DeleteTextures"), 0u);
    EXPECT_EQ(calls.count("DeleteBuffers"), 0u);
    EXPECT_EQ(calls.count("TexImage2D"), 0u);
}

TEST_F(GLDeviceTest, ReadPixelsChecksItsStrideAndFallsBackToRgba)
{
    GLRenderTarget* back = device.backBuffer();
    ASSERT_TRUE(back->configure(32, 32, 0, false, 1, false, true));
    std::vector<uint8_t> out(32 * 32 * 4, 0xEE);
    gl.clear();
    // A row of 32 pixels needs 128 bytes, so a stride of 127 is one too small and the call returns
    // before asking GL for anything.
    back->readPixels(out.data(), 32, 32, 4 * 32 - 1, false);
    EXPECT_EQ(gl.count("ReadPixels"), 0u);
    gl.readPixels = { 1, 2, 3, 4 };
    // Refuses the read in the first format tried, which forces the second attempt and the two
    // calls counted below.
    gl.raiseAfter = [](const testing::GLCall& call) -> GLenum {
        return call.name == "ReadPixels" && call.arg(4) == 0x80E1 ? GL_INVALID_ENUM : 0;
    };
    back->readPixels(out.data(), 32, 32, 4 * 32, true);
    EXPECT_EQ(gl.count("ReadPixels"), 2u);
    // GL answers 1 2 3 4 in RGBA order. The caller gets blue, green, red, so 3 2 1, and an alpha
    // of 0xFF in place of the 4.
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), (std::vector<uint8_t> { 3, 2, 1, 0xFF }));
}

// Calls of a name whose first argument is the value.
size_t callsWith(const RecordingGL& gl, const char* name, double first)
{
    size_t n = 0;
    for (const testing::GLCall* call : gl.all(name))
        n += call->arg(0) == first ? 1 : 0;
    return n;
}

// A device drawing through a program whose GL side the test makes (the recording GL links nothing):
// its usage records come from real VGAL, its uniform table is the test's.
class GLDrawPathTest : public GLDeviceTest {
protected:
    void SetUp() override
    {
        GLDeviceTest::SetUp();
        // Made with depth and stencil, which the depth and stencil state tests need.
        ASSERT_TRUE(device.configureBackBuffer(64, 32, 0, true));
        using namespace vgal;
        VgalAsm vertex(0);
        // Reads attribute 0 and constant register 8. That register lies apart from the first ones,
        // so a test can see constants sent in separate runs.
        vertex.op(kMov, dop(), va(0)).op(kAdd, dv(0), va(0), vc(8));
        VgalAsm fragment(1);
        fragment.op(kMov, dop(), vv(0));
        program = static_cast<GLProgram*>(device.createProgram());
        ASSERT_TRUE(
            program->validatePrograms(fragment.data(), fragment.size(), vertex.data(), vertex.size(), 1, nullptr));
        // 77 is a number of the test's own choosing. Finding it in UseProgram shows that this
        // program was made current.
        program->glslProgram = std::make_unique<GLSLProgram>(77);
        program->vertexArrayLocation = 5;
        // Location 100 + r belongs to register r, so a recorded location tells which register was
        // sent: 108 is register 8.
        for (int32_t r = 0; r <= 8; ++r)
            program->vertexLocations[r] = 100 + r;
        program->highestVertex = 8;
        vertices = device.createVertexBuffer(3, 4, false, 0);
        const double numbers[12] = {};
        ASSERT_TRUE(vertices->uploadNumbers(numbers, 0, 3));
        indices = device.createIndexBuffer(3, false);
        const uint16_t order[3] = { 0, 1, 2 };
        ASSERT_TRUE(indices->uploadIndices(order, 0, 3));
        ASSERT_TRUE(device.setProgram(program));
        ASSERT_TRUE(device.setVertexBufferAt(0, vertices, 0, 0x20, nullptr));
        ASSERT_TRUE(device.clear(0, 0, 0, 1, 1, 0, 7, true));
    }
    void TearDown() override
    {
        // The device lets go of the program before its last reference is released. The GLSL
        // program is told to forget 77 first, because no GL call ever created a program of that
        // number.
        device.setProgram(nullptr);
        program->glslProgram->forget();
        program->release();
        vertices->release();
        indices->release();
    }
    bool draw()
    {
        // Starts each draw with an empty record, so the counts after it belong to that draw alone.
        // State sent by an earlier draw is no longer visible, and last can find nothing when the
        // cached state was still good.
        gl.clear();
        return device.drawTriangles(indices, 1, 0, true);
    }

    GLProgram* program = nullptr;
    VertexBufferBase* vertices = nullptr;
    IndexBufferBase* indices = nullptr;
};

// Works through the cached render states one after another. Each block changes one state, draws,
// and looks for the GL calls it causes; nothing is reset in between, so a later block starts from
// what the earlier ones set.
TEST_F(GLDrawPathTest, RenderStateReachesGLOnlyWhenItChanges)
{
    ASSERT_TRUE(draw());
    EXPECT_EQ(gl.count("DrawElements"), 1u);
    EXPECT_EQ(gl.last("DrawElements")->arg(1), 3);
    EXPECT_EQ(callsWith(gl, "Disable", GL_BLEND), 1u) << "one, zero disables blending";
    EXPECT_EQ(gl.count("BlendFunc"), 0u);
    EXPECT_EQ(gl.last("UseProgram")->arg(0), 77);
    // The same state again costs only the draw.
    ASSERT_TRUE(draw());
    EXPECT_EQ(gl.count("DrawElements"), 1u);
    EXPECT_EQ(gl.count("Disable") + gl.count("Enable") + gl.count("UseProgram") + gl.count("Uniform4fv")
            + gl.count("VertexAttribPointer") + gl.count("DepthFunc"),
        0u);

    ASSERT_TRUE(device.setBlendFactors(3, 4));
    ASSERT_TRUE(draw());
    EXPECT_EQ(callsWith(gl, "Enable", GL_BLEND), 1u);
    EXPECT_EQ(gl.last("BlendFunc")->arg(0), GL_SRC_ALPHA);
    EXPECT_EQ(gl.last("BlendFunc")->arg(1), GL_ONE_MINUS_SRC_ALPHA);

    // Culling front: GL_FRONT into an off-screen image, GL_BACK on the screen (flipped by yflip).
    ASSERT_TRUE(device.setCulling(1));
    ASSERT_TRUE(draw());
    EXPECT_EQ(gl.last("CullFace")->arg(0), GL_FRONT);
    // Only the platform's answer changes here, with no new call to setCulling. The draw has to
    // notice by itself that the same culling now means the other face.
    platform.onScreen = true;
    ASSERT_TRUE(draw());
    EXPECT_EQ(gl.last("CullFace")->arg(0), GL_BACK);
    platform.onScreen = false;

    // Depth "always" without writing disables the depth test.
    ASSERT_TRUE(device.setDepthTest(false, 0));
    ASSERT_TRUE(draw());
    EXPECT_EQ(callsWith(gl, "Disable", GL_DEPTH_TEST), 1u);
    ASSERT_TRUE(device.setDepthTest(true, 3));
    ASSERT_TRUE(draw());
    EXPECT_EQ(callsWith(gl, "Enable", GL_DEPTH_TEST), 1u);
    EXPECT_EQ(gl.last("DepthFunc")->arg(0), GL_LEQUAL);

    // A scissor of width 0 disables the test; a real one is scaled and clipped.
    ASSERT_TRUE(device.setScissorRectangle(8, 4, 16, 100));
    ASSERT_TRUE(draw());
    EXPECT_EQ(callsWith(gl, "Enable", GL_SCISSOR_TEST), 1u);
    const GLCall* scissor = gl.last("Scissor");
    ASSERT_NE(scissor, nullptr);
    EXPECT_EQ(scissor->arg(2), 16);
    // The rectangle starts at row 4 and asks for 100 rows, but the target has 32, so 28 are left.
    // The width of 16 fits and stays.
    EXPECT_EQ(scissor->arg(3), 28) << "clipped to the 32 rows";
    ASSERT_TRUE(device.setScissorRectangle(0, 0, 0, 10));
    ASSERT_TRUE(draw());
    EXPECT_EQ(callsWith(gl, "Disable", GL_SCISSOR_TEST), 1u);

    // Two-sided stencil.
    ASSERT_TRUE(device.setStencilActions(1, 4, 0, 0, 7));
    ASSERT_TRUE(draw());
    EXPECT_EQ(callsWith(gl, "Enable", GL_STENCIL_TEST), 1u);
    // One call for each face, front and back.
    EXPECT_EQ(gl.count("StencilFuncSeparate"), 2u);
}

TEST_F(GLDrawPathTest, SampledTexturesRegenerateRenderedMipsFilterAnisotropicallyAndBindTheirAlphaTexture)
{
    using namespace vgal;
    VgalAsm vertex(0);
    vertex.op(kMov, dop(), va(0)).op(kAdd, dv(0), va(0), vc(8));
    VgalAsm fragment(1);
    SamplerBits bits;
    bits.mip = 1;
    bits.filter = 5; // anisotropic 16x
    fragment.op(kTex, dt(0), vv(0), sampler(bits)).op(kMov, dop(), vt(0));
    // Replaces the usage records that SetUp made from the plain fragment program. Without a
    // program that samples unit 0, the draw would have no reason to look at the texture.
    ASSERT_TRUE(program->validatePrograms(fragment.data(), fragment.size(), vertex.data(), vertex.size(), 1, nullptr));
    ASSERT_TRUE(device.setProgram(program));
    auto* texture = static_cast<GLTexture2D*>(device.createTexture(8, 8, 1, false, 0));
    const std::vector<uint32_t> texels(64, 0xFF336699u);
    ASSERT_TRUE(texture->upload(reinterpret_cast<const uint8_t*>(texels.data()), 32, 1, 8, 8, false, false));
    texture->markComplete(0);
    ASSERT_TRUE(device.setTextureAt(0, texture, nullptr));

    // Without anisotropy on the device the mode filters linearly; a rendered-to texture sampled with
    // mip levels regenerates them once.
    texture->renderedTo = 1;
    ASSERT_TRUE(draw());
    EXPECT_EQ(gl.count("GenerateMipmap"), 1u);
    EXPECT_EQ(texture->renderedTo, 0);
    EXPECT_EQ(gl.count("TexParameterf"), 0u);
    const GLCall* mag = nullptr;
    for (const GLCall* call : gl.all("TexParameteri"))
        if (call->arg(1) == GL_TEXTURE_MAG_FILTER)
            mag = call;
    ASSERT_NE(mag, nullptr);
    EXPECT_EQ(mag->arg(2), GL_LINEAR);
    ASSERT_TRUE(draw());
    EXPECT_EQ(gl.count("GenerateMipmap"), 0u);

    // With anisotropy the device's maximum caps the 16x the sampler asks for.
    device.capabilities().anisotropy = 1;
    device.capabilities().maxAnisotropy = 4;
    // Sampler settings are kept with the texture and not sent again while they match. Changing the
    // device's capability does not alter them, so they have to be marked stale for the next draw
    // to send the anisotropy.
    texture->markSamplerStale();
    ASSERT_TRUE(draw());
    ASSERT_EQ(gl.count("TexParameterf"), 1u);
    EXPECT_EQ(gl.last("TexParameterf")->arg(1), 0x84FE);
    // The smaller of 16 and the device's maximum of 4.
    EXPECT_EQ(gl.last("TexParameterf")->arg(2), 4.0);
    device.capabilities().anisotropy = 0;

    // A two-texture format samples its alpha texture on the next unit.
    texture->compressionKind = 0x20;
    texture->currentAlphaName = 55;
    texture->markSamplerStale();
    ASSERT_TRUE(draw());
    const auto binds = gl.all("BindTexture");
    ASSERT_FALSE(binds.empty());
    EXPECT_EQ(binds.back()->arg(1), 55);
    EXPECT_EQ(gl.last("ActiveTexture")->arg(0), GL_TEXTURE1);
    // Two filters and two wrap directions make four parameters, sent once for each of the two
    // units.
    EXPECT_EQ(callsWith(gl, "TexParameteri", GL_TEXTURE_2D), 8u) << "filters and wraps on both units";
    // The format kind and the name 55 were set by hand, so they are taken back before the texture
    // is unbound and released.
    texture->compressionKind = 0;
    texture->currentAlphaName = 0;
    ASSERT_TRUE(device.setTextureAt(0, nullptr, nullptr));
    device.setProgram(nullptr);
    texture->release();
}

// A texture drawn into regenerates its mip levels before a draw samples it with them: with a mip
// filter, a level-of-detail bias, or (cube textures) always; a plain sampler reads level 0 alone.
TEST_F(GLDrawPathTest, RenderedTexturesRegenerateTheirMipsForSamplersThatReadThem)
{
    using namespace vgal;
    VgalAsm vertex(0);
    vertex.op(kMov, dop(), va(0)).op(kAdd, dv(0), va(0), vc(8));
    auto* texture = static_cast<GLTexture2D*>(device.createTexture(8, 8, 1, false, 0));
    const std::vector<uint32_t> texels(64, 0xFF336699u);
    ASSERT_TRUE(texture->upload(reinterpret_cast<const uint8_t*>(texels.data()), 32, 1, 8, 8, false, false));
    texture->markComplete(0);
    struct Case {
        const char* what;
        uint8_t mip;
        int8_t bias;
        bool regenerates;
    };
    const Case cases[] = {
        { "plain", 0, 0, false },
        { "mip filter", 1, 0, true },
        { "bias without a mip filter", 0, 8, true },
    };
    for (const Case& c : cases) {
        SamplerBits bits;
        bits.mip = c.mip;
        bits.bias = c.bias;
        VgalAsm fragment(1);
        fragment.op(kTex, dt(0), vv(0), sampler(bits)).op(kMov, dop(), vt(0));
        ASSERT_TRUE(
            program->validatePrograms(fragment.data(), fragment.size(), vertex.data(), vertex.size(), 1, nullptr));
        ASSERT_TRUE(device.setProgram(program));
        ASSERT_TRUE(device.setTextureAt(0, texture, nullptr));
        // Set again for each row, because a draw that regenerates clears it. In the plain case it
        // must still be 1 afterwards, so that a later sampler with mip levels finds the work
        // outstanding.
        texture->renderedTo = 1;
        ASSERT_TRUE(draw()) << c.what;
        EXPECT_EQ(gl.count("GenerateMipmap"), c.regenerates ? 1u : 0u) << c.what;
        EXPECT_EQ(texture->renderedTo, c.regenerates ? 0 : 1) << c.what;
    }
    ASSERT_TRUE(device.setTextureAt(0, nullptr, nullptr));
    device.setProgram(nullptr);
    texture->release();
}

// A video texture sampled by a draw: unbound until a frame was converted, converted once per
// announced frame (the conversion's GL use makes the draw send its state again), unbound again once
// its refresh switch is off, and never a render target.
TEST_F(GLDrawPathTest, VideoTexturesAreBoundOnlyWithAFrameAndConvertOncePerAnnouncedFrame)
{
    using namespace vgal;
    VgalAsm vertex(0);
    vertex.op(kMov, dop(), va(0)).op(kAdd, dv(0), va(0), vc(8));
    VgalAsm fragment(1);
    fragment.op(kTex, dt(0), vv(0), sampler(SamplerBits {})).op(kMov, dop(), vt(0));
    ASSERT_TRUE(program->validatePrograms(fragment.data(), fragment.size(), vertex.data(), vertex.size(), 1, nullptr));
    ASSERT_TRUE(device.setProgram(program));
    auto* video = static_cast<GLVideoTexture*>(device.createVideoTexture());
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->kind(), GpuResource::kVideoTexture);
    // The format is known before any surface or frame exists, so binding the texture to a unit
    // succeeds this early.
    EXPECT_EQ(video->format(), 1);
    ASSERT_TRUE(device.setTextureAt(0, video, nullptr));

    // No surface and no frame: the draw goes on without binding the unit.
    ASSERT_TRUE(draw());
    EXPECT_EQ(gl.count("DrawElements"), 1u);
    EXPECT_EQ(gl.count("BindTexture"), 0u);
    EXPECT_FALSE(video->hasGLTexture());

    ASSERT_TRUE(video->attachSurface());
    ASSERT_TRUE(video->setSize(2, 2));
    // A frame of 2 x 2 has four brightness samples in rows of 2 and one sample in each chroma
    // plane. The same chroma byte serves both planes.
    const uint8_t y[4] = { 16, 235, 16, 235 };
    const uint8_t chroma[1] = { 128 };
    ASSERT_TRUE(video->surfaceInterface()->deliverYuv(y, 2, chroma, 1, chroma, 1, 2, 2));
    video->markFrameAvailable();
    ASSERT_TRUE(draw());
    // The test's own triangles go through DrawElements, so DrawArrays counts conversions alone.
    EXPECT_EQ(gl.count("DrawArrays"), 1u) << "the frame is converted into the RGBA texture";
    EXPECT_EQ(gl.count("UniformMatrix3fv"), 1u);
    EXPECT_TRUE(video->hasGLTexture());
    const GLuint converted = video->surface()->currentTexture();
    ASSERT_NE(converted, 0u);
    EXPECT_EQ(gl.last("BindTexture")->arg(1), converted);
    EXPECT_EQ(device.textureCache[0], converted);
    EXPECT_EQ(gl.last("UseProgram")->arg(0), 77) << "the cached state is sent again after the conversion";

    // No new frame announced: no conversion, the binding stays.
    ASSERT_TRUE(video->surfaceInterface()->deliverYuv(y, 2, chroma, 1, chroma, 1, 2, 2));
    ASSERT_TRUE(draw());
    EXPECT_EQ(gl.count("DrawArrays"), 0u);
    EXPECT_EQ(gl.count("BindTexture"), 0u);
    EXPECT_EQ(video->surface()->conversions(), 1);
    video->markFrameAvailable();
    ASSERT_TRUE(draw());
    EXPECT_EQ(video->surface()->conversions(), 2);

    // The source went: the unit is left alone.
    video->setRefreshing(false);
    // With refreshing off the announced frame is still taken in, which disturbs the GL state, but
    // the texture is not bound for the draw.
    video->markFrameAvailable();
    ASSERT_TRUE(video->surfaceInterface()->deliverBgra(reinterpret_cast<const uint8_t*>(y), 4, 1, 1));
    ASSERT_TRUE(draw());
    EXPECT_EQ(gl.count("DrawArrays"), 0u) << "a 32-bit frame is uploaded as it is";
    EXPECT_EQ(gl.count("DrawElements"), 1u);
    EXPECT_EQ(device.textureCache[0], 0u) << "the conversion reset the cache and nothing was bound";

    // Never a render target.
    EXPECT_FALSE(device.setRenderToTexture(video, false, 0, 0, 0));
    ASSERT_TRUE(device.setTextureAt(0, nullptr, nullptr));
    device.setProgram(nullptr);
    video->release();
}

// Vertex streams are matched to attributes by the order in which the program uses them, not by
// stream number: streams 0 and 2 feed attributes 0 and 1. The test also covers runs of constants
// and resetting the instance divisor.
TEST_F(GLDrawPathTest, StreamsFeedAttributesInOrderAndConstantsGoInRuns)
{
    VertexBufferBase* second = device.createVertexBuffer(3, 4, false, 0);
    const double numbers[12] = {};
    ASSERT_TRUE(second->uploadNumbers(numbers, 0, 3));
    ASSERT_TRUE(device.setVertexBufferAt(2, second, 1, 0x30, nullptr));
    program->vertex.attributeMasks[2] = 0x7; // as if the vertex program read va2
    float constants[4 * 9] = {};
    // Registers 4 to 7 stay zero and split the changed ones into two runs: 0 to 3 go in one call
    // of four from location 100, and 8 goes alone at 108.
    for (int32_t r : { 0, 1, 2, 3, 8 })
        constants[4 * r] = 1.0f + r;
    ASSERT_TRUE(device.setProgramConstants(0, 0, constants, 9, nullptr));
    ASSERT_TRUE(draw());
    const auto pointers = gl.all("VertexAttribPointer");
    ASSERT_EQ(pointers.size(), 2u);
    EXPECT_EQ(pointers[1]->arg(0), 1) << "stream 2 feeds attribute 1";
    EXPECT_EQ(pointers[1]->arg(1), 3);
    const auto uniforms = gl.all("Uniform4fv");
    ASSERT_EQ(uniforms.size(), 2u);
    EXPECT_EQ(uniforms[0]->arg(0), 100);
    EXPECT_EQ(uniforms[0]->arg(1), 4);
    EXPECT_EQ(uniforms[1]->arg(0), 108);
    EXPECT_EQ(uniforms[1]->arg(1), 1);
    // Unchanged constants are not sent again; one changed register is.
    ASSERT_TRUE(draw());
    EXPECT_EQ(gl.count("Uniform4fv"), 0u);
    constants[4 * 2] = 9;
    ASSERT_TRUE(device.setProgramConstants(0, 0, constants, 9, nullptr));
    ASSERT_TRUE(draw());
    ASSERT_EQ(gl.count("Uniform4fv"), 1u);
    EXPECT_EQ(gl.last("Uniform4fv")->arg(0), 102);
    // An instanced buffer on the stream sets attribute 1's divisor; a plain buffer after it resets
    // it to 0, once.
    VertexBufferBase* instanced = device.createVertexBuffer(3, 4, false, 2);
    ASSERT_TRUE(instanced->uploadNumbers(numbers, 0, 3));
    ASSERT_TRUE(device.setVertexBufferAt(2, instanced, 1, 0x30, nullptr));
    ASSERT_TRUE(draw());
    ASSERT_EQ(gl.count("VertexAttribDivisor"), 1u);
    EXPECT_EQ(gl.last("VertexAttribDivisor")->arg(0), 1);
    EXPECT_EQ(gl.last("VertexAttribDivisor")->arg(1), 2);
    ASSERT_TRUE(device.setVertexBufferAt(2, second, 1, 0x30, nullptr));
    ASSERT_TRUE(draw());
    ASSERT_EQ(gl.count("VertexAttribDivisor"), 1u);
    EXPECT_EQ(gl.last("VertexAttribDivisor")->arg(1), 0);
    ASSERT_TRUE(device.setVertexBufferAt(2, instanced, 0, 0x30, nullptr));
    ASSERT_TRUE(draw());
    // The plain buffer's first draw resets the divisor, and the second must not do it again. Since
    // draw empties the record, the count below sees only that second draw.
    ASSERT_TRUE(device.setVertexBufferAt(2, second, 0, 0x30, nullptr));
    ASSERT_TRUE(draw());
    ASSERT_TRUE(draw());
    EXPECT_EQ(gl.count("VertexAttribDivisor"), 0u) << "nothing left to reset";
    instanced->release();
    // Dropping stream 2 disables attribute 1.
    ASSERT_TRUE(device.setVertexBufferAt(2, nullptr, 0, 0, nullptr));
    // The claim on va2 is withdrawn together with its stream, so the program no longer needs what
    // was just removed.
    program->vertex.attributeMasks[2] = 0;
    ASSERT_TRUE(draw());
    EXPECT_EQ(callsWith(gl, "DisableVertexAttribArray", 1), 1u);
    second->release();
}

// A GL clear ignores the viewport but respects the scissor. On the screen the back buffer may
// share its surface with other content, so the clear is limited to its own 64 x 32 area.
TEST_F(GLDrawPathTest, AClearOnTheScreenIsScissoredToTheViewport)
{
    platform.onScreen = true;
    gl.clear();
    ASSERT_TRUE(device.clear(0, 0, 0, 1, 1, 0, 7, true));
    EXPECT_EQ(callsWith(gl, "Enable", GL_SCISSOR_TEST), 1u);
    ASSERT_NE(gl.last("Scissor"), nullptr);
    EXPECT_EQ(gl.last("Scissor")->arg(2), 64);
    EXPECT_EQ(gl.last("Scissor")->arg(3), 32);
    // The clear leaves no program current, so the cached one is no longer valid and the next draw
    // has to send 77 again.
    EXPECT_EQ(gl.last("UseProgram")->arg(0), 0);
    // After a clear the next draw makes its program current again.
    ASSERT_TRUE(draw());
    EXPECT_EQ(gl.last("UseProgram")->arg(0), 77);
}

} // namespace
} // namespace tapestry
