#include "runtime/telemetry/Telemetry.h"

#include "runtime/platform/PerformanceCounter.h"

namespace tapestry {

Telemetry::Telemetry() { m_originTicks = getPerformanceCounter(); }

Telemetry::~Telemetry() = default;

void Telemetry::startStream()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_originTicks = getPerformanceCounter();
    m_previousTime = 0;
    m_spanThreshold = kDefaultSpanThreshold;
    enabled = 1;
}

void Telemetry::stopStream()
{
    std::lock_guard<std::mutex> guard(m_lock);
    enabled = 0;
}

void Telemetry::setSpanThreshold(uint32_t microseconds)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_spanThreshold = microseconds;
}

uint64_t Telemetry::currentTime()
{
    static const double ticksPerSecond = static_cast<double>(getPerformanceFrequency());
    uint64_t ticks = getPerformanceCounter() - m_originTicks;
    return static_cast<uint64_t>(static_cast<double>(ticks) * 1000000.0 / ticksPerSecond);
}

void Telemetry::report(TelemetrySpanRecord& record, uint64_t startTime, bool forceReport)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!enabled || m_writing)
        return;
    m_writing = true;
    uint64_t now = currentTime();
    uint64_t duration = now - startTime;
    if (forceReport || (duration >> 32) || static_cast<uint32_t>(duration) >= m_spanThreshold) {
        record.span = duration;
        record.delta = now - m_previousTime;
        writeSpanRecord(record);
        m_previousTime = now;
    }
    m_writing = false;
}

void Telemetry::reportSpan(const char* label, uint64_t startTime, bool forceReport, int)
{
    TelemetrySpanRecord record = { label, 0, 0, TelemetrySpanRecord::ValueKind::None, 0, 0, nullptr };
    report(record, startTime, forceReport);
}

void Telemetry::reportSpanValue(const char* label, uint64_t startTime, uint32_t value, bool forceReport, int)
{
    TelemetrySpanRecord record = { label, 0, 0, TelemetrySpanRecord::ValueKind::Unsigned, value, 0, nullptr };
    report(record, startTime, forceReport);
}

void Telemetry::reportSpanValue(const char* label, uint64_t startTime, int32_t value, bool forceReport, int)
{
    TelemetrySpanRecord record = { label, 0, 0, TelemetrySpanRecord::ValueKind::Signed, 0, value, nullptr };
    report(record, startTime, forceReport);
}

void Telemetry::reportSpanValue(const char* label, uint64_t startTime, const char* value, bool forceReport, int)
{
    TelemetrySpanRecord record = { label, 0, 0, TelemetrySpanRecord::ValueKind::String, 0, 0, value };
    report(record, startTime, forceReport);
}

uint32_t Telemetry::newObjectId()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (++m_lastObjectId == 0)
        m_lastObjectId = 1;
    return m_lastObjectId;
}

void Telemetry::emitSpan(const char* label, uint64_t startTime, const TelemetryBitmapRegion& region)
{
    TelemetrySpanRecord record = { label, 0, 0, TelemetrySpanRecord::ValueKind::BitmapRegion, 0, 0, nullptr, region };
    report(record, startTime, true);
}

} // namespace tapestry
