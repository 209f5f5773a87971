/*
 * Loads movies built in memory through ScriptPlayer and checks each stage: sniffing the content
 * kind, response headers, header checks, decompression, frame counting, start of playback and
 * error reports. StreamDriver plays the network: it passes response headers, cuts the file into
 * chunks and, unless told otherwise, completes the load. In its chunk lists 0 means the rest of
 * the data, and the last size repeats. Results are read from the movie, from the shared player
 * (abort and playing state) or from a RecordingLoader that collects error numbers. Tests that loop
 * over cases on one player have to clear its state between them.
 */
#include "runtime/movie/MovieSniffing.h"
#include "runtime/movie/ScriptPlayer.h"
#include "tests/runtime/movie/MovieTestPlayer.h"
#include "tests/support/RecordingLoader.h"
#include "tests/support/StreamDriver.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/Tags.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using moviefile::Compression;
using moviefile::MovieFile;
using test::RecordingLoader;
using test::StreamDriver;

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A movie of the given frames (each with a SetBackgroundColor tag of some padding) behind an
// optional FileAttributes tag.
MovieFile makeMovie(uint8_t version, int32_t frames, bool bytecode = true, int32_t padding = 40)
{
    // The rectangle is in twips, 20 to a pixel: 11000 by 8000 gives a stage of 550 by 400.
    MovieFile movie(version, SRECT { 0, 11000, 0, 8000 }, 24);
    if (bytecode)
        movie.tags().tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
    for (int32_t i = 0; i < frames; ++i) {
        // The default body of 40 bytes is below 63 and so takes the short 2-byte tag header. A
        // frame is then 42 + 2 = 44 bytes, which the tests that cut a file at a computed position
        // rely on.
        std::vector<uint8_t> body(static_cast<size_t>(padding), static_cast<uint8_t>(i));
        movie.tags().tag(kMetadata, body).showFrame();
    }
    movie.tags().end();
    return movie;
}

class MovieLoading : public test::MoviePlayerTest {
protected:
    std::unique_ptr<ScriptPlayer> newMovie(bool main = false)
    {
        auto movie = std::make_unique<ScriptPlayer>(&player);
        movie->setUrl("http://example.org/movie.swf");
        movie->setMainMovie(main);
        return movie;
    }
};

// The kind is checked after every chunk: it stays unknown while the bytes are too few or fit
// nothing, and once found it no longer changes. PNG also depends on the parent version, which is
// why that is set before the first push.
TEST_F(MovieLoading, SniffsTheKindAsEarlyAsTheBytesAllow)
{
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> chunks;
        int32_t parentVersion;
        std::vector<int32_t> kinds; // after each chunk
    };
    std::vector<uint8_t> png = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    std::vector<Case> cases = {
        { "jpeg at once", { { 0xFF, 0xD8 } }, 0, { kContentJpeg } },
        { "gif waits for six bytes", { bytesOf("GI"), bytesOf("F89a"), bytesOf("xx") }, 0,
            { kContentUnknown, kContentGif, kContentGif } },
        { "png from version 8", { png }, 8, { kContentPng } },
        { "png not below version 8", { png }, 7, { kContentUnknown } },
        { "jpeg xr", { { 0x49, 0x49, 0xBC, 0x01 } }, 10, { kContentJpegXr } },
        { "texture container", { bytesOf("VTF") }, 10, { kContentVtf } },
        { "xml declaration is data", { bytesOf("<?xml version=\"1.0\"?><a/>") }, 10, { kContentMovie } },
        { "text stays unknown", { bytesOf("hello"), bytesOf(" world") }, 10, { kContentUnknown, kContentUnknown } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto movie = newMovie();
        movie->setParentVersion(c.parentVersion);
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            // The last argument is true for the first chunk of a stream only.
            movie->pushData(c.chunks[i].data(), static_cast<int32_t>(c.chunks[i].size()), i == 0);
            EXPECT_EQ(movie->contentKind(), c.kinds[i]) << "after chunk " << i;
        }
    }
}

TEST_F(MovieLoading, APngBelowVersion8IsFedAsAMovieAtTheEndAndFailsTheHeader)
{
    auto movie = newMovie();
    movie->setParentVersion(7);
    std::vector<uint8_t> png = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13 };
    movie->pushData(png.data(), static_cast<int32_t>(png.size()), true);
    // Below version 8 the bytes match no kind and are held back. The end of the stream forces the
    // decision, and 0x89 'P' 'N' then fails as a movie signature.
    movie->streamEnd();
    EXPECT_EQ(movie->loadError(), kLoadErrorBadHeader);
}

TEST_F(MovieLoading, AnAttachmentIsRefusedWhileInlinePlays)
{
    std::vector<uint8_t> file = makeMovie(10, 2).serialize();
    for (const char* disposition : { "Attachment; filename=movie.swf", "inline" }) {
        SCOPED_TRACE(disposition);
        // Declared before the movie, so it is still alive when the movie that points to it is
        // destroyed.
        RecordingLoader loader;
        auto movie = newMovie();
        movie->setLoader(&loader);
        StreamDriver driver(file);
        driver.headers.add("Content-Disposition", disposition);
        driver.deliver(*movie, { 0 }, false);
        bool attachment = disposition[0] == 'A';
        EXPECT_EQ(movie->loadError(), attachment ? kLoadErrorAttachment : kLoadErrorNone);
        EXPECT_EQ(movie->headerParsed(), !attachment);
        // The refusal reaches the loader as error 2190, besides the movie's own load error.
        EXPECT_EQ(loader.errors, attachment ? std::vector<int32_t> { 2190 } : std::vector<int32_t> {});
        if (attachment) {
            // Later chunks are ignored.
            movie->pushData(file.data(), static_cast<int32_t>(file.size()), false);
            EXPECT_EQ(movie->loadedLength(), 0);
        }
    }
}

// With nosniff, a content type that names something else stops the main movie. A missing type is
// let through, and the movie type is also accepted in upper case.
TEST_F(MovieLoading, NosniffRefusesTheMainMovieUnlessServedAsAMovie)
{
    struct Case {
        const char* contentType;
        bool refused;
    };
    std::vector<uint8_t> file = makeMovie(10, 2).serialize();
    for (Case c :
        { Case { "text/plain", true }, Case { nullptr, false }, Case { "APPLICATION/X-THUNDERLY-LUMEN", false } }) {
        SCOPED_TRACE(c.contentType ? c.contentType : "no content type");
        // The player is shared by the cases, so the abort of the first one would otherwise still
        // be set in the next.
        player.setAbortRequested(false);
        auto movie = newMovie(true);
        StreamDriver driver(file);
        driver.headers.add("X-Content-Type-Options", "nosniff");
        if (c.contentType)
            driver.headers.add("Content-Type", c.contentType);
        driver.deliver(*movie, { 0 }, false);
        EXPECT_EQ(player.abortRequested(), c.refused);
        EXPECT_EQ(movie->isStarted(), !c.refused);
        EXPECT_EQ(player.isPlaying(), !c.refused);
        // An accepted main movie has started the player; it is stopped so that the next case
        // begins from rest.
        player.stopPlaying();
    }
}

// The bad files are copies of a good one with single header fields changed: the signature starts
// at byte 0, the version is byte 3, and the declared length is in bytes 4 to 7, lowest byte first.
TEST_F(MovieLoading, HeaderChecks)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<int32_t> chunks;
        int16_t error;
    };
    std::vector<uint8_t> good = makeMovie(10, 3).serialize();
    std::vector<uint8_t> lowerCase = good;
    lowerCase[0] = 'f';
    std::vector<uint8_t> versionZero = good;
    versionZero[3] = 0;
    std::vector<uint8_t> shortLength = good;
    // A length of 7 is less than the 8 header bytes themselves.
    shortLength[4] = 7;
    shortLength[5] = shortLength[6] = shortLength[7] = 0;
    std::vector<Case> cases = {
        { "split 3 + 5", good, { 3, 5, 0 }, kLoadErrorNone },
        { "one byte at a time", good, { 1 }, kLoadErrorNone },
        { "lower-case signature", lowerCase, { 0 }, kLoadErrorBadHeader },
        { "version 0", versionZero, { 0 }, kLoadErrorBadHeader },
        { "declared length 7", shortLength, { 0 }, kLoadErrorBadHeader },
        { "lzma below version 13", makeMovie(12, 2).serialize(Compression::Lzma), { 0 }, kLoadErrorDecompression },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto movie = newMovie();
        // The lower-case test reaches the movie path through the sniff buffer's end-of-stream feed.
        StreamDriver(c.file).deliver(*movie, c.chunks, true);
        EXPECT_EQ(movie->loadError(), c.error);
        if (c.error == kLoadErrorNone) {
            EXPECT_TRUE(movie->headerParsed());
            // When the whole movie is in, framesLoaded changes from a count to this constant, so
            // it isn't 3 here.
            EXPECT_EQ(movie->framesLoaded(), ScriptPlayer::kAllFramesLoaded);
        }
    }
}

// Every compression, delivered whole, in fixed pieces and in random chunks, gives the same movie copy
// with the same header fields.
TEST_F(MovieLoading, CompressedBodiesResumeAcrossAnyChunking)
{
    // Version 13 is needed because LZMA is refused below it. Bodies of 700 bytes make the file
    // large enough to be cut in many places.
    MovieFile source = makeMovie(13, 20, true, 700);
    std::vector<uint8_t> plain = source.serialize();
    for (Compression compression : { Compression::None, Compression::Zlib, Compression::Lzma }) {
        std::vector<uint8_t> file = source.serialize(compression);
        // Seed 0 delivers the file whole, seed 1 in fixed pieces, and 2 to 5 in random chunks.
        for (uint32_t seed = 0; seed < 6; ++seed) {
            SCOPED_TRACE(testing::Message() << "compression " << static_cast<int>(compression) << " seed " << seed);
            auto movie = newMovie();
            StreamDriver driver(file);
            if (seed == 0)
                driver.deliver(*movie, { 0 });
            else if (seed == 1)
                // The LZMA form: 8 header bytes, then 5 of the 9 LZMA header bytes, then the rest.
                driver.deliver(*movie, { 8, 5, 0 });
            else
                driver.deliverRandomly(*movie, seed, seed * 97);
            ASSERT_EQ(movie->loadError(), kLoadErrorNone);
            // The loaded length counts decompressed bytes. It is asserted, not just expected,
            // because the memcmp below reads that many bytes from the movie's copy.
            ASSERT_EQ(movie->loadedLength(), static_cast<int32_t>(plain.size()));
            EXPECT_EQ(0, std::memcmp(movie->movieData() + 8, plain.data() + 8, plain.size() - 8));
            // The copy is stored as an uncompressed movie, with signature byte 'F' whatever the
            // file had.
            EXPECT_EQ(movie->movieData()[0], 'F');
            EXPECT_EQ(movie->framesLoaded(), ScriptPlayer::kAllFramesLoaded);
            EXPECT_EQ(movie->declaredFrameCount(), 20);
            EXPECT_DOUBLE_EQ(movie->frameRate(), 24);
            int32_t width = 0;
            int32_t height = 0;
            ASSERT_TRUE(movie->getStageSize(width, height));
            EXPECT_EQ(width, 550);
            EXPECT_EQ(height, 400);
            EXPECT_TRUE(movie->isBytecodeContent());
            EXPECT_TRUE(movie->fileAttributes() & ScriptPlayer::kAttributeHeaderHandled);
        }
    }
}

TEST_F(MovieLoading, ATruncatedMovieKeepsItsCompleteFrames)
{
    std::vector<uint8_t> file = makeMovie(10, 5).serialize();
    // Each frame is a 42-byte tag and a ShowFrame; cut inside the last frame's tag.
    file.resize(file.size() - 2 - 44 + 20);
    auto movie = newMovie();
    StreamDriver(file).deliverRandomly(*movie, 7, 30, false);
    // The cut removes the 2-byte end tag and the last 44-byte frame and puts 20 bytes back, so the
    // fifth frame's tag is incomplete and only four frames count.
    EXPECT_EQ(movie->framesLoaded(), 4);
    // A failed load doesn't take back the frames already counted.
    movie->loadComplete(false, 10);
    EXPECT_EQ(movie->framesLoaded(), 4);
}

TEST_F(MovieLoading, BytesBeyondTheDeclaredLengthAreIgnoredOrFail)
{
    std::vector<uint8_t> plain = makeMovie(10, 2).serialize();
    std::vector<uint8_t> longer = plain;
    longer.insert(longer.end(), 100, 0xAB);
    auto movie = newMovie();
    StreamDriver(longer).deliver(*movie, { 0 });
    EXPECT_EQ(movie->loadError(), kLoadErrorNone);
    // In an uncompressed file the 100 extra bytes are dropped without an error.
    EXPECT_EQ(movie->loadedLength(), static_cast<int32_t>(plain.size()));

    // A zlib body that inflates beyond the declared length keeps the declared length; a further chunk
    // then fails.
    std::vector<uint8_t> body(plain.begin() + 8, plain.end());
    body.insert(body.end(), 5000, 0x11);
    std::vector<uint8_t> packed = moviefile::zlibCompress(body);
    std::vector<uint8_t> file(plain.begin(), plain.begin() + 8);
    // Only the body is compressed. The 8 header bytes stay plain, with 'C' for zlib and the
    // declared length of the file without the extra 5000 bytes.
    file[0] = 'C';
    file.insert(file.end(), packed.begin(), packed.end());
    auto zlibMovie = newMovie();
    // Everything but the last byte goes into the first push, so the second carries a single byte,
    // and that is enough to fail.
    int32_t half = static_cast<int32_t>(file.size() - 1);
    zlibMovie->pushData(file.data(), half, true);
    EXPECT_EQ(zlibMovie->loadError(), kLoadErrorNone);
    EXPECT_EQ(zlibMovie->loadedLength(), static_cast<int32_t>(plain.size()));
    zlibMovie->pushData(file.data() + half, static_cast<int32_t>(file.size()) - half, false);
    EXPECT_EQ(zlibMovie->loadError(), kLoadErrorDecompression);
}

// A declared size is a claim: the copy grows only with the bytes decompression yields.
TEST_F(MovieLoading, AHugeDeclaredLengthReservesOnlyWhatTheDataYields)
{
    MovieFile source = makeMovie(13, 2);
    std::vector<uint8_t> plain = source.serialize();
    for (Compression compression : { Compression::None, Compression::Zlib, Compression::Lzma }) {
        SCOPED_TRACE(testing::Message() << "compression " << static_cast<int>(compression));
        std::vector<uint8_t> file = source.serialize(compression);
        // Claim almost 2 GB.
        file[4] = 0xF0;
        // Bytes 4 to 7 become F0 FF FF 7F, which read lowest byte first is 0x7FFFFFF0.
        file[5] = file[6] = 0xFF;
        file[7] = 0x7F;
        auto movie = newMovie();
        StreamDriver(file).deliver(*movie, { 0 });
        EXPECT_EQ(movie->declaredLength(), 0x7FFFFFF0);
        EXPECT_EQ(movie->loadedLength(), static_cast<int32_t>(plain.size()));
        // The limit is 1 MiB, far above the real data and far below the claim.
        EXPECT_LE(movie->movieCapacity(), 1 << 20);
        EXPECT_LT(movie->framesLoaded(), ScriptPlayer::kAllFramesLoaded);
        // Both frames are there, but the declared length is never reached, so the count stays a
        // plain 2.
        EXPECT_EQ(movie->framesLoaded(), 2);
    }
    // A 20-byte zlib file claiming the same.
    std::vector<uint8_t> tiny
        = { 'C', 'W', 'S', 10, 0xF0, 0xFF, 0xFF, 0x7F, 0x78, 0x9C, 0x63, 0, 0, 0, 1, 0, 1, 0, 0, 0 };
    auto movie = newMovie();
    StreamDriver(tiny).deliver(*movie, { 0 });
    EXPECT_LE(movie->movieCapacity(), 1 << 20);
}

TEST_F(MovieLoading, FrameRateZeroGivesAPeriodOfOneMillisecond)
{
    MovieFile source(10, SRECT { 0, 2000, 0, 2000 }, 0);
    source.tags().showFrame().end();
    auto movie = newMovie();
    StreamDriver(source.serialize()).deliver(*movie, { 0 });
    EXPECT_DOUBLE_EQ(movie->frameRate(), 0);
    // 1000 / 0 has no usable value, so a rate of zero falls back to 1 ms.
    EXPECT_DOUBLE_EQ(movie->framePeriod(), 1.0);
}

TEST_F(MovieLoading, TextPosingAsAZlibMovieStopsThePlayerUnlessServedAsAMovie)
{
    // "CWS", a declared length of valid UTF-8 bytes, a zlib header and a stored block whose length
    // bytes are valid UTF-8, then plain text.
    std::vector<uint8_t> file = { 'C', 'W', 'S', 10, 0x7F, 0x7F, 0, 0, 0x78, 0x01, 0x00, 0xC3, 0xBF, 0x3C, 0x40 };
    // The stored block's length is 0xBFC3, or 49091, and 0x403C is its complement as the format
    // demands. The 5000 letters therefore inflate unchanged and stay inside the block.
    file.insert(file.end(), 5000, 'a');
    for (bool servedAsMovie : { false, true }) {
        SCOPED_TRACE(servedAsMovie);
        // The first case sets the abort, so it has to be cleared before the second.
        player.setAbortRequested(false);
        auto movie = newMovie(true);
        StreamDriver driver(file);
        if (servedAsMovie)
            driver.headers.add("Content-Type", kMovieContentType);
        driver.deliver(*movie, { 1000 }, false);
        EXPECT_EQ(player.abortRequested(), !servedAsMovie);
    }
}

// Sequences of up to six bytes are accepted, as 0xFC shows. A continuation byte without a lead, a
// lead followed by a plain letter, and 0xFE are not.
TEST_F(MovieLoading, Utf8PrefixCheck)
{
    struct Case {
        std::vector<uint8_t> bytes;
        bool valid;
    };
    std::vector<Case> cases = {
        { {}, true },
        { bytesOf("plain text"), true },
        { { 0xC3, 0xA9 }, true },
        { { 0xE2, 0x82, 0xAC }, true },
        { { 0xFC, 0x80, 0x80, 0x80, 0x80, 0x80 }, true },
        { { 0x80 }, false },
        { { 0xC3, 0x41 }, false },
        { { 0xFE }, false },
    };
    for (const Case& c : cases) {
        // The state must be 0 at the start of a new text.
        int32_t state = 0;
        EXPECT_EQ(isValidUtf8Prefix(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), state), c.valid);
    }
    // The state carries a sequence across calls.
    int32_t state = 0;
    const uint8_t first[] = { 'a', 0xE2 };
    const uint8_t second[] = { 0x82, 0xAC };
    EXPECT_TRUE(isValidUtf8Prefix(first, 2, state));
    // The state is the number of continuation bytes still due: 0xE2 opens a three-byte sequence,
    // so two are missing. A text cut there is still a valid prefix.
    EXPECT_EQ(state, 2);
    EXPECT_TRUE(isValidUtf8Prefix(second, 2, state));
    EXPECT_EQ(state, 0);
}

// Completion is held back along with the data: loadComplete during the hold leaves the movie
// uncompleted, and releaseHeldData delivers the bytes and then finishes the load.
TEST_F(MovieLoading, HeldDataReachesTheMovieOnlyAfterTheRelease)
{
    std::vector<uint8_t> file = makeMovie(10, 3).serialize();
    auto movie = newMovie();
    movie->holdData(4);
    StreamDriver driver(file);
    driver.deliver(*movie, { 10 }, false);
    EXPECT_EQ(movie->loadedLength(), 0);
    movie->loadComplete(true, 10);
    EXPECT_FALSE(movie->isCompleted());
    movie->releaseHeldData(true);
    EXPECT_EQ(movie->loadedLength(), static_cast<int32_t>(file.size()));
    EXPECT_TRUE(movie->isCompleted());
    EXPECT_TRUE(movie->isLoadComplete());
}

TEST_F(MovieLoading, TheMainMovieStartsOnceItsFirstFrameIsLoaded)
{
    std::vector<uint8_t> file = makeMovie(10, 4).serialize();
    auto movie = newMovie(true);
    // Header, attributes and the first frame's padding tag, but not its ShowFrame.
    int32_t beforeShowFrame = 8 + 9 + 4 + 6 + 2 + 40;
    // These are 69 bytes: 8 of header, 9 for the rectangle (5 + 4 * 15 = 65 bits, rounded up), 4
    // for rate and frame count, 6 for the attributes tag and 42 for the padding tag. The header is
    // complete, but no frame is.
    movie->pushData(file.data(), beforeShowFrame, true);
    EXPECT_TRUE(player.preloadListRun());
    EXPECT_TRUE(movie->headerParsed());
    EXPECT_EQ(movie->framesLoaded(), 0);
    EXPECT_FALSE(movie->isStarted());
    EXPECT_FALSE(player.isPlaying());
    // The two bytes of the ShowFrame tag complete the first frame, and that alone starts the movie
    // and the player.
    movie->pushData(file.data() + beforeShowFrame, 2, false);
    EXPECT_EQ(movie->framesLoaded(), 1);
    EXPECT_TRUE(movie->isStarted());
    EXPECT_TRUE(player.isPlaying());
    player.stopPlaying();
}

TEST_F(MovieLoading, OlderModelContentOnAWorkerPlayerAborts)
{
    test::TestPlayer worker { &registry, nullptr, &player };
    ScriptPlayer movie(&worker);
    // Without the FileAttributes tag the movie belongs to the older model in spite of its version
    // 10.
    std::vector<uint8_t> file = makeMovie(10, 1, false).serialize();
    movie.pushData(file.data(), static_cast<int32_t>(file.size()), true);
    EXPECT_TRUE(worker.abortRequested());
}

TEST_F(MovieLoading, LoaderErrors)
{
    struct Case {
        const char* name;
        // Sets up the loader for the case; the lambdas capture nothing, so they convert to this
        // plain function pointer.
        void (*configure)(RecordingLoader&);
        std::vector<uint8_t> file;
        bool success;
        std::vector<int32_t> errors;
    };
    std::vector<uint8_t> olderModel = makeMovie(10, 1, false).serialize();
    std::vector<uint8_t> bytecode = makeMovie(10, 1).serialize();
    MovieFile markedSource(10, SRECT { 0, 200, 0, 200 }, 12);
    // 0x08 is the bytecode flag as in makeMovie; the added 0x01000000 is the mark that a loader
    // with refusesMarked set turns down with 3764.
    markedSource.tags().tag(kFileAttributes, moviefile::fileAttributesBody(0x01000008)).showFrame().end();
    std::vector<Case> cases = {
        { "complete", [](RecordingLoader&) {}, bytecode, true, {} },
        { "failed", [](RecordingLoader&) {}, bytecode, false, { 2035 } },
        { "text never makes a movie", [](RecordingLoader&) {}, bytesOf("just some text"), true, { 2124 } },
        { "code import refused", [](RecordingLoader& l) { l.codeImport = false; }, bytecode, true, { 3226 } },
        { "code import raised under old compatibility",
            [](RecordingLoader& l) {
                l.codeImport = false;
                l.raises = true;
                l.compatibility = 7;
            },
            bytecode, true, { 3015 } },
        { "older model blocked", [](RecordingLoader& l) { l.blocksOlderModel = true; }, olderModel, true, { 2111 } },
        { "marked content refused", [](RecordingLoader& l) { l.refusesMarked = true; }, markedSource.serialize(), true,
            { 3764 } },
        { "requester may not load", [](RecordingLoader& l) { l.mayLoadContent = false; }, bytecode, true, { 2140 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLoader loader;
        // Must come before the data, since the movie consults the loader's settings while it
        // loads.
        c.configure(loader);
        auto movie = newMovie();
        movie->setLoader(&loader);
        StreamDriver driver(c.file);
        driver.announcedTotal = static_cast<int32_t>(c.file.size());
        driver.deliver(*movie, { 0 }, true, c.success);
        // Failures after a refusal are not the subject here: compare the first errors.
        std::vector<int32_t> first(
            loader.errors.begin(), loader.errors.begin() + std::min(loader.errors.size(), c.errors.size()));
        EXPECT_EQ(first, c.errors);
        if (c.errors.empty()) {
            EXPECT_EQ(loader.completions, 1);
            EXPECT_EQ(loader.bytesLoaded, static_cast<int32_t>(c.file.size()));
            EXPECT_EQ(loader.bytesTotal, static_cast<int32_t>(c.file.size()));
        }
    }
}

// A failed load is reported as 2035, but once the movie has been marked unloaded the number is
// 2036.
TEST_F(MovieLoading, AFailureAfterAnUnloadReports2036)
{
    RecordingLoader loader;
    auto movie = newMovie();
    movie->setLoader(&loader);
    std::vector<uint8_t> file = makeMovie(10, 2).serialize();
    movie->pushData(file.data(), 20, true);
    movie->markUnloaded();
    EXPECT_TRUE(loader.unloaded);
    movie->loadComplete(false, 10);
    EXPECT_EQ(loader.errors, std::vector<int32_t> { 2036 });
}

TEST_F(MovieLoading, ThePointBufferIsZeroedAndReusedWhileLargeEnough)
{
    ScriptPlayer movie(&player);
    int32_t* small = movie.getPointBuffer(10);
    ASSERT_NE(small, nullptr);
    // Index 127 is valid after asking for 10 points because the buffer has room for at least 64,
    // with two values to a point.
    small[127] = 5;
    EXPECT_EQ(movie.getPointBuffer(64), small);
    // A request clears the buffer even when the same memory is returned, so points from an earlier
    // call don't survive it.
    EXPECT_EQ(small[127], 0);
    int32_t* large = movie.getPointBuffer(1000);
    ASSERT_NE(large, nullptr);
    // 1000 points take 2000 values, so this writes the last one.
    large[1999] = 1;
    EXPECT_EQ(movie.getPointBuffer(-1), nullptr);
}

// Without a header of its own a movie reports 34, or its parent's version once that is set; a
// parent below version 9, here 5, gives 0. The API level is the version minus 9, held between 0
// and 25: 33 gives 24, while 40 would give 31 and is cut to 25.
TEST_F(MovieLoading, VersionAndApiLevel)
{
    ScriptPlayer movie(&player);
    EXPECT_EQ(movie.getVersion(), 34);
    movie.setParentVersion(5);
    EXPECT_EQ(movie.getVersion(), 0);
    movie.setParentVersion(9);
    EXPECT_EQ(movie.getVersion(), 9);
    struct Case {
        uint8_t version;
        int32_t level;
    };
    for (Case c : { Case { 9, 0 }, Case { 10, 1 }, Case { 33, 24 }, Case { 34, 25 }, Case { 40, 25 } }) {
        ScriptPlayer versioned(&player);
        std::vector<uint8_t> file = makeMovie(c.version, 1).serialize();
        versioned.pushData(file.data(), static_cast<int32_t>(file.size()), true);
        EXPECT_EQ(versioned.getApiLevel(), c.level) << int(c.version);
    }
}

TEST_F(MovieLoading, VariablesTextIsDecodedByItsByteOrderMark)
{
    struct Case {
        std::vector<uint8_t> bytes;
        std::string text;
    };
    std::vector<Case> cases = {
        // UTF-16 little-endian with an odd trailing byte.
        { { 0xFF, 0xFE, 'a', 0, '=', 0, 0xE9, 0, 'x' }, "a=\xC3\xA9" },
        { { 0xFE, 0xFF, 0, 'b', 0, '=', 0, '1' }, "b=1" },
        { { 0xEF, 0xBB, 0xBF, 'c', '=', '2' }, "c=2" },
        { bytesOf("d=3&e=4"), "d=3&e=4" },
    };
    for (const Case& c : cases) {
        ScriptPlayer movie(&player);
        // The target is set before any data arrives. It makes even plain text count as
        // kContentMovie, which sniffing would otherwise leave unknown.
        movie.setTarget(LoadTarget::Variables);
        StreamDriver(c.bytes).deliver(movie, { 0 });
        EXPECT_EQ(movie.contentKind(), kContentMovie);
        // The text comes out as UTF-8 without the mark: 0xE9 0 becomes C3 A9, and the odd trailing
        // byte is dropped. Bytes without a mark pass unchanged.
        EXPECT_EQ(movie.getDataAsText(), c.text);
    }
}

TEST_F(MovieLoading, ResetDropsTheLoad)
{
    auto movie = newMovie();
    StreamDriver(makeMovie(13, 2).serialize(Compression::Zlib)).deliver(*movie, { 0 });
    // Makes sure there is a load for reset to drop; otherwise the checks below could pass on a
    // movie that was never filled.
    ASSERT_TRUE(movie->headerParsed());
    movie->reset();
    EXPECT_FALSE(movie->headerParsed());
    // Lengths and frame numbers go back to -1, which differs from 0, the value of a load that has
    // begun but has no complete frame yet.
    EXPECT_EQ(movie->declaredLength(), -1);
    EXPECT_EQ(movie->framesLoaded(), -1);
    EXPECT_EQ(movie->contentKind(), kContentUnknown);
    EXPECT_EQ(movie->movieData(), nullptr);
    EXPECT_EQ(movie->currentFrame(), -1);
    EXPECT_TRUE(movie->flags() & ScriptThread::kPlaying);
}

} // namespace
} // namespace tapestry
