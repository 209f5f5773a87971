// An older-model movie in a course's embedded movie object, played as the tapestry program plays a
// course: a copy of the test's objects course whose one slide holds a movie object whose file is a
// version-8 movie written by the test, opened through the application delegate, headless on the
// virtual clock. The movie's timeline holds a button (its up, over and down states of their own
// colours), a bitmap of four coloured quarters, a clip under a drop shadow and a video object
// playing the frames of an FLV (ffmpeg's Sorenson encoder over its test pattern, one video frame a
// movie frame). The runtime runs no older-model actions, so what the movie's scripts would do once
// the slide shows is done through the older model's classes of the running player, in the movie's
// security context with its root clip as the timeline: a triangle drawn into a new clip and given a
// glow, a BitmapData of two colours drawn as a rectangle's fill and read back, and the stage's
// values. The frames show each of them where the movie places it, the video moving on, and the
// button's down state while the finger is on it; frames of the run are kept in the build folder for
// review.

#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "tests/courseplayer/play/CoursePlayTestSupport.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/support/VideoFixtures.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace tapestry::classic_movie_play {
namespace {

constexpr int32_t kTwips = 20;
constexpr int32_t kMovieWidth = 400, kMovieHeight = 300;
// Where the movie object stands on the slide (the movie shows at its own size).
constexpr double kMovieX = 300, kMovieY = 200;
constexpr int32_t kRunFrames = 150;

// The button: 120 x 60 at (20, 20) of the movie, its states' colours.
constexpr int32_t kButtonX = 20, kButtonY = 20, kButtonWidth = 120, kButtonHeight = 60;
constexpr uint32_t kUp = 0x2CA02C, kOver = 0xFF7F0E, kDown = 0xD62728;
// The bitmap: 16 x 16 pixels shown four times larger at (200, 20), its quarters' colours.
constexpr int32_t kBitmapX = 200, kBitmapY = 20, kBitmapSide = 16, kBitmapScale = 4;
constexpr std::array<uint32_t, 4> kQuarters = { 0x20A040, 0x2060E0, 0xE08020, 0x9030C0 };
// The shadowed clip: 120 x 80 at (20, 120), its shadow 8 pixels down and right.
constexpr int32_t kClipX = 20, kClipY = 120, kClipWidth = 120, kClipHeight = 80, kShadowDistance = 8;
constexpr uint32_t kClipColour = 0x1F77B4;
// The video: 176 x 144 at (200, 120), eight frames.
constexpr int32_t kVideoX = 200, kVideoY = 120, kVideoWidth = 176, kVideoHeight = 144, kVideoFrames = 8;

// What the movie's scripts do once the slide shows, through the older model's classes: a drawn
// triangle under a glow, and a rectangle filled with a BitmapData of two colours.
constexpr uint32_t kMovieClipClass = 900, kDrawingClass = 901, kBitmapDataClass = 1100, kGlowClass = 1103,
                   kStageClass = 666;
constexpr std::array<std::array<double, 2>, 3> kTriangle = { { { 20, 290 }, { 160, 290 }, { 90, 220 } } };
constexpr uint32_t kTriangleColour = 0xE377C2, kGlowColour = 0xFF0000;
constexpr double kGlowBlur = 16, kGlowStrength = 2;
constexpr int32_t kPictureX = 300, kPictureY = 20, kPictureWidth = 80, kPictureHeight = 60;
constexpr uint32_t kPictureColour = 0x8C564B, kPictureLeftColour = 0x17BECF;

enum : uint16_t { kUpShape = 1, kOverShape, kDownShape, kButton, kBitmap, kBitmapShape, kClipShape, kClip, kVideo };
enum : uint16_t { kButtonDepth = 1, kBitmapDepth, kClipDepth, kVideoDepth };

// DefineButton2 without actions: each record's state flags, character and depth, at the button's
// own origin, untinted.
std::vector<uint8_t> buttonBody()
{
    moviefile::TagBody records;
    const std::array<std::array<uint16_t, 2>, 3> states
        = { { { 0x01 | 0x08, kUpShape }, { 0x02, kOverShape }, { 0x04, kDownShape } } };
    for (const auto& state : states)
        records.u8(uint8_t(state[0])).u16(state[1]).u16(1).u8(0).u8(0);
    records.u8(0);
    std::vector<uint8_t> list = records.take();
    return moviefile::TagBody().u16(kButton).u8(0).u16(0).bytes(list).take();
}

// The movie of the slide, its video frames from the FLV's tags; empty without them.
std::vector<uint8_t> classicMovie(const std::vector<testing::FlvVideoTag>& video)
{
    moviefile::MovieFile file(8, SRECT { 0, kMovieWidth * kTwips, 0, kMovieHeight * kTwips }, 12);
    moviefile::TagList& tags = file.tags();
    for (const auto& [id, colour] : { std::pair { kUpShape, kUp }, { kOverShape, kOver }, { kDownShape, kDown } })
        moviefile::defineRectangle(
            tags, id, kButtonWidth * kTwips, kButtonHeight * kTwips, moviefile::FillStyle::solid(0xFF000000 | colour));
    tags.tag(kDefineButton2, buttonBody());

    std::array<uint32_t, kBitmapSide * kBitmapSide> pixels {};
    for (int32_t y = 0; y < kBitmapSide; ++y)
        for (int32_t x = 0; x < kBitmapSide; ++x)
            pixels[size_t(y * kBitmapSide + x)]
                = 0xFF000000 | kQuarters[size_t((y >= kBitmapSide / 2) * 2 + (x >= kBitmapSide / 2))];
    tags.tag(kDefineBitsLossless2, moviefile::defineBitsLosslessBody(kBitmap, kBitmapSide, kBitmapSide, pixels, true),
        moviefile::HeaderForm::Long);
    MATRIX scaled;
    scaled.setScaleFixed(kBitmapScale * kTwips * 65536, kBitmapScale * kTwips * 65536);
    const int32_t side = kBitmapSide * kBitmapScale * kTwips;
    moviefile::defineRectangle(tags, kBitmapShape, side, side, moviefile::FillStyle::bitmap(0x43, kBitmap, scaled));

    moviefile::defineRectangle(tags, kClipShape, kClipWidth * kTwips, kClipHeight * kTwips,
        moviefile::FillStyle::solid(0xFF000000 | kClipColour));
    moviefile::TagList clip;
    clip.tag(kPlaceObject2, moviefile::placeObject2Body({ .depth = 1, .characterId = kClipShape }));
    clip.showFrame();
    clip.end();
    tags.tag(kDefineSprite, moviefile::defineSpriteBody(kClip, clip));

    tags.tag(
        kDefineVideoStream, moviefile::defineVideoStreamBody(kVideo, kVideoFrames, kVideoWidth, kVideoHeight, 0, 2));
    for (int32_t frame = 0; frame < kVideoFrames; ++frame) {
        const std::vector<uint8_t>& payload = video[size_t(frame)].payload;
        const std::vector<uint8_t> picture(payload.begin() + 1, payload.end());
        tags.tag(kVideoFrame, moviefile::videoFrameBody(kVideo, uint16_t(frame), picture));
        if (frame == 0) {
            tags.tag(kPlaceObject2,
                moviefile::placeObject2Body({ .depth = kButtonDepth,
                    .characterId = kButton,
                    .matrix = moviefile::translation(kButtonX * kTwips, kButtonY * kTwips) }));
            tags.tag(kPlaceObject2,
                moviefile::placeObject2Body({ .depth = kBitmapDepth,
                    .characterId = kBitmapShape,
                    .matrix = moviefile::translation(kBitmapX * kTwips, kBitmapY * kTwips) }));
            moviefile::SurfacePlacement shadowed;
            shadowed.placement = { .depth = kClipDepth,
                .characterId = kClip,
                .matrix = moviefile::translation(kClipX * kTwips, kClipY * kTwips) };
            shadowed.filters = moviefile::filterList({ moviefile::dropShadowFilterRecord(
                0xFF000000, 0, std::numbers::pi / 4, kShadowDistance * 1.4142136, 256, 1) });
            tags.tag(kPlaceObject3, moviefile::placeObject3Body(shadowed));
            tags.tag(kPlaceObject2,
                moviefile::placeObject2Body({ .depth = kVideoDepth,
                    .characterId = kVideo,
                    .matrix = moviefile::translation(kVideoX * kTwips, kVideoY * kTwips),
                    .ratio = 0 }));
        } else {
            tags.tag(kPlaceObject2,
                moviefile::placeObject2Body({ .depth = kVideoDepth, .move = true, .ratio = uint16_t(frame) }));
        }
        tags.showFrame();
    }
    tags.end();
    return file.serialize();
}

const std::string kCourse = test::oneSlideCourse("classic", "Classic", 8000, "movie", "classic: slide",
    R"(            <swf id="movie" xpos="300" ypos="200" width="400" height="300" xscale="100" yscale="100" alpha="100"
                 depth="1">
              <data><swfdata url="objects_content/movies/classic.swf" width="400" height="300"/></data>
            </swf>
)");

class ClassicMoviePlayTest : public test::CoursePlayTest {
protected:
    // The stage point of the movie's point.
    static double stageX(double movieX) { return windowX(kMovieX + movieX); }
    static double stageY(double movieY) { return windowY(kMovieY + movieY); }
    // The colour a frame shows at the movie's point.
    static test::PlayRgb shown(const images::Rgba& image, double movieX, double movieY)
    {
        return at(image, stageX(movieX), stageY(movieY));
    }
    // The video's pixels of a frame, row by row (RGB).
    static std::vector<int> videoPixels(const images::Rgba& image)
    {
        std::vector<int> out;
        for (int32_t y = 4; y < kVideoHeight; y += 8)
            for (int32_t x = 4; x < kVideoWidth; x += 8) {
                const test::PlayRgb p = shown(image, kVideoX + x, kVideoY + y);
                out.insert(out.end(), { p.r, p.g, p.b });
            }
        return out;
    }

    // The root clip of the running player's version-8 movie: the first node of its movie met from
    // the stage's root down.
    static SObject* movieRoot(SObject* node)
    {
        if (node->movie() && node->movie()->contentVersion() == 8)
            return node;
        for (SObject* child = node->firstChild(); child; child = child->nextSibling())
            if (SObject* found = movieRoot(child))
                return found;
        return nullptr;
    }

    // Calls of the older model's class methods as the movie's own scripts make them: in the running
    // player, with the movie's root clip as the timeline they run in.
    struct MovieScripts {
        ClassicPlayer& classic;
        ScriptObject* timeline;
        test::NativeCallHarness harness { classic };

        ScriptAtom call(uint32_t classNumber, int32_t method, ScriptObject* self, const std::vector<ScriptAtom>& args,
            bool construct = false)
        {
            return harness.invoke(harness.function(classNumber, method), self, args, construct, timeline);
        }
        // A new object of the class (its constructor is method 0), kept on the root clip by name.
        ScriptObject* make(uint32_t classNumber, const char* name, const std::vector<ScriptAtom>& args)
        {
            ScriptObject* made = ScriptObject::newScriptObject(classic, 0);
            SetMemberByName(timeline, name, objectAtom(made), 0);
            call(classNumber, 0, made, args, true);
            return made;
        }
        // A new empty child clip of the root at the script depth.
        ScriptObject* emptyClip(const char* name, int32_t depth)
        {
            const ScriptAtom made = call(kDrawingClass, 0, timeline, { text(name), num(depth) });
            return clipPeerOf(classic, made.toScriptThread(), true);
        }
        ScriptAtom num(double value) { return test::numberAtom(classic, value); }
        ScriptAtom text(const char* utf8) { return stringAtom(classic, utf8); }
        static ScriptAtom boolean(bool value) { return test::booleanAtom(value); }
        ScriptAtom numbers(const std::vector<std::pair<const char*, double>>& members)
        {
            ScriptObject* object = ScriptObject::newScriptObject(classic, 0);
            for (const auto& member : members)
                SetMemberByName(object, member.first, num(member.second), 0);
            return objectAtom(object);
        }
        double number(ScriptAtom value) { return scriptAtomToNumber(classic, value); }
        std::string textOf(ScriptAtom value) { return test::atomText(classic, value); }
    };

    // A copy of the objects course whose slide shows the movie (its video made by ffmpeg); empty
    // without ffmpeg.
    std::filesystem::path classicCourse()
    {
        const auto flv = testing::ffmpegOutput(".flv",
            "-f lavfi -i testsrc=size=176x144:rate=12 -frames:v " + std::to_string(kVideoFrames)
                + " -an -c:v flv -g 4 -q:v 2 -f flv");
        if (flv.empty())
            return {};
        const std::filesystem::path copy = root / "course";
        std::filesystem::copy(TAPESTRY_OBJECTS_COURSE, copy, std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(copy / "objects_content" / "movies");
        const std::vector<uint8_t> movie = classicMovie(testing::flvVideoTags(flv));
        std::ofstream(copy / "objects_content" / "movies" / "classic.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
        std::ofstream(copy / "objects_content" / "course.xml", std::ios::binary | std::ios::trunc) << kCourse;
        return copy;
    }

    // Runs the body as the movie's own scripts would run, in its security context with its root clip
    // as the timeline; nothing when the movie is not on the stage.
    void inRunningMovie(const std::function<void(MovieScripts&)>& body)
    {
        CTPlayer* player = runtime->player();
        SObject* rootNode = player ? movieRoot(player->mainDisplayList()->getRoot()) : nullptr;
        if (!rootNode)
            return;
        ClassicPlayer& classic = *player->classicPlayer();
        ClassicPlayer::ContextScope scope(classic, classic.clipSecurityContext(rootNode));
        MovieScripts scripts { classic, clipPeerOf(classic, rootNode, true) };
        body(scripts);
    }

    // What the stage answers the movie (scale mode, alignment, width, height), read when it runs its
    // scripts.
    struct StageValues {
        std::string scaleMode, align;
        double width = 0, height = 0;
    };

    // The movie's scripts: a triangle drawn into a new clip and given a glow, and a BitmapData of one
    // colour, its left half filled with another, drawn as the fill of a rectangle; the stage's values
    // and the BitmapData's pixels read back. False when the movie is not there.
    bool runMovieScripts(StageValues& stage, uint32_t& pictureLeft, uint32_t& pictureRight)
    {
        CTPlayer* player = runtime->player();
        SObject* rootNode = player ? movieRoot(player->mainDisplayList()->getRoot()) : nullptr;
        if (!rootNode)
            return false;
        ClassicPlayer& classic = *player->classicPlayer();
        // The scripts run in the movie's security context, and so do the class methods they call.
        SecurityContext* context = classic.clipSecurityContext(rootNode);
        if (!context)
            return false;
        ClassicPlayer::ContextScope scope(classic, context);
        MovieScripts scripts { classic, clipPeerOf(classic, rootNode, true) };

        ScriptObject* triangle = scripts.emptyClip("triangle", 20);
        scripts.call(kDrawingClass, 1, triangle, { scripts.num(kTriangleColour), scripts.num(100) });
        scripts.call(kDrawingClass, 3, triangle, { scripts.num(kTriangle[2][0]), scripts.num(kTriangle[2][1]) });
        for (const auto& corner : kTriangle)
            scripts.call(kDrawingClass, 4, triangle, { scripts.num(corner[0]), scripts.num(corner[1]) });
        scripts.call(kDrawingClass, 7, triangle, {});
        ScriptObject* glow = scripts.make(kGlowClass, "glow",
            { scripts.num(kGlowColour), scripts.num(1), scripts.num(kGlowBlur), scripts.num(kGlowBlur),
                scripts.num(kGlowStrength), scripts.num(1) });
        ScriptAtom filters;
        filters.setNewArray(classic);
        objectOf(filters)->appendElement(objectAtom(glow), 0);
        scripts.call(kMovieClipClass, 418, triangle, { filters });

        ScriptObject* bitmap = scripts.make(kBitmapDataClass, "picture",
            { scripts.num(kPictureWidth), scripts.num(kPictureHeight), scripts.boolean(false),
                scripts.num(0xFF000000 | kPictureColour) });
        scripts.call(kBitmapDataClass, 3, bitmap,
            { scripts.numbers({ { "x", 0 }, { "y", 0 }, { "width", kPictureWidth / 2 }, { "height", kPictureHeight } }),
                scripts.num(0xFF000000 | kPictureLeftColour) });
        pictureLeft = static_cast<uint32_t>(scripts.number(scripts.call(
            kBitmapDataClass, 1, bitmap, { scripts.num(kPictureWidth / 4), scripts.num(kPictureHeight / 2) })));
        pictureRight = static_cast<uint32_t>(scripts.number(scripts.call(
            kBitmapDataClass, 1, bitmap, { scripts.num(kPictureWidth * 3 / 4), scripts.num(kPictureHeight / 2) })));
        ScriptObject* pictured = scripts.emptyClip("pictured", 21);
        scripts.call(kDrawingClass, 11, pictured,
            { objectAtom(bitmap),
                scripts.numbers(
                    { { "a", 1 }, { "b", 0 }, { "c", 0 }, { "d", 1 }, { "tx", kPictureX }, { "ty", kPictureY } }),
                scripts.boolean(false), scripts.boolean(false) });
        scripts.call(kDrawingClass, 3, pictured, { scripts.num(kPictureX), scripts.num(kPictureY) });
        for (const auto& corner : std::array<std::array<int32_t, 2>, 4> {
                 { { kPictureX + kPictureWidth, kPictureY }, { kPictureX + kPictureWidth, kPictureY + kPictureHeight },
                     { kPictureX, kPictureY + kPictureHeight }, { kPictureX, kPictureY } } })
            scripts.call(kDrawingClass, 4, pictured, { scripts.num(corner[0]), scripts.num(corner[1]) });
        scripts.call(kDrawingClass, 7, pictured, {});

        stage.scaleMode = scripts.textOf(scripts.call(kStageClass, 1, nullptr, {}));
        stage.align = scripts.textOf(scripts.call(kStageClass, 3, nullptr, {}));
        stage.width = scripts.number(scripts.call(kStageClass, 5, nullptr, {}));
        stage.height = scripts.number(scripts.call(kStageClass, 7, nullptr, {}));
        return true;
    }
};

TEST_F(ClassicMoviePlayTest, TheMoviesTimelineAndScriptsShowAndItsButtonPresses)
{
    const auto flv = testing::ffmpegOutput(".flv",
        "-f lavfi -i testsrc=size=176x144:rate=12 -frames:v " + std::to_string(kVideoFrames)
            + " -an -c:v flv -g 4 -q:v 2 -f flv");
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg is not available";
    const std::vector<testing::FlvVideoTag> video = testing::flvVideoTags(flv);
    ASSERT_EQ(video.size(), size_t(kVideoFrames));

    const std::filesystem::path copy = root / "course";
    std::filesystem::copy(TAPESTRY_OBJECTS_COURSE, copy, std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(copy / "objects_content" / "movies");
    const std::vector<uint8_t> movie = classicMovie(video);
    std::ofstream(copy / "objects_content" / "movies" / "classic.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
    std::ofstream(copy / "objects_content" / "course.xml", std::ios::binary | std::ios::trunc) << kCourse;

    // Once the slide has shown for a while the movie's scripts run; a while later a finger goes down
    // on the button and stays.
    const double buttonMiddleX = kButtonX + kButtonWidth / 2.0, buttonMiddleY = kButtonY + kButtonHeight / 2.0;
    bool scripted = false;
    StageValues stage;
    uint32_t pictureLeft = 0, pictureRight = 0;
    int32_t pressedFrom = -1;
    whenTraced("classic: slide", [&] {
        afterFrames(20, [&] { scripted = runMovieScripts(stage, pictureLeft, pictureRight); });
        afterFrames(30, [&] {
            pressedFrom = running->framesWritten();
            touchStageAt(0, HostTouch::Phase::Began, stageX(buttonMiddleX), stageY(buttonMiddleY));
            endRunAfter(20);
        });
    });
    ASSERT_TRUE(playCourse(copy.string() + "/", kRunFrames));
    for (const std::string& line : traces)
        EXPECT_EQ(line.rfind("ERROR", 0), std::string::npos) << line;
    ASSERT_TRUE(scripted) << "the movie was not on the stage";
    ASSERT_GT(pressedFrom, 0);

    const int32_t before = pressedFrom;
    const images::Rgba shownFrame = frame(before);
    keepForReview(shownFrame, "classic-movie");
    keepForReview(frame(lastFrame), "classic-movie-pressed");

    // The timeline's button, bitmap, shadowed clip and video.
    EXPECT_TRUE(test::playNear(shown(shownFrame, buttonMiddleX, buttonMiddleY), test::playRgb(kUp), 6))
        << "the button's up state";
    for (size_t quarter = 0; quarter < kQuarters.size(); ++quarter) {
        const double x = kBitmapX + (quarter % 2 ? 48 : 16), y = kBitmapY + (quarter / 2 ? 48 : 16);
        EXPECT_TRUE(test::playNear(shown(shownFrame, x, y), test::playRgb(kQuarters[quarter]), 6)) << quarter;
    }
    EXPECT_TRUE(test::playNear(shown(shownFrame, kClipX + 60, kClipY + 40), test::playRgb(kClipColour), 6));
    const test::PlayRgb shadow = shown(shownFrame, kClipX + kClipWidth + kShadowDistance / 2.0, kClipY + 60);
    EXPECT_TRUE(test::playNear(shadow, { 0, 0, 0 }, 24)) << "the shadow right of the clip";
    const test::PlayRgb besideShadow
        = shown(shownFrame, kClipX + kClipWidth + kShadowDistance / 2.0, kClipY - kShadowDistance / 2.0);
    EXPECT_FALSE(test::playNear(besideShadow, { 0, 0, 0 }, 24)) << "no shadow above the clip's right side";

    // The video shows a picture that is not one colour, and it moves on from frame to frame.
    const std::vector<int> firstVideo = videoPixels(shownFrame);
    int lowest = 255, highest = 0;
    for (int value : firstVideo) {
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    EXPECT_GT(highest - lowest, 100) << "the test pattern's colours";
    int changed = 0;
    for (int32_t written = before - 6; written < before; ++written)
        changed += videoPixels(frame(written)) != videoPixels(frame(written + 1));
    EXPECT_GE(changed, 2) << "the video plays on";

    // The scripts' triangle with its glow around it (not beyond the glow's reach), and the rectangle
    // showing the BitmapData's two halves, whose pixels the scripts read back.
    EXPECT_TRUE(test::playNear(shown(shownFrame, 90, 270), test::playRgb(kTriangleColour), 6)) << "the triangle";
    const test::PlayRgb glowBelow = shown(shownFrame, 90, 293);
    EXPECT_GT(glowBelow.r - glowBelow.g, 60) << "the glow below the triangle's base";
    const test::PlayRgb farBeside = shown(shownFrame, 20, 225);
    EXPECT_LT(std::abs(farBeside.r - farBeside.g), 20) << "no glow far beside the triangle";
    EXPECT_EQ(pictureLeft, kPictureLeftColour);
    EXPECT_EQ(pictureRight, kPictureColour);
    EXPECT_TRUE(test::playNear(shown(shownFrame, kPictureX + kPictureWidth / 4.0, kPictureY + kPictureHeight / 2.0),
        test::playRgb(kPictureLeftColour), 6))
        << "the BitmapData's left half";
    EXPECT_TRUE(test::playNear(shown(shownFrame, kPictureX + kPictureWidth * 3 / 4.0, kPictureY + kPictureHeight / 2.0),
        test::playRgb(kPictureColour), 6))
        << "the BitmapData's right half";

    // The stage the movie reads is the course player's, as the course player traces it ("Retina?
    // false : 1024, 768", "Scale Mode: showAll"), aligned to no side.
    EXPECT_NE(traced("Scale Mode: " + stage.scaleMode), std::string::npos) << stage.scaleMode;
    EXPECT_EQ(stage.align, "");
    EXPECT_EQ(stage.width, 1024);
    EXPECT_EQ(stage.height, 768);

    // With the finger on it, the button shows its down state.
    EXPECT_TRUE(test::playNear(shown(frame(lastFrame), buttonMiddleX, buttonMiddleY), test::playRgb(kDown), 6))
        << "the button's down state";
}

// A text field the movie's scripts would make on its root clip below the video, shown on the slide:
// its background in the colour they give it, its text drawn in the colour of the format they set,
// measured as the text engine lays it out, and a TextFormat's extent of the same text.
constexpr uint32_t kTextFieldClass = 104, kTextFormatClass = 110;
constexpr int32_t kFieldX = 210, kFieldY = 268, kFieldWidth = 180, kFieldHeight = 28;
constexpr uint32_t kFieldBackground = 0xFFE08A, kFieldTextColour = 0x1A1A8C;

TEST_F(ClassicMoviePlayTest, TheMoviesScriptsShowATextFieldInTheirFormat)
{
    const std::filesystem::path copy = classicCourse();
    if (copy.empty())
        GTEST_SKIP() << "ffmpeg is not available";

    bool scripted = false;
    std::string fieldText, fieldType;
    double textWidth = 0, extentWidth = 0, extentFieldWidth = 0;
    whenTraced("classic: slide", [&] {
        afterFrames(20, [&] {
            inRunningMovie([&](MovieScripts& scripts) {
                ClassicPlayer& classic = scripts.classic;
                const ScriptAtom made = scripts.call(kTextFieldClass, 200, scripts.timeline,
                    { scripts.text("label"), scripts.num(40), scripts.num(kFieldX), scripts.num(kFieldY),
                        scripts.num(kFieldWidth), scripts.num(kFieldHeight) });
                ScriptObject* field = clipPeerOf(classic, made.toScriptThread(), false);
                if (!field)
                    return;
                // The TextField class's constructor, as the class the movie binds to its fields runs it.
                scripts.call(kTextFieldClass, 0, field, {}, true);
                scripts.call(kTextFieldClass, 36, field, { scripts.boolean(true) });
                scripts.call(kTextFieldClass, 8, field, { scripts.num(kFieldBackground) });
                scripts.call(kTextFieldClass, 16, field, { scripts.text("Tapestry text") });
                ScriptObject* format = scripts.make(kTextFormatClass, "format", {});
                scripts.call(kTextFormatClass, 4, format, { scripts.num(18) });
                scripts.call(kTextFormatClass, 6, format, { scripts.num(kFieldTextColour) });
                scripts.call(kTextFieldClass, 102, field, { objectAtom(format) });
                fieldText = scripts.textOf(scripts.call(kTextFieldClass, 15, field, {}));
                fieldType = scripts.textOf(scripts.call(kTextFieldClass, 17, field, {}));
                textWidth = scripts.number(scripts.call(kTextFieldClass, 49, field, {}));
                ScriptObject* extent
                    = objectOf(scripts.call(kTextFormatClass, 43, format, { scripts.text("Tapestry text") }));
                auto measure = [&](const char* name) {
                    ScriptAtom value;
                    return extent && GetMemberByName(classic, extent, name, &value) ? scripts.number(value) : 0.0;
                };
                extentWidth = measure("width");
                extentFieldWidth = measure("textFieldWidth");
                scripted = true;
            });
        });
        afterFrames(30, [&] { endRunAfter(2); });
    });
    ASSERT_TRUE(playCourse(copy.string() + "/", kRunFrames));
    ASSERT_TRUE(scripted) << "the movie or its field was not on the stage";
    const images::Rgba shownFrame = frame(lastFrame);
    keepForReview(shownFrame, "classic-movie-text");

    EXPECT_EQ(fieldText, "Tapestry text");
    EXPECT_EQ(fieldType, "dynamic");
    EXPECT_GT(textWidth, 40);
    EXPECT_LT(textWidth, kFieldWidth);
    EXPECT_GT(extentWidth, 40);
    EXPECT_EQ(extentFieldWidth, extentWidth + 4);
    // The field shows at three quarters, yet its text width is in its own pixels, as the extent is
    // (the field's width is truncated to whole pixels, the extent's is not).
    EXPECT_NEAR(extentWidth, textWidth, 1.0);
    EXPECT_GE(extentWidth, textWidth);
    // The background at the field's right end, beyond the text; the text's colour somewhere in it.
    EXPECT_TRUE(test::playNear(
        shown(shownFrame, kFieldX + kFieldWidth - 6, kFieldY + kFieldHeight / 2.0), test::playRgb(kFieldBackground), 6))
        << "the field's background";
    bool textSeen = false;
    for (double x = kFieldX + 2; x < kFieldX + textWidth && !textSeen; x += 0.5) {
        for (double y = kFieldY + 2; y < kFieldY + kFieldHeight - 2 && !textSeen; y += 0.5)
            textSeen = test::playNear(shown(shownFrame, x, y), test::playRgb(kFieldTextColour), 40);
    }
    EXPECT_TRUE(textSeen) << "the field's text in its format's colour";
}

// A sound file of the course's server (on loopback), loaded by the movie's scripts through the older
// model's Sound and started once it is there: the run's sound, kept in a WAV file, is silent before
// the start and then holds the file's tone.
constexpr uint32_t kSoundClass = 500;
constexpr int32_t kToneHertz = 660;

// The 44.1 kHz stereo samples of a WAV file the sink wrote (its data chunk after the 44-byte header).
std::vector<int16_t> wavSamples(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> samples;
    for (size_t at = 44; at + 1 < bytes.size(); at += 2)
        samples.push_back(int16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8));
    return samples;
}

TEST_F(ClassicMoviePlayTest, TheMoviesScriptsLoadASoundFileAndPlayIt)
{
    const auto flv = testing::ffmpegOutput(".flv",
        "-f lavfi -i testsrc=size=176x144:rate=12 -frames:v " + std::to_string(kVideoFrames)
            + " -an -c:v flv -g 4 -q:v 2 -f flv");
    const auto mp3 = testing::ffmpegOutput(".mp3",
        "-f lavfi -i sine=frequency=" + std::to_string(kToneHertz)
            + ":sample_rate=44100:duration=1 -ac 1 -c:a libmp3lame -b:a 96k -metadata title=Chime");
    if (flv.empty() || mp3.empty())
        GTEST_SKIP() << "ffmpeg is not available";
    useWavSink();
    ASSERT_TRUE(wav);
    const std::filesystem::path copy = root / "course";
    std::filesystem::copy(TAPESTRY_OBJECTS_COURSE, copy, std::filesystem::copy_options::recursive);
    const std::filesystem::path movies = copy / "objects_content" / "movies";
    std::filesystem::create_directories(movies);
    const std::vector<uint8_t> movie = classicMovie(testing::flvVideoTags(flv));
    std::ofstream(movies / "classic.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
    std::ofstream(copy / "objects_content" / "course.xml", std::ios::binary | std::ios::trunc) << kCourse;
    test::LoopbackHttpServer server([&](const test::HttpRequestSeen& request) {
        if (request.target != "/media/chime.mp3")
            return test::HttpReply::make(404, "");
        return test::HttpReply::make(200, std::string(mp3.begin(), mp3.end()), "Content-Type: audio/mpeg\r\n");
    });
    const std::string url = server.url("/media/chime.mp3");

    // The Sound is kept on the movie's root clip, with a prototype of its own as the class gives it.
    ScriptObject* sound = nullptr;
    double loaded = -1, total = -1, duration = -1, position = -1;
    std::string title;
    int64_t startedAt = -1;
    whenTraced("classic: slide", [&] {
        afterFrames(20, [&] {
            inRunningMovie([&](MovieScripts& scripts) {
                ScriptObject* proto = ScriptObject::newScriptObject(scripts.classic, 0);
                sound = ScriptObject::newScriptObject(scripts.classic, 0);
                sound->setProto(objectAtom(proto), 0);
                SetMemberByName(scripts.timeline, "chime", objectAtom(sound), 0);
                scripts.call(kSoundClass, 17, sound, {}, true);
                scripts.call(kSoundClass, 13, sound, { scripts.text(url.c_str()) });
            });
        });
        afterFrames(40, [&] {
            inRunningMovie([&](MovieScripts& scripts) {
                if (!sound)
                    return;
                loaded = scripts.number(scripts.call(kSoundClass, 14, sound, {}));
                total = scripts.number(scripts.call(kSoundClass, 15, sound, {}));
                duration = scripts.number(scripts.call(kSoundClass, 9, sound, {}));
                ScriptAtom tags = scripts.call(kSoundClass, 32, sound, {});
                ScriptAtom name;
                if (objectOf(tags) && GetMemberByName(scripts.classic, objectOf(tags), "songname", &name))
                    title = scripts.textOf(name);
                startedAt = wav->framesWritten();
                scripts.call(kSoundClass, 8, sound, {});
            });
        });
        afterFrames(55, [&] {
            inRunningMovie([&](MovieScripts& scripts) {
                if (sound)
                    position = scripts.number(scripts.call(kSoundClass, 11, sound, {}));
            });
            endRunAfter(30);
        });
    });
    ASSERT_TRUE(playCourse(copy.string() + "/", 300));
    ASSERT_TRUE(wav->finish().ok());
    keepForReview(frame(lastFrame), "classic-movie-sound");
    ASSERT_NE(sound, nullptr) << "the movie was not on the stage";
    EXPECT_EQ(loaded, double(mp3.size()));
    EXPECT_EQ(total, double(mp3.size()));
    EXPECT_GE(duration, 1000);
    EXPECT_LE(duration, 1100);
    EXPECT_EQ(title, "Chime");
    EXPECT_GT(position, 0);
    EXPECT_LT(position, duration);

    // Silence before the start; the tone's rising zero crossings over half a second once it is heard.
    ASSERT_GT(startedAt, 0);
    const std::vector<int16_t> samples = wavSamples(root / "sound.wav");
    int64_t first = -1;
    for (size_t frame = 0; 2 * frame < samples.size(); ++frame) {
        if (std::abs(samples[2 * frame]) > 64) {
            first = int64_t(frame);
            break;
        }
    }
    ASSERT_GE(first, startedAt) << "nothing is heard before the start";
    int32_t rising = 0;
    for (int64_t frame = first; frame + 1 < first + 22050 && size_t(2 * frame + 2) < samples.size(); ++frame)
        rising += samples[size_t(2 * frame)] < 0 && samples[size_t(2 * frame + 2)] >= 0;
    EXPECT_NEAR(rising * 2, kToneHertz, 10);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
}

// Movies of the course's server (on loopback) loaded by the movie's scripts through the older
// model's MovieClipLoader: one into a clip of the movie, the same into level 5, a missing one into a
// second clip and one whose connection goes in the middle of its body into a third. A listener on the
// loader hears each load's events in order, with the target clip first; the loaded movie shows in
// its clip, where the clip stands, and in its level, where the course's movie shows (not over the
// course player's title bar at the window's corner), until the loader unloads the clip and the level.
constexpr uint32_t kLoaderClass = 112;
constexpr int32_t kChildWidth = 100, kChildHeight = 60;
constexpr uint32_t kChildColour = 0x9467BD, kChildBandColour = 0xBCBD22;
constexpr double kHolderX = 40, kHolderY = 220;

// A version-8 movie of 100 x 60: a rectangle of its colour with a band of another across its middle.
std::vector<uint8_t> childMovie()
{
    moviefile::MovieFile file(8, SRECT { 0, kChildWidth * kTwips, 0, kChildHeight * kTwips }, 12);
    moviefile::TagList& tags = file.tags();
    moviefile::defineRectangle(
        tags, 1, kChildWidth * kTwips, kChildHeight * kTwips, moviefile::FillStyle::solid(0xFF000000 | kChildColour));
    moviefile::defineRectangle(
        tags, 2, kChildWidth * kTwips, 20 * kTwips, moviefile::FillStyle::solid(0xFF000000 | kChildBandColour));
    tags.tag(kPlaceObject2, moviefile::placeObject2Body({ .depth = 1, .characterId = 1 }));
    tags.tag(kPlaceObject2,
        moviefile::placeObject2Body(
            { .depth = 2, .characterId = 2, .matrix = moviefile::translation(0, 20 * kTwips) }));
    tags.showFrame();
    tags.showFrame();
    tags.end();
    return file.serialize();
}

// What the listener heard: "event target" and the further arguments after '|'.
std::vector<std::string>* s_loadEvents = nullptr;
ClassicPlayer* s_loadClassic = nullptr;

template <const char* Name> void loadEventRoutine(NativeCallInfo* info)
{
    std::string line = Name;
    for (int32_t i = 0; i < info->argc; ++i)
        line += (i == 0 ? " " : "|") + test::atomText(*s_loadClassic, info->args[i]);
    s_loadEvents->push_back(line);
}
constexpr char kOnLoadStart[] = "onLoadStart";
constexpr char kOnLoadProgress[] = "onLoadProgress";
constexpr char kOnLoadComplete[] = "onLoadComplete";
constexpr char kOnLoadInit[] = "onLoadInit";
constexpr char kOnLoadError[] = "onLoadError";

// The events heard for the target, with the progress reports folded into one "onLoadProgress".
std::vector<std::string> eventsOf(const std::vector<std::string>& heard, const std::string& target)
{
    std::vector<std::string> out;
    for (const std::string& line : heard) {
        const size_t space = line.find(' ');
        const size_t bar = line.find('|');
        if (line.substr(space + 1, bar == std::string::npos ? std::string::npos : bar - space - 1) != target)
            continue;
        std::string event = line.substr(0, space);
        if (event == kOnLoadProgress && !out.empty() && out.back() == kOnLoadProgress)
            continue;
        out.push_back(
            event == kOnLoadError || event == kOnLoadComplete ? line.substr(0, space) + line.substr(bar) : event);
    }
    return out;
}

// A MovieClipLoader kept on the root clip as "loader", broadcasting as the class's prototype gives it
// (AsBroadcaster) to a listener the scripts add, with the handlers.
template <typename Scripts>
ScriptObject* listeningLoader(Scripts& scripts, std::initializer_list<std::pair<const char*, NativeRoutine>> handlers)
{
    ScriptObject* loader = scripts.make(kLoaderClass, "loader", {});
    SetMemberByName(loader, "broadcastMessage", objectAtom(scripts.harness.function(101, 12)), 0);
    ScriptObject* listener = ScriptObject::newScriptObject(scripts.classic, 0);
    SetMemberByName(scripts.timeline, "listener", objectAtom(listener), 0);
    for (const auto& [name, routine] : handlers) {
        ScriptObject* function = ScriptObject::newScriptObject(scripts.classic, 0);
        function->setNativeFunction(routine);
        SetMemberByName(listener, name, objectAtom(function), 0);
    }
    ScriptAtom listeners;
    if (GetMemberByName(scripts.classic, loader, "_listeners", &listeners) && objectOf(listeners))
        objectOf(listeners)->appendElement(objectAtom(listener), 0);
    return loader;
}

TEST_F(ClassicMoviePlayTest, TheMoviesScriptsLoadMoviesIntoAClipAndALevelAndHearTheirLoads)
{
    const std::filesystem::path copy = classicCourse();
    if (copy.empty())
        GTEST_SKIP() << "ffmpeg is not available";
    const std::vector<uint8_t> child = childMovie();
    test::LoopbackHttpServer server([&](const test::HttpRequestSeen& request) {
        if (request.target != "/movies/child.swf" && request.target != "/movies/cut.swf")
            return test::HttpReply::make(404, "<html>missing</html>", "Content-Type: text/html\r\n");
        test::HttpReply reply = test::HttpReply::make(
            200, std::string(child.begin(), child.end()), "Content-Type: application/x-shockwave-flash\r\n");
        // The cut one's connection goes after the head and a few bytes of the body.
        if (request.target == "/movies/cut.swf")
            reply.resetAfter = reply.bytes.size() - child.size() + 20;
        return reply;
    });
    const std::string childUrl = server.url("/movies/child.swf");
    const std::string missingUrl = server.url("/movies/missing.swf");
    const std::string cutUrl = server.url("/movies/cut.swf");

    std::vector<std::string> heard;
    s_loadEvents = &heard;
    std::string holderPath, missingPath, cutPath, levelPath;
    std::vector<std::string> answers;
    int32_t unloadedAt = -1;
    void* holderNode = nullptr;
    std::vector<double> holderProgress;
    std::vector<double> levelX;
    whenTraced("classic: slide", [&] {
        afterFrames(20, [&] {
            inRunningMovie([&](MovieScripts& scripts) {
                ClassicPlayer& classic = scripts.classic;
                s_loadClassic = &classic;
                ScriptObject* holder = scripts.emptyClip("holder", 30);
                ScriptObject* missing = scripts.emptyClip("missing", 31);
                ScriptObject* cut = scripts.emptyClip("cut", 32);
                if (!holder || !missing || !cut)
                    return;
                // Its _x and _y (display properties 0 and 1).
                classic.setDisplayProperty(holder->getDisplayObject(), 0, scripts.num(kHolderX));
                classic.setDisplayProperty(holder->getDisplayObject(), 1, scripts.num(kHolderY));
                ScriptObject* loader = listeningLoader(scripts,
                    { { kOnLoadStart, &loadEventRoutine<kOnLoadStart> },
                        { kOnLoadProgress, &loadEventRoutine<kOnLoadProgress> },
                        { kOnLoadComplete, &loadEventRoutine<kOnLoadComplete> },
                        { kOnLoadInit, &loadEventRoutine<kOnLoadInit> },
                        { kOnLoadError, &loadEventRoutine<kOnLoadError> } });
                ScriptAtom holderClip, missingClip, cutClip;
                holderNode = holder->getDisplayObject();
                holderClip.setMovieClip(holderNode, classic);
                missingClip.setMovieClip(missing->getDisplayObject(), classic);
                cutClip.setMovieClip(cut->getDisplayObject(), classic);
                holderPath = scripts.textOf(holderClip);
                missingPath = scripts.textOf(missingClip);
                cutPath = scripts.textOf(cutClip);
                for (const auto& args : { std::vector<ScriptAtom> { scripts.text(childUrl.c_str()), holderClip },
                         std::vector<ScriptAtom> { scripts.text(childUrl.c_str()), scripts.num(5) },
                         std::vector<ScriptAtom> { scripts.text(missingUrl.c_str()), missingClip },
                         std::vector<ScriptAtom> { scripts.text(cutUrl.c_str()), cutClip } })
                    answers.push_back(scripts.textOf(scripts.call(kLoaderClass, 100, loader, args)));
            });
        });
        // The level's scripts move it right by 40 of its points (the movie's: the frame shows them at
        // three quarters); it stays there, in the movie's frame, from frame to frame. Its _x and
        // _xscale read as they set them.
        afterFrames(45, [&] {
            inRunningMovie([&](MovieScripts& scripts) {
                void* level = scripts.classic.levelRoot(5);
                ScriptAtom x;
                if (!level || !scripts.classic.getDisplayProperty(level, 0, &x))
                    return;
                levelX.push_back(scripts.number(x));
                scripts.classic.setDisplayProperty(level, 0, scripts.num(scripts.number(x) + 40));
                if (scripts.classic.getDisplayProperty(level, 0, &x))
                    levelX.push_back(scripts.number(x));
                // Its _xscale (display property 2) too: the frame's three quarters are not its own.
                if (scripts.classic.getDisplayProperty(level, 2, &x))
                    levelX.push_back(scripts.number(x));
            });
        });
        // Then the clip and the level are unloaded.
        afterFrames(60, [&] {
            inRunningMovie([&](MovieScripts& scripts) {
                ScriptAtom level;
                level.setMovieClip(scripts.classic.levelRoot(5), scripts.classic);
                levelPath = scripts.textOf(level);
                ScriptAtom loader, holder;
                if (!holderNode || !GetMemberByName(scripts.classic, scripts.timeline, "loader", &loader))
                    return;
                holder.setMovieClip(holderNode, scripts.classic);
                // The clip's progress is its loaded movie's.
                ScriptObject* progress = objectOf(scripts.call(kLoaderClass, 101, objectOf(loader), { holder }));
                for (const char* name : { "bytesLoaded", "bytesTotal" }) {
                    ScriptAtom value;
                    if (progress && GetMemberByName(scripts.classic, progress, name, &value))
                        holderProgress.push_back(scripts.number(value));
                }
                unloadedAt = running->framesWritten();
                for (ScriptAtom target : { holder, scripts.num(5) })
                    answers.push_back(scripts.textOf(scripts.call(kLoaderClass, 102, objectOf(loader), { target })));
            });
            endRunAfter(4);
        });
    });
    ASSERT_TRUE(playCourse(copy.string() + "/", kRunFrames));
    s_loadEvents = nullptr;
    ASSERT_GT(unloadedAt, 0);
    const images::Rgba shownFrame = frame(unloadedAt);
    keepForReview(shownFrame, "classic-movie-loads");
    keepForReview(frame(lastFrame), "classic-movie-unloaded");
    ASSERT_EQ(answers, (std::vector<std::string> { "true", "true", "true", "true", "true", "true" }));

    const std::string size = "|" + std::to_string(child.size());
    for (const std::string& target : { holderPath, levelPath }) {
        SCOPED_TRACE(target);
        EXPECT_EQ(eventsOf(heard, target),
            (std::vector<std::string> { kOnLoadStart, kOnLoadProgress, "onLoadComplete|200", kOnLoadInit }));
    }
    EXPECT_EQ(levelPath, "_level5");
    EXPECT_EQ(levelX, (std::vector<double> { 0, 40, 100 }));
    // A missing movie's page still reports its bytes, then the error; a load whose connection goes
    // after its start never completed.
    EXPECT_EQ(
        eventsOf(heard, missingPath), (std::vector<std::string> { kOnLoadProgress, "onLoadError|URLNotFound|404" }));
    const std::vector<std::string> cutEvents = eventsOf(heard, cutPath);
    ASSERT_FALSE(cutEvents.empty());
    EXPECT_EQ(cutEvents.front(), kOnLoadStart);
    EXPECT_EQ(cutEvents.back(), "onLoadError|LoadNeverCompleted|200");
    EXPECT_EQ(holderProgress, (std::vector<double> { double(child.size()), double(child.size()) }));
    bool fullProgress = false;
    for (const std::string& line : heard)
        fullProgress |= line == std::string(kOnLoadProgress) + " " + holderPath + size + size;
    EXPECT_TRUE(fullProgress) << "a progress report of all the bytes";

    // The loaded movie in its clip: the rectangle and its band where the clip stands, nothing left of
    // it; and in level 5, in the course's movie, scaled with it, 40 of its points from its corner
    // where the level's scripts moved it, above its button.
    EXPECT_TRUE(test::playNear(shown(shownFrame, kHolderX + 50, kHolderY + 8), test::playRgb(kChildColour), 8));
    EXPECT_TRUE(test::playNear(shown(shownFrame, kHolderX + 50, kHolderY + 30), test::playRgb(kChildBandColour), 8));
    EXPECT_FALSE(test::playNear(shown(shownFrame, kHolderX - 8, kHolderY + 8), test::playRgb(kChildColour), 8));
    EXPECT_FALSE(test::playNear(shown(shownFrame, 30, 8), test::playRgb(kChildColour), 8)) << "level 5";
    EXPECT_TRUE(test::playNear(shown(shownFrame, 50, 8), test::playRgb(kChildColour), 8)) << "level 5";
    EXPECT_TRUE(test::playNear(shown(shownFrame, 130, 8), test::playRgb(kChildColour), 8)) << "level 5";
    EXPECT_TRUE(test::playNear(shown(shownFrame, 90, 30), test::playRgb(kChildBandColour), 8)) << "level 5";
    EXPECT_TRUE(test::playNear(shown(shownFrame, kButtonX + 10, kButtonY + 50), test::playRgb(kUp), 8))
        << "the button beside the level";
    for (const auto& [x, y] : { std::pair { 50.0, 8.0 }, std::pair { 50.0, 30.0 }, std::pair { 90.0, 50.0 } })
        EXPECT_FALSE(test::playNear(at(shownFrame, x, y), test::playRgb(kChildColour), 24)
            || test::playNear(at(shownFrame, x, y), test::playRgb(kChildBandColour), 24))
            << "the title bar at " << x << ", " << y;
    // Unloaded, neither shows any more.
    const images::Rgba unloaded = frame(lastFrame);
    EXPECT_FALSE(test::playNear(shown(unloaded, kHolderX + 50, kHolderY + 8), test::playRgb(kChildColour), 8));
    EXPECT_FALSE(test::playNear(shown(unloaded, 90, 8), test::playRgb(kChildColour), 8)) << "level 5";
    std::vector<std::string> targets;
    for (const test::HttpRequestSeen& request : server.requests())
        targets.push_back(request.target);
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets,
        (std::vector<std::string> {
            "/movies/child.swf", "/movies/child.swf", "/movies/cut.swf", "/movies/missing.swf" }));
}

// The course's movie loads a movie of the course's server into level 5, then another into its own
// level 0 through the older model's MovieClipLoader: its level 0 is itself, so the new movie takes
// its place on the slide, in the same frame (where the course shows it, at its scale), and the old
// movie and its level go; the listener hears the new movie's load with its root as the target. Then
// the new movie's scripts unload level 0: the slide shows nothing where the movie was. The course
// player itself is never reset, and plays on.
std::vector<std::pair<std::string, void*>>* s_loadTargets = nullptr;

template <const char* Name> void loadTargetRoutine(NativeCallInfo* info)
{
    s_loadTargets->emplace_back(Name, info->argc > 0 ? info->args[0].toScriptThread() : nullptr);
}

// The root node of the movie loaded from the URL's path, met from the node down.
SObject* rootOfMovieAt(SObject* node, const std::string& path)
{
    ScriptPlayer* movie = node->movie();
    const char* url = movie && movie->rootObject() == node ? movie->url().url() : nullptr;
    if (url && std::string(url).ends_with(path))
        return node;
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        if (SObject* found = rootOfMovieAt(child, path))
            return found;
    return nullptr;
}

TEST_F(ClassicMoviePlayTest, ALoadIntoLevelZeroReplacesTheMovieInItsPlaceAndAnUnloadEmptiesIt)
{
    const std::filesystem::path copy = classicCourse();
    if (copy.empty())
        GTEST_SKIP() << "ffmpeg is not available";
    const std::vector<uint8_t> child = childMovie();
    test::LoopbackHttpServer server([&](const test::HttpRequestSeen&) {
        return test::HttpReply::make(
            200, std::string(child.begin(), child.end()), "Content-Type: application/x-shockwave-flash\r\n");
    });
    std::vector<std::pair<std::string, void*>> targets;
    s_loadTargets = &targets;
    std::vector<std::string> answers;
    SObject* holder = nullptr;
    SObject* replacement = nullptr;
    SObject* replacementParent = nullptr;
    bool levelGone = false, oldMovieShown = true;
    uint32_t resetsBefore = 0, resetsAfter = 1;
    PlayerMovie* courseMovie = nullptr;
    int32_t replacedAt = -1;
    whenTraced("classic: slide", [&] {
        afterFrames(20, [&] {
            inRunningMovie([&](MovieScripts& scripts) {
                holder = scripts.timeline->getDisplayObject()
                    ? static_cast<SObject*>(scripts.timeline->getDisplayObject())->parent()
                    : nullptr;
                resetsBefore = runtime->player()->moviesResetCount();
                courseMovie = runtime->player()->rootMovie();
                ScriptObject* loader = listeningLoader(scripts,
                    { { kOnLoadStart, &loadTargetRoutine<kOnLoadStart> },
                        { kOnLoadComplete, &loadTargetRoutine<kOnLoadComplete> },
                        { kOnLoadInit, &loadTargetRoutine<kOnLoadInit> },
                        { kOnLoadError, &loadTargetRoutine<kOnLoadError> } });
                answers.push_back(scripts.textOf(scripts.call(kLoaderClass, 100, loader,
                    { scripts.text(server.url("/movies/level.swf").c_str()), scripts.num(5) })));
            });
        });
        afterFrames(35, [&] {
            inRunningMovie([&](MovieScripts& scripts) {
                ScriptAtom loader;
                if (!GetMemberByName(scripts.classic, scripts.timeline, "loader", &loader))
                    return;
                answers.push_back(scripts.textOf(scripts.call(kLoaderClass, 100, objectOf(loader),
                    { scripts.text(server.url("/movies/replacement.swf").c_str()), scripts.num(0) })));
            });
        });
        afterFrames(50, [&] {
            CTPlayer* player = runtime->player();
            replacement = rootOfMovieAt(player->mainDisplayList()->getRoot(), "/movies/replacement.swf");
            replacementParent = replacement ? replacement->parent() : nullptr;
            levelGone = !player->classicPlayer()->levelRoot(5);
            oldMovieShown = rootOfMovieAt(player->mainDisplayList()->getRoot(), "/movies/classic.swf");
            replacedAt = running->framesWritten();
        });
        // The new movie's scripts unload its level 0.
        afterFrames(60, [&] {
            if (!replacement)
                return;
            ClassicPlayer& classic = *runtime->player()->classicPlayer();
            ClassicPlayer::ContextScope scope(classic, classic.clipSecurityContext(replacement));
            MovieScripts scripts { classic, clipPeerOf(classic, replacement, true) };
            ScriptObject* loader = scripts.make(kLoaderClass, "unloader", {});
            answers.push_back(scripts.textOf(scripts.call(kLoaderClass, 102, loader, { scripts.num(0) })));
        });
        afterFrames(70, [&] {
            resetsAfter = runtime->player()->moviesResetCount();
            replacement = rootOfMovieAt(runtime->player()->mainDisplayList()->getRoot(), "/movies/replacement.swf");
            EXPECT_EQ(runtime->player()->rootMovie(), courseMovie) << "the course's own movie stays";
            endRunAfter(4);
        });
    });
    ASSERT_TRUE(playCourse(copy.string() + "/", kRunFrames));
    s_loadTargets = nullptr;
    ASSERT_GT(replacedAt, 0);
    const images::Rgba replacedFrame = frame(replacedAt);
    keepForReview(replacedFrame, "classic-movie-level0-replaced");
    keepForReview(frame(lastFrame), "classic-movie-level0-unloaded");
    EXPECT_EQ(answers, (std::vector<std::string> { "true", "true", "true" }));

    // The new movie stands where the old one stood, in the same holder; the old movie and its level
    // are gone.
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(replacementParent, holder);
    EXPECT_TRUE(levelGone) << "the old movie's level";
    EXPECT_FALSE(oldMovieShown);
    // Its loader's listener heard the load with the new movie's root as the target.
    std::vector<std::string> heard;
    SObject* newRoot = nullptr;
    for (const auto& [event, target] : targets) {
        if (event == kOnLoadInit && target != nullptr && target != holder)
            newRoot = static_cast<SObject*>(target);
    }
    for (const auto& [event, target] : targets)
        if (target == newRoot)
            heard.push_back(event);
    EXPECT_EQ(heard, (std::vector<std::string> { kOnLoadStart, kOnLoadComplete, kOnLoadInit }));
    // It shows in the old movie's frame: its rectangle and band at the movie's corner, the old button,
    // bitmap and clip gone.
    EXPECT_TRUE(test::playNear(shown(replacedFrame, 50, 8), test::playRgb(kChildColour), 8));
    EXPECT_TRUE(test::playNear(shown(replacedFrame, 50, 30), test::playRgb(kChildBandColour), 8));
    EXPECT_FALSE(test::playNear(shown(replacedFrame, kButtonX + 10, kButtonY + 50), test::playRgb(kUp), 8));
    EXPECT_FALSE(test::playNear(shown(replacedFrame, kBitmapX + 8, kBitmapY + 8), test::playRgb(kQuarters[0]), 8));
    EXPECT_FALSE(test::playNear(shown(replacedFrame, kClipX + 30, kClipY + 40), test::playRgb(kClipColour), 8));
    for (const auto& [x, y] : { std::pair { 50.0, 8.0 }, std::pair { 90.0, 30.0 } })
        EXPECT_FALSE(test::playNear(at(replacedFrame, x, y), test::playRgb(kChildColour), 24)) << "the title bar";

    // Unloaded, the slide shows nothing there, and the course player was never reset.
    EXPECT_EQ(replacement, nullptr);
    EXPECT_EQ(resetsAfter, resetsBefore);
    const images::Rgba unloaded = frame(lastFrame);
    EXPECT_FALSE(test::playNear(shown(unloaded, 50, 8), test::playRgb(kChildColour), 8));
    EXPECT_FALSE(test::playNear(shown(unloaded, kButtonX + 10, kButtonY + 50), test::playRgb(kUp), 8));
    std::vector<std::string> paths;
    for (const test::HttpRequestSeen& request : server.requests())
        paths.push_back(request.target);
    EXPECT_EQ(paths, (std::vector<std::string> { "/movies/level.swf", "/movies/replacement.swf" }));
}

// A text field whose HTML text starts with an image file of a server (the loaded movie of 100 x 60),
// made by the scripts of a movie of another server that the course's movie loaded into level 5 (the
// course's own content shows no images of its fields' text): the image asks for its site's policy
// files first; once it is there, the field shows it at its left and the text flows on its right.
TEST_F(ClassicMoviePlayTest, AFieldsImageFileLoadsAndItsTextFlowsBesideIt)
{
    const std::filesystem::path copy = classicCourse();
    if (copy.empty())
        GTEST_SKIP() << "ffmpeg is not available";
    const std::vector<uint8_t> child = childMovie();
    test::LoopbackHttpServer server([&](const test::HttpRequestSeen&) {
        return test::HttpReply::make(
            200, std::string(child.begin(), child.end()), "Content-Type: application/x-shockwave-flash\r\n");
    });
    // The picture comes from another site (the loopback host by name), whose policy files the image
    // asks to be read first.
    test::LoopbackHttpServer pictures([&](const test::HttpRequestSeen& request) {
        if (request.target == "/crossdomain.xml")
            return test::HttpReply::make(200,
                "<cross-domain-policy><allow-access-from domain=\"*\"/></cross-domain-policy>",
                "Content-Type: text/x-cross-domain-policy\r\n");
        return test::HttpReply::make(
            200, std::string(child.begin(), child.end()), "Content-Type: application/x-shockwave-flash\r\n");
    });
    std::string pictureUrl = pictures.url("/movies/picture.swf");
    pictureUrl.replace(pictureUrl.find("127.0.0.1"), 9, "localhost");
    const std::string html = "<p><img src=\"" + pictureUrl
        + "\" hspace=\"0\" vspace=\"0\" checkPolicyFile=\"true\">Tapestry text that flows beside the picture</p>";

    // The field in the level's movie, below its rectangle; where the course's movie shows, as the level is.
    constexpr int32_t kX = 0, kY = 80, kWidth = 360, kHeight = 84;
    bool made = false;
    ScriptObject* field = nullptr;
    double textWidth = 0;
    whenTraced("classic: slide", [&] {
        afterFrames(20, [&] {
            inRunningMovie([&](MovieScripts& scripts) {
                ScriptObject* loader = scripts.make(kLoaderClass, "loader", {});
                scripts.call(kLoaderClass, 100, loader,
                    { scripts.text(server.url("/movies/level.swf").c_str()), scripts.num(5) });
            });
        });
        afterFrames(40, [&] {
            CTPlayer* player = runtime->player();
            ClassicPlayer& classic = *player->classicPlayer();
            void* level = classic.levelRoot(5);
            SecurityContext* context = level ? classic.clipSecurityContext(level) : nullptr;
            if (!context)
                return;
            ClassicPlayer::ContextScope scope(classic, context);
            MovieScripts scripts { classic, clipPeerOf(classic, level, true) };
            const ScriptAtom placed = scripts.call(kTextFieldClass, 200, scripts.timeline,
                { scripts.text("pictured"), scripts.num(40), scripts.num(kX), scripts.num(kY), scripts.num(kWidth),
                    scripts.num(kHeight) });
            ScriptObject* object = clipPeerOf(classic, placed.toScriptThread(), false);
            if (!object)
                return;
            scripts.call(kTextFieldClass, 0, object, {}, true);
            // background, its colour, multiline, word wrap and HTML, then the HTML text.
            scripts.call(kTextFieldClass, 36, object, { scripts.boolean(true) });
            scripts.call(kTextFieldClass, 8, object, { scripts.num(kFieldBackground) });
            scripts.call(kTextFieldClass, 42, object, { scripts.boolean(true) });
            scripts.call(kTextFieldClass, 38, object, { scripts.boolean(true) });
            scripts.call(kTextFieldClass, 32, object, { scripts.boolean(true) });
            scripts.call(kTextFieldClass, 20, object, { scripts.text(html.c_str()) });
            made = true;
            field = object;
        });
        afterFrames(70, [&] {
            ClassicPlayer& classic = *runtime->player()->classicPlayer();
            void* level = classic.levelRoot(5);
            if (field && level) {
                ClassicPlayer::ContextScope scope(classic, classic.clipSecurityContext(level));
                test::NativeCallHarness calls { classic };
                textWidth = scriptAtomToNumber(classic, calls.call(kTextFieldClass, 49, field, {}));
            }
            endRunAfter(2);
        });
    });
    ASSERT_TRUE(playCourse(copy.string() + "/", kRunFrames));
    ASSERT_TRUE(made) << "the level's movie or its field was not on the stage";
    const images::Rgba shownFrame = frame(lastFrame);
    keepForReview(shownFrame, "classic-movie-field-image");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/movies/level.swf");
    std::vector<std::string> targets;
    for (const test::HttpRequestSeen& request : pictures.requests())
        targets.push_back(request.target);
    EXPECT_EQ(targets, (std::vector<std::string> { "/crossdomain.xml", "/movies/picture.swf" }));

    // The picture in the field's left column, with its band.
    bool picture = false, band = false;
    for (double y = kY; y < kY + kHeight; y += 1) {
        picture |= test::playNear(shown(shownFrame, kX + 50, y), test::playRgb(kChildColour), 8);
        band |= test::playNear(shown(shownFrame, kX + 50, y), test::playRgb(kChildBandColour), 8);
    }
    EXPECT_TRUE(picture && band) << "the picture at the field's left";
    // The whole text is right of the picture: its ink starts just beyond the picture's edge and ends a
    // text width beyond it (in the movie's points, which the frame shows at three quarters; the
    // field's text width is in its own pixels, whatever the scale it shows at).
    double inkStart = kX + kWidth, inkEnd = 0;
    for (double x = kX; x < kX + kWidth; x += 0.5)
        for (double y = kY + 1; y < kY + kHeight - 1; y += 0.5) {
            const test::PlayRgb p = shown(shownFrame, x, y);
            if (p.r + p.g + p.b < 200) {
                inkStart = std::min(inkStart, x);
                inkEnd = x;
            }
        }
    ASSERT_GT(textWidth, 100);
    EXPECT_GE(inkStart, kX + kChildWidth - 2) << "the text starts beside the picture";
    EXPECT_LE(inkStart, kX + kChildWidth + 10) << "the text starts beside the picture";
    EXPECT_GE(inkEnd, kX + kChildWidth + textWidth - 8);
    EXPECT_LE(inkEnd, kX + kChildWidth + textWidth + 12);
}

} // namespace
} // namespace tapestry::classic_movie_play
