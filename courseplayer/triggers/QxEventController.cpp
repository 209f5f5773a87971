// qxEventController: the trigger table of one engine object. It listens for the trigger names its
// entries use, picks the entries that match a firing and routes their actions in a fresh scope,
// and is the one gate every action of its owner passes.

#include "generated/courseplayer/triggers/qxEventController.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/model/Ids/qdActCloseWindow.h"
#include "generated/courseplayer/model/Ids/qdEvtAnimationComplete.h"
#include "generated/courseplayer/model/Ids/qdEvtCustomObject.h"
#include "generated/courseplayer/model/Ids/qdEvtKeyPressed.h"
#include "generated/courseplayer/model/Ids/qdEvtPropertyChange.h"
#include "generated/courseplayer/model/Ids/qdEvtVariableChange.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"

#include <functional>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;

namespace {

Atom controllerHandler(MethodEnv* env, BaseObject* self, const char* name)
{
    return tapestry::kit::boundMethod(env, self, field(env, self, "m_oHandlers"), name);
}

// The handler of a trigger name.
const char* handlerName(const std::u16string& name)
{
    if (name == u"onanimationcomplete")
        return "OnAnimationCompleteEvent";
    if (name == u"onkeypress")
        return "OnKeyEvent";
    if (name == u"onpropchanged")
        return "OnPropertyChangedEvent";
    if (name == u"onvarchanged")
        return "OnVariableChangedEvent";
    if (name == u"onobjectevent")
        return "OnCustomObjectEvent";
    if (name == u"onlinkpress" || name == u"onlinkrelease" || name == u"onlinkreleaseoutside"
        || name == u"onlinkrollout" || name == u"onlinkrollover")
        return "OnLinkEvent";
    return "OnActionEvent";
}

Atom newScope(MethodEnv* env, Atom origin)
{
    return construct(env, ClassNumber::qxScopeInfo, { origin, nullObjectAtom });
}

Atom eventValue(MethodEnv* env, EventObject* event, const char* name) { return optionalMember(env, A(event), name); }

// The action list of an entry (an entry without one adds nothing).
Atom entryActions(MethodEnv* env, Atom entry)
{
    Atom list = getProperty(env, entry, "actions");
    return atomIsObject(list) ? getProperty(env, list, "actions") : nullObjectAtom;
}

void routeActions(MethodEnv* env, BaseObject* self, Atom actions, Atom scope, Atom info)
{
    callMethod(env, self->toAtom(), "RouteActions", { actions, scope, info });
}

// One run of the concatenated actions of the matching entries, in the owner's (or the origin's) scope.
void runMatching(
    MethodEnv* env, BaseObject* self, EventObject* event, Atom origin, const std::function<bool(Atom)>& matches)
{
    Atom entries = field(env, self, "m_vectEvents");
    if (isNothing(entries))
        return;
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
    routeActions(env, self, actions, newScope(env, origin), eventValue(env, event, "EventInfo"));
}

// Each matching entry of the class runs on its own, in its own scope of the event's origin.
void runEach(
    MethodEnv* env, BaseObject* self, EventObject* event, uint32_t entryClass, const std::function<bool(Atom)>& matches)
{
    Atom entries = field(env, self, "m_vectEvents");
    if (isNothing(entries))
        return;
    Atom origin = eventValue(env, event, "Origin");
    uint32_t count = lengthOf(env, entries);
    for (uint32_t i = 0; i < count; ++i) {
        Atom entry = itemOf(env, entries, i);
        if (!isInstanceOf(env, entry, entryClass) || !matches(entry))
            continue;
        Atom list = entryActions(env, entry);
        if (!isNothing(list))
            routeActions(env, self, list, newScope(env, origin), eventValue(env, event, "EventInfo"));
    }
}

bool same(MethodEnv* env, Atom a, Atom b) { return looseEquals(env, a, b); }

} // namespace

void qxEventController_classInit(ClassClosure*, MethodEnv*) { }

void qxEventController_constructor(EventDispatcherObject* self, Atom router, Atom owner, Atom events, MethodEnv* env)
{
    constructBase(env, self, {});
    setField(env, self, "m_oHandlers", newPlainObject(env));
    setField(env, self, "m_oActionRouter", router);
    setField(env, self, "m_oOwner", owner);
    setField(env, self, "m_vectEvents", events);
    if (!isNothing(events))
        callMethod(env, self->toAtom(), "CreateListeners");
    callMethod(env, owner, "addEventListener",
        { textAtom(env, "qx_executeactions"), controllerHandler(env, self, "OnExecuteActionEvent") });
}

void qxEventController_UpdateEvents(EventDispatcherObject* self, Atom events, MethodEnv* env)
{
    setField(env, self, "m_vectEvents", events);
    if (!isNothing(events))
        callMethod(env, self->toAtom(), "CreateListeners");
    callMethod(env, field(env, self, "m_oOwner"), "addEventListener",
        { textAtom(env, "qx_executeactions"), controllerHandler(env, self, "OnExecuteActionEvent") });
}

void qxEventController_RemoveEvents(EventDispatcherObject* self, MethodEnv* env)
{
    callMethod(env, field(env, self, "m_oOwner"), "removeEventListener",
        { textAtom(env, "qx_executeactions"), controllerHandler(env, self, "OnExecuteActionEvent") });
}

void qxEventController_CreateListeners(EventDispatcherObject* self, MethodEnv* env)
{
    Atom entries = field(env, self, "m_vectEvents");
    uint32_t count = lengthOf(env, entries);
    for (uint32_t i = 0; i < count; ++i)
        callMethod(env, self->toAtom(), "AddEvent",
            { getProperty(env, itemOf(env, entries, i), "nodeName"), field(env, self, "m_oOwner") });
}

void qxEventController_AddEvent(EventDispatcherObject* self, String* name, Atom object, MethodEnv* env)
{
    callMethod(env, object, "addEventListener",
        { A(name), controllerHandler(env, self, handlerName(units(name))), falseAtom, integerAtom(0) });
}

void qxEventController_OnExecuteActionEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    routeActions(env, self, eventValue(env, event, "ActionList"), newScope(env, eventValue(env, event, "Origin")),
        eventValue(env, event, "EventInfo"));
}

void qxEventController_OnActionEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom type = getProperty(env, A(event), "type");
    runMatching(env, self, event, field(env, self, "m_oOwner"),
        [&](Atom entry) { return textOf(env, getProperty(env, entry, "nodeName")) == textOf(env, type); });
}

void qxEventController_OnLinkEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom type = getProperty(env, A(event), "type");
    Atom link = eventValue(env, event, "LinkId");
    runMatching(env, self, event, eventValue(env, event, "Origin"), [&](Atom entry) {
        return textOf(env, getProperty(env, entry, "nodeName")) == textOf(env, type)
            && same(env, optionalMember(env, entry, "triggerid"), link);
    });
}

void qxEventController_OnCustomObjectEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom name = eventValue(env, event, "CustomEventName");
    runMatching(env, self, event, eventValue(env, event, "Origin"), [&](Atom entry) {
        return isInstanceOf(env, entry, ClassNumber::qdEvtCustomObject)
            && same(env, getProperty(env, entry, "eventname"), name);
    });
}

void qxEventController_OnAnimationCompleteEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom id = eventValue(env, event, "AnimationId");
    Atom reverse = eventValue(env, event, "Reverse");
    runMatching(env, self, event, eventValue(env, event, "Origin"), [&](Atom entry) {
        return isInstanceOf(env, entry, ClassNumber::qdEvtAnimationComplete)
            && same(env, getProperty(env, entry, "id"), id) && same(env, getProperty(env, entry, "reverse"), reverse);
    });
}

void qxEventController_OnKeyEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    runEach(env, self, event, ClassNumber::qdEvtKeyPressed, [&](Atom entry) {
        return same(env, getProperty(env, entry, "keycode"), eventValue(env, event, "KeyCode"))
            && same(env, getProperty(env, entry, "ctrl"), eventValue(env, event, "CtrlKey"))
            && same(env, getProperty(env, entry, "shift"), eventValue(env, event, "ShiftKey"))
            && same(env, getProperty(env, entry, "alt"), eventValue(env, event, "AltKey"));
    });
}

void qxEventController_OnPropertyChangedEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom origin = eventValue(env, event, "Origin");
    runEach(env, self, event, ClassNumber::qdEvtPropertyChange, [&](Atom entry) {
        if (!same(env, getProperty(env, entry, "propname"), eventValue(env, event, "PropertyName")))
            return false;
        Atom owner = callMethod(env, origin, "GetObjectByReference", { getProperty(env, entry, "objref"), trueAtom });
        return atomIsObject(owner)
            && textOf(env, getProperty(env, owner, "AbsoluteId"))
            == textOf(env, eventValue(env, event, "OwnerAbsoluteId"));
    });
}

void qxEventController_OnVariableChangedEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom origin = eventValue(env, event, "Origin");
    runEach(env, self, event, ClassNumber::qdEvtVariableChange, [&](Atom entry) {
        Atom variable = callMethod(env, origin, "GetVariable", { getProperty(env, entry, "varname"), trueAtom });
        return atomIsObject(variable)
            && textOf(env, getProperty(env, variable, "AbsoluteId"))
            == textOf(env, eventValue(env, event, "VariableAbsoluteId"));
    });
}

void qxEventController_RouteActions(EventDispatcherObject* self, Atom actions, Atom scope, Atom info, MethodEnv* env)
{
    if (isNothing(actions))
        return;
    uint32_t count = lengthOf(env, actions);
    for (uint32_t i = 0; i < count; ++i)
        callMethod(env, self->toAtom(), "RouteAction", { itemOf(env, actions, i), scope, info });
}

void qxEventController_RouteAction(EventDispatcherObject* self, Atom action, Atom scope, Atom info, MethodEnv* env)
{
    Atom owner = field(env, self, "m_oOwner");
    if (!flag(env, owner, "Active") && !isInstanceOf(env, action, ClassNumber::qdActCloseWindow)) {
        trace(env,
            u"SKIP ACTION: " + textOf(env, action) + u" : Object was destroyed: "
                + textOf(env, getProperty(env, scope, "AbsoluteId")));
        return;
    }
    callMethod(env, field(env, self, "m_oActionRouter"), "RouteAction", { action, scope, info });
}

} // namespace mvmplus::courseplayer::compiled
