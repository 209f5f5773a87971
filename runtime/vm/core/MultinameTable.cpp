/*
 * Maps pairs of name and namespace to one-word values in an open-addressed hash table. The hash
 * uses the name alone, so all entries of one name lie on one probe path, and the lookups walk that
 * path until a match or a free slot. putWord grows the storage before it gets too full and records
 * in each entry whether its name occurs under several URIs; the lookup by namespace set uses that
 * mark to stop early. Strings are compared by address, so callers must pass the same String object
 * for the same name.
 */
#include "runtime/vm/core/MultinameTable.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/NumberText.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/Namespace.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mvmplus {

namespace {

// The version word of a new entry: above every API version (59 << 1).
constexpr uint32_t kNoVersionWord = 118;
// Bit 0 of the version word, set when the entry's name was also stored under a different URI. The
// API version sits above it, shifted left by one.
constexpr uint32_t kManyUrisBit = 1;
constexpr uint32_t kMultinameTraceSlice = 500;

// A null name marks a free slot, and probing ends there.
struct Entry {
    String* name;
    Namespace* ns;
    uintptr_t value;
    uint32_t versionWord;
};

uint32_t hashOf(const String* name, uint32_t mask)
{
    // The low three address bits are dropped before masking: address 0x1238 gives 0x247, which is
    // slot 7 in a table of 8.
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(name) >> 3) & 0x0fffffff) & mask;
}

// The entry's namespace answers a query for q: the same object, or (q public, kind 0) the same URI
// and kind with q's version not below the lowest version stored under the entry's name and URI.
bool namespaceMatches(const Entry& entry, const Namespace* q)
{
    if (entry.ns == q)
        return true;
    // An entry stored with version 10 has word 20 or 21, and the shift drops the mark: a query at
    // version 12 matches, one at 9 matches only with the same namespace object.
    return q && entry.ns->uriWord() == q->uriWord() && q->kind() == Namespace::kPublic
        && q->apiVersion() >= static_cast<int32_t>(entry.versionWord >> 1);
}

bool matchesAnyOf(const Entry& entry, const NamespaceSet* set)
{
    for (uint32_t i = 0; i < set->count(); ++i) {
        if (namespaceMatches(entry, set->at(i)))
            return true;
    }
    return false;
}

} // namespace

// The entries: names and namespaces are counted references, collected values are traced.
class MultinameTableBase::Storage : public tbgc::GCVirtualObject {
public:
    static Storage* create(tbgc::GC* gc, uint32_t capacity, bool tracedValues)
    {
        // Storage already contains one entry, hence capacity - 1. The constructor does not touch
        // the entries, so the memory has to arrive zeroed for the slots to read as free.
        void* memory = tbgc::GCVirtualObject::operator new(
            sizeof(Storage) + sizeof(Entry) * (capacity - 1), gc, tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced);
        return ::new (memory) Storage(capacity, tracedValues);
    }
    ~Storage() override
    {
        for (uint32_t i = 0; i < m_capacity; ++i) {
            tbgc::gcReleaseSlot(&m_entries[i].name);
            tbgc::gcReleaseSlot(&m_entries[i].ns);
        }
    }
    bool gcTrace(tbgc::GC* gc, size_t cursor) override
    {
        // Large tables are marked in slices: with 1024 slots, cursors 0 and 1 cover 500 each and
        // answer true, and cursor 2 covers the last 24 and answers false.
        size_t begin = cursor * kMultinameTraceSlice;
        size_t end = std::min<size_t>(begin + kMultinameTraceSlice, m_capacity);
        for (size_t i = begin; i < end; ++i) {
            const Entry& entry = m_entries[i];
            if (!entry.name)
                continue;
            gc->markObject(entry.name);
            gc->markObject(entry.ns);
            if (m_tracedValues && entry.value)
                gc->markObject(reinterpret_cast<void*>(entry.value));
        }
        return end < m_capacity;
    }

    uint32_t capacity() const { return m_capacity; }
    uint32_t mask() const { return m_capacity - 1; }
    Entry& at(uint32_t index) { return m_entries[index]; }
    const Entry& at(uint32_t index) const { return m_entries[index]; }
    bool tracedValues() const { return m_tracedValues; }

    void storeValue(Entry& entry, uintptr_t value)
    {
        if (m_tracedValues)
            tbgc::gcStorePointer(tbgc::GCObject::gcOf(this), this, &entry.value, reinterpret_cast<void*>(value));
        else
            entry.value = value;
    }
    void storeKey(Entry& entry, String* name, Namespace* ns)
    {
        tbgc::GC* gc = tbgc::GCObject::gcOf(this);
        tbgc::gcStoreCountedRef(gc, this, &entry.name, reinterpret_cast<uintptr_t>(name));
        tbgc::gcStoreCountedRef(gc, this, &entry.ns, reinterpret_cast<uintptr_t>(ns));
    }
    // The slot of an entry moved from another table (references move with it).
    uint32_t freeSlotFor(const String* name) const
    {
        uint32_t index = hashOf(name, mask());
        // The stride grows by one per probe: from slot 3 of 16 the path is 3, 10, 2, 11. Every
        // walk in this table must use the same sequence, or stored entries can no longer be found.
        // The loop ends only because some slot is free.
        for (uint32_t step = 7; m_entries[index].name; ++step)
            index = (index + step) & mask();
        return index;
    }

private:
    Storage(uint32_t capacity, bool tracedValues)
        : m_capacity(capacity)
        , m_tracedValues(tracedValues)
    {
    }

    uint32_t m_capacity;
    bool m_tracedValues;
    Entry m_entries[1];
};

MultinameTableBase::MultinameTableBase(tbgc::GC* gc, uint32_t capacity, bool tracedValues)
{
    // The capacity must be a power of two, because mask() is capacity - 1.
    Storage* storage = Storage::create(gc, nextPowerOfTwo(capacity), tracedValues);
    tbgc::gcStorePointer(gc, this, &m_storage, storage);
}

uint32_t MultinameTableBase::capacity() const { return m_storage->capacity(); }

void MultinameTableBase::grow()
{
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    Storage* old = m_storage;
    Storage* storage = Storage::create(gc, old->capacity() * 2, old->tracedValues());
    for (uint32_t i = 0; i < old->capacity(); ++i) {
        Entry& entry = old->at(i);
        if (!entry.name)
            continue;
        // A raw copy moves the counted references without changing their counts. The old entry is
        // then zeroed so that the old storage's destructor does not release them.
        storage->at(storage->freeSlotFor(entry.name)) = entry;
        std::memset(&entry, 0, sizeof(Entry));
    }
    // The raw copies bypassed the storing helpers, so the collector is told about the new storage
    // as a whole.
    gc->writeBarrier(storage);
    tbgc::gcStorePointer(gc, this, &m_storage, storage);
    // References to entries of the old storage dangle from here on; putWord fetches m_storage
    // again after growing.
    delete old;
}

void MultinameTableBase::putWord(String* name, Namespace* ns, uintptr_t value)
{
    // Keeps the table under four fifths full, so a free slot always ends a probe. With 16 slots,
    // the put that finds 12 entries grows (65 >= 64). The test comes before the search, so
    // overwriting an existing entry can grow the table too.
    if ((m_count + 1) * 5 >= m_storage->capacity() * 4)
        grow();
    Storage* storage = m_storage;
    uint32_t mask = storage->mask();
    uint32_t index = hashOf(name, mask);
    uint32_t manyUris = 0;
    for (uint32_t step = 7;; ++step) {
        Entry& entry = storage->at(index);
        if (!entry.name)
            break;
        if (entry.name == name) {
            // A match replaces the value but keeps the stored key and the count. The namespace
            // must not be null, since its version is read here and for a new entry.
            if (namespaceMatches(entry, ns)) {
                storage->storeValue(entry, value);
                entry.versionWord
                    = std::min(entry.versionWord, uint32_t(ns->apiVersion()) << 1 | (entry.versionWord & 1));
                return;
            }
            // Both sides get the mark: the entry passed here now, and the new one through
            // manyUris.
            if (entry.ns->uriWord() != ns->uriWord()) {
                entry.versionWord |= kManyUrisBit;
                manyUris = kManyUrisBit;
            }
        }
        index = (index + step) & mask;
    }
    Entry& entry = storage->at(index);
    storage->storeKey(entry, name, ns);
    ++m_count;
    // The word starts at the upper bound and is lowered once the value is in: for version 10
    // without the mark, min(118, 20) gives 20.
    entry.versionWord = kNoVersionWord | manyUris;
    storage->storeValue(entry, value);
    entry.versionWord = std::min(entry.versionWord, uint32_t(ns->apiVersion()) << 1 | manyUris);
}

namespace {

// The first entry on the name's probe path that has the name and passes the test, or null.
template <class Test> const Entry* probeFor(const MultinameTableBase::Storage* storage, const String* name, Test&& test)
{
    uint32_t mask = storage->mask();
    uint32_t index = hashOf(name, mask);
    for (uint32_t step = 7;; ++step) {
        const Entry& entry = storage->at(index);
        // Stopping here is sound because putWord fills the first free slot of the same path;
        // emptying a single slot would cut off the entries behind it.
        if (!entry.name)
            return nullptr;
        if (entry.name == name && test(entry))
            return &entry;
        index = (index + step) & mask;
    }
}

} // namespace

uintptr_t MultinameTableBase::getWord(String* name, const Namespace* ns, Namespace** found) const
{
    const Entry* entry
        = probeFor(m_storage, name, [ns](const Entry& candidate) { return namespaceMatches(candidate, ns); });
    // A result of 0 can mean a missing entry or a stored 0, and found is left alone on a miss.
    if (!entry)
        return 0;
    if (found)
        *found = entry->ns;
    return entry->value;
}

uintptr_t MultinameTableBase::getWord(const Multiname& multiname, Namespace** found, uintptr_t ambiguous) const
{
    if (multiname.isNamespaceSet())
        return getWordByNamespaceSet(multiname.name(), multiname.namespaceSet(), found, ambiguous);
    // A name without a namespace passes null here, which matches no entry, so the answer is 0.
    return getWord(multiname.name(), multiname.getNamespace(0), found);
}

uintptr_t MultinameTableBase::getWordByNamespaceSet(
    String* name, const NamespaceSet* set, Namespace** found, uintptr_t ambiguous) const
{
    const Storage* storage = m_storage;
    uint32_t mask = storage->mask();
    uint32_t index = hashOf(name, mask);
    uint32_t step = 7;
    const Entry* first = nullptr;
    for (;; ++step) {
        const Entry& entry = storage->at(index);
        // The index moves on before the test, so after the break it already points past the match.
        // The second loop therefore starts by raising step, which continues the same path.
        index = (index + step) & mask;
        if (!entry.name)
            return 0;
        if (entry.name == name && matchesAnyOf(entry, set)) {
            first = &entry;
            break;
        }
    }
    if (found)
        *found = first->ns;
    // Without the mark the name has no entry under another URI, so the rest of the path need not
    // be searched.
    if (!(first->versionWord & kManyUrisBit))
        return first->value;
    for (++step;; ++step) {
        const Entry& entry = storage->at(index);
        if (!entry.name)
            break;
        // Two matching entries with equal values are not ambiguous. When they differ, found has
        // already been set to the first one's namespace.
        if (entry.name == name && matchesAnyOf(entry, set) && entry.value != first->value)
            return ambiguous;
        index = (index + step) & mask;
    }
    return first->value;
}

bool MultinameTableBase::getFirstWord(String* name, uintptr_t& value, Namespace*& ns) const
{
    // The bool result tells a stored 0 from a missing name; value and ns stay unchanged on false.
    const Entry* entry = probeFor(m_storage, name, [](const Entry&) { return true; });
    if (!entry)
        return false;
    value = entry->value;
    ns = entry->ns;
    return true;
}

uintptr_t MultinameTableBase::getWordByName(String* name, Namespace** found, uintptr_t ambiguous) const
{
    const Storage* storage = m_storage;
    uint32_t mask = storage->mask();
    uint32_t index = hashOf(name, mask);
    const Entry* first = nullptr;
    for (uint32_t step = 7;; ++step) {
        const Entry& entry = storage->at(index);
        if (!entry.name)
            break;
        if (entry.name == name) {
            if (!first)
                first = &entry;
            else if (entry.value != first->value)
                return ambiguous;
        }
        index = (index + step) & mask;
    }
    if (!first)
        return 0;
    if (found)
        *found = first->ns;
    return first->value;
}

uint32_t MultinameTableBase::nextOccupiedIndex(uint32_t index) const
{
    // Indices handed out are slot + 1, so 0 can both start and end a walk: with slots 2 and 5
    // occupied, 0 gives 3, 3 gives 6 and 6 gives 0. The accessors below subtract the one again and
    // must not be given 0. A put during the walk may grow the table and move the entries.
    for (uint32_t i = index; i < m_storage->capacity(); ++i) {
        if (m_storage->at(i).name)
            return i + 1;
    }
    return 0;
}

String* MultinameTableBase::nameAt(uint32_t index) const { return m_storage->at(index - 1).name; }

Namespace* MultinameTableBase::namespaceAt(uint32_t index) const { return m_storage->at(index - 1).ns; }

uintptr_t MultinameTableBase::valueWordAt(uint32_t index) const { return m_storage->at(index - 1).value; }

} // namespace mvmplus
