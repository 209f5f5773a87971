/*
 * Pins down how a block of HTTP header text is taken in, searched by name, listed and classed as
 * simple or not. Most tests run a table whose rows hold a text or a name and the outcome. Rows
 * that change headers build a fresh object, and the lookup table shares one const object, so no
 * row depends on the one before it. A failed check prints the row's text or name, which tells
 * which row broke.
 */
#include "runtime/net/HttpHeaders.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(HttpHeaders, LooksUpWithoutCaseAndJoinsRepeatedHeaders)
{
    HttpHeaders headers;
    headers.add("Content-Type", "text/plain");
    headers.add("Set-Cookie", "a=1");
    headers.add("set-cookie", "b=2");
    std::string value;
    EXPECT_TRUE(headers.getValue("content-type", value));
    EXPECT_EQ(value, "text/plain");
    EXPECT_TRUE(headers.getValue("SET-COOKIE", value));
    EXPECT_EQ(value, "a=1, b=2");
    EXPECT_FALSE(headers.getValue("Content-Disposition", value));
    // The string still held "a=1, b=2" from the lookup before, so a miss has to empty it and not
    // just return false.
    EXPECT_EQ(value, "");
}

TEST(HttpHeaders, InitReadsTheTextInItsModeAndAlwaysEndsWithALineBreak)
{
    struct Case {
        const char* text;
        int mode;
        const char* expected; // null: no headers
    };
    // Mode 0 takes the text as it is, mode 1 takes it as a content type, and mode 2 drops the
    // first line with every line break after it. A final "\r\n" is added only when the text lacks
    // a line break, so "X-A: 1\n" keeps its bare "\n". Other modes are refused.
    const Case cases[] = {
        { nullptr, 0, nullptr },
        { "", 0, nullptr },
        { "", 1, nullptr },
        { "X-A: 1", 0, "X-A: 1\r\n" },
        { "X-A: 1\r\n", 0, "X-A: 1\r\n" },
        { "X-A: 1\n", 0, "X-A: 1\n" },
        { "text/plain", 1, "Content-Type: text/plain\r\n" },
        { "HTTP/1.1 200 OK\r\nServer: t\r\nX: 2", 2, "Server: t\r\nX: 2\r\n" },
        { "HTTP/1.1 200 OK\n\n\r\nServer: t\r\n", 2, "Server: t\r\n" },
        { "HTTP/1.1 200 OK\r\n\r\n", 2, nullptr },
        { "HTTP/1.1 200 OK", 2, nullptr },
        { "X-A: 1", 3, nullptr },
        { "X-A: 1", -1, nullptr },
    };
    for (const Case& c : cases) {
        // Starting with a header of its own shows that init replaces the old text even when it
        // returns false: text() is then empty, not "Old: 1".
        HttpHeaders headers("Old: 1", 0);
        EXPECT_EQ(headers.init(c.text, c.mode), c.expected != nullptr) << (c.text ? c.text : "null") << c.mode;
        EXPECT_EQ(headers.text(), c.expected ? c.expected : "") << (c.text ? c.text : "null") << c.mode;
    }
}

TEST(HttpHeaders, GetValueMatchesWholeNamesAtLineStartsAndJoinsThem)
{
    const HttpHeaders headers(
        "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nX-Set-Cookie: no\r\nSet-Cookie-2: no\r\nset-cookie:\t b=2 \r\n"
        "Empty:\r\nNext: n\r\nFolded: one\r\n  two\r\nLast: l",
        HttpHeaders::kResponse);
    struct Case {
        const char* name;
        bool found;
        const char* value;
    };
    // Blanks before a value are dropped but those after it stay, hence "b=2 ". A folded line joins
    // with one space: "one\r\n  two" gives "one two".
    const Case cases[] = {
        { "SET-COOKIE", true, "a=1, b=2 " },
        { "Set-Cookie-2", true, "no" },
        { "Cookie", false, "" },
        // An empty header never takes the next line as its value.
        { "Empty", false, "" },
        { "Next", true, "n" },
        { "Folded", true, "one two" },
        { "Last", true, "l" },
        { "HTTP/1.1 200 OK", false, "" },
        { "", false, "" },
    };
    for (const Case& c : cases) {
        // Starts non-empty so that the rows without a match show the output being cleared.
        std::string value = "stale";
        EXPECT_EQ(headers.getValue(c.name, value), c.found) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

TEST(HttpHeaders, ToListNamesEachLineUntilOneWithoutAColon)
{
    EXPECT_EQ(HttpHeaders("A: 1\r\nb:2\nC-D: 3\r\n", 0).toList(), (std::vector<std::string> { "A", "b", "C-D" }));
    EXPECT_EQ(HttpHeaders("A: 1\r\nbroken\r\nC: 3\r\n", 0).toList(), (std::vector<std::string> { "A" }));
    // The blank line has no colon either, so it ends the list and C is not named.
    EXPECT_EQ(HttpHeaders("A: 1\r\n\r\nC: 3\r\n", 0).toList(), (std::vector<std::string> { "A" }));
    EXPECT_TRUE(HttpHeaders().toList().empty());
}

TEST(HttpHeaders, SimpleRequestHeadersAreAcceptLanguageAndThreeContentTypes)
{
    struct Case {
        const char* text;
        bool simple;
        bool multipart;
    };
    // One header outside the set makes the whole text not simple, as Authorization does after
    // Accept. The content type is compared as a whole word: "text/plain;" passes and
    // "text/plainer" does not.
    const Case cases[] = {
        { "", true, false },
        { "Accept: */*\r\naccept-language: de\r\nContent-Language: fr\r\n", true, false },
        { "Content-Type: application/x-www-form-urlencoded\r\n", true, false },
        { "content-type:text/plain; charset=utf-8\r\n", true, false },
        { "Content-Type: multipart/form-data; boundary=x\r\n", true, true },
        { "Content-Type: text/plainer\r\n", false, false },
        { "Content-Type: application/json\r\n", false, false },
        { "X-Custom: 1\r\n", false, false },
        { "Accept: */*\r\nAuthorization: x\r\n", false, false },
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected flag, so the check passes only if isSimple writes
        // it. The flag is not compared for texts that are not simple.
        bool multipart = !c.multipart;
        EXPECT_EQ(HttpHeaders::isSimple(c.text, &multipart), c.simple) << c.text;
        if (c.simple) {
            EXPECT_EQ(multipart, c.multipart) << c.text;
        }
    }
}

} // namespace
} // namespace tapestry
