// The screen-reader vocabulary (roles, state bits, object events) and qxAcc, the bridge between the
// platform's accessibility layer and a stage object: each question goes to the owner through
// wgIAccessibility, with fixed answers when there is no owner (after Destroy), and each
// announcement is one accessibility event with the owner as its source.

#include "generated/api/ApiLibrary/Ids/Accessibility.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/AccessibilityImplementation.h"
#include "generated/api/ApiLibrary/Ids/AccessibilityImplementation.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Objects/AccessibilityImplementation.h"
#include "generated/api/ApiLibrary/Slots/AccessibilityImplementation.h"
#include "generated/courseplayer/engine/Ids/qxAcc.h"
#include "generated/courseplayer/engine/Ids/qxAccEvents.h"
#include "generated/courseplayer/engine/Ids/qxAccRoles.h"
#include "generated/courseplayer/engine/Ids/qxAccStates.h"
#include "generated/courseplayer/engine/Ids/wgIAccessibility.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/Slots/qxAcc.h"
#include "generated/courseplayer/engine/Slots/qxAccEvents.h"
#include "generated/courseplayer/engine/Slots/qxAccRoles.h"
#include "generated/courseplayer/engine/Slots/qxAccStates.h"
#include "generated/courseplayer/engine/qxAcc.h"
#include "generated/courseplayer/engine/qxAccEvents.h"
#include "generated/courseplayer/engine/qxAccRoles.h"
#include "generated/courseplayer/engine/qxAccStates.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <initializer_list>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

using Impl = generated::AccessibilityImplementationObject;

// Connects a stage object to screen readers in two directions. Questions from the platform come in
// through the accessor methods, which pass them by way of ask to the owner in m_oOwner and convert
// the answer to the platform's type. News goes out through the Notify methods, which hand an event
// number to announce, and that sends it with the sprite in m_spOwner as source. The constructor
// fills both fields, and Destroy clears m_oOwner, after which the questions get default answers.
// The three table classes hold only constants.
constexpr uint32_t kRoleWhitespace = 59;
// The answer for a missing owner is a state bit, so a reader is told the object is unavailable; a
// plain 0 would mean the normal state.
constexpr uint32_t kStateUnavailable = 0x1;
// These event numbers repeat entries of the qxAccEvents table, which script code reads. A change
// to one has to be made in both places, or listeners and senders will disagree.
constexpr uint32_t kEventDestroy = 0x8001;
constexpr uint32_t kEventShow = 0x8002;
constexpr uint32_t kEventHide = 0x8003;
constexpr uint32_t kEventFocus = 0x8005;
constexpr uint32_t kEventSelection = 0x8006;
constexpr uint32_t kEventStateChange = 0x800A;
constexpr uint32_t kEventNameChange = 0x800C;
constexpr uint32_t kEventValueChange = 0x800E;
constexpr uint32_t kEventDefactionChange = 0x8011;

// The generated object type is viewed as a plain BaseObject here, because the slot lookup works on
// that type. The pointer returned leads into the object itself, so writes through it change the
// object.
qxAccInstanceSlots* accFields(Impl* self, MethodEnv* env)
{
    return kit::instanceSlots<qxAccInstanceSlots>(reinterpret_cast<BaseObject*>(self), env);
}

// The same view of the object for calls that need a BaseObject, such as storeObject and toAtom.
BaseObject* object(Impl* self) { return reinterpret_cast<BaseObject*>(self); }

// The owner's answer to its accessibility method with the arguments, or undefined without an owner.
template <class Method, class... Args> Atom ask(Impl* self, MethodEnv* env, const Method& method, Args... arguments)
{
    // The owner is read at each call and not kept by callers, so a question asked after Destroy
    // ends here with undefined.
    BaseObject* owner = accFields(self, env)->m_oOwner;
    if (!owner)
        return undefinedAtom;
    return kit::callWithFrame(env, method, owner->toAtom(), arguments...);
}

// Child ids, operations and event numbers travel as atoms, since the called methods take their
// arguments in that form.
Atom uintArg(MethodEnv* env, uint32_t value) { return uintAtom(env->core(), value); }

// Turns an owner's answer into an array pointer, with nullptr for no answer. The cast does not
// check the class, so an owner must answer with an array, null or undefined.
ArrayObject* arrayOrNull(Atom answer)
{
    // Undefined, which ask gives without an owner, and a null object both have to be caught before
    // the pointer is taken out of the atom.
    if (!atomIsObject(answer) || atomIsNullOrUndefined(answer))
        return nullptr;
    return reinterpret_cast<ArrayObject*>(atomObject(answer));
}

// Accessibility.sendEvent(the owner sprite, child id, event, false). An owner that is no display
// object is the source of nothing: no event is sent.
void announce(Impl* self, MethodEnv* env, uint32_t childID, uint32_t event)
{
    // The sprite field is used here, not m_oOwner, because an owner may well answer questions
    // without being a display object.
    tapestry::SpriteObject* source = accFields(self, env)->m_spOwner;
    if (!source)
        return;
    // For example, NotifyFocus with child id 3 sends event 0x8005 for child 3; child id 0 stands
    // for the object as a whole.
    kit::callStatic(env, api::Member::Accessibility_static_sendEvent, source->toAtom(), uintArg(env, childID),
        uintArg(env, event), falseAtom);
}

} // namespace

// One script defines all four classes, the three tables ahead of the bridge class.
void script_qxAcc_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(
        self, env, { ClassNumber::qxAccRoles, ClassNumber::qxAccStates, ClassNumber::qxAccEvents, ClassNumber::qxAcc });
}

// ---- the tables: class initialisers with the vocabulary's values ----

void qxAccRoles_classInit(ClassClosure* self, MethodEnv*)
{
    // The roles are the numbers of Microsoft Active Accessibility. They are plain numbers and not
    // bits, so an object has one role at a time and two must not be combined with OR. The list
    // goes by name, except for the last entry.
    auto* slots = kit::classSlots<qxAccRolesClassSlots>(self);
    slots->ROLE_SYSTEM_ALERT = 8;
    slots->ROLE_SYSTEM_ANIMATION = 54;
    slots->ROLE_SYSTEM_APPLICATION = 14;
    slots->ROLE_SYSTEM_BORDER = 19;
    slots->ROLE_SYSTEM_BUTTONDROPDOWN = 56;
    slots->ROLE_SYSTEM_BUTTONDROPDOWNGRID = 58;
    slots->ROLE_SYSTEM_BUTTONMENU = 57;
    slots->ROLE_SYSTEM_CARET = 7;
    slots->ROLE_SYSTEM_CELL = 29;
    slots->ROLE_SYSTEM_CHARACTER = 32;
    slots->ROLE_SYSTEM_CHART = 17;
    slots->ROLE_SYSTEM_CHECKBUTTON = 44;
    slots->ROLE_SYSTEM_CLIENT = 10;
    slots->ROLE_SYSTEM_CLOCK = 61;
    slots->ROLE_SYSTEM_COLUMN = 27;
    slots->ROLE_SYSTEM_COLUMNHEADER = 25;
    slots->ROLE_SYSTEM_COMBOBOX = 46;
    slots->ROLE_SYSTEM_CURSOR = 6;
    slots->ROLE_SYSTEM_DIAGRAM = 53;
    slots->ROLE_SYSTEM_DIAL = 49;
    slots->ROLE_SYSTEM_DIALOG = 18;
    slots->ROLE_SYSTEM_DOCUMENT = 15;
    slots->ROLE_SYSTEM_DROPLIST = 47;
    slots->ROLE_SYSTEM_EQUATION = 55;
    slots->ROLE_SYSTEM_GRAPHIC = 40;
    slots->ROLE_SYSTEM_GRIP = 4;
    slots->ROLE_SYSTEM_GROUPING = 20;
    slots->ROLE_SYSTEM_HELPBALLOON = 31;
    slots->ROLE_SYSTEM_HOTKEYFIELD = 50;
    slots->ROLE_SYSTEM_INDICATOR = 39;
    slots->ROLE_SYSTEM_LINK = 30;
    slots->ROLE_SYSTEM_LIST = 33;
    slots->ROLE_SYSTEM_LISTITEM = 34;
    slots->ROLE_SYSTEM_MENUBAR = 2;
    slots->ROLE_SYSTEM_MENUITEM = 12;
    slots->ROLE_SYSTEM_MENUPOPUP = 11;
    slots->ROLE_SYSTEM_OUTLINE = 35;
    slots->ROLE_SYSTEM_OUTLINEITEM = 36;
    slots->ROLE_SYSTEM_PAGETAB = 37;
    slots->ROLE_SYSTEM_PAGETABLIST = 60;
    slots->ROLE_SYSTEM_PANE = 16;
    slots->ROLE_SYSTEM_PROGRESSBAR = 48;
    slots->ROLE_SYSTEM_PROPERTYPAGE = 38;
    slots->ROLE_SYSTEM_PUSHBUTTON = 43;
    slots->ROLE_SYSTEM_RADIOBUTTON = 45;
    slots->ROLE_SYSTEM_ROW = 28;
    slots->ROLE_SYSTEM_ROWHEADER = 26;
    slots->ROLE_SYSTEM_SCROLLBAR = 3;
    slots->ROLE_SYSTEM_SEPARATOR = 21;
    slots->ROLE_SYSTEM_SLIDER = 51;
    slots->ROLE_SYSTEM_SOUND = 5;
    slots->ROLE_SYSTEM_SPINBUTTON = 52;
    slots->ROLE_SYSTEM_SPLITBUTTON = 62;
    slots->ROLE_SYSTEM_STATICTEXT = 41;
    slots->ROLE_SYSTEM_STATUSBAR = 23;
    slots->ROLE_SYSTEM_TABLE = 24;
    slots->ROLE_SYSTEM_TEXT = 42;
    slots->ROLE_SYSTEM_TITLEBAR = 1;
    slots->ROLE_SYSTEM_TOOLBAR = 22;
    slots->ROLE_SYSTEM_TOOLTIP = 13;
    slots->ROLE_SYSTEM_WHITESPACE = 59;
    slots->ROLE_SYSTEM_WINDOW = 9;
    slots->ROLE_SYSTEM_OUTLINEBUTTON = 64;
}

// Nothing to set up for an instance, since the values live in the slots of the class.
void qxAccRoles_constructor(BaseObject*, MethodEnv*) { }

void qxAccStates_classInit(ClassClosure* self, MethodEnv*)
{
    auto* slots = kit::classSlots<qxAccStatesClassSlots>(self);
    // Apart from the normal state each value is a single bit, so a state is built with OR:
    // focusable and focused together are 0x100000 | 0x4 = 0x100004. A test for one of them must
    // mask the bit and not compare the whole number.
    slots->STATE_SYSTEM_ALERT_HIGH = 0x10000000;
    slots->STATE_SYSTEM_ALERT_LOW = 0x4000000;
    slots->STATE_SYSTEM_ALERT_MEDIUM = 0x8000000;
    slots->STATE_SYSTEM_ANIMATED = 0x4000;
    slots->STATE_SYSTEM_BUSY = 0x800;
    slots->STATE_SYSTEM_CHECKED = 0x10;
    slots->STATE_SYSTEM_COLLAPSED = 0x400;
    slots->STATE_SYSTEM_DEFAULT = 0x100;
    slots->STATE_SYSTEM_EXPANDED = 0x200;
    slots->STATE_SYSTEM_EXTSELECTABLE = 0x2000000;
    slots->STATE_SYSTEM_FLOATING = 0x1000;
    slots->STATE_SYSTEM_FOCUSABLE = 0x100000;
    slots->STATE_SYSTEM_FOCUSED = 0x4;
    slots->STATE_SYSTEM_HOTTRACKED = 0x80;
    slots->STATE_SYSTEM_INDETERMINATE = 0x20;
    slots->STATE_SYSTEM_INVISIBLE = 0x8000;
    slots->STATE_SYSTEM_LINKED = 0x400000;
    slots->STATE_SYSTEM_MARQUEED = 0x2000;
    // The same bit as STATE_SYSTEM_INDETERMINATE: the two names cannot be told apart in a state
    // value.
    slots->STATE_SYSTEM_MIXED = 0x20;
    slots->STATE_SYSTEM_MOVEABLE = 0x40000;
    slots->STATE_SYSTEM_MULTISELECTABLE = 0x1000000;
    // Normal is the absence of bits, so it is tested by comparing with 0; a mask test with it can
    // never succeed.
    slots->STATE_SYSTEM_NORMAL = 0x0;
    slots->STATE_SYSTEM_OFFSCREEN = 0x10000;
    slots->STATE_SYSTEM_PRESSED = 0x8;
    slots->STATE_SYSTEM_PROTECTED = 0x20000000;
    slots->STATE_SYSTEM_READONLY = 0x40;
    slots->STATE_SYSTEM_SELECTABLE = 0x200000;
    slots->STATE_SYSTEM_SELECTED = 0x2;
    slots->STATE_SYSTEM_SELFVOICING = 0x80000;
    slots->STATE_SYSTEM_SIZEABLE = 0x20000;
    slots->STATE_SYSTEM_TRAVERSED = 0x800000;
    slots->STATE_SYSTEM_UNAVAILABLE = 0x1;
}

void qxAccStates_constructor(BaseObject*, MethodEnv*) { }

void qxAccEvents_classInit(ClassClosure* self, MethodEnv*)
{
    auto* slots = kit::classSlots<qxAccEventsClassSlots>(self);
    // The object events run without a gap from 0x8000 to 0x8012. Like the roles they are numbers,
    // not bits, and one event carries exactly one of them.
    slots->EVENT_OBJECT_CREATE = 0x8000;
    slots->EVENT_OBJECT_DESTROY = 0x8001;
    slots->EVENT_OBJECT_SHOW = 0x8002;
    slots->EVENT_OBJECT_HIDE = 0x8003;
    slots->EVENT_OBJECT_REORDER = 0x8004;
    slots->EVENT_OBJECT_FOCUS = 0x8005;
    slots->EVENT_OBJECT_SELECTION = 0x8006;
    slots->EVENT_OBJECT_SELECTIONADD = 0x8007;
    slots->EVENT_OBJECT_SELECTIONREMOVE = 0x8008;
    slots->EVENT_OBJECT_SELECTIONWITHIN = 0x8009;
    slots->EVENT_OBJECT_STATECHANGE = 0x800a;
    slots->EVENT_OBJECT_LOCATIONCHANGE = 0x800b;
    slots->EVENT_OBJECT_NAMECHANGE = 0x800c;
    slots->EVENT_OBJECT_DESCRIPTIONCHANGE = 0x800d;
    slots->EVENT_OBJECT_VALUECHANGE = 0x800e;
    slots->EVENT_OBJECT_PARENTCHANGE = 0x800f;
    slots->EVENT_OBJECT_HELPCHANGE = 0x8010;
    slots->EVENT_OBJECT_DEFACTIONCHANGE = 0x8011;
    slots->EVENT_OBJECT_ACCELERATORCHANGE = 0x8012;
}

void qxAccEvents_constructor(BaseObject*, MethodEnv*) { }

// ---- qxAcc ----

void qxAcc_classInit(ClassClosure*, MethodEnv*) { }

// Stores the owner before the base constructor runs and decides afterwards whether it can also be
// the source of events. A null owner is allowed and leaves an object that gives the default
// answers and sends nothing.
void qxAcc_constructor(Impl* self, BaseObject* owner, MethodEnv* env)
{
    qxAccInstanceSlots* f = accFields(self, env);
    kit::storeObject(object(self), &f->m_oOwner, owner);
    // Starts out empty, so that an owner that is no sprite leaves a definite null for announce to
    // test.
    kit::storeObject(object(self), &f->m_spOwner, nullptr);
    mvmplus::api::compiled::AccessibilityImplementation_constructor(
        reinterpret_cast<mvmplus::api::generated::AccessibilityImplementationObject*>(self), env);
    if (owner) {
        // Both fields then point to the same object. An owner that fails this test still answers
        // questions through m_oOwner, but its Notify calls send nothing.
        if (kit::isA(env, owner->toAtom(), api::Type::Sprite))
            kit::storeObject(object(self), &accFields(self, env)->m_spOwner, owner);
    }
    // Set after the base constructor, so that this value stands whatever the base class put there.
    kit::slots<api::AccessibilityImplementationInstanceSlots>(env, object(self))->stub = false;
}

uint32_t qxAcc_get_accRole(Impl* self, uint32_t childID, MethodEnv* env)
{
    // Needs its own test, because the undefined from ask would convert to 0, which is not among
    // the roles of the table; whitespace is.
    if (!accFields(self, env)->m_oOwner)
        return kRoleWhitespace;
    return atomToUint32(ask(self, env, Member::wgIAccessibility_GetAccRole, uintArg(env, childID)));
}

uint32_t qxAcc_get_accState(Impl* self, uint32_t childID, MethodEnv* env)
{
    // Tested ahead of the question for the same reason as the role: undefined would become 0, and
    // that reads as the normal state.
    if (!accFields(self, env)->m_oOwner)
        return kStateUnavailable;
    return atomToUint32(ask(self, env, Member::wgIAccessibility_GetAccState, uintArg(env, childID)));
}

String* qxAcc_get_accName(Impl* self, uint32_t childID, MethodEnv* env)
{
    // No owner test is needed for the texts: the undefined from ask goes straight to textOrNull.
    // The value and the default action work alike.
    return kit::textOrNull(env, ask(self, env, Member::wgIAccessibility_GetAccName, uintArg(env, childID)));
}

String* qxAcc_get_accValue(Impl* self, uint32_t childID, MethodEnv* env)
{
    return kit::textOrNull(env, ask(self, env, Member::wgIAccessibility_GetAccValue, uintArg(env, childID)));
}

String* qxAcc_get_accDefaultAction(Impl* self, uint32_t childID, MethodEnv* env)
{
    return kit::textOrNull(env, ask(self, env, Member::wgIAccessibility_GetAccDefaultAction, uintArg(env, childID)));
}

void qxAcc_accDoDefaultAction(Impl* self, uint32_t childID, MethodEnv* env)
{
    // The owner's answer is dropped; without an owner the request does nothing.
    ask(self, env, Member::wgIAccessibility_DoAccAction, uintArg(env, childID));
}

ArrayObject* qxAcc_getChildIDArray(Impl* self, MethodEnv* env)
{
    // Only the self argument is passed, as the question is about the whole object and not about
    // one child.
    return arrayOrNull(ask(self, env, Member::wgIAccessibility_GetAccChildArray));
}

Atom qxAcc_accLocation(Impl* self, uint32_t childID, MethodEnv* env)
{
    Atom answer = ask(self, env, Member::wgIAccessibility_GetAccLocation, uintArg(env, childID));
    // Undefined and null both leave as null, so the caller has a single case for no location.
    // Another answer is passed on unchanged, whatever its type.
    return atomIsNullOrUndefined(answer) ? nullObjectAtom : answer;
}

ArrayObject* qxAcc_get_accSelection(Impl* self, MethodEnv* env)
{
    // A null here means that the owner gave no selection or that there is no owner; the two look
    // the same to the caller.
    return arrayOrNull(ask(self, env, Member::wgIAccessibility_GetAccSelection));
}

// Without an owner the focus is on the object itself (child id 0).
uint32_t qxAcc_get_accFocus(Impl* self, MethodEnv* env)
{
    if (!accFields(self, env)->m_oOwner)
        return 0;
    // The owner answers with a child id. An undefined or null answer converts to 0, which again
    // names the object itself.
    return atomToUint32(ask(self, env, Member::wgIAccessibility_GetAccFocus));
}

void qxAcc_accSelect(Impl* self, uint32_t operation, uint32_t childID, MethodEnv* env)
{
    // The operation comes first and the child id second, and both are unsigned numbers, so
    // swapping them would go unnoticed by the compiler. The operation is passed on without being
    // looked at.
    ask(self, env, Member::wgIAccessibility_DoAccSelect, uintArg(env, operation), uintArg(env, childID));
}

// The Notify methods differ only in the event number they give to announce. They report a change
// and carry no new value, so the owner must already answer with the new name when this is called.
void qxAcc_NotifyNameChanged(Impl* self, uint32_t childID, MethodEnv* env)
{
    announce(self, env, childID, kEventNameChange);
}
void qxAcc_NotifyValueChanged(Impl* self, uint32_t childID, MethodEnv* env)
{
    announce(self, env, childID, kEventValueChange);
}
void qxAcc_NotifyFocus(Impl* self, uint32_t childID, MethodEnv* env) { announce(self, env, childID, kEventFocus); }
void qxAcc_NotifySelected(Impl* self, uint32_t childID, MethodEnv* env)
{
    announce(self, env, childID, kEventSelection);
}
void qxAcc_NotifyStateChanged(Impl* self, uint32_t childID, MethodEnv* env)
{
    announce(self, env, childID, kEventStateChange);
}
// Reports a change of the default action, the text that get_accDefaultAction fetches from the
// owner.
void qxAcc_NotifyActionChanged(Impl* self, uint32_t childID, MethodEnv* env)
{
    announce(self, env, childID, kEventDefactionChange);
}
void qxAcc_NotifyDisplayed(Impl* self, uint32_t childID, MethodEnv* env) { announce(self, env, childID, kEventShow); }
void qxAcc_NotifyHidden(Impl* self, uint32_t childID, MethodEnv* env) { announce(self, env, childID, kEventHide); }
void qxAcc_NotifyDetroyed(Impl* self, uint32_t childID, MethodEnv* env) { announce(self, env, childID, kEventDestroy); }

// Announces the object hidden, then forgets the owner: every later question gets the default answer.
void qxAcc_Destroy(Impl* self, MethodEnv* env)
{
    // Called as a member of the object and not as a C++ function. It comes before the owner is
    // cleared, so a question asked while the event is being sent still reaches the owner.
    kit::callWithFrame(env, Member::qxAcc_NotifyHidden, object(self)->toAtom(), uintArg(env, 0));
    kit::storeObject(object(self), &accFields(self, env)->m_oOwner, nullptr);
}

} // namespace mvmplus::courseplayer::compiled
