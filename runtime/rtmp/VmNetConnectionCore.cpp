/*
 * Ties a connection core to its script-side object and routes remoting answers to responders. Core
 * and peer point at each other from construction until detachPeer, which saves the peer's encoding
 * before cutting both links. A remoting batch made by the core takes its own link to the peer,
 * then resolves a target to a client method or a responder.
 */
#include "runtime/rtmp/VmNetConnectionCore.h"

#include "runtime/rtmp/CommandValues.h"

namespace mvmplus {

VmNetConnectionCore::VmNetConnectionCore(tbgc::GC* gc, void* player, NetConnectionObject* peer)
    : NetConnectionCore(gc, player)
    , m_scriptPeer(peer)
{
    peer->connectionCore = this;
}

bool VmNetConnectionCore::gcTrace(tbgc::GC* gc)
{
    if (NetConnectionObject* peer = m_scriptPeer.get())
        gc->markObject(peer);
    return false;
}

VmNetConnectionCore::~VmNetConnectionCore()
{
    // The connection is closed while the peer is still linked; detachPeer follows, so the peer is
    // not left pointing at a dead core.
    detachTransport();
    close();
    detachPeer();
    m_scriptPeer = nullptr;
}

RemotingConnection* VmNetConnectionCore::createRemotingCall(const std::string& gatewayUrl)
{
    return new BridgedRemotingConnection(this, gatewayUrl);
}

void VmNetConnectionCore::detachPeer()
{
    NetConnectionCore::detachPeer();
    if (NetConnectionObject* peer = m_scriptPeer) {
        m_cachedObjectEncoding = peer->objectEncoding;
        peer->connectionCore = nullptr;
        m_scriptPeer = nullptr;
    }
}

int32_t VmNetConnectionCore::peerObjectEncoding()
{
    if (NetConnectionObject* peer = m_scriptPeer)
        return peer->objectEncoding;
    return m_cachedObjectEncoding;
}

BridgedRemotingConnection::BridgedRemotingConnection(NetConnectionCore* core, const std::string& gatewayUrl)
    : RemotingConnection(core, gatewayUrl)
    , m_scriptPeer(core->scriptPeer())
{
}

BridgedRemotingConnection::~BridgedRemotingConnection() { m_scriptPeer = nullptr; }

bool BridgedRemotingConnection::deliver(
    const std::string& target, const std::vector<uint8_t>& value, bool spread, bool mustUnderstand)
{
    (void)spread;
    size_t last = target.rfind('/');
    if (last == std::string::npos) {
        // A header or body the client has no member for is dropped, unless it must be understood.
        EncodedValue answer;
        if (mustUnderstand || core()->clientHasProperty(target))
            core()->callMethodByPath(target, { value }, answer);
        return true;
    }
    // "/2/onResult" gives last 2, previous 0 and start 1, so the id text is "2"; "2/onResult" has
    // no earlier slash and starts at 0. A slash at 0 is handled apart because last - 1 would wrap
    // round and search the whole string.
    size_t previous = last == 0 ? std::string::npos : target.rfind('/', last - 1);
    size_t start = previous == std::string::npos ? 0 : previous + 1;
    std::optional<int32_t> id = remotingResponderId(target.substr(start, last - start));
    if (!id)
        return false;
    // Recorded before the checks below, so an id counts as handled even when its responder is gone
    // or the method name is another.
    recordHandledId(*id);
    std::string method = target.substr(last + 1);
    void* responder = core()->responderOf(*id);
    if (!responder || (method != "onResult" && method != "onStatus"))
        return false;
    return core()->deliverResult(responder, method == "onResult", value);
}

} // namespace mvmplus
