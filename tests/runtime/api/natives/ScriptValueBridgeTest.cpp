/*
 * Checks how values cross between the VM's atoms and the older model's script atoms, in both
 * directions. Toward the older model, a visited table decides the treatment of plain objects: with
 * one they are copied member by member and cycles survive, without one they are wrapped and unwrap
 * to the same object on return. Scalars, dates and arrays are converted by value. Sprites become
 * clip references to their display node, whichever way the table is given. The VM library and the
 * classic player run on one collector, so objects of either model can refer to the other's.
 */
#include "runtime/api/natives/ScriptValueBridge.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/LegacyDate.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/vm/builtins/DateObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/VTable.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/vm/library/StartedLibraryTest.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mvmplus {
namespace {

using tapestry::ScriptAtom;
using tapestry::ScriptObject;

class ScriptValueBridgeTest : public builtin::test::StartedLibraryTest {
protected:
    tapestry::test::ClassicTestPlayer player { f.gc };

    Atom plainObject() { return toplevel->objectClass()->newInstance(); }
    // Interned, so the same text gives the same key wherever a test names a property.
    Atom name(const char* text) { return stringAtom(core->internStringLatin1(text)); }
};

TEST_F(ScriptValueBridgeTest, ASelfReferringObjectConvertsToASelfReferringObject)
{
    Atom source = plainObject();
    atomObject(source)->setAtomProperty(name("me"), source);
    atomObject(source)->setAtomProperty(name("n"), integerAtom(4));
    // Remembers which object each source became. Without that record the member "me" would lead
    // the copy back into its own source without end.
    VmToScriptVisited visited;
    ScriptAtom out;
    vmAtomToScriptAtom(&out, player, toplevel, source, &visited);
    ScriptObject* object = tapestry::objectOf(out);
    ASSERT_NE(object, nullptr);
    // Identity is what counts here: the member must be the copy itself, not a second copy.
    EXPECT_EQ(tapestry::objectOf(player.member(object, "me")), object);
    EXPECT_EQ(player.member(object, "n"), player.integer(4));

    // And back: one VM object for the cycle, its members copied.
    Atom back = scriptAtomToVmAtom(player, toplevel, out);
    // The way back takes no table from the caller, yet must close the cycle as well.
    ASSERT_TRUE(atomIsObject(back));
    EXPECT_EQ(atomObject(back)->getAtomProperty(name("me")), back);
    EXPECT_EQ(atomObject(back)->getAtomProperty(name("n")), integerAtom(4));
}

TEST_F(ScriptValueBridgeTest, WithoutATableAnObjectRoundTripsToItself)
{
    Atom source = plainObject();
    ScriptAtom out;
    vmAtomToScriptAtom(&out, player, toplevel, source, nullptr);
    ASSERT_EQ(tapestry::objectOf(out)->kind(), ScriptObject::kWrappedObject);
    // The same atom, not an equal copy: the wrapper gives its original back.
    EXPECT_EQ(scriptAtomToVmAtom(player, toplevel, out), source);
}

TEST_F(ScriptValueBridgeTest, DatesAreClippedAndScalarsKeepTheirValues)
{
    struct Case {
        double legacy;
        // 1e16 lies beyond the 8.64e15 milliseconds a date may hold, so it becomes NaN. Fractions
        // are cut toward zero: 86400000.7 gives 86400000, and -0.5 gives 0.
        double time; // NaN through isnan
    } cases[] = { { 1e16, NAN }, { -0.5, 0 }, { 86400000.7, 86400000 } };
    for (const Case& c : cases) {
        ScriptAtom legacy = tapestry::objectAtom(tapestry::newDateObject(player, c.legacy));
        Atom date = scriptAtomToVmAtom(player, toplevel, legacy);
        ASSERT_TRUE(isBuiltinType(date, BuiltinType::Date));
        double time = static_cast<DateObject*>(atomObject(date))->m_date.getTime();
        // NaN equals nothing, itself included, so it needs a check of its own.
        if (std::isnan(c.time)) {
            EXPECT_TRUE(std::isnan(time));
        } else {
            EXPECT_EQ(time, c.time);
            // Cutting -0.5 would leave negative zero, which compares equal to 0; the sign bit
            // tells them apart.
            EXPECT_FALSE(std::signbit(time));
        }
    }
    ScriptAtom out;
    vmAtomToScriptAtom(&out, player, toplevel, nullObjectAtom, nullptr);
    EXPECT_EQ(out.bits(), ScriptAtom::kNull);
    vmAtomToScriptAtom(&out, player, toplevel, trueAtom, nullptr);
    EXPECT_EQ(out.bits(), ScriptAtom::kTrue);
    // A character outside ASCII, which would be damaged if the two string forms disagreed on
    // encoding.
    vmAtomToScriptAtom(&out, player, toplevel, stringAtom(core->newStringLatin1("t\xe9")), nullptr);
    EXPECT_TRUE(atomsEqual(core, scriptAtomToVmAtom(player, toplevel, out), stringAtom(core->newStringLatin1("t\xe9")))
        == trueAtom);
    ScriptAtom half;
    half.setNumber(player, 0.5);
    EXPECT_EQ(atomToNumber(scriptScalarToVmAtom(core, half)), 0.5);
    // The scalar conversion gets neither a player nor a toplevel, and answers an object with
    // undefined.
    EXPECT_EQ(scriptScalarToVmAtom(core, tapestry::objectAtom(player.object())), undefinedAtom);
    EXPECT_EQ(scriptAtomToVmAtom(player, toplevel, ScriptAtom::fromBits(ScriptAtom::kNull)), nullObjectAtom);
}

TEST_F(ScriptValueBridgeTest, HiddenAndFunctionMembersStayBehindAndArraysKeepTheirElements)
{
    ScriptObject* object = player.object();
    SetMemberByName(object, "shown", player.integer(1), 0);
    // Not enumerable, so the copy leaves it out.
    SetMemberByName(object, "hidden", player.integer(2), tapestry::kDontEnum);
    ScriptObject* function = player.object();
    // The routine does nothing; having one is what makes the object a function, and so a member
    // that is skipped.
    function->setNativeFunction([](tapestry::NativeCallInfo*) {});
    SetMemberByName(object, "method", tapestry::objectAtom(function), 0);
    ScriptObject* array = player.array();
    array->appendElement(player.integer(7), 0);
    array->appendElement(tapestry::stringAtom(player, "x"), 0);
    SetMemberByName(object, "list", tapestry::objectAtom(array), 0);

    Atom converted = scriptAtomToVmAtom(player, toplevel, tapestry::objectAtom(object));
    BaseObject* target = atomObject(converted);
    EXPECT_EQ(target->getAtomProperty(name("shown")), integerAtom(1));
    EXPECT_FALSE(target->hasAtomProperty(name("hidden")));
    EXPECT_FALSE(target->hasAtomProperty(name("method")));
    Atom list = target->getAtomProperty(name("list"));
    // The nested array arrives as a real VM array with its elements at their indexes, not as a
    // plain object.
    ASSERT_TRUE(isBuiltinType(list, BuiltinType::Array));
    EXPECT_EQ(atomObject(list)->getUintProperty(0), integerAtom(7));
    EXPECT_EQ(atomObject(list)->getLength(), 2u);
}

// A display object of the VM as the bridge sees one: a Sprite or not, over a display node.
class DisplayStandIn final : public BaseObject, public tapestry::NodeScriptObject {
public:
    DisplayStandIn(VTable* vtable, bool sprite, int* node)
        : BaseObject(vtable, nullptr)
        , m_sprite(sprite)
        , m_node(node)
    {
    }
    void unbindNode() override { }
    // The node is just an int whose address serves as identity. The cast pointer may be compared
    // but never dereferenced.
    tapestry::SObject* displayNode() const override { return reinterpret_cast<tapestry::SObject*>(m_node); }
    bool isSprite() const override { return m_sprite; }

private:
    bool m_sprite;
    int* m_node;
};

TEST_F(ScriptValueBridgeTest, ASpriteIsAClipReferenceToItsNodesPeer)
{
    // Two separate variables, so the sprite and the shape have different node addresses.
    static int node = 0;
    static int shapeNode = 0;
    VTable* vtable = VTable::create(nullptr, nullptr, nullptr);
    auto* sprite = new (f.gc) DisplayStandIn(vtable, true, &node);
    auto* shape = new (f.gc) DisplayStandIn(vtable, false, &shapeNode);
    // Gives the sprite's node a clip path in the player; the shape's node gets none.
    player.clipPaths[&node] = "_level0.holder";
    VmToScriptVisited visited;
    // Runs once with a table and once without, since a sprite must give a clip reference either
    // way. The cast gives both list entries one type.
    for (VmToScriptVisited* table : { &visited, static_cast<VmToScriptVisited*>(nullptr) }) {
        ScriptAtom out;
        vmAtomToScriptAtom(&out, player, toplevel, sprite->toAtom(), table);
        ASSERT_EQ(out.kind(), ScriptAtom::kMovieClip);
        EXPECT_EQ(out.toScriptThread(), &node);
        // Passing false finds the existing peer. It must be the object the reference resolves to,
        // on the second pass too.
        EXPECT_EQ(tapestry::clipPeerOf(player, &node, false), tapestry::scriptAtomToObject(player, out))
            << "one peer for the node";
        EXPECT_TRUE(scriptAtomToVmAtom(player, toplevel, out) == undefinedAtom)
            << "clip references go back as undefined";
    }
    ScriptAtom other;
    vmAtomToScriptAtom(&other, player, toplevel, shape->toAtom(), nullptr);
    EXPECT_EQ(other.kind(), ScriptAtom::kObject) << "other display objects are wrapped";
    // Wrapping the shape must not have created a clip peer for its node.
    EXPECT_EQ(tapestry::clipPeerOf(player, &shapeNode, false), nullptr);
}

} // namespace
} // namespace mvmplus
