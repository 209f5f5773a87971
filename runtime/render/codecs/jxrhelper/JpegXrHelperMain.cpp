// The JPEG XR helper program: reads one request from its standard input, describes a file or
// decodes its samples or texture planes, or encodes pixels into a file with jxrlib, and writes the
// reply to its standard output
// (JpegXrHelperProtocol.h). It runs in a process of its own under the caller's memory and time
// limits, so that whatever jxrlib does with a damaged file (assertions, wild writes, huge
// allocations) ends this process only. Started with --serve it answers one request after another
// until its input ends, each reply preceded by its length, and ends at the first failure.

#include "runtime/render/codecs/jxrhelper/JpegXrHelperProtocol.h"

#include <algorithm>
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

// Serving: each reply is preceded by its length, and what jxrlib made for a request is released.
bool serving = false;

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

// The file jxrlib's encoder writes, grown as it goes: the encoder seeks back to complete the
// container's tables and finishes the file only when it is released, so the bytes stay here.
struct GrowingFile {
    WMPStream stream {};
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

GrowingFile* fileOf(WMPStream* stream) { return static_cast<GrowingFile*>(stream->state.pvObj); }

ERR closeGrowing(WMPStream** stream)
{
    *stream = nullptr;
    return WMP_errSuccess;
}

Bool atEndOfGrowing(WMPStream* stream) { return fileOf(stream)->position >= fileOf(stream)->bytes.size(); }

ERR readGrowing(WMPStream* stream, void* into, size_t count)
{
    GrowingFile* file = fileOf(stream);
    if (file->position > file->bytes.size() || count > file->bytes.size() - file->position)
        return WMP_errFileIO;
    std::memcpy(into, file->bytes.data() + file->position, count);
    file->position += count;
    return WMP_errSuccess;
}

ERR writeGrowing(WMPStream* stream, const void* from, size_t count)
{
    GrowingFile* file = fileOf(stream);
    if (file->position + count > file->bytes.size())
        file->bytes.resize(file->position + count);
    std::memcpy(file->bytes.data() + file->position, from, count);
    file->position += count;
    return WMP_errSuccess;
}

ERR setGrowingPosition(WMPStream* stream, size_t position)
{
    fileOf(stream)->position = position;
    return WMP_errSuccess;
}

ERR getGrowingPosition(WMPStream* stream, size_t* position)
{
    *position = fileOf(stream)->position;
    return WMP_errSuccess;
}

// The reply header, after the reply's length (header and following bytes) when serving.
bool writeReply(uint32_t width, uint32_t height, JpegXrLayout layout, size_t following = 0)
{
    if (serving) {
        const uint64_t total = kJpegXrReplyHeaderSize + uint64_t { following };
        if (total > 0xffffffffu)
            return false;
        uint8_t length[4];
        putJpegXrWord(length, static_cast<uint32_t>(total));
        if (!writeAll(length, sizeof length))
            return false;
    }
    uint8_t reply[kJpegXrReplyHeaderSize];
    std::memcpy(reply, kJpegXrReplyMagic, 4);
    putJpegXrWord(reply + 4, width);
    putJpegXrWord(reply + 8, height);
    putJpegXrWord(reply + 12, static_cast<uint32_t>(layout));
    return writeAll(reply, sizeof reply);
}

// Encode mode: the settings, then the rows of 32-bit pixels, become a file of the 32-bit BGR layout
// (no alpha) or the premultiplied BGRA one.
int encode(uint32_t width, uint32_t height, uint32_t length)
{
    if (!jpegXrSizeDecodable(width, height, 4)
        || uint64_t { length } != kJpegXrEncodeSettingsSize + uint64_t { width } * height * 4)
        return kFailed;
    uint8_t words[kJpegXrEncodeSettingsSize];
    if (!readAll(words, sizeof words))
        return kFailed;
    JpegXrEncodeSettings settings;
    settings.quantizer = getJpegXrWord(words);
    settings.colorFormat = getJpegXrWord(words + 4);
    settings.alpha = getJpegXrWord(words + 8);
    settings.trimFlexBits = getJpegXrWord(words + 12);
    if (!jpegXrEncodeSettingsValid(settings))
        return kFailed;
    std::vector<uint8_t> pixels(length - kJpegXrEncodeSettingsSize);
    if (!readAll(pixels.data(), pixels.size()))
        return kFailed;

    CWMIStrCodecParam params;
    std::memset(&params, 0, sizeof params);
    params.cfColorFormat = static_cast<COLORFORMAT>(settings.colorFormat);
    params.bdBitDepth = BD_LONG;
    params.bfBitstreamFormat = SPATIAL;
    params.olOverlap = OL_ONE;
    params.sbSubband = SB_ALL;
    params.uiDefaultQPIndex = static_cast<U8>(settings.quantizer);
    params.uiDefaultQPIndexAlpha = static_cast<U8>(settings.quantizer);
    params.uAlphaMode = settings.alpha ? 2 : 0;
    params.uiTrimFlexBits = static_cast<U8>(settings.trimFlexBits);
    JpegXrLayout layout = settings.alpha ? JpegXrLayout::PremultipliedBgra32 : JpegXrLayout::Bgr32;

    GrowingFile file;
    file.stream.state.pvObj = &file;
    file.stream.Close = closeGrowing;
    file.stream.EOS = atEndOfGrowing;
    file.stream.Read = readGrowing;
    file.stream.Write = writeGrowing;
    file.stream.SetPos = setGrowingPosition;
    file.stream.GetPos = getGrowingPosition;
    PKImageEncode* encoder = nullptr;
    if (PKImageEncode_Create_WMP(&encoder) < 0)
        return kFailed;
    bool encoded = encoder->Initialize(encoder, &file.stream, &params, sizeof params) >= 0
        && encoder->SetPixelFormat(encoder, settings.alpha ? GUID_PKPixelFormat32bppPBGRA : GUID_PKPixelFormat32bppBGR)
            >= 0
        && encoder->SetSize(encoder, static_cast<I32>(width), static_cast<I32>(height)) >= 0
        && encoder->SetResolution(encoder, 96, 96) >= 0
        && encoder->WritePixels(encoder, height, pixels.data(), width * 4) >= 0;
    // Releasing writes the rest of the file (the index table and the alpha plane).
    encoded = encoder->Release(&encoder) >= 0 && encoded;
    if (!encoded || file.bytes.empty())
        return kFailed;
    return writeReply(width, height, layout, file.bytes.size()) && writeAll(file.bytes.data(), file.bytes.size())
        ? 0
        : kFailed;
}

// The standard pixel formats' GUIDs differ in their last byte only.
constexpr uint8_t kStandardFormatPrefix[15]
    = { 0x24, 0xc3, 0xdd, 0x6f, 0x03, 0x4e, 0xfe, 0x4b, 0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9 };

// The YCC layouts passed on: 8-bit 4:2:0, 4:2:2 and 4:4:4 without alpha (12bppYCC420, 16bppYCC422,
// 24bppYCC444), by their GUID's last byte.
bool yccPassedOn(uint8_t formatByte) { return formatByte == 0x44 || formatByte == 0x45 || formatByte == 0x48; }

// What describe mode tells of a file, or false for a pixel format outside the standard family or one
// whose samples this program does not pass on: the YCC layouts other than the three above and the
// CMYK-direct ones (jxrlib's pixel format table has none of them).
bool describe(PKImageDecode* decoder, const PKPixelFormatGUID& format, I32 width, I32 height, size_t fileBytes,
    JpegXrDescription& out)
{
    uint8_t guid[16];
    std::memcpy(guid, &format, sizeof guid);
    if (std::memcmp(guid, kStandardFormatPrefix, sizeof kStandardFormatPrefix) != 0)
        return false;
    PKPixelInfo info;
    std::memset(&info, 0, sizeof info);
    info.pGUIDPixFmt = &format;
    if (PixelFormatLookup(&info, LOOKUP_FORWARD) < 0 || info.cChannel < 1 || info.cChannel > 5 || info.cbitUnit < 1
        || info.cbitUnit > 128)
        return false;
    const bool ycc = info.cfColorFormat == YUV_420 || info.cfColorFormat == YUV_422 || info.cfColorFormat == YUV_444;
    if (ycc ? !yccPassedOn(guid[15]) || info.bdBitDepth != BD_8 || info.cChannel != 3
            : info.cfColorFormat != Y_ONLY && info.cfColorFormat != CMYK && info.cfColorFormat != NCOMPONENT
                && info.cfColorFormat != CF_RGB && info.cfColorFormat != CF_RGBE)
        return false;
    out.formatByte = guid[15];
    out.channels = static_cast<uint32_t>(info.cChannel);
    out.bitDepth = static_cast<uint32_t>(info.bdBitDepth);
    out.bitsPerPixel = info.cbitUnit;
    const WmpDEMisc& misc = decoder->WMP.wmiDEMisc;
    const bool planar = (info.grBit & PK_pixfmtHasAlpha) && misc.uAlphaOffset != 0 && misc.uAlphaByteCount != 0;
    out.flags = 0;
    if ((info.grBit & PK_pixfmtHasAlpha) && !planar)
        out.flags |= kJpegXrInterleavedAlpha;
    if (planar)
        out.flags |= kJpegXrAlphaPlane;
    if (info.grBit & PK_pixfmtBGR)
        out.flags |= kJpegXrBgrOrder;
    if (info.grBit & PK_pixfmtPreMul)
        out.flags |= kJpegXrPremultiplied;
    auto inside = [fileBytes](uint64_t offset, uint64_t count) {
        return offset != 0 && count != 0 && offset + count <= fileBytes;
    };
    if (inside(misc.uImageOffset, misc.uImageByteCount))
        out.flags |= kJpegXrImageInside;
    // jxrlib's encoder records the whole file's length as the alpha plane's byte count: a plane that
    // starts inside the file is taken (reads stay inside the file in any case).
    if (planar && misc.uAlphaOffset < fileBytes)
        out.flags |= kJpegXrAlphaInside;
    out.storageWidth = static_cast<uint32_t>((width + 15) / 16 * 16);
    out.storageHeight = static_cast<uint32_t>((height + 15) / 16 * 16);
    return jpegXrSampleRowBytes(out) != 0;
}

void putDescription(uint8_t* at, const JpegXrDescription& description)
{
    const uint32_t words[8]
        = { description.formatByte, description.channels, description.bitDepth, description.bitsPerPixel,
              description.flags, description.storageWidth, description.storageHeight, description.reserved };
    for (int i = 0; i < 8; ++i)
        putJpegXrWord(at + 4 * i, words[i]);
}

// Describe and samples modes. A decode error stops at the macroblock row it happened in: the rows
// before it are sent with the error flag.
int describeOrDecode(PKImageDecode* decoder, JpegXrHelperMode mode, I32 width, I32 height,
    const PKPixelFormatGUID& format, size_t fileBytes)
{
    JpegXrDescription description;
    if (!describe(decoder, format, width, height, fileBytes, description))
        return kFailed;
    const int64_t rowBytes = jpegXrSampleRowBytes(description);
    if (rowBytes * description.storageHeight > 0x7fffffff)
        return kFailed;
    uint8_t words[kJpegXrDescriptionSize + 8];
    putDescription(words, description);
    if (mode == JpegXrHelperMode::Describe)
        return writeReply(
                   static_cast<uint32_t>(width), static_cast<uint32_t>(height), JpegXrLayout {}, kJpegXrDescriptionSize)
                && writeAll(words, kJpegXrDescriptionSize)
            ? 0
            : kFailed;
    const bool alphaPlane = mode == JpegXrHelperMode::AlphaSamples;
    if (!(description.flags & (alphaPlane ? kJpegXrAlphaInside : kJpegXrImageInside)))
        return kFailed;
    // 0: the image plane only; 2: with the alpha plane or the interleaved alpha channel (jxrlib's
    // alpha-only mode stops after the first macroblock row).
    decoder->WMP.wmiSCP.uAlphaMode = alphaPlane || (description.flags & kJpegXrInterleavedAlpha) ? 2 : 0;
    std::vector<uint8_t> scratch(static_cast<size_t>(rowBytes) * description.storageHeight);
    uint32_t rows = 0;
    uint32_t failed = 0;
    for (I32 y = 0; y < height; y += 16) {
        PKRect rect = { 0, y, width, std::min<I32>(16, height - y) };
        if (decoder->Copy(decoder, &rect, scratch.data() + static_cast<size_t>(y) * static_cast<size_t>(rowBytes),
                static_cast<U32>(rowBytes))
            < 0) {
            failed = 1;
            break;
        }
        ++rows;
    }
    putJpegXrWord(words + kJpegXrDescriptionSize, rows);
    putJpegXrWord(words + kJpegXrDescriptionSize + 4, failed);
    const size_t sampleBytes = static_cast<size_t>(rowBytes) * 16 * rows;
    return writeReply(
               static_cast<uint32_t>(width), static_cast<uint32_t>(height), JpegXrLayout {}, sizeof words + sampleBytes)
            && writeAll(words, sizeof words) && writeAll(scratch.data(), sampleBytes)
        ? 0
        : kFailed;
}

// Releases what jxrlib made for a request when serving; a run that ends after its reply leaves it to
// the system.
struct DecoderHold {
    WMPStream* stream = nullptr;
    PKImageDecode* decoder = nullptr;
    ~DecoderHold()
    {
        if (!serving)
            return;
        if (decoder) {
            // A decoder that owns its stream closes it as it goes.
            const bool ownsStream = decoder->fStreamOwner;
            decoder->Release(&decoder);
            if (ownsStream)
                stream = nullptr;
        }
        if (stream)
            stream->Close(&stream);
    }
};

// The plane modes: texture planes of the five formats, the tiling asked for, or the rows of a range.
int plane(JpegXrHelperMode mode, uint32_t maxWidth, uint32_t maxHeight, uint32_t length)
{
    const uint32_t prefix = mode == JpegXrHelperMode::PlaneDecode ? kJpegXrPlaneDecodePrefix : 0;
    if (length < prefix + 32)
        return kFailed;
    std::vector<uint8_t> payload(length);
    if (!readAll(payload.data(), payload.size()))
        return kFailed;
    const uint8_t* file = payload.data() + prefix;
    const size_t fileLength = payload.size() - prefix;

    DecoderHold hold;
    if (CreateWS_Memory(&hold.stream, const_cast<uint8_t*>(file), fileLength) < 0
        || PKImageDecode_Create_WMP(&hold.decoder) < 0)
        return kFailed;
    PKImageDecode* decoder = hold.decoder;
    I32 width = 0;
    I32 height = 0;
    PKPixelFormatGUID format;
    if (decoder->Initialize(decoder, hold.stream) < 0 || decoder->GetSize(decoder, &width, &height) < 0
        || decoder->GetPixelFormat(decoder, &format) < 0)
        return kFailed;
    // Every format of the family differs from 8bppGray in its last byte only.
    PKPixelFormatGUID family = GUID_PKPixelFormat8bppGray;
    family.Data4[7] = format.Data4[7];
    const uint32_t formatByte = format.Data4[7];
    const int32_t bytesPerPixel = jpegXrPlaneBytesPerPixel(formatByte);
    if (std::memcmp(&family, &format, sizeof format) != 0 || bytesPerPixel == 0
        || !jpegXrSizeDecodable(width, height, 4) || uint32_t(width) > maxWidth || uint32_t(height) > maxHeight)
        return kFailed;
    const WmpDEMisc& places = decoder->WMP.wmiDEMisc;
    if (uint64_t { places.uImageOffset } + places.uImageByteCount > fileLength || places.uAlphaOffset >= fileLength)
        return kFailed;

    const CWMIStrCodecParam& codec = decoder->WMP.wmiSCP;
    const uint32_t tileColumns = codec.cNumOfSliceMinus1V + 1;
    const uint32_t tileRows = codec.cNumOfSliceMinus1H + 1;
    if (tileRows > kJpegXrMaxTileRows || tileColumns > kJpegXrMaxTileRows)
        return kFailed;
    if (mode == JpegXrHelperMode::PlaneHeader) {
        std::vector<uint8_t> tiles(4 * (2 + size_t { tileRows }));
        putJpegXrWord(tiles.data(), tileColumns);
        putJpegXrWord(tiles.data() + 4, tileRows);
        for (uint32_t row = 0; row < tileRows; ++row)
            putJpegXrWord(tiles.data() + 8 + 4 * row, codec.uiTileY[row] * 16);
        return writeReply(uint32_t(width), uint32_t(height), static_cast<JpegXrLayout>(formatByte), tiles.size())
                && writeAll(tiles.data(), tiles.size())
            ? 0
            : kFailed;
    }

    const uint32_t top = getJpegXrWord(payload.data());
    uint32_t rows = getJpegXrWord(payload.data() + 4);
    if (top >= uint32_t(height) || rows > uint32_t(height) - top)
        return kFailed;
    if (rows == 0)
        rows = uint32_t(height) - top;
    decoder->WMP.wmiSCP.uAlphaMode = formatByte == 0x0F ? 2 : 0;
    // jxrlib writes whole macroblocks, and for a range below the top also rows above the range
    // (before the pointer it is given) and below it: the buffer holds the whole image with a
    // macroblock row to spare on either side, and the range's rows are given in their place.
    const size_t stride = static_cast<size_t>((width + 15) / 16 * 16) * static_cast<size_t>(bytesPerPixel);
    std::vector<uint8_t> scratch(static_cast<size_t>(jpegXrScratchBytes(width, height, bytesPerPixel)) + 32 * stride);
    uint8_t* range = scratch.data() + (16 + size_t { top }) * stride;
    PKRect rect = { 0, I32(top), width, I32(rows) };
    if (decoder->Copy(decoder, &rect, range, static_cast<U32>(stride)) < 0)
        return kFailed;
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
    for (size_t y = 1; y < rows; ++y)
        std::memmove(range + y * rowBytes, range + y * stride, rowBytes);
    return writeReply(uint32_t(width), rows, static_cast<JpegXrLayout>(formatByte), rowBytes * rows)
            && writeAll(range, rowBytes * rows)
        ? 0
        : kFailed;
}

int handle(const uint8_t* request)
{
    if (std::memcmp(request, kJpegXrRequestMagic, 4) != 0)
        return kFailed;
    auto mode = static_cast<JpegXrHelperMode>(getJpegXrWord(request + 4));
    uint32_t first = getJpegXrWord(request + 8);
    uint32_t second = getJpegXrWord(request + 12);
    uint32_t length = getJpegXrWord(request + 16);
    if (mode == JpegXrHelperMode::Encode)
        return encode(first, second, length);
    if (mode == JpegXrHelperMode::PlaneHeader || mode == JpegXrHelperMode::PlaneDecode)
        return plane(mode, first, second, length);
    const uint32_t maxWidth = first;
    const uint32_t maxHeight = second;
    const bool described = mode == JpegXrHelperMode::Describe || mode == JpegXrHelperMode::ImageSamples
        || mode == JpegXrHelperMode::AlphaSamples;
    if (!described || length < 32)
        return kFailed;
    std::vector<uint8_t> file(length);
    if (!readAll(file.data(), file.size()))
        return kFailed;

    DecoderHold hold;
    WMPStream*& stream = hold.stream;
    PKImageDecode*& decoder = hold.decoder;
    if (CreateWS_Memory(&stream, file.data(), file.size()) < 0 || PKImageDecode_Create_WMP(&decoder) < 0)
        return kFailed;
    I32 width = 0;
    I32 height = 0;
    PKPixelFormatGUID format;
    if (decoder->Initialize(decoder, stream) < 0 || decoder->GetSize(decoder, &width, &height) < 0
        || decoder->GetPixelFormat(decoder, &format) < 0)
        return kFailed;
    if (width < 1 || height < 1 || uint32_t(width) > maxWidth || uint32_t(height) > maxHeight)
        return kFailed;
    return describeOrDecode(decoder, mode, width, height, format, file.size());
}

// One request, or (serving) requests until the input ends between two of them.
int run()
{
    for (;;) {
        uint8_t request[kJpegXrRequestHeaderSize];
        if (serving) {
            // The end of the input before a request's first byte ends a serving helper cleanly.
            ssize_t got;
            do
                got = read(0, request, 1);
            while (got < 0 && errno == EINTR);
            if (got == 0)
                return 0;
            if (got < 0 || !readAll(request + 1, sizeof request - 1))
                return kFailed;
        } else if (!readAll(request, sizeof request)) {
            return kFailed;
        }
        const int status = handle(request);
        if (!serving || status != 0)
            return status;
    }
}

} // namespace
} // namespace tapestry

int main(int argc, char** argv)
{
    tapestry::serving = argc > 1 && std::strcmp(argv[1], "--serve") == 0;
    try {
        return tapestry::run();
    } catch (...) {
        return tapestry::kFailed;
    }
}
