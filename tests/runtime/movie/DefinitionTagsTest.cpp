/*
 * Builds small movie files in memory, feeds them to a ScriptPlayer and checks what its tag loop
 * leaves behind for definition tags. Tag bodies go into a TagList, MovieFile wraps them in a file,
 * and pushData and parseTags turn them into characters that findCharacter looks up by id. A
 * character holds its parsed head plus a position and length for the unparsed bytes, so the tests
 * compare both the fields and the bytes found at that position. The shared player carries the
 * abort flag, which tells a tag that was quietly ignored from one that overran its data.
 */
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/MovieJpegTables.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "tests/runtime/movie/MovieTestPlayer.h"
#include "tools/images/ImageFiles.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/Tags.h"

#include <cstring>
#include <memory>
#include <vector>

namespace tapestry {
namespace {

using namespace moviefile;
using Bytes = std::vector<uint8_t>;

// The x pair comes first, then the y pair. The four rectangles differ from one another in every
// coordinate, so a head reader that mixes up bounds, edge bounds and their end versions fails even
// where a test compares a single field.
const SRECT kBounds { 20, 400, -40, 200 };
const SRECT kEdges { 40, 380, -20, 180 };
const SRECT kEndBounds { 0, 100, 0, 60 };
const SRECT kEndEdges { 10, 90, 10, 50 };
const Bytes kRest { 0xA1, 0xA2, 0xA3 };

// m_movie holds only the movie of the latest run(): another call destroys the previous one, and
// references or character pointers taken from it go with it. As a member of the derived class it
// is also destroyed before the base fixture's members.
class DefinitionTags : public test::MoviePlayerTest {
protected:
    // Loads the file whole and handles its tags up to the End tag or the first that does not pass.
    ScriptPlayer& run(const Bytes& file)
    {
        m_movie = std::make_unique<ScriptPlayer>(&player);
        // The other overload passes a temporary that is gone before the test looks at the
        // characters, so the movie has to work from its own copy of these bytes.
        m_movie->pushData(file.data(), static_cast<int32_t>(file.size()), true);
        while (m_movie->parseTags() == ScriptThread::kTagHandled) { }
        return *m_movie;
    }
    ScriptPlayer& run(TagList& tags)
    {
        // Adds the End tag itself, so callers pass only the tags under test.
        MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        file.tags().raw(tags.bytes()).end();
        return run(file.serialize());
    }
    // The bytes of the character's unparsed rest.
    static Bytes rest(const SCharacter& character)
    {
        // The character stores a position, not a pointer. It is resolved at each call because the
        // movie's copy may move when more data is pushed.
        const uint8_t* at = character.address(character.dataPosition);
        return Bytes(at, at + character.dataLength);
    }

    std::unique_ptr<ScriptPlayer> m_movie;
};

TEST_F(DefinitionTags, EachKindReadsItsHeadAndKeepsTheRestInPlace)
{
    // Each body is a head followed by the same three marker bytes. A reader that takes one byte
    // too many or too few from the head shifts the rest, and the comparison with kRest fails.
    TagList tags;
    tags.tag(kDefineShape, TagBody().u16(1).rect(kBounds).bytes(kRest));
    tags.tag(kDefineShape3, TagBody().u16(2).rect(kBounds).bytes(kRest));
    tags.tag(kDefineShape4, TagBody().u16(3).rect(kBounds).rect(kEdges).u8(0x05).bytes(kRest));
    tags.tag(kDefineMorphShape, TagBody().u16(4).rect(kBounds).rect(kEndBounds).bytes(kRest));
    tags.tag(kDefineMorphShape2,
        TagBody().u16(5).rect(kBounds).rect(kEndBounds).rect(kEdges).rect(kEndEdges).u8(0x03).bytes(kRest));
    tags.tag(kDefineButton2, TagBody().u16(6).u8(0x01).bytes(kRest));
    tags.tag(kDefineText, TagBody().u16(7).rect(kBounds).bytes(kRest));
    tags.tag(kDefineEditText, TagBody().u16(8).rect(kBounds).bytes(kRest));
    tags.tag(kDefineBinaryData, defineBinaryDataBody(9, kRest));
    // The sprite's rest is a nested tag list rather than kRest, so it is checked apart from the
    // table below.
    TagList inner;
    inner.showFrame().showFrame().end();
    tags.tag(kDefineSprite, defineSpriteBody(10, inner));
    ScriptPlayer& movie = run(tags);
    ASSERT_FALSE(player.abortRequested());

    struct Case {
        int32_t id;
        int32_t type;
        uint16_t tag;
        SRECT bounds;
        SRECT edges;
    };
    // Buttons and binary data carry no rectangle in their heads; their bounds must read as the
    // empty rectangle, not as leftover values.
    const SRECT none = SRECT::empty();
    // Tags that carry no edge bounds of their own repeat the shape bounds as edges, as ids 1, 2,
    // 4, 7 and 8 show; only ids 3 and 5 have separate ones.
    const Case cases[] = {
        { 1, SCharacter::kShape, kDefineShape, kBounds, kBounds },
        { 2, SCharacter::kShape, kDefineShape3, kBounds, kBounds },
        { 3, SCharacter::kShape, kDefineShape4, kBounds, kEdges },
        { 4, SCharacter::kMorphShape, kDefineMorphShape, kBounds, kBounds },
        { 5, SCharacter::kMorphShape, kDefineMorphShape2, kBounds, kEdges },
        { 6, SCharacter::kButton, kDefineButton2, none, none },
        { 7, SCharacter::kStaticText, kDefineText, kBounds, kBounds },
        { 8, SCharacter::kEditText, kDefineEditText, kBounds, kBounds },
        { 9, SCharacter::kDataBlob, kDefineBinaryData, none, none },
    };
    for (const Case& c : cases) {
        SCharacter* character = movie.findCharacter(c.id);
        ASSERT_NE(character, nullptr) << c.id;
        EXPECT_EQ(character->type, c.type) << c.id;
        EXPECT_EQ(character->tagCode, c.tag) << c.id;
        EXPECT_EQ(std::memcmp(&character->bounds, &c.bounds, sizeof(SRECT)), 0) << c.id;
        EXPECT_EQ(std::memcmp(&character->edgeBounds, &c.edges, sizeof(SRECT)), 0) << c.id;
        EXPECT_EQ(rest(*character), kRest) << c.id;
    }
    EXPECT_EQ(movie.findCharacter(3)->kind.shape.flags, 0x05);
    const MorphShapeData& morph = movie.findCharacter(5)->kind.morph;
    EXPECT_EQ(morph.endEdgeBounds.xmin, kEndEdges.xmin);
    EXPECT_EQ(morph.endBounds.xmax, kEndBounds.xmax);
    EXPECT_EQ(morph.flags, 0x03);
    // DefineMorphShape has no end edge bounds, so the end bounds stand in for them: ymax is 60
    // here, where kEndEdges would give 50.
    EXPECT_EQ(movie.findCharacter(4)->kind.morph.endEdgeBounds.ymax, kEndBounds.ymax);
    EXPECT_EQ(movie.findCharacter(6)->kind.button.flags, 0x01);
    const SCharacter* sprite = movie.findCharacter(10);
    EXPECT_EQ(sprite->kind.sprite.frameCount, 2);
    // The body length counts the nested tags with their End tag, but not the id and frame count
    // before them.
    EXPECT_EQ(sprite->kind.sprite.bodyLength, static_cast<int32_t>(inner.bytes().size()));
}

TEST_F(DefinitionTags, ARepeatedIdAndLaterCompanionTagsChangeNothing)
{
    TagList tags;
    tags.tag(kDefineShape, TagBody().u16(1).rect(kBounds).bytes(kRest));
    // Takes id 1 again with another tag code, rectangle and rest, so any part of it that replaced
    // the first definition shows up below.
    tags.tag(kDefineShape3, TagBody().u16(1).rect(kEdges).u8(9));
    tags.tag(kDefineButton, TagBody().u16(2).u8(0));
    tags.tag(kDefineButtonCxform, TagBody().u16(2).u8(0x11));
    // Two bytes against the first transform's one: both the kept length of 1 and the kept value
    // 0x11 show that the first tag wins.
    tags.tag(kDefineButtonCxform, TagBody().u16(2).u8(0x22).u8(0x23));
    tags.tag(kDefineButtonSound, TagBody().u16(2).u8(0x33));
    // Companions of a character of another kind, and of none.
    tags.tag(kDefineButtonSound, TagBody().u16(1).u8(0x44));
    // Id 77 is never defined; a companion tag must not create a character for it.
    tags.tag(kDefineScalingGrid, TagBody().u16(77).rect(kBounds));
    tags.tag(kVideoFrame, videoFrameBody(1, 0, kRest));
    // This is the first grid that names shape 1, so it does take effect, even with other tags
    // between it and the shape.
    tags.tag(kDefineScalingGrid, TagBody().u16(1).rect(kEdges));
    ScriptPlayer& movie = run(tags);
    ASSERT_FALSE(player.abortRequested());

    SCharacter* shape = movie.findCharacter(1);
    EXPECT_EQ(shape->tagCode, kDefineShape);
    EXPECT_EQ(shape->bounds.xmin, kBounds.xmin);
    EXPECT_EQ(rest(*shape), kRest);
    ASSERT_NE(shape->scalingGridPosition, 0);
    // The character keeps only where the grid's bytes lie, so the test decodes the RECT itself
    // from that position and length.
    TagReader grid;
    grid.attach(shape->address(shape->scalingGridPosition), 0, shape->scalingGridLength);
    SRECT rect;
    grid.readRect(rect);
    EXPECT_EQ(rect.xmax, kEdges.xmax);

    const ButtonData& button = movie.findCharacter(2)->kind.button;
    ASSERT_EQ(button.colorTransformLength, 1);
    // The button's positions can be resolved through the shape because both characters belong to
    // the same movie and share its data.
    EXPECT_EQ(*shape->address(button.colorTransformPosition), 0x11);
    ASSERT_EQ(button.soundLength, 1);
    EXPECT_EQ(*shape->address(button.soundPosition), 0x33);
    EXPECT_EQ(movie.findCharacter(77), nullptr);
}

TEST_F(DefinitionTags, VideoFramesFillTheirSlotModuloTheStreamLength)
{
    TagList tags;
    tags.tag(kDefineVideoStream, defineVideoStreamBody(5, 5, 32, 24, 0x0F, 2));
    tags.tag(kDefineVideoStream, defineVideoStreamBody(6, 0, 8, 8, 0, 2));
    // Frame 7 of a five-frame stream lands in slot 7 % 5 = 2.
    tags.tag(kVideoFrame, videoFrameBody(5, 7, Bytes { 1, 2, 3, 4 }));
    tags.tag(kVideoFrame, videoFrameBody(5, 0, Bytes { 9 }));
    // Stream 6 declares no frames, so there is no length to take the number modulo; the frame must
    // be dropped without a division by zero or an abort.
    tags.tag(kVideoFrame, videoFrameBody(6, 3, Bytes { 9 }));
    tags.showFrame();
    ScriptPlayer& movie = run(tags);
    ASSERT_FALSE(player.abortRequested());

    SCharacter* stream = movie.findCharacter(5);
    ASSERT_NE(stream, nullptr);
    const VideoData& video = stream->kind.video;
    EXPECT_EQ(video.frameCount, 5);
    EXPECT_EQ(video.lastDecodedFrame, -1);
    // The tag's flags were 0x0F; the lowest bit is not kept.
    EXPECT_EQ(video.flags, 0x0E);
    EXPECT_EQ(video.codec, 2);
    // The head gives pixels and bounds are in twips, 20 to a pixel: 32 * 20 = 640 and 24 * 20 =
    // 480.
    EXPECT_EQ(stream->bounds.xmax, 640);
    EXPECT_EQ(stream->bounds.ymax, 480);
    EXPECT_EQ(video.frameLengths[2], 4);
    EXPECT_EQ(stream->address(video.framePositions[2])[0], 1);
    EXPECT_EQ(video.frameLengths[0], 1);
    for (int32_t slot : { 1, 3, 4 })
        EXPECT_EQ(video.framePositions[slot], 0) << slot;
    // A stream without frames has no tables.
    EXPECT_EQ(movie.findCharacter(6)->kind.video.framePositions, nullptr);
}

TEST_F(DefinitionTags, FreeCharacterRetiresABitmapUnder0xFFF3)
{
    TagList tags;
    // The body is 2 + 1 + 2 + 2 + 8 = 15 bytes, which would fit a short header. The long form is
    // forced so that the length check below can tell whether the six header bytes are counted.
    tags.tag(kDefineBitsLossless, TagBody().u16(4).u8(5).u16(1).u16(1).bytes(Bytes(8, 0)), HeaderForm::Long);
    tags.tag(kDefineShape, TagBody().u16(5).rect(kBounds));
    tags.tag(kFreeCharacter, TagBody().u16(4));
    // Freeing an id that was never defined must neither abort the player nor add to the retired
    // characters.
    tags.tag(kFreeCharacter, TagBody().u16(99));
    ScriptPlayer& movie = run(tags);
    ASSERT_FALSE(player.abortRequested());

    EXPECT_EQ(movie.findCharacter(4), nullptr);
    ASSERT_NE(movie.findCharacter(5), nullptr);
    EXPECT_FALSE(movie.findCharacter(5)->rawBitmapMark) << "only bitmap tags mark their characters";
    SCharacter* retired = movie.retiredCharacters();
    ASSERT_NE(retired, nullptr);
    EXPECT_TRUE(retired->rawBitmapMark) << "a bitmap's image data stays in the movie data";
    EXPECT_EQ(retired->id, SCharacter::kRetiredId);
    EXPECT_EQ(retired->id, 0xFFF3);
    // A retired character has to be out of its lookup chain; a leftover link would still lead to
    // characters that are in use.
    EXPECT_EQ(retired->nextInBucket, nullptr);
    ASSERT_NE(retired->bitmap(), nullptr);
    EXPECT_TRUE(retired->bitmap()->discardable());
    // The store covers the whole tag, long header included.
    EXPECT_EQ(retired->bitmap()->dataLength(), 6 + 2 + 5 + 8);
    // With the header counted in the length, a bitmap's position marks the start of its tag,
    // unlike the characters that rest() reads, whose position lies after the head.
    EXPECT_EQ(retired->bitmap()->dataStart(), retired->dataPosition);
    // A later definition may take the id again.
    EXPECT_NE(movie.defineCharacter(4), nullptr);
}

TEST_F(DefinitionTags, TheFirstJpegTablesOfAMovieAreItsTables)
{
    TagList empty;
    // A tag without a body leaves the movie without tables and is no error.
    empty.tag(kJpegTables);
    EXPECT_EQ(run(empty).jpegTables(), nullptr);
    EXPECT_FALSE(player.abortRequested());

    images::JpegFile tables;
    tables.tablesOnly = true;
    tables.pixels.assign(8 * 8 * 3, 0);
    TagList twice;
    twice.tag(kJpegTables, images::writeJpeg(tables)).tag(kJpegTables, images::writeJpeg(tables));
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    file.tags().raw(twice.bytes()).end();
    Bytes bytes = file.serialize();
    // Parsed by hand instead of through run(), because the pointer has to be taken between the two
    // table tags.
    ScriptPlayer movie(&player);
    movie.pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
    ASSERT_EQ(movie.parseTags(), ScriptThread::kTagHandled);
    MovieJpegTables* first = movie.jpegTables();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(movie.parseTags(), ScriptThread::kTagHandled);
    // Both tags hold the same tables, so only the pointer can show that the second did not replace
    // the first.
    EXPECT_EQ(movie.jpegTables(), first);
}

// Heads cut short by their tag's end, counts past what the tag holds: nothing is defined and the
// overrun aborts the player.
TEST_F(DefinitionTags, AHeadCutShortDefinesNothingAndAbortsThePlayer)
{
    struct Case {
        const char* what;
        uint16_t code;
        Bytes body;
    };
    // Each body stops inside its head. 0xF8, for example, announces RECT fields of 31 bits, 5 + 4
    // * 31 = 129 bits in all, with a single byte present; the video stream ends halfway through
    // its two-byte height.
    const Case cases[] = {
        { "id only", kDefineShape, Bytes { 1, 0 } },
        { "RECT past the tag", kDefineShape, Bytes { 1, 0, 0xF8 } },
        { "DefineShape4 without flags", kDefineShape4, TagBody().u16(1).rect(kBounds).rect(kEdges).take() },
        { "sprite without frame count", kDefineSprite, Bytes { 1, 0, 1 } },
        { "video stream head", kDefineVideoStream, Bytes { 1, 0, 5, 0, 8, 0, 8 } },
        { "bitmap under 8 bytes", kDefineBitsLossless, Bytes { 1, 0, 5, 1, 0, 1, 0, 0, 0 } },
        { "binary data", kDefineBinaryData, Bytes { 1, 0, 0, 0 } },
        { "morph shape 2", kDefineMorphShape2, TagBody().u16(1).rect(kBounds).rect(kEndBounds).take() },
    };
    for (const Case& c : cases) {
        // The cases share one player, so a flag left set by the previous case would make the next
        // one pass without an overrun.
        player.setAbortRequested(false);
        TagList tags;
        tags.tag(c.code, c.body);
        // A long tag after the cut one, so that the reads past its end stay inside the data.
        tags.tag(kDefineBinaryData, defineBinaryDataBody(2, Bytes(80, 0xFF)));
        ScriptPlayer& movie = run(tags);
        EXPECT_TRUE(player.abortRequested()) << c.what;
        EXPECT_EQ(movie.findCharacter(1), nullptr) << c.what;
    }
}

// The movie's copy grows (and moves) while a compressed file arrives in small chunks; the
// characters defined from the first chunks still find their bytes.
TEST_F(DefinitionTags, TheRestOfATagIsFoundAfterTheMovieCopyMoved)
{
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    // 400 blobs of 400 bytes come to 160,000 bytes of content, enough to make the movie's copy
    // outgrow its early size.
    for (int32_t id = 1; id <= 400; ++id) {
        // The fill byte wraps at 256, so ids 1 and 257 look alike, but neighbouring blobs always
        // differ and a position off by one blob is noticed.
        Bytes body(400, static_cast<uint8_t>(id));
        file.tags().tag(kDefineBinaryData, defineBinaryDataBody(static_cast<uint16_t>(id), body));
    }
    file.tags().end();
    Bytes bytes = file.serialize(Compression::Zlib);
    ScriptPlayer movie(&player);
    const uint8_t* firstCopy = nullptr;
    for (size_t offset = 0; offset < bytes.size(); offset += 16) {
        size_t take = std::min<size_t>(16, bytes.size() - offset);
        // The last argument is true only for the chunk that begins the file; run() passes true
        // because its single push is also the first.
        movie.pushData(bytes.data() + offset, static_cast<int32_t>(take), offset == 0);
        // Parsing between pushes defines the early characters while the copy is still small. The
        // loop stops when the data so far give no further complete tag, and resumes after the next
        // chunk.
        while (movie.parseTags() == ScriptThread::kTagHandled) { }
        if (!firstCopy && movie.findCharacter(1))
            firstCopy = movie.movieData();
    }
    ASSERT_NE(firstCopy, nullptr);
    // Without a move the checks below would prove nothing about it. The old address is only
    // compared, never read through.
    EXPECT_NE(movie.movieData(), firstCopy);
    for (int32_t id = 1; id <= 400; ++id) {
        SCharacter* blob = movie.findCharacter(id);
        ASSERT_NE(blob, nullptr) << id;
        EXPECT_EQ(rest(*blob), Bytes(400, static_cast<uint8_t>(id))) << id;
    }
}

} // namespace
} // namespace tapestry
