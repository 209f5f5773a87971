// The natives of lumen.media::InputMediaStream (a data input over a medium's loader) and
// lumen.media::MediaPromise (the fields the pickers fill).

#include "runtime/api/natives/MediaPromiseObjects.h"

#include "generated/api/ApiLibrary/Ids/MediaPromise.h"
#include "generated/api/ApiLibrary/InputMediaStream.h"
#include "generated/api/ApiLibrary/MediaPromise.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/DataInput.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstring>
#include <vector>

namespace tapestry {

namespace {

// Event names pass through here so that each dispatch hands the event a VM string taken from the
// core's interned constants, not the C literal itself.
mvmplus::String* interned(mvmplus::BaseObject* object, const char* text)
{
    return object->core()->internConstantString(text);
}

} // namespace

// Needed because the loader was given this object as its raw event target in attachMediaSource.
// Without the call, a loader still at work would report to a destroyed object. A handle that is
// empty, or whose loader has already been reaped, reads as null and there is nothing to tell.
InputMediaStreamObject::~InputMediaStreamObject()
{
    // The loader outlives the object until its thread has ended: it closes and is cancelled.
    if (InputMediaLoader* made = loader())
        made->streamGone();
}

// Takes ownership of the source and puts a new loader over it in place of any earlier one. When
// the object has no player, the call returns early: the source is destroyed with the parameter and
// an earlier loader stays attached.
void InputMediaStreamObject::attachMediaSource(std::unique_ptr<MediaSource> source)
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    if (!player)
        return;
    // This comes before m_loader is overwritten, because that handle is the stream's only way to
    // reach the old loader. Skipping it would leave two loaders reporting to the same stream.
    if (InputMediaLoader* previous = loader())
        previous->streamGone();
    // The stream does not own the loader and never deletes it. It keeps only the shared handle,
    // whose inner pointer can turn null, so other code must go through loader() and check the
    // result each time.
    auto* made = new InputMediaLoader(player, &player->registry(), std::move(source));
    made->setEvents(this);
    m_loader = made->handle();
}

void InputMediaStreamObject::mediaIoError()
{
    dispatchIOErrorEvent(interned(this, "ioError"), false, false, kErrorStreamError, nullptr);
}

void InputMediaStreamObject::mediaProgress(uint32_t loaded, uint32_t total)
{
    dispatchProgressEvent(interned(this, "progress"), false, false, loaded, total);
}

void InputMediaStreamObject::mediaComplete() { dispatchSimpleEvent(interned(this, "complete"), false, false); }

void InputMediaStreamObject::mediaClose() { dispatchSimpleEvent(interned(this, "close"), false, false); }

MediaPromiseObject::MediaPromiseObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    captureCreationStack();
}

// Marks this class's own references in the first step only (cursor 0), then hands every cursor on
// to the base and returns its answer unchanged. A new GCMember field has to be added to this list,
// or the collector may free an object the promise still points to.
bool MediaPromiseObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(m_relativePath.get());
        gc->markObject(m_mediaType.get());
        gc->markObject(m_uri.get());
        gc->markObject(m_mediaStream.get());
        gc->markObject(m_reserved.get());
        gc->markObject(stream.get());
        gc->markObject(relay.get());
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

MediaPromiseObject* MediaPromiseObject::create(PlayerToplevel* toplevel)
{
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::MediaPromise);
    // The argument count passed below is 0, yet the array has one entry: slot 0 carries the
    // receiver, here the class itself, and is not counted as an argument.
    mvmplus::Atom argv[1] = { cls->toAtom() };
    // The static_cast holds because the instance is made by createNativeInstance for this very
    // type.
    return static_cast<MediaPromiseObject*>(mvmplus::atomObject(
        cls->constructWith(&mvmplus::ClassClosure::createNativeInstance<MediaPromiseObject>, 0, argv)));
}

// Sets the three file fields and leaves m_mediaStream as it was; setStream likewise leaves the URI
// and relative path alone. A promise filled through just one of them therefore answers only for
// that kind of medium.
void MediaPromiseObject::setFile(mvmplus::String* uri, mvmplus::String* mediaType, mvmplus::String* relativePath)
{
    m_uri = uri;
    m_mediaType = mediaType;
    m_relativePath = relativePath;
}

void MediaPromiseObject::setStream(InputMediaStreamObject* stream, mvmplus::String* mediaType)
{
    m_mediaStream = stream;
    m_mediaType = mediaType;
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::InputMediaStreamObject;
using tapestry::MediaPromiseObject;

namespace {

// Being noreturn, this lets callers test an argument and go straight on to use it, with no else
// branch.
[[noreturn]] void throwArgument(InputMediaStreamObject* self, int32_t id, const char* name)
{
    tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassArgumentError, id, { name });
}

// The reading side over the stream's loader, in the stream's byte order and object encoding.
class MediaStreamInput final : public DataInput {
public:
    // Byte order and encoding are copied when the adapter is built, and each native builds its own
    // for one call. A change made by script thus applies from the next read on.
    MediaStreamInput(InputMediaStreamObject* stream, tapestry::InputMediaLoader& loader)
        : m_stream(stream)
        , m_loader(loader)
    {
        setEndian(stream->endian);
        setObjectEncoding(stream->objectEncoding);
    }
    Toplevel* toplevel() const override { return m_stream->toplevel(); }
    uint32_t bytesAvailable() const override { return m_loader.bytesAvailable(); }
    void read(void* destination, uint32_t count) override
    {
        // A refused read from the loader becomes an end-of-file error here, so the typed reads
        // built on this method need no check of their own.
        if (!m_loader.read(static_cast<uint8_t*>(destination), count))
            throwEndOfFile(*this);
    }

private:
    // Neither member is owned or kept alive by the adapter, which must stay a local of a single
    // native call.
    InputMediaStreamObject* m_stream;
    tapestry::InputMediaLoader& m_loader;
};

// The loader, once its medium is made; IOError 2029 before.
tapestry::InputMediaLoader& openLoader(InputMediaStreamObject* self)
{
    // Two cases end in the same error: no loader at all (none attached, or already reaped) and a
    // loader that is not yet open for reading.
    tapestry::InputMediaLoader* loader = self->loader();
    if (!loader || !loader->isOpenForReading())
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassIOError, tapestry::kErrorUrlStreamNotOpen, {});
    return *loader;
}

} // namespace

// Raises the error as the reads do when the stream is not open, rather than answering 0.
uint32_t InputMediaStream_bytesAvailable_get(InputMediaStreamObject* self) { return openLoader(self).bytesAvailable(); }

String* InputMediaStream_endian_get(InputMediaStreamObject* self)
{
    return self->core()->internConstantString(self->endian == DataIOBase::kLittleEndian ? "littleEndian" : "bigEndian");
}

void InputMediaStream_endian_set(InputMediaStreamObject* self, String* type)
{
    if (!type)
        throwArgument(self, kErrorNullParameter, "endian");
    // A word that matches neither name raises an error and leaves the current byte order in place.
    if (type->equalsLatin1("bigEndian"))
        self->endian = DataIOBase::kBigEndian;
    else if (type->equalsLatin1("littleEndian"))
        self->endian = DataIOBase::kLittleEndian;
    else
        throwArgument(self, kErrorParameterNotAccepted, "type");
}

uint32_t InputMediaStream_objectEncoding_get(InputMediaStreamObject* self) { return self->objectEncoding; }

void InputMediaStream_objectEncoding_set(InputMediaStreamObject* self, uint32_t version)
{
    if (version != 0 && version != 3)
        throwArgument(self, kErrorParameterNotAccepted, "objectEncoding");
    self->objectEncoding = version;
}

bool InputMediaStream_readBoolean(InputMediaStreamObject* self)
{
    MediaStreamInput input(self, openLoader(self));
    return input.readBoolean();
}

int32_t InputMediaStream_readByte(InputMediaStreamObject* self)
{
    MediaStreamInput input(self, openLoader(self));
    // The cast through int8_t extends the sign: byte 0xFF gives -1 here and 255 from
    // readUnsignedByte.
    return static_cast<int8_t>(input.readU8());
}

uint32_t InputMediaStream_readUnsignedByte(InputMediaStreamObject* self)
{
    MediaStreamInput input(self, openLoader(self));
    return input.readU8();
}

int32_t InputMediaStream_readShort(InputMediaStreamObject* self)
{
    MediaStreamInput input(self, openLoader(self));
    // Same sign rule at 16 bits: 0xFFFE gives -2, where readUnsignedShort gives 65534.
    return static_cast<int16_t>(input.readU16());
}

uint32_t InputMediaStream_readUnsignedShort(InputMediaStreamObject* self)
{
    MediaStreamInput input(self, openLoader(self));
    return input.readU16();
}

int32_t InputMediaStream_readInt(InputMediaStreamObject* self)
{
    MediaStreamInput input(self, openLoader(self));
    return static_cast<int32_t>(input.readU32());
}

uint32_t InputMediaStream_readUnsignedInt(InputMediaStreamObject* self)
{
    MediaStreamInput input(self, openLoader(self));
    return input.readU32();
}

double InputMediaStream_readFloat(InputMediaStreamObject* self)
{
    MediaStreamInput input(self, openLoader(self));
    const uint32_t bits = input.readFloatBits();
    float value;
    // Copying the bits reinterprets them without breaking the aliasing rules; a numeric cast would
    // convert the integer instead. For example, bits 0x3F800000 become 1.0.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

double InputMediaStream_readDouble(InputMediaStreamObject* self)
{
    MediaStreamInput input(self, openLoader(self));
    return input.readDouble();
}

void InputMediaStream_readBytes(InputMediaStreamObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    // Tested before openLoader, so a null argument is reported as such even on a stream that is
    // not open.
    if (!bytes)
        throwArgument(self, kErrorNullParameter, "bytes");
    MediaStreamInput input(self, openLoader(self));
    input.readByteArray(bytes->buffer(), offset, length);
}

String* InputMediaStream_readMultiByte(InputMediaStreamObject* self, uint32_t length, String* charSet)
{
    if (!charSet)
        throwArgument(self, kErrorNullParameter, "charSet");
    MediaStreamInput input(self, openLoader(self));
    // The length comes from script, so it is checked against the available bytes before it can
    // size the buffer below.
    input.checkAvailable(length);
    Toplevel* toplevel = self->toplevel();
    const uint32_t codePage = toplevel->codePageOfCharSet(charSet);
    // The code page decides how many bytes are taken for this length. The buffer, the read and the
    // decoding must all use this count, and the stream advances by it rather than by length.
    const uint32_t consumed = Toplevel::multiByteReadLength(codePage, length);
    std::vector<uint8_t> text(consumed);
    input.read(text.data(), consumed);
    return toplevel->readMultiByte(text.data(), consumed, codePage);
}

String* InputMediaStream_readUTF(InputMediaStreamObject* self)
{
    MediaStreamInput input(self, openLoader(self));
    return input.readUTF();
}

String* InputMediaStream_readUTFBytes(InputMediaStreamObject* self, uint32_t length)
{
    MediaStreamInput input(self, openLoader(self));
    return input.readUTFBytes(length);
}

Atom InputMediaStream_readObject(InputMediaStreamObject* self)
{
    MediaStreamInput input(self, openLoader(self));
    // Passed as its DataInput base, the adapter feeds the object decoder from the loader through
    // the virtual read. It lives on this stack frame, so it is valid only during the call.
    return self->toplevel()->readObject(input.objectEncoding(), static_cast<DataInput*>(&input));
}

void InputMediaStream_open(InputMediaStreamObject* self)
{
    // Without a loader, open and close do nothing, whereas the reads raise an error.
    if (tapestry::InputMediaLoader* loader = self->loader())
        loader->open();
}

void InputMediaStream_close(InputMediaStreamObject* self)
{
    if (tapestry::InputMediaLoader* loader = self->loader())
        loader->close();
}

// These getters return the fields as the pickers left them, so one that was never filled comes
// back as null.
String* MediaPromise_getURI(MediaPromiseObject* self) { return self->uri(); }
String* MediaPromise_mediaType_get(MediaPromiseObject* self) { return self->mediaType(); }
String* MediaPromise_relativePath_get(MediaPromiseObject* self) { return self->relativePath(); }
InputMediaStreamObject* MediaPromise_getMediaStreamObject(MediaPromiseObject* self) { return self->mediaStream(); }

} // namespace mvmplus::api::native
