// The signed-library cache over real files in a fresh data root: the folder it finds or makes, its
// size limit, lookups that record their use (and refuse a library whose bytes do not match its
// digest), the size count, and eviction oldest use first, shared libraries last.

#include "runtime/net/CrossDomainCache.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/net/Sha256.h"
#include "tests/support/TempDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tapestry {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kMB = 1048576;

LibraryDigest digestOf(const std::string& bytes)
{
    Sha256 sha256;
    sha256.update(bytes.data(), bytes.size());
    LibraryDigest digest;
    EXPECT_TRUE(sha256.finish(digest));
    return digest;
}

// A digest that only names an entry: byte 0 is the index.
LibraryDigest numberedDigest(uint8_t index)
{
    LibraryDigest digest {};
    digest.fill(0xA5);
    // entryName() uses the first 20 digest bytes, so changing byte 0 alone gives each index its
    // own file name.
    digest[0] = index;
    return digest;
}

// Text fields, each followed by a NUL.
std::string fields(std::initializer_list<std::string> texts)
{
    // The last field gets its NUL too. A test that wants an unterminated last field appends it to
    // the result.
    std::string bytes;
    for (const std::string& text : texts)
        bytes += text + '\0';
    return bytes;
}

// Files are named by 40 hex digits, the first 20 of the digest's 32 bytes, while the record keeps
// all 64 digits. Two libraries that differ only in the last 12 bytes would share a name.
std::string entryName(const LibraryDigest& digest) { return upperHex(digest.data(), 20); }

// Gives each test its own cache root. The tests work from both sides: they put files straight into
// the cache's folder, call the cache, then look at the files it left.
class SignedLibraryCache : public TempDataRootTest {
protected:
    void SetUp() override
    {
        TempDataRootTest::SetUp();
        LumenFileString root;
        ASSERT_TRUE(m_fs.cacheDirectory(&root));
        m_cacheRoot = root;
    }

    std::unique_ptr<CrossDomainCache> makeCache(std::string_view subPath = "AssetCache")
    {
        // The callback returns the settings as they are when it is called, so a test can change a
        // limit after the cache is made. It captures this, so no cache may be used after its
        // fixture is gone.
        return std::make_unique<CrossDomainCache>(m_cacheRoot, subPath, [this] { return settings; });
    }

    std::string inFolder(const CrossDomainCache& cache, const std::string& name) const
    {
        // No separator is added: folder() has to end in one, which is also why a test takes
        // parent_path() of it to get the folder's own path.
        return cache.folder().text() + name;
    }
    void put(const CrossDomainCache& cache, const std::string& name, const std::string& bytes) const
    {
        std::ofstream(inFolder(cache, name), std::ios::binary) << bytes;
    }
    std::string get(const CrossDomainCache& cache, const std::string& name) const
    {
        std::ifstream in(inFolder(cache, name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool has(const CrossDomainCache& cache, const std::string& name) const
    {
        return fs::exists(fs::symlink_status(inFolder(cache, name)));
    }
    // A library of size bytes (sparse) with its record.
    void putEntry(const CrossDomainCache& cache, const LibraryDigest& digest, int64_t size, double lastUseMs,
        bool shared = false) const
    {
        std::string name = entryName(digest);
        // Creates the empty file that resize_file needs, as it only changes files that exist.
        // Growing it writes no data, which keeps twenty libraries of about 1 MB cheap.
        std::ofstream(inFolder(cache, name + ".swz"), std::ios::binary).flush();
        fs::resize_file(inFolder(cache, name + ".swz"), static_cast<uintmax_t>(size));
        UsageRecord record;
        record.sharedBetweenHosts = shared;
        record.lastUseMs = lastUseMs;
        record.useCount = 1;
        record.digest = upperHex(digest.data(), digest.size());
        put(cache, name + ".heu", formatUsageRecord(record));
    }

    LumenFileString m_cacheRoot;
    CacheSizeSettings settings;
};

TEST(CacheSizeLimit, AdministratorMegabytesBeforeSettingKilobytesBeforeTwentyMegabytes)
{
    struct Case {
        bool restricted;
        std::optional<int32_t> assetMegabytes;
        int32_t secureKilobytes;
        int64_t limit;
    };
    // An administrator value wins whenever it is present: 0 and negative values give 0 and do not
    // fall back to the setting. For the setting, -1 leaves the default in force while 0 is a real
    // limit, and 100 gives 100 * 1024 = 102,400 bytes. The restriction beats both. The 4096 case
    // is 4,294,967,296 bytes, more than 32 bits can hold.
    for (Case c : {
             Case { false, std::nullopt, -1, 20971520 },
             Case { false, std::nullopt, 100, 102400 },
             Case { false, 1, 100, 1048576 },
             Case { false, 1, -1, 1048576 },
             Case { false, 0, 100, 0 },
             Case { false, -4, -1, 0 },
             Case { false, 4096, -1, int64_t { 4096 } * kMB },
             Case { false, std::nullopt, 0, 0 },
             Case { true, 1, 100, 0 },
         }) {
        CacheSizeSettings settings { c.restricted, c.assetMegabytes, c.secureKilobytes };
        EXPECT_EQ(cacheSizeLimit(settings), c.limit)
            << c.restricted << " " << c.assetMegabytes.value_or(-99) << " " << c.secureKilobytes;
    }
}

TEST(CacheFolderName, EveryByteMapsToALetterOrDigitOtherThanIO01)
{
    for (int value = 0; value < 256; ++value) {
        std::array<uint8_t, 8> bytes;
        bytes.fill(static_cast<uint8_t>(value));
        std::string name = cacheFolderName(bytes);
        ASSERT_EQ(name.size(), 8u);
        EXPECT_EQ(name.find_first_of("IO01"), std::string::npos) << value;
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(name[0])) || (name[0] >= '2' && name[0] <= '9')) << value;
    }
    EXPECT_EQ(cacheFolderName({ 0, 8, 13, 23, 24, 31, 32, 255 }), "AJPZ29A9");
}

TEST(Sha256Digest, KnownAnswerInPieces)
{
    Sha256 sha256;
    sha256.update("a", 1);
    sha256.update("bc", 2);
    Sha256Digest digest;
    ASSERT_TRUE(sha256.finish(digest));
    EXPECT_EQ(
        upperHex(digest.data(), digest.size()), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

TEST_F(SignedLibraryCache, MakesOneEightCharacterFolderUnderThePlatformCacheRootAndFindsItAgain)
{
    auto cache = makeCache();
    ASSERT_TRUE(cache->isUsable());
    fs::path folder = fs::path(cache->folder().text()).parent_path();
    EXPECT_EQ(folder.parent_path(), fs::path(path("Caches/AssetCache")));
    std::string name = folder.filename().string();
    EXPECT_EQ(name.size(), 8u);
    EXPECT_EQ(name.find_first_of("IO01"), std::string::npos) << name;
    EXPECT_TRUE(fs::is_directory(folder));

    // A second player's cache takes the folder that is there; files and other names are passed over.
    writeFile("Caches/AssetCache/ABCDEFGH", "a file, not a folder");
    // Each decoy fails one condition: ABCDEFGH has eight characters but is a file, this one is a
    // folder but its name has eleven.
    fs::create_directories(path("Caches/AssetCache/LONGER-NAME"));
    auto again = makeCache();
    EXPECT_EQ(again->folder(), cache->folder());
}

TEST_F(SignedLibraryCache, WithoutARootOrAFolderTheCacheIsUnusableAndFindsNothing)
{
    CrossDomainCache noRoot(LumenFileString(), "AssetCache", [] { return CacheSizeSettings {}; });
    fs::create_directories(path("Caches"));
    writeFile("Caches/blocked", "a file where the cache's folder would be");
    auto blocked = makeCache("blocked");
    for (CrossDomainCache* cache : { &noRoot, blocked.get() }) {
        EXPECT_FALSE(cache->isUsable());
        ASSERT_TRUE(cache->openError().has_value());
        Result<LumenFileString> found = cache->findComponent(numberedDigest(1), "example.com");
        ASSERT_FALSE(found.ok());
        EXPECT_NE(found.error().message.find("unusable"), std::string::npos) << found.error().message;
        EXPECT_EQ(cache->usedSize(), 0);
        EXPECT_EQ(cache->trimToLimit(), 0);
    }
    EXPECT_EQ(readFile("Caches/blocked"), "a file where the cache's folder would be");
}

TEST_F(SignedLibraryCache, LookupRecordsUseCountTimeDigestAndHostAndFlagsASecondHost)
{
    VirtualClock clock(0, 1717000000124.0);
    auto cache = makeCache();
    const std::string bytes = "library one";
    LibraryDigest digest = digestOf(bytes);
    std::string name = entryName(digest);
    put(*cache, name + ".swz", bytes);

    Result<LumenFileString> found = cache->findComponent(digest, "example.com");
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_EQ(found->text(), inFolder(*cache, name + ".swz"));
    const std::string exampleHash = "0CAAF24AB1A0C33440C06AFE99DF986365B0781F000000000000000000000000";
    std::string written = get(*cache, name + ".heu");
    // The literal is split after a NUL because "\0" followed by digits would be read as a longer
    // octal escape. The length is given because a plain C string would end at the first NUL: 2 +
    // 14 + 2 = 18 bytes.
    EXPECT_EQ(written,
        std::string("0\0"
                    "1717000000124\0"
                    "1\0",
            18)
            + upperHex(digest.data(), 32) + '\0' + exampleHash + '\0');

    clock.advanceMs(512);
    ASSERT_TRUE(cache->findComponent(digest, "example.com").ok());
    UsageRecord record = parseUsageRecord(get(*cache, name + ".heu"));
    EXPECT_FALSE(record.sharedBetweenHosts);
    EXPECT_EQ(record.useCount, 2);
    EXPECT_EQ(record.lastUseMs, 1717000000636.0);
    EXPECT_EQ(record.hostHash, exampleHash);

    // A host other than the recorded one sets the flag and takes the earlier host's place in the
    // record. Going back to the first host afterwards does not clear the flag.
    ASSERT_TRUE(cache->findComponent(digest, "other.example.org").ok());
    record = parseUsageRecord(get(*cache, name + ".heu"));
    EXPECT_TRUE(record.sharedBetweenHosts);
    EXPECT_EQ(record.useCount, 3);
    EXPECT_EQ(record.hostHash, usageRecordHostHash("other.example.org"));
    ASSERT_TRUE(cache->findComponent(digest, "example.com").ok());
    EXPECT_TRUE(parseUsageRecord(get(*cache, name + ".heu")).sharedBetweenHosts);

    // Shared, the library outlives the pass over unshared ones and goes in the last pass.
    settings.secureCrossDomainCacheSizeKilobytes = 0;
    // The 11-byte library counts 11 / 4096 = 0 blocks plus 2, so 8,192 bytes. That is the result
    // here, with the library still in place, and not the 12,288 passed in.
    EXPECT_EQ(cache->evict(EvictionMode::UnsharedOnly, 3 * 4096), 2 * 4096);
    EXPECT_TRUE(has(*cache, name + ".swz"));
    EXPECT_EQ(cache->evict(EvictionMode::All, 3 * 4096), 0);
    EXPECT_FALSE(has(*cache, name + ".swz"));
    EXPECT_FALSE(has(*cache, name + ".heu"));
}

TEST_F(SignedLibraryCache, AHostWhoseHashStartsWithAZeroByteIsNotRecordedAndFlagsNothing)
{
    EXPECT_EQ(usageRecordHostHash("host587.test"), "");
    auto cache = makeCache();
    LibraryDigest digest = digestOf("library");
    put(*cache, entryName(digest) + ".swz", "library");
    ASSERT_TRUE(cache->findComponent(digest, "host587.test").ok());
    // This is a different host, but the record names none to compare it with, so the flag stays
    // off although the use is counted.
    ASSERT_TRUE(cache->findComponent(digest, "example.com").ok());
    UsageRecord record = parseUsageRecord(get(*cache, entryName(digest) + ".heu"));
    EXPECT_FALSE(record.sharedBetweenHosts);
    EXPECT_EQ(record.useCount, 2);
}

TEST_F(SignedLibraryCache, AbsentMismatchedOrUnreadableLibrariesAndACacheThatIsOffFindNothing)
{
    auto cache = makeCache();
    LibraryDigest digest = digestOf("the real bytes");
    std::string name = entryName(digest);
    EXPECT_FALSE(cache->findComponent(digest, "example.com").ok());

    // Same name (the first 20 digest bytes), other bytes: as if absent, and its record is left alone.
    put(*cache, name + ".swz", "tampered bytes");
    Result<LumenFileString> found = cache->findComponent(digest, "example.com");
    ASSERT_FALSE(found.ok());
    EXPECT_NE(found.error().message.find("does not match"), std::string::npos);
    EXPECT_FALSE(has(*cache, name + ".heu"));

    // A folder or a FIFO under the library's name is never read (a FIFO would wait for a writer).
    fs::remove(inFolder(*cache, name + ".swz"));
    ASSERT_EQ(::mkfifo(inFolder(*cache, name + ".swz").c_str(), 0644), 0);
    EXPECT_FALSE(cache->findComponent(digest, "example.com").ok());
    fs::remove(inFolder(*cache, name + ".swz"));
    fs::create_directory(inFolder(*cache, name + ".swz"));
    EXPECT_FALSE(cache->findComponent(digest, "example.com").ok());
    fs::remove(inFolder(*cache, name + ".swz"));

    put(*cache, name + ".swz", "the real bytes");
    EXPECT_TRUE(cache->findComponent(digest, "example.com").ok());
    // The open cache sees this through its settings callback: the limit becomes 0 and the lookup
    // fails even though the library is there and matches.
    settings.localContentRestricted = true;
    found = cache->findComponent(digest, "example.com");
    ASSERT_FALSE(found.ok());
    EXPECT_NE(found.error().message.find("off"), std::string::npos);
    EXPECT_EQ(cache->limit(), 0);
}

TEST_F(SignedLibraryCache, ARecordThatIsAFifoOrALinkIsNotWrittenThrough)
{
    auto cache = makeCache();
    LibraryDigest digest = digestOf("bytes");
    std::string name = entryName(digest);
    put(*cache, name + ".swz", "bytes");
    // The lookup has to succeed even when its use cannot be recorded, because the library is the
    // result and the record only a side effect.
    ASSERT_EQ(::mkfifo(inFolder(*cache, name + ".heu").c_str(), 0644), 0);
    EXPECT_TRUE(cache->findComponent(digest, "example.com").ok()); // returns: no wait for a reader

    fs::remove(inFolder(*cache, name + ".heu"));
    writeFile("outside.txt", "keep");
    // Writing through the link would replace the content of a file outside the cache folder, which
    // the last check would show.
    fs::create_symlink(path("outside.txt"), inFolder(*cache, name + ".heu"));
    EXPECT_TRUE(cache->findComponent(digest, "example.com").ok());
    EXPECT_EQ(readFile("outside.txt"), "keep");
}

TEST_F(SignedLibraryCache, TheRecordedSizeWinsElseEachLibraryCountsItsBlocksPlusTwo)
{
    auto cache = makeCache();
    // The size file is decimal text with a closing NUL, hence the length of 6. While it exists its
    // number is taken as it stands: the folder holds no library, yet 12,345 is returned.
    put(*cache, "cacheSize.txt", std::string("12345\0", 6));
    EXPECT_EQ(cache->usedSize(), 12345);
    EXPECT_EQ(cache->addToSize(655), 13000);
    EXPECT_EQ(get(*cache, "cacheSize.txt"), std::string("13000\0", 6));

    fs::remove(inFolder(*cache, "cacheSize.txt"));
    putEntry(*cache, numberedDigest(1), 0, 1); // 2 blocks
    putEntry(*cache, numberedDigest(2), 4095, 1); // 2 blocks
    putEntry(*cache, numberedDigest(3), 4096, 1); // 3 blocks
    put(*cache, "stray.txt", std::string(10000, 'x'));
    fs::create_directory(inFolder(*cache, "folder.swz"));
    // A library counts its whole 4,096-byte blocks, rounded down, plus 2: here 0 + 2, 0 + 2 and 1
    // + 2 make 7. The text file and the folder add nothing, in spite of the folder's .swz ending.
    EXPECT_EQ(cache->usedSize(), 7 * 4096);
    EXPECT_EQ(get(*cache, "cacheSize.txt"), std::to_string(7 * 4096) + '\0');
    // Recorded now, so a new library is not seen until the size is counted again.
    putEntry(*cache, numberedDigest(4), 0, 1);
    EXPECT_EQ(cache->usedSize(), 7 * 4096);
}

TEST_F(SignedLibraryCache, AnEmptyFolderRecordsZeroAndFilesEndingInNCountTheirBlocksPlusTwo)
{
    auto cache = makeCache();
    EXPECT_EQ(cache->usedSize(), 0);
    EXPECT_EQ(get(*cache, "cacheSize.txt"), std::string("0\0", 2));

    struct Case {
        int64_t bytes;
        int64_t counted;
    };
    for (Case c : { Case { 1, 8192 }, Case { 4096, 12288 }, Case { 8191, 12288 } }) {
        // The size recorded by the previous call would otherwise be returned and the new sample
        // never counted.
        fs::remove(inFolder(*cache, "cacheSize.txt"));
        put(*cache, "sample.bin", std::string(static_cast<size_t>(c.bytes), 'x'));
        put(*cache, "sample.bim", std::string(100, 'x')); // neither a library nor ending in n
        EXPECT_EQ(cache->usedSize(), c.counted) << c.bytes;
        EXPECT_EQ(get(*cache, "cacheSize.txt"), std::to_string(c.counted) + '\0');
    }
}

TEST_F(SignedLibraryCache, TheIndexScanReadsEachRecordsTimeCountAndDigestStartAndGrowsByDoubling)
{
    auto cache = makeCache();
    IndexTable none = cache->readIndexEntries(EvictionMode::All);
    // Slot 0 is not used for a record, so count is one more than the number of records found. The
    // table starts with room for 2,000 entries.
    EXPECT_EQ(none.count, 1u);
    EXPECT_EQ(none.entries.size(), 2000u);

    // Only the whole milliseconds are read; a flag of 256 has its low 8 bits clear, 1 does not.
    std::string digest = std::string(40, 'A') + std::string(24, 'B');
    put(*cache, "first.heu", fields({ "256", "1234.75", "-7", digest }));
    // The last field has no NUL, yet it is still read, with a zero byte after it in the prefix.
    // The flag 1 keeps this record out of the unshared scan, and third.hex is passed over in both
    // scans.
    put(*cache, "second.heu", fields({ "1", "99", "3" }) + "SHORT");
    put(*cache, "third.hex", fields({ "0", "5", "5" }));
    IndexTable unshared = cache->readIndexEntries(EvictionMode::UnsharedOnly);
    ASSERT_EQ(unshared.count, 2u);
    EXPECT_EQ(unshared.recordNames[1], "first.heu");
    EXPECT_EQ(unshared.entries[1].lastUseMs, 1234);
    EXPECT_EQ(unshared.entries[1].useCount, -7);
    EXPECT_EQ(std::string(unshared.entries[1].digestPrefix.data(), 40), std::string(40, 'A'));

    IndexTable all = cache->readIndexEntries(EvictionMode::All);
    ASSERT_EQ(all.count, 3u);
    size_t second = all.recordNames[1] == "second.heu" ? 1 : 2;
    EXPECT_EQ(all.entries[second].lastUseMs, 99);
    EXPECT_EQ(std::string(all.entries[second].digestPrefix.data(), 6), std::string("SHORT\0", 6));
    EXPECT_TRUE(all.recordNames[0].empty());
    EXPECT_EQ(all.entries[0].useCount, 0);

    for (const char* name : { "first.heu", "second.heu", "third.hex" })
        fs::remove(inFolder(*cache, name));
    // With slot 0 these 1,999 records fill the first 2,000 entries exactly. The table has doubled
    // by then, so it grows as soon as it is full, not when another record needs room.
    for (int i = 0; i < 1999; ++i)
        put(*cache, "record" + std::to_string(i) + ".heu", fields({ "0", std::to_string(i), "1" }));
    IndexTable full = cache->readIndexEntries(EvictionMode::UnsharedOnly);
    EXPECT_EQ(full.count, 2000u);
    EXPECT_EQ(full.entries.size(), 4000u);
    // Each record carries its own number as its last use. Marking these catches a record lost or
    // read twice while the table grew, which the count alone would not show.
    std::vector<bool> seen(1999);
    for (size_t i = 1; i < full.count; ++i)
        seen[static_cast<size_t>(full.entries[i].lastUseMs)] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 1999);
}

TEST_F(SignedLibraryCache, EvictionFromTwentyMegabytesFreesDownToTwelveOldestUseFirst)
{
    auto cache = makeCache();
    // Twenty libraries of 254 blocks each count 1 MB with their records; their last uses are shuffled.
    std::vector<double> lastUses;
    // 7 and 20 share no factor, so the remainders run through 0 to 19 once each: i = 1 gives 1070,
    // i = 3 gives 1010. The times are distinct and out of step with the names, so evicting in name
    // order would fail.
    for (int i = 0; i < 20; ++i)
        lastUses.push_back(1000.0 + ((i * 7) % 20) * 10);
    for (uint8_t i = 0; i < 20; ++i)
        putEntry(*cache, numberedDigest(i), 254 * 4096, lastUses[i]);
    ASSERT_EQ(cache->usedSize(), 20 * kMB);

    // Eviction does not stop at the limit but goes on to 0.6 of it, 12 MB, which takes eight
    // libraries of 1 MB.
    EXPECT_EQ(cache->evict(EvictionMode::UnsharedOnly, 20 * kMB), 12 * kMB);
    EXPECT_EQ(cache->limit(), 20 * kMB);
    for (uint8_t i = 0; i < 20; ++i) {
        bool old = lastUses[i] < 1080; // the eight oldest
        std::string name = entryName(numberedDigest(i));
        EXPECT_EQ(has(*cache, name + ".swz"), !old) << int(i);
        EXPECT_EQ(has(*cache, name + ".heu"), !old) << int(i);
    }
}

TEST_F(SignedLibraryCache, TrimToLimitTakesUnsharedThenStraysThenSharedLibraries)
{
    settings.secureCrossDomainCacheSizeKilobytes = 100; // 102,400 bytes; 0.6 of it is 61,440
    auto cache = makeCache();
    // Fifteen empty libraries of 2 blocks each: 122,880 bytes.
    for (uint8_t i = 0; i < 15; ++i)
        putEntry(*cache, numberedDigest(i), 0, 100 + i, /*shared*/ i >= 5);
    put(*cache, "stray.txt", "x");
    // 122,880 - 5 * 8,192 = 81,920. That is still above the 61,440 aimed for, but the later passes
    // run only while the size is over the limit of 102,400.
    EXPECT_EQ(cache->trimToLimit(), 10 * 8192);
    // The unshared five went first; 81,920 is within the limit, so strays and shared ones stay.
    for (uint8_t i = 0; i < 15; ++i)
        EXPECT_EQ(has(*cache, entryName(numberedDigest(i)) + ".swz"), i >= 5) << int(i);
    EXPECT_TRUE(has(*cache, "stray.txt"));

    // Over the limit with only shared libraries: the strays go, then the oldest shared ones.
    for (uint8_t i = 15; i < 20; ++i)
        putEntry(*cache, numberedDigest(i), 0, 100 + i, true);
    // putEntry() does not update the recorded size, which would still be 81,920 and within the
    // limit. Removing it makes trimToLimit() count all fifteen libraries, 122,880 bytes.
    fs::remove(inFolder(*cache, "cacheSize.txt"));
    // Shared libraries go until the size is at most 61,440: eight left would be 65,536, seven are
    // 57,344. The eight deleted are numbers 5 to 12, last used at 105 to 112.
    EXPECT_EQ(cache->trimToLimit(), 7 * 8192);
    EXPECT_FALSE(has(*cache, "stray.txt"));
    for (uint8_t i = 5; i < 20; ++i)
        EXPECT_EQ(has(*cache, entryName(numberedDigest(i)) + ".swz"), i >= 13) << int(i);
}

TEST_F(SignedLibraryCache, EvictionDeletesTheRecordsOwnLibraryWhateverItsDigestFieldSays)
{
    auto cache = makeCache();
    // This lies three levels above the cache folder, just where the digest field below would lead
    // if it were used as a path.
    writeFile("victim.swz", "must stay");
    putEntry(*cache, numberedDigest(1), 0, 5);
    UsageRecord record;
    record.lastUseMs = 5;
    record.digest = "../../../victim";
    put(*cache, entryName(numberedDigest(1)) + ".heu", formatUsageRecord(record));
    settings.secureCrossDomainCacheSizeKilobytes = 0;
    EXPECT_EQ(cache->evict(EvictionMode::All, 8192), 0);
    EXPECT_FALSE(has(*cache, entryName(numberedDigest(1)) + ".swz"));
    EXPECT_EQ(readFile("victim.swz"), "must stay");
}

TEST(UsageRecordText, ReadsWhatItWritesAndAnyBytesGiveARecord)
{
    UsageRecord record;
    record.sharedBetweenHosts = true;
    record.lastUseMs = 1717000000123.25;
    record.useCount = 41;
    record.digest = std::string(64, 'C');
    record.hostHash = usageRecordHostHash("example.com");
    std::string bytes = formatUsageRecord(record);
    // Longer than 130 bytes: reading only that far would cut the host hash off.
    EXPECT_GT(bytes.size(), 130u);
    EXPECT_LE(bytes.size(), CrossDomainCache::kRecordReadLimit);
    EXPECT_EQ(parseUsageRecord(bytes), record);

    struct Case {
        std::string bytes;
        bool shared;
        double lastUse;
        int32_t count;
        std::string digest;
        size_t hostHashLength;
    };
    const std::string hash64(64, 'A');
    // A bad field falls back on its own and the fields after it are still read. Times that are not
    // finite become 0, and 1e3xyz is read as far as it is a number, 1000. Counts are held at the
    // ends of int32_t, so 99,999,999,999 becomes 2,147,483,647. A flag of 2 does not mean shared.
    // A short digest is kept, but a host hash of 63 or 65 characters is dropped.
    for (const Case& c : {
             Case { "", false, 0, 0, "", 0 },
             Case { std::string("1\0"
                                "12.5\0"
                                "7\0"
                                "DIG\0",
                        13)
                     + hash64,
                 true, 12.5, 7, "DIG", 64 },
             Case { std::string("2\0nan\0-3\0", 9), false, 0, -3, "", 0 },
             Case { std::string("0\0inf\0"
                                "99999999999\0",
                        18),
                 false, 0, 2147483647, "", 0 },
             Case { std::string("0\0"
                                "1e3xyz\0-99999999999\0D\0",
                        24)
                     + hash64.substr(1),
                 false, 1000, -2147483647 - 1, "D", 0 },
             Case { std::string("0\0\0\0\0", 5) + hash64 + "A", false, 0, 0, "", 0 },
         }) {
        UsageRecord read = parseUsageRecord(c.bytes);
        EXPECT_EQ(read.sharedBetweenHosts, c.shared) << c.bytes;
        EXPECT_EQ(read.lastUseMs, c.lastUse) << c.bytes;
        EXPECT_EQ(read.useCount, c.count) << c.bytes;
        EXPECT_EQ(read.digest, c.digest) << c.bytes;
        EXPECT_EQ(read.hostHash.size(), c.hostHashLength) << c.bytes;
    }
}

} // namespace
} // namespace tapestry
