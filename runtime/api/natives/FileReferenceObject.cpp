// The natives of FileReference and File over the file record and operations of the services room:
// access checks against the player's privilege hook, the platform directories, the synchronous
// operations (their refusals raised as script errors) and the asynchronous ones on the player's
// shared background manager, whose results come back as events.

#include "runtime/api/natives/FileReferenceObject.h"

#include "generated/api/ApiLibrary/File.h"
#include "generated/api/ApiLibrary/FileReference.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/FileListEvent.h"
#include "generated/api/ApiLibrary/Ids/FileReference.h"
#include "generated/api/ApiLibrary/Ids/SecurityPrivilege.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ApplicationDomainObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/URLRequestObject.h"
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/containers/LumenFileString.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CharacterSetHandler.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LoadPermissionRequest.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/UrlPolicy.h"
#include "runtime/player/UrlVariables.h"
#include "runtime/services/FilePaths.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

namespace tapestry {

using mvmplus::Atom;
using mvmplus::BaseObject;

namespace {

// The byte count is passed along, so the text does not depend on a terminating zero;
// throwFileError passes -1 instead because it holds a plain C string.
mvmplus::String* fileText(BaseObject* object, const std::string& text)
{
    return object->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

} // namespace

// Returns a copy, so filling in a default below never changes what the platform services hold.
// Without a player, or with a player that was given no application info, every field starts out
// default-constructed.
FileApplicationInfo fileApplicationInfo(mvmplus::BaseObject* object)
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(object);
    const FileApplicationInfo* given = player ? player->platformServices().fileApplication.get() : nullptr;
    FileApplicationInfo info = given ? *given : FileApplicationInfo {};
    // _getAppId and _getPubId may hand out an empty text, but the resource directory has a usable
    // fallback, the bundle root. initAppResourceDir relies on this and does no check of its own.
    if (info.resourceDirectory.empty())
        info.resourceDirectory = bundleRoot();
    return info;
}

PlatformFileSystem& threadFileSystem()
{
    // One instance per thread, built on that thread's first call. The reference, and the pointer
    // FileNativeEnvironment keeps to it, is valid as long as that thread lives, so it must not be
    // stored for use elsewhere.
    thread_local PlatformFileSystem files;
    return files;
}

// ---- privileges and environment ----

bool PlayerFilePrivileges::allows(const std::string& privilege)
{
    // Denies when the core is not a player core: with nobody to ask for the privilege, the answer
    // is false.
    auto* core = dynamic_cast<PlayerMvmCore*>(m_object->core());
    return core && core->holdsPrivilege(privilege.c_str());
}

// Finds the class object first and then the string in it. When the asking object is itself a File
// or FileReference class object, it is used directly. Otherwise an instance of File leads to the
// File class, and anything else, a FileStream for instance, leads to the FileReference class.
std::string PlayerFilePrivileges::privilegeName(FilePrivilege privilege)
{
    // The class object of the File or FileReference asking keeps the strings; FileStream and the
    // other file users ask FileReference's.
    auto* cls = dynamic_cast<FileReferenceClass*>(m_object);
    // Left null when the class object is already known, which skips the lookup below.
    PlayerToplevel* top = cls ? nullptr : PlayerToplevel::of(m_object);
    if (top) {
        mvmplus::ClassClosure* file = top->apiClass(mvmplus::api::ClassNumber::File);
        cls = dynamic_cast<FileReferenceClass*>(file && file->isInstance(m_object->toAtom())
                ? file
                : top->apiClass(mvmplus::api::ClassNumber::FileReference));
    }
    // The cast needs FilePrivilege and FileReferenceClass::Privilege to number their values alike;
    // a value added to one has to go into the other at the same place. A null string, as
    // readPrivilegeConstant leaves for a constant that is not a string, falls back to the hook's
    // built-in name.
    mvmplus::String* name = cls ? cls->privilege(static_cast<FileReferenceClass::Privilege>(privilege)) : nullptr;
    return name ? mvmplus::utf8Text(name) : FilePrivilegeHook::privilegeName(privilege);
}

// Asks for the context running now, not for the one the object was made in. With no player or no
// running context the answer is the remote sandbox.
int32_t PlayerFilePrivileges::sandbox()
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(m_object);
    SecurityContext* context = player ? player->securityContexts().current() : nullptr;
    return context ? context->getSandboxType() : kFileSandboxRemote;
}

// The environment points at this object's own m_privileges member, so a copied or moved
// FileNativeEnvironment would still point into the old one. The natives therefore build one on the
// stack for each call and pass get() down to the record.
FileNativeEnvironment::FileNativeEnvironment(BaseObject* object)
    : m_privileges(object)
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(object);
    m_environment.files = &threadFileSystem();
    m_environment.privileges = &m_privileges;
    m_environment.player = player;
    m_environment.registry = player ? &player->registry() : nullptr;
}

// False without a player, so callers need no separate null check.
bool FileNativeEnvironment::isRootPlayer() const
{
    auto* player = static_cast<CorePlayer*>(m_environment.player);
    return player && player->isPrimary();
}

// Does not return: each kind ends in a throw of the matching script error class. The cases have no
// break for that reason, and a throw call that came back would run on into the next kind.
// EndOfFile, and a kind the switch does not list, leave the switch and raise the EOFError at the
// end.
void throwFileError(BaseObject* object, const FileError& error)
{
    PlayerToplevel* top = PlayerToplevel::of(object);
    const char* detail = error.detail().empty() ? nullptr : error.detail().c_str();
    switch (error.kind()) {
    case FileError::Argument:
        // The detail fills the message's placeholder. A null File passed where one is needed, for
        // example, gives ArgumentError 2007 with "fileReference" as its detail; without a detail
        // the message is raised with no arguments.
        if (detail)
            top->throwPlayerError(mvmplus::kClassArgumentError, error.id(), { detail });
        top->throwPlayerError(mvmplus::kClassArgumentError, error.id(), {});
    case FileError::IllegalOperation:
        top->throwPlayerError(mvmplus::kClassIllegalOperationError, error.id(), {});
    // Built by hand because this error carries the detail as its whole message, where the other
    // kinds go through an error id. With no detail the message is empty.
    case FileError::Security: {
        mvmplus::ClassClosure* cls = top->builtinClass(mvmplus::kClassSecurityError);
        // The first element is the class itself and is not counted: construct(1, argv) means one
        // real argument, the message. The other construct calls here follow the same layout, with
        // 0 for none and 4 for the listing event.
        Atom argv[2] = { cls->toAtom(), mvmplus::stringAtom(object->core()->newStringUTF8(detail ? detail : "", -1)) };
        object->core()->throwAtom(cls->construct(1, argv));
    }
    case FileError::IO:
        top->throwPlayerError(mvmplus::kClassIOError, error.id(), {});
    case FileError::Range:
        top->throwPlayerError(mvmplus::kClassRangeError, error.id(), {});
    case FileError::EndOfFile:
        break;
    }
    top->throwPlayerError(mvmplus::kClassEOFError, error.id(), {});
}

// ---- the class objects ----

FileReferenceClass::FileReferenceClass(mvmplus::VTable* classVTable)
    : ApiClassObject(classVTable)
{
    // The strings are read once from the SecurityPrivilege class, so that class has to be
    // obtainable by the time this class object is made.
    mvmplus::ClassClosure* privileges
        = PlayerToplevel::of(this)->apiClass(mvmplus::api::ClassNumber::SecurityPrivilege);
    // The order is the index order of FileReferenceClass::Privilege, by which privilege() is
    // asked. Moving a name here would make checks ask for the wrong privilege.
    const char* names[7]
        = { "FILE", "FILE_READ", "FILE_WRITE", "FILE_APPSTORE", "FILE_PATHACCESS", "FILE_TEMP", "FILE_WRITE_RESOURCE" };
    // Each string is stored as a counted reference, which the destructor gives back and gcTrace
    // marks.
    for (size_t i = 0; i < 7; ++i)
        tbgc::gcStoreCountedRefAt(
            &m_privileges[i], reinterpret_cast<uintptr_t>(readPrivilegeConstant(privileges, names[i])));
}

FileReferenceClass::~FileReferenceClass()
{
    for (mvmplus::String*& slot : m_privileges)
        tbgc::gcReleaseSlot(&slot);
}

bool FileReferenceClass::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The slots are marked once, in the first step of the trace; the base class gets every cursor
    // value, since it may split its own work into several steps.
    if (cursor == 0) {
        for (mvmplus::String* slot : m_privileges)
            gc->markObject(slot);
    }
    return ApiClassObject::gcTrace(gc, cursor);
}

// Null without a class or when the property holds something other than a string. Callers store
// that null as it is.
mvmplus::String* FileReferenceClass::readPrivilegeConstant(mvmplus::ClassClosure* cls, const char* name)
{
    if (!cls)
        return nullptr;
    Atom value = toplevel()->getPublicProperty(cls->toAtom(), name);
    return mvmplus::atomIsString(value) ? mvmplus::atomString(value) : nullptr;
}

FileClass::FileClass(mvmplus::VTable* classVTable)
    : FileReferenceClass(classVTable)
{
}

FileClass::~FileClass()
{
    // The same ten slots are listed in gcTrace. A string slot added to m_slots belongs in both
    // lists: left out here its reference is not released, left out there the collector does not
    // see it through this object.
    for (mvmplus::String** slot :
        { &m_slots._separator, &m_slots._lineEnding, &m_slots._systemCharset, &m_slots.m_userDirectoryPath,
            &m_slots.m_documentsDirectoryPath, &m_slots.m_desktopDirectoryPath, &m_slots.m_appDataDirectoryPath,
            &m_slots.m_appStorageDirectoryPath, &m_slots.m_appResourceDirectoryPath, &m_slots.m_cacheDirectoryPath })
        tbgc::gcReleaseSlot(slot);
}

bool FileClass::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        for (mvmplus::String* slot :
            { m_slots._separator, m_slots._lineEnding, m_slots._systemCharset, m_slots.m_userDirectoryPath,
                m_slots.m_documentsDirectoryPath, m_slots.m_desktopDirectoryPath, m_slots.m_appDataDirectoryPath,
                m_slots.m_appStorageDirectoryPath, m_slots.m_appResourceDirectoryPath, m_slots.m_cacheDirectoryPath })
            gc->markObject(slot);
    }
    return FileReferenceClass::gcTrace(gc, cursor);
}

// ---- the object ----

// Keeps a File alive while its asynchronous operation is pending.
class FileKeepAlive final : public tbgc::GCRoot {
public:
    // Registers as a root with the collector that owns the file. The file is then reachable
    // through this root even when script has dropped its last reference to it. The counted
    // reference that goes with it is taken by startAsync and given back by settle, not here.
    explicit FileKeepAlive(FileReferenceObject* file)
        : GCRoot(tbgc::GCObject::gcOf(file), Exact {})
        , m_file(file)
    {
    }
    bool gcTrace(tbgc::GC* gc) override
    {
        gc->markObject(m_file);
        return true;
    }

private:
    // A plain pointer, kept valid by gcTrace and by the reference startAsync takes. The keeper is
    // owned by the very object it points to, so someone has to end it explicitly; settle does
    // that.
    FileReferenceObject* m_file;
};

FileReferenceObject::FileReferenceObject(mvmplus::VTable* vtable, BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    captureCreationStack();
    // From here on the record reports the end of its asynchronous operations to this object,
    // through onComplete, onIOError and onDirectoryListing.
    m_record.setListener(this);
}

// Cuts every way back into this object before it is gone. The request is detached before the
// pointer to it is dropped, in case it is still held elsewhere.
FileReferenceObject::~FileReferenceObject()
{
    if (m_request)
        m_request->detachOwner();
    m_request.reset();
    m_loadTarget = nullptr;
    m_saveSource = nullptr;
    // The listener goes before cancel(), so nothing cancel() does can call into an object that is
    // half destroyed.
    m_record.setListener(nullptr);
    m_record.cancel();
    // Dropped without the decrementRef that settle would do: the object is already being destroyed
    // and its count no longer matters.
    m_keeper.reset();
}

bool FileReferenceObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        // The byte arrays of a running load or save may have no other holder, since script can
        // pass a temporary one and forget it.
        gc->markObject(m_loadTarget.get());
        gc->markObject(m_saveSource.get());
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

// Creates the transfer request on first use and brings its path up to date on each call. Natives
// that merely want to look, such as data or cancel, use existingRequest() instead, which does not
// bring one into being.
FileReferenceRequest& FileReferenceObject::request()
{
    if (!m_request) {
        CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
        FileReferenceManager* manager = FileReferenceManager::of(player);
        // Set again whenever a request is created; the manager shows its alerts through the
        // platform of the player it belongs to.
        manager->setAlert(
            [player](const char* title, const char* message) { player->platform().showAlert(title, message); });
        m_request = manager->createRequest(this);
    }
    // The path of a File lives in the record and can change after the request was made, for
    // instance through _setFileInfo, so the two are compared every time. Only the low four bits of
    // the record's flags are request flags: record flags of 0x13 would arrive as 0x03.
    if (m_record.hasPath() && m_request->path() != m_record.nativePath())
        m_request->setPath(m_record.nativePath(), static_cast<uint8_t>(m_record.flags() & 0x0F));
    return *m_request;
}

namespace {

// The security context and code context a request's events are heard in.
class FileRequestDispatchScope final : public FileDispatchScope {
public:
    // Each half is entered only when it exists. Without a known context the events are heard in
    // whatever context is current, and without a code context no method frame is pushed.
    FileRequestDispatchScope(
        CorePlayer* player, SecurityContext* context, mvmplus::MvmCore* core, mvmplus::CodeContext* code)
    {
        if (player && context)
            m_security.emplace(player->securityContexts(), context);
        if (code)
            m_code.emplace(core, code);
    }

private:
    // Members are destroyed in reverse order, so the method frame pushed last is popped first and
    // the security context is restored after it. Keep this order of declaration.
    std::optional<SecurityContextScope> m_security;
    std::optional<mvmplus::MethodFrame> m_code;
};

} // namespace

// The stored pointer may belong to a context that has since gone away. It is therefore compared by
// address with the player's present contexts and handed out only when found there; it must not be
// dereferenced before that. Use this method rather than m_requestContext.
SecurityContext* FileReferenceObject::requestContext() const
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(const_cast<FileReferenceObject*>(this));
    if (!player || !m_requestContext)
        return nullptr;
    const std::vector<SecurityContext*>& known = player->securityContexts().contexts();
    return std::find(known.begin(), known.end(), m_requestContext) != known.end() ? m_requestContext : nullptr;
}

// Picks between the running code's context and the object's own, each standing in when the other
// is missing. With running code A and owner B, false stores A and true stores B; with no running
// code both store B.
void FileReferenceObject::takeRequestContext(bool ownerFirst)
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    SecurityContext* running = player ? player->securityContexts().current() : nullptr;
    SecurityContext* own = securityContext();
    SecurityContext* first = ownerFirst ? own : running;
    m_requestContext = first ? first : (ownerFirst ? running : own);
}

// Holds the scope in which the request's events are delivered. It ends when the returned pointer
// is destroyed, so a caller has to keep it for as long as it dispatches.
std::unique_ptr<FileDispatchScope> FileReferenceObject::enterDispatch()
{
    return std::make_unique<FileRequestDispatchScope>(
        PlayerMvmCore::corePlayerFromObject(this), requestContext(), core(), toplevel()->codeContextOfObject(this));
}

// True without a known context; otherwise both conditions have to hold, so content of version 9
// gets false even when it runs on the bytecode VM.
bool FileReferenceObject::takesTransferHandOver()
{
    SecurityContext* context = requestContext();
    return !context || (context->contentVersion() >= 10 && context->usesBytecodeVm());
}

void FileReferenceObject::onSelect() { dispatchSimpleEvent(core()->internConstantString("select"), false, false); }
void FileReferenceObject::onCancel() { dispatchSimpleEvent(core()->internConstantString("cancel"), false, false); }
void FileReferenceObject::onOpen() { dispatchSimpleEvent(core()->internConstantString("open"), false, false); }

// The casts drop any fraction, and both values have to be zero or more, since C++ does not define
// the conversion of a negative double to an unsigned type.
void FileReferenceObject::onProgress(double loaded, double total)
{
    dispatchProgressEvent(core()->internConstantString("progress"), false, false, static_cast<uint64_t>(loaded),
        static_cast<uint64_t>(total));
}

// The transfer request's errors arrive here, while those of the record's asynchronous operations
// use the overload with the id alone. The load target is let go before the event, so a listener
// that starts a new load does not have its target cleared afterwards.
void FileReferenceObject::onIOError(int32_t errorId, const std::string& url)
{
    m_loadTarget = nullptr;
    dispatchIOErrorEvent(
        core()->internConstantString("ioError"), false, false, errorId, url.empty() ? nullptr : fileText(this, url));
}

void FileReferenceObject::onUploadEnded(const UploadResponse& response, const Status& sent)
{
    // Kept alive through the dispatches: a listener may start the next operation.
    incrementRef();
    FileReferenceRequest* request = m_request.get();
    mvmplus::String* urlText = fileText(this, response.url);
    // A finished upload gives the response status, then complete, then uploadCompleteData when the
    // server sent a body.
    if (sent) {
        dispatchHttpResponseStatus(static_cast<uint32_t>(response.status), response.redirected,
            response.location.empty() ? response.url : response.location, response.headerText);
        // The operation is cleared before complete is dispatched. Otherwise a listener that starts
        // the next upload on the same reference would be refused with error 2174.
        if (request)
            request->clearOperation();
        dispatchSimpleEvent(core()->internConstantString("complete"), false, false);
        if (!response.responseData.empty())
            dispatchDataEvent(core()->internConstantString("uploadCompleteData"), response.responseData);
    } else {
        // A status above zero means the server did answer. A reply of 404 therefore reports its
        // status first and then the ioError, while a connection that never got a reply, status 0,
        // gives the ioError alone.
        if (response.status > 0) {
            mvmplus::String* responseStatus = core()->internConstantString("httpResponseStatus");
            dispatchHttpResponseStatus(static_cast<uint32_t>(response.status), response.redirected,
                response.location.empty() ? response.url : response.location, response.headerText);
            dispatchHTTPStatusEvent(core()->internConstantString("httpStatus"), false, false, response.status,
                response.url.c_str(), response.location.empty() ? response.url.c_str() : response.location.c_str());
            // On a failed upload the body goes out only when something listens for
            // httpResponseStatus, even if it is empty; on a finished one it is the other way
            // round, regardless of listeners but not when empty.
            if (willTrigger(responseStatus))
                dispatchDataEvent(core()->internConstantString("uploadCompleteData"), response.responseData);
        }
        if (request)
            request->clearOperation();
        dispatchIOErrorEvent(core()->internConstantString("ioError"), false, false, sent.error().code, urlText);
    }
    decrementRef();
}

// Called with the size of the file to be loaded, before its bytes are written. False stops the
// load: either there is no byte array to fill, or the array could not grow to that size.
bool FileReferenceObject::sizeLoadTarget(uint32_t size)
{
    auto* bytes = dynamic_cast<mvmplus::ByteArrayObject*>(m_loadTarget.get());
    if (!bytes)
        return false;
    // setLength can raise a script exception, and there may be no script on the stack to catch it.
    // The frame has to be closed on both ways out, by endTryFrame after success and by
    // beginCatchFrame in the handler.
    mvmplus::ExceptionFrame frame(core());
    try {
        bytes->buffer().setLength(size);
        frame.endTryFrame();
        return true;
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        // Reported as uncaught; the load then fails.
        if (auto* player = dynamic_cast<PlayerMvmCore*>(core()))
            player->handleUncaughtExceptionForObject(core()->currentException(), this);
        return false;
    }
}

// Appends at the array's current position, so the pieces have to arrive in file order. Without a
// target the bytes are dropped.
void FileReferenceObject::writeLoadTarget(const uint8_t* bytes, uint32_t count)
{
    if (auto* target = dynamic_cast<mvmplus::ByteArrayObject*>(m_loadTarget.get()))
        target->buffer().write(bytes, count);
}

void FileReferenceObject::rewindLoadTarget()
{
    // Writing has moved the position to the end of the data; back at 0, script reads from the
    // first byte.
    if (auto* target = dynamic_cast<mvmplus::ByteArrayObject*>(m_loadTarget.get()))
        target->buffer().setPosition(0);
}

// Copies the next piece and moves the array's own position past it, which is what lets repeated
// calls walk through the data. With length 10, position 8 and count 4 it copies 2 bytes and leaves
// the position at 10; the next call returns 0.
uint32_t FileReferenceObject::readSaveSource(uint8_t* bytes, uint32_t count)
{
    auto* source = dynamic_cast<mvmplus::ByteArrayObject*>(m_saveSource.get());
    if (!source)
        return 0;
    mvmplus::ByteArrayBuffer& buffer = source->buffer();
    uint32_t position = buffer.position();
    // The comparison comes before the subtraction, as length minus position is unsigned and would
    // wrap to a huge number for a position beyond the end.
    uint32_t take = position < buffer.length() ? std::min(count, buffer.length() - position) : 0;
    if (take)
        std::memcpy(bytes, buffer.data() + position, take);
    buffer.setPosition(position + take);
    return take;
}

// ---- FileFilter and FileReferenceList ----

FileFilterObject::~FileFilterObject()
{
    // The setters store these through gcStoreCountedRefAt, so each slot holds a reference that has
    // to be given back.
    tbgc::gcReleaseSlot(&m_description);
    tbgc::gcReleaseSlot(&m_extension);
    tbgc::gcReleaseSlot(&m_macType);
}

bool FileFilterObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(m_description);
        gc->markObject(m_extension);
        gc->markObject(m_macType);
    }
    return BaseObject::gcTrace(gc, cursor);
}

FileReferenceListObject::FileReferenceListObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

FileReferenceListObject::~FileReferenceListObject()
{
    // m_browsing is set while a dialog for this list is open. The manager has to forget the list
    // now, or the dialog's answer would be delivered to a destroyed object.
    if (m_browsing)
        m_browsing->forgetList(this);
    tbgc::gcReleaseSlot(&m_fileList);
}

bool FileReferenceListObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_fileList);
    return EventDispatcherObject::gcTrace(gc, cursor);
}

// Turns the chosen paths into FileReference objects and announces them with one select event after
// the list is complete, so a listener finds every file in fileList.
void FileReferenceListObject::onListChosen(const std::vector<std::string>& paths)
{
    // The dialog is over, so the destructor has nothing left to withdraw from the manager.
    m_browsing = nullptr;
    incrementRef();
    PlayerToplevel* top = PlayerToplevel::of(this);
    mvmplus::ClassClosure* cls = top->apiClass(mvmplus::api::ClassNumber::FileReference);
    mvmplus::ArrayObject* list
        = mvmplus::ArrayClass::of(top)->newArrayWithCapacity(static_cast<uint32_t>(paths.size()));
    // Stored in the field before it is filled: constructing the file references allocates, and the
    // array has to be reachable for the collector by then.
    tbgc::gcStoreCountedRefAt(&m_fileList, reinterpret_cast<uintptr_t>(list));
    for (const std::string& path : paths) {
        Atom argv[1] = { cls->toAtom() };
        FileReferenceObject* chosen = FileReferenceObject::fromAtom(cls->construct(0, argv));
        if (!chosen)
            continue;
        FileReferenceRequest& request = chosen->request();
        // Marks the file as picked by the user. kChosen is what upload and the name getter look
        // for, kLoadable is what _load asks for; without them the new reference would answer with
        // error 2037.
        request.setPath(path, FileReferenceRequest::kChosen | FileReferenceRequest::kLoadable);
        FileReferenceManager::of(PlayerMvmCore::corePlayerFromObject(this))->activate(&request);
        list->push(chosen->toAtom());
    }
    dispatchSimpleEvent(core()->internConstantString("select"), false, false);
    decrementRef();
}

void FileReferenceListObject::onListCancelled()
{
    // fileList keeps the empty array that browse put there, so after a cancelled dialog script
    // sees no files rather than an earlier choice.
    m_browsing = nullptr;
    dispatchSimpleEvent(core()->internConstantString("cancel"), false, false);
}

// Null for anything that is not a FileReference or a class derived from it, including null and
// plain numbers, so the result has to be checked.
FileReferenceObject* FileReferenceObject::fromAtom(Atom atom)
{
    return dynamic_cast<FileReferenceObject*>(mvmplus::atomIsObject(atom) ? mvmplus::atomObject(atom) : nullptr);
}

// Runs the start function at once, on the caller's stack, which is why the natives may capture
// their locals by reference. A refusal comes back as the result with nothing kept alive. After a
// successful start the object gets a collector root and a reference of its own, until settle.
FileStatus FileReferenceObject::startAsync(const std::function<FileStatus()>& start)
{
    TAPESTRY_TRY(start());
    // Nothing is pending, so no later callback would come to end the keeping; a keeper made here
    // would hold the object for good.
    if (!m_record.hasPendingOperation())
        return {};
    // One keeper and one reference, however often an operation is started, because settle gives
    // back exactly one.
    if (!m_keeper) {
        m_keeper = std::make_unique<FileKeepAlive>(this);
        incrementRef();
    }
    return {};
}

// The counterpart of startAsync; calling it with nothing kept does nothing. The decrementRef can
// release the last reference and destroy the object, so callers that go on using it take a
// reference of their own first, as the three callbacks below do.
void FileReferenceObject::settle()
{
    if (!m_keeper)
        return;
    m_keeper.reset();
    // While the collector is tearing everything down it destroys objects regardless of their
    // counts, and the reference is left alone.
    if (!tbgc::GCObject::gcOf(this)->isDestroyingAllObjects())
        decrementRef();
}

void FileReferenceObject::cancelAsync()
{
    // The operation is stopped before the object gives up what keeps it alive.
    m_record.cancel();
    settle();
}

void FileReferenceObject::onComplete()
{
    // Kept alive through the dispatch: a listener may start the next operation.
    incrementRef();
    // Before the dispatch, not after it: a listener that starts another operation then gets a
    // fresh keeper. Settled afterwards, the new operation would lose the keeper it had just been
    // given.
    settle();
    dispatchSimpleEvent(core()->internConstantString("complete"), false, false);
    decrementRef();
}

void FileReferenceObject::onIOError(int32_t errorId)
{
    incrementRef();
    settle();
    // The event names the path the record holds at this moment. As in onComplete, settling comes
    // first so that a listener may start again.
    dispatchIOErrorEvent(
        core()->internConstantString("ioError"), false, false, errorId, fileText(this, m_record.nativePath()));
    decrementRef();
}

void FileReferenceObject::onDirectoryListing(const std::vector<std::string>& paths)
{
    incrementRef();
    settle();
    mvmplus::Toplevel* toplevel = this->toplevel();
    mvmplus::ArrayObject* files
        = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(static_cast<uint32_t>(paths.size()));
    // Each entry inherits the script flags and the redline of the directory it was found in; the
    // synchronous File_getDirectoryListing does the same, and the two should stay alike.
    uint32_t flags = FilePaths::scriptFlags(m_record);
    auto redline = static_cast<uint32_t>(m_record.redline());
    for (const std::string& path : paths)
        files->push(newFile(this, &path, flags, redline)->toAtom());
    mvmplus::ClassClosure* cls = PlayerToplevel::of(this)->apiClass(mvmplus::api::ClassNumber::FileListEvent);
    // The class followed by the four constructor arguments of FileListEvent: type, bubbles,
    // cancelable and files.
    Atom argv[5] = { cls->toAtom(), mvmplus::stringAtom(core()->internConstantString("directoryListing")),
        mvmplus::falseAtom, mvmplus::falseAtom, files->toAtom() };
    Atom event = cls->construct(4, argv);
    // Nothing is dispatched when the constructed object is not an event; the reference taken above
    // is still given back.
    if (EventObject* object = EventObject::fromAtom(event))
        dispatchPrepared(object);
    decrementRef();
}

// Constructs a File as script would with no arguments and then sets the path straight in its
// record. A null path leaves a File without one. The first parameter serves to find the class, so
// any object of the same toplevel will do, class objects included.
FileReferenceObject* FileReferenceObject::newFile(
    BaseObject* from, const std::string* path, uint32_t flags, uint32_t redline)
{
    mvmplus::ClassClosure* cls = PlayerToplevel::of(from)->apiClass(mvmplus::api::ClassNumber::File);
    Atom argv[1] = { cls->toAtom() };
    FileReferenceObject* file = fromAtom(cls->construct(0, argv));
    if (file && path)
        FilePaths::setFileInfo(file->record(), *path, flags, redline);
    return file;
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::FileClass;
using tapestry::FileNativeEnvironment;
using tapestry::FileReferenceObject;
using tapestry::FileStatus;
using tapestry::takeFileResult;

namespace {

String* fileText(BaseObject* self, const std::string& text)
{
    return self->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

// Lets a missing File argument travel on as a null record, so that the record's own operation
// answers for it with a FileError instead of each native testing for it.
tapestry::FileObject* fileRecordOrNull(FileReferenceObject* file) { return file ? &file->record() : nullptr; }

} // namespace

// ---- FileReference ----

namespace {

// Marked noreturn, and the natives count on that: the lines after a refusal run only when the
// check has passed.
[[noreturn]] void fileIllegal(BaseObject* self, int32_t id)
{
    tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassIllegalOperationError, id, {});
}

// The operation starts, or IllegalOperationError 2174 while another one runs.
tapestry::FileReferenceRequest& beginFileOperation(FileReferenceObject* self, int32_t operation)
{
    tapestry::FileReferenceRequest& request = self->request();
    // The operation is claimed before the context is taken, so a refused call leaves the context
    // of the running operation as it was. Once claimed it stays claimed: download, upload and save
    // call clearOperation() before they raise a later refusal, or the reference would answer 2174
    // from then on.
    if (!request.setOperation(operation))
        fileIllegal(self, 2174);
    self->takeRequestContext(false);
    return request;
}

// Whether the running code keeps one operation at a time on a file reference for browsing and
// cancelling (content version 10 and later; code without a context counts as such).
bool fileOperationsCounted(BaseObject* self)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    tapestry::SecurityContext* running = player ? player->securityContexts().current() : nullptr;
    return !running || running->contentVersion() >= 10;
}

} // namespace

void FileReference_static__ensureIsRootPlayer(tapestry::FileReferenceClass* self)
{
    FileNativeEnvironment env(self);
    if (!env.isRootPlayer())
        fileIllegal(self, 2037);
}

String* FileReference_name_get(FileReferenceObject* self)
{
    // A File answers from its record. A FileReference has no path there and answers from its
    // request, provided a file was chosen for it or it is the target of a transfer.
    if (self->record().hasPath())
        return fileText(self, self->record().name());
    tapestry::FileReferenceRequest* request = self->existingRequest();
    // A reference without a file has no name yet.
    if (!request
        || !(
            request->infoFlags() & (tapestry::FileReferenceRequest::kChosen | tapestry::FileReferenceRequest::kTarget)))
        fileIllegal(self, 2037);
    return fileText(self, request->name());
}

// Goes through request(), which passes on the record's path, so a File gets its size by the same
// way as a chosen reference.
double FileReference_size_get(FileReferenceObject* self) { return self->request().size(); }

String* FileReference_type_get(FileReferenceObject* self)
{
    std::optional<std::string> type = self->request().type();
    return type ? fileText(self, *type) : nullptr;
}

namespace {

// The file's creation or modification time as a Date; IllegalOperationError 2037 without a file,
// null when the file system does not know it.
DateObject* fileReferenceTime(FileReferenceObject* self, bool creation)
{
    tapestry::FileReferenceRequest& request = self->request();
    if (request.path().empty())
        fileIllegal(self, 2037);
    // The file system gives both times in one call, and the flag picks one of them for the Date
    // constructor.
    double created = 0, modified = 0;
    tapestry::PlatformFileSystem& files = tapestry::threadFileSystem();
    if (!files.getTimes(tapestry::LumenFileString(request.path()), &created, &modified))
        return nullptr;
    ClassClosure* dates = self->toplevel()->builtinClass(kClassDate);
    Atom argv[2] = { dates->toAtom(), numberAtom(self->core(), creation ? created : modified) };
    // The cast is unchecked because the object was just constructed from the builtin Date class.
    return reinterpret_cast<DateObject*>(atomObject(dates->construct(1, argv)));
}

} // namespace

DateObject* FileReference_creationDate_get(FileReferenceObject* self) { return fileReferenceTime(self, true); }
DateObject* FileReference_modificationDate_get(FileReferenceObject* self) { return fileReferenceTime(self, false); }

// Files of this platform carry no creator code.
String* FileReference_creator_get(FileReferenceObject*) { return nullptr; }

// With no request there is no transfer to stop, and none is created for it. The load target is
// dropped either way, so data has nothing to return afterwards.
void FileReference_cancel(FileReferenceObject* self)
{
    if (tapestry::FileReferenceRequest* request = self->existingRequest())
        request->cancel(fileOperationsCounted(self));
    self->setLoadTarget(nullptr);
}

namespace {

// What the administrator's settings prohibit the calling code (each refusal is error 2086).
tapestry::FileTransferProhibitions transferProhibitions(BaseObject* self)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    tapestry::CTGlobals* globals = player ? player->globals() : nullptr;
    // Without the player's globals there are no settings to consult, and the default value is
    // returned.
    if (!globals)
        return {};
    tapestry::SecurityContext* caller = player->securityContexts().current();
    const tapestry::SecurityOrigin* origin = caller ? caller->governingOrigin() : nullptr;
    tapestry::GoverningOrigin governing;
    if (origin) {
        governing.sandboxKind = origin->kind;
        governing.trusted = origin->trusted;
    }
    // The settings can differ by host, so the caller's final URL is taken apart here. An empty
    // host is passed as null, the same as having no caller.
    const tapestry::UrlResolution callerUrl(caller ? caller->getFinalUrl() : nullptr);
    const char* host = callerUrl.host() && *callerUrl.host() ? callerUrl.host() : nullptr;
    return globals->fileTransferProhibitions(origin ? &governing : nullptr, host);
}

} // namespace

void FileReference_download(FileReferenceObject* self, tapestry::URLRequestObject* request, String* defaultFileName)
{
    // The settings, the request and the file name are checked before the operation is claimed, so
    // these refusals leave the reference free. A default name is tested only when one is given;
    // without it the manager gets an empty name.
    const tapestry::FileTransferProhibitions prohibited = transferProhibitions(self);
    if (prohibited.localRead || prohibited.download)
        fileIllegal(self, tapestry::kErrorFileReferenceRequestProhibited);
    if (!request)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassArgumentError, kErrorNullParameter, { "request" });
    std::string name = defaultFileName ? utf8Text(defaultFileName) : std::string();
    if (defaultFileName && !tapestry::FileReferenceManager::isValidFileName(name))
        fileIllegal(self, 2087);
    tapestry::FileReferenceRequest& started = beginFileOperation(self, tapestry::FileReferenceRequest::kDownload);
    // Replaces the running code's context, taken by beginFileOperation, with the reference's own:
    // the events of a download are heard where the object belongs.
    self->takeRequestContext(true);
    tapestry::UrlResolution resolved;
    request->resolveRequestUrl(resolved);
    std::string url = resolved.url() ? resolved.url() : "";
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    int32_t result = tapestry::FileReferenceManager::of(player)->startDownload(&started, url, name);
    // 1 means the transfer is under way and the operation stays claimed until it ends. For every
    // other result it is released before the switch, since most cases there raise. 0 ends quietly,
    // -1 gives error 2041, -4 gives 2087 and the rest 2039.
    if (result == 1)
        return;
    started.clearOperation();
    switch (result) {
    case 0:
        return;
    case -1:
        fileIllegal(self, 2041);
    case -4:
        fileIllegal(self, 2087);
    default:
        fileIllegal(self, 2039);
    }
}

namespace {

// The fields of a URL variables text: split at '&', each at its first '=', both sides decoded.
std::vector<std::pair<std::string, std::string>> uploadFormFields(const std::string& text, int32_t version)
{
    // For example "a=1&b&c=x+y=z" gives a with "1" and c with "x y=z". The piece "b" has no '='
    // and is left out, and only the first '=' divides a piece. An empty text gives no fields.
    std::vector<std::pair<std::string, std::string>> fields;
    auto decode = [version](std::string piece) {
        // Before the unescaping, so that an escaped plus survives: "1%2B1+2" becomes "1+1 2". In
        // the other order both would turn into spaces.
        std::replace(piece.begin(), piece.end(), '+', ' ');
        return tapestry::unescapeMultiByteText(piece, false, version);
    };
    // Ends through the break, when no further '&' is found. The limit includes the size itself so
    // that a text ending in '&' gets its last, empty piece.
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('&', at);
        std::string piece = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t equals = piece.find('=');
        if (equals != std::string::npos)
            fields.emplace_back(decode(piece.substr(0, equals)), decode(piece.substr(equals + 1)));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return fields;
}

// The header block after its first line (the content type), a remainder of exactly CR LF dropped.
std::string afterFirstLine(const std::string& block)
{
    // The result keeps the line break that ended the first line: "T: x" CR LF "A: 1" gives CR LF
    // "A: 1". A block of one line gives an empty text, with or without its line break.
    size_t end = block.find_first_of("\r\n");
    std::string rest = end == std::string::npos ? std::string() : block.substr(end);
    return rest == "\r\n" ? std::string() : rest;
}

// Serves both kinds of upload: the form upload, with a field name and POST, and the raw one, which
// sends with the request's own method. Argument errors are raised before the operation is claimed.
// After that point each refusal clears the operation first, and the transfer itself starts in the
// permission callback at the end.
void startFileUpload(
    FileReferenceObject* self, tapestry::URLRequestObject* request, String* fieldName, bool testUpload, bool raw)
{
    tapestry::PlayerToplevel* top = tapestry::PlayerToplevel::of(self);
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    const tapestry::FileTransferProhibitions prohibited = transferProhibitions(self);
    if (prohibited.localRead || prohibited.upload)
        fileIllegal(self, tapestry::kErrorFileReferenceRequestProhibited);
    if (!request)
        top->throwPlayerError(kClassArgumentError, kErrorNullParameter, { "request" });
    // An unset method reads as empty, which both kinds refuse. The comparisons are case-sensitive:
    // a form upload takes exactly "POST" or "GET", a raw one anything but "GET".
    const std::string method = request->m_method ? utf8Text(request->m_method) : std::string();
    if (raw) {
        if (method.empty() || method == "GET")
            top->throwPlayerError(kClassArgumentError, kErrorInvalidParameter, {});
    } else {
        if (!fieldName)
            top->throwPlayerError(kClassArgumentError, kErrorNullParameter, { "uploadDataFieldName" });
        if (fieldName->length() == 0)
            top->throwPlayerError(kClassArgumentError, kErrorEmptyStringParameter, { "uploadDataFieldName" });
        if (method != "POST" && method != "GET")
            top->throwPlayerError(kClassArgumentError, kErrorInvalidParameter, {});
    }
    if (atomIsObject(request->m_data) && dynamic_cast<ByteArrayObject*>(atomObject(request->m_data)))
        top->throwPlayerError(kClassArgumentError, tapestry::kErrorPostDataByteArray, {});
    tapestry::FileReferenceRequest& started = beginFileOperation(self, tapestry::FileReferenceRequest::kBrowseOrUpload);
    self->takeRequestContext(true);
    // The upload needs a file the user has picked. The flag sits on the request, so it is looked
    // at after the operation was claimed, and the claim has to be undone before raising.
    if (!(started.infoFlags() & tapestry::FileReferenceRequest::kChosen)) {
        started.clearOperation();
        fileIllegal(self, 2037);
    }
    tapestry::UrlResolution resolved;
    request->resolveRequestUrl(resolved);
    const std::string url = resolved.url() ? resolved.url() : "";
    // Judged by the method script gave, which the local copy still holds after the next step
    // changes the request.
    const bool notGet = method != "get" && method != "GET";
    // This changes script's own URLRequest object, which keeps POST after the call.
    if (!raw)
        request->m_method = self->core()->internConstantString("POST");
    // The context the object is running in comes first and the player's current one stands in.
    // Without either there is nobody to check the URL for, so the upload is refused.
    tapestry::SecurityContext* caller = runningContextOf(self);
    if (!caller && player)
        caller = player->securityContexts().current();
    if (!caller || !player) {
        started.clearOperation();
        top->throwPlayerError(kClassError, tapestry::kErrorNoSecurityContext, {});
    }
    int32_t decision = tapestry::checkNavigationUrl(
        url.c_str(), caller, *player, tapestry::kOperationData, request->isCheckedFormPost());
    // The decision doubles as the error id: any value other than kNavigationAllowed is what
    // throwSecurityError reports.
    if (decision != tapestry::kNavigationAllowed) {
        started.clearOperation();
        const char* callerUrl = caller->url().url();
        top->throwSecurityError(decision, "FileReference.upload", callerUrl ? callerUrl : "", url);
        return;
    }
    // Reported as an ioError event and not raised, so the call returns normally and script learns
    // of it through its listener.
    if (resolved.kind() != tapestry::UrlResolution::kNetwork) {
        started.clearOperation();
        self->dispatchIOErrorEvent(self->core()->internConstantString("ioError"), false, false,
            tapestry::kErrorInvalidRemoteUrlProtocol, fileText(self, url));
        return;
    }

    tapestry::UploadSettings settings;
    settings.url = url;
    // The raw upload passes no field name and gets the default; a form upload has proved above
    // that it has one.
    settings.fieldName = fieldName ? utf8Text(fieldName) : std::string("Filedata");
    settings.testUpload = testUpload;
    settings.unencoded = raw;
    if (raw)
        settings.method = method;
    // For a form upload this comes down to the request having been a POST; the data of a GET is
    // not turned into fields. Missing data gives an empty text and so no fields.
    if (raw || notGet) {
        std::string variables;
        if (!atomIsNullOrUndefined(request->m_data))
            variables = utf8Text(atomToString(self->core(), request->m_data));
        settings.formFields = uploadFormFields(variables, caller->contentVersion());
    }
    bool contentTypeGiven = false;
    std::string block = request->buildHeaderText(&contentTypeGiven).value_or(std::string());
    // A form upload drops the request's content type line, since the body is not of that type. A
    // raw upload keeps the whole block, but only when script gave a content type itself; otherwise
    // the first line goes there too.
    settings.headerBlock = raw && contentTypeGiven ? block : afterFirstLine(block);
    if (request->m_userAgent)
        settings.userAgent = utf8Text(request->m_userAgent);
    settings.manageCookies = request->m_manageCookies;

    // The player's load check for the upload URL; its answer starts the transfer or refuses it.
    FileReferenceObject* owner = self;
    // The answer can arrive after the reference is gone, and the callback holds just a plain
    // pointer to it. The weak token is tested before that pointer is touched. The settings are
    // captured by value, so the callback needs none of this function's locals.
    std::weak_ptr<int> alive = self->aliveToken();
    const char* callerUrl = caller->getFinalUrl();
    tapestry::LoadPermissionRequest* check = tapestry::LoadPermissionRequest::create(
        player, caller,
        [owner, alive, settings](tapestry::LoadPermissionRequest& decided, bool allowed) {
            if (alive.expired())
                return;
            tapestry::FileReferenceRequest* uploading = owner->existingRequest();
            if (!uploading)
                return;
            if (allowed) {
                // Started first and then handed to the manager, which carries it on.
                uploading->startUpload(settings);
                tapestry::FileReferenceManager::of(decided.player())->activate(uploading);
                return;
            }
            // Released before the event, so a listener may try another upload from its handler.
            uploading->clearOperation();
            const char* from = decided.context() ? decided.context()->url().url() : nullptr;
            owner->dispatchSecurityErrorEvent(
                tapestry::kErrorSandboxUploadData, fileText(owner, from ? from : ""), fileText(owner, settings.url));
        },
        callerUrl ? callerUrl : "", url.c_str(), tapestry::LoadPermissionRequest::siteRuleFor(caller));
    check->checkLoadAllowed();
}

} // namespace

void FileReference_upload(
    FileReferenceObject* self, tapestry::URLRequestObject* request, String* uploadDataFieldName, bool testUpload)
{
    startFileUpload(self, request, uploadDataFieldName, testUpload, false);
}

void FileReference_uploadUnencoded(FileReferenceObject* self, tapestry::URLRequestObject* request)
{
    startFileUpload(self, request, nullptr, false, true);
}

ByteArrayObject* FileReference_data_get(FileReferenceObject* self)
{
    tapestry::FileReferenceRequest* request = self->existingRequest();
    // Null until a load has run to its end, so script does not see a partly filled array through
    // this getter.
    if (!request || request->loadState() != tapestry::FileReferenceRequest::kComplete)
        return nullptr;
    return dynamic_cast<ByteArrayObject*>(self->loadTarget());
}

namespace {

// What load and save check first: content older than version 10 has no file transfers (2014), the
// local content settings may prohibit them (2086), and a save opens its dialog only for code that may
// act for the user (2176).
void checkFileTransferAllowed(BaseObject* self, bool opensDialog)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    if (!player)
        return;
    // A player without a root movie or a version override has no governing content yet.
    int32_t version = player->getContentVersion();
    // A movie of version 9 is refused, and so is a version override of 9 without a movie. Version
    // 0 with no movie passes, version 0 with a movie does not.
    if ((player->rootMovie() || version != 0) && version < 10)
        fileIllegal(self, tapestry::kErrorFeatureUnavailable);
    // A load tests the upload setting alone, a save the download setting alone.
    const tapestry::FileTransferProhibitions prohibited = transferProhibitions(self);
    if (prohibited.localRead || (opensDialog ? prohibited.downloadSetting : prohibited.uploadSetting))
        fileIllegal(self, tapestry::kErrorFileReferenceRequestProhibited);
    // The test applies to save alone, because a load works on a file the user has already picked.
    if (opensDialog && !player->isScriptAccessAllowed(player->securityContexts().current()))
        fileIllegal(self, tapestry::kErrorUserInteractionRequired);
}

} // namespace

void FileReference__load(FileReferenceObject* self, ByteArrayObject* dest)
{
    checkFileTransferAllowed(self, false);
    tapestry::FileReferenceRequest& request = self->request();
    // kLoadable is set when a file is chosen. It is tested before the operation is claimed, so
    // this refusal leaves the reference free.
    if (!(request.infoFlags() & tapestry::FileReferenceRequest::kLoadable))
        fileIllegal(self, 2037);
    beginFileOperation(self, tapestry::FileReferenceRequest::kLoad);
    // A load that is still running keeps its target; replacing it would send the remaining bytes
    // to another array.
    if (request.loadState() == tapestry::FileReferenceRequest::kRunning)
        return;
    // Set before the start, as the load sizes and fills this array through sizeLoadTarget and
    // writeLoadTarget.
    self->setLoadTarget(dest);
    request.startLoad();
}

void FileReference__save(FileReferenceObject* self, ByteArrayObject* data, String* defaultFileName)
{
    checkFileTransferAllowed(self, true);
    std::string name = defaultFileName ? utf8Text(defaultFileName) : std::string();
    // Tested even when no name was given, as an empty text, where a download skips the test in
    // that case.
    if (!tapestry::FileReferenceManager::isValidFileName(name))
        fileIllegal(self, 2087);
    tapestry::FileReferenceRequest& request = beginFileOperation(self, tapestry::FileReferenceRequest::kSave);
    // Has to be in place before the save starts: the bytes are fetched from it piece by piece
    // through readSaveSource. Without data the save has a total of 0.
    self->setSaveSource(data);
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    uint32_t total = data ? data->buffer().length() : 0;
    // A negative result means the save did not start. The operation is released before the error,
    // or the reference would stay busy.
    if (tapestry::FileReferenceManager::of(player)->startSave(&request, total, name) < 0) {
        request.clearOperation();
        fileIllegal(self, 2041);
    }
}

namespace {

// What every browse checks first: false when this is not the root player; the networking, settings
// and script-access refusals raise.
bool browseAllowed(BaseObject* self, const char* operation)
{
    // The root player question comes first and answers with false, so such a caller gets neither a
    // dialog nor an error. The other refusals raise and do not come back.
    FileNativeEnvironment env(self);
    if (!env.isRootPlayer())
        return false;
    tapestry::PlayerToplevel* top = tapestry::PlayerToplevel::of(self);
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    tapestry::SecurityContext* caller = player ? player->securityContexts().current() : nullptr;
    if (player && player->networkingMode() == 2) {
        const char* callerUrl = caller ? caller->getFinalUrl() : nullptr;
        top->throwPlayerError(kClassSecurityError, tapestry::kErrorSandboxNetworkingDisallowed,
            { callerUrl ? callerUrl : "", operation, tapestry::networkingModeString(player->networkingMode()) });
    }
    const tapestry::FileTransferProhibitions prohibited = transferProhibitions(self);
    if (prohibited.localRead || prohibited.upload)
        fileIllegal(self, tapestry::kErrorFileReferenceRequestProhibited);
    if (player && !player->isScriptAccessAllowed(caller))
        fileIllegal(self, tapestry::kErrorUserInteractionRequired);
    return true;
}

// The filter list of a typeFilter array: an element that is not a complete FileFilter ends it (the
// first one: ArgumentError 2097); every entry must agree with the first on having a Mac type.
void checkFileFilters(BaseObject* self, ArrayObject* typeFilter)
{
    if (!typeFilter || typeFilter->getLength() == 0)
        return;
    // A very long array is read only up to this many elements.
    const uint32_t count = std::min<uint32_t>(typeFilter->getLength(), 1048576);
    auto nonEmpty = [](String* text) { return text && text->length() > 0; };
    // Empty until the first filter has been seen, which then sets the rule for the rest. Filters
    // with and without a Mac type in one array raise the error. In an array of a filter, null and
    // another filter, checking stops at the null and the third is not looked at.
    std::optional<bool> withMacType;
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = typeFilter->getUintProperty(i);
        auto* filter = dynamic_cast<tapestry::FileFilterObject*>(atomIsObject(item) ? atomObject(item) : nullptr);
        if (!filter || !nonEmpty(filter->m_description) || !nonEmpty(filter->m_extension)) {
            if (i == 0)
                tapestry::PlayerToplevel::of(self)->throwPlayerError(
                    kClassArgumentError, tapestry::kErrorFileFilterArrayFormat, {});
            return;
        }
        const bool mac = nonEmpty(filter->m_macType);
        if (withMacType && *withMacType != mac)
            tapestry::PlayerToplevel::of(self)->throwPlayerError(
                kClassArgumentError, tapestry::kErrorFileFilterArrayFormat, {});
        withMacType = mac;
    }
}

} // namespace

bool FileReference_browse(FileReferenceObject* self, ArrayObject* typeFilter)
{
    if (!browseAllowed(self, "FileReference.browse"))
        return false;
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    // Asked before the operation is claimed, so an open dialog does not leave this reference busy.
    if (tapestry::FileReferenceManager::of(player)->hasDialog())
        fileIllegal(self, tapestry::kErrorBrowseSessionActive);
    // Older content browses without claiming an operation. It then has none to release on failure,
    // and its context has to be taken separately, as beginFileOperation otherwise does that.
    const bool counted = fileOperationsCounted(self);
    tapestry::FileReferenceRequest& request
        = counted ? beginFileOperation(self, tapestry::FileReferenceRequest::kBrowseOrUpload) : self->request();
    if (!counted)
        self->takeRequestContext(false);
    checkFileFilters(self, typeFilter);
    if (!tapestry::FileReferenceManager::of(player)->browse(&request)) {
        if (counted)
            request.clearOperation();
        fileIllegal(self, tapestry::kErrorBrowseSessionActive);
    }
    return true;
}

ArrayObject* FileReferenceList_fileList_get(tapestry::FileReferenceListObject* self) { return self->m_fileList; }

bool FileReferenceList_browse(tapestry::FileReferenceListObject* self, ArrayObject* typeFilter)
{
    if (!browseAllowed(self, "FileReferenceList.browse"))
        return false;
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    tapestry::FileReferenceManager* manager = tapestry::FileReferenceManager::of(player);
    if (manager->hasDialog())
        fileIllegal(self, tapestry::kErrorBrowseSessionActive);
    // A new empty array replaces the files of an earlier choice before the dialog opens.
    tbgc::gcStoreCountedRefAt(
        &self->m_fileList, reinterpret_cast<uintptr_t>(ArrayClass::of(self->toplevel())->newArrayWithCapacity(0)));
    checkFileFilters(self, typeFilter);
    // Set before the call and taken back on failure. If the dialog answered within browseList, the
    // callback would clear the field, and setting it afterwards would leave it pointing at a
    // dialog already closed.
    self->m_browsing = manager;
    if (!manager->browseList(self)) {
        self->m_browsing = nullptr;
        fileIllegal(self, tapestry::kErrorBrowseSessionActive);
    }
    return true;
}

String* FileFilter_description_get(tapestry::FileFilterObject* self) { return self->m_description; }
void FileFilter_description_set(tapestry::FileFilterObject* self, String* value)
{
    // The counted store releases the old string and takes a reference on the new one. A plain
    // assignment would upset the count that the destructor later gives back.
    tbgc::gcStoreCountedRefAt(&self->m_description, reinterpret_cast<uintptr_t>(value));
}
String* FileFilter_extension_get(tapestry::FileFilterObject* self) { return self->m_extension; }
void FileFilter_extension_set(tapestry::FileFilterObject* self, String* value)
{
    tbgc::gcStoreCountedRefAt(&self->m_extension, reinterpret_cast<uintptr_t>(value));
}
String* FileFilter_macType_get(tapestry::FileFilterObject* self) { return self->m_macType; }
void FileFilter_macType_set(tapestry::FileFilterObject* self, String* value)
{
    tbgc::gcStoreCountedRefAt(&self->m_macType, reinterpret_cast<uintptr_t>(value));
}

// ---- File: statics ----

namespace {

// Raises instead of returning null, so callers may use the result directly.
FileReferenceObject* requiredFileReference(BaseObject* self, FileReferenceObject* fileReference)
{
    if (!fileReference)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            kClassArgumentError, kErrorNullParameter, { "fileReference" });
    return fileReference;
}

} // namespace

String* File_static_initSeparator(FileClass* self) { return self->core()->internConstantString("/"); }

// The character-set table's name of the system encoding's Windows code page (Mac Roman when the
// encoding has none or the table lacks it); IllegalOperationError 2014 when the table names none.
String* File_static_initSystemCharset(FileClass* self)
{
    // The test restricts the choice to code pages the table can name. The name is still checked
    // below, because the fallback may be missing from the table too.
    const int32_t codePage = tapestry::systemCodePage(
        [](int32_t candidate) { return tapestry::CharacterSetHandler::nameForCodePage(candidate) != nullptr; });
    const char* name = tapestry::CharacterSetHandler::nameForCodePage(codePage);
    if (!name)
        fileIllegal(self, tapestry::kErrorFeatureUnavailable);
    return self->core()->internStringLatin1(name);
}

String* File_static__getNativePathFor(FileClass* self, FileReferenceObject* fileReference)
{
    // Null without a File or a path, where the redline and flags getters raise for a missing File.
    if (!fileReference || !fileReference->record().hasPath())
        return nullptr;
    return fileText(self, fileReference->record().nativePath());
}

uint32_t File_static__getRedlineFor(FileClass* self, FileReferenceObject* fileReference)
{
    return static_cast<uint32_t>(requiredFileReference(self, fileReference)->record().redline());
}

uint32_t File_static__getFlagsFor(FileClass* self, FileReferenceObject* fileReference)
{
    return tapestry::FilePaths::scriptFlags(requiredFileReference(self, fileReference)->record());
}

String* File_static__getNativePath(FileClass* self, FileReferenceObject* file)
{
    return File_static__getNativePathFor(self, file);
}

// Each check first asks for the file API itself ("file"). With no File, the read check asks for
// "fileRead"; the path and write checks need a File (ArgumentError 2007 "fileReference").
void File_static__checkAccessFor(FileClass* self, FileReferenceObject* fileReference)
{
    FileNativeEnvironment env(self);
    // takeFileResult turns a refusal into a script error, so the second check runs only when the
    // first has passed.
    takeFileResult(self, tapestry::checkPrivilege(env.privileges(), tapestry::FilePrivilege::kFile));
    if (fileReference)
        takeFileResult(self, fileReference->record().readCheck(env.privileges()));
    else
        takeFileResult(self, tapestry::checkPrivilege(env.privileges(), tapestry::FilePrivilege::kFileRead));
}

void File_static__checkPathAccessFor(FileClass* self, FileReferenceObject* fileReference)
{
    // The argument is tested before the privileges: a missing File gives ArgumentError 2007 even
    // to code that lacks the file privilege.
    FileReferenceObject* file = requiredFileReference(self, fileReference);
    FileNativeEnvironment env(self);
    takeFileResult(self, tapestry::checkPrivilege(env.privileges(), tapestry::FilePrivilege::kFile));
    takeFileResult(self, file->record().pathCheck(env.privileges()));
}

void File_static__checkUpdateFor(FileClass* self, FileReferenceObject* fileReference)
{
    FileReferenceObject* file = requiredFileReference(self, fileReference);
    FileNativeEnvironment env(self);
    takeFileResult(self, tapestry::checkPrivilege(env.privileges(), tapestry::FilePrivilege::kFile));
    takeFileResult(self, file->record().writeCheck(env.privileges()));
}

String* File_static_initUserDir(FileClass* self)
{
    return fileText(self, takeFileResult(self, tapestry::FileStatics::userDirectory(tapestry::threadFileSystem())));
}

String* File_static_initDocumentsDir(FileClass* self)
{
    return fileText(
        self, takeFileResult(self, tapestry::FileStatics::documentsDirectory(tapestry::threadFileSystem())));
}

String* File_static_initDesktopDir(FileClass* self)
{
    return fileText(self, takeFileResult(self, tapestry::FileStatics::desktopDirectory(tapestry::threadFileSystem())));
}

String* File_static_initCacheDir(FileClass* self)
{
    return fileText(self, takeFileResult(self, tapestry::FileStatics::cacheDirectory(tapestry::threadFileSystem())));
}

String* File_static__getAppId(FileClass* self)
{
    return fileText(self, tapestry::fileApplicationInfo(self).applicationId);
}
String* File_static__getPubId(FileClass* self)
{
    return fileText(self, tapestry::fileApplicationInfo(self).publisherId);
}

String* File_static_initAppDataDirRoot(FileClass* self)
{
    return fileText(
        self, takeFileResult(self, tapestry::FileStatics::applicationDataDirectoryRoot(tapestry::threadFileSystem())));
}

String* File_static_initAppResourceDir(FileClass* self)
{
    FileNativeEnvironment env(self);
    // The path is made known only to code that holds the file privilege; the check raises before
    // the directory is read.
    takeFileResult(self, tapestry::checkPrivilege(env.privileges(), tapestry::FilePrivilege::kFile));
    return fileText(self, tapestry::fileApplicationInfo(self).resourceDirectory);
}

String* File_static__createTempFile(FileClass* self)
{
    FileNativeEnvironment env(self);
    return fileText(self, takeFileResult(self, tapestry::FileStatics::createTempFile(env.files(), env.privileges())));
}

String* File_static__createTempDirectory(FileClass* self)
{
    FileNativeEnvironment env(self);
    return fileText(
        self, takeFileResult(self, tapestry::FileStatics::createTempDirectory(env.files(), env.privileges())));
}

ArrayObject* File_static_getRootDirectories(FileClass* self)
{
    FileNativeEnvironment env(self);
    std::vector<std::string> roots
        = takeFileResult(self, tapestry::FileStatics::rootDirectories(env.files(), env.privileges()));
    ArrayObject* list = ArrayClass::of(self->toplevel())->newArrayWithCapacity(static_cast<uint32_t>(roots.size()));
    // A root has no parent File to inherit from, so newFile's default flags and redline apply,
    // unlike in a directory listing.
    for (const std::string& root : roots)
        list->push(FileReferenceObject::newFile(self, &root)->toAtom());
    return list;
}

String* File_static_urlFromPath(FileClass* self, String* path)
{
    if (!path)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassArgumentError, kErrorNullParameter, { "path" });
    return fileText(self,
        takeFileResult(self, tapestry::FileStatics::urlFromPath(tapestry::threadFileSystem(), utf8Text(path), 0)));
}

String* File_static_pathFromUrl(FileClass* self, String* url)
{
    if (!url)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassArgumentError, kErrorNullParameter, { "url" });
    return fileText(self, takeFileResult(self, tapestry::FileStatics::pathFromUrl(utf8Text(url), 0)));
}

// ---- File: instance natives ----

void File__setFileInfo(FileReferenceObject* self, String* path, uint32_t flags, uint32_t redline)
{
    if (!path)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassArgumentError, kErrorNullParameter, { "path" });
    // Only the record is changed here. A transfer request that already exists picks up the new
    // path the next time request() is called.
    self->record().setFileInfo(utf8Text(path), static_cast<int32_t>(flags), static_cast<int32_t>(redline));
    // The object's own context is noted now, so later events have one to be heard in even before
    // any transfer has begun.
    self->takeRequestContext(true);
}

bool File__exists(FileReferenceObject* self)
{
    FileNativeEnvironment env(self);
    return takeFileResult(self, self->record().exists(env.get()));
}

bool File__isHidden(FileReferenceObject* self)
{
    FileNativeEnvironment env(self);
    return takeFileResult(self, self->record().isHidden(env.get()));
}

bool File__isDirectory(FileReferenceObject* self)
{
    FileNativeEnvironment env(self);
    return takeFileResult(self, self->record().isDirectory(env.get()));
}

bool File__isPackage(FileReferenceObject* self)
{
    FileNativeEnvironment env(self);
    return takeFileResult(self, self->record().isPackage(env.get()));
}

bool File__isSymbolicLink(FileReferenceObject* self)
{
    FileNativeEnvironment env(self);
    return takeFileResult(self, self->record().isSymbolicLink(env.get()));
}

void File__cancel(FileReferenceObject* self)
{
    // A File can have two kinds of work under way: the record's background operation and a
    // transfer of its FileReference side. Both are stopped.
    self->cancelAsync();
    FileReference_cancel(self);
}

String* File__getCanonicalPath(FileReferenceObject* self)
{
    FileNativeEnvironment env(self);
    return fileText(self, takeFileResult(self, self->record().canonicalPath(env.get())));
}

namespace {

void refuseFileBrowse(FileReferenceObject* self)
{
    FileNativeEnvironment env(self);
    self->record().browse(env.isRootPlayer());
}

} // namespace

void File_browseForOpen(FileReferenceObject* self, String*, ArrayObject*) { refuseFileBrowse(self); }
void File_browseForOpenMultiple(FileReferenceObject* self, String*, ArrayObject*) { refuseFileBrowse(self); }
void File_browseForSave(FileReferenceObject* self, String*) { refuseFileBrowse(self); }
void File_browseForDirectory(FileReferenceObject* self, String*) { refuseFileBrowse(self); }

void File_deleteFile(FileReferenceObject* self)
{
    FileNativeEnvironment env(self);
    takeFileResult(self, self->record().deleteFile(env.get()));
}

void File_deleteFileAsync(FileReferenceObject* self)
{
    FileNativeEnvironment env(self);
    // A refusal at the start is raised here as a script error; a failure later, in the background,
    // arrives as an ioError event through onIOError. The other asynchronous natives below work the
    // same way.
    takeFileResult(self, self->startAsync([&] { return self->record().deleteFileAsync(env.get()); }));
}

void File_deleteDirectory(FileReferenceObject* self, bool deleteDirectoryContents)
{
    FileNativeEnvironment env(self);
    takeFileResult(self, self->record().deleteDirectory(env.get(), deleteDirectoryContents));
}

void File_deleteDirectoryAsync(FileReferenceObject* self, bool deleteDirectoryContents)
{
    FileNativeEnvironment env(self);
    takeFileResult(self,
        self->startAsync([&] { return self->record().deleteDirectoryAsync(env.get(), deleteDirectoryContents); }));
}

void File_copyTo(FileReferenceObject* self, FileReferenceObject* newLocation, bool overwrite)
{
    FileNativeEnvironment env(self);
    takeFileResult(self, self->record().copyTo(env.get(), fileRecordOrNull(newLocation), overwrite));
}

void File_copyToAsync(FileReferenceObject* self, FileReferenceObject* newLocation, bool overwrite)
{
    FileNativeEnvironment env(self);
    takeFileResult(self, self->startAsync([&] {
        return self->record().copyToAsync(env.get(), fileRecordOrNull(newLocation), overwrite);
    }));
}

void File_moveTo(FileReferenceObject* self, FileReferenceObject* newLocation, bool overwrite)
{
    FileNativeEnvironment env(self);
    takeFileResult(self, self->record().moveTo(env.get(), fileRecordOrNull(newLocation), overwrite));
}

void File_moveToAsync(FileReferenceObject* self, FileReferenceObject* newLocation, bool overwrite)
{
    FileNativeEnvironment env(self);
    takeFileResult(self, self->startAsync([&] {
        return self->record().moveToAsync(env.get(), fileRecordOrNull(newLocation), overwrite);
    }));
}

void File_moveToTrash(FileReferenceObject* self)
{
    FileNativeEnvironment env(self);
    takeFileResult(self, self->record().moveToTrash(env.get()));
}

void File_moveToTrashAsync(FileReferenceObject* self)
{
    FileNativeEnvironment env(self);
    takeFileResult(self, self->startAsync([&] { return self->record().moveToTrashAsync(env.get()); }));
}

void File_createDirectory(FileReferenceObject* self)
{
    FileNativeEnvironment env(self);
    takeFileResult(self, self->record().createDirectory(env.get()));
}

ArrayObject* File_getDirectoryListing(FileReferenceObject* self)
{
    FileNativeEnvironment env(self);
    std::vector<std::string> paths = takeFileResult(self, self->record().getDirectoryListing(env.get()));
    ArrayObject* list = ArrayClass::of(self->toplevel())->newArrayWithCapacity(static_cast<uint32_t>(paths.size()));
    // Taken once for the whole listing, since every entry gets the same values from this
    // directory.
    uint32_t flags = tapestry::FilePaths::scriptFlags(self->record());
    auto redline = static_cast<uint32_t>(self->record().redline());
    for (const std::string& path : paths)
        list->push(FileReferenceObject::newFile(self, &path, flags, redline)->toAtom());
    return list;
}

void File_getDirectoryListingAsync(FileReferenceObject* self)
{
    FileNativeEnvironment env(self);
    takeFileResult(self, self->startAsync([&] { return self->record().getDirectoryListingAsync(env.get()); }));
}

// No file icons on this platform.
Atom File_icon_get(FileReferenceObject*) { return nullObjectAtom; }

double File_spaceAvailable_get(FileReferenceObject* self)
{
    FileNativeEnvironment env(self);
    return takeFileResult(self, self->record().spaceAvailable(env.get()));
}

void File__openWithDefaultApplication(FileReferenceObject* self)
{
    FileNativeEnvironment env(self);
    takeFileResult(self, self->record().openWithDefaultApplication(env.get()));
}

bool File__isBlackListed(FileReferenceObject* self) { return self->record().isBlackListed(); }
void File__setDownloadedStatus(FileReferenceObject* self, bool value) { self->record().setDownloadedStatus(value); }
bool File__getDownloadedStatus(FileReferenceObject* self) { return self->record().downloadedStatus(); }

bool File_preventBackup_get(FileReferenceObject* self)
{
    FileNativeEnvironment env(self);
    // The answer is returned without takeFileResult, so this getter and its setter raise no file
    // error of their own.
    return self->record().preventBackup(env.get());
}

void File_preventBackup_set(FileReferenceObject* self, bool value)
{
    FileNativeEnvironment env(self);
    self->record().setPreventBackup(env.get(), value);
}

} // namespace mvmplus::api::native
