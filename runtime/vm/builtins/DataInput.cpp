/*
 * Builds typed reads, strings and byte array transfers on the stream's own read and
 * bytesAvailable. Multi-byte numbers go through one template that assembles them in the stream's
 * byte order, and errors are raised through the stream's toplevel.
 */
#include "runtime/vm/builtins/DataInput.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/FixedMalloc.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <bit>
#include <cstring>

namespace mvmplus {

void throwEndOfFile(const DataIOBase& stream) { stream.toplevel()->throwEOFError(kErrorReadPastEnd); }
void throwStreamOutOfMemory(const DataIOBase& stream) { stream.toplevel()->throwMemoryError(kErrorOutOfMemory); }
void throwStreamRangeError(const DataIOBase& stream) { stream.toplevel()->throwRangeError(kErrorIndexOutOfBounds); }

namespace {

// count bytes (2, 4 or 8) in the stream's order as an unsigned value.
template <class T> T readOrdered(DataInput& stream)
{
    uint8_t bytes[sizeof(T)];
    stream.read(bytes, sizeof(T));
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        // The most significant byte is taken first. For the bytes 12 34 (hex), big-endian visits
        // index 0 then 1 and gives 0x1234; little-endian visits 1 then 0 and gives 0x3412.
        size_t at = stream.isLittleEndian() ? sizeof(T) - 1 - i : i;
        value = T(value << 8) | bytes[at];
    }
    return value;
}

} // namespace

bool DataInput::readBoolean() { return readU8() != 0; }

uint8_t DataInput::readU8()
{
    uint8_t byte;
    read(&byte, 1);
    return byte;
}

uint16_t DataInput::readU16() { return readOrdered<uint16_t>(*this); }
uint32_t DataInput::readU32() { return readOrdered<uint32_t>(*this); }
uint32_t DataInput::readFloatBits() { return readOrdered<uint32_t>(*this); }
double DataInput::readDouble() { return std::bit_cast<double>(readOrdered<uint64_t>(*this)); }

void DataInput::checkAvailable(uint32_t count) const
{
    if (bytesAvailable() < count)
        throwEndOfFile(*this);
}

String* DataInput::readUTFBytes(uint32_t count)
{
    // Comes before the allocation, so a huge count from bad data ends as an end-of-file error
    // instead of reserving memory.
    checkAvailable(count);
    // Short texts are read into the stack: a native block for each would be the only item of its
    // size class, so every read would take a page from the heap and give it back.
    constexpr uint32_t kStackText = 256;
    uint8_t onStack[kStackText];
    uint8_t* block = onStack;
    tbgc::FixedMalloc& allocator = tbgc::GCHeap::instance()->fixedMalloc();
    // One byte is kept for the terminator: 255 bytes still fit on the stack, 256 need a block of
    // 257.
    if (count >= kStackText) {
        block = static_cast<uint8_t*>(tbgc::fixedAlloc(allocator, size_t(count) + 1, tbgc::kFixedCanFail));
        if (!block)
            throwStreamOutOfMemory(*this);
    }
    struct Release {
        tbgc::FixedMalloc& allocator;
        uint8_t* block;
        bool owned;
        ~Release()
        {
            if (owned)
                tbgc::fixedFree(allocator, block);
        }
    } release { allocator, block, block != onStack };
    read(block, count);
    block[count] = 0;
    const uint8_t* text = block;
    if (count >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF)
        text += 3;
    // The terminator written above bounds this scan when the text holds no zero byte.
    auto length = static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(text)));
    return toplevel()->core()->newStringUTF8(reinterpret_cast<const char*>(text), length);
}

// The length is read before the text's availability is checked.
String* DataInput::readUTF() { return readUTFBytes(readU16()); }

void DataInput::readByteArray(ByteArrayBuffer& target, uint32_t offset, uint32_t length)
{
    uint32_t available = bytesAvailable();
    // With length 0 and nothing available, count is 0, yet the target may still be lengthened to
    // offset below.
    uint32_t count = length ? length : available;
    if (available < count)
        throwEndOfFile(*this);
    uint32_t end = offset + count;
    // Detects 32-bit wrap-around: offset 0xFFFFFFF0 plus count 0x20 gives 0x10, which is below
    // offset.
    if (end < offset)
        throwStreamRangeError(*this);
    if (end >= target.length())
        target.setLength(end);
    // The pointer is fetched only after the length is set, so that it refers to storage covering
    // end bytes.
    if (count)
        read(target.writableData() + offset, count);
}

} // namespace mvmplus
