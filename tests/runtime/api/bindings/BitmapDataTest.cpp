// BitmapData in script: the size rule by content version, straight ARGB over premultiplied pixels,
// dispose, clone, copyPixels onto itself, the byte-array transfers, and encode (PNG read back with
// libpng, JPEG with libjpeg, JPEG XR with our decoder over jxrlib).

#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/JPEGEncoderOptions.h"
#include "generated/api/ApiLibrary/Ids/JPEGXREncoderOptions.h"
#include "generated/api/ApiLibrary/Ids/PNGEncoderOptions.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/codecs/JpegXrDecoder.h"
#include "runtime/render/raster/PixelRoutines.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/BitmapDataScriptTest.h"
#include "tools/images/ImageFiles.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <malloc.h>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
using test::BitmapDataInScript;
namespace Ids = mvmplus::api::ClassNumber;

// Both sides of each limit are probed. For version 11, 8191 x 2048 is 16,775,168 pixels and is
// accepted, while 4096 x 4096 is 16,777,216 and is refused although each side is well under 8191,
// so the area counts as well as the sides.
TEST_F(BitmapDataInScript, SizesFollowTheRuleOfTheContentVersion)
{
    struct Case {
        uint8_t version;
        int32_t width;
        int32_t height;
        bool made;
    };
    for (const Case& c : { Case { 13, 0, 10, false }, Case { 13, 10, 0, false }, Case { 13, -1, 4, false },
             Case { 9, 2881, 1, false }, Case { 9, 2880, 2880, true }, Case { 11, 8191, 2048, true },
             Case { 11, 8192, 1, false }, Case { 11, 4096, 4096, false } }) {
        // This replaces the 13 set by the fixture and must come before the construction, which is
        // where the size is judged.
        player.setContentVersionOverride(c.version);
        Atom made = mvmplus::undefinedAtom;
        // thrownBy gives null when nothing was raised, so one call serves both outcomes; made
        // stays undefined after a refusal and is read only in the accepted branch.
        mvmplus::Exception* thrown = thrownBy([&] { made = bitmap(c.width, c.height); });
        std::string label = std::to_string(c.version) + ": " + std::to_string(c.width) + "x" + std::to_string(c.height);
        if (c.made) {
            EXPECT_EQ(thrown, nullptr) << label;
            EXPECT_EQ(number(made, "width"), c.width) << label;
            EXPECT_EQ(number(made, "height"), c.height) << label;
        } else {
            EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError)) << label;
            EXPECT_EQ(errorIdOf(thrown), 2015) << label;
        }
    }
}

TEST_F(BitmapDataInScript, PixelsReadBackStraightAndOutsideReadsAreZero)
{
    Atom b = bitmap(4, 3, true, 0x80ff0000);
    EXPECT_EQ(pixel32(b, -1, 0), 0u);
    EXPECT_EQ(pixel32(b, 4, 0), 0u);
    EXPECT_EQ(pixel32(b, 0, 3), 0u);
    // The expected value takes the same trip as the stored pixel, because premultiplying loses
    // precision: in 0x40336699 the red 51 scaled by 64/255 is 12.8, which a byte cannot hold, so
    // reading back exactly 51 cannot be demanded.
    uint32_t fill = unpremultiplyPixel(multiplyPixelByAlpha(0xffff0000, 0x80));
    EXPECT_EQ(pixel32(b, 0, 0), fill);
    setPixel32(b, 1, 1, 0x40336699);
    EXPECT_EQ(pixel32(b, 1, 1), unpremultiplyPixel(multiplyPixelByAlpha(0xff336699, 0x40)));
    // Column 4 is one past the last column of a bitmap 4 wide; the call is not wrapped in
    // thrownBy, so the test counts on it raising nothing.
    setPixel32(b, 4, 0, 0xff00ff00);
    EXPECT_EQ(mvmplus::atomToUint32(callMethod(b, "getPixel", { mvmplus::integerAtom(1), mvmplus::integerAtom(1) })),
        pixel32(b, 1, 1) & 0xffffff);
    // A fully transparent pixel keeps its alpha 0 under setPixel.
    callMethod(b, "fillRect", { rect(0, 0, 4, 3), uintAtom(0) });
    // With alpha 0 the premultiplied colour is 0 too, so the white given here leaves no trace and
    // the read gives 0, not 0x00ffffff.
    callMethod(b, "setPixel", { mvmplus::integerAtom(2), mvmplus::integerAtom(2), uintAtom(0xffffff) });
    EXPECT_EQ(pixel32(b, 2, 2), 0u);

    // An opaque bitmap drops the alpha of its fill: 0x12 becomes 0xff and the colour 0x345678
    // stays exact.
    Atom opaque = bitmap(2, 2, false, 0x12345678);
    EXPECT_EQ(pixel32(opaque, 0, 0), 0xff345678u);
    EXPECT_FALSE(mvmplus::atomToBoolean(get(opaque, "transparent")));
    Atom r = get(opaque, "rect");
    EXPECT_EQ(number(r, "width"), 2);
    // The atoms differ because each read of rect makes a new Rectangle, so a script that keeps one
    // holds no live view of the bitmap.
    EXPECT_NE(get(opaque, "rect"), r);
}

TEST_F(BitmapDataInScript, AfterDisposeEveryReadRaises2015AndASecondDisposeNothing)
{
    Atom b = bitmap(5, 5);
    // The clone has to be taken before dispose, since the checks at the end tell a copy with its
    // own pixels from one that shares them.
    Atom copy = callMethod(b, "clone");
    callMethod(b, "dispose");
    for (const char* name : { "width", "height", "rect" })
        EXPECT_EQ(errorIdOf(thrownBy([&] { get(b, name); })), 2015) << name;
    EXPECT_EQ(errorIdOf(thrownBy([&] { pixel32(b, 0, 0); })), 2015);
    EXPECT_EQ(thrownBy([&] { callMethod(b, "dispose"); }), nullptr);
    // The clone made before keeps its own pixels; a clone of the disposed bitmap raises 2015.
    EXPECT_EQ(number(copy, "width"), 5);
    EXPECT_EQ(pixel32(copy, 4, 4), 0xffffffffu);
    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(b, "clone"); })), 2015);
}

TEST_F(BitmapDataInScript, CopyPixelsOntoItselfOnePixelRightCopiesTheOriginal)
{
    // The opaque pattern is used so that colours read back exactly and can be compared with
    // colourAt without premultiplication rounding.
    Atom b = pattern(false);
    // Source columns 0 to 6 land on columns 1 to 7 of the same bitmap. A plain left-to-right copy
    // would read columns it had just overwritten and smear column 0 over the whole row; the loop
    // below expects column x to hold the old column x - 1.
    callMethod(b, "copyPixels", { b, rect(0, 0, 7, 6), point(1, 0) });
    for (int32_t y = 0; y < 6; ++y) {
        EXPECT_EQ(pixel32(b, 0, y), colourAt(0, y, false));
        for (int32_t x = 1; x < 8; ++x)
            EXPECT_EQ(pixel32(b, x, y), colourAt(x - 1, y, false)) << x << "," << y;
    }
    EXPECT_EQ(errorIdOf(thrownBy([&] {
        callMethod(b, "copyPixels", { mvmplus::nullObjectAtom, rect(0, 0, 1, 1), point(0, 0) });
    })),
        2007);
}

TEST_F(BitmapDataInScript, PixelsRoundTripThroughAByteArrayAndShortDataRaisesEof)
{
    Atom b = pattern(true);
    // The area reaches beyond the bitmap on every side and is clipped to its 8 x 6 pixels, so 192
    // bytes come back and not the 1600 of a 20 x 20 area.
    Atom data = callMethod(b, "getPixels", { rect(-2, -2, 20, 20) });
    std::vector<uint8_t> words = contents(data);
    ASSERT_EQ(words.size(), 8u * 6 * 4);
    // Big-endian by default: A, R, G, B.
    uint32_t first = colourAt(0, 0, true);
    EXPECT_EQ(words[0], first >> 24);
    EXPECT_EQ(words[1], (first >> 16) & 0xff);

    Atom target = bitmap(8, 6, true, 0);
    // setPixels reads from the array's current position, so it is put back to the start first.
    bytes(data)->buffer().setPosition(0);
    callMethod(target, "setPixels", { rect(0, 0, 8, 6), data });
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(pixel32(target, x, y), pixel32(b, x, y));
    }

    // Ten words for a 4 x 4 area: the first ten pixels are written, then EOFError 2030.
    Atom shortData = newByteArray();
    for (int i = 0; i < 10; ++i)
        bytes(shortData)->buffer().writeU32(0xff0000ffu);
    // Writing the ten words left the position at the end; without this step there would be nothing
    // to read.
    bytes(shortData)->buffer().setPosition(0);
    Atom blank = bitmap(4, 4, false, 0);
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(blank, "setPixels", { rect(0, 0, 4, 4), shortData }); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassEOFError));
    EXPECT_EQ(errorIdOf(thrown), 2030);
    // Pixels are filled row by row, so the tenth word (index 9) lands at column 1 of row 2. Index
    // 10, at column 2, keeps the fill of 0, which an opaque bitmap reads back as 0xff000000.
    EXPECT_EQ(pixel32(blank, 1, 2), 0xff0000ffu);
    EXPECT_EQ(pixel32(blank, 2, 2), 0xff000000u);
}

// ---- encode ----

struct JpegErrorJump {
    // This has to stay the first member: libjpeg hands back only a pointer to the manager, and the
    // error handler casts it to the whole struct to reach the jump buffer.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// RGB rows, or nothing when libjpeg refuses the file.
std::vector<uint8_t> decodeJpeg(const std::vector<uint8_t>& file, uint32_t& width, uint32_t& height)
{
    // Zeroing matters for the error path, because jpeg_destroy_decompress may run on it before
    // jpeg_create_decompress has finished, and a null memory manager makes that call do nothing.
    jpeg_decompress_struct cinfo {};
    JpegErrorJump errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    // libjpeg's own error_exit ends the process, and a replacement must not return to the library,
    // hence the jump. It is set after jpeg_std_error, which fills in the whole table.
    errors.manager.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<JpegErrorJump*>(c->err)->jump, 1); };
    std::vector<uint8_t> rgb;
    // setjmp gives 0 when called directly and 1 when the handler jumps back. It has to be armed
    // before the first libjpeg call that can fail.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header picks a default output colour space and jpeg_start_decompress acts on it,
    // so the choice of RGB belongs between the two.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    width = cinfo.output_width;
    height = cinfo.output_height;
    rgb.resize(size_t(width) * height * 3);
    // jpeg_read_scanlines advances output_scanline itself, so the row address is worked out afresh
    // on each pass.
    while (cinfo.output_scanline < height) {
        JSAMPROW row = rgb.data() + size_t(cinfo.output_scanline) * width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return rgb;
}

TEST_F(BitmapDataInScript, EncodeRefusesAnEmptyRectangleAndAQualityAbove100)
{
    Atom b = pattern(true);
    Atom png = construct(Ids::PNGEncoderOptions);
    // The first and last areas have a zero side; the middle one has a size but lies wholly outside
    // the 8 x 6 bitmap, so it is empty once clipped.
    for (Atom area : { rect(0, 0, 0, 4), rect(20, 20, 5, 5), rect(2, 2, 3, 0) }) {
        mvmplus::Exception* thrown = thrownBy([&] { callMethod(b, "encode", { area, png }); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
        EXPECT_EQ(errorIdOf(thrown), 2006);
    }
    // The options object takes 101 without complaint; encode is what checks the quality. Its error
    // shares the id 2006 with the empty rectangle, so only the class tells the two apart.
    Atom jpeg = construct(Ids::JPEGEncoderOptions, { uintAtom(101) });
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(b, "encode", { rect(0, 0, 4, 4), jpeg }); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassRangeError));
    EXPECT_EQ(errorIdOf(thrown), 2006);
    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(b, "encode", { rect(0, 0, 4, 4), b }); })), 2004);
    EXPECT_EQ(errorIdOf(thrownBy([&] {
        callMethod(b, "encode", { rect(0, 0, 4, 4), mvmplus::nullObjectAtom });
    })),
        2007);
    EXPECT_EQ(number(construct(Ids::JPEGEncoderOptions), "quality"), 80);
    Atom xr = construct(Ids::JPEGXREncoderOptions);
    EXPECT_EQ(number(xr, "quantization"), 20);
    EXPECT_EQ(text(get(xr, "colorSpace")), "auto");
}

TEST_F(BitmapDataInScript, APngFromEncodeDecodesToTheSamePixels)
{
    // The flag may change how the file is compressed but not its pixels, so both settings face the
    // same checks.
    for (bool fast : { false, true }) {
        Atom b = pattern(true);
        Atom out = callMethod(
            b, "encode", { rect(1, 1, 6, 4), construct(Ids::PNGEncoderOptions, { mvmplus::booleanAtom(fast) }) });
        images::Rgba image;
        ASSERT_TRUE(images::readPng(contents(out), image)) << fast;
        ASSERT_EQ(image.width, 6) << fast;
        ASSERT_EQ(image.height, 4) << fast;
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 6; ++x) {
                // The encoded area starts at (1, 1), so image pixel (0, 0) is bitmap pixel (1, 1).
                uint32_t want = pixel32(b, x + 1, y + 1);
                const uint8_t* got = &image.pixels[(size_t(y) * 6 + x) * 4];
                uint32_t argb = uint32_t(got[3]) << 24 | uint32_t(got[0]) << 16 | uint32_t(got[1]) << 8 | got[2];
                // The same stored pixel: the writer's straight colours premultiply back to it.
                EXPECT_EQ(multiplyPixelByAlpha(argb, argb >> 24), multiplyPixelByAlpha(want, want >> 24))
                    << fast << " " << x << "," << y;
                // At full alpha premultiplying changes nothing, so here the straight colours must
                // match bit for bit.
                if (want >> 24 == 0xff) {
                    EXPECT_EQ(argb, want) << fast << " " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(BitmapDataInScript, AJpegFromEncodeDecodesWithLibjpegCloseToThePixels)
{
    // Two flat halves of 16 x 16 meet on a multiple of 16, so the colour edge falls between JPEG
    // blocks, even with halved chroma, and does not disturb the samples.
    Atom b = bitmap(32, 16, false, 0xff2080c0);
    callMethod(b, "fillRect", { rect(16, 0, 16, 16), uintAtom(0xffe0a040) });
    std::vector<uint8_t> file
        = encodeAfterAByte(b, rect(0, 0, 32, 16), construct(Ids::JPEGEncoderOptions, { uintAtom(95) }));
    // encodeAfterAByte returns an empty vector when its own checks fail, which stops the test
    // here.
    ASSERT_GT(file.size(), 2u);
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb = decodeJpeg(file, width, height);
    ASSERT_EQ(width, 32u);
    ASSERT_EQ(height, 16u);
    for (int32_t x : { 3, 28 }) {
        uint32_t want = pixel32(b, x, 8);
        const uint8_t* got = &rgb[(size_t(8) * 32 + x) * 3];
        EXPECT_NEAR(got[0], (want >> 16) & 0xff, 6) << x;
        EXPECT_NEAR(got[1], (want >> 8) & 0xff, 6) << x;
        EXPECT_NEAR(got[2], want & 0xff, 6) << x;
    }
}

// The stored words of a JPEG XR file decoded by our decoder, row by row; empty when it fails.
std::vector<uint32_t> decodeJpegXr(const std::vector<uint8_t>& file, int32_t& width, int32_t& height)
{
    BitmapBits bits;
    JpegXrDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &bits, DecodeLimits {});
    // On failure width and height are left as they were; the caller starts them at 0, so its size
    // assertions fail before it indexes the empty result.
    if (!decoder.readHeader() || !decoder.decode())
        return {};
    width = bits.getWidth();
    height = bits.getHeight();
    std::vector<uint32_t> words(size_t(width) * height);
    bits.lockBits(1);
    // Rows are copied one at a time because the store's row stride need not equal width * 4.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(&words[size_t(y) * width], bits.getPixels() + int64_t { y } * bits.rowBytes(), size_t(width) * 4);
    bits.unlockBits();
    return words;
}

TEST_F(BitmapDataInScript, AJpegXrFromEncodeDecodesToTheStoredPixels)
{
    struct Case {
        bool transparent;
        uint32_t quantization;
        const char* colorSpace;
        // The second case gives 200 together with quantization 0 and still demands an exact match,
        // so trimming must not spoil a lossless file.
        uint32_t trimFlexBits;
        int32_t tolerance;
    };
    // Quantization 0 is lossless; transparent bitmaps keep their premultiplied pixels.
    const Case cases[] = {
        { true, 0, "auto", 0, 0 },
        { false, 0, "4:4:4", 200, 0 },
        { false, 20, "auto", 0, 12 },
        { true, 10, "4:4:4", 3, 24 },
        { false, 10, "4:2:0", 0, 32 },
        { false, 60, "4:2:2", 8, 60 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.transparent << " q" << c.quantization << " " << c.colorSpace);
        Atom b = pattern(c.transparent);
        Atom options = construct(Ids::JPEGXREncoderOptions,
            { uintAtom(c.quantization), stringAtom(c.colorSpace), uintAtom(c.trimFlexBits) });
        std::vector<uint8_t> file = encodeAfterAByte(b, rect(1, 1, 6, 4), options);
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint32_t> got = decodeJpegXr(file, width, height);
        ASSERT_EQ(width, 6);
        ASSERT_EQ(height, 4);
        std::vector<uint32_t> stored = storedWords(b);
        int32_t largest = 0;
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 6; ++x) {
                // The bitmap is 8 wide and the area starts at (1, 1), so decoded pixel (0, 0) is
                // compared with stored word 9.
                uint32_t want = stored[size_t(y + 1) * 8 + x + 1];
                uint32_t word = got[size_t(y) * 6 + x];
                // All four bytes are compared, alpha included, and the worst difference in the
                // whole image is held to the tolerance.
                for (int32_t shift = 0; shift < 32; shift += 8)
                    largest = std::max(
                        largest, std::abs(int32_t((word >> shift) & 0xff) - int32_t((want >> shift) & 0xff)));
            }
        }
        EXPECT_LE(largest, c.tolerance);
    }
}

TEST_F(BitmapDataInScript, JpegXrOptionsOutOfRangeRaiseTheirErrors)
{
    Atom b = pattern(false);
    struct Case {
        const char* name;
        uint32_t quantization;
        // This is an atom and not a C string so that a case can pass the null string.
        Atom colorSpace;
        uint32_t trimFlexBits;
        int32_t errorClass;
        int32_t id;
    };
    // The second case breaks two rules at once and expects the RangeError, which fixes the order
    // of the checks: quantization first, then the colour space.
    const Case cases[] = {
        { "quantization 101", 101, stringAtom("auto"), 0, mvmplus::kClassRangeError, 2006 },
        { "before the colour space", 101, mvmplus::nullStringAtom, 0, mvmplus::kClassRangeError, 2006 },
        { "no colour space", 100, mvmplus::nullStringAtom, 0, mvmplus::kClassTypeError, 2007 },
        { "colour space 4:4:0", 20, stringAtom("4:4:0"), 0, mvmplus::kClassArgumentError, 2004 },
        { "colour space AUTO", 20, stringAtom("AUTO"), 0, mvmplus::kClassArgumentError, 2004 },
        { "trimFlexBits 256", 20, stringAtom("auto"), 256, mvmplus::kClassRangeError, 2006 },
    };
    for (const Case& c : cases) {
        Atom options = construct(
            Ids::JPEGXREncoderOptions, { uintAtom(c.quantization), c.colorSpace, uintAtom(c.trimFlexBits) });
        Atom target = newByteArray();
        mvmplus::Exception* thrown = thrownBy([&] { callMethod(b, "encode", { rect(0, 0, 4, 4), options, target }); });
        EXPECT_TRUE(isBuiltinError(thrown, c.errorClass)) << c.name;
        EXPECT_EQ(errorIdOf(thrown), c.id) << c.name;
        // A refused encode must leave the caller's array untouched, with no partial file in it.
        EXPECT_EQ(bytes(target)->buffer().length(), 0u) << c.name;
    }
    // The limits themselves are accepted.
    Atom options = construct(Ids::JPEGXREncoderOptions, { uintAtom(100), stringAtom("4:2:0"), uintAtom(255) });
    EXPECT_GT(contents(callMethod(b, "encode", { rect(0, 0, 4, 4), options })).size(), 0u);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// makeAndDrop is kept out of line because a bitmap's address lingering in the test's own stack
// frame could make the collector keep that bitmap alive.
class BitmapDataMemory : public test::BitmapDataInScript {
protected:
    // A bitmap made and dropped, its address left in no frame of the caller.
    __attribute__((noinline)) void makeAndDrop(int32_t width, int32_t height) { bitmap(width, height); }
};

// Collected bitmaps give their pixels back: 200 bitmaps of 1024x768 (600 MB of pixels) made and
// dropped with a collection after every tenth leave the allocator's bytes in use within a few
// bitmaps of where they began.
TEST_F(BitmapDataMemory, CollectedBitmapsGiveTheirPixelsBack)
{
    const size_t before = mallinfo2().uordblks;
    size_t most = 0;
    for (int i = 1; i <= 200; ++i) {
        makeAndDrop(1024, 768);
        // Each bitmap takes 3 MB, so about 30 MB may await collection at a time; usage is sampled
        // only straight after a collection.
        if (i % 10 == 0) {
            core->gc()->collect();
            size_t now = mallinfo2().uordblks;
            // The counts are unsigned, so usage below the starting point is taken as 0 instead of
            // wrapping to a huge number.
            most = std::max(most, now > before ? now - before : 0);
        }
    }
    // The limit of 64 MB is room for about 21 bitmaps, far under the 600 MB that would remain if
    // none were freed.
    EXPECT_LT(most, size_t { 64 } << 20) << "bytes in use grew by " << (most >> 20) << " MB";
}

} // namespace
} // namespace tapestry
