// The in-process provider of local and in-memory URLs: its reports arrive in the order of a
// transfer (a small file's within open, a large file's from the reader thread, in-memory URLs' as
// messages); a cancelled transfer reports nothing more; paths never leave the application folder and
// only regular files are read.

#include "runtime/net/LocalURLStreamProvider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tapestry {
namespace {

// A player whose queue the test drains.
class QueuePlayer : public ASyncPlayer {
public:
    explicit QueuePlayer(ASyncManager& registry)
        : m_registry(registry)
    {
    }
    ~QueuePlayer() { drain(); }
    // The reader thread posts too.
    void enqueueAsyncMessage(NetworkASyncMessageImpl* message) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.push_back(message);
    }
    void dropAsyncMessagesOfClosingPlayer() override { }
    int32_t getTimerMillis() override { return 0; }
    bool isClosing() override { return false; }
    int32_t contentVersion() override { return version; }
    std::string applicationFolder() override { return appFolder; }
    int32_t version = kLatestContentVersion;
    std::string appFolder;
    // Runs the queued messages whose targets live, in order, and disposes them all.
    void drain()
    {
        for (;;) {
            NetworkASyncMessageImpl* message = nullptr;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_queue.empty())
                    return;
                message = m_queue.front();
                m_queue.erase(m_queue.begin());
            }
            if (NetworkASync* target = findNetworkASync(m_registry, message->targetId))
                message->run(target);
            message->dispose();
        }
    }

private:
    ASyncManager& m_registry;
    std::mutex m_lock;
    std::vector<NetworkASyncMessageImpl*> m_queue;
};

// Records what a transfer reports.
class Recorder : public URLStreamCallback {
public:
    bool opened() override
    {
        journal.push_back("open");
        return keepOpen;
    }
    void responseHeaders(const HttpHeaders&, int32_t status) override
    {
        journal.push_back("headers " + std::to_string(status));
    }
    void expectedLength(int32_t length) override { journal.push_back("length " + std::to_string(length)); }
    bool urlChanged(const char* url) override
    {
        journal.push_back(std::string("url ") + url);
        return keepUrl;
    }
    void data(const uint8_t* bytes, int32_t length) override
    {
        journal.push_back("data " + std::to_string(length));
        received.insert(received.end(), bytes, bytes + length);
        if (cancelAfterData)
            transfer->cancel();
    }
    void complete() override
    {
        journal.push_back("complete");
        ended = true;
    }
    void failed() override
    {
        journal.push_back("failed");
        ended = true;
    }

    std::vector<std::string> journal;
    std::vector<uint8_t> received;
    bool keepOpen = true;
    bool keepUrl = true;
    bool cancelAfterData = false;
    bool ended = false;
    URLStreamTransfer* transfer = nullptr;
};

class LocalStreams : public ::testing::Test {
protected:
    LocalStreams()
    {
        folder = std::filesystem::temp_directory_path() / ("tapestry-local-streams-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "app" / "media");
        player.appFolder = (folder / "app").string();
    }
    ~LocalStreams() override
    {
        player.drain();
        registry.cancelAll();
        registry.reapFinished(nullptr);
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path write(const std::filesystem::path& path, size_t size)
    {
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < size; ++i)
            out.put(static_cast<char>(i * 7));
        return path;
    }
    // Opens the URL through a new provider and drains the player's queue until the transfer ends
    // (or, for one that ends without a report, the reader thread is done).
    std::vector<std::string> load(const std::string& url, Recorder& recorder)
    {
        URLStreamTransfer* transfer = createURLStreamTransfer(&player, &recorder);
        recorder.transfer = transfer;
        URLStreamRequest request;
        request.url = url;
        EXPECT_TRUE(transfer->open(request));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do
            player.drain();
        while (!recorder.ended && !transfer->isIdle() && std::chrono::steady_clock::now() < deadline);
        player.drain();
        return recorder.journal;
    }

    ASyncManager registry;
    QueuePlayer player { registry };
    std::filesystem::path folder;
};

TEST_F(LocalStreams, AFileIsReportedOpenedWithItsLengthInBlocksThenComplete)
{
    std::filesystem::path file = write(folder / "big.bin", LocalURLStreamProvider::kBlockSize + 100);
    Recorder recorder;
    const std::string url = "file://" + file.string();
    EXPECT_EQ(load(url, recorder),
        (std::vector<std::string> {
            "url " + url, "open", "length 65636", "data 65536", "data 100", "data 0", "complete" }));
    ASSERT_EQ(recorder.received.size(), 65636u);
    EXPECT_EQ(recorder.received[65535], static_cast<uint8_t>(65535 * 7));
}

TEST_F(LocalStreams, UrlsNameTheirFilesOrFail)
{
    write(folder / "app" / "media" / "a b.png", 10);
    write(folder / "outside.bin", 10);
    InMemoryUrls::put("memory://course/page.xml", { '<', 'p', '/', '>' });
    struct Case {
        std::string url;
        bool served;
        // A file the URL names: the client hears the URL first.
        bool namesFile = true;
    };
    const Case cases[] = {
        { "app:/media/a%20b.png", true },
        { "app:/media/./a b.png?version=2#top", true },
        { "file://localhost" + (folder / "app" / "media" / "a%20b.png").string(), true },
        { "memory://course/page.xml", true },
        // Out of the application folder, plainly or escaped.
        { "app:/../outside.bin", false, false },
        { "app:/media/%2e%2e/%2e%2e/outside.bin", false, false },
        // Another host, a folder, a missing file, a network URL (not built yet).
        { "file://server" + (folder / "outside.bin").string(), false, false },
        { "file://" + folder.string(), false },
        { "file://" + (folder / "missing.bin").string(), false },
        { "http://example.com/page.xml", false, false },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.url);
        Recorder recorder;
        std::vector<std::string> journal = load(each.url, recorder);
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ(journal.back(), each.served ? "complete" : "failed");
        // A file ends with an empty block and names its URL first; an in-memory URL that is no
        // network URL does neither.
        bool inMemory = each.url.rfind("memory:", 0) == 0;
        EXPECT_EQ(journal.size(), each.served ? (inMemory ? 4u : 6u) : each.namesFile ? 2u : 1u);
        if (each.namesFile && !inMemory) {
            EXPECT_EQ(journal[0], "url " + each.url);
        }
    }
    // An in-memory network URL is served as a response: its URL comes after the length.
    InMemoryUrls::put("http://course.example/page.xml", { '<', 'p', '/', '>' });
    Recorder network;
    EXPECT_EQ(load("http://course.example/page.xml", network),
        (std::vector<std::string> { "open", "length 4", "url http://course.example/page.xml", "data 4", "complete" }));
    InMemoryUrls::remove("http://course.example/page.xml");
    InMemoryUrls::remove("memory://course/page.xml");
    Recorder gone;
    EXPECT_EQ(load("memory://course/page.xml", gone), (std::vector<std::string> { "failed" }));
}

TEST_F(LocalStreams, AFifoIsRefusedWithoutWaiting)
{
    std::filesystem::path fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Recorder recorder;
    EXPECT_EQ(load("file://" + fifo.string(), recorder),
        (std::vector<std::string> { "url file://" + fifo.string(), "failed" }));
}

TEST_F(LocalStreams, ACancelledOrRefusedTransferReportsNothingMore)
{
    std::filesystem::path file = write(folder / "two.bin", 2 * LocalURLStreamProvider::kBlockSize);
    const std::string url = "file://" + file.string();
    Recorder cancelling;
    cancelling.cancelAfterData = true;
    EXPECT_EQ(
        load(url, cancelling), (std::vector<std::string> { "url " + url, "open", "length 131072", "data 65536" }));
    Recorder refusing;
    refusing.keepOpen = false;
    EXPECT_EQ(load(url, refusing), (std::vector<std::string> { "url " + url, "open" }));
    // A client that refuses the URL ends the read before the file opens.
    Recorder refusingUrl;
    refusingUrl.keepUrl = false;
    EXPECT_EQ(load(url, refusingUrl), (std::vector<std::string> { "url " + url }));
    // All are finished: the registry lets them go.
    int32_t ids[3] = { cancelling.transfer->id(), refusing.transfer->id(), refusingUrl.transfer->id() };
    registry.reapFinished(nullptr);
    for (int32_t id : ids)
        EXPECT_EQ(findCancelledNetworkASync(registry, id), nullptr);
}

TEST_F(LocalStreams, ContentBeforeVersionSixNamesItsFilesInTheSystemsLegacyCodePage)
{
    // "café" on disk; the URL's escaped byte 0x8E is the system code page's "é".
    write(folder / "caf\xc3\xa9.bin", 3);
    const std::string legacy = "file://" + folder.string() + "/caf%8E.bin";
    const std::string utf8 = "file://" + folder.string() + "/caf%C3%A9.bin";
    struct Case {
        int32_t version;
        const std::string& url;
        const char* end;
    };
    const Case cases[] = {
        { 5, legacy, "complete" },
        { 6, legacy, "failed" },
        { 10, utf8, "complete" },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::to_string(each.version) + " " + each.url);
        player.version = each.version;
        Recorder recorder;
        std::vector<std::string> journal = load(each.url, recorder);
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ(journal.back(), each.end);
    }
    player.version = ASyncPlayer::kLatestContentVersion;
}

} // namespace
} // namespace tapestry
