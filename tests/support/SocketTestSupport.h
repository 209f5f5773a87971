/*
 * Lets socket tests run against real loopback connections in one process, with no player behind
 * them. A test gives its sockets the stub player, wraps the socket class under test in the
 * recorder, and connects it to the listener's port. It then calls waitUntil with a step that
 * drives the sockets, until the recorder's events or received bytes show the expected outcome. The
 * recorder has no locking, so its callbacks and the test's checks belong on one thread.
 */
#pragma once

#include "runtime/foundation/platform/ListenSocket.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/SocketAddress.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tapestry {

// A player that only answers what sockets ask of it.
class SocketTestPlayer final : public ASyncPlayer {
public:
    // There is no queue here: a message is disposed of at once and never delivered.
    void enqueueAsyncMessage(NetworkASyncMessageImpl* message) override { message->dispose(); }
    void dropAsyncMessagesOfClosingPlayer() override { }
    int32_t getTimerMillis() override { return 0; }
    bool isClosing() override { return false; }
    int32_t contentVersion() override { return version; }
    int32_t apiLevel() override { return level; }

    int32_t version = 10;
    int32_t level = 58;
};

// A socket class that records what it reports.
template <typename Base> class RecordingSocket final : public Base {
public:
    using Base::Base;
    void onConnect(bool failed) override { events.push_back(failed ? "connect-failed" : "connect"); }
    void onClose() override { events.push_back("close"); }
    void onDataReceived(int32_t kind, const unsigned char* data, int32_t length) override
    {
        // Chunks of kind 0 are joined, so tests see the byte stream whatever its split; another
        // kind leaves only an "error" event.
        if (kind == 0)
            received.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        else
            events.push_back("error");
    }
    bool has(const std::string& event) const
    {
        for (const std::string& e : events) {
            if (e == event)
                return true;
        }
        return false;
    }

    std::vector<std::string> events;
    std::string received;
};

// Calls step until done answers true or about five seconds of real time have passed.
inline bool waitUntil(const std::function<bool()>& done, const std::function<void()>& step = nullptr)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (step)
            step();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A last check, without a step, catches a condition that came true during the final sleep.
    return done();
}

// A listening socket on a free loopback port.
struct LoopbackListener {
    explicit LoopbackListener(const char* host = "127.0.0.1", int backlog = 16)
    {
        AddressInfoHolder holder;
        addrinfo* entry = resolveAddress(holder, host, 0, AI_NUMERICHOST, AF_UNSPEC, SOCK_STREAM, IPPROTO_TCP);
        if (entry && listenSocketBind(socket, entry))
            listenSocketListen(socket, backlog);
        port = socket.localPort();
    }
    // The handle leaves its descriptor open: the listener closes it.
    ~LoopbackListener() { socket.close(); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    // The next connection, or -1 after a second.
    int accept()
    {
        pollfd wait = { socket.fd, POLLIN, 0 };
        if (poll(&wait, 1, 1000) != 1)
            return -1;
        return listenSocketAccept(socket);
    }

    ListenSocket socket;
    int32_t port = 0;
};

// The kernel lists each address as 32 hex digits without colons, so ::1 is 31 zeros and a 1. If
// the file can't be opened, the answer is false.
inline bool hasIpv6Loopback()
{
    std::ifstream interfaces("/proc/net/if_inet6");
    std::string line;
    while (std::getline(interfaces, line)) {
        if (line.rfind("00000000000000000000000000000001", 0) == 0)
            return true;
    }
    return false;
}

} // namespace tapestry
