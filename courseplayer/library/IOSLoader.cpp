// qxIOSLoader: one course file, read from its local copy when there is one, otherwise loaded over
// HTTP (with retries of stream errors and the server error window), kept as bytes, inflated on
// request when it is a gzip file, and saved as the local copy after a remote load.

#include "courseplayer/library/LoaderSupport.h"

#include "courseplayer/library/GzipMember.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/FileStream.h"
#include "generated/api/ApiLibrary/Ids/HTTPStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/LoaderInfo.h"
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/Ids/URLRequestHeader.h"
#include "generated/api/ApiLibrary/Slots/URLLoader.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "generated/courseplayer/library/Ids/qxFileStream.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/library/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/library/Slots/qxFileStream.h"
#include "generated/courseplayer/library/Slots/qxIOSLoader.h"
#include "generated/courseplayer/library/qxIOSLoader.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
using tapestry::triggers::trace;
namespace course = tapestry::course;

namespace {

Atom manager(MethodEnv* env, EventDispatcherObject* self)
{
    return A(slots<qxIOSLoaderInstanceSlots>(env, self)->m_oLoadManager);
}

// Whether the local copy lives in the documents folder.
bool inDocuments(MethodEnv* env, EventDispatcherObject* self)
{
    if ((slots<qxIOSLoaderInstanceSlots>(env, self)->m_bStoreInDocuments != 0))
        return true;
    Atom owner = manager(env, self);
    return !isNothing(owner) && mvmplus::atomToBoolean(get(env, Member::qxLoadManager_LocalViewing, owner));
}

std::u16string copyName(MethodEnv* env, EventDispatcherObject* self)
{
    qxIOSLoaderInstanceSlots* iOSLoaderSlots = slots<qxIOSLoaderInstanceSlots>(env, self);
    return units(iOSLoaderSlots->m_strProjectId) + u"/" + units(iOSLoaderSlots->m_strUrl);
}
// The File of the local copy (GetFile of the copy's name), or null when the name resolves to no file.
Atom copyFile(MethodEnv* env, EventDispatcherObject* self)
{
    return call(env, Member::qxIOSLoader_GetFile, self->toAtom(), stringAtom(newText(env, copyName(env, self))));
}
bool exists(MethodEnv* env, Atom file)
{
    return !isNothing(file) && mvmplus::atomToBoolean(get(env, api::Member::File_exists, file));
}

void dispatchNew(MethodEnv* env, EventDispatcherObject* self, const char* type)
{
    course::dispatch(env, self->toAtom(), course::newEvent(env, type));
}

// A URL for the trace: without the content token a Tin Can content URL carries.
std::u16string traceableUrl(const std::u16string& url)
{
    size_t token = url.find(u"content_token=");
    if (token == std::u16string::npos)
        return url;
    size_t end = url.find(u'&', token);
    std::u16string out = url.substr(0, token + 14);
    if (end != std::u16string::npos)
        out += url.substr(end);
    return out;
}

void closeQuietly(MethodEnv* env, Atom closable)
{
    if (!isNothing(closable))
        course::attempt(env, [&] { call(env, api::Member::URLLoader_close, closable); });
}

// A new queued file stream with the listeners given, opened on the path.
using Handler = mvmplus::MethodRef<LibraryTag, 1, 1>;

Atom newStream(MethodEnv* env, EventDispatcherObject* self,
    std::initializer_list<std::pair<const char*, const Handler*>> listeners)
{
    Atom stream = construct(env, ClassNumber::qxFileStream);
    for (const auto& [type, method] : listeners)
        course::listen(env, stream, type, boundMethod(env, self, nullObjectAtom, *method));
    return stream;
}

// The file of a course-relative path in the documents folder or in the cache folder.
Atom resolvedPath(MethodEnv* env, bool documents, Atom path)
{
    return documents ? callStatic(env, Member::qxIOSPathUtils_static_ResolveDocPath, path)
                     : callStatic(env, Member::qxIOSPathUtils_static_ResolveCachePath, path);
}

// Runs a call on a queued file stream; true when the stream reported "fs_error" during it or the
// call raised an error.
bool failsDuring(MethodEnv* env, Atom stream, const std::function<void()>& call)
{
    double before = slotsOf<qxFileStreamInstanceSlots>(env, stream)->m_nErrorCount;
    bool raised = !course::attempt(env, call);
    return raised || slotsOf<qxFileStreamInstanceSlots>(env, stream)->m_nErrorCount != before;
}

} // namespace

void qxIOSLoader_classInit(ClassClosure*, MethodEnv*) { }

void qxIOSLoader_constructor(
    EventDispatcherObject* self, BaseObject* loadManager, bool assetLoader, bool storeInDocuments, MethodEnv* env)
{
    qxIOSLoaderInstanceSlots* f = slots<qxIOSLoaderInstanceSlots>(env, self);
    storeString(self, &f->m_strUrl, newText(env, ""));
    storeString(self, &f->m_strProjectId, newText(env, ""));
    storeString(self, &f->m_strRemotePath, newText(env, ""));
    storeString(self, &f->m_strContentEndPoint, newText(env, ""));
    storeString(self, &f->m_strContentToken, newText(env, ""));
    store(self, &f->m_urlLoader, nullObjectAtom);
    store(self, &f->m_streamLoader, nullObjectAtom);
    store(self, &f->m_streamSaver, nullObjectAtom);
    store(self, &f->m_fileSaving, nullObjectAtom);
    store(self, &f->m_byteData, nullObjectAtom);
    store(self, &f->m_oLoadManager, nullObjectAtom);
    f->m_bAssetLoader = false;
    f->m_bLoading = false;
    f->m_bLoaded = false;
    f->m_bLoadError = false;
    f->m_bSaved = false;
    f->m_bSaving = false;
    f->m_bDestroyOnSaveComplete = false;
    f->m_bCompressed = false;
    f->m_bStoreInDocuments = false;
    f->m_bForceRemote = false;
    f->m_bResponseFail = false;
    f->m_bTinCanEnabled = false;
    f->m_bAutoSave = true;
    f->m_nReferenceCount = 0;
    f->m_nStatusCode = 0;
    f->m_nRetryCount = 0;
    constructBase(env, self, { nullObjectAtom });
    f->m_bStoreInDocuments = storeInDocuments;
    f->m_bAssetLoader = assetLoader;
    storeCoerced(self, &f->m_oLoadManager, A(loadManager));
    if (loadManager) {
        storeCoerced(self, &f->m_strProjectId, get(env, Member::qxLoadManager_ProjectId, loadManager->toAtom()));
        storeCoerced(self, &f->m_strRemotePath, get(env, Member::qxLoadManager_RemotePath, loadManager->toAtom()));
    }
}

bool qxIOSLoader_AutoSave_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxIOSLoaderInstanceSlots>(env, self)->m_bAutoSave != 0);
}
void qxIOSLoader_AutoSave_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    slots<qxIOSLoaderInstanceSlots>(env, self)->m_bAutoSave = value;
}
bool qxIOSLoader_ForceRemote_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxIOSLoaderInstanceSlots>(env, self)->m_bForceRemote != 0);
}
void qxIOSLoader_ForceRemote_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    slots<qxIOSLoaderInstanceSlots>(env, self)->m_bForceRemote = value;
}
bool qxIOSLoader_Compressed_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxIOSLoaderInstanceSlots>(env, self)->m_bCompressed != 0);
}
void qxIOSLoader_Compressed_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    slots<qxIOSLoaderInstanceSlots>(env, self)->m_bCompressed = value;
}
int32_t qxIOSLoader_ReferenceCount_get(EventDispatcherObject* self, MethodEnv* env)
{
    return static_cast<int32_t>(slots<qxIOSLoaderInstanceSlots>(env, self)->m_nReferenceCount);
}
void qxIOSLoader_ReferenceCount_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    slots<qxIOSLoaderInstanceSlots>(env, self)->m_nReferenceCount = value;
}
bool qxIOSLoader_Saved_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxIOSLoaderInstanceSlots>(env, self)->m_bSaved != 0);
}
bool qxIOSLoader_Saving_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxIOSLoaderInstanceSlots>(env, self)->m_bSaving != 0);
}
bool qxIOSLoader_Loaded_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxIOSLoaderInstanceSlots>(env, self)->m_bLoaded != 0);
}
bool qxIOSLoader_Loading_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxIOSLoaderInstanceSlots>(env, self)->m_bLoading != 0);
}
bool qxIOSLoader_LoadError_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxIOSLoaderInstanceSlots>(env, self)->m_bLoadError != 0);
}

void qxIOSLoader_InitializePaths(EventDispatcherObject* self, String* projectId, String* remotePath, bool tinCanEnabled,
    String* contentEndPoint, String* contentToken, MethodEnv* env)
{
    qxIOSLoaderInstanceSlots* f = slots<qxIOSLoaderInstanceSlots>(env, self);
    storeCoerced(self, &f->m_strProjectId, A(projectId));
    storeCoerced(self, &f->m_strRemotePath, A(remotePath));
    f->m_bTinCanEnabled = tinCanEnabled;
    storeCoerced(self, &f->m_strContentEndPoint, A(contentEndPoint));
    storeCoerced(self, &f->m_strContentToken, A(contentToken));
}

void qxIOSLoader_Initialize(EventDispatcherObject* self, BaseObject* loadManager, MethodEnv* env)
{
    qxIOSLoaderInstanceSlots* f = slots<qxIOSLoaderInstanceSlots>(env, self);
    storeCoerced(self, &f->m_oLoadManager, A(loadManager));
    if (!loadManager)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    storeCoerced(self, &f->m_strProjectId, get(env, Member::qxLoadManager_ProjectId, loadManager->toAtom()));
    storeCoerced(self, &f->m_strRemotePath, get(env, Member::qxLoadManager_RemotePath, loadManager->toAtom()));
}

String* qxIOSLoader_FileName_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxIOSLoaderInstanceSlots>(env, self)->m_strUrl));
}
void qxIOSLoader_FileName_set(EventDispatcherObject* self, String* value, MethodEnv* env)
{
    storeCoerced(self, &slots<qxIOSLoaderInstanceSlots>(env, self)->m_strUrl, A(value));
}
String* qxIOSLoader_ProjectId_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxIOSLoaderInstanceSlots>(env, self)->m_strProjectId));
}

String* qxIOSLoader_RemoteUrl_get(EventDispatcherObject* self, MethodEnv* env)
{
    qxIOSLoaderInstanceSlots* f = slots<qxIOSLoaderInstanceSlots>(env, self);
    std::u16string url = units(f->m_strUrl);
    std::u16string remote = units(f->m_strRemotePath);
    Atom owner = manager(env, self);
    if (!isNothing(owner)) {
        if (mvmplus::atomToBoolean(get(env, Member::qxLoadManager_TinCanEnabled, owner)))
            return textOrNull(
                env, call(env, Member::qxLoadManager_GetEndPointURL, owner, A(f->m_strUrl), A(f->m_strRemotePath)));
    } else {
        std::u16string endPoint = units(f->m_strContentEndPoint);
        if ((f->m_bTinCanEnabled != 0) && !endPoint.empty())
            return newText(env, endPoint + url + u"?content_token=" + units(f->m_strContentToken));
    }
    return newText(env, remote + url);
}

// ---- the local copy ----

tapestry::FileReferenceObject* qxIOSLoader_GetFile(EventDispatcherObject* self, String* path, MethodEnv* env)
{
    return objectOf<tapestry::FileReferenceObject>(resolvedPath(env, inDocuments(env, self), A(path)));
}

bool qxIOSLoader_IsLocal(EventDispatcherObject* self, MethodEnv* env) { return exists(env, copyFile(env, self)); }

String* qxIOSLoader_GetLocalPath(EventDispatcherObject* self, MethodEnv* env)
{
    Atom file = copyFile(env, self);
    return isNothing(file) ? nullptr : textOrNull(env, get(env, api::Member::File_nativePath, file));
}

String* qxIOSLoader_IOSUrl_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom file = copyFile(env, self);
    return isNothing(file) ? nullptr : textOrNull(env, get(env, api::Member::File_url, file));
}

bool qxIOSLoader_static_IsFileLocal(
    ClassClosure*, String* projectId, String* fileName, bool inDocumentsFolder, MethodEnv* env)
{
    auto text = [&](String* part) { return part ? textOf(env, A(part)) : std::u16string(); };
    String* name = newText(env, text(projectId) + u"/" + text(fileName));
    return exists(env, resolvedPath(env, inDocumentsFolder, stringAtom(name)));
}

void qxIOSLoader_LoadLocal(EventDispatcherObject* self, tapestry::FileReferenceObject* fileObject, MethodEnv* env)
{
    Atom file = A(fileObject);
    Atom stream = newStream(env, self, { { "fs_load_complete", &Member::qxIOSLoader_HandleLoadCompleteLocal } });
    storeCoerced(self, &slots<qxIOSLoaderInstanceSlots>(env, self)->m_streamLoader, stream);
    // A failed open is reported at once, inside openAsync; the loader takes that report on the next
    // frame, as it takes a successful read, so that "complete" never arrives inside Load.
    if (failsDuring(
            env, stream, [&] { call(env, api::Member::FileStream_openAsync, stream, file, textAtom(env, "read")); }))
        call(env, Member::qxFileStream_DispatchOnFrame, stream, course::newEvent(env, "fs_error"));
    course::listen(
        env, stream, "fs_error", boundMethod(env, self, nullObjectAtom, Member::qxIOSLoader_HandleLoadCompleteLocal));
}

void qxIOSLoader_HandleLoadCompleteLocal(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    qxIOSLoaderInstanceSlots* f = slots<qxIOSLoaderInstanceSlots>(env, self);
    Atom stream = A(f->m_streamLoader);
    if (units(textOrNull(env, get(env, api::Member::Event_type, A(event)))) == u"fs_error") {
        f->m_bLoadError = true;
        trace(env, u"ERROR: Cannot load the local file: " + units(f->m_strUrl) + u" : " + units(f->m_strProjectId));
    } else {
        mvmplus::ByteArrayObject* bytes = course::newByteArray(env);
        call(env, api::Member::FileStream_readBytes, stream, A(bytes), Ai(env, 0), Ai(env, 0));
        bytes->buffer().setPosition(0);
        storeCoerced(self, &f->m_byteData, A(bytes));
        call(env, api::Member::URLLoader_close, stream);
        store(self, &f->m_streamLoader, nullObjectAtom);
    }
    dispatchNew(env, self, "complete");
    f->m_bLoaded = true;
}

namespace {

// Opens a new saver on the path for writing and writes the loaded bytes: the save of SaveLocal and
// SaveLocalPath. Answers how far it came.
enum class SaveStep { Started, OpenFailed, WriteFailed, CleanupFailed };

SaveStep startSave(MethodEnv* env, EventDispatcherObject* self, Atom file)
{
    qxIOSLoaderInstanceSlots* iOSLoaderSlots = slots<qxIOSLoaderInstanceSlots>(env, self);
    Atom stream = nullObjectAtom;
    bool openFailed = !course::attempt(env, [&] {
        stream = newStream(env, self, { { "fs_save_complete", &Member::qxIOSLoader_HandleSaveComplete } });
        storeCoerced(self, &iOSLoaderSlots->m_streamSaver, stream);
    });
    storeCoerced(self, &iOSLoaderSlots->m_fileSaving, file);
    if (openFailed || failsDuring(env, stream, [&] {
            call(env, api::Member::FileStream_openAsync, stream, file, textAtom(env, "write"));
        }))
        return SaveStep::OpenFailed;
    iOSLoaderSlots->m_bSaving = true;
    if (!failsDuring(env, stream, [&] {
            call(
                env, api::Member::FileStream_writeBytes, stream, A(iOSLoaderSlots->m_byteData), Ai(env, 0), Ai(env, 0));
        }))
        return SaveStep::Started;
    bool cleaned = course::attempt(env, [&] {
        call(env, api::Member::URLLoader_close, stream);
        call(env, api::Member::File_deleteFile, file);
    });
    return cleaned ? SaveStep::WriteFailed : SaveStep::CleanupFailed;
}

void giveUpSaving(MethodEnv* env, EventDispatcherObject* self)
{
    Atom owner = manager(env, self);
    if (!isNothing(owner))
        set(env, Member::qxLoadManager_UseRemote, owner, trueAtom);
}

} // namespace

bool qxIOSLoader_SaveLocal(EventDispatcherObject* self, MethodEnv* env)
{
    qxIOSLoaderInstanceSlots* f = slots<qxIOSLoaderInstanceSlots>(env, self);
    bool started = false;
    Atom owner = manager(env, self);
    if (!isNothing(owner) && mvmplus::atomToBoolean(get(env, Member::qxLoadManager_UseRemote, owner))) {
        // saving has been given up for this course
    } else if (!f->m_byteData) {
        trace(env, u"BYTE DATA NULL");
    } else if (Atom file = copyFile(env, self);
               units(f->m_strProjectId).empty() || isNothing(file) || exists(env, file)) {
        // no course folder, no place inside it, or the copy is there already
    } else {
        switch (startSave(env, self, file)) {
        case SaveStep::Started:
            started = true;
            break;
        case SaveStep::WriteFailed:
            trace(env, u"ERROR: Could not write to the file.  You may be low on disk space 1");
            giveUpSaving(env, self);
            break;
        case SaveStep::CleanupFailed:
            trace(env, u"ERROR: Could not write to the file.  You may be low on disk space 1");
            [[fallthrough]];
        case SaveStep::OpenFailed:
            giveUpSaving(env, self);
            trace(env, u"ERROR: Could not create and open the file.  You may be low on disk space 2");
            break;
        }
    }
    if (!started && (f->m_bDestroyOnSaveComplete != 0))
        call(env, Member::qxIOSLoader_Destroy, self->toAtom());
    return started;
}

void qxIOSLoader_SaveLocalPath(EventDispatcherObject* self, String* relative, MethodEnv* env)
{
    Atom file = call(env, Member::qxIOSLoader_GetFile, self->toAtom(), A(relative));
    if (isNothing(file))
        return; // a path that resolves to no file is never written
    SaveStep step = startSave(env, self, file);
    if (step == SaveStep::OpenFailed) {
        closeQuietly(env, A(slots<qxIOSLoaderInstanceSlots>(env, self)->m_streamSaver));
        course::attempt(env, [&] { call(env, api::Member::File_deleteFile, file); });
    }
    if (step != SaveStep::Started)
        trace(env, u"ERROR: Could not write to the file.  You may be low on disk space 1");
}

// Closing the saver hands the last buffered bytes to the file; when that fails the file is short of
// the bytes, so it is deleted rather than kept as a local copy that would be read from then on.
void qxIOSLoader_HandleSaveComplete(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    qxIOSLoaderInstanceSlots* f = slots<qxIOSLoaderInstanceSlots>(env, self);
    Atom saver = A(f->m_streamSaver);
    if (isNothing(saver) || course::attempt(env, [&] { call(env, api::Member::URLLoader_close, saver); })) {
        f->m_bSaved = true;
    } else {
        trace(env, u"ERROR: Could not write to the file.  You may be low on disk space 1");
        Atom written = A(f->m_fileSaving);
        Atom copy = copyFile(env, self);
        bool isCopy = !isNothing(written) && !isNothing(copy)
            && units(textOrNull(env, get(env, api::Member::File_nativePath, written)))
                == units(textOrNull(env, get(env, api::Member::File_nativePath, copy)));
        if (!isNothing(written))
            course::attempt(env, [&] { call(env, api::Member::File_deleteFile, written); });
        if (isCopy)
            giveUpSaving(env, self);
    }
    dispatchNew(env, self, "complete");
    if (f->m_bDestroyOnSaveComplete)
        call(env, Member::qxIOSLoader_Destroy, self->toAtom());
}

void qxIOSLoader_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    qxIOSLoaderInstanceSlots* f = slots<qxIOSLoaderInstanceSlots>(env, self);
    Atom bytes = A(f->m_byteData);
    if (!isNothing(bytes)) {
        call(env, builtin::Member::ByteArray_clear, bytes);
        store(self, &f->m_byteData, nullObjectAtom);
    }
    Atom reader = A(f->m_streamLoader);
    if (!isNothing(reader)) {
        closeQuietly(env, reader);
        course::unlisten(env, reader, "fs_load_complete",
            boundMethod(env, self, nullObjectAtom, Member::qxIOSLoader_HandleLoadCompleteLocal));
        course::unlisten(env, reader, "fs_error",
            boundMethod(env, self, nullObjectAtom, Member::qxIOSLoader_HandleLoadCompleteLocal));
        store(self, &f->m_streamLoader, nullObjectAtom);
    }
    Atom remote = A(f->m_urlLoader);
    if (!isNothing(remote)) {
        closeQuietly(env, remote);
        course::unlisten(
            env, remote, "ioError", boundMethod(env, self, nullObjectAtom, Member::qxIOSLoader_HandleLoadComplete));
        course::unlisten(
            env, remote, "complete", boundMethod(env, self, nullObjectAtom, Member::qxIOSLoader_HandleLoadComplete));
        store(self, &f->m_urlLoader, nullObjectAtom);
    }
    Atom saver = A(f->m_streamSaver);
    if (!isNothing(saver)) {
        closeQuietly(env, saver);
        course::unlisten(env, saver, "fs_save_complete",
            boundMethod(env, self, nullObjectAtom, Member::qxIOSLoader_HandleSaveComplete));
        store(self, &f->m_streamSaver, nullObjectAtom);
    }
    store(self, &f->m_fileSaving, nullObjectAtom);
}

void qxIOSLoader_DestroyOnSaveComplete(EventDispatcherObject* self, MethodEnv* env)
{
    slots<qxIOSLoaderInstanceSlots>(env, self)->m_bDestroyOnSaveComplete = true;
}

void qxIOSLoader_Release(EventDispatcherObject* self, MethodEnv* env)
{
    Atom owner = manager(env, self);
    if (isNothing(owner))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    call(env, Member::qxLoadManager_ReleaseLoader, owner, self->toAtom());
}

// ---- loading ----

void qxIOSLoader_Load(EventDispatcherObject* self, MethodEnv* env)
{
    qxIOSLoaderInstanceSlots* f = slots<qxIOSLoaderInstanceSlots>(env, self);
    if ((f->m_bLoading != 0) || (f->m_bLoaded != 0))
        return;
    f->m_bLoading = true;
    Atom file = copyFile(env, self);
    bool local = exists(env, file) && !units(f->m_strProjectId).empty() && !(f->m_bForceRemote != 0);
    if (local)
        call(env, Member::qxIOSLoader_LoadLocal, self->toAtom(), file);
    else
        call(env, Member::qxIOSLoader_LoadRemote, self->toAtom());
}

void qxIOSLoader_LoadRemote(EventDispatcherObject* self, MethodEnv* env)
{
    qxIOSLoaderInstanceSlots* f = slots<qxIOSLoaderInstanceSlots>(env, self);
    f->m_bResponseFail = false;
    trace(env, traceableUrl(textOf(env, get(env, Member::qxIOSLoader_RemoteUrl, self->toAtom()))));
    Atom request = construct(env, api::Type::URLRequest, get(env, Member::qxIOSLoader_RemoteUrl, self->toAtom()));
    set(env, api::Member::URLRequest_cacheResponse, request, falseAtom);
    if (f->m_bCompressed) {
        Atom headers = get(env, api::Member::URLRequest_requestHeaders, request);
        push(env, headers,
            construct(env, api::Type::URLRequestHeader, textAtom(env, "Accept-Encoding"), textAtom(env, "identity")));
        set(env, api::Member::URLRequest_requestHeaders, request, headers);
    }
    Atom loader = construct(env, api::Type::URLLoader);
    storeCoerced(self, &f->m_urlLoader, loader);
    storeString(objectOf<BaseObject>(loader), &slotsOf<api::URLLoaderInstanceSlots>(env, loader)->dataFormat,
        newText(env, "binary"));
    course::listen(
        env, loader, "ioError", boundMethod(env, self, nullObjectAtom, Member::qxIOSLoader_HandleLoadComplete));
    course::listen(
        env, loader, "complete", boundMethod(env, self, nullObjectAtom, Member::qxIOSLoader_HandleLoadComplete));
    course::listen(
        env, loader, "httpResponseStatus", boundMethod(env, self, nullObjectAtom, Member::qxIOSLoader_HandleStatus));
    call(env, api::Member::URLLoader_load, loader, request);
}

void qxIOSLoader_HandleStatus(EventDispatcherObject* self, generated::HTTPStatusEventObject* event, MethodEnv* env)
{
    qxIOSLoaderInstanceSlots* f = slots<qxIOSLoaderInstanceSlots>(env, self);
    Atom status = get(env, api::Member::HTTPStatusEvent_status, A(reinterpret_cast<BaseObject*>(event)));
    double code = toNumber(status);
    if (code != 401 && code != 403 && code != 404)
        return;
    f->m_bResponseFail = true;
    trace(env, u"FAILED AUTHENTICATION: " + units(f->m_strUrl) + u" : " + textOf(env, status));
    storeCoerced(self, &f->m_nStatusCode, status);
}

void qxIOSLoader_HandleLoadComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    qxIOSLoaderInstanceSlots* f = slots<qxIOSLoaderInstanceSlots>(env, self);
    Atom loader = A(f->m_urlLoader);
    if (!isNothing(loader)) {
        course::unlisten(
            env, loader, "ioError", boundMethod(env, self, nullObjectAtom, Member::qxIOSLoader_HandleLoadComplete));
        course::unlisten(
            env, loader, "complete", boundMethod(env, self, nullObjectAtom, Member::qxIOSLoader_HandleLoadComplete));
    }
    std::u16string name = units(f->m_strUrl);
    if (course::isIOErrorEvent(env, A(event))) {
        closeQuietly(env, loader);
        store(self, &f->m_urlLoader, nullObjectAtom);
        int32_t retries = static_cast<int32_t>(f->m_nRetryCount);
        if (toNumber(get(env, builtin::Member::Error_errorID, A(event))) == 2032 && retries <= 2) {
            trace(env, u"WARNING: Cannot load the file: " + name + u" : Retry: " + numberText(env, retries));
            f->m_nRetryCount = retries + 1;
            call(env, Member::qxIOSLoader_LoadRemote, self->toAtom());
            return;
        }
        trace(env, u"WARNING: Cannot load the file: " + name + u" : ios");
        f->m_bLoaded = true;
        f->m_bLoadError = true;
        Atom owner = manager(env, self);
        if (!isNothing(owner) && !mvmplus::atomToBoolean(get(env, Member::qxLoadManager_LocalViewing, owner))) {
            Atom window = construct(env, ClassNumber::iosError,
                { get(env, Member::qxLoadManager_Player, owner), Ai(env, 8), textAtom(env, "") });
            course::listen(env, window, "error_closed",
                boundMethod(env, self, nullObjectAtom, Member::qxIOSLoader_HandleServerErrClosedRetry));
            return;
        }
        course::dispatch(env, self->toAtom(), course::newIOErrorEvent(env, ""));
        return;
    }
    if (f->m_bResponseFail) {
        f->m_bLoaded = true;
        f->m_bLoadError = true;
        bool missing = f->m_nStatusCode == 404;
        course::dispatch(env, self->toAtom(), course::newIOErrorEvent(env, missing ? "" : "forbidden"));
        return;
    }
    f->m_bLoadError = false;
    storeCoerced(self, &f->m_byteData, slotsOf<api::URLLoaderInstanceSlots>(env, loader)->data);
    closeQuietly(env, loader);
    store(self, &f->m_urlLoader, nullObjectAtom);
    if (f->m_bAutoSave) {
        if (!mvmplus::atomToBoolean(call(env, Member::qxIOSLoader_SaveLocal, self->toAtom()))) {
            if (!units(f->m_strProjectId).empty())
                trace(env, u"ERROR: Save failed, continuing without save: " + name);
            dispatchNew(env, self, "complete");
        }
    } else {
        dispatchNew(env, self, "complete");
    }
    f->m_bLoaded = true;
}

void qxIOSLoader_HandleServerErrClosedRetry(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom window = get(env, api::Member::Event_target, A(event));
    course::unlisten(env, window, "error_closed",
        boundMethod(env, self, nullObjectAtom, Member::qxIOSLoader_HandleServerErrClosedRetry));
    double button = toNumber(get(env, Member::iosError_SelectedButton, window));
    if (button == 1)
        call(env, Member::qxIOSLoader_LoadRemote, self->toAtom());
    else if (button == 0)
        call(env, Member::qxLoadManager_ShowCourseExplorer, manager(env, self));
}

// ---- the bytes ----

// A gzip file's bytes after its fixed 10-byte header are copied out of the stored bytes (their
// position moved to 10) and inflated; the header, the optional fields and the trailer are all
// checked, so a file that does not hold exactly what its trailer says is never passed on.
mvmplus::ByteArrayObject* qxIOSLoader_ByteData_get(EventDispatcherObject* self, MethodEnv* env)
{
    qxIOSLoaderInstanceSlots* f = slots<qxIOSLoaderInstanceSlots>(env, self);
    Atom stored = A(f->m_byteData);
    if (!(f->m_bCompressed != 0))
        return objectOf<mvmplus::ByteArrayObject>(stored);
    if (isNothing(stored))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    set(env, builtin::Member::ByteArray_position, stored, Ai(env, 10));
    mvmplus::ByteArrayObject* rest = course::newByteArray(env);
    call(env, builtin::Member::ByteArray_readBytes, stored, A(rest), Ai(env, 0),
        get(env, builtin::Member::ByteArray_bytesAvailable, stored));
    const mvmplus::ByteArrayBuffer& buffer = objectOf<mvmplus::ByteArrayObject>(stored)->buffer();
    std::vector<uint8_t> inflated;
    bool accepted = rest->buffer().length() == 0
        || course::inflateGzip(buffer.data(), rest->buffer().data(), rest->buffer().length(), inflated);
    if (!accepted) {
        trace(env, u"Could not decompress: " + units(f->m_strUrl));
        f->m_bCompressed = false;
        return objectOf<mvmplus::ByteArrayObject>(stored);
    }
    return course::newByteArray(env, inflated);
}

Atom qxIOSLoader_Data_get(EventDispatcherObject* self, MethodEnv* env)
{
    return get(env, Member::qxIOSLoader_ByteData, self->toAtom());
}

} // namespace mvmplus::courseplayer::compiled
