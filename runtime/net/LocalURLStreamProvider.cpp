#include "runtime/net/LocalURLStreamProvider.h"

#include "runtime/foundation/platform/FileUrls.h"
#include "runtime/net/UrlResolution.h"

#include <algorithm>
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
std::string& folder()
{
    static std::string path;
    return path;
}
URLStreamTransferFactory s_factory = nullptr;

// The URL without its query and fragment.
std::string withoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// The whole regular file at path; false for anything else.
bool readRegularFile(const std::string& path, std::vector<uint8_t>& out)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 0x7fffffff)
        return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat opened;
    bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size <= 0x7fffffff;
    out.assign(ok ? static_cast<size_t>(opened.st_size) : 0, 0);
    size_t done = 0;
    while (ok && done < out.size()) {
        ssize_t got = ::read(fd, out.data() + done, out.size() - done);
        if (got <= 0) {
            ok = got == 0 && done == out.size();
            break;
        }
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    return ok;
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

void LocalURLStreamProvider::setApplicationFolder(std::string path)
{
    std::lock_guard<std::mutex> guard(s_lock);
    folder() = std::move(path);
}

std::string LocalURLStreamProvider::applicationFolder()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return folder();
}

bool LocalURLStreamProvider::filePathOf(const std::string& url, std::string& path)
{
    std::string bare = withoutQuery(url);
    UrlResolution resolved(bare.c_str());
    if (resolved.kind() == UrlResolution::kAppFolder) {
        std::string root = applicationFolder();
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
    enum Kind { Opened, Length, Data, Complete, Failed };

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

bool LocalURLStreamProvider::open(const URLStreamRequest& request)
{
    setFinalUrl(request.url);
    std::shared_ptr<const std::vector<uint8_t>> bytes = InMemoryUrls::find(request.url);
    if (!bytes) {
        std::string path;
        auto read = std::make_shared<std::vector<uint8_t>>();
        if (filePathOf(request.url, path) && readRegularFile(path, *read))
            bytes = std::move(read);
    }
    if (!bytes) {
        postMessage(new Report(Report::Failed));
        return true;
    }
    postMessage(new Report(Report::Opened));
    postMessage(new Report(Report::Length, bytes));
    for (size_t offset = 0; offset < bytes->size(); offset += kBlockSize)
        postMessage(new Report(Report::Data, bytes, offset, std::min<size_t>(kBlockSize, bytes->size() - offset)));
    postMessage(new Report(Report::Complete));
    return true;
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

void setURLStreamTransferFactory(URLStreamTransferFactory factory) { s_factory = factory; }

URLStreamTransfer* createURLStreamTransfer(ASyncPlayer* player, URLStreamCallback* client)
{
    if (s_factory)
        return s_factory(player, client);
    return new LocalURLStreamProvider(player, client);
}

} // namespace tapestry
