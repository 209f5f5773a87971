#include "runtime/rtmp/VmNetConnectionCore.h"

namespace mvmplus {

VmNetConnectionCore::VmNetConnectionCore(tbgc::GC* gc, void* player, NetConnectionObject* peer)
    : NetConnectionCore(gc, player)
    , m_scriptPeer(peer)
{
    peer->connectionCore = this;
}

VmNetConnectionCore::~VmNetConnectionCore()
{
    close();
    detachPeer();
    m_scriptPeer = nullptr;
}

RemotingGateway* VmNetConnectionCore::createRemotingGateway(const std::string& gatewayUrl)
{
    return new VmRemotingGateway(gatewayUrl, player(), nullptr, this);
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

VmRemotingGateway::VmRemotingGateway(
    const std::string& gatewayUrl, void* player, void* connectionObject, NetConnectionCore* core)
    : RemotingGateway(gatewayUrl, player, connectionObject, core)
    , m_scriptPeer(core->scriptPeer())
{
}

VmRemotingGateway::~VmRemotingGateway() { m_scriptPeer = nullptr; }

} // namespace mvmplus
