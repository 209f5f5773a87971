// The course details card: its layout rules, the version line, the offline switch it offers, the
// author links it opens (and refuses), the offline copy it removes, and the screen's fade-in, close
// and play around it.

#include "courseplayer/library/AuthorLinks.h"
#include "generated/courseplayer/library/Ids/iosCourseExplorer.h"
#include "generated/courseplayer/library/Ids/iosLessonData.h"
#include "generated/courseplayer/library/Ids/iosLessonView.h"
#include "runtime/player/URLRequest.h"
#include "tests/courseplayer/library/LibraryScreenSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;

// Shows made-up lesson records on a card and looks at its layout, the addresses it asks the player
// to open and the events it sends.
class LessonView : public LibraryScreenTest {
protected:
    // Builds a lesson from XML text. The attributes are pasted in unescaped between single-quoted
    // ones, so a value must not contain a single quote. Each record has the id P and the same
    // publication date.
    Atom record(const std::string& attributes, const std::string& children = "")
    {
        Atom made = makeCourse(N::iosLessonData, {});
        std::string text = "<project id='P' url='app:/courses/P/' datepublished='2014-03-05T10:20:30' " + attributes
            + ">" + children + "</project>";
        call(made, "SetLessonXML", { hold(xml(text.c_str())) });
        return made;
    }
    // The card is made inside the check, so an error raised by its constructor fails the test as
    // well.
    Atom view()
    {
        Atom made = mvmplus::nullObjectAtom;
        expectNoError([&] { made = makeCourse(N::iosLessonView, {}); });
        return made;
    }
    void show(Atom card, Atom lesson)
    {
        expectNoError([&] { set(card, "LessonData", lesson); });
    }
    // Returns the addresses requested since the last call, in list order, and empties the player's
    // list. Without the clearing, one case's request would show up in the next.
    std::vector<std::string> opened()
    {
        std::vector<std::string> urls;
        for (URLRequest* r = player.urlRequests().head; r; r = r->next)
            urls.push_back(r->url);
        player.urlRequests().clear();
        return urls;
    }
    void tap(Atom target)
    {
        expectNoError([&] { call(target, "dispatchEvent", { mouse("click", 5, 5) }); });
    }
};

TEST_F(LessonView, AShortTitleMovesTheDescriptionUp)
{
    Atom card = view();
    show(card, record("title='Short'"));
    Atom title = get(card, "m_spTitle");
    // The layout counts whole points of text height, so the fraction is dropped here as well.
    double shortHeight = static_cast<int>(number(title, "TextHeight"));
    // The short title must be under 41 and the tall one over it; otherwise both cards would follow
    // the same rule and the comparison would show nothing.
    ASSERT_LT(shortHeight, 41);
    double shortTop = number(get(card, "m_spScrollDescription"), "y");
    EXPECT_EQ(shortTop, number(title, "y") + shortHeight + 8);
    // The line breaks are character references because an XML parser turns a plain line break in
    // an attribute into a space.
    show(card, record("title='Three&#10;lines&#10;of title'"));
    ASSERT_GT(number(title, "TextHeight"), 41);
    double tallTop = number(get(card, "m_spScrollDescription"), "y");
    // The title counts for 41 points at most, however tall its text.
    EXPECT_EQ(tallTop, number(title, "y") + 41 + 8) << "never lower than the title box";
    // The description rises by exactly what the title leaves unused: a title 20 points high would
    // lift it by 21.
    EXPECT_EQ(tallTop - shortTop, 41 - shortHeight);
    // The bottom edge stays 30 points above the download switch, so a description that starts
    // higher is also taller.
    EXPECT_EQ(number(get(card, "m_spScrollDescription"), "height"),
        number(get(card, "m_spDownloadSlider"), "y") - (tallTop + 30));
}

TEST_F(LessonView, VersionLineAndOfflineOffer)
{
    Atom card = view();
    Atom probe = record("");
    // The date text is read from a record with the same date, so the test does not depend on how
    // the month is written.
    std::string published = text(get(probe, "MonthYearPublished"));
    ASSERT_FALSE(published.empty());
    struct Case {
        const char* version;
        std::string line;
    };
    // The version with a fourth part loses that part, .45, while 2.0 stays whole. An empty version
    // drops the label too and leaves only the date.
    for (const Case& c : { Case { "1.2.3-beta.45", "Version: 1.2.3-beta " + published }, Case { "", published },
             Case { "2.0", "Version: 2.0 " + published } }) {
        SCOPED_TRACE(c.version);
        show(card, record(std::string("version='") + c.version + "'"));
        EXPECT_EQ(text(get(get(card, "m_spVersion"), "Text")), c.line);
    }
    struct Offer {
        const char* attributes;
        bool offered;
    };
    // The last case shows that tincan withdraws the offer even where enabledownload grants it.
    for (const Offer& o : { Offer { "enabledownload='true'", true }, Offer { "enabledownload='false'", false },
             Offer { "enabledownload='true' tincan='true'", false } }) {
        SCOPED_TRACE(o.attributes);
        show(card, record(o.attributes));
        // The switch and its label must appear and disappear together.
        EXPECT_EQ(flag(get(card, "m_spDownloadSlider"), "visible"), o.offered);
        EXPECT_EQ(flag(get(card, "m_spAvailableOffline"), "visible"), o.offered);
    }
}

TEST_F(LessonView, AuthorLinksOpenOnlySafeAddresses)
{
    Atom card = view();
    struct Site {
        const char* website;
        std::vector<std::string> opened;
    };
    for (const Site& s : { Site { "www.example.org", { "http://www.example.org" } },
             Site { "https://example.org", { "https://example.org" } },
             Site { "http://example.org/a", { "http://example.org/a" } }, Site { "", {} },
             Site { "example.org/a b", {} } }) {
        SCOPED_TRACE(s.website);
        show(card, record("", std::string("<author name='Ann' email='' website='") + s.website + "'/>"));
        tap(get(card, "m_spWebsiteClickArea"));
        // Comparing the whole list also catches a second request from one tap.
        EXPECT_EQ(opened(), s.opened);
    }
    struct Mail {
        const char* address;
        bool opens;
    };
    // Only a plain address with one @ and text before it may open. In a mailto link a question
    // mark starts further fields such as cc, so an address containing one is refused whole, not
    // cut short.
    for (const Mail& m : { Mail { "ann@example.org", true }, Mail { "", false }, Mail { "ann@x@y", false },
             Mail { "ann@example.org?cc=eve@example.org", false }, Mail { "ann@example.org&body=x", false },
             Mail { "ann @example.org", false }, Mail { "@example.org", false } }) {
        SCOPED_TRACE(m.address);
        show(card, record("", std::string("<author name='Ann' email='") + m.address + "' website=''/>"));
        tap(get(card, "m_spAuthorClickArea"));
        EXPECT_EQ(opened(),
            m.opens ? std::vector<std::string> { std::string("mailto:") + m.address } : std::vector<std::string> {});
    }
    // These two call the helpers directly because XML cannot carry the values: the first character
    // is not allowed in XML 1.0, and a line break in an attribute would arrive as a space.
    EXPECT_EQ(library::mailAddress(u"a@b\x01"), std::nullopt) << "control characters";
    EXPECT_EQ(library::websiteAddress(u"x\ny"), std::nullopt);
}

TEST_F(LessonView, FavouriteAndOfflineChangesAreAnnounced)
{
    Atom card = view();
    // The lesson starts out as kept on the device, which the YES and NO steps below rely on.
    Atom lesson = record("local='true' enabledownload='true'");
    show(card, lesson);
    // Attached after the lesson is shown, so the counts cover only what the steps below cause.
    Atom saves = journalOn(card, "evt_save_lesson_data");
    tap(get(get(card, "m_spFavorites"), "m_spClickArea"));
    // The star's change is written to the lesson record itself, not only to the card.
    EXPECT_TRUE(flag(lesson, "Favorite"));
    EXPECT_EQ(count(saves), 1u);

    // YES for a course already kept on the device changes nothing.
    call(card, "OnDownloadLocal", { event("updatestate") });
    // With the lesson already local, no download starts and no further save is announced.
    EXPECT_FALSE(flag(card, "Downloading"));
    EXPECT_EQ(count(saves), 1u);

    // NO removes the offline copy.
    std::filesystem::create_directories(docs / "P" / "data");
    set(get(card, "m_spDownloadSlider"), "Selected", mvmplus::falseAtom);
    // Setting Selected from code does not send updatestate, so the handler is called by hand, as
    // if the switch had been moved.
    expectNoError([&] { call(card, "OnDownloadLocal", { event("updatestate") }); });
    // The course's whole folder goes, not just the data folder inside it.
    EXPECT_FALSE(std::filesystem::exists(docs / "P"));
    EXPECT_FALSE(flag(lesson, "Local"));
    EXPECT_EQ(count(saves), 2u);

    // During a download the picture, author and website do nothing.
    Atom plays = journalOn(card, "evt_play_lesson");
    set(card, "m_bDownloading", mvmplus::trueAtom);
    tap(get(card, "m_spImage"));
    EXPECT_EQ(count(plays), 0u);
    set(card, "m_bDownloading", mvmplus::falseAtom);
    // The same tap now plays the lesson, which shows that the flag alone held it back before.
    tap(get(card, "m_spImage"));
    EXPECT_EQ(count(plays), 1u);
}

TEST_F(LessonView, ScreenFadesTheCardInAndClosesItUnlessDownloading)
{
    writeLibrary(courses(3, { 1, 2, 3 }));
    Atom screen = makeCourse(N::iosCourseExplorer, { stringAtom("1.0") });
    // The screen gets ready over several frames; its parts are read only after m_bReady is set.
    expectNoError([&] { run([&] { return flag(screen, "m_bReady"); }); });
    // Listens on the screen, not the card, so a play counts only once it has passed from the card
    // to the screen.
    Atom plays = journalOn(screen, "ios_play_course");
    Atom card = get(screen, "m_spLessonView");
    // The 425 by 490 card is centred on a 1024 by 768 stage, at 299.5 and 139.
    EXPECT_EQ(number(card, "x"), (1024 - 425) / 2.0);
    EXPECT_EQ(number(card, "y"), (768 - 490) / 2.0);
    Atom toggle = get(screen, "m_spViewToggle");
    // The second button switches the pages to favourites, which the tile count at the end depends
    // on.
    expectNoError([&] { call(item(get(toggle, "m_vecButtons"), 1), "dispatchEvent", { mouse("click", 5, 5) }); });
    Atom board = get(screen, "m_spSpringBoard");
    // The lesson is taken from a tile on the page, so clearing its favourite mark later affects
    // the record that tile shows.
    Atom lesson = get(item(thumbsOf(page(board, 0)), 0), "LessonData");

    // The test's clock starts before the card is shown, so the fade is measured from a known
    // moment.
    startClock();
    expectNoError([&] { call(screen, "ShowLessonView", { lesson }); });
    EXPECT_EQ(number(card, "alpha"), 0);
    advance(200);
    dispatch(screen, "enterFrame");
    // Half visible at 200 fits a fade of about 400. By the next frame 450 have passed, and alpha
    // must stop at 1 rather than run beyond it.
    EXPECT_NEAR(number(card, "alpha"), 0.5, 0.01);
    advance(250);
    dispatch(screen, "enterFrame");
    EXPECT_EQ(number(card, "alpha"), 1);
    // Once the fade is over the screen stops listening for frames.
    EXPECT_FALSE(listens(screen, "enterFrame"));

    tap(get(card, "m_spImage"));
    // Stops the test here if nothing was recorded, since the next line reads the first entry.
    ASSERT_EQ(count(plays), 1u);
    // The event must carry the very record that was shown, so that the receiver knows which course
    // to play.
    EXPECT_EQ(get(item(plays, 0), "LessonData"), lesson);

    // While downloading the shade's tap leaves the card open.
    set(card, "m_bDownloading", mvmplus::trueAtom);
    tap(get(screen, "m_spModalOverlay"));
    // A card that still has a parent is still on display.
    EXPECT_FALSE(mvmplus::atomIsNullOrUndefined(get(card, "parent")));
    set(card, "m_bDownloading", mvmplus::falseAtom);

    // Unmarked as a favourite in the favourites view: closing takes its tile off the pages.
    set(lesson, "Favorite", mvmplus::falseAtom);
    tap(get(screen, "m_spModalOverlay"));
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(card, "parent")));
    // Closing also lets go of the shade, so a later tap would have to fetch a new one from the
    // screen.
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(screen, "m_spModalOverlay")));
    // Three favourites were on the pages; the one unmarked while its card was open is dropped on
    // closing, which leaves two.
    EXPECT_EQ(number(board, "ViewLessonCount"), 2);
}

} // namespace
} // namespace tapestry::test
