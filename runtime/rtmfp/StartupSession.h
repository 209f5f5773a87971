#pragma once

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/IndexedList.h"
#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/SendScheduler.h"

#include <cstdint>

namespace tapestry {

class RtmfpInstance;
class SessionCrypto;

// What the instance asks of every session, the startup session among them: the key its packets are
// protected with (null: the adapter's default), the mode bits it adds to a packet being built, and
// the packets that arrive for it.
class SessionBase : public SendingSession {
public:
    virtual SessionCrypto* cryptoKey() { return nullptr; }
    virtual bool addHeaderFlags(bool first)
    {
        (void)first;
        return true;
    }
    // The instance's packet reader stands at the first chunk.
    virtual void onPacket(const NetAddress& address, uint32_t sessionId, int32_t socket)
    {
        (void)address;
        (void)sessionId;
        (void)socket;
    }
    virtual void onUndecryptablePacket(
        const NetAddress& address, int32_t socket, const uint8_t* datagram, uint32_t length)
    {
        (void)address;
        (void)socket;
        (void)datagram;
        (void)length;
    }
};

// One chunk waiting to go out in a packet by itself.
class StartupPacket : public RefCountedObject {
public:
    enum Flags : uint8_t { kStartupMode = 0x1, kFramed = 0x2, kEcho = 0x4, kNotFirst = 0x8 };
    ~StartupPacket() override { releaseObject(owner); }

    SessionBase* owner = nullptr;
    uint32_t farSessionId = 0;
    int32_t socketId = 0;
    uint8_t chunkType = 0;
    uint16_t timestampEcho = 0;
    uint8_t flags = 0;
    NetAddress destination;
    DataBuffer payload;
};

// The endpoint of packets in startup mode (header mode 3, session ID 0, the default key): it reads
// the handshake chunks that arrive before a session exists and hands their fields to the instance,
// and it sends every chunk that must go out in a packet of its own, one per send opportunity of its
// socket. The instance, which embeds it, is not retained.
class StartupSession : public SessionBase {
public:
    static constexpr uint8_t kIHello = 0x30;
    static constexpr uint8_t kIIKeying = 0x38;
    static constexpr uint8_t kRHello = 0x70;
    static constexpr uint8_t kRedirect = 0x71;
    static constexpr uint8_t kCookieChange = 0x79;
    static constexpr int32_t kPriority = 3;

    explicit StartupSession(RtmfpInstance* instance);

    // A negative socket id queues one copy per socket of the instance. A null owner is the startup
    // session itself.
    bool queuePacket(uint8_t chunkType, const uint8_t* payload, uint32_t length, SessionBase* owner,
        uint32_t farSessionId, int32_t socketId, const NetAddress& destination, uint8_t flags, uint16_t timestampEcho);
    int32_t pending() const { return m_pending.count(); }

    // 0 nothing queued for the socket, 1 sent and nothing left, 2 sent and more queued.
    int onSendOpportunity(int32_t socketId, int32_t interface, int32_t priority) override;
    void onPacket(const NetAddress& address, uint32_t sessionId, int32_t socket) override;

    // One chunk's fields to the instance; false ends the packet's parsing.
    bool readIHello(const uint8_t* body, uint32_t length, const NetAddress& address, int32_t socket);
    bool readRHello(const uint8_t* body, uint32_t length, const NetAddress& address, int32_t socket);
    bool readIIKeying(const uint8_t* body, uint32_t length, const NetAddress& address, int32_t socket);
    bool readRedirect(const uint8_t* body, uint32_t length, const NetAddress& address);

private:
    bool queueOne(uint8_t chunkType, const uint8_t* payload, uint32_t length, SessionBase* owner, uint32_t farSessionId,
        int32_t socketId, const NetAddress& destination, uint8_t flags, uint16_t timestampEcho);
    bool send(StartupPacket* packet, int32_t interface);

    RtmfpInstance* m_instance;
    IndexedList m_pending;
};

} // namespace tapestry

namespace tapestry {

class Certificate;
class CryptoAdapter;

// An IIKeying that arrived with a valid cookie and certificate, carried through the responder's
// keying step and its accept step. The certificate and the crypto it computes are freed through
// the adapter unless a later step took them over.
class IIKeyingJob : public RefCountedObject {
public:
    explicit IIKeyingJob(CryptoAdapter* adapter);
    ~IIKeyingJob() override;

    CryptoAdapter* adapter;
    uint32_t initiatorSessionId = 0;
    Certificate* certificate = nullptr;
    bool ownsCertificate = true;
    DataBuffer keyComponent;
    DataBuffer body;
    DataBuffer signature;
    NetAddress address;
    int32_t socket = 0;
    // Results of the keying step.
    SessionCrypto* crypto = nullptr;
    bool ownsCrypto = true;
    DataBuffer responderComponent;
    // Results of the accept step: the responder session (retained) and its RIKeying payload.
    SessionBase* session = nullptr;
    DataBuffer riKeying;
};

} // namespace tapestry
