// libFuzzer target: what a TURN server (or anyone on the relay socket) sends a TURN client. The
// input is a list of operations over a client started with credentials: datagrams from the server's
// address or from another one (STUN responses, errors with challenges, Data indications, anything
// else), the clock moving with the timers, datagrams to peers of the input's choosing, stop and start
// again. Checked: every datagram the client hands out goes to the server and is a whole STUN message
// of a length it claims, and what it passes on to the owner lies inside the datagram it came in.
#include "FlowFuzzHeap.h"
#include "FlowFuzzHost.h"
#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/FlowListener.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/TurnClient.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace tapestry;

const uint8_t kServer[16] = { 16, NetAddress::kIPv4, 0x0d, 0x96, 127, 0, 0, 1 };
const uint8_t kOther[16] = { 16, NetAddress::kIPv4, 0x0d, 0x97, 127, 0, 0, 2 };

class CheckingDelegate : public TurnDelegate {
public:
    // A success without a relayed address still allocates (the server holds the allocation); any
    // relayed address is a whole one.
    void allocated(TurnClient* client, void*) override
    {
        uint8_t address[28];
        uint32_t length = sizeof(address);
        if (!client->isAllocated() || (client->relayedAddress(address, &length) && length != 16 && length != 28))
            std::abort();
    }
    void failed(TurnClient* client, void*) override
    {
        if (client->isAllocated())
            std::abort();
    }
    void received(TurnClient*, void*, const uint8_t* data, uint32_t length, const uint8_t* from, uint32_t fromLength,
        int32_t) override
    {
        if (length && (data < datagram || data + length > datagram + datagramLength))
            std::abort();
        if (!from || (fromLength != 16 && fromLength != 28))
            std::abort();
    }
    void send(TurnClient*, void*, const uint8_t* data, uint32_t length, const uint8_t* to, uint32_t toLength) override
    {
        if (toLength != 16 || std::memcmp(to, kServer, 16) != 0)
            std::abort();
        if (length < 20 || length % 4 || ((data[2] << 8) | data[3]) != length - 20 || data[0] >= 0x40)
            std::abort();
    }
    const uint8_t* datagram = nullptr;
    uint32_t datagramLength = 0;
};

struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool done() const { return p >= end; }
    uint8_t byte() { return p < end ? *p++ : 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFlowHeap();
    FlowFuzzHost host;
    FlowListener listener;
    NetFlowMetadataCodec codec;
    auto* crypto = new CryptoAdapter(false, nullptr, nullptr);
    auto* instance = new RtmfpInstance(&host, &listener, crypto, &codec);
    CheckingDelegate delegate;
    auto* client = new TurnClient(instance, &delegate, nullptr);
    client->setSoftware("fuzz");
    client->setCredentials("user", "password");
    client->start(kServer, NetAddress::kIPv4);
    instance->runTimers();

    Reader in { data, data + size };
    std::vector<uint8_t> datagram;
    while (!in.done()) {
        uint8_t op = in.byte();
        switch (op % 6) {
        case 0:
        case 1: {
            // A datagram: two length bytes, then its bytes, in a buffer of exactly that size.
            uint32_t length = (uint32_t(in.byte()) << 8) | in.byte();
            uint32_t available = static_cast<uint32_t>(in.end - in.p);
            if (length > available)
                length = available;
            datagram.assign(in.p, in.p + length);
            in.p += length;
            auto* copy = static_cast<uint8_t*>(std::malloc(length ? length : 1));
            if (length)
                std::memcpy(copy, datagram.data(), length);
            delegate.datagram = copy;
            delegate.datagramLength = length;
            client->receive(copy, length, op % 6 == 0 ? kServer : kOther, 16, 3);
            std::free(copy);
            break;
        }
        case 2:
            host.clock += int32_t(in.byte()) * 1000 + in.byte();
            instance->runTimers();
            break;
        case 3: {
            uint8_t peer[16] = { 16, NetAddress::kIPv4, in.byte(), in.byte(), 10, 0, 0, in.byte() };
            uint8_t payload[256] = {};
            uint32_t length = in.byte();
            client->sendTo(payload, length, peer);
            break;
        }
        case 4:
            client->stop();
            break;
        default:
            client->start(kServer, (op & 8) ? NetAddress::kIPv6 : NetAddress::kIPv4);
            instance->runTimers();
            break;
        }
    }
    client->close();
    releaseObject(client);
    releaseObject(instance);
    releaseObject(crypto);
    return 0;
}
