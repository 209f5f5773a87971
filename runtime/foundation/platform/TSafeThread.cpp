#include "runtime/foundation/platform/TSafeThread.h"

#include "runtime/foundation/containers/RuntimeServices.h"
#include "runtime/foundation/platform/Clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tapestry {

namespace {

constexpr int kThreadLogCategory = 2;
constexpr int32_t kStopPollMs = 20;
// How often a stop under a virtual clock looks whether the thread it asked to end has ended (that
// clock moves only by sleeps); under the system's clock the thread's end wakes the stop.
constexpr int32_t kStopCheckMs = 1;
// The system keeps thread names of at most 15 bytes.
constexpr size_t kSystemNameLength = 15;

// The log lines show identifiers in 32-bit hexadecimal.
unsigned logId(pthread_t thread) { return static_cast<unsigned>(thread); }
unsigned logId(const void* object) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(object)); }

// How far a raised thread's nice value goes below the process's when real-time scheduling is refused.
constexpr int kRaisedNiceSteps = 5;

// Raises the calling thread: real-time scheduling where the process may use it (privileged, or a
// real-time priority limit above 0); otherwise a nice value below the thread's own, as far as the nice
// limit lets an unprivileged process go; otherwise the thread keeps its normal priority. True when
// either was applied.
bool raiseCallingThread()
{
    // The lowest real-time priority already runs before every normally scheduled thread; higher ones
    // would only compete with the system's own real-time work.
    sched_param parameters {};
    parameters.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0)
        return true;

    rlimit limit {};
    auto self = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, self);
    if (nice == -1 && errno != 0)
        return false;
    // The limit lets the nice value go down to 20 - limit.
    int lowest = -20;
    if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        lowest = std::max(lowest, 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40)));
    int target = std::max(nice - kRaisedNiceSteps, lowest);
    return target < nice && setpriority(PRIO_PROCESS, self, target) == 0;
}

} // namespace

TSafeThread::TSafeThread(int32_t kind)
    : m_kind(kind)
{
    pthread_mutex_init(&m_suspendMutex, nullptr);
    pthread_cond_init(&m_suspendCondition, nullptr);
    pthread_cond_init(&m_endedCondition, nullptr);
}

TSafeThread::~TSafeThread()
{
    if (!stop(kDestroyStopTimeoutMs)) {
        // The thread still uses this object: wake it from a suspend point and wait for it to end.
        resume();
        while (isRunning())
            sleepMs(kStopPollMs);
    }
    pthread_mutex_destroy(&m_suspendMutex);
    pthread_cond_destroy(&m_suspendCondition);
    pthread_cond_destroy(&m_endedCondition);
}

bool TSafeThread::start(
    ThreadEntry entry, void* userData, int32_t priorityClass, const char* name, ThreadRegistry* list)
{
    CriticalSectionGuard guard(&m_lock);
    logRuntimeMessage(kThreadLogCategory, "Thread Start: id=%x, instance=%x\n", logId(pthread_self()), logId(this));
    // A pending stop means that an earlier thread may still run on this object: no second thread,
    // and nothing that thread reads is changed.
    if (m_stopRequested)
        return false;
    m_entry = entry;
    m_userData = userData;
    m_raised = priorityClass == 2;
    if (list)
        m_registration = list->join(this);
    m_name[0] = 0;
    if (name) {
        size_t length = strnlen(name, kNameCapacity - 1);
        std::memcpy(m_name, name, length);
        m_name[length] = 0;
    }

    pthread_t thread;
    if (pthread_create(&thread, nullptr, threadMain, this) != 0) {
        m_registration.reset();
        return false;
    }
    m_thread = thread;
    pthread_detach(thread);
    m_running = true;
    return true;
}

void* TSafeThread::threadMain(void* argument)
{
    auto* thread = static_cast<TSafeThread*>(argument);
    char systemName[kSystemNameLength + 1] {};
    std::memcpy(systemName, thread->m_name, strnlen(thread->m_name, kSystemNameLength));
    pthread_setname_np(pthread_self(), systemName);
    if (thread->m_raised && !raiseCallingThread())
        logRuntimeMessage(kThreadLogCategory, "Thread %x keeps its normal priority\n", logId(pthread_self()));
    thread->run();
    // The object may be gone from here on.
    return nullptr;
}

void TSafeThread::run()
{
    // Nothing may escape a thread's main function.
    try {
        runEntry();
    } catch (...) {
    }
    // Off the registry (or what is left of it) before anyone may see the thread ended.
    m_registration.reset();
    CriticalSectionGuard guard(&m_lock);
    m_running = false;
    m_stopRequested = false;
    pthread_cond_broadcast(&m_endedCondition);
}

void TSafeThread::runEntry()
{
    tbgc::enterRuntime([this] { m_entry(m_userData); });
}

bool TSafeThread::stop(int32_t timeoutMs)
{
    uint64_t deadline = deadlineAfterMs(timeoutMs);
    bool virtualTime = mvmplus::clockIsVirtual();
    {
        CriticalSectionGuard guard(&m_lock);
        if (!m_running)
            return true;
        m_stopRequested = true;
        if (!virtualTime) {
            // The thread's end signals the condition: the stop returns as soon as the thread has
            // ended, and false once the deadline has passed (at once for a time-out of 0).
            while (m_running) {
                if (mvmplus::monotonicNanos() >= deadline
                    || !waitConditionUntil(&m_endedCondition, m_lock.nativeMutex(), deadline))
                    return false;
            }
            return true;
        }
    }
    do {
        if (!isRunning())
            return true;
        sleepMs(kStopCheckMs);
    } while (mvmplus::monotonicNanos() < deadline);
    return false;
}

bool TSafeThread::isRunning()
{
    CriticalSectionGuard guard(&m_lock);
    return m_running;
}

bool TSafeThread::isStopRequested()
{
    CriticalSectionGuard guard(&m_lock);
    return m_stopRequested;
}

bool TSafeThread::isSuspendRequested()
{
    pthread_mutex_lock(&m_suspendMutex);
    const bool requested = m_suspendRequested != 0;
    pthread_mutex_unlock(&m_suspendMutex);
    return requested;
}

void TSafeThread::markForSuspend()
{
    pthread_mutex_lock(&m_suspendMutex);
    logRuntimeMessage(
        kThreadLogCategory, "Mark thread for suspending: id=%x, instance=%x\n", logId(pthread_self()), logId(this));
    logRuntimeMessage(kThreadLogCategory, "TSafeThread %x: Marked for suspending\n", logId(pthread_self()));
    m_suspendRequested = 1;
    pthread_mutex_unlock(&m_suspendMutex);
}

void TSafeThread::suspendIfRequested()
{
    pthread_mutex_lock(&m_suspendMutex);
    if (m_suspendRequested) {
        logRuntimeMessage(
            kThreadLogCategory, "Thread Suspended: id=%x, instance=%x\n", logId(pthread_self()), logId(this));
        // One wake-up, spurious or not, lets the thread go on.
        pthread_cond_wait(&m_suspendCondition, &m_suspendMutex);
    }
    pthread_mutex_unlock(&m_suspendMutex);
}

void TSafeThread::resume()
{
    pthread_mutex_lock(&m_suspendMutex);
    m_suspendRequested = 0;
    logRuntimeMessage(kThreadLogCategory, "Thread Resumed: id=%x, instance=%x\n", logId(pthread_self()), logId(this));
    pthread_cond_signal(&m_suspendCondition);
    pthread_mutex_unlock(&m_suspendMutex);
}

} // namespace tapestry
