/*
 * Gives compiled bodies their constant strings, the pool that a compiled-in block has in a given
 * core, and global definitions through a cache. The cached lookup turns a slot's address into a
 * multiname index, resolves the definition and stores it in that slot.
 */
#include "runtime/vm/support/AotDefinitions.h"

#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus {

String* aotGetConstantString(PoolObject* pool, uint32_t index) { return pool->getString(index); }

PoolObject* aotFindPoolForCore(PoolObject* pool, const AotInfoRecord* record)
{
    return record->pools.poolFor(pool->core());
}

BaseObject* aotFindDefinitionCached(BaseObject** slot, MethodFrame* frame)
{
    MethodEnv* env = frame->env();
    PoolEnv* poolEnv = env->abcEnv();
    PoolLookupCache* cache = poolEnv->lookupCache();
    // The slot's distance from slot 0 is the sole source of the index (three slots on means
    // multiname 3), so a pointer outside this cache cannot be resolved.
    if (!cache || slot < cache->slot(0) || slot >= cache->slot(0) + cache->count())
        fatalStop("a definition lookup with a slot outside its pool's lookup cache");
    uint32_t index = static_cast<uint32_t>(slot - cache->slot(0));
    BaseObject* global = findDefinition(env, poolEnv->pool()->precomputedMultiname(index));
    // Stored after the lookup has succeeded, so one that throws leaves the slot as it was.
    cache->set(index, global);
    return global;
}

} // namespace mvmplus
