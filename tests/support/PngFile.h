/*
 * Turns an image into PNG bytes and back, with zlib doing the compression and the checksums.
 * Writing puts a filter byte before each row, compresses all rows as one stream, wraps it in
 * chunks in memory and saves the result in one go. Reading loads the whole file, walks its chunks
 * to collect the size and the compressed data, inflates that, then undoes the filters row by row.
 * Both directions report failure by returning false.
 */
#pragma once

// Reading and writing the golden images of the rasterizer tests: 8-bit RGBA PNG files, not
// interlaced. The writer filters nothing; the reader takes every filter type, so a file saved by an
// image editor can still be compared.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

namespace tapestry::testing {

struct RgbaImage {
    int32_t width = 0;
    int32_t height = 0;
    // Must hold width * height * 4 bytes: writePng copies rows by offset without checking the
    // size.
    std::vector<uint8_t> pixels; // rows top to bottom, 4 bytes per pixel red, green, blue, alpha
};

namespace png {

inline void put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Most significant byte first, as PNG stores its integers: 258 becomes 0, 0, 1, 2. The shift
    // is signed so that the loop can end when it falls to -8.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

// The first byte is widened to unsigned before its shift, since a byte of 0x80 or more would reach
// the sign bit of an int.
inline uint32_t get32(const uint8_t* p) { return uint32_t { p[0] } << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

inline void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    put32(out, static_cast<uint32_t>(data.size()));
    // The length counts the data alone, while the checksum covers type and data, so the checksum's
    // start is taken after the length is written.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c =
// 12 the estimate is 18, the distances are 8, 2 and 6, and the result is 20. The order of the
// comparisons is part of the format; another order would decode ties differently.
inline int paeth(int a, int b, int c)
{
    int p = a + b - c;
    int pa = std::abs(p - a);
    int pb = std::abs(p - b);
    int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

} // namespace png

inline bool writePng(const std::string& path, const RgbaImage& image)
{
    std::vector<uint8_t> raw;
    size_t stride = static_cast<size_t>(image.width) * 4;
    for (int32_t y = 0; y < image.height; ++y) {
        // Filter type 0, so the row's bytes follow unchanged. A 2 x 2 image makes 2 * (1 + 8) = 18
        // raw bytes.
        raw.push_back(0);
        raw.insert(raw.end(), image.pixels.begin() + static_cast<ptrdiff_t>(y * stride),
            image.pixels.begin() + static_cast<ptrdiff_t>((y + 1) * stride));
    }
    // The worst-case size goes in as the buffer's capacity; compress2 replaces it with the length
    // used, to which the buffer is then cut.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(packedSize);

    std::vector<uint8_t> file = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    std::vector<uint8_t> header;
    png::put32(header, static_cast<uint32_t>(image.width));
    png::put32(header, static_cast<uint32_t>(image.height));
    header.insert(header.end(), { 8, 6, 0, 0, 0 }); // 8 bits, RGBA, deflate, no filter choice, no interlace
    png::chunk(file, "IHDR", header);
    png::chunk(file, "IDAT", packed);
    png::chunk(file, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // The close comes first in the condition so that it happens even after a short write, and an
    // error while flushing the last bytes also counts as failure.
    return std::fclose(f) == 0 && ok;
}

// False when the file is missing or is not an 8-bit RGBA PNG without interlacing.
inline bool readPng(const std::string& path, RgbaImage& image)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::vector<uint8_t> file;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        file.insert(file.end(), buffer, buffer + n);
    std::fclose(f);
    if (file.size() < 8 || std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8) != 0)
        return false;
    std::vector<uint8_t> packed;
    // A chunk takes 12 bytes besides its data: length, type and checksum, 4 each. The walk ends
    // when fewer remain.
    for (size_t at = 8; at + 12 <= file.size();) {
        uint32_t length = png::get32(&file[at]);
        if (at + 12 + length > file.size())
            return false;
        const uint8_t* type = &file[at + 4];
        const uint8_t* data = &file[at + 8];
        if (!std::memcmp(type, "IHDR", 4)) {
            // The length is tested first because the other tests read up to the 13th data byte:
            // bit depth, colour type and interlacing.
            if (length < 13 || data[8] != 8 || data[9] != 6 || data[12] != 0)
                return false;
            image.width = static_cast<int32_t>(png::get32(data));
            image.height = static_cast<int32_t>(png::get32(data + 4));
        } else if (!std::memcmp(type, "IDAT", 4)) {
            // One compressed stream may be split over several IDAT chunks, so they are joined in
            // file order before inflating.
            packed.insert(packed.end(), data, data + length);
        }
        at += 12 + length;
    }
    // Sizes of 2^31 and above have become negative by the cast and fail here too. The limit of
    // 16384 a side keeps the pixels to 1 GiB at most.
    if (image.width <= 0 || image.height <= 0 || image.width > 0x4000 || image.height > 0x4000)
        return false;
    size_t stride = static_cast<size_t>(image.width) * 4;
    std::vector<uint8_t> raw((stride + 1) * static_cast<size_t>(image.height));
    uLongf rawSize = static_cast<uLongf>(raw.size());
    // rawSize goes in as capacity and comes back as the count produced. A stream that is too long
    // fails in uncompress, one that is too short fails the comparison.
    if (uncompress(raw.data(), &rawSize, packed.data(), static_cast<uLong>(packed.size())) != Z_OK
        || rawSize != raw.size())
        return false;
    image.pixels.assign(stride * static_cast<size_t>(image.height), 0);
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* in = &raw[static_cast<size_t>(y) * (stride + 1)];
        uint8_t* out = &image.pixels[static_cast<size_t>(y) * stride];
        // Points at the row above as already decoded, which is why rows must be handled from the
        // top down.
        const uint8_t* up = y ? out - stride : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            // The same channel of the pixel to the left, above, and above left; those outside the
            // image count as 0.
            int a = i >= 4 ? out[i - 4] : 0;
            int b = up ? up[i] : 0;
            int c = up && i >= 4 ? up[i - 4] : 0;
            int v = in[1 + i];
            switch (in[0]) {
            case 0:
                break;
            case 1:
                v += a;
                break;
            case 2:
                v += b;
                break;
            case 3:
                // The sum is an int, so it does not wrap before halving: 200 and 100 give 150.
                v += (a + b) / 2;
                break;
            case 4:
                v += png::paeth(a, b, c);
                break;
            default:
                return false;
            }
            // Filters work modulo 256, so the cast drops the carry: 250 + 10 is stored as 4.
            out[i] = static_cast<uint8_t>(v);
        }
    }
    return true;
}

} // namespace tapestry::testing
