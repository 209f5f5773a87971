/*
 * Checks a set of 64-bit numbers kept as merged ranges, and a list that records how many times
 * each number was added. The tests flatten both containers into plain vectors through rangesOf and
 * countedOf, so one comparison covers the bounds, the order and the merging at once. Fixed cases
 * pin the edges at 0 and UINT64_MAX, empty sets and null arguments. Randomised cases then run the
 * same operations on a simple model, a std::set or a vector of counters, and compare the results;
 * their seeds are fixed, so a failure repeats.
 */
#include "runtime/rtmfp/SequenceSet.h"
#include "FlowHeap.h"

#include <random>
#include <set>
#include <utility>
#include <vector>

namespace tapestry {
namespace {

using SequenceSetTest = test::FlowHeapTest;
using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
constexpr uint64_t kMax = UINT64_MAX;

// The callback captures nothing and gets its output vector through the user pointer. Returning 1
// keeps the walk going; a 0 would end it early.
Ranges rangesOf(const SequenceSet& set)
{
    Ranges out;
    set.forEachRange(
        [](uint64_t first, uint64_t last, void* user) {
            static_cast<Ranges*>(user)->emplace_back(first, last);
            return 1;
        },
        &out);
    return out;
}

// A plain copy of a counted range with value equality, so that a whole list can be compared in one
// EXPECT_EQ.
struct Counted {
    uint64_t first, last;
    uint32_t count;
    bool operator==(const Counted&) const = default;
};

std::vector<Counted> countedOf(const IndexedList& list)
{
    std::vector<Counted> out;
    // Handles are positive: next(0) gives the first one, and a result of zero or less ends the
    // walk.
    for (int32_t h = list.next(0); h > 0; h = list.next(h)) {
        auto* r = static_cast<CountedRange*>(list.objectAt(h));
        out.push_back({ r->first, r->last, r->count });
    }
    return out;
}

TEST_F(SequenceSetTest, AddsMergeTouchingRanges)
{
    SequenceSet set;
    set.add(1);
    set.add(3);
    // 2 touches both neighbours, so three separate adds must end as the single range 1 to 3.
    set.add(2);
    EXPECT_EQ(rangesOf(set), (Ranges { { 1, 3 } }));

    SequenceSet s;
    s.addRange(1, 3);
    s.addRange(11, 20);
    s.addRange(5, 9);
    EXPECT_EQ(rangesOf(s), (Ranges { { 1, 3 }, { 5, 9 }, { 11, 20 } }));
    // 4 closes the gap between 1 to 3 and 5 to 9. 10 then does the same between 1 to 9 and 11 to
    // 20.
    s.add(4);
    EXPECT_EQ(rangesOf(s), (Ranges { { 1, 9 }, { 11, 20 } }));
    s.add(10);
    EXPECT_EQ(rangesOf(s), (Ranges { { 1, 20 } }));
    // Bounds given in the wrong order must not add a range or damage the one that is there.
    s.addRange(9, 3);
    EXPECT_EQ(s.rangeCount(), 1);
    s.addRange(0, 100);
    s.addRange(200, 300);
    // 50 to 250 overlaps 0 to 100 and 200 to 300 and fills the gap between them, leaving 0 to 300,
    // which is 301 numbers because both ends count.
    s.addRange(50, 250);
    EXPECT_EQ(rangesOf(s), (Ranges { { 0, 300 } }));
    EXPECT_EQ(s.size(), 301u);

    SequenceSet whole;
    whole.addRange(0, kMax - 2);
    // Finding that these two touch means comparing neighbours at the very top, where adding one to
    // the last number would wrap to 0.
    whole.addRange(kMax - 1, kMax);
    EXPECT_EQ(rangesOf(whole), (Ranges { { 0, kMax } }));
    // The full range holds 2^64 numbers, one more than a uint64_t can tell, so the size stops at
    // UINT64_MAX.
    EXPECT_EQ(whole.size(), kMax);
    EXPECT_TRUE(whole.contains(kMax));

    SequenceSet empty;
    // An empty set answers 0 for both ends, the same as a set holding just 0; isEmpty tells them
    // apart.
    EXPECT_EQ(empty.lowest(), 0u);
    EXPECT_EQ(empty.highest(), 0u);
    EXPECT_EQ(empty.firstRange(), nullptr);
    EXPECT_TRUE(empty.isEmpty());
}

TEST_F(SequenceSetTest, RemovalsSplitAndTrim)
{
    SequenceSet s;
    s.addRange(5, 9);
    s.removeNumber(7);
    EXPECT_EQ(rangesOf(s), (Ranges { { 5, 6 }, { 8, 9 } }));
    s.removeRange(0, 100);
    EXPECT_TRUE(s.isEmpty());

    s.addRange(0, 10);
    s.addRange(20, 30);
    s.addRange(40, 50);
    // One removal trims the first range to 0 to 4, drops 20 to 30 whole and trims the last to 46
    // to 50.
    s.removeRange(5, 45);
    EXPECT_EQ(rangesOf(s), (Ranges { { 0, 4 }, { 46, 50 } }));
    s.removeRange(0, 0);
    s.removeRange(50, kMax);
    EXPECT_EQ(rangesOf(s), (Ranges { { 1, 4 }, { 46, 49 } }));
    EXPECT_EQ(s.lowest(), 1u);
    EXPECT_EQ(s.highest(), 49u);
    // The argument is the set being changed, so the removal must cope with its source shrinking
    // while it is read.
    s.removeAll(&s);
    EXPECT_TRUE(s.isEmpty());
}

TEST_F(SequenceSetTest, ComplementsAndIntersections)
{
    SequenceSet low;
    low.addRange(0, 9);
    SequenceSet complement;
    complement.addComplementOf(&low);
    EXPECT_EQ(rangesOf(complement), (Ranges { { 10, kMax } }));
    SequenceSet ofEmpty;
    SequenceSet nothing;
    // The complement of nothing is the full range, the case with no stored range to start from.
    ofEmpty.addComplementOf(&nothing);
    EXPECT_EQ(rangesOf(ofEmpty), (Ranges { { 0, kMax } }));

    SequenceSet a, b;
    a.addRange(1, 10);
    b.addRange(5, 20);
    a.intersectWith(&b);
    EXPECT_EQ(rangesOf(a), (Ranges { { 5, 10 } }));
    a.addAll(nullptr);
    a.removeAll(nullptr);
    // Null means no operation here, not an empty set: intersecting with an empty set would have
    // cleared a.
    a.intersectWith(nullptr);
    EXPECT_EQ(rangesOf(a), (Ranges { { 5, 10 } }));

    std::vector<uint64_t> numbers;
    a.forEachNumber(
        [](uint64_t n, void* user) {
            static_cast<std::vector<uint64_t>*>(user)->push_back(n);
            // The number that returns 0 has already been pushed, so the walk stops after 7 and 8
            // to 10 are not visited.
            return n < 7 ? 1 : 0;
        },
        &numbers);
    EXPECT_EQ(numbers, (std::vector<uint64_t> { 5, 6, 7 }));
}

// Random adds and removes of ranges, with complements and intersections, against a set of numbers.
TEST_F(SequenceSetTest, MatchesASetOfNumbersOnRandomOperations)
{
    std::mt19937_64 random(11);
    for (int trial = 0; trial < 40; ++trial) {
        SequenceSet set, other;
        std::set<uint64_t> model, otherModel;
        for (int op = 0; op < 60; ++op) {
            uint64_t first = random() % 120;
            // Ranges reach at most 119 + 11 = 130, so the check up to 139 below also probes
            // numbers that were not added.
            uint64_t last = first + random() % 12;
            bool add = random() % 3 != 0;
            bool toOther = random() % 4 == 0;
            SequenceSet& target = toOther ? other : set;
            std::set<uint64_t>& targetModel = toOther ? otherModel : model;
            if (add) {
                target.addRange(first, last);
                for (uint64_t n = first; n <= last; ++n)
                    targetModel.insert(n);
            } else {
                target.removeRange(first, last);
                for (uint64_t n = first; n <= last; ++n)
                    targetModel.erase(n);
            }
        }
        // The trial number picks the operation: remainder 1 intersects, 2 unites and 0 subtracts.
        switch (trial % 3) {
        case 1: {
            set.intersectWith(&other);
            std::set<uint64_t> both;
            for (uint64_t n : model)
                if (otherModel.count(n))
                    both.insert(n);
            model = both;
            break;
        }
        case 2:
            set.addAll(&other);
            model.insert(otherModel.begin(), otherModel.end());
            break;
        default:
            set.removeAll(&other);
            for (uint64_t n : otherModel)
                model.erase(n);
        }
        Ranges expected;
        for (uint64_t n : model) {
            // Consecutive numbers join into one run, so 1, 2, 3, 7 becomes 1 to 3 and 7 to 7. The
            // set must hold exactly these runs, with no touching ranges left unmerged.
            if (!expected.empty() && expected.back().second + 1 == n)
                expected.back().second = n;
            else
                expected.emplace_back(n, n);
        }
        ASSERT_EQ(rangesOf(set), expected) << trial;
        ASSERT_EQ(set.size(), model.size());
        for (uint64_t n = 0; n < 140; ++n)
            ASSERT_EQ(set.contains(n), model.count(n) == 1) << n;
    }
}

TEST_F(SequenceSetTest, CountedRangesCountEachNumber)
{
    CountedRangeList counts;
    counts.addRange(1, 10);
    counts.addRange(5, 15);
    // The overlap 5 to 10 is split out with count 2, and the parts on both sides keep count 1.
    EXPECT_EQ(countedOf(counts.ranges()), (std::vector<Counted> { { 1, 4, 1 }, { 5, 10, 2 }, { 11, 15, 1 } }));

    SequenceSet probe;
    probe.addRange(0, 2);
    probe.addRange(9, 12);
    IndexedList out(retainCallback, releaseCallback);
    counts.countsFor(&probe, &out);
    // The answer covers just the probed numbers: 0 was not added and reports count 0, 3 to 8 is
    // absent, and 9 to 12 is split where the count changes after 10.
    EXPECT_EQ(countedOf(out), (std::vector<Counted> { { 0, 0, 0 }, { 1, 2, 1 }, { 9, 10, 2 }, { 11, 12, 1 } }));
    counts.countsFor(nullptr, &out);
    counts.countsFor(&probe, nullptr);
    // A null probe or a null output leaves the four earlier entries as they were.
    EXPECT_EQ(out.count(), 4);

    CountedRangeList top;
    top.addRange(kMax - 1, kMax);
    // Splitting at kMax - 1 must work although the upper part ends at the largest number there is.
    top.addRange(0, kMax);
    EXPECT_EQ(countedOf(top.ranges()), (std::vector<Counted> { { 0, kMax - 2, 1 }, { kMax - 1, kMax, 2 } }));

    // Against per-number counts of random sets.
    std::mt19937_64 random(5);
    CountedRangeList list;
    // The highest number drawn is 69 + 9 = 78, so 80 counters are enough and 79 keeps count 0.
    std::vector<uint32_t> model(80, 0);
    for (int i = 0; i < 30; ++i) {
        SequenceSet set;
        for (int j = 0; j < 3; ++j) {
            uint64_t first = random() % 70;
            set.addRange(first, first + random() % 10);
        }
        // Overlapping ranges within one set have merged before this call, so a set raises a
        // number's count by at most one. Walking the same set gives the model the same rule.
        list.addSet(&set);
        set.forEachNumber(
            [](uint64_t n, void* user) {
                ++(*static_cast<std::vector<uint32_t>*>(user))[n];
                return 1;
            },
            &model);
    }
    SequenceSet all;
    all.addRange(0, 79);
    IndexedList every(retainCallback, releaseCallback);
    list.countsFor(&all, &every);
    uint64_t expectNext = 0;
    for (const Counted& c : countedOf(every)) {
        // The entries must follow each other without gap or overlap. Together with the final check
        // for 80, this proves that 0 to 79 is covered once.
        ASSERT_EQ(c.first, expectNext);
        for (uint64_t n = c.first; n <= c.last; ++n)
            ASSERT_EQ(c.count, model[n]) << n;
        expectNext = c.last + 1;
    }
    EXPECT_EQ(expectNext, 80u);
    list.clear();
    EXPECT_EQ(list.ranges().count(), 0);
}

} // namespace
} // namespace tapestry
