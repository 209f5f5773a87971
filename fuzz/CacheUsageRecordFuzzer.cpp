// libFuzzer target: the usage records of the signed-library cache (the ".heu" files). The input is a
// record's bytes. It is read and written back, and what is written must read back as the same
// record; then it is put on disk as the record of a cached library, which a lookup rewrites (the use
// count one up unless at its limit, the sharing flag never cleared) and an eviction pass over every
// record removes. Nothing may crash, read outside the bytes, hang or leave the cache's folder.
#include "runtime/net/CrossDomainCache.h"
#include "runtime/net/Sha256.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using namespace tapestry;

constexpr std::string_view kLibraryBytes = "a signed library";

struct FuzzCache {
    std::filesystem::path root;
    std::unique_ptr<CrossDomainCache> cache;
    LibraryDigest digest {};
    std::string libraryPath;
    std::string recordPath;
};

void removeRoot();

FuzzCache& fuzzCache()
{
    static FuzzCache* made = [] {
        auto* state = new FuzzCache;
        std::string pattern = (std::filesystem::temp_directory_path() / "cache-record-fuzz.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        state->root = pattern;
        state->cache = std::make_unique<CrossDomainCache>(
            LumenFileString(pattern), "AssetCache", [] { return CacheSizeSettings {}; });
        if (!state->cache->isUsable())
            std::abort();
        Sha256 sha256;
        sha256.update(kLibraryBytes.data(), kLibraryBytes.size());
        if (!sha256.finish(state->digest))
            std::abort();
        std::string name = upperHex(state->digest.data(), 20);
        state->libraryPath = state->cache->folder().text() + name + ".swz";
        state->recordPath = state->cache->folder().text() + name + ".heu";
        std::atexit(removeRoot);
        return state;
    }();
    return *made;
}

void removeRoot()
{
    std::error_code ignored;
    std::filesystem::remove_all(fuzzCache().root, ignored);
}

void writeFile(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        std::abort();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 12)
        return 0;
    // An exact-sized copy, so that any read past the end is seen.
    std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    std::copy(data, data + size, copy.get());
    std::string_view bytes(copy.get(), size);

    UsageRecord record = parseUsageRecord(bytes);
    if (!std::isfinite(record.lastUseMs) || (!record.hostHash.empty() && record.hostHash.size() != 64))
        std::abort();
    if (parseUsageRecord(formatUsageRecord(record)) != record)
        std::abort();

    FuzzCache& state = fuzzCache();
    writeFile(state.libraryPath, kLibraryBytes);
    writeFile(state.recordPath, bytes);
    // The cache reads no more of a record than its limit.
    UsageRecord before = parseUsageRecord(bytes.substr(0, CrossDomainCache::kRecordReadLimit));
    Result<LumenFileString> found = state.cache->findComponent(state.digest, "fuzz.example");
    if (!found.ok() || found->text() != state.libraryPath)
        std::abort();
    UsageRecord after = parseUsageRecord(readFile(state.recordPath));
    int32_t expectedCount
        = before.useCount == std::numeric_limits<int32_t>::max() ? before.useCount : before.useCount + 1;
    if (after.useCount != expectedCount || (before.sharedBetweenHosts && !after.sharedBetweenHosts)
        || after.digest != upperHex(state.digest.data(), state.digest.size()))
        std::abort();

    // The input once more as the record of an entry without a library, then every record evicted.
    writeFile(state.cache->folder().text() + std::string(40, 'F') + ".heu", bytes);
    if (state.cache->evict(EvictionMode::All, std::numeric_limits<int64_t>::max()) != 0)
        std::abort();
    if (std::filesystem::exists(state.libraryPath) || std::filesystem::exists(state.recordPath))
        std::abort();
    return 0;
}
