#include "runtime/net/UrlResolution.h"

#include <cstring>
#include <vector>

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

bool UrlResolution::pathUnderRoot(
    const std::string& url, const char* scheme, const std::string& root, std::string& path)
{
    std::string prefix = std::string(scheme) + ":";
    if (url.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::vector<std::string> segments;
    size_t start = prefix.size();
    while (start <= url.size()) {
        size_t end = url.find('/', start);
        if (end == std::string::npos)
            end = url.size();
        std::string segment = url.substr(start, end - start);
        if (segment == "..") {
            if (segments.empty())
                return false;
            segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    path = root;
    for (const std::string& segment : segments) {
        if (path.empty() || path.back() != '/')
            path += '/';
        path += segment;
    }
    return true;
}

} // namespace tapestry
