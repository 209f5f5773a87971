#include "platform/ios/runtime/WorkerRunLoopHost.h"

#include "platform/host/runloop/RunLoop.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "runtime/vm/workers/SafepointManager.h"

namespace tapestry {

WorkerRunLoopHost::WorkerRunLoopHost() = default;

WorkerRunLoopHost::~WorkerRunLoopHost()
{
    stop();
    m_player = nullptr;
}

bool WorkerRunLoopHost::run()
{
    RunLoop loop;
    if (!loop.isValid())
        return false;
    {
        SafepointAwareLocker locker(&m_mutex);
        m_runLoop = &loop;
    }
    // The entry observer runs first, then the repeating tick (its first fire at once).
    loop.post([this] { onEntry(); });
    loop.addTimer(0, kTickIntervalMs, [this] { onTimer(); });
    loop.run();
    SafepointAwareLocker locker(&m_mutex);
    m_runLoop = nullptr;
    return true;
}

void WorkerRunLoopHost::onEntry()
{
    if (stopRequested())
        stop();
}

void WorkerRunLoopHost::onTimer()
{
    m_ticks.fetch_add(1);
    if (m_player)
        m_player->tickFromDisplayLink();
}

void WorkerRunLoopHost::stop()
{
    // A thread that runs script waits safepoint-aware, so that a collection meanwhile is not held up.
    SafepointAwareLocker locker(&m_mutex);
    m_stop = true;
    if (m_runLoop)
        m_runLoop->stop();
}

void WorkerRunLoopHost::setPlayer(CTPlayer* player) { m_player = player; }

bool WorkerRunLoopHost::stopRequested()
{
    SafepointAwareLocker locker(&m_mutex);
    return m_stop;
}

bool WorkerRunLoopHost::isRunning()
{
    SafepointAwareLocker locker(&m_mutex);
    return m_runLoop != nullptr;
}

} // namespace tapestry
