// iosDownloadLocal: the offline download of one course. It reads the course's metadata, fetches its
// mobile data file, harvests from it the list of the course's files (the frame file first, then the
// fonts file, the slide-map and asset-library assets, audio playlists, slides, videos and posters,
// images and sounds; the frame file adds its logo and presenter photos when it is saved), fetches
// them over HTTP at most three at a time, only on Wi-Fi, saves each into the course's folder of the
// documents folder, shows progress and ends with "download_complete" or "download_failed".
//
// Names come from the course's data: a name that is absolute, holds a ".." segment or a NUL, or
// resolves outside the course's folder is never fetched or written; it is skipped with a trace and
// counted as done. A file already in the course's folder (the project id and the name joined with
// "/", as the save joins them) is counted without a fetch.

#include "courseplayer/library/CourseList.h"
#include "courseplayer/library/DownloadList.h"
#include "courseplayer/library/LessonRecords.h"
#include "courseplayer/library/LoaderSupport.h"

#include "generated/courseplayer/library/Ids/iosError.h"
#include "generated/courseplayer/library/Ids/iosMetaData.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/library/iosDownloadLocal.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Toplevel.h"

#include <functional>
#include <set>

namespace tapestry::course {

bool isSafeCourseName(std::u16string_view name)
{
    if (name.empty() || name.front() == u'/' || name.find(u'\0') != std::u16string_view::npos)
        return false;
    for (size_t start = 0; start <= name.size();) {
        size_t end = name.find(u'/', start);
        if (end == std::u16string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == u"..")
            return false;
        start = end + 1;
    }
    return true;
}

std::u16string replaceFirst(std::u16string text, std::u16string_view what, std::u16string_view with)
{
    size_t at = text.find(what);
    if (at != std::u16string::npos)
        text.replace(at, what.size(), with);
    return text;
}

} // namespace tapestry::course

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
namespace course = tapestry::course;

namespace downloadLocal {

constexpr uint32_t kInFlight = 3;

Atom files(MethodEnv* env, EventDispatcherObject* self) { return field(env, self, "m_arrFiles"); }
Atom inFlight(MethodEnv* env, EventDispatcherObject* self) { return field(env, self, "m_arrLoaders"); }

int32_t intField(MethodEnv* env, EventDispatcherObject* self, const char* name)
{
    return mvmplus::doubleToInt32(toNumber(field(env, self, name)));
}
void addTo(MethodEnv* env, EventDispatcherObject* self, const char* name, int32_t delta)
{
    setField(env, self, name, Ai(env, intField(env, self, name) + delta));
}

uint32_t countOf(MethodEnv* env, Atom list) { return static_cast<uint32_t>(toNumber(callMethod(env, list, "length"))); }
Atom itemAt(Atom list, uint32_t index) { return atomObject(list)->getUintProperty(index); }

void showDialog(MethodEnv* env, EventDispatcherObject* self, int32_t id, Atom title)
{
    Atom dialog = constructClass(env, courseClass(env, ClassNumber::iosError),
        { field(env, self, "m_oContainer"), Ai(env, id), isNothing(title) ? textAtom(env, "") : title });
    course::listen(env, dialog, "error_closed", course::ownMethod(env, self, "ErrorClosed"));
}

// The record in flight whose `property` is `value`, as its index (-1 when none).
int32_t recordIndex(MethodEnv* env, EventDispatcherObject* self, const char* property, Atom value)
{
    Atom records = inFlight(env, self);
    if (isNothing(records))
        return -1;
    uint32_t count = lengthOf(env, records);
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = itemOf(env, records, i);
        if (!isNothing(record) && getProperty(env, record, property) == value)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void removeRecord(MethodEnv* env, EventDispatcherObject* self, int32_t index)
{
    if (index >= 0)
        callMethod(env, inFlight(env, self), "splice", { Ai(env, index), Ai(env, 1) });
}

std::u16string nameAt(MethodEnv* env, EventDispatcherObject* self, uint32_t index)
{
    return textOf(env, itemOf(env, files(env, self), index));
}

void append(MethodEnv* env, EventDispatcherObject* self, const std::u16string& name)
{
    push(env, files(env, self), textAtom(env, name));
}

void countDone(MethodEnv* env, EventDispatcherObject* self)
{
    addTo(env, self, "m_nFilesSaved", 1);
    callMethod(env, self->toAtom(), "UpdateStatus");
}

// The frame file's additions: its logo, then its presenters' photos.
void addFrameFiles(MethodEnv* env, EventDispatcherObject* self, Atom bytes)
{
    Atom frame = course::newXmlOf(env, bytes);
    Atom controlOptions = course::firstChild(env, frame, "control_options");
    Atom groups = isNothing(controlOptions) ? nullObjectAtom : course::firstChild(env, controlOptions, "optiongroups");
    if (isNothing(groups))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    Atom options = callMethod(env, groups, "descendants", { textAtom(env, "option") });
    uint32_t count = countOf(env, options);
    for (uint32_t i = 0; i < count; ++i) {
        Atom option = itemAt(options, i);
        if (course::attributeText(env, option, "name") != u"logo_url")
            continue;
        std::u16string logo = course::attributeText(env, option, "value");
        for (char16_t& c : logo)
            if (c == u'\\')
                c = u'/';
        append(env, self, logo);
        break;
    }
    Atom presenters = callMethod(env, frame, "child", { textAtom(env, "presenters") });
    Atom first = course::firstChild(env, frame, "presenters");
    if (isNothing(first) || isNothing(course::firstChild(env, first, "presenter")))
        return;
    Atom people = callMethod(env, presenters, "child", { textAtom(env, "presenter") });
    uint32_t peopleCount = countOf(env, people);
    for (uint32_t i = 0; i < peopleCount; ++i) {
        std::u16string photo = course::attributeText(env, itemAt(people, i), "photo");
        if (!photo.empty())
            append(env, self, photo);
    }
}

} // namespace downloadLocal
using namespace downloadLocal;

void iosDownloadLocal_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "EVT_DOWNLOAD_COMPLETE", textAtom(env, "download_complete"));
    initConstant(env, self, "EVT_DOWNLOAD_FAILED", textAtom(env, "download_failed"));
}

void iosDownloadLocal_constructor(EventDispatcherObject* self, String* courseUrl, Atom progress,
    tapestry::DisplayObjectContainer* container, MethodEnv* env)
{
    for (const char* name : { "m_strProjectId", "m_strDataFile", "m_strFrameFile" })
        setField(env, self, name, textAtom(env, ""));
    for (const char* name :
        { "m_xmlData", "m_iosLoader", "m_arrFiles", "m_arrLoaders", "m_listFiles", "m_iosMetaData" })
        setField(env, self, name, nullObjectAtom);
    for (const char* name : { "m_nCurFileIndex", "m_nFileCount", "m_nFilesSaved" })
        setField(env, self, name, Ai(env, 0));
    setField(env, self, "m_bCanceled", falseAtom);
    constructBase(env, self, {});
    setField(env, self, "m_strDataFolder", A(courseUrl));
    setField(env, self, "m_oProgressBar", progress);
    setField(env, self, "m_oContainer", A(container));
    if (!isNothing(progress))
        course::listen(env, progress, "download_cancelled", course::ownMethod(env, self, "CancelDownload"));
}

bool iosDownloadLocal_WifiConnected(EventDispatcherObject* self, MethodEnv* env)
{
    int32_t status = mvmplus::doubleToInt32(
        toNumber(callMethod(env, courseClass(env, ClassNumber::qxUtils)->toAtom(), "GetNetworkStatus")));
    if ((status & 1) != 0)
        return true;
    showDialog(env, self, 4, textAtom(env, ""));
    return false;
}

void iosDownloadLocal_StartDownload(EventDispatcherObject* self, MethodEnv* env)
{
    if (!atomToBoolean(callMethod(env, self->toAtom(), "WifiConnected")))
        return;
    setField(env, self, "m_listFiles", newPlainObject(env));
    setField(env, self, "m_arrFiles", newArray(env));
    setField(env, self, "m_arrLoaders", newArray(env));
    callMethod(env, self->toAtom(), "UpdateStatus");
    callMethod(env, self->toAtom(), "LoadMeta", { field(env, self, "m_strDataFolder") });
}

void iosDownloadLocal_LoadMeta(EventDispatcherObject* self, String* url, MethodEnv* env)
{
    Atom meta = constructClass(env, courseClass(env, ClassNumber::iosMetaData));
    setField(env, self, "m_iosMetaData", meta);
    course::listen(env, meta, "complete", course::ownMethod(env, self, "OnMetaLoaded"));
    course::listen(env, meta, "ioError", course::ownMethod(env, self, "OnMetaError"));
    course::listen(env, meta, "unknown_version", course::ownMethod(env, self, "OnUnknownVersion"));
    callMethod(env, meta, "LoadMetaData",
        { textAtom(env, (url ? units(url) : u"null") + u"/"), falseAtom, textAtom(env, ""), textAtom(env, "") });
}

void iosDownloadLocal_OnMetaLoaded(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    if (atomToBoolean(callMethod(env, self->toAtom(), "WifiConnected")))
        callMethod(env, self->toAtom(), "LoadProjectData");
}

void iosDownloadLocal_OnMetaError(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    showDialog(env, self, 2, textAtom(env, ""));
}

void iosDownloadLocal_OnUnknownVersion(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    showDialog(env, self, 2, getProperty(env, field(env, self, "m_iosMetaData"), "Title"));
}

void iosDownloadLocal_ErrorClosed(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    course::unlisten(
        env, getProperty(env, A(event), "target"), "error_closed", course::ownMethod(env, self, "ErrorClosed"));
    callMethod(env, self->toAtom(), "CancelDownload", { nullObjectAtom });
}

void iosDownloadLocal_LoadProjectData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom meta = field(env, self, "m_iosMetaData");
    setField(env, self, "m_strProjectId", getProperty(env, meta, "ProjectId"));
    setField(env, self, "m_strDataFile", getProperty(env, meta, "MobileDataUrl"));
    Atom loader
        = constructClass(env, courseClass(env, ClassNumber::qxIOSLoader), { nullObjectAtom, falseAtom, trueAtom });
    setField(env, self, "m_iosLoader", loader);
    setProperty(env, loader, "Compressed", trueAtom);
    callMethod(env, loader, "InitializePaths",
        { field(env, self, "m_strProjectId"), field(env, self, "m_strDataFolder"), falseAtom, textAtom(env, ""),
            textAtom(env, "") });
    setProperty(env, loader, "FileName", field(env, self, "m_strDataFile"));
    course::listen(env, loader, "ioError", course::ownMethod(env, self, "HandleLoadComplete"));
    course::listen(env, loader, "complete", course::ownMethod(env, self, "HandleLoadComplete"));
    callMethod(env, loader, "Load");
}

// A data file that is not XML fails like one that could not be loaded.
void iosDownloadLocal_HandleLoadComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom loader = field(env, self, "m_iosLoader");
    if (!isNothing(loader)) {
        course::unlisten(env, loader, "ioError", course::ownMethod(env, self, "HandleLoadComplete"));
        course::unlisten(env, loader, "complete", course::ownMethod(env, self, "HandleLoadComplete"));
    }
    bool read = !course::isIOErrorEvent(env, A(event)) && !isNothing(loader) && course::attempt(env, [&] {
        setField(env, self, "m_xmlData", course::newXmlOf(env, getProperty(env, loader, "ByteData")));
    });
    if (!read) {
        if (!course::isIOErrorEvent(env, A(event)))
            trace(env, u"ERROR: The course data file is not XML");
        showDialog(env, self, 2, textAtom(env, ""));
        return;
    }
    setField(env, self, "m_iosLoader", nullObjectAtom);
    callMethod(env, self->toAtom(), "ParseXMLData");
    callMethod(env, self->toAtom(), "LoadNext");
}

void iosDownloadLocal_ParseXMLData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom root = field(env, self, "m_xmlData");
    std::set<std::u16string> listed;
    auto add = [&](const std::u16string& name, bool appendEmpty, bool record, bool skipListed, const char16_t* tag) {
        if (name.empty() && !appendEmpty)
            return;
        if (skipListed && listed.count(name))
            return;
        if (record)
            listed.insert(name);
        if (tag)
            trace(env, tag + name);
        append(env, self, name);
    };
    auto attr = [&](Atom node, const char* name) { return course::attributeText(env, node, name); };
    auto each = [&](Atom list, const std::function<void(Atom)>& visit) {
        uint32_t count = countOf(env, list);
        for (uint32_t i = 0; i < count; ++i)
            visit(itemAt(list, i));
    };
    auto below = [&](const char* child, const char* name) {
        return callMethod(
            env, callMethod(env, root, "child", { textAtom(env, child) }), "descendants", { textAtom(env, name) });
    };
    auto anywhere = [&](const char* name) { return callMethod(env, root, "descendants", { textAtom(env, name) }); };

    std::u16string frameFile = textOf(env,
        callMethod(env, callMethod(env, root, "child", { textAtom(env, "display") }), "attribute",
            { textAtom(env, "framedata") }));
    setField(env, self, "m_strFrameFile", textAtom(env, frameFile));
    add(frameFile, true, false, false, nullptr);
    add(course::replaceFirst(attr(root, "lumenfonts"), u".swf", u".xml"), true, false, false, nullptr);
    each(below("slidemap", "asset"), [&](Atom asset) {
        std::u16string name = attr(asset, "mobileurl");
        add(name.empty() ? attr(asset, "url") : name, true, true, false, nullptr);
    });
    each(below("assetlib", "asset"), [&](Atom asset) {
        std::u16string name = attr(asset, "mobileUrl");
        add(name.empty() ? attr(asset, "lumenUrl") : name, true, true, false, nullptr);
        add(attr(asset, "mobilecaptions"), false, true, false, nullptr);
    });
    size_t slash = frameFile.find(u'/');
    std::u16string frameFolder = slash == std::u16string::npos ? std::u16string() : frameFile.substr(0, slash + 1);
    each(below("audioplaylists", "filename"),
        [&](Atom entry) { add(frameFolder + textOf(env, entry), false, true, false, nullptr); });
    each(anywhere("slide"), [&](Atom slide) { add(attr(slide, "iosurl"), false, true, false, nullptr); });
    each(anywhere("videodata"), [&](Atom video) {
        if (attr(video, "type") != u"youtube")
            add(attr(video, "url"), true, true, true, u"ADDING MISSING VIDEO: ");
        add(attr(video, "poster"), false, true, true, u"ADDING MISSING POSTER: ");
    });
    each(anywhere("imagedata"), [&](Atom image) {
        std::u16string name = attr(image, "mobileimage");
        add(name.empty() ? attr(image, "url") : name, true, true, true, nullptr);
    });
    each(anywhere("audio"), [&](Atom audio) { add(attr(audio, "url"), true, true, true, nullptr); });
    setField(env, self, "m_nFileCount", Ai(env, static_cast<int32_t>(lengthOf(env, files(env, self)))));
}

void iosDownloadLocal_UpdateStatus(EventDispatcherObject* self, MethodEnv* env)
{
    double saved = intField(env, self, "m_nFilesSaved");
    double count = intField(env, self, "m_nFileCount");
    Atom progress = field(env, self, "m_oProgressBar");
    if (!isNothing(progress))
        callMethod(env, progress, "UpdateProgress", { num(env, (saved - 1) / count) });
    Atom records = inFlight(env, self);
    if (saved >= count && count > 0 && !isNothing(records) && lengthOf(env, records) == 0)
        course::dispatch(env, self->toAtom(), course::newEvent(env, "download_complete"));
}

void iosDownloadLocal_LoadNext(EventDispatcherObject* self, MethodEnv* env)
{
    if (isNothing(files(env, self)) || isNothing(inFlight(env, self)))
        return;
    if (!atomToBoolean(callMethod(env, self->toAtom(), "WifiConnected")))
        return;
    std::u16string projectId = textField(env, self->toAtom(), "m_strProjectId");
    Atom requested = field(env, self, "m_listFiles");
    while (!isNothing(inFlight(env, self)) && lengthOf(env, inFlight(env, self)) < kInFlight
        && static_cast<uint32_t>(intField(env, self, "m_nCurFileIndex")) < lengthOf(env, files(env, self))
        && !flag(env, self->toAtom(), "m_bCanceled")) {
        int32_t index = intField(env, self, "m_nCurFileIndex");
        std::u16string name = nameAt(env, self, static_cast<uint32_t>(index));
        Atom target = course::docPath(env, projectId + u"/" + name);
        if (!course::isSafeCourseName(name) || isNothing(target)) {
            trace(env, u"WARNING: A file name that leaves the course's folder is skipped: " + name);
            countDone(env, self);
        } else if (course::fileExists(env, target)) {
            countDone(env, self);
        } else if (!hasPublicMember(env, requested, newText(env, name))) {
            setPublicMember(env, requested, newText(env, name), trueAtom);
            Atom record = newPlainObject(env);
            setProperty(env, record, "nIndex", Ai(env, index));
            Atom request = constructClass(env,
                static_cast<ClassClosure*>(atomObject(definition(env, "lumen.net", "URLRequest"))),
                { textAtom(env, textField(env, self->toAtom(), "m_strDataFolder") + name) });
            Atom loader = constructClass(
                env, static_cast<ClassClosure*>(atomObject(definition(env, "lumen.net", "URLLoader"))));
            setProperty(env, record, "urlLoader", loader);
            setProperty(env, record, "nLoadIndex", num(env, lengthOf(env, inFlight(env, self))));
            setProperty(env, record, "streamSaver", nullObjectAtom);
            push(env, inFlight(env, self), record);
            setProperty(env, loader, "dataFormat", textAtom(env, "binary"));
            course::listen(env, loader, "ioError", course::ownMethod(env, self, "HandleAssetLoadComplete"));
            course::listen(env, loader, "complete", course::ownMethod(env, self, "HandleAssetLoadComplete"));
            callMethod(env, loader, "load", { request });
        } else {
            countDone(env, self);
        }
        addTo(env, self, "m_nCurFileIndex", 1);
    }
}

void iosDownloadLocal_HandleAssetLoadComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom loader = getProperty(env, A(event), "target");
    course::unlisten(env, loader, "ioError", course::ownMethod(env, self, "HandleAssetLoadComplete"));
    course::unlisten(env, loader, "complete", course::ownMethod(env, self, "HandleAssetLoadComplete"));
    int32_t index = recordIndex(env, self, "urlLoader", loader);
    if (index < 0)
        return;
    Atom record = itemOf(env, inFlight(env, self), static_cast<uint32_t>(index));
    if (!course::isIOErrorEvent(env, A(event))) {
        callMethod(env, self->toAtom(), "SaveLocal", { record });
        return;
    }
    uint32_t fileIndex = static_cast<uint32_t>(toNumber(getProperty(env, record, "nIndex")));
    trace(env, u"ERROR: Failed to load asset " + nameAt(env, self, fileIndex));
    removeRecord(env, self, index);
    showDialog(env, self, 2, textAtom(env, ""));
}

void iosDownloadLocal_SaveLocal(EventDispatcherObject* self, Atom record, MethodEnv* env)
{
    uint32_t fileIndex = static_cast<uint32_t>(toNumber(getProperty(env, record, "nIndex")));
    std::u16string name = nameAt(env, self, fileIndex);
    Atom file = course::docPath(env, textField(env, self->toAtom(), "m_strProjectId") + u"/" + name);
    Atom stream = course::newFileStreamOfCourse(env);
    setProperty(env, record, "streamSaver", stream);
    bool opened = !isNothing(file) && course::attempt(env, [&] {
        course::listen(env, stream, "fs_save_complete", course::ownMethod(env, self, "HandleSaveComplete"));
        course::listen(env, stream, "fs_error", course::ownMethod(env, self, "HandleSaveError"));
        callMethod(env, stream, "openAsync", { file, textAtom(env, "write") });
    });
    bool written = opened && course::attempt(env, [&] {
        Atom bytes = getProperty(env, getProperty(env, record, "urlLoader"), "data");
        callMethod(env, stream, "writeBytes", { bytes, Ai(env, 0), Ai(env, 0) });
        if (name == textField(env, self->toAtom(), "m_strFrameFile"))
            addFrameFiles(env, self, bytes);
    });
    if (opened && !written) {
        trace(env, u"ERROR: Could not write to the file.  You may be low on disk space");
        bool cleaned = course::attempt(env, [&] {
            callMethod(env, stream, "close");
            callMethod(env, file, "deleteFile");
        });
        if (!cleaned)
            trace(env, u"ERROR: Could not create and open the file.  You may be low on disk space");
    }
    if (!opened)
        trace(env, u"ERROR: Could not create and open the file.  You may be low on disk space");
    if (!written)
        callMethod(env, self->toAtom(), "CancelDownload", { nullObjectAtom });
}

void iosDownloadLocal_HandleSaveComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom stream = getProperty(env, A(event), "target");
    course::unlisten(env, stream, "fs_save_complete", course::ownMethod(env, self, "HandleSaveComplete"));
    course::unlisten(env, stream, "fs_error", course::ownMethod(env, self, "HandleSaveError"));
    if (isNothing(inFlight(env, self)))
        return;
    int32_t index = recordIndex(env, self, "streamSaver", stream);
    if (index >= 0) {
        callMethod(env, self->toAtom(), "DestroyLoaderInfo",
            { itemOf(env, inFlight(env, self), static_cast<uint32_t>(index)) });
        removeRecord(env, self, index);
    }
    course::attempt(env, [&] { callMethod(env, stream, "close"); });
    countDone(env, self);
    callMethod(env, self->toAtom(), "LoadNext");
}

void iosDownloadLocal_HandleSaveError(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    if (isNothing(inFlight(env, self)))
        return;
    removeRecord(env, self, recordIndex(env, self, "streamSaver", getProperty(env, A(event), "target")));
    showDialog(env, self, 3, textAtom(env, ""));
}

void iosDownloadLocal_DestroyLoaderInfo(EventDispatcherObject*, Atom record, MethodEnv* env)
{
    Atom stream = getProperty(env, record, "streamSaver");
    if (!isNothing(stream)) {
        course::attempt(env, [&] { callMethod(env, stream, "close"); });
        setProperty(env, record, "streamSaver", nullObjectAtom);
    }
    Atom loader = getProperty(env, record, "urlLoader");
    if (!isNothing(loader)) {
        course::attempt(env, [&] { callMethod(env, loader, "close"); });
        course::attempt(env, [&] {
            Atom data = getProperty(env, loader, "data");
            if (!isNothing(data))
                callMethod(env, data, "clear");
        });
        setProperty(env, record, "urlLoader", nullObjectAtom);
    }
}

void iosDownloadLocal_CancelDownload(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    setField(env, self, "m_bCanceled", trueAtom);
    Atom records = inFlight(env, self);
    if (!isNothing(records)) {
        uint32_t count = lengthOf(env, records);
        for (uint32_t i = 0; i < count; ++i) {
            Atom record = itemOf(env, records, i);
            if (isNothing(record))
                continue;
            Atom loader = getProperty(env, record, "urlLoader");
            if (!isNothing(loader) && !course::attempt(env, [&] { callMethod(env, loader, "close"); }))
                trace(env, u"ERROR closing loader");
            Atom stream = getProperty(env, record, "streamSaver");
            if (!isNothing(stream) && !course::attempt(env, [&] { callMethod(env, stream, "close"); }))
                trace(env, u"Error closing streamsaver");
        }
    }
    course::dispatch(env, self->toAtom(), course::newEvent(env, "download_failed"));
}

void iosDownloadLocal_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    Atom loader = field(env, self, "m_iosLoader");
    if (!isNothing(loader)) {
        course::unlisten(env, loader, "ioError", course::ownMethod(env, self, "HandleLoadComplete"));
        course::unlisten(env, loader, "complete", course::ownMethod(env, self, "HandleLoadComplete"));
        callMethod(env, loader, "Destroy");
    }
    for (const char* name : { "m_xmlData", "m_arrFiles", "m_arrLoaders", "m_listFiles" })
        setField(env, self, name, nullObjectAtom);
    Atom meta = field(env, self, "m_iosMetaData");
    if (!isNothing(meta)) {
        course::unlisten(env, meta, "complete", course::ownMethod(env, self, "OnMetaLoaded"));
        course::unlisten(env, meta, "ioError", course::ownMethod(env, self, "OnMetaError"));
        course::unlisten(env, meta, "unknown_version", course::ownMethod(env, self, "OnUnknownVersion"));
        callMethod(env, meta, "Destroy");
        setField(env, self, "m_iosMetaData", nullObjectAtom);
    }
}

} // namespace mvmplus::courseplayer::compiled
