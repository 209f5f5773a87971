/*
 * Builds flow metadata and translates it to and from the short signature a flow opens with. encode
 * picks the letters from the kind, adds the option byte, overlay code or VLU value that kind
 * needs, and copies the result into a new block. decode tests the letters in turn and returns
 * metadata that belongs to the caller. The two must stay mirror images, since what one side
 * encodes the other decodes.
 */
#include "runtime/rtmfp/FlowMetadata.h"

#include "runtime/foundation/memory/RuntimeMalloc.h"
#include "runtime/rtmfp/Vlu.h"

#include <cstring>

namespace tapestry {

namespace {

constexpr uint8_t kHasValueBit = 0x04;
constexpr uint8_t kFlagBit = 0x01;

} // namespace

FlowMetadata::FlowMetadata(int32_t flag, uint32_t value)
    : m_kind(kUser)
    , m_value(value)
    , m_flag(flag)
    , m_flags(1)
{
}

FlowMetadata* FlowMetadata::makeUser(int32_t flag)
{
    // The fields are set directly because setKind refuses kUser; m_flags stays 0, so value()
    // reports that there is none.
    auto* metadata = new FlowMetadata();
    metadata->m_kind = kUser;
    metadata->m_flag = flag;
    return metadata;
}

FlowMetadata* FlowMetadata::makeReplication(uint32_t value)
{
    auto* metadata = new FlowMetadata();
    metadata->m_kind = kReplication;
    metadata->m_value = value;
    metadata->m_flags = 1;
    return metadata;
}

bool FlowMetadata::setKind(int32_t kind)
{
    if (m_kind != kNone || kind == kUser)
        return false;
    m_kind = kind;
    return true;
}

bool FlowMetadata::value(uint32_t* out) const
{
    // Without a value, out is left untouched; a null out only asks whether there is one.
    if (!(m_flags & 1))
        return false;
    if (out)
        *out = m_value;
    return true;
}

bool NetFlowMetadataCodec::encode(const FlowMetadata* metadata, uint8_t** outBytes, uint32_t* outLength)
{
    if (!metadata || !outBytes || !outLength)
        return false;
    // Three signature bytes and room for 10 bytes of VLU.
    uint8_t wire[3 + 10];
    uint32_t length = 2;
    // Stays 0 when the metadata holds no value, and a replication flow whose kind came through
    // setKind then sends 0.
    uint32_t value = 0;
    bool hasValue = metadata->value(&value);
    switch (metadata->kind()) {
    case FlowMetadata::kUser:
        wire[0] = 'T';
        wire[1] = 'C';
        // Flag 1 with a value gives 5, flag 1 alone gives 1; any non-zero flag is sent as the
        // single bit.
        wire[2] = static_cast<uint8_t>((hasValue ? kHasValueBit : 0) | (metadata->flag() ? kFlagBit : 0));
        length = 3;
        if (hasValue)
            length += encodeVlu(value, wire + 3);
        break;
    case FlowMetadata::kGroupControl:
        std::memcpy(wire, "GC", 2);
        break;
    case FlowMetadata::kGroupFetch:
        std::memcpy(wire, "FC", 2);
        break;
    case FlowMetadata::kGroupData:
        std::memcpy(wire, "FD", 2);
        break;
    case FlowMetadata::kReplication:
        std::memcpy(wire, "GR", 2);
        length += encodeVlu(value, wire + 2);
        break;
    default:
        if (!FlowMetadata::isOverlayKind(metadata->kind()))
            return false;
        wire[0] = 'G';
        wire[1] = 'O';
        wire[2] = static_cast<uint8_t>(metadata->kind());
        length = 3;
        break;
    }
    // The wire form is complete before anything is allocated, so the block has its exact length
    // and the outputs are written only on success.
    auto* block = static_cast<uint8_t*>(tbgc::runtimeMalloc(length));
    if (!block)
        return false;
    std::memcpy(block, wire, length);
    *outBytes = block;
    *outLength = length;
    return true;
}

bool NetFlowMetadataCodec::decode(const uint8_t* bytes, uint32_t length, FlowMetadata** outMetadata)
{
    if (!bytes || !outMetadata || length < 2)
        return false;
    const uint8_t* end = bytes + length;
    uint8_t a = bytes[0], b = bytes[1];
    if (a == 'T' && b == 'C') {
        if (length < 3)
            return false;
        uint8_t options = bytes[2];
        int32_t flag = (options & kFlagBit) ? 1 : 0;
        if (!(options & kHasValueBit)) {
            *outMetadata = FlowMetadata::makeUser(flag);
            return true;
        }
        uint32_t value = 0;
        if (!decodeVlu32(bytes + 3, &value, end))
            return false;
        *outMetadata = new FlowMetadata(flag, value);
        return true;
    }
    if (a == 'G' && b == 'R') {
        uint32_t value = 0;
        if (length < 3 || !decodeVlu32(bytes + 2, &value, end))
            return false;
        return makeReplicationMetadata(value, outMetadata);
    }
    int32_t kind = FlowMetadata::kNone;
    if (a == 'G' && b == 'O') {
        if (length < 3 || !FlowMetadata::isOverlayKind(bytes[2]))
            return false;
        kind = bytes[2];
    } else if (a == 'G' && b == 'C')
        kind = FlowMetadata::kGroupControl;
    else if (a == 'F' && b == 'C')
        kind = FlowMetadata::kGroupFetch;
    else if (a == 'F' && b == 'D')
        kind = FlowMetadata::kGroupData;
    // An unknown signature leaves kNone and fails here. TC and GR have already returned, so a
    // codec that refuses group flows still decodes both.
    if (kind == FlowMetadata::kNone || !m_acceptsGroupFlows)
        return false;
    auto* metadata = new FlowMetadata();
    // Cannot be refused: the new metadata is still kNone, and no branch above chooses kUser.
    metadata->setKind(kind);
    *outMetadata = metadata;
    return true;
}

bool NetFlowMetadataCodec::replicationNumber(const FlowMetadata* metadata, uint32_t* out)
{
    if (!metadata || !out || metadata->kind() != FlowMetadata::kReplication)
        return false;
    return metadata->value(out);
}

bool NetFlowMetadataCodec::makeReplicationMetadata(uint32_t number, FlowMetadata** out)
{
    if (!out)
        return false;
    *out = FlowMetadata::makeReplication(number);
    return true;
}

} // namespace tapestry
