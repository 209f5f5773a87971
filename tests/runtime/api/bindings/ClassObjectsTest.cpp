// The class objects of the native API classes: a prototype made with the class object that is not an
// instance of the class, the class's text, and class-level state kept per toplevel (NetConnection's
// encoding, Capabilities' provider).

#include "generated/api/ApiLibrary/Ids/Capabilities.h"
#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/StyleSheet.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/CapabilitiesClass.h"
#include "runtime/api/natives/NetConnectionClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

// Reads the native class objects both as C++ objects and through script-visible properties,
// starting from the number that apiClass turns into a class object. The second and third tests
// build another toplevel on the same core, which tells state kept by one class object from state
// the whole core would share. Each test gets its toplevel, core and player from the fixture.
class ClassObjects : public test::PlayerCoreTest { };

TEST_F(ClassObjects, PrototypeIsNoInstanceAndTheClassPrintsItsName)
{
    const std::pair<uint32_t, const char*> classes[] = {
        { ids::NetConnection, "[class NetConnection]" },
        { ids::StyleSheet, "[class StyleSheet]" },
        { ids::Capabilities, "[class Capabilities]" },
    };
    for (const auto& [number, printed] : classes) {
        mvmplus::ClassClosure* cls = toplevel->apiClass(number);
        mvmplus::BaseObject* prototype = cls->prototype();
        ASSERT_NE(prototype, nullptr) << printed;
        // Its chain ends at Object's prototype (through the base class's prototype the VM links in).
        mvmplus::BaseObject* last = prototype;
        // Stops at the object without a delegate. A prototype that was never linked would stay its
        // own last object and fail the comparison below.
        while (last->delegate())
            last = last->delegate();
        EXPECT_EQ(last, toplevel->objectClass()->prototype()) << printed;
        EXPECT_FALSE(cls->isInstance(prototype->toAtom())) << printed;
        EXPECT_EQ(text(cls->toAtom()), printed);
    }
}

TEST_F(ClassObjects, NetConnectionDefaultEncodingIsThreeInEveryToplevelUntilSet)
{
    Atom encoding = get(toplevel->apiClass(ids::NetConnection)->toAtom(), "defaultObjectEncoding");
    EXPECT_EQ(mvmplus::atomToNumber(encoding), 3);
    // The second toplevel is made only after this write, so reading 3 there shows that 7 stayed
    // with this toplevel's class object.
    toplevel->setPublicProperty(
        toplevel->apiClass(ids::NetConnection)->toAtom(), "defaultObjectEncoding", mvmplus::intAtom(core.get(), 7));
    EXPECT_EQ(number(toplevel->apiClass(ids::NetConnection)->toAtom(), "defaultObjectEncoding"), 7);

    PlayerToplevel* other = core->createPlayerToplevel();
    EXPECT_EQ(mvmplus::atomToNumber(
                  other->getPublicProperty(other->apiClass(ids::NetConnection)->toAtom(), "defaultObjectEncoding")),
        3);
}

TEST_F(ClassObjects, CapabilitiesHoldsOneProviderPerToplevelThatAnswersThePlayersTouchScreen)
{
    // The cast gives null when the registered class object has another C++ type, so the assertion
    // has to come before provider() is called.
    auto* capabilities = dynamic_cast<CapabilitiesClass*>(toplevel->apiClass(ids::Capabilities));
    ASSERT_NE(capabilities, nullptr);
    ASSERT_NE(capabilities->provider(), nullptr);
    PlayerToplevel* other = core->createPlayerToplevel();
    auto* second = dynamic_cast<CapabilitiesClass*>(other->apiClass(ids::Capabilities));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->provider(), capabilities->provider());

    Atom cls = capabilities->toAtom();
    makeRemoteContext();
    // 7 is outside the three named kinds and must fall back to "none", as 0 does.
    for (const auto& [kind, name] : { std::pair { 0, "none" }, { 1, "finger" }, { 2, "stylus" }, { 7, "none" } }) {
        // The field changes between reads of the same class atom, so an answer remembered from an
        // earlier pass would fail: after 1 gives "finger", 2 must give "stylus".
        player.touchScreen = kind;
        EXPECT_EQ(text(get(cls, "touchscreenType")), name) << kind;
    }
    EXPECT_EQ(get(cls, "hasPrinting"), mvmplus::falseAtom);
    EXPECT_EQ(number(cls, "_internal"), 0);
    EXPECT_EQ(
        callStatic(ids::Capabilities, "hasMultiChannelAudio", { stringAtom("DolbyDigital") }), mvmplus::falseAtom);
    // The property reads are finished, so the construction below runs with no current security
    // context.
    player.securityContexts().setCurrent(nullptr);
    // Nothing constructs it.
    EXPECT_EQ(errorIdOf(thrownBy([&] { construct(ids::Capabilities); })), mvmplus::kErrorClassCannotBeInstantiated);
}

} // namespace
} // namespace tapestry
