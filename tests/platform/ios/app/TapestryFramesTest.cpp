// The tapestry program run headless with --frames N --out DIR on the sample bundle, whose root movie
// is the sample movie of tools/movie: the frames it writes are PNG files of the stage, compared
// exactly with the goldens in tests/fixtures/app (a missing golden is written by the test, which then
// fails so that a person looks at it first; TAPESTRY_UPDATE_GOLDEN=1 rewrites them).
#include "platform/host/capture/SyntheticCamera.h"
#include "runtime/media/SoundInfo.h"
#include "runtime/movie/TagCodes.h"
#include "samples/library/SampleLibrary.h"
#include "tests/platform/ios/app/MovieBundles.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/RunProgram.h"
#include "tests/support/VideoFixtures.h"
#include "tools/movie/CameraMovie.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/SampleMovie.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/StackedMovie.h"
#include "tools/movie/StrokedMovie.h"
#include "tools/movie/SurfacesMovie.h"
#include "tools/movie/Tags.h"
#include "tools/movie/TextFieldMovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

namespace sample = moviefile::sample;

int runTapestry(const std::vector<std::string>& arguments, std::string& errors)
{
    return testing::runProgram(TAPESTRY_PROGRAM, arguments, errors);
}

using testing::sampleLibraryStub;

using testing::writeMovieBundle;

class TapestryFramesTest : public ::testing::Test {
protected:
    TapestryFramesTest()
    {
        root = std::filesystem::temp_directory_path() / ("tapestry-frames-test-" + std::to_string(::getpid()));
        out = root / "out";
        std::filesystem::create_directories(root);
    }
    ~TapestryFramesTest() override { std::filesystem::remove_all(root); }

    std::filesystem::path root;
    std::filesystem::path out;
};

// The colour of the stage pixel at a point (the stage shows two pixels a point).
uint32_t colourAt(const images::Rgba& image, double x, double y)
{
    const size_t at = (static_cast<size_t>(2 * y) * image.width + static_cast<size_t>(2 * x)) * 4;
    return uint32_t { image.pixels[at] } << 16 | uint32_t { image.pixels[at + 1] } << 8 | image.pixels[at + 2];
}

// The walker sprite's two frames: an upright green bar, then a lying orange one.
constexpr uint32_t kWalkerFirstFrame = 0x30A050;
constexpr uint32_t kWalkerSecondFrame = 0xE07020;

TEST_F(TapestryFramesTest, WritesTheFirstFramesOfTheStageAsPngFiles)
{
    std::string errors;
    ASSERT_EQ(runTapestry({ "--headless", "--frames", "8", "--out", out.string() }, errors), 0) << errors;
    EXPECT_EQ(errors, "");
    std::vector<images::Rgba> frames;
    for (int32_t frame = 1; frame <= 8; ++frame) {
        SCOPED_TRACE(frame);
        images::Rgba image;
        ASSERT_TRUE(testing::readPngFile(out / ("frame-" + std::to_string(frame) + ".png"), image));
        // The stage is the movie's size in points at the device's two pixels a point.
        EXPECT_EQ(image.width, 2 * sample::kWidth);
        EXPECT_EQ(image.height, 2 * sample::kHeight);
        // The movie's background colour shows in the corner.
        EXPECT_EQ(colourAt(image, 0, 0), sample::kBackground);
        // The walker that the document class added by script stands one step further right each
        // frame, playing its own two frames as it goes; the one the timeline placed in the top right
        // corner plays them in place.
        const uint32_t pose = frame % 2 ? kWalkerFirstFrame : kWalkerSecondFrame;
        const double walkerX = samplelibrary::kWalkerStartX + samplelibrary::kStepPixels * (frame - 1);
        EXPECT_EQ(colourAt(image, walkerX + 4, samplelibrary::kWalkerY + 4), pose);
        EXPECT_EQ(colourAt(image, walkerX - 4, samplelibrary::kWalkerY + 4), sample::kBackground);
        EXPECT_EQ(colourAt(image, 284, 14), pose);
        testing::compareWithGolden(TAPESTRY_APP_FIXTURES, "sample_frame_" + std::to_string(frame), image);
        frames.push_back(std::move(image));
    }
    // Every frame moves something.
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_NE(frames[i - 1].pixels, frames[i].pixels) << i;
    EXPECT_FALSE(std::filesystem::exists(out / "frame-9.png"));
}

TEST_F(TapestryFramesTest, ALoopBackToTheFirstFrameRepaintsWhatTheMovedShapesLeft)
{
    static_assert(sample::kFrames == 4);
    static_assert(samplelibrary::kStepCount == 8);
    std::string errors;
    ASSERT_EQ(runTapestry({ "--headless", "--frames", "9", "--out", out.string() }, errors), 0) << errors;
    images::Rgba first;
    images::Rgba again;
    ASSERT_TRUE(testing::readPngFile(out / "frame-1.png", first));
    ASSERT_TRUE(testing::readPngFile(out / "frame-9.png", again));
    // The timeline has started again twice after its fourth frame and the walker is back at its
    // first step: the stage looks as it did first.
    EXPECT_TRUE(first.pixels == again.pixels);
}

TEST_F(TapestryFramesTest, AFrameThatCannotBeWrittenEndsTheRunWithOneLineAndStatus1)
{
    // The second frame's file cannot be made: a folder stands in its place.
    std::filesystem::create_directories(out / "frame-2.png");
    std::string errors;
    EXPECT_EQ(runTapestry({ "--headless", "--frames", "40", "--out", out.string() }, errors), 1);
    EXPECT_EQ(errors.rfind("tapestry: cannot write " + (out / "frame-2.png").string() + ": ", 0), 0u) << errors;
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
    // The frame before it was written whole.
    images::Rgba first;
    ASSERT_TRUE(testing::readPngFile(out / "frame-1.png", first));
    testing::compareWithGolden(TAPESTRY_APP_FIXTURES, "sample_frame_1", first);
    EXPECT_FALSE(std::filesystem::exists(out / "frame-40.png"));
}

TEST_F(TapestryFramesTest, AFrameOfManyStackedTranslucentObjectsShowsEachOfThem)
{
    // 20,000 placements of one translucent square in one frame of a version-5 movie: the timeline's
    // depths are taken more than once, each placement stacking a new object in front of the one at
    // its depth.
    namespace stacked = moviefile::stacked;
    constexpr int32_t kCount = 20000;
    const std::filesystem::path bundle = writeMovieBundle(root, "Stacked", moviefile::stackedMovie(kCount));
    std::string errors;
    ASSERT_EQ(runTapestry({ "--headless", "--frames", "1", "--out", out.string(), bundle.string() }, errors), 0)
        << errors;
    images::Rgba image;
    ASSERT_TRUE(testing::readPngFile(out / "frame-1.png", image));
    ASSERT_EQ(image.width, 2 * stacked::kWidth);
    ASSERT_EQ(image.height, 2 * stacked::kHeight);

    // How many squares cover each stage point (squares stand at whole points: no pixel is partly
    // covered).
    std::vector<int32_t> cover(static_cast<size_t>(stacked::kWidth * stacked::kHeight));
    for (int32_t i = 0; i < kCount; ++i) {
        const stacked::Position at = stacked::positionOf(i);
        for (int32_t y = at.y; y < at.y + stacked::kSide; ++y) {
            for (int32_t x = at.x; x < at.x + stacked::kSide; ++x)
                ++cover[static_cast<size_t>(y * stacked::kWidth + x)];
        }
    }
    // Points covered alike look alike (a pixel composes at most 24 fills: deeper stacks look like
    // that), and a square more never lightens the red of the white stage, the first few darken it.
    constexpr int32_t kComposed = 24;
    std::map<int32_t, uint32_t> colourByCover;
    for (int32_t y = 0; y < stacked::kHeight; y += 3) {
        for (int32_t x = 0; x < stacked::kWidth; x += 3) {
            const size_t at = (static_cast<size_t>(2 * y + 1) * image.width + static_cast<size_t>(2 * x + 1)) * 4;
            const uint32_t colour
                = uint32_t { image.pixels[at] } << 16 | uint32_t { image.pixels[at + 1] } << 8 | image.pixels[at + 2];
            const int32_t depth = std::min(cover[static_cast<size_t>(y * stacked::kWidth + x)], kComposed);
            auto [entry, added] = colourByCover.emplace(depth, colour);
            EXPECT_EQ(entry->second, colour) << x << ", " << y << " under " << depth;
        }
    }
    ASSERT_GE(colourByCover.size(), 10u);
    if (colourByCover.count(0)) {
        EXPECT_EQ(colourByCover[0], stacked::kBackground);
    }
    uint32_t previousRed = 256;
    for (const auto& [depth, colour] : colourByCover) {
        if (depth <= 4)
            EXPECT_LT(colour >> 16, previousRed) << depth;
        else
            EXPECT_LE(colour >> 16, previousRed) << depth;
        previousRed = colour >> 16;
    }
}

// A movie whose timeline plays an embedded Sorenson stream (ffmpeg's encoder, one video frame a movie
// frame through the placement's ratio): each stage frame shows its video frame, close to ffmpeg's
// own decode (the stage shows two pixels a point, the video unsmoothed), drawn by the software
// raster and by the GPU engine alike.
TEST_F(TapestryFramesTest, AnEmbeddedSorensonStreamPlaysFrameByFrame)
{
    constexpr int32_t kWidth = 176;
    constexpr int32_t kHeight = 144;
    constexpr int32_t kFrames = 8;
    const auto flv = testing::ffmpegOutput(".flv",
        "-f lavfi -i testsrc=size=176x144:rate=12 -frames:v " + std::to_string(kFrames)
            + " -an -c:v flv -g 4 -q:v 2 -f flv");
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg is not available";
    const auto theirs = testing::ffmpegOver(flv, ".flv", "-idct int", "-f rawvideo -pix_fmt rgb24", ".rgb");
    const auto tags = testing::flvVideoTags(flv);
    ASSERT_EQ(tags.size(), size_t(kFrames));
    const size_t frameBytes = size_t(kWidth) * kHeight * 3;
    ASSERT_EQ(theirs.size(), frameBytes * kFrames);

    moviefile::MovieFile file(10, SRECT { 0, kWidth * 20, 0, kHeight * 20 }, 12);
    moviefile::TagList& movie = file.tags();
    movie.tag(kSetBackgroundColor, moviefile::setBackgroundColorBody(0xffffff));
    movie.tag(kDefineVideoStream, moviefile::defineVideoStreamBody(1, kFrames, kWidth, kHeight, 0, 2));
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        const std::vector<uint8_t> picture(tags[size_t(frame)].payload.begin() + 1, tags[size_t(frame)].payload.end());
        movie.tag(kVideoFrame, moviefile::videoFrameBody(1, uint16_t(frame), picture));
        moviefile::Placement placement { .depth = 1, .ratio = uint16_t(frame) };
        if (frame == 0) {
            placement.characterId = 1;
            placement.matrix = moviefile::translation(0, 0);
        } else {
            placement.move = true;
        }
        movie.tag(kPlaceObject2, moviefile::placeObject2Body(placement));
        movie.showFrame();
    }
    const std::filesystem::path bundle = writeMovieBundle(root, "Video", file.serialize());
    for (const char* render : { "software", "gpu" }) {
        SCOPED_TRACE(render);
        const std::filesystem::path frames = out / render;
        std::string errors;
        ASSERT_EQ(runTapestry({ "--headless", "--render", render, "--frames", std::to_string(kFrames), "--out",
                                  frames.string(), bundle.string() },
                      errors),
            0)
            << errors;
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            images::Rgba image;
            ASSERT_TRUE(testing::readPngFile(frames / ("frame-" + std::to_string(frame + 1) + ".png"), image));
            ASSERT_EQ(image.width, 2 * kWidth);
            ASSERT_EQ(image.height, 2 * kHeight);
            // Each video pixel covers a 2 x 2 square of stage pixels; its centre is compared.
            double squared = 0;
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    const uint8_t* shown = &image.pixels[(size_t(2 * y + 1) * image.width + size_t(2 * x + 1)) * 4];
                    const uint8_t* decoded = &theirs[size_t(frame) * frameBytes + (size_t(y) * kWidth + size_t(x)) * 3];
                    for (int32_t c = 0; c < 3; ++c) {
                        const double d = double(shown[c]) - decoded[c];
                        squared += d * d;
                    }
                }
            }
            const double mse = squared / (double(kWidth) * kHeight * 3);
            EXPECT_GT(mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse), 28.0) << "frame " << frame + 1;
        }
    }
}

// The camera movie run with the synthetic camera: its Video shows the camera's colour bars (the first
// frames of the pattern, which stand still for eight frames of the camera) over the whole stage.
TEST_F(TapestryFramesTest, AVideoShowsTheSyntheticCamerasColourBars)
{
    namespace camera = moviefile::camera;
    const std::vector<uint8_t> stub = sampleLibraryStub();
    ASSERT_FALSE(stub.empty());
    const std::filesystem::path bundle = writeMovieBundle(root, "Camera", moviefile::cameraMovie(stub));
    constexpr int32_t kFrames = 4;
    images::Rgba image;
    // The camera's pictures come from a thread of its own, which a loaded machine may not run
    // before the player draws its fourth frame: a run whose frame shows the bare stage where the
    // first bar goes is run again (a few times at most).
    for (int32_t attempt = 0; attempt < 4; ++attempt) {
        std::string errors;
        ASSERT_EQ(runTapestry({ "--headless", "--synthetic-camera", "--frames", std::to_string(kFrames), "--out",
                                  out.string(), bundle.string() },
                      errors),
            0)
            << errors;
        ASSERT_TRUE(testing::readPngFile(out / ("frame-" + std::to_string(kFrames) + ".png"), image));
        ASSERT_EQ(image.width, 2 * camera::kWidth);
        ASSERT_EQ(image.height, 2 * camera::kHeight);
        if (colourAt(image, camera::kWidth / 16, 60) != camera::kBackground)
            break;
    }
    // The middle of each bar, on a few rows: the pattern's colour there (rows counted from the
    // bottom in the pattern).
    for (int32_t bar = 0; bar < 8; ++bar) {
        for (int32_t y : { 10, 60, 110 }) {
            const int32_t x = bar * (camera::kWidth / 8) + camera::kWidth / 16;
            const uint32_t want = SyntheticCameraSource::patternPixel(0, x, camera::kHeight - 1 - y, camera::kWidth);
            const uint32_t got = colourAt(image, x, y);
            for (int32_t shift = 0; shift < 24; shift += 8)
                EXPECT_NEAR(int32_t((got >> shift) & 0xff), int32_t((want >> shift) & 0xff), 3)
                    << "bar " << bar << " row " << y;
        }
    }
    testing::compareWithGolden(TAPESTRY_APP_FIXTURES, "camera_frame_4", image);
}

TEST_F(TapestryFramesTest, StrokedShapesShowTheirOutlines)
{
    namespace stroked = moviefile::stroked;
    const std::filesystem::path bundle = writeMovieBundle(root, "Stroked", moviefile::strokedMovie());
    std::string errors;
    ASSERT_EQ(runTapestry({ "--headless", "--frames", "1", "--out", out.string(), bundle.string() }, errors), 0)
        << errors;
    images::Rgba image;
    ASSERT_TRUE(testing::readPngFile(out / "frame-1.png", image));
    ASSERT_EQ(image.width, 2 * stroked::kWidth);
    ASSERT_EQ(image.height, 2 * stroked::kHeight);
    auto red = [&](int32_t x, int32_t y) { return image.pixels[(static_cast<size_t>(y) * image.width + x) * 4]; };
    // Stage points (two pixels each): the rectangle's 4-point outline runs along x = 10 from y = 10
    // to 50, the mitered corner at (8, 8) is covered; inside the rectangle the stage shows.
    EXPECT_LT(red(2 * 10, 2 * 30), 0x40);
    EXPECT_LT(red(2 * 8 + 1, 2 * 8 + 1), 0x40);
    EXPECT_EQ(red(2 * 30, 2 * 30), 0xff);
    // The open path starts at (15, 95) heading up and right: its square cap covers the corner 4.75
    // points below the start, which a round cap would leave out.
    EXPECT_GT(red(30, 199), 0xa0);
    EXPECT_LT(image.pixels[(static_cast<size_t>(199) * image.width + 30) * 4 + 1], 0x40);
    testing::compareWithGolden(TAPESTRY_APP_FIXTURES, "stroked_frame_1", image);
}

// Cached, filtered, opaque-backed and scrolled objects: the first and last frames match their
// goldens, and the last frame (painted where the objects moved) equals the first frame of the movie
// that starts where the first one ends (painted whole).
TEST_F(TapestryFramesTest, CachedSurfacesDrawAsTheirGoldensAndMovedFramesAsAFullRepaint)
{
    namespace surfaces = moviefile::surfaces;
    const int32_t frames = surfaces::kLastStep + 1;
    const std::vector<uint8_t> stub = sampleLibraryStub();
    ASSERT_FALSE(stub.empty());
    const std::filesystem::path moving = writeMovieBundle(root, "Surfaces", moviefile::surfacesMovie(0, stub));
    std::string errors;
    ASSERT_EQ(runTapestry(
                  { "--headless", "--frames", std::to_string(frames), "--out", out.string(), moving.string() }, errors),
        0)
        << errors;
    images::Rgba firstFrame;
    images::Rgba lastFrame;
    ASSERT_TRUE(testing::readPngFile(out / "frame-1.png", firstFrame));
    ASSERT_TRUE(testing::readPngFile(out / ("frame-" + std::to_string(frames) + ".png"), lastFrame));
    ASSERT_EQ(firstFrame.width, 2 * surfaces::kWidth);
    ASSERT_EQ(firstFrame.height, 2 * surfaces::kHeight);
    EXPECT_NE(firstFrame.pixels, lastFrame.pixels);
    // The mark moves inside the cached sprite (at 10 + 2 a step) by 3 a step from 4; the viewport's
    // window (48 + 4 a step, 30 wide) shows its stripes (5 wide from 45, every 10) where they stand
    // and cuts the dot (74..80) at its right edge in the first frame.
    constexpr uint32_t kRed = 0xd02020, kMark = 0x203060, kStripe = 0x8040c0, kDot = 0x10a0a0, kWhite = 0xffffff;
    struct Point {
        const images::Rgba& frame;
        double x;
        double y;
        uint32_t colour;
    };
    for (const Point& point : { Point { firstFrame, 18, 30, kMark }, Point { firstFrame, 30, 30, kRed },
             Point { firstFrame, 46.5, 40, kWhite }, Point { firstFrame, 49, 40, kStripe },
             Point { firstFrame, 76, 28, kDot }, Point { firstFrame, 79, 28, kWhite },
             Point { lastFrame, 18, 30, kRed }, Point { lastFrame, 33, 30, kMark }, Point { lastFrame, 57, 40, kWhite },
             Point { lastFrame, 66, 40, kStripe }, Point { lastFrame, 77, 44, kDot },
             Point { lastFrame, 89, 40, kStripe } }) {
        EXPECT_EQ(colourAt(point.frame, point.x, point.y), point.colour)
            << (&point.frame == &firstFrame ? "first" : "last") << " frame at " << point.x << ", " << point.y;
    }

    const std::filesystem::path still
        = writeMovieBundle(root, "SurfacesMoved", moviefile::surfacesMovie(surfaces::kLastStep, stub));
    const std::filesystem::path stillOut = root / "still";
    ASSERT_EQ(runTapestry({ "--headless", "--frames", "1", "--out", stillOut.string(), still.string() }, errors), 0)
        << errors;
    images::Rgba whole;
    ASSERT_TRUE(testing::readPngFile(stillOut / "frame-1.png", whole));
    EXPECT_TRUE(whole.pixels == lastFrame.pixels);

    testing::compareWithGolden(TAPESTRY_APP_FIXTURES, "surfaces_frame_1", firstFrame);
    testing::compareWithGolden(TAPESTRY_APP_FIXTURES, "surfaces_frame_4", lastFrame);
}

TEST_F(TapestryFramesTest, AnEditTextFieldDrawsItsHtmlTextInItsEmbeddedFont)
{
    namespace textfield = moviefile::textfield;
    const std::filesystem::path bundle = writeMovieBundle(root, "TextField", moviefile::textFieldMovie());
    std::string errors;
    ASSERT_EQ(runTapestry({ "--headless", "--frames", "1", "--out", out.string(), bundle.string() }, errors), 0)
        << errors;
    images::Rgba image;
    ASSERT_TRUE(testing::readPngFile(out / "frame-1.png", image));
    ASSERT_EQ(image.width, 2 * textfield::kWidth);
    ASSERT_EQ(image.height, 2 * textfield::kHeight);
    // The field's border, its bold word, a bullet, an underlined and a red word.
    testing::compareWithGolden(TAPESTRY_APP_FIXTURES, "text_field_frame_1", image);
}

// The first frame of a movie of device-font fields, with Japanese as the preferred language (the
// fallback face of the Japanese characters follows it).
images::Rgba deviceTextFrame(const std::filesystem::path& root, const std::filesystem::path& out, const char* name,
    const std::vector<uint8_t>& movie)
{
    namespace textfield = moviefile::textfield;
    const std::filesystem::path bundle = writeMovieBundle(root, name, movie);
    const char* language = std::getenv("LANGUAGE");
    std::string saved = language ? language : "";
    ::setenv("LANGUAGE", "ja", 1);
    std::string errors;
    int status = runTapestry({ "--headless", "--frames", "1", "--out", out.string(), bundle.string() }, errors);
    if (language)
        ::setenv("LANGUAGE", saved.c_str(), 1);
    else
        ::unsetenv("LANGUAGE");
    images::Rgba image;
    EXPECT_EQ(status, 0) << errors;
    EXPECT_TRUE(testing::readPngFile(out / "frame-1.png", image));
    EXPECT_EQ(image.width, 2 * textfield::kWidth);
    EXPECT_EQ(image.height, 2 * textfield::kHeight);
    return image;
}

TEST_F(TapestryFramesTest, EditTextFieldsInDeviceFontsDrawWithTheInstalledFaces)
{
    images::Rgba image = deviceTextFrame(root, out, "DeviceText", moviefile::deviceFontTextFieldMovie());
    ASSERT_FALSE(image.pixels.empty());
    // Liberation Sans and Liberation Serif fields with borders, and Japanese text in a Noto CJK face.
    testing::compareWithGolden(TAPESTRY_APP_FIXTURES, "device_text_frame_1", image);
}

// Where the canvas cannot take device text (translucent, or inside a clip that is not a rectangle,
// from version 10) the fields draw into bitmaps shown through the raster: the "_sans" field at half
// alpha over a blue band, the "_serif" field cut by a turned mask.
TEST_F(TapestryFramesTest, DeviceFontFieldsAtHalfAlphaOrUnderATurnedMaskDrawThroughBitmaps)
{
    images::Rgba image
        = deviceTextFrame(root, out, "DeviceTextBitmaps", moviefile::deviceFontTextFieldMovieThroughBitmaps());
    ASSERT_FALSE(image.pixels.empty());
    // The black border at half alpha over the field's white background; the darkest pixel of the
    // text is its colour 0x203060 at half alpha over white.
    EXPECT_EQ(colourAt(image, 100, 10), 0x808080u);
    uint32_t darkest = 0xFFFFFF;
    int32_t darkestSum = 3 * 255;
    for (double y = 11; y < 32; y += 0.5) {
        for (double x = 22; x < 160; x += 0.5) {
            const uint32_t c = colourAt(image, x, y);
            const int32_t sum = static_cast<int32_t>((c >> 16) + ((c >> 8) & 0xFF) + (c & 0xFF));
            if (sum < darkestSum) {
                darkestSum = sum;
                darkest = c;
            }
        }
    }
    EXPECT_EQ(darkest, 0x8F97AFu);
    // The turned mask leaves the stage's background left of it and the field's white inside it.
    EXPECT_EQ(colourAt(image, 25, 55), moviefile::textfield::kBackground);
    EXPECT_EQ(colourAt(image, 170, 60), 0xFFFFFFu);
    testing::compareWithGolden(TAPESTRY_APP_FIXTURES, "device_text_bitmaps_frame_1", image);
}

// The program in a window (SDL's dummy video driver) plays the root movie's raw sound through SDL
// audio, here its disk driver, which writes what it plays to a file.
TEST_F(TapestryFramesTest, AWindowedRunPlaysTheMoviesSoundThroughSdlAudio)
{
    // A 500 Hz square wave, 44.1 kHz 16-bit mono little-endian (codec 3), for half a second.
    std::vector<int16_t> sound(22050);
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = (i / 44) % 2 ? 8000 : -8000;
    std::vector<uint8_t> data;
    for (int16_t sample : sound) {
        data.push_back(static_cast<uint8_t>(sample & 0xFF));
        data.push_back(static_cast<uint8_t>(uint16_t(sample) >> 8));
    }
    moviefile::MovieFile movie(10, SRECT { 0, 2000, 0, 2000 }, 24);
    movie.tags().tag(kDefineSound, moviefile::defineSoundBody(1, 3 << 4 | 3 << 2 | 2, uint32_t(sound.size()), data));
    movie.tags().tag(kStartSound, moviefile::startSoundBody(1, SoundInfo {}));
    for (int frame = 0; frame < 40; ++frame)
        movie.tags().showFrame();
    movie.tags().end();
    const std::filesystem::path bundle = writeMovieBundle(root, "Sound", movie.serialize());
    const std::filesystem::path played = root / "sdl-audio.raw";
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
    std::string errors;
    const int status = runTapestry({ "--frames", "30", "--out", out.string(), bundle.string() }, errors);
    ::unsetenv("SDL_DISKAUDIOFILE");
    ::unsetenv("SDL_AUDIODRIVER");
    ::unsetenv("SDL_VIDEODRIVER");
    ASSERT_EQ(status, 0) << errors;

    std::ifstream file(played, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 4 * 1024u) << "nothing played";
    // The audio device may pull silent buffers before the first frame starts the sound (a loaded
    // machine runs the first tick late), and on a machine too loaded to fill the device in time it
    // plays silence between buffers. The sound itself has no silent sample: what the device played,
    // silence left out, is the whole sound in both sides, in order and unchanged.
    const size_t frames = bytes.size() / 4;
    auto sampleAt = [&](size_t frame, size_t side) {
        int16_t sample = 0;
        std::memcpy(&sample, bytes.data() + frame * 4 + side * 2, 2);
        return sample;
    };
    std::vector<int16_t> heard[2];
    size_t silent = 0;
    for (size_t frame = 0; frame < frames; ++frame) {
        if (sampleAt(frame, 0) == 0 && sampleAt(frame, 1) == 0) {
            silent += !heard[0].empty() && heard[0].size() < sound.size();
            continue;
        }
        for (size_t side = 0; side < 2; ++side)
            heard[side].push_back(sampleAt(frame, side));
    }
    EXPECT_EQ(heard[0], sound) << silent << " silent frames inside the sound";
    EXPECT_EQ(heard[1], sound);
}

// Ten chains of sprites side by side, the n-th nested n deep: the innermost sprite of each holds a red
// square, and the root's first frame places the outermost. Every square shows in the first frame.
TEST_F(TapestryFramesTest, SpritesPlacedOnTheFirstFrameShowInItAtEveryNestingDepth)
{
    constexpr uint32_t kRed = 0xD02020;
    constexpr int32_t kChains = 10;
    for (uint8_t version : { 5, 8, 10 }) {
        SCOPED_TRACE(static_cast<int>(version));
        moviefile::MovieFile movie(version, SRECT { 0, 20 * 20 * kChains, 0, 400 }, 24);
        moviefile::TagList& tags = movie.tags();
        tags.tag(kSetBackgroundColor, moviefile::setBackgroundColorBody(0xFFFFFF));
        constexpr uint16_t kSquare = 1;
        moviefile::defineRectangle(tags, kSquare, 200, 200, moviefile::FillStyle::solid(0xFF000000 | kRed));
        uint16_t next = 2;
        for (int32_t chain = 1; chain <= kChains; ++chain) {
            uint16_t inner = kSquare;
            for (int32_t level = 0; level < chain; ++level) {
                moviefile::TagList timeline;
                timeline.tag(kPlaceObject2, moviefile::placeObject2Body({ .depth = 1, .characterId = inner }));
                timeline.showFrame();
                timeline.showFrame();
                timeline.end();
                tags.tag(kDefineSprite, moviefile::defineSpriteBody(next, timeline));
                inner = next++;
            }
            tags.tag(kPlaceObject2,
                moviefile::placeObject2Body({ .depth = static_cast<uint16_t>(chain),
                    .characterId = inner,
                    .matrix = moviefile::translation((chain - 1) * 400 + 100, 100) }));
        }
        tags.showFrame();
        tags.showFrame();
        tags.end();
        const std::filesystem::path bundle
            = writeMovieBundle(root, "Nested" + std::to_string(version), movie.serialize());
        std::string errors;
        ASSERT_EQ(runTapestry({ "--headless", "--frames", "1", "--out", out.string(), bundle.string() }, errors), 0)
            << errors;
        images::Rgba image;
        ASSERT_TRUE(testing::readPngFile(out / "frame-1.png", image));
        for (int32_t chain = 1; chain <= kChains; ++chain)
            EXPECT_EQ(colourAt(image, (chain - 1) * 20 + 10, 10), kRed) << chain << " deep";
        EXPECT_EQ(colourAt(image, 2, 2), 0xFFFFFFu);
    }
}

// A class of the sample script library derived from Sprite ("sample.Walker", a MovieClip) linked by
// the movie's SymbolClass table to a shape that the movie's own first frame places: a version 11
// movie makes the object over the shape node and plays on, showing the shape; from version 12 on
// the binding is strict, so the construction fails (error 2136) with the player's abort flag set,
// and the movie runs no further frame. The same movie without the link plays on at version 12.
TEST_F(TapestryFramesTest, ASpriteClassLinkedToAPlacedShapeWorksBeforeVersion12AndAbortsTheMovieFrom12)
{
    constexpr uint32_t kRed = 0xD02020;
    const std::vector<uint8_t> stub = sampleLibraryStub();
    ASSERT_FALSE(stub.empty());
    struct Case {
        uint8_t version;
        bool linked;
        bool playsOn;
    };
    for (const Case& c : { Case { 11, true, true }, Case { 12, true, false }, Case { 12, false, true } }) {
        SCOPED_TRACE(
            ::testing::Message() << "version " << static_cast<int>(c.version) << (c.linked ? "" : ", unlinked"));
        moviefile::MovieFile movie(c.version, SRECT { 0, 80 * 20, 0, 60 * 20 }, 12);
        moviefile::TagList& tags = movie.tags();
        tags.tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
        tags.tag(kSetBackgroundColor, moviefile::setBackgroundColorBody(0xFFFFFF));
        constexpr uint16_t kSquare = 1;
        moviefile::defineRectangle(tags, kSquare, 30 * 20, 30 * 20, moviefile::FillStyle::solid(0xFF000000 | kRed));
        tags.tag(kDoAbc, moviefile::doAbcBody(0, "sample", stub), moviefile::HeaderForm::Long);
        if (c.linked)
            tags.tag(kSymbolClass, moviefile::symbolClassBody({ { kSquare, "sample.Walker" } }));
        tags.tag(kPlaceObject2,
            moviefile::placeObject2Body(
                { .depth = 1, .characterId = kSquare, .matrix = moviefile::translation(20 * 20, 15 * 20) }));
        tags.showFrame();
        tags.showFrame();
        tags.end();
        const std::string name = "BoundShape" + std::to_string(c.version) + (c.linked ? "" : "Unlinked");
        const std::filesystem::path bundle = writeMovieBundle(root, name, movie.serialize());
        const std::filesystem::path frames = out / name;
        std::string errors;
        const int status
            = runTapestry({ "--headless", "--frames", "2", "--out", frames.string(), bundle.string() }, errors);
        images::Rgba image;
        if (c.playsOn) {
            ASSERT_EQ(status, 0) << errors;
            ASSERT_TRUE(testing::readPngFile(frames / "frame-2.png", image));
            EXPECT_EQ(colourAt(image, 35, 30), kRed) << "the shape shows";
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_NE(errors.find("ran no frame"), std::string::npos) << errors;
        EXPECT_FALSE(std::filesystem::exists(frames / "frame-2.png"));
    }
}

// Bytecode content needs version 9 or later: a version 8 movie whose FileAttributes tag marks it so
// is refused at once with the reason, and no frame is written.
TEST_F(TapestryFramesTest, AVersion8MovieMarkedAsBytecodeContentIsRefusedWithTheReason)
{
    constexpr uint32_t kBytecodeContent = 0x08;
    for (uint8_t version : { 6, 8 }) {
        SCOPED_TRACE(static_cast<int>(version));
        moviefile::MovieFile movie(version, SRECT { 0, 2000, 0, 2000 }, 24);
        movie.tags().tag(kFileAttributes, moviefile::fileAttributesBody(kBytecodeContent));
        movie.tags().tag(kSetBackgroundColor, moviefile::setBackgroundColorBody(0x3060C0));
        movie.tags().showFrame();
        movie.tags().showFrame();
        movie.tags().end();
        const std::filesystem::path bundle
            = writeMovieBundle(root, "Marked" + std::to_string(version), movie.serialize());
        std::string errors;
        EXPECT_EQ(runTapestry({ "--headless", "--frames", "3", "--out", out.string(), bundle.string() }, errors), 1);
        EXPECT_NE(errors.find(": it is a version " + std::to_string(version)
                      + " movie marked as bytecode content (its FileAttributes tag), which needs version 9 or later"),
            std::string::npos)
            << errors;
        EXPECT_FALSE(std::filesystem::exists(out / "frame-1.png"));
    }
}

// The first frame of a movie with two device-font fields of black text in "_sans" and "Arial",
// played with a fontconfig setup that lists one font folder holding the given fonts (none: empty);
// errors receives what the program wrote.
images::Rgba frameWithOnlyTheseFonts(const std::filesystem::path& root, const std::filesystem::path& out,
    const std::vector<std::filesystem::path>& fonts, std::string& errors)
{
    const std::filesystem::path folder = root / "fonts";
    std::filesystem::create_directories(folder);
    for (const std::filesystem::path& font : fonts)
        std::filesystem::create_symlink(font, folder / font.filename());
    const std::filesystem::path config = root / "fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n<dir>"
                          << folder.string() << "</dir>\n<cachedir>" << (root / "fontcache").string()
                          << "</cachedir>\n</fontconfig>\n";
    moviefile::MovieFile movie(10, SRECT { 0, 240 * 20, 0, 80 * 20 }, 12);
    moviefile::TagList& tags = movie.tags();
    tags.tag(kSetBackgroundColor, moviefile::setBackgroundColorBody(0xFFFFFF));
    const char* names[] = { "_sans", "Arial" };
    for (uint16_t i = 0; i < 2; ++i) {
        moviefile::FontDefinition font;
        font.id = static_cast<uint16_t>(1 + i);
        font.name = names[i];
        font.flags = 0x04;
        tags.tag(kDefineFont2, moviefile::defineFont2Body(font), moviefile::HeaderForm::Long);
        moviefile::EditTextDefinition field;
        field.id = static_cast<uint16_t>(10 + i);
        field.bounds = SRECT { 0, 220 * 20, 0, 34 * 20 };
        field.flags = 0x08;
        field.fontId = font.id;
        field.fontHeight = 24 * 20;
        field.color = 0xFF000000;
        field.initialText = "HHHH MMMM";
        tags.tag(kDefineEditText, moviefile::defineEditTextBody(field), moviefile::HeaderForm::Long);
        tags.tag(kPlaceObject2,
            moviefile::placeObject2Body({ .depth = static_cast<uint16_t>(1 + i),
                .characterId = field.id,
                .matrix = moviefile::translation(10 * 20, (2 + 40 * i) * 20) }));
    }
    tags.showFrame();
    tags.end();
    const std::filesystem::path bundle = writeMovieBundle(root, "OnlyFonts", movie.serialize());
    ::setenv("FONTCONFIG_FILE", config.c_str(), 1);
    const int status = runTapestry({ "--headless", "--frames", "1", "--out", out.string(), bundle.string() }, errors);
    ::unsetenv("FONTCONFIG_FILE");
    images::Rgba image;
    EXPECT_EQ(status, 0) << errors;
    EXPECT_TRUE(testing::readPngFile(out / "frame-1.png", image));
    return image;
}

// Dark pixels in the band of the stage between the two y values (points).
int32_t darkPixelsBetween(const images::Rgba& image, int32_t top, int32_t bottom)
{
    int32_t dark = 0;
    for (int32_t y = 2 * top; y < 2 * bottom && y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x)
            dark += image.pixels[static_cast<size_t>(y * image.width + x) * 4 + 1] < 96;
    }
    return dark;
}

TEST_F(TapestryFramesTest, SansAndArialFieldsDrawWithTheOnlyInstalledFace)
{
    std::string errors;
    images::Rgba image
        = frameWithOnlyTheseFonts(root, out, { "/usr/share/fonts/opentype/freefont/FreeSans.otf" }, errors);
    ASSERT_FALSE(image.pixels.empty());
    EXPECT_GT(darkPixelsBetween(image, 0, 38), 200) << "the _sans field";
    EXPECT_GT(darkPixelsBetween(image, 40, 78), 200) << "the Arial field";
    EXPECT_EQ(errors.find("no installed font"), std::string::npos) << errors;
}

TEST_F(TapestryFramesTest, WithoutAnyInstalledFontTheTraceSaysWhichNameWasNotFound)
{
    std::string errors;
    images::Rgba image = frameWithOnlyTheseFonts(root, out, {}, errors);
    EXPECT_NE(errors.find("no installed font serves \"Arial\""), std::string::npos) << errors;
    EXPECT_EQ(darkPixelsBetween(image, 0, 80), 0);
}

TEST_F(TapestryFramesTest, AStageWithoutPixelsSaysWhatIsWrongWithIt)
{
    struct Case {
        const char* name;
        SRECT frame;
        const char* message;
    };
    const Case cases[] = {
        { "Huge", SRECT { 0, 20000 * 20, 0, 20000 * 20 },
            "tapestry: the stage is 20000 x 20000 pixels, 40000 x 40000 at the device's 2 pixels a point, larger "
            "than the 32767 x 32767 pixels a display can have\n" },
        { "Inverted", SRECT { 6400, 0, 0, 4800 },
            "tapestry: the stage rectangle is empty or inverted: x from 6400 to 0 and y from 0 to 4800 twips\n" },
        { "Flat", SRECT { 0, 6400, 100, 100 },
            "tapestry: the stage rectangle is empty or inverted: x from 0 to 6400 and y from 100 to 100 twips\n" },
        { "Twip", SRECT { 0, 1, 0, 1 }, "tapestry: the stage is 1 x 1 twips, less than a pixel (20 twips) across\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        moviefile::MovieFile movie(10, c.frame, 24);
        movie.tags().tag(kSetBackgroundColor, moviefile::setBackgroundColorBody(0x336699));
        movie.tags().showFrame();
        movie.tags().end();
        const std::filesystem::path bundle = writeMovieBundle(root, c.name, movie.serialize());
        std::string errors;
        EXPECT_EQ(runTapestry({ "--headless", "--frames", "1", "--out", out.string(), bundle.string() }, errors), 1);
        EXPECT_EQ(errors, c.message);
        EXPECT_FALSE(std::filesystem::exists(out / "frame-1.png"));
    }
}

TEST_F(TapestryFramesTest, BadFrameOptionsEndWithOneLineAndStatus1)
{
    std::ofstream(root / "file") << "x";
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        { { "--frames", "0", "--out", out.string() }, "tapestry: --frames 0: the frame count must be" },
        { { "--frames", "3x", "--out", out.string() }, "tapestry: --frames 3x: the frame count must be" },
        { { "--frames", "-2", "--out", out.string() }, "tapestry: --frames -2: the frame count must be" },
        { { "--frames", "99999999999999999999", "--out", out.string() }, "tapestry: --frames 9" },
        { { "--frames", "3" }, "tapestry: --frames needs --out DIR" },
        { { "--out", out.string() }, "tapestry: --out needs --frames N" },
        { { "--render", "vulkan", "--frames", "3", "--out", out.string() },
            "tapestry: --render vulkan: the display is software, cpu or gpu" },
        { { "--frames", "3", "--out", out.string(), "--render" }, "tapestry: --render needs software, cpu or gpu" },
        { { "--frames", "3", "--out", (root / "file").string() }, "tapestry: cannot make the folder " },
        { { "--frames", "3", "--out", (root / "file" / "below").string() }, "tapestry: cannot make the folder " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        std::vector<std::string> arguments = { "--headless" };
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::string errors;
        EXPECT_EQ(runTapestry(arguments, errors), 1);
        EXPECT_EQ(errors.rfind(c.message, 0), 0u) << errors;
        EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
    }
    EXPECT_FALSE(std::filesystem::exists(out / "frame-1.png"));
}

// Shown through GL (the screen context uploads the software stage and draws it as one quad, the CPU
// engine composites it through a staging texture), the frames read back from what was presented are
// the software frames byte for byte; the GPU engine draws the stage's shapes and text tessellated, so
// its frames match the software ones within two levels a channel wherever the software frame is
// uniform around a pixel (edges may differ by their anti-aliasing).
// A suite of its own: its four runs of the program are the longest of the file, and run beside the rest.
class TapestryGlFramesTest : public TapestryFramesTest { };

TEST_F(TapestryGlFramesTest, TheGlDisplaysPresentTheSoftwareFramesExactly)
{
    struct Run {
        const char* render;
        int32_t frames;
    };
    const Run runs[] = { { "", 120 }, { "cpu", 120 }, { "software", 30 }, { "gpu", 2 } };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.render);
        std::vector<std::string> arguments = { "--headless", "--frames", std::to_string(run.frames), "--out",
            (root / (std::string("frames-") + run.render)).string() };
        if (*run.render)
            arguments.insert(arguments.begin() + 1, { "--render", run.render });
        std::string errors;
        ASSERT_EQ(runTapestry(arguments, errors), 0) << errors;
    }
    auto bytes = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const Run& run : { runs[1], runs[2] }) {
        int32_t different = 0;
        for (int32_t frame = 1; frame <= run.frames; ++frame) {
            const std::string name = "frame-" + std::to_string(frame) + ".png";
            const std::vector<char> software = bytes(root / "frames-" / name);
            ASSERT_FALSE(software.empty()) << name;
            if (bytes(root / (std::string("frames-") + run.render) / name) != software)
                ++different;
        }
        EXPECT_EQ(different, 0) << run.render;
    }
    images::Rgba software, gpu;
    ASSERT_TRUE(testing::readPngFile(root / "frames-" / "frame-2.png", software));
    ASSERT_TRUE(testing::readPngFile(root / "frames-gpu" / "frame-2.png", gpu));
    ASSERT_EQ(gpu.width, software.width);
    ASSERT_EQ(gpu.height, software.height);
    auto pixel = [](const images::Rgba& image, int32_t x, int32_t y) {
        return &image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4];
    };
    auto uniformAround = [&](int32_t x, int32_t y) {
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                if (std::memcmp(pixel(software, x + dx, y + dy), pixel(software, x, y), 3) != 0)
                    return false;
            }
        }
        return true;
    };
    int32_t interior = 0, different = 0;
    for (int32_t y = 1; y + 1 < software.height; ++y) {
        for (int32_t x = 1; x + 1 < software.width; ++x) {
            if (!uniformAround(x, y))
                continue;
            ++interior;
            for (int32_t c = 0; c < 3; ++c) {
                if (std::abs(int32_t { pixel(gpu, x, y)[c] } - int32_t { pixel(software, x, y)[c] }) > 2) {
                    ++different;
                    break;
                }
            }
        }
    }
    EXPECT_GT(interior, software.width * software.height / 2);
    EXPECT_EQ(different, 0);
    // The title's glyphs and the corner rectangle are drawn, not just the cleared stage.
    EXPECT_NE(colourAt(gpu, 284, 14), sample::kBackground);
}

} // namespace
} // namespace tapestry
