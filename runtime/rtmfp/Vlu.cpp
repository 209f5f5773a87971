/*
 * Encodes and decodes the flow protocol's variable-length integers and the options built from
 * them. Each decoder rests on decodeVlu and passes on its 0 for unreadable input, adding its own
 * clamp or bounds check.
 */
#include "runtime/rtmfp/Vlu.h"

#include "runtime/rtmfp/DataBuffer.h"

namespace tapestry {

uint32_t encodeVlu(uint64_t value, uint8_t* out)
{
    uint8_t bytes[10];
    // Groups come out lowest first, so the array fills from its end: 300 becomes 0x2C, then 0x82
    // before it, giving 82 2C.
    uint32_t start = 9;
    bytes[9] = static_cast<uint8_t>(value & 0x7F);
    while (value >> 7) {
        value >>= 7;
        bytes[--start] = static_cast<uint8_t>((value & 0x7F) | 0x80);
    }
    uint32_t size = 10 - start;
    if (out)
        for (uint32_t i = 0; i < size; ++i)
            out[i] = bytes[start + i];
    return size;
}

uint32_t decodeVlu(const uint8_t* data, uint64_t* out, const uint8_t* end)
{
    if (!data || (end && data >= end))
        return 0;
    uint64_t value = 0;
    bool overflow = false;
    const uint8_t* p = data;
    for (;;) {
        if (end && p >= end)
            return 0;
        uint8_t b = *p++;
        // One of the top 7 bits is about to be shifted out. Reading goes on so that the returned
        // size still covers the whole encoding.
        if (value >> 57)
            overflow = true;
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80))
            break;
    }
    if (out)
        *out = overflow ? UINT64_MAX : value;
    return static_cast<uint32_t>(p - data);
}

uint32_t decodeVlu32(const uint8_t* data, uint32_t* out, const uint8_t* end)
{
    uint64_t value = 0;
    uint32_t size = decodeVlu(data, &value, end);
    if (size && out)
        *out = value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
    return size;
}

uint32_t decodeLengthPrefix(const uint8_t* data, uint32_t* outLength, const uint8_t* end)
{
    if (!data || !end || end < data)
        return 0;
    uint32_t length = 0;
    uint32_t size = decodeVlu32(data, &length, end);
    // The prefix was read within end, so the subtraction cannot go below zero.
    if (!size || length > static_cast<uint64_t>(end - data) - size)
        return 0;
    if (outLength)
        *outLength = length;
    return size;
}

bool appendVlu(uint64_t value, DataBuffer* buffer)
{
    if (!buffer)
        return false;
    uint8_t bytes[10];
    return buffer->append(bytes, encodeVlu(value, bytes));
}

bool appendOption(uint64_t type, const void* value, uint32_t valueLength, DataBuffer* buffer)
{
    if (!buffer)
        return false;
    uint32_t old = buffer->length();
    // Added in 64 bits, so a value length near 2^32 cannot wrap.
    uint64_t total = static_cast<uint64_t>(encodeVlu(type, nullptr)) + valueLength;
    if (appendVlu(total, buffer) && appendVlu(type, buffer) && buffer->append(value, valueLength))
        return true;
    // Drops whatever part of the option was already appended.
    buffer->setLength(old);
    return false;
}

OptionRead readOption(
    const uint8_t*& p, const uint8_t* end, uint64_t* type, const uint8_t** value, uint32_t* valueLength)
{
    uint32_t length = 0;
    uint32_t prefix = decodeLengthPrefix(p, &length, end);
    if (!prefix)
        return kOptionMalformed;
    const uint8_t* option = p + prefix;
    // Moved before the type is read: a bad type leaves p after the option, a bad length leaves it
    // in place.
    p = option + length;
    if (length == 0)
        return kOptionMarker;
    // Bounded by the option's own end, so a type cannot run into the next option.
    uint32_t typeSize = decodeVlu(option, type, option + length);
    if (!typeSize)
        return kOptionMalformed;
    *value = option + typeSize;
    *valueLength = length - typeSize;
    return kOption;
}

} // namespace tapestry
