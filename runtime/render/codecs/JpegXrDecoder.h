#pragma once

#include "runtime/render/codecs/DecodeLimits.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

class PixelStore;
enum class JpegXrHelperMode : uint32_t;
enum class JpegXrLayout : uint32_t;

// How the JPEG XR helper program is found and run (one setting for the process).
struct JpegXrHelperSettings {
    // The program. Default: TAPESTRY_JXR_HELPER when set, else "tapestry-jxr-helper" beside the
    // running program.
    std::string program;
    // Arguments after the program's name (the helper takes none; stand-ins in tests do).
    std::vector<std::string> arguments;
    // Debugging: the helper's standard error (jxrlib's messages) goes to ours instead of /dev/null.
    // Default: TAPESTRY_JXR_HELPER_STDERR set to anything but "" or "0".
    bool showErrors = false;
    // The wall-clock limit of one run in milliseconds; 0 scales it with the image's size.
    uint32_t timeoutMs = 0;
};

// Turns a JPEG XR file in memory into the 32-bit premultiplied pixels (format 5) of a bitmap store.
// jxrlib runs in the helper program (runtime/render/codecs/jxrhelper), one process kept serving
// header reads and decodes (JpegXrHelperCall), under memory and time limits per request: a file that
// makes jxrlib crash, hang or allocate without end fails to decode, the process is started again
// and the player goes on. readHeader learns size, pixel layout and alpha
// from the container without decoding and checks the size against the caller's limits; decode has the
// helper decode, reads exactly the pixels that size calls for and converts them into the store. The
// helper's reply is trusted no further than that: a size or layout other than asked for, short or
// long output, a signal or a non-zero exit status all fail. Pixel layouts other than 8-bit grey,
// 24-bit and 32-bit RGB with or without alpha are refused by readHeader.
class JpegXrDecoder {
public:
    JpegXrDecoder(const uint8_t* data, uint32_t length, PixelStore* target, const DecodeLimits& limits);
    ~JpegXrDecoder();
    JpegXrDecoder(const JpegXrDecoder&) = delete;
    JpegXrDecoder& operator=(const JpegXrDecoder&) = delete;

    // True for a JPEG XR file this decoder accepts; then width, height and has-alpha are known.
    bool readHeader();
    // Decodes into the target after a true readHeader. False when the helper fails (the store then
    // gets no pixels) or the store cannot allocate.
    bool decode();
    // Forgets what readHeader learned (also done by the destructor).
    void close();

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    bool hasAlpha() const { return m_hasAlpha; }
    // The alpha flag is final after readHeader: the container states it.
    bool alphaNeedsDecode() const { return false; }

    // The helper setting: the current one, and replacing it (tests point it at stand-ins).
    static JpegXrHelperSettings helperSettings();
    static void setHelperSettings(const JpegXrHelperSettings& settings);

private:
    // Runs the helper on the file: its reply when it ended cleanly with one that holds what was asked
    // for (a size of at most maxWidth x maxHeight, and in decode mode exactly the header read's size,
    // layout and pixel bytes), else an empty vector.
    std::vector<uint8_t> askHelper(JpegXrHelperMode mode, uint32_t maxWidth, uint32_t maxHeight) const;

    const uint8_t* m_data;
    uint32_t m_length;
    PixelStore* m_target;
    DecodeLimits m_limits;
    JpegXrLayout m_layout {};
    int32_t m_bytesPerPixel = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_hasAlpha = false;
};

} // namespace tapestry
