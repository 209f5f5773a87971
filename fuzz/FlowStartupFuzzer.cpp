// libFuzzer target: arbitrary bytes as a datagram arriving for the startup session of an instance
// whose adapter leaves packets in the clear (bytes 4 on are the plain packet: the header, then the
// IHello, RHello, IIKeying and Redirect chunks), followed by the loop turns that run the handshake
// jobs and send the answers. The secrets are fixed, so a seed can carry a current cookie, and so is
// the tag of the session that is opening during each input (sixteen bytes 0x42), so RHellos and
// Redirects can reach it.
#include "FlowClearCrypto.h"
#include "FlowFuzzHeap.h"
#include "FlowFuzzHost.h"
#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/FlowListener.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/RtmfpPlatform.h"
#include "runtime/rtmfp/Session.h"
#include "runtime/rtmfp/StartupSession.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace tapestry;

struct Endpoint {
    FlowFuzzHost host;
    FlowListener listener;
    NetFlowMetadataCodec codec;
    FlowClearCrypto* crypto = new FlowClearCrypto(false, true);
    RtmfpInstance* instance = new RtmfpInstance(&host, &listener, crypto, &codec);
    int32_t socket = instance->addSocket(1);
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFlowHeap();
    static Endpoint* endpoint = new Endpoint();
    if (size > 8196)
        return 0;
    static const uint8_t peer[16] = { 16, NetAddress::kIPv4, 0x9c, 0x41, 127, 0, 0, 1 };
    RtmfpInstance* instance = endpoint->instance;
    Session* opening = instance->newSession();
    if (!opening || !opening->open(nullptr, 0))
        std::abort();
    opening->addUser();
    instance->receivePacket(data, static_cast<uint32_t>(size), peer, sizeof peer, endpoint->socket);
    endpoint->host.runJobs(instance, 8);
    while (instance->flushInterface(endpoint->socket)) { }
    opening->close(Session::kAbort);
    releaseObject(opening);
    // What a responder session accepted in this input goes too.
    for (uint32_t id = 2; instance->sessionCount() > 0 && id < 64; ++id) {
        if (Session* session = instance->sessionAt(id))
            session->close(Session::kAbort);
    }
    endpoint->host.runJobs(instance, 8);
    while (instance->flushInterface(endpoint->socket)) { }
    if (instance->startup()->pending() != 0 || instance->keptJobs() != 0 || instance->sessionCount() != 0)
        std::abort();
    return 0;
}
