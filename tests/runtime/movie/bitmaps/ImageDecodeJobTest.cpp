/*
 * Runs image decodes as jobs on a BackgroundWorkManager and checks which thread sees what. A job
 * started on a store decodes away from the main thread, and its ready callback runs when the test
 * drains the player's messages. The tests cover completion, a failing image, a reader that needs
 * the pixels early and a cancelled job.
 */
#include "runtime/movie/ImageDecodeJob.h"
#include "runtime/movie/BitmapCache.h"
#include "runtime/services/BackgroundWorkManager.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/movie/bitmaps/BitmapTestSupport.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace tapestry {
namespace {

using namespace bitmaptest;

// A 64 x 64 lossless image and a player whose main thread is the test's.
class ImageDecodeJobs : public ::testing::Test {
protected:
    ImageDecodeJobs()
    {
        // Pixel i has red i modulo 256, green equal to its row and blue 7. Pixel 65, at (1, 1), is
        // therefore 0xff410107.
        Bytes raw;
        for (int32_t i = 0; i < 64 * 64; ++i)
            raw.insert(raw.end(), { 0xff, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 6), 7 });
        tag = std::make_unique<TagData>(20, losslessBody(5, 64, 64, 0, raw));
        store = tag->store();
    }
    ~ImageDecodeJobs() override
    {
        // The queue goes first, while the player and registry its tasks refer to still exist; only
        // then are remaining jobs cancelled and reaped.
        queue.reset();
        registry.cancelAll();
        registry.reapFinished(nullptr);
    }

    // Drains the player's messages until the condition holds (or 10 s pass).
    template <class Condition> bool drainUntil(Condition condition)
    {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition() && std::chrono::steady_clock::now() < limit) {
            host.player.drainAsyncMessages(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Tested once more, so a condition met by the last drain counts even if the time limit has
        // just passed.
        return condition();
    }

    // Members are destroyed in reverse order: the store goes before the tag it reads from, the
    // queue before the player and registry, and the heap last.
    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    struct Host {
        explicit Host(ASyncManager* registry)
            : player(registry)
        {
            player.attachStage(std::make_unique<test::FakeDisplay>(), std::make_unique<test::FakeMovie>(24, 13));
        }
        test::TestPlayer player;
    } host { &registry };
    BitmapCache cache;
    std::unique_ptr<BackgroundWorkManager> queue = std::make_unique<BackgroundWorkManager>(&host.player, &registry);
    std::unique_ptr<TagData> tag;
    std::unique_ptr<BitmapBits> store;
};

// Holds the queue's one thread until opened, so that the tasks behind it stay pending.
class GateTask final : public BackgroundTask {
public:
    // Keeps a reference to the caller's flag, which must outlive the task.
    GateTask(ASyncPlayer* player, ASyncManager* registry, std::atomic<bool>& open)
        : BackgroundTask(player, registry)
        , m_open(open)
    {
    }
    void run() override
    {
        while (!m_open.load())
            std::this_thread::yield();
    }
    void complete() override { }

private:
    std::atomic<bool>& m_open;
};

TEST_F(ImageDecodeJobs, DecodeRunsOnTheQueueAndCompletesOnTheMainThread)
{
    std::atomic<bool> open { false };
    ASSERT_TRUE(queue->submit(new GateTask(&host.player, &registry, open)));
    std::thread::id readyOn;
    bool ready = false;
    ImageDecodeJob* job = ImageDecodeJob::start(*queue, *store, &host.player, &registry, &cache, [&] {
        // A plain bool is enough, as the callback runs inside drainUntil on the test's own thread;
        // the thread id recorded here proves it.
        ready = true;
        readyOn = std::this_thread::get_id();
    });
    ASSERT_NE(job, nullptr);
    // A second start while the first is pending is refused.
    EXPECT_EQ(ImageDecodeJob::start(*queue, *store, &host.player, &registry, &cache, {}), nullptr);
    // Must come before the drain: with the gate closed the decode stays pending and the wait would
    // run into its limit.
    open = true;
    ASSERT_TRUE(drainUntil([&] { return ready; }));
    EXPECT_EQ(readyOn, std::this_thread::get_id());
    EXPECT_TRUE(store->ownsPixels());
    EXPECT_TRUE(cache.contains(store->cacheItem()));
    EXPECT_EQ(codectest::wordAt(*store, 1, 0), 0xff010007u);
}

TEST_F(ImageDecodeJobs, JpegXrImagesDecodeInTheHelperFromTheQueue)
{
    // A good image and one that makes jxrlib abort, decoded side by side on the worker threads: the
    // first gets its pixels, the second fails, both complete and the process goes on.
    images::JpegXrFile jxr;
    jxr.width = 2;
    jxr.height = 1;
    jxr.pixels = { 0x10, 0x20, 0x30, 0x40, 0x50, 0x60 };
    TagData goodTag(21, images::writeJpegXr(jxr));
    TagData badTag(21, codectest::jpegXrWithFieldType99());
    std::unique_ptr<BitmapBits> good = goodTag.store();
    std::unique_ptr<BitmapBits> bad = badTag.store();
    // Counts both callbacks, since a failed decode has to report ready as well.
    int ready = 0;
    ASSERT_NE(ImageDecodeJob::start(*queue, *good, &host.player, &registry, &cache, [&] { ++ready; }), nullptr);
    ASSERT_NE(ImageDecodeJob::start(*queue, *bad, &host.player, &registry, &cache, [&] { ++ready; }), nullptr);
    ASSERT_TRUE(drainUntil([&] { return ready == 2; }));
    ASSERT_TRUE(good->ownsPixels());
    EXPECT_EQ(codectest::wordAt(*good, 1, 0), 0xff605040u);
    EXPECT_FALSE(bad->hasBits());
}

TEST_F(ImageDecodeJobs, ReadersWaitForThePendingDecode)
{
    bool ready = false;
    ASSERT_NE(ImageDecodeJob::start(*queue, *store, &host.player, &registry, &cache, [&] { ready = true; }), nullptr);
    // Nothing has been drained yet, so the lock itself has to wait until the decode has delivered
    // its pixels. The ready callback still comes later, through the drain at the end.
    store->lockBits(0);
    ASSERT_NE(store->getPixels(), nullptr);
    uint32_t word;
    // Rows are 64 * 4 bytes without padding, so pixel 65 starts at byte 260.
    std::memcpy(&word, store->getPixels() + 4 * 65, 4);
    store->unlockBits();
    EXPECT_EQ(word, 0xff410107u);
    EXPECT_TRUE(drainUntil([&] { return ready; }));
}

TEST_F(ImageDecodeJobs, CancelledJobsDoNotComplete)
{
    bool ready = false;
    ImageDecodeJob* job = ImageDecodeJob::start(*queue, *store, &host.player, &registry, &cache, [&] { ready = true; });
    ASSERT_NE(job, nullptr);
    job->cancelJob();
    // Must return although the job was cancelled.
    store->waitForDecode();
    host.player.drainAsyncMessages(100);
    queue.reset();
    // Drained again after the queue is gone, so that a completion posted late would still be
    // noticed.
    host.player.drainAsyncMessages(100);
    EXPECT_FALSE(ready);
}

} // namespace
} // namespace tapestry
