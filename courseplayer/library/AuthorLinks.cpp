/*
 * Turns an address typed by a course author into a URL to open, or into nullopt when it fails the
 * checks; both functions reject blanks and control characters through one shared test, and neither
 * trims or encodes.
 */
#include "courseplayer/library/AuthorLinks.h"

#include <algorithm>

namespace tapestry::library {

namespace {

bool isBlankOrControl(char16_t c) { return c <= 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0xA0; }

} // namespace

std::optional<std::u16string> websiteAddress(const std::u16string& address)
{
    if (address.empty() || std::any_of(address.begin(), address.end(), isBlankOrControl))
        return std::nullopt;
    if (address.rfind(u"http:", 0) == 0 || address.rfind(u"https:", 0) == 0)
        return address;
    return u"http://" + address;
}

std::optional<std::u16string> mailAddress(const std::u16string& address)
{
    size_t at = address.find(u'@');
    // Rejects "ab", "@b", "a@" and "a@b@c" in turn.
    if (at == std::u16string::npos || at == 0 || at + 1 == address.size()
        || address.find(u'@', at + 1) != std::u16string::npos)
        return std::nullopt;
    for (char16_t c : address)
        if (isBlankOrControl(c) || c == u'?' || c == u'&')
            return std::nullopt;
    return u"mailto:" + address;
}

} // namespace tapestry::library
