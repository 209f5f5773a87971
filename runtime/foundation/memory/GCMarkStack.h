#pragma once

#include <cstddef>
#include <cstdint>

namespace tbgc {

class GCHeap;

// A stack of words in 4 KB segments taken from the heap. Word 0 of a segment holds its top while
// it is not the top segment, word 1 links to the segment below, items fill the rest. An item of
// several words never straddles two segments, so its words can be neutralised in place. A push
// never aborts: when no segment can be had it fails. One spare segment is kept to avoid heap
// traffic at a segment boundary; the stack always keeps at least one segment.
class GCMarkStack {
public:
    static constexpr size_t kSegmentWords = 4096 / sizeof(uintptr_t);
    static constexpr size_t kItemsPerSegment = kSegmentWords - 2;

    // The first segment may not fail.
    void init(GCHeap* heap);
    void destroy();
    // The value that overwrites neutralised items; popped items equal to it are skipped.
    void setDeadItem(uintptr_t dead) { m_deadItem = dead; }
    uintptr_t deadItem() const { return m_deadItem; }

    bool push(uintptr_t word)
    {
        if (m_top == m_limit && !pushSegment())
            return false;
        *m_top++ = word;
        return true;
    }
    // Pushes an item of count words (bottom first); returns the address of its lowest word, or
    // null when no segment could be had.
    uintptr_t* pushItem(const uintptr_t* words, size_t count);
    bool isEmpty() const { return m_top == m_base && !m_lowerSegments; }
    // Pops one word; the stack must not be empty.
    uintptr_t pop()
    {
        if (m_top == m_base)
            popSegment();
        return *--m_top;
    }
    size_t count() const { return m_lowerItems + static_cast<size_t>(m_top - m_base); }
    size_t lowerSegments() const { return m_lowerSegments; }

    // Overwrites count words with the dead item.
    void neutralise(uintptr_t* words, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            words[i] = m_deadItem;
    }

    // Moves the segment just below the top segment of other under this (empty) stack's top.
    bool takeLowerSegment(GCMarkStack& other);
    // Moves every lower segment of other below this stack's bottom; returns the items of
    // other's top segment one by one through the callback and leaves other empty.
    template <class Fn> void takeAll(GCMarkStack& other, Fn&& pushOne)
    {
        takeLowerSegments(other);
        while (other.m_top != other.m_base)
            pushOne(*--other.m_top);
    }
    // Drops every item and every segment but one.
    void clear();

    // Walks every item word from the top down (for neutralising by owner).
    template <class Fn> void forEachWord(Fn&& fn)
    {
        for (uintptr_t* word = m_top; word != m_base;)
            fn(--word);
        for (uintptr_t* segment = segmentBelow(m_segment); segment; segment = segmentBelow(segment)) {
            auto top = reinterpret_cast<uintptr_t*>(segment[0]);
            for (uintptr_t* word = top; word != segment + 2;)
                fn(--word);
        }
    }

private:
    static uintptr_t* segmentBelow(uintptr_t* segment) { return reinterpret_cast<uintptr_t*>(segment[1]); }
    uintptr_t* takeSegment();
    void releaseSegment(uintptr_t* segment);
    bool pushSegment();
    void popSegment();
    void takeLowerSegments(GCMarkStack& other);

    GCHeap* m_heap = nullptr;
    uintptr_t* m_base = nullptr; // first item of the top segment
    uintptr_t* m_top = nullptr;
    uintptr_t* m_limit = nullptr;
    uintptr_t* m_segment = nullptr;
    size_t m_lowerItems = 0;
    size_t m_lowerSegments = 0;
    uintptr_t* m_spare = nullptr;
    uintptr_t m_deadItem = 0;
};

} // namespace tbgc
