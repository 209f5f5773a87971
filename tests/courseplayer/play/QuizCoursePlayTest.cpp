// The quiz course played end to end, headless on the virtual clock, as the tapestry program plays
// it: the course player bundle opened with the course's launch URL for xAPI reporting to a record
// store on loopback, and scripted taps and drags through the headless backend. The learner answers
// the choice question right and the matching question wrong; the score and percentage are the ones
// worked out by hand below, the record store receives the course's statements in order and each
// passes the npm xAPI validator, and a second launch over the same data folder resumes where the
// first run left, with the answers kept. The result slide is also written beside the test's build
// folder and compared with its golden image.

#include "platform/host/app/AlertHost.h"
#include "tests/courseplayer/play/CoursePlayTestSupport.h"
#include "tests/courseplayer/quiz/RecordStoreSupport.h"
#include "tests/courseplayer/quiz/StatementsServiceSupport.h"
#include "tests/support/GoldenImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::playNear;
using test::playRgb;
using test::PlayRgb;

// The frame's Back and Next buttons, at the right end of its bottom bar (stage points).
constexpr double kNextX = 975, kBackX = 890, kBarY = 744;

// The most frames of the two launches (about 30 a second of course time); each ends a third of a
// second after the slide it waits for comes in.
constexpr int32_t kFirstFrames = 330, kSecondFrames = 150;
constexpr int32_t kSettleFrames = 10;

class QuizCoursePlayTest : public test::CoursePlayTest {
protected:
    // The record store answers in no time on the virtual clock: the runs see its transfers through.
    QuizCoursePlayTest() { settleTransfers = true; }

    // Plays the quiz course for xAPI reporting to the store, as the learner, writing count frames;
    // false when the run failed. The run's transfers trust the store's authority.
    bool playQuiz(const test::RecordStore& store, int32_t count)
    {
        CurlTransferSettings trusting;
        trusting.extraAuthorityFile = store.authorityFile();
        useNetwork(trusting);
        return playCourse(TAPESTRY_QUIZ_COURSE, count, {},
            "&tincan=true&endpoint=" + store.endpoint()
                + "&actor=%7B%22mbox%22%3A%22mailto%3Alearner%40example.com%22%2C%22name%22%3A%22Learner%22%7D");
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
    // Whether two frames have the same pixels in the stage rectangle.
    static bool sameRegion(const images::Rgba& a, const images::Rgba& b, double x, double y, double w, double h)
    {
        if (a.width != b.width || a.height != b.height || a.width == 0)
            return false;
        for (double py = y; py < y + h; py += 1)
            for (double px = x; px < x + w; px += 1) {
                PlayRgb p = at(a, px, py), q = at(b, px, py);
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
        // Each slide's input once it has started: Next on the title slide; the right choice
        // ("Carbon dioxide") and Next; on the matching slide "Water" dragged onto "Electrical fire",
        // then "Carbon dioxide" (which has moved up into the home "Water" left) onto "Burning wood",
        // and Next. The run ends once the result slide is in.
        whenTraced("quiz: intro", [this] { tapStageAt(700, kNextX, kBarY); });
        whenTraced("quiz: choice", [this] {
            tapStageAt(400, windowX(112 + 160), windowY(360 + 25));
            tapStageAt(900, kNextX, kBarY);
        });
        whenTraced("quiz: matching", [this] {
            dragStageAt(400, { windowX(620 + 120), windowY(260 + 25) }, { windowX(112 + 160), windowY(360 + 25) });
            dragStageAt(1500, { windowX(620 + 120), windowY(260 + 25) }, { windowX(112 + 160), windowY(260 + 25) });
            tapStageAt(2600, kNextX, kBarY);
        });
        whenTraced("quiz: result", [this] { endRunAfter(kSettleFrames); });
        ASSERT_TRUE(playQuiz(store, kFirstFrames));

        // The slides in order, each question evaluated as the learner answered it.
        size_t after = 0;
        for (const char* line : { "quiz: intro", "quiz: choice", "quiz: q1 correct", "quiz: matching",
                 "quiz: q2 incorrect", "quiz: result" }) {
            size_t found = traced(line, after);
            ASSERT_NE(found, std::string::npos) << line << " (after the one before)";
            after = found + 1;
        }
        expectNoFault();

        // The title slide as Next is tapped, some 660 ms in: its banner and its picture (the
        // extinguisher and the flame).
        images::Rgba title = frame(frameOf("quiz: intro") + 20);
        EXPECT_TRUE(playNear(at(title, windowX(1000 - 150), windowY(100)), playRgb(0x1F5FA8), 4))
            << "the title slide's banner";
        EXPECT_TRUE(playNear(at(title, windowX(592 + 100), windowY(240 + 150)), playRgb(0xC0392B), 12))
            << "the picture's extinguisher";
        EXPECT_TRUE(playNear(at(title, windowX(592 + 225), windowY(240 + 170)), playRgb(0xFFD23F), 12))
            << "the picture's flame";

        // The result slide shows the score: the banner and the badge beside the score's text.
        images::Rgba result = frame(lastFrame);
        firstResult = result;
        expectGolden(result, "quiz-course-result");
        EXPECT_TRUE(playNear(at(result, windowX(1000 - 150), windowY(100)), playRgb(0x6A3D9A), 4))
            << "the result slide's banner";
        EXPECT_TRUE(playNear(at(result, windowX(805), windowY(315)), playRgb(0xF28C28), 4)) << "the badge";
        EXPECT_GT(
            share(result, windowX(152), windowY(262), 300 * kSlideScale, 40 * kSlideScale, playRgb(0x333333), 40), 0.02)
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
    clearTraces();
    {
        whenTraced("quiz: result", [this] { tapStageAt(600, kBackX, kBarY); });
        whenTraced("quiz: matching", [this] { endRunAfter(kSettleFrames); });
        ASSERT_TRUE(playQuiz(store, kSecondFrames));
        expectNoFault();
        size_t result = traced("quiz: result");
        ASSERT_NE(result, std::string::npos) << "the course resumes on the result slide";
        EXPECT_EQ(traced("quiz: intro"), std::string::npos) << "not from its start";
        EXPECT_EQ(traced("quiz: choice"), std::string::npos);
        EXPECT_NE(traced("quiz: matching", result), std::string::npos) << "Back plays the matching slide";
        EXPECT_EQ(traced("quiz: q1 correct"), std::string::npos) << "nothing is evaluated again";
        EXPECT_EQ(traced("quiz: q2 incorrect"), std::string::npos);

        // Before Back: the result slide with its score's text.
        images::Rgba resumed = frame(frameOf("quiz: result") + kSettleFrames);
        EXPECT_TRUE(playNear(at(resumed, windowX(1000 - 150), windowY(100)), playRgb(0x6A3D9A), 4))
            << "the result slide's banner";
        // The score's text reads as it did when the first run left: the quiz's score came back.
        EXPECT_TRUE(sameRegion(resumed, firstResult, windowX(152), windowY(260), 560 * kSlideScale, 120 * kSlideScale))
            << "10 of 30 points: 33.33%";
        // After Back: "Water" in the area of "Electrical fire", "Carbon dioxide" in that of "Burning
        // wood", their tabs in the areas' slots.
        images::Rgba matching = frame(lastFrame);
        EXPECT_TRUE(playNear(at(matching, windowX(1000 - 150), windowY(100)), playRgb(0x2CA02C), 4))
            << "the matching slide's banner";
        EXPECT_TRUE(playNear(at(matching, windowX(640), windowY(385)), playRgb(0xD62728), 8))
            << "Water beside Electrical fire";
        EXPECT_TRUE(playNear(at(matching, windowX(640), windowY(285)), playRgb(0x1F77B4), 8))
            << "Carbon dioxide beside Burning wood";
        // The homes show what lies under them (the frame's backdrop), neither item's colour.
        for (uint32_t item : { 0xD62728u, 0x1F77B4u })
            EXPECT_FALSE(playNear(at(matching, windowX(740), windowY(285)), playRgb(item), 24))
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

// The quiz answered right, reported to a real learning record store: the npm package xapi-statements'
// statements service, in memory on loopback, behind the TLS record store above, which hands every
// statement request on to it and answers with its status. The store's validation takes each
// statement (204), and its statements resource gives them back as sent, in the order they were made:
// the course attempted, both questions answered with their points, the quiz and the course passed.
class QuizCourseRecordStoreTest : public QuizCoursePlayTest {
protected:
    QuizCourseRecordStoreTest()
    {
        if (service.port() > 0)
            store = std::make_unique<test::RecordStore>(std::vector<std::string> { "--forward", service.base() });
    }

    // Both questions answered right: the choice ("Carbon dioxide") and Next; "Water" dragged onto
    // "Burning wood", then "Carbon dioxide" from its home onto "Electrical fire", and Next. The run
    // ends once the result slide is in.
    void answerRight()
    {
        whenTraced("quiz: matching", [this] {
            dragStageAt(400, { windowX(620 + 120), windowY(260 + 25) }, { windowX(112 + 160), windowY(260 + 25) });
            dragStageAt(1500, { windowX(620 + 120), windowY(360 + 25) }, { windowX(112 + 160), windowY(360 + 25) });
            tapStageAt(2600, kNextX, kBarY);
        });
        whenTraced("quiz: result", [this] { endRunAfter(kSettleFrames); });
    }
    void tapTheRightChoice(int32_t atMs)
    {
        tapStageAt(atMs, windowX(112 + 160), windowY(360 + 25));
        tapStageAt(atMs + 500, kNextX, kBarY);
    }

    // What the TLS store received: each statement request's summary, the store's status it answered
    // with, and the statement's id.
    struct Received {
        std::vector<std::string> summaries, statuses, ids;
    };
    Received received() const
    {
        Received out;
        out.summaries = store->summaries();
        for (const std::string& line : store->requests()) {
            const size_t at = line.find("\"forwarded\": ");
            out.statuses.push_back(at == std::string::npos ? "" : line.substr(at + 13, 3));
            out.ids.push_back(logString(line, "fields", "statementId"));
        }
        return out;
    }

    // The quiz's statements read back from the real store, oldest first, against what the client
    // sent: the same verbs and objects in the same order, the same ids and results.
    void expectStoredAsSent()
    {
        const Received sent = received();
        ASSERT_EQ(sent.summaries, kPassedQuiz);
        EXPECT_EQ(sent.statuses, std::vector<std::string>(kPassedQuiz.size(), "204"))
            << "the store's validation takes every statement";
        const std::vector<std::string> stored = service.statements("ascending=true");
        ASSERT_EQ(stored.size(), kPassedQuiz.size()) << "the store holds each statement once";
        for (size_t i = 0; i < stored.size(); ++i) {
            const std::string result = member(*store, i, "result");
            EXPECT_EQ(stored[i],
                kPassedQuiz[i].substr(0, kPassedQuiz[i].find(' ')) + "\t"
                    + kPassedQuiz[i].substr(kPassedQuiz[i].find(' ') + 1) + "\t" + (result.empty() ? "-" : result)
                    + "\t" + sent.ids[i])
                << i;
        }
        // The store's own queries by verb and activity: each question answered once, with its points.
        const std::string answered = "verb=http://adlnet.gov/expapi/verbs/answered&activity=";
        const std::vector<std::string> choice = service.statements(answered + "http://tapestry-quiz/choice/q1");
        ASSERT_EQ(choice.size(), 1u);
        EXPECT_NE(choice[0].find(R"({"response":"c2","score":{"raw":10},"success":true})"), std::string::npos)
            << choice[0];
        const std::vector<std::string> matching = service.statements(answered + "http://tapestry-quiz/matching/q2");
        ASSERT_EQ(matching.size(), 1u);
        EXPECT_NE(matching[0].find(R"("score":{"raw":20},"success":true)"), std::string::npos) << matching[0];
        // The quiz passed with all its points, and the course scored by it.
        const std::string passed = "verb=http://adlnet.gov/expapi/verbs/passed&activity=";
        const std::vector<std::string> quiz = service.statements(passed + "http://tapestry-quiz/quiz1");
        ASSERT_EQ(quiz.size(), 1u);
        EXPECT_NE(quiz[0].find(R"({"score":{"max":30,"min":0,"raw":30,"scaled":1},"success":true})"), std::string::npos)
            << quiz[0];
        const std::vector<std::string> course = service.statements(passed + "http://tapestry-quiz");
        ASSERT_EQ(course.size(), 1u);
        EXPECT_NE(course[0].find(R"("completion":true)"), std::string::npos) << course[0];
        EXPECT_NE(course[0].find(R"("score":{"scaled":1})"), std::string::npos) << course[0];
    }

    // The quiz's statements when both answers are right, in the order the learner makes them.
    const std::vector<std::string> kPassedQuiz = { "attempted http://tapestry-quiz",
        "answered http://tapestry-quiz/choice/q1", "answered http://tapestry-quiz/matching/q2",
        "passed http://tapestry-quiz/quiz1", "passed http://tapestry-quiz" };
    test::StatementsService service;
    std::unique_ptr<test::RecordStore> store;
};

TEST_F(QuizCourseRecordStoreTest, ARightQuizIsReadBackFromARealRecordStoreAsSentInOrder)
{
    ASSERT_GT(service.port(), 0) << "the xapi-statements service does not start (scripts/setup installs it)";
    ASSERT_GT(store->port(), 0);
    std::fprintf(
        stderr, "xapi-statements %s on port %d\n", test::StatementsService::installedVersion().c_str(), service.port());
    whenTraced("quiz: intro", [this] { tapStageAt(700, kNextX, kBarY); });
    whenTraced("quiz: choice", [this] { tapTheRightChoice(400); });
    answerRight();
    ASSERT_TRUE(playQuiz(*store, kFirstFrames));
    EXPECT_NE(traced("quiz: q1 correct"), std::string::npos);
    EXPECT_NE(traced("quiz: q2 correct"), std::string::npos);
    expectNoFault();
    expectStoredAsSent();
}

// The store goes away during the quiz: the learner's answer to the choice cannot be sent, the
// course asks whether to retry or leave (the system alert "Unable to connect to the server") and
// holds the statement while the learner goes on; once the store is back, Retry sends it, the
// statements after it follow, and the store ends up with every statement once, in order. A suite
// of its own (the sanitizer builds run it apart).
class QuizCourseStoreAwayTest : public QuizCourseRecordStoreTest { };

TEST_F(QuizCourseStoreAwayTest, AStatementHeldWhileTheStoreIsAwayIsSentOnceOnRetry)
{
    ASSERT_GT(service.port(), 0) << "the xapi-statements service does not start (scripts/setup installs it)";
    ASSERT_GT(store->port(), 0);
    ScriptedAlertHost alerts;
    zorutils::Host host;
    host.alerts = &alerts;
    zorutils::setHost(host);
    std::vector<ScriptedAlertHost::Shown> shown;
    bool restarted = false;
    // The store stops a third of a second into the choice slide, when the course attempt's statement
    // has long been taken; the failure of the answer's statement brings the alert, and a frame later
    // the store starts again on its port and the learner presses Retry.
    whenTraced("quiz: intro", [this] { tapStageAt(700, kNextX, kBarY); });
    whenTraced("quiz: choice", [this] {
        afterFrames(10, [this] {
            store->stop();
            tapTheRightChoice(0);
        });
    });
    onTrace = [&](const std::string& line) {
        if (line.rfind("ERROR: Error communicating with TinCan API", 0) != 0)
            return;
        afterFrames(1, [&] {
            for (const ScriptedAlertHost::Shown& alert : alerts.shown)
                shown.push_back({ alert.title, alert.message, alert.buttons, nullptr });
            restarted = store->start();
            alerts.press(0, 1);
        });
    };
    answerRight();
    ASSERT_TRUE(playQuiz(*store, kFirstFrames));
    zorutils::setHost({});
    ASSERT_TRUE(restarted) << "the store starts again on its port";
    ASSERT_EQ(shown.size(), 1u) << "one alert while the store is away";
    EXPECT_EQ(shown[0].title, "Unable to connect to the server");
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string> { "Close", "Retry" }));
    EXPECT_EQ(alerts.shown.size(), 0u) << "no alert after the retry";
    size_t failures = 0;
    for (const std::string& line : traces)
        failures += line.rfind("ERROR: Error communicating with TinCan API", 0) == 0 ? 1 : 0;
    EXPECT_EQ(failures, 1u);
    EXPECT_NE(traced("quiz: result"), std::string::npos) << "the quiz went on to its end";
    expectStoredAsSent();
}

} // namespace
} // namespace tapestry
