#pragma once

// The record classes of the telemetry stream and the records the stream builds on the stack for
// one write: sealed objects that never enter the object table.

#include "runtime/telemetry/Amf3.h"

#include <cstdint>
#include <initializer_list>

namespace tapestry {

// A static record class: sealed, not dynamic, never freed, never made by the reader; up to
// kMostMembers members.
class TelemetryRecordClass : public AmfClass {
public:
    static constexpr int32_t kMostMembers = 12;
    TelemetryRecordClass(const char* name, std::initializer_list<const char*> members);
    void* createInstance(void*) override { return nullptr; }
    const char* className() const override { return m_name; }
    int32_t memberCount() const override { return m_count; }
    const char* memberName(int32_t index) const override
    {
        return index >= 0 && index < m_count ? m_members[index] : nullptr;
    }
    bool isDynamic() const override { return false; }
    bool ownedByRegistry() const override { return false; }
    bool isTransient() const override { return false; }

private:
    const char* m_name;
    const char* m_members[kMostMembers] {};
    int32_t m_count = 0;
};

// ".value", ".span", ".time", ".spanValue", ".response", ".error", ".rect", ".region",
// ".bitmapDataRegion" and ".request" (whose instances the reader makes: see TelemetryRequest).
TelemetryRecordClass& valueRecordClass();
TelemetryRecordClass& spanRecordClass();
TelemetryRecordClass& timeRecordClass();
TelemetryRecordClass& spanValueRecordClass();
TelemetryRecordClass& responseRecordClass();
TelemetryRecordClass& errorRecordClass();
TelemetryRecordClass& rectRecordClass();
TelemetryRecordClass& regionRecordClass();
TelemetryRecordClass& bitmapDataRegionRecordClass();

// A record built for one write: transient, so each one takes a fresh object slot and is never
// found again by identity.
class TelemetryRecord : public AmfObject {
public:
    bool isTransient() const override { return true; }
};

// The value of a ".value", ".spanValue" or ".response" record, written with its own operation.
struct TelemetryPayload {
    enum Kind : uint8_t { Null, Bool, UInt, Int, Double, Text, Unsigned64, Signed64, Object, Value };
    Kind kind = Null;
    union {
        bool boolean;
        uint32_t u32;
        int32_t i32;
        double number;
        const char* text;
        uint64_t u64;
        int64_t i64;
        AmfObject* object;
        const AmfValue* value;
    };
    TelemetryPayload()
        : u64(0)
    {
    }

    static TelemetryPayload ofBool(bool v)
    {
        TelemetryPayload p;
        p.kind = Bool;
        p.boolean = v;
        return p;
    }
    static TelemetryPayload ofUInt(uint32_t v)
    {
        TelemetryPayload p;
        p.kind = UInt;
        p.u32 = v;
        return p;
    }
    static TelemetryPayload ofInt(int32_t v)
    {
        TelemetryPayload p;
        p.kind = Int;
        p.i32 = v;
        return p;
    }
    static TelemetryPayload ofDouble(double v)
    {
        TelemetryPayload p;
        p.kind = Double;
        p.number = v;
        return p;
    }
    static TelemetryPayload ofText(const char* v)
    {
        TelemetryPayload p;
        p.kind = Text;
        p.text = v;
        return p;
    }
    static TelemetryPayload ofUnsigned64(uint64_t v)
    {
        TelemetryPayload p;
        p.kind = Unsigned64;
        p.u64 = v;
        return p;
    }
    static TelemetryPayload ofSigned64(int64_t v)
    {
        TelemetryPayload p;
        p.kind = Signed64;
        p.i64 = v;
        return p;
    }
    static TelemetryPayload ofObject(AmfObject* v)
    {
        TelemetryPayload p;
        p.kind = Object;
        p.object = v;
        return p;
    }
    static TelemetryPayload ofValue(const AmfValue* v)
    {
        TelemetryPayload p;
        p.kind = Value;
        p.value = v;
        return p;
    }

    void write(Amf3Writer& writer) const;
};

// ".value" {name, value}.
class ValueRecord final : public TelemetryRecord {
public:
    ValueRecord(const char* name, TelemetryPayload value)
        : m_name(name)
        , m_value(value)
    {
    }
    AmfClass* amfClass() override { return &valueRecordClass(); }
    void writeSealedMembers(Amf3Writer& writer) override;

private:
    const char* m_name;
    TelemetryPayload m_value;
};

// ".span" {name, span, delta}.
class SpanRecord final : public TelemetryRecord {
public:
    SpanRecord(const char* name, uint64_t span, uint64_t delta)
        : m_name(name)
        , m_span(span)
        , m_delta(delta)
    {
    }
    AmfClass* amfClass() override { return &spanRecordClass(); }
    void writeSealedMembers(Amf3Writer& writer) override;

private:
    const char* m_name;
    uint64_t m_span;
    uint64_t m_delta;
};

// ".time" {name, delta}.
class TimeRecord final : public TelemetryRecord {
public:
    TimeRecord(const char* name, uint64_t delta)
        : m_name(name)
        , m_delta(delta)
    {
    }
    AmfClass* amfClass() override { return &timeRecordClass(); }
    void writeSealedMembers(Amf3Writer& writer) override;

private:
    const char* m_name;
    uint64_t m_delta;
};

// ".spanValue" {name, span, delta, value}.
class SpanValueRecord final : public TelemetryRecord {
public:
    SpanValueRecord(const char* name, uint64_t span, uint64_t delta, TelemetryPayload value)
        : m_name(name)
        , m_span(span)
        , m_delta(delta)
        , m_value(value)
    {
    }
    AmfClass* amfClass() override { return &spanValueRecordClass(); }
    void writeSealedMembers(Amf3Writer& writer) override;

private:
    const char* m_name;
    uint64_t m_span;
    uint64_t m_delta;
    TelemetryPayload m_value;
};

// ".error" {code, message, data null}.
class ErrorRecord final : public TelemetryRecord {
public:
    ErrorRecord(int32_t code, const char* message)
        : m_code(code)
        , m_message(message)
    {
    }
    AmfClass* amfClass() override { return &errorRecordClass(); }
    void writeSealedMembers(Amf3Writer& writer) override;

private:
    int32_t m_code;
    const char* m_message;
};

// ".response" {result, error, id}: a result with a null error, or a null result with an error.
class ResponseRecord final : public TelemetryRecord {
public:
    ResponseRecord(TelemetryPayload result, ErrorRecord* error, int32_t id)
        : m_result(result)
        , m_error(error)
        , m_id(id)
    {
    }
    AmfClass* amfClass() override { return &responseRecordClass(); }
    void writeSealedMembers(Amf3Writer& writer) override;

private:
    TelemetryPayload m_result;
    ErrorRecord* m_error;
    int32_t m_id;
};

// ".rect" {xmin, xmax, ymin, ymax}, each with writeInt.
class RectValue : public TelemetryRecord {
public:
    RectValue(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
        : xmin(xmin)
        , xmax(xmax)
        , ymin(ymin)
        , ymax(ymax)
    {
    }
    AmfClass* amfClass() override { return &rectRecordClass(); }
    void writeSealedMembers(Amf3Writer& writer) override;

    int32_t xmin, xmax, ymin, ymax;
};

// ".region": the rectangle, then the node's name and class name (borrowed, null allowed) and
// whether it changed.
class RegionValue final : public RectValue {
public:
    RegionValue(
        int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax, const char* name, const char* symbolName, bool modified)
        : RectValue(xmin, xmax, ymin, ymax)
        , name(name)
        , symbolName(symbolName)
        , modified(modified)
    {
    }
    AmfClass* amfClass() override { return &regionRecordClass(); }
    void writeSealedMembers(Amf3Writer& writer) override;

    const char* name;
    const char* symbolName;
    bool modified;
};

// ".bitmapDataRegion": the rectangle and the bitmap's id.
class BitmapDataRegionValue final : public RectValue {
public:
    BitmapDataRegionValue(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax, uint32_t id)
        : RectValue(xmin, xmax, ymin, ymax)
        , id(id)
    {
    }
    AmfClass* amfClass() override { return &bitmapDataRegionRecordClass(); }
    void writeSealedMembers(Amf3Writer& writer) override;

    uint32_t id;
};

// A command of the peer, as the ".request" class makes it: {method, params, id}.
class TelemetryRequest final : public AmfObject {
public:
    ~TelemetryRequest() override;
    AmfClass* amfClass() override;
    bool readMember(Amf3Reader& reader, const char* name) override;

    const char* method() const { return m_method.get(); }
    AmfArray* params() const { return m_params; }
    bool hasId() const { return m_hasId; }
    int32_t id() const { return m_id; }

private:
    std::unique_ptr<char[]> m_method;
    AmfArray* m_params = nullptr; // holds a reference
    int32_t m_id = -1;
    bool m_hasId = false;
};

// The ".request" class, the one class the stream's reader can instantiate.
AmfClass& requestRecordClass();

} // namespace tapestry
