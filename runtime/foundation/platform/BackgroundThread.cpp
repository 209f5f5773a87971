/*
 * Runs jobs on a pool of worker threads, finding each job's function by type in one process-wide
 * table. Acquiring marks a worker busy and unavailable, post fills its job fields and raises the
 * posted flag, and the worker lowers that flag, runs the job and clears busy. waitIdle or a
 * successful withdraw makes the worker available again, so each acquisition has to end in one of
 * them. The atomic flags hold the state; the events only wake a sleeping thread to look at them
 * again.
 */
#include "runtime/foundation/platform/BackgroundThread.h"

#include <algorithm>

namespace tapestry {

namespace {

constexpr int32_t kMaxJobType = 10;
constexpr int kWaitIdleSliceMs = 100;

// The extra slot lets a job type index the table directly; type 0 is rejected before any access.
std::atomic<BackgroundJobFunction> s_jobFunctions[kMaxJobType + 1];

void runJob(int32_t type, void* data)
{
    if (type < 1 || type > kMaxJobType)
        return;
    if (BackgroundJobFunction function = s_jobFunctions[type].load())
        function(data);
}

} // namespace

void setBackgroundJobFunction(int32_t type, BackgroundJobFunction function)
{
    if (type >= 1 && type <= kMaxJobType)
        s_jobFunctions[type].store(function);
}

BackgroundThread::BackgroundThread()
    : m_start(std::make_unique<PlatformEvent>(this))
    , m_done(std::make_unique<PlatformEvent>(this))
    , m_thread(kThreadRoleBackgroundWorker)
{
    m_thread.start(threadMain, this, 0, "BackgroundThread", nullptr);
}

BackgroundThread::~BackgroundThread()
{
    m_quit.store(true);
    // Wakes a worker that is blocked without a time limit, which then sees the quit flag.
    m_start->signal();
    m_thread.stop(TSafeThread::kDestroyStopTimeoutMs);
}

int BackgroundThread::threadMain(void* argument)
{
    auto* worker = static_cast<BackgroundThread*>(argument);
    if (worker->m_thread.isStopRequested())
        return 0;
    do {
        if (!worker->waitForPost())
            return 0;
        worker->m_busy.store(true);
        if (!worker->m_quit.load())
            runJob(worker->m_jobType, worker->m_jobData);
        worker->m_busy.store(false);
        worker->m_done->signal();
    } while (!worker->m_thread.isStopRequested());
    return 0;
}

bool BackgroundThread::waitForPost()
{
    for (;;) {
        if (m_quit.load())
            return false;
        // The job is taken by the exchange: one withdrawn since it was posted is not run, and the
        // worker waits for the next. A signal left by a withdrawn job's post only wakes it once.
        if (m_posted.exchange(false))
            return true;
        m_start->wait(PlatformEvent::kWaitForever);
    }
}

void BackgroundThread::post(int32_t type, void* data)
{
    m_jobType = type;
    m_jobData = data;
    // Clears a completion left over from an earlier job before the worker can take this one.
    m_done->reset();
    // Raised last: the worker reads the type and data as soon as it has taken this flag.
    m_posted.store(true);
    m_start->signal();
}

void BackgroundThread::waitIdle()
{
    if (m_thread.isRunning()) {
        while (m_busy.load()) {
            // Waiting in slices lets the loop notice a thread that ended without signalling,
            // instead of blocking on it forever.
            m_done->wait(kWaitIdleSliceMs);
            if (!m_thread.isRunning())
                break;
        }
    }
    m_available.store(true);
}

bool BackgroundThread::withdraw()
{
    // Worker and poster both exchange the flag, so exactly one of them gets the job.
    if (!m_posted.exchange(false))
        return false;
    m_busy.store(false);
    m_available.store(true);
    return true;
}

BackgroundThreadManager::BackgroundThreadManager(int32_t processorCount)
{
    if (processorCount < 2)
        return;
    m_count = std::min(processorCount, kMaxThreads);
    for (int32_t i = 0; i < m_count; ++i)
        m_threads[i] = new BackgroundThread;
    m_disabled = false;
}

BackgroundThreadManager::~BackgroundThreadManager()
{
    for (BackgroundThread*& worker : m_threads) {
        delete worker;
        worker = nullptr;
    }
}

int32_t BackgroundThreadManager::acquireThreads(int32_t n, BackgroundThread** out, bool useAll)
{
    if (m_disabled)
        return 0;
    tbgc::SpinLockHolder<tbgc::SpinLock> guard(m_selectionLock);
    int32_t limit = useAll ? m_count : m_count - 1;
    // With 4 workers and useAll false, limit is 3, so a request for 8 is cut to 4 and yields at
    // most 3.
    int32_t want = std::min(n, m_count);
    if (want <= 0 || (!useAll && m_count == 1))
        return 0;
    int32_t found = 0;
    for (int32_t i = 0; i < limit && found < want; ++i) {
        BackgroundThread* worker = m_threads[i];
        // A worker whose thread has ended would never do the job posted to it.
        if (worker->isBusy() || !worker->isAvailable() || !worker->m_thread.isRunning())
            continue;
        if (out) {
            worker->m_available.store(false);
            worker->m_busy.store(true);
            out[found] = worker;
        }
        ++found;
    }
    return found;
}

} // namespace tapestry
