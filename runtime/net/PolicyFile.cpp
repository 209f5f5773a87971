/*
 * Reads cross-domain policy documents, keeps the grants they hold and answers whether a requester,
 * its header names and its port match one of them. PolicyScanner turns the tokenizer's output into
 * tokens, and PolicyFile::parse walks them, collecting access and header grants and handing
 * site-control to applySiteControl. The requested URL fixes at construction whether the file is a
 * socket or a URL policy, while setFinalUrl derives the covered directory and the master role.
 * Files of one origin share its PolicyOrigin: the master pointer and the meta-policy records.
 * acceptByMetaPolicy settles a record that is still unset, so the response header and the parsed
 * document have to be applied before it.
 */
#include "runtime/net/PolicyFile.h"

#include "runtime/net/CaseText.h"
#include "runtime/net/IpAddress.h"
#include "runtime/net/PolicyFileManager.h"
#include "runtime/net/UrlHost.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/net/XmlTokenizer.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <utility>

namespace tapestry {

namespace {

// Tab, line feed, carriage return and space, the white space of XML; std::isspace would also take
// vertical tab and form feed and would follow the locale.
bool isXmlWhite(char c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// One token of a policy document: an element (start, end or empty tag), text, a declaration, a
// DOCTYPE or CDATA, or the end of the input or a tokenizer error.
struct PolicyToken {
    enum Kind { kEnd, kError, kStartTag, kEndTag, kEmptyTag, kText, kDeclaration, kDoctype, kCdata };
    Kind kind = kEnd;
    // An element's name (without the end tag's '/').
    std::string name;
    XmlToken token;

    const char* attribute(const char* key) const { return token.attribute(key); }
    const std::string& text() const { return token.text; }
};

// Policy documents through the player's tokenizer, with the rules of content version 6 and white
// space between elements skipped.
class PolicyScanner {
public:
    explicit PolicyScanner(const std::string& text) { m_tokenizer.setInput(text, 6, false, true); }

    PolicyToken next()
    {
        PolicyToken out;
        int32_t status = m_tokenizer.read(out.token);
        if (status != kXmlToken) {
            // Only a regular end of input becomes kEnd; any other status is an error, so parse can
            // tell a finished document from one that broke off.
            out.kind = status == kXmlEnd ? PolicyToken::kEnd : PolicyToken::kError;
            return out;
        }
        switch (out.token.type) {
        case XmlToken::kTag:
            // The tokenizer leaves the slash of an end tag in the text: "/site-control" becomes
            // kEndTag with the name "site-control". The empty() test comes first because text[0]
            // is read next.
            if (!out.token.text.empty() && out.token.text[0] == '/') {
                out.kind = PolicyToken::kEndTag;
                out.name = out.token.text.substr(1);
            } else {
                out.kind = out.token.emptyElement ? PolicyToken::kEmptyTag : PolicyToken::kStartTag;
                out.name = out.token.text;
            }
            break;
        case XmlToken::kText:
            out.kind = PolicyToken::kText;
            break;
        case XmlToken::kDeclaration:
            out.kind = PolicyToken::kDeclaration;
            break;
        case XmlToken::kDoctype:
            out.kind = PolicyToken::kDoctype;
            break;
        default:
            out.kind = PolicyToken::kCdata;
        }
        return out;
    }

private:
    XmlTokenizer m_tokenizer;
};

// True for text that is one of the marks, alone or followed only by white space. The marks hold no
// zero byte, so strlen gives their full length, and a text shorter than a mark compares unequal.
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

// The two elements that add a grant, whatever the case of their letters; parse lets only one of
// them be open at a time.
bool isGrantElement(const std::string& name)
{
    return equalsNoCase(name, "allow-access-from") || equalsNoCase(name, "allow-http-request-headers-from");
}

std::string lowerAscii(std::string text)
{
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char above 0x7F may have.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// The names stand in the order of the policy values, 1 to 5, so value 2 gives "by-content-type";
// any other value, unset included, gives "". The table has to stay in step with the constants, and
// applyHeaderMetaPolicy relies on the same order when it keeps the larger value.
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
    // The search for the last slash stops at the query or fragment, since a slash in there is no
    // folder.
    size_t query = decoded.find_first_of("?#", pathStart);
    size_t searchEnd = query == std::string::npos ? decoded.size() : query;
    // The comparison also keeps searchEnd - 1 from wrapping around when there is nothing before
    // the query, as with an empty URL.
    size_t slash = searchEnd > pathStart ? decoded.rfind('/', searchEnd - 1) : std::string::npos;
    // A slash before pathStart belongs to "://", so a URL of only a host falls through and gets
    // its slash appended.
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
    case 1: {
        std::string host;
        int32_t port = 0;
        const bool tls = parseTlsSocketUrl(url, host, port);
        if (!tls && !parseXmlSocketUrl(url, host, port))
            return url;
        return std::string(tls ? "tlssocket://" : "xmlsocket://") + host + ":843";
    }
    case 3: {
        // A socket target's host in its canonical form, else the URL's own host.
        std::string host;
        int32_t port = -1;
        if (!parseXmlSocketUrl(url, host, port) && !parseTlsSocketUrl(url, host, port) && !urlHostOf(url, host, port))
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

// Splits a comma-separated list of header names, where a '*' may only end a name: "X-A,X-B*" gives
// two patterns, while "X-*b", "X-A,", "X-A, X-B" and an empty text are refused. A bare "*" counts
// only as the whole text. After a refusal the vector may hold the names read so far, so callers
// must not use it.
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
            // Only printable ASCII without space belongs to a name; the three separators end it
            // and are judged below.
            if (c < 0x21 || c > 0x7e || c == '*' || c == ',' || c == ':')
                break;
            ++i;
        }
        // An empty name ends the parse; this catches a leading, doubled or trailing comma and a
        // '*' with no prefix inside a list.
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

namespace {

bool parseSocketUrl(const std::string& url, const char* scheme, std::string& host, int32_t& port)
{
    size_t p = 0;
    while (p < url.size() && isXmlWhite(url[p]))
        ++p;
    const size_t schemeLength = std::strlen(scheme);
    if (url.size() - p < schemeLength || strncasecmp(url.c_str() + p, scheme, schemeLength) != 0)
        return false;
    p += schemeLength;
    size_t hostEnd;
    // A bracketed address contains colons of its own, so its end is the closing bracket and not
    // the first colon.
    if (p < url.size() && url[p] == '[') {
        hostEnd = url.find(']', p);
        if (hostEnd == std::string::npos)
            return false;
        ++hostEnd;
    } else {
        hostEnd = url.find_first_of(":/", p);
        if (hostEnd == std::string::npos)
            hostEnd = url.size();
    }
    std::string text = url.substr(p, hostEnd - p);
    if (hostEnd >= url.size() || url[hostEnd] != ':')
        return false;
    size_t digits = hostEnd + 1;
    int64_t number = 0;
    size_t q = digits;
    // The loop stops once the number passes 65535, so a long run of digits cannot overflow; the
    // range test below then refuses it.
    while (q < url.size() && std::isdigit(static_cast<unsigned char>(url[q])) && number <= 65535)
        number = number * 10 + (url[q++] - '0');
    if (q == digits || q != url.size() || number < 1 || number > 65535)
        return false;
    std::string canonical;
    // A numeric address is stored in canonical form, so different spellings of one address compare
    // equal as text.
    if (canonicalNumericHost(text, canonical))
        text = canonical;
    else if (!isPolicyHostName(text))
        return false;
    host = text;
    port = static_cast<int32_t>(number);
    return true;
}

// A decimal number of a port list, saturating above 65535; false when no digit stands at p.
bool readPortNumber(const std::string& text, size_t& p, int32_t& value)
{
    size_t start = p;
    int64_t number = 0;
    while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
        // Digits beyond the limit are still consumed, so the caller sees the character after the
        // number. "700000" stops growing at 70000 and is returned as 65536, just outside the valid
        // range.
        if (number <= 65536)
            number = number * 10 + (text[p] - '0');
        ++p;
    }
    value = static_cast<int32_t>(number > 65536 ? 65536 : number);
    return p > start;
}

} // namespace

bool parseXmlSocketUrl(const std::string& url, std::string& host, int32_t& port)
{
    return parseSocketUrl(url, "xmlsocket://", host, port);
}

bool parseTlsSocketUrl(const std::string& url, std::string& host, int32_t& port)
{
    return parseSocketUrl(url, "tlssocket://", host, port);
}

// Turns "80,1000-2000" into ranges, or "*" into a single range marked any. An empty text, a space
// or a trailing comma makes the list malformed: the result is false with no range and nothing
// dropped. False also comes back when the list is well formed but every item was dropped.
bool parsePolicyPortList(
    const std::string& text, int32_t policyPort, std::vector<PortRange>& ranges, std::vector<std::string>* dropped)
{
    ranges.clear();
    if (text == "*") {
        ranges.push_back({ true, 0, 0 });
        return true;
    }
    // The whole list is read before any item is judged: a malformed list drops nothing.
    struct Item {
        PortRange range;
        std::string text;
    };
    std::vector<Item> items;
    size_t p = 0;
    for (;;) {
        size_t start = p;
        Item item;
        if (!readPortNumber(text, p, item.range.low))
            return false;
        item.range.high = item.range.low;
        if (p < text.size() && text[p] == '-') {
            ++p;
            if (!readPortNumber(text, p, item.range.high))
                return false;
        }
        if (p < text.size() && text[p] != ',')
            return false;
        item.text = text.substr(start, p - start);
        items.push_back(std::move(item));
        if (p >= text.size())
            break;
        ++p;
    }
    const bool highPolicyPort = policyPort >= 1024;
    for (Item& item : items) {
        PortRange& range = item.range;
        // A policy served from port 1024 or above cannot open the ports below 1024. From port
        // 5000, "80-2000" is cut to 1024-2000, while "80-443" has nothing left and is dropped by
        // the next test.
        if (highPolicyPort && range.low >= 1 && range.low <= 1023 && range.high >= 1024)
            range.low = 1024;
        // This also drops port 0, reversed ranges such as "90-80", and numbers above 65535, which
        // readPortNumber returned as 65536. The dropped text is the item as written, not the cut
        // range.
        if (range.low < 1 || range.low > 65535 || range.high < range.low || range.high > 65535
            || (highPolicyPort && (range.low < 1024 || range.high < 1024))) {
            if (dropped)
                dropped->push_back(item.text);
        } else {
            ranges.push_back(range);
        }
    }
    return !ranges.empty();
}

// A quick look that stops at the first element, whose name must match exactly, as in parse. Input
// that ends or breaks before any element still counts as a policy file; only content seen to be
// something else gives false.
bool looksLikePolicyFile(const std::string& text)
{
    PolicyScanner scanner(text);
    for (bool first = true;; first = false) {
        PolicyToken token = scanner.next();
        switch (token.kind) {
        case PolicyToken::kEnd:
        case PolicyToken::kError:
            return true;
        case PolicyToken::kDeclaration:
        case PolicyToken::kDoctype:
            continue;
        case PolicyToken::kText:
            // Text is tolerated only as the very first token and only as a byte order mark; parse
            // applies the same rule.
            if (first && isByteOrderMarkText(token.text()))
                continue;
            return false;
        case PolicyToken::kStartTag:
        case PolicyToken::kEmptyTag:
            return token.name == "cross-domain-policy";
        default:
            return false;
        }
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
    m_tls = parseTlsSocketUrl(m_requestedUrl, m_host, m_port);
    // The plain scheme is tried only when the TLS one failed. For a URL policy file neither writes
    // m_host or m_port.
    m_socket = m_tls || parseXmlSocketUrl(m_requestedUrl, m_host, m_port);
    // Comes last because setFinalUrl branches on m_socket and reads m_host and m_port.
    setFinalUrl(m_requestedUrl);
}

PolicyFile::~PolicyFile()
{
    // Clears the origin's pointer so it does not dangle, but only if another file has not taken
    // the role meanwhile. The origin is read here, so it has to outlive its files.
    if (m_origin && m_origin->master == this)
        m_origin->master = nullptr;
}

void PolicyFile::log(int32_t level, int32_t id, const std::vector<std::string>& arguments) const
{
    if (m_log)
        m_log->policyMessage(level, id, arguments);
}

// Recomputes everything that depends on where the file really came from, such as after a redirect;
// whether it is a socket policy stays as the constructor decided.
void PolicyFile::setFinalUrl(const std::string& url)
{
    m_finalUrl = url;
    if (m_socket) {
        // Both schemes are kept because covers accepts targets of either one on this host,
        // whichever scheme delivered the policy.
        m_directory = "xmlsocket://" + m_host;
        m_tlsDirectory = "tlssocket://" + m_host;
        m_master = m_port == 843;
        return;
    }
    m_directory = policyDirectoryOf(url);
    // A file is the master when its URL equals its own master location. The test for "://" is
    // needed because policyLocationFor returns a URL without it unchanged, which would then equal
    // itself.
    bool master
        = strcasecmp(url.c_str(), policyLocationFor(url, 0).c_str()) == 0 && url.find("://") != std::string::npos;
    if (m_origin) {
        // A file that arrives at the master location takes the role, and one that moves away from
        // it gives it up only if it still holds it.
        if (master)
            m_origin->master = this;
        else if (m_origin->master == this)
            m_origin->master = nullptr;
    }
    m_master = master;
}

// The delivery scheme as a number: 1 http, 2 https, 3 ftp, 4 socket, 0 anything else. The colon is
// part of the comparison, so "http:" does not match an https URL.
int32_t PolicyFile::schemeKind() const
{
    if (m_socket)
        return 4;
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

// Builds one grant and adds it to the chosen list only after every attribute has passed, so a
// refused element leaves both lists as they were. False makes parse log the element, while the
// rest of the document still counts.
bool PolicyFile::addGrant(
    int32_t list, const char* domain, const char* secure, const char* headers, const char* toPorts)
{
    if (!domain)
        return false;
    const bool https = schemeKind() == 2;
    if (secure && m_socket) {
        if (!serverAddress.isLoopback() && !serverAddress.isLinkLocal() && !serverAddressTrusted)
            log(2, 92, { m_finalUrl, m_host });
    } else if (secure && !https) {
        log(2, 91, { m_finalUrl });
        // Outside https and sockets the attribute is logged and treated as absent, so even a
        // meaningless value does not refuse the grant there.
        secure = nullptr;
    }
    PolicyGrant grant;
    // Without a value, or with "default", an https file shuts out insecure requesters and other
    // files admit them; on https, "false" is what admits them.
    if (!secure || strcasecmp(secure, "default") == 0)
        grant.insecureAllowed = !https;
    else if (strcasecmp(secure, "true") == 0)
        grant.insecureAllowed = false;
    else if (strcasecmp(secure, "false") == 0)
        grant.insecureAllowed = true;
    else
        return false;
    if (list == kHeaderGrants && !parsePolicyHeaderList(headers ? headers : "", grant.headers))
        return false;
    if (m_socket) {
        std::vector<std::string> dropped;
        // A socket grant needs a usable port list: a missing attribute, a malformed list or one
        // with every item dropped refuses it. Single dropped items are logged while the remaining
        // ranges stand.
        bool ports = toPorts && parsePolicyPortList(toPorts, m_port, grant.ports, &dropped);
        for (const std::string& item : dropped)
            log(2, 85, { item, m_finalUrl });
        if (!ports)
            return false;
    }
    std::string text = domain;
    // Accepts "*", a host name, or "*." before a host name; a '*' anywhere else is not caught by
    // the wildcard branches. Numeric addresses go to the branch below and are stored canonically,
    // because grants compares domains as text.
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

// Fills the grant lists from a document, replacing earlier ones. An error in the structure empties
// both lists, so a document that breaks near its end grants nothing, whereas an element with bad
// attributes costs only that one grant.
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
            // Reaching the end is not enough: the root must have been seen and closed, and no
            // grant element may be left open.
            valid = rootSeen && !rootOpen && openGrant.empty();
            return valid ? true : invalid();
        case PolicyToken::kError:
            return invalid();
        case PolicyToken::kText:
            if (wasFirst && isByteOrderMarkText(token.text()))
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
        // Nothing may follow the closed root, not even a second one.
        if (rootClosed)
            return invalid();
        if (!rootSeen) {
            // The opening root name is compared exactly, unlike the other names this method knows,
            // which are matched without regard to case.
            if (token.kind == PolicyToken::kEndTag || name != "cross-domain-policy")
                return invalid();
            rootSeen = true;
            rootOpen = !empty;
            rootClosed = empty;
            continue;
        }
        if (token.kind == PolicyToken::kEndTag) {
            if (equalsNoCase(name, "cross-domain-policy")) {
                if (!rootOpen || !openGrant.empty())
                    return invalid();
                rootOpen = false;
                rootClosed = true;
            } else if (isGrantElement(name)) {
                // With no grant open, openGrant is "" and matches neither name, so a stray end tag
                // is invalid as well.
                if (!equalsNoCase(openGrant, name.c_str()))
                    return invalid();
                openGrant.clear();
            } else {
                return invalid();
            }
            continue;
        }
        if (equalsNoCase(name, "cross-domain-policy"))
            return invalid();
        if (equalsNoCase(name, "site-control")) {
            // Site-control must be an empty element, stand outside any grant element and occur at
            // most once.
            if (!openGrant.empty() || !empty || siteControlSeen)
                return invalid();
            siteControlSeen = true;
            applySiteControl(token.attribute("permitted-cross-domain-policies"));
            continue;
        }
        if (isGrantElement(name)) {
            if (!openGrant.empty())
                return invalid();
            int32_t list = equalsNoCase(name, "allow-access-from") ? kAccessGrants : kHeaderGrants;
            const char* domain = token.attribute("domain");
            if (!addGrant(
                    list, domain, token.attribute("secure"), token.attribute("headers"), token.attribute("to-ports")))
                log(2, 86,
                    { list == kAccessGrants ? "allow-access-from" : "allow-http-request-headers-from",
                        domain ? domain : "", m_finalUrl });
            // A start tag opens the element even when its grant was refused; otherwise its end tag
            // would invalidate the whole document.
            if (!empty)
                openGrant = name;
            continue;
        }
        if (equalsNoCase(name, "tls-required")) {
            // Matters only for a policy delivered over a plain socket. There the document is given
            // up, and tlsRequired tells this outcome apart from a malformed document.
            if (!m_socket || m_tls)
                continue;
            tlsRequired = true;
            return invalid();
        }
        // Another element: skipped whole, when its own end tag closes it.
        if (empty)
            continue;
        // A stack of open names follows the nesting, so "<a><b></b></a>" is skipped as one
        // element. Names must match exactly here, and an end of input, an error or a declaration
        // inside makes the document invalid. Grant elements inside are skipped too and add
        // nothing.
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

// True when a single grant satisfies all conditions together; a domain from one grant and a port
// from another do not combine. A port of 0 skips the port test, and an empty list of header names
// skips the header test.
bool PolicyFile::grants(int32_t list, const std::string& requesterDomain, bool requireSecure,
    const std::vector<std::string>& headerNames, int32_t port) const
{
    // Ports are granted only by socket policies. The test for low ports is repeated here because a
    // "*" range holds no bounds that parsePolicyPortList could have cut.
    if (port && (!m_socket || (port < 1024 && m_port >= 1024)))
        return false;
    for (const PolicyGrant& grant : grantList(list)) {
        if (requireSecure && !grant.insecureAllowed)
            continue;
        if (port) {
            bool open = false;
            for (const PortRange& range : grant.ports)
                open = open || range.any || (range.low <= port && port <= range.high);
            if (!open)
                continue;
        }
        bool headersMatch = true;
        for (const std::string& header : headerNames) {
            bool matched = false;
            for (const std::string& pattern : grant.headers) {
                if (pattern == "*") {
                    matched = true;
                } else if (!pattern.empty() && pattern.back() == '*') {
                    // The pattern's last character is the '*', so "X-A*" compares only its first
                    // three characters and matches both "X-A" and "x-abc".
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
            // A requester given as "*" is satisfied only by a grant to "*", which was tested
            // above.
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

// Brings the target into a plain form before comparing prefixes: escapes are decoded first, so
// escaped dots also count as dot segments when these are collapsed. A target whose segments cannot
// be collapsed is not covered.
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
    return startsWithNoCase(stripped, m_directory.c_str())
        || (m_socket && startsWithNoCase(stripped, m_tlsDirectory.c_str()));
}

// Records the policy that a master file states for its origin. A value that is unknown or does not
// fit the delivery scheme is logged and leaves the record alone, and a missing attribute is
// ignored silently.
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
    if (equalsNoCase(text, "all")) {
        policy = kMetaPolicyAll;
    } else if (equalsNoCase(text, "by-content-type")) {
        if (scheme != 1 && scheme != 2)
            return log(3, 73, { m_finalUrl });
        policy = kMetaPolicyByContentType;
    } else if (equalsNoCase(text, "by-ftp-filename")) {
        if (scheme != 3)
            return log(3, 74, { m_finalUrl });
        policy = kMetaPolicyByFtpFilename;
    } else if (equalsNoCase(text, "master-only")) {
        policy = kMetaPolicyMasterOnly;
    } else if (equalsNoCase(text, "none")) {
        policy = kMetaPolicyNone;
    } else if (equalsNoCase(text, "none-this-response")) {
        return log(3, 75, { m_finalUrl });
    } else {
        return log(3, 76, { m_finalUrl, text });
    }
    if (!m_origin)
        return;
    // Socket and URL policies of an origin have separate records, so one does not limit the other.
    MetaPolicyRecord& record = m_socket ? m_origin->socketPolicy : m_origin->urlPolicy;
    // Site-control only fills an unset record. A policy from a response header stays in force, and
    // a differing value is merely logged.
    if (record.source == kMetaSourceUnset) {
        record = { policy, kMetaSourceSiteControl };
    } else if (record.source == kMetaSourceHeader && record.value != policy) {
        log(3, 77, { text, m_finalUrl, metaPolicyName(record.value) });
    }
}

// Reads the policy names of a response header, separated by spaces or commas. The result says
// whether "none-this-response" refuses this one response; that name sets no policy for the origin,
// while other names beside it still count.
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
            // Among several names the one with the larger value wins, which is the later one in
            // metaPolicyName's order: "all, master-only" is logged as a conflict and counts as
            // master-only.
            if (policy > named)
                named = policy;
        }
    }
    if (conflict)
        log(3, 69, { m_finalUrl, value });
    if (named != kMetaPolicyUnset && m_origin) {
        MetaPolicyRecord& record = m_origin->urlPolicy;
        // An equal value is stored again so that its source becomes the header, which later
        // headers can then only tighten.
        if (record.source == kMetaSourceUnset || record.value == named) {
            record = { named, kMetaSourceHeader };
        } else {
            log(3, 70, { metaPolicyName(named), m_finalUrl, metaPolicyName(record.value) });
            // A header replaces a record from any other source, but one from an earlier header
            // only with a larger value: "all" can become "none", and "none" does not go back to
            // "all".
            if (record.source != kMetaSourceHeader || named > record.value)
                record = { named, kMetaSourceHeader };
        }
    }
    return refused;
}

// Decides whether this file counts under its origin's policy, and fixes that policy if none is
// recorded. A default stored here is no longer replaced by site-control, only by a header. Without
// an origin the answer is false and the state stays unchanged.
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
        // With no policy stated, the first file judged settles it for the whole origin: a policy
        // content type selects by-content-type, anything else selects master-only, under which
        // this file counts only if it is the master.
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
    // The refusal is logged with the policy behind it, except for a master file whose origin got
    // "none" from site-control: that is worth a message only when the file also holds grants,
    // which then have no effect.
    if (!(m_master && record.value == kMetaPolicyNone))
        log(3, 82, { m_finalUrl, metaPolicyName(record.value) });
    else if (record.source != kMetaSourceSiteControl)
        log(3, 82, { m_finalUrl, "none" });
    else if (!m_accessGrants.empty() || !m_headerGrants.empty())
        log(3, 84, { m_finalUrl });
    return false;
}

} // namespace tapestry
