// ExtensionContext over an extension linked into the test: the initializer is found under its own
// name, or under the extension id and "_" when the application hides its extensions' symbols; an
// extension without the initializer it is looked up under makes contexts without functions.

#include "generated/api/ApiLibrary/Ids/ExtensionContext.h"
#include "runtime/services/ExtensionInterface.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;

ExtObject ping(ExtContext, void*, uint32_t, ExtObject*) { return nullptr; }

const ExtNamedFunction pingFunctions[] = { { reinterpret_cast<const uint8_t*>("ping"), nullptr, &ping } };

void contextInitializer(void*, const uint8_t*, ExtContext, uint32_t* count, const ExtNamedFunction** functions)
{
    *count = 1;
    *functions = pingFunctions;
}

void initializer(void** data, ExtContextInitializer* contextInit, ExtContextFinalizer* contextFinal)
{
    *data = nullptr;
    *contextInit = &contextInitializer;
    *contextFinal = nullptr;
}

// Only the hidden form of the initializer's name.
const ExtensionEntryPoint hiddenEntryPoints[] = {
    { "com.example.hidden_ExtInitializer", reinterpret_cast<void*>(&initializer) },
    { nullptr, nullptr },
};

class ExtensionContextTest : public test::PlayerCoreTest {
protected:
    ExtensionContextTest() { registerLinkedExtension("com.example.hidden", hiddenEntryPoints); }
    ~ExtensionContextTest() override
    {
        setHideExtensionSymbols(false);
        registerLinkedExtension("com.example.hidden", nullptr);
    }
    Atom create()
    {
        return hold(callStatic(
            Ids::ExtensionContext, "createExtensionContext", { stringAtom("com.example.hidden"), stringAtom("") }));
    }
};

TEST_F(ExtensionContextTest, HiddenSymbolsAreLookedUpUnderTheExtensionsId)
{
    // Not hidden: "ExtInitializer" is missing, so the context has no functions.
    Atom plain = create();
    ASSERT_NE(plain, mvmplus::nullObjectAtom);
    mvmplus::Exception* missing = thrownBy([&] { callMethod(plain, "call", { stringAtom("ping") }); });
    EXPECT_TRUE(isBuiltinError(missing, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(missing), 3500);

    setHideExtensionSymbols(true);
    EXPECT_EQ(extensionEntryPointName("com.example.hidden", "ExtInitializer"), "com.example.hidden_ExtInitializer");
    Atom hidden = create();
    ASSERT_NE(hidden, mvmplus::nullObjectAtom);
    EXPECT_EQ(thrownBy([&] { callMethod(hidden, "call", { stringAtom("ping") }); }), nullptr);
    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(hidden, "call", { stringAtom("Ping") }); })), 3500);
}

} // namespace
} // namespace tapestry
