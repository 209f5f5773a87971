#include "runtime/platform/RegisterSpill.h"

#include "runtime/platform/VmPlatform.h"

#include <pthread.h>

#include <algorithm>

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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Bytes kept below the usable part of a thread's stack.
constexpr uintptr_t kStackReserve = kSanitized ? 512 * 1024 : 64 * 1024;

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

uintptr_t currentThreadUsableStackLimit()
{
    const StackBounds& bounds = threadStackBounds();
    // A small stack keeps the lower quarter as its reserve.
    uintptr_t reserve = std::min(kStackReserve, (bounds.base - bounds.limit) / 4);
    return bounds.limit + reserve;
}

} // namespace mvmplus
