#pragma once

#include "runtime/render/codecs/DecodeLimits.h"
#include "runtime/render/codecs/jxrhelper/JpegXrHelperProtocol.h"

#include <cstdint>
#include <vector>

namespace tapestry {

class PixelStore;

// A JPEG XR file in memory decoded into 32-bit premultiplied ARGB pixels (format 5) of a bitmap
// store, for these pixel formats of the standard family:
// grey, RGB and BGR of 8 and 16 bits, 16- and 32-bit fixed point, half and 32-bit float, RGBE,
// 555, 565 and 101010, black and white, CMYK, 8-bit YCC 4:2:0, 4:2:2 and 4:4:4 without alpha,
// premultiplied formats, each with an interleaved alpha
// channel or a separate alpha plane. jxrlib runs in the helper program (JpegXrHelperCall), which
// hands back the samples as the pixel format stores them, macroblock row by macroblock row; they are
// converted here a macroblock at a time.
//
// readSize learns size and transparency from the container (the helper reads the header only) and
// checks the size against the caller's limits; an image with a separate alpha plane is transparent
// and its decode may be deferred. decode writes the image plane's macroblocks into a store padded to
// whole macroblocks; a decode error in the image plane keeps the macroblock rows before it and still
// succeeds, one in the alpha plane fails. Nothing the helper replies is trusted beyond what was
// described: another size, description or byte count fails the pass.
class JxrImage {
public:
    JxrImage(const uint8_t* data, uint32_t length, PixelStore* bits, const DecodeLimits& limits);
    ~JxrImage();
    JxrImage(const JxrImage&) = delete;
    JxrImage& operator=(const JxrImage&) = delete;

    // The size pass: true for a file whose size the limits allow; *deferrable (when given) is set
    // for an image with a separate alpha plane.
    bool readSize(bool* deferrable);
    // The decode pass (reading the size again when this object has not).
    bool decode();
    // Forgets the size pass.
    void close();

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    bool transparent() const { return m_transparent; }
    // What the size pass learned of the pixel format.
    const JpegXrDescription& description() const { return m_description; }
    // Macroblocks the last decode wrote.
    int32_t macroblocksDecoded() const { return m_macroblocks; }

    // One macroblock's samples after normalisation: 16 x 16 pixels of channels() values each, integers
    // of 0-255 or floats, in red, green, blue (or cyan, magenta, yellow, black, or grey) order with an
    // alpha channel last.
    struct Samples {
        int32_t channels = 0;
        bool isFloat = false;
        int32_t ints[16 * 16 * 5] {};
        float floats[16 * 16 * 5] {};
    };
    // Normalises the samples of macroblock column `column` from the rows at `rows` (rowBytes apart,
    // as the description's pixel format stores them).
    static void normalizeSamples(
        const JpegXrDescription& description, const uint8_t* rows, int64_t rowBytes, int32_t column, Samples& out);
    // An 8-bit Y, Cb, Cr sample made red, green and blue, each clamped to 0-255.
    static void yccToRgb(int32_t y, int32_t cb, int32_t cr, uint32_t rgb[3]);
    // A linear value of 0-255 sRGB-encoded.
    static uint8_t linearToSrgb8(uint8_t value);

private:
    bool describe();
    // The helper's samples of a plane: rows decoded and whether it stopped at an error; false for a
    // failed run or a reply that does not hold what was described.
    bool samplesOf(JpegXrHelperMode mode, std::vector<uint8_t>& reply, uint32_t& rows, bool& stopped) const;
    bool prepareBitmap();
    void unlock();
    void onColorMacroblock(int32_t column, int32_t row, const Samples& samples);
    void onAlphaMacroblock(int32_t column, int32_t row, const Samples& samples);
    uint32_t* macroblockRow(int32_t column, int32_t row, int32_t line) const;

    const uint8_t* m_data;
    uint32_t m_length;
    PixelStore* m_bits;
    DecodeLimits m_limits;
    JpegXrDescription m_description {};
    bool m_described = false;
    bool m_locked = false;
    bool m_transparent = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_macroblocks = 0;
    Samples m_samples;
};

} // namespace tapestry
