/*
 * Grows and shrinks the mark stack by linking page-sized segments, and moves whole segments
 * between two stacks by relinking them instead of copying items. The member pointers describe the
 * top segment alone; a lower one keeps its top in its own word 0. The lower item and segment
 * counts must change with every relinking, since count, isEmpty and clear depend on them.
 */
#include "runtime/foundation/memory/GCMarkStack.h"

#include "runtime/foundation/memory/GCHeap.h"

namespace tbgc {

void GCMarkStack::init(GCHeap* heap)
{
    m_heap = heap;
    m_segment = static_cast<uintptr_t*>(heap->allocPages(1, kPagesExpand | kPagesNoOOMHandling));
    m_segment[0] = 0;
    // A zero link marks the bottom segment and ends the walks down the stack.
    m_segment[1] = 0;
    m_base = m_top = m_segment + 2;
    m_limit = m_segment + kSegmentWords;
    m_lowerItems = m_lowerSegments = 0;
}

void GCMarkStack::destroy()
{
    if (!m_segment)
        return;
    // Leaves a single segment, so that one and the spare are all that remain to free.
    clear();
    m_heap->freePages(m_segment, false);
    if (m_spare)
        m_heap->freePages(m_spare, false);
    m_segment = m_spare = nullptr;
    m_base = m_top = m_limit = nullptr;
}

uintptr_t* GCMarkStack::takeSegment()
{
    if (uintptr_t* spare = m_spare) {
        m_spare = nullptr;
        return spare;
    }
    return static_cast<uintptr_t*>(m_heap->allocPages(1, kPagesExpand | kPagesCanFail | kPagesNoOOMHandling));
}

void GCMarkStack::releaseSegment(uintptr_t* segment)
{
    if (!m_spare) {
        m_spare = segment;
        return;
    }
    m_heap->freePages(segment, false);
}

bool GCMarkStack::pushSegment()
{
    // Taken before anything changes, so a failed push leaves the stack intact and usable.
    uintptr_t* segment = takeSegment();
    if (!segment)
        return false;
    m_segment[0] = reinterpret_cast<uintptr_t>(m_top);
    segment[1] = reinterpret_cast<uintptr_t>(m_segment);
    m_lowerItems += static_cast<size_t>(m_top - m_base);
    ++m_lowerSegments;
    m_segment = segment;
    m_base = m_top = segment + 2;
    m_limit = segment + kSegmentWords;
    return true;
}

void GCMarkStack::popSegment()
{
    // The link must be read before the release, which may free the page holding it.
    uintptr_t* below = segmentBelow(m_segment);
    releaseSegment(m_segment);
    m_segment = below;
    m_base = below + 2;
    m_top = reinterpret_cast<uintptr_t*>(below[0]);
    m_limit = below + kSegmentWords;
    m_lowerItems -= static_cast<size_t>(m_top - m_base);
    --m_lowerSegments;
}

uintptr_t* GCMarkStack::pushItem(const uintptr_t* words, size_t count)
{
    // With 8-byte words a segment holds 510 items: at 508, an item of 4 words opens a new segment,
    // and the 2 free words stay unused because the saved top excludes them.
    if (m_top + count > m_limit && !pushSegment())
        return nullptr;
    uintptr_t* item = m_top;
    for (size_t i = 0; i < count; ++i)
        item[i] = words[i];
    m_top += count;
    return item;
}

bool GCMarkStack::takeLowerSegment(GCMarkStack& other)
{
    if (!other.m_lowerSegments)
        return false;
    uintptr_t* moved = segmentBelow(other.m_segment);
    size_t items = static_cast<size_t>(reinterpret_cast<uintptr_t*>(moved[0]) - (moved + 2));
    // Unlinks the segment from other before its link word is overwritten below.
    other.m_segment[1] = moved[1];
    --other.m_lowerSegments;
    other.m_lowerItems -= items;
    // Below this stack's (empty) top segment, above its lower ones.
    moved[1] = m_segment[1];
    m_segment[1] = reinterpret_cast<uintptr_t>(moved);
    ++m_lowerSegments;
    m_lowerItems += items;
    return true;
}

void GCMarkStack::takeLowerSegments(GCMarkStack& other)
{
    if (!other.m_lowerSegments)
        return;
    uintptr_t* first = segmentBelow(other.m_segment);
    uintptr_t* bottom = m_segment;
    // Finds this stack's bottom, the one place where a whole chain can be attached without
    // disturbing its own order.
    while (segmentBelow(bottom))
        bottom = segmentBelow(bottom);
    bottom[1] = reinterpret_cast<uintptr_t>(first);
    m_lowerSegments += other.m_lowerSegments;
    m_lowerItems += other.m_lowerItems;
    other.m_segment[1] = 0;
    other.m_lowerSegments = other.m_lowerItems = 0;
}

void GCMarkStack::clear()
{
    while (m_lowerSegments) {
        // Remaining items are dropped; popSegment then restores the top of the segment below and
        // takes its items off the lower count.
        m_top = m_base;
        popSegment();
    }
    m_top = m_base;
}

} // namespace tbgc
