#pragma once

#include "runtime/foundation/containers/LumenFileString.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/platform/Result.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tapestry {

// A signed library's digest: the SHA-256 of its bytes.
using LibraryDigest = std::array<uint8_t, 32>;

// The usage record beside each cached library (its ".heu" file): five text fields, each followed by
// a NUL: the flag ("1" or "0"), the last use, the use count, the digest and the host hash.
struct UsageRecord {
    // Set once the library was asked for by a host other than the one recorded: such a library is
    // shared between sites and is kept longer (only the last eviction pass takes it).
    bool sharedBetweenHosts = false;
    // Milliseconds since 1970 of the last lookup; never NaN or infinite.
    double lastUseMs = 0;
    int32_t useCount = 0;
    // The text of the digest field as it was read (64 upper-case hex digits when the cache wrote it).
    std::string digest;
    // The requesting authority's hash (usageRecordHostHash): 64 characters, or empty.
    std::string hostHash;

    bool operator==(const UsageRecord&) const = default;
};

// Reads a record from its bytes. Missing or unreadable fields take the values above (an unreadable
// time is 0, the oldest; a count beyond 32 bits is clamped; a host hash that is not 64 characters
// long is empty): any bytes give a record.
UsageRecord parseUsageRecord(std::string_view bytes);
// The bytes of a record; the time as the shortest decimal text that reads back as the same number.
std::string formatUsageRecord(const UsageRecord& record);
// The host hash of a requesting URL's authority: its SHA-1 as 40 upper-case hex digits followed by
// 24 '0' digits, or empty when the first byte of the SHA-1 is 0.
std::string usageRecordHostHash(std::string_view authority);
// The upper-case hex digits of bytes.
std::string upperHex(const uint8_t* bytes, size_t length);
// The name of a new cache folder made from 8 random bytes: each byte picks one of 32 letters and
// digits that cannot be mistaken for one another (no I, O, 0 or 1).
std::string cacheFolderName(const std::array<uint8_t, 8>& randomBytes);

// What the cache's size limit is made of: the runtime globals and the player's settings.
struct CacheSizeSettings {
    // Local content is restricted: the cache is off.
    bool localContentRestricted = false;
    // The administrator's "AssetCacheSize" in megabytes, when configured.
    std::optional<int32_t> assetCacheSizeMegabytes;
    // The setting "secureCrossDomainCacheSize" in kilobytes; negative when absent.
    int32_t secureCrossDomainCacheSizeKilobytes = -1;
};
// The limit in bytes: 0 with local content restricted, else "AssetCacheSize" megabytes, else
// "secureCrossDomainCacheSize" kilobytes, else 20 MB. A negative configured size is 0.
int64_t cacheSizeLimit(const CacheSizeSettings& settings);

// Which usage records an eviction pass may take.
enum class EvictionMode { UnsharedOnly = 0, All = 1 };

// A usage record as eviction sorts it: the whole milliseconds of its last use, its use count and the
// first 40 bytes of its digest field (zero bytes where the record ends sooner).
struct IndexEntry {
    double lastUseMs = 0;
    int32_t useCount = 0;
    std::array<char, 40> digestPrefix {};
};
// The usage records of the cache folder: entries 1 to count - 1 are filled and entry 0 stays empty;
// the table starts with 2000 entries and doubles whenever it is full. recordNames holds the file name
// of each entry's record (empty for entries not filled).
struct IndexTable {
    std::vector<IndexEntry> entries;
    std::vector<std::string> recordNames;
    size_t count = 1;
};

// A player's cache of signed libraries: one folder with an 8-character name under the platform's
// cache root and the player's sub-path, holding "cacheSize.txt" (the size in bytes as decimal text and
// a NUL) and per library "<NAME>.swz" with its usage record "<NAME>.heu", NAME being the first 20
// bytes of the digest as 40 upper-case hex digits. Sizes count in 4096-byte blocks: a library counts
// its own blocks plus one, its record one block.
//
// The cache looks libraries up, records their use and evicts them; it never stores one. A library
// whose bytes do not match its digest is treated as absent. A cache whose folder cannot be found or
// made is unusable: its lookups find nothing and its sizes are 0. File-system failures while a record
// is rewritten or files are deleted are ignored.
class CrossDomainCache {
public:
    static constexpr int64_t kBlockSize = 4096;
    static constexpr int64_t kDefaultLimit = 20 * 1048576;
    static constexpr size_t kFolderNameLength = 8;
    static constexpr size_t kEntryNameLength = 44;
    static constexpr size_t kSizeFileReadLimit = 20;
    // A record the cache writes takes about 150 bytes (the host hash ends past byte 130).
    static constexpr size_t kRecordReadLimit = 256;
    // The head of a record that the index scan reads: its first three fields and the digest's start.
    static constexpr size_t kIndexReadLimit = 130;
    static constexpr size_t kInitialIndexEntries = 2000;
    static constexpr const char* kSizeFileName = "cacheSize.txt";

    using SettingsSource = std::function<CacheSizeSettings()>;

    // Finds or makes the cache folder under root + subPath. An empty root is an unavailable one.
    CrossDomainCache(const LumenFileString& root, std::string_view subPath, SettingsSource settings);
    CrossDomainCache(const CrossDomainCache&) = delete;
    CrossDomainCache& operator=(const CrossDomainCache&) = delete;

    bool isUsable() const { return !m_folder.isEmpty(); }
    // Why the cache is unusable.
    const std::optional<Error>& openError() const { return m_openError; }
    // The cache folder, ending in "/"; empty when unusable.
    const LumenFileString& folder() const { return m_folder; }

    // The size limit in bytes, read afresh from the settings.
    int64_t maxSize();
    // The limit the last maxSize computed.
    int64_t limit() const { return m_limit; }

    // The cached library of digest, its use recorded for the requesting URL's authority; an error
    // saying why there is none (the cache is off or unusable, the library is absent, or its bytes do
    // not match the digest).
    Result<LumenFileString> findComponent(const LibraryDigest& digest, std::string_view authority);

    // Brings the cache within its limit: unshared libraries first, oldest use first, then the files
    // that are no cache entries, then any library. The resulting size.
    int64_t trimToLimit();
    // The recorded size; without a record, the count of the folder's files whose names end in 'n'
    // and of its libraries (each its blocks plus two), added to the record.
    int64_t usedSize();
    // The usage records eviction may take (UnsharedOnly: those whose flag field is a number with its
    // low 8 bits clear). An unusable or unlistable folder gives a table with no entries.
    IndexTable readIndexEntries(EvictionMode mode);
    // Adds bytes to the recorded size; the new size.
    int64_t addToSize(int64_t bytes);
    // Deletes libraries with their records, oldest last use first, until the size is at most 0.6 of
    // the limit; the size counted again afterwards. A library is named by its record's file name,
    // never by the record's digest field.
    int64_t evict(EvictionMode mode, int64_t currentSize);
    // Deletes the files whose names are not 44 characters long; the size counted again.
    int64_t removeStrayFiles();

private:
    Status openFolder(const LumenFileString& root, std::string_view subPath);
    std::vector<DirectoryEntry> listFolder();
    LumenFileString entryPath(std::string_view name) const;
    bool libraryMatches(const LumenFileString& path, const LibraryDigest& digest);
    void recordUse(const LumenFileString& recordPath, const LibraryDigest& digest, std::string_view authority);
    int64_t recount();

    SettingsSource m_settings;
    PlatformFileSystem m_files;
    LumenFileString m_folder;
    LumenFileString m_sizeFile;
    std::optional<Error> m_openError;
    int64_t m_limit = 0;
};

} // namespace tapestry
