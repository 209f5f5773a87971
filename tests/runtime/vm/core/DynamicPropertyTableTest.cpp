#include "CoreTestSupport.h"

#include "runtime/vm/core/DynamicPropertyTable.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace mvmplus::test {
namespace {

// A script object's table as far as the table sees it: inline in a collected owner, with
// don't-enum support, traced exactly and released by the owner's destructor.
struct ObjectTable : tbgc::GCVirtualObject {
    explicit ObjectTable(tbgc::GC* gc, uint32_t capacity)
    {
        if (capacity)
            table.init(gc, capacity);
    }
    ~ObjectTable() override { table.destroy(); }
    bool gcTrace(tbgc::GC* gc, size_t) override
    {
        table.gcTrace(gc);
        return false;
    }
    DynamicPropertyTable table { true };
};

class DynamicPropertyTableTest : public CoreTest {
protected:
    ObjectTable* newTable(uint32_t capacity)
    {
        auto* owner = new (f.gc, tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced) ObjectTable(f.gc, capacity);
        f.rooted[1] = owner;
        return owner;
    }
    Atom name(const char* text) { return dynamicPropertyKey(core->internStringLatin1(text)); }
    // A table in a new owner held by root slot `root`: names "k<i * 7919>" and integer keys i * 3 put
    // in turn, the pair before removed at every removedEvery-th step, and every fifth pair hidden
    // from enumeration when hideSome.
    DynamicPropertyTable* walkTable(int root, int32_t names, int32_t integers, int32_t removedEvery, bool hideSome)
    {
        auto* owner = new (f.gc, tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced) ObjectTable(f.gc, 2);
        f.rooted[root] = owner;
        DynamicPropertyTable* table = &owner->table;
        for (int32_t i = 0; i < std::max(names, integers); ++i) {
            if (i < names)
                table->put(name(("k" + std::to_string(i * 7919)).c_str()), integerAtom(i), nullptr);
            if (i < integers)
                table->put(integerAtom(i * 3), integerAtom(-i), nullptr);
            if (removedEvery && i % removedEvery == 1) {
                table->remove(name(("k" + std::to_string((i - 1) * 7919)).c_str()));
                if (i < integers)
                    table->remove(integerAtom(i * 3));
            }
            if (hideSome && i % 5 == 2) {
                table->setEnumerable(name(("k" + std::to_string(i * 7919)).c_str()), false);
                if (i < integers)
                    table->setEnumerable(integerAtom(i * 3), false);
            }
        }
        return table;
    }
    // Every key of an enumeration, in order, checking that valueAt agrees with get.
    static std::vector<Atom> enumerate(DynamicPropertyTable& table)
    {
        std::vector<Atom> keys;
        for (uint32_t index = table.nextIndex(0); index; index = table.nextIndex(index)) {
            Atom key = table.keyAt(index);
            EXPECT_EQ(table.valueAt(index), table.get(key));
            keys.push_back(key);
        }
        return keys;
    }
};

TEST_F(DynamicPropertyTableTest, InitRoundsPairsUpToAPowerOfTwoOfAtLeastTwo)
{
    const struct {
        uint32_t requested;
        uint32_t words;
    } cases[] = { { 0, 4 }, { 1, 4 }, { 2, 4 }, { 3, 8 }, { 5, 16 }, { 64, 128 } };
    for (const auto& c : cases) {
        DynamicPropertyTable table;
        table.init(f.gc, c.requested);
        EXPECT_EQ(table.capacity(), c.words) << c.requested;
        EXPECT_EQ(table.count(), 0u);
        table.destroy();
        EXPECT_FALSE(table.isInitialized());
    }
}

// The capacity worked out for a number of distinct puts is the one the puts leave.
TEST_F(DynamicPropertyTableTest, TheCapacityAfterPutsIsTheOneThePutsLeave)
{
    for (uint32_t start : { 0u, 2u, 4u, 9u }) {
        DynamicPropertyTable& table = newTable(std::max(start, 1u))->table;
        for (uint32_t keys = 0; keys <= 40; ++keys) {
            if (keys)
                table.put(name(("k" + std::to_string(keys)).c_str()), integerAtom(int32_t(keys)), nullptr);
            EXPECT_EQ(DynamicPropertyTable::capacityAfterPuts(std::max(start, 1u), keys), table.capacity())
                << start << " " << keys;
        }
    }
}

TEST_F(DynamicPropertyTableTest, DynamicTableRebuildsOnThirdEntry)
{
    DynamicPropertyTable& table = newTable(3)->table;
    ASSERT_EQ(table.capacity(), 8u);
    table.put(name("a"), integerAtom(1), nullptr);
    table.put(name("b"), integerAtom(2), nullptr);
    EXPECT_EQ(table.capacity(), 8u);
    table.put(name("b"), integerAtom(20), nullptr); // a replacement adds nothing
    EXPECT_EQ(table.capacity(), 8u);
    EXPECT_EQ(table.count(), 2u);
    table.put(name("c"), integerAtom(3), nullptr); // 5 x 3 + 5 >= 16
    EXPECT_EQ(table.capacity(), 16u);
    EXPECT_EQ(table.count(), 3u);
    EXPECT_EQ(table.get(name("a")), integerAtom(1));
    EXPECT_EQ(table.get(name("b")), integerAtom(20));
    EXPECT_EQ(table.get(name("c")), integerAtom(3));
}

TEST_F(DynamicPropertyTableTest, DeletedEntriesRebuildAtTheSameCapacityThenTheTableDoubles)
{
    DynamicPropertyTable& table = newTable(8)->table; // 16 words: the sixth addition rebuilds
    for (int32_t i = 0; i < 5; ++i)
        table.put(integerAtom(i), integerAtom(i), nullptr);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(table.remove(integerAtom(i)), integerAtom(i));
    EXPECT_TRUE(table.hasDeletedEntries());
    EXPECT_EQ(table.count(), 5u); // removals do not lower the count
    EXPECT_EQ(table.remove(integerAtom(0)), undefinedAtom);

    table.put(integerAtom(100), integerAtom(100), nullptr);
    EXPECT_EQ(table.capacity(), 16u);
    EXPECT_FALSE(table.hasDeletedEntries());
    EXPECT_EQ(table.count(), 1u);
    for (int32_t i = 101; i < 105; ++i)
        table.put(integerAtom(i), integerAtom(i), nullptr);
    EXPECT_EQ(table.capacity(), 16u);
    table.put(integerAtom(105), integerAtom(105), nullptr);
    EXPECT_EQ(table.capacity(), 32u);
    for (int32_t i = 100; i < 106; ++i)
        EXPECT_EQ(table.get(integerAtom(i)), integerAtom(i));
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_FALSE(table.contains(integerAtom(i)));
}

TEST_F(DynamicPropertyTableTest, ManyEntriesStayReachableThroughGrowthAndRemoval)
{
    DynamicPropertyTable& table = newTable(2)->table;
    for (int32_t i = 0; i < 3000; ++i)
        table.put(integerAtom(i * 7), integerAtom(i), nullptr);
    for (int32_t i = 0; i < 3000; i += 2)
        table.remove(integerAtom(i * 7));
    for (int32_t i = 0; i < 3000; ++i)
        ASSERT_EQ(table.get(integerAtom(i * 7)), i % 2 ? integerAtom(i) : undefinedAtom) << i;
    EXPECT_EQ(enumerate(table).size(), 1500u);
}

// Pairs given at once leave the array (so the enumeration order), capacity and count that puts of
// them in the same order leave, through growth steps, colliding keys and repeated keys (the last
// value kept), with each value counted once.
TEST_F(DynamicPropertyTableTest, PairsGivenAtOnceLeaveTheLayoutOfPutsInTheirOrder)
{
    std::vector<Atom> names;
    for (int i = 0; i < 600; ++i)
        names.push_back(name(("m" + std::to_string(i)).c_str()));
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    String* counted = latin1("counted");
    for (uint32_t count : { 0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 12u, 13u, 25u, 26u, 51u, 52u, 103u, 400u }) {
        // Keys from a pool smaller than the count repeat; the pool mixes names and integer keys.
        for (uint32_t pool : { count * 2 + 1, count / 2 + 1 }) {
            std::vector<Atom> pairs;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t pick = next() % pool;
                pairs.push_back(pick % 3 ? names[pick % names.size()] : integerAtom(int32_t(pick * 13)));
                pairs.push_back(i % 4 ? integerAtom(int32_t(i)) : stringAtom(counted));
            }
            uint32_t before = counted->referenceCount();
            auto* atOnce = new (f.gc, tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced) ObjectTable(f.gc, 0);
            f.rooted[2] = atOnce;
            atOnce->table.initWithPairs(f.gc, pairs.data(), count, nullptr);
            uint32_t countedAtOnce = counted->referenceCount() - before;
            auto* oneByOne = new (f.gc, tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced) ObjectTable(f.gc, 2);
            f.rooted[3] = oneByOne;
            for (uint32_t i = 0; i < count; ++i)
                oneByOne->table.put(pairs[2 * i], pairs[2 * i + 1], nullptr);
            EXPECT_EQ(counted->referenceCount() - before, 2 * countedAtOnce) << count << " pairs, pool " << pool;

            EXPECT_EQ(atOnce->table.capacity(), oneByOne->table.capacity()) << count << " pairs, pool " << pool;
            EXPECT_EQ(atOnce->table.count(), oneByOne->table.count()) << count << " pairs, pool " << pool;
            std::vector<Atom> keys;
            std::vector<Atom> expected;
            atOnce->table.appendKeys(keys);
            oneByOne->table.appendKeys(expected);
            EXPECT_EQ(keys, expected) << count << " pairs, pool " << pool;
            for (Atom key : expected)
                EXPECT_EQ(atOnce->table.get(key), oneByOne->table.get(key)) << count << " pairs, pool " << pool;
            EXPECT_EQ(enumerate(atOnce->table), enumerate(oneByOne->table)) << count << " pairs, pool " << pool;
            // The tables go on alike: the next put grows both or neither.
            atOnce->table.put(name("later"), integerAtom(1), nullptr);
            oneByOne->table.put(name("later"), integerAtom(1), nullptr);
            EXPECT_EQ(atOnce->table.capacity(), oneByOne->table.capacity()) << count << " pairs, pool " << pool;
            delete atOnce;
            delete oneByOne;
            f.rooted[2] = f.rooted[3] = nullptr;
            EXPECT_EQ(counted->referenceCount(), before);
        }
    }
}

TEST_F(DynamicPropertyTableTest, CanonicalIndexNamesBecomeIntegerKeys)
{
    const struct {
        const char* text;
        int32_t index; // -1: the key is the name itself
    } cases[] = {
        { "12", 12 },
        { "0", 0 },
        { "268435455", 268435455 },
        { "012", -1 },
        { "00", -1 },
        { "-1", -1 },
        { "+1", -1 },
        { "1.0", -1 },
        { "1e3", -1 },
        { " 1", -1 },
        { "", -1 },
        { "268435456", -1 },
        { "4294967295", -1 },
        { "4294967296", -1 },
        { "length", -1 },
    };
    for (const auto& c : cases) {
        String* interned = core->internStringLatin1(c.text);
        Atom expected = c.index < 0 ? stringAtom(interned) : integerAtom(c.index);
        EXPECT_EQ(dynamicPropertyKey(interned), expected) << c.text;
    }
}

TEST_F(DynamicPropertyTableTest, NameTwelveAndIndexTwelveAreOnePropertyAndZeroTwelveAnother)
{
    DynamicPropertyTable& table = newTable(2)->table;
    table.put(name("12"), integerAtom(1), nullptr);
    EXPECT_EQ(table.get(indexPropertyKey(core, 12)), integerAtom(1));
    EXPECT_FALSE(table.contains(name("012")));
    table.put(name("012"), integerAtom(2), nullptr);
    EXPECT_EQ(table.get(name("12")), integerAtom(1));
    EXPECT_EQ(table.get(name("012")), integerAtom(2));

    // 2^28 and above are keyed by their interned decimal names.
    Atom big = indexPropertyKey(core, 1u << 28);
    ASSERT_TRUE(atomIsString(big));
    EXPECT_EQ(big, name("268435456"));
    table.put(big, integerAtom(3), nullptr);
    EXPECT_EQ(table.get(name("268435456")), integerAtom(3));
}

TEST_F(DynamicPropertyTableTest, LargeIndexNeverInternedHasNoLookupKey)
{
    Atom key = 0;
    EXPECT_TRUE(findIndexPropertyKey(core, 7, key));
    EXPECT_EQ(key, integerAtom(7));
    EXPECT_FALSE(findIndexPropertyKey(core, 3000000001u, key));
    EXPECT_FALSE(findIndexPropertyKey(core, 300000001u, key));
    String* interned = core->internUint(3000000001u);
    ASSERT_TRUE(findIndexPropertyKey(core, 3000000001u, key));
    EXPECT_EQ(key, stringAtom(interned));
    EXPECT_EQ(indexPropertyKey(core, 3000000001u), stringAtom(interned));
}

TEST_F(DynamicPropertyTableTest, EnumerationGivesIntegerKeysFirstAndSkipsDontEnumKeys)
{
    DynamicPropertyTable& table = newTable(16)->table;
    const char* names[] = { "b", "2", "a", "1", "hidden", "3" };
    for (uint32_t i = 0; i < 6; ++i)
        table.put(name(names[i]), integerAtom(int32_t(i)), nullptr);
    table.setEnumerable(name("hidden"), false);
    table.setEnumerable(name("3"), false); // a marked integer key is hidden too

    std::vector<Atom> keys = enumerate(table);
    ASSERT_EQ(keys.size(), 4u);
    // Integer keys of a small table lie in index order.
    EXPECT_EQ(keys[0], integerAtom(1));
    EXPECT_EQ(keys[1], integerAtom(2));
    EXPECT_EQ((std::set<Atom> { keys[2], keys[3] }), (std::set<Atom> { name("a"), name("b") }));

    EXPECT_TRUE(table.contains(name("hidden")));
    EXPECT_FALSE(table.isEnumerable(name("hidden")));
    EXPECT_FALSE(table.isEnumerable(name("3")));
    EXPECT_EQ(table.get(name("3")), integerAtom(5));
    EXPECT_TRUE(table.isEnumerable(name("a")));

    // The mark survives a rebuild and clears again.
    for (int32_t i = 100; i < 120; ++i)
        table.put(integerAtom(i), integerAtom(i), nullptr);
    EXPECT_FALSE(table.isEnumerable(name("hidden")));
    table.setEnumerable(name("hidden"), true);
    table.setEnumerable(name("3"), true);
    EXPECT_EQ(enumerate(table).size(), 26u);
}

TEST_F(DynamicPropertyTableTest, NextEntryGivesTheIndexWalksEntriesInItsOrder)
{
    // Two tables built by the same steps, one walked by nextEntry, the other by nextIndex, keyAt and
    // valueAt; the first walk's rebuild (adding the cache) moves entries after deletions.
    struct Case {
        int32_t names;
        int32_t integers;
        int32_t removedEvery;
        bool hideSome;
    };
    const Case cases[]
        = { { 0, 0, 0, false }, { 6, 3, 0, true }, { 40, 20, 3, true }, { 200, 0, 2, false }, { 5, 60, 4, true } };
    for (const Case& c : cases) {
        DynamicPropertyTable* tables[2];
        for (int t = 0; t < 2; ++t)
            tables[t] = walkTable(t + 2, c.names, c.integers, c.removedEvery, c.hideSome);
        std::vector<std::pair<Atom, Atom>> walked;
        uint32_t index = 0;
        Atom key = 0;
        Atom value = 0;
        while (tables[0]->nextEntry(index, key, value))
            walked.emplace_back(key, value);
        EXPECT_EQ(index, 0u) << c.names;
        std::vector<std::pair<Atom, Atom>> indexed;
        for (uint32_t index = tables[1]->nextIndex(0); index; index = tables[1]->nextIndex(index))
            indexed.emplace_back(tables[1]->keyAt(index), tables[1]->valueAt(index));
        EXPECT_EQ(walked, indexed) << c.names << " names, " << c.integers << " integers";
    }
}

TEST_F(DynamicPropertyTableTest, NextEntryFollowsChangesMadeDuringTheWalkAsTheIndexedWalkDoes)
{
    // Two tables built alike, walked in step by nextEntry and by nextIndex, keyAt and valueAt; at
    // some steps both lose the entry just answered, an earlier one or a later one, gain one, hide
    // one, or have another walk from the start in between.
    DynamicPropertyTable* tables[2];
    for (DynamicPropertyTable*& table : tables) {
        auto* owner = new (f.gc, tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced) ObjectTable(f.gc, 2);
        f.rooted[&table - tables + 2] = owner;
        table = &owner->table;
        for (int32_t i = 0; i < 30; ++i) {
            table->put(name(("m" + std::to_string(i * 104729)).c_str()), integerAtom(i), nullptr);
            if (i % 4 == 0)
                table->put(integerAtom(i), integerAtom(-i), nullptr);
        }
    }
    std::vector<Atom> answered[2];
    auto change = [&](DynamicPropertyTable* table, size_t step, const std::vector<Atom>& seen) {
        switch (step % 6) {
        case 1:
            table->remove(seen.back());
            break;
        case 2:
            table->remove(seen.front());
            break;
        case 3:
            table->remove(name(("m" + std::to_string((step + 9) * 104729)).c_str()));
            break;
        case 4:
            table->put(name(("n" + std::to_string(step)).c_str()), integerAtom(0), nullptr);
            table->setEnumerable(name(("m" + std::to_string((step + 5) * 104729)).c_str()), false);
            break;
        case 5:
            table->nextIndex(0);
            table->nextIndex(1);
            break;
        }
    };
    uint32_t index = 0;
    uint32_t indexed = tables[1]->nextIndex(0);
    Atom key = 0;
    Atom value = 0;
    for (size_t step = 0; tables[0]->nextEntry(index, key, value); ++step) {
        ASSERT_EQ(index, indexed) << step;
        EXPECT_EQ(key, tables[1]->keyAt(indexed)) << step;
        EXPECT_EQ(value, tables[1]->valueAt(indexed)) << step;
        answered[0].push_back(key);
        answered[1].push_back(tables[1]->keyAt(indexed));
        for (int t = 0; t < 2; ++t)
            change(tables[t], step, answered[t]);
        indexed = tables[1]->nextIndex(indexed);
    }
    EXPECT_EQ(indexed, 0u);
    EXPECT_GT(answered[0].size(), 20u);
}

TEST_F(DynamicPropertyTableTest, FirstNamedEntryStartsAWalkOfNamesAsNextEntryDoes)
{
    // Tables of names only, built alike; before the walk each has had none, a whole or a first-step
    // walk (leaving the cache at its first answer), and then perhaps a change. One is walked from
    // nextEntry's first step, the others from firstNamedEntry's, one of them by the inline walk
    // until the change made in the middle of the walk and by nextEntry after it: the same entries,
    // and all go on alike after the change.
    struct Case {
        int32_t names;
        int32_t removedEvery;
        bool hideSome;
        int earlierWalk; // 0 none, 1 whole, 2 first step only
        bool changedAfter;
    };
    const Case cases[] = { { 0, 0, false, 0, false }, { 1, 0, false, 2, false }, { 1, 0, false, 2, true },
        { 6, 0, true, 0, false }, { 6, 0, false, 2, true }, { 40, 3, true, 1, true }, { 200, 2, false, 2, true } };
    for (const Case& c : cases) {
        DynamicPropertyTable* tables[3];
        for (DynamicPropertyTable*& table : tables) {
            table = walkTable(int(&table - tables) + 2, c.names, 0, c.removedEvery, c.hideSome);
            if (c.earlierWalk == 1) {
                for (uint32_t index = table->nextIndex(0); index; index = table->nextIndex(index)) { }
            } else if (c.earlierWalk == 2) {
                table->keyAt(table->nextIndex(0));
            }
            if (c.changedAfter)
                table->put(name("added"), trueAtom, nullptr);
            EXPECT_TRUE(table->holdsNamesOnlyWithout(name("toJSON")));
        }
        std::vector<std::pair<Atom, Atom>> walked[3];
        for (int t = 0; t < 3; ++t) {
            uint32_t index = 0;
            Atom key = 0;
            Atom value = 0;
            bool more = t ? tables[t]->firstNamedEntry(index, key, value) : tables[t]->nextEntry(index, key, value);
            DynamicPropertyTable::NamedEntryWalk walk;
            if (more && t == 2)
                walk = tables[t]->namedWalk();
            bool changed = false;
            while (more) {
                walked[t].emplace_back(key, value);
                if (walked[t].size() == 2) {
                    tables[t]->put(name("during"), falseAtom, nullptr);
                    changed = true;
                }
                more = t == 2 && !changed ? walk.next(index, key, value) : tables[t]->nextEntry(index, key, value);
            }
            EXPECT_EQ(index, 0u);
        }
        EXPECT_EQ(walked[0], walked[1]) << c.names << " names, earlier walk " << c.earlierWalk;
        EXPECT_EQ(walked[0], walked[2]) << c.names << " names, earlier walk " << c.earlierWalk;
    }
}

TEST_F(DynamicPropertyTableTest, HoldsNamesOnlyWithoutSeesIntegerKeysAndTheKeyHiddenOrNot)
{
    struct Case {
        const char* what;
        bool withKey;
        bool keyHidden;
        bool keyRemoved;
        bool withInteger;
        bool integerHidden;
        bool namesOnly;
    };
    const Case cases[] = {
        { "names", false, false, false, false, false, true },
        { "the key", true, false, false, false, false, false },
        { "the key hidden", true, true, false, false, false, false },
        { "the key removed", true, false, true, false, false, true },
        { "an integer", false, false, false, true, false, false },
        { "an integer hidden", false, false, false, true, true, false },
    };
    EXPECT_TRUE(DynamicPropertyTable(true).holdsNamesOnlyWithout(name("toJSON")));
    for (const Case& c : cases) {
        DynamicPropertyTable& table = newTable(2)->table;
        for (int32_t i = 0; i < 12; ++i)
            table.put(name(("v" + std::to_string(i)).c_str()), integerAtom(i), nullptr);
        if (c.withKey)
            table.put(name("toJSON"), trueAtom, nullptr);
        if (c.keyHidden)
            table.setEnumerable(name("toJSON"), false);
        if (c.keyRemoved)
            table.remove(name("toJSON"));
        if (c.withInteger)
            table.put(integerAtom(7), trueAtom, nullptr);
        if (c.integerHidden)
            table.setEnumerable(integerAtom(7), false);
        EXPECT_EQ(table.holdsNamesOnlyWithout(name("toJSON")), c.namesOnly) << c.what;
    }
}

TEST_F(DynamicPropertyTableTest, PastTheEndAndAbsentKeysAnswerTheNullStringAndUndefined)
{
    DynamicPropertyTable& table = newTable(2)->table;
    EXPECT_EQ(table.nextIndex(0), 0u);
    table.put(name("x"), trueAtom, nullptr);
    EXPECT_EQ(table.nextIndex(0), 1u);
    EXPECT_EQ(table.nextIndex(1), 0u);
    EXPECT_EQ(table.keyAt(2), nullStringAtom);
    EXPECT_EQ(table.valueAt(2), undefinedAtom);
    EXPECT_EQ(table.keyAt(0), nullStringAtom);

    // A stored undefined is present: lookup tells it from an absent key, get cannot.
    table.put(name("u"), undefinedAtom, nullptr);
    Atom value = 0;
    EXPECT_TRUE(table.lookup(name("u"), value));
    EXPECT_EQ(value, undefinedAtom);
    EXPECT_TRUE(table.lookup(name("x"), value));
    EXPECT_EQ(value, trueAtom);
    EXPECT_FALSE(table.lookup(name("absent"), value));
    EXPECT_EQ(table.get(name("absent")), table.get(name("u")));

    DynamicPropertyTable empty;
    EXPECT_EQ(empty.nextIndex(0), 0u);
    EXPECT_EQ(empty.get(name("x")), undefinedAtom);
    EXPECT_EQ(empty.remove(name("x")), undefinedAtom);
    EXPECT_FALSE(empty.contains(name("x")));
}

TEST_F(DynamicPropertyTableTest, EnumerationCacheIsAddedOnceAndRemovalDuringALoopVisitsEachEntryOnce)
{
    DynamicPropertyTable& table = newTable(64)->table;
    for (int32_t i = 0; i < 20; ++i) {
        table.put(integerAtom(i), integerAtom(i), nullptr);
        table.put(stringAtom(core->internInt(-1 - i)), integerAtom(i), nullptr);
    }
    EXPECT_FALSE(table.hasEnumerationCache());
    table.remove(integerAtom(0)); // the cache's rebuild drops deleted entries
    ASSERT_EQ(table.nextIndex(0), 1u);
    EXPECT_TRUE(table.hasEnumerationCache());
    EXPECT_FALSE(table.hasDeletedEntries());
    EXPECT_EQ(table.capacity(), 128u);

    // A loop that deletes each entry after reading it, as a for-in over deletions does.
    std::set<Atom> seen;
    for (uint32_t index = table.nextIndex(0); index; index = table.nextIndex(index)) {
        Atom key = table.keyAt(index);
        EXPECT_TRUE(seen.insert(key).second);
        table.removeAt(index);
        EXPECT_FALSE(table.contains(key));
    }
    EXPECT_EQ(seen.size(), 39u);
    EXPECT_EQ(table.nextIndex(0), 0u);

    // Growth keeps the cache.
    for (int32_t i = 0; i < 60; ++i)
        table.put(integerAtom(i), integerAtom(i), nullptr);
    EXPECT_TRUE(table.hasEnumerationCache());
    EXPECT_EQ(enumerate(table).size(), 60u);
}

TEST_F(DynamicPropertyTableTest, KeysAndValuesHoldCountedReferencesWhileInTheTable)
{
    ObjectTable* owner = newTable(2);
    DynamicPropertyTable& table = owner->table;
    String* key = core->internStringLatin1("counted");
    String* value = latin1("value");
    String* other = latin1("other");
    uint32_t keyCount = key->referenceCount(); // the intern table's
    table.put(stringAtom(key), stringAtom(value), nullptr);
    EXPECT_EQ(key->referenceCount(), keyCount + 1);
    EXPECT_EQ(value->referenceCount(), 1u);
    table.put(stringAtom(key), stringAtom(other), nullptr);
    EXPECT_EQ(value->referenceCount(), 0u);
    EXPECT_EQ(other->referenceCount(), 1u);

    table.setEnumerable(stringAtom(key), false);
    for (int32_t i = 0; i < 50; ++i) // rebuilds move entries without counting again
        table.put(integerAtom(i), stringAtom(value), nullptr);
    EXPECT_EQ(key->referenceCount(), keyCount + 1);
    EXPECT_EQ(value->referenceCount(), 50u);

    EXPECT_EQ(table.remove(stringAtom(key)), stringAtom(other)); // a marked key is released too
    EXPECT_EQ(key->referenceCount(), keyCount);
    EXPECT_EQ(other->referenceCount(), 0u);

    delete owner; // the owner's destructor releases the rest
    f.rooted[1] = nullptr;
    EXPECT_EQ(value->referenceCount(), 0u);
}

TEST_F(DynamicPropertyTableTest, TracerKeepsKeysAndValuesAliveAndMarkedIntegerKeysAreNotPointers)
{
    DynamicPropertyTable& table = newTable(2)->table;
    std::vector<tbgc::GCWeakRef*> refs;
    for (int32_t i = 0; i < 1500; ++i) { // past one trace slice
        String* key = core->internString(core->intToString(-1 - i));
        String* value = latin1("value");
        table.put(stringAtom(key), stringAtom(value), nullptr);
        table.put(integerAtom(i), allocDoubleAtom(core, i + 0.5), nullptr);
        table.setEnumerable(integerAtom(i), false);
        if (i % 100 == 0) {
            refs.push_back(tbgc::gcGetWeakRef(key));
            refs.push_back(tbgc::gcGetWeakRef(value));
        }
    }
    tbgc::test::clearStackBelow();
    f.collectWithoutStack();
    f.collectWithoutStack();
    for (tbgc::GCWeakRef* ref : refs)
        EXPECT_NE(ref->get(), nullptr);
    EXPECT_EQ(atomDoubleValue(table.get(integerAtom(1499))), 1499.5);
    EXPECT_EQ(table.get(name("-1401")), stringAtom(refs.back()->getAs<String>()));
}

TEST_F(DynamicPropertyTableTest, RebuildDuringIncrementalMarkingKeepsNewValues)
{
    ObjectTable* owner = newTable(2);
    DynamicPropertyTable& table = owner->table;
    table.put(name("first"), stringAtom(latin1("first")), nullptr);
    f.gc->startIncrementalMarking();
    ASSERT_TRUE(f.gc->isMarking());
    for (int i = 0; i < 1000 && tbgc::GC::colourOf(owner) != tbgc::kMarked; ++i)
        f.gc->markIncrement();
    ASSERT_EQ(tbgc::GC::colourOf(owner), tbgc::kMarked);

    std::vector<tbgc::GCWeakRef*> refs;
    for (int32_t i = 0; i < 40; ++i) { // several rebuilds while the owner is already marked
        String* value = latin1("late");
        refs.push_back(tbgc::gcGetWeakRef(value));
        table.put(integerAtom(i), stringAtom(value), nullptr);
    }
    for (size_t i = 0; i < refs.size(); ++i)
        f.rooted[2 + i] = refs[i];
    refs.clear();
    tbgc::test::clearStackBelow();
    f.gc->finishMarking(false, true);
    f.collectWithoutStack();
    for (size_t i = 0; i < 40; ++i)
        EXPECT_NE(static_cast<tbgc::GCWeakRef*>(f.rooted[2 + i])->get(), nullptr) << i;
    EXPECT_EQ(enumerate(table).size(), 41u);
}

} // namespace
} // namespace mvmplus::test
