#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/services/FileStreamObject.h"
#include "runtime/vm/builtins/DataInput.h"
#include "runtime/vm/builtins/DataOutput.h"

#include <memory>
#include <string>

namespace tapestry {

class FileReferenceObject;
class FileStreamKeepAlive;

// The class object of lumen.filesystem::FileStream.
class FileStreamClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// The native object of lumen.filesystem::FileStream: the stream of the services room, read and
// written through the byte-stream layer (typed values in the stream's byte order, multi-byte text,
// encoded objects). Refusals are raised as script errors: IOError 2029 without a stream open for the
// operation, EOFError 2030 for a short read. An asynchronous stream sends "progress", "complete",
// "outputProgress", "close" and "ioError" (with the file's path), and stays alive from its open until
// its "close" or "ioError" arrives.
class FileStreamScriptObject;

// The byte-stream face of a FileStream: reads and writes go to its stream, refusals are raised in
// the stream's toplevel.
class FileStreamBytes final : public mvmplus::DataInput, public mvmplus::DataOutput {
public:
    explicit FileStreamBytes(FileStreamScriptObject* owner)
        : m_owner(owner)
    {
    }
    mvmplus::Toplevel* toplevel() const override;
    uint32_t bytesAvailable() const override;
    void read(void* destination, uint32_t count) override;
    void write(const void* source, uint32_t count) override;

private:
    FileStreamScriptObject* m_owner;
};

class FileStreamScriptObject final : public EventDispatcherObject, public FileStreamEventListener {
public:
    FileStreamScriptObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~FileStreamScriptObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    static FileStreamScriptObject* fromAtom(mvmplus::Atom atom);

    FileStreamObject& stream() { return m_stream; }
    void open(FileReferenceObject* file, mvmplus::String* mode, bool async);
    void close();
    // IOError 2029 unless the stream is open for reading; the bytes available.
    uint32_t readable();

    // The byte-stream layer, in the stream's byte order and object encoding.
    FileStreamBytes& bytes() { return m_bytes; }

    // ---- FileStreamEventListener ----
    void onIOError(int32_t errorId) override;
    void onProgress(double bytesLoaded, double bytesTotal) override;
    void onOutputProgress(double bytesPending, double bytesTotal) override;
    void onComplete() override;
    void onClose() override;
    void onNotificationHandled() override { updateKeepAlive(); }

    // An asynchronous stream keeps this object alive only while its work may still produce an event
    // for a listener (recomputed after every operation and listener change).
    void updateKeepAlive();
    bool isKeptAlive() const { return m_keeper != nullptr; }
    void listenerAdded(mvmplus::String* type) override;
    void listenerRemoved(mvmplus::String* type) override;

private:
    void keepAlive();
    void letGo();

    FileStreamObject m_stream;
    FileStreamBytes m_bytes { this };
    std::string m_path;
    std::unique_ptr<FileStreamKeepAlive> m_keeper;
};

} // namespace tapestry
