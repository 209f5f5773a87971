#include "platform/host/net/ProxyServer.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/movie/DebuggerStops.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/moviedebugger/MovieDebuggerAgent.h"
#include "runtime/moviedebugger/RootMoviePlayback.h"
#include "runtime/telemetry/DebuggerConnection.h"
#include "runtime/telemetry/PlayerDebugger.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/support/CurlPlayer.h"
#include "tests/support/DebuggerTestClient.h"
#include "tests/support/TestPlayer.h"
#include "tools/movie/MovieFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

using test::DebuggerBody;

// An agent whose outgoing connection goes to the test kit's debugger on loopback; a movie's password
// only arms it (the runtime's debugger support is off), so the connection waits for the movies.
class LoopbackAgent final : public PlayerDebugger, public DebuggerHost {
public:
    explicit LoopbackAgent(ASyncManager* registry) { attach(this, std::make_shared<PlayerDebuggerAgent>(registry)); }
    void sendNotice(int32_t) override { }
    void sendSecurityViolation(int32_t, const char*, const char*) override { }
    bool isPrimordialPlayer() override { return true; }
    ConnectionSettings debuggerConnectionSettings() override
    {
        ConnectionSettings settings;
        settings.dontShow = true;
        settings.outgoingPort = port;
        return settings;
    }
    int32_t debuggerContentVersion() override { return 8; }
    std::string debuggerRootMovieUrl() override { return "http://127.0.0.1/course/movie.swf"; }
    bool debuggerSupportEnabled() override { return false; }
    void resumeFromDebugger() override { ++resumes; }
    void runPlaybackCommand(uint32_t command, const std::string& argument) override
    {
        if (playback)
            playback->runPlaybackCommand(command, argument);
    }
    bool debuggerMenuInputs(MenuInputs& inputs) override { return playback && playback->debuggerMenuInputs(inputs); }

    DebuggerPlayback* playback = nullptr;
    int32_t port = 0;
    int resumes = 0;
};

// The movie's own load, as the root movie's receiver feeds it.
class MovieReceiver final : public PlayerLoadReceiver {
public:
    explicit MovieReceiver(ScriptPlayer& movie)
        : m_movie(movie)
    {
    }
    void expectLength(int32_t length) override { m_total = length; }
    void append(const uint8_t* bytes, int32_t length) override
    {
        m_movie.pushData(bytes, length, m_loaded == 0);
        m_loaded += length;
    }
    bool isDone() const override { return m_done; }
    void complete() override { end(); }
    void fail() override { end(); }
    int32_t bytesLoaded() const override { return m_loaded; }
    int32_t bytesTotal() const override { return m_total; }

private:
    void end()
    {
        if (m_done)
            return;
        m_done = true;
        m_movie.streamEnd();
        m_movie.loadComplete(true, 8);
    }
    ScriptPlayer& m_movie;
    int32_t m_loaded = 0;
    int32_t m_total = -1;
    bool m_done = false;
};

// Module 4 of the file: lines 7 and 9 at offsets 0x20 and 0x30, a breakpoint on line 9.
std::vector<uint8_t> debugInfoFile()
{
    DebuggerBody records;
    records.u32(0).u32(4).u32(0).text("Actions for frame 1").text("a = 1;\nb = 2;\n");
    records.u32(1).u32(4).u32(7).u32(0x20);
    records.u32(1).u32(4).u32(9).u32(0x30);
    records.u32(2).u32((9u << 16) | 4);
    std::vector<uint8_t> bytes = { 'F', 'W', 'D', 6 };
    bytes.insert(bytes.end(), records.bytes().begin(), records.bytes().end());
    return bytes;
}

std::vector<uint8_t> movieFile()
{
    moviefile::MovieFile source(8, SRECT { 0, 4000, 0, 3000 }, 12);
    source.tags().showFrame().showFrame().end();
    return source.serialize();
}

class MovieDebugInfoLoad : public ::testing::Test {
protected:
    MovieDebugInfoLoad() { useCurl(player, &proxies); }
    ~MovieDebugInfoLoad() override
    {
        player.setPlayerDebugger(nullptr);
        CurlURLStreamProvider::releasePlayer(&player);
    }

    // Transfers and the player's messages until the player's loads ended (5 s at most).
    void transferUntilEnded()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (player.liveLoadStreams() > 0 && std::chrono::steady_clock::now() < deadline) {
            CurlURLStreamProvider::service(&player, 5);
            player.drainAsyncMessages(100);
        }
    }
    // Serves the agent until the reply arrives.
    std::optional<test::DebuggerFrame> ask(uint32_t command, const DebuggerBody& body, uint32_t reply)
    {
        if (!client.sendCommand(command, body))
            return std::nullopt;
        for (int tries = 0; tries < 300; ++tries) {
            agent.processEvents();
            while (auto frame = client.readFrame(10)) {
                if (frame->id == reply)
                    return frame;
            }
        }
        return std::nullopt;
    }
    test::HttpReply serve(const test::HttpRequestSeen& request) const
    {
        const std::vector<uint8_t>* bytes = request.target == "/course/movie.swf" ? &movie
            : request.target == "/course/movie.swd" && withDebugInfo              ? &debugInfo
                                                                                  : nullptr;
        if (!bytes)
            return test::HttpReply::make(404, "");
        // The file beside the movie comes after the movie's own bytes.
        if (bytes == &debugInfo)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return test::HttpReply::make(200, std::string(bytes->begin(), bytes->end()));
    }

    std::vector<uint8_t> movie = movieFile();
    std::vector<uint8_t> debugInfo = debugInfoFile();
    bool withDebugInfo = true;
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    ProxyServer proxies;
    test::TestPlayer player { &registry, fixture.gc };
    test::ClassicTestPlayer classic { fixture.gc, 8 };
    LoopbackAgent agent { &registry };
    test::DebuggerTestClient client;
    test::LoopbackHttpServer server { [this](const test::HttpRequestSeen& request) { return serve(request); } };
};

} // namespace

// A movie loaded from the network with its debug-information file beside it: the movie waits for
// the file, the armed agent connects once every movie has its information, the debugger sees the
// movie's module under the agent's number, sets a breakpoint on a line over the wire, is told of the
// stop there under that number, and fetches both files' bytes.
TEST_F(MovieDebugInfoLoad, AMovieFromTheNetworkIsDebuggedWithTheFileBesideIt)
{
    agent.port = client.listen();
    agent.setEnabled(true);
    agent.setPassword("");
    ASSERT_FALSE(agent.hasSession()) << "armed only";
    player.setPlayerDebugger(&agent);

    ScriptPlayer root(&player);
    root.setMainMovie(true);
    const std::string url = server.url("/course/movie.swf");
    root.setUrl(url.c_str());
    MovieDebuggerAgent movies(agent);
    // The movie asks for its file as its header is read.
    player.setMovieLoadObserver(&movies);
    ASSERT_NE(player.loadSideFile(url, std::make_unique<MovieReceiver>(root), nullptr), nullptr);

    std::thread accept([&] { client.accept(); });
    bool sawWait = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (player.liveLoadStreams() > 0 && std::chrono::steady_clock::now() < deadline) {
        CurlURLStreamProvider::service(&player, 5);
        player.drainAsyncMessages(100);
        if (root.isLoadComplete() && movies.isWaitingForDebugInfo(root)) {
            sawWait = true;
            EXPECT_FALSE(root.isStarted()) << "the movie waits for its debug information";
        }
    }
    accept.join();
    EXPECT_TRUE(sawWait) << "the file comes later than the movie";
    EXPECT_FALSE(movies.isWaitingForDebugInfo(root));
    ASSERT_TRUE(root.isLoadComplete());
    EXPECT_TRUE(root.isStarted());
    movies.movieAdded(root);
    ASSERT_TRUE(agent.isConnected()) << "the file's arrival connected the armed agent";
    ASSERT_EQ(server.requests().size(), 2u);

    // The hello lists the movie's module under the agent's number 1 (the file's is 4).
    bool sawModule = false;
    while (auto frame = client.readFrame(1000)) {
        if (frame->id == 14) {
            EXPECT_EQ(frame->body.readU32(), 1u);
            frame->body.readU32();
            EXPECT_EQ(frame->body.readText(), "Actions for frame 1");
            sawModule = true;
        }
        if (frame->id == 15)
            break;
    }
    EXPECT_TRUE(sawModule);

    auto set = ask(17, DebuggerBody().u32(0).u32((7u << 16) | 1), 19);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->body.readU32(), 1u);
    EXPECT_EQ(set->body.readU32(), (7u << 16) | 1);
    EXPECT_EQ(root.debugInfo().breakpointOffsets.count(0x20), 1u);

    // The older model's line check stops at the breakpoint; the stop names the agent's module.
    EXPECT_EQ(DebuggerStops::shouldStop(classic, root, 0x20, 0, nullptr), 1);
    auto stop = client.readUntil(16, 1000);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->body.readU32(), (7u << 16) | 1);

    auto file = ask(32, DebuggerBody().u16(0), 34);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->body.bytes(), std::vector<unsigned char>(movie.begin(), movie.end()));
    auto info = ask(33, DebuggerBody().u16(0), 35);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->body.bytes(), std::vector<unsigned char>(debugInfo.begin(), debugInfo.end()));

    // The playback commands act on the root movie and the menu state follows it: its two frames, its
    // playing and looping.
    RootMoviePlayback playback(root);
    agent.playback = &playback;
    // The agent's turns until its menu state arrives.
    auto menu = [&]() -> std::optional<test::DebuggerFrame> {
        for (int tries = 0; tries < 300; ++tries) {
            agent.poll();
            while (auto frame = client.readFrame(10)) {
                if (frame->id == 0)
                    return frame;
            }
        }
        return std::nullopt;
    };
    root.gotoAndStop(0);
    root.clearFlags(ScriptThread::kLoop);
    auto first = menu();
    ASSERT_TRUE(first);
    const uint32_t items = first->body.readU32();
    EXPECT_EQ(items & 0x180, 0x180u) << "more than one frame";
    EXPECT_EQ(items & 0xA00, 0u) << "at the first frame";
    EXPECT_EQ(first->body.readU32() & 0x180, 0u) << "stopped, not looping";
    struct Case {
        uint32_t command;
        uint32_t stateBits;
        int32_t frame;
    };
    const Case cases[] = { { 5, 0x80, 0 }, { 6, 0x180, 0 }, { 5, 0x100, 0 }, { 8, 0x100, 1 }, { 7, 0x100, 0 } };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.command);
        ASSERT_TRUE(client.sendCommand(each.command));
        auto changed = menu();
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->body.readU32() & 0xA00, each.frame > 0 ? 0xA00u : 0u);
        EXPECT_EQ(changed->body.readU32() & 0x180, each.stateBits);
        EXPECT_EQ(root.currentFrame(), each.frame);
    }
    agent.playback = nullptr;
    agent.close(true);
    player.setMovieLoadObserver(nullptr);
}

// Without a file beside the movie the request ends all the same: nothing waits, and the loaded
// movie's arrival connects the armed agent; with no password the player is resumed instead.
TEST_F(MovieDebugInfoLoad, AMissingFileStillLetsTheLoadedMovieConnect)
{
    withDebugInfo = false;
    agent.port = client.listen();
    agent.setEnabled(true);
    player.setPlayerDebugger(&agent);
    ScriptPlayer root(&player);
    const std::string url = server.url("/course/movie.swf");
    root.setUrl(url.c_str());
    MovieDebuggerAgent movies(agent);
    ASSERT_TRUE(movies.requestDebugInfo(root, nullptr));
    ASSERT_NE(player.loadSideFile(url, std::make_unique<MovieReceiver>(root), nullptr), nullptr);
    transferUntilEnded();
    EXPECT_FALSE(movies.isWaitingForDebugInfo(root));
    EXPECT_TRUE(movies.recordOf(root)->debugInfoBytes().empty());

    movies.movieAdded(root);
    EXPECT_EQ(agent.resumes, 1) << "no password: the player goes on";
    EXPECT_FALSE(agent.connectionTried());

    agent.setPassword("");
    std::thread accept([&] { client.accept(); });
    movies.movieAdded(root);
    accept.join();
    EXPECT_TRUE(agent.isConnected());
    agent.close(true);
}

} // namespace tapestry
