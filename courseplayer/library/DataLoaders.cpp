// The course's data loaders: each gets its file's bytes from the shared course file loader of the
// published load manager and reports the end of its work with "evt_load_complete".

#include "courseplayer/library/LoaderSupport.h"
#include "generated/api/ApiLibrary/Ids/LoaderContext.h"
#include "generated/api/ApiLibrary/Ids/LoaderInfo.h"
#include "generated/api/ApiLibrary/Slots/LoaderContext.h"

#include "generated/api/ApiLibrary/Ids/ApplicationDomain.h"
#include "generated/api/ApiLibrary/Ids/Bitmap.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Ids/LoaderContext.h"
#include "generated/api/ApiLibrary/Ids/System.h"
#include "generated/api/ApiLibrary/Ids/TextEvent.h"
#include "generated/api/ApiLibrary/Slots/LoaderContext.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/library/Ids/qxGZLoader.h"
#include "generated/courseplayer/library/Ids/qxILoader.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/library/Ids/qxLoader.h"
#include "generated/courseplayer/library/Ids/qxSwfDataLoader.h"
#include "generated/courseplayer/library/Ids/qxSwfLoader.h"
#include "generated/courseplayer/library/Slots/qxDataLoader.h"
#include "generated/courseplayer/library/Slots/qxGZLoader.h"
#include "generated/courseplayer/library/Slots/qxLoader.h"
#include "generated/courseplayer/library/Slots/qxSwfLoader.h"
#include "generated/courseplayer/library/qxDataLoader.h"
#include "generated/courseplayer/library/qxGZLoader.h"
#include "generated/courseplayer/library/qxImageLoader.h"
#include "generated/courseplayer/library/qxLoader.h"
#include "generated/courseplayer/library/qxSwfDataLoader.h"
#include "generated/courseplayer/library/qxSwfLoader.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/LoaderObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
using tapestry::triggers::trace;
namespace course = tapestry::course;

namespace {

// A field's value that must be there (TypeError 1009 otherwise).
Atom required(MethodEnv* env, Atom value)
{
    // Does not return for a missing value, so callers can use the result without a check of their
    // own.
    if (isNothing(value))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return value;
}

// One event type serves success and failure alike; listeners have to ask LoadSuccess which it was.
void dispatchComplete(MethodEnv* env, EventDispatcherObject* self)
{
    course::dispatch(env, self->toAtom(), course::newEvent(env, "evt_load_complete"));
}

// The shared file loader of the file, from the load manager published in qxUtils.
Atom sharedLoader(MethodEnv* env, String* fileName, bool compressed)
{
    // Looked up for each loader, so the load manager must be published before the first GZ or SWF
    // loader is constructed. Otherwise the constructor ends in a TypeError.
    Atom manager = course::publishedLoadManager(env);
    if (isNothing(manager))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return call(env, Member::qxLoadManager_GetLoader, manager, A(fileName), A(compressed));
}

// The GZ and the SWF loaders each hold the shared course file loader in a field of their own and
// complete through a handler of their own.
using SharedSlot = tapestry::EventDispatcherObject**;

// Fills the slot and copies the shared loader's present state into this loader's own flags. The
// copy is taken once: later changes reach the flags only through this loader's handlers. It has to
// run after the base constructor, which sets the same flags to false.
void takeShared(MethodEnv* env, EventDispatcherObject* self, SharedSlot slot, String* fileName, bool compressed)
{
    qxLoaderInstanceSlots* loaderSlots = slots<qxLoaderInstanceSlots>(env, self);
    Atom shared = sharedLoader(env, fileName, compressed);
    storeCoerced(self, slot, shared);
    storeCoerced(self, &loaderSlots->m_bLoaded, get(env, Member::qxIOSLoader_Loaded, shared));
    storeCoerced(self, &loaderSlots->m_bLoading, get(env, Member::qxIOSLoader_Loading, shared));
}

// One handler hears both ways a load can end and tells them apart by the event's class. Adding and
// removing go through the same function so that neither of the two registrations is forgotten.
void listenShared(MethodEnv* env, Atom handler, Atom shared, bool on)
{
    auto change = on ? course::listen : course::unlisten;
    change(env, shared, "complete", handler);
    change(env, shared, "ioError", handler);
}

// The listeners go before the shared loader is released, so that a load still running for another
// user cannot call back into a destroyed loader. Clearing the slot makes a second Destroy do
// nothing, and keeps Release to one call per loader taken.
void releaseShared(MethodEnv* env, EventDispatcherObject* self, SharedSlot slot, Atom handler)
{
    Atom shared = A(*slot);
    if (isNothing(shared))
        return;
    listenShared(env, handler, shared, false);
    call(env, Member::qxIOSLoader_Release, shared);
    store(self, slot, nullObjectAtom);
}

SharedSlot gzShared(MethodEnv* env, EventDispatcherObject* self)
{
    return &slots<qxGZLoaderInstanceSlots>(env, self)->m_iosLoader;
}
// The bound method is asked for anew each time. Adding and removing must both use this helper so
// that they name the same method on the same object.
Atom gzHandler(MethodEnv* env, EventDispatcherObject* self)
{
    return boundMethod(env, self, nullObjectAtom, Member::qxGZLoader_HandleLoadComplete);
}
SharedSlot swfShared(MethodEnv* env, EventDispatcherObject* self)
{
    return &slots<qxSwfLoaderInstanceSlots>(env, self)->m_iosLoader;
}
// The counterpart of gzHandler for the movie loaders, bound to the handler that goes on to read
// the movie.
Atom swfHandler(MethodEnv* env, EventDispatcherObject* self)
{
    return boundMethod(env, self, nullObjectAtom, Member::qxSwfLoader_HandleLoadComplete);
}

// The outcome of the shared load, from the event that ended it.
void takeOutcome(MethodEnv* env, EventDispatcherObject* self, EventObject* event)
{
    qxLoaderInstanceSlots* loaderSlots = slots<qxLoaderInstanceSlots>(env, self);
    // Only the success flag is decided here. Loading and loaded are left to the callers, because a
    // movie is not finished when its file has arrived.
    if (course::isIOErrorEvent(env, A(event))) {
        trace(env, u"ERROR: Could not load the file " + units(loaderSlots->m_strFileName));
        loaderSlots->m_bLoadSuccess = false;
    } else {
        loaderSlots->m_bLoadSuccess = true;
    }
}

// False before the load has ended as well as after a failure, so the XML getters answer null in
// both cases instead of touching data that is not there.
bool doneWell(MethodEnv* env, EventDispatcherObject* self)
{
    qxLoaderInstanceSlots* loaderSlots = slots<qxLoaderInstanceSlots>(env, self);
    return (loaderSlots->m_bLoaded != 0) && (loaderSlots->m_bLoadSuccess != 0);
}

// Calls the XML class as a function, which converts: a value that is XML already comes back as it
// is, other values are parsed from their text. Malformed text throws a script error, which the
// getters let through to their caller.
Atom xmlOf(MethodEnv* env, Atom value)
{
    ClassClosure* xml = env->toplevel()->builtinClass(mvmplus::kClassXML);
    return callFunction(env, xml->toAtom(), { value });
}

// A local copy whose bytes do not read would fail every later load: it goes, so that the next load
// fetches the file again.
void dropLocalCopy(MethodEnv* env, Atom inner)
{
    // The shared loader sits in a different slot for each kind of loader. For any other object
    // this stays null and nothing is deleted.
    Atom shared = nullObjectAtom;
    if (isInstanceOf(env, inner, ClassNumber::qxGZLoader))
        shared = A(slotsOf<qxGZLoaderInstanceSlots>(env, inner)->m_iosLoader);
    else if (isInstanceOf(env, inner, ClassNumber::qxSwfLoader))
        shared = A(slotsOf<qxSwfLoaderInstanceSlots>(env, inner)->m_iosLoader);
    // A course file that the shared loader does not report as local is left alone.
    if (isNothing(shared) || !mvmplus::atomToBoolean(call(env, Member::qxIOSLoader_IsLocal, shared)))
        return;
    std::u16string name = textOf(env, get(env, Member::qxIOSLoader_FileName, shared));
    // The path starts with the project's id: project "p1" and file "data/a.gz" give
    // "p1/data/a.gz".
    Atom file = call(env, Member::qxIOSLoader_GetFile, shared,
        textAtom(env, textOf(env, get(env, Member::qxIOSLoader_ProjectId, shared)) + u"/" + name));
    // A failed deletion is swallowed by attempt and leaves no warning, so the trace appears only
    // when the file was really deleted.
    if (!isNothing(file) && course::attempt(env, [&] { call(env, api::Member::File_deleteFile, file); }))
        trace(env, u"WARNING: The local copy of " + name + u" is dropped: the next load fetches it again");
}

} // namespace

// ---- qxILoader, qxLoader ----

void qxILoader_classInit(ClassClosure*, MethodEnv*) { }

// dispatchComplete uses its own literal of this text, so the constant and the literal must stay
// equal.
void qxLoader_classInit(ClassClosure* self, MethodEnv* env)
{
    storeString(self, &classSlots<qxLoaderClassSlots>(self)->EVT_LOAD_COMPLETE, newText(env, "evt_load_complete"));
}

// The fields get defaults before the base constructor runs, and the real file name is stored only
// after it. Subclasses depend on this reset: whatever they put into the flags must come after
// their own constructBase call.
void qxLoader_constructor(EventDispatcherObject* self, String* fileName, MethodEnv* env)
{
    qxLoaderInstanceSlots* f = slots<qxLoaderInstanceSlots>(env, self);
    storeString(self, &f->m_strFileName, newText(env, ""));
    f->m_bLoading = false;
    f->m_bLoaded = false;
    f->m_bLoadSuccess = false;
    constructBase(env, self, {});
    storeCoerced(self, &f->m_strFileName, A(fileName));
}

// Does nothing and dispatches nothing, so a loader that does not override it never reports
// completion.
void qxLoader_Load(EventDispatcherObject*, MethodEnv*) { }
String* qxLoader_FileName_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxLoaderInstanceSlots>(env, self)->m_strFileName));
}
bool qxLoader_Loading_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxLoaderInstanceSlots>(env, self)->m_bLoading != 0);
}
bool qxLoader_Loaded_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxLoaderInstanceSlots>(env, self)->m_bLoaded != 0);
}
bool qxLoader_LoadSuccess_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxLoaderInstanceSlots>(env, self)->m_bLoadSuccess != 0);
}
// The subclasses supply the data; the base has none.
Atom qxLoader_Data_get(EventDispatcherObject*, MethodEnv*) { return nullObjectAtom; }
void qxLoader_Destroy(EventDispatcherObject*, MethodEnv*) { }

// ---- qxGZLoader ----

void qxGZLoader_classInit(ClassClosure*, MethodEnv*) { }

// The slot is null while the base constructor runs, and the shared loader is taken last. In the
// other order the base would overwrite the flags copied from it.
void qxGZLoader_constructor(EventDispatcherObject* self, String* fileName, bool compressed, MethodEnv* env)
{
    store(self, &slots<qxGZLoaderInstanceSlots>(env, self)->m_iosLoader, nullObjectAtom);
    constructBase(env, self, { A(fileName) });
    takeShared(env, self, gzShared(env, self), fileName, compressed);
}

// A file that another user is loading already: this loader waits for that load by listening, as
// the movie loader does, and completes with it.
void qxGZLoader_Load(EventDispatcherObject* self, MethodEnv* env)
{
    Atom shared = required(env, A(slots<qxGZLoaderInstanceSlots>(env, self)->m_iosLoader));
    // The file is there already, so no event will come from the shared loader: success is read
    // from its LoadError, and completion is dispatched before Load returns. Whoever wants to hear
    // it must listen before calling Load.
    if (mvmplus::atomToBoolean(get(env, Member::qxIOSLoader_Loaded, shared))) {
        slots<qxLoaderInstanceSlots>(env, self)->m_bLoadSuccess
            = !mvmplus::atomToBoolean(get(env, Member::qxIOSLoader_LoadError, shared));
        dispatchComplete(env, self);
        return;
    }
    if (!mvmplus::atomToBoolean(get(env, Member::qxIOSLoader_Loading, shared)))
        call(env, Member::qxIOSLoader_Load, shared);
    listenShared(env, gzHandler(env, self), shared, true);
}

// The listeners are removed first so that this load is reported once. All three flags are set
// before the dispatch, because listeners read Loaded, LoadSuccess and XMLData while they handle
// the event.
void qxGZLoader_HandleLoadComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    qxLoaderInstanceSlots* loaderSlots = slots<qxLoaderInstanceSlots>(env, self);
    listenShared(
        env, gzHandler(env, self), required(env, A(slots<qxGZLoaderInstanceSlots>(env, self)->m_iosLoader)), false);
    loaderSlots->m_bLoading = false;
    loaderSlots->m_bLoaded = true;
    takeOutcome(env, self, event);
    dispatchComplete(env, self);
}

// The shared loader's bytes, with no check that the load succeeded. After Destroy the slot is null
// and this throws.
Atom qxGZLoader_Data_get(EventDispatcherObject* self, MethodEnv* env)
{
    return get(
        env, Member::qxIOSLoader_ByteData, required(env, A(slots<qxGZLoaderInstanceSlots>(env, self)->m_iosLoader)));
}

// Null unless the load ended well. Nothing is cached: each read parses the bytes again, so a
// caller that needs the tree more than once should keep it. Bytes that are not well-formed throw.
mvmplus::XMLObject* qxGZLoader_XMLData_get(EventDispatcherObject* self, MethodEnv* env)
{
    if (!doneWell(env, self))
        return nullptr;
    return objectOf<mvmplus::XMLObject>(xmlOf(env, get(env, Member::qxGZLoader_Data, self->toAtom())));
}

// Works only until Destroy, which empties the slot this reads.
String* qxGZLoader_GetLocalPath(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env,
        call(env, Member::qxIOSLoader_GetLocalPath,
            required(env, A(slots<qxGZLoaderInstanceSlots>(env, self)->m_iosLoader))));
}

void qxGZLoader_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    releaseShared(env, self, gzShared(env, self), gzHandler(env, self));
}

// ---- qxSwfLoader ----

void qxSwfLoader_classInit(ClassClosure*, MethodEnv*) { }

// Both slots are null while the base constructor runs. The movie loader itself is not made here
// but in LoadSwfObj, once the file's bytes have arrived.
void qxSwfLoader_constructor(EventDispatcherObject* self, String* fileName, MethodEnv* env)
{
    qxSwfLoaderInstanceSlots* f = slots<qxSwfLoaderInstanceSlots>(env, self);
    store(self, &f->m_loaderSwf, nullObjectAtom);
    store(self, &f->m_iosLoader, nullObjectAtom);
    // A missing name is only traced; construction goes on with it.
    if (!fileName || fileName->length() == 0)
        trace(env, u"FAIL");
    constructBase(env, self, { A(fileName) });
    // Movies are always requested as not compressed.
    takeShared(env, self, swfShared(env, self), fileName, false);
}

void qxSwfLoader_Load(EventDispatcherObject* self, MethodEnv* env)
{
    Atom shared = required(env, A(slots<qxSwfLoaderInstanceSlots>(env, self)->m_iosLoader));
    // Bytes that are there already still have to be turned into a movie, so this goes on to
    // LoadSwfObj instead of reporting completion as the GZ loader does.
    if (mvmplus::atomToBoolean(get(env, Member::qxIOSLoader_Loaded, shared))) {
        slots<qxLoaderInstanceSlots>(env, self)->m_bLoadSuccess
            = !mvmplus::atomToBoolean(get(env, Member::qxIOSLoader_LoadError, shared));
        call(env, Member::qxSwfLoader_LoadSwfObj, self->toAtom());
        return;
    }
    // Listening comes before the Load call, so that an end of the load reported during the call is
    // not missed.
    listenShared(env, swfHandler(env, self), shared, true);
    call(env, Member::qxIOSLoader_Load, shared);
}

// Second of three steps: the file has ended, the movie has not. The outcome is taken before
// LoadSwfObj because that method branches on it. Loading and loaded keep their values until the
// movie is done.
void qxSwfLoader_HandleLoadComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    listenShared(
        env, swfHandler(env, self), required(env, A(slots<qxSwfLoaderInstanceSlots>(env, self)->m_iosLoader)), false);
    takeOutcome(env, self, event);
    call(env, Member::qxSwfLoader_LoadSwfObj, self->toAtom());
}

// Movies carry only reference stubs to the compiled-in libraries, so the code import into the
// current domain that the loader's context allows runs no downloaded code: a movie with bytecode
// of its own is refused by the movie loading.
void qxSwfLoader_LoadSwfObj(EventDispatcherObject* self, MethodEnv* env)
{
    qxLoaderInstanceSlots* loaderSlots = slots<qxLoaderInstanceSlots>(env, self);
    // Without bytes there is no movie to read, so the work ends here. Completion is still
    // dispatched, which spares listeners a separate failure event; m_loaderSwf stays null on this
    // path.
    if (!(loaderSlots->m_bLoadSuccess != 0)) {
        loaderSlots->m_bLoading = false;
        loaderSlots->m_bLoaded = true;
        dispatchComplete(env, self);
        return;
    }
    Atom loader = construct(env, api::Type::Loader);
    // Stored before loadBytes is called because HandleSwfLoadComplete and the getters find the
    // movie loader through this slot.
    storeCoerced(self, &slots<qxSwfLoaderInstanceSlots>(env, self)->m_loaderSwf, loader);
    Atom info = get(env, api::Member::Loader_contentLoaderInfo, loader);
    Atom handler = boundMethod(env, self, nullObjectAtom, Member::qxSwfLoader_HandleSwfLoadComplete);
    // The events of the movie come from the loader's info object, not from the loader. Both
    // endings go to one handler, registered before the bytes are handed over.
    course::listen(env, info, "complete", handler);
    course::listen(env, info, "ioError", handler);
    Atom domain = getStatic(env, api::Member::ApplicationDomain_static_currentDomain);
    Atom context = construct(env, api::Type::LoaderContext, falseAtom, domain, nullObjectAtom);
    slotsOf<api::LoaderContextInstanceSlots>(env, context)->allowCodeImport = true;
    Atom bytes = get(
        env, Member::qxIOSLoader_ByteData, required(env, A(slots<qxSwfLoaderInstanceSlots>(env, self)->m_iosLoader)));
    call(env, api::Member::Loader_loadBytes, loader, bytes, context);
}

// Last step of a movie load, for both outcomes. The completion event is dispatched at the very
// end, when the flags are final and the movie loader has been closed to the mouse.
void qxSwfLoader_HandleSwfLoadComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    qxLoaderInstanceSlots* loaderSlots = slots<qxLoaderInstanceSlots>(env, self);
    // The success flag is true at this point, since the file itself arrived. It is withdrawn only
    // when the bytes turn out not to be a readable movie.
    if (course::isIOErrorEvent(env, A(event))) {
        loaderSlots->m_bLoadSuccess = false;
        trace(env,
            u"ERROR: The course file " + units(loaderSlots->m_strFileName) + u" cannot be read: "
                + textOf(env, get(env, api::Member::TextEvent_text, A(event))));
        // Wrapped in attempt so that an error while deleting the copy cannot keep the completion
        // event below from being sent.
        course::attempt(env, [&] { dropLocalCopy(env, self->toAtom()); });
    }
    Atom loader = A(slots<qxSwfLoaderInstanceSlots>(env, self)->m_loaderSwf);
    course::unlisten(env, get(env, api::Member::Loader_contentLoaderInfo, loader), "complete",
        boundMethod(env, self, nullObjectAtom, Member::qxSwfLoader_HandleSwfLoadComplete));
    set(env, api::Member::DisplayObjectContainer_mouseChildren, loader, falseAtom);
    set(env, api::Member::InteractiveObject_mouseEnabled, loader, falseAtom);
    loaderSlots->m_bLoading = false;
    loaderSlots->m_bLoaded = true;
    dispatchComplete(env, self);
}

// The movie loader itself, not its content. Null until the file has arrived well and LoadSwfObj
// has run. Destroy gives back the shared file loader but leaves this object in place.
Atom qxSwfLoader_Data_get(EventDispatcherObject* self, MethodEnv* env)
{
    return A(slots<qxSwfLoaderInstanceSlots>(env, self)->m_loaderSwf);
}

tapestry::LoaderObject* qxSwfLoader_LoaderObj_get(EventDispatcherObject* self, MethodEnv* env)
{
    return objectOf<tapestry::LoaderObject>(A(slots<qxSwfLoaderInstanceSlots>(env, self)->m_loaderSwf));
}

void qxSwfLoader_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    releaseShared(env, self, swfShared(env, self), swfHandler(env, self));
}

// ---- qxSwfDataLoader ----

void qxSwfDataLoader_classInit(ClassClosure*, MethodEnv*) { }

void qxSwfDataLoader_constructor(EventDispatcherObject* self, String* fileName, MethodEnv* env)
{
    constructBase(env, self, { A(fileName) });
}

// Takes the XML out of the loaded movie: its root object must carry a property m_xmlData. Null if
// the load did not end well; a movie that loaded without content throws.
mvmplus::XMLObject* qxSwfDataLoader_XMLData_get(EventDispatcherObject* self, MethodEnv* env)
{
    if (!doneWell(env, self))
        return nullptr;
    Atom content = get(
        env, api::Member::Loader_content, required(env, A(slots<qxSwfLoaderInstanceSlots>(env, self)->m_loaderSwf)));
    if (isNothing(content))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return objectOf<mvmplus::XMLObject>(xmlOf(env, dynamicProperty(env, content, "m_xmlData")));
}

// Replaces the movie loader that the base class returns as Data by the XML inside the movie.
Atom qxSwfDataLoader_Data_get(EventDispatcherObject* self, MethodEnv* env)
{
    return get(env, Member::qxSwfDataLoader_XMLData, self->toAtom());
}

// ---- qxImageLoader ----

void qxImageLoader_classInit(ClassClosure*, MethodEnv*) { }

void qxImageLoader_constructor(EventDispatcherObject* self, String* fileName, MethodEnv* env)
{
    constructBase(env, self, { A(fileName) });
}

// Smoothing is set before the base handler is called, because that one dispatches completion and
// its listeners may show the picture at once. Content that is not a bitmap is left unchanged.
void qxImageLoader_HandleSwfLoadComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    if (!course::isIOErrorEvent(env, A(event))) {
        Atom content
            = get(env, api::Member::Loader_content, A(slots<qxSwfLoaderInstanceSlots>(env, self)->m_loaderSwf));
        if (isA(env, content, api::Type::Bitmap))
            set(env, api::Member::Bitmap_smoothing, content, trueAtom);
    }
    qxSwfLoader_HandleSwfLoadComplete(self, event, env);
}

namespace {
// Shared by width and height, which differ only in the property passed in. The size is 0 as long
// as no movie loader exists, so also after a file that could not be loaded.
double pictureSize(
    MethodEnv* env, EventDispatcherObject* self, const mvmplus::PropertyRef<api::LibraryTag, true, false>& size)
{
    Atom loader = A(slots<qxSwfLoaderInstanceSlots>(env, self)->m_loaderSwf);
    if (isNothing(loader))
        return 0;
    Atom info = get(env, api::Member::Loader_contentLoaderInfo, loader);
    return isNothing(info) ? 0 : toNumber(get(env, size, info));
}
} // namespace

double qxImageLoader_width_get(EventDispatcherObject* self, MethodEnv* env)
{
    return pictureSize(env, self, api::Member::LoaderInfo_width);
}
double qxImageLoader_height_get(EventDispatcherObject* self, MethodEnv* env)
{
    return pictureSize(env, self, api::Member::LoaderInfo_height);
}

// ---- qxDataLoader ----

void qxDataLoader_classInit(ClassClosure* self, MethodEnv* env)
{
    // The constructor and Data_get compare with literals of the same texts, so a changed constant
    // needs the same change there.
    storeString(self, &classSlots<qxDataLoaderClassSlots>(self)->TYPE_XML, newText(env, "xml"));
    storeString(self, &classSlots<qxDataLoaderClassSlots>(self)->TYPE_SWF, newText(env, "swf"));
    storeString(self, &classSlots<qxDataLoaderClassSlots>(self)->TYPE_AMF, newText(env, "amf"));
    storeString(self, &classSlots<qxDataLoaderClassSlots>(self)->TYPE_GZ, newText(env, "gz"));
}

// Picks an inner loader by format and leaves the loading to it. A null or unknown format leaves
// the inner loader null, and `required` at the end throws, so no object comes out of construction
// without one.
void qxDataLoader_constructor(EventDispatcherObject* self, String* fileName, String* format, ClassClosure* dataType,
    bool compressed, MethodEnv* env)
{
    qxDataLoaderInstanceSlots* f = slots<qxDataLoaderInstanceSlots>(env, self);
    storeString(self, &f->m_strFileFormat, newText(env, ""));
    store(self, &f->m_clsDataType, nullObjectAtom);
    store(self, &f->m_dataLoader, nullObjectAtom);
    constructBase(env, self, { A(fileName) });
    storeCoerced(self, &f->m_strFileFormat, A(format));
    storeCoerced(self, &f->m_clsDataType, A(dataType));
    std::u16string kind = format ? units(format) : std::u16string();
    Atom inner = nullObjectAtom;
    // The `compressed` argument is ignored here and for "swf" and "amf"; only "gz" passes it on.
    if (kind == u"xml") {
        inner = construct(env, ClassNumber::qxGZLoader, { A(fileName), falseAtom });
    } else if (kind == u"swf") {
        inner = construct(env, ClassNumber::qxSwfDataLoader, { A(fileName) });
    } else if (kind == u"gz") {
        inner = construct(env, ClassNumber::qxGZLoader, { A(fileName), A(compressed) });
    } else if (kind == u"amf") {
        std::u16string name = fileName ? units(fileName) : u"null";
        // The first ".gz" in the name becomes ".srz": "data/course.gz" is requested as
        // "data/course.srz". A name without ".gz" is used as it is, and a null name becomes the
        // text "null".
        size_t gz = name.find(u".gz");
        if (gz != std::u16string::npos)
            name.replace(gz, 3, u".srz");
        inner = construct(env, ClassNumber::qxGZLoader, { textAtom(env, name), falseAtom });
    }
    storeCoerced(self, &f->m_dataLoader, inner);
    // Listening starts at construction because the inner loader may report completion from within
    // its Load call, when the file is there already.
    course::listen(env, required(env, A(slots<qxDataLoaderInstanceSlots>(env, self)->m_dataLoader)),
        "evt_load_complete", boundMethod(env, self, nullObjectAtom, Member::qxDataLoader_OnLoadComplete));
}

// Called through the interface, since the inner loader may be of the GZ or the SWF kind.
void qxDataLoader_Load(EventDispatcherObject* self, MethodEnv* env)
{
    call(env, Member::qxILoader_Load, required(env, A(slots<qxDataLoaderInstanceSlots>(env, self)->m_dataLoader)));
}
// This and the next two getters ask the inner loader. The object's own flags from qxLoader are not
// updated by the load and stay false.
bool qxDataLoader_Loading_get(EventDispatcherObject* self, MethodEnv* env)
{
    return mvmplus::atomToBoolean(get(
        env, Member::qxILoader_Loading, required(env, A(slots<qxDataLoaderInstanceSlots>(env, self)->m_dataLoader))));
}
bool qxDataLoader_Loaded_get(EventDispatcherObject* self, MethodEnv* env)
{
    return mvmplus::atomToBoolean(get(
        env, Member::qxILoader_Loaded, required(env, A(slots<qxDataLoaderInstanceSlots>(env, self)->m_dataLoader))));
}
bool qxDataLoader_LoadSuccess_get(EventDispatcherObject* self, MethodEnv* env)
{
    return mvmplus::atomToBoolean(get(env, Member::qxILoader_LoadSuccess,
        required(env, A(slots<qxDataLoaderInstanceSlots>(env, self)->m_dataLoader))));
}
// The shared file loader is held by the inner loader, not by this object, so the release has to
// happen there.
void qxDataLoader_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    call(
        env, Member::qxDataLoader_Destroy, required(env, A(slots<qxDataLoaderInstanceSlots>(env, self)->m_dataLoader)));
}
String* qxDataLoader_FileFormat_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxDataLoaderInstanceSlots>(env, self)->m_strFileFormat));
}

// Only a GZ inner loader has a local path to give; for the format "swf" this throws.
String* qxDataLoader_GetLocalPath(EventDispatcherObject* self, MethodEnv* env)
{
    Atom inner = A(slots<qxDataLoaderInstanceSlots>(env, self)->m_dataLoader);
    if (!isInstanceOf(env, inner, ClassNumber::qxGZLoader))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return textOrNull(env, call(env, Member::qxIOSLoader_GetLocalPath, inner));
}

// Passes the inner loader's event on to this object's listeners. The registration is removed first
// and not renewed, so one completion is forwarded per object, however often Load is called.
void qxDataLoader_OnLoadComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    course::unlisten(env, A(slots<qxDataLoaderInstanceSlots>(env, self)->m_dataLoader), "evt_load_complete",
        boundMethod(env, self, nullObjectAtom, Member::qxDataLoader_OnLoadComplete));
    course::dispatch(env, self->toAtom(), A(event));
}

// Works in two stages: the XML is read first, with parse errors traced, and then the result is
// built from it. Nothing is kept between calls, so each read builds a new value. Failures in
// either stage come back as null and not as an error.
Atom qxDataLoader_Data_get(EventDispatcherObject* self, MethodEnv* env)
{
    qxDataLoaderInstanceSlots* f = slots<qxDataLoaderInstanceSlots>(env, self);
    Atom value = nullObjectAtom;
    std::u16string kind = units(f->m_strFileFormat);
    Atom inner = A(f->m_dataLoader);
    // Bytes that do not parse are named in the trace (the builder then meets no data).
    Atom xml = nullObjectAtom;
    bool markup = kind == u"gz" || kind == u"swf" || kind == u"xml";
    std::u16string fault;
    // An error here means that bytes arrived but do not parse. A load that failed or has not ended
    // gives null XML without an error, so it does not cost the local copy.
    if (markup
        && !course::attemptNoting(
            env, [&] { xml = get(env, Member::qxGZLoader_XMLData, inner); }, fault)) {
        trace(env,
            u"ERROR: The course file " + units(slots<qxLoaderInstanceSlots>(env, self)->m_strFileName)
                + u" cannot be read: " + fault);
        // The deletion has its own attempt, so an error in it cannot replace the null result.
        course::attempt(env, [&] { dropLocalCopy(env, inner); });
        return nullObjectAtom;
    }
    // A script error while building is swallowed and leaves `value` as it stood, which is null
    // unless it was assigned before the error.
    course::attempt(env, [&] {
        if (markup) {
            Atom dataType = A(f->m_clsDataType);
            // With a data class the result is an instance built from the XML. The class is also
            // constructed when the XML is null, after a load that did not succeed, so its
            // constructor can be handed null.
            if (!isNothing(dataType)) {
                value = constructClass(env, objectOf<ClassClosure>(dataType), { xml });
            } else {
                // Without a data class the result is the text of the first element found. Missing
                // XML or no element throws, but only as far as the surrounding attempt, so the
                // caller sees null.
                if (isNothing(xml))
                    env->toplevel()->throwTypeError(kErrorNullObjectAccess);
                Atom elements = get(env, Member::qxILoader_Data, xml);
                if (toNumber(call(env, builtin::Member::XML_length, elements)) == 0)
                    env->toplevel()->throwTypeError(kErrorNullObjectAccess);
                value = call(env, builtin::Member::XML_text, itemOf(env, elements, 0));
            }
            // From version 1.2 on the tree is disposed of as soon as the value is built. A data
            // class must therefore take what it needs in its constructor and not hold on to the
            // XML.
            if (course::xmlVersion(env) >= 1.2 && !isNothing(xml)) {
                callStatic(env, api::Member::System_static_disposeXML, xml);
            }
        } else if (kind == u"amf") {
            // The bytes are handed over as loaded; decoding them is up to the caller.
            value = get(env, Member::qxILoader_Data, inner);
        }
    });
    return value;
}

} // namespace mvmplus::courseplayer::compiled
