#pragma once

#include "runtime/classic/ScriptAtom.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tapestry {

// A string interned in a player's string table: equal strings (by the table's comparison) are one
// object, so the older model compares strings by pointer. A string that is a decimal integer
// (strictly: an optional '-', digits, no leading zero, within 32 bits) keeps that value; the folded
// (lower-case) form serves case-insensitive lookups.
struct PlayerString {
    char16_t* text = nullptr;
    char16_t* folded = nullptr;
    int32_t length = 0;
    bool isInteger = false;
    int32_t integer = 0;
};

// The player's string table: an open-addressing set of strings, weak towards the collector (a
// collection deletes the strings nobody marked; their slots become deleted slots, reused by later
// inserts). Content before version 6 compares and hashes strings without regard to case, later
// content exactly. Also keeps the decimal strings of small integers. Player thread only.
class PlayerStringTable {
public:
    static constexpr uintptr_t kEmptySlot = 0;
    static constexpr uintptr_t kDeletedSlot = 1;
    // Integers of this value and above are never cached.
    static constexpr int32_t kIntegerCacheLimit = 1000000;
    static constexpr int32_t kMaxCapacity = 0x3fffffff;

    explicit PlayerStringTable(int32_t contentVersion, int32_t capacity = 64, int32_t integerCacheCapacity = 256);
    ~PlayerStringTable();
    PlayerStringTable(const PlayerStringTable&) = delete;
    PlayerStringTable& operator=(const PlayerStringTable&) = delete;

    // h = c ^ (h << 4) ^ (h >> 28) over the code units (folded when the table ignores case), signed.
    int32_t hash(const char16_t* text, int32_t length) const;
    // The string equal to the text, interned on first use.
    PlayerString* intern(const char16_t* text, int32_t length);
    PlayerString* intern(const char* ascii);
    // The slot that holds an equal string or, when none, where it is to be inserted (the first deleted
    // slot on the probe path when the path ends empty). Grows the table first when it is about 80%
    // used.
    int32_t findSlot(const char16_t* text, int32_t length, int32_t hash);
    PlayerString* insert(const char16_t* text, int32_t length, int32_t slot);
    // Moves the live strings into a new slot array of the capacity (a power of two), dropping
    // deleted slots. A capacity above kMaxCapacity stops the process.
    void rehash(int32_t capacity);

    // The decimal string of the integer: values from 0 below the cache's capacity come from the
    // cache, which grows by a quarter for a value just past it; 1,000,000 and more, and negative
    // values, are interned every time without caching.
    PlayerString* intToString(int32_t value);
    bool isIntegerCached(int32_t value) const;
    // The number's text with 15 significant digits, interned.
    PlayerString* numberToString(double value);
    // ToString of a value by kind: integers and numbers as above; undefined as "undefined" from
    // version 7 on, else ""; null, true and false by name. Null for other kinds (strings and objects
    // have their own converters in the older model).
    PlayerString* toStringOf(ScriptAtom value);

    // The collector's presweep: every string that isLive rejects is deleted, its slot marked
    // deleted and its integer-cache slot cleared.
    void presweep(const std::function<bool(const PlayerString*)>& isLive);

    int32_t capacity() const { return m_capacity; }
    int32_t count() const { return m_count; }
    int32_t deleted() const { return m_deleted; }
    int32_t integerCacheCapacity() const { return m_intCapacity; }
    bool ignoresCase() const { return m_ignoreCase; }
    int32_t contentVersion() const { return m_version; }
    // The string in the slot, or null for an empty or deleted slot.
    PlayerString* stringAt(int32_t slot) const;

private:
    bool equals(const PlayerString* string, const char16_t* text, int32_t length) const;
    static void destroyString(PlayerString* string);

    int32_t m_version;
    bool m_ignoreCase;
    uintptr_t* m_slots = nullptr;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
    int32_t m_deleted = 0;
    PlayerString** m_intStrings = nullptr;
    int32_t m_intCapacity = 0;
};

// The index (0 to 21) of the older model's display property with this name ("_x", "_y", "_xscale"
// ... "_ymouse"), compared as the content version compares names, else -1.
int32_t propertyIndexOfName(const char16_t* name, int32_t contentVersion);

} // namespace tapestry
