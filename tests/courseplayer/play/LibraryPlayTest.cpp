// The course player's library played headless on the virtual clock: the sample library of the
// bundle (two courses) shown at a launch from the home screen, a scripted tap on the first tile
// that opens its details and one on the details' picture that plays the course, its viewing
// counted in the library file; and a course of a loopback server of the test played, kept for
// offline use and played again with the server stopped. The library screen and the details card
// are compared with their golden images.

#include "platform/host/net/Reachability.h"
#include "tests/courseplayer/play/CoursePlayTestSupport.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>

namespace tapestry {
namespace {

using test::CoursePlayTest;
using test::HttpReply;
using test::HttpRequestSeen;
using test::LoopbackHttpServer;
using test::playNear;
using test::playRgb;
using test::PlayRgb;

// Points of the 1024 x 768 library screen: the first two tiles of the first page, the slot of a
// third, and the details card's picture (the card of 425 x 490 is centred; its picture of 393 x 248
// lies 15 points inside it and plays the course when tapped).
constexpr double kFirstTileX = 148, kFirstTileY = 160;
constexpr double kSecondTileX = 390, kSecondTileY = 160;
constexpr double kThirdSlotX = 632, kThirdSlotY = 160;
constexpr double kCardPictureX = 299.5 + 15 + 196, kCardPictureY = 139 + 15 + 124;
// The frame's Library button, at the left end of its top bar: it closes the course for the library.
constexpr double kFrameLibraryX = 70, kFrameLibraryY = 20;
// The card's offline switch: below the "Available Offline:" line at 375 points into the card.
constexpr double kOfflineSwitchX = 299.5 + 12 + 20, kOfflineSwitchY = 139 + 375 + 26;
// The card's star: at the right end of the card's title line, 22 x 20, 15 points inside the card's
// right edge. The shade around the card, below its left corner; the favourites half of the view
// switch (203 x 39 at x 410.5, y 4) at the top of the screen.
constexpr double kStarX = 299.5 + 425 - 15 - 11, kStarY = 139 + 275 + 10;
constexpr double kShadeX = 150, kShadeY = 650;
// The centre of the first of the page dots (3 in radius, 16 apart), near the bottom of the screen.
constexpr double kFirstDotX = 503, kDotY = 735;
constexpr double kFavoritesTabX = 410.5 + 152, kFavoritesTabY = 4 + 19.5;
// The frames the touch run writes after the library file is saved (about 30 a second).
constexpr int32_t kTouchEndFrames = 75;
// The frames after the details card is called up by which it has faded in (over 400 ms of course
// time; frames come at least 16 ms apart).
constexpr int32_t kCardFadedInFrames = 30;
// What the library traces once its screen is laid out and once a tile's details card shows, and
// the start of the line the course player traces as a course starts.
constexpr const char* kLibraryReady = "Toggle Ready: true Background Loaded: true LessonMgr Ready: true";
constexpr const char* kCardShown = "XML VERSION: ";
constexpr const char* kCourseStarted = "Course Started: ";

std::string readWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class LibraryPlayTest : public CoursePlayTest {
protected:
    std::filesystem::path documents() const { return root / "data" / "tapestry" / "Documents" / "LocalData"; }

    void seedLibrary(const std::string& text)
    {
        std::filesystem::create_directories(documents());
        std::ofstream(documents() / "viewed.xml", std::ios::binary) << text;
    }
    // The viewcount attribute of the library's entry of the project id, or -1.
    int viewCount(const std::string& id)
    {
        std::smatch found;
        std::string text = readWhole(documents() / "viewed.xml");
        std::regex entry("<project id=\"" + id + "\"[^>]*viewcount=\"([0-9]+)\"");
        return std::regex_search(text, found, entry) ? std::stoi(found[1]) : -1;
    }
    // Whether the course started; when not, the trace says why.
    bool started() const
    {
        bool found = std::any_of(traces.begin(), traces.end(),
            [](const std::string& line) { return line.rfind("Course Started: ", 0) == 0; });
        if (!found)
            for (const std::string& line : traces)
                std::fprintf(stderr, "trace: %s\n", line.c_str());
        return found;
    }
    // The first slide of the sample course's content in a frame: its banner, disc and white.
    void expectFirstSlide(const images::Rgba& image, const char* run)
    {
        EXPECT_TRUE(playNear(at(image, windowX(1000 - 150), windowY(100)), playRgb(0x1F5FA8), 4))
            << run << ": the banner";
        EXPECT_TRUE(playNear(at(image, windowX(620), windowY(360)), playRgb(0xF28C28), 4)) << run << ": the disc";
        EXPECT_TRUE(playNear(at(image, windowX(112 + 240), windowY(240 + 62)), playRgb(0xFFD23F), 12))
            << run << ": the picture's sun";
    }
};

TEST_F(LibraryPlayTest, TheSampleLibraryListsTwoCoursesAndItsFirstTilePlaysTheFirstCourse)
{
    seedLibrary(readWhole(TAPESTRY_SAMPLE_LIBRARY));
    // The first tile once the library is in, then the details card's picture once it has faded in.
    tapStageAt(1500, kFirstTileX, kFirstTileY);
    tapStageAt(2500, kCardPictureX, kCardPictureY);
    ASSERT_TRUE(run(std::nullopt, 150));

    // The library before the tap: the sample course's tile with its picture (the sky and the sun),
    // the quiz course's tile beside it with its own picture, nothing in the third place.
    images::Rgba library = frame(30);
    expectGolden(library, "library-screen");
    EXPECT_TRUE(playNear(at(library, kFirstTileX + 50, kFirstTileY - 37), playRgb(0xFFD23F), 24)) << "the sun";
    EXPECT_TRUE(playNear(at(library, kSecondTileX, kSecondTileY - 60), playRgb(0x1C599F), 24))
        << "the second tile's picture (the quiz course's blue)";
    EXPECT_FALSE(playNear(at(library, kThirdSlotX, kThirdSlotY - 60), playRgb(0x5A5E66), 24)) << "no third tile";
    // The background picture of the screen, a dark grey, around the tiles.
    EXPECT_TRUE(playNear(at(library, 900, 700), playRgb(0x1C1D21), 16)) << "the background picture";
    EXPECT_GT(share(library, kFirstTileX - 80, 243, 150, 14, playRgb(0xA8A8A8)), 0.0) << "the first tile's title";

    // The details card, faded in over its shade (its light grey below the description).
    images::Rgba card = frame(70);
    expectGolden(card, "library-details-card");
    EXPECT_TRUE(playNear(at(card, 340, 500), playRgb(0xE8E9E5), 12)) << "the details card";

    ASSERT_TRUE(started()) << "the tapped course starts";
    EXPECT_NE(std::find(traces.begin(), traces.end(), "LoadMetaData: app:/courses/sample/ : "), traces.end())
        << "the first tile is the sample course, read through its description";
    expectFirstSlide(frame(150), "after the taps");
    EXPECT_EQ(viewCount("tapestry-sample-1"), 1);
    EXPECT_EQ(viewCount("tapestry-quiz-1"), 0);
}

// Libraries of 0, 5 and 13 courses as the screen shows them, compared with goldens: the empty view, a
// page of one full row and one tile below it, and a full first page (the thirteenth course is on
// the second page). Tiles without a picture of their own show the application's stand-in. Its three
// launches are a suite of their own (the sanitizer builds run it apart from the first tile's run).
class LibraryPagesPlayTest : public LibraryPlayTest { };

TEST_F(LibraryPagesPlayTest, LibrariesOfNoneFiveAndThirteenCoursesFillTheirPages)
{
    // The centre of a tile's upper part by its place on the page, 0 to 11 (rows of 4).
    auto slotX = [](int slot) { return 148.0 + 242 * (slot % 4); };
    auto slotY = [](int slot) { return 100.0 + 221 * (slot / 4); };
    for (int count : { 0, 5, 13 }) {
        std::string text = "<projects>";
        for (int i = 1; i <= count; ++i)
            text += "<project id=\"course-" + std::to_string(i) + "\" title=\"Course " + std::to_string(i)
                + "\" thumburl=\"\" url=\"app:/courses/sample/\"><description>d</description><keywords>k</keywords>"
                  "</project>";
        seedLibrary(text + "</projects>");
        ASSERT_TRUE(run(std::nullopt, 40));
        images::Rgba library = frame(40);
        expectGolden(library, "library-screen-" + std::to_string(count));
        const int shown = std::min(count, 12);
        for (int slot = 0; slot < 12; ++slot)
            EXPECT_EQ(playNear(at(library, slotX(slot), slotY(slot)), playRgb(0x5A5E66), 24), slot < shown)
                << count << " courses, place " << slot;
    }
}

// The library screen touched as a learner touches it, every touch scripted through the headless
// backend: a library of 13 courses (a full first page of 12 and one tile on the second; the board
// lists the library file's last course first) paged by a swipe, the second page's tile (the file's
// first course) opening its details card, the card's star marking the course a
// favourite (saved in the library file), a tap on the shade closing the card, and the view switch
// showing the favourites alone.
class LibraryTouchPlayTest : public LibraryPlayTest { };

TEST_F(LibraryTouchPlayTest, ASwipePagesATapOpensTheCardAndItsStarAndTheViewSwitchShowTheFavourite)
{
    auto slotX = [](int slot) { return 148.0 + 242 * (slot % 4); };
    auto slotY = [](int slot) { return 100.0 + 221 * (slot / 4); };
    auto hasTile = [&](const images::Rgba& image, int slot) {
        return playNear(at(image, slotX(slot), slotY(slot)), playRgb(0x5A5E66), 24);
    };
    std::string text = "<projects>";
    for (int i = 1; i <= 13; ++i)
        text += "<project id=\"course-" + std::to_string(i) + "\" title=\"Course " + std::to_string(i)
            + "\" thumburl=\"\" url=\"app:/courses/sample/\" favorite=\"false\"><description>d</description>"
              "<keywords>k</keywords></project>";
    seedLibrary(text + "</projects>");
    // Half a second after the screen is ready, a swipe to the left across the first page; the page
    // eases over 400 ms after the release, and a second later the tile in the first place of the
    // second page is tapped. Once its card has faded in (400 ms), its star. Once the library file is
    // saved, the shade beside the card (it closes the card), then the favourites half of the view
    // switch at the top; the run ends about two seconds later.
    int32_t swipeFrame = -1;
    whenTraced(kLibraryReady, [&, this] {
        swipeFrame = running->framesWritten();
        dragStageAt(500, { 800, 330 }, { 200, 330 });
        tapStageAt(2200, slotX(0), slotY(0));
    });
    whenTraced(kCardShown, [this] { tapStageAt(700, kStarX, kStarY); });
    whenTraced("Save Complete", [this] {
        tapStageAt(500, kShadeX, kShadeY);
        tapStageAt(1300, kFavoritesTabX, kFavoritesTabY);
        endRunAfter(kTouchEndFrames);
    });
    ASSERT_TRUE(run(std::nullopt, 300));
    EXPECT_FALSE(started()) << "no course starts";

    // Before the swipe (its tiles' pictures are in some frames after the screen is ready): the first
    // page, full.
    ASSERT_GT(swipeFrame, 0);
    images::Rgba first = frame(swipeFrame + 12);
    for (int slot : { 0, 1, 11 })
        EXPECT_TRUE(hasTile(first, slot)) << "the first page, place " << slot;
    // The two dots below the pages, the current page's white and the other grey.
    auto dotsShow = [&](const images::Rgba& image, int current) {
        PlayRgb white = playRgb(0xFFFFFF), grey = playRgb(0x757575);
        return playNear(at(image, kFirstDotX, kDotY), current == 0 ? white : grey, 8)
            && playNear(at(image, kFirstDotX + 16, kDotY), current == 1 ? white : grey, 8);
    };
    EXPECT_TRUE(dotsShow(first, 0)) << "the first of two dots";
    // As the card is called up: the second page, its one tile in the first place.
    int32_t cardFrame = frameOf(kCardShown);
    ASSERT_GT(cardFrame, swipeFrame);
    images::Rgba second = frame(cardFrame);
    expectGolden(second, "library-touch-second-page");
    EXPECT_TRUE(hasTile(second, 0)) << "the first course on the second page";
    for (int slot : { 1, 4, 11 })
        EXPECT_FALSE(hasTile(second, slot)) << "the second page, place " << slot;
    EXPECT_TRUE(dotsShow(second, 1)) << "the second of two dots";
    // The card, faded in.
    images::Rgba card = frame(cardFrame + 20);
    expectGolden(card, "library-touch-card");
    EXPECT_TRUE(playNear(at(card, 340, 500), playRgb(0xE8E9E5), 12)) << "the details card";

    // The star marked the first course, and no other, a favourite in the library file.
    std::string library = readWhole(documents() / "viewed.xml");
    for (int i = 1; i <= 13; ++i) {
        std::smatch found;
        std::regex entry("<project id=\"course-" + std::to_string(i) + "\"[^>]*favorite=\"(true|false)\"");
        ASSERT_TRUE(std::regex_search(library, found, entry)) << i;
        EXPECT_EQ(found[1], i == 1 ? "true" : "false") << "course " << i;
    }

    // The card closed, the favourites view: its one tile in the first place.
    images::Rgba favourites = frame(lastFrame);
    expectGolden(favourites, "library-touch-favourites");
    EXPECT_FALSE(playNear(at(favourites, 340, 500), playRgb(0xE8E9E5), 12)) << "the card closed";
    // Nothing of the card or its shade is left on the screen: where neither page has a tile, the
    // screen shows its background as it did before the card came (the card's frame, its corner and
    // its picture's place; the top bar beside the switch; the shade's corners).
    for (auto [x, y] : { std::pair { 300.0, 140.0 }, { 720.0, 625.0 }, { 400.0, 600.0 }, { 500.0, 300.0 },
             { 800.0, 20.0 }, { 1000.0, 40.0 }, { 1000.0, 750.0 }, { 10.0, 750.0 } }) {
        PlayRgb now = at(favourites, x, y), before = at(second, x, y);
        EXPECT_TRUE(playNear(now, before, 4))
            << "at (" << x << ", " << y << "): " << now.r << " " << now.g << " " << now.b
            << " where the background was " << before.r << " " << before.g << " " << before.b;
    }
    EXPECT_TRUE(hasTile(favourites, 0)) << "the favourite";
    for (int slot : { 1, 2, 4 })
        EXPECT_FALSE(hasTile(favourites, slot)) << "the favourites view, place " << slot;
}

// A course to download: served over loopback (the sample course's content under a description of
// its own that allows the download), played, kept for offline use from its details, and played
// again once the server has stopped.
class DownloadPlayTest : public LibraryPlayTest {
protected:
    static constexpr const char* kId = "library-download-test";

    std::filesystem::path cache() const { return root / "data" / "tapestry" / "Caches" / "ZORProjectData"; }
    HttpReply answer(const HttpRequestSeen& request)
    {
        const std::string prefix = "/course/";
        if (request.target.rfind(prefix, 0) != 0 || request.target.find("..") != std::string::npos)
            return HttpReply::make(404, "missing");
        std::string name = request.target.substr(prefix.size());
        if (name == "meta.xml")
            return HttpReply::make(200, meta());
        std::filesystem::path file = std::filesystem::path(TAPESTRY_SAMPLE_COURSE) / name;
        if (name.empty() || !std::filesystem::is_regular_file(file))
            return HttpReply::make(404, "missing");
        return HttpReply::make(200, readWhole(file));
    }
    static std::string meta()
    {
        return std::string("<meta><project id=\"") + kId
            + "\" courseid=\"download-test\" title=\"Download Test Course\" version=\"1.0\""
              " lumendata=\"sample_content/course.xml\" mobiledata=\"sample_content/course.xml.gz\""
              " enabledownload=\"true\" thumburl=\"sample_content/images/hills.png\">"
              "<description>The sample course's content, served.</description>"
              "<application xmlversion=\"3.0\"/></project></meta>";
    }
    // The library of the one course, never viewed, at the server's address.
    std::string library() const
    {
        return std::string("<projects><project id=\"") + kId
            + "\" courseid=\"download-test\" thumburl=\"sample_content/images/hills.png\" title=\"Download Test "
              "Course\" datepublished=\"2026-12-01T09:00:00\" version=\"1.0\" lumendata=\"sample_content/course.xml\" "
              "html5data=\"\" mobiledata=\"sample_content/course.xml.gz\" enabledownload=\"true\" duration=\"60\" "
              "totalaudio=\"0\" totalvideo=\"0\" url=\""
            + server->url("/course/")
            + "\" added=\"0\" lastviewed=\"0\" viewcount=\"0\" favorite=\"false\" local=\"false\" tincan=\"false\">"
              "<description>d</description><keywords>k</keywords><author name=\"\" email=\"\" website=\"\"/>"
              "<application name=\"\" version=\"\" xmlversion=\"3\"/></project></projects>";
    }

    std::unique_ptr<LoopbackHttpServer> server
        = std::make_unique<LoopbackHttpServer>([this](const HttpRequestSeen& request) { return answer(request); });
};

TEST_F(DownloadPlayTest, ACourseStreamedKeptOfflineAndPlayedWithTheServerStopped)
{
    // From the library screen: the first tile half a second after the screen is ready, the details
    // card's picture half a second after the card shows (it fades in over 400 ms); the run ends a
    // second after the course starts (its first slide, whose picture comes from the server or the
    // kept copy, is in within 8 frames).
    auto playFromLibrary = [this] {
        whenTraced(kLibraryReady, [this] { tapStageAt(500, kFirstTileX, kFirstTileY); });
        whenTraced(kCardShown, [this] { tapStageAt(500, kCardPictureX, kCardPictureY); });
        whenTraced(kCourseStarted, [this] { endRunAfter(30); });
    };
    // The device is on a network that is not the cellular one (the download asks).
    zorutils::Host online;
    online.reachabilityFlags = [] { return kReachabilityReachable; };
    zorutils::setHost(online);
    seedLibrary(library());
    const char* const files[]
        = { "sample_content/course.xml.gz", "sample_content/frame.xml", "sample_content/images/hills.png" };

    // First play, streamed: the course's files are kept in the cache folder as they arrive.
    playFromLibrary();
    ASSERT_TRUE(run(std::nullopt, 300));
    ASSERT_TRUE(started()) << "the served course starts";
    expectFirstSlide(frame(lastFrame), "streamed");
    EXPECT_EQ(viewCount(kId), 1);
    for (const char* name : files)
        EXPECT_TRUE(std::filesystem::is_regular_file(cache() / kId / name)) << name << " in the cache folder";
    EXPECT_FALSE(std::filesystem::exists(documents() / kId)) << "nothing kept for offline use yet";

    // Second launch, from the home screen: the course the app was left in plays again, a second
    // viewing. The frame's Library button leads back to the library, where the details' offline
    // switch downloads the course into the documents folder.
    clearTraces();
    // Each tap half a second after the state it waits for, the offline switch's once a frame has shown
    // the card faded in; the run ends a few frames after the library file is saved with the download.
    whenTraced(kCourseStarted, [this] { tapStageAt(500, kFrameLibraryX, kFrameLibraryY); });
    whenTraced(kLibraryReady, [this] { tapStageAt(500, kFirstTileX, kFirstTileY); });
    whenTraced(kCardShown,
        [this] { afterFrames(kCardFadedInFrames, [this] { tapStageAt(0, kOfflineSwitchX, kOfflineSwitchY); }); });
    whenTraced("Save Complete", [this] { endRunAfter(5); });
    ASSERT_TRUE(run(std::nullopt, 450));
    expectGolden(frame(frameOf("Show Course Explorer")), "download-resumed", { kSlidePositionControls });
    expectGolden(frame(frameOf(kCardShown, traced(kLibraryReady)) + kCardFadedInFrames), "download-card");
    expectGolden(frame(lastFrame), "download-done");
    EXPECT_TRUE(started()) << "the course the app was left in plays again";
    EXPECT_EQ(viewCount(kId), 2);
    EXPECT_NE(readWhole(documents() / "viewed.xml").find("local=\"true\""), std::string::npos)
        << "the library marks the course as kept";
    for (const char* name : files)
        EXPECT_TRUE(std::filesystem::is_regular_file(documents() / kId / name)) << name << " kept for offline use";

    // With the server stopped the course plays from its offline copy, without its description.
    server.reset();
    clearTraces();
    playFromLibrary();
    ASSERT_TRUE(run(std::nullopt, 300));
    ASSERT_TRUE(started()) << "the kept course starts with the server stopped";
    expectFirstSlide(frame(lastFrame), "offline");
    EXPECT_EQ(viewCount(kId), 2) << "a kept course plays without reading its description";
}

} // namespace
} // namespace tapestry
