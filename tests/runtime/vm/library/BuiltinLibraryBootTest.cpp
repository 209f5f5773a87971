// The builtin library's block and generated records booted through initBuiltinPool and
// initToplevel, as the program starts a core.

#include "runtime/vm/abc/PoolObject.h"
#include "runtime/vm/library/BuiltinLibraryBinding.h"
#include "tests/runtime/vm/types/BuiltinBlockSupport.h"

namespace mvmplus::builtin {
namespace {

class BuiltinLibraryBootTest : public test::CoreTest {
protected:
    BuiltinLibraryBootTest()
        : CoreTest(WithCore<test::BootstrapCore>())
        , library(useBuiltinLibrary(core))
    {
    }
    ~BuiltinLibraryBootTest() override { static_cast<test::BootstrapCore*>(core)->builtinToplevel.reset(); }

    std::unique_ptr<LibraryBinding> library;
    test::PlainCodeContexts codeContexts;
};

// initBuiltinPool binds every native and class record of the generated block; the classes carry
// their numbers from Object (0) to DynamicPropertyOutput (56).
TEST_F(BuiltinLibraryBootTest, BuiltinPoolBindsTheGeneratedRecords)
{
    core->initBuiltinPool(false);
    PoolObject* pool = core->builtinPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->classCount(), 57u);
    EXPECT_EQ(library->nativeMethodCount(), 429u);
    EXPECT_EQ(library->nativeClassCount(), 50u);
    const struct {
        uint32_t number;
        const char* name;
    } classes[] = {
        { 0, "Object" },
        { 16, "Math" },
        { 17, "Error" },
        { 28, "ArgumentError" },
        { 29, "IOError" },
        { 32, "EOFError" },
        { 36, "Walker" },
        { 56, "DynamicPropertyOutput" },
    };
    for (const auto& c : classes)
        EXPECT_EQ(pool->getClassTraits(c.number)->instanceTraits()->name(), core->internConstantString(c.name));
}

// Its bodies are not all written yet, so only the verify-only start-up runs it to the end.
TEST_F(BuiltinLibraryBootTest, VerifyOnlyStartUpBootstrapsObjectAndClass)
{
    core->config().verifyOnly = true;
    core->initBuiltinPool(false);
    Toplevel* toplevel = core->initToplevel(&codeContexts);
    ASSERT_NE(toplevel, nullptr);
    test::expectBootstrapLinks(toplevel);
    EXPECT_EQ(toplevel->builtinClasses()->count(), 57u);
    EXPECT_EQ(toplevel->builtinClass(kClassObject), toplevel->objectClass());
    EXPECT_EQ(toplevel->builtinClass(kClassClass), toplevel->classClass());
    EXPECT_FALSE(toplevel->errorClassesReady());
}

} // namespace
} // namespace mvmplus::builtin
