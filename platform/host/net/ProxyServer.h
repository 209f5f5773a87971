#pragma once

#include "runtime/platform/Result.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tapestry {

// The process's proxy settings, read from the environment: `http_proxy` names the proxy of plain
// HTTP requests ("[http://][user[:password]@]host[:port][/]", port 80 when none is written), and
// `no_proxy` (or `NO_PROXY`) the hosts reached directly (comma- or space-separated; "*" for every
// host; an entry also covers the names below it; a leading '.' and the case are ignored). Secure
// requests never go through a proxy. A proxy with port 0, or of another scheme, is not used.
// Any thread may ask; every read and change holds the settings' lock.
class ProxyServer {
public:
    // Made once per process (the runtime globals keep it): reads the settings, then asks to be told
    // of changes, which this platform does not report.
    static std::unique_ptr<ProxyServer> create();

    ProxyServer() = default;
    virtual ~ProxyServer() = default;
    ProxyServer(const ProxyServer&) = delete;
    ProxyServer& operator=(const ProxyServer&) = delete;

    // The proxy of a request to the host (ASCII), or false to connect directly.
    bool getProxy(const char* host, bool secure, std::string& proxyHost, int32_t& proxyPort) const;
    // Reads the environment again.
    virtual Status refresh();
    // Change notices: not supported here (Error code 1001); settings change only through refresh.
    virtual Status watchChanges();

    // The settings from the two variables' texts (null: unset); what refresh applies. A proxy text
    // that cannot be read leaves plain HTTP direct and answers its error.
    Status applyEnvironment(const char* httpProxy, const char* noProxy);

private:
    bool isException(const std::string& host) const;

    mutable std::recursive_mutex m_lock;
    bool m_httpEnabled = false;
    std::string m_httpHost;
    int32_t m_httpPort = 0;
    // Never filled on this platform, as on the phone.
    bool m_httpsEnabled = false;
    std::string m_httpsHost;
    int32_t m_httpsPort = 0;
    std::vector<std::string> m_exceptions;
};

} // namespace tapestry
