/*
 * Runs ABC blocks through the reader and sets up what they need around the parse. Both entry paths
 * meet in parseActionBlock, which hands a parsed pool to the debugger when one is set. Startup
 * goes through initBuiltinPool, which stops the process when the builtin library is absent or
 * gives no pool. Later blocks go through handleActionBlock, which turns the pool into a PoolEnv
 * and then into script environments.
 */
#include "runtime/vm/abc/BlockLoading.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/abc/AbcReader.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VmDebugger.h"

namespace mvmplus {

PoolObject* parseActionBlock(MvmCore* core, CodeBuffer* code, Toplevel* toplevel, Domain* domain,
    LibraryBinding* binding, int32_t api, const char* name)
{
    PoolObject* pool = AbcReader::parse(core, code, toplevel, domain, binding, api);
    if (pool && core->debugger())
        core->debugger()->processAbc(pool, pool->code(), name); // the block itself, also for a reference stub
    return pool;
}

void initBuiltinPool(MvmCore* core, bool debuggerMode)
{
    // Set before the parse, because parseActionBlock looks up core->debugger() to report the new
    // pool.
    core->setDebugger(core->newDebugger(debuggerMode));
    core->setBuiltinDomain(Domain::newDomain(core, nullptr));
    core->setBuiltinCompatibility(core->newBugCompatibility(kBuiltinCompatibilityVersion));
    if (!core->builtinLibraryBytes() || !core->builtinLibraryBinding())
        fatalStop("the builtin library was not given before initBuiltinPool");
    CodeBuffer* code = CodeBuffer::newStatic(core->gc(), core->builtinLibraryBytes(), core->builtinLibraryLength());
    PoolObject* pool = parseActionBlock(
        core, code, nullptr, core->builtinDomain(), core->builtinLibraryBinding(), core->defaultApiVersion(), nullptr);
    if (!pool)
        fatalStop("the builtin library could not be parsed");
    core->setBuiltinPool(pool);
    // An index can answer null, so such entries are passed over and get no mark.
    for (uint32_t i = 0; i < pool->methodCount(); ++i) {
        if (MethodInfo* method = pool->getMethodInfo(i))
            method->setFlag(MethodInfo::kBuiltinMark);
    }
}

ScriptEnv* handleActionBlock(
    MvmCore* core, CodeBuffer* code, Toplevel* toplevel, Domain* domain, CodeContext* codeContext, int32_t api)
{
    // With a null binding, the reader takes the block only as a reference stub.
    PoolObject* pool = parseActionBlock(core, code, toplevel, domain, nullptr, api, nullptr);
    // Checked before PoolEnv::create, so no environment is made for a block with zero scripts.
    if (pool->scriptCount() == 0)
        toplevel->throwVerifyError(kErrorNoEntryPoint);
    PoolEnv* poolEnv = PoolEnv::create(pool, codeContext);
    return core->initAllScripts(toplevel, poolEnv);
}

} // namespace mvmplus
