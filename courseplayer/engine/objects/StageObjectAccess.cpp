// qxStageObject: key triggers with the held key kept (repeats of it fire nothing), the Space and
// Enter default action, the focus triggers and the tab settings of the click area; the answers to
// the screen reader (name, value, role, state, location, children, default action).

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/courseplayer/engine/Ids/qxAcc.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/qxStageObject.h"
#include "generated/courseplayer/triggers/Ids/qxKeyActionEvent.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::boolField;
using so::present;
using tapestry::SpriteObject;

constexpr int32_t kShiftKey = 16;
constexpr int32_t kControlKey = 17;
constexpr int32_t kSpaceKey = 32;
constexpr int32_t kEnterKey = 13;

Atom heldKey(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_oLastKeyEvent"); }

bool eventFlag(MethodEnv* env, tapestry::EventObject* event, const char* name)
{
    return so::boolOf(rt::getProperty(env, event->toAtom(), name));
}

Atom accChild(MethodEnv* env, SpriteObject* self, uint32_t id)
{
    Atom child = tapestry::engine::callVirtual(
        env, self->toAtom(), Dispatch::qxStageObject_GetAccChildByIndex, { rt::Ai(env, int32_t(id)) });
    return present(child) ? child : nullObjectAtom;
}

Atom accImplOf(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_accImpl"); }

} // namespace

// ---- keys ----

void qxStageObject_OnKeyPress(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    if (!event || !present(stage) || !present(rt::getProperty(env, stage, "focus")))
        return;
    bool ctrl = eventFlag(env, event, "ctrlKey"), shift = eventFlag(env, event, "shiftKey"),
         alt = eventFlag(env, event, "altKey");
    double code = rt::toNumber(rt::getProperty(env, event->toAtom(), "keyCode"));
    Atom last = heldKey(env, self);
    if (present(last)) {
        double lastCode = rt::toNumber(rt::getProperty(env, last, "KeyCode"));
        // The same key, still held; a key code of -1 (a modifier alone) never counts as held.
        if (alt == rt::flag(env, last, "AltKey") && shift == rt::flag(env, last, "ShiftKey")
            && ctrl == rt::flag(env, last, "CtrlKey") && code == lastCode && lastCode >= 0)
            return;
    }
    Atom key = rt::construct(env, ClassNumber::qxKeyActionEvent,
        { rt::textAtom(env, ""), self->toAtom(), rt::A(ctrl), rt::A(shift), rt::A(alt), rt::Ai(env, -1),
            rt::textAtom(env, "") });
    rt::setField(env, self, "m_oLastKeyEvent", key);
    rt::setProperty(env, key, "KeyCode", rt::Ai(env, -1));
    rt::setProperty(env, key, "KeyValue", rt::textAtom(env, ""));
    if (code != kShiftKey && code != kControlKey) {
        rt::setProperty(env, key, "KeyCode", rt::num(env, code));
        char16_t unit = static_cast<char16_t>(static_cast<uint32_t>(code) & 0xFFFF);
        rt::setProperty(env, key, "KeyValue", rt::textAtom(env, std::u16string(1, unit)));
    }
    for (const char* type : { "onanykeypress", "onkeypress" })
        rt::callMethod(
            env, self->toAtom(), "dispatchEvent", { rt::callMethod(env, key, "copy", { rt::textAtom(env, type) }) });
}

void qxStageObject_OnKeyUp(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    rt::setField(env, self, "m_oLastKeyEvent", nullObjectAtom);
}

void qxStageObject_HandleKeyDown(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    double code = rt::toNumber(rt::getProperty(env, event->toAtom(), "keyCode"));
    if (code != kSpaceKey && code != kEnterKey)
        return;
    std::u16string action = so::textOf(env, rt::field(env, self, "m_strDefaultAction"));
    if (!action.empty())
        so::dispatchAction(env, self, std::string(action.begin(), action.end()).c_str());
}

int32_t qxStageObject_LastKeyCode_get(SpriteObject* self, MethodEnv* env)
{
    Atom last = heldKey(env, self);
    return present(last) ? so::intOf(rt::getProperty(env, last, "KeyCode"), -1) : -1;
}

String* qxStageObject_LastKeyValue_get(SpriteObject* self, MethodEnv* env)
{
    Atom last = heldKey(env, self);
    return rt::newText(env, present(last) ? so::textOf(env, rt::getProperty(env, last, "KeyValue")) : u"");
}

bool qxStageObject_LastKeyCtrl_get(SpriteObject* self, MethodEnv* env)
{
    Atom last = heldKey(env, self);
    return present(last) && rt::flag(env, last, "CtrlKey");
}

bool qxStageObject_LastKeyShift_get(SpriteObject* self, MethodEnv* env)
{
    Atom last = heldKey(env, self);
    return present(last) && rt::flag(env, last, "ShiftKey");
}

bool qxStageObject_LastKeyAlt_get(SpriteObject* self, MethodEnv* env)
{
    Atom last = heldKey(env, self);
    return present(last) && rt::flag(env, last, "AltKey");
}

// ---- focus and tab order ----

void qxStageObject_DoReceivedFocus(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    so::dispatchAction(env, self, "onreceivefocus");
}

void qxStageObject_DoLoseFocus(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    so::dispatchAction(env, self, "onlosefocus");
}

bool qxStageObject_SetFocus(SpriteObject*, bool, MethodEnv*) { return true; }

int32_t qxStageObject_TabIndex_get(SpriteObject* self, MethodEnv* env)
{
    return so::intField(env, self, "m_nTabIndex");
}

void qxStageObject_TabIndex_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    so::setInt(env, self, "m_nTabIndex", value);
}

bool qxStageObject_TabEnabled_get(SpriteObject* self, MethodEnv* env) { return boolField(env, self, "m_bTabEnabled"); }

void qxStageObject_TabEnabled_set(SpriteObject* self, bool value, MethodEnv* env)
{
    so::setBool(env, self, "m_bTabEnabled", value);
    Atom click = rt::field(env, self, "m_spClickArea");
    if (!present(click))
        return;
    bool supported = boolField(env, self, "m_bTabSupported");
    rt::setProperty(env, click, "tabChildren", rt::A(supported && value));
    rt::setProperty(env, click, "tabEnabled", rt::A(supported && boolField(env, self, "m_bTabEnabled")));
}

bool qxStageObject_IsTabSupported_get(SpriteObject* self, MethodEnv* env)
{
    return boolField(env, self, "m_bTabSupported");
}

// ---- accessibility ----

void qxStageObject_SetAccProperties(SpriteObject* self, String* name, uint32_t role, String* defaultAction,
    tapestry::RectangleObject* location, bool noImplementation, MethodEnv* env)
{
    if (!boolField(env, self, "m_bTabSupported"))
        return;
    rt::setField(env, self, "m_strAccName", rt::A(name));
    rt::setField(env, self, "m_nAccRole", mvmplus::uintAtom(env->core(), role));
    rt::setField(env, self, "m_strAccDefaultAction", rt::A(defaultAction));
    rt::setField(env, self, "m_rectAccLocation", rt::A(location));
    if (noImplementation)
        return;
    Atom accessibility = rt::definitionIfAny(env, "lumen.accessibility", "Accessibility");
    if (!atomIsObject(accessibility) || !rt::flag(env, accessibility, "active"))
        return;
    Atom impl = rt::construct(env, ClassNumber::qxAcc, { self->toAtom() });
    rt::setField(env, self, "m_accImpl", impl);
    rt::setProperty(env, self->toAtom(), "accessibilityImplementation", impl);
}

String* qxStageObject_AccName_get(SpriteObject* self, MethodEnv* env)
{
    Atom name = rt::field(env, self, "m_strAccName");
    return present(name) ? rt::newText(env, rt::textOf(env, name)) : nullptr;
}

void qxStageObject_AccName_set(SpriteObject* self, String* value, MethodEnv* env)
{
    Atom current = rt::field(env, self, "m_strAccName");
    bool same = value ? present(current) && rt::textOf(env, current) == rt::units(value) : !present(current);
    if (same)
        return;
    // A single character is read as a word.
    Atom stored = rt::A(value);
    if (value && rt::units(value).size() == 1)
        stored = rt::textAtom(env, rt::units(value) + u".");
    rt::setField(env, self, "m_strAccName", stored);
    Atom impl = accImplOf(env, self);
    if (present(impl))
        rt::callMethod(env, impl, "NotifyNameChanged", { rt::Ai(env, 0) });
}

String* qxStageObject_AccValue_get(SpriteObject* self, MethodEnv* env)
{
    Atom value = rt::field(env, self, "m_strAccValue");
    return present(value) ? rt::newText(env, rt::textOf(env, value)) : nullptr;
}

void qxStageObject_AccValue_set(SpriteObject* self, String* value, MethodEnv* env)
{
    Atom current = rt::field(env, self, "m_strAccValue");
    bool same = value ? present(current) && rt::textOf(env, current) == rt::units(value) : !present(current);
    if (same)
        return;
    rt::setField(env, self, "m_strAccValue", rt::A(value));
    Atom impl = accImplOf(env, self);
    if (present(impl))
        rt::callMethod(env, impl, "NotifyValueChanged", { rt::Ai(env, 0) });
}

uint32_t qxStageObject_AccState_get(SpriteObject* self, MethodEnv* env)
{
    return atomToUint32(rt::field(env, self, "m_nAccState"));
}

void qxStageObject_AccState_set(SpriteObject* self, uint32_t value, MethodEnv* env)
{
    rt::setField(env, self, "m_nAccState", mvmplus::uintAtom(env->core(), value));
}

Atom qxStageObject_AccImpl_get(SpriteObject* self, MethodEnv* env) { return accImplOf(env, self); }

void qxStageObject_AccImpl_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    rt::setField(env, self, "m_accImpl", value);
}

String* qxStageObject_GetAccName(SpriteObject* self, uint32_t child, MethodEnv* env)
{
    if (child != 0) {
        Atom c = accChild(env, self, child);
        return present(c) ? rt::newText(env, so::textOf(env, rt::callMethod(env, c, "GetAccName", { rt::Ai(env, 0) })))
                          : rt::newText(env, u"");
    }
    return qxStageObject_AccName_get(self, env);
}

String* qxStageObject_GetAccValue(SpriteObject* self, uint32_t, MethodEnv* env)
{
    return qxStageObject_AccValue_get(self, env);
}

uint32_t qxStageObject_GetAccRole(SpriteObject* self, uint32_t child, MethodEnv* env)
{
    if (child != 0) {
        Atom c = accChild(env, self, child);
        return present(c) ? atomToUint32(rt::callMethod(env, c, "GetAccRole", { rt::Ai(env, 0) })) : 0;
    }
    return atomToUint32(rt::field(env, self, "m_nAccRole"));
}

uint32_t qxStageObject_GetAccState(SpriteObject* self, uint32_t child, MethodEnv* env)
{
    if (child != 0) {
        Atom c = accChild(env, self, child);
        return present(c) ? atomToUint32(rt::callMethod(env, c, "GetAccState", { rt::Ai(env, 0) })) : 0;
    }
    return atomToUint32(tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_GetAccStateImpl));
}

uint32_t qxStageObject_GetAccStateImpl(SpriteObject* self, MethodEnv* env)
{
    return atomToUint32(rt::field(env, self, "m_nAccState"));
}

uint32_t qxStageObject_GetAccFocus(SpriteObject* self, MethodEnv* env)
{
    return atomToUint32(rt::field(env, self, "m_nAccFocusId"));
}

ArrayObject* qxStageObject_GetAccSelection(SpriteObject* self, MethodEnv* env)
{
    Atom list = rt::newArray(env);
    int32_t selected = so::intField(env, self, "m_nAccSelectedId");
    if (selected >= 0)
        rt::push(env, list, rt::Ai(env, selected));
    return static_cast<ArrayObject*>(atomObject(list));
}

Atom qxStageObject_GetAccLocation(SpriteObject* self, uint32_t child, MethodEnv* env)
{
    if (child != 0) {
        Atom c = accChild(env, self, child);
        return present(c) ? rt::callMethod(env, c, "GetAccLocation", { rt::Ai(env, 0) }) : nullObjectAtom;
    }
    return rt::field(env, self, "m_rectAccLocation");
}

String* qxStageObject_GetAccDefaultAction(SpriteObject* self, uint32_t child, MethodEnv* env)
{
    Atom answer = nullObjectAtom;
    if (child != 0) {
        Atom c = accChild(env, self, child);
        if (present(c))
            answer = rt::callMethod(env, c, "GetAccDefaultAction", { rt::Ai(env, 0) });
    } else {
        answer = rt::field(env, self, "m_strAccDefaultAction");
    }
    return present(answer) ? rt::newText(env, rt::textOf(env, answer)) : nullptr;
}

ArrayObject* qxStageObject_GetAccChildArray(SpriteObject* self, MethodEnv* env)
{
    Atom children = rt::field(env, self, "m_arrAccChildren");
    if (!present(children))
        return nullptr;
    Atom ids = rt::newArray(env);
    uint32_t count = rt::lengthOf(env, children);
    for (uint32_t i = 0; i < count; ++i) {
        // Null and undefined entries are passed over.
        if (present(rt::itemOf(env, children, i)))
            rt::push(env, ids, mvmplus::uintAtom(env->core(), i + 1));
    }
    return static_cast<ArrayObject*>(atomObject(ids));
}

Atom qxStageObject_GetAccChildByIndex(SpriteObject* self, uint32_t child, MethodEnv* env)
{
    Atom children = rt::field(env, self, "m_arrAccChildren");
    if (!present(children) || child == 0 || child > rt::lengthOf(env, children))
        return nullObjectAtom;
    Atom entry = rt::itemOf(env, children, child - 1);
    return present(entry) ? entry : nullObjectAtom;
}

void qxStageObject_DoAccAction(SpriteObject* self, uint32_t child, MethodEnv* env)
{
    if (child != 0) {
        Atom c = accChild(env, self, child);
        if (present(c))
            rt::callMethod(env, c, "DoAccAction", { rt::Ai(env, 0) });
        return;
    }
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_DoAccActionImpl);
}

void qxStageObject_DoAccActionImpl(SpriteObject* self, MethodEnv* env)
{
    std::u16string action = so::textOf(env, rt::field(env, self, "m_strDefaultAction"));
    if (!action.empty())
        so::dispatchAction(env, self, std::string(action.begin(), action.end()).c_str());
}

void qxStageObject_DoAccSelect(SpriteObject*, uint32_t, uint32_t, MethodEnv* env) { rt::trace(env, u"DoAccSelect"); }

} // namespace mvmplus::courseplayer::compiled
