// Writes seed images for the image decoder fuzz targets: PNG files written by libpng (every colour
// type, depths 1 to 16, interlaced or not) into <folder>/png, GIF files with interlaced and plain
// images into <folder>/gif, and JPEG files written by libjpeg (grey, colour, CMYK, progressive,
// a tables stream followed by an abbreviated image) into <folder>/jpeg, each with its option byte.
#include "tools/images/ImageFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <string>
#include <vector>

namespace {

namespace images = tapestry::images;
using Bytes = images::Bytes;

// Makes small images in four formats and saves them in one folder per format below the root
// argument. The PNG, JPEG and JPEG XR makers fill a description with pixels and leave the encoding
// to a library writer, while the GIF is assembled here byte by byte. main picks the combinations
// and numbers the files from 0 again in each format. Pixel values depend on position alone, so the
// input images are the same in every run.
void save(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes makePng(int width, int height, int colourType, int depth, bool interlaced)
{
    images::PngFile spec;
    spec.width = width;
    spec.height = height;
    spec.colourType = colourType;
    spec.depth = depth;
    spec.interlaced = interlaced;
    spec.gamma = 0.45455;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        // Depth 2 gives 4 entries, and depth 8 gives 16 instead of 256, which keeps i * 16 within
        // a byte.
        for (int i = 0; i < (1 << std::min(depth, 4)); ++i)
            spec.palette.insert(spec.palette.end(), { uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 7) });
        // Only the first two entries get an alpha; palette entries past the end of the list are
        // opaque.
        spec.paletteAlpha = { 0, 128 };
    }
    int channels = colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
        : colourType == PNG_COLOR_TYPE_RGB                ? 3
        : colourType == PNG_COLOR_TYPE_GRAY_ALPHA         ? 2
                                                          : 1;
    // Rows are rounded up to whole bytes: 13 grey pixels of depth 1 take (13 + 7) / 8 = 2 bytes,
    // and 13 RGBA pixels of depth 16 take 104.
    size_t rowBytes = (static_cast<size_t>(width) * channels * depth + 7) / 8;
    for (int y = 0; y < height; ++y) {
        for (size_t x = 0; x < rowBytes; ++x) {
            auto sample = static_cast<uint8_t>(x * 13 + y * 7);
            // With depth 8 a sample is a whole palette index and is cut to the 16 entries there
            // are. With depth 2 any two bits already name one of the 4 entries.
            spec.rows.push_back(colourType == PNG_COLOR_TYPE_PALETTE && depth == 8 ? sample & 15 : sample);
        }
    }
    return images::writePng(spec);
}

// A part of 0 gives a whole file, 1 the tables alone and 2 an image without its tables. A
// component count other than 1 or 4 is taken as RGB, so the row size below is right only for 1, 3
// and 4.
Bytes makeJpeg(int width, int height, int components, bool progressive, int part)
{
    images::JpegFile spec;
    spec.width = width;
    spec.height = height;
    spec.input = components == 1 ? images::JpegFile::kGrey
        : components == 4        ? images::JpegFile::kCmyk
                                 : images::JpegFile::kRgb;
    spec.quality = 75;
    spec.progressive = progressive;
    spec.tablesOnly = part == 1;
    spec.abbreviated = part == 2;
    spec.app14 = { 'L', 'u', 'm', 'e', 'n', 0, 0, 1, 0 };
    size_t rowBytes = static_cast<size_t>(width) * components;
    for (int y = 0; y < height; ++y) {
        for (size_t x = 0; x < rowBytes; ++x)
            spec.pixels.push_back(static_cast<uint8_t>((x * 5) ^ (y * 3)));
    }
    return images::writeJpeg(spec);
}

Bytes makeGif(int width, int height, bool interlaced, bool transparent)
{
    // The flags 0x83 announce a global palette of 2 to the power 3 + 1 = 16 colours, which is what
    // the loop below must write.
    Bytes file = { 'G', 'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8), uint8_t(height),
        uint8_t(height >> 8), 0x83, 0, 0 };
    for (int i = 0; i < 16; ++i)
        file.insert(file.end(), { uint8_t(i * 16), uint8_t(i * 8), uint8_t(255 - i * 16) });
    // Makes colour 5 transparent. The extension applies to the image that follows, so it has to
    // come before the image descriptor.
    if (transparent)
        file.insert(file.end(), { 0x21, 0xf9, 4, 1, 0, 0, 5, 0 });
    file.insert(file.end(), { 0x21, 0xfe, 3, 'f', 'o', 'o', 0 });
    file.insert(file.end(),
        { 0x2c, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
            uint8_t(interlaced ? 0x40 : 0) });
    // Literal codes of minimum size 4, a clear code every 14 of them.
    Bytes packed;
    uint32_t accumulator = 0;
    int bits = 0;
    // Packs five-bit codes from the low bit up. The first code leaves 5 bits waiting; the second
    // fills the byte with its low 3 bits and leaves 2. At most 7 bits wait between calls, so the
    // accumulator can't overflow.
    auto emit = [&](int code) {
        accumulator |= static_cast<uint32_t>(code) << bits;
        bits += 5;
        while (bits >= 8) {
            packed.push_back(static_cast<uint8_t>(accumulator));
            accumulator >>= 8;
            bits -= 8;
        }
    };
    // Values 0 to 15 are colours, 16 is the clear code and 17 the end code. The stream opens with
    // a clear.
    emit(16);
    int run = 0;
    for (int i = 0; i < width * height; ++i) {
        // A decoder adds a table entry for each literal after the first, from 18 on, so 14
        // literals fill it up to 30. A fifteenth would fill 31 and widen the codes to six bits,
        // which emit doesn't write.
        if (run == 14) {
            emit(16);
            run = 0;
        }
        // As 7 and 16 share no factor, any 16 pixels in a row use all 16 colours.
        emit((i * 7) & 15);
        ++run;
    }
    emit(17);
    // Writes the last, partly filled byte, whose upper bits are zero.
    if (bits)
        packed.push_back(static_cast<uint8_t>(accumulator));
    file.push_back(4);
    // A sub-block's length is one byte, hence the pieces of 255. An 11 by 10 image takes 110
    // literals, 8 clears and an end code: 595 bits, or 75 bytes, so one piece is enough.
    for (size_t at = 0; at < packed.size(); at += 255) {
        size_t n = std::min<size_t>(255, packed.size() - at);
        file.push_back(static_cast<uint8_t>(n));
        file.insert(file.end(), packed.begin() + static_cast<long>(at), packed.begin() + static_cast<long>(at + n));
    }
    // An empty sub-block ends the image data, and 0x3b ends the file.
    file.insert(file.end(), { 0, 0x3b });
    return file;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: image_fuzz_seeds <folder>\n");
        return 2;
    }
    std::filesystem::path root(argv[1]);
    for (const char* kind : { "png", "gif", "jpeg", "jpegxr" })
        std::filesystem::create_directories(root / kind);

    int n = 0;
    const int pngKinds[][2] = { { PNG_COLOR_TYPE_GRAY, 1 }, { PNG_COLOR_TYPE_GRAY, 2 }, { PNG_COLOR_TYPE_GRAY, 4 },
        { PNG_COLOR_TYPE_GRAY, 16 }, { PNG_COLOR_TYPE_PALETTE, 2 }, { PNG_COLOR_TYPE_PALETTE, 8 },
        { PNG_COLOR_TYPE_RGB, 8 }, { PNG_COLOR_TYPE_RGB, 16 }, { PNG_COLOR_TYPE_GRAY_ALPHA, 8 },
        { PNG_COLOR_TYPE_RGB_ALPHA, 8 }, { PNG_COLOR_TYPE_RGB_ALPHA, 16 } };
    // Eleven kinds, each plain and interlaced, give seed0 to seed21. A width of 13 leaves the last
    // byte of a low-depth row partly used.
    for (const auto& kind : pngKinds) {
        for (bool interlaced : { false, true })
            save(root / "png" / ("seed" + std::to_string(n++) + ".png"), makePng(13, 9, kind[0], kind[1], interlaced));
    }

    n = 0;
    for (bool interlaced : { false, true }) {
        for (bool transparent : { false, true })
            save(root / "gif" / ("seed" + std::to_string(n++) + ".gif"), makeGif(11, 10, interlaced, transparent));
    }

    n = 0;
    for (int components : { 1, 3, 4 }) {
        for (bool progressive : { false, true }) {
            // The option byte is read before n is raised in the file name, so it equals the file's
            // number, 0 to 5.
            Bytes seed = { static_cast<uint8_t>(n & 7) };
            Bytes jpeg = makeJpeg(24, 17, components, progressive, 0);
            seed.insert(seed.end(), jpeg.begin(), jpeg.end());
            save(root / "jpeg" / ("seed" + std::to_string(n++) + ".bin"), seed);
        }
    }
    // A tables stream and an abbreviated image of equal length halves are not guaranteed; pad the
    // shorter half so that the split falls between them.
    Bytes tables = makeJpeg(8, 8, 3, false, 1);
    Bytes image = makeJpeg(16, 16, 3, false, 2);
    while (tables.size() < image.size())
        tables.push_back(0);
    while (image.size() < tables.size())
        image.push_back(0);
    // No length or separator stands between the halves, so a reader can find the split only
    // because both are equally long.
    Bytes seed = { 0x10 };
    seed.insert(seed.end(), tables.begin(), tables.end());
    seed.insert(seed.end(), image.begin(), image.end());
    save(root / "jpeg" / "tables.bin", seed);

    // JPEG XR files written by jxrlib: opaque and with alpha, one of whole macroblocks.
    n = 0;
    for (bool alpha : { false, true }) {
        // A macroblock is 16 pixels wide, so 16 fills one exactly and 21 leaves a partly filled
        // second one.
        for (int32_t width : { 16, 21 }) {
            images::JpegXrFile jxr;
            jxr.width = width;
            jxr.height = 13;
            jxr.alpha = alpha;
            for (int32_t i = 0; i < width * 13 * (alpha ? 4 : 3); ++i)
                jxr.pixels.push_back(static_cast<uint8_t>(i * 37));
            save(root / "jpegxr" / ("seed" + std::to_string(n++) + ".jxr"), images::writeJpegXr(jxr));
        }
    }
    return 0;
}
