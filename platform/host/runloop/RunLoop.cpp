/*
 * Runs timers, posted tasks and descriptor callbacks on one thread while other threads add work
 * under a mutex. Each runOnce pass polls the eventfd and the watched descriptors, then runs due
 * timers, queued tasks and ready watches in that order. The methods that add work store it first
 * and wake afterwards, so a woken loop finds it. Callbacks run with the mutex released, which lets
 * them post, add or cancel work themselves.
 */
#include "platform/host/runloop/RunLoop.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/platform/PlatformClock.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tapestry {

namespace {
constexpr int64_t kNanosPerMs = 1000000;
}

RunLoop::RunLoop()
    : m_eventFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

RunLoop::~RunLoop()
{
    if (m_eventFd >= 0)
        close(m_eventFd);
}

void RunLoop::wake()
{
    uint64_t one = 1;
    // A full counter already wakes the loop; nothing else can fail here.
    [[maybe_unused]] ssize_t written = write(m_eventFd, &one, sizeof(one));
}

void RunLoop::clearWake()
{
    uint64_t count;
    // A read returns the whole count and resets it to zero, so several wakes merge into one; the
    // next read then fails and ends the loop.
    while (read(m_eventFd, &count, sizeof(count)) == sizeof(count)) { }
}

void RunLoop::post(Task task)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    wake();
}

RunLoop::TimerId RunLoop::addTimer(int32_t delayMs, int32_t intervalMs, Task task)
{
    TimerId id;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        id = ++m_lastTimerId;
        // The map owns the callback while the heap holds only deadline and id, so cancelling needs
        // no search through the heap. Both are filled under one lock, or the loop could meet a
        // heap entry without its timer and drop it.
        m_timers.emplace(
            id, Timer { static_cast<int64_t>(intervalMs > 0 ? intervalMs : 0) * kNanosPerMs, std::move(task) });
        m_due.push(Due { deadlineAfterMs(delayMs), id });
    }
    wake();
    return id;
}

RunLoop::WatchId RunLoop::watchDescriptor(int descriptor, Task task)
{
    WatchId id;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        id = ++m_lastWatchId;
        m_watches.emplace(id, Watch { descriptor, std::move(task) });
    }
    wake();
    return id;
}

void RunLoop::unwatchDescriptor(WatchId id)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_watches.erase(id);
}

void RunLoop::cancelTimer(TimerId id)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Its entry in the heap is dropped when it comes up.
    m_timers.erase(id);
}

bool RunLoop::workReady(uint64_t now)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return !m_tasks.empty() || (!m_due.empty() && m_due.top().atNanos <= now);
}

int32_t RunLoop::msToNextTimer(uint64_t now)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Entries of cancelled timers are discarded first, so they do not shorten the wait.
    while (!m_due.empty() && !m_timers.count(m_due.top().id))
        m_due.pop();
    if (m_due.empty())
        return -1;
    uint64_t at = m_due.top().atNanos;
    if (at <= now)
        return 0;
    // Rounded up, so that the wait does not end just before the timer is due.
    uint64_t ms = (at - now + kNanosPerMs - 1) / kNanosPerMs;
    // With 1,200,000 ns left, the rounding gives 2 ms.
    return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

void RunLoop::waitForWork(int32_t maxWaitMs)
{
    m_readyWatches.clear();
    m_wakeSeen = false;
    // The eventfd takes slot 0, so the watch at index i of watched has its descriptor at i + 1.
    // poll ignores a negative descriptor, which keeps a loop without an eventfd working.
    std::vector<pollfd> descriptors { pollfd { m_eventFd, POLLIN, 0 } };
    std::vector<WatchId> watched;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const auto& [id, watch] : m_watches) {
            descriptors.push_back(pollfd { watch.descriptor, POLLIN, 0 });
            watched.push_back(id);
        }
    }
    uint64_t now = mvmplus::monotonicNanos();
    int32_t wait = 0;
    if (!workReady(now)) {
        int32_t timerWait = msToNextTimer(now);
        // A negative value means no limit, so it must not enter std::min: no timer and maxWaitMs
        // -1 gives -1, an endless wait, while a timer in 40 ms and a limit of 25 gives 25.
        wait = timerWait < 0 ? maxWaitMs : maxWaitMs < 0 ? timerWait : std::min(maxWaitMs, timerWait);
    }
    auto pollFor = [&](int32_t ms) {
        int ready;
        while ((ready = poll(descriptors.data(), descriptors.size(), ms)) < 0 && errno == EINTR) { }
        return ready;
    };
    int ready;
    if (wait > 0 && mvmplus::clockIsVirtual()) {
        // Virtual time: take a wake-up or input that is already there, else let the time pass at once.
        ready = pollFor(0);
        if (ready == 0)
            sleepMs(wait);
    } else {
        ready = pollFor(wait);
    }
    if (ready <= 0)
        return;
    m_wakeSeen = descriptors[0].revents != 0;
    for (size_t i = 0; i < watched.size(); ++i) {
        short events = descriptors[i + 1].revents;
        // These states would make every later poll return at once, so the watch is marked for
        // removal.
        if (events)
            m_readyWatches.emplace_back(watched[i], (events & (POLLHUP | POLLERR | POLLNVAL)) != 0);
    }
}

int32_t RunLoop::runDueTimers()
{
    int32_t ran = 0;
    // Read once for the whole pass. A repeating timer is pushed back later than this moment, so it
    // fires at most once per pass and the loop ends.
    uint64_t now = mvmplus::monotonicNanos();
    for (;;) {
        Task task;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_due.empty() || m_due.top().atNanos > now)
                break;
            Due due = m_due.top();
            m_due.pop();
            auto timer = m_timers.find(due.id);
            if (timer == m_timers.end())
                continue;
            if (timer->second.intervalNanos > 0) {
                // Copied, because the timer stays in the map for its next firing and may be
                // cancelled by its own callback while it runs.
                task = timer->second.task;
                // The next firing counts from this one, or from now when the loop fell behind.
                uint64_t next = due.atNanos + static_cast<uint64_t>(timer->second.intervalNanos);
                // For an interval of 10 ms due at 100, a pass at 104 sets the next firing to 110;
                // a pass at 125 sets 135, so missed firings are not made up.
                m_due.push(
                    Due { next > now ? next : now + static_cast<uint64_t>(timer->second.intervalNanos), due.id });
            } else {
                task = std::move(timer->second.task);
                m_timers.erase(timer);
            }
        }
        task();
        ++ran;
    }
    return ran;
}

int32_t RunLoop::runTasks()
{
    std::deque<Task> tasks;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Swapping takes just the tasks queued so far. One posted by a running task waits for the
        // next pass, so a task that keeps reposting itself cannot hold up timers and watches.
        tasks.swap(m_tasks);
    }
    for (Task& task : tasks)
        task();
    return static_cast<int32_t>(tasks.size());
}

int32_t RunLoop::runReadyWatches()
{
    int32_t ran = 0;
    for (const auto& [id, hungUp] : m_readyWatches) {
        Task task;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            // Looked up again, since a timer, task or earlier watch may have ended this one after
            // the poll.
            auto found = m_watches.find(id);
            if (found == m_watches.end())
                continue;
            // The copy keeps the callback alive if it unwatches itself.
            task = found->second.task;
            if (hungUp)
                m_watches.erase(found);
        }
        task();
        ++ran;
    }
    m_readyWatches.clear();
    return ran;
}

int32_t RunLoop::runOnce(int32_t maxWaitMs)
{
    waitForWork(maxWaitMs);
    if (m_wakeSeen)
        clearWake();
    int32_t ran = runDueTimers();
    ran += runTasks();
    return ran + runReadyWatches();
}

void RunLoop::run()
{
    // The exchange consumes the request, so run can be called again later; a stop made before run
    // makes it return without a pass.
    while (!m_stopRequested.exchange(false))
        runOnce(-1);
}

void RunLoop::stop()
{
    // Set before the wake, so the loop sees the request when it comes out of its wait.
    m_stopRequested.store(true);
    wake();
}

} // namespace tapestry
