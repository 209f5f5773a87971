// qxSlideBase's input: the key held on the stage (its repeats ignored) as "onanykeypress" and
// "onkeypress" with a readable name, clicks outside named objects armed by the press and fired by
// the release, what is under the pointer, the background's and the right button's trigger events,
// the drop targets a dragged object is over, and the focus chain with its tab index.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Slots/Array.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Ids/wgIFocusObject.h"
#include "generated/courseplayer/engine/Slots/qxSlideBase.h"
#include "generated/courseplayer/engine/qxSlideBase.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdEvent.h"
#include "generated/courseplayer/model/Ids/qdEvtAnyKeyPressed.h"
#include "generated/courseplayer/model/Ids/qdEvtKeyPressed.h"
#include "generated/courseplayer/model/Ids/qdEvtOnClickOutsideObjects.h"
#include "generated/courseplayer/model/Ids/qdNamedValueRef.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Slots/qdEvent.h"
#include "generated/courseplayer/model/Slots/qdEvtOnClickOutsideObjects.h"
#include "generated/courseplayer/model/Slots/qdNamedValueRef.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxKeyActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace triggers = tapestry::triggers;

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

Atom inStage(MethodEnv* env, BaseObject* self)
{
    return kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
}
Atom inEvents(MethodEnv* env, BaseObject* self)
{
    return kit::fieldIfAny(
        env, slideBaseFields(env, self)->m_dataSlideBase, TAPESTRY_SLOT(qdObjectInstanceSlots, events));
}

// The slide's events of one data class, in data order (an empty list without events).
template <class L> Atom eventsOfType(MethodEnv* env, BaseObject* self, const mvmplus::ClassRef<L>& type)
{
    Atom events = inEvents(env, self);
    if (!present(events))
        return nullObjectAtom;
    return kit::callStatic(
        env, Member::qdDataUtils_static_FilterVectorByType, events, kit::classOf(env, type)->toAtom());
}

uint32_t countOf(MethodEnv* env, Atom list) { return present(list) ? kit::lengthOf(env, list) : 0; }

struct Pos {
    double x = 0;
    double y = 0;
};
Pos mouseIn(MethodEnv* env, Atom object)
{
    Atom point = kit::callStatic(env, Member::qxUtils_static_GetMousePos, object);
    return { kit::toNumber(kit::fieldOf(env, point, TAPESTRY_SLOT(api::PointInstanceSlots, x))),
        kit::toNumber(kit::fieldOf(env, point, TAPESTRY_SLOT(api::PointInstanceSlots, y))) };
}

Atom slideHeldKey(MethodEnv* env, BaseObject* self) { return slideBaseFields(env, self)->m_oLastKeyEvent; }

std::u16string nameOfCode(MethodEnv* env, int32_t code)
{
    if (code >= 48 && code <= 90)
        return std::u16string(1, static_cast<char16_t>(code));
    Atom lookup = kit::statics<qxUtilsClassSlots>(env)->KEY_LOOKUP;
    String* key = kit::newText(env, std::to_string(code).c_str());
    if (present(lookup) && kit::hasDynamicProperty(env, lookup, key)) {
        Atom name = kit::dynamicProperty(env, lookup, key);
        if (present(name))
            return kit::textOf(env, name);
    }
    return u"#" + kit::u(std::to_string(code).c_str());
}

bool isObjectSprite(MethodEnv* env, Atom value) { return kit::isInstanceOf(env, value, ClassNumber::qxObjectSprite); }

bool slideContains(MethodEnv* env, Atom container, Atom object)
{
    return present(object) && present(container)
        && kit::answers(env, api::Member::DisplayObjectContainer_contains, container)
        && atomToBoolean(kit::call(env, api::Member::DisplayObjectContainer_contains, container, object));
}

template <class Method> bool rightMouse(MethodEnv* env, SpriteObject* self, const char* type, const Method& handler)
{
    Atom me = self->toAtom();
    Pos p = mouseIn(env, me);
    auto* f = tapestry::engine::spriteFields(self, env);
    if (!(p.x > 0 && p.x < f->m_nWidth && p.y > 0 && p.y < f->m_nHeight))
        return false;
    Atom objects = kit::A(slideBaseFields(env, self)->m_arrObjects);
    if (present(objects)) {
        Atom sorted = kit::call(env, builtin::Member::Array_concat, objects);
        builtin::ArrayClassSlots* arrays = kit::statics<builtin::ArrayClassSlots>(env);
        int32_t flags = static_cast<int32_t>(arrays->NUMERIC | arrays->DESCENDING);
        kit::call(env, builtin::Member::Array_sortOn, sorted, kit::textAtom(env, "Depth"), kit::Ai(env, flags));
        for (uint32_t i = 0; i < kit::lengthOf(env, sorted); ++i) {
            Atom object = kit::itemOf(env, sorted, i);
            if (!present(object) || !atomToBoolean(kit::get(env, Member::qxStageObject_RightMouseEnabled, object)))
                continue;
            Atom event = kit::construct(env, api::Type::Event, kit::textAtom(env, type));
            if (atomToBoolean(kit::call(env, handler, object, event)))
                return true;
        }
    }
    Atom event = kit::construct(env, api::Type::Event, kit::textAtom(env, type));
    kit::call(env, Member::qxSlideBase_HandleBgMouse, me, event);
    return true;
}

Atom focusList(MethodEnv* env, BaseObject* self) { return kit::A(slideBaseFields(env, self)->m_arrFocusObjects); }
int32_t focusIndex(MethodEnv* env, BaseObject* self) { return slideBaseFields(env, self)->m_nFocusIndex; }
void setFocusIndex(MethodEnv* env, BaseObject* self, int32_t value)
{
    slideBaseFields(env, self)->m_nFocusIndex = value;
}
bool hasList(MethodEnv* env, BaseObject* self) { return countOf(env, focusList(env, self)) > 0; }

} // namespace

// ---- on the stage ----

// The stage's keys for key triggers, its presses for click-outside triggers; then the object
// sprite's own handler.
void qxSlideBase_HandleAddToStage(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    kit::call(env, Member::qxSlideBase_InitKeyListeners, self->toAtom());
    Atom stage = inStage(env, self);
    Atom events = inEvents(env, self);
    if (present(stage) && present(events)
        && present(kit::callStatic(env, Member::qdDataUtils_static_GetInstanceByAttr, events,
            kit::textAtom(env, "nodeName"), kit::textAtom(env, "onclickoutsideobjects"))))
        listen(env, self, stage, "mouseDown", Member::qxSlideBase_CheckClickOutside);
    kit::callSuper(env, Member::qxSprite_HandleAddToStage, self, kit::A(event));
}

// Off the stage the slide base hears none of the stage's keys and presses, and an armed click
// outside is dropped.
void qxSlideBase_HandleRemoveFromStage(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom stage = inStage(env, self);
    if (present(stage)) {
        unlisten(env, self, stage, "keyDown", Member::qxSlideBase_OnKeyPress);
        unlisten(env, self, stage, "keyUp", Member::qxSlideBase_OnKeyUp);
        unlisten(env, self, stage, "mouseDown", Member::qxSlideBase_CheckClickOutside);
        unlisten(env, self, stage, "mouseUp", Member::qxSlideBase_CheckClickOutsideComplete);
    }
    kit::storeObject(self, &slideBaseFields(env, self)->m_arrOutside, nullptr);
    kit::callSuper(env, Member::qxSprite_HandleRemoveFromStage, self, kit::A(event));
}

// ---- keys ----

// The stage's keys, only for key triggers.
void qxSlideBase_InitKeyListeners(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom stage = inStage(env, self);
    if (!present(inEvents(env, self)) || !present(stage))
        return;
    if (countOf(env, eventsOfType(env, self, Type::qdEvtKeyPressed)) > 0
        || countOf(env, eventsOfType(env, self, Type::qdEvtAnyKeyPressed)) > 0) {
        listen(env, self, stage, "keyDown", Member::qxSlideBase_OnKeyPress);
        listen(env, self, stage, "keyUp", Member::qxSlideBase_OnKeyUp);
    }
}

void qxSlideBase_OnKeyPress(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom stage = inStage(env, self);
    if (!present(stage) || !event)
        return;
    Atom focus = kit::get(env, api::Member::Stage_focus, stage);
    if (present(focus) && focus != me && !slideContains(env, me, focus))
        return;
    Atom e = event->toAtom();
    bool ctrl = atomToBoolean(kit::get(env, api::Member::KeyboardEvent_ctrlKey, e));
    bool shift = atomToBoolean(kit::get(env, api::Member::KeyboardEvent_shiftKey, e));
    bool alt = atomToBoolean(kit::get(env, api::Member::KeyboardEvent_altKey, e));
    int32_t code = atomToInt32(kit::get(env, api::Member::KeyboardEvent_keyCode, e));
    Atom held = slideHeldKey(env, self);
    if (present(held) && atomToInt32(kit::get(env, Member::qxKeyActionEvent_KeyCode, held)) >= 0
        && atomToBoolean(kit::get(env, Member::qxKeyActionEvent_AltKey, held)) == alt
        && atomToBoolean(kit::get(env, Member::qxKeyActionEvent_ShiftKey, held)) == shift
        && atomToBoolean(kit::get(env, Member::qxKeyActionEvent_CtrlKey, held)) == ctrl
        && atomToInt32(kit::get(env, Member::qxKeyActionEvent_KeyCode, held)) == code)
        return;
    Atom key = kit::construct(env, Type::qxKeyActionEvent, kit::textAtom(env, ""), me, kit::A(ctrl), kit::A(shift),
        kit::A(alt), kit::Ai(env, -1), kit::textAtom(env, ""));
    kit::storeCoerced(self, &slideBaseFields(env, self)->m_oLastKeyEvent, key);
    if (code != 16 && code != 17) {
        kit::set(env, Member::qxKeyActionEvent_KeyCode, key, kit::Ai(env, code));
        kit::set(env, Member::qxKeyActionEvent_KeyValue, key,
            kit::textAtom(env, std::u16string(1, static_cast<char16_t>(code))));
    }
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, me,
        kit::call(env, Member::qxKeyActionEvent_copy, key, kit::textAtom(env, "onanykeypress")));
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, me,
        kit::call(env, Member::qxKeyActionEvent_copy, key, kit::textAtom(env, "onkeypress")));
}

void qxSlideBase_OnKeyUp(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    kit::storeAtom(self, &slideBaseFields(env, self)->m_oLastKeyEvent, nullObjectAtom);
}

int32_t qxSlideBase_LastKeyCode_get(SpriteObject* self, MethodEnv* env)
{
    Atom held = slideHeldKey(env, self);
    return present(held) ? atomToInt32(kit::get(env, Member::qxKeyActionEvent_KeyCode, held)) : -1;
}
String* qxSlideBase_LastKeyValue_get(SpriteObject* self, MethodEnv* env)
{
    Atom held = slideHeldKey(env, self);
    return kit::newText(
        env, present(held) ? kit::textOf(env, kit::get(env, Member::qxKeyActionEvent_KeyValue, held)) : u"");
}
bool qxSlideBase_LastKeyCtrl_get(SpriteObject* self, MethodEnv* env)
{
    Atom held = slideHeldKey(env, self);
    return present(held) && atomToBoolean(kit::get(env, Member::qxKeyActionEvent_CtrlKey, held));
}
bool qxSlideBase_LastKeyShift_get(SpriteObject* self, MethodEnv* env)
{
    Atom held = slideHeldKey(env, self);
    return present(held) && atomToBoolean(kit::get(env, Member::qxKeyActionEvent_ShiftKey, held));
}
bool qxSlideBase_LastKeyAlt_get(SpriteObject* self, MethodEnv* env)
{
    Atom held = slideHeldKey(env, self);
    return present(held) && atomToBoolean(kit::get(env, Member::qxKeyActionEvent_AltKey, held));
}

// "[CTRL] + [SHIFT] + A": the modifiers held, then the key; names longer than one character are
// bracketed, and a code without a name is "#" and its number.
String* qxSlideBase_LastKeyCodeString_get(SpriteObject* self, MethodEnv* env)
{
    Atom held = slideHeldKey(env, self);
    std::u16string name;
    std::u16string prefix;
    if (present(held)) {
        name = nameOfCode(env, atomToInt32(kit::get(env, Member::qxKeyActionEvent_KeyCode, held)));
        if (name.size() > 1)
            name = u"[" + name + u"]";
        if (atomToBoolean(kit::get(env, Member::qxKeyActionEvent_CtrlKey, held)))
            prefix += u"[CTRL] + ";
        if (atomToBoolean(kit::get(env, Member::qxKeyActionEvent_ShiftKey, held)))
            prefix += u"[SHIFT] + ";
        if (atomToBoolean(kit::get(env, Member::qxKeyActionEvent_AltKey, held)))
            prefix += u"[ALT] + ";
    }
    std::u16string result = prefix + name;
    triggers::trace(env, u"Value: " + result);
    return kit::newText(env, result);
}

// ---- clicks outside objects ----

void qxSlideBase_CheckClickOutside(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    Pos p = mouseIn(env, me);
    auto* f = tapestry::engine::spriteFields(self, env);
    if (!(p.x >= 0 && p.x <= f->m_nWidth && p.y >= 0 && p.y <= f->m_nHeight))
        return;
    Atom events = eventsOfType(env, self, Type::qdEvtOnClickOutsideObjects);
    for (uint32_t i = 0; i < countOf(env, events); ++i) {
        Atom event = kit::itemOf(env, events, i);
        if (!atomToBoolean(kit::call(env, Member::qxSlideBase_IsOutsideEvent, me, event)))
            continue;
        Atom armed = kit::A(slideBaseFields(env, self)->m_arrOutside);
        if (!present(armed)) {
            armed = kit::newArray(env);
            kit::store(self, &slideBaseFields(env, self)->m_arrOutside, armed);
        }
        kit::push(env, armed, event);
    }
    Atom stage = inStage(env, self);
    if (countOf(env, kit::A(slideBaseFields(env, self)->m_arrOutside)) > 0 && present(stage))
        listen(env, self, stage, "mouseUp", Member::qxSlideBase_CheckClickOutsideComplete);
}

void qxSlideBase_CheckClickOutsideComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom stage = inStage(env, self);
    if (present(stage))
        unlisten(env, self, stage, "mouseUp", Member::qxSlideBase_CheckClickOutsideComplete);
    Atom armed = kit::A(slideBaseFields(env, self)->m_arrOutside);
    for (uint32_t i = 0; i < countOf(env, armed); ++i) {
        Atom event = kit::itemOf(env, armed, i);
        if (!atomToBoolean(kit::call(env, Member::qxSlideBase_IsOutsideEvent, me, event)))
            continue;
        Atom fired = kit::construct(env, Type::qxExecuteActionEvent, kit::textAtom(env, "qx_executeactions"), me,
            kit::fieldOf(env, event, TAPESTRY_SLOT(qdEventInstanceSlots, actions)), nullObjectAtom, falseAtom,
            falseAtom);
        kit::call(env, api::Member::EventDispatcher_dispatchEvent, me, fired);
    }
    kit::storeObject(self, &slideBaseFields(env, self)->m_arrOutside, nullptr);
}

// Outside when the pointer is over none of the named objects, no modal layer is open and the
// frame's link overlay is not under it; a zoomable picture under it is never outside.
bool qxSlideBase_IsOutsideEvent(SpriteObject* self, Atom event, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom under = kit::call(env, Member::qxSlideBase_GetObjectUnderMouse, me);
    bool blocked = slideBaseFields(env, self)->m_nModalCount > 0
        || atomToBoolean(kit::call(env, Member::qxSlideBase_MouseOnOverlay, me));
    if (!present(under) || blocked)
        return !blocked;
    if (kit::isInstanceOf(env, under, tapestry::course::classFor(tapestry::course::EngineRole::Image))
        && present(kit::getAbove(env, under, "ZoomImage")))
        return false;
    Atom refs = present(event)
        ? kit::fieldOf(env, event, TAPESTRY_SLOT(qdEvtOnClickOutsideObjectsInstanceSlots, objects))
        : nullObjectAtom;
    for (uint32_t i = 0; i < countOf(env, refs); ++i) {
        Atom ref = kit::itemOf(env, refs, i);
        Atom value = present(ref) ? kit::fieldOf(env, ref, TAPESTRY_SLOT(qdNamedValueRefInstanceSlots, value))
                                  : nullObjectAtom;
        Atom named = kit::call(env, Member::qxObjectSprite_GetObjectByReference, me,
            present(value) ? value : kit::textAtom(env, ""), trueAtom);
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
    Atom point = kit::callStatic(env, Member::qxUtils_static_GetMousePos, stage);
    Atom under = kit::call(env, api::Member::DisplayObjectContainer_getObjectsUnderPoint, stage, point);
    for (uint32_t i = countOf(env, under); i-- > 0;) {
        Atom at = kit::itemOf(env, under, i);
        while (present(at) && !isObjectSprite(env, at))
            at = kit::get(env, api::Member::DisplayObject_parent, at);
        if (!present(at))
            continue;
        if (kit::isInstanceOf(env, at, ClassNumber::qxStageObject)
            && !atomToBoolean(kit::call(env, Member::qxStageObject_CheckHitArea, at)))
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
    Atom point = kit::callStatic(env, Member::qxUtils_static_GetMousePos, stage);
    Atom under = kit::call(env, api::Member::DisplayObjectContainer_getObjectsUnderPoint, stage, point);
    bool found = false;
    for (uint32_t i = 0; i < countOf(env, under); ++i) {
        if (kit::textOf(env, kit::call(env, api::Member::EventDispatcher_toString, kit::itemOf(env, under, i)))
            == u"[object wgLinkOverlay]")
            found = true;
    }
    return found;
}

void qxSlideBase_HandleBgMouse(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    std::u16string type = kit::textOf(env, kit::get(env, api::Member::Event_type, event->toAtom()));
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
    return rightMouse(env, self, "onrightpress", Member::qxStageObject_HandleRightPress);
}
bool qxSlideBase_TriggerRightMouseUp(SpriteObject* self, MethodEnv* env)
{
    return rightMouse(env, self, "onrightrelease", Member::qxStageObject_HandleRightRelease);
}

// The drop targets on the stage that take one of the dragged objects named.
ArrayObject* qxSlideBase_GetDragOverTargets(SpriteObject* self, Atom ids, MethodEnv* env)
{
    Atom result = kit::newArray(env);
    Atom objects = kit::A(slideBaseFields(env, self)->m_arrObjects);
    std::vector<Atom> names = present(ids) ? kit::keysOf(env, ids) : std::vector<Atom> {};
    for (uint32_t i = 0; i < countOf(env, objects); ++i) {
        Atom object = kit::itemOf(env, objects, i);
        if (!kit::isInstanceOf(env, object, ClassNumber::qxStageObject)
            || !atomToBoolean(kit::get(env, Member::qxSprite_OnStage, object))
            || !(atomToBoolean(kit::get(env, Member::qxStageObject_DragOverEnabled, object))
                || atomToBoolean(kit::get(env, Member::qxStageObject_DropEnabled, object))))
            continue;
        Atom theirs = kit::get(env, Member::qxStageObject_DragCompleteIds, object);
        for (Atom name : names) {
            String* key = atomToString(env->core(), name);
            if (present(theirs) && kit::hasDynamicProperty(env, theirs, key)
                && present(kit::dynamicProperty(env, theirs, key))) {
                kit::push(env, result, object);
                break;
            }
        }
    }
    return kit::objectOf<ArrayObject>(result);
}

// ---- focus ----

void qxSlideBase_AddFocusObject(SpriteObject*, Atom, MethodEnv*) { }
void qxSlideBase_SetTabOrder(SpriteObject* self, int32_t index, MethodEnv* env)
{
    slideBaseFields(env, self)->m_nTabIndex = index;
}
int32_t qxSlideBase_TabIndex_get(SpriteObject* self, MethodEnv* env) { return slideBaseFields(env, self)->m_nTabIndex; }
void qxSlideBase_TabIndex_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    slideBaseFields(env, self)->m_nTabIndex = value;
}

void qxSlideBase_RemoveFocusObject(SpriteObject* self, Atom object, MethodEnv* env)
{
    Atom list = focusList(env, self);
    for (uint32_t i = 0; i < countOf(env, list); ++i) {
        if (kit::itemOf(env, list, i) == object) {
            kit::store(self, &slideBaseFields(env, self)->m_arrFocusObjects,
                kit::callStatic(
                    env, Member::qxUtils_static_RemoveArrayItem, list, kit::Ai(env, static_cast<int32_t>(i))));
            return;
        }
    }
}

bool qxSlideBase_HasFocus(SpriteObject* self, MethodEnv* env) { return slideBaseFields(env, self)->m_bHasFocus; }
bool qxSlideBase_IsFocusEnabled(SpriteObject* self, MethodEnv* env)
{
    return slideBaseFields(env, self)->m_bFocusEnabled
        && atomToBoolean(kit::get(env, Member::qxSprite_OnStage, self->toAtom()));
}
bool qxSlideBase_HasFocusChildren(SpriteObject* self, MethodEnv* env) { return hasList(env, self); }

bool qxSlideBase_SetFocus(SpriteObject* self, bool showRect, MethodEnv* env)
{
    Atom me = self->toAtom();
    setFocusIndex(env, self, 0);
    bool ok = true;
    if (slideBaseFields(env, self)->m_bFocusSelf)
        kit::set(env, api::Member::InteractiveObject_focusRect, me, trueAtom);
    else
        ok = atomToBoolean(kit::call(env, Member::qxSlideBase_SetNextChildFocus, me, kit::A(showRect)));
    slideBaseFields(env, self)->m_bHasFocus = ok;
    return ok;
}

bool qxSlideBase_SetLastFocus(SpriteObject* self, bool showRect, MethodEnv* env)
{
    Atom me = self->toAtom();
    bool ok = false;
    if (hasList(env, self)) {
        setFocusIndex(env, self, static_cast<int32_t>(countOf(env, focusList(env, self))) + 1);
        ok = atomToBoolean(kit::call(env, Member::qxSlideBase_SetPreviousChildFocus, me, kit::A(showRect)));
    } else if (slideBaseFields(env, self)->m_bFocusSelf) {
        setFocusIndex(env, self, 0);
        kit::set(env, api::Member::InteractiveObject_focusRect, me, trueAtom);
        ok = true;
    }
    slideBaseFields(env, self)->m_bHasFocus = ok;
    return ok;
}

bool qxSlideBase_SetNextChildFocus(SpriteObject* self, bool showRect, MethodEnv* env)
{
    Atom list = focusList(env, self);
    if (present(list)) {
        int32_t at = focusIndex(env, self);
        uint32_t count = countOf(env, list);
        if (at >= 1 && static_cast<uint32_t>(at) <= count) {
            Atom current = kit::itemOf(env, list, static_cast<uint32_t>(at - 1));
            if (atomToBoolean(kit::call(env, Member::wgIFocusObject_HasFocusChildren, current))
                && atomToBoolean(kit::call(env, Member::wgIFocusObject_SetNextChildFocus, current, kit::A(showRect))))
                return true;
        }
        for (uint32_t i = static_cast<uint32_t>(std::max(at, 0)); i < count; ++i) {
            Atom entry = kit::itemOf(env, list, i);
            if (!atomToBoolean(kit::call(env, Member::wgIFocusObject_IsFocusEnabled, entry)))
                continue;
            if (atomToBoolean(kit::call(env, Member::wgIFocusObject_SetFocus, entry, kit::A(showRect)))) {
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
        Atom current = kit::itemOf(env, list, static_cast<uint32_t>(at - 1));
        if (atomToBoolean(kit::call(env, Member::wgIFocusObject_HasFocusChildren, current))
            && atomToBoolean(kit::call(env, Member::wgIFocusObject_SetPreviousChildFocus, current, kit::A(showRect))))
            return true;
    }
    for (int32_t position = std::min<int32_t>(at - 1, static_cast<int32_t>(count)); position >= 1; --position) {
        Atom entry = kit::itemOf(env, list, static_cast<uint32_t>(position - 1));
        if (!atomToBoolean(kit::call(env, Member::wgIFocusObject_IsFocusEnabled, entry)))
            continue;
        if (atomToBoolean(kit::call(env, Member::wgIFocusObject_SetLastFocus, entry, kit::A(showRect)))) {
            setFocusIndex(env, self, position);
            return true;
        }
    }
    return false;
}

} // namespace mvmplus::courseplayer::compiled
