#pragma once

#include "runtime/foundation/memory/GCObject.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tapestry {

// A string of the older model: collected UTF-16 text (NUL-terminated, kept after the record), its
// length in units, a flag for text made for content of version 5 or lower, the cached UTF-8 form
// (made on first request), and, once interned, its folded twin (the interned lower-cased text: the
// string itself when its units are all below 128 and include no upper-case letter) and its value
// as an array index when the text is a decimal integer.
class StringRep16 : public tbgc::GCVirtualObject {
public:
    static StringRep16* create(tbgc::GC* gc, const char16_t* text, int32_t length, bool oldContent);
    ~StringRep16() override;

    const char16_t* chars() const { return reinterpret_cast<const char16_t*>(this + 1); }
    int32_t length() const { return m_length; }
    bool isOldContent() const { return m_oldContent; }
    StringRep16* twin() const { return m_twin; }
    bool hasIndexValue() const { return m_hasIndex; }
    int32_t indexValue() const { return m_index; }
    // The UTF-8 form, made on first request and kept with the string.
    const char* utf8();

    // Equal texts, or (ignoring case) equal texts after folding A-Z.
    bool equals(const StringRep16* other) const;
    bool equalsIgnoringCase(const StringRep16* other) const;

private:
    friend class NameTable;
    StringRep16() = default;

    StringRep16* m_twin = nullptr;
    char* m_utf8 = nullptr;
    int32_t m_length = 0;
    int32_t m_index = 0;
    bool m_hasIndex = false;
    bool m_oldContent = false;
};

// Folds one unit as name lookups that ignore case do: A-Z to a-z, everything else unchanged.
inline char16_t foldUnit(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? char16_t(unit ^ 0x20) : unit; }
// Case conversion of one unit for the string natives: a-z and A-Z below 128, the C library's wide
// mapping for units of 128 and above.
char16_t upperCaseUnit(char16_t unit);
char16_t lowerCaseUnit(char16_t unit);

// The UTF-16 text of UTF-8 bytes (invalid sequences read as U+FFFD), or of Latin-1 bytes.
std::vector<char16_t> decodeText(const char* bytes, size_t length, bool latin1);

// The player's table of interned strings (names): one StringRep16 per text, so that names compare
// by identity. An entry keeps the string with the low 3 bits of its first unit in its tag bits, so
// that most mismatches are rejected without reading the text. Interning sets the string's folded
// twin (interning the lower-cased text when it differs) and its array-index value. The strings are
// kept for the life of the table (marked by its owner).
class NameTable {
public:
    explicit NameTable(tbgc::GC* gc);
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    // h = c ^ (h << 4) ^ (h >> 28, arithmetic) over the units.
    static int32_t hash(const char16_t* text, int32_t length);
    StringRep16* intern(const char16_t* text, int32_t length, bool oldContent = false);
    StringRep16* intern(const char* utf8);
    int32_t count() const { return m_count; }
    void trace(tbgc::GC* gc) const;

private:
    void grow();

    tbgc::GC* m_gc;
    std::vector<uintptr_t> m_entries;
    int32_t m_count = 0;
};

} // namespace tapestry
