/*
 * Pairs two containers per priority: a list that holds the order of turns and a set that answers
 * quickly whether a session is already waiting. enqueue fills both and then prompts the instance,
 * serve calls the sessions back and takes them out of both again, so the two must change together.
 * The timer list at the end hands its clock and its change notices to the same instance.
 */
#include "runtime/rtmfp/SendScheduler.h"

#include "runtime/rtmfp/RtmfpInstance.h"

namespace tapestry {

SocketSendScheduler::SocketSendScheduler(RtmfpInstance* instance, int32_t interface)
    : m_instance(instance)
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
    // A session already waiting keeps its place in the order. The test is per priority, so one
    // session can wait at 2 and at 5 at the same time.
    if (!m_members[priority].contains(session)) {
        int32_t handle = m_queues[priority].append(session);
        if (handle <= 0)
            return false;
        // If the set refuses the session, the append is undone; otherwise the list would hold an
        // entry that isQueued denies.
        if (!m_members[priority].insert(session)) {
            m_queues[priority].removeAt(handle);
            return false;
        }
    }
    if (m_instance)
        m_instance->sendPending(m_interface);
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
            // Looked up after the call, since the callback may have changed the list.
            int32_t handle = queue.find(session);
            if (answer == SendingSession::kSentMore) {
                // With A and B waiting, A goes behind B, so the next serve that reaches this
                // priority starts with B.
                if (handle > 0)
                    queue.moveToBack(handle);
                releaseObject(session);
                return kMoreToSend;
            }
            // After either other answer the session leaves both containers and must enqueue itself
            // again to get another turn here.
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
    // Waiting sessions outrank a stop: if one stops at 7 while another waits at 3, the result is
    // kMoreToSend, and kBlocked is returned just when the queues are empty.
    for (const IndexedList& queue : m_queues) {
        if (queue.count() > 0)
            return kMoreToSend;
    }
    return blocked ? kBlocked : kIdle;
}

InstanceTimerList::InstanceTimerList(RtmfpInstance* instance)
    : m_instance(instance)
{
}

int32_t InstanceTimerList::now() const { return m_instance ? m_instance->now() : 0; }

void InstanceTimerList::changed()
{
    if (m_instance)
        m_instance->timersChangedCheck();
}

} // namespace tapestry
