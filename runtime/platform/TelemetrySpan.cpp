#include "runtime/platform/TelemetrySpan.h"

#include "runtime/platform/TelemetrySink.h"
#include "runtime/platform/TelemetrySpanScope.h"
#include "runtime/platform/TelemetrySpanWithData.h"
#include "runtime/platform/TelemetrySpanWithInt.h"

namespace tapestry {

namespace {

// The depth never goes below 0: a sink constructed while spans were open starts again from 0.
void lowerDepth(TelemetrySink* sink)
{
    if (sink->spanDepth >= 1)
        --sink->spanDepth;
}

} // namespace

TelemetrySpan::TelemetrySpan(TelemetrySink* sink, const char* label, bool forceReport)
    : m_forceReport(forceReport)
    , m_label(label)
    , m_startTime(sink && sink->enabled ? sink->currentTime() : 0)
    , m_sink(sink)
{
    if (sink)
        ++sink->spanDepth;
}

TelemetrySpan::~TelemetrySpan()
{
    if (!m_sink)
        return;
    if (m_sink->enabled)
        m_sink->reportSpan(m_label, m_startTime, m_forceReport, 0);
    lowerDepth(m_sink);
}

template <class Value> void TelemetrySpan::endWithValue(Value value)
{
    if (!m_sink)
        return;
    if (m_sink->enabled)
        m_sink->reportSpanValue(m_label, m_startTime, value, m_forceReport, 0);
    lowerDepth(m_sink);
    m_sink = nullptr;
}

TelemetrySpanScope::~TelemetrySpanScope() { endWithValue(m_value); }

TelemetrySpanWithInt::~TelemetrySpanWithInt() { endWithValue(m_value); }

TelemetrySpanWithData::~TelemetrySpanWithData() { endWithValue(m_value); }

} // namespace tapestry
