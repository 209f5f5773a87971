/*
 * Breaks a URL or file path into kind, authority, host, port and path, and joins, cleans and
 * compares URL texts. set() and setFromPath() clear the object, put the text into m_url and call
 * parse(), which fills the other fields; getDomain(), isAbsolute() and getSiteRoot() then read
 * what it left. parse() changes m_kind only when it recognizes a scheme or a remote share, so a
 * kind taken from a base survives for relative text. The free functions work on plain text and
 * keep no state, and the members use them to build and test URLs.
 */
#include "runtime/net/UrlResolution.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/net/IpAddress.h"
#include "runtime/net/UrlHost.h"

#include <cstring>
#include <vector>

namespace tapestry {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isUrlWhiteSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Removes the wrapper schemes; sets blob when a "blob:" was among them.
const char* stripWrapperSchemes(const char* text, bool& blob)
{
    blob = false;
    static const char* const kWrappers[] = { "pcast:", "feed:", "jar:", "mhtml:" };
    for (;;) {
        bool stripped = true;
        while (stripped) {
            stripped = false;
            for (const char* wrapper : kWrappers) {
                if (const char* rest = matchPrefixNoCaseSkipSpace(text, wrapper)) {
                    text = rest;
                    stripped = true;
                }
            }
        }
        const char* rest = matchPrefixNoCaseSkipSpace(text, "blob:");
        if (!rest)
            return text;
        text = rest;
        blob = true;
    }
}

// A server segment of a remote share that is a private or loopback address stays local.
bool isPrivateOrLoopbackServer(const std::string& segment)
{
    IpAddress address;
    if (!address.parse(segment, !segment.empty() && segment[0] == '['))
        return false;
    if (address.kind == IpAddress::kIPv4) {
        const uint8_t* b = address.bytes;
        // The mask keeps the high four bits of the second byte, so 172.16 to 172.31 all match 16.
        // The other ranges are 10.x, 192.168.x and the loopback range 127.x.
        return b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168) || b[0] == 127;
    }
    // For IPv6 this is the loopback address or one whose first ten bits are those of fec0::, the
    // site-local range.
    return address.isLoopback() || (address.bytes[0] == 0xfe && (address.bytes[1] & 0xc0) == 0xc0);
}

std::string hexEscape(uint8_t byte)
{
    std::string text = "%";
    text += hexDigitChar(byte >> 4);
    text += hexDigitChar(byte);
    return text;
}

bool startsWithScheme(const char* text)
{
    // A digit, '+', '-' or '.' may also come first here, but at least one character must stand
    // before the ':'.
    const char* p = text;
    while (isAsciiLetter(*p) || isAsciiDigit(*p) || *p == '+' || *p == '-' || *p == '.')
        ++p;
    return p != text && *p == ':';
}

bool isDotDotSegment(const std::string& segment)
{
    // Literal and escaped dots count alike: ".%2E" is two dots and matches, "..." is three and
    // does not.
    size_t i = 0;
    int32_t dots = 0;
    while (i < segment.size()) {
        if (segment[i] == '.') {
            ++i;
        } else if (segment.size() - i >= 3 && segment[i] == '%' && segment[i + 1] == '2'
            && (segment[i + 2] == 'e' || segment[i + 2] == 'E')) {
            i += 3;
        } else {
            return false;
        }
        ++dots;
    }
    return dots == 2;
}

// The length of a percent escape of hex byte `value` at p ("%2f", "%2F"), else 0.
size_t escapeOf(const char* p, uint8_t value)
{
    uint8_t byte = 0;
    // p[2] is read only when p[1] is not the terminator, so text that ends in "%" is not read past
    // its end.
    if (p[0] != '%' || parseHexPair(static_cast<uint8_t>(p[1]), p[1] ? static_cast<uint8_t>(p[2]) : 0, byte) != 2)
        return 0;
    return byte == value ? 3 : 0;
}

// The length of a path separator at p: '/', '\\' or their escapes.
size_t separatorAt(const char* p)
{
    if (*p == '/' || *p == '\\')
        return 1;
    if (size_t length = escapeOf(p, 0x2f))
        return length;
    return escapeOf(p, 0x5c);
}

// The length of a dot at p: '.', "%2e", "%u002e" or the overlong "%c0%ae" (any case).
size_t dotAt(const char* p)
{
    if (*p == '.')
        return 1;
    if (size_t length = escapeOf(p, 0x2e))
        return length;
    // Each test runs only if the one before it matched, so a string that ends inside the escape
    // stops the chain at its terminator. In the same way, a match of the first escape below proves
    // that p + 3 still lies in the string or on its terminator.
    if (p[0] == '%' && (p[1] == 'u' || p[1] == 'U') && p[2] == '0' && p[3] == '0' && p[4] == '2'
        && (p[5] == 'e' || p[5] == 'E'))
        return 6;
    if (escapeOf(p, 0xc0) && escapeOf(p + 3, 0xae))
        return 6;
    return 0;
}

bool hasNonAscii(const LumenString& string)
{
    for (int32_t i = 0; i < string.length(); ++i) {
        if (static_cast<uint8_t>(string.buffer()[i]) >= 0x80)
            return true;
    }
    return false;
}

// Replaces the string by the sysAlloc'd text; true when the text differs.
bool replaceText(LumenString& string, char* converted)
{
    // A null result leaves the string with the text it had.
    if (!converted)
        return false;
    bool changed = std::strcmp(converted, string.length() ? string.buffer() : "") != 0;
    if (changed)
        string.assignCString(converted);
    // The buffer belongs to this function, so it is freed whether or not its text was taken over.
    tbgc::sysFreeIfSet(converted);
    return changed;
}

} // namespace

void UrlResolution::clear()
{
    m_url = LumenString();
    m_authority = LumenString();
    m_host = LumenString();
    m_path = LumenString();
    m_port = 80;
    m_explicitPort = 80;
    m_kind = kLocalFile;
    m_converted = false;
}

void UrlResolution::assign(const UrlResolution& other)
{
    if (&other == this)
        return;
    m_url = other.m_url;
    m_authority = other.m_authority;
    m_host = other.m_host;
    m_path = other.m_path;
    m_port = other.m_port;
    m_explicitPort = other.m_explicitPort;
    m_kind = other.m_kind;
    m_converted = other.m_converted;
}

void UrlResolution::set(const char* text, const UrlResolution* base, bool combine)
{
    // Everything is cleared before text and base are read, so neither may belong to this object.
    clear();
    std::string value = text ? text : "";
    if (base) {
        // Without combine, the base lends only its kind, which text without a known scheme then
        // keeps.
        m_kind = base->m_kind;
        if (combine)
            value = combineUrl(base->url(), value.c_str(), base->isAbsolute());
    }
    // This comes before parse(), so that m_authority and m_host take the same spelling as m_url.
    normalizeUrlHost(value);
    m_url.assignCString(value.c_str());
    parse();
}

void UrlResolution::setFromPath(const char* path, bool utf8, bool keepQueryCharacters)
{
    clear();
    m_url.assignCString(pathToUrl(path, utf8, keepQueryCharacters).c_str());
    parse();
}

void UrlResolution::parse()
{
    m_authority = LumenString();
    m_host = LumenString();
    m_path = LumenString();
    m_port = 80;
    m_explicitPort = 80;
    bool blob = false;
    const char* text = stripWrapperSchemes(url(), blob);

    if (const char* after = matchPrefixNoCaseSkipSpace(text, "file://")) {
        m_kind = kLocalFile;
        const char* pathStart = after;
        bool bracket = *after == '[';
        for (const char* p = after; *p; ++p) {
            if (*p == ']')
                bracket = false;
            if (*p == '/') {
                pathStart = p;
                break;
            }
            if (*p == '\\' || *p == '|' || (*p == ':' && !bracket)) {
                pathStart = after;
                break;
            }
            if (!p[1])
                pathStart = p + 1;
        }
        if (pathStart[0] == '/' && pathStart[1] != '/')
            ++pathStart;
        std::string path;
        bool barSeen = false;
        for (const char* p = pathStart; *p; ++p) {
            if (*p == '/') {
                path += ':';
            } else if (*p == '|' && !barSeen) {
                barSeen = true;
                path += ':';
            } else if (*p == '%') {
                uint8_t byte = 0;
                // A malformed escape or "%00" ends the path there: "a%zz" and "a%00b" both give
                // "a".
                if (parseHexPair(static_cast<uint8_t>(p[1]), p[1] ? static_cast<uint8_t>(p[2]) : 0, byte) != 2 || !byte)
                    break;
                path += static_cast<char>(byte);
                p += 2;
            } else {
                path += *p;
            }
        }
        m_path.assignCString(path.c_str());
        // Since each '/' written in the URL is now ':', only backslashes or escaped separators can
        // still make this path a remote share.
        detectRemoteShare();
        return;
    }

    // Leading blanks must go first, because text[3] and text + 3 below count from the first letter
    // of the scheme.
    while (isUrlWhiteSpace(*text))
        ++text;
    const char* rest = nullptr;
    bool hostKind = false;
    // Inside a "blob:" URL the colon of the inner scheme may be escaped.
    if ((rest = matchPrefixNoCase(text, "http:")) || (blob && (rest = matchPrefixNoCase(text, "http%3a")))) {
        m_kind = kNetwork;
        hostKind = true;
    } else if ((rest = matchPrefixNoCase(text, "https:")) || (blob && (rest = matchPrefixNoCase(text, "https%3a")))) {
        m_kind = kNetwork;
        m_port = 443;
        m_explicitPort = 443;
        hostKind = true;
    } else if ((rest = matchPrefixNoCase(text, "rtmp:")) || (rest = matchPrefixNoCase(text, "rtmpt:"))
        || (rest = matchPrefixNoCase(text, "rtmps:")) || (rest = matchPrefixNoCase(text, "rtmfp:"))) {
        m_kind = kStreaming;
        m_port = -1;
        m_explicitPort = -1;
    } else if ((rest = matchPrefixNoCase(text, "app:/")) || (rest = matchPrefixNoCase(text, "app-storage:/"))) {
        // Both prefixes lead here; the fourth character is ':' in "app:/" and '-' in
        // "app-storage:/".
        m_kind = text[3] == ':' ? kAppFolder : kAppStorage;
        m_port = -1;
        if (*rest != '/') {
            m_path.assignCString(rest);
            return;
        }
        const char* authority = rest + 1;
        const char* authorityEnd = authority;
        while (*authorityEnd && *authorityEnd != '/')
            ++authorityEnd;
        std::string name(authority, static_cast<size_t>(authorityEnd - authority));
        if (!name.empty() && name != "localhost")
            m_path.assignCString(authority);
        else
            m_path.assignCString(*authorityEnd == '/' ? authorityEnd + 1 : authorityEnd);
        return;
    } else if ((rest = matchPrefixNoCase(text, "ux://"))) {
        m_kind = kInternal;
        m_port = -1;
        // Steps back to the slashes of the prefix, so that skipTwoSlashes() below removes these
        // two and not slashes that belong to the path.
        rest = text + 3;
    } else if ((rest = matchPrefixNoCase(text, "ftp:"))) {
        m_kind = kFtp;
        hostKind = true;
    } else {
        m_path.assignCString(text);
        detectRemoteShare();
        return;
    }

    const char* authority = skipUserInfo(skipTwoSlashes(rest));
    if (hostKind) {
        std::string host;
        int32_t port = -1;
        extractUrlHost(authority, host, port);
        m_host.assignCString(host.c_str());
        // This is -1 when no port is written, while m_port then keeps its default.
        m_explicitPort = port;
    }
    const char* p = authority;
    if (*p == '[') {
        const char* close = std::strchr(p, ']');
        // Without a ']' the host has no end, so authority and path both take the whole remainder.
        if (!close) {
            m_authority.assignCString(authority);
            m_path.assignCString(authority);
            return;
        }
        p = close + 1;
    } else {
        while (*p && *p != '/' && *p != ':' && *p != '?' && *p != '#')
            ++p;
    }
    m_authority.assign(authority, static_cast<int32_t>(p - authority));
    if (*p == ':') {
        ++p;
        // A ':' without digits gives port 0, unlike a missing ':', which leaves the default in
        // place.
        int32_t port = readUrlPortDigits(p);
        m_port = port < 0 ? 0 : port;
    }
    m_path.assignCString(p);
}

void UrlResolution::detectRemoteShare()
{
    const char* text = path();
    // Under a network kind taken from the base, "//server/a" names a host and not a share.
    if (m_kind == kNetwork || !isSeparator(text[0]) || !isSeparator(text[1]))
        return;
    // "//server/path" whose server is a name, or a number, that is not a private or loopback address.
    const char* segment = text + 2;
    const char* segmentEnd = segment;
    while (*segmentEnd && !isSeparator(*segmentEnd))
        ++segmentEnd;
    std::string server(segment, static_cast<size_t>(segmentEnd - segment));
    bool onlyDots = server.find_first_not_of('.') == std::string::npos;
    bool allDigits = !server.empty() && server.find_first_not_of("0123456789") == std::string::npos;
    bool dotted = server.find('.') != std::string::npos;
    if (onlyDots || !(allDigits || dotted) || isPrivateOrLoopbackServer(server))
        return;
    m_kind = kRemoteShare;
    m_authority.assignCString(server.c_str());
    // segmentEnd points into the buffer of m_path, so the rest is copied out before m_path is
    // assigned.
    std::string rest = segmentEnd;
    m_path.assignCString(rest.c_str());
}

bool UrlResolution::isAbsolute() const
{
    // The kind alone is not enough: "a.swf" set with a network base but without combine has the
    // network kind and no authority, so it is relative.
    if (m_kind != kLocalFile)
        return m_authority.length() > 0;
    const char* text = url();
    if (matchPrefixNoCaseSkipSpace(text, "file://"))
        return true;
    if (isAsciiLetter(text[0]) && (text[1] == ':' || text[1] == '|'))
        return true;
    return text[0] == '\\' && text[1] == '\\';
}

bool UrlResolution::getDomain(std::string& out, bool exact) const
{
    out.clear();
    if (m_kind == kLocalFile) {
        out = "local";
        return true;
    }
    if (isEmpty())
        return false;
    if (m_kind <= kFtp)
        out = getUrlDomain((std::string("http://") + host()).c_str(), exact);
    else if (m_kind == kRemoteShare)
        out = getUrlDomain((std::string("http://") + authority() + "/").c_str(), exact);
    else
        out = getUrlDomain(url(), exact);
    return true;
}

bool UrlResolution::getSiteRoot(UrlResolution& out) const
{
    if (m_kind != kNetwork)
        return false;
    // ^[A-Za-z0-9]+://[^/?#]+
    const char* text = url();
    const char* p = text;
    while (isAsciiLetter(*p) || isAsciiDigit(*p))
        ++p;
    if (p == text || std::strncmp(p, "://", 3) != 0)
        return false;
    p += 3;
    const char* hostStart = p;
    while (*p && *p != '/' && *p != '?' && *p != '#')
        ++p;
    if (p == hostStart)
        return false;
    out.set((std::string(text, static_cast<size_t>(p - text)) + "/").c_str());
    return true;
}

bool UrlResolution::isRefusedRedirect(const char* url)
{
    if (!url)
        return true;
    UrlResolution resolved(url);
    if (resolved.kind() != kNetwork || !*resolved.host())
        return true;
    // Only the verdict matters here; the collapsed text is dropped. False means that a ".." would
    // climb above the host or that there are too many slashes.
    std::string collapsed;
    return !collapseDotSegments(resolved.url(), collapsed);
}

bool UrlResolution::isRefusedUrlChange(const char* url, const char* requestUrl)
{
    if (!url)
        return true;
    // The lighter test is for a URL that is still the requested text and not of network kind. Any
    // other URL must meet the redirect rules, which refuse every kind but kNetwork.
    const bool localStart = requestUrl && std::strcmp(url, requestUrl) == 0 && UrlResolution(url).kind() != kNetwork;
    return localStart ? hasParentTraversal(url, true) : isRefusedRedirect(url);
}

bool UrlResolution::pathUnderRoot(
    const std::string& url, const char* scheme, const std::string& root, std::string& path)
{
    std::string prefix = std::string(scheme) + ":";
    // The scheme must match in letter case too, unlike in the matchPrefixNoCase() tests elsewhere.
    if (url.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::vector<std::string> segments;
    size_t start = prefix.size();
    // With <= the segment after a final '/' is still visited, though empty; start then becomes
    // size + 1 and ends the loop.
    while (start <= url.size()) {
        size_t end = url.find('/', start);
        if (end == std::string::npos)
            end = url.size();
        std::string segment = url.substr(start, end - start);
        if (segment == "..") {
            // A ".." with nothing left to remove would leave the root, so the call fails and path
            // is not touched. With root "/r", "app:/a/../b" gives "/r/b" and "app:/../b" fails.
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

std::string pathToUrl(const char* path, bool utf8, bool keepQueryCharacters)
{
    static const char* const kKeptSchemes[] = { "app:/", "http://", "https://", "ftp://", "file://",
        "mk:@MSITStore:", "Ms-its:", "mhtml:", "wmhtml:", "vnd.ms.wmhtml:", "etc:", "ms-help:", "hcp:", "msencdata:" };
    if (!path)
        return std::string();
    for (const char* scheme : kKeptSchemes) {
        if (matchPrefixNoCaseSkipSpace(path, scheme))
            return path;
    }
    if (!std::strchr(path, ':') && path[0] != '\\')
        return std::string("file://") + path;
    std::string out = "file:///";
    const char* p = path;
    if (p[0] == '\\' && p[1] == '\\') {
        const char* server = p + 2;
        const char* serverEnd = server;
        while (*serverEnd && !isSeparator(*serverEnd))
            ++serverEnd;
        // Only an IPv6 server is copied as it is; any other name starts at the second backslash.
        IpAddress address;
        std::string name(server, static_cast<size_t>(serverEnd - server));
        if (address.parse(name, !name.empty() && name[0] == '[') && address.kind == IpAddress::kIPv6) {
            out += name;
            p = serverEnd;
        } else {
            p = path + 1;
        }
    }
    while (*p) {
        uint8_t byte = static_cast<uint8_t>(*p);
        if (byte >= 0x80) {
            int32_t length = utf8 ? utf8SequenceLength(byte) : 1;
            // A multibyte sequence is copied unescaped and in one go; the *p test stops at the
            // terminator when the text ends inside it.
            for (int32_t i = 0; i < length && *p; ++i)
                out += *p++;
            continue;
        }
        if (byte == ':')
            out += '/';
        else if (isAsciiLetter(*p) || isAsciiDigit(*p) || byte == '.')
            out += *p;
        else if (keepQueryCharacters && (byte == '&' || byte == '=' || byte == '?'))
            out += *p;
        else
            out += hexEscape(byte);
        ++p;
    }
    return out;
}

std::string combineUrl(const char* base, const char* reference, bool baseIsAbsolute)
{
    std::string ref = reference ? reference : "";
    if (ref.size() >= 2 && isSeparator(ref[0]) && isSeparator(ref[1])) {
        if (base && !matchPrefixNoCase(base, "file:") && startsWithScheme(base))
            return std::string(base, static_cast<size_t>(std::strchr(base, ':') - base + 1)) + ref;
    }
    if (ref.size() >= 2 && ref[0] == '\\' && ref[1] == '\\')
        return ref;
    size_t stop = ref.find_first_of("/?");
    size_t colon = ref.find(':');
    // A ':' before the first '/' or '?' marks a scheme or a drive letter, so the reference stands
    // alone. In "a/b:c" and "?t=1:2" it comes later and does not count.
    if (colon != std::string::npos && (stop == std::string::npos || colon < stop))
        return ref;

    std::string result = base ? base : "";
    size_t root = 0;
    size_t slashes = result.find("//");
    bool hasAuthority = slashes != std::string::npos;
    if (hasAuthority) {
        size_t authorityEnd = result.find('/', slashes + 2);
        if (authorityEnd == std::string::npos) {
            result += '/';
            authorityEnd = result.size() - 1;
        }
        root = authorityEnd + 1;
    }

    if (!ref.empty() && ref[0] == '/') {
        result.resize(root);
        // result still ends with the slash after the authority, so the reference gives up its own.
        if (hasAuthority)
            ref.erase(0, 1);
        if (baseIsAbsolute)
            return result + ref;
    } else {
        size_t query = result.find('?');
        if (query != std::string::npos)
            result.resize(query);
        if (baseIsAbsolute) {
            size_t lastSlash = result.rfind('/');
            result.resize(lastSlash == std::string::npos || lastSlash + 1 < root ? root : lastSlash + 1);
            while (ref.compare(0, 3, "../") == 0) {
                ref.erase(0, 3);
                if (result.size() <= root)
                    continue;
                size_t previous = result.rfind('/', result.size() - 2);
                result.resize(previous == std::string::npos || previous + 1 < root ? root : previous + 1);
            }
            return result + ref;
        }
    }
    // A base that is not absolute is not cut back to its folder: "a/b" with "c" gives "a/b/c", and
    // a "../" stays in the text.
    if (!result.empty() && result.back() != '/' && !ref.empty() && ref[0] != '/')
        result += '/';
    return result + ref;
}

bool collapseDotSegments(const char* url, std::string& out)
{
    out = url ? url : "";
    const char* marker = url ? std::strstr(url, "://") : nullptr;
    // Text without "://" is handed back unchanged and counts as success.
    if (!marker)
        return true;
    std::string prefix(url, static_cast<size_t>(marker + 3 - url));
    std::string rest = marker + 3;
    size_t query = rest.find('?');
    std::string tail = query == std::string::npos ? std::string() : rest.substr(query);
    std::string body = query == std::string::npos ? rest : rest.substr(0, query);
    std::vector<std::string> kept;
    int32_t separators = 0;
    size_t start = 0;
    for (;;) {
        size_t end = body.find('/', start);
        std::string segment = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!kept.empty() && isDotDotSegment(segment)) {
            if (kept.size() == 1)
                return false;
            kept.pop_back();
        } else {
            kept.push_back(segment);
        }
        if (end == std::string::npos)
            break;
        // Up to 98 slashes between "://" and the query are accepted; the 99th makes the call fail.
        if (++separators > 98)
            return false;
        start = end + 1;
    }
    std::string result = prefix;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i)
            result += '/';
        result += kept[i];
    }
    out = result + tail;
    return true;
}

void UrlResolution::convertFromSystemEncoding(bool record)
{
    bool changed = false;
    for (LumenString* string : { &m_url, &m_authority, &m_path }) {
        // The |= evaluates its right side even when changed is already true, so a change in one
        // string does not keep the next from being converted, as || would.
        if (string->length())
            changed |= replaceText(*string,
                convertStringEncoding(reinterpret_cast<const uint8_t*>(string->buffer()),
                    static_cast<size_t>(string->length()), kLegacySystem));
    }
    // The flag is set but not reset here, so it goes on recording an earlier conversion until
    // clear() or assign().
    if (record && changed)
        m_converted = true;
}

void UrlResolution::convertToSystemEncoding(bool record)
{
    bool changed = false;
    for (LumenString* string : { &m_url, &m_authority, &m_path }) {
        if (hasNonAscii(*string))
            changed |= replaceText(*string, utf8ToSystemText(string->buffer(), false));
    }
    if (record && changed)
        m_converted = true;
}

std::string trimUrlForRequest(const char* url)
{
    std::string text = url ? url : "";
    size_t first = 0;
    while (first < text.size() && isUrlWhiteSpace(text[first]))
        ++first;
    size_t last = text.size();
    while (last > first && isUrlWhiteSpace(text[last - 1]))
        --last;
    std::string out;
    for (size_t i = first; i < last; ++i) {
        // Only the space is escaped; a tab or line break inside the text stays as it is.
        if (text[i] == ' ')
            out += "%20";
        else
            out += text[i];
    }
    return out;
}

void decodeEscapedDotsAndSlashes(const char* text, std::string& out)
{
    // out is cleared before text is read, so text must not point into it. The result is not
    // scanned again, so "%252e" stays as it is.
    out.clear();
    for (const char* p = text ? text : ""; *p;) {
        if (size_t length = escapeOf(p, 0x2e)) {
            out += '.';
            p += length;
        } else if (size_t length = escapeOf(p, 0x2f)) {
            out += '/';
            p += length;
        } else {
            out += *p++;
        }
    }
}

bool hasParentTraversal(const char* text, bool stopAtQuery)
{
    int32_t levels = 0;
    const char* p = text ? text : "";
    for (;;) {
        // One segment: its dots, and whether anything else is in it.
        int32_t dots = 0;
        bool other = false;
        while (*p && !separatorAt(p) && !(stopAtQuery && *p == '?')) {
            if (size_t length = dotAt(p)) {
                ++dots;
                p += length;
            } else {
                other = true;
                ++p;
            }
        }
        // With stopAtQuery any ".." segment counts. Without it, one counts only while fewer than
        // two named levels are open: "a/b/../c" gives false, "a/../b" true. Empty and "." segments
        // change nothing, and three or more dots count as a name.
        if (!other && dots == 2) {
            if (stopAtQuery || levels < 2)
                return true;
            --levels;
        } else if (other || dots > 2) {
            ++levels;
        }
        // No separator here means the end of the text or the '?' that stops the scan.
        size_t separator = separatorAt(p);
        if (!separator)
            return false;
        p += separator;
    }
}

void stripDefaultPort(const char* url, std::string& out)
{
    out = url ? url : "";
    UrlResolution parsed(out.c_str());
    const char* http = matchPrefixNoCaseSkipSpace(out.c_str(), "http:");
    const char* https = matchPrefixNoCaseSkipSpace(out.c_str(), "https:");
    if (http && parsed.port() == 80 && out.find(":80") != std::string::npos)
        out = std::string("http://") + parsed.authority() + parsed.path();
    else if (https && parsed.port() == 443 && out.find(":443") != std::string::npos)
        out = std::string("https://") + parsed.authority() + parsed.path();
}

bool hasNonAsciiBeforeQuery(const char* url)
{
    for (const char* p = url ? url : ""; *p && *p != '?'; ++p) {
        if (static_cast<uint8_t>(*p) >= 0x80)
            return true;
    }
    return false;
}

void canonicalUrlForCompare(const char* text, std::string& out)
{
    std::string url = text ? text : "";
    size_t cut = url.find_first_of("?#");
    if (cut != std::string::npos)
        url.resize(cut);
    // prefixLength marks the leading part whose double slashes must survive the collapsing below.
    // Text with a drive letter or two leading backslashes keeps its backslashes; elsewhere they
    // become '/'.
    size_t prefixLength = 0;
    bool driveLetter = url.size() >= 2 && isAsciiLetter(url[0]) && (url[1] == ':' || url[1] == '|');
    bool unc = url.size() >= 2 && url[0] == '\\' && url[1] == '\\';
    if (unc) {
        prefixLength = 2;
    } else if (!driveLetter) {
        for (char& c : url) {
            if (c == '\\')
                c = '/';
        }
        static const char* const kFilePrefixes[] = { "file:////", "file:///", "file://" };
        for (const char* prefix : kFilePrefixes) {
            if (const char* rest = matchPrefixNoCase(url.c_str(), prefix)) {
                prefixLength = static_cast<size_t>(rest - url.c_str());
                break;
            }
        }
        if (!prefixLength) {
            size_t marker = url.find("://");
            prefixLength = marker == std::string::npos ? 0 : marker + 3;
        }
    }
    out.clear();
    for (size_t i = 0; i < prefixLength; ++i)
        out += static_cast<char>(url[i] >= 'A' && url[i] <= 'Z' ? url[i] - 'A' + 'a' : url[i]);
    const char* p = url.c_str() + prefixLength;
    while (*p) {
        size_t separator = separatorAt(p);
        if (!separator) {
            out += *p++;
            continue;
        }
        // The first separator of a run is kept as written and the rest are dropped: "a/%2f/b"
        // gives "a/b", but "a%2f/b" gives "a%2fb".
        out.append(p, separator);
        p += separator;
        while (size_t next = separatorAt(p))
            p += next;
    }
}

} // namespace tapestry
