/*
 * Runs real RtmfpInstance objects against each other over loopback UDP sockets, all on the test's
 * own thread. A node is the platform for its instance: jobs the instance schedules are queued, and
 * each turn moves datagrams in, runs the queue and the timers, and flushes datagrams out. runUntil
 * gives the nodes turns until a condition holds, with an optional relay that loses, repeats and
 * reorders traffic between them. Nothing moves between turns, so a test that waits for something
 * must keep turning both ends.
 */
#pragma once

#include "TestFlows.h"
#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/RtmfpPlatform.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tapestry::test {

// A UDP socket on 127.0.0.1 with a kernel-chosen port, non-blocking.
inline int openLoopbackSocket(uint16_t* port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    // The port stays zero, which makes bind pick a free one; getsockname then overwrites the
    // structure with the port chosen.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    *port = ntohs(address.sin_port);
    // The socket has to be non-blocking, because the read loops below stop when a read fails and
    // would otherwise hang on an empty queue. On failure the result is -1 and *port is left as it
    // was.
    return fd;
}

// 127.0.0.1 and a port in the library's socket address layout.
class LoopbackAddress : public NetAddress {
public:
    explicit LoopbackAddress(uint16_t port)
    {
        // Total length, family, port with the high byte first, then the four address bytes.
        uint8_t storage[16]
            = { 16, NetAddress::kIPv4, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), 127, 0, 0, 1 };
        assign(storage);
    }
};

inline sockaddr_in toSockaddr(const NetAddress& address)
{
    sockaddr_in out {};
    out.sin_family = AF_INET;
    out.sin_port = htons(address.port());
    // Copies four bytes, so the address must be IPv4.
    std::memcpy(&out.sin_addr, address.addressBytes(), 4);
    return out;
}

inline int32_t loopClock()
{
    // The start is fixed by the first call and shared by every node in the process, so their times
    // can be compared. Milliseconds in an int32_t last for about 24 days.
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// One endpoint of ours on a real loopback UDP socket, driven by the test's loop: the host's side of
// the instance in miniature.
class LoopbackNode : public RtmfpPlatform {
public:
    LoopbackNode()
    {
        fd = openLoopbackSocket(&port);
        crypto = new CryptoAdapter(true, nullptr, nullptr);
        // The instance gets pointers to this node and to its listener and codec members, which are
        // already constructed at this point. The listener needs the instance in turn, so that link
        // is set afterwards.
        instance = new RtmfpInstance(this, &listener, crypto, &codec);
        listener.instance = instance;
        socketId = instance->addSocket(1);
    }
    ~LoopbackNode() override
    {
        dropJobs();
        releaseObject(instance);
        // Releasing the instance may schedule further jobs, so the queue is emptied again. The
        // crypto adapter goes after the instance that was built with it.
        dropJobs();
        releaseObject(crypto);
        if (fd >= 0)
            ::close(fd);
    }

    int32_t now() override { return loopClock(); }
    // Nothing to do here or in sendPending: every turn runs the due timers and flushes the socket
    // anyway.
    void timersChanged() override { }
    void sendPending(int32_t interface) override { (void)interface; }
    void schedule(int32_t type, RefCountedObject* job, int32_t argument) override
    {
        (void)argument;
        // The queue holds its own reference, since the instance may drop the object before the
        // next turn. turn() or dropJobs() gives it back.
        jobs.push_back({ type, retainObject(job) });
    }
    void instanceClosed() override { ++closedReports; }
    void sendDatagram(const uint8_t* data, uint32_t length, const NetAddress& destination, int32_t interface) override
    {
        (void)interface;
        sockaddr_in to = toSockaddr(destination);
        ::sendto(fd, data, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        // Counts attempts: the result of sendto is not looked at, and a datagram the system
        // refuses is lost as on a network.
        ++datagramsSent;
    }

    // One loop turn: read what arrived, run the jobs posted before, the due timers, and send.
    void turn()
    {
        uint8_t buffer[9000];
        // At most 256 datagrams a turn, so a busy peer cannot keep jobs, timers and sending from
        // their share.
        for (int i = 0; i < 256; ++i) {
            sockaddr_in from {};
            socklen_t fromLength = sizeof(from);
            ssize_t n = ::recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n <= 0)
                break;
            // The port is enough to rebuild the sender, as all peers are on 127.0.0.1.
            LoopbackAddress source(ntohs(from.sin_port));
            instance->receivePacket(
                buffer, static_cast<uint32_t>(n), source.storage(), source.sockaddrLength(), socketId);
        }
        std::vector<Job> turnJobs;
        // Running a job may schedule another, which would grow the vector being walked. With the
        // swap, new jobs land in the empty queue and wait for the next turn.
        turnJobs.swap(jobs);
        for (Job& job : turnJobs) {
            instance->runJob(job.type, job.job);
            releaseObject(job.job);
        }
        instance->runTimers();
        // A true result means there may be more to send, so flushing repeats until the socket is
        // idle or 256 rounds have passed.
        for (int i = 0; i < 256 && instance->flushInterface(socketId); ++i) { }
    }

    void dropJobs()
    {
        std::vector<Job> dropped;
        // Swapped out first, because releasing an object can lead to a new schedule() call while
        // the loop runs.
        dropped.swap(jobs);
        for (Job& job : dropped)
            releaseObject(job.job);
    }

    LoopbackAddress address() const { return LoopbackAddress(port); }
    // This endpoint's discriminator, as a peer asks for it.
    Bytes discriminator() const
    {
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        crypto->certificateDiscriminator(&crypto->certificate(), &bytes, &length);
        // The adapter hands over an allocated buffer, so the bytes are copied before it is freed
        // with the runtime's own function.
        Bytes out(bytes, bytes + length);
        tbgc::runtimeFree(bytes);
        return out;
    }

    // A queued entry owns one reference to its object.
    struct Job {
        int32_t type;
        RefCountedObject* job;
    };

    int fd = -1;
    uint16_t port = 0;
    CryptoAdapter* crypto = nullptr;
    // Held by value, so the listener and the codec outlive the instance, which is released in the
    // destructor's body.
    RecordingFlowListener listener;
    NetFlowMetadataCodec codec;
    RtmfpInstance* instance = nullptr;
    int32_t socketId = -1;
    std::vector<Job> jobs;
    int closedReports = 0;
    int datagramsSent = 0;
};

// A relay between two endpoints on loopback that drops, duplicates and reorders datagrams with a
// seeded generator: each side talks to the relay's socket that faces it as if it were the other.
class LossyRelay {
public:
    LossyRelay(uint16_t towardsA, uint16_t towardsB, uint32_t seed)
        : m_rng(seed)
    {
        // A sends to portFacingA and its datagrams leave from the socket facing B, so B sees
        // portFacingB as their source. B's answers to that port travel the same way back.
        m_fdA = openLoopbackSocket(&portFacingA);
        m_fdB = openLoopbackSocket(&portFacingB);
        m_a = toSockaddr(LoopbackAddress(towardsA));
        m_b = toSockaddr(LoopbackAddress(towardsB));
    }
    ~LossyRelay()
    {
        ::close(m_fdA);
        ::close(m_fdB);
    }

    void turn()
    {
        pump(m_fdA, m_fdB, m_b, m_heldToB);
        pump(m_fdB, m_fdA, m_a, m_heldToA);
    }

    // One roll per datagram is compared with these rates laid end to end: by default 0.03 is
    // dropped, 0.07 is held back if nothing is held yet, 0.12 is sent twice and 0.5 passes once.
    double dropRate = 0.05;
    double duplicateRate = 0.04;
    double reorderRate = 0.05;
    uint16_t portFacingA = 0;
    uint16_t portFacingB = 0;
    int dropped = 0;
    int duplicated = 0;
    int reordered = 0;

private:
    void pump(int from, int out, const sockaddr_in& to, std::vector<uint8_t>& held)
    {
        uint8_t buffer[9000];
        std::uniform_real_distribution<double> chance(0, 1);
        for (int i = 0; i < 256; ++i) {
            ssize_t n = ::recv(from, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            auto send = [&](const uint8_t* bytes, size_t length) {
                ::sendto(out, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
            };
            double roll = chance(m_rng);
            if (roll < dropRate) {
                ++dropped;
                continue;
            }
            if (roll < dropRate + reorderRate && held.empty()) {
                held.assign(buffer, buffer + n);
                ++reordered;
                continue;
            }
            send(buffer, static_cast<size_t>(n));
            if (roll < dropRate + reorderRate + duplicateRate) {
                send(buffer, static_cast<size_t>(n));
                ++duplicated;
            }
            // The held datagram follows the next one that gets through in the same direction,
            // which swaps their order. Without later traffic it stays here, so a test relies on
            // the endpoints sending again.
            if (!held.empty()) {
                send(held.data(), held.size());
                held.clear();
            }
        }
    }

    // A seed fixes the sequence of rolls, but which datagram meets which roll still depends on
    // timing.
    std::mt19937 m_rng;
    int m_fdA = -1;
    int m_fdB = -1;
    sockaddr_in m_a {};
    sockaddr_in m_b {};
    // One slot for each direction; an empty vector means nothing is held.
    std::vector<uint8_t> m_heldToB;
    std::vector<uint8_t> m_heldToA;
};

// Turns every node (and relay) until the condition holds or the time runs out; whether it held.
inline bool runUntil(const std::vector<LoopbackNode*>& nodes, const std::function<bool()>& done, int32_t limitMs,
    LossyRelay* relay = nullptr)
{
    int32_t until = loopClock() + limitMs;
    // The condition is tested before the first turn and ahead of the time limit, so one that
    // already holds costs no turn, and one met by the last turn still counts.
    while (!done()) {
        if (loopClock() > until)
            return false;
        for (LoopbackNode* node : nodes)
            node->turn();
        if (relay)
            relay->turn();
        ::usleep(200);
    }
    return true;
}

// A user flow (metadata value 5) from one node to another, once its session opened within 10 s;
// null otherwise. The caller takes the flow.
inline SendFlow* openLoopbackFlow(LoopbackNode& from, LoopbackNode& to, uint32_t bufferLimit, int32_t priority)
{
    IndexedList addresses(retainCallback, releaseCallback);
    auto* address = new NetAddress();
    LoopbackAddress target(to.port);
    // The list shares ownership by reference count, so it needs an object on the heap; the target
    // on the stack serves just as the source of the copy.
    address->copyFrom(&target);
    addresses.append(address);
    releaseObject(address);
    Bytes discriminator = to.discriminator();
    FlowMetadata metadata(1, 5);
    SendFlow* flow = from.instance->openSessionWithDiscriminator(&addresses, from.socketId, discriminator.data(),
        static_cast<uint32_t>(discriminator.size()), &metadata, bufferLimit, priority, &from.listener);
    std::vector<LoopbackNode*> nodes { &from, &to };
    if (flow
        && runUntil(
            nodes, [&] { return flow->session() && flow->session()->isOpen(); }, 10000))
        return flow;
    releaseObject(flow);
    return nullptr;
}

} // namespace tapestry::test
