#pragma once

#include "runtime/foundation/platform/PlatformEvent.h"
#include "runtime/foundation/platform/TSafeThread.h"
#include "runtime/net/HttpHeaders.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tapestry {

class ASyncPlayer;
class StreamClientSocket;
class HttpResponseReader;

// The host's proxy settings as the runtime's own clients ask them: the proxy of a connection to the
// host (ASCII), or false to connect directly. Set by the platform once per process (a lock guards
// the hook; a change replaces it); none set: every connection goes direct.
using SystemProxyLookup
    = std::function<bool(const std::string& host, bool secure, std::string& proxyHost, int32_t& proxyPort)>;
void setSystemProxyLookup(SystemProxyLookup lookup);
bool systemProxyFor(const std::string& host, bool secure, std::string& proxyHost, int32_t& proxyPort);
// The host's cookie store as the runtime's own clients ask it: the value of a Cookie header for a
// request of the player to the URL (empty: no cookie). The store that keeps the player's cookies
// installs it; none set: no cookie goes out.
using HttpCookieLookup = std::function<std::string(ASyncPlayer* player, const std::string& url)>;
void setHttpCookieLookup(HttpCookieLookup lookup);
std::string httpCookiesFor(ASyncPlayer* player, const std::string& url);

// A small HTTP/1.1 client over a socket of its own (TLS for a secure server), for the two callers that
// do not load through URL streams: a file upload (the streamed mode: a request whose body is assembled
// in memory, sent by a worker thread while the owner polls the status, the bytes written and the
// response) and the RTMP tunnel (the blocking mode: a POST, then reads of its response, from the
// caller's thread). A plain request goes through the host's HTTP proxy when the settings give one; a
// secure one always goes direct.
class PlatformHttpClient {
public:
    static constexpr const char* kDefaultUserAgent
        = "Mozilla/5.0 (iOS; U; en) AppleWebKit/533.19.4 (KHTML, like Gecko) VexorORB/23.0";
    static constexpr const char* kVersionHeader = "23,0,0,162";
    // A blocking read gives up after this long without data (on the player's clock).
    static constexpr int32_t kReadTimeoutMs = 10000;
    // Streamed responses are collected this many bytes at a time.
    static constexpr int32_t kResponseChunk = 1023;
    // A streamed response body longer than this fails the stream.
    static constexpr size_t kMaxResponseBody = 16u << 20;

    // With event, the blocking operations are made mutually exclusive between threads.
    PlatformHttpClient(ASyncPlayer* player, bool withEvent);
    // Closes.
    ~PlatformHttpClient();
    PlatformHttpClient(const PlatformHttpClient&) = delete;
    PlatformHttpClient& operator=(const PlatformHttpClient&) = delete;

    // Any thread: makes a blocking exchange in progress (or the next one) fail at once; the client
    // must still be closed.
    void cancel();
    // Ends any exchange (waiting for a blocking one in progress on another thread, which it makes
    // return) and frees the request; the client can be used again after setServer.
    void close();
    int32_t setServer(const std::string& host, int32_t port, bool secure);
    void setCookies(bool on) { m_cookies = on; }
    void setUserAgent(const std::string& userAgent) { m_userAgent = userAgent; }

    // The response's status: 0 before a head has come, -1 after a stream error.
    int32_t getStatus() const { return m_status.load(); }
    // Each response header as name, ": ", value and CR LF.
    std::string responseHeaderText() const;
    std::string redirectLocation() const;
    // The text received in the streamed mode.
    std::string responseBody() const;

    // ---- the streamed mode ----
    // Prepares a request for the path on the server with the content type (the header text's first
    // line) and the further header lines; false when the URL, a header or the user agent cannot be
    // sent.
    bool openRequest(
        const std::string& path, const std::string& headerText, int32_t contentLength, const std::string& method);
    // Copies the bytes after those appended before: 1; 0 when they would run past the content length.
    int32_t appendBody(const uint8_t* bytes, int32_t count);
    // 0 when the request was started; 1 when it could not be (the client is then closed).
    int32_t send();
    // The body bytes written so far.
    int32_t getBytesWritten() const { return m_bytesWritten.load(); }

    // ---- the blocking mode (the client must have its event) ----
    bool post(const std::string& host, const std::string& path, int32_t port, const uint8_t* body, int32_t count,
        bool secure, const std::string& contentType);
    // Bytes of the response body, or -1 at its end, on failure, or after 10 s without data.
    int32_t read(uint8_t* buffer, int32_t size);

private:
    static int streamThreadMain(void* self);
    void runStream();
    // Connects (through the proxy for a plain request), runs the TLS handshake for a secure one, and
    // writes the request, counting the body bytes written.
    bool connectAndWrite(const std::string& host, int32_t port, bool secure, const std::string& target,
        const std::vector<std::string>& headerLines, const uint8_t* body, int32_t count);
    std::string requestTarget(const std::string& host, int32_t port, bool secure, const std::string& path) const;
    void takeHead();
    void releaseStream();

    ASyncPlayer* m_player;
    std::unique_ptr<PlatformEvent> m_event;
    std::string m_host;
    int32_t m_port = 0;
    bool m_secure = false;
    std::string m_userAgent = kDefaultUserAgent;
    bool m_cookies = true;
    std::atomic<int32_t> m_status { 0 };
    std::atomic<int32_t> m_bytesWritten { 0 };
    std::atomic<bool> m_closing { false };
    std::atomic<bool> m_cancelled { false };
    std::atomic<bool> m_responsePending { false };

    // The prepared request: method, path and header lines; the body buffer and the count in it.
    std::string m_method;
    std::string m_path;
    std::vector<std::string> m_headerLines;
    std::vector<uint8_t> m_body;
    int32_t m_bodyCount = 0;
    bool m_requestOpen = false;

    std::unique_ptr<StreamClientSocket> m_socket;
    std::unique_ptr<HttpResponseReader> m_reader;
    // Body bytes decoded but not yet read (the blocking mode).
    std::string m_unread;
    size_t m_unreadAt = 0;

    mutable std::mutex m_lock; // the response fields below, written by the stream's worker
    HttpHeaders m_responseHeaders;
    std::string m_location;
    std::string m_responseBody;

    TSafeThread m_thread;
    bool m_threadStarted = false;
};

// Keeps one holder at a time: constructed, it waits (20 ms sleeps, the lock released) while the flag
// is set, then sets it; destroyed, it clears it.
class BusyFlagScope {
public:
    BusyFlagScope(std::mutex& lock, bool& flag);
    ~BusyFlagScope();
    BusyFlagScope(const BusyFlagScope&) = delete;
    BusyFlagScope& operator=(const BusyFlagScope&) = delete;

private:
    std::mutex& m_lock;
    bool& m_flag;
};

} // namespace tapestry
