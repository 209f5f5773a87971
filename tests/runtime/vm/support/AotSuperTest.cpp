/*
 * Tests reading, writing and calling members through super. The base to search comes from the
 * method whose frame is passed, not from the receiver, so a frame for TypeError's initialiser
 * makes Error the starting point. One TypeError instance made by the fixture serves as receiver
 * throughout.
 */
#include "runtime/vm/support/AotSuper.h"

#include "runtime/vm/core/VTable.h"
#include "tests/runtime/vm/support/SupportTestSupport.h"

namespace mvmplus::test {
namespace {

// A method of TypeError (its instance initialiser) reaching Error's members through super.
class AotSuperTest : public CompiledSupportTest {
protected:
    AotSuperTest()
        : typeErrorFrame(core, toplevel->builtinClass(kClassTypeError)->ivtable()->init())
    {
        // construct() leaves the receiver out of its count: argc is 1 although argv holds two
        // words, and "first" becomes the message.
        Atom argv[2] = { nullObjectAtom, string("first") };
        error = toplevel->builtinClass(kClassTypeError)->construct(1, argv);
        // Slot 41 is clear of slots 30 to 39, which the fixture's object makers recycle.
        f.rooted[41] = atomObject(error);
    }

    MethodFrame typeErrorFrame;
    Atom error = undefinedAtom;
};

TEST_F(AotSuperTest, SlotsOfTheBaseAreReadAndWritten)
{
    Multiname message = publicName("message");
    EXPECT_EQ(aotGetSuper(&typeErrorFrame, &message, error), string("first"));
    aotSetSuper(&typeErrorFrame, &message, error, string("second"));
    EXPECT_EQ(aotGetSuper(&typeErrorFrame, &message, error), string("second"));
    // An ordinary read sees the new value too, so super reached the instance's own slot and not a
    // copy.
    EXPECT_EQ(toplevel->getPublicProperty(error, "message"), string("second"));
}

TEST_F(AotSuperTest, MissingAndUncallableMembersRaiseTheirErrors)
{
    Multiname missing = publicName("missing");
    Multiname message = publicName("message");
    Atom argv[1] = { error };
    auto referenceError = [](int32_t id) { return std::make_pair(id, uint32_t(kClassReferenceError)); };
    // The id tells which operation missed: 1069 for a read, 1056 for a write and 1070 for a call.
    EXPECT_EQ(raised([&] { aotGetSuper(&typeErrorFrame, &missing, error); }), referenceError(1069));
    EXPECT_EQ(raised([&] { aotSetSuper(&typeErrorFrame, &missing, error, integerAtom(1)); }), referenceError(1056));
    EXPECT_EQ(raised([&] { aotCallSuper(&typeErrorFrame, &missing, 1, argv); }), referenceError(1070));
    EXPECT_EQ(raised([&] { aotCallSuper(&typeErrorFrame, &message, 1, argv); }),
        std::make_pair(1006, uint32_t(kClassTypeError)))
        << "a slot that holds no function";
}

} // namespace
} // namespace mvmplus::test
