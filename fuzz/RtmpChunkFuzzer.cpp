// libFuzzer target: what an RTMP server sends a client, from its handshake (S0, S1, S2) on, read by
// the chunk reader, whose events go to a chunk writer as the connection hands them on
// (acknowledgements, the handshake blocks, peer bandwidth). Byte 0: bits 0-2 pick the size of the
// pieces the rest arrives in (1, 7, 64, 511, 1536, 4096 or all at once), bit 3 lets the writer
// produce after each piece into an output that takes 1500 bytes a pass, from a source of audio,
// video and data messages (and the acknowledgements and window sizes the events queue). Every
// input must end in messages within the length bound or the reader's failure: never a crash, a
// read outside the input, a hang, or a message left behind.
#include "runtime/rtmp/ChunkStream.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/RtmpChunkReader.h"
#include "runtime/rtmp/RtmpChunkWriter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>

namespace {

using namespace tapestry;

struct Connection {
    static int32_t read(void* user, uint8_t* buffer, int32_t count, bool* more)
    {
        auto* c = static_cast<Connection*>(user);
        int32_t n = int32_t(std::min<size_t>(size_t(count), c->end - c->at));
        std::memcpy(buffer, c->bytes + c->at, size_t(n));
        c->at += size_t(n);
        *more = c->at < c->end;
        return n;
    }
    static int32_t write(void* user, const uint8_t*, int32_t count)
    {
        auto* c = static_cast<Connection*>(user);
        int32_t taken = std::min(count, c->room);
        c->room -= taken;
        return taken;
    }
    static bool event(void* user, ChunkEvent event, void* argument, uint32_t value)
    {
        auto* c = static_cast<Connection*>(user);
        return event == ChunkEvent::UserControl || c->writer->onReaderEvent(event, argument, value);
    }
    static MediaMessage* produce(void* user, int32_t, uint32_t* streamId, uint32_t* timestamp)
    {
        auto* queue = static_cast<std::deque<MediaMessage*>*>(user);
        if (queue->empty())
            return nullptr;
        MediaMessage* message = queue->front();
        queue->pop_front();
        *streamId = message->streamId();
        *timestamp = message->timestamp();
        return message;
    }

    const uint8_t* bytes = nullptr;
    size_t at = 0;
    size_t end = 0;
    int32_t room = 0;
    RtmpChunkWriter* writer = nullptr;
};

void queueMessages(std::deque<MediaMessage*>& queue)
{
    struct Sent {
        uint8_t type;
        uint32_t length;
        uint32_t timestamp;
    } sent[] = { { 20, 40, 0 }, { 8, 300, 1000 }, { 8, 300, 1023 }, { 9, 2000, 1030 }, { 9, 200, 0x01000000 },
        { 18, 10, 1040 } };
    for (const Sent& s : sent) {
        MediaMessage* message = MediaMessage::create(s.length);
        message->setType(s.type);
        message->setTimestamp(s.timestamp);
        message->setStreamId(s.type == 20 ? 0 : 1);
        queue.push_back(message);
    }
}

void trapUnless(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const size_t kPieces[8] = { 1, 7, 64, 511, 1536, 4096, SIZE_MAX, SIZE_MAX };
    const size_t piece = kPieces[data[0] & 7];
    const bool produces = data[0] & 8;
    int64_t liveBefore = MediaMessage::liveBytes();
    {
        Connection connection;
        connection.bytes = data + 1;
        StreamConnection* noClock = nullptr;
        RtmpChunkWriter writer(noClock, 0, &Connection::write, &connection);
        RtmpChunkReader reader(noClock, &Connection::read, &Connection::event, &connection);
        connection.writer = &writer;
        std::deque<MediaMessage*> queue;
        if (produces) {
            queueMessages(queue);
            writer.addSource(std::make_unique<ChunkStream>(&Connection::produce, &queue), 100, 0);
        }
        const size_t total = size - 1;
        while (connection.end < total && !reader.failed()) {
            connection.end = total - connection.end > piece ? connection.end + piece : total;
            bool more = false;
            while (MediaMessage* message = reader.readMessage(&more)) {
                trapUnless(message->length() <= RtmpChunkReader::kMaxMessageLength);
                trapUnless(message->capacity() >= message->length());
                message->release();
            }
            trapUnless(reader.failed() || connection.at == connection.end);
            reader.maybeAcknowledge(1);
            if (!produces)
                continue;
            connection.room = 1500;
            for (int32_t pass = 0; pass < 64; ++pass) {
                int32_t produced = 0;
                if (MediaMessage* message = writer.produce(&produced))
                    message->release();
                if (produced == 0)
                    break;
            }
        }
        for (MediaMessage* message : queue)
            message->release();
    }
    trapUnless(MediaMessage::liveBytes() == liveBefore);
    return 0;
}
