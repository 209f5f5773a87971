// TextEvent's copy of the key record: taken by the text-input sender, passed to a clone, and kept by
// a copy from an event that has none.

#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/TextEvent.h"
#include "generated/api/ApiLibrary/TextEvent.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/TextEventObject.h"
#include "runtime/vm/core/Traits.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

// Filled by KeepingListener::call while the event is dispatched and read by the test afterwards.
// It stays null until a listener has run, so the test's null check also proves that the event was
// delivered.
TextEventObject* seenEvent = nullptr;
// Keeps the seen event alive: a counted reference alone does not keep it from the collector.
test::HeldAtoms* seenEventHeld = nullptr;

// A listener that keeps the event it is given.
class KeepingListener final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    // Runs inside the dispatch. The event is argv[1], since argv[0] holds the receiver.
    Atom call(int32_t, Atom* argv) override
    {
        // The event goes into the held atoms first and the raw pointer is taken from what add
        // returns, so seenEvent points at an object that is already kept alive.
        seenEvent = dynamic_cast<TextEventObject*>(mvmplus::atomObject(seenEventHeld->add(argv[1])));
        return mvmplus::undefinedAtom;
    }
};

// Lends its own held atoms to the listener through the two file-level pointers, for the length of
// one test.
class TextEventRecord : public test::PlayerCoreTest {
protected:
    TextEventRecord() { seenEventHeld = held.get(); }
    ~TextEventRecord() override
    {
        // Both pointers are cleared here because the events and the held atoms go away with the
        // fixture; the next test must start with seenEvent null.
        seenEvent = nullptr;
        seenEventHeld = nullptr;
    }
    TextEventObject* textEvent(const char* text)
    {
        return dynamic_cast<TextEventObject*>(mvmplus::atomObject(construct(
            ids::TextEvent, { stringAtom("textInput"), mvmplus::trueAtom, mvmplus::trueAtom, stringAtom(text) })));
    }
    static LumenKey key(int32_t code)
    {
        LumenKey made;
        made.code = code;
        made.shift = true;
        return made;
    }
};

TEST_F(TextEventRecord, TheSenderKeepsTheKeyAndACloneCopiesIt)
{
    auto* target = dynamic_cast<EventDispatcherObject*>(mvmplus::atomObject(construct(ids::EventDispatcher)));
    ASSERT_NE(target, nullptr);
    target->incrementRef();
    mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
    // The block must hold both the C++ object and the size that the borrowed vtable's traits ask
    // for, so the larger of the two is allocated.
    size_t size = std::max<size_t>(sizeof(KeepingListener), vtable->traits()->totalSize());
    auto* listener = ::new (mvmplus::BaseObject::allocate(core->gc(), size)) KeepingListener(vtable, nullptr);
    // This counted reference and the one on target are given back by the two decrementRef calls at
    // the end of the test.
    listener->incrementRef();
    target->addEventListener(core->internString(string("textInput")), listener, false, 0, false);

    // The record is a local passed by address, and the checks read the event's record after
    // dispatchTextEvent has returned.
    LumenKey typed = key('q');
    target->dispatchTextEvent(core->internString(string("textInput")), string("q"), &typed);
    ASSERT_NE(seenEvent, nullptr);
    ASSERT_NE(seenEvent->keyRecord(), nullptr);
    EXPECT_EQ(seenEvent->keyRecord()->code, 'q');
    EXPECT_TRUE(seenEvent->keyRecord()->shift);

    // The clone is made through the script-visible method, so this covers the whole path from the
    // call to the record in the new event.
    auto* copy = dynamic_cast<TextEventObject*>(mvmplus::atomObject(callMethod(seenEvent->toAtom(), "clone")));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->keyRecord(), nullptr);
    EXPECT_EQ(copy->keyRecord()->code, 'q');
    listener->decrementRef();
    target->decrementRef();
}

TEST_F(TextEventRecord, ACopyFromAnEventWithoutARecordKeepsItsOwn)
{
    TextEventObject* own = textEvent("a");
    TextEventObject* bare = textEvent("b");
    own->setKeyRecord(key('a'));
    // The destination is the first argument and the source the second. Here bare has no record, so
    // own must still read 'a'; the second call swaps them and bare takes the record over.
    mvmplus::api::native::TextEvent_copyNativeData(own, bare);
    ASSERT_NE(own->keyRecord(), nullptr);
    EXPECT_EQ(own->keyRecord()->code, 'a');
    mvmplus::api::native::TextEvent_copyNativeData(bare, own);
    ASSERT_NE(bare->keyRecord(), nullptr);
    EXPECT_EQ(bare->keyRecord()->code, 'a');
    // A newly constructed event has no record, which is what makes "b" a source without one above.
    EXPECT_EQ(textEvent("c")->keyRecord(), nullptr);
}

} // namespace
} // namespace tapestry
