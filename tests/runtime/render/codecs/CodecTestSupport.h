#pragma once

// Test inputs of the image codecs, made with zlib, libpng and libjpeg, and the players whose content
// version the decoders consult.

#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/ImageDecodeContext.h"
#include "tests/support/TestPlayer.h"
#include "tools/images/ImageFiles.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

namespace tapestry::codectest {

using Bytes = std::vector<uint8_t>;

// A player whose root movie has the content version.
struct VersionedPlayer {
    explicit VersionedPlayer(int32_t version)
    {
        player.attachStage(std::make_unique<test::FakeDisplay>(), std::make_unique<test::FakeMovie>(24, version));
    }
    // The limits the movie layer gives the decoders for this player's content.
    DecodeLimits limits() { return ImageDecodeContext::decodeLimits(&player); }
    ASyncManager registry;
    test::TestPlayer player { &registry };
};

inline void put32(Bytes& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

inline void chunk(Bytes& out, const char* type, const Bytes& data)
{
    put32(out, static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

inline Bytes deflateBytes(const Bytes& raw)
{
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    out.resize(size);
    return out;
}

// A PNG file: IHDR, then the extra chunks, then one IDAT of the filtered rows (each with its filter
// byte), then IEND.
struct PngSpec {
    int32_t width = 1;
    int32_t height = 1;
    uint8_t depth = 8;
    uint8_t colourType = 6;
    uint8_t interlace = 0;
    std::vector<std::pair<std::string, Bytes>> before;
    Bytes rows;
};

inline Bytes makePng(const PngSpec& spec)
{
    Bytes file = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    Bytes header;
    put32(header, static_cast<uint32_t>(spec.width));
    put32(header, static_cast<uint32_t>(spec.height));
    header.insert(header.end(), { spec.depth, spec.colourType, 0, 0, spec.interlace });
    chunk(file, "IHDR", header);
    for (const auto& [type, data] : spec.before)
        chunk(file, type.c_str(), data);
    chunk(file, "IDAT", deflateBytes(spec.rows));
    chunk(file, "IEND", {});
    return file;
}

using images::JpegFile;
using images::Rgba;

// A JPEG of one value in every sample: components 1 (grey), 3 (RGB) or 4 (CMYK).
inline JpegFile flatJpeg(int32_t width, int32_t height, int32_t components, uint8_t value)
{
    JpegFile spec;
    spec.width = width;
    spec.height = height;
    spec.input = components == 1 ? JpegFile::kGrey : components == 4 ? JpegFile::kCmyk : JpegFile::kRgb;
    spec.pixels.assign(static_cast<size_t>(width) * height * components, value);
    return spec;
}

// The 32-bit word at (x, y) of a format 5 store.
inline uint32_t wordAt(BitmapBits& bits, int32_t x, int32_t y)
{
    bits.lockBits(0);
    uint32_t word;
    std::memcpy(&word, bits.getPixels() + static_cast<int64_t>(y) * bits.rowBytes() + 4 * x, 4);
    bits.unlockBits();
    return word;
}

inline uint8_t byteAt(BitmapBits& bits, int32_t x, int32_t y)
{
    bits.lockBits(0);
    uint8_t value = bits.getPixels()[static_cast<int64_t>(y) * bits.rowBytes() + x];
    bits.unlockBits();
    return value;
}

// A 64-byte JPEG XR container whose one IFD entry (the image description) has field type 99, which
// no TIFF field type is: jxrlib's metadata reader aborts the process on it.
inline Bytes jpegXrWithFieldType99()
{
    Bytes file(64, 0);
    auto put = [&file](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    };
    put(0, 0x01bc4949, 4); // "II", 0xBC, version 1
    put(4, 8, 4); // the first IFD
    put(8, 1, 2); // one entry
    put(10, 0x010e, 2); // image description
    put(12, 99, 2); // field type
    put(14, 1, 4); // count
    return file;
}

} // namespace tapestry::codectest
