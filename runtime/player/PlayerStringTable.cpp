/*
 * Keeps one shared record per distinct string, so callers can compare interned strings by pointer.
 * Text is hashed and probed for in an open-addressing slot array, and the record found there, or a
 * new one put in the slot the probe ended at, is returned. Numbers and simple script values are
 * formatted first and then take the same path, with a side array that remembers the strings of
 * small non-negative integers. The table owns its records until presweep or the destructor frees
 * them. Content versions below 6 make matching ignore case. A separate lookup turns property names
 * into indices under the same version rule.
 */
#include "runtime/player/PlayerStringTable.h"

#include "runtime/classic/NumberToString.h"
#include "runtime/foundation/memory/HeapStatus.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/vm/base/CaseMapping.h"

#include <cstring>
#include <iterator>
#include <limits>
#include <string>

namespace tapestry {

namespace {

char16_t fold(char16_t c) { return mvmplus::toLowerChar(c); }

// An optional '-' and 1 to 10 digits without a leading zero (except "0" itself), within 32 bits.
bool parseStrictInteger(const char16_t* text, int32_t length, int32_t& out)
{
    int32_t i = 0;
    bool negative = length > 0 && text[0] == u'-';
    if (negative)
        ++i;
    int32_t digits = length - i;
    // "-0" and "007" are refused because an integer never prints that way. The ten-digit cap keeps
    // the int64 sum from overflowing, so "2147483648" gets through here and fails the range check
    // below.
    if (digits < 1 || digits > 10 || (digits > 1 && text[i] == u'0') || (negative && text[i] == u'0'))
        return false;
    int64_t value = 0;
    for (; i < length; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        value = value * 10 + (text[i] - u'0');
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

uintptr_t* newSlots(int32_t capacity)
{
    if (capacity <= 0 || capacity > PlayerStringTable::kMaxCapacity)
        tbgc::abortTooLarge();
    size_t bytes = static_cast<size_t>(capacity) * sizeof(uintptr_t);
    auto* slots = static_cast<uintptr_t*>(tbgc::sysAlloc(bytes));
    // Zeroed words are what the probe loops read as kEmptySlot.
    std::memset(slots, 0, bytes);
    return slots;
}

int32_t roundUpToPowerOfTwo(int32_t value)
{
    // The result is at least 8 and always a power of two, as masking with capacity - 1 needs: 9
    // gives 16, 100 gives 128.
    int32_t capacity = 8;
    while (capacity < value && capacity <= PlayerStringTable::kMaxCapacity / 2)
        capacity <<= 1;
    return capacity;
}

} // namespace

PlayerStringTable::PlayerStringTable(int32_t contentVersion, int32_t capacity, int32_t integerCacheCapacity)
    : m_version(contentVersion)
    , m_ignoreCase(contentVersion < 6)
{
    m_capacity = roundUpToPowerOfTwo(capacity);
    m_slots = newSlots(m_capacity);
    m_intCapacity = integerCacheCapacity > 0 ? integerCacheCapacity : 1;
    size_t bytes = static_cast<size_t>(m_intCapacity) * sizeof(PlayerString*);
    m_intStrings = static_cast<PlayerString**>(tbgc::sysAlloc(bytes));
    std::memset(m_intStrings, 0, bytes);
}

PlayerStringTable::~PlayerStringTable()
{
    // Cached integer strings are the same records the slots own, so only their array is freed
    // below.
    for (int32_t i = 0; i < m_capacity; ++i)
        destroyString(stringAt(i));
    tbgc::sysFree(m_slots);
    tbgc::sysFree(m_intStrings);
}

// Leaves the slot word alone; a caller that keeps the table must mark the slot deleted itself.
void PlayerStringTable::destroyString(PlayerString* string)
{
    if (!string)
        return;
    tbgc::sysFreeIfSet(string->text);
    tbgc::sysFreeIfSet(string->folded);
    delete string;
}

PlayerString* PlayerStringTable::stringAt(int32_t slot) const
{
    uintptr_t word = m_slots[slot];
    if (word == kEmptySlot || word == kDeletedSlot)
        return nullptr;
    // The low three bits carry a tag from the first character, so records must be aligned to 8
    // bytes.
    return reinterpret_cast<PlayerString*>(word & ~uintptr_t(7));
}

// With no case folding, "ab" gives 0x61, then 0x610 ^ 0x62 = 0x672. When case is ignored, "AB"
// must hash alike, or equals would never get to compare the two.
int32_t PlayerStringTable::hash(const char16_t* text, int32_t length) const
{
    uint32_t h = 0;
    for (int32_t i = 0; i < length; ++i) {
        uint32_t c = m_ignoreCase ? fold(text[i]) : text[i];
        // The shift right is arithmetic: h is a signed word.
        uint32_t high = static_cast<uint32_t>(static_cast<int32_t>(h) >> 28);
        h = c ^ (h << 4) ^ high;
    }
    return static_cast<int32_t>(h);
}

bool PlayerStringTable::equals(const PlayerString* string, const char16_t* text, int32_t length) const
{
    if (string->length != length)
        return false;
    if (!m_ignoreCase)
        return std::memcmp(string->text, text, static_cast<size_t>(length) * sizeof(char16_t)) == 0;
    // The stored side was folded at insertion, so only the probe text is folded here.
    for (int32_t i = 0; i < length; ++i) {
        if (string->folded[i] != fold(text[i]))
            return false;
    }
    return true;
}

// Returns the slot of the match, or else the slot where the text should be inserted; stringAt
// tells the two apart. It may rehash, so slot numbers obtained earlier are no longer valid, though
// record pointers are.
int32_t PlayerStringTable::findSlot(const char16_t* text, int32_t length, int32_t hashValue)
{
    // More than about 80% of the slots in use: grow, or only clear the deleted slots.
    if (int64_t(4) * m_capacity < int64_t(5) * (m_count + m_deleted) + 5) {
        // With 8 slots, six in use trigger this. Six live strings double the table to 16; two live
        // and four deleted rehash at 8, which just drops the deleted marks.
        int64_t capacity = m_capacity < int64_t(2) * m_count ? int64_t(2) * m_capacity : m_capacity;
        if (capacity > kMaxCapacity)
            tbgc::abortTooLarge();
        rehash(static_cast<int32_t>(capacity));
    }
    uintptr_t tagBits = length > 0 ? (text[0] & 7) : 0;
    uint32_t mask = static_cast<uint32_t>(m_capacity) - 1;
    uint32_t slot = (static_cast<uint32_t>(hashValue) & 0x7fffffff) & mask;
    // Steps of 7, 8, 9 and so on reach every slot of a power-of-two table, and the check above
    // leaves at least one empty, so the loop ends.
    uint32_t step = 7;
    int32_t firstDeleted = -1;
    for (;;) {
        uintptr_t word = m_slots[slot];
        if (word == kEmptySlot)
            return firstDeleted >= 0 ? firstDeleted : static_cast<int32_t>(slot);
        if (word == kDeletedSlot) {
            // A deleted slot can be reused, but the search must go on, since the text may sit
            // further along the chain.
            if (firstDeleted < 0)
                firstDeleted = static_cast<int32_t>(slot);
        } else if ((word & 7) == tagBits && equals(stringAt(static_cast<int32_t>(slot)), text, length)) {
            return static_cast<int32_t>(slot);
        }
        slot = (slot + step) & mask;
        ++step;
    }
}

PlayerString* PlayerStringTable::insert(const char16_t* text, int32_t length, int32_t slot)
{
    auto* string = new PlayerString;
    size_t bytes = (static_cast<size_t>(length) + 1) * sizeof(char16_t);
    string->text = static_cast<char16_t*>(tbgc::sysAlloc(bytes));
    std::memcpy(string->text, text, bytes - sizeof(char16_t));
    string->text[length] = 0;
    string->folded = static_cast<char16_t*>(tbgc::sysAlloc(bytes));
    for (int32_t i = 0; i < length; ++i)
        string->folded[i] = fold(text[i]);
    string->folded[length] = 0;
    string->length = length;
    string->isInteger = parseStrictInteger(text, length, string->integer);
    // A reused slot moves from the deleted count to the live count.
    if (m_slots[slot] == kDeletedSlot)
        --m_deleted;
    m_slots[slot] = reinterpret_cast<uintptr_t>(string) | (length > 0 ? (text[0] & 7) : 0);
    ++m_count;
    return string;
}

void PlayerStringTable::rehash(int32_t capacity)
{
    uintptr_t* old = m_slots;
    int32_t oldCapacity = m_capacity;
    m_slots = newSlots(capacity);
    m_capacity = capacity;
    m_deleted = 0;
    uint32_t mask = static_cast<uint32_t>(capacity) - 1;
    for (int32_t i = 0; i < oldCapacity; ++i) {
        uintptr_t word = old[i];
        if (word == kEmptySlot || word == kDeletedSlot)
            continue;
        auto* string = reinterpret_cast<PlayerString*>(word & ~uintptr_t(7));
        // Must follow the same start and steps as findSlot, or moved strings could not be found
        // again.
        uint32_t slot = (static_cast<uint32_t>(hash(string->text, string->length)) & 0x7fffffff) & mask;
        uint32_t step = 7;
        while (m_slots[slot] != kEmptySlot) {
            slot = (slot + step) & mask;
            ++step;
        }
        m_slots[slot] = word;
    }
    tbgc::sysFree(old);
}

// When case is ignored, the first spelling stays: after "Foo", interning "foo" returns the "Foo"
// record.
PlayerString* PlayerStringTable::intern(const char16_t* text, int32_t length)
{
    int32_t slot = findSlot(text, length, hash(text, length));
    if (PlayerString* found = stringAt(slot))
        return found;
    return insert(text, length, slot);
}

PlayerString* PlayerStringTable::intern(const char* ascii)
{
    std::u16string text;
    // Each byte becomes one character; the unsigned cast keeps 0xE9 from turning into 0xFFE9.
    for (const char* p = ascii ? ascii : ""; *p; ++p)
        text.push_back(static_cast<uint8_t>(*p));
    return intern(text.data(), static_cast<int32_t>(text.size()));
}

PlayerString* PlayerStringTable::intToString(int32_t value)
{
    auto make = [&] { return intern(std::to_string(value).c_str()); };
    if (value < 0)
        return make();
    if (value >= m_intCapacity) {
        // Grows by a quarter, and only if that covers the value: from 100, 110 grows the cache to
        // 125, while 125 is formatted uncached. Capacities of 1 to 3 round back to themselves and
        // never grow.
        int64_t grown = int64_t(m_intCapacity) * 5 / 4;
        if (value >= kIntegerCacheLimit || value >= grown)
            return make();
        size_t bytes = static_cast<size_t>(grown) * sizeof(PlayerString*);
        auto** cache = static_cast<PlayerString**>(tbgc::sysAlloc(bytes));
        std::memset(cache, 0, bytes);
        std::memcpy(cache, m_intStrings, static_cast<size_t>(m_intCapacity) * sizeof(PlayerString*));
        tbgc::sysFree(m_intStrings);
        m_intStrings = cache;
        m_intCapacity = static_cast<int32_t>(grown);
    }
    if (!m_intStrings[value])
        m_intStrings[value] = make();
    return m_intStrings[value];
}

bool PlayerStringTable::isIntegerCached(int32_t value) const
{
    return value >= 0 && value < m_intCapacity && m_intStrings[value];
}

PlayerString* PlayerStringTable::numberToString(double value)
{
    char* text = tapestry::numberToString(value);
    PlayerString* string = intern(text);
    // intern has copied the characters by now.
    tbgc::sysFreeIfSet(text);
    return string;
}

PlayerString* PlayerStringTable::toStringOf(ScriptAtom value)
{
    switch (value.tag()) {
    case ScriptAtom::kInteger:
        return intToString(value.integerValue());
    case ScriptAtom::kNumber:
        return numberToString(value.numberValue());
    default:
        break;
    }
    if (value.isUndefined())
        return intern(m_version >= 7 ? "undefined" : "");
    if (value.bits() == ScriptAtom::kNull)
        return intern("null");
    if (value.bits() == ScriptAtom::kTrue)
        return intern("true");
    if (value.bits() == ScriptAtom::kFalse)
        return intern("false");
    // Null tells the caller that the value is of a kind not converted here.
    return nullptr;
}

void PlayerStringTable::presweep(const std::function<bool(const PlayerString*)>& isLive)
{
    // The cache does not keep strings alive. It must be cleared before the slots, while the
    // records isLive looks at still exist, and isLive must answer the same in both passes.
    for (int32_t i = 0; i < m_intCapacity; ++i) {
        if (m_intStrings[i] && !isLive(m_intStrings[i]))
            m_intStrings[i] = nullptr;
    }
    for (int32_t i = 0; i < m_capacity; ++i) {
        PlayerString* string = stringAt(i);
        if (!string || isLive(string))
            continue;
        // Marking it empty instead would cut probe chains running through this slot and hide later
        // strings.
        m_slots[i] = kDeletedSlot;
        --m_count;
        ++m_deleted;
        destroyString(string);
    }
}

int32_t propertyIndexOfName(const char16_t* name, int32_t contentVersion)
{
    // The position is the returned index ("_x" is 0, "_ymouse" is 21), so the order must not
    // change.
    static const char* const kNames[] = { "_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes", "_alpha",
        "_visible", "_width", "_height", "_rotation", "_target", "_framesloaded", "_name", "_droptarget", "_url",
        "_highquality", "_focusrect", "_soundbuftime", "_quality", "_xmouse", "_ymouse" };
    if (!name)
        return -1;
    for (int32_t index = 0; index < static_cast<int32_t>(std::size(kNames)); ++index) {
        const char* candidate = kNames[index];
        int32_t i = 0;
        for (; candidate[i] && name[i]; ++i) {
            char16_t a = static_cast<uint8_t>(candidate[i]);
            char16_t b = name[i];
            if (contentVersion < 6 ? fold(a) != fold(b) : a != b)
                break;
        }
        // Both must end together, so "_xscale" does not match "_x".
        if (!candidate[i] && !name[i])
            return index;
    }
    return -1;
}

} // namespace tapestry
