/*
 * Implements a byte buffer that either owns its block or wraps one supplied by the caller. The
 * first assign fixes the storage and its flags, and setLength then decides from those flags
 * whether the length may change. The append methods go through appendZeros to setLength, then
 * write over the new tail. Growth can move the block, so pointers into it do not outlast an
 * append.
 */
#include "runtime/rtmfp/DataBuffer.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/memory/RuntimeMalloc.h"

#include <cstdlib>
#include <cstring>

namespace tapestry {

uint32_t hashBytes(const uint8_t* bytes, uint32_t n)
{
    uint32_t h = 0;
    if (!bytes)
        return 0;
    // Bytes are added as signed values, so 0x80 and above subtract: 01 FF hashes to 1 * 65587 - 1
    // = 65586. Reading them as unsigned would change the hash.
    for (uint32_t i = 0; i < n; ++i)
        h = h * 65587u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bytes[i])));
    return h;
}

DataBuffer::DataBuffer(const void* data, uint32_t length, uint32_t mode)
{
    if (!assign(data, length, mode))
        std::abort();
}

DataBuffer::~DataBuffer()
{
    if (m_data && (m_flags & kOwns))
        tbgc::runtimeFree(m_data);
}

bool DataBuffer::assign(const void* data, uint32_t length, uint32_t mode)
{
    // Storage is set once; a buffer that already has some refuses another assign.
    if (m_data)
        return false;
    uint8_t flags = 0;
    if (mode & kBorrow) {
        if (!data)
            return false;
        // The pointer is kept, not copied, so the block must outlive the buffer. With kOwn the
        // destructor frees it through runtimeFree, so it must come from that allocator.
        m_data = static_cast<uint8_t*>(const_cast<void*>(data));
    } else {
        m_data = static_cast<uint8_t*>(tbgc::runtimeCalloc(length ? length : 1, 1));
        if (data && length)
            std::memcpy(m_data, data, length);
        flags = kOwns | kGrowable;
    }
    if (mode & kOwn)
        flags |= kOwns;
    if (mode & kGrow)
        flags |= kGrowable;
    if (mode & kLimit)
        flags |= kLimited;
    m_flags = flags;
    m_length = length;
    // For a limited buffer this is a lasting ceiling: one assigned 100 bytes can shrink to 40 and
    // return to 100, but 101 fails.
    m_capacity = length;
    return true;
}

bool DataBuffer::setLength(uint32_t n)
{
    if (!m_data)
        return assign(nullptr, n, 0);
    if ((m_flags & kLimited) && m_capacity < n)
        return false;
    if (m_flags & kGrowable) {
        if (m_length < n) {
            // The result goes to a separate pointer so that a failed reallocation leaves the old
            // block and length intact.
            auto* grown = static_cast<uint8_t*>(tbgc::runtimeRealloc(m_data, n));
            if (!grown)
                return false;
            std::memset(grown + m_length, 0, n - m_length);
            m_data = grown;
        }
    } else if (n > m_capacity) {
        // A view or an adopted block cannot be lengthened past the storage it wraps.
        return false;
    }
    m_length = n;
    return true;
}

bool DataBuffer::appendZeros(uint32_t n)
{
    if (n > UINT32_MAX - m_length)
        return false;
    return setLength(m_length + n);
}

bool DataBuffer::append(const void* src, uint32_t n)
{
    uint32_t old = m_length;
    if (!appendZeros(n))
        return false;
    if (src && n)
        std::memcpy(m_data + old, src, n);
    return true;
}

bool DataBuffer::appendBuffer(const DataBuffer* other)
{
    if (!other)
        return false;
    // Self-append has its own path because growth may move the block, leaving a source pointer
    // taken beforehand dangling. Here m_data is read after the growth.
    if (other == this) {
        uint32_t n = m_length;
        if (!appendZeros(n))
            return false;
        if (n)
            std::memcpy(m_data + n, m_data, n);
        return true;
    }
    return append(other->m_data, other->m_length);
}

bool DataBuffer::appendFromHex(const char* text)
{
    // Null text adds nothing and succeeds, while an odd number of digits fails.
    if (!text)
        return true;
    size_t chars = std::strlen(text);
    if (chars % 2 || chars / 2 > UINT32_MAX)
        return false;
    uint32_t old = m_length;
    uint32_t n = static_cast<uint32_t>(chars / 2);
    if (!appendZeros(n))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        int32_t high = hexDigitValue(static_cast<uint8_t>(text[2 * i]));
        int32_t low = hexDigitValue(static_cast<uint8_t>(text[2 * i + 1]));
        if (high < 0 || low < 0) {
            // A bad digit restores the old length, so no half-decoded bytes remain.
            setLength(old);
            return false;
        }
        m_data[old + i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

bool DataBuffer::appendHex(const uint8_t* bytes, uint32_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    // Dividing the remaining room by two keeps both 2 * count and the new total within 32 bits.
    if (count > (UINT32_MAX - m_length) / 2)
        return false;
    uint32_t old = m_length;
    if (!appendZeros(2 * count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // A null source writes "00" for each byte; 0x3F becomes "3f". No terminator is added.
        uint8_t b = bytes ? bytes[i] : 0;
        m_data[old + 2 * i] = static_cast<uint8_t>(kDigits[b >> 4]);
        m_data[old + 2 * i + 1] = static_cast<uint8_t>(kDigits[b & 0x0F]);
    }
    return true;
}

bool DataBuffer::appendHexOf(const DataBuffer* other)
{
    if (!other)
        return false;
    if (other == this) {
        // The copy keeps the source bytes in place while this buffer grows.
        DataBuffer copy(m_data, m_length, 0);
        return appendHex(copy.m_data, copy.m_length);
    }
    return appendHex(other->m_data, other->m_length);
}

int DataBuffer::compare(const void* data, uint32_t n) const
{
    // Null bytes with a length sort before this buffer, whereas a null DataBuffer in the overload
    // below sorts after it.
    if (!data && n)
        return 1;
    uint32_t common = m_length < n ? m_length : n;
    if (common) {
        int diff = std::memcmp(m_data, data, common);
        if (diff)
            return diff < 0 ? -1 : 1;
    }
    // With an equal common part the shorter one sorts first, so "ab" against "abc" gives -1.
    if (m_length == n)
        return 0;
    return m_length < n ? -1 : 1;
}

int DataBuffer::compare(const DataBuffer* other) const
{
    if (!other)
        return -1;
    return compare(other->m_data, other->m_length);
}

} // namespace tapestry
