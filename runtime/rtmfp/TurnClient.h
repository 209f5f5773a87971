#pragma once

#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>

namespace tapestry {

class CallbackTimer;
class NetAddress;
class RtmfpInstance;
class TurnClient;

// What a TURN client asks of its owner, which holds the UDP socket to the relay server. Socket
// addresses are in the flow library's layout (NetAddress: 16 or 28 bytes). Called on the library's
// thread only.
class TurnDelegate {
public:
    virtual ~TurnDelegate() = default;
    // The relayed address is available (TurnClient::relayedAddress).
    virtual void allocated(TurnClient* client, void* user) = 0;
    // No success response within 39 s; the client is idle again.
    virtual void failed(TurnClient* client, void* user) = 0;
    // A datagram for the flow library: relayed from a peer (from = the peer) or traffic on the relay
    // socket that is not STUN (from = its source), with the context given to TurnClient::receive.
    virtual void received(TurnClient* client, void* user, const uint8_t* data, uint32_t length,
        const uint8_t* fromSockaddr, uint32_t fromLength, int32_t context)
        = 0;
    // Puts a datagram on the relay socket, to the server.
    virtual void send(TurnClient* client, void* user, const uint8_t* data, uint32_t length, const uint8_t* toSockaddr,
        uint32_t toLength)
        = 0;
};

// A relayed transport address on a TURN server (RFC 5766 over RFC 5389 STUN, UDP): allocates and
// refreshes it, installs permissions for the peers it sends to, wraps outgoing datagrams in Send
// indications and unwraps Data indications. With credentials it answers the server's challenge with
// the long-term credential mechanism. It never touches a socket: everything goes through the
// delegate, and only to the server address given to start.
class TurnClient : public RefCountedObject {
public:
    static constexpr uint16_t kDefaultPort = 3478;
    static constexpr int32_t kRequestInterval = 5000;
    static constexpr int32_t kTimeout = 39000;
    static constexpr uint32_t kMaxSoftware = 1024;
    static constexpr uint32_t kMaxData = 0xFFFC;
    static constexpr int32_t kMaxPermissions = 32;

    // A null instance or delegate ends the process. The instance gives the timers and the first
    // transaction ID; it is not retained. Its timers hold the client while allocating or allocated:
    // stop or close the client before the instance goes.
    TurnClient(RtmfpInstance* instance, TurnDelegate* delegate, void* user);
    ~TurnClient() override;

    // The SOFTWARE attribute's text; null removes it. Longer than 1024 bytes: refused, and removed.
    bool setSoftware(const char* text);
    // The long-term credentials answering the server's challenge (401 or 438 with REALM and NONCE);
    // a null or empty user removes them. Held in memory only, and wiped when replaced or freed.
    bool setCredentials(const char* username, const char* password);
    // Stops any earlier allocation and allocates on the server (null: stays idle) for relayed
    // addresses of the family (2 IPv4 or 30 IPv6). False when closed or for another family.
    bool start(const uint8_t* serverSockaddr, int32_t relayFamily);
    // A Send indication to the peer, only while allocated; at most 0xFFFC bytes, null data only with
    // length 0. The first datagram to a peer's IP also installs its permission.
    bool sendTo(const uint8_t* data, uint32_t length, const uint8_t* peerSockaddr);
    // A datagram that arrived on the relay socket.
    void receive(
        const uint8_t* data, uint32_t length, const uint8_t* fromSockaddr, uint32_t fromLength, int32_t context);
    // False when there is none or *inOutLength is too small.
    bool relayedAddress(uint8_t* out, uint32_t* inOutLength) const;
    // Cancels the timers and forgets the relayed address and permissions; while allocated, releases the
    // allocation with a Refresh of LIFETIME 0.
    void stop();
    // Stop, for good.
    void close();

    bool isAllocated() const { return m_flags & kAllocated; }
    bool isClosed() const { return m_flags & kClosed; }
    // The delay before the next Refresh for a granted lifetime in seconds (0: none given).
    static int32_t refreshDelay(uint32_t lifetimeSeconds);

private:
    struct Internals;
    static constexpr uint8_t kClosed = 1;
    static constexpr uint8_t kAllocated = 2;

    static void onRequestTimer(CallbackTimer* timer, int32_t now, void* user);
    static void onTimeoutTimer(CallbackTimer* timer, int32_t now, void* user);
    static void onPermissionTimer(CallbackTimer* timer, int32_t now, void* user);
    void sendRequest();
    void onTimeout();
    void refreshPermissions(int32_t now);
    void cancelTimers();
    static void dropTimer(CallbackTimer** timer);

    RtmfpInstance* m_instance;
    TurnDelegate* m_delegate;
    void* m_user;
    Internals* m_internals;
    CallbackTimer* m_requestTimer = nullptr;
    CallbackTimer* m_timeoutTimer = nullptr;
    CallbackTimer* m_permissionTimer = nullptr;
    int32_t m_relayFamily = 2;
    uint8_t m_flags = 0;
};

} // namespace tapestry
