/*
 * Drives a player through its life events and the services around them, from pausing, throttling
 * and memory warnings to level movies, quitting, capability strings, the pingback and the
 * diagnostics domain. Fake movies, displays, writers and transports are handed to the player and
 * record what reaches them, and the tests compare those records with what they expect. Log lines
 * pass through a plain function into one file-wide vector, which the PlayerPause fixture clears
 * before each test. The pingback and domain tests take their settings from the globals of
 * GlobalsTest, so the order of making a player and changing a setting matters there.
 */
#include "runtime/foundation/memory/HeapStatus.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LogMessage.h"
#include "runtime/player/PlayerCapabilities.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerStage.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/player/GlobalsTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::FakeDisplay;
using test::FakeMovie;
using test::RecordingBroadcasts;
using test::TestPlayer;
using test::TickJournal;

// File-wide because the log output is a plain function, which cannot capture a fixture.
std::vector<std::string> s_pauseLines;
void collectPauseLine(int, const char* text) { s_pauseLines.push_back(text); }

// A movie with a URL and a level, which counts the resets of its content.
class LevelMovie final : public FakeMovie {
public:
    // A null url is kept apart from an empty one by m_hasUrl, since m_url is empty in both cases.
    // The flag behind gone must outlive the movie, because the destructor writes through it.
    LevelMovie(double rate, const char* url, int32_t level = 0, bool* gone = nullptr)
        : FakeMovie(rate)
        , m_url(url ? url : "")
        , m_hasUrl(url)
        , m_level(level)
        , m_gone(gone)
    {
    }
    ~LevelMovie() override
    {
        if (m_gone)
            *m_gone = true;
    }
    const char* url() const override { return m_hasUrl ? m_url.c_str() : nullptr; }
    int32_t level() const override { return m_level; }
    bool hasData() const override { return data; }
    void resetContent() override { ++resets; }

    // True from the start, so an attached movie counts as loaded content when level 0 is
    // requested.
    bool data = true;
    int resets = 0;

private:
    std::string m_url;
    bool m_hasUrl;
    int32_t m_level;
    bool* m_gone;
};

// A player that makes the movies of its levels.
class LevelPlayer final : public TestPlayer {
public:
    using TestPlayer::TestPlayer;
    std::unique_ptr<PlayerMovie> createLevelMovie(int32_t level) override
    {
        // Records each level that is really made, so a request served by an existing movie leaves
        // no entry.
        made.push_back(level);
        return std::make_unique<LevelMovie>(24, "http://example.test/level.swf", level);
    }
    std::vector<int32_t> made;
};

class PlayerPause : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_pauseLines.clear();
        // The mask has one bit per log channel, so only the life events reach the collector.
        setLogOutput(1u << kLogPlayerLifeEvents, collectPauseLine);
        player.setBroadcasts(std::make_unique<RecordingBroadcasts>(journal));
    }
    // Takes the collector out again, so that later tests do not write into the vector.
    void TearDown() override { setLogOutput(0, nullptr); }
    // Leaves the player ready but not playing; a test that needs ticks or the play timer calls
    // startPlaying itself.
    void attach(double rate, const char* url)
    {
        player.attachStage(std::make_unique<FakeDisplay>(), std::make_unique<LevelMovie>(rate, url));
        player.setReadyToPlay(true);
    }

    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    TickJournal journal;
    TestPlayer player { &registry };
};

TEST_F(PlayerPause, ResumeOfARunningPlayerDoesNothingAndPauseNamesTheMovieFile)
{
    attach(24, "http://example.test/course/movie.swf");
    // The player is not paused, so this must leave no log line, no broadcast and no timer start.
    player.resume();
    EXPECT_TRUE(s_pauseLines.empty());
    EXPECT_TRUE(journal.throttleEvents.empty());
    EXPECT_EQ(player.playTimerStarts, 0);

    player.startPlaying();
    player.pause();
    EXPECT_TRUE(player.isPaused());
    EXPECT_EQ(player.playTimerStops, 1);
    player.resume();
    EXPECT_FALSE(player.isPaused());
    // The log names only what follows the last slash of the URL.
    EXPECT_EQ(
        s_pauseLines, (std::vector<std::string> { "Player paused [movie.swf]\r\n", "Player resumed [movie.swf]\r\n" }));
    // A pause is broadcast with rate 0, a resume with the movie's own rate.
    EXPECT_EQ(
        journal.throttleEvents, (std::vector<std::pair<std::string, double>> { { "pause", 0 }, { "resume", 24 } }));
    // One start comes from startPlaying and one from the resume that ended the pause; the resume
    // at the top added none.
    EXPECT_EQ(player.playTimerStarts, 2);
}

// The player's media components: each network phase services them, pause and resume reach them,
// and the player's network context hands the policy responses it holds to the player's policy-file
// manager there (a 404 as a failed load).
TEST_F(PlayerPause, TheNetworkPhaseServicesTheMediaComponents)
{
    attach(24, "http://example.test/course/movie.swf");
    struct Counting final : MediaComponent {
        bool service() override
        {
            ++services;
            return true;
        }
        void onPause() override { ++pauses; }
        void onResume() override { ++resumes; }
        int services = 0, pauses = 0, resumes = 0;
    } component;
    // The list is given a pointer to a local, which is why the test removes it again at the end.
    player.mediaComponents().add(&component);
    player.doNetwork(false);
    EXPECT_EQ(component.services, 1);
    player.startPlaying();
    player.pause();
    player.resume();
    EXPECT_EQ(component.pauses, 1);
    EXPECT_EQ(component.resumes, 1);

    NetContext& context = player.netContext();
    EXPECT_EQ(&context, &player.netContext()) << "made once";
    // The two entries are the component above and the network context, which is serviced through
    // the same list.
    EXPECT_EQ(player.mediaComponents().count(), 2u);
    // A ready policy response lets a check through until the network phase hands it on; then, with no
    // security context current when the context was made, checks are refused.
    struct Client final : LoadPermissionClient {
        void release() override { ++releases; }
        void result(int32_t allowed) override { results.push_back(allowed); }
        std::vector<int32_t> results;
        int releases = 0;
    } before, after;
    auto response = std::make_unique<PolicyResponse>();
    response->ready = true;
    response->ok = true;
    response->hasBody = true;
    response->body = "<cross-domain-policy/>";
    response->url = response->finalUrl = "http://policy.test/crossdomain.xml";
    response->httpStatus = 404;
    // The context takes ownership, so response is null from here on.
    context.addResponse(std::move(response));
    context.requestLoad("http://policy.test/data.xml", &before);
    player.doNetwork(false);
    context.requestLoad("http://policy.test/data.xml", &after);
    EXPECT_EQ(before.results, std::vector<int32_t> { 1 });
    EXPECT_EQ(after.results, std::vector<int32_t> { 0 });
    // Must happen before component goes out of scope, as the player outlives this test body.
    player.mediaComponents().remove(&component);
}

TEST_F(PlayerPause, AMovieWithoutAPathOrURLIsUnknownInTheLog)
{
    // The first URL has no slash to cut a file name after, and the second movie has no URL at all.
    // The cast is needed because the elements of the braced list must share one type.
    for (const char* url : { "movie.swf", static_cast<const char*>(nullptr) }) {
        TestPlayer other { &registry };
        other.attachStage(std::make_unique<FakeDisplay>(), std::make_unique<LevelMovie>(24, url));
        s_pauseLines.clear();
        // The player was never started, yet the pause is logged all the same.
        other.pause();
        EXPECT_EQ(s_pauseLines, std::vector<std::string> { "Player paused [Unknown]\r\n" });
    }
}

TEST_F(PlayerPause, VideoDemandCapsTheTickOnlyForFastMovies)
{
    struct Case {
        double rate;
        int32_t cap;
    };
    // A cap of 0 means none. The bound lies above 20.9 and no higher than 21: at 21 the tick is
    // capped to 20, at 20.9 the movie keeps its own rate.
    for (Case c : { Case { 24, 20 }, Case { 21, 20 }, Case { 20.9, 0 }, Case { 15, 0 } }) {
        TestPlayer other { &registry };
        other.attachStage(std::make_unique<FakeDisplay>(), std::make_unique<LevelMovie>(c.rate, "a/b.swf"));
        other.setReadyToPlay(true);
        other.startPlaying();
        int starts = other.playTimerStarts;
        other.changeVideoDemand(1);
        EXPECT_EQ(other.videoDemand(), 1);
        EXPECT_EQ(other.rateCap(), c.cap) << c.rate;
        // Setting the cap restarts the play timer once; a movie slow enough to go uncapped keeps
        // its timer untouched.
        EXPECT_EQ(other.playTimerStarts, starts + (c.cap ? 1 : 0)) << c.rate;
        // The last demand lifts the cap and restarts the timer once more.
        other.changeVideoDemand(0);
        // A release with no demand left must not take the count below 0 or restart the timer, so a
        // capped movie ends at 2 extra starts, not 3.
        other.changeVideoDemand(0);
        EXPECT_EQ(other.videoDemand(), 0);
        EXPECT_EQ(other.rateCap(), 0);
        EXPECT_EQ(other.playTimerStarts, starts + (c.cap ? 2 : 0)) << c.rate;
    }
}

TEST_F(PlayerPause, TheLastSoundStoppingOffscreenThrottlesAndANewSoundResumes)
{
    attach(30, "x/y.swf");
    player.changeSoundDemand(1);
    // Onscreen the last sound stopping changes nothing.
    player.changeSoundDemand(0);
    EXPECT_FALSE(player.isThrottled());
    player.changeSoundDemand(1);
    // The stage goes offscreen while one sound is still demanded, so the release that follows
    // takes the demand from 1 to 0 offscreen, which is the case that throttles.
    player.setOffscreen(true);
    player.changeSoundDemand(0);
    EXPECT_TRUE(player.isThrottled());
    EXPECT_EQ(player.soundDemand(), 0);
    player.changeSoundDemand(1);
    EXPECT_FALSE(player.isThrottled());
    // Throttling lowers the rate to 4 and resuming restores the movie's 30. There are just two
    // events, so the stop made onscreen sent none.
    EXPECT_EQ(
        journal.throttleEvents, (std::vector<std::pair<std::string, double>> { { "throttle", 4 }, { "resume", 30 } }));
}

TEST_F(PlayerPause, PlatformEventsHideTheStageAndResumeWithoutSelection)
{
    attach(24, "a/course.swf");
    player.setOffscreen(true);
    player.onPlatformEvent(3, nullptr);
    EXPECT_TRUE(player.isHidden());
    EXPECT_TRUE(player.isThrottled());
    player.onPlatformEvent(4, nullptr);
    EXPECT_FALSE(player.isHidden());
    // These two events are sent without data, and nothing is checked straight after them beyond
    // the player taking them.
    player.onPlatformEvent(2, nullptr);
    player.onPlatformEvent(14, nullptr);

    player.pause();
    // Drops the line written by the pause, so that the first line left comes from the event.
    s_pauseLines.clear();
    player.onPlatformEvent(13, nullptr);
    EXPECT_FALSE(player.isPaused());
    // An assertion, because the next line reads the first element.
    ASSERT_FALSE(s_pauseLines.empty());
    EXPECT_EQ(s_pauseLines[0], "Player kEventPlayerResume event [course.swf] non selective \r\n");
}

class CacheDisplay final : public FakeDisplay {
public:
    // Releases and trims are counted apart because a memory warning trims at once when the player
    // is idle, but releases the caches later when it is playing.
    void releaseCaches() override { ++releases; }
    void trimBitmapCache() override { ++trims; }
    int releases = 0;
    int trims = 0;
};

class AbortingPlayer final : public TestPlayer {
public:
    using TestPlayer::TestPlayer;
    void onAbort() override { ++aborts; }
    int aborts = 0;
};

TEST_F(PlayerPause, AMemoryWarningFlushesAtTheNextPauseAndOutOfMemoryAbortsScript)
{
    AbortingPlayer other { &registry };
    auto display = std::make_unique<CacheDisplay>();
    // Taken before the move, since display is null afterwards. The player owns the object from
    // then on, so the pointer is good only while that stage stays attached.
    CacheDisplay* stage = display.get();
    other.attachStage(std::move(display), std::make_unique<LevelMovie>(24, "a/b.swf"));
    other.setReadyToPlay(true);
    constexpr int32_t kNormal = static_cast<int32_t>(tbgc::HeapStatus::Normal);
    constexpr int32_t kAborting = static_cast<int32_t>(tbgc::HeapStatus::Aborting);
    // Not playing: the bitmap cache is trimmed and nothing waits.
    EXPECT_FALSE(other.memoryStatusChange(2, kNormal));
    EXPECT_EQ(stage->trims, 1);
    EXPECT_FALSE(other.renderFlushPending());

    other.startPlaying();
    // While playing, the warning only marks a flush as pending. The pause below performs it, which
    // is why releases goes from 0 to 1 there and the mark is cleared.
    EXPECT_TRUE(other.memoryStatusChange(2, kNormal));
    EXPECT_TRUE(other.renderFlushPending());
    EXPECT_EQ(stage->releases, 0);
    other.pause();
    EXPECT_EQ(stage->releases, 1);
    EXPECT_FALSE(other.renderFlushPending());
    // Already paused: answered with the paused flag, no flush waits.
    EXPECT_TRUE(other.memoryStatusChange(2, kNormal));
    EXPECT_FALSE(other.renderFlushPending());

    // The change to the aborting status both sets the abort request and calls onAbort, once.
    EXPECT_TRUE(other.memoryStatusChange(kNormal, kAborting));
    EXPECT_TRUE(other.abortRequested());
    EXPECT_EQ(other.aborts, 1);
}

// A memory warning while playing is also served by the next tick's enter-frame phase, once the
// movie may play; a tick held back or waiting for the movie leaves it waiting.
TEST_F(PlayerPause, AMemoryWarningWhilePlayingFlushesAtTheNextTicksEnterFrame)
{
    auto display = std::make_unique<CacheDisplay>();
    CacheDisplay* stage = display.get();
    player.attachStage(std::move(display), std::make_unique<LevelMovie>(24, "a/b.swf"));
    player.setReadyToPlay(true);
    player.startPlaying();
    constexpr int32_t kNormal = static_cast<int32_t>(tbgc::HeapStatus::Normal);
    // If no flush were waiting, the checks below would pass or fail for the wrong reason, so the
    // test stops here.
    ASSERT_TRUE(player.memoryStatusChange(2, kNormal));
    player.setReadyToPlay(false);
    CorePlayer::DoPlay(&player, true);
    EXPECT_TRUE(player.renderFlushPending());
    EXPECT_EQ(stage->releases, 0);
    player.setReadyToPlay(true);
    CorePlayer::DoPlay(&player, true);
    EXPECT_FALSE(player.renderFlushPending());
    // Exactly 1, so the tick held back by the missing readiness released nothing and the ready one
    // did so a single time.
    EXPECT_EQ(stage->releases, 1);
    player.stopPlaying();
}

TEST_F(PlayerPause, TheContentVersionPrefersTheOverrideAndIsZeroWhileClosing)
{
    // No movie is attached yet, so the version is 0. With one attached it is 10, the override
    // turns that into 6, and closing outranks both.
    EXPECT_EQ(player.getContentVersion(), 0);
    attach(24, "a/b.swf");
    EXPECT_EQ(player.getContentVersion(), 10);
    player.setContentVersionOverride(6);
    EXPECT_EQ(player.getContentVersion(), 6);
    player.setClosing(true);
    EXPECT_EQ(player.getContentVersion(), 0);
    player.setClosing(false);
}

TEST_F(PlayerPause, AResetRunsWithEveryPartGone)
{
    // This player has neither a stage nor a root movie, so each call below has to get by without
    // them.
    TestPlayer bare { &registry };
    bare.resetMovies(true);
    bare.unloadLevel(0);
    bare.unloadLevel(7);
    // No movie can be made for the level here, and the caller gets null, so callers must check the
    // result.
    EXPECT_EQ(bare.getOrCreateLevel(1, false, false), nullptr);
    bare.requestAbort();
    // An abort request is what makes the quit check answer true and send the command, even with no
    // movie to unload.
    EXPECT_TRUE(bare.checkQuitRequest());
    EXPECT_EQ(bare.fsCommands, std::vector<std::string> { "FSCommand:quit" });
    bare.pause();
    bare.resume();
    bare.changeVideoDemand(1);
    bare.changeSoundDemand(0);
    // The pause and resume above cancel out although there is no movie to give a rate or a name.
    EXPECT_FALSE(bare.isPaused());
}

// Flattens each member to one name=value string, with t or f for a flag, so that order and values
// can be compared in one step.
class RecordingWriter final : public LegacyObjectWriter {
public:
    // The parentheses matter: "=" + value makes a std::string first, whereas name + "=" would add
    // two character pointers and not compile.
    void setString(const char* name, const std::string& value) override { members.push_back(name + ("=" + value)); }
    void setBoolean(const char* name, bool value) override
    {
        members.push_back(std::string(name) + (value ? "=t" : "=f"));
    }
    void setNumber(const char* name, double value) override
    {
        // Cut to a whole number before printing, as std::to_string of the double 1024 would give
        // 1024.000000.
        members.push_back(name + ("=" + std::to_string(static_cast<int64_t>(value))));
    }
    std::vector<std::string> members;
};

TEST_F(PlayerPause, ScreenResolutionReachesTheCapabilitiesOnlyForAMovieWithAURL)
{
    RecordingWriter writer;
    player.setLegacyCapabilitiesWriter(&writer);
    // The event carries a pointer to two 32-bit integers, the width first and then the height.
    int32_t size[2] = { 1024, 768 };
    player.attachStage(std::make_unique<FakeDisplay>(), std::make_unique<LevelMovie>(24, nullptr));
    player.onPlatformEvent(9, size);
    EXPECT_TRUE(writer.members.empty());
    // Replaces the first stage and movie, so the same event now meets a movie with a URL and
    // writes both members.
    player.attachStage(std::make_unique<FakeDisplay>(), std::make_unique<LevelMovie>(24, "a/b.swf"));
    player.onPlatformEvent(9, size);
    EXPECT_EQ(writer.members, (std::vector<std::string> { "screenResolutionX=1024", "screenResolutionY=768" }));
}

class DevicePlayer final : public TestPlayer {
public:
    using TestPlayer::TestPlayer;
    std::string deviceQueryText(int32_t) override { return device; }
    std::string device;
};

TEST_F(PlayerPause, TheServerStringEscapesTheVersionAndCarriesTheDeviceTextInItsVField)
{
    DevicePlayer device { &registry };
    // The text brings its own & and = signs, which come through unchanged, while its spaces turn
    // into %20. The version is escaped in full, so its commas turn into %2C as well.
    device.device = "&M=Test Maker&OS=OS 9";
    // Only a few fields are filled in. The flags left alone show as f in the string, and DP shows
    // as 0.
    LegacyCapabilities record;
    record.version = "IOS 23,0,0";
    record.hasAudio = true;
    record.isDebugger = false;
    record.playerType = "Desktop";
    record.maxLevelIDC = "5.1";
    std::string text = device.buildServerString(record);
    EXPECT_EQ(text,
        "A=t&SA=f&SV=f&EV=f&MP3=f&AE=f&VE=f&ACC=f&PR=f&SP=f&SB=f&DEB=f&V=IOS%2023%2C0%2C0&M=Test%20Maker&OS=OS%209"
        "&PT=Desktop&AVD=f&LFD=f&WD=f&TLS=f&ML=5.1&DP=0");

    RecordingWriter writer;
    device.fillCapabilities(record, writer);
    // An assertion, because indexes up to 21 are read below.
    ASSERT_EQ(writer.members.size(), 22u);
    // The writer gets the finished server string before the single members, so a change in order
    // breaks the fixed indexes checked here.
    EXPECT_EQ(writer.members[0], "serverString=" + text);
    EXPECT_EQ(writer.members[1], "version=IOS 23,0,0");
    EXPECT_EQ(writer.members[2], "hasAudio=t");
    EXPECT_EQ(writer.members[14], "playerType=Desktop");
    EXPECT_EQ(writer.members[20], "isEmbeddedInReader=f");
    EXPECT_EQ(writer.members[21], "screenDPI=0");
}

TEST_F(PlayerPause, AQuitRunsOnceAndWaitsWhileScriptRuns)
{
    attach(24, "a/b.swf");
    player.requestAbort();
    // While script runs, the quit is held back: the check already answers true, but no command is
    // sent and the root movie stays.
    player.enterScript();
    EXPECT_TRUE(player.checkQuitRequest());
    EXPECT_TRUE(player.fsCommands.empty());
    EXPECT_NE(player.rootMovie(), nullptr);
    player.leaveScript();
    // The first check after the script has ended sends the command and drops the root movie. The
    // second still answers true but sends nothing, so the list holds one command.
    EXPECT_TRUE(player.checkQuitRequest());
    EXPECT_TRUE(player.checkQuitRequest());
    EXPECT_EQ(player.fsCommands, std::vector<std::string> { "FSCommand:quit" });
    EXPECT_EQ(player.rootMovie(), nullptr);
    // Switching the checks off wins over a quit that has already been carried out, so the answer
    // turns false.
    player.setQuitChecksOff(true);
    EXPECT_FALSE(player.checkQuitRequest());
}

TEST_F(PlayerPause, LevelsAreUnloadedByNumberAndLevelZeroResetsEveryMovie)
{
    // Hides the fixture's player, because this test needs one that can make level movies.
    LevelPlayer player { &registry };
    bool rootGone = false;
    player.attachStage(std::make_unique<FakeDisplay>(), std::make_unique<LevelMovie>(24, "a/root.swf", 0, &rootGone));
    PlayerMovie* two = player.getOrCreateLevel(2, false, false);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(player.getOrCreateLevel(2, false, false), two);
    // The two calls so far passed false and reset the content once. The next call passes true,
    // gets the same movie and adds no reset.
    EXPECT_EQ(static_cast<LevelMovie*>(two)->resets, 1);
    EXPECT_EQ(player.getOrCreateLevel(2, true, false), two);
    EXPECT_EQ(static_cast<LevelMovie*>(two)->resets, 1);

    // Nothing is loaded in level 3, so neither the movie in level 2 nor the root may go.
    player.unloadLevel(3);
    EXPECT_EQ(player.levelMovies().size(), 1u);
    EXPECT_NE(player.rootMovie(), nullptr);

    // Levels above kMaxLevel are refused with null unless the third argument is true.
    EXPECT_EQ(player.getOrCreateLevel(CorePlayer::kMaxLevel + 1, false, false), nullptr);
    EXPECT_NE(player.getOrCreateLevel(CorePlayer::kMaxLevel + 1, false, true), nullptr);
    // These are level 2 and the one above the limit. The root movie is kept apart and is not
    // counted.
    EXPECT_EQ(player.levelMovies().size(), 2u);
    player.unloadLevel(CorePlayer::kMaxLevel + 1);
    EXPECT_EQ(player.levelMovies().size(), 1u);

    // Loading into level 0 while the root movie has data unloads every movie first.
    PlayerMovie* root = player.getOrCreateLevel(0, false, false);
    // Set by the movie's destructor, so the old root was really destroyed and not just detached.
    EXPECT_TRUE(rootGone);
    EXPECT_TRUE(player.levelMovies().empty());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(player.rootMovie(), root);
    // The refused request and the repeated ones for level 2 left no entry, so a movie was made
    // only when a new one was needed.
    EXPECT_EQ(player.made, (std::vector<int32_t> { 2, CorePlayer::kMaxLevel + 1, 0 }));
}

class ViewRectDisplay final : public FakeDisplay {
public:
    bool usesViewRect() const override { return true; }
    void resizeToView(int32_t kind) override { calls.push_back("resize " + std::to_string(kind)); }
    void resizeWindow() override { calls.push_back("window"); }
    std::vector<std::string> calls;
};

TEST_F(PlayerPause, TheViewRectangleSpansAtMost2880TwipsAndAChangeResizesTheStage)
{
    auto display = std::make_unique<ViewRectDisplay>();
    ViewRectDisplay* stage = display.get();
    player.attachStage(std::move(display), nullptr);
    // The arguments are the low and high ends of two spans. From 100 to 5100 is too wide, so the
    // high end becomes 100 + 2880 = 2980. From -20 to 40 fits and stays.
    player.setViewRect(100, 5100, -20, 40);
    EXPECT_EQ(player.viewRect()[0], 100);
    EXPECT_EQ(player.viewRect()[1], 2980);
    EXPECT_EQ(player.viewRect()[2], -20);
    EXPECT_EQ(player.viewRect()[3], 40);
    EXPECT_EQ(stage->calls, (std::vector<std::string> { "resize 2", "window" }));
    // The high end 9000 is cut to 2980 as well, so the rectangle does not change and the stage
    // gets no further calls.
    player.setViewRect(100, 9000, -20, 40);
    EXPECT_EQ(stage->calls.size(), 2u);
    // The distance between these ends does not fit in 32 bits, so it must not be worked out in
    // int32_t. The low end is kept and the high end follows from it; in the second span 5000 is
    // cut to 2880.
    player.setViewRect(INT32_MIN, INT32_MAX, 0, 5000);
    EXPECT_EQ(player.viewRect()[1], INT32_MIN + 2880);
    EXPECT_EQ(player.viewRect()[3], 2880);
}

// ---- The pingback ----

class FakeTransport final : public PingbackTransport {
public:
    // Reports a started request but does not finish it. The callback is kept, so the test decides
    // when the answer comes and with which status.
    bool startGet(
        const std::string& url, const char* userAgent, int32_t limit, std::function<void(int32_t)> done) override
    {
        urls.push_back(url);
        agent = userAgent;
        responseLimit = limit;
        m_done = std::move(done);
        return true;
    }
    // Needs a startGet before it, since calling an empty std::function throws.
    void answer(int32_t status) { m_done(status); }
    std::vector<std::string> urls;
    std::string agent;
    int32_t responseLimit = 0;

private:
    std::function<void(int32_t)> m_done;
};

class PingbackDescriptor final : public ApplicationDescriptorSource {
public:
    std::optional<std::string> initialWindowValue(const char*) const override { return std::nullopt; }
    std::string applicationId() const override { return "test.app"; }
};

class PingbackPlayer final : public TestPlayer {
public:
    using TestPlayer::TestPlayer;
    std::string applicationSupportDirectory() override { return support; }
    std::string support;
};

// A player of the application "test.app" whose support folder lies in the test's data root.
class Pingback : public GlobalsTest {
protected:
    // Players made here share the globals, the support folder and the transport. A second player
    // therefore finds the markers of the first, and its requests land in the same list. The player
    // is given pointers to fixture members, so it must not outlive the fixture.
    std::unique_ptr<PingbackPlayer> makePlayer()
    {
        auto player = std::make_unique<PingbackPlayer>(*globals);
        player->support = path("support");
        player->setApplicationDescriptor(&descriptor);
        player->setPingbackTransport(&transport);
        return player;
    }
    std::filesystem::path markers() const
    {
        return std::filesystem::path(path("support")) / "test.app" / "#orbversion";
    }

    FakeTransport transport;
    PingbackDescriptor descriptor;
};

TEST_F(Pingback, NothingIsSentWithoutAnEndpointSetting)
{
    std::unique_ptr<PingbackPlayer> player = makePlayer();
    player->startPingback();
    // The flag is set although nothing was sent, so it tells that the start was attempted, not
    // that a request went out.
    EXPECT_TRUE(player->pingbackStarted());
    EXPECT_TRUE(transport.urls.empty());
}

TEST_F(Pingback, AnEarlierMarkerIsNamedAndReplacedAfterA404)
{
    // The administrator's file names the endpoint.
    writeBundleFile("tbs.cfg", "PingbackUrl=https://reports.example.test/orb?\n");
    // Made after the settings file is written, because a new player reads the settings files as it
    // is made.
    std::unique_ptr<PingbackPlayer> player = makePlayer();
    std::filesystem::create_directories(markers());
    std::ofstream(markers() / "22.1.0.1").close();
    player->startPingback();
    // Repeating the start on the same player must not send a second request.
    player->startPingback();
    ASSERT_EQ(transport.urls.size(), 1u);
    EXPECT_EQ(transport.urls[0],
        "https://reports.example.test/orb?version=23.0.0.257&appid=test.app&update=t&lastVer=22.1.0.1");
    EXPECT_EQ(transport.agent, CorePlayer::kPingbackUserAgent);
    EXPECT_EQ(transport.responseLimit, 1 << 20);

    // A 404 still counts as an answer, so the marker of the current version is written and the
    // older one removed, leaving one name. The 500 in the next test leaves no marker.
    transport.answer(404);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(markers()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { "23.0.0.257" });

    // A later player of the same application finds the marker and stays quiet.
    makePlayer()->startPingback();
    EXPECT_EQ(transport.urls.size(), 1u);
}

TEST_F(Pingback, AFailedAnswerWritesNoMarkerAndADebugLaunchSendsNothing)
{
    std::unique_ptr<PingbackPlayer> player = makePlayer();
    // Set after the player is made, because making one reads the settings files again and could
    // replace the value.
    globals->settings().pingbackUrl = "https://reports.example.test/orb?";
    player->startPingback();
    ASSERT_EQ(transport.urls.size(), 1u);
    // No marker exists yet, so the request has no update part.
    EXPECT_EQ(transport.urls[0].find("update"), std::string::npos);
    transport.answer(500);
    // Even the folder is missing, so it is not created before a usable answer has come.
    EXPECT_FALSE(std::filesystem::exists(markers()));

    globals->debugCapable = true;
    makePlayer()->startPingback();
    EXPECT_EQ(transport.urls.size(), 1u);
    globals->debugCapable = false;
}

// ---- The trusted diagnostics domain ----

class DiagnosticsDomain : public GlobalsTest { };

TEST_F(DiagnosticsDomain, OnlyNetworkContentOfTheDomainOrAHostUnderItMatches)
{
    struct Case {
        const char* setting;
        const char* url;
        bool matches;
    };
    // The host must equal the domain or end in a dot followed by it; upper case and a port make no
    // difference. Thus baddiagnostics.example fails for want of the dot, and
    // diagnostics.example.other.example fails because the domain stands at its front. File and app
    // URLs fail even where the domain is their host. An empty setting matches nothing, and neither
    // does a movie without a URL.
    const Case cases[] = {
        { "", "https://diagnostics.example/movie.swf", false },
        { "diagnostics.example", "https://diagnostics.example/movie.swf", true },
        { "diagnostics.example", "http://Video.DIAGNOSTICS.example:8080/movie.swf", true },
        { ".diagnostics.example", "http://cdn.diagnostics.example/movie.swf", true },
        { "diagnostics.example", "http://baddiagnostics.example/movie.swf", false },
        { "diagnostics.example", "http://diagnostics.example.other.example/movie.swf", false },
        { "diagnostics.example", "file:///diagnostics.example/movie.swf", false },
        { "diagnostics.example", "file://diagnostics.example/movie.swf", false },
        { "diagnostics.example", "app:/diagnostics.example/movie.swf", false },
        { "diagnostics.example", nullptr, false },
    };
    for (const Case& c : cases) {
        // Puts the setting and URL into a failure message, as one check serves all the cases. The
        // null URL is replaced by a text because a null pointer cannot be appended to a string.
        SCOPED_TRACE(std::string(c.setting) + " " + (c.url ? c.url : "(no URL)"));
        TestPlayer player(*globals);
        // After the player is made: a new player reads the settings files again.
        globals->settings().trustedDiagnosticsDomain = c.setting;
        player.attachStage(std::make_unique<FakeDisplay>(), std::make_unique<LevelMovie>(24, c.url));
        EXPECT_EQ(player.isMakerDomainContent(), c.matches);
    }
    globals->settings().trustedDiagnosticsDomain.clear();
}

} // namespace
} // namespace tapestry
