#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: one thread accepts connections on a
// port of its own, a thread per connection reads each request whole (head and Content-Length body),
// records its bytes and the connection it came on, and answers what the handler returns (called on
// that thread), then closes the connection (or keeps it for the next request when the handler says
// so), or sends a reply in part and resets the connection, or pauses in the middle of a reply (a slow
// body). Every wait is bounded: the thread polls with a timeout and stops when the server is destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tapestry::test {

struct HttpRequestSeen {
    std::string bytes; // the whole request as received
    std::string method;
    std::string target; // the request line's target (an absolute URL through a proxy)
    std::string body;
    // The connection it came on, numbered from 1 in the order the server accepted them.
    int connection = 0;
    // The value of the first header of that name (case-insensitive), empty when none.
    std::string header(const char* name) const
    {
        size_t length = std::strlen(name);
        size_t start = bytes.find("\r\n");
        while (start != std::string::npos) {
            start += 2;
            size_t end = bytes.find("\r\n", start);
            if (end == std::string::npos || end == start)
                break;
            if (end - start > length && bytes[start + length] == ':'
                && strncasecmp(bytes.c_str() + start, name, length) == 0) {
                size_t value = bytes.find_first_not_of(' ', start + length + 1);
                return bytes.substr(value, end - value);
            }
            start = end;
        }
        return {};
    }
    bool hasHeader(const char* name) const { return !header(name).empty(); }
};

struct HttpReply {
    // The whole response as sent (status line, headers, body); built by the helpers below.
    std::string bytes;
    // Sends only this many bytes of the response, then resets the connection (0: all of it).
    size_t resetAfter = 0;
    // Keeps the connection for another request.
    bool keepAlive = false;
    // A slow body: after this many bytes of the response, the rest waits `pauseMs` (0: no pause).
    size_t pauseAfter = 0;
    int pauseMs = 0;
    // When given, the pause also ends as soon as this answers true (asked from the server's thread).
    std::function<bool()> resumeWhen;
    // A body made as it goes (an endless one, or one dribbled a byte at a time): after `bytes`, each
    // piece this fills is sent while it answers true (asked from the server's thread, which may wait
    // in it); the connection closes when it answers false or the client goes.
    std::function<bool(std::string& piece)> more;

    static HttpReply make(int status, const std::string& body, const std::string& headers = "")
    {
        HttpReply reply;
        reply.bytes = "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: " + std::to_string(body.size())
            + "\r\n" + headers + "\r\n" + body;
        return reply;
    }
};

class LoopbackHttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequestSeen&)>;

    explicit LoopbackHttpServer(Handler handler)
        : m_handler(std::move(handler))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int yes = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(m_listener, 64) != 0)
            std::abort();
        socklen_t size = sizeof(address);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackHttpServer()
    {
        m_stop.store(true);
        m_thread.join();
        ::close(m_listener);
    }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::vector<HttpRequestSeen> requests() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests;
    }

private:
    void serve()
    {
        while (!m_stop.load()) {
            pollfd wait { m_listener, POLLIN, 0 };
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            // Each connection is served by a thread of its own, so that a kept one blocks no other.
            int number = static_cast<int>(m_connections.size()) + 1;
            m_connections.emplace_back([this, connection, number] {
                while (!m_stop.load() && answer(connection, number)) { }
                ::close(connection);
            });
        }
        for (std::thread& connection : m_connections)
            connection.join();
    }
    // Reads one request and answers it; true when the connection stays for another.
    bool answer(int connection, int number)
    {
        std::string bytes;
        size_t headEnd = std::string::npos;
        size_t wanted = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        char buffer[65536];
        while (!m_stop.load() && std::chrono::steady_clock::now() < deadline) {
            if (headEnd != std::string::npos && bytes.size() >= headEnd + 4 + wanted)
                break;
            pollfd wait { connection, POLLIN, 0 };
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
            if (got <= 0)
                return false;
            bytes.append(buffer, static_cast<size_t>(got));
            if (headEnd == std::string::npos && (headEnd = bytes.find("\r\n\r\n")) != std::string::npos) {
                HttpRequestSeen head;
                head.bytes = bytes.substr(0, headEnd + 2);
                std::string length = head.header("Content-Length");
                wanted = length.empty() ? 0 : std::strtoul(length.c_str(), nullptr, 10);
            }
        }
        if (headEnd == std::string::npos)
            return false;
        HttpRequestSeen seen;
        seen.bytes = bytes;
        seen.connection = number;
        size_t space = bytes.find(' ');
        seen.method = bytes.substr(0, space);
        seen.target = bytes.substr(space + 1, bytes.find(' ', space + 1) - space - 1);
        seen.body = bytes.substr(headEnd + 4);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_requests.push_back(seen);
        }
        HttpReply reply = m_handler(seen);
        size_t length = reply.resetAfter ? reply.resetAfter : reply.bytes.size();
        for (size_t sent = 0; sent < length && !m_stop.load();) {
            size_t upTo = length;
            if (reply.pauseMs > 0 && sent == reply.pauseAfter) {
                auto resume = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.pauseMs);
                while (!m_stop.load() && std::chrono::steady_clock::now() < resume
                    && !(reply.resumeWhen && reply.resumeWhen()))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } else if (reply.pauseMs > 0 && sent < reply.pauseAfter) {
                upTo = std::min(length, reply.pauseAfter);
            }
            ssize_t put = ::send(connection, reply.bytes.data() + sent, upTo - sent, MSG_NOSIGNAL);
            if (put <= 0)
                return false;
            sent += static_cast<size_t>(put);
        }
        if (reply.more) {
            // A client that stops reading must not hold the thread past the server's end.
            timeval wait { 0, 100000 };
            ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
            for (std::string piece; !m_stop.load() && reply.more(piece); piece.clear()) {
                for (size_t sent = 0; sent < piece.size() && !m_stop.load();) {
                    ssize_t put = ::send(connection, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
                    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        continue;
                    if (put <= 0)
                        return false;
                    sent += static_cast<size_t>(put);
                }
            }
            return false;
        }
        if (reply.resetAfter) {
            linger reset { 1, 0 };
            ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
            return false;
        }
        return reply.keepAlive;
    }

    Handler m_handler;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    mutable std::mutex m_lock;
    std::vector<HttpRequestSeen> m_requests;
    std::vector<std::thread> m_connections;
    std::thread m_thread;
};

} // namespace tapestry::test
