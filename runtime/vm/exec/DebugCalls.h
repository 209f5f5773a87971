#pragma once

#include <cstdint>

namespace mvmplus {

class CallStackNode;
class MethodEnv;
class MvmCore;

// The call bookkeeping of a method running under a debugger: enter links the node as the innermost
// of the core's call stack, calls the debugger's method-entry hook, takes a pending sample and counts
// the invocation; exit takes a pending sample, unlinks the node and, when the caller had reached a
// line, reports that line again to the debugger's line hook. The interpreter calls them around every
// interpreted call, `debugNativeEntry` around native and compiled ones.
void debugEnter(MethodEnv* env, CallStackNode* node, const void* frameValues, const int32_t* codeOffset);
void debugExit(MethodEnv* env, CallStackNode* node);
// The method's invocation count in its pool environment (0 without counters or for negative ids).
uint64_t invocationCount(MethodEnv* env);
// Takes the sample the sampler asked for, if any.
void takePendingSample(MvmCore* core);

// The implementation entry of a native or compiled method while a debugger is attached: the method's
// own entry (its native thunk or the compiled-method adapter) between debugEnter and debugExit (an
// exception leaving the method unlinks the node too).
uint64_t debugNativeEntry(MethodEnv* env, int32_t argc, uint64_t* args);

} // namespace mvmplus
