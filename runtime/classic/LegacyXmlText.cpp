#include "runtime/classic/LegacyXmlText.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/net/XmlTokenizer.h"

#include <string>

#include <cstdint>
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

} // namespace tapestry
