#include "runtime/net/UrlResolution.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(UrlResolutionTest, AppUrlsStayUnderTheirRoot)
{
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

} // namespace
} // namespace tapestry
