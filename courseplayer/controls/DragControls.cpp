// The drag controls' shared pieces: bound handlers, listeners and the bound variable's write.

#include "courseplayer/controls/DragControls.h"

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"

namespace tapestry::controls {

namespace api = mvmplus::api;
namespace course = mvmplus::courseplayer;

// Hands back what the slot holds after the store, so later calls get the same object.
// controlHandler depends on that: removing a listener works only with the very function that was
// added.
Atom handlerCache(MethodEnv* env, BaseObject* self, Atom* cache)
{
    if (kit::isNothing(*cache))
        kit::storeCoerced(self, cache, kit::newPlainObject(env));
    return *cache;
}

void controlListen(MethodEnv* env, Atom target, const char* type, Atom handler, bool weak)
{
    if (kit::isNothing(target))
        return;
    // The arguments after the handler are no capture, priority 0 and the weak flag.
    // controlUnlisten leaves capture out, which means false, so both calls name the same
    // registration.
    kit::call(env, api::Member::EventDispatcher_addEventListener, target, kit::textAtom(env, type), handler,
        mvmplus::falseAtom, kit::Ai(env, 0), kit::A(weak));
}

void controlUnlisten(MethodEnv* env, Atom target, const char* type, Atom handler)
{
    if (kit::isNothing(target))
        return;
    kit::call(env, api::Member::EventDispatcher_removeEventListener, target, kit::textAtom(env, type), handler);
}

void writeBoundVariable(MethodEnv* env, Atom variable, Atom value, Atom onChanged)
{
    // Loose equality means a variable holding the text "5" counts as equal to the number 5:
    // nothing is set and no listener is told.
    if (kit::isNothing(variable)
        || kit::looseEquals(env, kit::get(env, course::Member::qxVariable_Value, variable), value))
        return;
    // Comes off before the set, so a change event raised by the set or by the notify goes unheard
    // here. `onChanged` must be the function that was registered, or the removal finds nothing.
    controlUnlisten(env, variable, kVariableChangedEvent, onChanged);
    kit::set(env, course::Member::qxVariable_Value, variable, value);
    kit::call(env, course::Member::qxVariable_NotifyValueChanged, variable);
    // The control listens from here on even if it did not before, strongly, and behind listeners
    // of equal priority that were added earlier.
    controlListen(env, variable, kVariableChangedEvent, onChanged);
}

void dispatchDragEnd(MethodEnv* env, Atom owner)
{
    if (kit::isNothing(owner))
        return;
    Atom event = kit::construct(env, course::Type::qxActionEvent, kit::textAtom(env, "ondragpathmouseend"), owner,
        mvmplus::nullObjectAtom, mvmplus::falseAtom, mvmplus::falseAtom);
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, owner, event);
}

Atom newPoint(MethodEnv* env, double x, double y)
{
    return kit::construct(env, api::Type::Point, kit::num(env, x), kit::num(env, y));
}

} // namespace tapestry::controls
