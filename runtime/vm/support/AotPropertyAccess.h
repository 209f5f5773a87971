#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class BaseObject;
class MethodFrame;
class Multiname;

// Late-bound property access, calls and construction for compiled bodies. Names are the pool's
// precomputed multinames. Receivers are served by their VTable (Toplevel::toVTable): TypeError 1009
// for a null receiver, 1010 for undefined.
//
// In the call and construct operations argc counts the receiver: argv[0] is the receiver and
// argc - 1 arguments follow.

Atom aotGetProperty(MethodFrame* frame, const Multiname* name, Atom receiver);
void aotSetProperty(MethodFrame* frame, const Multiname* name, Atom receiver, Atom value);
// As set, but a constant slot may be written from the initialiser of the type declaring it.
void aotInitProperty(MethodFrame* frame, const Multiname* name, Atom receiver, Atom value);

Atom aotCallProperty(MethodFrame* frame, const Multiname* name, int32_t argc, Atom* argv);
// The property of argv[0] called with null as its receiver (a method still gets argv[0]).
Atom aotCallPropLex(MethodFrame* frame, const Multiname* name, int32_t argc, Atom* argv);
// The function's call; TypeError 1006 naming "value" for a function that is not an object.
Atom aotCallValue(MethodFrame* frame, Atom function, int32_t argc, Atom* argv);
// The constructor's construct; TypeError 1007 for a constructor that is not an object.
Atom aotConstruct(MethodFrame* frame, Atom constructor, int32_t argc, Atom* argv);

// Indexed access on any atom. On objects a non-negative integral index goes to the object's uint
// operations and any other number to its name operations with the number's decimal text; reads on
// primitives look the name up along their class's prototype chain; writes on primitives are
// ReferenceError 1056.
Atom aotGetPropertyUint(MethodFrame* frame, Atom receiver, uint32_t index);
Atom aotGetPropertyInt(MethodFrame* frame, Atom receiver, int32_t index);
Atom aotGetPropertyDouble(MethodFrame* frame, Atom receiver, double index);
void aotSetPropertyUint(MethodFrame* frame, uint32_t index, Atom receiver, Atom value);
void aotSetPropertyInt(MethodFrame* frame, int32_t index, Atom receiver, Atom value);
void aotSetPropertyDouble(MethodFrame* frame, double index, Atom receiver, Atom value);

// The same on an object pointer.
Atom aotGetObjectPropertyUint(MethodFrame* frame, uint32_t index, BaseObject* object);
Atom aotGetObjectPropertyInt(MethodFrame* frame, int32_t index, BaseObject* object);
Atom aotGetObjectPropertyDouble(MethodFrame* frame, double index, BaseObject* object);
void aotSetObjectPropertyUint(MethodFrame* frame, uint32_t index, BaseObject* object, Atom value);
void aotSetObjectPropertyInt(MethodFrame* frame, int32_t index, BaseObject* object, Atom value);
void aotSetObjectPropertyDouble(MethodFrame* frame, double index, BaseObject* object, Atom value);

} // namespace mvmplus
