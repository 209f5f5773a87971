/*
 * Looks up signed libraries in a folder, notes each successful lookup in a small record file, and
 * trims the folder when it outgrows its limit. The constructor settles the folder once; afterwards
 * an empty m_folder marks the cache unusable, and the file work is skipped. A lookup checks the
 * limit, hashes the library, then rewrites its record. Trimming starts from the size kept in
 * m_sizeFile and runs up to three passes, each ending with that file deleted and the folder
 * counted afresh. The parsers at the top turn damaged text into defaults rather than errors.
 */
#include "runtime/net/CrossDomainCache.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/RandomBytes.h"
#include "runtime/foundation/platform/RegularFile.h"
#include "runtime/net/Sha1.h"
#include "runtime/net/Sha256.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tapestry {

namespace {

constexpr std::string_view kLibraryExtension = ".swz";
constexpr std::string_view kRecordExtension = ".heu";
constexpr size_t kLibraryNameBytes = 20;
constexpr size_t kHostHashLength = 64;
// Libraries are read for their digest in pieces of this size.
constexpr size_t kDigestReadBlock = 65536;

bool endsWith(std::string_view text, std::string_view suffix)
{
    // The length test comes first because the subtraction would wrap around for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

int64_t saturatingAdd(int64_t a, int64_t b)
{
    int64_t sum = 0;
    // On overflow the sum is unusable, so the limit is picked by the sign of b: with b positive
    // the overflow can only have gone upward.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

// Rounds down: 10000 bytes give 2 blocks and a file under 4096 bytes gives 0. The callers add the
// extra blocks that make up for the remainder.
int64_t blocksOf(int64_t bytes) { return bytes / CrossDomainCache::kBlockSize; }

// Up to limit bytes from the start of a regular file (never a folder, FIFO or device).
Result<std::string> readFileHead(const LumenFileString& path, size_t limit)
{
    Result<OpenedRegularFile, RegularFileRefusal> open
        = openRegularFile(path.utf8(), std::numeric_limits<int64_t>::max());
    if (!open)
        return Error { "cannot read " + path.text() + ": " + open.error().reason(0), open.error().error };
    OpenedRegularFile opened = *open;
    // The size seen at opening bounds the buffer. A file that has shrunk since then ends the loop
    // early, and the resize below cuts the unused tail.
    std::string bytes(std::min<uint64_t>(limit, static_cast<uint64_t>(opened.size)), '\0');
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = ::read(opened.fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += static_cast<size_t>(got);
    }
    ::close(opened.fd);
    bytes.resize(filled);
    return bytes;
}

// Replaces the file's bytes; never follows a link or opens anything but a regular file.
Status writeRegularFile(const LumenFileString& path, std::string_view bytes)
{
    // O_TRUNC is left out on purpose of order: the file is emptied only after fstat has shown it
    // to be regular. O_NONBLOCK keeps the open from waiting for a reader when the name belongs to
    // a FIFO.
    int fd = ::open(path.utf8(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return Error { "cannot write " + path.text() + ": " + std::strerror(errno), errno };
    struct stat info;
    bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    bool written = regular && ::ftruncate(fd, 0) == 0;
    for (size_t done = 0; written && done < bytes.size();) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        written = put > 0;
        done += written ? static_cast<size_t>(put) : 0;
    }
    // Saved before close, which may overwrite errno.
    int error = errno;
    ::close(fd);
    if (!regular)
        return Error { "cannot write " + path.text() + ": it is not a regular file" };
    if (!written)
        return Error { "cannot write " + path.text() + ": " + std::strerror(error), error };
    return {};
}

// The leading decimal number of a size text; 0 when there is none.
int64_t parseSizeText(std::string_view text)
{
    int64_t value = 0;
    // Parsing stops at the first character that is not a digit, so "4096" followed by a NUL gives
    // 4096 and "abc" gives 0. A leading minus sign is accepted.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    // A number out of range gives the maximum whatever its sign; parseCountField puts the sign
    // right for counts.
    if (error == std::errc::result_out_of_range)
        return std::numeric_limits<int64_t>::max();
    return error == std::errc() ? value : 0;
}

double parseTimeField(std::string_view text)
{
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    // "inf" and "nan" parse without an error, so finiteness needs its own test. "1e400" is out of
    // range and gives 0 through the error code.
    return error == std::errc() && std::isfinite(value) ? value : 0;
}

int32_t parseCountField(std::string_view text)
{
    int64_t value = parseSizeText(text);
    if (value == std::numeric_limits<int64_t>::max() && !text.empty() && text[0] == '-')
        value = std::numeric_limits<int64_t>::min(); // a negative number beyond 64 bits
    // Clamping comes before the cast, so "3000000000" becomes 2147483647 instead of wrapping to a
    // negative count.
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

std::string shortestNumberText(double value)
{
    // Room for any finite double in fixed notation: the largest has 309 digits, and the tiniest
    // need fewer than 400 characters.
    char buffer[400];
    // Fixed notation matters because readIndexEntries reads just the leading digits of the time:
    // "1.7e+12" would count there as 1, while "1700000000000" is read in full.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

} // namespace

std::string upperHex(const uint8_t* bytes, size_t length)
{
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        text.push_back(hexDigitChar(bytes[i] >> 4));
        text.push_back(hexDigitChar(bytes[i]));
    }
    return text;
}

UsageRecord parseUsageRecord(std::string_view bytes)
{
    std::string_view fields[5];
    // Each round cuts one field off the front. When the NULs run out, the remaining text is the
    // last field and those after it are empty, so "1", NUL, "5" gives a set flag, the time 5 and
    // defaults for the rest.
    for (std::string_view& field : fields) {
        size_t end = bytes.find('\0');
        field = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    }
    UsageRecord record;
    record.sharedBetweenHosts = fields[0] == "1";
    record.lastUseMs = parseTimeField(fields[1]);
    record.useCount = parseCountField(fields[2]);
    record.digest = std::string(fields[3]);
    if (fields[4].size() == kHostHashLength)
        record.hostHash = std::string(fields[4]);
    return record;
}

std::string formatUsageRecord(const UsageRecord& record)
{
    std::string bytes;
    // The NUL follows even an empty field, which keeps each field at the position where the parser
    // looks for it.
    auto field = [&bytes](std::string_view text) {
        bytes.append(text);
        bytes.push_back('\0');
    };
    field(record.sharedBetweenHosts ? "1" : "0");
    field(shortestNumberText(std::isfinite(record.lastUseMs) ? record.lastUseMs : 0));
    field(std::to_string(record.useCount));
    field(record.digest);
    field(record.hostHash.size() == kHostHashLength ? std::string_view(record.hostHash) : std::string_view());
    return bytes;
}

std::string usageRecordHostHash(std::string_view authority)
{
    uint8_t sha1[20];
    // Callers must accept an empty result: recordUse never takes it for a different host, so such
    // a lookup cannot mark a library as shared.
    if (!computeSha1(authority.data(), authority.size(), sha1) || sha1[0] == 0)
        return {};
    return upperHex(sha1, sizeof(sha1)) + std::string(kHostHashLength - 2 * sizeof(sha1), '0');
}

std::string cacheFolderName(const std::array<uint8_t, 8>& randomBytes)
{
    // The 32 characters match the mask below, so the index stays in range: byte 33 gives 33 & 31 =
    // 1, the letter B. As 256 is a multiple of 32, evenly spread bytes pick each character equally
    // often.
    static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string name;
    for (uint8_t byte : randomBytes)
        name.push_back(kAlphabet[byte & 31]);
    return name;
}

int64_t cacheSizeLimit(const CacheSizeSettings& settings)
{
    // The first source that applies decides. A megabyte setting of 0 therefore turns the cache off
    // even when the kilobyte setting is positive.
    if (settings.localContentRestricted)
        return 0;
    // The value is widened to 64 bits before the multiplication: 4096 megabytes are 4294967296
    // bytes, more than 32 bits hold.
    if (settings.assetCacheSizeMegabytes)
        return std::max<int64_t>(0, *settings.assetCacheSizeMegabytes) * 1048576;
    if (settings.secureCrossDomainCacheSizeKilobytes >= 0)
        return int64_t { settings.secureCrossDomainCacheSizeKilobytes } * 1024;
    return CrossDomainCache::kDefaultLimit;
}

CrossDomainCache::CrossDomainCache(const LumenFileString& root, std::string_view subPath, SettingsSource settings)
    : m_settings(std::move(settings))
{
    Status opened = openFolder(root, subPath);
    if (!opened.ok()) {
        // Clearing the folder and setting the error go together: findComponent reads m_openError
        // without a test whenever isUsable is false.
        m_folder = {};
        m_sizeFile = {};
        m_openError = opened.error();
    }
}

Status CrossDomainCache::openFolder(const LumenFileString& root, std::string_view subPath)
{
    if (root.isEmpty())
        return Error { "the platform has no cache folder" };
    LumenFileString directory = root;
    if (!subPath.empty())
        directory.appendPath(subPath);
    if (!m_files.createDirectory(directory))
        return Error { "cannot make the cache folder " + directory.text(), m_files.lastError() };

    // A folder made earlier has a random name, so it is recognised by its length alone: the first
    // directory with an eight-character name is taken, and a new one is made when there is none.
    std::string folderName;
    DirectoryEntry entry;
    if (DirectoryEnumerator* entries = m_files.openDirectory(directory, &entry)) {
        // openDirectory has already filled the entry with the first item, so the body runs before
        // the next one is fetched.
        do {
            if (entry.isDirectory && entry.name.text().size() == kFolderNameLength) {
                folderName = entry.name.text();
                break;
            }
        } while (m_files.nextDirectoryEntry(entries, &entry));
        m_files.closeDirectory(entries);
    }
    if (folderName.empty()) {
        std::array<uint8_t, 8> randomBytes {};
        if (!fillPseudoRandomBytes(randomBytes.data(), randomBytes.size()))
            return Error { "no random bytes for the cache folder's name" };
        folderName = cacheFolderName(randomBytes);
        LumenFileString made = directory;
        made.appendPath(folderName);
        if (!m_files.createDirectory(made))
            return Error { "cannot make the cache folder " + made.text(), m_files.lastError() };
    }
    // The members are set after the last step that can fail, so they never name a folder that was
    // not found or made.
    m_folder = directory;
    m_folder.appendPath(folderName);
    // The empty component leaves the path ending in "/", which entryPath needs because it joins
    // the name by plain concatenation.
    m_folder.appendPath("");
    m_sizeFile = entryPath(kSizeFileName);
    return {};
}

LumenFileString CrossDomainCache::entryPath(std::string_view name) const
{
    return LumenFileString(m_folder.text() + std::string(name));
}

std::vector<DirectoryEntry> CrossDomainCache::listFolder()
{
    // The whole listing is copied and the enumeration closed before returning, so callers can
    // delete files while they walk the list. An empty list can also mean that the folder could not
    // be opened.
    std::vector<DirectoryEntry> list;
    DirectoryEntry entry;
    DirectoryEnumerator* entries = isUsable() ? m_files.openDirectory(m_folder, &entry) : nullptr;
    if (!entries)
        return list;
    do
        list.push_back(entry);
    while (m_files.nextDirectoryEntry(entries, &entry));
    m_files.closeDirectory(entries);
    return list;
}

int64_t CrossDomainCache::maxSize()
{
    // Without a settings source the default settings apply, which give the 20971520-byte default
    // limit.
    m_limit = cacheSizeLimit(m_settings ? m_settings() : CacheSizeSettings {});
    return m_limit;
}

Result<LumenFileString> CrossDomainCache::findComponent(const LibraryDigest& digest, std::string_view authority)
{
    // The limit is read again for each lookup, so turning the cache off takes effect at once,
    // while the files stay where they are.
    if (maxSize() == 0)
        return Error { "the signed-library cache is off" };
    if (!isUsable())
        return Error { "the signed-library cache is unusable: " + m_openError->message };
    // The name uses 20 of the 32 digest bytes, so it cannot prove a match; libraryMatches compares
    // all 32.
    std::string name = upperHex(digest.data(), kLibraryNameBytes);
    LumenFileString library = entryPath(name + std::string(kLibraryExtension));
    if (!m_files.exists(library))
        return Error { "the library " + name + " is not cached" };
    // The file is hashed in full on each lookup that gets this far. On a mismatch the function
    // returns before recordUse, so the record keeps its old time and count.
    if (!libraryMatches(library, digest))
        return Error { "the cached library " + name + " does not match its digest" };
    recordUse(entryPath(name + std::string(kRecordExtension)), digest, authority);
    return library;
}

bool CrossDomainCache::libraryMatches(const LumenFileString& path, const LibraryDigest& digest)
{
    Result<OpenedRegularFile, RegularFileRefusal> open
        = openRegularFile(path.utf8(), std::numeric_limits<int64_t>::max());
    if (!open)
        return false;
    OpenedRegularFile opened = *open;
    Sha256 sha256;
    std::vector<uint8_t> block(kDigestReadBlock);
    bool readAll = true;
    for (;;) {
        ssize_t got = ::read(opened.fd, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // A read error clears readAll, so the hash of a partly read file is not accepted.
            readAll = got == 0;
            break;
        }
        sha256.update(block.data(), static_cast<size_t>(got));
    }
    ::close(opened.fd);
    Sha256Digest actual;
    return sha256.finish(actual) && readAll && actual == digest;
}

void CrossDomainCache::recordUse(
    const LumenFileString& recordPath, const LibraryDigest& digest, std::string_view authority)
{
    UsageRecord record;
    record.useCount = 1;
    std::string hostHash = usageRecordHostHash(authority);
    if (m_files.exists(recordPath)) {
        UsageRecord old = parseUsageRecord(readFileHead(recordPath, kRecordReadLimit).valueOr(std::string()));
        // The flag stays set once it is set: host A followed by host B makes the library shared,
        // and a later lookup from A leaves it so. Two hashes of full length are needed before a
        // difference counts.
        record.sharedBetweenHosts = old.sharedBetweenHosts
            || (old.hostHash.size() == kHostHashLength && hostHash.size() == kHostHashLength
                && old.hostHash != hostHash);
        // The count stops at its maximum, since adding one there would overflow. An unreadable
        // record has the count 0 and so becomes 1.
        record.useCount = old.useCount == std::numeric_limits<int32_t>::max() ? old.useCount : old.useCount + 1;
    }
    record.lastUseMs = currentTimeMs();
    record.digest = upperHex(digest.data(), digest.size());
    record.hostHash = std::move(hostHash);
    (void)writeRegularFile(recordPath, formatUsageRecord(record)); // a record that cannot be written is left
}

int64_t CrossDomainCache::usedSize()
{
    if (!isUsable())
        return 0;
    // A present size file is the answer without a look at the folder, so changes to the files show
    // up only after addToSize or a recount.
    if (m_files.exists(m_sizeFile))
        return parseSizeText(readFileHead(m_sizeFile, kSizeFileReadLimit).valueOr(std::string()));
    // Files whose names end in 'n' count, and so do the libraries, as eviction frees them: each its
    // blocks plus one, and one block for its record.
    int64_t counted = 0;
    for (const DirectoryEntry& entry : listFolder()) {
        const std::string& name = entry.name.text();
        int64_t size = 0;
        if (entry.isDirectory || !(endsWith(name, "n") || endsWith(name, kLibraryExtension))
            || !m_files.getFileSize(entryPath(name), &size))
            continue;
        // A library of 10000 bytes has 2 whole blocks and counts (2 + 2) * 4096 = 16384 bytes, the
        // same amount evict subtracts for the library and its record together.
        counted = saturatingAdd(counted, saturatingAdd(blocksOf(size), 2) * kBlockSize);
    }
    // The size file is missing on this path, so addToSize starts from 0 and creates it with the
    // counted size.
    return addToSize(counted);
}

IndexTable CrossDomainCache::readIndexEntries(EvictionMode mode)
{
    IndexTable table;
    table.entries.resize(kInitialIndexEntries);
    table.recordNames.resize(kInitialIndexEntries);
    for (const DirectoryEntry& entry : listFolder()) {
        const std::string& name = entry.name.text();
        // This suffix is wider than ".heu"; evict tests the full extension before it deletes
        // anything.
        if (entry.isDirectory || !endsWith(name, "u"))
            continue;
        std::string head = readFileHead(entryPath(name), kIndexReadLimit).valueOr(std::string());
        std::string_view rest = head;
        auto nextField = [&rest] {
            size_t end = rest.find('\0');
            std::string_view field = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            return field;
        };
        std::string_view flag = nextField();
        // The flag is read as a number here: "1" is skipped, while "0", an empty field and "256"
        // pass, because 256 & 0xFF is 0.
        if (mode != EvictionMode::All && (parseSizeText(flag) & 0xFF) != 0)
            continue;
        IndexEntry& filled = table.entries[table.count];
        filled = IndexEntry {};
        // Stops at the first character that is not a digit, so "1700000000000.5" gives
        // 1700000000000. A text that starts with another character gives 0 and sorts as the
        // oldest.
        for (char c : nextField()) {
            if (c < '0' || c > '9')
                break;
            filled.lastUseMs = filled.lastUseMs * 10 + (c - '0');
        }
        filled.useCount = parseCountField(nextField());
        // Three fields have been taken off, so rest now begins at the digest. The shorter length
        // is copied, and the remaining bytes keep the zeros set above.
        std::copy_n(rest.begin(), std::min(rest.size(), filled.digestPrefix.size()), filled.digestPrefix.begin());
        table.recordNames[table.count] = name;
        // count is the next free slot. Growing as soon as it reaches the end keeps one slot free
        // for the next record: after 1999 records it is 2000, and both tables grow to 4000.
        if (++table.count == table.entries.size()) {
            table.entries.resize(table.entries.size() * 2);
            table.recordNames.resize(table.entries.size());
        }
    }
    return table;
}

int64_t CrossDomainCache::addToSize(int64_t bytes)
{
    if (!isUsable())
        return 0;
    // A missing or unreadable size file reads as 0, so the total is then just the added bytes.
    int64_t stored = parseSizeText(readFileHead(m_sizeFile, kSizeFileReadLimit).valueOr(std::string()));
    int64_t total = saturatingAdd(stored, bytes);
    // The largest total has 19 digits and fills 20 bytes with its NUL, exactly what
    // kSizeFileReadLimit reads back.
    std::string text = std::to_string(total);
    text.push_back('\0');
    (void)writeRegularFile(m_sizeFile, text); // the size is counted again when its file is missing
    return total;
}

int64_t CrossDomainCache::recount()
{
    // The file has to go first, as usedSize would otherwise return the old number instead of
    // counting.
    m_files.deleteFile(m_sizeFile);
    return usedSize();
}

int64_t CrossDomainCache::evict(EvictionMode mode, int64_t currentSize)
{
    if (!isUsable())
        return 0;
    struct Candidate {
        double lastUseMs;
        std::string name; // the entry's name without its extension
    };
    std::vector<Candidate> candidates;
    IndexTable records = readIndexEntries(mode);
    for (size_t i = 1; i < records.count; ++i) {
        const std::string& name = records.recordNames[i];
        if (endsWith(name, kRecordExtension))
            candidates.push_back(
                { records.entries[i].lastUseMs, name.substr(0, name.size() - kRecordExtension.size()) });
    }
    if (!candidates.empty()) {
        // With the 20971520-byte limit and a current size of 22020096, the target is 12582912, so
        // 9437184 bytes are to be freed. Stopping well under the limit leaves room before the next
        // trim.
        double toFree = static_cast<double>(currentSize) - 0.6 * static_cast<double>(maxSize());
        // The stable sort keeps records with equal times in the order of the listing.
        std::stable_sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.lastUseMs < b.lastUseMs; });
        for (const Candidate& candidate : candidates) {
            if (toFree <= 0)
                break;
            // The library is named by the record's own file name, never by the digest text inside it,
            // so a record cannot make the cache delete a file of another name.
            LumenFileString library = entryPath(candidate.name + std::string(kLibraryExtension));
            int64_t size = 0;
            // The size must be read before the file is deleted, and it counts as freed only when
            // the deletion succeeded.
            if (m_files.getFileSize(library, &size) && m_files.deleteFile(library))
                toFree -= static_cast<double>((blocksOf(size) + 1) * kBlockSize);
            // Runs even when the library is already gone, which clears out records left without
            // one.
            if (m_files.deleteFile(entryPath(candidate.name + std::string(kRecordExtension))))
                toFree -= static_cast<double>(kBlockSize);
        }
    }
    return recount();
}

int64_t CrossDomainCache::removeStrayFiles()
{
    if (!isUsable())
        return 0;
    for (const DirectoryEntry& entry : listFolder()) {
        // An entry's name has 40 hex digits and a 4-character extension. The size file's
        // 13-character name does not fit either, so it is deleted here too and written again by
        // the recount.
        if (!entry.isDirectory && entry.name.text().size() != kEntryNameLength)
            m_files.deleteFile(entryPath(entry.name.text()));
    }
    return recount();
}

int64_t CrossDomainCache::trimToLimit()
{
    // Read once, so the three checks below compare with the same limit; evict reads the settings
    // again for its own target. With a limit of 0 that target is 0 as well.
    int64_t limit = maxSize();
    int64_t size = usedSize();
    if (size > limit)
        size = evict(EvictionMode::UnsharedOnly, size);
    if (size > limit)
        size = removeStrayFiles();
    if (size > limit)
        size = evict(EvictionMode::All, size);
    return size;
}

} // namespace tapestry
