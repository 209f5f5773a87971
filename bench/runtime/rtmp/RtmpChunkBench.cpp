// 100 MB of 4 KB video messages through the chunk writer and the chunk reader over memory: the
// writer's output buffer (8,192 bytes) is read by a reader that plays the peer, from the handshake
// on, and whose acknowledgements come back to the writer as the peer's; at the default chunk size
// (128) and after a Set Chunk Size of 4,096. Beside a plain framing of the same messages: an 11-byte
// header and a memcpy of the payload into the same buffer, read back by its header into a new message.
// Both sides make a message for each one sent and each one received.
#include "runtime/rtmp/ChunkStream.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/RtmpChunkReader.h"
#include "runtime/rtmp/RtmpChunkWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace tapestry;

constexpr uint32_t kMessageSize = 4096;
constexpr int64_t kTotalBytes = 100 * 1024 * 1024;
constexpr int32_t kMessages = int32_t(kTotalBytes / kMessageSize);
constexpr int32_t kBufferSize = 8192;

std::vector<uint8_t> pattern()
{
    std::vector<uint8_t> bytes(kMessageSize);
    for (uint32_t i = 0; i < kMessageSize; ++i)
        bytes[i] = uint8_t(i * 31 + 7);
    bytes[0] = 0x17;
    return bytes;
}

MediaMessage* videoMessage(const std::vector<uint8_t>& payload, uint32_t timestamp)
{
    MediaMessage* message = MediaMessage::create(kMessageSize);
    message->setType(9);
    message->setStreamId(1);
    message->setTimestamp(timestamp);
    std::memcpy(message->data(), payload.data(), kMessageSize);
    return message;
}

// The writer and the reader with the buffer between them.
struct Loop {
    explicit Loop(int32_t chunkSize)
        : writer(nullptr, 0, &Loop::write, this)
        , reader(nullptr, &Loop::read, &Loop::event, this)
        , payload(pattern())
    {
        writer.addSource(std::make_unique<ChunkStream>(&Loop::produce, this), 1, 0);
        if (chunkSize != 128) {
            MediaMessage* size = MediaMessage::create(4);
            size->setType(1);
            ChunkStream::write32(size->data(), uint32_t(chunkSize));
            writer.queueControl(size);
        }
    }

    static MediaMessage* produce(void* user, int32_t, uint32_t* streamId, uint32_t* timestamp)
    {
        auto* loop = static_cast<Loop*>(user);
        if (loop->made == kMessages)
            return nullptr;
        *streamId = 1;
        *timestamp = uint32_t(loop->made * 40);
        return videoMessage(loop->payload, uint32_t(loop->made++ * 40));
    }
    static int32_t write(void* user, const uint8_t* bytes, int32_t count)
    {
        auto* loop = static_cast<Loop*>(user);
        int32_t taken = std::min(count, kBufferSize - loop->filled);
        std::memcpy(loop->buffer + loop->filled, bytes, size_t(taken));
        loop->filled += taken;
        return taken;
    }
    static int32_t read(void* user, uint8_t* bytes, int32_t count, bool* more)
    {
        auto* loop = static_cast<Loop*>(user);
        int32_t n = std::min(count, loop->filled - loop->offset);
        std::memcpy(bytes, loop->buffer + loop->offset, size_t(n));
        loop->offset += n;
        *more = loop->offset < loop->filled;
        return n;
    }
    // The reader is the peer: what it acknowledges reaches the writer as the peer's acknowledgement.
    static bool event(void* user, ChunkEvent event, void* argument, uint32_t value)
    {
        auto* loop = static_cast<Loop*>(user);
        if (event == ChunkEvent::AcknowledgementToSend)
            event = ChunkEvent::AcknowledgementReceived;
        return loop->writer.onReaderEvent(event, argument, value);
    }

    // Runs until every message has been read; the bytes of the messages read.
    int64_t run()
    {
        int64_t bytes = 0;
        while (received < kMessages) {
            filled = offset = 0;
            for (int32_t produced = 1; produced > 0 && filled < kBufferSize;) {
                if (MediaMessage* sent = writer.produce(&produced))
                    sent->release();
            }
            if (filled == 0)
                return -1;
            bool more = false;
            while (MediaMessage* message = reader.readMessage(&more)) {
                bytes += message->length();
                ++received;
                message->release();
            }
            reader.maybeAcknowledge(1);
        }
        return bytes;
    }

    RtmpChunkWriter writer;
    RtmpChunkReader reader;
    std::vector<uint8_t> payload;
    uint8_t buffer[kBufferSize];
    int32_t filled = 0;
    int32_t offset = 0;
    int32_t made = 0;
    int32_t received = 0;
};

void BM_ChunkWriterAndReader(benchmark::State& state)
{
    int64_t bytes = 0;
    for (auto _ : state) {
        Loop loop(int32_t(state.range(0)));
        bytes = loop.run();
        if (bytes != kTotalBytes)
            state.SkipWithError("messages lost");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ChunkWriterAndReader)->Arg(128)->Arg(4096)->Unit(benchmark::kMillisecond);

// The same messages framed whole: an FLV-like 11-byte header and the payload, through the same buffer.
void BM_MemcpyFraming(benchmark::State& state)
{
    const std::vector<uint8_t> payload = pattern();
    std::vector<uint8_t> buffer(kBufferSize);
    constexpr int32_t kFrame = MediaMessage::kHeaderSize + int32_t(kMessageSize);
    int64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        int32_t made = 0;
        while (made < kMessages) {
            int32_t filled = 0;
            while (made < kMessages && filled + kFrame <= kBufferSize) {
                MediaMessage* sent = videoMessage(payload, uint32_t(made * 40));
                std::memcpy(buffer.data() + filled, sent->header(), MediaMessage::kHeaderSize);
                std::memcpy(buffer.data() + filled + MediaMessage::kHeaderSize, sent->data(), kMessageSize);
                filled += kFrame;
                sent->release();
                ++made;
            }
            for (int32_t at = 0; at < filled; at += kFrame) {
                const uint8_t* header = buffer.data() + at;
                uint32_t length = ChunkStream::read24(header + 1);
                MediaMessage* message = MediaMessage::create(length);
                message->setHeader(header);
                std::memcpy(message->data(), header + MediaMessage::kHeaderSize, length);
                bytes += message->length();
                message->release();
            }
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_MemcpyFraming)->Unit(benchmark::kMillisecond);

} // namespace
