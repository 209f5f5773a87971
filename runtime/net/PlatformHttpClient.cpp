/*
 * Writes an HTTP request over a socket and decodes the answer, with process-wide hooks for proxy
 * and cookies. Streamed calls run in the order setServer, openRequest, appendBody, send; a worker
 * then does the exchange while the owner polls. In the blocking mode post writes the request and
 * read fetches the body. Both modes go through connectAndWrite and share one socket and one
 * reader, and close() stops whoever still uses them before it frees anything. m_lock guards the
 * response fields and the replacing of the socket; atomics carry the status and the stop flags.
 */
#include "runtime/net/PlatformHttpClient.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/StreamClientSocket.h"
#include "runtime/foundation/platform/TlsSocket.h"
#include "runtime/net/HttpResponseReader.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

constexpr int32_t kPollMs = 20;
constexpr int32_t kWriteWaitMs = 10000;
constexpr int32_t kHandshakeMs = 15000;
constexpr int32_t kWritePiece = 16384;
constexpr int32_t kReadPiece = 16384;

// One lock serves both hooks below.
std::mutex s_proxyLock;
SystemProxyLookup s_proxyLookup;
HttpCookieLookup s_cookieLookup;

// Printable ASCII (and tab): what a request line or header may carry.
bool sendable(const std::string& text)
{
    // The loop variable is unsigned so that bytes from 0x80 up compare as 128 and more, not as
    // negative numbers. CR and LF are refused here, which keeps a value from ending its header
    // line early.
    for (unsigned char c : text) {
        if (c >= 0x80 || (c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    }
    return true;
}

// For a host or a method: not empty, and without blanks or URL delimiters, so "example.com" passes
// and "a/b" does not. A text that starts with '[' skips the delimiter test, as an IPv6 literal
// such as "[::1]" needs its brackets.
bool sendableToken(const std::string& text)
{
    if (text.empty() || !sendable(text))
        return false;
    return text.find_first_of(" \t/?#@[]") == std::string::npos || text.front() == '[';
}

} // namespace

void setSystemProxyLookup(SystemProxyLookup lookup)
{
    std::lock_guard<std::mutex> guard(s_proxyLock);
    s_proxyLookup = std::move(lookup);
}

bool systemProxyFor(const std::string& host, bool secure, std::string& proxyHost, int32_t& proxyPort)
{
    // The hook runs with the lock held, so it must not call back into any of the hook functions
    // here: the mutex is not recursive.
    std::lock_guard<std::mutex> guard(s_proxyLock);
    if (!s_proxyLookup || !s_proxyLookup(host, secure, proxyHost, proxyPort))
        return false;
    // An answer without a host or with a port outside 1 to 65535 counts as no proxy, and the
    // connection goes direct.
    return !proxyHost.empty() && proxyPort > 0 && proxyPort <= 65535;
}

void setHttpCookieLookup(HttpCookieLookup lookup)
{
    std::lock_guard<std::mutex> guard(s_proxyLock);
    s_cookieLookup = std::move(lookup);
}

std::string httpCookiesFor(ASyncPlayer* player, const std::string& url)
{
    // The hook is copied under the lock and called after its release, so a slow cookie store holds
    // up no other caller, and replacing the hook meanwhile does not disturb this call.
    HttpCookieLookup lookup;
    {
        std::lock_guard<std::mutex> guard(s_proxyLock);
        lookup = s_cookieLookup;
    }
    return lookup ? lookup(player, url) : std::string();
}

PlatformHttpClient::PlatformHttpClient(ASyncPlayer* player, bool withEvent)
    : m_player(player)
    , m_thread(kThreadRoleFileUpload)
{
    // The event serves as a lock: signalled means free. It starts signalled so that the first wait
    // in post, read or close gets through.
    if (withEvent) {
        m_event = std::make_unique<PlatformEvent>(this);
        m_event->signal();
    }
}

PlatformHttpClient::~PlatformHttpClient() { close(); }

int32_t PlatformHttpClient::setServer(const std::string& host, int32_t port, bool secure)
{
    m_host = host;
    m_port = port;
    m_secure = secure;
    // With the body buffer empty, appendBody refuses bytes until openRequest has sized it again.
    m_body.clear();
    m_bodyCount = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_responseBody.clear();
    }
    m_status.store(0);
    return 1;
}

std::string PlatformHttpClient::responseHeaderText() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_responseHeaders.text();
}

std::string PlatformHttpClient::redirectLocation() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_location;
}

std::string PlatformHttpClient::responseBody() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_responseBody;
}

// The port is written out even when it is the default one. Nothing is put between port and path,
// so the path must bring its own leading slash, which connectAndWrite later searches for.
std::string PlatformHttpClient::requestTarget(
    const std::string& host, int32_t port, bool secure, const std::string& path) const
{
    return std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + path;
}

bool PlatformHttpClient::openRequest(
    const std::string& path, const std::string& headerText, int32_t contentLength, const std::string& method)
{
    if (m_closing.load())
        return false;
    // Cleared first, so that a refusal further down leaves no request open and send() will not
    // start.
    m_requestOpen = false;
    m_headerLines.clear();
    m_body.clear();
    m_bodyCount = 0;
    if (contentLength < 0)
        return false;
    // One byte more than the content length. With a length of 0 the buffer stays empty and
    // appendBody takes nothing.
    if (contentLength > 0)
        m_body.resize(static_cast<size_t>(contentLength) + 1);
    // The URL needs a network location, and a path that can go on the request line.
    const std::string requestPath = path.empty() ? "/" : path;
    if (!sendableToken(m_host) || m_port <= 0 || m_port > 65535 || !sendable(requestPath)
        || requestPath.find(' ') != std::string::npos || !sendableToken(method))
        return false;
    m_headerLines.push_back("Connection: Close");
    // The player's cookies for the URL, as its store gives them (a value that could end the header
    // line goes nowhere).
    if (m_cookies) {
        const std::string cookies = httpCookiesFor(m_player, requestTarget(m_host, m_port, m_secure, requestPath));
        if (!cookies.empty() && sendable(cookies))
            m_headerLines.push_back("Cookie: " + cookies);
    }
    // Unlike a bad cookie value, which is just left out, an unusable user agent refuses the whole
    // request.
    if (m_userAgent.empty() || !sendable(m_userAgent))
        return false;
    m_headerLines.push_back("User-Agent: " + m_userAgent);
    m_headerLines.push_back(std::string("x-lumen-version: ") + kVersionHeader);
    m_headerLines.push_back("Accept-Types: text/*");
    // The header text: its first line is the content type, each later line with a colon a header.
    size_t end = headerText.find_first_of("\r\n");
    const std::string type = headerText.substr(0, end);
    if (!type.empty()) {
        if (!sendable(type))
            return false;
        m_headerLines.push_back("Content-Type: " + type);
    }
    // CR and LF each end a line, so a CR LF pair yields an empty line that is skipped for want of
    // a colon. In "text/plain\r\nX-A: 1" the type ends at 10, the empty line starts at 11 and
    // "X-A: 1" at 12. The next end is found before any continue, so the loop always advances.
    while (end != std::string::npos) {
        size_t start = end + 1;
        end = headerText.find_first_of("\r\n", start);
        const std::string line = headerText.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ')
            value.erase(0, 1);
        // A line that has a colon but an empty name or value fails the request instead of being
        // dropped.
        if (name.empty() || value.empty() || !sendable(name) || !sendable(value)
            || name.find_first_of(" \t") != std::string::npos)
            return false;
        m_headerLines.push_back(name + ": " + value);
    }
    // This announces the declared length, while the worker writes the bytes actually appended, so
    // the caller has to append exactly this many before send().
    m_headerLines.push_back("Content-Length: " + std::to_string(contentLength));
    m_method = method;
    m_path = requestPath;
    m_requestOpen = true;
    return true;
}

int32_t PlatformHttpClient::appendBody(const uint8_t* bytes, int32_t count)
{
    if (count <= 0)
        return 1;
    // The buffer is one byte larger than the content length, so >= still lets the body fill up
    // exactly. For a length of 10 the size is 11: 8 bytes and then 2 are taken (10 < 11), but 8
    // and then 3 are refused.
    if (!bytes || m_body.empty() || static_cast<size_t>(m_bodyCount) + static_cast<size_t>(count) >= m_body.size())
        return 0;
    std::memcpy(m_body.data() + m_bodyCount, bytes, static_cast<size_t>(count));
    m_bodyCount += count;
    return 1;
}

int32_t PlatformHttpClient::send()
{
    // m_threadStarted stays set until close(), even when the worker has finished, so each further
    // send needs a close() and a new request first.
    if (m_closing.load() || !m_requestOpen || m_threadStarted) {
        close();
        return 1;
    }
    m_status.store(0);
    m_bytesWritten.store(0);
    // From here the worker reads the host, the header lines and the body without a lock. The owner
    // must leave them alone until close() has stopped it.
    m_threadStarted = m_thread.start(streamThreadMain, this, 0, "HttpClient", nullptr);
    if (!m_threadStarted) {
        close();
        return 1;
    }
    return 0;
}

int PlatformHttpClient::streamThreadMain(void* self)
{
    static_cast<PlatformHttpClient*>(self)->runStream();
    return 0;
}

bool PlatformHttpClient::connectAndWrite(const std::string& host, int32_t port, bool secure, const std::string& target,
    const std::vector<std::string>& headerLines, const uint8_t* body, int32_t count)
{
    std::string proxyHost;
    int32_t proxyPort = 0;
    const bool viaProxy = !secure && systemProxyFor(host, false, proxyHost, proxyPort);
    {
        // Made under the lock because cancel() and close() look at m_socket from other threads.
        std::lock_guard<std::mutex> guard(m_lock);
        m_socket = std::make_unique<StreamClientSocket>();
        m_reader = std::make_unique<HttpResponseReader>();
    }
    // Tested after the socket exists. A cancel() that came too early to find this socket had
    // already set its flag, and a later one finds the socket, so neither is lost.
    if (m_closing.load() || m_cancelled.load())
        return false;
    StreamClientSocket& socket = *m_socket;
    if (!socket.connect(viaProxy ? proxyHost : host, viaProxy ? proxyPort : port))
        return false;
    if (secure && socket.startTls(host, kHandshakeMs) != kTlsOk)
        return false;
    // Through a proxy the request line names the whole URL; directly, the path alone.
    const size_t pathAt = target.find('/', target.find("//") + 2);
    std::string head = m_method + " " + (viaProxy ? target : target.substr(pathAt)) + " HTTP/1.1\r\n";
    // The Host line leaves out the port when it is the scheme's own, 443 or 80; port 8080 gives
    // "Host: example.com:8080".
    const bool defaultPort = port == (secure ? 443 : 80);
    head += "Host: " + host + (defaultPort ? std::string() : ":" + std::to_string(port)) + "\r\n";
    for (const std::string& line : headerLines)
        head += line + "\r\n";
    head += "\r\n";
    if (socket.write(head.data(), static_cast<int32_t>(head.size()), kWriteWaitMs) < 0)
        return false;
    // Writing in pieces lets the owner watch the count grow: a body of 40000 bytes shows 16384,
    // 32768 and then 40000.
    for (int32_t at = 0; at < count;) {
        const int32_t piece = std::min(kWritePiece, count - at);
        if (socket.write(body + at, piece, kWriteWaitMs) < 0)
            return false;
        at += piece;
        m_bytesWritten.store(at);
    }
    return true;
}

// Takes m_lock itself, so the caller must not hold it.
void PlatformHttpClient::takeHead()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_responseHeaders = m_reader->headers();
    m_location = m_reader->location();
}

void PlatformHttpClient::runStream()
{
    if (!connectAndWrite(m_host, m_port, m_secure, requestTarget(m_host, m_port, m_secure, m_path), m_headerLines,
            m_body.data(), m_bodyCount)) {
        // The worker reports failure through the status alone. It must not call close(), which
        // waits for this very thread to end.
        m_status.store(-1);
        return;
    }
    std::vector<uint8_t> buffer(kReadPiece);
    std::string decoded;
    bool headTaken = false;
    while (!m_closing.load()) {
        // The short wait bounds how long a close can go unnoticed: 0 means nothing came yet, and
        // the loop tests m_closing again. A negative result ends the input, and the reader decides
        // in finish() whether the response was whole.
        int32_t got = m_socket->read(buffer.data(), kReadPiece, 100);
        if (got == 0)
            continue;
        HttpResponseReader::State state
            = got > 0 ? m_reader->feed(buffer.data(), static_cast<size_t>(got), decoded) : m_reader->finish();
        if (state == HttpResponseReader::State::Invalid) {
            m_status.store(-1);
            return;
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The text is taken a piece at a time; a piece ends at its first zero byte.
            for (size_t at = 0; at < decoded.size(); at += kResponseChunk) {
                const size_t length = std::min<size_t>(kResponseChunk, decoded.size() - at);
                const void* zero = std::memchr(decoded.data() + at, 0, length);
                m_responseBody.append(decoded.data() + at,
                    zero ? static_cast<size_t>(static_cast<const char*>(zero) - (decoded.data() + at)) : length);
            }
            decoded.clear();
            // Tested after appending, so a body of exactly the limit still passes.
            if (m_responseBody.size() > kMaxResponseBody) {
                m_status.store(-1);
                return;
            }
        }
        // The status shows once the bytes that came with the head are in the body.
        if (!headTaken && m_reader->headComplete()) {
            takeHead();
            headTaken = true;
        }
        // A status line whose head is cut off is no answer: the status waits for the whole head.
        if (headTaken && m_reader->status() != m_status.load() && m_status.load() != -1)
            m_status.store(m_reader->status());
        // Tested last, so a response that arrives whole in one read still publishes its head and
        // status.
        if (state == HttpResponseReader::State::Done)
            return;
    }
}

// Returns once the request is written; the response is left for read(). This mode sends just the
// Host, Content-Type and Content-Length lines, not the prepared ones of openRequest.
bool PlatformHttpClient::post(const std::string& host, const std::string& path, int32_t port, const uint8_t* body,
    int32_t count, bool secure, const std::string& contentType)
{
    if (m_closing.load())
        return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_responseHeaders.clear();
        m_location.clear();
    }
    if (m_event)
        m_event->wait(PlatformEvent::kWaitForever);
    bool posted = false;
    const std::string requestPath = path.empty() ? "/" : path;
    // m_closing is tested again because a close may have begun while this thread waited for the
    // event. A null body is accepted only with a count of 0.
    if (!m_closing.load() && sendableToken(host) && port > 0 && port <= 65535 && sendable(requestPath)
        && requestPath.find(' ') == std::string::npos && sendable(contentType) && count >= 0 && (body || !count)) {
        m_method = "POST";
        std::vector<std::string> lines;
        if (!contentType.empty())
            lines.push_back("Content-Type: " + contentType);
        lines.push_back("Content-Length: " + std::to_string(count));
        m_status.store(0);
        // Drops what was left undelivered of an earlier response, which read() would otherwise
        // hand out first.
        m_unread.clear();
        m_unreadAt = 0;
        posted
            = connectAndWrite(host, port, secure, requestTarget(host, port, secure, requestPath), lines, body, count);
        m_responsePending = posted;
    }
    if (m_event)
        m_event->signal();
    // Must follow the signal: close() waits for the same event and would block forever if this
    // thread still held it.
    if (!posted)
        close();
    return posted;
}

int32_t PlatformHttpClient::read(uint8_t* buffer, int32_t size)
{
    if (m_event)
        m_event->wait(PlatformEvent::kWaitForever);
    m_responsePending = false;
    auto clock = [this] { return m_player ? m_player->getTimerMillis() : getTimerMs(); };
    // Taken once per call, so the time limit runs from the start of this read.
    const int32_t start = clock();
    int32_t result = -1;
    std::vector<uint8_t> piece;
    while (m_socket && m_reader && !m_closing.load() && buffer && size > 0) {
        // Decoded bytes go out before the reader's state is looked at, so the tail of a finished
        // response is still delivered. With 1000 bytes waiting and a size of 300, four calls
        // return 300, 300, 300 and 100.
        if (m_unreadAt < m_unread.size()) {
            const size_t take = std::min(static_cast<size_t>(size), m_unread.size() - m_unreadAt);
            std::memcpy(buffer, m_unread.data() + m_unreadAt, take);
            m_unreadAt += take;
            result = static_cast<int32_t>(take);
            break;
        }
        m_unread.clear();
        m_unreadAt = 0;
        if (m_reader->state() == HttpResponseReader::State::Done
            || m_reader->state() == HttpResponseReader::State::Invalid)
            break;
        // A small caller buffer still lets up to 4096 raw bytes in; what does not fit the caller
        // waits in m_unread.
        piece.resize(static_cast<size_t>(std::max(size, 4096)));
        const int32_t got = m_socket->read(piece.data(), static_cast<int32_t>(piece.size()), 0);
        if (got != 0) {
            const bool hadHead = m_reader->headComplete();
            HttpResponseReader::State state
                = got > 0 ? m_reader->feed(piece.data(), static_cast<size_t>(got), m_unread) : m_reader->finish();
            if (m_reader->status() && state != HttpResponseReader::State::Invalid)
                m_status.store(m_reader->status());
            if (!hadHead && m_reader->headComplete())
                takeHead();
            if (state == HttpResponseReader::State::Invalid) {
                m_status.store(-1);
                break;
            }
            // Goes round again to hand out what was decoded, or to read on when the bytes held no
            // body data, as with part of the head.
            continue;
        }
        if (clock() - start > kReadTimeoutMs) {
            // With the socket gone, later reads return -1 at once instead of waiting again.
            releaseStream();
            break;
        }
        sleepMs(kPollMs);
    }
    if (m_event)
        m_event->signal();
    return result;
}

// The pointer is moved out under the lock, so cancel() cannot reach a socket that is being
// destroyed. The closing itself runs with the lock released.
void PlatformHttpClient::releaseStream()
{
    std::unique_ptr<StreamClientSocket> socket;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        socket = std::move(m_socket);
        m_reader.reset();
    }
    if (socket)
        socket->close();
}

void PlatformHttpClient::cancel()
{
    // Set before the lock is taken, as connectAndWrite relies on finding either the flag or a
    // cancelled socket. The flag stays set until close().
    m_cancelled.store(true);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_socket)
        m_socket->cancel();
}

void PlatformHttpClient::close()
{
    // A second caller returns at once, without waiting for the first to finish.
    if (m_closing.exchange(true))
        return;
    // A blocking exchange on another thread returns once its socket is cancelled.
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_socket)
            m_socket->cancel();
    }
    m_responsePending = false;
    if (m_event) {
        // Waits until a post or read on another thread has left, then frees the event again. The
        // socket was cancelled before this, otherwise the wait could last as long as their
        // exchange.
        m_event->wait(PlatformEvent::kWaitForever);
        m_event->signal();
    }
    if (m_threadStarted) {
        m_thread.stop(TSafeThread::kDestroyStopTimeoutMs);
        // The stop can run into its timeout, so this waits until the worker is really gone; it
        // still uses the socket, the reader and the body that are freed below.
        while (m_thread.isRunning())
            sleepMs(1);
        m_threadStarted = false;
    }
    releaseStream();
    m_requestOpen = false;
    m_headerLines.clear();
    m_body.clear();
    m_body.shrink_to_fit();
    m_bodyCount = 0;
    m_unread.clear();
    m_unreadAt = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_responseBody.clear();
    }
    // The flags fall last, when nothing of the old exchange is left. The status, response headers
    // and location are kept, so the owner can still read them after a close.
    m_cancelled.store(false);
    m_closing.store(false);
}

BusyFlagScope::BusyFlagScope(std::mutex& lock, bool& flag)
    : m_lock(lock)
    , m_flag(flag)
{
    // Test and set happen under one lock, so two waiters cannot both find the flag clear. A thread
    // that nests two scopes on the same flag waits forever.
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_flag) {
                m_flag = true;
                return;
            }
        }
        sleepMs(kPollMs);
    }
}

BusyFlagScope::~BusyFlagScope()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_flag = false;
}

} // namespace tapestry
