/*
 * Checks that a stream can be taken down while its feeder thread runs, while it reports a status,
 * and by an explicit stop and reset. Thread counts come from the Linux /proc listing, so a feeder
 * left behind shows up even when no object refers to it any more. That listing changes on its own
 * time, so the tests poll it through eventually().
 */
#include "runtime/netstream/NetStreamCore.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tapestry::nstest {
namespace {

// The threads of this process whose system name is the feeder's (cut to 15 characters).
int feederThreads()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            // Skips the "." and ".." entries, which are not threads.
            if (entry->d_name[0] == '.')
                continue;
            // A thread may end between the listing and this open. The name then stays empty and is
            // not counted.
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            count += name == "NetStreamDataFe";
        }
        closedir(dir);
    }
    return count;
}

// Tries the predicate at least once, then about every millisecond, and gives up with false after
// five seconds.
template <class Predicate> bool eventually(Predicate predicate)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(StreamTeardown, DestroyingAStreamEndsItsRunningFeeder)
{
    tbgc::test::ScopedHeap heap;
    // A feeder left by an earlier test in this process would spoil the counts below.
    ASSERT_EQ(feederThreads(), 0);
    auto fixture = std::make_unique<StreamFixture>();
    NetStreamCore& stream = fixture->stream;
    stream.startDataFeeder();
    ASSERT_TRUE(stream.dataFeeder.isRunning());
    EXPECT_STREQ(stream.dataFeeder.name(), "NetStreamDataFeeder");
    // Starting again replaces the thread rather than adding one.
    stream.startDataFeeder();
    EXPECT_TRUE(eventually([&] { return feederThreads() == 1; }));
    // The feeder is still running here: no stop is called first, so the destructor has to end it.
    fixture.reset();
    EXPECT_TRUE(eventually([&] { return feederThreads() == 0; })) << "no feeder left behind";
}

// A status handler may destroy the stream it hears of: the stream touches nothing of itself after.
TEST(StreamTeardown, AStatusHandlerMayDestroyItsStream)
{
    tbgc::test::ScopedHeap heap;
    TestStreamPlayer player;
    StreamConnection connection(true, "null");
    struct DestroyingPeer final : NetStreamApiPeer {
        void deliverStatus(const char* code, const char*, const char*, const std::vector<StatusExtra>&) override
        {
            codes.push_back(code);
            // Destroys the stream while its sendStatus() is still on the call stack. The peer
            // belongs to the test, so codes outlives the stream.
            stream.reset();
        }
        void onSeekPoint(double, double) override { }
        void onMetaData(double, int32_t, int32_t) override { }
        std::unique_ptr<NetStreamApiCore> stream;
        std::vector<std::string> codes;
    } peer;
    peer.stream = std::make_unique<NetStreamApiCore>(&player, nullptr, &connection, nullptr);
    NetStreamApiCore* stream = peer.stream.get();
    stream->setPeer(&peer);
    stream->sendStatus("NetStream.Play.Stop", "status");
    EXPECT_EQ(peer.stream, nullptr);
    EXPECT_EQ(peer.codes, std::vector<std::string> { "NetStream.Play.Stop" });
}

TEST(StreamTeardown, StopDataFeederWaitsForTheThreadAndResetClearsTheStatusBlock)
{
    tbgc::test::ScopedHeap heap;
    StreamFixture f;
    NetStreamCore& stream = f.stream;
    stream.startDataFeeder();
    stream.stopDataFeeder();
    // Checked at once rather than polled: the thread must have ended by the time stopDataFeeder()
    // returns.
    EXPECT_FALSE(stream.dataFeeder.isRunning());
    EXPECT_FALSE(stream.dataFeederRunning.load());

    // Leaves an error and a state behind, so that the values checked after the reset must come
    // from the reset.
    stream.pipelineStatus.noteDecodeError(9, 3);
    stream.pipelineStatus.notePipelineState(0, 3);
    stream.resetPlayback(false, false);
    EXPECT_FALSE(stream.pipelineStatus.decodeError.load());
    EXPECT_EQ(stream.pipelineStatus.pipelineState.load(), 2);
    EXPECT_TRUE(stream.pipelineStatus.ready.load());
    // The status block wakes this stream's feeder.
    stream.dataFeederWake.reset();
    // The event was reset just before, so only this call can signal it; a wait of 0 does not give
    // a late signal time to arrive.
    stream.pipelineStatus.notePipelineState(0, 1);
    EXPECT_EQ(stream.dataFeederWake.wait(0), PlatformEvent::Signalled);
}

} // namespace
} // namespace tapestry::nstest
