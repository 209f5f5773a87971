// Compressed uploads of Texture through the natives onto a GL back end on Mesa's EGL (llvmpipe where
// there is no GPU), whose compression flags take DXT (GL_EXT_texture_compression_s3tc) and ETC2
// (OpenGL ES 3): the variant the natives chose goes up with glCompressedTexImage2D, and a quad drawn
// with the texture reads back as the block decoders decode the same blocks.

#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/player/PlayerErrorIds.h"
#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "runtime/api/natives/Stage3DObjects.h"
#include "runtime/gpu3d/DisplayGLPlatformContext.h"
#include "runtime/gpu3d/GLContext3D.h"
#include "runtime/gpu3d/GLTextures3D.h"
#include "runtime/gpu3d/TextureBlockDecoders.h"
#include "runtime/gpu3d/VgalProgram.h"
#include "runtime/render/gpu/GLEngines.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/gpu3d/PixelsStore.h"
#include "tests/runtime/gpu3d/RandomBlockBytes.h"
#include "tests/runtime/gpu3d/RecordingContext3D.h"
#include "tests/runtime/gpu3d/TexturedQuadDraw.h"
#include "tests/runtime/gpu3d/VgalAssembler.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/TestSurface.h"
#include "tests/support/VtfWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
using Bytes = std::vector<uint8_t>;

// The player's maker of cores as the application's is: the GL back end on the stage's GPU display.
class MesaCores final : public Context3DCoreFactory {
public:
    explicit MesaCores(GLDisplayContext* display)
        : m_display(display)
    {
    }
    bool allowsHardware() override { return true; }
    int32_t viewRenderMode() override { return 2; }
    Answer createCore(int32_t, int32_t profile, int32_t, std::unique_ptr<Context3DState>& core) override
    {
        bool failed = false;
        std::unique_ptr<GLContext3D> made = createContext3DBackEnd(true, m_display, 4, profile, failed);
        if (!made)
            return kNone;
        device = made.get();
        core = std::move(made);
        return kCore;
    }
    GLContext3D* device = nullptr;

private:
    GLDisplayContext* m_display;
};

// Hears a texture's "textureReady" and "error" events.
std::vector<std::string>* heardTextureEvents = nullptr;

class TextureListener final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t argc, Atom* argv) override
    {
        if (argc < 1 || !heardTextureEvents)
            return mvmplus::undefinedAtom;
        mvmplus::Toplevel* top = toplevel();
        std::string type = mvmplus::utf8Text(mvmplus::atomString(top->getPublicProperty(argv[1], "type")));
        if (type == "error")
            type += " " + std::to_string(mvmplus::atomToInt32(top->getPublicProperty(argv[1], "errorID")));
        heardTextureEvents->push_back(type);
        return mvmplus::undefinedAtom;
    }
};

// The blocks of one level of a 32 x 32 texture (8 x 8 blocks) and of its 16 x 16 level.
constexpr int32_t kSize = 32;

class CompressedUploadsMesa : public test::PlayerCoreTest {
protected:
    CompressedUploadsMesa()
    {
        heardTextureEvents = &heard;
        auto opened = host::EglDevice::open();
        if (!opened.ok())
            return;
        egl = std::move(*opened);
        display = std::make_unique<GLGPUDisplayContext>(
            std::make_unique<host::EglPlatformSurface>(&owner, *egl, profile), &host, 64, 64);
        if (!display->initialise())
            return;
        cores = std::make_unique<MesaCores>(display.get());
        player.platformServices().context3DCores = cores.get();
        stage3D = Stage3DObject::create(toplevel, nullptr, 0);
        hold(stage3D->toAtom());
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        const size_t size = std::max<size_t>(sizeof(TextureListener), vtable->traits()->totalSize());
        listener = ::new (mvmplus::BaseObject::allocate(core->gc(), size)) TextureListener(vtable, nullptr);
        hold(listener->toAtom());
        stage3D->addEventListener(
            core->internString(core->newStringLatin1("context3DCreate")), listener, false, 0, false);
        // The standard profile takes the sRGB formats too.
        callMethod(stage3D->toAtom(), "requestContext3D", { stringAtom("auto"), stringAtom("standard") });
        stage3D->service();
        if (Context3DObject* made = stage3D->context3D())
            context = hold(made->toAtom());
        heard.clear();
        loose();
    }
    ~CompressedUploadsMesa() override
    {
        // The context's GL goes while the display does.
        if (mvmplus::atomIsObject(context))
            callMethod(context, "dispose", {});
        player.platformServices().context3DCores = nullptr;
        heardTextureEvents = nullptr;
        display.reset();
        egl.reset();
    }
    bool ready() const { return cores && cores->device && mvmplus::atomIsObject(context); }
    // The content's compatibility flags: strict formats and mip levels, or neither.
    void strict(bool on)
    {
        Context3DState::CodeContext code;
        code.compatibilityFlags = on ? 0x60 : 0;
        stage3D->context3D()->state()->bindCodeContext(code);
    }
    void loose() { strict(false); }
    Atom texture(const char* format)
    {
        Atom made = hold(callMethod(context, "createTexture",
            { mvmplus::intAtom(core.get(), kSize), mvmplus::intAtom(core.get(), kSize), stringAtom(format),
                mvmplus::falseAtom, mvmplus::intAtom(core.get(), 0) }));
        auto* object = dynamic_cast<TextureBase3DObject*>(mvmplus::atomObject(made));
        for (const char* type : { "textureReady", "error" })
            object->addEventListener(core->internString(core->newStringLatin1(type)), listener, false, 0, false);
        return made;
    }
    // The error id the upload raised, or 0.
    int32_t upload(Atom target, const Bytes& container, bool async = false)
    {
        mvmplus::Exception* thrown = thrownBy([&] {
            callMethod(target, "uploadCompressedTextureFromByteArray",
                { byteArrayOf(container), mvmplus::uintAtom(core.get(), 0),
                    async ? mvmplus::trueAtom : mvmplus::falseAtom });
        });
        return thrown ? errorIdOf(thrown) : 0;
    }
    // The texture's resource, when it is the GL back end's.
    static Texture2D* glTexture(Atom object)
    {
        GpuResource* resource = dynamic_cast<TextureBase3DObject*>(mvmplus::atomObject(object))->resource();
        return dynamic_cast<GLTexture2D*>(resource) ? static_cast<Texture2D*>(resource) : nullptr;
    }
    // Level 0 of the texture drawn texel for texel over a 32 x 32 back buffer and read back.
    std::vector<uint32_t> drawn(Atom object)
    {
        std::vector<uint32_t> pixels
            = testing::drawTextureOverBackBuffer(*cores->device, glTexture(object), kSize, kSize, errors);
        EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
        return pixels;
    }
    // The largest difference of a colour channel, and of alpha, between the read-back and our decode.
    static std::pair<int32_t, int32_t> worst(const std::vector<uint32_t>& read, const Bytes& decoded)
    {
        int32_t colour = 256, alpha = 256;
        if (read.size() * 4 != decoded.size())
            return { colour, alpha };
        colour = alpha = 0;
        for (size_t i = 0; i < read.size(); ++i) {
            for (int32_t channel = 0; channel < 4; ++channel) {
                const int32_t a = static_cast<int32_t>((read[i] >> (8 * channel)) & 0xFF);
                const int32_t b = decoded[4 * i + static_cast<size_t>(channel)];
                int32_t& into = channel == 3 ? alpha : colour;
                into = std::max(into, std::abs(a - b));
            }
        }
        return { colour, alpha };
    }

    std::unique_ptr<host::EglDevice> egl;
    testing::TestSurfaceOwner owner { 64, 64 };
    DeviceProfile profile;
    testing::TestHost host;
    std::unique_ptr<GLGPUDisplayContext> display;
    std::unique_ptr<MesaCores> cores;
    Stage3DObject* stage3D = nullptr;
    TextureListener* listener = nullptr;
    Atom context = mvmplus::undefinedAtom;
    std::vector<std::string> heard;
    testing::ThrowingErrors errors;
};

// Random blocks of a level of w x h pixels (DXT5's colour blocks in four-colour order, which is the
// only one the driver reads).
Bytes levelBlocks(BlockEncoding encoding, int32_t w, int32_t h, uint32_t seed)
{
    Bytes blocks = testing::randomBlockBytes(blockLevelBytes(encoding, w, h), seed);
    if (encoding == BlockEncoding::Dxt5) {
        for (size_t b = 0; b < blocks.size(); b += 16) {
            uint8_t* c = &blocks[b + 8];
            if ((c[0] | (c[1] << 8)) <= (c[2] | (c[3] << 8))) {
                std::swap(c[0], c[2]);
                std::swap(c[1], c[3]);
                c[1] |= 0x80;
                c[3] &= 0x7F;
            }
        }
    }
    return blocks;
}

Bytes decodedLevel(BlockEncoding encoding, const Bytes& blocks)
{
    Bytes out(static_cast<size_t>(kSize) * kSize * 4);
    const bool ok = encoding == BlockEncoding::Dxt1
        ? decodeDxt1Blocks(blocks.data(), blocks.size(), out.data(), kSize, kSize)
        : encoding == BlockEncoding::Dxt5
        ? decodeDxt5Blocks(blocks.data(), blocks.size(), out.data(), kSize, kSize)
        : decodeEtc2Blocks(blocks.data(), blocks.size(), out.data(), kSize, kSize, encoding == BlockEncoding::Etc2Eac);
    return ok ? out : Bytes {};
}

// A cube's six faces of ETC2 blocks go to the sides 1, 0, 3, 2, 5, 4; sampled off each side's centre
// the cube gives the texel our decode of that face has there.
TEST_F(CompressedUploadsMesa, ACubesFacesAreStoredOnTheirSides)
{
    if (!ready())
        GTEST_SKIP() << "no GL back end on Mesa's EGL";
    constexpr int32_t kEdge = 16;
    // A cube is sampled complete: every level of its chain, 16 down to 1.
    testing::VtfContainerWriter writer(3, 0x83, 4, 4, 5);
    std::vector<Bytes> faces;
    for (uint32_t face = 0; face < 6; ++face) {
        for (int32_t level = 0; level < 5; ++level) {
            const int32_t side = kEdge >> level;
            const Bytes blocks = levelBlocks(BlockEncoding::Etc2, side, side, 300 + 8 * face + level);
            if (level == 0)
                faces.push_back(blocks);
            writer.chunk(levelBlocks(BlockEncoding::Dxt1, side, side, 400 + 8 * face + level)).empty(2).chunk(blocks);
        }
    }
    Atom cube = hold(callMethod(context, "createCubeTexture",
        { mvmplus::intAtom(core.get(), kEdge), stringAtom("compressed"), mvmplus::falseAtom,
            mvmplus::intAtom(core.get(), 0) }));
    ASSERT_EQ(upload(cube, writer.bytes()), 0);
    auto* stored = dynamic_cast<TextureBase3DObject*>(mvmplus::atomObject(cube))->resource();
    ASSERT_NE(dynamic_cast<GLCubeTexture*>(stored), nullptr);
    EXPECT_EQ(static_cast<CubeTexture*>(stored)->compressionKind(), 0x08u);

    using namespace vgal;
    using namespace testing;
    GLContext3D* device = cores->device;
    ASSERT_TRUE(device->configureBackBuffer(kSize, kSize, 0, false));
    VertexBufferBase* vertices = device->createVertexBuffer(3, 2, false, 0);
    const double corners[6] = { -1, -1, 3, -1, -1, 3 };
    ASSERT_TRUE(vertices->uploadNumbers(corners, 0, 3));
    IndexBufferBase* indices = device->createIndexBuffer(3, false);
    const uint16_t order[3] = { 0, 1, 2 };
    ASSERT_TRUE(indices->uploadIndices(order, 0, 3));
    ProgramResource* program = device->createProgram();
    VgalAsm vertex(0);
    vertex.op(kMov, dop(), va(0));
    VgalAsm fragment(1);
    SamplerBits nearest;
    nearest.filter = 0;
    nearest.dimension = 1;
    fragment.op(kMov, dt(1), vc(0)).op(kTex, dt(0), vt(1), sampler(nearest)).op(kMov, dop(), vt(0));
    ASSERT_TRUE(program->upload(vertex.data(), vertex.size(), fragment.data(), fragment.size(), &errors));
    ASSERT_TRUE(device->setProgram(program));
    ASSERT_TRUE(device->setVertexBufferAt(0, vertices, 0, 0x20, &errors));
    ASSERT_TRUE(device->setTextureAt(0, static_cast<TextureResource*>(stored), &errors));
    // Per side (+x, -x, +y, -y, +z, -z) a direction whose face coordinates are both 0.65: texel
    // (10, 10) of the face.
    const float directions[6][4] = { { 1, -0.3f, -0.3f, 0 }, { -1, -0.3f, 0.3f, 0 }, { 0.3f, 1, 0.3f, 0 },
        { 0.3f, -1, -0.3f, 0 }, { 0.3f, -0.3f, 1, 0 }, { -0.3f, -0.3f, -1, 0 } };
    const int32_t sideOfFace[6] = { 1, 0, 3, 2, 5, 4 };
    for (int32_t face = 0; face < 6; ++face) {
        const int32_t side = sideOfFace[face];
        ASSERT_TRUE(device->setProgramConstants(1, 0, directions[side], 1, &errors));
        ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, true));
        const bool drew = device->drawTriangles(indices, 1, 0, true);
        ASSERT_TRUE(drew);
        PixelsStore store(kSize, kSize);
        ASSERT_TRUE(device->drawToBitmapData(&store));
        Bytes ours(static_cast<size_t>(kEdge) * kEdge * 4);
        ASSERT_TRUE(decodeEtc2Blocks(faces[face].data(), faces[face].size(), ours.data(), kEdge, kEdge, false));
        const uint8_t* texel = &ours[(10 * kEdge + 10) * 4];
        const uint32_t expected = 0xFF000000u | uint32_t { texel[2] } << 16 | uint32_t { texel[1] } << 8 | texel[0];
        EXPECT_EQ(store.pixels[static_cast<size_t>(kSize) * 16 + 16], expected)
            << "container face " << face << " on side " << side << std::hex;
    }
    device->setTextureAt(0, nullptr, &errors);
    device->setVertexBufferAt(0, nullptr, 0, 0, &errors);
    device->setProgram(nullptr);
    program->release();
    indices->release();
    vertices->release();
    EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The device's flags take DXT and ETC2 in both their alpha and opaque forms, and the probe says so.
TEST_F(CompressedUploadsMesa, TheDriverTakesDxtAndEtc2)
{
    if (!ready())
        GTEST_SKIP() << "no GL back end on Mesa's EGL";
    const uint32_t flags = cores->device->capabilities().compressionFlags;
    std::printf("Compression flags on %s: 0x%02x\n", reinterpret_cast<const char*>(gl().GetString(GL_RENDERER)), flags);
    EXPECT_EQ(flags & 0x99u, 0x99u);
}

// Each texture format's first compressed upload takes the variant of the first encoding of its list
// that the device has and the container fills: ETC2, else DXT. The levels go up as blocks of that
// encoding; the driver's decode of what was stored equals ours (DXT within one level of rounding).
TEST_F(CompressedUploadsMesa, TheChosenVariantIsStoredAsBlocksTheDriverDecodes)
{
    if (!ready())
        GTEST_SKIP() << "no GL back end on Mesa's EGL";
    struct Case {
        const char* name;
        const char* format;
        bool alpha;
        // Which groups the version-3 container fills.
        bool dxt;
        bool etc2;
        uint32_t kind;
        BlockEncoding kept;
        int32_t tolerance;
    };
    const Case cases[] = {
        { "compressed, both groups", "compressed", false, true, true, 0x08, BlockEncoding::Etc2, 0 },
        { "compressed, DXT only", "compressed", false, true, false, 0x01, BlockEncoding::Dxt1, 1 },
        { "compressedAlpha, both groups", "compressedAlpha", true, true, true, 0x80, BlockEncoding::Etc2Eac, 0 },
        { "compressedAlpha, DXT only", "compressedAlpha", true, true, false, 0x10, BlockEncoding::Dxt5, 1 },
        // sRGB blocks: the driver samples them linearised.
        { "compressedSRGB, both groups", "compressedSRGB", false, true, true, 0x08, BlockEncoding::Etc2, 1 },
    };
    uint32_t seed = 7;
    for (const Case& c : cases) {
        const BlockEncoding dxt = c.alpha ? BlockEncoding::Dxt5 : BlockEncoding::Dxt1;
        const BlockEncoding etc2 = c.alpha ? BlockEncoding::Etc2Eac : BlockEncoding::Etc2;
        // Version 3, raw block sets (format 5 with alpha), two levels: DXT, PVRTC, ETC1, ETC2 groups.
        testing::VtfContainerWriter writer(3, c.alpha ? 5 : 3, 5, 5, 2);
        Bytes kept;
        Bytes keptOther;
        for (int32_t level = 0; level < 2; ++level) {
            const int32_t side = kSize >> level;
            const Bytes dxtBlocks = levelBlocks(dxt, side, side, ++seed);
            const Bytes etc2Blocks = levelBlocks(etc2, side, side, ++seed);
            if (level == 0) {
                kept = c.kind == 0x08 || c.kind == 0x80 ? etc2Blocks : dxtBlocks;
                keptOther = c.kind == 0x08 || c.kind == 0x80 ? dxtBlocks : etc2Blocks;
            }
            writer.chunk(c.dxt ? dxtBlocks : Bytes {}).empty(2).chunk(c.etc2 ? etc2Blocks : Bytes {});
        }
        // The alpha block sets are taken under strict texture formats.
        strict(c.alpha);
        Atom target = texture(c.format);
        ASSERT_EQ(upload(target, writer.bytes()), 0) << c.name;
        loose();
        Texture2D* stored = glTexture(target);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->compressionKind(), c.kind) << c.name;
        EXPECT_TRUE(stored->hasStorage()) << c.name;
        Bytes ours = decodedLevel(c.kept, kept);
        ASSERT_FALSE(ours.empty()) << c.name;
        if (std::strstr(c.format, "SRGB")) {
            for (size_t i = 0; i < ours.size(); ++i) {
                if (i % 4 == 3)
                    continue;
                const double v = ours[i] / 255.0;
                const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
                ours[i] = static_cast<uint8_t>(std::lround(255 * linear));
            }
        }
        const std::vector<uint32_t> read = drawn(target);
        ASSERT_EQ(read.size(), static_cast<size_t>(kSize * kSize)) << c.name;
        const auto [colour, alpha] = worst(read, ours);
        EXPECT_LE(colour, c.tolerance) << c.name;
        EXPECT_LE(alpha, c.tolerance) << c.name;
        // The other group's blocks decode otherwise: the read-back tells the variants apart.
        const Bytes other = decodedLevel(c.kept == dxt ? etc2 : dxt, keptOther);
        std::printf("%s: kind 0x%02x, worst difference %d (alpha %d), against the other group's decode %d\n", c.name,
            stored->compressionKind(), colour, alpha, worst(read, other).first);
    }
}

// A second container on a texture with storage takes the variant of the texture's encoding; a short
// header (a version-0 container, which has no ETC2 group) on an ETC2 texture has nothing to give and
// is refused, the texture keeping its blocks. Asynchronously the upload and "textureReady" come at a
// frame of the context's service.
TEST_F(CompressedUploadsMesa, LaterAndAsynchronousUploadsKeepTheTexturesEncoding)
{
    if (!ready())
        GTEST_SKIP() << "no GL back end on Mesa's EGL";
    auto container = [](uint32_t seed, Bytes& etc2Level, Bytes& dxtLevel) {
        testing::VtfContainerWriter writer(3, 3, 5, 5, 1);
        dxtLevel = levelBlocks(BlockEncoding::Dxt1, kSize, kSize, seed);
        etc2Level = levelBlocks(BlockEncoding::Etc2, kSize, kSize, seed + 1);
        return writer.chunk(dxtLevel).empty(2).chunk(etc2Level).bytes();
    };
    Bytes firstEtc2, firstDxt, secondEtc2, secondDxt;
    const Bytes first = container(100, firstEtc2, firstDxt);
    const Bytes second = container(200, secondEtc2, secondDxt);

    Atom target = texture("compressed");
    ASSERT_EQ(upload(target, first), 0);
    ASSERT_EQ(glTexture(target)->compressionKind(), 0x08u);
    ASSERT_EQ(upload(target, second), 0);
    EXPECT_EQ(glTexture(target)->compressionKind(), 0x08u);
    EXPECT_EQ(worst(drawn(target), decodedLevel(BlockEncoding::Etc2, secondEtc2)), std::make_pair(0, 0));
    const Bytes shortHeader = testing::VtfContainerWriter(-1, 3, 5, 5, 1).chunk(firstDxt).empty(2).bytes();
    const int32_t refused = upload(target, shortHeader);
    std::printf("A short header on the ETC2 texture: error %d\n", refused);
    EXPECT_EQ(refused, kErrorTextureDecodingFailed);
    EXPECT_EQ(worst(drawn(target), decodedLevel(BlockEncoding::Etc2, secondEtc2)), std::make_pair(0, 0));
    // The same container on a new texture takes DXT there: its first upload tries ETC2 first, which
    // a version-0 container lacks.
    Atom older = texture("compressed");
    ASSERT_EQ(upload(older, shortHeader), 0);
    EXPECT_EQ(glTexture(older)->compressionKind(), 0x01u);
    EXPECT_LE(worst(drawn(older), decodedLevel(BlockEncoding::Dxt1, firstDxt)).first, 1);

    Atom later = texture("compressed");
    ASSERT_EQ(upload(later, first, true), 0);
    for (int32_t frame = 0; frame < 500 && heard.empty(); ++frame) {
        stage3D->service();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(heard, std::vector<std::string> { "textureReady" });
    EXPECT_EQ(glTexture(later)->compressionKind(), 0x08u);
    EXPECT_EQ(worst(drawn(later), decodedLevel(BlockEncoding::Etc2, firstEtc2)), std::make_pair(0, 0));
}

} // namespace
} // namespace tapestry
