// The loader of a media stream: its thread releases the medium's bytes in steps of 8192, one
// progress event a step once the player handled the one before, then "complete"; a close while it
// waits gives "close" with the bytes released still readable; a source that cannot be made gives one
// I/O error.
#include "runtime/media/InputMediaLoader.h"
#include "tests/support/QueuePlayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry {
namespace {

class BytesSource final : public MediaSource {
public:
    BytesSource(uint32_t size, bool loads = true)
        : m_size(size)
        , m_loads(loads)
    {
    }
    bool load() override
    {
        if (!m_loads)
            return false;
        for (uint32_t i = 0; i < m_size; ++i)
            m_bytes.push_back(uint8_t(i));
        m_loaded = true;
        return true;
    }
    bool isLoaded() override { return m_loaded; }
    uint32_t availableSize() override { return uint32_t(m_bytes.size()); }
    bool readAt(uint8_t* destination, uint32_t offset, uint32_t length) override
    {
        if (m_bytes.size() - offset < length)
            return false;
        std::copy(m_bytes.begin() + offset, m_bytes.begin() + offset + length, destination);
        return true;
    }

private:
    uint32_t m_size;
    bool m_loads;
    bool m_loaded = false;
    std::vector<uint8_t> m_bytes;
};

class Heard final : public InputMediaEvents {
public:
    void mediaIoError() override { events.push_back("ioError"); }
    void mediaProgress(uint32_t loaded, uint32_t total) override
    {
        events.push_back("progress " + std::to_string(loaded) + "/" + std::to_string(total));
        if (onProgress)
            onProgress();
    }
    void mediaComplete() override { events.push_back("complete"); }
    void mediaClose() override { events.push_back("close"); }
    std::vector<std::string> events;
    std::function<void()> onProgress;
};

class InputMediaLoaderTest : public ::testing::Test {
protected:
    InputMediaLoader* loaderOf(uint32_t size, bool loads = true)
    {
        auto* loader = new InputMediaLoader(&player, &registry, std::make_unique<BytesSource>(size, loads));
        loader->setEvents(&heard);
        loaders.push_back(loader);
        return loader;
    }
    // Drains until the heard list holds the event.
    bool drainUntil(const std::string& last)
    {
        return waitUntil([&] {
            player.drain();
            return !heard.events.empty() && heard.events.back() == last;
        });
    }
    // As the stream objects going: every loader closed and cancelled, then reaped once its thread
    // ended.
    void TearDown() override
    {
        for (InputMediaLoader* loader : loaders)
            loader->streamGone();
        for (InputMediaLoader* loader : loaders)
            EXPECT_TRUE(waitUntil([&] { return loader->isFinished(); }));
        player.drain(false);
        registry.reapFinished(&player);
    }

    ASyncManager registry;
    QueuePlayer player { registry };
    Heard heard;
    std::vector<InputMediaLoader*> loaders;
};

TEST_F(InputMediaLoaderTest, LoaderThreadReleasesA20000ByteMediumInThreeStepsThenComplete)
{
    InputMediaLoader* loader = loaderOf(20000);
    EXPECT_FALSE(loader->isOpenForReading());
    size_t checkedAt = 0;
    uint32_t availableAfterFirst = 0;
    bool eofAfterFirst = false;
    heard.onProgress = [&] {
        if (checkedAt++ == 0) {
            availableAfterFirst = loader->bytesAvailable();
            std::vector<uint8_t> bytes(8193);
            eofAfterFirst = !loader->read(bytes.data(), 8193);
        }
    };
    loader->open();
    ASSERT_TRUE(drainUntil("complete"));
    EXPECT_EQ(heard.events,
        (std::vector<std::string> {
            "progress 8192/20000", "progress 16384/20000", "progress 20000/20000", "complete" }));
    EXPECT_EQ(availableAfterFirst, 8192u);
    EXPECT_TRUE(eofAfterFirst);
    // Reads go on after "complete", until the bytes run out.
    EXPECT_TRUE(loader->closed());
    std::vector<uint8_t> bytes(20000);
    ASSERT_TRUE(loader->read(bytes.data(), 20000));
    EXPECT_EQ(bytes[8193], uint8_t(8193));
    EXPECT_FALSE(loader->read(bytes.data(), 1));
}

TEST_F(InputMediaLoaderTest, LoaderThreadStopsAtACloseAndWhatItReleasedStaysReadable)
{
    InputMediaLoader* loader = loaderOf(100000);
    loader->open();
    // The first step arrives; the loader waits for it to be handled, then is closed.
    ASSERT_TRUE(waitUntil([&] { return player.pending() > 0; }));
    loader->close();
    ASSERT_TRUE(drainUntil("close"));
    EXPECT_EQ(heard.events.front(), "progress 8192/100000");
    EXPECT_LE(heard.events.size(), 3u);
    EXPECT_TRUE(loader->isOpenForReading());
    std::vector<uint8_t> bytes(8192);
    EXPECT_TRUE(loader->read(bytes.data(), 8192));
    EXPECT_EQ(bytes[100], 100);
}

TEST_F(InputMediaLoaderTest, LoaderThreadCompletesAnEmptyMediumAtOnceAndFailsOneThatCannotBeMade)
{
    InputMediaLoader* empty = loaderOf(0);
    empty->open();
    ASSERT_TRUE(drainUntil("complete"));
    EXPECT_EQ(heard.events, (std::vector<std::string> { "complete" }));
    EXPECT_EQ(empty->bytesAvailable(), 0u);

    heard.events.clear();
    InputMediaLoader* failing = loaderOf(10, false);
    failing->open();
    ASSERT_TRUE(drainUntil("ioError"));
    EXPECT_EQ(heard.events, (std::vector<std::string> { "ioError" }));
    EXPECT_FALSE(failing->isOpenForReading());
    // Cancelled after its error: the reaper deletes it once its thread ended.
    EXPECT_TRUE(waitUntil([&] { return failing->isFinished(); }));
}

// A close whose "close" arrives after the next open's run has started leaves that run open; the
// stream going then still stops its thread (it waited for the player for ever before).
TEST_F(InputMediaLoaderTest, LoaderThreadStopsWhenTheStreamGoesAfterALateCloseNotification)
{
    InputMediaLoader* loader = loaderOf(100000);
    loader->open();
    loader->close();
    ASSERT_TRUE(waitUntil([&] { return loader->isIdle(); })) << "the first run ended";
    loader->open();
    ASSERT_TRUE(drainUntil("close"));
    EXPECT_FALSE(loader->closed()) << "the second run is open";
    ASSERT_TRUE(waitUntil([&] {
        player.drain();
        return loader->bytesAvailable() > 0;
    }));
}

} // namespace
} // namespace tapestry
