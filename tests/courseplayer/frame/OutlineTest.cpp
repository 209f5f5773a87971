// The sidebar's menu panel: the tree from the frame's navigation section (none gives an empty
// panel), the current node following slide changes and action links, and taps on nodes under the
// three flows of the menu.

#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
#include "generated/courseplayer/frame/Ids/iosEventNavTree.h"
#include "generated/courseplayer/frame/Ids/iosOutline.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "tests/courseplayer/frame/FrameTestSupport.h"

#include <functional>
#include <map>
#include <set>
#include <string>

namespace tapestry::test {
namespace {

using C = FrameXml;

class OutlineTest : public FrameTest {
protected:
    OutlineTest()
    {
        frame = newFrame();
        // The engine's answers: slides by id, the current slide, the viewed action links.
        answerBy("wg_frm_get_slide", [this](const std::string& id) {
            auto found = slides.find(id);
            return found == slides.end() ? mvmplus::nullObjectAtom : found->second;
        });
        answerBy("wg_frm_current_slide", [this](const std::string&) { return current; });
        answerBy("wg_actionlink_viewed",
            [this](const std::string& id) { return mvmplus::booleanAtom(viewedLinks.count(id) > 0); });
        customEvents = journalOn(frame, "wg_custom_event");
        gotos = journalOn(frame, "wg_frm_goto_slide");
        actionLinks = journalOn(frame, "wg_action_link");
    }
    void answerBy(const char* type, std::function<Atom(const std::string&)> answer)
    {
        call(frame, "addEventListener", { stringAtom(type), function([this, answer](int32_t argc, Atom* argv) {
                                             if (argc >= 1) {
                                                 Atom id = get(argv[1], "Id");
                                                 set(argv[1], "ReturnData",
                                                     answer(mvmplus::atomIsNull(id) ? "" : text(id)));
                                             }
                                             return mvmplus::undefinedAtom;
                                         }) });
    }
    void flow(const char* value)
    {
        FrameXml options;
        options.optionGroup("menuoptions", C::option("flow", value));
        call(get(frame, "OptionManager"), "SetXMLData",
            { firstChild(hold(xml(options.str().c_str())), "control_options") });
    }
    Atom slide(const char* id, bool viewed)
    {
        Atom handler = makeCourse(N::qxActionHandler, {});
        Atom scene = makeCourse(
            N::qxObjectSprite, { handler, handler, mvmplus::nullObjectAtom, mvmplus::trueAtom, stringAtom("scene1") });
        Atom made = makeCourse(N::qxSlide,
            { handler, hold(read(N::qdSlide, ("<slide id='" + std::string(id) + "' title='T'/>").c_str())), scene });
        // Viewed as the course's view table has it.
        if (viewed)
            call(handler, "UpdateViewedSlides", { made });
        slides[text(get(made, "AbsoluteId"))] = made;
        return made;
    }
    static std::string link(const std::string& id, const std::string& children = "", const char* type = nullptr)
    {
        std::string out = "<slidelink slideid='" + id + "' displaytext='" + id + "' windowid='w1'"
            + (type ? std::string(" type='") + type + "'" : "") + ">";
        if (!children.empty())
            out += "<links>" + children + "</links>";
        return out + "</slidelink>";
    }
    Atom outline(const std::string& links)
    {
        set(frame, "m_xmlData",
            hold(xml(("<frame><nav_data><outline><links>" + links + "</links></outline></nav_data></frame>").c_str())));
        return made(N::iosOutline);
    }
    Atom made(uint32_t number)
    {
        Atom out = Atom();
        mvmplus::Exception* thrown = thrownBy([&] { out = makeCourse(number, { frame, stringAtom("outline") }); });
        EXPECT_EQ(thrown, nullptr) << (thrown ? text(thrown->atom()) : std::string());
        return out;
    }
    Atom node(Atom panel, int index) { return call(get(panel, "m_spTree"), "GetChildNodeByIndex", { num(index) }); }
    // A tap on the node as the tree reports it: "node_clicked" from the root.
    void tap(Atom panel, Atom target)
    {
        Atom clicked = makeCourse(N::iosEventNavTree, { stringAtom("node_clicked"), mvmplus::trueAtom });
        set(clicked, "TreeNode", target);
        set(clicked, "NotifyFrame", mvmplus::trueAtom);
        call(get(panel, "m_spTree"), "dispatchEvent", { clicked });
    }
    void changeTo(Atom s)
    {
        current = s;
        call(frame, "dispatchEvent", { makeCourse(N::wgPlayerEvent, { stringAtom("qx_slide_transition_in"), s }) });
    }
    std::string lastCustomEvent() { return count(customEvents) ? text(get(last(customEvents), "Id")) : ""; }
    Atom last(Atom journal) { return mvmplus::atomObject(journal)->getUintProperty(count(journal) - 1); }

    Atom frame;
    std::map<std::string, Atom> slides;
    std::set<std::string> viewedLinks;
    Atom current = mvmplus::nullObjectAtom;
    Atom customEvents;
    Atom gotos;
    Atom actionLinks;
};

TEST_F(OutlineTest, TheTreeComesFromTheOutlineAndFollowsSlideChanges)
{
    Atom s1 = slide("s1", true);
    Atom s2a = slide("s2a", false);
    Atom panel = outline(link(text(get(s1, "AbsoluteId"))) + link("s2", link(text(get(s2a, "AbsoluteId")))));
    ASSERT_NE(panel, Atom());
    EXPECT_EQ(text(get(panel, "m_strId")), "outline");
    EXPECT_EQ(text(get(panel, "m_strFlow")), "free") << "no menu options";
    Atom scroller = get(panel, "m_spTouchScroll");
    EXPECT_EQ(get(get(panel, "m_spTree"), "parent"), get(scroller, "ScrollArea"));
    EXPECT_EQ(mvmplus::atomToNumber(call(get(panel, "m_spTree"), "GetChildCount")), 2);
    set(panel, "width", num(202));
    set(panel, "height", num(300));
    call(panel, "Redraw");
    EXPECT_EQ(number(get(panel, "m_spTree"), "width"), 202);
    EXPECT_EQ(number(scroller, "ContentHeight"), std::trunc(number(get(panel, "m_spTree"), "height")));

    changeTo(s1);
    Atom first = node(panel, 0);
    EXPECT_EQ(get(panel, "m_oCurrentNavNode"), first);
    EXPECT_TRUE(flag(first, "Selected"));
    changeTo(s2a);
    Atom branch = node(panel, 1);
    Atom inner = call(branch, "GetChildNodeByIndex", { num(0) });
    EXPECT_EQ(get(panel, "m_oCurrentNavNode"), inner);
    EXPECT_FALSE(flag(first, "Selected")) << "the previous node is deselected";
    EXPECT_TRUE(flag(branch, "Expanded")) << "the branch opens to show the slide";
    EXPECT_EQ(count(gotos), 0u) << "following the engine navigates nowhere";

    // A change event without a slide leaves the selection as it is.
    call(frame, "dispatchEvent", { makeCourse(N::wgPlayerEvent, { stringAtom("qx_slide_transition_in") }) });
    EXPECT_EQ(get(panel, "m_oCurrentNavNode"), inner);

    // Back to the first slide: the branch left behind closes against the new current node.
    changeTo(s1);
    EXPECT_EQ(get(panel, "m_oCurrentNavNode"), first);
    EXPECT_FALSE(flag(inner, "Selected"));
    EXPECT_FALSE(flag(branch, "Expanded"));
}

TEST_F(OutlineTest, AnActionLinkSelectsItsNodeAndTapsOnItRunTheLink)
{
    Atom panel = outline(link("s1") + link("a1", "", "action"));
    Atom selected = makeCourse(N::wgPlayerEvent, { stringAtom("qx_actionlink_selected") });
    set(selected, "Data", stringAtom("a1"));
    call(frame, "dispatchEvent", { selected });
    EXPECT_EQ(get(panel, "m_oCurrentNavNode"), node(panel, 1));

    call(panel, "SlideChanged",
        { makeCourse(N::wgPlayerEvent, { stringAtom("qx_slide_transition_in"), slide("s9", true) }) });
    tap(panel, node(panel, 1));
    ASSERT_EQ(count(actionLinks), 1u);
    EXPECT_EQ(text(get(last(actionLinks), "Id")), "a1");
    EXPECT_TRUE(trace.has("ACTIONLINK: a1"));
    tap(panel, node(panel, 0));
    ASSERT_EQ(count(gotos), 1u);
    EXPECT_EQ(text(get(last(gotos), "Id")), "s1");
    EXPECT_EQ(text(get(last(gotos), "WindowId")), "w1");
}

TEST_F(OutlineTest, TapsFollowTheFlowOfTheMenu)
{
    struct Case {
        const char* flow;
        bool viewed;
        const char* refusal; // nullptr: the tap navigates
    };
    const Case cases[] = {
        { "free", false, nullptr }, { "restricted", false, "nav_restricted_mode" }, { "restricted", true, nullptr },
        { "locked", true, "nav_locked_mode" }, { "sideways", false, nullptr }, // any other value behaves as free
    };
    for (const Case& c : cases) {
        flow(c.flow);
        slides.clear();
        Atom target = slide("t1", c.viewed);
        std::string id = text(get(target, "AbsoluteId"));
        Atom panel = outline(link(id, link("t1child")) + link("elsewhere"));
        uint32_t gone = count(gotos);
        uint32_t refused = count(customEvents);
        Atom branch = node(panel, 0);
        tap(panel, branch);
        if (c.refusal) {
            EXPECT_EQ(count(gotos), gone) << c.flow;
            ASSERT_EQ(count(customEvents), refused + 1) << c.flow;
            EXPECT_EQ(lastCustomEvent(), c.refusal);
            EXPECT_NE(flag(branch, "Expanded"), false) << c.flow << ": the refused tap only toggles the node";
        } else {
            EXPECT_EQ(count(gotos), gone + 1) << c.flow;
            EXPECT_EQ(count(customEvents), refused) << c.flow;
        }
    }
    // In "restricted" an id that names no slide navigates; an unviewed action link does not.
    flow("restricted");
    Atom panel = outline(link("unknown") + link("a1", "", "action"));
    uint32_t gone = count(gotos);
    tap(panel, node(panel, 0));
    EXPECT_EQ(count(gotos), gone + 1);
    tap(panel, node(panel, 1));
    EXPECT_EQ(count(actionLinks), 0u);
    EXPECT_EQ(lastCustomEvent(), "nav_restricted_mode");
    viewedLinks.insert("a1");
    tap(panel, node(panel, 1));
    EXPECT_EQ(count(actionLinks), 1u);
}

TEST_F(OutlineTest, TheCurrentNodeHeadingsAndQuietTapsDoNotNavigate)
{
    Atom s1 = slide("s1", true);
    Atom panel = outline(link(text(get(s1, "AbsoluteId"))) + "<slidelink displaytext='Heading'><links>" + link("h1")
        + "</links></slidelink>");
    changeTo(s1);
    tap(panel, node(panel, 0));
    EXPECT_EQ(count(gotos), 0u) << "the current slide's node";
    Atom heading = node(panel, 1);
    bool open = flag(heading, "Expanded");
    tap(panel, heading);
    EXPECT_EQ(count(gotos), 0u);
    EXPECT_NE(flag(heading, "Expanded"), open) << "a heading only opens or closes";
    Atom quiet = makeCourse(N::iosEventNavTree, { stringAtom("node_clicked"), mvmplus::trueAtom });
    set(quiet, "TreeNode", call(heading, "GetChildNodeByIndex", { num(0) }));
    call(get(panel, "m_spTree"), "dispatchEvent", { quiet });
    EXPECT_EQ(count(gotos), 0u) << "a tap that does not notify the frame";
}

TEST_F(OutlineTest, WithoutANavigationSectionThePanelIsEmpty)
{
    Atom panel = made(N::iosOutline);
    ASSERT_NE(panel, Atom());
    Atom root = get(panel, "m_spTree");
    EXPECT_EQ(mvmplus::atomToNumber(call(root, "GetChildCount")), 0);
    set(panel, "width", num(202));
    set(panel, "height", num(300));
    call(panel, "Redraw");
    EXPECT_EQ(number(get(panel, "m_spTouchScroll"), "ContentHeight"), 0);
    changeTo(slide("s1", true));
    EXPECT_EQ(get(panel, "m_oCurrentNavNode"), mvmplus::nullObjectAtom);

    // A new outline replaces the tree and selects the current slide's node.
    call(panel, "UpdateTOC",
        { stringAtom(("<outline><links>" + link(text(get(current, "AbsoluteId"))) + "</links></outline>").c_str()) });
    EXPECT_NE(get(panel, "m_spTree"), root);
    EXPECT_EQ(get(panel, "m_oCurrentNavNode"), node(panel, 0));
    call(panel, "Destroy");
    EXPECT_EQ(get(panel, "m_spTree"), mvmplus::nullObjectAtom);
}

} // namespace
} // namespace tapestry::test
