#include "runtime/net/FileUpload.h"

#include "runtime/foundation/containers/LumenFileString.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"

#include <algorithm>

namespace tapestry {

namespace {

constexpr const char* kLineEnd = "\r\n";

// The lines of a header block (CR LF, CR or LF apart), empty ones dropped.
std::vector<std::string> blockLines(const std::string& block)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at <= block.size()) {
        size_t end = block.find_first_of("\r\n", at);
        std::string line = block.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return lines;
}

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

    URLStreamRequest request;
    request.url = settings.url;
    request.method = settings.method.empty() ? "POST" : settings.method;
    request.userAgent = settings.userAgent;
    request.manageCookies = settings.manageCookies;
    // The response's body and end reach the poll whatever its status.
    request.wantsResponseStatus = true;
    std::vector<std::string> lines = blockLines(builder.contentTypeAndHeaders());
    const std::string& block = builder.contentTypeAndHeaders();
    // The content type is the block's first line; the lines after it are further headers.
    const bool typed = !block.empty() && block[0] != '\r' && block[0] != '\n' && !lines.empty();
    for (size_t i = 0; i < lines.size(); ++i)
        request.headers += (i == 0 && typed ? "Content-Type: " : "") + lines[i] + kLineEnd;
    request.contentTypeGiven = typed;
    request.bodyIsBinary = true;

    std::string& body = request.body;
    body.reserve(builder.prefix().size() + size + builder.suffix().size());
    body += builder.prefix();
    uint32_t remaining = size;
    while (remaining > 0) {
        uint32_t count = builder.readChunk(std::min(remaining, MultipartFormBuilder::kChunkSize));
        if (count == 0)
            return false;
        body.append(reinterpret_cast<const char*>(builder.buffer()), count);
        remaining -= std::min(count, remaining);
    }
    body += builder.suffix();
    m_bodyLength = static_cast<uint32_t>(body.size());

    m_transfer = createURLStreamTransfer(m_player, this);
    if (!m_transfer)
        return false;
    if (!m_transfer->open(request)) {
        close();
        return false;
    }
    return true;
}

int32_t FileUploadTransfer::status() const
{
    int32_t status = m_transfer ? m_transfer->status() : m_status;
    if (status == 0)
        status = m_status;
    return status == 0 && m_failed ? -1 : status;
}

uint32_t FileUploadTransfer::bytesWritten() const
{
    if (!m_transfer)
        return 0;
    // A response means the request went out whole.
    if (status() > 0)
        return m_bodyLength;
    return static_cast<uint32_t>(std::min<uint64_t>(m_transfer->bytesSent(), m_bodyLength));
}

void FileUploadTransfer::close()
{
    if (URLStreamTransfer* transfer = m_transfer) {
        m_status = transfer->status() ? transfer->status() : m_status;
        m_transfer = nullptr;
        if (!transfer->isCancelled())
            transfer->cancel();
    }
}

void FileUploadTransfer::responseHeaders(const HttpHeaders& headers, int32_t status)
{
    m_status = status;
    m_headers = headers;
}

bool FileUploadTransfer::urlChanged(const char* url)
{
    m_location = url ? url : "";
    return true;
}

void FileUploadTransfer::data(const uint8_t* bytes, int32_t length)
{
    if (length > 0)
        m_response.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

void FileUploadTransfer::failed()
{
    m_failed = true;
    m_ended = true;
}

} // namespace tapestry
