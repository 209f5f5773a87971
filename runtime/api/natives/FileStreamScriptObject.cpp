// The natives of FileStream over the services room's streams, with the typed reads and writes of the
// byte-stream layer, and the events of an asynchronous stream.

#include "runtime/api/natives/FileStreamScriptObject.h"

#include "generated/api/ApiLibrary/FileStream.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstring>
#include <vector>

namespace tapestry {

using mvmplus::BaseObject;

// Keeps an asynchronous stream's object alive while its worker may still report.
class FileStreamKeepAlive final : public tbgc::GCRoot {
public:
    // The root registers with the collector that owns the stream, found through gcOf, so the root
    // and the object it marks belong to the same heap.
    explicit FileStreamKeepAlive(FileStreamScriptObject* stream)
        : GCRoot(tbgc::GCObject::gcOf(stream), Exact {})
        , m_stream(stream)
    {
    }
    // Marking the stream is this root's whole work: while the root exists, a trace reaches the
    // object even if no script refers to it.
    bool gcTrace(tbgc::GC* gc) override
    {
        gc->markObject(m_stream);
        return true;
    }

private:
    // A plain back pointer is enough, because the stream owns this root through m_keeper and its
    // destructor resets it.
    FileStreamScriptObject* m_stream;
};

mvmplus::Toplevel* FileStreamBytes::toplevel() const { return m_owner->toplevel(); }

uint32_t FileStreamBytes::bytesAvailable() const
{
    // The 64-bit count is capped, not cut. With 5368709120 bytes waiting the result is 4294967295,
    // where a bare cast would give 1073741824.
    int64_t available = m_owner->stream().bytesAvailable();
    return available > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(available);
}

void FileStreamBytes::read(void* destination, uint32_t count)
{
    // A refusal leaves through takeFileResult as a script error, so the hold on the object is
    // recomputed only after a read that succeeded.
    takeFileResult(m_owner, m_owner->stream().read(destination, count));
    m_owner->updateKeepAlive();
}

void FileStreamBytes::write(const void* source, uint32_t count)
{
    // As in read, a refused write throws here and leaves the keep-alive state as it was.
    takeFileResult(m_owner, m_owner->stream().write(source, count));
    m_owner->updateKeepAlive();
}

FileStreamScriptObject::FileStreamScriptObject(mvmplus::VTable* vtable, BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

// Only the root is dropped. letGo is not used, since it would also lower the reference count of an
// object that is already being destroyed.
FileStreamScriptObject::~FileStreamScriptObject() { m_keeper.reset(); }

bool FileStreamScriptObject::gcTrace(tbgc::GC* gc, size_t cursor) { return EventDispatcherObject::gcTrace(gc, cursor); }

// Gives null for an atom that holds no object and for an object of another class, so callers must
// test the result.
FileStreamScriptObject* FileStreamScriptObject::fromAtom(mvmplus::Atom atom)
{
    return dynamic_cast<FileStreamScriptObject*>(mvmplus::atomIsObject(atom) ? mvmplus::atomObject(atom) : nullptr);
}

// Takes two holds, a collector root and a reference count. The test of m_keeper makes repeated
// calls harmless: however often updateKeepAlive asks, one count is taken, and letGo gives back
// exactly one.
void FileStreamScriptObject::keepAlive()
{
    if (m_keeper)
        return;
    m_keeper = std::make_unique<FileStreamKeepAlive>(this);
    // The root answers a trace, while this count keeps the object from being reclaimed when the
    // last counted reference elsewhere goes away.
    incrementRef();
}

// Undoes keepAlive and does nothing when no hold is in place. The count given back may be the last
// one, so a caller that still needs the object afterwards must take its own reference first, as
// onIOError and onClose do.
void FileStreamScriptObject::letGo()
{
    if (!m_keeper)
        return;
    m_keeper.reset();
    // When the collector is destroying its whole heap the object goes anyway, so its count is left
    // alone.
    if (!tbgc::GCObject::gcOf(this)->isDestroyingAllObjects())
        decrementRef();
}

void FileStreamScriptObject::updateKeepAlive()
{
    // The cast gives null for a synchronous stream and when there is no stream, which makes keep
    // false and releases the object.
    auto* async = dynamic_cast<tapestry::AsyncFileStream*>(m_stream.impl());
    auto listens = [this](const char* type) { return hasOwnListener(core()->internConstantString(type)); };
    // The stream decides from two answers: whether "close" is listened for, and whether at least
    // one of "ioError", "progress" and "complete" is. Without a listener an event would reach
    // nobody, so it gives no reason to hold the object.
    const bool keep = async
        && async->mayStillReport(listens("close"), listens("ioError") || listens("progress") || listens("complete"));
    if (keep)
        keepAlive();
    else
        letGo();
}

namespace {

// A null type matches nothing and gives false.
bool isStreamEventType(mvmplus::String* type)
{
    for (const char* name : { "ioError", "progress", "complete", "close", "outputProgress" }) {
        if (type && type->equalsLatin1(name))
            return true;
    }
    return false;
}

} // namespace

// Listeners for other event types cannot change what updateKeepAlive decides, so they cause no
// recomputation.
void FileStreamScriptObject::listenerAdded(mvmplus::String* type)
{
    if (isStreamEventType(type))
        updateKeepAlive();
}

// Removing a listener can end the last reason for the hold, and the object may then be collected
// while its stream is still open.
void FileStreamScriptObject::listenerRemoved(mvmplus::String* type)
{
    if (isStreamEventType(type))
        updateKeepAlive();
}

void FileStreamScriptObject::open(FileReferenceObject* file, mvmplus::String* mode, bool async)
{
    FileNativeEnvironment env(this);
    // The text is kept in a local because the stream receives a pointer into it. A null mode is
    // passed on as a null pointer, distinct from an empty string.
    std::string modeText = mode ? mvmplus::utf8Text(mode) : std::string();
    FileObject* record = file ? &file->record() : nullptr;
    if (async) {
        // The object passes itself as the listener, so the stream's later results arrive at the
        // on... methods below.
        takeFileResult(this, m_stream.openAsync(env, record, mode ? modeText.c_str() : nullptr, this));
        updateKeepAlive();
    } else {
        takeFileResult(this, m_stream.open(env, record, mode ? modeText.c_str() : nullptr));
        // A synchronous open replaces an asynchronous stream, whose events end with it.
        letGo();
    }
    // Reached only after a successful open, so a refused one keeps the earlier path. The
    // dereference counts on the stream having refused a null record by now. onIOError reports this
    // path.
    m_path = record->nativePath();
}

void FileStreamScriptObject::close()
{
    // Closing does not release the object outright: an asynchronous stream may still have "close"
    // to deliver, so the hold is recomputed and onClose drops it.
    takeFileResult(this, m_stream.close());
    updateKeepAlive();
}

uint32_t FileStreamScriptObject::readable() { return takeFileResult(this, m_stream.checkedBytesAvailable()); }

void FileStreamScriptObject::onIOError(int32_t errorId)
{
    // letGo may give back the last reference, and the path and the dispatch still need the object.
    // This temporary count carries it to the end of the method.
    incrementRef();
    // The hold is released before the event is sent. A handler may open the stream again and take
    // a new hold, which a release after the dispatch would wrongly drop.
    letGo();
    mvmplus::String* path = core()->newStringUTF8(m_path.data(), static_cast<int32_t>(m_path.size()));
    dispatchIOErrorEvent(core()->internConstantString("ioError"), false, false, errorId, path);
    // This may destroy the object, so nothing may use its members after it.
    decrementRef();
}

void FileStreamScriptObject::onProgress(double bytesLoaded, double bytesTotal)
{
    dispatchProgressEvent(core()->internConstantString("progress"), false, false, static_cast<uint64_t>(bytesLoaded),
        static_cast<uint64_t>(bytesTotal));
}

// Uses the same event form as onProgress, but the first number is what is still pending, not what
// is done.
void FileStreamScriptObject::onOutputProgress(double bytesPending, double bytesTotal)
{
    dispatchProgressEvent(core()->internConstantString("outputProgress"), false, false,
        static_cast<uint64_t>(bytesPending), static_cast<uint64_t>(bytesTotal));
}

// The hold is not released here, because "complete" need not be the last event.
// onNotificationHandled recomputes it.
void FileStreamScriptObject::onComplete()
{
    dispatchSimpleEvent(core()->internConstantString("complete"), false, false);
}

void FileStreamScriptObject::onClose()
{
    // Follows the order of onIOError: own reference, release of the hold, event, then the
    // reference back.
    incrementRef();
    letGo();
    dispatchSimpleEvent(core()->internConstantString("close"), false, false);
    decrementRef();
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::FileReferenceObject;
using tapestry::FileStreamScriptObject;
using tapestry::takeFileResult;

namespace {

[[noreturn]] void throwStreamArgument(FileStreamScriptObject* self, int32_t id, const char* name)
{
    tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassArgumentError, id, { name });
}

// The reader after the read check, in the stream's settings.
mvmplus::DataInput& streamReader(FileStreamScriptObject* self)
{
    // Called for its refusal alone, and the count is dropped. It must come before the typed read
    // so that a stream not open for reading raises its error first.
    self->readable();
    return self->bytes();
}

// There is no check up front here; a stream that cannot be written refuses in
// FileStreamBytes::write, when the bytes reach it.
mvmplus::DataOutput& streamWriter(FileStreamScriptObject* self) { return self->bytes(); }

} // namespace

void FileStream_open(FileStreamScriptObject* self, FileReferenceObject* file, String* fileMode)
{
    self->open(file, fileMode, false);
}

void FileStream_openAsync(FileStreamScriptObject* self, FileReferenceObject* file, String* fileMode)
{
    self->open(file, fileMode, true);
}

void FileStream_truncate(FileStreamScriptObject* self)
{
    takeFileResult(self, self->stream().truncate());
    self->updateKeepAlive();
}

double FileStream_position_get(FileStreamScriptObject* self) { return takeFileResult(self, self->stream().position()); }

void FileStream_position_set(FileStreamScriptObject* self, double value)
{
    takeFileResult(self, self->stream().setPosition(value));
    self->updateKeepAlive();
}

void FileStream_close(FileStreamScriptObject* self) { self->close(); }

double FileStream_readAhead_get(FileStreamScriptObject* self) { return self->stream().readAhead(); }

void FileStream_readAhead_set(FileStreamScriptObject* self, double value)
{
    takeFileResult(self, self->stream().setReadAhead(value));
    self->updateKeepAlive();
}

uint32_t FileStream_bytesAvailable_get(FileStreamScriptObject* self)
{
    // Unlike readable, this asks for the unchecked count, so it raises no error for a stream that
    // is not open for reading.
    int64_t available = self->stream().bytesAvailable();
    return available > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(available);
}

String* FileStream_endian_get(FileStreamScriptObject* self)
{
    return self->core()->internConstantString(self->stream().endian());
}

void FileStream_endian_set(FileStreamScriptObject* self, String* type)
{
    std::string text = type ? utf8Text(type) : std::string();
    // The stream judges the name first. If it refuses, the throw leaves the byte layer's order
    // unchanged and the two stay in step.
    takeFileResult(self, self->stream().setEndian(type ? text.c_str() : nullptr));
    // The order is taken from what the stream stored, by its first letter: 'l' selects
    // little-endian, anything else big-endian.
    self->bytes().setEndian(self->stream().endian()[0] == 'l' ? DataIOBase::kLittleEndian : DataIOBase::kBigEndian);
}

uint32_t FileStream_objectEncoding_get(FileStreamScriptObject* self) { return self->stream().objectEncoding(); }

void FileStream_objectEncoding_set(FileStreamScriptObject* self, uint32_t version)
{
    // The stream must accept the version before the byte layer takes it, or the two could
    // disagree.
    takeFileResult(self, self->stream().setObjectEncoding(version));
    self->bytes().setObjectEncoding(version);
}

bool FileStream_readBoolean(FileStreamScriptObject* self) { return streamReader(self).readBoolean(); }
// The byte is reinterpreted as signed: 0xFF reads as -1 here and as 255 in readUnsignedByte.
int32_t FileStream_readByte(FileStreamScriptObject* self) { return static_cast<int8_t>(streamReader(self).readU8()); }
uint32_t FileStream_readUnsignedByte(FileStreamScriptObject* self) { return streamReader(self).readU8(); }
int32_t FileStream_readShort(FileStreamScriptObject* self)
{
    // Sign extension happens in the cast, so 0xFFFE becomes -2.
    return static_cast<int16_t>(streamReader(self).readU16());
}
uint32_t FileStream_readUnsignedShort(FileStreamScriptObject* self) { return streamReader(self).readU16(); }
int32_t FileStream_readInt(FileStreamScriptObject* self) { return static_cast<int32_t>(streamReader(self).readU32()); }
uint32_t FileStream_readUnsignedInt(FileStreamScriptObject* self) { return streamReader(self).readU32(); }
double FileStream_readDouble(FileStreamScriptObject* self) { return streamReader(self).readDouble(); }

double FileStream_readFloat(FileStreamScriptObject* self)
{
    // The layer delivers the bits already in the stream's byte order, and memcpy turns them into a
    // float without breaking aliasing rules. For example 0x3F800000 becomes 1.0.
    uint32_t bits = streamReader(self).readFloatBits();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void FileStream_readBytes(FileStreamScriptObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    // The read check comes before the null check, so an unreadable stream reports its own error
    // even when the target is null too.
    mvmplus::DataInput& input = streamReader(self);
    if (!bytes)
        throwStreamArgument(self, kErrorNullParameter, "bytes");
    input.readByteArray(bytes->buffer(), offset, length);
}

String* FileStream_readMultiByte(FileStreamScriptObject* self, uint32_t length, String* charSet)
{
    uint32_t available = self->readable();
    if (!charSet)
        throwStreamArgument(self, kErrorNullParameter, "charSet");
    // Checked before the buffer is allocated, so a length larger than what is available ends in
    // EOFError and not in a huge allocation.
    if (length > available)
        throwEndOfFile(self->bytes());
    Toplevel* toplevel = self->toplevel();
    uint32_t codePage = toplevel->codePageOfCharSet(charSet);
    // The code page may change how many bytes are taken for the requested length, so the buffer,
    // the read and the decoding share this one count.
    uint32_t consumed = Toplevel::multiByteReadLength(codePage, length);
    std::vector<uint8_t> bytes(consumed);
    self->bytes().read(bytes.data(), consumed);
    return toplevel->readMultiByte(bytes.data(), consumed, codePage);
}

Atom FileStream_readObject(FileStreamScriptObject* self)
{
    mvmplus::DataInput& input = streamReader(self);
    return self->toplevel()->readObject(input.objectEncoding(), static_cast<DataInput*>(&input));
}

String* FileStream_readUTF(FileStreamScriptObject* self)
{
    // This asks the stream directly and so bypasses FileStreamBytes::read. That is why the result
    // check and the keep-alive update are written out here.
    std::string text = takeFileResult(self, self->stream().readUTF());
    self->updateKeepAlive();
    // A leading byte-order mark is skipped and the text ends at its first zero byte, as readUTFBytes reads it.
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // For the bytes EF BB BF 41 00 42, start is 3 and end is 4, so the result is "A". Without a
    // zero byte the text runs to its end.
    size_t end = text.find('\0', start);
    if (end == std::string::npos)
        end = text.size();
    return self->core()->newStringUTF8(text.data() + start, static_cast<int32_t>(end - start));
}

String* FileStream_readUTFBytes(FileStreamScriptObject* self, uint32_t length)
{
    return streamReader(self).readUTFBytes(length);
}

void FileStream_writeBoolean(FileStreamScriptObject* self, bool value) { streamWriter(self).writeBoolean(value); }
void FileStream_writeByte(FileStreamScriptObject* self, int32_t value) { streamWriter(self).writeU8(value); }
void FileStream_writeShort(FileStreamScriptObject* self, int32_t value) { streamWriter(self).writeU16(value); }
void FileStream_writeInt(FileStreamScriptObject* self, int32_t value)
{
    // The cast keeps the bit pattern, so -1 is written as 0xFFFFFFFF.
    streamWriter(self).writeU32(static_cast<uint32_t>(value));
}
void FileStream_writeUnsignedInt(FileStreamScriptObject* self, uint32_t value) { streamWriter(self).writeU32(value); }
void FileStream_writeDouble(FileStreamScriptObject* self, double value) { streamWriter(self).writeDouble(value); }

void FileStream_writeFloat(FileStreamScriptObject* self, double value)
{
    // Narrowing to single precision happens before the bits are taken, so a value such as 0.1 is
    // stored as the nearest float.
    auto single = static_cast<float>(value);
    uint32_t bits;
    std::memcpy(&bits, &single, sizeof(bits));
    streamWriter(self).writeFloatBits(bits);
}

void FileStream_writeBytes(FileStreamScriptObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    // The writers test their arguments before touching the stream, so a null argument is reported
    // even when the stream is closed.
    if (!bytes)
        throwStreamArgument(self, kErrorNullParameter, "bytes");
    streamWriter(self).writeByteArray(bytes->buffer(), offset, length);
}

void FileStream_writeMultiByte(FileStreamScriptObject* self, String* value, String* charSet)
{
    if (!value)
        throwStreamArgument(self, kErrorNullParameter, "value");
    if (!charSet)
        throwStreamArgument(self, kErrorNullParameter, "charSet");
    Toplevel* toplevel = self->toplevel();
    std::string out;
    // The whole text is encoded in memory first and then goes out in one write, so an error while
    // encoding leaves the stream untouched.
    toplevel->writeMultiByte(value, toplevel->codePageOfCharSet(charSet), out);
    streamWriter(self).write(out.data(), static_cast<uint32_t>(out.size()));
}

void FileStream_writeObject(FileStreamScriptObject* self, Atom object)
{
    // The encoding set on the byte layer chooses the object format, and the encoded bytes return
    // through the same layer.
    mvmplus::DataOutput& output = streamWriter(self);
    self->toplevel()->writeObject(output.objectEncoding(), static_cast<DataOutput*>(&output), object);
}

void FileStream_writeUTF(FileStreamScriptObject* self, String* value)
{
    if (!value)
        throwStreamArgument(self, kErrorNullParameter, "value");
    streamWriter(self).writeUTF(value);
}

void FileStream_writeUTFBytes(FileStreamScriptObject* self, String* value)
{
    if (!value)
        throwStreamArgument(self, kErrorNullParameter, "value");
    streamWriter(self).writeUTFBytes(value);
}

} // namespace mvmplus::api::native

namespace mvmplus::api::check {

// A FileStream is made only by code that holds the file privilege.
void FileStream(ClassClosure* cls)
{
    // The cast gives null for a core that is not a PlayerMvmCore, and then no check is made.
    if (auto* core = dynamic_cast<tapestry::PlayerMvmCore*>(cls->core()))
        core->checkWithHook(cls->toplevel(), "file");
}

} // namespace mvmplus::api::check
