// The posting of a NetConnection's remoting packets through the player's URL streams.

#include "runtime/api/natives/RemotingRequest.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerSupport.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/rtmp/NetConnectionCore.h"

#include <memory>
#include <optional>

namespace tapestry {

bool RemotingRequest::start(
    std::unique_ptr<RemotingRequestOwner> owner, mvmplus::RemotingConnection& batch, const std::vector<uint8_t>& packet)
{
    // A batch carries one request at a time, so a second start is turned down while the first is
    // linked. On this early return the owner is destroyed with the parameter.
    CorePlayer* player = owner && owner->object() ? owner->player() : nullptr;
    if (!player || batch.request())
        return false;
    URLStreamRequest request;
    request.url = batch.gatewayUrl();
    request.method = "POST";
    request.body.assign(packet.begin(), packet.end());
    request.bodyIsBinary = true;
    request.bodyIsAmf = true;
    if (SecurityContext* context = owner->context())
        request.callerVersion = context->contentVersion();
    auto* posted = new RemotingRequest(std::move(owner), batch);
    posted->setBodyLimit(kResponseLimit);
    bool started;
    {
        // The scope covers the request while it starts, since the transfer may end during that
        // call. The batch is linked beforehand so that such an end can reach it, and after the
        // scope only the saved flag is read, not the request.
        LifeScope scope(posted);
        batch.setRequest(posted);
        started = posted->startTransfer(player, request);
        if (!started)
            posted->cancel();
    }
    return started;
}

RemotingRequest::RemotingRequest(std::unique_ptr<RemotingRequestOwner> owner, mvmplus::RemotingConnection& batch)
    : URLStreamClientBase(tbgc::GCObject::gcOf(owner->object()))
    , m_owner(std::move(owner))
    , m_batch(&batch)
{
    // This reference is given back in releaseObject, which moves the owner out first so that a
    // second call finds nothing to release.
    m_owner->object()->incrementRef();
}

RemotingRequest::~RemotingRequest()
{
    releaseTransfer();
    unlinkBatch();
    releaseObject();
}

bool RemotingRequest::gcTrace(tbgc::GC* gc)
{
    if (m_owner)
        gc->markObject(m_owner->object());
    return true;
}

void RemotingRequest::releaseObject()
{
    std::unique_ptr<RemotingRequestOwner> owner = std::move(m_owner);
    tbgc::RCObject* object = owner ? owner->object() : nullptr;
    // While the collector destroys every object, the object may be gone already.
    if (object && !tbgc::GCObject::gcOf(object)->isDestroyingAllObjects())
        object->decrementRef();
}

mvmplus::RemotingConnection* RemotingRequest::unlinkBatch()
{
    mvmplus::RemotingConnection* batch = m_batch;
    m_batch = nullptr;
    // The batch's link is cleared only if it still points here, so a request set on it since then
    // is left alone.
    if (batch && batch->request() == this)
        batch->setRequest(nullptr);
    return batch;
}

void RemotingRequest::batchGone()
{
    // The pointer is dropped before cancel so that unlinkBatch does not touch the departing batch.
    m_batch = nullptr;
    if (!isCancelled())
        cancel();
}

void RemotingRequest::cancel()
{
    if (beginCancel())
        return;
    unlinkBatch();
    releaseObject();
    endCancel();
}

bool RemotingRequest::opened() { return !isCancelled(); }

void RemotingRequest::responseHeaders(const HttpHeaders&, int32_t status)
{
    if (isCancelled())
        return;
    m_status = status;
    // The bounds are inclusive: 200 and 299 are accepted, 304 is refused. The body of a refused
    // response is dropped in data, and complete then reports a failure.
    m_refused = status < 200 || status > 299;
}

void RemotingRequest::expectedLength(int32_t length)
{
    // A true result from passesBodyLimit means the length goes over the limit, so an announced
    // oversize body ends the request before its bytes arrive.
    if (!isCancelled() && passesBodyLimit(length, true))
        finish(false);
}

bool RemotingRequest::urlChanged(const char* url)
{
    if (isCancelled())
        return false;
    if (url)
        m_url = url;
    return true;
}

void RemotingRequest::data(const uint8_t* bytes, int32_t length)
{
    if (isCancelled() || m_ended || m_refused || !m_batch || length <= 0)
        return;
    if (passesBodyLimit(length, false)) {
        finish(false);
        return;
    }
    m_batch->responseData(bytes, size_t(length));
}

void RemotingRequest::complete() { finish(!m_refused); }

void RemotingRequest::failed() { finish(false); }

void RemotingRequest::finish(bool responded)
{
    // The first ending wins: after data has gone over the limit and called finish(false), a later
    // complete or failed does nothing.
    if (isCancelled() || m_ended)
        return;
    m_ended = true;
    ReportScope scope(this);
    // The batch is told of nothing more from here: what the deliveries run may close the connection.
    mvmplus::RemotingConnection* batch = unlinkBatch();
    if (!batch)
        return;
    bool alive = true;
    {
        CorePlayer* player = m_owner ? m_owner->player() : nullptr;
        SecurityContext* context = m_owner ? m_owner->context() : nullptr;
        // The security context is entered only when both player and context exist, and is left at
        // the end of this block, before requestReleased.
        std::optional<SecurityContextScope> within;
        if (player && context)
            within.emplace(player->securityContexts(), context);
        // A false result means the batch must not be used again, so requestReleased is skipped.
        // The failure path leaves the flag true.
        if (responded)
            alive = batch->responseComplete();
        else
            batch->requestFailed(remotingFailureDescription(m_status));
    }
    if (alive)
        batch->requestReleased();
    if (!isCancelled())
        cancel();
}

} // namespace tapestry
