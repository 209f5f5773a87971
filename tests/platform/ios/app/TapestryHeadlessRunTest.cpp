// The program's headless run with its tap script, WAV sink and statement log: a bad script ends with
// one line and status 2 (the script's own problems) or 1 (options that cannot go together); the
// sample course played by script writes its frames and a WAV file that python3's wave module reads;
// launched for tracking, the statement it sends as it starts is logged; drawn by the GPU renderer,
// the sample course's frame and the default bundle look as the software frames inside what they
// draw.
#include "tests/support/GoldenImage.h"
#include "tests/support/GzipFiles.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

class TapestryHeadlessRunTest : public ::testing::Test {
protected:
    TapestryHeadlessRunTest()
    {
        root = std::filesystem::temp_directory_path() / ("tapestry-headless-run-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
    }
    ~TapestryHeadlessRunTest() override { std::filesystem::remove_all(root); }

    std::string write(const std::string& name, const std::string& text)
    {
        std::ofstream(root / name, std::ios::binary) << text;
        return (root / name).string();
    }

    std::filesystem::path root;
};

TEST_F(TapestryHeadlessRunTest, AScriptThatCannotBeUsedEndsWithOneLineAndStatus2)
{
    const std::string frames = (root / "frames").string();
    const struct {
        std::string script;
        std::string error;
    } cases[] = {
        { write("unknown.txt", "tap 5 10 10\npress 6 10 10\n"),
            "unknown.txt: line 2: unknown command \"press\" (a line is \"tap FRAME X Y\", \"drag FRAME X1 Y1 X2 Y2 "
            "STEPS\", \"type FRAME TEXT\", \"key FRAME NAME\" or \"alert FRAME BUTTON\")" },
        { write("late.txt", "tap 30 10 10\n"),
            "late.txt: line 1: the frame \"30\" is not a whole number from 1 to 29 (the finger comes up after "
            "the next frame, and the run writes 30)" },
        { write("outside.txt", "tap 3 -0.5 10\n"), "outside.txt: line 1: the point (-0.5, 10) is outside the frame" },
        { (root / "missing.txt").string(), "missing.txt: cannot read the tap script: No such file or directory" },
        { root.string(), ": the tap script is not a regular file" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::string errors;
        EXPECT_EQ(testing::runProgram(TAPESTRY_PROGRAM,
                      { "--headless", "--frames", "30", "--out", frames, "--script", c.script }, errors),
            2);
        EXPECT_EQ(errors.rfind("tapestry: ", 0), 0u) << errors;
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
    }
    EXPECT_FALSE(std::filesystem::exists(root / "frames" / "frame-1.png")) << "nothing runs";
}

TEST_F(TapestryHeadlessRunTest, OptionsThatCannotGoTogetherEndWithStatus1)
{
    const std::string script = write("taps.txt", "tap 1 10 10\n");
    const std::string frames = (root / "frames").string();
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        { { "--headless", "--script", script },
            "tapestry: --script needs --headless and --frames N --out DIR: taps come after frames\n" },
        { { "--frames", "2", "--out", frames, "--script", script },
            "tapestry: --script needs --headless and --frames N --out DIR: taps come after frames\n" },
        { { "--wav", (root / "s.wav").string() },
            "tapestry: --wav needs --headless (a run in a window plays its sound)\n" },
        { { "--headless", "--script" }, "tapestry: --script needs a file\n" },
        { { "--headless", "--wav", "" }, "tapestry: --wav needs a file\n" },
        { { "--headless", "--statements" }, "tapestry: --statements needs a file\n" },
        { { "--headless", "--wav", "/nonexistent/folder/s.wav" },
            "tapestry: cannot write the sound file /nonexistent/folder/s.wav: No such file or directory\n" },
        { { "--headless", "--statements", "/nonexistent/folder/s.jsonl" },
            "tapestry: cannot write the statement log /nonexistent/folder/s.jsonl: No such file or directory\n" },
    };
    for (const auto& c : cases) {
        std::string errors;
        EXPECT_EQ(testing::runProgram(TAPESTRY_PROGRAM, c.arguments, errors), 1) << c.error;
        EXPECT_EQ(errors, c.error);
    }
}

// What python3's wave module reads of a file: "channels width rate frames", and whether any sample
// is not silence.
std::string waveSummary(const std::string& path)
{
    const std::string command = "python3 -c \"import sys, wave\n"
                                "w = wave.open(sys.argv[1])\n"
                                "n = w.getnframes()\n"
                                "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), n,"
                                " any(w.readframes(n)))\" '"
        + path + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        for (int c; (c = std::fgetc(pipe)) != EOF;)
            out.push_back(char(c));
        pclose(pipe);
    }
    return out;
}

// The program's GPU frame against its software frame inside what they draw: a pixel is compared
// when no pixel within one device pixel of it differs from it by more than 3 levels in a channel in
// the software frame (edges, which anti-aliasing draws differently, and ramps steeper than 3 levels a
// pixel are left out: the latter are checked where they lie). Answers the pixels off by more than 2
// levels. The edge test is dear under the sanitizers, so it is made for every pixel that differs and,
// for the share of pixels the rule compares, on every fourth row only (`sampled` of them there,
// `compared` of those).
struct InteriorComparison {
    int64_t different = 0;
    int64_t sampled = 0;
    int64_t compared = 0;
    int32_t firstX = -1, firstY = -1;
};

const uint8_t* framePixel(const images::Rgba& image, int32_t x, int32_t y)
{
    return &image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4];
}

int32_t channelDistance(const uint8_t* a, const uint8_t* b)
{
    int32_t worst = 0;
    for (int32_t c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(int32_t { a[c] } - int32_t { b[c] }));
    return worst;
}

// A rectangle [x0, x1) x [y0, y1) of device pixels.
struct PixelArea {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool holds(int32_t x, int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

InteriorComparison compareInteriors(
    const images::Rgba& cpu, const images::Rgba& gpu, const std::vector<PixelArea>& leftOut = {})
{
    InteriorComparison result;
    for (int32_t y = 1; y + 1 < cpu.height; ++y) {
        const bool counted = y % 4 == 0;
        for (int32_t x = 1; x + 1 < cpu.width; ++x) {
            const uint8_t* p = framePixel(cpu, x, y);
            const bool differs = channelDistance(p, framePixel(gpu, x, y)) > 2;
            if (!differs && !counted)
                continue;
            if (std::any_of(leftOut.begin(), leftOut.end(), [&](const PixelArea& a) { return a.holds(x, y); }))
                continue;
            bool edge = false;
            for (int32_t dy = -1; dy <= 1 && !edge; ++dy)
                for (int32_t dx = -1; dx <= 1 && !edge; ++dx)
                    edge = channelDistance(p, framePixel(cpu, x + dx, y + dy)) > 3;
            if (counted) {
                ++result.sampled;
                result.compared += edge ? 0 : 1;
            }
            if (differs && !edge && result.different++ == 0) {
                result.firstX = x;
                result.firstY = y;
            }
        }
    }
    return result;
}

// The pixels off by more than 2 levels inside a rectangle [x0, x1) x [y0, y1): their count and the
// first few as "x,y" (empty when there are none).
std::string differencesIn(
    const images::Rgba& cpu, const images::Rgba& gpu, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    int32_t count = 0;
    std::string first;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            if (channelDistance(framePixel(cpu, x, y), framePixel(gpu, x, y)) > 2 && ++count <= 8)
                first += " " + std::to_string(x) + "," + std::to_string(y);
        }
    }
    return count ? std::to_string(count) + " off:" + first : std::string();
}

// The runs that play a course are suites of their own: under the sanitizers each takes a while.
class TapestryScriptedRunTest : public TapestryHeadlessRunTest { };
class TapestryStatementRunTest : public TapestryHeadlessRunTest { };
class TapestryGpuCourseRunTest : public TapestryHeadlessRunTest {
protected:
    // The sample course played `frames` frames under --render cpu and --render gpu, into root/cpu
    // and root/gpu.
    void playBothWays(const char* frames)
    {
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        for (const char* render : { "cpu", "gpu" }) {
            std::string errors;
            const int status = testing::runProgram(TAPESTRY_PROGRAM,
                { "--headless", "--render", render, "--frames", frames, "--out", (root / render).string(), "--open",
                    std::string("brttapestry://?path=") + TAPESTRY_SAMPLE_COURSE },
                errors);
            ASSERT_EQ(status, 0) << render << ": " << errors;
        }
        ::unsetenv("XDG_DATA_HOME");
    }

    // Inside the shapes, pictures and text of the frame both runs wrote the two renderers agree
    // within 2 levels, and so does the seek bar's elapsed gradient at frame 40 (the elapsed bar's
    // length follows the clock, so only the part both frames show).
    void expectInteriorsAgree(const std::string& frame)
    {
        // The elapsed bar (rows 1480 to 1497) ends where the course's clock stood when each run drew
        // the frame: between the two ends the frames differ by their times, not their drawing. So may
        // the clocks beside it (compared at frame 10, before the slide's time runs).
        auto elapsedEnd = [](const images::Rgba& image) {
            int32_t x = 700;
            while (x < image.width && framePixel(image, x, 1488)[0] < 10 && framePixel(image, x, 1488)[2] > 150)
                ++x;
            return x;
        };
        SCOPED_TRACE(frame);
        images::Rgba cpuFrame, gpuFrame;
        ASSERT_TRUE(testing::readPngFile(root / "cpu" / frame, cpuFrame));
        ASSERT_TRUE(testing::readPngFile(root / "gpu" / frame, gpuFrame));
        ASSERT_EQ(gpuFrame.width, cpuFrame.width);
        ASSERT_EQ(gpuFrame.height, cpuFrame.height);
        const int32_t cpuEnd = elapsedEnd(cpuFrame);
        const int32_t gpuEnd = elapsedEnd(gpuFrame);
        std::vector<PixelArea> timed { { std::min(cpuEnd, gpuEnd) - 12, 1474, std::max(cpuEnd, gpuEnd) + 12, 1504 } };
        if (frame != "frame-10.png") {
            timed.push_back({ 600, 1440, 690, 1520 });
            timed.push_back({ 1400, 1440, 1500, 1520 });
        }
        const InteriorComparison inside = compareInteriors(cpuFrame, gpuFrame, timed);
        EXPECT_EQ(inside.different, 0) << "of " << inside.compared << ", the first at " << inside.firstX << ","
                                       << inside.firstY;
        EXPECT_GT(inside.compared, inside.sampled * 9 / 10);
        if (frame != "frame-40.png")
            return;
        // Its gradient (about 4 levels a row in blue) from the track's start to where the shorter
        // of the two ends in its middle row, a row in from its top and bottom and clear of its
        // rounded end (a radius of 9 pixels).
        const int32_t end = std::min(cpuEnd, gpuEnd);
        ASSERT_GT(end, 800) << "the elapsed bar shows at frame 40";
        EXPECT_EQ(differencesIn(cpuFrame, gpuFrame, 702, 1481, end - 10, 1497), "");
    }
};
// The later frame's run is a suite of its own: under the sanitizers the two runs take a while.
class TapestryGpuCourseLaterFrameTest : public TapestryGpuCourseRunTest { };
class TapestryServerDialogRunTest : public TapestryHeadlessRunTest { };

// A copy of the sample course that starts at its narration slide, played by script: the frames and
// the sound, with the narration in it, are written, and the scripted tap on the frame's Next button
// takes the course on to the next slide. The tap comes a second into the narration and the run ends
// soon after: its frames are dear under the sanitizers, and the narration's whole tone is the course
// play tests' to check.
TEST_F(TapestryScriptedRunTest, TheSampleCoursePlayedByScriptWritesItsFramesAndSound)
{
    const std::filesystem::path course = root / "course";
    std::filesystem::copy(TAPESTRY_SAMPLE_COURSE, course, std::filesystem::copy_options::recursive);
    {
        const std::filesystem::path data = course / "sample_content" / "course.xml.gz";
        std::string text = testing::readGzipFile(data);
        const std::string entry = "entrypoint=\"scene1.s1\"";
        const size_t at = text.find(entry);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, entry.size(), "entrypoint=\"scene1.s4\"");
        ASSERT_TRUE(testing::writeGzipFile(data, text));
    }
    // The script's points are the frames' pixels: the Next button's stage point (975, 744) is the
    // pixel (1950, 1488) of the 2048 x 1536 frames, whatever the window's shape.
    const std::string script = write("next.txt", "# Next while the narration plays\ntap 30 1950 1488\n");
    const std::string wav = (root / "sound.wav").string();
    // The program's data folders start empty, so the course is read from its folder.
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    std::string errors;
    int status = testing::runProgram(TAPESTRY_PROGRAM,
        { "--headless", "--frames", "40", "--out", (root / "frames").string(), "--script", script, "--wav", wav,
            "--open", "brttapestry://?path=" + course.string() + "/" },
        errors);
    ::unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(status, 0) << errors;
    EXPECT_TRUE(std::filesystem::exists(root / "frames" / "frame-40.png"));
    EXPECT_NE(errors.find("tapestry: course: narration slide starts\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("tapestry: course: WAITING SLIDE READY: scene1.s5\n"), std::string::npos)
        << "the tap takes the course on\n"
        << errors;
    // 40 frames at 30 a second: 1.33 s, mixed in buffers of 1,024 sample frames from the first.
    const std::string sound = waveSummary(wav);
    std::istringstream words(sound);
    int channels = 0, width = 0, rate = 0;
    long frames = 0;
    std::string heard;
    words >> channels >> width >> rate >> frames >> heard;
    EXPECT_EQ(channels, 2) << sound;
    EXPECT_EQ(width, 2) << sound;
    EXPECT_EQ(rate, 44100) << sound;
    EXPECT_EQ(frames % 1024, 0) << sound;
    EXPECT_NEAR(double(frames) / 44100, 40 / 30.0, 0.2) << sound;
    EXPECT_EQ(heard, "True") << "the narration is heard";
}

// A course folder opened by its path holds its files to the course data limit and inside itself: a
// data file past 16 MB (a course of very many slides) and a data file that is a link to a file outside
// the folder each end in the load's error, with the reason in the trace, and nothing of them is read.
TEST_F(TapestryScriptedRunTest, ACourseFoldersDataPastTheLimitOrOutsideTheFolderEndsInTheLoadsError)
{
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path& data)> spoil;
        const char* traced;
    } cases[] = {
        { "a data file of 17 MB",
            [](const std::filesystem::path& data) {
                std::ofstream(data, std::ios::binary | std::ios::app) << "<!--" << std::string(17 << 20, 's') << "-->";
            },
            "tapestry: course: ERROR: Cannot load the file sample_content/course.xml.gz: the body is larger than "
            "16777216 bytes" },
        { "a data file that links out of the folder",
            [this](const std::filesystem::path& data) {
                std::filesystem::rename(data, root / "outside.xml");
                std::filesystem::create_symlink(root / "outside.xml", data);
            },
            "tapestry: course: ERROR: The course file sample_content/course.xml.gz leads outside the course folder: "
            "refused" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path course = root / "course";
        std::filesystem::remove_all(course);
        std::filesystem::remove_all(root / "data");
        std::filesystem::copy(TAPESTRY_SAMPLE_COURSE, course, std::filesystem::copy_options::recursive);
        c.spoil(course / "sample_content" / "course.xml.gz");
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        std::string errors;
        int status = testing::runProgram(TAPESTRY_PROGRAM,
            { "--headless", "--frames", "10", "--out", (root / "frames").string(), "--open",
                "brttapestry://?path=" + course.string() + "/" },
            errors);
        ::unsetenv("XDG_DATA_HOME");
        ASSERT_EQ(status, 0) << errors;
        EXPECT_NE(errors.find(c.traced), std::string::npos) << errors;
        EXPECT_NE(errors.find("tapestry: alert: Unable to connect to the server"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("SLIDE READY"), std::string::npos) << "the course does not play\n" << errors;
    }
}

// The sample course launched for xAPI tracking (a copy with the activity definitions of its course),
// its record store's port closed: the statement the course sends as it starts is in the log, although
// the store never answers it.
TEST_F(TapestryStatementRunTest, TheStatementLogHoldsTheStatementsAsTheyLeave)
{
    const std::filesystem::path course = root / "course";
    std::filesystem::copy(TAPESTRY_SAMPLE_COURSE, course, std::filesystem::copy_options::recursive);
    write("course/tincan.xml",
        "<tincan xmlns='http://projecttincan.com/tincan.xsd'><activities><activity id='http://tapestry-sample' "
        "type='http://adlnet.gov/expapi/activities/course'><name lang='und'>Sample</name></activity></activities>"
        "</tincan>\n");
    const std::string statements = (root / "statements.jsonl").string();
    const std::string launch = "brttapestry://?path=" + course.string()
        + "/&tincan=true&endpoint=https://127.0.0.1:9/xapi/&actor=%7B%22name%22%3A%22Learner%22%2C%22mbox%22%3A%22"
          "mailto%3Alearner%40example.com%22%7D";
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    std::string errors;
    int status = testing::runProgram(TAPESTRY_PROGRAM,
        { "--headless", "--frames", "60", "--out", (root / "frames").string(), "--statements", statements, "--open",
            launch },
        errors);
    ::unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(status, 0) << errors;
    std::ifstream in(statements);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u) << "one request at a time: the first never gets its answer\n" << errors;
    EXPECT_EQ(lines[0].front(), '{') << lines[0];
    // Members of a script object come out in the order of its property table, which varies with addresses.
    const size_t verb = lines[0].find("\"verb\":{");
    ASSERT_NE(verb, std::string::npos) << lines[0];
    const std::string verbObject = lines[0].substr(verb, lines[0].find('}', lines[0].find('}', verb) + 1) - verb);
    EXPECT_NE(verbObject.find("\"id\":\"http://adlnet.gov/expapi/verbs/attempted\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"mbox\":\"mailto:learner@example.com\""), std::string::npos) << lines[0];
}

// A tracked course whose reporting cannot start (a copy of the sample course without its activity
// definitions, so their load fails for good as the course starts) shows the server dialog, which the
// headless run closes with its first button: the course is taken down and the run goes on to its last frame (the
// teardown used to spin for ever, emptying a container that kept its children).
TEST_F(TapestryServerDialogRunTest, ACourseClosedByItsServerDialogLetsTheRunEnd)
{
    const std::filesystem::path course = root / "course";
    std::filesystem::copy(TAPESTRY_SAMPLE_COURSE, course, std::filesystem::copy_options::recursive);
    std::filesystem::remove(course / "tincan.xml");
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    std::string errors;
    int status = testing::runProgram(TAPESTRY_PROGRAM,
        { "--headless", "--frames", "60", "--out", (root / "frames").string(), "--open",
            "brttapestry://?path=" + course.string() + "/&tincan=true&endpoint=https://127.0.0.1:9/xapi/" },
        errors);
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(status, 0) << errors;
    EXPECT_NE(errors.find("tapestry: alert: Unable to connect to the server: "), std::string::npos) << errors;
    EXPECT_NE(errors.find("tapestry: course: BUTTON CLICKED: 0 : 8\n"), std::string::npos) << errors;
    EXPECT_TRUE(std::filesystem::exists(root / "frames" / "frame-60.png"));
    // The course data's load ends after the course is gone: nothing is built from it.
    EXPECT_EQ(errors.find("TypeError"), std::string::npos) << errors;
}

// The sample course's frame composes its background (slide, top bar, side bar and bottom bar
// pictures) into one bitmap shown at half scale, one bitmap pixel on a device pixel: under --render
// gpu it shows in the frame's bars and the slide's margin as under --render cpu, and the seek bar's
// elapsed bar stays inside its mask. The device-font texts of the slide's title and the bottom bar's
// clocks show as under --render cpu (the top bar's title and the buttons' labels carry a drop
// shadow, whose offset the GPU takes in whole pixels). Inside the shapes, pictures and text of
// frame 10 the two renderers agree within 2 levels.
TEST_F(TapestryGpuCourseRunTest, TheFramesBackgroundAndDeviceTextShowUnderTheGpuRenderer)
{
    playBothWays("10");
    if (HasFatalFailure())
        return;
    images::Rgba cpu, gpu;
    ASSERT_TRUE(testing::readPngFile(root / "cpu" / "frame-10.png", cpu));
    ASSERT_TRUE(testing::readPngFile(root / "gpu" / "frame-10.png", gpu));
    ASSERT_EQ(cpu.width, 2048);
    ASSERT_EQ(cpu.height, 1536);
    ASSERT_EQ(gpu.width, cpu.width);
    ASSERT_EQ(gpu.height, cpu.height);
    auto pixel = [](const images::Rgba& image, int32_t x, int32_t y) {
        return &image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4];
    };
    // Device-pixel areas the background alone draws: the top bar right of the title, the side bar
    // below its tab, the slide's right margin, the bottom bar between the clock and Back.
    struct Area {
        const char* name;
        int32_t x0, y0, x1, y1;
    };
    const Area areas[] = {
        { "top bar", 1300, 8, 1900, 80 },
        { "side bar", 20, 200, 380, 1380 },
        { "slide margin", 1900, 200, 2030, 1380 },
        { "bottom bar", 1500, 1440, 1650, 1520 },
        // The pause button and the bar left of the seek bar's track, where the elapsed bar's part
        // outside its mask would show.
        { "bottom bar left of the seek bar", 240, 1455, 590, 1505 },
        // Device-font text through the run cache.
        { "the slide's title", 680, 300, 1400, 390 },
        { "the elapsed time", 600, 1440, 670, 1520 },
        { "the time left", 1420, 1440, 1500, 1520 },
    };
    for (const Area& area : areas) {
        SCOPED_TRACE(area.name);
        int32_t different = 0, compared = 0;
        for (int32_t y = area.y0; y < area.y1; y += 4) {
            for (int32_t x = area.x0; x < area.x1; x += 4) {
                ++compared;
                for (int32_t c = 0; c < 3; ++c) {
                    if (std::abs(int32_t { pixel(gpu, x, y)[c] } - int32_t { pixel(cpu, x, y)[c] }) > 2) {
                        ++different;
                        break;
                    }
                }
            }
        }
        EXPECT_EQ(different, 0) << "of " << compared;
    }
    // The top bar's title, a device-font field in a sprite cached for its drop shadow, shows its
    // letters (the shadow's offset is whole pixels on the GPU, so the edges are not compared).
    {
        int32_t cpuLetters = 0, gpuLetters = 0;
        for (int32_t y = 10; y < 70; ++y) {
            for (int32_t x = 780; x < 1270; ++x) {
                cpuLetters += pixel(cpu, x, y)[1] > 150 ? 1 : 0;
                gpuLetters += pixel(gpu, x, y)[1] > 150 ? 1 : 0;
            }
        }
        EXPECT_GT(cpuLetters, 2000);
        EXPECT_NEAR(gpuLetters, cpuLetters, cpuLetters / 20);
    }
    // The side bar is the side bar picture's dark grey, not the slide's light one stretched over it.
    EXPECT_LT(pixel(gpu, 100, 300)[0], 80);
    EXPECT_GT(pixel(gpu, 1000, 1000)[0], 150);

    expectInteriorsAgree("frame-10.png");
}

// Frame 40 of the same runs: inside the shapes, pictures and text (but the clocks, which follow
// each run's time) and along the elapsed bar's gradient up to the shorter of the two bars.
TEST_F(TapestryGpuCourseLaterFrameTest, InsideWhatTheyDrawTheRenderersAgreeAtALaterFrame)
{
    playBothWays("40");
    if (HasFatalFailure())
        return;
    expectInteriorsAgree("frame-40.png");
}

// The default Sample.app (its title's letters, shapes, a moving square and a gradient box) under
// --render gpu beside --render cpu: inside what it draws, and across its gradient box (about 4 levels
// a pixel), within 2 levels.
TEST_F(TapestryGpuCourseRunTest, TheSampleBundlesShapesTextAndGradientMatchTheSoftwareRaster)
{
    for (const char* render : { "cpu", "gpu" }) {
        std::string errors;
        const int status = testing::runProgram(TAPESTRY_PROGRAM,
            { "--headless", "--render", render, "--frames", "30", "--out", (root / render).string() }, errors);
        ASSERT_EQ(status, 0) << render << ": " << errors;
    }
    images::Rgba cpu, gpu;
    ASSERT_TRUE(testing::readPngFile(root / "cpu" / "frame-30.png", cpu));
    ASSERT_TRUE(testing::readPngFile(root / "gpu" / "frame-30.png", gpu));
    ASSERT_EQ(cpu.width, 640);
    ASSERT_EQ(cpu.height, 480);
    ASSERT_EQ(gpu.width, cpu.width);
    ASSERT_EQ(gpu.height, cpu.height);
    const InteriorComparison inside = compareInteriors(cpu, gpu);
    EXPECT_EQ(inside.different, 0) << "of " << inside.compared << ", the first at " << inside.firstX << ","
                                   << inside.firstY;
    EXPECT_GT(inside.compared, inside.sampled * 9 / 10);
    // The gradient box (380, 180) to (580, 300), two pixels in from its edges.
    EXPECT_LT(framePixel(cpu, 384, 240)[0], 100) << "the box's blue end";
    EXPECT_EQ(differencesIn(cpu, gpu, 382, 182, 578, 298), "");
}

// The script's other lines and the course folder given as it is: runs of the sample courses whose
// points are pixels of the 2048 x 1536 frames (a stage point times 2). Each run has a data folder of
// its own.
class TapestryScriptLinesRunTest : public TapestryHeadlessRunTest {
protected:
    int run(std::vector<std::string> arguments, std::string& errors)
    {
        const std::filesystem::path data = root / ("data-" + std::to_string(++runs));
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        arguments.insert(arguments.begin(), { "--headless", "--out", (root / "frames").string() });
        const int status = testing::runProgram(TAPESTRY_PROGRAM, arguments, errors);
        ::unsetenv("XDG_DATA_HOME");
        return status;
    }
    int runs = 0;
};

TEST_F(TapestryScriptLinesRunTest, OpenTakesACourseFolderOrItsFileUrlAndNamesTheFormsOtherwise)
{
    const std::string folder = std::string(TAPESTRY_SAMPLE_COURSE);
    for (const std::string& given : { folder, folder.substr(0, folder.size() - 1), "file://" + folder }) {
        SCOPED_TRACE(given);
        std::string errors;
        ASSERT_EQ(run({ "--frames", "20", "--open", given }, errors), 0) << errors;
        EXPECT_NE(errors.find("tapestry: course: brttapestry://?path=" + folder + "\n"), std::string::npos) << errors;
        EXPECT_NE(errors.find("tapestry: course: DATA FOLDER: sample_content\n"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("No lesson data exists"), std::string::npos) << errors;
    }
    for (const std::string& given : { (root / "nowhere").string(), std::string("nowhere"), "file://" + folder + "x" }) {
        std::string errors;
        EXPECT_EQ(run({ "--frames", "2", "--open", given }, errors), 1) << given;
        EXPECT_EQ(errors,
            "tapestry: --open " + given
                + ": neither a URL like \"brttapestry://?path=/some/folder/course/\" nor an existing course folder (a "
                  "path or a file:// URL of the folder that holds the course's meta.xml)\n");
    }
}

// The quiz answered right by script: Next, the right choice and Next, both matching items dragged
// onto their partners, and Next.
TEST_F(TapestryScriptLinesRunTest, TheQuizIsAnsweredWithTapsAndDragsInFramePixels)
{
    const std::string script = write("quiz.txt",
        "tap 60 1950 1488\n"
        "tap 120 866 767.5\n"
        "tap 135 1950 1488\n"
        "drag 180 1568 617.5 866 617.5 8\n"
        "drag 220 1568 767.5 866 767.5 8\n"
        "tap 270 1950 1488\n");
    std::string errors;
    ASSERT_EQ(run({ "--frames", "320", "--script", script, "--open", TAPESTRY_QUIZ_COURSE }, errors), 0) << errors;
    size_t after = 0;
    for (const char* line :
        { "quiz: intro", "quiz: choice", "quiz: q1 correct", "quiz: matching", "quiz: q2 correct", "quiz: result" }) {
        after = errors.find(std::string("tapestry: course: ") + line + "\n", after);
        ASSERT_NE(after, std::string::npos) << line << "\n" << errors;
    }
}

// A copy of the sample course that starts at its answers slide and traces, on Next, whether the text
// field's variable holds "Ada Lovelace": the field tapped (its caret at the end of "Ada"), three
// Backspaces, the name typed, Enter and Next.
TEST_F(TapestryScriptLinesRunTest, KeysAndTypingReachATextField)
{
    const std::filesystem::path course = root / "course";
    std::filesystem::copy(TAPESTRY_SAMPLE_COURSE, course, std::filesystem::copy_options::recursive);
    {
        const std::filesystem::path data = course / "sample_content" / "course.xml.gz";
        std::string text = testing::readGzipFile(data);
        const auto replace = [&](const std::string& from, const std::string& to) {
            const size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        };
        ASSERT_NO_FATAL_FAILURE(replace("entrypoint=\"scene1.s1\"", "entrypoint=\"scene1.s3\""));
        const std::string toSlide4 = "<gotoplay window=\"_frame\" wndtype=\"normal\"><objref type=\"string\" "
                                     "value=\"_player.scene1.s4\"/></gotoplay>";
        ASSERT_NO_FATAL_FAILURE(replace(toSlide4,
            "<if_action><condition><compare operator=\"eq\" valuea=\"_currentSlide.name.answer\" typea=\"var\" "
            "valueb=\"Ada Lovelace\" typeb=\"string\"/></condition><then_actions><debug_trace message=\"typed: Ada "
            "Lovelace\"/></then_actions></if_action>"
                + toSlide4));
        ASSERT_TRUE(testing::writeGzipFile(data, text));
    }
    const std::string script = write("type.txt",
        "tap 30 698 707.5\n"
        "key 32 Backspace\nkey 33 Backspace\nkey 34 Backspace\n"
        "type 36 Ada Lovelace\n"
        "key 38 Enter\n"
        "tap 40 1950 1488\n");
    std::string errors;
    ASSERT_EQ(run({ "--frames", "60", "--script", script, "--open", course.string() }, errors), 0) << errors;
    EXPECT_NE(errors.find("tapestry: course: typed: Ada Lovelace\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("tapestry: course: WAITING SLIDE READY: scene1.s4\n"), std::string::npos) << errors;
}

// A course folder that does not exist: the alert "Cannot Download Content" ("Learn More", "OK") is
// answered with its first button without a script, which tries to open the help page; an alert line
// presses "OK", and nothing is opened.
TEST_F(TapestryScriptLinesRunTest, AlertsAreAnsweredFromTheScriptElseWithTheirFirstButton)
{
    const std::string missing = "brttapestry://?path=" + (root / "nope").string() + "/";
    const std::string alert = "tapestry: alert: Cannot Download Content: ";
    std::string errors;
    ASSERT_EQ(run({ "--frames", "40", "--open", missing }, errors), 0) << errors;
    EXPECT_NE(errors.find(alert), std::string::npos) << errors;
    EXPECT_NE(errors.find("tapestry: alert answered: Learn More\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("cannot-download-content was not opened"), std::string::npos) << errors;

    ASSERT_EQ(run({ "--frames", "40", "--script", write("alert.txt", "alert 20 1\n"), "--open", missing }, errors), 0)
        << errors;
    EXPECT_NE(errors.find(alert), std::string::npos) << errors;
    EXPECT_NE(errors.find("tapestry: alert answered: OK\n"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("was not opened"), std::string::npos) << errors;
}

// The sample course launched for xAPI against a record store that does not answer (nothing listens
// on the port): "Unable to connect to the server" waits for the script's answers, Retry sends again
// and fails again, Close takes the learner back to the library, and only then.
TEST_F(TapestryScriptLinesRunTest, AStoreThatCannotBeReachedWaitsForRetryOrClose)
{
    const std::string launch = "brttapestry://?path=" + std::string(TAPESTRY_SAMPLE_COURSE)
        + "&tincan=true&endpoint=https://127.0.0.1:9/xapi/&auth=Basic%20eDp5"
          "&actor={\"objectType\":\"Agent\",\"mbox\":\"mailto:a@example.org\"}";
    std::string errors;
    ASSERT_EQ(run({ "--frames", "100", "--script", write("store.txt", "alert 50 1\nalert 80 0\n"), "--open", launch },
                  errors),
        0)
        << errors;
    const std::string alert = "tapestry: alert: Unable to connect to the server: ";
    size_t after = 0;
    for (const std::string& line :
        { alert, std::string("tapestry: alert answered: Retry\n"), std::string("tapestry: course: Error Closed: 1\n"),
            alert, std::string("tapestry: alert answered: Close\n"), std::string("tapestry: course: Error Closed: 0\n"),
            std::string("tapestry: course: Show Course Explorer\n") }) {
        after = errors.find(line, after);
        ASSERT_NE(after, std::string::npos) << line << "\n" << errors;
    }
    EXPECT_GT(errors.find("Show Course Explorer"), errors.find("alert answered: Close")) << errors;
    // One dialog for each of the two alerts: the course's own files (its activity definitions among
    // them) load, so only the store's request fails, and one press closes one dialog.
    const auto count = [&errors](const std::string& line) {
        size_t n = 0;
        for (size_t at = errors.find(line); at != std::string::npos; at = errors.find(line, at + line.size()))
            ++n;
        return n;
    };
    EXPECT_EQ(count(alert), 2u) << errors;
    EXPECT_EQ(count("tapestry: course: ERROR: Unable to connect to the server\n"), 2u) << errors;
    EXPECT_EQ(count("tapestry: course: Error Closed: "), 2u) << errors;
    EXPECT_EQ(count("tapestry: course: BUTTON CLICKED: "), 2u) << errors;
}

// A copy of the sample course whose frame has no seek bar: the pause/play control (centred on the
// frame pixel (500, 1488)) shows the pause picture, two bars with a gap between them, while the first
// slide's timeline plays, and the play picture, light across its middle, once a tap has paused it.
TEST_F(TapestryScriptLinesRunTest, WithoutASeekBarThePausePlayControlFollowsTheTimeline)
{
    const std::filesystem::path course = root / "course";
    std::filesystem::copy(TAPESTRY_SAMPLE_COURSE, course, std::filesystem::copy_options::recursive);
    {
        const std::filesystem::path frame = course / "sample_content" / "frame.xml";
        std::ifstream in(frame, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const std::string seekbar = "<control name=\"seekbar\" enabled=\"true\"/>";
        const size_t at = text.find(seekbar);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, seekbar.size(), "<control name=\"seekbar\" enabled=\"false\"/>");
        std::ofstream(frame, std::ios::binary | std::ios::trunc) << text;
    }
    std::string errors;
    ASSERT_EQ(run({ "--frames", "60", "--script", write("pause.txt", "tap 50 500 1488\n"), "--open", course.string() },
                  errors),
        0)
        << errors;
    const auto light = [](const images::Rgba& image, int32_t x) { return framePixel(image, x, 1488)[0] > 120; };
    images::Rgba playing, paused;
    ASSERT_TRUE(testing::readPngFile(root / "frames" / "frame-45.png", playing));
    ASSERT_TRUE(testing::readPngFile(root / "frames" / "frame-58.png", paused));
    EXPECT_TRUE(light(playing, 490) && !light(playing, 500) && light(playing, 510)) << "the pause bars";
    EXPECT_TRUE(light(paused, 495) && light(paused, 500) && light(paused, 505)) << "the play triangle";
}

} // namespace
} // namespace tapestry
