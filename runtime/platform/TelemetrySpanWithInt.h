#pragma once

#include "runtime/platform/TelemetrySpan.h"

namespace tapestry {

// A span reported with a signed value, such as a key code.
class TelemetrySpanWithInt : public TelemetrySpan {
public:
    TelemetrySpanWithInt(TelemetrySink* sink, const char* label, bool forceReport, int32_t value)
        : TelemetrySpan(sink, label, forceReport)
        , m_value(value)
    {
    }
    ~TelemetrySpanWithInt() override;

private:
    int32_t m_value;
};

} // namespace tapestry
