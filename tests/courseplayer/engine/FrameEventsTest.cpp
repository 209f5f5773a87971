// The events between engine and frame: their type constants, defaults, what each clone copies, and
// the class names of their text forms; and the accessibility tables with the bridge's answers
// without an owner.

#include "generated/courseplayer/engine/Ids/qxAcc.h"
#include "generated/courseplayer/engine/Ids/qxAccEvents.h"
#include "generated/courseplayer/engine/Ids/qxAccRoles.h"
#include "generated/courseplayer/engine/Ids/qxAccStates.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayerEvent.h"
#include "generated/courseplayer/engine/Ids/qxVolumeEvent.h"
#include "generated/courseplayer/engine/Ids/wgEventFrame.h"
#include "generated/courseplayer/engine/Ids/wgEventNavTree.h"
#include "generated/courseplayer/engine/Ids/wgEventTimeline.h"
#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
#include "generated/courseplayer/engine/Ids/wgScrollbarEvent.h"
#include "tests/courseplayer/engine/EngineTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace cp = mvmplus::courseplayer::ClassNumber;

// Makes the course player's events and accessibility objects through their script classes, then
// checks them by reading properties and calling public methods by name. Statics are read from the
// class object, while defaults and clones are read from instances. The clone tests change fields
// after construction, so a field that reads as its default on the copy was not carried over.
// Course classes and API classes have separate numberings: the helpers here take course numbers,
// while the inherited construct is given API ones.
class FrameEventsTest : public EngineTest {
protected:
    // The class atom goes in as the receiver, ahead of the script arguments, so a constructor
    // called with one text sees that text as its first parameter.
    Atom newCourse(uint32_t classNumber, const std::vector<Atom>& arguments)
    {
        mvmplus::ClassClosure* cls = courseClass(classNumber);
        StackArguments stacked(cls->toAtom(), arguments);
        return hold(cls->construct(stacked.argc(), stacked.argv()));
    }
    Atom classOf(uint32_t classNumber) { return courseClass(classNumber)->toAtom(); }
    double constant(uint32_t cls, const char* name) { return number(classOf(cls), name); }
    // Works only for methods whose answer is meant to be a number; questions that answer null are
    // checked through call, without this conversion.
    double answer(Atom receiver, const char* name, const std::vector<Atom>& arguments = {})
    {
        return mvmplus::atomToNumber(call(receiver, name, arguments));
    }
};

TEST_F(FrameEventsTest, TypeConstantsAreTheTextsListenersCompareWith)
{
    struct Case {
        uint32_t cls;
        const char* name;
        const char* type;
    };
    // The texts follow no single rule that could be derived from the constant names: some begin
    // with "wg_", some with "qx_", and others have no prefix. Each pair is therefore written out.
    // A listener registered with the literal text stops matching if the constant changes.
    for (const Case& c : std::vector<Case> { { cp::wgEventFrame, "FRAME_READY", "wg_frm_ready" },
             { cp::wgEventFrame, "GET_CURRENT_SLIDE", "wg_frm_current_slide" },
             { cp::wgEventFrame, "TRIGGER_CUSTOM_EVENT", "wg_custom_event" },
             { cp::wgEventFrame, "RESUME", "wg_frm_resume" },
             { cp::wgPlayerEvent, "INTERACTION_EVALUATED", "qx_interaction_Evaluated" },
             { cp::wgPlayerEvent, "SET_CAPTIONS_DISPLAY", "qx_set_captions_display" },
             { cp::wgEventNavTree, "NODE_CLICKED", "node_clicked" },
             { cp::wgScrollbarEvent, "EVENT_SCROLLING", "wg_evt_scrolling" },
             { cp::wgEventTimeline, "TIMELINE_CHANGED", "qx_timeline_changed" },
             { cp::qxVolumeEvent, "VOLUME_CHANGED", "wg_volume_changed" },
             { cp::qxSlideLayerEvent, "EVT_HIDE_SLIDELAYER", "hide_slidelayer" } })
        EXPECT_EQ(text(get(classOf(c.cls), c.name)), c.type) << c.name;
}

TEST_F(FrameEventsTest, AFrameRequestStartsEmptyAndItsCloneDropsWindowAndSeek)
{
    // Only the type is passed, so the values read next are the constructor's own defaults.
    Atom request = newCourse(cp::wgEventFrame, { stringAtom("wg_frm_get_slide") });
    EXPECT_TRUE(flag(request, "bubbles"));
    EXPECT_TRUE(flag(request, "cancelable"));
    // -1 lies outside the range of real times, so 0 remains usable as a scrub position.
    EXPECT_EQ(number(request, "ScrubTime"), -1);
    // This default differs from wgPlayerEvent's, which is 100.
    EXPECT_EQ(number(request, "Volume"), 80);
    EXPECT_EQ(text(get(request, "Id")), "");
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(request, "ReturnData")));
    set(request, "Id", stringAtom("s1"));
    set(request, "WindowId", stringAtom("popup"));
    set(request, "SeekSlide", mvmplus::trueAtom);
    set(request, "Volume", num(30));
    set(request, "ReturnData", request);
    // The copy takes type, Id, Volume and ReturnData from the original. WindowId and SeekSlide
    // were changed too, but read as "" and false on the copy.
    Atom copy = call(request, "clone");
    EXPECT_TRUE(courseClass(cp::wgEventFrame)->isInstance(copy));
    EXPECT_EQ(text(get(copy, "type")), "wg_frm_get_slide");
    EXPECT_EQ(text(get(copy, "Id")), "s1");
    // The request was stored in its own ReturnData, so equality here means that the clone holds
    // the same object and not a copy of it.
    EXPECT_EQ(get(copy, "ReturnData"), request);
    EXPECT_EQ(number(copy, "Volume"), 30);
    EXPECT_EQ(text(get(copy, "WindowId")), "");
    EXPECT_FALSE(flag(copy, "SeekSlide"));
    // The second argument is the scrub time and the third is the bubbling flag. Both differ from
    // the defaults (-1 and true), so a clone that passed on only the type would fail the next two
    // checks.
    Atom scrubbed = newCourse(cp::wgEventFrame, { stringAtom("x"), num(250), mvmplus::falseAtom });
    EXPECT_EQ(number(call(scrubbed, "clone"), "ScrubTime"), 250);
    EXPECT_FALSE(flag(call(scrubbed, "clone"), "bubbles"));
}

TEST_F(FrameEventsTest, ClonesCopyWhatTheirClassCarries)
{
    Atom player = newCourse(cp::wgPlayerEvent, { stringAtom("qx_actionlink_selected") });
    EXPECT_TRUE(flag(player, "bubbles"));
    // Unlike a wgEventFrame, this event cannot be cancelled by default.
    EXPECT_FALSE(flag(player, "cancelable"));
    EXPECT_EQ(number(player, "Volume"), 100);
    set(player, "Data", stringAtom("link7"));
    set(player, "Volume", num(5));
    Atom playerCopy = call(player, "clone");
    EXPECT_EQ(text(get(playerCopy, "Data")), "link7");
    EXPECT_EQ(number(playerCopy, "Volume"), 5);

    // The player event made above serves as the tree node here: the test needs only an object
    // whose identity can be compared on the copy.
    Atom node = newCourse(cp::wgEventNavTree, { stringAtom("node_expanded") });
    set(node, "TreeNode", player);
    set(node, "NotifyFrame", mvmplus::trueAtom);
    Atom nodeCopy = call(node, "clone");
    EXPECT_EQ(get(nodeCopy, "TreeNode"), player);
    EXPECT_TRUE(flag(nodeCopy, "NotifyFrame"));

    // The bubbling flag is given to the constructor, whereas Position is set afterwards. The clone
    // keeps the first and loses the second, so 42 reads as 0 on the copy.
    Atom scroll = newCourse(cp::wgScrollbarEvent, { stringAtom("wg_evt_scrolling"), mvmplus::trueAtom });
    set(scroll, "Position", num(42));
    Atom scrollCopy = call(scroll, "clone");
    EXPECT_EQ(number(scrollCopy, "Position"), 0);
    EXPECT_TRUE(flag(scrollCopy, "bubbles"));

    // The volume is the second constructor argument here, not a field set later, and the clone
    // carries it.
    Atom volume = newCourse(cp::qxVolumeEvent, { stringAtom("wg_volume_changed"), num(65) });
    EXPECT_EQ(number(call(volume, "clone"), "Volume"), 65);

    Atom layer = newCourse(cp::qxSlideLayerEvent, { stringAtom("show_slidelayer") });
    dispatch(plainSprite(), "x"); // any dispatch target that is no layer
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(layer, "SlideLayer")));
    // The clone must be of the event's own class; a plain Event would lack the SlideLayer
    // property.
    EXPECT_TRUE(courseClass(cp::qxSlideLayerEvent)->isInstance(call(layer, "clone")));
}

TEST_F(FrameEventsTest, TextFormsNameTheirClass)
{
    struct Case {
        Atom event;
        const char* starts;
    };
    // The printed name is not derived from the class: wgEventNavTree shows itself as
    // "wgNavTreeEvent". The expected texts stop after the type because the properties that follow
    // differ between the classes.
    std::vector<Case> cases = {
        { newCourse(cp::wgPlayerEvent, { stringAtom("t") }), "[wgPlayerEvent type=\"t\"" },
        { newCourse(cp::wgEventNavTree, { stringAtom("t") }), "[wgNavTreeEvent type=\"t\"" },
        { newCourse(cp::wgEventTimeline, { stringAtom("t") }), "[wgEventTimeline type=\"t\"" },
        { newCourse(cp::qxVolumeEvent, { stringAtom("t"), num(1) }), "[qxVolumeEvent type=\"t\"" },
        { newCourse(cp::qxSlideLayerEvent, { stringAtom("t") }), "[qxSlideLayerEvent type=\"t\"" },
    };
    for (const Case& c : cases) {
        std::string shown = text(call(c.event, "toString"));
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(shown.rfind(c.starts, 0), 0u) << shown;
        EXPECT_NE(shown.find("eventPhase="), std::string::npos) << shown;
    }
}

TEST_F(FrameEventsTest, TheAccessibilityTablesHoldTheVocabularysValues)
{
    EXPECT_EQ(constant(cp::qxAccRoles, "ROLE_SYSTEM_TITLEBAR"), 1);
    EXPECT_EQ(constant(cp::qxAccRoles, "ROLE_SYSTEM_WHITESPACE"), 59);
    EXPECT_EQ(constant(cp::qxAccRoles, "ROLE_SYSTEM_OUTLINEBUTTON"), 64);
    EXPECT_EQ(constant(cp::qxAccStates, "STATE_SYSTEM_NORMAL"), 0);
    EXPECT_EQ(constant(cp::qxAccStates, "STATE_SYSTEM_UNAVAILABLE"), 1);
    // The two names are aliases of one state bit, so they are compared with each other and not
    // with a number.
    EXPECT_EQ(constant(cp::qxAccStates, "STATE_SYSTEM_MIXED"), constant(cp::qxAccStates, "STATE_SYSTEM_INDETERMINATE"));
    // The state values are bit flags, and this one is bit 29 (536870912), which a script number
    // holds exactly.
    EXPECT_EQ(constant(cp::qxAccStates, "STATE_SYSTEM_PROTECTED"), 0x20000000);
    EXPECT_EQ(constant(cp::qxAccEvents, "EVENT_OBJECT_CREATE"), 0x8000);
    // 0x8012 lies 18 above the first object event, 0x8000.
    EXPECT_EQ(constant(cp::qxAccEvents, "EVENT_OBJECT_ACCELERATORCHANGE"), 0x8012);
}

TEST_F(FrameEventsTest, AnAccessibilityBridgeWithoutOwnerGivesTheDefaults)
{
    // The constructor must accept a null owner, and every question below has to be answered
    // without one.
    Atom acc = newCourse(cp::qxAcc, { mvmplus::nullObjectAtom });
    EXPECT_FALSE(flag(acc, "stub")) << "a working implementation";
    // Destroy runs before the questions, so the defaults also have to hold for a bridge that has
    // already been destroyed.
    call(acc, "Destroy");
    // 59 is the value of ROLE_SYSTEM_WHITESPACE in the role table, and the state 1 checked next is
    // STATE_SYSTEM_UNAVAILABLE.
    EXPECT_EQ(answer(acc, "get_accRole", { num(0) }), 59);
    EXPECT_EQ(answer(acc, "get_accState", { num(0) }), 1);
    EXPECT_EQ(answer(acc, "get_accFocus"), 0);
    // These ask about child 2, where the role and state questions used 0, which in Microsoft
    // Active Accessibility means the object itself.
    for (const char* question : { "get_accName", "get_accValue", "get_accDefaultAction", "accLocation" })
        EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(call(acc, question, { num(2) }))) << question;
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(call(acc, "getChildIDArray")));
    // The last three calls have no result to compare; what is tested is that they run to their end
    // with no owner to act on.
    call(acc, "accDoDefaultAction", { num(0) });
    call(acc, "accSelect", { num(1), num(0) });
    call(acc, "NotifyNameChanged", { num(0) });
}

} // namespace
} // namespace tapestry::test
