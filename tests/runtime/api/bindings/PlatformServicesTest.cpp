// The platform's small services as script sees them on this device: drag and drop is inert but
// still checks its required arguments, and the microphone lookups find no microphone.

#include "generated/api/ApiLibrary/Ids/Microphone.h"
#include "generated/api/ApiLibrary/Ids/NativeDragManager.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

class PlatformServices : public test::PlayerCoreTest {
protected:
    Atom classAtom(uint32_t number) { return toplevel->apiClass(number)->toAtom(); }
};

TEST_F(PlatformServices, DragAndDropIsInertButChecksRequiredArguments)
{
    Atom drag = classAtom(ids::NativeDragManager);
    EXPECT_EQ(get(drag, "isSupported"), mvmplus::falseAtom);
    EXPECT_EQ(get(drag, "isDragging"), mvmplus::falseAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(get(drag, "dragInitiator")));
    toplevel->setPublicProperty(drag, "dropAction", stringAtom("copy"));
    EXPECT_EQ(text(get(drag, "dropAction")), "none");

    mvmplus::Exception* thrown
        = thrownBy([&] { callStatic(ids::NativeDragManager, "acceptDragDrop", { mvmplus::nullObjectAtom }); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));

    thrown = thrownBy([&] {
        callStatic(ids::NativeDragManager, "doDrag", { mvmplus::nullObjectAtom, mvmplus::nullObjectAtom });
    });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
}

TEST_F(PlatformServices, MicrophoneLookupsFindNoMicrophone)
{
    Atom microphone = classAtom(ids::Microphone);
    EXPECT_EQ(get(microphone, "isSupported"), mvmplus::trueAtom);
    Atom names = get(microphone, "names");
    ASSERT_TRUE(mvmplus::atomIsObject(names));
    EXPECT_EQ(number(names, "length"), 0);
    EXPECT_TRUE(mvmplus::atomIsNull(callStatic(ids::Microphone, "getMicrophone", {})));
    for (int32_t version : { 54, 55 }) {
        player.setApiVersion(version);
        EXPECT_TRUE(mvmplus::atomIsNull(callStatic(ids::Microphone, "getEnhancedMicrophone", {}))) << version;
    }
}

} // namespace
} // namespace tapestry
