#pragma once

#include "runtime/net/URLStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

// Where a download's bytes go: the target file, opened by the owner on the first block.
class DownloadSink {
public:
    virtual ~DownloadSink() = default;
    // False when the bytes could not all be written.
    virtual bool write(const uint8_t* bytes, int32_t length) = 0;
};

// The owner of a file download (the file-download request that chose where it is saved).
class DownloadOwner {
public:
    // Notification kinds and the error codes that come with kError.
    static constexpr int32_t kOpen = 3;
    static constexpr int32_t kError = 4;
    static constexpr int32_t kComplete = 5;
    static constexpr int32_t kWriteFailed = -7;
    static constexpr int32_t kPermissionDenied = -6;

    virtual ~DownloadOwner() = default;
    virtual void notify(int32_t kind, int32_t code = 0) = 0;
    virtual void progress(int64_t written, int64_t expected) = 0;
    // The sink factory: opens the target file (null when it cannot be opened), and closes and
    // finishes it in place through the player's file manager (false when that failed).
    virtual std::unique_ptr<DownloadSink> openSink() = 0;
    virtual bool finishSink(std::unique_ptr<DownloadSink> sink) = 0;
    // Drops the sink and what was written, after a denial.
    virtual void releaseSink(std::unique_ptr<DownloadSink> sink) { sink.reset(); }
    // Queues a cross-domain permission request for the URL on behalf of the owner's security
    // context; false when the owner has none (nothing is asked). The answer comes through
    // DownloadStreamClient::permissionAnswer.
    virtual bool requestPermission(const std::string& /*url*/) { return false; }
    virtual bool isShuttingDown() const { return false; }
};

// The client of a download stream: the bytes go to the owner's sink as they arrive (held in memory
// while a permission for a redirected URL is pending), the owner hears "open", the progress once 12
// bytes were written, and "complete" or an error (-7 for a failed write or transfer, -6 for a denied
// permission).
class DownloadStreamClient final : public URLStreamCallback {
public:
    DownloadStreamClient(DownloadOwner& owner, std::string requestUrl);
    // A client that goes before its download ended cancels the download's provider.
    ~DownloadStreamClient() override;

    void setTransfer(URLStreamTransfer* transfer) { m_transfer = transfer; }
    // The download's load flags: the value of the telemetry span of each write.
    void setLoadFlags(uint32_t flags) { m_loadFlags = flags; }

    bool opened() override;
    void responseHeaders(const HttpHeaders&, int32_t) override { }
    void expectedLength(int32_t length) override;
    bool urlChanged(const char* url) override;
    void data(const uint8_t* bytes, int32_t length) override;
    void complete() override;
    void failed() override;

    void permissionAnswer(bool allowed);

    bool hasEnded() const { return m_ended; }
    bool isPermissionPending() const { return m_permissionPending; }
    const std::string& url() const { return m_url; }
    // The capacity of the buffer holding bytes while a permission is pending (0 before one).
    size_t heldCapacity() const { return m_held.capacity(); }

private:
    // Writes to the sink inside the span ".network.loader.download".
    void write(const uint8_t* bytes, int32_t length);
    TelemetrySink* telemetry() const;
    void finish();
    void end();

    DownloadOwner& m_owner;
    std::string m_url;
    URLStreamTransfer* m_transfer = nullptr;
    std::unique_ptr<DownloadSink> m_sink;
    std::vector<uint8_t> m_held;
    uint32_t m_loadFlags = 0;
    int64_t m_expected = -1;
    int64_t m_written = 0;
    bool m_lengthKnown = false;
    bool m_permissionPending = false;
    bool m_transferEnded = false;
    bool m_writeFailed = false;
    bool m_ended = false;
};

} // namespace tapestry
