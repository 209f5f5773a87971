#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/telemetry/TelemetryTransport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace tapestry {

class AmfContext;
class AmfObject;
class AmfValue;
class Amf3BufferedWriter;
class Amf3RingReader;
class MetricFilter;
class TelemetryRecord;
class TelemetryRequest;
struct TelemetryPayload;

// One record the sink writes for a finished span: `.span` {name, span, delta}, or `.spanValue`
// with the value beside them (a number, a text, or a bitmap's region and id).
struct TelemetrySpanRecord {
    enum class ValueKind { None, Unsigned, Signed, String, BitmapRegion, Rect };

    const char* name;
    uint64_t span; // microseconds from the span's start to its report
    uint64_t delta; // microseconds since the sink's previous timed record
    ValueKind valueKind;
    uint32_t unsignedValue;
    int32_t signedValue;
    const char* stringValue; // null is written as null
    TelemetryBitmapRegion region {}; // also the rectangle of a Rect value (id unused)
};

class TelemetryReplyChannel;

// One request of the peer on its way to a handler: the request (referenced for the call) and the
// channel its reply goes out on.
struct TelemetryCommandContext {
    TelemetryRequest* request;
    TelemetryReplyChannel* reply;
    int32_t word = -1;
};

// What answers a method of the peer; false leaves it to the stream's "Invalid method".
class TelemetryCommandHandler {
public:
    virtual bool handleCommand(TelemetryCommandContext& context) = 0;

protected:
    ~TelemetryCommandHandler() = default;
};

// Where replies go: a ".response" record written into the outgoing stream.
class TelemetryReplyChannel {
public:
    virtual void writeReply(TelemetryRecord& record) = 0;
    // A success reply with a result (only for requests with an id).
    void replyResult(const TelemetryCommandContext& context, const TelemetryPayload& result);
    // An error reply {null, .error {code, message, null}, id} (only for requests with an id).
    void replyError(const TelemetryCommandContext& context, int32_t code, const char* message);

protected:
    ~TelemetryReplyChannel() = default;
};

// The telemetry stream writer of a player. While a stream runs it turns measurements into AMF3
// records (named values, spans that pass the threshold or are forced, time marks, spans with
// values), batches them in its output buffer and hands them to its transport; the peer's
// ".request" objects arrive through the same transport and are answered from the command table.
// The spans of runtime/platform report to it as a TelemetrySink. The stream's clock, threshold,
// filter, reference tables and buffers are made with every stream; the command table, the lock
// and the time of the last timed record survive across streams.
class Telemetry : public TelemetrySink,
                  public TelemetryTransportListener,
                  public TelemetryCommandHandler,
                  public TelemetryReplyChannel {
public:
    static constexpr uint32_t kDefaultSpanThreshold = 5; // microseconds
    static constexpr int64_t kFlushIntervalMs = 1000;
    static constexpr size_t kRingCapacity = 1024;
    // The ring of received bytes doubles for a request larger than itself, up to this size; a
    // request that does not fit then makes the input unusable for the rest of the stream.
    static constexpr size_t kMaximumRingCapacity = 1048576;

    explicit Telemetry(TelemetryTransport* transport = nullptr);
    TelemetryTransport* transport() const { return m_transport; }
    ~Telemetry() override;

    uint64_t elapsedMicros() { return currentTime(); }
    void writeValue(const char* name, bool value, bool direct = false);
    void writeValue(const char* name, uint32_t value, bool direct = false);
    void writeValue(const char* name, int32_t value, bool direct = false);
    void writeValue(const char* name, double value, bool direct = false);
    void writeValue(const char* name, const char* text, bool direct = false);
    void writeValue(const char* name, uint64_t value, bool direct = false);
    void writeValue(const char* name, int64_t value, bool direct = false);
    // The bytes as a byte array (a view, not copied).
    void writeValue(const char* name, const uint8_t* bytes, size_t length, bool direct = false);
    // A fixed vector of uint made from a copy of the elements.
    void writeValue(const char* name, const uint32_t* elements, size_t count, bool direct = false);
    void writeValueObject(const char* name, AmfObject* object, bool direct = false);
    void writeValueVariant(const char* name, const AmfValue& value, bool direct = false);
    // A ".span" when forced or at least the threshold long; the delta runs from the last timed record.
    void writeSpan(const char* name, uint64_t start, bool force, bool direct = false);
    void writeSpanValue(const char* name, uint64_t start, const AmfValue& value, bool force, bool direct = false);
    void writeSpanValue(const char* name, uint64_t start, AmfObject* value, bool force, bool direct = false);
    void writeSpanValue(const char* name, uint64_t start, uint32_t value, bool force, bool direct = false);
    void writeSpanValue(const char* name, uint64_t start, int32_t value, bool force, bool direct = false);
    void writeSpanValue(const char* name, uint64_t start, const char* value, bool force, bool direct = false);
    // A ".time" mark, whatever the threshold.
    void writeTime(const char* name, bool direct = false);

    // Starts a stream (ending a running one first: flushed, the connection closed, everything of it
    // freed), or with false only ends it.
    void startStream(bool start);
    void beginStream() { startStream(true); }
    void endStream() { startStream(false); }
    bool isStreaming() const { return enabled != 0; }
    // Once a frame: the peer's commands, then a flush when due (at most once a second, or every call
    // with pending bytes when the peer asked for a buffer of 256 bytes or less).
    void tick();
    void flush();
    // ".tlm.txtime" with the transport's send time when it has some.
    void writeTxTime();
    // Hands bytes straight to the transport, past the buffer, the lock and the enabled test.
    void sendRaw(const uint8_t* bytes, size_t length);
    size_t memoryUsed(size_t* transportBytes = nullptr);

    // The peer's side of the stream.
    void receive(const uint8_t* bytes, size_t length);
    void processCommands();
    bool registerCommand(const char* name, TelemetryCommandHandler* handler);
    void unregisterCommand(const char* name);
    void dispatchRequest(TelemetryCommandContext& context);
    bool handleBuiltinCommand(TelemetryCommandContext& context);
    void writeReply(TelemetryRecord& record) override;

    size_t bufferLength() const;
    void setBufferLength(size_t length);
    void setMetricEnabled(const char* pattern, bool enabled);
    // Whether a record of the name would be written; false without a stream.
    bool isMetricEnabled(const char* name, bool cached);
    // The peer's ".spanThreshold.set".
    void setSpanThreshold(uint32_t microseconds) { m_spanThreshold = microseconds; }
    uint32_t spanThreshold() const { return m_spanThreshold; }
    // The capacity of the ring of received bytes (0 without a stream) and whether it still decodes.
    size_t ringCapacity() const;
    bool inputUsable() const;

    // TelemetryTransportListener.
    void connected() override { }
    void closed() override { startStream(false); }
    void received(const uint8_t* bytes, size_t length) override { receive(bytes, length); }
    // TelemetryCommandHandler: the built-in methods.
    bool handleCommand(TelemetryCommandContext& context) override { return handleBuiltinCommand(context); }

    // TelemetrySink: microseconds since the stream started, truncated.
    uint64_t currentTime() override;
    void reportSpan(const char* label, uint64_t startTime, bool forceReport, int filterHint) override;
    void reportSpanValue(
        const char* label, uint64_t startTime, uint32_t value, bool forceReport, int filterHint) override;
    void reportSpanValue(
        const char* label, uint64_t startTime, int32_t value, bool forceReport, int filterHint) override;
    void reportSpanValue(
        const char* label, uint64_t startTime, const char* value, bool forceReport, int filterHint) override;
    void reportMetric(const char* label, uint32_t value) override { writeValue(label, value); }
    void reportNumberMetric(const char* label, double value) override { writeValue(label, value); }
    void reportEvent(const char* label, const char* text) override { writeValue(label, text); }
    void reportSpanRect(const char* label, uint64_t startTime, const int32_t rect[4]) override;
    // Object ids count from 1 for the life of the sink (0 is skipped when they wrap).
    uint32_t newObjectId() override;
    // A forced `.spanValue` with the bitmap's region and id.
    void emitSpan(const char* label, uint64_t startTime, const TelemetryBitmapRegion& region) override;
    void emitValue(const char* label, const TelemetryBitmapRegion& region) override;

protected:
    // Writes the record of a finished span; under the lock, with the writing guard set. The stream
    // encodes it; a sink for tests may keep it instead.
    virtual void writeSpanRecord(const TelemetrySpanRecord& record);

private:
    struct WriteScope;
    // Under the lock: whether a record of the name may be written now (enabled, not inside another
    // write, passing the filter); sets the guard when it may.
    bool beginWrite(const char* name, bool direct);
    void writeRecord(const char* name, const TelemetryPayload& value, bool direct);
    void writeTimed(const char* name, uint64_t start, bool force, bool direct, const TelemetryPayload* value);
    void report(TelemetrySpanRecord& record, uint64_t startTime, bool forceReport);
    void sendToTransport(const uint8_t* bytes, size_t length);
    bool readNextObject(AmfObject*& object);

    TMutex m_lock;
    TelemetryTransport* m_transport;
    uint64_t m_streamStart = 0;
    std::unique_ptr<Amf3BufferedWriter> m_writer;
    std::unique_ptr<Amf3RingReader> m_reader;
    std::unique_ptr<MetricFilter> m_filter;
    std::shared_ptr<AmfContext> m_context;
    uint32_t m_spanThreshold = kDefaultSpanThreshold;
    uint64_t m_lastTimedRecord = 0;
    bool m_writing = false;
    std::unordered_map<std::string, TelemetryCommandHandler*> m_commands;
    int64_t m_lastFlushMs = 0;
    uint32_t m_lastObjectId = 0;
};

} // namespace tapestry
