#include "runtime/classic/StringRep16.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <cstring>
#include <cwctype>

namespace tapestry {

StringRep16* StringRep16::create(tbgc::GC* gc, const char16_t* text, int32_t length, bool oldContent)
{
    size_t bytes = (static_cast<size_t>(length) + 1) * sizeof(char16_t);
    void* memory = gc->allocExtra(sizeof(StringRep16), bytes, tbgc::kGCContainsPointers | tbgc::kGCFinalize);
    auto* string = ::new (memory) StringRep16();
    string->m_length = length;
    string->m_oldContent = oldContent;
    auto* units = const_cast<char16_t*>(string->chars());
    if (length)
        std::memcpy(units, text, static_cast<size_t>(length) * sizeof(char16_t));
    units[length] = 0;
    return string;
}

StringRep16::~StringRep16()
{
    tbgc::sysFree(m_utf8);
    m_utf8 = nullptr;
}

const char* StringRep16::utf8()
{
    if (m_utf8)
        return m_utf8;
    std::vector<char> out;
    const char16_t* units = chars();
    for (int32_t i = 0; i < m_length; ++i) {
        uint32_t c = units[i];
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < m_length && units[i + 1] >= 0xdc00 && units[i + 1] < 0xe000)
            c = 0x10000 + ((c - 0xd800) << 10) + (units[++i] - 0xdc00);
        else if (c >= 0xd800 && c < 0xe000)
            c = 0xfffd;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xe0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xf0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        }
    }
    out.push_back(0);
    m_utf8 = static_cast<char*>(tbgc::sysAlloc(out.size()));
    std::memcpy(m_utf8, out.data(), out.size());
    return m_utf8;
}

bool StringRep16::equals(const StringRep16* other) const
{
    return other == this
        || (other && other->m_length == m_length
            && !std::memcmp(chars(), other->chars(), static_cast<size_t>(m_length) * sizeof(char16_t)));
}

bool StringRep16::equalsIgnoringCase(const StringRep16* other) const
{
    if (other == this)
        return true;
    if (!other || other->m_length != m_length)
        return false;
    if (m_twin && other->m_twin)
        return m_twin == other->m_twin;
    for (int32_t i = 0; i < m_length; ++i) {
        if (foldUnit(chars()[i]) != foldUnit(other->chars()[i]))
            return false;
    }
    return true;
}

std::vector<char16_t> decodeText(const char* bytes, size_t length, bool latin1)
{
    std::vector<char16_t> out;
    out.reserve(length);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length;) {
        uint32_t c = b[i];
        if (latin1 || c < 0x80) {
            out.push_back(static_cast<char16_t>(c));
            ++i;
            continue;
        }
        int extra = c >= 0xf0 && c < 0xf8 ? 3 : c >= 0xe0 ? 2 : c >= 0xc2 && c < 0xe0 ? 1 : -1;
        uint32_t value = extra == 3 ? c & 7 : extra == 2 ? c & 15 : c & 31;
        bool valid = extra > 0 && i + static_cast<size_t>(extra) < length + 1;
        for (int k = 1; valid && k <= extra; ++k) {
            if (i + static_cast<size_t>(k) >= length || (b[i + static_cast<size_t>(k)] & 0xc0) != 0x80)
                valid = false;
            else
                value = (value << 6) | (b[i + static_cast<size_t>(k)] & 0x3f);
        }
        if (valid
            && ((extra == 2 && value < 0x800) || (extra == 3 && (value < 0x10000 || value > 0x10ffff))
                || (value >= 0xd800 && value < 0xe000)))
            valid = false;
        if (!valid) {
            out.push_back(0xfffd);
            ++i;
            continue;
        }
        i += static_cast<size_t>(extra) + 1;
        if (value >= 0x10000) {
            value -= 0x10000;
            out.push_back(static_cast<char16_t>(0xd800 + (value >> 10)));
            out.push_back(static_cast<char16_t>(0xdc00 + (value & 0x3ff)));
        } else {
            out.push_back(static_cast<char16_t>(value));
        }
    }
    return out;
}

namespace {

// A decimal integer text: an optional '-', digits without a leading zero (except "0"), within 32 bits.
bool arrayIndexOf(const char16_t* text, int32_t length, int32_t* out)
{
    int32_t i = 0;
    bool negative = length > 0 && text[0] == u'-';
    if (negative)
        ++i;
    if (i >= length || length - i > 10)
        return false;
    if (text[i] == u'0' && (length - i > 1 || negative))
        return false;
    int64_t value = 0;
    for (; i < length; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        value = value * 10 + (text[i] - u'0');
    }
    value = negative ? -value : value;
    if (value < INT32_MIN || value > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(value);
    return true;
}

constexpr uintptr_t kEntryTagMask = 7;

} // namespace

NameTable::NameTable(tbgc::GC* gc)
    : m_gc(gc)
    , m_entries(64, 0)
{
}

int32_t NameTable::hash(const char16_t* text, int32_t length)
{
    int32_t h = 0;
    for (int32_t i = 0; i < length; ++i)
        h = static_cast<int32_t>(text[i] ^ (static_cast<uint32_t>(h) << 4) ^ static_cast<uint32_t>(h >> 28));
    return h;
}

StringRep16* NameTable::intern(const char16_t* text, int32_t length, bool oldContent)
{
    if ((m_count + 1) * 5 >= static_cast<int32_t>(m_entries.size()) * 4)
        grow();
    size_t mask = m_entries.size() - 1;
    size_t i = static_cast<uint32_t>(hash(text, length)) & mask;
    uintptr_t tag = length ? (text[0] & kEntryTagMask) : 0;
    for (size_t step = 1;; ++step) {
        uintptr_t entry = m_entries[i];
        if (!entry)
            break;
        if ((entry & kEntryTagMask) == tag) {
            auto* string = reinterpret_cast<StringRep16*>(entry & ~kEntryTagMask);
            if (string->m_length == length
                && (!length || !std::memcmp(string->chars(), text, static_cast<size_t>(length) * sizeof(char16_t))))
                return string;
        }
        i = (i + step) & mask;
    }
    StringRep16* string = StringRep16::create(m_gc, text, length, oldContent);
    m_entries[i] = reinterpret_cast<uintptr_t>(string) | tag;
    ++m_count;
    string->m_hasIndex = arrayIndexOf(text, length, &string->m_index);
    bool ownTwin = true;
    for (int32_t k = 0; k < length; ++k)
        ownTwin &= text[k] < 128 && foldUnit(text[k]) == text[k];
    if (ownTwin) {
        string->m_twin = string;
    } else {
        std::vector<char16_t> folded(text, text + length); // length > 0 here: "" is its own twin
        for (char16_t& unit : folded)
            unit = foldUnit(unit);
        StringRep16* twin = intern(folded.data(), length, oldContent);
        // A folded text that still has units above 127 is its own twin.
        if (!twin->m_twin)
            twin->m_twin = twin;
        tbgc::gcStorePointer(m_gc, string, &string->m_twin, twin);
    }
    return string;
}

StringRep16* NameTable::intern(const char* utf8)
{
    std::vector<char16_t> units = decodeText(utf8, std::strlen(utf8), false);
    return intern(units.data(), static_cast<int32_t>(units.size()));
}

void NameTable::grow()
{
    std::vector<uintptr_t> old;
    old.swap(m_entries);
    m_entries.assign(old.size() * 2, 0);
    size_t mask = m_entries.size() - 1;
    for (uintptr_t entry : old) {
        if (!entry)
            continue;
        auto* string = reinterpret_cast<StringRep16*>(entry & ~kEntryTagMask);
        size_t i = static_cast<uint32_t>(hash(string->chars(), string->length())) & mask;
        for (size_t step = 1; m_entries[i]; ++step)
            i = (i + step) & mask;
        m_entries[i] = entry;
    }
}

void NameTable::trace(tbgc::GC* gc) const
{
    for (uintptr_t entry : m_entries) {
        if (entry)
            gc->markObject(reinterpret_cast<const void*>(entry & ~kEntryTagMask));
    }
}

char16_t upperCaseUnit(char16_t unit)
{
    if (unit < 128)
        return unit >= u'a' && unit <= u'z' ? char16_t(unit - 0x20) : unit;
    return static_cast<char16_t>(std::towupper(static_cast<wint_t>(unit)));
}

char16_t lowerCaseUnit(char16_t unit)
{
    if (unit < 128)
        return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 0x20) : unit;
    return static_cast<char16_t>(std::towlower(static_cast<wint_t>(unit)));
}

} // namespace tapestry
