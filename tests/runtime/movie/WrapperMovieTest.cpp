/*
 * Feeds small image, sound and texture streams to a ScriptPlayer and checks the movie that the
 * player generates around them. A test sets the loader, parent version or request flags first,
 * because the generated movie depends on them, and then pushes the bytes in through StreamDriver.
 * The outcome is read from the player's header values and, where the layout matters, from tagsOf,
 * which walks the generated tags. Images and containers that cannot be read are expected to leave
 * no parsed header and a single error, 2124, at the loader.
 */
#include "runtime/movie/MovieDataBuffer.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TagReader.h"
#include "tests/runtime/movie/MovieTestPlayer.h"
#include "tests/runtime/render/codecs/CodecTestSupport.h"
#include "tests/support/RecordingLoader.h"
#include "tests/support/StreamDriver.h"
#include "tests/support/VtfWriter.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tapestry {
namespace {

using test::RecordingLoader;
using test::StreamDriver;

// One tag with its body copied out of the movie, without the tag header, so it does not depend on
// the movie buffer afterwards.
struct WrapperTag {
    int32_t code;
    std::vector<uint8_t> body;
};

// The tags of a generated movie after its header.
std::vector<WrapperTag> tagsOf(const ScriptPlayer& movie)
{
    std::vector<WrapperTag> tags;
    TagReader reader;
    reader.attach(movie.movieData(), 0, movie.loadedLength());
    // The first eight bytes are the signature, the version byte and the four-byte length. The RECT
    // behind them is bit-packed and varies in size, so it has to be read to find where it ends.
    reader.setPosition(8);
    SRECT rect;
    reader.readRect(rect);
    // Steps over the two-byte frame rate and the two-byte frame count; the tags start right behind
    // them.
    reader.setPosition(reader.position() + 4);
    while (true) {
        int32_t length = 0;
        int32_t code = reader.nextTag(movie.loadedLength(), &length);
        // A negative code is the only way out of the loop, so it must be tested before length and
        // position are used for a body.
        if (code < 0)
            break;
        WrapperTag tag { code, {} };
        tag.body.assign(movie.movieData() + reader.position(), movie.movieData() + reader.position() + length);
        tags.push_back(tag);
        reader.setPosition(reader.tagEnd());
    }
    return tags;
}

std::vector<uint8_t> pngOf(uint32_t width, uint32_t height)
{
    // Signature and IHDR chunk only, 33 bytes in all: enough to read a size from, with no pixel
    // data. Width and height go in high byte first, so 100 becomes 0, 0, 0, 100.
    std::vector<uint8_t> png = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
    for (uint32_t v : { width, height }) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(static_cast<uint8_t>(v >> shift));
    }
    png.insert(png.end(), { 8, 6, 0, 0, 0, 0, 0, 0, 0 });
    return png;
}

std::vector<uint8_t> jpegOf(uint16_t width, uint16_t height)
{
    // A start marker, a tiny APP0 segment, a one-component frame header and an end marker, without
    // any scan. The frame header stores height before width, both high byte first, and its length
    // of 11 counts its own two bytes.
    return { 0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, 0xC0, 0, 11, 8, static_cast<uint8_t>(height >> 8),
        static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 1, 1, 0x11, 0,
        0xFF, 0xD9 };
}

// MP3 frames of MPEG 1 layer III at 128 kbit/s: at 44.1 kHz 417 bytes, at 48 kHz 384 bytes.
std::vector<uint8_t> mp3Frames(int32_t count, bool at48k)
{
    std::vector<uint8_t> data;
    // A frame takes 144 x bit rate / sample rate bytes, rounded down: 144 x 128000 / 44100 gives
    // 417 and 144 x 128000 / 48000 gives 384. The 0x55 filler cannot be taken for the 0xFF that
    // starts a frame.
    int32_t size = at48k ? 384 : 417;
    for (int32_t i = 0; i < count; ++i) {
        std::vector<uint8_t> frame(static_cast<size_t>(size), 0x55);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        // The high four bits select 128 kbit/s in both cases; the next two select the sample rate,
        // 0 for 44.1 kHz and 1 for 48 kHz. The padding bit stays clear, which keeps the sizes
        // above exact.
        frame[2] = at48k ? 0x94 : 0x90;
        frame[3] = 0x00;
        data.insert(data.end(), frame.begin(), frame.end());
    }
    return data;
}

class WrapperMovies : public test::MoviePlayerTest { };

TEST_F(WrapperMovies, APngLoadedByALoaderBecomesABytecodeMovieOfItsSize)
{
    // Declared before the movie, so it is destroyed after it and the pointer passed to setLoader
    // stays valid for the movie's whole life.
    RecordingLoader loader;
    loader.deblockingValue = 0.5;
    ScriptPlayer movie(&player);
    movie.setLoader(&loader);
    movie.setParentVersion(10);
    std::vector<uint8_t> png = pngOf(100, 50);
    StreamDriver(png).deliver(movie, { 5 });
    ASSERT_EQ(movie.contentKind(), kContentPng);
    ASSERT_TRUE(movie.headerParsed());
    EXPECT_EQ(movie.movieData()[3], 10);
    EXPECT_EQ(movie.contentVersion(), 10);
    // Frame sizes are in twips, 20 to a pixel: 100 x 50 pixels become 2000 x 1000.
    EXPECT_EQ(movie.frameRect().xmax, 2000);
    EXPECT_EQ(movie.frameRect().ymax, 1000);
    EXPECT_DOUBLE_EQ(movie.frameRate(), 12);
    EXPECT_TRUE(movie.isBytecodeContent());
    std::vector<WrapperTag> tags = tagsOf(movie);
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[0].code, 69);
    EXPECT_EQ(tags[1].code, 90);
    // id 1, alpha offset = image bytes + 2, deblocking 0.5 x 256, the image bytes.
    EXPECT_EQ(tags[1].body[0], 1);
    EXPECT_EQ(tags[1].body[2] | tags[1].body[3] << 8, static_cast<int32_t>(png.size() + 2));
    EXPECT_EQ(tags[1].body[6] | tags[1].body[7] << 8, 128);
    // Two bytes of id, four of alpha offset and two of deblocking stand before the image. 33 + 8 =
    // 41 leaves nothing behind it, so no separate alpha data is written.
    EXPECT_EQ(tags[1].body.size(), png.size() + 8);
    EXPECT_EQ(tags[2].code, 85);
    EXPECT_EQ(tags[3].code, 1);
    EXPECT_EQ(loader.completions, 1);
    EXPECT_TRUE(loader.errors.empty());
}

TEST_F(WrapperMovies, OlderModelImagesGetAShapeWhoseFillsFollowTheVersion)
{
    struct Case {
        int32_t parentVersion;
        uint8_t movieVersion;
        uint8_t fillType;
    };
    // A parent of version 5 still gets a version 6 movie, while 6 and 8 are kept as they are. The
    // fill type changes between the version 6 and version 8 movies.
    for (Case c : { Case { 6, 6, 0x41 }, Case { 5, 6, 0x41 }, Case { 8, 8, 0x43 } }) {
        SCOPED_TRACE(c.parentVersion);
        ScriptPlayer movie(&player);
        movie.setParentVersion(c.parentVersion);
        StreamDriver(jpegOf(30, 20)).deliver(movie, { 0 });
        ASSERT_EQ(movie.contentKind(), kContentJpeg);
        ASSERT_TRUE(movie.headerParsed());
        EXPECT_EQ(movie.movieData()[3], c.movieVersion);
        std::vector<WrapperTag> tags = tagsOf(movie);
        ASSERT_EQ(tags.size(), 4u);
        EXPECT_EQ(tags[0].code, 21);
        // The JPEG bytes follow the four-byte prefix.
        EXPECT_EQ(tags[0].body[2], 0xFF);
        // The prefix starts at offset 2, behind the two-byte id, and opens with an end-of-image
        // marker, FF D9.
        EXPECT_EQ(tags[0].body[3], 0xD9);
        // The fixed offsets below hold only for this RECT size: 5 bits for the field width plus 4
        // x 15 bits is 65 bits, padded to 9 bytes. That puts the fill count at 11 and the first
        // fill type at 12.
        EXPECT_EQ(tags[1].code, 2);
        // id, RECT (15-bit fields: 9 bytes), fill count 2, first fill type.
        EXPECT_EQ(tags[1].body[2 + 9], 2);
        EXPECT_EQ(tags[1].body[2 + 9 + 1], c.fillType);
        EXPECT_EQ(tags[2].code, 26);
        EXPECT_EQ(tags[2].body[0], 0x02);
        EXPECT_EQ(tags[3].code, 1);
    }
}

TEST_F(WrapperMovies, AJpegBeyondTheBitmapLimitIsFramedAtTheLimit)
{
    ScriptPlayer movie(&player);
    movie.setParentVersion(9);
    StreamDriver(jpegOf(9000, 100)).deliver(movie, { 0 });
    ASSERT_TRUE(movie.headerParsed());
    // Each side is limited on its own: the width of 9000 is cut to the limit, while the height
    // keeps its 100 pixels, 2000 twips, and is not scaled along.
    EXPECT_EQ(movie.frameRect().xmax, player.maxBitmapDimension() * 20);
    EXPECT_EQ(movie.frameRect().ymax, 2000);
}

TEST_F(WrapperMovies, AnImageWhoseHeaderCannotBeReadMakesNoMovie)
{
    RecordingLoader loader;
    ScriptPlayer movie(&player);
    movie.setLoader(&loader);
    // The start marker is enough to recognise a JPEG, but a scan header follows with no frame
    // header before it, so there is no size to build a movie from.
    std::vector<uint8_t> broken = { 0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 1, 2, 3 };
    StreamDriver(broken).deliver(movie, { 0 });
    EXPECT_EQ(movie.contentKind(), kContentJpeg);
    EXPECT_FALSE(movie.headerParsed());
    EXPECT_EQ(loader.errors, std::vector<int32_t> { 2124 });
}

TEST_F(WrapperMovies, JpegXrContainersAreReadOutsideThisProcess)
{
    // A good file is framed at its size; one whose container makes jxrlib abort makes no movie,
    // and the process goes on.
    images::JpegXrFile jxr;
    jxr.width = 3;
    jxr.height = 2;
    jxr.pixels.assign(3 * 2 * 3, 0x40);
    ScriptPlayer good(&player);
    good.setParentVersion(10);
    StreamDriver(images::writeJpegXr(jxr)).deliver(good, { 0 });
    ASSERT_EQ(good.contentKind(), kContentJpegXr);
    ASSERT_TRUE(good.headerParsed());
    EXPECT_EQ(good.frameRect().xmax, 60);
    EXPECT_EQ(good.frameRect().ymax, 40);

    RecordingLoader loader;
    ScriptPlayer damaged(&player);
    damaged.setLoader(&loader);
    StreamDriver(codectest::jpegXrWithFieldType99()).deliver(damaged, { 0 });
    EXPECT_EQ(damaged.contentKind(), kContentJpegXr);
    EXPECT_FALSE(damaged.headerParsed());
    EXPECT_EQ(loader.errors, std::vector<int32_t> { 2124 });
}

TEST_F(WrapperMovies, TextureContainersAreFramedAtTheirPreviewSize)
{
    // One level of 16 x 8 32-bit pixels previews as 16 x 12; a Loader's movie holds the container.
    std::vector<testing::VtfSamples> pixels(16 * 8, testing::VtfSamples { 1, 2, 3, 4 });
    const std::vector<uint8_t> file
        = testing::VtfContainerWriter(-1, 1, 4, 3, 1).chunk(testing::vtfJpegXr(0x0F, 16, 8, pixels)).bytes();
    RecordingLoader loader;
    ScriptPlayer movie(&player);
    movie.setLoader(&loader);
    movie.setParentVersion(10);
    StreamDriver(file).deliver(movie, { 0 });
    ASSERT_EQ(movie.contentKind(), kContentVtf);
    ASSERT_TRUE(movie.headerParsed());
    // The frame takes the preview's height of 12, not the stored level's 8: 16 x 20 = 320 and 12 x
    // 20 = 240.
    EXPECT_EQ(movie.frameRect().xmax, 320);
    EXPECT_EQ(movie.frameRect().ymax, 240);
    EXPECT_TRUE(loader.errors.empty());
    // A container that does not parse makes no movie.
    RecordingLoader failing;
    ScriptPlayer broken(&player);
    broken.setLoader(&failing);
    StreamDriver(std::vector<uint8_t> { 'V', 'T', 'F', 0, 0, 1, 1, 0, 0 }).deliver(broken, { 0 });
    EXPECT_FALSE(broken.headerParsed());
    EXPECT_EQ(failing.errors, std::vector<int32_t> { 2124 });
}

TEST_F(WrapperMovies, StreamedMp3FramesAreCountedInExact44kSamples)
{
    ScriptPlayer movie(&player);
    movie.setRequestFlags(ScriptPlayer::kRequestStreamingSound);
    // A leading ID3-like block that must be skipped.
    std::vector<uint8_t> data = { 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 5, 1, 2, 3, 4, 5 };
    // The block ahead of the frames is a ten-byte header declaring five bytes of content, so the
    // first sound frame starts at offset 15.
    std::vector<uint8_t> frames = mp3Frames(3, true);
    data.insert(data.end(), frames.begin(), frames.end());
    StreamDriver(data).deliver(movie, { 0 }, false);
    ASSERT_EQ(movie.contentKind(), kContentMp3Movie);
    ASSERT_TRUE(movie.headerParsed());
    // The header declares 1000 frames although three sound frames have arrived. The rate below
    // sits at offset 17, after 8 header bytes and a 9-byte RECT, with its fraction in the low
    // byte; 1000 / 24 = 41.67 is cut to 41.
    EXPECT_EQ(movie.declaredFrameCount(), 1000);
    // Three frames of 24 ms: 41 frames a second.
    EXPECT_EQ(movie.movieData()[17] | movie.movieData()[18] << 8, 41 * 256);
    std::vector<int32_t> samples;
    for (const WrapperTag& tag : tagsOf(movie)) {
        // The code is compared first, so bodies of other tags, which may be shorter than two
        // bytes, are not indexed. Blocks with a sample count of 0 are left out.
        if (tag.code == kSoundStreamBlock && (tag.body[0] | tag.body[1]))
            samples.push_back(tag.body[0] | tag.body[1] << 8);
    }
    // A 48 kHz frame of 1152 samples lasts 1058.4 samples at 44.1 kHz. The running totals 1058.4,
    // 2116.8 and 3175.2 round down to 1058, 2116 and 3175, and the differences are the counts
    // here, so the rounding error never accumulates.
    EXPECT_EQ(samples, (std::vector<int32_t> { 1058, 1058, 1059 }));
    movie.loadComplete(true, 10);
    EXPECT_EQ(movie.movieData()[movie.loadedLength() - 2], 0);
    EXPECT_EQ(movie.movieData()[movie.loadedLength() - 1], 0);
}

TEST_F(WrapperMovies, ARawMp3IsOneSoundTagWithItsSampleCount)
{
    ScriptPlayer movie(&player);
    movie.setRequestFlags(ScriptPlayer::kRequestRawSound);
    StreamDriver(mp3Frames(10, false)).deliver(movie, { 1000 });
    ASSERT_EQ(movie.contentKind(), kContentMp3);
    std::vector<WrapperTag> tags = tagsOf(movie);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].code, 1022);
    EXPECT_EQ(tags[0].body[2], 0x2F);
    // Ten frames of 1152 samples make 11520. The count starts at offset 3 with its low byte first,
    // and the sound data starts at offset 9: 10 x 417 = 4170 bytes.
    EXPECT_EQ(tags[0].body[3] | tags[0].body[4] << 8 | tags[0].body[5] << 16, 11520);
    EXPECT_EQ(tags[0].body.size(), 9u + 4170u);
}

TEST_F(WrapperMovies, AMovieSignatureOnASoundLoadIsDropped)
{
    ScriptPlayer movie(&player);
    movie.setRequestFlags(ScriptPlayer::kRequestRawSound);
    std::vector<uint8_t> bytes
        = { 'F', 'W', 'S', 10, 30, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18 };
    StreamDriver(bytes).deliver(movie, { 0 });
    // Nothing of the input is kept, yet the load must still count as completed.
    EXPECT_EQ(movie.loadedLength(), 0);
    EXPECT_TRUE(movie.isCompleted());
}

} // namespace
} // namespace tapestry
