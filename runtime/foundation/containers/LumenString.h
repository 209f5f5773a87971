#pragma once

#include <cstdarg>
#include <cstdint>

namespace tapestry {

// The runtime's plain 8-bit string: a NUL-terminated byte buffer with a length and a capacity (which
// counts the NUL). Used for URLs, names, headers, log lines and settings.
//
// A string is in one of three states: with an own buffer; empty on the shared one-byte buffer "" (after
// an assignment of no bytes: length 0, capacity 1; never written or freed); or without a buffer
// (length 0, capacity 0). Appending to either empty state allocates. Buffers come from sysAlloc,
// zero-filled.
class LumenString {
public:
    // Without a buffer.
    LumenString() = default;
    explicit LumenString(const char* text);
    // A buffer of capacity zero bytes (none for 0).
    explicit LumenString(int32_t capacity);
    LumenString(const LumenString& other);
    LumenString& operator=(const LumenString& other);
    ~LumenString();

    // Stores the bytes before the first NUL, at most n of them (n = -1: the whole C string).
    void assign(const char* bytes, int32_t n);
    void assignCString(const char* text) { assign(text, -1); }
    // Copies other up to its first NUL; copying a string without a buffer leaves none.
    void copyFrom(const LumenString& other);

    void appendChar(char byte);
    // Appends up to n bytes of text, ending at its NUL.
    void appendBytes(const char* text, int32_t n);
    void appendCString(const char* text);
    // Digits "0"-"9" and "a"-"z" in a radix from 2 to 36 (other radixes append nothing); negative values
    // print with "-" in radix 10 and as their unsigned 32-bit bits in other radixes.
    void appendInt(int32_t value, int32_t radix);
    // The decimal text, preceded by "0"s up to width (the zeros come before a minus sign).
    void appendIntPadded(int32_t value, int32_t width);
    // The older scripting model's text of the number.
    void appendDouble(double value);
    void appendHexByte(uint8_t byte);
    void appendThreeChars(const char* bytes);
    // Letters and digits as they are, a space as "+" when spaceAsPlus, every other byte as "%XX". With a
    // content version above 5 and useCodePage 1 the UTF-8 text is first converted to Windows-1252.
    void appendEscaped(const char* text, int32_t contentVersion, bool spaceAsPlus, int32_t useCodePage);
    // The URL-encoded text as a new C string (sysAlloc), null for an empty string: every byte of a UTF-8
    // sequence of two or more bytes as "%XX"; with mode 1 also single bytes other than letters, digits,
    // "-" and ".".
    char* urlEncodeToCString(int32_t mode) const;

    // The format language: "%%", "%2" (int, two digits at least), "%3" (three bytes of a pointer),
    // "%b" (int: "t" or "f"), "%c" (int: its low byte), "%d" (int), "%f" (double), "%p" (int: "0x" and
    // hexadecimal), "%x" (int: hexadecimal), "%s" (C string). Any other directive prints nothing and
    // takes no argument; a "%" at the end stops.
    void format(const char* format, ...);
    void appendFormat(const char* format, ...);
    void appendFormatArgs(const char* format, va_list arguments);

    // Shortens the string to n bytes when n is below the length (a negative n does nothing).
    void truncate(int32_t n);
    // The bytes first to last inclusive (last -1: to the end); out of range gives a string without buffer.
    LumenString substring(int32_t first, int32_t last) const;
    // The byte at index as a signed 8-bit value; NaN out of range.
    double charCodeAt(int32_t index) const;

    bool equals(const LumenString& other) const;
    bool equalsCString(const char* text) const;
    // The order of sorted maps keyed by strings; a string without buffer sorts before non-empty ones.
    bool lessThan(const LumenString& other) const;

    void toLowerAscii();
    void toUpperAscii();

    const char* buffer() const { return m_buffer; }
    int32_t length() const { return m_length; }
    int32_t capacity() const { return m_capacity; }
    bool hasBuffer() const { return m_buffer; }
    bool usesSharedEmptyBuffer() const;

private:
    void freeBuffer();
    void clear();
    // Reallocates unless length + fitExtra < capacity. The new capacity is length + growExtra + 257 while
    // the capacity is below 1024, else length + growExtra + 1 + capacity / 2: a single byte grows with
    // growExtra 0, k bytes with k.
    void growUnlessFits(int64_t fitExtra, int64_t growExtra);

    char* m_buffer = nullptr;
    int32_t m_length = 0;
    int32_t m_capacity = 0;
};

} // namespace tapestry
