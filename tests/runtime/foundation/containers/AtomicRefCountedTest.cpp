/*
 * Follows reference counts through setRefCountedPointer, with a subclass that counts its own
 * destruction so the test can see when the last reference goes.
 */
#include "runtime/foundation/containers/AtomicRefCounted.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

class Counted : public AtomicRefCounted {
public:
    explicit Counted(int* destroyed)
        : m_destroyed(destroyed)
    {
    }

protected:
    void destroy() override
    {
        // Counts before the base call, while the object and m_destroyed surely still exist.
        ++*m_destroyed;
        AtomicRefCounted::destroy();
    }

private:
    int* m_destroyed;
};

TEST(AtomicRefCounted, SetRefCountedPointerMovesOneReferenceAtATime)
{
    int destroyedA = 0;
    int destroyedB = 0;
    Counted* a = new Counted(&destroyedA);
    Counted* b = new Counted(&destroyedB);
    b->addRef(); // held elsewhere too

    Counted* slot = nullptr;
    // A new object starts at zero, so the slot's reference is the first and makes the count 1.
    setRefCountedPointer(slot, a);
    EXPECT_EQ(slot, a);
    EXPECT_EQ(a->refCount(), 1);
    setRefCountedPointer(slot, a); // the same object: nothing changes
    EXPECT_EQ(a->refCount(), 1);

    setRefCountedPointer(slot, b); // a's last reference goes
    EXPECT_EQ(destroyedA, 1);
    EXPECT_EQ(b->refCount(), 2);

    setRefCountedPointer(slot, static_cast<Counted*>(nullptr));
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(destroyedB, 0);
    EXPECT_EQ(b->refCount(), 1);
    b->release();
    EXPECT_EQ(destroyedB, 1);
}

} // namespace
} // namespace tapestry
