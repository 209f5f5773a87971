/*
 * Drives FileStreamObject through synchronous and asynchronous opens against files in a temporary
 * data root. Synchronous streams buffer their writes, which reach the file on a player drain or on
 * close. Asynchronous streams work in the background and queue events, which a StreamEvents
 * listener receives when the test drains the player, so those tests poll with waitUntil. Results
 * are compared as text from outcome() or unwrapped with succeeded(), and file contents are read
 * back independently of the stream.
 */
#include "runtime/services/FileStreamObject.h"

#include "runtime/services/FileObject.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/services/FileResults.h"
#include "tests/support/QueuePlayer.h"
#include "tests/support/TempDataRoot.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/resource.h>

namespace tapestry {
namespace {

// Gives the kind, id and detail of an error as one string, such as "Argument 2007 file". The kinds
// table is indexed by error.kind(), so its order must follow the values of that enumeration.
template <class Call> std::string outcome(Call call)
{
    auto result = call();
    if (result)
        return "ok";
    const FileError& error = result.error();
    static const char* kinds[] = { "Argument", "IllegalOperation", "Security", "IO", "Range", "EOF" };
    return std::string(kinds[error.kind()]) + " " + std::to_string(error.id())
        + (error.detail().empty() ? "" : " " + error.detail());
}

class FileStreams : public TempDataRootTest {
protected:
    // Every flush of a synchronous stream synchronises the file to storage; on a loaded machine each
    // such wait on the disk can take a second. The streams' files live in memory where the machine
    // has a memory file system: what the suite checks (the bytes in the file, the positions, the
    // events) is the same there.
    FileStreams() { m_inMemory = true; }
    // The order matters: streams are destroyed while the player and registry they were opened with
    // still exist, then the player is shut down and the finished work reaped. The base class
    // cleans up last. Streams local to a test are already gone by now.
    void TearDown() override
    {
        streams.clear();
        registry.shutdownPlayer(&player);
        registry.reapFinished(nullptr);
        TempDataRootTest::TearDown();
    }
    // The fixture keeps the object until the test ends. The returned reference stays valid when
    // the vector grows, since only the unique_ptr moves and not the object.
    FileObject& file(const std::string& relative)
    {
        files.push_back(std::make_unique<FileObject>());
        files.back()->setFileInfo(path(relative), 8, 0);
        return *files.back();
    }
    // A failed open is recorded as a test failure but the stream is still returned, so the calls
    // after it run against a stream that is not open.
    FileStreamObject& open(const std::string& relative, const char* mode)
    {
        streams.push_back(std::make_unique<FileStreamObject>());
        succeeded(streams.back()->open(env, &file(relative), mode));
        return *streams.back();
    }

    // Members are built from top to bottom and destroyed in reverse. The player takes the registry
    // and env takes the addresses of the members above it, so they must stay declared before their
    // users.
    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    QueuePlayer player { registry };
    SandboxPrivilegeHook hook { kFileSandboxApplication };
    FileEnvironment env { &m_fs, &hook, &player, &registry };
    std::vector<std::unique_ptr<FileObject>> files;
    std::vector<std::unique_ptr<FileStreamObject>> streams;
};

TEST_F(FileStreams, ModesDecideCreationTruncationAppendingAndAccess)
{
    writeFile("f", "0123456789");
    FileStreamObject s;
    // Mode names are matched by exact case. The same object is used again after each refusal, so a
    // failed open must leave it ready for another try.
    EXPECT_EQ(outcome([&] { return s.open(env, &file("f"), "READ"); }), "Argument 2004");
    EXPECT_EQ(outcome([&] { return s.open(env, nullptr, "read"); }), "Argument 2007 file");
    FileObject noPath;
    EXPECT_EQ(outcome([&] { return s.open(env, &noPath, "read"); }), "IllegalOperation 2037");
    EXPECT_EQ(outcome([&] { return s.open(env, &file("missing"), "read"); }), "IO 3003");
    // A null mode fails on a missing file just as "read" does.
    EXPECT_EQ(outcome([&] { return s.open(env, &file("missing"), nullptr); }), "IO 3003");
    std::filesystem::create_directories(path("dir"));
    EXPECT_EQ(outcome([&] { return s.open(env, &file("dir"), "update"); }), "IO 3006");

    // "update" keeps the contents and starts at 0, so two bytes replace 01 and the rest stays.
    FileStreamObject& update = open("f", "update");
    EXPECT_EQ(succeeded(update.position()), 0);
    succeeded(update.write("ab", 2));
    succeeded(update.close());
    EXPECT_EQ(readFile("f"), "ab23456789");

    FileStreamObject& append = open("f", "append");
    EXPECT_EQ(succeeded(append.position()), 10);
    EXPECT_EQ(outcome([&] { return append.setPosition(0); }), "IllegalOperation 2037");
    // X is still in the buffer when the file is replaced below, which is why it survives and lands
    // after "short" together with Y.
    succeeded(append.write("X", 1));
    writeFile("f", "short"); // the file changed under the stream: appends still go to its end
    succeeded(append.write("Y", 1));
    succeeded(append.close());
    EXPECT_EQ(readFile("f"), "shortXY");

    // Opening for "write" empties the file at once, before any byte is written.
    FileStreamObject& write = open("f", "write");
    EXPECT_EQ(readFile("f"), "");
    EXPECT_EQ(outcome([&] { return write.readUTF(); }), "IO 2029");
    succeeded(write.close());
    // A closed stream answers with the same error as one used in a direction it was not opened
    // for.
    EXPECT_EQ(outcome([&] { return write.write("a", 1); }), "IO 2029");
    EXPECT_EQ(outcome([&] { return write.position(); }), "IO 2029");
    FileStreamObject& read = open("f", "read");
    EXPECT_EQ(outcome([&] { return read.write("a", 1); }), "IO 2029");
    EXPECT_EQ(outcome([&] { return read.truncate(); }), "IO 2029");

    // Writing into the application folder from application code is refused before anything opens.
    files.push_back(std::make_unique<FileObject>());
    files.back()->setFileInfo(path("app.bin"), 64, 0);
    EXPECT_EQ(outcome([&] { return s.open(env, files.back().get(), "write"); }), "Security 0 fileWriteResource");
    EXPECT_FALSE(std::filesystem::exists(path("app.bin")));
    // Reading the same file passes the security check and fails only because the file does not
    // exist.
    EXPECT_EQ(outcome([&] { return s.open(env, files.back().get(), "read"); }), "IO 3003");
}

TEST_F(FileStreams, WrittenStringsReadBackAfterReopening)
{
    // The texts cover no bytes at all, characters of more than one byte in UTF-8, and a string
    // longer than one 4 KB window.
    const std::string texts[] = { "", "héllo wörld", std::string(5000, 'z') };
    for (bool little : { false, true }) {
        FileStreamObject& out = open("s.dat", "write");
        if (little)
            succeeded(out.setEndian("littleEndian"));
        succeeded(out.write("head", 4));
        for (const std::string& text : texts)
            succeeded(out.writeUTF(text));
        succeeded(out.close());

        FileStreamObject& in = open("s.dat", "read");
        // The reader must use the writer's byte order, or the length in front of each string would
        // be read with its two bytes swapped.
        if (little)
            succeeded(in.setEndian("littleEndian"));
        char head[4];
        succeeded(in.read(head, 4));
        for (const std::string& text : texts)
            EXPECT_EQ(succeeded(in.readUTF()), text);
        EXPECT_EQ(succeeded(in.checkedBytesAvailable()), 0u);
        EXPECT_EQ(outcome([&] { return in.readUTF(); }), "EOF 2030");
    }
    FileStreamObject& big = open("big", "write");
    // The length is stored in two bytes, so 65535 is the largest it can hold and 65536 is one too
    // many.
    EXPECT_EQ(outcome([&] { return big.writeUTF(std::string(65536, 'a')); }), "Range 2006");

    // A string cut short by the end of the file consumes nothing.
    writeFile("cut",
        std::string("\x00\x05"
                    "abc",
            5));
    // The prefix announces 5 bytes and only 3 follow. The position goes back to 0, so the two
    // length bytes are not consumed either.
    FileStreamObject& cut = open("cut", "read");
    EXPECT_EQ(outcome([&] { return cut.readUTF(); }), "EOF 2030");
    EXPECT_EQ(succeeded(cut.position()), 0);
    char three[4];
    // Asking for 6 bytes when 5 are left fails as a whole, and all 5 remain available.
    EXPECT_EQ(outcome([&] { return cut.read(three, 6); }), "EOF 2030");
    EXPECT_EQ(succeeded(cut.checkedBytesAvailable()), 5u);
}

TEST_F(FileStreams, BufferedWritesReachTheFileOnTheNextMessageDrain)
{
    FileStreamObject& out = open("ten", "write");
    // The position counts buffered bytes, so it is already 10 while the file is still empty.
    succeeded(out.write("0123456789", 10));
    EXPECT_EQ(succeeded(out.position()), 10);
    EXPECT_EQ(readFile("ten"), "");
    player.drain();
    EXPECT_EQ(readFile("ten"), "0123456789");
    succeeded(out.write("ab", 2));
    // Close writes the remaining bytes itself and does not wait for a drain.
    succeeded(out.close());
    EXPECT_EQ(readFile("ten"), "0123456789ab");
    player.drain(); // the flush of a closed stream is dropped
}

// A full disk under a posted flush: nobody is there to hear of it then, so close reports it.
TEST_F(FileStreams, APostedFlushThatFailsIsReportedByClose)
{
    struct rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error that the stream can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    FileStreamObject& out = open("full", "write");
    // These 1000 bytes stay in the buffer until the drain, by which time the limit of 100 is in
    // force.
    succeeded(out.write(std::string(1000, 'x').data(), 1000));
    struct rlimit limited = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards without
    // privileges.
    limited.rlim_cur = 100;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    player.drain();
    // The outcome is kept and checked later, because the limit and the signal handler apply to the
    // whole process and must be restored before anything else writes.
    std::string closing = outcome([&] { return out.close(); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(closing.rfind("IO ", 0), 0u) << closing;
}

// Random writes, reads and seeks across the 4 KB windows, checked against a plain string.
TEST_F(FileStreams, TheWindowKeepsTheFileEqualToAModel)
{
    std::string model;
    FileStreamObject& s = open("model", "update");
    // The fixed seed repeats the same sequence on each run, so the step number in a failure
    // message can be reproduced.
    std::mt19937 random(7);
    // The sizes sit just below, at and above one window, and 9000 spans more than two.
    const uint32_t sizes[] = { 1, 2, 100, 4095, 4096, 4097, 9000 };
    uint64_t position = 0;
    for (int step = 0; step < 400; ++step) {
        uint32_t size = sizes[random() % 7];
        switch (random() % 3) {
        case 0: {
            std::string bytes(size, '\0');
            for (char& c : bytes)
                c = static_cast<char>('a' + random() % 26);
            succeeded(s.write(bytes.data(), size));
            // The model grows only when the write passes its end: with 100 bytes and 100 more
            // written at 50 it becomes 150, while a write inside it keeps the tail.
            if (model.size() < position + size)
                model.resize(position + size);
            model.replace(position, size, bytes);
            position += size;
            break;
        }
        case 1: {
            // The position never exceeds the model's size, so this cannot wrap. Reads are cut to
            // what is left, which also tries reads of zero bytes at the end.
            uint64_t left = model.size() - position;
            uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(size, left));
            std::string got(take, '\0');
            succeeded(s.read(got.data(), take));
            ASSERT_EQ(got, model.substr(position, take)) << "step " << step;
            position += take;
            break;
        }
        default:
            // The modulus is one more than the size so that a seek can land exactly at the end.
            position = model.empty() ? 0 : random() % (model.size() + 1);
            succeeded(s.setPosition(static_cast<double>(position)));
            break;
        }
        ASSERT_EQ(succeeded(s.position()), static_cast<double>(position));
        ASSERT_EQ(succeeded(s.checkedBytesAvailable()), model.size() - position);
        // Draining now and then lets posted flushes run between operations, so the window is also
        // tested just after it has been written out.
        if (step % 50 == 0)
            player.drain();
    }
    // Truncation cuts at the current position, so the file must end up with 100 bytes.
    succeeded(s.setPosition(100));
    succeeded(s.truncate());
    model.resize(100);
    succeeded(s.close());
    EXPECT_EQ(readFile("model"), model);
}

TEST_F(FileStreams, NumbersForPositionAndReadAheadAndTheEncodingsAreChecked)
{
    writeFile("f", "abc");
    FileStreamObject& s = open("f", "read");
    EXPECT_EQ(s.readAhead(), INFINITY);
    for (double bad : { -1.0, -double(INFINITY), double(NAN) }) {
        EXPECT_EQ(outcome([&] { return s.setReadAhead(bad); }), "Range 2006");
        EXPECT_EQ(outcome([&] { return s.setPosition(bad); }), "Range 2006");
    }
    // Fractions are dropped, so 10.7 becomes 10, and a value too large for an integer counts as
    // unlimited.
    succeeded(s.setReadAhead(10.7));
    EXPECT_EQ(s.readAhead(), 10);
    succeeded(s.setReadAhead(1e30));
    EXPECT_EQ(s.readAhead(), INFINITY);
    succeeded(s.setPosition(1.9));
    EXPECT_EQ(succeeded(s.position()), 1);
    // An infinite position is clamped to the largest unsigned 64-bit value. With only 3 bytes in
    // the file, the available count must then be 0 and not a wrapped difference.
    succeeded(s.setPosition(INFINITY));
    EXPECT_EQ(succeeded(s.position()), 18446744073709551615.0);
    EXPECT_EQ(succeeded(s.checkedBytesAvailable()), 0u);

    EXPECT_STREQ(s.endian(), "bigEndian");
    // The detail differs between the two refusals: an unknown name reports "type", a null one
    // "endian".
    EXPECT_EQ(outcome([&] { return s.setEndian("middle"); }), "Argument 2008 type");
    EXPECT_EQ(outcome([&] { return s.setEndian(nullptr); }), "Argument 2007 endian");
    EXPECT_EQ(outcome([&] { return s.setObjectEncoding(1); }), "Argument 2008 objectEncoding");
    succeeded(s.setObjectEncoding(0));
    EXPECT_EQ(s.objectEncoding(), 0u);
}

// Records events as text in order of arrival, so a test can compare the whole sequence. The
// doubles are cast to integers to print without decimals, as in "progress 5/5".
struct StreamEvents final : FileStreamEventListener {
    void onIOError(int32_t id) override { events.push_back("ioError " + std::to_string(id)); }
    void onProgress(double loaded, double total) override
    {
        events.push_back("progress " + std::to_string(int64_t(loaded)) + "/" + std::to_string(int64_t(total)));
    }
    void onOutputProgress(double pending, double total) override
    {
        events.push_back("outputProgress " + std::to_string(int64_t(pending)) + "/" + std::to_string(int64_t(total)));
    }
    void onComplete() override { events.push_back("complete"); }
    void onClose() override { events.push_back("close"); }
    bool has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    std::vector<std::string> events;
};

TEST_F(FileStreams, AnAsynchronousOpenReportsFailuresAsEvents)
{
    StreamEvents events;
    FileStreamObject s;
    // The open itself succeeds even though the file is missing; the failure arrives as an event
    // once the player is drained.
    EXPECT_EQ(outcome([&] { return s.openAsync(env, &file("missing"), "read", &events); }), "ok");
    ASSERT_TRUE(waitUntil([&] {
        player.drain();
        return !events.events.empty();
    }));
    EXPECT_EQ(events.events, std::vector<std::string> { "ioError 3003" });
    // The ended stream is reaped; the object no longer holds it.
    ASSERT_TRUE(waitUntil([&] {
        // The worker ends in its own time, so reaping is repeated until the registry no longer
        // finds the last id it gave out.
        registry.reapFinished(nullptr);
        return registry.lastId() && !findCancelledNetworkASync(registry, registry.lastId());
    }));
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(outcome([&] { return s.position(); }), "IO 2029");
    // Closing a stream that has already ended is not an error.
    succeeded(s.close());
    // A bad mode is refused by the call itself, even for an asynchronous open.
    EXPECT_EQ(outcome([&] { return s.openAsync(env, &file("x"), "READ", &events); }), "Argument 2004");
}

TEST_F(FileStreams, AnAsynchronousReadGivesProgressThenCompleteAndCloseAfterClose)
{
    writeFile("short", "hello");
    StreamEvents events;
    FileStreamObject s;
    succeeded(s.openAsync(env, &file("short"), "read", &events));
    ASSERT_TRUE(waitUntil([&] {
        player.drain();
        return events.has("complete");
    }));
    // Five bytes fit in one chunk, so there is a single progress event. The exact comparison also
    // shows that no close event comes before close is called.
    EXPECT_EQ(events.events, (std::vector<std::string> { "progress 5/5", "complete" }));
    EXPECT_EQ(succeeded(s.checkedBytesAvailable()), 5u);
    char bytes[5];
    // The data stays readable after "complete", and reading past it gives the end-of-file error as
    // on a synchronous stream.
    succeeded(s.read(bytes, 5));
    EXPECT_EQ(std::string(bytes, 5), "hello");
    EXPECT_EQ(outcome([&] { return s.read(bytes, 1); }), "EOF 2030");
    succeeded(s.close());
    ASSERT_TRUE(waitUntil([&] {
        player.drain();
        return events.has("close");
    }));
    EXPECT_EQ(events.events.back(), "close");
}

TEST_F(FileStreams, AsynchronousReadingIsHeldByReadAheadAndByTheEventThrottle)
{
    writeFile("big", std::string(1 << 20, 'b'));
    StreamEvents events;
    FileStreamObject held;
    succeeded(held.openAsync(env, &file("big"), "read", &events));
    // Undelivered progress: one chunk raises it, three more are allowed, the fifth waits.
    ASSERT_TRUE(waitUntil([&] { return succeeded(held.checkedBytesAvailable()) >= 5 * 8192; }));
    // The pause gives the worker time to go too far: the wait above proves at least five chunks of
    // 8192, the check below that it stopped at exactly 40960 bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(succeeded(held.checkedBytesAvailable()), 5u * 8192);
    // Delivering the queued progress lifts the hold, so reading goes on.
    player.drain();
    ASSERT_TRUE(waitUntil([&] { return succeeded(held.checkedBytesAvailable()) > 5 * 8192; }));

    FileStreamObject bounded;
    // Whole chunks are read while the unread amount is below the limit: 8192 is under 10000, so a
    // second chunk is taken, and 16384 stops the reading.
    succeeded(bounded.setReadAhead(10000));
    StreamEvents quiet;
    succeeded(bounded.openAsync(env, &file("big"), "read", &quiet));
    // Regular drains keep the event throttle from acting, so the read-ahead limit alone holds this
    // stream.
    for (int i = 0; i < 20; ++i) {
        player.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(succeeded(bounded.checkedBytesAvailable()), 2u * 8192);
    std::vector<char> sink(16384);
    // Taking both chunks empties the buffer, and the worker refills it to the same two chunks.
    succeeded(bounded.read(sink.data(), 16384));
    ASSERT_TRUE(waitUntil([&] {
        player.drain();
        return succeeded(bounded.checkedBytesAvailable()) == 2u * 8192;
    }));
    EXPECT_EQ(succeeded(bounded.position()), 16384);

    // A stream let go while its worker waits for the player ends its worker: no event can come any
    // more, so nothing would end that wait before the shutdown's last two seconds.
    auto dropped = std::make_unique<FileStreamObject>();
    StreamEvents unheard;
    succeeded(dropped->openAsync(env, &file("big"), "read", &unheard));
    ASSERT_TRUE(waitUntil([&] { return succeeded(dropped->checkedBytesAvailable()) >= 5 * 8192; }));
    // Reaps what has finished, then counts the work still registered for this player. The count is
    // compared with its earlier value and not with zero, since the other streams of this test are
    // still open.
    auto remaining = [&] {
        registry.reapFinished(&player);
        int32_t count = 0;
        ASyncManager::PlayerIteration walk(registry, &player);
        while (walk.nextForPlayer())
            ++count;
        return count;
    };
    int32_t before = remaining();
    dropped.reset();
    ASSERT_TRUE(waitUntil([&] { return remaining() < before; })) << "the dropped stream's worker ended";
}

TEST_F(FileStreams, AsynchronousWritesDrainAndReportOutputProgress)
{
    StreamEvents events;
    FileStreamObject s;
    // The test does not create the folder "out" itself; opening for writing has to.
    succeeded(s.openAsync(env, &file("out/w.bin"), "write", &events));
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        std::string piece(5000, static_cast<char>('a' + i % 26));
        succeeded(s.write(piece.data(), static_cast<uint32_t>(piece.size())));
        expected += piece;
    }
    // Seeking back while earlier writes may still be pending must not disturb their order: the two
    // bytes have to land on top of the first piece.
    succeeded(s.setPosition(10));
    succeeded(s.write("XY", 2));
    expected.replace(10, 2, "XY");
    // Close is called without waiting for the data. The close event must come only after all of it
    // is in the file.
    succeeded(s.close());
    ASSERT_TRUE(waitUntil([&] {
        player.drain();
        return events.has("close");
    }));
    EXPECT_EQ(readFile("out/w.bin"), expected);
    ASSERT_GE(events.events.size(), 2u);
    // The total counts bytes written, not the file's length: 40 pieces of 5000 plus the 2
    // overwritten bytes make 200002, while the file has 200000. Nothing is pending in the last
    // report before close.
    EXPECT_EQ(events.events[events.events.size() - 2], "outputProgress 0/200002");
    for (const std::string& event : events.events)
        EXPECT_TRUE(event.rfind("outputProgress", 0) == 0 || event == "close") << event;
}

} // namespace
} // namespace tapestry
