// iosLessonManager: the course library's list of course records, read from "viewed.xml" in the
// documents folder, handed to the views by index, written back whole from the records, and the
// trimming of the streamed copies of downloaded courses beyond the ten most recently opened.
//
// Each read and each save works on its own queued file stream (the event's target), so a second
// save never closes the first one's stream; a save asked for while one runs waits and then writes
// the records as they then stand, so the file ends with the list of the last save. A save writes
// "viewed.xml.tmp" and moves it over "viewed.xml" when the write has completed; a failed write
// leaves the old list in place. A list that is not well-formed counts as empty and is kept as
// "viewed.xml.damaged" before any save replaces it.

#include "courseplayer/library/CourseList.h"
#include "courseplayer/library/LessonRecords.h"
#include "courseplayer/library/LibraryRoles.h"
#include "courseplayer/library/LoaderSupport.h"

#include "generated/courseplayer/library/Ids/iosLessonData.h"
#include "generated/courseplayer/library/Ids/qxFileStream.h"
#include "generated/courseplayer/library/iosLessonManager.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <cmath>

namespace tapestry::course {

using namespace tapestry::triggers;

Atom pathUtilsClass(MethodEnv* env) { return definition(env, "com.brightlane.qx.v3_0.loaders.ios", "qxIOSPathUtils"); }

Atom docPath(MethodEnv* env, const std::u16string& name)
{
    return callMethod(env, pathUtilsClass(env), "ResolveDocPath", { textAtom(env, name) });
}

Atom cachePath(MethodEnv* env, const std::u16string& name)
{
    return callMethod(env, pathUtilsClass(env), "ResolveCachePath", { textAtom(env, name) });
}

bool fileExists(MethodEnv* env, Atom file)
{
    return !isNothing(file) && mvmplus::atomToBoolean(getProperty(env, file, "exists"));
}

Atom newFileStreamOfCourse(MethodEnv* env)
{
    return constructClass(env, courseClass(env, mvmplus::courseplayer::ClassNumber::qxFileStream));
}

std::u16string readWholeStream(MethodEnv* env, Atom stream)
{
    mvmplus::ByteArrayObject* bytes = newByteArray(env);
    callMethod(env, stream, "readBytes", { A(bytes), num(env, 0), num(env, 0) });
    callMethod(env, stream, "close");
    setProperty(env, A(bytes), "position", num(env, 0));
    Atom length = getProperty(env, A(bytes), "length");
    Atom text = callMethod(env, A(bytes), "readUTFBytes", { length });
    callMethod(env, A(bytes), "clear");
    return isNothing(text) ? std::u16string() : textOf(env, text);
}

Atom parseCourseList(MethodEnv* env, const std::u16string& text, const char* emptyDocument)
{
    Atom parsed = mvmplus::nullObjectAtom;
    bool ok = attempt(
        env, [&] { parsed = newXmlOf(env, text.empty() ? textAtom(env, emptyDocument) : textAtom(env, text)); });
    if (ok)
        return parsed;
    trace(env, u"ERROR: The course list is not well-formed XML; it is kept as viewed.xml.damaged and read as empty");
    Atom file = docPath(env, u"viewed.xml");
    Atom kept = docPath(env, u"viewed.xml.damaged");
    if (fileExists(env, file) && !isNothing(kept))
        attempt(env, [&] { callMethod(env, file, "copyTo", { kept, mvmplus::trueAtom }); });
    return newXmlOf(env, textAtom(env, emptyDocument));
}

bool commitCourseList(MethodEnv* env)
{
    Atom temporary = docPath(env, u"viewed.xml.tmp");
    Atom target = docPath(env, u"viewed.xml");
    if (!fileExists(env, temporary) || isNothing(target))
        return false;
    return attempt(env, [&] { callMethod(env, temporary, "moveTo", { target, mvmplus::trueAtom }); });
}

} // namespace tapestry::course

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
namespace course = tapestry::course;

namespace lessonManager {

Atom lessons(MethodEnv* env, EventDispatcherObject* self) { return field(env, self, "m_vectLessons"); }

void dispatchReady(MethodEnv* env, EventDispatcherObject* self)
{
    course::dispatch(env, self->toAtom(),
        tapestry::triggers::construct(env, tapestry::course::classFor(tapestry::course::LibraryRole::FrameEvent),
            { textAtom(env, "ios_evt_ready") }));
}

void listenSave(MethodEnv* env, EventDispatcherObject* self, Atom stream, bool on)
{
    auto apply = on ? course::listen : course::unlisten;
    apply(env, stream, "fs_save_complete", course::ownMethod(env, self, "HandleViewSaveComplete"));
    apply(env, stream, "fs_error", course::ownMethod(env, self, "HandleSaveError"));
}

void startSave(MethodEnv* env, EventDispatcherObject* self);

// The end of one save: its own stream closed, the next waiting save started.
void endSave(MethodEnv* env, EventDispatcherObject* self, Atom stream, bool written)
{
    listenSave(env, self, stream, false);
    course::attempt(env, [&] { callMethod(env, stream, "close"); });
    if (written && !course::commitCourseList(env))
        trace(env, u"ERROR: Could not replace viewed.xml");
    if (field(env, self, "m_streamSaver") == stream)
        setField(env, self, "m_streamSaver", nullObjectAtom);
    course::dispatch(env, self->toAtom(), course::newEvent(env, "complete"));
    int32_t waiting = static_cast<int32_t>(toNumber(field(env, self, "m_nSavesWaiting")));
    if (waiting > 0 && isNothing(field(env, self, "m_streamSaver"))) {
        setField(env, self, "m_nSavesWaiting", Ai(env, waiting - 1));
        startSave(env, self);
    }
}

void startSave(MethodEnv* env, EventDispatcherObject* self)
{
    Atom document = course::newXmlOf(env, textAtom(env, "<projects/>"));
    Atom records = lessons(env, self);
    uint32_t count = isNothing(records) ? 0 : lengthOf(env, records);
    for (uint32_t i = 0; i < count; ++i)
        callMethod(env, document, "appendChild", { callMethod(env, itemOf(env, records, i), "GetLessonXML") });
    Atom file = course::docPath(env, u"viewed.xml.tmp");
    Atom stream = course::newFileStreamOfCourse(env);
    setField(env, self, "m_streamSaver", stream);
    listenSave(env, self, stream, true);
    bool written = course::attempt(env, [&] {
        if (isNothing(file))
            env->toplevel()->throwTypeError(kErrorNullObjectAccess);
        callMethod(env, stream, "openAsync", { file, textAtom(env, "write") });
        callMethod(env, stream, "writeUTFBytes", { callMethod(env, document, "toXMLString") });
    });
    if (written)
        return;
    trace(env, u"ERROR: Could not write to the file.  You may be low on disk space");
    listenSave(env, self, stream, false);
    course::attempt(env, [&] { callMethod(env, stream, "close"); });
    if (field(env, self, "m_streamSaver") == stream)
        setField(env, self, "m_streamSaver", nullObjectAtom);
    course::dispatch(env, self->toAtom(), course::newIOErrorEvent(env, ""));
}

} // namespace lessonManager
using namespace lessonManager;

void iosLessonManager_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "LESSON_FILE_LIST", textAtom(env, "viewed.xml"));
    initConstant(env, self, "CACHE_LIMIT", Ai(env, 10));
}

void iosLessonManager_constructor(EventDispatcherObject* self, MethodEnv* env)
{
    constructBase(env, self, {});
    setField(env, self, "m_vectLessons", newArray(env));
    setField(env, self, "m_streamLoader", nullObjectAtom);
    setField(env, self, "m_streamSaver", nullObjectAtom);
    setField(env, self, "m_nSavesWaiting", Ai(env, 0));
}

int32_t iosLessonManager_LessonCount_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom records = lessons(env, self);
    return isNothing(records) ? 0 : static_cast<int32_t>(lengthOf(env, records));
}

BaseObject* iosLessonManager_GetLessonByIndex(EventDispatcherObject* self, int32_t index, MethodEnv* env)
{
    Atom records = lessons(env, self);
    if (isNothing(records))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    if (index < 0)
        env->toplevel()->throwRangeError(kErrorIndexOutOfRange, std::to_string(index));
    if (static_cast<uint32_t>(index) >= lengthOf(env, records))
        return nullptr;
    return objectOf<BaseObject>(itemOf(env, records, static_cast<uint32_t>(index)));
}

void iosLessonManager_LoadLessonData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom file = course::docPath(env, u"viewed.xml");
    trace(env, u"Lessone File List: " + (isNothing(file) ? std::u16string() : textField(env, file, "nativePath")));
    if (!course::fileExists(env, file)) {
        trace(env, u"WARNING: No lesson data exists");
        dispatchReady(env, self);
        return;
    }
    Atom stream = course::newFileStreamOfCourse(env);
    setField(env, self, "m_streamLoader", stream);
    course::listen(env, stream, "fs_load_complete", course::ownMethod(env, self, "OnLessonDataLoaded"));
    course::listen(env, stream, "fs_error", course::ownMethod(env, self, "OnLessonDataLoaded"));
    callMethod(env, stream, "openAsync", { file, textAtom(env, "read") });
}

void iosLessonManager_OnLessonDataLoaded(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom stream = getProperty(env, A(event), "target");
    course::unlisten(env, stream, "fs_load_complete", course::ownMethod(env, self, "OnLessonDataLoaded"));
    course::unlisten(env, stream, "fs_error", course::ownMethod(env, self, "OnLessonDataLoaded"));
    if (textOf(env, getProperty(env, A(event), "type")) == u"fs_error") {
        trace(env, u"ERROR: Could not load viewed data");
    } else {
        std::u16string text = course::readWholeStream(env, stream);
        if (field(env, self, "m_streamLoader") == stream)
            setField(env, self, "m_streamLoader", nullObjectAtom);
        Atom document = course::parseCourseList(env, text, "<projects/>");
        callMethod(env, self->toAtom(), "ParseXMLData", { document });
        callMethod(env, definition(env, "lumen.system", "System"), "disposeXML", { document });
        callMethod(env, self->toAtom(), "DeleteExpiredCache");
    }
    dispatchReady(env, self);
}

void iosLessonManager_ParseXMLData(EventDispatcherObject* self, XMLObject* xml, MethodEnv* env)
{
    if (!xml)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    Atom projects = callMethod(env, A(xml), "child", { textAtom(env, "project") });
    uint32_t count = static_cast<uint32_t>(toNumber(callMethod(env, projects, "length")));
    Atom records = lessons(env, self);
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = constructClass(env, courseClass(env, ClassNumber::iosLessonData));
        callMethod(
            env, record, "SetLessonXML", { getPublicMember(env, projects, newText(env, std::to_string(i).c_str())) });
        push(env, records, record);
    }
}

void iosLessonManager_DeleteLesson(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom records = lessons(env, self);
    std::u16string wanted = id ? units(id) : u"null";
    uint32_t count = isNothing(records) ? 0 : lengthOf(env, records);
    for (uint32_t i = 0; i < count; ++i) {
        if (textField(env, itemOf(env, records, i), "m_strId") == wanted) {
            callMethod(env, records, "splice", { num(env, i), num(env, 1) });
            break;
        }
    }
    callMethod(env, self->toAtom(), "SaveLessonData");
}

void iosLessonManager_SaveLessonData(EventDispatcherObject* self, MethodEnv* env)
{
    trace(env, u"SaveLessonData");
    if (!isNothing(field(env, self, "m_streamSaver"))) {
        setField(env, self, "m_nSavesWaiting", num(env, toNumber(field(env, self, "m_nSavesWaiting")) + 1));
        return;
    }
    startSave(env, self);
}

void iosLessonManager_HandleSaveError(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    trace(env, u"Error Saving Meta");
    endSave(env, self, getProperty(env, A(event), "target"), false);
}

void iosLessonManager_HandleViewSaveComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    trace(env, u"Save Complete");
    endSave(env, self, getProperty(env, A(event), "target"), true);
}

// The candidates are the downloaded courses: only their streamed copies in the cache folder go;
// their offline copies, and the cache folders of courses kept only as streamed, stay.
void iosLessonManager_DeleteExpiredCache(EventDispatcherObject* self, MethodEnv* env)
{
    Atom records = lessons(env, self);
    uint32_t count = isNothing(records) ? 0 : lengthOf(env, records);
    if (count <= 10)
        return;
    struct Candidate {
        Atom record;
        double lastViewed;
    };
    std::vector<Candidate> candidates;
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = itemOf(env, records, i);
        if (!flag(env, record, "m_bLocal"))
            continue;
        double lastViewed = toNumber(field(env, atomObject(record), "m_nLastViewed"));
        trace(env, textField(env, record, "m_strTitle") + u" : " + numberText(env, lastViewed));
        candidates.push_back({ record, lastViewed });
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        double left = std::isnan(a.lastViewed) ? -INFINITY : a.lastViewed;
        double right = std::isnan(b.lastViewed) ? -INFINITY : b.lastViewed;
        return left > right;
    });
    for (size_t i = 10; i < candidates.size(); ++i) {
        Atom folder = course::cachePath(env, textField(env, candidates[i].record, "m_strId"));
        if (course::fileExists(env, folder))
            course::attempt(env, [&] { callMethod(env, folder, "deleteDirectory", { trueAtom }); });
    }
}

void iosLessonManager_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    Atom records = lessons(env, self);
    uint32_t count = isNothing(records) ? 0 : lengthOf(env, records);
    for (uint32_t i = 0; i < count; ++i)
        callMethod(env, itemOf(env, records, i), "Destroy");
    setField(env, self, "m_vectLessons", nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
