/*
 * Decodes H.263 pictures, one per decode() call, into one of two sets of padded planes, predicting
 * inter pictures from the other set. The header is parsed first; then each macroblock is read in
 * raster order, and its blocks pass from variable-length codes through dequantisation and the
 * inverse transform into the current planes. After a successful picture that may serve as
 * reference, the two sets swap roles. Bit errors stay recorded in m_bits while macroblocks are
 * decoded and surface at the end of decode(). DequantTable must have been acquired elsewhere
 * beforehand, since the decoder only looks it up.
 */
#include "runtime/media/H263Decoder.h"

#include "runtime/media/H263Kernels.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tapestry {

namespace {

// Samples of border around each plane. A luma vector of -32..31 half samples reaches at most 16
// samples outside, so this width and wrapVector() belong together.
constexpr int kMargin = 16;

int32_t clampQuantiser(int32_t q) { return q < 1 ? 1 : q > 31 ? 31 : q; }
bool quantiserValid(int32_t q) { return q >= 1 && q <= 31; }

// Brings the sum of predictor and difference back to -32..31: 20 + 20 = 40 becomes -24, and -33
// becomes 31. One step of 64 is enough when both parts are themselves in that range.
int32_t wrapVector(int32_t v)
{
    if (v < -32)
        v += 64;
    else if (v > 31)
        v -= 64;
    return v;
}

const VlcTree* tree(const VlcTree* const* trees, H263Table table) { return trees[static_cast<int>(table)]; }

} // namespace

// Builds a decoder for one fixed picture size. It raises the shared table count without locking,
// so the caller holds codecTableLock(). Every early return destroys the partial decoder, whose
// destructor gives the tables back if they were acquired.
std::unique_ptr<H263Decoder> H263Decoder::create(int32_t width, int32_t height, int32_t* status)
{
    // Preset so that each early return reports it, a non-positive size included.
    if (status)
        *status = kH263NoMemory;
    if (width <= 0 || height <= 0)
        return nullptr;
    std::unique_ptr<H263Decoder> decoder(new (std::nothrow) H263Decoder);
    if (!decoder)
        return nullptr;
    decoder->m_trees = acquireH263DecoderTables();
    if (!decoder->m_trees)
        return nullptr;
    decoder->m_width = width;
    decoder->m_height = height;
    // Sizes are rounded up to whole macroblocks: 170 x 144 is stored as 176 x 144, 11 columns by 9
    // rows, with a luma stride of 176 + 32 = 208 and a chroma stride of 88 + 32 = 120.
    decoder->m_paddedWidth = (width + 15) & ~15;
    decoder->m_paddedHeight = (height + 15) & ~15;
    decoder->m_columns = decoder->m_paddedWidth / 16;
    decoder->m_rows = decoder->m_paddedHeight / 16;
    decoder->m_macroblockCount = decoder->m_columns * decoder->m_rows;
    decoder->m_lumaStride = decoder->m_paddedWidth + 2 * kMargin;
    decoder->m_chromaStride = decoder->m_paddedWidth / 2 + 2 * kMargin;
    const size_t lumaBytes = size_t(decoder->m_paddedHeight + 2 * kMargin) * size_t(decoder->m_lumaStride);
    const size_t chromaBytes = size_t(decoder->m_paddedHeight / 2 + 2 * kMargin) * size_t(decoder->m_chromaStride);
    try {
        decoder->m_types.assign(size_t(decoder->m_macroblockCount), 0);
        // Four vectors per macroblock, one for each 8x8 luma block.
        decoder->m_vectors.assign(size_t(decoder->m_macroblockCount) * 4, Vector {});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (int b = 0; b < 2; ++b) {
        for (int p = 0; p < 3; ++p) {
            const size_t bytes = p == 0 ? lumaBytes : chromaBytes;
            const int32_t stride = p == 0 ? decoder->m_lumaStride : decoder->m_chromaStride;
            decoder->m_storage[b][p] = allocateAlignedPlane(bytes);
            if (!decoder->m_storage[b][p])
                return nullptr;
            // Gives an inter picture that arrives before any intra picture a uniform reference to
            // predict from.
            std::memset(decoder->m_storage[b][p].get(), 127, bytes);
            // The plane pointer skips the top and left border, so negative offsets up to kMargin
            // remain inside the allocation.
            decoder->m_planes[b][p] = decoder->m_storage[b][p].get() + size_t(kMargin) * size_t(stride) + kMargin;
        }
    }
    if (status)
        *status = kH263Ok;
    return decoder;
}

// Lowers the shared count under the same locking rule as create(); a null m_trees means the
// acquire failed and there is nothing to give back.
H263Decoder::~H263Decoder()
{
    if (m_trees)
        releaseH263DecoderTables();
}

// Fills the caller's header only on success. The result is either a kH263 status or a bit stream
// error code, both in the same integer.
int32_t H263Decoder::parseHeader(H263BitStream& bits, H263PictureHeader* header)
{
    H263PictureHeader h;
    // The start code is 16 zeros and a one. Testing the length first makes a short buffer a bad
    // stream without leaving an error in the reader.
    if (bits.bitsLeft() < 17 || bits.getBitsLong(17) != 1)
        return kH263BadStream;
    h.version = static_cast<int32_t>(bits.getBits(5));
    if (bits.error)
        return bits.takeError();
    if (h.version > 1)
        return kH263BadStream;
    h.temporalReference = static_cast<int32_t>(bits.getBits(8));
    const uint32_t sizeCode = bits.getBits(3);
    switch (sizeCode) {
    // Codes 0 and 1 carry explicit sizes of 8 or 16 bits per side; the others up to 6 name fixed
    // sizes.
    case 0:
        h.width = static_cast<int32_t>(bits.getBits(8));
        h.height = static_cast<int32_t>(bits.getBits(8));
        break;
    case 1:
        h.width = static_cast<int32_t>(bits.getBitsLong(16));
        h.height = static_cast<int32_t>(bits.getBitsLong(16));
        break;
    case 2:
        h.width = 352;
        h.height = 288;
        break;
    case 3:
        h.width = 176;
        h.height = 144;
        break;
    case 4:
        h.width = 128;
        h.height = 96;
        break;
    case 5:
        h.width = 320;
        h.height = 240;
        break;
    case 6:
        h.width = 160;
        h.height = 120;
        break;
    default:
        return kH263BadStream;
    }
    if (bits.error)
        return bits.takeError();
    // An explicit size may be read as zero, which would leave no macroblocks to decode.
    if (h.width == 0 || h.height == 0)
        return kH263BadStream;
    h.paddedWidth = (h.width + 15) & ~15;
    h.paddedHeight = (h.height + 15) & ~15;
    h.pictureType = static_cast<int32_t>(bits.getBits(2));
    h.deblockingFlag = static_cast<int32_t>(bits.getBits(1));
    h.quantiser = static_cast<int32_t>(bits.getBits(5));
    // Skips optional extra bytes, each announced by a 1 bit. It ends on truncated data too,
    // because a failed getBits() answers 0.
    while (bits.getBits(1) == 1)
        bits.getBits(8);
    if (bits.error)
        return bits.takeError();
    if (header)
        *header = h;
    return kH263Ok;
}

// Reads the header without touching planes or prediction state. It does reposition m_bits, which
// is harmless because decode() attaches its data afresh.
int32_t H263Decoder::peekHeader(const uint8_t* data, uint32_t length, H263PictureHeader* header)
{
    if (!DequantTable::current())
        return kH263BadStream;
    m_bits.attachReader(data, length);
    const int32_t status = parseHeader(m_bits, header);
    // Drops any leftover error so that it cannot be charged to the next decode().
    m_bits.takeError();
    return status;
}

// On success the returned planes point into the decoder's own storage. A picture of type 2 is
// overwritten by the next decoded picture; the other types stay intact as reference during the
// next one. The input bytes are only borrowed for the call.
int32_t H263Decoder::decode(
    const uint8_t* data, uint32_t length, PicturePlanes* planes, int32_t* lumaStride, int32_t* chromaStride)
{
    if (!DequantTable::current())
        return kH263BadStream;
    m_bits.attachReader(data, length);
    H263PictureHeader header;
    int32_t status = parseHeader(m_bits, &header);
    if (status != kH263Ok) {
        m_bits.takeError();
        return status;
    }
    // Planes and vectors were sized in create(), so another size is reported before any macroblock
    // is written.
    if (header.width != m_width || header.height != m_height)
        return kH263SizeChanged;
    // Needed by readCoefficients(), since the version decides the layout of escape codes.
    m_version = header.version;
    switch (header.pictureType) {
    case 0:
        status = decodeIntraPicture(header.quantiser);
        break;
    case 1:
    case 2:
        status = decodeInterPicture(header.quantiser);
        break;
    default:
        // The reserved type carries no picture of ours: nothing is decoded and nothing shown.
        status = kH263BadStream;
        break;
    }
    // Taken before either return so that the next picture starts without an old error. A
    // macroblock status wins over a bit error, and both leave the picture count and the plane
    // roles unchanged.
    const int32_t error = m_bits.takeError();
    if (status != kH263Ok)
        return status;
    if (error)
        return error;
    ++m_pictureCount;
    if (planes) {
        planes->y = m_planes[m_currentIndex][0];
        planes->u = m_planes[m_currentIndex][1];
        planes->v = m_planes[m_currentIndex][2];
        planes->a = nullptr;
    }
    if (lumaStride)
        *lumaStride = m_lumaStride;
    if (chromaStride)
        *chromaStride = m_chromaStride;
    // Type 2 pictures are never used as reference: without the swap the next picture overwrites
    // them and predicts from the same planes as they did.
    if (header.pictureType != 2)
        m_currentIndex ^= 1;
    return kH263Ok;
}

// Codes 0..3 mean -1, -2, +1, +2. The caller keeps the sum in 1..31.
int32_t H263Decoder::readDquant()
{
    static const int32_t kSteps[4] = { -1, -2, 1, 2 };
    return kSteps[m_bits.getBits(2) & 3];
}

// Reads run/level pairs until one is marked last and stores dequantised values at their raster
// positions. The array must arrive zeroed, as only coded positions are written. scanEnd, set only
// on success, is one past the last coefficient. Position grows by at least one each round, so the
// loop is bounded.
bool H263Decoder::readCoefficients(int32_t coefficients[64], int32_t position, int32_t quantiser, int32_t* scanEnd)
{
    const DequantTable* dequant = DequantTable::current();
    const VlcTree* tcoef = tree(m_trees, H263Table::Tcoef);
    for (;;) {
        const int32_t symbol = m_bits.decodeSymbol(tcoef);
        if (symbol < 0)
            return false;
        int32_t last;
        int32_t run;
        int32_t level;
        if (symbol == kTcoefEscape) {
            // Version 0 has one escape form with a signed 8-bit level. Version 1 puts a bit in
            // front that selects an 11-bit or a 7-bit level.
            if (m_version == 0) {
                last = static_cast<int32_t>(m_bits.getBits(1));
                run = static_cast<int32_t>(m_bits.getBits(6));
                level = static_cast<int8_t>(m_bits.getBits(8));
            } else if (m_bits.getBits(1)) {
                last = static_cast<int32_t>(m_bits.getBits(1));
                run = static_cast<int32_t>(m_bits.getBits(6));
                const int32_t raw = static_cast<int32_t>(m_bits.getBitsLong(11));
                // Two's complement by hand: raw 2047 is -1 and raw 1024 is -1024, the lowest level
                // DequantTable holds.
                level = raw >= 1024 ? raw - 2048 : raw;
            } else {
                last = static_cast<int32_t>(m_bits.getBits(1));
                run = static_cast<int32_t>(m_bits.getBits(6));
                const int32_t raw = static_cast<int32_t>(m_bits.getBits(7));
                level = raw >= 64 ? raw - 128 : raw;
            }
        } else {
            last = tcoefLast(symbol);
            run = tcoefRun(symbol);
            level = tcoefLevel(symbol);
            // Regular codes carry only the magnitude; the sign follows as a separate bit.
            if (m_bits.getBits(1))
                level = -level;
        }
        // Run counts the zeros skipped before this coefficient: from position 1, a run of 2 stores
        // at scan position 3, raster position 16.
        position += run;
        // Has to come before the store, because an escape run of up to 63 can lead past both
        // kZigzag and the coefficient array.
        if (position > 63)
            return false;
        coefficients[kZigzag[position]] = dequant->at(quantiser, level);
        ++position;
        if (last) {
            *scanEnd = position;
            return true;
        }
        if (m_bits.error == kBitsPastEnd)
            return false;
    }
}

// The DC value is always in the stream, even for a block without other coefficients, so it is read
// before coded is tested. If the coefficients fail, the destination keeps its former samples.
void H263Decoder::decodeIntraBlock(bool coded, int32_t quantiser, uint8_t* destination, int32_t stride)
{
    int32_t dc = static_cast<int32_t>(m_bits.getBits(8));
    // Code 255 represents 128 in H.263.
    if (dc == 255)
        dc = 128;
    if (!coded) {
        // With only a DC term the transform gives a flat block, so filling with dc directly saves
        // the work.
        for (int row = 0; row < 8; ++row)
            std::memset(destination + static_cast<intptr_t>(row) * stride, dc, 8);
        return;
    }
    int32_t coefficients[64] = {};
    // Scaled by the fixed DC step of 8 rather than the quantiser; the remaining coefficients
    // therefore start at scan position 1.
    coefficients[0] = dc * 8;
    int32_t scanEnd = 0;
    if (!readCoefficients(coefficients, 1, quantiser, &scanEnd))
        return;
    inverseDctToSamples(coefficients, destination, stride);
}

// Stops at the first unreadable macroblock code and still answers kH263Ok. The error recorded in
// m_bits then makes decode() fail, so a partly written picture is not handed out.
int32_t H263Decoder::decodeIntraPicture(int32_t quantiser)
{
    uint8_t* const* current = m_planes[m_currentIndex];
    const VlcTree* mcbpcTree = tree(m_trees, H263Table::McbpcIntra);
    const VlcTree* cbpyTree = tree(m_trees, H263Table::Cbpy);
    for (int32_t mby = 0; mby < m_rows; ++mby) {
        for (int32_t mbx = 0; mbx < m_columns; ++mbx) {
            int32_t mcbpc;
            do
                mcbpc = m_bits.decodeSymbol(mcbpcTree);
            while (mcbpc == kMcbpcIntraStuffing);
            if (mcbpc < 0)
                return kH263Ok;
            const int32_t cbpy = m_bits.decodeSymbol(cbpyTree);
            if (cbpy < 0)
                return kH263Ok;
            // The change adds up from macroblock to macroblock, so quantiser has to live outside
            // the loops. The clamp below also lifts a header value of 0 to 1, as DequantTable has
            // no row for 0.
            if (mcbpc & 4)
                quantiser += readDquant();
            quantiser = clampQuantiser(quantiser);
            uint8_t* y = current[0] + static_cast<intptr_t>(mby) * 16 * m_lumaStride + mbx * 16;
            // Bit 3 of cbpy is block 0, and blocks run left to right, then down: block 2 begins 8
            // rows lower at the same column.
            for (int b = 0; b < 4; ++b)
                decodeIntraBlock((cbpy >> (3 - b)) & 1, quantiser,
                    y + static_cast<intptr_t>(b >> 1) * 8 * m_lumaStride + (b & 1) * 8, m_lumaStride);
            const intptr_t chromaOffset = static_cast<intptr_t>(mby) * 8 * m_chromaStride + mbx * 8;
            decodeIntraBlock((mcbpc >> 1) & 1, quantiser, current[1] + chromaOffset, m_chromaStride);
            decodeIntraBlock(mcbpc & 1, quantiser, current[2] + chromaOffset, m_chromaStride);
            // After an invalid code the reader no longer stands at a known code boundary, so the
            // rest of the picture is not attempted.
            if (m_bits.error == kBitsInvalidCode)
                return kH263Ok;
        }
    }
    return kH263Ok;
}

// Repeats the edge samples into the border so that vectors pointing outside the picture find valid
// data. It works on the padded size, and runs before each inter picture because decoding writes no
// borders.
void H263Decoder::extendReference()
{
    uint8_t* const* reference = m_planes[m_currentIndex ^ 1];
    for (int p = 0; p < 3; ++p) {
        const int32_t width = p == 0 ? m_paddedWidth : m_paddedWidth / 2;
        const int32_t height = p == 0 ? m_paddedHeight : m_paddedHeight / 2;
        const int32_t stride = p == 0 ? m_lumaStride : m_chromaStride;
        uint8_t* origin = reference[p];
        for (int32_t row = 0; row < height; ++row) {
            uint8_t* line = origin + static_cast<intptr_t>(row) * stride;
            std::memset(line - kMargin, line[0], kMargin);
            std::memset(line + width, line[width - 1], kMargin);
        }
        // The left and right borders are already filled here, so copying whole widened rows fills
        // the corners too. Doing the rows first would copy stale corners.
        const uint8_t* first = origin - kMargin;
        const uint8_t* last = origin + static_cast<intptr_t>(height - 1) * stride - kMargin;
        for (int k = 1; k <= kMargin; ++k) {
            std::memcpy(origin - kMargin - static_cast<intptr_t>(k) * stride, first, size_t(width + 2 * kMargin));
            std::memcpy(
                origin + static_cast<intptr_t>(height - 1 + k) * stride - kMargin, last, size_t(width + 2 * kMargin));
        }
    }
}

// Reads one or four vector differences and adds each to a predictor from neighbouring macroblocks.
// Blocks go in order because predictBlockVector() also receives the vectors already stored for
// this macroblock.
void H263Decoder::decodeVectors(int32_t mbx, int32_t mby, bool four, bool firstRow)
{
    const VlcTree* mvdTree = tree(m_trees, H263Table::Mvd);
    Vector* here = &m_vectors[size_t(mby * m_columns + mbx) * 4];
    const Vector* left = mbx > 0 ? here - 4 : nullptr;
    const Vector* above = mby > 0 ? here - size_t(m_columns) * 4 : nullptr;
    // Missing neighbours are passed as null; the last column has none above right, where above + 4
    // would be the next row's first macroblock.
    const Vector* aboveRight = (mby > 0 && mbx < m_columns - 1) ? above + 4 : nullptr;
    const int blocks = four ? 4 : 1;
    for (int b = 0; b < blocks; ++b) {
        const int32_t dx = m_bits.decodeSymbol(mvdTree);
        const int32_t dy = m_bits.decodeSymbol(mvdTree);
        const Vector predictor = predictBlockVector(here, left, above, aboveRight, b, firstRow);
        // An unreadable difference counts as 0; adding kNoSymbol itself would overflow or give a
        // meaningless vector.
        const Vector v { wrapVector(predictor.x + (dx == kNoSymbol ? 0 : dx)),
            wrapVector(predictor.y + (dy == kNoSymbol ? 0 : dy)) };
        if (four)
            here[b] = v;
        else
            here[0] = here[1] = here[2] = here[3] = v;
    }
}

// Handles picture types 1 and 2. For each macroblock the order of reads is fixed by the stream:
// skip bit, type, luma pattern, quantiser change, vectors, coefficients.
int32_t H263Decoder::decodeInterPicture(int32_t quantiser)
{
    extendReference();
    // Skipped, intra and unreadable macroblocks store no vector, so this reset makes them count as
    // zero when their neighbours are predicted.
    std::fill(m_vectors.begin(), m_vectors.end(), Vector {});
    const uint8_t* const reference[3]
        = { m_planes[m_currentIndex ^ 1][0], m_planes[m_currentIndex ^ 1][1], m_planes[m_currentIndex ^ 1][2] };
    uint8_t* const current[3]
        = { m_planes[m_currentIndex][0], m_planes[m_currentIndex][1], m_planes[m_currentIndex][2] };
    const VlcTree* mcbpcTree = tree(m_trees, H263Table::McbpcInter);
    const VlcTree* cbpyTree = tree(m_trees, H263Table::Cbpy);
    for (int32_t mby = 0; mby < m_rows; ++mby) {
        for (int32_t mbx = 0; mbx < m_columns; ++mbx) {
            const int32_t index = mby * m_columns + mbx;
            const int32_t x = mbx * 16;
            const int32_t y = mby * 16;
            int32_t mcbpc;
            bool skipped = false;
            // Stuffing is followed by a new skip bit, so the whole pair is read again.
            for (;;) {
                if (m_bits.getBits(1)) {
                    skipped = true;
                    break;
                }
                mcbpc = m_bits.decodeSymbol(mcbpcTree);
                if (mcbpc != kMcbpcInterStuffing)
                    break;
            }
            if (skipped) {
                m_types[size_t(index)] = 0;
                copyMacroblock(reference, x, y, current, m_lumaStride, m_chromaStride);
                continue;
            }
            if (mcbpc < 0) {
                // An invalid code: the macroblock is left as it is and decoding goes on.
                m_types[size_t(index)] = 0;
                continue;
            }
            // Types 0 and 1 use one vector, 2 uses four, 3 and 4 are intra; 1 and 4 also change
            // the quantiser. Symbol 17 is type 4 with chroma pattern 1, V only.
            const int32_t type = mcbpc / 4;
            const int32_t cbpc = mcbpc % 4;
            if (type > 4)
                return kH263BadMacroblock;
            m_types[size_t(index)] = static_cast<int16_t>(type);
            int32_t cbpy = m_bits.decodeSymbol(cbpyTree);
            if (cbpy < 0)
                cbpy = 0;
            if (type == 1 || type == 4)
                quantiser = clampQuantiser(quantiser + readDquant());
            // A header quantiser of 0 arrives here unclamped unless this macroblock changes it,
            // and would index before the first row of DequantTable.
            if (!quantiserValid(quantiser))
                return kH263BadMacroblock;
            if (type >= 3) {
                for (int b = 0; b < 4; ++b)
                    decodeIntraBlock((cbpy >> (3 - b)) & 1, quantiser,
                        current[0] + static_cast<intptr_t>(y + (b >> 1) * 8) * m_lumaStride + x + (b & 1) * 8,
                        m_lumaStride);
                const intptr_t chromaOffset = static_cast<intptr_t>(y / 2) * m_chromaStride + x / 2;
                decodeIntraBlock((cbpc >> 1) & 1, quantiser, current[1] + chromaOffset, m_chromaStride);
                decodeIntraBlock(cbpc & 1, quantiser, current[2] + chromaOffset, m_chromaStride);
                continue;
            }
            const bool four = type == 2;
            decodeVectors(mbx, mby, four, mby == 0);
            // Inter macroblocks send the luma pattern inverted, so the short code 11, symbol 15,
            // means that no luma block is coded.
            cbpy ^= 15;
            // Six flags with block 0 at bit 5: luma pattern 8 and chroma pattern 2 give 34, binary
            // 100010, so blocks 0 and 4 (U) are coded.
            const int32_t coded = (cbpy << 2) | cbpc;
            bool hasResidual[6] = {};
            for (int b = 0; b < 6; ++b) {
                if (!((coded >> (5 - b)) & 1))
                    continue;
                int32_t coefficients[64] = {};
                int32_t scanEnd = 0;
                // A block that fails to read is predicted without a residual; its flag stays
                // false, so old contents of m_residual are not added.
                if (!readCoefficients(coefficients, 0, quantiser, &scanEnd))
                    continue;
                // Luma residuals form one 16x16 area with 16 values per row, so block 3 starts at
                // 128 + 8 = 136. U and V follow at 256 and 320 with 8 per row.
                int16_t* residual = b < 4 ? m_residual + (b >> 1) * 128 + (b & 1) * 8 : m_residual + 256 + (b - 4) * 64;
                inverseDctToResidual(coefficients, residual, b < 4 ? 16 : 8, scanEnd);
                hasResidual[b] = true;
            }
            const Vector* vectors = &m_vectors[size_t(index) * 4];
            int32_t sumX = 0;
            int32_t sumY = 0;
            for (int b = 0; b < 4; ++b) {
                const int32_t bx = x + (b & 1) * 8;
                const int32_t by = y + (b >> 1) * 8;
                sumX += vectors[b].x;
                sumY += vectors[b].y;
                if (hasResidual[b])
                    predictBlockAddResidual(reference[0], bx, by, vectors[b].x, vectors[b].y, current[0],
                        m_residual + (b >> 1) * 128 + (b & 1) * 8, 16, m_lumaStride);
                else
                    predictBlock(reference[0], bx, by, vectors[b].x, vectors[b].y, current[0], m_lumaStride);
            }
            // Chroma has a single vector per macroblock, derived from the sum of all four luma
            // vectors or from the only one.
            const int32_t cx = four ? chromaVectorFromSum(sumX) : chromaVector(vectors[0].x);
            const int32_t cy = four ? chromaVectorFromSum(sumY) : chromaVector(vectors[0].y);
            for (int p = 1; p < 3; ++p) {
                // Index 3 + p maps plane 1 to flag 4 and plane 2 to flag 5, the order in which the
                // residuals were read.
                if (hasResidual[3 + p])
                    predictBlockAddResidual(reference[p], x / 2, y / 2, cx, cy, current[p],
                        m_residual + 256 + (p - 1) * 64, 8, m_chromaStride);
                else
                    predictBlock(reference[p], x / 2, y / 2, cx, cy, current[p], m_chromaStride);
            }
        }
    }
    return kH263Ok;
}

} // namespace tapestry
