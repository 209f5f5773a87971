#include "runtime/rtmfp/RtmfpInstance.h"

#include "runtime/rtmfp/GroupOverlay.h"
#include "runtime/rtmfp/OverlayManager.h"

#include "runtime/foundation/memory/RuntimeMalloc.h"
#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/FlowListener.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/PeerIdentity.h"
#include "runtime/rtmfp/RtmfpPlatform.h"
#include "runtime/rtmfp/Session.h"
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
    , m_sessions(retainCallback, releaseCallback)
    , m_openingByDiscriminator(bufferHashLess, bufferEquals)
    , m_sessionsByAddress(netAddressHashLess, netAddressEquals)
    , m_sessionsByDiscriminator(bufferHashLess, bufferEquals)
    , m_waitingFlows(addressLess, identityEquals, retainCallback, releaseCallback)
    , m_timers(new InstanceTimerList(this))
    , m_packet(new PacketState())
    , m_reassembly(new DataBuffer())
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
    if (m_overlayManager) {
        m_overlayManager->closeAll();
        releaseObject(m_overlayManager);
        m_overlayManager = nullptr;
    }
    // Every session ends at once, taking its timers off the list.
    IndexedList sessions(retainCallback, releaseCallback);
    sessions.appendAll(&m_sessions);
    for (int32_t h = sessions.next(0); h > 0; h = sessions.next(h))
        static_cast<Session*>(sessions.objectAt(h))->close(Session::kAbort);
    sessions.clear();
    m_sessions.clear();
    m_waitingFlows.clear();
    m_openingByDiscriminator.clear();
    m_sessionsByAddress.clear();
    m_sessionsByDiscriminator.clear();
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
    releaseObject(m_reassembly);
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
    self->probeQuietSession();
}

namespace {

struct QuietSearch {
    Session* oldest = nullptr;
};

int findQuietest(RefCountedObject* key, RefCountedObject* value, void* user)
{
    (void)key;
    auto* search = static_cast<QuietSearch*>(user);
    auto* session = static_cast<Session*>(value);
    if (!session->progressClockRunning()
        && (!search->oldest || timeBefore(session->lastSend(), search->oldest->lastSend())))
        search->oldest = session;
    return 1;
}

} // namespace

void RtmfpInstance::probeQuietSession()
{
    QuietSearch search;
    m_sessionsByAddress.forEach(findQuietest, &search);
    if (search.oldest) {
        retainObject(search.oldest);
        search.oldest->sendKeepalivePing();
        releaseObject(search.oldest);
    }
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
        responderAccept(job);
        break;
    case kReportClosedJob:
        m_platform->instanceClosed();
        break;
    case kInitiatorKeyingJob:
    case kInitiatorHelloResultJob:
    case kVerifyResponderKeyingJob:
    case kResponderKeyingAcceptedJob:
    case kCookieChangeJob:
    case kCookieChangeTwoJob:
        if (job)
            static_cast<SessionJob*>(job)->session->runStep(type, job);
        break;
    case kOpenStepJob:
    case kOpenStepTwoJob:
        if (job && static_cast<IIKeyingJob*>(job)->session)
            static_cast<Session*>(static_cast<IIKeyingJob*>(job)->session)->runStep(type, job);
        break;
    case kSessionStepJob:
        if (job)
            static_cast<Session*>(job)->runStep(type, job);
        break;
    case kWritableJob:
        if (job)
            static_cast<SendFlow*>(job)->runWritableJob();
        break;
    case kReceiveFlowJob:
        if (job)
            static_cast<ReceiveFlow*>(job)->runDeliveryJob();
        break;
    default:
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

bool RtmfpInstance::newUniqueTag(Session* session, uint8_t tag[kTagSize])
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

void RtmfpInstance::unregisterTag(Session* session, const uint8_t* tag)
{
    if (!tag)
        return;
    DataBuffer key(tag, kTagSize, DataBuffer::kBorrow);
    if (m_tags.find(&key) == session)
        m_tags.remove(&key);
}

Session* RtmfpInstance::findTag(const uint8_t* tag, uint32_t length) const
{
    if (!tag || length != kTagSize)
        return nullptr;
    DataBuffer key(tag, kTagSize, DataBuffer::kBorrow);
    return static_cast<Session*>(m_tags.find(&key));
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
    SessionBase* session = m_startup;
    if (sessionId != 0) {
        session = sessionAt(sessionId);
        if (!session)
            return;
    }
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
    if (m_closing)
        return false;
    Session* session = findTag(tag, tagLength);
    if (!session) {
        m_listener->onUnknownTag(tag, tagLength, &address);
        return false;
    }
    retainObject(session);
    bool taken = session->onRHello(cookie, cookieLength, certificate, certificateLength, address, socket);
    releaseObject(session);
    return taken;
}

bool RtmfpInstance::onRedirect(
    const uint8_t* tag, uint32_t tagLength, const NetAddress& address, IndexedList* addresses)
{
    if (m_closing || !m_acceptRedirects)
        return false;
    Session* session = findTag(tag, tagLength);
    if (!session) {
        m_listener->onUnknownTag(tag, tagLength, &address);
        return false;
    }
    retainObject(session);
    bool taken = session->onRedirect(address, addresses);
    releaseObject(session);
    return taken;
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
    if (Session* existing = sessionAtAddress(address)) {
        if (existing->resendRIKeying(initiatorSessionId, farCertificate, keyComponent, keyLength)) {
            m_crypto->releaseCertificate(farCertificate);
            return true;
        }
        if (!existing->farCertificate() || !m_crypto->certificatesEqual(existing->farCertificate(), farCertificate)) {
            m_crypto->releaseCertificate(farCertificate);
            return false;
        }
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

void RtmfpInstance::responderAccept(RefCountedObject* object)
{
    auto* job = static_cast<IIKeyingJob*>(object);
    if (!job)
        return;
    if (m_closing) {
        post(kRetireJob, job, false, 0);
        return;
    }
    if (Session* existing = sessionAtAddress(job->address)) {
        if (existing->resendRIKeying(
                job->initiatorSessionId, job->certificate, job->keyComponent.data(), job->keyComponent.length())
            || !existing->farCertificate()
            || !m_crypto->certificatesEqual(existing->farCertificate(), job->certificate)) {
            post(kRetireJob, job, false, 0);
            return;
        }
        existing->close(Session::kAbort);
    }
    Session* initiator = nullptr;
    if (Session* opening = findOpeningSessionForCertificate(job->certificate)) {
        // Both ends opened towards each other: the end with the lower certificate stays initiator.
        if (m_crypto->compareWithOwnCertificate(job->certificate) < 1) {
            post(kRetireJob, job, false, 0);
            return;
        }
        if (opening->state() == Session::kKeyingSent && opening->farCertificate()
            && m_crypto->certificatesEqual(opening->farCertificate(), job->certificate))
            initiator = retainObject(opening);
    }
    Session* session = newSession();
    if (!session) {
        releaseObject(initiator);
        post(kRetireJob, job, false, 0);
        return;
    }
    session->acceptResponder(job);
    releaseObject(session);
    if (initiator) {
        initiator->close(Session::kAbort);
        releaseObject(initiator);
    }
}

Session* RtmfpInstance::newSession()
{
    if (m_closing)
        return nullptr;
    auto* session = new Session(this);
    int32_t id = m_sessions.append(session);
    if (id <= 0) {
        releaseObject(session);
        return nullptr;
    }
    session->setNearSessionId(static_cast<uint32_t>(id));
    return session;
}

void RtmfpInstance::releaseSessionId(uint32_t id)
{
    if (id > 1 && id <= 0x7FFFFFFF && m_sessions.isValid(static_cast<int32_t>(id)))
        m_sessions.removeAt(static_cast<int32_t>(id));
    checkClosed();
}

Session* RtmfpInstance::sessionAt(uint32_t id) const
{
    if (id < 2 || id > 0x7FFFFFFF || !m_sessions.isValid(static_cast<int32_t>(id)))
        return nullptr;
    return static_cast<Session*>(m_sessions.objectAt(static_cast<int32_t>(id)));
}

namespace {

DataBuffer* keyCopy(const DataBuffer* bytes)
{
    auto* key = new DataBuffer();
    if (bytes->length() && !key->appendBuffer(bytes)) {
        releaseObject(key);
        return nullptr;
    }
    return key;
}

} // namespace

bool RtmfpInstance::registerOpening(const DataBuffer* discriminator, Session* session)
{
    if (!discriminator || !session)
        return false;
    DataBuffer* key = keyCopy(discriminator);
    bool put = key && m_openingByDiscriminator.put(key, session) > 0;
    releaseObject(key);
    return put;
}

Session* RtmfpInstance::findOpening(const DataBuffer* discriminator) const
{
    return discriminator ? static_cast<Session*>(m_openingByDiscriminator.find(discriminator)) : nullptr;
}

void RtmfpInstance::unregisterOpening(Session* session, const DataBuffer* discriminator)
{
    if (discriminator && m_openingByDiscriminator.find(discriminator) == session)
        m_openingByDiscriminator.remove(discriminator);
}

Session* RtmfpInstance::findOpeningSessionForCertificate(const Certificate* certificate)
{
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    Session* found = nullptr;
    if (m_crypto->certificateDiscriminator(certificate, &bytes, &length)) {
        DataBuffer key(bytes, length, DataBuffer::kBorrow);
        found = findOpening(&key);
    }
    tbgc::runtimeFree(bytes);
    return found;
}

bool RtmfpInstance::registerAddress(Session* session, const NetAddress& address)
{
    if (!session || !address.family())
        return false;
    auto* key = new NetAddress();
    bool put = key->copyFrom(&address) && m_sessionsByAddress.put(key, session) > 0;
    releaseObject(key);
    return put;
}

void RtmfpInstance::unregisterAddress(Session* session, const NetAddress& address)
{
    if (m_sessionsByAddress.find(&address) == session)
        m_sessionsByAddress.remove(&address);
}

Session* RtmfpInstance::sessionAtAddress(const NetAddress& address) const
{
    return static_cast<Session*>(m_sessionsByAddress.find(&address));
}

bool RtmfpInstance::addToDiscriminator(Session* session, const DataBuffer* discriminator)
{
    if (!session || !discriminator)
        return false;
    auto* set = static_cast<SortedSet*>(m_sessionsByDiscriminator.find(discriminator));
    if (!set) {
        DataBuffer* key = keyCopy(discriminator);
        set = new SortedSet(addressLess, identityEquals, retainCallback, releaseCallback);
        bool put = key && m_sessionsByDiscriminator.put(key, set) > 0;
        releaseObject(key);
        releaseObject(set);
        if (!put)
            return false;
    }
    return set->find(session) || set->insert(session);
}

void RtmfpInstance::removeFromDiscriminator(Session* session, const DataBuffer* discriminator)
{
    if (!discriminator)
        return;
    auto* set = static_cast<SortedSet*>(m_sessionsByDiscriminator.find(discriminator));
    if (!set)
        return;
    set->removeExact(session);
    if (set->count() == 0)
        m_sessionsByDiscriminator.remove(discriminator);
}

namespace {

int firstOpen(RefCountedObject* element, void* user)
{
    auto* session = static_cast<Session*>(element);
    if (session->state() != Session::kOpen)
        return 1;
    *static_cast<Session**>(user) = session;
    return 0;
}

} // namespace

Session* RtmfpInstance::findSession(const DataBuffer* discriminator, const IndexedList* addresses) const
{
    if (discriminator) {
        if (auto* set = static_cast<SortedSet*>(m_sessionsByDiscriminator.find(discriminator))) {
            Session* found = nullptr;
            set->forEach(firstOpen, &found);
            if (found)
                return found;
        }
    }
    if (addresses) {
        for (int32_t h = addresses->next(0); h > 0; h = addresses->next(h)) {
            if (Session* session = sessionAtAddress(*static_cast<NetAddress*>(addresses->objectAt(h))))
                return session;
        }
    }
    return nullptr;
}

bool RtmfpInstance::addWaitingFlow(SendFlow* flow)
{
    return flow && (m_waitingFlows.find(flow) || m_waitingFlows.insert(flow));
}

void RtmfpInstance::removeWaitingFlow(SendFlow* flow) { m_waitingFlows.removeExact(flow); }

namespace {

struct WaitingReport {
    int kind;
    Session* session;
    Session* existing;
    const DataBuffer* discriminator;
    const NetAddress* address;
};

int reportToWaitingFlow(RefCountedObject* element, void* user)
{
    auto* report = static_cast<WaitingReport*>(user);
    auto* flow = static_cast<SendFlow*>(element);
    if (report->kind == 0)
        flow->onSessionProgress(report->session, report->existing, report->discriminator, report->address);
    else if (report->kind == 1)
        flow->onSessionOpened(report->session);
    else
        flow->onSessionClosed(report->session);
    return 1;
}

} // namespace

void RtmfpInstance::notifyWaitingFlowsProgress(
    Session* session, Session* existing, const DataBuffer* discriminator, const NetAddress* address)
{
    WaitingReport report { 0, session, existing, discriminator, address };
    m_waitingFlows.forEachSafe(reportToWaitingFlow, &report);
}

void RtmfpInstance::notifyWaitingFlowsOpened(Session* session)
{
    WaitingReport report { 1, session, nullptr, nullptr, nullptr };
    m_waitingFlows.forEachSafe(reportToWaitingFlow, &report);
}

void RtmfpInstance::notifyWaitingFlowsClosed(Session* session)
{
    WaitingReport report { 2, session, nullptr, nullptr, nullptr };
    m_waitingFlows.forEachSafe(reportToWaitingFlow, &report);
}

void RtmfpInstance::probeSessions()
{
    IndexedList sessions(retainCallback, releaseCallback);
    sessions.appendAll(&m_sessions);
    for (int32_t h = sessions.next(0); h > 0; h = sessions.next(h)) {
        auto* session = static_cast<Session*>(sessions.objectAt(h));
        if (session->state() == Session::kOpen)
            session->sendKeepalivePing();
    }
}

bool RtmfpInstance::sendOutsideSession(uint8_t chunkType, const uint8_t* payload, uint32_t length, Session* owner,
    uint32_t farSessionId, int32_t socket, const NetAddress& destination)
{
    return m_startup->queuePacket(chunkType, payload, length, owner, farSessionId, socket, destination, 0, 0);
}

void RtmfpInstance::close(int32_t reason)
{
    m_closing = true;
    if (m_overlayManager)
        m_overlayManager->closeAll();
    IndexedList sessions(retainCallback, releaseCallback);
    sessions.appendAll(&m_sessions);
    for (int32_t h = sessions.next(0); h > 0; h = sessions.next(h))
        static_cast<Session*>(sessions.objectAt(h))->close(reason);
    checkClosed();
}

void RtmfpInstance::checkClosed()
{
    if (!m_closing || m_closeReported || m_sessions.count() > 0 || m_startup->pending() > 0)
        return;
    m_closeReported = true;
    post(kReportClosedJob, nullptr, false, 0);
}

// --- Groups ---

OverlayManager* RtmfpInstance::overlayManager()
{
    if (!m_overlayManager && !m_closing) {
        auto* manager = new OverlayManager(this);
        if (manager->start())
            m_overlayManager = manager;
        else
            releaseObject(manager);
    }
    return m_overlayManager;
}

GroupOverlay* RtmfpInstance::joinGroupOverlay(
    const char* groupIdText, const char* authText, GroupOverlayListener* listener, void* context)
{
    if (!groupIdText || !*groupIdText)
        return nullptr;
    OverlayManager* manager = overlayManager();
    if (!manager)
        return nullptr;
    DataBuffer groupId(groupIdText, static_cast<uint32_t>(std::strlen(groupIdText)), 0);
    DataBuffer* authKey = nullptr;
    if (authText && *authText)
        authKey = new DataBuffer(authText, static_cast<uint32_t>(std::strlen(authText)), 0);
    GroupOverlay* overlay = manager->join(&groupId, authKey, listener, context);
    releaseObject(authKey);
    return overlay;
}

// --- Opening flows ---

bool RtmfpInstance::encodeOptions(const FlowMetadata* metadata, DataBuffer* out)
{
    if (!metadata)
        return true;
    uint8_t* encoded = nullptr;
    uint32_t length = 0;
    if (!m_codec->encode(metadata, &encoded, &length))
        return false;
    bool stored = length <= SendFlow::kMaxMetadata && appendOption(0, encoded, length, out);
    tbgc::runtimeFree(encoded);
    return stored;
}

SendFlow* RtmfpInstance::openSessionWithDiscriminator(const IndexedList* addresses, int32_t socket,
    const uint8_t* discriminator, uint32_t length, const FlowMetadata* metadata, uint32_t bufferLimit, int32_t priority,
    FlowListener* listener)
{
    // IHellos go out on every socket of the instance, so the caller's socket picks nothing here;
    // every candidate gets its first IHello at once and then backs off on its own.
    (void)socket;
    if (m_closing || (!addresses && !(discriminator && length)))
        return nullptr;
    DataBuffer options;
    if (!encodeOptions(metadata, &options))
        return nullptr;
    DataBuffer target;
    if (discriminator && length && !target.append(discriminator, length))
        return nullptr;
    auto* flow = new SendFlow(
        this, listener ? listener : m_listener, target.length() ? &target : nullptr, &options, bufferLimit, priority);
    flow->startOpen(addresses, 0, 0);
    if (!flow->session() && flow->triedSessions() == 0) {
        flow->close();
        releaseObject(flow);
        return nullptr;
    }
    flow->markHandedOut();
    return flow;
}

SendFlow* RtmfpInstance::openSession(const IndexedList* addresses, int32_t socket, const EndpointIdentity* identity,
    const FlowMetadata* metadata, uint32_t bufferLimit, int32_t priority, FlowListener* listener)
{
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (identity && !m_crypto->identityDiscriminator(identity, &bytes, &length))
        length = 0;
    SendFlow* flow
        = openSessionWithDiscriminator(addresses, socket, bytes, length, metadata, bufferLimit, priority, listener);
    if (bytes)
        tbgc::runtimeFree(bytes);
    return flow;
}

SendFlow* RtmfpInstance::openFlowInSession(
    const Flow* flow, const FlowMetadata* metadata, uint32_t bufferLimit, int32_t priority, FlowListener* listener)
{
    if (m_closing || !flow || flow->instance() != this || !flow->session() || !flow->session()->isOpen())
        return nullptr;
    DataBuffer options;
    if (!encodeOptions(metadata, &options))
        return nullptr;
    auto* opened = new SendFlow(this, listener ? listener : m_listener, nullptr, &options, bufferLimit, priority);
    if (!opened->bindSession(flow->session())) {
        releaseObject(opened);
        return nullptr;
    }
    opened->markHandedOut();
    return opened;
}

} // namespace tapestry
