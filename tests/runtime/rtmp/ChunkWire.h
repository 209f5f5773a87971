#pragma once

// The chunk reader and writer of one connection over memory: what the writer produces collects in
// `out` (up to `room` bytes a call), the reader reads `in` from `inOffset` (at most `segment` bytes
// a call), and the reader's events are recorded and handed to the writer as the connection does.

#include "runtime/rtmp/ChunkStream.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/RtmpChunkReader.h"
#include "runtime/rtmp/RtmpChunkWriter.h"
#include "runtime/rtmp/StreamConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace tapestry::test {

struct ChunkWire {
    explicit ChunkWire(uint32_t clockAtStart = 0)
        : clock(false, std::string())
    {
        clock.setClockMs(clockAtStart);
        writer = std::make_unique<RtmpChunkWriter>(&clock, clockAtStart, &ChunkWire::write, this);
        reader = std::make_unique<RtmpChunkReader>(&clock, &ChunkWire::read, &ChunkWire::event, this);
    }

    static int32_t write(void* user, const uint8_t* bytes, int32_t count)
    {
        auto* wire = static_cast<ChunkWire*>(user);
        int32_t taken = std::min(count, wire->room);
        wire->room -= taken;
        wire->out.insert(wire->out.end(), bytes, bytes + taken);
        return taken;
    }
    static int32_t read(void* user, uint8_t* buffer, int32_t count, bool* more)
    {
        auto* wire = static_cast<ChunkWire*>(user);
        size_t left = wire->in.size() - wire->inOffset;
        int32_t n = int32_t(std::min<size_t>({ left, size_t(count), size_t(wire->segment) }));
        std::memcpy(buffer, wire->in.data() + wire->inOffset, size_t(n));
        wire->inOffset += size_t(n);
        *more = wire->inOffset < wire->in.size();
        return n;
    }
    static bool event(void* user, ChunkEvent event, void* argument, uint32_t value)
    {
        auto* wire = static_cast<ChunkWire*>(user);
        wire->events.emplace_back(event, value);
        return wire->writer->onReaderEvent(event, argument, value);
    }

    void feed(const std::vector<uint8_t>& bytes) { in.insert(in.end(), bytes.begin(), bytes.end()); }
    // S0 (the version), then S1 and S2 of a counting pattern.
    static std::vector<uint8_t> serverHandshake(uint8_t version = 3)
    {
        std::vector<uint8_t> bytes(1 + 2 * 1536);
        bytes[0] = version;
        for (size_t i = 1; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 7);
        return bytes;
    }
    // Runs the writer through C0, C1 and C2 with the server's handshake read; out is then cleared.
    void completeHandshake()
    {
        feed(serverHandshake());
        int32_t produced = 0;
        writer->produce(&produced);
        bool more = false;
        EXPECT_EQ(reader->readMessage(&more), nullptr);
        writer->produce(&produced);
        EXPECT_EQ(writer->handshakeState(), 3);
        out.clear();
        events.clear();
    }
    // The source added with the weight, then the handshake.
    template <typename Source> void startWith(Source& source, uint32_t weight)
    {
        writer->addSource(source.source(), weight, 0);
        completeHandshake();
    }
    // Every message the reader can read now.
    std::vector<MediaMessage*> readAll()
    {
        std::vector<MediaMessage*> messages;
        bool more = false;
        while (MediaMessage* message = reader->readMessage(&more))
            messages.push_back(message);
        return messages;
    }
    // Produces until the writer writes nothing; the messages it completed.
    std::vector<MediaMessage*> produceAll()
    {
        std::vector<MediaMessage*> complete;
        for (;;) {
            int32_t produced = 0;
            MediaMessage* message = writer->produce(&produced);
            if (message)
                complete.push_back(message);
            if (produced == 0)
                return complete;
        }
    }

    StreamConnection clock;
    std::unique_ptr<RtmpChunkWriter> writer;
    std::unique_ptr<RtmpChunkReader> reader;
    std::vector<uint8_t> out;
    int32_t room = std::numeric_limits<int32_t>::max();
    std::vector<uint8_t> in;
    size_t inOffset = 0;
    int32_t segment = std::numeric_limits<int32_t>::max();
    std::vector<std::pair<ChunkEvent, uint32_t>> events;
};

// A source over a queue of messages, each with its stream id and timestamp.
struct QueueSource {
    static MediaMessage* produce(void* user, int32_t, uint32_t* streamId, uint32_t* timestamp)
    {
        auto* source = static_cast<QueueSource*>(user);
        if (source->queue.empty())
            return nullptr;
        MediaMessage* message = source->queue.front();
        source->queue.pop_front();
        *streamId = message->streamId();
        *timestamp = message->timestamp();
        return message;
    }
    std::unique_ptr<ChunkStream> source() { return std::make_unique<ChunkStream>(&QueueSource::produce, this); }
    // A message of the type and length (payload bytes counting from fill) queued.
    void add(uint8_t type, uint32_t length, uint32_t timestamp, uint32_t streamId = 1, uint8_t fill = 0)
    {
        MediaMessage* message = MediaMessage::create(length);
        message->setType(type);
        message->setTimestamp(timestamp);
        message->setStreamId(streamId);
        for (uint32_t i = 0; i < length; ++i)
            message->data()[i] = uint8_t(fill + i);
        queue.push_back(message);
    }
    ~QueueSource()
    {
        for (MediaMessage* message : queue)
            message->release();
    }
    std::deque<MediaMessage*> queue;
};

inline void releaseAll(std::vector<MediaMessage*>& messages)
{
    for (MediaMessage* message : messages)
        message->release();
    messages.clear();
}

} // namespace tapestry::test
