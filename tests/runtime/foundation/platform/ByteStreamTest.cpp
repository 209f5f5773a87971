/*
 * Checks two byte streams that share one vocabulary of write, peek, read and skip, one held in
 * linked memory chunks and one backed by a file, and then the socket class that queues output.
 * Stream tests write a computed pattern, so what comes back can be compared with the source at a
 * known offset. File streams need the data root set first, which the fixture does. Socket tests
 * move the state by hand and compare an ordered list of callbacks, so both the calls and their
 * order matter.
 */
#include "runtime/foundation/containers/ChunkedMemoryStream.h"
#include "runtime/foundation/containers/LumenString.h"
#include "runtime/foundation/platform/FileBackedStream.h"
#include "runtime/foundation/platform/NetworkSocket.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/foundation/platform/SocketAddress.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// Each byte is 31 more than the one before, modulo 256: pattern(3, 7) gives 7, 38, 69. As 31 is
// odd, 256 neighbouring bytes are all different, so data read from a slightly wrong offset cannot
// match.
std::vector<unsigned char> pattern(size_t length, unsigned seed = 0)
{
    std::vector<unsigned char> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>((i * 31 + seed) & 0xff);
    return bytes;
}

TEST(ChunkedMemoryStream, FirstSmallWriteAllocatesOneChunkOf64KB)
{
    // The total is shared by all streams, so the test compares differences instead of absolute
    // values.
    uint64_t before = ChunkedMemoryStream::totalChunkBytes();
    ChunkedMemoryStream stream;
    ASSERT_TRUE(stream.write("0123456789", 10));
    ASSERT_NE(stream.firstChunk(), nullptr);
    EXPECT_EQ(stream.firstChunk()->next, nullptr);
    EXPECT_EQ(stream.capacity(), ChunkedMemoryStream::kChunkGranule - ChunkedMemoryStream::kHeaderSize);
    // The total counts usable bytes only; the chunk header is left out, as it is in capacity().
    EXPECT_EQ(ChunkedMemoryStream::totalChunkBytes() - before, stream.capacity());
    EXPECT_EQ(stream.bytesAvailable(), 10u);
    stream.clear();
    EXPECT_EQ(ChunkedMemoryStream::totalChunkBytes(), before);
}

TEST(ChunkedMemoryStream, WriteThatExactlyFillsTheCapacityReservesFirst)
{
    ChunkedMemoryStream stream;
    stream.write("x", 1);
    uint32_t capacity = stream.capacity();
    // One byte is already stored, so capacity - 1 more fills the stream to its last byte. The
    // stream grows even then, which keeps the capacity above the number of stored bytes.
    std::vector<unsigned char> rest(capacity - 1, 'y');
    ASSERT_TRUE(stream.write(rest.data(), static_cast<uint32_t>(rest.size())));
    EXPECT_GT(stream.capacity(), capacity);
    EXPECT_EQ(stream.bytesAvailable(), capacity);
}

TEST(ChunkedMemoryStream, PeekKeepsBytesAndReadConsumesAcrossChunks)
{
    ChunkedMemoryStream stream;
    std::vector<unsigned char> data = pattern(200000);
    ASSERT_TRUE(stream.write(data.data(), 1000));
    // The first chunk was sized for a small write and cannot hold the other 199,000 bytes, so
    // another chunk gets linked behind it.
    ASSERT_TRUE(stream.write(data.data() + 1000, static_cast<uint32_t>(data.size() - 1000)));
    EXPECT_NE(stream.firstChunk()->next, nullptr);

    std::vector<unsigned char> peeked(150000);
    // The last argument makes this a peek: it walks over a chunk boundary but must move neither
    // the read position nor the byte count.
    stream.read(peeked.data(), static_cast<uint32_t>(peeked.size()), true);
    EXPECT_TRUE(std::equal(peeked.begin(), peeked.end(), data.begin()));
    EXPECT_EQ(stream.bytesAvailable(), data.size());

    std::vector<unsigned char> read(150000);
    stream.read(read.data(), static_cast<uint32_t>(read.size()), false);
    EXPECT_EQ(read, peeked);
    EXPECT_EQ(stream.bytesAvailable(), data.size() - read.size());
    // 150,000 bytes are gone, so these 50,000 drain the stream exactly.
    std::vector<unsigned char> tail(50000);
    stream.read(tail.data(), static_cast<uint32_t>(tail.size()), false);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), data.begin() + 150000));
    EXPECT_TRUE(stream.isEmpty());
}

TEST(ChunkedMemoryStream, SteadyStreamingRecyclesChunks)
{
    ChunkedMemoryStream stream;
    std::vector<unsigned char> block = pattern(40000, 7);
    std::vector<unsigned char> out(block.size());
    // Two blocks stay queued throughout. The stream therefore never runs empty in the loop, and
    // chunks have to be reused while data is still waiting in others.
    stream.write(block.data(), static_cast<uint32_t>(block.size()));
    stream.write(block.data(), static_cast<uint32_t>(block.size()));
    // A few rounds let the stream reach the room its traffic needs; then it stops growing.
    uint32_t capacity = 0;
    for (int round = 0; round < 60; ++round) {
        // Sampled after ten rounds; the remaining fifty move 2,000,000 more bytes and must not
        // raise it.
        if (round == 10)
            capacity = stream.capacity();
        ASSERT_TRUE(stream.write(block.data(), static_cast<uint32_t>(block.size())));
        stream.read(out.data(), static_cast<uint32_t>(out.size()), false);
        ASSERT_EQ(out, block) << round;
    }
    EXPECT_EQ(stream.capacity(), capacity);
    EXPECT_EQ(stream.bytesAvailable(), 2 * block.size());
}

TEST(ChunkedMemoryStream, SkippingEverythingResetsAndFreesLargeStreams)
{
    ChunkedMemoryStream stream;
    std::vector<unsigned char> data = pattern(100);
    stream.write(data.data(), 100);
    // A skip past the end is refused as a whole. Had it consumed anything, the skip of 40 below
    // would not leave 60.
    EXPECT_FALSE(stream.skip(101));
    EXPECT_TRUE(stream.skip(40));
    EXPECT_EQ(stream.bytesAvailable(), 60u);
    unsigned char byte = 0;
    stream.read(&byte, 1, true);
    EXPECT_EQ(byte, data[40]);
    EXPECT_TRUE(stream.skip(60));
    EXPECT_TRUE(stream.isEmpty());
    // Capacity above 8,192 bytes: the chunks are gone.
    EXPECT_EQ(stream.capacity(), 0u);
    EXPECT_EQ(stream.firstChunk(), nullptr);
    // Freeing the chunks does not end the stream's life: the next write allocates again.
    EXPECT_TRUE(stream.write(data.data(), 100));
    EXPECT_EQ(stream.bytesAvailable(), 100u);
}

TEST(ChunkedMemoryStream, LimitCapsTheDoubling)
{
    ChunkedMemoryStream limited;
    limited.setLimit(400000);
    std::vector<unsigned char> data = pattern(300000);
    // Together the two writes need 340,000 bytes, which is below the limit of 400,000, while twice
    // the first capacity would be at least 600,000.
    limited.write(data.data(), 300000);
    uint32_t first = limited.capacity();
    limited.write(data.data(), 40000);
    // Doubling would ask for twice the capacity; the limit keeps the growth to what is needed.
    EXPECT_LT(limited.capacity(), 2 * first);

    // The same writes without a limit show that the doubling does happen, so the check above is
    // not met by accident.
    ChunkedMemoryStream unlimited;
    unlimited.write(data.data(), 300000);
    unlimited.write(data.data(), 40000);
    EXPECT_GE(unlimited.capacity(), 2 * first);
}

// Gives each test a data root of its own. The process id in the name keeps test programs running
// side by side apart, and TearDown resets the root so that later tests do not inherit a deleted
// directory.
class FileBackedStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = std::filesystem::temp_directory_path() / ("tapestry-fbs-" + std::to_string(getpid()));
        setDataRoot(m_root.string());
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_root);
        setDataRoot("");
    }
    std::filesystem::path m_root;
};

TEST_F(FileBackedStreamTest, WritesReadsAndKeepsPositionsInRange)
{
    FileBackedStream stream(0);
    EXPECT_TRUE(stream.isEmpty());
    std::vector<unsigned char> data = pattern(300000, 3);
    ASSERT_TRUE(stream.write(data.data(), static_cast<uint32_t>(data.size())));
    EXPECT_EQ(stream.writePosition(), 300000);
    EXPECT_FALSE(stream.isEmpty());

    std::vector<unsigned char> out(1000);
    stream.read(out.data(), 1000, true);
    EXPECT_EQ(stream.readPosition(), 0);
    stream.read(out.data(), 1000, false);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
    EXPECT_EQ(stream.readPosition(), 1000);

    // One past the write position is out of range. The call is ignored, not clamped: the position
    // stays at 1000.
    stream.setReadPosition(300001);
    EXPECT_EQ(stream.readPosition(), 1000);
    stream.setReadPosition(299000);
    EXPECT_EQ(stream.bytesAvailable(), 1000u);
    // Skipping does clamp: with 1000 bytes left, a skip of 5000 succeeds and stops at the write
    // position. The memory stream refuses the same request.
    EXPECT_TRUE(stream.skip(5000));
    EXPECT_EQ(stream.readPosition(), 300000);
    EXPECT_TRUE(stream.isEmpty());

    // Both positions return to zero, so the read below finds "abc" and not the old pattern.
    stream.reset();
    EXPECT_EQ(stream.writePosition(), 0);
    EXPECT_TRUE(stream.write("abc", 3));
    stream.read(out.data(), 3, false);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "abc");

    // A limit of 0 is not kept as given; it reads back as -1.
    stream.setLimit(0);
    EXPECT_EQ(stream.limit(), -1);
}

// A socket whose peer takes at most a set number of bytes per write.
class LimitedWriteSocket final : public NetworkSocket {
public:
    explicit LimitedWriteSocket(ASyncManager* registry)
        : NetworkSocket(nullptr, registry)
    {
    }
    bool connectToHost(const char*, int32_t) override { return true; }
    bool connectToAddress(const SocketAddress&, const char*, int32_t) override { return true; }
    void onConnect(bool failed) override { events.push_back(failed ? "connect-failed" : "connect"); }
    void onClose() override { events.push_back("close"); }
    void onOutputProgress(uint32_t pending, uint32_t total) override
    {
        events.push_back("progress " + std::to_string(pending) + " " + std::to_string(total));
    }
    void onDataReceived(int32_t, const unsigned char*, int32_t) override { }
    const LumenString& host() const override { return m_host; }
    int32_t port() const override { return 0; }
    const SocketAddress& address() const override { return m_address; }
    // Returns how many bytes were taken, which may be fewer than offered or none. The base class
    // has to keep the rest for a later flush.
    int32_t socketWrite(const unsigned char* data, int32_t length) override
    {
        int32_t taken = std::min(length, acceptPerWrite);
        sent.append(reinterpret_cast<const char*>(data), static_cast<size_t>(taken));
        return taken;
    }
    void socketClose() override { events.push_back("socket-close"); }

    // Larger than any write in these tests, so there is no cap until a test sets one.
    int32_t acceptPerWrite = 1 << 30;
    std::string sent;
    std::vector<std::string> events;

private:
    LumenString m_host;
    SocketAddress m_address;
};

TEST(NetworkSocket, BuffersOnlyWhileOpenAndFlushesWhatThePeerTakes)
{
    ASyncManager registry;
    // Never deleted here: the socket is registered with the registry, and the test ends by calling
    // reapFinished on it once the socket is closed.
    auto* socket = new LimitedWriteSocket(&registry);
    // Text written before the socket starts connecting is dropped, not queued, so "lost" never
    // shows up in what is sent.
    socket->writeString("lost");
    EXPECT_TRUE(socket->output().isEmpty());

    socket->setState(NetworkSocket::Connecting, false);
    socket->setState(NetworkSocket::Connected, false);
    socket->writeString("hello ");
    socket->writeBytes("world", 5);
    socket->writeByte('!');
    // Twelve bytes are queued (6 + 5 + 1). One flush does not repeat until the queue is empty: it
    // sends 4 and leaves 8, reported as "progress 8 4".
    socket->acceptPerWrite = 4;
    EXPECT_EQ(socket->flush(), NetworkSocket::Connected);
    EXPECT_EQ(socket->sent, "hell");
    // A peer that takes nothing is no error: the queue is kept and no progress event is added.
    socket->acceptPerWrite = 0;
    socket->flush();
    EXPECT_EQ(socket->sent, "hell");
    socket->acceptPerWrite = 100;
    socket->flush();
    EXPECT_EQ(socket->sent, "hello world!");
    EXPECT_EQ(socket->sentCount(), 12u);
    // The second number is the running total, 12, not the 8 bytes of the last flush.
    EXPECT_EQ(socket->events, (std::vector<std::string> { "connect", "progress 8 4", "progress 0 12" }));

    socket->events.clear();
    // With true as second argument onClose is not called, though the socket itself is still
    // closed. The next test passes false and gets "close" first.
    socket->setState(NetworkSocket::Closed, true);
    EXPECT_EQ(socket->events, (std::vector<std::string> { "socket-close" }));
    EXPECT_TRUE(socket->isCancelled());
    registry.reapFinished(nullptr);
}

TEST(NetworkSocket, ClosingWhileConnectingReportsAFailedConnect)
{
    ASyncManager registry;
    auto* socket = new LimitedWriteSocket(&registry);
    socket->setState(NetworkSocket::Resolving, false);
    // The flag does not silence a failed connect: a socket that never reached Connected still
    // reports it, before it is closed.
    socket->setState(NetworkSocket::Closed, true);
    EXPECT_EQ(socket->events, (std::vector<std::string> { "connect-failed", "socket-close" }));

    auto* connected = new LimitedWriteSocket(&registry);
    connected->setState(NetworkSocket::Connected, false);
    connected->setState(NetworkSocket::Closed, false);
    EXPECT_EQ(connected->events, (std::vector<std::string> { "connect", "close", "socket-close" }));
    registry.reapFinished(nullptr);
}

} // namespace
} // namespace tapestry
