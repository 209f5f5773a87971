#pragma once

#include <cstdint>

namespace mvmplus {

struct AotInfoRecord;
class BaseObject;
class MethodFrame;
class PoolObject;
class String;

// Constant strings, pools and global definitions as compiled bodies reach them (findDefinition, in
// runtime/vm/core/Domain.h, finds a definition for any method).

// Constant string i of the pool; index 0 is the empty string.
String* aotGetConstantString(PoolObject* pool, uint32_t index);

// The pool made from a compiled-in block in the core of the given pool (the last one made there),
// or null.
PoolObject* aotFindPoolForCore(PoolObject* pool, const AotInfoRecord* record);

// Fills an empty slot of the lookup cache of the running method's pool environment: the slot's
// position gives the multiname index, findDefinition the global object, which the slot then keeps.
// Compiled code tests the slot itself and calls this only when it is empty.
BaseObject* aotFindDefinitionCached(BaseObject** slot, MethodFrame* frame);

} // namespace mvmplus
