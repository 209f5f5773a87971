/*
 * Serves TCP connections one after another on a background thread, so a client that has not
 * finished its request holds up the next. The socket already listens when the constructor returns
 * with a non-zero port, so a test can connect at once. Results can be read while the thread runs:
 * the count is atomic and the requests are behind a mutex.
 */
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tapestry {

// A socket policy server on a free loopback port, run by the test: each connection's request (up to
// its NUL) is recorded, then the reply is sent; with closeAfter the connection closes, otherwise it
// stays open until the server stops. An empty reply sends nothing (a server that never answers).
class PolicyServer {
public:
    explicit PolicyServer(std::string reply, bool closeAfter = true)
        : m_reply(std::move(reply))
        , m_closeAfter(closeAfter)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The address's port is still 0, which lets the system choose a free one; getsockname then
        // reads it back. If a step fails, port stays 0 and no thread starts.
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(m_listener, 8) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }

    ~PolicyServer() { stop(); }
    PolicyServer(const PolicyServer&) = delete;
    PolicyServer& operator=(const PolicyServer&) = delete;

    // Joins before closing anything, so the thread never works on a closed descriptor. A second
    // call, such as the destructor's after an explicit stop, finds nothing left to do.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_open)
            ::close(fd);
        m_open.clear();
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
    }

    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    // Counted on accept, before the request is read, so it can be ahead of the number of requests.
    int32_t connections() const { return m_connections.load(); }

    // A port nothing listens on (a listener's, closed again).
    static int32_t freePort()
    {
        PolicyServer probe("");
        int32_t free = probe.port;
        probe.stop();
        return free;
    }

    int32_t port = 0;

private:
    void run()
    {
        while (!m_stop) {
            pollfd wait = { m_listener, POLLIN, 0 };
            // The 20 ms timeout brings the loop back to m_stop; a blocking accept would keep
            // stop() waiting in its join.
            if (::poll(&wait, 1, 20) != 1)
                continue;
            int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++m_connections;
            std::string request;
            char c;
            while (!m_stop) {
                pollfd in = { fd, POLLIN, 0 };
                if (::poll(&in, 1, 20) != 1)
                    continue;
                // Ends at the NUL, when the client closes, or on an error. What came so far is
                // recorded in each case, even if empty.
                if (::recv(fd, &c, 1, 0) != 1 || c == 0)
                    break;
                request += c;
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
            }
            size_t sent = 0;
            while (sent < m_reply.size()) {
                // send may take only part of the reply, hence the loop. MSG_NOSIGNAL turns a
                // client that has gone into an error return instead of a signal that would end the
                // test process.
                ssize_t n = ::send(fd, m_reply.data() + sent, m_reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            if (m_closeAfter)
                ::close(fd);
            else
                m_open.push_back(fd);
        }
    }

    std::string m_reply;
    bool m_closeAfter;
    int m_listener = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<int32_t> m_connections { 0 };
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    // Needs no lock: the thread adds to it, and stop() reads it only after the join.
    std::vector<int> m_open;
};

} // namespace tapestry
