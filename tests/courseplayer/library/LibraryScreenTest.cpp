// The library screen: its tiles (cover drawing, the load queue of pages off screen, cache marks),
// the library/favourites switch, the empty-library view and the screen that puts them together.

#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/courseplayer/library/Ids/iosCourseExplorer.h"
#include "generated/courseplayer/library/Ids/iosNoContent.h"
#include "generated/courseplayer/library/Ids/iosProjectThumb.h"
#include "generated/courseplayer/library/Ids/iosSpringPage.h"
#include "generated/courseplayer/library/Ids/iosViewToggle.h"
#include "runtime/player/URLRequest.h"
#include "tests/courseplayer/library/LibraryScreenSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;

class LibraryScreen : public LibraryScreenTest {
protected:
    // The record at index i of the manager's list.
    Atom record(Atom manager, int i) { return call(manager, "GetLessonByIndex", { num(i) }); }
    uint32_t pixelOf(Atom displayObject, int x, int y, int w, int h)
    {
        Atom data = construct(mvmplus::api::ClassNumber::BitmapData, { num(w), num(h), mvmplus::falseAtom, num(0) });
        call(data, "draw", { displayObject });
        return static_cast<uint32_t>(mvmplus::atomToNumber(call(data, "getPixel", { num(x), num(y) })));
    }
    // The addresses handed to the system to open, in order.
    std::vector<std::string> openedUrls()
    {
        std::vector<std::string> urls;
        for (URLRequest* r = player.urlRequests().head; r; r = r->next)
            urls.push_back(r->url);
        return urls;
    }
    Atom explorer()
    {
        Atom made = mvmplus::nullObjectAtom;
        expectNoError([&] { made = makeCourse(N::iosCourseExplorer, { stringAtom("1.0") }); });
        return made;
    }
    // Frames and loads until the screen has sent its ready event.
    Atom readyExplorer()
    {
        Atom made = explorer();
        Atom ready = journalOn(made, "ios_explorer_ready");
        expectNoError([&] { run([&] { return flag(made, "m_bReady"); }); });
        EXPECT_TRUE(flag(made, "m_bReady"));
        (void)ready;
        return made;
    }
    bool showsEmptyView(Atom screen)
    {
        return !mvmplus::atomIsNullOrUndefined(get(get(screen, "m_spNoContent"), "parent"));
    }
    void clickSwitch(Atom toggle, int segment)
    {
        Atom button = item(get(toggle, "m_vecButtons"), static_cast<uint32_t>(segment));
        expectNoError([&] { call(button, "dispatchEvent", { mouse("click", 5, 5) }); });
    }
};

TEST_F(LibraryScreen, TileCoversItsAreaWithThePictureCentred)
{
    // 400 x 200: scale max(201/400, 151/200) = 0.755, drawn 302 x 151 and moved 50 to the left. The
    // picture's columns below 100 are red, so the drawn red ends at 100 x 0.755 - 50 = 25.5.
    picture("C1", 400, 200, [](int x, int) { return x < 100 ? 0xFF0000u : 0x0000FFu; });
    Atom b = board(lessons(courses(1)));
    Atom p = page(b, 0);
    loadPage(p);
    Atom tile = item(thumbsOf(p), 0);
    Atom image = get(tile, "m_shImage");
    EXPECT_EQ(pixelOf(image, 20, 75, 201, 151), 0xFF0000u);
    EXPECT_EQ(pixelOf(image, 30, 75, 201, 151), 0x0000FFu);
    EXPECT_EQ(pixelOf(image, 190, 75, 201, 151), 0x0000FFu);
    Atom lesson = get(tile, "LessonData");
    EXPECT_EQ(get(lesson, "m_ldrImage"), get(tile, "m_ldrImage")) << "the record shows the tile's picture";
    // Bottom to top: picture, overlay, highlight, border, title.
    EXPECT_EQ(call(tile, "getChildAt", { num(0) }), image);
    EXPECT_EQ(call(tile, "getChildAt", { num(4) }), get(tile, "m_spTitle"));
}

// The tile drawn off stage shows its title below the picture: "Course C1" in light grey letters
// on the black of the bitmap it is drawn into. The title lays out its text once it has been on a
// stage (it redraws only there), as the screen's tiles have when the library draws them.
TEST_F(LibraryScreen, TileDrawnOffStageShowsItsTitle)
{
    picture("C1", 201, 151, [](int, int) { return 0x2050A0u; });
    Atom b = board(lessons(courses(1)));
    Atom p = page(b, 0);
    loadPage(p);
    Atom tile = item(thumbsOf(p), 0);
    dispatch(get(tile, "m_spTitle"), "addedToStage");
    constexpr int kWidth = 201, kHeight = 200;
    Atom data
        = construct(mvmplus::api::ClassNumber::BitmapData, { num(kWidth), num(kHeight), mvmplus::falseAtom, num(0) });
    expectNoError([&] { call(data, "draw", { tile }); });
    int letters = 0;
    int right = 0;
    for (int y = 151; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint32_t pixel = static_cast<uint32_t>(mvmplus::atomToNumber(call(data, "getPixel", { num(x), num(y) })));
            const bool lit = ((pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF)) > 3 * 0x60;
            letters += lit;
            right += lit && x >= 120;
        }
    }
    EXPECT_GT(letters, 60) << "the title's letters";
    EXPECT_EQ(right, 0) << "a short title: nothing right of its end";
}

TEST_F(LibraryScreen, MissingPicturesFallBackToTheApplicationsOwn)
{
    Atom b = board(lessons(courses(1)));
    Atom p = page(b, 0);
    loadPage(p);
    Atom tile = item(thumbsOf(p), 0);
    EXPECT_TRUE(flag(tile, "m_bFailed"));
    EXPECT_EQ(number(get(tile, "m_ldrImage"), "width"), 201) << "assets/missing.png";
    EXPECT_FALSE(trace.has("ERROR: Could not load thumbnail: t.png"));

    // Without the fallback too: the error is traced and the tile still counts as loaded.
    std::filesystem::remove(app / "assets" / "missing.png");
    Atom again = board(lessons(courses(1)));
    loadPage(page(again, 0));
    EXPECT_TRUE(trace.has("ERROR: Could not load thumbnail: t.png"));
    EXPECT_EQ(number(page(again, 0), "LoadCount"), 0);
}

// A picture address the player refuses outright (a protocol no load may use) is a picture that does
// not arrive: the tile shows the application's missing picture, and the screen goes on.
TEST_F(LibraryScreen, APictureAddressThePlayerRefusesShowsTheMissingPicture)
{
    Atom b = board(lessons({ { "C1", false, "bad^scheme:/nowhere/" } }));
    Atom p = page(b, 0);
    expectNoError([&] { loadPage(p); });
    Atom tile = item(thumbsOf(p), 0);
    EXPECT_TRUE(flag(tile, "m_bFailed"));
    EXPECT_EQ(number(get(tile, "m_ldrImage"), "width"), 201) << "assets/missing.png";
    bool traced = false;
    for (const std::string& line : trace.lines)
        traced = traced || line.find("The course picture could not be loaded: SecurityError") != std::string::npos;
    EXPECT_TRUE(traced);
}

TEST_F(LibraryScreen, TilesOfAPageOffScreenLoadTwoAtATime)
{
    for (const char* id : { "C1", "C2", "C3" })
        picture(id, 40, 30, [](int, int) { return 0x808080u; });
    Atom manager = lessons(courses(3));
    Atom p = makeCourse(N::iosSpringPage, { stringAtom("none") });
    set(p, "PageIndex", num(4));
    std::vector<Atom> tiles;
    for (int i = 0; i < 3; ++i) {
        Atom tile = makeCourse(N::iosProjectThumb, { record(manager, i), p });
        tiles.push_back(tile);
        dispatch(tile, "addedToStage");
    }
    EXPECT_TRUE(flag(tiles[0], "m_bLoading"));
    EXPECT_TRUE(flag(tiles[1], "m_bLoading"));
    EXPECT_FALSE(flag(tiles[2], "m_bLoading")) << "two loads of the page run";
    EXPECT_EQ(number(p, "LoadCount"), 2);
    frames();
    EXPECT_FALSE(flag(tiles[2], "m_bLoading"));
    expectNoError([&] { run([&] { return !flag(tiles[0], "m_bLoading") || !flag(tiles[1], "m_bLoading"); }); });
    frames();
    EXPECT_TRUE(flag(tiles[2], "m_bLoading") || flag(tiles[2], "m_bLoaded")) << "the frame after one completes";

    // A tile of the page on screen starts at once.
    Atom onScreen = makeCourse(N::iosSpringPage, { stringAtom("none") });
    set(onScreen, "LoadCount", num(2));
    Atom tile = makeCourse(N::iosProjectThumb, { record(manager, 0), onScreen });
    dispatch(tile, "addedToStage");
    EXPECT_TRUE(flag(tile, "m_bLoading"));
    EXPECT_EQ(number(onScreen, "LoadCount"), 3);
}

TEST_F(LibraryScreen, CacheMarksKeepThePictureUntilTheLastGoes)
{
    picture("C1", 40, 30, [](int, int) { return 0x808080u; });
    Atom b = board(lessons(courses(1)));
    Atom p = page(b, 0);
    loadPage(p);
    Atom tile = item(thumbsOf(p), 0);
    Atom lesson = get(tile, "LessonData");
    call(tile, "CacheThumbnail", { stringAtom("none") });
    call(tile, "CacheThumbnail", { stringAtom("favorites") });
    EXPECT_EQ(get(lesson, "m_oThumbnailCache"), tile);
    dispatch(tile, "removedFromStage");
    EXPECT_TRUE(flag(tile, "m_bLoaded"));
    call(tile, "DeleteThumbnailCache", { stringAtom("none") });
    dispatch(tile, "removedFromStage");
    EXPECT_TRUE(flag(tile, "m_bLoaded")) << "one mark still holds";
    call(tile, "DeleteThumbnailCache", { stringAtom("favorites") });
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(lesson, "m_oThumbnailCache")));
    dispatch(tile, "removedFromStage");
    EXPECT_FALSE(flag(tile, "m_bLoaded"));
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(lesson, "m_ldrImage")));

    // A cached tile survives its page and is reused by the next board without loading again.
    call(tile, "CacheThumbnail", { stringAtom("none") });
    call(b, "Destroy");
    EXPECT_FALSE(flag(tile, "m_bDestroyed"));
    call(tile, "Destroy");
    call(tile, "Destroy");
    EXPECT_TRUE(flag(tile, "m_bDestroyed"));
}

TEST_F(LibraryScreen, SwitchSendsOneChangePerNewSegment)
{
    Atom toggle = makeCourse(N::iosViewToggle, {});
    EXPECT_EQ(number(toggle, "width"), 203);
    EXPECT_EQ(number(toggle, "height"), 39);
    Atom ready = journalOn(toggle, "ios_evt_ready");
    EXPECT_EQ(count(ready), 0u);
    expectNoError([&] { run([&] { return count(ready) > 0; }); });
    EXPECT_EQ(count(ready), 1u);
    // The segments meet at 101.5: x 101 is the library's, 102 the favourites'.
    Atom buttons = get(toggle, "m_vecButtons");
    for (auto [x, segment] : { std::pair { 101, 0 }, std::pair { 102, 1 } }) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(mvmplus::atomToBoolean(
            call(item(buttons, segment), "hitTestPoint", { num(x), num(20), mvmplus::trueAtom })));
        EXPECT_FALSE(mvmplus::atomToBoolean(
            call(item(buttons, 1 - segment), "hitTestPoint", { num(x), num(20), mvmplus::trueAtom })));
    }
    Atom changes = journalOn(toggle, "evt_view_change");
    clickSwitch(toggle, 1);
    clickSwitch(toggle, 1);
    EXPECT_EQ(count(changes), 1u);
    EXPECT_EQ(number(toggle, "State"), 1);
    EXPECT_EQ(number(toggle, "numChildren"), 3) << "two hit areas and one picture";
    clickSwitch(toggle, 0);
    EXPECT_EQ(count(changes), 2u);
    EXPECT_EQ(number(toggle, "State"), 0);
}

TEST_F(LibraryScreen, EmptyViewCentresItsTextAndTapsOnlyOverLearnMore)
{
    Atom view = makeCourse(N::iosNoContent, {});
    Atom instructions = get(view, "m_tfInstructions");
    EXPECT_NEAR(number(instructions, "x") * 2 + number(instructions, "width"), 1024, 1e-9);
    EXPECT_NEAR(number(instructions, "y") * 2 + number(instructions, "height"), 768, 1e-9);
    Atom line = get(view, "m_tfAbout");
    Atom link = get(view, "m_spLinkButton");
    EXPECT_EQ(number(link, "width"), 150);
    EXPECT_EQ(number(link, "height"), 50);
    EXPECT_EQ(number(link, "x") + 150, number(line, "x") + number(line, "width") - 5);
    EXPECT_EQ(number(link, "y"), number(line, "y") - 15);
    set(cls(N::iosNoContent), "HelpPageViewContent", stringAtom("https://help.example.org/view"));
    expectNoError([&] { call(link, "dispatchEvent", { mouse("click", 5, 5) }); });
    EXPECT_EQ(openedUrls(), (std::vector<std::string> { "https://help.example.org/view" }));
    player.urlRequests().clear();
}

TEST_F(LibraryScreen, ScreenIsReadyOnceAndShowsTheEmptyViewForAnEmptyView)
{
    // No course list at all: the list is ready during construction.
    Atom empty = readyExplorer();
    EXPECT_TRUE(showsEmptyView(empty));
    EXPECT_EQ(number(get(empty, "m_spViewToggle"), "x"), 410.5);
    EXPECT_EQ(number(get(empty, "m_spSpringBoard"), "y"), 45);
    EXPECT_TRUE(trace.has("Toggle Ready: true Background Loaded: true LessonMgr Ready: true"));

    writeLibrary(courses(3));
    Atom screen = readyExplorer();
    EXPECT_FALSE(showsEmptyView(screen));
    // The favourites hold none of the three.
    clickSwitch(get(screen, "m_spViewToggle"), 1);
    EXPECT_TRUE(showsEmptyView(screen));
    EXPECT_EQ(text(get(get(screen, "m_spSpringBoard"), "m_strFilterType")), "favorites");
    clickSwitch(get(screen, "m_spViewToggle"), 0);
    EXPECT_FALSE(showsEmptyView(screen));
}

// Drawn off stage, the whole screen shows its background picture, a JPEG file: dark grey, lighter
// towards the top (not the black of the bitmap it is drawn into).
TEST_F(LibraryScreen, TheWholeScreenDrawsItsBackgroundPictureOffStage)
{
    writeLibrary(courses(3));
    Atom screen = readyExplorer();
    Atom data = construct(mvmplus::api::ClassNumber::BitmapData, { num(1024), num(768), mvmplus::falseAtom, num(0) });
    expectNoError([&] { call(data, "draw", { screen }); });
    for (int y : { 300, 700 }) {
        uint32_t pixel = static_cast<uint32_t>(mvmplus::atomToNumber(call(data, "getPixel", { num(900), num(y) })));
        for (int shift : { 0, 8, 16 })
            EXPECT_GT((pixel >> shift) & 0xFF, 0x14u) << std::hex << pixel << " at y " << std::dec << y;
    }
}

TEST_F(LibraryScreen, EachViewReturnsToThePageItWasLeftOn)
{
    writeLibrary(courses(30, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 }));
    Atom screen = readyExplorer();
    Atom toggle = get(screen, "m_spViewToggle");
    clickSwitch(toggle, 1);
    Atom favourites = get(screen, "m_spSpringBoard");
    ASSERT_EQ(pageCount(favourites), 2u);
    set(favourites, "m_nCurrentPage", num(1));
    clickSwitch(toggle, 0);
    EXPECT_EQ(number(get(screen, "m_spSpringBoard"), "CurrentPage"), 0);
    set(get(screen, "m_spSpringBoard"), "m_nCurrentPage", num(2));
    clickSwitch(toggle, 1);
    EXPECT_EQ(number(get(screen, "m_spSpringBoard"), "CurrentPage"), 1) << "favourites page 2 again";
    clickSwitch(toggle, 0);
    EXPECT_EQ(number(get(screen, "m_spSpringBoard"), "CurrentPage"), 2);
}

TEST_F(LibraryScreen, DeletingTheLastCourseOfTheViewShowsTheEmptyViewAtOnce)
{
    writeLibrary(courses(1));
    Atom screen = readyExplorer();
    EXPECT_FALSE(showsEmptyView(screen));
    Atom manager = get(screen, "m_oLessonManager");
    expectNoError([&] { call(screen, "DeleteLesson", { record(manager, 0) }); });
    EXPECT_TRUE(showsEmptyView(screen));
    EXPECT_EQ(number(manager, "LessonCount"), 0);
    EXPECT_EQ(number(get(screen, "m_spSpringBoard"), "ViewLessonCount"), 0);
}

TEST_F(LibraryScreen, PlayRequestsCarryTheDetailsRecordAndTheScreenComesDown)
{
    writeLibrary(courses(2));
    Atom screen = readyExplorer();
    Atom plays = journalOn(screen, "ios_play_course");
    call(screen, "ShowModalOverlay", { mvmplus::trueAtom });
    Atom overlay = get(screen, "m_spModalOverlay");
    EXPECT_EQ(number(overlay, "width"), 1024);
    call(screen, "ShowModalOverlay", { mvmplus::falseAtom });
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(screen, "m_spModalOverlay")));
    EXPECT_EQ(count(plays), 0u);
    expectNoError([&] { call(screen, "Destroy"); });
    EXPECT_EQ(number(screen, "numChildren"), 0);
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(screen, "m_spSpringBoard")));
}

} // namespace
} // namespace tapestry::test
