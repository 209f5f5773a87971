/*
 * Turns compressed texture blocks into bgra pixels on the CPU, and converts decoded YCoCg pixels
 * to bgra in place. The DXT and ETC entry points hand a per-block decoder to one row-order walk,
 * which checks sizes and pointers, decodes into a 4 x 4 scratch block and clips that block into
 * the output. PVRTC has its own loop, because a pixel there blends colours from up to four blocks
 * found by twiddled index. ETC1 and ETC2 share the sub-block decoder and differ in what an
 * out-of-range colour sum means. The functions keep no state between calls and share just constant
 * tables.
 */
#include "runtime/gpu3d/TextureBlockDecoders.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tapestry {

namespace {

constexpr int32_t kMaxBlockLevelEdge = 1 << 16;

// The upper bound keeps int32_t arithmetic such as width + 3, by * 4 and bx * 4 far from overflow.
// Byte offsets can still pass 32 bits, so those are computed in size_t.
bool validLevelSize(int32_t width, int32_t height)
{
    return width > 0 && height > 0 && width <= kMaxBlockLevelEdge && height <= kMaxBlockLevelEdge;
}

size_t blockBytesOf(BlockEncoding encoding)
{
    return encoding == BlockEncoding::Dxt5 || encoding == BlockEncoding::Etc2Eac ? 16 : 8;
}

// Takes a signed value because modifiers and extrapolation run past both ends: 250 + 47 gives 255,
// and 3 - 8 gives 0.
uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

uint32_t readLittle32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
        | (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t readBig32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16)
        | (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// A decoded 4 x 4 block: pixel (x, y) at [y][x] as bgra bytes.
struct DecodedBlock {
    uint8_t pixels[4][4][4];
};

// Copies the part of a block inside the level into the output (bgra, 4 x width stride).
void storeBlock(const DecodedBlock& block, uint8_t* out, int32_t width, int32_t height, int32_t bx, int32_t by)
{
    // A 5-pixel-wide level has two blocks across; for bx = 1 this leaves min(4, 5 - 4) = 1 column.
    // The grid is rounded up, so a block of the row-order walk has at least one column and row
    // inside the level.
    const int32_t columns = std::min(4, width - bx * 4), rows = std::min(4, height - by * 4);
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(out + (static_cast<size_t>(by * 4 + y) * width + bx * 4) * 4, block.pixels[y],
            static_cast<size_t>(columns) * 4);
}

// Copies only the green value of each pixel inside the level into the output's alpha bytes.
void storeBlockGreenAsAlpha(
    const DecodedBlock& block, uint8_t* out, int32_t width, int32_t height, int32_t bx, int32_t by)
{
    const int32_t columns = std::min(4, width - bx * 4), rows = std::min(4, height - by * 4);
    for (int32_t y = 0; y < rows; ++y) {
        // The size_t cast comes before the multiplication by width, since row times width can
        // exceed 32 bits at the largest sizes.
        uint8_t* row = out + (static_cast<size_t>(by * 4 + y) * width + bx * 4) * 4;
        for (int32_t x = 0; x < columns; ++x)
            row[x * 4 + 3] = block.pixels[y][x][1];
    }
}

// ---- S3TC

struct Rgb {
    int32_t r, g, b;
};

// Fills the new low bits with the field's top bits, so both ends of the range are reached: red 31
// gives 248 | 7 = 255, and 0 stays 0.
Rgb widen565(uint32_t v)
{
    const int32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return { (r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2) };
}

// Blue sits in the lowest byte, so copying the words to memory with memcpy gives b, g, r, a order
// on a little-endian host. The block decoders that build words depend on this.
uint32_t bgraWord(const Rgb& c, uint32_t alpha)
{
    return static_cast<uint32_t>(c.b) | (static_cast<uint32_t>(c.g) << 8) | (static_cast<uint32_t>(c.r) << 16)
        | (alpha << 24);
}

// The colour half of an S3TC block as pixel words 0xAARRGGBB; alpha 255 everywhere (the opaque
// reading, also of colour 3).
void decodeS3tcColour(const uint8_t* p, uint32_t words[16])
{
    // Both endpoints are kept as raw 16-bit values because their order, not their widened colours,
    // selects the palette below.
    const uint32_t c0 = p[0] | (p[1] << 8), c1 = p[2] | (p[3] << 8);
    const Rgb a = widen565(c0), b = widen565(c1);
    uint32_t palette[4] = { bgraWord(a, 255), bgraWord(b, 255) };
    if (c0 > c1) {
        // The + 1 rounds the thirds to nearest: endpoints 255 and 0 give (510 + 1) / 3 = 170 here
        // and (255 + 1) / 3 = 85 for the next entry.
        palette[2] = bgraWord({ (2 * a.r + b.r + 1) / 3, (2 * a.g + b.g + 1) / 3, (2 * a.b + b.b + 1) / 3 }, 255);
        palette[3] = bgraWord({ (a.r + 2 * b.r + 1) / 3, (a.g + 2 * b.g + 1) / 3, (a.b + 2 * b.b + 1) / 3 }, 255);
    } else {
        // With c0 <= c1 there is a single midpoint, and index 3 means black, kept opaque here.
        // Equal endpoints land in this branch too.
        palette[2] = bgraWord({ (a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2 }, 255);
        palette[3] = 0xFF000000u;
    }
    // Two bits a pixel in row order from the lowest bit up: pixel (1, 2) is i = 9 and takes bits
    // 18 and 19.
    const uint32_t indices = readLittle32(p + 4);
    for (int32_t i = 0; i < 16; ++i)
        words[i] = palette[(indices >> (2 * i)) & 3];
}

// Replaces the alpha of the pixel words with the S3TC alpha block's.
void decodeS3tcAlpha(const uint8_t* p, uint32_t words[16])
{
    // The order of the two end values chooses between six interpolated steps and four steps plus
    // fixed 0 and 255.
    const uint32_t a0 = p[0], a1 = p[1];
    uint32_t alphas[8] = { a0, a1 };
    if (a0 > a1) {
        // For a0 = 255 and a1 = 0, entry 2 is (6 x 255 + 3) / 7 = 219, and the entries fall evenly
        // to entry 7. The + 3 rounds to nearest.
        for (uint32_t i = 1; i < 7; ++i)
            alphas[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    } else {
        // For a0 = 0 and a1 = 255, entry 2 is (255 + 2) / 5 = 51. Entries 6 and 7 are then fixed,
        // so a block can hold full transparency and full opacity beside its ramp.
        for (uint32_t i = 1; i < 5; ++i)
            alphas[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        alphas[6] = 0;
        alphas[7] = 255;
    }
    // The sixteen 3-bit indices are gathered into one 48-bit little-endian number because some
    // straddle bytes: pixel 5 takes bits 15 to 17, which lie in p[3] and p[4].
    uint64_t bits = 0;
    for (int32_t i = 0; i < 6; ++i)
        bits |= static_cast<uint64_t>(p[2 + i]) << (8 * i);
    for (int32_t i = 0; i < 16; ++i)
        words[i] = (words[i] & 0x00FFFFFFu) | (alphas[(bits >> (3 * i)) & 7] << 24);
}

// ---- ETC1 and ETC2

constexpr int32_t kEtc1Modifiers[8][4] = {
    { 2, 8, -2, -8 },
    { 5, 17, -5, -17 },
    { 9, 29, -9, -29 },
    { 13, 42, -13, -42 },
    { 18, 60, -18, -60 },
    { 24, 80, -24, -80 },
    { 33, 106, -33, -106 },
    { 47, 183, -47, -183 },
};
// The 3-bit field read as two's complement: 3 is +3, 4 is -4 and 7 is -1.
constexpr int32_t kEtcDifferentialOffsets[8] = { 0, 1, 2, 3, -4, -3, -2, -1 };
// Distances for the T and H modes of ETC2, in 8-bit colour units; they are applied after widening.
constexpr int32_t kEtc2Distances[8] = { 3, 6, 11, 16, 23, 32, 41, 64 };

// A row is picked by the low four bits of an alpha block's second byte, a column by the pixel's
// 3-bit index. Columns 0 to 3 lower the base value; columns 4 to 7 raise it or, with a 0 entry,
// leave it.
constexpr int32_t kEacModifiers[16][8] = {
    { -3, -6, -9, -15, 2, 5, 8, 14 },
    { -3, -7, -10, -13, 2, 6, 9, 12 },
    { -2, -5, -8, -13, 1, 4, 7, 12 },
    { -2, -4, -6, -13, 1, 3, 5, 12 },
    { -3, -6, -8, -12, 2, 5, 7, 11 },
    { -3, -7, -9, -11, 2, 6, 8, 10 },
    { -4, -7, -8, -11, 3, 6, 7, 10 },
    { -3, -5, -8, -11, 2, 4, 7, 10 },
    { -2, -6, -8, -10, 1, 5, 7, 9 },
    { -2, -5, -8, -10, 1, 4, 7, 9 },
    { -2, -4, -8, -10, 1, 3, 7, 9 },
    { -2, -5, -7, -10, 1, 4, 6, 9 },
    { -3, -4, -7, -10, 2, 3, 6, 9 },
    { -1, -2, -3, -10, 0, 1, 2, 9 },
    { -4, -6, -8, -9, 3, 5, 7, 8 },
    { -3, -5, -7, -9, 2, 4, 6, 8 },
};

// Modifier x multiplier for every table, multiplier (0-15) and index, made once at compile time.
using EacProducts = std::array<std::array<std::array<int16_t, 8>, 16>, 16>;
constexpr EacProducts makeEacProducts()
{
    // Products run from -15 x 15 = -225 to 14 x 15 = 210, so int16_t holds them. Multiplier 0
    // gives zeros, which makes every pixel of such a block equal its base alpha.
    EacProducts products {};
    for (int32_t table = 0; table < 16; ++table)
        for (int32_t multiplier = 0; multiplier < 16; ++multiplier)
            for (int32_t index = 0; index < 8; ++index)
                products[table][multiplier][index] = static_cast<int16_t>(kEacModifiers[table][index] * multiplier);
    return products;
}
constexpr EacProducts kEacProducts = makeEacProducts();

// Times 17 is the same as repeating the four bits: 15 gives 255 and 8 gives 136.
int32_t widen4(int32_t v) { return v * 17; }

int32_t widen5(int32_t v) { return (v << 3) | (v >> 2); }

int32_t widen6(int32_t v) { return (v << 2) | (v >> 4); }

// Repeats the top bit at the bottom, so 127 gives 254 | 1 = 255.
int32_t widen7(int32_t v) { return (v << 1) | (v >> 6); }

// Clamps here because planar blocks extrapolate beyond 0 to 255. Alpha is set to 255, so an EAC
// alpha has to be written afterwards.
void putPixel(DecodedBlock& block, int32_t x, int32_t y, int32_t r, int32_t g, int32_t b)
{
    uint8_t* px = block.pixels[y][x];
    px[0] = clampByte(b);
    px[1] = clampByte(g);
    px[2] = clampByte(r);
    px[3] = 255;
}

// The 2-bit index of pixel (x, y) from bytes 4-7 (big-endian): msb at bit 16 + 4x + y, lsb at 4x + y.
int32_t etcPixelIndex(uint32_t indices, int32_t x, int32_t y)
{
    // Indices run down the columns, not along the rows: pixel (1, 0) is bit 4, with its high bit
    // at 20, while pixel (0, 1) is bit 1.
    const int32_t bit = 4 * x + y;
    return static_cast<int32_t>((((indices >> (16 + bit)) & 1) << 1) | ((indices >> bit) & 1));
}

// The individual and differential modes shared by ETC1 and ETC2; base colours already widened.
void decodeEtcSubblocks(const uint8_t* p, const Rgb base[2], DecodedBlock& block)
{
    // The top three bits of p[3] choose the modifier row of the first half, the next three that of
    // the second half.
    const int32_t codeword[2] = { p[3] >> 5, (p[3] >> 2) & 7 };
    // Set, the block is split into top and bottom halves; clear, into left and right ones.
    const bool flip = p[3] & 1;
    // Each half's four colours as pixel words, then one lookup a pixel.
    uint32_t palette[2][4];
    for (int32_t half = 0; half < 2; ++half)
        for (int32_t i = 0; i < 4; ++i) {
            // The index's high bit is the sign and its low bit the size of the step: in row 0,
            // index 1 adds 8 and index 2 subtracts 2. One modifier serves red, green and blue
            // alike.
            const int32_t modifier = kEtc1Modifiers[codeword[half]][i];
            const Rgb& c = base[half];
            palette[half][i] = static_cast<uint32_t>(clampByte(c.b + modifier))
                | (static_cast<uint32_t>(clampByte(c.g + modifier)) << 8)
                | (static_cast<uint32_t>(clampByte(c.r + modifier)) << 16) | 0xFF000000u;
        }
    const uint32_t indices = readBig32(p + 4);
    uint32_t words[16];
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            words[y * 4 + x] = palette[flip ? (y >= 2) : (x >= 2)][etcPixelIndex(indices, x, y)];
    std::memcpy(block.pixels, words, sizeof words);
}

// The high nibble of a byte belongs to the first half and the low nibble to the second: 0xF0 gives
// 255 and 0.
void individualBases(const uint8_t* p, Rgb base[2])
{
    base[0] = { widen4(p[0] >> 4), widen4(p[1] >> 4), widen4(p[2] >> 4) };
    base[1] = { widen4(p[0] & 15), widen4(p[1] & 15), widen4(p[2] & 15) };
}

void decodeEtc1Colour(const uint8_t* p, DecodedBlock& block)
{
    Rgb base[2];
    if (p[3] & 2) {
        int32_t first[3], second[3];
        for (int32_t c = 0; c < 3; ++c) {
            first[c] = p[c] >> 3;
            // ETC1 wraps the sum to five bits, so 30 + 3 = 33 becomes 1 and -1 becomes 31. ETC2
            // reads the same sums as a change of mode, which is why this can't be shared with
            // decodeEtc2Colour.
            second[c] = (first[c] + kEtcDifferentialOffsets[p[c] & 7]) & 31;
        }
        base[0] = { widen5(first[0]), widen5(first[1]), widen5(first[2]) };
        base[1] = { widen5(second[0]), widen5(second[1]), widen5(second[2]) };
    } else {
        individualBases(p, base);
    }
    decodeEtcSubblocks(p, base, block);
}

// Common end of the T and H modes: the pixel index picks one of four finished colours for the
// whole block, with no halves and no modifier table.
void decodeEtc2Paint(const uint8_t* p, const Rgb paint[4], DecodedBlock& block)
{
    const uint32_t indices = readBig32(p + 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            const Rgb& c = paint[etcPixelIndex(indices, x, y)];
            putPixel(block, x, y, c.r, c.g, c.b);
        }
}

Rgb offsetRgb(const Rgb& c, int32_t d)
{
    return { std::clamp(c.r + d, 0, 255), std::clamp(c.g + d, 0, 255), std::clamp(c.b + d, 0, 255) };
}

void decodeEtc2T(const uint8_t* p, DecodedBlock& block)
{
    // Red comes from bits 4, 3, 1 and 0 of p[0]; the bits left out serve to push the red sum out
    // of range and so mark the mode. For 0xFB the sum is 31 + 3 = 34, and the red nibble is 12 | 3
    // = 15.
    const Rgb c1 { widen4(((p[0] >> 1) & 0xC) | (p[0] & 3)), widen4(p[1] >> 4), widen4(p[1] & 15) };
    const Rgb c2 { widen4(p[2] >> 4), widen4(p[2] & 15), widen4(p[3] >> 4) };
    // Bits 3, 2 and 0 of p[3] form the index; bit 1 is skipped because it is the differential
    // flag, set in any block that gets here. Low bits 1011 give index 5, distance 32.
    const int32_t d = kEtc2Distances[((p[3] >> 1) & 6) | (p[3] & 1)];
    // The order is fixed by the index values: the first colour stands alone, the second comes
    // raised, plain and lowered.
    const Rgb paint[4] = { c1, offsetRgb(c2, d), c2, offsetRgb(c2, -d) };
    decodeEtc2Paint(p, paint, block);
}

void decodeEtc2H(const uint8_t* p, DecodedBlock& block)
{
    // The fields are split around the bits that keep red in range and force green out of it, so
    // green 1 and blue 1 each have to be joined from two bytes.
    const int32_t r1 = (p[0] >> 3) & 15, g1 = ((p[0] & 7) << 1) | ((p[1] >> 4) & 1),
                  b1 = (p[1] & 8) | ((p[1] & 3) << 1) | (p[2] >> 7);
    const int32_t r2 = (p[2] >> 3) & 15, g2 = ((p[2] & 7) << 1) | (p[3] >> 7), b2 = (p[3] >> 3) & 15;
    // The third distance bit isn't stored but follows from which packed 12-bit colour is larger.
    // With bits 2 and 0 of p[3] set, c1 >= c2 gives index 7 (64) and c1 < c2 gives index 6 (41),
    // so swapping the colours changes the result.
    const int32_t order = ((r1 << 8) | (g1 << 4) | b1) >= ((r2 << 8) | (g2 << 4) | b2) ? 1 : 0;
    const int32_t d = kEtc2Distances[(p[3] & 4) | ((p[3] & 1) << 1) | order];
    const Rgb c1 { widen4(r1), widen4(g1), widen4(b1) }, c2 { widen4(r2), widen4(g2), widen4(b2) };
    const Rgb paint[4] = { offsetRgb(c1, d), offsetRgb(c1, -d), offsetRgb(c2, d), offsetRgb(c2, -d) };
    decodeEtc2Paint(p, paint, block);
}

void decodeEtc2Planar(const uint8_t* p, DecodedBlock& block)
{
    // Three colours of 6, 7 and 6 bits fill the block, leaving no pixel indices: o is the colour
    // at pixel (0, 0), h the one four pixels to the right and v the one four pixels down.
    const Rgb o { widen6((p[0] >> 1) & 0x3F), widen7(((p[0] & 1) << 6) | ((p[1] >> 1) & 0x3F)),
        widen6(((p[1] & 1) << 5) | (p[2] & 0x18) | ((p[2] & 3) << 1) | (p[3] >> 7)) };
    const Rgb h { widen6((((p[3] >> 2) & 0x1F) << 1) | (p[3] & 1)), widen7(p[4] >> 1),
        widen6(((p[4] & 1) << 5) | (p[5] >> 3)) };
    const Rgb v { widen6(((p[5] & 7) << 3) | (p[6] >> 5)), widen7(((p[6] & 0x1F) << 2) | (p[7] >> 6)),
        widen6(p[7] & 0x3F) };
    // A plane through the three colours, in quarters with + 2 for rounding. With o = 0 and h =
    // 255, pixel x = 3 in the top row gets (765 + 2) >> 2 = 191. With o = 255 and h = v = 0, pixel
    // (3, 3) comes to -127, which putPixel clamps to 0.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            putPixel(block, x, y, (x * (h.r - o.r) + y * (v.r - o.r) + 4 * o.r + 2) >> 2,
                (x * (h.g - o.g) + y * (v.g - o.g) + 4 * o.g + 2) >> 2,
                (x * (h.b - o.b) + y * (v.b - o.b) + 4 * o.b + 2) >> 2);
}

void decodeEtc2Colour(const uint8_t* p, DecodedBlock& block)
{
    // A clear differential bit means the individual mode, the same as in ETC1; the other modes
    // need the bit set.
    if (!(p[3] & 2)) {
        Rgb base[2];
        individualBases(p, base);
        decodeEtcSubblocks(p, base, block);
        return;
    }
    int32_t first[3], second[3];
    for (int32_t c = 0; c < 3; ++c) {
        first[c] = p[c] >> 3;
        // Left unwrapped on purpose of the tests below: the sum lies between -4 and 34, and
        // leaving 0 to 31 is the signal for another mode.
        second[c] = first[c] + kEtcDifferentialOffsets[p[c] & 7];
    }
    // The order red, green, blue is part of the format. A T block's green and blue bits are colour
    // data whose sums may be out of range as well, so testing them first would pick the wrong
    // mode.
    if (second[0] < 0 || second[0] > 31)
        return decodeEtc2T(p, block);
    if (second[1] < 0 || second[1] > 31)
        return decodeEtc2H(p, block);
    if (second[2] < 0 || second[2] > 31)
        return decodeEtc2Planar(p, block);
    // With the three sums known to be within 0 to 31, this is the ETC1 differential mode.
    const Rgb base[2] = { { widen5(first[0]), widen5(first[1]), widen5(first[2]) },
        { widen5(second[0]), widen5(second[1]), widen5(second[2]) } };
    decodeEtcSubblocks(p, base, block);
}

// Overwrites just the alpha bytes, as base + modifier x multiplier, so the colours must already be
// in the block.
void decodeEacAlpha(const uint8_t* p, DecodedBlock& block)
{
    const int32_t base = p[0];
    const auto& products = kEacProducts[p[1] & 15][p[1] >> 4];
    // Big-endian, unlike the S3TC alpha bits: pixel (0, 0) has the top three of the 48 bits (shift
    // 45), pixel (0, 1) the next (shift 42) and pixel (3, 3) the lowest.
    uint64_t bits = 0;
    for (int32_t i = 2; i < 8; ++i)
        bits = (bits << 8) | p[i];
    for (int32_t x = 0; x < 4; ++x)
        for (int32_t y = 0; y < 4; ++y) {
            const int32_t index = static_cast<int32_t>((bits >> (45 - 3 * (4 * x + y))) & 7);
            block.pixels[y][x][3] = clampByte(base + products[index]);
        }
}

// ---- PVRTC

// A colour of a PVRTC block widened to 5-bit red, green and blue and 4-bit alpha.
struct PvrtcColour {
    int32_t r, g, b, a;
};

// Repeats the top bit: 15 gives 31 and 8 gives 17.
int32_t repeatTop4to5(int32_t v) { return (v << 1) | (v >> 3); }

// Reads the low half of the colour word. Bit 15 set means opaque with 5, 5 and 4 colour bits;
// clear, 3 bits of alpha are paid for with 4, 4 and 3. Blue has one bit fewer than in colour B
// because bit 0 is the block's mode flag.
PvrtcColour pvrtcColourA(uint32_t word)
{
    if (word & 0x8000)
        return { static_cast<int32_t>((word >> 10) & 31), static_cast<int32_t>((word >> 5) & 31),
            repeatTop4to5(static_cast<int32_t>((word >> 1) & 15)), 15 };
    const int32_t b3 = static_cast<int32_t>((word >> 1) & 7);
    // Doubling the 3-bit alpha gives 0 to 14, so 15 is reached just by the opaque form.
    return { repeatTop4to5(static_cast<int32_t>((word >> 8) & 15)),
        repeatTop4to5(static_cast<int32_t>((word >> 4) & 15)), (b3 << 2) | (b3 >> 1),
        static_cast<int32_t>((word >> 12) & 7) * 2 };
}

// Same two forms in the high half of the word, with the full blue field since no mode flag lies
// there.
PvrtcColour pvrtcColourB(uint32_t word)
{
    if (word & 0x80000000u)
        return { static_cast<int32_t>((word >> 26) & 31), static_cast<int32_t>((word >> 21) & 31),
            static_cast<int32_t>((word >> 16) & 31), 15 };
    return { repeatTop4to5(static_cast<int32_t>((word >> 24) & 15)),
        repeatTop4to5(static_cast<int32_t>((word >> 20) & 15)), repeatTop4to5(static_cast<int32_t>((word >> 16) & 15)),
        static_cast<int32_t>((word >> 28) & 7) * 2 };
}

// The two blocks a pixel coordinate interpolates between and the second one's weight (of 4): block
// centres sit at 2 within a block, and the first and last half-blocks take their own block's colour
// alone rather than reaching across the edge.
struct PvrtcSpan {
    int32_t first, second, weight;
};

PvrtcSpan pvrtcSpan(int32_t pixel, int32_t blocks)
{
    const int32_t shifted = pixel - 2;
    // Pixels 0 and 1 need the explicit -1, as -1 / 4 would truncate to 0 and blend in block 1.
    // Pixel 5 gives blocks 0 and 1 with weight 3; pixel 6, the centre of block 1, gives first = 1
    // with weight 0.
    const int32_t first = shifted < 0 ? -1 : shifted / 4;
    return { std::max(first, 0), std::min(first + 1, blocks - 1), (pixel + 2) & 3 };
}

// Takes 16 times a 5-bit channel and returns 8 bits: the maximum 31 x 16 = 496 gives 248 + 7 =
// 255. The fraction left by the blending is kept until here.
int32_t expandPvrtcColour(int32_t v)
{
    const int32_t u = v >> 1;
    return u + (u >> 5);
}

} // namespace

BlockGrid blockGrid(BlockEncoding encoding, int32_t width, int32_t height)
{
    // An empty grid marks a bad size; blockLevelBytes turns it into 0 bytes, which the decoders
    // refuse.
    if (!validLevelSize(width, height))
        return {};
    BlockGrid grid { (width + 3) / 4, (height + 3) / 4 };
    if (encoding == BlockEncoding::Pvrtc4) {
        grid.across = std::max(grid.across, 2);
        grid.down = std::max(grid.down, 2);
    }
    return grid;
}

uint32_t pvrtcTwiddledIndex(uint32_t x, uint32_t y, uint32_t across, uint32_t down)
{
    const uint32_t smaller = std::min(across, down);
    uint32_t index = 0;
    int32_t k = 0;
    // Interleaves as many bits as the smaller side needs. In a 4 x 2 grid that is one bit: block
    // (3, 1) gets 1 | 2 = 3, then x's remaining bit adds 4, giving 7, the last of the 8 blocks.
    for (; k < 31 && (1u << k) < smaller; ++k)
        index |= (((y >> k) & 1) << (2 * k)) | (((x >> k) & 1) << (2 * k + 1));
    const uint32_t larger = across > down ? x : y;
    return index | static_cast<uint32_t>((static_cast<uint64_t>(larger >> k) << (2 * k)));
}

size_t blockLevelBytes(BlockEncoding encoding, int32_t width, int32_t height)
{
    const BlockGrid grid = blockGrid(encoding, width, height);
    if (grid.across == 0)
        return 0;
    // Widened before multiplying: 16384 x 16384 blocks of 16 bytes come to 2^32.
    return static_cast<size_t>(grid.across) * static_cast<size_t>(grid.down) * blockBytesOf(encoding);
}

namespace {

// Walks the level's blocks in row order, decoding each with decode(blockBytes, block) and storing it.
template <typename Decode>
bool decodeRowOrderedBlocks(BlockEncoding encoding, const uint8_t* blocks, size_t size, uint8_t* out, int32_t width,
    int32_t height, bool greenAsAlpha, Decode decode)
{
    // A needed of 0 stands for an invalid size. The checks come before the first write, so a
    // refused call leaves the output untouched; surplus input bytes are ignored.
    const size_t needed = blockLevelBytes(encoding, width, height);
    if (needed == 0 || !blocks || !out || size < needed)
        return false;
    const BlockGrid grid = blockGrid(encoding, width, height);
    const size_t blockBytes = blockBytesOf(encoding);
    // Reused from block to block and not cleared, so decode has to fill whatever the chosen store
    // function copies.
    DecodedBlock block;
    const uint8_t* p = blocks;
    for (int32_t by = 0; by < grid.down; ++by)
        for (int32_t bx = 0; bx < grid.across; ++bx, p += blockBytes) {
            decode(p, block);
            if (greenAsAlpha)
                storeBlockGreenAsAlpha(block, out, width, height, bx, by);
            else
                storeBlock(block, out, width, height, bx, by);
        }
    return true;
}

} // namespace

bool decodeDxt1Blocks(const uint8_t* blocks, size_t size, uint8_t* out, int32_t width, int32_t height)
{
    return decodeRowOrderedBlocks(
        BlockEncoding::Dxt1, blocks, size, out, width, height, false, [](const uint8_t* p, DecodedBlock& block) {
            uint32_t words[16];
            decodeS3tcColour(p, words);
            std::memcpy(block.pixels, words, sizeof words);
        });
}

bool decodeDxt5Blocks(const uint8_t* blocks, size_t size, uint8_t* out, int32_t width, int32_t height)
{
    return decodeRowOrderedBlocks(
        BlockEncoding::Dxt5, blocks, size, out, width, height, false, [](const uint8_t* p, DecodedBlock& block) {
            uint32_t words[16];
            // Colour goes first: it fills whole words with alpha 255, and the alpha step then
            // replaces their top byte. In the other order the alpha would be overwritten.
            decodeS3tcColour(p + 8, words);
            decodeS3tcAlpha(p, words);
            std::memcpy(block.pixels, words, sizeof words);
        });
}

// With alphaOnly the blue, green and red bytes in out stay as they were. When both passes share an
// output, the colour pass has to run first, because it sets alpha to 255.
bool decodeEtc1Blocks(const uint8_t* blocks, size_t size, uint8_t* out, int32_t width, int32_t height, bool alphaOnly)
{
    return decodeRowOrderedBlocks(BlockEncoding::Etc1, blocks, size, out, width, height, alphaOnly,
        [](const uint8_t* p, DecodedBlock& block) { decodeEtc1Colour(p, block); });
}

bool decodeEtc2Blocks(const uint8_t* blocks, size_t size, uint8_t* out, int32_t width, int32_t height, bool eac)
{
    if (!eac)
        return decodeRowOrderedBlocks(BlockEncoding::Etc2, blocks, size, out, width, height, false,
            [](const uint8_t* p, DecodedBlock& block) { decodeEtc2Colour(p, block); });
    return decodeRowOrderedBlocks(
        BlockEncoding::Etc2Eac, blocks, size, out, width, height, false, [](const uint8_t* p, DecodedBlock& block) {
            // The colour half is the second one, yet is decoded first, since it writes alpha 255
            // over the pixels.
            decodeEtc2Colour(p + 8, block);
            decodeEacAlpha(p, block);
        });
}

bool decodePvrtc4Blocks(const uint8_t* blocks, size_t size, uint8_t* out, int32_t width, int32_t height, bool alphaOnly)
{
    const size_t needed = blockLevelBytes(BlockEncoding::Pvrtc4, width, height);
    if (needed == 0 || !blocks || !out || size < needed)
        return false;
    const BlockGrid grid = blockGrid(BlockEncoding::Pvrtc4, width, height);
    const uint32_t across = static_cast<uint32_t>(grid.across), down = static_cast<uint32_t>(grid.down);
    // A grid whose sides are not both powers of two has twiddled indices past its block count: such
    // blocks read as zeros.
    static constexpr uint8_t kNoBlock[8] = {};
    const size_t count = needed / 8;
    auto blockAt = [&](int32_t bx, int32_t by) {
        // In a 3 x 3 grid, block (2, 2) has index 12 although there are 9 blocks; the bound below
        // keeps such an index from reading past the input.
        const size_t index = pvrtcTwiddledIndex(bx, by, across, down);
        return index < count ? blocks + index * 8 : kNoBlock;
    };
    // Eighths of colour B by pixel index, the first row for normal blocks and the second for
    // punch-through ones, where indices 1 and 2 are both the even blend.
    static constexpr int32_t kWeights[2][4] = { { 0, 3, 5, 8 }, { 0, 4, 4, 8 } };
    for (int32_t y = 0; y < height; ++y) {
        const PvrtcSpan rows = pvrtcSpan(y, grid.down);
        for (int32_t x = 0; x < width; ++x) {
            const PvrtcSpan columns = pvrtcSpan(x, grid.across);
            // The A and B images at this pixel, 16 times the channel (the four weights add up to 16).
            PvrtcColour a { 0, 0, 0, 0 }, b { 0, 0, 0, 0 };
            const int32_t bys[2] = { rows.first, rows.second }, bxs[2] = { columns.first, columns.second };
            const int32_t wys[2] = { 4 - rows.weight, rows.weight }, wxs[2] = { 4 - columns.weight, columns.weight };
            for (int32_t j = 0; j < 2; ++j)
                for (int32_t i = 0; i < 2; ++i) {
                    const int32_t weight = wys[j] * wxs[i];
                    // A block's second word holds its two colours and the mode flag, its first
                    // word the pixel indices.
                    const uint32_t word = readLittle32(blockAt(bxs[i], bys[j]) + 4);
                    const PvrtcColour ca = pvrtcColourA(word), cb = pvrtcColourB(word);
                    a = { a.r + ca.r * weight, a.g + ca.g * weight, a.b + ca.b * weight, a.a + ca.a * weight };
                    b = { b.r + cb.r * weight, b.g + cb.g * weight, b.b + cb.b * weight, b.a + cb.a * weight };
                }
            // Colours are blended from the neighbours, but the mode and the index come from the
            // block the pixel lies in.
            const uint8_t* own = blockAt(x / 4, y / 4);
            const bool punchThrough = own[4] & 1;
            const int32_t index = static_cast<int32_t>((readLittle32(own) >> (2 * (4 * (y & 3) + (x & 3)))) & 3);
            const int32_t w = kWeights[punchThrough][index];
            // Index 1 of a normal block has w = 3: mixing 0 and 255 gives 765 >> 3 = 95.
            auto mix = [w](int32_t from, int32_t to) { return (from * (8 - w) + to * w) >> 3; };
            uint8_t* px = out + (static_cast<size_t>(y) * width + x) * 4;
            const int32_t green = mix(expandPvrtcColour(a.g), expandPvrtcColour(b.g));
            if (alphaOnly) {
                px[3] = static_cast<uint8_t>(green);
                continue;
            }
            px[0] = static_cast<uint8_t>(mix(expandPvrtcColour(a.b), expandPvrtcColour(b.b)));
            px[1] = static_cast<uint8_t>(green);
            px[2] = static_cast<uint8_t>(mix(expandPvrtcColour(a.r), expandPvrtcColour(b.r)));
            // In punch-through blocks, index 2 differs from index 1 by this zero alpha alone; its
            // colour is still written. The blended alpha reaches 15 x 16 = 240, and adding its
            // sixteenth makes 255.
            px[3] = punchThrough && index == 2 ? 0 : static_cast<uint8_t>(mix(a.a + (a.a >> 4), b.a + (b.a >> 4)));
        }
    }
    return true;
}

void convertYCoCgToRgb(uint8_t* pixels, int32_t width, int32_t height, int32_t sourceStride, int32_t destinationStride)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    auto convert = [&](int32_t x, int32_t y) {
        const uint8_t* s = pixels + static_cast<ptrdiff_t>(y) * sourceStride + x * 4;
        // The four bytes are read before any is written, because source and destination are the
        // same pixel in row 0 and, with equal strides, everywhere.
        const int32_t b = s[0], g = s[1], r = s[2], a = s[3];
        uint8_t* d = pixels + static_cast<ptrdiff_t>(y) * destinationStride + x * 4;
        // The 128 offsets of Co and Cg cancel in red, count once in green and add up to 256 in
        // blue. Y = 100, Co byte 138 and Cg byte 118 give red 120, green 90 and blue 100.
        d[2] = clampByte(a + r - g);
        d[1] = clampByte(a + g - 128);
        d[0] = clampByte(a + 256 - r - g);
        d[3] = static_cast<uint8_t>(b);
    };
    // Rows move towards the start when the destination stride is the smaller one, so walk forwards;
    // otherwise backwards, so that no pixel is written before it is read.
    if (destinationStride <= sourceStride) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                convert(x, y);
    } else {
        for (int32_t y = height - 1; y >= 0; --y)
            for (int32_t x = width - 1; x >= 0; --x)
                convert(x, y);
    }
}

} // namespace tapestry
