// The state group: a container of stage objects with named action states. A state runs its
// actions at the first redraw after the group enters it and names the objects whose click areas
// are the group's hot areas; their pointer input becomes the group's own triggers, one press and
// one release per press whichever of the runtime's click and the stage's mouse-up comes first.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/objects/Ids/qxStateObject.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxStateObject.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace stategroup {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::present;

Atom groupData(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_dataStateGroup"); }

// The action states in data order (null without data or without a list).
Atom actionStates(MethodEnv* env, BaseObject* self)
{
    Atom data = groupData(env, self);
    return present(data) ? so::memberOf(env, data, "actionstates") : nullObjectAtom;
}

uint32_t countOf(MethodEnv* env, Atom list) { return present(list) ? rt::lengthOf(env, list) : 0; }

// The first action state of that name, or -1.
int32_t actionStateIndex(MethodEnv* env, BaseObject* self, const std::u16string& name)
{
    Atom states = actionStates(env, self);
    for (uint32_t i = 0; i < countOf(env, states); ++i) {
        if (so::textOf(env, so::memberOf(env, rt::itemOf(env, states, i), "name")) == name)
            return static_cast<int32_t>(i);
    }
    return -1;
}

std::u16string currentState(MethodEnv* env, BaseObject* self)
{
    return rt::textField(env, self->toAtom(), "m_strCurrentState");
}

// The current action state, or null when the state names none.
Atom currentActionState(MethodEnv* env, SpriteObject* self)
{
    int32_t index = so::intOf(rt::getProperty(env, self->toAtom(), "StateIndex"), -1);
    Atom states = actionStates(env, self);
    if (index < 0 || static_cast<uint32_t>(index) >= countOf(env, states))
        return nullObjectAtom;
    return rt::itemOf(env, states, static_cast<uint32_t>(index));
}

Atom rectangle(MethodEnv* env, double x, double y, double w, double h)
{
    return rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.geom", "Rectangle")),
        { rt::num(env, x), rt::num(env, y), rt::num(env, w), rt::num(env, h) });
}

void updateDisplayRect(MethodEnv* env, SpriteObject* self)
{
    auto f = tapestry::engine::spriteFields(self, env);
    rt::setField(env, self, "m_rectDisplay",
        rectangle(env, so::numberOf(rt::getProperty(env, self->toAtom(), "x")),
            so::numberOf(rt::getProperty(env, self->toAtom(), "y")), f->m_nWidth, f->m_nHeight));
}

// A mouse event of the platform's defaults: bubbling, not cancelable, no coordinates.
Atom plainMouseEvent(MethodEnv* env, const char* type)
{
    return rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.events", "MouseEvent")),
        { rt::textAtom(env, type) });
}

void handleAs(MethodEnv* env, SpriteObject* self, const char* type)
{
    rt::callMethod(env, self->toAtom(), "HandleMouseEvent", { plainMouseEvent(env, type) });
}

Atom stageOf(MethodEnv* env, SpriteObject* self)
{
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    return present(stage) ? stage : nullObjectAtom;
}

std::vector<Atom> hotAreaObjects(MethodEnv* env, SpriteObject* self)
{
    std::vector<Atom> out;
    Atom map = rt::field(env, self, "m_listHotAreas");
    if (!present(map))
        return out;
    for (Atom key : rt::keysOf(env, map)) {
        Atom object = rt::getPublicMember(env, map, atomToString(env->core(), key));
        if (present(object))
            out.push_back(object);
    }
    return out;
}

std::vector<std::u16string> listenedTypes(MethodEnv* env, SpriteObject* self)
{
    std::vector<std::u16string> out;
    Atom events = rt::field(env, self, "m_arrEvents");
    for (uint32_t i = 0; i < countOf(env, events); ++i)
        out.push_back(so::textOf(env, rt::itemOf(env, events, i)));
    return out;
}

void forEachChild(MethodEnv* env, SpriteObject* self, const std::function<void(Atom)>& each)
{
    Atom children = rt::field(env, self, "m_listChildren");
    if (!present(children))
        return;
    for (Atom key : rt::keysOf(env, children)) {
        Atom child = rt::getPublicMember(env, children, atomToString(env->core(), key));
        if (present(child))
            each(child);
    }
}

void stopHoverWatch(MethodEnv* env, SpriteObject* self)
{
    Atom stage = stageOf(env, self);
    if (!present(stage))
        return;
    so::stopListening(env, self, stage, "mouseMove", "TextHoverCheck");
    so::stopListening(env, self, stage, "mouseLeave", "EndHoverOnLeave");
}

void endHover(MethodEnv* env, SpriteObject* self)
{
    so::setBool(env, self, "m_bMouseOver", false);
    so::dispatchAction(env, self, "onrollout");
}

bool hasEvent(MethodEnv* env, SpriteObject* self, const char* name)
{
    return atomToBoolean(rt::callMethod(env, self->toAtom(), "HasEvent", { rt::textAtom(env, name) }));
}

} // namespace stategroup

namespace sg = stategroup;

} // namespace

void script_qxStateObject_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxStateObject });
}

void qxStateObject_classInit(ClassClosure*, MethodEnv*) { }

void qxStateObject_constructor(SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    // The data set-up of the base calls InitClickArea, which needs these three.
    rt::setField(env, self, "m_arrEvents", rt::newArray(env));
    rt::setField(env, self, "m_listHotAreas", rt::newPlainObject(env));
    rt::setField(env, self, "m_dataStateGroup", data);
    rt::setField(env, self, "m_bMouseDown", falseAtom);
    rt::constructBase(env, self, { handler, parent, data, slide, trueAtom, nullStringAtom });
    Atom container
        = rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.display", "Sprite")));
    rt::setField(env, self, "m_spObjectContainer", container);
    rt::callMethod(env, self->toAtom(), "addChild", { container });
    sg::updateDisplayRect(env, self);
}

// ---- states ----

int32_t qxStateObject_StateIndex_get(SpriteObject* self, MethodEnv* env)
{
    std::u16string name = sg::currentState(env, self);
    return name == u"_hidden" ? -2 : sg::actionStateIndex(env, self, name);
}

// Only -2 or the index of an action state changes the state.
void qxStateObject_StateIndex_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    if (value == -2) {
        rt::setProperty(env, self->toAtom(), "ObjectState", rt::textAtom(env, "_hidden"));
        return;
    }
    Atom states = sg::actionStates(env, self);
    if (value < 0 || static_cast<uint32_t>(value) >= sg::countOf(env, states))
        return;
    Atom name = tapestry::stageobjects::memberOf(env, rt::itemOf(env, states, static_cast<uint32_t>(value)), "name");
    rt::setProperty(env, self->toAtom(), "ObjectState", rt::textAtom(env, tapestry::stageobjects::textOf(env, name)));
}

bool qxStateObject_ContainsActionState(SpriteObject* self, String* name, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    if (!sg::present(sg::groupData(env, self)))
        return false;
    std::u16string wanted = name ? rt::units(name) : u"";
    if (wanted == u"_default")
        return true;
    Atom states = sg::actionStates(env, self);
    if (!sg::present(states))
        return false;
    Atom utils = rt::courseClass(env, ClassNumber::qdDataUtils)->toAtom();
    return sg::present(rt::callMethod(
        env, utils, "GetInstanceByAttr", { states, rt::textAtom(env, "name"), rt::textAtom(env, wanted) }));
}

// ---- the container contract and depth order ----

void qxStateObject_AddChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    Atom children = rt::field(env, self, "m_listChildren");
    if (!sg::present(children) || !sg::present(child))
        return;
    String* id = atomToString(env->core(), rt::getProperty(env, child, "Id"));
    if (rt::hasPublicMember(env, children, id) && sg::present(rt::getPublicMember(env, children, id))) {
        rt::trace(env,
            u"ERROR: An object with id '" + rt::units(id) + u" already exists in the scope "
                + rt::textField(env, self->toAtom(), "AbsoluteId"));
        return;
    }
    rt::setPublicMember(env, children, id, child);
    rt::noteChildAdded(env, self->toAtom(), child);
    if (rt::isInstanceOf(env, child, ClassNumber::qxStageObject)) {
        rt::setProperty(env, child, "StateOwner", self->toAtom());
        if (tapestry::stageobjects::boolField(env, self, "m_bDoubleClickEnabled"))
            rt::setProperty(env, child, "EnableDoubleClick", trueAtom);
    }
    Atom owner = rt::field(env, self, "m_oSlideOwner");
    if (!rt::flag(env, child, "ObjectReady") && sg::present(owner))
        rt::callMethod(env, owner, "AddWaitObject", { child });
}

void qxStateObject_RemoveChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    Atom children = rt::field(env, self, "m_listChildren");
    if (!sg::present(children) || !sg::present(child))
        return;
    String* id = atomToString(env->core(), rt::getProperty(env, child, "Id"));
    rt::setPublicMember(env, children, id, nullObjectAtom);
    atomObject(children)->deleteAtomProperty(stringAtom(id));
    rt::noteChildRemoved(env, self->toAtom(), child);
}

tapestry::DisplayObjectContainer* qxStateObject_GetContainer(SpriteObject* self, bool, MethodEnv* env)
{
    return tapestry::triggers::objectOf<SpriteObject>(tapestry::triggers::field(env, self, "m_spObjectContainer"));
}

tapestry::RectangleObject* qxStateObject_GetRect(SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::objectOf<tapestry::RectangleObject>(
        tapestry::triggers::field(env, self, "m_rectDisplay"));
}

void qxStateObject_AddToStage(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    tapestry::DisplayObjectContainer* container = qxStateObject_GetContainer(self, true, env);
    if (!container || !sg::present(child)
        || tapestry::stageobjects::textOf(env, rt::getProperty(env, child, "ObjectState")) == u"_hidden")
        return;
    int32_t position = qxStateObject_GetObjectPosition(self, child, container, env);
    if (rt::getProperty(env, child, "parent") == container->toAtom())
        rt::callMethod(env, container->toAtom(), "setChildIndex", { child, rt::Ai(env, position) });
    else
        rt::callMethod(env, container->toAtom(), "addChildAt", { child, rt::Ai(env, position) });
}

// After the children of the object's depth and before the first deeper one; a display child that
// is not a stage object ends the scan and is counted.
int32_t qxStateObject_GetObjectPosition(
    SpriteObject*, Atom object, tapestry::DisplayObjectContainer* container, MethodEnv* env)
{
    return container ? tapestry::stageobjects::depthPosition(env, object, container->toAtom()) : 0;
}

void qxStateObject_StateObjectMoved(SpriteObject* self, MethodEnv* env)
{
    if (tapestry::stageobjects::boolField(env, self, "m_bDragging")
        && tapestry::triggers::hasPublicMember(
            env, self->toAtom(), tapestry::triggers::newText(env, "UpdateDragHover")))
        tapestry::triggers::callMethod(env, self->toAtom(), "UpdateDragHover", { nullObjectAtom, falseAtom });
}

// ---- the hot areas ----

void qxStateObject_InitClickArea(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    bool internal
        = sg::present(rt::field(env, self, "m_oDragPath")) || sg::present(rt::field(env, self, "m_oDragRotation"));
    for (const char* name : { "m_bInternalOverride", "m_bInternalRelease", "m_bInternalPress" })
        so::setBool(env, self, name, internal);
    bool dragEnabled = so::boolField(env, self, "m_bDragEnabled");
    so::setBool(env, self, "m_bHasMouseTrigger", dragEnabled);
    Atom events = so::memberOf(env, sg::groupData(env, self), "events");
    Atom parentEvents = rt::field(env, self, "m_listParentEvents");
    double parentCount = sg::present(parentEvents) ? so::numberOf(rt::getProperty(env, parentEvents, "Count")) : 0;
    if (sg::countOf(env, events) == 0 && !internal && !dragEnabled && parentCount < 1)
        return;
    Atom types = rt::field(env, self, "m_arrEvents");
    auto hand = [&] {
        so::setBool(env, self, "m_bHasHandAction", true);
        so::setBool(env, self, "m_bHasMouseTrigger", true);
    };
    bool pressNeeded = false;
    if (sg::hasEvent(env, self, "onrelease") || so::boolField(env, self, "m_bInternalRelease")) {
        hand();
        rt::push(env, types, rt::textAtom(env, "click"));
        pressNeeded = true;
    }
    if (sg::hasEvent(env, self, "onpress") || so::boolField(env, self, "m_bInternalPress") || dragEnabled) {
        hand();
        pressNeeded = true;
    }
    if (pressNeeded)
        rt::push(env, types, rt::textAtom(env, "mouseDown"));
    if (sg::hasEvent(env, self, "onrollover") || sg::hasEvent(env, self, "onrollout")
        || so::boolField(env, self, "m_bInternalRollover") || so::boolField(env, self, "m_bInternalRollout")) {
        so::setBool(env, self, "m_bHasMouseTrigger", true);
        rt::push(env, types, rt::textAtom(env, "rollOver"));
        rt::push(env, types, rt::textAtom(env, "rollOut"));
    }
    if (sg::hasEvent(env, self, "ondoubleclick")) {
        hand();
        so::setBool(env, self, "m_bDoubleClickEnabled", true);
        rt::push(env, types, rt::textAtom(env, "doubleClick"));
    }
    for (const char* name : { "onrightrelease", "onrightpress" }) {
        if (sg::hasEvent(env, self, name)) {
            so::setBool(env, self, "m_bHasHandAction", true);
            so::setBool(env, self, "m_bRightMouseEnabled", true);
        }
    }
}

void qxStateObject_CreateClickArea(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom state = sg::currentActionState(env, self);
    Atom definitions = sg::present(state) ? so::memberOf(env, state, "clickdef") : nullObjectAtom;
    if (!so::boolField(env, self, "m_bHasMouseTrigger") && !so::boolField(env, self, "m_bDropEnabled")
        && !so::boolField(env, self, "m_bDragOverEnabled"))
        return;
    Atom me = self->toAtom();
    std::vector<std::u16string> types = sg::listenedTypes(env, self);
    bool doubleClick = so::boolField(env, self, "m_bDoubleClickEnabled");
    Atom fresh = rt::newPlainObject(env);
    for (uint32_t i = 0; i < sg::countOf(env, definitions); ++i) {
        Atom definition = rt::itemOf(env, definitions, i);
        if (!sg::present(definition))
            continue;
        Atom value = rt::callMethod(env, me, "GetValue",
            { rt::getProperty(env, definition, "type"), rt::getProperty(env, definition, "value") });
        Atom found
            = rt::callMethod(env, me, "GetObjectByReference", { rt::textAtom(env, so::textOf(env, value)), trueAtom });
        if (!rt::isInstanceOf(env, found, ClassNumber::qxStageObject))
            continue;
        Atom click = rt::getProperty(env, found, "ClickArea");
        if (sg::present(click)) {
            for (const std::u16string& type : types)
                rt::callMethod(env, me, "AddListener",
                    { click, rt::textAtom(env, type), so::objectHandler(env, self, "HandleMouseEvent"),
                        rt::Ai(env, 0) });
            if (doubleClick)
                rt::setProperty(env, click, "doubleClickEnabled", trueAtom);
        }
        rt::setPublicMember(env, fresh, rt::newText(env, rt::textField(env, found, "AbsoluteId")), found);
    }
    Atom old = rt::field(env, self, "m_listHotAreas");
    if (sg::present(old)) {
        for (Atom key : rt::keysOf(env, old)) {
            String* id = atomToString(env->core(), key);
            if (rt::hasPublicMember(env, fresh, id) && sg::present(rt::getPublicMember(env, fresh, id)))
                continue;
            Atom object = rt::getPublicMember(env, old, id);
            Atom click = sg::present(object) ? rt::getProperty(env, object, "ClickArea") : nullObjectAtom;
            if (!sg::present(click))
                continue;
            for (const std::u16string& type : types)
                rt::callMethod(env, me, "RemoveListener",
                    { click, rt::textAtom(env, type), so::objectHandler(env, self, "HandleMouseEvent") });
            rt::setProperty(env, click, "mouseEnabled", falseAtom);
        }
    }
    rt::setField(env, self, "m_listHotAreas", fresh);
}

ArrayObject* qxStateObject_GetClickAreas(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom all = rt::newArray(env);
    for (Atom object : sg::hotAreaObjects(env, self)) {
        Atom areas = rt::callMethod(env, object, "GetClickAreas");
        for (uint32_t i = 0; i < sg::countOf(env, areas); ++i)
            rt::push(env, all, rt::itemOf(env, areas, i));
    }
    return static_cast<ArrayObject*>(atomObject(all));
}

bool qxStateObject_CheckHitArea(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom stage = sg::stageOf(env, self);
    if (!sg::present(stage))
        return false;
    // The pointer on the stage, where a shape hit test takes its point.
    Atom at = rt::callMethod(env, tapestry::stageobjects::utilsClass(env), "GetMousePos", { stage });
    for (Atom object : sg::hotAreaObjects(env, self)) {
        Atom click = rt::getProperty(env, object, "ClickArea");
        if (!sg::present(click))
            continue;
        if (atomToBoolean(rt::callMethod(env, click, "hitTestPoint",
                { rt::getProperty(env, at, "x"), rt::getProperty(env, at, "y"), trueAtom })))
            return true;
    }
    return false;
}

void qxStateObject_ClickEnabled_set(SpriteObject* self, bool value, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    if (value == tapestry::stageobjects::boolField(env, self, "m_bEnabled"))
        return;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_ClickEnabled_set, { rt::A(value) });
    sg::forEachChild(env, self, [&](Atom child) { rt::setProperty(env, child, "ClickEnabled", rt::A(value)); });
    bool enabled = tapestry::stageobjects::boolField(env, self, "m_bEnabled");
    for (Atom object : sg::hotAreaObjects(env, self)) {
        Atom click = rt::getProperty(env, object, "ClickArea");
        if (sg::present(click))
            rt::setProperty(env, click, "mouseEnabled", rt::A(enabled));
    }
}

// ---- pointer input ----

// A click counts only after a press on a hot area of this group, and only once per press.
void qxStateObject_HandleMouseEvent(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    if (!event)
        return;
    std::u16string type = rt::textOf(env, rt::getProperty(env, event->toAtom(), "type"));
    if (type == u"mouseDown")
        tapestry::stageobjects::setBool(env, self, "m_bMouseDown", true);
    bool pass = type != u"click" || tapestry::stageobjects::boolField(env, self, "m_bMouseDown");
    if (type == u"click" || type == u"ReleaseOutside")
        tapestry::stageobjects::setBool(env, self, "m_bMouseDown", false);
    if (pass)
        tapestry::engine::callBase(env, self, Dispatch::qxStageObject_HandleMouseEvent, { event->toAtom() });
}

void qxStateObject_HandleReleaseOutside(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    Atom stage = sg::stageOf(env, self);
    if (sg::present(stage))
        so::stopListening(env, self, stage, "mouseUp", "HandleReleaseOutside");
    if (so::boolField(env, self, "m_bDragEnabled"))
        rt::callMethod(env, me, "StopObjectDrag");
    Atom path = rt::field(env, self, "m_oDragPath");
    Atom rotation = rt::field(env, self, "m_oDragRotation");
    if (sg::present(path) || sg::present(rotation)) {
        Atom point = nullObjectAtom;
        if (event)
            point = rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.geom", "Point")),
                { rt::getProperty(env, event->toAtom(), "stageX"), rt::getProperty(env, event->toAtom(), "stageY") });
        rt::callMethod(env, sg::present(path) ? path : rotation, "StopDrag", { point });
    }
    sg::handleAs(env, self, qxStateObject_CheckHitArea(self, env) ? "click" : "ReleaseOutside");
}

bool qxStateObject_HandleRightPress(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (!qxStateObject_CheckHitArea(self, env))
        return false;
    sg::handleAs(env, self, "RightPress");
    return true;
}

bool qxStateObject_HandleRightRelease(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (!qxStateObject_CheckHitArea(self, env))
        return false;
    sg::handleAs(env, self, "RightRelease");
    return true;
}

void qxStateObject_HandleHoverEvents(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    Atom stage = sg::stageOf(env, self);
    if (!sg::present(stage))
        return;
    so::stopListening(env, self, stage, "mouseUp", "HandleHoverEvents");
    so::setBool(env, self, "m_bWaitingMouseUp", false);
    if (so::boolField(env, self, "m_bOverOnRelease") && !so::boolField(env, self, "m_bMouseOver")) {
        if (qxStateObject_CheckHitArea(self, env))
            sg::handleAs(env, self, "rollOver");
    } else if (so::boolField(env, self, "m_bOutOnRelease")) {
        sg::handleAs(env, self, "rollOut");
    }
    so::setBool(env, self, "m_bOverOnRelease", false);
    so::setBool(env, self, "m_bOutOnRelease", false);
}

void qxStateObject_CheckRollOver(SpriteObject* self, MethodEnv* env)
{
    if (tapestry::stageobjects::boolField(env, self, "m_bMouseOver"))
        return;
    tapestry::stageobjects::setBool(env, self, "m_bMouseOver", true);
    tapestry::stageobjects::dispatchAction(env, self, "onrollover");
}

// The group stays under the pointer while the pointer is anywhere in its display tree.
void qxStateObject_CheckRollOut(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    if (!so::boolField(env, self, "m_bMouseOver"))
        return;
    Atom owner = rt::field(env, self, "m_oSlideOwner");
    Atom under = sg::present(owner) ? rt::callMethod(env, owner, "GetObjectUnderMouse") : nullObjectAtom;
    bool inside = atomIsObject(under) && sg::present(under)
        && atomToBoolean(rt::callMethod(env, self->toAtom(), "contains", { under }));
    if (!inside) {
        sg::stopHoverWatch(env, self);
        sg::endHover(env, self);
        return;
    }
    Atom stage = sg::stageOf(env, self);
    if (!sg::present(stage))
        return;
    so::listenOn(env, self, stage, "mouseMove", "TextHoverCheck");
    so::listenOn(env, self, stage, "mouseLeave", "EndHoverOnLeave");
}

void qxStateObject_TextHoverCheck(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    sg::stopHoverWatch(env, self);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_CheckRollOut);
}

void qxStateObject_EndHoverOnLeave(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    sg::stopHoverWatch(env, self);
    if (tapestry::stageobjects::boolField(env, self, "m_bMouseOver"))
        sg::endHover(env, self);
}

// ---- drawing, resume data, reset ----

// The hot areas are rebuilt first; then a new state's actions run, once per entry into it.
void qxStateObject_Redraw(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Redraw);
    sg::updateDisplayRect(env, self);
    if (!so::boolField(env, self, "m_bStateDirty"))
        return;
    so::setBool(env, self, "m_bStateDirty", false);
    Atom state = sg::currentActionState(env, self);
    Atom list = sg::present(state) ? so::memberOf(env, state, "actions") : nullObjectAtom;
    Atom actions = sg::present(list) ? so::memberOf(env, list, "actions") : nullObjectAtom;
    if (!sg::present(actions))
        return;
    rt::callMethod(env, self->toAtom(), "dispatchEvent",
        { rt::construct(env, ClassNumber::qxExecuteActionEvent,
            { rt::textAtom(env, "qx_executeactions"), self->toAtom(), actions, nullObjectAtom, falseAtom,
                falseAtom }) });
}

void qxStateObject_CheckPropertyChanged(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    tapestry::engine::callBase(
        env, self, Dispatch::qxObjectSprite_CheckPropertyChanged, { tapestry::triggers::A(event) });
    if (tapestry::stageobjects::boolField(env, self, "m_bStateDirty"))
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_Redraw);
}

String* qxStateObject_GetResumeData(SpriteObject* self, bool force, MethodEnv* env)
{
    if (tapestry::stageobjects::boolField(env, self, "m_bStateDirty"))
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_Redraw);
    Atom text = tapestry::engine::callBase(
        env, self, Dispatch::qxStageObject_GetResumeData, { tapestry::triggers::A(force) });
    return atomToString(env->core(), text);
}

void qxStateObject_ResetObject(SpriteObject* self, bool limited, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_ResetObject, { rt::A(limited) });
    Atom container = rt::field(env, self, "m_spObjectContainer");
    if (!sg::present(container))
        return;
    while (tapestry::stageobjects::intOf(rt::getProperty(env, container, "numChildren")) > 0)
        rt::callMethod(env, container, "removeChildAt", { rt::Ai(env, 0) });
}

void qxStateObject_HideObject(SpriteObject* self, String* transition, int32_t duration, int32_t direction,
    String* animationId, bool reverse, BaseObject* infoObject, MethodEnv* env)
{
    Atom info = tapestry::triggers::A(infoObject);
    namespace rt = tapestry::triggers;
    tapestry::stageobjects::setBool(env, self, "m_bMouseDown", false);
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_HideObject,
        { rt::A(transition), rt::Ai(env, duration), rt::Ai(env, direction), rt::A(animationId), rt::A(reverse), info });
}

void qxStateObject_UpdateAnimating(SpriteObject* self, bool value, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_UpdateAnimating, { rt::A(value) });
    sg::forEachChild(
        env, self, [&](Atom child) { rt::callMethod(env, child, "UpdateParentAnimating", { rt::A(value) }); });
}

} // namespace mvmplus::courseplayer::compiled
