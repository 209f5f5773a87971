// Writes seed images for the image decoder fuzz targets: PNG files written by libpng (every colour
// type, depths 1 to 16, interlaced or not) into <folder>/png, GIF files with interlaced and plain
// images into <folder>/gif, and JPEG files written by libjpeg (grey, colour, CMYK, progressive,
// a tables stream followed by an abbreviated image) into <folder>/jpeg, each with its option byte.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <jpeglib.h>
#include <png.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void save(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct PngMemory {
    Bytes bytes;
};

void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* memory = static_cast<PngMemory*>(png_get_io_ptr(png));
    memory->bytes.insert(memory->bytes.end(), data, data + length);
}

void pngFlush(png_structp) { }

Bytes makePng(int width, int height, int colourType, int depth, bool interlaced)
{
    PngMemory memory;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &memory, pngWrite, pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, colourType,
        interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[16];
        for (int i = 0; i < 16; ++i)
            palette[i] = { png_byte(i * 16), png_byte(255 - i * 16), png_byte(i * 7) };
        png_set_PLTE(png, info, palette, 1 << std::min(depth, 4));
        png_byte alpha[2] = { 0, 128 };
        png_set_tRNS(png, info, alpha, 2, nullptr);
    }
    png_set_gAMA(png, info, 0.45455);
    png_write_info(png, info);
    int channels = colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : colourType == PNG_COLOR_TYPE_RGB ? 3
        : colourType == PNG_COLOR_TYPE_GRAY_ALPHA                                                 ? 2
                                                                                                  : 1;
    size_t rowBytes = (static_cast<size_t>(width) * channels * depth + 7) / 8;
    std::vector<Bytes> rows(static_cast<size_t>(height), Bytes(rowBytes));
    std::vector<png_bytep> pointers;
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rowBytes; ++x)
            rows[y][x] = static_cast<uint8_t>(x * 13 + y * 7);
        if (colourType == PNG_COLOR_TYPE_PALETTE && depth == 8) {
            for (auto& b : rows[y])
                b &= 15;
        }
        pointers.push_back(rows[y].data());
    }
    png_set_rows(png, info, pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return memory.bytes;
}

Bytes makeJpeg(int width, int height, int components, bool progressive, int part)
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr errors {};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    if (part == 1) {
        jpeg_write_tables(&cinfo);
    } else {
        if (part == 2)
            jpeg_suppress_tables(&cinfo, TRUE);
        jpeg_start_compress(&cinfo, part == 2 ? FALSE : TRUE);
        static const JOCTET segment[9] = { 'L', 'u', 'm', 'e', 'n', 0, 0, 1, 0 };
        jpeg_write_marker(&cinfo, JPEG_APP0 + 14, segment, 9);
        Bytes row(static_cast<size_t>(width) * components);
        for (int y = 0; y < height; ++y) {
            for (size_t x = 0; x < row.size(); ++x)
                row[x] = static_cast<uint8_t>((x * 5) ^ (y * 3));
            JSAMPROW pointer = row.data();
            jpeg_write_scanlines(&cinfo, &pointer, 1);
        }
        jpeg_finish_compress(&cinfo);
    }
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

Bytes makeGif(int width, int height, bool interlaced, bool transparent)
{
    Bytes file = { 'G', 'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8), uint8_t(height),
        uint8_t(height >> 8), 0x83, 0, 0 };
    for (int i = 0; i < 16; ++i)
        file.insert(file.end(), { uint8_t(i * 16), uint8_t(i * 8), uint8_t(255 - i * 16) });
    if (transparent)
        file.insert(file.end(), { 0x21, 0xf9, 4, 1, 0, 0, 5, 0 });
    file.insert(file.end(), { 0x21, 0xfe, 3, 'f', 'o', 'o', 0 });
    file.insert(file.end(), { 0x2c, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                                uint8_t(height >> 8), uint8_t(interlaced ? 0x40 : 0) });
    // Literal codes of minimum size 4, a clear code every 14 of them.
    Bytes packed;
    uint32_t accumulator = 0;
    int bits = 0;
    auto emit = [&](int code) {
        accumulator |= static_cast<uint32_t>(code) << bits;
        bits += 5;
        while (bits >= 8) {
            packed.push_back(static_cast<uint8_t>(accumulator));
            accumulator >>= 8;
            bits -= 8;
        }
    };
    emit(16);
    int run = 0;
    for (int i = 0; i < width * height; ++i) {
        if (run == 14) {
            emit(16);
            run = 0;
        }
        emit((i * 7) & 15);
        ++run;
    }
    emit(17);
    if (bits)
        packed.push_back(static_cast<uint8_t>(accumulator));
    file.push_back(4);
    for (size_t at = 0; at < packed.size(); at += 255) {
        size_t n = std::min<size_t>(255, packed.size() - at);
        file.push_back(static_cast<uint8_t>(n));
        file.insert(file.end(), packed.begin() + static_cast<long>(at), packed.begin() + static_cast<long>(at + n));
    }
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
    for (const char* kind : { "png", "gif", "jpeg" })
        std::filesystem::create_directories(root / kind);

    int n = 0;
    const int pngKinds[][2] = { { PNG_COLOR_TYPE_GRAY, 1 }, { PNG_COLOR_TYPE_GRAY, 2 }, { PNG_COLOR_TYPE_GRAY, 4 },
        { PNG_COLOR_TYPE_GRAY, 16 }, { PNG_COLOR_TYPE_PALETTE, 2 }, { PNG_COLOR_TYPE_PALETTE, 8 },
        { PNG_COLOR_TYPE_RGB, 8 }, { PNG_COLOR_TYPE_RGB, 16 }, { PNG_COLOR_TYPE_GRAY_ALPHA, 8 },
        { PNG_COLOR_TYPE_RGB_ALPHA, 8 }, { PNG_COLOR_TYPE_RGB_ALPHA, 16 } };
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
    Bytes seed = { 0x10 };
    seed.insert(seed.end(), tables.begin(), tables.end());
    seed.insert(seed.end(), image.begin(), image.end());
    save(root / "jpeg" / "tables.bin", seed);
    return 0;
}
