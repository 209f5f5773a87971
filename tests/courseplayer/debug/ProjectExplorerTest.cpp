// The project explorer: the frame rate over four frames, the log's labels and its batching per
// frame, following the slide the frame shows (and not while updates are off), the bars' and the
// window's limits, and the debug setting that opens one over a course.

#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
#include "tests/courseplayer/debug/DebugPanelTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Most tests build the explorer directly, send it enterFrame events by hand and read its text
// fields, so nothing advances between frames unless the test makes it. The test of the debug
// setting instead lets the action handler create the explorer in SetFrame and finds it through a
// static of the utility class. From then on slide events sent from the frame drive the tree's
// selection and the property panel. Because the explorer and its setting are statics, the fixture
// resets them when a test ends.
class ProjectExplorerTest : public DebugPanelTest {
protected:
    // A derived destructor runs before its base's, so the statics are reset while the fixture
    // underneath is still whole.
    ~ProjectExplorerTest() override
    {
        setStatic("ProjectExplorer", mvmplus::nullObjectAtom);
        setStatic("ProjectExplorerEnabled", mvmplus::falseAtom);
    }
    Atom explorer()
    {
        Atom e = makeCourse(N::qxProjectExplorer);
        set(e, "ActionHandler", handler);
        return e;
    }
    std::string format(Atom e, const char* message)
    {
        return text(callMethod(e, "debug_format", { stringAtom(message) }));
    }
    std::string logText(Atom e) { return text(get(get(e, "m_tfDebug"), "text")); }
    Atom slideShown(Atom frame, Atom s)
    {
        Atom event = construct(N::wgPlayerEvent, { stringAtom("qx_slide_transition_in"), s, mvmplus::trueAtom });
        call(frame, "dispatchEvent", { event });
        return event;
    }
    // A function declared here hides every base overload of the same name, so the using line below
    // brings those back into scope.
    Atom construct(uint32_t number, const std::vector<Atom>& arguments) { return makeCourse(number, arguments); }
    using DebugPanelTest::construct;
};

TEST_F(ProjectExplorerTest, FourFramesInAHundredAndTwentyFiveMillisecondsShowThirtyTwo)
{
    // The clock is started before the explorer is built, so any time the explorer notes while
    // being made comes from the clock this test moves.
    startTimerClock();
    Atom e = explorer();
    const struct {
        // Gaps are in milliseconds. Four of 31.25 make 125, and 4 * 1000 / 125 = 32; four of 32.5
        // make 130, and 4000 / 130 = 30.769..., shown unrounded.
        double frameGap;
        const char* shown;
    } cases[] = { { 31.25, "32" }, { 32.5, "30.76923076923077" } };
    for (const auto& c : cases) {
        for (int i = 0; i < 4; ++i) {
            // Milliseconds become whole microseconds, 31250 and 32500, so the cast drops nothing
            // and the expected strings can be exact.
            timerClock->advanceMicros(static_cast<uint64_t>(c.frameGap * 1000));
            dispatch(e, "enterFrame");
        }
        EXPECT_EQ(text(get(get(e, "m_tfFrameRate"), "text")), c.shown);
        // The count starts over after the fourth frame. The second case relies on this, since it
        // uses the same explorer.
        EXPECT_EQ(n(e, "m_nFrameCount"), 0);
    }
    std::string memory = text(get(get(e, "m_tfMemory"), "text"));
    // This guards the subtractions below, which would wrap around on a shorter string.
    ASSERT_GT(memory.size(), 5u);
    EXPECT_EQ(memory.substr(memory.size() - 2), "Mb");
    // Counted from the end come two letters, two digits and then the point: in 12.34Mb, seven
    // characters long, it is at index 2.
    EXPECT_EQ(memory[memory.size() - 5], '.') << "two decimals";
}

TEST_F(ProjectExplorerTest, MessagesAreLabelledByTheirPrefix)
{
    Atom e = explorer();
    const std::string open = "<p align='left'><font face='_sans' size='13' color='#2b2b2b'>";
    const std::string close = "</font></p>";
    auto label = [](const char* colour, const char* name) {
        return std::string("<font face='_sans' size='13' color='") + colour + "'><b>" + name + "</b></font>";
    };
    // What follows the prefix is kept as it stands, so the message without a space after its colon
    // gets none. CRITICAL ERROR must be matched as a whole and not as ERROR. A handled router
    // message and an empty one both give an empty string, without even the paragraph tags.
    const struct {
        const char* message;
        std::string formatted;
    } cases[] = {
        { "ERROR: x", open + label("#cc0000", "ERROR:") + " x" + close },
        { "WARNING: w", open + label("#0000cc", "WARNING:") + " w" + close },
        { "CRITICAL ERROR: c", open + label("#cc0000", "CRITICAL ERROR:") + " c" + close },
        { "SKIP ACTION:s", open + label("#cc0000", "SKIP ACTION:") + "s" + close },
        { "REMOVE: r", open + label("#0000cc", "REMOVE:") + " r" + close },
        { "PROFILE: p", open + label("#0000cc", "PROFILE:") + " p" + close },
        { "Router Handled: x", "" },
        { "Router Unhandled: u", open + label("#ff0000", "Router:") + " u" + close },
        { "plain words", open + "plain words" + close },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(format(e, c.message), c.formatted) << c.message;
}

TEST_F(ProjectExplorerTest, TracesOfOneFrameAppearTogetherInOrderAtTheNext)
{
    Atom e = explorer();
    call(e, "debug_trace", { stringAtom("first") });
    call(e, "debug_trace", { stringAtom("Router Handled: dropped") });
    call(e, "debug_trace", { stringAtom("second") });
    call(e, "debug_trace", { stringAtom("third") });
    // Clearing empties only what is already shown. The three queued traces survive it and appear
    // at the next frame.
    call(e, "ClearDebug", { mvmplus::nullObjectAtom });
    EXPECT_EQ(logText(e).find("first"), std::string::npos) << "nothing before the frame";
    dispatch(e, "enterFrame");
    std::string log = logText(e);
    size_t first = log.find("first"), second = log.find("second"), third = log.find("third");
    ASSERT_NE(third, std::string::npos) << log;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_EQ(log.find("dropped"), std::string::npos);
    // The queue is emptied once shown, so the next frame does not write the same lines again.
    EXPECT_EQ(length(get(e, "m_arrDebugQueue")), 0u);
    call(e, "ClearDebug", { mvmplus::nullObjectAtom });
    EXPECT_EQ(logText(e), "");

    // What waited in the registry's queue before an explorer existed opens its log.
    call(get(courseClass(N::qxUtils)->toAtom(), "DebugQueue"), "push", { stringAtom("WARNING: early") });
    // No enterFrame is sent here, so the early message is taken over while the explorer is being
    // set up. The carriage return is the end of its paragraph in the field's plain text.
    EXPECT_EQ(logText(explorer()), "WARNING: early\r") << "one paragraph";
}

TEST_F(ProjectExplorerTest, TheDebugSettingOpensAnExplorerThatFollowsTheFramesSlides)
{
    Atom first = slide("<slide id='one' width='800' height='600'/>");
    Atom second = slide("<slide id='two' width='800' height='600'/>");
    Atom frame = plainSprite();
    call(handler, "SetFrame", { frame });
    EXPECT_EQ(get(courseClass(N::qxUtils)->toAtom(), "ProjectExplorer"), mvmplus::nullObjectAtom) << "setting off";

    setStatic("ProjectExplorerEnabled", mvmplus::trueAtom);
    // The same frame is set a second time, now with the setting on; the earlier call left the
    // static null.
    call(handler, "SetFrame", { frame });
    Atom e = get(courseClass(N::qxUtils)->toAtom(), "ProjectExplorer");
    ASSERT_NE(e, mvmplus::nullObjectAtom);
    Atom tree = get(e, "m_spObjectTree");
    ASSERT_NE(tree, mvmplus::nullObjectAtom);
    EXPECT_EQ(get(tree, "ObjectPtr"), handler);

    Atom root = tree;
    Atom sceneNode = item(get(root, "m_arrChildren"), 0);
    // The scene must be open before a slide is shown, because a slide is found only among nodes
    // that already exist.
    mouse(get(sceneNode, "m_spIconClickArea"), "click");
    slideShown(frame, first);
    Atom firstNode = get(e, "m_oCurSlideNode");
    ASSERT_NE(firstNode, mvmplus::nullObjectAtom);
    EXPECT_EQ(get(firstNode, "ObjectPtr"), first);
    EXPECT_TRUE(flag(firstNode, "Selected"));
    EXPECT_EQ(get(get(e, "m_oObjectExplorer"), "m_oCurrentObject"), first) << "its properties are shown";

    slideShown(frame, second);
    Atom secondNode = get(e, "m_oCurSlideNode");
    EXPECT_EQ(get(secondNode, "ObjectPtr"), second);
    // The previous node is remembered as the last one, and its highlight is taken off when the
    // next slide is selected.
    EXPECT_EQ(get(e, "m_oLastSlideNode"), firstNode);
    EXPECT_FALSE(flag(firstNode, "Selected"));

    mouse(get(e, "m_tfDisable"), "click");
    EXPECT_EQ(text(get(get(e, "m_tfDisable"), "text")), "Enable Updates");
    slideShown(frame, first);
    EXPECT_EQ(get(e, "m_oCurSlideNode"), secondNode) << "updates off: the tree stays";
    mouse(get(e, "m_tfDisable"), "click");
    EXPECT_EQ(text(get(get(e, "m_tfDisable"), "text")), "Disable Updates");
    // The slide is sent again once updates are back on, so this checks that new events are
    // followed, not that the ignored one is replayed.
    slideShown(frame, first);
    EXPECT_EQ(get(get(e, "m_oCurSlideNode"), "ObjectPtr"), first) << "followed again";
}

TEST_F(ProjectExplorerTest, TheBarsAndTheWindowKeepTheirSmallestSizes)
{
    Atom e = explorer();
    set(e, "width", num(600));
    set(e, "height", num(400));
    call(stage(), "addChild", { e });
    // The pointer rests at the window's top left.
    mouse(get(e, "m_spSeperator"), "mouseDown");
    mouse(stage(), "mouseMove");
    // The pointer asks for a position at the left edge, and the bar stops at 40.
    EXPECT_EQ(n(get(e, "m_spSeperator"), "x"), 40);
    EXPECT_EQ(n(e, "m_nSeperatorX"), 40);
    // Each drag is ended before the next begins; otherwise one mouseMove on the stage would move
    // both.
    mouse(stage(), "mouseUp");
    mouse(get(e, "m_spDebugSeperator"), "mouseDown");
    mouse(stage(), "mouseMove");
    EXPECT_EQ(n(get(e, "m_spDebugSeperator"), "y"), 62);
    mouse(stage(), "mouseUp");
    mouse(get(e, "m_spResize"), "mouseDown");
    mouse(stage(), "mouseMove");
    EXPECT_EQ(n(e, "width"), 100);
    EXPECT_EQ(n(e, "height"), 100);
    Atom grip = get(e, "m_spResize");
    EXPECT_EQ(n(grip, "x"), 100 - n(grip, "width")) << "the layout is redone at once";
    // The drag above left the bar at 62. With the height now 100 the limit is 100 - 40 = 60, so
    // the layout moves it up by 2.
    EXPECT_EQ(n(get(e, "m_spDebugSeperator"), "y"), 60) << "held at H - 40 by the layout";
    // The log starts 5 below the top of the bar and takes the rest: 100 - 65 = 35.
    EXPECT_EQ(n(get(e, "m_spScrollDebug"), "height"), 100 - (60 + 5));
    mouse(stage(), "mouseUp");

    Atom clear = get(e, "m_tfClear");
    mouse(clear, "rollOver");
    EXPECT_EQ(n(clear, "textColor"), 0x000000);
    mouse(clear, "rollOut");
    EXPECT_EQ(n(clear, "textColor"), 0xFFFFFF);
}

} // namespace
} // namespace tapestry::test
