#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tapestry {

// The message format of net connection traffic on flows: byte 0 the message type, bytes 1-4 the
// timestamp (big-endian), then the body. The kind of a message is the flow slot it travels on.
namespace flowmessage {

enum Kind : int32_t { kAudio = 0, kVideo = 1, kCommand = 2, kSpare = 3 };

constexpr uint32_t kHeaderSize = 5;
// User control events the host consumes.
constexpr uint16_t kFlowSyncEvent = 34;
constexpr uint16_t kKeepaliveEvent = 41;
constexpr int32_t kKeepaliveLow = 5000;
constexpr int32_t kKeepaliveHigh = 300000;
// The send buffer of a new audio, video or spare flow; command flows are unlimited.
constexpr uint32_t kMediaSendBuffer = 131072;
constexpr uint32_t kUnlimitedSendBuffer = 0xffffffffu;

// 0 audio (8, 40), 1 video (9, 41), 3 type 23, 2 every other type.
int32_t kindOfType(uint8_t type);
// 6 audio, 4 video, 3 spare; commands 7 on the connection's own flow, 5 on a stream's.
int32_t priorityOf(int32_t kind, bool connectionFlow);
uint32_t sendBufferOf(int32_t kind);

struct View {
    uint8_t type = 0;
    uint32_t timestamp = 0;
    const uint8_t* body = nullptr;
    uint32_t length = 0;
};
// Nothing for fewer than 5 bytes.
std::optional<View> parse(const uint8_t* data, uint32_t length);
void frame(uint8_t type, uint32_t timestamp, const uint8_t* body, uint32_t length, std::vector<uint8_t>& out);

// A user control message (type 4) body: the event type when the body has at least 2 bytes and its
// first byte is 0.
std::optional<uint16_t> userControlEvent(const View& message);
struct KeepalivePeriods {
    int32_t server = 0;
    int32_t peer = 0;
};
// Event 41 with at least 10 body bytes: both periods clamped to 5000..300000 ms.
std::optional<KeepalivePeriods> keepalivePeriods(const View& message);
struct FlowSync {
    uint32_t syncId = 0;
    uint32_t count = 0;
};
// Event 34 with at least 10 body bytes.
std::optional<FlowSync> flowSync(const View& message);
// The 15-byte synchronisation message: type 4, timestamp 0, event 34, sync id, count.
std::vector<uint8_t> flowSyncMessage(uint32_t syncId, uint32_t count);

} // namespace flowmessage

} // namespace tapestry
