/*
 * Brackets a call with debugger and sampler bookkeeping kept in a CallStackNode that lives in the
 * caller's frame. debugEnter and debugExit must be paired on the same node, and debugNativeEntry
 * does so around the entry of a native or compiled method.
 */
#include "runtime/vm/exec/DebugCalls.h"

#include "runtime/foundation/memory/SamplerHooks.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/VmDebugger.h"
#include "runtime/vm/exec/CompiledEntry.h"

#include <new>

namespace mvmplus {

void takePendingSample(MvmCore* core)
{
    // The VM sampler's own flag says whether a tick is pending.
    if (tbgc::Sampler* sampler = core->sampler())
        sampler->sampleIfDue();
    if (core->sampleRequested()) {
        if (SafePointSampler* sampler = core->safePointSampler())
            sampler->sample();
    }
}

void debugEnter(MethodEnv* env, CallStackNode* node, const void* frameValues, const int32_t* codeOffset)
{
    MvmCore* core = env->core();
    node->linkMethodFrame(env, frameValues, nullptr, codeOffset);
    if (VmDebugger* debugger = core->debugger())
        debugger->enterMethod(env);
    takePendingSample(core);
    int32_t id = env->method()->methodId();
    // Methods with a negative id have no counter, and the cast to unsigned is reached only for ids
    // of 0 and up.
    if (id >= 0) {
        PoolEnv* abcEnv = env->abcEnv();
        if (abcEnv && abcEnv->invocationCounts() && static_cast<uint32_t>(id) < abcEnv->methodCount())
            ++abcEnv->invocationCounts()[id];
    }
}

void debugExit(MethodEnv* env, CallStackNode* node)
{
    MvmCore* core = env->core();
    // Sampled before the node is unlinked, so the sample still sees the returning method on the
    // call stack.
    takePendingSample(core);
    CallStackNode* caller = node->next();
    // Destroying the node unlinks it. A fresh one is built in the same storage because the owner's
    // scope still runs the destructor on it later.
    node->~CallStackNode();
    new (node) CallStackNode();
    if (caller && caller->line() > 0) {
        int32_t line = caller->line();
        caller->setLine(-1);
        if (VmDebugger* debugger = core->debugger())
            debugger->debugLine(line);
    }
}

uint64_t invocationCount(MethodEnv* env)
{
    PoolEnv* abcEnv = env->abcEnv();
    return abcEnv ? abcEnv->invocationCount(env->method()->methodId()) : 0;
}

uint64_t debugNativeEntry(MethodEnv* env, int32_t argc, uint64_t* args)
{
    MethodInfo* method = env->method();
    ImplementationEntry entry = method->isCompiled() ? compiledEntry : method->nativeThunk();
    CallStackNode node;
    debugEnter(env, &node, nullptr, nullptr);
    uint64_t result = entry(env, argc, args);
    debugExit(env, &node);
    return result;
}

} // namespace mvmplus
