// The posting of a script NetConnection's remoting packets through the player's URL streams.

#include "runtime/api/natives/RemotingRequest.h"

#include "runtime/api/natives/NetConnectionClass.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/rtmp/NetConnectionCore.h"

#include <optional>

namespace tapestry {

bool RemotingRequest::start(
    NetConnectionObject* connection, mvmplus::RemotingConnection& batch, const std::vector<uint8_t>& packet)
{
    CorePlayer* player = connection ? PlayerMvmCore::corePlayerFromObject(connection) : nullptr;
    if (!player || batch.request())
        return false;
    URLStreamRequest request;
    request.url = batch.gatewayUrl();
    request.method = "POST";
    request.body.assign(packet.begin(), packet.end());
    request.bodyIsBinary = true;
    request.bodyIsAmf = true;
    if (SecurityContext* context = connection->securityContext())
        request.callerVersion = context->contentVersion();
    auto* posted = new RemotingRequest(connection, batch);
    posted->setBodyLimit(kResponseLimit);
    bool started;
    {
        LifeScope scope(posted);
        batch.setRequest(posted);
        started = posted->startTransfer(player, request);
        if (!started)
            posted->cancel();
    }
    return started;
}

RemotingRequest::RemotingRequest(NetConnectionObject* connection, mvmplus::RemotingConnection& batch)
    : URLStreamClientBase(tbgc::GCObject::gcOf(connection))
    , m_connection(connection)
    , m_batch(&batch)
{
    m_connection->incrementRef();
}

RemotingRequest::~RemotingRequest()
{
    releaseTransfer();
    unlinkBatch();
    releaseObject();
}

bool RemotingRequest::gcTrace(tbgc::GC* gc)
{
    if (m_connection)
        gc->markObject(m_connection);
    return true;
}

void RemotingRequest::releaseObject()
{
    NetConnectionObject* connection = m_connection;
    m_connection = nullptr;
    // While the collector destroys every object, the object may be gone already.
    if (connection && !tbgc::GCObject::gcOf(connection)->isDestroyingAllObjects())
        connection->decrementRef();
}

mvmplus::RemotingConnection* RemotingRequest::unlinkBatch()
{
    mvmplus::RemotingConnection* batch = m_batch;
    m_batch = nullptr;
    if (batch && batch->request() == this)
        batch->setRequest(nullptr);
    return batch;
}

void RemotingRequest::batchGone()
{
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
    m_refused = status < 200 || status > 299;
}

void RemotingRequest::expectedLength(int32_t length)
{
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
    if (isCancelled() || m_ended)
        return;
    m_ended = true;
    ReportScope scope(this);
    // The batch is told of nothing more from here: what the deliveries run may close the connection.
    mvmplus::RemotingConnection* batch = unlinkBatch();
    if (!batch)
        return;
    bool alive = true;
    if (responded) {
        CorePlayer* player = m_connection ? PlayerMvmCore::corePlayerFromObject(m_connection) : nullptr;
        SecurityContext* context = m_connection ? m_connection->securityContext() : nullptr;
        std::optional<SecurityContextScope> within;
        if (player && context)
            within.emplace(player->securityContexts(), context);
        alive = batch->responseComplete();
    }
    if (alive)
        batch->requestReleased();
    if (!isCancelled())
        cancel();
}

} // namespace tapestry
