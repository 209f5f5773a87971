// qxSlideBase's input: the key held on the stage (its repeats ignored) as "onanykeypress" and
// "onkeypress" with a readable name, clicks outside named objects armed by the press and fired by
// the release, what is under the pointer, the background's and the right button's trigger events,
// the drop targets a dragged object is over, and the focus chain with its tab index.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/qxSlideBase.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdEvtAnyKeyPressed.h"
#include "generated/courseplayer/model/Ids/qdEvtKeyPressed.h"
#include "generated/courseplayer/model/Ids/qdEvtOnClickOutsideObjects.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxKeyActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

Atom inUtils(MethodEnv* env) { return rt::courseClass(env, ClassNumber::qxUtils)->toAtom(); }
Atom inStage(MethodEnv* env, BaseObject* self) { return rt::getProperty(env, self->toAtom(), "stage"); }
Atom inEvents(MethodEnv* env, BaseObject* self)
{
    return dataField(env, rt::field(env, self, "m_dataSlideBase"), "events");
}

// The slide's events of one data class, in data order (an empty list without events).
Atom eventsOfType(MethodEnv* env, BaseObject* self, uint32_t number)
{
    Atom events = inEvents(env, self);
    if (!present(events))
        return nullObjectAtom;
    return rt::callMethod(env, rt::courseClass(env, ClassNumber::qdDataUtils)->toAtom(), "FilterVectorByType",
        { events, rt::courseClass(env, number)->toAtom() });
}

uint32_t countOf(MethodEnv* env, Atom list) { return present(list) ? rt::lengthOf(env, list) : 0; }

struct Pos {
    double x = 0;
    double y = 0;
};
Pos mouseIn(MethodEnv* env, Atom object)
{
    Atom point = rt::callMethod(env, inUtils(env), "GetMousePos", { object });
    return { rt::toNumber(rt::getProperty(env, point, "x")), rt::toNumber(rt::getProperty(env, point, "y")) };
}

Atom slideHeldKey(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_oLastKeyEvent"); }

std::u16string nameOfCode(MethodEnv* env, int32_t code)
{
    if (code >= 48 && code <= 90)
        return std::u16string(1, static_cast<char16_t>(code));
    Atom lookup = rt::getProperty(env, inUtils(env), "KEY_LOOKUP");
    String* key = rt::newText(env, std::to_string(code).c_str());
    if (present(lookup) && rt::hasPublicMember(env, lookup, key)) {
        Atom name = rt::getPublicMember(env, lookup, key);
        if (present(name))
            return rt::textOf(env, name);
    }
    return u"#" + rt::u(std::to_string(code).c_str());
}

bool isObjectSprite(MethodEnv* env, Atom value) { return rt::isInstanceOf(env, value, ClassNumber::qxObjectSprite); }

bool slideContains(MethodEnv* env, Atom container, Atom object)
{
    return present(object) && present(container) && rt::hasPublicMember(env, container, rt::newText(env, "contains"))
        && atomToBoolean(rt::callMethod(env, container, "contains", { object }));
}

bool rightMouse(MethodEnv* env, SpriteObject* self, const char* type, const char* handlerName)
{
    Atom me = self->toAtom();
    Pos p = mouseIn(env, me);
    auto* f = tapestry::engine::spriteFields(self, env);
    if (!(p.x > 0 && p.x < f->m_nWidth && p.y > 0 && p.y < f->m_nHeight))
        return false;
    Atom objects = rt::field(env, self, "m_arrObjects");
    if (present(objects)) {
        Atom sorted = rt::callMethod(env, objects, "concat");
        Atom arrayClass = env->toplevel()->builtinClass(mvmplus::kClassArray)->toAtom();
        int32_t flags = atomToInt32(rt::getProperty(env, arrayClass, "NUMERIC"))
            | atomToInt32(rt::getProperty(env, arrayClass, "DESCENDING"));
        rt::callMethod(env, sorted, "sortOn", { rt::textAtom(env, "Depth"), rt::Ai(env, flags) });
        for (uint32_t i = 0; i < rt::lengthOf(env, sorted); ++i) {
            Atom object = rt::itemOf(env, sorted, i);
            if (!present(object) || !rt::flag(env, object, "RightMouseEnabled"))
                continue;
            Atom event = rt::constructClass(
                env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Event), { rt::textAtom(env, type) });
            if (atomToBoolean(rt::callMethod(env, object, handlerName, { event })))
                return true;
        }
    }
    Atom event = rt::constructClass(
        env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Event), { rt::textAtom(env, type) });
    rt::callMethod(env, me, "HandleBgMouse", { event });
    return true;
}

Atom focusList(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_arrFocusObjects"); }
int32_t focusIndex(MethodEnv* env, BaseObject* self)
{
    return tapestry::slides::intField(env, self->toAtom(), "m_nFocusIndex");
}
void setFocusIndex(MethodEnv* env, BaseObject* self, int32_t value)
{
    tapestry::slides::setInt(env, self->toAtom(), "m_nFocusIndex", value);
}
bool hasList(MethodEnv* env, BaseObject* self) { return countOf(env, focusList(env, self)) > 0; }
bool call(MethodEnv* env, Atom object, const char* name, bool showRect)
{
    return atomToBoolean(rt::callMethod(env, object, name, { rt::A(showRect) }));
}

} // namespace

// ---- on the stage ----

// The stage's keys for key triggers, its presses for click-outside triggers; then the object
// sprite's own handler.
void qxSlideBase_HandleAddToStage(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "InitKeyListeners");
    Atom stage = inStage(env, self);
    Atom events = inEvents(env, self);
    if (present(stage) && present(events)
        && present(rt::callMethod(env, rt::courseClass(env, ClassNumber::qdDataUtils)->toAtom(), "GetInstanceByAttr",
            { events, rt::textAtom(env, "nodeName"), rt::textAtom(env, "onclickoutsideobjects") })))
        listen(env, self, stage, "mouseDown", "CheckClickOutside");
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_HandleAddToStage, { rt::A(event) });
}

// Off the stage the slide base hears none of the stage's keys and presses, and an armed click
// outside is dropped.
void qxSlideBase_HandleRemoveFromStage(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom stage = inStage(env, self);
    if (present(stage)) {
        unlisten(env, self, stage, "keyDown", "OnKeyPress");
        unlisten(env, self, stage, "keyUp", "OnKeyUp");
        unlisten(env, self, stage, "mouseDown", "CheckClickOutside");
        unlisten(env, self, stage, "mouseUp", "CheckClickOutsideComplete");
    }
    rt::setField(env, self, "m_arrOutside", nullObjectAtom);
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_HandleRemoveFromStage, { rt::A(event) });
}

// ---- keys ----

// The stage's keys, only for key triggers.
void qxSlideBase_InitKeyListeners(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom stage = inStage(env, self);
    if (!present(inEvents(env, self)) || !present(stage))
        return;
    if (countOf(env, eventsOfType(env, self, ClassNumber::qdEvtKeyPressed)) > 0
        || countOf(env, eventsOfType(env, self, ClassNumber::qdEvtAnyKeyPressed)) > 0) {
        listen(env, self, stage, "keyDown", "OnKeyPress");
        listen(env, self, stage, "keyUp", "OnKeyUp");
    }
}

void qxSlideBase_OnKeyPress(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom stage = inStage(env, self);
    if (!present(stage) || !event)
        return;
    Atom focus = rt::getProperty(env, stage, "focus");
    if (present(focus) && focus != me && !slideContains(env, me, focus))
        return;
    Atom e = event->toAtom();
    bool ctrl = rt::flag(env, e, "ctrlKey");
    bool shift = rt::flag(env, e, "shiftKey");
    bool alt = rt::flag(env, e, "altKey");
    int32_t code = atomToInt32(rt::getProperty(env, e, "keyCode"));
    Atom held = slideHeldKey(env, self);
    if (present(held) && tapestry::slides::intField(env, held, "KeyCode") >= 0 && rt::flag(env, held, "AltKey") == alt
        && rt::flag(env, held, "ShiftKey") == shift && rt::flag(env, held, "CtrlKey") == ctrl
        && tapestry::slides::intField(env, held, "KeyCode") == code)
        return;
    Atom key = rt::construct(env, ClassNumber::qxKeyActionEvent,
        { rt::textAtom(env, ""), me, rt::A(ctrl), rt::A(shift), rt::A(alt), rt::Ai(env, -1), rt::textAtom(env, "") });
    rt::setField(env, self, "m_oLastKeyEvent", key);
    if (code != 16 && code != 17) {
        rt::setProperty(env, key, "KeyCode", rt::Ai(env, code));
        rt::setProperty(env, key, "KeyValue", rt::textAtom(env, std::u16string(1, static_cast<char16_t>(code))));
    }
    rt::callMethod(
        env, me, "dispatchEvent", { rt::callMethod(env, key, "copy", { rt::textAtom(env, "onanykeypress") }) });
    rt::callMethod(env, me, "dispatchEvent", { rt::callMethod(env, key, "copy", { rt::textAtom(env, "onkeypress") }) });
}

void qxSlideBase_OnKeyUp(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    rt::setField(env, self, "m_oLastKeyEvent", nullObjectAtom);
}

int32_t qxSlideBase_LastKeyCode_get(SpriteObject* self, MethodEnv* env)
{
    Atom held = slideHeldKey(env, self);
    return present(held) ? tapestry::slides::intField(env, held, "KeyCode") : -1;
}
String* qxSlideBase_LastKeyValue_get(SpriteObject* self, MethodEnv* env)
{
    Atom held = slideHeldKey(env, self);
    return rt::newText(env, present(held) ? rt::textOf(env, rt::getProperty(env, held, "KeyValue")) : u"");
}
bool qxSlideBase_LastKeyCtrl_get(SpriteObject* self, MethodEnv* env)
{
    Atom held = slideHeldKey(env, self);
    return present(held) && rt::flag(env, held, "CtrlKey");
}
bool qxSlideBase_LastKeyShift_get(SpriteObject* self, MethodEnv* env)
{
    Atom held = slideHeldKey(env, self);
    return present(held) && rt::flag(env, held, "ShiftKey");
}
bool qxSlideBase_LastKeyAlt_get(SpriteObject* self, MethodEnv* env)
{
    Atom held = slideHeldKey(env, self);
    return present(held) && rt::flag(env, held, "AltKey");
}

// "[CTRL] + [SHIFT] + A": the modifiers held, then the key; names longer than one character are
// bracketed, and a code without a name is "#" and its number.
String* qxSlideBase_LastKeyCodeString_get(SpriteObject* self, MethodEnv* env)
{
    Atom held = slideHeldKey(env, self);
    std::u16string name;
    std::u16string prefix;
    if (present(held)) {
        name = nameOfCode(env, tapestry::slides::intField(env, held, "KeyCode"));
        if (name.size() > 1)
            name = u"[" + name + u"]";
        if (rt::flag(env, held, "CtrlKey"))
            prefix += u"[CTRL] + ";
        if (rt::flag(env, held, "ShiftKey"))
            prefix += u"[SHIFT] + ";
        if (rt::flag(env, held, "AltKey"))
            prefix += u"[ALT] + ";
    }
    std::u16string result = prefix + name;
    rt::trace(env, u"Value: " + result);
    return rt::newText(env, result);
}

// ---- clicks outside objects ----

void qxSlideBase_CheckClickOutside(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    Pos p = mouseIn(env, me);
    auto* f = tapestry::engine::spriteFields(self, env);
    if (!(p.x >= 0 && p.x <= f->m_nWidth && p.y >= 0 && p.y <= f->m_nHeight))
        return;
    Atom events = eventsOfType(env, self, ClassNumber::qdEvtOnClickOutsideObjects);
    for (uint32_t i = 0; i < countOf(env, events); ++i) {
        Atom event = rt::itemOf(env, events, i);
        if (!atomToBoolean(rt::callMethod(env, me, "IsOutsideEvent", { event })))
            continue;
        Atom armed = rt::field(env, self, "m_arrOutside");
        if (!present(armed)) {
            armed = rt::newArray(env);
            rt::setField(env, self, "m_arrOutside", armed);
        }
        rt::push(env, armed, event);
    }
    Atom stage = inStage(env, self);
    if (countOf(env, rt::field(env, self, "m_arrOutside")) > 0 && present(stage))
        listen(env, self, stage, "mouseUp", "CheckClickOutsideComplete");
}

void qxSlideBase_CheckClickOutsideComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom stage = inStage(env, self);
    if (present(stage))
        unlisten(env, self, stage, "mouseUp", "CheckClickOutsideComplete");
    Atom armed = rt::field(env, self, "m_arrOutside");
    for (uint32_t i = 0; i < countOf(env, armed); ++i) {
        Atom event = rt::itemOf(env, armed, i);
        if (!atomToBoolean(rt::callMethod(env, me, "IsOutsideEvent", { event })))
            continue;
        Atom fired = rt::construct(env, ClassNumber::qxExecuteActionEvent,
            { rt::textAtom(env, "qx_executeactions"), me, rt::getProperty(env, event, "actions"), nullObjectAtom,
                falseAtom, falseAtom });
        rt::callMethod(env, me, "dispatchEvent", { fired });
    }
    rt::setField(env, self, "m_arrOutside", nullObjectAtom);
}

// Outside when the pointer is over none of the named objects, no modal layer is open and the
// frame's link overlay is not under it; a zoomable picture under it is never outside.
bool qxSlideBase_IsOutsideEvent(SpriteObject* self, Atom event, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom under = rt::callMethod(env, me, "GetObjectUnderMouse");
    bool blocked = tapestry::slides::intField(env, me, "m_nModalCount") > 0
        || atomToBoolean(rt::callMethod(env, me, "MouseOnOverlay"));
    if (!present(under) || blocked)
        return !blocked;
    if (rt::isInstanceOf(env, under, tapestry::course::classFor(tapestry::course::EngineRole::Image))
        && present(rt::getProperty(env, under, "ZoomImage")))
        return false;
    Atom refs = present(event) ? rt::getProperty(env, event, "objects") : nullObjectAtom;
    for (uint32_t i = 0; i < countOf(env, refs); ++i) {
        Atom ref = rt::itemOf(env, refs, i);
        Atom value = present(ref) ? rt::getProperty(env, ref, "value") : nullObjectAtom;
        Atom named = rt::callMethod(
            env, me, "GetObjectByReference", { present(value) ? value : rt::textAtom(env, ""), trueAtom });
        if (!present(named) || !isObjectSprite(env, named))
            continue;
        if (named == under || slideContains(env, named, under))
            return false;
    }
    return true;
}

// ---- the pointer ----

Atom qxSlideBase_GetObjectUnderMouse(SpriteObject* self, MethodEnv* env)
{
    Atom stage = inStage(env, self);
    if (!present(stage))
        return nullObjectAtom;
    Atom point = rt::callMethod(env, inUtils(env), "GetMousePos", { stage });
    Atom under = rt::callMethod(env, stage, "getObjectsUnderPoint", { point });
    for (uint32_t i = countOf(env, under); i-- > 0;) {
        Atom at = rt::itemOf(env, under, i);
        while (present(at) && !isObjectSprite(env, at))
            at = rt::getProperty(env, at, "parent");
        if (!present(at))
            continue;
        if (rt::isInstanceOf(env, at, ClassNumber::qxStageObject)
            && !atomToBoolean(rt::callMethod(env, at, "CheckHitArea")))
            continue;
        return at;
    }
    return nullObjectAtom;
}

bool qxSlideBase_MouseOnOverlay(SpriteObject* self, MethodEnv* env)
{
    Atom stage = inStage(env, self);
    if (!present(stage))
        return false;
    Atom point = rt::callMethod(env, inUtils(env), "GetMousePos", { stage });
    Atom under = rt::callMethod(env, stage, "getObjectsUnderPoint", { point });
    bool found = false;
    for (uint32_t i = 0; i < countOf(env, under); ++i) {
        if (rt::textOf(env, rt::callMethod(env, rt::itemOf(env, under, i), "toString")) == u"[object wgLinkOverlay]")
            found = true;
    }
    return found;
}

void qxSlideBase_HandleBgMouse(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    std::u16string type = rt::textOf(env, rt::getProperty(env, event->toAtom(), "type"));
    const char* trigger = nullptr;
    if (type == u"click")
        trigger = "onrelease";
    else if (type == u"mouseDown")
        trigger = "onpress";
    else if (type == u"doubleClick")
        trigger = "ondoubleclick";
    else if (type == u"onrightpress")
        trigger = "onrightpress";
    else if (type == u"onrightrelease")
        trigger = "onrightrelease";
    if (trigger)
        dispatchAction(env, self->toAtom(), trigger, self->toAtom());
}

bool qxSlideBase_TriggerRightMouseDown(SpriteObject* self, MethodEnv* env)
{
    return rightMouse(env, self, "onrightpress", "HandleRightPress");
}
bool qxSlideBase_TriggerRightMouseUp(SpriteObject* self, MethodEnv* env)
{
    return rightMouse(env, self, "onrightrelease", "HandleRightRelease");
}

// The drop targets on the stage that take one of the dragged objects named.
ArrayObject* qxSlideBase_GetDragOverTargets(SpriteObject* self, Atom ids, MethodEnv* env)
{
    Atom result = rt::newArray(env);
    Atom objects = rt::field(env, self, "m_arrObjects");
    std::vector<Atom> names = present(ids) ? rt::keysOf(env, ids) : std::vector<Atom> {};
    for (uint32_t i = 0; i < countOf(env, objects); ++i) {
        Atom object = rt::itemOf(env, objects, i);
        if (!rt::isInstanceOf(env, object, ClassNumber::qxStageObject) || !rt::flag(env, object, "OnStage")
            || !(rt::flag(env, object, "DragOverEnabled") || rt::flag(env, object, "DropEnabled")))
            continue;
        Atom theirs = rt::getProperty(env, object, "DragCompleteIds");
        for (Atom name : names) {
            String* key = atomToString(env->core(), name);
            if (present(theirs) && rt::hasPublicMember(env, theirs, key)
                && present(rt::getPublicMember(env, theirs, key))) {
                rt::push(env, result, object);
                break;
            }
        }
    }
    return rt::objectOf<ArrayObject>(result);
}

// ---- focus ----

void qxSlideBase_AddFocusObject(SpriteObject*, Atom, MethodEnv*) { }
void qxSlideBase_SetTabOrder(SpriteObject* self, int32_t index, MethodEnv* env)
{
    tapestry::slides::setInt(env, self->toAtom(), "m_nTabIndex", index);
}
int32_t qxSlideBase_TabIndex_get(SpriteObject* self, MethodEnv* env)
{
    return tapestry::slides::intField(env, self->toAtom(), "m_nTabIndex");
}
void qxSlideBase_TabIndex_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    tapestry::slides::setInt(env, self->toAtom(), "m_nTabIndex", value);
}

void qxSlideBase_RemoveFocusObject(SpriteObject* self, Atom object, MethodEnv* env)
{
    Atom list = focusList(env, self);
    for (uint32_t i = 0; i < countOf(env, list); ++i) {
        if (rt::itemOf(env, list, i) == object) {
            rt::setField(env, self, "m_arrFocusObjects",
                rt::callMethod(env, inUtils(env), "RemoveArrayItem", { list, rt::Ai(env, static_cast<int32_t>(i)) }));
            return;
        }
    }
}

bool qxSlideBase_HasFocus(SpriteObject* self, MethodEnv* env) { return rt::flag(env, self->toAtom(), "m_bHasFocus"); }
bool qxSlideBase_IsFocusEnabled(SpriteObject* self, MethodEnv* env)
{
    return rt::flag(env, self->toAtom(), "m_bFocusEnabled") && rt::flag(env, self->toAtom(), "OnStage");
}
bool qxSlideBase_HasFocusChildren(SpriteObject* self, MethodEnv* env) { return hasList(env, self); }

bool qxSlideBase_SetFocus(SpriteObject* self, bool showRect, MethodEnv* env)
{
    Atom me = self->toAtom();
    setFocusIndex(env, self, 0);
    bool ok = true;
    if (rt::flag(env, me, "m_bFocusSelf"))
        rt::setProperty(env, me, "focusRect", trueAtom);
    else
        ok = call(env, me, "SetNextChildFocus", showRect);
    rt::setField(env, self, "m_bHasFocus", rt::A(ok));
    return ok;
}

bool qxSlideBase_SetLastFocus(SpriteObject* self, bool showRect, MethodEnv* env)
{
    Atom me = self->toAtom();
    bool ok = false;
    if (hasList(env, self)) {
        setFocusIndex(env, self, static_cast<int32_t>(countOf(env, focusList(env, self))) + 1);
        ok = call(env, me, "SetPreviousChildFocus", showRect);
    } else if (rt::flag(env, me, "m_bFocusSelf")) {
        setFocusIndex(env, self, 0);
        rt::setProperty(env, me, "focusRect", trueAtom);
        ok = true;
    }
    rt::setField(env, self, "m_bHasFocus", rt::A(ok));
    return ok;
}

bool qxSlideBase_SetNextChildFocus(SpriteObject* self, bool showRect, MethodEnv* env)
{
    Atom list = focusList(env, self);
    if (present(list)) {
        int32_t at = focusIndex(env, self);
        uint32_t count = countOf(env, list);
        if (at >= 1 && static_cast<uint32_t>(at) <= count) {
            Atom current = rt::itemOf(env, list, static_cast<uint32_t>(at - 1));
            if (atomToBoolean(rt::callMethod(env, current, "HasFocusChildren"))
                && call(env, current, "SetNextChildFocus", showRect))
                return true;
        }
        for (uint32_t i = static_cast<uint32_t>(std::max(at, 0)); i < count; ++i) {
            Atom entry = rt::itemOf(env, list, i);
            if (!atomToBoolean(rt::callMethod(env, entry, "IsFocusEnabled")))
                continue;
            if (call(env, entry, "SetFocus", showRect)) {
                setFocusIndex(env, self, static_cast<int32_t>(i) + 1);
                return true;
            }
            break;
        }
    }
    setFocusIndex(env, self, 0);
    return false;
}

bool qxSlideBase_SetPreviousChildFocus(SpriteObject* self, bool showRect, MethodEnv* env)
{
    Atom list = focusList(env, self);
    if (!present(list))
        return false;
    int32_t at = focusIndex(env, self);
    uint32_t count = countOf(env, list);
    if (at >= 1 && static_cast<uint32_t>(at) <= count) {
        Atom current = rt::itemOf(env, list, static_cast<uint32_t>(at - 1));
        if (atomToBoolean(rt::callMethod(env, current, "HasFocusChildren"))
            && call(env, current, "SetPreviousChildFocus", showRect))
            return true;
    }
    for (int32_t position = std::min<int32_t>(at - 1, static_cast<int32_t>(count)); position >= 1; --position) {
        Atom entry = rt::itemOf(env, list, static_cast<uint32_t>(position - 1));
        if (!atomToBoolean(rt::callMethod(env, entry, "IsFocusEnabled")))
            continue;
        if (call(env, entry, "SetLastFocus", showRect)) {
            setFocusIndex(env, self, position);
            return true;
        }
    }
    return false;
}

} // namespace mvmplus::courseplayer::compiled
