#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class BaseObject;
class MethodEnv;
class MethodFrame;
class MethodInfo;

// for-in enumeration, object literals and the method environments of known dispatch ids, for
// compiled bodies (the enumeration steps are shared with the interpreter).

// ---- for-in ----
// Advances the pair (object, index) to the next enumerable property: along the object, then its
// delegates; a primitive enumerates its class's prototype (a namespace its "uri" and "prefix").
// A negative index answers false and changes nothing; at the end the object becomes null and the
// index 0.
bool hasNext2(MethodEnv* env, Atom& object, int32_t& index);
// The next index of one object alone (0 for null, undefined or a negative index).
int32_t nextIndex(MethodEnv* env, Atom object, int32_t index);
// The name and value at an index that hasNext2 gave. An index below 1 gives the null string
// (name) or undefined (value); null and undefined are TypeError 1009 and 1010.
Atom nextName(MethodEnv* env, Atom object, int32_t index);
Atom nextValue(MethodEnv* env, Atom object, int32_t index);
Atom aotNextName(MethodFrame* frame, Atom object, int32_t index);
Atom aotNextValue(MethodFrame* frame, Atom object, int32_t index);

// ---- object literals ----
// A new Object of `pairCount` (name, value) pairs laid out before and at `lastValue`. Names must be
// strings (TypeError 1009 otherwise); with a repeated name the earliest pair's value remains.
BaseObject* newObjectFromPairs(MethodEnv* env, const Atom* lastValue, int32_t pairCount);
// The same for `wordCount` words holding name, value, name, value ...
BaseObject* aotNewObject(MethodFrame* frame, int32_t wordCount, const Atom* values);

// ---- methods by dispatch id ----
// Method d of the VTable serving the atom (TypeError 1009/1010 for null and undefined).
MethodEnv* aotMethodOfAtom(MethodFrame* frame, uint32_t dispatchId, Atom receiver);
// Method d of the instance VTable of String, Number, Namespace or Boolean.
MethodEnv* aotStringMethod(MethodFrame* frame, uint32_t dispatchId);
MethodEnv* aotNumberMethod(MethodFrame* frame, uint32_t dispatchId);
MethodEnv* aotNamespaceMethod(MethodFrame* frame, uint32_t dispatchId);
MethodEnv* aotBooleanMethod(MethodFrame* frame, uint32_t dispatchId);
// The environment of the object's VTable that serves an interface method (its bucket resolved on
// first use); null when the object's type implements no such method.
MethodEnv* aotInterfaceMethod(MethodFrame* frame, const MethodInfo* interfaceMethod, BaseObject* object);

} // namespace mvmplus
