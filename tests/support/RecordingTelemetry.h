#pragma once

#include "runtime/telemetry/Telemetry.h"

#include <optional>
#include <string>
#include <vector>

namespace tapestry::test {

// A telemetry sink for tests: its clock is set by the test (clockReads counts the reads) and the
// records it writes are kept in order, with the sink's own threshold and filtering applied.
class RecordingTelemetry final : public Telemetry {
public:
    struct Record {
        std::string name;
        uint64_t span;
        uint64_t delta;
        TelemetrySpanRecord::ValueKind valueKind;
        uint32_t unsignedValue;
        int32_t signedValue;
        std::optional<std::string> stringValue;
        TelemetryBitmapRegion region;
        // The depth of the sink's open spans when the record was written.
        int32_t depth;
    };

    uint64_t currentTime() override
    {
        ++clockReads;
        return now;
    }

    // A bitmap's value record, kept as a record without span.
    void emitValue(const char* label, const TelemetryBitmapRegion& region) override
    {
        if (!enabled)
            return;
        records.push_back(
            { label, 0, 0, TelemetrySpanRecord::ValueKind::BitmapRegion, 0, 0, std::nullopt, region, spanDepth });
    }

    uint64_t now = 0;
    int clockReads = 0;
    std::vector<Record> records;

protected:
    void writeSpanRecord(const TelemetrySpanRecord& record) override
    {
        records.push_back({ record.name, record.span, record.delta, record.valueKind, record.unsignedValue,
            record.signedValue, record.stringValue ? std::optional<std::string>(record.stringValue) : std::nullopt,
            record.region, spanDepth });
    }
};

} // namespace tapestry::test
