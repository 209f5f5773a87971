// The JPEG XR helper program: reads one request from its standard input, reads the file's header or
// decodes it with jxrlib, and writes the reply to its standard output (JpegXrHelperProtocol.h). It
// runs in a process of its own under the caller's memory and time limits, so that whatever jxrlib
// does with a damaged file (assertions, wild writes, huge allocations) ends this process only.

#include "runtime/render/codecs/jxrhelper/JpegXrHelperProtocol.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

extern "C" {
#include <JXRGlue.h>
}

namespace tapestry {
namespace {

constexpr int kFailed = 1;

bool readAll(uint8_t* into, size_t length)
{
    while (length) {
        ssize_t got = read(0, into, length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

bool writeAll(const uint8_t* from, size_t length)
{
    while (length) {
        ssize_t wrote = write(1, from, length);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        from += wrote;
        length -= static_cast<size_t>(wrote);
    }
    return true;
}

struct Known {
    const PKPixelFormatGUID* guid;
    JpegXrLayout layout;
};

const Known kKnown[] = {
    { &GUID_PKPixelFormat8bppGray, JpegXrLayout::Grey8 },
    { &GUID_PKPixelFormat24bppBGR, JpegXrLayout::Bgr24 },
    { &GUID_PKPixelFormat24bppRGB, JpegXrLayout::Rgb24 },
    { &GUID_PKPixelFormat32bppBGR, JpegXrLayout::Bgr32 },
    { &GUID_PKPixelFormat32bppBGRA, JpegXrLayout::Bgra32 },
    { &GUID_PKPixelFormat32bppPBGRA, JpegXrLayout::PremultipliedBgra32 },
    { &GUID_PKPixelFormat32bppRGBA, JpegXrLayout::Rgba32 },
};

int run()
{
    uint8_t request[kJpegXrRequestHeaderSize];
    if (!readAll(request, sizeof request) || std::memcmp(request, kJpegXrRequestMagic, 4) != 0)
        return kFailed;
    auto mode = static_cast<JpegXrHelperMode>(getJpegXrWord(request + 4));
    uint32_t maxWidth = getJpegXrWord(request + 8);
    uint32_t maxHeight = getJpegXrWord(request + 12);
    uint32_t length = getJpegXrWord(request + 16);
    if ((mode != JpegXrHelperMode::Header && mode != JpegXrHelperMode::Decode) || length < 32)
        return kFailed;
    std::vector<uint8_t> file(length);
    if (!readAll(file.data(), file.size()))
        return kFailed;

    // The process ends right after the reply: what jxrlib allocated is left to the system.
    WMPStream* stream = nullptr;
    PKImageDecode* decoder = nullptr;
    if (CreateWS_Memory(&stream, file.data(), file.size()) < 0 || PKImageDecode_Create_WMP(&decoder) < 0)
        return kFailed;
    I32 width = 0;
    I32 height = 0;
    PKPixelFormatGUID format;
    if (decoder->Initialize(decoder, stream) < 0 || decoder->GetSize(decoder, &width, &height) < 0
        || decoder->GetPixelFormat(decoder, &format) < 0)
        return kFailed;
    const Known* known = nullptr;
    for (const Known& entry : kKnown) {
        if (std::memcmp(&format, entry.guid, sizeof format) == 0)
            known = &entry;
    }
    if (!known)
        return kFailed;
    int32_t bytesPerPixel = jpegXrBytesPerPixel(known->layout);
    if (!jpegXrSizeDecodable(width, height, bytesPerPixel) || uint32_t(width) > maxWidth
        || uint32_t(height) > maxHeight)
        return kFailed;
    uint8_t reply[kJpegXrReplyHeaderSize];
    std::memcpy(reply, kJpegXrReplyMagic, 4);
    putJpegXrWord(reply + 4, static_cast<uint32_t>(width));
    putJpegXrWord(reply + 8, static_cast<uint32_t>(height));
    putJpegXrWord(reply + 12, static_cast<uint32_t>(known->layout));
    if (mode == JpegXrHelperMode::Header)
        return writeAll(reply, sizeof reply) ? 0 : kFailed;

    // jxrlib leaves the alpha plane undecoded unless asked for it.
    decoder->WMP.wmiSCP.uAlphaMode = jpegXrLayoutHasAlpha(known->layout) ? 2 : 0;
    size_t stride = static_cast<size_t>((width + 15) / 16 * 16) * static_cast<size_t>(bytesPerPixel);
    std::vector<uint8_t> scratch(static_cast<size_t>(jpegXrScratchBytes(width, height, bytesPerPixel)));
    PKRect rect = { 0, 0, width, height };
    if (decoder->Copy(decoder, &rect, scratch.data(), static_cast<U32>(stride)) < 0)
        return kFailed;
    // The rows are packed in place (each moves down or stays) and written at once.
    size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
    for (size_t y = 1; y < static_cast<size_t>(height); ++y)
        std::memmove(scratch.data() + y * rowBytes, scratch.data() + y * stride, rowBytes);
    return writeAll(reply, sizeof reply) && writeAll(scratch.data(), rowBytes * static_cast<size_t>(height)) ? 0
                                                                                                             : kFailed;
}

} // namespace
} // namespace tapestry

int main()
{
    try {
        return tapestry::run();
    } catch (...) {
        return tapestry::kFailed;
    }
}
