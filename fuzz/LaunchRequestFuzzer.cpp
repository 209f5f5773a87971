// libFuzzer target: the reading of a launch request's argument, which other apps send when they open
// the player with a custom-scheme URL. The input is the argument text (any bytes, read as UTF-8).
// Every input ends in a request: nothing may crash, read outside the text or hang. What comes out
// must hold what the reader promises: UTF-8 texts; names without "&" and never empty; the
// configuration sees pairs in order and nothing after the one it refuses (here: an empty endpoint or
// one that is not https, and every third pair when the input's first byte is odd); unescaping text
// that holds no "%" changes nothing; the masked trace text, read again, holds
// no credential value.
#include "courseplayer/engine/root/LaunchRequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<uint8_t>(text[i]);
        size_t length = 0;
        uint8_t low = 0x80, high = 0xBF;
        if (byte < 0x80)
            length = 1;
        else if (byte >= 0xC2 && byte <= 0xDF)
            length = 2;
        else if (byte >= 0xE0 && byte <= 0xEF)
            length = 3;
        else if (byte >= 0xF0 && byte <= 0xF4)
            length = 4;
        if (byte == 0xE0)
            low = 0xA0;
        else if (byte == 0xED)
            high = 0x9F;
        else if (byte == 0xF0)
            low = 0x90;
        else if (byte == 0xF4)
            high = 0x8F;
        if (!length || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<uint8_t>(text[i + k]);
            if (k == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 14)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    bool refuseThirds = size > 0 && (data[0] & 1);
    size_t seen = 0;
    bool refused = false;
    auto accept = [&](const std::string& name, const std::string& value) {
        if (refused || name.empty() || name.find('&') != std::string::npos || name.find('=') != std::string::npos)
            abort();
        ++seen;
        bool ok = !(name == "endpoint" && value.rfind("https://", 0) != 0) && !(refuseThirds && seen % 3 == 0);
        refused = !ok;
        return ok;
    };
    tapestry::engine::LaunchRequest request = tapestry::engine::readLaunchRequest(text, accept);
    if (request.rejected.has_value() != refused)
        abort();
    if (!validUtf8(request.path) || !validUtf8(request.traceText))
        abort();
    for (const std::string& raw : request.bulkImportTexts)
        if (!validUtf8(raw))
            abort();
    std::string unescaped = tapestry::engine::unescapeLaunchText(text);
    if (!validUtf8(unescaped))
        abort();
    if (validUtf8(text) && text.find('%') == std::string_view::npos && unescaped != text)
        abort();
    for (const tapestry::engine::LaunchPair& pair : tapestry::engine::launchPairs(unescaped)) {
        if (pair.name.empty() || pair.name.find('&') != std::string::npos || pair.value.find('&') != std::string::npos)
            abort();
    }
    // The masked text read again: every credential's value is the mask.
    for (const tapestry::engine::LaunchPair& pair : tapestry::engine::launchPairs(request.traceText)) {
        if ((pair.name == "auth" || pair.name == "content_token") && pair.value != "****")
            abort();
    }
    return 0;
}
