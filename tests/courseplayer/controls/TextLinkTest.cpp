// A text link: the link events its click area's pointer events become, the hover changes held
// back while the button is down, and the hot areas and hover shape of newer course data.

#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/controls/Ids/qxTextLink.h"
#include "generated/courseplayer/model/Ids/qdLink.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Sends pointer events to a link's click area or to the stage and checks which link triggers the
// owning text object sends in turn. Pointer state is split in two: the events themselves, and the
// class static MouseDown, which the tests set by hand.
class TextLinkTest : public SlideTest {
protected:
    TextLinkTest()
    {
        stageNode = StageObject::create(toplevel, &displayList);
        Atom base = slideBase("<slide id='s1' width='720' height='540'/>");
        call(stage(), "addChild", { base });
        // The text object that owns the links: it turns each link event into its link trigger.
        holder = makeCourse(N::qxText,
            { handler, base,
                data(N::qdObjText,
                    "<textfield id='t1' xscale='100' yscale='100' alpha='100' width='100' height='40'>"
                    "<data><textdata type='emftext'/></data></textfield>"),
                base });
        call(base, "addChild", { holder });
        owner = holder;
        // One keeper listens for all five trigger types, so the order between different types is
        // kept.
        keeper = eventKeeper();
        for (const char* type :
            { "onlinkpress", "onlinkrelease", "onlinkreleaseoutside", "onlinkrollover", "onlinkrollout" })
            call(holder, "addEventListener", { stringAtom(type), get(keeper, "listener") });
    }
    // The link triggers the text object sent since the last `forget`, in order.
    std::vector<std::string> reported()
    {
        // Starts at the `seen` mark and leaves the keeper untouched, so calling it twice gives the
        // same answer until `forget` moves the mark.
        std::vector<std::string> out;
        std::vector<Atom> all = kept(keeper);
        for (size_t i = seen; i < all.size(); ++i)
            out.push_back(text(get(all[i], "type")));
        return out;
    }
    void forget() { seen = kept(keeper).size(); }
    // MouseDown and XMLVersion belong to classes, not to a link, so they would carry over into the
    // next test if they were not put back to false and 2.
    ~TextLinkTest() override
    {
        setStatic("MouseDown", mvmplus::falseAtom);
        setStatic("XMLVersion", num(2));
    }
    // The link is told its owner when it is made and is added to the holder afterwards; here both
    // are the same text object.
    Atom link(const std::string& xml)
    {
        Atom made = makeCourse(N::qxTextLink, { handler, data(N::qdLink, xml), owner, mvmplus::falseAtom });
        call(holder, "addChild", { made });
        return made;
    }
    Atom area(Atom l) { return get(l, "LinkClickArea"); }
    Atom stage() { return stageNode->toAtom(); }
    // With `bubbles` true an event sent to the click area also climbs to the stage, as a real
    // mouseUp does. With the default false it stays at its target.
    void send(Atom target, const char* type, bool bubbles = false)
    {
        call(target, "dispatchEvent",
            { construct(mvmplus::api::ClassNumber::MouseEvent, { stringAtom(type), mvmplus::booleanAtom(bubbles) }) });
    }
    // Sending mouseDown or mouseUp does not stand in for this state, so a test sets it before the
    // event it should affect.
    void buttonHeld(bool held) { setStatic("MouseDown", mvmplus::booleanAtom(held)); }
    // Returns the types of the recorded drawing commands in drawing order. A display object with
    // no list yields an empty vector, so its counts are 0.
    std::vector<int> drawing(Atom display)
    {
        std::vector<int> out;
        SObject* node = static_cast<GraphicsObject*>(mvmplus::atomObject(get(display, "graphics")))->node();
        DrawingCommandList* list = DrawingCommandList::of(node);
        for (const DrawingCommandList::Header* r = list ? list->first() : nullptr; r; r = list->next(r))
            out.push_back(r->type);
        return out;
    }
    int countOf(Atom display, int type)
    {
        std::vector<int> types = drawing(display);
        return static_cast<int>(std::count(types.begin(), types.end(), type));
    }

    static constexpr const char* kPlain = "<link id='more' xpos='2' ypos='3' width='40' height='12'/>";

    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    // The text object told about the link's events (it also shows the link).
    Atom owner = mvmplus::nullObjectAtom;
    Atom holder = mvmplus::nullObjectAtom;
    Atom keeper = mvmplus::nullObjectAtom;
    size_t seen = 0;
};

TEST_F(TextLinkTest, PressAndReleaseOnTheLinkOrElsewhere)
{
    Atom l = link(kPlain);
    EXPECT_EQ(text(get(l, "LinkId")), "more");
    EXPECT_EQ(countOf(area(l), DrawingCommandList::kSolidFill), 1) << "one invisible rectangle";
    EXPECT_FALSE(mvmplus::atomToBoolean(call(l, "HasActiveText")));

    // A click on the link is three events: down, an up that bubbles to the stage, and click.
    // Together they must report one press and one release.
    send(area(l), "mouseDown");
    send(area(l), "mouseUp", true);
    send(area(l), "click");
    EXPECT_EQ(reported(), (std::vector<std::string> { "onlinkpress", "onlinkrelease" }));
    // The press puts a mouseUp listener on the stage. The bubbling up reaches it too, so it has to
    // be removed without reporting a release outside.
    EXPECT_FALSE(listens(stage(), "mouseUp")) << "the release outside listener is gone and reported nothing";

    forget();
    send(area(l), "mouseDown");
    // Sent straight to the stage, the up never passes the click area, which is what makes it a
    // release outside.
    send(stage(), "mouseUp");
    EXPECT_EQ(reported(), (std::vector<std::string> { "onlinkpress", "onlinkreleaseoutside" }));
}

TEST_F(TextLinkTest, HoverChangesWithTheButtonHeldWaitForTheRelease)
{
    // Dragged onto the link and released on it: one rollover, at the release.
    Atom l = link(kPlain);
    buttonHeld(true);
    send(area(l), "rollOver");
    // With the button held the rollover is remembered, not reported.
    EXPECT_TRUE(reported().empty());
    // The held state is cleared before the up is sent, since the postponed rollover is reported
    // during that event.
    buttonHeld(false);
    send(area(l), "mouseUp", true);
    EXPECT_EQ(reported(), std::vector<std::string> { "onlinkrollover" });

    // Dragged off the link: no rollout until the release, then exactly one.
    forget();
    send(area(l), "mouseDown");
    buttonHeld(true);
    send(area(l), "rollOut");
    // The press is reported at once; only the hover change waits.
    EXPECT_EQ(reported(), std::vector<std::string> { "onlinkpress" });
    buttonHeld(false);
    send(stage(), "mouseUp");
    std::vector<std::string> sent = reported();
    // The release may report other triggers as well, so the test counts the rollouts and checks
    // that one comes last instead of comparing the whole list.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "onlinkrollout"), 1);
    EXPECT_EQ(sent.back(), "onlinkrollout");

    // A rollout with the button held that follows no reported rollover is dropped.
    forget();
    buttonHeld(true);
    send(area(l), "rollOut");
    buttonHeld(false);
    send(stage(), "mouseUp");
    // The rollout reported above already ended the hover, so there is nothing left to end.
    EXPECT_TRUE(reported().empty());
    // A dropped rollout must not leave a stage listener waiting either.
    EXPECT_FALSE(listens(stage(), "mouseUp"));
}

TEST_F(TextLinkTest, NewerCourseDataDrawsHotAreasAndAHiddenHoverShape)
{
    // Set before the link is built, because the version decides how it draws itself.
    setStatic("XMLVersion", num(4));
    Atom l = link("<link id='hot'><hotareas><rectdata xpos='0' ypos='0' width='10' height='5'/>"
                  "<rectdata xpos='0' ypos='6' width='10' height='5'/>"
                  "<rectdata xpos='0' ypos='12' width='10' height='5'/></hotareas></link>");
    // One invisible fill for each rectdata, in place of the single rectangle of a plain link.
    EXPECT_EQ(countOf(area(l), DrawingCommandList::kSolidFill), 3);
    Atom hover = get(l, "m_shHover");
    // The hover shape repeats the three areas with gradient fills and starts out invisible.
    EXPECT_EQ(countOf(hover, DrawingCommandList::kGradientFill), 3);
    EXPECT_FALSE(flag(hover, "visible"));
    // At index 0 it lies under whatever else the link contains.
    EXPECT_EQ(call(l, "getChildAt", { num(0) }), hover);
    EXPECT_FALSE(mvmplus::atomToBoolean(call(l, "HasActiveText")));

    // A plain sprite takes index 0 first, so finding the link there afterwards proves that showing
    // the hover moved it.
    Atom before = plainSprite();
    call(holder, "addChildAt", { before, num(0) });
    call(l, "ShowLinkHover", { mvmplus::trueAtom });
    EXPECT_TRUE(flag(hover, "visible"));
    EXPECT_EQ(call(holder, "getChildAt", { num(0) }), l) << "beneath the text";
}

} // namespace
} // namespace tapestry::test
