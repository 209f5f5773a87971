#pragma once

#include "runtime/vm/builtins/DataIOBase.h"

namespace mvmplus {

class ByteArrayBuffer;
class String;

// The reading side of a byte stream. A stream implements bytesAvailable and read (which raises
// EOFError 2030 when fewer bytes are available); the typed reads are written once on top of them,
// in the stream's byte order.
class DataInput : public virtual DataIOBase {
public:
    virtual uint32_t bytesAvailable() const = 0;
    virtual void read(void* destination, uint32_t count) = 0;

    bool readBoolean();
    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();
    uint32_t readFloatBits();
    double readDouble();
    // EOFError 2030 when fewer than count bytes are available.
    void checkAvailable(uint32_t count) const;
    // count bytes as UTF-8: a leading byte-order mark is skipped, the text ends at its first zero
    // byte, and all count bytes are consumed.
    String* readUTFBytes(uint32_t count);
    // A 16-bit length in stream order, then readUTFBytes of that length.
    String* readUTF();
    // readBytes into target at offset: length bytes, or all available ones when length is 0. The
    // target grows to hold them; its position is not changed.
    void readByteArray(ByteArrayBuffer& target, uint32_t offset, uint32_t length);
};

} // namespace mvmplus
