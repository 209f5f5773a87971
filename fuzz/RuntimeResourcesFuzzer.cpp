// libFuzzer target: the readers of the runtime's own resources and of the environment's locale
// names. The whole input is read as a strings table (after its byte-order mark) and as the UI text
// markup; its text up to the first NUL is the LANGUAGE variable, canonicalised into the preferred
// languages and reduced to each entry's language and script. Every input ends in a table or
// nothing: nothing may crash, read outside the input or hang. What comes out must hold what the
// readers promise: a strings table read again from its own entries gives them back, and the
// preferred-language list is never empty and has no empty entry.
#include "platform/ios/runtime/RuntimeResourceText.h"
#include "runtime/foundation/platform/LocaleId.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (auto table = tapestry::parseStringsTable(tapestry::decodeResourceText(bytes))) {
        std::string written;
        for (const auto& [key, value] : *table)
            written += quoted(key) + " = " + quoted(value) + ";\n";
        auto again = tapestry::parseStringsTable(written);
        if (!again || *again != *table)
            abort();
    }
    (void)tapestry::parseUITexts(bytes);

    std::string language = bytes.substr(0, bytes.find('\0'));
    ::setenv("LANGUAGE", language.c_str(), 1);
    std::string list = tapestry::preferredLanguagesFromEnvironment();
    if (list.empty())
        abort();
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        if (end == start)
            abort();
        tapestry::LocaleId locale;
        if (locale.parse(list.substr(start, end - start).c_str()))
            (void)locale.formatLanguageAndScript('-');
        start = end + 1;
    }
    return 0;
}
