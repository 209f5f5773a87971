#include "runtime/net/PolicyFile.h"

#include "runtime/net/CaseText.h"
#include "runtime/net/IpAddress.h"
#include "runtime/net/PolicyFileManager.h"
#include "runtime/net/UrlHost.h"
#include "runtime/net/UrlResolution.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <utility>

namespace tapestry {

namespace {

bool isXmlWhite(char c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// One token of a policy document.
struct PolicyToken {
    enum Kind { kEnd, kError, kStartTag, kEndTag, kEmptyTag, kText, kDeclaration, kDoctype, kCdata };
    Kind kind = kEnd;
    std::string name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> attributes;

    const char* attribute(const char* key) const
    {
        for (const auto& attribute : attributes) {
            if (attribute.first == key)
                return attribute.second.c_str();
        }
        return nullptr;
    }
};

// A strict reader of the markup of policy documents: elements (start, end and empty tags with their
// attributes, entities decoded), text (white-space-only text skipped), declarations, DOCTYPEs and
// CDATA sections; comments are skipped. Malformed markup is an error token.
class PolicyScanner {
public:
    explicit PolicyScanner(const std::string& text)
        : m_text(text)
    {
    }

    PolicyToken next()
    {
        PolicyToken token;
        const size_t n = m_text.size();
        while (m_pos < n) {
            if (m_text[m_pos] != '<') {
                size_t end = m_text.find('<', m_pos);
                if (end == std::string::npos)
                    end = n;
                std::string raw = m_text.substr(m_pos, end - m_pos);
                m_pos = end;
                bool white = true;
                for (char c : raw)
                    white = white && isXmlWhite(c);
                if (white)
                    continue;
                token.kind = PolicyToken::kText;
                token.text = std::move(raw);
                return token;
            }
            if (m_text.compare(m_pos, 4, "<!--") == 0) {
                size_t end = m_text.find("-->", m_pos + 4);
                if (end == std::string::npos)
                    return error();
                m_pos = end + 3;
                continue;
            }
            if (m_text.compare(m_pos, 9, "<![CDATA[") == 0) {
                size_t end = m_text.find("]]>", m_pos + 9);
                if (end == std::string::npos)
                    return error();
                token.kind = PolicyToken::kCdata;
                token.text = m_text.substr(m_pos + 9, end - m_pos - 9);
                m_pos = end + 3;
                return token;
            }
            if (m_text.compare(m_pos, 2, "<?") == 0) {
                size_t end = m_text.find("?>", m_pos + 2);
                if (end == std::string::npos)
                    return error();
                token.kind = PolicyToken::kDeclaration;
                m_pos = end + 2;
                return token;
            }
            if (m_text.compare(m_pos, 2, "<!") == 0) {
                if (strncasecmp(m_text.c_str() + m_pos, "<!DOCTYPE", 9) != 0)
                    return error();
                // The internal subset in brackets may hold '>'.
                int32_t depth = 0;
                size_t p = m_pos + 9;
                for (; p < n; ++p) {
                    char c = m_text[p];
                    if (c == '[')
                        ++depth;
                    else if (c == ']')
                        --depth;
                    else if (c == '>' && depth <= 0)
                        break;
                }
                if (p >= n)
                    return error();
                token.kind = PolicyToken::kDoctype;
                m_pos = p + 1;
                return token;
            }
            return tag();
        }
        return token;
    }

private:
    static bool isNameChar(char c)
    {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.'
            || static_cast<unsigned char>(c) >= 0x80;
    }

    PolicyToken error()
    {
        m_pos = m_text.size();
        PolicyToken token;
        token.kind = PolicyToken::kError;
        return token;
    }

    void skipWhite()
    {
        while (m_pos < m_text.size() && isXmlWhite(m_text[m_pos]))
            ++m_pos;
    }

    std::string readName()
    {
        size_t start = m_pos;
        while (m_pos < m_text.size() && isNameChar(m_text[m_pos]))
            ++m_pos;
        return m_text.substr(start, m_pos - start);
    }

    PolicyToken tag()
    {
        PolicyToken token;
        ++m_pos;
        bool closing = m_pos < m_text.size() && m_text[m_pos] == '/';
        if (closing)
            ++m_pos;
        token.name = readName();
        if (token.name.empty())
            return error();
        if (closing) {
            skipWhite();
            if (m_pos >= m_text.size() || m_text[m_pos] != '>')
                return error();
            ++m_pos;
            token.kind = PolicyToken::kEndTag;
            return token;
        }
        for (;;) {
            size_t before = m_pos;
            skipWhite();
            if (m_pos >= m_text.size())
                return error();
            if (m_text[m_pos] == '>') {
                ++m_pos;
                token.kind = PolicyToken::kStartTag;
                return token;
            }
            if (m_text.compare(m_pos, 2, "/>") == 0) {
                m_pos += 2;
                token.kind = PolicyToken::kEmptyTag;
                return token;
            }
            // Attributes stand apart from the name and from each other.
            if (m_pos == before)
                return error();
            std::string key = readName();
            if (key.empty())
                return error();
            skipWhite();
            if (m_pos >= m_text.size() || m_text[m_pos] != '=')
                return error();
            ++m_pos;
            skipWhite();
            if (m_pos >= m_text.size() || (m_text[m_pos] != '"' && m_text[m_pos] != '\''))
                return error();
            char quote = m_text[m_pos++];
            size_t end = m_text.find(quote, m_pos);
            if (end == std::string::npos)
                return error();
            std::string raw = m_text.substr(m_pos, end - m_pos);
            m_pos = end + 1;
            if (raw.find('<') != std::string::npos)
                return error();
            token.attributes.emplace_back(std::move(key), decode(raw));
        }
    }

    // The five named entities and numeric ones (code points up to 255 as a byte, others as '?').
    static std::string decode(const std::string& raw)
    {
        static const struct {
            const char* name;
            char value;
        } kEntities[] = { { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' } };
        std::string out;
        for (size_t i = 0; i < raw.size(); ++i) {
            size_t semi = raw[i] == '&' ? raw.find(';', i + 1) : std::string::npos;
            if (semi == std::string::npos || semi - i > 10) {
                out += raw[i];
                continue;
            }
            std::string name = raw.substr(i + 1, semi - i - 1);
            bool decoded = false;
            if (name.size() > 1 && name[0] == '#') {
                bool hex = name[1] == 'x' || name[1] == 'X';
                const char* digits = name.c_str() + (hex ? 2 : 1);
                char* end = nullptr;
                unsigned long code = *digits ? std::strtoul(digits, &end, hex ? 16 : 10) : 0;
                if (*digits && end && *end == 0 && std::isxdigit(static_cast<unsigned char>(*digits))) {
                    out += code > 0 && code < 256 ? static_cast<char>(code) : '?';
                    decoded = true;
                }
            } else {
                for (const auto& entity : kEntities) {
                    if (name == entity.name) {
                        out += entity.value;
                        decoded = true;
                        break;
                    }
                }
            }
            if (decoded)
                i = semi;
            else
                out += raw[i];
        }
        return out;
    }

    const std::string& m_text;
    size_t m_pos = 0;
};

bool isByteOrderMarkText(const std::string& text)
{
    static const char* const kMarks[] = { "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF" };
    for (const char* mark : kMarks) {
        size_t length = std::strlen(mark);
        if (text.compare(0, length, mark) != 0)
            continue;
        for (size_t i = length; i < text.size(); ++i) {
            if (!isXmlWhite(text[i]))
                return false;
        }
        return true;
    }
    return false;
}

// The host of a URL's authority ("scheme://[user@]host[:port]"), and its port (-1 when none).
bool urlHostOf(const std::string& url, std::string& host, int32_t& port)
{
    size_t slashes = url.find("://");
    if (slashes == std::string::npos)
        return false;
    const char* authority = skipUserInfo(url.c_str() + slashes + 3);
    return extractUrlHost(authority, host, port) != nullptr && !host.empty();
}

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

const char* metaPolicyName(int32_t value)
{
    static const char* const kNames[] = { "all", "by-content-type", "by-ftp-filename", "master-only", "none" };
    return value >= 1 && value <= 5 ? kNames[value - 1] : "";
}

std::string policyDirectoryOf(const std::string& url)
{
    std::string decoded;
    decodeEscapedDotsAndSlashes(url.c_str(), decoded);
    size_t slashes = decoded.find("://");
    size_t pathStart = slashes == std::string::npos ? 0 : slashes + 3;
    size_t query = decoded.find_first_of("?#", pathStart);
    size_t searchEnd = query == std::string::npos ? decoded.size() : query;
    size_t slash = searchEnd > pathStart ? decoded.rfind('/', searchEnd - 1) : std::string::npos;
    if (slash != std::string::npos && slash >= pathStart)
        return decoded.substr(0, slash + 1);
    if (query != std::string::npos)
        return decoded.substr(0, query) + "/";
    return decoded + "/";
}

std::string policyLocationFor(const std::string& url, int32_t kind)
{
    switch (kind) {
    case 0: {
        size_t slashes = url.find("://");
        if (slashes == std::string::npos)
            return url;
        size_t slash = url.find('/', slashes + 3);
        return url.substr(0, slash) + "/crossdomain.xml";
    }
    case 3: {
        std::string host;
        int32_t port = -1;
        if (!urlHostOf(url, host, port))
            return url;
        return "http://" + host + "/crossdomain.xml";
    }
    default:
        return url;
    }
}

bool isPolicyHostName(const std::string& text)
{
    if (text.empty() || text.front() == '.' || text.front() == '[' || text.back() == '.' || text.back() == ']')
        return false;
    bool letter = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':')
            return false;
        if (c == '.' && i + 1 < text.size() && text[i + 1] == '.')
            return false;
        letter = letter || std::isalpha(static_cast<unsigned char>(c)) || c == '-';
    }
    return letter;
}

bool parsePolicyHeaderList(const std::string& text, std::vector<std::string>& patterns)
{
    patterns.clear();
    if (text == "*") {
        patterns.emplace_back("*");
        return true;
    }
    size_t i = 0;
    for (;;) {
        size_t start = i;
        while (i < text.size()) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < 0x21 || c > 0x7e || c == '*' || c == ',' || c == ':')
                break;
            ++i;
        }
        if (i == start)
            return false;
        if (i < text.size() && text[i] == '*')
            ++i;
        patterns.push_back(text.substr(start, i - start));
        if (i == text.size())
            return true;
        if (text[i] != ',')
            return false;
        ++i;
    }
}

std::string policyOriginKey(const std::string& url)
{
    size_t slashes = url.find("://");
    std::string host;
    int32_t port = -1;
    if (slashes == std::string::npos || !urlHostOf(url, host, port))
        return {};
    std::string scheme = lowerAscii(url.substr(0, slashes));
    std::string canonical;
    host = canonicalNumericHost(host, canonical) ? canonical : lowerAscii(host);
    if ((scheme == "http" && port == 80) || (scheme == "https" && port == 443))
        port = -1;
    return scheme + "://" + host + (port >= 0 ? ":" + std::to_string(port) : "");
}

// ---- the file ----

PolicyFile::PolicyFile(PolicyOrigin* origin, std::string requestedUrl, bool declared, PolicyLog* log)
    : declared(declared)
    , m_origin(origin)
    , m_log(log)
    , m_requestedUrl(std::move(requestedUrl))
{
    setFinalUrl(m_requestedUrl);
}

PolicyFile::~PolicyFile()
{
    if (m_origin && m_origin->master == this)
        m_origin->master = nullptr;
}

void PolicyFile::log(int32_t level, int32_t id, const std::vector<std::string>& arguments) const
{
    if (m_log)
        m_log->policyMessage(level, id, arguments);
}

void PolicyFile::setFinalUrl(const std::string& url)
{
    m_finalUrl = url;
    m_directory = policyDirectoryOf(url);
    bool master
        = strcasecmp(url.c_str(), policyLocationFor(url, 0).c_str()) == 0 && url.find("://") != std::string::npos;
    if (m_origin) {
        if (master)
            m_origin->master = this;
        else if (m_origin->master == this)
            m_origin->master = nullptr;
    }
    m_master = master;
}

int32_t PolicyFile::schemeKind() const
{
    const char* url = m_finalUrl.c_str();
    while (*url && isXmlWhite(*url))
        ++url;
    if (strncasecmp(url, "http:", 5) == 0)
        return 1;
    if (strncasecmp(url, "https:", 6) == 0)
        return 2;
    if (strncasecmp(url, "ftp:", 4) == 0)
        return 3;
    return 0;
}

bool PolicyFile::addGrant(int32_t list, const char* domain, const char* secure, const char* headers)
{
    if (!domain)
        return false;
    const bool https = schemeKind() == 2;
    if (secure && !https) {
        log(2, 91, { m_finalUrl });
        secure = nullptr;
    }
    PolicyGrant grant;
    if (!secure || std::strcmp(secure, "default") == 0)
        grant.insecureAllowed = !https;
    else if (std::strcmp(secure, "true") == 0)
        grant.insecureAllowed = false;
    else if (std::strcmp(secure, "false") == 0)
        grant.insecureAllowed = true;
    else
        return false;
    if (list == kHeaderGrants && !parsePolicyHeaderList(headers ? headers : "", grant.headers))
        return false;
    std::string text = domain;
    if (text == "*" || isPolicyHostName(text)
        || (text.size() > 2 && text.compare(0, 2, "*.") == 0 && isPolicyHostName(text.substr(2)))) {
        grant.domain = text;
    } else {
        std::string canonical;
        if (!canonicalNumericHost(text, canonical))
            return false;
        grant.domain = canonical;
    }
    (list == kHeaderGrants ? m_headerGrants : m_accessGrants).push_back(std::move(grant));
    return true;
}

bool PolicyFile::parse(const std::string& text)
{
    m_accessGrants.clear();
    m_headerGrants.clear();
    PolicyScanner scanner(text);
    bool first = true;
    bool rootSeen = false;
    bool rootOpen = false;
    bool rootClosed = false;
    bool siteControlSeen = false;
    // The grant element that is open ("" when none).
    std::string openGrant;
    bool valid = false;
    auto invalid = [&] {
        m_accessGrants.clear();
        m_headerGrants.clear();
        return false;
    };
    for (;;) {
        PolicyToken token = scanner.next();
        const bool wasFirst = first;
        first = false;
        switch (token.kind) {
        case PolicyToken::kEnd:
            valid = rootSeen && !rootOpen && openGrant.empty();
            return valid ? true : invalid();
        case PolicyToken::kError:
            return invalid();
        case PolicyToken::kText:
            if (wasFirst && isByteOrderMarkText(token.text))
                continue;
            return invalid();
        case PolicyToken::kCdata:
            return invalid();
        case PolicyToken::kDeclaration:
        case PolicyToken::kDoctype:
            if (rootSeen)
                return invalid();
            continue;
        case PolicyToken::kStartTag:
        case PolicyToken::kEmptyTag:
        case PolicyToken::kEndTag:
            break;
        }
        const bool empty = token.kind == PolicyToken::kEmptyTag;
        const std::string& name = token.name;
        if (rootClosed)
            return invalid();
        if (!rootSeen) {
            if (token.kind == PolicyToken::kEndTag || name != "cross-domain-policy")
                return invalid();
            rootSeen = true;
            rootOpen = !empty;
            rootClosed = empty;
            continue;
        }
        if (token.kind == PolicyToken::kEndTag) {
            if (name == "cross-domain-policy") {
                if (!rootOpen || !openGrant.empty())
                    return invalid();
                rootOpen = false;
                rootClosed = true;
            } else if (name == "allow-access-from" || name == "allow-http-request-headers-from") {
                if (openGrant != name)
                    return invalid();
                openGrant.clear();
            } else {
                return invalid();
            }
            continue;
        }
        if (name == "cross-domain-policy")
            return invalid();
        if (name == "site-control") {
            if (!openGrant.empty() || !empty || siteControlSeen)
                return invalid();
            siteControlSeen = true;
            applySiteControl(token.attribute("permitted-cross-domain-policies"));
            continue;
        }
        if (name == "allow-access-from" || name == "allow-http-request-headers-from") {
            if (!openGrant.empty())
                return invalid();
            int32_t list = name == "allow-access-from" ? kAccessGrants : kHeaderGrants;
            const char* domain = token.attribute("domain");
            if (!addGrant(list, domain, token.attribute("secure"), token.attribute("headers")))
                log(2, 86, { name, domain ? domain : "", m_finalUrl });
            if (!empty)
                openGrant = name;
            continue;
        }
        if (name == "tls-required")
            continue;
        // Another element: skipped whole, when its own end tag closes it.
        if (empty)
            continue;
        std::vector<std::string> open { name };
        while (!open.empty()) {
            PolicyToken inner = scanner.next();
            switch (inner.kind) {
            case PolicyToken::kText:
            case PolicyToken::kCdata:
                break;
            case PolicyToken::kStartTag:
                open.push_back(inner.name);
                break;
            case PolicyToken::kEmptyTag:
                break;
            case PolicyToken::kEndTag:
                if (inner.name != open.back())
                    return invalid();
                open.pop_back();
                break;
            default:
                return invalid();
            }
        }
    }
}

bool PolicyFile::grants(int32_t list, const std::string& requesterDomain, bool requireSecure,
    const std::vector<std::string>& headerNames) const
{
    for (const PolicyGrant& grant : grantList(list)) {
        if (requireSecure && !grant.insecureAllowed)
            continue;
        bool headersMatch = true;
        for (const std::string& header : headerNames) {
            bool matched = false;
            for (const std::string& pattern : grant.headers) {
                if (pattern == "*") {
                    matched = true;
                } else if (!pattern.empty() && pattern.back() == '*') {
                    matched = header.size() >= pattern.size() - 1
                        && strncasecmp(header.c_str(), pattern.c_str(), pattern.size() - 1) == 0;
                } else {
                    matched = strcasecmp(header.c_str(), pattern.c_str()) == 0;
                }
                if (matched)
                    break;
            }
            if (!matched) {
                headersMatch = false;
                break;
            }
        }
        if (!headersMatch)
            continue;
        const std::string& domain = grant.domain;
        bool domainMatch;
        if (domain == "*") {
            domainMatch = true;
        } else if (requesterDomain == "*") {
            domainMatch = false;
        } else if (domain.size() > 2 && domain.compare(0, 2, "*.") == 0) {
            std::string suffix = domain.substr(2);
            size_t length = requesterDomain.size();
            domainMatch = strcasecmp(requesterDomain.c_str(), suffix.c_str()) == 0
                || (length > suffix.size() + 1 && requesterDomain[length - suffix.size() - 1] == '.'
                    && strcasecmp(requesterDomain.c_str() + length - suffix.size(), suffix.c_str()) == 0);
        } else {
            domainMatch = strcasecmp(requesterDomain.c_str(), domain.c_str()) == 0;
        }
        if (domainMatch)
            return true;
    }
    return false;
}

bool PolicyFile::covers(const std::string& targetUrl) const
{
    std::string decoded;
    decodeEscapedDotsAndSlashes(targetUrl.c_str(), decoded);
    std::string canonical;
    if (!collapseDotSegments(decoded.c_str(), canonical))
        return false;
    std::string stripped;
    stripDefaultPort(canonical.c_str(), stripped);
    stripped += '/';
    normalizeUrlHost(stripped);
    return startsWithNoCase(stripped, m_directory.c_str());
}

void PolicyFile::applySiteControl(const char* value)
{
    if (!m_master) {
        log(2, 72, { m_finalUrl });
        return;
    }
    if (!value)
        return;
    const std::string text = value;
    int32_t policy = kMetaPolicyUnset;
    const int32_t scheme = schemeKind();
    if (text == "all") {
        policy = kMetaPolicyAll;
    } else if (text == "by-content-type") {
        if (scheme != 1 && scheme != 2)
            return log(3, 73, { m_finalUrl });
        policy = kMetaPolicyByContentType;
    } else if (text == "by-ftp-filename") {
        if (scheme != 3)
            return log(3, 74, { m_finalUrl });
        policy = kMetaPolicyByFtpFilename;
    } else if (text == "master-only") {
        policy = kMetaPolicyMasterOnly;
    } else if (text == "none") {
        policy = kMetaPolicyNone;
    } else if (text == "none-this-response") {
        return log(3, 75, { m_finalUrl });
    } else {
        return log(3, 76, { m_finalUrl, text });
    }
    if (!m_origin)
        return;
    MetaPolicyRecord& record = m_origin->urlPolicy;
    if (record.source == kMetaSourceUnset) {
        record = { policy, kMetaSourceSiteControl };
    } else if (record.source == kMetaSourceHeader && record.value != policy) {
        log(3, 77, { text, m_finalUrl, metaPolicyName(record.value) });
    }
}

bool PolicyFile::applyHeaderMetaPolicy(const std::string& value)
{
    bool refused = false;
    bool unknownLogged = false;
    int32_t named = kMetaPolicyUnset;
    bool conflict = false;
    size_t i = 0;
    while (i < value.size()) {
        size_t end = value.find_first_of(" ,", i);
        if (end == std::string::npos)
            end = value.size();
        std::string token = value.substr(i, end - i);
        i = end + 1;
        if (token.empty())
            continue;
        int32_t policy = kMetaPolicyUnset;
        if (equalsNoCase(token, "none-this-response")) {
            refused = true;
        } else if (equalsNoCase(token, "all")) {
            policy = kMetaPolicyAll;
        } else if (equalsNoCase(token, "by-content-type")) {
            policy = kMetaPolicyByContentType;
        } else if (equalsNoCase(token, "master-only")) {
            policy = kMetaPolicyMasterOnly;
        } else if (equalsNoCase(token, "none")) {
            policy = kMetaPolicyNone;
        } else if (equalsNoCase(token, "by-ftp-filename")) {
            log(3, 68, { m_finalUrl });
        } else if (!unknownLogged) {
            unknownLogged = true;
            log(3, 67, { m_finalUrl, value });
        }
        if (policy != kMetaPolicyUnset) {
            if (named != kMetaPolicyUnset && named != policy)
                conflict = true;
            if (policy > named)
                named = policy;
        }
    }
    if (conflict)
        log(3, 69, { m_finalUrl, value });
    if (named != kMetaPolicyUnset && m_origin) {
        MetaPolicyRecord& record = m_origin->urlPolicy;
        if (record.source == kMetaSourceUnset || record.value == named) {
            record = { named, kMetaSourceHeader };
        } else {
            log(3, 70, { metaPolicyName(named), m_finalUrl, metaPolicyName(record.value) });
            if (record.source != kMetaSourceHeader || named > record.value)
                record = { named, kMetaSourceHeader };
        }
    }
    return refused;
}

bool PolicyFile::acceptByMetaPolicy()
{
    if (!m_origin)
        return false;
    MetaPolicyRecord& record = m_origin->urlPolicy;
    const bool policyType = equalsNoCase(contentType, "text/x-cross-domain-policy")
        || equalsNoCase(contentType, "text/cross-domain-policy");
    bool counts = false;
    if (record.isSet()) {
        switch (record.value) {
        case kMetaPolicyAll:
            counts = true;
            break;
        case kMetaPolicyByContentType:
            counts = policyType;
            break;
        case kMetaPolicyByFtpFilename: {
            size_t slash = m_finalUrl.rfind('/');
            counts = slash != std::string::npos && equalsNoCase(m_finalUrl.substr(slash), "/crossdomain.xml");
            break;
        }
        case kMetaPolicyMasterOnly:
            counts = m_master;
            break;
        default:
            counts = false;
        }
    } else if (policyType) {
        log(2, 81, { m_origin->authority, m_finalUrl });
        record = { kMetaPolicyByContentType, kMetaSourceContentType };
        counts = true;
    } else {
        log(2, 78, { m_origin->authority });
        record = { kMetaPolicyMasterOnly, kMetaSourceDefault };
        counts = m_master;
    }
    if (counts) {
        log(0, 60, { m_finalUrl });
        return true;
    }
    state = kRejected;
    if (!(m_master && record.value == kMetaPolicyNone))
        log(3, 82, { m_finalUrl, metaPolicyName(record.value) });
    else if (record.source != kMetaSourceSiteControl)
        log(3, 82, { m_finalUrl, "none" });
    else if (!m_accessGrants.empty() || !m_headerGrants.empty())
        log(3, 84, { m_finalUrl });
    return false;
}

} // namespace tapestry
