// Test tool: encodes raw 16-bit 555 or 565 pixel words (little-endian, row by row) into a JPEG XR
// file with jxrlib, for the image planes of the VTF test containers.
// Usage: vtf_plane_encoder FORMAT(9|10) WIDTH HEIGHT QUANTIZER IN.raw OUT.jxr [TILE_ROW_MB...]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" {
#include <JXRGlue.h>
}

int main(int argc, char** argv)
{
    // The program name and six arguments are the minimum. Exit code 2 means bad arguments or
    // input, 1 a failure in the encoder.
    if (argc < 7)
        return 2;
    const int format = std::atoi(argv[1]);
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    const int quantizer = std::atoi(argv[4]);
    std::ifstream in(argv[5], std::ios::binary);
    std::vector<char> pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves the vector empty and is refused here too, since the
    // smallest image needs two bytes. A 16 x 8 plane needs exactly 256.
    if ((format != 9 && format != 10) || width < 1 || height < 1 || pixels.size() != size_t(width) * height * 2)
        return 2;

    CWMIStrCodecParam params;
    std::memset(&params, 0, sizeof params);
    params.cfColorFormat = YUV_444;
    params.bdBitDepth = BD_LONG;
    params.bfBitstreamFormat = SPATIAL;
    params.olOverlap = OL_ONE;
    params.sbSubband = SB_ALL;
    params.uiDefaultQPIndex = static_cast<U8>(quantizer);
    params.uiDefaultQPIndexAlpha = static_cast<U8>(quantizer);
    if (argc > 7) {
        // The field holds the count less one: two trailing values make argc 9 and store 1. With no
        // trailing values the cleared struct leaves it at 0, a single tile row.
        params.cNumOfSliceMinus1H = static_cast<U32>(argc - 8);
        for (int i = 7; i < argc; ++i)
            params.uiTileY[i - 7] = static_cast<U32>(std::atoi(argv[i]));
    }
    WMPStream* stream = nullptr;
    PKImageEncode* encoder = nullptr;
    if (CreateWS_File(&stream, argv[6], "wb") < 0 || PKImageEncode_Create_WMP(&encoder) < 0)
        return 1;
    // The chain stops at the first failing call, so no pixels are written unless format and size
    // were accepted. The stride is width * 2, as the rows have no padding.
    bool ok = encoder->Initialize(encoder, stream, &params, sizeof params) >= 0
        && encoder->SetPixelFormat(encoder, format == 9 ? GUID_PKPixelFormat16bppRGB555 : GUID_PKPixelFormat16bppRGB565)
            >= 0
        && encoder->SetSize(encoder, width, height) >= 0 && encoder->SetResolution(encoder, 96, 96) >= 0
        && encoder->WritePixels(
               encoder, static_cast<U32>(height), reinterpret_cast<U8*>(pixels.data()), static_cast<U32>(width * 2))
            >= 0;
    // Release stands on the left of && so that it runs even after an earlier failure, and its own
    // failure still counts.
    ok = encoder->Release(&encoder) >= 0 && ok;
    return ok ? 0 : 1;
}
