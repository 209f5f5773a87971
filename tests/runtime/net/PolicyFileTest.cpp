// Cross-domain policy files: the grammar, the validation of grants, what a grant lets in, the folder a
// file governs, and the meta-policy of a site (from response headers, site-control, the default).

#include "runtime/net/PolicyFile.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tapestry {
namespace {

// Feeds literal policy texts, URLs and lists to PolicyFile and its free parsing helpers, then
// checks the parse results, the grants kept, the message numbers and the state left in a
// PolicyOrigin. A test usually makes an origin, constructs a file on it for a URL, parses a text
// and asks grants() about requesters. The origin is shared state: constructing a root file
// registers it as master, and headers, site-control or acceptByMetaPolicy() write its urlPolicy,
// so the order of steps within a block matters. This log keeps the message numbers in arrival
// order and drops their arguments.
class MessageRecord final : public PolicyLog {
public:
    // Repeated numbers are kept, because some tests count how often a message came.
    void policyMessage(int32_t, int32_t id, const std::vector<std::string>&) override { ids.push_back(id); }
    // Looks at everything recorded since the log was made or its ids were cleared, so a "not seen"
    // check after an earlier parse needs a clear first.
    bool saw(int32_t id) const { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
    std::vector<int32_t> ids;
};

// Wraps the body in a declaration, a doctype and the root element with line breaks between, so
// each text built here also takes the parser through the prolog and through white space inside the
// root. The body goes in unescaped.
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
    // The pair with "extra" shows the rule for skipping: in the first, b and c close before extra
    // does, so the whole subtree is passed over; in the second, the end tag of extra arrives while
    // b is still open, and the file is invalid.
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
    // Each text gets a fresh origin and file, so no master or meta-policy from one case can affect
    // the next.
    for (const Case& each : cases) {
        SCOPED_TRACE(each.text);
        PolicyOrigin origin;
        PolicyFile file(&origin, "http://a.example/crossdomain.xml", false, nullptr);
        EXPECT_EQ(file.parse(each.text), each.valid);
    }
    // An invalid file keeps no grant.
    PolicyOrigin origin;
    PolicyFile file(&origin, "http://a.example/crossdomain.xml", false, nullptr);
    // The grant is well formed and comes before the stray text, so a parser that collects grants
    // as it reads must drop them again when it fails later.
    EXPECT_FALSE(file.parse("<cross-domain-policy><allow-access-from domain=\"*\"/>oops</cross-domain-policy>"));
    EXPECT_TRUE(file.grantList(PolicyFile::kAccessGrants).empty());
}

// Element names and attribute values compare without ASCII case; only the root's first element
// must be written exactly.
TEST(PolicyFiles, NamesAndValuesCompareWithoutCaseButTheRootsFirstElement)
{
    PolicyOrigin origin;
    // The https URL matters for the secure="FALSE" check below: in a file served over plain http
    // the attribute is ignored and would prove nothing about its value.
    PolicyFile file(&origin, "https://a.example/crossdomain.xml", false, nullptr);
    EXPECT_FALSE(file.parse("<CROSS-DOMAIN-POLICY/>"));
    // The same object parses again after a failure. The end tag of the root may differ in case
    // from its start tag, although the start tag itself may not.
    ASSERT_TRUE(file.parse("<cross-domain-policy><Allow-Access-From domain=\"b.example\" secure=\"FALSE\"/>"
                           "<ALLOW-HTTP-REQUEST-HEADERS-FROM domain=\"*\" headers=\"X-A\"/></Cross-Domain-Policy>"));
    ASSERT_EQ(file.grantList(PolicyFile::kAccessGrants).size(), 1u);
    EXPECT_EQ(file.grantList(PolicyFile::kHeaderGrants).size(), 1u);
    EXPECT_TRUE(file.grants(PolicyFile::kAccessGrants, "b.example", true, {})) << "secure=\"FALSE\" lets http in";
    // The nested element is still recognised as the root's name despite its case. Taken for an
    // unknown element it would be skipped and the file accepted.
    EXPECT_FALSE(file.parse("<cross-domain-policy><Cross-Domain-Policy/></cross-domain-policy>"));

    // The root file's site-control value.
    MessageRecord messages;
    PolicyOrigin site;
    PolicyFile root(&site, "http://a.example/crossdomain.xml", false, &messages);
    // Both the element name and the value differ in case from the usual spelling, and the value
    // must still reach the origin as master-only.
    ASSERT_TRUE(root.parse(policy("<Site-Control permitted-cross-domain-policies=\"Master-Only\"/>")));
    EXPECT_EQ(site.urlPolicy.value, kMetaPolicyMasterOnly);
    EXPECT_FALSE(messages.saw(76));
}

TEST(PolicyFiles, GrantsLetInTheirDomainsAndSecureRequestersAsWritten)
{
    MessageRecord messages;
    PolicyOrigin origin;
    PolicyFile file(&origin, "http://a.example/crossdomain.xml", false, &messages);
    // Five grants go in. The one with a space and a colon in its domain and the one with no domain
    // are rejected, which leaves three, while the file as a whole stays valid.
    ASSERT_TRUE(file.parse(policy("<allow-access-from domain=\"*.b.example\"/>"
                                  "<allow-access-from domain=\"c.example\" secure=\"true\"/>"
                                  "<allow-access-from domain=\"010.0.0.1\"/>"
                                  "<allow-access-from domain=\"bad domain:1\"/>"
                                  "<allow-access-from/>")));
    // Two rejected grants, and the secure attribute of a plain http file is ignored.
    EXPECT_EQ(file.grantList(PolicyFile::kAccessGrants).size(), 3u);
    // One bad grant costs one message 86 and does not stop the grants around it.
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
        // The true marks a requester that did not come over https. That c.example still passes
        // shows its secure="true" had no effect in this http file.
        EXPECT_EQ(file.grants(PolicyFile::kAccessGrants, each.requester, true, {}), each.granted);
    }

    // Served over https: a grant without "secure" lets in only https requesters; secure="false" all.
    PolicyOrigin secureOrigin;
    PolicyFile secure(&secureOrigin, "https://a.example/crossdomain.xml", false, nullptr);
    ASSERT_TRUE(secure.parse(policy("<allow-access-from domain=\"b.example\"/>"
                                    "<allow-access-from domain=\"c.example\" secure=\"false\"/>"
                                    "<allow-access-from domain=\"d.example\" secure=\"maybe\"/>")));
    // The value "maybe" is neither true nor false, so the whole grant for d.example is dropped
    // instead of falling back to a default.
    EXPECT_EQ(secure.grantList(PolicyFile::kAccessGrants).size(), 2u);
    // The next two lines differ only in the requester's security: the same grant refuses b.example
    // over http and admits it over https.
    EXPECT_FALSE(secure.grants(PolicyFile::kAccessGrants, "b.example", true, {}));
    EXPECT_TRUE(secure.grants(PolicyFile::kAccessGrants, "b.example", false, {}));
    EXPECT_TRUE(secure.grants(PolicyFile::kAccessGrants, "c.example", true, {}));
}

TEST(PolicyFiles, HeaderGrantsMatchEveryNameAgainstTheirPatterns)
{
    std::vector<std::string> patterns;
    EXPECT_TRUE(parsePolicyHeaderList("*", patterns));
    // The vector still holds what the call before put there. The comparison below expects exactly
    // three entries, so the function must replace its output, not append to it.
    EXPECT_TRUE(parsePolicyHeaderList("X-One,X-Two*,SOAPAction", patterns));
    EXPECT_EQ(patterns, (std::vector<std::string> { "X-One", "X-Two*", "SOAPAction" }));
    // Refused are an empty list, an empty item in the middle or at the end, a space or colon in a
    // name, and a star anywhere but once at the end.
    for (const char* bad : { "", "X-One,,X-Two", "X-One,", "X One", "X:One", "*X", "X-One**" })
        EXPECT_FALSE(parsePolicyHeaderList(bad, patterns)) << bad;

    MessageRecord messages;
    PolicyOrigin origin;
    PolicyFile file(&origin, "http://a.example/crossdomain.xml", false, &messages);
    ASSERT_TRUE(file.parse(policy("<allow-http-request-headers-from domain=\"b.example\" headers=\"X-One,X-Two*\"/>"
                                  "<allow-http-request-headers-from domain=\"c.example\" headers=\"X-One,,X-Two\"/>"
                                  "<allow-http-request-headers-from domain=\"d.example\" headers=\"*\"/>")));
    EXPECT_TRUE(messages.saw(86));
    // Fixes the header list and a requester without https, so the checks below vary only the
    // domain and the header names.
    auto grants = [&](const char* domain, std::vector<std::string> names) {
        return file.grants(PolicyFile::kHeaderGrants, domain, true, names);
    };
    // "x-one" matches without case, and "X-Two*" matches "X-Two-Extra" by its prefix.
    EXPECT_TRUE(grants("b.example", { "x-one", "X-Two-Extra" }));
    // X-One alone would pass, but every name needs a matching pattern, so X-Three makes the whole
    // request fail.
    EXPECT_FALSE(grants("b.example", { "X-One", "X-Three" }));
    // The rejected grant lets nobody in; "*" matches every name.
    EXPECT_FALSE(grants("c.example", { "X-One" }));
    EXPECT_TRUE(grants("d.example", { "Anything", "X-One" }));
    // The two kinds of grant are kept in separate lists: b.example may send headers, yet that
    // gives it no access.
    EXPECT_FALSE(file.grants(PolicyFile::kAccessGrants, "b.example", true, {}));
}

TEST(PolicyFiles, AFileGovernsItsFolderAndTheFoldersBelow)
{
    struct Case {
        const char* url;
        const char* directory;
    };
    // The query is cut off before the last slash is sought, so "?x=/y" adds no folder. "%2f" and
    // "%2F" count as slashes, and a URL without a path governs the whole site.
    const Case directories[] = {
        { "http://a.example/crossdomain.xml", "http://a.example/" },
        { "http://a.example/a/b/policy.xml?x=/y", "http://a.example/a/b/" },
        { "http://a.example/a%2fb%2Fpolicy.xml", "http://a.example/a/b/" },
        { "http://a.example?x", "http://a.example/" },
        { "http://a.example", "http://a.example/" },
    };
    for (const Case& each : directories)
        EXPECT_EQ(policyDirectoryOf(each.url), each.directory) << each.url;
    // The second argument selects the location: 0 keeps the scheme, host and port and replaces the
    // path with the root file.
    EXPECT_EQ(policyLocationFor("http://a.example:8080/x/y.txt?q", 0), "http://a.example:8080/crossdomain.xml");
    EXPECT_EQ(policyLocationFor("https://a.example", 0), "https://a.example/crossdomain.xml");
    // With 3 the result is plain http on its default port, so both the https scheme and port 99
    // disappear. The socket URL below goes the same way, with its host address normalised.
    EXPECT_EQ(policyLocationFor("https://a.example:99/x", 3), "http://a.example/crossdomain.xml");
    EXPECT_EQ(policyLocationFor("xmlsocket://010.0.0.1:5000", 3), "http://10.0.0.1/crossdomain.xml");

    PolicyOrigin origin;
    PolicyFile file(&origin, "http://a.example/data/crossdomain.xml", false, nullptr);
    EXPECT_TRUE(file.covers("http://a.example/data/x.txt"));
    // Host case and a spelled-out default port make no difference, since both name the same site.
    EXPECT_TRUE(file.covers("http://A.EXAMPLE:80/data/deeper/x.txt"));
    // The folder's own name without a trailing slash counts as inside it, though the stored
    // directory ends in a slash.
    EXPECT_TRUE(file.covers("http://a.example/data"));
    EXPECT_FALSE(file.covers("http://a.example/other/x.txt"));
    // Escaped and dotted ways out of the folder are seen through.
    EXPECT_FALSE(file.covers("http://a.example/data/../other/x.txt"));
    // The escapes are decoded before the dots are resolved, so this path becomes "/other/x.txt",
    // just like the one above.
    EXPECT_FALSE(file.covers("http://a.example/data/%2e%2e/other/x.txt"));
    // The host must match as a whole. This one merely begins with the file's host.
    EXPECT_FALSE(file.covers("http://a.example.evil/data/x.txt"));

    for (const char* name : { "a.example", "-", "x1" })
        EXPECT_TRUE(isPolicyHostName(name)) << name;
    // Numeric addresses, empty labels, dots at either end and anything with a colon or brackets
    // are not host names; a lone hyphen, above, is.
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
        // "none" wins over "all" whatever their order in the header. The call answers false even
        // so, because the answer does not mean that the policy is "none".
        EXPECT_FALSE(file.applyHeaderMetaPolicy("all, none"));
        EXPECT_EQ(origin.urlPolicy.value, kMetaPolicyNone);
        EXPECT_EQ(origin.urlPolicy.source, kMetaSourceHeader);
        EXPECT_TRUE(messages.saw(69));
        // This value concerns the one response that carries it, and here the call answers true.
        EXPECT_TRUE(file.applyHeaderMetaPolicy("none-this-response"));
        // A space separates values as a comma does, so this is two values, and afterwards both 67
        // and 68 are on record.
        file.applyHeaderMetaPolicy("bogus by-ftp-filename");
        EXPECT_TRUE(messages.saw(67));
        EXPECT_TRUE(messages.saw(68));
    }
    // site-control counts only in the root file.
    {
        MessageRecord messages;
        PolicyOrigin origin;
        PolicyFile other(&origin, "http://a.example/sub/crossdomain.xml", false, &messages);
        // The misplaced element does not make the file invalid: it parses, message 72 is logged
        // and the origin's policy stays unset.
        ASSERT_TRUE(other.parse(policy("<site-control permitted-cross-domain-policies=\"all\"/>")));
        EXPECT_TRUE(messages.saw(72));
        EXPECT_FALSE(origin.urlPolicy.isSet());
        PolicyFile root(&origin, "http://a.example/crossdomain.xml", false, &messages);
        // Construction alone registers the root file as the origin's master, before anything is
        // parsed.
        EXPECT_EQ(origin.master, &root);
        // "by-ftp-filename" in a file served over http is reported with 74, but the text itself is
        // still valid.
        ASSERT_TRUE(root.parse(policy("<site-control permitted-cross-domain-policies=\"by-ftp-filename\"/>")));
        EXPECT_TRUE(messages.saw(74));
        // Parsing the same file again can still set the site's policy after the value reported
        // above.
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
        // The content type and the state are filled in by hand, in place of a fetch, because
        // acceptByMetaPolicy() judges them without looking at any text.
        typed.contentType = "text/x-cross-domain-policy";
        typed.state = PolicyFile::kValid;
        EXPECT_TRUE(typed.acceptByMetaPolicy());
        EXPECT_TRUE(messages.saw(81));
        EXPECT_EQ(origin.urlPolicy.value, kMetaPolicyByContentType);
        // Uses the same origin on purpose: the policy set by the first file is what refuses this
        // one.
        PolicyFile plain(&origin, "http://a.example/y/policy.xml", false, &messages);
        plain.contentType = "text/plain";
        plain.state = PolicyFile::kValid;
        EXPECT_FALSE(plain.acceptByMetaPolicy());
        // The refusal also changes the state, so a file that was valid a moment ago no longer
        // counts as such.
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
        // On the origin that has just settled on master-only, the root file passes where its
        // sibling was refused.
        PolicyFile root(&origin, "http://a.example/crossdomain.xml", false, &messages);
        EXPECT_TRUE(root.acceptByMetaPolicy());
    }
    EXPECT_STREQ(metaPolicyName(kMetaPolicyMasterOnly), "master-only");
    // An unknown value yields an empty string, not a null pointer; EXPECT_STREQ would tell the two
    // apart.
    EXPECT_STREQ(metaPolicyName(9), "");
}

TEST(PolicyFiles, SocketGrantsOpenTheirPortsAndAHighPolicyPortNoPortBelow1024)
{
    MessageRecord messages;
    PolicyOrigin origin;
    // Port 8080 is what limits this file: being 1024 or above, it cannot open ports below 1024. It
    // is also not 843, so the file is no master.
    PolicyFile file(&origin, "xmlsocket://A.example:8080", false, &messages);
    ASSERT_TRUE(file.isSocket());
    EXPECT_EQ(file.schemeKind(), 4);
    EXPECT_FALSE(file.isMaster());
    ASSERT_TRUE(file.parse(policy("<allow-access-from domain=\"*\" to-ports=\"80,1000-2000,5000\"/>"
                                  "<allow-access-from domain=\"b.example\" to-ports=\"80\"/>"
                                  "<allow-access-from domain=\"c.example\"/>"
                                  "<allow-access-from domain=\"d.example\" to-ports=\"7,x\"/>")));
    // 80 is dropped from both grants (message 85 each); a grant left with no port, without to-ports or
    // with a malformed list is rejected (86).
    EXPECT_EQ(std::count(messages.ids.begin(), messages.ids.end(), 85), 2);
    EXPECT_EQ(std::count(messages.ids.begin(), messages.ids.end(), 86), 3);
    // An assertion that stops the test, because the next line takes a reference to the first
    // element.
    ASSERT_EQ(file.grantList(PolicyFile::kAccessGrants).size(), 1u);
    const PolicyGrant& grant = file.grantList(PolicyFile::kAccessGrants)[0];
    ASSERT_EQ(grant.ports.size(), 2u);
    // A range that straddles the limit is cut, not dropped: 1000-2000 keeps its upper part.
    EXPECT_EQ(grant.ports[0].low, 1024);
    EXPECT_EQ(grant.ports[0].high, 2000);
    struct Case {
        int32_t port;
        bool granted;
    };
    // Port 1000 lies within the range as written but below the cut, and 4999 lies in the gap
    // between 2000 and 5000. The grant's domain is "*", so the port alone decides.
    for (const Case& each : { Case { 1024, true }, Case { 2000, true }, Case { 5000, true }, Case { 1000, false },
             Case { 80, false }, Case { 843, false }, Case { 4999, false } }) {
        SCOPED_TRACE(each.port);
        EXPECT_EQ(file.grants(PolicyFile::kAccessGrants, "x.example", true, {}, each.port), each.granted);
    }

    // The master of port 843 opens any port it names; a URL file grants no socket.
    PolicyFile master(&origin, "xmlsocket://a.example:843", false, nullptr);
    EXPECT_TRUE(master.isMaster());
    ASSERT_TRUE(master.parse(policy("<allow-access-from domain=\"*\" to-ports=\"*\"/>")));
    EXPECT_TRUE(master.grants(PolicyFile::kAccessGrants, "x.example", true, {}, 80));
    EXPECT_TRUE(master.grants(PolicyFile::kAccessGrants, "x.example", true, {}, 843));
    PolicyFile url(&origin, "http://a.example/crossdomain.xml", false, nullptr);
    ASSERT_TRUE(url.parse(policy("<allow-access-from domain=\"*\" to-ports=\"*\"/>")));
    // The text with to-ports parses without complaint, but a file fetched from a URL still answers
    // no when a port is asked for.
    EXPECT_FALSE(url.grants(PolicyFile::kAccessGrants, "x.example", true, {}, 2000));
}

TEST(PolicyFiles, PortListsSocketUrlsAndTheEarlyTestOfAReply)
{
    struct PortCase {
        const char* text;
        int32_t policyPort;
        bool valid;
        size_t ranges;
        size_t dropped;
    };
    // In "0,70000,3-2,100" the zero, the number above 65535 and the reversed range are dropped one
    // by one, and 100 keeps the list valid. "80,443" is fine from port 843, but from 1024 both go
    // and an empty result is invalid. A syntax error fails the list with nothing reported as
    // dropped, while the twenty-digit number is dropped as out of range and must not wrap round to
    // a usable port.
    const PortCase portCases[] = {
        { "*", 8080, true, 1, 0 },
        { "80,443", 843, true, 2, 0 },
        { "80,443", 1024, false, 0, 2 },
        { "0,70000,3-2,100", 843, true, 1, 3 },
        { "80,,90", 843, false, 0, 0 },
        { "80-", 843, false, 0, 0 },
        { "80 ", 843, false, 0, 0 },
        { "", 843, false, 0, 0 },
        { "99999999999999999999", 843, false, 0, 1 },
    };
    for (const PortCase& each : portCases) {
        SCOPED_TRACE(each.text);
        std::vector<PortRange> ranges;
        std::vector<std::string> dropped;
        EXPECT_EQ(parsePolicyPortList(each.text, each.policyPort, ranges, &dropped), each.valid);
        // The ranges are compared for accepted lists alone. The dropped count is checked in both
        // cases, since it tells a list emptied by the rules from a malformed one.
        if (each.valid) {
            EXPECT_EQ(ranges.size(), each.ranges);
        }
        EXPECT_EQ(dropped.size(), each.dropped);
    }

    struct UrlCase {
        const char* url;
        bool xml;
        const char* host;
        int32_t port;
    };
    // A leading space and the case of the scheme are tolerated and the address is normalised; an
    // IPv6 host keeps its brackets. The port is required, must be 1 to 65535 and must end the URL.
    const UrlCase urlCases[] = {
        { " XMLSocket://a.example:843", true, "a.example", 843 },
        { "xmlsocket://010.0.0.1:80", true, "10.0.0.1", 80 },
        { "xmlsocket://[::1]:8080", true, "[::1]", 8080 },
        { "xmlsocket://a.example:0", false, "", 0 },
        { "xmlsocket://a.example:65536", false, "", 0 },
        { "xmlsocket://a.example:80/x", false, "", 0 },
        { "xmlsocket://a.example", false, "", 0 },
        { "xmlsocket://a..b:80", false, "", 0 },
        { "tlssocket://a.example:80", false, "", 0 },
    };
    for (const UrlCase& each : urlCases) {
        SCOPED_TRACE(each.url);
        std::string host;
        int32_t port = 0;
        EXPECT_EQ(parseXmlSocketUrl(each.url, host, port), each.xml);
        // For refused URLs the empty host and zero port in the table are fillers and are not
        // compared.
        if (each.xml) {
            EXPECT_EQ(host, each.host);
            EXPECT_EQ(port, each.port);
        }
    }
    std::string host;
    int32_t port = 0;
    EXPECT_TRUE(parseTlsSocketUrl("tlssocket://a.example:443", host, port));
    // With 1 the scheme and host stay and the port becomes 843, whether the target was 443 here or
    // 8080 below.
    EXPECT_EQ(policyLocationFor("tlssocket://a.example:443", 1), "tlssocket://a.example:843");
    EXPECT_EQ(policyLocationFor("xmlsocket://a.example:8080", 1), "xmlsocket://a.example:843");

    // The first element decides; a reply cut before it may still be a policy file.
    EXPECT_TRUE(looksLikePolicyFile("\xEF\xBB\xBF\n<?xml version=\"1.0\"?><!DOCTYPE x><cross-domain-policy>"));
    EXPECT_TRUE(looksLikePolicyFile("<?xml version="));
    // A name cut short is accepted as long as it is a prefix of the root's name, since the rest
    // may still arrive.
    EXPECT_TRUE(looksLikePolicyFile("<cross-dom"));
    EXPECT_FALSE(looksLikePolicyFile("<html><body>"));
    // Text before any element already settles the matter, without waiting for a tag.
    EXPECT_FALSE(looksLikePolicyFile("HTTP/1.1 400 Bad Request\r\n"));
}

TEST(PolicyFiles, SocketFilesSecureAttributeAndTlsRequired)
{
    MessageRecord messages;
    PolicyOrigin origin;
    PolicyFile file(&origin, "xmlsocket://a.example:843", false, &messages);
    // The address is set by hand, as no connection is made here, and must be in place before
    // parse(), which uses it to decide about the warning.
    file.serverAddress.parse("192.0.2.1", false);
    // Outside loopback and link-local an untrusted server's secure attribute is warned about and kept.
    ASSERT_TRUE(file.parse(policy("<allow-access-from domain=\"*\" to-ports=\"*\" secure=\"true\"/>")));
    EXPECT_TRUE(messages.saw(92));
    // Unlike in a plain http file, secure="true" takes effect here: the same port is refused to
    // the insecure requester and open to the secure one.
    EXPECT_FALSE(file.grants(PolicyFile::kAccessGrants, "x.example", true, {}, 80));
    EXPECT_TRUE(file.grants(PolicyFile::kAccessGrants, "x.example", false, {}, 80));
    // Without this the 92 from the first parse would still be in the log and the check below would
    // fail.
    messages.ids.clear();
    file.serverAddress.parse("127.0.0.1", false);
    ASSERT_TRUE(file.parse(policy("<allow-access-from domain=\"*\" to-ports=\"*\" secure=\"true\"/>")));
    EXPECT_FALSE(messages.saw(92));
    // It covers its host's socket targets, over either scheme.
    EXPECT_TRUE(file.covers("xmlsocket://a.example:80"));
    // The target's port plays no part: a file from port 843 covers port 80 on its host.
    EXPECT_TRUE(file.covers("tlssocket://a.example:80"));
    EXPECT_FALSE(file.covers("xmlsocket://b.example:80"));

    // tls-required makes an "xmlsocket://" file invalid and asks for the TLS one; a TLS file ignores it.
    const std::string tls = policy("<tls-required/><allow-access-from domain=\"*\" to-ports=\"*\"/>");
    EXPECT_FALSE(file.parse(tls));
    // The flag outlives the failed parse, so a caller can tell "ask again over TLS" from an
    // ordinary bad file.
    EXPECT_TRUE(file.tlsRequired);
    PolicyFile secure(&origin, "tlssocket://a.example:843", false, nullptr);
    // The very text that failed above succeeds, because only the scheme of the file's own URL
    // differs; its grant is kept and the flag stays clear.
    EXPECT_TRUE(secure.parse(tls));
    EXPECT_FALSE(secure.tlsRequired);
    EXPECT_EQ(secure.grantList(PolicyFile::kAccessGrants).size(), 1u);
}

} // namespace
} // namespace tapestry
