// The memory intrinsics of the builtin library (mvm2.intrinsics.memory): a compare-and-swap of a
// word of domain memory, shared between workers, and a full memory barrier.

#include "generated/builtin/BuiltinLibraryScripts.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/GlobalFunctionSupport.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <atomic>

namespace mvmplus::builtin::native {

namespace {

// The domain memory of the running code: its code context's, else the caller's toplevel's.
DomainEnv* runningDomainEnv(MvmCore* core, Toplevel* toplevel)
{
    if (CodeContext* context = core->currentCodeContext())
        return context->domainEnv();
    return toplevel ? toplevel->domainEnv() : nullptr;
}

} // namespace

void mvm2_intrinsics_memory_mfence(Atom)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer does not model fences; a sequentially consistent read-modify-write is the
    // full barrier it understands (and the same instruction on this processor).
    static std::atomic<uint32_t> s_barrier { 0 };
    s_barrier.fetch_add(0, std::memory_order_seq_cst);
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

int32_t mvm2_intrinsics_memory_casi32(Atom self, int32_t addr, int32_t expectedVal, int32_t newVal)
{
    MvmCore* core = currentCore();
    Toplevel* toplevel = callerToplevel(core, self);
    DomainEnv* domainEnv = runningDomainEnv(core, toplevel);
    uint32_t address = static_cast<uint32_t>(addr);
    uint32_t length = domainEnv ? domainEnv->domainMemorySize() : 0;
    if ((address & 3) != 0 || length < 4 || address > length - 4)
        raisingToplevel(toplevel).throwRangeError(kErrorInvalidRange);
    auto* word = reinterpret_cast<int32_t*>(domainEnv->domainMemoryCurrent() + address);
    int32_t seen = expectedVal;
    if (__atomic_compare_exchange_n(word, &seen, newVal, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        return expectedVal;
    return seen;
}

} // namespace mvmplus::builtin::native
