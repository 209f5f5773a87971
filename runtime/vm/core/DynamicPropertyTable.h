#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>
#include <vector>

namespace tbgc {
class GC;
}

namespace mvmplus {

class MvmCore;
class String;
class Toplevel;

// The open-addressing hash table of key/value atom pairs behind dynamic properties, two words
// embedded in their owner (a script object or a HeapHashtable):
//   word 0: the collected atom array, with flags in its low three bits
//     bit 0: keys may carry a don't-enum mark in their bit 0 (object tables, whose keys are
//            interned string atoms and integer atoms, both with bit 0 clear)
//     bit 1: the array holds deleted entries
//     bit 2: the array carries the enumeration cache after its pairs
//   word 1: bits 0-26 the entries added since the last rebuild (deleted ones included), bits
//     27-31 log2(capacity in words) + 1, 0 while there is no array.
// A key word of 0 is empty and 4 (undefined) deleted. Object tables key properties by interned
// string atoms and by integer atoms for array indexes below 2^28 (dynamicPropertyKey); other
// tables take any atom but 0 and 4 as a key. Keys and values are stored with the atom write
// barrier, so counted atoms hold a reference while in the table. Names are interned, so a probe
// compares words only.
//
// The owner calls gcTrace from its exact tracer and destroy from its destructor. The array's
// collector is the collector of its page.
class DynamicPropertyTable {
public:
    // Capacity limit of the pair area, in words.
    static constexpr uint32_t kMaxCapacity = 1u << 27;

    // An entry test of the weak tables: true for an entry whose weakly held key or value is gone.
    using DeadEntryTest = bool (*)(Atom key, Atom value);

    explicit DynamicPropertyTable(bool dontEnumSupport = false)
        : m_word(dontEnumSupport ? kDontEnumFlag : 0)
    {
    }
    DynamicPropertyTable(const DynamicPropertyTable&) = delete;
    DynamicPropertyTable& operator=(const DynamicPropertyTable&) = delete;

    // Allocates the array: the smallest power of two of pairs that is at least `capacity`, and at
    // least 2. The table has none before (its flags are kept).
    void init(tbgc::GC* gc, uint32_t capacity);
    bool isInitialized() const { return array() != nullptr; }

    // The value, or undefined when the key is absent.
    Atom get(Atom key) const;
    // True and the value when the key is present (one probe; a stored undefined counts).
    bool lookup(Atom key, Atom& value) const;
    // Adds or replaces; an addition that brings the entries to 80 percent of the pairs rebuilds
    // the array (see rebuild). Before that, entries for which `dead` answers true are removed.
    // The table must be initialised.
    void put(Atom key, Atom value, Toplevel* toplevel, DeadEntryTest dead = nullptr);
    // Gives a table without an array `count` key/value pairs (keys as put takes them) with the
    // array, capacity and count that puts of the pairs in that order into a table made with room
    // for 2 would leave, so enumeration order is the same; the layout is worked out first and one
    // array is allocated. A later pair of the same key replaces the value. Too many pairs raise
    // through the toplevel, as put's growth does.
    void initWithPairs(tbgc::GC* gc, const Atom* pairs, uint32_t count, Toplevel* toplevel);
    // Removes the entry and answers its value, or undefined when absent.
    Atom remove(Atom key);
    // Presence, ignoring the don't-enum mark.
    bool contains(Atom key) const;
    // Present and without the don't-enum mark.
    bool isEnumerable(Atom key) const;
    // Sets or clears the don't-enum mark of a present key; nothing in tables without the support.
    void setEnumerable(Atom key, bool enumerable);

    // Enumeration. Index n (1-based) names the n-th entry of this order: the unmarked integer keys
    // in array order, then every other key that is not marked don't-enum, in array order. The
    // first enumeration call adds a cache of the last answer to the array, so a loop of nextIndex,
    // keyAt and valueAt is linear.
    // The index after `index` (0 = start), 0 at the end. Entries for which `dead` answers true are
    // removed as the walk passes them.
    uint32_t nextIndex(uint32_t index, DeadEntryTest dead = nullptr);
    // The key at an enumeration index (mark removed), the null string atom past the end.
    Atom keyAt(uint32_t index);
    // The value at an enumeration index, undefined past the end.
    Atom valueAt(uint32_t index);
    // Removes the entry at an enumeration index.
    void removeAt(uint32_t index);
    // nextIndex, keyAt and valueAt in one step: `index` moves to the index after it, and the key
    // and value of that entry are answered; false (index 0) at the end.
    bool nextEntry(uint32_t& index, Atom& key, Atom& value);
    // nextEntry from index 0 for a table that holds no integer key (see holdsNamesOnlyWithout):
    // the same entry and enumeration cache, without the pass over the pairs for integer keys.
    bool firstNamedEntry(uint32_t& index, Atom& key, Atom& value);
    // The steps of nextEntry after an entry answered by firstNamedEntry or nextEntry, for a walk
    // that knows the table holds no integer key and is not changed while it walks: each step
    // leaves the enumeration cache as nextEntry leaves it, so nextEntry may take over at any step
    // (after a change, say). Inline, from the pairs and cache read once at the start (namedWalk).
    class NamedEntryWalk {
    public:
        bool next(uint32_t& index, Atom& key, Atom& value)
        {
            uint32_t position = nextNamedPosition(m_pairs, m_position + 2, m_words, m_hiddenBit);
            if (position >= m_words) {
                index = 0;
                return false;
            }
            m_position = position;
            m_cache[0] = ++index;
            m_cache[1] = position | 1;
            key = m_pairs[position] & m_keyMask;
            value = m_pairs[position + 1];
            return true;
        }

    private:
        friend class DynamicPropertyTable;
        const Atom* m_pairs = nullptr;
        uintptr_t* m_cache = nullptr;
        uint32_t m_words = 0;
        uint32_t m_position = 0;
        uintptr_t m_hiddenBit = 0;
        uintptr_t m_keyMask = 0;
    };
    // The walk on from the entry firstNamedEntry or nextEntry answered last, a named one.
    NamedEntryWalk namedWalk();
    // Whether every key is a name and none is `key` (don't-enum marks ignored), by one pass over
    // the pairs: the test of a walk that reads named entries only and would ask for `key` first.
    bool holdsNamesOnlyWithout(Atom key) const;
    // Appends every key, don't-enum ones too (mark removed), in array order.
    void appendKeys(std::vector<Atom>& out) const;

    // Removes the entries for which `dead` answers true (weak tables before growth).
    void removeDeadEntries(DeadEntryTest dead);
    // Releases every atom, frees the array and clears both words.
    void destroy();
    // Marks the array; its own tracer marks the keys and values.
    void gcTrace(tbgc::GC* gc) const;

    // Words of the pair area (0 without an array).
    uint32_t capacity() const;
    // The words of the pair area of a table made with room for `capacity` pairs once `keys`
    // distinct keys were put into it and none removed.
    static uint32_t capacityAfterPuts(uint32_t capacity, uint32_t keys);
    // Entries added since the last rebuild, deleted ones included.
    uint32_t count() const { return m_sizeWord & kCountMask; }
    bool hasDontEnumSupport() const { return m_word & kDontEnumFlag; }
    bool hasDeletedEntries() const { return m_word & kDeletedFlag; }
    bool hasEnumerationCache() const { return m_word & kCacheFlag; }
    // Bytes of the array.
    uint64_t bytesUsed() const;

    class AtomArray;

private:
    static constexpr uintptr_t kDontEnumFlag = 1;
    static constexpr uintptr_t kDeletedFlag = 2;
    static constexpr uintptr_t kCacheFlag = 4;
    static constexpr uintptr_t kFlagMask = 7;
    static constexpr uint32_t kCountMask = (1u << 27) - 1;
    static constexpr uint32_t kLogShift = 27;

    AtomArray* array() const { return reinterpret_cast<AtomArray*>(m_word & ~kFlagMask); }
    // Whether a pair's key word holds an entry: 0 is an empty pair, undefined a deleted one.
    static bool isEntryKey(Atom word) { return word != 0 && word != undefinedAtom; }
    // The first pair position from `position` on whose key enumerates in the second group (a named
    // entry, not hidden when hiddenBit is 1); `words` when none is left.
    static uint32_t nextNamedPosition(const Atom* pairs, uint32_t position, uint32_t words, uintptr_t hiddenBit)
    {
        for (; position < words; position += 2) {
            Atom key = pairs[position];
            if (atomKind(key) != kAtomInteger && isEntryKey(key) && !(key & hiddenBit))
                return position;
        }
        return words;
    }
    uintptr_t keyMask() const { return hasDontEnumSupport() ? ~uintptr_t(1) : ~uintptr_t(0); }
    // The pair position of the key, or of the empty pair that ends its probe.
    uint32_t find(Atom key) const;
    // The cursor (pair position, bit 0 set in the second group) of the entry at an enumeration
    // index, or -1.
    int64_t positionOf(uint32_t index, DeadEntryTest dead);
    // Whether the pair at the position is an entry of the enumeration group (0: unmarked integer
    // keys, 1: the other keys without the don't-enum mark).
    bool isEnumeratedAt(uint32_t position, uintptr_t group) const;
    void removePair(uint32_t position);
    // initWithPairs for a table of at most 64 words whose keys all have first probe positions of
    // their own; false, with nothing done, for others.
    bool initWithPairsAtHome(tbgc::GC* gc, const Atom* pairs, uint32_t count);
    void rebuild(uint32_t capacity, bool withCache, Toplevel* toplevel);
    void install(AtomArray* array, uintptr_t flags, uint32_t count);
    void ensureCache();

    uintptr_t m_word;
    uint32_t m_sizeWord = 0;
};

// ---- property keys ----

// Indexes below this are keyed by integer atoms; larger ones by their interned decimal names.
constexpr uint32_t kIntegerKeyLimit = 1u << 28;

// The key of a dynamic property named by an interned string: the integer atom of a canonical
// array index below 2^28 ("12" gives 12; "012", "-1" and "268435456" stay names), else the name.
Atom dynamicPropertyKey(String* name);
// The key of the property at an index: the integer atom below 2^28, else the interned decimal name.
Atom indexPropertyKey(MvmCore* core, uint32_t index);
// The same for lookups: an index of 2^28 or more whose decimal name was never interned has no key
// (false), since no property can have that name.
bool findIndexPropertyKey(MvmCore* core, uint32_t index, Atom& key);

} // namespace mvmplus
