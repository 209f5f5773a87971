#pragma once

#include "runtime/net/URLStream.h"

#include <cstdint>
#include <memory>
#include <string>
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
// not part of the path), "app:" URLs under the application folder and in-memory URLs. A file is read
// only when it is a regular file of at most 2^31 - 1 bytes, checked before it is opened (a FIFO or a
// device never makes the open wait). The reports go out as messages of the player: opened, the
// length, the bytes in blocks of kBlockSize, complete; a URL that cannot be read reports failed (a
// network URL too: network transfers are not built yet).
class LocalURLStreamProvider final : public URLStreamTransfer {
public:
    static constexpr int32_t kBlockSize = 64 * 1024;

    using URLStreamTransfer::URLStreamTransfer;
    bool open(const URLStreamRequest& request) override;

    // The folder that "app:/" names (the application bundle's root).
    static void setApplicationFolder(std::string folder);
    static std::string applicationFolder();
    // The file a "file:" or "app:" URL names; false for other URLs and for "app:" URLs that leave the
    // folder.
    static bool filePathOf(const std::string& url, std::string& path);

private:
    class Report;
    void deliver(const Report& report);
};

} // namespace tapestry
