// The platform API's package-level functions: the multi-byte escapes, random bytes, class aliases and
// the authoring-only commands.
#include "generated/api/ApiLibraryScripts.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/UrlVariables.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace tapestry {
namespace {

namespace native = mvmplus::api::native;

class PackageFunctions : public test::PlayerCoreTest {
protected:
    // The functions find the toplevel through their receiver; any object of the toplevel serves.
    mvmplus::Atom receiver() { return newHeldDispatcher()->toAtom(); }
};

TEST_F(PackageFunctions, MultiByteEscapes)
{
    mvmplus::Atom self = receiver();
    EXPECT_EQ(text(native::lumen_utils_escapeMultiByte(self, string("a ~"))), "a%20%7E");
    EXPECT_EQ(text(native::lumen_utils_escapeMultiByte(self, string("\xC3\xA9_"))), "%C3%A9%5F");
    EXPECT_EQ(text(native::lumen_utils_escapeMultiByte(self, nullptr)), "undefined");
    EXPECT_EQ(text(native::lumen_utils_unescapeMultiByte(self, string("%41%4"))), "A");
    EXPECT_EQ(text(native::lumen_utils_unescapeMultiByte(self, string("%zz1"))), "z1");
    EXPECT_EQ(text(native::lumen_utils_unescapeMultiByte(self, string("%C3%A9t"))), "\xC3\xA9t");
}

TEST(MultiByteText, CodePageRulesByContentVersion)
{
    // The system code page (Mac Roman): 0x8E is e-acute.
    EXPECT_EQ(escapeMultiByteText("\xC3\xA9", true), "%8E");
    EXPECT_EQ(escapeMultiByteText("plain", true), "plain");
    EXPECT_EQ(unescapeMultiByteText("%8E%41x", true, 9),
        "\xC3\xA9"
        "Ax");
    EXPECT_EQ(unescapeMultiByteText("%8Ex", true, 10), "\xC3\xA9x");
    EXPECT_EQ(unescapeMultiByteText("%8E", false, 10), "\x8E");
    EXPECT_EQ(unescapeMultiByteText("%4z!", false, 10), "!");
    EXPECT_EQ(unescapeMultiByteText("a%", false, 10), "a");
}

TEST_F(PackageFunctions, RandomBytesUpTo1024)
{
    mvmplus::Atom self = receiver();
    EXPECT_EQ(native::lumen_crypto_generateRandomBytes(self, 0), nullptr);
    mvmplus::ByteArrayObject* bytes = nullptr;
    EXPECT_EQ(thrownBy([&] { bytes = native::lumen_crypto_generateRandomBytes(self, 1024); }), nullptr);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->buffer().length(), 1024u);
    mvmplus::Exception* thrown = thrownBy([&] { native::lumen_crypto_generateRandomBytes(self, 1025); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassError));
    EXPECT_EQ(errorIdOf(thrown), 2004);
}

TEST_F(PackageFunctions, AuthoringCommandsAlwaysThrow)
{
    mvmplus::Atom self = receiver();
    for (mvmplus::Exception* thrown : { thrownBy([&] { native::vexor_utils_TBExecute(self, string("a")); }),
             thrownBy([&] { native::vexor_utils_TBEndCommand(self, true, string("b")); }) }) {
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassIllegalOperationError));
        EXPECT_EQ(errorIdOf(thrown), 2013);
    }
}

TEST_F(PackageFunctions, AliasNamesOfTheClassOrItsBase)
{
    mvmplus::Atom self = receiver();
    EXPECT_EQ(native::lumen_utils_getAliasName(self, mvmplus::nullObjectAtom), nullptr);
    EXPECT_EQ(native::lumen_utils_getAliasName(self, mvmplus::undefinedAtom), nullptr);
    mvmplus::ClassClosure* dispatchers = toplevel->apiClass(mvmplus::api::ClassNumber::EventDispatcher);
    EXPECT_EQ(native::lumen_utils_getAliasName(self, self), nullptr);
    toplevel->registerClassAlias(string("events.Dispatcher"), dispatchers);
    EXPECT_EQ(text(native::lumen_utils_getAliasName(self, self)), "events.Dispatcher");
}

} // namespace
} // namespace tapestry
