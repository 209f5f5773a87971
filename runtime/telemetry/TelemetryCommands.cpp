// The input side of the telemetry stream: the ring of received bytes, the transactional decoding of
// the peer's ".request" objects, the command table with its built-in methods, and the replies.

#include "runtime/platform/TelemetrySpan.h"
#include "runtime/telemetry/Amf3RingReader.h"
#include "runtime/telemetry/MetricFilter.h"
#include "runtime/telemetry/Telemetry.h"
#include "runtime/telemetry/TelemetryRecords.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

// The maximum is raised to the starting capacity if it is smaller, so the ring is never above its
// own limit.
Amf3RingReader::Amf3RingReader(
    std::shared_ptr<AmfContext> context, size_t capacity, size_t maximumCapacity, std::function<void()> pump)
    : Amf3Reader(std::move(context))
    , m_capacity(capacity)
    , m_maximumCapacity(std::max(capacity, maximumCapacity))
    , m_buffer(new uint8_t[capacity])
    , m_pump(std::move(pump))
{
}

// Copies what fits and returns that count; the rest stays with the caller. A full and an empty
// ring both have equal read and write positions, so only m_available tells them apart. With 1024
// bytes of capacity, a write position of 1000 and enough room, 100 bytes go in as 24 at the end
// and 76 at the start.
size_t Amf3RingReader::append(const uint8_t* bytes, size_t length)
{
    size_t n = std::min(length, m_capacity - m_available);
    for (size_t done = 0; done < n;) {
        size_t run = std::min(n - done, m_capacity - m_writePosition);
        std::memcpy(m_buffer.get() + m_writePosition, bytes + done, run);
        done += run;
        m_writePosition += run;
        if (m_writePosition == m_capacity)
            m_writePosition = 0;
    }
    m_available += n;
    return n;
}

// Takes input larger than the free space by letting the pump decode whenever the ring fills. For a
// request of 1500 bytes and an empty ring of 1024, the first 1024 go in, the pump finds the
// request incomplete and doubles the ring, and the remaining 476 then fit.
void Amf3RingReader::appendAll(const uint8_t* bytes, size_t length)
{
    while (length) {
        size_t n = append(bytes, length);
        bytes += n;
        length -= n;
        if (!length)
            return;
        size_t before = m_available;
        size_t capacity = m_capacity;
        if (m_pump && !m_unusable)
            m_pump();
        // The pump neither consumed anything nor enlarged the ring, so another round could not
        // progress. The rest of the bytes is dropped and decoding stops for good.
        if (m_available == before && m_capacity == capacity && full()) {
            m_unusable = true;
            return;
        }
    }
}

bool Amf3RingReader::readBytes(uint8_t* destination, size_t length)
{
    // All or nothing: with too few bytes nothing is consumed.
    if (m_available < length)
        return false;
    for (size_t done = 0; done < length;) {
        size_t run = std::min(length - done, m_capacity - m_readPosition);
        std::memcpy(destination + done, m_buffer.get() + m_readPosition, run);
        done += run;
        m_readPosition += run;
        if (m_readPosition == m_capacity)
            m_readPosition = 0;
    }
    m_available -= length;
    return true;
}

// Call with no read in progress, after a commit or rollback, because only unread bytes are carried
// over. From 1024 the ring can double ten times before reaching 1048576.
bool Amf3RingReader::grow()
{
    if (m_capacity * 2 > m_maximumCapacity)
        return false;
    size_t capacity = m_capacity * 2;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
    // readBytes lowers m_available to 0, so the count is kept first. It also puts wrapped bytes in
    // order from position 0, which is why the positions restart there and the saved ones, which
    // refer to the old layout, are replaced.
    size_t moved = m_available;
    readBytes(buffer.get(), moved);
    m_buffer = std::move(buffer);
    m_capacity = capacity;
    m_readPosition = 0;
    m_writePosition = m_available = moved;
    m_savedReadPosition = 0;
    m_savedAvailable = moved;
    return true;
}

void Amf3RingReader::commit()
{
    m_savedReadPosition = m_readPosition;
    m_savedAvailable = m_available;
}

// Returns to the state of the last commit. Nothing may be appended between the two, since the
// restored count would leave out the new bytes.
void Amf3RingReader::rollback()
{
    m_readPosition = m_savedReadPosition;
    m_available = m_savedAvailable;
}

void TelemetryReplyChannel::replyResult(const TelemetryCommandContext& context, const TelemetryPayload& result)
{
    if (!context.request || !context.request->hasId())
        return;
    ResponseRecord response(result, nullptr, context.request->id());
    writeReply(response);
}

void TelemetryReplyChannel::replyError(const TelemetryCommandContext& context, int32_t code, const char* message)
{
    if (!context.request || !context.request->hasId())
        return;
    ErrorRecord error(code, message);
    // The response points to the error on this stack, so writeReply has to encode it before
    // returning.
    ResponseRecord response(TelemetryPayload(), &error, context.request->id());
    writeReply(response);
}

// Only stores the bytes. They are decoded by the next tick, or earlier by the ring's pump when
// they do not all fit.
void Telemetry::receive(const uint8_t* bytes, size_t length)
{
    if (m_reader && bytes && length)
        m_reader->appendAll(bytes, length);
}

// Reads values until one is an object and returns it with a reference the caller must release.
// Other values are skipped and committed one by one. Reader and reference list are marked and
// rolled back together, so an incomplete value leaves no trace and is decoded again from its first
// byte once more input arrives.
bool Telemetry::readNextObject(AmfObject*& object)
{
    object = nullptr;
    Amf3RingReader& reader = *m_reader;
    AmfReferenceList& references = *m_context->references;
    references.mark();
    reader.commit();
    bool committed = false;
    while (reader.usable() && !committed && reader.available()) {
        uint8_t marker = reader.readMarker();
        bool ok;
        AmfObject* read = nullptr;
        if (reader.error()) {
            ok = false;
        } else if (marker > kAmfDictionary) {
            // No marker is allowed here, so the value counts as an error; if the reader has
            // recorded none, kAmfMalformed is used below.
            reader.expectMarker(0);
            ok = false;
        } else if (marker == kAmfObject) {
            ok = reader.readObject(read);
        } else {
            ok = reader.skipValue();
        }
        if (!ok) {
            int32_t error = reader.error() ? reader.error() : kAmfMalformed;
            references.rollback();
            reader.rollback();
            // Short input only means waiting for more bytes. After any other error the start of
            // the next value is unknown, so the input is given up.
            if (error != kAmfShortInput)
                reader.setUnusable();
        } else {
            references.mark();
            reader.commit();
            if (read) {
                // Referenced before clearObjects empties the list that also holds the object.
                read->addRef();
                object = read;
                committed = true;
            }
        }
        references.clearObjects();
        if (!ok)
            break;
    }
    // A full ring without a complete object can take no more bytes, so it has to grow or be given
    // up.
    if (!committed && reader.usable() && reader.full() && !reader.grow())
        reader.setUnusable();
    if (reader.usable())
        reader.resetError();
    return committed;
}

void Telemetry::processCommands()
{
    if (!enabled || !m_reader)
        return;
    TelemetrySpan span(this, ".tlm.commandtime");
    // Everything is tested again in each round, because a handler can end the stream and with it
    // free the reader.
    while (enabled && m_reader && m_reader->available() && m_reader->usable()) {
        AmfObject* object = nullptr;
        if (!readNextObject(object) || !object)
            break;
        // Objects of other classes are decoded and released without an answer.
        if (object->amfClass() == &requestRecordClass()) {
            auto* request = static_cast<TelemetryRequest*>(object);
            request->addRef();
            TelemetryCommandContext context { request, this, -1 };
            dispatchRequest(context);
            request->release();
        }
        object->release();
    }
}

bool Telemetry::registerCommand(const char* name, TelemetryCommandHandler* handler)
{
    if (!name || !handler)
        return false;
    // emplace keeps an existing entry, so a taken name returns false. The handler is not owned and
    // must stay alive until its name is unregistered.
    return m_commands.emplace(name, handler).second;
}

void Telemetry::unregisterCommand(const char* name)
{
    if (name)
        m_commands.erase(name);
}

// A handler that returns false must not have replied itself, or the peer gets a second answer from
// here.
void Telemetry::dispatchRequest(TelemetryCommandContext& context)
{
    const char* method = context.request->method();
    if (method) {
        auto found = m_commands.find(method);
        if (found != m_commands.end() && found->second->handleCommand(context))
            return;
    }
    context.reply->replyError(context, -2, "Invalid method");
}

namespace {

// The first dense value of the request's params, read with the params' own reader.
AmfByteStream* firstParameter(const TelemetryRequest& request)
{
    AmfArray* params = request.params();
    if (!params || params->denseCount() < 1)
        return nullptr;
    AmfByteStream& dense = params->dense();
    // The reader belongs to the params and keeps its position, so it is rewound and its error
    // cleared in case an earlier handler has read from it.
    dense.setReadPosition(0);
    dense.resetError();
    return &dense;
}

bool stringParameter(const TelemetryRequest& request, std::unique_ptr<char[]>& text)
{
    AmfByteStream* dense = firstParameter(request);
    // Success can still leave `text` null, so callers test it separately.
    return dense && dense->readString(text);
}

// An integer (marker 4), as the unsigned 29-bit value.
bool integerParameter(const TelemetryRequest& request, uint32_t& value)
{
    AmfByteStream* dense = firstParameter(request);
    if (!dense || dense->readMarker() != kAmfInteger)
        return false;
    dense->expectMarker(1u << kAmfInteger);
    // The result lies between 0 and 536870911. The sign is not restored: -1 from the peer arrives
    // as 536870911.
    return dense->readU29(value);
}

} // namespace

bool Telemetry::handleBuiltinCommand(TelemetryCommandContext& context)
{
    const TelemetryRequest& request = *context.request;
    const char* method = request.method();
    if (!method)
        return false;
    auto invalid = [&] {
        context.reply->replyError(context, -3, "Invalid parameters");
        // True because the request has been answered; false would add an "Invalid method" error.
        return true;
    };
    if (!std::strcmp(method, ".metric.enable") || !std::strcmp(method, ".metric.disable")) {
        std::unique_ptr<char[]> pattern;
        if (!stringParameter(request, pattern))
            return invalid();
        // The two names first differ at index 8, 'e' of enable against 'd' of disable. A null
        // pattern changes nothing but is still answered with true.
        if (pattern)
            setMetricEnabled(pattern.get(), method[8] == 'e');
        context.reply->replyResult(context, TelemetryPayload::ofBool(true));
        return true;
    }
    if (!std::strcmp(method, ".metric.isEnabled")) {
        std::unique_ptr<char[]> name;
        if (!stringParameter(request, name))
            return invalid();
        bool answer = name ? isMetricEnabled(name.get(), false) : false;
        context.reply->replyResult(context, TelemetryPayload::ofBool(answer));
        return true;
    }
    if (!std::strcmp(method, ".bufferLength.get")) {
        context.reply->replyResult(context, TelemetryPayload::ofUInt(static_cast<uint32_t>(bufferLength())));
        return true;
    }
    if (!std::strcmp(method, ".bufferLength.set") || !std::strcmp(method, ".spanThreshold.set")) {
        uint32_t value;
        if (!integerParameter(request, value))
            return invalid();
        // Index 1 is 'b' for the buffer length and 's' for the threshold. A threshold of 0 lets
        // every span through.
        if (method[1] == 'b')
            setBufferLength(value);
        else
            setSpanThreshold(value);
        context.reply->replyResult(context, TelemetryPayload::ofBool(true));
        return true;
    }
    return false;
}

// Accepts only response records and does not ask the metric filter, so a peer that disabled every
// metric still gets its answers. A reply made during another write is dropped. The record is only
// buffered here and leaves with a later send or flush.
void Telemetry::writeReply(TelemetryRecord& record)
{
    if (record.amfClass() != &responseRecordClass() || !enabled)
        return;
    CriticalSectionGuard guard(&m_lock);
    if (!enabled || m_writing || !m_writer)
        return;
    m_writing = true;
    m_writer->writeObject(&record);
    m_writing = false;
}

} // namespace tapestry
