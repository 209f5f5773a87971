#pragma once

#include "runtime/render/codecs/DecodeLimits.h"
#include "runtime/render/codecs/JxrImage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

class PixelStore;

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

// The image decoders' face of JxrImage: turns a JPEG XR file in memory into the 32-bit premultiplied
// pixels (format 5) of a bitmap store. jxrlib runs in the helper program
// (runtime/render/codecs/jxrhelper), one process kept serving header reads and decodes
// (JpegXrHelperCall), under memory and time limits per request: a file that makes jxrlib crash, hang
// or allocate without end fails to decode, the process is started again and the player goes on.
// readHeader learns size and alpha from the container without decoding and checks the size against
// the caller's limits; decode has the helper decode and converts its samples into the store (a
// decode that fails leaves the store without pixels; one that stops at an error in the image data
// keeps the macroblock rows before it).
class JpegXrDecoder {
public:
    JpegXrDecoder(const uint8_t* data, uint32_t length, PixelStore* target, const DecodeLimits& limits);
    ~JpegXrDecoder();
    JpegXrDecoder(const JpegXrDecoder&) = delete;
    JpegXrDecoder& operator=(const JpegXrDecoder&) = delete;

    // True for a JPEG XR file this decoder accepts; then width, height and has-alpha are known.
    bool readHeader();
    // Decodes into the target after a true readHeader.
    bool decode();
    // Forgets what readHeader learned (also done by the destructor).
    void close();

    int32_t width() const { return m_headerRead ? m_image.width() : 0; }
    int32_t height() const { return m_headerRead ? m_image.height() : 0; }
    bool hasAlpha() const { return m_headerRead && m_image.transparent(); }
    // The alpha flag is final after readHeader: the container states it.
    bool alphaNeedsDecode() const { return false; }
    // The image has a separate alpha plane, so that its decode may wait until it is drawn.
    bool deferrable() const { return m_deferrable; }

    // The helper setting: the current one, and replacing it (tests point it at stand-ins).
    static JpegXrHelperSettings helperSettings();
    static void setHelperSettings(const JpegXrHelperSettings& settings);

private:
    JxrImage m_image;
    bool m_headerRead = false;
    bool m_deferrable = false;
};

} // namespace tapestry
