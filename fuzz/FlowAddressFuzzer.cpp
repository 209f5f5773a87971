// libFuzzer target: arbitrary bytes read as a run of the flow protocol's encoded addresses, as
// handshake messages and peer lists carry them. Each decoded address encodes back to the bytes it was
// read from (the flag bits other than the family and origin aside), writes its text inside the text
// buffer, and converts to the other family and back where it can.
#include "FlowFuzzHeap.h"
#include "runtime/rtmfp/NetAddress.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFlowHeap();
    using namespace tapestry;
    auto* bytes = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(bytes, data, size);
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + size;
    while (p < end) {
        NetAddress address;
        uint32_t used = address.decode(p, end);
        if (!used)
            break;
        if (used > static_cast<size_t>(end - p))
            std::abort();
        uint8_t again[19];
        if (address.encode(again) != used || again[0] != (p[0] & 0x83) || std::memcmp(again + 1, p + 1, used - 1) != 0)
            std::abort();
        char text[NetAddress::kTextSize + 1];
        text[NetAddress::kTextSize] = 0x5A;
        uint32_t length = address.toString(text, false);
        if (!length || length >= NetAddress::kTextSize || text[NetAddress::kTextSize] != 0x5A
            || std::strlen(text) != length)
            std::abort();
        NetAddress converted;
        converted.copyFrom(&address);
        uint8_t other = address.family() == NetAddress::kIPv4 ? NetAddress::kIPv6 : NetAddress::kIPv4;
        if (converted.setFamily(other, true)) {
            if (!converted.setFamily(address.family(), true) || !converted.equals(&address))
                std::abort();
        }
        p += used;
    }
    std::free(bytes);
    return 0;
}
