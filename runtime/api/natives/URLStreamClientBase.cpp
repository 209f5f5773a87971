/*
 * Opens the transfer of a load, lets go of it again, and decides when the client that owns it may
 * be deleted. releaseTransfer copies the transfer's status and failure reason before it cancels,
 * so both can still be asked for afterwards. Two depth counters, one for reports and one for
 * steps, hold a deletion back: endCancel deletes at once when both are zero, and otherwise sets a
 * flag on which the last scope to close acts. A subclass cancels with beginCancel, its own cleanup
 * and then endCancel, after which it must not touch the client.
 */
#include "runtime/api/natives/URLStreamClientBase.h"

#include <string>

namespace tapestry {

URLStreamClientBase::ReportScope::ReportScope(URLStreamClientBase* client)
    : m_client(client)
    , m_nested(client->m_reportDepth > 0)
{
    ++client->m_reportDepth;
}

URLStreamClientBase::ReportScope::~ReportScope()
{
    if (--m_client->m_reportDepth == 0 && m_client->m_stepDepth == 0 && m_client->m_destroyRequested)
        delete m_client;
}

URLStreamClientBase::LifeScope::LifeScope(URLStreamClientBase* client)
    : m_client(client)
{
    ++client->m_stepDepth;
}

URLStreamClientBase::LifeScope::~LifeScope()
{
    if (--m_client->m_stepDepth == 0 && m_client->m_reportDepth == 0 && m_client->m_destroyRequested)
        delete m_client;
}

URLStreamClientBase::URLStreamClientBase(tbgc::GC* gc)
    : GCRoot(gc, Exact {})
{
}

URLStreamClientBase::~URLStreamClientBase() { releaseTransfer(); }

int32_t URLStreamClientBase::status() const { return m_transfer ? m_transfer->status() : m_status; }

bool URLStreamClientBase::startTransfer(ASyncPlayer* player, const URLStreamRequest& request)
{
    // A load known by another URL (a cached copy's network URL) keeps it.
    if (m_requestUrl.empty()) {
        m_requestUrl = request.url;
        m_url = request.url;
    }
    if (!player)
        return false;
    m_transfer = createURLStreamTransfer(player, this);
    if (!m_transfer)
        return false;
    m_transfer->setStreamClient(this);
    // A synchronous request starts at once; every other stream waits its turn in the player's queue.
    if (request.synchronous ? startQueued(*m_transfer, request) : m_transfer->queueOpen(request))
        return true;
    releaseTransfer();
    return false;
}

std::string URLStreamClientBase::failureReason() const
{
    if (m_bodyLimitExceeded)
        return m_failureReason;
    return m_transfer ? m_transfer->failureReason() : m_failureReason;
}

bool URLStreamClientBase::passesBodyLimit(int64_t length, bool expected)
{
    if (!m_bodyLimit || length <= 0)
        return false;
    // An announced length is the whole body, while arrivals add up. With a limit of 100, an
    // announced 150 fails at once, and arrivals of 60 and 50 fail on the second at 110. Exactly
    // 100 passes.
    uint64_t total = expected ? static_cast<uint64_t>(length) : m_bodyReceived + static_cast<uint64_t>(length);
    if (!expected)
        m_bodyReceived = total;
    if (total <= m_bodyLimit)
        return false;
    m_bodyLimitExceeded = true;
    m_failureReason
        = "the body is larger than " + std::to_string(m_bodyLimit) + " bytes, the most a file of its kind may hold";
    return true;
}

void URLStreamClientBase::releaseTransfer()
{
    if (!m_transfer)
        return;
    m_status = m_transfer->status();
    if (!m_bodyLimitExceeded)
        m_failureReason = m_transfer->failureReason();
    URLStreamTransfer* transfer = m_transfer;
    // Cleared before the calls below, so that anything they call back into finds no transfer and a
    // second release returns early.
    m_transfer = nullptr;
    transfer->setStreamClient(nullptr);
    if (!transfer->isCancelled())
        transfer->cancel();
}

bool URLStreamClientBase::beginCancel()
{
    if (m_cancelled)
        return true;
    m_cancelled = true;
    return false;
}

void URLStreamClientBase::endCancel()
{
    releaseTransfer();
    // Nobody holds the client any more (its owner or the message registry cancelled it).
    if (m_reportDepth > 0 || m_stepDepth > 0)
        m_destroyRequested = true;
    else
        delete this;
}

} // namespace tapestry
