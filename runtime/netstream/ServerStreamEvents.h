#pragma once

#include <cstdint>
#include <optional>

namespace tapestry {

class MediaMessage;
class NetStreamCore;
class StreamConnection;

// A message the server sent for a stream of the connection (not closing), on the receive thread:
// the stream's statistics count it and the stream takes it (NetStreamCore::feedMessage). False,
// with the message still the caller's, when no stream has the id.
bool receiveServerMessage(StreamConnection& connection, uint32_t streamId, MediaMessage* message);

// The stream engine's side of the stream events in a server's User Control messages, on the
// connection's receive thread: 0 (stream begin) restarts the stream's buffering, 1 and 2 (end of
// the stream, stream dry) mark the end of its input, 4 (a recorded stream) marks it recorded and
// gives a stream without a bufferTime of its own the recorded default, 31 and 32 mark a gap in the
// received-byte meter, and 43 to 45 carry an offset for the switch transition: 43 and 45 always, 44
// only for the server's switch offsets (capability 0x20 of a connection that is not local). Events
// 43 to 45 without a value, and every other event, do nothing.
// A message a peer-to-peer flow carried for the stream, on the receive thread: as above, for the
// stream itself while it is one of the connection's and not closing; false (the message still the
// caller's) otherwise.
bool receiveStreamMessage(StreamConnection& connection, void* stream, MediaMessage* message);

void onServerStreamEvent(NetStreamCore& stream, int16_t event, std::optional<uint32_t> value, bool switchOffsets);

// Finds the stream of the connection with the id (not closing) under the connection's stream lock
// and hands it the event; false when no stream has the id.
bool dispatchServerStreamEvent(StreamConnection& connection, int16_t event, uint32_t streamId,
    std::optional<uint32_t> value, int32_t capabilities);

} // namespace tapestry
