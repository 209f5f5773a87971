#pragma once

// Image files written and read with libpng, libjpeg and jxrlib, for the tests, the benchmarks and the fuzz
// seeds of the image codecs.

#include <cstdint>
#include <vector>

namespace tapestry::images {

using Bytes = std::vector<uint8_t>;

struct JpegFile {
    enum Input { kGrey, kRgb, kCmyk, kBgra };
    int32_t width = 8;
    int32_t height = 8;
    Input input = kRgb;
    int32_t quality = 90;
    bool progressive = false;
    // Rows top to bottom: 1, 3, 4 or 4 (B, G, R, A) bytes per pixel by input.
    Bytes pixels;
    // An APP14 segment written after the header.
    Bytes app14;
    // The tables alone, or an image that leaves its tables out.
    bool tablesOnly = false;
    bool abbreviated = false;
};
Bytes writeJpeg(const JpegFile& spec);

struct PngFile {
    int32_t width = 1;
    int32_t height = 1;
    // PNG colour type and bit depth.
    int32_t colourType = 6;
    int32_t depth = 8;
    bool interlaced = false;
    // zlib level (-1: libpng's default) and whether rows are filtered (libpng's choice) or not.
    int32_t level = -1;
    bool filtered = true;
    // Rows of samples as the file stores them; with fromBgra, native 32-bit words (B, G, R, A in
    // memory) written as RGB or RGBA.
    Bytes rows;
    bool fromBgra = false;
    // Palette entries (R, G, B) and their alpha, for colour type 3.
    Bytes palette;
    Bytes paletteAlpha;
    // A gAMA chunk when above 0.
    double gamma = 0;
};
Bytes writePng(const PngFile& spec);

// Straight RGBA images, 4 bytes per pixel, rows top to bottom.
struct Rgba {
    int32_t width = 0;
    int32_t height = 0;
    Bytes pixels;
};
// RGBA or RGB (alpha dropped) through libpng's simple writer.
Bytes writeRgbaPng(const Rgba& image, bool alpha);
bool readPng(const Bytes& file, Rgba& image);

// A lossless JPEG XR file written with jxrlib's encoder: rows top to bottom of 4 bytes per pixel
// (B, G, R, A) with alpha, else 3 (B, G, R). Empty when jxrlib refuses the image.
struct JpegXrFile {
    int32_t width = 1;
    int32_t height = 1;
    bool alpha = false;
    Bytes pixels;
};
Bytes writeJpegXr(const JpegXrFile& spec);

} // namespace tapestry::images
