/*
 * Plays FLV and MP4 data through a media source that reads on its own thread, and checks the
 * messages, seeks and statuses that result, along with the byte stores and the stream's rate
 * statistics. The thread parses tags or samples into a ring; serviceTick, called on the test's
 * thread, moves them into the stream's buffer and sends statuses to the peer. Tests that examine
 * the ring itself therefore wait without ticking and pop its messages. The media is made with
 * ffmpeg, and tests that need it are skipped without it.
 */
#include "NetStreamTestSupport.h"

#include "runtime/netstream/ByteStore.h"
#include "runtime/netstream/LocalMediaSource.h"
#include "runtime/netstream/LocalStreamController.h"
#include "runtime/netstream/StreamStatistics.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace tapestry {
namespace {

using nstest::makeFlv;
using nstest::StreamFixture;

// The i / 251 term keeps the bytes from repeating every 256: byte 256 is 1 where byte 0 is 0. A
// read from a wrong offset or chunk therefore shows up in a comparison.
std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(i * 7 + i / 251);
    return bytes;
}

TEST(ByteStores, MemoryStoreChunksPositionsAndShortReads)
{
    MemoryByteStore store;
    ASSERT_TRUE(store.open());
    std::vector<uint8_t> bytes = pattern(300000);
    // A reader that saved position 0 before the writer appended.
    store.lock(ByteStore::kReader);
    // Unlocking saves the position for this role. Reader and writer each have their own, so the
    // append below does not move the reader.
    store.unlock(ByteStore::kReader);
    EXPECT_EQ(store.readerPosition(), 0);

    store.lock(ByteStore::kWriter);
    ASSERT_TRUE(store.write(bytes.data(), int64_t(bytes.size())));
    int64_t size = 0;
    int64_t position = 0;
    EXPECT_TRUE(store.size(&size));
    EXPECT_TRUE(store.tell(&position));
    store.unlock(ByteStore::kWriter);
    EXPECT_EQ(size, 300000);
    // The writer's position follows its append, while the reader's saved one is still 0.
    EXPECT_EQ(position, 300000);
    EXPECT_EQ(store.chunkCount(), 2);

    // The reader still starts where it stopped, and reads across the chunk boundary.
    std::vector<uint8_t> back(300000);
    int64_t count = 0;
    store.lock(ByteStore::kReader);
    EXPECT_TRUE(store.read(back.data(), int64_t(back.size()), &count));
    store.unlock(ByteStore::kReader);
    EXPECT_EQ(count, 300000);
    EXPECT_EQ(back, bytes);

    // An unkept read leaves the saved position alone.
    store.lock(ByteStore::kReader);
    store.seekOnly(10, ByteStore::kFromStart);
    // The false argument drops the position reached under this lock, so the seek to 10 has no
    // lasting effect.
    store.unlock(ByteStore::kReader, false);
    EXPECT_EQ(store.readerPosition(), 300000);
}

TEST(ByteStores, SeekAndReadAreBoundedBySize)
{
    MemoryByteStore store;
    store.open();
    std::vector<uint8_t> bytes = pattern(500);
    store.write(bytes.data(), 500);
    struct Case {
        int64_t offset;
        int32_t whence;
        int64_t expected;
    };
    // The cases run in order on one store, and the relative one depends on its predecessor: 450 +
    // 20 = 470. Targets past the end, 1000 from the end and 900 from the start, are cut to the
    // size of 500.
    const Case cases[] = {
        { 1000, ByteStore::kFromEnd, 500 },
        { -100, ByteStore::kFromEnd, 400 },
        { 450, ByteStore::kFromStart, 450 },
        { 20, ByteStore::kFromCurrent, 470 },
        { 900, ByteStore::kFromStart, 500 },
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a seek that leaves it unset is noticed.
        int64_t position = -1;
        EXPECT_TRUE(store.seek(c.offset, c.whence, &position));
        EXPECT_EQ(position, c.expected) << c.offset << " " << c.whence;
    }
    store.seekOnly(450, ByteStore::kFromStart);
    std::vector<uint8_t> out(100);
    int64_t count = 0;
    EXPECT_TRUE(store.read(out.data(), 100, &count));
    // Only 50 bytes lie between 450 and the end at 500. A short read still succeeds, so callers
    // must look at the count.
    EXPECT_EQ(count, 50);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 50, bytes.begin() + 450));
    // A negative target is refused and the position stays.
    int64_t position = 0;
    EXPECT_FALSE(store.seek(-1, ByteStore::kFromStart, &position));
    // The read above ended at 500, and the refused seek still reports that position.
    EXPECT_EQ(position, 500);
}

TEST(ByteStores, FileStoresReadAndOnlyTheTemporaryOneWrites)
{
    const std::string path = nstest::fixtureDirectory() + "/store.bin";
    std::vector<uint8_t> bytes = pattern(4096);
    {
        // The stream has a block of its own so that it is flushed and closed before the store
        // opens the file.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    FileByteStore file(path);
    ASSERT_TRUE(file.open());
    int64_t size = 0;
    EXPECT_TRUE(file.size(&size));
    EXPECT_EQ(size, 4096);
    file.lock(ByteStore::kWriter);
    // A plain file store refuses writes even under the writer's lock; the size and the contents
    // are compared afterwards to show that nothing reached the file.
    EXPECT_FALSE(file.write("abc", 3));
    file.unlock(ByteStore::kWriter);
    EXPECT_TRUE(file.size(&size));
    EXPECT_EQ(size, 4096);
    EXPECT_EQ(nstest::readFile(path), bytes);

    FileByteStore missing(nstest::fixtureDirectory() + "/missing.bin");
    EXPECT_FALSE(missing.open());
    // Set to 0 so that the -1 written by the failed tell can be seen.
    int64_t position = 0;
    EXPECT_FALSE(missing.tell(&position));
    EXPECT_EQ(position, -1);

    TempFileByteStore temp;
    int64_t count = 0;
    char byte = 0;
    // Before open a temporary store fails at writing, reading, telling and seeking alike.
    EXPECT_FALSE(temp.write("a", 1));
    EXPECT_FALSE(temp.read(&byte, 1, &count));
    EXPECT_FALSE(temp.tell(&position));
    EXPECT_EQ(position, -1);
    EXPECT_FALSE(temp.seek(0, ByteStore::kFromStart, &position));
    EXPECT_EQ(position, -1);
    ASSERT_TRUE(temp.open());
    EXPECT_TRUE(temp.write(bytes.data(), 4096));
    EXPECT_TRUE(temp.seekOnly(4000, ByteStore::kFromStart));
    std::vector<uint8_t> tail(200);
    EXPECT_TRUE(temp.read(tail.data(), 200, &count));
    // Reading 200 bytes from 4000 meets the end at 4096, which leaves 96.
    EXPECT_EQ(count, 96);
    EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 96, bytes.begin() + 4000));
    EXPECT_TRUE(temp.tell(&position));
    EXPECT_EQ(position, 4096);
    // Reopening starts again with an empty store; the 4096 bytes written before are gone.
    ASSERT_TRUE(temp.reopen());
    EXPECT_TRUE(temp.size(&size));
    EXPECT_EQ(size, 0);
}

// A stream with a real source on it and the statuses it sends.
struct SourceFixture {
    // The version selects which end statuses are sent. The fixture hands the source to the stream
    // as its mediaSource and does not delete it itself.
    explicit SourceFixture(int32_t version = 10)
    {
        fixture.stream.setBufferTime(2000);
        source = new LocalMediaSource(fixture.stream, version);
        fixture.stream.mediaSource = source;
    }
    // Ticks (moving what the buffer holds out of it, as playback would) until the condition holds or
    // ten seconds have passed.
    bool tickUntil(const std::function<bool()>& done, bool drain = true)
    {
        // The time limit turns a source that hangs into a failed expectation instead of a test run
        // that never ends.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (done())
                return true;
            // Statuses are delivered inside this call, on the test's thread, so the peer's lists
            // need no lock.
            source->serviceTick();
            if (drain)
                for (int32_t q = 0; q < 4; ++q)
                    while (MediaMessage* m = fixture.stream.bufferManager.popHead(q))
                        m->release();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Asked once more, since the condition may have come true during the last sleep.
        return done();
    }
    bool heard(const std::string& code)
    {
        const auto& s = fixture.peer.statuses;
        return std::find(s.begin(), s.end(), code) != s.end();
    }
    // The level sent with the first status of this code. The peer keeps statuses and levels in two
    // lists with matching positions, so they must be cleared together. A code that was never sent
    // gives an empty string, which fails a comparison with a real level.
    std::string levelOf(const std::string& code)
    {
        const auto& s = fixture.peer.statuses;
        auto it = std::find(s.begin(), s.end(), code);
        return it == s.end() ? std::string() : fixture.peer.levels[size_t(it - s.begin())];
    }
    // Waits until the thread has filled the ring (one slot stays free) or 10 s have passed, then
    // gives the thread 50 ms more to show that it stopped; the count then.
    int32_t settledRing()
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (source->ringCount() < LocalMediaSource::kRingSize - 1 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // A thread that kept writing past a full ring would change the count in this time.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return source->ringCount();
    }
    // The source thread runs inside the runtime's entry bracket.
    tbgc::test::ScopedHeap heap;
    // Declared after the heap, so it is destroyed first and the heap outlives the stream.
    StreamFixture fixture;
    LocalMediaSource* source;
};

// Replaces a file of the same name. The output stream closes on return, so the file is complete by
// the time the caller uses the path.
std::string writeFixture(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = nstest::fixtureDirectory() + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Expects an absolute path: its leading slash completes the three slashes of a file URL, without
// which the first directory would be taken for a host.
std::string fileUrl(const std::string& path) { return "file://" + path; }

TEST(LocalMediaSource, PlaysALocalFlvToTheEndWithTheVersionsEndStatuses)
{
    std::vector<uint8_t> flv = makeFlv("avc", 1.0);
    // makeFlv returns no bytes when it cannot produce the clip.
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg is missing";
    const std::string path = writeFixture("play.flv", flv);
    for (int32_t version : { 10, 11 }) {
        SourceFixture f(version);
        f.source->play(fileUrl(path));
        // No Stop status means nothing more to check; asserting also ensures that the list is not
        // empty when front is read.
        ASSERT_TRUE(f.tickUntil([&] { return f.heard("NetStream.Play.Stop"); })) << version;
        const auto& s = f.fixture.peer.statuses;
        EXPECT_EQ(s.front(), "NetStream.Play.Start");
        // Version 10 sends Buffer.Flush at the end, version 11 does not.
        EXPECT_EQ(f.heard("NetStream.Buffer.Flush"), version <= 10) << version;
        EXPECT_EQ(f.source->bytesTotal(), flv.size());
        EXPECT_EQ(f.source->bytesLoaded(), flv.size());
    }
}

// A file whose last tag is cut off (in its header, its body or its size word) ends there instead of
// waiting for bytes that never come.
TEST(LocalMediaSource, ATruncatedFlvEndsAtItsLastWholeTag)
{
    std::vector<uint8_t> flv = makeFlv("avc", 1.0);
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg is missing";
    // A tag is an 11 byte header, its body and a 4 byte size word. Cutting 5 bytes removes the
    // last size word and one byte of the body, cutting 2 splits the size word, and half the file
    // ends wherever that falls.
    for (size_t cut : { size_t(5), size_t(2), flv.size() / 2 }) {
        std::vector<uint8_t> bytes(flv.begin(), flv.end() - std::ptrdiff_t(cut));
        SourceFixture f(11);
        f.source->play(fileUrl(writeFixture("cut-" + std::to_string(cut) + ".flv", bytes)));
        EXPECT_TRUE(f.tickUntil([&] { return f.heard("NetStream.Play.Stop"); })) << cut;
        EXPECT_TRUE(f.heard("NetStream.Play.Start")) << cut;
    }
}

TEST(LocalMediaSource, UnplayableSourcesEndInStreamNotFound)
{
    // The first has the right signature but stops short of the 9 byte FLV header, the second
    // starts like a WAV file, and the third has no known signature.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        { "short.flv", { 'F', 'L', 'V', 1, 5 } },
        { "riff.flv", { 'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' } },
        { "text.flv", std::vector<uint8_t>(64, 'x') },
    };
    for (const auto& [name, bytes] : files) {
        SourceFixture f;
        f.source->play(fileUrl(writeFixture(name, bytes)));
        EXPECT_TRUE(f.tickUntil([&] { return f.heard("NetStream.Play.StreamNotFound"); })) << name;
        EXPECT_EQ(f.levelOf("NetStream.Play.StreamNotFound"), "error") << name;
        // The failure is found before anything is announced, so a script never sees a start for
        // such a file.
        EXPECT_FALSE(f.heard("NetStream.Play.Start")) << name;
    }
    // A file that cannot be opened ends in the same status as one that cannot be recognized.
    SourceFixture missing;
    missing.source->play(fileUrl(nstest::fixtureDirectory() + "/nothing-here.flv"));
    EXPECT_TRUE(missing.tickUntil([&] { return missing.heard("NetStream.Play.StreamNotFound"); }));
}

TEST(LocalMediaSource, AFullRingStopsTheThreadUntilTheScriptThreadMovesMessages)
{
    // Twenty seconds hold more tags than the ring has slots, so the thread has to stop partway
    // through the file.
    std::vector<uint8_t> flv = makeFlv("h263", 20.0);
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg is missing";
    SourceFixture f;
    f.source->play(fileUrl(writeFixture("long.flv", flv)));
    // One slot of the ring stays free, so 255 messages fill it.
    EXPECT_EQ(f.settledRing(), 255);
    int32_t indexed = f.source->indexCount();
    auto buffered = [&] {
        int32_t n = 0;
        for (int32_t q = 0; q < 4; ++q)
            n += f.fixture.stream.bufferManager.queueLength(q);
        return n;
    };
    // Filling the ring alone puts nothing into the stream's buffer; only a tick does that.
    EXPECT_EQ(buffered(), 0);
    // The tick moves messages from the ring into the buffer and wakes the thread, which may refill
    // the ring before the count could be read: what left it is counted in the buffer instead.
    f.source->serviceTick();
    EXPECT_GT(buffered(), 0);
    EXPECT_EQ(f.settledRing(), 255);
    // The index grows as tags are read, so a higher count proves that the thread went on after the
    // tick.
    EXPECT_GT(f.source->indexCount(), indexed);
}

TEST(LocalMediaSource, ProgressiveDownloadsChooseTheirStoreAndPlay)
{
    std::vector<uint8_t> flv = makeFlv("h263", 1.0);
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg is missing";
    struct Case {
        uint64_t announced;
        bool fileStore;
    };
    // An announced size of 2147483648 bytes, one more than a signed 32-bit number can hold,
    // selects the file store. An unknown size (0) and a small one stay in memory.
    for (Case c : { Case { 2147483648ull, true }, Case { 0, false }, Case { flv.size(), false } }) {
        SourceFixture f;
        f.source->play("http://example.test/clip.flv");
        // Pieces of 1000 bytes ignore tag boundaries, so the parser meets tags that are only
        // partly there and must wait for the rest. The last piece is whatever remains.
        for (size_t at = 0; at < flv.size(); at += 1000) {
            uint32_t n = uint32_t(std::min<size_t>(1000, flv.size() - at));
            // The announced length travels as two 32-bit halves, the low one first.
            f.source->onDownloadData(flv.data() + at, n, uint32_t(c.announced), uint32_t(c.announced >> 32));
        }
        EXPECT_EQ(f.source->usesFileStore(), c.fileStore) << c.announced;
        // The huge download never delivers what it announced, so it is not ended; for it the test
        // only waits until the delivered bytes are counted and playback has started.
        if (c.announced != 2147483648ull) {
            f.source->onDownloadEnd();
            EXPECT_TRUE(f.tickUntil([&] { return f.heard("NetStream.Play.Stop"); })) << c.announced;
            EXPECT_EQ(f.source->bytesLoaded(), flv.size());
        } else {
            EXPECT_TRUE(
                f.tickUntil([&] { return f.source->bytesLoaded() == flv.size() && f.heard("NetStream.Play.Start"); }));
            EXPECT_EQ(f.source->bytesTotal(), 2147483648ull);
        }
        ASSERT_FALSE(f.fixture.peer.statuses.empty());
        EXPECT_EQ(f.fixture.peer.statuses.front(), "NetStream.Play.Start");
    }

    SourceFixture empty;
    empty.source->play("http://example.test/none.flv");
    // Ending without a single byte reports the failure from within this call; no tick is needed.
    empty.source->onDownloadEnd();
    EXPECT_EQ(empty.levelOf("NetStream.Play.StreamNotFound"), "error");
}

// What the seek tests need of a tag: type, time and the first two bytes of its body. For video the
// first byte holds the frame type and codec, and for AVC the second tells a configuration (0) from
// a picture (1).
struct FlvTag {
    uint8_t type;
    uint32_t time;
    uint8_t first;
    uint8_t second;
};

// A small independent FLV reader, so that expectations come from the file and not from the code
// under test. It expects a well-formed file with whole tags.
std::vector<FlvTag> flvTags(const std::vector<uint8_t>& flv)
{
    std::vector<FlvTag> tags;
    // Bytes 5 to 8 of the file header hold its length, high byte first. Behind it lies a 4 byte
    // size word, so with the usual 9 byte header the first tag starts at 13.
    size_t at = (size_t(flv[5]) << 24 | size_t(flv[6]) << 16 | size_t(flv[7]) << 8 | flv[8]) + 4;
    while (at + 11 <= flv.size()) {
        uint32_t size = uint32_t(flv[at + 1]) << 16 | uint32_t(flv[at + 2]) << 8 | flv[at + 3];
        // The time is stored as its low 24 bits followed by a byte with the top 8, so the fourth
        // byte is the highest.
        uint32_t time
            = (uint32_t(flv[at + 4]) << 16 | uint32_t(flv[at + 5]) << 8 | flv[at + 6]) | uint32_t(flv[at + 7]) << 24;
        tags.push_back({ flv[at], time, size ? flv[at + 11] : uint8_t(0), size > 1 ? flv[at + 12] : uint8_t(0) });
        // A tag with a 100 byte body moves on by 115: header, body and trailing size word.
        at += 11 + size + 4;
    }
    return tags;
}

// Unlike tickUntil this never calls serviceTick, so the messages stay in the ring and no status is
// sent while it waits.
bool waitFor(const std::function<bool()>& done)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

// Pops messages straight from the ring, waiting for the thread to supply more. After ten seconds
// it returns what it has, so callers check the size before indexing. The messages taken belong to
// the caller.
std::vector<MediaMessage*> takeRing(LocalMediaSource& source, size_t count)
{
    std::vector<MediaMessage*> taken;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (taken.size() < count && std::chrono::steady_clock::now() < end) {
        if (MediaMessage* m = source.popRing())
            taken.push_back(m);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return taken;
}

// Also empties the vector, so that a released message cannot be reached through it again.
void releaseAll(std::vector<MediaMessage*>& messages)
{
    for (MediaMessage* m : messages)
        m->release();
    messages.clear();
}

TEST(LocalMediaSource, SeekBeyondTheIndexScansForwardToAKeyFrame)
{
    std::vector<uint8_t> flv = makeFlv("h263", 20.0);
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg is missing";
    std::vector<FlvTag> tags = flvTags(flv);
    uint32_t expected = 0;
    // The first video key frame at or after 12300 ms, found in the file itself.
    for (const FlvTag& t : tags)
        if (t.type == 9 && (t.first >> 4) == 1 && t.time >= 12300) {
            expected = t.time;
            break;
        }
    // Zero would mean the clip has no key frame that late, and the checks below would prove
    // nothing.
    ASSERT_GT(expected, 0u);

    SourceFixture f;
    f.source->play("http://example.test/long.flv");
    // The whole file arrives at once, so a scan past the index finds its bytes present.
    f.source->onDownloadData(flv.data(), uint32_t(flv.size()), uint32_t(flv.size()), 0);
    f.source->onDownloadEnd();
    // The thread stops with a full ring, its index ending well before the target.
    ASSERT_EQ(f.settledRing(), 255);
    // With fewer entries than tags the index cannot answer the seek, which forces the scan.
    ASSERT_LT(f.source->indexCount(), int32_t(tags.size()));
    // Lets the statuses of the start go out now, so that they can be cleared before the seek.
    f.source->serviceTick();
    f.fixture.peer.statuses.clear();
    f.fixture.peer.levels.clear();
    // The old messages go first, then the target is set, and the flag comes last because it is
    // what makes the thread act on the target.
    f.source->clearRing();
    f.source->setSeekTarget(12300);
    f.source->addRequestFlags(LocalMediaSource::kSeek);
    // Without ticks, so that what the seek put into the ring stays there.
    EXPECT_TRUE(waitFor([&] { return (f.source->requestFlags() & LocalMediaSource::kSeekDone) != 0; }));
    std::vector<MediaMessage*> after = takeRing(*f.source, 1);
    ASSERT_EQ(after.size(), 1u);
    // Audio at the key frame's time may come first; the first video is the key frame.
    while (after.back()->type() != 9) {
        std::vector<MediaMessage*> more = takeRing(*f.source, 1);
        ASSERT_EQ(more.size(), 1u);
        after.push_back(more[0]);
    }
    EXPECT_EQ(after.back()->timestamp(), expected);
    EXPECT_EQ(after.back()->data()[0] >> 4, 1);
    // Neither the audio nor the video may carry a time from before the key frame.
    for (MediaMessage* m : after)
        EXPECT_GE(m->timestamp(), expected);
    releaseAll(after);
}

TEST(LocalMediaSource, SeekInAnAvcFlvResendsBothSequenceHeadersBeforeTheKeyFrame)
{
    std::vector<uint8_t> flv = makeFlv("avc", 4.0);
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg is missing";
    SourceFixture f(11);
    f.source->play(fileUrl(writeFixture("seek-avc.flv", flv)));
    // The whole file fits the ring: every tag is indexed.
    EXPECT_TRUE(f.tickUntil([&] { return f.source->indexCount() == int32_t(flvTags(flv).size()); }, false));
    f.source->clearRing();
    f.source->setSeekTarget(2100);
    f.source->addRequestFlags(LocalMediaSource::kSeek);
    // Without ticks, so that what the seek put into the ring stays there.
    EXPECT_TRUE(waitFor([&] { return (f.source->requestFlags() & LocalMediaSource::kSeekDone) != 0; }));
    std::vector<MediaMessage*> after = takeRing(*f.source, 8);
    // The thread finishes the seek by itself, but the notice to the script waits for a tick.
    f.source->serviceTick();
    EXPECT_TRUE(f.heard("NetStream.Seek.Notify"));
    ASSERT_EQ(after.size(), 8u);
    // Looks for the first video message with packet type 1, a real picture, skipping the
    // configuration with packet type 0.
    size_t key = 0;
    while (key < after.size() && !(after[key]->type() == 9 && after[key]->data()[1] == 1))
        ++key;
    // Two messages must come before the key frame, or the indices key - 2 and key - 1 below would
    // wrap around.
    ASSERT_GE(key, 2u);
    ASSERT_LT(key, after.size());
    // 0x17 is a key frame (1) in AVC (7). The video configuration carries the same byte, so only
    // the second byte tells them apart.
    EXPECT_EQ(after[key]->data()[0], 0x17);
    uint32_t time = after[key]->timestamp();
    EXPECT_GE(time, 2100u);
    MediaMessage* avc = after[key - 2];
    MediaMessage* aac = after[key - 1];
    EXPECT_EQ(avc->type(), 9);
    EXPECT_EQ(avc->data()[0], 0x17);
    EXPECT_EQ(avc->data()[1], 0);
    EXPECT_EQ(aac->type(), 8);
    // The high nibble 0xA marks AAC, and packet type 0 its configuration.
    EXPECT_EQ(aac->data()[0] >> 4, 0xA);
    EXPECT_EQ(aac->data()[1], 0);
    // The configurations are stamped with the key frame's time, not with their own time at the
    // start of the file, so time does not jump back after the seek.
    EXPECT_EQ(avc->timestamp(), time);
    EXPECT_EQ(aac->timestamp(), time);
    EXPECT_EQ(avc->streamId(), 0u);
    releaseAll(after);

    // A seek past the end of the fully indexed file.
    f.fixture.peer.statuses.clear();
    // Cleared together with the statuses, because levelOf pairs the two lists by position.
    f.fixture.peer.levels.clear();
    f.source->setSeekTarget(60000);
    f.source->addRequestFlags(LocalMediaSource::kSeek);
    EXPECT_TRUE(f.tickUntil([&] { return f.heard("NetStream.Seek.InvalidTime"); }));
    EXPECT_EQ(f.levelOf("NetStream.Seek.InvalidTime"), "error");
}

TEST(LocalMediaSource, AStatusHandlerThatReleasesTheSourceStopsTheTick)
{
    std::vector<uint8_t> flv = makeFlv("avc", 1.0);
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg is missing";
    tbgc::test::ScopedHeap heap;
    StreamFixture fixture;
    LocalMediaSource* source = new LocalMediaSource(fixture.stream, 10);
    fixture.stream.mediaSource = source;
    fixture.stream.setBufferTime(2000);
    source->play(fileUrl(writeFixture("destroy.flv", flv)));
    // A handler that cancels the stream's loads at Play.Start, which releases the source.
    struct CancellingPeer final : NetStreamApiPeer {
        void deliverStatus(const char* code, const char*, const char*, const std::vector<StatusExtra>&) override
        {
            codes.push_back(code);
            // This runs inside serviceTick, so the source is released while its own method is
            // still on the stack. The tick must not touch it once the status returns.
            if (codes.back() == "NetStream.Play.Start")
                stream->cancelLoads();
        }
        void onSeekPoint(double, double) override { }
        void onMetaData(double, int32_t, int32_t) override { }
        NetStreamCore* stream = nullptr;
        std::vector<std::string> codes;
    } peer;
    peer.stream = &fixture.stream;
    fixture.stream.setPeer(&peer);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The local pointer is no longer valid after the release. Asking the stream before each tick
    // keeps the loop from using it.
    while (fixture.stream.mediaSource && std::chrono::steady_clock::now() < end) {
        source->serviceTick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(fixture.stream.mediaSource, nullptr);
    // Exactly one status: the tick sends nothing further after the handler has released the
    // source.
    EXPECT_EQ(peer.codes, std::vector<std::string> { "NetStream.Play.Start" });
}

// Makes a two second clip at 10 frames per second with a key frame every fifth frame, so key
// frames lie at 0, 500, 1000 and 1500 ms. Without B-frames, pictures are decoded in the order they
// are shown. The file is kept and reused by name regardless of the flags, so different flags need
// different names.
std::vector<uint8_t> makeMp4(const std::string& name, const std::string& flags)
{
    const std::string path = nstest::fixtureDirectory() + "/" + name;
    std::vector<uint8_t> bytes = nstest::readFile(path);
    if (!bytes.empty())
        return bytes;
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                                "sine=frequency=440:sample_rate=22050 -t 2 -c:v libx264 -preset ultrafast -g 5 -bf 0 "
                                "-c:a aac "
        + flags + " " + path + " 2>/dev/null";
    // A failed command gives no bytes, which callers take as a reason to skip.
    if (std::system(command.c_str()) != 0)
        return {};
    return nstest::readFile(path);
}

TEST(LocalMediaSource, Mp4SamplesBecomeFlvMessagesAndSeekToKeyFrames)
{
    std::vector<uint8_t> mp4 = makeMp4("play.mp4", "-movflags +faststart");
    if (mp4.empty())
        GTEST_SKIP() << "ffmpeg is missing";
    SourceFixture f(11);
    f.source->play(fileUrl(writeFixture("play.mp4", mp4)));
    // Waits for the end of the file without ticks, so the ring still holds everything from the
    // first message on.
    ASSERT_TRUE(waitFor([&] { return (f.source->requestFlags() & LocalMediaSource::kEnd) != 0; }));
    // onMetaData, then 2 s of 10 fps video and 22050 Hz AAC with the two configurations and the end
    // of sequence.
    std::vector<MediaMessage*> messages = takeRing(*f.source, size_t(f.source->indexCount()) + 1);
    ASSERT_EQ(int32_t(messages.size()), f.source->indexCount() + 1);
    ASSERT_EQ(messages[0]->type(), 18);
    // Skips the 3 bytes before the name: the AMF string marker and its two length bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(messages[0]->data()) + 3, 10), "onMetaData");
    EXPECT_EQ(messages[0]->timestamp(), 0u);
    messages[0]->release();
    // Removed so that the indices below start at the video configuration.
    messages.erase(messages.begin());
    int32_t video = 0;
    int32_t audio = 0;
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0]->type(), 9);
    EXPECT_EQ(messages[0]->data()[0], 0x17);
    EXPECT_EQ(messages[0]->data()[1], 0);
    // The first key frame follows its own configuration directly; the AAC configuration comes only
    // after it, with the first audio.
    EXPECT_EQ(messages[1]->data()[0], 0x17);
    EXPECT_EQ(messages[1]->data()[1], 1);
    EXPECT_EQ(messages[2]->type(), 8);
    EXPECT_EQ(messages[2]->data()[0], 0xAF);
    EXPECT_EQ(messages[2]->data()[1], 0);
    for (MediaMessage* m : messages) {
        video += m->type() == 9;
        audio += m->type() == 8;
    }
    // Two seconds at 10 frames per second are 20 pictures; the configuration and the end of
    // sequence are video messages too.
    EXPECT_EQ(video, 20 + 2);
    // An AAC frame holds 1024 samples, so 44100 samples give at least 43 messages.
    EXPECT_GE(audio, 2 * 22050 / 1024);
    // Packet type 2 is the end of the AVC sequence.
    EXPECT_EQ(messages.back()->data()[1], 2);
    releaseAll(messages);

    // 1250 lies between the key frames at 1000 and 1500. The MP4 seek goes back to 1000, where the
    // FLV seeks above land at or after their target.
    f.source->setSeekTarget(1250);
    f.source->addRequestFlags(LocalMediaSource::kSeek);
    ASSERT_TRUE(waitFor([&] { return (f.source->requestFlags() & LocalMediaSource::kSeekDone) != 0; }));
    std::vector<MediaMessage*> after = takeRing(*f.source, 3);
    ASSERT_EQ(after.size(), 3u);
    // The key frame at or before the target (every fifth frame), after both configurations.
    EXPECT_EQ(after[0]->data()[1], 0);
    EXPECT_EQ(after[1]->data()[0], 0xAF);
    EXPECT_EQ(after[1]->data()[1], 0);
    EXPECT_EQ(after[2]->data()[0], 0x17);
    EXPECT_EQ(after[2]->data()[1], 1);
    EXPECT_EQ(after[2]->timestamp(), 1000u);
    EXPECT_EQ(after[0]->timestamp(), 1000u);
    releaseAll(after);

    // The clip is 2 s long, so 5000 lies beyond its last sample.
    f.source->setSeekTarget(5000);
    f.source->addRequestFlags(LocalMediaSource::kSeek);
    EXPECT_TRUE(f.tickUntil([&] { return f.heard("NetStream.Seek.InvalidTime"); }));
}

// After a seek the timed text that was showing at the target comes again, at the new time, before
// the configurations and the key frame.
TEST(LocalMediaSource, ASeekShowsTheTimedTextOfTheTargetAgain)
{
    const std::string subtitles = nstest::fixtureDirectory() + "/seek-cues.srt";
    // The temporary stream closes at the end of the statement, so the subtitles are on disk before
    // ffmpeg reads them. The cues show from 200 to 900 and from 1200 to 1900 ms.
    std::ofstream(subtitles) << "1\n00:00:00,200 --> 00:00:00,900\nfirst\n\n2\n00:00:01,200 --> 00:00:01,900\nsecond\n";
    const std::string path = nstest::fixtureDirectory() + "/text-seek.mp4";
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                                "sine=frequency=440:sample_rate=22050 -i "
        + subtitles + " -t 2 -map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast -g 5 -bf 0 -c:a aac -c:s mov_text "
        + path + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "ffmpeg is missing";
    SourceFixture f(11);
    f.source->play(fileUrl(path));
    ASSERT_TRUE(waitFor([&] { return (f.source->requestFlags() & LocalMediaSource::kEnd) != 0; }));
    // Empties the ring of the first playthrough, so that what is taken after the seek comes from
    // the seek.
    std::vector<MediaMessage*> played = takeRing(*f.source, size_t(f.source->ringCount()));
    releaseAll(played);
    auto textOf = [](MediaMessage* m) { return std::string(reinterpret_cast<const char*>(m->data()), m->length()); };

    // 1600 lies inside the second cue, and the nearest key frame before it is at 1500.
    f.source->setSeekTarget(1600);
    f.source->addRequestFlags(LocalMediaSource::kSeek);
    ASSERT_TRUE(waitFor([&] { return (f.source->requestFlags() & LocalMediaSource::kSeekDone) != 0; }));
    // The expected four are the text, the two configurations and the key frame.
    std::vector<MediaMessage*> after = takeRing(*f.source, 4);
    ASSERT_EQ(after.size(), 4u);
    ASSERT_EQ(after[0]->type(), 18);
    EXPECT_NE(textOf(after[0]).find("onTextData"), std::string::npos);
    EXPECT_NE(textOf(after[0]).find("second"), std::string::npos);
    EXPECT_EQ(after[0]->timestamp(), 1500u) << "the time of the key frame the seek reached";
    EXPECT_EQ(after[1]->type(), 9);
    EXPECT_EQ(after[1]->data()[1], 0) << "then the configurations";
    releaseAll(after);

    // Before the first cue nothing was showing: no text comes before the first picture (the data
    // message at the first sample is the file's onMetaData). The tick takes the first seek's one-shot
    // flags, so that the wait below is for the second seek (until then the ring holds what the thread
    // read on after the first).
    f.source->serviceTick();
    f.source->setSeekTarget(0);
    f.source->addRequestFlags(LocalMediaSource::kSeek);
    ASSERT_TRUE(waitFor([&] { return (f.source->requestFlags() & LocalMediaSource::kSeekDone) != 0; }));
    std::vector<MediaMessage*> start;
    // Reads past data messages until the first one of another type, checking that none of them
    // carries a cue.
    while (start.empty() || start.back()->type() == 18) {
        std::vector<MediaMessage*> next = takeRing(*f.source, 1);
        ASSERT_EQ(next.size(), 1u);
        start.push_back(next[0]);
        if (start.back()->type() == 18) {
            EXPECT_EQ(textOf(start.back()).find("onTextData"), std::string::npos);
        }
    }
    EXPECT_EQ(start.back()->type(), 9);
    EXPECT_EQ(start.back()->timestamp(), 0u);
    releaseAll(start);
}

TEST(LocalMediaSource, BrokenMp4FilesAndStageVideoTargets)
{
    std::vector<uint8_t> mp4 = makeMp4("plain.mp4", "");
    if (mp4.empty())
        GTEST_SKIP() << "ffmpeg is missing";
    // The moov at the end, cut short in a file of known size.
    std::vector<uint8_t> cut(mp4.begin(), mp4.end() - 100);
    {
        SourceFixture f;
        f.source->play(fileUrl(writeFixture("cut.mp4", cut)));
        EXPECT_TRUE(f.tickUntil([&] { return f.heard("NetStream.Play.FileStructureInvalid"); }));
        EXPECT_FALSE(f.heard("NetStream.Play.Start"));
    }
    // On a stage video plane the file goes to the system media player without being parsed.
    SourceFixture f;
    nstest::TestVideoOutput plane;
    plane.stageVideo = true;
    f.fixture.stream.addVideoOutput(&plane, nullptr, false);
    // The controller is given the test player, whose log shows what was handed over.
    f.fixture.stream.setController(new LocalStreamController(f.fixture.stream, &f.fixture.player));
    const std::string url = fileUrl(writeFixture("stage.mp4", mp4));
    f.source->play(url);
    EXPECT_TRUE(f.tickUntil([&] { return !f.fixture.player.viewLog.empty(); }));
    // No container was recognized and no sample indexed, so the file was not parsed.
    EXPECT_EQ(f.source->container(), 0);
    EXPECT_EQ(f.source->indexCount(), 0);
    ASSERT_FALSE(f.fixture.player.viewLog.empty());
    EXPECT_EQ(f.fixture.player.viewLog.front(), "play " + url);
    // The plane was declared after the stream's fixture and is destroyed before it, so it must be
    // taken off the stream first.
    f.fixture.stream.removeVideoOutput(&plane);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

TEST(StreamStatistics, CurrentRateFadesOutOverTheSecondSecond)
{
    // The test player serves as the clock; its time moves only when the test sets it.
    nstest::TestStreamPlayer clock;
    RateMeter meter;
    EXPECT_EQ(meter.currentRate(), 0u);
    meter.add(10000, 0); // without a clock nothing is recorded
    EXPECT_EQ(meter.total, 0);
    meter.setClock(&clock);
    clock.now = 50000;
    meter.add(10000, 0);
    struct Case {
        uint32_t after;
        uint64_t rate;
    };
    // For one second the 10000 bytes count in full. At 1500 ms half of them count, spread over
    // 1500 ms: 5000 * 1000 / 1500 = 3333. At 2000 ms nothing is left.
    for (Case c : { Case { 0, 10000 }, Case { 500, 10000 }, Case { 1500, uint64_t(10000 * 0.5 * 1000 / 1500) },
             Case { 2000, 0 } }) {
        clock.now = 50000 + c.after;
        EXPECT_EQ(meter.currentRate(), c.rate) << c.after;
    }
}

TEST(StreamStatistics, MaxRateLeavesMarkedGapsOut)
{
    nstest::TestStreamPlayer clock;
    RateMeter meter;
    meter.setClock(&clock);
    clock.now = 10000;
    meter.add(6000, 0);
    clock.now = 12000;
    meter.mark(RateMeter::kGapStart);
    clock.now = 16000;
    meter.mark(RateMeter::kGapEnd);
    clock.now = 20000;
    meter.add(6000, 0);
    // The 12000 bytes arrived between 10000 and 20000, but the marked 4 s are taken off, which
    // leaves 6000 ms and 2000 bytes per second.
    EXPECT_EQ(meter.maxRate(), 12000u * 1000 / 6000);

    // A gap start never takes the last slot.
    RateMeter edge;
    edge.setClock(&clock);
    // 509 entries in a ring of 512 bring the next positions close to its end.
    for (int32_t i = 0; i < RateMeter::kRingSize - 3; ++i)
        edge.add(1, 0);
    EXPECT_EQ(edge.count, 509u);
    edge.add(1, 0);
    // This mark would land on slot 511, the last one. A data entry of zero bytes fills that slot
    // instead, and the mark goes to slot 0.
    edge.mark(RateMeter::kGapStart);
    EXPECT_EQ(edge.entry(511).kind, RateMeter::kData);
    EXPECT_EQ(edge.entry(511).bytes, 0u);
    EXPECT_EQ(edge.entry(0).kind, RateMeter::kGapStart);
}

TEST(StreamStatistics, ReceivedMessagesAreCountedByKindAndTheDiagnosticsLineNeedsFrames)
{
    StreamFixture f;
    StreamStatistics& s = f.stream.statistics;
    for (int32_t i = 0; i < 10; ++i)
        s.recordReceived(1000, 9);
    s.recordReceived(300, 8);
    s.recordReceived(50, 18);
    EXPECT_EQ(s.byteCount(9), 10000u);
    EXPECT_EQ(s.byteCount(41), 10000u);
    // Selector 0 sums all kinds: 10000 video, 300 audio and 50 data bytes.
    EXPECT_EQ(s.byteCount(0), 10350u);
    EXPECT_EQ(s.byteCount(8), 300u);
    EXPECT_EQ(s.byteCount(50), 50u);
    EXPECT_EQ(s.byteCount(51), 1000u);
    EXPECT_EQ(s.other.count, 10u);
    // A number that stands for no counter gives 0.
    EXPECT_EQ(s.byteCount(7), 0u);

    StreamStatistics::LineInputs in;
    in.url = "file:///clip.flv";
    // Without frame rate samples there is no line at all, even though bytes have been counted.
    EXPECT_EQ(s.diagnosticsLine(in), "");
    in.fpsSamples = 2;
    // The average, 24.9995, appears below as 25.000000, so it is rounded to a whole number before
    // printing.
    in.fpsSum = 49.999;
    in.droppedFrames = 3;
    EXPECT_EQ(s.diagnosticsLine(in),
        "encodedFPS=0.000000,droppedFrames=3,hardwareDecode=no,render=Video,url=file:///clip.flv\r\n");
    // With a pipeline the line gains the codec, bitrate and size. Codec 7 prints as h264, and
    // video mode 2 as hardware decoding.
    in.hasPipeline = true;
    in.videoCodec = 7;
    in.width = 64;
    in.height = 48;
    in.pipelineVideoMode = 2;
    // 21 samples of 1600 bytes over 2 s: 21 / 2 gives 10.5 frames per second, and 33600 bytes give
    // 134400 bits per second, or 131k when divided by 1024.
    for (uint32_t t = 0; t <= 2000; t += 100)
        s.pipeline.add(1600, t, 0, 0, 0);
    std::string line = s.diagnosticsLine(in);
    EXPECT_NE(
        line.find("renderingFPS=25.000000,droppedFrames=3,codec=h264,encodedVideoBitrate=131k"), std::string::npos)
        << line;
    EXPECT_NE(line.find("encodedFPS=10.500000"), std::string::npos) << line;
    EXPECT_NE(line.find(",width=64,height=48,hardwareDecode=yes,"), std::string::npos) << line;
    EXPECT_EQ(line.find("averageCPUUsage"), std::string::npos) << "no diagnostics samples yet";

    // Samples measured with diagnostics on carry the process's CPU time and memory; the line gives
    // their averages before the size.
    s.recordPipelineSample(1600, 2100, 0, true, 500);
    s.recordPipelineSample(1600, 2200, 0, true, 600);
    line = s.diagnosticsLine(in);
    const size_t cpu = line.find(",averageCPUUsage=");
    const size_t memory = line.find(",averageMemoryUsage=");
    // Asserted before the positions are used, since substr on a name that was not found would go
    // out of range.
    ASSERT_NE(cpu, std::string::npos) << line;
    ASSERT_NE(memory, std::string::npos) << line;
    EXPECT_LT(cpu, memory);
    EXPECT_LT(memory, line.find(",width=64"));
    EXPECT_EQ(s.diagnostics.sampleCount, 2u);
    // The 20 skips the characters of ",averageMemoryUsage=" to reach the number. Two samples were
    // recorded, so the average is half the sum; the tolerance of 1 allows for rounding in the
    // printed text.
    EXPECT_NEAR(std::stod(line.substr(memory + 20)), s.diagnostics.memorySum / 2, 1);
}

} // namespace
} // namespace tapestry
