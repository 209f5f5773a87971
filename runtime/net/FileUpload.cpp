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

// ---- the body ----

MultipartFormBuilder::MultipartFormBuilder() = default;
MultipartFormBuilder::~MultipartFormBuilder() = default;

int32_t MultipartFormBuilder::boundaryHash(int32_t value)
{
    // Signed words with wrap-around and arithmetic right shifts, as unsigned arithmetic carries them.
    auto shiftRight = [](uint32_t word, int bits) { return static_cast<uint32_t>(static_cast<int32_t>(word) >> bits); };
    uint32_t t = static_cast<uint32_t>(value);
    uint32_t x = (t ^ (t << 13)) - shiftRight(t, 21);
    x = x + ((x * (x * x * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu);
    return static_cast<int32_t>((x ^ (x << 13)) - shiftRight(x, 21));
}

void MultipartFormBuilder::makeBoundary(int32_t clockMs)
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

void MultipartFormBuilder::setMultipartContentType() { m_headers = "multipart/form-data; boundary=" + m_boundary; }

void MultipartFormBuilder::setContentType(const std::string& headerBlock) { m_headers = headerBlock; }

void MultipartFormBuilder::appendHeaders(const std::string& headerBlock) { m_headers += headerBlock; }

void MultipartFormBuilder::buildPrefix(const std::string& fileName,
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

void MultipartFormBuilder::buildSuffix()
{
    m_suffix.clear();
    if (m_unencoded)
        return;
    m_suffix = std::string(kLineEnd) + "--" + m_boundary + kLineEnd + "Content-Disposition: form-data; name=\"Upload\""
        + kLineEnd + kLineEnd + "Submit Query" + kLineEnd + "--" + m_boundary + "--";
}

bool MultipartFormBuilder::openFile(const std::string& path)
{
    m_files = std::make_unique<PlatformFileSystem>();
    m_file.reset(m_files->openForRead(LumenFileString(path)));
    m_readPosition = 0;
    return m_file != nullptr;
}

void MultipartFormBuilder::setBufferSize(uint32_t n)
{
    m_bufferSize = std::min(n, kChunkSize);
    m_buffer = std::make_unique<uint8_t[]>(std::max<uint32_t>(m_bufferSize, 1));
}

uint32_t MultipartFormBuilder::readChunk(uint32_t n)
{
    if (!m_file || !m_buffer)
        return 0;
    int64_t count = 0;
    if (!m_file->read(m_buffer.get(), std::min(n, m_bufferSize), &count) || count <= 0)
        return 0;
    m_readPosition += static_cast<uint32_t>(count);
    return static_cast<uint32_t>(count);
}

// ---- the transfer ----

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
    UrlResolution url(settings.url.c_str());
    if (url.kind() != UrlResolution::kNetwork)
        return false;
    const size_t begin = settings.url.find_first_not_of(" \t\r\n");
    const bool secure = begin != std::string::npos && startsWithNoCase(settings.url.substr(begin), "https");
    const int32_t port = url.port() ? url.port() : 80;
    std::string requestPath = url.path();
    requestPath = requestPath.substr(0, requestPath.find('#'));
    if (requestPath.empty() || requestPath[0] != '/')
        requestPath.insert(0, "/");

    MultipartFormBuilder builder;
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
    m_client->setServer(url.authority(), port, secure);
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
        uint32_t count = builder.readChunk(std::min(remaining, MultipartFormBuilder::kChunkSize));
        if (count == 0 || !m_client->appendBody(builder.buffer(), static_cast<int32_t>(count))) {
            close();
            return false;
        }
        remaining -= std::min(count, remaining);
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
