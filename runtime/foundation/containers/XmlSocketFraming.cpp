// Decoding of XML socket messages.

#include "runtime/foundation/containers/XmlSocketFraming.h"

#include "runtime/foundation/containers/CodePages.h"

namespace tapestry {

std::string decodeXmlSocketMessage(std::string_view message, bool useCodePage)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
    ByteOrderMark mark = detectByteOrderMark(bytes, message.size());
    if (mark == kBomUtf16BE || mark == kBomUtf16LE)
        return takeText(
            convertStringEncoding(bytes + 2, message.size() - 2, mark == kBomUtf16BE ? kTextUtf16BE : kTextUtf16LE));
    // The view need not end in a zero byte, so the std::string copy supplies the terminated text
    // that c_str() has to give. A UTF-16 mark has already taken precedence over useCodePage here.
    if (useCodePage)
        return takeText(legacyTextToUtf8ByKind(std::string(message).c_str(), kLegacySystem, false));
    return std::string(message);
}

} // namespace tapestry
