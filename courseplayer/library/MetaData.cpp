// iosMetaData: one opening of a course. It fetches the course's "meta.xml" from the course folder
// on its server (always the server's current copy), refuses a format newer than it reads, finds
// the data folder, and records the course in the course list "viewed.xml": stale entries of the
// same folder go with their streamed copies, thumbnail and store, an entry already there counts one
// more viewing, a new one is appended after its thumbnail has been fetched, and the list is
// written back whole ("viewed.xml.tmp", moved over the list once written).

#include "courseplayer/library/CourseList.h"
#include "courseplayer/library/LessonRecords.h"
#include "courseplayer/library/LoaderSupport.h"

#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/library/iosMetaData.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
namespace course = tapestry::course;

namespace metaData {

constexpr double kXmlVersion = 4.01;

void nullError(MethodEnv* env) { env->toplevel()->throwTypeError(kErrorNullObjectAccess); }

Atom metaDocument(MethodEnv* env, EventDispatcherObject* self)
{
    Atom xml = field(env, self, "m_xmlMetaData");
    if (isNothing(xml))
        nullError(env);
    return xml;
}

// An attribute of the metadata's `project` element.
String* projectText(MethodEnv* env, EventDispatcherObject* self, const char* name)
{
    Atom project = callMethod(env, metaDocument(env, self), "child", { textAtom(env, "project") });
    return newText(env, course::attributeText(env, project, name));
}

void setAttribute(MethodEnv* env, Atom node, const char* name, Atom value)
{
    atomObject(node)->setAtomProperty(stringAtom(newText(env, (std::string("@") + name).c_str())), value);
}

double currentTime(MethodEnv* env)
{
    Atom now = constructClass(env, static_cast<ClassClosure*>(atomObject(definition(env, "", "Date"))));
    return toNumber(callMethod(env, now, "getTime"));
}

void listenLoader(MethodEnv* env, EventDispatcherObject* self, Atom loader, const char* method, bool on)
{
    auto apply = on ? course::listen : course::unlisten;
    apply(env, loader, "ioError", course::ownMethod(env, self, method));
    apply(env, loader, "complete", course::ownMethod(env, self, method));
}

void listenMetaSave(MethodEnv* env, EventDispatcherObject* self, Atom stream, bool on)
{
    auto apply = on ? course::listen : course::unlisten;
    apply(env, stream, "fs_save_complete", course::ownMethod(env, self, "HandleViewSaveComplete"));
    apply(env, stream, "fs_error", course::ownMethod(env, self, "HandleSaveError"));
}

void deleteIfThere(MethodEnv* env, Atom file, bool folder)
{
    if (!course::fileExists(env, file))
        return;
    course::attempt(env, [&] {
        if (folder)
            callMethod(env, file, "deleteDirectory", { trueAtom });
        else
            callMethod(env, file, "deleteFile");
    });
}

} // namespace metaData
using namespace metaData;

void iosMetaData_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "EVT_UNKNOWN_VERSION", textAtom(env, "unknown_version"));
    initConstant(env, self, "EVT_VIEW_DATA_LOADED", textAtom(env, "view_data_loaded"));
    initConstant(env, self, "XML_VERSION", num(env, kXmlVersion));
}

void iosMetaData_constructor(EventDispatcherObject* self, MethodEnv* env)
{
    for (const char* name :
        { "m_iosMetaLoader", "m_iosThumbLoader", "m_streamLoader", "m_streamSaver", "m_xmlMetaData", "m_xmlViewData" })
        setField(env, self, name, nullObjectAtom);
    for (const char* name : { "m_bViewLoaded", "m_bMetaLoaded", "m_bProjectSupportsTinCan", "m_bDeleteConflicts" })
        setField(env, self, name, falseAtom);
    for (const char* name : { "m_strProjectPath", "m_strContentEndpoint", "m_strContentToken", "m_strDataFolder" })
        setField(env, self, name, textAtom(env, ""));
    setField(env, self, "m_nFailCount", Ai(env, 0));
    constructBase(env, self, {});
    Atom file = course::docPath(env, u"viewed.xml");
    if (course::fileExists(env, file)) {
        Atom stream = course::newFileStreamOfCourse(env);
        setField(env, self, "m_streamLoader", stream);
        course::listen(env, stream, "fs_load_complete", course::ownMethod(env, self, "HandleLoadViewedComplete"));
        course::listen(env, stream, "fs_error", course::ownMethod(env, self, "HandleLoadViewedComplete"));
        callMethod(env, stream, "openAsync", { file, textAtom(env, "read") });
        return;
    }
    setField(env, self, "m_xmlViewData", course::newXmlOf(env, textAtom(env, "<projects></projects>")));
    setField(env, self, "m_bViewLoaded", trueAtom);
    course::dispatch(env, self->toAtom(), course::newEvent(env, "view_data_loaded"));
}

// ---- the course list's entries ----

XMLObject* iosMetaData_GetProjectNode(EventDispatcherObject* self, String* projectId, MethodEnv* env)
{
    Atom list = field(env, self, "m_xmlViewData");
    if (isNothing(list))
        return nullptr;
    std::u16string wanted = projectId ? units(projectId) : u"null";
    Atom projects = callMethod(env, list, "child", { textAtom(env, "project") });
    uint32_t count = static_cast<uint32_t>(toNumber(callMethod(env, projects, "length")));
    for (uint32_t i = 0; i < count; ++i) {
        Atom entry = atomObject(projects)->getUintProperty(i);
        if (course::attributeText(env, entry, "id") == wanted)
            return objectOf<XMLObject>(entry);
    }
    return nullptr;
}

namespace metaData {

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
    return flag(env, self->toAtom(), "m_bViewLoaded");
}
String* iosMetaData_Title_get(EventDispatcherObject* self, MethodEnv* env) { return projectText(env, self, "title"); }
String* iosMetaData_Description_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom project = callMethod(env, metaDocument(env, self), "child", { textAtom(env, "project") });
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
    XMLObject* node = iosMetaData_GetProjectNode(self, projectText(env, self, "id"), env);
    if (node)
        return newText(env, course::attributeText(env, A(node), "url"));
    trace(env, u"WARNING: Project node is null");
    return textOrNull(env, field(env, self, "m_strProjectPath"));
}
String* iosMetaData_DataFolder_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strDataFolder"));
}

bool iosMetaData_static_MetaExists(ClassClosure*, MethodEnv* env)
{
    return course::fileExists(env, course::docPath(env, u"viewed.xml"));
}

// ---- loading meta.xml ----

void iosMetaData_LoadMetaData(EventDispatcherObject* self, String* path, bool tinCan, String* contentEndpoint,
    String* contentToken, MethodEnv* env)
{
    trace(env,
        u"LoadMetaData: " + (path ? units(path) : u"null") + u" : "
            + (contentEndpoint ? units(contentEndpoint) : u"null"));
    if (!path)
        nullError(env);
    std::u16string folder = units(path);
    while (!folder.empty() && (folder.back() == u'/' || folder.back() == u'\\'))
        folder.pop_back();
    if (!folder.empty())
        folder.push_back(u'/');
    Atom earlier = field(env, self, "m_iosMetaLoader");
    if (!isNothing(earlier)) {
        listenLoader(env, self, earlier, "HandleLoadMetaComplete", false);
        callMethod(env, earlier, "Destroy");
    }
    setField(env, self, "m_bMetaLoaded", falseAtom);
    setField(env, self, "m_strProjectPath", textAtom(env, folder));
    setField(env, self, "m_bProjectSupportsTinCan", A(tinCan));
    setField(env, self, "m_strContentEndpoint", A(contentEndpoint));
    setField(env, self, "m_strContentToken", A(contentToken));
    Atom loader
        = constructClass(env, courseClass(env, ClassNumber::qxIOSLoader), { nullObjectAtom, falseAtom, falseAtom });
    setField(env, self, "m_iosMetaLoader", loader);
    setProperty(env, loader, "ForceRemote", trueAtom);
    callMethod(env, self->toAtom(), "InitLoader", { textAtom(env, ""), loader, textAtom(env, "meta.xml") });
    listenLoader(env, self, loader, "HandleLoadMetaComplete", true);
    callMethod(env, loader, "Load");
}

void iosMetaData_InitLoader(
    EventDispatcherObject* self, String* projectId, EventDispatcherObject* loader, String* fileName, MethodEnv* env)
{
    if (!loader)
        nullError(env);
    callMethod(env, A(loader), "InitializePaths",
        { A(projectId), field(env, self, "m_strProjectPath"), field(env, self, "m_bProjectSupportsTinCan"),
            field(env, self, "m_strContentEndpoint"), field(env, self, "m_strContentToken") });
    setProperty(env, A(loader), "FileName", A(fileName));
}

void iosMetaData_HandleLoadMetaComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom loader = field(env, self, "m_iosMetaLoader");
    Atom target = getProperty(env, A(event), "target");
    if (isNothing(loader))
        loader = target;
    listenLoader(env, self, loader, "HandleLoadMetaComplete", false);
    if (course::isIOErrorEvent(env, A(event))) {
        trace(env, u"WARNING: Metadata could not be loaded");
        course::dispatch(env, self->toAtom(), A(event));
        if (field(env, self, "m_iosMetaLoader") == loader) {
            callMethod(env, loader, "Destroy");
            setField(env, self, "m_iosMetaLoader", nullObjectAtom);
        }
        return;
    }
    trace(env, u"Metadata loaded successfully");
    bool success = course::attempt(env, [&] {
        Atom bytes = getProperty(env, loader, "ByteData");
        if (isNothing(bytes))
            nullError(env);
        setProperty(env, bytes, "position", num(env, 0));
        Atom text = callMethod(env, bytes, "readUTFBytes", { getProperty(env, bytes, "length") });
        Atom document = course::newXmlOf(env, text);
        setField(env, self, "m_xmlMetaData", document);
        Atom project = callMethod(env, document, "child", { textAtom(env, "project") });
        Atom application = callMethod(env, project, "child", { textAtom(env, "application") });
        double version = toNumber(textAtom(env, course::attributeText(env, application, "xmlversion")));
        if (version > kXmlVersion) {
            trace(env, u"UNKNOWN VERSION");
            course::dispatch(env, self->toAtom(), course::newEvent(env, "unknown_version"));
            return;
        }
        trace(env, u"XML VERSION: " + numberText(env, version));
        std::u16string lumenData = course::attributeText(env, project, "lumendata");
        size_t slash = lumenData.find(u'/');
        // substr(0, indexOf("/")): a text without "/" gives substr(0, -1), the empty text.
        std::u16string folder = slash == std::u16string::npos ? std::u16string() : lumenData.substr(0, slash);
        setField(env, self, "m_strDataFolder", textAtom(env, folder));
        trace(env, u"DATA FOLDER: " + folder);
        setField(env, self, "m_bMetaLoaded", trueAtom);
        callMethod(env, self->toAtom(), "DeleteConflicts");
        if (flag(env, self->toAtom(), "m_bViewLoaded"))
            callMethod(env, self->toAtom(), "StoreMetaData");
    });
    if (field(env, self, "m_iosMetaLoader") == loader) {
        callMethod(env, loader, "Destroy");
        setField(env, self, "m_iosMetaLoader", nullObjectAtom);
    }
    if (success)
        return;
    int32_t failures = static_cast<int32_t>(toNumber(field(env, self, "m_nFailCount")));
    if (failures < 1) {
        setField(env, self, "m_nFailCount", Ai(env, failures + 1));
        callMethod(env, self->toAtom(), "LoadMetaData",
            { field(env, self, "m_strProjectPath"), field(env, self, "m_bProjectSupportsTinCan"),
                field(env, self, "m_strContentEndpoint"), field(env, self, "m_strContentToken") });
        return;
    }
    course::dispatch(env, self->toAtom(), course::newIOErrorEvent(env, "forbidden"));
}

// ---- the course list ----

void iosMetaData_HandleLoadViewedComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom stream = getProperty(env, A(event), "target");
    course::unlisten(env, stream, "fs_load_complete", course::ownMethod(env, self, "HandleLoadViewedComplete"));
    course::unlisten(env, stream, "fs_error", course::ownMethod(env, self, "HandleLoadViewedComplete"));
    if (textOf(env, getProperty(env, A(event), "type")) == u"fs_error") {
        trace(env, u"ERROR: Could not load viewed data");
        course::dispatch(env, self->toAtom(), course::newIOErrorEvent(env, ""));
        return;
    }
    std::u16string text = course::readWholeStream(env, stream);
    if (field(env, self, "m_streamLoader") == stream)
        setField(env, self, "m_streamLoader", nullObjectAtom);
    setField(env, self, "m_xmlViewData", course::parseCourseList(env, text, "<projects></projects>"));
    setField(env, self, "m_bViewLoaded", trueAtom);
    if (flag(env, self->toAtom(), "m_bDeleteConflicts"))
        callMethod(env, self->toAtom(), "DeleteConflicts");
    if (flag(env, self->toAtom(), "m_bMetaLoaded"))
        callMethod(env, self->toAtom(), "StoreMetaData");
    course::dispatch(env, self->toAtom(), course::newEvent(env, "view_data_loaded"));
}

// Entries of the same course folder under another project id are stale: each goes with its
// streamed copies, thumbnail and store, unless the course was downloaded. Ids come from the list,
// so one that names no file below the folders (absolute, "..", NUL) deletes nothing.
void iosMetaData_DeleteConflicts(EventDispatcherObject* self, MethodEnv* env)
{
    if (!flag(env, self->toAtom(), "m_bViewLoaded")) {
        setField(env, self, "m_bDeleteConflicts", trueAtom);
        return;
    }
    setField(env, self, "m_bDeleteConflicts", falseAtom);
    std::u16string path = textField(env, self->toAtom(), "m_strProjectPath");
    std::u16string current = units(projectText(env, self, "id"));
    Atom projects = callMethod(env, field(env, self, "m_xmlViewData"), "child", { textAtom(env, "project") });
    uint32_t count = static_cast<uint32_t>(toNumber(callMethod(env, projects, "length")));
    for (uint32_t i = count; i-- > 0;) {
        Atom entry = atomObject(projects)->getUintProperty(i);
        if (course::attributeText(env, entry, "url") != path)
            continue;
        std::u16string id = course::attributeText(env, entry, "id");
        if (id == current || course::attributeText(env, entry, "local") == u"true")
            continue;
        Atom folder = course::cachePath(env, id);
        if (isNothing(folder))
            trace(env, u"WARNING: A course id that names no folder is skipped: " + id);
        deleteIfThere(env, folder, true);
        deleteIfThere(env, course::docPath(env, id + u".jpg"), false);
        deleteIfThere(env, course::docPath(env, id + u".dat"), false);
        atomObject(projects)->delUintProperty(i);
    }
}

void iosMetaData_StoreMetaData(EventDispatcherObject* self, MethodEnv* env)
{
    String* id = projectText(env, self, "id");
    trace(env, u"Meta Id: " + units(id));
    XMLObject* node = iosMetaData_GetProjectNode(self, id, env);
    double now = currentTime(env);
    Atom path = field(env, self, "m_strProjectPath");
    if (node) {
        trace(env, u"Project already exists.  Update view data: " + textOf(env, path));
        int32_t views
            = mvmplus::doubleToInt32(toNumber(textAtom(env, course::attributeText(env, A(node), "viewcount"))));
        setAttribute(env, A(node), "viewcount", num(env, views + 1.0));
        setAttribute(env, A(node), "lastviewed", num(env, now));
        setAttribute(env, A(node), "url", path);
        callMethod(env, self->toAtom(), "SaveViewData");
        return;
    }
    Atom projects = callMethod(env, metaDocument(env, self), "child", { textAtom(env, "project") });
    Atom project = atomObject(projects)->getUintProperty(0);
    if (isNothing(project))
        nullError(env);
    setAttribute(env, project, "url", path);
    setAttribute(env, project, "added", num(env, now));
    setAttribute(env, project, "lastviewed", num(env, now));
    setAttribute(env, project, "viewcount", num(env, 1));
    setAttribute(env, project, "favorite", falseAtom);
    setAttribute(env, project, "local", falseAtom);
    setAttribute(env, project, "tincan", field(env, self, "m_bProjectSupportsTinCan"));
    callMethod(env, field(env, self, "m_xmlViewData"), "appendChild", { callMethod(env, project, "copy") });
    callMethod(env, self->toAtom(), "LoadThumbnail",
        { textAtom(env, course::attributeText(env, project, "id")),
            textAtom(env, course::attributeText(env, project, "thumburl")) });
}

void iosMetaData_LoadThumbnail(EventDispatcherObject* self, String* projectId, String* thumbnailPath, MethodEnv* env)
{
    Atom loader
        = constructClass(env, courseClass(env, ClassNumber::qxIOSLoader), { nullObjectAtom, falseAtom, trueAtom });
    setField(env, self, "m_iosThumbLoader", loader);
    setProperty(env, loader, "AutoSave", falseAtom);
    callMethod(env, self->toAtom(), "InitLoader", { A(projectId), loader, A(thumbnailPath) });
    listenLoader(env, self, loader, "HandleLoadThumbComplete", true);
    callMethod(env, loader, "Load");
}

void iosMetaData_HandleLoadThumbComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom loader = field(env, self, "m_iosThumbLoader");
    if (isNothing(loader))
        loader = getProperty(env, A(event), "target");
    listenLoader(env, self, loader, "HandleLoadThumbComplete", false);
    callMethod(env, loader, "SaveLocalPath", { textAtom(env, units(projectText(env, self, "id")) + u".jpg") });
    if (course::isIOErrorEvent(env, A(event)))
        trace(env, u"ERROR: Thumbnail could not be loaded");
    callMethod(env, loader, "Destroy");
    setField(env, self, "m_iosThumbLoader", nullObjectAtom);
    callMethod(env, self->toAtom(), "SaveViewData");
}

// The list is serialised four times and the longest text written.
void iosMetaData_SaveViewData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom file = course::docPath(env, u"viewed.xml.tmp");
    Atom stream = course::newFileStreamOfCourse(env);
    setField(env, self, "m_streamSaver", stream);
    listenMetaSave(env, self, stream, true);
    bool written = course::attempt(env, [&] {
        if (isNothing(file))
            nullError(env);
        callMethod(env, stream, "openAsync", { file, textAtom(env, "write") });
        Atom list = field(env, self, "m_xmlViewData");
        std::u16string kept = textOf(env, callMethod(env, list, "toXMLString"));
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::u16string again = textOf(env, callMethod(env, list, "toXMLString"));
            if (again.size() != kept.size()) {
                trace(env,
                    u"WARNING: " + numberText(env, attempt) + u" : " + numberText(env, double(kept.size())) + u" != "
                        + numberText(env, double(again.size())));
                if (again.size() > kept.size())
                    kept = again;
            }
        }
        callMethod(env, stream, "writeUTFBytes", { textAtom(env, kept) });
    });
    if (written)
        return;
    trace(env, u"ERROR: Could not write to the file.  You may be low on disk space");
    course::dispatch(env, self->toAtom(), course::newIOErrorEvent(env, ""));
    listenMetaSave(env, self, stream, false);
    course::attempt(env, [&] { callMethod(env, stream, "close"); });
}

namespace metaData {

void endMetaSave(MethodEnv* env, EventDispatcherObject* self, EventObject* event, bool written)
{
    Atom stream = getProperty(env, A(event), "target");
    listenMetaSave(env, self, stream, false);
    course::attempt(env, [&] { callMethod(env, stream, "close"); });
    if (written && !course::commitCourseList(env))
        trace(env, u"ERROR: Could not replace viewed.xml");
    if (field(env, self, "m_streamSaver") == stream)
        setField(env, self, "m_streamSaver", nullObjectAtom);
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
    bool clean = course::attempt(env, [&] {
        Atom loader = field(env, self, "m_iosMetaLoader");
        if (!isNothing(loader)) {
            listenLoader(env, self, loader, "HandleLoadMetaComplete", false);
            callMethod(env, loader, "Destroy");
            setField(env, self, "m_iosMetaLoader", nullObjectAtom);
        }
        Atom thumb = field(env, self, "m_iosThumbLoader");
        if (!isNothing(thumb)) {
            listenLoader(env, self, thumb, "HandleLoadThumbComplete", false);
            callMethod(env, thumb, "Destroy");
            setField(env, self, "m_iosThumbLoader", nullObjectAtom);
        }
        Atom reader = field(env, self, "m_streamLoader");
        if (!isNothing(reader)) {
            course::unlisten(env, reader, "fs_load_complete", course::ownMethod(env, self, "HandleLoadViewedComplete"));
            course::unlisten(env, reader, "fs_error", course::ownMethod(env, self, "HandleLoadViewedComplete"));
            callMethod(env, reader, "close");
            setField(env, self, "m_streamLoader", nullObjectAtom);
        }
        Atom writer = field(env, self, "m_streamSaver");
        if (!isNothing(writer)) {
            callMethod(env, writer, "close");
            setField(env, self, "m_streamSaver", nullObjectAtom);
        }
    });
    if (!clean)
        setField(env, self, "m_streamSaver", nullObjectAtom);
    Atom system = definition(env, "lumen.system", "System");
    for (const char* name : { "m_xmlMetaData", "m_xmlViewData" }) {
        Atom document = field(env, self, name);
        if (!isNothing(document))
            callMethod(env, system, "disposeXML", { document });
        setField(env, self, name, nullObjectAtom);
    }
    setField(env, self, "m_strProjectPath", textAtom(env, ""));
    setField(env, self, "m_strDataFolder", textAtom(env, ""));
}

} // namespace mvmplus::courseplayer::compiled
