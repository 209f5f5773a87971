/*
 * Converts planar or interleaved 4:2:0 YUV to 32-bit or 16-bit RGB, and RGB images to planar YUV.
 * setMatrix() fills lookup tables whose 32-bit words hold three channels at once, so a pixel costs
 * one addition of its luma word and chroma sum, then saturate(); with SSE2, opaque frames use
 * separate 16-bit channel shares instead. YUV frames run through convertFrame(), spans and single
 * pixels through convertSpan(). The RGB to YUV direction uses fixed product tables shared by all
 * converters and does not depend on setMatrix(). yuv::planBands() splits a row count into bands
 * such as convert420Rows() takes.
 */
#include "runtime/media/ColorConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tapestry {

namespace {

// Fields of a packed word: blue bits 0-9, green 10-19, red 20-29, each the channel times 4; the bit
// above each field flags a channel that left 0..255 and the bit above that tells overflow (clear)
// from underflow (set).
constexpr uint32_t kBlueFlag = 1u << 10;
// Storing a channel times 4 leaves the two low bits of its field free, and they hold the flag and
// sign of the field below: bit 10 is both green's lowest bit and blue's flag.
constexpr uint32_t kGreenFlag = 1u << 20;
constexpr uint32_t kRedFlag = 1u << 30;

// The product tables: Y from R, G, B, then U and V from R, G, B.
struct ProductTables {
    // Products are scaled by 256 and rounded half away from zero. White gives 16763 + 32910 + 6391
    // = 56064; >> 8 makes 219, and the 16 added later 235. The U factors sum to zero, as do the V
    // factors, so white lands on 128 in both.
    int32_t table[9][256];
    ProductTables()
    {
        static constexpr double kFactors[9]
            = { 65.738, 129.057, 25.064, -37.945, -74.494, 112.439, 112.439, -94.154, -18.285 };
        for (int32_t t = 0; t < 9; ++t) {
            for (int32_t x = 0; x < 256; ++x) {
                const double product = kFactors[t] * x;
                table[t][x] = product >= 0 ? int32_t(product + 0.5) : int32_t(product - 0.5);
            }
        }
    }
};

const ProductTables& productTables()
{
    static const ProductTables tables;
    return tables;
}

// (trunc(256 k t + 128)) >> 8, the shift arithmetic.
int32_t contribution(double k, int32_t t) { return int32_t(std::trunc(256.0 * k * t + 128.0)) >> 8; }

// One field: a set flag with the bit above clear is an overflow (the field becomes all ones); with
// the bit above set an underflow, whose borrow is given back before the field is cleared.
template <int kFlag> uint32_t saturateField(uint32_t w)
{
    // A blue of 300 is stored as 1200: bit 10 is set and bit 11 clear, so the field becomes 0x3FF
    // and reads back as 255. A blue of -2 is stored as -8: both bits are set and green has lost
    // one to the borrow; adding 1 << 10 restores green, then the field is cleared. This holds for
    // channel sums from -256 to 511.
    constexpr uint32_t kField = 0x3FFu << (kFlag - 10);
    const uint32_t flag = (w >> kFlag) & 1;
    const uint32_t above = (w >> (kFlag + 1)) & 1;
    const uint32_t under = flag & above;
    const uint32_t over = flag & ~above;
    w += under << kFlag;
    return (w & ~(kField & (0u - under))) | (kField & (0u - over));
}

inline uint32_t saturate(uint32_t w)
{
    // Without a flag the three fields are already in range. Red 0, green 0, blue -1 is the word
    // 0xFFFFFFFC: giving back blue's borrow leaves 0x3FC, clearing the field leaves 0, and green
    // and red then show no flag.
    if (w & (kBlueFlag | kGreenFlag | kRedFlag)) [[unlikely]] {
        // Blue first: its borrow is taken from green, whose borrow is taken from red.
        w = saturateField<10>(w);
        w = saturateField<20>(w);
        w = saturateField<30>(w);
    }
    return ((w >> 6) & 0xFF0000u) | ((w >> 4) & 0xFF00u) | ((w >> 2) & 0xFFu);
}

uint16_t pack16(uint32_t rgb, int32_t formatCode)
{
    // Five bits of each channel are kept. Code 4 packs them as 5-5-5; other codes put red at bit
    // 11 and green at bit 6, which leaves bit 5 clear.
    const uint32_t r = (rgb >> 19) & 0x1F;
    const uint32_t g = (rgb >> 11) & 0x1F;
    const uint32_t b = (rgb >> 3) & 0x1F;
    if (formatCode == 4)
        return uint16_t(r << 10 | g << 5 | b);
    return uint16_t(r << 11 | g << 6 | b);
}

uint32_t* imageRow(const VideoImage& image, int32_t row)
{
    // pixels is the lowest address, so row 0 of a bottom-up image is the last one stored: with a
    // height of 480 it begins 479 strides in.
    const ptrdiff_t stride = image.rowBytes;
    uint8_t* first = image.bottomUp ? image.pixels + stride * (image.height - 1) : image.pixels;
    return reinterpret_cast<uint32_t*>(image.bottomUp ? first - stride * row : first + stride * row);
}

const uint8_t* sourceRow(const VideoImage& image, int32_t row)
{
    const ptrdiff_t stride = image.rowBytes;
    return image.bottomUp ? image.pixels + stride * (image.height - 1 - row) : image.pixels + stride * row;
}

} // namespace

std::unique_ptr<ColorConverter> ColorConverter::create(int32_t matrix, int32_t fullRange)
{
    productTables();
    // The result is null when the allocation fails.
    std::unique_ptr<ColorConverter> converter(new (std::nothrow) ColorConverter());
    if (converter)
        converter->setMatrix(matrix, fullRange);
    return converter;
}

const int32_t* ColorConverter::productTable(int32_t index)
{
    return index >= 0 && index < 9 ? productTables().table[index] : nullptr;
}

void ColorConverter::setMatrix(int32_t matrix, int32_t fullRange)
{
    // The tables are rebuilt only when the matrix or range changes. The rebuild overwrites what
    // the conversions read, so it must not run while another thread converts with the same object.
    if (matrix == m_cachedMatrix && uint8_t(fullRange) == m_cachedFullRange)
        return;
    m_cachedMatrix = matrix;
    m_cachedFullRange = uint8_t(fullRange);
    double kr = 0.299;
    double kb = 0.114;
    if (matrix == kBt709) {
        kr = 0.2126;
        kb = 0.0722;
    } else if (matrix == kSmpte240) {
        kr = 0.212;
        kb = 0.087;
    } else if (matrix == kFcc) {
        kr = 0.30;
        kb = 0.11;
    }
    const double kg = 1.0 - kr - kb;
    double e = 2.0 - 2.0 * kr;
    double d = 2.0 - 2.0 * kb;
    double f = kr * (2.0 - 2.0 * kr) / kg;
    double g = kb * (2.0 - 2.0 * kb) / kg;
    int32_t h = 0;
    double s = 1.0;
    // Only the value 1 selects full range. Otherwise luma 16..235 is stretched by 255 / 219 and
    // chroma by 255 / 224, so for the default weights e goes from 1.402 to 1.596 and d from 1.772
    // to 2.017.
    if (fullRange != 1) {
        const double chroma = 255.0 / 224.0;
        e *= chroma;
        d *= chroma;
        f *= chroma;
        g *= chroma;
        h = 16;
        s = 255.0 / 219.0;
    }
    auto round = [](double value) { return uint32_t(int32_t(value + 0.5)); };
    m_coefficients[0] = uint32_t(h);
    m_coefficients[1] = round(128.0 * s);
    m_coefficients[2] = round(64.0 * e);
    m_coefficients[3] = round(64.0 * d);
    m_coefficients[4] = round(64.0 * f);
    m_coefficients[5] = round(64.0 * g);
    m_coefficients[6] = 128;
    for (int32_t i = 0; i < 256; ++i) {
        // The vector rows apply the same 16..235 clamp before scaling, so the two have to change
        // together. A limited-range 126 gives 110 * 255 / 219 = 128.
        const int32_t yc = std::clamp(i, 16, 235);
        const uint32_t yv = uint32_t(int32_t(std::trunc(256.0 * s * (yc - h) + 128.0)) >> 8);
        const int32_t t = std::clamp(i - 128, -112, 112);
        m_lookup[i] = (4 * yv) << 20 | (4 * yv) << 10 | 4 * yv;
        // A negative share would borrow from the field above, so each field of the V word and of
        // the U word starts from 1024: a share of -10 is stored as 1024 - 40 = 984. The channel a
        // word does not affect carries the 1024 too (blue here, red in the U word), so the two
        // words together bring 2048 to every field.
        const uint32_t vRed = ((1u << 30) + uint32_t(4 * contribution(e, t)) * (1u << 20)) & 0x7FF00000u;
        const uint32_t vGreen = ((1u << 20) + uint32_t(4 * contribution(-f, t)) * (1u << 10)) & 0x1FFC00u;
        m_lookup[256 + i] = vRed + vGreen + (1u << 10);
        const uint32_t uBlue = (1024u + uint32_t(4 * contribution(d, t))) & 0x7FFu;
        const uint32_t uGreen = ((1u << 20) + uint32_t(4 * contribution(-g, t)) * (1u << 10)) & 0x1FFC00u;
        m_lookup[512 + i] = uBlue + uGreen + (1u << 30);
        // The same shares unpacked, one signed 16-bit number per channel, for the vector rows,
        // which clamp with a saturating pack instead of flag bits.
        m_level[i] = int16_t(yv);
        m_redOfV[i] = int16_t(contribution(e, t));
        m_greenOfV[i] = int16_t(contribution(-f, t));
        m_greenOfU[i] = int16_t(contribution(-g, t));
        m_blueOfU[i] = int16_t(contribution(d, t));
    }
    // 255 / 219 becomes 19077 in 14-bit fixed point. The loop below compares the product with the
    // table for all 256 luma values; one mismatch leaves 0, which makes writeOpaqueRow() look the
    // levels up, so the multiplication is used only where it gives the table's levels.
    m_levelScale = int16_t(std::lround(s * 16384.0));
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t x = std::clamp(i, 16, 235) - h;
        if (((x * m_levelScale + 8192) >> 14) != m_level[i])
            m_levelScale = 0;
    }
}

uint32_t ColorConverter::pixel(uint8_t y, uint32_t chroma) const { return saturate(m_lookup[y] + chroma); }

namespace {

// The channel shares of one chroma row, for the vector rows.
struct ChromaShares {
    int16_t* red;
    int16_t* green;
    int16_t* blue;
};

#if defined(__SSE2__)
// An opaque row: sixteen pixels at a time (levels looked up, shares added, clamped by the pack),
// the rest one by one in the same arithmetic.
struct LumaLevels {
    const int16_t* table;
    int16_t scale;
    int16_t offset;
};

// Eight luma bytes widened to 16 bits, times the scale with the rounding term, back to levels.
inline __m128i scaledLevels(__m128i samples, __m128i scaleAndRounding)
{
    const __m128i ones = _mm_set1_epi16(1);
    // Interleaving the samples with ones lets each multiply-add form sample * scale + 1 * 8192 in
    // 32 bits. 110 * 19077 + 8192 = 2106662, and >> 14 makes 128, the level luma 126 has in the
    // table.
    const __m128i low = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(samples, ones), scaleAndRounding), 14);
    const __m128i high = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(samples, ones), scaleAndRounding), 14);
    return _mm_packs_epi32(low, high);
}

void writeOpaqueRow(const LumaLevels& luma, const uint8_t* y, const ChromaShares& shares, int32_t width, uint32_t* out)
{
    const __m128i opaque = _mm_set1_epi8(char(0xFF));
    const __m128i zero = _mm_setzero_si128();
    const __m128i scaleAndRounding = _mm_set1_epi32(int32_t(uint32_t(uint16_t(luma.scale)) | 8192u << 16));
    const __m128i lowest = _mm_set1_epi8(16), highest = _mm_set1_epi8(char(235));
    const __m128i offset = _mm_set1_epi8(char(luma.offset));
    const int16_t* level = luma.table;
    int32_t x = 0;
    alignas(16) int16_t levels[16];
    for (; x + 16 <= width; x += 16) {
        __m128i low, high;
        if (luma.scale) {
            const __m128i samples = _mm_subs_epu8(
                _mm_min_epu8(_mm_max_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x)), lowest), highest),
                offset);
            low = scaledLevels(_mm_unpacklo_epi8(samples, zero), scaleAndRounding);
            high = scaledLevels(_mm_unpackhi_epi8(samples, zero), scaleAndRounding);
        } else {
            for (int32_t i = 0; i < 16; ++i)
                levels[i] = level[y[x + i]];
            low = _mm_load_si128(reinterpret_cast<const __m128i*>(levels));
            high = _mm_load_si128(reinterpret_cast<const __m128i*>(levels + 8));
        }
        auto channel = [&](const int16_t* share) {
            // Eight shares cover sixteen pixels: unpacking them with themselves doubles each one.
            // The sums fit 16 bits with room to spare, and the unsigned pack clamps them to
            // 0..255.
            const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(share + (x >> 1)));
            return _mm_packus_epi16(_mm_add_epi16(low, _mm_unpacklo_epi16(pairs, pairs)),
                _mm_add_epi16(high, _mm_unpackhi_epi16(pairs, pairs)));
        };
        const __m128i red = channel(shares.red);
        const __m128i green = channel(shares.green);
        const __m128i blue = channel(shares.blue);
        // Interleaving blue with green and red with alpha, then those pairs, stores the bytes B,
        // G, R, A, which is the 0xAARRGGBB word the scalar loop writes.
        const __m128i blueGreenLow = _mm_unpacklo_epi8(blue, green);
        const __m128i blueGreenHigh = _mm_unpackhi_epi8(blue, green);
        const __m128i redAlphaLow = _mm_unpacklo_epi8(red, opaque);
        const __m128i redAlphaHigh = _mm_unpackhi_epi8(red, opaque);
        auto* to = reinterpret_cast<__m128i*>(out + x);
        _mm_storeu_si128(to, _mm_unpacklo_epi16(blueGreenLow, redAlphaLow));
        _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(blueGreenLow, redAlphaLow));
        _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(blueGreenHigh, redAlphaHigh));
        _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(blueGreenHigh, redAlphaHigh));
    }
    for (; x < width; ++x) {
        const int32_t l = level[y[x]];
        const int32_t c = x >> 1;
        out[x] = 0xFF000000u | uint32_t(std::clamp(l + shares.red[c], 0, 255)) << 16
            | uint32_t(std::clamp(l + shares.green[c], 0, 255)) << 8 | uint32_t(std::clamp(l + shares.blue[c], 0, 255));
    }
}
#endif

} // namespace

void ColorConverter::convertFrame(
    const YuvPlanes& p, const VideoImage& image, int32_t firstRow, int32_t rows, bool interleaved, bool alpha) const
{
    const int32_t width = p.width;
    // With the start held at 0 below, this clips the range to the picture. Only rows in the range
    // are written and the tables are only read, so calls for separate bands do not touch each
    // other's output.
    const int32_t end = std::min(firstRow + rows, p.height);
    const int32_t step = interleaved ? 2 : 1;
    const uint32_t* table = m_lookup;
#if defined(__SSE2__)
    const bool vectorRows = !alpha;
#else
    const bool vectorRows = false;
#endif
    auto writeRow = [table, width, alpha, &p, &image](int32_t row, const uint32_t* chroma) {
        const uint8_t* y = p.y + ptrdiff_t(p.lumaStride) * row;
        uint32_t* out = imageRow(image, row);
        if (!alpha) {
            for (int32_t x = 0; x < width; ++x)
                out[x] = 0xFF000000u | saturate(table[y[x]] + chroma[x >> 1]);
            return;
        }
        const uint8_t* a = p.a + ptrdiff_t(p.alphaStride) * row;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t level = a[x];
            // Alpha 0 writes an all-zero pixel. Elsewhere each channel is held to the alpha: at
            // alpha 128 a red of 200 becomes 128, so no colour exceeds its alpha, as premultiplied
            // pixels require.
            if (!level) {
                out[x] = 0;
                continue;
            }
            const uint32_t rgb = saturate(table[y[x]] + chroma[x >> 1]);
            out[x] = level << 24 | std::min((rgb >> 16) & 0xFF, level) << 16 | std::min((rgb >> 8) & 0xFF, level) << 8
                | std::min(rgb & 0xFF, level);
        }
    };
    // The chroma of one chroma row, shared by the two luma rows of the pair: packed sums, or the
    // three channel shares of the vector rows.
    const int32_t chromaWidth = (width + 1) / 2;
    // Counted in 32-bit words: three 16-bit shares per chroma sample take one and a half words.
    // 1920 columns give 960 samples and 1440 words, which fit the local array; 2560 columns need
    // 1920 words and go to the heap.
    const size_t perRow = vectorRows ? (size_t(chromaWidth) * 3 + 1) / 2 : size_t(chromaWidth);
    uint32_t local[1536];
    std::unique_ptr<uint32_t[]> heap;
    uint32_t* sums = local;
    if (perRow > sizeof(local) / sizeof(local[0])) {
        heap.reset(new uint32_t[perRow]);
        sums = heap.get();
    }
    auto* share = reinterpret_cast<int16_t*>(sums);
    const ChromaShares shares { share, share + chromaWidth, share + 2 * chromaWidth };
    int32_t row = std::max(firstRow, 0);
    while (row < end) {
        const int32_t chromaRow = row >> 1;
        const uint8_t* u = p.u + ptrdiff_t(p.chromaStride) * chromaRow;
        const uint8_t* v = p.v + ptrdiff_t(p.chromaStride) * chromaRow;
        // Two luma rows are written together only if the first is even. For rows 3 to 6, row 3
        // goes alone with chroma row 1, 4 and 5 go together, and 6 goes alone; (row | 1) + 1 steps
        // through 3, 4, 6, 8.
        const bool pair = !(row & 1) && row + 1 < end;
#if defined(__SSE2__)
        if (vectorRows) {
            for (int32_t c = 0; c < chromaWidth; ++c) {
                const uint8_t cu = u[c * step], cv = v[c * step];
                shares.red[c] = m_redOfV[cv];
                shares.green[c] = int16_t(m_greenOfV[cv] + m_greenOfU[cu]);
                shares.blue[c] = m_blueOfU[cu];
            }
            const LumaLevels luma { m_level, m_levelScale, int16_t(m_coefficients[0]) };
            writeOpaqueRow(luma, p.y + ptrdiff_t(p.lumaStride) * row, shares, width, imageRow(image, row));
            if (pair)
                writeOpaqueRow(
                    luma, p.y + ptrdiff_t(p.lumaStride) * (row + 1), shares, width, imageRow(image, row + 1));
            row = (row | 1) + 1;
            continue;
        }
#endif
        for (int32_t c = 0; c < chromaWidth; ++c)
            sums[c] = chromaSum(u[c * step], v[c * step]);
        writeRow(row, sums);
        if (pair)
            writeRow(row + 1, sums);
        row = (row | 1) + 1;
    }
}

void ColorConverter::convert420(const YuvPlanes& planes, const VideoImage& image) const
{
    convertFrame(planes, image, 0, planes.height, false, false);
}

void ColorConverter::convert420Rows(
    const YuvPlanes& planes, const VideoImage& image, int32_t firstRow, int32_t rows) const
{
    convertFrame(planes, image, firstRow, rows, false, false);
}

void ColorConverter::convert420Alpha(const YuvPlanes& planes, const VideoImage& image) const
{
    convertFrame(planes, image, 0, planes.height, false, true);
}

void ColorConverter::convert420Interleaved(const YuvPlanes& planes, const VideoImage& image) const
{
    convertFrame(planes, image, 0, planes.height, true, false);
}

namespace {

// count pixels of one row from column x: a start on an odd column alone, then pairs sharing their
// chroma, then an odd one left at the end.
template <typename Out, typename Convert>
void convertSpan(const YuvPlanes& p, int32_t count, int32_t x, int32_t y, int32_t step, Out* out, Convert convert)
{
    const uint8_t* luma = p.y + ptrdiff_t(p.lumaStride) * y;
    const uint8_t* u = p.u + ptrdiff_t(p.chromaStride) * (y / 2);
    const uint8_t* v = p.v + ptrdiff_t(p.chromaStride) * (y / 2);
    int32_t i = 0;
    // An odd x is the second column of its chroma pair, so taking it alone aligns the loop. x = 3
    // with count = 4 gives 3 alone, 4 and 5 together, 6 alone. Nothing is clipped: row y and
    // columns x to x + count - 1 have to lie inside the planes.
    if (count > 0 && (x & 1)) {
        const int32_t c = step * (x / 2);
        out[i++] = convert(luma[x], u[c], v[c]);
    }
    for (; i + 1 < count; i += 2) {
        const int32_t column = x + i;
        const int32_t c = step * (column / 2);
        out[i] = convert(luma[column], u[c], v[c]);
        out[i + 1] = convert(luma[column + 1], u[c], v[c]);
    }
    if (i < count) {
        const int32_t c = step * ((x + i) / 2);
        out[i] = convert(luma[x + i], u[c], v[c]);
    }
}

} // namespace

void ColorConverter::convertSpan420(const YuvPlanes& planes, uint32_t* out, int32_t count, int32_t x, int32_t y) const
{
    // x and y are 16.16 fixed point; their fractions are dropped, and the span advances one whole
    // column per pixel.
    convertSpan(planes, count, x >> 16, y >> 16, 1, out,
        [this](uint8_t l, uint8_t u, uint8_t v) { return 0xFF000000u | pixel(l, chromaSum(u, v)); });
}

void ColorConverter::convertSpanInterleaved(
    const YuvPlanes& planes, uint32_t* out, int32_t count, int32_t x, int32_t y) const
{
    convertSpan(planes, count, x >> 16, y >> 16, 2, out,
        [this](uint8_t l, uint8_t u, uint8_t v) { return 0xFF000000u | pixel(l, chromaSum(u, v)); });
}

uint32_t ColorConverter::convertPixel420(const YuvPlanes& planes, int32_t x, int32_t y) const
{
    uint32_t out = 0;
    convertSpan420(planes, &out, 1, x << 16, y << 16);
    return out;
}

void ColorConverter::convertSpan420To16(
    const YuvPlanes& planes, uint16_t* out, int32_t count, int32_t x, int32_t y, int32_t formatCode) const
{
    convertSpan(planes, count, x >> 16, y >> 16, 1, out,
        [this, formatCode](uint8_t l, uint8_t u, uint8_t v) { return pack16(pixel(l, chromaSum(u, v)), formatCode); });
}

uint16_t ColorConverter::convertPixel420To16(const YuvPlanes& planes, int32_t x, int32_t y, int32_t formatCode) const
{
    uint16_t out = 0;
    convertSpan420To16(planes, &out, 1, x << 16, y << 16, formatCode);
    return out;
}

void ColorConverter::bgr24ToYuv420(
    const VideoImage& source, int32_t outWidth, int32_t outHeight, uint8_t* y, uint8_t* u, uint8_t* v) const
{
    rgbToYuv(source, 3, outWidth, outHeight, y, u, v);
}

void ColorConverter::bgra32ToYuv420(
    const VideoImage& source, int32_t outWidth, int32_t outHeight, uint8_t* y, uint8_t* u, uint8_t* v) const
{
    rgbToYuv(source, 4, outWidth, outHeight, y, u, v);
}

void ColorConverter::rgbToYuv(const VideoImage& source, int32_t bytes, int32_t outWidth, int32_t outHeight,
    uint8_t* yPlane, uint8_t* uPlane, uint8_t* vPlane) const
{
    const ProductTables& pt = productTables();
    // Nothing is scaled: a source larger than the output is cropped at the right and bottom, a
    // smaller one is padded there.
    const int32_t sw = std::min(source.width, outWidth);
    const int32_t sh = std::min(source.height, outHeight);
    if (sw <= 0 || sh <= 0 || outWidth <= 0 || outHeight <= 0)
        return;
    const int32_t chromaStride = outWidth / 2;
    auto luma = [&](const uint8_t* p) {
        // Pixels are stored blue, green, red; a fourth byte is not read.
        return uint8_t(((pt.table[0][p[2]] + pt.table[1][p[1]] + pt.table[2][p[0]]) >> 8) + 16);
    };
    for (int32_t row = 0; row < sh; row += 2) {
        const bool pairRow = row + 1 < sh;
        const uint8_t* top = sourceRow(source, row);
        const uint8_t* bottom = pairRow ? sourceRow(source, row + 1) : top;
        uint8_t* y0 = yPlane + ptrdiff_t(outWidth) * row;
        uint8_t* y1 = row + 1 < outHeight ? y0 + outWidth : nullptr;
        uint8_t* uRow = uPlane + ptrdiff_t(chromaStride) * (row / 2);
        uint8_t* vRow = vPlane + ptrdiff_t(chromaStride) * (row / 2);
        int32_t column = 0;
        if (pairRow && y1) {
            // Whole blocks inside the source.
            for (; column + 1 < sw && column + 1 < outWidth; column += 2) {
                const uint8_t* a = top + column * bytes;
                const uint8_t* b = a + bytes;
                const uint8_t* c = bottom + column * bytes;
                const uint8_t* d = c + bytes;
                y0[column] = luma(a);
                y0[column + 1] = luma(b);
                y1[column] = luma(c);
                y1[column + 1] = luma(d);
                const int32_t r = (a[2] + b[2] + c[2] + d[2]) >> 2;
                const int32_t g = (a[1] + b[1] + c[1] + d[1]) >> 2;
                const int32_t bl = (a[0] + b[0] + c[0] + d[0]) >> 2;
                uRow[column / 2] = uint8_t(((pt.table[3][r] + pt.table[4][g] + pt.table[5][bl]) >> 8) + 128);
                vRow[column / 2] = uint8_t(((pt.table[6][r] + pt.table[7][g] + pt.table[8][bl]) >> 8) + 128);
            }
        }
        // Takes what the block loop left: an odd last column, or the whole of an odd last row. A
        // missing neighbour is null; its luma is copied from a pixel that is present, and chroma
        // averages just the present ones. In a 5 x 3 source the block at column 4, row 0 has two
        // pixels and the one at column 4, row 2 has one.
        for (; column < sw; column += 2) {
            const bool pairColumn = column + 1 < sw && column + 1 < outWidth;
            const uint8_t* pixels[4] = { top + column * bytes, pairColumn ? top + (column + 1) * bytes : nullptr,
                pairRow ? bottom + column * bytes : nullptr,
                pairRow && pairColumn ? bottom + (column + 1) * bytes : nullptr };
            const uint8_t a = luma(pixels[0]);
            const uint8_t b = pixels[1] ? luma(pixels[1]) : a;
            const uint8_t c = pixels[2] ? luma(pixels[2]) : a;
            const uint8_t d = pixels[3] ? luma(pixels[3]) : (pixels[2] ? c : b);
            y0[column] = a;
            if (column + 1 < outWidth)
                y0[column + 1] = b;
            if (y1) {
                y1[column] = c;
                if (column + 1 < outWidth)
                    y1[column + 1] = d;
            }
            int32_t sums[3] = { 0, 0, 0 };
            int32_t count = 0;
            for (const uint8_t* p : pixels) {
                if (!p)
                    continue;
                sums[0] += p[2];
                sums[1] += p[1];
                sums[2] += p[0];
                ++count;
            }
            const int32_t r = sums[0] / count;
            const int32_t g = sums[1] / count;
            const int32_t bl = sums[2] / count;
            uRow[column / 2] = uint8_t(((pt.table[3][r] + pt.table[4][g] + pt.table[5][bl]) >> 8) + 128);
            vRow[column / 2] = uint8_t(((pt.table[6][r] + pt.table[7][g] + pt.table[8][bl]) >> 8) + 128);
        }
    }
    // The edge repeated out to the padded size.
    const int32_t lumaWidth = std::min((sw + 1) & ~1, outWidth);
    // The odd edge was already doubled above, so a 5 x 3 source in a 16 x 16 output has filled 6 x
    // 4 luma and 3 x 2 chroma samples, and the padding starts after those.
    const int32_t lumaHeight = std::min((sh + 1) & ~1, outHeight);
    const int32_t chromaWidth = (sw + 1) / 2;
    const int32_t chromaHeight = (sh + 1) / 2;
    const int32_t chromaRows = outHeight / 2;
    for (int32_t row = 0; row < lumaHeight; ++row) {
        uint8_t* line = yPlane + ptrdiff_t(outWidth) * row;
        std::memset(line + lumaWidth, line[lumaWidth - 1], size_t(outWidth - lumaWidth));
    }
    for (int32_t row = 0; row < chromaHeight && row < chromaRows; ++row) {
        for (uint8_t* plane : { uPlane, vPlane }) {
            uint8_t* line = plane + ptrdiff_t(chromaStride) * row;
            if (chromaWidth < chromaStride)
                std::memset(line + chromaWidth, line[chromaWidth - 1], size_t(chromaStride - chromaWidth));
        }
    }
    // Copies whole output rows, so it has to come after the rows were padded sideways.
    for (int32_t row = lumaHeight; row < outHeight; ++row)
        std::memcpy(
            yPlane + ptrdiff_t(outWidth) * row, yPlane + ptrdiff_t(outWidth) * (lumaHeight - 1), size_t(outWidth));
    for (int32_t row = chromaHeight; row < chromaRows; ++row) {
        for (uint8_t* plane : { uPlane, vPlane })
            std::memcpy(plane + ptrdiff_t(chromaStride) * row, plane + ptrdiff_t(chromaStride) * (chromaHeight - 1),
                size_t(chromaStride));
    }
}

namespace yuv {

int32_t chooseMatrix(double coefficient, bool rangeFlag)
{
    // 0.8784314 is 224 / 255 and takes a limited-range factor back to full range: 2.1124 becomes
    // 1.8556, which is 2 - 2 * 0.0722, the blue factor setMatrix() derives for kBt709. Likewise
    // 1.826 is 2 - 2 * 0.087. A value near neither, such as the 1.78 of kFcc, gives kBt601.
    const double c = rangeFlag ? coefficient * 0.8784314 : coefficient;
    if (std::abs(c - 1.8556) < 0.0001)
        return ColorConverter::kBt709;
    if (std::abs(c - 1.826) < 0.0001)
        return ColorConverter::kSmpte240;
    return ColorConverter::kBt601;
}

BandPlan planBands(int32_t rows, int32_t idleWorkers)
{
    BandPlan plan;
    if (rows <= 0)
        return { 1, 0, 0 };
    // 270 rows with 3 idle workers make 4 bands of 67 rows, the last one 270 - 201 = 69. A band
    // may therefore start on an odd row, which convertFrame() handles. From 64 rows on, the limit
    // of 16 bands leaves each at least 4 rows.
    plan.bands = rows >= 64 ? std::clamp(idleWorkers, 0, 15) + 1 : 1;
    plan.rowsPerBand = rows / plan.bands;
    plan.lastBandRows = rows - plan.rowsPerBand * (plan.bands - 1);
    return plan;
}

} // namespace yuv
} // namespace tapestry
