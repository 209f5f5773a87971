#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/rtmp/NetConnectionCore.h"
#include "runtime/rtmp/NetConnectionObject.h"
#include "runtime/rtmp/RemotingConnection.h"

namespace mvmplus {

// The connection core of a NetConnection opened by script-VM code: a counted link to the script-side
// object, through which the connection learns its object encoding. Linked from construction until
// detachPeer; after that the encoding the peer had at detach time stays in effect.
class VmNetConnectionCore final : public NetConnectionCore {
public:
    // The peer is never null; its connectionCore becomes this core.
    VmNetConnectionCore(tbgc::GC* gc, void* player, NetConnectionObject* peer);
    // Closes the connection and detaches the peer.
    ~VmNetConnectionCore() override;

    // 3 when the peer's encoding is above 2, else 0.
    int32_t objectEncoding() override { return peerObjectEncoding() > 2 ? 3 : 0; }
    int32_t remotingEncoding() override { return objectEncoding(); }
    RemotingConnection* createRemotingCall(const std::string& gatewayUrl) override;
    NetConnectionObject* scriptPeer() override { return m_scriptPeer; }
    void detachPeer() override;
    // The live peer's encoding, or the one cached at detach.
    int32_t peerObjectEncoding() override;
    // The peer lives while linked.
    bool gcTrace(tbgc::GC* gc) override;

private:
    tbgc::GCMember<NetConnectionObject> m_scriptPeer;
    int32_t m_cachedObjectEncoding = -1;
};

// A remoting batch of a script-VM connection: it keeps the peer its core had when it was made,
// whether or not the core detaches meanwhile. Bodies for a responder id ("/2/onResult") reach only
// the responder's result or status function; a target without "/" calls the connection's client.
class BridgedRemotingConnection final : public RemotingConnection {
public:
    BridgedRemotingConnection(NetConnectionCore* core, const std::string& gatewayUrl);
    ~BridgedRemotingConnection() override;

    bool deliver(
        const std::string& target, const std::vector<uint8_t>& value, bool spread, bool mustUnderstand) override;
    NetConnectionObject* scriptPeer() const { return m_scriptPeer; }

private:
    tbgc::GCMember<NetConnectionObject> m_scriptPeer;
};

} // namespace mvmplus
