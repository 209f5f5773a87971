#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/PropertyRecord.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(ScriptObjectAux, OwnRecordOnlyWhenAValueChanges)
{
    tbgc::test::GCFixture fixture;
    ScriptObject* object = ScriptObject::create(fixture.gc, ScriptObject::kPlainObject);
    EXPECT_FALSE(object->hasOwnAuxData());
    object->setAuxSelfReference(nullptr); // already stored: nothing allocated
    object->setAuxSecondReference(nullptr);
    EXPECT_FALSE(object->hasOwnAuxData());
    EXPECT_FALSE(object->isCallable());
    EXPECT_EQ(object->auxData().index, -1);

    ScriptObjectRef* self = object->getSelfReference();
    EXPECT_TRUE(object->hasOwnAuxData());
    EXPECT_EQ(self->object, object);
    EXPECT_EQ(object->getSelfReference(), self);
    ScriptObjectAux* aux = object->ensureAuxData();
    EXPECT_EQ(object->ensureAuxData(), aux);

    // Other objects still share the untouched default record.
    ScriptObject* other = ScriptObject::create(fixture.gc, ScriptObject::kArray);
    EXPECT_EQ(other->auxData().selfReference, nullptr);
}

TEST(ScriptObjectAux, OwnSecurityContextBeforeTheInheritedOne)
{
    tbgc::test::GCFixture fixture;
    ScriptObject* object = ScriptObject::create(fixture.gc, ScriptObject::kPlainObject);
    auto* inherited = reinterpret_cast<SecurityContext*>(uintptr_t(0x1000));
    auto* own = reinterpret_cast<SecurityContext*>(uintptr_t(0x2000));
    object->setInheritedSecurityContext(inherited);
    EXPECT_EQ(object->getSecurityContext(), inherited);
    object->setOwnSecurityContext(own);
    EXPECT_EQ(object->getSecurityContext(), own);
    int function = 0;
    object->setNativeFunction(&function);
    EXPECT_TRUE(object->isCallable());
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

TEST(PropertyRecord, KeepsCountedAccessorsUntilItDies)
{
    tbgc::test::GCFixture fixture;
    ScriptObject* getter = ScriptObject::create(fixture.gc, ScriptObject::kPlainObject);
    auto* record = PropertyRecord::create(
        fixture.gc, ScriptAtom::fromPointer(getter, ScriptAtom::kObject), ScriptAtom::fromBits(ScriptAtom::kNull));
    EXPECT_EQ(getter->referenceCount(), 1u);
    EXPECT_TRUE(record->spare[0].isUndefined() && record->spare[1].isUndefined());
    EXPECT_EQ(record->flags, 0u);
    EXPECT_EQ(record->setter.bits(), ScriptAtom::kNull);
    delete record;
    EXPECT_EQ(getter->referenceCount(), 0u);
}

} // namespace
} // namespace tapestry
