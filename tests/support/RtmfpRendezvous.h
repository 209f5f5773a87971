#pragma once

// A rendezvous server of the tests on a loopback UDP port, on a thread of its own: one endpoint of
// the flow library that accepts every client's connection flow and answers "connect" with
// "NetConnection.Connect.Success" (naming the object encoding the client asked for), keeps the
// peer ID and address of each client, answers "announce" (a client publishes a stream name) and
// "lookup" (the peer ID that announced the name, or null), and answers a hello that looks for a
// client's peer ID with a redirect to that client's address. With a lossy path, the redirect
// points at a relay of its own between the two clients, which drops, duplicates and reorders
// datagrams. With a relayed path, at a gate of its own before the client that drops every datagram
// sent from a client's own socket (the one its session with the rendezvous came from), so only
// what comes through a TURN relay passes (its answers go back to where the last passed one came
// from).

#include "runtime/rtmfp/FlowMessage.h"
#include "runtime/rtmfp/PeerIdentity.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/SendFlow.h"
#include "runtime/rtmp/CommandValues.h"
#include "tests/runtime/rtmfp/LoopbackHarness.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tapestry::test {

class RtmfpRendezvous {
public:
    enum class Path { kDirect, kLossy, kRelayed };

    explicit RtmfpRendezvous(Path path = Path::kDirect, uint32_t seed = 1)
        : m_path(path)
        , m_seed(seed)
    {
        m_node.listener.introduce = [this](const uint8_t* discriminator, uint32_t length, const NetAddress& from,
                                        NetAddress& to) { return introduce(discriminator, length, from, to); };
        if (m_node.fd >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~RtmfpRendezvous()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (auto& [flow, reply] : m_replies) {
            (void)flow;
            releaseObject(reply);
        }
    }
    RtmfpRendezvous(const RtmfpRendezvous&) = delete;
    RtmfpRendezvous& operator=(const RtmfpRendezvous&) = delete;

    bool running() const { return m_node.fd >= 0; }
    uint16_t port() const { return m_node.port; }
    std::string url() const { return "rtmfp://127.0.0.1:" + std::to_string(m_node.port) + "/app"; }

    // The commands heard, in order ("connect", "setPeerInfo", "announce", "lookup" ...).
    std::vector<std::string> commands() const
    {
        std::lock_guard<std::mutex> held(m_lock);
        return m_commands;
    }
    bool heard(const std::string& command) const
    {
        std::lock_guard<std::mutex> held(m_lock);
        return std::find(m_commands.begin(), m_commands.end(), command) != m_commands.end();
    }
    // The peer ID that announced the stream name ("" when none did).
    std::string publisherOf(const std::string& name) const
    {
        std::lock_guard<std::mutex> held(m_lock);
        auto found = m_announced.find(name);
        return found == m_announced.end() ? std::string() : found->second;
    }
    // Hellos answered with a redirect to a client.
    int introductions() const { return m_introductions.load(); }
    // Datagrams the gates let through towards a client, and dropped.
    int gatePassed() const { return m_passed.load(); }
    int gateBlocked() const { return m_blocked.load(); }
    // What the lossy relays did to the datagrams between clients.
    int relayDropped() const { return m_dropped.load(); }
    int relayDuplicated() const { return m_duplicated.load(); }
    int relayReordered() const { return m_reordered.load(); }

private:
    struct Client {
        std::string peerId;
        NetAddress address;
    };

    // Forwards datagrams to a client from anyone but the sockets of the rendezvous's clients, and
    // the client's answers back to the last sender it let through.
    class Gate {
    public:
        explicit Gate(uint16_t towards)
        {
            m_fdOutside = openLoopbackSocket(&portOutside);
            m_fdInside = openLoopbackSocket(&m_portInside);
            m_to = toSockaddr(LoopbackAddress(towards));
        }
        ~Gate()
        {
            ::close(m_fdOutside);
            ::close(m_fdInside);
        }
        void turn(const std::set<uint16_t>& blockedPorts)
        {
            uint8_t buffer[9000];
            for (int i = 0; i < 256; ++i) {
                sockaddr_in from {};
                socklen_t length = sizeof(from);
                ssize_t n
                    = ::recvfrom(m_fdOutside, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (n <= 0)
                    break;
                if (blockedPorts.count(ntohs(from.sin_port))) {
                    ++blocked;
                    continue;
                }
                m_returnTo = from;
                m_hasReturn = true;
                ++passed;
                ::sendto(m_fdInside, buffer, size_t(n), 0, reinterpret_cast<const sockaddr*>(&m_to), sizeof(m_to));
            }
            for (int i = 0; i < 256; ++i) {
                ssize_t n = ::recv(m_fdInside, buffer, sizeof(buffer), 0);
                if (n <= 0)
                    break;
                if (m_hasReturn)
                    ::sendto(m_fdOutside, buffer, size_t(n), 0, reinterpret_cast<const sockaddr*>(&m_returnTo),
                        sizeof(m_returnTo));
            }
        }

        uint16_t portOutside = 0;
        int passed = 0;
        int blocked = 0;

    private:
        int m_fdOutside = -1;
        int m_fdInside = -1;
        uint16_t m_portInside = 0;
        sockaddr_in m_to {};
        sockaddr_in m_returnTo {};
        bool m_hasReturn = false;
    };

    void run()
    {
        while (!m_stop) {
            m_node.turn();
            serve();
            for (auto& relay : m_relays) {
                relay->turn();
            }
            int dropped = 0, duplicated = 0, reordered = 0;
            for (auto& relay : m_relays) {
                dropped += relay->dropped;
                duplicated += relay->duplicated;
                reordered += relay->reordered;
            }
            m_dropped = dropped;
            m_duplicated = duplicated;
            m_reordered = reordered;
            if (!m_gates.empty()) {
                std::set<uint16_t> clientPorts;
                for (auto& [peerId, client] : m_clients) {
                    (void)peerId;
                    clientPorts.insert(client.address.port());
                }
                int passed = 0, blocked = 0;
                for (auto& [port, gate] : m_gates) {
                    (void)port;
                    gate->turn(clientPorts);
                    passed += gate->passed;
                    blocked += gate->blocked;
                }
                m_passed = passed;
                m_blocked = blocked;
            }
            ::usleep(300);
        }
    }

    // The messages of every client flow not handled yet, in the order of their first fragments.
    void serve()
    {
        for (RecordedFlow& recorded : m_node.listener.flows) {
            for (auto& [sequence, bytes] : recorded.messages) {
                if (!m_handled.insert({ recorded.flow, sequence }).second)
                    continue;
                handle(recorded.flow, bytes);
            }
        }
    }

    // A string argument: AMF0, or AMF3 behind the AMF0 switch marker (what a client with object
    // encoding 3 writes).
    static std::optional<std::string> textOf(const mvmplus::EncodedValue& value)
    {
        if (auto text = mvmplus::amf0String(value))
            return text;
        if (value.size() < 3 || value[0] != 0x11 || value[1] != 0x06)
            return std::nullopt;
        uint32_t header = 0;
        size_t at = 2;
        for (int i = 0; i < 4 && at < value.size(); ++i) {
            uint8_t byte = value[at++];
            if (i == 3) {
                header = (header << 8) | byte;
                break;
            }
            header = (header << 7) | (byte & 0x7f);
            if (!(byte & 0x80))
                break;
        }
        size_t length = header >> 1;
        if (!(header & 1) || at + length > value.size())
            return std::nullopt;
        return std::string(value.begin() + long(at), value.begin() + long(at + length));
    }

    void handle(ReceiveFlow* flow, const Bytes& framed)
    {
        auto view = flowmessage::parse(framed.data(), uint32_t(framed.size()));
        if (!view || (view->type != 20 && view->type != 17))
            return;
        const uint8_t* body = view->body;
        uint32_t length = view->length;
        // An AMF3 command starts with a 0 marker before its AMF0 values.
        if (view->type == 17) {
            if (!length)
                return;
            ++body;
            --length;
        }
        std::vector<mvmplus::EncodedValue> values;
        if (!mvmplus::splitAmf0Values(body, length, values, 8) || values.size() < 2)
            return;
        std::string name = mvmplus::amf0String(values[0]).value_or(std::string());
        double transaction = mvmplus::amf0Number(values[1]).value_or(0);
        {
            std::lock_guard<std::mutex> held(m_lock);
            m_commands.push_back(name);
        }
        Client* client = clientOf(flow);
        if (name == "connect") {
            double encoding = 0;
            if (values.size() > 2 && mvmplus::amf0IsObject(values[2])) {
                if (auto member = mvmplus::amf0Member(values[2], "objectEncoding"))
                    encoding = mvmplus::amf0Number(*member).value_or(0);
            }
            mvmplus::EncodedValue info;
            mvmplus::beginAmf0Object(info);
            mvmplus::writeAmf0Key(info, "level");
            mvmplus::writeAmf0String(info, "status");
            mvmplus::writeAmf0Key(info, "code");
            mvmplus::writeAmf0String(info, "NetConnection.Connect.Success");
            mvmplus::writeAmf0Key(info, "description");
            mvmplus::writeAmf0String(info, "Connection succeeded.");
            mvmplus::writeAmf0Key(info, "objectEncoding");
            mvmplus::writeAmf0Number(info, encoding);
            mvmplus::endAmf0Object(info);
            answer(flow, transaction, info);
        } else if (name == "announce" && values.size() > 3 && client) {
            if (auto stream = textOf(values[3])) {
                std::lock_guard<std::mutex> held(m_lock);
                m_announced[*stream] = client->peerId;
            }
            if (transaction != 0) {
                mvmplus::EncodedValue none;
                mvmplus::writeAmf0Null(none);
                answer(flow, transaction, none);
            }
        } else if (name == "lookup" && values.size() > 3) {
            std::string peer = publisherOf(textOf(values[3]).value_or(std::string()));
            mvmplus::EncodedValue found;
            if (peer.empty())
                mvmplus::writeAmf0Null(found);
            else
                mvmplus::writeAmf0String(found, peer);
            answer(flow, transaction, found);
        }
    }

    // "_result", the transaction, null and the value, on the flow that answers the client's.
    void answer(ReceiveFlow* flow, double transaction, const mvmplus::EncodedValue& value)
    {
        SendFlow*& reply = m_replies[flow];
        if (!reply) {
            FlowMetadata metadata(0, 0);
            reply = m_node.instance->openFlowInSession(flow, &metadata, 1 << 20, 7, &m_node.listener);
            if (!reply)
                return;
            reply->associateWith(flow);
        }
        mvmplus::EncodedValue values;
        mvmplus::writeAmf0String(values, "_result");
        mvmplus::writeAmf0Number(values, transaction);
        mvmplus::writeAmf0Null(values);
        values.insert(values.end(), value.begin(), value.end());
        Bytes framed;
        flowmessage::frame(20, 0, values.data(), uint32_t(values.size()), framed);
        writeMessage(reply, framed);
    }

    // The client whose session carries the flow, kept by the flow's far peer ID.
    Client* clientOf(ReceiveFlow* flow)
    {
        auto* identity = new EndpointIdentity();
        std::optional<std::string> peerId;
        if (identity->fromFlowPeer(flow) && identity->peerIdText())
            peerId = identity->peerIdText();
        releaseObject(identity);
        uint8_t storage[NetAddress::kStorage] = {};
        uint32_t length = sizeof(storage);
        if (!peerId || !flow->farAddress(storage, &length))
            return nullptr;
        Client& client = m_clients[*peerId];
        client.peerId = *peerId;
        client.address.assign(storage);
        return &client;
    }

    bool introduce(const uint8_t* discriminator, uint32_t length, const NetAddress& from, NetAddress& to)
    {
        auto* identity = new EndpointIdentity();
        std::string wanted;
        if (identity->parseDiscriminator(discriminator, length) && identity->peerIdText())
            wanted = identity->peerIdText();
        releaseObject(identity);
        auto found = m_clients.find(wanted);
        if (found == m_clients.end())
            return false;
        ++m_introductions;
        if (m_path == Path::kDirect)
            return to.copyFrom(&found->second.address);
        if (m_path == Path::kRelayed) {
            // One gate before each client that others look for.
            std::unique_ptr<Gate>& gate = m_gates[found->second.address.port()];
            if (!gate)
                gate = std::make_unique<Gate>(found->second.address.port());
            LoopbackAddress outside(gate->portOutside);
            return to.copyFrom(&outside);
        }
        // One relay for each initiator and the peer it looks for.
        auto key = std::make_pair(from.port(), found->second.address.port());
        auto& relay = m_relayFor[key];
        if (!relay) {
            m_relays.push_back(std::make_unique<LossyRelay>(key.first, key.second, m_seed + uint32_t(m_relays.size())));
            relay = m_relays.back().get();
        }
        LoopbackAddress facing(relay->portFacingA);
        return to.copyFrom(&facing);
    }

    Path m_path;
    uint32_t m_seed;
    LoopbackNode m_node;
    std::map<ReceiveFlow*, SendFlow*> m_replies;
    std::set<std::pair<ReceiveFlow*, uint64_t>> m_handled;
    std::map<std::string, Client> m_clients;
    std::vector<std::unique_ptr<LossyRelay>> m_relays;
    std::map<std::pair<uint16_t, uint16_t>, LossyRelay*> m_relayFor;
    std::map<uint16_t, std::unique_ptr<Gate>> m_gates;
    std::atomic<int> m_passed { 0 };
    std::atomic<int> m_blocked { 0 };
    mutable std::mutex m_lock;
    std::vector<std::string> m_commands;
    std::map<std::string, std::string> m_announced;
    std::atomic<int> m_introductions { 0 };
    std::atomic<int> m_dropped { 0 };
    std::atomic<int> m_duplicated { 0 };
    std::atomic<int> m_reordered { 0 };
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

} // namespace tapestry::test
