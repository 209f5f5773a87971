#pragma once

#include "courseplayer/kit/Values.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Members reached by name: the late-bound face of the kit. A member that a class declares is
// reached typed (Typed.h, Slots.h); by name are only what the data names (an action, an event type,
// an XML name, the dynamic properties of a plain object), through the `dynamic...` functions, and
// the members of what the course player cannot name yet. Every failure is the script error the
// VM's own lookup raises.
namespace tapestry::kit {

// ---- what the data names ----
// A property that the data names, of a plain object (a map of names, a record read from JSON or
// the host, a dynamic property of a course object): read, written and tested by public name, with
// the VM's own lookup (a dynamic object answers undefined for a name it lacks).
Atom dynamicProperty(MethodEnv* env, Atom object, String* name);
Atom dynamicProperty(MethodEnv* env, Atom object, const char* name);
void setDynamicProperty(MethodEnv* env, Atom object, String* name, Atom value);
void setDynamicProperty(MethodEnv* env, Atom object, const char* name, Atom value);
bool hasDynamicProperty(MethodEnv* env, Atom object, String* name);
bool hasDynamicProperty(MethodEnv* env, Atom object, const char* name);
// The same read only where the value is an object that has the property; undefined for an object
// without it and for any other value (a text or a number in a list of records reads as absent).
Atom dynamicPropertyIfAny(MethodEnv* env, Atom object, const char* name);
// The public method that the data names (an action, a host call), called on the receiver.
Atom callNamed(MethodEnv* env, Atom receiver, String* name, std::initializer_list<Atom> arguments = {});
Atom callNamed(MethodEnv* env, Atom receiver, const char* name, std::initializer_list<Atom> arguments = {});

// ---- members of a room above ----
// A member that only a course room above the calling one declares (a room it does not stand on,
// whose declarations it cannot name): read, written, tested and called by public name, as the
// by-name functions below reach it. tests/layering/checkTypedAccess.py refuses a name here that no
// such room declares.
Atom getAbove(MethodEnv* env, Atom object, const char* name);
void setAbove(MethodEnv* env, Atom object, const char* name, Atom value);
bool hasAbove(MethodEnv* env, Atom object, const char* name);
Atom callAbove(MethodEnv* env, Atom receiver, const char* name, std::initializer_list<Atom> arguments = {});

// ---- late-bound by public name ----
Atom getProperty(MethodEnv* env, Atom object, const char* name);
void setProperty(MethodEnv* env, Atom object, const char* name, Atom value);
Atom callMethod(MethodEnv* env, Atom receiver, const char* name, std::initializer_list<Atom> arguments = {});
// A member read only when the object has it (undefined otherwise), so that records of classes
// without the field read as absent.
Atom optionalMember(MethodEnv* env, Atom object, const char* name);
// Whether the object has a public member (field, accessor or method) of that name.
bool hasPublicMember(MethodEnv* env, Atom object, String* name);
Atom getPublicMember(MethodEnv* env, Atom object, String* name);
void setPublicMember(MethodEnv* env, Atom object, String* name, Atom value);
// The enumerable names of an object's dynamic properties, in enumeration order.
std::vector<Atom> keysOf(MethodEnv* env, Atom object);

// The public fields of an object by name (the form typed access replaces: Slots.h).
Atom field(MethodEnv* env, const BaseObject* self, const char* name);
void setField(MethodEnv* env, const BaseObject* self, const char* name, Atom value);
bool flag(MethodEnv* env, Atom object, const char* name);
std::u16string textField(MethodEnv* env, Atom object, const char* name);

// ---- by method-table entry and declared name ----
// The receiver's own method (or accessor) at entry `dispatchId` of its instance-side method table,
// with the arguments: an override is used, and a protected or private member needs no name. The
// receiver's class is not checked (Typed.h's `call` checks it).
Atom callVirtual(MethodEnv* env, Atom receiver, uint32_t dispatchId, std::initializer_list<Atom> arguments = {});
// The base class's definition at entry `dispatchId` (of the class whose method `env` runs) on
// `self`, with the arguments: no override of it is used (Typed.h's `callSuper` takes a reference).
Atom callBase(MethodEnv* env, BaseObject* self, uint32_t dispatchId, std::initializer_list<Atom> arguments = {});
// The member `name` that class number `classNumber` of the course player library declares (a
// private or protected one too), read on `self`: a method comes bound to `self`.
Atom declaredMember(MethodEnv* env, BaseObject* self, uint32_t classNumber, const char* name);

// ---- functions ----
// Calls a function value with a null receiver (TypeError 1006 for a value that is not a function).
Atom callFunction(MethodEnv* env, Atom function);
Atom callFunction(MethodEnv* env, Atom function, std::initializer_list<Atom> arguments);

} // namespace tapestry::kit
