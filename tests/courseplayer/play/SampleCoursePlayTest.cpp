// The sample course played end to end, headless on the virtual clock, as the tapestry program plays
// it: the course player bundle opened with the course's launch URL, frames written, and a scripted
// tap on the frame's Next button. The first slide shows its shapes, title and picture inside the
// frame, over the frame's background composed from the bundle's bar and backdrop pictures; after the
// tap the second slide shows, and its four milestones of coming in are traced in order. Both slides are also compared
// with their golden images. Scripted taps on Next reach the narration slide, whose narration is in the run's WAV sink
// from the frame the slide starts; launched for xAPI tracking, the statement log holds what the record store receives,
// in order. Started at its video slides, the course's videos show as ffmpeg itself decodes them.

#include "platform/host/app/DeviceProfile.h"
#include "platform/host/audio/WavFileSink.h"
#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/ios/app/HostAppDelegate.h"
#include "platform/ios/app/StatementLog.h"
#include "platform/ios/app/TapScript.h"
#include "tests/courseplayer/play/CoursePlayTestSupport.h"
#include "tests/courseplayer/quiz/RecordStoreSupport.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/runtime/telemetry/TelemetryStreamSupport.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/GzipFiles.h"
#include "tests/support/SocketTestSupport.h"
#include "tests/support/TelemetryPeer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace tapestry {
namespace {

using test::playNear;
using test::playRgb;
using test::PlayRgb;

// What python3 prints for its command, with the arguments quoted.
std::string playPython(const std::string& program, const std::vector<std::string>& arguments)
{
    std::string command = "python3 -c '" + program + "'";
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        for (int c; (c = std::fgetc(pipe)) != EOF;)
            out.push_back(char(c));
        pclose(pipe);
    }
    return out;
}

class SampleCoursePlayTest : public test::CoursePlayTest {
protected:
    SampleCoursePlayTest()
    {
        // Where the sound and the frames stand as the narration slide starts.
        onTrace = [this](const std::string& line) {
            if (line == "narration slide starts" && running) {
                narrationFrame = running->framesWritten() + 1;
                narrationSample = wav ? wav->framesWritten() : -1;
            }
        };
    }

    // A tap on the frame's Next button, at the right end of its bottom bar (stage point (975, 744)),
    // after the frame, at the window's point.
    static ScriptedInput nextTapAfter(int32_t frame)
    {
        ScriptedInput tap;
        tap.frame = frame;
        std::tie(tap.x, tap.y) = windowPointOfStage(975, 744);
        return tap;
    }

    // Plays the sample course (from its folder, or the folder given) writing frameCount frames, with
    // the taps of the script and the launch URL's further parameters; false when the run failed.
    bool play(int32_t frameCount = kFrames, std::vector<ScriptedInput> taps = {}, const std::string& launch = "",
        const std::string& course = TAPESTRY_SAMPLE_COURSE)
    {
        return playCourse(course, frameCount, std::move(taps), launch);
    }

    // The colour of the bundle's frame picture at the stage point, for a picture placed at (left, top);
    // the pad runs at one pixel a point, so the standard pictures are the ones drawn.
    PlayRgb bundlePixel(const std::string& name, double x, double y, double left = 0, double top = 0)
    {
        images::Rgba& picture = framePictures[name];
        if (picture.width == 0) {
            EXPECT_TRUE(
                testing::readPngFile(std::string(TAPESTRY_COURSE_PLAYER_BUNDLE) + "/assets/standard/" + name, picture))
                << name;
        }
        if (picture.width == 0)
            return { -1000, -1000, -1000 };
        size_t i = (size_t(y - top) * size_t(picture.width) + size_t(x - left)) * 4;
        EXPECT_EQ(picture.pixels[i + 3], 255) << name << ": a point the test reads is opaque";
        return { picture.pixels[i], picture.pixels[i + 1], picture.pixels[i + 2] };
    }
    // The frame's background is composed from the bundle's pictures: the top bar, the sidebar below
    // it, the bottom bar, the corner between sidebar and bottom bar, and the backdrop, each read at
    // a point no control covers.
    void expectFrameBackground(const images::Rgba& image, const char* which)
    {
        struct Point {
            const char* name;
            double left, top, x, y;
        };
        const Point points[] = {
            { "lesson_topbar.png", 0, 0, 300, 10 },
            { "lesson_topbar.png", 0, 0, 700, 40 },
            { "lesson_sidebar.png", 0, 45, 100, 400 },
            { "lesson_sidebar.png", 0, 45, 20, 690 },
            { "lesson_bottombar.png", 0, 714, 100, 745 },
            { "lesson_bottombar.png", 0, 714, 1010, 765 },
            { "lesson_sidebottom_corner.png", 192, 698, 204, 712 },
            { "lesson_slide.png", 0, 0, 900, 700 },
        };
        for (const Point& point : points)
            EXPECT_TRUE(playNear(
                at(image, point.x, point.y), bundlePixel(point.name, point.x, point.y, point.left, point.top), 4))
                << which << ": " << point.name << " at (" << point.x << ", " << point.y << ")";
        EXPECT_FALSE(playNear(bundlePixel("lesson_sidebottom_corner.png", 204, 712, 192, 698),
            bundlePixel("lesson_slide.png", 204, 712), 4))
            << "the corner differs from the backdrop under it";
    }
    // The folder of a copy of the course that starts at the slide.
    std::string courseStartingAt(const std::string& slide)
    {
        const std::filesystem::path copy = root / "course";
        std::filesystem::remove_all(copy);
        std::filesystem::copy(TAPESTRY_SAMPLE_COURSE, copy, std::filesystem::copy_options::recursive);
        const std::filesystem::path data = copy / "sample_content" / "course.xml.gz";
        std::string text = testing::readGzipFile(data);
        const std::string entry = "entrypoint=\"scene1.s1\"";
        const size_t at = text.find(entry);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            text.replace(at, entry.size(), "entrypoint=\"scene1." + slide + "\"");
        EXPECT_TRUE(testing::writeGzipFile(data, text));
        return copy.string() + "/";
    }
    // The lines of the run that tell of a stream's client callback that failed.
    std::vector<std::string> failedCallbacks() const
    {
        std::vector<std::string> found;
        for (const std::string& line : traces)
            if (line == "NetStream Async Error Event" || line.find("#2095") != std::string::npos)
                found.push_back(line);
        return found;
    }

    // The frame being made and the sample frames in the WAV sink when the narration slide started.
    int32_t narrationFrame = -1;
    int64_t narrationSample = -1;
    std::map<std::string, images::Rgba> framePictures;
};

TEST_F(SampleCoursePlayTest, TheFirstSlideShowsInTheFrameAndNextPlaysTheSecond)
{
    // The frame's Next button, at the right end of its bottom bar.
    tapStageAt(2500, 975, 744);
    ASSERT_TRUE(play());

    const size_t started = size_t(std::find_if(traces.begin(), traces.end(), [](const std::string& line) {
        return line.rfind("Course Started: ", 0) == 0;
    }) - traces.begin());
    ASSERT_LT(started, traces.size()) << "the course starts";
    for (const std::string& line : traces) {
        EXPECT_EQ(line.rfind("Error Loading image", 0), std::string::npos)
            << line << ": the frame's pictures load from the application's folder";
        EXPECT_EQ(line.rfind("Could not decompress", 0), std::string::npos)
            << line << ": the course's data is shipped compressed, as the player reads it";
    }

    // The first slide, before the tap (some 800 ms of course time in): the banner with its title, the picture and the
    // orange disc, inside the frame's bars.
    images::Rgba first = frame(60);
    expectGolden(first, "sample-course-slide-1");
    EXPECT_TRUE(playNear(at(first, windowX(1000 - 150), windowY(100)), playRgb(0x1F5FA8), 4)) << "the banner";
    EXPECT_GT(share(first, windowX(160), windowY(90), 400 * kSlideScale, 50 * kSlideScale, playRgb(0xFFFFFF)), 0.1)
        << "the title is white on the banner";
    EXPECT_TRUE(playNear(at(first, windowX(620), windowY(360)), playRgb(0xF28C28), 4)) << "the disc";
    EXPECT_TRUE(playNear(at(first, windowX(112 + 240), windowY(240 + 62)), playRgb(0xFFD23F), 12))
        << "the picture's sun";
    EXPECT_TRUE(playNear(at(first, windowX(130), windowY(470)), playRgb(0x2C7A35), 12)) << "the picture's near hill";
    expectFrameBackground(first, "the first slide");
    EXPECT_TRUE(
        playNear(at(first, windowX(700), windowY(600)), bundlePixel("lesson_slide.png", windowX(700), windowY(600)), 4))
        << "the backdrop shows through the slide";
    EXPECT_GT(share(first, 480, 14, 60, 20, playRgb(0xCCCBC7)), 0.05) << "the course's title on the top bar";

    // After the tap: the second slide in place of the first.
    images::Rgba second = frame(kFrames);
    expectGolden(second, "sample-course-slide-2");
    EXPECT_TRUE(playNear(at(second, windowX(1000 - 150), windowY(100)), playRgb(0x6A3D9A), 4)) << "the box";
    EXPECT_TRUE(playNear(at(second, windowX(272), windowY(360)), playRgb(0x2CA02C), 4)) << "the ring";
    EXPECT_TRUE(playNear(at(second, windowX(592 + 160), windowY(240 + 161)), playRgb(0x7A3B1D), 12))
        << "the boat's hull";
    EXPECT_TRUE(playNear(
        at(second, windowX(130), windowY(470)), bundlePixel("lesson_slide.png", windowX(130), windowY(470)), 4))
        << "the picture is gone";
    expectFrameBackground(second, "the second slide");

    const std::vector<std::string> milestones
        = { "onbeforeslidein", "ontransitionin", "ontransitionincomplete", "onslidestart" };
    size_t last = started;
    for (const std::string& name : milestones) {
        size_t index = traced(name);
        ASSERT_NE(index, std::string::npos) << name;
        EXPECT_GT(index, last) << name << " comes after the one before";
        last = index;
    }
}

// Back plays the slide before (each slide after the first answers the previous-slide request), and
// the sidebar lists the course's slides: a tap on an entry plays its slide. The taps come a second
// of frames apart, from the first slide's start; the frame before each tap shows the slide's banner
// (none on the third slide), and the tap on the fourth entry starts the narration slide.
TEST_F(SampleCoursePlayTest, BackPlaysTheSlideBeforeAndASidebarEntryPlaysItsSlide)
{
    // Next and Back at the right end of the bottom bar, the fourth entry of the outline ("4. Listen").
    constexpr double kNextX = 975, kBackX = 889, kBarY = 744;
    const std::pair<double, double> taps[]
        = { { kNextX, kBarY }, { kNextX, kBarY }, { kBackX, kBarY }, { kBackX, kBarY }, { 60, 166 } };
    std::vector<int32_t> tapFrames;
    std::function<void(size_t)> tapAfterASecond = [&](size_t i) {
        afterFrames(30, [&, i] {
            tapFrames.push_back(running->framesWritten());
            tapStageAt(0, taps[i].first, taps[i].second);
            if (i + 1 < std::size(taps))
                tapAfterASecond(i + 1);
        });
    };
    whenTraced("WAITING SLIDE READY: scene1.s1", [&] { tapAfterASecond(0); });
    whenTraced("narration slide starts", [this] { endRunAfter(5); });
    ASSERT_TRUE(play(600));
    ASSERT_EQ(tapFrames.size(), std::size(taps));
    const PlayRgb backdrop = bundlePixel("lesson_slide.png", windowX(850), windowY(100));
    const PlayRgb banners[] = { playRgb(0x1F5FA8), playRgb(0x6A3D9A), backdrop, playRgb(0x6A3D9A), playRgb(0x1F5FA8) };
    const char* slides[] = { "s1", "s2", "s3", "s2", "s1" };
    for (size_t i = 0; i < std::size(banners); ++i)
        EXPECT_TRUE(playNear(at(frame(tapFrames[i]), windowX(850), windowY(100)), banners[i], 4))
            << "before tap " << i << ": slide " << slides[i];
    EXPECT_GT(traceFrames[traced("narration slide starts")], tapFrames.back()) << "the entry plays the fourth slide";
}

// A course whose data cannot be built goes back to the library: the teardown empties the
// overlays, among them the wait cursor, whose bars are pictures of the player's movie that script
// cannot take out; they are left to it, and the run goes on to its last frame.
TEST_F(SampleCoursePlayTest, ACourseWhoseDataCannotBeBuiltReturnsToTheLibrary)
{
    const std::filesystem::path course = root / "broken";
    std::filesystem::copy(TAPESTRY_SAMPLE_COURSE, course, std::filesystem::copy_options::recursive);
    std::ofstream(course / "sample_content" / "course.xml.gz", std::ios::trunc).close();
    ASSERT_TRUE(play(30, {}, "", course.string() + "/"));
    EXPECT_NE(std::find_if(traces.begin(), traces.end(),
                  [](const std::string& line) { return line.rfind("ERROR: The course data cannot be built", 0) == 0; }),
        traces.end());
    EXPECT_EQ(std::find_if(traces.begin(), traces.end(),
                  [](const std::string& line) { return line.rfind("Course Started: ", 0) == 0; }),
        traces.end());
}

// A course URL whose scheme is no scheme: the description's load is refused by URLLoader.load with
// a SecurityError thrown out of the launch's handler, which the root's uncaught-error report traces.
TEST_F(SampleCoursePlayTest, ARefusedCourseUrlReachesTheUncaughtErrorReport)
{
    ASSERT_TRUE(play(30, {}, "", "bad^scheme:/nowhere/"));
    const size_t report = traced("ERROR: Uncaught error");
    ASSERT_NE(report, std::string::npos);
    EXPECT_EQ(traced("bad^scheme:/nowhere/meta.xml"), report - 1) << "the refused load comes just before";
    EXPECT_EQ(traced("id: 2147", report), report + 1);
    EXPECT_EQ(traced("Name: SecurityError", report), report + 3);
}

// Each of the longer runs is a suite of its own (the sanitizer builds run them apart).
class SampleCourseNarrationTest : public SampleCoursePlayTest { };

// The sample course played from a copy of the bundle whose "telemetry.cfg" names a loopback peer of
// the test kit (under node, decoding with an independent AMF library): the peer records the stream,
// sends its requests while the course plays and checks the replies.
class SampleCourseTelemetryTest : public SampleCoursePlayTest {
protected:
    // The bundle's files linked into a folder of the test, beside the settings file.
    void useBundleWithTelemetry(int port)
    {
        bundle = root / "CoursePlayer.app";
        std::filesystem::copy(TAPESTRY_COURSE_PLAYER_BUNDLE, bundle,
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::create_hard_links);
        std::ofstream(bundle / "telemetry.cfg") << "# the test's peer\nTelemetryAddress = 127.0.0.1:" << port << "\n";
        Result<InfoDictionary> info = readInfoPropertyList(std::string(TAPESTRY_COURSE_PLAYER_BUNDLE) + "/Info.plist");
        ASSERT_TRUE(info.ok());
        DeviceProfile pad = DeviceProfile::pad();
        pad.scale = 1;
        pad.dpi = 132;
        CTAppDescriptor::setActiveDescriptor(
            std::make_unique<CTAppDescriptor>(bundle.string(), "CoursePlayer", info.releaseValue(), pad));
    }

    std::filesystem::path bundle;
};
class SampleCourseStatementTest : public SampleCoursePlayTest { };

// The course started at its narration slide, the fourth, whose slide audio starts as the slide
// starts. The WAV sink, read back by python3's wave module, is silent before the frame the slide
// starts in and holds the narration's 440 Hz tone from that frame's share of the mix on, for the
// narration's 2.5 seconds.

TEST_F(SampleCourseTelemetryTest, ALoopbackPeerRecordsTheStreamAndGetsItsReplies)
{
    test::TelemetryPeerProcess peer(
        TAPESTRY_TELEMETRY_PEER, (root / "telemetry-peer.json").string(), { "--player", "--limit-ms", "60000" });
    if (!peer.available())
        GTEST_SKIP() << "node or @astronautlabs/amf is not installed (scripts/setup)";
    useBundleWithTelemetry(peer.port());
    // The course runs on the virtual clock, the peer in real time: every frame's worth of course
    // time lets some real time pass, so that the peer's requests come while the course plays.
    RunLoop::TimerId pace = loop.addTimer(16, 16, [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
    bool played = play(300);
    loop.cancelTimer(pace);
    ASSERT_TRUE(played);
    std::string result = peer.result();
    std::printf("telemetry peer: %s\n", result.c_str());
    EXPECT_NE(result.find("\"failures\":[]"), std::string::npos) << result;
    for (const char* name :
        { "\".player.version\"", "\".player.instance\"", "\".swf.frame\"", "\".mem.managed\"", "\".mem.bitmap\"" })
        EXPECT_NE(result.find(name), std::string::npos) << name;
}

namespace {

// The movie with an EnableTelemetry tag (no password) after its first tag, uncompressed; empty when
// the movie cannot be read.
std::vector<uint8_t> withTelemetryTag(const std::vector<uint8_t>& movie)
{
    if (movie.size() < 8 || (movie[0] != 'C' && movie[0] != 'F') || movie[1] != 'W' || movie[2] != 'S')
        return {};
    uint32_t length = movie[4] | (movie[5] << 8) | (movie[6] << 16) | (uint32_t(movie[7]) << 24);
    std::vector<uint8_t> body(length > 8 ? length - 8 : 0);
    if (movie[0] == 'C') {
        uLongf inflated = static_cast<uLongf>(body.size());
        if (uncompress(body.data(), &inflated, movie.data() + 8, static_cast<uLong>(movie.size() - 8)) != Z_OK)
            return {};
        body.resize(inflated);
    } else {
        body.assign(movie.begin() + 8, movie.end());
    }
    // The frame rectangle, the rate and count, then the first tag's header and body.
    size_t at = (5 + 4 * size_t(body[0] >> 3) + 7) / 8 + 4;
    if (at + 2 > body.size())
        return {};
    uint16_t header = static_cast<uint16_t>(body[at] | (body[at + 1] << 8));
    size_t tagLength = header & 0x3F;
    at += 2;
    if (tagLength == 0x3F) {
        tagLength = body[at] | (body[at + 1] << 8) | (body[at + 2] << 16) | (size_t(body[at + 3]) << 24);
        at += 4;
    }
    at += tagLength;
    if (at > body.size())
        return {};
    const uint8_t tag[4] = { (93 << 6 | 2) & 0xFF, (93 << 6 | 2) >> 8, 0, 0 };
    body.insert(body.begin() + static_cast<std::ptrdiff_t>(at), tag, tag + 4);
    std::vector<uint8_t> out = { 'F', 'W', 'S', movie[3] };
    auto total = static_cast<uint32_t>(body.size() + 8);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(total >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace

// The sample course played with allocation traces: the bundle's root movie asks for detailed metrics
// (an EnableTelemetry tag without a password is added to a copy of it), "telemetry.cfg" turns the
// traces on and names a loopback listener of the test, which keeps the stream. Read back: the
// course's objects go out as ".memory.newObject" with their types, every stack id they carry was
// sent in ".memory.stackIdMap", and every method id of those stacks is named in
// ".sampler.methodNameMap".
TEST_F(SampleCourseTelemetryTest, TheCoursesAllocationsReachThePeerWithTheirStacks)
{
    LoopbackListener listener;
    ASSERT_GT(listener.port, 0);
    std::vector<uint8_t> received;
    std::atomic<bool> stop { false };
    std::thread sink([&] {
        int connection = -1;
        while (connection < 0 && !stop)
            connection = listener.accept();
        if (connection < 0)
            return;
        uint8_t chunk[16384];
        for (;;) {
            pollfd wait = { connection, POLLIN, 0 };
            if (poll(&wait, 1, 100) == 0) {
                if (stop)
                    break;
                continue;
            }
            ssize_t got = recv(connection, chunk, sizeof(chunk), 0);
            if (got <= 0)
                break;
            received.insert(received.end(), chunk, chunk + got);
        }
        close(connection);
    });
    useBundleWithTelemetry(listener.port);
    std::ofstream(bundle / "telemetry.cfg", std::ios::app) << "ScriptObjectAllocationTraces = true\n";
    // The copy's root movie is a link to the build's: replaced, not written through.
    const std::filesystem::path movie = bundle / "CoursePlayer.swf";
    std::ifstream in(movie, std::ios::binary);
    std::vector<uint8_t> original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::vector<uint8_t> tagged = withTelemetryTag(original);
    ASSERT_FALSE(tagged.empty());
    std::filesystem::remove(movie);
    std::ofstream(movie, std::ios::binary)
        .write(reinterpret_cast<const char*>(tagged.data()), static_cast<std::streamsize>(tagged.size()));

    bool played = play(300);
    stop = true;
    sink.join();
    ASSERT_TRUE(played);
    bool complete = false;
    std::vector<test::DecodedRecord> records = test::decodeRecords(received, &complete);
    ASSERT_FALSE(records.empty());

    std::map<std::string, int32_t> counts;
    std::vector<std::string> categories;
    std::vector<std::vector<uint32_t>> stacks;
    std::vector<std::string> methods;
    std::vector<uint32_t> stackIds;
    std::map<std::string, int32_t> types;
    for (const test::DecodedRecord& record : records) {
        ++counts[record.name()];
        const AmfValue& value = record["value"];
        if (record.name() == ".tlm.category.start" && value.asText())
            categories.emplace_back(value.asText());
        if (record.name() == ".memory.stackIdMap") {
            auto* words = dynamic_cast<AmfVector*>(value.asObject());
            ASSERT_NE(words, nullptr);
            for (size_t i = 0; i < words->uints.size(); i += 1 + words->uints[i])
                stacks.emplace_back(words->uints.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                    words->uints.begin()
                        + static_cast<std::ptrdiff_t>(std::min(words->uints.size(), i + 1 + words->uints[i])));
        }
        if (record.name() == ".sampler.methodNameMap") {
            auto* names = dynamic_cast<AmfByteStream*>(value.asObject());
            ASSERT_NE(names, nullptr);
            const char* text = reinterpret_cast<const char*>(names->bytes());
            for (size_t i = 0; i < names->length(); i += std::strlen(text + i) + 1)
                methods.emplace_back(text + i);
        }
        if (record.name() == ".memory.newObject") {
            auto* fields = dynamic_cast<AmfDynamicObject*>(value.asObject());
            ASSERT_NE(fields, nullptr);
            const AmfValue* stackId = fields->sealedValue("stackid");
            const AmfValue* type = fields->sealedValue("type");
            ASSERT_TRUE(stackId && type && type->asText());
            stackIds.push_back(static_cast<uint32_t>(stackId->asInt()));
            std::string name = type->asText();
            ++types[name.substr(0, name.find(' '))];
            ++types[name];
        }
    }
    std::printf("traced: %d creations, %d deletions, %zu stacks, %zu methods, %d object types\n",
        counts[".memory.newObject"], counts[".memory.deleteObject"], stacks.size(), methods.size(), types["[object"]);
    EXPECT_EQ(counts[".tlm.detailedMetrics.start"], 1);
    EXPECT_NE(std::find(categories.begin(), categories.end(), "alloctraces"), categories.end());
    EXPECT_GT(counts[".memory.newObject"], 100);
    EXPECT_GT(types["[object"], 0) << "script objects by their class";
    EXPECT_GT(types["[class String]"], 0) << "strings by their tag";
    EXPECT_GT(types["[object Array]"], 0);
    ASSERT_FALSE(stacks.empty());
    for (uint32_t id : stackIds)
        EXPECT_LE(id, stacks.size()) << "a stack id is sent in the stack map";
    for (const std::vector<uint32_t>& stack : stacks) {
        EXPECT_LE(stack.size(), 128u);
        for (uint32_t method : stack)
            EXPECT_TRUE(method == 0xFFFFFFFFu || (method >= 1 && method <= methods.size()))
                << "method " << method << " of " << methods.size() << " named";
    }
    EXPECT_TRUE(std::all_of(methods.begin(), methods.end(), [](const std::string& name) { return !name.empty(); }));
    // The player's start-up allocates from its own method, which the stacks name.
    auto init = std::find(methods.begin(), methods.end(), "com.brightlane.qx.v3_0::qxPlayer/InitPlayer");
    ASSERT_NE(init, methods.end());
    auto initId = static_cast<uint32_t>(init - methods.begin() + 1);
    EXPECT_TRUE(std::any_of(stacks.begin(), stacks.end(), [&](const std::vector<uint32_t>& stack) {
        return std::find(stack.begin(), stack.end(), initId) != stack.end();
    }));
}

TEST_F(SampleCourseNarrationTest, TheNarrationIsInTheWavSinkFromTheFrameItsSlideStarts)
{
    useWavSink();
    ASSERT_TRUE(wav);
    ASSERT_TRUE(play(130, {}, "", courseStartingAt("s4")));
    ASSERT_TRUE(wav->finish().ok());
    ASSERT_GT(narrationFrame, 1) << "the slide starts once the course has come in";
    ASSERT_GT(narrationSample, 0);
    for (const std::string& line : traces)
        EXPECT_EQ(line.rfind("ERROR: Cannot load the file", 0), std::string::npos) << line;

    // The file's format and length; the first sample that is not silence (-1: none); the tone's
    // rate of rising zero crossings over the half second after it, and how long the sound lasts.
    const std::string analysis
        = playPython("import sys, wave, struct\n"
                     "w = wave.open(sys.argv[1])\n"
                     "n = w.getnframes()\n"
                     "s = struct.unpack(\"<%dh\" % (2 * n), w.readframes(n))\n"
                     "left = s[0::2]\n"
                     "heard = [i for i, v in enumerate(left) if abs(v) > 64]\n"
                     "first = heard[0] if heard else -1\n"
                     "part = left[first:first + 22050] if heard else []\n"
                     "rising = sum(1 for a, b in zip(part, part[1:]) if a < 0 <= b)\n"
                     "quiet = next((i for i, v in enumerate(left) if v != 0), -1)\n"
                     "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), n, quiet, first,"
                     " rising * 2, (heard[-1] - first) if heard else 0)",
            { (root / "sound.wav").string() });
    std::istringstream words(analysis);
    int64_t channels = 0, width = 0, rate = 0, count = 0, firstNonZero = 0, firstHeard = 0, hertz = 0, length = 0;
    words >> channels >> width >> rate >> count >> firstNonZero >> firstHeard >> hertz >> length;
    ASSERT_FALSE(words.fail()) << analysis;
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(count, wav->framesWritten());
    // Not before: every sample mixed before the frame the slide starts in is silence. From that
    // frame: its share of the mix (1,470 sample frames at the course player's 30 frames a second)
    // holds the narration's first samples, and the tone is loud within the MP3's own start-up (its
    // encoder's and decoder's delay, under two granules of 1,152 sample frames).
    EXPECT_GE(firstNonZero, narrationSample) << "frame " << narrationFrame;
    EXPECT_LT(firstNonZero, narrationSample + 1470) << "frame " << narrationFrame;
    EXPECT_LT(firstHeard, firstNonZero + 2 * 1152) << "frame " << narrationFrame;
    EXPECT_NEAR(double(hertz), 440, 10);
    EXPECT_NEAR(double(length) / 44100, 2.5, 0.1);
}

// Launched for xAPI tracking with a record store on loopback, the course's statements go into the
// statement log as they leave, one JSON text a line: the log holds exactly the statements the store
// receives, in the order it receives them (its state calls are not statements). The run is long
// enough in wall time for the loopback store to take what leaves (the frames run on the virtual
// clock, the transfers on the real one).
TEST_F(SampleCourseStatementTest, TheStatementLogHoldsTheStatementsTheRecordStoreReceivesInOrder)
{
    test::RecordStore store;
    ASSERT_GT(store.port(), 0);
    const std::filesystem::path logPath = root / "statements.jsonl";
    Result<std::unique_ptr<StatementLog>> made = StatementLog::create(logPath.string());
    ASSERT_TRUE(made.ok()) << made.error().message;
    std::unique_ptr<StatementLog> log = made.releaseValue();
    CurlTransferSettings network;
    network.extraAuthorityFile = store.authorityFile();
    network.sentRequestObserver
        = [&log](const URLStreamRequest& request, const std::string& method) { log->requestSent(request, method); };
    useNetwork(network);
    ASSERT_TRUE(play(120, { nextTapAfter(75) },
        "&tincan=true&endpoint=" + store.endpoint()
            + "&actor=%7B%22mbox%22%3A%22mailto%3Alearner%40example.com%22%2C%22name%22%3A%22Learner%22%7D"));
    useNetwork({});
    ASSERT_TRUE(log->finish().ok());
    ASSERT_GT(log->statementsWritten(), 0);

    std::vector<std::string> logged;
    std::ifstream in(logPath);
    for (std::string line; std::getline(in, line);)
        logged.push_back(line);
    EXPECT_EQ(int32_t(logged.size()), log->statementsWritten());
    // The statements the store received, as their "content" fields, one a line.
    const std::string program = "import sys, json\n"
                                "for line in open(sys.argv[1]):\n"
                                "    r = json.loads(line)\n"
                                "    if r[\"path\"].endswith(\"/statements\"): print(r[\"fields\"][\"content\"])";
    std::vector<std::string> received;
    for (int wait = 0; wait < 100; ++wait) {
        std::vector<std::string> lines = store.requests();
        std::filesystem::path copy = root / "requests.log";
        {
            std::ofstream out(copy);
            for (const std::string& line : lines)
                out << line << "\n";
        }
        std::istringstream printed(playPython(program, { copy.string() }));
        received.clear();
        for (std::string line; std::getline(printed, line);)
            received.push_back(line);
        if (received.size() >= logged.size())
            break;
        ::usleep(100000);
    }
    EXPECT_EQ(received, logged);
    for (const std::string& line : logged)
        EXPECT_NE(line.find("\"verb\""), std::string::npos) << line;
}

// The sample course started at one of its video slides: a copy of the course whose entry point is
// that slide, played headless on the virtual clock.
class SampleCourseVideoTest : public SampleCoursePlayTest {
protected:
    static constexpr int32_t kVideoWidth = 320, kVideoHeight = 240, kVideoPictures = 40;
    // The course runs at 30 frames a second and the videos at 10 pictures a second (ffprobe's
    // r_frame_rate 10/1): a picture lasts three frames. A run of the whole video, 4 seconds, has the
    // frames before the first picture too (the served FLV's download takes about a second); the MP4's
    // run is shorter (its frames are dear under the sanitizers) and stops partway.
    static constexpr int32_t kFramesPerPicture = 3;
    static constexpr int32_t kWholeVideoFrames = 170;
    static constexpr int32_t kPartVideoFrames = 75;
    // The stretch of the video whose pace is measured starts once playing has settled (at its start
    // the pictures may catch up with the sound): at the picture due a second in, or at the fifth in
    // the shorter run; it spans at least ten pictures.
    static constexpr int32_t kPaceFrom = 10, kPartPaceFrom = 4, kPacedPictures = 10;

    // Each of the run's frames whose video box (its top left at the slide point) shows a picture is
    // near one of ffmpeg's (within a few steps of 255 at every point), and the pictures go forward at
    // the video's rate (after the one start over at the video's beginning that playing it may make),
    // to its last picture when the run is long enough: no picture stays much longer than its three
    // frames, and once settled the pictures take their three frames each within a tenth. The
    // decoders run on their own threads beside the virtual clock, so under load a picture may come a
    // little late or a late one be dropped. The first such frame is compared with its golden image, but
    // for the video's box (which shows whichever picture had come) and the frame's position controls.
    // The sidebar's entries of the course's six slides.
    static constexpr testing::GoldenRegion kOutlineEntries { 0, 45, 202, 215 };

    void expectVideoPlays(double slideX, double slideY, const std::vector<uint8_t>& pictures, const std::string& review,
        int32_t frames, int32_t paceFrom)
    {
        int32_t first = -1, last = -1, lastChange = 0, shown = 0, restarts = 0;
        std::vector<int32_t> reachedAt(kVideoPictures, -1);
        for (int32_t n = 1; n <= frames; ++n) {
            const images::Rgba image = frame(n);
            const auto [picture, distance] = nearestPicture(image, slideX, slideY, pictures);
            if (distance > 20)
                continue;
            ++shown;
            EXPECT_LE(distance, 4.0) << "frame " << n << " against picture " << picture;
            // Only the slide's start of playback may take the video back, to its beginning.
            if (picture < last) {
                EXPECT_LE(picture, 1) << "frame " << n << ": the pictures go forward";
                EXPECT_EQ(restarts++, 0) << "frame " << n << ": one start over at most";
                first = picture;
                std::fill(reachedAt.begin(), reachedAt.end(), -1);
            }
            // The sidebar's outline lists the slides once the frame has built it, which may come
            // before or after the first picture: the outline is left out with the position controls.
            if (first < 0) {
                first = picture;
                expectGolden(image, review,
                    { kSlidePositionControls, kOutlineEntries,
                        slideRegion(slideX, slideY, kVideoWidth, kVideoHeight) });
            }
            if (picture != last)
                lastChange = n;
            // Held: a picture before the last that stays twice its time.
            EXPECT_TRUE(picture == kVideoPictures - 1 || n - lastChange < 2 * kFramesPerPicture)
                << "frame " << n << " still shows picture " << picture << ", shown since frame " << lastChange;
            for (int32_t p = 0; p <= picture; ++p)
                if (reachedAt[p] < 0)
                    reachedAt[p] = n;
            last = picture;
        }
        EXPECT_GT(shown, frames / 2) << "the video shows in most frames";
        if (frames >= kWholeVideoFrames) {
            EXPECT_EQ(last, kVideoPictures - 1) << "the video played to its last picture";
        }
        ASSERT_GE(last, paceFrom + kPacedPictures) << "the video played on past picture " << paceFrom;
        const int32_t paced = reachedAt[last] - reachedAt[paceFrom];
        const int32_t due = (last - paceFrom) * kFramesPerPicture;
        EXPECT_NEAR(paced, due, due / 10) << "frames from picture " << paceFrom << " (frame " << reachedAt[paceFrom]
                                          << ") to picture " << last << ", at the video's rate";
    }

    // Every picture of the video as ffmpeg decodes it (rgb24, in order); empty when ffmpeg cannot.
    static std::vector<uint8_t> ffmpegPictures(const std::string& file)
    {
        const std::string out = (std::filesystem::temp_directory_path()
            / ("tapestry-video-pictures-" + std::to_string(::getpid()) + ".rgb"))
                                    .string();
        const std::string command
            = "ffmpeg -nostdin -loglevel error -y -i " + file + " -f rawvideo -pix_fmt rgb24 " + out + " 2>/dev/null";
        std::vector<uint8_t> pictures;
        if (std::system(command.c_str()) == 0)
            pictures = [&] {
                std::ifstream in(out, std::ios::binary);
                return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
            }();
        std::filesystem::remove(out);
        return pictures;
    }

    // How far the frame's video box (slide point x, y; the video fills it at the slide's scale) is
    // from picture n: the mean over a grid of 16 x 12 points of each point's 3 x 3 block, the worst
    // channel difference at a point averaged.
    static double distance(
        const images::Rgba& image, double slideX, double slideY, const std::vector<uint8_t>& pictures, int32_t n)
    {
        const uint8_t* picture = pictures.data() + size_t(n) * kVideoWidth * kVideoHeight * 3;
        double total = 0;
        int32_t points = 0;
        for (int32_t gy = 1; gy <= 12; ++gy) {
            for (int32_t gx = 1; gx <= 16; ++gx) {
                const int32_t vx = gx * kVideoWidth / 17, vy = gy * kVideoHeight / 13;
                int32_t ours[3] = {}, theirs[3] = {};
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        PlayRgb shown = at(image, windowX(slideX + vx + dx * 4), windowY(slideY + vy + dy * 4));
                        const uint8_t* ref = picture + (size_t(vy + dy * 4) * kVideoWidth + size_t(vx + dx * 4)) * 3;
                        ours[0] += shown.r, ours[1] += shown.g, ours[2] += shown.b;
                        theirs[0] += ref[0], theirs[1] += ref[1], theirs[2] += ref[2];
                    }
                }
                int32_t worst = 0;
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(ours[c] - theirs[c]) / 9);
                total += worst;
                ++points;
            }
        }
        return total / points;
    }
    // The picture the frame's video box is nearest to, and how near.
    static std::pair<int32_t, double> nearestPicture(
        const images::Rgba& image, double slideX, double slideY, const std::vector<uint8_t>& pictures)
    {
        std::pair<int32_t, double> best { -1, 1e9 };
        for (int32_t n = 0; n < kVideoPictures; ++n) {
            double d = distance(image, slideX, slideY, pictures, n);
            if (d < best.second)
                best = { n, d };
        }
        return best;
    }
};

// Each video run is a suite of its own (the sanitizer builds run them apart).
class SampleCourseFlvTest : public SampleCourseVideoTest { };
class SampleCourseServedFlvTest : public SampleCourseVideoTest { };
class SampleCourseMp4Test : public SampleCourseVideoTest { };

TEST_F(SampleCourseFlvTest, TheFlvSlideShowsTheDecodedPicturesAsItPlays)
{
    const std::string file = std::string(TAPESTRY_SAMPLE_COURSE) + "sample_content/videos/sample.flv";
    const std::vector<uint8_t> pictures = ffmpegPictures(file);
    ASSERT_EQ(pictures.size(), size_t(kVideoPictures) * kVideoWidth * kVideoHeight * 3) << "ffmpeg decodes the video";
    ASSERT_TRUE(play(kWholeVideoFrames, {}, "", courseStartingAt("s6")));
    const size_t started
        = traced("Create FLV Stream: file://" + (root / "course").string() + "/sample_content/videos/sample.flv");
    EXPECT_NE(started, std::string::npos) << "the slide streams the course's FLV";
    EXPECT_EQ(failedCallbacks(), std::vector<std::string> {}) << "the stream's metadata reaches its client";

    // The video's box on the slide (its top left at 592, 240) shows ffmpeg's own pictures, one after
    // another at the video's rate, to its last picture.
    expectVideoPlays(592, 240, pictures, "sample-course-video-flv", kWholeVideoFrames, kPaceFrom);
}

// Launched from the course's server on loopback, the FLV slide streams its video from there as it
// plays: the server is asked for the FLV, and the slide shows ffmpeg's own pictures at the video's rate
// to its last picture.
TEST_F(SampleCourseServedFlvTest, TheFlvSlideStreamsFromTheCourseServerAsItPlays)
{
    const std::string file = std::string(TAPESTRY_SAMPLE_COURSE) + "sample_content/videos/sample.flv";
    const std::vector<uint8_t> pictures = ffmpegPictures(file);
    ASSERT_EQ(pictures.size(), size_t(kVideoPictures) * kVideoWidth * kVideoHeight * 3) << "ffmpeg decodes the video";
    const std::filesystem::path course = courseStartingAt("s6");
    std::vector<std::string> asked;
    std::mutex askedLock;
    test::LoopbackHttpServer server([&](const test::HttpRequestSeen& request) {
        {
            std::lock_guard<std::mutex> hold(askedLock);
            asked.push_back(request.target);
        }
        const std::string prefix = "/course/";
        if (request.target.rfind(prefix, 0) != 0 || request.target.find("..") != std::string::npos)
            return test::HttpReply::make(404, "missing");
        const std::filesystem::path path = course / request.target.substr(prefix.size());
        if (!std::filesystem::is_regular_file(path))
            return test::HttpReply::make(404, "missing");
        std::ifstream in(path, std::ios::binary);
        return test::HttpReply::make(200, std::string(std::istreambuf_iterator<char>(in), {}));
    });
    ASSERT_GT(server.port(), 0);
    ASSERT_TRUE(play(kWholeVideoFrames, {}, "", server.url("/course/")));
    EXPECT_NE(traced("Create FLV Stream: " + server.url("/course/sample_content/videos/sample.flv")), std::string::npos)
        << "the slide streams the FLV from the course's server";
    {
        std::lock_guard<std::mutex> hold(askedLock);
        EXPECT_NE(std::find(asked.begin(), asked.end(), "/course/sample_content/videos/sample.flv"), asked.end());
    }
    expectVideoPlays(592, 240, pictures, "sample-course-video-flv-served", kWholeVideoFrames, kPaceFrom);
}

TEST_F(SampleCourseMp4Test, TheMp4SlideShowsTheDecodedPicturesOnTheStageVideoPlane)
{
    const std::string file = std::string(TAPESTRY_SAMPLE_COURSE) + "sample_content/videos/sample.mp4";
    const std::vector<uint8_t> pictures = ffmpegPictures(file);
    ASSERT_EQ(pictures.size(), size_t(kVideoPictures) * kVideoWidth * kVideoHeight * 3) << "ffmpeg decodes the video";
    ASSERT_TRUE(play(kPartVideoFrames, {}, "", courseStartingAt("s5")));
    EXPECT_EQ(failedCallbacks(), std::vector<std::string> {}) << "the stream's metadata reaches its client";

    // The video's box (its top left at 112, 240) lets the stage video plane show through: the
    // system player's pictures as ffmpeg decodes them, at the video's rate.
    expectVideoPlays(112, 240, pictures, "sample-course-video-mp4", kPartVideoFrames, kPartPaceFrom);
}

} // namespace
} // namespace tapestry
