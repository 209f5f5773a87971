#pragma once

#include "runtime/rtmfp/IndexedList.h"
#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>

namespace tapestry {

// A closed range of 64-bit sequence numbers, first <= last.
class SequenceRange : public RefCountedObject {
public:
    SequenceRange(uint64_t first, uint64_t last)
        : first(first)
        , last(last)
    {
    }
    // Ignored when last < first; otherwise grows the range to cover [first, last].
    void widen(uint64_t from, uint64_t to);
    // Overlaps or adjoins [from, to], with saturating bounds.
    bool touches(uint64_t from, uint64_t to) const;

    uint64_t first;
    uint64_t last;
};

// A set of sequence numbers as ascending, disjoint, never adjacent closed ranges.
class SequenceSet : public RefCountedObject {
public:
    using RangeVisitor = int (*)(uint64_t first, uint64_t last, void* user);
    using NumberVisitor = int (*)(uint64_t n, void* user);

    SequenceSet()
        : m_ranges(retainCallback, releaseCallback)
    {
    }

    bool contains(uint64_t n) const;
    void add(uint64_t n) { addRange(n, n); }
    void addRange(uint64_t first, uint64_t last);
    void removeNumber(uint64_t n) { removeRange(n, n); }
    void removeRange(uint64_t first, uint64_t last);
    void addAll(const SequenceSet* other);
    // Removes other's ranges; the set itself clears it.
    void removeAll(const SequenceSet* other);
    void addComplementOf(const SequenceSet* other);
    void intersectWith(const SequenceSet* other);
    void clear() { m_ranges.clear(); }

    // 0 for an empty set.
    uint64_t lowest() const;
    uint64_t highest() const;
    SequenceRange* firstRange() const { return static_cast<SequenceRange*>(m_ranges.first()); }
    SequenceRange* lastRange() const { return static_cast<SequenceRange*>(m_ranges.last()); }
    bool isEmpty() const { return m_ranges.count() == 0; }
    int32_t rangeCount() const { return m_ranges.count(); }
    // The number of members; the whole space gives 2^64 - 1.
    uint64_t size() const;
    // Ascending, while the visitor returns 1.
    void forEachRange(RangeVisitor visitor, void* user) const;
    // Ascending, until the visitor returns 0.
    void forEachNumber(NumberVisitor visitor, void* user) const;

    const IndexedList& ranges() const { return m_ranges; }

private:
    SequenceRange* rangeAt(int32_t handle) const { return static_cast<SequenceRange*>(m_ranges.objectAt(handle)); }
    void insertRange(uint64_t first, uint64_t last, int32_t handle, bool after);

    IndexedList m_ranges;
};

// A range whose numbers were each added count times.
class CountedRange : public SequenceRange {
public:
    CountedRange(uint64_t first, uint64_t last, uint32_t count)
        : SequenceRange(first, last)
        , count(count)
    {
    }
    uint32_t count;
};

// Counts for each number how many ranges or sets contained it: ascending, disjoint counted ranges;
// numbers outside every range have count 0.
class CountedRangeList : public RefCountedObject {
public:
    CountedRangeList()
        : m_ranges(retainCallback, releaseCallback)
    {
    }

    void addRange(uint64_t first, uint64_t last);
    void addSet(const SequenceSet* set);
    void clear() { m_ranges.clear(); }
    // Appends CountedRanges covering exactly the set's members, each with this list's count (0 where
    // it has none). Nothing for a null argument.
    void countsFor(const SequenceSet* set, IndexedList* output) const;

    const IndexedList& ranges() const { return m_ranges; }

private:
    CountedRange* rangeAt(int32_t handle) const { return static_cast<CountedRange*>(m_ranges.objectAt(handle)); }
    int32_t insertRange(uint64_t first, uint64_t last, uint32_t count, int32_t handle, bool after);

    IndexedList m_ranges;
};

} // namespace tapestry
