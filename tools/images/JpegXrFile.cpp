/*
 * Encodes packed BGR or BGRA rows as a lossless JPEG XR image by way of a temporary file. The
 * stream and encoder are created first, the encoder then takes over the stream, and the file is
 * read back after the encoder's release. Every failure gives an empty result, and each path past
 * the file's creation unlinks it.
 */
#include "tools/images/ImageFiles.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

extern "C" {
#include <JXRGlue.h>
}

namespace tapestry::images {

Bytes writeJpegXr(const JpegXrFile& spec)
{
    int32_t bytesPerPixel = spec.alpha ? 4 : 3;
    if (spec.width < 1 || spec.height < 1
        || spec.pixels.size() < static_cast<size_t>(spec.width) * spec.height * bytesPerPixel)
        return {};
    // The encoder finishes the file (its index table and planar alpha) only when it is released,
    // which also closes its stream: it writes into a temporary file that is read back.
    char path[] = "/tmp/tapestry-jxr-XXXXXX";
    // Creates the file and replaces the X's in path with its unique name. The descriptor is not
    // needed, since jxrlib reopens the file by name.
    int fd = mkstemp(path);
    if (fd < 0)
        return {};
    close(fd);
    WMPStream* stream = nullptr;
    PKImageEncode* encoder = nullptr;
    if (CreateWS_File(&stream, path, "wb") < 0) {
        unlink(path);
        return {};
    }
    if (PKImageEncode_Create_WMP(&encoder) < 0) {
        // No encoder owns the stream yet, so it is closed here directly.
        stream->Close(&stream);
        unlink(path);
        return {};
    }
    CWMIStrCodecParam params;
    std::memset(&params, 0, sizeof params);
    params.cfColorFormat = YUV_444;
    params.bdBitDepth = BD_LONG;
    params.bfBitstreamFormat = FREQUENCY;
    params.olOverlap = OL_ONE;
    params.sbSubband = SB_ALL;
    // Quantiser index 1 is lossless.
    params.uiDefaultQPIndex = 1;
    params.uiDefaultQPIndexAlpha = 1;
    params.uAlphaMode = spec.alpha ? 2 : 0;
    Bytes pixels = spec.pixels;
    // The chain stops at the first call that fails. Rows have no padding: 5 pixels without alpha
    // give a stride of 15 bytes.
    bool ok = encoder->Initialize(encoder, stream, &params, sizeof params) >= 0
        && encoder->SetPixelFormat(encoder, spec.alpha ? GUID_PKPixelFormat32bppBGRA : GUID_PKPixelFormat24bppBGR) >= 0
        && encoder->SetSize(encoder, spec.width, spec.height) >= 0 && encoder->SetResolution(encoder, 96, 96) >= 0
        && encoder->WritePixels(
               encoder, static_cast<U32>(spec.height), pixels.data(), static_cast<U32>(spec.width * bytesPerPixel))
            >= 0;
    encoder->Release(&encoder);
    Bytes out;
    // A failed encode opens nothing, so a partly written file is never returned.
    if (FILE* file = ok ? std::fopen(path, "rb") : nullptr) {
        uint8_t chunk[4096];
        size_t count;
        while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            out.insert(out.end(), chunk, chunk + count);
        std::fclose(file);
    }
    unlink(path);
    return out;
}

} // namespace tapestry::images
