// Numeric addresses, host normalisation, socket URLs, domains, IDNA and SHA-1.
#include "runtime/net/UrlHost.h"
#include "runtime/net/Idna.h"
#include "runtime/net/IpAddress.h"
#include "runtime/net/Sha1.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace tapestry {
namespace {

TEST(IpAddressTest, ParsingAndCanonicalText)
{
    // The brackets flag says how an IPv6 address has to be written: with it "[::1]" parses and
    // "::1" does not, without it the other way round. The canonical text carries the brackets in
    // both cases.
    struct Case {
        const char* text;
        bool brackets;
        const char* canonical; // null: does not parse
    } cases[] = {
        { "[::ffff:10.0.0.1]", true, "[::ffff:10.0.0.1]" },
        { "[0:0:0:0:0:0:0:1]", true, "[::1]" },
        { "[::]", true, "[::]" },
        { "[::10.0.0.1]", true, "[::10.0.0.1]" },
        { "[2001:DB8:0:0:0:0:0:1]", true, "[2001:db8:0:0:0:0:0:1]" },
        { "::1", true, nullptr },
        { "[::1]", false, nullptr },
        { "::1", false, "[::1]" },
        { "010.000.000.001", false, "10.0.0.1" },
        { "1.2.3", false, nullptr },
        { "1.2.3.256", false, nullptr },
        { "1.2.3.4.", false, nullptr },
        { " 1.2.3.4", false, nullptr },
        { "0x7f.0.0.1", false, nullptr },
        { "[1:2:3:4:5:6:7:8:9]", true, nullptr },
    };
    // Octets are read as decimal despite leading zeros, so "010" is 10 and not octal 8. There must
    // be four of them, up to 255, with nothing before or after. In the canonical IPv6 form hex is
    // in lower case, and "::1" and "::" are short, but 2001:db8:0:0:0:0:0:1 keeps its zeros;
    // shortening those is the work of formatCompressed.
    for (const Case& c : cases) {
        IpAddress address;
        // ASSERT ends the test on a wrong verdict, because format would say nothing useful about
        // an address that did not parse. A refused text has to leave kind at kNone.
        ASSERT_EQ(address.parse(c.text, c.brackets), c.canonical != nullptr) << c.text;
        if (c.canonical)
            EXPECT_EQ(address.format(), c.canonical) << c.text;
        else
            EXPECT_EQ(address.kind, IpAddress::kNone) << c.text;
    }
}

TEST(IpAddressTest, CompressedFormShortensTheLongestZeroRun)
{
    // The longest run of zero groups becomes "::": in 2001:0:0:1:0:0:0:1 that is the second run,
    // with three groups against two. Of two equal runs the first is taken, as in
    // 2001:db8:0:0:1:0:0:1. A single zero group is written as 0, and IPv4 text comes back
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {
        { "[2001:db8:0:0:0:0:0:1]", "[2001:db8::1]" },
        { "[2001:0:0:1:0:0:0:1]", "[2001:0:0:1::1]" },
        { "[2001:db8:0:0:1:0:0:1]", "[2001:db8::1:0:0:1]" },
        { "[0:0:0:0:0:1:0:2]", "[::1:0:2]" },
        { "[fe80:0:0:0:0:0:0:0]", "[fe80::]" },
        { "[2001:db8:0:1:2:3:4:5]", "[2001:db8:0:1:2:3:4:5]" },
        { "[1:2:3:4:5:6:7:8]", "[1:2:3:4:5:6:7:8]" },
        { "[::ffff:1.2.3.4]", "[::ffff:1.2.3.4]" },
        { "[::1]", "[::1]" },
        { "10.0.0.1", "10.0.0.1" },
    };
    for (const auto& [text, compressed] : cases) {
        IpAddress address;
        // The first character decides the brackets flag, so the IPv4 row can share the loop.
        ASSERT_TRUE(address.parse(text, text[0] == '[')) << text;
        EXPECT_EQ(address.formatCompressed(), compressed) << text;
    }
}

TEST(IpAddressTest, AddressClasses)
{
    // One object is parsed into again and again, so a successful parse has to replace the address
    // before it completely.
    IpAddress address;
    ASSERT_TRUE(address.parse("127.0.0.1", false));
    EXPECT_TRUE(address.isLoopback());
    ASSERT_TRUE(address.parse("127.0.0.2", false));
    EXPECT_FALSE(address.isLoopback());
    ASSERT_TRUE(address.parse("172.31.0.1", false));
    EXPECT_TRUE(address.isPrivate());
    ASSERT_TRUE(address.parse("172.32.0.1", false));
    EXPECT_FALSE(address.isPrivate());
    ASSERT_TRUE(address.parse("169.254.3.4", false));
    EXPECT_TRUE(address.isLinkLocal());
    ASSERT_TRUE(address.parse("[fe80::1]", true));
    EXPECT_TRUE(address.isLinkLocal());
    ASSERT_TRUE(address.parse("[::1]", true));
    EXPECT_TRUE(address.isLoopback());
}

TEST(UrlHostTest, NumericHostsAreRewrittenCanonically)
{
    // normalizeUrlHost edits the string in place. Once the host is numeric the port is rewritten
    // as a number too, so "0080" becomes "80"; behind a named host ":080" stays as written. User
    // information is kept. A file: URL and an unclosed bracket are left as they are.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        { "http://010.000.000.001:80", "http://10.0.0.1:80" },
        { "https://[0:0:0:0:0:0:0:1]:0080/x", "https://[::1]:80/x" },
        { "ftp://u:p@010.0.0.1/x", "ftp://u:p@10.0.0.1/x" },
        { "http://name.example:080/", "http://name.example:080/" },
        { "file://010.0.0.1/x", "file://010.0.0.1/x" },
        { "http://[::1/x", "http://[::1/x" },
    };
    for (const Case& c : cases) {
        std::string url = c.in;
        normalizeUrlHost(url);
        EXPECT_EQ(url, c.out) << c.in;
    }
    struct HostCase {
        const char* in;
        const char* out;
    } hosts[] = {
        { "[0::1]", "http://[::1]" },
        { "010.0.0.1", "http://10.0.0.1" },
        { "name.example", "http://name.example" },
        { "https://name.example", "https://name.example" },
    };
    for (const HostCase& c : hosts) {
        std::string text = c.in;
        normalizeHostOnlyUrl(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(UrlHostTest, DomainsAndSocketUrls)
{
    // With false the first label is dropped, but a host of two labels stays whole: a.b.c gives
    // b.c, a.b gives a.b. With true the full host is returned. A text without an authority, such
    // as mailto:x, comes back unchanged.
    EXPECT_EQ(getUrlDomain("http://a.b.c/x", false), "b.c");
    EXPECT_EQ(getUrlDomain("http://a.b.c/x", true), "a.b.c");
    EXPECT_EQ(getUrlDomain("http://a.b/x", false), "a.b");
    EXPECT_EQ(getUrlDomain("rtmp://a.b.c/x", false), "b.c");
    EXPECT_EQ(getUrlDomain("mailto:x", false), "mailto:x");

    std::string host;
    int32_t port = 0;
    EXPECT_TRUE(parseSocketUrl("xmlsocket://a.example:843", "xmlsocket://", host, port));
    EXPECT_EQ(host, "a.example");
    EXPECT_EQ(port, 843);
    // A bracketed IPv6 host is accepted, and so is a single slash after the port.
    EXPECT_TRUE(parseSocketUrl("xmlsocket://[::1]:1/", "xmlsocket://", host, port));
    // The port is required and must lie within 1 to 65535. A blank in the host, a path after the
    // slash and a scheme other than the prefix asked for are refused too. The tlssocket URL fails
    // here because of the prefix, while isSocketUrl below accepts that scheme.
    for (const char* bad : { "xmlsocket://a.example", "xmlsocket://a.example:0", "xmlsocket://a.example:65536",
             "xmlsocket://a b:80", "xmlsocket://a.example:80/x", "tlssocket://a.example:80" })
        EXPECT_FALSE(parseSocketUrl(bad, "xmlsocket://", host, port)) << bad;
    EXPECT_TRUE(isSocketUrl("tlssocket://a.example:443"));
}

// Runs idnaToAscii on a fixed buffer. size goes in as the room available and comes back as the
// length written, from which the string is built. A failure gives an empty string and leaves its
// reason in result and error; error is zeroed first, so that no old code is taken for a new one.
std::string asciiForm(const std::u16string& name, int32_t& result, int32_t& error)
{
    char buffer[1024];
    int32_t size = sizeof buffer;
    error = 0;
    result = idnaToAscii(name.data(), static_cast<int32_t>(name.size()), buffer, &size, &error);
    return result == kIdnaOk ? std::string(buffer, static_cast<size_t>(size)) : std::string();
}

// Turns UTF-8 into UTF-16 for the table test. The input must be well-formed: the lead byte alone
// decides how many bytes are read after it.
std::u16string utf16(const std::string& utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        auto byte = static_cast<unsigned char>(utf8[i]);
        int extra = byte >= 0xf0 ? 3 : byte >= 0xe0 ? 2 : byte >= 0xc0 ? 1 : 0;
        // The mask keeps the payload bits of the lead byte, 0x1f, 0x0f or 0x07 for one to three
        // further bytes. For 0xc3 0xbc that is 3, then (3 << 6) | 0x3c = 0xfc.
        char32_t code = extra ? byte & (0x3f >> extra) : byte;
        for (int k = 1; k <= extra; ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
        i += extra + 1;
        // Code points past 16 bits become a surrogate pair: 0x1f600 less 0x10000 is 0xf600, which
        // gives 0xd83d and 0xde00.
        if (code >= 0x10000) {
            out += static_cast<char16_t>(0xd800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xdc00 + ((code - 0x10000) & 0x3ff));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

TEST(IdnaTest, AsciiFormsMatchTheReferenceTable)
{
    // TAPESTRY_NET_FIXTURES has to be defined by the build as a string literal, since it is joined
    // to the file name here. A row holds a UTF-8 name, a tab and the ASCII form expected.
    std::ifstream table(TAPESTRY_NET_FIXTURES "/idnaFixture.tsv");
    ASSERT_TRUE(table.good());
    std::string line;
    int rows = 0;
    while (std::getline(table, line)) {
        size_t tab = line.find('\t');
        // Without a tab, tab + 1 would wrap to 0 and the whole line would be taken as the expected
        // form.
        ASSERT_NE(tab, std::string::npos);
        int32_t result = 0;
        int32_t error = 0;
        EXPECT_EQ(asciiForm(utf16(line.substr(0, tab)), result, error), line.substr(tab + 1))
            << line << " error " << error;
        ++rows;
    }
    // An empty table opens without trouble and would pass with nothing compared.
    EXPECT_GT(rows, 0);
}

TEST(IdnaTest, FailuresCarryTheirCodes)
{
    // The rows cover a hyphen at either end of a label, an underscore, a label one letter over the
    // limit of 63, and a label that starts with "xn--" although it still holds a character outside
    // ASCII.
    struct Case {
        std::u16string name;
        int32_t error;
    } cases[] = {
        { u"-lead.example", kIdnaStd3Hyphen },
        { u"trail-.example", kIdnaStd3Hyphen },
        { u"under_score.example", kIdnaStd3Character },
        { std::u16string(64, u'a') + u".example", kIdnaLabelLength },
        { u"xn--b\u00fccher.example", kIdnaAcePrefix },
    };
    for (const Case& c : cases) {
        int32_t result = 0;
        int32_t error = 0;
        asciiForm(c.name, result, error);
        EXPECT_EQ(result, kIdnaFailed);
        EXPECT_EQ(error, c.error);
    }
    char buffer[1024];
    int32_t size = sizeof buffer;
    int32_t error = 0;
    // A null name and a zero length are refused as arguments, a different result from a name that
    // fails to convert.
    EXPECT_EQ(idnaToAscii(nullptr, 3, buffer, &size, &error), kIdnaBadArgument);
    EXPECT_EQ(idnaToAscii(u"abc", 0, buffer, &size, &error), kIdnaBadArgument);
    // 255 bytes of room is turned down as a bad argument, while the 512 below gets past that check
    // and fails with a code of its own.
    size = 255;
    EXPECT_EQ(idnaToAscii(u"abc", 3, buffer, &size, &error), kIdnaBadArgument);
    // The conversion itself needs 1024 bytes of room.
    size = 512;
    EXPECT_EQ(idnaToAscii(u"abc", 3, buffer, &size, &error), kIdnaFailed);
    EXPECT_EQ(error, kIdnaTooLong);
    // A label of 63 letters is the longest allowed.
    int32_t result = 0;
    EXPECT_EQ(asciiForm(std::u16string(63, u'a'), result, error), std::string(63, 'a'));
}

TEST(Sha1Test, KnownDigest)
{
    uint8_t digest[20];
    ASSERT_TRUE(computeSha1("abc", 3, digest));
    static const uint8_t kAbc[20] = { 0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e, 0x25, 0x71, 0x78,
        0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d };
    // Both digests are copied into strings by their bounds, so the 20 bytes are compared in one
    // step and a zero byte would not cut them short.
    EXPECT_EQ(std::string(digest, digest + 20), std::string(kAbc, kAbc + 20));
}

} // namespace
} // namespace tapestry
