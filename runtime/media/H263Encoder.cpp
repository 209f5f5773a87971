/*
 * Compresses planar 4:2:0 pictures into H.263 data while rebuilding the picture a decoder will
 * get, so that later inter pictures predict from the same samples. encode() sets up the bit writer
 * and rate control, picks the picture type, writes the header and runs the key or inter macroblock
 * loop, which goes in raster order because vector prediction looks left and up. Two reconstruction
 * buffers swap roles through m_currentIndex, while m_modes, m_vectors and m_rate carry state
 * between the steps. H263EncoderHandle sits on top, converting a packed BGR image to padded planes
 * before passing it on.
 */
#include "runtime/media/H263Encoder.h"

#include "runtime/media/ColorConverter.h"
#include "runtime/media/H263Kernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tapestry {

namespace {

// Border samples on each side of a reconstruction plane. The chroma margin is half the luma one
// because chroma planes have half the width and height.
constexpr int32_t kLumaMargin = 32;
constexpr int32_t kChromaMargin = 16;

// Holds a transform coefficient to the signed 12-bit range before it reaches the quantiser table.
int32_t clampCoefficient(int32_t c) { return std::clamp(c, -2048, 2047); }

// The picture header's size code, 0 or 1 when the size is written out.
int32_t sizeCode(int32_t width, int32_t height)
{
    static const struct {
        int32_t width;
        int32_t height;
        int32_t code;
    } kFixed[] = { { 128, 96, 4 }, { 160, 120, 6 }, { 176, 144, 3 }, { 320, 240, 5 }, { 352, 288, 2 } };
    for (const auto& each : kFixed) {
        if (each.width == width && each.height == height)
            return each.code;
    }
    // Code 0 writes each side in 8 bits, so both must be below 256: 255x100 gives 0 and 256x100
    // gives 1.
    return width < 256 && height < 256 ? 0 : 1;
}

} // namespace

std::unique_ptr<H263Encoder> H263Encoder::create(int32_t width, int32_t height)
{
    // 65535 is the largest side that the 16-bit size fields of writePictureHeader can hold.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return nullptr;
    std::unique_ptr<H263Encoder> encoder(new (std::nothrow) H263Encoder);
    if (!encoder)
        return nullptr;
    // The generator is shared by the whole process, so creating an encoder restarts the sequence
    // that randomiseRefresh() draws from in other encoders too.
    std::srand(0);
    {
        std::lock_guard<std::recursive_mutex> hold(codecTableLock());
        encoder->m_tables = acquireH263EncoderTables();
    }
    if (!encoder->m_tables)
        return nullptr;
    // From here on an early return destroys the half-built encoder, and its destructor gives back
    // the tables acquired above.
    H263Encoder& e = *encoder;
    e.m_width = width;
    e.m_height = height;
    // Rounds each side up to whole 16-sample macroblocks: 180 becomes 192, which makes 12 columns,
    // while 176 stays as it is.
    e.m_paddedWidth = (width + 15) & ~15;
    e.m_paddedHeight = (height + 15) & ~15;
    e.m_columns = e.m_paddedWidth / 16;
    e.m_rows = e.m_paddedHeight / 16;
    e.m_macroblockCount = e.m_columns * e.m_rows;
    // A 176x144 picture has a luma stride of 176 + 64 = 240 and a chroma stride of 88 + 32 = 120.
    // One luma plane with its margins then takes 208 * 240 = 49920 bytes.
    e.m_lumaStride = e.m_paddedWidth + 2 * kLumaMargin;
    e.m_chromaStride = e.m_paddedWidth / 2 + 2 * kChromaMargin;
    e.m_lumaPlaneBytes = size_t(e.m_paddedHeight + 2 * kLumaMargin) * size_t(e.m_lumaStride);
    e.m_chromaPlaneBytes = size_t(e.m_paddedHeight / 2 + 2 * kChromaMargin) * size_t(e.m_chromaStride);
    try {
        e.m_refresh.assign(size_t(e.m_macroblockCount), 0);
        e.m_vectors.assign(size_t(e.m_macroblockCount), VectorRecord {});
        e.m_modes.assign(size_t(e.m_macroblockCount), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (int b = 0; b < 2; ++b) {
        for (int p = 0; p < 3; ++p) {
            // Four planes' room: the luma one holds the half-sample planes after the picture.
            const size_t bytes = 4 * (p == 0 ? e.m_lumaPlaneBytes : e.m_chromaPlaneBytes);
            e.m_storage[b][p] = allocateAlignedPlane(bytes);
            if (!e.m_storage[b][p])
                return nullptr;
            std::memset(e.m_storage[b][p].get(), 0, bytes);
            const int32_t margin = p == 0 ? kLumaMargin : kChromaMargin;
            const int32_t stride = p == 0 ? e.m_lumaStride : e.m_chromaStride;
            // Points at the picture's first sample, past the top margin rows and the left margin,
            // so small negative offsets still land in the allocation. With a luma stride of 240
            // the origin lies 32 * 240 + 32 = 7712 bytes in.
            e.m_planes[b][p] = e.m_storage[b][p].get() + size_t(margin) * size_t(stride) + size_t(margin);
        }
    }
    return encoder;
}

H263Encoder::~H263Encoder()
{
    // The tables are released once per successful acquire, under the same lock that create() took;
    // an encoder that never got them releases nothing.
    if (m_tables) {
        std::lock_guard<std::recursive_mutex> hold(codecTableLock());
        releaseH263EncoderTables();
    }
}

H263EncoderParams H263Encoder::params() const { return m_params; }

void H263Encoder::setParams(const H263EncoderParams& params)
{
    m_params = params;
    // Turns the quality cap into the coarsest quantiser allowed, in integer arithmetic: a cap of
    // 100 gives 1, 50 gives 16 and 0 gives 31. With skipFrames off, the limit set earlier stays in
    // force.
    if (params.skipFrames)
        m_rate.setMaxQuantiser((3050 - 30 * params.qualityCap) / 100 + 1);
}

void H263Encoder::blockVector(int32_t macroblock, int32_t block, int32_t* x, int32_t* y) const
{
    // The mask keeps the block number in 0..3; the macroblock number is not checked and must be
    // below the macroblock count.
    const Vector& v = m_vectors[size_t(macroblock)].blocks[block & 3];
    *x = v.x;
    *y = v.y;
}

void H263Encoder::macroblockVector(int32_t macroblock, int32_t* x, int32_t* y) const
{
    const Vector& v = m_vectors[size_t(macroblock)].macroblock;
    *x = v.x;
    *y = v.y;
}

void H263Encoder::randomiseRefresh()
{
    // Only counters at zero get a new value, so those still running keep their place. The result
    // lies in 0..131: a draw of 2147483647 rounds to 132, which the remainder brings back to 0.
    for (int32_t& counter : m_refresh) {
        if (counter == 0) {
            const double r = double(std::rand());
            counter = static_cast<int32_t>(r / 2147483647.0 * 132.0 + 0.5) % 132;
        }
    }
}

void H263Encoder::writePictureHeader(int32_t pictureType)
{
    m_bits.putBits(33, 22);
    m_bits.putBits(static_cast<uint32_t>(m_temporalReference), 8);
    const int32_t code = sizeCode(m_width, m_height);
    m_bits.putBits(static_cast<uint32_t>(code), 3);
    // Only codes 0 and 1 are followed by the sides; the other codes imply them. So 320x240 sends
    // just code 5, while 300x200 sends code 1 and two 16-bit numbers. The sides are the true ones,
    // not the padded ones.
    if (code == 0) {
        m_bits.putBits(static_cast<uint32_t>(m_width), 8);
        m_bits.putBits(static_cast<uint32_t>(m_height), 8);
    } else if (code == 1) {
        m_bits.putBits(static_cast<uint32_t>(m_width), 16);
        m_bits.putBits(static_cast<uint32_t>(m_height), 16);
    }
    m_bits.putBits(static_cast<uint32_t>(pictureType), 2);
    m_bits.putBits(static_cast<uint32_t>(m_params.deblockingFlag & 1), 1);
    // encode() calls m_rate.pictureStart() before writing the header, so this field carries the
    // quantiser as that call left it.
    m_bits.putBits(static_cast<uint32_t>(m_rate.quantiser()), 5);
    m_bits.putBits(0, 1);
}

int32_t H263Encoder::encode(const uint8_t* const input[3], bool key, uint32_t targetBytes, int32_t quality,
    double frameRate, uint8_t* output, uint32_t capacity, H263EncodeResult* result, uint32_t* similarity)
{
    if (!m_tables || !QuantTable::current() || !DequantTable::current())
        return kH263EncoderNoEncoder;
    m_bits.attachWriter(output, capacity);
    // A picture that failed in a macroblock left its writer's error behind.
    m_bits.takeError();
    m_rate.setInputs(targetBytes * 8, m_macroblockCount, quality, m_params.keyFrameQuantMode);
    // A skipped picture returns success with zero bytes, which is how the caller can tell it from
    // a coded one. The temporal reference, picture count and buffers do not move, and the other
    // result fields and the similarity are not written.
    if (m_params.skipFrames && m_rate.shouldSkip()) {
        if (result)
            result->bytes = 0;
        return kH263Ok;
    }
    // The header field has 8 bits, so the count wraps from 255 to 0. It advances before coding, so
    // a picture that then fails has still used up a number.
    m_temporalReference = (m_temporalReference + 1) % 256;
    int32_t status = kH263Ok;
    if (key) {
        // Before the first successfully coded picture there is nothing to compare with, and the
        // caller's similarity value is left untouched.
        if (similarity && m_pictureCount > 0)
            *similarity = keySimilarity(input, frameRate);
        m_disposableCounter = 0;
        m_pictureType = 0;
        m_rate.pictureStart(false);
        writePictureHeader(0);
        status = codeKeyPicture(input);
        if (status != kH263Ok)
            return status;
        m_bits.alignWithZeros();
        m_rate.pictureEnd();
        randomiseRefresh();
    } else {
        // Type 2 pictures are disposable and never become the reference. With disposableRun at 2,
        // inter pictures go 2, 2, 1, 2, 2, 1, and a key picture starts the run again.
        if (m_disposableCounter < m_params.disposableRun) {
            ++m_disposableCounter;
            m_pictureType = 2;
        } else {
            m_disposableCounter = 0;
            m_pictureType = 1;
        }
        if (!m_params.motionSearchOff)
            prepareReference();
        int32_t maxSad = 0;
        decideModes(input, &maxSad, similarity != nullptr);
        if (similarity) {
            // Maps the largest macroblock difference to 0..100, where 100 means no change, then
            // adds a share that grows as the frame rate falls; rates under 10 count as 10. A
            // maxSad of 28032 at 20 frames a second gives d = 50, adds 10.5 and stores 60.
            const float changed = float(maxSad) / -56064.0f + 1.0f;
            const float d = changed < 0 ? 0.0f : float(static_cast<uint32_t>(changed * 100.0f));
            const float rate = float(std::max(frameRate, 10.0));
            *similarity = std::min<uint32_t>(100, static_cast<uint32_t>(d + 0.14f * 30.0f * (100.0f - d) / rate));
        }
        m_rate.pictureStart(true);
        writePictureHeader(m_pictureType);
        int32_t intraCount = 0;
        status = codeInterPicture(input, &intraCount);
        if (status != kH263Ok)
            return status;
        m_bits.alignWithZeros();
        m_rate.pictureEnd();
        // Past 30 percent intra macroblocks the expired refresh counters are drawn afresh, as
        // after a key picture. With 99 macroblocks, 30 intra ones are enough and 29 are not.
        if (double(intraCount) / double(m_macroblockCount) > 0.3)
            randomiseRefresh();
    }
    // The block writers do not check each write, so the writer's error is collected once here.
    // Returning now leaves m_currentIndex alone: the reference stays intact and the next picture
    // overwrites the failed one.
    if (const int32_t error = m_bits.takeError())
        return error;
    if (result) {
        result->pictureType = m_pictureType;
        // These pointers lead into the encoder's own buffers and are taken before the index flips.
        // After a type 2 picture the next one coded overwrites them; after other types the buffer
        // serves as the next reference.
        result->planes
            = { m_planes[m_currentIndex][0], m_planes[m_currentIndex][1], m_planes[m_currentIndex][2], nullptr };
        result->lumaStride = m_lumaStride;
        result->chromaStride = m_chromaStride;
        result->bytes = m_bits.writtenBytes();
    }
    ++m_pictureCount;
    // m_currentIndex names the buffer being written and its complement the reference. Flipping
    // promotes the finished picture; a disposable one is not promoted, so the old reference
    // survives it.
    if (m_pictureType != 2)
        m_currentIndex ^= 1;
    return kH263Ok;
}

int32_t H263Encoder::codeKeyPicture(const uint8_t* const input[3])
{
    for (int32_t mby = 0; mby < m_rows; ++mby) {
        for (int32_t mbx = 0; mbx < m_columns; ++mbx) {
            // Mode 3 is intra with no quantiser change and mode 4 is intra with one. The mode goes
            // in by pointer so that the rate control can switch it before the macroblock is coded.
            int32_t mode = 3;
            m_rate.beforeMacroblock(&mode);
            const int32_t status = codeIntraMacroblock(input, mbx, mby, mode, false);
            if (status != kH263Ok)
                return status;
            m_rate.afterMacroblock();
        }
        m_rate.rowEnd();
    }
    return kH263Ok;
}

int32_t H263Encoder::codeInterPicture(const uint8_t* const input[3], int32_t* intraCount)
{
    for (int32_t mby = 0; mby < m_rows; ++mby) {
        for (int32_t mbx = 0; mbx < m_columns; ++mbx) {
            const int32_t index = mby * m_columns + mbx;
            // Modes 0 and 1 carry one vector, 1 with a quantiser change; 2 carries four vectors; 3
            // and 4 are intra. The choice comes from m_modes, and the rate control may still alter
            // it.
            int32_t mode = m_modes[size_t(index)];
            m_rate.beforeMacroblock(&mode);
            int32_t status;
            if (mode == 3 || mode == 4) {
                status = codeIntraMacroblock(input, mbx, mby, mode, true);
                ++*intraCount;
            } else if (mode >= 0 && mode <= 2) {
                status = codeInterMacroblock(input, mbx, mby, mode);
            } else {
                status = kH263EncoderBadMode;
            }
            if (status != kH263Ok)
                return status;
            m_rate.afterMacroblock();
        }
        m_rate.rowEnd();
    }
    return kH263Ok;
}

namespace {

// DQUANT's two bits for a quantiser change, -1 when the change cannot be sent.
int32_t dquantCode(int32_t change)
{
    // A change of 0 has no code either, so a macroblock in mode 1 or 4 must have a real change of
    // one or two steps, or coding the picture fails.
    switch (change) {
    case -1:
        return 0;
    case -2:
        return 1;
    case 1:
        return 2;
    case 2:
        return 3;
    default:
        return -1;
    }
}

} // namespace

bool H263Encoder::codeIntraBlock(const uint8_t* input, int32_t inputStride, uint8_t* destination, int32_t stride,
    int32_t* intraDc, int16_t levels[64])
{
    const QuantTable* quant = QuantTable::current();
    const DequantTable* dequant = DequantTable::current();
    const int32_t q = m_rate.quantiser();
    int16_t samples[64];
    for (int row = 0; row < 8; ++row) {
        for (int k = 0; k < 8; ++k)
            samples[row * 8 + k] = input[intptr_t(row) * inputStride + k];
    }
    int32_t transformed[64];
    forwardDct(samples, transformed);
    // The DC value is sent outside the quantiser, rounded to an eighth of the coefficient: 1027
    // gives (1027 + 4) >> 3 = 128. Clamping to 1..254 keeps 255 free, because codeIntraMacroblock
    // sends 255 in place of 128.
    const int32_t dc = std::clamp((transformed[0] + 4) >> 3, 1, 254);
    *intraDc = dc;
    // The DC slot stays zero so that it cannot mark the block as coded; the events of an intra
    // block start at scan position 1.
    levels[0] = 0;
    bool coded = false;
    for (int i = 1; i < 64; ++i) {
        levels[i] = quant->at(q, clampCoefficient(transformed[i]));
        coded = coded || levels[i] != 0;
    }
    // With no AC level left the block is flat at the DC value, so filling it replaces the inverse
    // transform. The false return clears the block's coded bit.
    if (!coded) {
        for (int row = 0; row < 8; ++row)
            std::memset(destination + intptr_t(row) * stride, dc, 8);
        return false;
    }
    int32_t coefficients[64] = {};
    // The DC goes back up by 8 to undo the rounding shift, so the reconstruction uses the value
    // that is sent and not the exact transform output.
    coefficients[0] = dc * 8;
    for (int i = 1; i < 64; ++i) {
        if (levels[i])
            coefficients[i] = dequant->at(q, levels[i]);
    }
    inverseDctToSamples(coefficients, destination, stride);
    return true;
}

bool H263Encoder::codeInterBlock(
    const uint8_t* input, int32_t inputStride, const uint8_t* prediction, int32_t predictionStride, int16_t levels[64])
{
    const QuantTable* quant = QuantTable::current();
    const int32_t q = m_rate.quantiser();
    int16_t differences[64];
    for (int row = 0; row < 8; ++row) {
        for (int k = 0; k < 8; ++k)
            differences[row * 8 + k] = static_cast<int16_t>(
                int32_t(input[intptr_t(row) * inputStride + k]) - prediction[intptr_t(row) * predictionStride + k]);
    }
    int32_t transformed[64];
    forwardDct(differences, transformed);
    bool coded = false;
    // Unlike in an intra block, coefficient 0 is quantised with the rest and counts towards the
    // coded flag. Nothing is reconstructed here; the caller still needs the bare prediction in the
    // buffer.
    for (int i = 0; i < 64; ++i) {
        levels[i] = quant->at(q, clampCoefficient(transformed[i]));
        coded = coded || levels[i] != 0;
    }
    return coded;
}

void putCoefficientEvents(H263BitStream& bits, const H263EncoderTables& tables, const int16_t levels[64], int32_t start)
{
    // The last non-zero position must be known first, because its event carries the end mark. If
    // all levels are zero, last stays -1 and nothing is written.
    int32_t last = -1;
    for (int32_t position = start; position < 64; ++position) {
        if (levels[kZigzag[position]])
            last = position;
    }
    const VlcCodeTable& tcoef = *tables.tables[static_cast<int>(H263Table::Tcoef)];
    int32_t run = 0;
    for (int32_t position = start; position <= last; ++position) {
        // Levels are stored in raster order and read through the zigzag. Scanned levels 5, 0, 0,
        // -1 become two events: run 0 with level 5, then run 2 with level -1 marked last.
        const int32_t level = levels[kZigzag[position]];
        if (!level) {
            ++run;
            continue;
        }
        const int32_t isLast = position == last ? 1 : 0;
        const int32_t magnitude = level < 0 ? -level : level;
        int32_t symbol = 0;
        // The bounds keep the lookups inside the run and level tables. An entry of 0 means the
        // pair has no code of its own; the others hold the symbol plus one, hence the subtraction
        // below.
        if (!isLast && magnitude <= 12 && run <= 26)
            symbol = tables.runLevelLast0[run][magnitude - 1];
        else if (isLast && magnitude <= 3 && run <= 40)
            symbol = tables.runLevelLast1[run][magnitude - 1];
        if (symbol) {
            bits.putSymbol(tcoef, symbol - 1);
            bits.putBits(level < 0 ? 1 : 0, 1);
        } else {
            bits.putSymbol(tcoef, kTcoefEscape);
            // The escape form spells out the last mark, the run and the level in two's complement.
            // Levels from -64 to 63 fit 7 bits; -100 takes 11 and is sent as 2048 - 100 = 1948.
            const bool wide = level < -64 || level > 63;
            bits.putBits(wide ? 1 : 0, 1);
            bits.putBits(static_cast<uint32_t>(isLast), 1);
            bits.putBits(static_cast<uint32_t>(run), 6);
            bits.putBits(static_cast<uint32_t>(level) & (wide ? 0x7FFu : 0x7Fu), wide ? 11 : 7);
        }
        run = 0;
    }
}

int32_t H263Encoder::codeIntraMacroblock(
    const uint8_t* const input[3], int32_t mbx, int32_t mby, int32_t mode, bool inter)
{
    uint8_t* const* current = m_planes[m_currentIndex];
    const int32_t x = mbx * 16;
    const int32_t y = mby * 16;
    int16_t levels[6][64];
    int32_t dcs[6];
    bool coded[6];
    // All six blocks are quantised before a bit of the macroblock is written, because its header
    // tells which of them carry coefficients. Blocks 0 to 3 are luma in raster order, 4 is U and 5
    // is V.
    for (int b = 0; b < 4; ++b) {
        const int32_t bx = x + (b & 1) * 8;
        const int32_t by = y + (b >> 1) * 8;
        coded[b] = codeIntraBlock(input[0] + intptr_t(by) * m_paddedWidth + bx, m_paddedWidth,
            current[0] + intptr_t(by) * m_lumaStride + bx, m_lumaStride, &dcs[b], levels[b]);
    }
    const int32_t chromaWidth = m_paddedWidth / 2;
    for (int p = 1; p < 3; ++p) {
        coded[3 + p] = codeIntraBlock(input[p] + intptr_t(y / 2) * chromaWidth + x / 2, chromaWidth,
            current[p] + intptr_t(y / 2) * m_chromaStride + x / 2, m_chromaStride, &dcs[3 + p], levels[3 + p]);
    }
    // Neighbours coded later predict their vectors from this record, so an intra macroblock must
    // count as zero motion there. Key pictures write no vectors and leave the records alone.
    if (inter)
        m_vectors[size_t(mby * m_columns + mbx)] = VectorRecord {};
    const int32_t cbpc = (coded[4] ? 2 : 0) | (coded[5] ? 1 : 0);
    int32_t cbpy = 0;
    // Luma block 0 takes the highest bit: blocks 0 and 3 coded give 8 + 1 = 9. Intra macroblocks
    // send this pattern as it is, inter ones inverted.
    for (int b = 0; b < 4; ++b)
        cbpy |= coded[b] ? 8 >> b : 0;
    if (inter) {
        // A leading 0 says that the macroblock is coded; this bit exists only in inter pictures,
        // where a 1 marks a skipped one.
        m_bits.putBits(0, 1);
        m_bits.putSymbol(*m_tables->tables[static_cast<int>(H263Table::McbpcInter)], cbpc + 4 * mode);
    } else {
        m_bits.putSymbol(*m_tables->tables[static_cast<int>(H263Table::McbpcIntra)], mode == 4 ? cbpc + 4 : cbpc);
    }
    m_bits.putSymbol(*m_tables->tables[static_cast<int>(H263Table::Cbpy)], cbpy);
    if (mode == 4) {
        const int32_t code = dquantCode(m_rate.lastChange());
        if (code < 0)
            return kH263EncoderBadQuantiserChange;
        m_bits.putBits(static_cast<uint32_t>(code), 2);
    }
    for (int b = 0; b < 6; ++b) {
        // The DC is sent even when the block has no other coefficients, so an intra block costs at
        // least 8 bits.
        m_bits.putBits(dcs[b] == 128 ? 255u : static_cast<uint32_t>(dcs[b]), 8);
        if (coded[b])
            putCoefficientEvents(m_bits, *m_tables, levels[b], 1);
    }
    return kH263Ok;
}

int32_t H263Encoder::writeVector(int32_t mbx, int32_t mby, int32_t block, Vector v)
{
    const VectorRecord* here = &m_vectors[size_t(mby * m_columns + mbx)];
    // Neighbours outside the picture are passed as null, and the pointers are formed only when the
    // row or column exists. The predictor also gets this macroblock's own blocks, which must be
    // filled in before the call.
    const VectorRecord* left = mbx > 0 ? here - 1 : nullptr;
    const VectorRecord* above = mby > 0 ? here - m_columns : nullptr;
    const VectorRecord* aboveRight = (mby > 0 && mbx < m_columns - 1) ? above + 1 : nullptr;
    const Vector predictor = predictBlockVector(here->blocks, left ? left->blocks : nullptr,
        above ? above->blocks : nullptr, aboveRight ? aboveRight->blocks : nullptr, block, mby == 0);
    int32_t dx = v.x - predictor.x;
    int32_t dy = v.y - predictor.y;
    // Brings the difference into the codable -32..31 by a single step of 64. A vector of 20
    // against a predictor of -20 differs by 40 and is sent as -24; adding that gives -44, which
    // wraps back to 20. A difference of 100 only comes down to 36 and is refused.
    auto wrap = [](int32_t d) { return d < -32 ? d + 64 : d > 31 ? d - 64 : d; };
    dx = wrap(dx);
    dy = wrap(dy);
    if (dx < -32 || dx > 31 || dy < -32 || dy > 31)
        return kH263EncoderBadVector;
    const VlcCodeTable& mvd = *m_tables->tables[static_cast<int>(H263Table::Mvd)];
    m_bits.putSymbol(mvd, dx);
    m_bits.putSymbol(mvd, dy);
    return kH263Ok;
}

int32_t H263Encoder::codeInterMacroblock(const uint8_t* const input[3], int32_t mbx, int32_t mby, int32_t mode)
{
    const int32_t index = mby * m_columns + mbx;
    const uint8_t* const reference[3]
        = { m_planes[m_currentIndex ^ 1][0], m_planes[m_currentIndex ^ 1][1], m_planes[m_currentIndex ^ 1][2] };
    uint8_t* const* current = m_planes[m_currentIndex];
    const int32_t x = mbx * 16;
    const int32_t y = mby * 16;
    const bool four = mode == 2;
    VectorRecord& record = m_vectors[size_t(index)];
    // writeVector reads only the block vectors of neighbours, so a one-vector macroblock must copy
    // its vector into all four.
    if (!four) {
        for (Vector& each : record.blocks)
            each = record.macroblock;
    }
    // The prediction goes straight into the reconstruction; coded blocks then add their residual.
    int32_t sumX = 0;
    int32_t sumY = 0;
    for (int b = 0; b < 4; ++b) {
        predictBlock(reference[0], x + (b & 1) * 8, y + (b >> 1) * 8, record.blocks[b].x, record.blocks[b].y,
            current[0], m_lumaStride);
        sumX += record.blocks[b].x;
        sumY += record.blocks[b].y;
    }
    // Chroma has one vector per macroblock: four luma vectors are combined from their sum, a
    // single one is converted directly.
    const int32_t cx = four ? chromaVectorFromSum(sumX) : chromaVector(record.macroblock.x);
    const int32_t cy = four ? chromaVectorFromSum(sumY) : chromaVector(record.macroblock.y);
    for (int p = 1; p < 3; ++p)
        predictBlock(reference[p], x / 2, y / 2, cx, cy, current[p], m_chromaStride);

    int16_t levels[6][64];
    bool coded[6];
    const int32_t chromaWidth = m_paddedWidth / 2;
    for (int b = 0; b < 4; ++b) {
        const int32_t bx = x + (b & 1) * 8;
        const int32_t by = y + (b >> 1) * 8;
        // The current buffer holds the bare prediction at this point and is read as such. Adding a
        // residual before all blocks have been quantised would break that order.
        coded[b] = codeInterBlock(input[0] + intptr_t(by) * m_paddedWidth + bx, m_paddedWidth,
            current[0] + intptr_t(by) * m_lumaStride + bx, m_lumaStride, levels[b]);
    }
    for (int p = 1; p < 3; ++p)
        coded[3 + p] = codeInterBlock(input[p] + intptr_t(y / 2) * chromaWidth + x / 2, chromaWidth,
            current[p] + intptr_t(y / 2) * m_chromaStride + x / 2, m_chromaStride, levels[3 + p]);

    const bool anyCoded = std::find(std::begin(coded), std::end(coded), true) != std::end(coded);
    // A one-vector macroblock with no motion and no levels shrinks to a single bit, and the
    // prediction already in the buffer is its reconstruction. That bit leaves no room for a
    // quantiser change, so the pending one is taken back to stay in step with the decoder.
    if (!four && !anyCoded && record.macroblock.x == 0 && record.macroblock.y == 0) {
        m_rate.undoChange();
        m_bits.putBits(1, 1);
        return kH263Ok;
    }
    const int32_t cbpc = (coded[4] ? 2 : 0) | (coded[5] ? 1 : 0);
    int32_t cbpy = 0;
    for (int b = 0; b < 4; ++b)
        cbpy |= coded[b] ? 8 >> b : 0;
    m_bits.putBits(0, 1);
    m_bits.putSymbol(*m_tables->tables[static_cast<int>(H263Table::McbpcInter)], cbpc + 4 * mode);
    // Inter macroblocks send the luma pattern inverted: 9, for blocks 0 and 3, goes out as 6.
    m_bits.putSymbol(*m_tables->tables[static_cast<int>(H263Table::Cbpy)], cbpy ^ 15);
    if (mode == 1) {
        const int32_t code = dquantCode(m_rate.lastChange());
        if (code < 0)
            return kH263EncoderBadQuantiserChange;
        m_bits.putBits(static_cast<uint32_t>(code), 2);
    }
    const int blocks = four ? 4 : 1;
    for (int b = 0; b < blocks; ++b) {
        const int32_t status = writeVector(mbx, mby, b, four ? record.blocks[b] : record.macroblock);
        if (status != kH263Ok)
            return status;
    }
    // The reconstruction of each coded block: prediction plus the residual the decoder computes.
    const DequantTable* dequant = DequantTable::current();
    const int32_t q = m_rate.quantiser();
    for (int b = 0; b < 6; ++b) {
        if (!coded[b])
            continue;
        putCoefficientEvents(m_bits, *m_tables, levels[b], 0);
        int32_t coefficients[64] = {};
        int32_t scanEnd = 0;
        for (int32_t position = 0; position < 64; ++position) {
            const int32_t level = levels[b][kZigzag[position]];
            if (level) {
                coefficients[kZigzag[position]] = dequant->at(q, level);
                // One past the last non-zero scan position, telling the inverse transform how far
                // the coefficients reach; a last level at position 5 gives 6.
                scanEnd = position + 1;
            }
        }
        inverseDctToResidual(coefficients, m_residual, 8, scanEnd);
        // The prediction is formed again from the reference with the same vectors as before, so
        // the residual lands on the samples it was measured against. Uncoded blocks were passed
        // over above and keep the plain prediction.
        if (b < 4) {
            predictBlockAddResidual(reference[0], x + (b & 1) * 8, y + (b >> 1) * 8, record.blocks[b].x,
                record.blocks[b].y, current[0], m_residual, 8, m_lumaStride);
        } else {
            const int p = b - 3;
            predictBlockAddResidual(reference[p], x / 2, y / 2, cx, cy, current[p], m_residual, 8, m_chromaStride);
        }
    }
    return kH263Ok;
}

// ---- the handle ----

std::unique_ptr<H263EncoderHandle> H263EncoderHandle::create(int32_t width, int32_t height)
{
    std::unique_ptr<H263EncoderHandle> handle(new (std::nothrow) H263EncoderHandle);
    if (!handle)
        return nullptr;
    handle->m_core = H263Encoder::create(width, height);
    if (!handle->m_core)
        return nullptr;
    handle->m_converter = ColorConverter::create(0, 0);
    if (!handle->m_converter)
        return nullptr;
    handle->m_width = width;
    handle->m_height = height;
    // The input planes have the padded size and no margins, so their strides are the padded width
    // and half of it, as the macroblock coders assume. Both sides are multiples of 16, which makes
    // the chroma quarter exact.
    const size_t lumaBytes = size_t(handle->m_core->paddedWidth()) * size_t(handle->m_core->paddedHeight());
    try {
        handle->m_input[0].assign(lumaBytes, 0);
        handle->m_input[1].assign(lumaBytes / 4, 0);
        handle->m_input[2].assign(lumaBytes / 4, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return handle;
}

H263EncoderHandle::~H263EncoderHandle() = default;

void H263EncoderHandle::getParams(H263EncoderParams* params) const
{
    if (params)
        *params = m_core->params();
}

int32_t H263EncoderHandle::setParams(const H263EncoderParams& params)
{
    // The caller's size field must match the expected structure size; otherwise the parameters in
    // force stay as they were.
    if (params.size != 28)
        return kH263EncoderBadParams;
    m_core->setParams(params);
    return kH263Ok;
}

int32_t H263EncoderHandle::encode(const VideoImage& image, bool key, uint32_t targetBytes, int32_t quality,
    double frameRate, uint8_t* output, uint32_t capacity, H263EncodeResult* result, uint32_t* similarity)
{
    const int32_t w = m_core->paddedWidth();
    const int32_t h = m_core->paddedHeight();
    // Conversion targets the padded size, so the edge macroblocks are complete. An unknown format
    // is refused before the core is called, leaving its picture state unchanged.
    if (image.format == 3)
        m_converter->bgra32ToYuv420(image, w, h, m_input[0].data(), m_input[1].data(), m_input[2].data());
    else if (image.format == 2)
        m_converter->bgr24ToYuv420(image, w, h, m_input[0].data(), m_input[1].data(), m_input[2].data());
    else
        return kH263EncoderBadInputFormat;
    const uint8_t* const planes[3] = { m_input[0].data(), m_input[1].data(), m_input[2].data() };
    return m_core->encode(planes, key, targetBytes, quality, frameRate, output, capacity, result, similarity);
}

} // namespace tapestry
