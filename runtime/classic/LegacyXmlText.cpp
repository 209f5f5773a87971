/*
 * Turns markup-special characters into entities and back, in two forms: routines that swap a
 * player string through the caller's pointer, and routines over UTF-8 bytes that return a new
 * string. One table, entityOf, serves both escapers, so the 16-bit and the byte form treat the
 * same five characters. Decoding is split: player strings go through the tokenizer's reader with
 * the content version and code-page setting, while bytes are matched against a fixed list. The
 * last routine prepares text for a host page's script and uses none of the others.
 */
#include "runtime/classic/LegacyXmlText.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/net/XmlTokenizer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {

namespace {

const char16_t* entityOf(char16_t unit)
{
    switch (unit) {
    case u'"':
        return u"&quot;";
    case u'&':
        return u"&amp;";
    case u'\'':
        return u"&apos;";
    case u'<':
        return u"&lt;";
    case u'>':
        return u"&gt;";
    default:
        return nullptr;
    }
}

} // namespace

void escapeXmlText(ClassicPlayer& player, StringRep16** string)
{
    if (!string || !*string)
        return;
    const char16_t* chars = (*string)->chars();
    int32_t length = (*string)->length();
    int32_t first = 0;
    // The scan comes first so that a string with nothing to escape keeps its pointer and costs no
    // allocation. For "a<b" it stops at first = 1, and the copy takes the one clean unit before
    // it.
    while (first < length && !entityOf(chars[first]))
        ++first;
    if (first == length)
        return;
    std::vector<char16_t> escaped(chars, chars + first);
    for (int32_t i = first; i < length; ++i) {
        if (const char16_t* entity = entityOf(chars[i])) {
            while (*entity)
                escaped.push_back(*entity++);
        } else {
            escaped.push_back(chars[i]);
        }
    }
    *string = StringRep16::create(
        player.collector(), escaped.data(), static_cast<int32_t>(escaped.size()), player.contentVersion() <= 5);
}

void decodeXmlEntities(ClassicPlayer& player, StringRep16** string)
{
    if (!string || !*string)
        return;
    int32_t version = player.contentVersion();
    std::u16string decoded;
    decodeXmlEntities16(
        (*string)->chars(), static_cast<size_t>((*string)->length()), version, player.useCodePage(), decoded);
    *string
        = StringRep16::create(player.collector(), decoded.data(), static_cast<int32_t>(decoded.size()), version <= 5);
}

std::string escapeXmlUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The cast keeps a byte of 0x80 or above from sign-extending to 0xFFxx. Such bytes match
        // no entity, so multi-byte UTF-8 sequences pass through whole.
        const char16_t* entity = entityOf(static_cast<unsigned char>(c));
        if (!entity) {
            out += c;
            continue;
        }
        for (; *entity; ++entity)
            out += static_cast<char>(*entity);
    }
    return out;
}

std::string unescapeXmlUtf8(std::string_view text)
{
    static constexpr std::pair<std::string_view, char> kEntities[]
        = { { "&amp;", '&' }, { "&quot;", '"' }, { "&apos;", '\'' }, { "&lt;", '<' }, { "&gt;", '>' } };
    std::string out;
    out.reserve(text.size());
    // One pass that never rereads its own output, so "&amp;lt;" gives "&lt;" and not "<".
    for (size_t at = 0; at < text.size();) {
        bool replaced = false;
        if (text[at] == '&') {
            for (const auto& [entity, character] : kEntities) {
                if (text.substr(at, entity.size()) == entity) {
                    out += character;
                    at += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += text[at++];
    }
    return out;
}

std::string quoteForHostScript(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

} // namespace tapestry
