#include "runtime/classic/RequestHeaderBlock.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

RequestHeaderElements pairs(std::initializer_list<const char*> texts)
{
    RequestHeaderElements elements;
    for (const char* text : texts)
        elements.push_back(text ? std::optional<std::string>(text) : std::nullopt);
    return elements;
}

TEST(RequestHeaderBlock, BuildsTheContentTypeThenTheHeadersLastFirst)
{
    struct Case {
        const char* contentType;
        RequestHeaderElements headers;
        const char* expected;
        bool contentTypeSet;
    };
    const Case cases[] = {
        { nullptr, {}, "application/x-www-form-urlencoded", false },
        { "", {}, "application/x-www-form-urlencoded", false },
        { "text/plain", {}, "text/plain", true },
        { nullptr, pairs({ "X-A", "1", "X-B", "2" }), "application/x-www-form-urlencoded\r\nX-B: 2\r\nX-A: 1", false },
        // A repeated name keeps its first place and name, and takes the later value.
        { nullptr, pairs({ "X-A", "1", "X-B", "2", "x-a", "3" }),
            "application/x-www-form-urlencoded\r\nX-B: 2\r\nX-A: 3", false },
        { "text/plain", pairs({ "content-type", "text/xml", "X-C", "3" }), "text/xml\r\nX-C: 3", true },
        // Underscores are read as '-' for the checks only.
        { nullptr, pairs({ "X_Test", "on" }), "application/x-www-form-urlencoded\r\nX_Test: on", false },
        // Pairs that are not two strings, or with an empty side, are skipped; a lone name is ignored.
        { nullptr, pairs({ nullptr, "1", "X-B", nullptr, "X-C", "", "", "4", "X-D", "5", "X-E" }),
            "application/x-www-form-urlencoded\r\nX-D: 5", false },
    };
    for (const Case& c : cases) {
        for (bool report : { false, true }) {
            RequestHeaderBlock block = buildRequestHeaderBlock(c.contentType, &c.headers, nullptr, report);
            EXPECT_EQ(block.text, c.expected) << c.expected;
            EXPECT_EQ(block.contentTypeSet, c.contentTypeSet) << c.expected;
            EXPECT_FALSE(block.refused.has_value()) << c.expected;
        }
    }
    EXPECT_EQ(buildRequestHeaderBlock(nullptr, nullptr, nullptr, true).text, kDefaultRequestContentType);
}

TEST(RequestHeaderBlock, RefusesBadAndBlockedHeadersByDroppingOrReporting)
{
    struct Case {
        RequestHeaderElements headers;
        const char* contentType;
        const char* refused;
    };
    const Case cases[] = {
        { pairs({ "Content_Length", "5" }), nullptr, "Content_Length" },
        { pairs({ "Sec-Fetch-Mode", "cors" }), nullptr, "Sec-Fetch-Mode" },
        { pairs({ "sec-anything", "1" }), nullptr, "sec-anything" },
        { pairs({ "Host", "a" }), nullptr, "Host" },
        { pairs({ "referer", "a" }), nullptr, "referer" },
        { pairs({ "If-Modified-Since", "a" }), nullptr, "If-Modified-Since" },
        { pairs({ "X-A", "line\nfeed" }), nullptr, "line\nfeed" },
        { pairs({ "X-A", "caf\xc3\xa9" }), nullptr, "caf\xc3\xa9" },
        { pairs({ "X-A", "tab\there" }), nullptr, "tab\there" },
        { pairs({ "X:A", "1" }), nullptr, "X:A" },
        { pairs({ "X A", "1" }), nullptr, "X A" },
        { pairs({ "X\x7f", "1" }), nullptr, "X\x7f" },
        { {}, "text/plain\r\nX: 1", "text/plain\r\nX: 1" },
    };
    for (const Case& c : cases) {
        RequestHeaderElements headers = c.headers;
        headers.push_back("X-Kept");
        headers.push_back("yes");
        RequestHeaderBlock reported = buildRequestHeaderBlock(c.contentType, &headers, nullptr, true);
        ASSERT_TRUE(reported.refused.has_value()) << c.refused;
        EXPECT_EQ(*reported.refused, c.refused);
        EXPECT_EQ(reported.text, "");

        RequestHeaderBlock dropped = buildRequestHeaderBlock(c.contentType, &headers, nullptr, false);
        EXPECT_FALSE(dropped.refused.has_value());
        EXPECT_EQ(dropped.text, "application/x-www-form-urlencoded\r\nX-Kept: yes") << c.refused;
        EXPECT_FALSE(dropped.contentTypeSet);
    }
}

class RecordingFilter final : public RequestHeaderFilter {
public:
    bool refusesName(const std::string& checkedName) override
    {
        asked.push_back(checkedName);
        return checkedName == "X-Refused";
    }
    std::vector<std::string> asked;
};

TEST(RequestHeaderBlock, AFilterReplacesTheBlockedNamesAndSeesTheCheckedName)
{
    RecordingFilter filter;
    const RequestHeaderElements headers = pairs({ "Sec-Fetch-Mode", "cors", "Content_Length", "5", "X_Refused", "1" });
    RequestHeaderBlock block = buildRequestHeaderBlock(nullptr, &headers, &filter, false);
    EXPECT_EQ(block.text, "application/x-www-form-urlencoded\r\nContent_Length: 5\r\nSec-Fetch-Mode: cors");
    EXPECT_EQ(filter.asked, (std::vector<std::string> { "Sec-Fetch-Mode", "Content-Length", "X-Refused" }));

    block = buildRequestHeaderBlock(nullptr, &headers, &filter, true);
    EXPECT_EQ(block.refused, "X_Refused");
}

} // namespace
} // namespace tapestry
