// Web content on a slide: the web object asks the course root for a native web view while it is on
// the stage; the manager rewrites course addresses into the package, keeps one record per id, opens
// a web view per record, stacks the views in the order they were opened or raised, gives each its
// view port on the stage at frame exit (only when the rectangle changed), closes, stores and
// restores them.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ObjectsSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/StageWebView.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/model/Ids/qdDisplayObject.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Ids/qdWebObject.h"
#include "generated/courseplayer/model/Slots/qdDisplayObject.h"
#include "generated/courseplayer/model/Slots/qdStageObject.h"
#include "generated/courseplayer/model/Slots/qdWebObject.h"
#include "generated/courseplayer/objects/Ids/qxWebObject.h"
#include "generated/courseplayer/objects/Ids/qxWebObjectInfo.h"
#include "generated/courseplayer/objects/Ids/qxWebObjectMgr.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxWebObject.h"
#include "generated/courseplayer/objects/qxWebObjectInfo.h"
#include "generated/courseplayer/objects/qxWebObjectMgr.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/StageWebViewObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;

namespace webobjects {

namespace so = tapestry::stageobjects;
namespace P = mvmplus::api::Member;
namespace PT = mvmplus::api::Type;
using so::present;

// A course address in the data folder points into the course package instead.
std::u16string rewrittenAddress(const std::u16string& url, const std::u16string& data, const std::u16string& project)
{
    // An empty data folder turns rewriting off, and an address that doesn't begin with the data
    // folder comes back unchanged.
    if (data.empty() || url.rfind(data, 0) != 0)
        return url;
    // The slash between folder and rest must appear exactly once. With data "app/data", project
    // "pkg/" and url "app/data/x.html", the character after the prefix is a slash, so the project
    // loses its last character and the result is "pkg/x.html". With data "app/data/" the next
    // character is "x", the project is kept whole and the result is the same. The cut takes the
    // last character whatever it is, so the project folder has to end in a slash whenever the data
    // folder does not.
    bool separated = url.size() > data.size() && url[data.size()] == u'/';
    std::u16string replacement = separated && !project.empty() ? project.substr(0, project.size() - 1) : project;
    return replacement + url.substr(data.size());
}

// The records by id: a plain object whose property names are the web objects' ids.
Atom records(MethodEnv* env, BaseObject* self) { return ob::webObjectMgrFields(env, self)->m_listWebObjects; }

// Looks a record up by the string form of its id. A missing list, an unknown id and an empty entry
// all give nullObjectAtom, so callers need a single test.
Atom recordOf(MethodEnv* env, BaseObject* self, Atom id)
{
    Atom list = records(env, self);
    if (!present(list))
        return nullObjectAtom;
    String* key = atomToString(env->core(), id);
    // The key is tested before it is read, so an id that was never opened takes the null branch
    // instead of a property read.
    Atom found = kit::hasDynamicProperty(env, list, key) ? kit::dynamicProperty(env, list, key) : nullObjectAtom;
    return present(found) ? found : nullObjectAtom;
}

// Copies the records into a vector, so a caller's loop runs over a fixed set even if the list
// object is changed or replaced meanwhile. A null list, as Destroy leaves it, gives an empty
// vector.
std::vector<Atom> allRecords(MethodEnv* env, BaseObject* self)
{
    std::vector<Atom> out;
    Atom list = records(env, self);
    if (!present(list))
        return out;
    for (Atom key : kit::keysOf(env, list)) {
        Atom record = kit::dynamicProperty(env, list, atomToString(env->core(), key));
        if (present(record))
            out.push_back(record);
    }
    return out;
}

// Gives direct access to the record's fields. It does not test for null, so a caller must have
// checked the record first.
qxWebObjectInfoInstanceSlots* info(MethodEnv* env, Atom record)
{
    return kit::slotsOf<qxWebObjectInfoInstanceSlots>(env, record);
}

// Accepts a null display and answers null for it, which lets callers use one test for both "no
// object" and "object not on the stage".
Atom stageOf(MethodEnv* env, Atom display)
{
    Atom stage = present(display) ? kit::get(env, P::DisplayObject_stage, display) : nullObjectAtom;
    return present(stage) ? stage : nullObjectAtom;
}

// Shuts the record's web view but leaves the record in the list, so a later open with the same id
// finds it and only builds a new view. A null record or one already closed is ignored, which makes
// repeated closes harmless.
void closeRecord(MethodEnv* env, BaseObject* self, Atom record)
{
    if (!present(record) || !info(env, record)->Open)
        return;
    // Cleared before the view is touched, since UpdateWebObjects skips records by this flag. The
    // WebView field keeps its old value after the close, so Open, not WebView, tells whether the
    // view can be used.
    info(env, record)->Open = false;
    Atom view = kit::A(info(env, record)->WebView);
    if (!present(view))
        return;
    (void)self;
    kit::call(env, P::StageWebView_stop, view);
    // The view leaves the stage before it is disposed, because a native view is drawn over the
    // stage for as long as it is attached.
    kit::set(env, P::StageWebView_stage, view, nullObjectAtom);
    kit::call(env, P::StageWebView_dispose, view);
}

// Both the adding and the removing of the exitFrame listener take their handler from here, so that
// the two name the same method; a removal with a different handler would leave the listener
// running.
Atom frameExitHandler(MethodEnv* env, BaseObject* self)
{
    return ob::objectHandler<qxWebObjectMgrInstanceSlots>(env, self, Member::qxWebObjectMgr_UpdateWebObjects);
}

Atom rectangle(MethodEnv* env, double x, double y, double w, double h)
{
    return kit::construct(env, PT::Rectangle, kit::num(env, x), kit::num(env, y), kit::num(env, w), kit::num(env, h));
}

Atom webObjectRecord(MethodEnv* env, BaseObject* self) { return ob::webObjectFields(env, self)->m_dataWebObject; }

// The action handler serves as the course root. Null means that the object has nobody to ask, and
// opening and closing then do nothing.
Atom courseRoot(MethodEnv* env, BaseObject* self)
{
    Atom handler = ob::objectSpriteFields(env, self)->m_oActionHandler;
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
    Atom me = self->toAtom();
    // Stored ahead of the base constructor, so the course data is already in place for whatever
    // runs during base construction.
    kit::store(self, &ob::webObjectFields(env, self)->m_dataWebObject, data);
    kit::constructBase(env, self, { handler, parent, data, slide, trueAtom, nullStringAtom });
    Atom manager = kit::A(ob::objectSpriteFields(env, self)->m_oVariableManager);
    // Tested only after the base constructor has run. An object that has no variable manager by
    // then gets one of its own, because the next step adds a variable to it.
    if (!wo::present(manager)) {
        manager = kit::construct(env, Type::qxVariableManager, nullObjectAtom, me);
        kit::store(self, &ob::objectSpriteFields(env, self)->m_oVariableManager, manager);
    }
    kit::call(env, Member::qxVariableManager_AddVariable, manager, kit::textAtom(env, "_remotedata"),
        kit::textAtom(env, "string"), kit::textAtom(env, u""), trueAtom);
    // These two listeners tie the web view to the object's time on the stage: it opens on being
    // added and closes on being removed, so an object that returns to the stage opens its view
    // again.
    ob::listenOn(env, self, me, "removedFromStage", Member::qxWebObject_OnRemoveFromStage);
    ob::listenOn(env, self, me, "addedToStage", Member::qxWebObject_OpenWebObject);
}

// Appends its own segment to the base type text, so the result still begins with the type of the
// base class.
String* qxWebObject_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = kit::callBase(env, self, Dispatch::qxStageObject_ObjectType_get);
    return kit::newText(env, tapestry::stageobjects::textOf(env, base) + u"/webobject");
}

void qxWebObject_Redraw(SpriteObject* self, MethodEnv* env) { kit::callSuper(env, Member::qxStageObject_Redraw, self); }

// The view opens over the rectangle of the course data, whatever the object's place now.
void qxWebObject_OpenWebObject(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    tapestry::triggers::trace(env, u"OpenWebObject");
    Atom handler = wo::courseRoot(env, self);
    if (!wo::present(handler))
        return;
    Atom data = wo::webObjectRecord(env, self);
    Atom container = ob::objectSpriteFields(env, self)->m_oObjectParent;
    // The position in the course data is measured inside the parent, so the parent is handed over
    // as the target whose coordinates are later converted to the stage. A container that is not a
    // qxSprite is replaced by null, and UpdateWebObjects then gives the view no view port.
    Atom target = kit::isA(env, container, Type::qxSprite) ? container : nullObjectAtom;
    kit::call(env, Member::qxActionHandler_OpenWebObject, handler,
        kit::textAtom(env, so::textOf(env, kit::get(env, Member::qxObjectSprite_AbsoluteId, self->toAtom()))),
        kit::textAtom(env, so::textOf(env, kit::optionalField(env, data, &qdWebObjectInstanceSlots::url))),
        kit::Ai(env, so::intOf(kit::optionalField(env, data, &qdStageObjectInstanceSlots::xpos))),
        kit::Ai(env, so::intOf(kit::optionalField(env, data, &qdStageObjectInstanceSlots::ypos))),
        kit::Ai(env, so::intOf(kit::optionalField(env, data, &qdDisplayObjectInstanceSlots::width))),
        kit::Ai(env, so::intOf(kit::optionalField(env, data, &qdDisplayObjectInstanceSlots::height))), target,
        falseAtom);
}

// Closes by absolute id, the same key that OpenWebObject passes, so both calls reach the same
// record. The event is not read, which is why Destroy can pass null.
void qxWebObject_OnRemoveFromStage(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom handler = wo::courseRoot(env, self);
    if (wo::present(handler))
        kit::call(env, Member::qxActionHandler_CloseWebObject, handler,
            kit::textAtom(env,
                tapestry::stageobjects::textOf(env, kit::get(env, Member::qxObjectSprite_AbsoluteId, self->toAtom()))));
}

void qxWebObject_Destroy(SpriteObject* self, MethodEnv* env)
{
    // The view is closed before the base class is torn down, while the action handler and the
    // absolute id can still be read from this object.
    qxWebObject_OnRemoveFromStage(self, nullptr, env);
    kit::callSuper(env, Member::qxStageObject_Destroy, self);
}

// ---- a web object's record ----

void qxWebObjectInfo_classInit(ClassClosure*, MethodEnv*) { }

void qxWebObjectInfo_constructor(BaseObject* self, String* id, String* url, double x, double y, double width,
    double height, Atom target, MethodEnv* env)
{
    kit::store(self, &ob::webObjectInfoFields(env, self)->Id, id);
    kit::store(self, &ob::webObjectInfoFields(env, self)->Url, url);
    ob::webObjectInfoFields(env, self)->XPos = x;
    ob::webObjectInfoFields(env, self)->YPos = y;
    ob::webObjectInfoFields(env, self)->Width = width;
    ob::webObjectInfoFields(env, self)->Height = height;
    kit::store(self, &ob::webObjectInfoFields(env, self)->Target, target);
    // The record starts with an empty rectangle so that the first comparison in UpdateWebObjects
    // has something to compare with. It starts closed too; the manager sets Open when it creates
    // the view.
    kit::store(self, &ob::webObjectInfoFields(env, self)->RectLast, wo::rectangle(env, 0, 0, 0, 0));
    ob::webObjectInfoFields(env, self)->Open = false;
    ob::webObjectInfoFields(env, self)->Depth = 0;
    ob::webObjectInfoFields(env, self)->Loaded = false;
    kit::store(self, &ob::webObjectInfoFields(env, self)->WebView, nullObjectAtom);
}

// ---- the manager ----

void qxWebObjectMgr_classInit(ClassClosure*, MethodEnv*) { }

void qxWebObjectMgr_constructor(
    SpriteObject* self, String* dataFolder, String* projectFolder, Atom handler, MethodEnv* env)
{
    kit::constructBase(env, self, {});
    kit::store(self, &ob::webObjectMgrFields(env, self)->m_oHandlers, kit::newPlainObject(env));
    kit::store(self, &ob::webObjectMgrFields(env, self)->m_listWebObjects, kit::newPlainObject(env));
    kit::store(self, &ob::webObjectMgrFields(env, self)->m_arrStoredObjects, kit::newArray(env));
    ob::webObjectMgrFields(env, self)->m_nCurrentDepth = 0;
    // A null folder is kept as empty text. An empty data folder makes rewrittenAddress return each
    // address as it is.
    kit::store(
        self, &ob::webObjectMgrFields(env, self)->m_strDataFolder, dataFolder ? dataFolder : kit::newText(env, u""));
    kit::store(self, &ob::webObjectMgrFields(env, self)->m_strProjectFolder,
        projectFolder ? projectFolder : kit::newText(env, u""));
    kit::store(self, &ob::webObjectMgrFields(env, self)->m_oActionHandler, handler);
}

// Opens, reopens or raises the web object with this id. An unknown id gets a new record; a known
// but closed one gets a new view; an open one keeps its view and its page. In all three cases the
// record then takes the next depth and its view is put on the stage again. For a known id the url,
// rectangle and target passed in are not used: the record keeps those it was created with.
void qxWebObjectMgr_OpenWebObject(SpriteObject* self, String* id, String* url, double x, double y, double width,
    double height, Atom target, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    Atom me = self->toAtom();
    tapestry::triggers::trace(env, u"OpenWebObject - qxWebObjectMgr");
    Atom record = wo::recordOf(env, self, kit::A(id));
    // Script exceptions raised while the record or view is built, or the load started, are caught
    // and traced, and the method carries on with the depth and stage steps below. The guard has to
    // be ended on the normal path and switched to its catch frame on the other, as done here.
    ExceptionFrame guard(env->core());
    try {
        if (!wo::present(record)) {
            std::u16string address = wo::rewrittenAddress(url ? kit::units(url) : u"",
                so::textOf(env, kit::A(ob::webObjectMgrFields(env, self)->m_strDataFolder)),
                so::textOf(env, kit::A(ob::webObjectMgrFields(env, self)->m_strProjectFolder)));
            record = kit::construct(env, Type::qxWebObjectInfo, kit::A(id), kit::textAtom(env, address),
                kit::num(env, x), kit::num(env, y), kit::num(env, width), kit::num(env, height), target);
            // A null id is filed under "null", the same key that recordOf derives for it through
            // atomToString.
            kit::setDynamicProperty(env, wo::records(env, self), id ? id : kit::newText(env, "null"), record);
        }
        if (!wo::info(env, record)->Open) {
            wo::info(env, record)->Open = true;
            Atom view = kit::construct(env, wo::PT::StageWebView);
            // The owner passed to the store is the record, not the manager, because the field
            // being written belongs to the record.
            kit::store(atomObject(record), &wo::info(env, record)->WebView, view);
            // Listening starts before loadURL, so the completion event can't be missed.
            // ContentLoaded takes the listener off again.
            kit::call(env, wo::P::EventDispatcher_addEventListener, view, kit::textAtom(env, "complete"),
                ob::objectHandler<qxWebObjectMgrInstanceSlots>(env, self, Member::qxWebObjectMgr_ContentLoaded));
            wo::info(env, record)->Loaded = false;
            kit::call(env, wo::P::StageWebView_loadURL, view, kit::A(wo::info(env, record)->Url));
        }
        guard.endTryFrame();
    } catch (Exception*) {
        guard.beginCatchFrame();
        tapestry::triggers::trace(env, u"Error Loading URL");
    }
    // Reached without a record only if building it failed above. The error is thrown outside the
    // try block, so it goes to the caller instead of being traced.
    if (!wo::present(record))
        env->toplevel()->throwTypeError(1009);
    // Depths only grow between two calls of CloseAllWebObjects. Opening A, then B, then A again
    // gives A 0, B 1 and then A 2, with the counter at 3, so A counts as the topmost.
    int32_t depth = ob::webObjectMgrFields(env, self)->m_nCurrentDepth;
    wo::info(env, record)->Depth = depth;
    ob::webObjectMgrFields(env, self)->m_nCurrentDepth = depth + 1;
    kit::call(env, mvmplus::api::Member::EventDispatcher_addEventListener, me, kit::textAtom(env, "exitFrame"),
        wo::frameExitHandler(env, self));
    Atom stage = wo::stageOf(env, me);
    Atom view = kit::A(wo::info(env, record)->WebView);
    if (wo::present(stage) && wo::present(view)) {
        // Taking the view off the stage and attaching it again places it above the other views;
        // setting the same stage a second time without the null step would not express a change of
        // order.
        kit::set(env, wo::P::StageWebView_stage, view, nullObjectAtom);
        kit::set(env, wo::P::StageWebView_stage, view, stage);
    }
}

// Runs at each frame exit and recomputes where every open view belongs, so views follow a target
// that moves or is scaled. Closed records, records whose target is null or off the stage, and
// records without a view are skipped.
void qxWebObjectMgr_UpdateWebObjects(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    for (Atom record : wo::allRecords(env, self)) {
        Atom target = wo::info(env, record)->Target;
        Atom view = kit::A(wo::info(env, record)->WebView);
        if (!wo::info(env, record)->Open || !wo::present(wo::stageOf(env, target)) || !wo::present(view))
            continue;
        double x = wo::info(env, record)->XPos, y = wo::info(env, record)->YPos;
        double w = wo::info(env, record)->Width, h = wo::info(env, record)->Height;
        auto global = [&](double px, double py) {
            Atom point = kit::call(env, wo::P::DisplayObject_localToGlobal, target,
                kit::construct(env, wo::PT::Point, kit::num(env, px), kit::num(env, py)));
            return *kit::slotsOf<mvmplus::api::PointInstanceSlots>(env, point);
        };
        // Both corners are converted and the size is taken from their difference, so the target's
        // scale affects the size as well. For a target at 100,50 on the stage with scale 2, the
        // rectangle 10,20 of size 300 by 200 has corners 120,90 and 720,490, giving a view port of
        // 600 by 400.
        mvmplus::api::PointInstanceSlots p1 = global(x, y), p2 = global(x + w, y + h);
        double left = p1.x, top = p1.y;
        Atom port = wo::rectangle(env, left, top, p2.x - left, p2.y - top);
        Atom last = kit::A(wo::info(env, record)->RectLast);
        bool same = wo::present(last) && atomToBoolean(kit::call(env, wo::P::Rectangle_equals, port, last));
        // An equal rectangle alone is not enough to skip. After a close and reopen the record
        // still holds the last rectangle, but its new view may have no view port yet and must be
        // given one.
        if (same && wo::present(kit::get(env, wo::P::StageWebView_viewPort, view)))
            continue;
        kit::store(atomObject(record), &wo::info(env, record)->RectLast, port);
        kit::set(env, wo::P::StageWebView_viewPort, view, port);
    }
}

void qxWebObjectMgr_CloseWebObject(SpriteObject* self, Atom id, MethodEnv* env)
{
    wo::closeRecord(env, self, wo::recordOf(env, self, id));
}

// Closes everything and empties the list. With store set, the records are first added to the
// stored array, after any already waiting there; without it, anything stored earlier is dropped.
void qxWebObjectMgr_CloseAllWebObjects(SpriteObject* self, bool store, MethodEnv* env)
{
    if (!store || !wo::present(kit::A(ob::webObjectMgrFields(env, self)->m_arrStoredObjects)))
        kit::store(self, &ob::webObjectMgrFields(env, self)->m_arrStoredObjects, kit::newArray(env));
    Atom stored = kit::A(ob::webObjectMgrFields(env, self)->m_arrStoredObjects);
    for (Atom record : wo::allRecords(env, self)) {
        if (store)
            kit::push(env, stored, record);
        wo::closeRecord(env, self, record);
    }
    // The list is replaced rather than emptied in place. Stored records stay alive through the
    // stored array, and since their ids are no longer listed, a later restore builds new records
    // for them.
    kit::store(self, &ob::webObjectMgrFields(env, self)->m_listWebObjects, kit::newPlainObject(env));
    ob::webObjectMgrFields(env, self)->m_nCurrentDepth = 0;
    // With no records left there is nothing to place, so the per-frame work stops until
    // OpenWebObject adds the listener again.
    kit::call(env, mvmplus::api::Member::EventDispatcher_removeEventListener, self->toAtom(),
        kit::textAtom(env, "exitFrame"), wo::frameExitHandler(env, self));
}

void qxWebObjectMgr_RestoreWebObjects(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    Atom stored = kit::A(ob::webObjectMgrFields(env, self)->m_arrStoredObjects);
    std::vector<Atom> order;
    uint32_t count = wo::present(stored) ? kit::lengthOf(env, stored) : 0;
    for (uint32_t i = 0; i < count; ++i)
        order.push_back(kit::itemOf(env, stored, i));
    // Reopening in ascending depth rebuilds the old stacking, since each open lands on top. Stored
    // depths 2 for A and 1 for B reopen B first and then A; if the counter stood at 0, they now
    // get 0 and 1. Records of equal depth keep their stored order.
    std::stable_sort(
        order.begin(), order.end(), [&](Atom a, Atom b) { return wo::info(env, a)->Depth < wo::info(env, b)->Depth; });
    for (Atom record : order) {
        qxWebObjectInfoInstanceSlots* r = wo::info(env, record);
        qxWebObjectMgr_OpenWebObject(self, atomToString(env->core(), kit::A(r->Id)),
            atomToString(env->core(), kit::A(r->Url)), r->XPos, r->YPos, r->Width, r->Height, r->Target, env);
    }
    // Emptied once all are reopened, so a second restore opens nothing.
    kit::store(self, &ob::webObjectMgrFields(env, self)->m_arrStoredObjects, kit::newArray(env));
}

// Finds the record by comparing its view with the event's target. An event from a view that a
// reopen has since replaced matches no record and changes nothing.
void qxWebObjectMgr_ContentLoaded(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom view = event ? kit::get(env, wo::P::Event_target, event->toAtom()) : nullObjectAtom;
    for (Atom record : wo::allRecords(env, self)) {
        if (kit::A(wo::info(env, record)->WebView) != view)
            continue;
        wo::info(env, record)->Loaded = true;
        // One completion is enough to mark the record as loaded, so the listener is dropped; a
        // reopened record gets a new view with a listener of its own.
        kit::call(env, wo::P::EventDispatcher_removeEventListener, view, kit::textAtom(env, "complete"),
            ob::objectHandler<qxWebObjectMgrInstanceSlots>(env, self, Member::qxWebObjectMgr_ContentLoaded));
        return;
    }
}

void qxWebObjectMgr_HandleUnloadComplete(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom view = event ? kit::get(env, wo::P::Event_target, event->toAtom()) : nullObjectAtom;
    if (!wo::present(view))
        return;
    kit::call(env, wo::P::EventDispatcher_removeEventListener, view, kit::textAtom(env, "complete"),
        ob::objectHandler<qxWebObjectMgrInstanceSlots>(env, self, Member::qxWebObjectMgr_HandleUnloadComplete));
    kit::set(env, wo::P::StageWebView_stage, view, nullObjectAtom);
    kit::call(env, wo::P::StageWebView_dispose, view);
}

void qxWebObjectMgr_Destroy(SpriteObject* self, MethodEnv* env)
{
    // Goes first because it needs the list to find the open views, and it also removes the
    // exitFrame listener. Passing false discards stored records, so nothing can be restored
    // afterwards.
    qxWebObjectMgr_CloseAllWebObjects(self, false, env);
    Atom parent = kit::get(env, mvmplus::api::Member::DisplayObject_parent, self->toAtom());
    if (wo::present(parent))
        kit::call(env, mvmplus::api::Member::DisplayObjectContainer_removeChild, parent, self->toAtom());
    // The lookups treat a null list as empty, so a close request that arrives after this point
    // finds no record and does nothing.
    kit::store(self, &ob::webObjectMgrFields(env, self)->m_listWebObjects, nullObjectAtom);
    kit::store(self, &ob::webObjectMgrFields(env, self)->m_arrStoredObjects, nullObjectAtom);
    ob::webObjectMgrFields(env, self)->m_nCurrentDepth = 0;
    kit::store(self, &ob::webObjectMgrFields(env, self)->m_strDataFolder, kit::newText(env, u""));
    kit::store(self, &ob::webObjectMgrFields(env, self)->m_strProjectFolder, kit::newText(env, u""));
}

} // namespace mvmplus::courseplayer::compiled
