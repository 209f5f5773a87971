/*
 * Tests the shader programs from three sides: the cache that stores them by key, the text
 * generated for a key, and whether a validator and a real driver accept that text. The cache tests
 * use empty programs and need no GL device. The text tests look for telltale fragments in the
 * source, while the last two tests walk one shared list of keys through generateProgram, first
 * into an external validator and then into a link on the opened device.
 */
#include "runtime/render/gpu/GPUPrograms.h"
#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "runtime/render/gpu/GLEngines.h"
#include "runtime/render/gpu/GLRenderer.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/RecordingGL.h"
#include "tests/runtime/render/gpu/TestSurface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>

namespace tapestry {
namespace {

using testing::RecordingGL;

// Program name 0 stands for no GL program, which is enough where just the cache's bookkeeping is
// looked at.
std::unique_ptr<GLSLProgram> dummy() { return std::make_unique<GLSLProgram>(0); }

// The owner is the same for each key, so two keys made here differ by kind and flags alone.
ProgramKey keyOf(uint32_t kind, uint32_t flags)
{
    ProgramKey key;
    key.kind = kind;
    key.flags = flags;
    key.owner = 0x1000;
    return key;
}

TEST(ProgramCacheTest, GrowsBeforeTheInsertThatWouldPassHalfFullAndClearsToSixteenBuckets)
{
    ProgramCache cache;
    EXPECT_EQ(cache.bucketCount(), 16u);
    // Eight entries in 16 buckets are exactly half full, which is still allowed. The ninth would
    // make it 9 of 16, so the table doubles to 32 first.
    for (uint32_t i = 0; i < 8; ++i)
        cache.insert(dummy(), keyOf(ProgramKey::kSolidFill, i << 16));
    EXPECT_EQ(cache.bucketCount(), 16u);
    cache.insert(dummy(), keyOf(ProgramKey::kSolidFill, 8u << 16));
    EXPECT_EQ(cache.bucketCount(), 32u);
    // Every entry is found again after the re-link.
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_NE(cache.find(keyOf(ProgramKey::kSolidFill, i << 16)), nullptr) << i;
    // The same flags under another kind must miss: the kind is part of the match.
    EXPECT_EQ(cache.find(keyOf(ProgramKey::kBitmapFill, 0)), nullptr);
    cache.clear();
    EXPECT_EQ(cache.bucketCount(), 16u);
    EXPECT_EQ(cache.entryCount(), 0u);
    EXPECT_EQ(cache.find(keyOf(ProgramKey::kSolidFill, 0)), nullptr);
}

TEST(ProgramCacheTest, ExtraWordsMatchOnlyWhenStoredAndAStoredNullListMatchesAnyList)
{
    ProgramCache cache;
    const std::vector<uint32_t> words { 1, 2, 3 };
    const std::vector<uint32_t> other { 1, 2, 4 };
    ProgramKey plain = keyOf(0x4000000, 0);
    cache.insert(dummy(), plain);
    // The stored key has no list: a lookup with a list matches it (an empty list hashes alike).
    const std::vector<uint32_t> none;
    ProgramKey emptyList = plain;
    emptyList.extra = &none;
    EXPECT_NE(cache.find(emptyList), nullptr);

    ProgramKey stored = keyOf(0x5000000, 0);
    stored.extra = &words;
    cache.insert(dummy(), stored);
    ProgramKey same = stored;
    // A separate vector with equal contents must match, which shows that the words are compared
    // and not the address of the list.
    const std::vector<uint32_t> copy = words;
    same.extra = &copy;
    EXPECT_NE(cache.find(same), nullptr);
    same.extra = &other;
    EXPECT_EQ(cache.find(same), nullptr);
    // The rule is one-sided: a stored key without a list accepted a lookup with an empty one, but
    // a stored key with words refuses a lookup that has none.
    same.extra = nullptr;
    EXPECT_EQ(cache.find(same), nullptr);
}

// ---- Generated text ----

std::string fragmentOf(const ProgramKey& key, const ProgramCapabilities& caps = {})
{
    GLSLProgramBuilder builder;
    EXPECT_TRUE(generateProgram(key, caps, builder));
    return builder.source(GLSLProgramBuilder::kFragment);
}

// Each row names one text that must appear in the fragment stage and one that must not, so a piece
// emitted for the wrong key fails as well as a missing one. Empty capabilities are not the same as
// { false, false }: the projective bitmap gets texture2DProj from the first and a division inside
// fract from the second. Blend mode 15 lies past the last mode with a body, so it gets the
// extension line but no read of gl_LastFragColor.
TEST(ProgramTextTest, PiecesFollowTheKey)
{
    const ProgramCapabilities fetch { true, true };
    struct Case {
        ProgramKey key;
        ProgramCapabilities caps;
        const char* fragmentHas;
        const char* fragmentLacks;
    } cases[] = {
        { keyOf(ProgramKey::kSolidFill, 1u << 16), {}, "cur_color = u_solidColor;\n", "gl_LastFragColor" },
        { keyOf(ProgramKey::kSolidFill, 10u << 16), {}, "cur_color.rgb = cur_color.aaa;\n", "#extension" },
        { keyOf(ProgramKey::kSolidFill, 1u << 16), fetch, "#extension GL_NV_shader_framebuffer_fetch : enable\n",
            "cur_color.aaa" },
        { keyOf(ProgramKey::kSolidFill, 15u << 16), fetch, "#extension GL_NV_shader_framebuffer_fetch",
            "gl_LastFragColor" },
        { keyOf(ProgramKey::kSolidFill, 0), fetch, "gl_FragColor", "#extension" },
        { keyOf(ProgramKey::kBitmapFill, ProgramKey::kColorTransform | ProgramKey::kAlphaOnly), {},
            "  cur_color *= u_alpha_scale;\n", "u_ct_scale" },
        { keyOf(ProgramKey::kBitmapFill, ProgramKey::kColorTransform), {}, "uniform vec4 u_ct_scale;",
            "u_alpha_scale" },
        { keyOf(ProgramKey::kBitmapFill, ProgramKey::kSwapRedBlue | ProgramKey::kRepeat), {},
            "cur_color = cur_color.zyxw;\n", "texture2DProj" },
        { keyOf(ProgramKey::kBitmapFill, ProgramKey::kProjective), {}, "texture2DProj(u_texture, v_texCoord.xyz)",
            "fract" },
        { keyOf(ProgramKey::kBitmapFill, ProgramKey::kProjective), { false, false },
            "fract(v_texCoord.xy/v_texCoord.z)", "texture2DProj" },
        { keyOf(ProgramKey::kBitmapFill, ProgramKey::kYUVOpaque), {}, "cur_color.a = 1.0;\n", "u_texture;" },
        { keyOf(ProgramKey::kBitmapFill, ProgramKey::kYUVAlpha), {}, "cur_color.ra = texture2D(u_ytexture",
            "cur_color.a = 1.0" },
        { keyOf(ProgramKey::kGradientFill, 2u << 24), {}, "u_focalDenom", "length(" },
        { keyOf(ProgramKey::kGradientFill, 1u << 24), {}, "float len = length( v_texCoord );", "u_focal" },
        { keyOf(ProgramKey::kGlyphs, 1u << 16), {}, "cur_color.a *= texture2D(u_texture, v_texCoord).a;",
            "u_solidColor" },
    };
    for (const auto& c : cases) {
        const std::string text = fragmentOf(c.key, c.caps);
        EXPECT_NE(text.find(c.fragmentHas), std::string::npos) << c.fragmentHas << "\n" << text;
        EXPECT_EQ(text.find(c.fragmentLacks), std::string::npos) << c.fragmentLacks << "\n" << text;
    }
    // A gradient of an unknown type never writes the colour before the blend piece.
    const std::string unknown = fragmentOf(keyOf(ProgramKey::kGradientFill, 3u << 24));
    EXPECT_EQ(unknown.find("cur_color ="), std::string::npos);
    // The whole text of a stage: declarations, main, body, closing brace.
    GLSLProgramBuilder builder;
    // Asserted because the exact comparison below means nothing if generation failed.
    ASSERT_TRUE(generateProgram(keyOf(ProgramKey::kSolidFill, 0), {}, builder));
    EXPECT_EQ(builder.source(GLSLProgramBuilder::kFragment),
        "precision mediump float;\nuniform vec4 u_solidColor;\nvoid main() {\nvec4 cur_color;\ncur_color = "
        "u_solidColor;\ngl_FragColor = cur_color;\n}");
    // Every fetch mode has its own body.
    for (int32_t mode = 1; mode <= 14; ++mode)
        EXPECT_NE(fragmentOf(keyOf(ProgramKey::kSolidFill, static_cast<uint32_t>(mode) << 16), fetch)
                      .find("gl_LastFragColor"),
            std::string::npos)
            << mode;
}

// Every program the display list can ask for (without framebuffer fetch, which the test machine's
// driver does not offer).
std::vector<ProgramKey> allKeys()
{
    // Each blend mode adds 6 strokes x 3 scale-9 settings x 5 fills = 90 keys, then 8 bitmap
    // variants and 3 x 3 textured kinds, 107 in all. Four modes make 428 keys. A new flag or kind
    // has to be added here to be covered by the validator and link tests.
    std::vector<ProgramKey> keys;
    for (int32_t mode : { 0, 1, 3, 10 }) {
        for (int32_t stroke : { 0, 2, 3, 4, 5, 6 }) {
            for (uint32_t scale9 : std::initializer_list<uint32_t> {
                     0u, ProgramKey::kScale9, ProgramKey::kScale9 | ProgramKey::kScale9Mapping }) {
                ProgramKey solid = keyOf(ProgramKey::kSolidFill, scale9);
                solid.setStrokeKind(stroke);
                solid.setBlendMode(mode);
                keys.push_back(solid);
                for (int32_t type : { 0, 1, 2 }) {
                    // Copied from the solid key so that stroke, scale-9 and blend settings carry
                    // over, and just the kind and gradient type change.
                    ProgramKey gradient = solid;
                    gradient.kind = ProgramKey::kGradientFill;
                    gradient.setGradientType(type);
                    keys.push_back(gradient);
                }
                ProgramKey bitmap = solid;
                bitmap.kind = ProgramKey::kBitmapFill;
                keys.push_back(bitmap);
            }
        }
        const uint32_t bitmapFlags[] = { ProgramKey::kProjective, ProgramKey::kProjective | ProgramKey::kUVT,
            ProgramKey::kProjective | ProgramKey::kRepeat, ProgramKey::kRepeat | ProgramKey::kSwapRedBlue,
            ProgramKey::kYUVOpaque, ProgramKey::kYUVAlpha | ProgramKey::kYUVFullRange, ProgramKey::kColorTransform,
            ProgramKey::kColorTransform | ProgramKey::kAlphaOnly };
        for (uint32_t flags : bitmapFlags) {
            ProgramKey bitmap = keyOf(ProgramKey::kBitmapFill, flags);
            bitmap.setBlendMode(mode);
            keys.push_back(bitmap);
        }
        for (uint32_t kind : std::initializer_list<uint32_t> {
                 ProgramKey::kTextureQuad, ProgramKey::kTextureMesh, ProgramKey::kGlyphs }) {
            for (uint32_t flags : std::initializer_list<uint32_t> {
                     0u, ProgramKey::kColorTransform, ProgramKey::kColorTransform | ProgramKey::kAlphaOnly }) {
                ProgramKey key = keyOf(kind, flags);
                key.setBlendMode(mode);
                keys.push_back(key);
            }
        }
    }
    return keys;
}

// Returns true when the validator exits with 0; its output goes into log either way. If the
// temporary file cannot be created, the result is false and log stays as it was.
bool validates(const std::string& text, const char* stage, std::string& log)
{
    char name[] = "/tmp/tapestry-glsl-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return false;
    // Only the unique name is needed; the text is written through a stream of its own.
    close(fd);
    {
        // The inner scope closes the stream, so the text is flushed to disk before the validator
        // opens the file.
        std::ofstream out(name);
        // The generated text carries no version line, and GLSL wants that directive ahead of
        // everything but comments and blanks, so it is put in front here.
        out << "#version 100\n" << text << "\n";
    }
    const std::string logName = std::string(name) + ".log";
    // The stage is passed explicitly because the temporary name has no extension to tell it from.
    const std::string command = std::string("glslangValidator -S ") + stage + " " + name + " > " + logName + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(logName);
    log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(name);
    std::remove(logName.c_str());
    return status == 0;
}

TEST(ProgramTextTest, EveryGeneratedProgramIsValidGLSLES100)
{
    if (std::system("glslangValidator --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "glslangValidator is not installed (scripts/setup installs glslang-tools)";
    // One validation per distinct text.
    std::set<std::string> seen;
    for (const ProgramKey& key : allKeys()) {
        GLSLProgramBuilder builder;
        ASSERT_TRUE(generateProgram(key, {}, builder));
        for (auto [stage, name] : { std::pair { GLSLProgramBuilder::kVertex, "vert" },
                 std::pair { GLSLProgramBuilder::kFragment, "frag" } }) {
            const std::string text = builder.source(stage);
            // Different keys can yield the same stage text, and each validation starts a process,
            // so a text already seen is skipped.
            if (!seen.insert(text).second)
                continue;
            std::string log;
            EXPECT_TRUE(validates(text, name, log)) << std::hex << key.kind << " " << key.flags << "\n"
                                                    << text << "\n"
                                                    << log;
        }
    }
}

TEST(ProgramLinkTest, EveryGeneratedProgramLinksOnTheMachinesDriver)
{
    // Held until the test ends, since compiling and linking need a live GL context.
    auto device = host::EglDevice::open();
    ASSERT_TRUE(device.ok()) << device.error().message;
    size_t linked = 0;
    for (const ProgramKey& key : allKeys()) {
        GLSLProgramBuilder builder;
        ASSERT_TRUE(generateProgram(key, {}, builder));
        std::unique_ptr<GLSLProgram> program = builder.link();
        // An expectation, not an assertion, so one program that fails to link does not hide the
        // others.
        EXPECT_NE(program, nullptr) << std::hex << key.kind << " " << key.flags << "\n"
                                    << builder.source(GLSLProgramBuilder::kVertex) << "\n"
                                    << builder.source(GLSLProgramBuilder::kFragment);
        linked += program != nullptr;
    }
    // Fails if the key list were ever empty, when the loop above would pass without linking
    // anything.
    EXPECT_GT(linked, 0u);
}

} // namespace
} // namespace tapestry
