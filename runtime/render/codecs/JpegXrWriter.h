#pragma once

#include "runtime/render/codecs/jxrhelper/JpegXrHelperProtocol.h"

#include <cstdint>

namespace tapestry {

class JpegOutputStream;
class PixelBuffer;
struct SRECT;

// Writes a rectangle of a 32-bit pixel buffer as a JPEG XR file through jxrlib, which runs in the
// helper program (runtime/render/codecs/jxrhelper) under memory and time limits, as for decoding.
// The pixels go over as stored: with settings.alpha the fourth byte is alpha and the colours are
// premultiplied (the file's layout is premultiplied BGRA), else the file has no alpha plane (32-bit
// BGR). The helper's settings are JpegXrDecoder's.
class JpegXrWriter {
public:
    // The file goes to out in blocks of at most JpegWriter::kBlockSize bytes. False when the buffer
    // is not 32-bit, the rectangle is empty or leaves the buffer, the size is beyond what the helper
    // encodes, the settings are out of range, the helper fails or the stream refuses a block.
    static bool encode(
        PixelBuffer& source, const SRECT& rect, const JpegXrEncodeSettings& settings, JpegOutputStream& out);
};

} // namespace tapestry
