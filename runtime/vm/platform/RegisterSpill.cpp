#include "runtime/vm/platform/RegisterSpill.h"

#include "runtime/vm/platform/VmPlatform.h"

#include <pthread.h>

namespace mvmplus {

// __builtin_unwind_init forces every callee-saved register of this frame onto the stack; unlike
// setjmp it does not mangle the saved frame and stack pointers, so a scan reads them as they are.
__attribute__((noinline)) void callWithRegistersSaved(RegistersSavedFunction function, void* argument)
{
    __builtin_unwind_init();
    volatile uintptr_t marker = 0;
    uintptr_t position = reinterpret_cast<uintptr_t>(&marker) & ~uintptr_t(7);
    function(reinterpret_cast<void*>(position), argument);
    // Keeps the frame (and the spilled registers) alive until the call has returned.
    asm volatile("" : : "r"(&marker) : "memory");
}

namespace {

struct StackBounds {
    uintptr_t base = 0;
    uintptr_t limit = 0;
};

StackBounds readStackBounds()
{
    StackBounds bounds;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        fatalStop("cannot read the thread's stack bounds");
    void* address = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attr, &address, &size);
    pthread_attr_destroy(&attr);
    bounds.limit = reinterpret_cast<uintptr_t>(address);
    bounds.base = bounds.limit + size;
    return bounds;
}

const StackBounds& threadStackBounds()
{
    thread_local StackBounds bounds = readStackBounds();
    return bounds;
}

} // namespace

uintptr_t currentThreadStackBase() { return threadStackBounds().base; }

uintptr_t currentThreadStackLimit() { return threadStackBounds().limit; }

} // namespace mvmplus
