#include "runtime/rtmp/CommandValues.h"

#include <cstring>

namespace mvmplus {

namespace {

constexpr int kMaxDepth = 256;

class Reader {
public:
    Reader(const uint8_t* bytes, size_t length)
        : m_bytes(bytes)
        , m_length(length)
    {
    }

    size_t position() const { return m_position; }
    bool atEnd() const { return m_position >= m_length; }
    bool skip(size_t n)
    {
        if (m_length - m_position < n)
            return false;
        m_position += n;
        return true;
    }
    bool u8(uint8_t& value)
    {
        if (atEnd())
            return false;
        value = m_bytes[m_position++];
        return true;
    }
    bool u16(uint32_t& value)
    {
        if (m_length - m_position < 2)
            return false;
        value = (uint32_t(m_bytes[m_position]) << 8) | m_bytes[m_position + 1];
        m_position += 2;
        return true;
    }
    bool u32(uint32_t& value)
    {
        if (m_length - m_position < 4)
            return false;
        value = (uint32_t(m_bytes[m_position]) << 24) | (uint32_t(m_bytes[m_position + 1]) << 16)
            | (uint32_t(m_bytes[m_position + 2]) << 8) | m_bytes[m_position + 3];
        m_position += 4;
        return true;
    }
    const uint8_t* at(size_t position) const { return m_bytes + position; }

    // One value from its marker on.
    bool value(int depth)
    {
        if (depth > kMaxDepth)
            return false;
        uint8_t marker = 0;
        uint32_t n = 0;
        if (!u8(marker))
            return false;
        switch (marker) {
        case 0: // number
            return skip(8);
        case 1: // boolean
            return skip(1);
        case 2: // string
            return u16(n) && skip(n);
        case 3: // object
            return members(depth);
        case 5: // null
        case 6: // undefined
        case 13: // unsupported
            return true;
        case 7: // reference
            return skip(2);
        case 8: // ECMA array: a count, then members up to the end marker
            return skip(4) && members(depth);
        case 10: // strict array
            if (!u32(n))
                return false;
            for (uint32_t i = 0; i < n; ++i)
                if (!value(depth + 1))
                    return false;
            return true;
        case 11: // date
            return skip(10);
        case 12: // long string
        case 15: // XML document
            return u32(n) && skip(n);
        case 16: // typed object
            return u16(n) && skip(n) && members(depth);
        case 17: // AMF3 from here on: the rest is one value
            m_position = m_length;
            return true;
        default:
            return false;
        }
    }

private:
    bool members(int depth)
    {
        for (;;) {
            uint32_t n = 0;
            if (!u16(n))
                return false;
            if (n == 0) {
                uint8_t end = 0;
                if (!u8(end))
                    return false;
                if (end == 9)
                    return true;
                // An empty key with a value.
                m_position -= 1;
            } else if (!skip(n)) {
                return false;
            }
            if (!value(depth + 1))
                return false;
        }
    }

    const uint8_t* m_bytes;
    size_t m_length;
    size_t m_position = 0;
};

void putU16(EncodedValue& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

} // namespace

bool splitAmf0Values(const uint8_t* bytes, size_t length, std::vector<EncodedValue>& values, size_t maxValues)
{
    values.clear();
    Reader reader(bytes, length);
    while (!reader.atEnd() && values.size() < maxValues) {
        size_t start = reader.position();
        if (!reader.value(0))
            return false;
        values.emplace_back(reader.at(start), reader.at(reader.position()));
    }
    return true;
}

std::optional<std::string> amf0String(const EncodedValue& value)
{
    if (value.size() >= 3 && value[0] == 2) {
        size_t n = (size_t(value[1]) << 8) | value[2];
        if (value.size() >= 3 + n)
            return std::string(value.begin() + 3, value.begin() + 3 + long(n));
    }
    if (value.size() >= 5 && value[0] == 12) {
        size_t n = (size_t(value[1]) << 24) | (size_t(value[2]) << 16) | (size_t(value[3]) << 8) | value[4];
        if (value.size() - 5 >= n)
            return std::string(value.begin() + 5, value.begin() + 5 + long(n));
    }
    return std::nullopt;
}

std::optional<double> amf0Number(const EncodedValue& value)
{
    if (value.size() < 9 || value[0] != 0)
        return std::nullopt;
    uint64_t bits = 0;
    for (int i = 1; i <= 8; ++i)
        bits = (bits << 8) | value[size_t(i)];
    double number = 0;
    std::memcpy(&number, &bits, sizeof number);
    return number;
}

bool amf0IsObject(const EncodedValue& value)
{
    return !value.empty() && (value[0] == 3 || value[0] == 8 || value[0] == 16);
}

std::optional<EncodedValue> amf0Member(const EncodedValue& object, const std::string& name)
{
    if (!amf0IsObject(object))
        return std::nullopt;
    Reader reader(object.data(), object.size());
    uint8_t marker = 0;
    uint32_t n = 0;
    reader.u8(marker);
    if (marker == 8 && !reader.skip(4))
        return std::nullopt;
    if (marker == 16 && !(reader.u16(n) && reader.skip(n)))
        return std::nullopt;
    for (;;) {
        if (!reader.u16(n))
            return std::nullopt;
        size_t keyStart = reader.position();
        if (n == 0 && reader.position() < object.size() && object[reader.position()] == 9)
            return std::nullopt;
        if (!reader.skip(n))
            return std::nullopt;
        std::string key(reinterpret_cast<const char*>(reader.at(keyStart)), n);
        size_t start = reader.position();
        if (!reader.value(1))
            return std::nullopt;
        if (key == name)
            return EncodedValue(reader.at(start), reader.at(reader.position()));
    }
}

void writeAmf0String(EncodedValue& out, const std::string& text)
{
    if (text.size() > 0xFFFF) {
        out.push_back(12);
        uint32_t n = uint32_t(text.size());
        out.push_back(uint8_t(n >> 24));
        out.push_back(uint8_t(n >> 16));
        putU16(out, n & 0xFFFF);
    } else {
        out.push_back(2);
        putU16(out, uint32_t(text.size()));
    }
    out.insert(out.end(), text.begin(), text.end());
}

void writeAmf0Number(EncodedValue& out, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    out.push_back(0);
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(uint8_t(bits >> shift));
}

void writeAmf0Boolean(EncodedValue& out, bool value)
{
    out.push_back(1);
    out.push_back(value ? 1 : 0);
}

void writeAmf0Null(EncodedValue& out) { out.push_back(5); }
void writeAmf0Undefined(EncodedValue& out) { out.push_back(6); }
void beginAmf0Object(EncodedValue& out) { out.push_back(3); }

void writeAmf0Key(EncodedValue& out, const std::string& key)
{
    putU16(out, uint32_t(key.size() & 0xFFFF));
    out.insert(out.end(), key.begin(), key.begin() + long(key.size() & 0xFFFF));
}

void endAmf0Object(EncodedValue& out)
{
    putU16(out, 0);
    out.push_back(9);
}

EncodedValue amf0StatusObject(const std::vector<std::pair<std::string, std::string>>& members)
{
    EncodedValue out;
    beginAmf0Object(out);
    for (const auto& [key, text] : members) {
        writeAmf0Key(out, key);
        writeAmf0String(out, text);
    }
    endAmf0Object(out);
    return out;
}

} // namespace mvmplus
