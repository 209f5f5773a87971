#pragma once

#include "runtime/vm/builtins/DataIOBase.h"

namespace mvmplus {

class ByteArrayBuffer;
class String;

// The writing side of a byte stream. A stream implements write; the typed writes are written once
// on top of it, in the stream's byte order.
class DataOutput : public virtual DataIOBase {
public:
    virtual void write(const void* source, uint32_t count) = 0;

    void writeBoolean(bool value);
    void writeU8(int32_t value);
    void writeU16(int32_t value);
    void writeU32(uint32_t value);
    void writeFloatBits(uint32_t bits);
    void writeDouble(double value);
    // UTF-8 behind a 16-bit length in stream order; RangeError 2006, writing nothing, when the
    // UTF-8 form is longer than 65535 bytes.
    void writeUTF(String* value);
    // The UTF-8 bytes of the string, without a length.
    void writeUTFBytes(String* value);
    // length bytes of source from offset (the rest of it when length is 0); RangeError 2006 when
    // the source holds fewer. The source's position is neither used nor changed.
    void writeByteArray(const ByteArrayBuffer& source, uint32_t offset, uint32_t length);
};

} // namespace mvmplus
