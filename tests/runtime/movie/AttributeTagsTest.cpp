#include "runtime/movie/ScriptPlayer.h"
#include "runtime/telemetry/PlayerDebugger.h"
#include "runtime/telemetry/TelemetryFront.h"
#include "tests/runtime/movie/MovieTestPlayer.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/Tags.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using namespace moviefile;
using Bytes = std::vector<uint8_t>;

class TagDebugger final : public PlayerDebugger {
public:
    bool isConnected() const override { return false; }
    void sendNotice(int32_t) override { }
    void sendSecurityViolation(int32_t, const char*, const char*) override { }
    void enableWithPassword(const char* digest) override
    {
        PlayerDebugger::enableWithPassword(digest);
        passwords.push_back(digest);
    }
    void movieDebugIdChanged() override { ++idChanges; }

    std::vector<std::string> passwords;
    int32_t idChanges = 0;
};

class AttributeTags : public test::MoviePlayerTest {
protected:
    AttributeTags()
    {
        player.setPlayerDebugger(&debugger);
        player.setTelemetryFront(&telemetry);
        telemetry.setActive(true);
    }
    ~AttributeTags() override
    {
        player.setPlayerDebugger(nullptr);
        player.setTelemetryFront(nullptr);
    }

    // A movie of the tags, loaded whole; main marks the player's main movie.
    ScriptPlayer& run(bool bytecode, TagList& tags, bool main = true)
    {
        MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        file.tags().tag(kFileAttributes, fileAttributesBody(bytecode ? 0x08 : 0)).raw(tags.bytes()).showFrame().end();
        Bytes bytes = file.serialize();
        auto& movie = m_movies.emplace_back(std::make_unique<ScriptPlayer>(&player));
        movie->setMainMovie(main);
        movie->pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
        movie->runToFrame(0);
        return *movie;
    }

    TagDebugger debugger;
    TelemetryFront telemetry;
    std::vector<std::unique_ptr<ScriptPlayer>> m_movies;
};

TEST_F(AttributeTags, ScriptLimitsSetTheRecursionDepthAndATimeoutOfAtMost60Seconds)
{
    struct Case {
        int16_t depth;
        uint16_t seconds;
        int32_t ms;
    };
    for (const Case& c :
        { Case { 1000, 90, 15000 }, Case { 1000, 60, 60000 }, Case { 256, 10, 10000 }, Case { -1, 0, 15000 } }) {
        TagList tags;
        tags.tag(kScriptLimits, scriptLimitsBody(c.depth, c.seconds));
        run(false, tags, false);
        EXPECT_EQ(player.maxRecursionDepth(), c.depth) << c.seconds;
        EXPECT_EQ(player.scriptTimeLimitMs(), c.ms) << c.seconds;
    }
    EXPECT_FALSE(player.abortRequested());

    // A cut tag stores 0 for what is missing, and aborts the player.
    TagList cut;
    cut.tag(kScriptLimits, Bytes { 0x10, 0x00 });
    run(false, cut, false);
    EXPECT_EQ(player.maxRecursionDepth(), 16);
    EXPECT_EQ(player.scriptTimeLimitMs(), 15000);
    EXPECT_TRUE(player.abortRequested());
}

TEST_F(AttributeTags, TheFirstDebuggerTagDecidesWhichMoviesTheDebuggerServes)
{
    TagList debug;
    debug.tag(kEnableDebugger2, TagBody().u16(0).string("digest-one").take());
    run(true, debug);
    EXPECT_EQ(player.debuggerMode(), 1);
    EXPECT_EQ(debugger.passwords, std::vector<std::string> { "digest-one" });

    // An older-model movie's tag is not handled at all now.
    telemetry.setActive(true);
    TagList other;
    other.tag(kEnableDebugger2, TagBody().u16(0).string("digest-two").take());
    run(false, other);
    EXPECT_EQ(player.debuggerMode(), 1);
    EXPECT_EQ(telemetry.metrics(), std::vector<std::string> { ".swf.debug=1" });
    EXPECT_EQ(debugger.passwords.size(), 1u);
}

TEST_F(AttributeTags, ADebugIdReachesTheMovieAndTheDebugger)
{
    Bytes id { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    TagList tags;
    tags.tag(kDebugId, id);
    ScriptPlayer& movie = run(false, tags, false);
    EXPECT_EQ(debugger.idChanges, 1);
    uint8_t other[16];
    std::fill(std::begin(other), std::end(other), uint8_t { 0xEE });
    movie.setDebugFileId(other);
    EXPECT_FALSE(movie.debugIdsMatch());
    movie.setDebugFileId(id.data());
    EXPECT_TRUE(movie.debugIdsMatch());

    TagList cut;
    cut.tag(kDebugId, Bytes(15, 1));
    run(false, cut, false);
    EXPECT_EQ(debugger.idChanges, 1);
    EXPECT_TRUE(player.abortRequested());
}

TEST_F(AttributeTags, EnableTelemetryCountsOnlyInTheMainMovieWithANoneOr32ByteDigest)
{
    Bytes digest(32, 0xAB);
    struct Case {
        const char* what;
        Bytes body;
        bool main;
        size_t requests;
        size_t metrics;
    };
    const Case cases[] = {
        { "no digest", Bytes { 0, 0 }, true, 1, 0 },
        { "32-byte digest", TagBody().u16(0).bytes(digest).take(), true, 1, 0 },
        { "31-byte digest", Bytes(33, 0), true, 0, 0 },
        { "child movie", Bytes { 0, 0 }, false, 0, 1 },
    };
    for (const Case& c : cases) {
        TelemetryFront front;
        front.setActive(true);
        player.setTelemetryFront(&front);
        TagList tags;
        tags.tag(kEnableTelemetry, c.body);
        run(false, tags, c.main);
        EXPECT_EQ(front.detailedRequests().size(), c.requests) << c.what;
        EXPECT_EQ(front.metrics().size(), c.metrics) << c.what;
        player.setTelemetryFront(&telemetry);
    }
    TelemetryFront front;
    front.setActive(true);
    player.setTelemetryFront(&front);
    TagList tags;
    tags.tag(kEnableTelemetry, TagBody().u16(0).bytes(digest).take());
    run(false, tags);
    ASSERT_EQ(front.detailedRequests().size(), 1u);
    ASSERT_TRUE(front.detailedRequests()[0].has_value());
    EXPECT_EQ((*front.detailedRequests()[0])[31], 0xAB);
    player.setTelemetryFront(&telemetry);
    TagList child;
    child.tag(kEnableTelemetry, Bytes { 0, 0 });
    run(false, child, false);
    EXPECT_EQ(telemetry.metrics(),
        std::vector<std::string> { ".tlm.detailedMetrics.error=EnableTelemetry tag on child SWF was ignored" });
}

// A player whose platform stops the parsing of movies that ask for it.
class StoppingPlayer final : public test::TestPlayer {
public:
    using TestPlayer::TestPlayer;
    bool stopsParsing(ScriptPlayer*, int32_t) override { return true; }
};

TEST_F(AttributeTags, FileAttributesAskThePlatformWhetherParsingStops)
{
    ASyncManager registry;
    StoppingPlayer stopping { &registry };
    for (uint32_t flags : { 0x0000u, 0x4000u, 0x8000u }) {
        MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        file.tags().tag(kFileAttributes, fileAttributesBody(flags)).showFrame().end();
        Bytes bytes = file.serialize();
        ScriptPlayer movie(&stopping);
        movie.pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
        EXPECT_EQ(movie.parseTags(), ScriptThread::kTagHandled) << flags;
        EXPECT_EQ(movie.isStopped(), flags != 0) << flags;
        EXPECT_EQ(movie.parseTags(), flags ? ScriptThread::kTagWait : ScriptThread::kTagHandled) << flags;
    }
}

} // namespace
} // namespace tapestry
