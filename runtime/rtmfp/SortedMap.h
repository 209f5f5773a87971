#pragma once

#include "runtime/rtmfp/SortedSet.h"

#include <cstdint>

namespace tapestry {

// A key and a value, both retained while the entry lives.
class MapEntry : public RefCountedObject {
public:
    MapEntry(RefCountedObject* key, RefCountedObject* value)
        : m_key(retainObject(key))
        , m_value(retainObject(value))
    {
    }
    ~MapEntry() override
    {
        releaseObject(m_key);
        releaseObject(m_value);
    }
    virtual const void* key() const { return m_key; }
    virtual RefCountedObject* keyObject() const { return m_key; }
    virtual RefCountedObject* value() const { return m_value; }

protected:
    explicit MapEntry(RefCountedObject* value)
        : m_key(nullptr)
        , m_value(retainObject(value))
    {
    }

private:
    RefCountedObject* m_key;
    RefCountedObject* m_value;
};

// A map of reference-counted keys to reference-counted values over a unique sorted set of entries;
// a new entry replaces one with an equal key.
class SortedMap : public UniqueSortedSet {
public:
    using Visitor = int (*)(RefCountedObject* key, RefCountedObject* value, void* user);

    // The comparator's functions take keys.
    SortedMap(KeyLess less, KeyEquals equal)
        : UniqueSortedSet(less, equal, retainCallback, releaseCallback)
    {
    }

    const void* keyOf(RefCountedObject* entry) const override { return static_cast<MapEntry*>(entry)->key(); }
    virtual MapEntry* makeEntry(RefCountedObject* key, RefCountedObject* value) { return new MapEntry(key, value); }

    int put(RefCountedObject* key, RefCountedObject* value);
    RefCountedObject* find(const void* key) const;
    int remove(const void* key) { return SortedSet::remove(key); }
    void forEach(Visitor visitor, void* user) const;
    // Over a snapshot, while the visitor returns exactly 1.
    void forEachSafe(Visitor visitor, void* user) const;

protected:
    int putEntry(MapEntry* entry);
};

// A map keyed by unsigned 64-bit identifiers, ordered by the high 32 bits, then the low 32 bits.
class IdMap : public SortedMap {
public:
    using Visitor = int (*)(uint64_t id, RefCountedObject* value, void* user);

    class Entry : public MapEntry {
    public:
        Entry(uint64_t id, RefCountedObject* value)
            : MapEntry(value)
            , m_id(id)
        {
        }
        const void* key() const override { return &m_id; }
        RefCountedObject* keyObject() const override { return nullptr; }
        uint64_t id() const { return m_id; }

    private:
        uint64_t m_id;
    };

    IdMap()
        : SortedMap(idLess, idEquals)
    {
    }

    virtual MapEntry* makeEntry(uint64_t id, RefCountedObject* value) { return new Entry(id, value); }

    int put(uint64_t id, RefCountedObject* value) { return putEntry(makeEntry(id, value)); }
    RefCountedObject* find(uint64_t id) const { return SortedMap::find(&id); }
    int remove(uint64_t id) { return SortedSet::remove(&id); }
    void forEach(Visitor visitor, void* user) const;
    void forEachSafe(Visitor visitor, void* user) const;

private:
    using SortedMap::makeEntry;
};

} // namespace tapestry
