// The player's toplevel: its errors, value builders, enumerations and definitions by name.

#include "generated/api/ApiLibrary/Configuration.h"
#include "generated/api/ApiLibrary/Ids/Configuration.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/builtin/BuiltinLibrary/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/ObjectInput.h"
#include "generated/builtin/BuiltinLibrary/ObjectOutput.h"
#include "runtime/api/natives/AutomationClasses.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/RuntimeGlobals.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/player/SettingsManager.h"
#include "runtime/vm/builtins/Amf.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/ObjectStreams.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/Namespace.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/support/TempDataRoot.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace tapestry {
namespace {

using mvmplus::Atom;
using mvmplus::Exception;

// Fixture with the base's default setup. The tests on it check error classes and error ids, not
// message wording; those that compare the full message with its arguments filled in are on
// ToplevelOfDebuggedPlayer.
class ToplevelOfPlayer : public test::PlayerCoreTest { };

class ToplevelOfDebuggedPlayer : public test::PlayerCoreTest {
protected:
    // The base's flag is true here, as in the debugger's tests. The tests below rely on it for
    // messages that carry the error number, the wording and the argument values.
    ToplevelOfDebuggedPlayer()
        : PlayerCoreTest(true)
    {
    }
};

// The toplevel is traced exactly: the API library's class manifest and domain environment survive a
// collection without the stack, reached only through the toplevel's tracer, and serve the next
// request for an API class.
TEST_F(ToplevelOfPlayer, ItsTracerKeepsTheApiLibrarysClassesAndDomain)
{
    // Asking once makes sure the manifest exists before the collection, so what is tested is its
    // survival and not its creation.
    mvmplus::ClassManifest* manifest = toplevel->apiClasses();
    // Weak references sit in the rooted slots, so the slots keep the references themselves alive
    // but not their targets. If the targets survive, something else reached them.
    f.rooted[0] = tbgc::gcGetWeakRef(manifest);
    f.rooted[1] = tbgc::gcGetWeakRef(toplevel->apiDomainEnv());
    // The local pointer is cleared and the stale stack below wiped, so that no leftover copy of
    // the address can stand in for the toplevel's own reference.
    manifest = nullptr;
    tbgc::test::clearStackBelow();
    f.collectWithoutStack();
    EXPECT_NE(static_cast<tbgc::GCWeakRef*>(f.rooted[0])->get(), nullptr);
    EXPECT_NE(static_cast<tbgc::GCWeakRef*>(f.rooted[1])->get(), nullptr);
    // Identity matters here: a toplevel that had lost its manifest and built another would pass a
    // plain non-null check but fail this one.
    EXPECT_EQ(toplevel->apiClasses(), static_cast<tbgc::GCWeakRef*>(f.rooted[0])->get());
    EXPECT_NE(toplevel->apiClass(mvmplus::api::ClassNumber::Point), nullptr);
    f.rooted[0] = f.rooted[1] = nullptr;
}

TEST_F(ToplevelOfPlayer, BlendModeNamesAreFoundByIdentity)
{
    // The position in this array is the expected index, from opaque at 0 to shader at 15, so the
    // order of the names is part of what is tested.
    const char* names[] = { "opaque", "normal", "layer", "multiply", "screen", "lighten", "darken", "difference", "add",
        "subtract", "invert", "alpha", "erase", "overlay", "hardlight", "shader" };
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(toplevel->blendModeIndex(string(names[i])), i) << names[i];
    EXPECT_EQ(toplevel->blendModeIndex(string("hardlight")), 14);
    // The match is exact: another capital letter or an empty string is an ArgumentError 2008, not
    // a fallback to "normal".
    for (const char* wrong : { "Normal", "", "hardLight" }) {
        Exception* thrown = thrownBy([&] { toplevel->blendModeIndex(string(wrong)); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError)) << wrong;
        EXPECT_EQ(errorIdOf(thrown), 2008) << wrong;
    }
}

TEST_F(ToplevelOfDebuggedPlayer, ErrorsNameTheirArguments)
{
    // The message names the parameter, blendMode, and not the rejected text "Normal".
    Exception* thrown = thrownBy([&] { toplevel->blendModeIndex(string("Normal")); });
    EXPECT_EQ(messageOf(thrown), "Error #2008: Parameter blendMode must be one of the accepted values.");
    thrown = thrownBy([&] { toplevel->checkNullArgument(mvmplus::nullObjectAtom, "request"); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(messageOf(thrown), "Error #2007: Parameter request must be non-null.");
    // Here the rejected value itself ends up in the text, as "got -3".
    thrown = thrownBy([&] { toplevel->checkNonNegative(-3, "delay"); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassRangeError));
    EXPECT_EQ(messageOf(thrown), "Error #2027: Parameter delay must be a non-negative number; got -3.");
    // The count received comes first and the count needed second: (1, 2) reads "got 1, 2
    // expected".
    thrown = thrownBy([&] { toplevel->checkArgumentCount(1, 2); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(messageOf(thrown), "Error #2001: Too few arguments were specified; got 1, 2 expected.");
    // No security context has been made current in this test, so asking for it throws instead of
    // returning null.
    thrown = thrownBy([&] { toplevel->currentSecurityContext(); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassSecurityError));
    EXPECT_EQ(messageOf(thrown), "Error #2000: No active security context.");
    // The accepted edges: zero counts as non-negative, and exactly the needed number of arguments
    // is enough. The three calls share one thrownBy, so a throw from any of them fails the check.
    EXPECT_EQ(thrownBy([&] {
        toplevel->checkNullArgument(stringAtom("x"), "request");
        toplevel->checkNonNegative(0, "delay");
        toplevel->checkArgumentCount(2, 2);
    }),
        nullptr);
}

TEST_F(ToplevelOfDebuggedPlayer, DenyCodesBecomeSecurityErrors)
{
    struct Case {
        int32_t code;
        int32_t id;
        // Null where the wording is not compared; the class and the id are still checked.
        const char* message;
    };
    // Each message takes only some of the arguments passed below. Code 8 shows the last one,
    // "internal"; code 9 takes the port 8080 and the protocol http out of the URL; code 11 uses
    // none of them.
    const Case cases[] = {
        { 2, 2193, "Security sandbox violation: navigateToURL: http://a/x.swf cannot access http://b:8080/y." },
        { 3, 2122, nullptr },
        { 4, 2123, nullptr },
        { 5, 2148,
            "SWF file http://a/x.swf cannot access local resource http://b:8080/y. Only local-with-filesystem and "
            "trusted local SWF files may access local resources." },
        { 6, 2028, "Local-with-filesystem SWF file http://a/x.swf cannot access Internet URL http://b:8080/y." },
        { 7, 2147, "Forbidden protocol in URL http://b:8080/y." },
        { 8, 2146,
            "Security sandbox violation: http://a/x.swf cannot call navigateToURL because the HTML/container "
            "parameter allowNetworking has the value internal." },
        { 9, 2156, "Port 8080 may not be accessed using protocol http. Calling SWF was http://a/x.swf." },
        { 10, 2169,
            "The method navigateToURL may not be used for browser scripting.  The URL http://b:8080/y requested by "
            "http://a/x.swf is being ignored.  If you intend to call browser script, use navigateToURL instead." },
        { 11, 2176,
            "Certain actions, such as those that display a pop-up window, may only be invoked upon user interaction, "
            "for example by a mouse click or button press." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Exception* thrown = thrownBy([&] {
            // The arguments are the operation, the calling file, the URL it asked for and the
            // value of the networking setting. They stay the same for each code, so only the code
            // selects the id and the wording.
            toplevel->throwSecurityError(c.code, "navigateToURL", "http://a/x.swf", "http://b:8080/y", "internal");
        });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassSecurityError));
        EXPECT_EQ(errorIdOf(thrown), c.id);
        if (c.message) {
            EXPECT_EQ(messageOf(thrown), "Error #" + std::to_string(c.id) + ": " + c.message);
        }
    }
    // The URL is normalized before its parts are reported: the leading blanks are skipped and FTP
    // becomes ftp, while port 21 comes from the URL itself.
    Exception* thrown = thrownBy([&] { toplevel->throwSecurityError(9, "op", "caller", "  FTP://h:21/f"); });
    EXPECT_EQ(
        messageOf(thrown), "Error #2156: Port 21 may not be accessed using protocol ftp. Calling SWF was caller.");
    // A scheme that is not recognized reads <unknown>, and without a port in the URL the number is
    // left empty, which is why the expected text has two spaces after "Port".
    thrown = thrownBy([&] { toplevel->throwSecurityError(9, "op", "caller", "gopher://h/f"); });
    EXPECT_EQ(
        messageOf(thrown), "Error #2156: Port  may not be accessed using protocol <unknown>. Calling SWF was caller.");
    // Codes just outside the table's range of 2 to 11 throw nothing, so a caller with such a code
    // runs on after the call.
    for (int32_t code : { 0, 1, 12 })
        EXPECT_EQ(thrownBy([&] { toplevel->throwSecurityError(code, "op", "a", "b"); }), nullptr) << code;
}

TEST_F(ToplevelOfPlayer, ValueBuildersMakeTheGeometryClasses)
{
    const PlatformApiLibrary& api = core->apiLibrary();
    // The bounds are two corners, not a position and a size: the width is 30 - 10 = 20 and the
    // height 60 - 20 = 40.
    const double bounds[4] = { 10, 20, 30, 60 };
    Atom fromBounds = toplevel->newRectangleFromBounds(bounds);
    EXPECT_TRUE(toplevel->apiClass(api.rectangle)->isInstance(fromBounds));
    EXPECT_EQ(number(fromBounds, "x"), 10);
    EXPECT_EQ(number(fromBounds, "y"), 20);
    EXPECT_EQ(number(fromBounds, "width"), 20);
    EXPECT_EQ(number(fromBounds, "height"), 40);

    // This builder takes the width and height as they are, so the 4 stays 4, and a negative
    // position is kept.
    Atom rectangle = toplevel->newRectangle(-1, 2, 3, 4);
    EXPECT_EQ(number(rectangle, "x"), -1);
    EXPECT_EQ(number(rectangle, "height"), 4);

    Atom point = toplevel->newPoint(1.5, -2);
    EXPECT_TRUE(toplevel->apiClass(api.point)->isInstance(point));
    EXPECT_EQ(number(point, "x"), 1.5);
    EXPECT_EQ(number(point, "y"), -2);

    // A matrix left in its default form holds 16.16 fixed-point factors, so 65536 reads 1 and
    // 32768 reads 0.5. Its translation is in twentieths of a pixel: 200 becomes 10 and -30 becomes
    // -1.5. The factor d is not set here and reads 1, as in an identity matrix.
    NativeMatrix fixed;
    fixed.a = 65536;
    fixed.b = 32768;
    fixed.tx = 200;
    fixed.ty = -30;
    Atom matrix = toplevel->newMatrix(fixed);
    EXPECT_TRUE(toplevel->apiClass(api.matrix)->isInstance(matrix));
    EXPECT_EQ(number(matrix, "a"), 1);
    EXPECT_EQ(number(matrix, "b"), 0.5);
    EXPECT_EQ(number(matrix, "d"), 1);
    EXPECT_EQ(number(matrix, "tx"), 10);
    EXPECT_EQ(number(matrix, "ty"), -1.5);
    // With the first field false the factors are already floating point and must not be divided by
    // 65536: 2.5 stays 2.5.
    NativeMatrix floating { false, 2.5, 0, 0, 1, 40, 0 };
    EXPECT_EQ(number(toplevel->newMatrix(floating), "a"), 2.5);

    // Multipliers count in 256ths, so 128 becomes 0.5 and 256 becomes 1. Offsets pass through
    // unscaled, the negative end -255 included, and an offset that was not set reads 0.
    NativeColorTransform colors;
    colors.redMultiplier = 128;
    colors.alphaMultiplier = 256;
    colors.blueOffset = -255;
    Atom transform = toplevel->newColorTransform(colors);
    EXPECT_TRUE(toplevel->apiClass(api.colorTransform)->isInstance(transform));
    EXPECT_EQ(number(transform, "redMultiplier"), 0.5);
    EXPECT_EQ(number(transform, "alphaMultiplier"), 1);
    EXPECT_EQ(number(transform, "blueOffset"), -255);
    EXPECT_EQ(number(transform, "greenOffset"), 0);
}

TEST_F(ToplevelOfPlayer, EnumerationsMapNamesAndValues)
{
    // The entry with the null name closes the table. Its value 0 is also that of "none", so the
    // end can be told by the name but not by the value.
    static constexpr EnumName kModes[] = { { "none", 0 }, { "low", 1 }, { "high", 2 }, { nullptr, 0 } };
    EXPECT_EQ(toplevel->parseEnumArgument(kModes, "mode", string("high")), 2);
    EXPECT_EQ(text(toplevel->enumName(kModes, "mode", 1)), "low");
    // Names match by exact case. A name that is not listed and a value that is not listed (7) both
    // give 2008, while a null name gives the separate error 2007.
    EXPECT_EQ(errorIdOf(thrownBy([&] { toplevel->parseEnumArgument(kModes, "mode", string("HIGH")); })), 2008);
    EXPECT_EQ(errorIdOf(thrownBy([&] { toplevel->parseEnumArgument(kModes, "mode", nullptr); })), 2007);
    EXPECT_EQ(errorIdOf(thrownBy([&] { toplevel->enumName(kModes, "mode", 7); })), 2008);
}

TEST_F(ToplevelOfPlayer, QualifiedNamesSplitAtTheLastSeparator)
{
    struct Case {
        const char* name;
        const char* uri;
        const char* local;
    };
    // A double colon takes precedence over dots: "a.b::c.D" keeps "c.D" whole as its local name.
    // With two double colons the last one splits, so "a::b::C" gives "a::b" and "C". Only a name
    // without a double colon splits at its last dot.
    const Case cases[] = {
        { "lumen.geom::Point", "lumen.geom", "Point" },
        { "a.b::c.D", "a.b", "c.D" },
        { "a::b::C", "a::b", "C" },
        { "lumen.geom.Point", "lumen.geom", "Point" },
        { "Point", "", "Point" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh name for each case, so a part left unset by the split cannot be covered by the
        // previous case's value.
        mvmplus::Multiname name;
        toplevel->splitQualifiedName(string(c.name), name);
        EXPECT_EQ(text(name.name()), c.local);
        // An unqualified name such as "Point" still gets a namespace, one with an empty URI,
        // rather than none. The assertion stops the test before the URI is read through a null
        // pointer.
        ASSERT_NE(name.getNamespace(), nullptr);
        EXPECT_EQ(text(name.getNamespace()->uri()), c.uri);
    }
}

TEST_F(ToplevelOfPlayer, DefinitionsAreFoundInADomainEnvironment)
{
    mvmplus::DomainEnv* env = toplevel->apiDomainEnv();
    // A class definition is returned as the class closure itself, so it can be compared by
    // identity with what apiClass gives. The dotted and the double-colon spelling must lead to
    // that same object.
    Atom point = toplevel->findDomainDefinition(env, string("lumen.geom.Point"));
    EXPECT_EQ(point, toplevel->apiClass(core->apiLibrary().point)->toAtom());
    EXPECT_EQ(toplevel->findDomainDefinition(env, string("lumen.geom::Point")), point);
    // The lookup is not limited to the API library's own definitions: the builtin Object is
    // reached from its environment too.
    EXPECT_EQ(toplevel->getClassByNameIn(env, string("Object")), toplevel->objectClass());
    EXPECT_TRUE(toplevel->hasDefinition(env, string("lumen.errors.StackOverflowError")));
    // Asking for a class by a name that does not yield one is a ReferenceError 1014, distinct from
    // the 1065 of findDomainDefinition for a name that is not found.
    Exception* notAClass = thrownBy([&] { toplevel->getClassByNameIn(env, string("mvm2.intrinsics.memory::casi32")); });
    EXPECT_TRUE(isBuiltinError(notAClass, mvmplus::kClassReferenceError));
    EXPECT_EQ(errorIdOf(notAClass), 1014);
    // hasDefinition answers false for the same missing name on which findDomainDefinition throws
    // below, so it can be used to ask first.
    EXPECT_FALSE(toplevel->hasDefinition(env, string("lumen.geom.Nowhere")));

    Exception* thrown = thrownBy([&] { toplevel->findDomainDefinition(env, string("lumen.geom.Nowhere")); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassReferenceError));
    EXPECT_EQ(errorIdOf(thrown), 1065);
    // A null name and a null environment are told apart: the first gives 1507, the second 2131
    // even though the name is a valid one.
    thrown = thrownBy([&] { toplevel->findDomainDefinition(env, nullptr); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), 1507);
    thrown = thrownBy([&] { toplevel->findDomainDefinition(nullptr, string("Object")); });
    EXPECT_EQ(errorIdOf(thrown), 2131);
    // Vector types apply the builtin Vector to their element type, once per level.
    Atom ofInt = toplevel->findDomainDefinition(env, string("Vector.<int>"));
    EXPECT_EQ(ofInt, toplevel->builtinClass(mvmplus::kClassVectorInt)->toAtom());
    EXPECT_EQ(toplevel->findDomainDefinition(env, string("Vector.<*>")),
        toplevel->builtinClass(mvmplus::kClassVectorObject)->toAtom());
    // One level and two levels of Vector over the same element are different classes. Asking again
    // for the nested one must return the same class and not a second copy, or values of one would
    // not be instances of the other.
    Atom ofPoints = toplevel->findDomainDefinition(env, string("Vector.<lumen.geom.Point>"));
    Atom nested = toplevel->findDomainDefinition(env, string("Vector.<Vector.<lumen.geom.Point>>"));
    EXPECT_NE(ofPoints, nested);
    EXPECT_EQ(toplevel->findDomainDefinition(env, string("Vector.<Vector.<lumen.geom.Point>>")), nested);
    // An element type that cannot be found fails the whole name, with the same 1065 as a missing
    // plain definition.
    EXPECT_EQ(errorIdOf(thrownBy([&] { toplevel->findDomainDefinition(env, string("Vector.<Nowhere>")); })), 1065);
    // Without running code there is no domain to look in.
    EXPECT_EQ(toplevel->getDefinitionByName(string("Object")), mvmplus::nullObjectAtom);
}

TEST_F(ToplevelOfPlayer, DefinitionNamesListTheDomainsDefinitions)
{
    Atom names = toplevel->definitionNames(core->apiDomain());
    // The cast is unchecked; it relies on definitionNames returning a typed vector, whose elements
    // are strings.
    auto* vector = static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(names));
    std::vector<std::string> listed;
    for (uint32_t i = 0; i < vector->length(); ++i)
        listed.push_back(text(vector->getAt(i)));
    // The list spells names with a double colon between namespace and local name, unlike the
    // dotted form that lookups also accept.
    for (const char* expected : { "lumen.geom::Point", "lumen.geom::ColorTransform", "lumen.printing::PrintJob",
             "vexor.utils::ProductManager", "lumen.errors::StackOverflowError" })
        EXPECT_NE(std::find(listed.begin(), listed.end(), expected), listed.end()) << expected;
    // Object can be found through this domain's environment, as the test above shows, but it is
    // not listed among the domain's own names.
    EXPECT_EQ(std::find(listed.begin(), listed.end(), "Object"), listed.end());
}

TEST_F(ToplevelOfPlayer, ExactSettingsCannotChangeAfterTheSettingsDomainWasUsed)
{
    SecurityContextTable::Request request;
    request.version = 10;
    request.requestedKind = 1;
    SecurityContext* context = player.securityContexts().findOrCreate("http://a.b.example/m.swf", request);
    // The toplevel's setting acts on the current context, so one must be made current first.
    player.securityContexts().setCurrent(context);
    // Still allowed, because no settings key has been derived for this context yet.
    EXPECT_EQ(thrownBy([&] { toplevel->setExactSettings(true); }), nullptr);
    std::string key;
    // Deriving the key is the use that fixes the choice. With exact settings on, the key is the
    // full host, "a.b.example".
    SettingsManager::getDomainKey(*context, key);
    EXPECT_EQ(key, "a.b.example");
    Exception* thrown = thrownBy([&] { toplevel->setExactSettings(false); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassSecurityError));
    EXPECT_EQ(errorIdOf(thrown), 2054);
    // The refused call must leave the earlier value in place, so that the setting still agrees
    // with the key already handed out.
    EXPECT_TRUE(context->getExactSettings());
    player.securityContexts().setCurrent(nullptr);
}

TEST_F(ToplevelOfPlayer, TrustedSandboxesAreLocalTrustedRuntimeAndApplication)
{
    // With no context current the answer is yes, whereas currentSecurityContext throws in that
    // state.
    EXPECT_TRUE(toplevel->securityContextAllows());
    // Kinds 0 to 2 are refused and 3 to 5 allowed, so the loop covers both sides of the boundary
    // at 3.
    for (int32_t kind = 0; kind <= 5; ++kind) {
        SecurityOrigin origin;
        origin.kind = kind;
        origin.url.set("http://a.example/");
        SecurityContext context(
            &player.securityContexts(), nullptr, "http://a.example/a.mov", 10, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(&context);
        EXPECT_EQ(toplevel->securityContextAllows(), kind >= 3) << kind;
        // The context lives on the stack of this iteration, so the table must let go of it before
        // it is destroyed. The check above is an EXPECT, which does not return early and so cannot
        // skip this line.
        player.securityContexts().setCurrent(nullptr);
    }
}

// A player of the started runtime globals (which hold the character-set table), with its VM core and
// one toplevel; the data root is a fresh folder of the test.
class ToplevelOfPlayerWithGlobals : public TempDataRootTest {
protected:
    // The order matters: the data root exists before the globals start, the globals before the
    // player that is built on them, and the player before the core that points to it.
    void SetUp() override
    {
        TempDataRootTest::SetUp();
        // The callback fills each buffer with one fixed byte and reports success, so what the
        // globals take from it is the same in every run.
        startRuntimeGlobals([](void* buffer, size_t length) {
            std::memset(buffer, 0x5a, length);
            return true;
        });
        CTGlobals::instance()->ownsHeap = false; // the fixture's heap
        player.emplace(*CTGlobals::instance(), f.gc);
        core = std::make_unique<PlayerMvmCore>(&*player, false, apiLibrary());
        toplevel = core->createPlayerToplevel();
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp, since the core points to the player and the
        // player was built on the globals.
        core.reset();
        player.reset();
        shutDownRuntimeGlobals();
        TempDataRootTest::TearDown();
    }

    // Declared first, so it is destroyed last: the collector outlives the player and the core,
    // which allocate from it.
    tbgc::test::GCFixture f;
    // Optional because the player can be built only once SetUp has started the globals, which is
    // after the fixture's own constructor.
    std::optional<test::TracingPlayer> player;
    std::unique_ptr<PlayerMvmCore> core;
    // A plain pointer to what the core created; it is not to be used once the core has been reset.
    PlayerToplevel* toplevel = nullptr;
};

// ByteArray and the object streams write and read text in the character set they name (any case),
// through its code page; the stream's position moves over the bytes.
TEST_F(ToplevelOfPlayerWithGlobals, MultiByteTextIsInTheNamedCharacterSet)
{
    namespace native = mvmplus::builtin::native;
    struct Case {
        const char* charSet;
        std::u16string text;
        std::string bytes;
    };
    // Expected bytes are given without a byte order mark. "utf-16" puts the low byte first and
    // "unicodeFFFE" the high byte first. Both contain zero bytes, so those strings are built with
    // an explicit length of 4; a plain literal would end at the first zero.
    const Case cases[] = {
        { "utf-8", u"caf\u00E9 \u4E2D", "caf\xC3\xA9 \xE4\xB8\xAD" },
        { "UTF-8", u"\u00E9", "\xC3\xA9" },
        { "iso-8859-1", u"caf\u00E9", "caf\xE9" },
        { "us-ascii", u"plain", "plain" },
        { "windows-1251", u"\u0416", "\xC6" },
        { "koi8-r", u"\u0416", "\xF6" },
        { "shift_jis", u"\u65E5\u672C", "\x93\xFA\x96\x7B" },
        { "euc-jp", u"\u65E5\u672C", "\xC6\xFC\xCB\xDC" },
        { "utf-16", u"A\u00E9", std::string("A\0\xE9\0", 4) },
        { "unicodeFFFE", u"A\u00E9", std::string("\0A\0\xE9", 4) },
    };
    mvmplus::ClassClosure* byteArrays = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
    for (const Case& c : cases) {
        mvmplus::String* text = core->newStringUTF16(c.text.data(), static_cast<int32_t>(c.text.size()));
        mvmplus::String* charSet = core->newStringUTF8(c.charSet, -1);
        // Counted in bytes, not characters, because that is what the reading side takes: the two
        // Japanese characters need a length of 4.
        auto length = static_cast<uint32_t>(c.bytes.size());

        // Slot 0 is the receiver, here the class itself, and is not counted, hence the argument
        // count of 0.
        Atom argv[1] = { byteArrays->toAtom() };
        auto* array = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(byteArrays->construct(0, argv)));
        native::ByteArray_writeMultiByte(array, text, charSet);
        mvmplus::ByteArrayBuffer& buffer = array->buffer();
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.length()), c.bytes) << c.charSet;
        // Writing leaves the position at the end, so without going back there would be nothing
        // left to read.
        buffer.setPosition(0);
        mvmplus::String* read = native::ByteArray_readMultiByte(array, length, charSet);
        EXPECT_TRUE(read->equalsUTF16(c.text.data(), static_cast<int32_t>(c.text.size()))) << c.charSet;
        EXPECT_EQ(buffer.position(), length) << c.charSet;

        // The same round trip again through the object streams, over a buffer of their own. The
        // bytes must equal those of ByteArray, so data written by one can be read by the other.
        mvmplus::ByteArrayBuffer streamed(toplevel);
        mvmplus::AmfSerializer writer(toplevel, &streamed);
        native::ObjectOutput_writeMultiByte(mvmplus::ObjectOutputObject::create(toplevel, &writer), text, charSet);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(streamed.data()), streamed.length()), c.bytes)
            << c.charSet << " through ObjectOutput";
        streamed.setPosition(0);
        mvmplus::AmfDeserializer reader(toplevel, &streamed);
        read
            = native::ObjectInput_readMultiByte(mvmplus::ObjectInputObject::create(toplevel, &reader), length, charSet);
        EXPECT_TRUE(read->equalsUTF16(c.text.data(), static_cast<int32_t>(c.text.size())))
            << c.charSet << " through ObjectInput";
        // The whole text must be consumed, so that a value following it in the stream would be
        // read from the right place.
        EXPECT_EQ(streamed.position(), length);
    }
}

// The automation configuration is the runtime globals' text, "" while there is none; the device
// configuration reads null and keeps nothing.
TEST_F(ToplevelOfPlayerWithGlobals, TheAutomationConfigurationIsTheGlobalsText)
{
    namespace native = mvmplus::api::native;
    auto* configuration
        = static_cast<ConfigurationClass*>(toplevel->apiClass(mvmplus::api::ClassNumber::Configuration));
    // Calls the getter anew each time, so each check sees the globals' text of that moment. The
    // text is copied into a string before the temporary buffer goes away.
    auto read = [&] {
        mvmplus::Utf8StringBuffer text(native::Configuration_static_testAutomationConfiguration_get(configuration));
        return std::string(text.data(), static_cast<size_t>(text.length()));
    };
    EXPECT_EQ(read(), "");
    CTGlobals::instance()->setTestAutomationConfiguration("steps=3");
    EXPECT_EQ(read(), "steps=3");
    // Puts the process-wide text back to empty, its state at the start of the test.
    CTGlobals::instance()->setTestAutomationConfiguration("");
    native::Configuration_static_deviceConfiguration_set(configuration, core->newStringUTF8("phone", -1));
    EXPECT_EQ(native::Configuration_static_deviceConfiguration_get(configuration), nullptr);
}

// A core starts on a collector that collects at every allocation: whatever its start has made is
// reachable from a root before the next allocation (the network monitors' two lists were not, so
// the first was freed while the second was made).
TEST(PlayerCoreStart, SurvivesACollectionAtEveryAllocation)
{
    // Declared first so that the collector is destroyed after the player and the core that use it.
    tbgc::test::GCFixture greedy { tbgc::GCConfig { .mode = 2 } };
    ASyncManager registry;
    test::TracingPlayer player(&registry, greedy.gc, nullptr);
    auto core = std::make_unique<PlayerMvmCore>(&player, false, apiLibrary());
    PlayerToplevel* toplevel = core->createPlayerToplevel();
    mvmplus::ClassClosure* objects = toplevel->builtinClass(mvmplus::kClassObject);
    Atom argv[1] = { objects->toAtom() };
    EXPECT_TRUE(objects->isInstance(objects->construct(0, argv)));
    // One more explicit collection once the start is over. Constructing again afterwards shows
    // that the class and what it needs to make instances are still intact, not just that the start
    // itself got through.
    greedy.gc->collect();
    EXPECT_TRUE(objects->isInstance(objects->construct(0, argv)));
}

} // namespace
} // namespace tapestry
