#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace tapestry {
class ASyncPlayer;
class PlatformHttpClient;
} // namespace tapestry

namespace mvmplus {

// What the HTTP tunnel asks of the RTMP connection it carries.
class RtmptTunnelOwner {
public:
    // True once the connection closes: an open in progress gives up.
    virtual bool isClosing() = 0;
    // The poll interval has passed with no request waiting: the connection's write thread is to post
    // an idle request (it calls idle).
    virtual void requestIdlePoll() = 0;
    // Wakes the connection's write thread.
    virtual void wakeWriter() = 0;
    // The player whose clock the tunnel reads (null: the runtime's clock).
    virtual tapestry::ASyncPlayer* tunnelPlayer() = 0;

protected:
    ~RtmptTunnelOwner() = default;
};

// The RTMP byte stream carried in HTTP POST requests and their responses: a session opened with
// "/open/1" (after "/lcs/ident2" names the server's own address), data sent with "/send", polls with
// "/idle", the end with "/close", each request numbered in the session. Each response's body begins
// with the interval byte, which sets how long the client waits before it polls. Requests are posted
// one at a time, from the write thread (send, idle) and the connect thread (open), and up to the
// server's pipelining limit may wait to be read by the receive thread.
class RtmptTunnel {
public:
    static constexpr int32_t kPollMs = 20;
    static constexpr size_t kMaxSessionId = 32;
    static constexpr size_t kMaxIdentReply = 40;

    explicit RtmptTunnel(RtmptTunnelOwner& owner);
    ~RtmptTunnel();
    RtmptTunnel(const RtmptTunnel&) = delete;
    RtmptTunnel& operator=(const RtmptTunnel&) = delete;

    // The Content-Type of every request.
    void setContentType(const std::string& type) { m_contentType = type; }

    // Opens a session (closing one before): true with a session id.
    bool open(const std::string& host, int32_t port, bool secure);
    // Posts the command ("/send", "/idle", "/close") with the body: the length, or -1.
    int32_t sendRequest(const std::string& command, const uint8_t* body, int32_t length);
    // An idle request when none is waiting: its result; 0 otherwise.
    int32_t idle();
    // The next bytes of the responses: a count, 0 when the session ended, -1 on failure, an even
    // interval byte or an interruption.
    int32_t read(uint8_t* buffer, int32_t max);
    // Ends the session ("/close") or an open in progress, and resets the tunnel.
    void close();
    // Any thread: a read blocked now or next returns -1, and an open in progress fails.
    void interrupt();

    // The pipelining limit an open response's header lines give (0: none); the poll interval an
    // interval byte sets, in ms ((byte AND 0xFE) x 16).
    static int32_t pipelinedLimit(const std::string& headerText);
    static int32_t pollIntervalMs(uint8_t interval) { return (interval * 16) & ~31; }

    bool hasSession() const;
    std::string sessionId() const;
    std::string host() const;
    int32_t sequence() const;
    int32_t maxPipelined() const;
    int32_t pollInterval() const { return m_pollInterval.load(); }
    size_t pendingCount() const;

private:
    struct Request {
        std::unique_ptr<tapestry::PlatformHttpClient> client;
        // The response's interval byte is still to be read.
        bool firstByte = true;
    };

    // Posts a request of the open sequence and reads its reply up to a line feed (at most limit
    // bytes): the line, or false.
    bool postForLine(const std::string& host, int32_t port, bool secure, const char* path, size_t limit,
        std::string& line, std::string* headers = nullptr);
    std::unique_ptr<tapestry::PlatformHttpClient> newClient();
    int32_t now();
    void resetSession();

    RtmptTunnelOwner& m_owner;
    mutable std::mutex m_lock; // the session fields
    bool m_busy = false;
    std::string m_host;
    int32_t m_port = 0;
    bool m_secure = false;
    int32_t m_sequence = 0;
    std::string m_sessionId;
    std::string m_contentType = "application/x-lcs";
    int32_t m_maxPipelined = 1;

    mutable std::mutex m_pendingLock; // the posted requests, the one being read, the one being posted
    std::deque<std::unique_ptr<Request>> m_pending;
    std::unique_ptr<Request> m_current;
    tapestry::PlatformHttpClient* m_posting = nullptr;

    std::atomic<int32_t> m_pollInterval { 0 };
    std::atomic<int32_t> m_lastResponseTime { 0 };
    std::atomic<bool> m_interrupted { false };
};

} // namespace mvmplus
