// The sidebar: the panels it offers from the control layout and the "tabs" list, the tab strip's
// order and widths, the vertical stack of logo, presenter video box and presenter block; and the
// glossary and transcript panels it shows.

#include "courseplayer/frame/DefinitionText.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
#include "generated/courseplayer/frame/Ids/iosEventList.h"
#include "generated/courseplayer/frame/Ids/iosGlossary.h"
#include "generated/courseplayer/frame/Ids/iosLinks.h"
#include "generated/courseplayer/frame/Ids/iosSidebar.h"
#include "generated/courseplayer/frame/Ids/iosStoryPopup.h"
#include "generated/courseplayer/frame/Ids/iosTranscript.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/ios/text/TextDevice.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/vm/core/MethodFrame.h"
#include "tests/courseplayer/frame/FrameTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <cmath>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

using C = FrameXml;

// Fixture that runs the sidebar and its panels in a frame built for each test. A test calls
// configure() to load options, controls and strings into the frame's managers, then sidebar() to
// build and lay out the object, and reads the result back through script properties. A second
// configure() changes only the managers' data, so a sidebar that already exists takes it up when
// the test calls its UpdateControls.
class SidebarTest : public FrameTest {
protected:
    SidebarTest()
    {
        // Captions measure with the device text of the installed fonts.
        player.platformServices().deviceText = textDeviceMaker(false);
        // The tab strip's picture loads into the application's domain, from code with its context.
        player.securityContexts().getApplicationContext()->setAccessOverride(1);
        // The method frame is a member, not a local, so that the code context it sets stays
        // current through the whole test body. As a member of the derived class it is destroyed
        // before the members of the base fixture.
        running = std::make_unique<mvmplus::MethodFrame>(core.get(), rootedCodeContext(11));
        frame = newFrame();
        // By default the frame's question for the current slide is answered with null. Tests that
        // need a slide answer it again with their own.
        answer(frame, "wg_frm_current_slide", mvmplus::nullObjectAtom);
    }
    // The frame's managers over one frame XML: these options of "sidebaroptions", these controls
    // in the layout, these strings; `sections` go into the frame's own data.
    void configure(const std::string& options, const std::string& controls,
        const std::vector<std::pair<std::string, std::string>>& strings = {}, const std::string& sections = "")
    {
        // Options, layout and strings are built as one document, and each manager is then handed
        // its own child element of it.
        FrameXml data;
        data.optionGroup("sidebaroptions", options).controlLayout("main", controls).stringTable("en", strings);
        data.section(sections);
        Atom parsed = hold(xml(data.str().c_str()));
        set(frame, "m_xmlData", parsed);
        call(get(frame, "OptionManager"), "SetXMLData", { firstChild(parsed, "control_options") });
        call(get(frame, "StringManager"), "SetXMLData", { firstChild(parsed, "string_tables") });
        // The table can be chosen only once the string data is in, so this follows SetXMLData. The
        // same order holds for the control layout below.
        call(get(frame, "StringManager"), "SetStringTable", { stringAtom("en") });
        call(get(frame, "ControlManager"), "SetXMLData", { firstChild(parsed, "control_layouts") });
        call(get(frame, "ControlManager"), "SetControlLayout", { stringAtom("main") });
    }
    // Builds the "tabs" option list from pairs of panel name and group, each switched on. The
    // order of the pairs is the order of the list, which the strip's order is tested against.
    static std::string tabs(const std::vector<std::pair<std::string, std::string>>& items)
    {
        std::string out;
        for (const auto& [name, group] : items)
            out += C::listItem(name, "true", group);
        return C::optionList("tabs", out);
    }
    // Builds the layout's controls, each switched on. A panel is offered when it is named both
    // here and in tabs(), so tests leave a name out of one of the two to withhold it.
    static std::string panels(const std::vector<std::string>& names)
    {
        std::string out;
        for (const std::string& name : names)
            out += C::control(name, "true");
        return out;
    }
    // Builds a sidebar at the given height and draws it once. The width is not set: the 202 that
    // the tests expect is the sidebar's own. The height has to be in place before Redraw, since
    // the panel heights are worked out from it.
    Atom sidebar(double height = 600)
    {
        Atom made = Atom();
        expectNoError([&] {
            made = makeCourse(N::iosSidebar, { frame });
            set(made, "height", num(height));
            call(made, "Redraw");
        });
        return made;
    }
    // Runs the body and reports a script exception with its text. The check is an EXPECT, so a
    // test goes on after a failure, and objects made inside the body may then still be the empty
    // Atom they started as.
    void expectNoError(const std::function<void()>& body)
    {
        mvmplus::Exception* thrown = thrownBy(body);
        EXPECT_EQ(thrown, nullptr) << (thrown ? text(thrown->atom()) : std::string());
    }
    // Copies the tabs out of m_arrTabs in strip order. The result is a snapshot: after AddControl
    // or UpdateControls it has to be taken again.
    std::vector<Atom> strip(Atom s)
    {
        std::vector<Atom> out;
        Atom list = get(s, "m_arrTabs");
        for (uint32_t i = 0; i < static_cast<uint32_t>(number(list, "length")); ++i)
            out.push_back(mvmplus::atomObject(list)->getUintProperty(i));
        return out;
    }
    std::vector<std::string> stripIds(Atom s)
    {
        std::vector<std::string> ids;
        for (Atom tab : strip(s))
            ids.push_back(text(get(tab, "Id")));
        return ids;
    }
    Atom plainObject()
    {
        // Calls the Object class as a constructor without arguments. The argument count leaves out
        // the receiver, which still has to stand in argv[0].
        mvmplus::ClassClosure* objects = toplevel->builtinClass(mvmplus::kClassObject);
        Atom argv[1] = { objects->toAtom() };
        return hold(objects->construct(0, argv));
    }
    // Shown means having a parent. It does not ask whether that parent is itself on the stage, so
    // it works for sidebars that are never added to one.
    bool shown(Atom child) { return !mvmplus::atomIsNullOrUndefined(get(child, "parent")); }
    // Makes a slide inside a scene named "scene1", so that slide "s1" is the one the transcript
    // data calls "scene1.s1". The id and title go unescaped into single-quoted attributes, so they
    // must not contain an apostrophe, an ampersand or a less-than sign.
    Atom slide(const char* id, const char* title, bool locked = false)
    {
        // One action handler serves both the scene and the slide.
        Atom handler = makeCourse(N::qxActionHandler, {});
        Atom scene = makeCourse(
            N::qxObjectSprite, { handler, handler, mvmplus::nullObjectAtom, mvmplus::trueAtom, stringAtom("scene1") });
        return makeCourse(N::qxSlide,
            { handler,
                hold(read(N::qdSlide,
                    ("<slide id='" + std::string(id) + "' title='" + std::string(title) + "' slidelock='"
                        + (locked ? "true" : "false") + "'/>")
                        .c_str())),
                scene });
    }

    std::unique_ptr<mvmplus::MethodFrame> running;
    // The frame that every panel, bar and window in these tests is built on or asked from.
    Atom frame;
};

TEST_F(SidebarTest, TabsFollowTheTabsListWithTheLinkGroupsLast)
{
    // The glossary stands second in the list but belongs to a link group, so the strip must differ
    // from the list: outline, transcript, glossary.
    configure(tabs({ { "outline", "sidebar" }, { "glossary", "linkright" }, { "transcript", "sidebar" } }),
        panels({ "outline", "glossary", "transcript" }),
        { { "outline", "Menu" }, { "glossary", "Glossary" }, { "transcript", "Notes" } });
    Atom s = sidebar();
    std::vector<Atom> tabsShown = strip(s);
    ASSERT_EQ(tabsShown.size(), 3u);
    EXPECT_EQ(stripIds(s), (std::vector<std::string> { "outline", "transcript", "glossary" }));
    // The sidebar tabs carry their positions in the list, 0 and 2. The glossary stands at position
    // 1 and carries 21, which is 20 more, and this puts it behind both.
    EXPECT_EQ(number(tabsShown[0], "TabIndex"), 0);
    EXPECT_EQ(number(tabsShown[1], "TabIndex"), 2);
    EXPECT_EQ(number(tabsShown[2], "TabIndex"), 21);
    EXPECT_EQ(text(get(tabsShown[1], "Text")), "Notes") << "a tab's caption is the string of its id";
    EXPECT_TRUE(mvmplus::atomToBoolean(get(tabsShown[2], "LastTab")));

    // The first tab in strip order is selected and its panel shown below the strip.
    Atom outline = call(s, "GetControl", { stringAtom("outline") });
    EXPECT_TRUE(mvmplus::atomToBoolean(get(tabsShown[0], "Selected")));
    EXPECT_EQ(get(outline, "parent"), get(s, "m_spControlContainer"));
    // With several tabs the strip takes 37 points, so the container starts at 37 and a panel in a
    // sidebar 600 high gets 563.
    EXPECT_EQ(number(get(s, "m_spControlContainer"), "y"), 37);
    EXPECT_EQ(number(outline, "height"), 600 - 37);
    // Focus runs through the panels in strip order.
    Atom focus = get(s, "m_arrFocusObjects");
    // Entry 1 is the transcript, although the list names it third: the focus order follows the
    // sorted strip and not the "tabs" list.
    EXPECT_EQ(mvmplus::atomObject(focus)->getUintProperty(1), call(s, "GetControl", { stringAtom("transcript") }));

    // A tap on the glossary tab shows the glossary instead.
    expectNoError([&] { call(tabsShown[2], "NotifyClicked"); });
    Atom glossary = call(s, "GetControl", { stringAtom("glossary") });
    EXPECT_TRUE(shown(glossary));
    // Showing one panel takes the other off the display list, and its tab loses the selection with
    // it.
    EXPECT_FALSE(shown(outline));
    EXPECT_FALSE(mvmplus::atomToBoolean(get(tabsShown[0], "Selected")));
}

TEST_F(SidebarTest, TheStripSharesTheSidebarWidthByCaptionWidths)
{
    // The captions are chosen for their widths: the first set leaves room over in the strip, the
    // second asks for more than there is.
    struct Case {
        std::vector<std::string> captions;
        bool gaps; // room to spare: one pixel between neighbours
    };
    const Case cases[] = {
        { { "A", "Bb", "Ccc" }, true },
        { { "Menu", "A caption far too long to fit in the sidebar", "Another caption far too long to fit in it" },
            false },
    };
    for (const Case& c : cases) {
        // With no options and no controls the sidebar starts without tabs, so the strip holds just
        // the three added by hand below.
        configure("", "");
        Atom s = sidebar();
        std::vector<double> textWidths;
        double total = 0;
        // Each tab measured at the full width, so that no caption is cut short before the layout.
        expectNoError([&] {
            for (size_t i = 0; i < c.captions.size(); ++i) {
                std::string id = "panel" + std::to_string(i);
                call(s, "AddControl", { stringAtom(id.c_str()), plainSprite(), stringAtom(c.captions[i].c_str()) });
            }
            for (Atom tab : strip(s)) {
                set(tab, "width", num(202));
                // Redraw must come before TextWidth is read, because the measured width belongs to
                // the tab as it was last drawn.
                call(tab, "Redraw");
                textWidths.push_back(number(tab, "TextWidth"));
                total += textWidths.back();
            }
            // The measuring above left each tab 202 wide. This call gives them their final widths
            // and positions.
            call(s, "LayoutTabs", { num(0) });
        });
        std::vector<Atom> t = strip(s);
        ASSERT_EQ(t.size(), c.captions.size());
        // One pixel for each gap between neighbours is set aside first: three tabs have two gaps,
        // which leaves 200 of the 202.
        double available = 202 - (t.size() - 1.0);
        // The widths come from the installed fonts, so the test first makes sure that its captions
        // really do, or do not, fit. Without this a different font could run the wrong branch
        // below.
        ASSERT_EQ(available > total, c.gaps) << "the captions do not make the case wanted";
        double x = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            // Positions are rounded to whole pixels, while x adds up the widths unrounded. With
            // widths of 31.5 and 84.25 the second tab sits at 32 and the third, at 115.75, sits at
            // 116.
            EXPECT_EQ(number(t[i], "x"), std::floor(x + 0.5)) << c.captions[i];
            x += number(t[i], "width") + (c.gaps ? 1 : 0);
        }
        EXPECT_TRUE(mvmplus::atomToBoolean(get(t.back(), "LastTab")));
        if (c.gaps) {
            // x has one gap too many after the loop, as a pixel was added behind the last tab as
            // well.
            EXPECT_EQ(x - 1, 202) << "the last tab ends at the sidebar's edge";
            // Spare room is split evenly. Captions of 10, 20 and 30 leave 140, so each tab gets
            // 46.67 more than its text: 56.67 rounds to 57 and 66.67 to 67.
            double extra = (available - total) / t.size();
            // The last tab is left out because it takes what remains up to 202. In that example it
            // gets 202 - 57 - 1 - 67 - 1 = 76, where rounding its own share would give 77.
            for (size_t i = 0; i + 1 < t.size(); ++i)
                EXPECT_EQ(number(t[i], "width"), std::floor(extra + textWidths[i] + 0.5));
        } else {
            EXPECT_EQ(number(t[0], "width"), textWidths[0]) << "a narrow caption keeps its width";
            // The first caption needs less than an even third of the 200, so it gets all it asks
            // for, and the other two split what is left. A first caption of 30 gives them 85 each.
            double rest = (available - textWidths[0]) / 2;
            EXPECT_DOUBLE_EQ(number(t[1], "width"), rest) << "and leaves the rest to the others";
            EXPECT_DOUBLE_EQ(number(t[2], "width"), rest);
            EXPECT_DOUBLE_EQ(x, available) << "no gaps: the strip ends short of the sidebar's edge";
        }
    }
}

TEST_F(SidebarTest, OnePanelShowsWithoutATabFivePixelsBelowTheSeparator)
{
    // The list names two panels but the layout has only the outline, so one tab is made. A strip
    // with one tab offers no choice and is not drawn.
    configure(tabs({ { "outline", "sidebar" }, { "glossary", "sidebar" } }), panels({ "outline" }));
    Atom s = sidebar(500);
    std::vector<Atom> t = strip(s);
    ASSERT_EQ(t.size(), 1u) << "only the outline's control is in the layout";
    EXPECT_FALSE(shown(t[0]));
    EXPECT_FALSE(shown(get(s, "m_spTabBg")));
    Atom outline = call(s, "GetControl", { stringAtom("outline") });
    EXPECT_TRUE(shown(outline));
    // Without the strip the container starts at 5 instead of 37, and the panel gets 500 - 5 = 495.
    EXPECT_EQ(number(get(s, "m_spControlContainer"), "y"), 5);
    EXPECT_EQ(number(outline, "height"), 495);
    EXPECT_EQ(number(outline, "width"), 202);
}

TEST_F(SidebarTest, APanelTurnedOffLosesItsTabButStaysRegisteredAndSized)
{
    configure(tabs({ { "outline", "sidebar" }, { "glossary", "sidebar" } }), panels({ "outline", "glossary" }));
    Atom s = sidebar(500);
    Atom glossary = call(s, "GetControl", { stringAtom("glossary") });
    // The glossary is selected first, so that switching it off also removes the selected tab and
    // the sidebar has to find another.
    expectNoError([&] { call(s, "SetSelectedTab", { stringAtom("glossary") }); });
    ASSERT_TRUE(shown(glossary));

    // Only the layout loses the glossary; the "tabs" list still names it. The sidebar learns of
    // this through UpdateControls.
    configure(tabs({ { "outline", "sidebar" }, { "glossary", "sidebar" } }), panels({ "outline" }));
    expectNoError([&] {
        call(s, "UpdateControls");
        set(s, "height", num(400));
        call(s, "Redraw");
    });
    EXPECT_EQ(stripIds(s), (std::vector<std::string> { "outline" }));
    // The tab's entry must read as null itself; undefined would not pass here.
    EXPECT_TRUE(mvmplus::atomIsNull(get(get(s, "m_listTabs"), "glossary")));
    // The comparison is by identity: the lookup returns the same panel object as before, although
    // it no longer has a tab.
    EXPECT_EQ(call(s, "GetControl", { stringAtom("glossary") }), glossary);
    EXPECT_FALSE(shown(glossary));
    // One tab is left, so the offset is 5 again: 400 - 5 = 395. The hidden panel follows this
    // height, and so it has the right size when it is offered again.
    EXPECT_EQ(number(glossary, "height"), 395) << "a removed panel keeps being sized";
    EXPECT_TRUE(shown(call(s, "GetControl", { stringAtom("outline") })))
        << "with the selection gone the first tab is selected again";

    // Offered again, the same panel comes back under a new tab.
    configure(tabs({ { "outline", "sidebar" }, { "glossary", "sidebar" } }), panels({ "outline", "glossary" }));
    expectNoError([&] { call(s, "UpdateControls"); });
    // The earlier panel object is used again and not built anew, so whatever it holds outlives
    // being switched off.
    EXPECT_EQ(call(s, "GetControl", { stringAtom("glossary") }), glossary);
    EXPECT_EQ(stripIds(s), (std::vector<std::string> { "outline", "glossary" }));
}

TEST_F(SidebarTest, NoPanelIsOfferedWithoutATabsList)
{
    // In each case the layout does offer the outline, so it is the options side alone that keeps
    // the panel out.
    struct Case {
        const char* why;
        std::string options;
        bool hidden;
    };
    const Case cases[] = {
        { "a hidden frame has no lists", tabs({ { "outline", "sidebar" } }), true },
        { "an item missing from the list reads as empty", tabs({ { "glossary", "sidebar" } }), false },
        { "an item switched off", C::optionList("tabs", C::listItem("outline", "false", "sidebar")), false },
    };
    for (const Case& c : cases) {
        // The frame is shared by the cases, and so the hidden flag is written in each round, also
        // when false. Otherwise the first case's value would carry over into the next two.
        configure(c.options, panels({ "outline" }));
        set(get(frame, "OptionManager"), "m_bHiddenFrame", mvmplus::booleanAtom(c.hidden));
        Atom s = sidebar();
        EXPECT_TRUE(strip(s).empty()) << c.why;
        // Not only the tab is missing: no panel was registered under the name either.
        EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(call(s, "GetControl", { stringAtom("outline") }))) << c.why;
    }
}

TEST_F(SidebarTest, ThePresenterVideoBoxFitsIntoItsSquareAndPushesThePanelDown)
{
    // The presenter block needs both the option that enables it and a presenter in the frame's
    // data with the id used below.
    configure(C::option("info_enabled", "true"), "", {},
        "<presenters><presenter id='p1' name='Ada Lovelace' title='' email='' photo=''/></presenters>");
    Atom s = sidebar();
    Atom box = Atom();
    expectNoError([&] {
        box = call(s, "UpdatePresenter", { mvmplus::trueAtom, num(640), num(360), stringAtom("p1") });
    });
    EXPECT_EQ(box, get(s, "m_spPresenterVideoContainer"));
    // The box is centred in the sidebar: (202 - 180) / 2 = 11.
    EXPECT_EQ(number(box, "x"), 11);
    EXPECT_EQ(number(box, "y"), 13);
    EXPECT_EQ(number(box, "width"), 180);
    // The longer side is brought down to 180 and the other follows: 360 * 180 / 640 = 101.25, cut
    // to 101.
    EXPECT_EQ(number(box, "height"), 101);
    Atom panel = get(s, "m_spPresenterPanel");
    EXPECT_TRUE(shown(panel));
    // The block starts below the box and a margin of 13, less 20: 13 + 101 + 13 - 20 = 107.
    EXPECT_EQ(number(panel, "y"), 13 + 101 + 13 - 20);
    EXPECT_TRUE(trace.has("CONTAINER SIZE: 180, 101"));

    expectNoError([&] {
        // With video off and an id that no presenter has, the call returns null instead of the
        // box.
        EXPECT_TRUE(mvmplus::atomIsNull(
            call(s, "UpdatePresenter", { mvmplus::falseAtom, num(0), num(0), stringAtom("none") })));
    });
    EXPECT_FALSE(shown(box));
    EXPECT_FALSE(shown(panel)) << "no presenter: the block goes too";

    struct Size {
        int w, h, x, y;
    };
    // A size that fits, 100 x 50, is kept and not enlarged. A tall one is bound by its height: 200
    // x 400 becomes 90 x 180. The last shows that fractions are cut and not rounded: 1 * 180 / 181
    // is 0.99 and gives 0.
    for (Size size : { Size { 640, 360, 180, 101 }, Size { 100, 50, 100, 50 }, Size { 200, 400, 90, 180 },
             Size { 181, 1, 180, 0 } }) {
        // Called on the class and not on a sidebar, so the size depends on the two arguments
        // alone.
        Atom p = call(cls(N::iosSidebar), "GetPresenterVideoSize", { num(size.w), num(size.h) });
        EXPECT_EQ(number(p, "x"), size.x) << size.w << " x " << size.h;
        EXPECT_EQ(number(p, "y"), size.y) << size.w << " x " << size.h;
    }
}

TEST_F(SidebarTest, TheFrameShowsTheSidebarAtChildIndexTwoBelowTheTopBar)
{
    // The frame makes its sidebar only with "sidebar_enabled" set; the other tests build theirs
    // directly and leave this option out.
    configure(C::option("sidebar_enabled", "true") + tabs({ { "outline", "sidebar" } }), panels({ "outline" }));
    expectNoError([&] {
        set(frame, "width", num(1024));
        set(frame, "height", num(768));
        set(frame, "m_bReady", mvmplus::trueAtom);
        // UpdateControls creates the sidebar and Redraw places it, so the size of the frame has to
        // be set before both.
        call(frame, "UpdateControls");
        call(frame, "Redraw");
    });
    Atom s = get(frame, "m_spSidebar");
    ASSERT_FALSE(mvmplus::atomIsNullOrUndefined(s));
    EXPECT_EQ(call(frame, "getChildAt", { num(2) }), s);
    EXPECT_EQ(number(s, "y"), 45);
    // The top bar takes 45 points, which leaves 768 - 45 = 723 for the sidebar.
    EXPECT_EQ(number(s, "height"), 768 - 45);
    EXPECT_EQ(number(s, "width"), 202);
}

// ---- the panels ----

TEST_F(SidebarTest, PanelRichTextTakesThePanelColourAndTheLargerSize)
{
    struct Case {
        std::u16string in;
        std::u16string out;
    };
    // Any colour that is not empty is replaced, and each match ends at its own closing quote, so
    // two font tags stay two. Of the sizes only the exact 10.9933pt becomes 12pt; 14pt is kept. An
    // empty colour does not match, nor does one with a line break inside it.
    const Case cases[] = {
        { u"<font color='#ff0000' size='10.9933pt'>a</font>", u"<font color='#e3e2df' size='12pt'>a</font>" },
        { u"<font color='#1'>a</font><font color='#22'>b</font>",
            u"<font color='#e3e2df'>a</font><font color='#e3e2df'>b</font>" },
        { u"<font size='14pt' color=''>x</font>", u"<font size='14pt' color=''>x</font>" },
        { u"color='#ab\ncd'", u"color='#ab\ncd'" },
        { u"color='#' size='10.9933pt' size='10.9933pt'", u"color='#e3e2df' size='12pt' size='12pt'" },
        { u"", u"" },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(frame::panelRichText(c.in) == c.out) << std::string(c.in.begin(), c.in.end());
}

TEST_F(SidebarTest, TheGlossaryListsItsTermsOverTheDefinitionBox)
{
    set(frame, "m_xmlData",
        hold(xml("<frame><glossary_data><terms>"
                 "<term title='Alpha'>&lt;font color='#ff0000' size='10.9933pt'&gt;First&lt;/font&gt;</term>"
                 "<term title='Beta'>Second</term></terms></glossary_data></frame>")));
    Atom g = Atom();
    expectNoError([&] {
        g = makeCourse(N::iosGlossary, { frame, stringAtom("glossary") });
        set(g, "width", num(202));
        set(g, "height", num(400));
        call(g, "Redraw");
    });
    // Under the term list a dark hairline and a faint light one across the panel.
    std::vector<DrawnLine> separator = drawnLines(g);
    // The exact count matters: a further line drawn by the panel would fail here before the loop
    // reads the first two.
    ASSERT_EQ(separator.size(), 2u);
    const struct {
        uint32_t colour;
        double y;
    } hairlines[] = { { 0x000000, 220 }, { 0xFFFFFF, 221 } };
    // Both lines run from x 0 to 202, the full width of the panel, and have thickness 0, the
    // thinnest line the player draws at any scale.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(separator[i].colour, hairlines[i].colour) << i;
        EXPECT_EQ(separator[i].thickness, 0) << i;
        EXPECT_EQ(separator[i].x1, 0) << i;
        EXPECT_EQ(separator[i].x2, 202) << i;
        EXPECT_EQ(separator[i].y1, hairlines[i].y) << i;
        EXPECT_EQ(separator[i].y2, hairlines[i].y) << i;
    }
    Atom box = get(g, "m_shDefArea");
    EXPECT_EQ(number(box, "x"), 10);
    // The vertical layout for a height of 400: terms from 10 to 215, the two lines at 220 and 221,
    // the box from 234 to 389.
    EXPECT_EQ(number(box, "y"), 234);
    EXPECT_EQ(number(box, "width"), 178);
    EXPECT_EQ(number(box, "height"), 155);
    Atom terms = get(g, "m_spScrollTerms");
    EXPECT_EQ(number(terms, "y"), 10);
    EXPECT_EQ(number(terms, "height"), 205);
    Atom definition = get(g, "m_spScrollDefinition");
    // The definition is inset by 10 at the top and bottom of its box: 234 + 10 = 244, and 155 - 20
    // = 135.
    EXPECT_EQ(number(definition, "y"), 244);
    EXPECT_EQ(number(definition, "width"), 188);
    EXPECT_EQ(number(definition, "height"), 135);
    Atom list = get(g, "m_spTermsList");
    ASSERT_EQ(number(list, "Count"), 2);

    // A tap shows the definition rewritten, from the top, also when tapped again.
    Atom label = get(g, "m_spDefinitionText");
    // The second round taps the item that is already chosen. The scroll area is moved up by 30
    // before each tap, so a handler that ignored a repeated choice would leave it there.
    for (int i = 0; i < 2; ++i) {
        Atom clicked = makeCourse(N::iosEventList, { stringAtom("ios_list_item_clicked") });
        set(clicked, "ListItem", call(list, "GetItemAtIndex", { num(0) }));
        set(get(definition, "ScrollArea"), "y", num(-30));
        // The handler is called directly with an event made by hand, so the list itself needs no
        // pointer input.
        expectNoError([&] { call(g, "HandleListClicked", { clicked }); });
        EXPECT_EQ(text(get(label, "Text")), "<font color='#e3e2df' size='12pt'>First</font>");
        EXPECT_EQ(number(label, "width"), 166);
        EXPECT_EQ(number(get(definition, "ScrollArea"), "y"), 0) << "back at the top";
    }

    // A new glossary replaces the terms and clears the definition.
    expectNoError(
        [&] { call(g, "UpdateGlossary", { stringAtom("<terms><term title='Gamma'>Third</term></terms>") }); });
    // The list object fetched before the update is read again here, which shows that its items
    // were exchanged and the list itself kept.
    EXPECT_EQ(number(list, "Count"), 1);
    EXPECT_EQ(text(get(label, "Text")), "");
    EXPECT_TRUE(trace.has("UpdateGlossary"));
}

TEST_F(SidebarTest, AGlossaryWithoutTermsIsAnEmptyList)
{
    // One document has an empty glossary element and the other has none at all; neither may raise
    // an error when the panel is built.
    for (const char* data : { "<frame><glossary_data/></frame>", "<frame/>" }) {
        set(frame, "m_xmlData", hold(xml(data)));
        Atom g = Atom();
        expectNoError([&] {
            g = makeCourse(N::iosGlossary, { frame, stringAtom("glossary") });
            // An update that brings no terms has to pass as well, and so does drawing the panel
            // with nothing in its list.
            call(g, "UpdateGlossary", { stringAtom("<terms/>") });
            call(g, "Redraw");
        });
        EXPECT_EQ(number(get(g, "m_spTermsList"), "Count"), 0) << data;
    }
}

TEST_F(SidebarTest, TheTranscriptFollowsSlideChangesFromItsFirstTimeOnStage)
{
    set(frame, "m_xmlData",
        hold(xml("<frame><transcript_data><slidetranscripts>"
                 "<slidetranscript slideid='scene1.s1'>one &lt;font color='#123456'&gt;a&lt;/font&gt;</slidetranscript>"
                 "<slidetranscript slideid='scene1.s1'>,two</slidetranscript>"
                 "</slidetranscripts></transcript_data></frame>")));
    Atom first = slide("s1", "First slide");
    // No transcript entry exists for this slide, so it serves as the case of a slide with a title
    // only.
    Atom second = slide("s2", "Second slide");
    Atom t = Atom();
    expectNoError([&] {
        t = makeCourse(N::iosTranscript, { frame, stringAtom("transcript") });
        set(t, "width", num(202));
        set(t, "height", num(300));
    });
    Atom title = get(t, "m_spTitle");
    Atom content = get(t, "m_spContent");
    // Sends the frame the event of a slide coming in. The panel listens to the frame, so nothing
    // is called on the panel itself.
    auto change = [&](Atom to) {
        expectNoError([&] {
            call(
                frame, "dispatchEvent", { makeCourse(N::wgPlayerEvent, { stringAtom("qx_slide_transition_in"), to }) });
        });
    };
    change(first);
    EXPECT_EQ(text(get(title, "Text")), "") << "not yet on the stage: it does not follow";

    // On the stage it fills in for the current slide: all its entries joined.
    answer(frame, "wg_frm_current_slide", first);
    // Going onto the stage does two things: the panel asks the frame for the current slide, and
    // from then on it follows the change events.
    expectNoError([&] { dispatch(t, "addedToStage"); });
    EXPECT_EQ(text(get(title, "Text")), "First slide");
    // The data has two entries for this slide. The second begins with its own comma, so the text
    // shows that the panel puts nothing between them.
    EXPECT_EQ(text(get(content, "Text")), "one <font color='#e3e2df'>a</font>,two");

    change(second);
    EXPECT_EQ(text(get(title, "Text")), "Second slide");
    EXPECT_EQ(text(get(content, "Text")), "") << "a slide without a transcript shows its title and no text";
    // Going back to the first slide by an event gives less text than arriving on the stage did:
    // ",two" is absent.
    change(first);
    EXPECT_EQ(text(get(content, "Text")), "one <font color='#e3e2df'>a</font>") << "a change shows the first entry";
    change(mvmplus::nullObjectAtom);
    EXPECT_EQ(text(get(title, "Text")), "First slide") << "an event without a slide changes nothing";

    // The content starts 32 below the height of the title, cut to a whole point, and ends 5 above
    // the bottom. A title 20.4 high gives a top of 52 and a height of 300 - 57 = 243.
    double top = std::trunc(number(title, "height") + 32);
    Atom scroller = get(t, "m_spScrollbar");
    EXPECT_EQ(number(scroller, "x"), 14);
    EXPECT_EQ(number(scroller, "y"), top);
    EXPECT_EQ(number(scroller, "width"), 182);
    EXPECT_EQ(number(scroller, "height"), 300 - (top + 5));
    // The text is 8 narrower than the scroll area around it: 182 - 8 = 174.
    EXPECT_EQ(number(content, "width"), 174);
}

// ---- the link bars ----

std::string customLink(
    const char* value, const char* group, const char* title, const char* data, const char* ignoreLock = nullptr)
{
    std::vector<std::pair<std::string, std::string>> properties = { { "title", title }, { "data", data } };
    // The property is written only when a value is given, so that a link without it can be told
    // from one that says "false". The two behave differently on a locked slide.
    if (ignoreLock)
        properties.emplace_back("ignoreSlideLock", ignoreLock);
    // All links share the item name "customlink"; it is the data value that tells them apart and
    // that FindLink looks for.
    return C::listItem("customlink", value, group, C::properties(properties));
}

TEST_F(SidebarTest, ABarShowsOnlyTheCustomLinksOfItsGroupSwitchedOn)
{
    // Of the five items two qualify. The glossary is in the right group but is a panel, "Off" is
    // switched off, and "Home" belongs to the other bar.
    configure(C::optionList("tabs",
                  customLink("true", "linkright", "Help", "help") + C::listItem("glossary", "true", "linkright")
                      + customLink("false", "linkright", "Off", "off") + customLink("true", "linkleft", "Home", "home")
                      + customLink("true", "linkright", "Contact", "contact")),
        "");
    Atom right = makeCourse(N::iosLinks, { frame, stringAtom("right") });
    expectNoError([&] { call(right, "Redraw"); });
    ASSERT_EQ(number(right, "LinkCount"), 2);
    Atom first = call(right, "GetLinkByIndex", { num(0) });
    Atom second = call(right, "GetLinkByIndex", { num(1) });
    EXPECT_EQ(text(get(first, "Text")), "Help");
    EXPECT_EQ(call(right, "FindLink", { stringAtom("contact") }), second);
    // A link that is switched off is not made at all, so looking it up gives null.
    EXPECT_TRUE(mvmplus::atomIsNull(call(right, "FindLink", { stringAtom("off") })));

    // The separator sits halfway in the 20 points between the links.
    double w0 = number(first, "width");
    // A separator stands between two links, so two links have one, at index 0.
    Atom separator = mvmplus::atomObject(get(right, "m_arrSeperators"))->getUintProperty(0);
    EXPECT_EQ(number(separator, "x"), w0 + 10);
    EXPECT_EQ(number(separator, "y"), 3);
    // The reported height includes the stroke around the line, which is why it is compared with a
    // tolerance.
    EXPECT_NEAR(number(separator, "height"), 12, 1) << "a line 12 high, with its stroke";
    // The links are 20 apart. With a first link 30 wide the separator is at 40, the second link at
    // 50, and the bar is 50 plus the second link's width.
    EXPECT_EQ(number(second, "x"), w0 + 20);
    EXPECT_EQ(number(right, "m_nWidth"), w0 + 20 + number(second, "width"));
    EXPECT_EQ(number(right, "m_nHeight"), number(first, "height"));

    // Shortened links are placed again from their new widths.
    set(first, "Truncate", mvmplus::trueAtom);
    set(first, "width", num(20));
    expectNoError([&] { call(right, "UpdateLinkPosition"); });
    // The width is read back and not taken to be 20, since shortened text may end up at another
    // width. The check below makes sure that it did shrink.
    double cut = number(first, "width");
    ASSERT_LT(cut, w0);
    // It is the separator object fetched earlier that has moved: UpdateLinkPosition shifts what is
    // there, whereas a Redraw makes new separators.
    EXPECT_EQ(number(separator, "x"), cut + 10);
    EXPECT_EQ(number(second, "x"), cut + 20);
    EXPECT_EQ(number(right, "m_nWidth"), cut + 20 + number(second, "width"));
}

TEST_F(SidebarTest, LinksOf40And60PointsAreSplitByAFaintLineAtFifty)
{
    configure(
        C::optionList("tabs",
            customLink("true", "linkleft", "Home", "home") + customLink("true", "linkleft", "Contact", "contact")),
        "");
    Atom bar = makeCourse(N::iosLinks, { frame, stringAtom("left") });
    expectNoError([&] { call(bar, "Redraw"); });
    ASSERT_EQ(number(bar, "LinkCount"), 2);
    Atom first = call(bar, "GetLinkByIndex", { num(0) });
    Atom second = call(bar, "GetLinkByIndex", { num(1) });
    // Links of fixed widths, drawn again.
    for (auto [link, width] : { std::pair { first, 40.0 }, std::pair { second, 60.0 } }) {
        set(link, "Autosize", mvmplus::falseAtom);
        set(link, "width", num(width));
        // With autosizing off the link keeps the width it was given; otherwise it would take the
        // width of its caption and the sums below would not hold.
        ASSERT_EQ(number(link, "width"), width);
    }
    expectNoError([&] { call(bar, "Redraw"); });
    EXPECT_EQ(number(first, "x"), 0);
    // The first link's 40 and the gap of 20 put the second link at 60, and its own 60 makes the
    // bar 120 wide.
    EXPECT_EQ(number(second, "x"), 60);
    EXPECT_EQ(number(bar, "m_nWidth"), 120);
    EXPECT_EQ(number(bar, "m_nHeight"), number(first, "height"));

    Atom separators = get(bar, "m_arrSeperators");
    ASSERT_EQ(number(separators, "length"), 1) << "the separators of the first drawing are gone";
    Atom separator = mvmplus::atomObject(separators)->getUintProperty(0);
    EXPECT_EQ(get(separator, "parent"), bar);
    std::vector<DrawnLine> lines = drawnLines(separator);
    ASSERT_EQ(lines.size(), 1u);
    const DrawnLine& line = lines[0];
    double x = number(separator, "x");
    double y = number(separator, "y");
    // The separator's position and the line's own coordinates are added, so only the place within
    // the bar counts and not how it is split between the two. The line falls at 40 + 10 = 50.
    EXPECT_EQ(x + line.x1, 50);
    EXPECT_EQ(x + line.x2, 50);
    EXPECT_EQ(y + line.y1, 3);
    EXPECT_EQ(y + line.y2, 15);
    EXPECT_EQ(line.colour, 0xFFFFFFu);
    EXPECT_EQ(line.thickness, 1);
}

TEST_F(SidebarTest, ALinkTapFiresItsCustomEventUnlessItMindsALockedSlide)
{
    Atom locked = slide("s1", "Locked", true);
    answer(frame, "wg_frm_current_slide", locked);
    // This array takes the place of the class's Shown list, so each error dialog raised can be
    // counted.
    Atom shown = array({});
    set(cls(N::iosError), "Shown", shown);
    Atom custom = journalOn(frame, "wg_custom_event");
    struct Case {
        const char* ignoreLock;
        uint32_t fired;
    };
    // On a locked slide a link still fires when the property is absent or "true"; only an explicit
    // "false" holds it back and raises the dialog.
    for (Case c : { Case { nullptr, 1 }, Case { "true", 1 }, Case { "false", 0 } }) {
        configure(C::optionList("tabs", customLink("true", "linkleft", "Go", "go_event", c.ignoreLock)), "");
        Atom bar = makeCourse(N::iosLinks, { frame, stringAtom("left") });
        // The journal and the dialog list run on through the cases, so each case compares with the
        // counts taken before its own tap.
        uint32_t before = count(custom);
        uint32_t dialogs = count(shown);
        expectNoError([&] {
            call(bar, "Redraw");
            call(call(bar, "GetLinkByIndex", { num(0) }), "dispatchEvent", { event("click") });
        });
        EXPECT_EQ(count(custom) - before, c.fired) << (c.ignoreLock ? c.ignoreLock : "absent");
        // Each tap has exactly one outcome, the event or the dialog, hence 1 - fired.
        EXPECT_EQ(count(shown) - dialogs, 1 - c.fired) << "the navigation-locked dialog";
        if (c.fired) {
            EXPECT_EQ(text(get(mvmplus::atomObject(custom)->getUintProperty(count(custom) - 1), "Id")), "go_event");
        }
    }
    // Only the third case raises a dialog, so entry 0 is that one.
    EXPECT_EQ(number(mvmplus::atomObject(shown)->getUintProperty(0), "id"), 11);
}

TEST_F(SidebarTest, UpdateLinkLengthSharesTheRoomNarrowestFirst)
{
    std::vector<Atom> links;
    for (double w : { 200.0, 30.0, 50.0 }) {
        // Plain objects are enough here: the method reads TextWidth and writes width and Truncate,
        // and needs no real link.
        Atom link = plainObject();
        set(link, "TextWidth", num(w));
        links.push_back(link);
    }
    Atom list = array({ links[0], links[1], links[2] });
    // The narrow links are served first and keep their full widths. They leave 300 - 30 - 50 =
    // 220, and the widest gets 160, which is 60 less: 20 for each of the three links.
    expectNoError([&] { call(cls(N::iosLinks), "UpdateLinkLength", { list, num(300) }); });
    EXPECT_EQ(number(links[1], "width"), 30);
    EXPECT_EQ(number(links[2], "width"), 50);
    EXPECT_EQ(number(links[0], "width"), 160) << "cut to the share left, less the separator room";
    EXPECT_TRUE(boolean(get(links[0], "Truncate")));
    // The narrowest link, passed second, is now at index 0, so a caller must not rely on the order
    // it passed in.
    EXPECT_EQ(mvmplus::atomObject(list)->getUintProperty(0), links[1]) << "the caller's list is sorted";
}

// ---- the story pop-up ----

TEST_F(SidebarTest, AStoryPopUpScalesLargeSlidesAndAddsItsBarOnlyWhenItHasOne)
{
    struct Case {
        int w, h;
        bool controls;
        double scale, width, height;
    };
    // The slide area is at most 488 high, the frame around it adds 16 and the bar 46. At 720 x 540
    // the scale is 488 / 540 = 0.904, the width 16 + 650.67 = 666.67 and the height 504, or 550
    // with the bar. Smaller slides keep scale 1: 300 x 200 gives 316 and 200 + 16 + 46 = 262.
    const Case cases[] = {
        { 720, 540, false, 488.0 / 540, 16 + 720 * (488.0 / 540), 504 },
        { 720, 540, true, 488.0 / 540, 16 + 720 * (488.0 / 540), 550 },
        { 652, 488, false, 1, 668, 504 },
        { 300, 200, true, 1, 316, 262 },
    };
    for (const Case& c : cases) {
        Atom popup = Atom();
        expectNoError([&] {
            popup = call(frame, "GetWindow",
                { stringAtom(c.controls ? "StoryPopupControls" : "StoryPopup"), num(c.w), num(c.h) });
        });
        EXPECT_DOUBLE_EQ(number(popup, "SlideScale"), c.scale) << c.w << " x " << c.h;
        EXPECT_DOUBLE_EQ(number(popup, "width"), c.width) << c.w << " x " << c.h;
        EXPECT_DOUBLE_EQ(number(popup, "height"), c.height) << c.w << " x " << c.h;
        // The rectangle holds the slide's size before scaling; the scale is reported apart from it
        // in SlideScale.
        Atom rect = call(popup, "GetSlideRect");
        EXPECT_EQ(number(rect, "x"), 0);
        EXPECT_EQ(number(rect, "y"), 0);
        EXPECT_EQ(number(rect, "width"), c.w);
        EXPECT_EQ(number(rect, "height"), c.h);
        EXPECT_EQ(number(popup, "ShadeAlpha"), 70);
        EXPECT_FALSE(boolean(get(popup, "ScaleToFit")));
        Atom close = get(popup, "m_spClose");
        EXPECT_EQ(get(close, "parent"), popup) << "every redraw shows the close button";
        // A position is kept in twentieths of a point, so 666.67 reads back as 666.65. The
        // tolerance is one such step.
        EXPECT_NEAR(number(close, "x"), c.width, 0.05) << "centred on the top-right corner (in whole twips)";
        // Before a control layout is set the bar stays empty.
        EXPECT_TRUE(mvmplus::atomIsNull(get(get(popup, "m_spNext"), "parent")));
    }
}

TEST_F(SidebarTest, AStoryPopUpsButtonsRaiseTheFramesEventsAndOnlyCloseAsksToClose)
{
    // The string ids are not quite the control names: the caption of "previous" is looked up as
    // "prev".
    configure("", panels({ "next", "previous", "finish", "submitall" }),
        { { "next", "Next" }, { "prev", "Back" }, { "finish", "Finish" }, { "submitall", "Submit all" } });
    Atom popup = Atom();
    expectNoError([&] {
        popup = call(frame, "GetWindow", { stringAtom("StoryPopupControls"), num(400), num(300) });
        // The layout has to be named before Redraw, which then adds the buttons that the layout
        // contains.
        call(popup, "SetControlLayout", { stringAtom("main") });
        call(popup, "Redraw");
    });
    Atom next = get(popup, "m_spNext");
    Atom previous = get(popup, "m_spPrevious");
    Atom finish = get(popup, "m_spFinish");
    Atom all = get(popup, "m_spSubmitAll");
    EXPECT_EQ(get(next, "parent"), popup);
    EXPECT_TRUE(mvmplus::atomIsNull(get(get(popup, "m_spSubmit"), "parent"))) << "not in the layout";
    // From the right edge leftwards: finish, next, previous; submit-all at the left.
    double width = number(popup, "width");
    // The pop-up is 400 + 16 = 416 wide and 300 + 16 + 46 = 362 high, so the buttons stand at 362
    // - 38 = 324.
    double top = std::trunc(number(popup, "height") - 38);
    EXPECT_EQ(number(finish, "x"), std::trunc(width - 13) - number(finish, "width"));
    // The buttons are placed from the right edge inwards. Finish ends at 403; were it 60 wide it
    // would start at 343, and next would end 5 before that, at 338.
    EXPECT_EQ(number(next, "x") + number(next, "width"), std::trunc(number(finish, "x") - 5));
    EXPECT_LT(number(previous, "x"), number(next, "x"));
    EXPECT_EQ(number(next, "y"), top);
    EXPECT_EQ(number(all, "x"), 13);
    EXPECT_EQ(text(get(next, "Text")), "Next");

    Atom custom = journalOn(frame, "wg_custom_event");
    // Two journals keep the two kinds of event apart: what the buttons raise on the frame, and the
    // pop-up's own wish to be closed.
    Atom closes = journalOn(popup, "wg_wnd_close");
    expectNoError([&] { call(next, "NotifyClicked"); });
    ASSERT_EQ(count(custom), 1u);
    EXPECT_EQ(text(get(mvmplus::atomObject(custom)->getUintProperty(0), "Id")), "next_pressed");
    EXPECT_EQ(count(closes), 0u) << "the pop-up stays open";
    expectNoError([&] { call(get(popup, "m_spClose"), "dispatchEvent", { event("click") }); });
    EXPECT_EQ(count(closes), 1u);

    // The pop-up's own control manager: disabling a control there greys only its button.
    expectNoError([&] { call(popup, "EnableWindowControl", { stringAtom("next"), mvmplus::falseAtom }); });
    // EnableWindowControl changes the state held by the manager; UpdateControlState then carries
    // it over to the buttons.
    expectNoError([&] { call(popup, "UpdateControlState"); });
    EXPECT_FALSE(boolean(get(next, "Enabled")));
    EXPECT_NE(get(popup, "m_oControlManager"), get(frame, "ControlManager"));
}

TEST_F(SidebarTest, CaptionsAskedForWithoutACaptionButtonKeepTheBarEmpty)
{
    configure("", panels({ "closed_captions" }));
    Atom popup = Atom();
    expectNoError([&] {
        popup = call(frame, "GetWindow", { stringAtom("StoryPopup"), num(400), num(300) });
        call(popup, "SetControlLayout", { stringAtom("main") });
        call(popup, "Redraw");
    });
    // The test stops here if a button exists, since the two checks below describe the pop-up
    // without one.
    ASSERT_TRUE(mvmplus::atomIsNull(get(popup, "m_spCaptions"))) << "the frame showed no caption button";
    // The bar's height follows from the layout asking for captions, not from there being a button:
    // 316 + 46 = 362.
    EXPECT_EQ(number(popup, "height"), 316 + 46) << "the bar is kept";
    EXPECT_EQ(number(popup, "numChildren"), 3) << "background, slide container and close button only";
}

// ---- the story window ----

TEST_F(SidebarTest, AStoryWindowKeepsItsGivenSizeAndShowsTheTitleAsPlainText)
{
    Atom window = Atom();
    expectNoError([&] {
        window = call(frame, "GetWindow", { stringAtom("StoryWindow"), num(0), num(0) });
        set(window, "width", num(500));
        set(window, "height", num(400));
    });
    // The height reads back 15 more than was set: 400 becomes 415. The width is kept as given.
    EXPECT_EQ(number(window, "height"), 415);
    Atom rect = call(window, "GetSlideRect");
    EXPECT_EQ(number(rect, "x"), 2);
    // The slide lies inside a border of 2, below a top part that ends at 62: the width is 500 - 4
    // = 496 and the height 415 - 62 - 2 = 351.
    EXPECT_EQ(number(rect, "y"), 62);
    EXPECT_EQ(number(rect, "width"), 496);
    EXPECT_EQ(number(rect, "height"), 351);
    EXPECT_EQ(number(window, "SlideScale"), 1);
    EXPECT_EQ(number(window, "ShadeAlpha"), 70);
    // The slide container is clipped by the window's mask, so a slide larger than the area does
    // not draw over the title or the border.
    EXPECT_EQ(get(get(window, "m_spSlideContainer"), "mask"), get(window, "m_spMask"));

    // The font name is read from the class and not written out here, so the expected markup
    // follows whichever font is in use.
    std::string font = text(get(cls(N::iosUtils), "FontName"));
    struct Case {
        const char* title;
        std::string shown;
    };
    // Real tags are removed and their text kept. Entities are decoded and then escaped again, so
    // the less-than sign comes back as it was, while plain quotes come back as entities.
    const Case cases[] = {
        { "A <b>bold</b> word", "A bold word" },
        // Markup that arrives as text stays text: it is escaped before it goes into the title's HTML.
        { "a &lt;img src='x'&gt; b", "a &lt;img src=&apos;x&apos;&gt; b" },
        { "Q &amp; A \"now\"", "Q &amp; A &quot;now&quot;" },
    };
    for (const Case& c : cases) {
        expectNoError([&] { call(window, "SetTitle", { stringAtom(c.title) }); });
        EXPECT_EQ(text(get(window, "m_strTitle")),
            "<p align='center'><font face='" + font + "' size='20' color='#3c3c3a'>" + c.shown + "</font></p>")
            << c.title;
    }
    expectNoError([&] {
        call(window, "SetTitle", { stringAtom("a &lt;img src='x'&gt; b") });
        call(window, "Redraw");
    });
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // lets the field end its text with a paragraph break.
    EXPECT_EQ(text(get(get(window, "m_spTitle"), "PlainText")).rfind("a <img src='x'> b", 0), 0u)
        << "shown as text (one paragraph), not as a picture";

    // Layouts, enables and timelines do not concern it.
    expectNoError([&] {
        call(window, "SetControlLayout", { stringAtom("main") });
        call(window, "EnableWindowControl", { stringAtom("next"), mvmplus::falseAtom });
    });
    // Neither call added a button: the window still has just its own five children.
    EXPECT_EQ(number(window, "numChildren"), 5);
}

TEST_F(SidebarTest, AStoryWindowIsDraggedByItsTitleBarWithinTheStage)
{
    testing::TestRasterHost rasterHost;
    // Declared after the raster host that it points to, so it is destroyed first.
    DisplayList displayList { &player, &rasterHost };
    Atom stage = hold(StageObject::create(toplevel, &displayList)->toAtom());
    set(stage, "stageWidth", num(1024));
    set(stage, "stageHeight", num(768));
    Atom window = Atom();
    expectNoError([&] {
        window = call(frame, "GetWindow", { stringAtom("StoryWindow"), num(0), num(0) });
        set(window, "width", num(400));
        set(window, "height", num(285));
        call(window, "Redraw");
        call(stage, "addChild", { window });
    });
    // Makes a bubbling mouse event at local coordinates. Sent to the drag area they count from its
    // corner, and sent to the stage they are stage coordinates.
    auto pointer = [&](const char* type, double x, double y) {
        return hold(construct(mvmplus::api::ClassNumber::MouseEvent,
            { stringAtom(type), mvmplus::trueAtom, mvmplus::falseAtom, num(x), num(y) }));
    };
    struct Case {
        double toX, toY, x, y;
    };
    // Taken 10 points from the left and 5 from the top of the title bar.
    for (Case c :
        { Case { -50, -30, 0, 0 }, Case { 2000, 2000, 1024 - 400, 768 - 300 }, Case { 300, 200, 290, 195 } }) {
        expectNoError([&] {
            // The press goes to the drag area, but the move and the release go to the stage, so
            // the drag goes on when the pointer has left the title bar.
            call(get(window, "m_spDragArea"), "dispatchEvent", { pointer("mouseDown", 10, 5) });
            call(stage, "dispatchEvent", { pointer("mouseMove", c.toX, c.toY) });
            call(stage, "dispatchEvent", { pointer("mouseUp", c.toX, c.toY) });
        });
        // The window is 400 wide and 285 + 15 = 300 high, so x stays within 0 to 624 and y within
        // 0 to 468. Inside these bounds the grip is taken off: 300 - 10 = 290 and 200 - 5 = 195.
        // Each case starts where the one before left the window.
        EXPECT_EQ(number(window, "x"), c.x) << c.toX << ", " << c.toY;
        EXPECT_EQ(number(window, "y"), c.y) << c.toX << ", " << c.toY;
    }
    double x = number(window, "x");
    expectNoError([&] { call(stage, "dispatchEvent", { pointer("mouseMove", 500, 500) }); });
    EXPECT_EQ(number(window, "x"), x) << "after the release the window stays";
    // The window is taken off while the local display list still exists, as both locals end with
    // the test body.
    call(stage, "removeChild", { window });
}

} // namespace
} // namespace tapestry::test
