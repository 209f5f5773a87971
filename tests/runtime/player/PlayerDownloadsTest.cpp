// File downloads of the player: each URL a download is reported at needs the owner's permission from
// the player's policy files (the bytes wait in memory meanwhile); a denial drops the file. Writes are
// recorded in an attached telemetry session.
#include "runtime/net/LocalURLStreamProvider.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerDownloadOwner.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// An owner whose file is a byte vector; its notifications go to a journal.
class VectorDownloadOwner final : public PlayerDownloadOwner {
public:
    using PlayerDownloadOwner::PlayerDownloadOwner;
    class Sink final : public DownloadSink {
    public:
        explicit Sink(std::vector<uint8_t>& file)
            : m_file(file)
        {
        }
        bool write(const uint8_t* bytes, int32_t length) override
        {
            m_file.insert(m_file.end(), bytes, bytes + length);
            return true;
        }

    private:
        std::vector<uint8_t>& m_file;
    };
    void notify(int32_t kind, int32_t code) override
    {
        journal.push_back("notify " + std::to_string(kind) + (code ? " " + std::to_string(code) : ""));
    }
    void progress(int64_t written, int64_t expected) override
    {
        journal.push_back("progress " + std::to_string(written) + "/" + std::to_string(expected));
    }
    std::unique_ptr<DownloadSink> openSink() override { return std::make_unique<Sink>(file); }
    bool finishSink(std::unique_ptr<DownloadSink>) override { return true; }
    void releaseSink(std::unique_ptr<DownloadSink>) override
    {
        journal.push_back("sink released");
        file.clear();
    }

    std::vector<std::string> journal;
    std::vector<uint8_t> file;
};

// A telemetry session that writes each span's label and value.
class DownloadSpanJournal final : public TelemetrySink {
public:
    uint64_t currentTime() override { return ++now; }
    void reportSpan(const char* label, uint64_t, bool, int) override { lines.push_back(label); }
    void reportSpanValue(const char* label, uint64_t, int32_t value, bool, int) override
    {
        lines.push_back(std::string(label) + " " + std::to_string(value));
    }
    uint64_t now = 0;
    std::vector<std::string> lines;
};

class PlayerDownloads : public ::testing::Test {
protected:
    PlayerDownloads()
    {
        SecurityContextTable::Request request;
        request.version = 10;
        request.usesBytecodeVm = true;
        request.requestedKind = 1;
        context = player.securityContexts().findOrCreate("http://a.example/main.swf", request);
        const std::string policy
            = "<cross-domain-policy><allow-access-from domain=\"a.example\"/></cross-domain-policy>";
        InMemoryUrls::put(kPolicy, std::vector<uint8_t>(policy.begin(), policy.end()));
        for (const char* url : kFiles)
            InMemoryUrls::put(url, std::vector<uint8_t>(20, 5));
    }
    ~PlayerDownloads() override
    {
        InMemoryUrls::remove(kPolicy);
        for (const char* url : kFiles)
            InMemoryUrls::remove(url);
    }
    // Downloads the URL for the owner until it ended (the client lives as long as the owner).
    void download(VectorDownloadOwner& owner, const char* url, uint32_t loadFlags = 0)
    {
        auto client = std::make_unique<DownloadStreamClient>(owner, url);
        owner.setClient(client.get());
        client->setLoadFlags(loadFlags);
        URLStreamTransfer* transfer = createURLStreamTransfer(&player, client.get());
        client->setTransfer(transfer);
        URLStreamRequest request;
        request.url = url;
        ASSERT_TRUE(transfer->queueOpen(request));
        for (int round = 0; round < 100 && !client->hasEnded(); ++round) {
            player.policyFiles().service();
            player.drainAsyncMessages(1000);
        }
        EXPECT_TRUE(client->hasEnded());
        owner.setClient(nullptr);
    }

    static constexpr char kPolicy[] = "http://b.example/crossdomain.xml";
    static constexpr const char* kFiles[]
        = { "http://a.example/f.bin", "http://b.example/f.bin", "http://c.example/f.bin" };
    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    test::TestPlayer player { &registry };
    SecurityContext* context = nullptr;
};

TEST_F(PlayerDownloads, EachUrlNeedsTheOwnersPermissionFromThePolicyFilesBeforeItsBytesAreWritten)
{
    struct Case {
        const char* url;
        std::vector<std::string> journal;
        size_t written;
    };
    const Case cases[] = {
        // The owner's own site, and a site whose policy file lets it in: the bytes held meanwhile are
        // written once it is granted.
        { "http://a.example/f.bin", { "notify 3", "progress 20/20", "notify 5" }, 20 },
        { "http://b.example/f.bin", { "notify 3", "progress 20/20", "notify 5" }, 20 },
        // No policy file speaks for c.example: nothing is written.
        { "http://c.example/f.bin", { "notify 3", "notify 4 -6" }, 0 },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.url);
        VectorDownloadOwner owner(&player, context);
        download(owner, each.url);
        EXPECT_EQ(owner.journal, each.journal);
        EXPECT_EQ(owner.file.size(), each.written);
    }
    // Without a security context nothing is asked and the download goes on.
    VectorDownloadOwner anonymous(&player, nullptr);
    download(anonymous, "http://c.example/f.bin");
    EXPECT_EQ(anonymous.journal, (std::vector<std::string> { "notify 3", "progress 20/20", "notify 5" }));
}

TEST_F(PlayerDownloads, EachWriteIsASpanOfAnAttachedTelemetrySessionWithTheLoadFlags)
{
    DownloadSpanJournal sink;
    sink.enabled = 1;
    player.setTelemetry(&sink);
    VectorDownloadOwner owner(&player, context);
    download(owner, "http://a.example/f.bin", 0x40);
    player.setTelemetry(nullptr);
    EXPECT_EQ(std::count(sink.lines.begin(), sink.lines.end(), ".network.loader.download 64"), 1);
}

} // namespace
} // namespace tapestry
