#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "runtime/gpu3d/DisplayGLPlatformContext.h"
#include "runtime/gpu3d/GLProgram3D.h"
#include "runtime/gpu3d/GLRenderTarget.h"
#include "runtime/gpu3d/GLTextures3D.h"
#include "runtime/gpu3d/GLVideoTexture.h"
#include "runtime/gpu3d/VgalRewriter.h"
#include "runtime/gpu3d/VgalToD3D9.h"
#include "runtime/gpu3d/VgalToGlsl.h"
#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/render/gpu/GLEngines.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/gpu3d/PixelsStore.h"
#include "tests/runtime/gpu3d/RecordingContext3D.h"
#include "tests/runtime/gpu3d/VgalProgramSet.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/TestSurface.h"
#include "tests/support/GoldenImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using testing::ThrowingErrors;

using testing::PixelsStore;

// A Context3D on the display's GL context of Mesa's EGL (llvmpipe where there is no GPU).
class GLContext3DMesaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = host::EglDevice::open();
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        egl = std::move(*opened);
        display = std::make_unique<GLGPUDisplayContext>(
            std::make_unique<host::EglPlatformSurface>(&owner, *egl, profile), &host, 64, 64);
        ASSERT_TRUE(display->initialise());
        platform = std::make_unique<DisplayGLPlatformContext>(*display);
        device = std::make_unique<GLContext3D>(platform.get(), Context3DState::kAutomatic);
        ASSERT_TRUE(device->initialise());
    }
    void TearDown() override
    {
        device.reset();
        platform.reset();
        display.reset();
        egl.reset();
    }
    // Clears the back buffer, presents and reads it back.
    std::vector<uint32_t> frame(bool errorChecking, float red, float green, float blue)
    {
        EXPECT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, errorChecking));
        EXPECT_TRUE(device->clear(red, green, blue, 1, 1, 0, 1, errorChecking));
        bool first = false;
        device->present(true, &errors, first);
        PixelsStore store(48, 40);
        EXPECT_TRUE(device->drawToBitmapData(&store));
        return store.pixels;
    }
    // Clears the 48 x 40 back buffer to black, draws the triangles, presents and reads it back.
    std::vector<uint32_t> drawn(IndexBufferBase* indices, int32_t triangles)
    {
        EXPECT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, true));
        EXPECT_TRUE(device->drawTriangles(indices, triangles, 0, true));
        bool first = false;
        device->present(true, &errors, first);
        PixelsStore store(48, 40);
        EXPECT_TRUE(device->drawToBitmapData(&store));
        return store.pixels;
    }

    tbgc::test::ScopedHeap heap;
    std::unique_ptr<host::EglDevice> egl;
    testing::TestSurfaceOwner owner { 64, 64 };
    DeviceProfile profile;
    testing::TestHost host;
    std::unique_ptr<GLGPUDisplayContext> display;
    std::unique_ptr<DisplayGLPlatformContext> platform;
    std::unique_ptr<GLContext3D> device;
    ThrowingErrors errors;
};

TEST_F(GLContext3DMesaTest, TheProbeRunsOnTheDriverAndAClearedBackBufferReadsBackItsColour)
{
    const GLCapabilities& caps = device->capabilities();
    std::printf("Context3D on %s / %s: profile %d, GLES %d, max texture %d, max cube %d, compression 0x%x\n",
        reinterpret_cast<const char*>(gl().GetString(GL_VENDOR)),
        reinterpret_cast<const char*>(gl().GetString(GL_RENDERER)), device->profile(), platform->glesMajorVersion(),
        caps.maxTextureSize, caps.maxCubeTextureSize, caps.compressionFlags);
    EXPECT_GE(device->profile(), Context3DState::kBaseline);
    EXPECT_GE(caps.maxTextureSize, 2048);
    std::string info;
    device->driverInfo(info);
    EXPECT_EQ(info, "OpenGL");
    ASSERT_TRUE(device->configureBackBuffer(48, 40, 0, true));
    const std::vector<uint32_t> pixels = frame(true, 1.0f, 0.5f, 0.25f);
    // 0xAARRGGBB as bgra bytes in memory: alpha 255, red 255, green 128 (or 127), blue 64 (or 63).
    for (uint32_t pixel : pixels) {
        ASSERT_EQ(pixel >> 24, 0xFFu);
        ASSERT_EQ((pixel >> 16) & 0xFF, 0xFFu);
        ASSERT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 128, 1);
        ASSERT_NEAR(static_cast<int>(pixel & 0xFF), 64, 1);
    }
    EXPECT_EQ(device->backBuffer()->allocatedWidth(), 64); // off-screen: a multiple of 32
}

TEST_F(GLContext3DMesaTest, FramesThroughTheRenderThreadEqualDirectExecution)
{
    ASSERT_TRUE(device->configureBackBuffer(48, 40, 2, true));
    const std::vector<uint32_t> direct = frame(true, 0.2f, 0.4f, 0.6f);
    ASSERT_TRUE(device->startRenderThread());
    const std::vector<uint32_t> ring = frame(false, 0.2f, 0.4f, 0.6f);
    device->stopRenderThread();
    EXPECT_EQ(ring, direct);
    // A multisampled back buffer still reads back after the thread is gone.
    const std::vector<uint32_t> again = frame(true, 0.2f, 0.4f, 0.6f);
    EXPECT_EQ(again, direct);
    std::printf("Back buffer with anti-alias 2: %s, %d samples\n",
        device->backBuffer()->multisampled() ? "multisampled" : "single-sampled", device->backBuffer()->samples());
}

TEST_F(GLContext3DMesaTest, ThePlayersHookMakesAGLBackEndOnlyForGLRenderModesOnAGPUDisplay)
{
    bool failed = false;
    EXPECT_EQ(createContext3DBackEnd(false, display.get(), 0, Context3DState::kBaseline, failed), nullptr);
    EXPECT_TRUE(failed);
    for (int32_t mode : { 1, 3 }) {
        EXPECT_EQ(createContext3DBackEnd(true, display.get(), mode, Context3DState::kBaseline, failed), nullptr);
        EXPECT_FALSE(failed);
    }
    device.reset();
    auto made = createContext3DBackEnd(true, display.get(), 4, Context3DState::kBaseline, failed);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->initialise());
    EXPECT_EQ(made->backEndKind(), 2);
}

TEST_F(GLContext3DMesaTest, ABackEndOutlivingItsDisplayIsLostAndNeverTouchesItAgain)
{
    bool failed = false;
    auto made = createContext3DBackEnd(true, display.get(), 4, Context3DState::kBaseline, failed);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->initialise());
    EXPECT_EQ(made->backEndQuery(), 0);
    ASSERT_TRUE(made->configureBackBuffer(48, 40, 0, true));
    Texture2D* texture = made->createTexture(16, 16, 1, false, 0);
    IndexBufferBase* indices = made->createIndexBuffer(3, false);
    // The fixture's device goes first, then the display with its GL.
    device.reset();
    platform.reset();
    display.reset();
    // Lost for good: nothing reaches the display that is gone (the sanitizers watch the rest).
    EXPECT_EQ(made->backEndQuery(), 1);
    std::string info;
    made->driverInfo(info);
    EXPECT_EQ(info, "OpenGL (Context Failed)");
    EXPECT_FALSE(made->clear(0, 0, 0, 1, 1, 0, 7, false));
    texture->release();
    indices->release();
    made.reset();
}

TEST_F(GLContext3DMesaTest, TexturesAndBuffersAllocateOnTheDriver)
{
    auto* texture = device->createTexture(256, 128, 1, false, 2);
    std::vector<uint8_t> level(64 * 32 * 4, 0x40);
    auto* gl2d = static_cast<GLTexture2D*>(texture);
    gl2d->uploadLevel = 2;
    EXPECT_TRUE(gl2d->upload(level.data(), 64 * 4, 1, 64, 32, true, false));
    EXPECT_EQ(gl2d->glTextureCount(), 3);
    texture->release();
    auto* cube = device->createCubeTexture(64, 9, false, 0);
    std::vector<uint8_t> face(64 * 64 * 2, 0x11);
    auto* glCube = static_cast<GLCubeTexture*>(cube);
    EXPECT_TRUE(glCube->upload(face.data(), 128, 9, 64, 64, false, false));
    cube->release();
    IndexBufferBase* indices = device->createIndexBuffer(6, false);
    const uint16_t values[6] = { 0, 1, 2, 2, 1, 3 };
    EXPECT_TRUE(indices->isValid());
    EXPECT_TRUE(indices->uploadIndices(values, 0, 6));
    EXPECT_EQ(indices->maxIndex(), 3);
    indices->release();
    VertexBufferBase* vertices = device->createVertexBuffer(4, 3, true, 0);
    const double numbers[12] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    EXPECT_TRUE(vertices->uploadNumbers(numbers, 0, 4));
    EXPECT_TRUE(vertices->unwritten().empty());
    vertices->release();
    EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLContext3DMesaTest, TextureTargetsAndCompressedUploadsRunOnTheDriver)
{
    ASSERT_TRUE(device->configureBackBuffer(48, 40, 0, true));
    // A texture drawn into (multisampled where the driver can), then the back buffer again.
    auto* target = device->createTexture(64, 64, 1, true, 0);
    ASSERT_TRUE(device->setRenderToTexture(target, true, 0, 2, 0));
    EXPECT_TRUE(device->clear(0, 1, 0, 1, 1, 0, 7, true));
    EXPECT_EQ(device->surfaceCount(), 1);
    ASSERT_TRUE(device->setRenderToBackBuffer());
    const std::vector<uint32_t> pixels = frame(true, 0, 0, 1);
    EXPECT_EQ(pixels[0], 0xFF0000FFu);
    target->release();
    // DXT1 where the driver lists s3tc: an 8 x 8 level of four 8-byte blocks.
    if (device->capabilities().compressionFlags & 0x01) {
        auto* compressed = static_cast<GLTexture2D*>(device->createTexture(8, 8, 6, false, 0));
        compressed->setMode(TextureResource::kCompressed);
        std::vector<uint8_t> blocks(32, 0);
        EXPECT_TRUE(compressed->upload(blocks.data(), 16, 6, 8, 8, false, false));
        compressed->release();
    }
    EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLContext3DMesaTest, EveryTranslatedProgramOfTheSetLinksOnTheDriver)
{
    const int32_t kind = platform->glesMajorVersion() >= 3 ? 3 : 2;
    for (const testing::VgalProgramPair& pair : testing::vgalProgramSet()) {
        if (kind == 2 && pair.level == 4)
            continue;
        VgalProgramUsage vertexUsage;
        VgalProgramUsage fragmentUsage;
        VgalProgramUsage::compute(pair.vertex.data(), pair.vertex.size(), vertexUsage);
        VgalProgramUsage::compute(pair.fragment.data(), pair.fragment.size(), fragmentUsage);
        GLSLProgramBuilder builder;
        const char* vendor = reinterpret_cast<const char*>(gl().GetString(GL_VENDOR));
        const char* renderer = reinterpret_cast<const char*>(gl().GetString(GL_RENDERER));
        ASSERT_EQ(VgalToGlsl::generate(
                      builder, 0, pair.vertex.data(), pair.vertex.size(), vertexUsage, vendor, renderer, false, kind),
            1);
        ASSERT_EQ(VgalToGlsl::generate(builder, 1, pair.fragment.data(), pair.fragment.size(), fragmentUsage, vendor,
                      renderer, false, kind),
            1);
        std::unique_ptr<GLSLProgram> linked = builder.link();
        EXPECT_NE(linked, nullptr) << pair.name << " on ES " << kind << "\n"
                                   << builder.source(GLSLProgramBuilder::kVertex) << "\n"
                                   << builder.source(GLSLProgramBuilder::kFragment);
    }
    // A fragment text that does not compile beside a good vertex text builds nothing.
    GLSLProgramBuilder broken;
    broken.declare(GLSLProgramBuilder::kVertex, "attribute highp vec4 a0;\n");
    broken.body(GLSLProgramBuilder::kVertex, "gl_Position = a0;\n");
    broken.body(GLSLProgramBuilder::kFragment, "gl_FragColor = undeclared;\n");
    EXPECT_EQ(broken.link(), nullptr);
    EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A program pair drawn through the GLSL path into a 4 x 4 target of its own: the stages are
// translated (rewritten programs included), linked, given their constants, and one triangle covers
// the target. With `probe`, a second pass at depth 0.5 draws green where it is nearer than the depth
// the pair wrote. Answers the centre pixel as bytes r, g, b, a (0 when the pair does not link).
struct GlslDraw {
    std::vector<uint8_t> vertex;
    std::vector<uint8_t> fragment;
    std::vector<float> vertexConstants;
    std::vector<float> fragmentConstants;
    bool probe = false;
};

uint32_t drawThroughGlsl(const GlslDraw& draw, int32_t kind)
{
    VgalProgramUsage vertexUsage;
    VgalProgramUsage fragmentUsage;
    VgalProgramUsage::compute(draw.vertex.data(), draw.vertex.size(), vertexUsage);
    VgalProgramUsage::compute(draw.fragment.data(), draw.fragment.size(), fragmentUsage);
    GLSLProgramBuilder builder;
    if (!VgalToGlsl::generate(
            builder, 0, draw.vertex.data(), draw.vertex.size(), vertexUsage, nullptr, nullptr, false, kind)
        || !VgalToGlsl::generate(
            builder, 1, draw.fragment.data(), draw.fragment.size(), fragmentUsage, nullptr, nullptr, false, kind)) {
        ADD_FAILURE() << "the pair does not translate";
        return 0;
    }
    // The scratch register is the back end's address register; the GLSL text names it r0, which a
    // GLSL target never declares. Declared here, the indexed reads through it run as written.
    if (vertexUsage.scratchMask)
        builder.declare(GLSLProgramBuilder::kVertex, "highp vec4 r0;\n");
    std::unique_ptr<GLSLProgram> linked = builder.link();
    EXPECT_NE(linked, nullptr) << builder.source(GLSLProgramBuilder::kVertex) << "\n"
                               << builder.source(GLSLProgramBuilder::kFragment);
    if (!linked)
        return 0;

    GLuint target = 0;
    GLuint depth = 0;
    GLuint framebuffer = 0;
    GLuint buffer = 0;
    gl().GenTextures(1, &target);
    gl().BindTexture(GL_TEXTURE_2D, target);
    gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl().GenRenderbuffers(1, &depth);
    gl().BindRenderbuffer(GL_RENDERBUFFER, depth);
    gl().RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 4, 4);
    gl().GenFramebuffers(1, &framebuffer);
    gl().BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    gl().FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    EXPECT_EQ(gl().CheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    gl().Viewport(0, 0, 4, 4);
    for (GLenum state : { GL_BLEND, GL_SCISSOR_TEST, GL_CULL_FACE, GL_STENCIL_TEST })
        gl().Disable(state);
    gl().ColorMask(1, 1, 1, 1);
    gl().DepthMask(1);
    gl().ClearColor(0, 0, 0, 0);
    gl().ClearDepthf(1);
    gl().Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl().Enable(GL_DEPTH_TEST);
    gl().DepthFunc(GL_ALWAYS);

    // One triangle over the target at depth 0.5; attribute 1 carries (0, 1, 2, 3) for indexing.
    const float vertices[24] = { -1, -1, 0.5f, 1, 0, 1, 2, 3, 3, -1, 0.5f, 1, 0, 1, 2, 3, -1, 3, 0.5f, 1, 0, 1, 2, 3 };
    gl().GenBuffers(1, &buffer);
    gl().BindBuffer(GL_ARRAY_BUFFER, buffer);
    gl().BufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    for (GLuint index = 0; index < 2; ++index) {
        gl().EnableVertexAttribArray(index);
        gl().VertexAttribPointer(index, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float),
            reinterpret_cast<const void*>(static_cast<uintptr_t>(index * 4 * sizeof(float))));
    }
    const auto constants = [](GLuint name, bool vertex, bool array, const std::vector<float>& values) {
        if (array) {
            gl().Uniform4fv(
                gl().GetUniformLocation(name, "vcarrr"), static_cast<GLsizei>(values.size() / 4), values.data());
            return;
        }
        for (size_t c = 0; c < values.size() / 4; ++c) {
            const std::string uniform = std::string(vertex ? "vc" : "fc") + std::to_string(c);
            const GLint where = gl().GetUniformLocation(name, uniform.c_str());
            if (where >= 0)
                gl().Uniform4fv(where, 1, values.data() + 4 * c);
        }
    };
    linked->use();
    gl().Uniform1f(gl().GetUniformLocation(linked->name(), "yflip"), 1);
    constants(linked->name(), true, vertexUsage.usesIndirect, draw.vertexConstants);
    constants(linked->name(), false, false, draw.fragmentConstants);
    gl().DrawArrays(GL_TRIANGLES, 0, 3);

    std::unique_ptr<GLSLProgram> green;
    if (draw.probe) {
        GLSLProgramBuilder plain;
        plain.declare(GLSLProgramBuilder::kVertex, "attribute highp vec4 a0;\n");
        plain.declare(GLSLProgramBuilder::kFragment, "precision mediump float;\n");
        plain.bindAttribute(0, "a0");
        plain.body(GLSLProgramBuilder::kVertex, "gl_Position = vec4(a0.xy, 0.0, 1.0);\n");
        plain.body(GLSLProgramBuilder::kFragment, "gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);\n");
        green = plain.link();
        EXPECT_NE(green, nullptr);
        if (green) {
            gl().DepthFunc(GL_LESS);
            green->use();
            gl().DrawArrays(GL_TRIANGLES, 0, 3);
        }
    }
    uint8_t pixels[4 * 4 * 4] = {};
    gl().ReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    for (GLuint index = 0; index < 2; ++index)
        gl().DisableVertexAttribArray(index);
    gl().UseProgram(0);
    gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl().DeleteFramebuffers(1, &framebuffer);
    gl().DeleteRenderbuffers(1, &depth);
    gl().DeleteTextures(1, &target);
    gl().DeleteBuffers(1, &buffer);
    gl().Disable(GL_DEPTH_TEST);
    EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
    const uint8_t* centre = pixels + (2 * 4 + 2) * 4;
    return static_cast<uint32_t>(centre[0]) | (centre[1] << 8) | (centre[2] << 16)
        | (static_cast<uint32_t>(centre[3]) << 24);
}

// The rewriting rules a GLSL target does not ask for, each drawn on the driver before and after the
// rewrite: the rewritten program computes what the original does.
TEST_F(GLContext3DMesaTest, RewrittenProgramsDrawWhatTheirOriginalsDraw)
{
    using namespace vgal;
    using namespace testing;
    const int32_t kind = platform->glesMajorVersion() >= 3 ? 3 : 2;
    const char* extensions = reinterpret_cast<const char*>(gl().GetString(GL_EXTENSIONS));
    const bool fragDepth = extensions && std::strstr(extensions, "GL_EXT_frag_depth");
    struct Case {
        const char* name;
        GlslDraw draw;
        uint32_t flags;
        uint32_t flags2;
        std::vector<uint32_t> rewrittenOpcodes;
        // What the original draws, as r, g, b, a in 0..1.
        std::array<float, 4> expected;
    };
    std::vector<Case> cases;
    const auto pair = [](const VgalAsm& vertex, const VgalAsm& fragment, std::vector<float> vc, std::vector<float> fc) {
        GlslDraw draw;
        draw.vertex = vertex.bytes;
        draw.fragment = fragment.bytes;
        draw.vertexConstants = std::move(vc);
        draw.fragmentConstants = std::move(fc);
        return draw;
    };
    VgalAsm position(0);
    position.op(kMov, dop(), va(0));
    VgalAsm position2(0, 2);
    position2.op(kMov, dop(), va(0));
    {
        // Set-on-equal and set-on-not-equal into the fragment output and into a varying.
        for (uint32_t opcode : { kSeq, kSne }) {
            const uint32_t order = opcode == kSeq ? kSge : kSlt;
            const uint32_t pick = opcode == kSeq ? kMin : kMax;
            // (0.5, 0.25, 1, 0) against (0.5, 0.75, 1, 0).
            const std::array<float, 4> expected
                = opcode == kSeq ? std::array<float, 4> { 1, 0, 1, 1 } : std::array<float, 4> { 0, 1, 0, 0 };
            VgalAsm fragment(1);
            fragment.op(kMov, dt(0), vc(0)).op(opcode, dop(), vt(0), vc(1, swz(0, 1, 3, 2)));
            cases.push_back(Case { opcode == kSeq ? "seq into the output" : "sne into the output",
                pair(position, fragment, {}, { 0.5f, 0.25f, 1, 0, 0.5f, 0.75f, 0, 1 }),
                VgalRewriter::kCompareByOrderings, 0, { kMov, order, order, pick, kMov }, expected });
            VgalAsm vertex(0);
            vertex.op(kMov, dop(), va(0)).op(kMov, dt(0), vc(0)).op(opcode, dv(0), vt(0), vc(1, swz(0, 1, 3, 2)));
            VgalAsm passed(1);
            passed.op(kMov, dop(), vv(0));
            cases.push_back(Case { opcode == kSeq ? "seq into a varying" : "sne into a varying",
                pair(vertex, passed, { 0.5f, 0.25f, 1, 0, 0.5f, 0.75f, 0, 1 }, {}), VgalRewriter::kCompareByOrderings,
                0, { kMov, kMov, order, order, pick, kMov }, expected });
        }
    }
    {
        // Indexing through the scratch register, by two lanes of t0 = (0, 1, 2, 3) from attribute 1:
        // vc[1 + 2] and vc[2 + 1] are the same register, so a read through the wrong index shows.
        VgalAsm vertex(0);
        vertex.op(kMov, dop(), va(0))
            .op(kMov, dt(0), va(1))
            .op(kMov, dt(1), indirect(2, 0, 1, 2, swz(1, 0, 3, 2)))
            .op(kAdd, dt(1), indirect(2, 0, 2, 1), vt(1))
            .op(kMov, dv(0), vt(1));
        VgalAsm passed(1);
        passed.op(kMov, dop(), vv(0));
        std::vector<float> vc = { 0.9f, 0.9f, 0.9f, 0.9f, 0.7f, 0.7f, 0.7f, 0.7f, 0.6f, 0.6f, 0.6f, 0.6f, 0.1f, 0.2f,
            0.3f, 0.4f, 0.05f, 0.05f, 0.05f, 0.05f };
        cases.push_back(Case { "indexed through the scratch register", pair(vertex, passed, vc, {}),
            VgalRewriter::kIndexThroughScratch, 0, { kMov, kMov, kMov, kMov, kMov, kAdd, kMov },
            { 0.3f, 0.3f, 0.7f, 0.7f } });
    }
    {
        // A matrix whose vector is read through a swizzle with no allowed equivalent (its rows
        // cannot be swizzled at all).
        VgalAsm vertex(0);
        vertex.op(kMov, dop(), va(0)).op(kMov, dt(0), vc(0)).op(kM44, dv(0), vt(0, swz(1, 0, 3, 2)), vc(1));
        VgalAsm passed(1);
        passed.op(kMov, dop(), vv(0));
        // Expanded into rows, each row's vector then moved lane by lane.
        std::vector<uint32_t> rows = { kMov, kMov };
        for (int32_t row = 0; row < 4; ++row)
            rows.insert(rows.end(), { kMov, kMov, kMov, kMov, kDp4 });
        rows.push_back(kMov);
        std::vector<float> vc = { 0.5f, 0.25f, 0.125f, 1, 0.1f, 0.2f, 0.3f, 0.1f, 0.4f, 0.1f, 0.2f, 0.1f, 0.3f, 0.3f,
            0.1f, 0.2f, 0.2f, 0.1f, 0.1f, 0.1f };
        cases.push_back(Case { "matrix vector outside the allowed swizzles", pair(vertex, passed, vc, {}),
            VgalRewriter::kAllowedSwizzlesOnly, 0, rows, { 0.4375f, 0.3625f, 0.35f, 0.2125f } });
    }
    if (fragDepth || kind == 3) {
        // A depth written through a swizzle that is not replicated; the probe shows whether it came
        // out nearer or farther than 0.5.
        for (float nearer : { 0.25f, 0.75f }) {
            VgalAsm fragment(1, 2);
            fragment.op(kMov, dop(), vc(2)).op(kMov, dt(0), vc(0)).op(kAdd, ddepth(), vt(0, swz(2, 1, 0, 3)), vc(1));
            GlslDraw draw = pair(position2, fragment, {}, { 0, 0, nearer, 0, 0.05f, 0, 0, 0, 1, 0, 0, 1 });
            draw.probe = true;
            cases.push_back(Case { nearer < 0.5f ? "depth nearer than the probe" : "depth farther than the probe", draw,
                0, VgalRewriter::kDepthThroughTemporary, { kMov, kMov, kAdd, kMov },
                nearer < 0.5f ? std::array<float, 4> { 1, 0, 0, 1 } : std::array<float, 4> { 0, 1, 0, 1 } });
        }
    }
    for (const Case& c : cases) {
        GlslDraw after = c.draw;
        for (std::vector<uint8_t>* stage : { &after.vertex, &after.fragment }) {
            // With the rules the GLSL path asks for, in one call: internal temporaries are numbered
            // by pass, and the path's own rewrite then finds nothing left to do.
            const uint32_t flags = c.flags | VgalRewriter::kExpandMatrices
                | (stage == &after.vertex ? static_cast<uint32_t>(VgalRewriter::kPartialNormalise) : 0u);
            std::vector<uint8_t> out;
            VgalProgramUsage usage;
            VgalProgramUsage::compute(stage->data(), stage->size(), usage);
            ASSERT_EQ(VgalRewriter::rewrite(stage->data(), stage->size(), flags, c.flags2, out, usage), 1) << c.name;
            if (out.empty())
                continue;
            std::vector<uint32_t> found;
            for (int32_t n = 0; n < tokenCount(static_cast<int32_t>(out.size())); ++n)
                found.push_back(Token::read(out.data() + kHeaderSize + n * kTokenSize).opcode);
            EXPECT_EQ(found, c.rewrittenOpcodes) << c.name;
            *stage = std::move(out);
        }
        EXPECT_TRUE(after.vertex != c.draw.vertex || after.fragment != c.draw.fragment) << c.name << ": rewritten";
        const uint32_t before = drawThroughGlsl(c.draw, kind);
        const uint32_t rewritten = drawThroughGlsl(after, kind);
        ASSERT_NE(before, 0u) << c.name;
        for (int32_t channel = 0; channel < 4; ++channel) {
            const float drawn = static_cast<float>((before >> (8 * channel)) & 0xFF) / 255.0f;
            EXPECT_NEAR(drawn, c.expected[static_cast<size_t>(channel)], 2.0f / 255.0f)
                << c.name << " channel " << channel << ": the original";
            const int32_t a = static_cast<int32_t>((before >> (8 * channel)) & 0xFF);
            const int32_t b = static_cast<int32_t>((rewritten >> (8 * channel)) & 0xFF);
            EXPECT_LE(std::abs(a - b), 1)
                << c.name << " channel " << channel << std::hex << ": " << before << " against " << rewritten;
        }
    }
    EXPECT_TRUE(fragDepth || kind == 3) << "the driver writes no fragment depth; the depth rule was not drawn";
}

// Writes a frame as a PPM file when TAPESTRY_GPU3D_DUMP names a folder (to look at it).
void dumpFrame(const std::vector<uint32_t>& pixels, int32_t width, int32_t height, const char* name)
{
    const char* folder = std::getenv("TAPESTRY_GPU3D_DUMP");
    if (!folder)
        return;
    FILE* file = std::fopen((std::string(folder) + "/" + name + ".ppm").c_str(), "wb");
    if (!file)
        return;
    std::fprintf(file, "P6 %d %d 255\n", width, height);
    for (uint32_t pixel : pixels) {
        const uint8_t rgb[3]
            = { static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8), static_cast<uint8_t>(pixel) };
        std::fwrite(rgb, 1, 3, file);
    }
    std::fclose(file);
}

TEST_F(GLContext3DMesaTest, ATexturedTriangleDrawnThroughAVgalProgramReadsBack)
{
    using namespace vgal;
    using namespace testing;
    ASSERT_TRUE(device->configureBackBuffer(48, 40, 0, true));
    // A 2 x 2 texture: blue, green / red, white (bgra bytes).
    auto* texture = static_cast<GLTexture2D*>(device->createTexture(2, 2, 1, false, 0));
    const uint8_t texels[16] = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255 };
    ASSERT_TRUE(texture->upload(texels, 8, 1, 2, 2, false, false));
    // One triangle over the whole viewport; u, v run 0..1 over it.
    VertexBufferBase* vertices = device->createVertexBuffer(3, 4, false, 0);
    const double numbers[12] = { -1, -1, 0, 1, 3, -1, 2, 1, -1, 3, 0, -1 };
    ASSERT_TRUE(vertices->uploadNumbers(numbers, 0, 3));
    IndexBufferBase* indices = device->createIndexBuffer(3, false);
    const uint16_t order[3] = { 0, 1, 2 };
    ASSERT_TRUE(indices->uploadIndices(order, 0, 3));
    ProgramResource* program = device->createProgram();
    VgalAsm vertex(0);
    vertex.op(kMov, dop(), va(0)).op(kMov, dv(0), va(1));
    VgalAsm fragment(1);
    SamplerBits nearest;
    nearest.filter = 0;
    fragment.op(kTex, dt(0), vv(0), sampler(nearest)).op(kMov, dop(), vt(0));
    ASSERT_TRUE(program->upload(vertex.data(), vertex.size(), fragment.data(), fragment.size(), &errors));
    ASSERT_TRUE(program->isValid());
    ASSERT_TRUE(device->setProgram(program));
    ASSERT_TRUE(device->setVertexBufferAt(0, vertices, 0, 0x20, &errors));
    ASSERT_TRUE(device->setVertexBufferAt(1, vertices, 2, 0x20, &errors));
    ASSERT_TRUE(device->setTextureAt(0, texture, &errors));
    const std::vector<uint32_t> pixels = drawn(indices, 1);
    dumpFrame(pixels, 48, 40, "textured_triangle");
    // Top left texel (u < 0.5, v < 0.5) at the top left of the image; 0xAARRGGBB.
    const auto at = [&](int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * 48 + x]; };
    EXPECT_EQ(at(2, 2), 0xFF0000FFu) << std::hex << at(2, 2);
    EXPECT_EQ(at(45, 2), 0xFF00FF00u) << std::hex << at(45, 2);
    EXPECT_EQ(at(2, 37), 0xFFFF0000u) << std::hex << at(2, 37);
    EXPECT_EQ(at(45, 37), 0xFFFFFFFFu) << std::hex << at(45, 37);
    EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
    program->release();
    indices->release();
    vertices->release();
    texture->release();
}

// A program reading attributes 0 and 2 gets streams 0 and 2, in either GLSL dialect: the colour of
// stream 2 fills the triangle.
TEST_F(GLContext3DMesaTest, AttributesWithAGapReadTheirOwnStreams)
{
    using namespace vgal;
    using namespace testing;
    ASSERT_TRUE(device->configureBackBuffer(48, 40, 0, true));
    // x, y, z, w, then the colour r, g, b, a.
    VertexBufferBase* vertices = device->createVertexBuffer(3, 8, false, 0);
    const double numbers[24]
        = { -1, -1, 0, 1, 0.0, 1.0, 0.0, 1.0, 3, -1, 0, 1, 0.0, 1.0, 0.0, 1.0, -1, 3, 0, 1, 0.0, 1.0, 0.0, 1.0 };
    ASSERT_TRUE(vertices->uploadNumbers(numbers, 0, 3));
    IndexBufferBase* indices = device->createIndexBuffer(3, false);
    const uint16_t order[3] = { 0, 1, 2 };
    ASSERT_TRUE(indices->uploadIndices(order, 0, 3));
    for (uint32_t version : { 1u, 2u }) {
        SCOPED_TRACE(version);
        device->setProfile(version == 2 ? Context3DState::kStandard : Context3DState::kBaseline);
        ProgramResource* program = device->createProgram();
        VgalAsm vertex(0, version);
        vertex.op(kMov, dop(), va(0)).op(kMov, dv(0), va(2));
        VgalAsm fragment(1, version);
        fragment.op(kMov, dop(), vv(0));
        ASSERT_TRUE(program->upload(vertex.data(), vertex.size(), fragment.data(), fragment.size(), &errors));
        ASSERT_TRUE(device->setProgram(program));
        ASSERT_TRUE(device->setVertexBufferAt(0, vertices, 0, 0x40, &errors));
        ASSERT_TRUE(device->setVertexBufferAt(2, vertices, 4, 0x40, &errors));
        const std::vector<uint32_t> pixels = drawn(indices, 1);
        EXPECT_EQ(pixels[20 * 48 + 24], 0xFF00FF00u) << std::hex << pixels[20 * 48 + 24];
        ASSERT_TRUE(device->setVertexBufferAt(0, nullptr, 0, 0, &errors));
        ASSERT_TRUE(device->setVertexBufferAt(2, nullptr, 0, 0, &errors));
        device->setProgram(nullptr);
        program->release();
    }
    EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
    indices->release();
    vertices->release();
}

TEST_F(GLContext3DMesaTest, ALitDepthTestedCubeShowsItsNearestFacesWithTheirLight)
{
    using namespace vgal;
    using namespace testing;
    constexpr int32_t kSize = 64;
    ASSERT_TRUE(device->configureBackBuffer(kSize, kSize, 0, true));
    // Eight texels of distinct colours (bgra); face f samples texel f.
    auto* texture = static_cast<GLTexture2D*>(device->createTexture(4, 2, 1, false, 0));
    const uint32_t colours[8]
        = { 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFFFF00FFu, 0xFF00FFFFu, 0xFFFFFFFFu, 0xFF808080u };
    uint8_t texels[32];
    for (int32_t i = 0; i < 8; ++i) {
        texels[4 * i] = static_cast<uint8_t>(colours[i]);
        texels[4 * i + 1] = static_cast<uint8_t>(colours[i] >> 8);
        texels[4 * i + 2] = static_cast<uint8_t>(colours[i] >> 16);
        texels[4 * i + 3] = 255;
    }
    ASSERT_TRUE(texture->upload(texels, 16, 1, 4, 2, false, false));
    // Faces: the normal axis and sign; the two faces away from the viewer come last, so only the
    // depth test keeps them behind.
    struct Face {
        int32_t axis;
        double sign;
    };
    const Face faces[6] = { { 2, -1 }, { 0, 1 }, { 1, 1 }, { 0, -1 }, { 1, -1 }, { 2, 1 } };
    std::vector<double> data;
    std::vector<uint16_t> order;
    for (int32_t f = 0; f < 6; ++f) {
        const int32_t u = (faces[f].axis + 1) % 3;
        const int32_t v = (faces[f].axis + 2) % 3;
        const double corners[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
        for (const auto& c : corners) {
            double position[3] = {};
            double normal[3] = {};
            position[faces[f].axis] = faces[f].sign;
            position[u] = c[0];
            position[v] = c[1];
            normal[faces[f].axis] = faces[f].sign;
            data.insert(data.end(),
                { position[0], position[1], position[2], normal[0], normal[1], normal[2], ((f % 4) + 0.5) / 4,
                    ((f / 4) + 0.5) / 2 });
        }
        const uint16_t base = static_cast<uint16_t>(4 * f);
        order.insert(order.end(),
            { base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2), uint16_t(base + 3) });
    }
    VertexBufferBase* vertices = device->createVertexBuffer(24, 8, false, 0);
    ASSERT_TRUE(vertices->uploadNumbers(data.data(), 0, 24));
    IndexBufferBase* indices = device->createIndexBuffer(36, false);
    ASSERT_TRUE(indices->uploadIndices(order.data(), 0, 36));

    // Rotation about y by 30 degrees, then about x by 25; orthographic, depth 0.5 + 0.25 z.
    const double a = 30 * M_PI / 180, b = 25 * M_PI / 180;
    const double ry[3][3] = { { std::cos(a), 0, std::sin(a) }, { 0, 1, 0 }, { -std::sin(a), 0, std::cos(a) } };
    const double rx[3][3] = { { 1, 0, 0 }, { 0, std::cos(b), -std::sin(b) }, { 0, std::sin(b), std::cos(b) } };
    double r[3][3] = {};
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j)
            for (int32_t k = 0; k < 3; ++k)
                r[i][j] += rx[i][k] * ry[k][j];
    // The light comes from the viewer (rotated space -z), in object space.
    const double light[3] = { -r[2][0], -r[2][1], -r[2][2] };
    float constants[6][4] = {
        { float(0.5 * r[0][0]), float(0.5 * r[0][1]), float(0.5 * r[0][2]), 0 },
        { float(0.5 * r[1][0]), float(0.5 * r[1][1]), float(0.5 * r[1][2]), 0 },
        { float(0.25 * r[2][0]), float(0.25 * r[2][1]), float(0.25 * r[2][2]), 0.5f },
        { 0, 0, 0, 1 },
        { float(light[0]), float(light[1]), float(light[2]), 0 },
        { 0, 0.7f, 0.3f, 0 },
    };
    VgalAsm vertex(0);
    vertex.op(kM44, dop(), va(0), vc(0))
        .op(kDp3, dt(0, 1), va(1), vc(4))
        .op(kMax, dt(0, 1), vt(0, 0), vc(5, 0))
        .op(kMul, dt(0, 1), vt(0, 0), vc(5, 0x55))
        .op(kAdd, dt(0, 1), vt(0, 0), vc(5, 0xAA))
        .op(kMov, dv(1), vt(0, 0))
        .op(kMov, dv(0), va(2));
    VgalAsm fragment(1);
    SamplerBits nearest;
    nearest.filter = 0;
    fragment.op(kTex, dt(0), vv(0), sampler(nearest)).op(kMul, dt(0), vt(0), vv(1)).op(kMov, dop(), vt(0));
    ProgramResource* program = device->createProgram();
    ASSERT_TRUE(program->upload(vertex.data(), vertex.size(), fragment.data(), fragment.size(), &errors));
    ASSERT_TRUE(device->setProgram(program));
    ASSERT_TRUE(device->setVertexBufferAt(0, vertices, 0, 0x30, &errors));
    ASSERT_TRUE(device->setVertexBufferAt(1, vertices, 3, 0x30, &errors));
    ASSERT_TRUE(device->setVertexBufferAt(2, vertices, 6, 0x20, &errors));
    ASSERT_TRUE(device->setTextureAt(0, texture, &errors));
    ASSERT_TRUE(device->setProgramConstants(0, 0, &constants[0][0], 6, &errors));
    EXPECT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, true));
    EXPECT_TRUE(device->drawTriangles(indices, 12, 0, true));
    bool first = false;
    device->present(true, &errors, first);
    PixelsStore store(kSize, kSize);
    ASSERT_TRUE(device->drawToBitmapData(&store));
    dumpFrame(store.pixels, kSize, kSize, "lit_cube");

    // The oracle: an orthographic ray per pixel against the six faces, the nearest hit wins.
    int32_t compared = 0;
    int32_t background = 0;
    for (int32_t py = 1; py < kSize; py += 3) {
        for (int32_t px = 1; px < kSize; px += 3) {
            const double x = ((px + 0.5) / kSize * 2 - 1) / 0.5;
            const double y = (1 - (py + 0.5) / kSize * 2) / 0.5;
            // Object-space ray p(t) = R^T (x, y, t).
            double nearestDepth = 1e9;
            int32_t hit = -1;
            double margin = 0;
            for (int32_t f = 0; f < 6; ++f) {
                const int32_t axis = faces[f].axis;
                const double origin = r[0][axis] * x + r[1][axis] * y;
                const double direction = r[2][axis];
                if (std::fabs(direction) < 1e-9)
                    continue;
                const double t = (faces[f].sign - origin) / direction;
                double p[3];
                for (int32_t k = 0; k < 3; ++k)
                    p[k] = r[0][k] * x + r[1][k] * y + r[2][k] * t;
                const double inside = std::min({ 1 - std::fabs(p[(axis + 1) % 3]), 1 - std::fabs(p[(axis + 2) % 3]) });
                if (inside >= 0 && t < nearestDepth) {
                    nearestDepth = t;
                    hit = f;
                    margin = inside;
                }
            }
            const uint32_t pixel = store.pixels[static_cast<size_t>(py) * kSize + px];
            if (hit < 0) {
                EXPECT_EQ(pixel & 0xFFFFFFu, 0u) << px << "," << py;
                ++background;
                continue;
            }
            if (margin < 0.08)
                continue; // an edge: either face may own the pixel
            double normal[3] = {};
            normal[faces[hit].axis] = faces[hit].sign;
            const double lit
                = 0.3 + 0.7 * std::max(0.0, normal[0] * light[0] + normal[1] * light[1] + normal[2] * light[2]);
            for (int32_t shift : { 0, 8, 16 }) {
                const double expected = ((colours[hit] >> shift) & 0xFF) * lit;
                ASSERT_NEAR(static_cast<double>((pixel >> shift) & 0xFF), expected, 3.0)
                    << "face " << hit << " at " << px << "," << py << std::hex << " pixel " << pixel;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 150);
    EXPECT_GT(background, 50);
    EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
    program->release();
    indices->release();
    vertices->release();
    texture->release();
}

TEST_F(GLContext3DMesaTest, BaselineProgramsAreHeldToDirect3D9LimitsAndUploadsReplaceTheirProgram)
{
    using namespace vgal;
    using namespace testing;
    VgalAsm vertex(0);
    vertex.op(kMov, dop(), va(0)).op(kMov, dv(0), va(0));
    VgalAsm heavy(1);
    heavy.op(kMov, dt(0), vv(0));
    for (int i = 0; i < 60; ++i)
        heavy.op(kSin, dt(0), vt(0));
    heavy.op(kMov, dop(), vt(0));
    auto* program = static_cast<GLProgram*>(device->createProgram());
    device->setProfile(Context3DState::kBaseline);
    // The error is raised once the upload has given the display's GL context and its lock back.
    class LockCheckingErrors final : public Context3DErrorContext {
    public:
        explicit LockCheckingErrors(DisplayGPULock& lock)
            : m_lock(lock)
        {
        }
        [[noreturn]] void raise(int32_t id, bool range, const std::vector<std::string>& arguments) override
        {
            heldAtRaise = m_lock.isHeld();
            throw Raised3DError { id, range, arguments };
        }
        bool heldAtRaise = true;

    private:
        DisplayGPULock& m_lock;
    } lockChecking(display->gpuLock());
    const testing::Raised3DError e = testing::raisedBy(
        [&] { program->upload(vertex.data(), vertex.size(), heavy.data(), heavy.size(), &lockChecking); });
    EXPECT_EQ(e.id, 3715);
    EXPECT_FALSE(lockChecking.heldAtRaise);
    EXPECT_EQ(e.arguments.at(0), "fragment");
    EXPECT_EQ(program->glslProgram, nullptr) << "refused before any GLSL is made";
    // A vertex program the Direct3D 9 translation cannot take (its partial normalise would read a
    // lane never written) is not measured; the fragment program beside it still is.
    VgalAsm untranslatable(0);
    untranslatable.op(kMov, dt(0, 3), va(0))
        .op(kNrm, dt(1, 3), vt(0, swz(0, 1, 1, 1)))
        .op(kMov, dop(), va(0))
        .op(kAdd, dv(0), va(0), vt(1, swz(0, 1, 0, 1)));
    VgalToD3D9 direct(false, false);
    VgalProgramUsage usage;
    EXPECT_FALSE(direct.translate(0, untranslatable.data(), untranslatable.size(), usage));
    const testing::Raised3DError beside = testing::raisedBy(
        [&] { program->upload(untranslatable.data(), untranslatable.size(), heavy.data(), heavy.size(), &errors); });
    EXPECT_EQ(beside.id, 3715);
    EXPECT_EQ(beside.arguments.at(0), "fragment");
    device->setProfile(Context3DState::kBaselineExtended);
    ASSERT_TRUE(program->upload(vertex.data(), vertex.size(), heavy.data(), heavy.size(), &errors));
    const GLuint first = program->glslProgram->name();
    GLint linked = GL_FALSE;
    gl().GetProgramiv(first, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    ASSERT_TRUE(program->upload(vertex.data(), vertex.size(), heavy.data(), heavy.size(), &errors));
    EXPECT_NE(program->glslProgram->name(), first);
    gl().GetProgramiv(first, GL_LINK_STATUS, &linked);
    EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_INVALID_VALUE)) << "the first GLSL program is released";
    program->release();
}

// The CPU-composited display with its Stage3D plane: the 3-D image drawn straight into the screen
// inside the plane's viewport, the screen cleared around it, the software stage blended over it.
TEST(GLStage3DPlaneMesaTest, TheThreeDImageShowsUnderTheStagesContent)
{
    tbgc::test::ScopedHeap heap;
    auto opened = host::EglDevice::open();
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    std::unique_ptr<host::EglDevice> egl = std::move(*opened);
    testing::TestSurfaceOwner owner { 64, 64 };
    DeviceProfile profile;
    testing::TestHost host;
    host.hasStageColour = true;
    host.stage = 0x808080;
    auto display = std::make_unique<GLCPUDisplayContext>(
        std::make_unique<host::EglPlatformSurface>(&owner, *egl, profile), &host, 64, 64);
    ASSERT_TRUE(display->initialise());
    bool failed = false;
    std::unique_ptr<GLContext3D> device
        = createContext3DBackEnd(true, display.get(), 4, Context3DState::kBaseline, failed);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->initialise());
    auto* platform = dynamic_cast<DisplayGLPlatformContext*>(device->platform());
    ASSERT_NE(platform, nullptr);
    GLStage3DPlane* plane = platform->plane();
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(display->stage3DLayer(false), plane);

    // The 3-D viewport at (16, 8), 32 x 32; the stage: a red square at the top left, clear elsewhere.
    plane->setViewport(SRECT { 16, 16, 8, 8 });
    ASSERT_TRUE(device->configureBackBuffer(32, 32, 0, false));
    PixelBuffer* stage = display->getScreenBuffer();
    ASSERT_TRUE(stage && stage->lockPixels(nullptr, 0));
    for (int32_t y = 0; y < 64; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(stage->baseAddress() + static_cast<ptrdiff_t>(y) * stage->rowBytes());
        for (int32_t x = 0; x < 64; ++x)
            row[x] = x < 24 && y < 24 ? 0xFFFF0000u : 0;
    }
    stage->unlockPixels(0);

    // Nothing starts the screen's frame but the device: its first drawing does (the plane then knows
    // its back end, and the present below shows the frame).
    EXPECT_EQ(plane->backEnd(), nullptr);
    EXPECT_TRUE(device->clear(0, 0, 1, 1, 1, 0, 1, true));
    EXPECT_EQ(plane->backEnd(), platform);
    // A green triangle over the top left half of the viewport, drawn straight into the screen.
    using namespace vgal;
    using namespace testing;
    VgalAsm vertex(0);
    vertex.op(kMov, dop(), va(0));
    VgalAsm fragment(1);
    fragment.op(kMov, dop(), vc(0));
    ProgramResource* program = device->createProgram();
    ThrowingErrors raising;
    ASSERT_TRUE(program->upload(vertex.data(), vertex.size(), fragment.data(), fragment.size(), &raising));
    VertexBufferBase* corners = device->createVertexBuffer(3, 2, false, 0);
    const double xy[6] = { -1, 1, 1, 1, -1, -1 };
    ASSERT_TRUE(corners->uploadNumbers(xy, 0, 3));
    IndexBufferBase* order = device->createIndexBuffer(3, false);
    const uint16_t three[3] = { 0, 1, 2 };
    ASSERT_TRUE(order->uploadIndices(three, 0, 3));
    const float green[4] = { 0, 1, 0, 1 };
    ASSERT_TRUE(device->setProgram(program));
    ASSERT_TRUE(device->setVertexBufferAt(0, corners, 0, 0x20, &raising));
    ASSERT_TRUE(device->setProgramConstants(1, 0, green, 1, &raising));
    EXPECT_TRUE(device->drawTriangles(order, 1, 0, true));
    EXPECT_TRUE(display->presentSuspended());
    EXPECT_EQ(plane->viewportWidth(), 32);
    EXPECT_EQ(plane->viewportY(), 64 - 40);
    // Read back from the screen, whose rows GL counts from the bottom, the image is upright: the
    // triangle at the top left, the clear at the bottom right.
    PixelsStore readBack(32, 32);
    ASSERT_TRUE(device->drawToBitmapData(&readBack));
    EXPECT_EQ(readBack.pixels[2 * 32 + 2] | 0xFF000000u, 0xFF00FF00u);
    EXPECT_EQ(readBack.pixels[29 * 32 + 29] | 0xFF000000u, 0xFF0000FFu);
    bool first = false;
    device->present(true, &raising, first);
    EXPECT_EQ(first, true);
    ASSERT_TRUE(device->presentBackBuffer()); // the plane shows the frame
    int32_t width = 0, height = 0;
    const uint32_t* frame = display->platformSurface()->presentedFrame(width, height);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 64);
    auto at = [&](int32_t x, int32_t y) { return frame[static_cast<size_t>(y) * 64 + x] | 0xFF000000u; };
    EXPECT_EQ(at(4, 4), 0xFFFF0000u); // the stage over the screen
    EXPECT_EQ(at(20, 12), 0xFFFF0000u); // the stage over the 3-D image
    EXPECT_EQ(at(30, 30), 0xFF0000FFu); // the 3-D image: its clear and its triangle
    EXPECT_EQ(at(47, 39), 0xFF0000FFu);
    EXPECT_EQ(at(30, 12), 0xFF00FF00u); // upright: the triangle's corners at the viewport's top left,
    EXPECT_EQ(at(18, 30), 0xFF00FF00u); // top right and bottom left
    EXPECT_EQ(at(44, 36), 0xFF0000FFu);
    EXPECT_EQ(at(10, 30), 0xFF808080u); // cleared around the viewport
    EXPECT_EQ(at(48, 30), 0xFF808080u);
    EXPECT_EQ(at(30, 40), 0xFF808080u);
    images::Rgba image;
    image.width = width;
    image.height = height;
    for (int32_t i = 0; i < width * height; ++i) {
        const uint32_t p = frame[i] | 0xFF000000u;
        image.pixels.insert(image.pixels.end(),
            { static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p), 0xFF });
    }
    testing::compareWithGolden(TAPESTRY_GPU3D_FIXTURES, "stage3d_under_stage", image);

    // The stage paints a frame without a new 3-D present (its square now over the viewport's bottom
    // right corner): the display's present shows it over the last 3-D image.
    ASSERT_TRUE(stage->lockPixels(nullptr, 0));
    for (int32_t y = 0; y < 64; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(stage->baseAddress() + static_cast<ptrdiff_t>(y) * stage->rowBytes());
        for (int32_t x = 0; x < 64; ++x)
            row[x] = x >= 40 && y >= 32 ? 0xFFFF0000u : 0;
    }
    stage->unlockPixels(0);
    auto* surface = static_cast<host::EglPlatformSurface*>(display->platformSurface());
    const int32_t shown = surface->presentCount();
    display->present(0);
    EXPECT_EQ(surface->presentCount(), shown + 1);
    frame = surface->presentedFrame(width, height);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(at(4, 4), 0xFF808080u); // the old square gone: the screen's clear
    EXPECT_EQ(at(20, 12), 0xFF00FF00u); // the 3-D image where the square was: its triangle
    EXPECT_EQ(at(30, 12), 0xFF00FF00u);
    EXPECT_EQ(at(18, 30), 0xFF00FF00u);
    EXPECT_EQ(at(30, 30), 0xFF0000FFu);
    EXPECT_EQ(at(44, 36), 0xFFFF0000u); // the stage's new square over the 3-D image
    EXPECT_EQ(at(47, 39), 0xFFFF0000u);
    EXPECT_EQ(at(50, 50), 0xFFFF0000u); // and over the screen
    EXPECT_EQ(at(10, 30), 0xFF808080u);
    EXPECT_EQ(at(30, 40), 0xFF808080u);
    // While the device draws its next image into the screen the display's present leaves the screen
    // alone; the device's present then shows the new image.
    EXPECT_TRUE(device->clear(1, 1, 0, 1, 1, 0, 1, true));
    display->present(0);
    EXPECT_EQ(surface->presentCount(), shown + 1);
    device->present(true, &raising, first);
    ASSERT_TRUE(device->presentBackBuffer());
    EXPECT_EQ(surface->presentCount(), shown + 2);
    frame = surface->presentedFrame(width, height);
    EXPECT_EQ(at(20, 12), 0xFFFFFF00u);
    EXPECT_EQ(at(50, 50), 0xFFFF0000u);

    // The Stage3D's placement moves the plane and gives it the back buffer as its source; a layer
    // not shown empties the viewport and the display presents itself again.
    device->placeLayer(SRECT { 10, 42, 6, 38 });
    EXPECT_TRUE(GLDisplayContext::sameRect(plane->viewport(), SRECT { 10, 42, 6, 38 }));
    EXPECT_TRUE(GLDisplayContext::sameRect(plane->sourceRect(), SRECT { 0, 32, 0, 32 }));
    EXPECT_TRUE(display->presentSuspended());
    device->placeLayer(SRECT { 0, 0, 0, 0 });
    EXPECT_FALSE(display->presentSuspended());
    device->setProgram(nullptr);
    program->release();
    corners->release();
    order->release();
    device.reset();
    EXPECT_FALSE(display->presentSuspended());
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// Reads the RGBA pixels of a texture through a framebuffer of its own.
std::vector<uint8_t> readTexture(GLuint texture, int32_t width, int32_t height)
{
    const GLApi& api = gl();
    GLuint framebuffer = 0;
    api.GenFramebuffers(1, &framebuffer);
    api.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    api.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
    api.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    api.BindFramebuffer(GL_FRAMEBUFFER, 0);
    api.DeleteFramebuffers(1, &framebuffer);
    return pixels;
}

// A YUV frame is converted on the driver with the texture's colour parameters: full-range BT.601
// until a stream gives others, then video range (black level 16) of the same matrix scaled; a
// 32-bit frame is uploaded as it is.
TEST_F(GLContext3DMesaTest, VideoFramesAreConvertedOnTheDriverWithTheColourParameters)
{
    auto* video = static_cast<GLVideoTexture*>(device->createVideoTexture());
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(video->attachSurface());
    ASSERT_TRUE(video->setSize(4, 2));
    // Left block red (Y 76, Cb 85, Cr 255), right block grey.
    const uint8_t y[8] = { 76, 76, 128, 128, 76, 76, 128, 128 };
    const uint8_t u[2] = { 85, 128 };
    const uint8_t v[2] = { 255, 128 };
    ASSERT_TRUE(video->surfaceInterface()->deliverYuv(y, 4, u, 2, v, 2, 4, 2));
    video->markFrameAvailable();
    auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
    {
        GLContextGuard guard(
            platform.get(), GLContextGuard::kStage3DResource, device.get(), GLContextGuard::kStage3DDraw, device.get());
        ASSERT_FALSE(guard.failed());
        bool changed = false;
        ASSERT_TRUE(video->updateFrame(changed));
        EXPECT_TRUE(changed);
        ASSERT_TRUE(video->hasGLTexture());
        const std::vector<uint8_t> rgba = readTexture(video->surface()->currentTexture(), 4, 2);
        EXPECT_TRUE(near(rgba[0], 254) && near(rgba[1], 0) && near(rgba[2], 0))
            << int(rgba[0]) << " " << int(rgba[1]) << " " << int(rgba[2]);
        EXPECT_TRUE(near(rgba[12], 128) && near(rgba[13], 128) && near(rgba[14], 128)) << int(rgba[12]);
        EXPECT_EQ(rgba[15], 255);

        // Video range: Y 16 is black and 235 white.
        const float range[9] = { 1.164383f, 2.017232f, 0, 1.164383f, -0.391762f, -0.812968f, 1.164383f, 0, 1.596027f };
        video->setColourParameters(range, 16, 0);
        const uint8_t levels[8] = { 16, 16, 235, 235, 16, 16, 235, 235 };
        const uint8_t neutral[2] = { 128, 128 };
        ASSERT_TRUE(video->surfaceInterface()->deliverYuv(levels, 4, neutral, 2, neutral, 2, 4, 2));
        video->markFrameAvailable();
        ASSERT_TRUE(video->updateFrame(changed));
        const std::vector<uint8_t> graded = readTexture(video->surface()->currentTexture(), 4, 2);
        EXPECT_TRUE(near(graded[0], 0) && near(graded[1], 0) && near(graded[2], 0)) << int(graded[0]);
        EXPECT_TRUE(near(graded[12], 255) && near(graded[13], 255) && near(graded[14], 255)) << int(graded[12]);

        // 32-bit pixels (blue, green, red, alpha in memory) arrive unchanged.
        const uint32_t bgra[2] = { 0xFF102030u, 0x80C0B0A0u };
        ASSERT_TRUE(video->surfaceInterface()->deliverBgra(reinterpret_cast<const uint8_t*>(bgra), 8, 2, 1));
        video->markFrameAvailable();
        ASSERT_TRUE(video->updateFrame(changed));
        const std::vector<uint8_t> copied = readTexture(video->surface()->currentTexture(), 2, 1);
        EXPECT_EQ(copied[0], 0x10);
        EXPECT_EQ(copied[1], 0x20);
        EXPECT_EQ(copied[2], 0x30);
        EXPECT_EQ(copied[7], 0x80);
        EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    video->release();
}

} // namespace
} // namespace tapestry
