// A randomised mutator: a graph of objects changed through the barriers while incremental
// collections and reaps run. Every object reachable from the roots must stay alive; under ASan a
// use of freed memory is reported at once (free items are poisoned).

#include "GCTestSupport.h"
#include "runtime/foundation/memory/GCInternals.h"

#include <gtest/gtest.h>
#include <random>
#include <unordered_set>
#include <vector>

namespace tbgc {
namespace {

using test::GCFixture;

// Drives a seeded random walk over a graph hung from the fixture's root slots and keeps verifying
// that graph while the collector works on it. Each step() uses walk() to find a reachable object,
// then rewires it, allocates, deletes, or drives the collector. check() traverses the same roots
// independently and compares canaries and item colours. The test alternates the two on one
// fixture, so each seed continues from the graph the previous seed left.
constexpr uint64_t kAlive = 0x600dc0de600dc0deull;
constexpr uint64_t kDead = 0xdeaddeaddeaddeadull;

struct Counter;

struct Plain : GCVirtualObject {
    // Also counts Big objects, whose destruction runs this base destructor.
    static inline int destroyed = 0;
    Plain() { canary = kAlive; }
    ~Plain() override
    {
        canary = kDead;
        ++destroyed;
    }
    uint64_t canary;
    GCMember<Plain> slots[4];
    GCMember<Counter> counted[2];
};

struct Counter : RCObject {
    static inline int destroyed = 0;
    Counter() { canary = kAlive; }
    ~Counter() override
    {
        canary = kDead;
        ++destroyed;
    }
    uint64_t canary;
    GCMember<Counter> next;
    GCMember<Plain> plain;
};

// A large object scanned in pieces.
struct Big : Plain {
    // walk() never follows these slots, so an object held only here is reached by check() and the
    // collector but not mutated through this path.
    GCMember<Plain> many[700];
};

class Mutator {
public:
    Mutator(GCFixture& fixture, uint32_t seed)
        : f(fixture)
        , random(seed)
    {
    }

    // The distribution includes both ends, hence bound - 1; bound must not be 0, which would wrap
    // to the largest uint32_t.
    uint32_t pick(uint32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random); }

    // The slots are untyped; the cast holds because step() stores only Plain pointers in them.
    Plain* root(uint32_t index) { return static_cast<Plain*>(f.rooted[index]); }

    Plain* newPlain()
    {
        if (pick(200) == 0)
            return new (f.gc) Big();
        return new (f.gc) Plain();
    }

    // A random reachable object: a walk from a random root.
    Plain* walk()
    {
        Plain* at = root(pick(kRoots));
        // Takes at most seven hops and stops early at an empty link, returning the last object
        // reached. The result is null only when the chosen root is empty.
        for (uint32_t steps = pick(8); at && steps; --steps) {
            Plain* next = pick(10) == 0 ? counterPlain(at) : at->slots[pick(4)].get();
            if (!next)
                break;
            at = next;
        }
        return at;
    }

    Plain* counterPlain(Plain* at)
    {
        Counter* counter = at->counted[pick(2)];
        return counter ? counter->plain.get() : nullptr;
    }

    void step()
    {
        Plain* target = walk();
        if (!target) {
            // The slot is drawn afresh, so it may be an occupied one, whose old graph then loses
            // this root.
            f.rooted[pick(kRoots)] = newPlain();
            return;
        }
        switch (pick(10)) {
        case 0:
        case 1: {
            // Insert a new object in front of what the slot held: the graph grows.
            uint32_t slot = pick(4);
            Plain* fresh = newPlain();
            // Must precede the store into the target: if slot 2 held A, the result is target,
            // fresh, A; reversed, A would be unlinked.
            fresh->slots[0] = target->slots[slot].get();
            target->slots[slot] = fresh;
            break;
        }
        case 2:
        case 3:
            // walk() may return the target itself or an ancestor, so this creates cycles and
            // sharing.
            target->slots[pick(4)] = walk();
            break;
        case 4:
            target->slots[pick(4)] = nullptr;
            break;
        case 5: {
            Counter* counter = new (f.gc) Counter();
            counter->plain = pick(2) ? newPlain() : walk();
            target->counted[pick(2)] = counter;
            break;
        }
        case 6: {
            Plain* other = walk();
            Counter* counter = other ? other->counted[pick(2)].get() : nullptr;
            // Linking can close a chain of counters into a loop, even a counter onto itself when
            // other is the target. A null counter simply clears the slot below.
            if (counter && pick(2))
                counter->next = target->counted[0].get();
            target->counted[pick(2)] = counter;
            break;
        }
        case 7:
            if (Big* big = dynamic_cast<Big*>(target))
                big->many[pick(700)] = pick(3) ? newPlain() : walk();
            else if (pick(20) == 0)
                f.rooted[pick(kRoots)] = pick(2) ? walk() : newPlain();
            break;
        case 8: {
            // Garbage, some of it freed explicitly.
            Plain* scratch = newPlain();
            scratch->slots[0] = walk();
            // Deleting is allowed because nothing else points to scratch; the rest are left for
            // the collector.
            if (pick(2))
                delete scratch;
            break;
        }
        default: {
            // The random stream does not depend on the collector's state (which follows the clock),
            // so a seed always makes the same graph.
            const bool increment = pick(4) == 0;
            const bool reap = pick(50) == 0;
            const bool collect = pick(400) == 0;
            const bool full = pick(2) != 0;
            // An increment drawn while no marking is under way falls through to the reap and
            // collect draws.
            if (f.gc->isMarking() && increment)
                f.gc->markIncrement();
            else if (reap)
                f.gc->zeroCountTable().reap(true);
            else if (collect)
                f.gc->collect(true, full);
            break;
        }
        }
    }

    // Walks everything reachable from the roots; every object must still be alive.
    size_t check()
    {
        // Holds plain objects and counters alike. The explicit pending stack avoids recursion,
        // which long chains could make very deep.
        std::unordered_set<const void*> seen;
        std::vector<const void*> pending;
        for (uint32_t r = 0; r < kRoots; ++r) {
            if (f.rooted[r])
                pending.push_back(f.rooted[r]);
        }
        auto visitPlain = [&](const Plain* plain) {
            EXPECT_EQ(plain->canary, kAlive);
            EXPECT_NE(GC::colourOf(plain), kFreeItem);
            for (const auto& slot : plain->slots) {
                if (slot)
                    pending.push_back(slot.get());
            }
            for (const auto& counted : plain->counted) {
                if (!counted)
                    continue;
                const Counter* counter = counted.get();
                // A counter already seen has had its chain followed too, so skipping it loses
                // nothing.
                if (!seen.insert(counter).second)
                    continue;
                EXPECT_EQ(counter->canary, kAlive);
                EXPECT_NE(GC::colourOf(counter), kFreeItem);
                if (counter->plain)
                    pending.push_back(counter->plain.get());
                // Stops at the end of the chain or at a counter already seen, which also ends
                // loops.
                for (const Counter* next = counter->next; next && seen.insert(next).second; next = next->next) {
                    EXPECT_EQ(next->canary, kAlive);
                    if (next->plain)
                        pending.push_back(next->plain.get());
                }
            }
            if (auto* big = dynamic_cast<const Big*>(plain)) {
                for (const auto& slot : big->many) {
                    if (slot)
                        pending.push_back(slot.get());
                }
            }
        };
        while (!pending.empty()) {
            auto* plain = static_cast<const Plain*>(pending.back());
            pending.pop_back();
            if (!seen.insert(plain).second)
                continue;
            visitPlain(plain);
            // Stops at the first failure rather than following more pointers taken from a bad
            // object.
            if (::testing::Test::HasFailure())
                return seen.size();
        }
        return seen.size();
    }

    // Must not exceed the fixture's 64 root slots.
    static constexpr uint32_t kRoots = 16;

private:
    GCFixture& f;
    std::mt19937 random;
};

TEST(GCMutator, RandomMutationsUnderIncrementalCollectionNeverFreeReachableObjects)
{
    GCConfig config;
    config.initialPages = 32; // collect often
    GCFixture f(config);
    // The counters are static and outlive a single test, so they start from zero here.
    Plain::destroyed = Counter::destroyed = 0;
    for (uint32_t seed : { 1u, 2u, 3u }) {
        Mutator mutator(f, seed);
        for (int step = 0; step < 100000; ++step) {
            mutator.step();
            if (step % 2000 == 0) {
                mutator.check();
                ASSERT_FALSE(::testing::Test::HasFailure()) << "seed " << seed << " step " << step;
            }
        }
        f.gc->collect(true, true);
        size_t reachable = mutator.check();
        ASSERT_FALSE(::testing::Test::HasFailure()) << "seed " << seed;
        // Guards against passing trivially on a graph that has shrunk to almost nothing; counters
        // are included in the number.
        EXPECT_GT(reachable, 500u);
    }
    // These totals over all seeds show that sweeping, incremental marking and destruction really
    // took place.
    EXPECT_GT(f.gc->sweepCount(), 10u);
    EXPECT_GT(f.gc->markIncrementCount(), 10u);
    EXPECT_GT(Plain::destroyed, 1000);
    EXPECT_GT(Counter::destroyed, 100);
}

} // namespace
} // namespace tbgc
