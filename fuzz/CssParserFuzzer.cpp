// libFuzzer target: the style sheet's readers of content text: the CSS rules (the API's reading and
// the older model's at content versions 7 and 8), the font list and the colour values, each over the
// whole input. Every input ends in styles or null, a font list or
// null, a colour or 0: nothing may crash, read outside the text or hang. What comes out must hold
// what the readers promise: lower-case selectors, each property once per style, colours of at most
// 24 bits, no empty font list.
#include "runtime/api/natives/StyleSheetCss.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto styles = tapestry::parseCssStyles(text)) {
        std::set<std::string> selectors;
        for (const tapestry::CssStyle& style : *styles) {
            if (!selectors.insert(style.selector).second)
                abort();
            for (char c : style.selector) {
                if (c >= 'A' && c <= 'Z')
                    abort();
            }
            std::set<std::string> names;
            for (const auto& property : style.properties) {
                if (!names.insert(property.first).second)
                    abort();
            }
        }
    }
    // The older model's reading: selectors are single words as written, each property once per
    // style.
    for (int32_t version : { 7, 8 }) {
        auto styles = tapestry::parseClassicCssStyles(text, version);
        if (!styles)
            continue;
        std::set<std::string> selectors;
        for (const tapestry::CssStyle& style : *styles) {
            if (!selectors.insert(style.selector).second)
                abort();
            if (style.selector.find_first_of(" \t\r\n,{") != std::string::npos)
                abort();
            std::set<std::string> names;
            for (const auto& property : style.properties) {
                if (!names.insert(property.first).second)
                    abort();
            }
        }
    }
    if (auto color = tapestry::parseCssHexColor(text)) {
        if (*color > 0xFFFFFF || size != 7)
            abort();
    }
    if (auto fonts = tapestry::parseCssFontFamily(text)) {
        if (fonts->empty())
            abort();
    }
    if (tapestry::parseCssColor(text) > 0xFFFFFF)
        abort();
    return 0;
}
