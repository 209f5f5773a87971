#include "runtime/rtmfp/RtmfpInstance.h"

#include "runtime/foundation/memory/RuntimeMalloc.h"
#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/FlowListener.h"
#include "runtime/rtmfp/RtmfpPlatform.h"
#include "runtime/rtmfp/StartupSession.h"
#include "runtime/rtmfp/Vlu.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace tapestry {

RtmfpInstance::RtmfpInstance(
    RtmfpPlatform* platform, FlowListener* listener, CryptoAdapter* crypto, FlowMetadataCodec* codec)
    : m_platform(platform)
    , m_listener(listener)
    , m_crypto(retainObject(crypto))
    , m_codec(codec)
    , m_sockets(retainCallback, releaseCallback)
    , m_keptJobs(retainCallback, releaseCallback)
    , m_tags(bufferHashLess, bufferEquals)
    , m_timers(new InstanceTimerList(this))
    , m_packet(new PacketState())
    , m_startup(new StartupSession(this))
{
    // The host never builds an instance without these; carrying on would leave every packet path
    // without its collaborators.
    if (!platform || !listener || !crypto || !codec || !crypto->randomBytes(m_cookieSecrets.secret, kSecretSize)
        || !crypto->randomBytes(m_cookieSecrets.suffix, kCookieSuffixSize))
        std::abort();
    m_lastSend = static_cast<int32_t>(static_cast<uint32_t>(now()) - 1);
    m_secondsTimer = addTimer(1000, 1000, onSecond, this, false);
    m_quietTimer = addTimer(kQuietPeriod, kQuietRecheck, onQuietCheck, this, false);
}

RtmfpInstance::~RtmfpInstance()
{
    // Nothing is reported from here: the host destroys the instance after its loop ended.
    m_closing = true;
    m_closeReported = true;
    for (CallbackTimer* timer : { m_secondsTimer, m_quietTimer }) {
        if (timer) {
            timer->cancel();
            releaseObject(timer);
        }
    }
    m_tags.clear();
    m_keptJobs.clear();
    releaseObject(m_startup);
    m_sockets.clear();
    releaseObject(m_timers);
    releaseObject(m_crypto);
    delete m_packet;
}

int32_t RtmfpInstance::now() const { return m_platform->now(); }

CallbackTimer* RtmfpInstance::addTimer(
    int32_t firstDelay, int32_t interval, CallbackTimer::Callback callback, void* user, bool retainsUser)
{
    if (!callback)
        return nullptr;
    auto* timer = new CallbackTimer(callback, user, retainsUser);
    bool scheduled = interval > 0 ? m_timers->scheduleRepeating(timer, firstDelay, interval)
                                  : m_timers->schedule(timer, firstDelay);
    if (!scheduled) {
        releaseObject(timer);
        return nullptr;
    }
    return timer;
}

void RtmfpInstance::onSecond(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    ++static_cast<RtmfpInstance*>(user)->m_seconds;
}

void RtmfpInstance::onQuietCheck(CallbackTimer* timer, int32_t now, void* user)
{
    auto* self = static_cast<RtmfpInstance*>(user);
    int32_t quietUntil = static_cast<int32_t>(static_cast<uint32_t>(self->m_lastSend) + kQuietPeriod);
    if (timeBefore(now, quietUntil)) {
        timer->setDueTime(quietUntil);
        return;
    }
    // The probe of the least recently sending session belongs to the sessions, which are not here
    // yet: with none there is nothing to probe, and the check comes back every 5000 ms.
}

void RtmfpInstance::post(int32_t type, RefCountedObject* job, bool keep, int32_t argument)
{
    if (keep && job && m_keptJobs.find(job) <= 0)
        m_keptJobs.append(job);
    m_platform->schedule(type, job, argument);
}

void RtmfpInstance::runJob(int32_t type, RefCountedObject* job)
{
    switch (type) {
    case kRetireJob:
        if (job) {
            int32_t handle = m_keptJobs.find(job);
            if (handle > 0)
                m_keptJobs.removeAt(handle);
        }
        break;
    case kResponderKeyingJob:
        responderKeying(job);
        break;
    case kResponderAcceptJob:
        // Accepting makes a responder session, which is not built: the job ends.
        post(kRetireJob, job, false, 0);
        break;
    case kReportClosedJob:
        m_platform->instanceClosed();
        break;
    default:
        // The handshake, session and flow steps have no jobs of their own here yet.
        break;
    }
}

int32_t RtmfpInstance::addSocket(int32_t interface)
{
    auto* scheduler = new SocketSendScheduler(this, interface);
    int32_t id = m_sockets.append(scheduler);
    releaseObject(scheduler);
    return id > 0 ? id : -1;
}

bool RtmfpInstance::hasSocket(int32_t id) const { return id > 1 && m_sockets.isValid(id); }

bool RtmfpInstance::serveSocket(int32_t id, SendingSession* session, int32_t priority)
{
    if (!hasSocket(id))
        return false;
    return static_cast<SocketSendScheduler*>(m_sockets.objectAt(id))->enqueue(session, priority);
}

bool RtmfpInstance::flushInterface(int32_t socketId)
{
    if (!hasSocket(socketId))
        return false;
    auto* scheduler = static_cast<SocketSendScheduler*>(m_sockets.objectAt(socketId));
    retainObject(scheduler);
    int result = scheduler->serve(socketId);
    releaseObject(scheduler);
    if (result != SocketSendScheduler::kIdle)
        noteSend();
    return result == SocketSendScheduler::kMoreToSend;
}

void RtmfpInstance::sendPending(int32_t interface) { m_platform->sendPending(interface); }

int32_t RtmfpInstance::timeUntilNextTimer(bool reports)
{
    m_timerReports = reports;
    int32_t wait = m_timers->timeUntilNext(InstanceTimerList::kLongestWait);
    if (reports) {
        int32_t due = 0;
        m_lastReportedDue = m_timers->nextDueTime(&due)
            ? due
            : static_cast<int32_t>(static_cast<uint32_t>(now()) + InstanceTimerList::kLongestWait);
    }
    return wait;
}

int RtmfpInstance::runTimers()
{
    m_timerReports = false;
    return m_timers->runDue();
}

void RtmfpInstance::timersChangedCheck()
{
    int32_t due = 0;
    if (!m_timerReports || !m_timers || !m_timers->nextDueTime(&due) || !timeBefore(due, m_lastReportedDue))
        return;
    m_lastReportedDue = due;
    m_platform->timersChanged();
}

bool RtmfpInstance::newUniqueTag(RefCountedObject* session, uint8_t tag[kTagSize])
{
    if (m_closing || !session)
        return false;
    auto* key = new DataBuffer();
    bool made = false;
    while (!made) {
        if (!m_crypto->randomBytes(tag, kTagSize))
            break;
        key->setLength(0);
        if (!key->append(tag, kTagSize))
            break;
        if (m_tags.find(key))
            continue;
        made = m_tags.put(key, session) > 0;
        break;
    }
    releaseObject(key);
    return made;
}

void RtmfpInstance::unregisterTag(RefCountedObject* session, const uint8_t* tag)
{
    if (!tag)
        return;
    DataBuffer key(tag, kTagSize, DataBuffer::kBorrow);
    if (m_tags.find(&key) == session)
        m_tags.remove(&key);
}

RefCountedObject* RtmfpInstance::findTag(const uint8_t* tag, uint32_t length) const
{
    if (!tag || length != kTagSize)
        return nullptr;
    DataBuffer key(tag, kTagSize, DataBuffer::kBorrow);
    return m_tags.find(&key);
}

bool RtmfpInstance::finishPacket(SessionCrypto* key, uint32_t farSessionId)
{
    return m_packet->finishPacket(m_crypto, key, farSessionId, static_cast<uint32_t>(now()));
}

bool RtmfpInstance::makeCookie(const NetAddress& address, uint32_t age, uint8_t out[kCookieSize])
{
    return tapestry::makeCookie(m_crypto, m_cookieSecrets, m_seconds, address, age, out);
}

RtmfpInstance::CookieCheck RtmfpInstance::checkCookie(const uint8_t* cookie, uint32_t length, const NetAddress& address)
{
    if (!isOwnCookie(m_crypto, m_cookieSecrets, cookie, length) || length != kCookieSize)
        return kForeignCookie;
    uint8_t expected[kCookieSize];
    for (uint32_t age = 0; age < 2; ++age) {
        if (makeCookie(address, age, expected) && std::memcmp(expected, cookie, kCookieSize) == 0)
            return kCurrentCookie;
    }
    return kStaleCookie;
}

void RtmfpInstance::receivePacket(
    const uint8_t* bytes, uint32_t length, const uint8_t* sockaddr, uint32_t addressLength, int32_t socket)
{
    if (!bytes || length <= 4 || !sockaddr || (addressLength != 16 && addressLength != NetAddress::kStorage))
        return;
    NetAddress address;
    if (!address.assign(sockaddr) || address.sockaddrLength() != addressLength)
        return;
    uint32_t sessionId = readScrambledSessionId(bytes, length);
    // Only the startup session takes packets until sessions exist: other IDs are unknown.
    if (sessionId != 0)
        return;
    SessionBase* session = m_startup;
    retainObject(session);
    switch (m_packet->receive(bytes, length, m_crypto, session->cryptoKey())) {
    case PacketState::kReady:
        session->onPacket(address, sessionId, socket);
        break;
    case PacketState::kUndecryptable:
        session->onUndecryptablePacket(address, socket, bytes, length);
        break;
    case PacketState::kDropped:
        break;
    }
    releaseObject(session);
}

bool RtmfpInstance::onIHello(const uint8_t* discriminator, uint32_t length, const uint8_t* tag, uint32_t tagLength,
    const NetAddress& address, int32_t socket, bool forwarded)
{
    if (m_closing)
        return false;
    if (!m_crypto->isOwnDiscriminator(discriminator, length)) {
        if (!forwarded)
            m_listener->onForeignHello(discriminator, length, tag, tagLength, &address, socket);
        return true;
    }
    uint8_t cookie[kCookieSize];
    uint8_t* certificate = nullptr;
    uint32_t certificateLength = 0;
    if (!makeCookie(address, 0, cookie) || !m_crypto->ownCertificate(&certificate, &certificateLength))
        return false;
    DataBuffer body;
    bool built = appendVlu(tagLength, &body) && (tagLength == 0 || body.append(tag, tagLength))
        && appendVlu(kCookieSize, &body) && body.append(cookie, kCookieSize)
        && (certificateLength == 0 || body.append(certificate, certificateLength));
    tbgc::runtimeFree(certificate);
    return built
        && m_startup->queuePacket(StartupSession::kRHello, body.data(), body.length(), nullptr, 0, socket, address,
            StartupPacket::kStartupMode, 0);
}

bool RtmfpInstance::onRHello(const uint8_t* tag, uint32_t tagLength, const uint8_t* cookie, uint32_t cookieLength,
    const uint8_t* certificate, uint32_t certificateLength, const NetAddress& address, int32_t socket)
{
    (void)cookie;
    (void)cookieLength;
    (void)certificate;
    (void)certificateLength;
    (void)socket;
    if (m_closing)
        return false;
    // An opening session takes its RHello over; sessions are not built, so a known tag is refused too.
    if (!findTag(tag, tagLength))
        m_listener->onUnknownTag(tag, tagLength, &address);
    return false;
}

bool RtmfpInstance::onRedirect(
    const uint8_t* tag, uint32_t tagLength, const NetAddress& address, IndexedList* addresses)
{
    (void)addresses;
    if (m_closing || !m_acceptRedirects)
        return false;
    if (!findTag(tag, tagLength))
        m_listener->onUnknownTag(tag, tagLength, &address);
    return false;
}

bool RtmfpInstance::onIIKeying(const uint8_t* body, uint32_t bodyLength, uint32_t initiatorSessionId,
    const uint8_t* cookie, uint32_t cookieLength, const uint8_t* certificate, uint32_t certificateLength,
    const uint8_t* keyComponent, uint32_t keyLength, const uint8_t* signature, uint32_t signatureLength,
    const NetAddress& address, int32_t socket)
{
    if (m_closing)
        return false;
    switch (checkCookie(cookie, cookieLength, address)) {
    case kForeignCookie:
        return false;
    case kStaleCookie: {
        uint8_t fresh[kCookieSize];
        DataBuffer change;
        if (makeCookie(address, 0, fresh) && appendVlu(cookieLength, &change) && change.append(cookie, cookieLength)
            && change.append(fresh, kCookieSize))
            m_startup->queuePacket(StartupSession::kCookieChange, change.data(), change.length(), nullptr,
                initiatorSessionId, socket, address, StartupPacket::kStartupMode, 0);
        return false;
    }
    case kCurrentCookie:
        break;
    }
    Certificate* farCertificate = m_crypto->parseCertificate(certificate, certificateLength);
    if (!farCertificate)
        return false;
    if (m_crypto->compareWithOwnCertificate(farCertificate) == 0) {
        m_crypto->releaseCertificate(farCertificate);
        return false;
    }
    auto* job = new IIKeyingJob(m_crypto);
    job->initiatorSessionId = initiatorSessionId;
    job->certificate = farCertificate;
    bool filled = job->address.copyFrom(&address)
        && (keyLength == 0 || job->keyComponent.append(keyComponent, keyLength)) && job->body.append(body, bodyLength)
        && (signatureLength == 0 || job->signature.append(signature, signatureLength));
    job->socket = socket;
    if (filled)
        post(kResponderKeyingJob, job, true, 0);
    releaseObject(job);
    return filled;
}

void RtmfpInstance::responderKeying(RefCountedObject* object)
{
    auto* job = static_cast<IIKeyingJob*>(object);
    if (!job)
        return;
    uint32_t signedLength = job->body.length() - job->signature.length();
    uint8_t* component = nullptr;
    uint32_t componentLength = 0;
    bool keyed = !m_closing && m_crypto->acceptCertificate(job->certificate, 1)
        && m_crypto->verifySignature(
            job->body.data(), signedLength, job->signature.data(), job->signature.length(), job->certificate)
        && m_crypto->createResponderKeying(job->certificate, job->keyComponent.data(), job->keyComponent.length(),
            &job->crypto, &component, &componentLength)
        && job->responderComponent.append(component, componentLength);
    tbgc::runtimeFree(component);
    post(keyed ? kResponderAcceptJob : kRetireJob, job, false, 0);
}

void RtmfpInstance::close(int32_t reason)
{
    (void)reason; // passed to every session once sessions exist
    m_closing = true;
    checkClosed();
}

void RtmfpInstance::checkClosed()
{
    if (!m_closing || m_closeReported || m_startup->pending() > 0)
        return;
    m_closeReported = true;
    post(kReportClosedJob, nullptr, false, 0);
}

} // namespace tapestry
