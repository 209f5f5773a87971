// iosLessonManager: the course library's list of course records, read from "viewed.xml" in the
// documents folder, handed to the views by index, written back whole from the records, and the
// trimming of the streamed copies of downloaded courses beyond the ten most recently opened.
//
// Each read and each save works on its own queued file stream (the event's target), so a second
// save never closes the first one's stream; a save asked for while one runs waits and then writes
// the records as they then stand, so the file ends with the list of the last save. A save writes
// "viewed.xml.tmp" and moves it over "viewed.xml" when the write has completed; a failed write (a
// full disk) leaves the old list in place and no "viewed.xml.tmp" behind. A list that does not read (not
// well-formed, not a list of courses, a folder, unreadable, a link out of the documents folder)
// counts as empty and is set aside as "viewed.xml.damaged", so that the next save starts a new one.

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

#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/FileStream.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/System.h"
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/courseplayer/library/Ids/iosLessonManager.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/library/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/library/Slots/iosLessonData.h"
#include "generated/courseplayer/library/Slots/iosLessonManager.h"
#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace tapestry::course {

using namespace tapestry::kit;
using tapestry::triggers::trace;

Atom pathUtilsClass(MethodEnv* env) { return definition(env, "com.brightlane.qx.v3_0.loaders.ios", "qxIOSPathUtils"); }

// The result can be null: courseListFile reads a null for an entry that is present as a link out
// of the documents folder. The callers in this file therefore test the atom, or hand it to
// fileExists, which accepts null, before they use it.
Atom docPath(MethodEnv* env, const std::u16string& name)
{
    return callStatic(env, mvmplus::courseplayer::Member::qxIOSPathUtils_static_ResolveDocPath, textAtom(env, name));
}

// The counterpart of docPath for the cache folder. DeleteExpiredCache passes a course id as the
// name, so the streamed copy of a course is looked for in the cache entry named after its id.
Atom cachePath(MethodEnv* env, const std::u16string& name)
{
    return callStatic(env, mvmplus::courseplayer::Member::qxIOSPathUtils_static_ResolveCachePath, textAtom(env, name));
}

// A null File counts as not there, so the result of docPath or cachePath can be passed straight in
// without a test of its own.
bool fileExists(MethodEnv* env, Atom file)
{
    return !isNothing(file) && mvmplus::atomToBoolean(get(env, mvmplus::api::Member::File_exists, file));
}

Atom newFileStreamOfCourse(MethodEnv* env) { return construct(env, mvmplus::courseplayer::Type::qxFileStream); }

// Takes the stream over: it is read to the end and closed here, so the caller must not read from
// it afterwards. It has to be called once the data has arrived, as OnLessonDataLoaded does on
// "fs_load_complete".
std::u16string readWholeStream(MethodEnv* env, Atom stream)
{
    mvmplus::ByteArrayObject* bytes = newByteArray(env);
    // A length of 0 asks readBytes for everything available, not for nothing.
    call(env, mvmplus::courseplayer::Member::qxFileStream_readBytes, stream, A(bytes), num(env, 0), num(env, 0));
    call(env, mvmplus::courseplayer::Member::qxFileStream_close, stream);
    set(env, mvmplus::builtin::Member::ByteArray_position, A(bytes), num(env, 0));
    Atom length = get(env, mvmplus::builtin::Member::ByteArray_length, A(bytes));
    Atom text = call(env, mvmplus::builtin::Member::ByteArray_readUTFBytes, A(bytes), length);
    // Gives the buffer's memory back at once, without waiting for the collector; the text has
    // already been decoded into a string of its own.
    call(env, mvmplus::builtin::Member::ByteArray_clear, A(bytes));
    return isNothing(text) ? std::u16string() : textOf(env, text);
}

namespace {

// The File of a name of the documents folder as it is there, unresolved (a link is not followed):
// what is set aside, whatever it is.
Atom rawDocFile(MethodEnv* env, const char* name)
{
    std::string folder = documentsFolder(env);
    // Without a documents folder the path would start at the root of the file system, so null is
    // returned and setAsideCourseList moves nothing.
    if (folder.empty())
        return mvmplus::nullObjectAtom;
    return construct(env, mvmplus::api::Type::File, stringAtom(textFromUtf8(env, folder + "/" + name)));
}

} // namespace

// The reason is spliced into the middle of the traced sentence, so it has to be a predicate
// without a capital or a full stop: "is not a file" gives "The course list is not a file; it is
// kept as viewed.xml.damaged ...".
void setAsideCourseList(MethodEnv* env, const std::u16string& why)
{
    trace(env, u"ERROR: The course list " + why + u"; it is kept as viewed.xml.damaged and read as empty");
    Atom file = rawDocFile(env, "viewed.xml");
    Atom kept = rawDocFile(env, "viewed.xml.damaged");
    // The true argument lets the move replace an earlier "viewed.xml.damaged", so just the latest
    // damaged list is kept. A move that fails is swallowed by attempt, and loading goes on with an
    // empty list.
    if (!isNothing(file) && !isNothing(kept))
        attempt(env, [&] { call(env, mvmplus::api::Member::File_moveTo, file, kept, mvmplus::trueAtom); });
}

// Finds the list to read, or returns null after setting aside an entry that cannot be one. An
// absent list is no error: its File is returned as it is, and the exists test in LoadLessonData
// then takes the path for a library without data.
Atom courseListFile(MethodEnv* env)
{
    std::string folder = documentsFolder(env);
    std::string raw = folder + "/viewed.xml";
    struct stat info;
    // lstat looks at the entry itself and does not follow a link, so a link counts as present even
    // if its target is missing. The test for an empty folder has to come first, or "/viewed.xml"
    // at the root would be examined.
    if (folder.empty() || ::lstat(raw.c_str(), &info) != 0)
        return docPath(env, u"viewed.xml");
    Atom file = docPath(env, u"viewed.xml");
    if (isNothing(file)) {
        setAsideCourseList(env, u"leads outside the documents folder");
        return mvmplus::nullObjectAtom;
    }
    // stat follows the link this time, so a link to a folder is caught as well as a folder itself.
    // If stat fails, as for a link whose target is gone, the File is returned and the caller's
    // exists test decides.
    if (::stat(raw.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        setAsideCourseList(env, u"is not a file");
        return mvmplus::nullObjectAtom;
    }
    return file;
}

// Returns a usable document in each case, so the caller needs no error path. Empty text is
// replaced by emptyDocument before parsing and so is not reported as damaged; OnLessonDataLoaded
// relies on this when it passes empty text for a list it has already set aside.
Atom parseCourseList(MethodEnv* env, const std::u16string& text, const char* emptyDocument)
{
    Atom parsed = mvmplus::nullObjectAtom;
    bool ok = attempt(
        env, [&] { parsed = newXmlOf(env, text.empty() ? textAtom(env, emptyDocument) : textAtom(env, text)); });
    // A list is a "projects" element: text without markup reads as a text node, which would be written
    // back as the list on every launch.
    if (ok) {
        // Here ok changes its meaning from "the text parsed" to "the root is a projects element",
        // while list tells whether the two queries ran without an error. Both must hold: a root
        // named "project", for example, leaves list true and ok false, and the list is set aside.
        bool list = attempt(env, [&] {
            ok = textOf(env, call(env, mvmplus::builtin::Member::XML_nodeKind, parsed)) == u"element"
                && textOf(env, call(env, mvmplus::builtin::Member::XML_localName, parsed)) == u"projects";
        });
        if (list && ok)
            return parsed;
        setAsideCourseList(env, u"is not a list of courses");
    } else {
        setAsideCourseList(env, u"is not well-formed XML");
    }
    return newXmlOf(env, textAtom(env, emptyDocument));
}

// Puts the finished temporary file in the place of the list. The stream that wrote it must be
// closed first, which finishCourseListWrite sees to; the true argument is needed because an older
// "viewed.xml" is normally there to be replaced.
bool commitCourseList(MethodEnv* env)
{
    Atom temporary = docPath(env, u"viewed.xml.tmp");
    Atom target = docPath(env, u"viewed.xml");
    if (!fileExists(env, temporary) || isNothing(target))
        return false;
    return attempt(env, [&] { call(env, mvmplus::api::Member::File_moveTo, temporary, target, mvmplus::trueAtom); });
}

// Ends a write in both outcomes, for endSave and for a start that failed in startSave. Returns
// true only when the new list stands as "viewed.xml". The stream is closed even after a failure,
// and a failing close then changes nothing, since written is already false.
bool finishCourseListWrite(MethodEnv* env, Atom stream, bool written)
{
    // Closing hands the last buffered bytes to the file: a close that fails is a failed write.
    bool closed = attempt(env, [&] { call(env, mvmplus::courseplayer::Member::qxFileStream_close, stream); });
    if (written && !closed) {
        trace(env, u"ERROR: Could not write to the file.  You may be low on disk space");
        written = false;
    }
    if (!written) {
        Atom temporary = docPath(env, u"viewed.xml.tmp");
        if (fileExists(env, temporary))
            attempt(env, [&] { call(env, mvmplus::api::Member::File_deleteFile, temporary); });
        trace(env, u"WARNING: The course list was not written; it stays as it was");
        return false;
    }
    if (!commitCourseList(env)) {
        trace(env, u"ERROR: Could not replace viewed.xml");
        return false;
    }
    return true;
}

} // namespace tapestry::course

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
using tapestry::triggers::trace;
namespace course = tapestry::course;

namespace lessonManager {

// Null once Destroy has run, which is why the callers that count records test the atom before
// asking for its length.
Atom lessons(MethodEnv* env, EventDispatcherObject* self)
{
    return A(slots<iosLessonManagerInstanceSlots>(env, self)->m_vectLessons);
}

// Sent when loading is over, whether a list was read, was set aside or did not exist, so a view
// can wait for this one event.
void dispatchReady(MethodEnv* env, EventDispatcherObject* self)
{
    course::dispatch(env, self->toAtom(),
        tapestry::kit::construct(env, tapestry::course::classFor(tapestry::course::LibraryRole::FrameEvent),
            { textAtom(env, "ios_evt_ready") }));
}

// Adding and removing share one function so that both name the same events and handlers; a pair
// left out of the removal would keep the manager attached to a finished stream.
void listenSave(MethodEnv* env, EventDispatcherObject* self, Atom stream, bool on)
{
    auto apply = on ? course::listen : course::unlisten;
    apply(env, stream, "fs_save_complete",
        boundMethod(env, self, nullObjectAtom, Member::iosLessonManager_HandleViewSaveComplete));
    apply(env, stream, "fs_error", boundMethod(env, self, nullObjectAtom, Member::iosLessonManager_HandleSaveError));
}

void startSave(MethodEnv* env, EventDispatcherObject* self);

// The end of one save: its own stream closed, the next waiting save started.
void endSave(MethodEnv* env, EventDispatcherObject* self, Atom stream, bool written)
{
    iosLessonManagerInstanceSlots* lessonManagerSlots = slots<iosLessonManagerInstanceSlots>(env, self);
    listenSave(env, self, stream, false);
    course::finishCourseListWrite(env, stream, written);
    // The slot is cleared only if it still holds the stream that ended. A filled slot is what
    // SaveLessonData takes as "a save is running", so it has to be empty before the event below
    // goes out.
    if (A(lessonManagerSlots->m_streamSaver) == stream)
        store(self, &lessonManagerSlots->m_streamSaver, nullObjectAtom);
    course::dispatch(env, self->toAtom(), course::newEvent(env, "complete"));
    // Read after the dispatch on purpose: a listener of "complete" may call SaveLessonData, which
    // finds the slot empty and starts a save at once. The slot is then filled again, and the test
    // below leaves the waiting save to the end of that one. With two saves waiting, one end starts
    // a save and leaves 1, the next leaves 0.
    int32_t waiting = static_cast<int32_t>(lessonManagerSlots->m_nSavesWaiting);
    if (waiting > 0 && !lessonManagerSlots->m_streamSaver) {
        lessonManagerSlots->m_nSavesWaiting = waiting - 1;
        startSave(env, self);
    }
}

// Must be entered with no save running, as it overwrites m_streamSaver; both callers check that.
// It returns while the write is still under way, and the outcome arrives in HandleViewSaveComplete
// or HandleSaveError.
void startSave(MethodEnv* env, EventDispatcherObject* self)
{
    iosLessonManagerInstanceSlots* lessonManagerSlots = slots<iosLessonManagerInstanceSlots>(env, self);
    // The document is built from the records alone, starting from an empty root, so anything in
    // the old file that no record holds is not carried over. It is complete before the file is
    // opened, so later changes to the records wait for the next save.
    Atom document = course::newXmlOf(env, textAtom(env, "<projects/>"));
    Atom records = lessons(env, self);
    uint32_t count = isNothing(records) ? 0 : lengthOf(env, records);
    for (uint32_t i = 0; i < count; ++i)
        call(env, builtin::Member::XML_appendChild, document,
            call(env, Member::iosLessonData_GetLessonXML, itemOf(env, records, i)));
    Atom file = course::docPath(env, u"viewed.xml.tmp");
    Atom stream = course::newFileStreamOfCourse(env);
    // Stored before the file is opened, so a save asked for from here on is counted as waiting
    // instead of starting a second stream.
    storeCoerced(self, &lessonManagerSlots->m_streamSaver, stream);
    listenSave(env, self, stream, true);
    bool written = course::attempt(env, [&] {
        // A null File is turned into the error for a null object, so that it takes the same path
        // as an open or a write that throws.
        if (isNothing(file))
            env->toplevel()->throwTypeError(kErrorNullObjectAccess);
        call(env, Member::qxFileStream_openAsync, stream, file, textAtom(env, "write"));
        call(env, Member::qxFileStream_writeUTFBytes, stream, call(env, builtin::Member::XML_toXMLString, document));
    });
    if (written)
        return;
    trace(env, u"ERROR: Could not write to the file.  You may be low on disk space");
    // The write failed before it was under way, so no later event is to end it: the handlers are
    // taken off first, then the stream is closed, the temporary file removed and the slot freed.
    // Listeners get an I/O error event here, not "complete".
    listenSave(env, self, stream, false);
    course::finishCourseListWrite(env, stream, false);
    if (A(lessonManagerSlots->m_streamSaver) == stream)
        store(self, &lessonManagerSlots->m_streamSaver, nullObjectAtom);
    course::dispatch(env, self->toAtom(), course::newIOErrorEvent(env, ""));
}

} // namespace lessonManager
using namespace lessonManager;

void iosLessonManager_classInit(ClassClosure* self, MethodEnv* env)
{
    storeString(self, &classSlots<iosLessonManagerClassSlots>(self)->LESSON_FILE_LIST, newText(env, "viewed.xml"));
    // DeleteExpiredCache does not read this constant but compares with its own literal 10, so the
    // two numbers have to be changed together.
    classSlots<iosLessonManagerClassSlots>(self)->CACHE_LIMIT = 10;
}

void iosLessonManager_constructor(EventDispatcherObject* self, MethodEnv* env)
{
    iosLessonManagerInstanceSlots* f = slots<iosLessonManagerInstanceSlots>(env, self);
    constructBase(env, self, {});
    store(self, &f->m_vectLessons, newArray(env));
    store(self, &f->m_streamLoader, nullObjectAtom);
    // Doubles as the mark of a running save: null means that SaveLessonData may start one at once.
    store(self, &f->m_streamSaver, nullObjectAtom);
    f->m_nSavesWaiting = 0;
}

int32_t iosLessonManager_LessonCount_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom records = lessons(env, self);
    return isNothing(records) ? 0 : static_cast<int32_t>(lengthOf(env, records));
}

// With three records, 0 to 2 give a record, 3 and above give null, and -1 throws a RangeError.
// After Destroy there is no list, and any index throws a TypeError.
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

// Starts the load and returns; the records are there when the ready event arrives. Without a file
// that event is dispatched before this method returns, so listeners must be added before the call.
void iosLessonManager_LoadLessonData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom file = course::courseListFile(env);
    trace(env,
        u"Lessone File List: "
            + (isNothing(file) ? std::u16string()
                               : units(textOrNull(env, get(env, api::Member::File_nativePath, file)))));
    if (!course::fileExists(env, file)) {
        trace(env, u"WARNING: No lesson data exists");
        dispatchReady(env, self);
        return;
    }
    Atom stream = course::newFileStreamOfCourse(env);
    storeCoerced(self, &slots<iosLessonManagerInstanceSlots>(env, self)->m_streamLoader, stream);
    // Success and failure go to the same handler, which tells them apart by the event's type. Both
    // listeners are in place before openAsync, so an early failure is not missed.
    course::listen(env, stream, "fs_load_complete",
        boundMethod(env, self, nullObjectAtom, Member::iosLessonManager_OnLessonDataLoaded));
    course::listen(
        env, stream, "fs_error", boundMethod(env, self, nullObjectAtom, Member::iosLessonManager_OnLessonDataLoaded));
    call(env, api::Member::FileStream_openAsync, stream, file, textAtom(env, "read"));
}

void iosLessonManager_OnLessonDataLoaded(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    iosLessonManagerInstanceSlots* f = slots<iosLessonManagerInstanceSlots>(env, self);
    Atom stream = get(env, api::Member::Event_target, A(event));
    course::unlisten(env, stream, "fs_load_complete",
        boundMethod(env, self, nullObjectAtom, Member::iosLessonManager_OnLessonDataLoaded));
    course::unlisten(
        env, stream, "fs_error", boundMethod(env, self, nullObjectAtom, Member::iosLessonManager_OnLessonDataLoaded));
    // A list that cannot be read is set aside as damaged, and the library starts a new one.
    bool unread = textOf(env, get(env, api::Member::Event_type, A(event))) == u"fs_error";
    if (unread) {
        trace(env, u"ERROR: Could not load viewed data");
        course::setAsideCourseList(env, u"cannot be read");
    }
    {
        std::u16string text;
        if (!unread) {
            text = course::readWholeStream(env, stream);
            if (A(f->m_streamLoader) == stream)
                store(self, &f->m_streamLoader, nullObjectAtom);
        }
        // For an unread list the text is still empty, which parses to an empty list without
        // setting anything aside a second time.
        Atom document = course::parseCourseList(env, text, "<projects/>");
        call(env, Member::iosLessonManager_ParseXMLData, self->toAtom(), document);
        // The document can be released here because the records have copied their values out of it
        // as texts, numbers and flags and keep no node. The expired copies are looked for
        // afterwards, since that needs the filled list.
        callStatic(env, api::Member::System_static_disposeXML, document);
        call(env, Member::iosLessonManager_DeleteExpiredCache, self->toAtom());
    }
    dispatchReady(env, self);
}

void iosLessonManager_ParseXMLData(EventDispatcherObject* self, XMLObject* xml, MethodEnv* env)
{
    if (!xml)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // Takes just the direct "project" children of the root, in document order, which becomes the
    // index order of the list. The records are appended to what the list already holds.
    Atom projects = call(env, builtin::Member::XML_child, A(xml), textAtom(env, "project"));
    uint32_t count = static_cast<uint32_t>(toNumber(call(env, builtin::Member::XML_length, projects)));
    Atom records = lessons(env, self);
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = construct(env, Type::iosLessonData);
        call(env, Member::iosLessonData_SetLessonXML, record,
            dynamicProperty(env, projects, newText(env, std::to_string(i).c_str())));
        push(env, records, record);
    }
}

void iosLessonManager_DeleteLesson(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom records = lessons(env, self);
    // A null id is compared as the text "null". The first record with an equal id is removed and
    // the search ends there; the list is saved even if no record matched.
    std::u16string wanted = id ? units(id) : u"null";
    uint32_t count = isNothing(records) ? 0 : lengthOf(env, records);
    for (uint32_t i = 0; i < count; ++i) {
        if (units(slotsOf<iosLessonDataInstanceSlots>(env, itemOf(env, records, i))->m_strId) == wanted) {
            call(env, builtin::Member::Array_splice, records, num(env, i), num(env, 1));
            break;
        }
    }
    call(env, Member::iosLessonManager_SaveLessonData, self->toAtom());
}

void iosLessonManager_SaveLessonData(EventDispatcherObject* self, MethodEnv* env)
{
    iosLessonManagerInstanceSlots* f = slots<iosLessonManagerInstanceSlots>(env, self);
    trace(env, u"SaveLessonData");
    if (!!f->m_streamSaver) {
        // Requests are counted, not merged: three calls during one running save lead to three more
        // saves, one after another, each writing the records as they are when it starts.
        storeCoerced(self, &f->m_nSavesWaiting, num(env, f->m_nSavesWaiting + 1));
        return;
    }
    startSave(env, self);
}

void iosLessonManager_HandleSaveError(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    trace(env, u"Error Saving Meta");
    endSave(env, self, get(env, api::Member::Event_target, A(event)), false);
}

void iosLessonManager_HandleViewSaveComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    trace(env, u"Save Complete");
    endSave(env, self, get(env, api::Member::Event_target, A(event)), true);
}

// The candidates are the downloaded courses: only their streamed copies in the cache folder go;
// their offline copies, and the cache folders of courses kept only as streamed, stay.
void iosLessonManager_DeleteExpiredCache(EventDispatcherObject* self, MethodEnv* env)
{
    Atom records = lessons(env, self);
    uint32_t count = isNothing(records) ? 0 : lengthOf(env, records);
    // With ten records or fewer there cannot be more than ten candidates, so nothing could be
    // trimmed.
    if (count <= 10)
        return;
    struct Candidate {
        Atom record;
        double lastViewed;
    };
    std::vector<Candidate> candidates;
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = itemOf(env, records, i);
        if (!(slotsOf<iosLessonDataInstanceSlots>(env, record)->m_bLocal != 0))
            continue;
        double lastViewed
            = toNumber(num(env, slotsOf<iosLessonDataInstanceSlots>(env, A(atomObject(record)))->m_nLastViewed));
        trace(env,
            units(slotsOf<iosLessonDataInstanceSlots>(env, record)->m_strTitle) + u" : " + numberText(env, lastViewed));
        candidates.push_back({ record, lastViewed });
    }
    // Newest first. NaN, which a "lastviewed" text that is no number gives, is ranked as minus
    // infinity: compared directly it would be neither before nor after any time, and the sort
    // needs a consistent order. Times 300, NaN and 500 come out as 500, 300, NaN. Equal times keep
    // their order in the list.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        double left = std::isnan(a.lastViewed) ? -INFINITY : a.lastViewed;
        double right = std::isnan(b.lastViewed) ? -INFINITY : b.lastViewed;
        return left > right;
    });
    // The first ten, at 0 to 9, are kept; of twelve candidates those at 10 and 11 lose their cache
    // folder. The record stays in the list. Each deletion runs in its own attempt, so a folder
    // that cannot be removed does not stop the next.
    for (size_t i = 10; i < candidates.size(); ++i) {
        Atom folder
            = course::cachePath(env, units(slotsOf<iosLessonDataInstanceSlots>(env, candidates[i].record)->m_strId));
        if (course::fileExists(env, folder))
            course::attempt(env, [&] { call(env, api::Member::File_deleteDirectory, folder, trueAtom); });
    }
}

// Ends the records before the list is dropped, since they hold thumbnail loaders that have to be
// destroyed. Afterwards LessonCount gives 0.
void iosLessonManager_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    Atom records = lessons(env, self);
    uint32_t count = isNothing(records) ? 0 : lengthOf(env, records);
    for (uint32_t i = 0; i < count; ++i)
        call(env, Member::iosLessonData_Destroy, itemOf(env, records, i));
    store(self, &slots<iosLessonManagerInstanceSlots>(env, self)->m_vectLessons, nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
