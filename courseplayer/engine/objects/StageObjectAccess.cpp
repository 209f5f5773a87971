// qxStageObject: key triggers with the held key kept (repeats of it fire nothing), the Space and
// Enter default action, the focus triggers and the tab settings of the click area; the answers to
// the screen reader (name, value, role, state, location, children, default action).

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/Accessibility.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/courseplayer/engine/Ids/qxAcc.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Ids/wgIAccessibility.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/engine/qxStageObject.h"
#include "generated/courseplayer/triggers/Ids/qxKeyActionEvent.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace triggers = tapestry::triggers;

namespace {

namespace so = tapestry::stageobjects;
using so::present;
using tapestry::SpriteObject;

// OnKeyPress keeps the key code at -1 for these first two codes, so Shift or Control alone is
// never stored as a key of its own.
constexpr int32_t kShiftKey = 16;
constexpr int32_t kControlKey = 17;
constexpr int32_t kSpaceKey = 32;
constexpr int32_t kEnterKey = 13;

// Gives the stored event itself, or null once a key up has cleared it, so callers test it with
// present() before reading from it.
Atom heldKey(MethodEnv* env, SpriteObject* self) { return so::fields(env, self)->m_oLastKeyEvent; }

// The event must not be null, because it is turned into an atom without a check; OnKeyPress tests
// it first.
template <class Property> bool eventFlag(MethodEnv* env, tapestry::EventObject* event, const Property& property)
{
    return so::boolOf(kit::get(env, property, event->toAtom()));
}

// Looks up a child by its 1-based id through the object's GetAccChildByIndex member instead of a
// direct C++ call. Undefined is folded into null, so callers have one "no child" value to handle.
Atom accChild(MethodEnv* env, SpriteObject* self, uint32_t id)
{
    Atom child
        = kit::callWithFrame(env, Member::qxStageObject_GetAccChildByIndex, self->toAtom(), kit::Ai(env, int32_t(id)));
    return present(child) ? child : nullObjectAtom;
}

Atom accImplOf(MethodEnv* env, SpriteObject* self) { return so::fields(env, self)->m_accImpl; }

} // namespace

// ---- keys ----

void qxStageObject_OnKeyPress(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // Without an event, a stage or a focused object on that stage the press is dropped, and the
    // held key stays as it was.
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    if (!event || !present(stage) || !present(kit::get(env, api::Member::Stage_focus, stage)))
        return;
    // The three flags are read once because they serve twice: to compare with the held key, and to
    // fill the new key event.
    bool ctrl = eventFlag(env, event, api::Member::KeyboardEvent_ctrlKey),
         shift = eventFlag(env, event, api::Member::KeyboardEvent_shiftKey),
         alt = eventFlag(env, event, api::Member::KeyboardEvent_altKey);
    double code = kit::toNumber(kit::get(env, api::Member::KeyboardEvent_keyCode, event->toAtom()));
    Atom last = heldKey(env, self);
    if (present(last)) {
        // Holding A (65) shows the check: the first press stores 65, and each repeat with the same
        // flags returns here. If Shift goes down meanwhile, its own press stores -1 as the key
        // code, so the next repeat of A matches neither code nor flags and fires again.
        double lastCode = kit::toNumber(kit::get(env, Member::qxKeyActionEvent_KeyCode, last));
        // The same key, still held; a key code of -1 (a modifier alone) never counts as held.
        if (alt == atomToBoolean(kit::get(env, Member::qxKeyActionEvent_AltKey, last))
            && shift == atomToBoolean(kit::get(env, Member::qxKeyActionEvent_ShiftKey, last))
            && ctrl == atomToBoolean(kit::get(env, Member::qxKeyActionEvent_CtrlKey, last)) && code == lastCode
            && lastCode >= 0)
            return;
    }
    // The key event starts with an empty type, no key code and no value. It serves as the record
    // of the held key, and the real types are given to its copies further down.
    Atom key = kit::construct(env, Type::qxKeyActionEvent, kit::textAtom(env, ""), self->toAtom(), kit::A(ctrl),
        kit::A(shift), kit::A(alt), kit::Ai(env, -1), kit::textAtom(env, ""));
    // Stored before the triggers go out, so a listener that reads LastKeyCode or the other LastKey
    // getters already sees this press. The code and value set below land in the same object.
    kit::storeCoerced(self, &so::fields(env, self)->m_oLastKeyEvent, key);
    kit::set(env, Member::qxKeyActionEvent_KeyCode, key, kit::Ai(env, -1));
    kit::set(env, Member::qxKeyActionEvent_KeyValue, key, kit::textAtom(env, ""));
    // A modifier alone keeps -1 and the empty value but still fires both triggers, with the flags
    // telling which modifiers are down.
    if (code != kShiftKey && code != kControlKey) {
        kit::set(env, Member::qxKeyActionEvent_KeyCode, key, kit::num(env, code));
        // The value is made from the key code, not from the character typed: code 65 gives "A"
        // whether or not Shift is down. The mask keeps the low 16 bits, which is one UTF-16 unit.
        char16_t unit = static_cast<char16_t>(static_cast<uint32_t>(code) & 0xFFFF);
        kit::set(env, Member::qxKeyActionEvent_KeyValue, key, kit::textAtom(env, std::u16string(1, unit)));
    }
    // Each trigger gets its own copy carrying its type, the general one first, so the stored held
    // key is never itself dispatched.
    for (const char* type : { "onanykeypress", "onkeypress" })
        kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(),
            kit::call(env, Member::qxKeyActionEvent_copy, key, kit::textAtom(env, type)));
}

// The event is not looked at, so the release of any key forgets the held one. Without this,
// pressing the same key a second time would pass for a repeat and fire nothing.
void qxStageObject_OnKeyUp(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    kit::storeAtom(self, &so::fields(env, self)->m_oLastKeyEvent, nullObjectAtom);
}

// Works apart from OnKeyPress and does not consult the held key, so every Space or Enter event
// that arrives here runs the action, repeats included.
void qxStageObject_HandleKeyDown(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    double code = kit::toNumber(kit::get(env, api::Member::KeyboardEvent_keyCode, event->toAtom()));
    if (code != kSpaceKey && code != kEnterKey)
        return;
    // A missing action name reads as empty text, and then nothing is dispatched. The name is
    // narrowed unit by unit to char, so it has to be plain ASCII.
    std::u16string action = kit::textOrEmpty(env, kit::A(so::fields(env, self)->m_strDefaultAction));
    if (!action.empty())
        so::dispatchAction(env, self, std::string(action.begin(), action.end()).c_str());
}

// The result -1 has two meanings: no key is held, or the held key is Shift or Control alone.
int32_t qxStageObject_LastKeyCode_get(SpriteObject* self, MethodEnv* env)
{
    Atom last = heldKey(env, self);
    return present(last) ? so::intOf(kit::get(env, Member::qxKeyActionEvent_KeyCode, last), -1) : -1;
}

// Empty text stands for no held key as well as for a modifier held alone, matching the -1 of
// LastKeyCode.
String* qxStageObject_LastKeyValue_get(SpriteObject* self, MethodEnv* env)
{
    Atom last = heldKey(env, self);
    return kit::newText(
        env, present(last) ? kit::textOrEmpty(env, kit::get(env, Member::qxKeyActionEvent_KeyValue, last)) : u"");
}

// False when no key is held. Otherwise it is the flag as it stood at the stored press, not the
// present state of the keyboard.
bool qxStageObject_LastKeyCtrl_get(SpriteObject* self, MethodEnv* env)
{
    Atom last = heldKey(env, self);
    return present(last) && atomToBoolean(kit::get(env, Member::qxKeyActionEvent_CtrlKey, last));
}

bool qxStageObject_LastKeyShift_get(SpriteObject* self, MethodEnv* env)
{
    Atom last = heldKey(env, self);
    return present(last) && atomToBoolean(kit::get(env, Member::qxKeyActionEvent_ShiftKey, last));
}

bool qxStageObject_LastKeyAlt_get(SpriteObject* self, MethodEnv* env)
{
    Atom last = heldKey(env, self);
    return present(last) && atomToBoolean(kit::get(env, Member::qxKeyActionEvent_AltKey, last));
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

// Reports success without moving the focus; both arguments are ignored.
bool qxStageObject_SetFocus(SpriteObject*, bool, MethodEnv*) { return true; }

int32_t qxStageObject_TabIndex_get(SpriteObject* self, MethodEnv* env) { return so::fields(env, self)->m_nTabIndex; }

// Only records the number. Unlike TabEnabled, it passes nothing on to the click area.
void qxStageObject_TabIndex_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    so::fields(env, self)->m_nTabIndex = value;
}

bool qxStageObject_TabEnabled_get(SpriteObject* self, MethodEnv* env) { return so::fields(env, self)->m_bTabEnabled; }

// The wish is recorded first, so it is kept even when there is no click area yet to apply it to.
void qxStageObject_TabEnabled_set(SpriteObject* self, bool value, MethodEnv* env)
{
    so::fields(env, self)->m_bTabEnabled = value;
    Atom click = kit::A(so::fields(env, self)->m_spClickArea);
    if (!present(click))
        return;
    // Tab support has the last word: with value true and support false, the click area gets false
    // for both settings, while TabEnabled still reads back true.
    bool supported = so::fields(env, self)->m_bTabSupported;
    kit::set(env, api::Member::DisplayObjectContainer_tabChildren, click, kit::A(supported && value));
    kit::set(env, api::Member::InteractiveObject_tabEnabled, click,
        kit::A(supported && so::fields(env, self)->m_bTabEnabled));
}

bool qxStageObject_IsTabSupported_get(SpriteObject* self, MethodEnv* env)
{
    return so::fields(env, self)->m_bTabSupported;
}

// ---- accessibility ----

void qxStageObject_SetAccProperties(SpriteObject* self, String* name, uint32_t role, String* defaultAction,
    tapestry::RectangleObject* location, bool noImplementation, MethodEnv* env)
{
    // An object without tab support keeps its earlier name, role, action and location, and gets no
    // implementation.
    if (!so::fields(env, self)->m_bTabSupported)
        return;
    // Written straight to the field, so neither the one-character rule nor the change notice of
    // the AccName setter applies here.
    kit::storeString(self, &so::fields(env, self)->m_strAccName, name);
    so::fields(env, self)->m_nAccRole = role;
    kit::storeString(self, &so::fields(env, self)->m_strAccDefaultAction, defaultAction);
    kit::store(self, &so::fields(env, self)->m_rectAccLocation, kit::A(location));
    if (noImplementation)
        return;
    // The texts above are already stored at this point, so the getters answer from them even if no
    // implementation gets built.
    if (!atomToBoolean(kit::getStatic(env, api::Member::Accessibility_static_active)))
        return;
    // Every call that gets this far builds a fresh qxAcc, which replaces the one held before.
    Atom impl = kit::construct(env, Type::qxAcc, self->toAtom());
    kit::storeCoerced(self, &so::fields(env, self)->m_accImpl, impl);
    // The player finds the implementation through this property, while m_accImpl is the reference
    // used here for change notices. Both have to point to the same object.
    kit::set(env, api::Member::InteractiveObject_accessibilityImplementation, self->toAtom(), impl);
}

// Null is kept apart from empty text, so a caller can tell a name never given from one set to
// nothing.
String* qxStageObject_AccName_get(SpriteObject* self, MethodEnv* env)
{
    Atom name = kit::A(so::fields(env, self)->m_strAccName);
    return present(name) ? kit::newText(env, kit::textOf(env, name)) : nullptr;
}

void qxStageObject_AccName_set(SpriteObject* self, String* value, MethodEnv* env)
{
    Atom current = kit::A(so::fields(env, self)->m_strAccName);
    // Null equals a missing name but not an empty one. An unchanged name returns early, which
    // spares the implementation a needless notice.
    bool same = value ? present(current) && kit::textOf(env, current) == kit::units(value) : !present(current);
    if (same)
        return;
    // A single character is read as a word.
    Atom stored = kit::A(value);
    // Setting "B" stores "B.", and the getter gives back that longer form. Empty, null and longer
    // names are stored as they came.
    if (value && kit::units(value).size() == 1)
        stored = kit::textAtom(env, kit::units(value) + u".");
    kit::storeString(self, &so::fields(env, self)->m_strAccName, kit::textOrNull(env, stored));
    // The notice follows the store, so a reader that asks back at once gets the new name. Id 0
    // means the object itself, and without an implementation there is nobody to tell.
    Atom impl = accImplOf(env, self);
    if (present(impl))
        kit::call(env, Member::qxAcc_NotifyNameChanged, impl, kit::Ai(env, 0));
}

String* qxStageObject_AccValue_get(SpriteObject* self, MethodEnv* env)
{
    Atom value = kit::A(so::fields(env, self)->m_strAccValue);
    return present(value) ? kit::newText(env, kit::textOf(env, value)) : nullptr;
}

// Follows the same steps as the name setter, but a single character is kept as it is.
void qxStageObject_AccValue_set(SpriteObject* self, String* value, MethodEnv* env)
{
    Atom current = kit::A(so::fields(env, self)->m_strAccValue);
    bool same = value ? present(current) && kit::textOf(env, current) == kit::units(value) : !present(current);
    if (same)
        return;
    kit::storeString(self, &so::fields(env, self)->m_strAccValue, value);
    Atom impl = accImplOf(env, self);
    if (present(impl))
        kit::call(env, Member::qxAcc_NotifyValueChanged, impl, kit::Ai(env, 0));
}

uint32_t qxStageObject_AccState_get(SpriteObject* self, MethodEnv* env)
{
    return atomToUint32(mvmplus::uintAtom(env->core(), so::fields(env, self)->m_nAccState));
}

// The state changes silently: no notice goes to the implementation, unlike a change of name or
// value.
void qxStageObject_AccState_set(SpriteObject* self, uint32_t value, MethodEnv* env)
{
    so::fields(env, self)->m_nAccState = mvmplus::atomToUint32(mvmplus::uintAtom(env->core(), value));
}

Atom qxStageObject_AccImpl_get(SpriteObject* self, MethodEnv* env) { return accImplOf(env, self); }

// Replaces only the reference used for notices; the object's accessibilityImplementation property
// is left alone.
void qxStageObject_AccImpl_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    kit::storeCoerced(self, &so::fields(env, self)->m_accImpl, value);
}

String* qxStageObject_GetAccName(SpriteObject* self, uint32_t child, MethodEnv* env)
{
    // Id 0 is the object itself, and higher ids are children. A child is asked with 0 in turn,
    // since from its own side it is the object meant. An unknown child gives empty text, while the
    // object's own missing name gives null.
    if (child != 0) {
        Atom c = accChild(env, self, child);
        return present(c) ? kit::newText(
                   env, kit::textOrEmpty(env, kit::call(env, Member::wgIAccessibility_GetAccName, c, kit::Ai(env, 0))))
                          : kit::newText(env, u"");
    }
    return qxStageObject_AccName_get(self, env);
}

// The child id is not used; the answer is the object's own value whichever id is passed.
String* qxStageObject_GetAccValue(SpriteObject* self, uint32_t, MethodEnv* env)
{
    return qxStageObject_AccValue_get(self, env);
}

uint32_t qxStageObject_GetAccRole(SpriteObject* self, uint32_t child, MethodEnv* env)
{
    // An id that matches no child gives role 0.
    if (child != 0) {
        Atom c = accChild(env, self, child);
        return present(c) ? atomToUint32(kit::call(env, Member::wgIAccessibility_GetAccRole, c, kit::Ai(env, 0))) : 0;
    }
    return atomToUint32(mvmplus::uintAtom(env->core(), so::fields(env, self)->m_nAccRole));
}

uint32_t qxStageObject_GetAccState(SpriteObject* self, uint32_t child, MethodEnv* env)
{
    if (child != 0) {
        Atom c = accChild(env, self, child);
        return present(c) ? atomToUint32(kit::call(env, Member::wgIAccessibility_GetAccState, c, kit::Ai(env, 0))) : 0;
    }
    // The object's own state is asked for through its GetAccStateImpl member, whereas a child's
    // state comes from that child's GetAccState.
    return atomToUint32(kit::callWithFrame(env, Member::qxStageObject_GetAccStateImpl, self->toAtom()));
}

uint32_t qxStageObject_GetAccStateImpl(SpriteObject* self, MethodEnv* env)
{
    return atomToUint32(mvmplus::uintAtom(env->core(), so::fields(env, self)->m_nAccState));
}

uint32_t qxStageObject_GetAccFocus(SpriteObject* self, MethodEnv* env)
{
    return atomToUint32(mvmplus::uintAtom(env->core(), so::fields(env, self)->m_nAccFocusId));
}

ArrayObject* qxStageObject_GetAccSelection(SpriteObject* self, MethodEnv* env)
{
    Atom list = kit::newArray(env);
    // A negative id means no selection and gives an empty array, not null. So -1 gives [], 0 gives
    // [0] and 2 gives [2].
    int32_t selected = so::fields(env, self)->m_nAccSelectedId;
    if (selected >= 0)
        kit::push(env, list, kit::Ai(env, selected));
    return static_cast<ArrayObject*>(atomObject(list));
}

Atom qxStageObject_GetAccLocation(SpriteObject* self, uint32_t child, MethodEnv* env)
{
    if (child != 0) {
        Atom c = accChild(env, self, child);
        return present(c) ? kit::call(env, Member::wgIAccessibility_GetAccLocation, c, kit::Ai(env, 0))
                          : nullObjectAtom;
    }
    // Hands out the stored rectangle without copying it here; it is null if none was given.
    return kit::A(so::fields(env, self)->m_rectAccLocation);
}

String* qxStageObject_GetAccDefaultAction(SpriteObject* self, uint32_t child, MethodEnv* env)
{
    Atom answer = nullObjectAtom;
    if (child != 0) {
        Atom c = accChild(env, self, child);
        if (present(c))
            answer = kit::call(env, Member::wgIAccessibility_GetAccDefaultAction, c, kit::Ai(env, 0));
    } else {
        // This is the text told to the screen reader. The action that DoAccActionImpl really runs
        // is in another field, m_strDefaultAction, so the two must be kept in step by whoever sets
        // them.
        answer = kit::A(so::fields(env, self)->m_strAccDefaultAction);
    }
    // An unknown child and a missing action both give null, not empty text.
    return present(answer) ? kit::newText(env, kit::textOf(env, answer)) : nullptr;
}

ArrayObject* qxStageObject_GetAccChildArray(SpriteObject* self, MethodEnv* env)
{
    // Null means there is no child list at all; a list with no usable entries gives an empty
    // array.
    Atom children = kit::A(so::fields(env, self)->m_arrAccChildren);
    if (!present(children))
        return nullptr;
    Atom ids = kit::newArray(env);
    uint32_t count = kit::lengthOf(env, children);
    // Ids follow the position in the list, not the number of children found: [a, null, b] gives
    // [1, 3]. GetAccChildByIndex(3) then reads entry 2 and finds b.
    for (uint32_t i = 0; i < count; ++i) {
        // Null and undefined entries are passed over.
        if (present(kit::itemOf(env, children, i)))
            kit::push(env, ids, mvmplus::uintAtom(env->core(), i + 1));
    }
    return static_cast<ArrayObject*>(atomObject(ids));
}

Atom qxStageObject_GetAccChildByIndex(SpriteObject* self, uint32_t child, MethodEnv* env)
{
    Atom children = kit::A(so::fields(env, self)->m_arrAccChildren);
    // Zero has to be refused before the subtraction below, as an unsigned 0 - 1 would wrap to
    // 4294967295. An id equal to the length is valid, being the last child.
    if (!present(children) || child == 0 || child > kit::lengthOf(env, children))
        return nullObjectAtom;
    Atom entry = kit::itemOf(env, children, child - 1);
    return present(entry) ? entry : nullObjectAtom;
}

void qxStageObject_DoAccAction(SpriteObject* self, uint32_t child, MethodEnv* env)
{
    // An unknown child does nothing; the call does not fall back to the object's own action.
    if (child != 0) {
        Atom c = accChild(env, self, child);
        if (present(c))
            kit::call(env, Member::wgIAccessibility_DoAccAction, c, kit::Ai(env, 0));
        return;
    }
    kit::callWithFrame(env, Member::qxStageObject_DoAccActionImpl, self->toAtom());
}

// Runs the same action as HandleKeyDown, so a screen reader and the Space or Enter key have the
// same effect. An empty or missing name dispatches nothing.
void qxStageObject_DoAccActionImpl(SpriteObject* self, MethodEnv* env)
{
    std::u16string action = kit::textOrEmpty(env, kit::A(so::fields(env, self)->m_strDefaultAction));
    if (!action.empty())
        so::dispatchAction(env, self, std::string(action.begin(), action.end()).c_str());
}

// Leaves a trace line and nothing else: m_nAccSelectedId stays as it is, so GetAccSelection
// answers the same afterwards.
void qxStageObject_DoAccSelect(SpriteObject*, uint32_t, uint32_t, MethodEnv* env)
{
    triggers::trace(env, u"DoAccSelect");
}

} // namespace mvmplus::courseplayer::compiled
