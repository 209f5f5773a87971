// The course pictures of the sidebar: the logo's box, fixed by the option sizes, and its load
// through the course's file loader; the presenters read from the frame XML, their photos, the
// presenter block's layout and its mail link.

#include "courseplayer/frame/PresenterMail.h"
#include "generated/api/ApiLibrary/Ids/IOErrorEvent.h"
#include "generated/courseplayer/frame/Ids/iosLogo.h"
#include "generated/courseplayer/frame/Ids/iosPresenterData.h"
#include "generated/courseplayer/frame/Ids/iosPresenterPanel.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/ios/text/TextDevice.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/player/URLRequest.h"
#include "runtime/vm/core/MethodFrame.h"
#include "tests/courseplayer/frame/FrameTestSupport.h"
#include "tools/images/ImageFiles.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

using C = FrameXml;

class CoursePictureTest : public FrameTest {
protected:
    CoursePictureTest()
    {
        player.platformServices().deviceText = textDeviceMaker(false);
        // The course's code runs with the application's context: its pictures decode in its domain.
        player.securityContexts().getApplicationContext()->setAccessOverride(1);
        running = std::make_unique<mvmplus::MethodFrame>(core.get(), rootedCodeContext(11));
        frame = newFrame();
        // The course's files: the local copies of project "P-1"; what is not there is fetched from a
        // port nothing listens on, and fails.
        toplevel->setPublicProperty(cls(N::qxUtils), "LoadManager",
            makeCourse(N::qxLoadManager,
                { plainSprite(), stringAtom("P-1"), stringAtom(remotePath().c_str()), mvmplus::falseAtom,
                    mvmplus::nullObjectAtom }));
    }
    void configure(const std::string& options, const std::string& controls,
        const std::vector<std::pair<std::string, std::string>>& strings = {}, const std::string& sections = "")
    {
        FrameXml data;
        data.optionGroup("sidebaroptions", options).controlLayout("main", controls).stringTable("en", strings);
        data.section(sections);
        Atom parsed = hold(xml(data.str().c_str()));
        set(frame, "m_xmlData", parsed);
        call(get(frame, "OptionManager"), "SetXMLData", { firstChild(parsed, "control_options") });
        call(get(frame, "StringManager"), "SetXMLData", { firstChild(parsed, "string_tables") });
        call(get(frame, "StringManager"), "SetStringTable", { stringAtom("en") });
        call(get(frame, "ControlManager"), "SetXMLData", { firstChild(parsed, "control_layouts") });
        call(get(frame, "ControlManager"), "SetControlLayout", { stringAtom("main") });
    }
    static std::string logoOptions(const std::string& url, const std::string& width, const std::string& height)
    {
        std::vector<std::pair<std::string, std::string>> sizes;
        if (!width.empty())
            sizes.emplace_back("width", width);
        if (!height.empty())
            sizes.emplace_back("height", height);
        return C::option("logo_enabled", "true", C::option("logo_url", url, "", C::properties(sizes)));
    }
    // A picture file of the course, w x h pixels.
    void writePicture(const std::string& name, uint32_t w, uint32_t h)
    {
        images::PngFile file;
        file.width = w;
        file.height = h;
        file.rows.assign(h * (1 + 4 * w), 0x80);
        for (uint32_t y = 0; y < h; ++y)
            file.rows[y * (1 + 4 * w)] = 0;
        std::vector<uint8_t> bytes = images::writePng(file);
        writeFrameFile(name, std::string(bytes.begin(), bytes.end()));
    }
    Atom made(uint32_t number, const std::vector<Atom>& arguments)
    {
        Atom out = Atom();
        expectNoError([&] { out = makeCourse(number, arguments); });
        return out;
    }
    void expectNoError(const std::function<void()>& body)
    {
        mvmplus::Exception* thrown = thrownBy(body);
        EXPECT_EQ(thrown, nullptr) << (thrown ? text(thrown->atom()) : std::string());
    }
    Atom presenter(const std::string& attributes, const std::string& inner = "")
    {
        return made(
            N::iosPresenterData, { hold(xml(("<presenter " + attributes + ">" + inner + "</presenter>").c_str())) });
    }
    // The fetch of a file the course does not have locally fails (the test serves nothing). Viewed
    // locally, the failure ends without the server error window that waits for the learner.
    void failRemoteLoad(Atom fileLoader)
    {
        set(get(cls(N::qxUtils), "LoadManager"), "m_bLocalViewing", mvmplus::trueAtom);
        Atom ioError = hold(construct(mvmplus::api::ClassNumber::IOErrorEvent,
            { stringAtom("ioError"), mvmplus::falseAtom, mvmplus::falseAtom, stringAtom(""), num(2036) }));
        expectNoError([&] { call(get(fileLoader, "m_urlLoader"), "dispatchEvent", { ioError }); });
    }
    std::vector<std::string> openedUrls()
    {
        std::vector<std::string> urls;
        for (URLRequest* r = player.urlRequests().head; r; r = r->next)
            urls.push_back(r->url);
        return urls;
    }

    std::unique_ptr<mvmplus::MethodFrame> running;
    Atom frame;
};

TEST_F(CoursePictureTest, TheLogoBoxIsFixedByTheOptionSizes)
{
    struct Case {
        std::string width, height;
        double scale, boxWidth, boxHeight;
    };
    const Case cases[] = {
        { "360", "90", 0.5, 180, 45 },
        { "120", "60", 1, 180, 80 },
        { "150", "170", 1, 180, 180 },
        { "100", "400", 0.45, 180, 180 },
        { "", "", 1, 180, 20 },
        { "wide", "", 1, 180, 20 },
    };
    for (const Case& c : cases) {
        configure(logoOptions("", c.width, c.height), C::control("logo", "true"));
        Atom logo = made(N::iosLogo, { frame });
        EXPECT_DOUBLE_EQ(number(logo, "m_nScale"), c.scale) << c.width << " x " << c.height;
        EXPECT_EQ(number(logo, "m_nWidth"), c.boxWidth) << c.width << " x " << c.height;
        EXPECT_EQ(number(logo, "m_nHeight"), c.boxHeight) << c.width << " x " << c.height;
        EXPECT_FALSE(boolean(get(logo, "Enabled"))) << "without a file name the logo never loads";
    }
}

TEST_F(CoursePictureTest, TheLogoLoadsThroughTheCourseFilesAndIsShownCentred)
{
    // Pictures of the sizes the options give, centred in the box at the logo's scale.
    struct Case {
        uint32_t width, height;
        double scale, x, y;
    };
    const Case cases[] = {
        { 120, 60, 1, 30, 10 },
        { 150, 170, 1, 15, 5 },
        { 360, 90, 0.5, 0, 0 },
    };
    Atom logo = Atom();
    for (const Case& c : cases) {
        std::string w = std::to_string(c.width);
        std::string h = std::to_string(c.height);
        SCOPED_TRACE(w + " x " + h);
        writePicture("images/logo" + w + ".png", c.width, c.height);
        configure(logoOptions("images\\logo" + w + ".png", w, h), C::control("logo", "true"));
        logo = made(N::iosLogo, { frame });
        EXPECT_EQ(text(get(logo, "m_strFileName")), "images/logo" + w + ".png");
        Atom ready = journalOn(logo, "logo_ready");
        run([&] { return count(ready) > 0; });
        ASSERT_EQ(count(ready), 1u);
        EXPECT_TRUE(boolean(get(logo, "Enabled")));
        Atom picture = get(logo, "m_ldrImage");
        EXPECT_EQ(number(picture, "x"), c.x);
        EXPECT_EQ(number(picture, "y"), c.y);
        EXPECT_EQ(number(picture, "scaleX"), c.scale);
        EXPECT_EQ(number(picture, "scaleY"), c.scale);
        EXPECT_FALSE(boolean(get(picture, "mouseEnabled")));
        EXPECT_EQ(get(picture, "mask"), get(logo, "m_shMask"));
        EXPECT_EQ(call(logo, "getChildIndex", { picture }), num(3)) << "under the inner shadow and the border";
        EXPECT_EQ(call(logo, "getChildAt", { num(5) }), get(logo, "m_shBorder"));
    }

    // Off in the options or in the layout, the loaded logo is not shown.
    configure(C::option("logo_enabled", "false"), C::control("logo", "true"));
    EXPECT_FALSE(boolean(get(logo, "Enabled")));
    configure(logoOptions("images/logo360.png", "360", "90"), C::control("logo", "false"));
    EXPECT_FALSE(boolean(get(logo, "Enabled")));
}

TEST_F(CoursePictureTest, AMissingLogoStillReportsReadyAndStaysOff)
{
    configure(logoOptions("images/none.png", "120", "60"), C::control("logo", "true"));
    Atom logo = made(N::iosLogo, { frame });
    Atom ready = journalOn(logo, "logo_ready");
    failRemoteLoad(get(logo, "m_iosLoader"));
    EXPECT_EQ(count(ready), 1u);
    EXPECT_TRUE(trace.has("ERROR: Could not load iosLogo"));
    EXPECT_FALSE(boolean(get(logo, "Enabled")));
    expectNoError([&] { call(logo, "Redraw"); });
    EXPECT_EQ(number(logo, "numChildren"), 0) << "a failed logo is never drawn";
}

TEST_F(CoursePictureTest, ATwoWordNameGoesOnTwoLinesBesideAPhoto)
{
    struct Case {
        const char* name;
        bool photo;
        const char* shown;
    };
    const Case cases[] = {
        { "Ada Lovelace", true, "Ada\nLovelace" },
        { "Ada Lovelace", false, "Ada Lovelace" },
        { "Ada King Lovelace", true, "Ada King Lovelace" },
        { "Ada", true, "Ada" },
        { " Ada", true, " Ada" },
    };
    for (const Case& c : cases) {
        Atom p = presenter(std::string("id='p1' name='") + c.name + "' photo='" + (c.photo ? "p.png" : "") + "'");
        EXPECT_EQ(text(get(p, "Name")), c.shown) << c.name;
        EXPECT_EQ(boolean(get(p, "PhotoEnabled")), c.photo) << c.name;
    }
    Atom p = presenter("id='p2' name='B' title='Dr' email='b@c.d'", "<bioHtml></bioHtml>");
    EXPECT_FALSE(boolean(get(p, "BioEnabled"))) << "an empty biography";
    EXPECT_TRUE(boolean(get(p, "TitleEnabled")));
    EXPECT_TRUE(boolean(get(p, "EmailEnabled")));
    EXPECT_EQ(text(get(presenter("id='p3'", "<bioHtml>Born</bioHtml>"), "Bio")), "Born");
}

TEST_F(CoursePictureTest, APhotoEndsWithOneEventShownAtHalfScaleOrFailed)
{
    writePicture("people/p1.png", 240, 320);
    Atom shown = presenter("id='p1' name='Ada Lovelace' photo='people/p1.png'");
    Atom failed = presenter("id='p2' name='Bo' photo='people/none.png'");
    Atom shownDone = journalOn(shown, "evt_photo_loaded");
    Atom failedDone = journalOn(failed, "evt_photo_loaded");
    failRemoteLoad(get(failed, "m_iosLoader"));
    run([&] { return count(shownDone) > 0 && count(failedDone) > 0; });
    for (int i = 0; i < 10; ++i) // nothing more arrives
        player.drainAsyncMessages(100);
    EXPECT_EQ(count(shownDone), 1u);
    EXPECT_EQ(number(shown, "PhotoWidth"), 120);
    EXPECT_EQ(number(shown, "PhotoHeight"), 160);
    EXPECT_TRUE(boolean(get(shown, "PhotoEnabled")));
    EXPECT_EQ(count(failedDone), 1u);
    EXPECT_FALSE(boolean(get(failed, "PhotoEnabled")));
    EXPECT_TRUE(boolean(get(failed, "PhotoLoaded")));
    EXPECT_TRUE(trace.has("ERROR: Could not load Presenter photo: p2"));
}

TEST_F(CoursePictureTest, ThePresenterBlockFollowsWhatThePresenterHas)
{
    writePicture("people/p3.png", 120, 160);
    configure(C::option("info_enabled", "true", C::option("default", "full")), "",
        { { "more_info", "More" }, { "bio", "Biography" }, { "send_an_email", "Mail" } },
        "<presenters>"
        "<presenter id='bare' name='Bo' title='' email='' photo=''/>"
        "<presenter id='full' name='Ada' title='Analyst' email='a@b.c' photo=''><bioHtml>Born</bioHtml></presenter>"
        "<presenter id='photo' name='Cy Young' title='Coach' photo='people/p3.png'/>"
        "</presenters>");
    Atom panel = made(N::iosPresenterPanel, { frame });
    set(panel, "width", num(202));
    auto show = [&](const char* id) {
        expectNoError([&] { call(panel, "UpdatePresenter", { stringAtom(id), mvmplus::falseAtom }); });
    };

    show("bare");
    EXPECT_TRUE(boolean(get(panel, "Enabled")));
    EXPECT_EQ(number(panel, "m_nHeight"), 56);
    EXPECT_TRUE(mvmplus::atomIsNull(get(get(panel, "m_spLinkButton"), "parent"))) << "no link";

    show("default");
    Atom name = get(panel, "m_spName");
    Atom title = get(panel, "m_spTitle");
    Atom link = get(panel, "m_spMoreInfo");
    EXPECT_EQ(number(name, "x"), 11);
    EXPECT_EQ(number(name, "y"), 18);
    EXPECT_EQ(number(title, "y"), 41);
    EXPECT_EQ(number(link, "y"), 56);
    EXPECT_EQ(text(get(link, "Text")), "More") << "a biography and an e-mail";
    EXPECT_EQ(number(panel, "m_nHeight"), 81);

    // Unknown ids switch the block off but keep the presenter; "none" clears it.
    show("nobody");
    EXPECT_FALSE(boolean(get(panel, "Enabled")));
    EXPECT_EQ(text(get(get(panel, "m_oCurPresenter"), "Id")), "full");
    show("none");
    EXPECT_TRUE(mvmplus::atomIsNull(get(panel, "m_oCurPresenter")));

    // A photo still loading is first left out; when it comes the block asks for a new layout.
    Atom adjust = journalOn(panel, "evt_adjust_layout");
    show("photo");
    EXPECT_EQ(text(get(name, "Align")), "center");
    run([&] { return count(adjust) > 0; });
    ASSERT_EQ(count(adjust), 1u);
    EXPECT_EQ(text(get(name, "Align")), "left");
    EXPECT_EQ(number(name, "x"), 11 + 60 + 7);
    EXPECT_EQ(number(name, "height"), 80);
    EXPECT_EQ(number(title, "y"), 18 + 80 + 3);
}

TEST_F(CoursePictureTest, OnlyOnePlainAddressBecomesAMailLink)
{
    struct Case {
        std::u16string address;
        std::optional<std::u16string> link;
    };
    const Case cases[] = {
        { u"a@b.c", u"mailto:a@b.c" },
        { u"a@b.c?cc=x", std::nullopt },
        { u"a@b.c&cc=x", std::nullopt },
        { u"a b@c.d", std::nullopt },
        { u"a@b.c\r\nBcc: x@y.z", std::nullopt },
        { u"a@b@c", std::nullopt },
        { u"", std::nullopt },
        { u"j%c3@b.de", u"mailto:j%25c3@b.de" },
        { u"j\u00fc@b.de", u"mailto:j%C3%BC@b.de" },
        { u"o'neil#1@b.de", u"mailto:o%27neil%231@b.de" },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(frame::presenterMailLink(c.address) == c.link) << std::string(c.address.begin(), c.address.end());

    configure("", "", { { "send_an_email", "Mail" } },
        "<presenters><presenter id='ok' name='A' email='a@b.c'/><presenter id='bad' name='B' "
        "email='a@b.c?cc=x'/></presenters>");
    Atom panel = made(N::iosPresenterPanel, { frame });
    set(panel, "width", num(202));
    for (const char* id : { "ok", "bad" }) {
        expectNoError([&] {
            call(panel, "UpdatePresenter", { stringAtom(id), mvmplus::falseAtom });
            call(get(panel, "m_spLinkButton"), "dispatchEvent", { event("click") });
        });
    }
    EXPECT_EQ(openedUrls(), (std::vector<std::string> { "mailto:a@b.c" })) << "the address with a field is not opened";
}

TEST_F(CoursePictureTest, TheInformationPopUpShowsTheBiographyAndTheMailButtonWhenThereIsAnAddress)
{
    configure("", "", { { "send_an_email", "Mail" } },
        "<presenters><presenter id='mail' name='A' email='a@b.c'><bioHtml>&lt;font color='#ff0000'&gt;red&lt;/font&gt;"
        "&lt;b&gt;&lt;font color='#0000ff'&gt;blue&lt;/font&gt;&lt;/b&gt;</bioHtml></presenter>"
        "<presenter id='plain' name='B'><bioHtml>Born</bioHtml></presenter></presenters>");
    Atom panel = made(N::iosPresenterPanel, { frame });
    Atom presenters = get(panel, "m_listPresenters");
    set(frame, "width", num(1024));
    set(frame, "height", num(768));
    set(frame, "m_nMarginLeft", num(202));
    set(frame, "m_nMarginTop", num(45));
    set(frame, "m_nMarginBottom", num(48));
    expectNoError([&] { call(frame, "ShowInfoPopup", { get(presenters, "mail") }); });
    Atom popup = get(frame, "m_oInfoPopup");
    ASSERT_FALSE(mvmplus::atomIsNullOrUndefined(popup));
    EXPECT_EQ(get(popup, "parent"), frame);
    EXPECT_EQ(get(get(frame, "m_spOverlay"), "parent"), frame);
    EXPECT_EQ(number(popup, "x"), 202 + std::trunc((1024 - 202 - 425) * 0.5));
    EXPECT_EQ(number(popup, "y"), 45 + std::trunc((768 - 45 - 48 - 300) * 0.5));
    Atom button = get(popup, "m_spEmailBtn");
    Atom caption = get(popup, "m_spEmailText");
    EXPECT_EQ(get(button, "parent"), popup);
    EXPECT_EQ(number(button, "x"), 141);
    EXPECT_EQ(number(button, "y"), 254);
    EXPECT_EQ(number(caption, "x"), 186);
    EXPECT_EQ(number(caption, "y"), 264);
    EXPECT_FALSE(boolean(get(caption, "mouseEnabled"))) << "touches reach the button below";
    EXPECT_EQ(number(get(popup, "m_spScrollbar"), "height"), 189);
    // The etched line over the e-mail section: dark, then white one point lower, across the panel.
    Atom background = get(popup, "m_spBackground");
    auto expectEtchedLine = [&] {
        std::vector<DrawnLine> lines = drawnLines(background);
        ASSERT_EQ(lines.size(), 2u);
        const struct {
            uint32_t colour;
            double y;
        } etched[] = { { 0xDAD9D5, 241 }, { 0xFFFFFF, 242 } };
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(lines[i].colour, etched[i].colour) << i;
            EXPECT_EQ(lines[i].thickness, 0) << "a hairline";
            EXPECT_EQ(lines[i].x1, 1) << i;
            EXPECT_EQ(lines[i].x2, 425 - 2) << i;
            EXPECT_EQ(lines[i].y1, etched[i].y) << i;
            EXPECT_EQ(lines[i].y2, etched[i].y) << i;
        }
    };
    expectEtchedLine();
    EXPECT_EQ(text(get(get(popup, "m_spBio"), "Text")),
        "<font color='#525252'>red</font><b><font color='#525252'>blue</font></b>");
    expectNoError([&] { call(button, "dispatchEvent", { event("click") }); });
    EXPECT_EQ(openedUrls(), (std::vector<std::string> { "mailto:a@b.c" }));

    // Another presenter without an address: no button, the biography takes the room.
    expectNoError([&] { call(frame, "ShowInfoPopup", { get(presenters, "plain") }); });
    EXPECT_TRUE(mvmplus::atomIsNull(get(button, "parent")));
    EXPECT_EQ(number(get(popup, "m_spScrollbar"), "height"), 248);
    EXPECT_TRUE(drawnLines(background).empty()) << "no separator";
    EXPECT_EQ(get(frame, "m_oInfoPopup"), popup) << "made once";

    // Back to the presenter with an address: the section comes back.
    expectNoError([&] { call(frame, "ShowInfoPopup", { get(presenters, "mail") }); });
    EXPECT_EQ(get(button, "parent"), popup);
    EXPECT_EQ(get(caption, "parent"), popup);
    EXPECT_EQ(number(get(popup, "m_spScrollbar"), "height"), 189);
    expectEtchedLine();

    expectNoError([&] { call(get(popup, "m_spClose"), "dispatchEvent", { event("click") }); });
    EXPECT_TRUE(mvmplus::atomIsNull(get(popup, "parent")));
    EXPECT_TRUE(mvmplus::atomIsNull(get(get(frame, "m_spOverlay"), "parent")));
}

} // namespace
} // namespace tapestry::test
