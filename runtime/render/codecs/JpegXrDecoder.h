#pragma once

#include "runtime/render/codecs/DecodeLimits.h"

#include <cstdint>

namespace tapestry {

class PixelStore;

// Turns a JPEG XR file in memory into the 32-bit premultiplied pixels (format 5) of a bitmap store
// through jxrlib. readHeader learns size, pixel layout and alpha from the container without
// decoding; decode checks the size against the caller's limits before the store allocates, lets
// jxrlib decode into a scratch buffer and converts its rows. Pixel layouts other than 8-bit grey,
// 24-bit and 32-bit RGB with or without alpha are refused by readHeader.
class JpegXrDecoder {
public:
    JpegXrDecoder(const uint8_t* data, uint32_t length, PixelStore* target, const DecodeLimits& limits);
    ~JpegXrDecoder();
    JpegXrDecoder(const JpegXrDecoder&) = delete;
    JpegXrDecoder& operator=(const JpegXrDecoder&) = delete;

    // True for a JPEG XR file this decoder accepts; then width, height and has-alpha are known.
    bool readHeader();
    // Decodes into the target after a true readHeader. False when jxrlib reports an error (the
    // store's pixels are then freed) or the store cannot allocate.
    bool decode();
    // Releases jxrlib's decoder and stream (also done by the destructor).
    void close();

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    bool hasAlpha() const { return m_hasAlpha; }
    // The alpha flag is final after readHeader: the container states it.
    bool alphaNeedsDecode() const { return false; }

private:
    enum class Layout { Grey8, Bgr24, Rgb24, Bgr32, Bgra32, PremultipliedBgra32, Rgba32 };

    const uint8_t* m_data;
    uint32_t m_length;
    PixelStore* m_target;
    DecodeLimits m_limits;
    // jxrlib's stream and decoder (opaque here).
    void* m_stream = nullptr;
    void* m_decoder = nullptr;
    Layout m_layout = Layout::Bgr24;
    int32_t m_bytesPerPixel = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_hasAlpha = false;
};

} // namespace tapestry
