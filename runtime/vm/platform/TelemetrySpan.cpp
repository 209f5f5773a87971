/*
 * Times a scope: the constructor takes the start time and raises the sink's spanDepth, and the
 * destructor reports the span before lowering it. A null sink turns both steps off.
 */
#include "runtime/vm/platform/TelemetrySpan.h"

#include "runtime/vm/platform/TelemetrySink.h"

namespace tapestry {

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
    if (m_sink->spanDepth >= 1)
        --m_sink->spanDepth;
}

} // namespace tapestry
