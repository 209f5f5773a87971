// The result type of platform-facing code: values, errors, and early return through TAPESTRY_TRY.
#include "runtime/platform/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

Result<int32_t> parsePort(const std::string& text)
{
    // The empty text needs its own test: find_first_not_of finds nothing in it and would let it
    // through to std::stoi, which throws on it. Signs and spaces are refused as well, so a parsed
    // port is never negative.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return Error { "not a port: \"" + text + "\"" };
    int32_t port = std::stoi(text);
    // The number that was out of range travels as the error's code, so "70000" gives code 70000,
    // while 65535 is still a port.
    if (port > 65535)
        return Error { "port out of range", port };
    return port;
}

// Drops the parsed value and keeps only success or failure. The error passes from a Result holding
// an int32_t into a Status unchanged.
Status checkPort(const std::string& text)
{
    TAPESTRY_TRY(parsePort(text));
    return {};
}

// Each step runs only when the one before it succeeded; the first error is what the caller gets.
Result<std::string> joinPorts(const std::string& a, const std::string& b, std::vector<std::string>& steps)
{
    int32_t first = TAPESTRY_TRY(parsePort(a));
    steps.push_back("first");
    // The check comes before b is parsed for its value, so a bad b ends the function here with
    // only "first" recorded.
    TAPESTRY_TRY(checkPort(b));
    steps.push_back("checked");
    int32_t second = TAPESTRY_TRY(parsePort(b));
    steps.push_back("second");
    return std::to_string(first) + ":" + std::to_string(second);
}

TEST(Result, TryGivesTheValueOrReturnsTheFirstError)
{
    struct Case {
        const char* a;
        const char* b;
        bool ok;
        const char* text; // the joined value, or the error's message
        int32_t code;
        std::vector<std::string> steps;
    };
    // The steps show where each call stopped. With "x" nothing is recorded; with "70000" the first
    // port is parsed and the check of b returns the error.
    const Case cases[] = {
        { "80", "443", true, "80:443", 0, { "first", "checked", "second" } },
        { "x", "443", false, "not a port: \"x\"", 0, {} },
        { "80", "70000", false, "port out of range", 70000, { "first" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        std::vector<std::string> steps;
        Result<std::string> joined = joinPorts(c.a, c.b, steps);
        ASSERT_EQ(joined.ok(), c.ok);
        // The value is read only on success and the error only on failure.
        EXPECT_EQ(c.ok ? *joined : joined.error().message, c.text);
        if (!c.ok) {
            EXPECT_EQ(joined.error().code, c.code);
        }
        EXPECT_EQ(steps, c.steps);
    }
}

TEST(Result, HoldsMoveOnlyValuesAndFallsBack)
{
    Result<std::unique_ptr<int>> made = std::make_unique<int>(7);
    ASSERT_TRUE(made);
    // A unique_ptr cannot be copied, so the value has to be moved out of the result.
    std::unique_ptr<int> taken = made.releaseValue();
    EXPECT_EQ(*taken, 7);

    EXPECT_EQ(parsePort("8080").valueOr(-1), 8080);
    EXPECT_EQ(parsePort("").valueOr(-1), -1);

    // A Status made without arguments means success.
    Status done;
    EXPECT_TRUE(done.ok());
    Status failed = Error { "no display" };
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "no display");
}

// A service's own error record travels through TAPESTRY_TRY like the plain error.
struct LookupError {
    enum Kind { Missing, Refused } kind;
    int32_t id;
};

// Keys 0 to 9 give ten times the key; those below are Refused and those above are Missing, each
// with its own id.
Result<int32_t, LookupError> lookUp(int32_t key)
{
    if (key < 0)
        return LookupError { LookupError::Refused, 2007 };
    if (key > 9)
        return LookupError { LookupError::Missing, 3003 };
    return key * 10;
}

// sum is written as soon as the first lookup succeeds, so a failure of the second leaves the first
// value in it.
Result<void, LookupError> lookUpBoth(int32_t a, int32_t b, int32_t& sum)
{
    sum = TAPESTRY_TRY(lookUp(a));
    sum += TAPESTRY_TRY(lookUp(b));
    return {};
}

TEST(Result, CarriesAServicesOwnErrorRecord)
{
    int32_t sum = 0;
    EXPECT_TRUE(lookUpBoth(1, 2, sum).ok());
    EXPECT_EQ(sum, 30);
    Result<void, LookupError> failed = lookUpBoth(1, 12, sum);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, LookupError::Missing);
    EXPECT_EQ(failed.error().id, 3003);
    // lookUp(1) stored 10 before lookUp(12) failed; the 30 of the earlier call is gone.
    EXPECT_EQ(sum, 10);
    EXPECT_EQ(lookUp(-1).error().kind, LookupError::Refused);
}

} // namespace
} // namespace tapestry
