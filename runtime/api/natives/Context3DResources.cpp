// The resources a Context3D creates (index and vertex buffers, programs) and their script objects'
// uploads and dispose: every size and range from script is checked before a resource is touched.

#include "generated/api/ApiLibrary/Context3D.h"
#include "generated/api/ApiLibrary/Ids/CubeTexture.h"
#include "generated/api/ApiLibrary/Ids/IndexBuffer3D.h"
#include "generated/api/ApiLibrary/Ids/Program3D.h"
#include "generated/api/ApiLibrary/Ids/RectangleTexture.h"
#include "generated/api/ApiLibrary/Ids/Texture.h"
#include "generated/api/ApiLibrary/Ids/VertexBuffer3D.h"
#include "generated/api/ApiLibrary/IndexBuffer3D.h"
#include "generated/api/ApiLibrary/Program3D.h"
#include "generated/api/ApiLibrary/RectangleTexture.h"
#include "generated/api/ApiLibrary/TextureBase.h"
#include "generated/api/ApiLibrary/VertexBuffer3D.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/Stage3DObjects.h"
#include "runtime/gpu3d/GpuResources.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace tapestry {

using mvmplus::String;

namespace {

// The most indices and vertices of one buffer, and the most values of a vertex.
constexpr int32_t kIndexLimit = 0xF0000;
// Both limits are refused with >=, so the largest accepted buffers hold 65535 vertices and 983039
// indices (0xF0000 is 983040).
constexpr int32_t kVertexLimit = 65536;
// Compared with >, unlike the two counts above, so a vertex of exactly 64 values passes; that is a
// stride of 64 * 4 = 256 bytes.
constexpr int32_t kMostData32PerVertex = 64;
// The largest cube texture side.
constexpr int32_t kMostCubeSize = 1024;

// Ties the format string a script passes to the number the core and the capture records use for
// it.
struct FormatName {
    const char* name;
    int32_t code;
};
// The codes also stand as bare numbers further down: 1 as the source format of bitmap uploads, and
// 6, 8, 12 and 13 in compressedCounted. Renumbering an entry means changing those places too.
constexpr FormatName kTextureFormats[] = { { "bgra", 1 }, { "rgbaHalfFloat", 2 }, { "rgFloat", 3 }, { "rgbaFloat", 4 },
    { "rFloat", 5 }, { "compressed", 6 }, { "rgHalfFloat", 7 }, { "compressedAlpha", 8 }, { "bgrPacked565", 9 },
    { "bgraPacked4444", 10 }, { "bgraSRGB", 11 }, { "compressedSRGB", 12 }, { "compressedAlphaSRGB", 13 },
    { "compressedYCoCgAlpha", 14 }, { "compressedYCoCgAlphaSRGB", 15 } };

// Looks the name up by a linear, exact comparison. The result can index format information without
// a further check, since a null or unknown name ends in an ArgumentError naming "textureFormat".
int32_t textureFormatCode(mvmplus::BaseObject* self, String* format)
{
    if (!format)
        self->toplevel()->throwArgumentErrorNamed(mvmplus::kErrorNullParameter, "textureFormat");
    for (const FormatName& entry : kTextureFormats)
        if (format->equalsLatin1(entry.name))
            return entry.code;
    // There is no return after this call, so the function relies on the throw not coming back.
    self->toplevel()->throwArgumentErrorNamed(mvmplus::kErrorParameterNotAccepted, "textureFormat");
}

// A power of two has a single bit set, so clearing the lowest bit leaves nothing: 64 & 63 is 0,
// while 96 & 95 is 64. The test for a positive value is needed because 0 & -1 is also 0.
bool powerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

// log2 of the side plus one: the levels of a full chain.
int32_t mipLevels(int32_t side)
{
    // Starts at one because the full-size level counts too. A side of 8 halves to 4, 2 and 1 and
    // gives 4 levels; a side of 5 halves to 2 and 1 and gives 3. A side of 0 would also give 1,
    // which is why levelCount tests for it first.
    int32_t levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

// Covers "compressed", "compressedAlpha" and their two sRGB forms, but not codes 14 and 15. The
// answer decides three things: whether creation also reserves from the compressed tally, whether
// byte uploads are read as bgra, and whether an upload is bracketed by BlockUpdate.
bool compressedCounted(int32_t format) { return format == 6 || format == 8 || format == 12 || format == 13; }

// "staticDraw" 0, "dynamicDraw" 1; ArgumentError 2007 or 2008 naming "bufferUsage".
bool dynamicUsage(mvmplus::BaseObject* self, String* usage)
{
    // Null is handled apart from an unknown word because it has its own error id, and because the
    // comparisons below dereference the string.
    if (!usage)
        self->toplevel()->throwArgumentErrorNamed(mvmplus::kErrorNullParameter, "bufferUsage");
    if (usage->equalsLatin1("staticDraw"))
        return false;
    if (usage->equalsLatin1("dynamicDraw"))
        return true;
    self->toplevel()->throwArgumentErrorNamed(mvmplus::kErrorParameterNotAccepted, "bufferUsage");
}

// Marked noreturn so that callers can go on after a failed check as if the condition held; the
// code after each check depends on that.
[[noreturn]] void raisePlayer(mvmplus::BaseObject* self, uint32_t cls, int32_t id)
{
    PlayerToplevel::of(self)->throwPlayerError(cls, id, {});
}

// The script object over a new resource; its release reports with the record of disposeCall.
template <typename Object>
Object* makeObject(mvmplus::BaseObject* self, uint32_t number, GpuResource* resource, Call3D disposeCall)
{
    // The class is looked up by its number in the toplevel of self, so the new object belongs to
    // the same script world as the context that creates it.
    mvmplus::ClassClosure* cls = PlayerToplevel::of(self)->apiClass(number);
    // The argument count passed below is 0, yet the array has one slot: it carries the receiver,
    // here the class itself.
    mvmplus::Atom argv[1] = { cls->toAtom() };
    mvmplus::Atom made = cls->constructWith(&mvmplus::ClassClosure::createNativeInstance<Object>, 0, argv);
    auto* object = static_cast<Object*>(mvmplus::atomObject(made));
    // From here the script object holds the resource, and its dispose or destructor releases it.
    // Creators call makeObject only after the resource is known to be good, so a failed one is
    // released by them and not here.
    object->adopt(resource);
    object->bindCapture(disposeCall);
    return object;
}

mvmplus::TypedVectorObject* vectorArgument(mvmplus::BaseObject* self, mvmplus::BaseObject* data)
{
    // The cast gives null both for a null argument and for an object that is not a typed vector,
    // so both end in the same ArgumentError. The vertex buffer does its own cast because it
    // answers with a TypeError instead.
    auto* vector = dynamic_cast<mvmplus::TypedVectorObject*>(data);
    if (!vector)
        self->toplevel()->throwArgumentErrorNamed(mvmplus::kErrorNullParameter, "data");
    return vector;
}

// The ByteArray argument "data": a null one is a TypeError, or an ArgumentError with argumentError.
mvmplus::ByteArrayObject* bytesArgument(
    mvmplus::BaseObject* self, mvmplus::BaseObject* data, bool argumentError = false)
{
    // A null argument and an object of another class both come out of the cast as null and so
    // raise the same error.
    auto* bytes = dynamic_cast<mvmplus::ByteArrayObject*>(data);
    if (bytes)
        return bytes;
    if (argumentError)
        self->toplevel()->throwArgumentErrorNamed(mvmplus::kErrorNullParameter, "data");
    self->toplevel()->throwTypeErrorNamed(mvmplus::kErrorNullParameter, "data");
}

// RangeError 3669 unless the array holds needed bytes from a start below its length.
void checkBytes(mvmplus::BaseObject* self, mvmplus::ByteArrayObject* bytes, uint32_t offset, uint64_t needed)
{
    const uint32_t length = bytes->buffer().length();
    // The first test also protects the second: with offset below length the subtraction cannot
    // wrap. With 100 bytes, offset 90 and 12 needed, 10 < 12 raises. An offset equal to the length
    // is refused even when nothing is needed, so an empty array fails for every offset.
    if (offset >= length || length - offset < needed)
        raisePlayer(self, mvmplus::kClassRangeError, kErrorBadInputSize);
}

} // namespace

// ---- the resource objects ----

namespace {

// Lets go of a script object's resource: dispose waits until the core no longer uses it; a collected
// object does not. Under 3-D capture the release is reported first (disposedByGC for a collection).
void releaseResource(
    GpuResource*& held, bool wait, const void* object, Call3D disposeCall, const Capture3DLink& capture)
{
    // A resource that was already released leaves null here, which makes a second dispose, or the
    // destructor after a dispose, do nothing and report nothing.
    if (!held)
        return;
    if (disposeCall != Call3D::None) {
        // Index buffers and programs report a span; vertex buffers and textures a resource record.
        if (Capture3DSpan span { capture.player() }) {
            // The record is built while the resource is still held, and its flag is the opposite
            // of wait: false for a dispose by script, true for a collection.
            Capture3DRecord record(disposeCall);
            record.id(object).boolean(!wait);
            if (disposeCall == Call3D::IndexBufferDispose || disposeCall == Call3D::ProgramDispose)
                span.report(record);
            else
                reportRecord3D(span.telemetry(), record);
        }
    }
    // The member is cleared before the wait and the release, so that code reaching the object
    // meanwhile finds it disposed instead of a resource on its way out.
    GpuResource* resource = std::exchange(held, nullptr);
    // Waiting has to come before the release, since afterwards this function has no claim on the
    // resource.
    if (wait)
        resource->waitIdle();
    resource->release();
}

} // namespace

// After an explicit dispose the member is null and this does nothing, so a resource is released
// once however the object ends.
Gpu3DResourceObject::~Gpu3DResourceObject() { releaseResource(m_resource, false, this, m_disposeCall, m_capture); }

void Gpu3DResourceObject::dispose() { releaseResource(m_resource, true, this, m_disposeCall, m_capture); }

// makeObject calls this right after adopt. The stored call does double duty in releaseResource: it
// names the record, and its kind picks between a span and a resource record; None turns the report
// off.
void Gpu3DResourceObject::bindCapture(Call3D disposeCall)
{
    m_disposeCall = disposeCall;
    m_capture.attach(this);
}

// The cast is unchecked and relies on makeObject having adopted a resource of the matching kind.
// After dispose it yields null, which the uploads test before going on.
IndexBufferBase* IndexBuffer3DObject::buffer() const { return static_cast<IndexBufferBase*>(m_resource); }

VertexBufferBase* VertexBuffer3DObject::buffer() const { return static_cast<VertexBufferBase*>(m_resource); }

ProgramResource* Program3DObject::program() const { return static_cast<ProgramResource*>(m_resource); }

// Passes the error on to the raiser shared by the 3-D objects, with this object as the source of
// the toplevel.
void Gpu3DResourceObject::raise(int32_t id, bool range, const std::vector<std::string>& arguments)
{
    raiseContext3DError(this, id, range, arguments);
}

void Program3DObject::upload(mvmplus::BaseObject* vertexProgram, mvmplus::BaseObject* fragmentProgram)
{
    // A disposed program returns quietly before its arguments are looked at, so even null byte
    // arrays raise nothing then. The index and vertex buffers check their data argument first.
    ProgramResource* resource = program();
    if (!resource)
        return;
    // This is the other way to be gone: the script object still holds its resource, but the
    // context has let go of it. That raises an error, whereas a disposed script object is silent.
    if (!resource->context())
        raisePlayer(this, mvmplus::kClassError, kErrorObjectDisposed);
    // Both casts come first and the null tests follow in a fixed order, so when both programs are
    // missing the error names "source_vertex".
    auto* vertex = dynamic_cast<mvmplus::ByteArrayObject*>(vertexProgram);
    auto* fragment = dynamic_cast<mvmplus::ByteArrayObject*>(fragmentProgram);
    if (!vertex)
        toplevel()->throwArgumentErrorNamed(mvmplus::kErrorNullParameter, "source_vertex");
    if (!fragment)
        toplevel()->throwArgumentErrorNamed(mvmplus::kErrorNullParameter, "source_fragment");
    // Shared storage could change under the compiler.
    if (vertex->buffer().isShareable() || fragment->buffer().isShareable())
        raisePlayer(this, mvmplus::kClassArgumentError, mvmplus::kErrorSharedByteArrayRefused);
    // One empty program is enough to fail. Testing here also means that the copies below have at
    // least one byte each.
    if (vertex->buffer().length() == 0 || fragment->buffer().length() == 0)
        PlayerToplevel::of(this)->throwPlayerError(mvmplus::kClassArgumentError, kErrorVgalProgramTooShort, { "" });
    // Reads the byte order set on each array; both must be little endian, and either one being
    // wrong gives the same error.
    if (!fragment->buffer().isLittleEndian() || !vertex->buffer().isLittleEndian())
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorProgramNotLittleEndian);
    // Copies: the compiler may run script-visible errors while it reads.
    std::vector<uint8_t> vertexBytes(vertex->buffer().data(), vertex->buffer().data() + vertex->buffer().length());
    std::vector<uint8_t> fragmentBytes(
        fragment->buffer().data(), fragment->buffer().data() + fragment->buffer().length());
    // Reported before the upload: the program's validation may raise.
    if (Capture3DSpan span { capturePlayer() }) {
        // The vertex bytes go into the record before the fragment bytes, and both come from the
        // copies, so the record shows exactly what the upload is given.
        Capture3DRecord record(Call3D::ProgramUpload);
        record.id(this).bytes(vertexBytes.data(), vertexBytes.size());
        span.report(record.bytes(fragmentBytes.data(), fragmentBytes.size()));
    }
    // The core must be done with the old program before renew and upload replace it. The object
    // itself is passed along so that errors found in the program can be raised on it.
    resource->waitIdle();
    resource->renew();
    resource->upload(vertexBytes.data(), static_cast<int32_t>(vertexBytes.size()), fragmentBytes.data(),
        static_cast<int32_t>(fragmentBytes.size()), this);
}

void IndexBuffer3DObject::uploadFromVector(mvmplus::BaseObject* data, int32_t startOffset, int32_t count)
{
    // The argument is checked before the resource, so bad data raises even on a disposed buffer.
    mvmplus::TypedVectorObject* vector = vectorArgument(this, data);
    IndexBufferBase* indices = buffer();
    if (!indices)
        return;
    // The sign is tested first because the cast would turn -1 into 4294967295. A vector longer
    // than count is fine: its first count elements are read and the rest ignored.
    if (count < 0 || vector->length() < static_cast<uint32_t>(count))
        raisePlayer(this, mvmplus::kClassRangeError, kErrorBadInputSize);
    if (!indices->context())
        raisePlayer(this, mvmplus::kClassError, kErrorObjectDisposed);
    // Opened before the wait, so the span covers waiting, converting and uploading. It is filled
    // in at the end, after the upload, and an upload that raises gets no record.
    Capture3DSpan span(capturePlayer());
    indices->waitIdle();
    indices->renew();
    // startOffset has not been tested up to this point; the tracker, set to the buffer's size at
    // creation, decides whether the range fits and notes it as written.
    if (!indices->unwritten().write(startOffset, count))
        raisePlayer(this, mvmplus::kClassRangeError, kErrorBadInputSize);
    std::vector<uint32_t> values(static_cast<size_t>(count));
    // Elements are converted one by one through atoms, so any kind of typed vector works.
    // Conversion is finished before the core sees the first index.
    for (int32_t i = 0; i < count; ++i)
        values[i] = mvmplus::atomToUint32(vector->getAt(static_cast<uint32_t>(i)));
    // The values are 32 bits wide here, hence the separate entry point; the byte array upload
    // hands over 16-bit indices.
    indices->uploadIndicesFromInts(values.data(), startOffset, count);
    if (span) {
        // Records the converted values, 4 bytes each, and not the script's vector. Its name keeps
        // it apart from the 16-bit record of the byte array upload.
        Capture3DRecord record(Call3D::IndexBufferUpload32);
        record.id(this).bytes(values.data(), values.size() * sizeof(uint32_t));
        span.report(record.integer(startOffset).integer(count));
    }
}

void VertexBuffer3DObject::uploadFromVector(mvmplus::BaseObject* data, int32_t startVertex, int32_t numVertices)
{
    // Not done through vectorArgument, because a missing vector is a TypeError here and an
    // ArgumentError for index buffers.
    auto* vector = dynamic_cast<mvmplus::TypedVectorObject*>(data);
    if (!vector)
        toplevel()->throwTypeErrorNamed(mvmplus::kErrorNullParameter, "data");
    VertexBufferBase* vertices = buffer();
    if (!vertices)
        return;
    if (!vertices->context())
        raisePlayer(this, mvmplus::kClassError, kErrorObjectDisposed);
    // Counted in values, not bytes, and in 64 bits so that the product cannot wrap. A negative
    // count becomes huge: -1 with 3 values per vertex needs 12884901885 values, more than a vector
    // can report, and fails the next test.
    uint64_t needed = static_cast<uint64_t>(static_cast<uint32_t>(numVertices))
        * static_cast<uint32_t>(vertices->data32PerVertex());
    if (vector->length() < needed)
        raisePlayer(this, mvmplus::kClassRangeError, kErrorBadInputSize);
    vertices->waitIdle();
    vertices->renew();
    // The tracker counts whole vertices, so it gets startVertex and numVertices unscaled. The sign
    // test stands first to keep a negative count away from it.
    if (numVertices < 0 || !vertices->unwritten().write(startVertex, numVertices))
        raisePlayer(this, mvmplus::kClassRangeError, kErrorBadInputSize);
    // The cast back to size_t is bounded by the length test above: needed is at most the vector's
    // length.
    std::vector<double> values(static_cast<size_t>(needed));
    // A vector of doubles is read directly and skips the atom conversion; other element types go
    // through getAt and are converted to numbers.
    if (auto* numbers = dynamic_cast<mvmplus::DoubleVectorObject*>(vector)) {
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = numbers->item(static_cast<uint32_t>(i));
    } else {
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = mvmplus::atomToNumber(vector->getAt(static_cast<uint32_t>(i)));
    }
    vertices->uploadNumbers(values.data(), startVertex, numVertices);
    // Vertex uploads are reported as resource records and not as spans, and only after the upload.
    // The values are recorded as 8-byte doubles, the form they were read in.
    if (Telemetry* telemetry = capture3D(capturePlayer())) {
        Capture3DRecord record(Call3D::VertexBufferUploadDouble);
        record.id(this).bytes(values.data(), values.size() * sizeof(double));
        reportRecord3D(telemetry, record.integer(startVertex).integer(numVertices));
    }
}

void IndexBuffer3DObject::uploadFromByteArray(
    mvmplus::BaseObject* data, int32_t byteArrayOffset, int32_t startOffset, int32_t count)
{
    // The last argument asks for an ArgumentError on missing data; the vertex buffer's version
    // leaves it out and raises a TypeError.
    mvmplus::ByteArrayObject* bytes = bytesArgument(this, data, true);
    IndexBufferBase* indices = buffer();
    if (!indices)
        return;
    if (!indices->context())
        raisePlayer(this, mvmplus::kClassError, kErrorObjectDisposed);
    // Tested before the casts below, which would turn negative numbers into large unsigned ones.
    if (byteArrayOffset < 0 || startOffset < 0 || count < 0)
        raisePlayer(this, mvmplus::kClassRangeError, kErrorBadInputSize);
    // An index takes 2 bytes, so 300 indices need 600 bytes from the offset on. A count of 0 still
    // needs an offset below the array's length.
    checkBytes(this, bytes, static_cast<uint32_t>(byteArrayOffset), static_cast<uint64_t>(count) * 2);
    // Here the range is tested before the buffer is waited for and renewed, so a refused upload
    // leaves the resource as it was.
    if (!indices->unwritten().write(startOffset, count))
        raisePlayer(this, mvmplus::kClassRangeError, kErrorBadInputSize);
    Capture3DSpan span(capturePlayer());
    indices->waitIdle();
    indices->renew();
    // A private, aligned copy: the bytes may sit at any offset, and shared storage may change while
    // the core reads.
    std::vector<uint16_t> values(static_cast<size_t>(count));
    // With no indices the vector's data pointer may be null, and the copy is skipped.
    if (count > 0)
        std::memcpy(values.data(), bytes->buffer().data() + byteArrayOffset, values.size() * 2);
    indices->uploadIndices(values.data(), startOffset, count);
    // The span was opened before the wait, so its time includes waiting and copying. The record
    // takes its bytes from the copy.
    if (span) {
        Capture3DRecord record(Call3D::IndexBufferUpload16);
        record.id(this).bytes(values.data(), values.size() * sizeof(uint16_t));
        span.report(
            record.unsignedInteger(static_cast<uint32_t>(startOffset)).unsignedInteger(static_cast<uint32_t>(count)));
    }
}

void VertexBuffer3DObject::uploadFromByteArray(
    mvmplus::BaseObject* data, int32_t byteArrayOffset, int32_t startVertex, int32_t numVertices)
{
    mvmplus::ByteArrayObject* bytes = bytesArgument(this, data);
    VertexBufferBase* vertices = buffer();
    if (!vertices)
        return;
    if (!vertices->context())
        raisePlayer(this, mvmplus::kClassError, kErrorObjectDisposed);
    // Each value is 4 bytes wide, so 3 values per vertex make a stride of 12 bytes.
    const uint32_t stride = static_cast<uint32_t>(vertices->data32PerVertex()) * 4;
    // Unsigned, so that a negative count asks for more bytes than any array holds.
    const uint64_t needed = static_cast<uint64_t>(static_cast<uint32_t>(numVertices)) * stride;
    // The offset is signed and has to be tested before its cast; the count needs no test of its
    // own because of the unsigned product above.
    if (byteArrayOffset < 0)
        raisePlayer(this, mvmplus::kClassRangeError, kErrorBadInputSize);
    // For a count of -1 and a stride of 12 this asks for 51539607540 bytes, which no 32-bit length
    // can satisfy. Past this line the count is known not to be negative.
    checkBytes(this, bytes, static_cast<uint32_t>(byteArrayOffset), needed);
    if (!vertices->unwritten().write(startVertex, numVertices))
        raisePlayer(this, mvmplus::kClassRangeError, kErrorBadInputSize);
    // The wait and the renewal come after the last check that can raise, so bad arguments do not
    // disturb the buffer.
    vertices->waitIdle();
    vertices->renew();
    vertices->uploadBytes(
        bytes->buffer().data() + byteArrayOffset, static_cast<int32_t>(stride), startVertex, numVertices);
    // The recorded length is needed, which the check above has proved to lie inside the array.
    if (Telemetry* telemetry = capture3D(capturePlayer())) {
        Capture3DRecord record(Call3D::VertexBufferUpload);
        record.id(this).bytes(bytes->buffer().data() + byteArrayOffset, static_cast<size_t>(needed));
        record.unsignedInteger(stride).unsignedInteger(static_cast<uint32_t>(startVertex));
        reportRecord3D(telemetry, record.unsignedInteger(static_cast<uint32_t>(numVertices)));
    }
}

TextureBase3DObject::~TextureBase3DObject()
{
    // Textures may hold a compressed upload besides the resource, and it is let go first, while
    // the resource is still there.
    releaseCompressedUpload();
    releaseResource(m_resource, false, this, m_disposeCall, m_capture);
}

// Goes through the same helper as the buffers, so a repeated dispose is harmless here as well and
// the later destructor finds nothing left to release.
void TextureBase3DObject::dispose() { releaseResource(m_resource, true, this, m_disposeCall, m_capture); }

// The same pair of steps as for buffers and programs; textures keep their own copy of the members.
void TextureBase3DObject::bindCapture(Call3D disposeCall)
{
    m_disposeCall = disposeCall;
    m_capture.attach(this);
}

namespace {

// The level count of a chain whose larger edge is side: the bit length of the side.
int32_t levelCount(int32_t side) { return side > 0 ? mipLevels(side) : 0; }

// 3674 for a level above the chain, and for the level just past it under strict mip levels.
void checkMipLevel(TextureBase3DObject* self, int32_t side, uint32_t miplevel)
{
    // A side of 256 has 9 levels, numbered 0 to 8. Level 9 passes unless strict mip levels are on,
    // and level 10 raises in both modes. Code that computes an edge from the level must therefore
    // cope with one that is past the chain.
    const uint32_t levels = static_cast<uint32_t>(levelCount(side));
    if (miplevel > levels || (miplevel == levels && self->strictMipLevels()))
        raisePlayer(self, mvmplus::kClassArgumentError, kErrorMipLevelTooLarge);
}

// The bytes of a pixel of a plain source format.
int32_t bytesPerPixel(int32_t format) { return textureFormatInfo(format).bytesPerBlock; }

// A BitmapData's pixels, locked for reading; ArgumentError 2015 when it has none.
PixelBuffer* lockedPixels(mvmplus::BaseObject* self, BitmapDataObject* source)
{
    // On return the pixels are locked and the caller owes the unlock; storeBitmap pays it through
    // PixelLock.
    BitmapDataSurface* surface = source->surface();
    // Must happen before pixels() is asked for, so that a surface whose content still sits in its
    // source has its pixels made first.
    if (surface)
        surface->realizeFromSource();
    PixelBuffer* pixels = surface ? surface->pixels() : nullptr;
    // Locking is the last of the three tests, so when this raises there is no lock left to undo.
    if (!pixels || !pixels->isValid() || !pixels->lockPixels(nullptr, 0))
        raisePlayer(self, mvmplus::kClassArgumentError, kErrorInvalidBitmapData);
    return pixels;
}

// Unlocks the pixels however the upload ends.
struct PixelLock {
    // Must be non-null and already locked, because the destructor unlocks it without a test.
    // lockedPixels guarantees both.
    PixelBuffer* pixels;
    ~PixelLock() { pixels->unlockPixels(0); }
};

// The edge of a level: the shift, 0 for shifts of 32 or more.
int32_t levelEdge(int32_t edge, uint32_t level) { return level >= 32 ? 0 : edge >> level; }

// False for a disposed texture, whose uploads do nothing; ArgumentError 3675 for a block format
// without strict texture formats, then Error 3694 once the context released the resource.
bool uploadable(TextureBase3DObject* self, TextureResource* target, bool block)
{
    // The order of the three tests decides what a script sees: a disposed texture stays silent
    // even with a wrong format, and a format mismatch is raised before a released context.
    if (!target)
        return false;
    if (block && !self->strictTextureFormats())
        raisePlayer(self, mvmplus::kClassArgumentError, kErrorTextureFormatMismatch);
    if (!target->context())
        raisePlayer(self, mvmplus::kClassError, kErrorObjectDisposed);
    return true;
}

// Brackets an upload into a block-format texture with its begin- and end-update operations.
struct BlockUpdate {
    // With block false the pointer stays null and both ends do nothing, so callers can declare a
    // BlockUpdate for any format.
    BlockUpdate(TextureResource* target, bool block)
        : texture(block ? target : nullptr)
    {
        if (texture)
            texture->beginUpdate();
    }
    ~BlockUpdate()
    {
        if (texture)
            texture->endUpdate();
    }
    // A copy would end the same update twice, so copying is ruled out.
    BlockUpdate(const BlockUpdate&) = delete;
    BlockUpdate& operator=(const BlockUpdate&) = delete;
    // Null when there is nothing to bracket; otherwise the texture whose update is open. It is
    // borrowed, not owned.
    TextureResource* texture;
};

// Stores a BitmapData's pixels as bgra (block formats encode them, between the texture's begin- and
// end-update when block is set) with store(base, rowBytes, width, height, bottomUp), the pixels
// locked meanwhile.
template <typename Store>
bool storeBitmap(TextureBase3DObject* self, BitmapDataObject* source, TextureResource* target, bool block, Store store)
{
    // The pixels are locked before the texture is touched, so an invalid BitmapData raises without
    // waiting for or renewing the target.
    PixelBuffer* pixels = lockedPixels(self, source);
    PixelLock lock { pixels };
    target->waitIdle();
    target->renew();
    // Declared after the lock on purpose: locals are destroyed in reverse order, so the update is
    // ended while the pixels are still locked, and the unlock comes last.
    BlockUpdate update(target, block);
    // The geometry is read from the pixel buffer itself, and the bottom-up flag is passed on so
    // that the store can put the rows the right way round.
    return store(pixels->baseAddress(), pixels->rowBytes(), pixels->width(), pixels->height(), pixels->isBottomUp());
}

// A failed upload is reported only under strict texture formats.
void reportFailure(TextureBase3DObject* self, bool stored)
{
    // Called with the result after storeBitmap or the BlockUpdate scope has ended, so the update
    // is closed by the time this raises. Without strict formats a failed upload is simply dropped.
    if (!stored && self->strictTextureFormats())
        raisePlayer(self, mvmplus::kClassArgumentError, kErrorTextureFormatMismatch);
}

// The source format of a byte-array upload: bgra for a block format.
int32_t byteSourceFormat(TextureResource* target)
{
    // Works from the format asked for at creation. A "compressed" texture (6) takes bgra (1),
    // while "rgbaHalfFloat" (2) takes its own layout.
    return compressedCounted(target->requestedFormat()) ? 1 : target->requestedFormat();
}

} // namespace

void reportTextureUpload(TextureBase3DObject* self, Call3D call, TextureResource* target, const uint8_t* data,
    int32_t rowBytes, int32_t format, int32_t width, int32_t height, bool inverted, uint32_t miplevel,
    int32_t textureEdge, int32_t side)
{
    // Nothing is computed unless capture is on, so callers can report without a test of their own.
    Telemetry* telemetry = capture3D(self->capturePlayer());
    if (!telemetry)
        return;
    Capture3DRecord record(call);
    // Rectangle textures have no mip chain or sides, so their record ends after the inverted flag
    // and carries the source rows whole.
    if (call == Call3D::RectangleTextureUpload) {
        // A row size or height that is not positive counts as no data; a negative value converted
        // to size_t would otherwise become a huge length. 1024 bytes per row and 256 rows give
        // 262144 bytes.
        const size_t length = rowBytes > 0 && height > 0 ? static_cast<size_t>(rowBytes) * height : 0;
        record.id(self).bytes(data, length).integer(rowBytes).integer(format);
        reportRecord3D(telemetry, record.integer(width).integer(height).boolean(inverted));
        return;
    }
    // Cube uploads pass the edge of a face, used for both directions. 2-D uploads pass 0 and get
    // the texture's own width and height.
    const int32_t textureWidth = textureEdge > 0 ? textureEdge : target->width();
    const int32_t textureHeight = textureEdge > 0 ? textureEdge : target->height();
    // Picks the part of the source to record. From here on its pointer, row size and dimensions
    // are used in place of the caller's, and the pointer is into the caller's data, which must
    // still be readable.
    TextureUploadBytes sent
        = textureUploadBytes(data, rowBytes, format, width, height, textureWidth, textureHeight, miplevel);
    record.id(self).bytes(sent.data, sent.length).integer(sent.rowBytes).integer(format).integer(target->mode());
    record.integer(sent.width).integer(sent.height).boolean(inverted).unsignedInteger(miplevel);
    // Cube uploads pass a face from 0 to 5. A negative side leaves the field out, so cube records
    // are one field longer.
    if (side >= 0)
        record.unsignedInteger(static_cast<uint32_t>(side));
    reportRecord3D(telemetry, record);
}

// Reports a call that has no data to show: the record holds nothing but the object's id.
void reportTextureMark(TextureBase3DObject* self, Call3D call)
{
    if (Telemetry* telemetry = capture3D(self->capturePlayer())) {
        Capture3DRecord record(call);
        reportRecord3D(telemetry, record.id(self));
    }
}

// Unchecked, like the buffers' accessors: the resource was adopted from createTexture, and null
// means disposed.
Texture2D* Texture3DObject::texture() const { return static_cast<Texture2D*>(m_resource); }

CubeTexture* TextureCube3DObject::texture() const { return static_cast<CubeTexture*>(m_resource); }

void Texture3DObject::uploadFromBitmapData(BitmapDataObject* source, uint32_t miplevel)
{
    // Comes before the checks and before the resource is read, so that the rest does not run
    // beside the worker.
    waitForWorker();
    if (!source)
        toplevel()->throwTypeErrorNamed(mvmplus::kErrorNullParameter, "source");
    Texture2D* target = texture();
    // A disposed texture has no format to ask for; 0 is not a block format, so uploadable then
    // returns false instead of raising a mismatch.
    const bool block = compressedCounted(target ? target->format() : 0);
    if (!uploadable(this, target, block))
        return;
    // The longer edge sets the chain: 256 by 64 has the 9 levels of 256.
    checkMipLevel(this, std::max(target->width(), target->height()), miplevel);
    const auto level = static_cast<int32_t>(miplevel);
    // storeBitmap has returned, with the update ended and the pixels unlocked, before
    // reportFailure can raise.
    reportFailure(this,
        storeBitmap(
            this, source, target, block, [&](const uint8_t* base, int32_t rowBytes, int32_t w, int32_t h, bool flip) {
                const bool stored = target->storeLevel(level, base, rowBytes, 1, w, h, flip);
                // Done inside the callback because base is valid only while the pixels are locked.
                // The record is therefore written for a failed store too, before the strict-format
                // error is raised.
                reportTextureUpload(this, Call3D::TextureUpload, target, base, rowBytes, 1, w, h, flip, miplevel, 0);
                return stored;
            }));
}

void Texture3DObject::uploadFromByteArray(mvmplus::BaseObject* data, uint32_t byteArrayOffset, uint32_t miplevel)
{
    waitForWorker();
    mvmplus::ByteArrayObject* bytes = bytesArgument(this, data);
    Texture2D* target = texture();
    const bool block = compressedCounted(target ? target->format() : 0);
    if (!uploadable(this, target, block))
        return;
    checkMipLevel(this, std::max(target->width(), target->height()), miplevel);
    // The shorter edge of an oblong texture runs out first, so both are held at 1: level 7 of 256
    // by 64 is 2 by 1, where the plain shift would give a height of 0.
    const int32_t width = std::max(levelEdge(target->width(), miplevel), 1);
    const int32_t height = std::max(levelEdge(target->height(), miplevel), 1);
    const int32_t sourceFormat = byteSourceFormat(target);
    // The source rows are taken as tightly packed, with no padding between them.
    const int32_t rowBytes = bytesPerPixel(sourceFormat) * width;
    // The product is formed in 64 bits, so large levels cannot wrap and slip past the size check.
    // The texture is not touched until this passes.
    checkBytes(this, bytes, byteArrayOffset, static_cast<uint64_t>(rowBytes) * static_cast<uint32_t>(height));
    target->waitIdle();
    target->renew();
    const uint8_t* from = bytes->buffer().data() + byteArrayOffset;
    bool stored = false;
    {
        // The inner block ends the update before reportFailure can raise and before the capture
        // record is written.
        BlockUpdate update(target, block);
        stored = target->storeLevel(static_cast<int32_t>(miplevel), from, rowBytes, sourceFormat, width, height, false);
    }
    // Stands before the report here, so under strict formats a failed byte upload raises and
    // leaves no record, unlike a bitmap upload.
    reportFailure(this, stored);
    reportTextureUpload(
        this, Call3D::TextureUpload, target, from, rowBytes, sourceFormat, width, height, false, miplevel, 0);
}

void TextureCube3DObject::uploadFromBitmapData(BitmapDataObject* source, uint32_t side, uint32_t miplevel)
{
    waitForWorker();
    if (!source)
        toplevel()->throwTypeErrorNamed(mvmplus::kErrorNullParameter, "source");
    CubeTexture* target = texture();
    // Only the two plain block formats count here: the sRGB ones take pixels without strict formats.
    const int32_t format = target ? target->format() : 0;
    const bool block = format == 6 || format == 8;
    // A disposed cube texture returns here, before the side and level are tested, so bad numbers
    // raise nothing then.
    if (!uploadable(this, target, block))
        return;
    // The side is unsigned, so this single test leaves 0 to 5; the casts to signed below are then
    // harmless.
    if (side >= 6)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorCubeSideOutOfRange);
    // The faces are square, so one edge is enough to find the length of the chain.
    checkMipLevel(this, target->fullSize(), miplevel);
    const auto face = static_cast<int32_t>(side);
    const auto level = static_cast<int32_t>(miplevel);
    reportFailure(this,
        storeBitmap(
            this, source, target, block, [&](const uint8_t* base, int32_t rowBytes, int32_t w, int32_t h, bool flip) {
                const bool stored = target->storeFace(face, level, base, rowBytes, 1, w, h, flip);
                // Reported under the pixel lock, as for 2-D textures, with the full edge of a face
                // and the face number added.
                reportTextureUpload(this, Call3D::CubeTextureUpload, target, base, rowBytes, 1, w, h, flip, miplevel,
                    target->fullSize(), face);
                return stored;
            }));
}

void TextureCube3DObject::uploadFromByteArray(
    mvmplus::BaseObject* data, uint32_t byteArrayOffset, uint32_t side, uint32_t miplevel)
{
    waitForWorker();
    mvmplus::ByteArrayObject* bytes = bytesArgument(this, data);
    CubeTexture* target = texture();
    // This counts the sRGB block formats as well, so unlike the bitmap upload they need strict
    // texture formats here.
    const bool block = compressedCounted(target ? target->format() : 0);
    if (!uploadable(this, target, block))
        return;
    if (side >= 6)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorCubeSideOutOfRange);
    checkMipLevel(this, target->fullSize(), miplevel);
    // Not held at 1 as in the 2-D upload. For a size of 64 the levels are 0 to 6; level 7, let
    // through without strict mip levels, has edge 0 and asks for no bytes, though the offset must
    // still lie inside the array.
    const int32_t edge = levelEdge(target->fullSize(), miplevel);
    const int32_t sourceFormat = byteSourceFormat(target);
    const int32_t rowBytes = bytesPerPixel(sourceFormat) * edge;
    checkBytes(this, bytes, byteArrayOffset, static_cast<uint64_t>(rowBytes) * static_cast<uint32_t>(edge));
    target->waitIdle();
    target->renew();
    const uint8_t* from = bytes->buffer().data() + byteArrayOffset;
    bool stored = false;
    {
        BlockUpdate update(target, block);
        stored = target->storeFace(static_cast<int32_t>(side), static_cast<int32_t>(miplevel), from, rowBytes,
            sourceFormat, edge, edge, false);
    }
    reportFailure(this, stored);
    // Reached only when the store succeeded or strict formats are off; otherwise reportFailure has
    // raised.
    reportTextureUpload(this, Call3D::CubeTextureUpload, target, from, rowBytes, sourceFormat, edge, edge, false,
        miplevel, target->fullSize(), static_cast<int32_t>(side));
}

// ---- creation ----

IndexBuffer3DObject* Context3DObject::createIndexBuffer(int32_t numIndices, String* usage)
{
    if (m_disposed)
        raise(kErrorObjectDisposed, false, {});
    // A negative count is a plain Error, while zero and too large a count are ArgumentErrors, so
    // the three cases need separate tests in this order.
    if (numIndices < 0)
        raisePlayer(this, mvmplus::kClassError, mvmplus::kErrorInvalidParameter);
    if (numIndices >= kIndexLimit)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorBufferTooBig);
    if (numIndices == 0)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorBufferZeroSize);
    // Read before anything is reserved, because a bad usage string raises and there would be
    // nobody to give the reservation back.
    bool dynamic = dynamicUsage(this, usage);
    Capture3DSpan span(capturePlayer());
    // The creators drain the core before they reserve, so the reservation is made against its
    // settled state.
    m_core->drain();
    // Indices are charged at 2 bytes each, so 1000 indices reserve 2000 bytes.
    int64_t bytes = static_cast<int64_t>(numIndices) * 2;
    // From here until the charge is stored on the resource, a failure has to undo the reservation
    // by the same amount.
    if (!m_core->reserve(GpuResource::kIndexBuffer, bytes))
        raise(kErrorResourceLimitExceeded, false, {});
    IndexBufferBase* made = m_core->createIndexBuffer(numIndices, dynamic);
    // A missing buffer and an invalid one are the same failure to the script, but the invalid one
    // exists and must be released first.
    if (!made || !made->isValid()) {
        if (made)
            made->release();
        m_core->unreserve(GpuResource::kIndexBuffer, bytes);
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorBufferCreationFailed);
    }
    // The amount is put on the resource only once creation has succeeded; the failure path above
    // returns it by hand instead.
    made->setChargedBytes(bytes);
    // Starts the tracker at the full index count. The uploads pass their ranges to it and raise
    // when it refuses one.
    made->unwritten().reset(numIndices);
    auto* object = makeObject<IndexBuffer3DObject>(
        this, mvmplus::api::ClassNumber::IndexBuffer3D, made, Call3D::IndexBufferDispose);
    // Reported last because the record needs the id of the finished script object; failed
    // creations therefore leave no record.
    if (span) {
        Capture3DRecord record(Call3D::CreateIndexBuffer);
        span.report(record.integer(numIndices).id(object));
    }
    return object;
}

VertexBuffer3DObject* Context3DObject::createVertexBuffer(int32_t numVertices, int32_t data32PerVertex, String* usage)
{
    if (m_disposed)
        raise(kErrorObjectDisposed, false, {});
    if (numVertices < 0 || data32PerVertex < 0)
        raisePlayer(this, mvmplus::kClassError, mvmplus::kErrorInvalidParameter);
    // The two comparisons differ: 65536 vertices are refused, 64 values per vertex are accepted.
    // The largest buffer is 65535 * 64 * 4 = 16776960 bytes.
    if (numVertices >= kVertexLimit || data32PerVertex > kMostData32PerVertex)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorBufferTooBig);
    if (numVertices == 0 || data32PerVertex == 0)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorBufferZeroSize);
    // An instance count of 0 marks an ordinary buffer; makeVertexBuffer uses it to choose the
    // record.
    return makeVertexBuffer(numVertices, data32PerVertex, usage, 0);
}

VertexBuffer3DObject* Context3DObject::createVertexBufferForInstances(
    int32_t numVertices, int32_t data32PerVertex, int32_t instancesPerElement, String* usage)
{
    // The profile is tested even before disposal, so on a lower profile the script gets the
    // profile error in either case.
    if (m_core->profile() != Context3DState::kStandardExtended)
        raise(kErrorExtendedProfileRequired, false, {});
    if (m_disposed)
        raise(kErrorObjectDisposed, false, {});
    if (numVertices < 0 || data32PerVertex < 0)
        raisePlayer(this, mvmplus::kClassError, mvmplus::kErrorInvalidParameter);
    // Zero is refused along with negative numbers, which keeps 0 free to mean an ordinary buffer
    // in makeVertexBuffer.
    if (instancesPerElement <= 0)
        raise(kErrorInstanceCountNotPositive, false, {});
    if (numVertices >= kVertexLimit || data32PerVertex > kMostData32PerVertex)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorBufferTooBig);
    if (numVertices == 0 || data32PerVertex == 0)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorBufferZeroSize);
    return makeVertexBuffer(numVertices, data32PerVertex, usage, instancesPerElement);
}

VertexBuffer3DObject* Context3DObject::makeVertexBuffer(
    int32_t numVertices, int32_t data32PerVertex, String* usage, int32_t instancesPerElement)
{
    // The callers have checked the counts, so the usage string is the last argument that can be
    // wrong, and it is read before the reservation.
    bool dynamic = dynamicUsage(this, usage);
    Capture3DSpan span(capturePlayer());
    m_core->drain();
    // Widened before multiplying. 1000 vertices of 8 values are charged as 32000 bytes.
    int64_t bytes = static_cast<int64_t>(numVertices) * data32PerVertex * 4;
    if (!m_core->reserve(GpuResource::kVertexBuffer, bytes))
        raise(kErrorResourceLimitExceeded, false, {});
    VertexBufferBase* made = m_core->createVertexBuffer(numVertices, data32PerVertex, dynamic, instancesPerElement);
    if (!made || !made->isValid()) {
        if (made)
            made->release();
        // Gives back exactly what was reserved; the amount was not yet stored on the resource.
        m_core->unreserve(GpuResource::kVertexBuffer, bytes);
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorBufferCreationFailed);
    }
    made->setChargedBytes(bytes);
    // Counted in vertices and not in values, matching the ranges the two uploads pass.
    made->unwritten().reset(numVertices);
    auto* object = makeObject<VertexBuffer3DObject>(
        this, mvmplus::api::ClassNumber::VertexBuffer3D, made, Call3D::VertexBufferDispose);
    if (span) {
        // Both creators end up here, and the instance count tells them apart. The instanced record
        // has that count as an extra field before the object's id.
        Capture3DRecord record(
            instancesPerElement > 0 ? Call3D::CreateVertexBufferForInstances : Call3D::CreateVertexBuffer);
        record.integer(numVertices).integer(data32PerVertex);
        if (instancesPerElement > 0)
            record.integer(instancesPerElement);
        span.report(record.id(object));
    }
    return object;
}

Program3DObject* Context3DObject::createProgram()
{
    if (m_disposed)
        raise(kErrorObjectDisposed, false, {});
    Capture3DSpan span(capturePlayer());
    m_core->drain();
    // Programs are charged by number, one unit each, and not by bytes: their code arrives later,
    // through upload.
    if (!m_core->reserve(GpuResource::kProgram, 1))
        raise(kErrorResourceLimitExceeded, false, {});
    ProgramResource* made = m_core->createProgram();
    // A program is tested for null only, and a failure is reported with the same error as a
    // used-up limit.
    if (!made) {
        m_core->unreserve(GpuResource::kProgram, 1);
        raise(kErrorResourceLimitExceeded, false, {});
    }
    made->setChargedBytes(1);
    auto* object
        = makeObject<Program3DObject>(this, mvmplus::api::ClassNumber::Program3D, made, Call3D::ProgramDispose);
    if (span) {
        Capture3DRecord record(Call3D::CreateProgram);
        span.report(record.id(object));
    }
    return object;
}

Texture3DObject* Context3DObject::createTexture(
    int32_t width, int32_t height, String* format, bool optimize, int32_t streamingLevels)
{
    if (m_disposed)
        raise(kErrorObjectDisposed, false, {});
    // The format is resolved before the sizes are looked at, so a bad format wins over a bad size,
    // and info is at hand for the checks that follow.
    int32_t code = textureFormatCode(this, format);
    const TextureFormatInfo& info = textureFormatInfo(code);
    PlayerToplevel* top = PlayerToplevel::of(this);
    // Stands before the power-of-two test, which would refuse zero and negative sizes as well but
    // with the wrong error.
    if (width < 1 || height < 1)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorTextureSizeZero);
    if (!powerOfTwo(width) || !powerOfTwo(height))
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorTextureNotPowerOfTwo);
    int32_t most = m_core->maxTextureSizeForProfile();
    if (width > most || height > most) {
        // Kept in a local string because the error takes a plain pointer, which has to stay valid
        // during the call.
        std::string text = std::to_string(most);
        top->throwPlayerError(mvmplus::kClassArgumentError, kErrorTextureTooBig, { text.c_str() });
    }
    // Formats with blocks need edges at least one block long, but this is enforced only when the
    // compatibility switch is on.
    if (m_core->compatibilitySwitch(Context3DState::kStrictSamplerFormat)
        && (width < info.block || height < info.block))
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorCompressedTextureTooSmall);
    // Profiles compare by order, so a format is open to its minimum profile and to those above it.
    if (m_core->profile() < info.minimumProfile)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorTextureFormatProfile);
    if (streamingLevels < 0)
        raisePlayer(this, mvmplus::kClassError, mvmplus::kErrorInvalidParameter);
    // At least one level must be left that is not streamed: 256 by 64 has 9 levels, so 0 to 8 are
    // accepted.
    if (streamingLevels >= mipLevels(std::max(width, height)))
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorStreamingLevelsTooLarge);
    Capture3DSpan span(capturePlayer());
    m_core->drain();
    int64_t bytes = Context3DState::textureBytes(width, height, code, false);
    if (!m_core->reserve(GpuResource::kTexture, bytes))
        raise(kErrorResourceLimitExceeded, false, {});
    // Block formats are counted a second time in a tally of their own, slot 0 for 2-D textures and
    // slot 1 for cubes. A failed creation has to undo both counts.
    if (compressedCounted(code))
        m_core->reserveCompressed(0, bytes);
    // The script's wish is dropped without an error when levels are streamed or the format cannot
    // be drawn into. The capture record shows this result and not the wish.
    bool target = optimize && streamingLevels == 0 && info.renderTarget;
    Texture2D* made = m_core->createTexture(width, height, code, target, streamingLevels);
    if (!made || !made->isValid()) {
        if (made)
            made->release();
        m_core->unreserve(GpuResource::kTexture, bytes);
        if (compressedCounted(code))
            m_core->unreserveCompressed(0, bytes);
        raisePlayer(this, mvmplus::kClassError, kErrorTextureCreationFailed);
    }
    made->setChargedBytes(bytes);
    Texture3DObject* object
        = makeObject<Texture3DObject>(this, mvmplus::api::ClassNumber::Texture, made, Call3D::TextureDispose);
    // The switches are read here, when the texture is made, and handed to the object; its strict
    // checks during uploads go by what it was given.
    object->setStrict(m_core->compatibilitySwitch(Context3DState::kStrictSamplerFormat),
        m_core->compatibilitySwitch(Context3DState::kTextureNatives));
    // Set on 2-D and cube textures but not on rectangle textures.
    object->setOwner(this);
    if (span) {
        Capture3DRecord record(Call3D::CreateTexture);
        record.integer(width).integer(height).integer(code).boolean(target);
        span.report(record.unsignedInteger(static_cast<uint32_t>(streamingLevels)).id(object));
    }
    return object;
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
    // A fixed limit, unlike the profile's limit for 2-D textures. With the power-of-two test
    // before it, the accepted sizes are 1, 2, 4 and so on up to 1024.
    if (size > kMostCubeSize)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorCubeTextureTooBig);
    if (m_core->compatibilitySwitch(Context3DState::kStrictSamplerFormat) && size < info.block)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorCompressedTextureTooSmall);
    if (m_core->profile() < info.minimumProfile)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorTextureFormatProfile);
    if (streamingLevels < 0)
        raisePlayer(this, mvmplus::kClassError, mvmplus::kErrorInvalidParameter);
    // The chain is that of one face: size 1024 has 11 levels, so up to 10 may be streamed.
    if (streamingLevels >= mipLevels(size))
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorStreamingLevelsTooLarge);
    Capture3DSpan span(capturePlayer());
    m_core->drain();
    // The size of one face, six times over.
    int64_t bytes = Context3DState::textureBytes(size, size, code, false) * 6;
    if (!m_core->reserve(GpuResource::kCubeTexture, bytes))
        raise(kErrorResourceLimitExceeded, false, {});
    if (compressedCounted(code))
        m_core->reserveCompressed(1, bytes);
    bool target = optimize && streamingLevels == 0 && info.renderTarget;
    CubeTexture* made = m_core->createCubeTexture(size, code, target, streamingLevels);
    if (!made || !made->isValid()) {
        if (made)
            made->release();
        // The general reservation and the compressed one are undone separately, with the same
        // amounts and the same slot as above.
        m_core->unreserve(GpuResource::kCubeTexture, bytes);
        if (compressedCounted(code))
            m_core->unreserveCompressed(1, bytes);
        raisePlayer(this, mvmplus::kClassError, kErrorTextureCreationFailed);
    }
    made->setChargedBytes(bytes);
    TextureCube3DObject* object = makeObject<TextureCube3DObject>(
        this, mvmplus::api::ClassNumber::CubeTexture, made, Call3D::CubeTextureDispose);
    object->setStrict(m_core->compatibilitySwitch(Context3DState::kStrictSamplerFormat),
        m_core->compatibilitySwitch(Context3DState::kTextureNatives));
    object->setOwner(this);
    if (span) {
        Capture3DRecord record(Call3D::CreateCubeTexture);
        record.integer(size).integer(code).boolean(target);
        span.report(record.unsignedInteger(static_cast<uint32_t>(streamingLevels)).id(object));
    }
    return object;
}

TextureRectangle3DObject* Context3DObject::createRectangleTexture(
    int32_t width, int32_t height, String* format, bool optimize)
{
    if (m_disposed)
        raise(kErrorObjectDisposed, false, {});
    int32_t code = textureFormatCode(this, format);
    const TextureFormatInfo& info = textureFormatInfo(code);
    if (width < 1 || height < 1)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorTextureSizeZero);
    // The constrained profile has no rectangle textures at all. The error id depends on the
    // content's version, so older content keeps the error it knows.
    if (m_core->profile() == Context3DState::kBaselineConstrained)
        raise(contentVersion() < 30 ? kErrorBaselineProfileRequired : kErrorBaselineProfileOrAboveRequired, false, {});
    if (m_core->profile() < info.minimumProfile)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorTextureFormatProfile);
    // Only formats that can be drawn into make rectangle textures.
    if (!info.renderTarget)
        raisePlayer(this, mvmplus::kClassArgumentError, kErrorRectangleTextureFormat);
    const int32_t most = m_core->maxTextureSizeForProfile();
    const int32_t backMost = m_core->maxBackBufferDimension();
    // An edge is refused only when it exceeds both limits. With limits of 2048 for textures and
    // 4096 for the back buffer, 3000 passes and 5000 raises; the message names the texture limit
    // in either case.
    if ((width > most && width > backMost) || (height > most && height > backMost)) {
        std::string text = std::to_string(most);
        PlayerToplevel::of(this)->throwPlayerError(
            mvmplus::kClassArgumentError, kErrorRectangleTextureTooBig, { text.c_str() });
    }
    Capture3DSpan span(capturePlayer());
    m_core->drain();
    int64_t bytes = Context3DState::textureBytes(width, height, code, true);
    if (!m_core->reserve(GpuResource::kRectangleTexture, bytes))
        raise(kErrorResourceLimitExceeded, false, {});
    // Takes the wish to be drawn into as given, since the format has already been checked for it
    // and there are no streaming levels.
    RectangleTexture* made = m_core->createRectangleTexture(width, height, code, optimize);
    if (!made || !made->isValid()) {
        if (made)
            made->release();
        m_core->unreserve(GpuResource::kRectangleTexture, bytes);
        raisePlayer(this, mvmplus::kClassError, kErrorTextureCreationFailed);
    }
    made->setChargedBytes(bytes);
    TextureRectangle3DObject* object = makeObject<TextureRectangle3DObject>(
        this, mvmplus::api::ClassNumber::RectangleTexture, made, Call3D::RectangleTextureDispose);
    object->setStrict(m_core->compatibilitySwitch(Context3DState::kStrictSamplerFormat),
        m_core->compatibilitySwitch(Context3DState::kTextureNatives));
    if (span) {
        Capture3DRecord record(Call3D::CreateRectangleTexture);
        span.report(record.integer(width).integer(height).integer(code).boolean(optimize).id(object));
    }
    return object;
}

RectangleTexture* TextureRectangle3DObject::texture() const { return static_cast<RectangleTexture*>(m_resource); }

void TextureRectangle3DObject::uploadFromBitmapData(BitmapDataObject* source)
{
    if (!source)
        toplevel()->throwTypeErrorNamed(mvmplus::kErrorNullParameter, "source");
    RectangleTexture* target = texture();
    // No block format is claimed, so uploadable can only return false for a disposed texture or
    // raise for a released context.
    if (!uploadable(this, target, false))
        return;
    // A failed upload is not reported.
    storeBitmap(
        this, source, target, false, [&](const uint8_t* base, int32_t rowBytes, int32_t w, int32_t h, bool flip) {
            // The bitmap comes in as bgra (1) with its own size, whatever the texture's format.
            const bool stored = target->store(base, rowBytes, 1, w, h, flip);
            reportTextureUpload(this, Call3D::RectangleTextureUpload, target, base, rowBytes, 1, w, h, flip, 0, 0);
            return stored;
        });
}

void TextureRectangle3DObject::uploadFromByteArray(mvmplus::BaseObject* data, uint32_t byteArrayOffset)
{
    mvmplus::ByteArrayObject* bytes = bytesArgument(this, data);
    RectangleTexture* target = texture();
    if (!target)
        return;
    // Used as it stands, without the switch to bgra that the other textures make for block
    // formats.
    const int32_t sourceFormat = target->requestedFormat();
    const int32_t rowBytes = bytesPerPixel(sourceFormat) * target->width();
    // The size first: a disposed context with too little data is a size error.
    checkBytes(this, bytes, byteArrayOffset, static_cast<uint64_t>(rowBytes) * static_cast<uint32_t>(target->height()));
    if (!target->context())
        raisePlayer(this, mvmplus::kClassError, kErrorObjectDisposed);
    // By now the size and the context have been checked, so the wait and the renewal happen only
    // for an upload that goes ahead.
    target->waitIdle();
    target->renew();
    const uint8_t* from = bytes->buffer().data() + byteArrayOffset;
    // The result is not looked at, as with bitmaps, and the upload is recorded whether it was
    // stored or not.
    target->store(from, rowBytes, sourceFormat, target->width(), target->height(), false);
    reportTextureUpload(this, Call3D::RectangleTextureUpload, target, from, rowBytes, sourceFormat, target->width(),
        target->height(), false, 0, 0);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::Context3DObject;
using tapestry::IndexBuffer3DObject;
using tapestry::Program3DObject;
using tapestry::VertexBuffer3DObject;

// The functions in this namespace are the entry points for script calls and hold no logic: they
// forward to the method on self, which does the checking. Changes in behaviour belong in the
// methods.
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
// Can be called repeatedly; releaseResource finds nothing held the second time.
void IndexBuffer3D_dispose(IndexBuffer3DObject* self) { self->dispose(); }
void VertexBuffer3D_uploadFromVector(
    VertexBuffer3DObject* self, BaseObject* data, int32_t startVertex, int32_t numVertices)
{
    self->uploadFromVector(data, startVertex, numVertices);
}
void VertexBuffer3D_dispose(VertexBuffer3DObject* self) { self->dispose(); }
void Program3D_dispose(Program3DObject* self) { self->dispose(); }
// One entry serves the 2-D, cube and rectangle textures, since dispose is defined on their common
// base.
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
// The usage string comes last, after the instance count, as in the method; in createVertexBuffer
// it follows the values per vertex directly.
VertexBuffer3DObject* Context3D_createVertexBufferForInstances(Context3DObject* self, int32_t numVertices,
    int32_t data32PerVertex, int32_t instancesPerElement, String* bufferUsage)
{
    return self->createVertexBufferForInstances(numVertices, data32PerVertex, instancesPerElement, bufferUsage);
}
tapestry::TextureRectangle3DObject* Context3D_createRectangleTexture(
    Context3DObject* self, int32_t width, int32_t height, String* format, bool optimizeForRenderToTexture)
{
    return self->createRectangleTexture(width, height, format, optimizeForRenderToTexture);
}
void RectangleTexture_uploadFromBitmapData(tapestry::TextureRectangle3DObject* self, tapestry::BitmapDataObject* source)
{
    self->uploadFromBitmapData(source);
}
void RectangleTexture_uploadFromByteArray(
    tapestry::TextureRectangle3DObject* self, ByteArrayObject* data, uint32_t byteArrayOffset)
{
    self->uploadFromByteArray(data, byteArrayOffset);
}
void Program3D_upload(Program3DObject* self, ByteArrayObject* vertexProgram, ByteArrayObject* fragmentProgram)
{
    self->upload(vertexProgram, fragmentProgram);
}
// The offset and counts arrive signed and are tested for negatives in the method, whereas the
// texture uploads take unsigned offsets.
void IndexBuffer3D_uploadFromByteArray(
    IndexBuffer3DObject* self, ByteArrayObject* data, int32_t byteArrayOffset, int32_t startOffset, int32_t count)
{
    self->uploadFromByteArray(data, byteArrayOffset, startOffset, count);
}
void VertexBuffer3D_uploadFromByteArray(VertexBuffer3DObject* self, ByteArrayObject* data, int32_t byteArrayOffset,
    int32_t startVertex, int32_t numVertices)
{
    self->uploadFromByteArray(data, byteArrayOffset, startVertex, numVertices);
}
void Texture_uploadFromBitmapData(
    tapestry::Texture3DObject* self, tapestry::BitmapDataObject* source, uint32_t miplevel)
{
    self->uploadFromBitmapData(source, miplevel);
}
void Texture_uploadFromByteArray(
    tapestry::Texture3DObject* self, ByteArrayObject* data, uint32_t byteArrayOffset, uint32_t miplevel)
{
    self->uploadFromByteArray(data, byteArrayOffset, miplevel);
}
void CubeTexture_uploadFromBitmapData(
    tapestry::TextureCube3DObject* self, tapestry::BitmapDataObject* source, uint32_t side, uint32_t miplevel)
{
    self->uploadFromBitmapData(source, side, miplevel);
}
// The side comes before the mip level here and in the method. Both are uint32_t, so swapping them
// would still compile.
void CubeTexture_uploadFromByteArray(tapestry::TextureCube3DObject* self, ByteArrayObject* data,
    uint32_t byteArrayOffset, uint32_t side, uint32_t miplevel)
{
    self->uploadFromByteArray(data, byteArrayOffset, side, miplevel);
}

} // namespace mvmplus::api::native
