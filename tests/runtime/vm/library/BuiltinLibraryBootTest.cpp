// The builtin library's block and generated records booted through initBuiltinPool and
// initToplevel, as the program starts a core.

#include "runtime/vm/library/BuiltinLibraryTables.h"
#include "tests/runtime/vm/types/BuiltinBlockSupport.h"

namespace mvmplus::builtin {
namespace {

class BuiltinLibraryBootTest : public test::CoreTest {
protected:
    BuiltinLibraryBootTest()
        : CoreTest(WithCore<test::BootstrapCore>())
        , library(core, nullptr, &aotInfo, kMethodCount, kClassCount)
    {
        library.fillNativeMethods(nativeMethods);
        library.fillNativeClasses(nativeClasses);
        core->setBuiltinLibrary(library.abcBytes(), library.abcLength(), &library);
    }
    ~BuiltinLibraryBootTest() override { static_cast<test::BootstrapCore*>(core)->builtinToplevel.reset(); }

    LibraryBinding library;
    test::PlainCodeContexts codeContexts;
};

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
