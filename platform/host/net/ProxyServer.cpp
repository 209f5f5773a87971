/*
 * Keeps the proxy settings taken from environment variables and answers, per host, whether a
 * request goes through the proxy. refresh reads the variables and hands their texts to
 * applyEnvironment, which splits the exception list, parses the proxy with parseProxy and replaces
 * the stored settings under the lock. getProxy takes the same lock, consults isException and fills
 * its outputs only when a proxy applies.
 */
#include "platform/host/net/ProxyServer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace tapestry {

namespace {

constexpr int32_t kNotSupported = 1001;

std::string lowerAscii(std::string text)
{
    // The cast matters: tolower is undefined for negative char values other than EOF.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct ProxyAddress {
    std::string host;
    int32_t port = 80;
};

// "[http://][user[:password]@]host[:port][/...]"; the user information is dropped, never kept.
Result<ProxyAddress> parseProxy(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    text.erase(0, start);
    const size_t scheme = text.find("://");
    if (scheme != std::string::npos) {
        // The scheme's case is ignored; text without "://" is taken as a host straight away.
        if (strncasecmp(text.c_str(), "http://", 7) != 0)
            return Error { "http_proxy names a proxy of a scheme other than http" };
        text.erase(0, scheme + 3);
    }
    // The path goes before the '@' search, so an '@' inside a path is not mistaken for the end of
    // the user information.
    text = text.substr(0, text.find_first_of("/?#"));
    const size_t at = text.rfind('@');
    if (at != std::string::npos)
        text.erase(0, at + 1);
    ProxyAddress address;
    std::string port;
    // Brackets let a host contain colons: "[ab::1]:81" gives host "ab::1" and port "81".
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos)
            return Error { "http_proxy has an unclosed '[' in its host" };
        address.host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':')
                return Error { "http_proxy has text after its bracketed host" };
            port = text.substr(close + 2);
        }
    } else {
        // The first colon splits, so an IPv6 host without brackets is refused: "ab::1" yields host
        // "ab" and port ":1", which fails the digit check.
        const size_t colon = text.find(':');
        address.host = text.substr(0, colon);
        if (colon != std::string::npos)
            port = text.substr(colon + 1);
    }
    if (address.host.empty())
        return Error { "http_proxy names no host" };
    // The second test catches "cache:", whose empty port would otherwise pass silently as the
    // default 80.
    if (!port.empty() || (text.size() && text.back() == ':')) {
        // The limit of five digits is checked before conversion, so the value cannot overflow a
        // long.
        if (port.empty() || port.size() > 5
            || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return Error { "http_proxy has a port that is not a number from 0 to 65535" };
        const long value = std::strtol(port.c_str(), nullptr, 10);
        if (value > 65535)
            return Error { "http_proxy has a port that is not a number from 0 to 65535" };
        address.port = static_cast<int32_t>(value);
    }
    return address;
}

} // namespace

std::unique_ptr<ProxyServer> ProxyServer::create()
{
    auto server = std::make_unique<ProxyServer>();
    // A setting that cannot be read leaves requests direct; nothing more is to be done about it.
    (void)server->refresh();
    (void)server->watchChanges();
    return server;
}

Status ProxyServer::refresh()
{
    const char* noProxy = std::getenv("no_proxy");
    if (!noProxy)
        noProxy = std::getenv("NO_PROXY");
    // Only the lower-case name: a program run for a web server may find a client's "Proxy:" header
    // in HTTP_PROXY.
    return applyEnvironment(std::getenv("http_proxy"), noProxy);
}

Status ProxyServer::watchChanges() { return Error { "proxy setting changes are not reported", kNotSupported }; }

Status ProxyServer::applyEnvironment(const char* httpProxy, const char* noProxy)
{
    std::vector<std::string> exceptions;
    if (noProxy) {
        std::string entry;
        // The terminating null counts as a separator too, so the last entry is stored before the
        // loop ends. ".Corp, local" becomes "corp" and "local"; the empty entry between comma and
        // space is skipped.
        for (const char* c = noProxy;; ++c) {
            if (*c == ',' || *c == ' ' || *c == '\t' || *c == '\0') {
                while (!entry.empty() && entry[0] == '.')
                    entry.erase(0, 1);
                if (!entry.empty())
                    exceptions.push_back(lowerAscii(entry));
                entry.clear();
                if (!*c)
                    break;
                continue;
            }
            entry += *c;
        }
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The old settings are wiped before the new proxy text is parsed, so a text that fails to
    // parse cannot leave the previous proxy in use. The exceptions are replaced in either case.
    m_exceptions = std::move(exceptions);
    m_httpEnabled = false;
    m_httpHost.clear();
    m_httpPort = 0;
    if (!httpProxy || !*httpProxy)
        return {};
    Result<ProxyAddress> address = parseProxy(httpProxy);
    if (!address)
        return address.releaseError();
    m_httpEnabled = true;
    m_httpHost = address->host;
    m_httpPort = address->port;
    return {};
}

// Reads m_exceptions without locking; getProxy already holds the lock when it calls this.
bool ProxyServer::isException(const std::string& host) const
{
    const std::string name = lowerAscii(host);
    for (const std::string& entry : m_exceptions) {
        if (entry == "*" || entry == name)
            return true;
        // The suffix must follow a dot: entry "corp" covers "db.corp" but not "mycorp".
        if (name.size() > entry.size() && name.compare(name.size() - entry.size(), entry.size(), entry) == 0
            && name[name.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

bool ProxyServer::getProxy(const char* host, bool secure, std::string& proxyHost, int32_t& proxyPort) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Nothing in this class sets the secure fields, so secure requests end at the check below.
    const bool enabled = secure ? m_httpsEnabled : m_httpEnabled;
    if (!enabled)
        return false;
    // A null host skips the exceptions and may still get the proxy.
    if (host && isException(host))
        return false;
    const std::string& name = secure ? m_httpsHost : m_httpHost;
    const int32_t port = secure ? m_httpsPort : m_httpPort;
    // parseProxy accepts port 0; it is turned down here, so such a proxy means a direct
    // connection.
    if (name.empty() || port == 0)
        return false;
    proxyHost = name;
    proxyPort = port;
    return true;
}

} // namespace tapestry
