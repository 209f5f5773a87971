/*
 * Decodes bitmap tags of several kinds through ImageDecodeContext::decodeCharacter and checks the
 * resulting stores word by word. A test builds a tag body, wraps it in TagData, takes a store from
 * it and passes that store to the fixture's decode, often first for the header alone and then in
 * full. Successful decodes leave pixels in the store, and some tests also look for it in the
 * fixture's cache; damaged input must leave the store without pixels. The last test bypasses the
 * full decode and asks for reduced sizes directly.
 */
#include "runtime/movie/ImageDecodeContext.h"
#include "runtime/movie/BitmapCache.h"
#include "runtime/movie/TagReader.h"
#include "runtime/movie/TagReaderJpegSource.h"
#include "runtime/render/codecs/JpegDecoder.h"
#include "tests/runtime/movie/bitmaps/BitmapTestSupport.h"
#include "tests/support/VtfWriter.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using namespace bitmaptest;
using codectest::wordAt;

// The player and the cache are fixture members, so they outlive the stores, which are locals of
// the test bodies.
struct Dispatch : ::testing::Test {
    // Null tables stand for a movie that has no shared JPEG tables. A header-only pass fills in
    // size, format and alpha but leaves the store without pixels.
    void decode(BitmapBits& store, JpegDecoder* tables = nullptr, bool headerOnly = false)
    {
        ImageDecodeContext::decodeCharacter(store, &host.player, &cache, tables, headerOnly);
    }
    codectest::VersionedPlayer host { 13 };
    BitmapCache cache;
};

TEST_F(Dispatch, LosslessDataEndingMidRowIsZeroFilled)
{
    // Format 5, 3 x 3: one full row and half of the second.
    Bytes raw = { 0xff, 1, 2, 3, 0xff, 4, 5, 6, 0xff, 7, 8, 9, 0xff, 10, 11, 12, 0xff, 13 };
    // A row takes 3 * 4 = 12 bytes and the data has 18, so it ends after two bytes of pixel (1,
    // 1). Those give 0xff and 0x0d, and the missing bytes count as 0: 0xff0d0000. Later pixels are
    // 0 even in the alpha byte, although the store reports no alpha.
    TagData tag(20, losslessBody(5, 3, 3, 0, raw));
    auto store = tag.store();
    decode(*store);
    ASSERT_TRUE(store->ownsPixels());
    EXPECT_FALSE(store->hasAlpha());
    EXPECT_EQ(wordAt(*store, 0, 0), 0xff010203u);
    EXPECT_EQ(wordAt(*store, 2, 0), 0xff070809u);
    EXPECT_EQ(wordAt(*store, 0, 1), 0xff0a0b0cu);
    EXPECT_EQ(wordAt(*store, 1, 1), 0xff0d0000u);
    EXPECT_EQ(wordAt(*store, 2, 1), 0u);
    EXPECT_EQ(wordAt(*store, 1, 2), 0u);
    EXPECT_TRUE(cache.contains(store->cacheItem()));
}

TEST_F(Dispatch, LosslessPalettesAndHeaderOnlyPasses)
{
    // Tag 36, format 3, palette byte 0: one RGBA entry.
    Bytes raw = { 10, 20, 30, 128, 0, 0, 0, 0 };
    // The first four bytes are the palette entry; the other four are one row of two index bytes
    // padded to a multiple of four.
    TagData tag(36, losslessBody(3, 2, 1, 1, raw));
    auto header = tag.store();
    decode(*header, nullptr, true);
    EXPECT_FALSE(header->ownsPixels());
    EXPECT_EQ(header->getWidth(), 2);
    EXPECT_EQ(header->format(), 3);
    EXPECT_TRUE(header->hasAlpha());
    auto store = tag.store();
    decode(*store);
    ASSERT_NE(store->palette(), nullptr);
    EXPECT_EQ(store->palette()->count, 1u);
    // The entry comes as R, G, B, A bytes 10, 20, 30, 128 and is kept as an ARGB word: 0x80, 0x0a,
    // 0x14, 0x1e.
    EXPECT_EQ(store->palette()->entries[0], 0x800a141eu);
    EXPECT_TRUE(store->hasAlpha());
}

TEST_F(Dispatch, PngDataInATagKeepsItsAlpha)
{
    codectest::PngSpec png;
    // A filter byte of 0, then one RGBA pixel: full red at alpha 128.
    png.rows = { 0, 255, 0, 0, 128 };
    Bytes file = codectest::makePng(png);
    TagData tag(21, file);
    auto store = tag.store();
    decode(*store);
    ASSERT_TRUE(store->ownsPixels());
    EXPECT_TRUE(store->hasAlpha());
    // Colours are stored multiplied by alpha. Red is 255 * 128 / 256 = 127.5, cut to 0x7f;
    // dividing by 255 would give 0x80.
    EXPECT_EQ(wordAt(*store, 0, 0), 0x807f0000u);
}

TEST_F(Dispatch, JpegXrDataInATagDecodesThroughTheHelper)
{
    images::JpegXrFile jxr;
    jxr.width = 2;
    jxr.height = 1;
    jxr.alpha = true;
    // Bytes run blue, green, red, alpha, so the first pixel becomes 0xff302010. The second is
    // white with alpha 0 and must be stored as 0, without any colour left.
    jxr.pixels = { 0x10, 0x20, 0x30, 0xff, 0xff, 0xff, 0xff, 0x00 };
    Bytes file = images::writeJpegXr(jxr);
    ASSERT_FALSE(file.empty());
    TagData tag(21, file);
    auto header = tag.store();
    decode(*header, nullptr, true);
    EXPECT_FALSE(header->ownsPixels());
    EXPECT_EQ(header->getWidth(), 2);
    EXPECT_EQ(header->format(), 5);
    EXPECT_TRUE(header->hasAlpha());
    // The writer puts the alpha in a plane of its own: the decode may be deferred; an opaque image's
    // may not.
    EXPECT_TRUE(header->deferrable());
    images::JpegXrFile opaque = jxr;
    opaque.alpha = false;
    opaque.pixels = { 0x10, 0x20, 0x30, 0xff, 0xff, 0xff };
    TagData opaqueTag(21, images::writeJpegXr(opaque));
    auto opaqueHeader = opaqueTag.store();
    decode(*opaqueHeader, nullptr, true);
    EXPECT_EQ(opaqueHeader->getWidth(), 2);
    EXPECT_FALSE(opaqueHeader->hasAlpha());
    EXPECT_FALSE(opaqueHeader->deferrable());
    auto store = tag.store();
    decode(*store);
    ASSERT_TRUE(store->ownsPixels());
    EXPECT_EQ(wordAt(*store, 0, 0), 0xff302010u);
    EXPECT_EQ(wordAt(*store, 1, 0), 0u);
    EXPECT_TRUE(cache.contains(store->cacheItem()));
    // A damaged container, and one that makes jxrlib abort, fail the decode: the store is left
    // without pixels (painted as a failed image is) and out of the cache, and the process goes on.
    for (const Bytes& damaged : { Bytes(file.begin(), file.begin() + 20), codectest::jpegXrWithFieldType99() }) {
        TagData broken(21, damaged);
        auto empty = broken.store();
        decode(*empty);
        EXPECT_FALSE(empty->hasBits());
        EXPECT_FALSE(cache.contains(empty->cacheItem()));
    }
}

TEST_F(Dispatch, TextureContainersShowTheirPreview)
{
    // A one-level 8 x 4 container of 32-bit pixels: an 8 x 6 transparent bitmap, level 0 at the top.
    std::vector<testing::VtfSamples> pixels(8 * 4, testing::VtfSamples { 0x30, 0x20, 0x10, 0x80 });
    Bytes file = testing::VtfContainerWriter(-1, 1, 3, 2, 1).chunk(testing::vtfJpegXr(0x0F, 8, 4, pixels)).bytes();
    TagData tag(21, file);
    auto header = tag.store();
    decode(*header, nullptr, true);
    EXPECT_FALSE(header->ownsPixels());
    EXPECT_EQ(header->getWidth(), 8);
    EXPECT_EQ(header->getHeight(), 6);
    EXPECT_EQ(header->format(), 5);
    EXPECT_TRUE(header->hasAlpha());
    EXPECT_TRUE(header->deferrable());
    auto store = tag.store();
    decode(*store);
    ASSERT_TRUE(store->ownsPixels());
    // The last pixel of the 8 x 4 level. The samples arrive unscaled by their alpha of 0x80: red
    // stays 0x30. Row 5 lies below the level and stays clear.
    EXPECT_EQ(wordAt(*store, 7, 3), 0x80302010u);
    EXPECT_EQ(wordAt(*store, 0, 5), 0u);
    // A container that does not parse is an undecodable image.
    TagData broken(21, Bytes { 'V', 'T', 'F', 0, 0, 1, 1 });
    auto empty = broken.store();
    decode(*empty);
    EXPECT_FALSE(empty->hasBits());
}

TEST_F(Dispatch, JpegTagsAndTheirAlphaPlanes)
{
    images::JpegFile spec;
    spec.width = 4;
    spec.height = 2;
    spec.input = images::JpegFile::kGrey;
    spec.quality = 100;
    spec.pixels.assign(8, 200);
    Bytes jpeg = images::writeJpeg(spec);

    // Tag 35: the alpha plane is merged, colours clamped to it.
    Bytes body;
    // The tag body starts with the length of the JPEG data, which tells where the compressed alpha
    // plane begins.
    put32le(body, static_cast<uint32_t>(jpeg.size()));
    body.insert(body.end(), jpeg.begin(), jpeg.end());
    Bytes alpha = codectest::deflateBytes({ 255, 100, 0, 255, 255, 255, 255, 255 });
    body.insert(body.end(), alpha.begin(), alpha.end());
    TagData withAlpha(35, body);
    auto store = withAlpha.store();
    decode(*store);
    ASSERT_TRUE(store->ownsPixels());
    EXPECT_TRUE(store->hasAlpha());
    // Alpha 100 is 0x64, and the grey of 200 is lowered to it, since a colour may not exceed its
    // alpha. At alpha 0 the whole word becomes 0.
    EXPECT_EQ(wordAt(*store, 1, 0), 0x64646464u);
    EXPECT_EQ(wordAt(*store, 2, 0), 0u);
    // Pixel (0, 1) is the fifth alpha byte, 255. Only the alpha is compared, because the JPEG
    // colour is lossy.
    EXPECT_EQ(wordAt(*store, 0, 1) >> 24, 0xffu);

    // Tag 90 whose alpha offset reaches the tag end: no alpha.
    Bytes plain;
    // This tag has a 16-bit field between the offset and the JPEG data. The offset counts it too,
    // so size + 2 points just past the last byte.
    put32le(plain, static_cast<uint32_t>(jpeg.size() + 2));
    put16(plain, 0);
    plain.insert(plain.end(), jpeg.begin(), jpeg.end());
    TagData noAlpha(90, plain);
    auto opaque = noAlpha.store();
    decode(*opaque, nullptr, true);
    EXPECT_FALSE(opaque->hasAlpha());
    EXPECT_EQ(opaque->getWidth(), 4);
    // The same store goes from the header pass to the full decode, and the second pass must not
    // turn alpha on.
    decode(*opaque);
    EXPECT_TRUE(opaque->ownsPixels());
    EXPECT_FALSE(opaque->hasAlpha());

    // An alpha offset with its top bit set asks the player to abort.
    Bytes bad;
    put32le(bad, 0x80000000u);
    TagData damaged(35, bad);
    auto refused = damaged.store();
    decode(*refused);
    EXPECT_FALSE(refused->ownsPixels());
    EXPECT_TRUE(host.player.abortRequested());
}

TEST_F(Dispatch, SharedTablesDecodeTag6)
{
    // The tables and the image are written as two separate streams; the abbreviated image cannot
    // be decoded without the tables from the other one.
    images::JpegFile tables;
    tables.tablesOnly = true;
    tables.pixels.assign(8 * 8 * 3, 0);
    images::JpegFile image;
    image.abbreviated = true;
    image.pixels.assign(8 * 8 * 3, 0x80);
    TagData tag(6, images::writeJpeg(image));

    auto empty = tag.store();
    decode(*empty); // a movie without JPEG tables
    EXPECT_FALSE(empty->ownsPixels());

    Bytes tableBytes = images::writeJpeg(tables);
    TagReader reader;
    reader.attach(tableBytes.data(), 0, static_cast<int32_t>(tableBytes.size()));
    // The decoder reads through the source and the reader from tableBytes, so these are declared
    // before it and destroyed after it.
    TagReaderJpegSource source(reader);
    JpegDecoder shared;
    ASSERT_TRUE(shared.open(&source));
    auto store = tag.store();
    decode(*store, &shared);
    ASSERT_TRUE(store->ownsPixels());
    EXPECT_TRUE(store->keepWhileUsed());
    EXPECT_NEAR(static_cast<int>(wordAt(*store, 3, 3) & 0xff), 0x80, 2);
}

TEST_F(Dispatch, ReducedDecodesOfLosslessTags)
{
    // Red is 0 in the two left columns and 200 in the two right ones; blue is ten times the row.
    // Averages over blocks can then be told apart on both axes.
    Bytes raw;
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x)
            raw.insert(raw.end(), { 0xff, static_cast<uint8_t>(x < 2 ? 0 : 200), 0, static_cast<uint8_t>(y * 10) });
    }
    TagData tag(20, losslessBody(5, 4, 4, 0, raw));
    auto top = tag.store();
    BitmapBits level;
    // A reduction by 3 is refused, while 2 and 4 succeed. The top store has not been decoded at
    // this point, so the reduced pixels come from the tag.
    EXPECT_FALSE(level.decodeReduced(*top, 3));
    ASSERT_TRUE(level.decodeReduced(*top, 2));
    EXPECT_EQ(level.getWidth(), 2);
    // Blue is the mean of rows 0 and 1, (0 + 10) / 2 = 5. The block at (1, 1) has red 200 = 0xc8
    // and blue (20 + 30) / 2 = 25 = 0x19.
    EXPECT_EQ(wordAt(level, 0, 0), 0xff000005u);
    EXPECT_EQ(wordAt(level, 1, 1), 0xffc80019u);
    BitmapBits quarter;
    ASSERT_TRUE(quarter.decodeReduced(*top, 4));
    // Over the whole image red averages 100 = 0x64 and blue (0 + 10 + 20 + 30) / 4 = 15 = 0x0f.
    EXPECT_EQ(wordAt(quarter, 0, 0), 0xff64000fu);

    // A level whose top has no pixels is decoded straight from the tag.
    decode(*top, nullptr, true);
    // The header pass has given the top its size, which is enough to create the level; building it
    // must not give the top pixels.
    top->makeSmallerLevel(&cache);
    BitmapBits* smaller = top->smallerLevel();
    ASSERT_NE(smaller, nullptr);
    smaller->buildFromLarger(nullptr);
    EXPECT_FALSE(top->ownsPixels());
    EXPECT_EQ(wordAt(*smaller, 1, 1), 0xffc80019u);
}

} // namespace
} // namespace tapestry
