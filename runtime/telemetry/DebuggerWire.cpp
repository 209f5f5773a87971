/*
 * Composes outgoing debugger messages in a growable byte buffer and decodes incoming command
 * records into plain argument structs. The put functions append little-endian fields, and putFrame
 * puts a length and an id before a finished body. In the other direction readDebuggerCommand walks
 * a record with a bounds-checked reader, whose overrun mark ends up in the result, so callers get
 * a filled struct even from a truncated record. Values arrive as a type name and a text, which
 * parseDebuggerValue turns into a typed value in a separate step.
 */
#include "runtime/telemetry/DebuggerWire.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace tapestry {

DataRecorder::DataRecorder()
    : m_data(static_cast<unsigned char*>(std::calloc(kInitialCapacity, 1)))
    , m_capacity(kInitialCapacity)
{
    if (!m_data)
        throw std::bad_alloc();
}

DataRecorder::~DataRecorder() { std::free(m_data); }

void DataRecorder::reserveMore(int32_t count)
{
    // Checked by subtraction, so that m_length + count below cannot overflow.
    if (count < 0 || count > std::numeric_limits<int32_t>::max() - m_length)
        throw std::bad_alloc();
    if (m_capacity >= m_length + count)
        return;
    // Doubling the length keeps repeated small appends cheap: with 1000 bytes held, adding 100
    // exceeds 1024 and allocates 100 + 2000 + 8192 = 10292. The sum is made in 64 bits because it
    // can pass the int32_t range even when the new length does not.
    const int64_t wanted = int64_t(count) + 2 * int64_t(m_length) + kGrowthSlack;
    if (wanted > std::numeric_limits<int32_t>::max())
        throw std::bad_alloc();
    auto* grown = static_cast<unsigned char*>(std::calloc(size_t(wanted), 1));
    if (!grown)
        throw std::bad_alloc();
    // The old storage is replaced only after the allocation succeeded, so a throw leaves the
    // recorder as it was. Pointers taken from data() before a growth are invalid after it.
    std::memcpy(grown, m_data, size_t(m_capacity));
    std::free(m_data);
    m_data = grown;
    m_capacity = int32_t(wanted);
}

// The source must not lie in this recorder's own storage, which reserveMore may free before the
// copy. A count of zero or less writes nothing, so data may then be null.
void DataRecorder::putBytes(const void* data, int32_t count)
{
    if (count <= 0)
        return;
    reserveMore(count);
    std::memcpy(m_data + m_length, data, size_t(count));
    m_length += count;
}

void DataRecorder::putByte(uint8_t value) { putBytes(&value, 1); }

void DataRecorder::putShort(uint16_t value)
{
    const unsigned char bytes[2] = { uint8_t(value), uint8_t(value >> 8) };
    putBytes(bytes, 2);
}

void DataRecorder::putInt(uint32_t value)
{
    const unsigned char bytes[4] = { uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24) };
    putBytes(bytes, 4);
}

void DataRecorder::putCString(const char* text)
{
    if (text)
        putBytes(text, int32_t(std::strlen(text)));
    putByte(0);
}

void DataRecorder::putDouble(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // 1.0 has the bits 0x3FF0000000000000, so it is sent as the word 0 and then 0x3FF00000.
    putInt(uint32_t(bits));
    putInt(uint32_t(bits >> 32));
}

void DataRecorder::consume(int32_t count)
{
    if (count <= 0)
        return;
    if (count >= m_length) {
        m_length = 0;
        return;
    }
    // The two ranges can overlap, which memmove allows and memcpy does not.
    std::memmove(m_data, m_data + count, size_t(m_length - count));
    m_length -= count;
}

void DataRecorder::clear()
{
    std::memset(m_data, 0, size_t(m_capacity));
    m_length = 0;
}

void putLocation(DataRecorder& out, DebuggerLocation location, bool wide)
{
    if (wide) {
        out.putInt(location.module);
        out.putInt(location.line);
    } else {
        out.putInt(DebuggerLocation::narrowWord(location));
    }
}

void putVariableHead(DataRecorder& out, uint32_t parentId, const char* name, DebuggerValueType type, uint32_t flags)
{
    out.putInt(parentId);
    out.putCString(name);
    out.putShort(uint16_t(type));
    out.putInt(flags);
}

void putFrame(DataRecorder& out, uint32_t id, const void* body, int32_t bodyLength)
{
    // The length counts the body alone, so a 3-byte body makes an 11-byte message. A negative
    // length is written as 0, matching putBytes, which then adds nothing.
    out.putInt(uint32_t(bodyLength < 0 ? 0 : bodyLength));
    out.putInt(id);
    out.putBytes(body, bodyLength);
}

DebuggerCommandReader::DebuggerCommandReader(const unsigned char* data, size_t size)
    : m_data(data)
    , m_size(data ? size : 0)
{
    // The id is read through the same cursor as the fields, so the body starts at offset 4. A
    // shorter record is put at its end, where hasMore is false.
    if (m_size >= 4)
        m_id = readInt();
    else
        m_offset = m_size;
}

bool DebuggerCommandReader::take(size_t count)
{
    // m_offset never exceeds m_size, so the subtraction cannot wrap, whereas m_offset + count
    // could for a large count from the peer. A failed take moves to the end, so later fields are
    // not read from the wrong place. On success the caller advances the offset.
    if (m_size - m_offset < count) {
        m_offset = m_size;
        m_overrun = true;
        return false;
    }
    return true;
}

uint8_t DebuggerCommandReader::readByte()
{
    if (!take(1))
        return 0;
    return m_data[m_offset++];
}

uint16_t DebuggerCommandReader::readShort()
{
    if (!take(2))
        return 0;
    const uint16_t value = uint16_t(m_data[m_offset] | (m_data[m_offset + 1] << 8));
    m_offset += 2;
    return value;
}

uint32_t DebuggerCommandReader::readInt()
{
    if (!take(4))
        return 0;
    const unsigned char* p = m_data + m_offset;
    m_offset += 4;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::string DebuggerCommandReader::readCString()
{
    const unsigned char* start = m_data + m_offset;
    // The search is bounded by the record, so a text without its NUL is an overrun, while a NUL at
    // the current offset is a valid empty text. Reading "ab" advances 3 bytes.
    const void* end = std::memchr(start, 0, m_size - m_offset);
    if (!end) {
        m_offset = m_size;
        m_overrun = true;
        return {};
    }
    std::string text(reinterpret_cast<const char*>(start), static_cast<const unsigned char*>(end) - start);
    m_offset += text.size() + 1;
    return text;
}

DebuggerLocation DebuggerCommandReader::readLocation(bool wide)
{
    if (!wide)
        return DebuggerLocation::fromNarrow(readInt());
    DebuggerLocation location;
    location.module = readInt();
    location.line = readInt();
    return location;
}

void DebuggerCommandReader::skip(size_t count)
{
    if (take(count))
        m_offset += count;
}

DebuggerCommandArgs readDebuggerCommand(const unsigned char* record, size_t size, bool wide)
{
    DebuggerCommandReader in(record, size);
    DebuggerCommandArgs args;
    args.id = in.id();
    using C = DebuggerCommand;
    // The enum has a fixed underlying type, so an unknown id can be cast and reaches the default
    // case. In each case the order of the reads is the wire layout and must not be changed.
    switch (static_cast<C>(args.id)) {
    case C::SetQuality:
        args.name = in.readCString();
        break;
    case C::SetMember:
        args.objectId = in.readInt();
        args.name = in.readCString();
        args.typeName = in.readCString();
        args.valueText = in.readCString();
        break;
    case C::SetProperty:
        args.objectId = in.readInt();
        args.propertyIndex = in.readShort();
        args.typeName = in.readCString();
        args.valueText = in.readCString();
        break;
    case C::Exit:
    case C::BreakOnAllExceptions:
        // hasSwitch tells an absent byte from one that is sent as 0.
        if (in.hasMore()) {
            args.hasSwitch = true;
            args.switchValue = in.readByte();
        }
        break;
    case C::SetFocus:
        args.objectId = in.readInt();
        break;
    case C::SetBreakpoint:
    case C::RemoveBreakpoint:
        // This word is not kept, but it must be read to reach the location behind it.
        in.readInt();
        args.location = in.readLocation(wide);
        break;
    case C::SetSquelch:
        args.flags = in.readInt();
        break;
    case C::GetMember:
    case C::GetMemberWithGetters:
        args.objectId = in.readInt();
        args.name = in.readCString();
        // Without the trailing word the flags are 2, and GetMemberWithGetters makes that 3.
        args.flags = in.hasMore() ? in.readInt() : 2;
        if (args.id == uint32_t(C::GetMemberWithGetters))
            args.flags |= 1;
        break;
    case C::GetFrame:
        args.depth = in.readInt();
        break;
    case C::GetOption:
        args.name = in.readCString();
        break;
    case C::SetOption:
        args.name = in.readCString();
        args.valueText = in.readCString();
        break;
    case C::SetWatchShort:
    case C::SetWatch:
        // The two forms differ only in the width of the object id: four bytes for SetWatch, two
        // for SetWatchShort.
        args.objectId = args.id == uint32_t(C::SetWatch) ? in.readInt() : in.readShort();
        args.name = in.readCString();
        args.flags = in.readShort();
        args.tag = in.readShort();
        break;
    case C::RemoveWatchShort:
    case C::RemoveWatch:
        args.objectId = args.id == uint32_t(C::RemoveWatch) ? in.readInt() : in.readShort();
        args.name = in.readCString();
        break;
    case C::GetMovieBytes:
    case C::GetDebugInfoBytes:
    case C::GetConstantPool:
        args.movieIndex = in.readShort();
        break;
    case C::GetActions:
        args.movieIndex = in.readShort();
        // Fields that are dropped are still read, so that a record cut short within them is marked
        // as overrun.
        in.readShort();
        in.readInt();
        in.readInt();
        break;
    case C::SetActions:
        args.movieIndex = in.readShort();
        in.readShort();
        in.readInt();
        // The block's length comes from the peer; if it is more than the body holds, skip stops at
        // the end and marks the overrun.
        in.skip(in.readInt());
        break;
    case C::GetMovieInformation:
        args.movieIndex = in.readShort();
        in.readShort();
        break;
    case C::GetFunctionNames:
        args.moduleId = in.readInt();
        args.line = in.hasMore() ? in.readInt() : 0;
        break;
    case C::CallFunction: {
        args.flags = in.readInt();
        args.depth = in.readInt();
        args.typeName = in.readCString();
        args.valueText = in.readCString();
        args.name = in.readCString();
        // The count is the peer's word: arguments are taken only as far as the body holds them.
        const uint32_t count = in.readInt();
        // With a count of 3 and a body of two pairs, the loop stores two and stops at the end of
        // the body; the skip below then fails and sets the overrun. A type name without its text
        // is stored with an empty text.
        for (uint32_t i = 0; i < count && in.hasMore(); ++i) {
            std::string type = in.readCString();
            std::string text = in.readCString();
            args.callArguments.emplace_back(std::move(type), std::move(text));
        }
        if (args.callArguments.size() < count)
            in.skip(1); // a body that ends before the stated count is an overrun

        break;
    }
    case C::EvaluateOperator:
        args.requestId = in.readInt();
        args.operatorCode = in.readByte();
        args.typeName = in.readCString();
        args.valueText = in.readCString();
        args.rightTypeName = in.readCString();
        args.rightValueText = in.readCString();
        break;
    case C::SelectIsolate:
        args.isolateId = in.readInt();
        break;
    case C::Ignored:
        args.ignored = true;
        break;
    default:
        // Commands without arguments, such as StepOver, also arrive here and return just their id,
        // with ignored false.
        args.ignored = args.id > kLastDebuggerCommand || (args.id >= 41 && args.id <= 47);
        break;
    }
    args.overrun = in.overrun();
    return args;
}

namespace {

// Only text is folded to lower case, so word must be given in lower case.
bool equalsIgnoringCase(const std::string& text, const char* word)
{
    size_t i = 0;
    for (; word[i]; ++i) {
        if (i >= text.size())
            return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    // Rejects a text that merely begins with the word, such as "nullx".
    return i == text.size();
}

// Decimal, or hexadecimal after "0x"; at most 32 characters and only digits. False for anything else.
bool objectIdFromText(const std::string& text, uint64_t& value)
{
    if (text.empty() || text.size() > 32)
        return false;
    size_t i = 0;
    int radix = 10;
    // "0x1F" gives 1 * 16 + 15 = 31. A bare "0x" is too short for this branch and fails as decimal
    // at the "x".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        i = 2;
    }
    value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (radix == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (radix == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * uint64_t(radix) + uint64_t(digit);
    }
    return true;
}

} // namespace

DebuggerTypedValue parseDebuggerValue(
    const std::string& typeName, const std::string& valueText, bool allowObjectIds, DebuggerNumberText toNumber)
{
    // The kind starts as Undefined and stays so for an unknown type name or a rejected object id.
    DebuggerTypedValue value;
    if (equalsIgnoringCase(typeName, "string")) {
        value.kind = DebuggerTypedValue::Kind::String;
        value.text = valueText;
    } else if (equalsIgnoringCase(typeName, "number")) {
        value.kind = DebuggerTypedValue::Kind::Number;
        // These spellings are matched with exact case and before toNumber is tested, so infinities
        // work without a converter; other text then gives NaN.
        if (valueText == "Infinity")
            value.number = std::numeric_limits<double>::infinity();
        else if (valueText == "-Infinity")
            value.number = -std::numeric_limits<double>::infinity();
        else if (valueText == "NaN" || !toNumber)
            value.number = std::numeric_limits<double>::quiet_NaN();
        else
            value.number = toNumber(valueText);
    } else if (equalsIgnoringCase(typeName, "boolean")) {
        value.kind = DebuggerTypedValue::Kind::Boolean;
        // Any text other than "true" gives false, "1" included.
        value.boolean = equalsIgnoringCase(valueText, "true");
    } else if (equalsIgnoringCase(typeName, "null")) {
        value.kind = DebuggerTypedValue::Kind::Null;
    } else if (allowObjectIds && equalsIgnoringCase(typeName, "object")) {
        uint64_t id = 0;
        // 25 is accepted because 25 & 7 is 1; 24 has its low three bits zero and leaves the value
        // Undefined.
        if (objectIdFromText(valueText, id) && (id & 7) != 0) {
            value.kind = DebuggerTypedValue::Kind::ObjectId;
            value.objectId = id;
        }
    }
    return value;
}

} // namespace tapestry
