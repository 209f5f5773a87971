#pragma once

#include <cstdint>

namespace mvmplus {

struct AotInfoRecord;
class BaseObject;
class MethodEnv;
class MethodFrame;
class Multiname;
class PoolObject;
class String;

// Constant strings, pools and global definitions as compiled bodies reach them.

// Constant string i of the pool; index 0 is the empty string.
String* aotGetConstantString(PoolObject* pool, uint32_t index);

// The pool made from a compiled-in block in the core of the given pool (the last one made there),
// or null.
PoolObject* aotFindPoolForCore(PoolObject* pool, const AotInfoRecord* record);

// The global object of the script that defines the name for the method's pool and domain
// environment. ReferenceError 1008 when several scripts define it, 1065 when none does. A script
// that has not run yet gets its global object and runs its initialiser first; when the initialiser
// throws, the global object is dropped again (the next lookup runs the script again) and the
// exception goes on.
BaseObject* findDefinition(MethodEnv* env, const Multiname* name);

// Fills an empty slot of the lookup cache of the running method's pool environment: the slot's
// position gives the multiname index, findDefinition the global object, which the slot then keeps.
// Compiled code tests the slot itself and calls this only when it is empty.
BaseObject* aotFindDefinitionCached(BaseObject** slot, MethodFrame* frame);

} // namespace mvmplus
