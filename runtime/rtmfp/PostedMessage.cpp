/*
 * Follows one posting from the first time it is heard of until its bytes are held. A fetch is a
 * neighbour and a timer that setFetch stores and clearFetch ends together, and isFetchable refuses
 * a second fetch while either is set.
 */
#include "runtime/rtmfp/PostedMessage.h"

#include "runtime/rtmfp/NeighborLink.h"
#include "runtime/rtmfp/Timer.h"

#include <algorithm>

namespace tapestry {

PostedMessage::PostedMessage(const uint8_t* id, uint32_t length, int32_t clock)
    : m_id(id, length, 0)
    , m_firstHeard(clock)
{
}

PostedMessage::~PostedMessage()
{
    clearFetch();
    releaseObject(m_data);
}

bool PostedMessage::isFetchable(int32_t clock) const
{
    // First heard at 1000, a posting can be fetched up to 120999 and no longer at 121000.
    return !isHeld() && !m_fetcher && !m_fetchTimer && timeBefore(clock, later(m_firstHeard, kFetchLimit));
}

void PostedMessage::setData(const uint8_t* bytes, uint32_t length)
{
    if (isHeld())
        return;
    m_data = new DataBuffer();
    // An empty posting still gets a buffer and counts as held.
    if (length)
        m_data->append(bytes, length);
    m_flags |= kHeld;
}

void PostedMessage::setQueued(bool queued)
{
    m_flags = static_cast<uint8_t>(queued ? (m_flags | kQueued) : (m_flags & ~kQueued));
}

void PostedMessage::setFetch(NeighborLink* link, CallbackTimer* timer)
{
    // Cancels the former request's timer first, so it cannot expire against the new request.
    clearFetch();
    m_fetcher = retainObject(link);
    m_fetchTimer = retainObject(timer);
}

void PostedMessage::clearFetch()
{
    if (m_fetchTimer) {
        m_fetchTimer->cancel();
        releaseObject(m_fetchTimer);
        m_fetchTimer = nullptr;
    }
    releaseObject(m_fetcher);
    m_fetcher = nullptr;
}

bool PostedMessage::hasAnnouncer(const NeighborLink* link) const
{
    return std::find(m_announcers.begin(), m_announcers.end(), link) != m_announcers.end();
}

void PostedMessage::addAnnouncer(NeighborLink* link)
{
    if (link && !hasAnnouncer(link))
        m_announcers.push_back(link);
}

void PostedMessage::removeAnnouncer(const NeighborLink* link)
{
    auto it = std::find(m_announcers.begin(), m_announcers.end(), link);
    if (it != m_announcers.end())
        m_announcers.erase(it);
}

} // namespace tapestry
