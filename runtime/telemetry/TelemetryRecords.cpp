/*
 * Defines the classes that describe telemetry records and the code that writes and reads their
 * members. A record's amfClass names its members, and its writeSealedMembers writes the values in
 * the same order, so the two must change together. Outgoing records only write; TelemetryRequest
 * goes the other way, made by its class's createInstance and filled one member at a time through
 * readMember.
 */
#include "runtime/telemetry/TelemetryRecords.h"

#include <cstring>

namespace tapestry {

// Stores the pointers, not copies, so the name and member strings must outlive the class; the
// literals used below do. Members beyond kMostMembers are dropped without notice.
TelemetryRecordClass::TelemetryRecordClass(const char* name, std::initializer_list<const char*> members)
    : m_name(name)
{
    for (const char* member : members)
        if (m_count < kMostMembers)
            m_members[m_count++] = member;
}

TelemetryRecordClass& valueRecordClass()
{
    // A function-local static is built once, on first call, so every record of this kind gets the
    // same class object and no start-up order matters. The accessors below work the same way.
    static TelemetryRecordClass c(".value", { "name", "value" });
    return c;
}

TelemetryRecordClass& spanRecordClass()
{
    static TelemetryRecordClass c(".span", { "name", "span", "delta" });
    return c;
}

TelemetryRecordClass& timeRecordClass()
{
    static TelemetryRecordClass c(".time", { "name", "delta" });
    return c;
}

TelemetryRecordClass& spanValueRecordClass()
{
    static TelemetryRecordClass c(".spanValue", { "name", "span", "delta", "value" });
    return c;
}

TelemetryRecordClass& responseRecordClass()
{
    static TelemetryRecordClass c(".response", { "result", "error", "id" });
    return c;
}

TelemetryRecordClass& errorRecordClass()
{
    static TelemetryRecordClass c(".error", { "code", "message", "data" });
    return c;
}

TelemetryRecordClass& rectRecordClass()
{
    static TelemetryRecordClass c(".rect", { "xmin", "xmax", "ymin", "ymax" });
    return c;
}

TelemetryRecordClass& regionRecordClass()
{
    static TelemetryRecordClass c(".region", { "xmin", "xmax", "ymin", "ymax", "name", "symbolname", "modified" });
    return c;
}

TelemetryRecordClass& bitmapDataRegionRecordClass()
{
    static TelemetryRecordClass c(".bitmapDataRegion", { "xmin", "xmax", "ymin", "ymax", "id" });
    return c;
}

// Reads only the union member that kind selects, so the two must be set together, as the of...
// functions do. A default payload has kind Null and writes null.
void TelemetryPayload::write(Amf3Writer& writer) const
{
    switch (kind) {
    case Null:
        writer.writeNull();
        break;
    case Bool:
        writer.writeBool(boolean);
        break;
    case UInt:
        writer.writeUInt(u32);
        break;
    case Int:
        writer.writeInt(i32);
        break;
    case Double:
        writer.writeDouble(number);
        break;
    case Text:
        writer.writeString(text);
        break;
    case Unsigned64:
        writer.writeUnsigned64(u64);
        break;
    case Signed64:
        writer.writeSigned64(i64);
        break;
    case Object:
        writer.writeObjectValue(object);
        break;
    case Value:
        // A null AmfValue pointer becomes a written null, so the member still takes its place in
        // the record.
        if (value)
            writer.writeValue(*value);
        else
            writer.writeNull();
        break;
    }
}

void ValueRecord::writeSealedMembers(Amf3Writer& writer)
{
    writer.writeString(m_name);
    m_value.write(writer);
}

void SpanRecord::writeSealedMembers(Amf3Writer& writer)
{
    writer.writeString(m_name);
    writer.writeUnsigned64(m_span);
    writer.writeUnsigned64(m_delta);
}

void TimeRecord::writeSealedMembers(Amf3Writer& writer)
{
    writer.writeString(m_name);
    writer.writeUnsigned64(m_delta);
}

void SpanValueRecord::writeSealedMembers(Amf3Writer& writer)
{
    writer.writeString(m_name);
    writer.writeUnsigned64(m_span);
    writer.writeUnsigned64(m_delta);
    m_value.write(writer);
}

void ErrorRecord::writeSealedMembers(Amf3Writer& writer)
{
    writer.writeInt(m_code);
    writer.writeString(m_message);
    // The class declares a third member, "data", so something must be written for it even though
    // the record carries none.
    writer.writeNull();
}

// Order follows the class: result, error, id. The error is borrowed, so it must outlive the write.
void ResponseRecord::writeSealedMembers(Amf3Writer& writer)
{
    m_result.write(writer);
    writer.writeObject(m_error);
    writer.writeInt(m_id);
}

void RectValue::writeSealedMembers(Amf3Writer& writer)
{
    writer.writeInt(xmin);
    writer.writeInt(xmax);
    writer.writeInt(ymin);
    writer.writeInt(ymax);
}

void RegionValue::writeSealedMembers(Amf3Writer& writer)
{
    // The four bounds come first in the ".region" and ".bitmapDataRegion" member lists, so the
    // base writes them before the subclass adds its own.
    RectValue::writeSealedMembers(writer);
    writer.writeString(name);
    writer.writeString(symbolName);
    writer.writeBool(modified);
}

void BitmapDataRegionValue::writeSealedMembers(Amf3Writer& writer)
{
    RectValue::writeSealedMembers(writer);
    writer.writeUInt(id);
}

namespace {

class RequestClass final : public AmfClass {
public:
    // The cast to AmfObject* comes before the conversion to void*, because a void* may only be
    // turned back into the type it came from.
    void* createInstance(void*) override { return static_cast<AmfObject*>(new TelemetryRequest); }
    const char* className() const override { return ".request"; }
    int32_t memberCount() const override { return 3; }
    const char* memberName(int32_t index) const override
    {
        static const char* const names[] = { "method", "params", "id" };
        return index >= 0 && index < 3 ? names[index] : nullptr;
    }
    bool isDynamic() const override { return false; }
    bool ownedByRegistry() const override { return false; }
    bool isTransient() const override { return false; }
};

} // namespace

AmfClass& requestRecordClass()
{
    static RequestClass c;
    return c;
}

// Gives back the reference readMember took on the params array.
TelemetryRequest::~TelemetryRequest()
{
    if (m_params)
        m_params->release();
}

AmfClass* TelemetryRequest::amfClass() { return &requestRecordClass(); }

// True means the name is known, not that the read succeeded: after a failed read the field keeps
// its earlier value. False is returned only for a name outside the three.
bool TelemetryRequest::readMember(Amf3Reader& reader, const char* name)
{
    if (!std::strcmp(name, "method")) {
        std::unique_ptr<char[]> method;
        if (reader.readString(method))
            m_method = std::move(method);
        return true;
    }
    if (!std::strcmp(name, "params")) {
        AmfArray* params = nullptr;
        if (reader.readArray(params) && params) {
            // The new array is referenced before the old one is released, so getting the same
            // array twice cannot free it in between.
            params->addRef();
            if (m_params)
                m_params->release();
            m_params = params;
        }
        return true;
    }
    if (!std::strcmp(name, "id")) {
        // A null id counts as no id. Both fields are reset, so an id read earlier does not linger.
        if (reader.readMarker() == kAmfNull) {
            reader.expectMarker(1u << kAmfNull);
            m_hasId = false;
            m_id = -1;
            return true;
        }
        int32_t id = -1;
        // m_hasId is set only on success; it also tells a real id of -1 from the default -1.
        if (reader.readInt(id)) {
            m_id = id;
            m_hasId = true;
        }
        return true;
    }
    return false;
}

} // namespace tapestry
