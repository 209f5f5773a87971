/*
 * Builds PNG and JPEG files in memory from small specs and reads decoded pixels back for
 * comparison. PNGs come either from makePng, which assembles chunks by hand and so can produce
 * layouts chosen byte by byte, or from libpngWrite, which encodes a plain RGBA image that
 * libpngRead can turn back into pixels. JPEGs come from libjpegWrite, whole or split into tables
 * and image. wordAt and byteAt look at a single value in a bitmap store, locking it just for that
 * read.
 */
#pragma once

// Test inputs of the image codecs, made with zlib, libpng and libjpeg, and the players whose content
// version the decoders consult.

#include "runtime/movie/BitmapBits.h"
#include "tests/support/TestPlayer.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <memory>
#include <png.h>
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
    // Declared before the player, which keeps to its address: members are built in this order and
    // destroyed in reverse.
    ASyncManager registry;
    test::TestPlayer player { &registry };
};

inline void put32(Bytes& out, uint32_t v)
{
    // Most significant byte first, so 13 becomes 00 00 00 0d. The shift is signed because the loop
    // ends when it reaches -8.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

inline void chunk(Bytes& out, const char* type, const Bytes& data)
{
    put32(out, static_cast<uint32_t>(data.size()));
    // The length counts the data alone, while the CRC covers type and data, so it starts here,
    // past the length. Thirteen data bytes add 25 to the file.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

inline Bytes deflateBytes(const Bytes& raw)
{
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    // On entry size is the room available; compress2 replaces it with the length written, to which
    // the buffer is then cut.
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
    // Not checked against the other fields. The default 1x1 image needs 5 bytes: the filter byte
    // and four channels.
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

// Straight RGBA images, 4 bytes per pixel, rows top to bottom.
struct Rgba {
    int32_t width = 0;
    int32_t height = 0;
    Bytes pixels;
};

inline Bytes libpngWrite(const Rgba& image, bool alpha)
{
    png_image info {};
    info.version = PNG_IMAGE_VERSION;
    info.width = static_cast<png_uint_32>(image.width);
    info.height = static_cast<png_uint_32>(image.height);
    info.format = PNG_FORMAT_RGBA;
    Bytes source = image.pixels;
    if (!alpha) {
        info.format = PNG_FORMAT_RGB;
        source.clear();
        // Drops each fourth byte without blending, so two pixels shrink from 8 bytes to 6.
        for (size_t i = 0; i < image.pixels.size(); i += 4)
            source.insert(source.end(), image.pixels.begin() + i, image.pixels.begin() + i + 3);
    }
    png_alloc_size_t size = 0;
    // With no buffer this call only reports the size needed; the second one writes the file.
    png_image_write_to_memory(&info, nullptr, &size, 0, source.data(), 0, nullptr);
    Bytes out(size);
    if (!png_image_write_to_memory(&info, out.data(), &size, 0, source.data(), 0, nullptr))
        return {};
    out.resize(size);
    return out;
}

inline bool libpngRead(const Bytes& file, Rgba& image)
{
    png_image info {};
    info.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&info, file.data(), file.size()))
        return false;
    // Must be set between the two read calls: it selects the conversion to RGBA, and
    // PNG_IMAGE_SIZE below depends on it.
    info.format = PNG_FORMAT_RGBA;
    image.width = static_cast<int32_t>(info.width);
    image.height = static_cast<int32_t>(info.height);
    image.pixels.assign(PNG_IMAGE_SIZE(info), 0);
    return png_image_finish_read(&info, nullptr, image.pixels.data(), 0, nullptr) != 0;
}

// A JPEG written by libjpeg: components 1 (grey), 3 (RGB) or 4 (CMYK) bytes per pixel.
struct JpegSpec {
    int32_t width = 8;
    int32_t height = 8;
    int32_t components = 3;
    int32_t quality = 90;
    // Tightly packed rows, width * height * components bytes, 192 for the defaults; not read when
    // tablesOnly is set.
    Bytes pixels;
    // An APP14 segment written after the header (the deblocking segment).
    Bytes app14;
    // Tables only, or an image without its tables.
    bool tablesOnly = false;
    bool abbreviated = false;
};

inline Bytes libjpegWrite(const JpegSpec& spec)
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr errors {};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(spec.width);
    cinfo.image_height = static_cast<JDIMENSION>(spec.height);
    cinfo.input_components = spec.components;
    cinfo.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : spec.components == 4 ? JCS_CMYK : JCS_RGB;
    // The defaults depend on in_color_space and reset the quality, so this call stands between the
    // two.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    if (spec.tablesOnly) {
        jpeg_write_tables(&cinfo);
    } else {
        if (spec.abbreviated)
            jpeg_suppress_tables(&cinfo, TRUE);
        // FALSE keeps the tables suppressed; TRUE would mark them for writing again.
        jpeg_start_compress(&cinfo, spec.abbreviated ? FALSE : TRUE);
        if (!spec.app14.empty())
            jpeg_write_marker(&cinfo, JPEG_APP0 + 14, spec.app14.data(), static_cast<unsigned>(spec.app14.size()));
        for (int32_t y = 0; y < spec.height; ++y) {
            auto* row = const_cast<JSAMPLE*>(spec.pixels.data() + static_cast<size_t>(y) * spec.width * spec.components);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
    }
    // libjpeg allocated the buffer, so its bytes are copied out before it is freed.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// The 32-bit word at (x, y) of a format 5 store.
inline uint32_t wordAt(BitmapBits& bits, int32_t x, int32_t y)
{
    bits.lockBits(0);
    uint32_t word;
    // Rows are stepped by rowBytes, which may exceed 4 * width. The word comes out in host byte
    // order, and x and y are not checked.
    std::memcpy(&word, bits.getPixels() + static_cast<int64_t>(y) * bits.rowBytes() + 4 * x, 4);
    bits.unlockBits();
    return word;
}

// Here x counts bytes, so it equals the pixel column only in stores with one byte per pixel.
inline uint8_t byteAt(BitmapBits& bits, int32_t x, int32_t y)
{
    bits.lockBits(0);
    uint8_t value = bits.getPixels()[static_cast<int64_t>(y) * bits.rowBytes() + x];
    bits.unlockBits();
    return value;
}

} // namespace tapestry::codectest
