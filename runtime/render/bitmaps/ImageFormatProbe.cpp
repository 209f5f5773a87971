#include "runtime/render/bitmaps/ImageFormatProbe.h"

#include <cstring>

extern "C" {
}

namespace tapestry {

namespace {

bool startsWith(const uint8_t* data, int64_t length, const void* signature, int64_t size)
{
    return data && length >= size && std::memcmp(data, signature, static_cast<size_t>(size)) == 0;
}

uint32_t bigEndian16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t bigEndian32(const uint8_t* p) { return bigEndian16(p) << 16 | bigEndian16(p + 2); }
uint32_t littleEndian16(const uint8_t* p) { return static_cast<uint32_t>(p[1]) << 8 | p[0]; }

bool setSize(ImageSize& size, uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff)
        return false;
    size.width = static_cast<int32_t>(width);
    size.height = static_cast<int32_t>(height);
    return true;
}

// Walks the marker segments after SOI to the first start-of-frame marker (C0-CF without the table
// and arithmetic-coding markers C4, C8 and CC): its height and width follow the precision byte.
bool probeJpeg(const uint8_t* data, int64_t length, ImageSize& size)
{
    int64_t p = 2;
    while (p + 4 <= length) {
        if (data[p] != 0xFF) {
            ++p;
            continue;
        }
        uint8_t marker = data[p + 1];
        if (marker == 0xFF) {
            ++p;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            p += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return false;
        int64_t segment = bigEndian16(data + p + 2);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (segment < 7 || p + 9 > length)
                return false;
            return setSize(size, bigEndian16(data + p + 7), bigEndian16(data + p + 5));
        }
        if (segment < 2)
            return false;
        p += 2 + segment;
    }
    return false;
}

} // namespace

bool hasJpegSignature(const uint8_t* data, int64_t length)
{
    static constexpr uint8_t kSignature[] = { 0xFF, 0xD8 };
    return startsWith(data, length, kSignature, 2);
}

bool hasPngSignature(const uint8_t* data, int64_t length)
{
    static constexpr uint8_t kSignature[] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    return startsWith(data, length, kSignature, 8);
}

bool hasGifSignature(const uint8_t* data, int64_t length)
{
    return startsWith(data, length, "GIF87a", 6) || startsWith(data, length, "GIF89a", 6);
}

bool hasJpegXrSignature(const uint8_t* data, int64_t length)
{
    static constexpr uint8_t kSignature[] = { 0x49, 0x49, 0xBC, 0x01 };
    return startsWith(data, length, kSignature, 4);
}

bool hasVtfSignature(const uint8_t* data, int64_t length) { return startsWith(data, length, "VTF", 3); }

bool probeImageSize(ImageFormat format, const uint8_t* data, int64_t length, ImageSize& size)
{
    switch (format) {
    case ImageFormat::Jpeg:
        return hasJpegSignature(data, length) && probeJpeg(data, length, size);
    case ImageFormat::Png:
        // The signature, then IHDR: length, "IHDR", width and height (big-endian).
        return hasPngSignature(data, length) && length >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0
            && setSize(size, bigEndian32(data + 16), bigEndian32(data + 20));
    case ImageFormat::Gif:
        return hasGifSignature(data, length) && length >= 10
            && setSize(size, littleEndian16(data + 6), littleEndian16(data + 8));
    case ImageFormat::JpegXr:
        // Read by the codecs' JPEG XR decoder, whose library runs in a helper process: it aborts
        // on some damaged containers.
        return false;
    case ImageFormat::Vtf:
        // A texture container shows as its preview bitmap, whose size only a parse of the whole
        // container gives (VtfImage of runtime/gpu3d).
        return false;
    case ImageFormat::Unknown:
        break;
    }
    return false;
}

} // namespace tapestry
