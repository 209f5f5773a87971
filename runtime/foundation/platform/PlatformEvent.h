#pragma once

#include <cstdint>
#include <pthread.h>

namespace tapestry {

class PlatformCriticalSection;

// An auto-reset event: signal sets it, a successful wait consumes it.
class PlatformEvent {
public:
    static constexpr int kWaitForever = -1;
    enum WaitResult { Signalled = 0, TimedOut = 1 };

    // The owner is stored for the owner's use; the event does not read it.
    explicit PlatformEvent(void* owner = nullptr);
    ~PlatformEvent();
    PlatformEvent(const PlatformEvent&) = delete;
    PlatformEvent& operator=(const PlatformEvent&) = delete;

    void signal();
    // Waits until signalled (consuming the signal) or until timeoutMs have passed (kWaitForever:
    // no limit). A time-out leaves the event as it was.
    int wait(int timeoutMs);
    // Clears the event.
    void reset();

    void* owner() const { return m_owner; }

private:
    void* m_owner;
    pthread_cond_t m_condition;
    pthread_mutex_t m_mutex;
    bool m_signalled = false;
};

// Waits on the condition with the lock's mutex, which the caller holds once. -1 waits for a wake-up
// and returns true; otherwise a timed wait that returns false only when timeoutMs have passed. As with
// any condition wait, a wake-up may be spurious.
bool waitConditionMs(pthread_cond_t* condition, PlatformCriticalSection* lock, int32_t timeoutMs);
void broadcastCondition(pthread_cond_t* condition);

} // namespace tapestry
