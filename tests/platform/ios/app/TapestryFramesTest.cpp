// The tapestry program run headless with --frames N --out DIR on a bundle whose root movie is
// generated with tools/movie: the frames it writes are PNG files of the stage, compared exactly with
// the goldens in tests/fixtures/app (a missing golden is written by the test, which then fails so
// that a person looks at it first; TAPESTRY_UPDATE_GOLDEN=1 rewrites them).
#include "tests/support/GoldenImage.h"
#include "tests/support/PngFile.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

using namespace moviefile;

constexpr int32_t kTwips = 64 * 20;

void defineSquare(TagList& tags, uint16_t id, uint32_t argb, int32_t side)
{
    TagBody body;
    body.u16(id).rect(SRECT { 0, side, 0, side });
    ShapeRecords records(body, 3);
    records.styles({ FillStyle::solid(argb) }, {});
    records.styleChange({ .moveTo = std::pair<int32_t, int32_t> { 0, 0 }, .fill0 = 1u });
    records.straightEdge(side, 0);
    records.straightEdge(0, side);
    records.straightEdge(-side, 0);
    records.straightEdge(0, -side);
    records.end();
    tags.tag(kDefineShape3, body, HeaderForm::Long);
}

std::vector<uint8_t> placeAt(uint16_t depth, uint16_t id, int32_t tx, int32_t ty, bool move)
{
    TagBody body;
    body.u8(move ? 0x05 : 0x06).u16(depth);
    if (!move)
        body.u16(id);
    MATRIX m;
    m.setFixedIdentity();
    m.tx = tx;
    m.ty = ty;
    body.matrix(m);
    return body.take();
}

// A 64 x 64 point stage on a blue-grey background: a red square that stays, and an orange one that
// moves right and down in each of four frames.
std::vector<uint8_t> makeMovie()
{
    MovieFile file(23, SRECT { 0, kTwips, 0, kTwips }, 12);
    TagList& tags = file.tags();
    tags.tag(kSetBackgroundColor, TagBody().u8(0x40).u8(0x60).u8(0x80).take());
    defineSquare(tags, 1, 0xffd02020, 400);
    defineSquare(tags, 2, 0xfff08000, 200);
    tags.tag(kPlaceObject2, placeAt(1, 1, 700, 700, false));
    tags.tag(kPlaceObject2, placeAt(2, 2, 40, 40, false));
    tags.showFrame();
    for (int32_t frame = 1; frame < 4; ++frame) {
        tags.tag(kPlaceObject2, placeAt(2, 0, 40 + 240 * frame, 40 + 100 * frame, true));
        tags.showFrame();
    }
    tags.end();
    return file.serialize();
}

// The program's exit status (or -1 when it could not run) and its standard error.
int runTapestry(const std::vector<std::string>& arguments, std::string& errors)
{
    std::filesystem::path errorFile = std::filesystem::temp_directory_path()
        / ("tapestry-frames-stderr-" + std::to_string(::getpid()));
    pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        std::vector<char*> argv;
        std::string program = TAPESTRY_PROGRAM;
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (!std::freopen(errorFile.c_str(), "w", stderr))
            ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    std::ifstream in(errorFile);
    errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::remove(errorFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TapestryFramesTest : public ::testing::Test {
protected:
    TapestryFramesTest()
    {
        root = std::filesystem::temp_directory_path() / ("tapestry-frames-test-" + std::to_string(::getpid()));
        bundle = root / "Frames.app";
        out = root / "out";
        std::filesystem::create_directories(bundle);
        std::vector<uint8_t> movie = makeMovie();
        std::ofstream(bundle / "Frames.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
        std::ofstream(bundle / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
    <key>CFBundleExecutable</key>
    <string>Frames</string>
    <key>CFBundleIdentifier</key>
    <string>org.tapestry.frames</string>
    <key>CTInitialWindowContent</key>
    <string>Frames.swf</string>
    <key>CTNamespaceURI</key>
    <string>urn:tapestry:application/23.0</string>
    <key>renderMode</key>
    <string>cpu</string>
</dict>
</plist>
)";
    }
    ~TapestryFramesTest() override { std::filesystem::remove_all(root); }

    std::filesystem::path root;
    std::filesystem::path bundle;
    std::filesystem::path out;
};

TEST_F(TapestryFramesTest, WritesTheFirstFramesOfTheStageAsPngFiles)
{
    std::string errors;
    ASSERT_EQ(runTapestry({ "--headless", "--phone", "--frames", "3", "--out", out.string(), bundle.string() }, errors),
        0)
        << errors;
    EXPECT_EQ(errors, "");
    std::vector<testing::RgbaImage> frames;
    for (int32_t frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        testing::RgbaImage image;
        ASSERT_TRUE(testing::readPng((out / ("frame-" + std::to_string(frame) + ".png")).string(), image));
        // The stage is the movie's 64 x 64 points at the phone's scale.
        EXPECT_EQ(image.width, image.height);
        EXPECT_GE(image.width, 64);
        // The movie's background colour shows in the corner.
        ASSERT_GE(image.pixels.size(), 4u);
        EXPECT_EQ(image.pixels[0], 0x40);
        EXPECT_EQ(image.pixels[1], 0x60);
        EXPECT_EQ(image.pixels[2], 0x80);
        testing::compareWithGolden(TAPESTRY_APP_FIXTURES, "tapestry_frame_" + std::to_string(frame), image);
        frames.push_back(std::move(image));
    }
    // The orange square moves from frame to frame.
    EXPECT_NE(frames[0].pixels, frames[1].pixels);
    EXPECT_NE(frames[1].pixels, frames[2].pixels);
    EXPECT_FALSE(std::filesystem::exists(out / "frame-4.png"));
}

TEST_F(TapestryFramesTest, ALoopBackToTheFirstFrameRepaintsWhatTheMovedShapeLeft)
{
    std::string errors;
    ASSERT_EQ(runTapestry({ "--headless", "--phone", "--frames", "5", "--out", out.string(), bundle.string() }, errors),
        0)
        << errors;
    testing::RgbaImage first;
    testing::RgbaImage again;
    ASSERT_TRUE(testing::readPng((out / "frame-1.png").string(), first));
    ASSERT_TRUE(testing::readPng((out / "frame-5.png").string(), again));
    // The timeline replays from its start after its fourth frame: the stage looks as it did first.
    EXPECT_TRUE(first.pixels == again.pixels);
}

TEST_F(TapestryFramesTest, BadFrameOptionsEndWithOneLineAndStatus1)
{
    std::filesystem::create_directories(root);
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
        { { "--frames", "3", "--out", (root / "file").string() }, "tapestry: cannot make the folder " },
        { { "--frames", "3", "--out", (root / "file" / "below").string() }, "tapestry: cannot make the folder " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        std::vector<std::string> arguments = { "--headless" };
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back(bundle.string());
        std::string errors;
        EXPECT_EQ(runTapestry(arguments, errors), 1);
        EXPECT_EQ(errors.rfind(c.message, 0), 0u) << errors;
        EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
    }
    EXPECT_FALSE(std::filesystem::exists(out / "frame-1.png"));
}

} // namespace
} // namespace tapestry
