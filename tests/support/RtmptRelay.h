#pragma once

// An HTTP tunnel relay on loopback for tests: it answers the tunnel's requests ("/open/1" opens a TCP
// connection to the target RTMP server and names the session; "/send/ID/N" writes the request's body
// there; "/idle/ID/N" only polls; "/close/ID/N" ends the session) and gives every answer the interval
// byte 0x01 followed by the bytes the target sent meanwhile (waiting up to 30 ms for some). A request
// numbered above the next one waits up to 200 ms for those before it (a client whose numbers skip
// loses that much), so that requests carried on several connections are answered in order. Once the
// target has closed, and for an ident2 request, the answer is 404.

#include "tests/platform/host/net/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tapestry::test {

class RtmptRelay {
public:
    explicit RtmptRelay(int targetPort)
        : m_targetPort(targetPort)
        , m_server(
              std::make_unique<LoopbackHttpServer>([this](const HttpRequestSeen& request) { return answer(request); }))
    {
    }
    ~RtmptRelay()
    {
        // The server's threads end first: then nothing uses the sessions.
        m_server.reset();
        for (auto& [id, session] : m_sessions)
            if (session->fd >= 0)
                ::close(session->fd);
    }
    RtmptRelay(const RtmptRelay&) = delete;
    RtmptRelay& operator=(const RtmptRelay&) = delete;

    int port() const { return m_server->port(); }
    // The request paths in the order they came.
    std::vector<std::string> paths() const
    {
        std::vector<std::string> out;
        for (const HttpRequestSeen& request : m_server->requests())
            out.push_back(request.target);
        return out;
    }

private:
    struct Session {
        int fd = -1;
        int next = -1; // the number of the request to answer next (-1: the first one sets it)
        bool ended = false; // the target closed: later requests are answered 404
    };

    static HttpReply reply(int status, const std::string& body)
    {
        HttpReply made = HttpReply::make(status, body, "Content-Type: application/x-fcs\r\n");
        made.keepAlive = true;
        return made;
    }

    HttpReply answer(const HttpRequestSeen& request)
    {
        const std::string& path = request.target;
        if (path == "/open/1") {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(m_targetPort));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
                ::close(fd);
                return reply(503, "");
            }
            std::lock_guard<std::mutex> guard(m_lock);
            const std::string id = "R" + std::to_string(++m_count);
            m_sessions[id] = std::make_unique<Session>();
            m_sessions[id]->fd = fd;
            return reply(200, id + "\n");
        }
        // "/command/ID/N"
        const size_t first = path.find('/', 1);
        const size_t second = first == std::string::npos ? first : path.find('/', first + 1);
        if (second == std::string::npos)
            return reply(404, "");
        const std::string command = path.substr(0, first);
        const std::string id = path.substr(first + 1, second - first - 1);
        const int number = std::atoi(path.c_str() + second + 1);
        std::unique_lock<std::mutex> guard(m_lock);
        auto found = m_sessions.find(id);
        if (found == m_sessions.end())
            return reply(404, "");
        Session& session = *found->second;
        if (session.next < 0)
            session.next = number;
        m_turn.wait_for(guard, std::chrono::milliseconds(200), [&] { return session.next >= number; });
        if (session.ended)
            return reply(404, "");
        std::string body(1, '\x01');
        if (command == "/send" && !request.body.empty())
            ::send(session.fd, request.body.data(), request.body.size(), MSG_NOSIGNAL);
        if (command == "/close") {
            ::close(session.fd);
            session.fd = -1;
        } else {
            session.ended = !collect(session.fd, body);
        }
        session.next = std::max(session.next, number + 1);
        m_turn.notify_all();
        return reply(200, body);
    }

    // What the target sent: up to 30 ms for the first bytes, then what follows at once. False once
    // the target has closed.
    static bool collect(int fd, std::string& out)
    {
        int waitMs = 30;
        char buffer[65536];
        for (;;) {
            pollfd wait { fd, POLLIN, 0 };
            if (::poll(&wait, 1, waitMs) <= 0)
                return true;
            ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
            if (got <= 0)
                return false;
            out.append(buffer, static_cast<size_t>(got));
            waitMs = 0;
        }
    }

    int m_targetPort;
    std::mutex m_lock;
    std::condition_variable m_turn;
    std::map<std::string, std::unique_ptr<Session>> m_sessions;
    int m_count = 0;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

} // namespace tapestry::test
