#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class MethodEnv;
class MethodFrame;
class Multiname;
class ScopeChain;

// The scope object that holds a name, for findproperty and findpropstrict (shared with the
// interpreter). The scope stack holds `depth` values, the bottom one first; entries from `withBase`
// up (-1: none) are with-scopes. The search goes: with-scopes on the stack by their dynamic
// properties, the other stack entries by the bindings of their types, the captured scopes from the
// innermost (with-scopes dynamically, others by their static types), then the global scope
// (findGlobalProperty). A name found nowhere gives the global scope object, or undefined for an
// attribute name; with `strict` it is ReferenceError 1065.
Atom findProperty(MethodEnv* env, const ScopeChain* outer, const Atom* scopes, int32_t depth, const Multiname* name,
    bool strict, int32_t withBase);
// The global object of the script that defines the name (made and initialised on first use; 1008
// when several define it), else the global scope `global` when it or one of its delegates has the
// property, else null.
Atom findGlobalProperty(MethodEnv* env, Atom global, const Multiname* name);
// findProperty, strict, in the running method's captured scope.
Atom aotFindPropStrict(
    MethodFrame* frame, const Multiname* name, MethodEnv* env, int32_t withBase, int32_t depth, const Atom* scopes);

} // namespace mvmplus
