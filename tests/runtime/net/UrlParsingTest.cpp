// The URL record's parser, the joining of references and the removal of ".." segments.
#include "runtime/net/UrlResolution.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tapestry {
namespace {

TEST(UrlParsing, KindsPortsHostsAndPaths)
{
    struct Case {
        const char* url;
        int32_t kind;
        const char* host;
        const char* path;
        int32_t port;
        int32_t explicitPort;
    } cases[] = {
        { "https://example.com:8443/a", UrlResolution::kNetwork, "example.com", "/a", 8443, 8443 },
        { "https://example.com/a?q=1", UrlResolution::kNetwork, "example.com", "/a?q=1", 443, -1 },
        { "http://example.com/", UrlResolution::kNetwork, "example.com", "/", 80, -1 },
        { "ftp://files.example/x", UrlResolution::kFtp, "files.example", "/x", 80, -1 },
        { "file:///Users/me/a%20b.txt", UrlResolution::kLocalFile, "", "Users:me:a b.txt", 80, 80 },
        { "app://other/x", UrlResolution::kAppFolder, "", "other/x", 80, 80 },
        { "rtmp://media.example/live", UrlResolution::kStreaming, "", "/live", -1, -1 },
        { "app-storage:/prefs.db", UrlResolution::kAppStorage, "", "prefs.db", 80, 80 },
        // User information never names the host, nor the authority, port or path.
        { "http://evil.example:1@good.example/p", UrlResolution::kNetwork, "good.example", "/p", 80, -1 },
    };
    for (const Case& c : cases) {
        UrlResolution url(c.url);
        EXPECT_EQ(url.kind(), c.kind) << c.url;
        EXPECT_STREQ(url.host(), c.host) << c.url;
        EXPECT_STREQ(url.path(), c.path) << c.url;
        // The comparison leans on the numeric order of the kind constants, so renumbering them
        // changes which rows have their ports checked.
        if (c.kind <= UrlResolution::kFtp || c.kind == UrlResolution::kStreaming) {
            EXPECT_EQ(url.port(), c.port) << c.url;
            EXPECT_EQ(url.explicitPort(), c.explicitPort) << c.url;
        }
    }
    UrlResolution withUser("http://evil.example:1@good.example/p");
    EXPECT_STREQ(withUser.authority(), "good.example");
    UrlResolution withUserPort("http://a:b@good.example:8080/p");
    EXPECT_STREQ(withUserPort.getHost(), withUserPort.authority());
    EXPECT_EQ(withUserPort.port(), 8080);
    EXPECT_STREQ(withUserPort.path(), "/p");

    // Two slashes before a private address stay a local path; before a dotted name they are a share.
    EXPECT_EQ(UrlResolution("//192.168.1.2/share/x").kind(), UrlResolution::kLocalFile);
    UrlResolution share("//server.example/share/x");
    EXPECT_EQ(share.kind(), UrlResolution::kRemoteShare);
    EXPECT_STREQ(share.authority(), "server.example");
    // localhost is dropped from the path, unlike the name "other" in the table above.
    EXPECT_STREQ(UrlResolution("app://localhost/x").path(), "x");
}

TEST(UrlParsing, BlobWrapsOnlyAnEscapedNetworkUrl)
{
    // The two texts differ in the prefix alone. Behind blob: the "%3a" is read as the colon of the
    // scheme; without it the same text is no network URL.
    EXPECT_EQ(UrlResolution("blob:http%3a//example.com/x").kind(), UrlResolution::kNetwork);
    EXPECT_NE(UrlResolution("http%3a//example.com/x").kind(), UrlResolution::kNetwork);
}

TEST(UrlParsing, CombiningWithABase)
{
    // set replaces whatever joined held before, which is why one object serves the whole test, and
    // it parses the result again, so kind and host are current too. The join starts from the
    // base's folder, /a/b/: two ".." lead from there to the root, giving /d.xml.
    UrlResolution base("http://example.com/a/b/c.swf");
    UrlResolution joined;
    joined.set("../../d.xml", &base, true);
    EXPECT_STREQ(joined.url(), "http://example.com/d.xml");
    EXPECT_EQ(joined.kind(), UrlResolution::kNetwork);
    EXPECT_STREQ(joined.host(), "example.com");

    joined.set("e/f.png", &base, true);
    EXPECT_STREQ(joined.url(), "http://example.com/a/b/e/f.png");
    // A leading slash replaces the whole path of the base and keeps its host.
    joined.set("/g", &base, true);
    EXPECT_STREQ(joined.url(), "http://example.com/g");
    // The query of the base goes away together with its last segment.
    UrlResolution queried("http://example.com/a/b.swf?x=1");
    joined.set("c.txt", &queried, true);
    EXPECT_STREQ(joined.url(), "http://example.com/a/c.txt");
    joined.set("https://other.example/h", &base, true);
    EXPECT_STREQ(joined.url(), "https://other.example/h");
}

TEST(UrlParsing, DotSegmentsNeverClimbAboveTheAuthority)
{
    std::string out;
    // A ".." removes the segment before it, and "%2e%2e" counts as one: /a/%2e%2e/c becomes /c.
    // Single dots are left standing.
    EXPECT_TRUE(collapseDotSegments("http://h/a/b/../c", out));
    EXPECT_EQ(out, "http://h/a/c");
    EXPECT_TRUE(collapseDotSegments("http://h/a/%2e%2e/c", out));
    EXPECT_EQ(out, "http://h/c");
    EXPECT_TRUE(collapseDotSegments("http://h/./a/./b", out));
    EXPECT_EQ(out, "http://h/./a/./b");
    // One segment cannot pay for two "..", so the call reports failure; out is not checked after
    // that.
    EXPECT_FALSE(collapseDotSegments("http://h/a/../../c", out));
}

TEST(UrlParsing, AbsoluteUrlsAndSiteRoots)
{
    EXPECT_TRUE(UrlResolution("file:///x").isAbsolute());
    EXPECT_TRUE(UrlResolution("http://h/x").isAbsolute());
    EXPECT_FALSE(UrlResolution("x/y").isAbsolute());

    UrlResolution root;
    // The root keeps an explicit port and ends in a slash, without the path and query. A file: URL
    // has no site, so the call returns false.
    EXPECT_TRUE(UrlResolution("http://h.example:81/a/b?q").getSiteRoot(root));
    EXPECT_STREQ(root.url(), "http://h.example:81/");
    EXPECT_FALSE(UrlResolution("file:///x").getSiteRoot(root));
}

TEST(UrlParsing, PathsBecomeFileUrls)
{
    // Colons between the parts become slashes and the blank is escaped. path() undoes both, so the
    // text set from a path comes back as it was given.
    EXPECT_EQ(pathToUrl("Disk:My Files:x.xml", false, false), "file:///Disk/My%20Files/x.xml");
    UrlResolution url;
    url.setFromPath("Disk:My Files:x.xml", false, false);
    EXPECT_EQ(url.kind(), UrlResolution::kLocalFile);
    EXPECT_STREQ(url.path(), "Disk:My Files:x.xml");

    // After two backslashes only an IPv6 server is copied as it is.
    EXPECT_EQ(pathToUrl("\\\\10.1.2.3\\share", false, false), "file:///%5C10.1.2.3%5Cshare");
    EXPECT_EQ(pathToUrl("\\\\server\\share", false, false), "file:///%5Cserver%5Cshare");
    EXPECT_EQ(pathToUrl("\\\\[::1]\\share", false, false), "file:///[::1]%5Cshare");
}

// The host and the authority end at '?' and '#' too: "http://example.com?q=1" names the host
// example.com, so that the security decisions made on the host see the machine the load reaches.
TEST(UrlParsing, HostEndsAtQueryAndFragment)
{
    for (const char* text : { "http://example.com?q=1", "http://example.com#top" }) {
        UrlResolution url(text);
        EXPECT_STREQ(url.host(), "example.com") << text;
        EXPECT_STREQ(url.authority(), "example.com") << text;
        // With no slash after the host, the path begins at the '?' or '#' itself, so nothing of
        // the text is lost: here it is "?q=1" or "#top".
        EXPECT_STREQ(url.path(), text + std::strlen("http://example.com")) << text;
        std::string domain;
        EXPECT_TRUE(url.getDomain(domain, true));
        EXPECT_EQ(domain, "example.com") << text;
    }
}

TEST(UrlParsing, RequestAndComparisonForms)
{
    // White space at both ends is cut off, line breaks included, while blanks inside are escaped.
    EXPECT_EQ(trimUrlForRequest(" \t http://h/a b c.txt \r\n"), "http://h/a%20b%20c.txt");
    EXPECT_EQ(trimUrlForRequest(""), "");

    std::string out;
    // Escaped dots and slashes are decoded in either case; other escapes stay, so "%41" does not
    // become "A".
    decodeEscapedDotsAndSlashes("a%2E%2e%2Fb%2fc%41", out);
    EXPECT_EQ(out, "a../b/c%41");

    // A port goes away when it is the default of the URL's own scheme: 443 for https is removed,
    // while 80 behind https is kept.
    struct Strip {
        const char* url;
        const char* stripped;
    } strips[] = {
        { "http://h.example:80/a?x", "http://h.example/a?x" },
        { "https://h.example:443/a", "https://h.example/a" },
        { "https://h.example:80/a", "https://h.example:80/a" },
        { "http://h.example:8080/a", "http://h.example:8080/a" },
        { "http://h.example/a", "http://h.example/a" },
    };
    for (const Strip& s : strips) {
        stripDefaultPort(s.url, out);
        EXPECT_EQ(out, s.stripped) << s.url;
    }

    // 0xc3 0xa9 is one letter outside ASCII in UTF-8. It counts in the path but not after the '?'.
    EXPECT_TRUE(hasNonAsciiBeforeQuery("http://h/\xc3\xa9?q"));
    EXPECT_FALSE(hasNonAsciiBeforeQuery("http://h/a?\xc3\xa9"));

    // For comparing, the query and fragment are dropped, the scheme is put in lower case while the
    // host keeps its case, and repeated separators shrink to one. Backslashes become slashes in a
    // file: URL but stay in a drive path, and the pair that opens a share is kept. An escaped
    // slash counts as a separator here too, so "%2F%2f" becomes "%2F", while "%5c" is not touched.
    struct Canonical {
        const char* text;
        const char* canonical;
    } canonicals[] = {
        { "HTTP://Host//a///b?q#f", "http://Host/a/b" },
        { "FILE:///C:\\dir\\\\x.swf", "file:///C:/dir/x.swf" },
        { "c:\\dir\\\\x", "c:\\dir\\x" },
        { "\\\\srv\\\\share", "\\\\srv\\share" },
        { "http://h/a%2F%2fb%5cc", "http://h/a%2Fb%5cc" },
        { "rel//x", "rel/x" },
    };
    for (const Canonical& c : canonicals) {
        canonicalUrlForCompare(c.text, out);
        EXPECT_EQ(out, c.canonical) << c.text;
    }
}

TEST(UrlParsing, ParentTraversalInAnyWriting)
{
    // With stopAtQuery a ".." segment counts wherever it stands before the '?', even where it
    // would stay inside the path. Its dots may be written as %2e, %u002E or the overlong pair
    // %c0%ae, and the separators as %2f or %5c. "..." and "..x" are ordinary names.
    struct Case {
        const char* text;
        bool stopAtQuery;
        bool climbs;
    } cases[] = {
        { "../x", true, true },
        { "a/b/../c", true, true },
        { "a/b/c?../", true, false },
        { "a/%2e%2E/c", true, true },
        { "a%2f..%5cc", true, true },
        { "a/%u002E./c", true, true },
        { "a/%c0%ae%C0%AE/c", true, true },
        { "a/.../c", true, false },
        { "a/..x/c", true, false },
        { "./a//b", true, false },
        // Without the query stop a ".." climbs only within the first two levels.
        { "a/../c", false, true },
        { "a/b/../c", false, false },
        { "a/b/../../c", false, true },
        { "a/b/c/../../d", false, false },
        { "a/b?/../../../x", false, true },
    };
    // The rows without the query stop fit a count of open segments: in a/b/../../c the first ".."
    // meets two and passes, the second meets one and is reported, while a/b/c/../../d meets three
    // and then two. The '?' is plain text there, so "b?" is a segment.
    for (const Case& c : cases)
        EXPECT_EQ(hasParentTraversal(c.text, c.stopAtQuery), c.climbs) << c.text << " " << c.stopAtQuery;
}

TEST(UrlParsing, ConversionFromAndToTheSystemCodePage)
{
    UrlResolution url("file:///caf\xc3\xa9.txt");
    url.convertToSystemEncoding(true);
    EXPECT_TRUE(url.isConverted());
    // The converted text depends on the system's code page, so the test asks just that it differs.
    // Converting back must restore both the URL and the path.
    EXPECT_STRNE(url.url(), "file:///caf\xc3\xa9.txt");
    url.convertFromSystemEncoding(false);
    EXPECT_STREQ(url.url(), "file:///caf\xc3\xa9.txt");
    EXPECT_STREQ(url.path(), "caf\xc3\xa9.txt");

    // ASCII has the same bytes in the code page, so a URL made of it ends the round trip without
    // the converted mark.
    UrlResolution ascii("http://h/a");
    ascii.convertToSystemEncoding(true);
    ascii.convertFromSystemEncoding(true);
    EXPECT_FALSE(ascii.isConverted());
}

} // namespace
} // namespace tapestry
