// libFuzzer target: Context3D call sequences as scripts make them. One player and VM core serve every
// input; each input asks a new Stage3D for a context (a GL core over a recording GL table, on GL ES 2
// or 3, the best profile the core offers) and then runs a program of calls through the natives:
// back-buffer configuration, buffer, program and texture creation and uploads (vectors, byte arrays,
// bitmaps), dispose, render state, constants, samplers, render targets, clears, draws, presents,
// read-backs and the context's own dispose. Arguments come from the input. Script errors end a call.
//
// The recording GL reads every byte that buffer, texture and constant uploads hand it (so the
// sanitizer sees a read past a source), and raises an out-of-memory error after some allocations as
// a driver would (at most one pending, as GL keeps it); every error raised must have been read by the
// end of the input. Nothing may crash or touch memory outside what it owns. Inputs whose setup byte
// has bit 2 set run under 3-D capture: every call's span and record goes into a telemetry stream,
// which must read back whole.
#include "fuzz/PlayerFuzzSupport.h"
#include "generated/api/ApiLibrary/Context3D.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/Stage3DObjects.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/gpu3d/GLContext3D.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "tests/runtime/gpu3d/GLTestPlatform.h"
#include "tests/runtime/render/gpu/RecordingGL.h"
#include "tests/runtime/telemetry/RenderReportStream.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using mvmplus::Atom;
using namespace tapestry;

// ---- the recording GL that reads what it is handed ----

volatile uint8_t g_sink = 0;
bool g_raiseErrors = false;

void touch(const void* data, size_t bytes)
{
    if (!data)
        return;
    const auto* from = static_cast<const uint8_t*>(data);
    uint8_t sum = 0;
    for (size_t i = 0; i < bytes; ++i)
        sum ^= from[i];
    g_sink = g_sink ^ sum;
}

void (*g_bufferData)(GLenum, GLsizeiptr, const void*, GLenum) = nullptr;
void (*g_bufferSubData)(GLenum, GLintptr, GLsizeiptr, const void*) = nullptr;
void (*g_texImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) = nullptr;
void (*g_texSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) = nullptr;
void (*g_uniform4fv)(GLint, GLsizei, const GLfloat*) = nullptr;

// The least bytes a w x h image of the format and type holds.
size_t imageBytes(GLsizei width, GLsizei height, GLenum format, GLenum type)
{
    if (width <= 0 || height <= 0)
        return 0;
    size_t pixel = 4;
    if (type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1)
        pixel = 2;
    else if (type == GL_FLOAT)
        pixel = format == GL_RGBA ? 16 : format == GL_RG_EXT ? 8 : 4;
    else if (type == GL_HALF_FLOAT_OES || type == GL_HALF_FLOAT)
        pixel = format == GL_RGBA ? 8 : format == GL_RG_EXT ? 4 : 2;
    else if (format == GL_ALPHA || format == GL_LUMINANCE)
        pixel = 1;
    return static_cast<size_t>(width) * static_cast<size_t>(height) * pixel;
}

void readBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    touch(data, size > 0 ? static_cast<size_t>(size) : 0);
    g_bufferData(target, size, data, usage);
}
void readBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data)
{
    touch(data, size > 0 ? static_cast<size_t>(size) : 0);
    g_bufferSubData(target, offset, size, data);
}
void readTexImage2D(GLenum target, GLint level, GLint internal, GLsizei width, GLsizei height, GLint border,
    GLenum format, GLenum type, const void* data)
{
    touch(data, imageBytes(width, height, format, type));
    g_texImage2D(target, level, internal, width, height, border, format, type, data);
}
void readTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
    GLenum type, const void* data)
{
    touch(data, imageBytes(width, height, format, type));
    g_texSubImage2D(target, level, x, y, width, height, format, type, data);
}
void readUniform4fv(GLint location, GLsizei count, const GLfloat* values)
{
    touch(values, count > 0 ? static_cast<size_t>(count) * 16 : 0);
    g_uniform4fv(location, count, values);
}

struct ReadingGL {
    ReadingGL()
    {
        testing::answerLimits(gl);
        g_bufferData = std::exchange(gl.table.BufferData, &readBufferData);
        g_bufferSubData = std::exchange(gl.table.BufferSubData, &readBufferSubData);
        g_texImage2D = std::exchange(gl.table.TexImage2D, &readTexImage2D);
        g_texSubImage2D = std::exchange(gl.table.TexSubImage2D, &readTexSubImage2D);
        g_uniform4fv = std::exchange(gl.table.Uniform4fv, &readUniform4fv);
        // An allocation may fail as a driver's does: one error pending at a time.
        gl.raiseAfter = [this](const testing::GLCall& call) -> GLenum {
            if (!g_raiseErrors || !gl.errors.empty())
                return GL_NO_ERROR;
            if (call.name == "TexImage2D" || call.name == "BufferData" || call.name == "RenderbufferStorage") {
                if (++m_allocations % 3 != 0)
                    return GL_NO_ERROR;
                raisedAt = gl.calls.size() - 1;
                return GL_OUT_OF_MEMORY;
            }
            return GL_NO_ERROR;
        };
    }
    testing::RecordingGL gl;
    // The index of the call after which the pending error was raised.
    size_t raisedAt = 0;

private:
    uint32_t m_allocations = 0;
};

// ---- the platform's cores ----

class RecordedCores final : public Context3DCoreFactory {
public:
    bool allowsHardware() override { return true; }
    int32_t viewRenderMode() override { return 2; }
    Answer createCore(int32_t, int32_t profile, int32_t, std::unique_ptr<Context3DState>& core) override
    {
        auto platform = std::make_unique<testing::TestGLPlatform>();
        platform->major = major;
        platform->extensions = { "GL_EXT_texture_format_BGRA8888", "GL_OES_depth24", "GL_OES_packed_depth_stencil" };
        auto device = std::make_unique<GLContext3D>(platform.get(), profile);
        device->adoptPlatform(std::move(platform));
        core = std::move(device);
        return kCore;
    }
    int32_t major = 2;
};

// A callable listener that does nothing.
class Listener final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t, Atom*) override { return mvmplus::undefinedAtom; }
};

struct Started : fuzz::StartedPlayer {
    explicit Started(const PlayerPlatformServices& services)
        : StartedPlayer(services)
    {
    }
};

constexpr int kSlots = 4;

// One input: the reader of its bytes and the objects its calls made (held by a root).
struct Program {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    Started* started = nullptr;
    Stage3DObject* layer = nullptr;
    Context3DObject* context = nullptr;
    std::array<void*, kSlots * 5 + 3> held {};

    bool done() const { return at >= size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
    int32_t small() { return static_cast<int8_t>(next()); }
    int32_t wide()
    {
        const int32_t high = next();
        return static_cast<int16_t>((high << 8) | next());
    }
    // Sizes that reach the limits now and then: small values, or the edges around a power of two.
    int32_t size32()
    {
        const uint8_t kind = next();
        if (kind < 192)
            return kind % 70;
        const int32_t shift = kind % 17;
        return (1 << shift) + (static_cast<int32_t>(next() % 3) - 1);
    }

    PlayerToplevel* toplevel() const { return started->toplevel; }
    PlayerMvmCore* core() const { return started->core.get(); }
    mvmplus::String* text(const char* value) { return core()->internConstantString(value); }
    template <size_t N> mvmplus::String* pick(const char* const (&names)[N])
    {
        const uint8_t choice = next();
        // Now and then a text outside the table, or none.
        if (choice == 255)
            return nullptr;
        if (choice == 254)
            return text("bogus");
        return text(names[choice % N]);
    }

    Atom numbers(uint32_t length)
    {
        mvmplus::TypedVectorObject* vector
            = mvmplus::newVectorOfLength(toplevel(), toplevel()->builtinClass(mvmplus::kClassNumber), length);
        for (uint32_t i = 0; i < length; ++i)
            vector->setAt(i, mvmplus::numberAtom(core(), small() / 16.0));
        return vector->toAtom();
    }
    Atom uints(uint32_t length)
    {
        mvmplus::TypedVectorObject* vector
            = mvmplus::newVectorOfLength(toplevel(), toplevel()->builtinClass(mvmplus::kClassUint), length);
        for (uint32_t i = 0; i < length; ++i)
            vector->setAt(i, mvmplus::uintAtom(core(), next()));
        return vector->toAtom();
    }
    mvmplus::ByteArrayObject* bytes(uint32_t length)
    {
        mvmplus::ClassClosure* cls = toplevel()->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        Atom argv[1] = { cls->toAtom() };
        auto* array = dynamic_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(cls->construct(0, argv)));
        toplevel()->setPublicProperty(array->toAtom(), "length", mvmplus::uintAtom(core(), length));
        if (next() & 1)
            toplevel()->setPublicProperty(array->toAtom(), "endian", mvmplus::stringAtom(text("littleEndian")));
        uint8_t* contents = length ? array->buffer().writableData() : nullptr;
        for (uint32_t i = 0; contents && i < length && i < 64; ++i)
            contents[i] = next();
        return array;
    }
    BitmapDataObject* bitmap()
    {
        mvmplus::ClassClosure* cls = toplevel()->apiClass(mvmplus::api::ClassNumber::BitmapData);
        Atom argv[3]
            = { cls->toAtom(), mvmplus::intAtom(core(), 1 + next() % 80), mvmplus::intAtom(core(), 1 + next() % 80) };
        return dynamic_cast<BitmapDataObject*>(mvmplus::atomObject(cls->construct(2, argv)));
    }

    template <typename T> T* slot(int kind)
    {
        void* object = held[kind * kSlots + next() % kSlots];
        return static_cast<T*>(object);
    }
    void keep(int kind, void* object) { held[kind * kSlots + next() % kSlots] = object; }

    void step();
};

const char* const kUsages[] = { "staticDraw", "dynamicDraw" };
const char* const kFormats[] = { "bgra", "rgbaHalfFloat", "rgFloat", "rgbaFloat", "rFloat", "compressed", "rgHalfFloat",
    "compressedAlpha", "bgrPacked565", "bgraPacked4444", "bgraSRGB" };
const char* const kStreams[] = { "float1", "float2", "float3", "float4", "bytes4" };
const char* const kPrograms[] = { "vertex", "fragment" };
const char* const kFaces[] = { "none", "front", "back", "frontAndBack" };
const char* const kCompares[] = { "always", "never", "less", "lessEqual", "equal", "greaterEqual", "greater" };
const char* const kFactors[] = { "zero", "one", "sourceColor", "sourceAlpha", "oneMinusSourceAlpha" };
const char* const kWraps[] = { "clamp", "repeat", "clamp_u_repeat_v", "repeat_u_clamp_v" };
const char* const kFilters[] = { "nearest", "linear", "anisotropic2x", "anisotropic16x" };
const char* const kMips[] = { "mipnone", "mipnearest", "miplinear" };

// Slot kinds of held.
enum Kind { kVertices = 0, kIndices = 1, kPrograms3D = 2, kTextures = 3, kBitmaps = 4 };

void Program::step()
{
    Context3DObject* c = context;
    const uint8_t op = next() % 32;
    switch (op) {
    case 0:
        c->configureBackBuffer(size32(), size32(), small(), next() & 1, next() & 1, next() & 1);
        break;
    case 1:
        keep(kVertices, c->createVertexBuffer(size32(), next() % 70, pick(kUsages)));
        break;
    case 2:
        keep(kIndices, c->createIndexBuffer(size32(), pick(kUsages)));
        break;
    case 3:
        if (auto* buffer = slot<VertexBuffer3DObject>(kVertices)) {
            Atom vector = numbers(next());
            buffer->uploadFromVector(mvmplus::atomObject(vector), small(), small());
        }
        break;
    case 4:
        if (auto* buffer = slot<IndexBuffer3DObject>(kIndices)) {
            Atom vector = uints(next());
            buffer->uploadFromVector(mvmplus::atomObject(vector), small(), small());
        }
        break;
    case 5:
        if (auto* buffer = slot<IndexBuffer3DObject>(kIndices))
            buffer->uploadFromByteArray(bytes(next()), small(), small(), small());
        break;
    case 6:
        if (auto* buffer = slot<VertexBuffer3DObject>(kVertices))
            buffer->uploadFromByteArray(bytes(next()), small(), small(), small());
        break;
    case 7:
        keep(kTextures, c->createTexture(size32(), size32(), pick(kFormats), next() & 1, next() % 4));
        break;
    case 8:
        keep(kTextures, c->createCubeTexture(size32(), pick(kFormats), next() & 1, next() % 4));
        break;
    case 9:
        keep(kTextures, c->createRectangleTexture(size32(), size32(), pick(kFormats), next() & 1));
        break;
    case 10: {
        auto* texture = slot<TextureBase3DObject>(kTextures);
        mvmplus::ByteArrayObject* data = bytes(wide() & 0x3FFF);
        const uint32_t offset = next();
        if (auto* plain = dynamic_cast<Texture3DObject*>(texture))
            plain->uploadFromByteArray(data, offset, next() % 5);
        else if (auto* cube = dynamic_cast<TextureCube3DObject*>(texture))
            cube->uploadFromByteArray(data, offset, next() % 8, next() % 5);
        else if (auto* rectangle = dynamic_cast<TextureRectangle3DObject*>(texture))
            rectangle->uploadFromByteArray(data, offset);
        break;
    }
    case 11: {
        auto* texture = slot<TextureBase3DObject>(kTextures);
        auto* source = slot<BitmapDataObject>(kBitmaps);
        if (!source)
            break;
        if (auto* plain = dynamic_cast<Texture3DObject*>(texture))
            plain->uploadFromBitmapData(source, next() % 5);
        else if (auto* cube = dynamic_cast<TextureCube3DObject*>(texture))
            cube->uploadFromBitmapData(source, next() % 8, next() % 5);
        else if (auto* rectangle = dynamic_cast<TextureRectangle3DObject*>(texture))
            rectangle->uploadFromBitmapData(source);
        break;
    }
    case 12:
        keep(kBitmaps, bitmap());
        break;
    case 13:
        keep(kPrograms3D, c->createProgram());
        break;
    case 14:
        if (auto* program = slot<Program3DObject>(kPrograms3D)) {
            mvmplus::ByteArrayObject* vertex = bytes(next());
            mvmplus::ByteArrayObject* fragment = bytes(next());
            program->upload(vertex, fragment);
        }
        break;
    case 15:
        c->setProgram(slot<Program3DObject>(kPrograms3D));
        break;
    case 16:
        c->setVertexBufferAt(small(), slot<VertexBuffer3DObject>(kVertices), small(), pick(kStreams));
        break;
    case 17: {
        auto* texture = slot<TextureBase3DObject>(kTextures);
        c->setTexture(small(), texture);
        break;
    }
    case 18: {
        Atom vector = numbers(next());
        c->setProgramConstantsFromVector(pick(kPrograms), small(), mvmplus::atomObject(vector), small());
        break;
    }
    case 19:
        c->setProgramConstantsFromByteArray(pick(kPrograms), small(), small(), bytes(next()), next());
        break;
    case 20:
        c->clear(small() / 64.0, small() / 64.0, small() / 64.0, small() / 64.0, small() / 64.0, next(), next());
        break;
    case 21:
        c->drawTriangles(slot<IndexBuffer3DObject>(kIndices), small(), small());
        break;
    case 22:
        c->drawTrianglesInstanced(slot<IndexBuffer3DObject>(kIndices), small(), small(), small());
        break;
    case 23:
        c->present();
        break;
    case 24:
        c->setSamplerStateAt(small(), pick(kWraps), pick(kFilters), pick(kMips));
        break;
    case 25:
        c->setRenderToTexture(slot<TextureBase3DObject>(kTextures), next() % 5, next() & 1, small(), small(), small());
        break;
    case 26:
        mvmplus::api::native::Context3D_setRenderToBackBuffer(c);
        break;
    case 27:
        if (auto* destination = slot<BitmapDataObject>(kBitmaps))
            c->drawToBitmapData(destination);
        break;
    case 28: {
        const uint8_t which = next() % 3;
        if (which == 0) {
            if (auto* buffer = slot<VertexBuffer3DObject>(kVertices))
                buffer->dispose();
        } else if (which == 1) {
            if (auto* texture = slot<TextureBase3DObject>(kTextures))
                texture->dispose();
        } else if (auto* program = slot<Program3DObject>(kPrograms3D)) {
            program->dispose();
        }
        break;
    }
    case 29:
        c->setBlendFactors(pick(kFactors), pick(kFactors));
        c->setDepthTest(next() & 1, pick(kCompares));
        c->setCulling(pick(kFaces));
        break;
    case 30:
        c->setErrorChecking(next() & 1);
        break;
    case 31:
        // Rare: the context goes; its resources stay with their script objects.
        if (next() % 8 == 0)
            c->dispose(next() & 1);
        break;
    default:
        break;
    }
}

Started& started()
{
    static RecordedCores* cores = new RecordedCores();
    static Started* made = [] {
        PlayerPlatformServices services;
        services.context3DCores = cores;
        return new Started(services);
    }();
    (void)cores;
    return *made;
}

RecordedCores& cores() { return *static_cast<RecordedCores*>(started().player->platformServices().context3DCores); }

void run(const uint8_t* data, size_t size)
{
    static ReadingGL* reading = new ReadingGL();
    Started& player = started();
    Program input;
    input.data = data;
    input.size = size;
    input.started = &player;
    tbgc::GCRoot root(player.gc, input.held.data(), sizeof(input.held));
    const uint8_t setup = input.next();
    cores().major = setup & 1 ? 3 : 2;
    reading->gl.version = setup & 1 ? "OpenGL ES 3.0" : "OpenGL ES 2.0";
    reading->gl.shadingVersion = setup & 1 ? "OpenGL ES GLSL ES 3.00" : "OpenGL ES GLSL ES 1.00";
    g_raiseErrors = (setup & 2) != 0;
    std::unique_ptr<test::RenderReportStream> capture;
    if (setup & 4)
        capture = std::make_unique<test::RenderReportStream>(*player.player, true, true);
    reading->gl.errors.clear();
    reading->gl.calls.clear();

    input.layer = Stage3DObject::create(player.toplevel, nullptr, 0);
    input.held[kSlots * 5] = input.layer;
    mvmplus::VTable* vtable = player.toplevel->objectClass()->ivtable();
    const size_t bytes = std::max<size_t>(sizeof(Listener), vtable->traits()->totalSize());
    auto* listener = ::new (mvmplus::BaseObject::allocate(player.gc, bytes)) Listener(vtable, nullptr);
    input.held[kSlots * 5 + 1] = listener;
    fuzz::scriptErrorsOnly(player, [&] {
        input.layer->addEventListener(player.core->internConstantString("context3DCreate"), listener, false, 0, false);
        input.layer->addEventListener(player.core->internConstantString("error"), listener, false, 0, false);
        mvmplus::TypedVectorObject* profiles
            = mvmplus::newVectorOfLength(player.toplevel, player.toplevel->builtinClass(mvmplus::kClassString), 6);
        const char* names[] = { "baselineConstrained", "baseline", "baselineExtended", "standardConstrained",
            "standard", "standardExtended" };
        for (uint32_t i = 0; i < 6; ++i)
            profiles->setAt(i, mvmplus::stringAtom(player.core->internConstantString(names[i])));
        input.layer->requestContext3DMatchingProfiles(profiles);
        input.layer->service();
    });
    input.context = input.layer->context3D();
    input.held[kSlots * 5 + 2] = input.context;
    if (!input.context)
        return;
    while (!input.done())
        fuzz::scriptErrorsOnly(player, [&] { input.step(); });
    fuzz::scriptErrorsOnly(player, [&] { input.context->dispose(false); });
    // What the stream carries of the calls reads back whole.
    if (capture) {
        capture->telemetry.flush();
        bool complete = false;
        test::decodeRecords(capture->transport.sent, &complete);
        if (!complete) {
            std::fprintf(stderr, "the stream of the 3-D calls does not read back\n");
            __builtin_trap();
        }
    }
    // Whatever the driver reported was read.
    if (!reading->gl.errors.empty()) {
        const std::vector<testing::GLCall>& calls = reading->gl.calls;
        std::fprintf(stderr, "a GL error left unread, raised after:");
        for (size_t i = reading->raisedAt; i < calls.size() && i < reading->raisedAt + 12; ++i)
            std::fprintf(stderr, " %s", calls[i].name.c_str());
        std::fprintf(stderr, "\n");
        __builtin_trap();
    }
    reading->gl.calls.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    run(data, std::min<size_t>(size, 4096));
    return 0;
}
