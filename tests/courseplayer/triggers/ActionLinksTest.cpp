// The course root's requests that leave the slide: action links recorded once by their place and
// run unless the slide is locked, the slide's corner told to the hosting page, URLs and e-mail
// addresses handed to the URL opener as they are, web-object requests dropped without a manager.

#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/engine/Ids/wgEventFrame.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "platform/host/external/RecordingContainer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/player/URLRequest.h"
#include "tests/courseplayer/triggers/TriggerTestSupport.h"

#include <algorithm>

namespace tapestry {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// A link's place in this list is the number the course records for it, so intro is 0 and help is
// 1. Only intro has an action that leaves a trace; help has an empty action list and must still be
// recorded and handed on.
constexpr const char* kLinks = "<content qxversion='1.2'><actionlinks>"
                               "<actionlink id='intro' title='Introduction'><actions><exe_actiongroup id='probe'/>"
                               "</actions></actionlink>"
                               "<actionlink id='help' title='Help'><actions/></actionlink>"
                               "</actionlinks></content>";

// The slide hangs only on the window's CurrentSlide, and the window only on the manager, so a test
// that locks the slide also proves that the course finds it along that chain.
class ActionLinks : public test::TriggerTest {
protected:
    ActionLinks()
    {
        makeRemoteContext();
        Atom content = hold(read(N::qdContent, kLinks));
        // The course is made before its router because the router takes it as an argument; the
        // router is then stored back into the course.
        course = make(N::qxActionHandler, { mvmplus::nullObjectAtom, content });
        set(course, "m_oActionRouter", make(N::qxActionRouter, { course, plainObject() }));
        slide = fake({}, { { "SlideLock", mvmplus::falseAtom } });
        Atom window = fake({}, { { "Id", str("_frame") }, { "CurrentSlide", slide } });
        Atom manager = windowManager(window);
        addWindow(manager, "_frame", window);
        set(course, "m_oWindowManager", manager);
    }
    // Undoes makeRemoteContext, so that no security context stays current once the fixture is
    // gone.
    ~ActionLinks() override { test::PlayerCoreTest::player.securityContexts().setCurrent(nullptr); }
    // The OnGet handlers answer by writing ReturnData into the event they receive, so a test that
    // needs the answer has to keep the atom returned here.
    Atom frameEvent(const char* type, const char* id)
    {
        Atom event = make(N::wgEventFrame, { str(type) });
        set(event, "Id", str(id));
        return event;
    }
    // Copies the URLs from the head of the request list on and then empties the list, so a second
    // call would give only what was requested since.
    Strings opened()
    {
        Strings urls;
        for (URLRequest* r = test::PlayerCoreTest::player.urlRequests().head; r; r = r->next)
            urls.push_back(r->url);
        test::PlayerCoreTest::player.urlRequests().clear();
        return urls;
    }
    // An id that was never recorded reads as undefined, which converts to NaN and equals no
    // number, so a missing entry cannot pass for place 0. Tests for absence compare with
    // undefinedAtom instead.
    double viewedIndex(const char* id)
    {
        return mvmplus::atomToNumber(get(get(course, "m_listViewedActionLinks"), id));
    }

    Atom course = mvmplus::nullObjectAtom;
    Atom slide = mvmplus::nullObjectAtom;
};

TEST_F(ActionLinks, ALinkChosenTwiceIsRecordedOnceAndRunsItsActionsEachTime)
{
    call(course, "addEventListener", { str("qx_executeactions"), recorder() });
    // Drops what the setup wrote, so that the count below covers the three choices alone.
    traces();
    // Help is chosen before intro on purpose: the expected 1 and 0 then show that the place in the
    // list is stored, not the order of choosing.
    call(course, "HandleActionLink", { frameEvent("wg_action_link", "help") });
    call(course, "HandleActionLink", { frameEvent("wg_action_link", "intro") });
    call(course, "HandleActionLink", { frameEvent("wg_action_link", "intro") });
    EXPECT_EQ(viewedIndex("intro"), 0);
    EXPECT_EQ(viewedIndex("help"), 1);
    Strings seen = traces();
    // Help gives one trace, its event at the recorder; each of the two intro choices gives the
    // event and the run of probe, so 1 + 2 + 2 = 5.
    EXPECT_EQ(seen.size(), 5u) << "each choice hands its link's actions to the course's triggers";
    EXPECT_EQ(std::count(seen.begin(), seen.end(), ran("probe", "_player")), 2)
        << "which run them, though the course has no course events of its own";

    Atom viewed = frameEvent("wg_actionlink_viewed", "help");
    call(course, "OnGetActionLinkViewed", { viewed });
    EXPECT_EQ(get(viewed, "ReturnData"), mvmplus::trueAtom);
    Atom title = frameEvent("wg_actionlink_title", "intro");
    call(course, "OnGetActionLinkTitle", { title });
    EXPECT_EQ(text(get(title, "ReturnData")), "Introduction");

    // An unknown id is reported once by each of the two handlers and raises nothing. The exact
    // comparison also shows that the two answered questions above wrote no trace.
    call(course, "HandleActionLink", { frameEvent("wg_action_link", "nowhere") });
    call(course, "OnGetActionLinkTitle", { frameEvent("wg_actionlink_title", "nowhere") });
    EXPECT_EQ(traces(),
        (Strings { "ERROR: The actionlink with id nowhere does not exist",
            "ERROR: The actionlink with id nowhere does not exist" }));
    // Marking an unknown link as viewed must not create an entry for it.
    call(course, "SetActionLinkViewed", { str("nowhere") });
    EXPECT_EQ(get(get(course, "m_listViewedActionLinks"), "nowhere"), mvmplus::undefinedAtom);
}

TEST_F(ActionLinks, WhileTheSlideIsLockedALinkNeitherRecordsNorRuns)
{
    set(slide, "SlideLock", mvmplus::trueAtom);
    traces();
    // Intro is the link to use here: its probe would leave a trace if it ran, while help's empty
    // list would stay silent either way.
    call(course, "HandleActionLink", { frameEvent("wg_action_link", "intro") });
    EXPECT_EQ(get(get(course, "m_listViewedActionLinks"), "intro"), mvmplus::undefinedAtom);
    EXPECT_EQ(traces(), Strings {});
}

TEST_F(ActionLinks, URLsAndAddressesGoToTheOpenerAsTheyAre)
{
    // As a learner's click on a link: remote content opens windows only for the user.
    CorePlayer::UserGestureScope gesture(&(test::PlayerCoreTest::player));
    // The mark is made while the gesture scope is alive, and the scope lasts to the end of the
    // test, so it covers the calls that follow.
    test::PlayerCoreTest::player.markUserGesture();
    call(course, "OpenUrl",
        { str("https://a.example/x?q=1"), str("_blank"), str("full"), num(400), num(300), mvmplus::trueAtom,
            mvmplus::trueAtom, mvmplus::trueAtom, mvmplus::trueAtom, mvmplus::trueAtom, mvmplus::trueAtom,
            mvmplus::trueAtom });
    // The handler puts only "mailto:" in front; the space and the ampersand of the second address
    // must come through unchanged.
    call(course, "EmailTo", { str("a@b.c") });
    call(course, "EmailTo", { str("x y@b.c?subject=a&b") });
    EXPECT_EQ(opened(), (Strings { "https://a.example/x?q=1", "mailto:a@b.c", "mailto:x y@b.c?subject=a&b" }))
        << "no window name, no escaping";
    // A web object for the slide needs the slide; one for another sprite reaches the manager.
    EXPECT_EQ(errorIdOf(thrownBy([&] {
        // With the last argument true and no sprite given, the object is meant for the current
        // slide, and the null reference error 1009 comes back to the caller.
        call(course, "OpenWebObject",
            { str("w"), str("a.html"), num(0), num(0), num(10), num(10), mvmplus::nullObjectAtom, mvmplus::trueAtom });
    })),
        1009);
    call(course, "OpenWebObject",
        { str("w"), str("a.html"), num(0), num(0), num(10), num(10), hold(construct(mvmplus::api::ClassNumber::Sprite)),
            mvmplus::falseAtom });
    // The manager files the object under the name given as first argument, here "w".
    EXPECT_EQ(text(get(get(get(get(course, "m_oWebObjectMgr"), "m_listWebObjects"), "w"), "Url")), "a.html");
}

// The hosting page learns the slide's corner: a slide 801 wide centred in a rectangle at left 10,
// 1000 wide, has its corner at 10 + 99 (99.5 cut towards zero).
TEST_F(ActionLinks, TheHostingPageLearnsTheSlidesCorner)
{
    SecurityOrigin origin;
    origin.kind = kSandboxApplication;
    origin.url.set("app:/");
    // The context keeps to a local origin declared before it, so the origin outlives it. Making it
    // current replaces the remote one from the constructor.
    auto context = std::make_unique<SecurityContext>(
        &test::PlayerCoreTest::player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
    test::PlayerCoreTest::player.securityContexts().setCurrent(context.get());
    // Nothing is handed the container explicitly; it only has to exist while the course calls out
    // to the page.
    host::RecordingContainer container;
    Atom content = hold(read(N::qdContent, kLinks));
    Atom hosted = make(N::qxActionHandler, { mvmplus::nullObjectAtom, content });
    Atom rect = plainObject();
    for (auto [name, value] :
        { std::pair { "left", 10 }, std::pair { "top", 20 }, std::pair { "width", 1000 }, std::pair { "height", 600 } })
        set(rect, name, num(value));
    // Down the page the same sum gives (600 - 599) / 2 = 0.5, cut to 0, so the corner's top stays
    // 20.
    Atom shown = fake({}, { { "DisplayRect", rect }, { "width", num(801) }, { "height", num(599) } });
    call(hosted, "UpdateWebObjectPosition", { shown });
    ASSERT_EQ(container.requests.size(), 1u);
    EXPECT_NE(container.requests[0].find("<string>QX_UpdateWebObjects</string><string>109%7C%7E%7C20</string>"),
        std::string::npos)
        << container.requests[0];
    // The context is destroyed when this body ends, before the fixture's destructor runs, so it
    // must stop being the current one here.
    test::PlayerCoreTest::player.securityContexts().setCurrent(nullptr);
}

} // namespace
} // namespace tapestry
