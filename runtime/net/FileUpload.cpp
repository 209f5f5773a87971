#include "runtime/net/FileUpload.h"

#include "runtime/foundation/containers/LumenFileString.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/net/CaseText.h"
#include "runtime/net/PlatformHttpClient.h"
#include "runtime/net/UrlResolution.h"

#include <algorithm>

namespace tapestry {

namespace {

constexpr const char* kLineEnd = "\r\n";

} // namespace

std::string extractFileName(const std::string& path)
{
    size_t cut = path.find_last_of("/:");
    return cut == std::string::npos ? std::string() : path.substr(cut + 1);
}

std::string fourCharCodeText(uint32_t code)
{
    return { static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
        static_cast<char>(code) };
}

// ---- the body ----

UploadSource::UploadSource() = default;
UploadSource::~UploadSource() = default;

int32_t UploadSource::boundaryHash(int32_t value)
{
    // Signed words with wrap-around and arithmetic right shifts, as unsigned arithmetic carries them.
    auto shiftRight = [](uint32_t word, int bits) { return static_cast<uint32_t>(static_cast<int32_t>(word) >> bits); };
    uint32_t t = static_cast<uint32_t>(value);
    uint32_t x = (t ^ (t << 13)) - shiftRight(t, 21);
    x = x + ((x * (x * x * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu);
    return static_cast<int32_t>((x ^ (x << 13)) - shiftRight(x, 21));
}

void UploadSource::makeBoundary(int32_t clockMs)
{
    if (!m_boundary.empty())
        return;
    int32_t v = boundaryHash(clockMs & 0x7FFFFFFF);
    m_boundary.assign(10, '-');
    for (int i = 0; i < 10; ++i) {
        const int a = v & 7;
        m_boundary += static_cast<char>((v & 1) ? 'D' + a : 'a' + a);
        m_boundary += static_cast<char>((v & 2) ? 'F' + a : 'e' + a);
        m_boundary += static_cast<char>('0' + a);
        v >>= 3;
    }
}

void UploadSource::setMultipartContentType() { m_headers = "multipart/form-data; boundary=" + m_boundary; }

void UploadSource::setContentType(const std::string& headerBlock) { m_headers = headerBlock; }

void UploadSource::appendHeaders(const std::string& headerBlock) { m_headers += headerBlock; }

void UploadSource::buildPrefix(const std::string& fileName,
    const std::vector<std::pair<std::string, std::string>>& fields, const std::string& fieldName)
{
    m_prefix.clear();
    if (m_unencoded)
        return;
    const std::string delimiter = "--" + m_boundary + kLineEnd;
    m_prefix
        += delimiter + "Content-Disposition: form-data; name=\"Filename\"" + kLineEnd + kLineEnd + fileName + kLineEnd;
    for (const auto& [name, value] : fields) {
        if (name.empty() || value.empty())
            continue;
        m_prefix += delimiter + "Content-Disposition: form-data; name=\"" + name + "\"" + kLineEnd + kLineEnd + value
            + kLineEnd;
    }
    m_prefix += delimiter + "Content-Disposition: form-data; name=\"" + fieldName + "\"; filename=\"" + fileName + "\""
        + kLineEnd + "Content-Type: application/octet-stream" + kLineEnd + kLineEnd;
}

void UploadSource::buildSuffix()
{
    m_suffix.clear();
    if (m_unencoded)
        return;
    m_suffix = std::string(kLineEnd) + "--" + m_boundary + kLineEnd + "Content-Disposition: form-data; name=\"Upload\""
        + kLineEnd + kLineEnd + "Submit Query" + kLineEnd + "--" + m_boundary + "--";
}

bool UploadSource::openFile(const std::string& path)
{
    m_files = std::make_unique<PlatformFileSystem>();
    m_file.reset(m_files->openForRead(LumenFileString(path)));
    m_chunkSize = m_consumed = 0;
    return m_file != nullptr;
}

void UploadSource::setBufferSize(uint32_t n)
{
    n = std::min(n, kChunkSize);
    if (m_buffer && n == m_bufferSize)
        return;
    m_bufferSize = n;
    m_buffer = std::make_unique<uint8_t[]>(std::max<uint32_t>(m_bufferSize, 1));
    m_chunkSize = m_consumed = 0;
}

uint32_t UploadSource::nextChunk(uint32_t n)
{
    if (m_consumed < m_chunkSize)
        return m_chunkSize - m_consumed;
    m_chunkSize = m_consumed = 0;
    if (!m_file || !m_buffer)
        return 0;
    int64_t count = 0;
    if (!m_file->read(m_buffer.get(), std::min(n, m_bufferSize), &count) || count <= 0)
        return 0;
    m_chunkSize = static_cast<uint32_t>(count);
    return m_chunkSize;
}

// ---- the transfer ----

std::optional<UploadServer> uploadServerOf(const std::string& urlText)
{
    UrlResolution url(urlText.c_str());
    if (url.kind() != UrlResolution::kNetwork)
        return std::nullopt;
    UploadServer server;
    const size_t begin = urlText.find_first_not_of(" \t\r\n");
    server.secure = begin != std::string::npos && startsWithNoCase(urlText.substr(begin), "https");
    // A URL without a port takes its scheme's: 443 for https, where a TLS server listens.
    server.port = url.port() ? url.port() : server.secure ? 443 : 80;
    server.host = url.authority();
    server.path = url.path();
    server.path = server.path.substr(0, server.path.find('#'));
    if (server.path.empty() || server.path[0] != '/')
        server.path.insert(0, "/");
    return server;
}

FileUploadTransfer::FileUploadTransfer(ASyncPlayer* player)
    : m_player(player)
{
}

FileUploadTransfer::~FileUploadTransfer() { close(); }

bool FileUploadTransfer::start(
    const UploadSettings& settings, const std::string& path, const std::string& fileName, uint32_t size)
{
    if (!m_player || path.empty())
        return false;
    std::optional<UploadServer> server = uploadServerOf(settings.url);
    if (!server)
        return false;
    const bool secure = server->secure;
    const int32_t port = server->port;
    const std::string& requestPath = server->path;

    UploadSource builder;
    if (!builder.openFile(path))
        return false;
    builder.setBufferSize(size);
    builder.setUnencoded(settings.unencoded);
    if (settings.unencoded) {
        builder.setContentType(settings.headerBlock);
    } else {
        builder.makeBoundary(m_player->getTimerMillis());
        builder.setMultipartContentType();
        builder.appendHeaders(settings.headerBlock);
        builder.buildPrefix(fileName, settings.formFields, settings.fieldName);
        builder.buildSuffix();
    }

    m_client = std::make_unique<PlatformHttpClient>(m_player, false);
    m_client->setCookies(settings.manageCookies);
    m_client->setServer(server->host, port, secure);
    if (!settings.userAgent.empty())
        m_client->setUserAgent(settings.userAgent);
    const uint64_t length = uint64_t(builder.prefix().size()) + size + builder.suffix().size();
    if (length > 0x7FFFFFFE
        || !m_client->openRequest(requestPath, builder.contentTypeAndHeaders(), static_cast<int32_t>(length),
            settings.method.empty() ? "POST" : settings.method)
        || !m_client->appendBody(
            reinterpret_cast<const uint8_t*>(builder.prefix().data()), static_cast<int32_t>(builder.prefix().size()))) {
        close();
        return false;
    }
    for (uint32_t remaining = size; remaining > 0;) {
        uint32_t count = std::min(builder.nextChunk(std::min(remaining, UploadSource::kChunkSize)), remaining);
        if (count == 0 || !m_client->appendBody(builder.chunk(), static_cast<int32_t>(count))) {
            close();
            return false;
        }
        builder.consume(count);
        remaining -= count;
    }
    if (!m_client->appendBody(
            reinterpret_cast<const uint8_t*>(builder.suffix().data()), static_cast<int32_t>(builder.suffix().size()))
        || m_client->send() != 0) {
        close();
        return false;
    }
    return true;
}

int32_t FileUploadTransfer::status() const { return m_client ? m_client->getStatus() : 0; }

uint32_t FileUploadTransfer::bytesWritten() const
{
    return m_client ? static_cast<uint32_t>(std::max(m_client->getBytesWritten(), 0)) : 0;
}

std::string FileUploadTransfer::responseData() const { return m_client ? m_client->responseBody() : std::string(); }

std::string FileUploadTransfer::location() const { return m_client ? m_client->redirectLocation() : std::string(); }

std::string FileUploadTransfer::responseHeaderText() const
{
    return m_client ? m_client->responseHeaderText() : std::string();
}

void FileUploadTransfer::close()
{
    if (m_client)
        m_client->close();
    m_client.reset();
}

} // namespace tapestry
