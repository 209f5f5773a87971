// The router's action handlers: every action name reaches a handler that copes with a record
// whose references name nothing, and the handlers feed their targets the values the records give,
// converted the way the engine converts them.

#include "generated/courseplayer/model/Ids/qdActionList.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "runtime/player/URLRequest.h"
#include "tests/courseplayer/triggers/TriggerTestSupport.h"

#include <algorithm>

namespace tapestry {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// Runs single action records, written as XML, through a real router with the object o as the place
// where references start.
class Actions : public test::TriggerTest {
protected:
    Actions()
    {
        makeCourse();
        origin = object(handler, "<object id='o'/>");
    }
    // The first action of an action list read from the XML text.
    Atom action(const std::string& xmlText)
    {
        // The record is read as part of a list, as in course data, and only the first action is
        // returned; further ones in the text are ignored.
        Atom list = hold(read(N::qdActionList, ("<actions>" + xmlText + "</actions>").c_str()));
        return item(get(list, "actions"), 0);
    }
    // Routes one action and expects no exception. The default 0 for the last parameter means that
    // the fixture's own router is used.
    void route(const std::string& xmlText, Atom eventInfo = mvmplus::nullObjectAtom, Atom through = 0)
    {
        // A new scope is made for each call from the current origin. Scope and record are built
        // outside thrownBy, so the failure reported here comes from RouteAction and not from
        // reading the XML.
        Atom scope = make(N::qxScopeInfo, { origin });
        Atom record = action(xmlText);
        mvmplus::Exception* thrown = thrownBy([&] {
            call(through ? through : router, "RouteAction", { record, scope, eventInfo });
        });
        EXPECT_EQ(thrown, nullptr) << xmlText << ": " << messageOf(thrown);
    }
    // Where names in a record are looked up from. A test may replace it, as the broadcast test
    // does with a group.
    Atom origin = mvmplus::nullObjectAtom;
};

// The action names of the course data, as the action constants give them.
const char* const kActionNames[] = { "if_action", "foreach", "move", "moveto", "show", "hide", "exe_animation",
    "trigger_custom_slide_event", "trigger_webobject_client_event", "trigger_host_event", "get_mouse_position",
    "cancel_event", "closewndgotoslide", "gotoplay", "playnextdrawslide", "resetquiz", "reset_player",
    "setquizcomplete", "post_zq_results", "nextunansweredslide", "nextunsubmittedslide", "nextviewedslide",
    "object_action", "trigger_next_slide", "trigger_prev_slide", "trigger_submit_slide", "trigger_submitall_slide",
    "trigger_slide_finish", "history_next", "history_prev", "history_prev_scene", "history_prev_group", "printresults",
    "emailresults", "seek_timeline", "pause_timeline", "resume_timeline", "pause_animations", "media_play",
    "media_pause", "media_seek", "media_toggle", "set_volume", "resume_all_timelines", "pause_all_timelines", "zoompan",
    "adjustvar", "setobjstate", "updatescrollheight", "updatescrollpos", "set_enabled", "set_review", "bringtofront",
    "sendtoback", "resetdepth", "show_slidelayer", "hide_slidelayer", "hideallslidelayers", "setactivetimeline",
    "setdrawreview", "eval_interaction", "eval_all_interactions", "eval_all_unanswered", "exe_actiongroup",
    "debug_trace", "debug_error", "notify_preview", "open_webobject", "close_webobject", "open_url", "emailto",
    "exe_javascript", "open_swf", "close_player", "open_video", "setfocus", "close_window", "resume_player",
    "save_resume_data", "store_resume_data", "restore_resume_state", "set_frame_layout", "set_frame_control_layout",
    "set_frame_string_table", "set_frame_color_scheme", "enable_frame_control", "enable_window_control",
    "set_window_control_visible", "notifylinkselected", "set_window_control_layout", "addchoiceresponse",
    "addpairresponse", "starttimer", "pausetimer", "resettimer", "showtimer", "hidetimer", "restart_global_audio",
    "restart_global_video" };

TEST_F(Actions, EveryActionOfTheDataReachesAHandlerThatCopesWithReferencesToNothing)
{
    // Keeps the list from losing or gaining a name unnoticed, since the loop can only check the
    // names it is given.
    ASSERT_EQ(std::size(kActionNames), 99u);
    makeRemoteContext(); // the URL requests of "open_url" and "emailto" belong to a security context
    // ... and, from remote content, open windows only for the user, as on a learner's click.
    CorePlayer::UserGestureScope gesture(&(test::PlayerCoreTest::player));
    // The qualified name means the runtime player; plain `player` in this fixture is an atom of
    // the course, used as such in the loop below.
    test::PlayerCoreTest::player.markUserGesture();
    setStatic("GlobalClock", fake({}, { { "Time", num(0) } })); // a resumed course notes its start time
    // There is a manager that can close windows but no current window, so actions that look for a
    // slide find none.
    Atom windows = fake({ "CloseWindow" }, { { "CurrentWindow", mvmplus::nullObjectAtom } });
    // A router of its own is needed because the window manager is passed in when the router is
    // made; the fixture's router stays as it is.
    Atom withWindows = make(N::qxActionRouter, { handler, windows });
    Atom map = get(withWindows, "m_oActionMethodMap");
    for (const char* name : kActionNames) {
        SCOPED_TRACE(name);
        // hasOwnProperty counts only names entered in the map itself, so a name inherited from
        // Object would not pass as a handler.
        EXPECT_TRUE(call(map, "hasOwnProperty", { str(name) }) == mvmplus::trueAtom);
        // A web object opened for the slide needs a slide to hold it (there is none here): its null
        // error is the course root's test's.
        if (std::string(name) == "open_webobject")
            continue;
        // A course started by an action is shown by the root.
        set(handler, "m_oPlayer", std::string(name) == "resume_player" ? fake({ "DisplayPlayer" }) : player);
        mvmplus::Exception* thrown
            = thrownBy([&] { route(std::string("<") + name + "/>", mvmplus::nullObjectAtom, withWindows); });
        EXPECT_EQ(thrown, nullptr) << messageOf(thrown);
        // Other diagnostics are allowed, since the records name nothing to work on; only the
        // router's message for an unknown name is a failure.
        for (const std::string& line : traces())
            EXPECT_EQ(line.find("There is no action named"), std::string::npos) << line;
    }
    test::PlayerCoreTest::player.securityContexts().setCurrent(nullptr);
}

TEST_F(Actions, ABroadcastAdjustsEveryDescendantWithTheVariableEachBeforeItsChildren)
{
    // The group itself has neither score nor step. The step must therefore be looked up in each
    // descendant, because a lookup from the group would find nothing.
    origin = group(handler,
        "<objgroup id='root'><events><onrelease><actions><adjustvar variable='_children.score' operator='add'>"
        "<value type='var' value='step'/></adjustvar></actions></onrelease></events></objgroup>");
    // Each object that takes this text reports a change of its score by running changed, which
    // makes the order of the adjustments visible in the traces.
    const char* scored = "<variables><v name='score' type='number' value='0'/><v name='step' type='number' value='%s'/>"
                         "</variables><events><onvarchanged varname='score'><actions><exe_actiongroup id='changed'/>"
                         "</actions></onvarchanged></events>";
    auto withScore = [&](const char* id, const char* step) {
        char body[512];
        snprintf(body, sizeof body, scored, step);
        return std::string("<object id='") + id + "'>" + body + "</object>";
    };
    // The steps 1, 2 and 4 differ so that a value taken from the wrong object would show: A must
    // end at 0 + 1 = 1 and D at 0 + 4 = 4.
    Atom a = object(origin, withScore("A", "1").c_str());
    object(origin, withScore("B", "2").c_str());
    // C has no score, so it writes no trace of its own, yet the broadcast has to pass through it
    // to reach D.
    Atom c = group(origin, "<objgroup id='C'/>");
    Atom d = object(c, withScore("D", "4").c_str());
    fire(origin, "onrelease");
    // The children come in the order they were added, a group's own children at its place.
    EXPECT_EQ(traces(), (Strings { ran("changed", "root.A"), ran("changed", "root.B"), ran("changed", "root.C.D") }));
    EXPECT_EQ(valueOf(a, "score"), "1") << "the value is evaluated in each child's own scope";
    EXPECT_EQ(valueOf(d, "score"), "4");
}

TEST_F(Actions, MoveToAddsOrSubtractsTheOffsetsAndTakesTextsForZero)
{
    // The target is a group because only a stage object has a position to set; a plain object
    // would not do.
    Atom t = group(origin, "<objgroup id='t'/>");
    // The text is a format string with one gap, the type of xpos, so the same value 100 can be
    // given as a number or as a text.
    const std::string refs = "<objref type='string' value='t'/><xpos type='%s' value='100'/>"
                             "<ypos type='number' value='50'/><xoffset type='number' value='10'/>"
                             "<yoffset type='number' value='5'/>";
    // Gives the position after the move as "x y"; the cast to int keeps decimals out of the text.
    auto moveTo = [&](const char* flags, const char* xType) {
        char body[512];
        snprintf(body, sizeof body, refs.c_str(), xType);
        route(std::string("<moveto ") + flags + ">" + body + "</moveto>");
        return std::to_string(static_cast<int>(number(t, "x"))) + " "
            + std::to_string(static_cast<int>(number(t, "y")));
    };
    // Without flags the offsets are subtracted: 100 - 10 = 90 and 50 - 5 = 45.
    EXPECT_EQ(moveTo("", "number"), "90 45");
    // With both flags they are added: 110 and 55. The position left by the previous move plays no
    // part.
    EXPECT_EQ(moveTo("addoffsetx='true' addoffsety='true'", "number"), "110 55");
    // The x given as a text counts as 0, so 0 + 10 = 10, while y has no flag and is still 50 - 5 =
    // 45. The two flags work independently.
    EXPECT_EQ(moveTo("addoffsetx='true'", "string"), "10 45") << "a text is no number";
}

TEST_F(Actions, StageObjectFlagsTakeOnlyBooleansAndTargetsMustBeStageObjects)
{
    Atom t = group(origin, "<objgroup id='t'/>");
    set(t, "ClickEnabled", mvmplus::trueAtom);
    // The flag starts as true, so the expected false shows that the text was really written as
    // false and not simply passed over.
    route("<set_enabled><objref type='string' value='t'/><enabled type='string' value='true'/></set_enabled>");
    EXPECT_EQ(get(t, "ClickEnabled"), mvmplus::falseAtom) << "a text is not a flag";
    // Starting from the false left above, a true of type boolean has to switch the flag back on.
    route("<set_enabled><objref type='string' value='t'/><enabled type='boolean' value='true'/></set_enabled>");
    EXPECT_EQ(get(t, "ClickEnabled"), mvmplus::trueAtom);
    // An engine object that is no stage object has no such flag: setting it would raise.
    object(origin, "<object id='p'/>");
    route("<set_enabled><objref type='string' value='p'/><enabled type='boolean' value='false'/></set_enabled>");
    // From here on each target exists but is of the wrong kind for its action. Every handler must
    // pass over it without raising, which route checks, and without a trace, which the last line
    // checks.
    route("<setobjstate><objref type='string' value='p'/><stateref type='string' value='x'/></setobjstate>");
    route("<seek_timeline position='5'><objref type='string' value='t'/></seek_timeline>");
    route("<show_slidelayer><objref type='string' value='t'/></show_slidelayer>");
    route("<media_play><objref type='string' value='t'/></media_play>");
    EXPECT_TRUE(traces().empty()) << "a stage object is no slide, layer or medium";
}

TEST_F(Actions, DiagnosticsAreWrittenAsGiven)
{
    // The prefix "ERROR:" is joined to the message without a space, whereas debug_trace adds
    // nothing.
    route("<debug_error message='boom'/>");
    route("<debug_trace message='plain'/>");
    // This name has a handler, but what it does is write a fixed message in which the scheme's
    // name does not appear.
    route("<set_frame_color_scheme name='x'/>");
    EXPECT_EQ(traces(), (Strings { "ERROR:boom", "plain", "ERROR: Unhandled DoSetColorScheme - Deprecated" }));
}

TEST_F(Actions, CourseRootServicesReceiveTheRecordsFields)
{
    makeRemoteContext();
    CorePlayer::UserGestureScope gesture(&(test::PlayerCoreTest::player));
    test::PlayerCoreTest::player.markUserGesture();
    route("<open_url url='https://a.example/' window='_blank'/>");
    // The reference _player leads to the course root, so the volume is read back from the handler;
    // the attribute's text arrives as the number 30.
    route("<set_volume volume='30'><objref type='string' value='_player'/></set_volume>");
    URLRequest* opened = test::PlayerCoreTest::player.urlRequests().head;
    // The pointer is followed on the next line, so the test has to stop here if no request was
    // made.
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->url, "https://a.example/") << "handed to the URL opener";
    // `opened` points into this list, so its URL has to be compared before the list is emptied.
    test::PlayerCoreTest::player.urlRequests().clear();
    EXPECT_EQ(number(handler, "Volume"), 30) << "the course root's volume";
    test::PlayerCoreTest::player.securityContexts().setCurrent(nullptr);
}

} // namespace
} // namespace tapestry
