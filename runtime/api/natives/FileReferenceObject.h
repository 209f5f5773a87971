#pragma once

#include "generated/api/ApiLibrary/Slots/File.h"
#include "generated/api/ApiLibrary/Slots/FileReference.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/net/FileReferenceManager.h"
#include "runtime/services/FileObject.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mvmplus {
class ArrayObject;
}

namespace tapestry {

class FileKeepAlive;
class PlatformFileSystem;

// The application as the object's player knows it.
FileApplicationInfo fileApplicationInfo(mvmplus::BaseObject* object);

// The privilege hook of the file natives over the player core's: the running code's security context
// decides.
class PlayerFilePrivileges final : public FilePrivilegeHook {
public:
    explicit PlayerFilePrivileges(mvmplus::BaseObject* object)
        : m_object(object)
    {
    }
    bool allows(const std::string& privilege) override;
    // The string the asking class object keeps for the privilege.
    std::string privilegeName(FilePrivilege privilege) override;
    int32_t sandbox() override;

private:
    mvmplus::BaseObject* m_object;
};

// The file natives' view of the player an object belongs to: the player's thread's file system, the
// privilege hook and the player whose background queue runs the asynchronous operations.
class FileNativeEnvironment {
public:
    explicit FileNativeEnvironment(mvmplus::BaseObject* object);
    const FileEnvironment& get() const { return m_environment; }
    operator const FileEnvironment&() const { return m_environment; }
    PlatformFileSystem& files() const { return *m_environment.files; }
    FilePrivilegeHook& privileges() { return m_privileges; }
    // Whether the object's player is the root player.
    bool isRootPlayer() const;

private:
    PlayerFilePrivileges m_privileges;
    FileEnvironment m_environment;
};

// The platform's file system for the calling thread (one per thread of use).
PlatformFileSystem& threadFileSystem();

// Raises the refusal as the script error its kind names: ArgumentError, IllegalOperationError,
// SecurityError (the privilege as the message), IOError, RangeError or EOFError.
[[noreturn]] void throwFileError(mvmplus::BaseObject* object, const FileError& error);

// The value of a file operation (nothing for a FileStatus), or its refusal raised as the script error
// it names.
template <typename T> T takeFileResult(mvmplus::BaseObject* object, FileResult<T> result)
{
    if (!result)
        throwFileError(object, result.error());
    return result.releaseValue();
}

// The class object of lumen.net::FileReference: the seven file privilege names, read from
// SecurityPrivilege's constants when the class is made (null where a constant is missing).
class FileReferenceClass : public ApiClassObject {
public:
    explicit FileReferenceClass(mvmplus::VTable* classVTable);
    ~FileReferenceClass() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    enum Privilege { kFile, kFileRead, kFileWrite, kFileAppstore, kFilePathAccess, kFileTemp, kFileWriteResource };
    mvmplus::String* privilege(Privilege which) const { return m_privileges[which]; }

    mvmplus::api::FileReferenceClassSlots m_slots {};

private:
    // The string a public static property of the class holds, or null.
    mvmplus::String* readPrivilegeConstant(mvmplus::ClassClosure* cls, const char* name);

    mvmplus::String* m_privileges[7] = {};
};

// The class object of lumen.filesystem::File: FileReference's privilege names, then its static slots
// (the separator, the line ending and the application's directory paths, kept once read).
class FileClass final : public FileReferenceClass {
public:
    explicit FileClass(mvmplus::VTable* classVTable);
    ~FileClass() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    mvmplus::api::FileClassSlots m_slots {};
};

// The class objects and native objects of lumen.net::FileFilter (its three texts, kept as given)
// and lumen.net::FileReferenceList (the array of file references its last browse chose, null until one
// did; "select" once the files are chosen, "cancel" when none was).
class FileFilterClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class FileFilterObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    ~FileFilterObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    mvmplus::String* m_description = nullptr;
    mvmplus::String* m_extension = nullptr;
    mvmplus::String* m_macType = nullptr;
};
class FileReferenceListClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class FileReferenceListObject final : public EventDispatcherObject, public FileListOwner {
public:
    FileReferenceListObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~FileReferenceListObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    void onListChosen(const std::vector<std::string>& paths) override;
    void onListCancelled() override;

    mvmplus::ArrayObject* m_fileList = nullptr;
    // The manager whose dialog serves this list, while one does.
    FileReferenceManager* m_browsing = nullptr;
};

// The native object of FileReference and File: the file record, and the events of a File's
// asynchronous operations and browse refusals ("complete", "ioError" with the path,
// "directoryListing" with the child Files, which keep the parent's flags and redline). An object
// with a pending operation stays alive until its result is delivered or cancelled. Its request of
// the player's file reference manager (made on first use) runs dialogs, loads and saves, whose
// results arrive as "select", "cancel", "open", "progress", "complete" and "ioError".
class FileReferenceObject final : public EventDispatcherObject, public FileEventListener, public FileReferenceOwner {
public:
    FileReferenceObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~FileReferenceObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    static FileReferenceObject* fromAtom(mvmplus::Atom atom);

    FileObject& record() { return m_record; }
    const FileObject& record() const { return m_record; }

    // Runs an asynchronous operation's start: the object is kept alive while it is pending.
    FileStatus startAsync(const std::function<FileStatus()>& start);
    // Drops the pending operation: its result never arrives.
    void cancelAsync();

    // ---- FileEventListener ----
    void onComplete() override;
    void onIOError(int32_t errorId) override;
    void onDirectoryListing(const std::vector<std::string>& paths) override;

    // The manager's request, made on first use; a File's path and info flags are handed to it.
    FileReferenceRequest& request();
    FileReferenceRequest* existingRequest() const { return m_request.get(); }
    void setLoadTarget(mvmplus::BaseObject* bytes) { m_loadTarget = bytes; }
    mvmplus::BaseObject* loadTarget() const { return m_loadTarget.get(); }
    void setSaveSource(mvmplus::BaseObject* bytes) { m_saveSource = bytes; }

    // ---- FileReferenceOwner ----
    // The request's events are heard with its security context current and inside this object's
    // code context; its transfers move only for code of content version 10 or later of the newer
    // model (or when no context is known).
    std::unique_ptr<FileDispatchScope> enterDispatch() override;
    bool takesTransferHandOver() override;
    // The request takes the security context of the running code (the object's own when none runs),
    // or with ownerFirst the object's own (the running code's when the object has none).
    void takeRequestContext(bool ownerFirst);
    // The request's security context while its player still knows it, else null.
    SecurityContext* requestContext() const;
    void onSelect() override;
    void onCancel() override;
    void onOpen() override;
    void onProgress(double loaded, double total) override;
    void onIOError(int32_t errorId, const std::string& url) override;
    void onUploadEnded(const UploadResponse& response, const Status& sent) override;
    // Expires with the object: a late answer of a permission check finds it gone.
    std::weak_ptr<int> aliveToken() const { return m_alive; }
    bool sizeLoadTarget(uint32_t size) override;
    void writeLoadTarget(const uint8_t* bytes, uint32_t count) override;
    void rewindLoadTarget() override;
    uint32_t readSaveSource(uint8_t* bytes, uint32_t count) override;

    // A new File of the player's toplevel with the record's path, flags and redline (no path when
    // path is null).
    static FileReferenceObject* newFile(
        mvmplus::BaseObject* from, const std::string* path = nullptr, uint32_t flags = 0, uint32_t redline = 0);

private:
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    void settle();

    FileObject m_record;
    std::unique_ptr<FileKeepAlive> m_keeper;
    std::unique_ptr<FileReferenceRequest> m_request;
    SecurityContext* m_requestContext = nullptr;
    tbgc::GCMember<mvmplus::BaseObject> m_loadTarget;
    tbgc::GCMember<mvmplus::BaseObject> m_saveSource;
};

} // namespace tapestry
