// The object-container contract: which engine classes are containers (the handler, scenes, slide
// draws, slide bases, the presenter video and the grouping stage objects, and no other engine
// sprite), the engine objects its members take, and the broadcasts that descend into containers only.

#include "generated/courseplayer/controls/Ids/qxSmoothDroplist.h"
#include "generated/courseplayer/controls/Ids/qxSmoothScrollArea.h"
#include "generated/courseplayer/controls/Ids/qxSmoothSequenceControl.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxScene.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSlideDraw.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/media/Ids/qxPresenterVideo.h"
#include "generated/courseplayer/objects/Ids/qxExpandingLabel.h"
#include "generated/courseplayer/objects/Ids/qxObjectGroup.h"
#include "generated/courseplayer/objects/Ids/qxStateObject.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "tests/courseplayer/triggers/TriggerTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// Checks object containers from three sides: by type, through their add, remove and lookup calls,
// and by how far a broadcast travels. The constructor sets up the course first, because the type
// lookups and the objects built under the shared handler rely on it. Behaviour is mostly read from
// the trace log; reading it also empties it, so each check sees only what ran since the last read.
class Containers : public test::TriggerTest {
protected:
    Containers() { makeCourse(); }
    // Compares the traits of the two classes' instances, not those of the class objects, so the
    // answer is what an instance would give. Interfaces are looked up by class number just as
    // classes are.
    bool isA(uint32_t number, uint32_t interface)
    {
        return courseClass(number)->ivtable()->traits()->isSubtypeOf(courseClass(interface)->ivtable()->traits());
    }
};

TEST_F(Containers, TheHandlerScenesDrawsSlidesPresenterAndGroupsAreContainersAndNoOtherSprite)
{
    struct Case {
        uint32_t number;
        const char* name;
        bool container;
    };
    // The false rows matter as much as the true ones: the three sprites and the plain object type
    // would catch the container interface being put on a shared base, which would turn all its
    // subclasses into containers.
    const Case cases[] = {
        { N::qxActionHandler, "qxActionHandler", true },
        { N::qxScene, "qxScene", true },
        { N::qxSlideDraw, "qxSlideDraw", true },
        { N::qxSlideBase, "qxSlideBase", true },
        { N::qxSlide, "qxSlide", true },
        { N::qxSlideLayer, "qxSlideLayer", true },
        { N::qxPresenterVideo, "qxPresenterVideo", true },
        { N::qxStateObject, "qxStateObject", true },
        { N::qxExpandingLabel, "qxExpandingLabel", true },
        { N::qxSmoothScrollArea, "qxSmoothScrollArea", true },
        { N::qxObjectGroup, "qxObjectGroup", true },
        { N::qxSmoothSequenceControl, "qxSmoothSequenceControl", true },
        { N::qxSmoothDroplist, "qxSmoothDroplist", true },
        { N::qxObjectSprite, "qxObjectSprite", false },
        { N::qxStageObject, "qxStageObject", false },
        { N::qxText, "qxText", false },
        { N::qxObject, "qxObject", false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isA(c.number, N::qxIObjectContainer), c.container) << c.name;
        // Holds for the false rows too, which shows that their failed container check comes from
        // the missing interface and not from a type lookup that finds nothing.
        EXPECT_TRUE(isA(c.number, N::qxIObject)) << c.name << " stays an engine object";
    }
}

TEST_F(Containers, MembersTakeEngineObjectsAndTheHandlerHasNoDisplay)
{
    Atom g = group(handler, "<objgroup id='g'/>");
    // Built under the handler, not under the group, so the group finds it by reference only
    // because of the add that follows.
    Atom child = object(handler, "<object id='c'/>");
    call(g, "AddChildObject", { child });
    EXPECT_EQ(call(g, "GetObjectByReference", { stringAtom("c"), mvmplus::trueAtom }), child);
    call(g, "RemoveChildObject", { child });
    EXPECT_EQ(call(g, "GetObjectByReference", { stringAtom("c"), mvmplus::falseAtom }), mvmplus::nullObjectAtom);

    // A value that is no engine object is refused at the call, whichever container takes it.
    for (Atom container : { g, handler }) {
        for (const char* member : { "AddChildObject", "RemoveChildObject", "AddToStage" }) {
            // The call runs inside the lambda so that the exception can be caught and its class
            // checked; six combinations are tried, two containers by three members.
            mvmplus::Exception* thrown = thrownBy([&] { call(container, member, { plainObject() }); });
            EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError)) << member;
        }
    }

    // The handler holds children but no display: a null container and rectangle, the default flag.
    traces();
    EXPECT_EQ(call(handler, "GetContainer"), mvmplus::nullObjectAtom);
    EXPECT_EQ(call(handler, "GetRect"), mvmplus::nullObjectAtom);
    // One line for two calls: asking the handler for its container is silent, while asking for its
    // rectangle gives null and leaves an error.
    EXPECT_EQ(traces(), (Strings { "ERROR: INVALID METHOD CALL - qxActionHandler::GetRect" }));
    EXPECT_NE(call(g, "GetContainer"), mvmplus::nullObjectAtom) << "a group's children go into its own display";
}

// A "_children" broadcast goes down through containers only: the children of an engine sprite that
// is not a container are not reached, though the sprite itself is.
TEST_F(Containers, ChildrenBroadcastsStopAtObjectsThatAreNoContainers)
{
    Atom root = group(handler,
        "<objgroup id='root'><events><onrelease><actions><exe_actiongroup id='_children.group1'/>"
        "</actions></onrelease></events></objgroup>");
    const char* probe
        = "<actiongroups><g id='group1'><actions><exe_actiongroup id='probe'/></actions></g></actiongroups>";
    Atom sprite = object(root, (std::string("<object id='S'>") + probe + "</object>").c_str());
    // T carries the same group1 as the others, so its absence from the result can only mean that
    // the broadcast never got to it.
    object(sprite, (std::string("<object id='T'>") + probe + "</object>").c_str());
    Atom inner = group(root, (std::string("<objgroup id='G'>") + probe + "</objgroup>").c_str());
    object(inner, (std::string("<object id='U'>") + probe + "</object>").c_str());
    fire(root, "onrelease");
    Strings lines = traces();
    // The order in which children are visited is not under test, so the lines are sorted, and the
    // expected list has to be written in sorted order as well.
    std::sort(lines.begin(), lines.end());
    // S runs its group but root.S.T is missing, while G passes the broadcast on to U.
    EXPECT_EQ(lines, (Strings { ran("probe", "root.G"), ran("probe", "root.G.U"), ran("probe", "root.S") }));
}

} // namespace
} // namespace tapestry
