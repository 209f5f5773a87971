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

// The class's `prototype`, read as a property; TypeError 1009 or 1010 when it is null or undefined.
Atom prototypeOfClass(MethodFrame* frame, BaseObject* cls);

// Makes the prototype's own properties not enumerable through Object._dontEnumPrototype, as every
// class initialiser that fills a prototype ends.
void dontEnumPrototype(MethodFrame* frame, Atom prototype);

// TypeError 1004 "Method %1 was invoked on an incompatible object." naming a prototype function
// called on a receiver of another type, raised through Error.throwError.
[[noreturn]] void throwIncompatibleReceiver(MethodFrame* frame, const char* functionName);

} // namespace mvmplus::builtin
