#pragma once

#include "runtime/rtmfp/IndexedList.h"
#include "runtime/rtmfp/PacketFraming.h"
#include "runtime/rtmfp/RefCountedObject.h"
#include "runtime/rtmfp/SendScheduler.h"
#include "runtime/rtmfp/SortedMap.h"
#include "runtime/rtmfp/Timer.h"

#include <cstdint>

namespace tapestry {

class CryptoAdapter;
class SessionCrypto;
class FlowListener;
class FlowMetadataCodec;
class NetAddress;
class RtmfpPlatform;
class SendFlow;
class Session;
class StartupSession;
class DataBuffer;
class Certificate;
class EndpointIdentity;
class Flow;
class FlowMetadata;
class GroupOverlay;
class GroupOverlayListener;
class OverlayManager;

// One endpoint of the flow protocol, driven only from its host's loop: the sockets' send schedulers,
// the timer list, the registry of handshake tags, the deferred jobs that split expensive handshake
// steps across loop turns, the defaults that new sessions copy, and closing.
class RtmfpInstance : public RefCountedObject {
public:
    static constexpr int32_t kDefaultNoProgressLimit = 120000;
    static constexpr int32_t kDefaultIdleLimit = 300000;
    static constexpr int32_t kDefaultNearCloseDuration = 90000;
    static constexpr int32_t kDefaultKeepalivePeriod = 3600000;
    static constexpr int32_t kQuietPeriod = 3600000;
    static constexpr int32_t kQuietRecheck = 5000;
    static constexpr uint32_t kSecretSize = 64;
    static constexpr uint32_t kCookieSuffixSize = 32;
    static constexpr uint32_t kTagSize = 16;

    enum JobType : int32_t {
        kRetireJob = 0,
        kInitiatorKeyingJob = 1,
        kInitiatorHelloResultJob = 2,
        kResponderKeyingJob = 3,
        kResponderAcceptJob = 4,
        kOpenStepJob = 5,
        kOpenStepTwoJob = 6,
        kVerifyResponderKeyingJob = 7,
        kResponderKeyingAcceptedJob = 8,
        kCookieChangeJob = 9,
        kCookieChangeTwoJob = 10,
        kWritableJob = 11,
        kReceiveFlowJob = 12,
        kReportClosedJob = 13,
        kSessionStepJob = 14,
    };

    // All four are required, and the adapter must deliver the secret and cookie bytes: otherwise the
    // process stops. The platform, listener and codec are not retained; the adapter is.
    RtmfpInstance(RtmfpPlatform* platform, FlowListener* listener, CryptoAdapter* crypto, FlowMetadataCodec* codec);
    ~RtmfpInstance() override;

    int32_t now() const;
    // A timer on the instance's list (null without a callback); the caller releases its reference.
    CallbackTimer* addTimer(
        int32_t firstDelay, int32_t interval, CallbackTimer::Callback callback, void* user, bool retainsUser);

    // keep: the job stays in the kept jobs until a retire step. The host hands it back to runJob.
    void post(int32_t type, RefCountedObject* job, bool keep, int32_t argument);
    void runJob(int32_t type, RefCountedObject* job);
    int32_t keptJobs() const { return m_keptJobs.count(); }

    // A new send scheduler for the host interface; its handle is the socket id (-1 on failure).
    int32_t addSocket(int32_t interface);
    bool hasSocket(int32_t id) const;
    bool serveSocket(int32_t id, SendingSession* session, int32_t priority);
    // Serves the socket's scheduler; true while it has more to send.
    bool flushInterface(int32_t socketId);
    // A datagram went out.
    void noteSend() { m_lastSend = now(); }
    int32_t lastSend() const { return m_lastSend; }
    void sendPending(int32_t interface);

    // The ms until the earliest timer, at most 5000. With reports on, the host is told when a timer
    // is set before the deadline reported here.
    int32_t timeUntilNextTimer(bool reports);
    int runTimers();
    // The timer list's change hook.
    void timersChangedCheck();
    bool reportsTimers() const { return m_timerReports; }
    int32_t lastReportedDue() const { return m_lastReportedDue; }
    InstanceTimerList* timers() const { return m_timers; }

    // Draws random 16-byte tags until one is not registered and registers the opening session under
    // it; false while closing or without random bytes.
    bool newUniqueTag(Session* session, uint8_t tag[kTagSize]);
    void unregisterTag(Session* session, const uint8_t* tag);
    Session* findTag(const uint8_t* tag, uint32_t length) const;

    // An arriving datagram from the socket address (16 or 28 bytes): its session is found by the
    // scrambled ID (0: the startup session), which reads it once it decrypts.
    void receivePacket(
        const uint8_t* bytes, uint32_t length, const uint8_t* sockaddr, uint32_t addressLength, int32_t socket);

    // The handshake chunks the startup session read; false refuses the chunk.
    bool onIHello(const uint8_t* discriminator, uint32_t length, const uint8_t* tag, uint32_t tagLength,
        const NetAddress& address, int32_t socket, bool forwarded);
    bool onRHello(const uint8_t* tag, uint32_t tagLength, const uint8_t* cookie, uint32_t cookieLength,
        const uint8_t* certificate, uint32_t certificateLength, const NetAddress& address, int32_t socket);
    bool onRedirect(const uint8_t* tag, uint32_t tagLength, const NetAddress& address, IndexedList* addresses);
    bool onIIKeying(const uint8_t* body, uint32_t bodyLength, uint32_t initiatorSessionId, const uint8_t* cookie,
        uint32_t cookieLength, const uint8_t* certificate, uint32_t certificateLength, const uint8_t* keyComponent,
        uint32_t keyLength, const uint8_t* signature, uint32_t signatureLength, const NetAddress& address,
        int32_t socket);

    // --- Sessions ---
    // A new session in the session list, whose handle is its near session ID; null while closing.
    Session* newSession();
    // Drops the session from the list, then checks whether closing is complete.
    void releaseSessionId(uint32_t id);
    Session* sessionAt(uint32_t id) const;
    int32_t sessionCount() const { return m_sessions.count(); }
    // The registries: discriminator -> the session opening towards it, address -> session,
    // discriminator -> the open sessions to it. Keys are copies.
    bool registerOpening(const DataBuffer* discriminator, Session* session);
    Session* findOpening(const DataBuffer* discriminator) const;
    void unregisterOpening(Session* session, const DataBuffer* discriminator);
    Session* findOpeningSessionForCertificate(const Certificate* certificate);
    bool registerAddress(Session* session, const NetAddress& address);
    void unregisterAddress(Session* session, const NetAddress& address);
    Session* sessionAtAddress(const NetAddress& address) const;
    bool addToDiscriminator(Session* session, const DataBuffer* discriminator);
    void removeFromDiscriminator(Session* session, const DataBuffer* discriminator);
    // The first open session to the discriminator, else the first session registered at one of the
    // addresses (a list of NetAddress, may be null).
    Session* findSession(const DataBuffer* discriminator, const IndexedList* addresses) const;
    // Send flows waiting for a session to open; each report goes over a snapshot.
    bool addWaitingFlow(SendFlow* flow);
    void removeWaitingFlow(SendFlow* flow);
    int32_t waitingFlows() const { return m_waitingFlows.count(); }
    void notifyWaitingFlowsProgress(
        Session* session, Session* existing, const DataBuffer* discriminator, const NetAddress* address);
    void notifyWaitingFlowsOpened(Session* session);
    void notifyWaitingFlowsClosed(Session* session);
    // --- Opening flows ---
    // A send flow towards the endpoint (identity: its discriminator; may be null) at the candidate
    // addresses (NetAddress, may be null), through a session that is open already or one made for
    // it; the caller takes the reference. Null while closing, for metadata that does not encode in
    // 512 bytes, or when no session attempt can start. socket is the interface the attempts use
    // when they need one (unused by the sessions, which answer on the socket that reached them).
    SendFlow* openSession(const IndexedList* addresses, int32_t socket, const EndpointIdentity* identity,
        const FlowMetadata* metadata, uint32_t bufferLimit, int32_t priority, FlowListener* listener);
    SendFlow* openSessionWithDiscriminator(const IndexedList* addresses, int32_t socket, const uint8_t* discriminator,
        uint32_t length, const FlowMetadata* metadata, uint32_t bufferLimit, int32_t priority, FlowListener* listener);
    // A new send flow in the open session of an existing flow of this instance; null while that
    // session is still opening.
    SendFlow* openFlowInSession(
        const Flow* flow, const FlowMetadata* metadata, uint32_t bufferLimit, int32_t priority, FlowListener* listener);
    // The receive flows' shared buffer for messages of several fragments.
    DataBuffer& reassemblyBuffer() { return *m_reassembly; }

    // --- Groups ---
    // Made on first use; null while closing or when its timer cannot be made.
    OverlayManager* overlayManager();
    OverlayManager* existingOverlayManager() const { return m_overlayManager; }
    // A new overlay (the caller takes the reference) for a group ID text not joined yet; the
    // authentication key text may be null or empty for none.
    GroupOverlay* joinGroupOverlay(
        const char* groupIdText, const char* authText, GroupOverlayListener* listener, void* context);

    // Every open session sends a keepalive ping now.
    void probeSessions();
    // One chunk of a session in a packet of its own, through the startup session.
    bool sendOutsideSession(uint8_t chunkType, const uint8_t* payload, uint32_t length, Session* owner,
        uint32_t farSessionId, int32_t socket, const NetAddress& destination);
    // Sessions whose time-critical timers run.
    int32_t timeCriticalSenders() const { return m_timeCriticalSenders; }
    int32_t timeCriticalReceivers() const { return m_timeCriticalReceivers; }
    void countTimeCriticalSender(int32_t delta) { m_timeCriticalSenders += delta; }
    void countTimeCriticalReceiver(int32_t delta) { m_timeCriticalReceivers += delta; }

    StartupSession* startup() const { return m_startup; }
    const IndexedList& sockets() const { return m_sockets; }

    // The one packet being read or built; finishPacket closes it with the current time.
    PacketState& packet() { return *m_packet; }
    bool finishPacket(SessionCrypto* key, uint32_t farSessionId);

    // A cookie for the address from the slot age steps of 75 seconds back.
    bool makeCookie(const NetAddress& address, uint32_t age, uint8_t out[kCookieSize]);
    // What a cookie presented back by an initiator is: one of the last two slots for this address,
    // an older one (or another address's) of this instance, or none of its making.
    enum CookieCheck { kCurrentCookie, kStaleCookie, kForeignCookie };
    CookieCheck checkCookie(const uint8_t* cookie, uint32_t length, const NetAddress& address);

    // Sets closing and reports closed once nothing is left.
    void close(int32_t reason);
    void checkClosed();
    bool isClosing() const { return m_closing; }
    bool closeReported() const { return m_closeReported; }

    // 0 restores the default; sessions made earlier keep their copy.
    void setNoProgressLimit(int32_t ms) { m_noProgressLimit = ms ? ms : kDefaultNoProgressLimit; }
    void setKeepalivePeriod(int32_t ms) { m_keepalivePeriod = ms ? ms : kDefaultKeepalivePeriod; }
    int32_t noProgressLimit() const { return m_noProgressLimit; }
    int32_t idleLimit() const { return m_idleLimit; }
    int32_t nearCloseDuration() const { return m_nearCloseDuration; }
    int32_t keepalivePeriod() const { return m_keepalivePeriod; }

    RtmfpPlatform* platform() const { return m_platform; }
    FlowListener* listener() const { return m_listener; }
    CryptoAdapter* crypto() const { return m_crypto; }
    FlowMetadataCodec* metadataCodec() const { return m_codec; }
    const uint8_t* secret() const { return m_cookieSecrets.secret; }
    const uint8_t* cookieSuffix() const { return m_cookieSecrets.suffix; }
    uint32_t seconds() const { return m_seconds; }
    int32_t helloMode() const { return m_helloMode; }
    bool acceptsRedirects() const { return m_acceptRedirects; }

private:
    void responderKeying(RefCountedObject* job);
    void responderAccept(RefCountedObject* job);
    void probeQuietSession();
    bool encodeOptions(const FlowMetadata* metadata, DataBuffer* out);
    static void onSecond(CallbackTimer* timer, int32_t now, void* user);
    static void onQuietCheck(CallbackTimer* timer, int32_t now, void* user);

    RtmfpPlatform* m_platform;
    FlowListener* m_listener;
    CryptoAdapter* m_crypto;
    FlowMetadataCodec* m_codec;
    IndexedList m_sockets;
    IndexedList m_keptJobs;
    SortedMap m_tags;
    IndexedList m_sessions;
    SortedMap m_openingByDiscriminator;
    SortedMap m_sessionsByAddress;
    SortedMap m_sessionsByDiscriminator;
    SortedSet m_waitingFlows;
    int32_t m_timeCriticalSenders = 0;
    int32_t m_timeCriticalReceivers = 0;
    InstanceTimerList* m_timers;
    CallbackTimer* m_secondsTimer = nullptr;
    CallbackTimer* m_quietTimer = nullptr;
    CookieSecrets m_cookieSecrets = {};
    PacketState* m_packet;
    DataBuffer* m_reassembly;
    StartupSession* m_startup;
    OverlayManager* m_overlayManager = nullptr;
    uint32_t m_seconds = 0;
    int32_t m_lastSend;
    int32_t m_noProgressLimit = kDefaultNoProgressLimit;
    int32_t m_idleLimit = kDefaultIdleLimit;
    int32_t m_nearCloseDuration = kDefaultNearCloseDuration;
    int32_t m_keepalivePeriod = kDefaultKeepalivePeriod;
    int32_t m_helloMode = 1;
    bool m_acceptRedirects = true;
    bool m_timerReports = false;
    int32_t m_lastReportedDue = 0;
    bool m_closing = false;
    bool m_closeReported = false;
};

} // namespace tapestry
