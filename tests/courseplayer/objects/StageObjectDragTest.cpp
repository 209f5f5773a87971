// Dragging stage objects on a slide: arming by a press, the drag on the slide's drag layer, the
// target chosen each frame by the overlap of drop zones, the release onto a target or back into the
// container, and the drop zones themselves (cut by the objects above a target, empty when too big).

#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <string>
#include <utility>
#include <vector>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Seen = std::vector<std::pair<Atom, std::string>>;
namespace N = mvmplus::courseplayer::ClassNumber;

// object() adds one shared listener for these types to the object it makes, so a test sees the
// events of item and target in one list, in the order they were dispatched.
constexpr std::initializer_list<const char*> kDragEvents
    = { "ondragstart", "ondragend", "ondragover", "ondragout", "ondragconnect", "ondragdisconnect" };

// Objects sit on a slide under a stage node, and the tests play the mouse by hand: they store a
// pointer position in the player and dispatch the event that would follow. A press on the click
// area arms the drag, a mouseMove and a frame on the stage carry it on, and a mouseUp on the stage
// ends it. Order matters, because the events are built without a position and pointer() has to
// have stored it before.
class StageObjectDragTest : public SlideTest {
protected:
    StageObjectDragTest()
    {
        s = slide("<slide id='s1' width='720' height='540'/>");
        stageNode = StageObject::create(toplevel, &displayList);
        call(stageNode->toAtom(), "addChild", { s });
        keeper = eventKeeper();
    }
    // The two flags are statics of a course class, not fields of an object, so a test that stops
    // in mid-drag would otherwise leave them set.
    ~StageObjectDragTest() override
    {
        setStatic("MouseDown", mvmplus::falseAtom);
        setStatic("Dragging", mvmplus::falseAtom);
    }

    Atom object(const std::string& attributes, const std::string& dragdrop = "")
    {
        Atom record = data(N::qdObjText,
            "<textfield id='o" + std::to_string(++made) + "' xscale='100' yscale='100' alpha='100' " + attributes + ">"
                + dragdrop + "</textfield>");
        Atom o = makeCourse(N::qxStageObject, { handler, s, record, s });
        // In the slide's object list, as its factory puts it there.
        if (get(s, "m_arrObjects") == mvmplus::nullObjectAtom)
            set(s, "m_arrObjects", array({}));
        set(o, "ObjectIndex", get(get(s, "m_arrObjects"), "length"));
        // ObjectIndex was read from the length before this push, so it equals the object's
        // position in the list; pushing first would make it one too high.
        call(get(s, "m_arrObjects"), "push", { o });
        call(o, "ShowObject",
            { stringAtom("appear"), num(0), num(0), stringAtom(""), mvmplus::falseAtom, mvmplus::nullObjectAtom });
        // The redraw builds the click area that press() needs as the target of its mouseDown.
        call(o, "Redraw");
        for (const char* type : kDragEvents)
            call(o, "addEventListener", { stringAtom(type), get(keeper, "listener") });
        return o;
    }
    static std::string at(int x, int y, int w, int h)
    {
        return "xpos='" + std::to_string(x) + "' ypos='" + std::to_string(y) + "' width='" + std::to_string(w)
            + "' height='" + std::to_string(h) + "'";
    }
    // An item of drop id "a" (and drag-over id "b"); a target taking "a" and reporting "b".
    Atom item(int x, int y, const std::string& extra = "")
    {
        return object(at(x, y, 20, 20),
            "<dragdrop dragenabled='true' snapx='0' snapy='0' " + extra
                + "><dragdropids><id>a</id></dragdropids><dragoverids><id>b</id></dragoverids></dragdrop>");
    }
    Atom target(int x, int y, bool drop = true, const std::string& type = "snap")
    {
        // With drop false the target still has dragoverenabled, so it can be hovered but takes no
        // item. The snap of 10 puts a dropped item at the target's corner plus 10: at (110, 110)
        // for a target at (100, 100).
        return object(at(x, y, 60, 60),
            std::string("<dragdrop dropenabled='") + (drop ? "true" : "false") + "' dragoverenabled='true' droptype='"
                + type + "' snapx='10' snapy='10'><dragdropids><id>a</id></dragdropids>"
                + "<dragoverids><id>b</id></dragoverids></dragdrop>");
    }

    Atom stage() { return stageNode->toAtom(); }
    void pointer(double x, double y)
    {
        // The player keeps the pointer in twips, 20 to a pixel: x 405 is stored as 8100.
        player.pointerSettings().stageX = static_cast<int32_t>(x * 20);
        player.pointerSettings().stageY = static_cast<int32_t>(y * 20);
    }
    void send(Atom target, const char* type)
    {
        call(target, "dispatchEvent",
            { construct(mvmplus::api::ClassNumber::MouseEvent, { stringAtom(type), mvmplus::falseAtom }) });
    }
    void press(Atom o, double x, double y)
    {
        pointer(x, y);
        send(get(o, "ClickArea"), "mouseDown");
    }
    // The pointer moved to (x, y), then one frame.
    void moveTo(double x, double y)
    {
        // The position is stored first because neither event carries it. Both events are needed:
        // the mouseMove reaches the listener that the press added, and the target under the item
        // is chosen by the frame.
        pointer(x, y);
        send(stage(), "mouseMove");
        dispatch(stage(), "enterFrame");
    }
    void release() { send(stage(), "mouseUp"); }
    void drag(Atom o, std::pair<double, double> from, std::pair<double, double> to)
    {
        press(o, from.first, from.second);
        moveTo(to.first, to.second);
        release();
    }
    // Reading also empties the list, so a test can call this to drop the events of a step it does
    // not check, and the next call reports the later ones alone.
    Seen seen()
    {
        Seen out;
        for (Atom e : kept(keeper))
            out.push_back({ get(e, "target"), text(get(e, "type")) });
        set(keeper, "events", array({}));
        return out;
    }
    std::pair<double, double> xy(Atom o) { return { number(o, "x"), number(o, "y") }; }
    Atom dragLayer() { return get(s, "m_spDragLayer"); }

    testing::TestRasterHost rasterHost;
    // Takes the address of rasterHost, which is therefore declared above it: members are built in
    // this order and destroyed in reverse.
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    Atom s = mvmplus::nullObjectAtom;
    Atom keeper = mvmplus::nullObjectAtom;
    int made = 0;
};

TEST_F(StageObjectDragTest, APressWithoutMovementStartsNoDragAndLeavesNoListeners)
{
    Atom i = item(300, 300);
    press(i, 310, 310);
    // The press adds the stage listener, but the drag itself waits for a movement; the release has
    // to take the listener away again even though no drag began.
    EXPECT_TRUE(listens(stage(), "mouseMove")) << "armed";
    release();
    EXPECT_FALSE(listens(stage(), "mouseMove"));
    EXPECT_FALSE(listens(stage(), "enterFrame"));
    EXPECT_FALSE(flag(i, "IsDragging"));
    EXPECT_EQ(seen(), Seen {});
    EXPECT_EQ(xy(i), (std::pair<double, double> { 300, 300 }));
}

TEST_F(StageObjectDragTest, TheItemRidesTheDragLayerWithItsGrabOffsetAndComesBackAtTheRelease)
{
    Atom i = item(300, 300);
    press(i, 305, 308);
    moveTo(405, 358);
    EXPECT_TRUE(flag(i, "IsDragging"));
    EXPECT_TRUE(flag(courseClass(N::qxUtils)->toAtom(), "Dragging"));
    EXPECT_EQ(get(i, "parent"), dragLayer());
    // The item was grabbed 5 and 8 pixels inside its corner, and this offset is kept: (405, 358)
    // less (5, 8) gives (400, 350).
    EXPECT_EQ(xy(i), (std::pair<double, double> { 400, 350 }));
    EXPECT_TRUE(listens(stage(), "enterFrame"));
    Atom zone = get(i, "m_bitDropZone");
    ASSERT_NE(zone, mvmplus::nullObjectAtom);
    EXPECT_EQ(get(zone, "parent"), i) << "the zone rides on the item";
    call(i, "StartObjectDrag");
    EXPECT_EQ(seen(), (Seen { { i, "ondragstart" } })) << "a second start changes nothing";
    release();
    // No target lies under the item and it has no dragreturn, so the release moves it from the
    // drag layer back into a container at the place it had reached.
    EXPECT_FALSE(flag(i, "IsDragging"));
    EXPECT_FALSE(listens(stage(), "enterFrame"));
    EXPECT_NE(get(i, "parent"), dragLayer());
    EXPECT_EQ(xy(i), (std::pair<double, double> { 400, 350 })) << "left where released";
    EXPECT_EQ(get(i, "m_bitDropZone"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(zone, "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(seen(), (Seen { { i, "ondragend" } }));
}

TEST_F(StageObjectDragTest, ASingleDropTargetSendsItsItemHomeBeforeTheNewOneConnects)
{
    Atom t = target(100, 100);
    Atom first = item(400, 400);
    Atom second = item(300, 300);
    drag(first, { 405, 405 }, { 125, 125 });
    EXPECT_EQ(get(first, "m_oDragConnected"), t);
    EXPECT_EQ(text(get(first, "DropTargetId")), text(get(t, "Id")));
    EXPECT_EQ(xy(first), (std::pair<double, double> { 110, 110 })) << "snapped";
    EXPECT_NE(get(first, "parent"), dragLayer());
    seen();

    drag(second, { 305, 305 }, { 130, 130 });
    // The item matches the target for dragging over, so the hover is reported on both too.
    Seen expected { { second, "ondragstart" }, { second, "ondragover" }, { t, "ondragover" },
        { first, "ondragdisconnect" }, { t, "ondragconnect" }, { second, "ondragend" }, { second, "ondragconnect" } };
    // The target holds a single item, so the drop of second first releases the old one, which is
    // told so before the target reports its new connection. The ondragend of second comes before
    // its own ondragconnect.
    EXPECT_EQ(seen(), expected);
    EXPECT_EQ(xy(first), (std::pair<double, double> { 400, 400 })) << "back at its start";
    EXPECT_EQ(xy(second), (std::pair<double, double> { 110, 110 }));
    EXPECT_EQ(call(t, "GetLastDragItem"), second);
    EXPECT_FALSE(flag(first, "DragConnected"));
}

TEST_F(StageObjectDragTest, TheTargetConnectsBeforeTheItemAndDisconnectsBeforeIt)
{
    Atom t = target(100, 100);
    Atom i = item(400, 400);
    drag(i, { 405, 405 }, { 125, 125 });
    Seen dropped = seen();
    // The start and the two hover events come first; the assertion guards the iterator arithmetic
    // below, which would run past the end of a shorter list.
    ASSERT_EQ(dropped.size(), 6u);
    EXPECT_EQ(Seen(dropped.begin() + 3, dropped.end()),
        (Seen { { t, "ondragconnect" }, { i, "ondragend" }, { i, "ondragconnect" } }));

    press(i, 115, 115);
    moveTo(400, 300);
    EXPECT_EQ(seen(), (Seen { { t, "ondragdisconnect" }, { i, "ondragdisconnect" }, { i, "ondragstart" } }));
    EXPECT_EQ(number(t, "DragConnectedCount"), 0);
    release();
}

TEST_F(StageObjectDragTest, AStillPointerRepeatsNothingAndLeavingReportsOnce)
{
    Atom t = target(100, 100);
    Atom i = item(400, 400);
    press(i, 405, 405);
    moveTo(125, 125);
    // Frames with an unmoved pointer choose the target afresh; the hover is reported when that
    // choice changes, not on each frame.
    for (int k = 0; k < 3; ++k)
        dispatch(stage(), "enterFrame");
    moveTo(130, 128); // still over the same target
    EXPECT_EQ(seen(), (Seen { { i, "ondragstart" }, { i, "ondragover" }, { t, "ondragover" } }));
    EXPECT_EQ(text(get(i, "DragOverId")), text(get(t, "Id")));
    moveTo(500, 500);
    EXPECT_EQ(seen(), (Seen { { i, "ondragout" }, { t, "ondragout" } }));
    EXPECT_EQ(text(get(i, "DragOverId")), "");
    release();
}

TEST_F(StageObjectDragTest, EqualOverlapsPickTheEarlierCandidate)
{
    Atom left = target(100, 100);
    Atom right = target(160, 100);
    Atom i = item(400, 400);
    press(i, 400, 400);
    moveTo(150, 120); // the item spans x 150 to 170, ten pixels on each target
    EXPECT_EQ(get(i, "m_oDragOver"), left);
    // The item now spans 152 to 172: 8 columns lie on the left target and 12 on the right.
    moveTo(152, 120);
    EXPECT_EQ(get(i, "m_oDragOver"), right) << "more of it on the right one now";
    release();
}

TEST_F(StageObjectDragTest, ReleasedOverATargetThatTakesNoDropsIsReleasedOverNone)
{
    Atom t = target(100, 100, false);
    Atom i = item(400, 400);
    Atom other = item(600, 400);
    press(i, 400, 400);
    moveTo(120, 120);
    release();
    // The target reports the hover; the item's "ondragout" at the release needs no drag-over match.
    EXPECT_EQ(seen(),
        (Seen { { i, "ondragstart" }, { i, "ondragover" }, { t, "ondragover" }, { i, "ondragout" }, { t, "ondragout" },
            { i, "ondragend" } }));
    EXPECT_EQ(get(i, "m_oDragConnected"), mvmplus::nullObjectAtom);
    EXPECT_EQ(xy(i), (std::pair<double, double> { 120, 120 }));
    Atom parent = get(i, "parent");
    EXPECT_EQ(number(parent, "numChildren") - 1, mvmplus::atomToNumber(call(parent, "getChildIndex", { i })))
        << "on top of the others";
    EXPECT_NE(get(other, "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(call(t, "GetLastDragItem"), mvmplus::nullObjectAtom);
}

TEST_F(StageObjectDragTest, ReleasedOverNothingItReturnsOrStaysInsideTheSlide)
{
    Atom back = item(400, 400, "dragreturn='true'");
    drag(back, { 400, 400 }, { 200, 200 });
    EXPECT_EQ(xy(back), (std::pair<double, double> { 400, 400 }));

    struct Case {
        double x, y;
        std::pair<double, double> expected;
    };
    // Kept inside by its bounds, which still hold the drop zone's border of one pixel.
    for (const Case& c : { Case { 715, 100, { 699, 100 } }, Case { 100, 535, { 100, 519 } },
             Case { -10, -30, { 0, 0 } }, Case { 710, 530, { 699, 519 } } }) {
        // A 20 pixel item fits up to 720 - 20 - 1 = 699 across and 540 - 20 - 1 = 519 down; the
        // extra pixel is the border of the drop zone, while at the left and top the limit is 0.
        Atom i = item(300, 300);
        drag(i, { 300, 300 }, { c.x, c.y });
        EXPECT_EQ(xy(i), c.expected) << c.x << ", " << c.y;
    }
}

TEST_F(StageObjectDragTest, ATargetsZoneLeavesOutWhatCoversIt)
{
    Atom t = target(100, 100);
    // Covers the right half of the target, drawn above it.
    object(at(130, 100, 30, 60) + " depth='50'");
    Atom i = item(400, 400);
    press(i, 400, 400);
    moveTo(138, 120); // wholly over the covered half
    EXPECT_EQ(get(i, "m_oDragOver"), mvmplus::nullObjectAtom);
    // The item spans 105 to 125 here, all of it on the uncovered half that ends at 130.
    moveTo(105, 120);
    EXPECT_EQ(get(i, "m_oDragOver"), t);
    release();
}

TEST_F(StageObjectDragTest, NoTargetTakesAnythingWhileAModalLayerIsOpen)
{
    target(100, 100);
    Atom i = item(400, 400);
    call(s, "IncrementModalCount");
    press(i, 400, 400);
    // The item would lie wholly over the target, 120 to 140 within 100 to 160, so it is the raised
    // count that keeps m_oDragOver null.
    moveTo(120, 120);
    EXPECT_EQ(get(i, "m_oDragOver"), mvmplus::nullObjectAtom);
    release();
    call(s, "DecrementModalCount");
}

TEST_F(StageObjectDragTest, ZonesWithoutAreasOrBeyondTheBitmapLimitsStayEmpty)
{
    Atom t = target(100, 100);
    Atom bare = item(400, 400);
    set(bare, "m_spClickArea", mvmplus::nullObjectAtom);
    // Without a click area there is nothing to draw the zone from: a zone object is still created,
    // but it is not put on the item, and its overlap with a target counts as 0.
    call(bare, "BuildDragDropZone", { mvmplus::trueAtom });
    Atom zone = get(bare, "m_bitDropZone");
    ASSERT_NE(zone, mvmplus::nullObjectAtom);
    EXPECT_EQ(get(zone, "parent"), mvmplus::nullObjectAtom);
    call(t, "BuildDragDropZone", { mvmplus::falseAtom });
    EXPECT_EQ(mvmplus::atomToNumber(call(bare, "CheckDropCollision", { t })), 0);

    // Drops the lines traced so far, so that the last line read below comes from the oversized
    // zone.
    traces();
    Atom huge
        = object(at(0, 0, 9000, 9000), "<dragdrop dragenabled='true'><dragdropids><id>a</id></dragdropids></dragdrop>");
    call(huge, "BuildDragDropZone", { mvmplus::trueAtom });
    EXPECT_EQ(get(get(huge, "m_bitDropZone"), "bitmapData"), mvmplus::nullObjectAtom);
    std::vector<std::string> lines = traces();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("drop zone"), std::string::npos) << lines.back();
}

} // namespace
} // namespace tapestry::test
