#pragma once

#include "runtime/net/URLStream.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {

// Bytes kept in the process under a URL text, served to streams as a file would be ("in-memory
// URLs": content the runtime or a test makes without a file). Any thread.
class InMemoryUrls {
public:
    static void put(const std::string& url, std::vector<uint8_t> bytes);
    static void remove(const std::string& url);
    // The bytes under the URL (shared: a later put does not change them), null when none.
    static std::shared_ptr<const std::vector<uint8_t>> find(const std::string& url);
};

// The in-process provider: serves "file:" URLs (percent escapes decoded; the query and fragment are
// not part of the path), "app:" URLs under the player's application folder and in-memory URLs. A file is read
// only when it is a regular file of at most 2^31 - 1 bytes, checked before it is opened (a FIFO or a
// device never makes the open wait). Within open the client first hears the URL the read starts
// with (urlChanged; a refusal ends the read), then the file is reported opened with its length (when
// not 0); a file of up to kBlockSize bytes is then read there too, in one block and a last empty
// block, and completes; a larger one is read on the provider's reader thread in blocks of
// kBlockSize, which reach the client as messages (a read error fails the stream). In-memory URLs are
// reported as messages, as a response: opened, the length, the URL (of a network URL only), the
// blocks, complete. A URL that cannot be read reports failed.
class LocalURLStreamProvider : public URLStreamTransfer {
public:
    static constexpr int32_t kBlockSize = 64 * 1024;

    using URLStreamTransfer::URLStreamTransfer;
    ~LocalURLStreamProvider() override;
    bool open(const URLStreamRequest& request) override;
    void onCancel() override;

    // The file a "file:" or "app:" URL names, "app:/" naming the application folder given (the
    // player's); false for other URLs and for "app:" URLs that leave the folder (or without one).
    static bool filePathOf(const std::string& url, const std::string& applicationFolder, std::string& path);

protected:
    // Whether the reader thread runs.
    bool isReading() const { return m_reader.joinable(); }

private:
    class Report;
    void deliver(const Report& report);
    bool openFile(int fd, int64_t size);
    void readOnThread(int fd);

    std::thread m_reader;
    std::atomic<bool> m_stopReading { false };
};

} // namespace tapestry
