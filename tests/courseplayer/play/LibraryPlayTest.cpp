// The course player's library played headless on the virtual clock: the sample library of the
// bundle (two courses) shown at a launch from the home screen, a scripted tap on the first tile
// that opens its details and one on the details' picture that plays the course, its viewing
// counted in the library file. The library screen and the details card are written beside the
// test's build folder as candidate goldens for a person to look at.

#include "tests/courseplayer/play/CoursePlayTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace tapestry {
namespace {

using test::CoursePlayTest;
using test::playNear;
using test::playRgb;

// Points of the 1024 x 768 library screen: the first two tiles of the first page, the slot of a
// third, and the details card's picture (the card of 425 x 490 is centred; its picture of 393 x 248
// lies 15 points inside it and plays the course when tapped).
constexpr double kFirstTileX = 148, kFirstTileY = 160;
constexpr double kSecondTileX = 390, kSecondTileY = 160;
constexpr double kThirdSlotX = 632, kThirdSlotY = 160;
constexpr double kCardPictureX = 299.5 + 15 + 196, kCardPictureY = 139 + 15 + 124;

// Where the course's slide points land in the frame (as in the sample course's play test).
constexpr double slideX(double x) { return 229 + x * 0.75; }
constexpr double slideY(double y) { return 95 + y * 0.75; }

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
        EXPECT_TRUE(playNear(at(image, slideX(1000 - 150), slideY(100)), playRgb(0x1F5FA8), 4))
            << run << ": the banner";
        EXPECT_TRUE(playNear(at(image, slideX(620), slideY(360)), playRgb(0xF28C28), 4)) << run << ": the disc";
        EXPECT_TRUE(playNear(at(image, slideX(112 + 240), slideY(240 + 62)), playRgb(0xFFD23F), 12))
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
    // the quiz course's tile beside it with the stand-in picture, nothing in the third place.
    images::Rgba library = frame(30);
    keepForReview(library, "library-screen");
    EXPECT_TRUE(playNear(at(library, kFirstTileX + 50, kFirstTileY - 37), playRgb(0xFFD23F), 24)) << "the sun";
    EXPECT_TRUE(playNear(at(library, kSecondTileX, kSecondTileY - 60), playRgb(0x5A5E66), 24))
        << "the second tile's stand-in picture";
    EXPECT_FALSE(playNear(at(library, kThirdSlotX, kThirdSlotY - 60), playRgb(0x5A5E66), 24)) << "no third tile";
    // The background picture of the screen, a dark grey, around the tiles.
    EXPECT_TRUE(playNear(at(library, 900, 700), playRgb(0x1C1D21), 16)) << "the background picture";
    EXPECT_GT(share(library, kFirstTileX - 80, 243, 150, 14, playRgb(0xA8A8A8)), 0.0) << "the first tile's title";

    // The details card, faded in over its shade.
    images::Rgba card = frame(52);
    keepForReview(card, "library-details-card");

    ASSERT_TRUE(started()) << "the tapped course starts";
    EXPECT_NE(std::find(traces.begin(), traces.end(), "LoadMetaData: app:/courses/sample/ : "), traces.end())
        << "the first tile is the sample course, read through its description";
    expectFirstSlide(frame(150), "after the taps");
    EXPECT_EQ(viewCount("tapestry-sample-1"), 1);
    EXPECT_EQ(viewCount("tapestry-quiz-1"), 0);
}

} // namespace
} // namespace tapestry
