#include "runtime/media/AudioQueueOutput.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tapestry {
namespace {

// An audio queue that records what it is asked to do; buffers stay allocated so that late
// callbacks can be played back at the output.
class RecordingQueue final : public AudioQueuePlatform {
public:
    bool create(const Format& f, FillCallback, void*) override
    {
        format = f;
        ++creates;
        return !failCreate;
    }
    bool setVolume(float v) override
    {
        volume = v;
        return true;
    }
    Buffer* allocateBuffer(uint32_t bytes) override
    {
        auto buffer = std::make_unique<Buffer>();
        storage.push_back(std::vector<uint8_t>(bytes, 0xEE));
        buffer->data = storage.back().data();
        buffer->capacity = bytes;
        buffers.push_back(std::move(buffer));
        return buffers.back().get();
    }
    void freeBuffer(Buffer*) override { ++frees; }
    bool enqueue(Buffer* buffer) override
    {
        enqueued.push_back({ int(buffer->userData), buffer->byteSize });
        return true;
    }
    bool start() override
    {
        ++starts;
        return !failStart;
    }
    void stop(bool) override { ++stops; }
    void flush() override { }
    void dispose(bool) override { ++disposes; }
    bool isRunning() override { return running; }
    void setSessionActive(bool active) override { sessionActive = active; }
    void addInterruptionListener(void*) override { ++listeners; }
    void removeInterruptionListener(void*) override { --listeners; }
    void addRouteChangeListener() override { }

    struct Enqueued {
        int index;
        uint32_t bytes;
        bool operator==(const Enqueued&) const = default;
    };
    Format format;
    float volume = 0;
    int creates = 0, starts = 0, stops = 0, disposes = 0, frees = 0, listeners = 0;
    bool failCreate = false, failStart = false, running = true, sessionActive = false;
    std::vector<std::unique_ptr<Buffer>> buffers;
    std::vector<std::vector<uint8_t>> storage;
    std::vector<Enqueued> enqueued;
};

// A pool of chunks that renders a fixed byte value, as many times as it is allowed.
class CountingPool final : public SoundChunkPool {
public:
    explicit CountingPool(int32_t word = 0x0F, int32_t rate = 44100)
        : m_word(word)
        , m_rate(rate)
    {
    }
    int32_t formatWord() const override { return m_word; }
    int32_t sampleRate() const override { return m_rate; }
    SoundChunk* takeChunk(uint32_t bytes) override
    {
        if (renders <= 0)
            return nullptr;
        chunks.push_back(std::make_unique<SoundChunk>());
        data.push_back(std::vector<uint8_t>(bytes, 0x11));
        SoundChunk* chunk = chunks.back().get();
        chunk->owner = this;
        chunk->capacity = bytes;
        chunk->data = data.back().data();
        chunk->inUse = true;
        return chunk;
    }
    int32_t render(SoundChunk* chunk) override
    {
        --renders;
        chunk->length = chunk->capacity;
        return 1;
    }
    void giveBack(SoundChunk* chunk) override
    {
        chunk->inUse = false;
        ++givenBack;
    }
    SoundChunk* chunkOf(uint32_t length)
    {
        chunks.push_back(std::make_unique<SoundChunk>());
        data.push_back(std::vector<uint8_t>(length, 0x22));
        SoundChunk* chunk = chunks.back().get();
        chunk->owner = this;
        chunk->capacity = chunk->length = length;
        chunk->data = data.back().data();
        chunk->inUse = true;
        return chunk;
    }

    int renders = 0;
    int givenBack = 0;
    std::vector<std::unique_ptr<SoundChunk>> chunks;
    std::vector<std::vector<uint8_t>> data;

private:
    int32_t m_word;
    int32_t m_rate;
};

TEST(AudioQueueOutput, SizesItsBuffersByFormat)
{
    const struct {
        int32_t word, rate;
        uint32_t bytes;
    } cases[] = {
        { 0x0F, 44100, 17640 }, // 100 ms of 16-bit stereo
        { 0x0C, 22050, 2205 }, // 8-bit mono
        { 0xB2, 16000, 1280 }, // Speex: 40 ms
        { 0x72, 8000, 640 }, // G.711 A-law: 40 ms
        { 0x42, 16000, 3200 }, // Nellymoser 16 kHz: 100 ms
    };
    for (const auto& c : cases) {
        CountingPool pool(c.word, c.rate);
        RecordingQueue queue;
        AudioQueueOutput output(pool, queue);
        EXPECT_TRUE(output.start());
        EXPECT_TRUE(output.isOpen());
        EXPECT_EQ(output.bufferBytes(), c.bytes) << std::hex << c.word;
        EXPECT_EQ(queue.format.sampleRate, c.rate);
        EXPECT_EQ(queue.volume, 1.0f);
    }
}

TEST(AudioQueueOutput, KeepsTheQueueRunningWithSilenceWhenStarved)
{
    CountingPool pool;
    RecordingQueue queue;
    AudioQueueOutput output(pool, queue);
    output.start();
    // Every primed buffer: no chunk, half a buffer of silence, enqueued in index order.
    ASSERT_EQ(queue.enqueued.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(queue.enqueued[size_t(i)], (RecordingQueue::Enqueued { i, 17640 / 2 }));
    EXPECT_EQ(queue.storage[0][0], 0);
    EXPECT_EQ(queue.storage[0][17640 / 2 - 1], 0);
}

TEST(AudioQueueOutput, CopiesWholeChunksAndRendersMoreWhenFewWait)
{
    CountingPool pool;
    RecordingQueue queue;
    AudioQueueOutput output(pool, queue);
    output.start();
    queue.enqueued.clear();
    // Three chunks of 6000 bytes: two fit a 17,640-byte buffer; the third waits.
    for (int i = 0; i < 3; ++i)
        output.submit(pool.chunkOf(6000));
    EXPECT_EQ(output.chunkCount(), 3u);
    pool.renders = 10;
    AudioQueueOutput::fillCallback(&output, queue.buffers[3].get());
    ASSERT_EQ(queue.enqueued.size(), 1u);
    EXPECT_EQ(queue.enqueued[0], (RecordingQueue::Enqueued { 3, 12000 }));
    EXPECT_EQ(pool.givenBack, 2);
    // One waited; two more were rendered (at most two per callback).
    EXPECT_EQ(output.chunkCount(), 3u);
    EXPECT_EQ(pool.renders, 8);
}

TEST(AudioQueueOutput, PlaysSilenceWhilePausedAndGivesSubmittedChunksBack)
{
    CountingPool pool;
    RecordingQueue queue;
    AudioQueueOutput output(pool, queue);
    output.start();
    queue.enqueued.clear();
    output.pause();
    SoundChunk* chunk = pool.chunkOf(1000);
    output.submit(chunk);
    EXPECT_EQ(output.chunkCount(), 0u);
    EXPECT_EQ(pool.givenBack, 1);
    EXPECT_FALSE(chunk->inUse);
    AudioQueueOutput::fillCallback(&output, queue.buffers[0].get());
    EXPECT_EQ(queue.enqueued[0], (RecordingQueue::Enqueued { 0, 17640 }));

    // A pause before start leaves the queue closed.
    CountingPool other;
    RecordingQueue closed;
    AudioQueueOutput early(other, closed);
    early.pause();
    early.start();
    EXPECT_FALSE(early.isOpen());
    EXPECT_EQ(closed.creates, 0);
}

TEST(AudioQueueOutput, StopsRefillingAfterCloseAndRestartsAfterAnInterruption)
{
    CountingPool pool;
    RecordingQueue queue;
    AudioQueueOutput output(pool, queue);
    output.start();
    EXPECT_EQ(queue.listeners, 1);
    // An interruption's end with the queue still running starts it again, without re-opening.
    output.onInterruption(1);
    EXPECT_EQ(queue.starts, 1);
    output.onInterruption(0);
    EXPECT_EQ(queue.starts, 2);
    EXPECT_TRUE(queue.sessionActive);
    EXPECT_EQ(queue.creates, 1);
    // A failed restart stops the output.
    queue.failStart = true;
    output.onInterruption(0);
    EXPECT_FALSE(output.isOpen());
    EXPECT_EQ(queue.listeners, 0);

    // After close, a buffer still in flight is not enqueued again; chunks waiting go back.
    queue.failStart = false;
    output.start();
    output.submit(pool.chunkOf(100));
    AudioQueuePlatform::Buffer* inFlight = queue.buffers.back().get();
    output.close();
    EXPECT_EQ(pool.givenBack, 1);
    queue.enqueued.clear();
    AudioQueueOutput::fillCallback(&output, inFlight);
    EXPECT_TRUE(queue.enqueued.empty());

    // A queue that cannot be created leaves the output closed.
    RecordingQueue failing;
    failing.failCreate = true;
    AudioQueueOutput refused(pool, failing);
    refused.start();
    EXPECT_FALSE(refused.isOpen());
}

} // namespace
} // namespace tapestry
