// JPEG XR files of each pixel format, made by jxrlib's command-line encoder (JxrEncApp) from TIFF
// images written here and decoded by its command-line decoder (JxrDecApp) as the reference.
#include "runtime/render/codecs/JxrImage.h"
#include "tests/runtime/render/codecs/CodecTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>

namespace tapestry {
namespace {

using namespace codectest;

void putLe(Bytes& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t getLe(const Bytes& in, size_t at, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes && at + i < in.size(); ++i)
        value |= uint32_t { in[at + i] } << (8 * i);
    return value;
}

// One-strip TIFF of samplesPerPixel samples of bitsPerSample bits (sampleFormat 1 unsigned, 2 signed,
// 3 float), photometric 2 RGB or 5 CMYK, the last sample unassociated alpha when alpha is set.
Bytes tiff(int32_t width, int32_t height, int32_t samples, int32_t bits, int32_t sampleFormat, int32_t photometric,
    bool alpha, const Bytes& data)
{
    Bytes out = { 'I', 'I', 42, 0 };
    const uint32_t ifd = static_cast<uint32_t>(8 + data.size() + (data.size() & 1));
    putLe(out, ifd, 4);
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1)
        out.push_back(0);
    const uint32_t entries = alpha ? 12 : 11;
    const uint32_t arrays = ifd + 2 + entries * 12 + 4;
    auto entry = [&out](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
        putLe(out, tag, 2);
        putLe(out, type, 2);
        putLe(out, count, 4);
        putLe(out, value, 4);
    };
    auto shorts = [&](uint32_t tag, uint32_t value, uint32_t at) {
        if (samples == 1)
            entry(tag, 3, 1, value);
        else if (samples == 2)
            entry(tag, 3, 2, value | value << 16);
        else
            entry(tag, 3, static_cast<uint32_t>(samples), at);
    };
    putLe(out, entries, 2);
    entry(256, 4, 1, static_cast<uint32_t>(width));
    entry(257, 4, 1, static_cast<uint32_t>(height));
    shorts(258, static_cast<uint32_t>(bits), arrays);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, static_cast<uint32_t>(photometric));
    entry(273, 4, 1, 8);
    entry(277, 3, 1, static_cast<uint32_t>(samples));
    entry(278, 4, 1, static_cast<uint32_t>(height));
    entry(279, 4, 1, static_cast<uint32_t>(data.size()));
    entry(284, 3, 1, 1);
    if (alpha)
        entry(338, 3, 1, 2);
    shorts(339, static_cast<uint32_t>(sampleFormat), arrays + 2 * static_cast<uint32_t>(samples));
    putLe(out, 0, 4);
    for (int32_t i = 0; i < samples; ++i)
        putLe(out, static_cast<uint32_t>(bits), 2);
    for (int32_t i = 0; i < samples; ++i)
        putLe(out, static_cast<uint32_t>(sampleFormat), 2);
    return out;
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string scratchPath(const std::string& name)
{
    return ::testing::TempDir() + "jxr-image-" + std::to_string(getpid()) + "-" + name;
}

// JxrEncApp on the TIFF with the pixel format code and options; empty when it fails.
Bytes jxrEncApp(const Bytes& tif, int code, const std::string& options)
{
    const std::string in = scratchPath("in.tif");
    const std::string out = scratchPath("out.jxr");
    writeFile(in, tif);
    std::remove(out.c_str());
    const std::string command
        = "JxrEncApp -i " + in + " -o " + out + " -c " + std::to_string(code) + " " + options + " >/dev/null 2>&1";
    Bytes file = std::system(command.c_str()) == 0 ? readFile(out) : Bytes {};
    std::remove(in.c_str());
    std::remove(out.c_str());
    return file;
}

// Runs JxrDecApp on the file into the output file's kind with the pixel format code; its bytes.
Bytes runJxrDecApp(const Bytes& file, int code, const std::string& extension)
{
    const std::string in = scratchPath("ref.jxr");
    const std::string out = scratchPath("ref" + extension);
    writeFile(in, file);
    std::remove(out.c_str());
    const std::string command
        = "JxrDecApp -i " + in + " -o " + out + " -c " + std::to_string(code) + " >/dev/null 2>&1";
    Bytes decoded = std::system(command.c_str()) == 0 ? readFile(out) : Bytes {};
    std::remove(in.c_str());
    std::remove(out.c_str());
    return decoded;
}

// JxrDecApp's 24bppRGB (or 8bppGray) decode into a PNM file, as red, green, blue per pixel.
std::vector<double> jxrDecAppPnm(const Bytes& file, int32_t pixels, bool grey)
{
    Bytes decoded = runJxrDecApp(file, grey ? 2 : 9, ".pnm");
    // "P6\n<w> <h>\n255\n" (P5 for grey).
    size_t at = 0;
    for (int lines = 0; lines < 3 && at < decoded.size(); ++at)
        lines += decoded[at] == '\n';
    const size_t bytes = grey ? 1 : 3;
    if (decoded.size() < at + size_t(pixels) * bytes)
        return {};
    std::vector<double> samples;
    for (size_t i = 0; i < size_t(pixels); ++i) {
        for (size_t c = 0; c < 3; ++c)
            samples.push_back(decoded[at + bytes * i + (grey ? 0 : c)]);
    }
    return samples;
}

// JxrDecApp's 16bppBGR555 or 565 decode into a BMP file (rows bottom-up, padded to 4 bytes), its
// fields widened to 8 bits by repeating their high bits, as red, green, blue per pixel.
std::vector<double> jxrDecAppBmp(const Bytes& file, int code, int32_t width, int32_t height)
{
    Bytes decoded = runJxrDecApp(file, code, ".bmp");
    const uint32_t offset = getLe(decoded, 10, 4);
    const size_t stride = (size_t(width) * 2 + 3) / 4 * 4;
    if (decoded.size() < offset + stride * size_t(height) || getLe(decoded, 18, 4) != uint32_t(width))
        return {};
    const bool is565 = code == 30;
    auto wide = [](uint32_t v, int bits) { return bits == 5 ? (v << 3) | (v >> 2) : (v << 2) | (v >> 4); };
    std::vector<double> samples;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t word = getLe(decoded, offset + size_t(height - 1 - y) * stride + size_t(x) * 2, 2);
            samples.push_back(wide(is565 ? word >> 11 : (word >> 10) & 31, 5));
            samples.push_back(is565 ? wide((word >> 5) & 63, 6) : wide((word >> 5) & 31, 5));
            samples.push_back(wide(word & 31, 5));
        }
    }
    return samples;
}

// JxrDecApp's decode in the file's own pixel format into a TIFF file: its samples, integers as
// they are and floats (half, fixed point and float samples) as values, with the sample format.
std::vector<double> jxrDecAppTiff(const Bytes& file, int code, int32_t pixels, int32_t& channels, bool& isFloat)
{
    Bytes decoded = runJxrDecApp(file, code, ".tif");
    uint32_t ifd = getLe(decoded, 4, 4);
    uint32_t strip = 0;
    uint32_t bits = 8;
    uint32_t format = 1;
    channels = 1;
    for (uint32_t i = 0; i < getLe(decoded, ifd, 2); ++i) {
        const size_t entry = ifd + 2 + 12 * i;
        const uint32_t tag = getLe(decoded, entry, 2);
        const uint32_t count = getLe(decoded, entry + 4, 4);
        uint32_t value = getLe(decoded, entry + 8, 4);
        // Arrays of shorts beyond two are stored elsewhere: their first value.
        if ((tag == 258 || tag == 339) && count > 2)
            value = getLe(decoded, value, 2);
        else if (tag == 258 || tag == 339 || tag == 277)
            value &= 0xffff;
        if (tag == 273)
            strip = value;
        else if (tag == 258)
            bits = value;
        else if (tag == 339)
            format = value;
        else if (tag == 277)
            channels = static_cast<int32_t>(value);
    }
    const size_t count = size_t(pixels) * size_t(channels);
    if (strip == 0 || decoded.size() < strip + count * bits / 8)
        return {};
    isFloat = format != 1;
    std::vector<double> samples;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = strip + i * bits / 8;
        const uint32_t word = getLe(decoded, at, static_cast<int>(bits / 8));
        if (format == 1) {
            samples.push_back(bits == 8 ? word : word >> (bits - 8));
        } else if (format == 2) {
            samples.push_back(static_cast<double>(static_cast<int16_t>(word)) / 8192);
        } else if (bits == 16) {
            const int exponent = (word >> 10) & 31;
            const double mantissa = word & 0x3ff;
            samples.push_back(exponent ? std::ldexp(1024 + mantissa, exponent - 25) : std::ldexp(mantissa, -24));
        } else {
            float value;
            std::memcpy(&value, decoded.data() + at, 4);
            samples.push_back(value);
        }
    }
    return samples;
}

uint32_t toLinear8(double x) { return static_cast<uint32_t>(std::rint(std::clamp(255 * x, 0.0, 255.0))); }

uint32_t toSrgb8(double x)
{
    const double s = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
    return static_cast<uint32_t>(std::rint(std::clamp(255 * s, 0.0, 255.0)));
}

// Test images of width x height whose channels c of pixel (x, y) come from a function giving 0-1.
using Channel = std::function<double(int32_t x, int32_t y, int32_t c)>;

double pattern(int32_t x, int32_t y, int32_t c) { return ((x * 37 + y * 11 + c * 71) % 256) / 255.0; }

Bytes samplesOf(
    int32_t width, int32_t height, int32_t channels, int32_t bits, int32_t sampleFormat, const Channel& value)
{
    Bytes data;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t c = 0; c < channels; ++c) {
                double v = value(x, y, c);
                if (sampleFormat == 3 && bits == 32) {
                    float f = static_cast<float>(v);
                    uint32_t word;
                    std::memcpy(&word, &f, 4);
                    putLe(data, word, 4);
                } else if (sampleFormat == 3 && bits == 16) {
                    // Values of 0-1 in steps of 1/1024 are exact halves.
                    uint32_t step = static_cast<uint32_t>(std::lround(v * 1024));
                    uint32_t half = 0;
                    if (step) {
                        int exponent = 0;
                        while ((step << exponent) < 1024)
                            ++exponent;
                        // step * 2^-10 = (step << e) * 2^(-10 - e), mantissa (step << e) - 1024.
                        half = static_cast<uint32_t>(15 - exponent) << 10 | (((step << exponent) - 1024) & 0x3ff);
                    }
                    putLe(data, half, 2);
                } else if (sampleFormat == 2) {
                    // 16-bit fixed point with 13 fraction bits.
                    putLe(data, static_cast<uint32_t>(std::lround(v * 8192)), 2);
                } else if (bits == 16) {
                    putLe(data, static_cast<uint32_t>(std::lround(v * 65535)), 2);
                } else {
                    data.push_back(static_cast<uint8_t>(std::lround(v * 255)));
                }
            }
        }
    }
    return data;
}

struct Decoded {
    bool sized = false;
    bool decoded = false;
    bool deferrable = false;
    bool transparent = false;
    int32_t macroblocks = 0;
};

Decoded decodeInto(BitmapBits& bits, const Bytes& file, DecodeLimits limits = {})
{
    Decoded result;
    JxrImage image(file.data(), static_cast<uint32_t>(file.size()), &bits, limits);
    result.sized = image.readSize(&result.deferrable);
    result.transparent = image.transparent();
    result.decoded = result.sized && image.decode();
    result.macroblocks = image.macroblocksDecoded();
    return result;
}

uint32_t channelOf(uint32_t word, int shift) { return (word >> shift) & 0xff; }

// Each pixel format JxrEncApp writes, decoded as JxrDecApp decodes it: its samples in the file's own
// format (for 555 and 565 into a BMP file, 8bppGray into a PNM one), made 8-bit
// premultiplied ARGB, colour within 1 (sRGB rounding of floats).
TEST(JxrImageFormats, EachFormatDecodesAsJxrDecAppDecodesIt)
{
    enum Alpha { kOpaque, kInterleaved, kPlane };
    struct Case {
        const char* name;
        int code;
        int32_t channels;
        int32_t bits;
        int32_t sampleFormat;
        int32_t photometric;
        Alpha alpha;
        int32_t tolerance;
    };
    const Case cases[] = {
        { "24bppRGB", 9, 3, 8, 1, 2, kOpaque, 0 },
        { "24bppBGR", 0, 3, 8, 1, 2, kOpaque, 0 },
        { "8bppGray", 2, 1, 8, 1, 1, kOpaque, 0 },
        { "16bppBGR555", 29, 3, 8, 1, 2, kOpaque, 0 },
        { "16bppBGR565", 30, 3, 8, 1, 2, kOpaque, 0 },
        { "48bppRGB", 10, 3, 16, 1, 2, kOpaque, 0 },
        { "48bppRGBFixedPoint", 11, 3, 16, 2, 2, kOpaque, 1 },
        { "48bppRGBHalf", 12, 3, 16, 3, 2, kOpaque, 1 },
        { "40bppCMYKA", 32, 5, 8, 1, 5, kInterleaved, 0 },
        { "32bppBGRA interleaved", 22, 4, 8, 1, 2, kInterleaved, 0 },
        { "32bppBGRA planar", 22, 4, 8, 1, 2, kPlane, 0 },
        { "64bppRGBA", 23, 4, 16, 1, 2, kInterleaved, 0 },
        { "64bppRGBAHalf", 25, 4, 16, 3, 2, kInterleaved, 1 },
        { "128bppRGBAFloat", 28, 4, 32, 3, 2, kInterleaved, 1 },
        { "128bppRGBAFloat planar", 28, 4, 32, 3, 2, kPlane, 1 },
    };
    constexpr int32_t kWidth = 21;
    constexpr int32_t kHeight = 18;
    constexpr int32_t kPixels = kWidth * kHeight;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes tif = tiff(kWidth, kHeight, c.channels, c.bits, c.sampleFormat, c.photometric, c.alpha != kOpaque,
            samplesOf(kWidth, kHeight, c.channels, c.bits, c.sampleFormat, pattern));
        const Bytes file = jxrEncApp(tif, c.code, c.alpha == kOpaque ? "" : c.alpha == kPlane ? "-a 2" : "-a 3");
        ASSERT_FALSE(file.empty());
        int32_t channels = 3;
        bool isFloat = false;
        const bool packed = c.code == 29 || c.code == 30;
        const bool grey = c.channels == 1;
        const std::vector<double> reference = packed ? jxrDecAppBmp(file, c.code, kWidth, kHeight)
            : grey                                   ? jxrDecAppPnm(file, kPixels, grey)
                                                     : jxrDecAppTiff(file, c.code, kPixels, channels, isFloat);
        ASSERT_EQ(reference.size(), size_t(kPixels) * size_t(channels));
        BitmapBits bits;
        Decoded result = decodeInto(bits, file);
        ASSERT_TRUE(result.decoded);
        EXPECT_EQ(result.transparent, c.alpha != kOpaque);
        EXPECT_EQ(result.deferrable, c.alpha == kPlane);
        EXPECT_EQ(bits.hasAlpha(), c.alpha != kOpaque);
        EXPECT_EQ(bits.getWidth(), kWidth);
        EXPECT_EQ(bits.rowBytes(), 32 * 4);
        int32_t mismatches = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const double* ref = reference.data() + (y * kWidth + x) * channels;
                uint32_t colour[3];
                uint32_t a = 255;
                const bool cmyk = c.photometric == 5;
                for (int32_t i = 0; i < 3; ++i) {
                    const double v = cmyk ? std::max(0.0, 255 - ref[i] - ref[3]) : ref[i];
                    colour[i] = isFloat ? toSrgb8(v) : static_cast<uint32_t>(v);
                }
                if (c.alpha != kOpaque)
                    a = isFloat ? toLinear8(ref[channels - 1]) : static_cast<uint32_t>(ref[channels - 1]);
                const uint32_t word = wordAt(bits, x, y);
                bool same = channelOf(word, 24) == a;
                for (int32_t i = 0; i < 3; ++i) {
                    uint32_t expected = colour[i];
                    if (c.alpha == kInterleaved)
                        expected = (expected * a) >> 8;
                    else if (c.alpha == kPlane)
                        expected = (expected * a + ((expected * a) >> 8) + 1) >> 8;
                    const int32_t got = static_cast<int32_t>(channelOf(word, 16 - 8 * i));
                    same = same && std::abs(got - static_cast<int32_t>(expected)) <= c.tolerance;
                }
                if (!same && mismatches++ < 3)
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << word << " against " << colour[0] << " "
                                  << colour[1] << " " << colour[2] << " alpha " << a;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// JxrEncApp reads raw YCC planes (Y, then Cb, then Cr) of 176 x 144 pixels from .iyuv (4:2:0),
// .yuv422 and .yuv444 files and writes them losslessly as 12bppYCC420, 16bppYCC422 and 24bppYCC444:
// jxrlib's decode in the file's own format gives those planes back, so they are the reference, and a
// fault in the order of the samples within jxrlib's units shows as a wrong pixel.
TEST(JxrImageFormats, YccFormatsDecodeAsJxrlibStoresThem)
{
    struct Case {
        const char* extension;
        uint8_t formatByte;
        int32_t chromaShiftX;
        int32_t chromaShiftY;
    };
    const Case cases[] = { { ".iyuv", 0x44, 1, 1 }, { ".yuv422", 0x45, 1, 0 }, { ".yuv444", 0x48, 0, 0 } };
    constexpr int32_t kWidth = 176;
    constexpr int32_t kHeight = 144;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        const int32_t chromaWidth = kWidth >> c.chromaShiftX;
        const int32_t chromaHeight = kHeight >> c.chromaShiftY;
        Bytes planes;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x)
                planes.push_back(static_cast<uint8_t>((x * 37 + y * 11) % 256));
        }
        for (int32_t plane = 1; plane <= 2; ++plane) {
            for (int32_t y = 0; y < chromaHeight; ++y) {
                for (int32_t x = 0; x < chromaWidth; ++x)
                    planes.push_back(static_cast<uint8_t>((x * 13 + y * 29 + plane * 101) % 256));
            }
        }
        const std::string in = scratchPath(std::string("planes") + c.extension);
        const std::string out = scratchPath("ycc.jxr");
        writeFile(in, planes);
        std::remove(out.c_str());
        const std::string command = "JxrEncApp -i " + in + " -o " + out + " >/dev/null 2>&1";
        const Bytes file = std::system(command.c_str()) == 0 ? readFile(out) : Bytes {};
        std::remove(in.c_str());
        std::remove(out.c_str());
        ASSERT_GT(file.size(), 32u);
        BitmapBits bits;
        Decoded result = decodeInto(bits, file);
        ASSERT_TRUE(result.sized);
        ASSERT_TRUE(result.decoded);
        EXPECT_FALSE(result.transparent);
        EXPECT_FALSE(result.deferrable);
        EXPECT_FALSE(bits.hasAlpha());
        EXPECT_EQ(result.macroblocks, 11 * 9);
        JxrImage image(file.data(), static_cast<uint32_t>(file.size()), &bits, DecodeLimits {});
        ASSERT_TRUE(image.readSize(nullptr));
        EXPECT_EQ(image.description().formatByte, c.formatByte);
        int32_t mismatches = 0;
        const size_t chromaPlane = size_t(chromaWidth) * size_t(chromaHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const size_t chroma = size_t(kWidth) * kHeight + size_t(y >> c.chromaShiftY) * size_t(chromaWidth)
                    + size_t(x >> c.chromaShiftX);
                uint32_t rgb[3];
                JxrImage::yccToRgb(
                    planes[size_t(y) * kWidth + size_t(x)], planes[chroma], planes[chroma + chromaPlane], rgb);
                const uint32_t expected = 0xff000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
                if (wordAt(bits, x, y) != expected && mismatches++ < 3)
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << wordAt(bits, x, y) << " against " << expected;
            }
        }
        EXPECT_EQ(mismatches, 0);
        // The same codestream labelled as a YCC layout with alpha (20bppYCC420Alpha, which jxrlib has no
        // entry for) is refused by the size pass.
        Bytes relabelled = file;
        const uint8_t guid[]
            = { 0x24, 0xc3, 0xdd, 0x6f, 0x03, 0x4e, 0xfe, 0x4b, 0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9 };
        auto at = std::search(relabelled.begin(), relabelled.end(), std::begin(guid), std::end(guid));
        ASSERT_NE(at, relabelled.end());
        at[15] = 0x4c;
        BitmapBits refused;
        Decoded other = decodeInto(refused, relabelled);
        EXPECT_FALSE(other.sized);
        EXPECT_FALSE(refused.hasBits());
    }
}

// The YCC conversion's halves round down, below zero too, and its results are clamped.
TEST(JxrImageSamples, YccToRgb)
{
    struct Case {
        int32_t y, cb, cr;
        uint32_t r, g, b;
    };
    const Case cases[] = {
        { 128, 128, 128, 128, 128, 128 }, // grey
        { 100, 90, 160, 103, 81, 135 }, // u 38, v 32: g 100 - 19, r 38 + 81 - 16
        { 100, 200, 100, 78, 136, 50 }, // u -72, v -28: g 100 + 36, r -72 + 136 + 14
        { 250, 0, 255, 250, 186, 255 }, // u 128, v 127: g 186, r 128 + 186 - 64, b 377 clamped
        { 0, 255, 0, 1, 64, 0 }, // u -127, v -128: g 0 + 64, r -127 + 64 + 64, b -127 clamped
    };
    for (const Case& c : cases) {
        uint32_t rgb[3];
        JxrImage::yccToRgb(c.y, c.cb, c.cr, rgb);
        EXPECT_EQ(rgb[0], c.r) << c.y << " " << c.cb << " " << c.cr;
        EXPECT_EQ(rgb[1], c.g) << c.y << " " << c.cb << " " << c.cr;
        EXPECT_EQ(rgb[2], c.b) << c.y << " " << c.cb << " " << c.cr;
    }
}

struct JxrImageCases : ::testing::Test {
    // A one-colour image of a pixel format: channels c from value(c).
    Bytes oneColour(int32_t width, int32_t height, int code, int32_t channels, int32_t bits, int32_t sampleFormat,
        bool alpha, const std::function<double(int32_t)>& value, const std::string& options = "")
    {
        Channel channel = [&value](int32_t, int32_t, int32_t c) { return value(c); };
        return jxrEncApp(tiff(width, height, channels, bits, sampleFormat, 2, alpha,
                             samplesOf(width, height, channels, bits, sampleFormat, channel)),
            code, options);
    }
    BitmapBits bits;
};

TEST_F(JxrImageCases, OddSizeIsStoredInWholeMacroblocksAndOpaque)
{
    Bytes file = jxrEncApp(tiff(17, 17, 3, 8, 1, 2, false, samplesOf(17, 17, 3, 8, 1, pattern)), 9, "");
    ASSERT_FALSE(file.empty());
    Decoded result = decodeInto(bits, file);
    ASSERT_TRUE(result.decoded);
    EXPECT_FALSE(result.transparent);
    EXPECT_FALSE(result.deferrable);
    EXPECT_EQ(result.macroblocks, 4);
    EXPECT_EQ(bits.getWidth(), 17);
    EXPECT_EQ(bits.getHeight(), 17);
    EXPECT_EQ(bits.rowBytes(), 32 * 4);
    EXPECT_FALSE(bits.hasAlpha());
    EXPECT_EQ(wordAt(bits, 16, 16) >> 24, 0xffu);
}

TEST_F(JxrImageCases, SampleValuesOfTheEdgeFormats)
{
    struct Case {
        const char* name;
        Bytes file;
        uint32_t expected;
    };
    auto constant = [](double c0, double c1, double c2, double c3) {
        return [=](int32_t c) { return c == 0 ? c0 : c == 1 ? c1 : c == 2 ? c2 : c3; };
    };
    const Case cases[] = {
        // Interleaved alpha premultiplies as (colour x alpha) >> 8.
        { "32bppBGRA alpha 128 red 255", oneColour(4, 4, 22, 4, 8, 1, true, constant(1, 0, 0, 128 / 255.0), "-a 3"),
            0x807f0000u },
        // Half floats of 0.5: sRGB colour 188; a linear alpha of 128, and colour premultiplied by it.
        { "48bppRGBHalf 0.5", oneColour(4, 4, 12, 3, 16, 3, false, constant(0.5, 0.5, 0.5, 0)), 0xffbcbcbcu },
        { "64bppRGBAHalf 0.5", oneColour(4, 4, 25, 4, 16, 3, true, constant(0.5, 0.5, 0.5, 0.5), "-a 3"), 0x805e5e5eu },
        // 565's high field is red.
        { "16bppBGR565 red", oneColour(4, 4, 30, 3, 8, 1, false, constant(1, 0, 0, 0)), 0xffff0000u },
        { "16bppBGR565 blue", oneColour(4, 4, 30, 3, 8, 1, false, constant(0, 0, 1, 0)), 0xff0000ffu },
        { "16bppBGR555 green", oneColour(4, 4, 29, 3, 8, 1, false, constant(0, 1, 0, 0)), 0xff00ff00u },
        // 1bppBlackWhite: set bits are white, whichever way the codestream stores them.
        { "1bppBlackWhite set", jxrEncApp(tiff(16, 4, 1, 1, 1, 1, false, Bytes(8, 0xf0)), 1, ""), 0xffffffffu },
        { "1bppBlackWhite clear", jxrEncApp(tiff(16, 4, 1, 1, 1, 1, false, Bytes(8, 0x0f)), 1, "-b 1"), 0xff000000u },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        BitmapBits store;
        ASSERT_TRUE(decodeInto(store, c.file).decoded);
        EXPECT_EQ(wordAt(store, 3, 3), c.expected) << std::hex << wordAt(store, 3, 3);
    }
}

TEST_F(JxrImageCases, PremultipliedFormatKeepsColourWithinAlpha)
{
    // 32bppPBGRA (as the player's own writer makes it, its alpha in a plane of its own) with red 120
    // above alpha 100: stored red 100.
    images::JpegXrFile spec;
    spec.width = 3;
    spec.height = 2;
    spec.alpha = true;
    for (int i = 0; i < 6; ++i)
        spec.pixels.insert(spec.pixels.end(), { 10, 20, 120, 100 });
    Bytes file = images::writeJpegXr(spec);
    ASSERT_FALSE(file.empty());
    // That writer's format is 32bppBGRA: relabel it 32bppPBGRA (the GUID's last byte).
    bool relabelled = false;
    const uint8_t bgra[]
        = { 0x24, 0xc3, 0xdd, 0x6f, 0x03, 0x4e, 0xfe, 0x4b, 0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0f };
    for (size_t i = 0; i + 16 <= file.size() && !relabelled; ++i) {
        if (std::memcmp(file.data() + i, bgra, 16) == 0) {
            file[i + 15] = 0x10;
            relabelled = true;
        }
    }
    ASSERT_TRUE(relabelled);
    Decoded result = decodeInto(bits, file);
    ASSERT_TRUE(result.decoded);
    EXPECT_TRUE(result.deferrable);
    EXPECT_EQ(wordAt(bits, 2, 1), 0x6464140au) << std::hex << wordAt(bits, 2, 1);
}

// The size pass tells transparency and deferral apart by where the alpha is.
TEST_F(JxrImageCases, SizePassReportsTransparencyAndDeferral)
{
    auto colour = [](int32_t c) { return c == 3 ? 0.5 : 0.25; };
    struct Case {
        const char* name;
        Bytes file;
        bool transparent;
        bool deferrable;
    };
    const Case cases[] = {
        { "opaque", oneColour(5, 5, 9, 3, 8, 1, false, colour), false, false },
        { "interleaved alpha", oneColour(5, 5, 22, 4, 8, 1, true, colour, "-a 3"), true, false },
        { "alpha plane", oneColour(5, 5, 22, 4, 8, 1, true, colour, "-a 2"), true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        BitmapBits store;
        JxrImage image(c.file.data(), static_cast<uint32_t>(c.file.size()), &store, DecodeLimits {});
        bool deferrable = !c.deferrable;
        ASSERT_TRUE(image.readSize(&deferrable));
        EXPECT_EQ(image.transparent(), c.transparent);
        EXPECT_EQ(deferrable, c.deferrable);
        EXPECT_EQ(image.width(), 5);
        EXPECT_FALSE(store.hasBits());
        // The size pass's container serves the decode of the same object.
        ASSERT_TRUE(image.decode());
        EXPECT_EQ(store.hasAlpha(), c.transparent);
    }
}

TEST_F(JxrImageCases, SizePassRefusesWhatTheLimitsDoNotAllow)
{
    Bytes file = oneColour(40, 3, 9, 3, 8, 1, false, [](int32_t) { return 0.5; });
    ASSERT_FALSE(file.empty());
    DecodeLimits narrow;
    narrow.maxDimension = 39;
    JxrImage image(file.data(), static_cast<uint32_t>(file.size()), &bits, narrow);
    bool deferrable = true;
    EXPECT_FALSE(image.readSize(&deferrable));
    EXPECT_FALSE(deferrable);
    EXPECT_FALSE(image.decode());
    EXPECT_FALSE(bits.hasBits());
}

// A codestream of three tile rows (spatial order, no overlap filter, so that rows decode on their
// own) whose data is damaged from the middle of the second: the decode succeeds with the first
// macroblock row, equal to an undamaged decode, and nothing after it. (jxrlib reads a codestream
// cut short as if zeros followed, which decodes without an error.)
TEST_F(JxrImageCases, DamagedCodestreamKeepsTheMacroblocksBeforeTheError)
{
    Channel noise = [](int32_t x, int32_t y, int32_t c) { return ((x * 7919 + y * 104729 + c * 31) % 251) / 255.0; };
    Bytes file = jxrEncApp(tiff(40, 40, 3, 8, 1, 2, false, samplesOf(40, 40, 3, 8, 1, noise)), 9, "-f -l 0 -U 3 1");
    ASSERT_FALSE(file.empty());
    BitmapBits whole;
    ASSERT_TRUE(decodeInto(whole, file).decoded);
    // The image data's offset and byte count (tags 0xBCC0 and 0xBCC1 of the first directory).
    uint32_t ifd = getLe(file, 4, 4);
    uint32_t offset = 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < getLe(file, ifd, 2); ++i) {
        uint32_t tag = getLe(file, ifd + 2 + 12 * i, 2);
        if (tag == 0xbcc0)
            offset = getLe(file, ifd + 2 + 12 * i + 8, 4);
        if (tag == 0xbcc1)
            count = getLe(file, ifd + 2 + 12 * i + 8, 4);
    }
    ASSERT_GT(count, 100u);
    ASSERT_LE(size_t { offset } + count, file.size());
    Bytes damaged = file;
    for (uint32_t i = offset + count / 2; i < offset + count; ++i)
        damaged[i] = 0xff;
    Decoded result = decodeInto(bits, damaged);
    ASSERT_TRUE(result.decoded);
    EXPECT_EQ(result.macroblocks, 3);
    for (int32_t y = 0; y < 40; y += 3) {
        for (int32_t x = 0; x < 40; x += 3)
            EXPECT_EQ(wordAt(bits, x, y), y < 16 ? wordAt(whole, x, y) : 0u) << x << "," << y;
    }
}

TEST(JxrImageSamples, NormalisationByBitDepth)
{
    // One pixel at column 0 of a macroblock row, by depth.
    struct Case {
        const char* name;
        JpegXrBitDepth depth;
        uint32_t channels;
        uint32_t bitsPerPixel;
        uint32_t flags;
        uint32_t format;
        Bytes pixel;
        std::vector<double> expected;
    };
    const Case cases[] = {
        { "16 bits", JpegXrBitDepth::Sixteen, 3, 48, 0, 0x15, { 0xff, 0x12, 0x00, 0x80, 0xff, 0xff },
            { 0x12, 0x80, 0xff } },
        { "BGR order", JpegXrBitDepth::Eight, 3, 24, kJpegXrBgrOrder, 0x0c, { 1, 2, 3 }, { 3, 2, 1 } },
        { "16-bit fixed", JpegXrBitDepth::SixteenFixed, 1, 16, 0, 0x13, { 0x00, 0x10 }, { 0.5 } },
        { "32-bit fixed", JpegXrBitDepth::ThirtyTwoFixed, 1, 32, 0, 0x3f, { 0, 0, 0x80, 0xff }, { -0.5 } },
        { "half infinity", JpegXrBitDepth::SixteenHalf, 1, 16, 0, 0x3e, { 0x00, 0x7c }, { INFINITY } },
        { "half subnormal", JpegXrBitDepth::SixteenHalf, 1, 16, 0, 0x3e, { 0x01, 0x00 }, { std::ldexp(1.0, -24) } },
        { "RGBE", JpegXrBitDepth::Eight, 4, 32, 0, 0x3d, { 128, 64, 0, 137 }, { 256, 128, 0 } },
        { "101010", JpegXrBitDepth::Ten, 3, 32, kJpegXrBgrOrder, 0x14, { 0xff, 0x03, 0x00, 0x20 }, { 128, 0, 255 } },
        { "1 bit white is zero", JpegXrBitDepth::OneWhiteIsZero, 1, 1, 0, 0x05, { 0x7f }, { 255 } },
        { "1 bit black is zero", JpegXrBitDepth::OneBlackIsZero, 1, 1, 0, 0x05, { 0x7f }, { 0 } },
        { "1 bit black is zero, set", JpegXrBitDepth::OneBlackIsZero, 1, 1, 0, 0x05, { 0x80 }, { 255 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegXrDescription d;
        d.formatByte = c.format;
        d.channels = c.channels;
        d.bitDepth = static_cast<uint32_t>(c.depth);
        d.bitsPerPixel = c.bitsPerPixel;
        d.flags = c.flags;
        d.storageWidth = 16;
        d.storageHeight = 16;
        const int64_t rowBytes = jpegXrSampleRowBytes(d);
        Bytes rows(static_cast<size_t>(rowBytes) * 16);
        std::copy(c.pixel.begin(), c.pixel.end(), rows.begin());
        auto samples = std::make_unique<JxrImage::Samples>();
        JxrImage::normalizeSamples(d, rows.data(), rowBytes, 0, *samples);
        ASSERT_EQ(samples->channels, static_cast<int32_t>(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const double got = samples->isFloat ? samples->floats[i] : samples->ints[i];
            EXPECT_EQ(got, c.expected[i]) << i;
        }
    }
    EXPECT_EQ(JxrImage::linearToSrgb8(128), 188);
    EXPECT_EQ(JxrImage::linearToSrgb8(0), 0);
    EXPECT_EQ(JxrImage::linearToSrgb8(255), 255);
}

} // namespace
} // namespace tapestry
