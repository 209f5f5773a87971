#pragma once

#include <cstdint>

namespace tapestry {

// The value of a bitmap's telemetry records: a rectangle of the bitmap in pixels and the id the
// peer knows the bitmap by.
struct TelemetryBitmapRegion {
    int32_t xmin = 0;
    int32_t xmax = 0;
    int32_t ymin = 0;
    int32_t ymax = 0;
    uint32_t id = 0;
};

// What a telemetry span reports to: the player's telemetry stream writer derives from it. The
// spans read the enabled byte and raise and lower the depth plainly, without locks.
class TelemetrySink {
public:
    uint8_t enabled = 0; // set while the sink streams to its peer
    int32_t spanDepth = 0; // spans open on the sink

    // Microseconds on the sink's clock.
    virtual uint64_t currentTime() = 0;
    // One finished span; filterHint 0 lets the sink use its cached filter decision for the label.
    virtual void reportSpan(const char* label, uint64_t startTime, bool forceReport, int filterHint) = 0;
    // One finished span with a value written beside it: unsigned, signed, or a string (null allowed).
    // Sinks that stream no values ignore them.
    virtual void reportSpanValue(
        const char* label, uint64_t startTime, uint32_t value, bool forceReport, int filterHint)
    {
        (void)label, (void)startTime, (void)value, (void)forceReport, (void)filterHint;
    }
    virtual void reportSpanValue(const char* label, uint64_t startTime, int32_t value, bool forceReport, int filterHint)
    {
        (void)label, (void)startTime, (void)value, (void)forceReport, (void)filterHint;
    }
    virtual void reportSpanValue(
        const char* label, uint64_t startTime, const char* value, bool forceReport, int filterHint)
    {
        (void)label, (void)startTime, (void)value, (void)forceReport, (void)filterHint;
    }
    // One value of a named metric (".mem.bytearray.crucible" ...); sinks that stream no metrics
    // ignore it.
    virtual void reportMetric(const char* label, uint32_t value) { (void)label, (void)value; }
    // One value of a named metric that is a number (".mw.framerate"); sinks that stream no metrics
    // ignore it.
    virtual void reportNumberMetric(const char* label, double value) { (void)label, (void)value; }
    // One event with a text (UTF-8), such as ".mw.exception"; sinks that stream no events ignore it.
    virtual void reportEvent(const char* label, const char* text)
    {
        (void)label;
        (void)text;
    }

    // A new id for an object the peer follows (the first is 1); 0 from sinks that stream no objects.
    virtual uint32_t newObjectId() { return 0; }
    // One span of a bitmap's work with the region it concerns as its value, written whatever its
    // length (the peer follows the bitmaps by these records); sinks that stream no values ignore it.
    virtual void emitSpan(const char* label, uint64_t startTime, const TelemetryBitmapRegion& region)
    {
        (void)label, (void)startTime, (void)region;
    }

    // A named value that is a bitmap's region {0, width, 0, height, id} (".player.bitmapdata", as a
    // bitmap is made), subject to the peer's metric filter; sinks that stream no values ignore it.
    virtual void emitValue(const char* label, const TelemetryBitmapRegion& region) { (void)label, (void)region; }

    // The begin and end of one paint of a stage; sinks that stream no frames ignore them.
    virtual void frameBegin() { }
    virtual void frameEnd() { }
    // One finished span whose value is a rectangle {xmin, xmax, ymin, ymax} (".rend.update"); sinks
    // that stream no values ignore it.
    virtual void reportSpanRect(const char* label, uint64_t startTime, const int32_t rect[4])
    {
        (void)label, (void)startTime, (void)rect;
    }

protected:
    virtual ~TelemetrySink() = default;
};

} // namespace tapestry
