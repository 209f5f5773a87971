#pragma once

#include <cstdint>

namespace tapestry {

// The image formats a load can turn out to be, told apart by their first bytes, and the size probe
// that reads only an image's header (width and height in pixels), not its pixels.
enum class ImageFormat : int32_t { Unknown, Jpeg, Png, Gif, JpegXr, Vtf };

// Each signature test is false when the data is shorter than the signature.
bool hasJpegSignature(const uint8_t* data, int64_t length); // FF D8
bool hasPngSignature(const uint8_t* data, int64_t length); // the 8-byte PNG signature
bool hasGifSignature(const uint8_t* data, int64_t length); // "GIF87a" or "GIF89a"
bool hasJpegXrSignature(const uint8_t* data, int64_t length); // 49 49 BC 01
bool hasVtfSignature(const uint8_t* data, int64_t length); // "VTF"

struct ImageSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Reads the width and height from the header of an image of the format: the first frame marker of
// a JPEG, a PNG's IHDR or a GIF's logical screen. False when the header is missing, truncated or
// gives an empty size, for JPEG XR, whose container the codecs' decoder reads
// (JpegXrDecoder::readHeader), and for texture containers, which show as their preview bitmap
// (VtfImage of runtime/gpu3d).
bool probeImageSize(ImageFormat format, const uint8_t* data, int64_t length, ImageSize& size);

} // namespace tapestry
