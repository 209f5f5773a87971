#include "runtime/net/LocalURLStreamProvider.h"

#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/foundation/platform/FileUrls.h"
#include "runtime/net/UrlHost.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/platform/TelemetrySpanWithData.h"
#include "runtime/platform/TelemetrySpanWithInt.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tapestry {

namespace {

std::mutex s_lock;
std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>>& inMemory()
{
    static std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> urls;
    return urls;
}

// The URL without its query and fragment.
std::string withoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// The regular file at path opened for reading, with its size; -1 for anything else.
int openRegularFile(const std::string& path, int64_t& size)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 0x7fffffff)
        return -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size > 0x7fffffff) {
        ::close(fd);
        return -1;
    }
    size = opened.st_size;
    return fd;
}

// A path in the system's legacy code page as UTF-8 (ASCII stays as it is).
std::string legacyPathToUtf8(const std::string& path)
{
    if (std::all_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return path;
    char* converted = convertStringEncoding(reinterpret_cast<const uint8_t*>(path.data()), path.size(), kLegacySystem);
    std::string text = converted ? converted : "";
    tbgc::sysFreeIfSet(converted);
    return text;
}

// Reads up to a block; the bytes read, 0 at the end, -1 on an error.
ssize_t readBlock(int fd, uint8_t* into, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t got = ::read(fd, into + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

} // namespace

void InMemoryUrls::put(const std::string& url, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> guard(s_lock);
    inMemory()[url] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

void InMemoryUrls::remove(const std::string& url)
{
    std::lock_guard<std::mutex> guard(s_lock);
    inMemory().erase(url);
}

std::shared_ptr<const std::vector<uint8_t>> InMemoryUrls::find(const std::string& url)
{
    std::lock_guard<std::mutex> guard(s_lock);
    auto found = inMemory().find(url);
    return found == inMemory().end() ? nullptr : found->second;
}

bool LocalURLStreamProvider::filePathOf(const std::string& url, const std::string& applicationFolder, std::string& path)
{
    std::string bare = withoutQuery(url);
    UrlResolution resolved(bare.c_str());
    if (resolved.kind() == UrlResolution::kAppFolder) {
        const std::string& root = applicationFolder;
        std::string named;
        if (root.empty() || !UrlResolution::pathUnderRoot(bare, "app", root, named))
            return false;
        // Decoded and resolved again: an escaped ".." ("%2e%2e") must not leave the folder either.
        std::optional<std::string> file = fileUrlToPath(named);
        std::optional<std::string> top = fileUrlToPath(root);
        if (!file || !top || file->compare(0, top->size(), *top) != 0)
            return false;
        if (file->size() > top->size() && (*file)[top->size()] != '/' && top->back() != '/')
            return false;
        path = std::move(*file);
        return true;
    }
    static constexpr char kFileScheme[] = "file://";
    if (bare.compare(0, sizeof(kFileScheme) - 1, kFileScheme) != 0)
        return false;
    // "file://localhost/path" and "file:///path" name the same file; another host is not local.
    std::string rest = bare.substr(sizeof(kFileScheme) - 1);
    static constexpr char kLocalhost[] = "localhost";
    if (rest.compare(0, sizeof(kLocalhost) - 1, kLocalhost) == 0)
        rest.erase(0, sizeof(kLocalhost) - 1);
    if (rest.empty() || rest[0] != '/')
        return false;
    std::optional<std::string> file = fileUrlToPath(rest);
    if (!file)
        return false;
    path = std::move(*file);
    return true;
}

// One report of the transfer, addressed to the provider by its message id.
class LocalURLStreamProvider::Report final : public NetworkASyncMessageImpl {
public:
    enum Kind { Opened, Length, UrlChanged, Data, Complete, Failed };

    Report(Kind kind, std::shared_ptr<const std::vector<uint8_t>> bytes = nullptr, size_t offset = 0, size_t length = 0)
        : kind(kind)
        , bytes(std::move(bytes))
        , offset(offset)
        , length(length)
    {
    }
    void run(NetworkASync* target) override { static_cast<LocalURLStreamProvider*>(target)->deliver(*this); }

    Kind kind;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    size_t offset;
    size_t length;
};

LocalURLStreamProvider::~LocalURLStreamProvider()
{
    m_stopReading.store(true);
    if (m_reader.joinable())
        m_reader.join();
}

void LocalURLStreamProvider::onCancel() { m_stopReading.store(true); }

bool LocalURLStreamProvider::open(const URLStreamRequest& request)
{
    setFinalUrl(request.url);
    if (std::shared_ptr<const std::vector<uint8_t>> bytes = InMemoryUrls::find(request.url)) {
        // Served as a response would be: opened, the length, the URL of a network one, the blocks.
        postMessage(new Report(Report::Opened));
        postMessage(new Report(Report::Length, bytes));
        if (UrlResolution(request.url.c_str()).kind() == UrlResolution::kNetwork)
            postMessage(new Report(Report::UrlChanged));
        for (size_t offset = 0; offset < bytes->size(); offset += kBlockSize)
            postMessage(new Report(Report::Data, bytes, offset, std::min<size_t>(kBlockSize, bytes->size() - offset)));
        postMessage(new Report(Report::Complete));
        return true;
    }
    // A local URL that the player's VM core maps to a file reads that file.
    std::string local = request.url;
    std::string mapped;
    const int32_t kind = UrlResolution(request.url.c_str()).kind();
    const bool isLocal
        = kind == UrlResolution::kLocalFile || kind == UrlResolution::kAppFolder || kind == UrlResolution::kAppStorage;
    if (isLocal && player() && player()->mappedLocalUrl(withoutQuery(request.url), mapped))
        local = mapped;
    std::string path;
    if (!filePathOf(local, player() ? player()->applicationFolder() : std::string(), path)) {
        postMessage(new Report(Report::Failed));
        return true;
    }
    // Content before version 6 names its files in the system's legacy code page.
    if (ASyncPlayer* owner = player(); owner && owner->contentVersion() < 6)
        path = legacyPathToUtf8(path);
    // The client hears of the URL a local read starts with first; a refusal ends the read there.
    URLStreamCallback* target = client();
    if (!target || !target->urlChanged(request.url.c_str())) {
        if (!isCancelled())
            cancel();
        return true;
    }
    int64_t size = 0;
    int fd = openRegularFile(path, size);
    if (fd < 0) {
        postMessage(new Report(Report::Failed));
        return true;
    }
    return openFile(fd, size);
}

// The client hears of the file within open: opened, the length, and a small file's blocks.
bool LocalURLStreamProvider::openFile(int fd, int64_t size)
{
    URLStreamCallback* target = client();
    if (!target || !target->opened()) {
        ::close(fd);
        if (!isCancelled())
            cancel();
        return true;
    }
    if (size > 0 && client())
        client()->expectedLength(static_cast<int32_t>(size));
    if (size > kBlockSize) {
        if (isCancelled()) {
            ::close(fd);
            return true;
        }
        setIdle(false);
        m_reader = std::thread([this, fd] { readOnThread(fd); });
        return true;
    }
    std::vector<uint8_t> block(kBlockSize);
    for (;;) {
        ssize_t got = readBlock(fd, block.data(), block.size());
        target = client();
        if (!target)
            break;
        if (got < 0) {
            target->failed();
            break;
        }
        target->data(block.data(), static_cast<int32_t>(got));
        if (got == 0) {
            if (URLStreamCallback* last = client())
                last->complete();
            break;
        }
    }
    ::close(fd);
    return true;
}

// The reader thread: each block in a buffer of its own, handed over as a message; the end as a
// completion, a read error as a failure. The thread touches only the file and the message queue.
void LocalURLStreamProvider::readOnThread(int fd)
{
    while (!m_stopReading.load()) {
        auto block = std::make_shared<std::vector<uint8_t>>(kBlockSize);
        ssize_t got = readBlock(fd, block->data(), block->size());
        if (got < 0) {
            postMessage(new Report(Report::Failed));
            break;
        }
        block->resize(static_cast<size_t>(got));
        size_t length = block->size();
        postMessage(new Report(Report::Data, std::move(block), 0, length));
        if (got == 0) {
            postMessage(new Report(Report::Complete));
            break;
        }
    }
    ::close(fd);
    setIdle(true);
}

void LocalURLStreamProvider::deliver(const Report& report)
{
    URLStreamCallback* target = client();
    if (!target)
        return;
    switch (report.kind) {
    case Report::Opened:
        if (!target->opened())
            cancel();
        return;
    case Report::Length:
        target->expectedLength(static_cast<int32_t>(report.bytes->size()));
        return;
    case Report::UrlChanged:
        if (!target->urlChanged(finalUrl().c_str()) && !isCancelled())
            cancel();
        return;
    case Report::Data:
        target->data(report.bytes->data() + report.offset, static_cast<int32_t>(report.length));
        return;
    case Report::Complete:
        // The transfer is over: the registry may let the provider go once its owner cancels it.
        target->complete();
        return;
    case Report::Failed:
        target->failed();
        return;
    }
}

namespace {

// The URL without the "name:password@" of its authority.
std::string withoutUserInfo(const std::string& url)
{
    size_t slashes = url.find("://");
    if (slashes == std::string::npos)
        return url;
    const char* authority = url.c_str() + slashes + 3;
    const char* host = skipUserInfo(authority);
    return url.substr(0, slashes + 3) + host;
}

// The queued start of a stream.
class StartMessage final : public NetworkASyncMessageImpl {
public:
    explicit StartMessage(const URLStreamRequest& request)
        : m_request(request)
    {
    }
    void run(NetworkASync* target) override
    {
        URLStreamTransfer* transfer = static_cast<URLStreamTransfer*>(target);
        URLStreamCallback* client = transfer->client();
        if (!client)
            return;
        // With a telemetry session: the start's time, the request's URL (without user information)
        // and the stream's id.
        ASyncPlayer* owner = transfer->player();
        TelemetrySink* sink = owner ? owner->telemetrySink() : nullptr;
        const std::string url = sink && sink->enabled ? withoutUserInfo(m_request.url) : std::string();
        TelemetrySpan time(sink && sink->enabled ? sink : nullptr, ".network.request.time");
        if (sink && sink->enabled) {
            {
                TelemetrySpanWithData record(sink, ".network.requesturl", false, url.c_str());
            }
            TelemetrySpanWithInt record(sink, ".network.request.id", false, transfer->id());
        }
        if (!client->startQueued(*transfer, m_request) && !transfer->isCancelled())
            transfer->cancel();
    }

private:
    URLStreamRequest m_request;
};

} // namespace

bool URLStreamCallback::startQueued(URLStreamTransfer& transfer, const URLStreamRequest& request)
{
    return transfer.open(request);
}

bool URLStreamTransfer::queueOpen(const URLStreamRequest& request)
{
    ASyncPlayer* owner = player();
    if (!owner || owner->isClosing() || isCancelled())
        return false;
    auto* start = new StartMessage(request);
    start->targetId = id();
    owner->queueStreamStart(start);
    return true;
}

URLStreamTransfer* createURLStreamTransfer(ASyncPlayer* player, URLStreamCallback* client)
{
    if (URLStreamTransfer* transfer = player ? player->makeURLStreamTransfer(client) : nullptr)
        return transfer;
    return new LocalURLStreamProvider(player, client);
}

} // namespace tapestry
