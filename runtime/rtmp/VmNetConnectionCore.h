#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/rtmp/NetConnectionCore.h"
#include "runtime/rtmp/NetConnectionObject.h"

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
    RemotingGateway* createRemotingGateway(const std::string& gatewayUrl) override;
    NetConnectionObject* scriptPeer() override { return m_scriptPeer; }
    void detachPeer() override;
    // The live peer's encoding, or the one cached at detach.
    int32_t peerObjectEncoding() override;

private:
    tbgc::GCMember<NetConnectionObject> m_scriptPeer;
    int32_t m_cachedObjectEncoding = -1;
};

// A remoting gateway of a script-VM connection: it keeps the peer its core had when it was made,
// whether or not the core detaches meanwhile.
class VmRemotingGateway final : public RemotingGateway {
public:
    VmRemotingGateway(const std::string& gatewayUrl, void* player, void* connectionObject, NetConnectionCore* core);
    ~VmRemotingGateway() override;

    NetConnectionObject* scriptPeer() const { return m_scriptPeer; }

private:
    tbgc::GCMember<NetConnectionObject> m_scriptPeer;
};

} // namespace mvmplus
