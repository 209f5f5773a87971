/*
 * Feeds random S3TC and ETC blocks to the project's own decoders and to the GL driver, then
 * compares the pixels channel by channel. Setup must leave a current context and a linked program,
 * since the helpers issue GL calls without checking for either. Both tests then follow one path:
 * make blocks, decode them on the CPU to bgra, let readBack draw the same bytes to rgba, and pass
 * both results to expectSame. S3TC may differ by one per channel, ETC not at all. Some DXT5 and
 * ETC1 blocks are altered first, so that both sides read them by the same rules.
 */
#include "runtime/gpu3d/TextureBlockDecoders.h"
#include "tests/runtime/gpu3d/RandomBlockBytes.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr GLenum kDxt1Rgb = 0x83F0; // COMPRESSED_RGB_S3TC_DXT1
constexpr GLenum kDxt5Rgba = 0x83F3; // COMPRESSED_RGBA_S3TC_DXT5
constexpr GLenum kEtc2Rgb = 0x9274; // COMPRESSED_RGB8_ETC2
constexpr GLenum kEtc2Rgba = 0x9278; // COMPRESSED_RGBA8_ETC2_EAC

// An OpenGL ES 3 context on Mesa's surfaceless EGL platform that draws a compressed texture's texels
// one to one into a framebuffer and reads them back: the driver's own decoding of the blocks.
class TextureBlockMesaTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves this method at once. GoogleTest then skips the test body but still
    // runs TearDown, which therefore has to cope with a setup that stopped halfway.
    void SetUp() override
    {
        // The entry point belongs to an EGL extension, so it is looked up at run time instead of
        // being linked.
        auto getPlatformDisplay
            = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        ASSERT_NE(getPlatformDisplay, nullptr);
        m_display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        ASSERT_NE(m_display, EGL_NO_DISPLAY);
        ASSERT_TRUE(eglInitialize(m_display, nullptr, nullptr));
        ASSERT_TRUE(eglBindAPI(EGL_OPENGL_ES_API));
        // EGL_SURFACE_TYPE is given because eglChooseConfig asks for window configs by default,
        // and a surfaceless platform has no windows.
        const EGLint configAttributes[] = { EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE };
        EGLConfig config = nullptr;
        EGLint count = 0;
        ASSERT_TRUE(eglChooseConfig(m_display, configAttributes, &config, 1, &count) && count == 1);
        const EGLint contextAttributes[] = { EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE };
        m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, contextAttributes);
        ASSERT_NE(m_context, EGL_NO_CONTEXT);
        // No surface is bound, so there is no default framebuffer to draw to; readBack brings its
        // own framebuffer object.
        ASSERT_TRUE(eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context));
        m_program = makeProgram();
        ASSERT_NE(m_program, 0u);
    }
    void TearDown() override
    {
        // GL objects can only be deleted while the context is current, so this comes before
        // eglMakeCurrent releases it.
        if (m_program)
            glDeleteProgram(m_program);
        if (m_display != EGL_NO_DISPLAY) {
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (m_context != EGL_NO_CONTEXT)
                eglDestroyContext(m_display, m_context);
            // The display stays initialised: the driver keeps its libraries loaded for the process.
        }
    }

    // Uses EXPECT because ASSERT macros need a function returning void. After a compile error the
    // shader is still returned; linking then fails and makeProgram reports it with 0.
    static GLuint compile(GLenum kind, const char* source)
    {
        GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        EXPECT_TRUE(ok);
        return shader;
    }
    static GLuint makeProgram()
    {
        // The positions come from gl_VertexID alone, so no vertex buffer is needed. Ids 0, 1 and 2
        // give (-1, -1), (3, -1) and (-1, 3), one triangle that covers the whole viewport.
        const GLuint vertex = compile(GL_VERTEX_SHADER,
            "#version 300 es\n"
            "void main() { vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID >> 1) * 4 - 1));\n"
            "  gl_Position = vec4(p, 0.0, 1.0); }\n");
        // texelFetch takes whole texel coordinates and does no filtering: the fragment at (5.5,
        // 2.5) reads texel (5, 2).
        const GLuint fragment = compile(GL_FRAGMENT_SHADER,
            "#version 300 es\nprecision highp float;\nuniform highp sampler2D level;\nout vec4 colour;\n"
            "void main() { colour = texelFetch(level, ivec2(gl_FragCoord.xy), 0); }\n");
        GLuint program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        // An attached shader is only marked for deletion here and goes away together with the
        // program.
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        return ok ? program : 0;
    }

    // The driver's decoding of a level as rgba bytes, rows from the first row of blocks.
    Bytes readBack(GLenum format, const Bytes& blocks, int32_t width, int32_t height)
    {
        GLuint texture = 0, target = 0, framebuffer = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The default minifying filter expects mip levels. With level 0 alone the texture would be
        // incomplete and its texels could not be read.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glCompressedTexImage2D(
            GL_TEXTURE_2D, 0, format, width, height, 0, static_cast<GLsizei>(blocks.size()), blocks.data());
        // Reading the error here also clears it, so the check after glReadPixels speaks for the
        // drawing and not for the upload.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "upload of format " << std::hex << format;
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        // An RGBA8 target holds 8 bits per channel, so the decoded 8-bit values pass through the
        // shader unchanged.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, width, height);
        glUseProgram(m_program);
        glActiveTexture(GL_TEXTURE0);
        // The target was bound last; without this bind the shader would sample the texture it is
        // drawing into.
        glBindTexture(GL_TEXTURE_2D, texture);
        glUniform1i(glGetUniformLocation(m_program, "level"), 0);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        Bytes rgba(static_cast<size_t>(width) * height * 4);
        // Row 0 of the framebuffer was drawn from texel row 0, so no flip is needed. Four-byte
        // pixels also satisfy the default pack alignment of 4 at any width, so rows have no
        // padding.
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &target);
        glDeleteTextures(1, &texture);
        return rgba;
    }

    // Needs a current context. Whole names are compared, so an extension whose name merely begins
    // with the given one does not match.
    static bool hasExtension(const char* name)
    {
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i)
            if (std::strcmp(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i)), name) == 0)
                return true;
        return false;
    }

    // Compares our bgra decoding with the driver's rgba one; tolerance per channel for the
    // interpolated S3TC entries, which the driver rounds down where this decoder rounds to nearest.
    static void expectSame(const Bytes& ours, const Bytes& driver, int32_t tolerance, const char* what)
    {
        // The loop indexes both buffers by the size of ours, so unequal sizes must stop here.
        ASSERT_EQ(ours.size(), driver.size());
        int32_t mismatches = 0;
        // The limit is tested once per pixel, so one call reports at most 13 mismatches: 9 before
        // the last pixel and 4 in it.
        for (size_t i = 0; i < ours.size() && mismatches < 10; i += 4) {
            // Reorders bgra to rgba, so that index c means the same channel on both sides.
            const int o[4] = { ours[i + 2], ours[i + 1], ours[i], ours[i + 3] };
            for (int32_t c = 0; c < 4; ++c)
                if (std::abs(o[c] - driver[i + c]) > tolerance) {
                    ADD_FAILURE() << what << ": pixel " << i / 4 << " channel " << c << " ours " << o[c] << " driver "
                                  << int(driver[i + c]);
                    ++mismatches;
                }
        }
    }

    // The empty values of these handles tell TearDown how far SetUp got.
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    GLuint m_program = 0;
};

TEST_F(TextureBlockMesaTest, S3tcLevelsMatchTheDriver)
{
    ASSERT_TRUE(hasExtension("GL_EXT_texture_compression_s3tc"));
    for (auto size : { std::pair { 32, 16 }, std::pair { 8, 8 } }) {
        const auto [width, height] = size;
        // Rounds up to whole blocks: 32 x 16 gives 8 * 4 = 32 blocks, which is 256 bytes of DXT1.
        const size_t blocks = static_cast<size_t>((width + 3) / 4) * ((height + 3) / 4);
        const Bytes dxt1 = testing::randomBlockBytes(blocks * 8, 31);
        Bytes ours(static_cast<size_t>(width) * height * 4);
        ASSERT_TRUE(decodeDxt1Blocks(dxt1.data(), dxt1.size(), ours.data(), width, height));
        expectSame(ours, readBack(kDxt1Rgb, dxt1, width, height), 1, "DXT1");

        // DXT5 colour blocks drawn with colour0 above colour1 (the driver reads every DXT5 colour
        // block in four-colour mode).
        Bytes dxt5 = testing::randomBlockBytes(blocks * 16, 32);
        for (size_t b = 0; b < dxt5.size(); b += 16) {
            // The first 8 bytes of a DXT5 block hold alpha. The colour half follows and starts
            // with two little-endian 16-bit colours.
            uint8_t* c = &dxt5[b + 8];
            if ((c[0] | (c[1] << 8)) < (c[2] | (c[3] << 8))) {
                std::swap(c[0], c[2]);
                std::swap(c[1], c[3]);
            }
            // Equal colours cannot be ordered by a swap, so the top bits are forced apart: 0x1234
            // twice becomes 0x9234 and 0x1234.
            if ((c[0] | (c[1] << 8)) == (c[2] | (c[3] << 8))) {
                c[1] |= 0x80;
                c[3] &= 0x7F;
            }
        }
        ASSERT_TRUE(decodeDxt5Blocks(dxt5.data(), dxt5.size(), ours.data(), width, height));
        expectSame(ours, readBack(kDxt5Rgba, dxt5, width, height), 1, "DXT5");
    }
}

TEST_F(TextureBlockMesaTest, EtcLevelsMatchTheDriverExactly)
{
    // Random ETC2 blocks cover the individual, differential, T, H and planar modes; with EAC, also the
    // alpha tables. Sizes include levels that end inside a block.
    for (auto size : { std::pair { 64, 64 }, std::pair { 12, 20 }, std::pair { 6, 5 }, std::pair { 1, 1 } }) {
        const auto [width, height] = size;
        // A partly covered block is still stored whole: 6 x 5 needs 2 * 2 = 4 blocks, and 1 x 1
        // needs one.
        const size_t blocks = static_cast<size_t>((width + 3) / 4) * ((height + 3) / 4);
        Bytes ours(static_cast<size_t>(width) * height * 4);
        const Bytes rgb = testing::randomBlockBytes(blocks * 8, 41);
        ASSERT_TRUE(decodeEtc2Blocks(rgb.data(), rgb.size(), ours.data(), width, height, false));
        // ETC decoding is defined in exact integer arithmetic, so no tolerance is given.
        expectSame(ours, readBack(kEtc2Rgb, rgb, width, height), 0, "ETC2");
        const Bytes rgba = testing::randomBlockBytes(blocks * 16, 42);
        ASSERT_TRUE(decodeEtc2Blocks(rgba.data(), rgba.size(), ours.data(), width, height, true));
        expectSame(ours, readBack(kEtc2Rgba, rgba, width, height), 0, "ETC2 with EAC");

        // ETC1 blocks read the same as ETC2 where no differential colour overflows (ETC2 gives the
        // overflowing ones their own modes): clear the diff bit of those.
        Bytes etc1 = testing::randomBlockBytes(blocks * 8, 43);
        for (size_t b = 0; b < etc1.size(); b += 8) {
            bool overflow = false;
            for (int32_t c = 0; c < 3; ++c) {
                // In differential mode the upper five bits are the base colour and the lower three
                // a signed step from -4 to 3. Byte 0xFB gives 31 + 3 = 34 and byte 0x05 gives 0 -
                // 3 = -3; both leave the range 0 to 31.
                const int32_t base = etc1[b + c] >> 3, delta = etc1[b + c] & 7;
                const int32_t sum = base + (delta < 4 ? delta : delta - 8);
                overflow |= sum < 0 || sum > 31;
            }
            // With the diff bit clear, the same bytes are read as pairs of 4-bit colours, which
            // cannot overflow. Blocks that had it clear already are unchanged.
            if (overflow)
                etc1[b + 3] &= ~2;
        }
        ASSERT_TRUE(decodeEtc1Blocks(etc1.data(), etc1.size(), ours.data(), width, height));
        expectSame(ours, readBack(kEtc2Rgb, etc1, width, height), 0, "ETC1");
    }
}

} // namespace
} // namespace tapestry
