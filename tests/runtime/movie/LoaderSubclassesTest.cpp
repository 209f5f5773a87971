/*
 * Feeds byte streams in chosen chunk sizes to four special-purpose loaders and checks what comes
 * out at the other end. Three of them hand their data to a receiver, which is replaced here by a
 * recording class that copies what it is given; the fourth only counts. The loaders are made with
 * new and have no delete in the tests, so they are not touched once their load has completed. The
 * recorders live on the stack and are read after delivery.
 */
#include "runtime/movie/DebugInfoLoader.h"
#include "runtime/movie/DiscardingLoader.h"
#include "runtime/movie/NetStreamFeeder.h"
#include "runtime/movie/PolicyFileLoader.h"
#include "runtime/net/PolicyFileManager.h"
#include "tests/runtime/movie/MovieTestPlayer.h"
#include "tests/support/StreamDriver.h"
#include "tools/movie/MovieFile.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::StreamDriver;

// Copies its arguments into strings, because they are checked after the load has completed, when
// the loader's own text can no longer be relied on.
class RecordingPolicyManager final : public PolicyFileManager {
public:
    void takePolicyFile(const char* finalUrl, const char* requestedUrl, bool success, const char* text,
        const HttpHeaders& headers) override
    {
        this->finalUrl = finalUrl;
        this->requestedUrl = requestedUrl;
        this->success = success;
        this->text = text;
        headers.getValue("Content-Type", contentType);
        ++calls;
    }
    std::string finalUrl;
    std::string requestedUrl;
    bool success = false;
    std::string text;
    std::string contentType;
    int calls = 0;
};

class RecordingSource final : public NetStreamDataSource {
public:
    void append(const uint8_t* data, int32_t length, int32_t total) override
    {
        // A null pointer marks the end of the stream. It leaves bytes and lastTotal as the last
        // real chunk set them.
        if (!data) {
            ended = true;
            return;
        }
        bytes.insert(bytes.end(), data, data + length);
        lastTotal = total;
    }
    std::vector<uint8_t> bytes;
    int32_t lastTotal = 0;
    bool ended = false;
};

class RecordingDebugger final : public DebugInfoReceiver {
public:
    void debugInfoArrived(ScriptPlayerHandle*) override { ++arrivals; }
    void takeDebugInfo(const uint8_t* data, int32_t length, ScriptPlayerHandle* handle) override
    {
        bytes.assign(data, data + length);
        // A null handle is recorded as no movie.
        movie = handle ? handle->movie : nullptr;
    }
    int arrivals = 0;
    std::vector<uint8_t> bytes;
    ScriptPlayer* movie = nullptr;
};

class LoaderSubclasses : public test::MoviePlayerTest { };

TEST_F(LoaderSubclasses, APolicyFileLoaderDeliversItsTextAndDeletesItself)
{
    std::string policy
        = "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"*\"/></cross-domain-policy>";
    RecordingPolicyManager manager;
    auto* loader = new PolicyFileLoader(&player, &manager);
    // The two URLs differ in their scheme, as after a redirect, so the test can tell whether the
    // manager gets them in the right order.
    loader->setUrl("http://example.org/crossdomain.xml");
    loader->setFinalUrl("https://example.org/crossdomain.xml");
    EXPECT_EQ(loader->requestFlags(), PolicyFileLoader::kRequestFlag);
    StreamDriver driver(std::vector<uint8_t>(policy.begin(), policy.end()));
    driver.headers.add("Content-Type", "text/x-cross-domain-policy");
    // The last chunk size repeats until the data runs out, so the text arrives 7 bytes at a time
    // but must reach the manager in a single call.
    driver.deliver(*loader, { 7 });
    ASSERT_EQ(manager.calls, 1);
    EXPECT_EQ(manager.text, policy);
    EXPECT_TRUE(manager.success);
    EXPECT_EQ(manager.finalUrl, "https://example.org/crossdomain.xml");
    EXPECT_EQ(manager.requestedUrl, "http://example.org/crossdomain.xml");
    EXPECT_EQ(manager.contentType, "text/x-cross-domain-policy");
}

TEST_F(LoaderSubclasses, ANetStreamFeederPassesEveryChunkAndTheEnd)
{
    RecordingSource source;
    auto* feeder = new NetStreamFeeder(&player, &source);
    EXPECT_TRUE(feeder->isStreamFeeder());
    EXPECT_FALSE(feeder->isDebugInfoLoader());
    std::vector<uint8_t> media(3000);
    // The values run through all 256 bytes before they repeat (index 37 gives 259, stored as 3),
    // so a lost or swapped chunk shows up in the comparison.
    for (size_t i = 0; i < media.size(); ++i)
        media[i] = static_cast<uint8_t>(i * 7);
    StreamDriver driver(media);
    driver.announcedTotal = 3000;
    // One chunk of 1000 bytes, then 117 of 17 and a last one of 11.
    driver.deliver(*feeder, { 1000, 17 });
    EXPECT_EQ(source.bytes, media);
    EXPECT_EQ(source.lastTotal, 3000);
    EXPECT_TRUE(source.ended);
}

TEST_F(LoaderSubclasses, ADiscardingLoaderCountsWhatItReceives)
{
    auto* loader = new DiscardingLoader(&player, true);
    EXPECT_EQ(loader->requestFlags(), DiscardingLoader::kRequestFlagSet);
    std::vector<uint8_t> data(500, 1);
    StreamDriver driver(data);
    driver.announcedTotal = 500;
    // The driver only opens the stream; the test pushes the five chunks of 100 bytes and completes
    // the load by hand, so the counters can be read in between.
    driver.begin(*loader);
    for (int i = 0; i < 5; ++i)
        loader->pushData(data.data() + i * 100, 100, i == 0);
    EXPECT_EQ(loader->totalReceived(), 500);
    EXPECT_EQ(loader->sniffedLength(), 500);
    EXPECT_EQ(loader->bytesTotal(), 500);
    loader->loadComplete(true, 10);
}

TEST_F(LoaderSubclasses, ADebugInfoLoaderHandsItsBytesToTheDebuggerAndStartsTheMovie)
{
    ScriptPlayer movie(&player);
    movie.setMainMovie(true);
    moviefile::MovieFile source(10, SRECT { 0, 200, 0, 200 }, 12);
    source.tags().showFrame().end();
    std::vector<uint8_t> file = source.serialize();
    movie.pushData(file.data(), static_cast<int32_t>(file.size()), true);
    // The main movie starts the player as soon as its first frame is loaded. Stopping it here
    // means that isPlaying below can only be the debug loader's doing.
    player.stopPlaying();

    RecordingDebugger debugger;
    ScriptPlayerHandle* handle = movie.handle();
    auto* loader = new DebugInfoLoader(&player, &debugger, handle);
    EXPECT_TRUE(loader->isDebugInfoLoader());
    // One reference was there before and the loader holds the second, which it gives back when its
    // load is done.
    EXPECT_EQ(handle->refCount, 2);
    std::vector<uint8_t> info = { 'F', 'W', 'D', 10, 1, 2, 3, 4 };
    StreamDriver(info).deliver(*loader, { 3 });
    // The eight bytes come in chunks of 3, 3 and 2, yet the debugger is notified once.
    EXPECT_EQ(debugger.arrivals, 1);
    EXPECT_EQ(debugger.bytes, info);
    EXPECT_EQ(debugger.movie, &movie);
    EXPECT_EQ(handle->refCount, 1);
    EXPECT_TRUE(player.isPlaying());
    // Leaves the player stopped before the movie on the stack goes away.
    player.stopPlaying();
}

} // namespace
} // namespace tapestry
