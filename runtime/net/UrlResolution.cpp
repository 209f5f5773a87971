#include "runtime/net/UrlResolution.h"

#include <cstring>

namespace tapestry {

void UrlResolution::setUrl(const char* url) { m_url.assignCString(url ? url : ""); }

void UrlResolution::clear()
{
    m_url = LumenString();
    m_localFileKind = 0;
    m_converted = false;
}

LumenString UrlResolution::host() const
{
    LumenString host;
    const char* text = url();
    const char* authority = std::strstr(text, "://");
    if (!authority)
        return host;
    authority += 3;
    size_t end = std::strcspn(authority, "/?#");
    const char* at = static_cast<const char*>(std::memchr(authority, '@', end));
    const char* start = at ? at + 1 : authority;
    const char* stop = authority + end;
    const char* colon = static_cast<const char*>(std::memchr(start, ':', static_cast<size_t>(stop - start)));
    if (colon)
        stop = colon;
    for (const char* p = start; p < stop; ++p)
        host.appendChar(*p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p);
    return host;
}

} // namespace tapestry
