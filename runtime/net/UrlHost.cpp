/*
 * Splits the authority of a URL into host and port and, built on that split, rewrites numeric
 * hosts in one canonical spelling and derives domain and site keys. The usual path is to match a
 * scheme prefix, call skipUserInfo(), then extractUrlHost(), then canonicalNumericHost(). The
 * order matters: extractUrlHost() ends the host at the first ':' and would take the name in
 * "name:password@host" for it. The readers return pointers into the caller's text, which hold only
 * while that text is unchanged. No state is kept between calls.
 */
#include "runtime/net/UrlHost.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/net/IpAddress.h"
#include "runtime/net/UrlResolution.h"

#include <cstring>

namespace tapestry {

namespace {

bool endsHost(char c) { return !c || c == '/' || c == ':' || c == '?' || c == '#'; }

const char* const kNormalizedPrefixes[] = { "http://", "https://", "ftp://", "xmlsocket://" };
const char* const kNetworkPrefixes[] = { "http://", "https://", "ftp://", "rtmp://" };

// The domain rule's part after the scheme: the host of "rest", reduced unless exact.
std::string domainOfHost(const char* rest, bool exact)
{
    std::string host;
    int32_t port = -1;
    if (!extractUrlHost(skipUserInfo(rest), host, port))
        return std::string();
    std::string canonical;
    if (canonicalNumericHost(host, canonical))
        return canonical;
    if (exact || host.find('%') != std::string::npos)
        return host;
    size_t significant = host.size();
    while (significant && host[significant - 1] == '.')
        --significant;
    size_t dots = 0;
    for (size_t i = 0; i < significant; ++i)
        dots += host[i] == '.';
    if (dots < 2)
        return host;
    return host.substr(host.find('.') + 1);
}

} // namespace

const char* skipTwoSlashes(const char* text)
{
    for (int32_t i = 0; i < 2 && *text == '/'; ++i)
        ++text;
    return text;
}

const char* skipUserInfo(const char* text)
{
    const char* at = nullptr;
    for (const char* p = text; *p && *p != '/' && *p != '?' && *p != '#'; ++p) {
        if (*p == '@')
            at = p;
    }
    return at ? at + 1 : text;
}

int32_t readUrlPortDigits(const char*& p)
{
    constexpr int32_t kPortLimit = 99999999;
    if (*p < '0' || *p > '9')
        return -1;
    int32_t value = 0;
    // The limit is tested before the multiplication. From 9,999,999 on, one more digit gives the
    // limit, so the largest computed value is 99,999,989 and int32_t cannot overflow, however many
    // digits follow.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value >= kPortLimit / 10 ? kPortLimit : value * 10 + (*p - '0');
    return value;
}

const char* extractUrlHost(const char* text, std::string& host, int32_t& port)
{
    host.clear();
    port = -1;
    if (!text)
        return nullptr;
    const char* p = text;
    // An IPv6 address holds colons itself, so a bracketed host is taken whole, brackets included;
    // otherwise "[::1]:80" would end at its first ':'.
    if (*p == '[') {
        const char* close = std::strchr(p, ']');
        if (!close)
            return nullptr;
        p = close + 1;
    } else {
        while (!endsHost(*p))
            ++p;
    }
    host.assign(text, static_cast<size_t>(p - text));
    // A ':' with no digit after it is consumed as well, and port stays -1.
    if (*p == ':') {
        ++p;
        int32_t value = readUrlPortDigits(p);
        if (value >= 0)
            port = value;
    }
    return p;
}

bool hasUrlScheme(const char* text)
{
    if (!text)
        return false;
    const char* colon = std::strchr(text, ':');
    if (!colon)
        return false;
    // In "[::1]:80" the first ':' belongs to the address, which the earlier '[' shows.
    const char* bracket = std::strchr(text, '[');
    return !bracket || bracket > colon;
}

bool canonicalNumericHost(const std::string& host, std::string& canonical)
{
    IpAddress address;
    // The second argument tells parse() whether the text is bracketed. When parsing fails,
    // canonical is left untouched.
    if (host.empty() || !address.parse(host, host[0] == '['))
        return false;
    canonical = address.format();
    return true;
}

bool compressedNumericHost(const std::string& host, std::string& compressed)
{
    IpAddress address;
    if (host.empty() || !address.parse(host, host[0] == '['))
        return false;
    compressed = address.formatCompressed();
    return true;
}

bool normalizeUrlHost(std::string& url)
{
    const char* text = url.c_str();
    const char* afterPrefix = nullptr;
    for (const char* prefix : kNormalizedPrefixes) {
        if ((afterPrefix = matchPrefixNoCaseSkipSpace(text, prefix)))
            break;
    }
    if (!afterPrefix)
        return false;
    const char* hostStart = skipUserInfo(afterPrefix);
    std::string host;
    int32_t port = -1;
    const char* after = extractUrlHost(hostStart, host, port);
    std::string canonical;
    if (!after || !canonicalNumericHost(host, canonical))
        return false;
    std::string rebuilt(text, static_cast<size_t>(hostStart - text));
    rebuilt += canonical;
    // host is a verbatim copy of the text at hostStart, so its size locates the end of the host in
    // the original.
    const char* hostEnd = hostStart + host.size();
    // after lies past the old digits, so the port is written anew: ":0080/a" becomes ":80/a".
    if (port >= 0 && port <= 65535) {
        rebuilt += ':';
        rebuilt += std::to_string(port);
        rebuilt += after;
    } else {
        // No port, or one out of range: the rest stays as written.
        rebuilt += hostEnd;
    }
    bool changed = rebuilt != url;
    // text, hostStart and after all point into url, so it may change only now that rebuilt is
    // complete.
    url = std::move(rebuilt);
    return changed;
}

bool normalizeUrlHost(LumenString& url)
{
    std::string text = url.buffer() ? url.buffer() : "";
    if (!normalizeUrlHost(text))
        return false;
    url.assignCString(text.c_str());
    return true;
}

void normalizeHostOnlyUrl(std::string& text)
{
    if (hasUrlScheme(text.c_str()))
        return;
    IpAddress address;
    if (!text.empty() && address.parse(text, text[0] == '['))
        text = "http://" + address.format();
    else
        text = "http://" + text;
}

void normalizeHostOnlyUrl(LumenString& text)
{
    std::string value = text.buffer() ? text.buffer() : "";
    normalizeHostOnlyUrl(value);
    text.assignCString(value.c_str());
}

std::string getUrlDomain(const char* url, bool exact)
{
    if (!url)
        return std::string();
    for (const char* prefix : kNetworkPrefixes) {
        if (const char* rest = matchPrefixNoCaseSkipSpace(url, prefix))
            return domainOfHost(rest, exact);
    }
    if (const char* rest = matchPrefixNoCaseSkipSpace(url, "xmlsocket://"))
        return domainOfHost(rest, exact);
    return url;
}

bool isNetworkUrl(const char* url)
{
    for (const char* prefix : kNetworkPrefixes) {
        if (matchPrefixNoCaseSkipSpace(url, prefix))
            return true;
    }
    return false;
}

std::string normalizeSocketUrl(const char* url, bool exact)
{
    if (!url)
        return std::string();
    std::string networkUrl;
    if (isNetworkUrl(url)) {
        networkUrl = url;
    } else if (const char* rest = matchPrefixNoCaseSkipSpace(url, "xmlsocket://")) {
        networkUrl = std::string("http://") + rest + "/";
    } else {
        UrlResolution parsed;
        parsed.set(url);
        if (parsed.kind() != UrlResolution::kRemoteShare)
            return url;
        networkUrl = std::string("http://") + parsed.authority() + "/";
    }
    const char* rest = std::strstr(networkUrl.c_str(), "://") + 3;
    std::string host;
    int32_t port = -1;
    // An unclosed '[' leaves no host to reduce, so the key is the whole URL as built above.
    if (!extractUrlHost(skipUserInfo(rest), host, port))
        return networkUrl;
    std::string canonical;
    if (canonicalNumericHost(host, canonical))
        return canonical;
    if (exact || host.find('%') != std::string::npos)
        return host;
    size_t trailing = 0;
    while (trailing < host.size() && host[host.size() - 1 - trailing] == '.')
        ++trailing;
    // Seen from the right, dot number trailing + 2 stands before the second-to-last label. In
    // "a.b.example.com" that is the second dot, giving "example.com"; in "b.example.com." it is
    // the third, giving "example.com.". With fewer dots the host stays whole.
    size_t dots = 0;
    size_t keyStart = 0;
    for (size_t i = host.size(); i-- > 0;) {
        if (host[i] != '.')
            continue;
        ++dots;
        if (dots == trailing + 2) {
            keyStart = i + 1;
            break;
        }
    }
    return dots >= trailing + 2 ? host.substr(keyStart) : host;
}

bool parseSocketUrl(const char* url, const char* scheme, std::string& host, int32_t& port)
{
    // Both outputs are reset here and filled only after the last test, so a failure leaves "" and
    // -1.
    host.clear();
    port = -1;
    const char* rest = matchPrefixNoCaseSkipSpace(url, scheme);
    if (!rest)
        return false;
    std::string name;
    int32_t number = -1;
    // User information is not skipped here: in "name@h:80" the '@' stays in the name and fails the
    // character test below.
    const char* after = extractUrlHost(rest, name, number);
    // The port saturates and does not wrap, so an overlong number also lands above 65535 and
    // fails.
    if (!after || name.empty() || number < 1 || number > 65535)
        return false;
    if (after[-1] < '0' || after[-1] > '9' || (*after && !(after[0] == '/' && !after[1])))
        return false;
    IpAddress address;
    if (!address.parse(name, name[0] == '[')) {
        for (char c : name) {
            bool valid = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                || c == '_' || c == '.';
            if (!valid)
                return false;
        }
    }
    host = name;
    port = number;
    return true;
}

bool isSocketUrl(const char* url)
{
    std::string host;
    int32_t port;
    return parseSocketUrl(url, "xmlsocket://", host, port) || parseSocketUrl(url, "tlssocket://", host, port);
}

} // namespace tapestry
