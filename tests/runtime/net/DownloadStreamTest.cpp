// File downloads: the bytes reach the owner's sink as they arrive, the owner hears "open", the
// progress and the end; bytes wait in memory while a permission for a redirect is pending, and a
// denial drops what was written.

#include "runtime/net/DownloadStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// A test owner whose sink is a byte vector; its notifications go to one journal.
class TestOwner final : public DownloadOwner {
public:
    // Appends to the owner's vector and keeps no bytes itself, so they can still be checked after
    // the sink has been handed back and destroyed.
    class Sink final : public DownloadSink {
    public:
        explicit Sink(TestOwner& owner)
            : m_owner(owner)
        {
        }
        bool write(const uint8_t* bytes, int32_t length) override
        {
            if (m_owner.failWrites)
                return false;
            m_owner.file.insert(m_owner.file.end(), bytes, bytes + length);
            return true;
        }

    private:
        TestOwner& m_owner;
    };

    void notify(int32_t kind, int32_t code) override
    {
        // A code of 0 is left out: kind 3 alone reads "notify 3", kind 4 with code -7 reads
        // "notify 4 -7".
        journal.push_back("notify " + std::to_string(kind) + (code ? " " + std::to_string(code) : ""));
    }
    void progress(int64_t written, int64_t expected) override
    {
        journal.push_back("progress " + std::to_string(written) + "/" + std::to_string(expected));
    }
    std::unique_ptr<DownloadSink> openSink() override
    {
        journal.push_back("sink opened");
        return std::make_unique<Sink>(*this);
    }
    // Takes the sink over, so it is destroyed whatever the result. False tells the client that the
    // file could not be completed.
    bool finishSink(std::unique_ptr<DownloadSink>) override
    {
        journal.push_back("sink finished");
        return !failFinish;
    }
    // Clearing the file stands for throwing the partial download away; finishSink() leaves the
    // bytes in place.
    void releaseSink(std::unique_ptr<DownloadSink>) override
    {
        journal.push_back("sink released");
        file.clear();
    }
    bool requestPermission(const std::string& url) override
    {
        // False means there is nobody to ask, so no answer will follow and the client must not
        // wait for one.
        if (!hasContext)
            return false;
        journal.push_back("permission " + url);
        return true;
    }
    bool isShuttingDown() const override { return shuttingDown; }

    std::vector<std::string> journal;
    std::vector<uint8_t> file;
    bool failWrites = false;
    bool failFinish = false;
    bool hasContext = true;
    bool shuttingDown = false;
};

std::vector<uint8_t> bytes(size_t count, uint8_t value = 1) { return std::vector<uint8_t>(count, value); }

TEST(DownloadStreams, BytesGoToTheSinkAndTheOwnerHearsHowItEnded)
{
    struct Case {
        const char* name;
        std::vector<size_t> blocks;
        bool failWrites;
        bool failFinish;
        bool transferFails;
        std::vector<std::string> journal;
    };
    // The expected length is 15 in each case and caps nothing: a block of 20 is written whole and
    // reported as 20/15. In the first case 5 bytes are too few for a progress report, and the next
    // block brings the total to 15. The sink is opened for the first data, or at the end when
    // there was none. A failed write, finish or transfer is reported as kind 4 with code -7.
    const Case cases[] = {
        { "progress only from 12 bytes", { 5, 10 }, false, false, false,
            { "notify 3", "sink opened", "progress 15/15", "sink finished", "notify 5" } },
        { "an empty download still makes its file", {}, false, false, false,
            { "notify 3", "sink opened", "sink finished", "notify 5" } },
        { "a failed write is reported once", { 20, 20 }, true, false, false,
            { "notify 3", "sink opened", "notify 4 -7" } },
        { "a file that cannot be finished", { 20 }, false, true, false,
            { "notify 3", "sink opened", "progress 20/15", "sink finished", "notify 4 -7" } },
        { "a failed transfer", { 20 }, false, false, true,
            { "notify 3", "sink opened", "progress 20/15", "notify 4 -7" } },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        TestOwner owner;
        owner.failWrites = each.failWrites;
        owner.failFinish = each.failFinish;
        DownloadStreamClient client(owner, "http://a.example/file.zip");
        EXPECT_TRUE(client.opened());
        client.expectedLength(15);
        client.expectedLength(99); // only the first length counts
        // After a failed write the second block and complete() still arrive, and neither may add
        // to the journal.
        for (size_t size : each.blocks) {
            std::vector<uint8_t> block = bytes(size);
            client.data(block.data(), static_cast<int32_t>(size));
        }
        if (each.transferFails)
            client.failed();
        else
            client.complete();
        EXPECT_TRUE(client.hasEnded());
        EXPECT_EQ(owner.journal, each.journal);
        // Nothing is reported after the end.
        client.failed();
        client.complete();
        EXPECT_EQ(owner.journal, each.journal);
    }

    // A player shutting down hears nothing of a failed transfer.
    TestOwner owner;
    // opened() is not called here, so only a report from failed() could put a line in the journal.
    owner.shuttingDown = true;
    DownloadStreamClient client(owner, "http://a.example/file.zip");
    client.failed();
    EXPECT_TRUE(owner.journal.empty());
}

TEST(DownloadStreams, ARedirectHoldsTheBytesUntilItsPermissionIsAnswered)
{
    {
        // Allowed after the transfer ended: the held bytes are written, then the download completes.
        TestOwner owner;
        DownloadStreamClient client(owner, "http://a.example/file.zip?v=2");
        client.opened();
        client.expectedLength(100000);
        EXPECT_TRUE(client.urlChanged("http://b.example/file.zip"));
        // The query of the first address is carried over to the redirect, and the permission is
        // asked for the joined address.
        EXPECT_EQ(client.url(), "http://b.example/file.zip?v=2");
        EXPECT_TRUE(client.isPermissionPending());
        std::vector<uint8_t> block = bytes(60000, 7);
        client.data(block.data(), 60000);
        EXPECT_EQ(client.heldCapacity(), 65536u);
        // 60,000 + 40,000 bytes no longer fit, and one step to 81,920 is not enough, so the buffer
        // grows twice.
        client.data(block.data(), 40000);
        // 65,536 grows by a quarter until 100,000 bytes fit.
        EXPECT_EQ(client.heldCapacity(), 102400u);
        // While the answer is pending the end is only remembered: finishing now would close the
        // file before the held bytes are written.
        client.complete();
        EXPECT_FALSE(client.hasEnded());
        EXPECT_TRUE(owner.file.empty());
        // The answer triggers what was put off, in order: the sink is opened, the held bytes go
        // out with a single progress report, and the remembered end finishes the file.
        client.permissionAnswer(true);
        EXPECT_EQ(owner.file.size(), 100000u);
        EXPECT_EQ(owner.journal,
            (std::vector<std::string> { "notify 3", "permission http://b.example/file.zip?v=2", "sink opened",
                "progress 100000/100000", "sink finished", "notify 5" }));
        EXPECT_TRUE(client.hasEnded());
    }
    {
        // Denied: the sink and what it holds are dropped and the owner hears -6.
        TestOwner owner;
        DownloadStreamClient client(owner, "http://a.example/file.zip");
        std::vector<uint8_t> block = bytes(20);
        // Neither opened() nor expectedLength() was called, so the journal has no "notify 3" and
        // the unknown length shows as -1.
        client.data(block.data(), 20);
        client.urlChanged("http://b.example/file.zip");
        // These bytes are held, not written, so no second progress line appears and the denial
        // discards them.
        client.data(block.data(), 20);
        client.permissionAnswer(false);
        EXPECT_EQ(owner.journal,
            (std::vector<std::string> { "sink opened", "progress 20/-1", "permission http://b.example/file.zip",
                "sink released", "notify 4 -6" }));
        EXPECT_TRUE(owner.file.empty());
        EXPECT_TRUE(client.hasEnded());
    }
    {
        // Without a security context of the owner nothing waits.
        TestOwner owner;
        // requestPermission() now returns false, so the redirect goes ahead at once and the block
        // below reaches the sink without being held.
        owner.hasContext = false;
        DownloadStreamClient client(owner, "http://a.example/file.zip");
        client.urlChanged("http://b.example/file.zip");
        EXPECT_FALSE(client.isPermissionPending());
        std::vector<uint8_t> block = bytes(20);
        client.data(block.data(), 20);
        EXPECT_EQ(owner.file.size(), 20u);
    }
}

} // namespace
} // namespace tapestry
