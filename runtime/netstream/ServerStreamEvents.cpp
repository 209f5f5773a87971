/*
 * Routes what a server or a peer flow sends to one stream of a connection: media messages go to
 * the stream's statistics and then its feed, and numbered events become calls on the stream and
 * its buffer manager. The three functions that take a connection hold its streamsLock from the
 * lookup until the stream has dealt with the item. onServerStreamEvent takes no connection lock
 * itself and gets its stream from dispatchServerStreamEvent with that lock held.
 */
#include "runtime/netstream/ServerStreamEvents.h"

#include "runtime/netstream/NetStreamCore.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/StreamConnection.h"

#include <algorithm>

namespace tapestry {

namespace {

constexpr int32_t kSwitchOffsetsCapability = 0x20;

// The connection's stream with the id that is not closing, under its stream lock.
NetStreamCore* findStream(StreamConnection& connection, uint32_t streamId)
{
    for (void* entry : connection.streams) {
        auto* stream = static_cast<NetStreamCore*>(entry);
        if (stream->streamId == streamId && !stream->closing)
            return stream;
    }
    return nullptr;
}

} // namespace

bool receiveServerMessage(StreamConnection& connection, uint32_t streamId, MediaMessage* message)
{
    StreamLock held(connection.streamsLock);
    NetStreamCore* stream = findStream(connection, streamId);
    if (!stream)
        return false;
    // Length and type are read before feedMessage, because the message belongs to the stream once
    // it has been fed.
    stream->statistics.recordReceived(message->length(), message->type());
    stream->feedMessage(message);
    return true;
}

bool receiveStreamMessage(StreamConnection& connection, void* stream, MediaMessage* message)
{
    StreamLock held(connection.streamsLock);
    // The pointer is only compared by address until it is found in the list, so a stream that has
    // already left the connection is not dereferenced.
    if (std::find(connection.streams.begin(), connection.streams.end(), stream) == connection.streams.end())
        return false;
    auto* target = static_cast<NetStreamCore*>(stream);
    if (target->closing)
        return false;
    target->statistics.recordReceived(message->length(), message->type());
    target->feedMessage(message);
    return true;
}

void onServerStreamEvent(NetStreamCore& stream, int16_t event, std::optional<uint32_t> value, bool switchOffsets)
{
    switch (event) {
    case 0: {
        bool pausedForBuffer = false;
        {
            // The count is copied out in a scope of its own, so bufferManager.lock is free again
            // when onStreamBegin runs.
            StreamLock held(stream.bufferManager.lock);
            pausedForBuffer = stream.bufferManager.pendingPauseNotices > 0;
        }
        stream.onStreamBegin(true, pausedForBuffer);
        break;
    }
    case 1:
    case 2:
        stream.bufferManager.markEndOfStream();
        break;
    case 4: {
        stream.onStreamBegin(false);
        {
            StreamLock held(stream.bufferManager.lock);
            stream.bufferManager.recorded = true;
        }
        // Only a stream with a bufferTime of 0 or with bufferTimeZero set gets the default; any
        // other bufferTime is kept.
        if (stream.bufferTime == 0 || stream.bufferTimeZero)
            stream.setBufferTime(stream.minLocalBufferTime);
        break;
    }
    case 31:
    case 32:
        stream.statistics.markGap(event);
        break;
    case 43:
        if (value) {
            stream.switchTransition(*value, false);
            stream.discardUntilBegin = false;
        }
        break;
    case 44:
        // Without the capability the value is ignored and discardUntilBegin stays as it was.
        if (value && switchOffsets) {
            stream.switchTransition(*value, true);
            {
                StreamLock held(stream.bufferManager.lock);
                stream.bufferManager.switchPointMs = *value;
            }
            stream.discardUntilBegin = false;
        }
        break;
    case 45:
        if (value) {
            stream.switchTransition(*value, false);
            // Set after the transition, so the offset ends at -1 whatever the call left there;
            // unlike 43 and 44, this event leaves discardUntilBegin alone.
            stream.switchOffsetMs = -1;
        }
        break;
    default:
        break;
    }
}

bool dispatchServerStreamEvent(
    StreamConnection& connection, int16_t event, uint32_t streamId, std::optional<uint32_t> value, int32_t capabilities)
{
    // Capabilities 0x21 pass the mask and 0x1F do not; a local connection gets false for both.
    const bool switchOffsets = !connection.isLocal() && (capabilities & kSwitchOffsetsCapability);
    StreamLock held(connection.streamsLock);
    NetStreamCore* stream = findStream(connection, streamId);
    if (!stream)
        return false;
    onServerStreamEvent(*stream, event, value, switchOffsets);
    return true;
}

} // namespace tapestry
