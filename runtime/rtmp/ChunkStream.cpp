#include "runtime/rtmp/ChunkStream.h"

#include "runtime/rtmp/MediaMessage.h"

namespace tapestry {

ChunkStream::~ChunkStream()
{
    if (message)
        message->release();
}

uint32_t ChunkStream::savedTimestamp() const
{
    return hasExtendedTimestamp() ? read32(extendedTimestamp) : savedTimestampField();
}

void ChunkStream::saveTimestamp(uint32_t value)
{
    if (value >= 0xFFFFFF) {
        write24(tsField, 0xFFFFFF);
        write32(extendedTimestamp, value);
    } else {
        write24(tsField, value);
    }
}

uint32_t ChunkStream::savedStreamId() const
{
    return uint32_t(streamIdField[0]) | (uint32_t(streamIdField[1]) << 8) | (uint32_t(streamIdField[2]) << 16)
        | (uint32_t(streamIdField[3]) << 24);
}

void ChunkStream::saveStreamId(uint32_t id)
{
    for (int32_t i = 0; i < 4; ++i)
        streamIdField[i] = uint8_t(id >> (8 * i));
}

} // namespace tapestry
