// The image codecs beside the libraries people use for the same formats: decoding 1024 x 768 PNG and
// JPEG files (a photograph-like image and a flat one of few colours) with our PNG decoder and JPEG
// driver and with libpng and libjpeg called directly; encoding the same images with our PNG writer
// and libpng's writer at the same compression level (fast: level 1 unfiltered; small: level 9 with
// per-row filters). JPEG XR: our decoder, which runs jxrlib in a helper process (one for the header
// read and one for the decode), beside jxrlib called in process, on the 1024 x 768 photograph and on a
// 16 x 16 image where starting the helper is nearly all of the cost.
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/TagReader.h"
#include "runtime/movie/TagReaderJpegSource.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/codecs/JpegDecoder.h"
#include "runtime/render/codecs/JpegXrDecoder.h"
#include "runtime/render/codecs/PngDecoder.h"
#include "runtime/render/codecs/PngWriter.h"
#include "tests/support/MemoryPngStream.h"
#include "tools/images/ImageFiles.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include <string>
#include <vector>

extern "C" {
#include <JXRGlue.h>
}

namespace tapestry {
namespace {

using Bytes = std::vector<uint8_t>;

// Times image decoders and encoders in pairs, ours and a library's, on identical input. The inputs
// come from one Fixtures object, built on first use and then shared, so its cost falls outside the
// timed loops. The first benchmark argument picks the picture, or the size for JPEG XR; the
// encoders take a second one for the compression setting. After its loop a benchmark sets a label
// and a byte rate counted in uncompressed 32-bit pixels, which keeps the rates comparable between
// files of different compressed sizes.
constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;

// Native words 0xFFRRGGBB. The photograph: smooth light over overlapping discs with film grain; the
// flat image: a few solid panels and bands.
std::vector<uint32_t> makeImage(bool photographic)
{
    std::vector<uint32_t> words(static_cast<size_t>(kWidth) * kHeight);
    // The fixed seed makes repeated calls return the same words; Fixtures relies on this when it
    // builds the photograph afresh for its JPEG XR files.
    uint32_t seed = 99;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            uint32_t r, g, b;
            if (photographic) {
                double u = x / double(kWidth), v = y / double(kHeight);
                double light = 0.5 + 0.5 * std::sin(6 * u + 3 * v) * std::cos(4 * v - 2 * u);
                // The distance is taken in coordinates that run from 0 to 1 on both axes, so the
                // shape is an ellipse on screen, with half-axes of 0.25 * 1024 = 256 and 0.25 *
                // 768 = 192 pixels.
                double disc = std::hypot(u - 0.4, v - 0.5) < 0.25 ? 0.3 : 0;
                // Unsigned arithmetic wraps modulo 2^32, which this generator depends on; a signed
                // seed would overflow. The grain is taken from bits 16 to 19 because the low bits
                // of such a generator repeat after short periods.
                seed = seed * 1103515245 + 12345;
                double grain = ((seed >> 16) & 15) / 255.0;
                // Clamping has to precede the packing below: red can reach 255 * (0.2 + 0.6 + 0.3
                // + 15 / 255), about 295, and would spill into the alpha bits. At pixel (0, 0)
                // light is 0.5 and disc and grain are 0, so the channels come to 127, 25 and 76
                // and the word is 0xFF7F194C.
                r = static_cast<uint32_t>(std::clamp(255 * (0.2 + 0.6 * light + disc + grain), 0.0, 255.0));
                g = static_cast<uint32_t>(std::clamp(255 * (0.1 + 0.5 * light * u + grain), 0.0, 255.0));
                b = static_cast<uint32_t>(std::clamp(255 * (0.3 + 0.4 * v - disc + grain), 0.0, 255.0));
            } else {
                // Four columns by four rows give panels 0 to 15. Pixel (600, 400) lies in panel 2
                // + 4 * 2 = 10, so red is 160, green is 8 * 20 = 160 and blue is 40.
                int32_t panel = (x / 256) + 4 * (y / 192);
                r = panel * 16 & 0xff;
                // There are 16 bands, and the mask wraps the upper ones: band 13 gives 260, which
                // becomes 4.
                g = (y / 48) * 20 & 0xff;
                b = x < 512 ? 200 : 40;
            }
            words[static_cast<size_t>(y) * kWidth + x] = 0xff000000 | r << 16 | g << 8 | b;
        }
    }
    return words;
}

// libpng's writer over native 32-bit rows, written as RGB at a level, with or without row filters.
images::PngFile pngOf(const std::vector<uint32_t>& words, int32_t level, bool filtered)
{
    images::PngFile spec;
    spec.width = kWidth;
    spec.height = kHeight;
    // Leaving the alpha channel out of the file loses nothing, since makeImage sets alpha to 255
    // throughout.
    spec.colourType = PNG_COLOR_TYPE_RGB;
    spec.level = level;
    spec.filtered = filtered;
    // On a little-endian machine the word 0xAARRGGBB lies in memory as B, G, R, A, which is why
    // the words can be copied below without reordering.
    spec.fromBgra = true;
    spec.rows.resize(words.size() * 4);
    std::memcpy(spec.rows.data(), words.data(), spec.rows.size());
    return spec;
}

// A lossless JPEG XR file of the picture's top-left width x height pixels (B, G, R).
Bytes jpegXrOf(const std::vector<uint32_t>& words, int32_t width, int32_t height)
{
    images::JpegXrFile spec;
    spec.width = width;
    spec.height = height;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The row step is the full picture's kWidth even for a crop, so width and height may
            // be smaller than the picture but must not exceed it.
            uint32_t word = words[static_cast<size_t>(y) * kWidth + x];
            spec.pixels.insert(spec.pixels.end(),
                { static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16) });
        }
    }
    return images::writeJpegXr(spec);
}

// Index 0 is the photograph and index 1 the flat image in the first three arrays, matching
// kindName. In jpegXr the index picks the size instead, matching jpegXrName and jpegXrPixels.
struct Fixtures {
    std::vector<uint32_t> pictures[2];
    Bytes png[2];
    Bytes jpeg[2];
    // The photograph whole and its 16 x 16 corner.
    Bytes jpegXr[2];
    Fixtures()
    {
        jpegXr[0] = jpegXrOf(makeImage(true), kWidth, kHeight);
        jpegXr[1] = jpegXrOf(makeImage(true), 16, 16);
        for (int i = 0; i < 2; ++i) {
            pictures[i] = makeImage(i == 0);
            // The decoding input uses level 6 with row filters, a setting of its own, apart from
            // the levels 1 and 9 that the encoding benchmarks compare.
            png[i] = images::writePng(pngOf(pictures[i], 6, true));
            images::JpegFile jpegSpec;
            jpegSpec.width = kWidth;
            jpegSpec.height = kHeight;
            jpegSpec.input = images::JpegFile::kBgra;
            jpegSpec.quality = 85;
            // Four bytes per picture word; the buffer needs its full size before the memcpy writes
            // into it.
            jpegSpec.pixels.resize(pictures[i].size() * 4);
            std::memcpy(jpegSpec.pixels.data(), pictures[i].data(), jpegSpec.pixels.size());
            jpeg[i] = images::writeJpeg(jpegSpec);
        }
    }
};

const Fixtures& fixtures()
{
    // A function-local static is built once, on the first call. The benchmarks call this ahead of
    // their loops, and the references they take into the object stay valid until the program ends.
    static const Fixtures made;
    return made;
}

const char* kindName(int64_t kind) { return kind == 0 ? "photographic" : "flat"; }

void BM_PngDecodeOurs(benchmark::State& state)
{
    const Bytes& file = fixtures().png[state.range(0)];
    if (const char* folder = std::getenv("TAPESTRY_SCENE_DUMP")) {
        // With TAPESTRY_SCENE_DUMP set to a folder, the decoded pixels are written there first
        // (Png<kind>.raw, rows of 32-bit words), so that a change can be checked to leave every
        // pixel as it was.
        BitmapBits bits;
        // Decoding goes in two steps, and the && below runs decode only after the header has been
        // read. The pixels are then reached between lockBits and unlockBits.
        PngDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &bits, DecodeLimits {});
        if (decoder.readHeader() && decoder.decode()) {
            bits.lockBits(0);
            std::string path = std::string(folder) + "/Png" + std::to_string(state.range(0)) + ".raw";
            FILE* out = bits.getPixels() ? std::fopen(path.c_str(), "wb") : nullptr;
            if (out) {
                // Rows are written one at a time because rowBytes may be larger than width * 4;
                // the file then holds pixels only, without row padding. The 64-bit product keeps
                // the offset of a late row from overflowing.
                for (int32_t y = 0; y < bits.getHeight(); ++y)
                    std::fwrite(bits.getPixels() + int64_t { y } * bits.rowBytes(), 4,
                        static_cast<size_t>(bits.getWidth()), out);
                std::fclose(out);
            }
            bits.unlockBits();
        }
    }
    for (auto _ : state) {
        // A fresh bitmap and decoder are made in each iteration, so their set-up and storage are
        // part of the measured time.
        BitmapBits bits;
        PngDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &bits, DecodeLimits {});
        if (!decoder.readHeader() || !decoder.decode())
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(bits.hasBits());
    }
    state.SetLabel(kindName(state.range(0)));
    // One pass counts 1024 * 768 * 4 = 3,145,728 bytes. The cast to 64 bits comes first because a
    // 32-bit product would overflow from 683 iterations on.
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

void BM_PngDecodeLibpng(benchmark::State& state)
{
    const Bytes& file = fixtures().png[state.range(0)];
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        png_image image {};
        // The version must be set before the read begins, as libpng checks it; the rest of the
        // structure starts at zero.
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, file.data(), file.size());
        // Reading the header stores the file's own format here, so the wanted one is set after it
        // and before the pixels are read. A row stride of 0 below means tightly packed rows, which
        // is how the vector is laid out.
        image.format = PNG_FORMAT_BGRA;
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(kindName(state.range(0)));
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

void BM_JpegDecodeOurs(benchmark::State& state)
{
    const Bytes& file = fixtures().jpeg[state.range(0)];
    for (auto _ : state) {
        // The reader feeds the source and the source feeds the decoder, so they are declared in
        // that order and destroyed in the reverse one.
        TagReader reader;
        reader.attach(file.data(), 0, static_cast<int32_t>(file.size()));
        TagReaderJpegSource source(reader);
        JpegDecoder decoder;
        BitmapBits bits;
        if (!decoder.open(&source) || !decoder.decode(&bits, nullptr, 0, 1))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(bits.hasBits());
    }
    state.SetLabel(kindName(state.range(0)));
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

void BM_JpegDecodeLibjpeg(benchmark::State& state)
{
    const Bytes& file = fixtures().jpeg[state.range(0)];
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        jpeg_decompress_struct cinfo {};
        jpeg_error_mgr errors {};
        // The error manager has to be in place before the decompressor is created. The standard
        // one ends the process on a fatal error, so the calls below return no failure to test.
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), file.size());
        jpeg_read_header(&cinfo, TRUE);
        // jpeg_read_header picks a default output format and jpeg_start_decompress fixes it, so
        // the choice belongs between the two. This libjpeg-turbo format writes four bytes per
        // pixel, filling one word of the vector.
        cinfo.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&cinfo);
        // The library advances output_scanline itself; the target row is worked out from it on
        // each turn. All rows must be read before jpeg_finish_decompress.
        while (cinfo.output_scanline < cinfo.output_height) {
            auto* row = reinterpret_cast<JSAMPROW>(pixels.data() + static_cast<size_t>(cinfo.output_scanline) * kWidth);
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(kindName(state.range(0)));
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

int64_t jpegXrPixels(int64_t which) { return which == 0 ? int64_t { kWidth } * kHeight : 16 * 16; }

const char* jpegXrName(int64_t which) { return which == 0 ? "1024x768" : "16x16"; }

void BM_JpegXrDecodeOurs(benchmark::State& state)
{
    const Bytes& file = fixtures().jpegXr[state.range(0)];
    for (auto _ : state) {
        BitmapBits bits;
        JpegXrDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &bits, DecodeLimits {});
        if (!decoder.readHeader() || !decoder.decode())
            state.SkipWithError("decode failed (is tapestry-jxr-helper beside the program?)");
        benchmark::DoNotOptimize(bits.hasBits());
    }
    state.SetLabel(jpegXrName(state.range(0)));
    state.SetBytesProcessed(int64_t(state.iterations()) * jpegXrPixels(state.range(0)) * 4);
}

void BM_JpegXrDecodeJxrlib(benchmark::State& state)
{
    const Bytes& file = fixtures().jpegXr[state.range(0)];
    int32_t width = state.range(0) == 0 ? kWidth : 16;
    int32_t height = state.range(0) == 0 ? kHeight : 16;
    // Whole macroblocks of 3-byte pixels.
    int32_t stride = (width + 15) / 16 * 16 * 3;
    // The buffer is rounded up to whole 16 x 16 blocks. Both sizes in use are already multiples of
    // 16, so 1024 x 768 takes 3072 * 768 bytes and 16 x 16 takes 48 * 16 = 768.
    Bytes pixels(static_cast<size_t>(stride) * static_cast<size_t>((height + 15) / 16 * 16));
    for (auto _ : state) {
        WMPStream* stream = nullptr;
        PKImageDecode* decoder = nullptr;
        PKRect rect = { 0, 0, width, height };
        // The steps run in order and stop at the first negative result. The decoder pointer starts
        // as null, so the release below can tell whether there is a decoder to release; that
        // release comes before the stream it reads from is closed.
        if (CreateWS_Memory(&stream, const_cast<uint8_t*>(file.data()), file.size()) < 0
            || PKImageDecode_Create_WMP(&decoder) < 0 || decoder->Initialize(decoder, stream) < 0
            || decoder->Copy(decoder, &rect, pixels.data(), static_cast<U32>(stride)) < 0)
            state.SkipWithError("decode failed");
        if (decoder)
            decoder->Release(&decoder);
        CloseWS_Memory(&stream);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(jpegXrName(state.range(0)));
    // Four bytes per pixel are counted although jxrlib writes three here, so that the rate
    // compares directly with our decoder's.
    state.SetBytesProcessed(int64_t(state.iterations()) * jpegXrPixels(state.range(0)) * 4);
}

using CountingStream = tapestry::testing::MemoryPngStream;

// range(0): image kind; range(1): 1 fast, 0 small.
void BM_PngEncodeOurs(benchmark::State& state)
{
    const std::vector<uint32_t>& words = fixtures().pictures[state.range(0)];
    PixelBuffer buffer(kWidth, kHeight, PixelBuffer::kARGB32);
    for (int32_t y = 0; y < kHeight; ++y)
        std::memcpy(buffer.row(y), words.data() + static_cast<size_t>(y) * kWidth, kWidth * 4);
    SRECT rect { 0, kWidth, 0, kHeight };
    size_t size = 0;
    for (auto _ : state) {
        CountingStream out;
        // Three bytes per pixel are reserved up front, 2,359,296 in all, so that output up to that
        // size does not reallocate while it is being timed.
        out.data.reserve(words.size() * 3);
        if (PngWriter::encode(&buffer, &rect, &out, state.range(1) != 0) != 1)
            state.SkipWithError("encode failed");
        size = out.data.size();
    }
    state.SetLabel(std::string(kindName(state.range(0))) + (state.range(1) ? " fast" : " small"));
    // A plain counter, not a rate: the size of the last file written, to weigh the time against
    // the compression reached.
    state.counters["file_bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

void BM_PngEncodeLibpng(benchmark::State& state)
{
    bool fast = state.range(1) != 0;
    // The source rows are prepared once outside the loop, which times only writePng. The fast
    // setting is level 1 without filters, the small one level 9 with them.
    images::PngFile spec = pngOf(fixtures().pictures[state.range(0)], fast ? 1 : 9, !fast);
    size_t size = 0;
    for (auto _ : state)
        size = images::writePng(spec).size();
    state.SetLabel(std::string(kindName(state.range(0))) + (fast ? " fast" : " small"));
    state.counters["file_bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

BENCHMARK(BM_PngDecodeOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeLibpng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecodeOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecodeLibjpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegXrDecodeOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegXrDecodeJxrlib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The product gives four runs: each picture with the fast setting (1), then with the small one
// (0).
BENCHMARK(BM_PngEncodeOurs)->ArgsProduct({ { 0, 1 }, { 1, 0 } })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncodeLibpng)->ArgsProduct({ { 0, 1 }, { 1, 0 } })->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
