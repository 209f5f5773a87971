/*
 * Holds outgoing media between the code that pushes it and the connection's writer, which pulls it
 * through one ChunkStream source per list. List 0 takes messages of kind 0 and list 1 all others.
 * One lock guards the lists and settings, and it is entered again by nested calls such as push to
 * span. When the queued time outgrows the buffer time, push sheds messages, video before audio.
 * Full and empty moments are only noted as they happen, and notify reports them later.
 */
#include "runtime/netstream/PublishQueue.h"

#include "runtime/netstream/MessageList.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/rtmp/ChunkStream.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/StreamConnection.h"

#include <algorithm>

namespace tapestry {

namespace {

// The high four bits of the first byte: 0x17 gives 1, a key frame, and 0x27 gives 2. An empty
// message gives 0.
int32_t frameType(const MediaMessage& message) { return message.length() ? message.data()[0] >> 4 : 0; }

} // namespace

PublishQueue::PublishQueue(StreamConnection* connection)
    : connection(connection)
{
    lastNotifyTime = clockMs();
    reset();
}

PublishQueue::~PublishQueue() { reset(); }

uint32_t PublishQueue::clockMs() const { return connection ? connection->clockMs() : 0; }

void PublishQueue::reset()
{
    StreamLock held(lock);
    timeEmpty = kNone;
    timeFull = kNone;
    // A receiver cannot start decoding in the middle of a group, so the next video message
    // accepted must be a key frame.
    waitForKeyFrame = true;
    messagelist::releaseAll(heads[0], tails[0]);
    messagelist::releaseAll(heads[1], tails[1]);
}

// Zero turns the queue off; any other value is raised to at least 500, so 200 becomes 500.
void PublishQueue::setBufferTime(uint32_t ms)
{
    StreamLock held(lock);
    bufferTime = ms == 0 ? 0 : std::max<uint32_t>(ms, 500);
}

bool PublishQueue::isEnabled()
{
    StreamLock held(lock);
    return bufferTime != 0;
}

void PublishQueue::setStreamId(uint32_t id)
{
    // The connection's stream list is read without the queue's lock: the receive thread takes the
    // two the other way round (a stream event, under the list's lock, sets the queue's buffer time).
    StreamConnection* current;
    {
        StreamLock held(lock);
        current = connection;
    }
    NetStreamCore* found = nullptr;
    if (current) {
        StreamLock streams(current->streamsLock);
        for (void* entry : current->streams) {
            auto* stream = static_cast<NetStreamCore*>(entry);
            if (stream && stream->streamId == id) {
                found = stream;
                break;
            }
        }
    }
    StreamLock held(lock);
    streamId = id;
    // The connection may have been replaced while the lock was free, and a stream found on the old
    // one must not be kept.
    peerStream = connection == current ? found : nullptr;
}

void PublishQueue::setConnection(StreamConnection* newConnection)
{
    StreamLock held(lock);
    connection = newConnection;
}

// Takes over the caller's reference: the message is either queued or released on every path.
void PublishQueue::push(MediaMessage* message)
{
    if (!message)
        return;
    StreamLock held(lock);
    if (bufferTime == 0 || streamId == 0) {
        message->release();
        return;
    }
    uint32_t s = span();
    bool late = false;
    bool dropVideo = false;
    // The span is measured before the new message is added. With a buffer time of 1000, more than
    // 1000 refuses only disposable frames, more than 1500 empties list 1, and more than 2000
    // empties both lists.
    if (s > 2 * bufferTime) {
        messagelist::releaseAll(heads[0], tails[0]);
        dropVideo = true;
    } else if (s > bufferTime + bufferTime / 2) {
        dropVideo = true;
    } else if (s > bufferTime) {
        timeFull = clockMs();
        late = true;
    }
    if (dropVideo) {
        messagelist::releaseAll(heads[1], tails[1]);
        // Later frames build on the ones just dropped, so video stays out until a key frame
        // arrives.
        waitForKeyFrame = true;
        timeFull = clockMs();
    }
    int32_t kind = message->kind();
    if (kind == 1) {
        int32_t type = frameType(*message);
        // Type 3 is a disposable frame, which no other frame depends on.
        if (late && type == 3) {
            message->release();
            return;
        }
        if (waitForKeyFrame) {
            if (type != 1) {
                message->release();
                return;
            }
            waitForKeyFrame = false;
        }
        messagelist::append(heads[1], tails[1], message);
    } else {
        // Kinds other than 0 and 1 share the video list and keep their order with it. They skip
        // the key-frame wait but are lost when that list is emptied.
        int32_t index = kind == 0 ? 0 : 1;
        messagelist::append(heads[index], tails[index], message);
    }
    if (connection)
        connection->wakeWriter();
}

// The reference passes to the caller. The index must be 0 or 1, as it is not checked here.
MediaMessage* PublishQueue::pull(int32_t index)
{
    StreamLock held(lock);
    if (!bufferTime || !streamId || !heads[index])
        return nullptr;
    MediaMessage* message = messagelist::takeHead(heads[index], tails[index]);
    // Noted only when this pull leaves both lists empty.
    if (!heads[0] && !heads[1])
        timeEmpty = clockMs();
    // Keeps the low 24 bits: 0x01000005 becomes 5.
    message->setStreamId(streamId & 0xFFFFFF);
    return message;
}

// The two outputs are written only when a message is returned.
MediaMessage* PublishQueue::produceQueued(PublishQueue* queue, int32_t index, uint32_t* streamId, uint32_t* timestamp)
{
    MediaMessage* message = queue->pull(index);
    if (message) {
        *streamId = message->streamId();
        *timestamp = message->timestamp();
    }
    return message;
}

ChunkStream::Producer PublishQueue::producer(int32_t index)
{
    // Each list has a producer of its own: the writer sets the source's parameter.
    static constexpr ChunkStream::Producer producers[2] = {
        [](void* user, int32_t, uint32_t* streamId, uint32_t* timestamp) {
            return produceQueued(static_cast<PublishQueue*>(user), 0, streamId, timestamp);
        },
        [](void* user, int32_t, uint32_t* streamId, uint32_t* timestamp) {
            return produceQueued(static_cast<PublishQueue*>(user), 1, streamId, timestamp);
        },
    };
    return index == 0 || index == 1 ? producers[index] : nullptr;
}

// The source holds a plain pointer to this queue, so the queue must outlive it. An index other
// than 0 or 1 gives null.
std::unique_ptr<ChunkStream> PublishQueue::makeSource(int32_t index)
{
    ChunkStream::Producer made = producer(index);
    return made ? std::make_unique<ChunkStream>(made, this) : nullptr;
}

void PublishQueue::notify(NetStreamCore& stream)
{
    uint32_t now = clockMs();
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFF00 to 0x2E8 is 1000 ms.
    if (now - lastNotifyTime < 1000)
        return;
    StreamLock held(lock);
    lastNotifyTime = now;
    // Both times are taken and cleared together, so repeated moments within an interval give one
    // event each.
    uint32_t empty = timeEmpty;
    uint32_t full = timeFull;
    timeEmpty = kNone;
    timeFull = kNone;
    auto tellEmpty = [&] {
        if (empty != kNone)
            stream.sendStatus("NetStream.Buffer.Empty", "status");
    };
    auto tellFull = [&] {
        if (full != kNone)
            stream.sendStatus("NetStream.Buffer.Full", "status");
    };
    // Events go out in the order they happened: empty at 500 and full at 800 sends Empty first. If
    // only one was noted, the other call sends nothing.
    if (empty < full) {
        tellEmpty();
        tellFull();
    } else {
        tellFull();
        tellEmpty();
    }
}

uint32_t PublishQueue::span()
{
    StreamLock held(lock);
    return messagelist::span(heads, tails, 2);
}

double PublishQueue::queuedBytes(int32_t index)
{
    if (index < 0 || index > 1)
        return 0;
    StreamLock held(lock);
    return messagelist::bytes(heads[index]);
}

double PublishQueue::queueSpan(int32_t index)
{
    if (index < 0 || index > 1)
        return 0;
    StreamLock held(lock);
    return messagelist::listSpan(heads[index], tails[index]);
}

} // namespace tapestry
