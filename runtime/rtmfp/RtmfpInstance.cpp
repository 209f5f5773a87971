#include "runtime/rtmfp/RtmfpInstance.h"

#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/RtmfpPlatform.h"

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

void RtmfpInstance::close(int32_t reason)
{
    (void)reason; // passed to every session once sessions exist
    m_closing = true;
    checkClosed();
}

void RtmfpInstance::checkClosed()
{
    if (!m_closing || m_closeReported)
        return;
    m_closeReported = true;
    post(kReportClosedJob, nullptr, false, 0);
}

} // namespace tapestry
