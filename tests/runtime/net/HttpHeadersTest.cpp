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

} // namespace
} // namespace tapestry
