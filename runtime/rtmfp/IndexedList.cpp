/*
 * Keeps objects in order in an array of cells joined by index into two circular lists, one for
 * elements and one for free cells. Insertion takes a cell from the free list and removal gives it
 * back, while moves and rotation only relink. Because links and handles are indices, they survive
 * the move from the inline cells to the heap and later growth. WeightedList overrides insertAt and
 * removeAt, through which the other insertions and removals pass, to keep its total current.
 */
#include "runtime/rtmfp/IndexedList.h"

#include "runtime/foundation/memory/RuntimeMalloc.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

void ignoreCallback(RefCountedObject*) { }
void retainCallback(RefCountedObject* object) { retainObject(object); }
void releaseCallback(RefCountedObject* object) { releaseObject(object); }

IndexedList::IndexedList(ObjectCallback retain, ObjectCallback release)
    : m_retain(retain ? retain : ignoreCallback)
    , m_release(release ? release : ignoreCallback)
    , m_cells(m_inline)
{
    std::memset(m_inline, 0, sizeof m_inline);
    m_cells[0] = { 0, 0, nullptr, 0 };
    m_cells[1] = { 1, 1, nullptr, kFree };
}

IndexedList::~IndexedList()
{
    // The base's own removal: a derived list's bookkeeping is gone by now.
    while (m_count)
        IndexedList::removeAt(m_cells[0].next);
    if (m_cells != m_inline)
        tbgc::runtimeFree(m_cells);
}

// Cells from m_highWater up have not joined either list yet, so the range test comes before the
// flag is read.
bool IndexedList::isLive(int32_t handle) const
{
    return handle >= 2 && handle < m_highWater && !(m_cells[handle].flags & kFree);
}

bool IndexedList::isValid(int32_t handle) const { return handle == 0 || isLive(handle); }

void IndexedList::unlink(int32_t cell)
{
    Cell& c = m_cells[cell];
    m_cells[c.previous].next = c.next;
    m_cells[c.next].previous = c.previous;
}

void IndexedList::linkAfter(int32_t cell, int32_t at)
{
    int32_t following = m_cells[at].next;
    m_cells[cell].previous = at;
    m_cells[cell].next = following;
    m_cells[at].next = cell;
    m_cells[following].previous = cell;
}

bool IndexedList::reserve(int32_t n)
{
    // The bound keeps n + 2 from overflowing.
    if (n < 0 || n > INT32_MAX / 2)
        return false;
    int32_t cells = std::max<int32_t>(16, n + 2);
    if (cells <= m_capacity)
        return true;
    Cell* grown;
    // The inline cells are not heap memory and cannot be reallocated, so the first growth copies
    // them.
    if (m_cells == m_inline) {
        grown = static_cast<Cell*>(tbgc::runtimeCalloc(static_cast<size_t>(cells), sizeof(Cell)));
        std::memcpy(grown, m_inline, sizeof m_inline);
    } else {
        grown = static_cast<Cell*>(tbgc::runtimeRealloc(m_cells, static_cast<size_t>(cells) * sizeof(Cell)));
        std::memset(grown + m_capacity, 0, static_cast<size_t>(cells - m_capacity) * sizeof(Cell));
    }
    m_cells = grown;
    m_capacity = cells;
    return true;
}

int32_t IndexedList::insertAt(RefCountedObject* object, int32_t handle, bool after)
{
    if (!isValid(handle))
        return -1;
    // An empty free list is refilled with up to 16 unused cells. Starting from capacity 4, the
    // first insert adds cells 2 and 3; the third finds none left, asks for 4 * 3 / 2 = 6 objects
    // and gets the minimum of 16 cells.
    if (m_cells[1].next == 1) {
        if (m_highWater >= m_capacity && !reserve(m_capacity * 3 / 2))
            return -1;
        int32_t end = std::min(m_capacity, m_highWater + 16);
        for (; m_highWater < end; ++m_highWater) {
            m_cells[m_highWater] = { 0, 0, nullptr, kFree };
            linkAfter(m_highWater, m_cells[1].previous);
        }
    }
    int32_t cell = m_cells[1].next;
    unlink(cell);
    m_cells[cell].flags = 0;
    m_cells[cell].object = object;
    // With handle 0, linking before the head means after the last element, which is how append
    // works.
    linkAfter(cell, after ? handle : m_cells[handle].previous);
    ++m_count;
    m_retain(object);
    return cell;
}

int IndexedList::removeAt(int32_t handle)
{
    if (!isLive(handle))
        return 0;
    unlink(handle);
    --m_count;
    RefCountedObject* object = m_cells[handle].object;
    m_cells[handle].object = nullptr;
    m_cells[handle].flags = kFree;
    linkAfter(handle, m_cells[1].previous);
    // Released last, when the cell is already on the free list and the count is right, since the
    // callback may destroy the object.
    m_release(object);
    return 1;
}

int32_t IndexedList::next(int32_t handle) const { return isValid(handle) ? m_cells[handle].next : -1; }

int32_t IndexedList::previous(int32_t handle) const { return isValid(handle) ? m_cells[handle].previous : -1; }

RefCountedObject* IndexedList::objectAt(int32_t handle) const
{
    return isLive(handle) ? m_cells[handle].object : nullptr;
}

int32_t IndexedList::find(const RefCountedObject* object) const
{
    // Compares pointers and returns the first match; reaching the head, handle 0, ends the walk.
    for (int32_t h = m_cells[0].next; h > 0; h = m_cells[h].next)
        if (m_cells[h].object == object)
            return h;
    return -1;
}

void IndexedList::clear()
{
    // Goes through the virtual removeAt, so a WeightedList's total falls too.
    while (m_count)
        removeAt(m_cells[0].next);
}

bool IndexedList::appendAll(const IndexedList* other)
{
    if (!other)
        return false;
    if (other == this) {
        // The count is fixed beforehand, or the walk would keep meeting the elements it appends.
        // A, B becomes A, B, A, B.
        int32_t n = m_count;
        for (int32_t h = m_cells[0].next; n-- > 0; h = m_cells[h].next)
            if (append(m_cells[h].object) < 0)
                return false;
        return true;
    }
    for (int32_t h = other->next(0); h > 0; h = other->next(h))
        if (append(other->objectAt(h)) < 0)
            return false;
    return true;
}

bool IndexedList::moveToFront(int32_t handle)
{
    if (handle == 0)
        return true;
    if (!isLive(handle))
        return false;
    unlink(handle);
    linkAfter(handle, 0);
    return true;
}

bool IndexedList::moveToBack(int32_t handle)
{
    if (handle == 0)
        return true;
    if (!isLive(handle))
        return false;
    unlink(handle);
    linkAfter(handle, m_cells[0].previous);
    return true;
}

bool IndexedList::rotateAfter(int32_t handle)
{
    if (handle == 0)
        return true;
    if (!isLive(handle))
        return false;
    // Moving the head instead of the elements turns A, B, C into B, C, A for the handle of A.
    unlink(0);
    linkAfter(0, handle);
    return true;
}

ReleasePool::ReleasePool()
    : IndexedList(nullptr, releaseCallback)
{
}

WeightedList::WeightedList(ObjectCallback retain, ObjectCallback release, WeightFunction weight)
    : IndexedList(retain, release)
    , m_weight(weight)
{
}

int32_t WeightedList::insertAt(RefCountedObject* object, int32_t handle, bool after)
{
    int32_t cell = IndexedList::insertAt(object, handle, after);
    if (cell > 0 && m_weight)
        m_total += m_weight(object);
    return cell;
}

int WeightedList::removeAt(int32_t handle)
{
    RefCountedObject* object = objectAt(handle);
    // The weight is taken before removal, as the release may destroy the object. It must equal the
    // weight at insertion, or the total drifts.
    int32_t weight = object && m_weight ? m_weight(object) : 0;
    if (!IndexedList::removeAt(handle))
        return 0;
    m_total -= weight;
    return 1;
}

} // namespace tapestry
