// libFuzzer target: arbitrary bytes read as the flow protocol's options (a length prefix, a type VLU
// inside the option, the value) and, where they do not parse as an option, as a bare VLU. Every
// decoded option is encoded again and must come back as the same bytes where its encoding was the
// shortest; every decode must stay inside the input and report 0 for input that ends too soon.
#include "FlowFuzzHeap.h"
#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/Vlu.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFlowHeap();
    using namespace tapestry;
    // A private copy, so that reading one byte past the input is caught.
    auto* bytes = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(bytes, data, size);
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + size;
    while (p < end) {
        uint32_t length = 0;
        uint32_t prefix = decodeLengthPrefix(p, &length, end);
        if (prefix) {
            const uint8_t* option = p + prefix;
            if (length > static_cast<size_t>(end - option))
                std::abort();
            uint64_t type = 0;
            uint32_t typeSize = length ? decodeVlu(option, &type, option + length) : 0;
            if (typeSize) {
                if (typeSize > length)
                    std::abort();
                DataBuffer again;
                if (!appendOption(type, option + typeSize, length - typeSize, &again))
                    std::abort();
                // Where both VLUs were written as this encoder writes them, the option is the same bytes.
                uint8_t typeBytes[10], lengthBytes[10];
                uint32_t typeLength = encodeVlu(type, typeBytes);
                uint32_t prefixLength = encodeVlu(length, lengthBytes);
                if (typeLength == typeSize && prefixLength == prefix && std::memcmp(typeBytes, option, typeSize) == 0
                    && std::memcmp(lengthBytes, p, prefix) == 0 && !again.equals(p, prefix + length))
                    std::abort();
            }
            p = option + length;
            continue;
        }
        uint64_t value = 0;
        uint32_t used = decodeVlu(p, &value, end);
        if (!used)
            break;
        if (used > static_cast<size_t>(end - p))
            std::abort();
        uint32_t value32 = 0;
        if (decodeVlu32(p, &value32, end) != used)
            std::abort();
        uint8_t encoded[10];
        uint32_t size2 = encodeVlu(value, encoded);
        uint64_t back = 0;
        if (decodeVlu(encoded, &back, encoded + size2) != size2 || back != value)
            std::abort();
        p += used;
    }
    std::free(bytes);
    return 0;
}
