#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/PropertyRecord.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::ClassicFixture;

TEST(ScriptObjectRecords, AuxiliaryRecordIsSharedUntilAFieldChanges)
{
    ClassicFixture f;
    ScriptObject* object = f.player.object();
    ScriptObject* other = f.player.object();
    EXPECT_FALSE(object->hasOwnAuxData());
    EXPECT_EQ(&object->auxData(), &other->auxData());
    object->setClassWord(-1); // the default already: nothing allocated
    object->setNativeData(nullptr);
    object->setNativeObject(nullptr);
    object->setPathText(nullptr);
    object->setSoundWord(5); // only Sound objects keep one
    EXPECT_FALSE(object->hasOwnAuxData());
    EXPECT_FALSE(object->isFunction());
    // A path text equal to the one kept is not written again.
    other->setPathText("a.b");
    const char* kept = other->auxData().pathText;
    other->setPathText("a.b");
    EXPECT_EQ(other->auxData().pathText, kept);
    other->setPathText("a.c");
    EXPECT_STREQ(other->auxData().pathText, "a.c");
    other = f.player.object();

    ScriptObjectHandle* handle = object->getHandle();
    EXPECT_TRUE(object->hasOwnAuxData());
    EXPECT_EQ(handle->resolve(false), object);
    EXPECT_EQ(object->getHandle(), handle);
    EXPECT_NE(object->getSecondHandle(), handle);
    EXPECT_FALSE(other->hasOwnAuxData());
    EXPECT_EQ(other->auxData().classWord, -1);

    object->setNativeFunction([](NativeCallInfo*) {});
    EXPECT_TRUE(object->isFunction());
    f.player.refused = object;
    EXPECT_EQ(handle->resolve(false), nullptr);
    EXPECT_EQ(handle->resolve(true), object);
}

TEST(ScriptObjectRecords, OverrideSecurityContextComesFirst)
{
    tbgc::test::GCFixture fixture;
    ScriptObject* object = ScriptObject::create(fixture.gc, ScriptObject::kPlainObject);
    auto* inherited = reinterpret_cast<SecurityContext*>(uintptr_t(0x1000));
    auto* own = reinterpret_cast<SecurityContext*>(uintptr_t(0x2000));
    object->setInheritedSecurityContext(inherited);
    EXPECT_EQ(object->getSecurityContext(), inherited);
    object->setOwnSecurityContext(own);
    EXPECT_EQ(object->getSecurityContext(), own);
}

TEST(ScriptObjectRecords, SmallObjectsScanAndLargerOnesGetAnIndexOfSixteen)
{
    ClassicFixture f;
    ScriptObject* small = f.player.object(0);
    EXPECT_EQ(small->slotCapacity(), 4u);
    EXPECT_EQ(small->memberIndex(), nullptr);
    EXPECT_EQ(f.player.object(8)->memberIndex()->capacity, 8u);

    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(SetMemberByName(small, ("m" + std::to_string(i)).c_str(), f.player.integer(i), 0));
    EXPECT_EQ(small->memberIndex(), nullptr) << "eight slots are scanned";
    SetMemberByName(small, "m8", f.player.integer(8), 0);
    ASSERT_NE(small->memberIndex(), nullptr);
    EXPECT_EQ(small->memberIndex()->capacity, 16u);
    for (int i = 0; i <= 8; ++i) {
        MemberSlot* slot = small->findMemberByName(("m" + std::to_string(i)).c_str());
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->value.integerValue(), i);
    }
    // Deleting leaves holes that the next growth compacts away; lookups keep working.
    for (int i = 0; i < 8; i += 2)
        EXPECT_TRUE(small->deleteMember(f.player.name(("m" + std::to_string(i)).c_str())));
    for (int i = 9; i < 40; ++i)
        SetMemberByName(small, ("m" + std::to_string(i)).c_str(), f.player.integer(i), 0);
    for (int i = 0; i < 40; ++i) {
        MemberSlot* slot = small->findMemberByName(("m" + std::to_string(i)).c_str());
        if (i < 8 && i % 2 == 0) {
            EXPECT_EQ(slot, nullptr) << i;
        } else {
            ASSERT_NE(slot, nullptr) << i;
            EXPECT_EQ(slot->value.integerValue(), i);
        }
    }
    EXPECT_EQ(f.player.memberNames(small).front(), "m1") << "live slots keep their order";
}

TEST(ScriptObjectRecords, CaseRuleFollowsTheCurrentMoviesVersion)
{
    for (int32_t version : { 6, 7 }) {
        ClassicFixture f(version);
        for (uint32_t capacity : { 0u, 16u }) { // scanned and indexed objects
            ScriptObject* object = f.player.object(capacity);
            SetMemberByName(object, "Name", f.player.integer(1), 0);
            SetMemberByName(object, "name", f.player.integer(2), 0);
            EXPECT_EQ(object->usedSlots(), version == 6 ? 1u : 2u) << version;
            EXPECT_EQ(f.player.member(object, "NAME").integerValue(), version == 6 ? 2 : 0);
        }
    }
}

TEST(ScriptObjectRecords, NamesAreInternedWithFoldedTwinsAndIndexValues)
{
    ClassicFixture f;
    StringRep16* upper = f.player.name("Hello");
    StringRep16* lower = f.player.name("hello");
    EXPECT_EQ(f.player.name("Hello"), upper);
    EXPECT_EQ(upper->twin(), lower);
    EXPECT_EQ(lower->twin(), lower);
    StringRep16* accented = f.player.name("caf\xc3\xa9");
    EXPECT_NE(accented->twin(), nullptr);
    EXPECT_EQ(accented->twin()->twin(), accented->twin());
    EXPECT_TRUE(f.player.name("42")->hasIndexValue());
    EXPECT_EQ(f.player.name("-7")->indexValue(), -7);
    for (const char* text : { "042", "4a", "", "-0", "99999999999" })
        EXPECT_FALSE(f.player.name(text)->hasIndexValue()) << text;
    EXPECT_EQ(NameTable::hash(u"ab", 2), ('a' << 4) ^ 'b');
}

TEST(ScriptObjectRecords, NewObjectsKeepThePlayersContextsAndOldContentIsLeftToTracing)
{
    ClassicFixture f;
    auto* current = reinterpret_cast<SecurityContext*>(uintptr_t(0x1000));
    auto* second = reinterpret_cast<SecurityContext*>(uintptr_t(0x2000));
    f.player.context = current;
    ScriptObject* plain = f.player.object();
    EXPECT_EQ(plain->getSecurityContext(), current);
    f.player.secondContext = second;
    EXPECT_EQ(f.player.object()->getSecurityContext(), second);

    struct Case {
        int32_t version;
        bool counted;
    } cases[] = { { 0, true }, { 6, false }, { 8, false }, { 9, true } };
    for (const Case& c : cases) {
        f.player.contextVersion = c.version;
        ScriptObject* object = f.player.object();
        EXPECT_EQ(object->isInZeroCountTable(), c.counted) << c.version;
        EXPECT_EQ(object->isSticky(), !c.counted) << c.version;
    }
}

TEST(ScriptObjectRecords, AtomTablesOfCountedValuesReleaseThem)
{
    ClassicFixture f;
    auto* holder = new (f.fixture.gc) PropertyRecordHolder();
    f.fixture.rooted[0] = holder;
    holder->table.init(f.fixture.gc, holder, 4);
    ScriptObject* a = f.player.object();
    ScriptObject* b = f.player.object();
    for (ScriptObject* object : { a, b }) {
        object->incrementRef();
        holder->table.insert(
            f.fixture.gc, holder, f.player.name(object == a ? "a" : "b"), reinterpret_cast<uintptr_t>(object), true);
    }
    holder->table.remove(f.player.name("b"), true);
    b->decrementRef(); // a removed entry's value is its owner's to release
    EXPECT_EQ(a->referenceCount(), 1u);
    holder->table.releaseValues();
    EXPECT_EQ(a->referenceCount(), 0u);
    EXPECT_EQ(holder->table.used, 0u);
    uintptr_t value = 0;
    EXPECT_FALSE(holder->table.lookup(f.player.name("a"), &value, true));
}

TEST(ScriptObjectRecords, AtomTableGrowsBeforeItsThirteenthEntryOrRebuildsOverDeletions)
{
    ClassicFixture f;
    auto* holder = new (f.fixture.gc) PropertyRecordHolder();
    AtomTable& table = holder->table;
    table.init(f.fixture.gc, holder, 16);
    std::vector<StringRep16*> keys;
    for (int i = 0; i < 20; ++i)
        keys.push_back(f.player.name(("key" + std::to_string(i)).c_str()));
    for (int i = 0; i < 12; ++i)
        table.insert(f.fixture.gc, holder, keys[i], uintptr_t(i + 100), true);
    EXPECT_EQ(table.capacity, 16u) << "11 entries: 60 is below 64";
    table.insert(f.fixture.gc, holder, keys[12], 112, true);
    EXPECT_EQ(table.capacity, 32u) << "12 entries: 65 is not below 64";
    for (int i = 0; i <= 12; ++i) {
        uintptr_t value = 0;
        ASSERT_TRUE(table.lookup(keys[i], &value, true));
        EXPECT_EQ(value, uintptr_t(i + 100));
    }

    // A removed key leaves a mark that lookups pass over; inserting it again takes a fresh entry.
    EXPECT_TRUE(table.remove(keys[3], true));
    EXPECT_FALSE(table.remove(keys[3], true));
    uintptr_t value = 0;
    EXPECT_FALSE(table.lookup(keys[3], &value, true));
    uint32_t used = table.used;
    table.insert(f.fixture.gc, holder, keys[3], 7, true);
    EXPECT_EQ(table.used, used + 1);
    // Case-insensitive lookups meet names differing only in case.
    EXPECT_TRUE(table.lookup(f.player.name("KEY5"), &value, false));
    EXPECT_EQ(value, 105u);
    EXPECT_FALSE(table.lookup(f.player.name("KEY5"), &value, true));

    // With five deletion marks, the next growth keeps the capacity and purges them.
    for (int i = 4; i < 9; ++i)
        table.remove(keys[i], true);
    while (table.used * 5 + 5 < table.capacity * 4)
        table.insert(f.fixture.gc, holder, f.player.name(("fill" + std::to_string(table.used)).c_str()), 1, true);
    table.insert(f.fixture.gc, holder, keys[19], 119, true);
    EXPECT_EQ(table.capacity, 32u);
    EXPECT_EQ(table.deleted, 0u);
    EXPECT_TRUE(table.lookup(keys[19], &value, true));
    EXPECT_FALSE(table.lookup(keys[5], &value, true));
}

TEST(ScriptObjectRecords, AttributesBeyondTheTwoLowBitsLiveInTheNameRecord)
{
    ClassicFixture f;
    ScriptObject* object = f.player.object();
    MemberSlot* slot = SetMemberByName(object, "a", f.player.integer(1), kDontEnum);
    EXPECT_EQ(slotAttributes(*slot), kDontEnum);
    EXPECT_EQ(slotRecordFlags(*slot), 0);
    addSlotAttributes(f.fixture.gc, object->slots(), *slot, kReadOnly | kHiddenUpTo9);
    EXPECT_EQ(slotAttributes(*slot), kDontEnum | kReadOnly | kHiddenUpTo9);
    EXPECT_EQ(slotName(*slot), f.player.name("a"));
    setSlotRecordFlags(f.fixture.gc, object->slots(), *slot, 3);
    EXPECT_EQ(slotRecordFlags(*slot), 3);
    EXPECT_TRUE(slotIsMarked(*slot));
    EXPECT_TRUE(slotIsSecondMarked(*slot));
    setSlotRecordFlags(f.fixture.gc, object->slots(), *slot, 2);
    EXPECT_FALSE(slotIsMarked(*slot));
    markSlot(f.fixture.gc, object->slots(), *slot);
    EXPECT_EQ(slotRecordFlags(*slot), 3) << "marking keeps the second mark";
    // Marking a slot without a record makes one; the attributes and value stay.
    MemberSlot* plain = SetMemberByName(object, "b", f.player.integer(2), kDontDelete);
    EXPECT_FALSE(slotIsMarked(*plain));
    markSlot(f.fixture.gc, object->slots(), *plain);
    EXPECT_TRUE(slotIsMarked(*plain));
    EXPECT_FALSE(slotIsSecondMarked(*plain));
    EXPECT_EQ(slotAttributes(*plain), kDontDelete);
    EXPECT_EQ(slotName(*plain), f.player.name("b"));
    EXPECT_EQ(f.player.member(object, "b"), f.player.integer(2));
    removeSlotAttributes(*slot, kDontEnum | kReadOnly);
    EXPECT_EQ(slotAttributes(*slot), kHiddenUpTo9);
    EXPECT_EQ(f.player.member(object, "a").integerValue(), 1);
}

// Makes a string that nothing else holds and stores it as the object's native data.
__attribute__((noinline)) void storeNewNativeString(ScriptObject* object)
{
    const char16_t text[] = u"native";
    object->setNativeObject(StringRep16::create(object->gc(), text, 6, false));
}

TEST(ScriptObjectRecords, NativeObjectsStoredWhileMarkingSurvive)
{
    // The record was marked before the store: only the barrier keeps the new string.
    ClassicFixture f;
    ScriptObject* object = f.player.object();
    object->setClassWord(1);
    f.fixture.rooted[0] = object;
    object->incrementRef();
    const AuxiliaryData* aux = &object->auxData();
    f.fixture.gc->startIncrementalMarking();
    ASSERT_TRUE(f.fixture.gc->isMarking());
    while (tbgc::GC::colourOf(aux) != tbgc::kMarked)
        f.fixture.gc->markIncrement();
    storeNewNativeString(object);
    tbgc::test::clearStackBelow();
    f.fixture.collectWithoutStack();
    auto* string = static_cast<StringRep16*>(object->auxData().nativeData);
    ASSERT_NE(tbgc::GC::colourOf(string), tbgc::kFreeItem);
    EXPECT_EQ(std::u16string(string->chars(), 6), u"native");
}

TEST(ScriptObjectRecords, MemberValuesAreCountedAndReleasedWithTheirObject)
{
    ClassicFixture f;
    ScriptObject* holder = f.player.object();
    ScriptObject* value = f.player.object();
    SetMemberByName(holder, "v", objectAtom(value), 0);
    SetMemberByName(holder, "w", objectAtom(value), 0);
    EXPECT_EQ(value->referenceCount(), 2u);
    holder->deleteMember(f.player.name("w"));
    EXPECT_EQ(value->referenceCount(), 1u);
    SetMemberByName(holder, "v", f.player.integer(0), 0);
    EXPECT_EQ(value->referenceCount(), 0u);
    EXPECT_TRUE(value->isInZeroCountTable());
}

TEST(ScriptObjectRecords, PropertyRecordsReleaseTheirFunctions)
{
    ClassicFixture f;
    ScriptObject* getter = f.player.object();
    PropertyRecord* record = PropertyRecord::create(f.fixture.gc);
    record->getter.assign(objectAtom(getter));
    EXPECT_EQ(getter->referenceCount(), 1u);
    EXPECT_TRUE(record->watchCallback.isUndefined() && record->setter.isUndefined());
    EXPECT_TRUE(record->mayCall());
    delete record;
    EXPECT_EQ(getter->referenceCount(), 0u);
}

// What a native-data release callback saw: the player's current context when the player was there.
struct ReleaseLog {
    static inline test::ClassicTestPlayer* player = nullptr;
    static inline std::vector<SecurityContext*> contexts;
    static inline int calls = 0;
    static void release(ScriptObject*, void* data)
    {
        ++calls;
        if (player)
            contexts.push_back(player->context);
        EXPECT_EQ(data, reinterpret_cast<void*>(uintptr_t(0x40)));
    }
};

TEST(ScriptObjectLifecycle, NativeDataIsReleasedInTheObjectsOwnContextOrWithoutThePlayerOnceItIsGone)
{
    auto* outer = reinterpret_cast<SecurityContext*>(uintptr_t(0x1000));
    auto* own = reinterpret_cast<SecurityContext*>(uintptr_t(0x2000));
    {
        ClassicFixture f;
        ReleaseLog::player = &f.player;
        ReleaseLog::contexts.clear();
        ReleaseLog::calls = 0;
        f.player.context = outer;
        [&] {
            ScriptObject* object = f.player.object();
            object->setOwnSecurityContext(own);
            object->setNativeData(reinterpret_cast<void*>(uintptr_t(0x40)));
            object->setNativeDataRelease(&ReleaseLog::release);
        }();
        tbgc::test::clearStackBelow();
        f.fixture.collectWithoutStack();
        ASSERT_EQ(ReleaseLog::calls, 1);
        EXPECT_EQ(ReleaseLog::contexts, (std::vector<SecurityContext*> { own }));
        EXPECT_EQ(f.player.context, outer) << "the scope ends with the callback";
        EXPECT_TRUE(f.player.scopes.empty());
        EXPECT_TRUE(f.player.classic().releasingObjects.empty());
    }

    // A player that goes before its objects: their release no longer reaches it. Its storage is
    // wiped, so any call into it would fail.
    tbgc::test::GCFixture fixture;
    alignas(test::ClassicTestPlayer) unsigned char storage[sizeof(test::ClassicTestPlayer)];
    auto* player = new (storage) test::ClassicTestPlayer(fixture.gc);
    ReleaseLog::player = nullptr;
    ReleaseLog::calls = 0;
    ScriptObject* object = player->object();
    fixture.rooted[0] = object;
    object->setNativeData(reinterpret_cast<void*>(uintptr_t(0x40)));
    object->setNativeDataRelease(&ReleaseLog::release);
    player->~ClassicTestPlayer();
    std::memset(storage, 0, sizeof(storage));
    fixture.rooted[0] = nullptr;
    object = nullptr;
    tbgc::test::clearStackBelow();
    fixture.collectWithoutStack();
    EXPECT_EQ(ReleaseLog::calls, 1);
}

} // namespace
} // namespace tapestry
