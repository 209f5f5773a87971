// iosMetaData: one opening of a course. It fetches the course's "meta.xml" from the course folder
// on its server (always the server's current copy), refuses a format newer than it reads, finds
// the data folder, and records the course in the course list "viewed.xml": stale entries of the
// same folder go with their streamed copies, thumbnail and store, an entry already there counts one
// more viewing, a new one (what the library reads of it: a course record's fields) is appended after
// its thumbnail has been fetched, and the list is written back whole ("viewed.xml.tmp", moved over
// the list once written).

#include "courseplayer/library/CourseList.h"
#include "courseplayer/library/LessonRecords.h"
#include "courseplayer/library/LoaderSupport.h"

#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/FileStream.h"
#include "generated/api/ApiLibrary/Ids/System.h"
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/Date.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/courseplayer/library/Ids/iosLessonData.h"
#include "generated/courseplayer/library/Ids/iosMetaData.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/library/Ids/qxFileStream.h"
#include "generated/courseplayer/library/Ids/qxILoader.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/library/Slots/iosMetaData.h"
#include "generated/courseplayer/library/iosMetaData.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
using tapestry::triggers::trace;
namespace course = tapestry::course;

namespace metaData {

// The check further down is "greater than", so 4.01 itself is read and 4.1 is refused. A version
// text that is no number becomes NaN, which compares false and is let through.
constexpr double kXmlVersion = 4.01;

void nullError(MethodEnv* env) { env->toplevel()->throwTypeError(kErrorNullObjectAccess); }

// Throws while no metadata document is stored, so the readers built on it (title, ids, data URL,
// description) raise a null error before the load and after Destroy instead of returning an empty
// text.
Atom metaDocument(MethodEnv* env, EventDispatcherObject* self)
{
    Atom xml = A(slots<iosMetaDataInstanceSlots>(env, self)->m_xmlMetaData);
    if (isNothing(xml))
        nullError(env);
    return xml;
}

// An attribute of the metadata's `project` element.
String* projectText(MethodEnv* env, EventDispatcherObject* self, const char* name)
{
    Atom project = call(env, builtin::Member::XML_child, metaDocument(env, self), textAtom(env, "project"));
    return newText(env, course::attributeText(env, project, name));
}

// The "@" makes the name an attribute name; without it the same call would write a child element.
// Numbers and booleans are kept as text, so falseAtom reads back as "false", which the readers
// compare with "true".
void setAttribute(MethodEnv* env, Atom node, const char* name, Atom value)
{
    atomObject(node)->setAtomProperty(stringAtom(newText(env, (std::string("@") + name).c_str())), value);
}

// Milliseconds since 1970 are far beyond 32 bits, so the value stays a double until it is written
// as text.
double currentTime(MethodEnv* env)
{
    Atom now = construct(env, builtin::Type::Date);
    return toNumber(call(env, builtin::Member::Date_getTime, now));
}

// One handler takes both outcomes and tells them apart by the event's type. The call that switches
// off has to name the same method as the call that switched on, or the handler stays attached.
template <class Method>
void listenLoader(MethodEnv* env, EventDispatcherObject* self, Atom loader, const Method& method, bool on)
{
    auto apply = on ? course::listen : course::unlisten;
    Atom listener = boundMethod(env, self, nullObjectAtom, method);
    apply(env, loader, "ioError", listener);
    apply(env, loader, "complete", listener);
}

// A save has a handler for each outcome, unlike the loaders. Both end in endMetaSave, which takes
// the pair off again through this function.
void listenMetaSave(MethodEnv* env, EventDispatcherObject* self, Atom stream, bool on)
{
    auto apply = on ? course::listen : course::unlisten;
    apply(env, stream, "fs_save_complete",
        boundMethod(env, self, nullObjectAtom, Member::iosMetaData_HandleViewSaveComplete));
    apply(env, stream, "fs_error", boundMethod(env, self, nullObjectAtom, Member::iosMetaData_HandleSaveError));
}

// A delete that throws is held here, so the caller goes on with the next file. For a folder,
// trueAtom asks for its contents to be deleted too; a folder that is not empty would otherwise be
// refused.
void deleteIfThere(MethodEnv* env, Atom file, bool folder)
{
    if (!course::fileExists(env, file))
        return;
    course::attempt(env, [&] {
        if (folder)
            call(env, api::Member::File_deleteDirectory, file, trueAtom);
        else
            call(env, api::Member::File_deleteFile, file);
    });
}

} // namespace metaData
using namespace metaData;

void iosMetaData_classInit(ClassClosure* self, MethodEnv* env)
{
    // The dispatches below spell these event names out again, so a changed name has to be changed
    // in both places.
    storeString(self, &classSlots<iosMetaDataClassSlots>(self)->EVT_UNKNOWN_VERSION, newText(env, "unknown_version"));
    storeString(self, &classSlots<iosMetaDataClassSlots>(self)->EVT_VIEW_DATA_LOADED, newText(env, "view_data_loaded"));
    classSlots<iosMetaDataClassSlots>(self)->XML_VERSION = kXmlVersion;
}

// The course list comes in one of two ways. A list file is read asynchronously and ends in
// HandleLoadViewedComplete; without a file an empty list stands at once, and "view_data_loaded"
// goes out before the constructor returns. A creator learns of that second case from
// ViewDataLoaded.
void iosMetaData_constructor(EventDispatcherObject* self, MethodEnv* env)
{
    iosMetaDataInstanceSlots* f = slots<iosMetaDataInstanceSlots>(env, self);
    store(self, &f->m_iosMetaLoader, nullObjectAtom);
    store(self, &f->m_iosThumbLoader, nullObjectAtom);
    store(self, &f->m_streamLoader, nullObjectAtom);
    store(self, &f->m_streamSaver, nullObjectAtom);
    store(self, &f->m_xmlMetaData, nullObjectAtom);
    store(self, &f->m_xmlViewData, nullObjectAtom);
    f->m_bViewLoaded = false;
    f->m_bMetaLoaded = false;
    f->m_bProjectSupportsTinCan = false;
    f->m_bDeleteConflicts = false;
    storeString(self, &f->m_strProjectPath, newText(env, ""));
    storeString(self, &f->m_strContentEndpoint, newText(env, ""));
    storeString(self, &f->m_strContentToken, newText(env, ""));
    storeString(self, &f->m_strDataFolder, newText(env, ""));
    f->m_nFailCount = 0;
    // The base is constructed after the fields have their start values and before the first listen
    // or dispatch, which need a working dispatcher.
    constructBase(env, self, {});
    Atom file = course::courseListFile(env);
    if (course::fileExists(env, file)) {
        Atom stream = course::newFileStreamOfCourse(env);
        // Kept in the field so that Destroy can detach and close a read that is still running.
        storeCoerced(self, &f->m_streamLoader, stream);
        course::listen(env, stream, "fs_load_complete",
            boundMethod(env, self, nullObjectAtom, Member::iosMetaData_HandleLoadViewedComplete));
        // An error goes to the same handler as success: the object needs some list either way, or
        // the metadata would wait for it without end.
        course::listen(env, stream, "fs_error",
            boundMethod(env, self, nullObjectAtom, Member::iosMetaData_HandleLoadViewedComplete));
        call(env, api::Member::FileStream_openAsync, stream, file, textAtom(env, "read"));
        return;
    }
    storeCoerced(self, &f->m_xmlViewData, course::newXmlOf(env, textAtom(env, "<projects></projects>")));
    // Set before the event, so that a listener asking ViewDataLoaded gets true.
    f->m_bViewLoaded = true;
    course::dispatch(env, self->toAtom(), course::newEvent(env, "view_data_loaded"));
}

// ---- the course list's entries ----

XMLObject* iosMetaData_GetProjectNode(EventDispatcherObject* self, String* projectId, MethodEnv* env)
{
    // Before the list is loaded the answer is null, the same as for an id that has no entry;
    // callers cannot tell the two apart here.
    Atom list = A(slots<iosMetaDataInstanceSlots>(env, self)->m_xmlViewData);
    if (isNothing(list))
        return nullptr;
    // A null id is searched for as the text "null", the way a null string turns into text, and so
    // would match an entry with exactly that id.
    std::u16string wanted = projectId ? units(projectId) : u"null";
    Atom projects = call(env, builtin::Member::XML_child, list, textAtom(env, "project"));
    uint32_t count = static_cast<uint32_t>(toNumber(call(env, builtin::Member::XML_length, projects)));
    for (uint32_t i = 0; i < count; ++i) {
        Atom entry = atomObject(projects)->getUintProperty(i);
        // The comparison is exact, including case. Where two entries share an id, the first in
        // list order is returned.
        if (course::attributeText(env, entry, "id") == wanted)
            return objectOf<XMLObject>(entry);
    }
    return nullptr;
}

namespace metaData {

// An id without an entry gives an empty text instead of an error. The text getters below therefore
// return "" for an unknown course, and the yes/no getters return false.
std::u16string entryText(MethodEnv* env, EventDispatcherObject* self, String* projectId, const char* name)
{
    XMLObject* node = iosMetaData_GetProjectNode(self, projectId, env);
    return node ? course::attributeText(env, A(node), name) : std::u16string();
}

} // namespace metaData
using namespace metaData;

String* iosMetaData_GetCourseUrl(EventDispatcherObject* self, String* projectId, MethodEnv* env)
{
    return newText(env, entryText(env, self, projectId, "url"));
}
bool iosMetaData_GetCourseTinCanEnabled(EventDispatcherObject* self, String* projectId, MethodEnv* env)
{
    // Just the exact text "true" counts; "TRUE", "1" or a missing attribute mean no.
    return entryText(env, self, projectId, "tincan") == u"true";
}
String* iosMetaData_GetCourseId(EventDispatcherObject* self, String* projectId, MethodEnv* env)
{
    return newText(env, entryText(env, self, projectId, "courseid"));
}
String* iosMetaData_GetCourseDataUrl(EventDispatcherObject* self, String* projectId, MethodEnv* env)
{
    return newText(env, entryText(env, self, projectId, "mobiledata"));
}
bool iosMetaData_GetCourseLocalViewing(EventDispatcherObject* self, String* projectId, MethodEnv* env)
{
    return entryText(env, self, projectId, "local") == u"true";
}
String* iosMetaData_GetCourseTitle(EventDispatcherObject* self, String* projectId, MethodEnv* env)
{
    return newText(env, entryText(env, self, projectId, "title"));
}

// ---- the metadata's readers ----

bool iosMetaData_ViewDataLoaded_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<iosMetaDataInstanceSlots>(env, self)->m_bViewLoaded != 0);
}
String* iosMetaData_Title_get(EventDispatcherObject* self, MethodEnv* env) { return projectText(env, self, "title"); }
String* iosMetaData_Description_get(EventDispatcherObject* self, MethodEnv* env)
{
    // The description is a child element and not an attribute, so it cannot go through
    // projectText. Metadata without that element raises an error here, whereas the attribute
    // readers return whatever text attributeText gives.
    Atom project = call(env, builtin::Member::XML_child, metaDocument(env, self), textAtom(env, "project"));
    Atom description = course::firstChild(env, project, "description");
    if (isNothing(description))
        env->toplevel()->throwTypeError(kErrorUndefinedTermAccess);
    return newText(env, textOf(env, description));
}
String* iosMetaData_ProjectId_get(EventDispatcherObject* self, MethodEnv* env) { return projectText(env, self, "id"); }
String* iosMetaData_CourseId_get(EventDispatcherObject* self, MethodEnv* env)
{
    return projectText(env, self, "courseid");
}
String* iosMetaData_MobileDataUrl_get(EventDispatcherObject* self, MethodEnv* env)
{
    return projectText(env, self, "mobiledata");
}
String* iosMetaData_ProjectUrl_get(EventDispatcherObject* self, MethodEnv* env)
{
    // The entry in the list wins over the path of this opening. The path is the fallback for the
    // time before StoreMetaData has added an entry, or when the list is not loaded yet.
    XMLObject* node = iosMetaData_GetProjectNode(self, projectText(env, self, "id"), env);
    if (node)
        return newText(env, course::attributeText(env, A(node), "url"));
    trace(env, u"WARNING: Project node is null");
    return textOrNull(env, A(slots<iosMetaDataInstanceSlots>(env, self)->m_strProjectPath));
}
String* iosMetaData_DataFolder_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<iosMetaDataInstanceSlots>(env, self)->m_strDataFolder));
}

bool iosMetaData_static_MetaExists(ClassClosure*, MethodEnv* env)
{
    // Looks at the disk and not at a loaded list, so it can be asked without an instance. It says
    // nothing about whether the file can be parsed.
    return course::fileExists(env, course::docPath(env, u"viewed.xml"));
}

// ---- loading meta.xml ----

void iosMetaData_LoadMetaData(EventDispatcherObject* self, String* path, bool tinCan, String* contentEndpoint,
    String* contentToken, MethodEnv* env)
{
    iosMetaDataInstanceSlots* f = slots<iosMetaDataInstanceSlots>(env, self);
    trace(env,
        u"LoadMetaData: " + (path ? units(path) : u"null") + u" : "
            + (contentEndpoint ? units(contentEndpoint) : u"null"));
    if (!path)
        nullError(env);
    // The folder is brought to one spelling: "course/a//" and "course/a\" both become "course/a/",
    // while "///" becomes empty and gets no slash. DeleteConflicts compares this text exactly with
    // the stored urls, so two spellings of one folder would not be seen as the same course.
    // Separators inside the path are left as they are.
    std::u16string folder = units(path);
    while (!folder.empty() && (folder.back() == u'/' || folder.back() == u'\\'))
        folder.pop_back();
    if (!folder.empty())
        folder.push_back(u'/');
    // A load still under way is detached before it is destroyed, so that its late events cannot be
    // taken for those of the new load.
    Atom earlier = A(f->m_iosMetaLoader);
    if (!isNothing(earlier)) {
        listenLoader(env, self, earlier, Member::iosMetaData_HandleLoadMetaComplete, false);
        call(env, Member::qxDataLoader_Destroy, earlier);
    }
    // Cleared first: if the list finishes loading in the meantime, HandleLoadViewedComplete must
    // not store the metadata of the previous load under the new path.
    f->m_bMetaLoaded = false;
    storeString(self, &f->m_strProjectPath, newText(env, folder));
    f->m_bProjectSupportsTinCan = tinCan;
    storeCoerced(self, &f->m_strContentEndpoint, A(contentEndpoint));
    storeCoerced(self, &f->m_strContentToken, A(contentToken));
    Atom loader = construct(env, Type::qxIOSLoader, nullObjectAtom, falseAtom, falseAtom);
    storeCoerced(self, &f->m_iosMetaLoader, loader);
    set(env, Member::qxIOSLoader_ForceRemote, loader, trueAtom);
    // The project id is not known until meta.xml has been read, so the loader is set up without
    // one. InitLoader takes the path and the content settings from the fields, which is why they
    // are stored above.
    call(env, Member::iosMetaData_InitLoader, self->toAtom(), textAtom(env, ""), loader, textAtom(env, "meta.xml"));
    // The listeners are on before Load starts, so an outcome reported straight away is not missed.
    listenLoader(env, self, loader, Member::iosMetaData_HandleLoadMetaComplete, true);
    call(env, Member::qxIOSLoader_Load, loader);
}

// Shared by the metadata and the thumbnail loader. It points the loader at the current course
// folder, so it must run after LoadMetaData has filled the fields and before the loader's Load.
void iosMetaData_InitLoader(
    EventDispatcherObject* self, String* projectId, EventDispatcherObject* loader, String* fileName, MethodEnv* env)
{
    iosMetaDataInstanceSlots* f = slots<iosMetaDataInstanceSlots>(env, self);
    if (!loader)
        nullError(env);
    call(env, Member::qxIOSLoader_InitializePaths, A(loader), A(projectId), A(f->m_strProjectPath),
        A(f->m_bProjectSupportsTinCan != 0), A(f->m_strContentEndpoint), A(f->m_strContentToken));
    set(env, Member::qxIOSLoader_FileName, A(loader), A(fileName));
}

void iosMetaData_HandleLoadMetaComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    iosMetaDataInstanceSlots* f = slots<iosMetaDataInstanceSlots>(env, self);
    Atom loader = A(f->m_iosMetaLoader);
    Atom target = get(env, api::Member::Event_target, A(event));
    // The event's target stands in when the field has already been cleared, so the listeners still
    // come off the loader that reported.
    if (isNothing(loader))
        loader = target;
    listenLoader(env, self, loader, Member::iosMetaData_HandleLoadMetaComplete, false);
    if (course::isIOErrorEvent(env, A(event))) {
        trace(env, u"WARNING: Metadata could not be loaded");
        // The loader's own error event is passed on unchanged. A failed transfer is not tried
        // again here; the retry below is for content that arrived but could not be used.
        course::dispatch(env, self->toAtom(), A(event));
        // A listener of the event just sent may have called LoadMetaData or Destroy. The loader is
        // destroyed here if the field still holds it; a newer loader in the field is left alone.
        // The same test guards the clean-up after the parsing.
        if (A(f->m_iosMetaLoader) == loader) {
            call(env, Member::qxDataLoader_Destroy, loader);
            store(self, &f->m_iosMetaLoader, nullObjectAtom);
        }
        return;
    }
    trace(env, u"Metadata loaded successfully");
    // Everything from the bytes to StoreMetaData runs inside this attempt, so an error in the
    // parsing, the conflict removal or the recording counts as a failed load and leads to the
    // retry.
    bool success = course::attempt(env, [&] {
        Atom bytes = get(env, Member::qxIOSLoader_ByteData, loader);
        if (isNothing(bytes))
            nullError(env);
        set(env, builtin::Member::ByteArray_position, bytes, num(env, 0));
        // The read asks for the full length, so the position has to be back at 0; from any later
        // position it would run past the end and throw.
        Atom text = call(
            env, builtin::Member::ByteArray_readUTFBytes, bytes, get(env, builtin::Member::ByteArray_length, bytes));
        Atom document = course::newXmlOf(env, text);
        storeCoerced(self, &f->m_xmlMetaData, document);
        Atom project = call(env, builtin::Member::XML_child, document, textAtom(env, "project"));
        Atom application = call(env, builtin::Member::XML_child, project, textAtom(env, "application"));
        double version = toNumber(textAtom(env, course::attributeText(env, application, "xmlversion")));
        // Leaving the block here counts as success: no retry and no ioError follow, just
        // "unknown_version". m_bMetaLoaded stays false, so the course is not recorded, even if the
        // list arrives later. The document is already stored, so the title and ids can still be
        // read.
        if (version > kXmlVersion) {
            trace(env, u"UNKNOWN VERSION");
            course::dispatch(env, self->toAtom(), course::newEvent(env, "unknown_version"));
            return;
        }
        trace(env, u"XML VERSION: " + numberText(env, version));
        // The first folder of the path is kept: "data/sub/file" gives "data". A text that starts
        // with "/" gives an empty folder.
        std::u16string lumenData = course::attributeText(env, project, "lumendata");
        size_t slash = lumenData.find(u'/');
        // substr(0, indexOf("/")): a text without "/" gives substr(0, -1), the empty text.
        std::u16string folder = slash == std::u16string::npos ? std::u16string() : lumenData.substr(0, slash);
        storeString(self, &f->m_strDataFolder, newText(env, folder));
        trace(env, u"DATA FOLDER: " + folder);
        // Metadata and list arrive in either order, and whichever comes second calls
        // StoreMetaData. Each side sets its own flag and then tests the other's, so the opening is
        // counted once.
        f->m_bMetaLoaded = true;
        // Runs before the store, so the list that gets saved no longer holds the stale entries. If
        // the list is not there yet, DeleteConflicts notes the request and
        // HandleLoadViewedComplete repeats it.
        call(env, Member::iosMetaData_DeleteConflicts, self->toAtom());
        if (f->m_bViewLoaded)
            call(env, Member::iosMetaData_StoreMetaData, self->toAtom());
    });
    if (A(f->m_iosMetaLoader) == loader) {
        call(env, Member::qxIOSLoader_Destroy, loader);
        store(self, &f->m_iosMetaLoader, nullObjectAtom);
    }
    if (success)
        return;
    // The first failure raises the count from 0 to 1 and loads again with the stored settings; the
    // next one ends in an ioError "forbidden". LoadMetaData does not reset the count, so a later
    // load on the same object does not get a fresh retry.
    int32_t failures = static_cast<int32_t>(f->m_nFailCount);
    if (failures < 1) {
        f->m_nFailCount = failures + 1;
        call(env, Member::iosMetaData_LoadMetaData, self->toAtom(), A(f->m_strProjectPath),
            A(f->m_bProjectSupportsTinCan != 0), A(f->m_strContentEndpoint), A(f->m_strContentToken));
        return;
    }
    course::dispatch(env, self->toAtom(), course::newIOErrorEvent(env, "forbidden"));
}

// ---- the course list ----

void iosMetaData_HandleLoadViewedComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    iosMetaDataInstanceSlots* f = slots<iosMetaDataInstanceSlots>(env, self);
    Atom stream = get(env, api::Member::Event_target, A(event));
    course::unlisten(env, stream, "fs_load_complete",
        boundMethod(env, self, nullObjectAtom, Member::iosMetaData_HandleLoadViewedComplete));
    course::unlisten(
        env, stream, "fs_error", boundMethod(env, self, nullObjectAtom, Member::iosMetaData_HandleLoadViewedComplete));
    // A list that cannot be read (a folder of that name) is set aside as damaged and a new one
    // started, so that the course is still recorded and opens.
    std::u16string text;
    // The event type decides, because the handler serves both events. On an error the text stays
    // empty, and the parser is handed an empty list document to start from.
    if (textOf(env, get(env, api::Member::Event_type, A(event))) == u"fs_error") {
        trace(env, u"ERROR: Could not load viewed data");
        course::setAsideCourseList(env, u"cannot be read");
    } else {
        text = course::readWholeStream(env, stream);
        // The field is cleared if it still holds this stream, so Destroy will not close a stream
        // that is done.
        if (A(f->m_streamLoader) == stream)
            store(self, &f->m_streamLoader, nullObjectAtom);
    }
    storeCoerced(self, &f->m_xmlViewData, course::parseCourseList(env, text, "<projects></projects>"));
    // The flag comes first because DeleteConflicts tests it and would otherwise just postpone
    // itself again. The conflicts go before the store for the same reason as in
    // HandleLoadMetaComplete.
    f->m_bViewLoaded = true;
    if (f->m_bDeleteConflicts)
        call(env, Member::iosMetaData_DeleteConflicts, self->toAtom());
    if (f->m_bMetaLoaded)
        call(env, Member::iosMetaData_StoreMetaData, self->toAtom());
    // Sent last, so that listeners find the list with stale entries removed and this opening
    // already entered, if the metadata was there.
    course::dispatch(env, self->toAtom(), course::newEvent(env, "view_data_loaded"));
}

// Entries of the same course folder under another project id are stale: each goes with its
// streamed copies, thumbnail and store, unless the course was downloaded. Ids come from the list,
// so one that names no file below the folders (absolute, "..", NUL) deletes nothing.
void iosMetaData_DeleteConflicts(EventDispatcherObject* self, MethodEnv* env)
{
    iosMetaDataInstanceSlots* f = slots<iosMetaDataInstanceSlots>(env, self);
    // Without a list there is nothing to compare. The wish is remembered and carried out once the
    // list has been loaded.
    if (!(f->m_bViewLoaded != 0)) {
        f->m_bDeleteConflicts = true;
        return;
    }
    f->m_bDeleteConflicts = false;
    std::u16string path = units(f->m_strProjectPath);
    std::u16string current = units(projectText(env, self, "id"));
    Atom projects = call(env, builtin::Member::XML_child, A(f->m_xmlViewData), textAtom(env, "project"));
    uint32_t count = static_cast<uint32_t>(toNumber(call(env, builtin::Member::XML_length, projects)));
    // Runs from the last entry to the first, because a deletion moves the later ones down. With
    // entries 0, 1, 2 and both 1 and 2 stale, a forward loop would delete 1, find the old 2 at
    // index 1 and step past it. The test before the decrement makes an empty list do no pass.
    for (uint32_t i = count; i-- > 0;) {
        Atom entry = atomObject(projects)->getUintProperty(i);
        if (course::attributeText(env, entry, "url") != path)
            continue;
        std::u16string id = course::attributeText(env, entry, "id");
        // The entry of the course being opened is kept, since StoreMetaData counts its viewing,
        // and a downloaded course keeps its files even if it came from this folder.
        if (id == current || course::attributeText(env, entry, "local") == u"true")
            continue;
        Atom folder = course::cachePath(env, id);
        if (isNothing(folder))
            trace(env, u"WARNING: A course id that names no folder is skipped: " + id);
        deleteIfThere(env, folder, true);
        deleteIfThere(env, course::docPath(env, id + u".jpg"), false);
        deleteIfThere(env, course::docPath(env, id + u".dat"), false);
        // Deleting from the query's result also takes the element out of the list document. The
        // entry goes even when its files could not be deleted or its id was skipped. Nothing is
        // written here; the StoreMetaData that follows leads to the save.
        atomObject(projects)->delUintProperty(i);
    }
}

// An id already in the list is updated and saved at once. A new one is appended in memory and its
// thumbnail requested; the save then waits for HandleLoadThumbComplete. Needs both the metadata
// and the list.
void iosMetaData_StoreMetaData(EventDispatcherObject* self, MethodEnv* env)
{
    iosMetaDataInstanceSlots* f = slots<iosMetaDataInstanceSlots>(env, self);
    String* id = projectText(env, self, "id");
    trace(env, u"Meta Id: " + units(id));
    XMLObject* node = iosMetaData_GetProjectNode(self, id, env);
    double now = currentTime(env);
    Atom path = A(f->m_strProjectPath);
    if (node) {
        trace(env, u"Project already exists.  Update view data: " + textOf(env, path));
        // "7" becomes 8, and a count that is no number is taken as 0 and becomes 1. The addition
        // is done in double, so the largest 32-bit count does not overflow.
        int32_t views
            = mvmplus::doubleToInt32(toNumber(textAtom(env, course::attributeText(env, A(node), "viewcount"))));
        setAttribute(env, A(node), "viewcount", num(env, views + 1.0));
        setAttribute(env, A(node), "lastviewed", num(env, now));
        // The id matched but the folder may differ, as after a move of the course; the entry
        // follows the latest opening.
        setAttribute(env, A(node), "url", path);
        call(env, Member::iosMetaData_SaveViewData, self->toAtom());
        return;
    }
    Atom projects = call(env, builtin::Member::XML_child, metaDocument(env, self), textAtom(env, "project"));
    // The attributes have to be set on the element itself, so the first project is taken out of
    // the query's result. Metadata without a project element stops here with a null error.
    Atom project = atomObject(projects)->getUintProperty(0);
    if (isNothing(project))
        nullError(env);
    // These attributes are added to the loaded metadata and must all be there before SetLessonXML
    // reads the element, since the entry is built from that record.
    setAttribute(env, project, "url", path);
    setAttribute(env, project, "added", num(env, now));
    setAttribute(env, project, "lastviewed", num(env, now));
    setAttribute(env, project, "viewcount", num(env, 1));
    setAttribute(env, project, "favorite", falseAtom);
    setAttribute(env, project, "local", falseAtom);
    setAttribute(env, project, "tincan", A(f->m_bProjectSupportsTinCan != 0));
    // The entry holds what the library reads of the course (a record's fields, as the library writes
    // them): the server's description may carry anything else, of any size or depth.
    Atom record = construct(env, Type::iosLessonData);
    call(env, Member::iosLessonData_SetLessonXML, record, project);
    // The entry joins the list before the thumbnail is requested, so the save at the end of that
    // load writes it.
    call(env, builtin::Member::XML_appendChild, A(f->m_xmlViewData),
        call(env, Member::iosLessonData_GetLessonXML, record));
    // The id and the thumbnail address come from the metadata; the address serves as the file name
    // that InitLoader gives the loader.
    call(env, Member::iosMetaData_LoadThumbnail, self->toAtom(),
        textAtom(env, course::attributeText(env, project, "id")),
        textAtom(env, course::attributeText(env, project, "thumburl")));
}

void iosMetaData_LoadThumbnail(EventDispatcherObject* self, String* projectId, String* thumbnailPath, MethodEnv* env)
{
    Atom loader = construct(env, Type::qxIOSLoader, nullObjectAtom, falseAtom, trueAtom);
    // Held in the field so that the handler and Destroy can find the loader.
    storeCoerced(self, &slots<iosMetaDataInstanceSlots>(env, self)->m_iosThumbLoader, loader);
    set(env, Member::qxIOSLoader_AutoSave, loader, falseAtom);
    // AutoSave is switched off because HandleLoadThumbComplete chooses the local name itself.
    call(env, Member::iosMetaData_InitLoader, self->toAtom(), A(projectId), loader, A(thumbnailPath));
    listenLoader(env, self, loader, Member::iosMetaData_HandleLoadThumbComplete, true);
    call(env, Member::qxILoader_Load, loader);
}

void iosMetaData_HandleLoadThumbComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    iosMetaDataInstanceSlots* f = slots<iosMetaDataInstanceSlots>(env, self);
    Atom loader = A(f->m_iosThumbLoader);
    if (isNothing(loader))
        loader = get(env, api::Member::Event_target, A(event));
    listenLoader(env, self, loader, Member::iosMetaData_HandleLoadThumbComplete, false);
    // The name is the project id with ".jpg", the one DeleteConflicts deletes for a stale entry;
    // the two have to stay alike.
    call(env, Member::qxIOSLoader_SaveLocalPath, loader, textAtom(env, units(projectText(env, self, "id")) + u".jpg"));
    if (course::isIOErrorEvent(env, A(event)))
        trace(env, u"ERROR: Thumbnail could not be loaded");
    call(env, Member::qxIOSLoader_Destroy, loader);
    store(self, &f->m_iosThumbLoader, nullObjectAtom);
    // Reached after an error too: a course without a thumbnail is still recorded.
    call(env, Member::iosMetaData_SaveViewData, self->toAtom());
}

// The list is serialised four times and the longest text written.
void iosMetaData_SaveViewData(EventDispatcherObject* self, MethodEnv* env)
{
    iosMetaDataInstanceSlots* f = slots<iosMetaDataInstanceSlots>(env, self);
    // The text goes to a temporary file, and the real list is replaced when finishCourseListWrite
    // is told that the write succeeded. A broken write leaves the previous list in place.
    Atom file = course::docPath(env, u"viewed.xml.tmp");
    Atom stream = course::newFileStreamOfCourse(env);
    storeCoerced(self, &f->m_streamSaver, stream);
    // Attached before the stream is opened, so an early error is heard.
    listenMetaSave(env, self, stream, true);
    bool written = course::attempt(env, [&] {
        // Thrown inside the attempt, so that a missing path takes the same way out as a failed
        // open.
        if (isNothing(file))
            nullError(env);
        call(env, Member::qxFileStream_openAsync, stream, file, textAtom(env, "write"));
        Atom list = A(f->m_xmlViewData);
        std::u16string kept = textOf(env, call(env, builtin::Member::XML_toXMLString, list));
        // With lengths of 900, then 1200, 1000 and 1200, the text of 1200 is kept: later texts are
        // compared with the longest so far and replace it if longer. Lengths are in UTF-16 units,
        // not in bytes.
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::u16string again = textOf(env, call(env, builtin::Member::XML_toXMLString, list));
            if (again.size() != kept.size()) {
                trace(env,
                    u"WARNING: " + numberText(env, attempt) + u" : " + numberText(env, double(kept.size())) + u" != "
                        + numberText(env, double(again.size())));
                if (again.size() > kept.size())
                    kept = again;
            }
        }
        call(env, Member::qxFileStream_writeUTFBytes, stream, textAtom(env, kept));
    });
    // True means that the write was handed over without an error, not that it is finished. The end
    // is reported to HandleViewSaveComplete or HandleSaveError.
    if (written)
        return;
    trace(env, u"ERROR: Could not write to the file.  You may be low on disk space");
    // A write that cannot be started ends in an ioError and no "complete". The listeners come off
    // before the stream is finished as not written, so endMetaSave does not run for it as well.
    course::dispatch(env, self->toAtom(), course::newIOErrorEvent(env, ""));
    listenMetaSave(env, self, stream, false);
    course::finishCourseListWrite(env, stream, false);
}

namespace metaData {

// The common end of a save that was started. Listeners of this object get "complete" whether or
// not the file was written, since the course can be opened either way; "written" just decides what
// becomes of the temporary file.
void endMetaSave(MethodEnv* env, EventDispatcherObject* self, EventObject* event, bool written)
{
    iosMetaDataInstanceSlots* metaDataSlots = slots<iosMetaDataInstanceSlots>(env, self);
    Atom stream = get(env, api::Member::Event_target, A(event));
    listenMetaSave(env, self, stream, false);
    course::finishCourseListWrite(env, stream, written);
    // Another SaveViewData may have put its own stream into the field meanwhile; that one must
    // stay reachable for Destroy.
    if (A(metaDataSlots->m_streamSaver) == stream)
        store(self, &metaDataSlots->m_streamSaver, nullObjectAtom);
    course::dispatch(env, self->toAtom(), course::newEvent(env, "complete"));
}

} // namespace metaData
using namespace metaData;

void iosMetaData_HandleSaveError(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    trace(env, u"Error Saving Meta");
    endMetaSave(env, self, event, false);
}

void iosMetaData_HandleViewSaveComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    endMetaSave(env, self, event, true);
}

void iosMetaData_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    iosMetaDataInstanceSlots* f = slots<iosMetaDataInstanceSlots>(env, self);
    // An error while closing one of the streams or loaders must not keep the documents below from
    // being released. Fields that are already empty are skipped, so a second call does no harm.
    bool clean = course::attempt(env, [&] {
        Atom loader = A(f->m_iosMetaLoader);
        if (!isNothing(loader)) {
            // Handlers come off before the loader is destroyed, so no event reaches an object that
            // has given up its data.
            listenLoader(env, self, loader, Member::iosMetaData_HandleLoadMetaComplete, false);
            call(env, Member::qxDataLoader_Destroy, loader);
            store(self, &f->m_iosMetaLoader, nullObjectAtom);
        }
        Atom thumb = A(f->m_iosThumbLoader);
        if (!isNothing(thumb)) {
            listenLoader(env, self, thumb, Member::iosMetaData_HandleLoadThumbComplete, false);
            call(env, Member::qxDataLoader_Destroy, thumb);
            store(self, &f->m_iosThumbLoader, nullObjectAtom);
        }
        Atom reader = A(f->m_streamLoader);
        if (!isNothing(reader)) {
            course::unlisten(env, reader, "fs_load_complete",
                boundMethod(env, self, nullObjectAtom, Member::iosMetaData_HandleLoadViewedComplete));
            course::unlisten(env, reader, "fs_error",
                boundMethod(env, self, nullObjectAtom, Member::iosMetaData_HandleLoadViewedComplete));
            call(env, api::Member::URLLoader_close, reader);
            store(self, &f->m_streamLoader, nullObjectAtom);
        }
        Atom writer = A(f->m_streamSaver);
        if (!isNothing(writer)) {
            call(env, api::Member::URLLoader_close, writer);
            store(self, &f->m_streamSaver, nullObjectAtom);
        }
    });
    if (!clean)
        store(self, &f->m_streamSaver, nullObjectAtom);
    // The loop goes over the addresses of the two fields, so that each can be emptied after its
    // document is released. Disposing takes the tree apart: nodes obtained from GetProjectNode
    // must not be used after this.
    for (mvmplus::XMLObject** kept : { &f->m_xmlMetaData, &f->m_xmlViewData }) {
        Atom document = A(*kept);
        if (!isNothing(document))
            callStatic(env, api::Member::System_static_disposeXML, document);
        store(self, kept, nullObjectAtom);
    }
    storeString(self, &f->m_strProjectPath, newText(env, ""));
    storeString(self, &f->m_strDataFolder, newText(env, ""));
}

} // namespace mvmplus::courseplayer::compiled
