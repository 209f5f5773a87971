/*
 * Stores sets of 64-bit numbers as ascending lists of closed ranges, so long runs cost one entry.
 * SequenceSet keeps its ranges disjoint and merges neighbours, and its complement and intersection
 * are built from addRange and removeRange. CountedRangeList keeps disjoint ranges too, but each
 * carries how many times its numbers were added, and countsFor reads those counts back for a given
 * set. In both lists handle 0 stands for the ends: next(0) is the first entry, previous(0) the
 * last.
 */
#include "runtime/rtmfp/SequenceSet.h"

#include <algorithm>

namespace tapestry {

namespace {

// Both helpers stop at the limits instead of wrapping, so comparisons at 0 and UINT64_MAX stay
// correct.
uint64_t plusOne(uint64_t n) { return n == UINT64_MAX ? n : n + 1; }
uint64_t minusOne(uint64_t n) { return n == 0 ? 0 : n - 1; }

} // namespace

void SequenceRange::widen(uint64_t from, uint64_t to)
{
    if (to < from)
        return;
    first = std::min(first, from);
    last = std::max(last, to);
}

// True for overlapping and for directly adjacent ranges: 1-3 touches 4-6 but not 5-6.
bool SequenceRange::touches(uint64_t from, uint64_t to) const { return plusOne(to) >= first && last >= minusOne(from); }

void SequenceSet::insertRange(uint64_t first, uint64_t last, int32_t handle, bool after)
{
    auto* range = new SequenceRange(first, last);
    m_ranges.insertAt(range, handle, after);
    releaseObject(range);
}

bool SequenceSet::contains(uint64_t n) const
{
    for (int32_t h = m_ranges.next(0); h > 0; h = m_ranges.next(h)) {
        SequenceRange* r = rangeAt(h);
        if (n < r->first)
            return false;
        if (n <= r->last)
            return true;
    }
    return false;
}

// Walks from the highest range down, so additions near the top finish quickly. Ranges already
// passed lie above the new one with a gap, so merging has to look downwards alone. Adding 4-6 to
// 1-3 and 7-9 widens 7-9 to 4-9, then absorbs 1-3, leaving 1-9.
void SequenceSet::addRange(uint64_t first, uint64_t last)
{
    if (last < first)
        return;
    for (int32_t h = m_ranges.previous(0); h > 0; h = m_ranges.previous(h)) {
        SequenceRange* r = rangeAt(h);
        if (r->touches(first, last)) {
            r->widen(first, last);
            for (int32_t lower = m_ranges.previous(h); lower > 0; lower = m_ranges.previous(h)) {
                SequenceRange* l = rangeAt(lower);
                if (plusOne(l->last) < r->first)
                    break;
                r->widen(l->first, l->last);
                m_ranges.removeAt(lower);
            }
            return;
        }
        if (r->last < first) {
            insertRange(first, last, h, true);
            return;
        }
    }
    // The set is empty or its ranges all lie above the new one, so it goes to the front.
    insertRange(first, last, 0, true);
}

void SequenceSet::removeRange(uint64_t first, uint64_t last)
{
    if (last < first)
        return;
    int32_t h = m_ranges.next(0);
    while (h > 0) {
        SequenceRange* r = rangeAt(h);
        if (r->last < first) {
            h = m_ranges.next(h);
            continue;
        }
        if (last < r->first)
            return;
        // The removed part lies strictly inside: taking 4-6 from 1-9 leaves 1-3 and 7-9. The
        // comparisons guarantee that first - 1 and last + 1 cannot wrap.
        if (r->first < first && r->last > last) {
            uint64_t upper = r->last;
            r->last = first - 1;
            insertRange(last + 1, upper, h, true);
            return;
        }
        if (r->first < first) {
            r->last = first - 1;
            h = m_ranges.next(h);
            continue;
        }
        if (r->last > last) {
            r->first = last + 1;
            return;
        }
        // The successor is fetched first, because the handle is no longer usable after the
        // removal.
        int32_t following = m_ranges.next(h);
        m_ranges.removeAt(h);
        h = following;
    }
}

void SequenceSet::addAll(const SequenceSet* other)
{
    if (!other || other == this)
        return;
    for (int32_t h = other->m_ranges.next(0); h > 0; h = other->m_ranges.next(h))
        addRange(other->rangeAt(h)->first, other->rangeAt(h)->last);
}

void SequenceSet::removeAll(const SequenceSet* other)
{
    if (!other)
        return;
    // Handled apart, since the loop below would otherwise walk the list it is changing.
    if (other == this) {
        clear();
        return;
    }
    for (int32_t h = other->m_ranges.next(0); h > 0; h = other->m_ranges.next(h))
        removeRange(other->rangeAt(h)->first, other->rangeAt(h)->last);
}

// Starts from the full number space and cuts the other set out: 3-5 yields 0-2 and 6 to
// UINT64_MAX. The result is built separately, so passing this set itself works.
void SequenceSet::addComplementOf(const SequenceSet* other)
{
    if (!other)
        return;
    SequenceSet complement;
    complement.addRange(0, UINT64_MAX);
    complement.removeAll(other);
    addAll(&complement);
}

// Removes what lies outside the other set: 1-9 with 3-5 loses 0-2 and everything from 6 up. A null
// argument leaves the set unchanged rather than emptying it.
void SequenceSet::intersectWith(const SequenceSet* other)
{
    if (!other || other == this)
        return;
    SequenceSet outside;
    outside.addComplementOf(other);
    removeAll(&outside);
}

// An empty set also gives 0, so a caller that may hold 0 as a member must check isEmpty.
uint64_t SequenceSet::lowest() const { return isEmpty() ? 0 : firstRange()->first; }

uint64_t SequenceSet::highest() const { return isEmpty() ? 0 : lastRange()->last; }

uint64_t SequenceSet::size() const
{
    uint64_t total = 0;
    for (int32_t h = m_ranges.next(0); h > 0; h = m_ranges.next(h)) {
        SequenceRange* r = rangeAt(h);
        // Saturates: the full range has one member more than 64 bits can express and counts as
        // UINT64_MAX.
        uint64_t members = plusOne(r->last - r->first);
        total = total > UINT64_MAX - members ? UINT64_MAX : total + members;
    }
    return total;
}

void SequenceSet::forEachRange(RangeVisitor visitor, void* user) const
{
    for (int32_t h = m_ranges.next(0); h > 0; h = m_ranges.next(h))
        if (visitor(rangeAt(h)->first, rangeAt(h)->last, user) != 1)
            return;
}

void SequenceSet::forEachNumber(NumberVisitor visitor, void* user) const
{
    for (int32_t h = m_ranges.next(0); h > 0; h = m_ranges.next(h)) {
        SequenceRange* r = rangeAt(h);
        for (uint64_t n = r->first;; ++n) {
            if (!visitor(n, user))
                return;
            // Tested after the visit and before the increment, so a range ending at UINT64_MAX
            // terminates instead of wrapping to 0.
            if (n == r->last)
                break;
        }
    }
}

int32_t CountedRangeList::insertRange(uint64_t first, uint64_t last, uint32_t count, int32_t handle, bool after)
{
    auto* range = new CountedRange(first, last, count);
    int32_t inserted = m_ranges.insertAt(range, handle, after);
    releaseObject(range);
    return inserted;
}

// Raises the count of each number in the range by one, splitting entries where the count changes.
// Adding 1-5 and then 3-8 gives 1-2 once, 3-5 twice and 6-8 once. Neighbours with equal counts are
// not merged.
void CountedRangeList::addRange(uint64_t first, uint64_t last)
{
    if (last < first)
        return;
    uint64_t f = first;
    int32_t h = m_ranges.next(0);
    for (;;) {
        while (h > 0 && rangeAt(h)->last < f)
            h = m_ranges.next(h);
        if (h <= 0 || rangeAt(h)->first > last) {
            insertRange(f, last, 1, h > 0 ? h : 0, false);
            return;
        }
        CountedRange* c = rangeAt(h);
        // Numbers before this entry were uncounted and get their own entry with count 1; if the
        // entry starts earlier instead, its lower part is split off with the old count.
        if (f < c->first) {
            insertRange(f, c->first - 1, 1, h, false);
        } else if (c->first < f) {
            insertRange(c->first, f - 1, c->count, h, false);
            c->first = f;
        }
        uint32_t old = c->count;
        ++c->count;
        // The tail beyond the added range keeps the count from before the increment.
        if (last < c->last) {
            insertRange(last + 1, c->last, old, h, true);
            c->last = last;
            return;
        }
        if (c->last == UINT64_MAX)
            return;
        f = c->last + 1;
        if (f > last)
            return;
        h = m_ranges.next(h);
    }
}

void CountedRangeList::addSet(const SequenceSet* set)
{
    if (!set)
        return;
    const IndexedList& ranges = set->ranges();
    for (int32_t h = ranges.next(0); h > 0; h = ranges.next(h)) {
        auto* r = static_cast<SequenceRange*>(ranges.objectAt(h));
        addRange(r->first, r->last);
    }
}

// Appends to output consecutive pieces that cover the set, with 0 where nothing was counted. For
// the set 1-8 and a stored 3-5 counted twice, it emits 1-2 with 0, 3-5 with 2 and 6-8 with 0.
void CountedRangeList::countsFor(const SequenceSet* set, IndexedList* output) const
{
    if (!set || !output)
        return;
    auto emit = [output](uint64_t first, uint64_t last, uint32_t count) {
        auto* range = new CountedRange(first, last, count);
        output->append(range);
        releaseObject(range);
    };
    const IndexedList& ranges = set->ranges();
    int32_t c = m_ranges.next(0);
    for (int32_t h = ranges.next(0); h > 0; h = ranges.next(h)) {
        auto* r = static_cast<SequenceRange*>(ranges.objectAt(h));
        uint64_t from = r->first;
        bool done = false;
        // Both lists ascend, so c never has to go back. The inner loop uses its own cursor because
        // one counted range may reach into several ranges of the set.
        while (c > 0 && rangeAt(c)->last < from)
            c = m_ranges.next(c);
        for (int32_t at = c; at > 0 && !done; at = m_ranges.next(at)) {
            CountedRange* counted = rangeAt(at);
            if (counted->first > r->last)
                break;
            if (counted->first > from)
                emit(from, counted->first - 1, 0);
            uint64_t overlapEnd = std::min(r->last, counted->last);
            emit(std::max(from, counted->first), overlapEnd, counted->count);
            if (overlapEnd == r->last)
                done = true;
            else
                from = overlapEnd + 1;
        }
        // Whatever is left above the last overlapping entry has no count.
        if (!done)
            emit(from, r->last, 0);
    }
}

} // namespace tapestry
