#include "runtime/foundation/memory/SpinLock.h"

#include <cstdlib>

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tbgc {

namespace {

#if defined(__linux__)
long membarrier(int command) { return syscall(__NR_membarrier, command, 0, 0); }
#endif

// Registers the process for expedited barriers once; false where the system has none.
bool processBarrierReady()
{
#if defined(__linux__)
    static const bool ready = membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    return ready;
#else
    return false;
#endif
}

// Every running thread of the process passes a full memory barrier before this returns.
void processBarrier()
{
#if defined(__linux__)
    if (membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
        return;
    // Should the expedited barrier be refused, the slower one over the whole system holds too.
    if (membarrier(MEMBARRIER_CMD_GLOBAL) == 0)
        return;
#endif
    std::abort();
}

} // namespace

void BiasedSpinLock::revokeBias()
{
    m_biased.store(false, std::memory_order_relaxed);
    processBarrier();
    while (m_ownerInside.load(std::memory_order_acquire))
        spinPause();
    m_run = 0;
}

bool BiasedSpinLock::canBias() { return processBarrierReady(); }

void BiasedSpinLock::grantBias()
{
    m_run = 0;
    if (processBarrierReady())
        m_biased.store(true, std::memory_order_relaxed);
}

} // namespace tbgc
