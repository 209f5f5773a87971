#include "runtime/rtmp/ConnectionUrl.h"

#include <cctype>
#include <cstring>

namespace mvmplus {

namespace {

size_t skipSpace(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

const char* const kSchemes[] = { "http:", "https:", "rtmp:", "rtmpt:", "rtmps:", "rtmfp:" };

// The index in kSchemes of the text's scheme, or -1.
int schemeOf(const std::string& text)
{
    // Longest first, so that "rtmpt:" is not read as "rtmp:" (which it cannot be: the colon
    // differs), but keep the check by whole prefix either way.
    for (int i = 0; i < 6; ++i)
        if (hasUrlPrefix(text, kSchemes[i]))
            return i;
    return -1;
}

bool isRtmpFamily(int scheme) { return scheme >= 2; }

} // namespace

bool hasUrlPrefix(const std::string& text, const char* prefix)
{
    size_t start = skipSpace(text);
    size_t n = std::strlen(prefix);
    if (text.size() - start < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[start + i]))
            != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

ConnectProtocol connectProtocolOf(const std::string& text)
{
    if (hasUrlPrefix(text, "rtmp:"))
        return ConnectProtocol::Rtmp;
    if (hasUrlPrefix(text, "rtmfp:"))
        return ConnectProtocol::Rtmfp;
    if (hasUrlPrefix(text, "rtmpt:"))
        return ConnectProtocol::Rtmpt;
    if (hasUrlPrefix(text, "rtmps:"))
        return ConnectProtocol::Rtmps;
    return ConnectProtocol::Remoting;
}

bool parseUrl(const std::string& text, UrlParts& parts)
{
    parts = UrlParts();
    size_t start = skipSpace(text);
    size_t colon = text.find(':', start);
    if (colon == std::string::npos || colon == start)
        return false;
    for (size_t i = start; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    parts.scheme = text.substr(start, colon + 1 - start);
    size_t rest = colon + 1;
    if (text.compare(rest, 2, "//") != 0) {
        parts.path = text.substr(rest);
        return true;
    }
    rest += 2;
    size_t slash = text.find('/', rest);
    std::string authority = text.substr(rest, slash == std::string::npos ? std::string::npos : slash - rest);
    if (slash != std::string::npos)
        parts.path = text.substr(slash);
    size_t portColon = authority.rfind(':');
    if (portColon != std::string::npos && authority.find(']', portColon) == std::string::npos) {
        std::string port = authority.substr(portColon + 1);
        authority.resize(portColon);
        if (!port.empty()) {
            if (port.size() > 5)
                return false;
            int32_t value = 0;
            for (char c : port) {
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    return false;
                value = value * 10 + (c - '0');
            }
            parts.port = value;
        }
    }
    parts.host = authority;
    return true;
}

bool normalizeUrl(std::string& url, const std::string& movieUrl)
{
    std::string text = url.substr(skipSpace(url));
    int scheme = schemeOf(text);
    if (scheme < 0) {
        text = "http:" + text;
        scheme = 0;
    }
    size_t afterScheme = std::strlen(kSchemes[scheme]);
    std::string schemeText = text.substr(0, afterScheme);
    std::string rest = text.substr(afterScheme);
    if (rest.empty())
        return false;
    if (rest.compare(0, 2, "//") == 0) {
        url = text;
        return true;
    }
    std::string port;
    size_t i = 0;
    if (i < rest.size() && rest[i] == ':') {
        size_t j = i + 1;
        while (j < rest.size() && std::isdigit(static_cast<unsigned char>(rest[j])))
            ++j;
        if (j > i + 1) {
            port = rest.substr(i, j - i);
            i = j;
        }
    }
    UrlParts movie;
    bool movieParsed = parseUrl(movieUrl, movie);
    bool localMovie = !movieParsed || movie.host.empty() || hasUrlPrefix(movieUrl, "file:");
    std::string completed = schemeText + "//";
    if (i < rest.size() && rest[i] == '/') {
        completed += localMovie ? std::string("localhost") : movie.host;
        completed += port;
        completed += rest.substr(i);
    } else {
        if (isRtmpFamily(scheme) || localMovie)
            return false;
        // An HTTP URL relative to the movie's folder.
        std::string base = movieUrl.substr(0, movieUrl.rfind('/'));
        completed = base + port + "/" + rest.substr(i);
    }
    UrlParts check;
    if (!parseUrl(completed, check))
        return false;
    url = completed;
    return true;
}

} // namespace mvmplus
