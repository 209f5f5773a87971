#pragma once

#include "runtime/vm/core/Atom.h"
#include "runtime/vm/types/Multiname.h"

namespace mvmplus {
class BaseObject;
class MethodFrame;
class MvmCore;
class Traits;
} // namespace mvmplus

namespace mvmplus::builtin {

// Helpers the compiled bodies of the builtin library share.

// The qualified name of a member that `traits` declares under a name unique among its members
// (whatever its namespace: public, protected, private, package-internal or versioned).
Multiname declaredName(MvmCore* core, Traits* traits, const char* text);

// Stores the string `value` as the property `name` of the class's prototype with an ordinary
// property store; a null or undefined prototype raises TypeError 1009 or 1010.
void setPrototypeString(MethodFrame* frame, BaseObject* cls, const char* name, const char* value);

// An ordinary store of `value` into the public property `name` of `receiver`.
void setPublicProperty(MethodFrame* frame, Atom receiver, const char* name, Atom value);

// Object._dontEnumPrototype(prototype), as a class initialiser calls it last: the prototype's own
// properties become not enumerable.
void dontEnumPrototype(MethodFrame* frame, Atom prototype);

} // namespace mvmplus::builtin
