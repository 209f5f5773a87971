#pragma once

#include "runtime/platform/Result.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {

class ASyncPlayer;
class PlatformFile;
class PlatformFileSystem;
class PlatformHttpClient;

// The characters of a path or URL after its last "/" or ":"; empty when it has neither.
std::string extractFileName(const std::string& path);
// A Mac OS four-character type code as text, its most significant byte first.
std::string fourCharCodeText(uint32_t code);

// The source an upload reads: the body texts of a multipart/form-data upload, a prefix (the file's
// name, the form fields, the file part's head) and a suffix (the "Upload" part and the closing
// delimiter) around the file's bytes, or, unencoded, the file's bytes alone; the content type with
// the request's further headers; and the file, read in chunks through a buffer of at most 32768
// bytes.
class UploadSource {
public:
    static constexpr uint32_t kChunkSize = 32768;

    UploadSource();
    ~UploadSource();
    UploadSource(const UploadSource&) = delete;
    UploadSource& operator=(const UploadSource&) = delete;

    // Forty characters: ten '-' and thirty drawn from the clock through the integer hash.
    void makeBoundary(int32_t clockMs);
    // "multipart/form-data; boundary=" and the boundary.
    void setMultipartContentType();
    // Unencoded: the header block alone (its first line, the request's content type, leads).
    void setContentType(const std::string& headerBlock);
    // The request's header block after the content type (it begins with CR LF when it has lines).
    void appendHeaders(const std::string& headerBlock);
    // The form fields are decoded name and value pairs; one with an empty name or value is left out.
    void buildPrefix(const std::string& fileName, const std::vector<std::pair<std::string, std::string>>& fields,
        const std::string& fieldName);
    void buildSuffix();
    // Unencoded: no prefix or suffix is built.
    void setUnencoded(bool unencoded) { m_unencoded = unencoded; }

    bool openFile(const std::string& path);
    // A read buffer of min(n, 32768) bytes (a new one when the size changes).
    void setBufferSize(uint32_t n);
    uint32_t bufferSize() const { return m_bufferSize; }
    // The bytes of the chunk not consumed yet: while there are some, their count; else at most
    // min(buffer size, n) bytes read from the file into the buffer (0 at its end or on failure).
    uint32_t nextChunk(uint32_t n);
    // The unconsumed bytes of the chunk, and their consumption.
    const uint8_t* chunk() const { return m_buffer.get() + m_consumed; }
    void consume(uint32_t count) { m_consumed = std::min(m_consumed + count, m_chunkSize); }

    const std::string& boundary() const { return m_boundary; }
    // The content type, then the further header lines.
    const std::string& contentTypeAndHeaders() const { return m_headers; }
    const std::string& prefix() const { return m_prefix; }
    const std::string& suffix() const { return m_suffix; }

    // The hash the boundary's characters come from (signed 32-bit arithmetic, wrapping).
    static int32_t boundaryHash(int32_t value);

private:
    std::string m_headers;
    std::string m_prefix;
    std::string m_suffix;
    std::string m_boundary;
    bool m_unencoded = false;
    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_bufferSize = 0;
    uint32_t m_chunkSize = 0;
    uint32_t m_consumed = 0;
    std::unique_ptr<PlatformFileSystem> m_files;
    std::unique_ptr<PlatformFile> m_file;
};

// What an upload sends, filled by the natives before it starts.
struct UploadSettings {
    std::string url;
    // Empty: "POST".
    std::string method;
    // The request's header lines after its first line (beginning with CR LF when there are lines);
    // unencoded with a content type: the whole block, the content type first.
    std::string headerBlock;
    // Empty: the client's default.
    std::string userAgent;
    bool manageCookies = true;
    // The form fields, decoded.
    std::vector<std::pair<std::string, std::string>> formFields;
    std::string fieldName = "Filedata";
    bool testUpload = false;
    bool unencoded = false;
};

// The response an upload ended with, as the owner hears it (a refused upload has one too).
struct UploadResponse {
    int32_t status = 0;
    // A redirect was seen to another location than the upload URL (compared without the query).
    bool redirected = false;
    std::string url;
    std::string location;
    // The response's header lines (name, colon, space, value, CR LF) in order.
    std::string headerText;
    std::string responseData;
};

// Where an upload goes: the server of an http or https URL (secure for "https" in any case after
// leading blanks), its port (the scheme's when the URL gives none) and the request path (without a
// fragment, "/" first). Nullopt for any other URL.
struct UploadServer {
    std::string host;
    int32_t port = 80;
    bool secure = false;
    std::string path;
};
std::optional<UploadServer> uploadServerOf(const std::string& url);

// One upload's transfer: the body assembled in memory and sent in one request through the HTTP
// client, polled once per tick for its status, the bytes written and the response.
class FileUploadTransfer final {
public:
    explicit FileUploadTransfer(ASyncPlayer* player);
    ~FileUploadTransfer();
    FileUploadTransfer(const FileUploadTransfer&) = delete;
    FileUploadTransfer& operator=(const FileUploadTransfer&) = delete;

    // Builds the body from the file and sends it: false on any failure (a URL that is not http or
    // https, the file not opened, a short read, the request not opened or not sent).
    bool start(const UploadSettings& settings, const std::string& path, const std::string& fileName, uint32_t size);
    // The HTTP status: 0 while no response head has come (100 while only an interim one has), -1
    // after a stream error.
    int32_t status() const;
    uint32_t bytesWritten() const;
    // The response text received so far, the redirect location, the header lines.
    std::string responseData() const;
    std::string location() const;
    std::string responseHeaderText() const;
    void close();

private:
    ASyncPlayer* m_player;
    std::unique_ptr<PlatformHttpClient> m_client;
};

} // namespace tapestry
