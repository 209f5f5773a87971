#pragma once

#include <cstdint>

namespace mvmplus {

class Toplevel;

// The settings every byte stream shares between its reading and its writing side: the object
// encoding of readObject/writeObject (0 = AMF0, 3 = AMF3) and the byte order of multi-byte values
// (0 = big-endian, the default; 1 = little-endian; any other value counts as big-endian).
class DataIOBase {
public:
    static constexpr uint32_t kBigEndian = 0;
    static constexpr uint32_t kLittleEndian = 1;

    virtual ~DataIOBase() = default;
    // The toplevel that raises the streams' errors and makes their strings.
    virtual Toplevel* toplevel() const = 0;

    uint32_t objectEncoding() const { return m_objectEncoding; }
    void setObjectEncoding(uint32_t encoding) { m_objectEncoding = encoding; }
    uint32_t endian() const { return m_endian; }
    void setEndian(uint32_t endian) { m_endian = endian; }
    bool isLittleEndian() const { return m_endian == kLittleEndian; }

private:
    uint32_t m_objectEncoding = 3;
    uint32_t m_endian = kBigEndian;
};

// The error routines of the stream classes: EOFError 2030, MemoryError 1000 and RangeError 2006
// raised through the stream's toplevel.
[[noreturn]] void throwEndOfFile(const DataIOBase& stream);
[[noreturn]] void throwStreamOutOfMemory(const DataIOBase& stream);
[[noreturn]] void throwStreamRangeError(const DataIOBase& stream);

} // namespace mvmplus
