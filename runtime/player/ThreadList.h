#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/foundation/platform/TSafeThread.h"

#include <cstdint>

namespace tapestry {

// A player's live threads: at most 31 are registered (a thread that finds the list full runs
// unregistered). The player suspends and resumes them when it pauses and resumes.
class ThreadList final : public ThreadRegistry {
public:
    static constexpr int32_t kCapacity = 32;
    static constexpr int32_t kMaxRegistered = 31;

    ThreadList() = default;
    ThreadList(const ThreadList&) = delete;
    ThreadList& operator=(const ThreadList&) = delete;

    void add(TSafeThread* thread) override;
    void remove(TSafeThread* thread) override;
    void suspendAll();
    void resumeAll();

    uint32_t count();
    bool contains(TSafeThread* thread);

private:
    TSafeThread* m_threads[kCapacity] {};
    uint32_t m_count = 0;
    TMutex m_lock;
};

} // namespace tapestry
