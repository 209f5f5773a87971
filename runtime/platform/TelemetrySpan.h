#pragma once

#include <cstdint>

namespace tapestry {

class TelemetrySink;

// Measures one stretch of work, from construction to the end of the scope, and reports it to a
// telemetry sink. Without a sink it does nothing; with a disabled sink it only counts the open
// span; only an enabled sink has its clock read. Labels are string literals.
class TelemetrySpan {
public:
    TelemetrySpan(TelemetrySink* sink, const char* label, bool forceReport = false);
    virtual ~TelemetrySpan();
    TelemetrySpan(const TelemetrySpan&) = delete;
    TelemetrySpan& operator=(const TelemetrySpan&) = delete;

protected:
    // The end of a span with a value: reports it while the sink is enabled, lowers the depth and
    // detaches from the sink, so that the plain end that follows does nothing.
    template <class Value> void endWithValue(Value value);

    bool m_forceReport;
    const char* m_label;
    uint64_t m_startTime;
    TelemetrySink* m_sink;
};

} // namespace tapestry
