/*
 * Exercises inserting, moving and removing nodes in the display tree, together with the events,
 * focus, trackers and listener counts that have to follow. Named nodes carry a logging script
 * object, and its entries in the shared log show which events were sent and in what order. The
 * last argument of insertChild and removeObject asks for those events, so setup code passes false
 * to stay silent. Many tests check both the log and the tree, because a failed operation may
 * already have sent an event.
 */
#include "runtime/movie/ContainerOperations.h"
#include "runtime/movie/PointerSList.h"
#include "tests/runtime/movie/ContainerButtonSupport.h"

#include <gtest/gtest.h>

namespace tapestry::test {
namespace {

using Strings = std::vector<std::string>;

class ContainerOperationsTest : public ContainerFixture {
protected:
    // root (the stage's root) > a > b > c, all with script objects.
    void buildChain()
    {
        a = node("a");
        b = node("b");
        c = node("c");
        SObject::insertChild(a, stage->getRoot(), 0, false);
        SObject::insertChild(b, a, 0, false);
        SObject::insertChild(c, b, 0, false);
        log.clear();
    }
    SObject* a = nullptr;
    SObject* b = nullptr;
    SObject* c = nullptr;
};

TEST_F(ContainerOperationsTest, InsertAtIndicesKeepsChainArrayAndScriptFlags)
{
    SObject* parent = node();
    SObject* x = node("x");
    SObject* y = node("y");
    SObject* z = node("z");
    SObject::insertChild(x, parent, 0, true);
    SObject::insertChild(z, parent, 1, true);
    // The insert that follows can only use the array if it is up to date, so it is rebuilt here
    // after the two appends.
    parent->rebuildChildArray();
    // Through the child array: y goes between x and z.
    SObject::insertChild(y, parent, 1, true);
    EXPECT_EQ(children(parent), (std::vector<SObject*> { x, y, z }));
    for (SObject* n : { x, y, z }) {
        EXPECT_EQ(n->parent(), parent);
        EXPECT_EQ(n->depth(), SObject::kScriptDepth);
        // The mask covers two bits, 0x40000 and 0x4. Comparing with the whole mask requires both,
        // where a plain truth test would pass with either one.
        EXPECT_EQ(n->flags() & 0x40004u, 0x40004u);
    }
    EXPECT_TRUE(parent->flags() & SObject::kChildNeedsRedraw);
    EXPECT_EQ(log, (Strings { "x:added", "z:added", "y:added" }));

    // Appending at the end uses the valid array and keeps it valid.
    parent->rebuildChildArray();
    // Index 3 equals the number of children before the call, which makes this an append.
    SObject* w = node();
    SObject::insertChild(w, parent, 3, false);
    EXPECT_FALSE(parent->flags() & SObject::kChildArrayStale);
    EXPECT_EQ(parent->childCount(), 4);
    EXPECT_EQ(parent->childAt(3), w);
}

TEST_F(ContainerOperationsTest, ReindexUnderTheSameParentSendsNoEvents)
{
    SObject* parent = node();
    SObject* x = node("x");
    SObject* y = node("y");
    SObject::insertChild(x, parent, 0, false);
    SObject::insertChild(y, parent, 1, false);
    // This call does ask for events, unlike the two before it, so the empty log shows that a
    // reorder stays silent.
    SObject::insertChild(y, parent, 0, true);
    EXPECT_EQ(children(parent), (std::vector<SObject*> { y, x }));
    EXPECT_TRUE(log.empty());
}

TEST_F(ContainerOperationsTest, MovingBetweenParentsSendsRemovedThenAddedWithStageEvents)
{
    buildChain();
    SObject* other = node("other");
    SObject::insertChild(other, stage->getRoot(), 1, false);
    // Stage events depend on this flag of the script object. It is false by default, which is why
    // removals in other tests log only the removed event.
    objectOf(c)->onStage = true;
    objectOf(c)->onEvent = [&](const char* type) {
        // Handlers see the tree before the change for "removed" and after it for "added".
        if (std::string(type) == "removed")
            EXPECT_EQ(c->parent(), b);
        else
            EXPECT_EQ(c->parent(), other);
    };
    SObject::insertChild(c, other, 0, true);
    // The node leaves and joins the same stage, yet both stage events are sent. The stage link is
    // set before addedToStage goes out.
    EXPECT_EQ(log,
        (Strings {
            "c:removed", "c:removedFromStage (subtree)", "c:added", "c:stage link", "c:addedToStage (subtree)" }));
    EXPECT_EQ(b->firstChild(), nullptr);
    EXPECT_EQ(c->getDisplayList(), stage);
}

TEST_F(ContainerOperationsTest, AddingAnAncestorIntoItsDescendantRaises2150AfterRemoved)
{
    buildChain();
    // The cycle is detected after the removed event has been sent, so handlers may have run even
    // though nothing moves.
    mvmplus::Exception* thrown = thrownBy([&] { SObject::insertChild(a, c, 0, true); });
    EXPECT_EQ(errorIdOf(thrown), 2150);
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(log, (Strings { "a:removed" }));
    // The tree is unchanged.
    EXPECT_EQ(a->parent(), stage->getRoot());
    EXPECT_EQ(c->firstChild(), nullptr);

    // A detached subtree cannot take its own root either.
    removeObject(&player, a, false);
    // c still hangs below b and a, so a remains its ancestor although the whole chain is off the
    // stage.
    EXPECT_EQ(errorIdOf(thrownBy([&] { SObject::insertChild(a, c, 0, false); })), 2150);
    EXPECT_EQ(c->firstChild(), nullptr);
}

TEST_F(ContainerOperationsTest, RemovalInsideItsOwnRemovedHandlerRaises2094)
{
    buildChain();
    mvmplus::Exception* inner = nullptr;
    // The nested call has to raise before it sends an event, or this handler would call itself
    // without end. Catching the exception here keeps it from unwinding the outer removal.
    objectOf(c)->onEvent = [&](const char*) { inner = thrownBy([&] { removeObject(&player, c, true); }); };
    removeObject(&player, c, true);
    EXPECT_EQ(errorIdOf(inner), 2094);
    EXPECT_TRUE(isBuiltinError(inner, mvmplus::kClassError));
    // The outer removal completes and leaves the node detached and removable again.
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_TRUE(c->flags() & SObject::kDetached);
    EXPECT_FALSE(c->flags() & SObject::kRemoving);
    EXPECT_EQ(b->firstChild(), nullptr);
}

TEST_F(ContainerOperationsTest, RemovalClearsFocusTrackersFocusRectAndListenerCounts)
{
    a = node("a");
    b = node("b");
    // The counts are set before the inserts because joining the stage adds them to its totals: 2
    // from a, and 3 from its child b.
    objectOf(a)->countA = 2;
    objectOf(b)->countB = 3;
    SObject::insertChild(a, stage->getRoot(), 0, false);
    SObject::insertChild(b, a, 0, false);
    EXPECT_EQ(stage->listenerCountA, 2);
    EXPECT_EQ(stage->listenerCountB, 3);
    // Focus, both trackers and the focus rectangle refer to b, while the node removed is its
    // parent a. The cleanup must therefore cover descendants.
    stage->focusedObject = b;
    stage->tracker(0).button = b;
    stage->tracker(0).state = 2;
    stage->tracker(1).button = b;
    b->setBoundsCache(SRECT { 10, 20, 10, 20 });
    stage->setFocusRect(b, SRECT { 10, 20, 10, 20 });

    removeObject(&player, a, true);
    // Only the removed node itself gets the event; its child b just loses focus, and does so
    // afterwards.
    EXPECT_EQ(log, (Strings { "a:removed", "b:focus cleared" }));
    EXPECT_EQ(stage->tracker(0).button, nullptr);
    EXPECT_EQ(stage->tracker(0).parentKey, ButtonTracker::kNoParent);
    EXPECT_EQ(stage->tracker(1).button, nullptr);
    EXPECT_TRUE(stage->focusRect().isEmpty());
    EXPECT_EQ(stage->focusRectObject(), nullptr);
    EXPECT_EQ(stage->listenerCountA, 0);
    EXPECT_EQ(stage->listenerCountB, 0);
    // The removed subtree leaves the stage's surface.
    EXPECT_EQ(a->getDisplayList(), nullptr);
    EXPECT_EQ(b->getDisplayList(), nullptr);
    // Inserted again it joins it.
    SObject::insertChild(a, stage->getRoot(), 0, false);
    EXPECT_EQ(b->getDisplayList(), stage);
    // The script object still reports 2. Had the removal not subtracted it, the total would now be
    // 4.
    EXPECT_EQ(stage->listenerCountA, 2);
}

TEST_F(ContainerOperationsTest, RemovingTheFocusedObjectDropsItUnderCompatibilityBit31)
{
    buildChain();
    stage->focusedObject = c;
    removeObject(&player, c, false);
    // The test toplevel runs with the default compatibility flags of the current content.
    bool bit31 = core->currentPlayerCompatibilityFlags().word & 0x80000000u;
    // Both outcomes are valid and the flag decides: without the bit, the stage keeps c as its
    // focused object even after the removal.
    EXPECT_EQ(stage->focusedObject, bit31 ? nullptr : c);
}

TEST_F(ContainerOperationsTest, CanDestroyNowLooksAtTheWholeSubtree)
{
    buildChain();
    EXPECT_TRUE(SObject::canDestroyNow(a));
    // The mark sits on the grandchild, so a check of a alone would miss it.
    c->setFlags(SObject::kStayMark);
    EXPECT_FALSE(SObject::canDestroyNow(a));
    c->clearFlags(SObject::kStayMark);
    EXPECT_TRUE(SObject::canDestroyNow(a));
}

TEST_F(ContainerOperationsTest, RemoveSubtreeFromListDropsEveryEntry)
{
    buildChain();
    PointerSList list;
    SObject* other = node();
    // c is pushed twice, so dropping only the first match would leave one behind. b belongs to the
    // subtree but is not in the list, which must do no harm.
    for (void* item :
        { static_cast<void*>(a), static_cast<void*>(c), static_cast<void*>(other), static_cast<void*>(c) })
        list.push(item);
    removeSubtreeFromList(list, a);
    EXPECT_FALSE(list.contains(a));
    EXPECT_FALSE(list.contains(c));
    EXPECT_TRUE(list.contains(other));
}

} // namespace
} // namespace tapestry::test
