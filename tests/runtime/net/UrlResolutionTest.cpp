/*
 * Checks two static decisions of UrlResolution: pathUnderRoot maps an app: or app-storage: URL to
 * a file path below a given root, and isRefusedUrlChange tells whether a URL reported during a
 * load must be turned down. Both run over tables, without an object being built. Where
 * pathUnderRoot accepts, the path is compared too; for a refusal the return value is what counts.
 */
#include "runtime/net/UrlResolution.h"

#include <gtest/gtest.h>

#include <string>

namespace tapestry {
namespace {

TEST(UrlResolutionTest, AppUrlsStayUnderTheirRoot)
{
    // A ".." may cancel a segment of the URL itself, so /a/../b/./c.swf ends at /root/b/c.swf, but
    // /a/../../secret would leave the root. The URL's scheme has to equal the one asked for:
    // app-storage:/x is refused under "app".
    struct Case {
        const char* url;
        const char* scheme;
        bool accepted;
        const char* path;
    } cases[] = {
        { "app:/main.swf", "app", true, "/root/main.swf" },
        { "app:/a/../b/./c.swf", "app", true, "/root/b/c.swf" },
        { "app-storage:/prefs/x.db", "app-storage", true, "/root/prefs/x.db" },
        { "app:/", "app", true, "/root" },
        { "app:/../secret", "app", false, "" },
        { "app:/a/../../secret", "app", false, "" },
        { "app:..", "app", false, "" },
        { "app-storage:/../../etc/passwd", "app-storage", false, "" },
        { "app-storage:/x", "app", false, "" },
        { "http://host/a.swf", "app", false, "" },
    };
    for (const Case& c : cases) {
        std::string path;
        EXPECT_EQ(UrlResolution::pathUnderRoot(c.url, c.scheme, "/root", path), c.accepted) << c.url;
        if (c.accepted) {
            EXPECT_EQ(path, c.path) << c.url;
        }
    }
}

TEST(UrlResolutionTest, AReportedUrlChangeIsALocalReadsOwnUrlOrARedirectThatStaysOnTheNetwork)
{
    // A ".." behind the '?' is no parent reference. Two different app: URLs count as a redirect
    // and are refused.
    struct Case {
        const char* url;
        const char* requestUrl;
        bool refused;
    } cases[] = {
        // The URL a local read starts with: only a parent reference (plain or escaped) is refused.
        { "file:///data/course/page.xml", "file:///data/course/page.xml", false },
        { "app:/media/a.png?v=..", "app:/media/a.png?v=..", false },
        { "file:///data/course/../secret", "file:///data/course/../secret", true },
        { "app:/media/%2e%2e/secret", "app:/media/%2e%2e/secret", true },
        // Any other URL is a redirect: it must stay a network URL below its authority.
        { "file:///etc/passwd", "http://a.example/page", true },
        { "app:/secrets.xml", "app:/other.xml", true },
        { "http://b.example/page", "http://a.example/page", false },
        { "http://b.example/../../x", "http://a.example/page", true },
        { "http://a.example/page", "http://a.example/page", false },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.url) + " from " + each.requestUrl);
        EXPECT_EQ(UrlResolution::isRefusedUrlChange(each.url, each.requestUrl), each.refused);
    }
    // A null URL is refused, whatever was requested.
    EXPECT_TRUE(UrlResolution::isRefusedUrlChange(nullptr, "app:/a"));
}

} // namespace
} // namespace tapestry
