/*
 * Turns HTTP requests and their responses into a byte stream in both directions. open obtains a
 * session id, sendRequest posts numbered requests and queues them in m_pending, and read takes
 * them from there in posting order as m_current and returns their response bytes. An empty
 * m_sessionId means no session, which ends the loops in sendRequest and read. m_lock guards the
 * session fields and m_pendingLock the requests; they are taken one after the other, not nested.
 * Blocking posts and reads run with m_pendingLock free, so that interrupt can reach the client and
 * cancel it.
 */
#include "runtime/rtmp/RtmptTunnel.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/net/HttpHeaders.h"
#include "runtime/net/PlatformHttpClient.h"

#include <arpa/inet.h>
#include <cstdlib>

namespace mvmplus {

using tapestry::BusyFlagScope;
using tapestry::PlatformHttpClient;

namespace {

// The one-byte body of requests that carry no data: ident, open, idle and close.
const uint8_t kZeroByte = 0;

bool isAddressText(const std::string& text)
{
    // Sixteen bytes hold the larger of the two forms, an IPv6 address. Host names and other text
    // fail both parses.
    unsigned char scratch[16];
    return inet_pton(AF_INET, text.c_str(), scratch) == 1 || inet_pton(AF_INET6, text.c_str(), scratch) == 1;
}

} // namespace

// "X-RTMPT-Max-Pipelined-Requests": the decimal value after the colon and its spaces.
int32_t RtmptTunnel::pipelinedLimit(const std::string& headerText)
{
    tapestry::HttpHeaders headers;
    headers.init(headerText.c_str(), tapestry::HttpHeaders::kLines);
    std::string value;
    if (!headers.getValue("X-RTMPT-Max-Pipelined-Requests", value))
        return 0;
    long limit = 0;
    // Reading stops at the first character that is not a digit, so "12abc" gives 12 and "abc"
    // gives 0. A value above 1000000 counts as no limit given, which also keeps the sum far from
    // overflow.
    for (char c : value) {
        if (c < '0' || c > '9')
            break;
        limit = limit * 10 + (c - '0');
        if (limit > 1000000)
            return 0;
    }
    return static_cast<int32_t>(limit);
}

RtmptTunnel::RtmptTunnel(RtmptTunnelOwner& owner)
    : m_owner(owner)
{
}

RtmptTunnel::~RtmptTunnel()
{
    // Cancels what is in progress but posts no "/close"; ending the session on the server takes a
    // call to close.
    interrupt();
    std::lock_guard<std::mutex> guard(m_pendingLock);
    m_pending.clear();
    m_current.reset();
}

std::unique_ptr<PlatformHttpClient> RtmptTunnel::newClient()
{
    return std::make_unique<PlatformHttpClient>(m_owner.tunnelPlayer(), true);
}

int32_t RtmptTunnel::now()
{
    tapestry::ASyncPlayer* player = m_owner.tunnelPlayer();
    return player ? player->getTimerMillis() : tapestry::getTimerMs();
}

bool RtmptTunnel::hasSession() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_sessionId.empty();
}

std::string RtmptTunnel::sessionId() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sessionId;
}

std::string RtmptTunnel::host() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_host;
}

int32_t RtmptTunnel::sequence() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sequence;
}

int32_t RtmptTunnel::maxPipelined() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_maxPipelined;
}

size_t RtmptTunnel::pendingCount() const
{
    std::lock_guard<std::mutex> guard(m_pendingLock);
    return m_pending.size();
}

bool RtmptTunnel::postForLine(const std::string& host, int32_t port, bool secure, const char* path, size_t limit,
    std::string& line, std::string* headers)
{
    std::unique_ptr<PlatformHttpClient> client = newClient();
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        // Published before m_interrupted is tested. interrupt sets the flag first and then looks
        // at m_posting, so it either stops the post below or finds this client to cancel.
        m_posting = client.get();
    }
    bool ended = false;
    line.clear();
    if (!m_interrupted.load() && client->post(host, path, port, &kZeroByte, 1, secure, m_contentType)) {
        // One byte at a time, up to the line feed.
        uint8_t byte = 0;
        // Only a line feed makes the line complete. With a limit of 40, at most 39 characters may
        // precede it, a carriage return included; a longer line, or a response that ends early,
        // fails.
        while (!m_interrupted.load() && !m_owner.isClosing() && line.size() < limit) {
            if (client->read(&byte, 1) != 1)
                break;
            if (byte == '\n') {
                ended = true;
                break;
            }
            line.push_back(static_cast<char>(byte));
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only a successful reply names anything.
        ended = ended && client->getStatus() == 200;
        if (headers)
            *headers = client->responseHeaderText();
    }
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        // Has to be cleared before the client is destroyed on return, since interrupt and close
        // call through this raw pointer.
        m_posting = nullptr;
    }
    client->close();
    return ended && !m_interrupted.load();
}

bool RtmptTunnel::open(const std::string& host, int32_t port, bool secure)
{
    close();
    // Comes after close, which puts back the flag it found. An interruption meant for an earlier
    // session would otherwise fail this open at once.
    m_interrupted.store(false);
    std::string target = host;
    bool viaIdent = false;
    std::string line;
    // The ident request is optional: if it fails, or its reply is not an address, the given host
    // is used.
    if (!secure && postForLine(host, port, false, "/lcs/ident2", kMaxIdentReply, line) && isAddressText(line)) {
        target = line;
        viaIdent = true;
    }
    std::string sessionId;
    std::string headers;
    bool opened = false;
    for (int attempt = 0; attempt < 2 && !opened; ++attempt) {
        if (attempt == 1) {
            if (!viaIdent)
                break;
            // The address the server named did not answer: the host given, once.
            target = host;
        }
        opened = postForLine(target, port, secure, "/open/1", kMaxSessionId, sessionId, &headers) && !sessionId.empty()
            && sessionId.size() < kMaxSessionId;
        // Stops before the second attempt, and also discards a session id that arrived while the
        // connection was closing.
        if (m_interrupted.load() || m_owner.isClosing())
            return false;
    }
    if (!opened)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    m_host = target;
    m_port = port;
    m_secure = secure;
    m_sessionId = sessionId;
    m_sequence = 0;
    int32_t limit = pipelinedLimit(headers);
    // Without a usable header the limit stays at the 1 that resetSession set.
    if (limit > 0)
        m_maxPipelined = limit;
    // The wait for the first idle poll counts from the opening.
    m_lastResponseTime.store(now());
    return true;
}

int32_t RtmptTunnel::sendRequest(const std::string& command, const uint8_t* body, int32_t length)
{
    // While more requests wait than the server takes in a row.
    for (;;) {
        if (m_interrupted.load() || !hasSession())
            return -1;
        size_t waiting = pendingCount();
        // With a limit of 1, a post goes ahead while 0 or 1 requests are in m_pending and waits at
        // 2. The request being read is in m_current and does not count, so the wait ends as read
        // moves on.
        if (static_cast<int32_t>(waiting) <= maxPipelined())
            break;
        tapestry::sleepMs(kPollMs);
    }
    BusyFlagScope busy(m_lock, m_busy);
    std::string host;
    std::string path;
    int32_t port;
    bool secure;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Tested again because the session may have ended during the wait above.
        if (m_sessionId.empty())
            return -1;
        // For a session id "ABC" the paths run "/send/ABC/0", "/idle/ABC/1" and so on. The number
        // is used up even if the post fails.
        path = command + "/" + m_sessionId + "/" + std::to_string(m_sequence);
        ++m_sequence;
        host = m_host;
        port = m_port;
        secure = m_secure;
    }
    auto request = std::make_unique<Request>();
    request->client = newClient();
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        m_posting = request->client.get();
    }
    const bool posted = request->client->post(host, path, port, body, length, secure, m_contentType);
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        // Cleared in the same locked step that queues the request. A request that failed to post
        // is destroyed on return, and m_posting must not point to it then.
        m_posting = nullptr;
        if (posted)
            m_pending.push_back(std::move(request));
    }
    // The session ends here even when the post failed, so a read in progress leaves its loop and
    // returns 0.
    if (command == "/close") {
        std::lock_guard<std::mutex> guard(m_lock);
        m_sessionId.clear();
    }
    return posted ? length : -1;
}

// Gives 1 (the body's length) when posted, 0 while a request waits in m_pending, and -1 on
// failure.
int32_t RtmptTunnel::idle() { return pendingCount() == 0 ? sendRequest("/idle", &kZeroByte, 1) : 0; }

int32_t RtmptTunnel::read(uint8_t* buffer, int32_t max)
{
    while (hasSession()) {
        // Taking the flag also clears it: one interruption ends one read.
        if (m_interrupted.exchange(false))
            return -1;
        PlatformHttpClient* client = nullptr;
        bool firstByte = false;
        {
            std::lock_guard<std::mutex> guard(m_pendingLock);
            // The next response is started only after the previous one is used up, which keeps the
            // stream's bytes in order.
            if (!m_current && !m_pending.empty()) {
                m_current = std::move(m_pending.front());
                m_pending.pop_front();
            }
            if (m_current) {
                client = m_current->client.get();
                firstByte = m_current->firstByte;
            }
        }
        if (!client) {
            // Nothing to read. The owner is asked again on each turn, about every 20 ms, until a
            // request is queued.
            if (now() - m_lastResponseTime.load() >= m_pollInterval.load())
                m_owner.requestIdlePoll();
        } else if (firstByte) {
            uint8_t interval = 0;
            if (client->read(&interval, 1) != 1)
                return -1;
            // An interval byte of 65 gives 65 x 16 = 1040, rounded down to a multiple of 32: 1024
            // ms. Its low bit does not count towards the time; it is tested separately below.
            m_pollInterval.store(pollIntervalMs(interval));
            m_lastResponseTime.store(now());
            {
                std::lock_guard<std::mutex> guard(m_pendingLock);
                m_current->firstByte = false;
            }
            if ((interval & 1) == 0)
                return -1;
            continue;
        } else {
            int32_t got = client->read(buffer, max);
            if (got > 0)
                return got;
            // The end of this response.
            std::unique_ptr<Request> done;
            {
                std::lock_guard<std::mutex> guard(m_pendingLock);
                // Moved out so that the client is destroyed after the lock is released.
                done = std::move(m_current);
            }
            continue;
        }
        tapestry::sleepMs(kPollMs);
    }
    return 0;
}

void RtmptTunnel::interrupt()
{
    m_interrupted.store(true);
    std::lock_guard<std::mutex> guard(m_pendingLock);
    if (m_posting)
        m_posting->cancel();
    // Requests in m_pending are left alone, as no thread is blocked reading them.
    if (m_current)
        m_current->client->cancel();
}

void RtmptTunnel::close()
{
    if (hasSession()) {
        {
            std::lock_guard<std::mutex> guard(m_pendingLock);
            if (m_posting)
                m_posting->cancel();
            // Emptying the queue also lets the "/close" below pass the pipelining wait in
            // sendRequest.
            m_pending.clear();
        }
        m_owner.wakeWriter();
        // The end is told to the server; its answer is not read.
        const bool interrupted = m_interrupted.exchange(false);
        sendRequest("/close", &kZeroByte, 1);
        m_interrupted.store(interrupted);
    } else {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        if (m_posting)
            m_posting->cancel();
    }
    resetSession();
}

void RtmptTunnel::resetSession()
{
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        m_pending.clear();
        // Destroys the client that read uses outside the lock, so the receive thread must have
        // finished by now.
        m_current.reset();
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_host.clear();
    m_port = 0;
    m_secure = false;
    m_sequence = 0;
    m_maxPipelined = 1;
    m_sessionId.clear();
}

} // namespace mvmplus
