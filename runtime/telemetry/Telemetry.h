#pragma once

#include "runtime/platform/TelemetrySink.h"

#include <cstdint>
#include <mutex>

namespace tapestry {

// One record the sink writes for a finished span: `.span` {name, span, delta}, or `.spanValue`
// with the value beside them (a number, a text, or a bitmap's region and id).
struct TelemetrySpanRecord {
    enum class ValueKind { None, Unsigned, Signed, String, BitmapRegion };

    const char* name;
    uint64_t span; // microseconds from the span's start to its report
    uint64_t delta; // microseconds since the sink's previous timed record
    ValueKind valueKind;
    uint32_t unsignedValue;
    int32_t signedValue;
    const char* stringValue; // null is written as null
    TelemetryBitmapRegion region {};
};

// The telemetry sink of a player: the spans of the runtime report to it, and it writes a record for
// each span that passes its threshold while it streams to its peer. The stream itself (the
// encoding of the records and the connection to the peer) belongs to what derives from it.
class Telemetry : public TelemetrySink {
public:
    static constexpr uint32_t kDefaultSpanThreshold = 5; // microseconds

    Telemetry();
    ~Telemetry() override;

    // Starts the stream: the time origin becomes now, the threshold its default, and the sink is
    // enabled. stopStream disables it; spans still open then are not reported.
    void startStream();
    void stopStream();
    // The peer's ".spanThreshold.set".
    void setSpanThreshold(uint32_t microseconds);
    uint32_t spanThreshold() const { return m_spanThreshold; }

    // Microseconds since the time origin, truncated.
    uint64_t currentTime() override;
    // Under the sink's lock, while it is enabled and not already writing: a span that is forced, or
    // lasted at least the threshold, is written with its duration and the time since the previous
    // timed record.
    void reportSpan(const char* label, uint64_t startTime, bool forceReport, int filterHint) override;
    void reportSpanValue(
        const char* label, uint64_t startTime, uint32_t value, bool forceReport, int filterHint) override;
    void reportSpanValue(
        const char* label, uint64_t startTime, int32_t value, bool forceReport, int filterHint) override;
    void reportSpanValue(
        const char* label, uint64_t startTime, const char* value, bool forceReport, int filterHint) override;
    // Object ids count from 1 for the life of the sink (0 is skipped when they wrap).
    uint32_t newObjectId() override;
    // A forced `.spanValue` with the region.
    void emitSpan(const char* label, uint64_t startTime, const TelemetryBitmapRegion& region) override;

protected:
    // Writes one record to the stream; called under the sink's lock.
    virtual void writeSpanRecord(const TelemetrySpanRecord& record) = 0;

private:
    void report(TelemetrySpanRecord& record, uint64_t startTime, bool forceReport);

    std::mutex m_lock;
    bool m_writing = false;
    uint32_t m_spanThreshold = kDefaultSpanThreshold;
    uint64_t m_originTicks = 0;
    uint64_t m_previousTime = 0;
    uint32_t m_lastObjectId = 0;
};

} // namespace tapestry
