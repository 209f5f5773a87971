#pragma once

#include "runtime/platform/TelemetrySpan.h"

namespace tapestry {

// A span reported with an unsigned value, such as the byte length of a received chunk.
class TelemetrySpanScope : public TelemetrySpan {
public:
    TelemetrySpanScope(TelemetrySink* sink, const char* label, bool forceReport, uint32_t value)
        : TelemetrySpan(sink, label, forceReport)
        , m_value(value)
    {
    }
    ~TelemetrySpanScope() override;

private:
    uint32_t m_value;
};

} // namespace tapestry
