// The compiled bodies of lumen.automation: the action records a test tool fills (a type, and the
// mouse's stage position and wheel delta or the key's code), the generator that takes one action as
// a list of one, and the classes of statics.

#include "generated/api/ApiLibrary/ActionGenerator.h"
#include "generated/api/ApiLibrary/AutomationAction.h"
#include "generated/api/ApiLibrary/Configuration.h"
#include "generated/api/ApiLibrary/KeyboardAutomationAction.h"
#include "generated/api/ApiLibrary/MouseAutomationAction.h"
#include "generated/api/ApiLibrary/Objects/AutomationAction.h"
#include "generated/api/ApiLibrary/Objects/KeyboardAutomationAction.h"
#include "generated/api/ApiLibrary/Objects/MouseAutomationAction.h"
#include "runtime/api/natives/AutomationClasses.h"
#include "runtime/foundation/memory/GCBarriers.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/MvmCore.h"

#include <cstdint>

namespace mvmplus::api::compiled {

// Holds the data of single automation actions and passes them to the generator. The base
// constructor sets the type to the empty string, so the slot has a string before the mouse or
// keyboard constructor stores its own type and then its plain number fields.
// ActionGenerator_generateAction wraps one action in an array for the native that takes lists. No
// value is checked on the way: the setters and constructors keep what they are given.
void AutomationAction_constructor(generated::AutomationActionObject* self, MethodEnv*)
{
    tbgc::gcStoreCountedRefAt(&self->m_slots._type, reinterpret_cast<uintptr_t>(self->core()->emptyString()));
}

String* AutomationAction_type_get(generated::AutomationActionObject* self, MethodEnv*) { return self->m_slots._type; }

void AutomationAction_type_set(generated::AutomationActionObject* self, String* value, MethodEnv*)
{
    // The slot holds a counted reference, so it is written through the collector's store function
    // and not by plain assignment, which would bypass the counting. A null value is stored as null
    // and comes back as null from the getter.
    tbgc::gcStoreCountedRefAt(&self->m_slots._type, reinterpret_cast<uintptr_t>(value));
}

void MouseAutomationAction_constructor(generated::MouseAutomationActionObject* self, String* type, double stageX,
    double stageY, int32_t delta, MethodEnv* env)
{
    // The base constructor must come first: it writes the empty string into the type slot and
    // would overwrite the given type if it ran after the setter. The keyboard constructor keeps
    // the same order.
    AutomationAction_constructor(self, env);
    AutomationAction_type_set(self, type, env);
    self->m_slots._stageX = stageX;
    self->m_slots._stageY = stageY;
    self->m_slots._delta = delta;
}

double MouseAutomationAction_stageX_get(generated::MouseAutomationActionObject* self, MethodEnv*)
{
    return self->m_slots._stageX;
}

void MouseAutomationAction_stageX_set(generated::MouseAutomationActionObject* self, double value, MethodEnv*)
{
    self->m_slots._stageX = value;
}

double MouseAutomationAction_stageY_get(generated::MouseAutomationActionObject* self, MethodEnv*)
{
    return self->m_slots._stageY;
}

void MouseAutomationAction_stageY_set(generated::MouseAutomationActionObject* self, double value, MethodEnv*)
{
    self->m_slots._stageY = value;
}

int32_t MouseAutomationAction_delta_get(generated::MouseAutomationActionObject* self, MethodEnv*)
{
    return self->m_slots._delta;
}

void MouseAutomationAction_delta_set(generated::MouseAutomationActionObject* self, int32_t value, MethodEnv*)
{
    self->m_slots._delta = value;
}

void KeyboardAutomationAction_constructor(
    generated::KeyboardAutomationActionObject* self, String* type, uint32_t keyCode, MethodEnv* env)
{
    AutomationAction_constructor(self, env);
    AutomationAction_type_set(self, type, env);
    // Stored unsigned and unchanged, with no check against a range of known keys.
    self->m_slots._keyCode = keyCode;
}

uint32_t KeyboardAutomationAction_keyCode_get(generated::KeyboardAutomationActionObject* self, MethodEnv*)
{
    return self->m_slots._keyCode;
}

void KeyboardAutomationAction_keyCode_set(generated::KeyboardAutomationActionObject* self, uint32_t value, MethodEnv*)
{
    self->m_slots._keyCode = value;
}

void ActionGenerator_constructor(tapestry::ActionGeneratorObject*, MethodEnv*) { }
void ActionGenerator_classInit(tapestry::ActionGeneratorClass*, MethodEnv*) { }

// The one action as a new list of one, through the generator's own native.
void ActionGenerator_generateAction(
    tapestry::ActionGeneratorObject* self, generated::AutomationActionObject* action, MethodEnv*)
{
    // The capacity of 1 only reserves room; the array starts empty, and the push below gives it
    // its one element.
    ArrayObject* actions = ArrayClass::of(self->toplevel())->newArrayWithCapacity(1);
    // A null action still makes a list of length one, holding the null atom, so the native
    // receives an array in either case and handles the null entry itself.
    actions->push(action ? reinterpret_cast<BaseObject*>(action)->toAtom() : nullObjectAtom);
    native::ActionGenerator_generateActions(self, actions);
}

void Configuration_constructor(BaseObject*, MethodEnv*) { }
void Configuration_classInit(tapestry::ConfigurationClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
