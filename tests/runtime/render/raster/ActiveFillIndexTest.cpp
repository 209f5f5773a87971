#include "runtime/render/raster/ActiveFillIndex.h"

#include "runtime/render/raster/RColor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <tuple>
#include <vector>

namespace tapestry {
namespace {

// Random fills come and go, by thousands so that the index's nodes split and empty many times over;
// after each change the list is checked against a plain sorted copy: the order of the list (its
// leaves, or its links once the tree is given up), its ends, the place and what lies above each key
// (as the head tells it and as counted), the nearest opaque fill with the counts down to it, and the
// nearest fills as the head gives them (copied one by one or whole) and as the tree walk does (with
// opaque fills now and then, and with none, so that the whole head shows). With few nodes the tree
// is given up midway and the list built from its leaves goes on; after a reset the tree comes back.
// Short lists are emptied now and then, as rows are (with two nodes the tree is given up and taken
// again many times; with none, the list is walked from the start). A fill's place is also found from
// the fill itself (its leaf and the parents up, without a descent), as removals find it: it must be the
// place located by its key, for every active fill after the splits and emptied nodes so far. While
// every fill is in the head's arrays, half the fills come and go by their rank alone, as the raster's
// crossings do: the rank, and what it tells of opaque fills above and fills after, must be the plain
// list's (the last of these fills outgrowing the arrays moves them all into the tree).
// A place found from a fill is the one located by its key: the same path, counts and fill before.
void expectSamePlace(const ActiveFillIndex::Place& byFill, const ActiveFillIndex::Place& byKey)
{
    ASSERT_EQ(byFill.fills, byKey.fills);
    ASSERT_EQ(byFill.opaque, byKey.opaque);
    ASSERT_EQ(byFill.before, byKey.before);
    ASSERT_EQ(byFill.depth, byKey.depth);
    for (int32_t level = 0; level < byKey.depth; ++level) {
        ASSERT_EQ(byFill.nodes[level], byKey.nodes[level]);
        ASSERT_EQ(byFill.entries[level], byKey.entries[level]);
    }
}

// The head as read in place: the plain list's nearest fills (nearest first) down to the first opaque
// one, at most kHeadRoom (kPooledHeadRoom while fills are pooled), with what each counts for.
void expectHeadOf(const ActiveFillIndex& index, const std::vector<RColor*>& active)
{
    const int32_t room = index.pooledCount() ? ActiveFillIndex::kPooledHeadRoom : ActiveFillIndex::kHeadRoom;
    const auto opaque = std::find_if(active.begin(), active.end(), [](RColor* each) { return each->isOpaque(); });
    const auto shown = std::min<size_t>(
        room, opaque == active.end() ? active.size() : static_cast<size_t>(opaque - active.begin()) + 1);
    RColor* const* nearest;
    const uint8_t* kinds;
    ASSERT_EQ(index.viewNearest(nearest, kinds, room), static_cast<int32_t>(shown));
    for (size_t i = 0; i < shown; ++i) {
        ASSERT_EQ(nearest[i], active[i]);
        ASSERT_EQ(kinds[i], active[i]->activeKinds);
    }
}

// A random idle fill comes, with the key the raster gives it: at the bottom when every active fill is
// of its order or higher, else above the fills of its order.
RColor* comeWithKey(std::vector<RColor*>& idle, std::mt19937& random, ActiveFillIndex& index, const RColor* bottom)
{
    const size_t pick = random() % idle.size();
    RColor* fill = idle[pick];
    idle.erase(idle.begin() + static_cast<ptrdiff_t>(pick));
    const bool atBottom = bottom && bottom->order >= fill->order;
    fill->activeKey = atBottom ? index.bottomKey(fill->order) : index.insideKey(fill->order);
    return fill;
}

struct IndexCase {
    uint32_t opaqueEvery;
    size_t maxNodes;
    size_t maxActive = SIZE_MAX;
    int32_t resetEvery = 0;
    // Fills mostly come, then mostly go, for this many steps each in turn: the list grows past the
    // head's arrays into the tree and shrinks back into the arrays again and again.
    int32_t swingEvery = 0;
};

// Each case runs with the head's arrays moved in 256-bit registers (where the processor has them)
// and in 128-bit ones.
class ActiveFillIndexTest : public ::testing::TestWithParam<std::tuple<IndexCase, bool>> {
protected:
    static const IndexCase& indexCase() { return std::get<0>(GetParam()); }
};

TEST_P(ActiveFillIndexTest, PlacesCountsAndTheNearestFillsMatchAPlainList)
{
    const uint32_t opaqueEvery = indexCase().opaqueEvery;
    const bool limited = indexCase().maxNodes != SIZE_MAX;
    std::mt19937 random(55);
    std::deque<RColor> fills;
    for (int32_t i = 0; i < 3000; ++i) {
        RColor& fill = fills.emplace_back();
        const bool opaque = opaqueEvery && random() % opaqueEvery == 0;
        fill.setSolid(nullptr, 10, 20, 30, opaque ? 255 : 100);
        fill.order = static_cast<uint32_t>(random() % 500);
    }
    RColor* top = nullptr;
    RColor* bottom = nullptr;
    ActiveFillIndex index(top, bottom, indexCase().maxNodes);
    index.setMovesWide(std::get<1>(GetParam()));
    std::vector<RColor*> active; // nearest (greatest key) first
    auto countsDownTo = [&](size_t end) {
        ActiveFillCounts counts;
        for (size_t i = 0; i < end; ++i)
            counts.add(ActiveFillIndex::countsOf(active[i]));
        return counts;
    };
    auto checkNewPlace = [&](const RColor* fill, const ActiveFillIndex::Place& byKey) {
        ActiveFillIndex::Place byFill;
        index.locateNew(fill, byFill);
        expectSamePlace(byFill, byKey);
    };
    auto checkFillPlace = [&](const RColor* fill, const ActiveFillIndex::Place& byKey) {
        ActiveFillIndex::Place byFill;
        index.locateFill(fill, byFill);
        expectSamePlace(byFill, byKey);
    };
    auto check = [&](int32_t step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        for (const RColor* fill : active) {
            ActiveFillIndex::Place byKey;
            index.locate(fill->activeKey, byKey);
            checkFillPlace(fill, byKey);
            if (::testing::Test::HasFatalFailure())
                return;
        }
        std::vector<RColor*> listed;
        index.forEach([&](RColor* fill) {
            listed.push_back(fill);
            return true;
        });
        ASSERT_EQ(listed, active);
        if (index.walksList()) {
            listed.clear();
            for (RColor* fill = top; fill; fill = fill->activeNext) {
                ASSERT_EQ(fill->activePrev, listed.empty() ? nullptr : listed.back());
                listed.push_back(fill);
            }
            ASSERT_EQ(listed, active);
        }
        ASSERT_EQ(top, active.empty() ? nullptr : active.front());
        ASSERT_EQ(bottom, active.empty() ? nullptr : active.back());
        ASSERT_EQ(index.totals().fills, static_cast<int32_t>(active.size()));
        auto opaque = std::find_if(active.begin(), active.end(), [](RColor* fill) { return fill->isOpaque(); });
        ActiveFillCounts through;
        RColor* found = index.nearestOpaque(through);
        ASSERT_EQ(found, opaque == active.end() ? nullptr : *opaque);
        if (found) {
            const ActiveFillCounts expected = countsDownTo(static_cast<size_t>(opaque - active.begin()) + 1);
            EXPECT_EQ(through.fills, expected.fills);
            EXPECT_EQ(through.opaque, expected.opaque);
        }
        // The nearest fills, down to the first opaque one: from the head, all of it, and past it.
        constexpr int32_t kRoom = ActiveFillIndex::kHeadRoom;
        for (const int32_t max : { kRoom - 7, kRoom, kRoom + 9 }) {
            SCOPED_TRACE(::testing::Message() << "max " << max);
            RColor* nearest[kRoom + 9];
            uint8_t kinds[kRoom + 9];
            const int32_t count = index.nearest(nearest, kinds, max);
            const auto expectedCount = std::min<ptrdiff_t>(
                max, opaque == active.end() ? active.end() - active.begin() : opaque - active.begin() + 1);
            ASSERT_EQ(count, expectedCount);
            for (int32_t i = 0; i < count; ++i) {
                ASSERT_EQ(nearest[i], active[static_cast<size_t>(i)]);
                ASSERT_EQ(kinds[i], active[static_cast<size_t>(i)]->activeKinds);
            }
            if (max <= kRoom) {
                RColor* const* viewed;
                const uint8_t* viewedKinds;
                ASSERT_EQ(index.viewNearest(viewed, viewedKinds, max), count);
                ASSERT_TRUE(std::equal(nearest, nearest + count, viewed));
                ASSERT_TRUE(std::equal(kinds, kinds + count, viewedKinds));
            }
        }
    };
    auto place = [&](uint64_t key) {
        return static_cast<size_t>(std::find_if(active.begin(), active.end(), [key](RColor* fill) {
            return fill->activeKey <= key;
        }) - active.begin());
    };
    // The place as located against the plain list: what the head tells, what is counted, the fill
    // before it and whether one follows.
    auto checkPlace = [&](const ActiveFillIndex::Place& found, size_t at, bool inserting) {
        const ActiveFillCounts expected = countsDownTo(at);
        const ActiveFillCounts counted = index.countsAbove(found);
        ASSERT_EQ(counted.fills, expected.fills);
        ASSERT_EQ(counted.opaque, expected.opaque);
        ASSERT_EQ(counted.nonSolid, expected.nonSolid);
        ASSERT_EQ(index.opaqueAbove(found), expected.opaque > 0);
        if (found.opaque == 0) {
            ASSERT_EQ(found.fills, expected.fills);
            ASSERT_EQ(expected.opaque, 0);
        } else {
            ASSERT_LE(found.fills, expected.fills);
            if (found.opaque > 0) {
                ASSERT_GT(expected.opaque, 0);
            } else {
                ASSERT_GE(expected.fills, ActiveFillIndex::kHeadRoom);
            }
        }
        ASSERT_EQ(index.previous(found), at ? active[at - 1] : nullptr);
        if (inserting) {
            ASSERT_EQ(index.followed(found), at < active.size());
        }
    };
    // The rank of a key's place and what it tells, as the raster asks them while every fill is in the
    // head's arrays; whether the fill then goes in or leaves by the rank.
    auto byRank = [&](uint64_t key, size_t at, bool inserting) {
        if (!index.holdsAllInHead() || random() % 2)
            return false;
        const int32_t rank = index.rankInHead(key);
        EXPECT_EQ(rank, static_cast<int32_t>(at));
        EXPECT_EQ(index.hiddenAtRank(rank), countsDownTo(at).opaque > 0);
        if (inserting) {
            EXPECT_EQ(index.followedAtRank(rank), at < active.size());
        }
        return true;
    };
    std::vector<RColor*> idle;
    for (RColor& fill : fills)
        idle.push_back(&fill);
    bool walkedList = false;
    auto run = [&](int32_t steps) {
        for (int32_t step = 0; step < steps; ++step) {
            // Mostly insertions at first, then as many removals.
            if (indexCase().resetEvery && step % indexCase().resetEvery == 0) {
                for (RColor* fill : active)
                    idle.push_back(fill);
                active.clear();
                index.reset();
            }
            const int32_t swing = indexCase().swingEvery;
            const uint32_t growPercent = swing ? (step / swing % 2 ? 20u : 80u) : step < steps * 3 / 10 ? 80u : 45u;
            const bool grow = idle.size() > 0 && active.size() < indexCase().maxActive
                && (active.empty() || random() % 100 < growPercent);
            ActiveFillIndex::Place found;
            if (grow) {
                RColor* fill = comeWithKey(idle, random, index, bottom);
                index.locate(fill->activeKey, found);
                const size_t at = place(fill->activeKey);
                checkPlace(found, at, true);
                checkNewPlace(fill, found);
                if (byRank(fill->activeKey, at, true))
                    index.insertAtRank(fill, static_cast<int32_t>(at));
                else
                    index.insert(fill, found);
                active.insert(active.begin() + static_cast<ptrdiff_t>(at), fill);
            } else {
                const size_t at = random() % active.size();
                RColor* fill = active[at];
                index.locate(fill->activeKey, found);
                checkFillPlace(fill, found);
                // Removed from the place found from the fill, as the raster does.
                index.locateFill(fill, found);
                checkPlace(found, at, false);
                if (byRank(fill->activeKey, at, false))
                    index.removeAtRank(fill, static_cast<int32_t>(at));
                else
                    index.remove(fill, found);
                active.erase(active.begin() + static_cast<ptrdiff_t>(at));
                idle.push_back(fill);
            }
            walkedList = walkedList || index.walksList();
            if (step % 97 == 0 || active.size() < 40)
                check(step);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    };
    run(20000);
    check(-1);
    EXPECT_EQ(walkedList, limited);
    // Emptied and reused: the tree comes back.
    for (RColor* fill : active)
        idle.push_back(fill);
    active.clear();
    index.reset();
    // Its fills fit the head's arrays again: no tree and no list until they outgrow them.
    EXPECT_FALSE(index.walksList());
    check(-2);
    run(4000);
    check(-3);
}

// Rows cross the fills of a few shapes in much the same order: the index is emptied before each row,
// which replays the row before with a few crossings swapped or left out, so that most fills come and
// go at the ranks they took on the row before and some do not. Every place found from the fill (where
// it went or left from the row before, or searched) must be the one located by its key.
TEST(ActiveFillIndexRowsTest, RepeatedRowsFindThePlacesTheirFillsTookBefore)
{
    std::mt19937 random(7);
    for (const int32_t count : { 3, 12, ActiveFillIndex::kHeadRoom, 90, ActiveFillIndex::kSmallRoom + 40 }) {
        SCOPED_TRACE(::testing::Message() << count << " fills");
        std::deque<RColor> fills;
        for (int32_t i = 0; i < count; ++i) {
            RColor& fill = fills.emplace_back();
            fill.setSolid(nullptr, 10, 20, 30, random() % 4 == 0 ? 255 : 100);
            fill.order = static_cast<uint32_t>(random() % 40);
        }
        // A row's crossings: each fill comes in and goes out once, in a random order.
        std::vector<RColor*> crossings;
        for (RColor& fill : fills) {
            crossings.push_back(&fill);
            crossings.push_back(&fill);
        }
        std::shuffle(crossings.begin(), crossings.end(), random);
        RColor* top = nullptr;
        RColor* bottom = nullptr;
        ActiveFillIndex index(top, bottom);
        for (int32_t row = 0; row < 60; ++row) {
            for (size_t i = 0; i + 1 < crossings.size(); ++i) {
                if (random() % 16 == 0)
                    std::swap(crossings[i], crossings[i + 1]);
            }
            index.reset();
            std::vector<RColor*> active;
            for (RColor* fill : crossings) {
                auto at = std::find(active.begin(), active.end(), fill);
                ActiveFillIndex::Place byKey;
                ActiveFillIndex::Place byFill;
                if (at == active.end()) {
                    const bool atBottom = bottom && bottom->order >= fill->order;
                    fill->activeKey = atBottom ? index.bottomKey(fill->order) : index.insideKey(fill->order);
                    index.locate(fill->activeKey, byKey);
                    index.locateNew(fill, byFill);
                } else {
                    index.locate(fill->activeKey, byKey);
                    index.locateFill(fill, byFill);
                }
                const auto rank = static_cast<size_t>(std::find_if(active.begin(), active.end(), [&](RColor* other) {
                    return other->activeKey <= fill->activeKey;
                }) - active.begin());
                if (byKey.opaque == 0) {
                    ASSERT_EQ(byKey.fills, static_cast<int32_t>(rank));
                }
                expectSamePlace(byFill, byKey);
                ASSERT_FALSE(::testing::Test::HasFatalFailure());
                if (index.holdsAllInHead()) {
                    // A rank tried first, right or wrong or out of range, gives the searched rank.
                    const auto size = static_cast<int32_t>(active.size());
                    const auto exact = static_cast<int32_t>(rank);
                    for (const int32_t hint : { exact, 0, exact - 1, exact + 1, size, size + 1, -1, 255 })
                        ASSERT_EQ(index.rankInHead(fill->activeKey, hint), exact) << "hint " << hint;
                }
                if (at == active.end()) {
                    index.insert(fill, byFill);
                    active.insert(active.begin() + static_cast<ptrdiff_t>(rank), fill);
                } else {
                    index.remove(fill, byFill);
                    active.erase(at);
                }
                ASSERT_EQ(top, active.empty() ? nullptr : active.front());
                ASSERT_EQ(bottom, active.empty() ? nullptr : active.back());
            }
        }
    }
}

// Fills that come at the top and leave from the bottom, or come at the bottom and leave from the top,
// row after row without a reset: the arrays' start drifts all the way one way, past where the top can
// move it, and a reset now and then takes it back. Every step the index must hold the plain list's
// order, ends, ranks and nearest fills, and a rank tried first must give the searched rank whatever
// it is (rank 0 reads the key before the arrays' start, down to the start's limit).
TEST(ActiveFillIndexDriftTest, FillsComingAtOneEndAndLeavingFromTheOtherKeepTheirOrder)
{
    struct DriftCase {
        bool atTop;
        int32_t resetEvery;
    };
    for (const DriftCase drift :
        { DriftCase { true, 0 }, DriftCase { false, 0 }, DriftCase { true, 700 }, DriftCase { false, 300 } }) {
        SCOPED_TRACE(::testing::Message()
            << (drift.atTop ? "at the top" : "at the bottom") << ", reset every " << drift.resetEvery);
        std::deque<RColor> fills;
        RColor* top = nullptr;
        RColor* bottom = nullptr;
        ActiveFillIndex index(top, bottom);
        std::vector<RColor*> active; // nearest first
        for (int32_t step = 0; step < 2000; ++step) {
            if (drift.resetEvery && step % drift.resetEvery == 0) {
                index.reset();
                active.clear();
            }
            // A window of up to nine fills, one in three opaque: each step one comes, then once full one
            // leaves from the other end.
            RColor& fill = fills.emplace_back();
            fill.setSolid(nullptr, 10, 20, 30, step % 3 ? 100 : 255);
            fill.order = drift.atTop ? static_cast<uint32_t>(step) : 5;
            fill.activeKey = drift.atTop ? index.insideKey(fill.order) : index.bottomKey(fill.order);
            const int32_t rank = index.rankInHead(fill.activeKey);
            ASSERT_EQ(rank, drift.atTop ? 0 : static_cast<int32_t>(active.size()));
            for (const int32_t hint : { 0, 1, rank, static_cast<int32_t>(active.size()) })
                ASSERT_EQ(index.rankInHead(fill.activeKey, hint), rank) << "hint " << hint;
            index.insertAtRank(&fill, rank);
            active.insert(drift.atTop ? active.begin() : active.end(), &fill);
            if (active.size() > 9) {
                RColor* leaving = drift.atTop ? active.back() : active.front();
                const int32_t at = index.rankInHead(leaving->activeKey);
                ASSERT_EQ(at, drift.atTop ? static_cast<int32_t>(active.size()) - 1 : 0);
                for (const int32_t hint : { 0, 1, at, static_cast<int32_t>(active.size()) - 1 })
                    ASSERT_EQ(index.rankInHead(leaving->activeKey, hint), at) << "hint " << hint;
                index.removeAtRank(leaving, at);
                active.erase(drift.atTop ? active.end() - 1 : active.begin());
            }
            ASSERT_TRUE(index.holdsAllInHead());
            std::vector<RColor*> listed;
            index.forEach([&](RColor* each) {
                listed.push_back(each);
                return true;
            });
            ASSERT_EQ(listed, active);
            ASSERT_EQ(top, active.front());
            ASSERT_EQ(bottom, active.back());
            for (size_t i = 0; i < active.size(); ++i)
                ASSERT_EQ(index.rankInHead(active[i]->activeKey), static_cast<int32_t>(i));
            const auto opaque
                = std::find_if(active.begin(), active.end(), [](RColor* each) { return each->isOpaque(); });
            const auto shown
                = opaque == active.end() ? active.size() : static_cast<size_t>(opaque - active.begin()) + 1;
            RColor* const* nearest;
            const uint8_t* kinds;
            ASSERT_EQ(index.viewNearest(nearest, kinds, ActiveFillIndex::kHeadRoom), static_cast<int32_t>(shown));
            ASSERT_TRUE(std::equal(active.begin(), active.begin() + static_cast<ptrdiff_t>(shown), nearest));
        }
    }
}

// The head's arrays move by one from a rank to their end, or the entries above the rank and the
// arrays' start with them where the top is nearer: every length of move from none to a full arrays'
// worth, at every rank (so that the moves end on, just short of and just past each register's worth
// of keys, fills and kinds), in and out again, on both move paths. Beforehand fills come at one end
// and leave from the other, taking the arrays' start down to its limit (a fill coming at rank 0 then
// moves the entries too), down to where the entries above a rank still move, not at all, or up to
// its limit. After each move the ranks, ends and kinds must be the plain list's and the keys past the
// fills still count for nothing.
TEST(ActiveFillIndexMovesTest, EveryLengthOfMoveAtEveryRankKeepsTheArraysInOrder)
{
    struct Start {
        // Fills that come at the top (or the bottom) and leave from the other end beforehand.
        int32_t drift;
        bool atTop;
    };
    for (const Start start :
        { Start { ActiveFillIndex::kSmallRoom, true }, Start { ActiveFillIndex::kSmallRoom - 16, true },
            Start { 0, true }, Start { ActiveFillIndex::kSmallRoom, false } }) {
        for (const bool wide : { true, false }) {
            for (int32_t count = 0; count < ActiveFillIndex::kSmallRoom; ++count) {
                SCOPED_TRACE(::testing::Message()
                    << (wide ? "wide, " : "narrow, ") << count << " fills, " << start.drift
                    << (start.atTop ? " from the top" : " from the bottom"));
                std::deque<RColor> fills;
                RColor* top = nullptr;
                RColor* bottom = nullptr;
                ActiveFillIndex index(top, bottom);
                index.setMovesWide(wide);
                std::vector<RColor*> active; // nearest first
                for (int32_t i = 0; i < start.drift; ++i) {
                    RColor& fill = fills.emplace_back();
                    fill.setSolid(nullptr, 10, 20, 30, 100);
                    fill.order = start.atTop ? static_cast<uint32_t>(1000 + i) : 1000;
                    fill.activeKey = start.atTop ? index.insideKey(fill.order) : index.bottomKey(fill.order);
                    ASSERT_EQ(index.rankInHead(fill.activeKey), start.atTop ? 0 : i);
                    index.insertAtRank(&fill, start.atTop ? 0 : i);
                }
                for (int32_t i = start.drift - 1; i >= 0; --i)
                    index.removeAtRank(&fills[static_cast<size_t>(start.drift - 1 - i)], start.atTop ? i : 0);
                ASSERT_EQ(top, nullptr);
                for (int32_t i = 0; i < count; ++i) {
                    RColor& fill = fills.emplace_back();
                    // One in five opaque, so that the head ends here and there.
                    fill.setSolid(nullptr, 10, 20, 30, i % 5 == 4 ? 255 : 100);
                    fill.order = static_cast<uint32_t>(2 * (count - i));
                    fill.activeKey = index.insideKey(fill.order);
                    index.insertAtRank(&fill, index.rankInHead(fill.activeKey));
                    active.push_back(&fill);
                }
                auto expectList = [&](const char* after, int32_t rank) {
                    SCOPED_TRACE(::testing::Message() << after << " at " << rank);
                    std::vector<RColor*> listed;
                    index.forEach([&](RColor* each) {
                        listed.push_back(each);
                        return true;
                    });
                    ASSERT_EQ(listed, active);
                    ASSERT_EQ(top, active.empty() ? nullptr : active.front());
                    ASSERT_EQ(bottom, active.empty() ? nullptr : active.back());
                    for (size_t i = 0; i < active.size(); ++i)
                        ASSERT_EQ(index.rankInHead(active[i]->activeKey), static_cast<int32_t>(i));
                    // Below every fill: the keys past them must not count.
                    ASSERT_EQ(index.rankInHead(1), static_cast<int32_t>(active.size()));
                    expectHeadOf(index, active);
                };
                RColor& moving = fills.emplace_back();
                for (int32_t rank = 0; rank <= count; ++rank) {
                    // Between the fills of ranks rank - 1 and rank (their orders are even).
                    moving.setSolid(nullptr, 10, 20, 30, rank % 2 ? 255 : 100);
                    moving.order = static_cast<uint32_t>(2 * (count - rank) + 1);
                    moving.activeKey = index.insideKey(moving.order);
                    ASSERT_EQ(index.rankInHead(moving.activeKey), rank);
                    index.insertAtRank(&moving, rank);
                    active.insert(active.begin() + rank, &moving);
                    expectList("in", rank);
                    index.removeAtRank(&moving, rank);
                    active.erase(active.begin() + rank);
                    expectList("out", rank);
                    ASSERT_FALSE(::testing::Test::HasFatalFailure());
                }
            }
        }
    }
}

// Deep lists of translucent plain solid fills, as the sub-rows of overlapping translucent shapes
// open them, with opaque and clipped fills now and then: a fill that would go in with kPoolFrom fills
// or more above it is pooled, as the raster's crossings pool it, and a clipped one, going in at its
// rank among the arrays' fills as the raster gives it, puts the pooled fills into their places. After every change the
// index must tell what the plain list does where it is asked: its ends and counts, the head and the ranks within it,
// whether an opaque fill lies above each fill, the nearest opaque fill with the fills down to it, and every fill
// visited once (those in order first). Lists deep enough to fill the arrays pool their farthest fills, or go into the
// tree when the farthest cannot be pooled; fills leaving from the top bring pooled ones back.
TEST(ActiveFillIndexPoolTest, PooledFillsKeepTheHeadRanksAndEndsOfAPlainList)
{
    struct PoolCase {
        uint32_t opaqueEvery;
        uint32_t clippedEvery;
        size_t maxActive;
        int32_t resetEvery;
        // The arrays' moves in 256-bit registers where the processor has them, or the 128-bit ones.
        bool wide = true;
        // One fill in this many takes one shared order, so that most pooled keys crowd together
        // between a few far apart.
        uint32_t sharedOrderEvery = 0;
    };
    for (const PoolCase poolCase : { PoolCase { 0, 0, 80, 0 }, PoolCase { 0, 0, 300, 0 }, PoolCase { 50, 0, 300, 0 },
             PoolCase { 9, 0, 200, 0 }, PoolCase { 0, 400, 150, 0 }, PoolCase { 0, 400, 150, 0, false },
             PoolCase { 0, 0, 2000, 0 }, PoolCase { 60, 0, 2000, 3000 }, PoolCase { 0, 0, 300, 0, false },
             PoolCase { 9, 0, 200, 0, false }, PoolCase { 0, 0, 2000, 0, false }, PoolCase { 0, 0, 300, 0, true, 2 },
             PoolCase { 0, 0, 2000, 0, true, 3 } }) {
        SCOPED_TRACE(::testing::Message()
            << "opaque every " << poolCase.opaqueEvery << ", clipped every " << poolCase.clippedEvery << ", up to "
            << poolCase.maxActive << (poolCase.wide ? "" : ", narrow moves") << ", shared order every "
            << poolCase.sharedOrderEvery);
        std::mt19937 random(31);
        std::deque<RColor> fills;
        for (int32_t i = 0; i < 2500; ++i) {
            RColor& fill = fills.emplace_back();
            const bool opaque = poolCase.opaqueEvery && random() % poolCase.opaqueEvery == 0;
            fill.setSolid(nullptr, 10, 20, 30, opaque ? 255 : 100);
            if (poolCase.clippedEvery && random() % poolCase.clippedEvery == 0)
                fill.clipChain = RColor::clipChainEnd();
            fill.order = static_cast<uint32_t>(random() % 3000);
            if (poolCase.sharedOrderEvery && random() % poolCase.sharedOrderEvery == 0)
                fill.order = 1500;
        }
        RColor* top = nullptr;
        RColor* bottom = nullptr;
        ActiveFillIndex index(top, bottom);
        index.setMovesWide(poolCase.wide);
        index.allowPooling(true);
        std::vector<RColor*> active; // nearest first
        std::vector<RColor*> idle;
        for (RColor& fill : fills)
            idle.push_back(&fill);
        int32_t pooledAtMost = 0;
        int32_t settled = 0;
        int32_t deepest = 0;
        bool outgrew = false;
        auto rankOf = [&](uint64_t key) {
            return static_cast<int32_t>(std::find_if(active.begin(), active.end(), [key](RColor* fill) {
                return fill->activeKey <= key;
            }) - active.begin());
        };
        auto opaqueAboveRank = [&](int32_t rank) {
            return std::any_of(active.begin(), active.begin() + rank, [](RColor* fill) { return fill->isOpaque(); });
        };
        auto check = [&]() {
            ASSERT_EQ(top, active.empty() ? nullptr : active.front());
            ASSERT_EQ(bottom, active.empty() ? nullptr : active.back());
            const ActiveFillCounts totals = index.totals();
            ASSERT_EQ(totals.fills, static_cast<int32_t>(active.size()));
            ASSERT_EQ(
                totals.opaque, std::count_if(active.begin(), active.end(), [](RColor* f) { return f->isOpaque(); }));
            ASSERT_EQ(
                totals.clipped, std::count_if(active.begin(), active.end(), [](RColor* f) { return f->clipChain; }));
            expectHeadOf(index, active);
            if (::testing::Test::HasFatalFailure())
                return;
            const auto opaque = std::find_if(active.begin(), active.end(), [](RColor* f) { return f->isOpaque(); });
            ActiveFillCounts through;
            ASSERT_EQ(index.nearestOpaque(through), opaque == active.end() ? nullptr : *opaque);
            if (opaque != active.end()) {
                ASSERT_EQ(through.fills, opaque - active.begin() + 1);
            }
            // Every fill once; the fills in order first, the pooled ones after them.
            std::vector<RColor*> visited;
            index.forEach([&](RColor* fill) {
                visited.push_back(fill);
                return true;
            });
            const auto pooled = std::stable_partition(
                visited.begin(), visited.end(), [&](RColor* fill) { return !index.isPooled(fill); });
            ASSERT_EQ(visited.end() - pooled, index.pooledCount());
            std::vector<RColor*> ordered;
            std::copy_if(active.begin(), active.end(), std::back_inserter(ordered),
                [&](RColor* fill) { return !index.isPooled(fill); });
            ASSERT_TRUE(std::equal(visited.begin(), pooled, ordered.begin(), ordered.end()));
            std::sort(visited.begin(), visited.end());
            std::vector<RColor*> sorted = active;
            std::sort(sorted.begin(), sorted.end());
            ASSERT_EQ(visited, sorted);
            if (!index.holdsAllInHead()) {
                ASSERT_EQ(index.pooledCount(), 0);
                return;
            }
            // The ranks: exact over the head's room, a lower bound below it; the opaque fills above exact.
            const int32_t room = index.pooledCount() ? ActiveFillIndex::kPooledHeadRoom : ActiveFillIndex::kHeadRoom;
            for (size_t i = 0; i < active.size(); ++i) {
                RColor* fill = active[i];
                const int32_t rank = index.rankInHead(fill->activeKey);
                if (i < static_cast<size_t>(room)) {
                    ASSERT_FALSE(index.isPooled(fill));
                    ASSERT_EQ(rank, static_cast<int32_t>(i));
                } else {
                    ASSERT_GE(rank, room);
                    ASSERT_LE(rank, static_cast<int32_t>(i));
                }
                ASSERT_EQ(index.hiddenAtRank(rank), opaqueAboveRank(static_cast<int32_t>(i)));
            }
        };
        for (int32_t step = 0; step < 12000; ++step) {
            if (poolCase.resetEvery && step % poolCase.resetEvery == 0) {
                idle.insert(idle.end(), active.begin(), active.end());
                active.clear();
                index.reset();
            }
            // Up to the most fills, then in a swing down to a few and up again.
            const uint32_t growPercent = step / 1500 % 2 ? 25u : 75u;
            const bool grow = !idle.empty() && active.size() < poolCase.maxActive
                && (active.empty() || random() % 100 < growPercent);
            if (grow) {
                RColor* fill = comeWithKey(idle, random, index, bottom);
                const bool clipped = fill->clipChain;
                const bool settles = clipped && index.pooledCount();
                const int32_t at = rankOf(fill->activeKey);
                if (index.holdsAllInHead()) {
                    const int32_t rank = index.rankInHead(fill->activeKey);
                    ASSERT_LE(rank, at);
                    const bool followed = bottom && fill->activeKey > bottom->activeKey;
                    ASSERT_EQ(followed, at < static_cast<int32_t>(active.size()));
                    ASSERT_EQ(index.belowPoolFrom(fill->activeKey), rank >= ActiveFillIndex::kPoolFrom);
                    if (index.belowPoolFrom(fill->activeKey) && followed && !fill->isOpaque() && !clipped
                        && !index.totals().clipped)
                        index.pool(fill);
                    else
                        index.insertAtRank(fill, rank);
                } else {
                    ActiveFillIndex::Place place;
                    index.locateNew(fill, place);
                    index.insert(fill, place);
                }
                active.insert(active.begin() + at, fill);
                if (settles) {
                    // The pooled fills went into their places as the clipped fill came.
                    ASSERT_EQ(index.pooledCount(), 0);
                    ++settled;
                }
            } else {
                // Most fills leave from the deep part, some from the top.
                const size_t at
                    = random() % 4 == 0 ? random() % std::min<size_t>(active.size(), 40) : random() % active.size();
                RColor* fill = active[at];
                if (index.isPooled(fill)) {
                    index.removePooled(fill);
                } else if (index.holdsAllInHead()) {
                    index.removeAtRank(fill, index.rankInHead(fill->activeKey));
                } else {
                    ActiveFillIndex::Place place;
                    index.locateFill(fill, place);
                    index.remove(fill, place);
                }
                active.erase(active.begin() + static_cast<ptrdiff_t>(at));
                idle.push_back(fill);
            }
            pooledAtMost = std::max(pooledAtMost, index.pooledCount());
            deepest = std::max(deepest, static_cast<int32_t>(active.size()));
            outgrew = outgrew || !index.holdsAllInHead();
            if (step % 41 == 0 || active.size() < 70) {
                SCOPED_TRACE(::testing::Message() << "step " << step);
                check();
            }
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
        // Deep lists pool fills; lists of translucent plain solid fills alone never take the tree.
        EXPECT_GT(pooledAtMost, 0);
        if (poolCase.clippedEvery) {
            EXPECT_GT(settled, 0);
        }
        if (!poolCase.opaqueEvery && !poolCase.clippedEvery) {
            EXPECT_FALSE(outgrew);
            EXPECT_GE(pooledAtMost, deepest - ActiveFillIndex::kSmallRoom);
        }
    }
}

// Lists of up to 40 or 100 fills stay in the head's arrays (more fills than the head takes, opaque ones
// past it or none); lists a little longer than the arrays hold go into the tree and back many times.
constexpr size_t kJustPastArrays = ActiveFillIndex::kSmallRoom + 32;
// The cases with the arrays moved in 256-bit registers and in 128-bit ones are two suites, which run
// side by side.
const auto kIndexCases
    = ::testing::Values(IndexCase { 7, SIZE_MAX }, IndexCase { 0, SIZE_MAX }, IndexCase { 7, 64 }, IndexCase { 0, 64 },
        IndexCase { 5, SIZE_MAX, 40, 150 }, IndexCase { 0, SIZE_MAX, 40, 150 }, IndexCase { 40, SIZE_MAX, 100, 400 },
        IndexCase { 40, SIZE_MAX, kJustPastArrays, 400 }, IndexCase { 40, 2, kJustPastArrays, 400 },
        IndexCase { 0, 0, kJustPastArrays, 400 }, IndexCase { 20, SIZE_MAX, kJustPastArrays, 0, 300 });
INSTANTIATE_TEST_SUITE_P(OpaqueFills, ActiveFillIndexTest, ::testing::Combine(kIndexCases, ::testing::Values(true)));
INSTANTIATE_TEST_SUITE_P(
    OpaqueFillsNarrowMoves, ActiveFillIndexTest, ::testing::Combine(kIndexCases, ::testing::Values(false)));

} // namespace
} // namespace tapestry
