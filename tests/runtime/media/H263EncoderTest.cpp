/*
 * Checks the encoder from its bit-level parts up to whole streams. Picture headers, coefficient
 * events and flat blocks are written and then read back bit by bit with H263BitStream and the
 * decoder's trees; the rate control is driven alone through its calls for a picture, a row and a
 * macroblock. Other tests go through encodeOne() or H263EncoderHandle, and the last one decodes
 * its streams with H263Decoder and with ffmpeg. An encoder carries its reference picture, counters
 * and bit balance from one call to the next, so the order of the encode calls within a test
 * matters.
 */
#include "runtime/media/H263Encoder.h"
#include "runtime/media/ColorConverter.h"
#include "runtime/media/EncoderRateControl.h"
#include "runtime/media/H263Bits.h"
#include "runtime/media/H263Decoder.h"
#include "tests/support/VideoFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// The shared quantisation tables, as the camera's encoder holds them.
struct CodecTables {
    // Each acquire here is paired with one release in the destructor, both under the codec table
    // lock.
    CodecTables()
    {
        std::lock_guard<std::recursive_mutex> lock(codecTableLock());
        QuantTable::acquire();
        DequantTable::acquire();
    }
    ~CodecTables()
    {
        std::lock_guard<std::recursive_mutex> lock(codecTableLock());
        QuantTable::release();
        DequantTable::release();
    }
};

class H263EncoderTest : public ::testing::Test {
protected:
    // A fixture member outlives the locals of the test body, so the tables are still held while a
    // test's encoders are destroyed.
    CodecTables tables;
};

// A picture at the padded size of w x h: luma and chroma planes of a gradient pattern shifted by t.
struct Planes {
    std::vector<uint8_t> y, u, v;
    // Plane numbers follow the order the encoder takes them in: 0 luma, 1 U, 2 V.
    const uint8_t* at(int p) const { return p == 0 ? y.data() : p == 1 ? u.data() : v.data(); }
};

Planes pattern(int32_t w, int32_t h, int32_t t)
{
    // Rounded up to whole macroblocks of 16: 200 x 150 becomes 208 x 160.
    const int32_t pw = (w + 15) & ~15;
    const int32_t ph = (h + 15) & ~15;
    Planes planes;
    planes.y.resize(size_t(pw) * ph);
    planes.u.resize(size_t(pw / 2) * (ph / 2));
    planes.v.resize(planes.u.size());
    // The sum wraps at 256, so the luma ramp has sharp edges as well as slopes.
    for (int32_t y = 0; y < ph; ++y)
        for (int32_t x = 0; x < pw; ++x)
            planes.y[size_t(y) * pw + x] = uint8_t((x * 3 + y * 2 + t * 5) & 255);
    for (int32_t y = 0; y < ph / 2; ++y)
        for (int32_t x = 0; x < pw / 2; ++x) {
            // U stays within 112 to 143 and V within 116 to 139, so chroma never wraps.
            planes.u[size_t(y) * (pw / 2) + x] = uint8_t(128 + ((x + t) % 32) - 16);
            planes.v[size_t(y) * (pw / 2) + x] = uint8_t(128 + ((y * 2 + t) % 24) - 12);
        }
    return planes;
}

struct Coded {
    int32_t status = 0;
    H263EncodeResult result;
    std::vector<uint8_t> bytes;
};

Coded encodeOne(H263Encoder& encoder, const Planes& input, bool key, uint32_t targetBytes = 0, int32_t quality = 50,
    uint32_t* similarity = nullptr)
{
    Coded coded;
    // Four bytes for each padded luma sample and 1024 to spare: 13312 bytes for 64 x 48.
    std::vector<uint8_t> out(size_t(encoder.paddedWidth()) * encoder.paddedHeight() * 4 + 1024);
    const uint8_t* planes[3] = { input.at(0), input.at(1), input.at(2) };
    coded.status = encoder.encode(
        planes, key, targetBytes, quality, 15.0, out.data(), uint32_t(out.size()), &coded.result, similarity);
    // Cut to the bytes written, so that the tests can take the vector's size as the picture's
    // size; a skipped picture leaves it empty.
    out.resize(coded.result.bytes);
    coded.bytes = std::move(out);
    return coded;
}

// The picture header's fields as a decoder reads them, and the bits of its size field.
TEST_F(H263EncoderTest, PictureHeadersCarryTheSizeCodeAndTheSizesItNeeds)
{
    struct Case {
        int32_t width, height, code;
    };
    // Codes 2 to 6 stand for fixed sizes. Another size takes code 0 when both sides fit in eight
    // bits (200 x 150) and code 1 when one does not (300 x 100).
    const Case cases[] = { { 320, 240, 5 }, { 320, 200, 1 }, { 200, 150, 0 }, { 176, 144, 3 }, { 128, 96, 4 },
        { 160, 120, 6 }, { 352, 288, 2 }, { 176, 150, 0 }, { 300, 100, 1 } };
    for (const Case& c : cases) {
        auto encoder = H263Encoder::create(c.width, c.height);
        ASSERT_TRUE(encoder);
        const Coded key = encodeOne(*encoder, pattern(c.width, c.height, 0), true);
        ASSERT_EQ(key.status, kH263Ok);
        H263BitStream bits;
        bits.attachReader(key.bytes.data(), uint32_t(key.bytes.size()));
        // A 17-bit start code of value 1 and a 5-bit version of 1, read together: 1 << 5 | 1 = 33.
        EXPECT_EQ(bits.getBitsLong(22), 33u);
        EXPECT_EQ(bits.getBits(8), 0u) << "temporal reference";
        EXPECT_EQ(int32_t(bits.getBits(3)), c.code) << c.width << "x" << c.height;
        // The explicit size takes 16 bits with code 0, 32 with code 1 and none otherwise. Reading
        // the wrong amount would shift the picture type checked next.
        if (c.code == 0) {
            EXPECT_EQ(int32_t(bits.getBits(8)), c.width);
            EXPECT_EQ(int32_t(bits.getBits(8)), c.height);
        } else if (c.code == 1) {
            EXPECT_EQ(int32_t(bits.getBitsLong(16)), c.width);
            EXPECT_EQ(int32_t(bits.getBitsLong(16)), c.height);
        }
        EXPECT_EQ(bits.getBits(2), 0u) << "key picture";
        // The decoder must also recover the width and height from a fixed code, where the stream
        // does not spell them out.
        auto decoder = H263Decoder::create(c.width, c.height);
        H263PictureHeader header;
        ASSERT_EQ(decoder->peekHeader(key.bytes.data(), uint32_t(key.bytes.size()), &header), kH263Ok);
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
        EXPECT_EQ(header.version, 1);
    }
}

// With the camera's settings every second inter picture is disposable: the types after a key
// picture run 0, 2, 1, 2, 1, and a disposable picture never becomes the reference.
TEST_F(H263EncoderTest, CameraSettingsAlternateDisposablePicturesThatLeaveTheReference)
{
    auto encoder = H263Encoder::create(64, 48);
    ASSERT_TRUE(encoder);
    encoder->setParams({ 28, 1, 0, 0, 1, 0, 1 });
    std::vector<int32_t> types;
    std::vector<int32_t> temporal;
    for (int i = 0; i < 5; ++i) {
        // The index names the current reference buffer. It has to stay put for a disposable
        // picture, so that the next inter picture predicts from the same reference, and has to
        // move for key and plain inter pictures.
        const int32_t before = encoder->currentIndex();
        const Coded coded = encodeOne(*encoder, pattern(64, 48, i), i == 0);
        ASSERT_EQ(coded.status, kH263Ok);
        types.push_back(coded.result.pictureType);
        temporal.push_back(encoder->temporalReference());
        EXPECT_EQ(encoder->currentIndex() == before, coded.result.pictureType == 2) << i;
    }
    EXPECT_EQ(types, (std::vector<int32_t> { 0, 2, 1, 2, 1 }));
    // Disposable pictures advance the temporal reference too, although they leave the reference
    // buffer alone.
    EXPECT_EQ(temporal, (std::vector<int32_t> { 0, 1, 2, 3, 4 }));
    EXPECT_EQ(encoder->pictureCount(), 5);
}

// A level of 64 takes the long escape (11-bit level) and -64 the short one (7 bits); regular
// events carry their sign bit; the run counts the zeros before each level.
TEST_F(H263EncoderTest, CoefficientEventsEscapeLevelsOutsideTheShortRange)
{
    // Held from the acquire to the release of both table sets, since they are shared by the
    // process.
    std::lock_guard<std::recursive_mutex> lock(codecTableLock());
    const H263EncoderTables* tables = acquireH263EncoderTables();
    const VlcTree* const* trees = acquireH263DecoderTables();
    ASSERT_TRUE(tables && trees);
    const VlcTree* tcoef = trees[static_cast<int>(H263Table::Tcoef)];
    // Levels are placed by scan position through kZigzag. Positions 0, 3 and 4 give runs of 0, 2
    // and 0, and the event at position 4 is the last.
    int16_t levels[64] = {};
    levels[kZigzag[0]] = 64;
    levels[kZigzag[3]] = -64;
    levels[kZigzag[4]] = -2;
    uint8_t buffer[64] = {};
    H263BitStream bits;
    bits.attachWriter(buffer, sizeof buffer);
    putCoefficientEvents(bits, *tables, levels, 0);
    ASSERT_EQ(bits.takeError(), 0);
    // For a writer this is the number of bits written, compared at the end with the reader's
    // position.
    const uint32_t written = bits.lengthOrPosition;
    H263BitStream reader;
    reader.attachReader(buffer, sizeof buffer);
    EXPECT_EQ(reader.decodeSymbol(tcoef), kTcoefEscape);
    EXPECT_EQ(reader.getBits(1), 1u) << "long form";
    EXPECT_EQ(reader.getBits(1), 0u) << "not last";
    EXPECT_EQ(reader.getBits(6), 0u) << "run";
    EXPECT_EQ(reader.getBitsLong(11), 64u);
    EXPECT_EQ(reader.decodeSymbol(tcoef), kTcoefEscape);
    EXPECT_EQ(reader.getBits(1), 0u) << "short form";
    EXPECT_EQ(reader.getBits(1), 0u);
    EXPECT_EQ(reader.getBits(6), 2u) << "two zeros before it";
    // Seven bits of two's complement hold -64 as 128 - 64 = 64. A level of +64 would have the same
    // bits, which is why it needs the long form.
    EXPECT_EQ(reader.getBits(7), 64u) << "-64 in seven bits";
    // A regular event packs last, run and magnitude into one symbol; only the sign follows as a
    // separate bit.
    const int32_t last = reader.decodeSymbol(tcoef);
    EXPECT_EQ(tcoefLast(last), 1);
    EXPECT_EQ(tcoefRun(last), 0);
    EXPECT_EQ(tcoefLevel(last), 2);
    EXPECT_EQ(reader.getBits(1), 1u) << "negative";
    // Equal positions show that the writer added nothing after the last event.
    EXPECT_EQ(reader.readPosition, written);
    releaseH263DecoderTables();
    releaseH263EncoderTables();
}

TEST(EncoderRateControlTest, QualityModeQuantisers)
{
    struct Case {
        int32_t quality, maxQuantiser, quantiser;
    };
    // Qualities 0 and 1 both give the coarsest quantiser, and values above 100 stay at 1. The last
    // case shows a lower maximum at work: quality 1 stops at 10 and not at 31.
    const Case cases[] = { { 0, 31, 31 }, { 1, 31, 31 }, { 50, 31, 16 }, { 100, 31, 1 }, { 105, 31, 1 },
        { 1000, 31, 1 }, { 1, 10, 10 } };
    for (const Case& c : cases) {
        // No bit writer is attached, as the quality mode is checked here without any bits being
        // spent.
        EncoderRateControl rate(nullptr);
        rate.setMaxQuantiser(c.maxQuantiser);
        // A target of 0 selects the quality mode; 20 is the number of macroblocks in the picture.
        rate.setInputs(0, 20, c.quality, 1);
        rate.pictureStart(false);
        EXPECT_EQ(rate.quantiser(), c.quantiser) << c.quality;
        int32_t mode = 0;
        rate.beforeMacroblock(&mode);
        // The mode passed in is left at 0, so no quantiser change is sent in quality mode.
        EXPECT_EQ(mode, 0);
    }
}

TEST(EncoderRateControlTest, BandwidthModeTargetsSkipsAndKeyQuantisers)
{
    H263BitStream writer;
    EncoderRateControl rate(&writer);
    // The target is in bits: 10000 for a picture of 4 macroblocks.
    rate.setInputs(10000, 4, 50, 1);
    rate.pictureStart(false);
    EXPECT_EQ(rate.quantiser(), 5) << "the first key picture";

    rate.setBalance(-6000);
    rate.setInputs(10000, 4, 50, 1);
    rate.pictureStart(true);
    // An overdraft of 6000 bits brings this picture's target down from 10000 to 5000.
    EXPECT_EQ(rate.pictureTarget(), 5000u);
    rate.setBalance(-6000);
    // The question has a side effect: a skip credits one target, -6000 + 10000 = 4000. The second
    // call therefore finds a positive balance and answers no.
    EXPECT_TRUE(rate.shouldSkip());
    EXPECT_EQ(rate.balance(), 4000);
    EXPECT_FALSE(rate.shouldSkip());

    // A picture's average quantiser carries over; after an inter picture the key quantiser is halved
    // (rounded), and a key picture in mode 1 starts from it, in mode 0 from the average.
    writer.lengthOrPosition = 0;
    // The writer's position stays at 0 throughout, so these pictures appear to cost no bits.
    // afterMacroblock() runs once for each of the 5 macroblocks, and the average is taken when the
    // picture ends.
    for (int32_t keyMode : { 1, 0 }) {
        EncoderRateControl fresh(&writer);
        fresh.setInputs(100000, 5, 50, keyMode);
        fresh.pictureStart(false);
        for (int i = 0; i < 5; ++i)
            fresh.afterMacroblock();
        fresh.pictureEnd();
        EXPECT_EQ(fresh.averageQuantiser(), 5);
        fresh.setInputs(100000, 5, 50, keyMode);
        fresh.pictureStart(true);
        EXPECT_EQ(fresh.quantiser(), 5);
        for (int i = 0; i < 5; ++i)
            fresh.afterMacroblock();
        fresh.pictureEnd();
        EXPECT_EQ(fresh.keyQuantiser(), 3) << "(int)(5 x 0.5 + 0.5)";
        fresh.setInputs(100000, 5, 50, keyMode);
        fresh.pictureStart(false);
        // The third picture is a key picture again. Mode 1 starts from the halved key quantiser,
        // 3, and mode 0 from the average, 5.
        EXPECT_EQ(fresh.quantiser(), keyMode == 1 ? 3 : 5);
    }
}

// A quantiser that must move by 5 moves by at most 2 a macroblock, each move sent as DQUANT.
TEST(EncoderRateControlTest, QuantiserChangesAreLimitedToTwoAMacroblock)
{
    H263BitStream writer;
    uint8_t buffer[4096] = {};
    writer.attachWriter(buffer, sizeof buffer);
    EncoderRateControl rate(&writer);
    // 1000 bits over 40 macroblocks leaves 25 bits for each.
    rate.setInputs(1000, 40, 50, 1);
    rate.pictureStart(false);
    for (int i = 0; i < 40; ++i)
        rate.afterMacroblock();
    rate.pictureEnd();
    // The second picture is an inter picture, where macroblock modes can carry a quantiser change;
    // the first only supplies the history.
    rate.setInputs(1000, 40, 50, 1);
    rate.pictureStart(true);
    ASSERT_EQ(rate.quantiser(), 5);
    // Far over budget after one row: the row quantiser heads for the top.
    writer.putBits(0, 20000);
    for (int i = 0; i < 10; ++i)
        rate.afterMacroblock();
    rate.rowEnd();
    // At least 11 is needed for three full steps: 5 goes to 7, 9 and 11. A nearer goal would make
    // the last step shorter than 2.
    ASSERT_GT(rate.rowQuantiser(), 10);
    std::vector<int32_t> steps;
    for (int i = 0; i < 3; ++i) {
        int32_t mode = 0;
        rate.beforeMacroblock(&mode);
        // The controller turns mode 0 into mode 1, the inter macroblock that has room for DQUANT.
        EXPECT_EQ(mode, 1);
        steps.push_back(rate.lastChange());
        rate.afterMacroblock();
    }
    EXPECT_EQ(steps, (std::vector<int32_t> { 2, 2, 2 }));
    // Mode 2 is the four-vector macroblock. The quantiser has to hold still for it, whatever the
    // row quantiser asks for.
    int32_t four = 2;
    rate.beforeMacroblock(&four);
    EXPECT_EQ(four, 2) << "a four-vector macroblock carries no DQUANT";
    EXPECT_EQ(rate.lastChange(), 0);
}

// With the search off, an unchanged picture is all zero-vector macroblocks, written as skipped
// (one bit each), and scores 100; a changed one scores less.
TEST_F(H263EncoderTest, AnUnchangedPictureIsSkippedMacroblocksAndScoresAHundred)
{
    auto encoder = H263Encoder::create(64, 48);
    encoder->setParams({ 28, 0, 0, 0, 1, 0, 1 });
    // Flat areas reconstruct exactly, so the reference equals the picture.
    Planes picture = pattern(64, 48, 0);
    // Columns 0 to 31 are 40 and columns 32 to 63 are 200. The edge falls between macroblocks, so
    // each 8 x 8 block is flat and needs only its DC value.
    for (size_t k = 0; k < picture.y.size(); ++k)
        picture.y[k] = uint8_t(40 + 160 * ((k % 64) / 32));
    std::fill(picture.u.begin(), picture.u.end(), 100);
    std::fill(picture.v.begin(), picture.v.end(), 150);
    ASSERT_EQ(encodeOne(*encoder, picture, true).status, kH263Ok);
    uint32_t similarity = 0;
    const Coded same = encodeOne(*encoder, picture, false, 0, 100, &similarity);
    ASSERT_EQ(same.status, kH263Ok);
    EXPECT_EQ(similarity, 100u);
    // The header takes 58 bits, with two 8-bit sizes as 64 x 48 has no fixed code. The 12 skipped
    // macroblocks make it 70 bits, and the 7 rounds up to 9 bytes.
    EXPECT_EQ(same.bytes.size(), size_t((22 + 8 + 3 + 8 + 8 + 2 + 1 + 5 + 1 + 12 + 7) / 8)) << "one bit a macroblock";
    for (int32_t mb = 0; mb < 12; ++mb) {
        // Intra macroblocks, mode 3, are passed over; the others must be plain inter ones.
        if (encoder->mode(mb) != 3) {
            EXPECT_EQ(encoder->mode(mb), 0) << mb;
        }
    }
    uint32_t keySimilarity = 0;
    ASSERT_EQ(encodeOne(*encoder, picture, true, 0, 100, &keySimilarity).status, kH263Ok);
    EXPECT_EQ(keySimilarity, 100u) << "a key picture equal to the compared buffer";
    // Only the luma is inverted, 40 to 215 and 200 to 55, which is enough to lower the score.
    Planes other = picture;
    for (uint8_t& sample : other.y)
        sample = uint8_t(255 - sample);
    ASSERT_EQ(encodeOne(*encoder, other, false, 0, 100, &similarity).status, kH263Ok);
    EXPECT_LT(similarity, 100u);
}

// Every macroblock's refresh counter reaching 131 makes it intra in that picture whatever it costs.
TEST_F(H263EncoderTest, TheRefreshCounterForcesAnIntraMacroblock)
{
    auto encoder = H263Encoder::create(32, 32);
    // The search is off and the picture does not change, so macroblock 0 settles on mode 0. Only
    // the counter can then explain an intra macroblock 2.
    encoder->setParams({ 28, 0, 0, 0, 1, 0, 1 });
    const Planes picture = pattern(32, 32, 0);
    ASSERT_EQ(encodeOne(*encoder, picture, true).status, kH263Ok);
    for (int32_t mb = 0; mb < 4; ++mb)
        encoder->refreshCounter(mb) = 5;
    // An intra macroblock restarts its counter at 0, while an inter one adds 1: 5 becomes 6.
    encoder->refreshCounter(2) = 131;
    ASSERT_EQ(encodeOne(*encoder, picture, false).status, kH263Ok);
    EXPECT_EQ(encoder->mode(2), 3);
    EXPECT_EQ(encoder->refreshCounter(2), 0);
    EXPECT_EQ(encoder->mode(0), 0);
    EXPECT_EQ(encoder->refreshCounter(0), 6);
}

// A flat block: grey 128 is sent as 255 and not coded; flat black and white are sent as 1 and 254.
TEST_F(H263EncoderTest, FlatIntraBlocksSendOnlyTheirClampedDcValue)
{
    for (const auto& [sample, sent] : { std::pair<int, uint32_t> { 128, 255 }, { 0, 1 }, { 255, 254 }, { 60, 60 } }) {
        auto encoder = H263Encoder::create(16, 16);
        // One macroblock: four luma blocks in 256 samples and one block of 64 for each chroma
        // plane.
        Planes flat;
        flat.y.assign(256, uint8_t(sample));
        flat.u.assign(64, uint8_t(sample));
        flat.v.assign(64, uint8_t(sample));
        const Coded key = encodeOne(*encoder, flat, true, 0, 100);
        ASSERT_EQ(key.status, kH263Ok);
        H263BitStream bits;
        bits.attachReader(key.bytes.data(), uint32_t(key.bytes.size()));
        // Skips the 58 header bits, the two 8-bit sizes included, to land on the first macroblock.
        bits.readPosition = 22 + 8 + 3 + 8 + 8 + 2 + 1 + 5 + 1;
        std::lock_guard<std::recursive_mutex> lock(codecTableLock());
        const VlcTree* const* trees = acquireH263DecoderTables();
        EXPECT_EQ(bits.decodeSymbol(trees[static_cast<int>(H263Table::McbpcIntra)]), 0) << "no chroma coded";
        EXPECT_EQ(bits.decodeSymbol(trees[static_cast<int>(H263Table::Cbpy)]), 0) << "no luma coded";
        // With nothing coded, the six DC bytes, four luma and then U and V, follow each other
        // without coefficient events between them.
        for (int b = 0; b < 6; ++b)
            EXPECT_EQ(bits.getBits(8), sent) << sample << " block " << b;
        releaseH263DecoderTables();
        // Black and white come back as the clamped 1 and 254. The 255 sent for grey is read as 128
        // again, so the other samples return unchanged.
        const int expected = sample == 0 ? 1 : sample == 255 ? 254 : sample;
        EXPECT_EQ(key.result.planes.y[0], expected);
    }
}

// A failed picture: the output buffer too small gives 2, and nothing of the counts moves.
TEST_F(H263EncoderTest, AFullOutputBufferFailsThePicture)
{
    auto encoder = H263Encoder::create(64, 48);
    const Planes picture = pattern(64, 48, 0);
    // 16 bytes cannot hold the picture: the DC values of its 12 intra macroblocks alone take 12 x
    // 6 = 72.
    std::vector<uint8_t> small(16);
    const uint8_t* planes[3] = { picture.at(0), picture.at(1), picture.at(2) };
    H263EncodeResult result;
    EXPECT_EQ(encoder->encode(planes, true, 0, 100, 15, small.data(), uint32_t(small.size()), &result),
        kH263EncoderOutputFull);
    // With the counts and the index untouched, the call below still codes the first picture, on
    // the same encoder.
    EXPECT_EQ(encoder->pictureCount(), 0);
    EXPECT_EQ(encoder->currentIndex(), 0);
    std::vector<uint8_t> room(8192);
    EXPECT_EQ(encoder->encode(planes, true, 0, 100, 15, room.data(), uint32_t(room.size()), &result), kH263Ok)
        << "the next picture with room succeeds";
}

// An overdrawn budget with skipping on: the picture is skipped (0 bytes, status 0), the balance is
// credited with one picture's target and the temporal reference does not move.
TEST_F(H263EncoderTest, ASkippedPictureWritesNothingAndKeepsTheTemporalReference)
{
    auto encoder = H263Encoder::create(64, 48);
    encoder->setParams({ 28, 0, 1, 100, 1, 0, 1 });
    const Planes picture = pattern(64, 48, 0);
    ASSERT_EQ(encodeOne(*encoder, picture, true, 1250).status, kH263Ok);
    const int32_t temporal = encoder->temporalReference();
    const int32_t pictures = encoder->pictureCount();
    // The balance counts bits while encode() takes bytes: 1250 x 8 = 10000, so one credited target
    // turns -6000 into 4000.
    encoder->rateControl().setBalance(-6000);
    const Coded skipped = encodeOne(*encoder, picture, false, 1250);
    EXPECT_EQ(skipped.status, kH263Ok);
    EXPECT_EQ(skipped.result.bytes, 0u);
    EXPECT_EQ(encoder->rateControl().balance(), 4000);
    EXPECT_EQ(encoder->temporalReference(), temporal);
    EXPECT_EQ(encoder->pictureCount(), pictures);
    // The balance is positive now, so the same input is coded, and the temporal reference goes on
    // from the key picture without a gap.
    const Coded next = encodeOne(*encoder, picture, false, 1250);
    EXPECT_GT(next.result.bytes, 0u);
    EXPECT_EQ(encoder->temporalReference(), temporal + 1);
}

// The handle converts RGB frames; other formats and a bad parameter block are refused.
TEST_F(H263EncoderTest, TheHandleRefusesOtherFormatsAndParameterBlocks)
{
    auto handle = H263EncoderHandle::create(32, 16);
    ASSERT_TRUE(handle);
    H263EncoderParams params;
    handle->getParams(&params);
    EXPECT_EQ(params.size, 28);
    // The block states its own size, and a size other than the expected 28 is refused.
    params.size = 24;
    EXPECT_EQ(handle->setParams(params), kH263EncoderBadParams);
    params = { 28, 0, 1, 50, 1, 0, 1 };
    EXPECT_EQ(handle->setParams(params), kH263Ok);
    // 1550 / 100 is cut to 15 before the 1 is added, so the limit is 16.
    EXPECT_EQ(handle->core()->rateControl().maxQuantiser(), (3050 - 1500) / 100 + 1);
    std::vector<uint8_t> pixels(32 * 16 * 4, 0x80);
    VideoImage image;
    image.width = 32;
    image.height = 16;
    image.rowBytes = 128;
    image.pixels = pixels.data();
    std::vector<uint8_t> out(8192);
    H263EncodeResult result;
    // The refusal does not spoil the handle: the same call with format 3, four bytes a pixel,
    // succeeds next.
    image.format = 5;
    EXPECT_EQ(
        handle->encode(image, true, 0, 80, 15, out.data(), uint32_t(out.size()), &result), kH263EncoderBadInputFormat);
    image.format = 3;
    EXPECT_EQ(handle->encode(image, true, 0, 80, 15, out.data(), uint32_t(out.size()), &result), kH263Ok);
    EXPECT_GT(result.bytes, 0u);
}

// ---- against the decoders ----

// Frames of an ffmpeg test source as 32-bit pixels (bytes B, G, R, A).
std::vector<std::vector<uint8_t>> sourceFrames(const std::string& source, int32_t w, int32_t h, int32_t count)
{
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // The size option is joined directly to the source's name, so a source is passed without
    // options of its own. The rate of 15 matches the one given to the encoder.
    const auto raw = testing::ffmpegOutput(".raw",
        "-f lavfi -i " + source + "=size=" + size + ":rate=15 -frames:v " + std::to_string(count)
            + " -pix_fmt bgra -f rawvideo");
    std::vector<std::vector<uint8_t>> frames;
    const size_t frameBytes = size_t(w) * h * 4;
    // A partial frame at the end is left out, and empty output gives an empty list, which the
    // caller takes as ffmpeg being absent.
    for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes)
        frames.emplace_back(raw.begin() + long(at), raw.begin() + long(at + frameBytes));
    return frames;
}

// The encoder's reconstruction of the visible picture as yuv420p (w x h luma, halves rounded up).
std::vector<uint8_t> visible(const H263EncodeResult& result, int32_t w, int32_t h)
{
    // Rows are copied one at a time because the strides cover the padded picture. 200 x 150 gives
    // 30000 luma bytes and 100 x 75 = 7500 for each chroma plane.
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < h; ++y)
        out.insert(out.end(), result.planes.y + y * result.lumaStride, result.planes.y + y * result.lumaStride + w);
    for (const uint8_t* plane : { result.planes.u, result.planes.v })
        for (int32_t y = 0; y < (h + 1) / 2; ++y)
            out.insert(out.end(), plane + y * result.chromaStride, plane + y * result.chromaStride + (w + 1) / 2);
    return out;
}

// The encoder's stream, decoded by our decoder, gives exactly the encoder's reconstruction of every
// picture (the padded area included); in quality and bandwidth modes, with and without the search
// (four-vector macroblocks), with disposable pictures and key-frame intervals, at fixed and custom
// sizes. ffmpeg's decoder reads the same stream: none of its inverse transforms rounds as ours (the
// accurate integer one), so its pictures are within a few levels of ours.
TEST_F(H263EncoderTest, OurDecoderAndFfmpegsDecodeTheStreamToTheEncodersReconstruction)
{
    struct Case {
        const char* source;
        int32_t width, height;
        H263EncoderParams params;
        uint32_t targetBytes;
        int32_t quality;
        int32_t keyInterval;
    };
    // A target of 0 selects quality mode, otherwise the target is the budget in bytes. Four of the
    // sizes need padding: 160 x 120, 200 x 150, 96 x 72 and 320 x 200, whose heights become 128,
    // 160, 80 and 208.
    const Case cases[] = {
        { "testsrc2", 320, 240, { 28, 1, 0, 0, 1, 0, 1 }, 0, 70, 15 },
        { "testsrc2", 176, 144, { 28, 0, 0, 0, 0, 0, 1 }, 0, 80, 10 },
        { "mandelbrot", 160, 120, { 28, 1, 0, 0, 0, 1, 0 }, 1200, 0, 8 },
        { "testsrc2", 200, 150, { 28, 2, 1, 40, 0, 0, 1 }, 900, 0, 12 },
        { "mandelbrot", 96, 72, { 28, 0, 0, 0, 0, 0, 1 }, 0, 100, 30 },
        { "testsrc2", 320, 200, { 28, 0, 0, 0, 1, 0, 0 }, 3000, 0, 6 },
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.source) + " " + std::to_string(c.width) + "x" + std::to_string(c.height);
        const auto frames = sourceFrames(c.source, c.width, c.height, 24);
        if (frames.empty())
            GTEST_SKIP() << "ffmpeg is not available";
        auto handle = H263EncoderHandle::create(c.width, c.height);
        ASSERT_TRUE(handle);
        ASSERT_EQ(handle->setParams(c.params), kH263Ok);
        // One decoder serves the whole case, as inter pictures need the references it built from
        // the earlier ones.
        auto decoder = H263Decoder::create(c.width, c.height);
        ASSERT_TRUE(decoder);
        std::vector<testing::FlvVideoTag> tags;
        std::vector<std::vector<uint8_t>> expected;
        std::vector<uint8_t> out(size_t(c.width + 64) * (c.height + 16) * 4 + 1024);
        int32_t fourVector = 0;
        int32_t skipped = 0;
        int32_t references = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            VideoImage image;
            image.format = 3;
            image.width = c.width;
            image.height = c.height;
            image.rowBytes = c.width * 4;
            image.pixels = const_cast<uint8_t*>(frames[i].data());
            H263EncodeResult result;
            // Frame 0 is always a key picture, so the decoder has a reference from the start; an
            // interval of 15 adds frame 15.
            const bool key = i % size_t(c.keyInterval) == 0;
            ASSERT_EQ(
                handle->encode(image, key, c.targetBytes, c.quality, 15, out.data(), uint32_t(out.size()), &result),
                kH263Ok)
                << name << " frame " << i;
            // A skipped picture has no bytes to decode or to wrap in a tag. Leaving it out of both
            // lists keeps the decoders' pictures in step with the expected ones.
            if (result.bytes == 0) {
                ++skipped;
                continue;
            }
            // Key pictures are not counted, since four-vector macroblocks belong to inter
            // pictures.
            for (int32_t mb = 0; mb < handle->core()->paddedWidth() / 16 * (handle->core()->paddedHeight() / 16); ++mb)
                fourVector += !key && handle->core()->mode(mb) == 2;
            PicturePlanes planes;
            int32_t lumaStride = 0;
            int32_t chromaStride = 0;
            ASSERT_EQ(decoder->decode(out.data(), result.bytes, &planes, &lumaStride, &chromaStride), kH263Ok)
                << name << " frame " << i;
            const int32_t pw = handle->core()->paddedWidth();
            const int32_t ph = handle->core()->paddedHeight();
            // The comparison runs over the padded size, as visible() cuts the padding off and the
            // ffmpeg check cannot see a difference there.
            for (int32_t y = 0; y < ph; ++y)
                ASSERT_EQ(
                    0, std::memcmp(planes.y + y * lumaStride, result.planes.y + y * result.lumaStride, size_t(pw)))
                    << name << " frame " << i << " luma row " << y;
            for (int32_t y = 0; y < ph / 2; ++y) {
                ASSERT_EQ(0,
                    std::memcmp(planes.u + y * chromaStride, result.planes.u + y * result.chromaStride, size_t(pw / 2)))
                    << name << " frame " << i << " U row " << y;
                ASSERT_EQ(0,
                    std::memcmp(planes.v + y * chromaStride, result.planes.v + y * result.chromaStride, size_t(pw / 2)))
                    << name << " frame " << i << " V row " << y;
            }
            testing::FlvVideoTag tag;
            // 1000 / 15 cut to whole milliseconds. The frame number counts skipped pictures too,
            // so they leave a gap in time.
            tag.timestamp = uint32_t(i * 66);
            // The FLV video tag byte: the frame type in the high half (1 key, 2 inter, 3
            // disposable) and codec 2, Sorenson H.263, in the low half.
            tag.payload.push_back(uint8_t(result.pictureType == 0 ? 0x12 : result.pictureType == 1 ? 0x22 : 0x32));
            tag.payload.insert(tag.payload.end(), out.begin(), out.begin() + result.bytes);
            tags.push_back(std::move(tag));
            // ffmpeg's decoder drops a disposable picture until it holds two reference pictures.
            references += result.pictureType != 2;
            // The count already includes the current picture. For types 0, 2, 1, 2, 1 the first
            // disposable picture is dropped with one reference held, and the second is kept with
            // two.
            if (result.pictureType != 2 || references >= 2)
                expected.push_back(visible(result, c.width, c.height));
        }
        // Bandwidth cases are left out of this check, as are those with the search off.
        if (!c.params.motionSearchOff && c.targetBytes == 0) {
            EXPECT_GT(fourVector, 0) << name << ": the search found no four-vector macroblock";
        }
        // The passthrough mode stops ffmpeg from repeating or dropping frames to even out the
        // timestamps, which would upset the size check below.
        const auto raw = testing::ffmpegOver(testing::flvOfVideoTags(tags), ".flv", "-idct int",
            "-fps_mode passthrough -f rawvideo -pix_fmt yuv420p", ".yuv");
        const size_t frameBytes = expected.empty() ? 0 : expected[0].size();
        // This has to hold before the loop, which indexes raw by the expected number of frames.
        ASSERT_EQ(raw.size(), frameBytes * expected.size()) << name;
        double squares = 0;
        int worst = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            for (size_t k = 0; k < frameBytes; ++k) {
                const int d = std::abs(int(raw[i * frameBytes + k]) - int(expected[i][k]));
                squares += double(d) * d;
                worst = std::max(worst, d);
            }
        const double mse = squares / double(std::max<size_t>(1, raw.size()));
        // Identical pictures would divide by zero, so they count as 99 dB. The limit of 45 dB
        // allows a mean squared error of about 2.06.
        const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
        EXPECT_GE(psnr, 45.0) << name;
        // The mean can hide a few bad samples among many good ones, so the largest single
        // difference is limited as well.
        EXPECT_LE(worst, 8) << name;
    }
}

} // namespace
} // namespace tapestry
