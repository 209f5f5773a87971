#include "platform/host/net/ProxyServer.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace tapestry {
namespace {

struct Asked {
    bool proxied;
    std::string host;
    int32_t port;
};

Asked ask(const ProxyServer& server, const char* host, bool secure = false)
{
    Asked asked { false, "unset", -1 };
    asked.proxied = server.getProxy(host, secure, asked.host, asked.port);
    return asked;
}

TEST(ProxyServer, ReadsTheHttpProxyAndSendsOnlyPlainRequestsThroughIt)
{
    struct Case {
        const char* httpProxy;
        bool proxied;
        const char* host;
        int32_t port;
    };
    const Case cases[] = {
        { nullptr, false, "", 0 },
        { "", false, "", 0 },
        { "http://proxy.test:3128", true, "proxy.test", 3128 },
        { "http://proxy.test:3128/", true, "proxy.test", 3128 },
        { "HTTP://Proxy.Test:8080", true, "Proxy.Test", 8080 },
        { "proxy.test:8080", true, "proxy.test", 8080 },
        { "proxy.test", true, "proxy.test", 80 },
        { "http://user:secret@proxy.test:3128", true, "proxy.test", 3128 },
        { "http://[::1]:3128", true, "::1", 3128 },
        // Port 0 means no proxy.
        { "http://proxy.test:0", false, "", 0 },
        // Proxies this platform cannot use, and texts it cannot read, leave requests direct.
        { "socks5://proxy.test:1080", false, "", 0 },
        { "https://proxy.test:443", false, "", 0 },
        { "http://proxy.test:http", false, "", 0 },
        { "http://proxy.test:70000", false, "", 0 },
        { "http://proxy.test:", false, "", 0 },
        { "http://:3128", false, "", 0 },
        { "http://[::1:3128", false, "", 0 },
    };
    for (const Case& c : cases) {
        ProxyServer server;
        (void)server.applyEnvironment("http://earlier.test:1", nullptr);
        const Status status = server.applyEnvironment(c.httpProxy, nullptr);
        const Asked plain = ask(server, "example.test");
        const std::string label = c.httpProxy ? c.httpProxy : "(unset)";
        EXPECT_EQ(plain.proxied, c.proxied) << label;
        if (c.proxied) {
            EXPECT_TRUE(status.ok()) << label;
            EXPECT_EQ(plain.host, c.host) << label;
            EXPECT_EQ(plain.port, c.port) << label;
        } else {
            EXPECT_EQ(plain.host, "unset") << label;
        }
        // A secure request never takes the proxy.
        EXPECT_FALSE(ask(server, "example.test", true).proxied) << label;
    }
}

TEST(ProxyServer, NoProxyHostsGoDirect)
{
    ProxyServer server;
    ASSERT_TRUE(
        server.applyEnvironment("http://proxy.test:3128", "localhost, .Internal.Test,10.0.0.1 other.test").ok());
    struct Case {
        const char* host;
        bool proxied;
    };
    const Case cases[] = {
        { "localhost", false },
        { "LOCALHOST", false },
        { "internal.test", false },
        { "a.b.internal.test", false },
        { "notinternal.test", true },
        { "10.0.0.1", false },
        { "10.0.0.10", true },
        { "other.test", false },
        { "example.test", true },
        { nullptr, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ask(server, c.host).proxied, c.proxied) << (c.host ? c.host : "null");

    ASSERT_TRUE(server.applyEnvironment("http://proxy.test:3128", "*").ok());
    EXPECT_FALSE(ask(server, "example.test").proxied);
}

TEST(ProxyServer, CreateReadsTheEnvironmentAndReportsNoChangeNotices)
{
    ::setenv("http_proxy", "http://env-proxy.test:8118", 1);
    ::setenv("no_proxy", "direct.test", 1);
    std::unique_ptr<ProxyServer> server = ProxyServer::create();
    EXPECT_TRUE(ask(*server, "example.test").proxied);
    EXPECT_EQ(ask(*server, "example.test").port, 8118);
    EXPECT_FALSE(ask(*server, "direct.test").proxied);

    ::unsetenv("http_proxy");
    EXPECT_TRUE(server->refresh().ok());
    EXPECT_FALSE(ask(*server, "example.test").proxied);
    ::unsetenv("no_proxy");

    const Status watched = server->watchChanges();
    ASSERT_FALSE(watched.ok());
    EXPECT_EQ(watched.error().code, 1001);
}

} // namespace
} // namespace tapestry
