// The resources a Context3D creates (index and vertex buffers, programs) and their script objects'
// uploads and dispose: every size and range from script is checked before a resource is touched.

#include "generated/api/ApiLibrary/Context3D.h"
#include "generated/api/ApiLibrary/Ids/CubeTexture.h"
#include "generated/api/ApiLibrary/Ids/IndexBuffer3D.h"
#include "generated/api/ApiLibrary/Ids/Program3D.h"
#include "generated/api/ApiLibrary/Ids/Texture.h"
#include "generated/api/ApiLibrary/Ids/VertexBuffer3D.h"
#include "generated/api/ApiLibrary/IndexBuffer3D.h"
#include "generated/api/ApiLibrary/Program3D.h"
#include "generated/api/ApiLibrary/TextureBase.h"
#include "generated/api/ApiLibrary/VertexBuffer3D.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/Stage3DObjects.h"
#include "runtime/gpu3d/GpuResources.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tapestry {

using mvmplus::String;

namespace {

// The most indices and vertices of one buffer, and the most values of a vertex.
constexpr int32_t kIndexLimit = 0xF0000;
constexpr int32_t kVertexLimit = 65536;
constexpr int32_t kMostData32PerVertex = 64;
// The largest cube texture side.
constexpr int32_t kMostCubeSize = 1024;

struct FormatName {
    const char* name;
    int32_t code;
};
constexpr FormatName kTextureFormats[] = { { "bgra", 1 }, { "rgbaHalfFloat", 2 }, { "rgFloat", 3 }, { "rgbaFloat", 4 },
    { "rFloat", 5 }, { "compressed", 6 }, { "rgHalfFloat", 7 }, { "compressedAlpha", 8 }, { "bgrPacked565", 9 },
    { "bgraPacked4444", 10 }, { "bgraSRGB", 11 }, { "compressedSRGB", 12 }, { "compressedAlphaSRGB", 13 },
    { "compressedYCoCgAlpha", 14 }, { "compressedYCoCgAlphaSRGB", 15 } };

int32_t textureFormatCode(mvmplus::BaseObject* self, String* format)
{
    if (!format)
        self->toplevel()->throwArgumentErrorNamed(mvmplus::kErrorNullParameter, "textureFormat");
    for (const FormatName& entry : kTextureFormats)
        if (format->equalsLatin1(entry.name))
            return entry.code;
    self->toplevel()->throwArgumentErrorNamed(mvmplus::kErrorParameterNotAccepted, "textureFormat");
}

bool powerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

// log2 of the side plus one: the levels of a full chain.
int32_t mipLevels(int32_t side)
{
    int32_t levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

bool compressedCounted(int32_t format) { return format == 6 || format == 8 || format == 12 || format == 13; }

// "staticDraw" 0, "dynamicDraw" 1; ArgumentError 2007 or 2008 naming "bufferUsage".
bool dynamicUsage(mvmplus::BaseObject* self, String* usage)
{
    if (!usage)
        self->toplevel()->throwArgumentErrorNamed(mvmplus::kErrorNullParameter, "bufferUsage");
    if (usage->equalsLatin1("staticDraw"))
        return false;
    if (usage->equalsLatin1("dynamicDraw"))
        return true;
    self->toplevel()->throwArgumentErrorNamed(mvmplus::kErrorParameterNotAccepted, "bufferUsage");
}

[[noreturn]] void raisePlayer(mvmplus::BaseObject* self, uint32_t cls, int32_t id)
{
    PlayerToplevel::of(self)->throwPlayerError(cls, id, {});
}

template <typename Object> Object* makeObject(mvmplus::BaseObject* self, uint32_t number, GpuResource* resource)
{
    mvmplus::ClassClosure* cls = PlayerToplevel::of(self)->apiClass(number);
    mvmplus::Atom argv[1] = { cls->toAtom() };
    mvmplus::Atom made = cls->constructWith(&mvmplus::ClassClosure::createNativeInstance<Object>, 0, argv);
    auto* object = static_cast<Object*>(mvmplus::atomObject(made));
    object->adopt(resource);
    return object;
}

mvmplus::TypedVectorObject* vectorArgument(mvmplus::BaseObject* self, mvmplus::BaseObject* data)
{
    auto* vector = dynamic_cast<mvmplus::TypedVectorObject*>(data);
    if (!vector)
        self->toplevel()->throwArgumentErrorNamed(mvmplus::kErrorNullParameter, "data");
    return vector;
}

} // namespace

// ---- the resource objects ----

namespace {

// Lets go of a script object's resource: dispose waits until the core no longer uses it; a collected
// object does not.
void releaseResource(GpuResource*& held, bool wait)
{
    GpuResource* resource = std::exchange(held, nullptr);
    if (!resource)
        return;
    if (wait)
        resource->waitIdle();
    resource->release();
}

} // namespace

Gpu3DResourceObject::~Gpu3DResourceObject() { releaseResource(m_resource, false); }

void Gpu3DResourceObject::dispose() { releaseResource(m_resource, true); }

IndexBufferBase* IndexBuffer3DObject::buffer() const { return static_cast<IndexBufferBase*>(m_resource); }

VertexBufferBase* VertexBuffer3DObject::buffer() const { return static_cast<VertexBufferBase*>(m_resource); }

ProgramResource* Program3DObject::program() const { return static_cast<ProgramResource*>(m_resource); }

void Gpu3DResourceObject::raise(int32_t id, bool range, const std::vector<std::string>& arguments)
{
    raiseContext3DError(this, id, range, arguments);
}

void Program3DObject::upload(mvmplus::BaseObject* vertexProgram, mvmplus::BaseObject* fragmentProgram)
{
    ProgramResource* resource = program();
    if (!resource)
        return;
    if (!resource->context())
        raisePlayer(this, mvmplus::kClassError, kErrorObjectDisposed);
    auto* vertex = dynamic_cast<mvmplus::ByteArrayObject*>(vertexProgram);
    auto* fragment = dynamic_cast<mvmplus::ByteArrayObject*>(fragmentProgram);
    if (!vertex)
        toplevel()->throwArgumentErrorNamed(mvmplus::kErrorNullParameter, "source_vertex");
    if (!fragment)
        toplevel()->throwArgumentErrorNamed(mvmplus::kErrorNullParameter, "source_fragment");
    // Shared storage could change under the compiler.
    if (vertex->buffer().isShareable() || fragment->buffer().isShareable())
        raisePlayer(this, mvmplus::kClassArgumentError, mvmplus::kErrorSharedByteArrayRefused);
    if (vertex->buffer().length() == 0 || fragment->buffer().length() == 0)
        PlayerToplevel::of(this)->throwPlayerError(mvmplus::kClassArgumentError, kErrorVgalProgramTooShort, { "" });
    if (!fragment->buffer().isLittleEndian() || !vertex->buffer().isLittleEndian())
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorProgramNotLittleEndian);
    // Copies: the compiler may run script-visible errors while it reads.
    std::vector<uint8_t> vertexBytes(vertex->buffer().data(), vertex->buffer().data() + vertex->buffer().length());
    std::vector<uint8_t> fragmentBytes(
        fragment->buffer().data(), fragment->buffer().data() + fragment->buffer().length());
    resource->waitIdle();
    resource->renew();
    resource->upload(vertexBytes.data(), static_cast<int32_t>(vertexBytes.size()), fragmentBytes.data(),
        static_cast<int32_t>(fragmentBytes.size()), this);
}

void IndexBuffer3DObject::uploadFromVector(mvmplus::BaseObject* data, int32_t startOffset, int32_t count)
{
    mvmplus::TypedVectorObject* vector = vectorArgument(this, data);
    IndexBufferBase* indices = buffer();
    if (!indices)
        return;
    if (count < 0 || vector->length() < static_cast<uint32_t>(count))
        raisePlayer(this, mvmplus::kClassRangeError, kErrorBadInputSize);
    if (!indices->context())
        raisePlayer(this, mvmplus::kClassError, kErrorObjectDisposed);
    indices->waitIdle();
    indices->renew();
    if (!indices->unwritten().write(startOffset, count))
        raisePlayer(this, mvmplus::kClassRangeError, kErrorBadInputSize);
    std::vector<uint32_t> values(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        values[i] = mvmplus::atomToUint32(vector->getAt(static_cast<uint32_t>(i)));
    indices->uploadIndicesFromInts(values.data(), startOffset, count);
}

void VertexBuffer3DObject::uploadFromVector(mvmplus::BaseObject* data, int32_t startVertex, int32_t numVertices)
{
    auto* vector = dynamic_cast<mvmplus::TypedVectorObject*>(data);
    if (!vector)
        toplevel()->throwTypeErrorNamed(mvmplus::kErrorNullParameter, "data");
    VertexBufferBase* vertices = buffer();
    if (!vertices)
        return;
    if (!vertices->context())
        raisePlayer(this, mvmplus::kClassError, kErrorObjectDisposed);
    uint64_t needed = static_cast<uint64_t>(static_cast<uint32_t>(numVertices))
        * static_cast<uint32_t>(vertices->data32PerVertex());
    if (vector->length() < needed)
        raisePlayer(this, mvmplus::kClassRangeError, kErrorBadInputSize);
    vertices->waitIdle();
    vertices->renew();
    if (numVertices < 0 || !vertices->unwritten().write(startVertex, numVertices))
        raisePlayer(this, mvmplus::kClassRangeError, kErrorBadInputSize);
    std::vector<double> values(static_cast<size_t>(needed));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = mvmplus::atomToNumber(vector->getAt(static_cast<uint32_t>(i)));
    vertices->uploadNumbers(values.data(), startVertex, numVertices);
}

TextureBase3DObject::~TextureBase3DObject() { releaseResource(m_resource, false); }

void TextureBase3DObject::dispose() { releaseResource(m_resource, true); }

// ---- creation ----

IndexBuffer3DObject* Context3DObject::createIndexBuffer(int32_t numIndices, String* usage)
{
    if (m_disposed)
        raise(kErrorObjectDisposed, false, {});
    if (numIndices < 0)
        raisePlayer(this, mvmplus::kClassError, mvmplus::kErrorInvalidParameter);
    if (numIndices >= kIndexLimit)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorBufferTooBig);
    if (numIndices == 0)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorBufferZeroSize);
    bool dynamic = dynamicUsage(this, usage);
    m_core->drain();
    int64_t bytes = static_cast<int64_t>(numIndices) * 2;
    if (!m_core->reserve(GpuResource::kIndexBuffer, bytes))
        raise(kErrorResourceLimitExceeded, false, {});
    IndexBufferBase* made = m_core->createIndexBuffer(numIndices, dynamic);
    if (!made || !made->isValid()) {
        if (made)
            made->release();
        m_core->unreserve(GpuResource::kIndexBuffer, bytes);
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorBufferCreationFailed);
    }
    made->setChargedBytes(bytes);
    made->unwritten().reset(numIndices);
    return makeObject<IndexBuffer3DObject>(this, mvmplus::api::ClassNumber::IndexBuffer3D, made);
}

VertexBuffer3DObject* Context3DObject::createVertexBuffer(int32_t numVertices, int32_t data32PerVertex, String* usage)
{
    if (m_disposed)
        raise(kErrorObjectDisposed, false, {});
    if (numVertices < 0 || data32PerVertex < 0)
        raisePlayer(this, mvmplus::kClassError, mvmplus::kErrorInvalidParameter);
    if (numVertices >= kVertexLimit || data32PerVertex > kMostData32PerVertex)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorBufferTooBig);
    if (numVertices == 0 || data32PerVertex == 0)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorBufferZeroSize);
    bool dynamic = dynamicUsage(this, usage);
    m_core->drain();
    int64_t bytes = static_cast<int64_t>(numVertices) * data32PerVertex * 4;
    if (!m_core->reserve(GpuResource::kVertexBuffer, bytes))
        raise(kErrorResourceLimitExceeded, false, {});
    VertexBufferBase* made = m_core->createVertexBuffer(numVertices, data32PerVertex, dynamic, 0);
    if (!made || !made->isValid()) {
        if (made)
            made->release();
        m_core->unreserve(GpuResource::kVertexBuffer, bytes);
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorBufferCreationFailed);
    }
    made->setChargedBytes(bytes);
    made->unwritten().reset(numVertices);
    return makeObject<VertexBuffer3DObject>(this, mvmplus::api::ClassNumber::VertexBuffer3D, made);
}

Program3DObject* Context3DObject::createProgram()
{
    if (m_disposed)
        raise(kErrorObjectDisposed, false, {});
    m_core->drain();
    if (!m_core->reserve(GpuResource::kProgram, 1))
        raise(kErrorResourceLimitExceeded, false, {});
    ProgramResource* made = m_core->createProgram();
    if (!made) {
        m_core->unreserve(GpuResource::kProgram, 1);
        raise(kErrorResourceLimitExceeded, false, {});
    }
    made->setChargedBytes(1);
    return makeObject<Program3DObject>(this, mvmplus::api::ClassNumber::Program3D, made);
}

Texture3DObject* Context3DObject::createTexture(
    int32_t width, int32_t height, String* format, bool optimize, int32_t streamingLevels)
{
    if (m_disposed)
        raise(kErrorObjectDisposed, false, {});
    int32_t code = textureFormatCode(this, format);
    const TextureFormatInfo& info = textureFormatInfo(code);
    PlayerToplevel* top = PlayerToplevel::of(this);
    if (width < 1 || height < 1)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorTextureSizeZero);
    if (!powerOfTwo(width) || !powerOfTwo(height))
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorTextureNotPowerOfTwo);
    int32_t most = m_core->maxTextureSizeForProfile();
    if (width > most || height > most) {
        std::string text = std::to_string(most);
        top->throwPlayerError(mvmplus::kClassArgumentError, kErrorTextureTooBig, { text.c_str() });
    }
    if (m_core->compatibilitySwitch(Context3DState::kStrictSamplerFormat)
        && (width < info.block || height < info.block))
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorCompressedTextureTooSmall);
    if (m_core->profile() < info.minimumProfile)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorTextureFormatProfile);
    if (streamingLevels < 0)
        raisePlayer(this, mvmplus::kClassError, mvmplus::kErrorInvalidParameter);
    if (streamingLevels >= mipLevels(std::max(width, height)))
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorStreamingLevelsTooLarge);
    m_core->drain();
    int64_t bytes = Context3DState::textureBytes(width, height, code, false);
    if (!m_core->reserve(GpuResource::kTexture, bytes))
        raise(kErrorResourceLimitExceeded, false, {});
    if (compressedCounted(code))
        m_core->reserveCompressed(0, bytes);
    bool target = optimize && streamingLevels == 0 && info.renderTarget;
    Texture2D* made = m_core->createTexture(width, height, code, target, streamingLevels);
    if (!made) {
        m_core->unreserve(GpuResource::kTexture, bytes);
        if (compressedCounted(code))
            m_core->unreserveCompressed(0, bytes);
        raisePlayer(this, mvmplus::kClassError, kErrorTextureCreationFailed);
    }
    made->setChargedBytes(bytes);
    return makeObject<Texture3DObject>(this, mvmplus::api::ClassNumber::Texture, made);
}

TextureCube3DObject* Context3DObject::createCubeTexture(
    int32_t size, String* format, bool optimize, int32_t streamingLevels)
{
    if (m_disposed)
        raise(kErrorObjectDisposed, false, {});
    int32_t code = textureFormatCode(this, format);
    const TextureFormatInfo& info = textureFormatInfo(code);
    if (size < 1)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorTextureSizeZero);
    if (!powerOfTwo(size))
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorTextureNotPowerOfTwo);
    if (size > kMostCubeSize)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorCubeTextureTooBig);
    if (m_core->compatibilitySwitch(Context3DState::kStrictSamplerFormat) && size < info.block)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorCompressedTextureTooSmall);
    if (m_core->profile() < info.minimumProfile)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorTextureFormatProfile);
    if (streamingLevels < 0)
        raisePlayer(this, mvmplus::kClassError, mvmplus::kErrorInvalidParameter);
    if (streamingLevels >= mipLevels(size))
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorStreamingLevelsTooLarge);
    m_core->drain();
    int64_t bytes = Context3DState::textureBytes(size, size, code, false) * 6;
    if (!m_core->reserve(GpuResource::kCubeTexture, bytes))
        raise(kErrorResourceLimitExceeded, false, {});
    if (compressedCounted(code))
        m_core->reserveCompressed(1, bytes);
    bool target = optimize && streamingLevels == 0 && info.renderTarget;
    CubeTexture* made = m_core->createCubeTexture(size, code, target, streamingLevels);
    if (!made) {
        m_core->unreserve(GpuResource::kCubeTexture, bytes);
        if (compressedCounted(code))
            m_core->unreserveCompressed(1, bytes);
        raisePlayer(this, mvmplus::kClassError, kErrorTextureCreationFailed);
    }
    made->setChargedBytes(bytes);
    return makeObject<TextureCube3DObject>(this, mvmplus::api::ClassNumber::CubeTexture, made);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::Context3DObject;
using tapestry::IndexBuffer3DObject;
using tapestry::Program3DObject;
using tapestry::VertexBuffer3DObject;

IndexBuffer3DObject* Context3D_createIndexBuffer(Context3DObject* self, int32_t numIndices, String* bufferUsage)
{
    return self->createIndexBuffer(numIndices, bufferUsage);
}
VertexBuffer3DObject* Context3D_createVertexBuffer(
    Context3DObject* self, int32_t numVertices, int32_t data32PerVertex, String* bufferUsage)
{
    return self->createVertexBuffer(numVertices, data32PerVertex, bufferUsage);
}
Program3DObject* Context3D_createProgram(Context3DObject* self) { return self->createProgram(); }

void IndexBuffer3D_uploadFromVector(IndexBuffer3DObject* self, BaseObject* data, int32_t startOffset, int32_t count)
{
    self->uploadFromVector(data, startOffset, count);
}
void IndexBuffer3D_dispose(IndexBuffer3DObject* self) { self->dispose(); }
void VertexBuffer3D_uploadFromVector(
    VertexBuffer3DObject* self, BaseObject* data, int32_t startVertex, int32_t numVertices)
{
    self->uploadFromVector(data, startVertex, numVertices);
}
void VertexBuffer3D_dispose(VertexBuffer3DObject* self) { self->dispose(); }
void Program3D_dispose(Program3DObject* self) { self->dispose(); }
void TextureBase_dispose(tapestry::TextureBase3DObject* self) { self->dispose(); }
tapestry::Texture3DObject* Context3D_createTexture(Context3DObject* self, int32_t width, int32_t height, String* format,
    bool optimizeForRenderToTexture, int32_t streamingLevels)
{
    return self->createTexture(width, height, format, optimizeForRenderToTexture, streamingLevels);
}
tapestry::TextureCube3DObject* Context3D_createCubeTexture(
    Context3DObject* self, int32_t size, String* format, bool optimizeForRenderToTexture, int32_t streamingLevels)
{
    return self->createCubeTexture(size, format, optimizeForRenderToTexture, streamingLevels);
}
void Program3D_upload(Program3DObject* self, ByteArrayObject* vertexProgram, ByteArrayObject* fragmentProgram)
{
    self->upload(vertexProgram, fragmentProgram);
}

} // namespace mvmplus::api::native
