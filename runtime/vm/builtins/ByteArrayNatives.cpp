// The natives of ByteArray (lumen.utils). The fixed-size reads and writes check bounds and order
// bytes on the buffer's block directly; the variable-length ones go through the stream routines.
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/ByteArrayClass.h"

#include "generated/builtin/BuiltinLibrary/ByteArray.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <atomic>
#include <bit>
#include <string>

namespace mvmplus {

namespace {

// Builds the value from its most significant byte down, so the result does not depend on the byte
// order of the machine. Floating-point and signed readers fetch the raw bits here and reinterpret
// them.
template <class T> T readFixed(ByteArrayObject* self)
{
    ByteArrayBuffer& buffer = self->buffer();
    uint32_t position = buffer.position();
    uint32_t length = buffer.length();
    // The position is compared first so that the subtraction cannot wrap. With length 10 and
    // position 8, a 4-byte read finds 2 bytes and throws, leaving the position at 8.
    if (position >= length || length - position < sizeof(T))
        self->toplevel()->throwEOFError(kErrorReadPastEnd);
    const uint8_t* bytes = buffer.data() + position;
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        // For a little-endian 16-bit value stored as 34 12, the first pass takes 12 from offset 1
        // and the second takes 34, giving 0x1234.
        size_t at = buffer.isLittleEndian() ? sizeof(T) - 1 - i : i;
        value = T(value << 8) | bytes[at];
    }
    buffer.setPosition(position + uint32_t(sizeof(T)));
    return value;
}

template <class T> void writeFixed(ByteArrayObject* self, T value)
{
    ByteArrayBuffer& buffer = self->buffer();
    uint32_t position = buffer.position();
    // Growing may move the block, so the write pointer is fetched afterwards.
    buffer.growForWrite(position, sizeof(T));
    uint8_t* bytes = buffer.writableData() + position;
    for (size_t i = 0; i < sizeof(T); ++i) {
        // Bytes go out from the lowest up: 0x1234 in big-endian order puts 34 at offset 1, then 12
        // at offset 0.
        size_t at = buffer.isLittleEndian() ? i : sizeof(T) - 1 - i;
        bytes[at] = uint8_t(value >> (8 * i));
    }
    buffer.setPosition(position + uint32_t(sizeof(T)));
}

// Takes an untyped pointer so that string and array arguments share one check; the name ends up in
// the TypeError.
void requireByteArrayArgument(ByteArrayObject* self, const void* argument, const char* name)
{
    if (!argument)
        self->toplevel()->throwTypeError(kErrorNullParameter, name);
}

// Names must match exactly. It runs before the buffer's own checks, so an unknown name raises an
// IOError even for an empty array.
ByteArrayBuffer::Algorithm algorithmNumber(ByteArrayObject* self, String* name)
{
    requireByteArrayArgument(self, name, "algorithm");
    if (name->equalsLatin1("zlib"))
        return ByteArrayBuffer::Algorithm::Zlib;
    if (name->equalsLatin1("deflate"))
        return ByteArrayBuffer::Algorithm::Deflate;
    if (name->equalsLatin1("lzma"))
        return ByteArrayBuffer::Algorithm::Lzma;
    self->toplevel()->throwIOError(kErrorDecompressionFailed);
}

} // namespace

namespace builtin::native {

uint32_t ByteArray_static_defaultObjectEncoding_get(ByteArrayClass* self)
{
    return self->m_slots._defaultObjectEncoding;
}
// Affects arrays created from now on; existing ones keep the encoding they copied.
void ByteArray_static_defaultObjectEncoding_set(ByteArrayClass* self, uint32_t version)
{
    self->m_slots._defaultObjectEncoding = version;
}

// Here the argument receives the bytes; in writeBytes it is the source.
void ByteArray_readBytes(ByteArrayObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    requireByteArrayArgument(self, bytes, "bytes");
    self->buffer().readByteArray(bytes->buffer(), offset, length);
}

void ByteArray_writeBytes(ByteArrayObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    requireByteArrayArgument(self, bytes, "bytes");
    const ByteArrayBuffer& source = bytes->buffer();
    // Zero stands for everything from the offset on: a source of 10 bytes with offset 4 gives 6,
    // while offset 12 gives 4294967294.
    if (length == 0) {
        // Unsigned: an offset past the source's end makes a length that no source holds.
        length = source.length() - offset;
        // The offset is exactly at the source's end, so there is nothing to write.
        if (length == 0)
            return;
    }
    self->buffer().writeByteArray(source, offset, length);
}

void ByteArray_writeBoolean(ByteArrayObject* self, bool value) { writeFixed<uint8_t>(self, value ? 1 : 0); }
// Keeps the low 8 bits, so 300 is stored as 44; writeShort keeps the low 16 in the same way.
void ByteArray_writeByte(ByteArrayObject* self, int32_t value) { writeFixed<uint8_t>(self, uint8_t(value)); }
void ByteArray_writeShort(ByteArrayObject* self, int32_t value) { writeFixed<uint16_t>(self, uint16_t(value)); }
void ByteArray_writeInt(ByteArrayObject* self, int32_t value) { writeFixed<uint32_t>(self, uint32_t(value)); }
void ByteArray_writeUnsignedInt(ByteArrayObject* self, uint32_t value) { writeFixed<uint32_t>(self, value); }
// Narrows to single precision first; the bits then travel as an integer, so the array's endianness
// applies to them.
void ByteArray_writeFloat(ByteArrayObject* self, double value)
{
    writeFixed<uint32_t>(self, std::bit_cast<uint32_t>(static_cast<float>(value)));
}
void ByteArray_writeDouble(ByteArrayObject* self, double value)
{
    writeFixed<uint64_t>(self, std::bit_cast<uint64_t>(value));
}

void ByteArray_writeMultiByte(ByteArrayObject* self, String* value, String* charSet)
{
    requireByteArrayArgument(self, value, "value");
    requireByteArrayArgument(self, charSet, "charSet");
    Toplevel* toplevel = self->toplevel();
    // The text is encoded completely into a temporary before the array is touched, so a failure
    // while encoding leaves the array unchanged.
    std::string bytes;
    toplevel->writeMultiByte(value, toplevel->codePageOfCharSet(charSet), bytes);
    self->buffer().write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void ByteArray_writeUTF(ByteArrayObject* self, String* value)
{
    requireByteArrayArgument(self, value, "value");
    self->buffer().writeUTF(value);
}

void ByteArray_writeUTFBytes(ByteArrayObject* self, String* value)
{
    requireByteArrayArgument(self, value, "value");
    self->buffer().writeUTFBytes(value);
}

bool ByteArray_readBoolean(ByteArrayObject* self) { return readFixed<uint8_t>(self) != 0; }
// The cast to a signed type extends the sign: byte FF reads as -1 here and as 255 in
// readUnsignedByte.
int32_t ByteArray_readByte(ByteArrayObject* self) { return int8_t(readFixed<uint8_t>(self)); }
uint32_t ByteArray_readUnsignedByte(ByteArrayObject* self) { return readFixed<uint8_t>(self); }
int32_t ByteArray_readShort(ByteArrayObject* self) { return int16_t(readFixed<uint16_t>(self)); }
uint32_t ByteArray_readUnsignedShort(ByteArrayObject* self) { return readFixed<uint16_t>(self); }
int32_t ByteArray_readInt(ByteArrayObject* self) { return int32_t(readFixed<uint32_t>(self)); }
uint32_t ByteArray_readUnsignedInt(ByteArrayObject* self) { return readFixed<uint32_t>(self); }
double ByteArray_readFloat(ByteArrayObject* self) { return std::bit_cast<float>(readFixed<uint32_t>(self)); }
double ByteArray_readDouble(ByteArrayObject* self) { return std::bit_cast<double>(readFixed<uint64_t>(self)); }

String* ByteArray_readMultiByte(ByteArrayObject* self, uint32_t length, String* charSet)
{
    requireByteArrayArgument(self, charSet, "charSet");
    ByteArrayBuffer& buffer = self->buffer();
    // Checked before the pointer is formed, since the decoder reads from the block directly.
    buffer.checkAvailable(length);
    Toplevel* toplevel = self->toplevel();
    uint32_t codePage = toplevel->codePageOfCharSet(charSet);
    // The code page can change how much of the requested length is read, so the position advances
    // by this count and not by the length.
    uint32_t consumed = Toplevel::multiByteReadLength(codePage, length);
    String* text = toplevel->readMultiByte(buffer.data() + buffer.position(), consumed, codePage);
    buffer.setPosition(buffer.position() + consumed);
    return text;
}

// The 16-bit length follows the array's endianness. From position 0, the big-endian bytes 00 03 61
// 62 63 give "abc" and leave the position at 5. The prefix is consumed before the text is checked,
// so a failed text check leaves the position after the prefix.
String* ByteArray_readUTF(ByteArrayObject* self) { return ByteArray_readUTFBytes(self, readFixed<uint16_t>(self)); }

String* ByteArray_readUTFBytes(ByteArrayObject* self, uint32_t length)
{
    ByteArrayBuffer& buffer = self->buffer();
    buffer.checkAvailable(length);
    const char* text = reinterpret_cast<const char*>(buffer.data() + buffer.position());
    uint32_t count = length;
    // A leading UTF-8 mark is skipped but still counts toward the length.
    if (count >= 3 && uint8_t(text[0]) == 0xEF && uint8_t(text[1]) == 0xBB && uint8_t(text[2]) == 0xBF) {
        text += 3;
        count -= 3;
    }
    uint32_t end = 0;
    // The text ends at the first zero byte, yet the position moves over the full length: for the 6
    // bytes EF BB BF 41 00 42 the result is "A" and the position advances by 6.
    while (end < count && text[end] != 0)
        ++end;
    String* result = self->core()->newStringUTF8(text, static_cast<int32_t>(end));
    buffer.setPosition(buffer.position() + length);
    return result;
}

uint32_t ByteArray_length_get(ByteArrayObject* self) { return self->buffer().length(); }
void ByteArray_length_set(ByteArrayObject* self, uint32_t value) { self->buffer().setLengthGrowing(value); }

void ByteArray_writeObject(ByteArrayObject* self, Atom object)
{
    ByteArrayBuffer& buffer = self->buffer();
    // The buffer serves as both input and output, so the cast picks the output side; readObject
    // picks the other. The encoding in force at the call is the one used.
    self->toplevel()->writeObject(buffer.objectEncoding(), static_cast<DataOutput*>(&buffer), object);
}

Atom ByteArray_readObject(ByteArrayObject* self)
{
    ByteArrayBuffer& buffer = self->buffer();
    return self->toplevel()->readObject(buffer.objectEncoding(), static_cast<DataInput*>(&buffer));
}

void ByteArray__compress(ByteArrayObject* self, String* algorithm)
{
    self->buffer().compress(algorithmNumber(self, algorithm));
}

void ByteArray__uncompress(ByteArrayObject* self, String* algorithm)
{
    self->buffer().uncompress(algorithmNumber(self, algorithm));
}

String* ByteArray__toString(ByteArrayObject* self) { return self->toText(); }

uint32_t ByteArray_bytesAvailable_get(ByteArrayObject* self) { return self->buffer().bytesAvailable(); }
uint32_t ByteArray_position_get(ByteArrayObject* self) { return self->buffer().position(); }
void ByteArray_position_set(ByteArrayObject* self, uint32_t offset) { self->buffer().setPosition(offset); }
uint32_t ByteArray_objectEncoding_get(ByteArrayObject* self) { return self->buffer().objectEncoding(); }

void ByteArray_objectEncoding_set(ByteArrayObject* self, uint32_t version)
{
    // Tested before storing, so a refused value leaves the encoding as it was.
    if (version != 0 && version != 3)
        self->toplevel()->throwArgumentError(kErrorParameterNotAccepted, "objectEncoding");
    self->buffer().setObjectEncoding(version);
}

String* ByteArray_endian_get(ByteArrayObject* self)
{
    return self->core()->internConstantString(self->buffer().isLittleEndian() ? "littleEndian" : "bigEndian");
}

// The accepted words are the ones the getter returns, matched exactly; another word throws and
// keeps the current order.
void ByteArray_endian_set(ByteArrayObject* self, String* type)
{
    requireByteArrayArgument(self, type, "endian");
    if (type->equalsLatin1("littleEndian"))
        self->buffer().setEndian(DataIOBase::kLittleEndian);
    else if (type->equalsLatin1("bigEndian"))
        self->buffer().setEndian(DataIOBase::kBigEndian);
    else
        self->toplevel()->throwArgumentError(kErrorParameterNotAccepted, "type");
}

void ByteArray_clear(ByteArrayObject* self)
{
    self->buffer().clear();
    self->buffer().setPosition(0);
}

// Returns the value found in the word, so the swap took place exactly when the result equals the
// expected value. The word is read and written in the machine's byte order, whatever the array's
// endianness.
int32_t ByteArray_atomicCompareAndSwapIntAt(
    ByteArrayObject* self, int32_t byteIndex, int32_t expectedValue, int32_t newValue)
{
    ByteArrayBuffer& buffer = self->buffer();
    uint32_t length = buffer.length();
    // A negative index becomes a huge unsigned number and fails the range test.
    auto index = static_cast<uint32_t>(byteIndex);
    // The length is tested first because length - 4 would wrap below 4. For length 12 the accepted
    // indexes are 0, 4 and 8; 6 is refused because the word would not be aligned.
    if (length < 4 || index > length - 4 || index % 4 != 0)
        self->toplevel()->throwRangeError(kErrorInvalidRange);
    auto* word = reinterpret_cast<int32_t*>(buffer.writableData() + index);
    std::atomic_ref<int32_t> atomicWord(*word);
    // On a mismatch the exchange overwrites this with the real content; on success it keeps the
    // expected value, which is what the word held. If the word is 5, expecting 5 and writing 9
    // stores 9 and returns 5; expecting 4 stores nothing and returns 5.
    int32_t found = expectedValue;
    // The strong form is needed: a spurious failure of the weak one would return the expected
    // value although nothing was stored.
    atomicWord.compare_exchange_strong(found, newValue, std::memory_order_seq_cst);
    return found;
}

int32_t ByteArray_atomicCompareAndSwapLength(ByteArrayObject* self, int32_t expectedLength, int32_t newLength)
{
    return self->buffer().compareAndSwapLength(expectedLength, newLength);
}

bool ByteArray_shareable_get(ByteArrayObject* self) { return self->buffer().isShareable(); }

void ByteArray_shareable_set(ByteArrayObject* self, bool newValue)
{
    ByteArrayBuffer& buffer = self->buffer();
    // The lock is tested before the value, so a locked buffer refuses false as well as true.
    if (buffer.isLockedByApi())
        self->toplevel()->throwArgumentError(kErrorSharedByteArrayRefused);
    // Sharing goes one way: false leaves the buffer as it is.
    if (newValue)
        buffer.setShareable(true);
}

} // namespace builtin::native

} // namespace mvmplus
