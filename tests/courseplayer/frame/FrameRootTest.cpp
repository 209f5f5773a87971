// The frame root: its frame XML load and parse (ready, load error, a file that is not XML), the
// options and sections it reads, the paths and sections it answers, the engine contract and teardown.

#include "generated/api/ApiLibrary/Ids/IOErrorEvent.h"
#include "tests/courseplayer/frame/FrameTestSupport.h"

#include <iterator>

namespace tapestry::test {
namespace {

using C = FrameXml;

class FrameRootTest : public FrameTest {
protected:
    FrameRootTest()
    {
        frame = newFrame();
        ready = journalOn(frame, "wg_frm_ready");
        failed = journalOn(frame, "wg_frm_load_error");
    }
    // A frame XML with a layout "main" that selects the table "english" and the control layout "bar".
    static FrameXml course()
    {
        FrameXml xml;
        xml.attribute("default_layout", "main")
            .layout("other", "french", "plain")
            .layout("main", "english", "bar")
            .controlLayout("plain", C::control("next", "false"))
            .controlLayout("bar", C::control("next", "true"))
            .stringTable("french", { { "next", "Suivant" } })
            .stringTable("english", { { "next", "Next" } });
        return xml;
    }
    void loadText(const std::string& text)
    {
        writeFrameFile("frame_content/frame.xml", text);
        Atom both = recorder();
        record(frame, "wg_frm_ready", both);
        record(frame, "wg_frm_load_error", both);
        load(frame, "frame_content/frame.xml", journalOf(both));
    }
    Atom controls() { return get(frame, "ControlManager"); }
    Atom options() { return get(frame, "OptionManager"); }

    Atom frame;
    Atom ready;
    Atom failed;
};

TEST_F(FrameRootTest, ALoadedFrameXmlIsParsedAndAnswersReady)
{
    loadText(course().attribute("textdirection", "rtl").str());
    ASSERT_EQ(count(ready), 1u) << (trace.lines.empty() ? "" : trace.lines.back());
    EXPECT_EQ(count(failed), 0u);
    EXPECT_TRUE(trace.has("LoadFrameData: P-1 : " + remotePath() + " : frame_content/frame.xml"));
    EXPECT_TRUE(trace.has("Frame XML Loaded"));
    EXPECT_TRUE(flag(frame, "IsFrameReady"));
    EXPECT_EQ(text(get(frame, "m_strTextDirection")), "rtl");
    // The default layout selects its string table and control layout.
    EXPECT_EQ(text(call(get(frame, "StringManager"), "GetString", { stringAtom("next") })), "Next");
    EXPECT_TRUE(boolean(call(controls(), "IsControlEnabled", { stringAtom("next") })));
    EXPECT_EQ(text(get(frame, "OutputType")), "");
}

TEST_F(FrameRootTest, AFileThatCannotBeReadOrIsNotXmlAnswersTheLoadError)
{
    // The loader's I/O error (a file neither kept locally nor found remotely), an unreadable local
    // copy, and copies whose text is not one XML element.
    const char* cases[] = { nullptr, "", "not a frame <", "plain text", "" };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const char* content = cases[i];
        SCOPED_TRACE(i);
        frame = newFrame();
        failed = journalOn(frame, "wg_frm_load_error");
        ready = journalOn(frame, "wg_frm_ready");
        trace.lines.clear();
        std::string name = "frame_content/case" + std::to_string(i) + ".xml";
        if (i == 0) {
            call(frame, "SetProjectId", { stringAtom("P-1") });
            call(frame, "SetDataFilename", { stringAtom(name.c_str()), stringAtom(remotePath().c_str()) });
            Atom ioError = hold(construct(mvmplus::api::ClassNumber::IOErrorEvent, { stringAtom("ioError") }));
            call(get(frame, "m_iosLoader"), "dispatchEvent", { ioError });
        } else {
            if (i == 1)
                std::filesystem::create_directories(folder / "P-1" / name);
            else
                writeFrameFile(name, content);
            load(frame, name, failed);
        }
        EXPECT_EQ(count(failed), 1u);
        EXPECT_EQ(count(ready), 0u);
        EXPECT_FALSE(flag(frame, "IsFrameReady"));
        EXPECT_TRUE(trace.has("ERROR: Could not load the frame XML: " + name));
        EXPECT_FALSE(trace.has("Frame XML Loaded"));
    }
}

TEST_F(FrameRootTest, ParsingReadsTheFramesOwnOptionsAndDefaults)
{
    loadText(course().str());
    ASSERT_EQ(count(ready), 1u);
    EXPECT_EQ(text(get(frame, "m_strTextDirection")), "ltr") << "without a text direction";
    EXPECT_EQ(text(get(frame, "m_strSidebarPos")), "left");
    EXPECT_TRUE(flag(frame, "m_bBottomBarEnabled")) << "asked with the default true";
    EXPECT_FALSE(flag(frame, "m_bTitleEnabled"));
    EXPECT_FALSE(flag(frame, "m_bLinksEnabled"));
    EXPECT_FALSE(boolean(call(controls(), "IsControlEnabled", { stringAtom("closed_captions") })));

    frame = newFrame();
    ready = journalOn(frame, "wg_frm_ready");
    FrameXml xml = course();
    xml.optionGroup("controls", C::option("closed_captions", "true"))
        .optionGroup("sidebaroptions",
            C::option("sidebar_enabled", "true", C::option("sidebarpos", "right"))
                + C::option("title_enabled", "true", C::option("title_text", "Fire Safety"))
                + C::option("time_enabled", "true")
                + C::optionList("tabs", C::listItem("customlink", "true", "linkright")))
        .optionGroup("bottombaroptions", C::option("bottombar_enabled", "false"));
    loadText(xml.str());
    ASSERT_EQ(count(ready), 1u);
    EXPECT_TRUE(boolean(call(controls(), "IsControlEnabled", { stringAtom("closed_captions") })))
        << "the captions button becomes a default control with state 3";
    EXPECT_EQ(number(get(get(cls(N::iosControlManager), "m_oDefaultControls"), "closed_captions"), "state"), 3);
    EXPECT_EQ(text(get(frame, "m_strSidebarPos")), "right");
    EXPECT_TRUE(flag(frame, "m_bTitleEnabled"));
    EXPECT_EQ(text(get(frame, "m_strProjectTitle")), "Fire Safety");
    EXPECT_TRUE(flag(frame, "m_bTimerEnabled"));
    EXPECT_TRUE(flag(frame, "m_bLinksEnabled")) << "a custom link in the right link bar";
    EXPECT_FALSE(flag(frame, "m_bBottomBarEnabled"));
}

TEST_F(FrameRootTest, MissingSectionsLeaveTheirManagersEmptyAndRepeatedOnesGiveTheFirst)
{
    FrameXml xml = course();
    xml.without("string_tables")
        .section("<control_layouts><control_layout name='bar'>" + C::control("previous", "true")
            + "</control_layout></control_layouts>");
    loadText(xml.str());
    ASSERT_EQ(count(ready), 1u);
    EXPECT_EQ(text(call(get(frame, "StringManager"), "GetString", { stringAtom("next") })), "");
    EXPECT_TRUE(boolean(call(controls(), "IsControlEnabled", { stringAtom("next") })));
    EXPECT_FALSE(boolean(call(controls(), "IsControlEnabled", { stringAtom("previous") })))
        << "the second control_layouts section is not read";

    // Without layouts the frame never becomes ready.
    frame = newFrame();
    ready = journalOn(frame, "wg_frm_ready");
    failed = journalOn(frame, "wg_frm_load_error");
    writeFrameFile("frame_content/frame.xml", course().without("layouts").str());
    load(frame, "frame_content/frame.xml", ready);
    run([&] { return trace.has("Frame XML Loaded"); });
    EXPECT_TRUE(trace.has("Frame XML Loaded"));
    EXPECT_EQ(count(ready), 0u);
    EXPECT_EQ(count(failed), 0u);
    EXPECT_FALSE(flag(frame, "IsFrameReady"));
}

TEST_F(FrameRootTest, PathsAndSectionsOfTheFrameXml)
{
    loadText(course()
                 .section("<nav_data><search><slide id='s1'/></search></nav_data>")
                 .section("<transcript_data><other/></transcript_data>")
                 .section("<glossary_data><term title='A'/></glossary_data><glossary_data/>")
                 .str());
    ASSERT_EQ(count(ready), 1u);
    const std::string remote = remotePath();
    struct Case {
        const char* path;
        std::string adjusted;
    };
    const Case cases[] = {
        { "images/logo.png", remote + "images/logo.png" }, // no separator added
        { "http://h/a.png", "http://h/a.png" }, { "https://h/a.png", "https://h/a.png" },
        { "file:///c/a.png", "file:///c/a.png" }, { "/c/http:/a.png", remote + "/c/http:/a.png" },
        { "see http://h/a.png", "see http://h/a.png" }, // the scheme anywhere in the path
        { "x-file://a", "x-file://a" },
        { "ftp://h/a.png", remote + "ftp://h/a.png" }, // another scheme counts as relative
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(call(frame, "AdjustPath", { stringAtom(c.path) })), c.adjusted) << c.path;
    EXPECT_EQ(text(get(frame, "RemotePath")), remote);

    EXPECT_EQ(text(call(call(frame, "GetSlideTextXML"), "localName")), "search");
    EXPECT_EQ(text(call(call(frame, "GetNavigationXML"), "localName")), "nav_data");
    EXPECT_TRUE(mvmplus::atomIsNull(call(frame, "GetSlideTranscriptXML")))
        << "transcript_data without slidetranscripts";
    EXPECT_TRUE(mvmplus::atomIsNull(call(frame, "GetResourceXML")));
    EXPECT_TRUE(mvmplus::atomIsNull(call(frame, "GetPresenterXML")));
    EXPECT_EQ(text(call(call(call(frame, "GetGlossaryXML"), "children"), "length")), "1") << "the first glossary";
}

TEST_F(FrameRootTest, TheEngineContractWithoutAnEngineListener)
{
    call(frame, "SetDefaultSlideSize", { mvmplus::intAtom(core.get(), 720), mvmplus::intAtom(core.get(), 540) });
    EXPECT_TRUE(flag(frame, "ScaleToFit"));
    EXPECT_EQ(number(frame, "ShadeAlpha"), 0);
    EXPECT_EQ(number(frame, "SlideScale"), 1);
    EXPECT_EQ(call(frame, "GetDisplayObject"), frame);
    EXPECT_EQ(call(frame, "GetSlideContainer"), get(frame, "m_spSlideContainer"));
    // Before any layout the slide area is worked out from the frame's size (the engine's 1024 x 768).
    set(frame, "width", num(1024));
    set(frame, "height", num(768));
    EXPECT_EQ(number(call(frame, "GetSlideRect"), "width"), 970);
    EXPECT_TRUE(mvmplus::atomIsNull(call(frame, "ShowVideo", { mvmplus::trueAtom })));
    // Requests nobody answers give null (false for a link's viewed state).
    EXPECT_TRUE(mvmplus::atomIsNull(call(frame, "GetSlide", { stringAtom("s1") })));
    EXPECT_TRUE(mvmplus::atomIsNull(call(frame, "GetCurrentSlide")));
    EXPECT_TRUE(mvmplus::atomIsNull(call(frame, "GetSlideDraw", { stringAtom("d1") })));
    EXPECT_FALSE(boolean(call(frame, "GetActionLinkViewed", { stringAtom("a1") })));
    EXPECT_TRUE(mvmplus::atomIsNull(call(frame, "GetActionLinkTitle", { stringAtom("a1") })));
    Atom requests = journalOn(frame, "wg_frm_get_slide");
    call(frame, "GetSlide", { stringAtom("s7") });
    ASSERT_EQ(count(requests), 1u);
    Atom sent = call(requests, "pop");
    EXPECT_EQ(text(get(sent, "Id")), "s7");
    EXPECT_TRUE(flag(sent, "bubbles"));
    EXPECT_TRUE(flag(sent, "cancelable"));

    // The window requests reach the control-layout manager; full-slide mode hides every control.
    call(controls(), "SetXMLData", { firstChild(hold(xml(course().str().c_str())), "control_layouts") });
    call(frame, "SetControlLayout", { stringAtom("bar") });
    EXPECT_TRUE(boolean(call(controls(), "IsControlEnabled", { stringAtom("next") })));
    call(frame, "EnableWindowControl", { stringAtom("next"), mvmplus::falseAtom });
    EXPECT_TRUE(boolean(call(controls(), "IsDisabledState", { stringAtom("next") })));
    call(frame, "SetControlVisible", { stringAtom("next"), mvmplus::falseAtom });
    EXPECT_FALSE(boolean(call(controls(), "IsControlEnabled", { stringAtom("next") })));
    call(frame, "SetControlVisible", { stringAtom("next"), mvmplus::trueAtom });
    call(frame, "DisablePlayerFrame", { mvmplus::trueAtom });
    EXPECT_FALSE(boolean(call(controls(), "IsControlEnabled", { stringAtom("next") })));
    EXPECT_TRUE(flag(options(), "HiddenFrameMode"));
}

TEST_F(FrameRootTest, AnAnswerOfTheWrongTypeReadsAsNothing)
{
    Atom plain
        = hold(toplevel->objectClass()->construct(0, std::vector<Atom> { toplevel->objectClass()->toAtom() }.data()));
    answer(frame, "wg_frm_get_slide", plain);
    answer(frame, "wg_frm_current_slide", stringAtom("s1"));
    answer(frame, "wg_frm_get_slidedraw", plain);
    answer(frame, "wg_actionlink_title", num(7));
    answer(frame, "wg_actionlink_viewed", stringAtom("true"));
    answer(frame, "wg_frm_get_player", plain);
    EXPECT_TRUE(mvmplus::atomIsNull(call(frame, "GetSlide", { stringAtom("s1") })));
    EXPECT_TRUE(mvmplus::atomIsNull(call(frame, "GetCurrentSlide")));
    EXPECT_TRUE(mvmplus::atomIsNull(call(frame, "GetSlideDraw", { stringAtom("d1") })));
    EXPECT_TRUE(mvmplus::atomIsNull(call(frame, "GetActionLinkTitle", { stringAtom("a1") })));
    EXPECT_FALSE(boolean(call(frame, "GetActionLinkViewed", { stringAtom("a1") }))) << "only a Boolean counts";
    loadText(course().str());
    ASSERT_EQ(count(ready), 1u);
    EXPECT_TRUE(mvmplus::atomIsNull(get(frame, "m_oPlayer"))) << "an answer that is not a player";

    Atom other = newFrame();
    answer(other, "wg_actionlink_title", stringAtom("Intro"));
    answer(other, "wg_actionlink_viewed", mvmplus::trueAtom);
    EXPECT_EQ(text(call(other, "GetActionLinkTitle", { stringAtom("a1") })), "Intro");
    EXPECT_TRUE(boolean(call(other, "GetActionLinkViewed", { stringAtom("a1") })));
}

TEST_F(FrameRootTest, BeforeItIsReadyTheFrameOnlyQueuesItsRedrawAndDestroyTearsItDown)
{
    dispatch(frame, "addedToStage");
    EXPECT_TRUE(flag(frame, "Dirty")) << "no layout before the frame XML is in";
    loadText(course().str());
    ASSERT_EQ(count(ready), 1u);
    EXPECT_FALSE(mvmplus::atomIsNull(get(frame, "m_rectContentArea"))) << "the parse lays out a frame on the stage";
    EXPECT_TRUE(flag(frame, "Dirty")) << "a ready frame lays itself out at every redraw";
    Atom parent = hold(construct(mvmplus::api::ClassNumber::Sprite));
    call(parent, "addChild", { frame });
    call(frame, "Destroy");
    EXPECT_TRUE(mvmplus::atomIsNull(get(frame, "parent")));
    EXPECT_EQ(number(frame, "numChildren"), 0);
    EXPECT_FALSE(listens(frame, "qx_slide_transition_in"));
    EXPECT_FALSE(listens(frame, "qx_set_captions_display"));
    EXPECT_TRUE(flag(frame, "IsFrameReady")) << "a destroyed frame still answers ready";
}

// Frames made, parsed and destroyed with nothing of the test holding them, as a course player makes
// one per course: each goes, with the pictures its background and bars started loading.
class FrameLifetimeTest : public FrameTest {
protected:
    // A frame over the frame XML, destroyed, in a frame of its own; its weak reference is rooted (a
    // collected object that only the stack would hold).
    __attribute__((noinline)) tbgc::GCWeakRef* parsedAndDestroyedFrame(const std::string& text, size_t slot)
    {
        player.securityContexts().getApplicationContext()->setAccessOverride(1);
        mvmplus::ClassClosure* c = courseClass(N::iosFrame);
        Atom argv[1] = { c->toAtom() };
        Atom made = c->construct(0, argv);
        set(made, "m_xmlData", xml(text.c_str()));
        call(made, "ParseXMLData");
        run([] { return true; });
        call(made, "Destroy");
        tbgc::GCWeakRef* weak = core->gc()->getWeakRef(mvmplus::atomObject(made));
        f.rooted[slot] = weak;
        return weak;
    }
};

TEST_F(FrameLifetimeTest, DestroyedFramesAreCollected)
{
    mvmplus::MethodFrame running(core.get(), rootedCodeContext(11));
    FrameXml xml;
    xml.attribute("default_layout", "main")
        .layout("main", "english", "bar")
        .controlLayout("bar", FrameXml::control("next", "true"))
        .stringTable("english", { { "next", "Next" } });
    std::vector<tbgc::GCWeakRef*> frames;
    for (size_t i = 0; i < 4; ++i)
        frames.push_back(parsedAndDestroyedFrame(xml.str(), 20 + i));
    for (int i = 0; i < 3; ++i)
        run([] { return true; });
    // The frame phase of a player tick: the script host lets go of the nodes it queued.
    core->executeQueuedActions();
    core->gc()->collect(false);
    core->gc()->collect(false);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i]->get(), nullptr) << "frame " << i;
}

} // namespace
} // namespace tapestry::test
