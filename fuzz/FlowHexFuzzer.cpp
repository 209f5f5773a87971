// libFuzzer target: arbitrary bytes read as the hexadecimal text of DataBuffer::appendFromHex (up to
// the first NUL). Text that spells bytes appends exactly those bytes, which appendHex spells back in
// lowercase; any other text fails and leaves the buffer as it was.
#include "FlowFuzzHeap.h"
#include "runtime/rtmfp/DataBuffer.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFlowHeap();
    using namespace tapestry;
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    DataBuffer buffer("\x5A", 1, 0);
    bool ok = buffer.appendFromHex(text.c_str());
    bool valid = text.size() % 2 == 0;
    for (char c : text)
        valid = valid && std::isxdigit(static_cast<unsigned char>(c));
    if (ok != valid)
        std::abort();
    if (!ok) {
        if (!buffer.equals("\x5A", 1))
            std::abort();
        return 0;
    }
    if (buffer.length() != 1 + text.size() / 2)
        std::abort();
    DataBuffer spelled;
    if (!spelled.appendHex(buffer.data() + 1, buffer.length() - 1))
        std::abort();
    std::string lower;
    for (char c : text)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!spelled.equals(lower.data(), static_cast<uint32_t>(lower.size())))
        std::abort();
    return 0;
}
