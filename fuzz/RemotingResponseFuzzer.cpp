// libFuzzer target: a remoting gateway's response packet, as the player's request hands it to the
// batch that posted it (in two pieces, split where the first byte says), and again to a script-VM
// connection's batch. Three calls with responders are pending, one header is set; the bodies go to
// responder ids, the connection's methods and its status handler. Every input must end delivered,
// ignored or reported: never a crash, a read outside the packet or a hang.
#include "FuzzSupport.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/rtmp/CommandValues.h"
#include "runtime/rtmp/NetConnectionCore.h"
#include "runtime/rtmp/RemotingConnection.h"
#include "runtime/rtmp/VmNetConnectionCore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace mvmplus;

class FuzzPeer final : public ConnectionPeer {
public:
    using ConnectionPeer::ConnectionPeer;
    bool onStatus(const ConnectionStatus& status) override { return !status.code.empty(); }
    NetConnectionCore* createCore() override;
};

// Methods whose names start with "f" exist; responders handle results only.
class FuzzCore final : public NetConnectionCore {
public:
    using NetConnectionCore::NetConnectionCore;
    bool deliverResult(void*, bool isResult, const std::vector<uint8_t>& value) override
    {
        return isResult && !value.empty();
    }
    bool callMethodByPath(const std::string& name, const std::vector<std::vector<uint8_t>>& arguments,
        std::vector<uint8_t>& answer) override
    {
        if (!arguments.empty())
            answer = arguments[0];
        return !name.empty() && name[0] == 'f';
    }
};

NetConnectionCore* FuzzPeer::createCore() { return new FuzzCore(gc(), nullptr); }

// Takes every packet.
class FuzzHost final : public ConnectionHost {
public:
    bool remotingAvailable() override { return true; }
    bool postRemotingRequest(RemotingConnection& batch, const std::vector<uint8_t>&) override
    {
        posted = &batch;
        return true;
    }
    RemotingConnection* posted = nullptr;
};

using Started = mvmplus::fuzz::ProcessCollector;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Started* started = new Started();
    if (size == 0)
        return 0;
    size_t split = std::min<size_t>(data[0], size - 1);
    const uint8_t* body = data + 1;
    size_t length = size - 1;

    FuzzHost host;
    FuzzPeer peer(started->gc, &host);
    if (peer.connect(true, std::string("http://site.test/gateway")) != CoreAnswer::True)
        return 0;
    NetConnectionCore* core = peer.core();
    int responders[3] = {};
    EncodedValue one;
    writeAmf0Number(one, 1);
    core->addHeader("Credentials", true, one);
    for (int& responder : responders)
        core->call("svc", &responder, { one });
    core->sendRemoting();
    if (host.posted) {
        host.posted->responseData(body, split);
        host.posted->responseData(body + split, length - split);
        host.posted->responseComplete();
    }
    BridgedRemotingConnection bridged(core, "http://site.test/gateway");
    bridged.processResponse(body, length);
    peer.close();
    return 0;
}
