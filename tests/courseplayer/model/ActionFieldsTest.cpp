// The object, navigation, quiz, media, timeline, timer, browser, frame, resume and preview actions
// read the fields of their own classes and bases, through the action list that picks their class
// by element name; what an element does not say keeps its default.

#include "generated/courseplayer/model/Ids/qdActClosePlayer.h"
#include "generated/courseplayer/model/Ids/qdActDisplay.h"
#include "generated/courseplayer/model/Ids/qdActGotoAndPlay.h"
#include "generated/courseplayer/model/Ids/qdActHide.h"
#include "generated/courseplayer/model/Ids/qdActHideSlideLayer.h"
#include "generated/courseplayer/model/Ids/qdActMediaSeek.h"
#include "generated/courseplayer/model/Ids/qdActMove.h"
#include "generated/courseplayer/model/Ids/qdActMoveTo.h"
#include "generated/courseplayer/model/Ids/qdActNavigation.h"
#include "generated/courseplayer/model/Ids/qdActResetQuiz.h"
#include "generated/courseplayer/model/Ids/qdActSaveResumeData.h"
#include "generated/courseplayer/model/Ids/qdActSeekTimeline.h"
#include "generated/courseplayer/model/Ids/qdActShow.h"
#include "generated/courseplayer/model/Ids/qdActShowSlideLayer.h"
#include "generated/courseplayer/model/Ids/qdActTriggerNextSlide.h"
#include "generated/courseplayer/model/Ids/qdActionList.h"
#include "generated/courseplayer/model/Ids/qdPoint.h"
#include "generated/courseplayer/model/Ids/qdSegment.h"
#include "generated/courseplayer/model/Ids/qdValueRef.h"
#include "runtime/vm/core/Multiname.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"

#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Fixture that parses action elements through a real action list, so a test covers both the choice
// of class by element name and the reading of fields. The small helpers below tell apart three
// outcomes: a field that is null, one that holds a default, and one the class does not have.
class ActionFields : public test::CourseModelTest {
protected:
    // The actions of an action list read from the given action elements.
    std::vector<Atom> actions(const std::string& elements)
    {
        // Wraps the elements in a list element of their own, so that several actions can be read
        // in one go and keep their order.
        std::string source = "<actions>" + elements + "</actions>";
        // The list's field is null when it holds no action, so callers pass at least one element
        // that the list knows.
        Atom list = get(read(N::qdActionList, source.c_str()), "actions");
        std::vector<Atom> out;
        for (uint32_t i = 0; i < length(list); ++i)
            out.push_back(item(list, i));
        return out;
    }
    // at() throws on an empty vector, so an element name the list does not know fails the test
    // instead of reading past the end.
    Atom action(const std::string& element) { return actions(element).at(0); }
    // Follows a value reference to its value and returns it as text, so a numeric value such as 10
    // is compared with "10".
    std::string valueOf(Atom reference) { return text(get(reference, "value")); }
    // True for null only. An absent text field reads as an empty string and does not count as
    // null.
    bool isNull(Atom value) { return value == mvmplus::nullObjectAtom; }
    // Whether the action's class declares the field.
    bool hasField(Atom action, const char* name)
    {
        // Looks the name up among the public members declared by the object's class. A field that
        // is declared but null still counts as present, which a plain read could not show. The
        // action must be an object, since its vtable is used.
        mvmplus::Multiname publicName(core->findPublicNamespace(), core->internConstantString(name));
        return toplevel->hasProperty(action, &publicName, mvmplus::atomObject(action)->vtable());
    }
};

// Defaults depend on the kind of field: an absent flag is false, an absent text is empty, an
// absent number is 0, and an absent reference or path is null.
TEST_F(ActionFields, ObjectActionsReadFlagsValueReferencesAndPaths)
{
    // Only one of the two offset flags and one of the two offsets is given, so each missing
    // partner shows its default beside a field that was read.
    Atom moveTo = action("<moveto addoffsetx='true'><objref type='string' value='box'/><xpos value='10'/>"
                         "<ypos value='20'/><xoffset value='5'/></moveto>");
    EXPECT_TRUE(isA(moveTo, N::qdActMoveTo));
    EXPECT_EQ(get(moveTo, "addoffsetx"), mvmplus::trueAtom);
    EXPECT_EQ(get(moveTo, "addoffsety"), mvmplus::falseAtom);
    EXPECT_EQ(valueOf(get(moveTo, "objref")), "box");
    EXPECT_EQ(valueOf(get(moveTo, "xpos")), "10");
    EXPECT_EQ(valueOf(get(moveTo, "xoffset")), "5");
    EXPECT_TRUE(isNull(get(moveTo, "yoffset")));

    // Every path child is a plain segment with fixed points, whatever its name.
    Atom move = action("<move duration='500' easing='quad' easingdir='in'><path><line type='line'>"
                       "<anchora x='1' y='2'/><anchorb x='3.5' y='-4'/></line><curve type='cubic'/><x/></path></move>");
    EXPECT_EQ(number(move, "duration"), 500);
    EXPECT_EQ(text(get(move, "easing")), "quad");
    EXPECT_EQ(text(get(move, "easingdir")), "in");
    Atom path = get(move, "path");
    // The child named x is there to show that the name plays no part in choosing the class; it
    // survives only as the node name.
    EXPECT_EQ(kinds(path, { N::qdSegment }),
        (test::Kinds { { N::qdSegment, "line" }, { N::qdSegment, "curve" }, { N::qdSegment, "x" } }));
    Atom first = item(path, 0);
    EXPECT_EQ(text(get(first, "type")), "line");
    EXPECT_TRUE(isA(get(first, "anchora"), N::qdPoint));
    // Point coordinates are whole numbers and the fraction is cut off, so 3.5 becomes 3. The sign
    // is kept.
    EXPECT_EQ(number(get(first, "anchorb"), "x"), 3);
    EXPECT_EQ(number(get(first, "anchorb"), "y"), -4);
    // A line gives no control points, and they stay null rather than becoming points at 0, 0.
    EXPECT_TRUE(isNull(get(first, "controla")));
    EXPECT_EQ(text(get(item(path, 1), "type")), "cubic");
    // An empty path and a missing one look the same to a reader: null, not an empty list. Code
    // that walks the path must check for it.
    for (const char* element : { "<move><path/></move>", "<move/>" })
        EXPECT_TRUE(isNull(get(action(element), "path"))) << element;

    // Whole-number attributes drop the fraction, 12.9 to 12, keep a minus sign, and accept
    // hexadecimal, so 0x10 is 16.
    Atom zoom = action("<zoompan width='12.9' lastx='-3' height='0x10'/>");
    EXPECT_EQ(number(zoom, "width"), 12);
    EXPECT_EQ(number(zoom, "lastx"), -3);
    EXPECT_EQ(number(zoom, "height"), 16);
    EXPECT_EQ(text(get(zoom, "staticimage")), "");

    // When a child that may occur once is repeated, the first one counts and the second is
    // ignored.
    Atom state
        = action("<setobjstate><stateref value='first'/><stateref value='second'/><objref value='o'/></setobjstate>");
    EXPECT_EQ(valueOf(get(state, "stateref")), "first");
    EXPECT_EQ(valueOf(get(state, "objref")), "o");

    // The operand of adjustvar and the subject of the depth actions are value references.
    Atom adjust = action("<adjustvar variable='score' operator='add'><value type='number' value='2'/></adjustvar>");
    EXPECT_EQ(text(get(adjust, "operator")), "add");
    EXPECT_EQ(valueOf(get(adjust, "value")), "2");
    EXPECT_TRUE(isA(get(action("<bringtofront><value value='b'/></bringtofront>"), "value"), N::qdValueRef));
}

TEST_F(ActionFields, ShowAndHideReadTheSameDisplayFields)
{
    // The string starts with a space and ends behind the objref child, so that it fits between an
    // opening "<show" or "<hide" and the closing tag.
    const std::string attributes = " TransitionType='2' transition='fade' duration='750' direction='1' "
                                   "animationid='a1' reverse='true' Order='7'><objref value='box'/>";
    std::vector<Atom> both = actions("<show" + attributes + "</show><hide" + attributes + "</hide>");
    EXPECT_TRUE(isA(both[0], N::qdActShow));
    EXPECT_TRUE(isA(both[1], N::qdActHide));
    // The node name still tells the two apart, although their fields are the same.
    EXPECT_EQ(text(get(both[0], "nodeName")), "show");
    EXPECT_EQ(text(get(both[1], "nodeName")), "hide");
    // This loop only compares the two actions with each other, so it would also pass if neither
    // had read anything. The duration of 750 checked after it rules that out for that field.
    for (const char* field : { "TransitionType", "duration", "direction", "Order" })
        EXPECT_EQ(number(both[0], field), number(both[1], field)) << field;
    EXPECT_EQ(number(both[1], "duration"), 750);
    for (const char* field : { "transition", "animationid" })
        EXPECT_EQ(text(get(both[0], field)), text(get(both[1], field))) << field;
    EXPECT_EQ(get(both[1], "reverse"), mvmplus::trueAtom);
    EXPECT_EQ(valueOf(get(both[0], "objref")), valueOf(get(both[1], "objref")));
}

TEST_F(ActionFields, NavigationActionsReadOnlyTheirOwnFields)
{
    // The element offers objref both as an attribute and as a child, and an id as well. The class
    // declares neither field, so they are dropped, while Order and UserDefined are still read.
    Atom next = action("<trigger_next_slide Order='3' UserDefined='true' objref='x' id='y'><objref value='z'/>"
                       "</trigger_next_slide>");
    EXPECT_TRUE(isA(next, N::qdActNavigation));
    EXPECT_EQ(number(next, "Order"), 3);
    EXPECT_EQ(get(next, "UserDefined"), mvmplus::trueAtom);
    // Asks for the declaration, not the value: a null objref would mean something else, namely a
    // field that was left unset.
    EXPECT_FALSE(hasField(next, "objref"));
    EXPECT_FALSE(hasField(next, "id"));

    std::vector<Atom> layers = actions("<show_slidelayer duration='250' hideothers='true'><objref value='layer'/>"
                                       "</show_slidelayer><hide_slidelayer duration='250' hideothers='true'/>");
    EXPECT_TRUE(isA(layers[0], N::qdActShowSlideLayer));
    EXPECT_TRUE(isA(layers[0], N::qdActDisplay));
    // Showing a slide layer is a display action with a duration and an object reference, so code
    // that picks out navigation actions by class will not find it.
    EXPECT_FALSE(isA(layers[0], N::qdActNavigation));
    EXPECT_EQ(number(layers[0], "duration"), 250);
    EXPECT_EQ(valueOf(get(layers[0], "objref")), "layer");
    // This flag is kept as text, unlike the flags that are read as booleans. Code must compare it
    // with "true", since a non-empty string such as "false" would count as true in a plain
    // condition.
    EXPECT_TRUE(mvmplus::atomIsString(get(layers[0], "hideothers")));
    EXPECT_EQ(text(get(layers[0], "hideothers")), "true");
    EXPECT_TRUE(isA(layers[1], N::qdActHideSlideLayer));
    EXPECT_EQ(number(layers[1], "duration"), 250);
    // The attribute is present on the hide element too, but its class has no such field.
    EXPECT_FALSE(hasField(layers[1], "hideothers"));

    // With nothing given, the texts are empty and only the reference is null, so the two need
    // different checks.
    Atom go = action("<gotoplay/>");
    EXPECT_TRUE(isA(go, N::qdActGotoAndPlay));
    EXPECT_EQ(text(get(go, "window")), "");
    EXPECT_EQ(text(get(go, "wndtype")), "");
    EXPECT_TRUE(isNull(get(go, "objref")));

    // The two references are independent: giving one leaves the other null.
    Atom viewed = action("<nextviewedslide><completed_slide_ref value='s2'/></nextviewedslide>");
    EXPECT_TRUE(isNull(get(viewed, "quizref")));
    EXPECT_EQ(valueOf(get(viewed, "completed_slide_ref")), "s2");

    Atom close = action("<closewndgotoslide closewindowid='w1' slidewindowid='w2' wndtype='slideframe'/>");
    EXPECT_EQ(text(get(close, "closewindowid")), "w1");
    EXPECT_EQ(text(get(close, "slidewindowid")), "w2");
    EXPECT_EQ(text(get(close, "wndtype")), "slideframe");
}

TEST_F(ActionFields, QuizMediaTimelineAndTimerActionsReadPositionsReferencesAndFlags)
{
    // Two objref children are given to show which of them is kept.
    Atom seek = action("<seek_timeline position='1500'><objref type='string' value='tl'/><objref value='other'/>"
                       "</seek_timeline>");
    EXPECT_TRUE(isA(seek, N::qdActSeekTimeline));
    EXPECT_EQ(number(seek, "position"), 1500);
    EXPECT_TRUE(isA(get(seek, "objref"), N::qdValueRef));
    EXPECT_EQ(valueOf(get(seek, "objref")), "tl") << "the first objref child";
    EXPECT_TRUE(isNull(get(action("<seek_timeline position='1500'/>"), "objref")));

    // A position is read from its leading number: 1500.7 gives 1500. Text that does not begin with
    // a number gives 0, so the 3 in "about 3" is not found. The null row stands for a missing
    // attribute, which gives 0 as well.
    struct {
        const char* position;
        double expected;
    } const positions[] = { { "1500.7", 1500 }, { "about 3", 0 }, { nullptr, 0 } };
    for (const auto& c : positions) {
        // The null row needs its own branch, because a null pointer cannot be appended to a
        // string.
        std::string element = c.position ? std::string("<media_seek position='") + c.position + "'/>" : "<media_seek/>";
        Atom media = action(element);
        EXPECT_TRUE(isA(media, N::qdActMediaSeek));
        EXPECT_EQ(number(media, "position"), c.expected) << element;
    }

    Atom review = action("<set_review><objref value='quiz1'/></set_review>");
    EXPECT_EQ(valueOf(get(review, "objref")), "quiz1");
    // A missing enabled child stays null and does not turn into false, so "not said" can be told
    // from "said to be false".
    EXPECT_TRUE(isNull(get(review, "enabled")));
    EXPECT_EQ(
        valueOf(get(action("<set_review><enabled type='boolean' value='true'/></set_review>"), "enabled")), "true");

    // Only the exact lower-case text true sets a flag; TRUE is read as false without an error.
    EXPECT_EQ(get(action("<setdrawreview drawid='d1' review='TRUE'/>"), "review"), mvmplus::falseAtom);
    EXPECT_EQ(get(action("<setdrawreview review='true'/>"), "review"), mvmplus::trueAtom);

    Atom reset = action("<resetquiz><objref value='quiz1'/></resetquiz>");
    EXPECT_TRUE(isA(reset, N::qdActResetQuiz));
    // Resetting a quiz is built on the navigation base, so it passes checks for navigation actions
    // although it names a quiz and not a slide.
    EXPECT_TRUE(isA(reset, N::qdActNavigation));

    Atom pair = action("<addpairresponse interactionid='i1' valuea='a' typea='string' valueb='b'/>");
    EXPECT_EQ(text(get(pair, "interactionid")), "i1");
    EXPECT_EQ(text(get(pair, "valuea")), "a");
    EXPECT_EQ(text(get(pair, "typea")), "string");
    EXPECT_EQ(text(get(pair, "valueb")), "b");
    // The second type is left out of the element, and its field is empty text rather than a copy
    // of the first type.
    EXPECT_EQ(text(get(pair, "typeb")), "");

    // Reading stops at the percent sign, which leaves the number 80.
    EXPECT_EQ(number(action("<set_volume volume='80%'/>"), "volume"), 80);
    EXPECT_EQ(text(get(action("<starttimer id='t1'/>"), "id")), "t1");
    // The element gives an id, but the class has no field to take it.
    EXPECT_FALSE(hasField(action("<restart_global_audio objref='x' id='y'/>"), "id"));
}

TEST_F(ActionFields, BrowserFrameResumeAndPreviewActionsStoreWhatTheySay)
{
    // The address must be written with an escaped ampersand to be valid XML, and the field holds
    // the plain character.
    Atom url = action("<open_url url='pages/a.html?b=1&amp;c=2'/>");
    EXPECT_EQ(text(get(url, "url")), "pages/a.html?b=1&c=2");
    EXPECT_EQ(text(get(url, "window")), "");
    EXPECT_EQ(text(get(url, "windowsize")), "");
    // A size of 0 is also what a missing attribute gives, so the two cannot be told apart
    // afterwards.
    EXPECT_EQ(number(url, "width"), 0);
    EXPECT_EQ(number(url, "height"), 0);
    for (const char* flag :
        { "usedefaultcontrols", "status", "toolbar", "location", "menubar", "scrollbars", "resizable" })
        EXPECT_EQ(get(url, flag), mvmplus::falseAtom) << flag;

    Atom video = action("<open_video autoplay='true' playbar='yes' volume='50' duration='90000' type='mp4'/>");
    EXPECT_EQ(get(video, "autoplay"), mvmplus::trueAtom);
    // The value yes is not true, so the flag is off even though the element seems to ask for it.
    EXPECT_EQ(get(video, "playbar"), mvmplus::falseAtom);
    EXPECT_EQ(number(video, "volume"), 50);
    EXPECT_EQ(text(get(video, "type")), "mp4");

    // Units are ignored after the leading digits, so 12px is 12. An empty attribute gives 0, the
    // same as a missing one.
    Atom web = action("<open_webobject id='w' xpos='10' ypos='-20' width='12px' height=''/>");
    EXPECT_EQ(number(web, "xpos"), 10);
    EXPECT_EQ(number(web, "ypos"), -20);
    EXPECT_EQ(number(web, "width"), 12);
    EXPECT_EQ(number(web, "height"), 0);

    Atom closePlayer = action("<close_player/>");
    EXPECT_TRUE(isA(closePlayer, N::qdActClosePlayer));
    // Closing the player shares the navigation base with the slide and quiz actions above.
    EXPECT_TRUE(isA(closePlayer, N::qdActNavigation));

    Atom print = action("<printresults showuserscore='true'/>");
    EXPECT_EQ(get(print, "showuserscore"), mvmplus::trueAtom);
    EXPECT_EQ(get(print, "showpassfail"), mvmplus::falseAtom);
    for (const char* field : { "usernamevar", "quizid", "quizidtype" })
        EXPECT_EQ(text(get(print, field)), "") << field;

    // The resume actions name their object by text, not by a value reference.
    Atom restore
        = action("<restore_resume_state objref='box' varref='saved'><objref value='ignored'/></restore_resume_state>");
    // The attribute and a child of the same name are both present, and only the attribute counts.
    // The field is read directly here, as there is no reference object with a value inside it.
    EXPECT_EQ(text(get(restore, "objref")), "box");
    EXPECT_EQ(text(get(restore, "varref")), "saved");
    EXPECT_EQ(get(restore, "limited"), mvmplus::falseAtom);
    // The restore action has this flag, but the store action does not, even when its element
    // carries the attribute.
    EXPECT_FALSE(hasField(action("<store_resume_data limited='true'/>"), "limited"));
    EXPECT_TRUE(isNull(get(action("<save_resume_data/>"), "slideref")));
    Atom save = action("<save_resume_data><slideref value='s1'/><slideref value='s2'/></save_resume_data>");
    EXPECT_TRUE(isA(save, N::qdActSaveResumeData));
    // As with the other references, the first of two children is the one kept.
    EXPECT_EQ(valueOf(get(save, "slideref")), "s1");

    Atom control = action("<enable_frame_control name='next' enable='true'/>");
    EXPECT_EQ(text(get(control, "name")), "next");
    EXPECT_EQ(get(control, "enable"), mvmplus::trueAtom);
    Atom preview = action("<notify_preview message='ready' data='{&quot;a&quot;:1}'/>");
    EXPECT_EQ(text(get(preview, "message")), "ready");
    // The quotes are unescaped by the XML reader and the result stays a string; nothing parses it
    // into an object here.
    EXPECT_EQ(text(get(preview, "data")), "{\"a\":1}");
}

} // namespace
} // namespace tapestry
