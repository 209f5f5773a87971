// The rules a URL request follows on its way to the wire: the headers in order with their
// replacements, the method by body and API version, redirects by status, the timeout by API version
// and the Referer by scheme.

#include "runtime/net/URLStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// Flattens the name and value pairs of wireRequestHeaders into "Name: value" strings, so that one
// comparison covers order, spelling and value. cacheOff is handed through by reference: the result
// tells what goes on the wire, cacheOff what the call decided about the cache.
std::vector<std::string> lines(const URLStreamRequest& request, bool& cacheOff)
{
    std::vector<std::string> out;
    for (const auto& [name, value] : wireRequestHeaders(request, cacheOff))
        out.push_back(name + ": " + value);
    return out;
}

TEST(URLStreamRules, WireHeadersComeInOrderAndTheRuntimesOwnReplaceTheScripts)
{
    // The agent is spelled out in full once, here. The rows below reuse whatever the function
    // returned, so a changed default fails on the next line and the rows still test order and
    // replacement.
    const std::string agent = defaultRequestUserAgent();
    EXPECT_EQ(agent, "Mozilla/5.0 (iOS; U; en) AppleWebKit/533.19.4 (KHTML, like Gecko) VexorORB/23.0");
    struct Case {
        const char* name;
        std::string headers;
        std::string body;
        bool contentTypeGiven;
        std::string referer;
        std::vector<std::string> wire;
    };
    // The order expected is: the script's headers as written, the default Content-Type if one is
    // needed, User-Agent, Referer if there is one, then x-lumen-version. Script names are matched
    // without regard to case, so "user-agent" and "X-LUMEN-VERSION" in the last row give way to
    // the runtime's values and do not go out twice.
    const Case cases[] = {
        { "a GET without headers", "", "", false, "", { "User-Agent: " + agent, "x-lumen-version: 23,0,0,162" } },
        { "a body takes the form type", "", "a=1", false, "",
            { "Content-Type: application/x-www-form-urlencoded", "User-Agent: " + agent,
                "x-lumen-version: 23,0,0,162" } },
        // The content type line goes only with a body or when given.
        { "a content type without body", "Content-Type: text/xml\r\nX-A: 1\r\n", "", false, "",
            { "X-A: 1", "User-Agent: " + agent, "x-lumen-version: 23,0,0,162" } },
        { "a given content type", "Content-Type: text/xml\r\nX-A: 1\r\n", "", true, "",
            { "Content-Type: text/xml", "X-A: 1", "User-Agent: " + agent, "x-lumen-version: 23,0,0,162" } },
        // A script's Referer is dropped, the allowed one is sent; the script's agent and version are
        // replaced.
        { "the runtime's headers replace the script's",
            "Content-Type: text/xml\r\nReferer: http://x/\r\nuser-agent: mine\r\nX-LUMEN-VERSION: 1\r\n", "b", false,
            "http://page/",
            { "Content-Type: text/xml", "User-Agent: " + agent, "Referer: http://page/",
                "x-lumen-version: 23,0,0,162" } },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        URLStreamRequest request;
        request.headers = each.headers;
        request.body = each.body;
        request.contentTypeGiven = each.contentTypeGiven;
        request.referer = each.referer;
        // Starts as the opposite of the expected value, so a call that left it untouched would
        // fail the check.
        bool cacheOff = true;
        EXPECT_EQ(lines(request, cacheOff), each.wire);
        EXPECT_FALSE(cacheOff);
    }
    // One body byte is enough to call for a Content-Type. With bodyIsAmf set the default becomes
    // application/x-amf instead of the form type, and it goes after the script's own header. A
    // userAgent given on the request takes the place of the default one.
    URLStreamRequest amf;
    amf.body = "\x0a";
    amf.bodyIsAmf = true;
    amf.userAgent = "Agent/1";
    // This conditional header is the one thing in the script's headers here, and with it cacheOff
    // comes back true.
    amf.headers = "If-Modified-Since: Sat, 1 Jan 2000 00:00:00 GMT\r\n";
    bool cacheOff = false;
    std::vector<std::string> wire = lines(amf, cacheOff);
    EXPECT_EQ(wire[0], "If-Modified-Since: Sat, 1 Jan 2000 00:00:00 GMT");
    EXPECT_EQ(wire[1], "Content-Type: application/x-amf");
    EXPECT_EQ(wire[2], "User-Agent: Agent/1");
    EXPECT_TRUE(cacheOff);
    // The same headers with useCache off give false. cacheOff still holds true from the call
    // before, so this call must have written it.
    amf.useCache = false;
    lines(amf, cacheOff);
    EXPECT_FALSE(cacheOff);
}

TEST(URLStreamRules, AChangedUrlKeepsTheOldQueryWhenItHasNoneAndCutsAnArchiveAtItsBang)
{
    struct Case {
        const char* current;
        const char* next;
        const char* composed;
    };
    // The old query is added whole or not at all: "?q=1" goes onto a URL without a query, while
    // "?z=2" displaces it and is not merged with it. Blanks in front are dropped. A '!' cuts the
    // text behind the mhtml: prefix, even after a query, but stays in a plain http URL. A null
    // next counts as empty, which leaves just "?q=1".
    const Case cases[] = {
        { "http://a.example/page?q=1", "http://b.example/page", "http://b.example/page?q=1" },
        { "http://a.example/page?q=1", "http://b.example/page?z=2", "http://b.example/page?z=2" },
        { "http://a.example/page", "http://b.example/page", "http://b.example/page" },
        { "http://a.example/page", "  mhtml:https://b.example/archive.mht!part1",
            "mhtml:https://b.example/archive.mht" },
        { "http://a.example/page?q=1", "mhtml:https://b.example/a.mht?z=2!x", "mhtml:https://b.example/a.mht?z=2" },
        { "http://a.example/page", "http://b.example/bang!", "http://b.example/bang!" },
        { "http://a.example/page?q=1", nullptr, "?q=1" },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.next ? each.next : "(null)");
        EXPECT_EQ(changedStreamUrl(each.current, each.next), each.composed);
    }
}

TEST(URLStreamRules, MethodsByBodyAndApiVersionAndByRedirectStatus)
{
    struct Normalised {
        const char* method;
        bool binary;
        int32_t api;
        const char* sent;
    };
    // GET and POST come out in upper case however they were written, other names keep their
    // spelling. At version 7 a POST without a binary body is sent as GET; a binary body, or
    // version 8, keeps it a POST. An empty name is decided by the body, yet a named "Get" stays
    // GET even with a binary one.
    for (const Normalised& each :
        std::initializer_list<Normalised> { { "post", false, 7, "GET" }, { "post", false, 8, "POST" },
            { "POST", true, 7, "POST" }, { "", true, 58, "POST" }, { "", false, 58, "GET" }, { "Get", true, 58, "GET" },
            { "PUT", false, 7, "PUT" }, { "delete", false, 58, "delete" } }) {
        SCOPED_TRACE(std::string(each.method) + " at " + std::to_string(each.api));
        EXPECT_EQ(normaliseRequestMethod(each.method, each.binary, each.api), each.sent);
    }
    struct Redirect {
        const char* method;
        int32_t status;
        const char* after; // null: not followed
    };
    // A 302 or 303 turns a POST into a GET without its body. A 307 asks for the same method again,
    // so a GET follows it and a POST does not. HEAD stays HEAD, and PUT is not followed on a 302.
    for (const Redirect& each : std::initializer_list<Redirect> { { "POST", 303, "GET" }, { "POST", 302, "GET" },
             { "POST", 307, nullptr }, { "GET", 307, "GET" }, { "HEAD", 301, "HEAD" }, { "PUT", 302, nullptr } }) {
        SCOPED_TRACE(std::string(each.method) + " " + std::to_string(each.status));
        // followRedirectMethod rewrites its argument in place, so it gets a copy. After a refusal
        // the content of method is not looked at.
        std::string method = each.method;
        EXPECT_EQ(followRedirectMethod(method, each.status), each.after != nullptr);
        if (each.after) {
            EXPECT_EQ(method, each.after);
        }
    }
}

TEST(URLStreamRules, TimeoutsByApiVersionAndReferersByScheme)
{
    // The second argument is in milliseconds, the result in seconds: from version 8, 30000 gives
    // 30. Version 5 gives 0, and versions 6 and 7 give a fixed hour whatever was set.
    EXPECT_EQ(requestTimeoutSeconds(5, 30000), 0);
    EXPECT_EQ(requestTimeoutSeconds(6, 30000), 3600);
    EXPECT_EQ(requestTimeoutSeconds(7, 0), 3600);
    EXPECT_EQ(requestTimeoutSeconds(8, 30000), 30);
    EXPECT_EQ(requestTimeoutSeconds(8, 0), 0);
    // Converting NaN to an integer is undefined in C++, so the expected 0 has to be settled before
    // such a conversion.
    EXPECT_EQ(requestTimeoutSeconds(58, std::nan("")), 0);

    struct Case {
        const char* request;
        const char* page;
        bool sent;
    };
    // An https page is not named to an http address, while http to http is fine and the scheme is
    // compared without regard to case. Pages under app: and app-storage: are named to both
    // schemes; a file: page or an empty one is not named.
    for (const Case& each : std::initializer_list<Case> { { "https://a/x", "https://b/p", true },
             { "http://a/x", "https://b/p", false }, { "http://a/x", "HTTP://b/p", true },
             { "https://a/x", "app:/main.swf", true }, { "http://a/x", "app-storage:/x", true },
             { "http://a/x", "file:///p", false }, { "http://a/x", "", false } }) {
        SCOPED_TRACE(std::string(each.request) + " from " + each.page);
        EXPECT_EQ(refererAllowed(each.request, each.page), each.sent);
    }

    // A script's own Referer goes only where the caller's delegate approves it; else the page rule.
    const std::string text = "text/plain\r\nX-A: 1\r\nreferer: http://given.example/\r\n";
    // The text opens with the bare content type, and header lines follow it. Approval outranks the
    // page rule: an http request from an https page still carries the given Referer, where the
    // third call, without approval, gets an empty one.
    EXPECT_EQ(requestReferer(text, true, "http://a/x", "https://b/p"), "http://given.example/");
    EXPECT_EQ(requestReferer(text, false, "http://a/x", "http://b/p"), "http://b/p");
    EXPECT_EQ(requestReferer(text, false, "http://a/x", "https://b/p"), "");
    // An approved Referer with no value counts as none given, so the page's own address is used.
    EXPECT_EQ(requestReferer("text/plain\r\nReferer:\r\n", true, "http://a/x", "app:/m.swf"), "app:/m.swf");
}

} // namespace
} // namespace tapestry
