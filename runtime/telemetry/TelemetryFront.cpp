/*
 * Keeps metrics as text and detailed-metrics requests as digest copies, in call order; only
 * metrics depend on the active flag.
 */
#include "runtime/telemetry/TelemetryFront.h"

#include <cstdio>

namespace tapestry {

void TelemetryFront::emitMetric(const char* name, double value)
{
    if (!m_active)
        return;
    char text[32];
    // "%g" keeps six significant digits: 1234567 becomes "1.23457e+06".
    std::snprintf(text, sizeof(text), "%g", value);
    m_metrics.push_back(std::string(name) + "=" + text);
}

void TelemetryFront::emitTextMetric(const char* name, const char* text)
{
    if (m_active)
        m_metrics.push_back(std::string(name) + "=" + text);
}

void TelemetryFront::enableDetailedMetrics(const Digest* digest)
{
    if (digest)
        m_detailedRequests.emplace_back(*digest);
    else
        m_detailedRequests.emplace_back(std::nullopt);
}

} // namespace tapestry
