// A slide's movie asset played as the tapestry program plays a course: a copy of the test's objects
// course whose one slide holds a picture object whose file is a movie written by the test (eight
// frames, each a square of its own colour), opened through the application delegate, headless on
// the virtual clock. Once the movie shows, each frame the player writes shows the movie's next
// frame, through all eight, and then its first again (a movie's timeline loops).

#include "runtime/movie/TagCodes.h"
#include "tests/courseplayer/play/CoursePlayTestSupport.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tapestry {
namespace {

constexpr int32_t kTwips = 20;
// The movie's size and the colours of its eight frames.
constexpr int32_t kMovieSize = 200;
constexpr std::array<uint32_t, 8> kFrameColours
    = { 0xD62728, 0x1F77B4, 0x2CA02C, 0xFF7F0E, 0x9467BD, 0x8C564B, 0x17BECF, 0xBCBD22 };
// Where the movie object stands on the slide.
constexpr double kMovieX = 300, kMovieY = 200;
// The most frames of the run; it ends a dozen frames after the slide starts.
constexpr int32_t kMovieFrames = 120;
constexpr int32_t kMovieSettleFrames = 24;

// Eight frames of a bytecode movie with no code: frame n replaces the square at depth 1 with
// square n.
std::vector<uint8_t> countingMovie()
{
    moviefile::MovieFile file(11, SRECT { 0, kMovieSize * kTwips, 0, kMovieSize * kTwips }, 30);
    moviefile::TagList& tags = file.tags();
    tags.tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
    for (size_t n = 0; n < kFrameColours.size(); ++n) {
        const auto id = static_cast<uint16_t>(n + 1);
        moviefile::defineRectangle(tags, id, kMovieSize * kTwips, kMovieSize * kTwips,
            moviefile::FillStyle::solid(0xFF000000 | kFrameColours[n]));
        moviefile::Placement placement;
        placement.depth = 1;
        placement.move = n > 0;
        placement.characterId = id;
        tags.tag(kPlaceObject2, moviefile::placeObject2Body(placement));
        tags.showFrame();
    }
    tags.end();
    return file.serialize();
}

const std::string kCourse = test::oneSlideCourse("movie", "Movie", 4000, "clip", "movie: slide",
    R"(            <image id="clip" xpos="300" ypos="200" width="200" height="200" xscale="100" yscale="100" alpha="100"
                   depth="1">
              <data><imagedata url="objects_content/movies/counting.swf" width="200" height="200"/></data>
            </image>
)");

class SlideMoviePlayTest : public test::CoursePlayTest {
protected:
    // The frame of the movie a written frame shows at the movie's middle (-1: none of them).
    int32_t movieFrameShown(int32_t written)
    {
        const test::PlayRgb shown
            = at(frame(written), windowX(kMovieX + kMovieSize / 2.0), windowY(kMovieY + kMovieSize / 2.0));
        for (size_t n = 0; n < kFrameColours.size(); ++n) {
            if (test::playNear(shown, test::playRgb(kFrameColours[n]), 6))
                return static_cast<int32_t>(n);
        }
        return -1;
    }
};

TEST_F(SlideMoviePlayTest, TheSlidesMovieShowsEachOfItsFramesInTurn)
{
    const std::filesystem::path copy = root / "course";
    std::filesystem::copy(TAPESTRY_OBJECTS_COURSE, copy, std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(copy / "objects_content" / "movies");
    const std::vector<uint8_t> movie = countingMovie();
    std::ofstream(copy / "objects_content" / "movies" / "counting.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
    std::ofstream(copy / "objects_content" / "course.xml", std::ios::binary | std::ios::trunc) << kCourse;

    whenTraced("movie: slide", [this] { endRunAfter(kMovieSettleFrames); });
    ASSERT_TRUE(playCourse(copy.string() + "/", kMovieFrames));
    for (const std::string& line : traces)
        EXPECT_EQ(line.rfind("ERROR", 0), std::string::npos) << line;

    int32_t first = frameOf("movie: slide");
    while (first < lastFrame && movieFrameShown(first) != 0)
        ++first;
    ASSERT_LT(first + 8, lastFrame) << "the movie's first frame never showed";
    std::vector<int32_t> shown;
    for (int32_t written = first; written <= first + 8; ++written)
        shown.push_back(movieFrameShown(written));
    EXPECT_EQ(shown, (std::vector<int32_t> { 0, 1, 2, 3, 4, 5, 6, 7, 0 }));
}

} // namespace
} // namespace tapestry
