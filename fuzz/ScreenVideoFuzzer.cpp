// Screen Video packets of both versions through one decoder, as the codecs hand them over. Input: a
// control byte (bit 0: each picture is also written bottom-up), then packets (the FLV tag byte
// included), each behind its 16-bit big-endian length. Each packet's geometry is read and set, its
// blocks decoded with the version its tag byte names, and the grid copied into an image. Every input
// ends in decoded or refused packets, never a crash, a read outside the data or a hang.
#include "runtime/media/ScreenVideoDecoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace tapestry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool bottomUp = data[0] & 1;
    ZlibScreenVideoDecoder decoder;
    std::vector<uint8_t> image;
    size_t offset = 1;
    while (offset + 2 <= size) {
        const size_t length = size_t(data[offset]) << 8 | data[offset + 1];
        offset += 2;
        const size_t available = std::min(length, size - offset);
        std::vector<uint8_t> packet(data + offset, data + offset + available);
        offset += available;
        ScreenVideoPacketHeader header;
        if (!ScreenVideoDecoder::readHeader(packet.data(), uint32_t(packet.size()), &header))
            continue;
        if (!decoder.setGeometry(header.imageWidth, header.imageHeight, header.blockWidth, header.blockHeight))
            continue;
        if (decoder.decodePacket(packet.data(), uint32_t(packet.size()), header.codec) < 0)
            continue;
        const int32_t rowBytes = header.imageWidth * 4;
        image.assign(size_t(rowBytes) * size_t(header.imageHeight), 0);
        decoder.copyToImage(image.data(), bottomUp ? -rowBytes : rowBytes, header.imageWidth, header.imageHeight);
    }
    return 0;
}
