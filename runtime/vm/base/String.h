#pragma once

#include "runtime/foundation/memory/GCObject.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/vm/base/Atom.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace mvmplus {

class MvmCore;
class String;

// What string creation needs of the VM core that owns a collector: the shared empty string and
// one-unit strings for the units 0-127, and the running code's compatibility flags. The core is
// this object (it derives from it) and installs itself as its collector's string context; until the
// shared strings exist, creation makes new strings every time. A root of its collector: the shared
// strings are held with counted references.
class StringContext : public tbgc::GCRoot {
public:
    static constexpr int32_t kSharedCharCount = 128;

    explicit StringContext(tbgc::GC* gc);
    ~StringContext() override;

    // The context of the collector that holds an object, or null.
    static StringContext* of(tbgc::GC* gc);

    // Makes the empty string and the 128 one-unit strings; the shortcuts of string creation are
    // active from then on.
    void createSharedStrings();
    String* emptyString() const { return m_emptyString; }
    // The shared string of a unit below 128, or null before the shared strings exist.
    String* charString(uint32_t unit) const { return m_emptyString && unit < 128 ? m_charStrings[unit] : nullptr; }

    // The compatibility flags of the running code (CompatibilityFlags.h; kCompatibilityLaxUtf8: long
    // UTF-8 forms are decoded).
    virtual uint32_t currentCompatibilityFlags() const { return 0; }
    // The VM core this context is, or null.
    virtual MvmCore* owningCore() { return nullptr; }

protected:
    // A core makes the shared strings itself (interned): the one-unit strings first, then the
    // empty string, which turns the shortcuts on.
    void setCharString(uint32_t unit, String* string);
    void setEmptyString(String* string);

private:
    tbgc::GC* m_collector;
    String* m_emptyString = nullptr;
    String* m_charStrings[kSharedCharCount] = {};
};

// The immutable string of the VM. Code units are 8-bit Latin-1 or 16-bit UTF-16, chosen at
// creation. A dynamic string owns a collected buffer, possibly with spare units at its end that
// in-place appends use; a static string points at units it does not own; a dependent string is a
// substring of its master's buffer (the master is never dependent itself). Reference counted.
class String : public tbgc::RCObject {
public:
    enum Width : int32_t { k8Bit = 0, k16Bit = 1 };
    enum Kind : uint32_t { kDynamic = 0, kStatic = 1, kDependent = 2 };

    // The flag word.
    static constexpr uint32_t kWidthMask = 1;
    static constexpr uint32_t kKindShift = 1;
    static constexpr uint32_t kKindMask = 6;
    static constexpr uint32_t kAsciiFlag = 1u << 3;
    static constexpr uint32_t kInternedFlag = 1u << 4;
    static constexpr uint32_t kNotIndexFlag = 1u << 5;
    static constexpr uint32_t kNotUintFlag = 1u << 6;
    static constexpr uint32_t kIndexCachedFlag = 1u << 7;
    static constexpr uint32_t kUintCachedFlag = 1u << 8;
    static constexpr uint32_t kFreeShift = 9;
    static constexpr uint32_t kMaxFree = 0x7fffff;
    // The largest spare capacity a concatenation asks for, in units.
    static constexpr int32_t kMaxAppendSpare = 0x3fffff;

    // A dynamic string with a buffer of (length + spare) units; the free count records every unit
    // of the buffer's block past the length. Units are copied from `source` when given. When the
    // buffer cannot be had, it is asked for again with at most 16 KB of spare room, and the
    // collector's out-of-memory handling applies. Sizes past the 32-bit limits stop the process.
    static String* createDynamic(
        tbgc::GC* gc, const void* source, int32_t length, int32_t width, bool ascii, int32_t spare);
    // A static string over units the caller keeps unchanged while the string lives.
    static String* createStatic(tbgc::GC* gc, const void* units, int32_t length, int32_t width, bool ascii);

    ~String() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;
    virtual Atom toAtom() const { return reinterpret_cast<Atom>(this) | kAtomString; }
    // The object's own size, plus its buffer's for a dynamic string.
    virtual uint64_t bytesUsed() const;
    // The memory visitor's hook for dynamic property tables: a string has none.
    virtual void visitDynamicTable(void* visitor) const;

    // ---- representation ----
    int32_t length() const { return m_length; }
    bool isEmpty() const { return m_length == 0; }
    int32_t width() const { return static_cast<int32_t>(m_flags & kWidthMask); }
    bool is8Bit() const { return !(m_flags & kWidthMask); }
    Kind kind() const { return static_cast<Kind>((m_flags & kKindMask) >> kKindShift); }
    bool isDynamic() const { return kind() == kDynamic; }
    bool isStatic() const { return kind() == kStatic; }
    bool isDependent() const { return kind() == kDependent; }
    bool isAscii() const { return m_flags & kAsciiFlag; }
    bool isInterned() const { return m_flags & kInternedFlag; }
    // Set by the core's intern table only.
    void setInterned() { m_flags |= kInternedFlag; }
    // Records that an 8-bit string holds only ASCII.
    void noteAscii()
    {
        if (is8Bit())
            m_flags |= kAsciiFlag;
    }
    uint32_t flags() const { return m_flags; }
    // Free units at the end of a dynamic string's buffer.
    int32_t freeCount() const { return static_cast<int32_t>(m_flags >> kFreeShift); }
    // Units of a dynamic string's buffer (its block size shifted by the width); 0 otherwise.
    int32_t bufferCapacity() const;
    // The master of a dependent string, else null.
    String* masterString() const { return isDependent() ? reinterpret_cast<String*>(m_master) : nullptr; }
    // The first code unit (through the master for dependent strings): uint8_t or char16_t units.
    const void* units() const;
    const uint8_t* units8() const { return static_cast<const uint8_t*>(units()); }
    const char16_t* units16() const { return static_cast<const char16_t*>(units()); }

    // ---- access and comparison ----
    char16_t charCodeAtUnchecked(int32_t index) const { return is8Bit() ? units8()[index] : units16()[index]; }
    bool equals(const String* other) const;
    bool equalsLatin1(const char* chars, int32_t count = -1) const;
    bool equalsUTF16(const char16_t* units, int32_t count) const;
    // The ordering of this string against other[start, start + length): 0 equal, the difference of
    // the first differing units (other's minus this), else by length (1: the other is longer).
    int32_t compareWithSubstring(const String* other, int32_t start, int32_t length) const;
    int32_t hashCode() const;

    // ---- search ----
    int32_t indexOf(const String* other, int32_t start = 0) const;
    int32_t lastIndexOf(const String* other, int32_t start = 0x7fffffff) const;
    int32_t indexOfLatin1(const char* chars, int32_t count, int32_t start, int32_t end) const;
    int32_t indexOfCharCode(char16_t unit, int32_t start, int32_t end) const;
    bool matchesLatin1At(const char* chars, int32_t count, int32_t position) const;
    bool matchesLatin1IgnoringCaseAt(const char* chars, int32_t count, int32_t position) const;
    // Every unit is tab, line feed, carriage return or space (true for the empty string).
    bool isWhitespace() const;

    // ---- derived strings ----
    String* append(String* other);
    // This string followed by count units of the given width. Appends in place into the master's
    // spare room when this string ends exactly at the used end of the buffer; copies otherwise.
    String* appendChars(const void* chars, int32_t count, int32_t charWidth);
    String* substring(int32_t start, int32_t end);
    String* substr(int32_t start, int32_t length);
    String* slice(int32_t start, int32_t end);
    String* toUpperCase();
    String* toLowerCase();
    // Gives the string a private buffer with its units (dependent and static strings).
    void makeDynamic();
    // makeDynamic for a dependent string, or for a static one whose units lie in [start, start + length).
    void detachFromBuffer(const void* start, size_t length);

    // ---- numbers ----
    // True and the value when the text is a canonical unsigned 32-bit decimal number.
    bool parseUint(uint32_t& value);
    // The integer atom of a canonical array index below 2^28, else 0.
    Atom getIntAtom();
    // ToNumber of the text.
    double toNumber() const;

    // A copy made in another collector (forced 16-bit for 16-bit text).
    String* copyToCollector(tbgc::GC* gc) const;

private:
    String(const void* buffer, int32_t length, uint32_t flags);
    static String* newDependent(String* master, size_t byteOffset, int32_t length, uint32_t flags);
    String* sharedStringFor(int32_t start, int32_t count) const;
    void setFreeCount(int32_t count)
    {
        m_flags = (m_flags & ((1u << kFreeShift) - 1)) | (uint32_t(count) << kFreeShift);
    }
    template <typename Digits> bool scanDecimal(uint32_t& value) const;

    // Dynamic and static strings: the first unit. Dependent strings: byte offset into the master's buffer.
    uintptr_t m_buffer;
    // Dependent strings: the master (a counted reference); else 0 or a cached number (flag 7 or 8).
    uintptr_t m_master = 0;
    int32_t m_length;
    uint32_t m_flags;
};

// ---- creation ----

// The length of a C string; lengths past a signed 32-bit value stop the process.
int32_t checkedStrlen(const char* chars);
// Units before the terminating 0 unit.
int32_t utf16Length(const char16_t* units);

// 8-bit text (length -1: up to the terminating 0). Width 0 or -1 makes an 8-bit string (static
// over the caller's bytes when isStatic), any other width a 16-bit copy.
String* newStringLatin1(tbgc::GC* gc, const char* chars, int32_t length = -1, int32_t width = 0, bool isStatic = false);
// UTF-16 text. Width mode -1 chooses, 0 demands 8-bit (null when the text is wider), 1 forces
// 16-bit. Strict: a high surrogate without its low one gives null.
String* stringFromUtf16(tbgc::GC* gc, const char16_t* units, int32_t length, int32_t widthMode = -1,
    bool isStatic = false, bool strict = false);
// UTF-8 text: Latin-1 up to U+00FE is stored 8-bit. Strict: invalid sequences give null;
// otherwise an invalid byte stands for itself.
String* stringFromUtf8(tbgc::GC* gc, const uint8_t* bytes, int32_t length, int32_t widthMode = -1,
    bool isStatic = false, bool strict = false);

// ---- comparison and hashing ----
bool stringsEqual(const String* a, const String* b);
// a + b; a null or empty a gives b.
String* concatStrings(String* a, String* b);
// The string hash over 8-bit text (count -1: up to the 0), 16-bit text, and the decimal digits of a number.
int32_t hashLatin1(const char* chars, int32_t count = -1);
int32_t hashUTF16(const char16_t* units, int32_t count);
int32_t hashUint(uint32_t value);
// makeDynamic for a dependent string much shorter than its master (24 units less for 8-bit
// strings, 12 for 16-bit ones): an interned name never keeps a large master alive.
void makeIndependentIfWasteful(String* string);

// ---- 0-terminated copies ----

// The string as 0-terminated UTF-8 (lone surrogates as U+FFFD) in a collected block; a null or
// empty string shares one static empty buffer. Do not keep the pointer past the buffer's life.
class Utf8StringBuffer {
public:
    explicit Utf8StringBuffer(String* string);
    ~Utf8StringBuffer();
    Utf8StringBuffer(const Utf8StringBuffer&) = delete;
    Utf8StringBuffer& operator=(const Utf8StringBuffer&) = delete;
    const char* data() const { return m_data; }
    int32_t length() const { return m_length; }

private:
    char* m_data;
    int32_t m_length = 0;
};

// The string's text as UTF-8 (lone surrogates as U+FFFD); empty for a null string.
std::string utf8Text(const String* string);

// The string as 0-terminated 16-bit units in a collected block.
class Utf16StringBuffer {
public:
    explicit Utf16StringBuffer(String* string);
    ~Utf16StringBuffer();
    Utf16StringBuffer(const Utf16StringBuffer&) = delete;
    Utf16StringBuffer& operator=(const Utf16StringBuffer&) = delete;
    const char16_t* data() const { return m_data; }
    int32_t length() const { return m_length; }

private:
    char16_t* m_data;
    int32_t m_length = 0;
};

} // namespace mvmplus
