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
    EXPECT_EQ(value, "");
}

TEST(HttpHeaders, SimpleRequestHeadersAreAcceptLanguageAndThreeContentTypes)
{
    struct Case {
        const char* text;
        bool simple;
        bool multipart;
    };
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
        bool multipart = !c.multipart;
        EXPECT_EQ(HttpHeaders::isSimple(c.text, &multipart), c.simple) << c.text;
        if (c.simple) {
            EXPECT_EQ(multipart, c.multipart) << c.text;
        }
    }
}

} // namespace
} // namespace tapestry
