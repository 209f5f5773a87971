#pragma once

#include <cstdint>

namespace tapestry {

// A chained hash table of native words. Keys and values are opaque to the table; allocation,
// hashing, comparison and what happens to a removed pair are virtual, so subclasses decide. The
// bucket array doubles when the table is half full and never shrinks.
class HashTable {
public:
    using Word = uintptr_t;
    struct Bucket {
        Bucket* next;
        Word key;
        Word value;
    };
    using ValueFunction = void (*)(Word value, void* data);
    // Returns 0 to stop the walk.
    using EntryFunction = int (*)(Word key, Word value, void* data);

    static constexpr int32_t kMaxBucketCount = 0x3fffffff;

    // bucketCount 0 makes no bucket array (every operation then does nothing or fails); a count above
    // kMaxBucketCount ends the process as too large.
    explicit HashTable(int32_t bucketCount);
    virtual ~HashTable();
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    // Adds the pair, or replaces the pair of an equal key (onRemove sees the old pair). False when
    // there is no bucket array or no bucket could be allocated.
    bool insert(Word key, Word value);
    bool lookup(Word key, Word& value);
    bool remove(Word key);
    void removeAll();
    // Chains in bucket order, each from its head.
    void forEachValue(ValueFunction function, void* data);
    void forEachEntry(EntryFunction function, void* data);

    int32_t entryCount() const { return m_entryCount; }
    int32_t bucketCount() const { return m_bucketCount; }

protected:
    virtual Bucket* allocBucket();
    virtual void freeBucket(Bucket* bucket);
    virtual Bucket** allocBucketArray(int32_t count);
    virtual void freeBucketArray(Bucket** array);
    virtual uint32_t hash(Word key);
    virtual bool equals(Word a, Word b);
    virtual void onRemove(Word key, Word value);

private:
    void grow();

    Bucket** m_buckets = nullptr;
    int32_t m_entryCount = 0;
    int32_t m_bucketCount = 0;
};

// The hash of a C string without regard to ASCII case: h = upper(c) XOR (h rotated left by 4).
uint32_t hashStringNoCase(const char* text);

// A HashTable keyed by C strings.
class StringHashTable : public HashTable {
public:
    enum Flags : uint8_t {
        kExactKeys = 1, // keys compare byte-exact; otherwise without regard to ASCII case
        kOwnsKeys = 2, // removed keys are freed with sysFree
    };

    StringHashTable(int32_t bucketCount, uint8_t flags);
    ~StringHashTable() override;

    bool insert(const char* key, Word value) { return HashTable::insert(reinterpret_cast<Word>(key), value); }
    bool lookup(const char* key, Word& value) { return HashTable::lookup(reinterpret_cast<Word>(key), value); }
    bool remove(const char* key) { return HashTable::remove(reinterpret_cast<Word>(key)); }

    uint8_t flags() const { return m_flags; }

protected:
    uint32_t hash(Word key) override;
    bool equals(Word a, Word b) override;
    void onRemove(Word key, Word value) override;

private:
    uint8_t m_flags;
};

} // namespace tapestry
