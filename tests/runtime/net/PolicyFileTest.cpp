// Cross-domain policy files: the grammar, the validation of grants, what a grant lets in, the folder a
// file governs, and the meta-policy of a site (from response headers, site-control, the default).

#include "runtime/net/PolicyFile.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tapestry {
namespace {

class MessageRecord final : public PolicyLog {
public:
    void policyMessage(int32_t, int32_t id, const std::vector<std::string>&) override { ids.push_back(id); }
    bool saw(int32_t id) const { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
    std::vector<int32_t> ids;
};

std::string policy(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE cross-domain-policy SYSTEM \"x.dtd\">\n<cross-domain-policy>\n" + body
        + "\n</cross-domain-policy>\n";
}

TEST(PolicyFiles, TheGrammarAcceptsOnlyAPolicyRootWithItsKnownElements)
{
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        { "<cross-domain-policy/>", true },
        { "\xEF\xBB\xBF\r\n<cross-domain-policy></cross-domain-policy>", true },
        { "<!-- a note --><cross-domain-policy><allow-access-from domain=\"*\"/></cross-domain-policy>", true },
        // An unknown element with children is skipped when its own end tag closes it.
        { "<cross-domain-policy><extra a='1'><b>text</b><c/></extra></cross-domain-policy>", true },
        { "<cross-domain-policy><extra><b></extra></cross-domain-policy>", false },
        { "<policy/>", false },
        { "<cross-domain-policy>text</cross-domain-policy>", false },
        { "<cross-domain-policy><![CDATA[x]]></cross-domain-policy>", false },
        // Grant elements may not nest; a close needs its open element.
        { "<cross-domain-policy><allow-access-from domain=\"a\"><allow-access-from domain=\"b\"/>"
          "</allow-access-from></cross-domain-policy>",
            false },
        { "<cross-domain-policy></allow-access-from></cross-domain-policy>", false },
        // Nothing but the end of the input after the root.
        { "<cross-domain-policy/><allow-access-from domain=\"*\"/>", false },
        { "<cross-domain-policy></cross-domain-policy><?xml version=\"1.0\"?>", false },
        { "<cross-domain-policy><cross-domain-policy/></cross-domain-policy>", false },
        { "<cross-domain-policy>", false },
        { "<cross-domain-policy><allow-access-from domain=\"*\"", false },
        // site-control only once, only empty.
        { "<cross-domain-policy><site-control/><site-control/></cross-domain-policy>", false },
        { "<cross-domain-policy><site-control></site-control></cross-domain-policy>", false },
        { "", false },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.text);
        PolicyOrigin origin;
        PolicyFile file(&origin, "http://a.example/crossdomain.xml", false, nullptr);
        EXPECT_EQ(file.parse(each.text), each.valid);
    }
    // An invalid file keeps no grant.
    PolicyOrigin origin;
    PolicyFile file(&origin, "http://a.example/crossdomain.xml", false, nullptr);
    EXPECT_FALSE(file.parse("<cross-domain-policy><allow-access-from domain=\"*\"/>oops</cross-domain-policy>"));
    EXPECT_TRUE(file.grantList(PolicyFile::kAccessGrants).empty());
}

TEST(PolicyFiles, GrantsLetInTheirDomainsAndSecureRequestersAsWritten)
{
    MessageRecord messages;
    PolicyOrigin origin;
    PolicyFile file(&origin, "http://a.example/crossdomain.xml", false, &messages);
    ASSERT_TRUE(file.parse(policy("<allow-access-from domain=\"*.b.example\"/>"
                                  "<allow-access-from domain=\"c.example\" secure=\"true\"/>"
                                  "<allow-access-from domain=\"010.0.0.1\"/>"
                                  "<allow-access-from domain=\"bad domain:1\"/>"
                                  "<allow-access-from/>")));
    // Two rejected grants, and the secure attribute of a plain http file is ignored.
    EXPECT_EQ(file.grantList(PolicyFile::kAccessGrants).size(), 3u);
    EXPECT_EQ(std::count(messages.ids.begin(), messages.ids.end(), 86), 2);
    EXPECT_TRUE(messages.saw(91));
    struct Case {
        const char* requester;
        bool granted;
    };
    const Case cases[] = {
        { "b.example", true },
        { "www.b.example", true },
        { "xb.example", false },
        { "c.example", true },
        { "10.0.0.1", true },
        { "d.example", false },
        // A local-with-network requester is let in only by "*".
        { "*", false },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.requester);
        EXPECT_EQ(file.grants(PolicyFile::kAccessGrants, each.requester, true, {}), each.granted);
    }

    // Served over https: a grant without "secure" lets in only https requesters; secure="false" all.
    PolicyOrigin secureOrigin;
    PolicyFile secure(&secureOrigin, "https://a.example/crossdomain.xml", false, nullptr);
    ASSERT_TRUE(secure.parse(policy("<allow-access-from domain=\"b.example\"/>"
                                    "<allow-access-from domain=\"c.example\" secure=\"false\"/>"
                                    "<allow-access-from domain=\"d.example\" secure=\"maybe\"/>")));
    EXPECT_EQ(secure.grantList(PolicyFile::kAccessGrants).size(), 2u);
    EXPECT_FALSE(secure.grants(PolicyFile::kAccessGrants, "b.example", true, {}));
    EXPECT_TRUE(secure.grants(PolicyFile::kAccessGrants, "b.example", false, {}));
    EXPECT_TRUE(secure.grants(PolicyFile::kAccessGrants, "c.example", true, {}));
}

TEST(PolicyFiles, HeaderGrantsMatchEveryNameAgainstTheirPatterns)
{
    std::vector<std::string> patterns;
    EXPECT_TRUE(parsePolicyHeaderList("*", patterns));
    EXPECT_TRUE(parsePolicyHeaderList("X-One,X-Two*,SOAPAction", patterns));
    EXPECT_EQ(patterns, (std::vector<std::string> { "X-One", "X-Two*", "SOAPAction" }));
    for (const char* bad : { "", "X-One,,X-Two", "X-One,", "X One", "X:One", "*X", "X-One**" })
        EXPECT_FALSE(parsePolicyHeaderList(bad, patterns)) << bad;

    MessageRecord messages;
    PolicyOrigin origin;
    PolicyFile file(&origin, "http://a.example/crossdomain.xml", false, &messages);
    ASSERT_TRUE(file.parse(policy("<allow-http-request-headers-from domain=\"b.example\" headers=\"X-One,X-Two*\"/>"
                                  "<allow-http-request-headers-from domain=\"c.example\" headers=\"X-One,,X-Two\"/>"
                                  "<allow-http-request-headers-from domain=\"d.example\" headers=\"*\"/>")));
    EXPECT_TRUE(messages.saw(86));
    auto grants = [&](const char* domain, std::vector<std::string> names) {
        return file.grants(PolicyFile::kHeaderGrants, domain, true, names);
    };
    EXPECT_TRUE(grants("b.example", { "x-one", "X-Two-Extra" }));
    EXPECT_FALSE(grants("b.example", { "X-One", "X-Three" }));
    // The rejected grant lets nobody in; "*" matches every name.
    EXPECT_FALSE(grants("c.example", { "X-One" }));
    EXPECT_TRUE(grants("d.example", { "Anything", "X-One" }));
    EXPECT_FALSE(file.grants(PolicyFile::kAccessGrants, "b.example", true, {}));
}

TEST(PolicyFiles, AFileGovernsItsFolderAndTheFoldersBelow)
{
    struct Case {
        const char* url;
        const char* directory;
    };
    const Case directories[] = {
        { "http://a.example/crossdomain.xml", "http://a.example/" },
        { "http://a.example/a/b/policy.xml?x=/y", "http://a.example/a/b/" },
        { "http://a.example/a%2fb%2Fpolicy.xml", "http://a.example/a/b/" },
        { "http://a.example?x", "http://a.example/" },
        { "http://a.example", "http://a.example/" },
    };
    for (const Case& each : directories)
        EXPECT_EQ(policyDirectoryOf(each.url), each.directory) << each.url;
    EXPECT_EQ(policyLocationFor("http://a.example:8080/x/y.txt?q", 0), "http://a.example:8080/crossdomain.xml");
    EXPECT_EQ(policyLocationFor("https://a.example", 0), "https://a.example/crossdomain.xml");
    EXPECT_EQ(policyLocationFor("https://a.example:99/x", 3), "http://a.example/crossdomain.xml");

    PolicyOrigin origin;
    PolicyFile file(&origin, "http://a.example/data/crossdomain.xml", false, nullptr);
    EXPECT_TRUE(file.covers("http://a.example/data/x.txt"));
    EXPECT_TRUE(file.covers("http://A.EXAMPLE:80/data/deeper/x.txt"));
    EXPECT_TRUE(file.covers("http://a.example/data"));
    EXPECT_FALSE(file.covers("http://a.example/other/x.txt"));
    // Escaped and dotted ways out of the folder are seen through.
    EXPECT_FALSE(file.covers("http://a.example/data/../other/x.txt"));
    EXPECT_FALSE(file.covers("http://a.example/data/%2e%2e/other/x.txt"));
    EXPECT_FALSE(file.covers("http://a.example.evil/data/x.txt"));

    for (const char* name : { "a.example", "-", "x1" })
        EXPECT_TRUE(isPolicyHostName(name)) << name;
    for (const char* name : { "", "1.2.3.4", ".a.example", "a.example.", "a..example", "[::1]", "a:b" })
        EXPECT_FALSE(isPolicyHostName(name)) << name;
}

TEST(PolicyFiles, TheSitesMetaPolicyComesFromHeadersTheRootFileOrTheDefault)
{
    // A header naming two values takes the higher and reports the conflict.
    {
        MessageRecord messages;
        PolicyOrigin origin;
        PolicyFile file(&origin, "http://a.example/crossdomain.xml", false, &messages);
        EXPECT_FALSE(file.applyHeaderMetaPolicy("all, none"));
        EXPECT_EQ(origin.urlPolicy.value, kMetaPolicyNone);
        EXPECT_EQ(origin.urlPolicy.source, kMetaSourceHeader);
        EXPECT_TRUE(messages.saw(69));
        EXPECT_TRUE(file.applyHeaderMetaPolicy("none-this-response"));
        file.applyHeaderMetaPolicy("bogus by-ftp-filename");
        EXPECT_TRUE(messages.saw(67));
        EXPECT_TRUE(messages.saw(68));
    }
    // site-control counts only in the root file.
    {
        MessageRecord messages;
        PolicyOrigin origin;
        PolicyFile other(&origin, "http://a.example/sub/crossdomain.xml", false, &messages);
        ASSERT_TRUE(other.parse(policy("<site-control permitted-cross-domain-policies=\"all\"/>")));
        EXPECT_TRUE(messages.saw(72));
        EXPECT_FALSE(origin.urlPolicy.isSet());
        PolicyFile root(&origin, "http://a.example/crossdomain.xml", false, &messages);
        EXPECT_EQ(origin.master, &root);
        ASSERT_TRUE(root.parse(policy("<site-control permitted-cross-domain-policies=\"by-ftp-filename\"/>")));
        EXPECT_TRUE(messages.saw(74));
        ASSERT_TRUE(root.parse(policy("<site-control permitted-cross-domain-policies=\"by-content-type\"/>")));
        EXPECT_EQ(origin.urlPolicy.value, kMetaPolicyByContentType);
        EXPECT_EQ(origin.urlPolicy.source, kMetaSourceSiteControl);
    }
    // Unset: a file served with the policy content type sets "by-content-type" (81); a later
    // non-root file served as plain text is then refused (82).
    {
        MessageRecord messages;
        PolicyOrigin origin;
        PolicyFile typed(&origin, "http://a.example/x/policy.xml", false, &messages);
        typed.contentType = "text/x-cross-domain-policy";
        typed.state = PolicyFile::kValid;
        EXPECT_TRUE(typed.acceptByMetaPolicy());
        EXPECT_TRUE(messages.saw(81));
        EXPECT_EQ(origin.urlPolicy.value, kMetaPolicyByContentType);
        PolicyFile plain(&origin, "http://a.example/y/policy.xml", false, &messages);
        plain.contentType = "text/plain";
        plain.state = PolicyFile::kValid;
        EXPECT_FALSE(plain.acceptByMetaPolicy());
        EXPECT_EQ(plain.state, PolicyFile::kRejected);
        EXPECT_TRUE(messages.saw(82));
    }
    // Unset and not a policy type: the default "master-only" (78) lets only the root file count.
    {
        MessageRecord messages;
        PolicyOrigin origin;
        PolicyFile plain(&origin, "http://a.example/y/policy.xml", false, &messages);
        plain.contentType = "text/plain";
        EXPECT_FALSE(plain.acceptByMetaPolicy());
        EXPECT_TRUE(messages.saw(78));
        EXPECT_EQ(origin.urlPolicy.value, kMetaPolicyMasterOnly);
        PolicyFile root(&origin, "http://a.example/crossdomain.xml", false, &messages);
        EXPECT_TRUE(root.acceptByMetaPolicy());
    }
    EXPECT_STREQ(metaPolicyName(kMetaPolicyMasterOnly), "master-only");
    EXPECT_STREQ(metaPolicyName(9), "");
}

} // namespace
} // namespace tapestry
