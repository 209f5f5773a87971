// A file reference's upload through the HTTP client to a server on loopback: the multipart body
// byte for byte (the file's name, the form fields, the file part, the closing "Upload" part), the
// unencoded body, the events the ticks report in order, an error status, and a cancelled transfer.

#include "runtime/net/FileUpload.h"
#include "runtime/net/FileReferenceManager.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/QueuePlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace tapestry {
namespace {

using test::HttpReply;
using test::HttpRequestSeen;
using test::LoopbackHttpServer;

// Writes what the upload's ticks report.
class UploadOwner final : public FileReferenceOwner {
public:
    void onSelect() override { }
    void onCancel() override { }
    void onOpen() override { journal.push_back("open"); }
    void onProgress(double loaded, double total) override
    {
        journal.push_back("progress " + std::to_string(int(loaded)) + "/" + std::to_string(int(total)));
    }
    void onComplete() override { }
    void onIOError(int32_t, const std::string&) override { }
    bool sizeLoadTarget(uint32_t) override { return false; }
    void writeLoadTarget(const uint8_t*, uint32_t) override { }
    void rewindLoadTarget() override { }
    uint32_t readSaveSource(uint8_t*, uint32_t) override { return 0; }
    void onUploadEnded(const UploadResponse& ended, const Status& sent) override
    {
        outcome = ended;
        journal.push_back(std::string(sent ? "ended " : "failed ") + std::to_string(ended.status));
    }

    std::vector<std::string> journal;
    UploadResponse outcome;
};

class FileUploads : public ::testing::Test {
protected:
    FileUploads()
    {
        folder = std::filesystem::temp_directory_path() / ("tapestry-upload-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    ~FileUploads() override
    {
        request.reset();
        FileReferenceManager::release(&player);
        player.drain();
        registry.cancelAll();
        registry.reapFinished(nullptr);
        std::filesystem::remove_all(folder);
    }
    // A request for a file of these bytes, named name.
    FileReferenceRequest& file(const std::string& name, const std::string& bytes)
    {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        request = FileReferenceManager::of(&player)->createRequest(&owner);
        request->setPath((folder / name).string(), FileReferenceRequest::kChosen);
        FileReferenceManager::of(&player)->activate(request.get());
        return *request;
    }
    // Ticks the manager and the network until the owner hears the outcome (5 s at most).
    void run()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            player.drain();
            FileReferenceManager::tickPlayer(&player);
            if (!owner.journal.empty() && owner.journal.back().rfind("progress", 0) != 0
                && owner.journal.back() != "open")
                return;
        }
        ADD_FAILURE() << "the upload did not end in 5 s";
    }
    static UploadSettings settings(const std::string& url)
    {
        UploadSettings made;
        made.url = url;
        return made;
    }

    // The HTTP client's worker runs inside the runtime's heap.
    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    QueuePlayer player { registry };
    std::filesystem::path folder;
    UploadOwner owner;
    std::unique_ptr<FileReferenceRequest> request;
};

TEST_F(FileUploads, AMultipartUploadSendsTheFilesPartsAndReportsTheResponse)
{
    HttpRequestSeen seen;
    LoopbackHttpServer server([&](const HttpRequestSeen& request) {
        seen = request;
        return HttpReply::make(200, "thanks", "X-Answer: 42\r\n");
    });
    UploadSettings upload = settings(server.url("/upload?x=1"));
    upload.formFields = { { "a", "1" }, { "b", "" }, { "c", "x y" } };
    upload.headerBlock = "\r\nX-Extra: 7";
    file("a.txt", "abc").startUpload(upload);
    run();
    EXPECT_EQ(owner.journal, (std::vector<std::string> { "open", "progress 3/3", "ended 200" }));
    EXPECT_EQ(owner.outcome.responseData, "thanks");
    EXPECT_FALSE(owner.outcome.redirected);
    EXPECT_NE(owner.outcome.headerText.find("X-Answer: 42\r\n"), std::string::npos);

    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.header("X-Extra"), "7");
    const std::string type = seen.header("Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
    const std::string b = type.substr(prefix.size());
    ASSERT_EQ(b.size(), 40u);
    EXPECT_EQ(b.substr(0, 10), std::string(10, '-'));
    const std::string expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"Filename\"\r\n\r\na.txt\r\n"
        + "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + "--" + b
        + "\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\nx y\r\n" + "--" + b
        + "\r\nContent-Disposition: form-data; name=\"Filedata\"; filename=\"a.txt\"\r\n"
          "Content-Type: application/octet-stream\r\n\r\nabc\r\n"
        + "--" + b + "\r\nContent-Disposition: form-data; name=\"Upload\"\r\n\r\nSubmit Query\r\n--" + b + "--";
    EXPECT_EQ(seen.body, expected);
    EXPECT_EQ(seen.header("Content-Length"), std::to_string(expected.size()));
}

TEST_F(FileUploads, AnUnencodedUploadSendsTheFileAloneWithTheRequestsType)
{
    HttpRequestSeen seen;
    LoopbackHttpServer server([&](const HttpRequestSeen& request) {
        seen = request;
        return HttpReply::make(201, "");
    });
    UploadSettings upload = settings(server.url("/raw"));
    upload.unencoded = true;
    upload.method = "PUT";
    upload.headerBlock = "text/plain\r\nX-Extra: 7";
    file("notes.txt", "hello").startUpload(upload);
    run();
    EXPECT_EQ(owner.journal, (std::vector<std::string> { "open", "progress 5/5", "ended 201" }));
    EXPECT_EQ(seen.method, "PUT");
    EXPECT_EQ(seen.body, "hello");
    EXPECT_EQ(seen.header("Content-Type"), "text/plain");
    EXPECT_EQ(seen.header("X-Extra"), "7");
}

TEST_F(FileUploads, ErrorStatusesMissingFilesAndCancelsEndAsTheirOwnOutcome)
{
    LoopbackHttpServer server([](const HttpRequestSeen&) { return HttpReply::make(404, "gone"); });
    file("a.txt", "abc").startUpload(settings(server.url("/missing")));
    run();
    EXPECT_EQ(owner.journal, (std::vector<std::string> { "open", "progress 3/3", "failed 404" }));
    EXPECT_EQ(owner.outcome.responseData, "gone");

    // A file that went away is a failure without a status, without "open".
    owner.journal.clear();
    FileReferenceRequest& gone = file("b.txt", "x");
    std::filesystem::remove(folder / "b.txt");
    gone.startUpload(settings(server.url("/any")));
    run();
    EXPECT_EQ(owner.journal, (std::vector<std::string> { "failed 0" }));

    // Cancelled while it runs: no outcome.
    owner.journal.clear();
    FileReferenceRequest& cancelled = file("c.txt", "abc");
    cancelled.startUpload(settings(server.url("/slow")));
    cancelled.cancel();
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        player.drain();
        FileReferenceManager::tickPlayer(&player);
    }
    EXPECT_TRUE(owner.journal.empty());
    EXPECT_FALSE(cancelled.isUploading());
}

TEST_F(FileUploads, TheOutcomeComesWithTheFirstFinalStatusNotAtTheEndOfTheBody)
{
    std::atomic<bool> release { false };
    LoopbackHttpServer server([&](const HttpRequestSeen&) {
        HttpReply reply = HttpReply::make(200, "early and late");
        reply.pauseAfter = reply.bytes.size() - 4;
        reply.pauseMs = 4000;
        reply.resumeWhen = [&] { return release.load(); };
        return reply;
    });
    file("a.txt", "abc").startUpload(settings(server.url("/u")));
    const auto started = std::chrono::steady_clock::now();
    run();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(owner.journal, (std::vector<std::string> { "open", "progress 3/3", "ended 200" }));
    EXPECT_EQ(owner.outcome.responseData, "early and ");
    release.store(true);
}

TEST(UploadSource, TheBoundaryIsTenDashesAndThirtyCharactersOfTheClocksHash)
{
    for (int32_t clock : { 0, 1, 123456, 0x7FFFFFFF }) {
        SCOPED_TRACE(clock);
        UploadSource first;
        first.makeBoundary(clock);
        UploadSource second;
        second.makeBoundary(clock);
        const std::string& b = first.boundary();
        ASSERT_EQ(b.size(), 40u);
        EXPECT_EQ(b, second.boundary());
        EXPECT_EQ(b.substr(0, 10), std::string(10, '-'));
        // Each triple: a letter from 'a'-'h' or 'D'-'K', one from 'e'-'l' or 'F'-'M', a digit 0-7.
        for (size_t i = 10; i < 40; i += 3) {
            const int a = b[i + 2] - '0';
            ASSERT_TRUE(a >= 0 && a <= 7) << b;
            EXPECT_TRUE(b[i] == 'a' + a || b[i] == 'D' + a) << b;
            EXPECT_TRUE(b[i + 1] == 'e' + a || b[i + 1] == 'F' + a) << b;
        }
        // Made once per builder.
        first.makeBoundary(clock ^ 1);
        EXPECT_EQ(first.boundary(), b);
    }
    EXPECT_NE(UploadSource::boundaryHash(1), UploadSource::boundaryHash(2));
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

TEST(UploadServers, APortlessUrlTakesItsSchemesPort)
{
    const struct {
        const char* url;
        bool valid;
        bool secure;
        int32_t port;
        const char* path;
    } cases[] = {
        { "http://example.org/up", true, false, 80, "/up" },
        { "https://example.org/up#part", true, true, 443, "/up" },
        { "  HTTPS://example.org", true, true, 443, "/" },
        { "http://example.org:8080/a?b=1", true, false, 8080, "/a?b=1" },
        { "https://example.org:8443/", true, true, 8443, "/" },
        { "file:///tmp/x", false, false, 0, "" },
    };
    for (const auto& c : cases) {
        std::optional<UploadServer> server = uploadServerOf(c.url);
        ASSERT_EQ(server.has_value(), c.valid) << c.url;
        if (!server)
            continue;
        EXPECT_EQ(server->secure, c.secure) << c.url;
        EXPECT_EQ(server->port, c.port) << c.url;
        EXPECT_EQ(server->host, "example.org") << c.url;
        EXPECT_EQ(server->path, c.path) << c.url;
    }
}

TEST(FileNames, NamesComeAfterTheLastSeparatorAndRefuseReservedCharacters)
{
    EXPECT_EQ(extractFileName("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(extractFileName("Disk:Folder:file"), "file");
    EXPECT_EQ(extractFileName("http://host/dir/"), "");
    EXPECT_EQ(extractFileName("bare.txt"), "");
    EXPECT_TRUE(FileReferenceManager::isValidFileName("my file.v2.txt"));
    for (const char* refused : { "a\tb", "100%", "a/b", "a\\b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b" })
        EXPECT_FALSE(FileReferenceManager::isValidFileName(refused)) << refused;
    EXPECT_EQ(fourCharCodeText(0x54455854u), "TEXT");
}

TEST(UploadSource, ChunksComeThroughABufferOfAtMost32768BytesAndWaitUntilConsumed)
{
    auto path = std::filesystem::temp_directory_path() / ("tapestry-source-" + std::to_string(getpid()));
    std::ofstream(path, std::ios::binary) << std::string(40000, 'x') << "end";
    UploadSource source;
    ASSERT_TRUE(source.openFile(path.string()));
    source.setBufferSize(100000);
    EXPECT_EQ(source.bufferSize(), 32768u);
    EXPECT_EQ(source.nextChunk(100000), 32768u);
    source.consume(32000);
    // The rest of the chunk comes first, then the file's next bytes.
    EXPECT_EQ(source.nextChunk(100000), 768u);
    source.consume(768);
    EXPECT_EQ(source.nextChunk(5), 5u);
    source.consume(5);
    EXPECT_EQ(source.nextChunk(100000), 40003u - 32768u - 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(source.chunk()) + 40003 - 32768 - 5 - 3, 3), "end");
    source.consume(100000);
    EXPECT_EQ(source.nextChunk(100000), 0u);
    std::filesystem::remove(path);
}

} // namespace
} // namespace tapestry
