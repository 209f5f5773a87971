#include "runtime/rtmp/NetConnectionCore.h"

#include "runtime/foundation/memory/GC.h"

namespace mvmplus {

NetConnectionCore::NetConnectionCore(tbgc::GC* gc, void* player)
    : GCRoot(gc)
    , m_player(player)
{
}

NetConnectionCore::~NetConnectionCore() { close(); }

RemotingGateway* NetConnectionCore::createRemotingGateway(const std::string& gatewayUrl)
{
    return new RemotingGateway(gatewayUrl, m_player, nullptr, this);
}

void NetConnectionCore::close() { m_closed = true; }

RemotingGateway::RemotingGateway(
    const std::string& gatewayUrl, void* player, void* connectionObject, NetConnectionCore* core)
    : GCRoot(core->gc())
    , m_gatewayUrl(gatewayUrl)
    , m_player(player)
    , m_connectionObject(connectionObject)
    , m_core(core)
    , m_objectEncoding(core->objectEncoding())
{
}

RemotingGateway::~RemotingGateway() = default;

} // namespace mvmplus
