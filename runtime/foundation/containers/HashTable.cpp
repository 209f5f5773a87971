#include "runtime/foundation/containers/HashTable.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <bit>
#include <cstring>

namespace tapestry {

HashTable::HashTable(int32_t bucketCount)
{
    if (bucketCount > kMaxBucketCount)
        tbgc::abortTooLarge();
    if (bucketCount <= 0)
        return;
    void* array = tbgc::sysAlloc(
        sizeof(Bucket*) * static_cast<size_t>(bucketCount), tbgc::kSysAllocZero | tbgc::kSysAllocCanFail);
    if (!array)
        return;
    m_buckets = static_cast<Bucket**>(array);
    m_bucketCount = bucketCount;
}

HashTable::~HashTable()
{
    removeAll();
    freeBucketArray(m_buckets);
    m_buckets = nullptr;
}

HashTable::Bucket* HashTable::allocBucket()
{
    return static_cast<Bucket*>(tbgc::sysAlloc(sizeof(Bucket), tbgc::kSysAllocZero));
}

void HashTable::freeBucket(Bucket* bucket)
{
    if (bucket)
        tbgc::sysFree(bucket);
}

HashTable::Bucket** HashTable::allocBucketArray(int32_t count)
{
    if (count > kMaxBucketCount || count < 0)
        tbgc::abortTooLarge();
    return static_cast<Bucket**>(tbgc::sysAlloc(sizeof(Bucket*) * static_cast<size_t>(count)));
}

void HashTable::freeBucketArray(Bucket** array)
{
    if (array)
        tbgc::sysFree(array);
}

uint32_t HashTable::hash(Word key) { return static_cast<uint32_t>(key); }

bool HashTable::equals(Word a, Word b) { return a == b; }

void HashTable::onRemove(Word, Word) { }

bool HashTable::insert(Word key, Word value)
{
    if (!m_buckets)
        return false;
    Bucket*& chain = m_buckets[hash(key) % static_cast<uint32_t>(m_bucketCount)];
    Bucket* entry = chain;
    while (entry && !equals(entry->key, key))
        entry = entry->next;
    if (entry) {
        onRemove(entry->key, entry->value);
    } else {
        entry = allocBucket();
        if (!entry)
            return false;
        entry->next = chain;
        chain = entry;
        ++m_entryCount;
    }
    entry->key = key;
    entry->value = value;
    if (m_entryCount >= m_bucketCount / 2)
        grow();
    return true;
}

void HashTable::grow()
{
    int32_t newCount = m_bucketCount * 2;
    Bucket** array = allocBucketArray(newCount);
    if (!array)
        return;
    std::memset(array, 0, sizeof(Bucket*) * static_cast<size_t>(newCount));
    for (int32_t i = 0; i < m_bucketCount; ++i) {
        Bucket* entry = m_buckets[i];
        while (entry) {
            Bucket* next = entry->next;
            Bucket*& chain = array[hash(entry->key) % static_cast<uint32_t>(newCount)];
            entry->next = chain;
            chain = entry;
            entry = next;
        }
    }
    freeBucketArray(m_buckets);
    m_buckets = array;
    m_bucketCount = newCount;
}

bool HashTable::lookup(Word key, Word& value)
{
    if (!m_buckets)
        return false;
    for (Bucket* entry = m_buckets[hash(key) % static_cast<uint32_t>(m_bucketCount)]; entry; entry = entry->next) {
        if (equals(entry->key, key)) {
            value = entry->value;
            return true;
        }
    }
    return false;
}

bool HashTable::remove(Word key)
{
    if (!m_buckets)
        return false;
    for (Bucket** link = &m_buckets[hash(key) % static_cast<uint32_t>(m_bucketCount)]; *link; link = &(*link)->next) {
        Bucket* entry = *link;
        if (!equals(entry->key, key))
            continue;
        *link = entry->next;
        onRemove(entry->key, entry->value);
        freeBucket(entry);
        --m_entryCount;
        return true;
    }
    return false;
}

void HashTable::removeAll()
{
    if (!m_buckets || !m_entryCount)
        return;
    for (int32_t i = 0; i < m_bucketCount; ++i) {
        while (Bucket* entry = m_buckets[i]) {
            m_buckets[i] = entry->next;
            onRemove(entry->key, entry->value);
            freeBucket(entry);
        }
    }
    m_entryCount = 0;
}

void HashTable::forEachValue(ValueFunction function, void* data)
{
    if (!m_buckets || !m_entryCount)
        return;
    for (int32_t i = 0; i < m_bucketCount; ++i) {
        for (Bucket* entry = m_buckets[i]; entry; entry = entry->next)
            function(entry->value, data);
    }
}

void HashTable::forEachEntry(EntryFunction function, void* data)
{
    if (!m_buckets || !m_entryCount)
        return;
    for (int32_t i = 0; i < m_bucketCount; ++i) {
        for (Bucket* entry = m_buckets[i]; entry; entry = entry->next) {
            if (!function(entry->key, entry->value, data))
                return;
        }
    }
}

uint32_t hashStringNoCase(const char* text)
{
    uint32_t h = 0;
    for (const char* at = text; at && *at; ++at)
        h = foldUpper(static_cast<uint8_t>(*at)) ^ std::rotl(h, 4);
    return h;
}

StringHashTable::StringHashTable(int32_t bucketCount, uint8_t flags)
    : HashTable(bucketCount)
    , m_flags(flags)
{
}

// Empties the table while the string rules still apply (the base destructor would use its own).
StringHashTable::~StringHashTable() { removeAll(); }

uint32_t StringHashTable::hash(Word key) { return hashStringNoCase(reinterpret_cast<const char*>(key)); }

bool StringHashTable::equals(Word a, Word b)
{
    return equalsByMode(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), m_flags & kExactKeys);
}

void StringHashTable::onRemove(Word key, Word)
{
    if (m_flags & kOwnsKeys)
        tbgc::sysFree(reinterpret_cast<void*>(key));
}

} // namespace tapestry
