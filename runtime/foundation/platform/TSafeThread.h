#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"

#include <cstdint>
#include <memory>
#include <pthread.h>

namespace tapestry {

class TSafeThread;

// Role codes of the runtime's threads. Stored with each thread; they change nothing in how it runs.
enum ThreadRoleCode : int32_t {
    kThreadRoleGeneric = 0, // accept loops, file streams, file readers, worker run-loop hosts
    kThreadRoleShaderJob = 97,
    kThreadRoleBackgroundWorker = 98,
    kThreadRoleDebuggerEvents = 99,
    kThreadRoleFileUpload = 100,
    kThreadRoleFileDownload = 101,
    kThreadRoleNetStreamLocalSource = 102,
    kThreadRoleProxyDiscovery1 = 103,
    kThreadRoleProxyDiscovery2 = 104,
    kThreadRoleProxyDiscovery3 = 105,
    kThreadRoleNetConnectionConnect = 106,
    kThreadRoleStreamingSocket = 107,
    kThreadRoleMicrophone = 108,
    kThreadRoleVideoDecode = 109,
    kThreadRoleDebuggerSocket = 110,
    kThreadRoleSocketConnect = 112,
    kThreadRoleFileBrowse = 117,
    kThreadRoleScriptTimeout = 118,
    kThreadRoleTextureUpload = 128,
    kThreadRoleNetStreamFeeder = 129,
    kThreadRoleNetStreamAudioDecode = 130,
    kThreadRoleNetStreamVideoDecode = 131,
};

// A thread's place in a registry, which the thread holds while it runs: releasing it takes the
// thread off the registry. It keeps alive what that needs, so a thread that ends after the
// registry's owner has gone touches nothing freed.
class ThreadRegistration {
public:
    virtual ~ThreadRegistration() = default;
};

// The registry a thread joins while it runs (the player's ThreadList).
class ThreadRegistry {
public:
    // The place of a starting thread, or null when the registry takes it not.
    virtual std::unique_ptr<ThreadRegistration> join(TSafeThread* thread) = 0;

protected:
    ~ThreadRegistry() = default;
};

// A named, detached worker thread. The work function runs inside the runtime's entry bracket, so an
// out-of-memory abort ends it cleanly; it polls isStopRequested to end when asked and may call
// suspendIfRequested at its safe points so that a paused player pauses it.
//
// The object outlives its thread: the destructor asks the thread to stop and waits until it has
// ended (no thread is ever cancelled).
class TSafeThread {
public:
    using ThreadEntry = int (*)(void* userData);
    static constexpr int32_t kNameCapacity = 128;
    static constexpr int32_t kDestroyStopTimeoutMs = 2000;

    explicit TSafeThread(int32_t kind);
    ~TSafeThread();
    TSafeThread(const TSafeThread&) = delete;
    TSafeThread& operator=(const TSafeThread&) = delete;

    // Starts the thread and tells whether it was started (isRunning cannot: a short thread may
    // already have ended when the caller asks). Priority class 2 raises the new thread above its
    // process's other threads: real-time scheduling where the process may use it, else a lower nice
    // value within the process's nice limit, else (reported to the thread log) normal priority.
    // A thread whose stop is still pending (an earlier stop timed out) is not started again.
    bool start(ThreadEntry entry, void* userData, int32_t priorityClass, const char* name, ThreadRegistry* list);
    // Asks the thread to stop and waits up to timeoutMs for it to end (woken by its end; under a
    // virtual clock checking every millisecond of it). True when it was not running or has ended.
    bool stop(int32_t timeoutMs);
    bool isRunning();
    bool isStopRequested();

    // Called by the thread itself at its safe points: waits while a suspend is pending.
    void suspendIfRequested();
    // Whether a suspend is pending (the thread then stops at its next safe point).
    bool isSuspendRequested();
    // Called from other threads.
    void markForSuspend();
    void resume();

    int32_t kind() const { return m_kind; }
    const char* name() const { return m_name; }

private:
    static void* threadMain(void* argument);
    void run();
    void runEntry();

    int32_t m_kind;
    char m_name[kNameCapacity] {};
    bool m_stopRequested = false; // under m_lock
    TMutex m_lock;
    bool m_running = false; // under m_lock
    ThreadEntry m_entry = nullptr;
    void* m_userData = nullptr;
    bool m_raised = false; // read by the new thread before its entry runs
    pthread_t m_thread {};
    pthread_mutex_t m_suspendMutex;
    pthread_cond_t m_suspendCondition;
    int32_t m_suspendRequested = 0; // under m_suspendMutex
    pthread_cond_t m_endedCondition; // signalled under m_lock when the thread has ended
    // Set before the thread starts; released by the thread as it ends.
    std::unique_ptr<ThreadRegistration> m_registration;
};

} // namespace tapestry
