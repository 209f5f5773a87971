// Sorenson H.263 pictures through the software decoder handle. Input: a control byte (bit 0: the
// first decoder is 176 x 144 instead of 64 x 48), then pictures, each behind its 16-bit big-endian
// length. A picture of another size re-creates the handle for it (sides up to 1024, to keep the
// fuzzer's memory small); every decoded picture is converted to RGB and sampled inside and outside.
// Every input ends in statuses, never a crash, a read outside the data or a hang.
#include "runtime/media/H263Bits.h"
#include "runtime/media/SoftwareDecoderHandle.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

using namespace tapestry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    {
        std::lock_guard<std::recursive_mutex> lock(codecTableLock());
        DequantTable::acquire();
    }
    const bool qcif = data[0] & 1;
    auto handle = SoftwareDecoderHandle::create(qcif ? 176 : 64, qcif ? 144 : 48);
    std::vector<uint32_t> image;
    size_t offset = 1;
    int pictures = 0;
    while (handle && offset + 2 <= size && pictures < 64) {
        const size_t length = size_t(data[offset]) << 8 | data[offset + 1];
        offset += 2;
        const size_t available = std::min(length, size - offset);
        // A copy of exactly the picture's bytes, so that any read past them is caught.
        std::vector<uint8_t> picture(data + offset, data + offset + available);
        offset += available;
        ++pictures;
        H263PictureHeader header;
        const int32_t peek = handle->peekHeader(picture.data(), uint32_t(picture.size()), &header);
        int32_t status = handle->decode(picture.data(), uint32_t(picture.size()));
        if (status == kH263SizeChanged && peek == kH263Ok && header.width <= 1024 && header.height <= 1024) {
            handle = SoftwareDecoderHandle::create(header.width, header.height);
            if (!handle)
                break;
            status = handle->decode(picture.data(), uint32_t(picture.size()));
        }
        if (status != kH263Ok)
            continue;
        const int32_t width = handle->width();
        const int32_t height = handle->height();
        image.assign(size_t(width) * size_t(height), 0);
        VideoImage output;
        output.format = 3;
        output.width = width;
        output.height = height;
        output.rowBytes = width * 4;
        output.pixels = reinterpret_cast<uint8_t*>(image.data());
        handle->convertPicture(&output);
        uint32_t span[8];
        uint16_t span16[8];
        handle->sampleSpan((width - 4) << 16, (height - 1) << 16, 8, span);
        handle->sampleSpan(0, 0, 4, span);
        handle->sampleSpan16(0, (height / 2) << 16, 8, span16, 5);
        uint32_t pixel;
        uint16_t pixel16;
        handle->samplePixel(width - 1, height - 1, &pixel);
        handle->samplePixel(width, 0, &pixel);
        handle->samplePixel16(0, height, &pixel16, 4);
    }
    handle.reset();
    {
        std::lock_guard<std::recursive_mutex> lock(codecTableLock());
        DequantTable::release();
    }
    return 0;
}
