// The course's data loaders: each gets its file's bytes from the shared course file loader of the
// published load manager and reports the end of its work with "evt_load_complete".

#include "courseplayer/library/LoaderSupport.h"

#include "generated/api/ApiLibrary/Ids/ApplicationDomain.h"
#include "generated/api/ApiLibrary/Ids/Bitmap.h"
#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Ids/LoaderContext.h"
#include "generated/api/ApiLibrary/Ids/System.h"
#include "generated/courseplayer/library/Ids/qxGZLoader.h"
#include "generated/courseplayer/library/Ids/qxSwfDataLoader.h"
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

using namespace tapestry::triggers;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
namespace course = tapestry::course;
using course::apiClass;

namespace {

Atom required(MethodEnv* env, EventDispatcherObject* self, const char* name)
{
    Atom value = field(env, self, name);
    if (isNothing(value))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return value;
}

void dispatchComplete(MethodEnv* env, EventDispatcherObject* self)
{
    course::dispatch(env, self->toAtom(), course::newEvent(env, "evt_load_complete"));
}

// The shared file loader of the file, from the load manager published in qxUtils.
Atom sharedLoader(MethodEnv* env, String* fileName, bool compressed)
{
    Atom manager = course::publishedLoadManager(env);
    if (isNothing(manager))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return callMethod(env, manager, "GetLoader", { A(fileName), A(compressed) });
}

void takeShared(MethodEnv* env, EventDispatcherObject* self, String* fileName, bool compressed)
{
    Atom shared = sharedLoader(env, fileName, compressed);
    setField(env, self, "m_iosLoader", shared);
    setField(env, self, "m_bLoaded", getProperty(env, shared, "Loaded"));
    setField(env, self, "m_bLoading", getProperty(env, shared, "Loading"));
}

void listenShared(MethodEnv* env, EventDispatcherObject* self, Atom shared, bool on)
{
    Atom handler = course::ownMethod(env, self, "HandleLoadComplete");
    auto change = on ? course::listen : course::unlisten;
    change(env, shared, "complete", handler);
    change(env, shared, "ioError", handler);
}

void releaseShared(MethodEnv* env, EventDispatcherObject* self)
{
    Atom shared = field(env, self, "m_iosLoader");
    if (isNothing(shared))
        return;
    listenShared(env, self, shared, false);
    callMethod(env, shared, "Release");
    setField(env, self, "m_iosLoader", nullObjectAtom);
}

// The outcome of the shared load, from the event that ended it.
void takeOutcome(MethodEnv* env, EventDispatcherObject* self, EventObject* event)
{
    if (course::isIOErrorEvent(env, A(event))) {
        trace(env, u"ERROR: Could not load the file " + textField(env, self->toAtom(), "m_strFileName"));
        setField(env, self, "m_bLoadSuccess", falseAtom);
    } else {
        setField(env, self, "m_bLoadSuccess", trueAtom);
    }
}

bool doneWell(MethodEnv* env, EventDispatcherObject* self)
{
    return flag(env, self->toAtom(), "m_bLoaded") && flag(env, self->toAtom(), "m_bLoadSuccess");
}

Atom xmlOf(MethodEnv* env, Atom value)
{
    ClassClosure* xml = env->toplevel()->builtinClass(mvmplus::kClassXML);
    return callFunction(env, xml->toAtom(), { value });
}

} // namespace

// ---- qxILoader, qxLoader ----

void qxILoader_classInit(ClassClosure*, MethodEnv*) { }

void qxLoader_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "EVT_LOAD_COMPLETE", textAtom(env, "evt_load_complete"));
}

void qxLoader_constructor(EventDispatcherObject* self, String* fileName, MethodEnv* env)
{
    setField(env, self, "m_strFileName", textAtom(env, ""));
    for (const char* name : { "m_bLoading", "m_bLoaded", "m_bLoadSuccess" })
        setField(env, self, name, falseAtom);
    constructBase(env, self, {});
    setField(env, self, "m_strFileName", A(fileName));
}

void qxLoader_Load(EventDispatcherObject*, MethodEnv*) { }
String* qxLoader_FileName_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strFileName"));
}
bool qxLoader_Loading_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self->toAtom(), "m_bLoading");
}
bool qxLoader_Loaded_get(EventDispatcherObject* self, MethodEnv* env) { return flag(env, self->toAtom(), "m_bLoaded"); }
bool qxLoader_LoadSuccess_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self->toAtom(), "m_bLoadSuccess");
}
Atom qxLoader_Data_get(EventDispatcherObject*, MethodEnv*) { return nullObjectAtom; }
void qxLoader_Destroy(EventDispatcherObject*, MethodEnv*) { }

// ---- qxGZLoader ----

void qxGZLoader_classInit(ClassClosure*, MethodEnv*) { }

void qxGZLoader_constructor(EventDispatcherObject* self, String* fileName, bool compressed, MethodEnv* env)
{
    setField(env, self, "m_iosLoader", nullObjectAtom);
    constructBase(env, self, { A(fileName) });
    takeShared(env, self, fileName, compressed);
}

// A file that another user is loading already: this loader waits for that load by listening, as
// the movie loader does, and completes with it.
void qxGZLoader_Load(EventDispatcherObject* self, MethodEnv* env)
{
    Atom shared = required(env, self, "m_iosLoader");
    if (flag(env, shared, "Loaded")) {
        setField(env, self, "m_bLoadSuccess", A(!flag(env, shared, "LoadError")));
        dispatchComplete(env, self);
        return;
    }
    if (!flag(env, shared, "Loading"))
        callMethod(env, shared, "Load");
    listenShared(env, self, shared, true);
}

void qxGZLoader_HandleLoadComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    listenShared(env, self, required(env, self, "m_iosLoader"), false);
    setField(env, self, "m_bLoading", falseAtom);
    setField(env, self, "m_bLoaded", trueAtom);
    takeOutcome(env, self, event);
    dispatchComplete(env, self);
}

Atom qxGZLoader_Data_get(EventDispatcherObject* self, MethodEnv* env)
{
    return getProperty(env, required(env, self, "m_iosLoader"), "ByteData");
}

mvmplus::XMLObject* qxGZLoader_XMLData_get(EventDispatcherObject* self, MethodEnv* env)
{
    if (!doneWell(env, self))
        return nullptr;
    return objectOf<mvmplus::XMLObject>(xmlOf(env, getProperty(env, self->toAtom(), "Data")));
}

String* qxGZLoader_GetLocalPath(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, callMethod(env, required(env, self, "m_iosLoader"), "GetLocalPath"));
}

void qxGZLoader_Destroy(EventDispatcherObject* self, MethodEnv* env) { releaseShared(env, self); }

// ---- qxSwfLoader ----

void qxSwfLoader_classInit(ClassClosure*, MethodEnv*) { }

void qxSwfLoader_constructor(EventDispatcherObject* self, String* fileName, MethodEnv* env)
{
    setField(env, self, "m_loaderSwf", nullObjectAtom);
    setField(env, self, "m_iosLoader", nullObjectAtom);
    if (!fileName || fileName->length() == 0)
        trace(env, u"FAIL");
    constructBase(env, self, { A(fileName) });
    takeShared(env, self, fileName, false);
}

void qxSwfLoader_Load(EventDispatcherObject* self, MethodEnv* env)
{
    Atom shared = required(env, self, "m_iosLoader");
    if (flag(env, shared, "Loaded")) {
        setField(env, self, "m_bLoadSuccess", A(!flag(env, shared, "LoadError")));
        callMethod(env, self->toAtom(), "LoadSwfObj");
        return;
    }
    listenShared(env, self, shared, true);
    callMethod(env, shared, "Load");
}

void qxSwfLoader_HandleLoadComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    listenShared(env, self, required(env, self, "m_iosLoader"), false);
    takeOutcome(env, self, event);
    callMethod(env, self->toAtom(), "LoadSwfObj");
}

// Movies carry only reference stubs to the compiled-in libraries, so the code import into the
// current domain that the loader's context allows runs no downloaded code: a movie with bytecode
// of its own is refused by the movie loading.
void qxSwfLoader_LoadSwfObj(EventDispatcherObject* self, MethodEnv* env)
{
    if (!flag(env, self->toAtom(), "m_bLoadSuccess")) {
        setField(env, self, "m_bLoading", falseAtom);
        setField(env, self, "m_bLoaded", trueAtom);
        dispatchComplete(env, self);
        return;
    }
    Atom loader = constructClass(env, apiClass(env, api::ClassNumber::Loader));
    setField(env, self, "m_loaderSwf", loader);
    Atom info = getProperty(env, loader, "contentLoaderInfo");
    Atom handler = course::ownMethod(env, self, "HandleSwfLoadComplete");
    course::listen(env, info, "complete", handler);
    course::listen(env, info, "ioError", handler);
    Atom domain = getProperty(env, apiClass(env, api::ClassNumber::ApplicationDomain)->toAtom(), "currentDomain");
    Atom context
        = constructClass(env, apiClass(env, api::ClassNumber::LoaderContext), { falseAtom, domain, nullObjectAtom });
    setProperty(env, context, "allowCodeImport", trueAtom);
    Atom bytes = getProperty(env, required(env, self, "m_iosLoader"), "ByteData");
    callMethod(env, loader, "loadBytes", { bytes, context });
}

void qxSwfLoader_HandleSwfLoadComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    if (course::isIOErrorEvent(env, A(event)))
        setField(env, self, "m_bLoadSuccess", falseAtom);
    Atom loader = field(env, self, "m_loaderSwf");
    course::unlisten(env, getProperty(env, loader, "contentLoaderInfo"), "complete",
        course::ownMethod(env, self, "HandleSwfLoadComplete"));
    setProperty(env, loader, "mouseChildren", falseAtom);
    setProperty(env, loader, "mouseEnabled", falseAtom);
    setField(env, self, "m_bLoading", falseAtom);
    setField(env, self, "m_bLoaded", trueAtom);
    dispatchComplete(env, self);
}

Atom qxSwfLoader_Data_get(EventDispatcherObject* self, MethodEnv* env) { return field(env, self, "m_loaderSwf"); }

tapestry::LoaderObject* qxSwfLoader_LoaderObj_get(EventDispatcherObject* self, MethodEnv* env)
{
    return objectOf<tapestry::LoaderObject>(field(env, self, "m_loaderSwf"));
}

void qxSwfLoader_Destroy(EventDispatcherObject* self, MethodEnv* env) { releaseShared(env, self); }

// ---- qxSwfDataLoader ----

void qxSwfDataLoader_classInit(ClassClosure*, MethodEnv*) { }

void qxSwfDataLoader_constructor(EventDispatcherObject* self, String* fileName, MethodEnv* env)
{
    constructBase(env, self, { A(fileName) });
}

mvmplus::XMLObject* qxSwfDataLoader_XMLData_get(EventDispatcherObject* self, MethodEnv* env)
{
    if (!doneWell(env, self))
        return nullptr;
    Atom content = getProperty(env, required(env, self, "m_loaderSwf"), "content");
    if (isNothing(content))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return objectOf<mvmplus::XMLObject>(xmlOf(env, getProperty(env, content, "m_xmlData")));
}

Atom qxSwfDataLoader_Data_get(EventDispatcherObject* self, MethodEnv* env)
{
    return getProperty(env, self->toAtom(), "XMLData");
}

// ---- qxImageLoader ----

void qxImageLoader_classInit(ClassClosure*, MethodEnv*) { }

void qxImageLoader_constructor(EventDispatcherObject* self, String* fileName, MethodEnv* env)
{
    constructBase(env, self, { A(fileName) });
}

void qxImageLoader_HandleSwfLoadComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    if (!course::isIOErrorEvent(env, A(event))) {
        Atom content = getProperty(env, field(env, self, "m_loaderSwf"), "content");
        if (apiClass(env, api::ClassNumber::Bitmap)->isInstance(content))
            setProperty(env, content, "smoothing", trueAtom);
    }
    qxSwfLoader_HandleSwfLoadComplete(self, event, env);
}

namespace {
double pictureSize(MethodEnv* env, EventDispatcherObject* self, const char* name)
{
    Atom loader = field(env, self, "m_loaderSwf");
    if (isNothing(loader))
        return 0;
    Atom info = getProperty(env, loader, "contentLoaderInfo");
    return isNothing(info) ? 0 : toNumber(getProperty(env, info, name));
}
} // namespace

double qxImageLoader_width_get(EventDispatcherObject* self, MethodEnv* env) { return pictureSize(env, self, "width"); }
double qxImageLoader_height_get(EventDispatcherObject* self, MethodEnv* env)
{
    return pictureSize(env, self, "height");
}

// ---- qxDataLoader ----

void qxDataLoader_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "TYPE_XML", textAtom(env, "xml"));
    initConstant(env, self, "TYPE_SWF", textAtom(env, "swf"));
    initConstant(env, self, "TYPE_AMF", textAtom(env, "amf"));
    initConstant(env, self, "TYPE_GZ", textAtom(env, "gz"));
}

void qxDataLoader_constructor(EventDispatcherObject* self, String* fileName, String* format, ClassClosure* dataType,
    bool compressed, MethodEnv* env)
{
    setField(env, self, "m_strFileFormat", textAtom(env, ""));
    setField(env, self, "m_clsDataType", nullObjectAtom);
    setField(env, self, "m_dataLoader", nullObjectAtom);
    constructBase(env, self, { A(fileName) });
    setField(env, self, "m_strFileFormat", A(format));
    setField(env, self, "m_clsDataType", A(dataType));
    std::u16string kind = format ? units(format) : std::u16string();
    Atom inner = nullObjectAtom;
    if (kind == u"xml") {
        inner = construct(env, ClassNumber::qxGZLoader, { A(fileName), falseAtom });
    } else if (kind == u"swf") {
        inner = construct(env, ClassNumber::qxSwfDataLoader, { A(fileName) });
    } else if (kind == u"gz") {
        inner = construct(env, ClassNumber::qxGZLoader, { A(fileName), A(compressed) });
    } else if (kind == u"amf") {
        std::u16string name = fileName ? units(fileName) : u"null";
        size_t gz = name.find(u".gz");
        if (gz != std::u16string::npos)
            name.replace(gz, 3, u".srz");
        inner = construct(env, ClassNumber::qxGZLoader, { textAtom(env, name), falseAtom });
    }
    setField(env, self, "m_dataLoader", inner);
    course::listen(
        env, required(env, self, "m_dataLoader"), "evt_load_complete", course::ownMethod(env, self, "OnLoadComplete"));
}

void qxDataLoader_Load(EventDispatcherObject* self, MethodEnv* env)
{
    callMethod(env, required(env, self, "m_dataLoader"), "Load");
}
bool qxDataLoader_Loading_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, required(env, self, "m_dataLoader"), "Loading");
}
bool qxDataLoader_Loaded_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, required(env, self, "m_dataLoader"), "Loaded");
}
bool qxDataLoader_LoadSuccess_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, required(env, self, "m_dataLoader"), "LoadSuccess");
}
void qxDataLoader_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    callMethod(env, required(env, self, "m_dataLoader"), "Destroy");
}
String* qxDataLoader_FileFormat_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strFileFormat"));
}

String* qxDataLoader_GetLocalPath(EventDispatcherObject* self, MethodEnv* env)
{
    Atom inner = field(env, self, "m_dataLoader");
    if (!isInstanceOf(env, inner, ClassNumber::qxGZLoader))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return textOrNull(env, callMethod(env, inner, "GetLocalPath"));
}

void qxDataLoader_OnLoadComplete(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    course::unlisten(
        env, field(env, self, "m_dataLoader"), "evt_load_complete", course::ownMethod(env, self, "OnLoadComplete"));
    course::dispatch(env, self->toAtom(), A(event));
}

Atom qxDataLoader_Data_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom value = nullObjectAtom;
    std::u16string kind = textField(env, self->toAtom(), "m_strFileFormat");
    Atom inner = field(env, self, "m_dataLoader");
    course::attempt(env, [&] {
        if (kind == u"gz" || kind == u"swf" || kind == u"xml") {
            Atom xml = getProperty(env, inner, "XMLData");
            Atom dataType = field(env, self, "m_clsDataType");
            if (!isNothing(dataType)) {
                value = constructClass(env, objectOf<ClassClosure>(dataType), { xml });
            } else {
                if (isNothing(xml))
                    env->toplevel()->throwTypeError(kErrorNullObjectAccess);
                Atom elements = getProperty(env, xml, "Data");
                if (toNumber(callMethod(env, elements, "length")) == 0)
                    env->toplevel()->throwTypeError(kErrorNullObjectAccess);
                value = callMethod(env, itemOf(env, elements, 0), "text");
            }
            if (course::xmlVersion(env) >= 1.2 && !isNothing(xml)) {
                Atom system = apiClass(env, api::ClassNumber::System)->toAtom();
                callMethod(env, system, "disposeXML", { xml });
            }
        } else if (kind == u"amf") {
            value = getProperty(env, inner, "Data");
        }
    });
    return value;
}

} // namespace mvmplus::courseplayer::compiled
