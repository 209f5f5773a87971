// The platform API library loads beside the builtin library through its generated records; its
// classes are made by number, its natives run from script calls, and the class objects of Point,
// PrintJob and ProductManager behave as their classes ask.

#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/PrintJob.h"
#include "generated/api/ApiLibrary/Ids/ProductManager.h"
#include "generated/api/ApiLibraryCounts.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/PrintJobClass.h"
#include "runtime/api/natives/ProductManagerClass.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;

class ApiLibraryLoad : public test::PlayerCoreTest {
protected:
    Atom classAtom(uint32_t number) { return toplevel->apiClass(number)->toAtom(); }
    Atom callStatic(uint32_t number, const char* name, std::vector<Atom> arguments)
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(number);
        mvmplus::Multiname method = mvmplus::builtin::declaredName(core.get(), cls->traits(), name);
        arguments.insert(arguments.begin(), cls->toAtom());
        return toplevel->callProperty(
            cls->toAtom(), &method, static_cast<int32_t>(arguments.size() - 1), arguments.data(), cls->vtable());
    }
    Atom construct(uint32_t number, std::vector<Atom> arguments)
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(number);
        arguments.insert(arguments.begin(), cls->toAtom());
        return cls->construct(static_cast<int32_t>(arguments.size() - 1), arguments.data());
    }
};

TEST_F(ApiLibraryLoad, LoadsIntoADomainOnTheBuiltinOneWithTheGeneratedCounts)
{
    ASSERT_NE(core->apiPool(), nullptr);
    EXPECT_EQ(core->apiPool()->classCount(), mvmplus::api::kClassCount);
    EXPECT_EQ(core->apiPool()->methodCount(), mvmplus::api::kMethodCount);
    EXPECT_EQ(core->apiDomain()->parent(), core->builtinDomain());
    ASSERT_NE(toplevel->apiClasses(), nullptr);
    EXPECT_EQ(toplevel->apiClasses()->count(), mvmplus::api::kClassCount);
    // Every class of the library is made by its script, and builtin classes are still the builtin ones.
    for (uint32_t number = 0; number < mvmplus::api::kClassCount; ++number)
        EXPECT_NE(toplevel->apiClass(number), nullptr) << number;
    EXPECT_NE(toplevel->builtinClass(mvmplus::kClassError), nullptr);
}

TEST_F(ApiLibraryLoad, ANativeRunsFromAScriptCall)
{
    Atom origin = construct(mvmplus::api::ClassNumber::Point, {});
    Atom corner = construct(mvmplus::api::ClassNumber::Point, { mvmplus::integerAtom(3), mvmplus::integerAtom(4) });
    EXPECT_EQ(number(corner, "x"), 3);
    EXPECT_EQ(number(origin, "y"), 0);
    EXPECT_EQ(mvmplus::atomToNumber(callStatic(mvmplus::api::ClassNumber::Point, "distance", { origin, corner })), 5);
    mvmplus::Exception* thrown = thrownBy([&] {
        callStatic(mvmplus::api::ClassNumber::Point, "distance", { origin, mvmplus::nullObjectAtom });
    });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 2007);
}

TEST_F(ApiLibraryLoad, PointsDelegateToTheirClassPrototype)
{
    auto* cls = static_cast<PointClass*>(toplevel->apiClass(mvmplus::api::ClassNumber::Point));
    ASSERT_NE(cls->prototype(), nullptr);
    Atom point = construct(mvmplus::api::ClassNumber::Point, { mvmplus::integerAtom(1), mvmplus::integerAtom(2) });
    auto* object = static_cast<PointObject*>(mvmplus::atomObject(point));
    EXPECT_EQ(object->delegate(), cls->prototype());
    EXPECT_EQ(object->m_slots.y, 2);
}

TEST_F(ApiLibraryLoad, PrintJobsAndProductManagersAreMadeInTheMainPlayer)
{
    Atom job = construct(mvmplus::api::ClassNumber::PrintJob, {});
    EXPECT_TRUE(toplevel->apiClass(mvmplus::api::ClassNumber::PrintJob)->isInstance(job));
    EXPECT_EQ(static_cast<PrintJobObject*>(mvmplus::atomObject(job))->pending(), mvmplus::nullObjectAtom);
    Atom manager = construct(mvmplus::api::ClassNumber::ProductManager, { stringAtom("course") });
    EXPECT_TRUE(toplevel->apiClass(mvmplus::api::ClassNumber::ProductManager)->isInstance(manager));
}

// A worker's player: secondary to the application's main player.
class WorkerApiLibrary : public test::PlayerCoreTest {
protected:
    WorkerApiLibrary()
        : PlayerCoreTest(false, true)
    {
    }
};

TEST_F(WorkerApiLibrary, APrintJobCannotBeMadeInAWorker)
{
    ASSERT_FALSE(player.isPrimary());
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::PrintJob);
    Atom argv[1] = { cls->toAtom() };
    mvmplus::Exception* thrown = thrownBy([&] { cls->construct(0, argv); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassIllegalOperationError));
    EXPECT_EQ(errorIdOf(thrown), 3731);
}

} // namespace
} // namespace tapestry
