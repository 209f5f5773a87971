/*
 * Runs the span classes against a recording sink whose clock, enabled state and depth the tests
 * set by hand. A span raises the sink's depth when it is built and lowers it when it is destroyed,
 * and its record appears at destruction, so the spans sit in inner braces and the records are read
 * after the brace closes. Moving sink.now between the two moments decides the length that is
 * reported.
 */
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/platform/TelemetrySpanScope.h"
#include "runtime/platform/TelemetrySpanWithData.h"
#include "runtime/platform/TelemetrySpanWithInt.h"
#include "tests/support/RecordingTelemetry.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using test::RecordingTelemetry;
using Kind = TelemetrySpanRecord::ValueKind;

TEST(TelemetrySpanScopes, NestedSpansCountTheirDepthAndTheInnerReportsFirst)
{
    RecordingTelemetry sink;
    sink.enabled = 1;
    sink.now = 100;
    std::vector<int32_t> depths;
    {
        TelemetrySpan a(&sink, ".a");
        depths.push_back(sink.spanDepth);
        {
            sink.now = 110;
            TelemetrySpan b(&sink, ".b");
            depths.push_back(sink.spanDepth);
            sink.now = 120;
        }
        depths.push_back(sink.spanDepth);
        sink.now = 130;
    }
    depths.push_back(sink.spanDepth);
    EXPECT_EQ(depths, (std::vector<int32_t> { 1, 2, 1, 0 }));
    ASSERT_EQ(sink.records.size(), 2u);
    EXPECT_EQ(sink.records[0].name, ".b");
    EXPECT_EQ(sink.records[0].span, 10u);
    EXPECT_EQ(sink.records[1].name, ".a");
    EXPECT_EQ(sink.records[1].span, 30u);
    // The delta runs from the end of the previous record: .b ended at 120 and .a at 130, which
    // gives 10, while the span of .a is 130 - 100 = 30.
    EXPECT_EQ(sink.records[1].delta, 10u);
}

TEST(TelemetrySpanScopes, WhatTheSinksStateAtBeginAndEndDecides)
{
    struct Case {
        const char* name;
        bool enabledAtBegin, enabledAtEnd;
        int clockReads;
        bool reported;
        uint64_t span;
    };
    // The clock is read at an end of the span only if the sink is enabled at that moment, hence 2,
    // 1, 1 or 0 reads. Without a reading at begin the start counts as 0, so the last case gives
    // 1040 and not 40.
    const Case cases[] = {
        { "disabled throughout", false, false, 0, false, 0 },
        { "enabled throughout", true, true, 2, true, 40 },
        { "disabled at the end", true, false, 1, false, 0 },
        { "enabled at the end: measured from the stream's start", false, true, 1, true, 1040 },
    };
    for (const Case& c : cases) {
        RecordingTelemetry sink;
        sink.spanDepth = 3; // spans of an outer frame
        sink.enabled = c.enabledAtBegin;
        sink.now = 1000;
        {
            TelemetrySpanScope span(&sink, ".network.swf.received", false, 4096);
            // The depth is counted even while the sink is disabled; otherwise enabling it in
            // mid-span would unbalance the count.
            EXPECT_EQ(sink.spanDepth, 4) << c.name;
            sink.enabled = c.enabledAtEnd;
            sink.now = 1040;
        }
        EXPECT_EQ(sink.spanDepth, 3) << c.name;
        EXPECT_EQ(sink.clockReads, c.clockReads) << c.name;
        ASSERT_EQ(sink.records.size(), c.reported ? 1u : 0u) << c.name;
        if (c.reported) {
            EXPECT_EQ(sink.records[0].span, c.span) << c.name;
            EXPECT_EQ(sink.records[0].valueKind, Kind::Unsigned) << c.name;
            EXPECT_EQ(sink.records[0].unsignedValue, 4096u) << c.name;
        }
    }
}

TEST(TelemetrySpanScopes, ValueSpansReportOnceWithTheirValue)
{
    RecordingTelemetry sink;
    sink.enabled = 1;
    {
        const char* url = nullptr;
        TelemetrySpanWithData none(&sink, ".network.loadfile", true, url);
        // Declared before the span that points into it, so the text is still alive when that span
        // reports at the closing brace.
        std::string type = "click";
        TelemetrySpanWithData event(&sink, ".mw.event", true, type.c_str());
        TelemetrySpanWithInt key(&sink, ".player.key.down", true, -40);
    }
    ASSERT_EQ(sink.records.size(), 3u);
    // Destruction runs backwards, so the span declared last is the first record.
    EXPECT_EQ(sink.records[0].name, ".player.key.down");
    EXPECT_EQ(sink.records[0].valueKind, Kind::Signed);
    EXPECT_EQ(sink.records[0].signedValue, -40);
    EXPECT_EQ(sink.records[1].valueKind, Kind::String);
    EXPECT_EQ(sink.records[1].stringValue, "click");
    EXPECT_EQ(sink.records[2].valueKind, Kind::String);
    // A null string still gives a record of the string kind, with no value in it.
    EXPECT_FALSE(sink.records[2].stringValue.has_value());
    EXPECT_EQ(sink.spanDepth, 0);
}

TEST(TelemetrySpanScopes, ForcedSpansOfNoLengthAreReportedAndTheDepthStaysAtZero)
{
    RecordingTelemetry sink;
    sink.enabled = 1;
    sink.now = 50;
    {
        // Begin and end both read 50, a length of 0: the force argument alone gets this span
        // reported, and .rend.calc below is dropped.
        TelemetrySpan lock(&sink, ".player.mutex.lock", true);
    }
    {
        TelemetrySpan quick(&sink, ".rend.calc");
    }
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].name, ".player.mutex.lock");
    EXPECT_EQ(sink.records[0].span, 0u);

    {
        TelemetrySpanWithInt span(&sink, ".player.key.up", false, 1);
        sink.spanDepth = 0; // a sink made anew meanwhile
    }
    // The span's end finds a depth of 0 and must leave it there instead of going to -1.
    EXPECT_EQ(sink.spanDepth, 0);

    {
        // Without a sink, both the beginning and the end of a span must do nothing.
        TelemetrySpanScope none(nullptr, ".player.touch", true, 1);
        TelemetrySpanWithData data(nullptr, ".player.gesture", true, "x");
    }
    EXPECT_EQ(sink.records.size(), 1u);
}

} // namespace
} // namespace tapestry
