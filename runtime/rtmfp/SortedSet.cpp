/*
 * Keeps reference-counted elements in key order in a skip list, together with the key comparisons
 * that such sets use. Lookups, inserts and removals by key share one search, which records the
 * predecessor on each level so that a node can be linked or unlinked there. Elements are retained
 * when linked and released when they leave, through the callbacks given at construction. Keys are
 * read from the elements through keyOf, so an element's key must not change its order while it is
 * in the set.
 */
#include "runtime/rtmfp/SortedSet.h"

#include "runtime/foundation/memory/RuntimeMalloc.h"
#include "runtime/rtmfp/DataBuffer.h"

#include <cstdlib>
#include <cstring>

namespace tapestry {

bool addressLess(const void* a, const void* b)
{
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}
bool identityEquals(const void* a, const void* b) { return a == b; }

// Different buffers may share a hash, so this order alone does not identify a key; the search goes
// on with bufferEquals among those of the same hash.
bool bufferHashLess(const void* a, const void* b)
{
    return static_cast<const DataBuffer*>(a)->hash() < static_cast<const DataBuffer*>(b)->hash();
}

bool bufferEquals(const void* a, const void* b)
{
    return static_cast<const DataBuffer*>(a)->equals(static_cast<const DataBuffer*>(b));
}

bool idLess(const void* a, const void* b)
{
    uint64_t x = *static_cast<const uint64_t*>(a);
    uint64_t y = *static_cast<const uint64_t*>(b);
    uint32_t xHigh = static_cast<uint32_t>(x >> 32), yHigh = static_cast<uint32_t>(y >> 32);
    if (xHigh != yHigh)
        return xHigh < yHigh;
    return static_cast<uint32_t>(x) < static_cast<uint32_t>(y);
}

bool idEquals(const void* a, const void* b)
{
    return *static_cast<const uint64_t*>(a) == *static_cast<const uint64_t*>(b);
}

// Node already holds one forward pointer, so level 2 adds two more and gives links 0 to 2. The
// zeroed memory makes each link start as null, which ends a level.
SortedSet::Node* SortedSet::allocateNode(int level)
{
    return static_cast<Node*>(tbgc::runtimeCalloc(1, sizeof(Node) + static_cast<size_t>(level) * sizeof(Node*)));
}

void SortedSet::start(bool unique, ObjectCallback retain, ObjectCallback release)
{
    m_unique = unique;
    m_retain = retain ? retain : ignoreCallback;
    m_release = release ? release : ignoreCallback;
    // The head has all 20 links from the start, so it can serve as predecessor on any level
    // without being reallocated.
    m_head = allocateNode(kLevels - 1);
    if (!m_head)
        std::abort();
    m_levels.setSeed(static_cast<int32_t>(reinterpret_cast<uintptr_t>(&m_levels)));
}

SortedSet::SortedSet(KeyLess less, KeyEquals equal, ObjectCallback retain, ObjectCallback release)
    : SortedSet(less, equal, retain, release, false)
{
}

SortedSet::SortedSet(KeyLess less, KeyEquals equal, ObjectCallback retain, ObjectCallback release, bool unique)
{
    if (!less || !equal)
        std::abort();
    m_comparator = new Comparator(less, equal);
    m_ownsComparator = true;
    start(unique, retain, release);
}

// A comparator that is not owned is not retained either, so the caller must keep it alive as long
// as the set.
SortedSet::SortedSet(Comparator* comparator, bool ownsComparator, ObjectCallback retain, ObjectCallback release)
{
    if (!comparator)
        std::abort();
    m_comparator = comparator;
    m_ownsComparator = ownsComparator;
    if (ownsComparator)
        retainObject(comparator);
    start(false, retain, release);
}

SortedSet::~SortedSet()
{
    clear();
    tbgc::runtimeFree(m_head);
    if (m_ownsComparator)
        releaseObject(m_comparator);
}

// Goes down from the highest used level, stepping right while the next key is less, then looks for
// the match on level 0. Only path entries 0 to m_level are filled. With exact set, the element is
// matched by pointer instead of by the comparator's equality.
SortedSet::Node* SortedSet::search(const void* key, const RefCountedObject* exact, Node** path, bool* advanced) const
{
    Node* at = m_head;
    for (int level = m_level; level >= 0; --level) {
        while (at->forward[level] && m_comparator->less(keyOf(at->forward[level]->element), key))
            at = at->forward[level];
        path[level] = at;
    }
    *advanced = false;
    // Walks the run of order-equal elements, which ends at the first key greater than the wanted
    // one. Only path[0] moves along; the higher entries stay before the run.
    for (Node* node = at->forward[0]; node && !m_comparator->less(key, keyOf(node->element)); node = node->forward[0]) {
        if (exact ? node->element == exact : m_comparator->equal(key, keyOf(node->element)))
            return node;
        path[0] = node;
        *advanced = true;
    }
    return nullptr;
}

int SortedSet::insertWithKey(const void* key, RefCountedObject* element)
{
    Node* path[kLevels];
    bool advanced = false;
    Node* hit = search(key, nullptr, path, &advanced);
    // The new element takes over the node, as an equal key belongs at the same position. It is
    // retained before the old one is released, since both may be the same object with no other
    // reference.
    if (hit && m_unique) {
        RefCountedObject* old = hit->element;
        m_retain(element);
        hit->element = element;
        m_release(old);
        return 1;
    }
    int level = 0;
    // After passing order-equal elements only path[0] is right for the new node, so it stays on
    // level 0; linking it higher could put it before elements that it follows below. Otherwise
    // each draw below a third of the range adds a level: two low draws and a high one give level
    // 2.
    if (!advanced)
        while (level < kLevels - 1 && m_levels.next() < ParkMillerGenerator::maxValue() / 3)
            ++level;
    // The list grows by one level at a time: with m_level 1, a drawn 5 becomes 2. The search did
    // not fill that path entry, and the head is the only possible predecessor there.
    if (level > m_level) {
        level = m_level + 1;
        m_level = level;
        path[level] = m_head;
    }
    Node* node = allocateNode(level);
    if (!node)
        return 0;
    m_retain(element);
    node->element = element;
    for (int i = level; i >= 0; --i) {
        node->forward[i] = path[i]->forward[i];
        path[i]->forward[i] = node;
    }
    ++m_count;
    return 1;
}

void SortedSet::unlink(Node* node, Node** path)
{
    // An equal element inserted later goes before this one and may stand on higher levels too, so
    // each level's predecessor is found by walking on through the order-equal run.
    const void* key = keyOf(node->element);
    // A node stands on every level from 0 up to its own, so the first level without it ends the
    // loop.
    for (int i = 0; i <= m_level; ++i) {
        Node* at = path[i];
        while (at->forward[i] && at->forward[i] != node && !m_comparator->less(key, keyOf(at->forward[i]->element)))
            at = at->forward[i];
        if (at->forward[i] != node)
            break;
        at->forward[i] = node->forward[i];
    }
    // The release comes last because key may point into the element, and because the callback may
    // destroy it; by then the links and the count no longer include it.
    RefCountedObject* element = node->element;
    tbgc::runtimeFree(node);
    --m_count;
    while (m_level > 0 && !m_head->forward[m_level])
        --m_level;
    m_release(element);
}

RefCountedObject* SortedSet::find(const void* key) const
{
    Node* path[kLevels];
    bool advanced = false;
    Node* hit = search(key, nullptr, path, &advanced);
    return hit ? hit->element : nullptr;
}

int SortedSet::remove(const void* key)
{
    Node* path[kLevels];
    bool advanced = false;
    Node* hit = search(key, nullptr, path, &advanced);
    if (!hit)
        return 0;
    unlink(hit, path);
    return 1;
}

// The key only leads to the order-equal run; within it the pointer decides, so an equal but
// different object stays in the set.
int SortedSet::removeExact(RefCountedObject* object)
{
    if (!object)
        return 0;
    Node* path[kLevels];
    bool advanced = false;
    Node* hit = search(keyOf(object), object, path, &advanced);
    if (!hit)
        return 0;
    unlink(hit, path);
    return 1;
}

RefCountedObject* SortedSet::first() const { return m_head->forward[0] ? m_head->forward[0]->element : nullptr; }

int SortedSet::removeFirst()
{
    Node* node = m_head->forward[0];
    if (!node)
        return 0;
    // No search is needed, as nothing precedes the first node and the head is its predecessor on
    // each level it has.
    Node* path[kLevels];
    for (Node*& p : path)
        p = m_head;
    unlink(node, path);
    return 1;
}

void SortedSet::clear()
{
    // The chain is detached and the counters are reset before any release, so a callback that
    // looks at the set finds it empty rather than half freed.
    Node* node = m_head->forward[0];
    for (int i = 0; i < kLevels; ++i)
        m_head->forward[i] = nullptr;
    m_count = 0;
    m_level = 0;
    while (node) {
        Node* following = node->forward[0];
        RefCountedObject* element = node->element;
        tbgc::runtimeFree(node);
        m_release(element);
        node = following;
    }
}

// The next link is read after the visitor returns, so a visitor that removes the current element
// would leave the loop reading a freed node.
void SortedSet::forEach(Visitor visitor, void* user) const
{
    for (Node* node = m_head->forward[0]; node; node = node->forward[0])
        if (!visitor(node->element, user))
            return;
}

void SortedSet::forEachSafe(Visitor visitor, void* user) const
{
    IndexedList snapshot(retainCallback, releaseCallback);
    if (!copyToList(&snapshot))
        return;
    while (snapshot.count()) {
        // The snapshot's reference keeps the element alive during the call, even if the visitor
        // removes it from the set. A result of 2 stops here, whereas forEach would go on.
        int result = visitor(snapshot.first(), user);
        snapshot.removeFirst();
        if (result != 1)
            return;
    }
}

// On a failed append the list keeps the elements added so far.
bool SortedSet::copyToList(IndexedList* list) const
{
    if (!list)
        return false;
    for (Node* node = m_head->forward[0]; node; node = node->forward[0])
        if (list->append(node->element) < 0)
            return false;
    return true;
}

// Stops at the first failed insert; the elements before it stay in the set.
int SortedSet::insertAll(const IndexedList* list)
{
    if (!list)
        return 0;
    for (int32_t h = list->next(0); h > 0; h = list->next(h))
        if (!insert(list->objectAt(h)))
            return 0;
    return 1;
}

bool SortedSet::insertAllFrom(const SortedSet* other)
{
    if (!other)
        return false;
    // Inserting a set into itself would store each element twice where duplicates are allowed, so
    // it counts as done already.
    if (other == this)
        return true;
    IndexedList snapshot(retainCallback, releaseCallback);
    if (!other->copyToList(&snapshot))
        return false;
    return insertAll(&snapshot) == 1;
}

} // namespace tapestry
