// libFuzzer target: arbitrary bytes cut into flow messages (a one-byte length before each) and read
// as net connection messages on a flow: the header, the body, the user control events the host
// consumes (keepalive periods, flow synchronisation). A message framed again from what was read must
// be the same bytes, every body must lie inside its message, periods stay within their bounds and
// short messages carry nothing.
#include "runtime/rtmfp/FlowMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tapestry;
    size_t at = 0;
    while (at < size) {
        size_t length = data[at++];
        if (length > size - at)
            length = size - at;
        // A private copy, so that reading past the message is caught.
        std::vector<uint8_t> message(data + at, data + at + length);
        at += length;
        auto view = flowmessage::parse(message.data(), uint32_t(message.size()));
        if (message.size() < flowmessage::kHeaderSize) {
            if (view)
                std::abort();
            continue;
        }
        if (!view || view->body < message.data() || view->body + view->length != message.data() + message.size())
            std::abort();
        std::vector<uint8_t> again;
        flowmessage::frame(view->type, view->timestamp, view->body, view->length, again);
        if (again != message)
            std::abort();
        int32_t kind = flowmessage::kindOfType(view->type);
        if (kind < 0 || kind > 3 || flowmessage::priorityOf(kind, false) < 3 || flowmessage::priorityOf(kind, true) > 7)
            std::abort();
        auto event = flowmessage::userControlEvent(*view);
        if (event && (view->type != 4 || view->length < 2))
            std::abort();
        if (auto periods = flowmessage::keepalivePeriods(*view)) {
            if (!event || *event != flowmessage::kKeepaliveEvent || view->length < 10)
                std::abort();
            for (int32_t period : { periods->server, periods->peer }) {
                if (period < flowmessage::kKeepaliveLow || period > flowmessage::kKeepaliveHigh)
                    std::abort();
            }
        }
        if (auto sync = flowmessage::flowSync(*view)) {
            if (!event || *event != flowmessage::kFlowSyncEvent || view->length < 10)
                std::abort();
            std::vector<uint8_t> rebuilt = flowmessage::flowSyncMessage(sync->syncId, sync->count);
            auto back = flowmessage::parse(rebuilt.data(), uint32_t(rebuilt.size()));
            auto same = back ? flowmessage::flowSync(*back) : std::nullopt;
            if (!same || same->syncId != sync->syncId || same->count != sync->count)
                std::abort();
        }
    }
    return 0;
}
