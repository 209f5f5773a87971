/*
 * Checks an H.263-style video decoder from the bottom up: bit reading and writing, the code and
 * quantiser tables, the transform and prediction kernels, then whole pictures through the decoder
 * and the handle that wraps it. Hand-made pictures come from a small bit writer that uses the same
 * code tables as the bit-level tests, so a fault in a table shows there before it confuses a
 * picture test. The inverse transform is measured against libjpeg, and complete streams against
 * ffmpeg's own decoder. The lookup trees and quantiser tables are shared and counted by user, so
 * each acquire needs its release, made here under the codec table lock.
 */
#include "runtime/media/H263Bits.h"
#include "runtime/media/H263Decoder.h"
#include "runtime/media/H263Kernels.h"
#include "runtime/media/SoftwareDecoderHandle.h"
#include "tests/support/VideoFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

namespace tapestry {
namespace {

// The shared inverse-quantisation table for the tests of one fixture.
struct DequantScope {
    DequantScope()
    {
        // The lock covers only the change to the user count. After the constructor returns, it is
        // the held reference that keeps the table alive, so a test may read it through
        // DequantTable::current() without locking.
        std::lock_guard<std::recursive_mutex> lock(codecTableLock());
        DequantTable::acquire();
    }
    ~DequantScope()
    {
        std::lock_guard<std::recursive_mutex> lock(codecTableLock());
        DequantTable::release();
    }
};

// 0xA5 is 1010 0101. After four bits are taken, a request for five finds only four left, so it
// returns 0 and moves nothing. The error stays until takeError hands it out once and clears it,
// and the remaining 0101 can still be read as 5.
TEST(H263BitStreamTest, ReadPastTheEndFailsOnceAndKeepsThePosition)
{
    const uint8_t data[1] = { 0xA5 };
    H263BitStream bits;
    bits.attachReader(data, 1);
    EXPECT_EQ(bits.getBits(4), 0xAu);
    EXPECT_EQ(bits.getBits(5), 0u);
    EXPECT_EQ(bits.readPosition, 4u);
    EXPECT_EQ(bits.takeError(), kBitsPastEnd);
    EXPECT_EQ(bits.takeError(), 0);
    EXPECT_EQ(bits.getBits(4), 0x5u);
    EXPECT_EQ(bits.takeError(), 0);
}

TEST(H263BitStreamTest, WriterKeepsAMarginAndRefusesWhatDoesNotFit)
{
    uint8_t data[10] = {};
    H263BitStream bits;
    bits.attachWriter(data, 10);
    // Ten bytes are 80 bits and the writer offers 56 of them, which leaves the last three bytes as
    // its margin.
    EXPECT_EQ(bits.room, 56);
    // A write of 57 bits is refused as a whole: no part of it reaches the buffer, and the writer
    // is still usable once the error is taken.
    bits.putBits(1, 57);
    EXPECT_EQ(bits.takeError(), kBitsWriterFull);
    EXPECT_EQ(bits.writtenBytes(), 0u);
    // 3 + 53 bits use up the 56 exactly, which is allowed; the next single bit is not. The leading
    // 101 followed by zeros makes the first byte 1010 0000, or 0xA0.
    bits.putBits(0x5, 3);
    bits.putBits(0, 53);
    EXPECT_EQ(bits.takeError(), 0);
    EXPECT_EQ(data[0], 0xA0);
    bits.putBits(1, 1);
    EXPECT_EQ(bits.takeError(), kBitsWriterFull);

    bits.attachWriter(data, 10);
    // The vector difference table runs from -32 to 31, so 32 is just past its end and -32 is its
    // first symbol. The refused symbol writes nothing, so the two bytes counted below are the code
    // for -32 padded with zeros.
    bits.putSymbol(h263CodeTable(H263Table::Mvd), 32);
    EXPECT_EQ(bits.takeError(), kBitsNoSuchSymbol);
    bits.putSymbol(h263CodeTable(H263Table::Mvd), -32);
    EXPECT_EQ(bits.takeError(), 0);
    bits.alignWithZeros();
    EXPECT_EQ(bits.writtenBytes(), 2u);
}

// Every code of every table, written by the encoder side and read back through the lookup trees,
// gives its symbol and consumes exactly its length; the codes are prefix-free.
TEST(H263BitStreamTest, EveryCodeReadsBackThroughItsTree)
{
    // Held from the acquire to the release at the end, because the trees are shared with other
    // users and are read directly here.
    std::lock_guard<std::recursive_mutex> lock(codecTableLock());
    const VlcTree* const* trees = acquireH263DecoderTables();
    ASSERT_NE(trees, nullptr);
    // The order must match the order of the trees: trees[t] is taken as the lookup tree of
    // tables[t] in the loop, and the checks after it rely on 0 being intra MCBPC, 1 inter MCBPC
    // and 4 TCOEF.
    const H263Table tables[]
        = { H263Table::McbpcIntra, H263Table::McbpcInter, H263Table::Cbpy, H263Table::Mvd, H263Table::Tcoef };
    const int counts[] = { 9, 21, 16, 64, 103 };
    for (int t = 0; t < 5; ++t) {
        const VlcCodeTable& table = h263CodeTable(tables[t]);
        ASSERT_EQ(table.count, counts[t]);
        for (int i = 0; i < table.count; ++i) {
            uint8_t data[8] = {};
            H263BitStream writer;
            writer.attachWriter(data, 8);
            // Symbols are numbered from table.first, which need not be 0: for the vector
            // differences it is -32, so i = 0 writes -32.
            writer.putSymbol(table, table.first + i);
            // These seven bits, 0101010, follow the code directly. A decode that consumed one bit
            // too many or too few would read a shifted pattern instead, so they prove the code's
            // length independently of readPosition.
            writer.putBits(0x2A, 7);
            H263BitStream reader;
            reader.attachReader(data, 8);
            EXPECT_EQ(reader.decodeSymbol(trees[t]), table.first + i) << "table " << t << " symbol " << i;
            EXPECT_EQ(reader.readPosition, uint32_t(table.entries[i].length));
            EXPECT_EQ(reader.getBits(7), 0x2Au);
            EXPECT_EQ(reader.takeError(), 0);
        }
    }
    // MCBPC intra "1" fills the 128 root entries whose top bit is set; a 13-bit TCOEF code whose
    // first byte is zero lives one level down.
    const VlcTree* intra = trees[0];
    for (int i = 128; i < 256; ++i)
        EXPECT_EQ(intra->entries[i].length, 1);
    // A length of 0 with a child means that eight bits do not settle the symbol and the lookup
    // must go on with the following bits.
    EXPECT_EQ(trees[4]->entries[0].length, 0);
    ASSERT_NE(trees[4]->entries[0].child, nullptr);
    // All zeros is no code: error 12.
    const uint8_t zeros[4] = {};
    H263BitStream reader;
    reader.attachReader(zeros, 4);
    EXPECT_EQ(reader.decodeSymbol(trees[1]), kNoSymbol);
    EXPECT_EQ(reader.takeError(), kBitsInvalidCode);
    // A code longer than the data left: error 4.
    const uint8_t one[1] = { 0x05 };
    // 0000 0101 only begins a longer code and the data ends after it. The decoder must tell this
    // apart from an invalid code, and must leave the position at 0 as getBits does when it fails.
    reader.attachReader(one, 1);
    EXPECT_EQ(reader.decodeSymbol(trees[4]), kNoSymbol);
    EXPECT_EQ(reader.readPosition, 0u);
    EXPECT_EQ(reader.takeError(), kBitsPastEnd);
    releaseH263DecoderTables();
}

TEST(H263TablesTest, QuantisationEntries)
{
    std::lock_guard<std::recursive_mutex> lock(codecTableLock());
    const QuantTable* quant = QuantTable::acquire();
    const DequantTable* dequant = DequantTable::acquire();
    struct Case {
        int q, value, quantised;
    };
    // The cases fit (|value| - q/2) / (2q), truncated, with the sign put back. At q = 8, 20 gives
    // 16/16 = 1 while 19 gives 15/16 = 0; at q = 31, -2048 gives 2033/62 = 32, so -32.
    for (const Case& c : { Case { 8, 20, 1 }, { 8, 19, 0 }, { 8, -20, -1 }, { 1, 2047, 1023 }, { 31, -2048, -32 } })
        EXPECT_EQ(quant->at(c.q, c.value), c.quantised) << c.q << " " << c.value;
    // The magnitude is q * (2 * |level| + 1), less 1 when q is even, and level 0 stays 0. So 8 * 3
    // - 1 = 23 and 7 * 5 = 35. The result is then clipped to -2048..2047: 31 * 81 = 2511 becomes
    // 2047.
    for (const Case& c : { Case { 8, 1, 23 }, { 7, -2, -35 }, { 31, 40, 2047 }, { 31, -1024, -2048 }, { 5, 0, 0 } })
        EXPECT_EQ(dequant->at(c.q, c.value), c.quantised) << c.q << " " << c.value;
    QuantTable::release();
    DequantTable::release();
    // The tables vanish with their last user, so this holds only while nobody else has a
    // reference. The decoder fixture below drops its own at the end of each test.
    EXPECT_EQ(QuantTable::current(), nullptr);
    EXPECT_EQ(DequantTable::current(), nullptr);
}

TEST(H263TablesTest, DecoderTreesAreSharedAndFreedWithTheLastUser)
{
    std::lock_guard<std::recursive_mutex> lock(codecTableLock());
    // Counts are compared with the number of users found at the start, so the test also works
    // while something else holds the trees.
    const int32_t before = h263DecoderTableUsers();
    const VlcTree* const* first = acquireH263DecoderTables();
    const VlcTree* root = first[0];
    EXPECT_EQ(acquireH263DecoderTables()[0], root);
    // Release returns the users that remain: two acquires were made above, so before + 1 is left
    // here and before after the next one.
    EXPECT_EQ(releaseH263DecoderTables(), before + 1);
    EXPECT_EQ(releaseH263DecoderTables(), before);
    // Only the last release frees the trees. The array of roots outlives them with its entries set
    // to null, which is why first[0] can still be read, and one release too many leaves the count
    // at 0.
    if (before == 0) {
        EXPECT_EQ(first[0], nullptr);
        EXPECT_EQ(releaseH263DecoderTables(), 0);
    }
}

TEST(H263KernelsTest, TransformsOfFlatBlocks)
{
    int32_t coefficients[64] = {};
    // A DC alone spreads evenly as DC / 8, and 1024 / 8 = 128. No level shift of 128 is added,
    // unlike in JPEG.
    coefficients[0] = 1024;
    uint8_t samples[64];
    inverseDctToSamples(coefficients, samples, 8);
    for (uint8_t s : samples)
        EXPECT_EQ(s, 128);
    struct Case {
        int32_t dc, residual;
    };
    // A lone DC gives (DC + 4) >> 3 with an arithmetic shift, so halves round upwards: -4 gives 0,
    // -5 gives -1 >> 3 = -1, 4 gives 1 and 800 gives 100.
    for (const Case& c : { Case { -4, 0 }, { -5, -1 }, { 4, 1 }, { 800, 100 } }) {
        int32_t dcOnly[64] = {};
        dcOnly[0] = c.dc;
        int16_t residual[64];
        // The last argument may change which variant of the transform runs but not its result:
        // with nothing but a DC present, all three values must agree.
        for (int32_t scanEnd : { 1, 5, 64 }) {
            inverseDctToResidual(dcOnly, residual, 8, scanEnd);
            for (int16_t r : residual)
                ASSERT_EQ(r, c.residual) << "DC " << c.dc << " variant " << scanEnd;
        }
    }
    for (int v : { 0, 1, -37, 128, 255 }) {
        int16_t flat[64];
        for (auto& s : flat)
            s = static_cast<int16_t>(v);
        int32_t out[64];
        forwardDct(flat, out);
        // The forward scale is the counterpart of the inverse one: a flat block of v has a DC of 8
        // * v and nothing else, and since flat blocks have no detail, even a rounding residue of 1
        // elsewhere is an error.
        EXPECT_EQ(out[0], 8 * v);
        for (int i = 1; i < 64; ++i)
            ASSERT_EQ(out[i], 0) << v;
    }
}

// libjpeg's accurate integer inverse transform of one 8x8 block: a one-block grey JPEG of these
// coefficients (raster order, quantisation table of ones) decoded with it; its samples are the
// transform's values plus 128, clamped.
void libjpegIslowSamples(const int32_t coefficients[64], uint8_t out[64])
{
    jpeg_error_mgr errors {};
    jpeg_compress_struct compress {};
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compress, &buffer, &size);
    compress.image_width = 8;
    compress.image_height = 8;
    compress.input_components = 1;
    compress.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&compress);
    unsigned int ones[64];
    for (auto& q : ones)
        q = 1;
    // Must follow jpeg_set_defaults, which installs scaled default tables in the same slot. With
    // ones at scale 100 the coefficients reach the inverse transform unmultiplied.
    jpeg_add_quant_table(&compress, 0, ones, 100, FALSE);
    compress.optimize_coding = TRUE;
    jvirt_barray_ptr arrays[1];
    // The coefficient array is only requested here. jpeg_write_coefficients gives it its memory,
    // so it can be opened and filled only after that call, and jpeg_finish_compress then encodes
    // what was filled in.
    arrays[0]
        = (*compress.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&compress), JPOOL_IMAGE, FALSE, 1, 1, 1);
    jpeg_write_coefficients(&compress, arrays);
    JBLOCKARRAY rows
        = (*compress.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&compress), arrays[0], 0, 1, TRUE);
    for (int i = 0; i < 64; ++i)
        rows[0][0][i] = static_cast<JCOEF>(coefficients[i]);
    // Encodes the block and sets buffer and size to their final values. The buffer was allocated
    // by libjpeg but belongs to the caller, so it survives jpeg_destroy_compress and is freed at
    // the end of this function.
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);

    jpeg_decompress_struct decompress {};
    decompress.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decompress);
    jpeg_mem_src(&decompress, buffer, size);
    jpeg_read_header(&decompress, TRUE);
    // Has to stand between reading the header, which resets the decompression settings to
    // defaults, and starting the decompression, which picks the transform.
    decompress.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&decompress);
    while (decompress.output_scanline < 8) {
        JSAMPROW row = out + decompress.output_scanline * 8;
        jpeg_read_scanlines(&decompress, &row, 1);
    }
    jpeg_finish_decompress(&decompress);
    jpeg_destroy_decompress(&decompress);
    std::free(buffer);
}

// The inverse transform is libjpeg's accurate integer one without its level shift: sparse blocks
// (the column and row shortcuts) and dense ones, wherever libjpeg's result is not clamped.
TEST(H263KernelsTest, InverseTransformMatchesLibjpegsAccurateIntegerOne)
{
    // A fixed seed with plain modulo arithmetic gives the same blocks on every platform; the
    // standard library's distributions would not promise that.
    std::mt19937 random(11);
    int compared = 0;
    for (int trial = 0; trial < 300; ++trial) {
        int32_t coefficients[64] = {};
        coefficients[0] = int32_t(random() % 1601) - 800;
        // Out of 64: about two other coefficients in a third of the blocks, about twelve in
        // another third, and a value drawn for every position in the rest. The sparse blocks leave
        // whole rows and columns zero.
        const int density = trial % 3 == 0 ? 2 : trial % 3 == 1 ? 12 : 64;
        for (int i = 1; i < 64; ++i) {
            if (int(random() % 64) >= density)
                continue;
            // Mostly small values from -40 to 40, with one in four drawn from -600 to 600 so that
            // larger intermediate sums occur too.
            const int range = random() % 4 == 0 ? 600 : 40;
            coefficients[i] = int32_t(random() % uint32_t(2 * range + 1)) - range;
        }
        uint8_t expected[64];
        libjpegIslowSamples(coefficients, expected);
        int16_t ours[64];
        inverseDctFull(coefficients, ours, 8);
        uint8_t clamped[64];
        inverseDctToSamples(coefficients, clamped, 8);
        for (int i = 0; i < 64; ++i) {
            // The reference is clamped to 0..255 after adding 128, so a value of -128 or 127 may
            // be a cut-off one. Only values that land on 1..254 are certain to be unclamped.
            if (ours[i] < -127 || ours[i] > 126)
                continue;
            ASSERT_EQ(ours[i] + 128, expected[i]) << "trial " << trial << " sample " << i;
            // The sample variant does the same transform and clamps without the shift, so here
            // only the lower bound can take effect.
            ASSERT_EQ(clamped[i], ours[i] < 0 ? 0 : ours[i]) << "trial " << trial << " sample " << i;
            ++compared;
        }
    }
    // At least half of the 300 * 64 samples must have been compared; otherwise the skipping above
    // could leave the test passing on almost nothing.
    EXPECT_GT(compared, 300 * 32);
}

// The reduced transform gives the full transform's results for blocks whose coefficients lie in the
// ten lowest scan positions, and a forward then inverse transform gives the block back within 1.
TEST(H263KernelsTest, ReducedAndFullTransformsAgreeAndInvertTheForwardOne)
{
    std::mt19937 random(7);
    for (int trial = 0; trial < 500; ++trial) {
        int32_t coefficients[64] = {};
        // The first ten zigzag positions are the corner where row + column is at most 3. kZigzag
        // turns a scan position into a raster index, and the values drawn span -2048 to 2046.
        for (int position = 0; position < 10; ++position)
            if (random() % 2)
                coefficients[kZigzag[position]] = int32_t(random() % 4095) - 2048;
        int16_t full[64];
        int16_t reduced[64];
        inverseDctFull(coefficients, full, 8);
        inverseDctReduced(coefficients, reduced, 8);
        // Equality must be exact. The decoder adds residuals to pictures that later ones predict
        // from, so even a difference of 1 between the variants would carry on from picture to
        // picture.
        ASSERT_EQ(std::memcmp(full, reduced, sizeof full), 0) << trial;

        int16_t block[64];
        // Values from -255 to 255 are the whole range a difference of two 8-bit samples can have.
        for (auto& s : block)
            s = static_cast<int16_t>(int(random() % 511) - 255);
        int32_t forward[64];
        forwardDct(block, forward);
        int16_t back[64];
        inverseDctToBlock(forward, back);
        for (int i = 0; i < 64; ++i)
            ASSERT_LE(std::abs(back[i] - block[i]), 1) << trial;
    }
}

TEST(H263KernelsTest, HalfSamplePredictionAndClamping)
{
    // A 32 x 32 plane with the block at (8, 8).
    std::vector<uint8_t> plane(32 * 32);
    // The steepest value is 31 * 5 + 31 * 3 = 248, so the ramp never wraps in a byte. The
    // different slopes in x and y make an exchange of the two directions visible.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            plane[size_t(y * 32 + x)] = static_cast<uint8_t>(x * 5 + y * 3);
    auto at = [&](int x, int y) { return int(plane[size_t(y * 32 + x)]); };
    std::vector<uint8_t> out(32 * 32);
    struct Case {
        int vx, vy;
    };
    for (const Case& c : { Case { -1, 0 }, { 0, 0 }, { 2, -4 }, { 1, 1 }, { 0, -3 }, { -5, 3 } }) {
        predictBlock(plane.data(), 8, 8, c.vx, c.vy, out.data(), 32);
        for (int y = 8; y < 16; ++y) {
            for (int x = 8; x < 16; ++x) {
                // Vectors count half samples. The shift rounds down and the low bit says whether
                // to interpolate, also for negative values: -5 gives -3 and a set bit, that is -3
                // + 1/2 = -2.5.
                const int sx = x + (c.vx >> 1);
                const int sy = y + (c.vy >> 1);
                int expected = at(sx, sy);
                if ((c.vx & 1) && (c.vy & 1))
                    expected = (at(sx, sy) + at(sx + 1, sy) + at(sx, sy + 1) + at(sx + 1, sy + 1) + 2) >> 2;
                else if (c.vx & 1)
                    expected = (at(sx, sy) + at(sx + 1, sy) + 1) >> 1;
                else if (c.vy & 1)
                    expected = (at(sx, sy) + at(sx, sy + 1) + 1) >> 1;
                ASSERT_EQ(out[size_t(y * 32 + x)], expected) << c.vx << "," << c.vy;
            }
        }
    }
    // vx = -1 averages the sample to the left with the one at the position.
    predictBlock(plane.data(), 8, 8, -1, 0, out.data(), 32);
    // The values are 59 and 64, so the rounded average is (59 + 64 + 1) >> 1 = 62.
    EXPECT_EQ(out[8 * 32 + 8], (at(7, 8) + at(8, 8) + 1) >> 1);

    int16_t residual[64];
    // 400 is more than any sample can hold, so every sum leaves the byte range: 64 - 400 must
    // clamp to 0 and 69 + 400 to 255, not wrap.
    for (int i = 0; i < 64; ++i)
        residual[i] = static_cast<int16_t>(i % 2 ? 400 : -400);
    predictBlockAddResidual(plane.data(), 8, 8, 0, 0, out.data(), residual, 8, 32);
    EXPECT_EQ(out[8 * 32 + 8], 0);
    EXPECT_EQ(out[8 * 32 + 9], 255);
}

TEST(H263KernelsTest, ChromaVectors)
{
    struct Case {
        int32_t luma, chroma;
    };
    // Chroma has half the resolution, so the vector is halved, and what falls on a quarter sample
    // moves to the half sample: (v >> 1) | (v & 1). 3 gives 1 | 1 = 1, 5 gives 2 | 1 = 3 and -3
    // gives -2 | 1 = -1.
    for (const Case& c :
        { Case { 3, 1 }, { 4, 2 }, { -3, -1 }, { 5, 3 }, { 0, 0 }, { 1, 1 }, { -1, -1 }, { -4, -2 }, { -6, -3 } })
        EXPECT_EQ(chromaVector(c.luma), c.chroma) << c.luma;
    // The sum of four luma vectors counts sixteenths of a chroma sample. 19 is one sample, or 2
    // half samples, plus 3 sixteenths, which round to another half: 3. 14 sixteenths round up to a
    // whole sample and 2 round down to nothing; negative sums mirror this.
    for (const Case& c : { Case { 19, 3 }, { -14, -2 }, { 16, 2 }, { 0, 0 }, { 3, 1 }, { 2, 0 } })
        EXPECT_EQ(chromaVectorFromSum(c.luma), c.chroma) << c.luma;
}

// Writes pictures of the stream format for the decoder tests.
struct PictureWriter {
    // The bit writer works directly in this storage, so the vector must not be resized once
    // attached. The largest picture written here, 300 flat macroblocks, takes about 2000 bytes.
    std::vector<uint8_t> data = std::vector<uint8_t>(4096);
    H263BitStream bits;
    PictureWriter() { bits.attachWriter(data.data(), uint32_t(data.size())); }

    // Size code 0 is followed by 8-bit dimensions and 1 by 16-bit ones; other codes stand alone,
    // such as 3 for 176 x 144 and 5 for 320 x 240. Type 0 is intra, 1 inter and 2 disposable,
    // while 3 is reserved. Out-of-range choices are written as given, so that tests can make
    // faulty headers.
    PictureWriter& header(int type, int sizeCode, int width = 0, int height = 0, int quantiser = 4, int version = 1)
    {
        bits.putBits(1, 17);
        bits.putBits(uint32_t(version), 5);
        bits.putBits(0, 8);
        bits.putBits(uint32_t(sizeCode), 3);
        if (sizeCode == 0) {
            bits.putBits(uint32_t(width), 8);
            bits.putBits(uint32_t(height), 8);
        } else if (sizeCode == 1) {
            bits.putBits(uint32_t(width), 16);
            bits.putBits(uint32_t(height), 16);
        }
        bits.putBits(uint32_t(type), 2);
        bits.putBits(0, 1);
        bits.putBits(uint32_t(quantiser), 5);
        // A 1 announces each extra byte and a 0 ends the list, so every picture made here also
        // checks that the decoder skips such a byte before the first macroblock.
        bits.putBits(1, 1); // one extra byte
        bits.putBits(0xEE, 8);
        bits.putBits(0, 1);
        return *this;
    }
    // An intra macroblock whose six blocks are flat at `value` (in an intra or inter picture).
    PictureWriter& flatIntra(int value, bool inInter, bool stuffing = false)
    {
        // Macroblocks of inter pictures start with a bit that is 0 when coded; intra pictures have
        // no such bit. A stuffing code ends its macroblock header early, so in an inter picture
        // the bit has to be sent again before the real type.
        if (inInter) {
            bits.putBits(0, 1);
            if (stuffing) {
                bits.putSymbol(h263CodeTable(H263Table::McbpcInter), kMcbpcInterStuffing);
                bits.putBits(0, 1);
            }
            bits.putSymbol(h263CodeTable(H263Table::McbpcInter), 12);
        } else {
            if (stuffing)
                bits.putSymbol(h263CodeTable(H263Table::McbpcIntra), kMcbpcIntraStuffing);
            bits.putSymbol(h263CodeTable(H263Table::McbpcIntra), 0);
        }
        bits.putSymbol(h263CodeTable(H263Table::Cbpy), 0);
        // Each block is one 8-bit DC, reconstructed as 8 times the code, which the transform turns
        // back into the value itself. 128 is the exception: its own code is reserved and 255
        // stands for it.
        for (int b = 0; b < 6; ++b)
            bits.putBits(value == 128 ? 255u : uint32_t(value), 8);
        return *this;
    }
    PictureWriter& skipped()
    {
        bits.putBits(1, 1);
        return *this;
    }
    // An inter macroblock with one vector difference and no residual.
    PictureWriter& moved(int dx, int dy)
    {
        bits.putBits(0, 1);
        bits.putSymbol(h263CodeTable(H263Table::McbpcInter), 0);
        // In inter macroblocks the luma pattern is stored inverted, so 15 means that none of the
        // four luma blocks has coefficients, where an intra macroblock uses 0.
        bits.putSymbol(h263CodeTable(H263Table::Cbpy), 15);
        // The arguments are differences from the predicted vector in half samples, not the vector
        // itself, and must lie in -32..31.
        bits.putSymbol(h263CodeTable(H263Table::Mvd), dx);
        bits.putSymbol(h263CodeTable(H263Table::Mvd), dy);
        return *this;
    }
    std::vector<uint8_t> bytes()
    {
        bits.alignWithZeros();
        // Any failed write since the start shows up here, so a full buffer or an unknown symbol
        // fails in the helper's name instead of appearing later as a puzzling decoder error.
        EXPECT_EQ(bits.takeError(), 0);
        return std::vector<uint8_t>(data.begin(), data.begin() + bits.writtenBytes());
    }
};

std::vector<uint8_t> flatPicture(int macroblocks, int value, int sizeCode, int width = 0, int height = 0)
{
    PictureWriter writer;
    writer.header(0, sizeCode, width, height);
    // The first macroblock is preceded by stuffing, so each flat picture also checks that stuffing
    // is skipped. The caller must pass the macroblock count that fits the size, for example 4 for
    // 32 x 32.
    for (int i = 0; i < macroblocks; ++i)
        writer.flatIntra(value, false, i == 0);
    return writer.bytes();
}

class H263DecoderTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so the table is held for exactly the length
    // of that test.
    DequantScope dequant;
};

TEST_F(H263DecoderTest, HeaderFaultsLeaveTheBuffersAlone)
{
    // 32 x 32 custom size: four macroblocks.
    auto decoder = H263Decoder::create(32, 32);
    ASSERT_TRUE(decoder);
    const auto flat = flatPicture(4, 60, 0, 32, 32);
    PicturePlanes planes;
    ASSERT_EQ(decoder->decode(flat.data(), uint32_t(flat.size()), &planes, nullptr, nullptr), kH263Ok);
    EXPECT_EQ(planes.y[0], 60);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t status;
    };
    std::vector<Case> cases;
    cases.push_back({ "size code 7", PictureWriter().header(0, 7).bytes(), kH263BadStream });
    cases.push_back({ "zero width", PictureWriter().header(0, 0, 0, 32).bytes(), kH263BadStream });
    cases.push_back({ "zero height", PictureWriter().header(0, 1, 32, 0).bytes(), kH263BadStream });
    cases.push_back({ "version 2", PictureWriter().header(0, 0, 32, 32, 4, 2).bytes(), kH263BadStream });
    cases.push_back({ "no start code", std::vector<uint8_t> { 0x00, 0x00, 0x00, 0x00 }, kH263BadStream });
    // Shorter than the 17-bit start code, yet reported as a bad stream and not as data that ends
    // early.
    cases.push_back({ "16 bits", std::vector<uint8_t> { 0x00, 0x00 }, kH263BadStream });
    cases.push_back({ "other size", PictureWriter().header(0, 3).bytes(), kH263SizeChanged });
    cases.push_back({ "reserved type", PictureWriter().header(3, 0, 32, 32).bytes(), kH263BadStream });
    // Each fault must be found before anything changes: the output planes stay null, the count
    // stays at 1, buffer 0 keeps the 60 of the first picture and buffer 1 the 127 it was created
    // with.
    for (const Case& c : cases) {
        PicturePlanes none;
        EXPECT_EQ(decoder->decode(c.bytes.data(), uint32_t(c.bytes.size()), &none, nullptr, nullptr), c.status)
            << c.name;
        EXPECT_EQ(none.y, nullptr) << c.name;
        EXPECT_EQ(decoder->pictureCount(), 1) << c.name;
        for (int b = 0; b < 2; ++b)
            for (int p = 0; p < 3; ++p)
                EXPECT_EQ(decoder->plane(b, p)[0], b == 0 ? 60 : 127) << c.name;
    }
    // A picture that ends early fails with 4 and is not counted.
    auto truncated = flatPicture(4, 90, 0, 32, 32);
    // Four bytes less cuts into the last macroblock only, so the header and three macroblocks
    // decode before the data runs out.
    truncated.resize(truncated.size() - 4);
    EXPECT_EQ(decoder->decode(truncated.data(), uint32_t(truncated.size()), &planes, nullptr, nullptr), kH263PastEnd);
    EXPECT_EQ(decoder->pictureCount(), 1);

    // A 320 x 240 decoder given a 176 x 144 picture.
    auto qvga = H263Decoder::create(320, 240);
    ASSERT_TRUE(qvga);
    // There are no macroblocks after this header, so getting the size status shows that the size
    // is compared before any macroblock is read.
    const auto qcif = PictureWriter().header(0, 3).bytes();
    EXPECT_EQ(qvga->decode(qcif.data(), uint32_t(qcif.size()), &planes, nullptr, nullptr), kH263SizeChanged);
    EXPECT_EQ(qvga->pictureCount(), 0);

    H263PictureHeader header;
    // Peeking accepts a size unlike the decoder's own 32 x 32. 1000 needs the 16-bit form and is
    // padded to whole macroblocks: 63 * 16 = 1008.
    const auto peeked = PictureWriter().header(2, 1, 1000, 20).bytes();
    EXPECT_EQ(decoder->peekHeader(peeked.data(), uint32_t(peeked.size()), &header), kH263Ok);
    EXPECT_EQ(header.width, 1000);
    EXPECT_EQ(header.paddedWidth, 1008);
    EXPECT_EQ(header.pictureType, 2);
}

TEST_F(H263DecoderTest, InterPicturesPredictFromTheReferenceAndDisposablesAreNotKept)
{
    auto decoder = H263Decoder::create(16, 16);
    ASSERT_TRUE(decoder);
    PicturePlanes first;
    // An inter picture before any intra one predicts from grey.
    const auto skip = PictureWriter().header(1, 0, 16, 16).skipped().bytes();
    ASSERT_EQ(decoder->decode(skip.data(), uint32_t(skip.size()), &first, nullptr, nullptr), kH263Ok);
    EXPECT_EQ(first.y[0], 127);
    EXPECT_EQ(first.u[7 * decoder->chromaStride() + 7], 127);

    const auto intra = flatPicture(1, 40, 0, 16, 16);
    PicturePlanes key;
    ASSERT_EQ(decoder->decode(intra.data(), uint32_t(intra.size()), &key, nullptr, nullptr), kH263Ok);
    EXPECT_EQ(key.y[0], 40);
    // A disposable picture with an intra macroblock of 200, then an inter picture that skips: it
    // shows the key picture again, written over the disposable one's buffer.
    PicturePlanes disposable;
    const auto two = PictureWriter().header(2, 0, 16, 16).flatIntra(200, true, true).bytes();
    ASSERT_EQ(decoder->decode(two.data(), uint32_t(two.size()), &disposable, nullptr, nullptr), kH263Ok);
    EXPECT_EQ(disposable.y[0], 200);
    PicturePlanes next;
    ASSERT_EQ(decoder->decode(skip.data(), uint32_t(skip.size()), &next, nullptr, nullptr), kH263Ok);
    // The disposable picture did not become the reference, so its buffer is the free one and is
    // written next. The 40 found in it comes from the key picture, and the count of 4 includes the
    // disposable picture.
    EXPECT_EQ(next.y, disposable.y);
    EXPECT_EQ(next.y[5 * decoder->lumaStride() + 9], 40);
    EXPECT_EQ(decoder->pictureCount(), 4);
}

TEST_F(H263DecoderTest, VectorsWrapAndQuantiserZeroFailsAtTheFirstCodedMacroblock)
{
    // 48 x 16: three macroblocks in one row. The first vector is 31 (predictor 0); the second
    // predicts 31 from its left neighbour and adds 5: -28.
    auto decoder = H263Decoder::create(48, 16);
    ASSERT_TRUE(decoder);
    const auto moved = PictureWriter().header(1, 0, 48, 16).moved(31, -2).moved(5, 0).skipped().bytes();
    ASSERT_EQ(decoder->decode(moved.data(), uint32_t(moved.size()), nullptr, nullptr, nullptr), kH263Ok);
    int32_t x = 0;
    int32_t y = 0;
    decoder->blockVector(0, 0, &x, &y);
    EXPECT_EQ(x, 31);
    EXPECT_EQ(y, -2);
    // Block 3 of the second macroblock: a single vector is stored for all four blocks. The sum 31
    // + 5 = 36 leaves the range of -32..31 and wraps by 64 to -28, while y is the predicted -2
    // plus 0.
    decoder->blockVector(1, 3, &x, &y);
    EXPECT_EQ(x, -28);
    EXPECT_EQ(y, -2);
    decoder->blockVector(2, 0, &x, &y);
    EXPECT_EQ(x, 0);

    // The failed picture is not counted, so the count stays at the 1 of the picture before. The
    // decoder remains usable, as the intra picture below shows.
    const auto zero = PictureWriter().header(1, 0, 48, 16, 0).skipped().moved(0, 0).skipped().bytes();
    EXPECT_EQ(decoder->decode(zero.data(), uint32_t(zero.size()), nullptr, nullptr, nullptr), kH263BadMacroblock);
    EXPECT_EQ(decoder->pictureCount(), 1);
    // In an intra picture a quantiser of 0 is taken as 1.
    PictureWriter intra;
    intra.header(0, 0, 48, 16, 0);
    for (int i = 0; i < 3; ++i)
        intra.flatIntra(10, false);
    const auto bytes = intra.bytes();
    EXPECT_EQ(decoder->decode(bytes.data(), uint32_t(bytes.size()), nullptr, nullptr, nullptr), kH263Ok);
}

TEST_F(H263DecoderTest, OnePixelStreamIsOneMacroblock)
{
    auto decoder = H263Decoder::create(1, 1);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->paddedWidth(), 16);
    // Each plane's allocation (16 rows and 16 samples before the origin) starts on 32 bytes, small
    // ones and those large enough to be mapped on their own.
    const auto large = H263Decoder::create(640, 480);
    for (const H263Decoder* sized : { decoder.get(), large.get() }) {
        ASSERT_TRUE(sized);
        for (int b = 0; b < 2; ++b)
            for (int p = 0; p < 3; ++p) {
                const int32_t stride = p == 0 ? sized->lumaStride() : sized->chromaStride();
                EXPECT_EQ(reinterpret_cast<uintptr_t>(sized->plane(b, p) - 16 * stride - 16) % 32, 0u) << b << p;
            }
    }
    const auto flat = flatPicture(1, 128, 0, 1, 1);
    PicturePlanes planes;
    ASSERT_EQ(decoder->decode(flat.data(), uint32_t(flat.size()), &planes, nullptr, nullptr), kH263Ok);
    // The last sample of the macroblock lies far outside the 1 x 1 picture but within the padded
    // size, and it is decoded all the same.
    EXPECT_EQ(planes.y[15 * decoder->lumaStride() + 15], 128);
    EXPECT_EQ(H263Decoder::create(0, 5), nullptr);
}

// One coded luma block of an intra picture carries a single coefficient after its DC, as an escape
// of either version (short and long level in version 1) or a regular code with its sign bit.
TEST_F(H263DecoderTest, EscapedAndSignedCoefficientsReconstruct)
{
    const DequantTable* dequant = DequantTable::current();
    struct Case {
        const char* name;
        int version;
        int form; // 0 regular code, 1 version 0 escape, 2 short escape, 3 long escape
        int run, level, quantiser;
        int32_t coefficient; // what the coefficient reconstructs to; 0 when the block is abandoned
    };
    // The run counts from scan position 1, since the DC takes position 0: run 62 lands on 63, the
    // last one, and run 63 on 64, past the end. The coefficients follow the inverse quantiser, for
    // example 4 * 201 - 1 = 803 for level 100 at quantiser 4.
    const Case cases[] = {
        { "regular, negative", 0, 0, 0, -1, 4, -11 },
        { "regular, run 26", 1, 0, 26, 1, 5, 15 },
        { "version 0 escape", 0, 1, 5, 100, 4, 803 },
        { "version 0 escape, negative", 0, 1, 0, -128, 2, -513 },
        { "long escape -1024", 1, 3, 3, -1024, 1, -2048 },
        { "long escape clipped", 1, 3, 0, 1000, 3, 2047 },
        { "short escape -64 at the last position", 1, 2, 62, -64, 2, -257 },
        { "short escape past the last position", 1, 2, 63, 20, 2, 0 },
    };
    for (const Case& c : cases) {
        // A new decoder for each case, because the abandoned block is recognised by the 127 its
        // buffer was created with.
        auto decoder = H263Decoder::create(16, 16);
        ASSERT_TRUE(decoder);
        PictureWriter writer;
        writer.header(0, 0, 16, 16, c.quantiser, c.version);
        H263BitStream& bits = writer.bits;
        bits.putSymbol(h263CodeTable(H263Table::McbpcIntra), 0);
        bits.putSymbol(h263CodeTable(H263Table::Cbpy), 8); // the top-left block only
        bits.putBits(100, 8); // INTRADC
        const int magnitude = c.level < 0 ? -c.level : c.level;
        if (c.form == 0) {
            int symbol = 0;
            // Finds the code by its meaning: last coefficient, run and magnitude. The loop ends
            // only on a match, so a regular case must name a pair that the table has.
            while (tcoefLast(symbol) != 1 || tcoefRun(symbol) != c.run || tcoefLevel(symbol) != magnitude)
                ++symbol;
            bits.putSymbol(h263CodeTable(H263Table::Tcoef), symbol);
            bits.putBits(c.level < 0 ? 1 : 0, 1);
        } else {
            bits.putSymbol(h263CodeTable(H263Table::Tcoef), kTcoefEscape);
            // Version 1 escapes carry one bit that selects an 11-bit level (1) or a 7-bit one (0).
            // Version 0 has no such bit and uses 8-bit levels.
            if (c.form >= 2)
                bits.putBits(c.form == 3 ? 1 : 0, 1);
            bits.putBits(1, 1); // LAST
            bits.putBits(uint32_t(c.run), 6);
            const int width = c.form == 1 ? 8 : c.form == 2 ? 7 : 11;
            // The level is stored in two's complement, cut to its width: -64 in 7 bits becomes
            // 0x40 and -1024 in 11 bits 0x400.
            bits.putBits(uint32_t(c.level) & ((1u << width) - 1), width);
        }
        for (int b = 1; b < 6; ++b)
            bits.putBits(30, 8);
        const auto bytes = writer.bytes();
        PicturePlanes planes;
        ASSERT_EQ(decoder->decode(bytes.data(), uint32_t(bytes.size()), &planes, nullptr, nullptr), kH263Ok) << c.name;
        if (c.coefficient != 0) {
            EXPECT_EQ(dequant->at(c.quantiser, c.level), c.coefficient) << c.name;
        }
        uint8_t expected[64];
        if (c.run + 1 > 63) {
            std::memset(expected, 127, sizeof expected); // abandoned: the samples stay as they were
        } else {
            // The expected block is rebuilt from the table's numbers alone: the DC code 100 gives
            // 8 * 100 = 800, and one coefficient is placed through the zigzag order.
            int32_t coefficients[64] = {};
            coefficients[0] = 800;
            coefficients[kZigzag[c.run + 1]] = c.coefficient;
            inverseDctToSamples(coefficients, expected, 8);
        }
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(planes.y[y * decoder->lumaStride() + x], expected[y * 8 + x])
                    << c.name << " " << x << "," << y;
        // The first sample of the second block. It is 30 only if the reader stood at the right bit
        // after the first block, which matters most when that block was abandoned.
        EXPECT_EQ(planes.y[8], 30) << c.name;
    }
}

// Y, U and V of one picture.
struct Frame {
    std::vector<uint8_t> planes[3];
};

std::vector<Frame> rawFrames(const std::vector<uint8_t>& raw, int width, int height)
{
    const size_t lumaBytes = size_t(width) * size_t(height);
    // Odd sizes round up: 100 x 75 has chroma planes of 50 x 38, so a frame takes 7500 + 2 * 1900
    // = 11300 bytes. An incomplete frame at the end is dropped, and empty input gives no frames.
    const size_t chromaBytes = size_t((width + 1) / 2) * size_t((height + 1) / 2);
    std::vector<Frame> frames;
    for (size_t offset = 0; offset + lumaBytes + 2 * chromaBytes <= raw.size(); offset += lumaBytes + 2 * chromaBytes) {
        Frame frame;
        frame.planes[0].assign(raw.begin() + long(offset), raw.begin() + long(offset + lumaBytes));
        frame.planes[1].assign(
            raw.begin() + long(offset + lumaBytes), raw.begin() + long(offset + lumaBytes + chromaBytes));
        frame.planes[2].assign(raw.begin() + long(offset + lumaBytes + chromaBytes),
            raw.begin() + long(offset + lumaBytes + 2 * chromaBytes));
        frames.push_back(std::move(frame));
    }
    return frames;
}

double psnr(const Frame& ours, const Frame& theirs)
{
    double squared = 0;
    size_t count = 0;
    // The error is pooled over the three planes by sample count, so luma weighs most. The planes
    // of both frames must have equal sizes. Identical frames return 99 because the ratio would
    // divide by zero.
    for (int p = 0; p < 3; ++p) {
        for (size_t i = 0; i < ours.planes[p].size(); ++i) {
            const double d = double(ours.planes[p][i]) - double(theirs.planes[p][i]);
            squared += d * d;
        }
        count += ours.planes[p].size();
    }
    if (squared == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 / (squared / double(count)));
}

Frame framePlanes(const SoftwareDecoderHandle& handle)
{
    Frame frame;
    const int32_t w = handle.width();
    const int32_t h = handle.height();
    const PicturePlanes& planes = handle.planes();
    // Rows are copied one by one because the stride is larger than the visible width. Chroma
    // rounds up as in rawFrames, which keeps the plane sizes comparable.
    for (int y = 0; y < h; ++y)
        frame.planes[0].insert(
            frame.planes[0].end(), planes.y + y * handle.lumaStride(), planes.y + y * handle.lumaStride() + w);
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < (h + 1) / 2; ++y) {
            const uint8_t* row = (p == 1 ? planes.u : planes.v) + y * handle.chromaStride();
            frame.planes[p].insert(frame.planes[p].end(), row, row + (w + 1) / 2);
        }
    return frame;
}

// ffmpeg's Sorenson encoder at several sizes (fixed and custom size codes), key-frame intervals,
// quantisers (escapes at fine ones) and four-vector macroblocks; ffmpeg's decoder is the oracle.
// Both of its sides use its integer transform of the same factorisation as ours, so that its
// encoder's reference pictures do not drift from ours.
TEST_F(H263DecoderTest, FfmpegStreamsDecodeCloseToFfmpegsDecoder)
{
    struct Case {
        int width, height;
        const char* options;
    };
    const Case cases[] = {
        { 176, 144, "-g 10 -q:v 5" },
        { 320, 240, "-g 30 -q:v 2" },
        { 100, 75, "-g 5 -q:v 12" },
        { 352, 288, "-g 12 -qmin 1 -qmax 31 -b:v 200k" },
        { 640, 480, "-g 15 -flags +mv4 -q:v 4" },
    };
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        const auto flv = testing::ffmpegOutput(
            ".flv", "-f lavfi -i testsrc=size=" + size + ":rate=25 -frames:v 24 -an -c:v flv " + c.options + " -f flv");
        if (flv.empty())
            GTEST_SKIP() << "ffmpeg is not available";
        const auto raw = testing::ffmpegOver(flv, ".flv", "-idct int", "-f rawvideo -pix_fmt yuv420p", ".yuv");
        const auto expected = rawFrames(raw, c.width, c.height);
        const auto tags = testing::flvVideoTags(flv);
        // Guards the indexing below: one expected frame is needed for each video tag, and a failed
        // reference decode would give none.
        ASSERT_EQ(tags.size(), expected.size()) << size;
        auto handle = SoftwareDecoderHandle::create(c.width, c.height);
        ASSERT_TRUE(handle && handle->core());
        double worst = 99;
        for (size_t i = 0; i < tags.size(); ++i) {
            const auto& payload = tags[i].payload;
            // The first byte of an FLV video payload holds the codec in its low four bits, where 2
            // is Sorenson H.263. It is not part of the picture, so decoding starts one byte later.
            ASSERT_EQ(payload[0] & 15, 2);
            ASSERT_EQ(handle->decode(payload.data() + 1, uint32_t(payload.size() - 1)), kH263Ok)
                << size << " frame " << i;
            worst = std::min(worst, psnr(framePlanes(*handle), expected[i]));
        }
        // The worst frame decides, so drift that builds up between key frames is caught. 45 dB
        // corresponds to a mean squared error of about 2.
        EXPECT_GE(worst, 45.0) << size << " " << c.options;
    }
}

TEST_F(H263DecoderTest, HandleKeepsItsPictureThroughFailuresAndSamplesInsideOnly)
{
    auto handle = SoftwareDecoderHandle::create(32, 32);
    ASSERT_TRUE(handle);
    uint32_t span[4] = { 1, 2, 3, 4 };
    // Before the first picture there is nothing to sample, and the span is filled with opaque
    // black instead of being left as it was.
    handle->sampleSpan(0, 0, 4, span);
    for (uint32_t p : span)
        EXPECT_EQ(p, 0xFF000000u);
    std::vector<uint32_t> pixels(32 * 32, 0x12345678u);
    VideoImage image;
    image.format = 2;
    image.width = image.height = 32;
    image.rowBytes = 128;
    image.pixels = reinterpret_cast<uint8_t*>(pixels.data());
    EXPECT_EQ(handle->convertPicture(&image), kH263Ok); // nothing yet

    const auto flat = flatPicture(4, 128, 0, 32, 32);
    ASSERT_EQ(handle->decode(flat.data(), uint32_t(flat.size())), kH263Ok);
    // The same image passed before because there was no picture to convert. Now the format is
    // looked at, and format 2 is refused before any pixel is written.
    EXPECT_EQ(handle->convertPicture(&image), kH263BadOutputFormat);
    EXPECT_EQ(pixels[0], 0x12345678u);
    image.format = 3;
    EXPECT_EQ(handle->convertPicture(&image), kH263Ok);
    EXPECT_EQ(pixels[0] & 0xFF000000u, 0xFF000000u);
    EXPECT_NE(pixels[0], 0xFF000000u);

    PicturePlanes before;
    handle->currentPlanes(&before, nullptr, nullptr, nullptr);
    const auto other = PictureWriter().header(0, 3).bytes();
    // The failed decode must leave the handle on its last good picture, so the planes compared
    // below are the same ones as before.
    EXPECT_EQ(handle->decode(other.data(), uint32_t(other.size()), &image), kH263SizeChanged);
    PicturePlanes after;
    handle->currentPlanes(&after, nullptr, nullptr, nullptr);
    EXPECT_EQ(after.y, before.y);

    // The first entry selects the option and the second is its value: 8 is accepted and stores 2,
    // while 4 is refused.
    const int32_t badOption[2] = { 4, 1 };
    const int32_t option[2] = { 8, 2 };
    EXPECT_EQ(handle->setOption(badOption), kH263BadOption);
    EXPECT_EQ(handle->setOption(option), kH263Ok);
    EXPECT_EQ(handle->core()->postProcessOption(), 2);

    uint32_t pixel = 0;
    handle->samplePixel(31, 31, &pixel);
    EXPECT_EQ(pixel, pixels[31 * 32 + 31]);
    handle->samplePixel(32, 0, &pixel);
    EXPECT_EQ(pixel, 0xFF000000u);
    // Span positions are 16.16 fixed point, unlike the whole coordinates of samplePixel. Four
    // samples from 30 would reach 33, beyond the last column 31, so the whole span turns black,
    // including its first sample, which lies inside.
    handle->sampleSpan(30 << 16, 0, 4, span);
    EXPECT_EQ(span[0], 0xFF000000u);
    // From 28 the four samples end exactly at column 31 of row 1 and are accepted; the last must
    // equal the converted pixel at 32 + 31.
    handle->sampleSpan(28 << 16, 1 << 16, 4, span);
    EXPECT_EQ(span[3], pixels[32 + 31]);
    // Starts at 7 so that the 0 expected for a row outside the picture proves that the call writes
    // its result.
    uint16_t short16 = 7;
    handle->samplePixel16(0, 32, &short16, 5);
    EXPECT_EQ(short16, 0);
    handle->samplePixel16(0, 0, &short16, 5);
    EXPECT_NE(short16, 0);

    // A 320 x 240 handle given a 176 x 144 picture: 30, and the planes of its last picture stay.
    auto wide = SoftwareDecoderHandle::create(320, 240);
    ASSERT_TRUE(wide && wide->core());
    // 320 x 240 is 20 * 15 = 300 macroblocks, and the 176 x 144 picture below is 11 * 9 = 99. Both
    // are complete, so the second can fail only because of its size.
    const auto full = flatPicture(300, 90, 5);
    ASSERT_EQ(wide->decode(full.data(), uint32_t(full.size())), kH263Ok);
    PicturePlanes kept;
    int32_t keptStride = 0;
    wide->currentPlanes(&kept, &keptStride, nullptr, nullptr);
    const auto qcif = flatPicture(99, 30, 3);
    EXPECT_EQ(wide->decode(qcif.data(), uint32_t(qcif.size())), kH263SizeChanged);
    PicturePlanes now;
    wide->currentPlanes(&now, nullptr, nullptr, nullptr);
    EXPECT_EQ(now.y, kept.y);
    // The bottom right sample of the kept picture, read after the failure: still 90, so the
    // samples and not just the pointers have survived.
    EXPECT_EQ(now.y[239 * keptStride + 319], 90);
}

} // namespace
} // namespace tapestry
