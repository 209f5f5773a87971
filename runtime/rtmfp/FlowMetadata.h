#pragma once

#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>

namespace tapestry {

// What a flow is for, as its opening side announces it in the flow's first data.
class FlowMetadata : public RefCountedObject {
public:
    // The five flow signatures: a user flow "TC", group flows "GC", "FC" and "FD", and "GR", the
    // replication flow of a group; 0 is not set.
    enum Kind : int32_t { kNone = 0, kUser = 1, kGroupControl = 2, kGroupFetch = 3, kGroupData = 4, kReplication = -1 };
    // The group overlay's flows between neighbours carry a kind code from 17 to 29 ("GO" and the
    // code); which codes the overlay takes is its own business.
    static constexpr int32_t kFirstOverlayKind = 17;
    static constexpr int32_t kLastOverlayKind = 29;
    static bool isOverlayKind(int32_t kind) { return kind >= kFirstOverlayKind && kind <= kLastOverlayKind; }

    FlowMetadata() = default;
    // A user flow with a flag (1 or 0) and a value.
    FlowMetadata(int32_t flag, uint32_t value);
    ~FlowMetadata() override = default;

    // Only while the kind is still kNone, and never kUser (a user flow takes its value form).
    bool setKind(int32_t kind);
    int32_t kind() const { return m_kind; }
    int32_t flag() const { return m_flag; }
    // False when there is no value.
    bool value(uint32_t* out) const;

    // A user flow without a value; the decoder's and a replication flow's construction.
    static FlowMetadata* makeUser(int32_t flag);
    static FlowMetadata* makeReplication(uint32_t value);

private:
    int32_t m_kind = kNone;
    uint32_t m_value = 0;
    int32_t m_flag = 0;
    uint8_t m_flags = 0; // bit 0: value present
};

// Turns flow metadata into the bytes a flow opens with, and bytes into metadata.
class FlowMetadataCodec {
public:
    virtual ~FlowMetadataCodec() = default;

    // A new block from the runtime's allocator (freed with tbgc::runtimeFree) holding the wire form.
    virtual bool encode(const FlowMetadata* metadata, uint8_t** outBytes, uint32_t* outLength) = 0;
    // A new metadata that the caller owns.
    virtual bool decode(const uint8_t* bytes, uint32_t length, FlowMetadata** outMetadata) = 0;
    // Drops the caller's reference; null-safe.
    virtual void release(FlowMetadata* metadata) { releaseObject(metadata); }
    virtual bool replicationNumber(const FlowMetadata* metadata, uint32_t* out)
    {
        (void)metadata;
        (void)out;
        return false;
    }
    virtual bool makeReplicationMetadata(uint32_t number, FlowMetadata** out)
    {
        (void)number;
        (void)out;
        return false;
    }
};

// The codec of net connection, stream and group traffic:
//   TC  "T" "C", an option byte (bit 2: a value follows, bit 0: the flag), the value as a VLU;
//   GC, FC, FD  the two letters;
//   GR  "G" "R", the value as a VLU;
//   GO  "G" "O", the overlay kind code as one byte (17 to 29).
// Other option bits are written 0 and ignored when read; bytes after a signature are ignored.
class NetFlowMetadataCodec : public FlowMetadataCodec {
public:
    explicit NetFlowMetadataCodec(bool acceptsGroupFlows = true)
        : m_acceptsGroupFlows(acceptsGroupFlows)
    {
    }

    bool encode(const FlowMetadata* metadata, uint8_t** outBytes, uint32_t* outLength) override;
    bool decode(const uint8_t* bytes, uint32_t length, FlowMetadata** outMetadata) override;
    void release(FlowMetadata* metadata) override { FlowMetadataCodec::release(metadata); }
    bool replicationNumber(const FlowMetadata* metadata, uint32_t* out) override;
    bool makeReplicationMetadata(uint32_t number, FlowMetadata** out) override;

private:
    bool m_acceptsGroupFlows;
};

} // namespace tapestry
