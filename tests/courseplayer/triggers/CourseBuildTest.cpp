// The course controller's set-up from the course data: the scenes' slides, the quizzes in data
// order linked to their slides and to each other once all exist, the course scoring over them, a
// question answered on a slide reaching its quiz and the course status, shared layers, and the
// window manager over the course's window definitions.

#include "generated/courseplayer/engine/Ids/qxWindowEvent.h"
#include "generated/courseplayer/model/Ids/qdActSetQuizComplete.h"
#include "generated/courseplayer/model/Ids/qdActionList.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "tests/courseplayer/quiz/QuizTestSupport.h"
#include "tests/courseplayer/vector/StreamWriting.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// A tracked question whose choice c1 is the right answer (of its points) and anything else the
// catch-all of 0 points.
std::string question(const std::string& id, int points)
{
    return "<interaction id='" + id + "' type='multiplechoice' maxpoints='" + std::to_string(points)
        + "' istracked='true'><choices><choice id='c1' lmstext='Yes'/><choice id='c2' lmstext='No'/></choices>"
          "<answers><answer id='right' points='"
        + std::to_string(points)
        + "' status='correct'><evaluate><equals choiceid='choices.c1'/></evaluate></answer><answer id='other' "
          "status='incorrect'><evaluate><other/></evaluate></answer></answers></interaction>";
}

// Two question slides, each in a quiz of its own, and an aggregate quiz over both that comes
// first in the data, so its members exist only after it; the course scoring weighs the aggregate.
const std::string kCourse = "<content qxversion='1.2' projectid='P-Q' entrypoint='sc.s1'><scenes><scene id='sc'>"
                            "<slides><slide id='s1' lmsid='s1'><interactions>"
    + question("q1", 10) + "</interactions></slide><slide id='s2' lmsid='s2'><interactions>" + question("q2", 10)
    + "</interactions></slide></slides></scene></scenes><quizzes>"
      "<quiz id='all' lmstext='All' passpercent='50'><quizrefs><quizref id='qa' weight='1'/><quizref id='qb' "
      "weight='1'/></quizrefs></quiz>"
      "<quiz id='qa' lmstext='A' passpercent='50'><sliderefs><slideref id='sc.s1'/></sliderefs></quiz>"
      "<quiz id='qb' lmstext='B' passpercent='50'><sliderefs><slideref id='sc.s2'/></sliderefs></quiz>"
      "</quizzes><scoring type='quiz' passpercent='50' passstatus='passed' failstatus='failed'><scorerefs>"
      "<scoreref type='quiz' ref='all' weight='1'/></scorerefs></scoring></content>";

class CourseBuild : public QuizTest {
protected:
    // A course controller set up from the content as the course root does it.
    Atom course(const std::string& content)
    {
        Atom made = makeCourse(N::qxActionHandler,
            { mvmplus::nullObjectAtom, data(N::qdContent, content), mvmplus::falseAtom, stringAtom(""), stringAtom(""),
                stringAtom("P-Q") });
        set(made, "m_oPlayer", newHeldDispatcher()->toAtom());
        call(made, "InitData");
        return made;
    }
    Atom child(Atom list, uint32_t index) { return mvmplus::atomObject(list)->getUintProperty(index); }
    // The slide's question answered with the choice and stored, as the slide's submit does.
    void answer(Atom slide, const char* choice)
    {
        Atom q = questionOf(slide);
        call(q, "AddChoiceResponse", { stringAtom(choice) });
        call(q, "BuildUserResponseString");
        set(q, "m_bAnswered", mvmplus::trueAtom);
        int32_t index = mvmplus::atomToInt32(call(q, "FindUserAnswer"));
        ASSERT_GE(index, 0);
        call(q, "StoreAttempt",
            { child(get(get(q, "m_dataInteraction"), "answers"), static_cast<uint32_t>(index)), mvmplus::falseAtom,
                mvmplus::falseAtom });
    }
    // A slide of the course as it is shown: its questions made and the slide active.
    Atom shown(Atom owner, const char* ref)
    {
        Atom s = call(owner, "GetObjectByReference", { stringAtom(ref), mvmplus::trueAtom });
        EXPECT_TRUE(mvmplus::atomIsObject(s)) << ref;
        call(s, "InitSlideObjectData");
        set(s, "m_bActive", mvmplus::trueAtom);
        return s;
    }
};

TEST_F(CourseBuild, TheSetUpMakesTheQuizzesInDataOrderAndTheScoringOverThem)
{
    Atom owner = course(kCourse);
    Atom quizzes = get(owner, "m_arrQuizzes");
    ASSERT_EQ(length(quizzes), 3u);
    const char* ids[] = { "all", "qa", "qb" };
    for (uint32_t i = 0; i < 3; ++i) {
        Atom q = child(quizzes, i);
        EXPECT_EQ(text(get(q, "Id")), ids[i]);
        EXPECT_EQ(number(q, "Index"), i);
        EXPECT_EQ(get(get(owner, "m_listQuizzes"), ids[i]), q);
        EXPECT_EQ(call(owner, "GetQuiz", { stringAtom(ids[i]) }), q);
    }
    EXPECT_EQ(call(owner, "GetQuiz", { stringAtom("sc") }), mvmplus::nullObjectAtom) << "a scene is no quiz";
    EXPECT_EQ(call(owner, "GetQuiz", { stringAtom("none") }), mvmplus::nullObjectAtom);

    // The aggregate before its members in the data still links them: linking waits for all.
    Atom links = get(child(quizzes, 1), "m_arrQuizLinks");
    ASSERT_EQ(length(links), 1u);
    EXPECT_EQ(child(links, 0), child(quizzes, 0));
    Atom s1 = call(owner, "GetObjectByReference", { stringAtom("sc.s1"), mvmplus::trueAtom });
    ASSERT_EQ(length(get(s1, "m_arrQuizOwners")), 1u);
    EXPECT_EQ(child(get(s1, "m_arrQuizOwners"), 0), child(quizzes, 1)) << "the slide knows its quiz";

    Atom scoring = call(owner, "GetScoreObject");
    ASSERT_TRUE(mvmplus::atomIsObject(scoring));
    EXPECT_EQ(get(owner, "m_oScore"), scoring);
    EXPECT_EQ(number(scoring, "ScoreRefCount"), 1);
    EXPECT_TRUE(flag(child(quizzes, 0), "m_bTracked")) << "the score reference found the aggregate";
    EXPECT_TRUE(flag(child(quizzes, 2), "m_bTracked")) << "and through it its members";
    EXPECT_EQ(traces().at(0), "VIEW Local") << "the entry slide found";
    EXPECT_EQ(get(owner, "m_arrTimers"), mvmplus::nullObjectAtom) << "a course without timers has no list";
}

TEST_F(CourseBuild, AnAnsweredQuestionReachesItsQuizAndTheCourseStatus)
{
    Atom owner = course(kCourse);
    Atom s1 = shown(owner, "sc.s1");
    Atom s2 = shown(owner, "sc.s2");
    Atom qa = call(owner, "GetQuiz", { stringAtom("qa") });
    Atom all = call(owner, "GetQuiz", { stringAtom("all") });
    Atom scoring = call(owner, "GetScoreObject");
    messages();

    answer(s1, "choices.c1");
    EXPECT_EQ(number(qa, "Score"), 10);
    EXPECT_EQ(number(all, "Score"), 10);
    std::vector<Strings> sent = messages();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0][0], "QX_StoreQuestionResult");
    EXPECT_EQ(sent[0][1], "qa");
    Strings names;
    for (const Strings& message : sent)
        names.push_back(message[0]);
    EXPECT_NE(std::find(names.begin(), names.end(), "QX_UpdateStatus"), names.end()) << "the course status follows";
    EXPECT_EQ(text(get(scoring, "ZQStatus")), "incomplete") << "the second question is still open";
    call(owner, "CheckCourseComplete");
    EXPECT_FALSE(flag(owner, "CourseComplete"));

    answer(s2, "choices.c2");
    EXPECT_EQ(number(all, "Score"), 10);
    EXPECT_EQ(number(scoring, "Score"), 50);
    // The quizzes completed as the course's quiz actions do: the aggregate's completion checks
    // the course, now complete and passed with half the points.
    call(qa, "SetQuizComplete");
    call(call(owner, "GetQuiz", { stringAtom("qb") }), "SetQuizComplete");
    EXPECT_FALSE(flag(owner, "CourseComplete"));
    // The aggregate completed by an action of the slide: its quiz is found under the course root.
    Atom action
        = data(N::qdActSetQuizComplete, "<setquizcomplete><objref type='string' value='all'/></setquizcomplete>");
    call(get(owner, "ActionRouter"), "RouteAction",
        { action, makeCourse(N::qxScopeInfo, { s1 }), mvmplus::nullObjectAtom });
    EXPECT_TRUE(flag(all, "m_bCompleted"));
    EXPECT_TRUE(flag(owner, "CourseComplete"));
    EXPECT_EQ(text(get(scoring, "ZQStatus")), "passed");
}

TEST_F(CourseBuild, TheResponseActionsReachTheSlidesQuestionWithThePairsChoiceFirst)
{
    Atom owner = course(kCourse);
    Atom s1 = shown(owner, "sc.s1");
    Atom q = questionOf(s1);
    traces();
    auto route = [&](const std::string& actionXml) {
        Atom list = data(N::qdActionList, "<actions>" + actionXml + "</actions>");
        call(get(owner, "ActionRouter"), "RouteAction",
            { mvmplus::atomObject(get(list, "actions"))->getUintProperty(0), makeCourse(N::qxScopeInfo, { s1 }),
                mvmplus::nullObjectAtom });
    };
    route("<addpairresponse interactionid='q1' valuea='A' typea='string' valueb='B' typeb='string'/>");
    route("<addchoiceresponse interactionid='q1' value='7' type='number'/>");
    route("<addchoiceresponse interactionid='q1' value='c' type='string'/>");
    Atom responses = get(q, "m_arrUserResponse");
    ASSERT_EQ(length(responses), 3u);
    EXPECT_EQ(text(get(child(responses, 0), "m_strChoice")), "B") << "the second value is the pair's choice";
    EXPECT_EQ(text(get(child(responses, 0), "m_strStatement")), "A");
    EXPECT_TRUE(flag(child(responses, 0), "m_bPairResponse"));
    EXPECT_EQ(text(get(child(responses, 1), "m_strChoice")), "") << "a number is not a choice's text";
    EXPECT_EQ(text(get(child(responses, 2), "m_strChoice")), "c");
    // The slide itself is no question: nothing is added and nothing raised.
    route("<addchoiceresponse interactionid='_this' value='d' type='string'/>");
    EXPECT_EQ(length(get(q, "m_arrUserResponse")), 3u);
    EXPECT_TRUE(traces().empty());
}

TEST_F(CourseBuild, ACourseWithoutQuizzesHasNoneAndTheTeardownEndsThem)
{
    Atom bare = course("<content qxversion='1.2' entrypoint='nowhere'/>");
    EXPECT_EQ(length(get(bare, "m_arrQuizzes")), 0u);
    EXPECT_EQ(call(bare, "GetScoreObject"), mvmplus::nullObjectAtom);
    call(bare, "CheckCourseComplete");
    EXPECT_FALSE(flag(bare, "CourseComplete")) << "no scoring, never complete";
    EXPECT_EQ(traces().back(), "ERROR: The player entrypoint is invalid: nowhere");

    Atom owner = course(kCourse);
    Atom qa = call(owner, "GetQuiz", { stringAtom("qa") });
    call(owner, "Destroy");
    EXPECT_TRUE(flag(qa, "ObjectDestroyed"));
    EXPECT_EQ(get(owner, "m_arrQuizzes"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(owner, "m_listQuizzes"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(owner, "m_oScore"), mvmplus::nullObjectAtom);
}

// A course viewed from its remote folder preloads its slides' assets through an asset loader.
TEST_F(CourseBuild, ARemotelyViewedCourseMakesAnAssetLoader)
{
    EXPECT_EQ(get(course(kCourse), "m_oAssetLoader"), mvmplus::nullObjectAtom) << "local without a load manager";
    Atom loads = plainObject();
    set(loads, "LocalViewing", mvmplus::falseAtom);
    setStatic("LoadManager", loads);
    traces();
    Atom owner = course(kCourse);
    Atom loader = get(owner, "m_oAssetLoader");
    ASSERT_TRUE(mvmplus::atomIsObject(loader));
    EXPECT_EQ(get(loader, "m_oActionHandler"), owner);
    EXPECT_EQ(traces().at(0), "VIEW Remote");
    call(owner, "Destroy");
    EXPECT_EQ(get(owner, "m_oAssetLoader"), mvmplus::nullObjectAtom);
}

// A slide draw's slides come new from the slide bank on every call; a course without a bank, or a
// bank without the slide, makes none.
TEST_F(CourseBuild, DrawnSlidesComeNewFromTheSlideBank)
{
    Atom owner = course("<content qxversion='1.2'><slidebank><slides><slide id='b1'/></slides></slidebank></content>");
    traces();
    Atom first = call(owner, "CreateDrawSlide", { stringAtom("b1"), stringAtom("i7"), mvmplus::nullObjectAtom });
    ASSERT_TRUE(mvmplus::atomIsObject(first));
    EXPECT_EQ(text(get(first, "GlobalIndex")), "i7");
    EXPECT_NE(call(owner, "CreateDrawSlide", { stringAtom("b1"), stringAtom("i8"), mvmplus::nullObjectAtom }), first);
    Atom empty = course("<content qxversion='1.2'><slidebank/></content>");
    traces();
    EXPECT_EQ(call(owner, "CreateDrawSlide", { stringAtom("b9"), stringAtom("i9"), mvmplus::nullObjectAtom }),
        mvmplus::nullObjectAtom);
    EXPECT_EQ(call(empty, "CreateDrawSlide", { stringAtom("b1"), stringAtom("i1"), mvmplus::nullObjectAtom }),
        mvmplus::nullObjectAtom);
    EXPECT_EQ(traces(),
        (Strings { "ERROR: Slide does not exist in the slidebank", "ERROR: Slide does not exist in the slidebank" }));
    Atom none = course("<content qxversion='1.2'/>");
    traces();
    EXPECT_EQ(call(none, "CreateDrawSlide", { stringAtom("b1"), stringAtom("i1"), mvmplus::nullObjectAtom }),
        mvmplus::nullObjectAtom);
    EXPECT_EQ(traces(), (Strings { "ERROR: The slidebank contains no slides" }));
}

// A slide importing a shared layer gets a layer of its own made from the course's shared layer; an
// import naming no shared layer is traced and makes none.
TEST_F(CourseBuild, ASlideImportingASharedLayerGetsItsOwnCopy)
{
    Atom owner = course("<content qxversion='1.2' entrypoint='sc.s1'><sharedlayers><slidelayer id='banner'/>"
                        "</sharedlayers><scenes><scene id='sc'><slides><slide id='s1'><importlayers>"
                        "<slidelayerref id='banner'/><slidelayerref id='gone'/></importlayers></slide><slide "
                        "id='s2'><importlayers><slidelayerref id='banner'/></importlayers></slide></slides></scene>"
                        "</scenes></content>");
    traces();
    Atom s1 = call(owner, "GetObjectByReference", { stringAtom("sc.s1"), mvmplus::trueAtom });
    Atom s2 = call(owner, "GetObjectByReference", { stringAtom("sc.s2"), mvmplus::trueAtom });
    call(s1, "CreateSlideObjects");
    call(s2, "CreateSlideObjects");
    Atom layers = get(s1, "m_arrSlideLayers");
    ASSERT_EQ(length(layers), 1u);
    Atom layer = child(layers, 0);
    EXPECT_EQ(text(get(layer, "Id")), "banner");
    EXPECT_EQ(get(layer, "m_oSlideOwner"), s1);
    ASSERT_EQ(length(get(s2, "m_arrSlideLayers")), 1u);
    EXPECT_NE(child(get(s2, "m_arrSlideLayers"), 0), layer) << "every slide gets a new layer";
    EXPECT_EQ(traces(), (Strings { "ERROR: The shared layer does not exist: gone" }));
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

// The controller's windows: a window manager over the course's window definitions, shared with the
// router, whose open event places the opened window by its definition over the player.
TEST_F(CourseBuild, TheWindowManagerHoldsTheWindowDefinitionsAndItsOpenEventPlacesTheWindow)
{
    Atom made = course("<content qxversion='3' projectid='P-W' entrypoint='sc.s1'><display width='1024' "
                       "height='768'><windows><window id='help' width='300' height='200'/><window id='tip' "
                       "width='400' height='300' align='center' valign='bottom'/></windows></display><scenes>"
                       "<scene id='sc'><slides><slide id='s1'/></slides></scene></scenes></content>");
    Atom manager = get(made, "m_oWindowManager");
    ASSERT_TRUE(mvmplus::atomIsObject(manager));
    EXPECT_EQ(call(manager, "GetWindowDataIndex", { stringAtom("tip") }), num(1));
    EXPECT_EQ(call(manager, "GetWindowDataIndex", { stringAtom("nowhere") }), num(-1));
    EXPECT_EQ(get(get(made, "ActionRouter"), "m_oWindowManager"), manager) << "the router sends slides there";

    Atom top = plainSprite();
    Atom player = plainObject();
    set(player, "TopLayer", top);
    set(player, "width", num(1024));
    set(player, "height", num(768));
    set(made, "m_oPlayer", player);
    Atom window = plainObject();
    Atom shade = plainSprite();
    Atom display = plainSprite();
    for (auto [name, value] : { std::pair { "ModalScreen", shade }, { "DisplayObj", display },
             { "ShadeAlpha", num(0.5) }, { "Align", stringAtom("center") }, { "VAlign", stringAtom("bottom") },
             { "width", num(400) }, { "height", num(300) }, { "x", num(0) }, { "y", num(0) } })
        set(window, name, value);
    call(manager, "dispatchEvent", { makeCourse(N::qxWindowEvent, { window, stringAtom("evt_window_open") }) });
    EXPECT_EQ(number(window, "x"), 312);
    EXPECT_EQ(number(window, "y"), 468);
    EXPECT_EQ(get(shade, "parent"), top);
    EXPECT_EQ(get(display, "parent"), top);
    EXPECT_EQ(call(top, "getChildIndex", { shade }), num(0)) << "the shade under the window";
}

// A course with spanning videos gets their registry at set-up: one HLS player per video, and a
// span on the slide it names.
TEST_F(CourseBuild, TheSetUpMakesTheSpanningVideosOfTheCourse)
{
    const std::string content = "<content qxversion='1.2' projectid='P-S' entrypoint='sc.s1'><spanningvideos><videos>"
                                "<videoref id='v1'><videodata url='memory://course/v1/' progindex='index.m3u8' "
                                "type='hls' width='640' height='360'/></videoref></videos><slidespans>"
                                "<slidespan slideref='sc.s1' duration='9000'><segments>"
                                "<segment start='1000' duration='8000' id='v1' videotime='500'/></segments>"
                                "</slidespan></slidespans></spanningvideos><scenes><scene id='sc'><slides>"
                                "<slide id='s1'/></slides></scene></scenes></content>";
    Atom owner = course(content);
    Atom videos = get(owner, "m_oSpanningVideos");
    ASSERT_TRUE(mvmplus::atomIsObject(videos) && !mvmplus::atomIsNullOrUndefined(videos));
    Atom video = call(videos, "GetVideoById", { stringAtom("v1") });
    ASSERT_TRUE(mvmplus::atomIsObject(video) && !mvmplus::atomIsNullOrUndefined(video));
    EXPECT_EQ(text(get(video, "Url")), "memory://course/v1/");
    Atom slide = call(owner, "GetObjectByReference", { stringAtom("sc.s1"), mvmplus::trueAtom });
    Atom span = get(slide, "SpanningVideo");
    ASSERT_TRUE(mvmplus::atomIsObject(span) && !mvmplus::atomIsNullOrUndefined(span));
    EXPECT_EQ(number(span, "Duration"), 9000);
    EXPECT_EQ(length(get(span, "m_arrSegments")), 2u) << "a timer segment before the video";

    EXPECT_EQ(get(course(kCourse), "m_oSpanningVideos"), mvmplus::nullObjectAtom);
}

// A shape whose vector data name a path of one of the course's path libraries draws that path.
TEST_F(CourseBuild, AShapeWithAPathReferenceDrawsTheLibrarysPath)
{
    using namespace stream;
    const std::string wide = narrow(solidFill(0x3366CC) + rect(0, 0, 70, 40) + u"E");
    const std::string tall = narrow(solidFill(0xCC3322) + rect(5, 10, 20, 90) + u"E");
    Atom made = course("<content qxversion='3' projectid='P-P' entrypoint='sc.s1'><pathlibs><pathlib id='shapes'>"
                       "<path i='0' p='"
        + wide + "'/><path i='1' p='" + tall
        + "'/></pathlib></pathlibs><scenes><scene id='sc'><slides><slide id='s1' width='200' height='110'>"
          "<objects><vectorshape id='v' xscale='100' yscale='100' alpha='100' width='20' height='90'><data>"
          "<vectordata><pr l='shapes' i='1'/></vectordata></data></vectorshape></objects></slide></slides>"
          "</scene></scenes></content>");
    EXPECT_EQ(text(call(made, "GetPath", { stringAtom("shapes"), num(0) })), wide);
    EXPECT_EQ(text(call(made, "GetPath", { stringAtom("shapes"), num(2) })), "") << "no path at that place";
    EXPECT_EQ(text(call(made, "GetPath", { stringAtom("shapes"), num(-1) })), "");
    EXPECT_EQ(text(call(made, "GetPath", { stringAtom("other"), num(0) })), "") << "no library of that id";

    Atom s1 = shown(made, "sc.s1");
    if (mvmplus::atomToNumber(call(s1, "GetObjectCount")) == 0)
        call(s1, "CreateSlideObjects");
    ASSERT_EQ(mvmplus::atomToNumber(call(s1, "GetObjectCount")), 1);
    Atom shape = call(s1, "GetObjectByIndex", { num(0) });
    call(shape, "ShowObject",
        { stringAtom("appear"), num(0), num(0), stringAtom(""), mvmplus::falseAtom, mvmplus::nullObjectAtom });
    traces();
    call(shape, "Redraw");
    EXPECT_TRUE(flag(shape, "Drawn"));
    EXPECT_EQ(traces(), Strings {}) << "the referenced path is there to draw";
    Atom bounds = call(shape, "getBounds", { shape });
    EXPECT_EQ(number(bounds, "x"), 5) << "the second path of the library, not the first";
    EXPECT_EQ(number(bounds, "y"), 10);
    EXPECT_EQ(number(bounds, "width"), 20);
    EXPECT_EQ(number(bounds, "height"), 90);
}

// Slides made at run time in a scene from their XML, and deleted by reference.
TEST_F(CourseBuild, ANewSlideIsMadeInASceneFromItsXmlAndDeletedByReference)
{
    Atom made = course(kCourse);
    std::string id
        = text(call(made, "CreateNewSlide", { stringAtom("sc"), stringAtom("<slide id='s9' title='Late'/>") }));
    Atom slide = call(made, "GetObjectByReference", { stringAtom("sc.s9"), mvmplus::trueAtom });
    ASSERT_TRUE(mvmplus::atomIsObject(slide));
    EXPECT_EQ(text(get(slide, "AbsoluteId")), id);
    EXPECT_EQ(text(get(slide, "Title")), "Late");
    EXPECT_EQ(text(call(made, "CreateNewSlide", { stringAtom("sc.s1"), stringAtom("<slide id='s8'/>") })), "")
        << "a slide is no scene";
    EXPECT_EQ(call(made, "GetObjectByReference", { stringAtom("sc.s8"), mvmplus::falseAtom }), mvmplus::nullObjectAtom);

    call(made, "DeleteSlide", { stringAtom("sc") });
    EXPECT_FALSE(flag(call(made, "GetObjectByReference", { stringAtom("sc"), mvmplus::trueAtom }), "ObjectDestroyed"))
        << "a scene is no slide";
    call(made, "DeleteSlide", { stringAtom("sc.s9") });
    EXPECT_TRUE(flag(slide, "ObjectDestroyed"));
}

} // namespace
} // namespace tapestry::test
