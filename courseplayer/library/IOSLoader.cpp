// qxIOSLoader: one course file, read from its local copy when there is one, otherwise loaded over
// HTTP (with retries of stream errors and the server error window), kept as bytes, inflated on
// request when it is a gzip file, and saved as the local copy after a remote load.

#include "courseplayer/library/LoaderSupport.h"

#include "courseplayer/library/GzipMember.h"
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/Ids/URLRequestHeader.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "generated/courseplayer/library/Ids/qxFileStream.h"
#include "generated/courseplayer/library/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/library/qxIOSLoader.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
namespace course = tapestry::course;
using course::apiClass;

namespace {

std::u16string textOfField(MethodEnv* env, EventDispatcherObject* self, const char* name)
{
    return textField(env, self->toAtom(), name);
}
bool has(MethodEnv* env, EventDispatcherObject* self, const char* name) { return flag(env, self->toAtom(), name); }
Atom manager(MethodEnv* env, EventDispatcherObject* self) { return field(env, self, "m_oLoadManager"); }

// Whether the local copy lives in the documents folder.
bool inDocuments(MethodEnv* env, EventDispatcherObject* self)
{
    if (has(env, self, "m_bStoreInDocuments"))
        return true;
    Atom owner = manager(env, self);
    return !isNothing(owner) && flag(env, owner, "LocalViewing");
}

std::u16string copyName(MethodEnv* env, EventDispatcherObject* self)
{
    return textOfField(env, self, "m_strProjectId") + u"/" + textOfField(env, self, "m_strUrl");
}
// The File of the local copy (GetFile of the copy's name), or null when the name resolves to no file.
Atom copyFile(MethodEnv* env, EventDispatcherObject* self)
{
    return callMethod(env, self->toAtom(), "GetFile", { stringAtom(newText(env, copyName(env, self))) });
}
bool exists(MethodEnv* env, Atom file) { return !isNothing(file) && flag(env, file, "exists"); }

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
        course::attempt(env, [&] { callMethod(env, closable, "close"); });
}

// A new queued file stream with the listeners given, opened on the path.
Atom newStream(
    MethodEnv* env, EventDispatcherObject* self, std::initializer_list<std::pair<const char*, const char*>> listeners)
{
    Atom stream = construct(env, ClassNumber::qxFileStream);
    for (const auto& [type, method] : listeners)
        course::listen(env, stream, type, course::ownMethod(env, self, method));
    return stream;
}

// Runs a call on a queued file stream; true when the stream reported "fs_error" during it or the
// call raised an error.
bool failsDuring(MethodEnv* env, Atom stream, const std::function<void()>& call)
{
    double before = toNumber(getProperty(env, stream, "m_nErrorCount"));
    bool raised = !course::attempt(env, call);
    return raised || toNumber(getProperty(env, stream, "m_nErrorCount")) != before;
}

} // namespace

void qxIOSLoader_classInit(ClassClosure*, MethodEnv*) { }

void qxIOSLoader_constructor(
    EventDispatcherObject* self, BaseObject* loadManager, bool assetLoader, bool storeInDocuments, MethodEnv* env)
{
    for (const char* name :
        { "m_strUrl", "m_strProjectId", "m_strRemotePath", "m_strContentEndPoint", "m_strContentToken" })
        setField(env, self, name, textAtom(env, ""));
    for (const char* name :
        { "m_urlLoader", "m_streamLoader", "m_streamSaver", "m_fileSaving", "m_byteData", "m_oLoadManager" })
        setField(env, self, name, nullObjectAtom);
    for (const char* name : { "m_bAssetLoader", "m_bLoading", "m_bLoaded", "m_bLoadError", "m_bSaved", "m_bSaving",
             "m_bDestroyOnSaveComplete", "m_bCompressed", "m_bStoreInDocuments", "m_bForceRemote", "m_bResponseFail",
             "m_bTinCanEnabled" })
        setField(env, self, name, falseAtom);
    setField(env, self, "m_bAutoSave", trueAtom);
    for (const char* name : { "m_nReferenceCount", "m_nStatusCode", "m_nRetryCount" })
        setField(env, self, name, Ai(env, 0));
    constructBase(env, self, { nullObjectAtom });
    setField(env, self, "m_bStoreInDocuments", A(storeInDocuments));
    setField(env, self, "m_bAssetLoader", A(assetLoader));
    setField(env, self, "m_oLoadManager", A(loadManager));
    if (loadManager) {
        setField(env, self, "m_strProjectId", getProperty(env, loadManager->toAtom(), "ProjectId"));
        setField(env, self, "m_strRemotePath", getProperty(env, loadManager->toAtom(), "RemotePath"));
    }
}

bool qxIOSLoader_AutoSave_get(EventDispatcherObject* self, MethodEnv* env) { return has(env, self, "m_bAutoSave"); }
void qxIOSLoader_AutoSave_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    setField(env, self, "m_bAutoSave", A(value));
}
bool qxIOSLoader_ForceRemote_get(EventDispatcherObject* self, MethodEnv* env)
{
    return has(env, self, "m_bForceRemote");
}
void qxIOSLoader_ForceRemote_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    setField(env, self, "m_bForceRemote", A(value));
}
bool qxIOSLoader_Compressed_get(EventDispatcherObject* self, MethodEnv* env) { return has(env, self, "m_bCompressed"); }
void qxIOSLoader_Compressed_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    setField(env, self, "m_bCompressed", A(value));
}
int32_t qxIOSLoader_ReferenceCount_get(EventDispatcherObject* self, MethodEnv* env)
{
    return static_cast<int32_t>(toNumber(field(env, self, "m_nReferenceCount")));
}
void qxIOSLoader_ReferenceCount_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    setField(env, self, "m_nReferenceCount", Ai(env, value));
}
bool qxIOSLoader_Saved_get(EventDispatcherObject* self, MethodEnv* env) { return has(env, self, "m_bSaved"); }
bool qxIOSLoader_Saving_get(EventDispatcherObject* self, MethodEnv* env) { return has(env, self, "m_bSaving"); }
bool qxIOSLoader_Loaded_get(EventDispatcherObject* self, MethodEnv* env) { return has(env, self, "m_bLoaded"); }
bool qxIOSLoader_Loading_get(EventDispatcherObject* self, MethodEnv* env) { return has(env, self, "m_bLoading"); }
bool qxIOSLoader_LoadError_get(EventDispatcherObject* self, MethodEnv* env) { return has(env, self, "m_bLoadError"); }

void qxIOSLoader_InitializePaths(EventDispatcherObject* self, String* projectId, String* remotePath, bool tinCanEnabled,
    String* contentEndPoint, String* contentToken, MethodEnv* env)
{
    setField(env, self, "m_strProjectId", A(projectId));
    setField(env, self, "m_strRemotePath", A(remotePath));
    setField(env, self, "m_bTinCanEnabled", A(tinCanEnabled));
    setField(env, self, "m_strContentEndPoint", A(contentEndPoint));
    setField(env, self, "m_strContentToken", A(contentToken));
}

void qxIOSLoader_Initialize(EventDispatcherObject* self, BaseObject* loadManager, MethodEnv* env)
{
    setField(env, self, "m_oLoadManager", A(loadManager));
    if (!loadManager)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    setField(env, self, "m_strProjectId", getProperty(env, loadManager->toAtom(), "ProjectId"));
    setField(env, self, "m_strRemotePath", getProperty(env, loadManager->toAtom(), "RemotePath"));
}

String* qxIOSLoader_FileName_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strUrl"));
}
void qxIOSLoader_FileName_set(EventDispatcherObject* self, String* value, MethodEnv* env)
{
    setField(env, self, "m_strUrl", A(value));
}
String* qxIOSLoader_ProjectId_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strProjectId"));
}

String* qxIOSLoader_RemoteUrl_get(EventDispatcherObject* self, MethodEnv* env)
{
    std::u16string url = textOfField(env, self, "m_strUrl");
    std::u16string remote = textOfField(env, self, "m_strRemotePath");
    Atom owner = manager(env, self);
    if (!isNothing(owner)) {
        if (flag(env, owner, "TinCanEnabled"))
            return textOrNull(env,
                callMethod(env, owner, "GetEndPointURL",
                    { field(env, self, "m_strUrl"), field(env, self, "m_strRemotePath") }));
    } else {
        std::u16string endPoint = textOfField(env, self, "m_strContentEndPoint");
        if (has(env, self, "m_bTinCanEnabled") && !endPoint.empty())
            return newText(env, endPoint + url + u"?content_token=" + textOfField(env, self, "m_strContentToken"));
    }
    return newText(env, remote + url);
}

// ---- the local copy ----

tapestry::FileReferenceObject* qxIOSLoader_GetFile(EventDispatcherObject* self, String* path, MethodEnv* env)
{
    ClassClosure* paths = courseClass(env, ClassNumber::qxIOSPathUtils);
    return objectOf<tapestry::FileReferenceObject>(
        callMethod(env, paths->toAtom(), inDocuments(env, self) ? "ResolveDocPath" : "ResolveCachePath", { A(path) }));
}

bool qxIOSLoader_IsLocal(EventDispatcherObject* self, MethodEnv* env) { return exists(env, copyFile(env, self)); }

String* qxIOSLoader_GetLocalPath(EventDispatcherObject* self, MethodEnv* env)
{
    Atom file = copyFile(env, self);
    return isNothing(file) ? nullptr : textOrNull(env, getProperty(env, file, "nativePath"));
}

String* qxIOSLoader_IOSUrl_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom file = copyFile(env, self);
    return isNothing(file) ? nullptr : textOrNull(env, getProperty(env, file, "url"));
}

bool qxIOSLoader_static_IsFileLocal(
    ClassClosure*, String* projectId, String* fileName, bool inDocumentsFolder, MethodEnv* env)
{
    ClassClosure* paths = courseClass(env, ClassNumber::qxIOSPathUtils);
    auto text = [&](String* part) { return part ? textOf(env, A(part)) : std::u16string(); };
    String* name = newText(env, text(projectId) + u"/" + text(fileName));
    return exists(env,
        callMethod(
            env, paths->toAtom(), inDocumentsFolder ? "ResolveDocPath" : "ResolveCachePath", { stringAtom(name) }));
}

void qxIOSLoader_LoadLocal(EventDispatcherObject* self, tapestry::FileReferenceObject* fileObject, MethodEnv* env)
{
    Atom file = A(fileObject);
    Atom stream = newStream(env, self, { { "fs_load_complete", "HandleLoadCompleteLocal" } });
    setField(env, self, "m_streamLoader", stream);
    // A failed open is reported at once, inside openAsync; the loader takes that report on the next
    // frame, as it takes a successful read, so that "complete" never arrives inside Load.
    if (failsDuring(env, stream, [&] { callMethod(env, stream, "openAsync", { file, textAtom(env, "read") }); }))
        callMethod(env, stream, "DispatchOnFrame", { course::newEvent(env, "fs_error") });
    course::listen(env, stream, "fs_error", course::ownMethod(env, self, "HandleLoadCompleteLocal"));
}

void qxIOSLoader_HandleLoadCompleteLocal(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom stream = field(env, self, "m_streamLoader");
    if (textField(env, A(event), "type") == u"fs_error") {
        setField(env, self, "m_bLoadError", trueAtom);
        trace(env,
            u"ERROR: Cannot load the local file: " + textOfField(env, self, "m_strUrl") + u" : "
                + textOfField(env, self, "m_strProjectId"));
    } else {
        mvmplus::ByteArrayObject* bytes = course::newByteArray(env);
        callMethod(env, stream, "readBytes", { A(bytes), Ai(env, 0), Ai(env, 0) });
        bytes->buffer().setPosition(0);
        setField(env, self, "m_byteData", A(bytes));
        callMethod(env, stream, "close");
        setField(env, self, "m_streamLoader", nullObjectAtom);
    }
    dispatchNew(env, self, "complete");
    setField(env, self, "m_bLoaded", trueAtom);
}

namespace {

// Opens a new saver on the path for writing and writes the loaded bytes: the save of SaveLocal and
// SaveLocalPath. Answers how far it came.
enum class SaveStep { Started, OpenFailed, WriteFailed, CleanupFailed };

SaveStep startSave(MethodEnv* env, EventDispatcherObject* self, Atom file)
{
    Atom stream = nullObjectAtom;
    bool openFailed = !course::attempt(env, [&] {
        stream = newStream(env, self, { { "fs_save_complete", "HandleSaveComplete" } });
        setField(env, self, "m_streamSaver", stream);
    });
    setField(env, self, "m_fileSaving", file);
    if (openFailed || failsDuring(env, stream, [&] {
            callMethod(env, stream, "openAsync", { file, textAtom(env, "write") });
        }))
        return SaveStep::OpenFailed;
    setField(env, self, "m_bSaving", trueAtom);
    if (!failsDuring(env, stream, [&] {
            callMethod(env, stream, "writeBytes", { field(env, self, "m_byteData"), Ai(env, 0), Ai(env, 0) });
        }))
        return SaveStep::Started;
    bool cleaned = course::attempt(env, [&] {
        callMethod(env, stream, "close");
        callMethod(env, file, "deleteFile");
    });
    return cleaned ? SaveStep::WriteFailed : SaveStep::CleanupFailed;
}

void giveUpSaving(MethodEnv* env, EventDispatcherObject* self)
{
    Atom owner = manager(env, self);
    if (!isNothing(owner))
        setProperty(env, owner, "UseRemote", trueAtom);
}

} // namespace

bool qxIOSLoader_SaveLocal(EventDispatcherObject* self, MethodEnv* env)
{
    bool started = false;
    Atom owner = manager(env, self);
    if (!isNothing(owner) && flag(env, owner, "UseRemote")) {
        // saving has been given up for this course
    } else if (isNothing(field(env, self, "m_byteData"))) {
        trace(env, u"BYTE DATA NULL");
    } else if (Atom file = copyFile(env, self);
               textOfField(env, self, "m_strProjectId").empty() || isNothing(file) || exists(env, file)) {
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
    if (!started && has(env, self, "m_bDestroyOnSaveComplete"))
        callMethod(env, self->toAtom(), "Destroy");
    return started;
}

void qxIOSLoader_SaveLocalPath(EventDispatcherObject* self, String* relative, MethodEnv* env)
{
    Atom file = callMethod(env, self->toAtom(), "GetFile", { A(relative) });
    if (isNothing(file))
        return; // a path that resolves to no file is never written
    SaveStep step = startSave(env, self, file);
    if (step == SaveStep::OpenFailed) {
        closeQuietly(env, field(env, self, "m_streamSaver"));
        course::attempt(env, [&] { callMethod(env, file, "deleteFile"); });
    }
    if (step != SaveStep::Started)
        trace(env, u"ERROR: Could not write to the file.  You may be low on disk space 1");
}

// Closing the saver hands the last buffered bytes to the file; when that fails the file is short of
// the bytes, so it is deleted rather than kept as a local copy that would be read from then on.
void qxIOSLoader_HandleSaveComplete(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    Atom saver = field(env, self, "m_streamSaver");
    if (isNothing(saver) || course::attempt(env, [&] { callMethod(env, saver, "close"); })) {
        setField(env, self, "m_bSaved", trueAtom);
    } else {
        trace(env, u"ERROR: Could not write to the file.  You may be low on disk space 1");
        Atom written = field(env, self, "m_fileSaving");
        Atom copy = copyFile(env, self);
        bool isCopy = !isNothing(written) && !isNothing(copy)
            && textField(env, written, "nativePath") == textField(env, copy, "nativePath");
        if (!isNothing(written))
            course::attempt(env, [&] { callMethod(env, written, "deleteFile"); });
        if (isCopy)
            giveUpSaving(env, self);
    }
    dispatchNew(env, self, "complete");
    if (has(env, self, "m_bDestroyOnSaveComplete"))
        callMethod(env, self->toAtom(), "Destroy");
}

void qxIOSLoader_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    Atom bytes = field(env, self, "m_byteData");
    if (!isNothing(bytes)) {
        callMethod(env, bytes, "clear");
        setField(env, self, "m_byteData", nullObjectAtom);
    }
    Atom reader = field(env, self, "m_streamLoader");
    if (!isNothing(reader)) {
        closeQuietly(env, reader);
        course::unlisten(env, reader, "fs_load_complete", course::ownMethod(env, self, "HandleLoadCompleteLocal"));
        course::unlisten(env, reader, "fs_error", course::ownMethod(env, self, "HandleLoadCompleteLocal"));
        setField(env, self, "m_streamLoader", nullObjectAtom);
    }
    Atom remote = field(env, self, "m_urlLoader");
    if (!isNothing(remote)) {
        closeQuietly(env, remote);
        course::unlisten(env, remote, "ioError", course::ownMethod(env, self, "HandleLoadComplete"));
        course::unlisten(env, remote, "complete", course::ownMethod(env, self, "HandleLoadComplete"));
        setField(env, self, "m_urlLoader", nullObjectAtom);
    }
    Atom saver = field(env, self, "m_streamSaver");
    if (!isNothing(saver)) {
        closeQuietly(env, saver);
        course::unlisten(env, saver, "fs_save_complete", course::ownMethod(env, self, "HandleSaveComplete"));
        setField(env, self, "m_streamSaver", nullObjectAtom);
    }
    setField(env, self, "m_fileSaving", nullObjectAtom);
}

void qxIOSLoader_DestroyOnSaveComplete(EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "m_bDestroyOnSaveComplete", trueAtom);
}

void qxIOSLoader_Release(EventDispatcherObject* self, MethodEnv* env)
{
    Atom owner = manager(env, self);
    if (isNothing(owner))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    callMethod(env, owner, "ReleaseLoader", { self->toAtom() });
}

// ---- loading ----

void qxIOSLoader_Load(EventDispatcherObject* self, MethodEnv* env)
{
    if (has(env, self, "m_bLoading") || has(env, self, "m_bLoaded"))
        return;
    setField(env, self, "m_bLoading", trueAtom);
    Atom file = copyFile(env, self);
    bool local
        = exists(env, file) && !textOfField(env, self, "m_strProjectId").empty() && !has(env, self, "m_bForceRemote");
    if (local)
        callMethod(env, self->toAtom(), "LoadLocal", { file });
    else
        callMethod(env, self->toAtom(), "LoadRemote");
}

void qxIOSLoader_LoadRemote(EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "m_bResponseFail", falseAtom);
    trace(env, traceableUrl(textOf(env, getProperty(env, self->toAtom(), "RemoteUrl"))));
    Atom request = constructClass(
        env, apiClass(env, api::ClassNumber::URLRequest), { getProperty(env, self->toAtom(), "RemoteUrl") });
    setProperty(env, request, "cacheResponse", falseAtom);
    if (has(env, self, "m_bCompressed")) {
        Atom headers = getProperty(env, request, "requestHeaders");
        push(env, headers,
            constructClass(env, apiClass(env, api::ClassNumber::URLRequestHeader),
                { textAtom(env, "Accept-Encoding"), textAtom(env, "identity") }));
        setProperty(env, request, "requestHeaders", headers);
    }
    Atom loader = constructClass(env, apiClass(env, api::ClassNumber::URLLoader));
    setField(env, self, "m_urlLoader", loader);
    setProperty(env, loader, "dataFormat", textAtom(env, "binary"));
    course::listen(env, loader, "ioError", course::ownMethod(env, self, "HandleLoadComplete"));
    course::listen(env, loader, "complete", course::ownMethod(env, self, "HandleLoadComplete"));
    course::listen(env, loader, "httpResponseStatus", course::ownMethod(env, self, "HandleStatus"));
    callMethod(env, loader, "load", { request });
}

void qxIOSLoader_HandleStatus(EventDispatcherObject* self, generated::HTTPStatusEventObject* event, MethodEnv* env)
{
    Atom status = getProperty(env, A(reinterpret_cast<BaseObject*>(event)), "status");
    double code = toNumber(status);
    if (code != 401 && code != 403 && code != 404)
        return;
    setField(env, self, "m_bResponseFail", trueAtom);
    trace(env, u"FAILED AUTHENTICATION: " + textOfField(env, self, "m_strUrl") + u" : " + textOf(env, status));
    setField(env, self, "m_nStatusCode", status);
}

void qxIOSLoader_HandleLoadComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom loader = field(env, self, "m_urlLoader");
    if (!isNothing(loader)) {
        course::unlisten(env, loader, "ioError", course::ownMethod(env, self, "HandleLoadComplete"));
        course::unlisten(env, loader, "complete", course::ownMethod(env, self, "HandleLoadComplete"));
    }
    std::u16string name = textOfField(env, self, "m_strUrl");
    if (course::isIOErrorEvent(env, A(event))) {
        closeQuietly(env, loader);
        setField(env, self, "m_urlLoader", nullObjectAtom);
        int32_t retries = static_cast<int32_t>(toNumber(field(env, self, "m_nRetryCount")));
        if (toNumber(getProperty(env, A(event), "errorID")) == 2032 && retries <= 2) {
            trace(env, u"WARNING: Cannot load the file: " + name + u" : Retry: " + numberText(env, retries));
            setField(env, self, "m_nRetryCount", Ai(env, retries + 1));
            callMethod(env, self->toAtom(), "LoadRemote");
            return;
        }
        trace(env, u"WARNING: Cannot load the file: " + name + u" : ios");
        setField(env, self, "m_bLoaded", trueAtom);
        setField(env, self, "m_bLoadError", trueAtom);
        Atom owner = manager(env, self);
        if (!isNothing(owner) && !flag(env, owner, "LocalViewing")) {
            Atom window = construct(
                env, ClassNumber::iosError, { getProperty(env, owner, "Player"), Ai(env, 8), textAtom(env, "") });
            course::listen(env, window, "error_closed", course::ownMethod(env, self, "HandleServerErrClosedRetry"));
            return;
        }
        course::dispatch(env, self->toAtom(), course::newIOErrorEvent(env, ""));
        return;
    }
    if (has(env, self, "m_bResponseFail")) {
        setField(env, self, "m_bLoaded", trueAtom);
        setField(env, self, "m_bLoadError", trueAtom);
        bool missing = toNumber(field(env, self, "m_nStatusCode")) == 404;
        course::dispatch(env, self->toAtom(), course::newIOErrorEvent(env, missing ? "" : "forbidden"));
        return;
    }
    setField(env, self, "m_bLoadError", falseAtom);
    setField(env, self, "m_byteData", getProperty(env, loader, "data"));
    closeQuietly(env, loader);
    setField(env, self, "m_urlLoader", nullObjectAtom);
    if (has(env, self, "m_bAutoSave")) {
        if (!mvmplus::atomToBoolean(callMethod(env, self->toAtom(), "SaveLocal"))) {
            if (!textOfField(env, self, "m_strProjectId").empty())
                trace(env, u"ERROR: Save failed, continuing without save: " + name);
            dispatchNew(env, self, "complete");
        }
    } else {
        dispatchNew(env, self, "complete");
    }
    setField(env, self, "m_bLoaded", trueAtom);
}

void qxIOSLoader_HandleServerErrClosedRetry(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom window = getProperty(env, A(event), "target");
    course::unlisten(env, window, "error_closed", course::ownMethod(env, self, "HandleServerErrClosedRetry"));
    double button = toNumber(getProperty(env, window, "SelectedButton"));
    if (button == 1)
        callMethod(env, self->toAtom(), "LoadRemote");
    else if (button == 0)
        callMethod(env, manager(env, self), "ShowCourseExplorer");
}

// ---- the bytes ----

// A gzip file's bytes after its fixed 10-byte header are copied out of the stored bytes (their
// position moved to 10) and inflated; the header, the optional fields and the trailer are all
// checked, so a file that does not hold exactly what its trailer says is never passed on.
mvmplus::ByteArrayObject* qxIOSLoader_ByteData_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom stored = field(env, self, "m_byteData");
    if (!has(env, self, "m_bCompressed"))
        return objectOf<mvmplus::ByteArrayObject>(stored);
    if (isNothing(stored))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    setProperty(env, stored, "position", Ai(env, 10));
    mvmplus::ByteArrayObject* rest = course::newByteArray(env);
    callMethod(env, stored, "readBytes", { A(rest), Ai(env, 0), getProperty(env, stored, "bytesAvailable") });
    const mvmplus::ByteArrayBuffer& buffer = objectOf<mvmplus::ByteArrayObject>(stored)->buffer();
    std::vector<uint8_t> inflated;
    bool accepted = rest->buffer().length() == 0
        || course::inflateGzip(buffer.data(), rest->buffer().data(), rest->buffer().length(), inflated);
    if (!accepted) {
        trace(env, u"Could not decompress: " + textOfField(env, self, "m_strUrl"));
        setField(env, self, "m_bCompressed", falseAtom);
        return objectOf<mvmplus::ByteArrayObject>(stored);
    }
    return course::newByteArray(env, inflated);
}

Atom qxIOSLoader_Data_get(EventDispatcherObject* self, MethodEnv* env)
{
    return getProperty(env, self->toAtom(), "ByteData");
}

} // namespace mvmplus::courseplayer::compiled
