// libFuzzer target: a neighbour's posting messages (each a 16-bit length and its bytes; the first
// byte odd for the data flow, even for the control flow) arriving at an established link of a
// joined group, with the clock moving between them so that fetches, announcements and expiry run.
// The overlay keeps no more posting records than its limit and never more queued fetches than
// records.
#include "FlowFuzzHeap.h"
#include "FlowFuzzLink.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tapestry;
    ensureFlowHeap();
    if (size > 65536)
        return 0;
    static CryptoAdapter* crypto = new CryptoAdapter(false, nullptr, nullptr);
    flowfuzz::LinkBench bench(crypto);
    flowfuzz::forEachMessage(data, size, [&bench](const uint8_t* message, uint32_t length) {
        if (!length)
            return;
        bool onData = message[0] & 1;
        auto* copy = static_cast<uint8_t*>(std::malloc(length));
        std::memcpy(copy, message + 1, length - 1);
        if (onData)
            bench.link->onPostingData(copy, length - 1);
        else
            bench.link->onPostingControl(copy, length - 1);
        std::free(copy);
        GroupOverlay* overlay = bench.overlay;
        if (overlay->postingCount() > GroupOverlay::kPostingLimit
            || overlay->fetchQueueLength() > overlay->postingCount())
            std::abort();
        bench.advance(200);
    });
    return 0;
}
