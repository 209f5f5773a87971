// The course player bundle played headless on the virtual clock through the application delegate,
// as the tapestry program plays it: launches with a URL or none, scripted taps on the stage, the
// written frames read back, the course player's trace kept. Each launch starts from the data folder
// the launches before it left. A run may keep its sound in a WAV file, as the program's --wav does,
// and see the transfers of a record store on loopback through on the virtual clock. A run's taps may
// wait on the course: cued by the lines it traces, in order, they come a set time after the state they
// wait for is reached or once the frames have shown it, and the run may end a few frames after its
// last cue, so that no run waits through more frames than its checks need.
#pragma once

#include "courseplayer/bindings/CoursePlayerLibrary.h"
#include "courseplayer/triggers/DebugTrace.h"
#include "platform/host/app/DeviceProfile.h"
#include "platform/host/app/InfoDictionary.h"
#include "platform/host/audio/WavFileSink.h"
#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/runloop/RunLoop.h"
#include "platform/host/window/HeadlessBackend.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/app/HostAppDelegate.h"
#include "platform/ios/app/TapScript.h"
#include "platform/ios/extension/ZORUtilsExtension.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/services/ExtensionInterface.h"
#include "runtime/stage/MixerSoundOutput.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/GoldenImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

namespace tapestry::test {

inline SoundOutput* playTestSoundSink(CTGlobals&) { return MixerSoundOutput::withBufferSink().release(); }

// The WAV sink of the run that keeps its sound (CoursePlayTest::useWavSink).
inline WavFileSink* s_playTestWavSink = nullptr;
inline SoundOutput* playTestWavOutput(CTGlobals&)
{
    return new MixerSoundOutput([](SoundMix& mix) { return s_playTestWavSink->device(mix); }, true);
}

struct PlayRgb {
    int r, g, b;
};

inline PlayRgb playRgb(uint32_t value)
{
    return { int(value >> 16 & 0xFF), int(value >> 8 & 0xFF), int(value & 0xFF) };
}

inline bool playNear(PlayRgb a, PlayRgb b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The course.xml of a copy of the test's objects course with one slide (its LMS id the slide's id in
// capitals) whose timeline lasts durationMs and shows the object `shown` at its start, which traces
// the line when it starts and holds the objects (their XML).
inline std::string oneSlideCourse(const std::string& slide, const std::string& title, int32_t durationMs,
    const std::string& shown, const std::string& trace, const std::string& objects)
{
    std::string lmsId = slide;
    std::transform(lmsId.begin(), lmsId.end(), lmsId.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<content id="objects" version="3.0" qxversion="3" tincan_version="1.0" projectid="tapestry-objects-1"
         courseid="tapestry-objects" entrypoint="scene1.)"
        + slide + R"(" iosfonts="Helvetica" lumenfonts="fonts.xml"
         debugmode="false" lessonduration="60" textdirection="ltr">
  <display windowswf="frame.swf" framedata="objects_content/frame.xml" width="1024" height="768"/>
  <scenes>
    <scene id="scene1" lmsid="SC1" startingslide=")"
        + slide + R"(">
      <slides>
        <slide id=")"
        + slide + "\" title=\"" + title + "\" lmsid=\"" + lmsId + R"(" width="1024" height="768" navindex="1">
          <timeline duration=")"
        + std::to_string(durationMs) + R"(">
            <events>
              <ontime time="0">
                <actions><show transition="appear" duration="0"><objref type="string" value=")"
        + shown + R"("/></show></actions>
              </ontime>
            </events>
          </timeline>
          <events>
            <onslidestart>
              <actions><debug_trace message=")"
        + trace + R"("/></actions>
            </onslidestart>
          </events>
          <objects>
)" + objects
        + R"(          </objects>
        </slide>
      </slides>
    </scene>
  </scenes>
</content>
)";
}

class CoursePlayTest : public ::testing::Test {
protected:
    static constexpr int32_t kFrames = 150;
    // Where the slide's points land in the window: the frame fits the 1024 x 768 slide into its
    // slide area at three quarters, with the area's corner at (229, 95).
    static constexpr double kSlideX = 229, kSlideY = 95, kSlideScale = 0.75;
    static constexpr double windowX(double slideX) { return kSlideX + slideX * kSlideScale; }
    static constexpr double windowY(double slideY) { return kSlideY + slideY * kSlideScale; }

    CoursePlayTest()
    {
        root = std::filesystem::temp_directory_path() / ("tapestry-play-test-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        frames = root / "frames";
        std::filesystem::create_directories(frames);
        // The program's data folders start empty, so the course is read from its own folder.
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        compiledBlocks[0] = coursePlayerAbcRecord();
        mvmplus::setReferencedAbcTable(&compiledTable);
        previousSink = course::setTraceSink([this](const std::string& line) {
            traces.push_back(line);
            traceFrames.push_back(running ? running->framesWritten() : 0);
            if (onTrace)
                onTrace(line);
            if (running && nextCue < cues.size() && line.rfind(cues[nextCue].line, 0) == 0) {
                std::function<void()> then = std::move(cues[nextCue++].then);
                then();
            }
        });
        zorutils::setHost({});
        setExtensionSymbolTable(zorutils::linkedEntryPoints());
        Result<InfoDictionary> info = readInfoPropertyList(std::string(TAPESTRY_COURSE_PLAYER_BUNDLE) + "/Info.plist");
        EXPECT_TRUE(info.ok());
        // A pad of one pixel a point: the frames have a quarter of a double-density pad's pixels,
        // which keeps the run short under the sanitizers; the points the test reads are the same.
        DeviceProfile pad = DeviceProfile::pad();
        pad.scale = 1;
        pad.dpi = 132;
        if (info.ok())
            CTAppDescriptor::setActiveDescriptor(std::make_unique<CTAppDescriptor>(
                TAPESTRY_COURSE_PLAYER_BUNDLE, "CoursePlayer", info.releaseValue(), pad));
    }
    ~CoursePlayTest() override
    {
        CTAppDescriptor::setActiveDescriptor(nullptr);
        course::setTraceSink(previousSink);
        mvmplus::setReferencedAbcTable(nullptr);
        ::unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(root);
    }

    // The window's point of a stage point (points of the 1024 x 768 stage): the course player is a
    // landscape application, so the pad's window opens landscape and shows the stage fitted, centred.
    static std::pair<double, double> windowPointOfStage(double stageX, double stageY)
    {
        const double width = std::max(DeviceProfile::pad().widthPoints, DeviceProfile::pad().heightPoints);
        const double height = std::min(DeviceProfile::pad().widthPoints, DeviceProfile::pad().heightPoints);
        const double scale = std::min(width / 1024, height / 768);
        return { (width - 1024 * scale) / 2 + stageX * scale, (height - 768 * scale) / 2 + stageY * scale };
    }
    // One touch of the next run at the stage's point.
    void touchStageAt(int32_t atMs, HostTouch::Phase phase, double stageX, double stageY)
    {
        HostTouch touch;
        touch.phase = phase;
        std::tie(touch.x, touch.y) = windowPointOfStage(stageX, stageY);
        backend->script(atMs, HostInput::touchInput(1, touch));
    }
    // A tap of the stage's point: the finger down at atMs and up 100 ms later.
    void tapStageAt(int32_t atMs, double stageX, double stageY)
    {
        touchStageAt(atMs, HostTouch::Phase::Began, stageX, stageY);
        touchStageAt(atMs + 100, HostTouch::Phase::Ended, stageX, stageY);
    }
    // A press at `from`, moves over a few frames to `to`, and the release there (stage points).
    void dragStageAt(int32_t atMs, std::pair<double, double> from, std::pair<double, double> to)
    {
        touchStageAt(atMs, HostTouch::Phase::Began, from.first, from.second);
        for (int step = 0; step <= 4; ++step) {
            double f = step / 4.0;
            touchStageAt(atMs + 100 + step * 100, HostTouch::Phase::Moved, from.first + (to.first - from.first) * f,
                from.second + (to.second - from.second) * f);
        }
        touchStageAt(atMs + 700, HostTouch::Phase::Ended, to.first, to.second);
    }

    // The runs from now on keep their sound in the WAV file "sound.wav" of the test's folder, as
    // with the program's --wav; the sink stays open until the test reads it.
    void useWavSink()
    {
        Result<std::unique_ptr<WavFileSink>> made = WavFileSink::create((root / "sound.wav").string());
        ASSERT_TRUE(made.ok()) << made.error().message;
        wav = made.releaseValue();
        s_playTestWavSink = wav.get();
        soundOutput = &playTestWavOutput;
        // The runtime of the next run mixes into it.
        runtime.reset();
        runtime = std::make_unique<ORBRuntime>(platform());
    }
    // The next runs' transfers go out with the settings.
    void useNetwork(CurlTransferSettings settings)
    {
        network = std::move(settings);
        runtime.reset();
        runtime = std::make_unique<ORBRuntime>(platform());
    }
    // What the runs' runtimes are made with: the sound output and the network settings of the runs.
    ORBRuntime::Platform platform() const
    {
        ORBRuntime::Platform made;
        made.soundOutput = soundOutput;
        made.network = network;
        return made;
    }

    // Plays the course of the folder or URL, with the launch URL's further parameters (each starting
    // "&") and the taps of the script besides those scripted on the stage, writing count frames;
    // false when the run failed.
    bool playCourse(
        const std::string& course, int32_t count, std::vector<ScriptedInput> taps = {}, const std::string& launch = "")
    {
        return run("brttapestry://?path=" + course + launch, count, std::move(taps));
    }

    // A cue of the next run: once a line that starts with `line` is traced (after the line of the
    // cue before it), `then` runs. The taps and drags it scripts count their times from that moment
    // of course time, and it may end the run some frames later (endRunAfter).
    void whenTraced(const std::string& line, std::function<void()> then) { cues.push_back({ line, std::move(then) }); }
    // Ends the run under way once count more frames are written (from a cue).
    void endRunAfter(int32_t count)
    {
        if (running)
            endAtFrame = running->framesWritten() + count;
    }
    // From a cue: `then` runs once count more frames are written, for a state that the frames must
    // show before the script goes on. Course time is no measure of that: a wait for another thread
    // (a worker stopping, a decoder's buffers) lets the virtual time pass for as long as the wait
    // takes, so a busy machine may see a second of course time go by between two frames.
    void afterFrames(int32_t count, std::function<void()> then)
    {
        if (running)
            frameWaits.push_back({ running->framesWritten() + count, std::move(then) });
    }

    // One launch of the course player bundle, opened with url (none: as from the home screen),
    // writing count frames into the frames folder (emptied first) and taking the taps scripted
    // since the last run and those of the script; false when the run failed. A run with cues
    // fails when one of them does not come; one that a cue ends early writes frames up to its end
    // (lastFrame), and count is then the most it may write. The data folder is kept from run to run.
    bool run(std::optional<std::string> url, int32_t count, std::vector<ScriptedInput> taps = {})
    {
        CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
        if (!descriptor)
            return false;
        std::filesystem::remove_all(frames);
        std::filesystem::create_directories(frames);
        HostAppDelegate::Options options;
        options.processArguments = { "tapestry" };
        options.framesToWrite = count;
        options.framesFolder = frames.string();
        options.taps = std::move(taps);
        int32_t status = -1;
        {
            HostAppDelegate app(*backend, *runtime, *descriptor, options);
            // A record store on loopback answers in no time on the virtual clock: every 50 ms of
            // course time the transfers under way are seen to their end in wall time (five seconds
            // at most each).
            std::optional<RunLoop::TimerId> settle;
            if (settleTransfers)
                settle = loop.addTimer(50, 50, [this] { settleTransfersUnderWay(); });
            // Frames come at least 16 ms apart (the display link's period): looked at every 5 ms,
            // the run ends right after the frame a cue asked for.
            endAtFrame = -1;
            nextCue = 0;
            frameWaits.clear();
            std::optional<RunLoop::TimerId> ending;
            if (!cues.empty())
                ending = loop.addTimer(5, 5, [this] {
                    if (!running)
                        return;
                    for (size_t i = 0; i < frameWaits.size();) {
                        if (running->framesWritten() < frameWaits[i].frame) {
                            ++i;
                            continue;
                        }
                        std::function<void()> then = std::move(frameWaits[i].then);
                        frameWaits.erase(frameWaits.begin() + static_cast<std::ptrdiff_t>(i));
                        then();
                    }
                    if (endAtFrame >= 0 && running->framesWritten() >= endAtFrame)
                        backend->terminate();
                });
            if (url)
                app.openURL(*url, std::nullopt, std::nullopt);
            running = &app;
            status = app.run();
            running = nullptr;
            if (ending)
                loop.cancelTimer(*ending);
            if (settle)
                loop.cancelTimer(*settle);
            EXPECT_EQ(status, 0) << app.failure();
            if (nextCue < cues.size()) {
                ADD_FAILURE() << "the run ended before \"" << cues[nextCue].line << "\" was traced";
                status = -1;
            }
            lastFrame = app.framesWritten();
            EXPECT_EQ(lastFrame, endAtFrame >= 0 ? std::min(endAtFrame, count) : count);
        }
        cues.clear();
        frameWaits.clear();
        // The next launch gets a backend of its own, with its own clock and script; the sound
        // output of the runtime is gone with it, so the WAV sink holds the whole run.
        runtime.reset();
        backend.reset();
        backend = std::make_unique<HeadlessBackend>(loop);
        runtime = std::make_unique<ORBRuntime>(platform());
        return status == 0;
    }

    images::Rgba frame(int32_t n)
    {
        images::Rgba image;
        EXPECT_TRUE(testing::readPngFile(frames / ("frame-" + std::to_string(n) + ".png"), image)) << n;
        return image;
    }
    // The colour at the window's point (x, y) of a frame whose pixels cover the 1024 x 768 points.
    static PlayRgb at(const images::Rgba& image, double x, double y)
    {
        if (image.width == 0)
            return { -1000, -1000, -1000 };
        const double scale = image.width / 1024.0;
        size_t i = (size_t(y * scale) * size_t(image.width) + size_t(x * scale)) * 4;
        return { image.pixels[i], image.pixels[i + 1], image.pixels[i + 2] };
    }
    // The share of the pixels in the window's rectangle that are near the colour (within the
    // tolerance at each channel).
    static double share(
        const images::Rgba& image, double x, double y, double w, double h, PlayRgb colour, int tolerance = 24)
    {
        int near = 0, all = 0;
        for (double py = y; py < y + h; py += 1)
            for (double px = x; px < x + w; px += 1, ++all)
                near += playNear(at(image, px, py), colour, tolerance) ? 1 : 0;
        return all ? double(near) / all : 0;
    }
    // Writes the frame into the build folder for a person to look at.
    static void keepForReview(const images::Rgba& image, const std::string& name)
    {
        std::filesystem::path folder = std::filesystem::path(TAPESTRY_PLAY_REVIEW_FOLDER);
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(testing::writePngFile(folder / (name + ".png"), image));
    }
    // Compares the frame exactly with its golden image (tests/fixtures/courseplayer/play), but for
    // the rectangles left out; the frame is also kept in the build folder, to be looked at when they
    // differ.
    static void expectGolden(
        const images::Rgba& image, const std::string& name, const std::vector<testing::GoldenRegion>& leftOut = {})
    {
        keepForReview(image, name);
        testing::compareWithGolden(TAPESTRY_PLAY_GOLDEN_FOLDER, name, image, leftOut);
    }
    // The frame's controls of the slide's position in its bottom bar: the play and pause button, the
    // elapsed time, the track and the time left. Where the course waits for another thread (a video's
    // decoder, a download), the virtual clock moves on for as long as the wait takes, so the
    // position a frame shows is not fixed; the goldens of such runs leave these controls out.
    static constexpr testing::GoldenRegion kSlidePositionControls { 236, 728, 528, 32 };
    // The rectangle of the frame that shows the slide's rectangle (slide points), rounded outwards.
    static testing::GoldenRegion slideRegion(double x, double y, double width, double height)
    {
        const auto left = int32_t(windowX(x)), top = int32_t(windowY(y));
        return { left, top, int32_t(std::ceil(windowX(x + width))) - left,
            int32_t(std::ceil(windowY(y + height))) - top };
    }
    // The frames written when the first trace line from `from` on that starts with `line` came; -1
    // when there is none.
    int32_t frameOf(const std::string& line, size_t from = 0) const
    {
        for (size_t index = from; index < traces.size() && index < traceFrames.size(); ++index)
            if (traces[index].rfind(line, 0) == 0)
                return traceFrames[index];
        return -1;
    }
    // Forgets the trace lines so far.
    void clearTraces()
    {
        traces.clear();
        traceFrames.clear();
    }
    // The index of the first trace line from `from` on that is the line; npos when there is none.
    size_t traced(const std::string& line, size_t from = 0) const
    {
        auto found = std::find(
            traces.begin() + static_cast<std::ptrdiff_t>(std::min(from, traces.size())), traces.end(), line);
        return found == traces.end() ? std::string::npos : size_t(found - traces.begin());
    }

    // The transfers under way of the running player, each seen to its end in wall time (five
    // seconds at most).
    void settleTransfersUnderWay()
    {
        CTPlayer* player = runtime->player();
        if (!player)
            return;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (CurlURLStreamProvider::hasTransfers(player) && std::chrono::steady_clock::now() < deadline)
            CurlURLStreamProvider::service(player, 5);
    }

    tbgc::test::ScopedHeap heap { HostAppDelegate::heapConfig() };
    RunLoop loop;
    std::unique_ptr<HeadlessBackend> backend = std::make_unique<HeadlessBackend>(loop);
    // Before the runtime, whose sound output writes into it until the runtime is gone.
    std::unique_ptr<WavFileSink> wav;
    SoundOutput* (*soundOutput)(CTGlobals&) = &playTestSoundSink;
    CurlTransferSettings network;
    std::unique_ptr<ORBRuntime> runtime = std::make_unique<ORBRuntime>(platform());
    // The launch under way, while it runs.
    HostAppDelegate* running = nullptr;
    // Set, the runs see the transfers under way through as they go (settleTransfersUnderWay).
    bool settleTransfers = false;
    // Called with each trace line after it is kept in traces.
    std::function<void(const std::string&)> onTrace;
    std::filesystem::path root;
    std::filesystem::path frames;
    std::vector<std::string> traces;
    // The frames written when each line of traces came.
    std::vector<int32_t> traceFrames;
    // The cues of the next run (whenTraced), the first not yet come, and the frame the run ends
    // after (-1: at its count).
    struct Cue {
        std::string line;
        std::function<void()> then;
    };
    std::vector<Cue> cues;
    size_t nextCue = 0;
    int32_t endAtFrame = -1;
    // The waits of the run under way for frames to be written (afterFrames).
    struct FrameWait {
        int32_t frame;
        std::function<void()> then;
    };
    std::vector<FrameWait> frameWaits;
    // The frames the last run wrote.
    int32_t lastFrame = 0;
    course::TraceSink previousSink;
    mvmplus::AotInfoRecord* compiledBlocks[1] = { nullptr };
    mvmplus::AotRecordTable compiledTable { 1, compiledBlocks };
};

} // namespace tapestry::test
