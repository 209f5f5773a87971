#pragma once

#include "runtime/platform/TelemetrySpan.h"

namespace tapestry {

// A span reported with a string, such as a URL or an event type. The string is borrowed (null
// allowed): the caller declares it before the span, in the same frame, so that it outlives the span.
class TelemetrySpanWithData : public TelemetrySpan {
public:
    TelemetrySpanWithData(TelemetrySink* sink, const char* label, bool forceReport, const char* value)
        : TelemetrySpan(sink, label, forceReport)
        , m_value(value)
    {
    }
    ~TelemetrySpanWithData() override;

private:
    const char* m_value;
};

} // namespace tapestry
