#pragma once

#include "runtime/foundation/memory/GCRoot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mvmplus {

class ConnectionPeer;
class NetConnectionCore;

// The player's request that carries a batch's posted packet: told when the batch goes before its
// response came, after which it hands the batch nothing more.
class RemotingRequestLink {
public:
    virtual void batchGone() = 0;

protected:
    ~RemotingRequestLink() = default;
};

// One batch of remoting calls for a gateway URL, owned by its connection core (newest batch first in
// the core's list). Calls and headers of a frame collect here and go out as one AMF0 remoting packet
// on the next network tick; the batch then waits for the response while a fresh batch takes the new
// calls. Results reach the core's older-model object; a script-VM connection's batches override
// deliver and reportStatus.
class RemotingConnection : public tbgc::GCRoot {
public:
    struct Header {
        std::string name;
        // u8 must-understand, u32 value length, the value.
        std::vector<uint8_t> payload;
        size_t size() const { return name.size() + payload.size() + 2; }
    };

    RemotingConnection(NetConnectionCore* core, const std::string& gatewayUrl);
    ~RemotingConnection() override;

    // A status for the connection's object: "onStatus" with level, code, description and details.
    virtual void reportStatus(
        const std::string& level, const std::string& code, const std::string& description, const std::string& details);
    // A header or body of the response for its target; value is one AMF0 value's bytes. True when
    // something handled it.
    virtual bool deliver(
        const std::string& target, const std::vector<uint8_t>& value, bool spread, bool mustUnderstand);

    // One body: target, response URI ("" when none) and the encoded arguments. Ignored without a
    // target or once closed.
    void addCall(const std::string& target, const std::optional<std::string>& responseUri, const uint8_t* arguments,
        uint32_t length);
    // A header replaces the one of the same name (ignoring case), or removes it when the value is
    // empty; a new name goes last.
    void addHeader(const std::string& name, bool mustUnderstand, const uint8_t* value, uint32_t length);
    void copyHeadersFrom(const RemotingConnection& other) { m_headers = other.m_headers; }

    // The network tick: with bodies queued, the packet is posted through the player and the bodies
    // cleared. True when a request went out.
    bool send();
    // Sends what is queued, reports an empty status and takes no more calls.
    void close();
    // Takes no more calls, without sending or reporting.
    void markClosed() { m_closed = true; }
    // The request's response, in pieces, then its end. False when the batch destroyed itself.
    void responseData(const uint8_t* bytes, size_t length);
    bool responseComplete();
    // The request got no answer (the transfer failed, or the gateway refused the packet): the
    // connection hears "NetConnection.Call.Failed" with the reason as description and the gateway's
    // URL as details. The request is released after it.
    void requestFailed(const std::string& reason);
    // The request ended without a response.
    void requestReleased();
    // The request in flight (null: none); the batch tells it when it goes first.
    void setRequest(RemotingRequestLink* request) { m_request = request; }
    RemotingRequestLink* request() const { return m_request; }

    // The packet of what is queued: version, headers, body count and bodies.
    std::vector<uint8_t> packet() const;
    // Processes one response packet (the response buffer's contents). False when the batch
    // destroyed itself.
    bool processResponse(const uint8_t* bytes, size_t length);

    NetConnectionCore* core() const { return m_core; }
    const std::string& gatewayUrl() const { return m_gatewayUrl; }
    uint16_t packetVersion() const { return m_packetVersion; }
    uint16_t bodyCount() const { return m_bodyCount; }
    int32_t outstandingRequests() const { return m_outstanding; }
    bool isClosed() const { return m_closed; }
    const std::vector<Header>& headers() const { return m_headers; }

protected:
    // The responder id a body's target names, recorded for removal after the bodies.
    void recordHandledId(int32_t id);

private:
    // The connection's object when the batch was made: statuses reach it after the core let go.
    ConnectionPeer* m_peer;
    NetConnectionCore* m_core;
    uint16_t m_bodyCount = 0;
    uint16_t m_packetVersion = 0;
    std::vector<int32_t> m_handledIds;
    std::vector<Header> m_headers;
    std::vector<uint8_t> m_bodies;
    std::string m_gatewayUrl;
    bool m_closed = false;
    std::vector<uint8_t> m_response;
    int32_t m_outstanding = 0;
    RemotingRequestLink* m_request = nullptr;
};

// A decimal responder id of one or more digits, not 0; nothing otherwise.
std::optional<int32_t> remotingResponderId(const std::string& digits);

} // namespace mvmplus
