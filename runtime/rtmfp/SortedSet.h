#pragma once

#include "runtime/rtmfp/IndexedList.h"
#include "runtime/rtmfp/ParkMillerGenerator.h"
#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>

namespace tapestry {

using KeyLess = bool (*)(const void* a, const void* b);
using KeyEquals = bool (*)(const void* a, const void* b);

// The order and equality of a sorted set's keys. Order-equal keys need not be equal (a hash order).
class Comparator : public RefCountedObject {
public:
    Comparator(KeyLess less, KeyEquals equal)
        : m_less(less)
        , m_equal(equal)
    {
    }
    virtual bool less(const void* a, const void* b) const { return m_less(a, b); }
    virtual bool equal(const void* a, const void* b) const { return m_equal(a, b); }

private:
    KeyLess m_less;
    KeyEquals m_equal;
};

// Memory address order and identity.
bool addressLess(const void* a, const void* b);
bool identityEquals(const void* a, const void* b);
// DataBuffer::hash order and equal contents (keys are DataBuffers).
bool bufferHashLess(const void* a, const void* b);
bool bufferEquals(const void* a, const void* b);
// Unsigned 64-bit identifiers (keys point at them): the high 32 bits, then the low 32 bits.
bool idLess(const void* a, const void* b);
bool idEquals(const void* a, const void* b);

// A skip list of reference-counted elements, at most 20 levels, each further level with probability
// 1/3. An element equal to a present one goes right before it (a unique set replaces it instead); an
// element only order-equal to present ones goes after them.
class SortedSet : public RefCountedObject {
public:
    using Visitor = int (*)(RefCountedObject* element, void* user);

    // Makes and owns its comparator; a missing function aborts the process.
    SortedSet(KeyLess less, KeyEquals equal, ObjectCallback retain, ObjectCallback release);
    // Retains the comparator when it owns it.
    SortedSet(Comparator* comparator, bool ownsComparator, ObjectCallback retain, ObjectCallback release);
    ~SortedSet() override;

    virtual const void* keyOf(RefCountedObject* element) const { return element; }

    // 1, or 0 when a node cannot be allocated.
    int insert(RefCountedObject* element) { return insertWithKey(keyOf(element), element); }
    int insertWithKey(const void* key, RefCountedObject* element);
    RefCountedObject* find(const void* key) const;
    int contains(const void* key) const { return find(key) ? 1 : 0; }
    // Removes the first element equal to key.
    int remove(const void* key);
    // Removes that very element.
    int removeExact(RefCountedObject* object);
    RefCountedObject* first() const;
    int removeFirst();
    int32_t count() const { return m_count; }
    void clear();
    // In order while the visitor returns non-zero; the set must not change meanwhile.
    void forEach(Visitor visitor, void* user) const;
    // Over a snapshot that holds references, while the visitor returns exactly 1; the set may change.
    void forEachSafe(Visitor visitor, void* user) const;
    bool copyToList(IndexedList* list) const;
    int insertAll(const IndexedList* list);
    bool insertAllFrom(const SortedSet* other);

protected:
    SortedSet(KeyLess less, KeyEquals equal, ObjectCallback retain, ObjectCallback release, bool unique);

private:
    static constexpr int kLevels = 20;
    struct Node {
        RefCountedObject* element;
        Node* forward[1];
    };
    static Node* allocateNode(int level);
    void start(bool unique, ObjectCallback retain, ObjectCallback release);
    // The hit, with the predecessors of each level in path; advanced tells that the search went past
    // order-equal elements.
    Node* search(const void* key, const RefCountedObject* exact, Node** path, bool* advanced) const;
    void unlink(Node* node, Node** path);

    Comparator* m_comparator = nullptr;
    bool m_ownsComparator = false;
    bool m_unique = false;
    ObjectCallback m_retain = nullptr;
    ObjectCallback m_release = nullptr;
    int32_t m_count = 0;
    int32_t m_level = 0;
    Node* m_head = nullptr;
    ParkMillerGenerator m_levels;
};

// A sorted set that replaces an equal element instead of keeping both.
class UniqueSortedSet : public SortedSet {
public:
    UniqueSortedSet(KeyLess less, KeyEquals equal, ObjectCallback retain, ObjectCallback release)
        : SortedSet(less, equal, retain, release, true)
    {
    }
};

} // namespace tapestry
