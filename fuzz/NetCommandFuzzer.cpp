// libFuzzer target: what a server sends a net connection's command channel. The first byte picks the
// message type (bit 0: AMF3 command 17, else AMF0 command 20) and whether the rest is also taken as a
// connect URL (bit 1). The bytes after it are handed to a connection core as received command
// messages: split into at most 16 messages at the 0xFF 0xFE 0xFD markers, then processed (results,
// errors, statuses, server calls and their answers, the connect response); every answer the core
// sends is split into values again. As a URL the text is completed against a network and a local
// movie and parsed. Every input must end in handled or dropped messages: never a crash, a read
// outside the bytes or a hang.
#include "FuzzSupport.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/rtmp/CommandValues.h"
#include "runtime/rtmp/ConnectionUrl.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/NetConnectionCore.h"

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
};

// Answers server calls of names that start with "f", with the first argument.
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
        if (name.empty() || name[0] != 'f')
            return false;
        if (!arguments.empty())
            answer = arguments[0];
        return true;
    }
};

using Started = mvmplus::fuzz::ProcessCollector;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Started* started = new Started();
    if (size == 0)
        return 0;
    uint8_t control = data[0];
    const uint8_t* body = data + 1;
    size_t length = size - 1;

    FuzzPeer peer(started->gc, nullptr);
    FuzzCore core(started->gc, nullptr);
    core.setPeer(&peer);
    int responder = 0;
    core.call("fuzz", &responder, {});
    core.call("fuzz", &responder, {});

    size_t start = 0;
    int messages = 0;
    for (size_t i = 0; i <= length && messages < 16; ++i) {
        bool marker = i + 2 < length && body[i] == 0xFF && body[i + 1] == 0xFE && body[i + 2] == 0xFD;
        if (!marker && i != length)
            continue;
        tapestry::MediaMessage* message = tapestry::MediaMessage::create(uint32_t(i - start));
        message->setType((control & 1) ? 17 : 20);
        std::copy(body + start, body + i, message->data());
        core.commandChannel.appendIncoming(message);
        ++messages;
        start = i + 3;
        i += 2;
    }
    core.processCommands();
    core.processCommands();
    while (!core.commandChannel.outgoing.empty()) {
        tapestry::MediaMessage* sent = core.commandChannel.outgoing.front();
        core.commandChannel.outgoing.pop_front();
        std::vector<EncodedValue> values;
        splitAmf0Values(sent->data(), sent->length(), values, 64);
        sent->release();
    }
    core.setPeer(nullptr);

    if (control & 2) {
        std::string text(reinterpret_cast<const char*>(body), length);
        for (const char* movie : { "http://site.test/movies/a.swf", "file:///home/a.swf" }) {
            std::string url = text;
            normalizeUrl(url, movie);
            UrlParts parts;
            parseUrl(url, parts);
        }
        (void)connectProtocolOf(text);
    }
    return 0;
}
