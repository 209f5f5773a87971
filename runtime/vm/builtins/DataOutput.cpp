/*
 * Turns typed values, strings and byte ranges into bytes for the stream's own write. Multi-byte
 * numbers go through one template that lays them out in the stream's byte order; strings go out as
 * UTF-8, with or without a 16-bit length in front.
 */
#include "runtime/vm/builtins/DataOutput.h"

#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"

#include <algorithm>
#include <bit>

namespace mvmplus {

namespace {

template <class T> void writeOrdered(DataOutput& stream, T value)
{
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) {
        // Here i counts from the least significant byte: 0x1234 is stored as 34 12 in
        // little-endian order and as 12 34 in big-endian order.
        size_t at = stream.isLittleEndian() ? i : sizeof(T) - 1 - i;
        bytes[at] = uint8_t(value >> (8 * i));
    }
    stream.write(bytes, sizeof(T));
}

} // namespace

void DataOutput::writeBoolean(bool value) { writeU8(value ? 1 : 0); }

void DataOutput::writeU8(int32_t value)
{
    // Keeps the low eight bits: 300 is written as 44 and -1 as 255.
    auto byte = static_cast<uint8_t>(value);
    write(&byte, 1);
}

void DataOutput::writeU16(int32_t value) { writeOrdered<uint16_t>(*this, static_cast<uint16_t>(value)); }
void DataOutput::writeU32(uint32_t value) { writeOrdered<uint32_t>(*this, value); }
void DataOutput::writeFloatBits(uint32_t bits) { writeOrdered<uint32_t>(*this, bits); }
void DataOutput::writeDouble(double value) { writeOrdered<uint64_t>(*this, std::bit_cast<uint64_t>(value)); }

void DataOutput::writeUTF(String* value)
{
    if (value && value->is8Bit() && value->isAscii()) {
        // ASCII text is its own UTF-8.
        if (value->length() > 65535)
            throwStreamRangeError(*this);
        writeU16(value->length());
        write(value->units8(), static_cast<uint32_t>(value->length()));
        return;
    }
    Utf8StringBuffer utf8(value);
    // The limit applies to encoded bytes, not characters: 30000 characters of three bytes each
    // make 90000 and fail. It is tested before the length goes out, so a rejected string writes
    // nothing.
    if (utf8.length() > 65535)
        throwStreamRangeError(*this);
    writeU16(utf8.length());
    write(utf8.data(), static_cast<uint32_t>(utf8.length()));
}

void DataOutput::writeUTFBytes(String* value)
{
    if (value && value->is8Bit() && value->isAscii()) {
        write(value->units8(), static_cast<uint32_t>(value->length()));
        return;
    }
    Utf8StringBuffer utf8(value);
    write(utf8.data(), static_cast<uint32_t>(utf8.length()));
}

void DataOutput::writeByteArray(const ByteArrayBuffer& source, uint32_t offset, uint32_t length)
{
    uint32_t sourceLength = source.length();
    // Clamping keeps the subtractions below from wrapping. With 10 source bytes and offset 12,
    // start is 10: length 0 writes nothing, and length 1 raises the range error.
    uint32_t start = std::min(offset, sourceLength);
    uint32_t count = length ? length : sourceLength - start;
    if (sourceLength - start < count)
        throwStreamRangeError(*this);
    if (count)
        write(source.data() + start, count);
}

} // namespace mvmplus
