// Web content on a slide: the web object asks the course root for a native web view while it is on
// the stage; the manager rewrites course addresses into the package, keeps one record per id, opens
// a web view per record, stacks the views in the order they were opened or raised, gives each its
// view port on the stage at frame exit (only when the rectangle changed), closes, stores and
// restores them.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/objects/Ids/qxWebObject.h"
#include "generated/courseplayer/objects/Ids/qxWebObjectInfo.h"
#include "generated/courseplayer/objects/Ids/qxWebObjectMgr.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxWebObject.h"
#include "generated/courseplayer/objects/qxWebObjectInfo.h"
#include "generated/courseplayer/objects/qxWebObjectMgr.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace webobjects {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::present;

// A course address in the data folder points into the course package instead.
std::u16string rewrittenAddress(const std::u16string& url, const std::u16string& data, const std::u16string& project)
{
    if (data.empty() || url.rfind(data, 0) != 0)
        return url;
    bool separated = url.size() > data.size() && url[data.size()] == u'/';
    std::u16string replacement = separated && !project.empty() ? project.substr(0, project.size() - 1) : project;
    return replacement + url.substr(data.size());
}

Atom records(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_listWebObjects"); }

Atom recordOf(MethodEnv* env, BaseObject* self, Atom id)
{
    Atom list = records(env, self);
    if (!present(list))
        return nullObjectAtom;
    String* key = atomToString(env->core(), id);
    Atom found = rt::hasPublicMember(env, list, key) ? rt::getPublicMember(env, list, key) : nullObjectAtom;
    return present(found) ? found : nullObjectAtom;
}

std::vector<Atom> allRecords(MethodEnv* env, BaseObject* self)
{
    std::vector<Atom> out;
    Atom list = records(env, self);
    if (!present(list))
        return out;
    for (Atom key : rt::keysOf(env, list)) {
        Atom record = rt::getPublicMember(env, list, atomToString(env->core(), key));
        if (present(record))
            out.push_back(record);
    }
    return out;
}

Atom stageOf(MethodEnv* env, Atom display)
{
    Atom stage = present(display) ? rt::getProperty(env, display, "stage") : nullObjectAtom;
    return present(stage) ? stage : nullObjectAtom;
}

void closeRecord(MethodEnv* env, BaseObject* self, Atom record)
{
    if (!present(record) || !rt::flag(env, record, "Open"))
        return;
    rt::setProperty(env, record, "Open", falseAtom);
    Atom view = rt::getProperty(env, record, "WebView");
    if (!present(view))
        return;
    (void)self;
    rt::callMethod(env, view, "stop");
    rt::setProperty(env, view, "stage", nullObjectAtom);
    rt::callMethod(env, view, "dispose");
}

Atom frameExitHandler(MethodEnv* env, BaseObject* self) { return so::objectHandler(env, self, "UpdateWebObjects"); }

Atom rectangle(MethodEnv* env, double x, double y, double w, double h)
{
    return rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.geom", "Rectangle")),
        { rt::num(env, x), rt::num(env, y), rt::num(env, w), rt::num(env, h) });
}

Atom webObjectRecord(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_dataWebObject"); }

Atom courseRoot(MethodEnv* env, BaseObject* self)
{
    Atom handler = rt::field(env, self, "m_oActionHandler");
    return present(handler) ? handler : nullObjectAtom;
}

} // namespace webobjects

namespace wo = webobjects;

} // namespace

void script_qxWebObject_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(
        self, env, { ClassNumber::qxWebObject, ClassNumber::qxWebObjectInfo, ClassNumber::qxWebObjectMgr });
}

// ---- the web object ----

void qxWebObject_classInit(ClassClosure*, MethodEnv*) { }

void qxWebObject_constructor(SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    rt::setField(env, self, "m_dataWebObject", data);
    rt::constructBase(env, self, { handler, parent, data, slide, trueAtom, nullStringAtom });
    Atom manager = rt::field(env, self, "m_oVariableManager");
    if (!wo::present(manager)) {
        manager = rt::construct(env, ClassNumber::qxVariableManager, { nullObjectAtom, me });
        rt::setField(env, self, "m_oVariableManager", manager);
    }
    rt::callMethod(env, manager, "AddVariable",
        { rt::textAtom(env, "_remotedata"), rt::textAtom(env, "string"), rt::textAtom(env, u""), trueAtom });
    so::listenOn(env, self, me, "removedFromStage", "OnRemoveFromStage");
    so::listenOn(env, self, me, "addedToStage", "OpenWebObject");
}

String* qxWebObject_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxStageObject_ObjectType_get);
    return tapestry::triggers::newText(env, tapestry::stageobjects::textOf(env, base) + u"/webobject");
}

void qxWebObject_Redraw(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Redraw);
}

// The view opens over the rectangle of the course data, whatever the object's place now.
void qxWebObject_OpenWebObject(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    rt::trace(env, u"OpenWebObject");
    Atom handler = wo::courseRoot(env, self);
    if (!wo::present(handler))
        return;
    Atom data = wo::webObjectRecord(env, self);
    Atom container = rt::field(env, self, "m_oObjectParent");
    Atom target = rt::isInstanceOf(env, container, ClassNumber::qxSprite) ? container : nullObjectAtom;
    rt::callMethod(env, handler, "OpenWebObject",
        { rt::textAtom(env, rt::textField(env, self->toAtom(), "AbsoluteId")),
            rt::textAtom(env, so::textOf(env, so::memberOf(env, data, "url"))),
            rt::Ai(env, so::intOf(so::memberOf(env, data, "xpos"))),
            rt::Ai(env, so::intOf(so::memberOf(env, data, "ypos"))),
            rt::Ai(env, so::intOf(so::memberOf(env, data, "width"))),
            rt::Ai(env, so::intOf(so::memberOf(env, data, "height"))), target, falseAtom });
}

void qxWebObject_OnRemoveFromStage(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom handler = wo::courseRoot(env, self);
    if (wo::present(handler))
        rt::callMethod(
            env, handler, "CloseWebObject", { rt::textAtom(env, rt::textField(env, self->toAtom(), "AbsoluteId")) });
}

void qxWebObject_Destroy(SpriteObject* self, MethodEnv* env)
{
    qxWebObject_OnRemoveFromStage(self, nullptr, env);
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Destroy);
}

// ---- a web object's record ----

void qxWebObjectInfo_classInit(ClassClosure*, MethodEnv*) { }

void qxWebObjectInfo_constructor(BaseObject* self, String* id, String* url, double x, double y, double width,
    double height, Atom target, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    rt::setProperty(env, me, "Id", rt::A(id));
    rt::setProperty(env, me, "Url", rt::A(url));
    rt::setProperty(env, me, "XPos", rt::num(env, x));
    rt::setProperty(env, me, "YPos", rt::num(env, y));
    rt::setProperty(env, me, "Width", rt::num(env, width));
    rt::setProperty(env, me, "Height", rt::num(env, height));
    rt::setProperty(env, me, "Target", target);
    rt::setProperty(env, me, "RectLast", wo::rectangle(env, 0, 0, 0, 0));
    rt::setProperty(env, me, "Open", falseAtom);
    rt::setProperty(env, me, "Depth", rt::Ai(env, 0));
    rt::setProperty(env, me, "Loaded", falseAtom);
    rt::setProperty(env, me, "WebView", nullObjectAtom);
}

// ---- the manager ----

void qxWebObjectMgr_classInit(ClassClosure*, MethodEnv*) { }

void qxWebObjectMgr_constructor(
    SpriteObject* self, String* dataFolder, String* projectFolder, Atom handler, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    rt::constructBase(env, self, {});
    rt::setField(env, self, "m_oHandlers", rt::newPlainObject(env));
    rt::setField(env, self, "m_listWebObjects", rt::newPlainObject(env));
    rt::setField(env, self, "m_arrStoredObjects", rt::newArray(env));
    tapestry::stageobjects::setInt(env, self, "m_nCurrentDepth", 0);
    rt::setField(env, self, "m_strDataFolder", dataFolder ? rt::A(dataFolder) : rt::textAtom(env, u""));
    rt::setField(env, self, "m_strProjectFolder", projectFolder ? rt::A(projectFolder) : rt::textAtom(env, u""));
    rt::setField(env, self, "m_oActionHandler", handler);
}

void qxWebObjectMgr_OpenWebObject(SpriteObject* self, String* id, String* url, double x, double y, double width,
    double height, Atom target, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    rt::trace(env, u"OpenWebObject - qxWebObjectMgr");
    Atom record = wo::recordOf(env, self, rt::A(id));
    ExceptionFrame guard(env->core());
    try {
        if (!wo::present(record)) {
            std::u16string address = wo::rewrittenAddress(url ? rt::units(url) : u"",
                rt::textField(env, me, "m_strDataFolder"), rt::textField(env, me, "m_strProjectFolder"));
            record = rt::construct(env, ClassNumber::qxWebObjectInfo,
                { rt::A(id), rt::textAtom(env, address), rt::num(env, x), rt::num(env, y), rt::num(env, width),
                    rt::num(env, height), target });
            rt::setPublicMember(env, wo::records(env, self), id ? id : rt::newText(env, "null"), record);
        }
        if (!rt::flag(env, record, "Open")) {
            rt::setProperty(env, record, "Open", trueAtom);
            Atom view = rt::constructClass(
                env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.media", "StageWebView")), {});
            rt::setProperty(env, record, "WebView", view);
            rt::callMethod(env, view, "addEventListener",
                { rt::textAtom(env, "complete"), so::objectHandler(env, self, "ContentLoaded") });
            rt::setProperty(env, record, "Loaded", falseAtom);
            rt::callMethod(env, view, "loadURL", { rt::getProperty(env, record, "Url") });
        }
        guard.endTryFrame();
    } catch (Exception*) {
        guard.beginCatchFrame();
        rt::trace(env, u"Error Loading URL");
    }
    if (!wo::present(record))
        env->toplevel()->throwTypeError(1009);
    int32_t depth = so::intField(env, self, "m_nCurrentDepth");
    rt::setProperty(env, record, "Depth", rt::Ai(env, depth));
    so::setInt(env, self, "m_nCurrentDepth", depth + 1);
    rt::callMethod(env, me, "addEventListener", { rt::textAtom(env, "exitFrame"), wo::frameExitHandler(env, self) });
    Atom stage = wo::stageOf(env, me);
    Atom view = rt::getProperty(env, record, "WebView");
    if (wo::present(stage) && wo::present(view)) {
        rt::setProperty(env, view, "stage", nullObjectAtom);
        rt::setProperty(env, view, "stage", stage);
    }
}

void qxWebObjectMgr_UpdateWebObjects(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom pointClass = rt::definition(env, "lumen.geom", "Point");
    for (Atom record : wo::allRecords(env, self)) {
        Atom target = rt::getProperty(env, record, "Target");
        Atom view = rt::getProperty(env, record, "WebView");
        if (!rt::flag(env, record, "Open") || !wo::present(wo::stageOf(env, target)) || !wo::present(view))
            continue;
        double x = so::numberOf(rt::getProperty(env, record, "XPos")),
               y = so::numberOf(rt::getProperty(env, record, "YPos"));
        double w = so::numberOf(rt::getProperty(env, record, "Width")),
               h = so::numberOf(rt::getProperty(env, record, "Height"));
        auto global = [&](double px, double py) {
            return rt::callMethod(env, target, "localToGlobal",
                { rt::constructClass(
                    env, rt::objectOf<ClassClosure>(pointClass), { rt::num(env, px), rt::num(env, py) }) });
        };
        Atom p1 = global(x, y), p2 = global(x + w, y + h);
        double left = so::numberOf(rt::getProperty(env, p1, "x")), top = so::numberOf(rt::getProperty(env, p1, "y"));
        Atom port = wo::rectangle(env, left, top, so::numberOf(rt::getProperty(env, p2, "x")) - left,
            so::numberOf(rt::getProperty(env, p2, "y")) - top);
        Atom last = rt::getProperty(env, record, "RectLast");
        bool same = wo::present(last) && atomToBoolean(rt::callMethod(env, port, "equals", { last }));
        if (same && wo::present(rt::getProperty(env, view, "viewPort")))
            continue;
        rt::setProperty(env, record, "RectLast", port);
        rt::setProperty(env, view, "viewPort", port);
    }
}

void qxWebObjectMgr_CloseWebObject(SpriteObject* self, Atom id, MethodEnv* env)
{
    wo::closeRecord(env, self, wo::recordOf(env, self, id));
}

void qxWebObjectMgr_CloseAllWebObjects(SpriteObject* self, bool store, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    if (!store || !wo::present(rt::field(env, self, "m_arrStoredObjects")))
        rt::setField(env, self, "m_arrStoredObjects", rt::newArray(env));
    Atom stored = rt::field(env, self, "m_arrStoredObjects");
    for (Atom record : wo::allRecords(env, self)) {
        if (store)
            rt::push(env, stored, record);
        wo::closeRecord(env, self, record);
    }
    rt::setField(env, self, "m_listWebObjects", rt::newPlainObject(env));
    tapestry::stageobjects::setInt(env, self, "m_nCurrentDepth", 0);
    rt::callMethod(env, self->toAtom(), "removeEventListener",
        { rt::textAtom(env, "exitFrame"), wo::frameExitHandler(env, self) });
}

void qxWebObjectMgr_RestoreWebObjects(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom stored = rt::field(env, self, "m_arrStoredObjects");
    std::vector<Atom> order;
    uint32_t count = wo::present(stored) ? rt::lengthOf(env, stored) : 0;
    for (uint32_t i = 0; i < count; ++i)
        order.push_back(rt::itemOf(env, stored, i));
    std::stable_sort(order.begin(), order.end(), [&](Atom a, Atom b) {
        return so::numberOf(rt::getProperty(env, a, "Depth")) < so::numberOf(rt::getProperty(env, b, "Depth"));
    });
    for (Atom record : order)
        qxWebObjectMgr_OpenWebObject(self, atomToString(env->core(), rt::getProperty(env, record, "Id")),
            atomToString(env->core(), rt::getProperty(env, record, "Url")),
            so::numberOf(rt::getProperty(env, record, "XPos")), so::numberOf(rt::getProperty(env, record, "YPos")),
            so::numberOf(rt::getProperty(env, record, "Width")), so::numberOf(rt::getProperty(env, record, "Height")),
            rt::getProperty(env, record, "Target"), env);
    rt::setField(env, self, "m_arrStoredObjects", rt::newArray(env));
}

void qxWebObjectMgr_ContentLoaded(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom view = event ? rt::getProperty(env, event->toAtom(), "target") : nullObjectAtom;
    for (Atom record : wo::allRecords(env, self)) {
        if (rt::getProperty(env, record, "WebView") != view)
            continue;
        rt::setProperty(env, record, "Loaded", trueAtom);
        rt::callMethod(env, view, "removeEventListener",
            { rt::textAtom(env, "complete"), tapestry::stageobjects::objectHandler(env, self, "ContentLoaded") });
        return;
    }
}

void qxWebObjectMgr_HandleUnloadComplete(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom view = event ? rt::getProperty(env, event->toAtom(), "target") : nullObjectAtom;
    if (!wo::present(view))
        return;
    rt::callMethod(env, view, "removeEventListener",
        { rt::textAtom(env, "complete"), tapestry::stageobjects::objectHandler(env, self, "HandleUnloadComplete") });
    rt::setProperty(env, view, "stage", nullObjectAtom);
    rt::callMethod(env, view, "dispose");
}

void qxWebObjectMgr_Destroy(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    qxWebObjectMgr_CloseAllWebObjects(self, false, env);
    Atom parent = rt::getProperty(env, self->toAtom(), "parent");
    if (wo::present(parent))
        rt::callMethod(env, parent, "removeChild", { self->toAtom() });
    rt::setField(env, self, "m_listWebObjects", nullObjectAtom);
    rt::setField(env, self, "m_arrStoredObjects", nullObjectAtom);
    tapestry::stageobjects::setInt(env, self, "m_nCurrentDepth", 0);
    rt::setField(env, self, "m_strDataFolder", rt::textAtom(env, u""));
    rt::setField(env, self, "m_strProjectFolder", rt::textAtom(env, u""));
}

} // namespace mvmplus::courseplayer::compiled
