/*
 * Runs one RTMFP session from handshake, through encrypted data exchange, to close. Handshake work
 * moves as jobs: a step method does its part, then posts the job to the next step or to
 * retirement, and runStep dispatches the later steps. Once open, onPacket splits a received packet
 * into chunks, and acknowledgements feed the loss, window and timeout code that decides when
 * trySendData may fill another packet. Nearly all entry points test m_state first, because jobs
 * and timers can arrive after the session has moved on. close() detaches in two stages, so the
 * session ID lasts as long as a close exchange needs it.
 */
#include "runtime/rtmfp/Session.h"

#include "runtime/rtmfp/OverlayManager.h"

#include "runtime/foundation/memory/RuntimeMalloc.h"
#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/FlowListener.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/PacketFraming.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/RtmfpPlatform.h"
#include "runtime/rtmfp/Vlu.h"

#include <cstring>
#include <initializer_list>

namespace tapestry {

namespace {

// Weight function for m_outstanding: chunk length plus 32, with a floor of 64 for chunks shorter
// than 32 bytes. A 10-byte chunk weighs 64, a 32-byte chunk also 64, a 1000-byte chunk 1032.
int32_t fragmentWeight(RefCountedObject* object)
{
    auto* fragment = static_cast<SendFragment*>(object);
    return static_cast<int32_t>(fragment->chunkLength < 32 ? 64 : fragment->chunkLength + 32);
}

// Subtracting as unsigned keeps the result right when the signed millisecond clock wraps: from
// 0x7FFFFFFF to 0x80000001 gives 2.
uint32_t elapsedSince(int32_t now, int32_t then) { return static_cast<uint32_t>(now) - static_cast<uint32_t>(then); }

// Writes the low byte first whatever the host's byte order, so 0x01020304 becomes 04 03 02 01. The
// caller provides four bytes of room.
void putLittle32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Each byte is widened before its shift; otherwise a top byte of 0x80 or more would be shifted
// into the sign bit of an int. The caller must have checked that four bytes are there.
uint32_t readLittle32(const uint8_t* in)
{
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16
        | static_cast<uint32_t>(in[3]) << 24;
}

// Writes a length prefix and then the bytes; null bytes are fine when length is 0. A failure can
// leave the prefix behind in the buffer, so callers throw the whole buffer away on false.
bool appendField(DataBuffer* out, const uint8_t* bytes, uint32_t length)
{
    return appendVlu(length, out) && (length == 0 || out->append(bytes, length));
}

// Returns a new buffer that the caller owns. Zero length gives an empty buffer, so null means that
// the bytes could not be appended.
DataBuffer* copyBuffer(const uint8_t* bytes, uint32_t length)
{
    auto* buffer = new DataBuffer();
    if (length && !buffer->append(bytes, length)) {
        releaseObject(buffer);
        return nullptr;
    }
    return buffer;
}

// Takes over the caller's reference to value, which may be null. The slot is changed before the
// old buffer is released, so nothing run by that release finds the dying buffer in the slot.
void replaceBuffer(DataBuffer** slot, DataBuffer* value)
{
    DataBuffer* old = *slot;
    *slot = value;
    releaseObject(old);
}

// Sends IHellos to one candidate address until the session leaves its opening state: at once (or
// after the opener's delay), then after 1.5, 3, 4.5 s ... more each round.
class IHelloSender : public Timer {
public:
    // The sender holds its own reference to the session and its own copy of the address, because
    // it stays on the timer list after the caller's objects may be gone.
    IHelloSender(Session* session, const NetAddress& address)
        : m_session(retainObject(session))
    {
        m_address.copyFrom(&address);
    }
    ~IHelloSender() override { releaseObject(m_session); }

    void onFire(int32_t now) override
    {
        (void)now;
        // Every state but kOpening ends the sending: the method returns without setting a new
        // delay.
        if (m_session->state() != Session::kOpening)
            return;
        // A session without a discriminator still sends an empty field, so that the tag stays in
        // its place after it.
        const DataBuffer* discriminator = m_session->discriminator();
        DataBuffer payload;
        if (appendField(
                &payload, discriminator ? discriminator->data() : nullptr, discriminator ? discriminator->length() : 0)
            && payload.append(m_session->tag(), RtmfpInstance::kTagSize))
            m_session->instance()->startup()->queuePacket(StartupSession::kIHello, payload.data(), payload.length(),
                nullptr, 0, -1, m_address, StartupPacket::kStartupMode, 0);
        // The round is counted before the delay is worked out, so the waits are one, two, three
        // handshake periods and so on. A round whose payload could not be built counts too.
        ++m_round;
        setDelay(Session::kHandshakePeriod * static_cast<int32_t>(m_round));
    }

private:
    Session* m_session;
    NetAddress m_address;
    uint32_t m_round = 0;
};

// Sends the IIKeying payload while the session waits for its RIKeying and the payload is still the
// session's.
class IIKeyingSender : public Timer {
public:
    // Holding a reference to the payload keeps its address from being reused, which is what makes
    // the pointer comparison in onFire reliable.
    IIKeyingSender(Session* session, DataBuffer* payload)
        : m_session(retainObject(session))
        , m_payload(retainObject(payload))
    {
    }
    ~IIKeyingSender() override
    {
        releaseObject(m_payload);
        releaseObject(m_session);
    }

    void onFire(int32_t now) override
    {
        (void)now;
        // Compares the buffers by identity, not content. After a cookie change the session holds a
        // new payload or none, so the old sender stops here while a new sender carries the new
        // payload.
        if (m_session->state() != Session::kKeyingSent || m_session->handshakePayload() != m_payload)
            return;
        m_session->instance()->startup()->queuePacket(StartupSession::kIIKeying, m_payload->data(), m_payload->length(),
            nullptr, 0, m_session->socket(), m_session->farAddress(), StartupPacket::kStartupMode, 0);
        ++m_round;
        setDelay(Session::kHandshakePeriod * static_cast<int32_t>(m_round));
    }

private:
    Session* m_session;
    DataBuffer* m_payload;
    uint32_t m_round = 0;
};

// Keeps a session alive across a callback that may release its last reference.
class SessionGuard {
public:
    // Declare it before anything that may call out or stop a timer; its destructor then runs on
    // each way out of the method. Copying is deleted because a copy would release the same
    // reference twice.
    explicit SessionGuard(Session* session)
        : m_session(retainObject(session))
    {
    }
    ~SessionGuard() { releaseObject(m_session); }
    SessionGuard(const SessionGuard&) = delete;
    SessionGuard& operator=(const SessionGuard&) = delete;

private:
    Session* m_session;
};

} // namespace

// A queued job holds a reference to its session, so a step never runs on a session that has been
// destroyed.
SessionJob::SessionJob(Session* session)
    : session(retainObject(session))
{
}

SessionJob::~SessionJob() { releaseObject(session); }

RHelloJob::RHelloJob(Session* session, CryptoAdapter* adapter)
    : SessionJob(session)
    , adapter(retainObject(adapter))
{
}

RHelloJob::~RHelloJob()
{
    // The certificate goes back through the adapter, so the adapter's reference is dropped after
    // it. rHelloResult clears ownsCertificate when the session takes the certificate over.
    if (certificate && ownsCertificate)
        adapter->releaseCertificate(certificate);
    releaseObject(adapter);
}

// The limits are copied from the instance here, so a session keeps the values it was made with.
// The instance is stored without being retained, while the adapter is retained because the
// destructor needs it. Flows in m_ackSet are compared by identity, so a flow waits there at most
// once. There are eight send queues, one for each priority from 0 to 7.
Session::Session(RtmfpInstance* instance)
    : m_instance(instance)
    , m_adapter(retainObject(instance->crypto()))
    , m_noProgressLimit(static_cast<uint32_t>(instance->noProgressLimit()))
    , m_idleLimit(static_cast<uint32_t>(instance->idleLimit()))
    , m_nearCloseDuration(static_cast<uint32_t>(instance->nearCloseDuration()))
    , m_keepalivePeriod(static_cast<uint32_t>(instance->keepalivePeriod()))
    , m_lastSend(later(instance->now(), 0xFFFFFFFFu))
    , m_candidates(netAddressHashLess, netAddressEquals, retainCallback, releaseCallback)
    , m_earlyPackets(retainCallback, releaseCallback)
    , m_sendFlows(retainCallback, releaseCallback)
    , m_ackSet(addressLess, identityEquals, retainCallback, releaseCallback)
    , m_outstanding(retainCallback, releaseCallback, fragmentWeight)
    , m_sendQueues { { retainCallback, releaseCallback }, { retainCallback, releaseCallback },
        { retainCallback, releaseCallback }, { retainCallback, releaseCallback }, { retainCallback, releaseCallback },
        { retainCallback, releaseCallback }, { retainCallback, releaseCallback }, { retainCallback, releaseCallback } }
{
}

Session::~Session()
{
    // Every timer was stopped when the session detached finally; a session the instance never
    // accepted has none.
    for (CallbackTimer** slot :
        { &m_delayedAckTimer, &m_retransmissionTimer, &m_timeCriticalReceiveTimer, &m_timeCriticalSendTimer,
            &m_idleTimer, &m_keepaliveTimer, &m_openingTimer, &m_closeRequestTimer, &m_closeEndTimer })
        stopTimer(slot);
    for (DataBuffer** slot : { &m_discriminator, &m_nearComponent, &m_farComponent, &m_payload })
        replaceBuffer(slot, nullptr);
    m_candidates.clear();
    m_earlyPackets.clear();
    // The certificate and the keys are returned through the adapter, so the reference to the
    // adapter itself has to be the last thing released.
    if (m_farCertificate)
        m_adapter->releaseCertificate(m_farCertificate);
    if (m_crypto)
        m_adapter->releaseSessionCrypto(m_crypto);
    m_outstanding.clear();
    m_ackSet.clear();
    m_receiveFlows.clear();
    m_sendFlows.clear();
    for (IndexedList& queue : m_sendQueues)
        queue.clear();
    releaseObject(m_adapter);
}

// --- Timers ---

CallbackTimer* Session::startTimer(
    CallbackTimer** slot, int32_t first, int32_t interval, CallbackTimer::Callback callback)
{
    // Stopping first means that a slot owns at most one timer. The result is null for a detached
    // session, and the time-critical code relies on that to count only timers that really started.
    stopTimer(slot);
    // A session without an ID keeps no timer: nothing would stop it before the session goes.
    if (m_flags & kDetached)
        return nullptr;
    *slot = m_instance->addTimer(first, interval, callback, this, false);
    return *slot;
}

void Session::stopTimer(CallbackTimer** slot)
{
    // An empty slot is accepted, so callers needn't check. The slot is cleared before the timer is
    // cancelled and released, so code that looks at it meanwhile sees no running timer.
    if (CallbackTimer* timer = *slot) {
        *slot = nullptr;
        timer->cancel();
        releaseObject(timer);
    }
}

void Session::startIdleAndKeepalive()
{
    // The idle timer runs only while nobody uses the session; addUser stops it and the last
    // releaseUser starts it again. The keepalive timer runs in either case.
    if (m_users == 0)
        startTimer(&m_idleTimer, static_cast<int32_t>(m_idleLimit), kTimerRecheck, onIdle);
    startTimer(&m_keepaliveTimer, static_cast<int32_t>(m_keepalivePeriod), kTimerRecheck, onKeepalive);
}

void Session::onOpeningLimit(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    auto* self = static_cast<Session*>(user);
    // close() can drop the last outside reference to the session, so the guard has to be in place
    // before anything is stopped or closed.
    SessionGuard guard(self);
    stopTimer(&self->m_openingTimer);
    // The range test depends on kNew to kKeyingSent being consecutive in the state enumeration. A
    // session that has opened in the meantime is left alone.
    if (self->m_state >= kNew && self->m_state <= kKeyingSent)
        self->close(kAbort);
}

void Session::onIdle(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    auto* self = static_cast<Session*>(user);
    SessionGuard guard(self);
    // Closes from this side, which starts the exchange of close requests; close() also stops this
    // timer through detach(). In any other case the timer stops itself below.
    if (self->m_state == kOpen && self->m_users == 0) {
        self->close(kCloseNear);
        return;
    }
    stopTimer(&self->m_idleTimer);
}

void Session::onKeepalive(CallbackTimer* timer, int32_t now, void* user)
{
    auto* self = static_cast<Session*>(user);
    SessionGuard guard(self);
    if (self->m_state != kOpen) {
        stopTimer(&self->m_keepaliveTimer);
        return;
    }
    // While the retransmission timer runs, an answer is already awaited, so the ping is put off a
    // full period from now. Otherwise the period counts from the last packet sent: with a period
    // of 10000 and a send at 5000, a firing at 12000 moves the timer to 15000.
    int32_t base = self->m_retransmissionTimer ? now : self->m_lastSend;
    int32_t due = later(base, self->m_keepalivePeriod);
    if (timeBefore(now, due)) {
        timer->setDueTime(due);
        return;
    }
    // Reached when a whole period has passed without a send. The ping arms the retransmission
    // timer, so the next firing takes the other base above.
    self->sendKeepalivePing();
}

void Session::setKeepalivePeriod(uint32_t ms)
{
    m_keepalivePeriod = ms;
    // A running keepalive fires at once and works out its due time anew.
    if (m_keepaliveTimer)
        m_keepaliveTimer->setDueTime(m_instance->now());
}

// --- Opening as initiator ---

bool Session::open(const uint8_t* discriminator, uint32_t length)
{
    if (m_state != kNew || m_instance->isClosing())
        return false;
    // The tag goes out in each IHello and stays registered until the session opens or detaches,
    // which is when m_hasTag is cleared.
    if (!m_instance->newUniqueTag(this, m_tag))
        return false;
    m_hasTag = true;
    m_state = kOpening;
    m_flags |= kInitiator;
    // Without a discriminator the session is not listed as opening yet, and onRHello skips its
    // match. rHelloResult then derives the discriminator from the certificate that the responder
    // sent.
    if (discriminator && length) {
        m_discriminator = copyBuffer(discriminator, length);
        if (!m_discriminator || !m_instance->registerOpening(m_discriminator, this))
            return false;
    }
    m_candidates.clear();
    startTimer(&m_openingTimer, kOpeningLimit, 0, onOpeningLimit);
    return true;
}

bool Session::addCandidateAddress(const NetAddress& address, int32_t delay)
{
    // An address that is already a candidate is refused, so each address gets one IHello sender
    // however often redirects repeat it.
    if (m_state != kOpening || m_candidates.find(&address))
        return false;
    auto* candidate = new NetAddress();
    bool added = candidate->copyFrom(&address) && m_candidates.insert(candidate);
    releaseObject(candidate);
    if (!added)
        return false;
    // Each candidate has a sender with its own rounds and delays. All of them stop by themselves
    // once the session leaves kOpening.
    auto* sender = new IHelloSender(this, address);
    bool scheduled = m_instance->timers()->schedule(sender, delay < 0 ? 0 : delay);
    releaseObject(sender);
    return scheduled;
}

bool Session::onRedirect(const NetAddress& source, IndexedList* addresses)
{
    if (m_state != kOpening)
        return false;
    // A redirect that names no addresses means that the source itself should be tried.
    if ((!addresses || addresses->count() == 0) && m_candidates.count() < kMaxCandidates)
        addCandidateAddress(source, 0);
    if (addresses) {
        // The limit is tested before each address, so a long list stops as soon as the set is
        // full. Duplicates don't use up room, because addCandidateAddress refuses them.
        for (int32_t h = addresses->next(0); h > 0 && m_candidates.count() < kMaxCandidates; h = addresses->next(h))
            addCandidateAddress(*static_cast<NetAddress*>(addresses->objectAt(h)), 0);
    }
    return true;
}

bool Session::onRHello(const uint8_t* cookie, uint32_t cookieLength, const uint8_t* certificate,
    uint32_t certificateLength, const NetAddress& address, int32_t socket)
{
    if (m_state != kOpening)
        return false;
    // Only parsing and matching are done while the packet is being read; the key agreement waits
    // for the queued job. On a mismatch the certificate has to be released by hand, since no job
    // owns it yet.
    Certificate* farCertificate = m_adapter->parseCertificate(certificate, certificateLength);
    if (!farCertificate)
        return false;
    bool matched = true;
    if (m_discriminator) {
        // The exact comparison comes first: the discriminator derived from the certificate must
        // equal the wanted one. If it doesn't, the adapter's own matching may still accept the
        // certificate, and kPartialMatch then tells rHelloResult to replace the wanted
        // discriminator with the derived one.
        uint8_t* derived = nullptr;
        uint32_t derivedLength = 0;
        matched = m_adapter->certificateDiscriminator(farCertificate, &derived, &derivedLength)
            && m_discriminator->equals(derived, derivedLength);
        tbgc::runtimeFree(derived);
        if (!matched
            && m_adapter->matchesDiscriminator(m_discriminator->data(), m_discriminator->length(), farCertificate)) {
            matched = true;
            m_flags |= kPartialMatch;
        }
    }
    if (!matched) {
        m_adapter->releaseCertificate(farCertificate);
        return false;
    }
    // From here the certificate belongs to the job, whose destructor releases it unless
    // rHelloResult moves it to the session.
    auto* job = new RHelloJob(this, m_adapter);
    job->certificate = farCertificate;
    job->socket = socket;
    bool filled = job->address.copyFrom(&address) && (cookieLength == 0 || job->cookie.append(cookie, cookieLength));
    if (filled)
        m_instance->post(RtmfpInstance::kInitiatorKeyingJob, job, true, 0);
    releaseObject(job);
    return filled;
}

bool Session::buildIIKeyingPayload(const DataBuffer& cookie, const DataBuffer& component, DataBuffer* out)
{
    // Payload order: near session ID, cookie, own certificate and key component, the last three
    // with length prefixes, then the signature up to the end. The signature covers all bytes
    // before it, so out must be empty on entry and the signature must be appended last.
    uint8_t id[4];
    putLittle32(id, m_nearSessionId);
    uint8_t* certificate = nullptr;
    uint32_t certificateLength = 0;
    bool built = m_adapter->ownCertificate(&certificate, &certificateLength) && out->append(id, 4)
        && appendField(out, cookie.data(), cookie.length()) && appendField(out, certificate, certificateLength)
        && appendField(out, component.data(), component.length());
    // Freed on success and failure alike; the pointer is still null if the adapter gave nothing.
    tbgc::runtimeFree(certificate);
    uint8_t* signature = nullptr;
    uint32_t signatureLength = 0;
    built = built && m_adapter->sign(out->data(), out->length(), &signature, &signatureLength)
        && (signatureLength == 0 || out->append(signature, signatureLength));
    tbgc::runtimeFree(signature);
    return built;
}

void Session::rHelloKeying(RHelloJob* job)
{
    // Several RHellos can each have queued a job. The first to set m_crypto wins, and the others
    // retire here without making a second set of keys.
    if (m_state != kOpening || m_crypto) {
        m_instance->post(RtmfpInstance::kRetireJob, job, false, 0);
        return;
    }
    SessionCrypto* crypto = nullptr;
    uint8_t* component = nullptr;
    uint32_t componentLength = 0;
    bool keyed = m_adapter->acceptCertificate(job->certificate, 0)
        && m_adapter->createInitiatorKeying(job->certificate, &crypto, &component, &componentLength)
        && job->keyComponent.append(component, componentLength)
        && buildIIKeyingPayload(job->cookie, job->keyComponent, &job->payload);
    tbgc::runtimeFree(component);
    // The adapter may have made the keys before a later step failed, so they are given back.
    // m_crypto stays null, and a job from another RHello can still succeed.
    if (!keyed) {
        if (crypto)
            m_adapter->releaseSessionCrypto(crypto);
        m_instance->post(RtmfpInstance::kRetireJob, job, false, 0);
        return;
    }
    // Set now and not in rHelloResult, so that a second keying job run between the two steps sees
    // that keys exist.
    m_crypto = crypto;
    m_instance->post(RtmfpInstance::kInitiatorHelloResultJob, job, false, 0);
}

void Session::rHelloResult(RHelloJob* job)
{
    if (m_state != kOpening) {
        m_instance->post(RtmfpInstance::kRetireJob, job, false, 0);
        return;
    }
    // From here the session is tied to the one address and socket that answered; matchesAddress
    // uses this address instead of the candidates once the state is kKeyingSent.
    m_farAddress.copyFrom(&job->address);
    m_socket = job->socket;
    replaceBuffer(&m_nearComponent, copyBuffer(job->keyComponent.data(), job->keyComponent.length()));
    replaceBuffer(&m_payload, copyBuffer(job->payload.data(), job->payload.length()));
    if (m_farCertificate)
        m_adapter->releaseCertificate(m_farCertificate);
    // Ownership moves from the job to the session. Without clearing the flag, both would release
    // the same certificate.
    m_farCertificate = job->certificate;
    job->ownsCertificate = false;
    // Unregistering needs the discriminator that the session was registered under, so it comes
    // before the buffer is replaced. Clearing it makes the block below derive the full one.
    if (m_flags & kPartialMatch) {
        m_instance->unregisterOpening(this, m_discriminator);
        replaceBuffer(&m_discriminator, nullptr);
    }
    Session* existing = nullptr;
    if (!m_discriminator) {
        uint8_t* derived = nullptr;
        uint32_t derivedLength = 0;
        if (m_adapter->certificateDiscriminator(m_farCertificate, &derived, &derivedLength))
            m_discriminator = copyBuffer(derived, derivedLength);
        tbgc::runtimeFree(derived);
        if (m_discriminator) {
            // Now that the peer is known, there may already be a session with it, open or still
            // opening. If so, it is handed to the waiting flows and this session isn't registered
            // as opening.
            existing = m_instance->findSession(m_discriminator, nullptr);
            if (!existing) {
                Session* opening = m_instance->findOpening(m_discriminator);
                existing = opening != this ? opening : nullptr;
            }
            if (!existing)
                m_instance->registerOpening(m_discriminator, this);
        }
    }
    SessionGuard guard(this);
    // The extra user keeps the session from being aborted in the middle of the notification. If no
    // flow takes the session, the count goes from 1 to 0 in releaseUser, and as the state is still
    // kOpening the session aborts. If one flow takes it, the count goes from 2 to 1 and the
    // session lives on.
    addUser();
    m_instance->notifyWaitingFlowsProgress(this, existing, m_discriminator, &m_farAddress);
    releaseUser();
    // The callbacks may have closed the session, so the state is tested again before the payload
    // is sent.
    if (m_state == kOpening && m_payload) {
        m_state = kKeyingSent;
        startIIKeyingSender();
    }
    m_instance->post(RtmfpInstance::kRetireJob, job, false, 0);
}

void Session::startIIKeyingSender()
{
    // Binds the sender to the payload that is current now. m_payload must be set before the call,
    // and a sender for an earlier payload ends at its next firing.
    auto* sender = new IIKeyingSender(this, m_payload);
    m_instance->timers()->schedule(sender, 0);
    releaseObject(sender);
}

bool Session::onCookieChange(const uint8_t* body, uint32_t length)
{
    // Clearing kCookieChangeAllowed below makes the session refuse a second cookie change, and
    // onRIKeying clears it as well once it has parsed a reply.
    if (m_state != kKeyingSent || !(m_flags & kCookieChangeAllowed) || !m_payload)
        return false;
    uint32_t oldLength = 0;
    uint32_t used = decodeLengthPrefix(body, &oldLength, body + length);
    if (!used)
        return false;
    // The body holds the old cookie with a length prefix, then the new cookie up to the end. In 40
    // bytes with a one-byte prefix and an old cookie of 16, the new one has 23. The subtraction
    // relies on decodeLengthPrefix refusing a length that runs past the end.
    const uint8_t* fresh = body + used + oldLength;
    uint32_t freshLength = length - used - oldLength;
    m_flags &= ~kCookieChangeAllowed;
    // Dropping the payload stops the running IIKeying sender at its next firing. The cookie step
    // also checks for an empty m_payload before it builds the new one.
    replaceBuffer(&m_payload, nullptr);
    auto* job = new CookieChangeJob(this);
    bool filled = freshLength == 0 || job->cookie.append(fresh, freshLength);
    if (filled)
        m_instance->post(RtmfpInstance::kCookieChangeJob, job, true, 0);
    releaseObject(job);
    return filled;
}

bool Session::onRIKeying(const uint8_t* body, uint32_t length)
{
    if (m_state != kKeyingSent || length < 4)
        return false;
    // Body order: four bytes of responder session ID, the key component with a length prefix, then
    // the signature up to the end. signedPart runs from the start through the component, so a
    // 128-byte component with its two-byte prefix gives 134 bytes.
    const uint8_t* end = body + length;
    uint32_t componentLength = 0;
    uint32_t used = decodeLengthPrefix(body + 4, &componentLength, end);
    if (!used)
        return false;
    const uint8_t* component = body + 4 + used;
    const uint8_t* signature = component + componentLength;
    m_flags &= ~kCookieChangeAllowed;
    auto* job = new RIKeyingJob(this);
    bool filled = job->signedPart.append(body, static_cast<uint32_t>(signature - body))
        && (componentLength == 0 || job->component.append(component, componentLength))
        && (signature == end || job->signature.append(signature, static_cast<uint32_t>(end - signature)));
    if (filled)
        m_instance->post(RtmfpInstance::kVerifyResponderKeyingJob, job, true, 0);
    releaseObject(job);
    return filled;
}

void Session::verifyRIKeying(RIKeyingJob* job)
{
    bool accepted = false;
    // m_riKeyingAccepted stops a repeated RIKeying whose job was queued before the state changed.
    // Without it the same keys would be set up a second time.
    if (!m_riKeyingAccepted && m_state == kKeyingSent && m_nearComponent && m_crypto) {
        DataBuffer signedBytes;
        // The responder signs its own part followed by the initiator's key component, though that
        // component isn't in the packet. Appending it here ties the answer to this handshake. The
        // signature is checked before acceptResponderKeying touches the keys.
        accepted = signedBytes.appendBuffer(&job->signedPart) && signedBytes.appendBuffer(m_nearComponent)
            && m_adapter->verifySignature(signedBytes.data(), signedBytes.length(), job->signature.data(),
                job->signature.length(), m_farCertificate)
            && m_adapter->acceptResponderKeying(
                m_farCertificate, job->component.data(), job->component.length(), m_crypto);
    }
    if (accepted)
        m_riKeyingAccepted = true;
    m_instance->post(accepted ? RtmfpInstance::kResponderKeyingAcceptedJob : RtmfpInstance::kRetireJob, job, false, 0);
}

void Session::onKeyingAccepted(RIKeyingJob* job)
{
    // The state may have changed while the job was queued, for example through the opening limit.
    if (m_state != kKeyingSent) {
        m_instance->post(RtmfpInstance::kRetireJob, job, false, 0);
        return;
    }
    SessionGuard guard(this);
    replaceBuffer(&m_farComponent, copyBuffer(job->component.data(), job->component.length()));
    // The responder's session ID leads the signed part; it is taken only once the keying verified.
    m_farSessionId = readLittle32(job->signedPart.data());
    m_flags |= kKeyed;
    m_state = kOpen;
    stopTimer(&m_openingTimer);
    // The flag records whether the registration took effect, so that detach() and setFarAddress()
    // undo only what was done.
    if (m_instance->registerAddress(this, m_farAddress))
        m_flags |= kAddressRegistered;
    // The session is entered under its discriminator before it leaves the list of opening
    // sessions, so a lookup in between can still find it.
    m_instance->addToDiscriminator(this, m_discriminator);
    if (m_hasTag) {
        m_instance->unregisterTag(this, m_tag);
        m_hasTag = false;
    }
    m_instance->unregisterOpening(this, m_discriminator);
    startIdleAndKeepalive();
    m_instance->notifyWaitingFlowsOpened(this);
    // Packets that arrived under the new keys before they were known are read now, in arrival order.
    IndexedList early(retainCallback, releaseCallback);
    // The packets move to a local list first, because reading them can close or change the session
    // while the loop runs.
    early.appendAll(&m_earlyPackets);
    m_earlyPackets.clear();
    for (int32_t h = early.next(0); h > 0; h = early.next(h)) {
        auto* packet = static_cast<DataBuffer*>(early.objectAt(h));
        // Each packet goes through the normal receive path again, with the far address and socket
        // of this session, now that the keys are in place.
        m_instance->receivePacket(
            packet->data(), packet->length(), m_farAddress.storage(), m_farAddress.sockaddrLength(), m_socket);
    }
    m_instance->post(RtmfpInstance::kRetireJob, job, false, 0);
}

// --- Accepting as responder ---

bool Session::acceptResponder(IIKeyingJob* job)
{
    if (m_state != kNew || !job) {
        m_instance->post(RtmfpInstance::kRetireJob, job, false, 0);
        return false;
    }
    // The discriminator is worked out before any state changes, so a failure leaves the session in
    // kNew and the job still owning its certificate and keys.
    uint8_t* derived = nullptr;
    uint32_t derivedLength = 0;
    bool made = m_adapter->certificateDiscriminator(job->certificate, &derived, &derivedLength);
    if (made)
        m_discriminator = copyBuffer(derived, derivedLength);
    tbgc::runtimeFree(derived);
    if (!made || !m_discriminator) {
        m_instance->post(RtmfpInstance::kRetireJob, job, false, 0);
        return false;
    }
    // The responder is open at once: the IIKeying already brought the peer's session ID,
    // certificate and key component.
    m_state = kOpen;
    m_flags &= ~kInitiator;
    m_farSessionId = job->initiatorSessionId;
    m_socket = job->socket;
    setFarAddress(job->address);
    m_instance->addToDiscriminator(this, m_discriminator);
    replaceBuffer(&m_nearComponent, copyBuffer(job->responderComponent.data(), job->responderComponent.length()));
    replaceBuffer(&m_farComponent, copyBuffer(job->keyComponent.data(), job->keyComponent.length()));
    // The certificate and the keys pass from the job to the session, and the two flags are cleared
    // so that the job won't release them when it retires.
    m_farCertificate = job->certificate;
    job->ownsCertificate = false;
    m_crypto = job->crypto;
    job->ownsCrypto = false;
    m_flags |= kKeyed;
    // The posted step has to run on this session, so the job's session reference is swapped before
    // the job is posted.
    releaseObject(job->session);
    job->session = retainObject(this);
    m_instance->post(RtmfpInstance::kOpenStepJob, job, false, 0);
    startIdleAndKeepalive();
    m_instance->notifyWaitingFlowsOpened(this);
    return true;
}

void Session::buildRIKeying(IIKeyingJob* job)
{
    uint8_t id[4];
    putLittle32(id, m_nearSessionId);
    DataBuffer& payload = job->riKeying;
    // Starts from an empty payload, because the signature has to cover it from the first byte.
    payload.setLength(0);
    DataBuffer signedBytes;
    uint8_t* signature = nullptr;
    uint32_t signatureLength = 0;
    // The payload is the session ID and the responder's key component. What gets signed is that
    // payload plus the initiator's component, in the same order that verifyRIKeying rebuilds. A
    // separate buffer is used because the initiator's component is signed but not sent.
    bool built = m_nearComponent && payload.append(id, 4)
        && appendField(&payload, m_nearComponent->data(), m_nearComponent->length())
        && signedBytes.appendBuffer(&payload) && signedBytes.appendBuffer(&job->keyComponent)
        && m_adapter->sign(signedBytes.data(), signedBytes.length(), &signature, &signatureLength)
        && (signatureLength == 0 || payload.append(signature, signatureLength));
    tbgc::runtimeFree(signature);
    m_instance->post(built ? RtmfpInstance::kOpenStepTwoJob : RtmfpInstance::kRetireJob, job, false, 0);
}

void Session::sendRIKeying(IIKeyingJob* job)
{
    // The reply is kept in m_payload so that resendRIKeying can send exactly the same bytes again.
    // If the session closed before this step, nothing is sent.
    if (m_state == kOpen) {
        replaceBuffer(&m_payload, copyBuffer(job->riKeying.data(), job->riKeying.length()));
        if (m_payload)
            m_instance->startup()->queuePacket(kRIKeying, m_payload->data(), m_payload->length(), nullptr,
                m_farSessionId, m_socket, m_farAddress, StartupPacket::kStartupMode, 0);
    }
    m_instance->post(RtmfpInstance::kRetireJob, job, false, 0);
}

bool Session::resendRIKeying(
    uint32_t farSessionId, const Certificate* certificate, const uint8_t* component, uint32_t componentLength)
{
    // Answers a repeated IIKeying from the same initiator. Session ID, key component and
    // certificate must all equal those of the first one; the stored reply then goes out again with
    // no new keys made. False means that nothing was queued.
    if (m_state != kOpen || isInitiator() || farSessionId != m_farSessionId || !m_farComponent
        || !m_farComponent->equals(component, componentLength)
        || !m_adapter->certificatesEqual(certificate, m_farCertificate) || !m_payload)
        return false;
    return m_instance->startup()->queuePacket(kRIKeying, m_payload->data(), m_payload->length(), nullptr,
        m_farSessionId, m_socket, m_farAddress, StartupPacket::kStartupMode, 0);
}

void Session::runStep(int32_t type, RefCountedObject* job)
{
    // The steps can close the session and retire the job that refers to it. The casts below rely
    // on each job type being posted with its matching job class.
    SessionGuard guard(this);
    switch (type) {
    case RtmfpInstance::kInitiatorKeyingJob:
        rHelloKeying(static_cast<RHelloJob*>(job));
        break;
    case RtmfpInstance::kInitiatorHelloResultJob:
        rHelloResult(static_cast<RHelloJob*>(job));
        break;
    case RtmfpInstance::kOpenStepJob:
        buildRIKeying(static_cast<IIKeyingJob*>(job));
        break;
    case RtmfpInstance::kOpenStepTwoJob:
        sendRIKeying(static_cast<IIKeyingJob*>(job));
        break;
    case RtmfpInstance::kVerifyResponderKeyingJob:
        verifyRIKeying(static_cast<RIKeyingJob*>(job));
        break;
    case RtmfpInstance::kResponderKeyingAcceptedJob:
        onKeyingAccepted(static_cast<RIKeyingJob*>(job));
        break;
    case RtmfpInstance::kCookieChangeJob: {
        auto* change = static_cast<CookieChangeJob*>(job);
        // The payload is rebuilt with the new cookie but the same key component, so the keys made
        // in rHelloKeying stay valid. The empty m_payload shows that the cookie change is still
        // pending.
        bool rebuilt = m_state == kKeyingSent && !m_riKeyingAccepted && !m_payload && m_nearComponent && !m_farComponent
            && buildIIKeyingPayload(change->cookie, *m_nearComponent, &change->payload);
        m_instance->post(rebuilt ? RtmfpInstance::kCookieChangeTwoJob : RtmfpInstance::kRetireJob, job, false, 0);
        break;
    }
    case RtmfpInstance::kCookieChangeTwoJob: {
        auto* change = static_cast<CookieChangeJob*>(job);
        // The session may have closed since the payload was built, so the state is tested again
        // before a new sender starts.
        if (m_state == kKeyingSent) {
            replaceBuffer(&m_payload, copyBuffer(change->payload.data(), change->payload.length()));
            if (m_payload)
                startIIKeyingSender();
        }
        m_instance->post(RtmfpInstance::kRetireJob, job, false, 0);
        break;
    }
    case RtmfpInstance::kSessionStepJob:
        // This step is posted with the session itself as the job object, which is why nothing is
        // retired here.
        notifyAddressChanged();
        break;
    default:
        break;
    }
}

void Session::notifyAddressChanged()
{
    // Works on copies, which hold references, because a flow may remove itself from the session's
    // own list during its callback.
    IndexedList flows(retainCallback, releaseCallback);
    flows.appendAll(&m_sendFlows);
    for (int32_t h = flows.next(0); h > 0; h = flows.next(h))
        static_cast<SendFlow*>(flows.objectAt(h))->onAddressChanged();
    IndexedList receivers(retainCallback, releaseCallback);
    m_receiveFlows.copyToList(&receivers);
    for (int32_t h = receivers.next(0); h > 0; h = receivers.next(h))
        static_cast<ReceiveFlow*>(static_cast<MapEntry*>(receivers.objectAt(h))->value())->onAddressChanged();
}

// --- Users, flows, addresses ---

void Session::addUser()
{
    ++m_users;
    stopTimer(&m_idleTimer);
}

void Session::releaseUser()
{
    // Releases beyond zero are ignored. When the last user goes, an open session starts its idle
    // timer and one that is still opening aborts. In kKeyingSent the handshake simply continues,
    // and the idle timer starts once the session opens.
    if (m_users <= 0 || --m_users > 0)
        return;
    if (m_state == kOpen)
        startTimer(&m_idleTimer, static_cast<int32_t>(m_idleLimit), kTimerRecheck, onIdle);
    else if (m_state == kOpening)
        close(kAbort);
}

bool Session::registerSendFlow(SendFlow* flow)
{
    if (!flow)
        return false;
    // The list handle becomes the flow ID, so sendFlow can find a flow straight from the number in
    // an acknowledgement.
    int32_t id = m_sendFlows.append(flow);
    if (id <= 0)
        return false;
    flow->setFlowId(static_cast<uint32_t>(id));
    flow->setSession(this);
    return true;
}

void Session::removeSendFlow(uint32_t id, SendFlow* flow)
{
    // The object is compared as well as the handle, so a late call for a flow that has already
    // gone can't take out another flow found under the same ID.
    if (m_sendFlows.isValid(static_cast<int32_t>(id)) && id > 1
        && m_sendFlows.objectAt(static_cast<int32_t>(id)) == flow)
        m_sendFlows.removeAt(static_cast<int32_t>(id));
}

void Session::removeReceiveFlow(uint64_t id, ReceiveFlow* flow)
{
    if (m_receiveFlows.find(id) == flow)
        m_receiveFlows.remove(id);
}

SendFlow* Session::sendFlow(uint32_t id) const
{
    // The ID can come straight from a received chunk. Values above 0x7FFFFFFF would turn negative
    // as a list handle, so they are refused before the cast.
    if (id < 2 || id > 0x7FFFFFFF || !m_sendFlows.isValid(static_cast<int32_t>(id)))
        return nullptr;
    return static_cast<SendFlow*>(m_sendFlows.objectAt(static_cast<int32_t>(id)));
}

ReceiveFlow* Session::receiveFlow(uint64_t id) const { return static_cast<ReceiveFlow*>(m_receiveFlows.find(id)); }

bool Session::matchesAddress(const NetAddress& address) const
{
    // Once the IIKeying is under way a single responder address counts; before that, any candidate
    // may answer.
    if (m_state == kKeyingSent)
        return m_farAddress.equals(&address);
    return m_candidates.find(&address) != nullptr;
}

bool Session::matchesFarCertificate(const uint8_t* discriminator, uint32_t length) const
{
    return m_farCertificate && m_adapter->matchesDiscriminator(discriminator, length, m_farCertificate);
}

void Session::setFarAddress(const NetAddress& address)
{
    // The old address must be unregistered before it is overwritten, as the instance is given the
    // address to unregister.
    if (m_flags & kAddressRegistered) {
        m_instance->unregisterAddress(this, m_farAddress);
        m_flags &= ~kAddressRegistered;
    }
    m_farAddress.copyFrom(&address);
    if (m_instance->registerAddress(this, m_farAddress))
        m_flags |= kAddressRegistered;
    // Times measured over the old path say little about the new one, so the next echo starts a new
    // estimate instead of being averaged in.
    m_flags &= ~kRttSampled;
}

void Session::setSocket(int32_t socket)
{
    m_socket = socket;
    m_flags &= ~kRttSampled;
}

// --- Closing ---

void Session::close(int32_t reason)
{
    // A close that is under way can be cut short by kAbort, but no other reason starts it over.
    if (reason != kAbort && (m_flags & kClosing))
        return;
    SessionGuard guard(this);
    m_flags |= kClosing;
    // The first stage takes the session out of the lookups and stops its idle and keepalive
    // timers. The session ID stays, so that close chunks can still be exchanged.
    detach(false);
    int32_t before = m_state;
    switch (reason) {
    case kCloseAcknowledged:
        m_state = kClosed;
        break;
    case kCloseFar:
        m_state = kFarCloseLinger;
        break;
    case kCloseNear:
        m_state = kNearClose;
        break;
    default:
        // An abort doesn't wait for the peer: it sends the close acknowledgement unasked and ends
        // at once. A session that never opened sends nothing and becomes kOpenFailed.
        if (before == kOpen || before == kNearClose) {
            sendChunk(kCloseAck, nullptr, 0);
            m_state = kClosed;
        } else if (before >= kNew && before <= kKeyingSent) {
            m_state = kOpenFailed;
        } else {
            m_state = kClosed;
        }
        break;
    }
    // The fragments can outlive the list. Marking their handles as unused keeps a later
    // removeOutstanding from acting on a handle that no longer means anything.
    for (int32_t h = m_outstanding.next(0); h > 0; h = m_outstanding.next(h))
        static_cast<SendFragment*>(m_outstanding.objectAt(h))->outstandingHandle = -1;
    m_outstanding.clear();
    m_ackSet.clear();
    stopTimer(&m_delayedAckTimer);
    stopTimer(&m_retransmissionTimer);
    // Runs after m_state is set, so callbacks see the state that the session is closing into.
    m_instance->notifyWaitingFlowsClosed(this);
    // The map is emptied before the callbacks run, so a flow that calls removeReceiveFlow from
    // inside one finds nothing to remove.
    IndexedList receivers(retainCallback, releaseCallback);
    m_receiveFlows.copyToList(&receivers);
    m_receiveFlows.clear();
    for (int32_t h = receivers.next(0); h > 0; h = receivers.next(h)) {
        auto* flow = static_cast<ReceiveFlow*>(static_cast<MapEntry*>(receivers.objectAt(h))->value());
        flow->onSessionClosed();
        flow->setSession(nullptr);
    }
    while (m_sendFlows.count() > 0) {
        // The flow is retained and taken off the list before it is closed. The loop therefore
        // advances whatever close() does, and the flow lives until its session pointer is cleared.
        auto* flow = retainObject(static_cast<SendFlow*>(m_sendFlows.first()));
        m_sendFlows.removeFirst();
        flow->close();
        flow->setSession(nullptr);
        releaseObject(flow);
    }
    for (IndexedList& queue : m_sendQueues)
        queue.clear();
    // After a close by the peer the ID is kept for a while, so that repeated close requests still
    // get an answer. After a close from this side, requests go out at once and then every
    // kTimerRecheck, until the peer acknowledges or m_nearCloseDuration is over. Other closes give
    // up the ID right away.
    if (m_state == kFarCloseLinger) {
        startTimer(&m_closeEndTimer, kFarCloseLingerTime, 0, onCloseEnd);
    } else if (m_state == kNearClose) {
        startTimer(&m_closeRequestTimer, 0, kTimerRecheck, onCloseRequestTimer);
        startTimer(&m_closeEndTimer, static_cast<int32_t>(m_nearCloseDuration), 0, onCloseEnd);
    } else {
        detach(true);
    }
}

void Session::onCloseRequestTimer(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    auto* self = static_cast<Session*>(user);
    SessionGuard guard(self);
    if (self->m_state == kNearClose)
        self->sendChunk(kCloseRequest, nullptr, 0);
    else
        stopTimer(&self->m_closeRequestTimer);
}

void Session::onCloseEnd(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    auto* self = static_cast<Session*>(user);
    SessionGuard guard(self);
    // Ends both kinds of waiting close. detach(true) then stops the close request timer and gives
    // up the session ID.
    stopTimer(&self->m_closeEndTimer);
    self->m_state = kClosed;
    self->detach(true);
}

void Session::detach(bool final)
{
    // Can run twice: first from the start of close(), then with final set. Each removal clears its
    // flag or pointer, so the second call passes over what the first one did.
    if (m_flags & kDetached)
        return;
    SessionGuard guard(this);
    stopTimer(&m_keepaliveTimer);
    stopTimer(&m_idleTimer);
    if (m_hasTag) {
        m_instance->unregisterTag(this, m_tag);
        m_hasTag = false;
    }
    if (m_flags & kAddressRegistered) {
        m_instance->unregisterAddress(this, m_farAddress);
        m_flags &= ~kAddressRegistered;
    }
    if (m_discriminator) {
        m_instance->unregisterOpening(this, m_discriminator);
        m_instance->removeFromDiscriminator(this, m_discriminator);
        replaceBuffer(&m_discriminator, nullptr);
    }
    if (!final)
        return;
    // A session without an ID is never reached again: nothing of it may stay on the timer list.
    for (CallbackTimer** slot :
        { &m_delayedAckTimer, &m_retransmissionTimer, &m_openingTimer, &m_closeRequestTimer, &m_closeEndTimer })
        stopTimer(slot);
    // These two timers are also counted in the instance, so stopping one has to lower the count as
    // well. The loop above leaves them out for that reason.
    if (m_timeCriticalReceiveTimer) {
        stopTimer(&m_timeCriticalReceiveTimer);
        m_instance->countTimeCriticalReceiver(-1);
    }
    if (m_timeCriticalSendTimer) {
        stopTimer(&m_timeCriticalSendTimer);
        m_instance->countTimeCriticalSender(-1);
    }
    // Set before the ID is released, so that startTimer refuses new timers from then on.
    // m_nearSessionId is zeroed first too, and the guard covers the case where releasing the ID
    // drops the last reference.
    m_flags |= kDetached;
    uint32_t id = m_nearSessionId;
    m_nearSessionId = 0;
    m_instance->releaseSessionId(id);
}

void Session::onUndecryptablePacket(const NetAddress& address, int32_t socket, const uint8_t* datagram, uint32_t length)
{
    (void)address;
    (void)socket;
    // While the RIKeying is awaited, a packet that can't be decrypted may have been sent under the
    // keys it will bring, so it is kept for onKeyingAccepted. In other states it is dropped.
    if (m_state != kKeyingSent)
        return;
    DataBuffer* copy = copyBuffer(datagram, length);
    if (!copy)
        return;
    m_earlyPackets.append(copy);
    releaseObject(copy);
    // When too many packets are waiting, the oldest go first and the newest kMaxEarlyPackets
    // remain.
    while (m_earlyPackets.count() > kMaxEarlyPackets)
        m_earlyPackets.removeFirst();
}

// --- Sending ---

SessionCrypto* Session::cryptoKey() { return (m_flags & kKeyed) ? m_crypto : nullptr; }

bool Session::addHeaderFlags(bool first)
{
    PacketState& packet = m_instance->packet();
    int32_t now = m_instance->now();
    // A time-critical flow may have marked the packet (0x80).
    uint8_t flags = packet.headerFlags() & static_cast<uint8_t>(~0x4f);
    // Header timestamps count in steps of 4 ms. A packet sent within the same step as the last one
    // leaves the timestamp out.
    uint32_t timestamp = static_cast<uint32_t>(now) / 4;
    if (timestamp != m_lastTimestampSent) {
        flags |= PacketState::kTimestamp;
        m_lastTimestampSent = timestamp;
    }
    if (m_farTimestampSeen) {
        uint32_t elapsed = elapsedSince(now, m_farTimestampArrival);
        if (elapsed < 32000) {
            // The echo adds the time for which the peer's timestamp was held here, so the peer
            // measures the path and not this side's delay. A timestamp of 1000 that arrived 80 ms
            // ago is echoed as 1020. After 32 seconds the old timestamp is no longer echoed.
            uint32_t echo = (m_lastFarTimestamp + elapsed / 4) & 0xFFFF;
            if (echo != m_lastEchoSent) {
                flags |= PacketState::kTimestampEcho;
                packet.setTimestampEcho(static_cast<uint16_t>(echo));
                m_lastEchoSent = echo;
            }
        }
    }
    // The mode tells which side sent the packet: 1 for the initiator, 2 for the responder.
    // onPacket tests it at the other end.
    flags |= isInitiator() ? 1 : 2;
    int32_t receivers = m_instance->timeCriticalReceivers();
    if (receivers > 1 || (receivers == 1 && !m_timeCriticalSendTimer))
        flags |= 0x40;
    packet.setHeaderFlags(flags);
    if (first)
        m_lastSend = now;
    return true;
}

bool Session::sendChunk(uint8_t type, const uint8_t* data, uint32_t length)
{
    return m_instance->sendOutsideSession(type, data, length, this, m_farSessionId, m_socket, m_farAddress);
}

void Session::sendKeepalivePing()
{
    sendChunk(kPing, nullptr, 0);
    // The flag makes onRetransmissionTimer repeat the ping until something answers. Arming the
    // timer also starts the progress clock, so a peer that stays silent is closed at the
    // no-progress limit.
    m_flags |= kPingOutstanding;
    armRetransmissionTimer();
}

bool Session::enqueue(SendFlow* flow, int32_t priority)
{
    if (!flow || priority < 0 || priority > 7)
        return false;
    IndexedList& queue = m_sendQueues[priority];
    // A flow stands in a queue at most once, so queuing it again while it waits changes nothing.
    if (queue.find(flow) <= 0 && queue.append(flow) <= 0)
        return false;
    // With a full window the flow just stays queued, and onAcknowledged asks for the socket once
    // there is room. After a loss one packet may still go out, and trySendData clears kLossSeen
    // when it has used that up.
    if (m_window <= bytesInFlight() && !(m_flags & kLossSeen))
        return true;
    for (int32_t p = 7; p >= 0; --p) {
        if (m_sendQueues[p].count() > 0 && !m_instance->serveSocket(m_socket, this, p))
            return false;
    }
    return true;
}

bool Session::addOutstanding(SendFragment* fragment)
{
    if (!fragment || fragment->outstandingHandle > 0)
        return false;
    // Fragments are appended as they are sent. onAcknowledged relies on that order when it stops
    // at the first fragment with a higher packet sequence.
    int32_t handle = m_outstanding.append(fragment);
    if (handle <= 0)
        return false;
    fragment->outstandingHandle = handle;
    return true;
}

void Session::removeOutstanding(SendFragment* fragment)
{
    if (!fragment || fragment->outstandingHandle <= 0)
        return;
    int32_t handle = fragment->outstandingHandle;
    // The handle is cleared before the list lets go of the fragment, since that may be its last
    // reference.
    fragment->outstandingHandle = -1;
    if (m_outstanding.objectAt(handle) == fragment)
        m_outstanding.removeAt(handle);
}

void Session::markTimeCriticalSend(int32_t now)
{
    m_lastTimeCriticalSend = now;
    // The instance counts sessions, not packets: the count rises only when the timer starts and
    // falls when it stops. Later packets just move m_lastTimeCriticalSend.
    if (!m_timeCriticalSendTimer && startTimer(&m_timeCriticalSendTimer, kTimeCriticalHold, 0, onTimeCriticalSend))
        m_instance->countTimeCriticalSender(1);
}

void Session::onTimeCriticalSend(CallbackTimer* timer, int32_t now, void* user)
{
    auto* self = static_cast<Session*>(user);
    // A send during the hold time moves the end of the hold, so the timer is put off instead of
    // being restarted for each packet.
    int32_t until = later(self->m_lastTimeCriticalSend, kTimeCriticalHold);
    if (timeBefore(now, until)) {
        timer->setDueTime(until);
        return;
    }
    stopTimer(&self->m_timeCriticalSendTimer);
    self->m_instance->countTimeCriticalSender(-1);
}

void Session::onTimeCriticalReceive(CallbackTimer* timer, int32_t now, void* user)
{
    auto* self = static_cast<Session*>(user);
    int32_t until = later(self->m_lastTimeCriticalReceived, kTimeCriticalHold);
    if (timeBefore(now, until)) {
        timer->setDueTime(until);
        return;
    }
    stopTimer(&self->m_timeCriticalReceiveTimer);
    self->m_instance->countTimeCriticalReceiver(-1);
}

void Session::timeCriticalReceived(bool timeCritical, bool reverse, int32_t now)
{
    if (timeCritical) {
        m_lastTimeCriticalReceived = now;
        if (!m_timeCriticalReceiveTimer
            && startTimer(&m_timeCriticalReceiveTimer, kTimeCriticalHold, 0, onTimeCriticalReceive))
            m_instance->countTimeCriticalReceiver(1);
    }
    // Keeps the stored time at most two hold times old, so that the wrapping clock can't make an
    // old report look recent. Two hold times are still enough for mayGrowAggressively to treat it
    // as expired.
    int32_t oldest = later(now, static_cast<uint32_t>(-2 * kTimeCriticalHold));
    if (reverse)
        m_lastTimeCriticalReverse = now;
    else if (timeBefore(m_lastTimeCriticalReverse, oldest))
        m_lastTimeCriticalReverse = oldest;
}

bool Session::mayGrowAggressively() const
{
    // True when no session of the instance is sending time-critical data and the peer hasn't
    // reported any for a whole hold time.
    int32_t now = m_instance->now();
    return m_instance->timeCriticalSenders() == 0 && !m_timeCriticalSendTimer
        && elapsedSince(now, m_lastTimeCriticalReverse) >= static_cast<uint32_t>(kTimeCriticalHold);
}

void Session::scheduleAck(ReceiveFlow* flow)
{
    // A null flow adds nothing and just handles the flows that are already waiting. onDelayedAck
    // and onPacket use this after setting kAckNow.
    if (flow && !m_ackSet.find(flow))
        m_ackSet.insert(flow);
    if (m_ackSet.count() == 0)
        return;
    if (m_flags & kAckNow) {
        m_instance->serveSocket(m_socket, this, 3);
    } else if (!m_delayedAckTimer) {
        // Puts the last acknowledgement one millisecond into the past, so that the timer's first
        // firing finds the delay over instead of putting itself off by that millisecond.
        m_lastAckSent = later(m_instance->now(), 0xFFFFFFFFu);
        startTimer(&m_delayedAckTimer, kDelayedAck, 0, onDelayedAck);
    }
}

void Session::onDelayedAck(CallbackTimer* timer, int32_t now, void* user)
{
    auto* self = static_cast<Session*>(user);
    SessionGuard guard(self);
    // Acknowledgements that went out along with data have moved m_lastAckSent, so the delay counts
    // from them.
    int32_t until = later(self->m_lastAckSent, kDelayedAck);
    if (timeBefore(now, until)) {
        timer->setDueTime(until);
        return;
    }
    stopTimer(&self->m_delayedAckTimer);
    if (self->m_ackSet.count() > 0) {
        self->m_flags |= kAckNow;
        self->scheduleAck(nullptr);
    }
}

bool Session::sendAcks()
{
    PacketState& packet = m_instance->packet();
    bool wrote = false;
    while (auto* flow = static_cast<ReceiveFlow*>(m_ackSet.first())) {
        // A flow whose acknowledgement couldn't be written stays in the set for a later packet; it
        // is removed only after a successful write.
        if (!flow->writeAcknowledgement(packet))
            break;
        wrote = true;
        m_ackSet.removeExact(flow);
    }
    m_lastAckSent = m_instance->now();
    return wrote;
}

bool Session::trySendData(int32_t priority)
{
    if (m_window <= bytesInFlight() && !(m_flags & kLossSeen))
        return false;
    // Limits the data packets sent without hearing an acknowledgement, whatever the window says.
    // The count returns to 0 on an acknowledgement or a timeout.
    if (m_packetsSinceAck > kMaxUnacknowledgedPackets)
        return false;
    IndexedList& queue = m_sendQueues[priority];
    int32_t now = m_instance->now();
    int32_t handle = queue.next(0);
    while (handle > 0) {
        auto* flow = static_cast<SendFlow*>(queue.objectAt(handle));
        int result = flow->fillPacket(now);
        // A flow with nothing left leaves the queue and the search starts again at the front,
        // since its handle is gone. kCannotSend gives up for now and leaves the queue as it is.
        if (result == SendFlow::kNothingLeft) {
            queue.removeAt(handle);
            handle = queue.next(0);
            continue;
        }
        if (result == SendFlow::kCannotSend)
            return false;
        // Moving the flow to the back lets flows of the same priority take turns, one packet each.
        queue.moveToBack(handle);
        ++m_nextPacketSequence;
        ++m_packetsSinceAck;
        m_flags &= ~kLossSeen;
        return true;
    }
    return false;
}

int Session::onSendOpportunity(int32_t socketId, int32_t interface, int32_t priority)
{
    if (priority < 0 || priority > 7)
        return kNothingMore;
    // A session that isn't open has nothing to send from this queue, so the queue is emptied.
    if (m_state != kOpen) {
        m_sendQueues[priority].clear();
        return kNothingMore;
    }
    // The session may have moved to another socket since it asked for this one.
    if (socketId != m_socket)
        return kNothingMore;
    SessionGuard guard(this);
    PacketState& packet = m_instance->packet();
    if (!packet.beginPacket(m_maxPacketSize, false))
        return kNothingMore;
    bool placed = false;
    // Acknowledgements that are due now go in before the data, so they are sure of room. Otherwise
    // they only fill what the data leaves free.
    if (m_flags & kAckNow)
        placed = sendAcks();
    bool sent = trySendData(priority);
    if (sent) {
        placed = true;
        // Only packets with data arm the timer, because a packet of acknowledgements alone is not
        // acknowledged in turn.
        armRetransmissionTimer();
        if (!(m_flags & kAckNow))
            sendAcks();
    }
    if (m_ackSet.count() == 0)
        m_flags &= ~(kAckNow | kDataSinceAck);
    if (!placed) {
        packet.abandonPacket();
        return kNothingMore;
    }
    addHeaderFlags(true);
    if (m_instance->finishPacket(cryptoKey(), m_farSessionId)) {
        m_instance->platform()->sendDatagram(packet.datagram(), packet.datagramLength(), m_farAddress, interface);
        m_instance->noteSend();
    }
    return kSentMore;
}

// --- Receiving ---

void Session::onPacket(const NetAddress& address, uint32_t sessionId, int32_t socket)
{
    (void)sessionId;
    SessionGuard guard(this);
    PacketState& packet = m_instance->packet();
    // Taken before any chunk is read, because acknowledgements remove fragments. The congestion
    // code needs the amount that was in flight beforehand.
    uint32_t flight = bytesInFlight();
    uint8_t header = packet.headerFlags();
    uint8_t mode = header & 0x03;
    bool handshake = mode == PacketState::kStartupMode;
    // Outside the handshake a packet must carry the other side's mode: 2 for the initiator, 1 for
    // the responder. A packet of this session's own that comes back is dropped here.
    if (!handshake && mode != (isInitiator() ? 2 : 1))
        return;
    int32_t now = m_instance->now();
    updateRtt(now);
    timeCriticalReceived(header & 0x80, header & 0x40, now);
    // A kNextUserData chunk takes its flow and sequence from the chunk before it in the same
    // packet, so the chain never carries over from an earlier packet.
    m_dataChainOpen = false;
    bool dataAccepted = false;
    bool ackAccepted = false;
    bool endedNormally = false;
    uint64_t highest = 0;
    for (;;) {
        uint8_t type = 0;
        uint32_t length = 0;
        const uint8_t* body = packet.nextChunk(&type, &length);
        if (!body) {
            endedNormally = !packet.readPastEnd();
            break;
        }
        // These two types mark the end of the chunks, so whatever follows is not read.
        if (type == 0 || type == 0xff) {
            endedNormally = true;
            break;
        }
        bool carryOn;
        if (handshake) {
            carryOn = true;
            if (type == StartupSession::kCookieChange)
                carryOn = onCookieChange(body, length);
            else if (type == kRIKeying)
                carryOn = onRIKeying(body, length);
        } else {
            // Any other chunk between two data chunks breaks the chain, and a kNextUserData after
            // it is refused.
            bool wasData = type == kUserData || type == kNextUserData;
            carryOn = processChunk(type, body, length, address, socket, &dataAccepted, &ackAccepted, &highest);
            if (!wasData)
                m_dataChainOpen = false;
        }
        if (!carryOn)
            break;
    }
    if (handshake)
        return;
    // A well-formed packet from another address or socket doesn't move the session by itself. A
    // check goes to the new address first, at most once a second, and the session moves when the
    // reply is verified in processChunk.
    if (endedNormally && m_state == kOpen && (m_flags & kAddressRegistered)
        && (!address.equals(&m_farAddress) || socket != m_socket) && m_instance->seconds() > m_lastMobilityCheck) {
        sendMobilityCheck(address, socket);
        m_lastMobilityCheck = m_instance->seconds();
    }
    if (dataAccepted) {
        // Acknowledges at every second data packet: the first one sets kDataSinceAck, and the
        // second finds it set and asks for an immediate acknowledgement instead of waiting for the
        // delay timer.
        if ((m_flags & kDataSinceAck) && !(m_flags & kAckNow) && m_ackSet.count() > 0) {
            m_flags |= kAckNow;
            scheduleAck(nullptr);
        }
        m_flags |= kDataSinceAck;
    }
    // Done once after all chunks, so highest covers the whole packet and each skipped fragment is
    // counted once per packet.
    if (ackAccepted) {
        m_packetsSinceAck = 0;
        m_flags &= ~kPingOutstanding;
        onAcknowledged(highest, flight);
        // onAcknowledged arms the retransmission timer, which may start the progress clock.
        // Clearing the flag afterwards makes the next arming start the clock from its own time.
        m_flags &= ~kProgressClock;
    }
}

bool Session::processChunk(uint8_t type, const uint8_t* body, uint32_t length, const NetAddress& address,
    int32_t socket, bool* dataAccepted, bool* ackAccepted, uint64_t* highestAcked)
{
    // Returning false here ends the reading of the whole packet, not just of this chunk.
    const uint8_t* end = body + length;
    switch (type) {
    case kPing:
        if (m_state != kOpen)
            return false;
        // The body goes back unchanged, because the mobility check depends on getting its own
        // bytes returned.
        sendChunk(kPingReply, body, length);
        return true;
    case kPingReply:
        m_flags &= ~(kPingOutstanding | kProgressClock);
        if (m_state != kOpen)
            return false;
        // A leading 0 marks a mobility check. Keepalive pings have an empty body, so their replies
        // stop at the length test.
        if (length > 0 && body[0] == 0 && verifyMobilityCheck(body, length, address)) {
            setFarAddress(address);
            setSocket(socket);
            // The flows hear of the move in a later step and not while this packet is still being
            // read.
            m_instance->post(RtmfpInstance::kSessionStepJob, this, false, 0);
        }
        return true;
    case kCloseRequest:
        // The session closes only on a request that comes from its current address and socket; the
        // acknowledgement below has the same condition.
        if (!(m_flags & kKeyed) || !address.equals(&m_farAddress) || socket != m_socket)
            return false;
        // For a repeated request close() returns at once, as kClosing is set, and the
        // acknowledgement is simply sent again. That is what the linger time is for.
        close(kCloseFar);
        sendChunk(kCloseAck, nullptr, 0);
        return true;
    case kCloseAck:
        if (!(m_flags & kKeyed) || !address.equals(&m_farAddress) || socket != m_socket)
            return false;
        // When this side began the close, close() returns early, so the final state and the
        // release of the ID are set here as well.
        close(kCloseAcknowledged);
        m_state = kClosed;
        detach(true);
        return false;
    case kForwardedHello: {
        if (m_state != kOpen)
            return true;
        uint32_t discriminatorLength = 0;
        uint32_t used = decodeLengthPrefix(body, &discriminatorLength, end);
        if (!used)
            return false;
        const uint8_t* discriminator = body + used;
        const uint8_t* at = discriminator + discriminatorLength;
        // The high bit of the first address byte selects IPv6. With that byte and a two-byte port,
        // an address takes 1 + 16 + 2 = 19 bytes, or 1 + 4 + 2 = 7 for IPv4.
        if (at >= end || static_cast<uint32_t>(end - at) < ((*at & 0x80) ? 19u : 7u))
            return false;
        NetAddress reply;
        uint32_t addressBytes = reply.decode(at, end);
        if (!addressBytes)
            return false;
        at += addressBytes;
        m_instance->onIHello(
            discriminator, discriminatorLength, at, static_cast<uint32_t>(end - at), reply, socket, true);
        return true;
    }
    case kUserData:
    case kNextUserData:
        if (!onUserData(type, body, length, m_instance->now()))
            return false;
        *dataAccepted = true;
        return true;
    case kBufferProbe: {
        if (m_state != kOpen)
            return false;
        uint64_t id = 0;
        if (!decodeVlu(body, &id, end))
            return false;
        if (ReceiveFlow* flow = receiveFlow(id)) {
            // A probe asks for the receive buffer state, so the acknowledgement goes out now and
            // not after the usual delay.
            m_flags |= kAckNow;
            scheduleAck(flow);
        }
        return true;
    }
    case kAckBitmap:
    case kAckRanges: {
        if (m_state != kOpen)
            return false;
        uint64_t highest = 0;
        if (!onAcknowledgementChunk(type, body, length, &highest))
            return false;
        // A packet can acknowledge several flows; the highest packet sequence among them is what
        // loss detection uses.
        if (highest > *highestAcked)
            *highestAcked = highest;
        *ackAccepted = true;
        return true;
    }
    case kFlowException: {
        if (m_state != kOpen)
            return false;
        uint32_t id = 0;
        uint32_t used = decodeVlu32(body, &id, end);
        if (!used)
            return false;
        SendFlow* flow = sendFlow(id);
        // The flow may have ended before the exception arrived, so an unknown ID is not an error
        // and the rest of the packet is still read.
        if (!flow)
            return true;
        uint64_t code = 0;
        if (!decodeVlu(body + used, &code, end))
            return false;
        flow->onException(code);
        return true;
    }
    default:
        return true;
    }
}

bool Session::onUserData(uint8_t type, const uint8_t* body, uint32_t length, int32_t now)
{
    if (m_state != kOpen || length < 1)
        return false;
    if (type == kNextUserData && !m_dataChainOpen)
        return false;
    const uint8_t* end = body + length;
    const uint8_t* at = body;
    uint8_t chunkFlags = *at++;
    uint64_t flowId = 0, sequence = 0, forward = 0;
    if (type == kUserData) {
        uint64_t offset = 0;
        uint32_t used = decodeVlu(at, &flowId, end);
        if (!used)
            return false;
        at += used;
        if (!(used = decodeVlu(at, &sequence, end)))
            return false;
        at += used;
        // The offset is how far the forward sequence lies behind this one: sequence 100 with
        // offset 5 gives 95. An offset larger than the sequence would wrap around, so it is
        // refused.
        if (!(used = decodeVlu(at, &offset, end)) || offset > sequence)
            return false;
        at += used;
        forward = sequence - offset;
    } else {
        // The short form repeats the flow and forward sequence of the chunk before it and counts
        // the sequence up by one.
        flowId = m_lastDataFlow;
        sequence = m_lastDataSequence + 1;
        forward = m_lastDataForward;
    }
    const uint8_t* metadata = nullptr;
    uint32_t metadataLength = 0;
    bool hasMetadata = false;
    bool hasReturn = false;
    bool unknownOption = false;
    uint64_t returnFlow = 0;
    // With this flag set, a list of options follows, each with a length prefix, and a length of 0
    // ends it. The payload starts where at stands after that.
    if (chunkFlags & 0x80) {
        for (;;) {
            uint32_t optionLength = 0;
            uint32_t used = decodeLengthPrefix(at, &optionLength, end);
            if (!used)
                return false;
            at += used;
            if (optionLength == 0)
                break;
            const uint8_t* optionEnd = at + optionLength;
            uint64_t optionType = 0;
            // Limited to the option's own end, so a broken option can't read into the next one.
            uint32_t typeBytes = decodeVlu(at, &optionType, optionEnd);
            if (!typeBytes)
                return false;
            const uint8_t* value = at + typeBytes;
            if (optionType == 0x0a) {
                if (!decodeVlu(value, &returnFlow, optionEnd))
                    return false;
                hasReturn = true;
            } else if (optionType == 0) {
                metadata = value;
                metadataLength = static_cast<uint32_t>(optionEnd - value);
                hasMetadata = true;
            } else if (optionType < 8192) {
                // Option types below 8192 must be understood, so an unknown one makes a new flow
                // be refused. Higher types are skipped.
                unknownOption = true;
            }
            at = optionEnd;
        }
    }
    m_lastDataFlow = flowId;
    m_lastDataSequence = sequence;
    m_lastDataForward = forward;
    m_dataChainOpen = true;
    ReceiveFlow* flow = receiveFlow(flowId);
    if (!flow) {
        FlowMetadata* decoded = nullptr;
        FlowMetadataCodec* codec = m_instance->metadataCodec();
        bool accepted = hasMetadata && !unknownOption && codec->decode(metadata, metadataLength, &decoded);
        FlowListener* listener = m_instance->listener();
        SendFlow* associated = nullptr;
        int32_t kind = decoded ? decoded->kind() : FlowMetadata::kNone;
        if (kind == FlowMetadata::kGroupControl || kind == FlowMetadata::kGroupFetch || kind == FlowMetadata::kGroupData
            || kind == FlowMetadata::kReplication) {
            // The group layer's own flows (its server channel and fragment feeds) have no taker here.
            accepted = false;
        } else if (FlowMetadata::isOverlayKind(kind)) {
            // Flows between group neighbours go to the overlay manager, which looks their link up
            // by the send flow they answer.
            OverlayManager* manager = m_instance->existingOverlayManager();
            accepted = accepted && manager;
            if (accepted) {
                listener = manager;
                SendFlow* answered
                    = hasReturn && returnFlow <= 0xFFFFFFFF ? sendFlow(static_cast<uint32_t>(returnFlow)) : nullptr;
                associated = answered && answered->isOpen() ? answered : nullptr;
            }
        } else if (accepted && hasReturn) {
            // A flow that answers another one must name a send flow that is still open here; it
            // then gets that flow's listener. If not, it is refused.
            associated = returnFlow <= 0xFFFFFFFF ? sendFlow(static_cast<uint32_t>(returnFlow)) : nullptr;
            accepted = associated && associated->isOpen();
            if (accepted)
                listener = associated->listener();
            else
                associated = nullptr;
        }
        // The flow object is made even when the flow is refused, so that close() has something to
        // turn the peer away with.
        flow = new ReceiveFlow(this, flowId, associated, decoded, decoded != nullptr);
        flow->setListener(listener);
        bool entered = m_receiveFlows.put(flowId, flow) > 0;
        releaseObject(flow);
        if (!entered)
            return true;
        // Each receive flow counts as a user, which stops the idle timer.
        addUser();
        m_flags |= kAckNow;
        if (accepted)
            flow->offer();
        else
            flow->close();
        // Looked up again because offer() or close() may have removed the flow from the map, which
        // can destroy it.
        flow = receiveFlow(flowId);
        if (!flow)
            return true;
    }
    SessionGuard guard(this);
    // The listener called for this fragment may drop the flow or the session, so both are held
    // until scheduleAck is done.
    retainObject(flow);
    if (flow->onFragment(chunkFlags, at, static_cast<uint32_t>(end - at), sequence, forward, now))
        scheduleAck(flow);
    releaseObject(flow);
    return true;
}

bool Session::onAcknowledgementChunk(uint8_t type, const uint8_t* body, uint32_t length, uint64_t* highest)
{
    const uint8_t* end = body + length;
    uint32_t id = 0;
    uint32_t used = decodeVlu32(body, &id, end);
    if (!used)
        return false;
    SendFlow* flow = sendFlow(id);
    if (!flow)
        return true;
    const uint8_t* at = body + used;
    uint64_t blocks = 0;
    if (!(used = decodeVlu(at, &blocks, end)))
        return false;
    at += used;
    // The buffer size comes in blocks of 1024 bytes, so 3 means 3072. Below 2^22 blocks the
    // product fits into 32 bits; anything larger is treated as the maximum.
    uint32_t bufferBytes = blocks < (1u << 22) ? static_cast<uint32_t>(blocks * 1024) : 0xFFFFFFFF;
    uint64_t cumulative = 0;
    if (!(used = decodeVlu(at, &cumulative, end)))
        return false;
    at += used;
    // The flow is held because handling the acknowledgement can finish it and remove it from the
    // session.
    retainObject(flow);
    bool handled = flow->onAcknowledgement(type, bufferBytes, cumulative, at, static_cast<uint32_t>(end - at), highest);
    releaseObject(flow);
    return handled;
}

// --- Round trip, loss and congestion ---

void Session::updateRtt(int32_t now)
{
    PacketState& packet = m_instance->packet();
    uint8_t header = packet.headerFlags();
    if (header & PacketState::kTimestamp) {
        uint32_t timestamp = packet.receivedTimestamp();
        // The arrival time is kept from the first packet with a given timestamp. The hold time
        // that addHeaderFlags adds to the echo counts from there.
        if (!m_farTimestampSeen || timestamp != m_lastFarTimestamp) {
            m_lastFarTimestamp = timestamp;
            m_farTimestampArrival = now;
            m_farTimestampSeen = true;
        }
    }
    if (!(header & PacketState::kTimestampEcho))
        return;
    uint32_t echo = packet.timestampEcho();
    // A repeated echo would be measured against a later clock and make the round trip look longer
    // than it is.
    if (echo == m_lastEchoProcessed)
        return;
    m_lastEchoProcessed = echo;
    // Both values count 4 ms steps modulo 65536: a clock of 5 just after a wrap and an echo of
    // 65530 give 11 steps, or 44 ms. A result above 32766 would mean an echo from the future and
    // is ignored.
    uint32_t rtt4 = (static_cast<uint32_t>(now) / 4 - echo) & 0xFFFF;
    if (rtt4 > 32766)
        return;
    uint32_t rtt = rtt4 * 4;
    // A first sample of 100 ms gives variance 50, smoothed time 100 and a timeout of 100 + 200 +
    // 201 = 501. A second sample of 140 gives variance (150 + 40) / 4 = 47, smoothed time (700 +
    // 140) / 8 = 105 and a timeout of 494.
    if (!(m_flags & kRttSampled)) {
        m_rttVariance = rtt / 2;
        m_smoothedRtt = rtt ? rtt : 1;
        m_flags |= kRttSampled;
    } else {
        uint32_t difference = m_smoothedRtt > rtt ? m_smoothedRtt - rtt : rtt - m_smoothedRtt;
        m_rttVariance = (3 * m_rttVariance + difference) / 4;
        m_smoothedRtt = (7 * m_smoothedRtt + rtt) / 8;
        if (m_smoothedRtt == 0)
            m_smoothedRtt = 1;
    }
    m_estimatedTimeout = m_smoothedRtt + 4 * m_rttVariance + 201;
    // The timeout in use never starts below 250 ms. The plain estimate is kept apart because
    // onRetransmissionTimeout uses it for the ceiling of its backoff.
    m_timeout = m_estimatedTimeout < 250 ? 250 : m_estimatedTimeout;
}

void Session::lose(SendFragment* fragment)
{
    // Taking the fragment off the list may drop its last reference, yet the flow still has to be
    // told. It is removed first, so that addOutstanding accepts it again when the flow resends it.
    retainObject(fragment);
    removeOutstanding(fragment);
    if (fragment->flow)
        fragment->flow->onFragmentLost(fragment);
    releaseObject(fragment);
}

void Session::onAcknowledged(uint64_t highest, uint32_t flight)
{
    bool visited = false;
    bool lost = false;
    int32_t handle = m_outstanding.next(0);
    while (handle > 0) {
        // Fragments still listed up to highest were passed over by this acknowledgement. The third
        // time that happens a fragment counts as lost: with packet 5 missing, separate
        // acknowledgements of 6, 7 and 8 are enough.
        auto* fragment = static_cast<SendFragment*>(m_outstanding.objectAt(handle));
        if (fragment->packetSequence > highest)
            break;
        // Fetched before lose(), which removes the current handle from the list.
        int32_t following = m_outstanding.next(handle);
        visited = true;
        if (++fragment->nakCount >= 3) {
            lose(fragment);
            lost = true;
        }
        handle = following;
    }
    // Three outcomes: a loss shrinks the window, an acknowledgement that passed nothing over may
    // let it grow, and one that passed fragments over without a loss leaves it alone.
    if (lost) {
        m_flags |= kLossSeen;
        onCongestionEvent(flight, true);
    } else if (!visited) {
        onCongestionEvent(flight, false);
    }
    if (!(m_window <= bytesInFlight() && !(m_flags & kLossSeen))) {
        for (int32_t p = 7; p >= 0; --p) {
            if (m_sendQueues[p].count() > 0)
                m_instance->serveSocket(m_socket, this, p);
        }
    }
    // Each acknowledgement moves the deadline to a full timeout from now.
    armRetransmissionTimer();
}

void Session::onCongestionEvent(uint32_t flight, bool loss)
{
    bool aggressive = mayGrowAggressively();
    bool timeCritical = sendsTimeCritical();
    if (loss) {
        // Normally the window halves. It keeps seven eighths for time-critical sending, or for a
        // large flight when nothing time-critical is known elsewhere: a flight of 80000 then
        // leaves 70000 instead of 40000. The 64-bit product avoids an overflow.
        uint32_t threshold = (timeCritical || (flight >= 67201 && aggressive))
            ? static_cast<uint32_t>(static_cast<uint64_t>(flight) * 7 / 8)
            : flight / 2;
        m_threshold = threshold < kMinimumWindow ? kMinimumWindow : threshold;
        m_window = m_threshold;
        m_growth = 0;
        return;
    }
    // A window that wasn't full says nothing about the path, so it doesn't grow. If it is well
    // above what was used, it shrinks by one byte per acknowledgement unless aggressive growth is
    // allowed.
    if (m_window > flight) {
        if (m_window > flight + kMinimumWindow && !aggressive)
            m_window -= 1;
        return;
    }
    uint32_t inFlight = bytesInFlight();
    // The bytes that left the flight with this packet: 60000 before and 57000 now gives 3000.
    uint32_t acked = flight > inFlight ? flight - inFlight : 0;
    auto step = [this](uint32_t most) {
        // One sixteenth of the window, held between 64 and the given maximum.
        uint32_t s = m_window / 16;
        return s < 64 ? 64u : (s > most ? most : s);
    };
    uint32_t growth = 0;
    auto accumulate = [this, &growth](uint32_t s, uint32_t per) {
        // Grows by a fixed amount for each full step of acknowledged bytes and carries the rest
        // over. With a window of 32000 the step is 2000, so 5000 collected bytes at 48 per step
        // add 96 and leave 1000 for next time.
        growth = per * (m_growth / s);
        m_growth %= s;
    };
    if (aggressive) {
        if (m_window < m_threshold) {
            // Below the threshold the window grows by all that was acknowledged, which can double
            // it in one round trip.
            growth = acked;
        } else {
            m_growth += acked;
            accumulate(step(4800), 48);
        }
    } else if (m_window < m_threshold) {
        if (timeCritical) {
            // Time-critical sessions grow more slowly than that below the threshold: 3000
            // acknowledged bytes add 751.
            growth = acked / 4 + 1;
        } else {
            m_growth += acked;
            accumulate(step(4800), 24);
        }
    } else {
        m_growth += acked;
        accumulate(step(timeCritical ? 2400 : 4800), 24);
    }
    // No single packet can raise the window by more than this, however much it acknowledges.
    if (growth > 1500)
        growth = 1500;
    uint32_t window = m_window + growth;
    m_window = window < kMinimumWindow ? kMinimumWindow : window;
}

void Session::armRetransmissionTimer()
{
    int32_t now = m_instance->now();
    m_retransmissionDeadline = later(now, m_timeout);
    if (m_retransmissionTimer) {
        // An earlier deadline moves the timer, but a later one doesn't: the timer then fires early
        // and its callback moves it to the stored deadline. Arming for each packet stays cheap
        // this way.
        if (timeBefore(m_retransmissionDeadline, m_retransmissionTimer->dueTime()))
            m_retransmissionTimer->setDueTime(m_retransmissionDeadline);
    } else {
        startTimer(&m_retransmissionTimer, static_cast<int32_t>(m_timeout), 0, onRetransmissionTimer);
    }
    // The clock starts with the first arming after the last progress and is not moved by later
    // ones, so it measures the whole time without an answer.
    if (!(m_flags & kProgressClock)) {
        m_firstUnacknowledged = now;
        m_flags |= kProgressClock;
    }
}

void Session::onRetransmissionTimer(CallbackTimer* timer, int32_t now, void* user)
{
    auto* self = static_cast<Session*>(user);
    SessionGuard guard(self);
    if (self->m_state != kOpen) {
        stopTimer(&self->m_retransmissionTimer);
        return;
    }
    // Tested before the deadline, so a timer that keeps being put off still closes a session that
    // makes no progress.
    if ((self->m_flags & kProgressClock) && elapsedSince(now, self->m_firstUnacknowledged) >= self->m_noProgressLimit) {
        stopTimer(&self->m_retransmissionTimer);
        self->close(kCloseNear);
        return;
    }
    if (timeBefore(now, self->m_retransmissionDeadline)) {
        timer->setDueTime(self->m_retransmissionDeadline);
        return;
    }
    stopTimer(&self->m_retransmissionTimer);
    self->onRetransmissionTimeout();
    // The state is tested again because the handling of lost fragments calls into the flows, which
    // may close the session.
    if ((self->m_flags & kPingOutstanding) && self->m_state == kOpen) {
        self->sendChunk(kPing, nullptr, 0);
        self->armRetransmissionTimer();
    }
}

void Session::onRetransmissionTimeout()
{
    // Must be worked out before the window is cut, so that the window can later return quickly to
    // three quarters of its old size.
    uint32_t threeQuarters = static_cast<uint32_t>(static_cast<uint64_t>(m_window) * 3 / 4);
    if (m_threshold < threeQuarters)
        m_threshold = threeQuarters;
    m_window = m_outstanding.count() > 0 ? 1024 : kMinimumWindow;
    m_growth = 0;
    m_packetsSinceAck = 0;
    uint32_t ceiling = m_estimatedTimeout > 10000 ? m_estimatedTimeout : 10000;
    // The timeout grows by about the square root of 2 each time, so two timeouts in a row roughly
    // double it: 501 becomes 709. The ceiling is 10 seconds, or the estimate if that is longer.
    uint32_t grown = static_cast<uint32_t>(static_cast<double>(m_timeout) * 1.414 + 1);
    m_timeout = grown < ceiling ? grown : ceiling;
    // All that is in flight counts as lost. The loop ends because lose() takes the first fragment
    // off the list each time.
    while (m_outstanding.count() > 0)
        lose(static_cast<SendFragment*>(m_outstanding.first()));
    // The flows' retransmissions wait for the socket.
    for (int32_t p = 7; p >= 0; --p) {
        if (m_sendQueues[p].count() > 0)
            m_instance->serveSocket(m_socket, this, p);
    }
}

// --- Mobility ---

bool Session::mobilityDigest(uint32_t counter, const NetAddress& address, uint8_t* out)
{
    // The digest covers a zero byte, the counter, the address and the instance's secret. The reply
    // can therefore be checked by computing it again, and no record of checks sent is needed.
    uint8_t input[5 + NetAddress::kStorage + RtmfpInstance::kSecretSize];
    input[0] = 0;
    putLittle32(input + 1, counter);
    uint32_t n = 5;
    uint32_t addressLength = address.sockaddrLength();
    // The length is tested before the copy, since the buffer has room for at most kStorage bytes
    // of address.
    if (addressLength == 0 || addressLength > NetAddress::kStorage)
        return false;
    std::memcpy(input + n, address.storage(), addressLength);
    n += addressLength;
    std::memcpy(input + n, m_instance->secret(), RtmfpInstance::kSecretSize);
    n += RtmfpInstance::kSecretSize;
    return m_adapter->sha256(input, n, out);
}

void Session::sendMobilityCheck(const NetAddress& address, int32_t socket)
{
    uint8_t payload[5 + 64];
    uint32_t counter = m_instance->seconds();
    payload[0] = 0;
    putLittle32(payload + 1, counter);
    uint32_t digestLength = m_adapter->hashLength();
    if (digestLength > 64 || !mobilityDigest(counter, address, payload + 5))
        return;
    // Sent to the new address and not to the current one, so that the reply shows that the peer
    // can be reached there. With a 32-byte digest the payload has 37 bytes.
    m_instance->sendOutsideSession(kPing, payload, 5 + digestLength, this, m_farSessionId, socket, address);
}

bool Session::verifyMobilityCheck(const uint8_t* body, uint32_t length, const NetAddress& address)
{
    uint32_t digestLength = m_adapter->hashLength();
    if (!body || digestLength > 64 || length != 5 + digestLength)
        return false;
    uint32_t counter = readLittle32(body + 1);
    // The unsigned difference also refuses counters from the future: at second 100, a counter of
    // 101 gives 4294967295. Requiring a counter above the last accepted one means that each reply
    // works once.
    if (m_instance->seconds() - counter > kMobilityWindow || counter <= m_lastAcceptedMobilityCheck)
        return false;
    uint8_t expected[64];
    if (!mobilityDigest(counter, address, expected))
        return false;
    // All bytes are compared without stopping at the first difference, so the time taken doesn't
    // show how many of them matched.
    uint8_t difference = 0;
    for (uint32_t i = 0; i < digestLength; ++i)
        difference |= static_cast<uint8_t>(expected[i] ^ body[5 + i]);
    if (difference)
        return false;
    // Recorded only after the digest matched, so that a made-up counter can't shut out later
    // genuine replies.
    m_lastAcceptedMobilityCheck = counter;
    return true;
}

} // namespace tapestry
