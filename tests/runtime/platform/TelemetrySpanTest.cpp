/*
 * Follows a scoped span through a sink that records what it is asked. The span's constructor
 * raises the sink's depth and, if the sink is enabled, reads the clock; its destructor lowers the
 * depth and, if the sink is enabled then, reports. The two checks of the enabled flag are
 * independent, so the sink may be switched while a span is open.
 */
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/platform/TelemetrySink.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tapestry {
namespace {

class RecordingSink : public TelemetrySink {
public:
    uint64_t currentTime() override
    {
        ++clockReads;
        return now;
    }
    void reportSpan(const char* label, uint64_t startTime, bool forceReport, int filterHint) override
    {
        reports.push_back({ label, startTime, forceReport, filterHint });
    }
    struct Report {
        std::string label;
        uint64_t startTime;
        bool forceReport;
        int filterHint;
    };
    // Not zero, so that a start time read from the clock differs from one that was never read.
    uint64_t now = 500;
    int clockReads = 0;
    std::vector<Report> reports;
};

TEST(TelemetrySpan, WhatEachSinkStateReadsAndReports)
{
    struct Case {
        bool enabledAtBegin;
        bool enabledAtEnd;
        int clockReads;
        size_t reports;
        uint64_t startTime;
    };
    // The state at the beginning decides the clock read, the state at the end decides the report.
    // A sink enabled only at the end therefore gets a report with start time 0 and no clock read.
    for (const Case& c : { Case { false, false, 0, 0, 0 }, Case { true, true, 1, 1, 500 },
             Case { true, false, 1, 0, 0 }, Case { false, true, 0, 1, 0 } }) {
        RecordingSink sink;
        sink.enabled = c.enabledAtBegin;
        {
            TelemetrySpan span(&sink, ".gc.Collect", true);
            EXPECT_EQ(sink.spanDepth, 1);
            sink.enabled = c.enabledAtEnd;
        }
        EXPECT_EQ(sink.spanDepth, 0);
        EXPECT_EQ(sink.clockReads, c.clockReads);
        ASSERT_EQ(sink.reports.size(), c.reports);
        if (c.reports) {
            EXPECT_EQ(sink.reports[0].label, ".gc.Collect");
            EXPECT_EQ(sink.reports[0].startTime, c.startTime);
            EXPECT_TRUE(sink.reports[0].forceReport);
            EXPECT_EQ(sink.reports[0].filterHint, 0);
        }
    }
}

TEST(TelemetrySpan, NoSinkDoesNothingAndTheDepthNeverGoesNegative)
{
    {
        TelemetrySpan span(nullptr, ".gc.Mark");
    }
    RecordingSink sink;
    {
        TelemetrySpan span(&sink, ".gc.Mark");
        // The destructor now meets a depth of 0 and must leave it there instead of lowering it to
        // -1.
        sink.spanDepth = 0; // a new sink constructed meanwhile
    }
    EXPECT_EQ(sink.spanDepth, 0);
}

} // namespace
} // namespace tapestry
