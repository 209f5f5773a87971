#pragma once

#include "runtime/foundation/memory/RuntimeMalloc.h"
#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/FlowListener.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/PacketFraming.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/Session.h"
#include "runtime/rtmfp/Vlu.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace tapestry::test {

using Bytes = std::vector<uint8_t>;

// A real send flow of the instance with user metadata (value 5 unless told), not yet bound.
inline SendFlow* makeSendFlow(RtmfpInstance* instance, FlowListener* listener, int32_t priority,
    uint32_t metadataValue = 5, uint32_t bufferCapacity = 1 << 20)
{
    FlowMetadata metadata(1, metadataValue);
    uint8_t* encoded = nullptr;
    uint32_t length = 0;
    NetFlowMetadataCodec codec;
    DataBuffer options;
    if (codec.encode(&metadata, &encoded, &length))
        appendOption(0, encoded, length, &options);
    tbgc::runtimeFree(encoded);
    return new SendFlow(instance, listener, nullptr, &options, bufferCapacity, priority);
}

inline bool writeMessage(SendFlow* flow, const Bytes& message)
{
    return flow->write(message.data(), static_cast<uint32_t>(message.size()), nullptr);
}

// What one incoming flow delivered: each message by the sequence number of its first fragment.
struct RecordedFlow {
    ReceiveFlow* flow = nullptr;
    std::map<uint64_t, Bytes> messages;
    std::vector<uint64_t> order; // first sequence numbers as delivered
    int deliveries = 0;
    int closes = 0;
    uint64_t bytes = 0;
};

// Accepts every flow a far end opens (in the given mode, with the given buffer) and records what
// each delivers; keeps the flows.
class RecordingFlowListener : public FlowListener {
public:
    ~RecordingFlowListener() override
    {
        for (RecordedFlow& recorded : flows)
            releaseObject(recorded.flow);
    }
    void onIncomingFlow(ReceiveFlow* flow) override
    {
        if (refuse)
            return;
        flow->accept(bufferCapacity, nullptr, mode);
        flows.push_back({ retainObject(flow), {}, {}, 0, 0, 0 });
    }
    void onMessage(ReceiveFlow* flow, void* userData, const uint8_t* data, uint32_t length, uint64_t sequence,
        uint32_t count) override
    {
        (void)userData;
        (void)count;
        if (RecordedFlow* recorded = find(flow)) {
            if (keepMessages) {
                recorded->messages[sequence] = Bytes(data, data + length);
                recorded->order.push_back(sequence);
            }
            ++recorded->deliveries;
            recorded->bytes += length;
        }
    }
    void onReceiveFlowClosed(ReceiveFlow* flow, void* userData, uint32_t reason) override
    {
        (void)userData;
        (void)reason;
        if (RecordedFlow* recorded = find(flow))
            ++recorded->closes;
    }
    void onSendFlowClosed(SendFlow* flow, void* userData, uint32_t reason) override
    {
        (void)flow;
        (void)userData;
        sendFlowCloses.push_back(reason);
    }
    void onForeignHello(const uint8_t* discriminator, uint32_t length, const uint8_t* tag, uint32_t tagLength,
        const NetAddress* address, int32_t socket) override
    {
        foreignTags.emplace_back(tag, tag + tagLength);
        const NetAddress* target = redirectTo;
        NetAddress introduced;
        if (!target && introduce && address && introduce(discriminator, length, *address, introduced))
            target = &introduced;
        if (target && instance && address) {
            // A rendezvous: point the initiator at the peer it looks for.
            DataBuffer body;
            uint8_t encoded[19];
            appendVlu(tagLength, &body);
            body.append(tag, tagLength);
            body.append(encoded, target->encode(encoded));
            instance->startup()->queuePacket(StartupSession::kRedirect, body.data(), body.length(), nullptr, 0, socket,
                *address, StartupPacket::kStartupMode, 0);
        }
    }

    RecordedFlow* flow(size_t i) { return i < flows.size() ? &flows[i] : nullptr; }
    RecordedFlow* find(ReceiveFlow* flow)
    {
        for (RecordedFlow& recorded : flows)
            if (recorded.flow == flow)
                return &recorded;
        return nullptr;
    }

    std::vector<RecordedFlow> flows;
    std::vector<uint32_t> sendFlowCloses;
    uint32_t bufferCapacity = 1 << 20;
    int32_t mode = ReceiveFlow::kInOrder;
    bool refuse = false;
    bool keepMessages = true; // else only counted
    std::vector<Bytes> foreignTags;
    RtmfpInstance* instance = nullptr;
    const NetAddress* redirectTo = nullptr;
    // Without redirectTo: where to point an initiator (at `from`) that looks for the discriminator's
    // peer; false leaves the hello unanswered.
    std::function<bool(const uint8_t* discriminator, uint32_t length, const NetAddress& from, NetAddress& to)>
        introduce;
};

} // namespace tapestry::test
