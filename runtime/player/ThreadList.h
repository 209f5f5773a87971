#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/foundation/platform/TSafeThread.h"

#include <cstdint>
#include <memory>

namespace tapestry {

// A player's live threads: at most 31 are registered (a thread that finds the list full runs
// unregistered). The player suspends and resumes them when it pauses and resumes.
//
// The registered threads share the list's storage with it: a thread that ends after the list has
// gone (its player closed while a connection's receive thread still ran) takes itself off storage
// that still exists. A list that goes resumes the threads it suspended and registers nothing more.
class ThreadList final : public ThreadRegistry {
public:
    static constexpr int32_t kCapacity = 32;
    static constexpr int32_t kMaxRegistered = 31;

    ThreadList();
    ~ThreadList();
    ThreadList(const ThreadList&) = delete;
    ThreadList& operator=(const ThreadList&) = delete;

    std::unique_ptr<ThreadRegistration> join(TSafeThread* thread) override;
    void suspendAll();
    void resumeAll();

    uint32_t count();
    bool contains(TSafeThread* thread);

private:
    struct Storage;
    class Registration;
    std::shared_ptr<Storage> m_storage;
};

} // namespace tapestry
