/*
 * Turns measurements into records in an output buffer and passes the buffer to the transport. The
 * value, span and time writers and the sink's report functions share one path: test `enabled`,
 * take the lock, pass beginWrite, encode through m_writer, and let WriteScope release the guard.
 * startStream makes and frees the writer, reader, filter and context, so outside a stream these
 * pointers are null and writes do nothing. Calls nest while the lock is held, so it must be
 * re-entrant on one thread. Records stay buffered until the writer sends them or flush runs,
 * usually from tick.
 */
#include "runtime/telemetry/Telemetry.h"

#include "runtime/platform/PerformanceCounter.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/telemetry/Amf3.h"
#include "runtime/telemetry/Amf3RingReader.h"
#include "runtime/telemetry/MetricFilter.h"
#include "runtime/telemetry/TelemetryRecords.h"

#include <cmath>
#include <cstring>

namespace tapestry {

namespace {

// The constructor registers these names with the stream itself as handler. A method handled in
// handleBuiltinCommand but absent here is never found by dispatchRequest, so both places change
// together.
constexpr const char* kBuiltinMethods[] = { ".metric.enable", ".metric.disable", ".metric.isEnabled",
    ".bufferLength.get", ".bufferLength.set", ".spanThreshold.set" };

} // namespace

// Clears the writing guard when a write leaves.
struct Telemetry::WriteScope {
    explicit WriteScope(Telemetry& telemetry)
        : m_telemetry(telemetry)
    {
    }
    // beginWrite sets the guard and this only clears it. Callers declare the scope after the
    // lock's guard, so it is destroyed first and the flag is cleared while the lock is still held.
    ~WriteScope() { m_telemetry.m_writing = false; }
    Telemetry& m_telemetry;
};

Telemetry::Telemetry(TelemetryTransport* transport)
    : m_transport(transport)
{
    m_commands.reserve(15);
    // registerCommand refuses a name already taken, so registering the built-in methods first
    // keeps later handlers from replacing them unless they are unregistered.
    for (const char* method : kBuiltinMethods)
        registerCommand(method, this);
    if (m_transport)
        m_transport->attachListener(this);
}

// The listener is detached first, so that closing the connection below cannot call back into an
// object being destroyed. The transport is not deleted here and must outlive the stream.
Telemetry::~Telemetry()
{
    if (m_transport)
        m_transport->attachListener(nullptr);
    startStream(false);
}

uint64_t Telemetry::currentTime()
{
    // The frequency is read once per process. Working in double keeps ticks * 1000000 from
    // overflowing 64 bits; at 10000000 ticks per second, 25 ticks give 2.5 and are returned as 2.
    static const double ticksPerSecond = static_cast<double>(getPerformanceFrequency());
    uint64_t ticks = getPerformanceCounter() - m_streamStart;
    return static_cast<uint64_t>(static_cast<double>(ticks) * 1000000.0 / ticksPerSecond);
}

// Without a transport the stream still runs and encodes, and its bytes are dropped here.
void Telemetry::sendToTransport(const uint8_t* bytes, size_t length)
{
    if (m_transport)
        m_transport->send(bytes, length);
}

void Telemetry::sendRaw(const uint8_t* bytes, size_t length) { sendToTransport(bytes, length); }

void Telemetry::startStream(bool start)
{
    {
        CriticalSectionGuard guard(&m_lock);
        if (enabled) {
            // The old stream is flushed while `enabled` and m_writer are still set, since flush
            // returns early without them, and before close, so that its last records reach the
            // transport first.
            flush();
            if (m_transport)
                m_transport->close();
            enabled = 0;
            m_writer.reset();
            m_reader.reset();
            // The context is shared with the writer and the reader. Its lists are emptied
            // explicitly because the reset below only gives up this stream's share of it.
            if (m_context) {
                m_context->tables->clearAll();
                m_context->references->clearAll();
            }
            m_context.reset();
            m_filter.reset();
            m_writing = false;
        }
        if (!start)
            return;
        m_context = std::make_shared<AmfContext>();
        // Both callbacks capture `this`. That holds because the stream owns the writer and the
        // reader and resets them itself.
        m_writer = std::make_unique<Amf3BufferedWriter>(
            m_context, [this](const uint8_t* bytes, size_t length) { sendToTransport(bytes, length); });
        m_reader = std::make_unique<Amf3RingReader>(
            m_context, kRingCapacity, kMaximumRingCapacity, [this] { processCommands(); });
        m_filter = std::make_unique<MetricFilter>();
        m_streamStart = getPerformanceCounter();
        m_spanThreshold = kDefaultSpanThreshold;
        m_lastFlushMs = mvmplus::platformGetTimeMillis();
        // Must be registered before any input is decoded: processCommands recognises a request by
        // comparing its class pointer with requestRecordClass().
        m_context->registry->registerClass(&requestRecordClass());
        m_writing = false;
        enabled = 1;
    }
    // Opened outside the lock: the socket's registry is locked while its events reach the stream,
    // so the stream's lock is never held while the registry's is taken.
    if (m_transport)
        m_transport->open();
    // Opening the connection or writing can end the stream through closed(), so each of the
    // opening records tests `enabled` again.
    if (enabled)
        writeValue(".tlm.version", "3,2");
    if (enabled)
        writeValue(".tlm.meta", 0.0);
    if (enabled)
        writeValue(".tlm.date", std::floor(mvmplus::platformGetDate()));
}

// Call with the lock held. On true the caller must create a WriteScope at once, or every later
// write is refused. The guard stops a measurement made during a write, such as one taken while the
// full buffer is being sent, from landing inside a half-encoded record. Filter generation 0 lets
// every name pass; otherwise `direct` asks decide() and the usual path asks isEnabled().
bool Telemetry::beginWrite(const char* name, bool direct)
{
    if (!enabled || m_writing)
        return false;
    if (m_filter && m_filter->generation() != 0 && !(direct ? m_filter->decide(name) : m_filter->isEnabled(name)))
        return false;
    m_writing = true;
    return true;
}

void Telemetry::writeRecord(const char* name, const TelemetryPayload& value, bool direct)
{
    // A cheap way out when no stream runs. beginWrite tests again under the lock, because the
    // stream may end while this thread waits for it.
    if (!enabled)
        return;
    CriticalSectionGuard guard(&m_lock);
    if (!beginWrite(name, direct))
        return;
    WriteScope scope(*this);
    if (m_writer) {
        ValueRecord record(name, value);
        m_writer->writeObject(&record);
    }
}

void Telemetry::writeValue(const char* name, bool value, bool direct)
{
    writeRecord(name, TelemetryPayload::ofBool(value), direct);
}

void Telemetry::writeValue(const char* name, uint32_t value, bool direct)
{
    writeRecord(name, TelemetryPayload::ofUInt(value), direct);
}

void Telemetry::writeValue(const char* name, int32_t value, bool direct)
{
    writeRecord(name, TelemetryPayload::ofInt(value), direct);
}

void Telemetry::writeValue(const char* name, double value, bool direct)
{
    writeRecord(name, TelemetryPayload::ofDouble(value), direct);
}

void Telemetry::writeValue(const char* name, const char* text, bool direct)
{
    writeRecord(name, TelemetryPayload::ofText(text), direct);
}

void Telemetry::writeValue(const char* name, uint64_t value, bool direct)
{
    writeRecord(name, TelemetryPayload::ofUnsigned64(value), direct);
}

void Telemetry::writeValue(const char* name, int64_t value, bool direct)
{
    writeRecord(name, TelemetryPayload::ofSigned64(value), direct);
}

void Telemetry::writeValue(const char* name, const uint8_t* bytes, size_t length, bool direct)
{
    if (!enabled)
        return;
    CriticalSectionGuard guard(&m_lock);
    // The lock is taken before the context is tested and held through the nested writeRecord, so
    // startStream on another thread cannot reset the context while the view uses it. The view does
    // not own the bytes; they must stay valid until the call returns.
    if (!m_context)
        return;
    AmfByteStream view(m_context, const_cast<uint8_t*>(bytes), length);
    writeRecord(name, TelemetryPayload::ofObject(&view), direct);
}

void Telemetry::writeValue(const char* name, const uint32_t* elements, size_t count, bool direct)
{
    if (!enabled)
        return;
    auto* vector = new AmfVector(kAmfUIntVector, true);
    // This reference keeps the vector alive while the payload points to it; the release after the
    // write gives it up.
    vector->addRef();
    vector->uints.assign(elements, elements + count);
    writeRecord(name, TelemetryPayload::ofObject(vector), direct);
    vector->release();
}

void Telemetry::writeValueObject(const char* name, AmfObject* object, bool direct)
{
    writeRecord(name, TelemetryPayload::ofObject(object), direct);
}

void Telemetry::writeValueVariant(const char* name, const AmfValue& value, bool direct)
{
    writeRecord(name, TelemetryPayload::ofValue(&value), direct);
}

// Common path of the span writers; a null `value` gives a plain span record. A span dropped by the
// threshold leaves m_lastTimedRecord alone, so the next record's delta also covers the time of the
// dropped one.
void Telemetry::writeTimed(const char* name, uint64_t start, bool force, bool direct, const TelemetryPayload* value)
{
    if (!enabled)
        return;
    CriticalSectionGuard guard(&m_lock);
    if (!beginWrite(name, direct))
        return;
    WriteScope scope(*this);
    uint64_t now = elapsedMicros();
    uint64_t span = now - start;
    // The high half is tested first, since the low 32 bits alone would make a span of 4294967299
    // microseconds look like 3. With the threshold at 5, a span of 4 is dropped and one of 5 is
    // written.
    if (!force && !(span >> 32) && static_cast<uint32_t>(span) < m_spanThreshold)
        return;
    uint64_t delta = now - m_lastTimedRecord;
    if (m_writer) {
        if (value) {
            SpanValueRecord record(name, span, delta, *value);
            m_writer->writeObject(&record);
        } else {
            SpanRecord record(name, span, delta);
            m_writer->writeObject(&record);
        }
    }
    m_lastTimedRecord = now;
}

void Telemetry::writeSpan(const char* name, uint64_t start, bool force, bool direct)
{
    writeTimed(name, start, force, direct, nullptr);
}

void Telemetry::writeSpanValue(const char* name, uint64_t start, const AmfValue& value, bool force, bool direct)
{
    TelemetryPayload payload = TelemetryPayload::ofValue(&value);
    writeTimed(name, start, force, direct, &payload);
}

void Telemetry::writeSpanValue(const char* name, uint64_t start, AmfObject* value, bool force, bool direct)
{
    TelemetryPayload payload = TelemetryPayload::ofObject(value);
    writeTimed(name, start, force, direct, &payload);
}

void Telemetry::writeSpanValue(const char* name, uint64_t start, uint32_t value, bool force, bool direct)
{
    TelemetryPayload payload = TelemetryPayload::ofUInt(value);
    writeTimed(name, start, force, direct, &payload);
}

void Telemetry::writeSpanValue(const char* name, uint64_t start, int32_t value, bool force, bool direct)
{
    TelemetryPayload payload = TelemetryPayload::ofInt(value);
    writeTimed(name, start, force, direct, &payload);
}

void Telemetry::writeSpanValue(const char* name, uint64_t start, const char* value, bool force, bool direct)
{
    TelemetryPayload payload = TelemetryPayload::ofText(value);
    writeTimed(name, start, force, direct, &payload);
}

// Moves the base of later deltas as a written span does: with the last timed record at 1000 and
// now at 1400 the mark carries 400, and the next delta counts from 1400.
void Telemetry::writeTime(const char* name, bool direct)
{
    if (!enabled)
        return;
    CriticalSectionGuard guard(&m_lock);
    if (!beginWrite(name, direct))
        return;
    WriteScope scope(*this);
    uint64_t now = elapsedMicros();
    if (m_writer) {
        TimeRecord record(name, now - m_lastTimedRecord);
        m_writer->writeObject(&record);
    }
    m_lastTimedRecord = now;
}

void Telemetry::tick()
{
    if (!enabled)
        return;
    processCommands();
    // A command handler may have ended the stream, which also frees the writer.
    if (!enabled || !m_writer)
        return;
    bool pending = m_writer->used() > 0;
    // Either condition is enough to go on: pending bytes with a small requested buffer, or the
    // interval having passed. With a larger buffer and a last flush at 5000 ms, a tick at 5999
    // returns and one at 6000 flushes.
    if (!(pending && m_writer->requestedLength() <= Amf3BufferedWriter::kMinimumCapacity)
        && mvmplus::platformGetTimeMillis() - m_lastFlushMs < kFlushIntervalMs)
        return;
    // Written before the flush so that the record leaves in the same batch.
    writeTxTime();
    flush();
}

void Telemetry::flush()
{
    if (!enabled)
        return;
    CriticalSectionGuard guard(&m_lock);
    if (!m_writer)
        return;
    if (m_writer->used()) {
        // The guard is held while sending, because a record added then would be lost when
        // setUsed(0) empties the buffer. The old value is restored instead of cleared, since flush
        // may run inside a write that still holds the guard.
        bool saved = m_writing;
        m_writing = true;
        sendToTransport(m_writer->buffer(), m_writer->used());
        m_writer->setUsed(0);
        m_writing = saved;
    }
    // Runs even with an empty buffer, since the transport may still hold bytes from earlier sends.
    if (m_transport)
        m_transport->flush();
    m_lastFlushMs = mvmplus::platformGetTimeMillis();
}

void Telemetry::writeTxTime()
{
    if (!enabled)
        return;
    CriticalSectionGuard guard(&m_lock);
    // Tested before takeSendTime, so a filtered metric does not take the time from the transport.
    if (m_filter && m_filter->generation() != 0 && !m_filter->isEnabled(".tlm.txtime"))
        return;
    uint64_t sendTime = m_transport ? m_transport->takeSendTime() : 0;
    if (sendTime && enabled)
        writeValue(".tlm.txtime", sendTime);
}

// An estimate: a command counts as four pointers, so six commands add 192 bytes with 8-byte
// pointers. The transport's share is in the returned total and is also given separately through
// `transportBytes`.
size_t Telemetry::memoryUsed(size_t* transportBytes)
{
    CriticalSectionGuard guard(&m_lock);
    size_t total = sizeof(Telemetry) + m_commands.size() * (sizeof(void*) * 4);
    if (m_reader)
        total += m_reader->capacity();
    if (m_writer)
        total += m_writer->capacity();
    if (m_filter)
        total += m_filter->memoryUsed();
    if (m_context)
        total += m_context->tables->memoryUsed() + m_context->references->memoryUsed();
    size_t transport = m_transport ? m_transport->memoryUsed() : 0;
    if (transportBytes)
        *transportBytes = transport;
    return total + transport;
}

size_t Telemetry::bufferLength() const { return m_writer ? m_writer->capacity() : 0; }

// Passes on a requested length, while bufferLength reports the writer's capacity, so the two can
// differ. tick also looks at the requested length. Without a stream the call is ignored and not
// kept for the next one.
void Telemetry::setBufferLength(size_t length)
{
    CriticalSectionGuard guard(&m_lock);
    if (m_writer)
        m_writer->setRequestedLength(length);
}

// The filter belongs to the running stream: patterns set here are gone when it ends, and without a
// stream the call has no effect.
void Telemetry::setMetricEnabled(const char* pattern, bool enable)
{
    CriticalSectionGuard guard(&m_lock);
    if (m_filter)
        m_filter->setEnabled(pattern, enable);
}

bool Telemetry::isMetricEnabled(const char* name, bool cached)
{
    CriticalSectionGuard guard(&m_lock);
    if (!enabled || !m_filter)
        return false;
    if (m_filter->generation() == 0)
        return true;
    return cached ? m_filter->isEnabled(name) : m_filter->decide(name);
}

size_t Telemetry::ringCapacity() const { return m_reader ? m_reader->capacity() : 0; }

bool Telemetry::inputUsable() const { return m_reader && m_reader->usable(); }

// The sink's counterpart of writeTimed, with the same threshold rule stated as the condition for
// writing. It fills in span and delta, then calls the virtual writeSpanRecord, which an override
// can replace without repeating the timing, lock or filter.
void Telemetry::report(TelemetrySpanRecord& record, uint64_t startTime, bool forceReport)
{
    if (!enabled)
        return;
    CriticalSectionGuard guard(&m_lock);
    if (!beginWrite(record.name, false))
        return;
    WriteScope scope(*this);
    uint64_t now = currentTime();
    uint64_t duration = now - startTime;
    if (forceReport || (duration >> 32) || static_cast<uint32_t>(duration) >= m_spanThreshold) {
        record.span = duration;
        record.delta = now - m_lastTimedRecord;
        writeSpanRecord(record);
        m_lastTimedRecord = now;
    }
}

// The two region cases write and return inside their own blocks, because the payload only points
// to a region object that is local to the block. The number and text cases share the write at the
// end.
void Telemetry::writeSpanRecord(const TelemetrySpanRecord& record)
{
    if (!m_writer)
        return;
    TelemetryPayload value;
    switch (record.valueKind) {
    case TelemetrySpanRecord::ValueKind::None: {
        SpanRecord span(record.name, record.span, record.delta);
        m_writer->writeObject(&span);
        return;
    }
    case TelemetrySpanRecord::ValueKind::Unsigned:
        value = TelemetryPayload::ofUInt(record.unsignedValue);
        break;
    case TelemetrySpanRecord::ValueKind::Signed:
        value = TelemetryPayload::ofInt(record.signedValue);
        break;
    case TelemetrySpanRecord::ValueKind::String:
        value = TelemetryPayload::ofText(record.stringValue);
        break;
    case TelemetrySpanRecord::ValueKind::BitmapRegion: {
        const TelemetryBitmapRegion& r = record.region;
        BitmapDataRegionValue region(r.xmin, r.xmax, r.ymin, r.ymax, r.id);
        SpanValueRecord spanValue(record.name, record.span, record.delta, TelemetryPayload::ofObject(&region));
        m_writer->writeObject(&spanValue);
        return;
    }
    case TelemetrySpanRecord::ValueKind::Rect: {
        const TelemetryBitmapRegion& r = record.region;
        RegionValue region(r.xmin, r.xmax, r.ymin, r.ymax, nullptr, nullptr, false);
        SpanValueRecord spanValue(record.name, record.span, record.delta, TelemetryPayload::ofObject(&region));
        m_writer->writeObject(&spanValue);
        return;
    }
    }
    SpanValueRecord spanValue(record.name, record.span, record.delta, value);
    m_writer->writeObject(&spanValue);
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

void Telemetry::reportSpanRect(const char* label, uint64_t startTime, const int32_t rect[4])
{
    TelemetrySpanRecord record = { label, 0, 0, TelemetrySpanRecord::ValueKind::Rect, 0, 0, nullptr,
        { rect[0], rect[1], rect[2], rect[3], 0 } };
    report(record, startTime, false);
}

uint32_t Telemetry::newObjectId()
{
    CriticalSectionGuard guard(&m_lock);
    // Ids do not depend on a stream, and startStream does not reset them. After 0xFFFFFFFF the
    // increment gives 0, which becomes 1.
    if (++m_lastObjectId == 0)
        m_lastObjectId = 1;
    return m_lastObjectId;
}

void Telemetry::emitSpan(const char* label, uint64_t startTime, const TelemetryBitmapRegion& region)
{
    TelemetrySpanRecord record = { label, 0, 0, TelemetrySpanRecord::ValueKind::BitmapRegion, 0, 0, nullptr, region };
    // Forcing skips the threshold only; the filter and the writing guard can still drop the
    // record.
    report(record, startTime, true);
}

void Telemetry::emitValue(const char* label, const TelemetryBitmapRegion& region)
{
    if (!enabled)
        return;
    // Lives on the stack without a reference of its own, which is enough because the write
    // finishes before this function returns.
    BitmapDataRegionValue value(region.xmin, region.xmax, region.ymin, region.ymax, region.id);
    writeValueObject(label, &value);
}

} // namespace tapestry
