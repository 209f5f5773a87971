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
#include "generated/courseplayer/library/Ids/qxFileStream.h"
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

#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/FileStream.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/Slots/URLLoader.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/courseplayer/library/Ids/ZORUtils.h"
#include "generated/courseplayer/library/Ids/iosDownloadLocal.h"
#include "generated/courseplayer/library/Ids/iosDownloadProgress.h"
#include "generated/courseplayer/library/Ids/iosLessonData.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/library/Ids/qxILoader.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/library/Slots/iosDownloadLocal.h"
#include <functional>
#include <set>

namespace tapestry::course {

// Checks the text alone, without touching the file system. "a/../b" is refused at its second
// segment, while "a..b/c" passes because a segment has to be exactly "..".
bool isSafeCourseName(std::u16string_view name)
{
    if (name.empty() || name.front() == u'/' || name.find(u'\0') != std::u16string_view::npos)
        return false;
    // The bound includes name.size(), so an empty last segment is looked at too: for "a/" the
    // second round starts at 2, the size, where substr is still allowed. The step after it goes
    // past the end and stops the loop.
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

// Works on its own copy and returns it unchanged when nothing matches. An empty `what` is found at
// position 0, so `with` would be put in front.
std::u16string replaceFirst(std::u16string text, std::u16string_view what, std::u16string_view with)
{
    size_t at = text.find(what);
    if (at != std::u16string::npos)
        text.replace(at, what.size(), with);
    return text;
}

} // namespace tapestry::course

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
using tapestry::triggers::trace;
namespace course = tapestry::course;

namespace downloadLocal {

// The limit counts records, and a record stays in its list until its file is saved, so a slot is
// held through the fetch and the write.
constexpr uint32_t kInFlight = 3;

// The names to fetch, in order. The list is null before StartDownload and again after Destroy.
Atom files(MethodEnv* env, EventDispatcherObject* self)
{
    return A(slots<iosDownloadLocalInstanceSlots>(env, self)->m_arrFiles);
}
// One record per file being fetched or saved, null at the same times as the list of names.
// Handlers take null as the sign that the download is over.
Atom inFlight(MethodEnv* env, EventDispatcherObject* self)
{
    return A(slots<iosDownloadLocalInstanceSlots>(env, self)->m_arrLoaders);
}

uint32_t countOf(MethodEnv* env, Atom list)
{
    return static_cast<uint32_t>(toNumber(call(env, builtin::Member::XML_length, list)));
}
Atom itemAt(Atom list, uint32_t index) { return atomObject(list)->getUintProperty(index); }

// Opens an error dialog in the container. The download is not ended here: closing the dialog runs
// ErrorClosed, which cancels and so sends "download_failed".
void showDialog(MethodEnv* env, EventDispatcherObject* self, int32_t id, Atom title)
{
    Atom dialog = construct(env, Type::iosError, A(slots<iosDownloadLocalInstanceSlots>(env, self)->m_oContainer),
        Ai(env, id), isNothing(title) ? textAtom(env, "") : title);
    course::listen(
        env, dialog, "error_closed", boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_ErrorClosed));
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
        // For objects this compares identity, so a loader or stream finds exactly the record that
        // holds it.
        if (!isNothing(record) && dynamicProperty(env, record, property) == value)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void removeRecord(MethodEnv* env, EventDispatcherObject* self, int32_t index)
{
    // The test matters because splice counts a negative index from the end: with -1 it would
    // remove the last record, which belongs to another file.
    if (index >= 0)
        call(env, builtin::Member::Array_splice, inFlight(env, self), Ai(env, index), Ai(env, 1));
}

std::u16string nameAt(MethodEnv* env, EventDispatcherObject* self, uint32_t index)
{
    return textOf(env, itemOf(env, files(env, self), index));
}

void append(MethodEnv* env, EventDispatcherObject* self, const std::u16string& name)
{
    push(env, files(env, self), textAtom(env, name));
}

// "Done" covers more than saved files: names that are skipped, already on disk or already
// requested count as well. The update may send "download_complete", and a listener may destroy
// this object during the call.
void countDone(MethodEnv* env, EventDispatcherObject* self)
{
    slots<iosDownloadLocalInstanceSlots>(env, self)->m_nFilesSaved += 1;
    call(env, Member::iosDownloadLocal_UpdateStatus, self->toAtom());
}

// The frame file's additions: its logo, then its presenters' photos.
void addFrameFiles(MethodEnv* env, EventDispatcherObject* self, Atom bytes)
{
    // Runs inside SaveLocal's guarded write. A frame file that cannot be parsed, or that has no
    // option groups, throws here and so makes the save fail.
    Atom frame = course::newXmlOf(env, bytes);
    Atom controlOptions = course::firstChild(env, frame, "control_options");
    Atom groups = isNothing(controlOptions) ? nullObjectAtom : course::firstChild(env, controlOptions, "optiongroups");
    if (isNothing(groups))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    Atom options = call(env, builtin::Member::XML_descendants, groups, textAtom(env, "option"));
    uint32_t count = countOf(env, options);
    for (uint32_t i = 0; i < count; ++i) {
        Atom option = itemAt(options, i);
        // The first option with this name decides; the loop ends after it.
        if (course::attributeText(env, option, "name") != u"logo_url")
            continue;
        std::u16string logo = course::attributeText(env, option, "value");
        // Paths in the list are separated by "/", so "images\logo.png" becomes "images/logo.png"
        // before it is used in an address or a file path.
        for (char16_t& c : logo)
            if (c == u'\\')
                c = u'/';
        // Added at the end of the list while the download is running. LoadNext reads the list's
        // length anew on each round and so gets to it.
        append(env, self, logo);
        break;
    }
    Atom presenters = call(env, builtin::Member::XML_child, frame, textAtom(env, "presenters"));
    Atom first = course::firstChild(env, frame, "presenters");
    if (isNothing(first) || isNothing(course::firstChild(env, first, "presenter")))
        return;
    Atom people = call(env, builtin::Member::XML_child, presenters, textAtom(env, "presenter"));
    uint32_t peopleCount = countOf(env, people);
    for (uint32_t i = 0; i < peopleCount; ++i) {
        std::u16string photo = course::attributeText(env, itemAt(people, i), "photo");
        // Presenters without a photo add nothing to the list.
        if (!photo.empty())
            append(env, self, photo);
    }
}

} // namespace downloadLocal
using namespace downloadLocal;

void iosDownloadLocal_classInit(ClassClosure* self, MethodEnv* env)
{
    // UpdateStatus and CancelDownload send these two texts as literals, so they have to match the
    // constants.
    storeString(
        self, &classSlots<iosDownloadLocalClassSlots>(self)->EVT_DOWNLOAD_COMPLETE, newText(env, "download_complete"));
    storeString(
        self, &classSlots<iosDownloadLocalClassSlots>(self)->EVT_DOWNLOAD_FAILED, newText(env, "download_failed"));
}

void iosDownloadLocal_constructor(EventDispatcherObject* self, String* courseUrl, Atom progress,
    tapestry::DisplayObjectContainer* container, MethodEnv* env)
{
    // The fields get their starting values before the base constructor runs, and the three
    // arguments are stored after it.
    iosDownloadLocalInstanceSlots* f = slots<iosDownloadLocalInstanceSlots>(env, self);
    storeString(self, &f->m_strProjectId, newText(env, ""));
    storeString(self, &f->m_strDataFile, newText(env, ""));
    storeString(self, &f->m_strFrameFile, newText(env, ""));
    store(self, &f->m_xmlData, nullObjectAtom);
    store(self, &f->m_iosLoader, nullObjectAtom);
    store(self, &f->m_arrFiles, nullObjectAtom);
    store(self, &f->m_arrLoaders, nullObjectAtom);
    store(self, &f->m_listFiles, nullObjectAtom);
    store(self, &f->m_iosMetaData, nullObjectAtom);
    f->m_nCurFileIndex = 0;
    f->m_nFileCount = 0;
    f->m_nFilesSaved = 0;
    // Nothing later sets this back to false, so after a cancel this object starts no further
    // fetch.
    f->m_bCanceled = false;
    constructBase(env, self, {});
    storeCoerced(self, &f->m_strDataFolder, A(courseUrl));
    storeCoerced(self, &f->m_oProgressBar, progress);
    storeCoerced(self, &f->m_oContainer, A(container));
    // The progress bar is optional. When there is one, its cancel click ends in CancelDownload.
    if (!isNothing(progress))
        course::listen(env, progress, "download_cancelled",
            boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_CancelDownload));
}

// Not a plain query: when the answer is no, it also opens a dialog. Callers can therefore just
// return, as closing that dialog ends the download.
bool iosDownloadLocal_WifiConnected(EventDispatcherObject* self, MethodEnv* env)
{
    int32_t status = mvmplus::doubleToInt32(toNumber(callStatic(env, Member::qxUtils_static_GetNetworkStatus)));
    // Only the lowest bit decides: a status of 3 passes, a status of 2 does not.
    if ((status & 1) != 0)
        return true;
    showDialog(env, self, 4, textAtom(env, ""));
    return false;
}

void iosDownloadLocal_StartDownload(EventDispatcherObject* self, MethodEnv* env)
{
    iosDownloadLocalInstanceSlots* f = slots<iosDownloadLocalInstanceSlots>(env, self);
    if (!atomToBoolean(call(env, Member::iosDownloadLocal_WifiConnected, self->toAtom())))
        return;
    // The lists are made before anything else runs, because null lists make the later steps return
    // early.
    store(self, &f->m_listFiles, newPlainObject(env));
    store(self, &f->m_arrFiles, newArray(env));
    store(self, &f->m_arrLoaders, newArray(env));
    // With nothing saved and nothing counted the fraction is -1 / 0, negative infinity, which
    // empties the bar that was drawn full at its construction. The zero count also keeps the
    // completion event from being sent.
    call(env, Member::iosDownloadLocal_UpdateStatus, self->toAtom());
    call(env, Member::iosDownloadLocal_LoadMeta, self->toAtom(), A(f->m_strDataFolder));
}

void iosDownloadLocal_LoadMeta(EventDispatcherObject* self, String* url, MethodEnv* env)
{
    Atom meta = construct(env, Type::iosMetaData);
    storeCoerced(self, &slots<iosDownloadLocalInstanceSlots>(env, self)->m_iosMetaData, meta);
    // All three outcomes are listened for before the load begins.
    course::listen(
        env, meta, "complete", boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_OnMetaLoaded));
    course::listen(env, meta, "ioError", boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_OnMetaError));
    course::listen(env, meta, "unknown_version",
        boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_OnUnknownVersion));
    // A null address turns into the text "null", as it does when strings are joined in
    // ActionScript.
    call(env, Member::iosMetaData_LoadMetaData, meta, textAtom(env, (url ? units(url) : u"null") + u"/"), falseAtom,
        textAtom(env, ""), textAtom(env, ""));
}

void iosDownloadLocal_OnMetaLoaded(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    // The connection may have changed while the metadata was loading, so it is tested again before
    // the next request.
    if (atomToBoolean(call(env, Member::iosDownloadLocal_WifiConnected, self->toAtom())))
        call(env, Member::iosDownloadLocal_LoadProjectData, self->toAtom());
}

void iosDownloadLocal_OnMetaError(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    showDialog(env, self, 2, textAtom(env, ""));
}

void iosDownloadLocal_OnUnknownVersion(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    // The one dialog that gets the course's title. A title that is null becomes an empty text in
    // showDialog.
    showDialog(env, self, 2,
        get(env, Member::iosLessonData_Title, A(slots<iosDownloadLocalInstanceSlots>(env, self)->m_iosMetaData)));
}

void iosDownloadLocal_ErrorClosed(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    // The dialog is the event's target, so one handler serves every dialog that showDialog opens.
    course::unlisten(env, get(env, api::Member::Event_target, A(event)), "error_closed",
        boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_ErrorClosed));
    // The learner has seen the error by now, so the transfers still running are stopped and the
    // failure is reported.
    call(env, Member::iosDownloadLocal_CancelDownload, self->toAtom(), nullObjectAtom);
}

void iosDownloadLocal_LoadProjectData(EventDispatcherObject* self, MethodEnv* env)
{
    iosDownloadLocalInstanceSlots* f = slots<iosDownloadLocalInstanceSlots>(env, self);
    Atom meta = A(f->m_iosMetaData);
    // The project id names the course's folder in the documents folder, so it has to be known
    // before LoadNext or SaveLocal builds a path.
    storeCoerced(self, &f->m_strProjectId, get(env, Member::iosMetaData_ProjectId, meta));
    storeCoerced(self, &f->m_strDataFile, get(env, Member::iosMetaData_MobileDataUrl, meta));
    Atom loader = construct(env, Type::qxIOSLoader, nullObjectAtom, falseAtom, trueAtom);
    // Kept in a field because the completion handler reads the bytes from it, and Destroy needs it
    // if the load never ends.
    storeCoerced(self, &f->m_iosLoader, loader);
    set(env, Member::qxIOSLoader_Compressed, loader, trueAtom);
    call(env, Member::qxIOSLoader_InitializePaths, loader, A(f->m_strProjectId), A(f->m_strDataFolder), falseAtom,
        textAtom(env, ""), textAtom(env, ""));
    set(env, Member::qxIOSLoader_FileName, loader, A(f->m_strDataFile));
    // Success and failure go to the same handler, which tells them apart by the kind of event.
    course::listen(
        env, loader, "ioError", boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_HandleLoadComplete));
    course::listen(
        env, loader, "complete", boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_HandleLoadComplete));
    call(env, Member::qxILoader_Load, loader);
}

// A data file that is not XML fails like one that could not be loaded.
void iosDownloadLocal_HandleLoadComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    iosDownloadLocalInstanceSlots* f = slots<iosDownloadLocalInstanceSlots>(env, self);
    Atom loader = A(f->m_iosLoader);
    if (!isNothing(loader)) {
        course::unlisten(env, loader, "ioError",
            boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_HandleLoadComplete));
        course::unlisten(env, loader, "complete",
            boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_HandleLoadComplete));
    }
    // The order of the tests matters: after an error event the loader's bytes are not read at all.
    // A parse that throws is caught by the attempt and gives false.
    bool read = !course::isIOErrorEvent(env, A(event)) && !isNothing(loader) && course::attempt(env, [&] {
        storeCoerced(self, &f->m_xmlData, course::newXmlOf(env, get(env, Member::qxIOSLoader_ByteData, loader)));
    });
    if (!read) {
        // An error event reaches the same dialog without this trace, which is meant for data that
        // arrived but could not be parsed.
        if (!course::isIOErrorEvent(env, A(event)))
            trace(env, u"ERROR: The course data file is not XML");
        showDialog(env, self, 2, textAtom(env, ""));
        return;
    }
    // Dropped only on success. After a failure the field still holds the loader, so that Destroy
    // can release it.
    store(self, &f->m_iosLoader, nullObjectAtom);
    // The list has to be complete before LoadNext starts, as it takes names from the front and
    // compares its position with the length.
    call(env, Member::iosDownloadLocal_ParseXMLData, self->toAtom());
    call(env, Member::iosDownloadLocal_LoadNext, self->toAtom());
}

// Fills the list of names in a fixed order. The frame file comes first because saving it can add
// more names.
void iosDownloadLocal_ParseXMLData(EventDispatcherObject* self, MethodEnv* env)
{
    iosDownloadLocalInstanceSlots* f = slots<iosDownloadLocalInstanceSlots>(env, self);
    Atom root = A(f->m_xmlData);
    // The names seen so far, used by the later groups to leave out what an earlier one has listed.
    // The frame file and the fonts file are not entered.
    std::set<std::u16string> listed;
    // `appendEmpty` keeps an empty name in the list, `record` remembers the name, `skipListed`
    // drops one already remembered, and `tag` traces the addition. An image that the slide map has
    // already listed is dropped; one named twice in the slide map is listed twice, and LoadNext
    // counts the second as done.
    auto add = [&](const std::u16string& name, bool appendEmpty, bool record, bool skipListed, const char16_t* tag) {
        // An empty name that is kept is never fetched: LoadNext refuses it, traces it and counts
        // it as done.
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
    // Finds `name` at any depth, but only below the root's children called `child`; `anywhere`
    // searches the whole document.
    auto below = [&](const char* child, const char* name) {
        return call(env, builtin::Member::XML_descendants,
            call(env, builtin::Member::XML_child, root, textAtom(env, child)), textAtom(env, name));
    };
    auto anywhere
        = [&](const char* name) { return call(env, builtin::Member::XML_descendants, root, textAtom(env, name)); };

    std::u16string frameFile = textOf(env,
        call(env, builtin::Member::XML_attribute, call(env, builtin::Member::XML_child, root, textAtom(env, "display")),
            textAtom(env, "framedata")));
    storeString(self, &f->m_strFrameFile, newText(env, frameFile));
    add(frameFile, true, false, false, nullptr);
    // The attribute names a ".swf", but the ".xml" beside it is fetched: "fonts/a.swf" gives
    // "fonts/a.xml".
    add(course::replaceFirst(attr(root, "lumenfonts"), u".swf", u".xml"), true, false, false, nullptr);
    each(below("slidemap", "asset"), [&](Atom asset) {
        std::u16string name = attr(asset, "mobileurl");
        add(name.empty() ? attr(asset, "url") : name, true, true, false, nullptr);
    });
    each(below("assetlib", "asset"), [&](Atom asset) {
        // XML names are case-sensitive: here it is "mobileUrl", while the slide map above uses
        // "mobileurl". The two spellings cannot be unified.
        std::u16string name = attr(asset, "mobileUrl");
        add(name.empty() ? attr(asset, "lumenUrl") : name, true, true, false, nullptr);
        add(attr(asset, "mobilecaptions"), false, true, false, nullptr);
    });
    // The folder is cut after the first slash: "content/frame.xml" gives "content/", and a name
    // without a slash gives an empty folder. Playlist entries are relative to it.
    size_t slash = frameFile.find(u'/');
    std::u16string frameFolder = slash == std::u16string::npos ? std::u16string() : frameFile.substr(0, slash + 1);
    each(below("audioplaylists", "filename"),
        [&](Atom entry) { add(frameFolder + textOf(env, entry), false, true, false, nullptr); });
    each(anywhere("slide"), [&](Atom slide) { add(attr(slide, "iosurl"), false, true, false, nullptr); });
    each(anywhere("videodata"), [&](Atom video) {
        // A video of this type has no file to fetch, but its poster is still listed below.
        if (attr(video, "type") != u"youtube")
            add(attr(video, "url"), true, true, true, u"ADDING MISSING VIDEO: ");
        add(attr(video, "poster"), false, true, true, u"ADDING MISSING POSTER: ");
    });
    each(anywhere("imagedata"), [&](Atom image) {
        std::u16string name = attr(image, "mobileimage");
        add(name.empty() ? attr(image, "url") : name, true, true, true, nullptr);
    });
    each(anywhere("audio"), [&](Atom audio) { add(attr(audio, "url"), true, true, true, nullptr); });
    // UpdateStatus measures the bar and the end of the download against this number, so it is set
    // after the last group.
    f->m_nFileCount = static_cast<int32_t>(lengthOf(env, files(env, self)));
}

void iosDownloadLocal_UpdateStatus(EventDispatcherObject* self, MethodEnv* env)
{
    iosDownloadLocalInstanceSlots* f = slots<iosDownloadLocalInstanceSlots>(env, self);
    double saved = f->m_nFilesSaved;
    double count = f->m_nFileCount;
    Atom progress = f->m_oProgressBar;
    // One is taken off the number saved: with 10 files, the sixth gives 5 / 10 and a half-filled
    // bar, and the first gives 0 and an empty one.
    if (!isNothing(progress))
        call(env, Member::iosDownloadProgress_UpdateProgress, progress, num(env, (saved - 1) / count));
    Atom records = inFlight(env, self);
    // An empty record list is required because skipped and repeated names are counted at once,
    // possibly while other files are still being written. A count above 0 is required because
    // before parsing 0 >= 0 would already hold.
    if (saved >= count && count > 0 && !isNothing(records) && lengthOf(env, records) == 0)
        course::dispatch(env, self->toAtom(), course::newEvent(env, "download_complete"));
}

void iosDownloadLocal_LoadNext(EventDispatcherObject* self, MethodEnv* env)
{
    iosDownloadLocalInstanceSlots* f = slots<iosDownloadLocalInstanceSlots>(env, self);
    // A listener of "download_complete" may have destroyed this object just before
    // HandleSaveComplete calls here, so null lists are expected.
    if (isNothing(files(env, self)) || isNothing(inFlight(env, self)))
        return;
    if (!atomToBoolean(call(env, Member::iosDownloadLocal_WifiConnected, self->toAtom())))
        return;
    std::u16string projectId = units(f->m_strProjectId);
    // A plain object used as a set: its property names are the files already requested.
    Atom requested = f->m_listFiles;
    // Everything is read again on each round, since countDone can send an event whose listener
    // destroys or cancels the download. The null test has to come first, as the lengths are read
    // after it.
    while (!isNothing(inFlight(env, self)) && lengthOf(env, inFlight(env, self)) < kInFlight
        && static_cast<uint32_t>(f->m_nCurFileIndex) < lengthOf(env, files(env, self)) && !(f->m_bCanceled != 0)) {
        int32_t index = f->m_nCurFileIndex;
        std::u16string name = nameAt(env, self, static_cast<uint32_t>(index));
        // The path is built the same way in SaveLocal; the two must agree, or a file saved earlier
        // would not be found here.
        Atom target = course::docPath(env, projectId + u"/" + name);
        // Both tests are needed: the first looks at the text of the name, the second at whether
        // the path resolved inside the course's folder. This comes before any access to the file.
        if (!course::isSafeCourseName(name) || isNothing(target)) {
            trace(env, u"WARNING: A file name that leaves the course's folder is skipped: " + name);
            countDone(env, self);
        } else if (course::fileExists(env, target)) {
            // This is how a repeated download of the same course continues: files saved earlier
            // are passed over.
            countDone(env, self);
        } else if (!hasDynamicProperty(env, requested, newText(env, name))) {
            // Marked before the fetch starts, so a second entry with the same name takes the last
            // branch and is counted without another request.
            setDynamicProperty(env, requested, newText(env, name), trueAtom);
            Atom record = newPlainObject(env);
            // The record keeps the position in the list and not the name; SaveLocal and the error
            // trace look the name up with it. Names may be appended but not removed or moved while
            // records exist.
            setDynamicProperty(env, record, "nIndex", Ai(env, index));
            Atom request = construct(env, api::Type::URLRequest, textAtom(env, units(f->m_strDataFolder) + name));
            Atom loader = construct(env, api::Type::URLLoader);
            setDynamicProperty(env, record, "urlLoader", loader);
            setDynamicProperty(env, record, "nLoadIndex", num(env, lengthOf(env, inFlight(env, self))));
            // Empty until SaveLocal opens a stream for this file.
            setDynamicProperty(env, record, "streamSaver", nullObjectAtom);
            // In the list before the load starts, because the handler finds the record through its
            // loader.
            push(env, inFlight(env, self), record);
            // With the "binary" format the loader delivers a byte array; as text, pictures and
            // sounds would be damaged.
            storeString(objectOf<BaseObject>(loader), &slotsOf<api::URLLoaderInstanceSlots>(env, loader)->dataFormat,
                newText(env, "binary"));
            course::listen(env, loader, "ioError",
                boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_HandleAssetLoadComplete));
            course::listen(env, loader, "complete",
                boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_HandleAssetLoadComplete));
            call(env, api::Member::URLLoader_load, loader, request);
        } else {
            countDone(env, self);
        }
        // Moves on in every branch, so a name that is skipped cannot hold the loop at the same
        // place.
        f->m_nCurFileIndex += 1;
    }
}

void iosDownloadLocal_HandleAssetLoadComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom loader = get(env, api::Member::Event_target, A(event));
    course::unlisten(env, loader, "ioError",
        boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_HandleAssetLoadComplete));
    course::unlisten(env, loader, "complete",
        boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_HandleAssetLoadComplete));
    int32_t index = recordIndex(env, self, "urlLoader", loader);
    // No record means that the download was destroyed or the record already removed; the answer is
    // then ignored.
    if (index < 0)
        return;
    Atom record = itemOf(env, inFlight(env, self), static_cast<uint32_t>(index));
    if (!course::isIOErrorEvent(env, A(event))) {
        // The record stays in the list while the file is written and is removed by the save
        // handlers.
        call(env, Member::iosDownloadLocal_SaveLocal, self->toAtom(), record);
        return;
    }
    uint32_t fileIndex = static_cast<uint32_t>(toNumber(dynamicProperty(env, record, "nIndex")));
    trace(env, u"ERROR: Failed to load asset " + nameAt(env, self, fileIndex));
    // The slot is freed but the file is not counted as done. Other transfers go on until the
    // learner closes the dialog.
    removeRecord(env, self, index);
    showDialog(env, self, 2, textAtom(env, ""));
}

void iosDownloadLocal_SaveLocal(EventDispatcherObject* self, Atom record, MethodEnv* env)
{
    iosDownloadLocalInstanceSlots* f = slots<iosDownloadLocalInstanceSlots>(env, self);
    uint32_t fileIndex = static_cast<uint32_t>(toNumber(dynamicProperty(env, record, "nIndex")));
    std::u16string name = nameAt(env, self, fileIndex);
    Atom file = course::docPath(env, units(f->m_strProjectId) + u"/" + name);
    Atom stream = course::newFileStreamOfCourse(env);
    // Stored before the stream is opened, because both save handlers look the record up by its
    // stream.
    setDynamicProperty(env, record, "streamSaver", stream);
    // Opening and writing are guarded separately, since only a file that was opened has to be
    // closed and deleted again. A path that does not resolve counts as not opened.
    bool opened = !isNothing(file) && course::attempt(env, [&] {
        course::listen(env, stream, "fs_save_complete",
            boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_HandleSaveComplete));
        course::listen(
            env, stream, "fs_error", boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_HandleSaveError));
        call(env, Member::qxFileStream_openAsync, stream, file, textAtom(env, "write"));
    });
    bool written = opened && course::attempt(env, [&] {
        Atom bytes = slotsOf<api::URLLoaderInstanceSlots>(env, dynamicProperty(env, record, "urlLoader"))->data;
        // An offset of 0 and a length of 0 stand for the whole byte array.
        call(env, Member::qxFileStream_writeBytes, stream, bytes, Ai(env, 0), Ai(env, 0));
        // The frame file is read from the bytes in memory, without waiting for the write to
        // finish. If it throws, the save has failed, just as when the write itself does.
        if (name == units(f->m_strFrameFile))
            addFrameFiles(env, self, bytes);
    });
    if (opened && !written) {
        trace(env, u"ERROR: Could not write to the file.  You may be low on disk space");
        // The file is deleted because LoadNext takes any existing file as finished; a partial one
        // would be passed over in the next download.
        bool cleaned = course::attempt(env, [&] {
            call(env, Member::qxFileStream_close, stream);
            call(env, api::Member::File_deleteFile, file);
        });
        if (!cleaned)
            trace(env, u"ERROR: Could not create and open the file.  You may be low on disk space");
    }
    if (!opened)
        trace(env, u"ERROR: Could not create and open the file.  You may be low on disk space");
    // A failed save cancels at once and shows no dialog, unlike the errors that arrive by event.
    if (!written)
        call(env, Member::iosDownloadLocal_CancelDownload, self->toAtom(), nullObjectAtom);
}

void iosDownloadLocal_HandleSaveComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom stream = get(env, api::Member::Event_target, A(event));
    course::unlisten(env, stream, "fs_save_complete",
        boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_HandleSaveComplete));
    course::unlisten(
        env, stream, "fs_error", boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_HandleSaveError));
    // The download was destroyed while the file was being written, so there is nothing left to
    // count.
    if (isNothing(inFlight(env, self)))
        return;
    int32_t index = recordIndex(env, self, "streamSaver", stream);
    if (index >= 0) {
        // Closes the stream and frees the bytes while the record can still be reached.
        call(env, Member::iosDownloadLocal_DestroyLoaderInfo, self->toAtom(),
            itemOf(env, inFlight(env, self), static_cast<uint32_t>(index)));
        // The record has to go before countDone below: UpdateStatus sends "download_complete" only
        // when the list is empty, so for the last file the order decides whether it is sent.
        removeRecord(env, self, index);
    }
    // The stream has usually been closed through its record already; this covers a stream without
    // one, and the attempt absorbs an error from closing twice.
    course::attempt(env, [&] { call(env, Member::qxFileStream_close, stream); });
    countDone(env, self);
    // The freed slot is filled from here, which keeps the download going until the names run out.
    call(env, Member::iosDownloadLocal_LoadNext, self->toAtom());
}

void iosDownloadLocal_HandleSaveError(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    if (isNothing(inFlight(env, self)))
        return;
    // When no record matches, the index is -1 and nothing is removed. The file is not counted as
    // done.
    removeRecord(env, self, recordIndex(env, self, "streamSaver", get(env, api::Member::Event_target, A(event))));
    showDialog(env, self, 3, textAtom(env, ""));
}

// Releases what a record holds but leaves the record in its list; the caller removes it.
void iosDownloadLocal_DestroyLoaderInfo(EventDispatcherObject*, Atom record, MethodEnv* env)
{
    Atom stream = dynamicProperty(env, record, "streamSaver");
    if (!isNothing(stream)) {
        course::attempt(env, [&] { call(env, Member::qxFileStream_close, stream); });
        setDynamicProperty(env, record, "streamSaver", nullObjectAtom);
    }
    Atom loader = dynamicProperty(env, record, "urlLoader");
    if (!isNothing(loader)) {
        // Closing a loader that has already finished throws, which is the normal case after a
        // save, so the error is dropped.
        course::attempt(env, [&] { call(env, api::Member::URLLoader_close, loader); });
        course::attempt(env, [&] {
            Atom data = slotsOf<api::URLLoaderInstanceSlots>(env, loader)->data;
            // Clearing frees the file's bytes now instead of whenever the loader is collected.
            if (!isNothing(data))
                call(env, builtin::Member::ByteArray_clear, data);
        });
        setDynamicProperty(env, record, "urlLoader", nullObjectAtom);
    }
}

void iosDownloadLocal_CancelDownload(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    // Set before anything is closed, so that LoadNext starts no new fetch from here on.
    slots<iosDownloadLocalInstanceSlots>(env, self)->m_bCanceled = true;
    Atom records = inFlight(env, self);
    if (!isNothing(records)) {
        uint32_t count = lengthOf(env, records);
        for (uint32_t i = 0; i < count; ++i) {
            Atom record = itemOf(env, records, i);
            if (isNothing(record))
                continue;
            Atom loader = dynamicProperty(env, record, "urlLoader");
            // Each close has its own attempt, so one that throws does not leave the remaining
            // transfers open.
            if (!isNothing(loader) && !course::attempt(env, [&] { call(env, api::Member::URLLoader_close, loader); }))
                trace(env, u"ERROR closing loader");
            Atom stream = dynamicProperty(env, record, "streamSaver");
            if (!isNothing(stream) && !course::attempt(env, [&] { call(env, Member::qxFileStream_close, stream); }))
                trace(env, u"Error closing streamsaver");
        }
    }
    // A cancel by the learner and an error end in the same event; a listener cannot tell them
    // apart by its type.
    course::dispatch(env, self->toAtom(), course::newEvent(env, "download_failed"));
}

// Sends no event, unlike CancelDownload.
void iosDownloadLocal_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    iosDownloadLocalInstanceSlots* f = slots<iosDownloadLocalInstanceSlots>(env, self);
    Atom loader = A(f->m_iosLoader);
    // Still set only if the data file is loading or has failed to load; after a success the field
    // was emptied.
    if (!isNothing(loader)) {
        course::unlisten(env, loader, "ioError",
            boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_HandleLoadComplete));
        course::unlisten(env, loader, "complete",
            boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_HandleLoadComplete));
        call(env, Member::qxDataLoader_Destroy, loader);
    }
    // The null lists tell handlers that still arrive to do nothing: recordIndex finds no record,
    // and LoadNext and the save handlers return.
    store(self, &f->m_xmlData, nullObjectAtom);
    store(self, &f->m_arrFiles, nullObjectAtom);
    store(self, &f->m_arrLoaders, nullObjectAtom);
    store(self, &f->m_listFiles, nullObjectAtom);
    Atom meta = A(f->m_iosMetaData);
    if (!isNothing(meta)) {
        // The listeners go before the metadata object is destroyed, so an event from it can no
        // longer restart the download.
        course::unlisten(
            env, meta, "complete", boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_OnMetaLoaded));
        course::unlisten(
            env, meta, "ioError", boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_OnMetaError));
        course::unlisten(env, meta, "unknown_version",
            boundMethod(env, self, nullObjectAtom, Member::iosDownloadLocal_OnUnknownVersion));
        call(env, Member::qxDataLoader_Destroy, meta);
        store(self, &f->m_iosMetaData, nullObjectAtom);
    }
}

} // namespace mvmplus::courseplayer::compiled
