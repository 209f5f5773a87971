#pragma once

#include "runtime/platform/Result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {

class ASyncPlayer;
class PlatformFile;
class PlatformFileSystem;
class PlatformHttpClient;

// The body of one file upload: a multipart/form-data prefix (the file's name, the form fields, the
// file part's head) and suffix (the "Upload" part and the closing delimiter) around the file's bytes,
// or, unencoded, the file's bytes alone; and the content type with the request's further headers.
class MultipartFormBuilder {
public:
    static constexpr uint32_t kChunkSize = 32768;

    MultipartFormBuilder();
    ~MultipartFormBuilder();
    MultipartFormBuilder(const MultipartFormBuilder&) = delete;
    MultipartFormBuilder& operator=(const MultipartFormBuilder&) = delete;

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
    // A read buffer of min(n, 32768) bytes.
    void setBufferSize(uint32_t n);
    // Reads at most n bytes (never more than the buffer) into the buffer: the count read.
    uint32_t readChunk(uint32_t n);
    const uint8_t* buffer() const { return m_buffer.get(); }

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
    uint32_t m_readPosition = 0;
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
