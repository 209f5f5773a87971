#include "runtime/telemetry/DebuggerWire.h"

#include <cerrno>
#include <cmath>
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
    if (count < 0 || count > std::numeric_limits<int32_t>::max() - m_length)
        throw std::bad_alloc();
    if (m_capacity >= m_length + count)
        return;
    const int64_t wanted = int64_t(count) + 2 * int64_t(m_length) + kGrowthSlack;
    if (wanted > std::numeric_limits<int32_t>::max())
        throw std::bad_alloc();
    auto* grown = static_cast<unsigned char*>(std::calloc(size_t(wanted), 1));
    if (!grown)
        throw std::bad_alloc();
    std::memcpy(grown, m_data, size_t(m_capacity));
    std::free(m_data);
    m_data = grown;
    m_capacity = int32_t(wanted);
}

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
    out.putInt(uint32_t(bodyLength < 0 ? 0 : bodyLength));
    out.putInt(id);
    out.putBytes(body, bodyLength);
}

DebuggerCommandReader::DebuggerCommandReader(const unsigned char* data, size_t size)
    : m_data(data)
    , m_size(data ? size : 0)
{
    if (m_size >= 4)
        m_id = readInt();
    else
        m_offset = m_size;
}

bool DebuggerCommandReader::take(size_t count)
{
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

namespace {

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
    return i == text.size();
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Number text: optional leading white space, then a decimal (or 0x hexadecimal) number filling the rest
// up to trailing white space; anything else is NaN.
double numberFromText(const std::string& text)
{
    size_t start = 0;
    while (start < text.size() && isSpace(text[start]))
        ++start;
    size_t end = text.size();
    while (end > start && isSpace(text[end - 1]))
        --end;
    if (start == end)
        return std::numeric_limits<double>::quiet_NaN();
    const std::string body = text.substr(start, end - start);
    const char* begin = body.c_str();
    if (std::strchr(begin, 'n') || std::strchr(begin, 'N') || std::strchr(begin, 'i') || std::strchr(begin, 'I'))
        return std::numeric_limits<double>::quiet_NaN();
    char* stop = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &stop);
    if (stop != begin + body.size())
        return std::numeric_limits<double>::quiet_NaN();
    return value;
}

// Decimal, or hexadecimal after "0x"; at most 32 characters and only digits. False for anything else.
bool objectIdFromText(const std::string& text, uint64_t& value)
{
    if (text.empty() || text.size() > 32)
        return false;
    size_t i = 0;
    int radix = 10;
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

DebuggerTypedValue parseDebuggerValue(const std::string& typeName, const std::string& valueText, bool allowObjectIds)
{
    DebuggerTypedValue value;
    if (equalsIgnoringCase(typeName, "string")) {
        value.kind = DebuggerTypedValue::Kind::String;
        value.text = valueText;
    } else if (equalsIgnoringCase(typeName, "number")) {
        value.kind = DebuggerTypedValue::Kind::Number;
        if (valueText == "Infinity")
            value.number = std::numeric_limits<double>::infinity();
        else if (valueText == "-Infinity")
            value.number = -std::numeric_limits<double>::infinity();
        else
            value.number = numberFromText(valueText);
    } else if (equalsIgnoringCase(typeName, "boolean")) {
        value.kind = DebuggerTypedValue::Kind::Boolean;
        value.boolean = equalsIgnoringCase(valueText, "true");
    } else if (equalsIgnoringCase(typeName, "null")) {
        value.kind = DebuggerTypedValue::Kind::Null;
    } else if (allowObjectIds && equalsIgnoringCase(typeName, "object")) {
        uint64_t id = 0;
        if (objectIdFromText(valueText, id) && (id & 7) != 0) {
            value.kind = DebuggerTypedValue::Kind::ObjectId;
            value.objectId = uint32_t(id);
        }
    }
    return value;
}

} // namespace tapestry
