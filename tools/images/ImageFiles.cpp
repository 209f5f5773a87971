/*
 * Encodes JPEG and PNG images into byte vectors and decodes PNG to RGBA, without touching the file
 * system. The JPEG writer and the first PNG writer drive the libraries step by step, because their
 * specs select variants such as separate tables, palettes or interlacing. The RGBA pair uses
 * libpng's simplified interface instead. The PNG writers report failure with an empty result, the
 * reader with false.
 */
#include "tools/images/ImageFiles.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <png.h>

namespace tapestry::images {

namespace {

void appendPng(png_structp png, png_bytep data, png_size_t length)
{
    // The pointer is the output vector that writePng registers with png_set_write_fn.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Nothing is buffered here, but the callback must exist: given null, libpng falls back to a flush
// that treats the output pointer as a stdio FILE.
void flushPng(png_structp) { }

int32_t channelsOf(int32_t colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    // Grey and palette images both store one sample per pixel.
    default:
        return 1;
    }
}

} // namespace

Bytes writeJpeg(const JpegFile& spec)
{
    // Both tables are indexed by JpegFile::Input, so their order must follow the enum.
    static constexpr int32_t kComponents[] = { 1, 3, 4, 4 };
    static constexpr J_COLOR_SPACE kSpaces[] = { JCS_GRAYSCALE, JCS_RGB, JCS_CMYK, JCS_EXT_BGRA };
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr errors {};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the memory itself and replaces it as the output grows.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    int32_t components = kComponents[spec.input];
    cinfo.image_width = static_cast<JDIMENSION>(spec.width);
    cinfo.image_height = static_cast<JDIMENSION>(spec.height);
    cinfo.input_components = components;
    cinfo.in_color_space = kSpaces[spec.input];
    // The defaults depend on the input colour space and overwrite earlier settings, so quality and
    // progression come after this call.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    if (spec.progressive)
        jpeg_simple_progression(&cinfo);
    if (spec.tablesOnly) {
        jpeg_write_tables(&cinfo);
    } else {
        if (spec.abbreviated)
            jpeg_suppress_tables(&cinfo, TRUE);
        // FALSE keeps the tables marked as already sent; TRUE would mark them for writing again
        // and undo the suppression.
        jpeg_start_compress(&cinfo, spec.abbreviated ? FALSE : TRUE);
        // Extra markers are accepted only between the start of compression and the first scanline.
        if (!spec.app14.empty())
            jpeg_write_marker(&cinfo, JPEG_APP0 + 14, spec.app14.data(), static_cast<unsigned>(spec.app14.size()));
        size_t rowBytes = static_cast<size_t>(spec.width) * components;
        for (int32_t y = 0; y < spec.height; ++y) {
            // Rows are packed without padding: 8 RGB pixels take 24 bytes, so row 2 starts at byte
            // 48. The cast only satisfies libjpeg's non-const row type.
            auto* row = const_cast<JSAMPLE*>(spec.pixels.data() + rowBytes * y);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
    }
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    // Destroying the compressor does not release the memory destination's buffer, which came from
    // malloc.
    std::free(buffer);
    return out;
}

Bytes writePng(const PngFile& spec)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A libpng error in the calls below jumps back here, and whatever was already appended is
    // dropped.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendPng, flushPng);
    if (spec.level >= 0)
        png_set_compression_level(png, spec.level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, spec.filtered ? PNG_ALL_FILTERS : PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height), spec.depth,
        spec.colourType, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) {
        std::vector<png_color> entries;
        // Only whole triples count: 7 bytes give 2 entries.
        for (size_t i = 0; i + 2 < spec.palette.size(); i += 3)
            entries.push_back({ spec.palette[i], spec.palette[i + 1], spec.palette[i + 2] });
        png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
    }
    if (!spec.paletteAlpha.empty())
        png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
    if (spec.gamma > 0)
        png_set_gAMA(png, info, spec.gamma);
    png_write_info(png, info);
    size_t rowBytes;
    // These transforms follow png_write_info because writing the header sets up the row layout
    // they modify. For RGB output the filler setting makes libpng skip the fourth byte of each
    // pixel.
    if (spec.fromBgra) {
        png_set_bgr(png);
        if (spec.colourType == PNG_COLOR_TYPE_RGB)
            png_set_filler(png, 0, PNG_FILLER_AFTER);
        rowBytes = static_cast<size_t>(spec.width) * 4;
    } else {
        // Rounds a row up to whole bytes: 10 one-bit grey pixels are 10 bits, (10 + 7) / 8 = 2
        // bytes.
        rowBytes = (static_cast<size_t>(spec.width) * channelsOf(spec.colourType) * spec.depth + 7) / 8;
    }
    int passes = spec.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass) {
        // Every pass is given all the full-width rows; libpng picks out the pixels that belong to
        // the pass.
        for (int32_t y = 0; y < spec.height; ++y)
            png_write_row(png, spec.rows.data() + rowBytes * y);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes writeRgbaPng(const Rgba& image, bool alpha)
{
    png_image info {};
    info.version = PNG_IMAGE_VERSION;
    info.width = static_cast<png_uint_32>(image.width);
    info.height = static_cast<png_uint_32>(image.height);
    info.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    Bytes source = image.pixels;
    if (!alpha) {
        source.clear();
        for (size_t i = 0; i < image.pixels.size(); i += 4)
            source.insert(source.end(), image.pixels.begin() + static_cast<long>(i),
                image.pixels.begin() + static_cast<long>(i + 3));
    }
    png_alloc_size_t size = 0;
    // A null buffer only asks for the encoded size; the second call does the writing.
    png_image_write_to_memory(&info, nullptr, &size, 0, source.data(), 0, nullptr);
    Bytes out(size);
    if (!png_image_write_to_memory(&info, out.data(), &size, 0, source.data(), 0, nullptr))
        return {};
    out.resize(size);
    return out;
}

bool readPng(const Bytes& file, Rgba& image)
{
    png_image info {};
    info.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&info, file.data(), file.size()))
        return false;
    info.format = PNG_FORMAT_RGBA;
    image.width = static_cast<int32_t>(info.width);
    image.height = static_cast<int32_t>(info.height);
    // The size macro depends on the format, so RGBA must be chosen first. If decoding then fails,
    // the image keeps its new dimensions and buffer.
    image.pixels.assign(PNG_IMAGE_SIZE(info), 0);
    return png_image_finish_read(&info, nullptr, image.pixels.data(), 0, nullptr) != 0;
}

} // namespace tapestry::images
