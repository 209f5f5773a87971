// qxEventController: the trigger table of one engine object. It listens for the trigger names its
// entries use, picks the entries that match a firing and routes their actions in a fresh scope,
// and is the one gate every action of its owner passes.

#include "generated/courseplayer/triggers/qxEventController.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/IEventDispatcher.h"
#include "generated/courseplayer/model/Ids/qdActCloseWindow.h"
#include "generated/courseplayer/model/Ids/qdActionList.h"
#include "generated/courseplayer/model/Ids/qdDataBase.h"
#include "generated/courseplayer/model/Ids/qdEvent.h"
#include "generated/courseplayer/model/Ids/qdEvtAnimationComplete.h"
#include "generated/courseplayer/model/Ids/qdEvtCustomObject.h"
#include "generated/courseplayer/model/Ids/qdEvtKeyPressed.h"
#include "generated/courseplayer/model/Ids/qdEvtLink.h"
#include "generated/courseplayer/model/Ids/qdEvtPropertyChange.h"
#include "generated/courseplayer/model/Ids/qdEvtVariableChange.h"
#include "generated/courseplayer/model/Slots/qdActionList.h"
#include "generated/courseplayer/model/Slots/qdDataBase.h"
#include "generated/courseplayer/model/Slots/qdEvent.h"
#include "generated/courseplayer/model/Slots/qdEvtAnimationComplete.h"
#include "generated/courseplayer/model/Slots/qdEvtCustomObject.h"
#include "generated/courseplayer/model/Slots/qdEvtKeyPressed.h"
#include "generated/courseplayer/model/Slots/qdEvtLink.h"
#include "generated/courseplayer/model/Slots/qdEvtPropertyChange.h"
#include "generated/courseplayer/model/Slots/qdEvtVariableChange.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxActionRouter.h"
#include "generated/courseplayer/triggers/Ids/qxAnimationActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxCustomObjectActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxKeyActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxLinkActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxPropertyActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "generated/courseplayer/triggers/Ids/qxVariableActionEvent.h"
#include "generated/courseplayer/triggers/Slots/qxEventController.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"

#include <functional>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
using tapestry::triggers::trace;
namespace P = mvmplus::api::Member;

namespace {

using Handler = mvmplus::MethodRef<LibraryTag, 1, 1>;

qxEventControllerInstanceSlots* tableOf(MethodEnv* env, BaseObject* self)
{
    return slots<qxEventControllerInstanceSlots>(env, self);
}

// Each handler is made against m_oHandlers, so that object has to be set before the first listener
// is added. Adding and removing pass the same inputs, so that a removal refers to the listener
// that was added.
Atom controllerHandler(MethodEnv* env, BaseObject* self, const Handler& handler)
{
    return boundMethod(env, self, tableOf(env, self)->m_oHandlers, handler);
}

// The handler of a trigger name.
const Handler& handlerFor(const std::u16string& name)
{
    // Triggers that need more than their name to match have a handler of their own. Any other
    // name, such as the timer's "timercomplete", falls through to OnActionEvent, which compares
    // the name alone. The comparison is exact, so case counts.
    if (name == u"onanimationcomplete")
        return Member::qxEventController_OnAnimationCompleteEvent;
    if (name == u"onkeypress")
        return Member::qxEventController_OnKeyEvent;
    if (name == u"onpropchanged")
        return Member::qxEventController_OnPropertyChangedEvent;
    if (name == u"onvarchanged")
        return Member::qxEventController_OnVariableChangedEvent;
    if (name == u"onobjectevent")
        return Member::qxEventController_OnCustomObjectEvent;
    if (name == u"onlinkpress" || name == u"onlinkrelease" || name == u"onlinkreleaseoutside"
        || name == u"onlinkrollout" || name == u"onlinkrollover")
        return Member::qxEventController_OnLinkEvent;
    return Member::qxEventController_OnActionEvent;
}

Atom newScope(MethodEnv* env, Atom origin) { return construct(env, Type::qxScopeInfo, origin, nullObjectAtom); }

// A value the firing event carries when its class has it (undefined otherwise): a trigger name can
// come with an event of another class.
template <class Property> Atom eventValue(MethodEnv* env, EventObject* event, const Property& property)
{
    // A plain read would be wrong for an event whose class lacks the property. The undefined
    // result then takes part in the comparisons below, where it fails to equal a real id, number
    // or boolean.
    return getIfAny(env, property, A(event));
}
Atom firingOrigin(MethodEnv* env, EventObject* event) { return eventValue(env, event, Member::qxActionEvent_Origin); }
Atom firingInfo(MethodEnv* env, EventObject* event) { return eventValue(env, event, Member::qxActionEvent_EventInfo); }

std::u16string entryName(MethodEnv* env, Atom entry)
{
    return textOf(env, A(slotsOf<qdDataBaseInstanceSlots>(env, entry)->nodeName));
}

// The action list of an entry (an entry without one adds nothing).
Atom entryActions(MethodEnv* env, Atom entry)
{
    BaseObject* list = slotsOf<qdEventInstanceSlots>(env, entry)->actions;
    // Callers test the result with isNothing before asking for its length, so an entry without a
    // list must come back as null.
    return list ? A(slotsOf<qdActionListInstanceSlots>(env, list->toAtom())->actions) : nullObjectAtom;
}

void routeActions(MethodEnv* env, BaseObject* self, Atom actions, Atom scope, Atom info)
{
    call(env, Member::qxEventController_RouteActions, self->toAtom(), actions, scope, info);
}

// One run of the concatenated actions of the matching entries, in the owner's (or the origin's) scope.
void runMatching(
    MethodEnv* env, BaseObject* self, EventObject* event, Atom origin, const std::function<bool(Atom)>& matches)
{
    // The table is held in a local, so replacing m_vectEvents from a routed action does not affect
    // the firing in progress.
    Atom entries = tableOf(env, self)->m_vectEvents;
    if (isNothing(entries))
        return;
    // All matching is finished before the first action runs, so actions cannot change which
    // entries were chosen. Two matching entries with two and three actions become one list of
    // five, in table order, sharing a single scope.
    Atom actions = newArray(env);
    uint32_t count = lengthOf(env, entries);
    for (uint32_t i = 0; i < count; ++i) {
        Atom entry = itemOf(env, entries, i);
        if (!matches(entry))
            continue;
        Atom list = entryActions(env, entry);
        uint32_t size = isNothing(list) ? 0 : lengthOf(env, list);
        for (uint32_t k = 0; k < size; ++k)
            push(env, actions, itemOf(env, list, k));
    }
    routeActions(env, self, actions, newScope(env, origin), firingInfo(env, event));
}

// Each matching entry of the class runs on its own, in its own scope of the event's origin.
template <class Entry>
void runEach(MethodEnv* env, BaseObject* self, EventObject* event, const mvmplus::ClassRef<LibraryTag>& entryClass,
    const std::function<bool(Entry*)>& matches)
{
    // Differs from runMatching in that matching and running alternate: the condition of a later
    // entry is tested after the actions of earlier ones have been routed, and may see their
    // effects.
    Atom entries = tableOf(env, self)->m_vectEvents;
    if (isNothing(entries))
        return;
    Atom origin = firingOrigin(env, event);
    uint32_t count = lengthOf(env, entries);
    for (uint32_t i = 0; i < count; ++i) {
        Atom entry = itemOf(env, entries, i);
        // The class test comes first, because the slots of an entry may be read as Entry only once
        // it is known to be of that class.
        if (!isA(env, entry, entryClass) || !matches(slotsOf<Entry>(env, entry)))
            continue;
        Atom list = entryActions(env, entry);
        // A new scope is built for each entry, so entries that match the same event do not share
        // one.
        if (!isNothing(list))
            routeActions(env, self, list, newScope(env, origin), firingInfo(env, event));
    }
}

// This is the loose equality of the script, in which null and undefined count as equal but
// undefined equals neither false nor 0.
bool same(MethodEnv* env, Atom a, Atom b) { return tapestry::kit::looseEquals(env, a, b); }

// This listener sits apart from the trigger table. It lets the owner be told to run a list of
// actions that no entry holds.
void listenForExecution(MethodEnv* env, BaseObject* self, bool on)
{
    Atom owner = tableOf(env, self)->m_oOwner;
    Atom type = textAtom(env, "qx_executeactions");
    Atom handler = controllerHandler(env, self, Member::qxEventController_OnExecuteActionEvent);
    if (on)
        call(env, P::IEventDispatcher_addEventListener, owner, type, handler);
    else
        call(env, P::IEventDispatcher_removeEventListener, owner, type, handler);
}

} // namespace

void qxEventController_classInit(ClassClosure*, MethodEnv*) { }

void qxEventController_constructor(EventDispatcherObject* self, Atom router, Atom owner, Atom events, MethodEnv* env)
{
    constructBase(env, self, {});
    auto* s = tableOf(env, self);
    // The fields must be filled before any listening: CreateListeners reads the table and the
    // owner, and each handler is made with m_oHandlers.
    store(self, &s->m_oHandlers, newPlainObject(env));
    store(self, &s->m_oActionRouter, objectSlotValue(router));
    store(self, &s->m_oOwner, objectSlotValue(owner));
    store(self, &s->m_vectEvents, objectSlotValue(events));
    if (!isNothing(events))
        call(env, Member::qxEventController_CreateListeners, self->toAtom());
    // Done with or without a table, so an owner with no triggers can still be handed actions to
    // execute.
    listenForExecution(env, self, true);
}

// Swaps the table and listens for the names in the new one. Handlers look at m_vectEvents when an
// event fires, so a name found only in the former table matches no entry and routes nothing. Null
// is accepted and leaves the controller without triggers.
void qxEventController_UpdateEvents(EventDispatcherObject* self, Atom events, MethodEnv* env)
{
    store(self, &tableOf(env, self)->m_vectEvents, objectSlotValue(events));
    if (!isNothing(events))
        call(env, Member::qxEventController_CreateListeners, self->toAtom());
    listenForExecution(env, self, true);
}

// Undoes the qx_executeactions listener that the constructor and UpdateEvents add.
void qxEventController_RemoveEvents(EventDispatcherObject* self, MethodEnv* env)
{
    listenForExecution(env, self, false);
}

// Expects a table to be present; both callers check for null first. Entries may share a name, and
// since a handler walks the whole table by itself, one call per firing is enough to serve them
// all.
void qxEventController_CreateListeners(EventDispatcherObject* self, MethodEnv* env)
{
    Atom entries = tableOf(env, self)->m_vectEvents;
    uint32_t count = lengthOf(env, entries);
    for (uint32_t i = 0; i < count; ++i)
        call(env, Member::qxEventController_AddEvent, self->toAtom(),
            A(slotsOf<qdDataBaseInstanceSlots>(env, itemOf(env, entries, i))->nodeName), tableOf(env, self)->m_oOwner);
}

// Listens on the object it is given, which is the owner when called from CreateListeners. The
// matching entries still come from this controller's table, whatever the object. The last two
// arguments are the usual capture flag and priority.
void qxEventController_AddEvent(EventDispatcherObject* self, String* name, Atom object, MethodEnv* env)
{
    call(env, P::IEventDispatcher_addEventListener, object, A(name),
        controllerHandler(env, self, handlerFor(units(name))), falseAtom, integerAtom(0));
}

// The actions come from the event and the table is not consulted. An event that carries no list
// yields undefined, and RouteActions returns at once for it.
void qxEventController_OnExecuteActionEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    routeActions(env, self, eventValue(env, event, Member::qxExecuteActionEvent_ActionList),
        newScope(env, firingOrigin(env, event)), firingInfo(env, event));
}

void qxEventController_OnActionEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom type = get(env, P::Event_type, A(event));
    // The scope is that of the owner, not of the event's origin as in the other trigger handlers.
    // The event type is the trigger name, so comparing it with the entry name is the whole test.
    runMatching(env, self, event, tableOf(env, self)->m_oOwner,
        [&](Atom entry) { return entryName(env, entry) == textOf(env, type); });
}

void qxEventController_OnLinkEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom type = get(env, P::Event_type, A(event));
    Atom link = eventValue(env, event, Member::qxLinkActionEvent_LinkId);
    // Five link triggers share this handler, so the name has to match as well as the link. A
    // release on a link does not run the entries for a rollover on the same link.
    runMatching(env, self, event, firingOrigin(env, event), [&](Atom entry) {
        // Only a link trigger names a link.
        auto* linkEntry = optionalSlotsOf<qdEvtLinkInstanceSlots>(env, entry);
        return entryName(env, entry) == textOf(env, type)
            && same(env, linkEntry ? A(linkEntry->triggerid) : undefinedAtom, link);
    });
}

void qxEventController_OnCustomObjectEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom name = eventValue(env, event, Member::qxCustomObjectActionEvent_CustomEventName);
    runMatching(env, self, event, firingOrigin(env, event), [&](Atom entry) {
        auto* custom = optionalSlotsOf<qdEvtCustomObjectInstanceSlots>(env, entry);
        // The entry's class stands in for the name test here, and the custom event name decides.
        // Entries of another class fail at the null check before the field is read.
        return custom && same(env, A(custom->eventname), name);
    });
}

void qxEventController_OnAnimationCompleteEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom id = eventValue(env, event, Member::qxAnimationActionEvent_AnimationId);
    Atom reverse = eventValue(env, event, Member::qxAnimationActionEvent_Reverse);
    runMatching(env, self, event, firingOrigin(env, event), [&](Atom entry) {
        auto* complete = optionalSlotsOf<qdEvtAnimationCompleteInstanceSlots>(env, entry);
        // Direction is part of the match: an entry for the forward run of an animation is not
        // chosen when the same animation completes in reverse. The stored flag is turned into a
        // boolean first, so both sides compare as booleans.
        return complete && same(env, A(complete->id), id) && same(env, A(complete->reverse != 0), reverse);
    });
}

void qxEventController_OnKeyEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    // The three modifiers must equal the entry's flags, including those that are off. An entry for
    // key code 65 with only ctrl set does not run when ctrl and shift are both held.
    runEach<qdEvtKeyPressedInstanceSlots>(env, self, event, Type::qdEvtKeyPressed, [&](auto* entry) {
        return same(env, Ai(env, entry->keycode), eventValue(env, event, Member::qxKeyActionEvent_KeyCode))
            && same(env, A(entry->ctrl != 0), eventValue(env, event, Member::qxKeyActionEvent_CtrlKey))
            && same(env, A(entry->shift != 0), eventValue(env, event, Member::qxKeyActionEvent_ShiftKey))
            && same(env, A(entry->alt != 0), eventValue(env, event, Member::qxKeyActionEvent_AltKey));
    });
}

void qxEventController_OnPropertyChangedEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom origin = firingOrigin(env, event);
    runEach<qdEvtPropertyChangeInstanceSlots>(env, self, event, Type::qdEvtPropertyChange, [&](auto* entry) {
        // The name is compared first, since it is cheap and spares the object lookup for entries
        // about other properties.
        if (!same(env, A(entry->propname), eventValue(env, event, Member::qxPropertyActionEvent_PropertyName)))
            return false;
        // The entry holds a reference that is resolved from the event's origin. The object found
        // is then compared by absolute id with the one whose property changed, because equal
        // property names on different objects are different triggers. A reference that resolves to
        // no object counts as no match.
        Atom owner = call(env, Member::qxIObject_GetObjectByReference, origin, A(entry->objref), trueAtom);
        return atomIsObject(owner)
            && textOf(env, get(env, Member::qxIObject_AbsoluteId, owner))
            == textOf(env, eventValue(env, event, Member::qxPropertyActionEvent_OwnerAbsoluteId));
    });
}

void qxEventController_OnVariableChangedEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom origin = firingOrigin(env, event);
    runEach<qdEvtVariableChangeInstanceSlots>(env, self, event, Type::qdEvtVariableChange, [&](auto* entry) {
        // A variable name has meaning only relative to an object, so it is looked up from the
        // origin and compared by absolute id. Two variables with the same name in different places
        // are thus kept apart, and a name that cannot be resolved does not match.
        Atom variable = call(env, Member::qxIObject_GetVariable, origin, A(entry->varname), trueAtom);
        return atomIsObject(variable)
            && textOf(env, get(env, Member::qxVariable_AbsoluteId, variable))
            == textOf(env, eventValue(env, event, Member::qxVariableActionEvent_VariableAbsoluteId));
    });
}

void qxEventController_RouteActions(EventDispatcherObject* self, Atom actions, Atom scope, Atom info, MethodEnv* env)
{
    // Takes null or undefined as an empty list, which the handlers rely on when an event carries
    // no actions.
    if (isNothing(actions))
        return;
    // Actions go one by one through RouteAction, in list order. If the second of three makes the
    // owner inactive, the third is still offered but is refused there, unless it closes a window.
    uint32_t count = lengthOf(env, actions);
    for (uint32_t i = 0; i < count; ++i)
        call(env, Member::qxEventController_RouteAction, self->toAtom(), itemOf(env, actions, i), scope, info);
}

void qxEventController_RouteAction(EventDispatcherObject* self, Atom action, Atom scope, Atom info, MethodEnv* env)
{
    Atom owner = tableOf(env, self)->m_oOwner;
    // The owner's state is read afresh for each action, since an earlier action may have destroyed
    // it. Closing a window is let through for an inactive owner; otherwise an action that destroys
    // its own object could keep a later close from happening.
    if (!atomToBoolean(get(env, Member::qxIObject_Active, owner)) && !isA(env, action, Type::qdActCloseWindow)) {
        trace(env,
            u"SKIP ACTION: " + textOf(env, action) + u" : Object was destroyed: "
                + textOf(env, get(env, Member::qxScopeInfo_AbsoluteId, scope)));
        return;
    }
    call(env, Member::qxActionRouter_RouteAction, tableOf(env, self)->m_oActionRouter, action, scope, info);
}

} // namespace mvmplus::courseplayer::compiled
