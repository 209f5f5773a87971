// Change tracking of shared-object data: a store into an object reachable from a data object is
// reported as a change of the data member that holds it, through any depth, arrays, cycles and
// several holders; values that are replaced, deleted or hidden leave tracking, functions are not
// followed, and the links survive a collection and skip an owner that died.
#include "runtime/classic/ChangeTracking.h"
#include "runtime/classic/Conversions.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::ClassicFixture;

std::vector<std::string> s_reports;

// Data objects' reports only, as the shared-object layer takes them.
void recordReport(ScriptObject* object, StringRep16* name)
{
    if (object->kind() == ScriptObject::kSharedObjectData)
        s_reports.push_back(name->utf8());
}

struct TrackingFixture : ClassicFixture {
    TrackingFixture()
    {
        s_reports.clear();
        player.classic().sharedObjectReport = &recordReport;
        data = player.object();
        data->setKind(ScriptObject::kSharedObjectData);
        data->incrementRef();
        fixture.rooted[0] = data;
    }
    ~TrackingFixture() { player.classic().sharedObjectReport = nullptr; }
    void set(ScriptObject* object, const char* name, ScriptAtom value, uint16_t flags = 0)
    {
        SetMember(object, player.name(name), value, flags);
    }
    // What the stores made the data object report, and no more since.
    std::vector<std::string> reported()
    {
        std::vector<std::string> taken;
        taken.swap(s_reports);
        return taken;
    }

    ScriptObject* data = nullptr;
};

using Names = std::vector<std::string>;

TEST(ChangeTracking, NestedStoresReportTheDataMemberThatHoldsThem)
{
    TrackingFixture f;
    ScriptObject* inner = f.player.object();
    ScriptObject* deep = f.player.object();
    f.set(f.data, "a", objectAtom(inner));
    EXPECT_EQ(f.reported(), Names { "a" });
    f.set(inner, "x", f.player.integer(1));
    EXPECT_EQ(f.reported(), Names { "a" });
    f.set(inner, "d", objectAtom(deep));
    f.set(deep, "y", f.player.integer(2));
    EXPECT_EQ(f.reported(), (Names { "a", "a" }));
    inner->deleteMember(f.player.name("x"));
    EXPECT_EQ(f.reported(), Names { "a" }) << "a deletion is a change";

    // Arrays: an element appended, popped or moved.
    ScriptObject* list = f.player.array();
    f.set(f.data, "list", objectAtom(list));
    f.reported();
    list->appendElement(objectAtom(f.player.object()), 0);
    EXPECT_FALSE(f.reported().empty());
    ScriptObject* element = objectOf(f.player.member(list, "0"));
    ASSERT_NE(element, nullptr);
    f.set(element, "z", f.player.integer(3));
    EXPECT_EQ(f.reported(), Names { "list" }) << "an element's member";
    list->shiftElements(1);
    f.reported();
    f.set(element, "z", f.player.integer(4));
    EXPECT_EQ(f.reported(), Names { "list" }) << "an element moved by unshift is still held";

    // One object under two members is a change of both.
    f.set(f.data, "b", objectAtom(inner));
    f.reported();
    f.set(deep, "y", f.player.integer(5));
    EXPECT_EQ(f.reported(), (Names { "a", "b" }));

    // Replaced values leave tracking with what they hold.
    f.set(f.data, "a", f.player.integer(0));
    f.set(deep, "y", f.player.integer(6));
    EXPECT_EQ(f.reported(), (Names { "a", "b" })) << "the store into a, then b still holds inner";
    f.data->deleteMember(f.player.name("b"));
    f.reported();
    f.set(deep, "y", f.player.integer(7));
    f.set(inner, "x", f.player.integer(7));
    EXPECT_TRUE(f.reported().empty());
    EXPECT_EQ(ownerLinkCount(inner), 0u);
    EXPECT_EQ(ownerLinkCount(deep), 0u);

    // Hidden members and functions are not followed.
    ScriptObject* hidden = f.player.object();
    f.set(f.data, "h", objectAtom(hidden), kDontEnum);
    ScriptObject* function = f.player.object();
    function->setNativeFunction([](NativeCallInfo*) {});
    f.set(f.data, "f", objectAtom(function));
    f.reported();
    f.set(hidden, "x", f.player.integer(1));
    f.set(function, "x", f.player.integer(1));
    EXPECT_TRUE(f.reported().empty());

    // The same value stored again keeps its links.
    ScriptObject* again = f.player.object();
    f.set(f.data, "c", objectAtom(again));
    f.set(f.data, "c", objectAtom(again));
    EXPECT_EQ(ownerLinkCount(again), 1u);
}

TEST(ChangeTracking, CyclesEndAndDeepChainsAreWalkedWithoutRecursion)
{
    TrackingFixture f;
    ScriptObject* loop = f.player.object();
    f.set(loop, "self", objectAtom(loop));
    ScriptObject* other = f.player.object();
    f.set(loop, "other", objectAtom(other));
    f.set(other, "back", objectAtom(loop));
    f.set(f.data, "loop", objectAtom(loop));
    f.reported();
    f.set(other, "y", f.player.integer(1));
    EXPECT_EQ(f.reported(), Names { "loop" });

    // A chain 100,000 objects deep, made before it is stored and after.
    constexpr int32_t kDepth = 100000;
    ScriptObject* head = f.player.object();
    ScriptObject* tail = head;
    for (int32_t i = 0; i < kDepth; ++i) {
        ScriptObject* next = f.player.object();
        f.set(tail, "n", objectAtom(next));
        tail = next;
    }
    f.set(f.data, "chain", objectAtom(head));
    f.reported();
    f.set(tail, "v", f.player.integer(1));
    EXPECT_EQ(f.reported(), Names { "chain" });
    f.set(f.data, "chain", ScriptAtom());
    EXPECT_EQ(ownerLinkCount(tail), 0u);
}

TEST(ChangeTracking, LinksSurviveACollectionAndSkipAnOwnerThatDied)
{
    TrackingFixture f;
    [&] {
        ScriptObject* inner = f.player.object();
        ScriptObject* child = f.player.object();
        f.set(f.data, "a", objectAtom(inner));
        f.set(inner, "c", objectAtom(child));
        child->incrementRef();
        f.fixture.rooted[1] = child;
    }();
    tbgc::test::clearStackBelow();
    f.fixture.collectWithoutStack();
    auto* child = static_cast<ScriptObject*>(f.fixture.rooted[1]);
    f.reported();
    f.set(child, "x", f.player.integer(1));
    EXPECT_EQ(f.reported(), Names { "a" });

    // The data object and what only it held die; the child's link to its dead owner is skipped.
    f.data->decrementRef();
    f.fixture.rooted[0] = nullptr;
    f.data = nullptr;
    tbgc::test::clearStackBelow();
    f.fixture.collectWithoutStack();
    f.set(child, "x", f.player.integer(2));
    EXPECT_TRUE(f.reported().empty());
    EXPECT_EQ(ownerLinkCount(child), 0u);
    child->decrementRef();
}

} // namespace
} // namespace tapestry
