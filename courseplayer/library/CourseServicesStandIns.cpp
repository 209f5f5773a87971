// Stand-ins of the course library's services that the player's root opens a course with. The
// description is read from a course folder on this machine (a path or a "file://" URL; other URLs
// fail to load); stores live for the process.

#include "courseplayer/library/GzipMember.h"
#include "courseplayer/library/LibraryScripts.h"
#include "courseplayer/model/DataReading.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosCheckVersion.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosMetaData.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxIOSLocalStorage.h"
#include "generated/courseplayer/CoursePlayerLibrary/library/Slots/iosMetaData.h"
#include "generated/courseplayer/CoursePlayerLibrary/library/iosCheckVersion.h"
#include "generated/courseplayer/CoursePlayerLibrary/library/iosMetaData.h"
#include "generated/courseplayer/CoursePlayerLibrary/library/qxIOSLocalStorage.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::library;
using tapestry::model::classSlots;
using tapestry::model::storeString;

namespace {

// The class is looked up by package and name on each call, so a name that does not resolve shows
// up only when the call runs. The result is the new object as an atom.
Atom construct(MethodEnv* env, const char* package, const char* name, std::initializer_list<Atom> arguments)
{
    auto* cls = static_cast<ClassClosure*>(atomObject(definition(env, package, name)));
    // Slot 0 carries the class itself as receiver and the real arguments follow, while the count
    // passed on leaves the receiver out: two arguments make a vector of three atoms and a count of
    // 2.
    std::vector<Atom> argv { cls->toAtom() };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return cls->construct(static_cast<int32_t>(arguments.size()), argv.data());
}

// The whole local file a course URL names (a path, or a "file:" URL), gzip-compressed or not, read
// through File and FileStream; false for any other URL and for a file that cannot be read.
bool readFile(MethodEnv* env, const std::u16string& url, std::string& out)
{
    if (url.empty() || (!startsWith(url, u"file:") && url.find(u"://") != std::u16string::npos))
        return false;
    std::vector<uint8_t> bytes;
    // Script errors thrown by the file classes end in the catch below and become a plain false.
    // Each way out of the try must close the frame, by endTryFrame or beginCatchFrame.
    ExceptionFrame guard(env->core());
    try {
        Atom file = construct(env, "lumen.filesystem", "File", {});
        // A URL and a plain path go in through different properties of the File object, so the
        // prefix decides which one is set.
        setProperty(env, file, startsWith(url, u"file:") ? "url" : "nativePath", textAtom(env, url));
        Atom stream = construct(env, "lumen.filesystem", "FileStream", {});
        callMethod(env, stream, "open", { file, textAtom(env, "read") });
        Atom read = construct(env, "lumen.utils", "ByteArray", {});
        // The last argument is a length, and 0 asks for everything the stream still holds.
        callMethod(env, stream, "readBytes", { read, num(env, 0), num(env, 0) });
        callMethod(env, stream, "close");
        const ByteArrayBuffer& buffer = static_cast<ByteArrayObject*>(atomObject(read))->buffer();
        // An empty file skips the copy but still counts as read: the result is true and `out`
        // becomes empty.
        if (buffer.length() > 0)
            bytes.assign(buffer.data(), buffer.data() + buffer.length());
        guard.endTryFrame();
    } catch (Exception*) {
        guard.beginCatchFrame();
        return false;
    }
    // These two bytes open every gzip member. The size is tested first so that a file of zero or
    // one byte is not indexed past its end.
    if (bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b) {
        std::vector<uint8_t> inflated;
        if (!tapestry::course::inflateGzip(bytes.data(), bytes.size(), inflated))
            return false;
        bytes.swap(inflated);
    }
    // `out` is written only here, so each false result leaves the caller's string as it was.
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// The length is given in bytes, not in characters.
Atom textFromUtf8(MethodEnv* env, const std::string& text)
{
    return stringAtom(env->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size())));
}

// Text that is not well-formed makes the XML constructor throw a script error, so a caller needs
// an ExceptionFrame around this call.
Atom newXml(MethodEnv* env, const std::string& text)
{
    auto* cls = static_cast<ClassClosure*>(atomObject(definition(env, "", "XML")));
    Atom argv[2] = { cls->toAtom(), textFromUtf8(env, text) };
    return cls->construct(1, argv);
}

// The text of attribute `name` of an XML list's first item ("" when absent).
std::u16string attributeOf(MethodEnv* env, Atom list, const char* name)
{
    return textOf(env, callMethod(env, list, "attribute", { textAtom(env, name) }));
}

// Only the type is passed, so the other event properties keep the defaults of the event class.
void dispatchPlain(MethodEnv* env, BaseObject* self, const char* type)
{
    auto* cls = static_cast<ClassClosure*>(atomObject(definition(env, "lumen.events", "Event")));
    Atom argv[2] = { cls->toAtom(), textAtom(env, type) };
    callMethod(env, self->toAtom(), "dispatchEvent", { cls->construct(1, argv) });
}

// The four arguments after the receiver are type, bubbles, cancelable and text. The text is how a
// listener tells the failures of LoadMetaData apart: a file name or "forbidden".
void dispatchIoError(MethodEnv* env, BaseObject* self, const std::u16string& text)
{
    auto* cls = static_cast<ClassClosure*>(atomObject(definition(env, "lumen.events", "IOErrorEvent")));
    Atom argv[5] = { cls->toAtom(), textAtom(env, "ioError"), falseAtom, falseAtom, textAtom(env, text) };
    callMethod(env, self->toAtom(), "dispatchEvent", { cls->construct(4, argv) });
}

} // namespace

void script_qxCourseServicesStandIns_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(
        self, env, { ClassNumber::iosMetaData, ClassNumber::iosCheckVersion, ClassNumber::qxIOSLocalStorage });
}

// ---- iosMetaData ----

void iosMetaData_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* s = classSlots<iosMetaDataClassSlots>(self);
    storeString(self, &s->EVT_UNKNOWN_VERSION, newText(env, "unknown_version"));
    storeString(self, &s->EVT_VIEW_DATA_LOADED, newText(env, "view_data_loaded"));
    // LoadMetaData compares against its own literal 4.01, so the two numbers have to change
    // together.
    s->XML_VERSION = 4.01;
}

// The text fields start as "" so that reading them before a load gives text rather than undefined.
void iosMetaData_constructor(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    constructBase(env, self, {});
    for (const char* name : { "ProjectId", "ProjectUrl", "MobileDataUrl", "Title", "CourseId", "DataFolder" })
        setField(env, self, name, textAtom(env, ""));
    setField(env, self, "ViewDataLoaded", trueAtom);
}

// Reads "meta.xml" of the course folder: the project's ids, title, data file and data folder; a
// format above XML_VERSION answers "unknown_version"; a missing file "ioError" naming it; an
// unreadable one "ioError" "forbidden".
void iosMetaData_LoadMetaData(
    tapestry::EventDispatcherObject* self, String* pathText, bool tinCan, String*, String*, MethodEnv* env)
{
    // Stored before anything is read, so the flag is set even when the load fails.
    setField(env, self, "TinCan", A(tinCan));
    // A null path becomes an empty folder and the file name is then just "meta.xml". "/courses/a"
    // and "/courses/a/" both lead to "/courses/a/meta.xml".
    std::u16string folder = pathText ? units(pathText) : std::u16string();
    if (!folder.empty() && folder.back() != u'/')
        folder.push_back(u'/');
    std::string text;
    if (!readFile(env, folder + u"meta.xml", text)) {
        trace(env, u"ERROR: Cannot read the course description " + folder + u"meta.xml");
        dispatchIoError(env, self, folder + u"meta.xml");
        return;
    }
    MvmCore* core = env->core();
    bool read = false;
    double version = 0;
    {
        ExceptionFrame guard(core);
        try {
            Atom project = callMethod(env, newXml(env, text), "child", { textAtom(env, "project") });
            // The id is the one attribute that must be there. A document without a project element
            // ends here too, because its attributes read as "".
            if (attributeOf(env, project, "id").empty()) {
                // This path leaves the try block early, so it has to close the frame itself.
                guard.endTryFrame();
                dispatchIoError(env, self, u"forbidden");
                return;
            }
            setField(env, self, "ProjectId", textAtom(env, attributeOf(env, project, "id")));
            setField(env, self, "CourseId", textAtom(env, attributeOf(env, project, "courseid")));
            setField(env, self, "Title", textAtom(env, attributeOf(env, project, "title")));
            std::u16string data = attributeOf(env, project, "mobiledata");
            // As written: the course's loaders find it below the project's URL.
            setField(env, self, "MobileDataUrl", textAtom(env, data));
            std::u16string lumenData = attributeOf(env, project, "lumendata");
            // Keeps what stands before the first "/": "data/course.swf" gives "data". Without a
            // "/" find returns npos and the whole text stays.
            setField(env, self, "DataFolder", textAtom(env, lumenData.substr(0, lumenData.find(u'/'))));
            setField(env, self, "ProjectUrl", textAtom(env, folder));
            Atom application = callMethod(env, project, "child", { textAtom(env, "application") });
            String* versionText = newText(env, attributeOf(env, application, "xmlversion"));
            // A description without a version counts as version 0 and so passes the check below.
            version = units(versionText).empty() ? 0 : parseFloatOf(env, versionText);
            // Set last, so that an error in any step above leads to the "forbidden" answer. Fields
            // stored before the error keep their new values.
            read = true;
            guard.endTryFrame();
        } catch (Exception*) {
            guard.beginCatchFrame();
        }
    }
    if (!read) {
        trace(env, u"ERROR: Cannot read the course description " + folder + u"meta.xml");
        dispatchIoError(env, self, u"forbidden");
        return;
    }
    // 4.01 itself is accepted; 4.02 answers "unknown_version", with the fields already filled in.
    if (version > 4.01) {
        dispatchPlain(env, self, "unknown_version");
        return;
    }
    dispatchPlain(env, self, "complete");
}

// True only for the id of the description read last, and only if that load was asked for with
// tinCan. A null id gives false.
bool iosMetaData_GetCourseTinCanEnabled(tapestry::EventDispatcherObject* self, String* id, MethodEnv* env)
{
    return id && units(id) == textField(env, self->toAtom(), "ProjectId") && atomToBoolean(field(env, self, "TinCan"));
}

// Only a mark: the fields that were read stay readable.
void iosMetaData_Destroy(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "Destroyed", trueAtom);
}

// ---- iosCheckVersion ----

void iosCheckVersion_classInit(ClassClosure*, MethodEnv*) { }

void iosCheckVersion_constructor(BaseObject* self, Atom player, String* appVersion, MethodEnv* env)
{
    setField(env, self, "Player", player);
    setField(env, self, "AppVersion", A(appVersion));
}

// No version is fetched or compared here, and no event follows.
void iosCheckVersion_CheckForUpdates(BaseObject* self, MethodEnv* env)
{
    setField(env, self, "Checks", num(env, tapestry::library::toNumberOf(field(env, self, "Checks")) + 1));
}

// ---- qxIOSLocalStorage ----

void qxIOSLocalStorage_classInit(ClassClosure* self, MethodEnv* env)
{
    // The table hangs on the class object, so all calls of GetLocalStorage share it.
    setProperty(env, self->toAtom(), "m_oStores", newPlainObject(env));
}

void qxIOSLocalStorage_constructor(BaseObject* self, String* id, MethodEnv* env)
{
    setField(env, self, "Id", id ? A(id) : textAtom(env, ""));
    setField(env, self, "Values", newPlainObject(env));
}

// One store per id, made on first request. Later callers with the same id get the same object and
// see each other's values. A null id shares the store of the text "null".
BaseObject* qxIOSLocalStorage_static_GetLocalStorage(ClassClosure* self, String* id, MethodEnv* env)
{
    Atom stores = getProperty(env, self->toAtom(), "m_oStores");
    String* key = id ? id : newText(env, "null");
    if (!hasPublicMember(env, stores, key)) {
        Atom argv[2] = { self->toAtom(), A(key) };
        setPublicMember(env, stores, key, self->construct(1, argv));
    }
    return atomObject(getPublicMember(env, stores, key));
}

// A missing key and a key stored with null give the same answer.
Atom qxIOSLocalStorage_GetValue(BaseObject* self, String* key, MethodEnv* env)
{
    Atom values = field(env, self, "Values");
    String* name = key ? key : newText(env, "null");
    return hasPublicMember(env, values, name) ? getPublicMember(env, values, name) : nullObjectAtom;
}

// A null key is stored under the text "null", the same replacement GetValue makes, so the value is
// found again.
void qxIOSLocalStorage_SetValue(BaseObject* self, String* key, Atom value, MethodEnv* env)
{
    setPublicMember(env, field(env, self, "Values"), key ? key : newText(env, "null"), value);
}

void qxIOSLocalStorage_Save(BaseObject* self, MethodEnv* env)
{
    setField(env, self, "Saves", num(env, toNumberOf(field(env, self, "Saves")) + 1));
}

// The store stays in the class's table, so a later GetLocalStorage with this id returns it with
// its values.
void qxIOSLocalStorage_Destroy(BaseObject*, MethodEnv*) { }

} // namespace mvmplus::courseplayer::compiled
