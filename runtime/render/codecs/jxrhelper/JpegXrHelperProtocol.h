#pragma once

#include <cstdint>

namespace tapestry {

// What the JPEG XR decoder and its helper program say to each other over the helper's standard
// input and output. All numbers are 32-bit little-endian.
//
// Request: "JXRq", mode, two words, the payload's length, then the payload.
// - Encode mode: the image's width and height; the payload is the encode settings (below), then
//   height rows, top to bottom, of width 32-bit pixels each, in memory order blue, green, red, then
//   alpha (premultiplied colours) or padding.
// Reply (exit status 0): "JXRa", width, height, pixel layout; in encode mode then the file, to the
// end of the output. On any failure the helper ends with a non-zero status and its output means
// nothing.

enum class JpegXrHelperMode : uint32_t {
    Encode = 3,
    PlaneHeader = 4,
    PlaneDecode = 5,
    Describe = 6,
    ImageSamples = 7,
    AlphaSamples = 8
};

// Describe, image-samples and alpha-samples modes take the largest width and height the caller
// accepts and a file, for any pixel format of the standard family (GUID 6FDDC324-4E03-4BFE-B185-
// 3D77768DC9xx). Their reply is the reply header (layout 0), then the description (eight words, below);
// the samples modes then add two words, the macroblock rows decoded and whether the decode stopped at
// an error, and those rows' samples as jxrlib writes the pixel format (no conversion): rows of
// jpegXrSampleRowBytes bytes covering whole macroblocks, 16 rows per macroblock row. The image
// samples are the image plane (with an interleaved alpha channel); the alpha samples are the alpha
// plane of a file that has one, in the pixel format's alpha channel.
// The three YCC layouts passed on (8-bit, no alpha; channels 3, bitsPerPixel as jxrlib counts it)
// come in jxrlib's units: 12bppYCC420 (0x44) a unit of 2 x 2 pixels, six bytes Y(0,0) Y(1,0) Y(0,1)
// Y(1,1) Cb Cr, the units of pixel rows 2j and 2j + 1 in sample row j (the image's units take the
// first half of the rows, and macroblock row r's are rows 8r to 8r + 7); 16bppYCC422 (0x45) a unit of two pixels, Cb Y0
// Cr Y1; 24bppYCC444 (0x48) Y Cb Cr per pixel.
struct JpegXrDescription {
    uint32_t formatByte = 0; // the GUID's last byte
    uint32_t channels = 0; // channels of the pixel format, alpha included
    uint32_t bitDepth = 0; // JpegXrBitDepth
    uint32_t bitsPerPixel = 0;
    uint32_t flags = 0; // JpegXrFlags
    uint32_t storageWidth = 0; // the size in whole macroblocks
    uint32_t storageHeight = 0;
    uint32_t reserved = 0;
};
constexpr uint32_t kJpegXrDescriptionSize = 32;

// jxrlib's sample depths.
enum class JpegXrBitDepth : uint32_t {
    OneBlackIsZero = 0, // set bits are white
    Eight = 1,
    Sixteen = 2,
    SixteenFixed = 3,
    SixteenHalf = 4,
    ThirtyTwo = 5,
    ThirtyTwoFixed = 6,
    ThirtyTwoFloat = 7,
    Five = 8,
    Ten = 9,
    FiveSixFive = 10,
    OneWhiteIsZero = 15, // set bits are black
};

enum JpegXrFlags : uint32_t {
    kJpegXrInterleavedAlpha = 1, // the image plane carries an alpha channel
    kJpegXrAlphaPlane = 2, // the container has a separate alpha plane
    kJpegXrBgrOrder = 4, // colour channels stored blue first
    kJpegXrPremultiplied = 8,
    kJpegXrImageInside = 16, // the image data lies inside the file
    kJpegXrAlphaInside = 32, // the alpha data lies inside the file
};

// Bytes of one sample row of a description (whole macroblocks); 0 when the depth does not fit it.
constexpr int64_t jpegXrSampleRowBytes(const JpegXrDescription& description)
{
    if (description.bitsPerPixel == 0 || description.bitsPerPixel > 256 || description.storageWidth % 16 != 0)
        return 0;
    return (int64_t { description.storageWidth } * description.bitsPerPixel + 7) / 8;
}

// Texture planes (the plane modes): files of one of five pixel formats, named by the last byte of
// their GUID (6FDDC324-4E03-4BFE-B185-3D77768DC9xx), decoded into the words jxrlib packs for that
// format: 0x08 8bppGray (1 byte), 0x09 16bppBGR555 and 0x0A 16bppBGR565 (a little-endian word, the
// first sample in the lowest bits), 0x0C 24bppBGR (3 bytes), 0x0F 32bppBGRA (4 bytes).
// - PlaneHeader: the two words are the largest width and height accepted, the payload the file. The
//   reply's layout word is the format byte; after the header come the tile columns, the tile rows and,
//   for each tile row, its first pixel row.
// - PlaneDecode: the same words; the payload is the first pixel row and the row count of the rows
//   wanted (a count of 0: to the bottom), then the file. After the header come those rows, top to
//   bottom, packed.
// A file whose image data, or the start of its alpha data, lies outside it fails.
constexpr uint32_t kJpegXrPlaneDecodePrefix = 8;
constexpr uint32_t kJpegXrMaxTileRows = 4096;

constexpr int32_t jpegXrPlaneBytesPerPixel(uint32_t format)
{
    switch (format) {
    case 0x08:
        return 1;
    case 0x09:
    case 0x0A:
        return 2;
    case 0x0C:
        return 3;
    case 0x0F:
        return 4;
    default:
        return 0;
    }
}

// The encode settings, four words: the quantizer (1 lossless, up to 255), the colour format (1 4:2:0,
// 2 4:2:2, 3 4:4:4), the alpha flag (1: the fourth byte is alpha and the file gets an alpha plane)
// and the flex bits trimmed (0 to 15).
struct JpegXrEncodeSettings {
    uint32_t quantizer = 1;
    uint32_t colorFormat = 3;
    uint32_t alpha = 0;
    uint32_t trimFlexBits = 0;
};
constexpr uint32_t kJpegXrEncodeSettingsSize = 16;

constexpr bool jpegXrEncodeSettingsValid(const JpegXrEncodeSettings& settings)
{
    return settings.quantizer >= 1 && settings.quantizer <= 255 && settings.colorFormat >= 1
        && settings.colorFormat <= 3 && settings.alpha <= 1 && settings.trimFlexBits <= 15;
}

// The pixel layout of an encode reply's file, in jxrlib's byte order.
enum class JpegXrLayout : uint32_t {
    Bgr32 = 4,
    PremultipliedBgra32 = 6,
};

constexpr uint8_t kJpegXrRequestMagic[4] = { 'J', 'X', 'R', 'q' };
constexpr uint8_t kJpegXrReplyMagic[4] = { 'J', 'X', 'R', 'a' };
constexpr uint32_t kJpegXrRequestHeaderSize = 20;
constexpr uint32_t kJpegXrReplyHeaderSize = 16;
constexpr uint32_t kJpegXrSamplesHeaderSize = kJpegXrReplyHeaderSize + kJpegXrDescriptionSize + 8;

// The helper's decode buffer: jxrlib writes whole macroblocks of 16 x 16 pixels.
constexpr int64_t jpegXrScratchBytes(int64_t width, int64_t height, int32_t bytesPerPixel)
{
    return (width + 15) / 16 * 16 * bytesPerPixel * ((height + 15) / 16 * 16);
}

// A size both sides decode or encode: 32-bit pixels in fewer than 2^31 bytes, and a decode buffer no larger.
constexpr bool jpegXrSizeDecodable(int64_t width, int64_t height, int32_t bytesPerPixel)
{
    return width >= 1 && height >= 1 && width <= 0x7fffffff / 4 / height
        && jpegXrScratchBytes(width, height, bytesPerPixel) <= 0x7fffffff;
}

inline void putJpegXrWord(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t getJpegXrWord(const uint8_t* at)
{
    return uint32_t { at[0] } | uint32_t { at[1] } << 8 | uint32_t { at[2] } << 16 | uint32_t { at[3] } << 24;
}

} // namespace tapestry
