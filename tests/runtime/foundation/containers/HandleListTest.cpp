/*
 * Checks two linked lists whose nodes remember the address of a caller's pointer, the back slot,
 * and set it to null when the node is removed or the list is cleared. A HandleList node refers to
 * its object through a counted handle, so the handle can outlive the object and then names
 * nothing. BackSlotList finds its nodes by a number instead.
 */
#include "runtime/foundation/containers/HandleList.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

class DisplayObject final : public HandleTarget { };

TEST(HandleList, NodesFollowTheirObjectsAndClearTheirBackSlots)
{
    int dataA = 1;
    int dataB = 2;
    void* slotA = &dataA;
    void* slotB = &dataB;
    HandleList list;
    auto* a = new DisplayObject;
    {
        DisplayObject b;
        list.add(a, &slotA);
        list.add(a, &slotA); // already there
        list.add(&b, &slotB);
        ObjectHandle* handleB = b.handle();
        EXPECT_EQ(handleB->refcount, 2); // the object's own count and the node's
        ASSERT_NE(list.head(), nullptr);
        EXPECT_EQ(HandleList::object(list.head()), &b);
        EXPECT_EQ(HandleList::object(list.head()->next), a);
        EXPECT_EQ(list.head()->next->next, nullptr);
    }
    // b went away: its node stays but names nothing.
    EXPECT_EQ(HandleList::object(list.head()), nullptr);

    list.remove(a);
    EXPECT_EQ(slotA, nullptr);
    EXPECT_EQ(a->handle()->refcount, 1);
    delete a;
    // slotB is still cleared although b itself is gone.
    list.clear();
    EXPECT_EQ(slotB, nullptr);
    EXPECT_EQ(list.head(), nullptr);
}

TEST(HandleList, BackSlotListFindsOrAddsByKey)
{
    void* first = &first;
    void* second = &second;
    BackSlotList list;
    BackSlotList::Node* node = list.findOrAdd(7, &first);
    // The existing node comes back and the new slot is ignored, so remove(7) leaves second alone.
    EXPECT_EQ(list.findOrAdd(7, &second), node);
    list.findOrAdd(8, &second);
    list.remove(7);
    EXPECT_EQ(first, nullptr);
    EXPECT_NE(second, nullptr);
    list.clear();
    EXPECT_EQ(second, nullptr);
}

} // namespace
} // namespace tapestry
