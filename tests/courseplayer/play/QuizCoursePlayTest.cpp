// The quiz course played end to end, headless on the virtual clock, as the tapestry program plays
// it: the course player bundle opened with the course's launch URL for xAPI reporting to a record
// store on loopback, and scripted taps and drags through the headless backend. The learner answers
// the choice question right and the matching question wrong; the score and percentage are the ones
// worked out by hand below, the record store receives the course's statements in order and each
// passes the npm xAPI validator, and a second launch over the same data folder resumes where the
// first run left, with the answers kept. The result slide is also written beside the test's build
// folder as a candidate golden for a person to look at (it is not compared).

#include "courseplayer/bindings/CoursePlayerLibrary.h"
#include "courseplayer/triggers/DebugTrace.h"
#include "platform/host/app/DeviceProfile.h"
#include "platform/host/app/InfoDictionary.h"
#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/runloop/RunLoop.h"
#include "platform/host/window/HeadlessBackend.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/app/HostAppDelegate.h"
#include "platform/ios/extension/ZORUtilsExtension.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/services/ExtensionInterface.h"
#include "runtime/stage/MixerSoundOutput.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "tests/courseplayer/quiz/RecordStoreSupport.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/GoldenImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace tapestry {
namespace {

SoundOutput* quizPlaySoundSink(CTGlobals&) { return MixerSoundOutput::withBufferSink().release(); }

struct QuizPlayRgb {
    int r, g, b;
};

QuizPlayRgb quizPlayRgb(uint32_t value)
{
    return { int(value >> 16 & 0xFF), int(value >> 8 & 0xFF), int(value & 0xFF) };
}

bool quizPlayNear(QuizPlayRgb a, QuizPlayRgb b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Where the slide's points land on the stage: the frame fits the 1024 x 768 slide into its slide
// area at three quarters, with the area's corner at (229, 95).
constexpr double kQuizSlideX = 229, kQuizSlideY = 95, kQuizSlideScale = 0.75;
constexpr double stageX(double slideX) { return kQuizSlideX + slideX * kQuizSlideScale; }
constexpr double stageY(double slideY) { return kQuizSlideY + slideY * kQuizSlideScale; }

// The frame's Back and Next buttons, at the right end of its bottom bar (stage points).
constexpr double kNextX = 975, kBackX = 890, kBarY = 744;

// The frames of the two launches (about 30 a second of course time).
constexpr int32_t kFirstFrames = 330, kSecondFrames = 150;

// One launch of the application: its heap, run loop, headless backend and runtime, over the data
// folder the test keeps for both launches.
class QuizLaunch {
public:
    QuizLaunch(const std::filesystem::path& framesFolder, int32_t frames)
        : m_frames(framesFolder)
        , m_frameCount(frames)
    {
        std::filesystem::remove_all(m_frames);
        std::filesystem::create_directories(m_frames);
        m_compiledBlocks[0] = coursePlayerAbcRecord();
        mvmplus::setReferencedAbcTable(&m_compiledTable);
        zorutils::setHost({});
        setExtensionSymbolTable(zorutils::linkedEntryPoints());
        Result<InfoDictionary> info = readInfoPropertyList(std::string(TAPESTRY_COURSE_PLAYER_BUNDLE) + "/Info.plist");
        EXPECT_TRUE(info.ok());
        // A pad of one pixel a point keeps the frames small; the points the test reads are the same.
        DeviceProfile pad = DeviceProfile::pad();
        pad.scale = 1;
        pad.dpi = 132;
        if (info.ok())
            CTAppDescriptor::setActiveDescriptor(std::make_unique<CTAppDescriptor>(
                TAPESTRY_COURSE_PLAYER_BUNDLE, "CoursePlayer", info.releaseValue(), pad));
    }
    ~QuizLaunch()
    {
        CTAppDescriptor::setActiveDescriptor(nullptr);
        mvmplus::setReferencedAbcTable(nullptr);
    }

    // One touch at a stage point. The pad's portrait window shows the landscape stage across its
    // width, centred from top to bottom.
    void touch(int32_t atMs, HostTouch::Phase phase, double x, double y)
    {
        const double width = DeviceProfile::pad().widthPoints;
        const double height = DeviceProfile::pad().heightPoints;
        const double scale = width / 1024;
        HostTouch t;
        t.phase = phase;
        t.x = x * scale;
        t.y = (height - 768 * scale) / 2 + y * scale;
        m_backend.script(atMs, HostInput::touchInput(1, t));
    }
    void tap(int32_t atMs, double x, double y)
    {
        touch(atMs, HostTouch::Phase::Began, x, y);
        touch(atMs + 100, HostTouch::Phase::Ended, x, y);
    }
    // A press at `from`, moves over a few frames to `to`, and the release there.
    void drag(int32_t atMs, std::pair<double, double> from, std::pair<double, double> to)
    {
        touch(atMs, HostTouch::Phase::Began, from.first, from.second);
        for (int step = 0; step <= 4; ++step) {
            double f = step / 4.0;
            touch(atMs + 100 + step * 100, HostTouch::Phase::Moved, from.first + (to.first - from.first) * f,
                from.second + (to.second - from.second) * f);
        }
        touch(atMs + 700, HostTouch::Phase::Ended, to.first, to.second);
    }

    // Plays the course of the launch URL's query, writing the launch's frames; false when the run failed.
    bool play(const std::string& query)
    {
        CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
        if (!descriptor)
            return false;
        HostAppDelegate::Options options;
        options.processArguments = { "tapestry" };
        options.framesToWrite = m_frameCount;
        options.framesFolder = m_frames.string();
        HostAppDelegate app(m_backend, m_runtime, *descriptor, options);
        // The record store answers in no time on the virtual clock: every 50 ms of course time the
        // transfers under way are seen to their end in wall time (five seconds at most each).
        RunLoop::TimerId settle = m_loop.addTimer(50, 50, [this] { settleTransfers(); });
        app.openURL("brttapestry://?" + query, std::nullopt, std::nullopt);
        int32_t status = app.run();
        m_loop.cancelTimer(settle);
        EXPECT_EQ(status, 0) << app.failure();
        EXPECT_EQ(app.framesWritten(), m_frameCount);
        return status == 0;
    }

    images::Rgba frame(int32_t n)
    {
        images::Rgba image;
        EXPECT_TRUE(testing::readPngFile(m_frames / ("frame-" + std::to_string(n) + ".png"), image)) << n;
        return image;
    }

private:
    void settleTransfers()
    {
        CTPlayer* player = m_runtime.player();
        if (!player)
            return;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (CurlURLStreamProvider::hasTransfers(player) && std::chrono::steady_clock::now() < deadline)
            CurlURLStreamProvider::service(player, 5);
    }

    tbgc::test::ScopedHeap m_heap { HostAppDelegate::heapConfig() };
    RunLoop m_loop;
    HeadlessBackend m_backend { m_loop };
    ORBRuntime m_runtime;
    std::filesystem::path m_frames;
    int32_t m_frameCount;
    mvmplus::AotInfoRecord* m_compiledBlocks[1] = { nullptr };
    mvmplus::AotRecordTable m_compiledTable { 1, m_compiledBlocks };
};

class QuizCoursePlayTest : public ::testing::Test {
protected:
    QuizCoursePlayTest()
    {
        root = std::filesystem::temp_directory_path() / ("tapestry-quiz-play-test-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setSoundOutputFactory(&quizPlaySoundSink);
        previousSink = course::setTraceSink([this](const std::string& line) { traces.push_back(line); });
    }
    ~QuizCoursePlayTest() override
    {
        course::setTraceSink(previousSink);
        ::unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(root);
    }

    // The launch URL's query: the course folder, xAPI reporting to the store, and the learner.
    std::string launchQuery(const test::RecordStore& store) const
    {
        return std::string("path=") + TAPESTRY_QUIZ_COURSE + "&tincan=true&endpoint=" + store.endpoint()
            + "&actor=%7B%22mbox%22%3A%22mailto%3Alearner%40example.com%22%2C%22name%22%3A%22Learner%22%7D";
    }

    size_t traced(const std::string& line, size_t from = 0) const
    {
        auto found = std::find(
            traces.begin() + static_cast<std::ptrdiff_t>(std::min(from, traces.size())), traces.end(), line);
        return found == traces.end() ? std::string::npos : size_t(found - traces.begin());
    }

    // The course's data, pictures and activities load, and every reference in it resolves; the only
    // warnings are of the messages for a hosting page, which the application has not.
    void expectNoFault() const
    {
        for (const std::string& line : traces) {
            EXPECT_EQ(line.rfind("ERROR", 0), std::string::npos) << line;
            EXPECT_TRUE(line.rfind("WARNING", 0) == std::string::npos
                || line.rfind("WARNING: HTML Callback is unavailable", 0) == 0)
                << line;
        }
    }

    // The course's resume text kept on the device: the "resume" record of the project's store in
    // the documents folder (records of a 2-byte length and UTF-8 text "key^%^type^%^value").
    std::string storedResume() const
    {
        std::ifstream in(root / "data/tapestry/Documents/LocalData/tapestry-quiz-1.dat", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string value;
        bool inResume = false;
        for (size_t at = 0; at + 2 <= bytes.size();) {
            size_t length = size_t(uint8_t(bytes[at])) << 8 | uint8_t(bytes[at + 1]);
            std::string record = bytes.substr(at + 2, length);
            at += 2 + length;
            if (record.rfind("^%^+", 0) == 0) {
                if (inResume)
                    value += record.substr(4);
                continue;
            }
            inResume = record.rfind("resume^%^", 0) == 0;
            if (inResume) {
                size_t second = record.find("^%^", 9);
                value = second == std::string::npos ? std::string() : record.substr(second + 3);
            }
        }
        return value;
    }

    // The colour at the stage point (x, y) of a frame whose pixels cover the 1024 x 768 points.
    static QuizPlayRgb at(const images::Rgba& image, double x, double y)
    {
        if (image.width == 0)
            return { -1000, -1000, -1000 };
        const double scale = image.width / 1024.0;
        size_t i = (size_t(y * scale) * size_t(image.width) + size_t(x * scale)) * 4;
        return { image.pixels[i], image.pixels[i + 1], image.pixels[i + 2] };
    }
    // The share of the pixels in the stage rectangle that are near the colour.
    static double share(const images::Rgba& image, double x, double y, double w, double h, QuizPlayRgb colour)
    {
        int near = 0, all = 0;
        for (double py = y; py < y + h; py += 1)
            for (double px = x; px < x + w; px += 1, ++all)
                near += quizPlayNear(at(image, px, py), colour, 40) ? 1 : 0;
        return all ? double(near) / all : 0;
    }

    // The text of the string member `key` of the first object after `within` in a request line of
    // the store's log (its JSON escapes undone); empty when there is none.
    static std::string logString(const std::string& line, const std::string& within, const std::string& key)
    {
        size_t from = line.find("\"" + within + "\": {");
        size_t at = from == std::string::npos ? from : line.find("\"" + key + "\": \"", from);
        if (at == std::string::npos)
            return "";
        std::string out;
        for (size_t i = at + key.size() + 5; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] != '\\' || i + 1 >= line.size()) {
                out += line[i];
                continue;
            }
            char c = line[++i];
            if (c == 'u' && i + 4 < line.size()) {
                unsigned code = unsigned(std::stoul(line.substr(i + 1, 4), nullptr, 16));
                i += 4;
                if (code < 0x80) {
                    out += char(code);
                } else if (code < 0x800) {
                    out += char(0xC0 | code >> 6);
                    out += char(0x80 | (code & 0x3F));
                } else {
                    out += char(0xE0 | code >> 12);
                    out += char(0x80 | (code >> 6 & 0x3F));
                    out += char(0x80 | (code & 0x3F));
                }
            } else {
                out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
            }
        }
        return out;
    }
    // Writes the frame into the build folder for a person to look at (the candidate golden).
    static void keepForReview(const images::Rgba& image, const std::string& name)
    {
        std::filesystem::path folder = std::filesystem::path(TAPESTRY_PLAY_REVIEW_FOLDER);
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(testing::writePngFile(folder / (name + ".png"), image));
    }

    // Whether two frames have the same pixels in the stage rectangle.
    static bool sameRegion(const images::Rgba& a, const images::Rgba& b, double x, double y, double w, double h)
    {
        if (a.width != b.width || a.height != b.height || a.width == 0)
            return false;
        for (double py = y; py < y + h; py += 1)
            for (double px = x; px < x + w; px += 1) {
                QuizPlayRgb p = at(a, px, py), q = at(b, px, py);
                if (p.r != q.r || p.g != q.g || p.b != q.b)
                    return false;
            }
        return true;
    }

    // The statements the store received (each request's content field), in order.
    static std::vector<std::string> statementsOf(const test::RecordStore& store)
    {
        std::vector<std::string> out;
        for (const std::string& line : store.requests())
            out.push_back(logString(line, "fields", "content"));
        return out;
    }
    // A member of the nth statement the store received as compact JSON with sorted keys.
    static std::string member(const test::RecordStore& store, size_t n, const std::string& name)
    {
        std::vector<std::string> lines = store.requests();
        return n < lines.size() ? logString(lines[n], "canon", name) : std::string();
    }
    static std::string fixed(double value)
    {
        std::ostringstream out;
        out << value;
        return out.str();
    }

    std::filesystem::path root;
    std::vector<std::string> traces;
    course::TraceSink previousSink;
};

// The score worked out by hand: the choice question's right answer is worth its 10 points, the
// wrong matching none of its 20; the quiz's percentage is int(10 / 30 x 10000) / 100 = 33.33, below
// its pass mark of 50, so the quiz and the course (scored by the quiz alone) are failed.
constexpr int kQuizScore = 10, kQuizMaximum = 30;
constexpr double kQuizPercent = 33.33;

TEST_F(QuizCoursePlayTest, ARightChoiceAndAWrongMatchingAreScoredReportedAndResumed)
{
    test::RecordStore store;
    ASSERT_GT(store.port(), 0) << "the record store runs";
    images::Rgba firstResult;
    {
        QuizLaunch first(root / "frames-1", kFirstFrames);
        // Next on the title slide; the right choice ("Carbon dioxide") and Next; on the matching
        // slide "Water" dragged onto "Electrical fire", then "Carbon dioxide" (which has moved up
        // into the home "Water" left) onto "Burning wood", and Next.
        first.tap(2500, kNextX, kBarY);
        first.tap(4000, stageX(112 + 160), stageY(360 + 25));
        first.tap(5000, kNextX, kBarY);
        first.drag(6500, { stageX(620 + 120), stageY(260 + 25) }, { stageX(112 + 160), stageY(360 + 25) });
        first.drag(8000, { stageX(620 + 120), stageY(260 + 25) }, { stageX(112 + 160), stageY(260 + 25) });
        first.tap(9500, kNextX, kBarY);
        ASSERT_TRUE(first.play(launchQuery(store)));

        // The slides in order, each question evaluated as the learner answered it.
        size_t after = 0;
        for (const char* line : { "quiz: intro", "quiz: choice", "quiz: q1 correct", "quiz: matching",
                 "quiz: q2 incorrect", "quiz: result" }) {
            size_t found = traced(line, after);
            ASSERT_NE(found, std::string::npos) << line << " (after the one before)";
            after = found + 1;
        }
        expectNoFault();

        // The title slide, some 800 ms in: its banner and its picture (the extinguisher and the flame).
        images::Rgba title = first.frame(60);
        EXPECT_TRUE(quizPlayNear(at(title, stageX(1000 - 150), stageY(100)), quizPlayRgb(0x1F5FA8), 4))
            << "the title slide's banner";
        EXPECT_TRUE(quizPlayNear(at(title, stageX(592 + 100), stageY(240 + 150)), quizPlayRgb(0xC0392B), 12))
            << "the picture's extinguisher";
        EXPECT_TRUE(quizPlayNear(at(title, stageX(592 + 225), stageY(240 + 170)), quizPlayRgb(0xFFD23F), 12))
            << "the picture's flame";

        // The result slide shows the score: the banner and the badge beside the score's text.
        images::Rgba result = first.frame(kFirstFrames);
        firstResult = result;
        keepForReview(result, "quiz-course-result");
        EXPECT_TRUE(quizPlayNear(at(result, stageX(1000 - 150), stageY(100)), quizPlayRgb(0x6A3D9A), 4))
            << "the result slide's banner";
        EXPECT_TRUE(quizPlayNear(at(result, stageX(805), stageY(315)), quizPlayRgb(0xF28C28), 4)) << "the badge";
        EXPECT_GT(
            share(result, stageX(152), stageY(262), 300 * kQuizSlideScale, 40 * kQuizSlideScale, quizPlayRgb(0x333333)),
            0.02)
            << "the score's text";
    }

    // The record store has the course's statements in the order the learner made them.
    std::vector<std::string> expected = { "attempted http://tapestry-quiz", "answered http://tapestry-quiz/choice/q1",
        "answered http://tapestry-quiz/matching/q2", "failed http://tapestry-quiz/quiz1",
        "failed http://tapestry-quiz" };
    ASSERT_EQ(store.summaries(), expected);
    std::vector<std::string> statements = statementsOf(store);
    // The choice: right, its 10 points, the chosen choice's id.
    EXPECT_EQ(member(store, 1, "result"), R"({"response":"c2","score":{"raw":10},"success":true})");
    // The matching: wrong, no points, each statement with the choice its area holds.
    EXPECT_EQ(member(store, 2, "result"), R"({"response":"s1[.]m2[,]s2[.]m1","score":{"raw":0},"success":false})");
    // The quiz: the score worked out above, scaled by the percentage.
    EXPECT_EQ(member(store, 3, "result"),
        "{\"score\":{\"max\":" + std::to_string(kQuizMaximum) + ",\"min\":0,\"raw\":" + std::to_string(kQuizScore)
            + ",\"scaled\":" + fixed(kQuizPercent / 100) + "},\"success\":false}");
    // The course, scored by the quiz.
    EXPECT_NE(
        member(store, 4, "result").find("\"score\":{\"scaled\":" + fixed(kQuizPercent / 100) + "}"), std::string::npos)
        << member(store, 4, "result");
    EXPECT_NE(member(store, 4, "result").find("\"completion\":true"), std::string::npos);
    EXPECT_EQ(member(store, 0, "actor"), R"({"mbox":"mailto:learner@example.com","name":"Learner"})");
    if (test::xapiValidatorInstalled()) {
        std::vector<std::string> warnings = test::xapiValidatorWarnings(statements);
        ASSERT_EQ(warnings.size(), statements.size());
        for (size_t i = 0; i < warnings.size(); ++i) {
            std::istringstream words(warnings[i]);
            // The context's parent and grouping are single activities, as the client sends them.
            for (std::string warning; words >> warning;)
                EXPECT_TRUE(warning == "statement.context.contextActivities.parent"
                    || warning == "statement.context.contextActivities.grouping")
                    << warning << "\n"
                    << statements[i];
        }
    } else {
        ADD_FAILURE() << "node with @learninglocker/xapi-validation is not installed (scripts/setup installs it)";
    }

    // The resume text kept on the device at exit: the choice kept in "pick" and both questions.
    std::string resume = storedResume();
    ASSERT_FALSE(resume.empty()) << "the course's resume text is kept on the device";
    EXPECT_NE(resume.find("choices.c2"), std::string::npos) << resume;

    // The second launch over the same data folder resumes on the result slide, with the score and
    // the matching kept; Back shows the matching as the learner left it.
    traces.clear();
    {
        QuizLaunch second(root / "frames-2", kSecondFrames);
        second.tap(2500, kBackX, kBarY);
        ASSERT_TRUE(second.play(launchQuery(store)));
        expectNoFault();
        size_t result = traced("quiz: result");
        ASSERT_NE(result, std::string::npos) << "the course resumes on the result slide";
        EXPECT_EQ(traced("quiz: intro"), std::string::npos) << "not from its start";
        EXPECT_EQ(traced("quiz: choice"), std::string::npos);
        EXPECT_NE(traced("quiz: matching", result), std::string::npos) << "Back plays the matching slide";
        EXPECT_EQ(traced("quiz: q1 correct"), std::string::npos) << "nothing is evaluated again";
        EXPECT_EQ(traced("quiz: q2 incorrect"), std::string::npos);

        // Before Back: the result slide with its score's text.
        images::Rgba resumed = second.frame(60);
        EXPECT_TRUE(quizPlayNear(at(resumed, stageX(1000 - 150), stageY(100)), quizPlayRgb(0x6A3D9A), 4))
            << "the result slide's banner";
        // The score's text reads as it did when the first run left: the quiz's score came back.
        EXPECT_TRUE(
            sameRegion(resumed, firstResult, stageX(152), stageY(260), 560 * kQuizSlideScale, 120 * kQuizSlideScale))
            << "10 of 30 points: 33.33%";
        // After Back: "Water" in the area of "Electrical fire", "Carbon dioxide" in that of "Burning
        // wood", their tabs in the areas' slots.
        images::Rgba matching = second.frame(kSecondFrames);
        EXPECT_TRUE(quizPlayNear(at(matching, stageX(1000 - 150), stageY(100)), quizPlayRgb(0x2CA02C), 4))
            << "the matching slide's banner";
        EXPECT_TRUE(quizPlayNear(at(matching, stageX(640), stageY(385)), quizPlayRgb(0xD62728), 8))
            << "Water beside Electrical fire";
        EXPECT_TRUE(quizPlayNear(at(matching, stageX(640), stageY(285)), quizPlayRgb(0x1F77B4), 8))
            << "Carbon dioxide beside Burning wood";
        // The homes show what lies under them (the frame's backdrop), neither item's colour.
        for (uint32_t item : { 0xD62728u, 0x1F77B4u })
            EXPECT_FALSE(quizPlayNear(at(matching, stageX(740), stageY(285)), quizPlayRgb(item), 24))
                << "the homes are empty";
    }
    // The resumed course starts a new attempt without a result, and reports nothing of the
    // questions again.
    std::vector<std::string> all = store.summaries();
    ASSERT_GT(all.size(), expected.size());
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(all.front(), "attempted http://tapestry-quiz");
    EXPECT_EQ(member(store, expected.size(), "result"), "") << "a resumed attempt claims no completion";
    for (const std::string& line : all)
        EXPECT_EQ(line.rfind("answered ", 0), std::string::npos) << line;
}

} // namespace
} // namespace tapestry
