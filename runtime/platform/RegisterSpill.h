#pragma once

#include <cstdint>

namespace mvmplus {

// Called with the lowest stack address that holds live data of the caller (8-byte aligned)
// and the caller's argument.
using RegistersSavedFunction = void (*)(void* stackPosition, void* argument);

// Spills the callee-saved registers onto the stack, then calls function(stackPosition, argument).
// Everything the caller's registers held lies between stackPosition and the stack base while
// the function runs, so a conservative scan of that range sees it.
void callWithRegistersSaved(RegistersSavedFunction function, void* argument);

// The highest address of the calling thread's stack (stacks grow down).
uintptr_t currentThreadStackBase();
// The lowest address of the calling thread's stack.
uintptr_t currentThreadStackLimit();
// The lowest address of the calling thread's stack that the runtime's stack checks let code reach:
// the reserve below it holds the frames that run between two checks and the unwinding of the
// stack-overflow error. Sanitizers make frames several times larger, so their builds keep more.
uintptr_t currentThreadUsableStackLimit();

} // namespace mvmplus
