#include "runtime/rtmfp/SendScheduler.h"

#include "runtime/rtmfp/RtmfpPlatform.h"

namespace tapestry {

namespace {

// Whether wrapping millisecond time a is before b.
bool isBefore(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)) < 0;
}

} // namespace

SocketSendScheduler::SocketSendScheduler(RtmfpPlatform* platform, int32_t interface)
    : m_platform(platform)
    , m_interface(interface)
    , m_queues { { retainCallback, releaseCallback }, { retainCallback, releaseCallback },
        { retainCallback, releaseCallback }, { retainCallback, releaseCallback }, { retainCallback, releaseCallback },
        { retainCallback, releaseCallback }, { retainCallback, releaseCallback }, { retainCallback, releaseCallback } }
    , m_members { { addressLess, identityEquals, retainCallback, releaseCallback },
        { addressLess, identityEquals, retainCallback, releaseCallback },
        { addressLess, identityEquals, retainCallback, releaseCallback },
        { addressLess, identityEquals, retainCallback, releaseCallback },
        { addressLess, identityEquals, retainCallback, releaseCallback },
        { addressLess, identityEquals, retainCallback, releaseCallback },
        { addressLess, identityEquals, retainCallback, releaseCallback },
        { addressLess, identityEquals, retainCallback, releaseCallback } }
{
}

bool SocketSendScheduler::enqueue(SendingSession* session, int32_t priority)
{
    if (!session || priority < 0 || priority >= kPriorities)
        return false;
    if (!m_members[priority].contains(session)) {
        int32_t handle = m_queues[priority].append(session);
        if (handle <= 0)
            return false;
        if (!m_members[priority].insert(session)) {
            m_queues[priority].removeAt(handle);
            return false;
        }
    }
    if (m_platform)
        m_platform->sendPending(m_interface);
    return true;
}

bool SocketSendScheduler::isQueued(const SendingSession* session, int32_t priority) const
{
    return session && priority >= 0 && priority < kPriorities && m_members[priority].contains(session);
}

int32_t SocketSendScheduler::queued(int32_t priority) const
{
    return priority >= 0 && priority < kPriorities ? m_queues[priority].count() : 0;
}

int SocketSendScheduler::serve(int32_t socketId)
{
    bool blocked = false;
    for (int32_t priority = kPriorities - 1; priority >= 0 && !blocked; --priority) {
        IndexedList& queue = m_queues[priority];
        while (queue.count() > 0) {
            auto* session = static_cast<SendingSession*>(queue.first());
            // Held across the call: the session may leave the queues meanwhile.
            retainObject(session);
            int answer = session->onSendOpportunity(socketId, m_interface, priority);
            int32_t handle = queue.find(session);
            if (answer == SendingSession::kSentMore) {
                if (handle > 0)
                    queue.moveToBack(handle);
                releaseObject(session);
                return kMoreToSend;
            }
            if (handle > 0)
                queue.removeAt(handle);
            m_members[priority].removeExact(session);
            releaseObject(session);
            if (answer == SendingSession::kStop) {
                blocked = true;
                break;
            }
        }
    }
    for (const IndexedList& queue : m_queues) {
        if (queue.count() > 0)
            return kMoreToSend;
    }
    return blocked ? kBlocked : kIdle;
}

InstanceTimerList::InstanceTimerList(RtmfpPlatform* platform)
    : m_platform(platform)
{
}

int32_t InstanceTimerList::now() const { return m_platform ? m_platform->now() : 0; }

void InstanceTimerList::changed()
{
    int32_t due = 0;
    if (!m_reports || !nextDueTime(&due) || !isBefore(due, m_lastReportedDue))
        return;
    m_lastReportedDue = due;
    if (m_platform)
        m_platform->timersChanged();
}

int32_t InstanceTimerList::timeUntilNextTimer(bool reports)
{
    m_reports = reports;
    int32_t wait = timeUntilNext(kLongestWait);
    if (reports) {
        int32_t due = 0;
        m_lastReportedDue = nextDueTime(&due) ? due : static_cast<int32_t>(static_cast<uint32_t>(now()) + kLongestWait);
    }
    return wait;
}

int InstanceTimerList::runTimers()
{
    m_reports = false;
    return runDue();
}

} // namespace tapestry
