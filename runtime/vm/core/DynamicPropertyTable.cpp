#include "runtime/vm/core/DynamicPropertyTable.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/NumberText.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <new>

namespace mvmplus {

namespace {

// Words the array's tracer marks per call (an even number: whole pairs).
constexpr uint32_t kTraceSlice = 1000;
// Enumeration cursors: a pair position, with bit 0 set for the second group (keys other than
// unmarked integers). kBeforeFirst starts a walk and stands for no entry.
constexpr int64_t kBeforeFirst = -1;
constexpr uintptr_t kFirstGroup = 0;
constexpr uintptr_t kSecondGroup = 1;

// The capacity limit: Error 1000 through the toplevel; without one the process cannot continue.
[[noreturn]] void tableTooLarge(Toplevel* toplevel)
{
    if (toplevel)
        toplevel->throwError(kErrorOutOfMemory);
    tbgc::abortTooLarge();
}

} // namespace

// The collected array of a table: a small header, the pairs, then (with the cache) the last
// enumeration index answered and its cursor. Exactly traced and not finalized: its owner releases
// the atoms (destroy) and frees it.
class DynamicPropertyTable::AtomArray : public tbgc::GCVirtualObject {
public:
    static void* operator new(size_t, void* place) { return place; }
    static void operator delete(void*, void*) { }
    static void operator delete(void* object) { tbgc::GC::free(object); }

    static AtomArray* create(tbgc::GC* gc, uint32_t capacity, bool dontEnumKeys, bool withCache)
    {
        size_t words = size_t(capacity) + (withCache ? 2 : 0);
        void* memory = gc->allocExtra(
            sizeof(AtomArray), words * sizeof(Atom), tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced);
        return new (memory) AtomArray(capacity, dontEnumKeys);
    }
    static size_t bytesFor(uint32_t capacity, bool withCache)
    {
        return sizeof(AtomArray) + (size_t(capacity) + (withCache ? 2 : 0)) * sizeof(Atom);
    }

    uint32_t capacity() const { return m_capacity; }
    Atom* atoms() { return reinterpret_cast<Atom*>(this + 1); }
    const Atom* atoms() const { return reinterpret_cast<const Atom*>(this + 1); }
    // The two cache words: {last index answered (0: none), its cursor}.
    uintptr_t* cache() { return atoms() + m_capacity; }

    bool gcTrace(tbgc::GC* gc, size_t cursor) override
    {
        size_t begin = cursor * kTraceSlice;
        if (begin >= m_capacity)
            return false;
        size_t end = std::min<size_t>(begin + kTraceSlice, m_capacity);
        uintptr_t keyMask = m_dontEnumKeys ? ~uintptr_t(1) : ~uintptr_t(0);
        const Atom* words = atoms();
        for (size_t i = begin; i < end; i += 2) {
            // A marked integer key would read as a double box: the mark comes off first.
            Atom key = words[i] & keyMask;
            if (!isEntryKey(key))
                continue;
            gc->markAtom(key);
            gc->markAtom(words[i + 1]);
        }
        return end < m_capacity;
    }

private:
    AtomArray(uint32_t capacity, bool dontEnumKeys)
        : m_capacity(capacity)
        , m_dontEnumKeys(dontEnumKeys)
    {
    }

    uint32_t m_capacity;
    bool m_dontEnumKeys;
};

namespace {

// Where the key's probe starts in a table of `capacity` words: its bits above the tag.
uint32_t homePosition(Atom key, uint32_t capacity) { return static_cast<uint32_t>(key >> 2) & (capacity - 1) & ~1u; }

// The pair position of the key, or of the empty pair that ends its probe: start at its home
// position, then steps of 16, 18, 20 ... words. The steps visit every pair of a power-of-two
// table, and the growth rule keeps a pair empty.
uint32_t probe(const Atom* atoms, uint32_t capacity, Atom key, uintptr_t keyMask)
{
    uint32_t mask = capacity - 1;
    uint32_t position = homePosition(key, capacity);
    for (uint32_t step = 16;; step += 2) {
        Atom word = atoms[position];
        if (word == 0 || ((word ^ key) & keyMask) == 0)
            return position;
        position = (position + step) & mask;
    }
}

// Whether a table of `words` words still has room after holding `entries` entries (deleted ones
// included): it grows when they reach 80 percent of the pairs.
bool belowTableGrowthPoint(uint32_t entries, uint32_t words) { return 5 * uint64_t(entries) + 5 < 2 * uint64_t(words); }

} // namespace

// ---- set-up and tear-down ----

void DynamicPropertyTable::init(tbgc::GC* gc, uint32_t capacity)
{
    assert(!isInitialized() && "the table already has its array");
    if (capacity > kMaxCapacity / 2)
        tbgc::abortTooLarge();
    uint32_t words = 2 * nextPowerOfTwo(capacity);
    install(AtomArray::create(gc, words, hasDontEnumSupport(), false), m_word & kDontEnumFlag, 0);
}

uint32_t DynamicPropertyTable::capacityAfterPuts(uint32_t capacity, uint32_t keys)
{
    uint32_t words = 2 * nextPowerOfTwo(capacity);
    for (uint32_t added = 1; added <= keys && words <= kMaxCapacity / 2; ++added) {
        if (!belowTableGrowthPoint(added, words))
            words *= 2;
    }
    return words;
}

void DynamicPropertyTable::destroy()
{
    if (AtomArray* atoms = array()) {
        uint32_t words = capacity();
        Atom* pairs = atoms->atoms();
        uintptr_t mask = keyMask();
        for (uint32_t i = 0; i < words; i += 2) {
            if (!isEntryKey(pairs[i]))
                continue;
            pairs[i] &= mask;
            atomReleaseSlot(&pairs[i]);
            atomReleaseSlot(&pairs[i + 1]);
        }
        tbgc::GC::free(atoms);
    }
    m_word = 0;
    m_sizeWord = 0;
}

void DynamicPropertyTable::gcTrace(tbgc::GC* gc) const
{
    if (AtomArray* atoms = array())
        gc->markObject(atoms);
}

uint32_t DynamicPropertyTable::capacity() const
{
    uint32_t log = m_sizeWord >> kLogShift;
    return log ? 1u << (log - 1) : 0;
}

uint64_t DynamicPropertyTable::bytesUsed() const
{
    return isInitialized() ? AtomArray::bytesFor(capacity(), hasEnumerationCache()) : 0;
}

void DynamicPropertyTable::install(AtomArray* atoms, uintptr_t flags, uint32_t count)
{
    // The owner may lie outside the collector (a native holder): the barrier finds it, if any.
    tbgc::gcStorePointerAt(&m_word, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(atoms) | flags));
    uint32_t log = static_cast<uint32_t>(std::countr_zero(atoms->capacity())) + 1;
    m_sizeWord = (log << kLogShift) | count;
}

// ---- lookup and update ----

uint32_t DynamicPropertyTable::find(Atom key) const { return probe(array()->atoms(), capacity(), key, keyMask()); }

Atom DynamicPropertyTable::get(Atom key) const
{
    if (!isInitialized() || !isEntryKey(key & keyMask()))
        return undefinedAtom;
    const Atom* pair = array()->atoms() + find(key);
    return pair[0] ? pair[1] : undefinedAtom;
}

bool DynamicPropertyTable::lookup(Atom key, Atom& value) const
{
    if (!isInitialized() || !isEntryKey(key & keyMask()))
        return false;
    const Atom* pair = array()->atoms() + find(key);
    if (!pair[0])
        return false;
    value = pair[1];
    return true;
}

bool DynamicPropertyTable::contains(Atom key) const
{
    return isInitialized() && isEntryKey(key & keyMask()) && array()->atoms()[find(key)] != 0;
}

bool DynamicPropertyTable::isEnumerable(Atom key) const
{
    if (!isInitialized() || !isEntryKey(key & keyMask()))
        return false;
    Atom word = array()->atoms()[find(key)];
    return word && !(hasDontEnumSupport() && (word & 1));
}

void DynamicPropertyTable::setEnumerable(Atom key, bool enumerable)
{
    if (!hasDontEnumSupport() || !isInitialized() || !isEntryKey(key & keyMask()))
        return;
    Atom& word = array()->atoms()[find(key)];
    if (word)
        word = enumerable ? word & ~uintptr_t(1) : word | 1;
}

void DynamicPropertyTable::put(Atom key, Atom value, Toplevel* toplevel, DeadEntryTest dead)
{
    assert(isInitialized() && "a table is initialised before its first put");
    assert(isEntryKey(key & keyMask()) && "0 and undefined are not keys");
    assert(!(hasDontEnumSupport() && (key & 1)) && "object tables take string and integer keys");
    // Such a key would read as an empty or deleted pair, and its atoms would never be released.
    if (!isEntryKey(key & keyMask()))
        return;
    AtomArray* atoms = array();
    tbgc::GC* gc = tbgc::GCObject::gcOf(atoms);
    Atom* pair = atoms->atoms() + find(key);
    if (pair[0]) {
        atomStoreBarrier(gc, atoms, &pair[1], value);
        return;
    }
    atomInitSlot(gc, atoms, &pair[0], key);
    atomInitSlot(gc, atoms, &pair[1], value);
    uint32_t added = count() + 1;
    m_sizeWord = (m_sizeWord & ~kCountMask) | added;
    uint32_t words = capacity();
    if (belowTableGrowthPoint(added, words))
        return;
    if (dead)
        removeDeadEntries(dead);
    rebuild(hasDeletedEntries() ? words : 2 * words, hasEnumerationCache(), toplevel);
}

void DynamicPropertyTable::initWithPairs(tbgc::GC* gc, const Atom* pairs, uint32_t count, Toplevel* toplevel)
{
    assert(!isInitialized() && "the table already has its array");
    if (initWithPairsAtHome(gc, pairs, count))
        return;
    // The layout the puts would make, worked out on scratch words: a key where its pair would
    // end up and, beside it, the index of the pair whose value it would hold. Growth steps
    // rebuild in array order, as rebuild does. Small tables stay in the two local buffers.
    constexpr uint32_t kLocalWords = 64;
    Atom local[2][kLocalWords];
    std::vector<Atom> heap[2];
    int current = 0;
    auto scratch = [&](int which, uint32_t words) {
        Atom* area = local[which];
        if (words > kLocalWords) {
            heap[which].assign(words, 0);
            area = heap[which].data();
        } else {
            std::fill_n(area, words, Atom(0));
        }
        return area;
    };
    uintptr_t mask = keyMask();
    uint32_t words = 4;
    Atom* layout = scratch(current, words);
    uint32_t added = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom key = pairs[2 * size_t(i)];
        assert(isEntryKey(key & mask) && "0 and undefined are not keys");
        if (!isEntryKey(key & mask))
            continue;
        uint32_t position = probe(layout, words, key, mask);
        layout[position + 1] = i;
        if (layout[position])
            continue;
        layout[position] = key;
        ++added;
        if (belowTableGrowthPoint(added, words))
            continue;
        uint32_t grown = 2 * words;
        if (grown > kMaxCapacity)
            tableTooLarge(toplevel);
        current ^= 1;
        Atom* next = scratch(current, grown);
        for (uint32_t from = 0; from < words; from += 2) {
            if (!layout[from])
                continue;
            uint32_t to = probe(next, grown, layout[from], mask);
            next[to] = layout[from];
            next[to + 1] = layout[from + 1];
        }
        layout = next;
        words = grown;
    }
    AtomArray* fresh = AtomArray::create(gc, words, hasDontEnumSupport(), false);
    Atom* to = fresh->atoms();
    for (uint32_t position = 0; position < words; position += 2) {
        if (!layout[position])
            continue;
        atomInitSlot(gc, fresh, &to[position], layout[position]);
        atomInitSlot(gc, fresh, &to[position + 1], pairs[2 * size_t(layout[position + 1]) + 1]);
    }
    install(fresh, m_word & kDontEnumFlag, added);
}

bool DynamicPropertyTable::initWithPairsAtHome(tbgc::GC* gc, const Atom* pairs, uint32_t count)
{
    // The words the puts of `count` distinct keys end with: growth depends on the count alone.
    constexpr uint32_t kMostWords = 64;
    uint32_t words = 4;
    for (uint32_t added = 1; added <= count && words <= kMostWords; ++added) {
        if (!belowTableGrowthPoint(added, words))
            words *= 2;
    }
    if (words > kMostWords)
        return false;
    // Keys whose first probe positions in that table differ each end up at theirs, whatever the
    // order of the puts and of the growth steps' rebuilds: no key is ever in another's way. A
    // repeated key shares its position, so it takes the general path too.
    uint8_t positions[kMostWords / 2];
    uint64_t taken = 0;
    uintptr_t mask = keyMask();
    for (uint32_t i = 0; i < count; ++i) {
        Atom key = pairs[2 * size_t(i)];
        if (!isEntryKey(key & mask))
            return false;
        uint32_t position = homePosition(key, words);
        uint64_t bit = uint64_t(1) << (position / 2);
        if (taken & bit)
            return false;
        taken |= bit;
        positions[i] = static_cast<uint8_t>(position);
    }
    AtomArray* fresh = AtomArray::create(gc, words, hasDontEnumSupport(), false);
    Atom* to = fresh->atoms();
    for (uint32_t i = 0; i < count; ++i) {
        to[positions[i]] = pairs[2 * size_t(i)];
        to[positions[i] + 1] = pairs[2 * size_t(i) + 1];
    }
    atomCountStored(gc, fresh, pairs, 2 * count);
    install(fresh, m_word & kDontEnumFlag, count);
    return true;
}

Atom DynamicPropertyTable::remove(Atom key)
{
    if (!isInitialized() || !isEntryKey(key & keyMask()))
        return undefinedAtom;
    uint32_t position = find(key);
    const Atom* pair = array()->atoms() + position;
    if (!pair[0])
        return undefinedAtom;
    Atom value = pair[1];
    removePair(position);
    return value;
}

void DynamicPropertyTable::removePair(uint32_t position)
{
    Atom* pair = array()->atoms() + position;
    pair[0] &= keyMask();
    atomReleaseSlot(&pair[0]);
    atomReleaseSlot(&pair[1]);
    pair[0] = undefinedAtom;
    pair[1] = undefinedAtom;
    m_word |= kDeletedFlag;
}

void DynamicPropertyTable::removeDeadEntries(DeadEntryTest dead)
{
    if (!isInitialized())
        return;
    uint32_t words = capacity();
    const Atom* pairs = array()->atoms();
    for (uint32_t i = 0; i < words; i += 2) {
        if (isEntryKey(pairs[i]) && dead(pairs[i], pairs[i + 1]))
            removePair(i);
    }
}

// A new array of `words` words holding the live entries; the old one is freed. Keys and values
// move with their counted references. Capacities past the limit raise through the toplevel.
void DynamicPropertyTable::rebuild(uint32_t words, bool withCache, Toplevel* toplevel)
{
    if (words > kMaxCapacity)
        tableTooLarge(toplevel);
    AtomArray* old = array();
    tbgc::GC* gc = tbgc::GCObject::gcOf(old);
    AtomArray* fresh = AtomArray::create(gc, words, hasDontEnumSupport(), withCache);
    uint32_t oldWords = capacity();
    const Atom* from = old->atoms();
    Atom* to = fresh->atoms();
    uint32_t live = 0;
    for (uint32_t i = 0; i < oldWords; i += 2) {
        if (!isEntryKey(from[i]))
            continue;
        uint32_t position = probe(to, words, from[i], keyMask());
        to[position] = from[i];
        to[position + 1] = from[i + 1];
        ++live;
    }
    if (withCache && hasEnumerationCache()) {
        fresh->cache()[0] = old->cache()[0];
        fresh->cache()[1] = old->cache()[1];
    }
    gc->writeBarrier(fresh);
    install(fresh, (m_word & kDontEnumFlag) | (withCache ? kCacheFlag : 0), live);
    tbgc::GC::free(old);
}

// ---- enumeration ----

bool DynamicPropertyTable::isEnumeratedAt(uint32_t position, uintptr_t group) const
{
    Atom key = array()->atoms()[position];
    bool integer = atomKind(key) == kAtomInteger;
    if (group == kFirstGroup)
        return integer;
    return !integer && isEntryKey(key) && !(hasDontEnumSupport() && (key & 1));
}

void DynamicPropertyTable::ensureCache()
{
    if (!hasEnumerationCache())
        rebuild(capacity(), true, nullptr);
}

int64_t DynamicPropertyTable::positionOf(uint32_t index, DeadEntryTest dead)
{
    if (!isInitialized() || index == 0)
        return kBeforeFirst;
    ensureCache();
    const Atom* pairs = array()->atoms();
    uint32_t words = capacity();
    uintptr_t* cache = array()->cache();

    // Steps the cursor to the next entry of the enumeration order; false at the end. The tests of
    // isEnumeratedAt, with each group's loop of its own.
    uintptr_t hiddenBit = hasDontEnumSupport() ? 1 : 0;
    auto advance = [&](int64_t& cursor) {
        uintptr_t group = cursor < 0 ? kFirstGroup : uintptr_t(cursor) & kSecondGroup;
        uint32_t position = cursor < 0 ? 0 : static_cast<uint32_t>(cursor & ~int64_t(1)) + 2;
        if (group == kFirstGroup) {
            for (; position < words; position += 2) {
                if (atomKind(pairs[position]) == kAtomInteger) {
                    cursor = int64_t(position);
                    return true;
                }
            }
            position = 0;
        }
        for (position = nextNamedPosition(pairs, position, words, hiddenBit); position < words;
             position = nextNamedPosition(pairs, position + 2, words, hiddenBit)) {
            if (dead && dead(pairs[position], pairs[position + 1])) {
                removePair(position);
                continue;
            }
            cursor = int64_t(position) | int64_t(kSecondGroup);
            return true;
        }
        return false;
    };

    // The cached answer, while its entry is still there (and, in a weak table, still alive: the
    // walk below removes it otherwise).
    if (cache[0] == index && isEnumeratedAt(cache[1] & ~kSecondGroup, cache[1] & kSecondGroup)) {
        uint32_t position = static_cast<uint32_t>(cache[1] & ~kSecondGroup);
        bool died = (cache[1] & kSecondGroup) && dead && dead(pairs[position], pairs[position + 1]);
        if (!died)
            return int64_t(cache[1]);
    }
    int64_t cursor = kBeforeFirst;
    uint32_t reached = 0;
    if (cache[0] != 0 && cache[0] == index - 1) {
        cursor = int64_t(cache[1]);
        reached = index - 1;
    }
    for (; reached < index; ++reached) {
        if (!advance(cursor))
            return kBeforeFirst;
    }
    cache[0] = index;
    cache[1] = uintptr_t(cursor);
    return cursor;
}

uint32_t DynamicPropertyTable::nextIndex(uint32_t index, DeadEntryTest dead)
{
    if (!isInitialized() || index == UINT32_MAX)
        return 0;
    return positionOf(index + 1, dead) < 0 ? 0 : index + 1;
}

bool DynamicPropertyTable::nextEntry(uint32_t& index, Atom& key, Atom& value)
{
    // The usual step of a walk through the second group: the entry after the one answered last,
    // from the cached cursor, as positionOf steps it.
    if (index != 0 && index != UINT32_MAX && hasEnumerationCache()) {
        uintptr_t* cache = array()->cache();
        if (cache[0] == index && (cache[1] & kSecondGroup)) {
            const Atom* pairs = array()->atoms();
            const uint32_t words = capacity();
            const uint32_t position = nextNamedPosition(
                pairs, static_cast<uint32_t>(cache[1] & ~kSecondGroup) + 2, words, hasDontEnumSupport() ? 1 : 0);
            if (position >= words) {
                index = 0;
                return false;
            }
            cache[0] = ++index;
            cache[1] = position | kSecondGroup;
            key = pairs[position] & keyMask();
            value = pairs[position + 1];
            return true;
        }
    }
    int64_t cursor = isInitialized() && index != UINT32_MAX ? positionOf(index + 1, nullptr) : kBeforeFirst;
    if (cursor < 0) {
        index = 0;
        return false;
    }
    ++index;
    const Atom* pair = array()->atoms() + (cursor & ~int64_t(1));
    key = pair[0] & keyMask();
    value = pair[1];
    return true;
}

bool DynamicPropertyTable::firstNamedEntry(uint32_t& index, Atom& key, Atom& value)
{
    if (!hasEnumerationCache()) {
        index = 0;
        return nextEntry(index, key, value);
    }
    // positionOf's first step: the cached answer while its entry is still there, else the first
    // entry (a named one, since no key is an integer).
    const Atom* pairs = array()->atoms();
    const uint32_t words = capacity();
    uintptr_t* cache = array()->cache();
    uint32_t position;
    if (cache[0] == 1 && isEnumeratedAt(cache[1] & ~kSecondGroup, cache[1] & kSecondGroup)) {
        position = static_cast<uint32_t>(cache[1] & ~kSecondGroup);
    } else {
        position = nextNamedPosition(pairs, 0, words, hasDontEnumSupport() ? 1 : 0);
        if (position >= words) {
            index = 0;
            return false;
        }
        cache[0] = 1;
        cache[1] = position | kSecondGroup;
    }
    index = 1;
    key = pairs[position] & keyMask();
    value = pairs[position + 1];
    return true;
}

DynamicPropertyTable::NamedEntryWalk DynamicPropertyTable::namedWalk()
{
    assert(hasEnumerationCache() && (array()->cache()[1] & kSecondGroup) && "a named entry was answered");
    NamedEntryWalk walk;
    walk.m_pairs = array()->atoms();
    walk.m_cache = array()->cache();
    walk.m_words = capacity();
    walk.m_position = static_cast<uint32_t>(walk.m_cache[1] & ~kSecondGroup);
    walk.m_hiddenBit = hasDontEnumSupport() ? 1 : 0;
    walk.m_keyMask = keyMask();
    return walk;
}

bool DynamicPropertyTable::holdsNamesOnlyWithout(Atom key) const
{
    const AtomArray* atoms = array();
    if (!atoms)
        return true;
    const Atom* pairs = atoms->atoms();
    const uintptr_t mask = keyMask();
    key &= mask;
    bool found = false;
    for (uint32_t i = 0, words = capacity(); i < words; i += 2) {
        Atom word = pairs[i] & mask;
        found |= atomKind(word) == kAtomInteger || word == key;
    }
    return !found;
}

void DynamicPropertyTable::appendKeys(std::vector<Atom>& out) const
{
    const AtomArray* atoms = array();
    if (!atoms)
        return;
    const Atom* pairs = atoms->atoms();
    uintptr_t mask = keyMask();
    for (uint32_t i = 0, words = capacity(); i < words; i += 2) {
        if (isEntryKey(pairs[i]))
            out.push_back(pairs[i] & mask);
    }
}

Atom DynamicPropertyTable::keyAt(uint32_t index)
{
    int64_t cursor = positionOf(index, nullptr);
    if (cursor < 0)
        return nullStringAtom;
    return array()->atoms()[cursor & ~int64_t(1)] & keyMask();
}

Atom DynamicPropertyTable::valueAt(uint32_t index)
{
    int64_t cursor = positionOf(index, nullptr);
    if (cursor < 0)
        return undefinedAtom;
    return array()->atoms()[(cursor & ~int64_t(1)) + 1];
}

void DynamicPropertyTable::removeAt(uint32_t index)
{
    int64_t cursor = positionOf(index, nullptr);
    if (cursor >= 0)
        removePair(static_cast<uint32_t>(cursor & ~int64_t(1)));
}

// ---- property keys ----

Atom dynamicPropertyKey(String* name)
{
    assert(name->isInterned() && "dynamic property names are interned");
    Atom index = name->getIntAtom();
    return index ? index : stringAtom(name);
}

Atom indexPropertyKey(MvmCore* core, uint32_t index)
{
    return index < kIntegerKeyLimit ? integerAtom(static_cast<int32_t>(index)) : stringAtom(core->internUint(index));
}

bool findIndexPropertyKey(MvmCore* core, uint32_t index, Atom& key)
{
    if (index < kIntegerKeyLimit) {
        key = integerAtom(static_cast<int32_t>(index));
        return true;
    }
    String* name = nullptr;
    if (!core->findInternedUint(index, name))
        return false;
    key = stringAtom(name);
    return true;
}

} // namespace mvmplus
