#pragma once

#include <cstdint>

namespace mvmplus {

class MvmCore;

// The stack limit of a host core, for its initStackLimit, stackBase, setStackBase and stackOverflow.
// The base is the lowest address of the thread's stack that script code may reach; the core's limit
// sits kZone bytes above it. While the host raises the stack-overflow error the limit drops to the
// base, so that making the error (which runs library code with stack checks of its own) has the
// zone to itself; the normal limit is back as soon as the error has left the frame that raised it,
// so the code that catches it, and every later call, finds the core as before.
class StackGuard {
public:
#if defined(TAPESTRY_ASAN)
    // Frames under the address sanitizer are several times their usual size: the zone grows with them.
    static constexpr uintptr_t kZone = 4 * 32768;
#else
    static constexpr uintptr_t kZone = 32768;
#endif

    // The base from the calling thread's stack bounds (the reserve of
    // currentThreadUsableStackLimit lies below it).
    void initFromThread(MvmCore* core);
    void setBase(MvmCore* core, uintptr_t base);
    uintptr_t base() const { return m_base; }

    // Calls `raise`, which throws the host's stack-overflow error, with the limit lowered to the
    // base. An overflow while the error is being made means the zone did not suffice: a broken
    // invariant, which stops the process.
    template <class Raise> [[noreturn]] void raiseOverflow(MvmCore* core, Raise&& raise)
    {
        Lowered lowered(*this, core);
        raise();
        raiseReturned();
    }

private:
    // Holds the limit at the base while it lives, then puts the limit it found back.
    class Lowered {
    public:
        Lowered(StackGuard& guard, MvmCore* core);
        ~Lowered();
        Lowered(const Lowered&) = delete;
        Lowered& operator=(const Lowered&) = delete;

    private:
        StackGuard& m_guard;
        MvmCore* m_core;
        uintptr_t m_limit;
    };

    [[noreturn]] static void raiseReturned();

    uintptr_t m_base = 0;
    bool m_raising = false;
};

} // namespace mvmplus
