/*
 * Gives the tests both ends of a telemetry connection in memory. What Telemetry sends piles up in
 * FakeTransport, and decodeRecords reads such a buffer from its first byte, because later records
 * refer back to traits and strings that earlier ones defined. In the other direction encodeRequest
 * makes the bytes that a test hands to Telemetry::receive. Each request is encoded in a context of
 * its own, so it stands alone and may be sent twice or in pieces.
 */
#pragma once

// Helpers of the telemetry stream tests: a transport that keeps what it is sent, the stream's
// records decoded back, and the peer's requests encoded.

#include "runtime/telemetry/Amf3.h"
#include "runtime/telemetry/Telemetry.h"
#include "runtime/telemetry/TelemetryRecords.h"

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tapestry::test {

using Bytes = std::vector<uint8_t>;

// A transport that never fails: it opens at once and says it is connected even after close, so a
// stream that stops writing does so by its own state.
class FakeTransport final : public TelemetryTransport {
public:
    // The listener is kept but not owned; a test calls its closed() to play the peer hanging up.
    void attachListener(TelemetryTransportListener* l) override { listener = l; }
    bool open() override
    {
        ++opens;
        return true;
    }
    int32_t close() override
    {
        ++closes;
        return 0;
    }
    bool isConnected() const override { return true; }
    void send(const uint8_t* bytes, size_t length) override
    {
        sent.insert(sent.end(), bytes, bytes + length);
        ++sends;
        // Runs inside the send, after the bytes are stored, so a test can write to the stream
        // while its flush is still under way.
        if (onSend)
            onSend();
    }
    void flush() override { ++flushes; }
    size_t memoryUsed() const override { return 100; }
    uint64_t takeSendTime() override
    {
        // Taking the time resets it, so one value set by a test is handed over once and later
        // calls give 0.
        uint64_t t = sendTime;
        sendTime = 0;
        return t;
    }

    TelemetryTransportListener* listener = nullptr;
    Bytes sent;
    int opens = 0, closes = 0, sends = 0, flushes = 0;
    uint64_t sendTime = 0;
    std::function<void()> onSend;
};

// One record read back: its class and its members by name.
struct DecodedRecord {
    std::string className;
    std::map<std::string, AmfValue> members;

    std::string name() const
    {
        // A name that is absent or not text gives an empty string, so a comparison fails instead
        // of reading a null pointer.
        auto found = members.find("name");
        return found != members.end() && found->second.asText() ? found->second.asText() : "";
    }
    const AmfValue& operator[](const char* member) const
    {
        // Returned by reference for a missing member, hence static: tests can chain calls on the
        // result without a check.
        static const AmfValue none;
        auto found = members.find(member);
        return found != members.end() ? found->second : none;
    }
    // The member's object's members (a ".region" value, the ".error" of a reply).
    std::map<std::string, AmfValue> inner(const char* member) const
    {
        std::map<std::string, AmfValue> out;
        auto* object = dynamic_cast<AmfDynamicObject*>((*this)[member].asObject());
        if (!object)
            return out;
        AmfClass* c = object->amfClass();
        for (int32_t i = 0; i < c->memberCount(); ++i)
            out[c->memberName(i)] = object->sealedValues()[static_cast<size_t>(i)];
        return out;
    }
};

// Stops at the first value that cannot be read. The records before it are returned all the same,
// and complete, if given, tells the two endings apart.
inline std::vector<DecodedRecord> decodeRecords(const Bytes& bytes, bool* complete = nullptr)
{
    std::vector<DecodedRecord> records;
    auto context = std::make_shared<AmfContext>();
    Bytes copy = bytes;
    AmfByteStream stream(context, copy.data(), copy.size());
    stream.setReadPosition(0);
    while (stream.available()) {
        AmfValue value;
        if (!stream.readValue(value)) {
            if (complete)
                *complete = false;
            return records;
        }
        // A value that is no dynamic object still adds a record, with an empty class name and no
        // members, so the count matches the values read.
        DecodedRecord record;
        if (auto* object = dynamic_cast<AmfDynamicObject*>(value.asObject())) {
            AmfClass* c = object->amfClass();
            record.className = c->className();
            for (int32_t i = 0; i < c->memberCount(); ++i)
                record.members[c->memberName(i)] = object->sealedValues()[static_cast<size_t>(i)];
        }
        records.push_back(std::move(record));
        // Object references start afresh with each record, while traits and strings must carry
        // over: a second .value record names its class only by reference.
        context->references->clearObjects();
    }
    if (complete)
        *complete = true;
    return records;
}

// A ".request" as the peer writes it: the method, params (a writer of the dense values, or none)
// and the id (none: null).
class RequestRecord final : public TelemetryRecord {
public:
    // The id is copied here, but the method name is kept as a pointer and must outlive the record.
    RequestRecord(const char* method, std::function<void(Amf3Writer&)> params, const int32_t* id)
        : m_method(method)
        , m_params(std::move(params))
        , m_hasId(id != nullptr)
        , m_id(id ? *id : 0)
    {
    }
    AmfClass* amfClass() override { return &requestRecordClass(); }
    void writeSealedMembers(Amf3Writer& writer) override
    {
        // Sealed members carry no names of their own, so they must follow the order of the traits:
        // method, params, id.
        writer.writeString(m_method);
        if (m_params) {
            AmfArray array(nullptr);
            m_params(array.dense());
            writer.writeArray(&array);
        } else {
            writer.writeNull();
        }
        if (m_hasId)
            writer.writeInt(m_id);
        else
            writer.writeNull();
    }

private:
    const char* m_method;
    std::function<void(Amf3Writer&)> m_params;
    bool m_hasId;
    int32_t m_id;
};

inline Bytes encodeRequest(
    const char* method, std::function<void(Amf3Writer&)> params, const int32_t* id, AmfContext* context = nullptr)
{
    std::shared_ptr<AmfContext> own = std::make_shared<AmfContext>();
    AmfByteStream stream(own);
    (void)context;
    RequestRecord request(method, std::move(params), id);
    stream.writeObject(&request);
    return Bytes(stream.bytes(), stream.bytes() + stream.length());
}

// Makes a pointer from a number, since a null pointer stands for a request without an id. The
// slots are reused in turn, so a pointer keeps its value for the next 63 calls on the same thread.
inline const int32_t* idOf(int32_t value)
{
    static thread_local int32_t slots[64];
    static thread_local int next = 0;
    int32_t* slot = &slots[next++ % 64];
    *slot = value;
    return slot;
}

} // namespace tapestry::test
