// What an XML socket server sends: bytes cut into zero-terminated messages, each decoded to UTF-8.
// Input: one control byte, then the bytes. The control byte picks the sizes of the chunks the bytes
// arrive in (two different cuttings are compared) and the code-page setting. Every input must end in
// the same messages for both cuttings, their bytes and zero bytes giving back the input, and every
// message decoded under both settings: never a crash, a read outside the input or a hang.

#include "runtime/foundation/containers/XmlSocketFraming.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<std::string> collect(const uint8_t* bytes, size_t length, size_t chunk, std::string& left)
{
    tapestry::XmlMessageCollector collector;
    std::vector<std::string> messages;
    for (size_t at = 0; at < length; at += chunk)
        collector.receive(bytes + at, std::min(chunk, length - at),
            [&](std::string_view message) { messages.emplace_back(message); });
    left = collector.pending();
    return messages;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    const uint8_t* bytes = data + 1;
    const size_t length = size - 1;
    static const size_t kChunks[] = { 1, 2, 3, 7, 64, 1460, 4096, 65536 };
    const bool useCodePage = control & 0x80;

    std::string left, otherLeft;
    std::vector<std::string> messages = collect(bytes, length, kChunks[control & 7], left);
    std::vector<std::string> others = collect(bytes, length, kChunks[(control >> 3) & 7], otherLeft);
    check(messages == others && left == otherLeft);

    std::string joined;
    for (const std::string& message : messages) {
        check(message.find('\0') == std::string::npos);
        joined += message;
        joined += '\0';
    }
    joined += left;
    check(joined == std::string(reinterpret_cast<const char*>(bytes), length));

    for (const std::string& message : messages) {
        std::string text = tapestry::decodeXmlSocketMessage(message, useCodePage);
        std::string plain = tapestry::decodeXmlSocketMessage(message, !useCodePage);
        const bool marked = message.size() >= 2
            && ((uint8_t(message[0]) == 0xFE && uint8_t(message[1]) == 0xFF)
                || (uint8_t(message[0]) == 0xFF && uint8_t(message[1]) == 0xFE));
        if (marked)
            check(text == plain);
        else if (!useCodePage)
            check(text == message);
    }
    return 0;
}
