#include "runtime/vm/base/String.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCAllocationObserver.h"
#include "runtime/vm/base/CaseMapping.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/base/NumberText.h"
#include "runtime/vm/base/UtfTranscoding.h"

#include <algorithm>
#include <cstring>

namespace mvmplus {

namespace {

constexpr uint32_t kStaticKind = String::kStatic << String::kKindShift;
constexpr uint32_t kDependentKind = String::kDependent << String::kKindShift;
constexpr int32_t kRetrySpareBytes = 16384;
// A string object is reference counted, finalized and traced exactly.
constexpr uint32_t kStringAllocFlags = tbgc::kGCExactlyTraced | tbgc::kGCZero;

uint32_t unitAt(const void* units, int32_t width, int32_t index)
{
    return width ? static_cast<const char16_t*>(units)[index] : static_cast<const uint8_t*>(units)[index];
}

// Copies count units of one width into a buffer of another (narrowing keeps the low byte).
void copyUnits(void* to, int32_t toWidth, const void* from, int32_t fromWidth, int32_t count)
{
    if (toWidth == fromWidth) {
        std::memcpy(to, from, size_t(count) << toWidth);
        return;
    }
    if (toWidth) {
        auto* wide = static_cast<char16_t*>(to);
        const auto* narrow = static_cast<const uint8_t*>(from);
        for (int32_t i = 0; i < count; ++i)
            wide[i] = narrow[i];
        return;
    }
    auto* narrow = static_cast<uint8_t*>(to);
    const auto* wide = static_cast<const char16_t*>(from);
    for (int32_t i = 0; i < count; ++i)
        narrow[i] = static_cast<uint8_t>(wide[i]);
}

template <typename A, typename B> bool unitsEqual(const A* a, const B* b, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

bool unitsEqualAcross(const void* a, int32_t aWidth, const void* b, int32_t bWidth, int32_t count)
{
    if (aWidth == bWidth)
        return std::memcmp(a, b, size_t(count) << aWidth) == 0;
    if (aWidth)
        return unitsEqual(static_cast<const char16_t*>(a), static_cast<const uint8_t*>(b), count);
    return unitsEqual(static_cast<const uint8_t*>(a), static_cast<const char16_t*>(b), count);
}

template <typename Unit> int32_t hashUnits(const Unit* units, int32_t count)
{
    int32_t hash = 0;
    for (int32_t i = 0; i < count; ++i)
        hash = (hash >> 28) ^ static_cast<int32_t>(static_cast<uint32_t>(hash) << 4) ^ static_cast<int32_t>(units[i]);
    return hash;
}

String* emptyStringOf(tbgc::GC* gc)
{
    if (StringContext* context = StringContext::of(gc); context && context->emptyString())
        return context->emptyString();
    return String::createStatic(gc, "", 0, String::k8Bit, true);
}

String* sharedCharString(tbgc::GC* gc, uint32_t unit)
{
    StringContext* context = StringContext::of(gc);
    return context ? context->charString(unit) : nullptr;
}

// The empty and one-unit shortcuts of creation, or null.
String* sharedString(tbgc::GC* gc, const void* units, int32_t width, int32_t length)
{
    StringContext* context = StringContext::of(gc);
    if (!context || !context->emptyString())
        return nullptr;
    if (length == 0)
        return context->emptyString();
    if (length == 1)
        return context->charString(unitAt(units, width, 0));
    return nullptr;
}

// Null text is the empty text (kept static); a length of -1 measures up to the terminating 0.
template <typename Unit, typename Measure>
void normaliseText(const Unit*& text, int32_t& length, bool& isStatic, Measure measure)
{
    static const Unit kNoText[1] = { 0 };
    if (!text) {
        text = kNoText;
        length = 0;
        isStatic = true;
    } else if (length < 0) {
        length = measure(text);
    }
}

} // namespace

// ---- StringContext ----

StringContext::StringContext(tbgc::GC* gc)
    : tbgc::GCRoot(gc)
    , m_collector(gc)
{
    gc->setStringContext(this);
}

StringContext::~StringContext()
{
    if (m_collector->stringContext() == this)
        m_collector->setStringContext(nullptr);
    tbgc::gcReleaseSlot(&m_emptyString);
    for (String*& string : m_charStrings)
        tbgc::gcReleaseSlot(&string);
}

StringContext* StringContext::of(tbgc::GC* gc) { return gc->stringContext(); }

void StringContext::createSharedStrings()
{
    if (m_emptyString)
        return;
    for (int32_t unit = 0; unit < kSharedCharCount; ++unit) {
        uint8_t byte = static_cast<uint8_t>(unit);
        setCharString(
            static_cast<uint32_t>(unit), String::createDynamic(m_collector, &byte, 1, String::k8Bit, true, 0));
    }
    setEmptyString(String::createStatic(m_collector, "", 0, String::k8Bit, true));
}

void StringContext::setCharString(uint32_t unit, String* string)
{
    tbgc::gcStoreCountedRef(m_collector, nullptr, &m_charStrings[unit], reinterpret_cast<uintptr_t>(string));
}

void StringContext::setEmptyString(String* string)
{
    tbgc::gcStoreCountedRef(m_collector, nullptr, &m_emptyString, reinterpret_cast<uintptr_t>(string));
}

// ---- creation ----

namespace {

// The samplers hear of every new string, typed by tag 1 (they add the running toplevel).
String* reported(tbgc::GC* gc, String* string)
{
    if (tbgc::GCAllocationObserver* observer = gc->allocationObserver())
        observer->recordAllocationType(string, tbgc::GCAllocationObserver::kStringType);
    return string;
}

} // namespace

String::String(const void* buffer, int32_t length, uint32_t flags)
    : m_buffer(reinterpret_cast<uintptr_t>(buffer))
    , m_length(length)
    , m_flags(flags)
{
}

String* String::createDynamic(
    tbgc::GC* gc, const void* source, int32_t length, int32_t width, bool ascii, int32_t spare)
{
    int64_t total = int64_t(length) + spare;
    if (length < 0 || spare < 0 || total >= (int64_t(1) << 31) || (total << width) >= (int64_t(1) << 31))
        tbgc::abortTooLarge();
    size_t bytes = std::max<size_t>(size_t(total) << width, 1);
    void* buffer = gc->alloc(bytes, tbgc::kGCCanFail);
    if (!buffer) {
        int64_t retry = int64_t(length) + std::min(spare, kRetrySpareBytes >> width);
        buffer = gc->alloc(std::max<size_t>(size_t(retry) << width, 1), 0);
    }
    int64_t capacity = int64_t(tbgc::GC::blockSize(buffer)) >> width;
    int64_t free = std::min<int64_t>(capacity - length, kMaxFree);
    uint32_t flags = uint32_t(width) | (ascii && !width ? kAsciiFlag : 0) | (uint32_t(free) << kFreeShift);
    auto* string = new (gc, kStringAllocFlags) String(nullptr, length, flags);
    tbgc::gcStorePointer(gc, string, &string->m_buffer, buffer);
    if (source && length)
        std::memcpy(buffer, source, size_t(length) << width);
    return reported(gc, string);
}

String* String::createStatic(tbgc::GC* gc, const void* units, int32_t length, int32_t width, bool ascii)
{
    uint32_t flags = uint32_t(width) | kStaticKind | (ascii && !width ? kAsciiFlag : 0);
    return reported(gc, new (gc, kStringAllocFlags) String(units, length, flags));
}

String* String::newDependent(String* master, size_t byteOffset, int32_t length, uint32_t flags)
{
    tbgc::GC* gc = tbgc::GCObject::gcOf(master);
    auto* string
        = new (gc, kStringAllocFlags) String(reinterpret_cast<const void*>(byteOffset), length, flags | kDependentKind);
    tbgc::gcStoreCountedRef(gc, string, &string->m_master, reinterpret_cast<uintptr_t>(master));
    return reported(gc, string);
}

String::~String()
{
    if (isDependent())
        tbgc::gcReleaseSlot(&m_master);
    else if (isDynamic() && m_buffer)
        tbgc::GC::free(reinterpret_cast<void*>(m_buffer));
    m_buffer = 0;
    m_master = 0;
    m_length = 0;
    m_flags = 0;
}

bool String::gcTrace(tbgc::GC* gc, size_t)
{
    if (isDependent())
        gc->markObject(reinterpret_cast<void*>(m_master));
    else if (isDynamic())
        gc->markObject(reinterpret_cast<void*>(m_buffer));
    return false;
}

uint64_t String::bytesUsed() const
{
    uint64_t bytes = sizeof(String);
    if (isDynamic() && m_buffer)
        bytes += tbgc::GC::blockSize(reinterpret_cast<void*>(m_buffer));
    return bytes;
}

void String::visitDynamicTable(void*) const { }

int32_t String::bufferCapacity() const
{
    if (!isDynamic() || !m_buffer)
        return 0;
    return static_cast<int32_t>(tbgc::GC::blockSize(reinterpret_cast<void*>(m_buffer)) >> width());
}

const void* String::units() const
{
    if (isDependent())
        return reinterpret_cast<const char*>(reinterpret_cast<String*>(m_master)->m_buffer) + m_buffer;
    return reinterpret_cast<const void*>(m_buffer);
}

int32_t checkedStrlen(const char* chars)
{
    size_t length = std::strlen(chars);
    if (length > 0x7fffffff)
        tbgc::abortTooLarge();
    return static_cast<int32_t>(length);
}

int32_t utf16Length(const char16_t* units)
{
    int32_t length = 0;
    while (units[length])
        ++length;
    return length;
}

String* newStringLatin1(tbgc::GC* gc, const char* chars, int32_t length, int32_t width, bool isStatic)
{
    normaliseText(chars, length, isStatic, checkedStrlen);
    if (width != 0 && width != -1) {
        String* string = String::createDynamic(gc, nullptr, length, String::k16Bit, false, 0);
        copyUnits(const_cast<void*>(string->units()), String::k16Bit, chars, String::k8Bit, length);
        return string;
    }
    if (String* shared = sharedString(gc, chars, String::k8Bit, length))
        return shared;
    if (isStatic)
        return String::createStatic(gc, chars, length, String::k8Bit, false);
    return String::createDynamic(gc, chars, length, String::k8Bit, false, 0);
}

String* stringFromUtf16(
    tbgc::GC* gc, const char16_t* units, int32_t length, int32_t widthMode, bool isStatic, bool strict)
{
    normaliseText(units, length, isStatic, utf16Length);
    bool wide = widthMode == 1;
    bool ascii = true;
    if (!wide) {
        for (int32_t i = 0; i < length; ++i) {
            char16_t unit = units[i];
            if (unit < 0x80)
                continue;
            ascii = false;
            if (unit < 0x100)
                continue;
            wide = true;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                bool paired = i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
                if (!paired && strict)
                    return nullptr;
                ++i;
            }
        }
        if (wide && widthMode == 0)
            return nullptr;
    }
    if (!wide) {
        if (String* shared = sharedString(gc, units, String::k16Bit, length))
            return shared;
        String* string = String::createDynamic(gc, nullptr, length, String::k8Bit, ascii, 0);
        copyUnits(const_cast<void*>(string->units()), String::k8Bit, units, String::k16Bit, length);
        return string;
    }
    if (isStatic)
        return String::createStatic(gc, units, length, String::k16Bit, false);
    return String::createDynamic(gc, units, length, String::k16Bit, false, 0);
}

namespace {

// The Latin-1 value of a valid 2-byte sequence at position i, or -1.
int32_t narrowSequenceValue(const uint8_t* bytes, int32_t length, int32_t i)
{
    if (bytes[i] < 0xC0 || bytes[i] > 0xDF || i + 1 >= length || !isUtf8Continuation(bytes[i + 1]))
        return -1;
    int32_t value = ((bytes[i] & 0x1F) << 6) | (bytes[i + 1] & 0x3F);
    return value >= 0x80 ? value : -1;
}

} // namespace

String* stringFromUtf8(
    tbgc::GC* gc, const uint8_t* bytes, int32_t length, int32_t widthMode, bool isStatic, bool strict)
{
    normaliseText(bytes, length, isStatic,
        [](const uint8_t* text) { return checkedStrlen(reinterpret_cast<const char*>(text)); });
    // Count the units: narrow ones fit 8 bits (U+00FF does not, as from UTF-8 text it is wide).
    int32_t narrow = 0;
    int32_t wide = 0;
    bool ascii = true;
    for (int32_t i = 0; i < length;) {
        uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++narrow;
            ++i;
            continue;
        }
        ascii = false;
        if (lead >= 0xC0 && lead <= 0xDF) {
            int32_t value = narrowSequenceValue(bytes, length, i);
            if (value >= 0) {
                ++(value <= 0xFE ? narrow : wide);
                i += 2;
                continue;
            }
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (i + 2 < length && isUtf8Continuation(bytes[i + 1]) && isUtf8Continuation(bytes[i + 2])) {
                int32_t value = ((lead & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F);
                if (value >= 0x800) {
                    ++wide;
                    i += 3;
                    continue;
                }
            }
        } else if (lead >= 0xF0) {
            if (strict && (lead >= 0xF8 || i + 4 > length))
                return nullptr;
            if (i + 3 < length && isUtf8Continuation(bytes[i + 1]) && isUtf8Continuation(bytes[i + 2])
                && isUtf8Continuation(bytes[i + 3])) {
                int32_t value = ((lead & 0x07) << 18) | ((bytes[i + 1] & 0x3F) << 12) | ((bytes[i + 2] & 0x3F) << 6)
                    | (bytes[i + 3] & 0x3F);
                if (value >= 0x10000) {
                    wide += 2;
                    i += 4;
                    continue;
                }
            }
        }
        if (strict)
            return nullptr;
        ++narrow;
        ++i;
    }

    if (widthMode == 1 || (widthMode == -1 && wide)) {
        int32_t units = utf8ToUtf16(bytes, length, nullptr, 0, strict);
        if (units < 0)
            return nullptr;
        String* string = String::createDynamic(gc, nullptr, units, String::k16Bit, false, 0);
        auto* buffer = static_cast<char16_t*>(const_cast<void*>(string->units()));
        if (utf8ToUtf16(bytes, length, buffer, units, strict) != units)
            return nullptr;
        return string;
    }
    if (wide)
        return nullptr;
    if (ascii) {
        if (String* shared = sharedString(gc, bytes, String::k8Bit, length))
            return shared;
        if (isStatic)
            return String::createStatic(gc, bytes, length, String::k8Bit, true);
        return String::createDynamic(gc, bytes, length, String::k8Bit, true, 0);
    }
    // Latin-1 from 2-byte sequences; every byte that does not start one stands for itself. Long
    // forms decode only where the running code allows them, and only a value that fits 8 bits is
    // taken, so that the text keeps the number of units counted above.
    StringContext* context = StringContext::of(gc);
    bool longForms = context && (context->currentCompatibilityFlags() & kCompatibilityLaxUtf8);
    String* string = String::createDynamic(gc, nullptr, narrow, String::k8Bit, false, 0);
    auto* out = static_cast<uint8_t*>(const_cast<void*>(string->units()));
    int32_t written = 0;
    for (int32_t i = 0; i < length && written < narrow;) {
        uint8_t lead = bytes[i];
        uint32_t value = lead;
        int32_t used = lead < 0x80 ? 1 : utf8DecodeCodePoint(bytes + i, length - i, value, longForms);
        if (!used || value > 0xFF) {
            value = lead;
            used = 1;
        }
        out[written++] = static_cast<uint8_t>(value);
        i += used;
    }
    return string;
}

// ---- comparison ----

bool String::equals(const String* other) const
{
    if (other == this)
        return true;
    if (other->m_length != m_length)
        return false;
    return unitsEqualAcross(units(), width(), other->units(), other->width(), m_length);
}

bool String::equalsLatin1(const char* chars, int32_t count) const
{
    if (count < 0)
        count = checkedStrlen(chars);
    return count == m_length && unitsEqualAcross(units(), width(), chars, k8Bit, count);
}

bool String::equalsUTF16(const char16_t* other, int32_t count) const
{
    return count == m_length && unitsEqualAcross(units(), width(), other, k16Bit, count);
}

int32_t String::compareWithSubstring(const String* other, int32_t start, int32_t length) const
{
    if (other == this)
        return 0;
    if (start >= other->m_length)
        return -1;
    start = std::max(start, 0);
    int32_t rest = other->m_length - start;
    int32_t count = length > 0 && length <= rest ? length : rest;
    int32_t common = std::min(count, m_length);
    const void* mine = units();
    const void* theirs = other->units();
    for (int32_t i = 0; i < common; ++i) {
        int32_t a = static_cast<int32_t>(unitAt(mine, width(), i));
        int32_t b = static_cast<int32_t>(unitAt(theirs, other->width(), start + i));
        if (a != b)
            return b - a;
    }
    if (count > m_length)
        return 1;
    return count == m_length ? 0 : -1;
}

int32_t String::hashCode() const { return is8Bit() ? hashUnits(units8(), m_length) : hashUnits(units16(), m_length); }

bool stringsEqual(const String* a, const String* b)
{
    if (!a || !b)
        return a == b;
    return a->equals(b);
}

int32_t hashLatin1(const char* chars, int32_t count)
{
    if (count < 0)
        count = checkedStrlen(chars);
    return hashUnits(reinterpret_cast<const uint8_t*>(chars), count);
}

int32_t hashUTF16(const char16_t* units, int32_t count) { return hashUnits(units, count); }

int32_t hashUint(uint32_t value)
{
    char digits[10];
    int32_t count = 0;
    do {
        digits[9 - count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    return hashUnits(reinterpret_cast<const uint8_t*>(digits + 10 - count), count);
}

// ---- search ----

namespace {

// Whether other's units occur in haystack at a position.
bool occursAt(const String* haystack, const String* other, int32_t position)
{
    const void* mine = haystack->units();
    const void* theirs = other->units();
    for (int32_t i = 0; i < other->length(); ++i) {
        if (unitAt(mine, haystack->width(), position + i) != unitAt(theirs, other->width(), i))
            return false;
    }
    return true;
}

} // namespace

int32_t String::indexOf(const String* other, int32_t start) const
{
    if (!other)
        return -1;
    start = std::clamp(start, 0, m_length);
    for (int32_t position = start; position + other->m_length <= m_length; ++position) {
        if (occursAt(this, other, position))
            return position;
    }
    return -1;
}

int32_t String::lastIndexOf(const String* other, int32_t start) const
{
    if (!other || start < 0)
        return -1;
    int32_t position = std::min(start, m_length - other->m_length);
    for (; position >= 0; --position) {
        if (occursAt(this, other, position))
            return position;
    }
    return -1;
}

int32_t String::indexOfLatin1(const char* chars, int32_t count, int32_t start, int32_t end) const
{
    if (!chars)
        return -1;
    if (count < 0)
        count = checkedStrlen(chars);
    start = std::max(start, 0);
    end = std::min(end, m_length);
    if (start >= end)
        return -1;
    for (int32_t position = start; position + count <= end; ++position) {
        if (unitsEqualAcross(
                static_cast<const char*>(units()) + (size_t(position) << width()), width(), chars, k8Bit, count))
            return position;
    }
    return -1;
}

int32_t String::indexOfCharCode(char16_t unit, int32_t start, int32_t end) const
{
    end = std::min(end, m_length);
    const void* mine = units();
    for (int32_t position = std::max(start, 0); position < end; ++position) {
        if (unitAt(mine, width(), position) == unit)
            return position;
    }
    return -1;
}

bool String::matchesLatin1At(const char* chars, int32_t count, int32_t position) const
{
    if (!chars)
        return false;
    if (count < 0)
        count = checkedStrlen(chars);
    position = std::max(position, 0);
    if (position >= m_length || count > m_length - position)
        return false;
    return unitsEqualAcross(
        static_cast<const char*>(units()) + (size_t(position) << width()), width(), chars, k8Bit, count);
}

bool String::matchesLatin1IgnoringCaseAt(const char* chars, int32_t count, int32_t position) const
{
    if (!chars)
        return false;
    if (count < 0)
        count = checkedStrlen(chars);
    position = std::max(position, 0);
    if (position >= m_length || count > m_length - position)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        char16_t mine = toUpperChar(charCodeAtUnchecked(position + i));
        if (mine != toUpperChar(static_cast<uint8_t>(chars[i])))
            return false;
    }
    return true;
}

bool String::isWhitespace() const
{
    for (int32_t i = 0; i < m_length; ++i) {
        char16_t unit = charCodeAtUnchecked(i);
        if (unit != '\t' && unit != '\n' && unit != '\r' && unit != ' ')
            return false;
    }
    return true;
}

// ---- derived strings ----

String* concatStrings(String* a, String* b)
{
    if (!a || a->isEmpty())
        return b;
    return a->append(b);
}

String* String::append(String* other)
{
    if (!other || other->isEmpty())
        return this;
    // appendChars reads the other string's units after it allocates.
    String* result = appendChars(other->units(), other->m_length, other->width());
    tbgc::gcKeepAlive(other);
    return result;
}

String* String::appendChars(const void* chars, int32_t count, int32_t charWidth)
{
    if (count <= 0)
        return this;
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    if (m_length == 0 && count == 1) {
        if (String* shared = sharedCharString(gc, unitAt(chars, charWidth, 0)))
            return shared;
    }
    int64_t total = int64_t(m_length) + count;
    if (total > 0x7fffffff)
        tbgc::abortTooLarge();

    String* master = isDependent() ? masterString() : this;
    int32_t unitWidth = width();
    int32_t offset = isDependent() ? static_cast<int32_t>(m_buffer >> unitWidth) : 0;
    int32_t room = 0;
    if (unitWidth >= charWidth) {
        int32_t free = master->freeCount();
        int32_t appended = master->isDynamic() ? master->bufferCapacity() - free - master->m_length : 0;
        if (!isDependent())
            room = isDynamic() && appended == 0 ? free : 0;
        else
            room = offset + m_length == master->m_length + appended ? free : 0;
    }
    if (room >= count) {
        auto* end = reinterpret_cast<char*>(master->m_buffer) + (size_t(offset + m_length) << unitWidth);
        copyUnits(end, unitWidth, chars, charWidth, count);
        master->setFreeCount(room - count);
        return newDependent(master, size_t(offset) << unitWidth, static_cast<int32_t>(total), uint32_t(unitWidth));
    }

    int64_t capacity = total < 32 ? 32 : 2 * total;
    int32_t spare = static_cast<int32_t>(std::min<int64_t>(capacity - total, kMaxAppendSpare));
    int32_t resultWidth = std::max(unitWidth, charWidth);
    String* result = createDynamic(gc, nullptr, static_cast<int32_t>(total), resultWidth, false, spare);
    auto* buffer = static_cast<char*>(reinterpret_cast<void*>(result->m_buffer));
    copyUnits(buffer, resultWidth, units(), unitWidth, m_length);
    copyUnits(buffer + (size_t(m_length) << resultWidth), resultWidth, chars, charWidth, count);
    return result;
}

String* String::sharedStringFor(int32_t start, int32_t count) const
{
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    if (count <= 0)
        return emptyStringOf(gc);
    if (count == 1)
        return sharedCharString(gc, charCodeAtUnchecked(start));
    return nullptr;
}

String* String::substring(int32_t start, int32_t end)
{
    start = std::clamp(start, 0, m_length);
    end = std::clamp(end, 0, m_length);
    if (start == 0 && end == m_length)
        return this;
    if (start >= end)
        return sharedStringFor(0, 0);
    if (String* shared = sharedStringFor(start, end - start))
        return shared;
    String* master = isDependent() ? masterString() : this;
    size_t offset = (isDependent() ? m_buffer : 0) + (size_t(start) << width());
    return newDependent(master, offset, end - start, uint32_t(width()) | (master->m_flags & kAsciiFlag));
}

String* String::substr(int32_t start, int32_t length)
{
    if (start < 0)
        start = std::max(start + m_length, 0);
    start = std::min(start, m_length);
    if (length < 0)
        length = std::max(length + m_length, 0);
    length = std::min(length, m_length - start);
    return substring(start, start + length);
}

String* String::slice(int32_t start, int32_t end)
{
    if (start < 0)
        start = std::max(start + m_length, 0);
    if (end < 0)
        end = std::max(end + m_length, 0);
    start = std::min(start, m_length);
    end = std::min(end, m_length);
    if (end <= start)
        return sharedStringFor(0, 0);
    return substring(start, end);
}

namespace {

String* mapCase(String* source, char16_t (*map)(char16_t), bool upper)
{
    int32_t length = source->length();
    int32_t first = 0;
    while (first < length && map(source->charCodeAtUnchecked(first)) == source->charCodeAtUnchecked(first))
        ++first;
    if (first == length)
        return source;
    bool wide = !source->is8Bit() || (upper && source->indexOfCharCode(0xFF, 0, length) >= 0);
    int32_t width = wide ? String::k16Bit : String::k8Bit;
    String* result = String::createDynamic(tbgc::GCObject::gcOf(source), nullptr, length, width, false, 0);
    void* out = const_cast<void*>(result->units());
    for (int32_t i = 0; i < length; ++i) {
        char16_t unit = map(source->charCodeAtUnchecked(i));
        if (wide)
            static_cast<char16_t*>(out)[i] = unit;
        else
            static_cast<uint8_t*>(out)[i] = static_cast<uint8_t>(unit);
    }
    return result;
}

} // namespace

String* String::toUpperCase() { return mapCase(this, toUpperChar, true); }

String* String::toLowerCase() { return mapCase(this, toLowerChar, false); }

void String::makeDynamic()
{
    if (isDynamic())
        return;
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    size_t bytes = std::max<size_t>(size_t(m_length) << width(), 1);
    void* buffer = gc->alloc(bytes, 0);
    std::memcpy(buffer, units(), size_t(m_length) << width());
    if (isDependent())
        tbgc::gcReleaseSlot(&m_master);
    int64_t free = std::min<int64_t>((int64_t(tbgc::GC::blockSize(buffer)) >> width()) - m_length, kMaxFree);
    m_flags = (m_flags & ~kKindMask & ((1u << kFreeShift) - 1)) | (uint32_t(free) << kFreeShift);
    tbgc::gcStorePointer(gc, this, &m_buffer, buffer);
}

void String::detachFromBuffer(const void* start, size_t length)
{
    auto begin = reinterpret_cast<uintptr_t>(start);
    if (isDependent() || (isStatic() && m_buffer >= begin && m_buffer < begin + length))
        makeDynamic();
}

void makeIndependentIfWasteful(String* string)
{
    String* master = string->masterString();
    if (master && string->length() < master->length() - (string->is8Bit() ? 24 : 12))
        string->makeDynamic();
}

// ---- numbers ----

template <typename Digits> bool String::scanDecimal(uint32_t& value) const
{
    if (m_length < 1 || m_length > 10)
        return false;
    const Digits* digits = static_cast<const Digits*>(units());
    if (digits[0] == '0' && m_length > 1)
        return false;
    uint64_t result = 0;
    for (int32_t i = 0; i < m_length; ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            return false;
        result = result * 10 + (digits[i] - '0');
    }
    if (result > UINT32_MAX)
        return false;
    value = static_cast<uint32_t>(result);
    return true;
}

bool String::parseUint(uint32_t& value)
{
    if (m_flags & kNotUintFlag)
        return false;
    if (m_flags & kUintCachedFlag) {
        value = static_cast<uint32_t>(m_master);
        return true;
    }
    bool parsed = is8Bit() ? scanDecimal<uint8_t>(value) : scanDecimal<char16_t>(value);
    if (!parsed) {
        m_flags |= kNotIndexFlag | kNotUintFlag;
        return false;
    }
    if (!isDependent() && !(m_flags & kIndexCachedFlag)) {
        m_master = value;
        m_flags |= kUintCachedFlag;
    }
    if (value >= (1u << 28))
        m_flags |= kNotIndexFlag;
    return true;
}

Atom String::getIntAtom()
{
    if (m_flags & kNotIndexFlag)
        return 0;
    if (m_flags & (kIndexCachedFlag | kUintCachedFlag))
        return integerAtom(static_cast<int32_t>(m_master));
    uint32_t value = 0;
    bool parsed = is8Bit() ? scanDecimal<uint8_t>(value) : scanDecimal<char16_t>(value);
    if (!parsed || value >= (1u << 28)) {
        m_flags |= kNotIndexFlag;
        return 0;
    }
    if (!isDependent()) {
        m_master = value;
        m_flags |= kIndexCachedFlag;
    }
    return integerAtom(static_cast<int32_t>(value));
}

double String::toNumber() const
{
    return is8Bit() ? stringToNumber(units8(), m_length) : stringToNumber(units16(), m_length);
}

String* String::copyToCollector(tbgc::GC* gc) const
{
    if (is8Bit())
        return newStringLatin1(gc, reinterpret_cast<const char*>(units8()), m_length, 0, false);
    return stringFromUtf16(gc, units16(), m_length, k16Bit, false, false);
}

// ---- 0-terminated copies ----

namespace {

// The buffer that null and empty strings share.
char16_t s_emptyBuffer[1] = { 0 };

void* newTextBlock(String* string, size_t bytes) { return tbgc::GCObject::gcOf(string)->alloc(bytes, 0); }

void freeTextBlock(void* data)
{
    if (data != s_emptyBuffer)
        tbgc::GC::free(data);
}

} // namespace

std::string utf8Text(const String* string)
{
    Utf8StringBuffer bytes(const_cast<String*>(string));
    return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
}

Utf8StringBuffer::Utf8StringBuffer(String* string)
    : m_data(reinterpret_cast<char*>(s_emptyBuffer))
{
    if (!string || string->isEmpty())
        return;
    int32_t length = string->length();
    if (!string->is8Bit()) {
        int32_t bytes = utf16ToUtf8(string->units16(), length, nullptr, 0);
        if (bytes < 0)
            tbgc::abortTooLarge();
        m_data = static_cast<char*>(newTextBlock(string, size_t(bytes) + 1));
        utf16ToUtf8(string->units16(), length, reinterpret_cast<uint8_t*>(m_data), bytes);
        m_length = bytes;
        return;
    }
    const uint8_t* units = string->units8();
    int64_t high = 0;
    if (!string->isAscii()) {
        for (int32_t i = 0; i < length; ++i)
            high += units[i] >= 0x80;
    }
    if (!high)
        string->noteAscii();
    if (int64_t(length) + high > 0x7ffffffe)
        tbgc::abortTooLarge();
    m_length = static_cast<int32_t>(length + high);
    m_data = static_cast<char*>(newTextBlock(string, size_t(m_length) + 1));
    if (!high) {
        std::memcpy(m_data, units, size_t(length));
    } else {
        char* out = m_data;
        for (int32_t i = 0; i < length; ++i) {
            uint8_t unit = units[i];
            if (unit < 0x80) {
                *out++ = static_cast<char>(unit);
                continue;
            }
            *out++ = static_cast<char>(0xC0 | (unit >> 6));
            *out++ = static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    m_data[m_length] = 0;
    // The units were read after the text block's allocation, which may collect.
    tbgc::gcKeepAlive(string);
}

Utf8StringBuffer::~Utf8StringBuffer() { freeTextBlock(m_data); }

Utf16StringBuffer::Utf16StringBuffer(String* string)
    : m_data(s_emptyBuffer)
{
    if (!string || string->isEmpty())
        return;
    m_length = string->length();
    m_data = static_cast<char16_t*>(newTextBlock(string, (size_t(m_length) + 1) * 2));
    copyUnits(m_data, String::k16Bit, string->units(), string->width(), m_length);
    m_data[m_length] = 0;
}

Utf16StringBuffer::~Utf16StringBuffer() { freeTextBlock(m_data); }

} // namespace mvmplus
