#pragma once

#include "FlowHeap.h"
#include "TestFlows.h"
#include "TestPlatform.h"
#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/PacketFraming.h"
#include "runtime/rtmfp/PeerIdentity.h"
#include "runtime/rtmfp/Session.h"

#include <memory>
#include <utility>
#include <vector>

namespace tapestry::test {

// One endpoint over a recording host whose clock the test sets; datagrams go where the test takes
// them.
struct Side {
    explicit Side(uint16_t port)
        : port(port)
    {
        crypto = new CryptoAdapter(true, nullptr, nullptr);
        instance = new RtmfpInstance(&platform, &listener, crypto, &codec);
        listener.instance = instance;
        socket = instance->addSocket(1);
        uint8_t storage[16]
            = { 16, NetAddress::kIPv4, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), 127, 0, 0, 1 };
        address.assign(storage);
    }
    ~Side()
    {
        platform.dropJobs();
        releaseObject(instance);
        platform.dropJobs();
        releaseObject(crypto);
    }

    // Jobs until none is left, due timers, and every send opportunity.
    void settle()
    {
        for (int i = 0; i < 64 && platform.runTurn(instance) > 0; ++i) { }
        instance->runTimers();
        for (int i = 0; i < 256 && instance->flushInterface(socket); ++i) { }
        for (int i = 0; i < 64 && platform.runTurn(instance) > 0; ++i) { }
    }

    // The peer ID of the side's certificate.
    Bytes peerId() const
    {
        EndpointIdentity identity;
        identity.fromCertificate(&crypto->certificate());
        uint32_t length = 0;
        const uint8_t* id = identity.peerId(&length);
        return Bytes(id, id + length);
    }

    Bytes discriminator() const
    {
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        crypto->certificateDiscriminator(&crypto->certificate(), &bytes, &length);
        Bytes out(bytes, bytes + length);
        tbgc::runtimeFree(bytes);
        return out;
    }

    uint16_t port;
    RecordingPlatform platform;
    RecordingFlowListener listener;
    NetFlowMetadataCodec codec;
    CryptoAdapter* crypto = nullptr;
    RtmfpInstance* instance = nullptr;
    int32_t socket = -1;
    NetAddress address;
};

class SessionFixture : public FlowHeapTest {
protected:
    void SetUp() override
    {
        FlowHeapTest::SetUp();
        a = std::make_unique<Side>(4001);
        b = std::make_unique<Side>(4002);
        setClock(10000);
    }
    void TearDown() override
    {
        releaseObject(flow);
        releaseObject(session);
        a.reset();
        b.reset();
        c.reset();
        d.reset();
        FlowHeapTest::TearDown();
    }

    // The sides there are, in order.
    std::vector<Side*> sides() const
    {
        std::vector<Side*> out;
        for (Side* side : { a.get(), b.get(), c.get(), d.get() })
            if (side)
                out.push_back(side);
        return out;
    }

    void setClock(int32_t ms)
    {
        for (Side* side : sides())
            side->platform.clock = ms;
    }
    void advance(int32_t ms) { setClock(a->platform.clock + ms); }

    Side* sideAt(uint16_t port)
    {
        for (Side* side : sides())
            if (side->port == port)
                return side;
        return nullptr;
    }

    // Hands every datagram a side sent to the side at its destination; the number moved. With
    // dropEvery set, one datagram of at least dropFrom bytes in dropEvery is lost instead, drawn from
    // a fixed sequence (a plain count would hit the same datagram of a periodic exchange each time).
    size_t deliver(Side& from)
    {
        std::vector<RecordingPlatform::Datagram> sent;
        sent.swap(from.platform.sent);
        for (auto& datagram : sent) {
            lossDraw = lossDraw * 6364136223846793005ull + 1442695040888963407ull;
            if (dropEvery && datagram.bytes.size() >= dropFrom && (lossDraw >> 33) % dropEvery == 0) {
                ++dropped;
                continue;
            }
            if (Side* to = sideAt(datagram.port))
                to->instance->receivePacket(datagram.bytes.data(), static_cast<uint32_t>(datagram.bytes.size()),
                    from.address.storage(), 16, to->socket);
        }
        return sent.size();
    }

    // Settles and delivers until nothing moves.
    void pump()
    {
        for (int round = 0; round < 64; ++round) {
            size_t moved = 0;
            for (Side* side : sides()) {
                side->settle();
                moved += deliver(*side);
            }
            if (!moved)
                return;
        }
    }

    Session* startOpening(Side& from, Side& to)
    {
        Bytes discriminator = to.discriminator();
        Session* opening = from.instance->newSession();
        EXPECT_TRUE(opening->open(discriminator.data(), static_cast<uint32_t>(discriminator.size())));
        opening->addUser();
        return opening;
    }

    // An open session from a to b, with a user on both ends.
    Session* openSession()
    {
        Session* opening = startOpening(*a, *b);
        EXPECT_TRUE(opening->addCandidateAddress(b->address, 0));
        pump();
        EXPECT_EQ(opening->state(), Session::kOpen);
        if (Session* far = b->instance->sessionAtAddress(a->address))
            far->addUser();
        return opening;
    }

    Session* farSession() { return b->instance->sessionAtAddress(a->address); }

    // The chunks of a datagram that one end sent to the other, opened with the receiving session's key.
    static std::vector<std::pair<uint8_t, Bytes>> chunksOf(
        Side& receiver, Session* receiving, const RecordingPlatform::Datagram& datagram)
    {
        PacketState reader;
        std::vector<std::pair<uint8_t, Bytes>> out;
        if (reader.receive(datagram.bytes.data(), static_cast<uint32_t>(datagram.bytes.size()), receiver.crypto,
                receiving->cryptoKey())
            != PacketState::kReady)
            return out;
        uint8_t type = 0;
        uint32_t length = 0;
        while (const uint8_t* body = reader.nextChunk(&type, &length))
            out.emplace_back(type, Bytes(body, body + length));
        return out;
    }

    std::unique_ptr<Side> a;
    std::unique_ptr<Side> b;
    std::unique_ptr<Side> c;
    std::unique_ptr<Side> d;
    uint32_t dropEvery = 0;
    size_t dropFrom = 0;
    uint64_t lossDraw = 1;
    uint64_t dropped = 0;
    Session* session = nullptr;
    SendFlow* flow = nullptr;
};

} // namespace tapestry::test
