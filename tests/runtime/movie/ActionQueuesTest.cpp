/*
 * Tests how the movie player's lists behave when entries vanish while something still refers to
 * them. Timelines sit in a registry and in pointer lists that can be walked during removals, while
 * action records and running contexts point back at timelines and must be cleared when one is
 * destroyed. The lists differ in how they forget an entry: the registry leaves holes until the
 * last iterator ends, the pointer list unlinks nodes, and queued records stay in place with their
 * pointers emptied.
 */
#include "runtime/movie/ActionContext.h"
#include "runtime/movie/ActionList.h"
#include "runtime/movie/MovieDataBuffer.h"
#include "runtime/movie/MovieRegistry.h"
#include "runtime/movie/PointerSList.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TimelineLists.h"
#include "tests/runtime/movie/MovieTestPlayer.h"
#include "tools/movie/MovieFile.h"

#include <memory>
#include <vector>

namespace tapestry {
namespace {

class ActionQueues : public test::MoviePlayerTest {
protected:
    // Timelines of a player (no movie data).
    std::vector<std::unique_ptr<ScriptThread>> makeThreads(int count)
    {
        // The timelines use the fixture's player and belong to the returned vector; the registry
        // is given only raw pointers.
        std::vector<std::unique_ptr<ScriptThread>> threads;
        for (int i = 0; i < count; ++i)
            threads.push_back(std::make_unique<ScriptThread>(&player));
        return threads;
    }
};

TEST_F(ActionQueues, TheRegistryCompactsAtThreeHolesInTenButNotTwo)
{
    for (int holes : { 2, 3 }) {
        SCOPED_TRACE(holes);
        MovieRegistry registry;
        auto threads = makeThreads(10);
        for (auto& thread : threads)
            registry.add(thread.get());
        {
            // The walk goes from the newest entry to the oldest, so it begins at index 9. The
            // inner scope matters: compaction happens when the iterator is destroyed, and the
            // checks behind the scope rely on that.
            MovieRegistry::Iterator walk(registry);
            ScriptThread* first = walk.next();
            EXPECT_EQ(first, threads[9].get());
            // Removals during the walk leave holes that the walk skips.
            for (int i = 0; i < holes; ++i)
                registry.remove(threads[static_cast<size_t>(8 - i)].get());
            EXPECT_EQ(walk.next(), threads[static_cast<size_t>(8 - holes)].get());
            EXPECT_EQ(registry.length(), 10);
        }
        EXPECT_EQ(registry.liveCount(), 10 - holes);
        EXPECT_EQ(registry.length(), holes == 3 ? 7 : 10);
        if (holes == 3) {
            // Closing three holes moves the last timeline from index 9 to 6. Its stored index must
            // move with it, or a later removal would address the wrong slot.
            EXPECT_EQ(registry.at(6), threads[9].get());
            EXPECT_EQ(threads[9]->registryIndex(), 6);
        }
    }
}

TEST_F(ActionQueues, TheFirstEntryIsNeverRemovedAndNestedIteratorsUnlinkAnywhere)
{
    MovieRegistry registry;
    auto threads = makeThreads(4);
    for (auto& thread : threads)
        registry.add(thread.get());
    // Has no effect, as the entry at index 0 stays registered: the live count remains 4.
    registry.remove(threads[0].get());
    EXPECT_EQ(registry.liveCount(), 4);
    // Held by pointers so that they can be destroyed in an order other than the reverse of their
    // creation; the middle one goes first.
    auto outer = std::make_unique<MovieRegistry::Iterator>(registry);
    auto middle = std::make_unique<MovieRegistry::Iterator>(registry);
    auto inner = std::make_unique<MovieRegistry::Iterator>(registry);
    registry.remove(threads[1].get());
    registry.remove(threads[2].get());
    middle.reset();
    // Still iterating: no compaction.
    EXPECT_EQ(registry.length(), 4);
    EXPECT_EQ(outer->next(), threads[3].get());
    EXPECT_EQ(outer->next(), threads[0].get());
    EXPECT_EQ(outer->next(), nullptr);
    outer.reset();
    inner.reset();
    // Only after the last iterator has gone are the two holes among four entries closed.
    EXPECT_EQ(registry.length(), 2);
}

TEST_F(ActionQueues, FreeingTheNodeAnIteratorStandsOnMovesItOn)
{
    PointerSList list;
    int a = 0, b = 0, c = 0;
    // push() adds at the front, so pushing c, b, a gives the walk a, b, c.
    list.push(&c);
    list.push(&b);
    list.push(&a);
    PointerSList::Iterator walk(list);
    EXPECT_EQ(walk.next(), &a);
    // After returning a, the iterator already stands on b. Removing b has to move it on to c, or
    // the next step would read a freed node.
    list.remove(&b);
    EXPECT_EQ(walk.next(), &c);
    EXPECT_EQ(walk.next(), nullptr);
    EXPECT_FALSE(list.contains(&b));
}

TEST_F(ActionQueues, QueueingRemovingAndMovingRecords)
{
    moviefile::MovieFile source(5, SRECT { 0, 200, 0, 200 }, 12);
    source.tags().showFrame().end();
    std::vector<uint8_t> file = source.serialize();
    ScriptPlayer oldMovie(&player);
    oldMovie.pushData(file.data(), static_cast<int32_t>(file.size()), true);
    ScriptThread other(&player);
    other.setMovie(&oldMovie);
    // An arbitrary non-null address stands for the context; it only has to be present and does not
    // point to a real SecurityContext.
    auto* context = reinterpret_cast<SecurityContext*>(&file);
    // Bytes outside the movie's data.
    uint8_t bytes[8] = {};
    MovieDataBuffer* elsewhere = MovieDataBuffer::create(bytes, sizeof bytes);
    MovieDataBuffer* own = oldMovie.reader().buffer();

    ActionList list;
    // A handler call for a version-5 movie is refused with the version.
    EXPECT_EQ(list.queueAction(elsewhere, 0, 0, &oldMovie, 3, context, nullptr, 8), 5);
    // A timeline without a context (and without a script peer) queues nothing.
    EXPECT_EQ(list.queueAction(elsewhere, 0, 0, &oldMovie, -1, nullptr, nullptr, 8), 0);
    list.setLocked(7);
    EXPECT_EQ(list.queueAction(elsewhere, 0, 0, &oldMovie, -1, context, nullptr, 8), 7);
    list.setLocked(0);
    const uint8_t* inMovie = oldMovie.movieData() + 10;
    EXPECT_EQ(list.queueAction(own, 10, 10, &oldMovie, -1, context, nullptr, 4), 1);
    EXPECT_EQ(list.queueAction(elsewhere, 0, 0, &other, -1, context, nullptr, 8), 1);
    EXPECT_EQ(list.queueAction(elsewhere, 0, 0, &oldMovie, -1, context, nullptr, 8), 1);
    // Records past the movie's data are not its own either.
    EXPECT_EQ(list.queueAction(own, static_cast<int32_t>(file.size()) - 2, 0, &oldMovie, -1, context, nullptr, 4), 1);
    // The records hold the buffers they read from.
    EXPECT_EQ(elsewhere->refCount(), 3);

    // Records whose bytes lie in the movie's own data are kept.
    list.removeMovie(&oldMovie, true);
    EXPECT_EQ(list.head()->actionData(), inMovie);
    // The third and fourth records are emptied but remain linked, so the list keeps its length and
    // order. Emptying the third also gives back its buffer reference, hence the count of 2 below.
    EXPECT_EQ(list.head()->next->next->actionData(), nullptr);
    EXPECT_EQ(list.tail()->actionData(), nullptr);
    EXPECT_EQ(list.tail()->thread, nullptr);
    EXPECT_EQ(elsewhere->refCount(), 2);

    ActionList target;
    // Takes the second record out of the middle, so the remaining three have to be joined again
    // and the tail must stay correct.
    list.moveThreadActions(&other, target, false);
    ASSERT_NE(target.head(), nullptr);
    EXPECT_EQ(target.head()->thread, &other);
    EXPECT_EQ(list.head()->next->next, list.tail());
    EXPECT_EQ(list.tail()->next, nullptr);

    // The three remaining records go in front of the moved one, and the source list is left empty
    // so that no record belongs to both.
    target.prependList(list);
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(target.head()->actionData(), inMovie);
    EXPECT_EQ(target.tail()->thread, &other);
    elsewhere->release();
}

TEST_F(ActionQueues, ADestroyedTimelineLeavesEveryList)
{
    TimelineLists lists;
    ScriptThread first(&player);
    first.attachToLists(&lists);
    auto* context = reinterpret_cast<SecurityContext*>(&lists);
    uint8_t bytes[2] = {};
    MovieDataBuffer* data = MovieDataBuffer::create(bytes, sizeof bytes);
    {
        // Version 6 is needed here: the handler call with event index 4 below is accepted, whereas
        // the version 5 movie above was refused.
        moviefile::MovieFile source(6, SRECT { 0, 200, 0, 200 }, 12);
        source.tags().showFrame().end();
        std::vector<uint8_t> file = source.serialize();
        ScriptPlayer movie(&player);
        movie.pushData(file.data(), static_cast<int32_t>(file.size()), true);
        movie.attachToLists(&lists);
        lists.threadLists[1].push(&movie);
        EXPECT_EQ(lists.actionLists[0].queueAction(data, 0, 0, &movie, -1, context, nullptr, 2), 1);
        EXPECT_EQ(lists.actionLists[2].queueAction(data, 0, 0, &movie, 4, context, nullptr, 2), 1);
        EXPECT_EQ(lists.registry.liveCount(), 2);
        // A context running for the movie, whose own list also holds one of its records.
        auto* running = new ActionContext(lists.contexts, 0);
        running->setThread(&movie);
        running->setSecondThread(&first);
        auto* owned = new ActionList;
        owned->queueAction(data, 0, 0, &movie, -1, context, nullptr, 2);
        running->setActionList(owned, true);
        lists.contexts.push(running);
    }
    ActionContext* running = lists.contexts.current;
    EXPECT_EQ(running->thread(), nullptr);
    // Only references to the destroyed movie are cleared; the second timeline is still alive and
    // stays set.
    EXPECT_EQ(running->secondThread(), &first);
    EXPECT_FALSE(running->threadLive());
    EXPECT_EQ(running->actionList()->head()->actionData(), nullptr);
    lists.contexts.pop();
    EXPECT_EQ(lists.registry.liveCount(), 1);
    // The entry must be unlinked and not merely set to null, unlike the queued records, which stay
    // with empty fields and an event index of -1.
    EXPECT_FALSE(lists.threadLists[1].contains(nullptr));
    EXPECT_TRUE(lists.threadLists[1].isEmpty());
    EXPECT_EQ(lists.actionLists[0].head()->thread, nullptr);
    EXPECT_EQ(lists.actionLists[0].head()->actionData(), nullptr);
    EXPECT_EQ(lists.actionLists[2].head()->eventIndex, -1);
    data->release();
}

TEST_F(ActionQueues, NestedContextsReserveAndReleaseTheirStackSlots)
{
    ActionContexts contexts;
    // Slots are stacked: the outer context takes 0 to 2 and the inner 3 and 4, which brings the
    // top to 5. A context with no slots has no register pointer.
    auto* outer = new ActionContext(contexts, 3);
    contexts.push(outer);
    auto* inner = new ActionContext(contexts, 2);
    contexts.push(inner);
    auto* bare = new ActionContext(contexts, 0);
    contexts.push(bare);
    EXPECT_EQ(contexts.depth, 3);
    EXPECT_EQ(inner->next(), outer);
    EXPECT_EQ(outer->registerBase(), 0);
    EXPECT_EQ(inner->registerBase(), 3);
    EXPECT_EQ(bare->registers(), nullptr);
    EXPECT_EQ(contexts.registerStack.top(), 5);
    // Leaves a value in slot 4, so that the later check can tell a cleared slot from one that
    // still holds old contents.
    inner->registers()[1] = ScriptAtom::fromBits(ScriptAtom::kTrue);

    // A context whose value count exceeds the stack releases no values.
    contexts.valueStack.reserve(2);
    // Three values are claimed but only two exist, so the pop leaves the value stack at 2 instead
    // of going below zero.
    bare->setStackCount(3);
    contexts.pop();
    EXPECT_EQ(contexts.valueStack.top(), 2);
    EXPECT_EQ(contexts.current, inner);

    // Now the count matches what is there, and the pop takes both values and gives back the two
    // register slots.
    inner->setStackCount(2);
    contexts.pop();
    EXPECT_EQ(contexts.valueStack.top(), 0);
    EXPECT_EQ(contexts.registerStack.top(), 3);
    // Released registers read as undefined when reserved again.
    auto* again = new ActionContext(contexts, 2);
    contexts.push(again);
    EXPECT_EQ(again->registers()[1].bits(), ScriptAtom::kUndefined);
    contexts.pop();
    contexts.pop();
    EXPECT_EQ(contexts.current, nullptr);
    EXPECT_EQ(contexts.depth, 0);
    EXPECT_EQ(contexts.registerStack.top(), 0);
    // Popping without a context does nothing.
    contexts.pop();
    EXPECT_EQ(contexts.depth, 0);
}

} // namespace
} // namespace tapestry
