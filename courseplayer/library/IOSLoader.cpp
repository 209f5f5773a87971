// qxIOSLoader: one course file, read from its local copy when there is one (unless the course is a
// folder on this device whose own file is newer or differs in size), otherwise loaded over
// HTTP (with retries of stream errors and the server error window), kept as bytes, inflated on
// request when it is a gzip file, and saved as the local copy after a remote load.

#include "courseplayer/library/LoaderSupport.h"

#include "courseplayer/library/CourseFileLimits.h"
#include "courseplayer/library/CoursePaths.h"
#include "courseplayer/library/GzipMember.h"
#include "generated/api/ApiLibrary/Ids/ErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/FileReference.h"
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
// Whether the local copy stands for the file: it exists, and the course is not a folder on this
// device whose own file is newer or of another size (an author's edited working copy).
bool copyStands(MethodEnv* env, EventDispatcherObject* self, Atom file)
{
    if (!exists(env, file))
        return false;
    std::string source = course::utf8(textOrNull(env, get(env, Member::qxIOSLoader_RemoteUrl, self->toAtom())));
    std::string copy = course::utf8(textOrNull(env, get(env, api::Member::File_nativePath, file)));
    return !course::folderFileSupersedesCopy(source, copy);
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

// A URL loader, or a course file stream (closed by the member's name, as a typed call of another
// class's member is).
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

tapestry::URLStreamObject* streamOf(Atom urlLoader)
{
    auto* loader = atomIsObject(urlLoader) ? dynamic_cast<tapestry::URLLoaderObject*>(atomObject(urlLoader)) : nullptr;
    return loader ? loader->m_slots.stream : nullptr;
}

std::u16string text16(MethodEnv* env, const std::string& utf8) { return units(course::textFromUtf8(env, utf8)); }

course::CourseFileKind kindOf(MethodEnv* env, EventDispatcherObject* self)
{
    return course::courseFileKind(units(slots<qxIOSLoaderInstanceSlots>(env, self)->m_strUrl));
}

// Why the loader's bytes do not read as its file, or nothing when they do as far as the loader can
// tell: more bytes than a file of its kind may hold, or a compressed file that is a gzip file (by its
// magic) failing its checks or inflating past the limit. A compressed file that is no gzip file at
// all is taken as it is stored, as ByteData takes it.
std::string damageOf(MethodEnv* env, EventDispatcherObject* self)
{
    qxIOSLoaderInstanceSlots* f = slots<qxIOSLoaderInstanceSlots>(env, self);
    auto* stored = objectOf<mvmplus::ByteArrayObject>(A(f->m_byteData));
    if (!stored)
        return {};
    const mvmplus::ByteArrayBuffer& bytes = stored->buffer();
    course::CourseFileKind kind = kindOf(env, self);
    uint64_t limit = course::courseFileLimits().of(kind);
    if (bytes.length() > limit)
        return "it holds " + std::to_string(bytes.length()) + " bytes, more than the " + std::to_string(limit) + " a "
            + course::courseFileKindName(kind) + " file may hold";
    const uint8_t* data = bytes.data();
    if (!(f->m_bCompressed != 0) || bytes.length() <= 10 || data[0] != 0x1f || data[1] != 0x8b)
        return {};
    std::vector<uint8_t> inflated;
    course::GzipFault fault = course::GzipFault::None;
    if (course::inflateGzip(data, bytes.length(), inflated, course::courseFileLimits().inflated, &fault))
        return {};
    std::string why = course::gzipFaultText(fault);
    if (fault == course::GzipFault::TooLarge)
        why += " of " + std::to_string(course::courseFileLimits().inflated) + " bytes";
    return why;
}

// A course file read from a course folder on this device (a course opened by its path) must be the
// folder's own: one whose real path leaves the folder (a link, or a linked folder) is refused.
bool leavesCourseFolder(MethodEnv* env, EventDispatcherObject* self)
{
    return course::localFileLeavesFolder(course::utf8(slots<qxIOSLoaderInstanceSlots>(env, self)->m_strRemotePath),
        course::utf8(textOrNull(env, get(env, Member::qxIOSLoader_RemoteUrl, self->toAtom()))));
}

// The end of a load that failed for good: the server error window with a load manager that is not
// in local viewing, else "ioError" with an empty text.
void failForGood(MethodEnv* env, EventDispatcherObject* self)
{
    qxIOSLoaderInstanceSlots* f = slots<qxIOSLoaderInstanceSlots>(env, self);
    trace(env, u"WARNING: Cannot load the file: " + units(f->m_strUrl) + u" : ios");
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

bool qxIOSLoader_IsLocal(EventDispatcherObject* self, MethodEnv* env)
{
    return copyStands(env, self, copyFile(env, self));
}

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
            env, stream, [&] { call(env, Member::qxFileStream_openAsync, stream, file, textAtom(env, "read")); }))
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
        Atom file = copyFile(env, self);
        double size = isNothing(file) ? 0 : toNumber(get(env, api::Member::FileReference_size, file));
        uint64_t limit = course::courseFileLimits().of(kindOf(env, self));
        std::string damage;
        if (size > static_cast<double>(limit)) {
            damage = "it holds " + std::to_string(static_cast<uint64_t>(size)) + " bytes, more than the "
                + std::to_string(limit) + " a " + course::courseFileKindName(kindOf(env, self)) + " file may hold";
        } else {
            mvmplus::ByteArrayObject* bytes = course::newByteArray(env);
            call(env, Member::qxFileStream_readBytes, stream, A(bytes), Ai(env, 0), Ai(env, 0));
            bytes->buffer().setPosition(0);
            storeCoerced(self, &f->m_byteData, A(bytes));
            damage = damageOf(env, self);
        }
        call(env, Member::qxFileStream_close, stream);
        store(self, &f->m_streamLoader, nullObjectAtom);
        // A copy that does not read would fail every later launch: it goes, and the file comes again
        // from the course's server or folder.
        if (!damage.empty() && !units(f->m_strRemotePath).empty()) {
            trace(env,
                u"WARNING: The local copy of " + units(f->m_strUrl) + u" does not read (" + text16(env, damage)
                    + u"): it is dropped and the file is fetched again");
            if (!isNothing(file))
                course::attempt(env, [&] { call(env, api::Member::File_deleteFile, file); });
            store(self, &f->m_byteData, nullObjectAtom);
            call(env, Member::qxIOSLoader_LoadRemote, self->toAtom());
            return;
        }
    }
    // Loaded before "complete" is heard (see HandleLoadComplete).
    f->m_bLoaded = true;
    dispatchNew(env, self, "complete");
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
            call(env, Member::qxFileStream_openAsync, stream, file, textAtom(env, "write"));
        }))
        return SaveStep::OpenFailed;
    iOSLoaderSlots->m_bSaving = true;
    if (!failsDuring(env, stream, [&] {
            call(env, Member::qxFileStream_writeBytes, stream, A(iOSLoaderSlots->m_byteData), Ai(env, 0), Ai(env, 0));
        }))
        return SaveStep::Started;
    bool cleaned = course::attempt(env, [&] {
        call(env, Member::qxFileStream_close, stream);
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
               units(f->m_strProjectId).empty() || isNothing(file) || copyStands(env, self, file)) {
        // no course folder, no place inside it, or the copy is there already (and not older than the
        // file of a course folder on this device)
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
    if (isNothing(saver) || course::attempt(env, [&] { call(env, Member::qxFileStream_close, saver); })) {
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
    bool local = !units(f->m_strProjectId).empty() && !(f->m_bForceRemote != 0) && copyStands(env, self, file);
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
    if (leavesCourseFolder(env, self)) {
        trace(env, u"ERROR: The course file " + units(f->m_strUrl) + u" leads outside the course folder: refused");
        failForGood(env, self);
        return;
    }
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
    if (tapestry::URLStreamObject* stream = streamOf(loader))
        stream->bodyLimit = course::courseFileLimits().of(kindOf(env, self));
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
    tapestry::URLStreamObject* stream = streamOf(loader);
    if (course::isIOErrorEvent(env, A(event))) {
        closeQuietly(env, loader);
        store(self, &f->m_urlLoader, nullObjectAtom);
        // A body past its kind's limit would be as large again: it is not asked for again.
        bool tooLarge = stream && stream->bodyLimitExceeded;
        int32_t retries = static_cast<int32_t>(f->m_nRetryCount);
        if (toNumber(get(env, api::Member::ErrorEvent_errorID, A(event))) == 2032 && retries <= 2 && !tooLarge) {
            trace(env, u"WARNING: Cannot load the file: " + name + u" : Retry: " + numberText(env, retries));
            f->m_nRetryCount = retries + 1;
            call(env, Member::qxIOSLoader_LoadRemote, self->toAtom());
            return;
        }
        if (stream && !stream->failureReason.empty())
            trace(env, u"ERROR: Cannot load the file " + name + u": " + text16(env, stream->failureReason));
        failForGood(env, self);
        return;
    }
    if (f->m_bResponseFail) {
        f->m_bLoaded = true;
        f->m_bLoadError = true;
        bool missing = f->m_nStatusCode == 404;
        course::dispatch(env, self->toAtom(), course::newIOErrorEvent(env, missing ? "" : "forbidden"));
        return;
    }
    // Only a 2xx answer is the file: a server's error page is not kept as the course.
    int32_t status = stream ? stream->httpStatus : 0;
    if (status > 0 && (status < 200 || status > 299)) {
        closeQuietly(env, loader);
        store(self, &f->m_urlLoader, nullObjectAtom);
        trace(env, u"ERROR: The server answered " + name + u" with the status " + numberText(env, status));
        failForGood(env, self);
        return;
    }
    f->m_bLoadError = false;
    storeCoerced(self, &f->m_byteData, slotsOf<api::URLLoaderInstanceSlots>(env, loader)->data);
    closeQuietly(env, loader);
    store(self, &f->m_urlLoader, nullObjectAtom);
    // Loaded before "complete" is heard, as the failures are: a user that joins the file from a
    // listener (a picture's hot copy, made once its shown copy is decoded there) takes the loaded
    // bytes instead of waiting for a completion that has passed.
    f->m_bLoaded = true;
    // Bytes that do not read are the load's, for its users to refuse, but never the local copy.
    if (std::string damage = damageOf(env, self); !damage.empty()) {
        trace(env, u"ERROR: The file " + name + u" does not read (" + text16(env, damage) + u"): it is not kept");
        dispatchNew(env, self, "complete");
        return;
    }
    if (f->m_bAutoSave) {
        if (!mvmplus::atomToBoolean(call(env, Member::qxIOSLoader_SaveLocal, self->toAtom()))) {
            if (!units(f->m_strProjectId).empty())
                trace(env, u"ERROR: Save failed, continuing without save: " + name);
            dispatchNew(env, self, "complete");
        }
    } else {
        dispatchNew(env, self, "complete");
    }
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
    course::GzipFault fault = course::GzipFault::None;
    bool accepted = rest->buffer().length() == 0
        || course::inflateGzip(buffer.data(), rest->buffer().data(), rest->buffer().length(), inflated,
            course::courseFileLimits().inflated, &fault);
    if (!accepted) {
        trace(env, u"Could not decompress: " + units(f->m_strUrl));
        // A file that is no gzip file at all is a course's plain copy, taken as it is stored; one that
        // starts as a gzip file and fails its checks is damaged.
        if (fault != course::GzipFault::NotGzip)
            trace(env,
                u"ERROR: " + units(f->m_strUrl) + u" does not read as a gzip file: "
                    + text16(env, course::gzipFaultText(fault)));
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
