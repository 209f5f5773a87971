// libFuzzer target: the texts the older model's external interface exchanges with the host page: the
// XML escape and its reverse over value text, and the quoting for the host's script strings. Every
// input must come back from escaping and unescaping unchanged; an escaped text holds no markup
// character; a quoted text no line break and no unescaped double quote.
#include "runtime/classic/LegacyXmlText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string escaped = tapestry::escapeXmlUtf8(text);
    if (escaped.find_first_of("<>\"'") != std::string::npos)
        abort();
    if (tapestry::unescapeXmlUtf8(escaped) != text)
        abort();
    if (tapestry::unescapeXmlUtf8(text).size() > text.size())
        abort();
    std::string quoted = tapestry::quoteForHostScript(text);
    if (quoted.find_first_of("\r\n") != std::string::npos)
        abort();
    for (size_t at = quoted.find('"'); at != std::string::npos; at = quoted.find('"', at + 1)) {
        if (at == 0 || quoted[at - 1] != '\\')
            abort();
    }
    return 0;
}
