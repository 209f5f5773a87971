/*
 * Builds and compares byte strings in a buffer that ends with a NUL whenever there is one. The
 * appending methods end in appendChar or appendBytes, which call growUnlessFits before they write;
 * formatting walks its format string and hands each directive to one of them. Assignment measures
 * its source first, replaces a buffer that is too small with one of exact size, and puts empty
 * text on the shared buffer. Comparing and copying stop at the first NUL while the length counts
 * every appended byte, so the two disagree once a NUL byte has been appended.
 */
#include "runtime/foundation/containers/LumenString.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/foundation/containers/RuntimeServices.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <cstring>

namespace tapestry {

namespace {

// The shared empty buffer. Nothing writes to it: a string on it has capacity 1, so every append
// reallocates first.
char s_emptyBuffer[1] = { 0 };

constexpr int32_t kSmallCapacity = 1024;
constexpr int32_t kSmallGrowth = 257;

char* allocateZeroed(int64_t bytes)
{
    return static_cast<char*>(tbgc::sysAlloc(static_cast<size_t>(bytes), tbgc::kSysAllocZero));
}

bool isAsciiAlphanumeric(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Maps the text in place by XOR up to its first NUL; a zero table entry leaves its byte alone. The
// shared empty buffer starts with that NUL, so the loop never writes to it.
void applyXorTable(char* buffer, const std::array<uint8_t, 256>& table)
{
    if (!buffer)
        return;
    for (char* at = buffer; *at; ++at) {
        uint8_t c = static_cast<uint8_t>(*at);
        if (table[c])
            *at = static_cast<char>(c ^ table[c]);
    }
}

} // namespace

LumenString::LumenString(const char* text) { assign(text, -1); }

LumenString::LumenString(int32_t capacity)
{
    if (capacity <= 0)
        return;
    // The length stays 0, and the zero fill makes the new buffer read as "" at once.
    m_buffer = allocateZeroed(capacity);
    m_capacity = capacity;
}

LumenString::LumenString(const LumenString& other) { copyFrom(other); }

LumenString& LumenString::operator=(const LumenString& other)
{
    copyFrom(other);
    return *this;
}

LumenString::~LumenString() { clear(); }

bool LumenString::usesSharedEmptyBuffer() const { return m_buffer == s_emptyBuffer; }

void LumenString::freeBuffer()
{
    // The shared buffer is static storage, so it must never reach sysFree.
    if (m_buffer && m_buffer != s_emptyBuffer)
        tbgc::sysFree(m_buffer);
}

void LumenString::clear()
{
    freeBuffer();
    m_buffer = nullptr;
    m_length = 0;
    m_capacity = 0;
}

void LumenString::assign(const char* bytes, int32_t n)
{
    int32_t count = 0;
    // Negative counts other than -1 fall through both tests and store the empty string, as a null
    // pointer does.
    if (bytes && n == -1)
        count = static_cast<int32_t>(std::strlen(bytes));
    else if (bytes && n > 0)
        count = static_cast<int32_t>(strnlen(bytes, static_cast<size_t>(n)));
    // Empty text gives up an own buffer whatever its capacity, so the next append allocates again.
    if (!count) {
        freeBuffer();
        m_buffer = s_emptyBuffer;
        m_length = 0;
        m_capacity = 1;
        return;
    }
    // The test is >= because the NUL needs a byte as well: 5 bytes do not fit capacity 5 and get a
    // buffer of 6. Bytes from this string's own buffer cannot come here, since their count is at
    // most the length, which is below the capacity; so the source is not freed before it is
    // copied.
    if (count >= m_capacity) {
        freeBuffer();
        m_buffer = allocateZeroed(int64_t(count) + 1);
        m_capacity = count + 1;
    }
    // The bytes may lie in this string's own buffer.
    std::memmove(m_buffer, bytes, static_cast<size_t>(count));
    m_length = count;
    m_buffer[count] = 0;
}

void LumenString::copyFrom(const LumenString& other)
{
    if (&other == this)
        return;
    if (other.m_buffer)
        assign(other.m_buffer, -1);
    else
        clear();
}

void LumenString::growUnlessFits(int64_t fitExtra, int64_t growExtra)
{
    // For one byte at capacity 0 the new capacity is 0 + 0 + 257 = 257. At length 1023 and
    // capacity 1024 it is 1023 + 0 + 1 + 512 = 1536, so large strings grow by about half and long
    // runs of appendChar copy seldom. The sum is taken in 64 bits so that the limit test below
    // sees the true size.
    if (m_length + fitExtra < m_capacity)
        return;
    int64_t capacity
        = m_capacity < kSmallCapacity ? m_length + growExtra + kSmallGrowth : m_length + growExtra + 1 + m_capacity / 2;
    if (capacity > INT32_MAX)
        tbgc::abortTooLarge();
    char* buffer = allocateZeroed(capacity);
    // Copies the NUL too, which also works from the shared one-byte buffer. The old buffer can be
    // freed only after this.
    if (m_buffer)
        std::memcpy(buffer, m_buffer, static_cast<size_t>(m_length) + 1);
    freeBuffer();
    m_buffer = buffer;
    m_capacity = static_cast<int32_t>(capacity);
}

void LumenString::appendChar(char byte)
{
    growUnlessFits(1, 0);
    m_buffer[m_length++] = byte;
    m_buffer[m_length] = 0;
}

void LumenString::appendBytes(const char* text, int32_t n)
{
    if (!text || n <= 0)
        return;
    // Bounded by n, so text needs no NUL when it has at least n readable bytes.
    int32_t count = static_cast<int32_t>(strnlen(text, static_cast<size_t>(n)));
    if (!count)
        return;
    growUnlessFits(int64_t(count) + 1, count);
    std::memcpy(m_buffer + m_length, text, static_cast<size_t>(count));
    m_length += count;
    m_buffer[m_length] = 0;
}

void LumenString::appendCString(const char* text)
{
    if (text)
        appendBytes(text, INT32_MAX);
}

void LumenString::appendInt(int32_t value, int32_t radix)
{
    if (radix < 2 || radix > 36)
        return;
    if (!value) {
        appendChar('0');
        return;
    }
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (radix == 10 && value < 0) {
        appendChar('-');
        // Negating as unsigned also works for the smallest value: -2147483648 becomes 2147483648,
        // which int32_t cannot hold.
        magnitude = 0u - magnitude;
    }
    // Radix 2 needs the most room, 32 digits for 32 bits. The digits come out lowest first, so the
    // loop at the end appends them backwards.
    char digits[33];
    int32_t count = 0;
    for (; magnitude; magnitude /= static_cast<uint32_t>(radix))
        digits[count++] = "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % static_cast<uint32_t>(radix)];
    while (count)
        appendChar(digits[--count]);
}

void LumenString::appendIntPadded(int32_t value, int32_t width)
{
    LumenString digits;
    digits.appendInt(value, 10);
    // The sign counts toward the width: -5 at width 4 gives "00-5". Text that is already wide
    // enough is not cut.
    for (int32_t padding = width - digits.length(); padding > 0; --padding)
        appendChar('0');
    appendCString(digits.buffer());
}

void LumenString::appendDouble(double value)
{
    char* text = numberToStringService(value);
    if (!text)
        return;
    appendCString(text);
    tbgc::sysFree(text);
}

void LumenString::appendHexByte(uint8_t byte)
{
    appendChar(hexDigitChar(byte >> 4));
    appendChar(hexDigitChar(byte));
}

void LumenString::appendThreeChars(const char* bytes)
{
    if (!bytes)
        return;
    // No byte is tested for NUL, so the pointer must have three readable bytes.
    appendChar(bytes[0]);
    appendChar(bytes[1]);
    appendChar(bytes[2]);
}

void LumenString::appendEscaped(const char* text, int32_t contentVersion, bool spaceAsPlus, int32_t useCodePage)
{
    if (!text)
        return;
    char* converted = contentVersion > 5 && useCodePage == 1 ? utf8ToWindows1252(text) : nullptr;
    // Falls back to the unconverted text when the conversion yields null.
    for (const char* at = converted ? converted : text; *at; ++at) {
        uint8_t c = static_cast<uint8_t>(*at);
        if (isAsciiAlphanumeric(c)) {
            appendChar(static_cast<char>(c));
        } else if (c == ' ' && spaceAsPlus) {
            appendChar('+');
        } else {
            appendChar('%');
            appendHexByte(c);
        }
    }
    if (converted)
        tbgc::sysFree(converted);
}

char* LumenString::urlEncodeToCString(int32_t mode) const
{
    if (!m_length)
        return nullptr;
    LumenString encoded;
    for (int32_t i = 0; i < m_length;) {
        uint8_t lead = static_cast<uint8_t>(m_buffer[i]);
        int32_t sequence = utf8SequenceLength(lead);
        if (sequence >= 2) {
            // A sequence cut short by the end of the string stops the encoding; what was encoded
            // before it is still returned.
            if (i + sequence > m_length)
                break;
            for (int32_t k = 0; k < sequence; ++k) {
                encoded.appendChar('%');
                encoded.appendHexByte(static_cast<uint8_t>(m_buffer[i + k]));
            }
        } else if (mode == 1 && !isAsciiAlphanumeric(lead) && lead != '-' && lead != '.') {
            encoded.appendChar('%');
            encoded.appendHexByte(lead);
        } else {
            encoded.appendChar(static_cast<char>(lead));
        }
        i += sequence;
    }
    // The result has no buffer when the very first sequence was cut short; the caller then gets ""
    // and not null.
    return duplicateCString(encoded.m_buffer ? encoded.m_buffer : "");
}

void LumenString::format(const char* format, ...)
{
    // The old buffer is freed before the arguments are read, so no argument may point into this
    // string.
    clear();
    va_list arguments;
    va_start(arguments, format);
    appendFormatArgs(format, arguments);
    va_end(arguments);
}

void LumenString::appendFormat(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    appendFormatArgs(format, arguments);
    va_end(arguments);
}

void LumenString::appendFormatArgs(const char* format, va_list arguments)
{
    if (!format)
        return;
    for (const char* at = format; *at; ++at) {
        if (*at != '%') {
            appendChar(*at);
            continue;
        }
        char directive = *++at;
        switch (directive) {
        // A "%" was the last character and at now stands on the NUL; going on would step past the
        // end of the format.
        case 0:
            return;
        case '%':
            appendChar('%');
            break;
        case '2':
            appendIntPadded(va_arg(arguments, int), 2);
            break;
        case '3':
            appendThreeChars(va_arg(arguments, const char*));
            break;
        case 'b':
            appendChar(va_arg(arguments, int) ? 't' : 'f');
            break;
        case 'c':
            appendChar(static_cast<char>(va_arg(arguments, int)));
            break;
        case 'd':
            appendInt(va_arg(arguments, int), 10);
            break;
        case 'f':
            appendDouble(va_arg(arguments, double));
            break;
        case 'p':
            appendCString("0x");
            appendInt(va_arg(arguments, int), 16);
            break;
        case 'x':
            appendInt(va_arg(arguments, int), 16);
            break;
        case 's':
            appendCString(va_arg(arguments, const char*));
            break;
        // The directive's character is dropped and no argument is taken, so later directives still
        // match their arguments.
        default:
            break;
        }
    }
}

void LumenString::truncate(int32_t n)
{
    // As unsigned, a negative n becomes huge and returns here. A length of 0 returns for every n,
    // so neither a null nor the shared buffer is written below.
    if (static_cast<uint32_t>(n) >= static_cast<uint32_t>(m_length))
        return;
    m_buffer[n] = 0;
    m_length = n;
}

LumenString LumenString::substring(int32_t first, int32_t last) const
{
    LumenString result;
    // For an empty string this leaves last at -1, and the range test below rejects every first.
    if (last == -1)
        last = m_length - 1;
    if (first < 0 || first >= m_length || last < first || last >= m_length)
        return result;
    // Both ends are included: 1 to 3 of "hello" takes 3 bytes, "ell".
    result.assign(m_buffer + first, last - first + 1);
    return result;
}

double LumenString::charCodeAt(int32_t index) const
{
    if (index < 0 || index >= m_length)
        return makeNaN();
    // Bytes from 0x80 up come out negative: 0xE9 gives -23.
    return static_cast<double>(static_cast<int8_t>(m_buffer[index]));
}

bool LumenString::equals(const LumenString& other) const
{
    if (&other == this)
        return true;
    if (m_buffer && other.m_buffer)
        return std::strcmp(m_buffer, other.m_buffer) == 0;
    // A string without a buffer equals another such string but not "", although both have length
    // 0.
    return !m_buffer && !other.m_buffer;
}

bool LumenString::equalsCString(const char* text) const
{
    if (text == m_buffer)
        return true;
    return text && m_buffer && std::strcmp(m_buffer, text) == 0;
}

bool LumenString::lessThan(const LumenString& other) const
{
    if (&other == this)
        return false;
    if (m_buffer && other.m_buffer)
        return std::strcmp(m_buffer, other.m_buffer) < 0;
    // Against "" this is false, and so is the reverse, so a sorted map treats "" and a string
    // without a buffer as the same key even though equals tells them apart.
    if (!m_buffer)
        return other.m_buffer && other.m_buffer[0];
    return false;
}

void LumenString::toLowerAscii() { applyXorTable(m_buffer, kToLowerXor); }

void LumenString::toUpperAscii() { applyXorTable(m_buffer, kToUpperXor); }

} // namespace tapestry
