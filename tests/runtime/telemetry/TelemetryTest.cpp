/*
 * Checks when a span reaches the sink as a record and what times it carries. The first two tests
 * set the sink's time by hand, so spans and deltas are exact numbers; the last runs on the real
 * clock and can only check bounds.
 */
#include "runtime/platform/TelemetrySpan.h"
#include "tests/support/RecordingTelemetry.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace tapestry {
namespace {

using test::RecordingTelemetry;

TEST(Telemetry, SpansShorterThanTheThresholdAreDroppedUnlessForced)
{
    struct Case {
        uint64_t duration;
        bool force;
        bool written;
    };
    // The threshold of 5 is inclusive. 0x100000000 has all low 32 bits zero, so a duration cut to
    // 32 bits would be dropped as 0.
    for (const Case& c : { Case { 4, false, false }, Case { 5, false, true }, Case { 0, true, true },
             Case { 0x100000000ull, false, true }, Case { 6, false, true } }) {
        RecordingTelemetry sink;
        sink.enabled = 1;
        sink.now = 1000;
        // For the largest duration the unsigned start wraps below zero, and subtracting it from
        // the time wraps back to the full duration.
        sink.reportSpan(".rend.calc", sink.now - c.duration, c.force, 0);
        ASSERT_EQ(sink.records.size(), c.written ? 1u : 0u) << c.duration << (c.force ? " forced" : "");
        if (c.written) {
            EXPECT_EQ(sink.records[0].span, c.duration);
            EXPECT_EQ(sink.records[0].delta, 1000u);
        }
    }
}

TEST(Telemetry, DeltasRunFromThePreviousWrittenRecordAndTheThresholdCanChange)
{
    RecordingTelemetry sink;
    EXPECT_EQ(sink.spanThreshold(), 5u);
    sink.enabled = 1;
    sink.now = 100;
    sink.reportSpan(".a", 90, false, 0);
    sink.now = 130;
    sink.reportSpan(".b", 128, false, 0); // too short: no record, the previous time stays
    sink.now = 160;
    sink.reportSpanValue(".c", 150, uint32_t(7), false, 0);
    ASSERT_EQ(sink.records.size(), 2u);
    EXPECT_EQ(sink.records[1].name, ".c");
    // 160 - 100, measured from .a; had the dropped .b counted, this would be 30.
    EXPECT_EQ(sink.records[1].delta, 60u);
    EXPECT_EQ(sink.records[1].valueKind, TelemetrySpanRecord::ValueKind::Unsigned);
    EXPECT_EQ(sink.records[1].unsignedValue, 7u);

    sink.setSpanThreshold(50);
    // Lasts 160 - 120 = 40, enough for the default 5 but not for 50.
    sink.reportSpan(".d", 120, false, 0);
    EXPECT_EQ(sink.records.size(), 2u);
    sink.enabled = 0;
    // Force overrides the threshold only, not a disabled sink.
    sink.reportSpan(".e", 0, true, 0);
    EXPECT_EQ(sink.records.size(), 2u);
}

TEST(Telemetry, TheClockRunsFromTheStartOfTheStream)
{
    class RealClock final : public Telemetry {
    protected:
        void writeSpanRecord(const TelemetrySpanRecord&) override { }
    } sink;
    // A value other than the default, so the check for 5 below proves that beginStream resets it.
    sink.setSpanThreshold(9);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sink.beginStream();
    EXPECT_EQ(sink.enabled, 1);
    EXPECT_EQ(sink.spanThreshold(), 5u);
    uint64_t first = sink.currentTime();
    // Times are in microseconds: a clock running since construction would already read at least
    // 20000 after the sleep.
    EXPECT_LT(first, 20000u);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(sink.currentTime(), first + 2000);
    sink.endStream();
    EXPECT_EQ(sink.enabled, 0);
}

} // namespace
} // namespace tapestry
