// The player streams the older model's loads itself: the request host makes the receiving movie and
// the loader-listener record, the stream opens from the player's queue and tells the record how the
// load went; a player that goes with a load still running cancels it.
#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/net/ProxyServer.h"
#include "runtime/net/LocalURLStreamProvider.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LegacyRequests.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/CurlPlayer.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// The receiver, the listener and the host of a test all write here, so the order of the lines
// shows the order of calls across them, such as the receiver's completion before the listener's.
struct LoadJournal {
    std::vector<std::string> lines;
    // Sums the lengths of the appended blocks; the contents are not looked at, so tests tell loads
    // apart by size.
    int32_t bytes = 0;
    // Copies of the loads that were handed back to the host to open. It stays empty while the
    // player streams everything itself.
    std::vector<LegacyLoad> hostLoads;
};

// Keeps only a reference to the journal, so the journal must outlive each receiver. The player
// owns the receiver and may hold it until the load ends.
class JournalReceiver final : public PlayerLoadReceiver {
public:
    explicit JournalReceiver(LoadJournal& journal)
        : m_journal(journal)
    {
    }
    void expectLength(int32_t length) override { m_total = length; }
    void append(const uint8_t*, int32_t length) override { m_journal.bytes += length; }
    // Answers false even after the last byte, so this receiver never declares a load finished by
    // itself.
    bool isDone() const override { return false; }
    void complete() override { m_journal.lines.push_back("receiver complete"); }
    void fail() override { m_journal.lines.push_back("receiver failed"); }
    void cancelLoad() override { m_journal.lines.push_back("receiver cancelled"); }
    int32_t bytesLoaded() const override { return m_journal.bytes; }
    int32_t bytesTotal() const override { return m_total; }

private:
    LoadJournal& m_journal;
    // Stays -1 until a length is announced, which keeps an unknown total apart from a real length
    // of 0.
    int32_t m_total = -1;
};

// Writes each notification as one line with its numbers, for example "onLoadProgress
// 65536/100000", so that a test can compare a whole load with a list of strings.
class JournalListener final : public PlayerLoadListener {
public:
    explicit JournalListener(LoadJournal& journal)
        : m_journal(journal)
    {
    }
    void onLoadStart() override { m_journal.lines.push_back("onLoadStart"); }
    void onLoadProgress(int32_t loaded, int32_t total) override
    {
        m_journal.lines.push_back("onLoadProgress " + std::to_string(loaded) + "/" + std::to_string(total));
    }
    void onLoadComplete(int32_t status) override
    {
        m_journal.lines.push_back("onLoadComplete " + std::to_string(status));
    }
    // Only the error's name is written; the number that comes with it is dropped, so expectations
    // do not depend on it.
    void onLoadError(const char* name, int32_t) override
    {
        m_journal.lines.push_back(std::string("onLoadError ") + name);
    }

private:
    LoadJournal& m_journal;
};

// Makes receivers for level loads only; other loads it opens itself, as a host without streams does.
class StreamingHost final : public LegacyRequestHost {
public:
    explicit StreamingHost(LoadJournal& journal)
        : m_journal(journal)
    {
    }
    std::unique_ptr<PlayerLoadReceiver> makeLoadReceiver(const LegacyLoad& load) override
    {
        // Level 0 counts as a level and gets a receiver. A negative level gives null, which sends
        // the load to openLoadStream instead.
        return load.level >= 0 ? std::make_unique<JournalReceiver>(m_journal) : nullptr;
    }
    std::unique_ptr<PlayerLoadListener> makeLoadListener(const LegacyLoad&) override
    {
        return std::make_unique<JournalListener>(m_journal);
    }
    // Only records the load and claims success. The caller of startLegacyLoad therefore sees true
    // although no stream of the player is live.
    bool openLoadStream(const LegacyLoad& load) override
    {
        m_journal.hostLoads.push_back(load);
        return true;
    }
    // Gives the same answer for each load. A test that wants the cross-domain check must change
    // the field before it starts the load.
    PlayerLoadSecurity loadSecurity(const LegacyLoad&) override { return security; }

    PlayerLoadSecurity security = PlayerLoadSecurity::kNone;

private:
    LoadJournal& m_journal;
};

class PlayerLoadStreamsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        player.setLegacyRequestHost(&host);
        SecurityContextTable::Request request;
        request.version = 10;
        request.usesBytecodeVm = true;
        request.requestedKind = 1;
        context = player.securityContexts().findOrCreate("http://a.example/main.swf", request);
    }
    // The URL store is reached through static calls and is not part of the fixture, so an entry
    // left behind would be visible to later tests. Tests that put other URLs remove those
    // themselves.
    void TearDown() override { InMemoryUrls::remove("http://a.example/level.swf"); }
    LegacyLoad load(const char* url, int32_t level)
    {
        LegacyLoad made;
        made.url = url;
        made.level = level;
        made.flags = 0x100;
        made.context = context;
        return made;
    }
    // Services the policy files before the messages in each round, so that loads waiting for a
    // permission can go on. The limit of 100 rounds turns a stuck load into a failed expectation
    // instead of a hang.
    void runUntilEnded()
    {
        for (int round = 0; round < 100 && player.liveLoadStreams() > 0; ++round) {
            player.policyFiles().service();
            player.drainAsyncMessages(1000);
        }
    }

    // The order of these members matters, because they are destroyed in reverse. The player goes
    // first, while the registry, the host and the journal it points to still exist, and the heap
    // goes last.
    tbgc::test::ScopedHeap heap;
    LoadJournal journal;
    StreamingHost host { journal };
    ASyncManager registry;
    test::TestPlayer player { &registry };
    SecurityContext* context = nullptr;
};

// The root movie's load streams its URL into level 0 with the root movie's load flag, into the
// receiver its caller gives, from the player's stream queue; without a URL or a receiver nothing starts.
TEST_F(PlayerLoadStreamsTest, TheRootMovieStreamsIntoTheReceiverItsCallerGives)
{
    EXPECT_EQ(playerLoadReceiverKind(CorePlayer::kRootMovieLoad), PlayerLoadReceiverKind::kRootMovie);
    EXPECT_EQ(player.loadRootMovie("", std::make_unique<JournalReceiver>(journal), context), nullptr);
    EXPECT_EQ(player.loadRootMovie("http://a.example/level.swf", nullptr, context), nullptr);
    InMemoryUrls::put("http://a.example/level.swf", std::vector<uint8_t>(70000, 7));
    PlayerLoadStreamClient* load
        = player.loadRootMovie("http://a.example/level.swf", std::make_unique<JournalReceiver>(journal), context);
    ASSERT_NE(load, nullptr);
    // The call only queues the stream; bytes arrive once the player's messages are drained.
    EXPECT_EQ(journal.bytes, 0);
    runUntilEnded();
    // 70000 bytes are more than the 65536 of one block, so the receiver has to be fed more than
    // once.
    EXPECT_EQ(journal.bytes, 70000);
    EXPECT_NE(std::find(journal.lines.begin(), journal.lines.end(), "receiver complete"), journal.lines.end());
    // The receiver came from the caller, so the host is never asked to open this load.
    EXPECT_TRUE(journal.hostLoads.empty());
}

// The stage fits the view before the root movie (and the preloaded movies before it) plays in it.
TEST_F(PlayerLoadStreamsTest, TheStageFitsTheViewBeforeTheRootMovieLoads)
{
    // Notes each resize request, so the test can see both how often the view was fitted and with
    // which kind.
    class SizedDisplay final : public test::FakeDisplay {
    public:
        explicit SizedDisplay(std::vector<int32_t>& kinds)
            : m_kinds(kinds)
        {
        }
        void resizeToView(int32_t kind) override { m_kinds.push_back(kind); }

    private:
        std::vector<int32_t>& m_kinds;
    };
    std::vector<int32_t> kinds;
    player.attachStage(std::make_unique<SizedDisplay>(kinds), nullptr);
    InMemoryUrls::put("http://a.example/level.swf", std::vector<uint8_t>(10, 7));
    ASSERT_NE(player.loadRootMovie("http://a.example/level.swf", std::make_unique<JournalReceiver>(journal), context),
        nullptr);
    // Checked before any message is drained: the single resize has happened inside loadRootMovie
    // itself, while the receiver still has no bytes.
    EXPECT_EQ(kinds, (std::vector<int32_t> { 0 }));
    EXPECT_EQ(journal.bytes, 0);
    runUntilEnded();
}

// A root URL written in the system's legacy code page (Mac Roman: 0x8E is e-acute) reaches the load
// in UTF-8 for content of version 6 and later; a UTF-8 one, and older content's, stay as written.
TEST_F(PlayerLoadStreamsTest, ALegacyCodePageRootUrlLoadsConvertedToUtf8)
{
    const std::string utf8Url = "http://a.example/caf\xC3\xA9.swf";
    // The two spellings are stored as separate files of different sizes, 100 and 50 bytes, so the
    // byte count proves which URL was really opened.
    InMemoryUrls::put(utf8Url, std::vector<uint8_t>(100, 7));
    InMemoryUrls::put("http://a.example/caf\x8E.swf", std::vector<uint8_t>(50, 7));
    struct Case {
        int32_t version;
        const char* url;
        const char* loaded;
        int32_t bytes;
    };
    // Versions 6 and 5 sit on both sides of the limit. The same byte 0x8E becomes C3 A9 for
    // version 6 and loads 100 bytes, but stays as it is for version 5 and loads 50. The third case
    // guards against converting a URL twice.
    for (const Case& each : {
             Case { 10, "http://a.example/caf\x8E.swf", "http://a.example/caf\xC3\xA9.swf", 100 },
             Case { 6, "http://a.example/caf\x8E.swf", "http://a.example/caf\xC3\xA9.swf", 100 },
             Case { 10, "http://a.example/caf\xC3\xA9.swf", "http://a.example/caf\xC3\xA9.swf", 100 },
             Case { 5, "http://a.example/caf\x8E.swf", "http://a.example/caf\x8E.swf", 50 },
         }) {
        SCOPED_TRACE(each.version);
        // Assigns to the existing object instead of making a new one, so references held by
        // receivers stay valid.
        journal = LoadJournal();
        // Has to come before loadRootMovie, which already decides on the conversion: the converted
        // URL can be read from rootUrl() before the stream has run.
        player.setContentVersionOverride(static_cast<uint8_t>(each.version));
        ASSERT_NE(player.loadRootMovie(each.url, std::make_unique<JournalReceiver>(journal), context), nullptr);
        EXPECT_STREQ(player.rootUrl().url(), each.loaded);
        runUntilEnded();
        EXPECT_EQ(journal.bytes, each.bytes);
    }
    player.setContentVersionOverride(0);
    InMemoryUrls::remove(utf8Url);
    InMemoryUrls::remove("http://a.example/caf\x8E.swf");
}

TEST_F(PlayerLoadStreamsTest, LevelLoadsStreamIntoTheirReceiverAndTellTheListenerRecord)
{
    InMemoryUrls::put("http://a.example/level.swf", std::vector<uint8_t>(100000, 7));
    LegacyLoad first = load("level.swf", 1);
    ASSERT_TRUE(player.startLegacyLoad(first));
    // A load counts as live from the moment it is accepted, even though its stream has not opened
    // yet. runUntilEnded relies on this, as it would otherwise return at once.
    EXPECT_EQ(player.liveLoadStreams(), 1u);
    // Nothing is reported before the player drains its queue.
    EXPECT_TRUE(journal.lines.empty());
    runUntilEnded();
    EXPECT_EQ(player.liveLoadStreams(), 0u);
    EXPECT_EQ(journal.bytes, 100000);
    // The 100000 bytes come as one block of 65536 and one of 34464, with a progress line after
    // each. The receiver completes before the listener is told, and the status is 0 because no
    // HTTP server answered.
    EXPECT_EQ(journal.lines,
        (std::vector<std::string> { "onLoadStart", "onLoadProgress 65536/100000", "onLoadProgress 100000/100000",
            "receiver complete", "onLoadComplete 0" }));

    // A URL that nothing serves fails before anything started.
    journal.lines.clear();
    LegacyLoad missing = load("missing.swf", 2);
    // Starting succeeds even for a URL that does not exist; the failure arrives later through the
    // receiver and then the listener, without an onLoadStart before it.
    ASSERT_TRUE(player.startLegacyLoad(missing));
    runUntilEnded();
    EXPECT_EQ(journal.lines, (std::vector<std::string> { "receiver failed", "onLoadError URLNotFound" }));

    // A load the host makes no receiver for is the host's to open.
    LegacyLoad clip = load("clip.swf", -1);
    EXPECT_TRUE(player.startLegacyLoad(clip));
    ASSERT_EQ(journal.hostLoads.size(), 1u);
    // The host gets the URL already resolved against the context's page, not the relative
    // "clip.swf" that was asked for.
    EXPECT_EQ(journal.hostLoads[0].url, "http://a.example/clip.swf");
    EXPECT_EQ(player.liveLoadStreams(), 0u);
}

TEST_F(PlayerLoadStreamsTest, APlayerThatGoesCancelsItsRunningLoads)
{
    InMemoryUrls::put("http://a.example/level.swf", std::vector<uint8_t>(10, 7));
    {
        // The process's one message registry, as in the program: the player's streams are its targets.
        test::TestPlayer shortLived { &registry };
        shortLived.setLegacyRequestHost(&host);
        LegacyLoad running = load("http://a.example/level.swf", 1);
        // The fixture's context belongs to the other player's table, so this load goes without
        // one. That is also why its URL is absolute: there is no page to resolve it against.
        running.context = nullptr;
        ASSERT_TRUE(shortLived.startLegacyLoad(running));
        EXPECT_EQ(shortLived.liveLoadStreams(), 1u);
    }
    // The queue was never drained, so the stream had not started when its player went. Cancelling
    // it then is silent: neither the receiver nor the listener is called.
    EXPECT_TRUE(journal.lines.empty());
}

TEST_F(PlayerLoadStreamsTest, ALoadFromAnotherSiteWaitsForThatSitesPolicyFileWithItsBytesHeld)
{
    host.security = PlayerLoadSecurity::kCrossDomain;
    const std::string policy = "<cross-domain-policy><allow-access-from domain=\"a.example\"/></cross-domain-policy>";
    InMemoryUrls::put("http://b.example/crossdomain.xml", std::vector<uint8_t>(policy.begin(), policy.end()));
    // All three sites do serve the file, so the failure at c.example can only come from the
    // missing permission and not from a missing file.
    for (const char* url : { "http://a.example/level.swf", "http://b.example/level.swf", "http://c.example/level.swf" })
        InMemoryUrls::put(url, std::vector<uint8_t>(10, 7));
    struct Case {
        const char* url;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // The page's own site needs no policy file.
        { "http://a.example/level.swf",
            { "onLoadStart", "onLoadProgress 10/10", "receiver complete", "onLoadComplete 0" } },
        // b.example's policy file lets a.example in: the bytes held meanwhile follow.
        { "http://b.example/level.swf",
            { "onLoadStart", "onLoadProgress 10/10", "receiver complete", "onLoadComplete 0" } },
        // No policy file speaks for c.example: none of its bytes reach the receiver.
        { "http://c.example/level.swf",
            { "onLoadStart", "receiver cancelled", "receiver failed", "onLoadError LoadNeverCompleted" } },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.url);
        journal.lines.clear();
        journal.bytes = 0;
        LegacyLoad cross = load(each.url, 1);
        // Returns true for the denied site as well, because the permission is settled only while
        // the loop below runs.
        ASSERT_TRUE(player.startLegacyLoad(cross));
        runUntilEnded();
        EXPECT_EQ(player.liveLoadStreams(), 0u);
        EXPECT_EQ(journal.lines, each.lines);
        // The expected count follows from the last line: a completed load delivers all 10 bytes
        // and a denied one none, even though its onLoadStart was already reported.
        EXPECT_EQ(journal.bytes, each.lines.back() == "onLoadComplete 0" ? 10 : 0);
    }
    // Shows that the grant for b.example came from a policy file that was fetched from the site's
    // root and accepted.
    PolicyFile* file = player.policyFiles().findFile("http://b.example/crossdomain.xml");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->state, PolicyFile::kValid);
    for (const char* url : { "http://b.example/crossdomain.xml", "http://a.example/level.swf",
             "http://b.example/level.swf", "http://c.example/level.swf" })
        InMemoryUrls::remove(url);
}

// A telemetry session that writes each span's label and value.
class LoadSpanJournal final : public TelemetrySink {
public:
    // Counts up by one per call, so time always moves forward and does not depend on a real clock.
    uint64_t currentTime() override { return ++now; }
    void reportSpan(const char* label, uint64_t, bool, int) override { lines.push_back(label); }
    void reportSpanValue(const char* label, uint64_t, int32_t value, bool, int) override
    {
        lines.push_back(std::string(label) + " " + std::to_string(value));
    }
    uint64_t now = 0;
    std::vector<std::string> lines;
};

TEST_F(PlayerLoadStreamsTest, EachBlockAndTheCloseAreSpansOfAnAttachedTelemetrySession)
{
    InMemoryUrls::put("http://a.example/level.swf", std::vector<uint8_t>(100000, 7));
    LoadSpanJournal sink;
    sink.enabled = 1;
    player.setTelemetry(&sink);
    LegacyLoad level = load("level.swf", 1);
    ASSERT_TRUE(player.startLegacyLoad(level));
    runUntilEnded();
    // The sink is a local of this test while the player belongs to the fixture, so it must be
    // detached before it goes out of scope.
    player.setTelemetry(nullptr);
    // The request's own spans come first; then one span per block, valued with the stream's id.
    std::vector<std::string> loader;
    for (const std::string& line : sink.lines) {
        // True only when the label begins with the prefix, since the search is allowed to match at
        // position 0 alone.
        if (line.rfind(".network.loader.", 0) == 0)
            loader.push_back(line);
    }
    // Two blocks, 65536 and 34464 bytes, give two receive spans, and the close gives the third.
    ASSERT_EQ(loader.size(), 3u);
    EXPECT_EQ(loader[0].rfind(".network.loader.receive ", 0), 0u);
    // The id itself is not fixed by the test. It must only be nonzero and, by the next check, the
    // same for both blocks of the stream.
    EXPECT_NE(loader[0], ".network.loader.receive 0");
    EXPECT_EQ(loader[1], loader[0]);
    EXPECT_EQ(loader[2], ".network.loader.close");
}

// The same loads over HTTP on loopback: the other site's policy file is fetched from its server
// before any of the level's bytes reach the receiver.
class PlayerLoadStreamsOverHttp : public PlayerLoadStreamsTest {
protected:
    // Runs after the base fixture has built the player but before SetUp, so the provider is
    // switched before any load can start.
    PlayerLoadStreamsOverHttp() { useCurl(player, &proxies); }
    // Must happen here, while the player and the proxies still exist: both are destroyed only
    // after this body has run.
    ~PlayerLoadStreamsOverHttp() override { CurlURLStreamProvider::releasePlayer(&player); }
    // Transfers, the policy files' tick and the player's messages until the loads ended (5 s at most).
    void transferUntilEnded()
    {
        // A steady clock keeps the limit right when the system time changes. After a timeout the
        // load is still live, which the caller's check on liveLoadStreams catches.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (player.liveLoadStreams() > 0 && std::chrono::steady_clock::now() < deadline) {
            // Moves the network first, so that a policy file or a block that has just arrived can
            // be handled in the same round.
            CurlURLStreamProvider::service(&player, 5);
            player.policyFiles().service();
            player.drainAsyncMessages(100);
        }
    }
    static size_t requestsFor(const test::LoopbackHttpServer& server, const char* path)
    {
        // Takes one snapshot of the requests, so that both iterators below belong to the same
        // container.
        auto seen = server.requests();
        return static_cast<size_t>(std::count_if(
            seen.begin(), seen.end(), [&](const test::HttpRequestSeen& each) { return each.target == path; }));
    }
    ProxyServer proxies;
};

TEST_F(PlayerLoadStreamsOverHttp, ALevelFromAnotherSiteLoadsOnlyWhenThatSitesPolicyFileLetsThePageIn)
{
    host.security = PlayerLoadSecurity::kCrossDomain;
    // Builds a server's handler. The flag is captured by value because the handler is called long
    // after serve has returned.
    auto serve = [](bool withPolicy) {
        return [withPolicy](const test::HttpRequestSeen& request) {
            if (request.target == "/crossdomain.xml") {
                if (!withPolicy)
                    return test::HttpReply::make(404, "");
                return test::HttpReply::make(200,
                    "<cross-domain-policy><allow-access-from domain=\"a.example\"/></cross-domain-policy>",
                    "Content-Type: text/x-cross-domain-policy\r\n");
            }
            // Every other path gets 3000 bytes from both servers, so only the policy file makes
            // the difference between them.
            return test::HttpReply::make(200, std::string(3000, 'm'));
        };
    };
    test::LoopbackHttpServer open(serve(true));
    test::LoopbackHttpServer closed(serve(false));
    struct Case {
        const test::LoopbackHttpServer& server;
        std::vector<std::string> lines;
        int32_t bytes;
    };
    // Over HTTP the completion carries the server's status, 200, where the in-memory loads report
    // 0.
    const Case cases[] = {
        { open, { "onLoadStart", "onLoadProgress 3000/3000", "receiver complete", "onLoadComplete 200" }, 3000 },
        { closed, { "onLoadStart", "receiver cancelled", "receiver failed", "onLoadError LoadNeverCompleted" }, 0 },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.server.url("/"));
        journal.lines.clear();
        journal.bytes = 0;
        LegacyLoad level = load(each.server.url("/level.swf").c_str(), 1);
        ASSERT_TRUE(player.startLegacyLoad(level));
        transferUntilEnded();
        EXPECT_EQ(player.liveLoadStreams(), 0u);
        EXPECT_EQ(journal.lines, each.lines);
        EXPECT_EQ(journal.bytes, each.bytes);
        EXPECT_EQ(requestsFor(each.server, "/crossdomain.xml"), 1u);
        // The level is requested once even when it is denied: the check holds back bytes that are
        // already on their way, it does not prevent the request.
        EXPECT_EQ(requestsFor(each.server, "/level.swf"), 1u);
    }
}

TEST_F(PlayerLoadStreamsTest, QueuedStreamsStartInTheNetworkPhaseAndAClosingPlayerStartsNone)
{
    // Separates starting a stream from draining messages. From here on, startQueuedStreams has to
    // be called before a queued load can move.
    player.setStreamsStartWithMessages(false);
    for (const char* url : { "http://a.example/one.swf", "http://a.example/two.swf", "http://a.example/three.swf" })
        InMemoryUrls::put(url, std::vector<uint8_t>(5, 1));
    std::vector<LegacyLoad> loads = { load("one.swf", 1), load("two.swf", 2), load("three.swf", 3) };
    for (LegacyLoad& each : loads)
        ASSERT_TRUE(player.startLegacyLoad(each));
    // The message drain alone starts nothing.
    player.drainAsyncMessages(1000);
    EXPECT_TRUE(journal.lines.empty());
    player.startQueuedStreams();
    player.drainAsyncMessages(1000);
    // Three files of 5 bytes each: one start call released the whole queue, and one drain finished
    // it.
    EXPECT_EQ(journal.bytes, 15);
    EXPECT_EQ(player.liveLoadStreams(), 0u);

    // Streams queued when the player shuts down never start.
    journal.lines.clear();
    journal.bytes = 0;
    LegacyLoad late = load("one.swf", 4);
    ASSERT_TRUE(player.startLegacyLoad(late));
    // Discards the queued start, so the later start call finds nothing to open. The load was
    // accepted before, yet its listener and receiver hear nothing.
    player.dropStreamStarts();
    player.startQueuedStreams();
    player.drainAsyncMessages(1000);
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_EQ(journal.bytes, 0);
    for (const char* url : { "http://a.example/one.swf", "http://a.example/two.swf", "http://a.example/three.swf" })
        InMemoryUrls::remove(url);
}

} // namespace
} // namespace tapestry
