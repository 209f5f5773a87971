#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class ClassClosure;
class MethodEnv;
class ScopeChain;
class Traits;

// Class creation (newclass) for compiled bodies and the interpreter.

// Makes the class of the class traits: its VTables linked in a class scope (the outer chain's
// values, then `values`) and an instance scope that adds the class object; the class object made by
// its creation procedure, its prototype delegating to the base's and naming the class as its
// "constructor"; then the class initialiser runs. Object and Class give the toplevel's own. The base
// must be given exactly when the class has one, and be it: a missing base is TypeError 1009, any
// other mismatch VerifyError 1108.
ClassClosure* newClass(
    MethodEnv* env, Traits* classTraits, ClassClosure* base, const ScopeChain* outer, const Atom* values);
// newClass for class `classIndex` of the running method's pool. On the class's first creation the
// scope shapes are recorded: the method's captured scope, then `count` scope types (of which the
// last `withCount` are with-scopes), for the class; the same plus the class for its instances.
ClassClosure* aotNewClass(MethodEnv* env, uint32_t classIndex, Traits* const* scopeTypes, ClassClosure* base,
    int32_t withCount, int32_t count, const Atom* values);

} // namespace mvmplus
