#include "runtime/classic/ScriptAtom.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptAtomHolder.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tapestry {
namespace {

class TestPlayer final : public ClassicPlayer {
public:
    explicit TestPlayer(tbgc::GC* gc)
        : m_gc(gc)
    {
    }
    tbgc::GC* collector() override { return m_gc; }
    bool canScriptAccess(const ScriptObject* object) override { return object != refused; }

    const ScriptObject* refused = nullptr;

private:
    tbgc::GC* m_gc;
};

class ScriptAtomTest : public ::testing::Test {
protected:
    tbgc::test::GCFixture fixture;
    TestPlayer player { fixture.gc };
};

TEST_F(ScriptAtomTest, IntegersKeepTwentyNineBits)
{
    struct Case {
        double value;
        bool integer;
    } cases[] = {
        { 268435455.0, true }, // 2^28 - 1
        { 268435456.0, false }, // 2^28
        { -268435456.0, true }, // -2^28
        { -268435457.0, false },
        { 0.5, false },
        { -7.0, true },
        { -0.0, true }, // the integer 0
        { NAN, false },
        { INFINITY, false },
    };
    for (const Case& c : cases) {
        ScriptAtom atom;
        atom.setNumber(player, c.value);
        EXPECT_EQ(atom.tag(), c.integer ? ScriptAtom::kInteger : ScriptAtom::kNumber) << c.value;
        if (c.integer) {
            EXPECT_EQ(atom.integerValue(), static_cast<int32_t>(c.value));
        } else if (!std::isnan(c.value)) {
            EXPECT_EQ(atom.numberValue(), c.value);
        }
    }
    ScriptAtom viaInt;
    viaInt.setInt(INT32_MAX, player);
    EXPECT_EQ(viaInt.tag(), ScriptAtom::kNumber);
    EXPECT_EQ(viaInt.toInt(player), INT32_MAX);
}

TEST_F(ScriptAtomTest, StringsFromCharsFollowTheContentVersionAndIgnoreANullText)
{
    ScriptAtom atom = ScriptAtom::fromBits(ScriptAtom::kNull);
    atom.setStringFromChars(player, nullptr, 10);
    EXPECT_EQ(atom.bits(), ScriptAtom::kNull) << "nothing stored for a null text";
    EXPECT_TRUE(stringAtom(player, nullptr).isUndefined());
    struct Case {
        int32_t version;
        std::u16string units;
        bool oldContent;
    } cases[] = { { 5, u"\u00c3\u00a9", true }, { 6, u"\u00e9", false } };
    for (const Case& c : cases) {
        atom.setStringFromChars(player, "\xc3\xa9", c.version);
        ASSERT_EQ(atom.tag(), ScriptAtom::kString);
        auto* string = static_cast<StringRep16*>(atom.getPointer());
        EXPECT_EQ(std::u16string(string->chars(), static_cast<size_t>(string->length())), c.units) << c.version;
        EXPECT_EQ(string->isOldContent(), c.oldContent) << c.version;
        ScriptAtom same;
        same.setStringRep(string);
        EXPECT_EQ(same, atom);
    }
}

TEST_F(ScriptAtomTest, KindsOfSpecialsAndHolders)
{
    ScriptAtom atom;
    EXPECT_EQ(atom.bits(), ScriptAtom::kUndefined);
    EXPECT_EQ(atom.kind(), 2);
    atom.setBoolean(true);
    EXPECT_EQ(atom.bits(), 50u);
    EXPECT_EQ(atom.kind(), 18); // true and false share the boolean kind
    atom.assignBoolean(false);
    EXPECT_EQ(atom.bits(), 18u);
    atom.assignNull();
    EXPECT_EQ(atom.kind(), 10);
    EXPECT_EQ(atom.toInt(player), 0);
    ScriptAtom seven = ScriptAtom::fromBits(7 << 3);
    EXPECT_EQ(seven.toInt(player), 7);
    ScriptAtom boxedTrue = ScriptAtom::fromBits(ScriptAtom::kTrue);
    boxedTrue.attach(player, ScriptAtom::fromPointer(player.classic().intern("v"), ScriptAtom::kKind5));
    EXPECT_EQ(boxedTrue.tag(), ScriptAtom::kHolder);
    EXPECT_EQ(boxedTrue.kind(), 18);
    boxedTrue.release();
    ScriptAtom wide;
    wide.setNumber(player, -4294967297.0);
    EXPECT_EQ(wide.toInt(player), -1);
}

TEST_F(ScriptAtomTest, AssignmentCountsObjectReferences)
{
    ScriptObject* object = ScriptObject::create(fixture.gc, ScriptObject::kPlainObject);
    ScriptAtom slot;
    slot.setObjectRetained(object, player);
    EXPECT_EQ(slot.tag(), ScriptAtom::kObject);
    EXPECT_EQ(slot.getPointer(), object);
    EXPECT_EQ(object->referenceCount(), 1u);

    slot.assign(slot);
    EXPECT_EQ(object->referenceCount(), 1u);

    ScriptAtom copy;
    copy.assign(slot);
    EXPECT_EQ(object->referenceCount(), 2u);
    copy.assignInt(3, player);
    EXPECT_EQ(object->referenceCount(), 1u);
    slot.release();
    EXPECT_TRUE(slot.isUndefined());
    EXPECT_EQ(object->referenceCount(), 0u);
    EXPECT_TRUE(object->isInZeroCountTable());
}

TEST_F(ScriptAtomTest, ObjectsTheScriptMayNotReachReadAsUndefined)
{
    ScriptObject* foreign = ScriptObject::create(fixture.gc, ScriptObject::kPlainObject);
    player.refused = foreign;
    ScriptAtom slot;
    slot.setObject(foreign, player);
    EXPECT_TRUE(slot.isUndefined());
    slot.setObjectRetained(foreign, player);
    EXPECT_TRUE(slot.isUndefined());
    EXPECT_EQ(foreign->referenceCount(), 0u);
    slot.setObject(nullptr, player);
    EXPECT_TRUE(slot.isUndefined());
    slot.setNewArray(player);
    EXPECT_EQ(static_cast<ScriptObject*>(slot.getPointer())->kind(), ScriptObject::kArray);
}

TEST_F(ScriptAtomTest, AttachingAKindFiveValueWrapsTheSlotInAHolder)
{
    ScriptObject* target = ScriptObject::create(fixture.gc, ScriptObject::kPlainObject);
    ScriptAtom five = ScriptAtom::fromPointer(player.classic().intern("_level0.field"), ScriptAtom::kKind5);
    EXPECT_TRUE(five.isLiveKind5());
    EXPECT_FALSE(ScriptAtom::fromBits(ScriptAtom::kKind5).isLiveKind5());

    ScriptAtom slot;
    slot.setObjectRetained(target, player);
    slot.attach(player, five);
    ASSERT_EQ(slot.tag(), ScriptAtom::kHolder);
    EXPECT_EQ(slot.kind(), ScriptAtom::kObject); // the kind of what it holds
    EXPECT_EQ(slot.getPointer(), target);
    EXPECT_EQ(slot.getAttachment(), five);
    EXPECT_EQ(target->referenceCount(), 1u); // moved into the holder
    auto* holder = reinterpret_cast<ScriptAtomHolder*>(slot.bits() & ~uintptr_t(7));
    EXPECT_EQ(holder->referenceCount(), 1u);

    // Attaching again through the holder builds a new holder around the held value.
    slot.attach(player, slot);
    EXPECT_NE(reinterpret_cast<ScriptAtomHolder*>(slot.bits() & ~uintptr_t(7)), holder);
    EXPECT_EQ(slot.getPointer(), target);

    // An ordinary value unwraps the holder.
    ScriptAtom plain = ScriptAtom::fromBits(4 << 3);
    slot.attach(player, plain);
    EXPECT_EQ(slot.tag(), ScriptAtom::kObject);
    EXPECT_EQ(slot.getPointer(), target);
    EXPECT_EQ(slot.getAttachment(), ScriptAtom());
    // Without a holder nothing changes.
    slot.attach(player, plain);
    EXPECT_EQ(slot.getPointer(), target);
    // The dropped holders wait in the zero-count table, still holding their value until reaped.
    EXPECT_TRUE(holder->isInZeroCountTable());
}

TEST_F(ScriptAtomTest, StoresWithTheBarrierCountObjects)
{
    ScriptObject* container = ScriptObject::create(fixture.gc, ScriptObject::kPlainObject);
    ScriptObject* value = ScriptObject::create(fixture.gc, ScriptObject::kPlainObject);
    ScriptAtom slot;
    slot.storeWithBarrier(fixture.gc, container, ScriptAtom::fromPointer(value, ScriptAtom::kObject));
    EXPECT_EQ(value->referenceCount(), 1u);
    ScriptAtom number;
    number.setNumber(player, 0.25);
    slot.storeWithBarrier(fixture.gc, container, number);
    EXPECT_EQ(value->referenceCount(), 0u);
    EXPECT_EQ(slot.toNumber(), 0.25);
}

} // namespace
} // namespace tapestry
