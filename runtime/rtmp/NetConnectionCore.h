#pragma once

#include "runtime/foundation/memory/GCRoot.h"

#include <cstdint>
#include <string>

namespace mvmplus {

class NetConnectionObject;
class RemotingGateway;

// The player-side state of one net connection, as far as its script-VM subclass builds on it: a
// collector root allocated with `new` that the player makes for each connection. Transports,
// pending calls and the older model's object calls are not built yet; the operations here answer
// what a connection without a script-side peer answers.
class NetConnectionCore : public tbgc::GCRoot {
public:
    NetConnectionCore(tbgc::GC* gc, void* player);
    ~NetConnectionCore() override;

    // Older content: encoding 0.
    virtual int32_t objectEncoding() { return 0; }
    // A new remoting gateway for the URL, owned by the caller.
    virtual RemotingGateway* createRemotingGateway(const std::string& gatewayUrl);
    virtual NetConnectionObject* scriptPeer() { return nullptr; }
    // Drops the older-model object's link to its native data.
    virtual void detachPeer() { }
    virtual int32_t peerObjectEncoding() { return 0; }
    // Stops the connection; acts only the first time it runs.
    void close();

    void* player() const { return m_player; }
    bool isClosed() const { return m_closed; }

private:
    void* m_player;
    bool m_closed = false;
};

// A connection's gateway to an HTTP remoting service: its URL, the player, the older-model
// connection object, its core, and the object encoding the core had when it was made.
class RemotingGateway : public tbgc::GCRoot {
public:
    RemotingGateway(const std::string& gatewayUrl, void* player, void* connectionObject, NetConnectionCore* core);
    ~RemotingGateway() override;

    const std::string& gatewayUrl() const { return m_gatewayUrl; }
    NetConnectionCore* core() const { return m_core; }
    int32_t objectEncoding() const { return m_objectEncoding; }

private:
    std::string m_gatewayUrl;
    void* m_player;
    void* m_connectionObject;
    NetConnectionCore* m_core;
    int32_t m_objectEncoding;
};

} // namespace mvmplus
