/*
 * Turns raw message bytes into a View and back, and sorts messages into flow slots with their
 * priorities and send buffers. Received data goes through parse first; the resulting View feeds
 * userControlEvent, whose event number gates keepalivePeriods and flowSync. Going out,
 * flowSyncMessage builds a body and hands it to frame. Nothing here keeps state, and a View only
 * borrows the bytes it was parsed from.
 */
#include "runtime/rtmfp/FlowMessage.h"

#include <algorithm>

namespace tapestry::flowmessage {

namespace {

uint32_t read32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value >> 24));
    out.push_back(uint8_t(value >> 16));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

int32_t clampPeriod(uint32_t ms)
{
    // Clamped while still unsigned, so a huge period cannot turn negative in the cast: 1000 gives
    // 5000 and 0xffffffff gives 300000.
    return static_cast<int32_t>(std::clamp<uint32_t>(ms, uint32_t(kKeepaliveLow), uint32_t(kKeepaliveHigh)));
}

} // namespace

int32_t kindOfType(uint8_t type)
{
    switch (type) {
    case 8:
    case 40:
        return kAudio;
    case 9:
    case 41:
        return kVideo;
    case 23:
        return kSpare;
    default:
        return kCommand;
    }
}

int32_t priorityOf(int32_t kind, bool connectionFlow)
{
    switch (kind) {
    case kAudio:
        return 6;
    case kVideo:
        return 4;
    case kSpare:
        return 3;
    default:
        return connectionFlow ? 7 : 5;
    }
}

uint32_t sendBufferOf(int32_t kind) { return kind == kCommand ? kUnlimitedSendBuffer : kMediaSendBuffer; }

std::optional<View> parse(const uint8_t* data, uint32_t length)
{
    // Exactly 5 bytes are enough: the body is then empty, with length 0.
    if (!data || length < kHeaderSize)
        return std::nullopt;
    View view;
    view.type = data[0];
    view.timestamp = read32(data + 1);
    view.body = data + kHeaderSize;
    view.length = length - kHeaderSize;
    return view;
}

void frame(uint8_t type, uint32_t timestamp, const uint8_t* body, uint32_t length, std::vector<uint8_t>& out)
{
    // out is emptied before body is read, so body must not point into out.
    out.clear();
    out.reserve(kHeaderSize + length);
    out.push_back(type);
    put32(out, timestamp);
    if (length)
        out.insert(out.end(), body, body + length);
}

std::optional<uint16_t> userControlEvent(const View& message)
{
    // The zero first byte limits events to 0..255: body bytes 0, 41 give kKeepaliveEvent.
    if (message.type != 4 || message.length < 2 || message.body[0] != 0)
        return std::nullopt;
    return uint16_t(message.body[1]);
}

std::optional<KeepalivePeriods> keepalivePeriods(const View& message)
{
    auto event = userControlEvent(message);
    // The 10 bytes are 2 of event number and two 32-bit periods, at offsets 2 and 6.
    if (!event || *event != kKeepaliveEvent || message.length < 10)
        return std::nullopt;
    return KeepalivePeriods { clampPeriod(read32(message.body + 2)), clampPeriod(read32(message.body + 6)) };
}

std::optional<FlowSync> flowSync(const View& message)
{
    auto event = userControlEvent(message);
    if (!event || *event != kFlowSyncEvent || message.length < 10)
        return std::nullopt;
    return FlowSync { read32(message.body + 2), read32(message.body + 6) };
}

std::vector<uint8_t> flowSyncMessage(uint32_t syncId, uint32_t count)
{
    std::vector<uint8_t> body { 0, uint8_t(kFlowSyncEvent) };
    put32(body, syncId);
    put32(body, count);
    std::vector<uint8_t> out;
    frame(4, 0, body.data(), uint32_t(body.size()), out);
    return out;
}

} // namespace tapestry::flowmessage
