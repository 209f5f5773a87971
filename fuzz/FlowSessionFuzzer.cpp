// libFuzzer target: arbitrary bytes as a packet arriving for an open responder session whose keys are
// fixed. The first byte picks the path: even, the rest is a plain packet (flags, timestamps, chunks)
// that the harness protects with the session's keys, so it goes through decryption, the common header
// and every chunk kind of an open session (pings, closes, forwarded IHellos, user data with options,
// buffer probes, acknowledgements of the session's own outstanding data, flow exceptions, and in
// startup mode the cookie change and RIKeying); odd, the rest is the datagram as it arrived, which
// mostly fails to decrypt. Then the due timers run (acknowledgements, retransmission) and what the
// session answers goes out; the session is aborted before the next input.
#include "FlowFuzzHeap.h"
#include "FlowFuzzSession.h"
#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/PacketFraming.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/RtmfpPlatform.h"
#include "runtime/rtmfp/Session.h"
#include "runtime/rtmfp/StartupSession.h"
#include "tests/runtime/rtmfp/TestFlows.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace tapestry;
using flowfuzz::Endpoint;

// An open responder session keyed with the fixed key, with one sending flow that has data in flight.
Session* openSession(Endpoint& endpoint, SendFlow** flow)
{
    Session* session = flowfuzz::openResponderSession(endpoint);
    *flow = test::makeSendFlow(endpoint.instance, &endpoint.listener, 2);
    (*flow)->bindSession(session);
    for (uint8_t i = 0; i < 3; ++i)
        test::writeMessage(*flow, std::vector<uint8_t>(i == 2 ? 3000 : 200, i));
    while (endpoint.instance->flushInterface(endpoint.socket)) { }
    return session;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFlowHeap();
    static Endpoint* endpoint = new Endpoint();
    if (size < 1 || size > 8196)
        return 0;
    RtmfpInstance* instance = endpoint->instance;
    SendFlow* flow = nullptr;
    Session* session = openSession(*endpoint, &flow);
    uint32_t id = session->nearSessionId();

    std::vector<uint8_t> datagram;
    if ((data[0] & 1) == 0) {
        std::vector<uint8_t> plain(data + 1, data + size);
        plain.resize(plain.size() + 16);
        datagram.resize(4 + plain.size() + 32);
        uint32_t encrypted = 0;
        if (size - 1 > 0
            && endpoint->crypto->encrypt(
                session->cryptoKey(), plain.data(), static_cast<uint32_t>(size - 1), datagram.data() + 4, &encrypted)) {
            datagram.resize(4 + encrypted);
            writeScrambledSessionId(id, datagram.data(), static_cast<uint32_t>(datagram.size()));
        } else {
            datagram.clear();
        }
    } else {
        datagram.assign(data + 1, data + size);
        if (datagram.size() >= 4)
            writeScrambledSessionId(id, datagram.data(), static_cast<uint32_t>(datagram.size()));
    }
    if (!datagram.empty())
        instance->receivePacket(datagram.data(), static_cast<uint32_t>(datagram.size()), endpoint->peerBytes,
            sizeof endpoint->peerBytes, endpoint->socket);
    for (int step = 0; step < 4; ++step) {
        endpoint->host.runJobs(instance, 16);
        endpoint->host.clock = static_cast<int32_t>(static_cast<uint32_t>(endpoint->host.clock) + 250);
        instance->runTimers();
        while (instance->flushInterface(endpoint->socket)) { }
    }
    session->close(Session::kAbort);
    endpoint->host.runJobs(instance, 16);
    while (instance->flushInterface(endpoint->socket)) { }
    releaseObject(session);
    releaseObject(flow);
    if (instance->sessionCount() != 0 || instance->startup()->pending() != 0)
        std::abort();
    for (test::RecordedFlow& received : endpoint->listener.flows)
        releaseObject(received.flow);
    endpoint->listener.flows.clear();
    return 0;
}
