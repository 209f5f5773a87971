/*
 * Decides where a shared object's file lies, reads and builds its container format, and keeps the
 * open objects in a list. resolvePaths turns an origin and a name into a key and into paths under
 * two storage roots, root 1 being preferred. An object's load reads the current file found there,
 * and flush writes a new image through a temporary file and a rename. Disk usage and site deletion
 * call resolvePaths with a dummy name just to learn a site's host directories. Both roots are
 * cached once found, and each object's snapshot of its data tells flush whether anything changed.
 */
#include "runtime/services/SharedObjectStorage.h"

#include "runtime/foundation/platform/RandomBytes.h"
#include "runtime/foundation/platform/RegularFile.h"
#include "runtime/net/UrlHost.h"
#include "runtime/net/UrlResolution.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tapestry {

namespace {

// It has exactly 32 characters, so five random bits pick one; I, O, 0 and 1 are left out.
constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// A root 1 path with more bytes than this is replaced by a numbered file in a hashed folder.
constexpr size_t kMaxPath = 255;
// Files larger than this are not read as shared objects.
constexpr off_t kMaxFile = 256 * 1024 * 1024;

// Only A to Z change, whatever the locale; bytes of multi-byte characters stay as they are.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix)
{
    // The size test must come first, or the subtraction would wrap for a text shorter than the
    // suffix.
    return text.size() >= suffix.size() && equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

// The length of a leading bracketed IPv6 literal ("[" hex digits, ':' and '.' "]"), 0 when none.
size_t leadingIpv6Literal(std::string_view name)
{
    // "[::1]/a" gives 5, the length of "[::1]"; "[12]" gives 0 because it has no colon, and
    // "[::1]:80" gives 0 because of the port.
    if (name.empty() || name[0] != '[')
        return 0;
    size_t i = 1;
    bool colon = false;
    for (; i < name.size() && name[i] != ']'; ++i) {
        char c = name[i];
        colon = colon || c == ':';
        // The cast matters because isxdigit is undefined for the negative values a plain char can
        // hold.
        if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'))
            return 0;
    }
    // Reaching the end means that no closing bracket was found.
    if (i == name.size() || !colon)
        return 0;
    // A port after the literal makes it no literal of a name.
    if (i + 1 < name.size() && name[i + 1] == ':')
        return 0;
    return i + 1;
}

bool fileExists(const std::string& path)
{
    struct stat info { };
    // stat follows links, so a link to a regular file counts as a file.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isDirectory(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool makeDirectories(const std::string& path)
{
    if (path.empty())
        return false;
    if (isDirectory(path))
        return true;
    size_t slash = path.find_last_of('/');
    // Parents are made first, by recursion. The recursion ends at an existing directory, at a name
    // without a slash or just below the root.
    if (slash != std::string::npos && slash > 0 && !makeDirectories(path.substr(0, slash)))
        return false;
    // Another process may make the directory between the test above and this call, so EEXIST is
    // success when a directory is there, but not when a plain file holds the name.
    return ::mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && isDirectory(path));
}

bool readFile(const std::string& path, SharedObjectBytes& out)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info { };
    // The test uses the open descriptor, so it describes the very file that is read even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFile) {
        ::close(fd);
        return false;
    }
    readAllBytes(fd, static_cast<size_t>(info.st_size), out);
    ::close(fd);
    return true;
}

// Makes folder a link to its sibling olderName: with "player.swf", the missing folder
// "/r/site/a.swf" becomes a link to "/r/site/player.swf".
void linkOlderFolder(const std::string& folder, const std::string& olderName)
{
    struct stat status;
    // lstat also sees a link whose target is gone, so whatever already has the folder's name is
    // left alone.
    if (olderName.empty() || folder.empty() || ::lstat(folder.c_str(), &status) == 0)
        return;
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return;
    const std::string older = folder.substr(0, slash + 1) + olderName;
    // When the names are equal the link would point to itself.
    if (older == folder || ::stat(older.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return;
    [[maybe_unused]] int linked = ::symlink(older.c_str(), folder.c_str());
}

std::string directoryOf(const std::string& path)
{
    // A path without a slash gives an empty string, and so does one whose only slash is its first
    // character.
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string hex8(uint32_t value)
{
    // Eight digits and the terminating null.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Whether the path climbs above its start through ".." components, also when the dots or the
// separators are written as percent-escapes.
bool climbsAboveStart(const std::string& path)
{
    std::string decoded;
    decodeEscapedDotsAndSlashes(path.c_str(), decoded);
    // Counts the named folders entered so far: "/a/../b" goes 1, 0, 1 and is accepted, while
    // "/a/../../b" goes 1, 0, -1 and is refused.
    int32_t depth = 0;
    size_t start = 0;
    while (start <= decoded.size()) {
        // A backslash separates components too, so "..\\" cannot pass as part of a longer name.
        size_t end = decoded.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = decoded.size();
        std::string_view component(decoded.data() + start, end - start);
        if (component == "..") {
            // The answer falls as soon as the depth turns negative, since names that follow would
            // raise it again, as in "../a".
            if (--depth < 0)
                return true;
        } else if (!component.empty() && component != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return false;
}

// Whether prefix is a prefix of path on whole components, ASCII case-insensitively.
bool isComponentPrefix(const std::string& prefix, const std::string& path)
{
    // "/Games/" is a prefix of "/games/a.swf" but not of "/gamesold/a.swf".
    std::string trimmed = prefix;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    // The root is a prefix of every path; an empty prefix matches just an empty path.
    if (trimmed == "/" || trimmed.empty())
        return !trimmed.empty() || path.empty();
    if (trimmed.size() > path.size() || !equalsIgnoringCase(trimmed, std::string_view(path).substr(0, trimmed.size())))
        return false;
    // The match must end where a component ends, at the end of the path or at a slash.
    return path.size() == trimmed.size() || path[trimmed.size()] == '/';
}

std::string withoutTrailingSlashes(std::string path)
{
    // A path of slashes alone becomes empty.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

std::string withoutQuery(const std::string& url)
{
    size_t query = url.find('?');
    return query == std::string::npos ? url : url.substr(0, query);
}

} // namespace

// ---- names and paths ----

bool isValidSharedObjectName(std::string_view name)
{
    if (name.empty())
        return false;
    // A leading IPv6 literal is skipped, because its colons would be refused by the character test
    // below.
    size_t start = leadingIpv6Literal(name);
    std::string_view rest = name.substr(start);
    for (size_t i = 0; i < rest.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(rest[i]);
        // Control characters are refused as well as the listed ones. Bytes from 0x80 up pass, so
        // UTF-8 names are accepted.
        if (c < 0x20 || std::strchr("~&\\;:\"',<>? #", c))
            return false;
        if (c == '/' && i + 1 < rest.size() && rest[i + 1] == '/')
            return false;
        // "../" is refused at the start and after a slash, but "a../b" is a plain name and passes.
        // A last ".." without a slash passes too; in an object name resolvePaths appends the
        // extension to it, which makes it an ordinary file name.
        bool componentStart = (i == 0 && start == 0) || (i > 0 && rest[i - 1] == '/');
        if (componentStart && rest.substr(i, 3) == "../")
            return false;
    }
    return true;
}

// Turns a name that isValidSharedObjectName accepted into the form used in keys and file names.
std::string sanitizeSharedObjectName(std::string_view name)
{
    std::string stored(name);
    size_t literal = leadingIpv6Literal(name);
    // Each colon is replaced by one character, so the literal keeps its length: "[::1]" becomes
    // "[__1]".
    for (size_t i = 0; i < literal; ++i) {
        if (stored[i] == ':')
            stored[i] = '_';
    }
    // Removing one prefix can expose another, so this repeats: ".//./a" becomes "/./a", then
    // "./a", then "a".
    for (;;) {
        if (stored.compare(0, 2, "./") == 0)
            stored.erase(0, 2);
        else if (!stored.empty() && stored[0] == '/')
            stored.erase(0, 1);
        else
            break;
    }
    // A name with folders is marked, "a/b" becoming "#a/b". Since '#' is refused in a given name,
    // no other name can produce the same stored form.
    if (stored.find('/') != std::string::npos)
        stored.insert(stored.begin(), '#');
    return stored;
}

std::string escapeSharedObjectPath(std::string_view path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string escaped;
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        // A byte outside ASCII becomes its two hex digits around a '#', so 0xC3 is written "C#3".
        // This triples its length, which is why the split below works on the escaped text.
        if (byte >= 0x80) {
            escaped += hex[byte >> 4];
            escaped += '#';
            escaped += hex[byte & 15];
        } else {
            escaped += c;
        }
    }
    std::string out;
    size_t start = 0;
    while (start <= escaped.size()) {
        size_t end = escaped.find('/', start);
        if (end == std::string::npos)
            end = escaped.size();
        std::string component = escaped.substr(start, end - start);
        // A long component is cut from the right into nested folders of at most 31 characters. One
        // of 70 characters gives pieces of 9 and 30, each with '#' added, and then the last 31
        // without it, so the extension stays in the file name.
        if (component.size() > 31) {
            std::vector<std::string> pieces;
            size_t right = component.size();
            pieces.push_back(component.substr(right - 31));
            right -= 31;
            while (right > 0) {
                size_t take = std::min<size_t>(30, right);
                pieces.push_back(component.substr(right - take, take) + "#");
                right -= take;
            }
            component.clear();
            // The pieces were collected from right to left, so they are joined in reverse.
            for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
                if (!component.empty())
                    component += '/';
                component += *piece;
            }
        }
        out += component;
        // A slash is added only where the input had one, so a trailing slash is kept and none is
        // invented.
        if (end < escaped.size())
            out += '/';
        start = end + 1;
    }
    return out;
}

// Two rotating sums over the lower-cased path name its hash folder; "ab" gives
// "##00000C82000018A2". Different paths can share a hash, which findHashedFile settles by the path
// recorded in each file.
std::string sharedObjectPathHash(std::string_view relativePath)
{
    uint32_t a = 0;
    uint32_t b = 0;
    for (char c : relativePath) {
        // Lower-casing matches the case-insensitive comparison in findHashedFile; without it, two
        // spellings of one path would look in different folders.
        uint32_t byte = static_cast<unsigned char>(lowerAscii(c));
        // A rotation by 6 bits here and by 5 below; the additions wrap modulo 2^32.
        a = ((a << 6) | (a >> 26)) + byte;
        b = ((b << 5) | (b >> 27)) + byte;
    }
    return "##" + hex8(b) + hex8(a);
}

std::string sharedObjectFolderName(const uint8_t random[8])
{
    std::string name;
    // The mask keeps the index within the alphabet: a byte of 0x20 gives 'A' and 0xFF gives '9'.
    for (int32_t i = 0; i < 8; ++i)
        name += kAlphabet[random[i] & 31];
    return name;
}

// ---- the file image ----

namespace {

// Numbers in the file are big-endian. These readers check no bounds; the caller must have made
// sure that the bytes are there.
uint16_t u16At(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t u32At(const uint8_t* p)
{
    // The casts come before the shifts, because a byte of 0x80 or more shifted by 24 does not fit
    // a signed int.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16)
        | (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void putU16(SharedObjectBytes& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}
void putU32(SharedObjectBytes& out, uint32_t value)
{
    for (int32_t shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// One record header at pos: its type, the body's start and length; false when it does not fit.
bool recordAt(const uint8_t* bytes, size_t length, size_t pos, uint32_t& type, size_t& body, size_t& bodyLength)
{
    if (pos + 2 > length)
        return false;
    uint16_t word = u16At(bytes + pos);
    // The upper ten bits are the type and the lower six the length. 0x3F in the length means that
    // a 32-bit length follows, so the word 0x00BF is type 2 with a long length.
    type = word >> 6;
    bodyLength = word & 0x3F;
    body = pos + 2;
    if (bodyLength == 0x3F) {
        if (pos + 6 > length)
            return false;
        bodyLength = u32At(bytes + pos + 2);
        body = pos + 6;
    }
    // Comparing with the bytes left, not adding the length to body, keeps a huge stored length
    // from overflowing. The tests above ensure that body does not exceed length.
    return bodyLength <= length - body;
}

} // namespace

// Parses the first record of a file, which must be type 2; anything after that record is ignored
// here. False means the image is unusable, though some of its fields may be set.
bool readSharedObjectFile(const uint8_t* bytes, size_t length, SharedObjectFileImage& out)
{
    out = SharedObjectFileImage();
    uint32_t type = 0;
    size_t body = 0;
    size_t bodyLength = 0;
    if (length < 10 || !recordAt(bytes, length, 0, type, body, bodyLength) || type != 2)
        return false;
    size_t end = body + bodyLength;
    size_t pos = body;
    // recordAt has ensured that end lies within the bytes, so from here on each field is checked
    // against end alone.
    if (end - pos < 6 || std::memcmp(bytes + pos, "TCSO", 4) != 0)
        return false;
    out.version = u16At(bytes + pos + 4);
    pos += 6;
    if (out.version < 2 || out.version > 4)
        return false;
    // Only version 4 stores the header word; for 2 and 3 it keeps its initial value.
    if (out.version == 4) {
        if (end - pos < 4)
            return false;
        out.headerWord = u32At(bytes + pos);
        pos += 4;
    }
    if (end - pos < 2)
        return false;
    size_t nameLength = u16At(bytes + pos);
    pos += 2;
    // The stored name length is checked before the copy, so a cut-off file is refused and not read
    // past its end.
    if (end - pos < nameLength)
        return false;
    out.name.assign(reinterpret_cast<const char*>(bytes + pos), nameLength);
    pos += nameLength;
    // The data is given as offsets into the caller's bytes, so those bytes must outlive the use of
    // the image. The range may be empty.
    out.dataStart = pos;
    out.dataEnd = end;
    return true;
}

// Walks the records until one of type 3 and takes its text. False when none is found or when a
// record does not fit.
bool readSharedObjectPathRecord(const uint8_t* bytes, size_t length, std::string& out)
{
    size_t pos = 0;
    while (pos < length) {
        uint32_t type = 0;
        size_t body = 0;
        size_t bodyLength = 0;
        if (!recordAt(bytes, length, pos, type, body, bodyLength))
            return false;
        if (type == 3) {
            // The text's own length must fit in the body after the two bytes that hold it.
            if (bodyLength < 2 || u16At(bytes + body) > bodyLength - 2)
                return false;
            out.assign(reinterpret_cast<const char*>(bytes + body + 2), u16At(bytes + body));
            return true;
        }
        // The body starts at least two bytes after pos, so each round advances even for an empty
        // record.
        pos = body + bodyLength;
    }
    return false;
}

SharedObjectBytes buildSharedObjectFile(
    const std::string& name, uint32_t headerWord, const SharedObjectBytes& data, const std::string& pathRecord)
{
    SharedObjectBytes out;
    // Type 2 with the long-length mark; the four zero bytes that follow are overwritten once the
    // size is known.
    putU16(out, 0x00BF);
    putU32(out, 0);
    out.insert(out.end(), { 'T', 'C', 'S', 'O' });
    putU16(out, 4);
    putU32(out, headerWord);
    // The stored length and the copied bytes use the same 65535 limit, so they agree for a longer
    // name too.
    putU16(out, static_cast<uint16_t>(std::min<size_t>(name.size(), 0xFFFF)));
    out.insert(out.end(), name.begin(), name.begin() + static_cast<ptrdiff_t>(std::min<size_t>(name.size(), 0xFFFF)));
    out.insert(out.end(), data.begin(), data.end());
    // The length leaves out the record's own six header bytes. A name of one byte without data
    // makes 19 bytes in all, so 13 is stored.
    uint32_t rest = static_cast<uint32_t>(out.size() - 6);
    for (int32_t i = 0; i < 4; ++i)
        out[2 + static_cast<size_t>(i)] = static_cast<uint8_t>(rest >> (24 - 8 * i));
    // The path goes into a second record, type 3 with a long length, where
    // readSharedObjectPathRecord finds it. Its length counts two bytes more than the text, for the
    // text's own length field.
    if (!pathRecord.empty()) {
        size_t length = std::min<size_t>(pathRecord.size(), 0xFFFF);
        putU16(out, 0x00FF);
        putU32(out, static_cast<uint32_t>(length + 2));
        putU16(out, static_cast<uint16_t>(length));
        out.insert(out.end(), pathRecord.begin(), pathRecord.begin() + static_cast<ptrdiff_t>(length));
    }
    return out;
}

// ---- storage ----

SharedObjectStorage::SharedObjectStorage(std::string storageDirectory, RandomSource random)
    : m_storageDirectory(std::move(storageDirectory))
    , m_random(std::move(random))
{
    // An empty random source is replaced here, so storageRoot can call it without a test.
    if (!m_random)
        m_random = [](uint8_t* bytes, size_t count) { return fillPseudoRandomBytes(bytes, count); };
    char program[4096];
    // readlink adds no terminating null, so the path is built from the returned length. If it
    // fails, the older folder name stays empty and linkOlderFolder does nothing.
    ssize_t length = ::readlink("/proc/self/exe", program, sizeof(program) - 1);
    if (length > 0) {
        std::string path(program, size_t(length));
        // "/opt/app/player" gives "player.swf".
        m_olderFolderName = path.substr(path.rfind('/') + 1) + ".swf";
    }
}

// Gives the folder of root 0 or, for any other number, of root 1, and caches it. An empty result
// means failure; it is not remembered as an answer, so the next call tries again.
const std::string& SharedObjectStorage::storageRoot(int32_t root)
{
    std::string& cached = m_roots[root ? 1 : 0];
    if (!cached.empty() || m_storageDirectory.empty())
        return cached;
    if (root == 0) {
        cached = m_storageDirectory;
        return cached;
    }
    std::string folder = m_storageDirectory + "/#SharedObjects";
    if (!makeDirectories(folder))
        return cached;
    // The first directory with an eight-character name is reused, so the random name made once is
    // found again by later runs.
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(listing)) {
            std::string entryName = entry->d_name;
            if (entryName.size() == 8 && isDirectory(folder + "/" + entryName)) {
                cached = folder + "/" + entryName;
                break;
            }
        }
        ::closedir(listing);
    }
    if (cached.empty()) {
        // Reached only when no such folder exists. A failing random source leaves the root empty,
        // and resolvePaths then refuses local storage.
        uint8_t random[8] = {};
        if (!m_random(random, sizeof random))
            return cached;
        std::string made = folder + "/" + sharedObjectFolderName(random);
        if (::mkdir(made.c_str(), 0755) == 0 || isDirectory(made))
            cached = made;
    }
    return cached;
}

namespace {

// The hashed-name lookup in one host directory: the matching file (empty when none) and the highest
// file number seen.
std::string findHashedFile(
    const std::string& hashDirectory, const std::string& extension, const std::string& relative, uint32_t& highest)
{
    // The loop goes on after a match, since highest must take in every numbered file of the
    // folder.
    std::string found;
    DIR* listing = ::opendir(hashDirectory.c_str());
    if (!listing)
        return found;
    while (dirent* entry = ::readdir(listing)) {
        std::string fileName = entry->d_name;
        if (!endsWithIgnoringCase(fileName, extension))
            continue;
        std::string stem = fileName.substr(0, fileName.size() - extension.size());
        char* end = nullptr;
        unsigned long number = std::strtoul(stem.c_str(), &end, 16);
        // Only a stem that is wholly a hex number counts. The largest 32-bit value is excluded so
        // that the caller's highest + 1 cannot wrap to 0.
        if (end && *end == '\0' && !stem.empty() && number <= 0xFFFFFFFEul)
            highest = std::max(highest, static_cast<uint32_t>(number));
        std::string path = hashDirectory + "/" + fileName;
        SharedObjectBytes bytes;
        std::string recorded;
        // Paths with equal hashes share the folder, so the recorded path decides which file
        // belongs to this object. Once one is found, no further file is read.
        if (found.empty() && readFile(path, bytes) && bytes.size() >= 10
            && readSharedObjectPathRecord(bytes.data(), bytes.size(), recorded)
            && equalsIgnoringCase(recorded, relative))
            found = path;
    }
    ::closedir(listing);
    return found;
}

// A local file's folders from the URL's own text ("file:///volume/folders/file" gives
// "/folders/file"): the slashes before the volume and the volume itself go.
std::string localFileFolders(const std::string& url)
{
    std::string text = withoutQuery(url);
    size_t colon = text.find(':');
    std::string trimmed = colon == std::string::npos ? text : text.substr(colon + 1);
    while (!trimmed.empty() && trimmed[0] == '/')
        trimmed.erase(0, 1);
    size_t slash = trimmed.find('/');
    return slash == std::string::npos ? std::string() : trimmed.substr(slash);
}

} // namespace

// Builds the key and, where files are wanted, all candidate paths, refusing by false any origin,
// name or local path that may not store. A late refusal can leave out partly filled, so it is to
// be used only after true.
bool SharedObjectStorage::resolvePaths(const SharedObjectOrigin& origin, const std::string* localPath,
    const std::string& name, bool needsLocalStorage, bool secure, SharedObjectPaths& out)
{
    out = SharedObjectPaths();
    // The origin URL and its kind: 1 local, 2 local with network, else 0.
    std::string url;
    int32_t originKind = 0;
    int32_t sandbox = origin.sandbox;
    // An override names a site directly, as diskUsage and deleteSite do. Its two special local
    // forms set the kind and are then reduced to the plain local URL.
    if (origin.hasOverride) {
        url = origin.overrideUrl;
        if (url.compare(0, 7, "file://") == 0) {
            originKind = url == "file:///local" ? 1 : url == "file:///localWithNet" ? 2 : 0;
            url = "file:///";
        }
        // Keeps an override out of the application branch, which needs sandbox 5.
        sandbox = -1;
    } else {
        url = origin.url;
        originKind = sandbox == 2 ? 2 : sandbox == 1 ? 1 : 0;
    }
    // The query is dropped first, so that it never becomes part of a folder name.
    UrlResolution parsed(withoutQuery(url).c_str());
    const bool remote = !origin.remoteUri.empty();
    std::string remotePath;
    // A remote object needs a streaming server URI. That URI's path must obey the rules for names,
    // because it becomes part of the file path.
    if (remote) {
        UrlResolution server(origin.remoteUri.c_str());
        if (server.kind() != UrlResolution::kStreaming)
            return false;
        remotePath = withoutTrailingSlashes(server.path());
        if (remotePath.size() > 1 && !isValidSharedObjectName(remotePath.substr(1)))
            return false;
        if (!remotePath.empty() && remotePath[0] != '/')
            remotePath.insert(remotePath.begin(), '/');
    }
    std::string key = "/";
    std::string roots[2];
    std::string relative;
    std::string hostKey;
    bool application = sandbox == 5;
    if (application) {
        if (origin.applicationStorageDirectory.empty())
            return false;
        // Application content has a single storage folder, so both roots are the same.
        roots[0] = roots[1] = origin.applicationStorageDirectory;
    } else if (needsLocalStorage) {
        roots[0] = storageRoot(0);
        roots[1] = storageRoot(1);
        if (roots[0].empty() || roots[1].empty())
            return false;
    }
    std::string urlPath = parsed.path();
    // The settings manager's own pages get no storage through an ordinary origin. An override
    // passes here but meets the test on the key at the end.
    if (!application && !origin.hasOverride
        && urlPath.compare(0, std::strlen(kSettingsManagerPathPrefix), kSettingsManagerPathPrefix) == 0
        && equalsIgnoringCase(parsed.getHost(), kSettingsManagerHost))
        return false;

    // The host directory.
    std::string hostDirectory;
    int32_t kind = parsed.kind();
    if (application) {
        hostDirectory = "#SharedObjects";
        hostKey = "#appid/" + origin.applicationId;
    } else if (kind == UrlResolution::kLocalFile) {
        // Local files with network access are kept apart from other local files.
        hostDirectory = originKind == 2 ? "#localWithNet" : "localhost";
    } else {
        hostDirectory = parsed.getHost();
        // The host is passed as a copy because the same string receives the result. Colons then
        // become underscores, as in sanitizeSharedObjectName.
        if (!hostDirectory.empty() && hostDirectory[0] == '[') {
            // Every spelling of an IPv6 address names one folder, in its compressed form.
            compressedNumericHost(std::string(hostDirectory), hostDirectory);
            std::replace(hostDirectory.begin(), hostDirectory.end(), ':', '_');
        }
        // A server called localhost gets a marked folder, so it cannot share "localhost" with
        // local files.
        if (equalsIgnoringCase(hostDirectory, "localhost"))
            hostDirectory = "#localhost";
    }
    if (hostDirectory.empty())
        return false;
    relative = hostDirectory;
    key += hostKey.empty() ? hostDirectory : hostKey;
    // Kept before the path is added: it gives the site's own folder, below which the climb test
    // starts.
    std::string hostDirectoryPath = relative;

    if (!isValidSharedObjectName(name))
        return false;
    std::string stored = sanitizeSharedObjectName(name);

    // The path part.
    std::string pathPart;
    if (kind != UrlResolution::kLocalFile && kind != UrlResolution::kAppStorage) {
        pathPart = urlPath;
        if (localPath) {
            // A movie may choose only its own path or a folder above it, which lets movies below
            // that folder share an object.
            if (!isComponentPrefix(*localPath, urlPath))
                return false;
            pathPart = *localPath;
        }
    } else {
        // For a local file the volume is left out of the stored path.
        std::string trimmed = localFileFolders(url);
        pathPart = trimmed;
        if (localPath) {
            // The local path may be written without the volume or as the URL's full path. In the
            // second form it only grants permission, and the movie's own folders stay the path
            // part.
            if (isComponentPrefix(*localPath, trimmed))
                pathPart = *localPath;
            else if (!isComponentPrefix(*localPath, urlPath))
                return false;
        }
    }
    // A local path of "/" becomes empty here, so the object lies directly in the host folder.
    pathPart = withoutTrailingSlashes(pathPart);
    if (!pathPart.empty() && pathPart[0] != '/')
        pathPart.insert(pathPart.begin(), '/');
    relative += pathPart + remotePath;
    // Host "site", path "/a.swf" and name "s" give the key "/site/a.swf/s" and the file
    // "site/a.swf/s.sol". For a remote object the key takes the server path in place of the
    // movie's path, while the file path holds both.
    key += (remote ? remotePath : pathPart) + "/" + stored;
    // The extension separates remote from local and secure from other objects, so the four kinds
    // never share a file.
    const char* extension = remote ? (secure ? ".ssr" : ".sor") : (secure ? ".ssl" : ".sol");
    relative += "/" + stored + extension;
    // ".." may climb no higher than the site's own folder.
    if (climbsAboveStart(relative.substr(hostDirectoryPath.size())))
        return false;
    out.key = key;
    // Without local storage the key is all that is needed, and the paths stay empty.
    if (!needsLocalStorage && !application)
        return !(key.compare(1, std::strlen(kSettingsManagerHost), kSettingsManagerHost) == 0
            && key.find(kSettingsManagerPathWord) != std::string::npos);

    // The unescaped path is where load looks for a file to move to the escaped location.
    out.unescapedRoot0File = roots[0] + "/" + relative;
    out.root0HostDirectory = roots[0] + "/" + escapeSharedObjectPath(hostDirectoryPath);
    out.root1HostDirectory = roots[1] + "/" + escapeSharedObjectPath(hostDirectoryPath);
    out.root0File = roots[0] + "/" + escapeSharedObjectPath(relative);
    out.root1File = roots[1] + "/" + escapeSharedObjectPath(relative);
    // Earlier releases kept a movie's objects in a folder named after the program: a new folder
    // starts as a link to it, so that what they stored is found (nothing depends on the link).
    linkOlderFolder(directoryOf(out.root1File), m_olderFolderName);
    // The limit applies to the escaped path, but the hash and the path record use the unescaped
    // one. A new file takes the next free number: with 2 as the highest, it ends in "00000003" and
    // the extension.
    if (out.root1File.size() > kMaxPath) {
        std::string hash = sharedObjectPathHash(relative);
        uint32_t highest = 0;
        std::string found1 = findHashedFile(out.root1HostDirectory + "/" + hash, extension, relative, highest);
        std::string found0;
        // Root 0 is searched by hash only if its own path is too long as well and its folder is a
        // different one. Its numbers do not matter, since new files go to root 1.
        if (out.root0File.size() > kMaxPath && out.root0HostDirectory != out.root1HostDirectory) {
            uint32_t ignored = 0;
            found0 = findHashedFile(out.root0HostDirectory + "/" + hash, extension, relative, ignored);
        }
        out.currentFile = !found1.empty() ? found1
            : !found0.empty()             ? found0
            : fileExists(out.root0File)   ? out.root0File
                                          : "";
        // The file found under the hashed name is written again in place, so that a later open cannot
        // find an older copy of the object beside it.
        out.root1File
            = !found1.empty() ? found1 : out.root1HostDirectory + "/" + hash + "/" + hex8(highest + 1) + extension;
        // Stored inside the file, so that findHashedFile can recognise it later; for a short path
        // it stays empty and no record is written.
        out.pathRecord = relative;
    } else {
        // A file in root 1 wins over one in root 0.
        out.currentFile = fileExists(out.root1File) ? out.root1File : fileExists(out.root0File) ? out.root0File : "";
    }
    if (!application && key.compare(1, std::strlen(kSettingsManagerHost), kSettingsManagerHost) == 0
        && key.find(kSettingsManagerPathWord) != std::string::npos)
        return false;
    return true;
}

// Tells whether a directory must be neither deleted nor measured: the folder that holds the
// application's own objects, or the settings manager's folder under either root.
bool SharedObjectStorage::isProtected(const std::string& directory)
{
    if (m_application) {
        SharedObjectPaths paths;
        // The dummy name serves only to get a file path; the directory two levels above that file
        // is compared.
        if (resolvePaths(*m_application, nullptr, "dummy", true, false, paths)) {
            for (const std::string* file : { &paths.root0File, &paths.root1File }) {
                std::string folder = file->substr(0, file->rfind('/'));
                if (directory == folder.substr(0, folder.rfind('/')))
                    return true;
            }
        }
    }
    for (int32_t root = 0; root < 2; ++root) {
        const std::string& base = storageRoot(root);
        if (base.empty() || directory.compare(0, base.size(), base) != 0)
            continue;
        std::string below = directory.substr(base.size());
        std::string guarded = std::string("/") + kSettingsManagerHost + kSettingsManagerPathPrefix;
        // A directory shorter than the guarded path does not match, so a parent is not protected
        // itself; the tree walks ask again for each folder they enter.
        if (equalsIgnoringCase(std::string_view(below).substr(0, std::min(below.size(), guarded.size())), guarded))
            return true;
    }
    return false;
}

bool SharedObjectStorage::deleteTree(const std::string& directory)
{
    // Asked at each level of the recursion, so a protected folder inside survives. The rmdir of
    // its parent then fails, and the result is false.
    if (isProtected(directory))
        return false;
    DIR* listing = ::opendir(directory.c_str());
    if (!listing)
        return false;
    bool ok = true;
    while (dirent* entry = ::readdir(listing)) {
        std::string entryName = entry->d_name;
        if (entryName == "." || entryName == "..")
            continue;
        std::string path = directory + "/" + entryName;
        struct stat info { };
        // lstat does not follow links, so a link such as linkOlderFolder makes is removed itself
        // and its target is kept.
        if (::lstat(path.c_str(), &info) != 0)
            continue;
        // The deletion stands before "&& ok" so that one failure does not stop the rest from being
        // removed.
        if (S_ISDIR(info.st_mode))
            ok = deleteTree(path) && ok;
        else
            ok = ::unlink(path.c_str()) == 0 && ok;
    }
    ::closedir(listing);
    return ::rmdir(directory.c_str()) == 0 && ok;
}

int64_t SharedObjectStorage::treeSize(const std::string& directory)
{
    // A protected or unreadable directory counts as empty.
    if (isProtected(directory))
        return 0;
    DIR* listing = ::opendir(directory.c_str());
    if (!listing)
        return 0;
    int64_t total = 0;
    while (dirent* entry = ::readdir(listing)) {
        std::string entryName = entry->d_name;
        if (entryName == "." || entryName == "..")
            continue;
        std::string path = directory + "/" + entryName;
        struct stat info { };
        if (::lstat(path.c_str(), &info) != 0)
            continue;
        // Only regular files add to the size; a link is neither followed nor counted.
        if (S_ISDIR(info.st_mode))
            total += treeSize(path);
        else if (S_ISREG(info.st_mode))
            total += info.st_size;
        // diskUsage clamps to this limit anyway, so counting further would not change its answer.
        if (total > INT32_MAX)
            break;
    }
    ::closedir(listing);
    return total;
}

namespace {

std::vector<std::string> siteUrls(const std::string& url)
{
    // The plain local URL stands for both local folders, so usage is summed and deletion done over
    // the two.
    if (url == "file:///")
        return { "file:///local", "file:///localWithNet" };
    return { url };
}

} // namespace

int32_t SharedObjectStorage::diskUsage(const std::string& url)
{
    // Summed in 64 bits, as two sites together can exceed the 32-bit result; the clamp comes last.
    int64_t total = 0;
    for (const std::string& site : siteUrls(url)) {
        SharedObjectOrigin origin;
        origin.overrideUrl = site;
        origin.hasOverride = true;
        SharedObjectPaths paths;
        // Only root 1 is measured. Asking for local storage here can create the root folder if it
        // does not exist yet.
        if (resolvePaths(origin, nullptr, "dummy", true, false, paths))
            total += treeSize(paths.root1HostDirectory);
    }
    return static_cast<int32_t>(std::clamp<int64_t>(total, 0, INT32_MAX));
}

std::vector<std::string> SharedObjectStorage::deleteSite(const std::string& url)
{
    std::vector<std::string> deleted;
    for (const std::string& site : siteUrls(url)) {
        SharedObjectOrigin origin;
        origin.overrideUrl = site;
        origin.hasOverride = true;
        SharedObjectPaths paths;
        if (!resolvePaths(origin, nullptr, "dummy", true, false, paths))
            continue;
        deleteTree(paths.root0HostDirectory);
        deleteTree(paths.root1HostDirectory);
        // Lists each site that resolved, whatever deleteTree answered; deleteAll finds the open
        // objects by this path.
        deleted.push_back(paths.root1HostDirectory);
    }
    return deleted;
}

// ---- one shared object ----

void SharedObjectImpl::load()
{
    std::string source = paths.currentFile;
    bool migrating = false;
    // The file was chosen when the paths were resolved and may be gone by now.
    if (source.empty() || !fileExists(source)) {
        source.clear();
        // Falls back to the unescaped path, but only where it differs from both usual ones;
        // otherwise the file would be moved onto itself.
        if (fileExists(paths.unescapedRoot0File) && paths.unescapedRoot0File != paths.root0File
            && paths.unescapedRoot0File != paths.root1File) {
            source = paths.unescapedRoot0File;
            migrating = true;
        }
    }
    SharedObjectBytes bytes;
    SharedObjectFileImage image;
    // The stored name must match too, so a file that belongs to another object is not loaded and
    // the object keeps its present data.
    if (!source.empty() && readFile(source, bytes) && readSharedObjectFile(bytes.data(), bytes.size(), image)
        && equalsIgnoringCase(image.name, name)) {
        headerWord = image.headerWord;
        readData(bytes.data() + image.dataStart, image.dataEnd - image.dataStart);
    }
    if (migrating) {
        // Marked dirty so that flush writes the new location even if the data equals the snapshot.
        // The old file is removed only after flush returned true.
        dirty = true;
        if (flush())
            ::unlink(source.c_str());
    }
    // Taken after the data is read, so a flush without later changes has nothing to write.
    refreshSnapshot();
}

void SharedObjectImpl::refreshSnapshot()
{
    m_snapshot.clear();
    writeData(m_snapshot);
}

SharedObjectBytes SharedObjectImpl::fileImage(bool& empty)
{
    SharedObjectBytes data;
    // writeData tells whether there was anything to write; an image is built in both cases.
    empty = !writeData(data);
    return buildSharedObjectFile(name, headerWord, data, paths.pathRecord);
}

uint32_t SharedObjectImpl::size()
{
    bool empty = true;
    SharedObjectBytes image = fileImage(empty);
    // An object with data counts its whole file, with headers and path record, not just the data.
    return empty ? 0 : static_cast<uint32_t>(image.size());
}

// Stores the object if its data changed, it is dirty or the caller forces it. True also when there
// was nothing to do.
bool SharedObjectImpl::flush(bool forced)
{
    if (!keepsLocalFile())
        return false;
    SharedObjectBytes data;
    writeData(data);
    // What could not be written is not stored as an empty object over what was.
    if (writeFailed)
        return false;
    // Comparing with the snapshot finds changes that nobody marked. The snapshot is replaced
    // before the write, so it is dirty that makes a later flush try again after a failure.
    if (data != m_snapshot) {
        m_snapshot = data;
        dirty = true;
    }
    if (!dirty && !forced)
        return true;
    bool empty = true;
    SharedObjectBytes image = fileImage(empty);
    if (paths.root1File.empty())
        return false;
    // Application content is written to root 0, anything else to root 1.
    const std::string& target = applicationContent ? paths.root0File : paths.root1File;
    if (!writeFile(target, image, empty))
        return false;
    // Cleared only after the file is in place.
    dirty = false;
    return true;
}

bool SharedObjectImpl::writeFile(const std::string& target, const SharedObjectBytes& image, bool empty)
{
    if (target.size() < 2)
        return false;
    // The last two characters are replaced, so "s.sol" is first written as "s.sxx" in the same
    // folder.
    std::string temporary = target.substr(0, target.size() - 2) + "xx";
    std::string directory = directoryOf(target);
    // Without its folder nothing can be stored: the flush fails and the object stays dirty.
    if (!makeDirectories(directory))
        return false;
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    if (!writeSyncedAndClose(fd, image.data(), image.size())) {
        ::unlink(temporary.c_str());
        return false;
    }
    ++writes;
    // An empty object has no file. The root 0 copy goes as well, or the next resolvePaths would
    // pick it and bring the old data back.
    if (empty) {
        ::unlink(temporary.c_str());
        ::unlink(target.c_str());
        ::unlink(paths.root0File.c_str());
        paths.currentFile.clear();
        return true;
    }
    // The new image replaces the old file in one step: a failed rename keeps the old one.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // A later load reads what was just written, even if the object first came from root 0.
    paths.currentFile = target;
    return true;
}

// ---- the list ----

SharedObjectImpl* SharedObjectList::add(std::unique_ptr<SharedObjectImpl> object)
{
    // Serials follow the order of adding, while the list itself has the newest object first. The
    // returned pointer stays valid as long as the list holds the object, because only the owning
    // pointers move.
    object->serial = m_serial++;
    m_objects.insert(m_objects.begin(), std::move(object));
    return m_objects.front().get();
}

void SharedObjectList::remove(SharedObjectImpl* object)
{
    auto found
        = std::find_if(m_objects.begin(), m_objects.end(), [object](const auto& held) { return held.get() == object; });
    // Erasing destroys the object; a pointer that is not in the list changes nothing.
    if (found != m_objects.end())
        m_objects.erase(found);
}

bool SharedObjectList::contains(const SharedObjectImpl* object) const
{
    // Compares addresses only and never looks into the object, so service can ask about one that
    // is already gone.
    return std::any_of(m_objects.begin(), m_objects.end(), [object](const auto& held) { return held.get() == object; });
}

SharedObjectImpl* SharedObjectList::find(
    const std::string& key, bool local, bool secure, const std::function<bool(const SharedObjectImpl&)>& accept) const
{
    // Newest first, so of several matches the last one added is returned. An empty accept function
    // takes any match.
    for (const auto& object : m_objects) {
        if (object->key == key && object->isLocal() == local && object->isSecure() == secure
            && (!accept || accept(*object)))
            return object.get();
    }
    return nullptr;
}

SharedObjectList::~SharedObjectList()
{
    // The objects are still alive here; the vector destroys them after this body has run.
    for (const auto& object : m_objects)
        object->detach();
}

void SharedObjectImpl::service(int32_t mode)
{
    // Only the lowest bit of mode asks for a flush. Its result is not needed: an object that
    // failed to store stays dirty for a later pass.
    if ((mode & 1) && keepsLocalFile())
        flush();
    closeRequested = false;
}

void SharedObjectList::service(int32_t mode)
{
    // A pass may run script that closes, drops or makes objects.
    std::vector<SharedObjectImpl*> objects;
    // The pass runs over a copy of the pointers, because changing the list would invalidate its
    // iterators. An object added meanwhile waits for the next pass.
    for (const auto& object : m_objects)
        objects.push_back(object.get());
    for (SharedObjectImpl* object : objects) {
        // Asked right before each use, since servicing an earlier object may have destroyed this
        // one.
        if (contains(object))
            object->service(mode);
    }
}

void SharedObjectList::deleteAll(const std::string& url)
{
    for (const std::string& deleted : m_storage->deleteSite(url)) {
        for (const auto& object : m_objects) {
            // The file is gone but the snapshot still equals the data, so without this mark the
            // next flush would write nothing.
            if (object->paths.root1HostDirectory == deleted)
                object->dirty = true;
        }
    }
}

int32_t SharedObjectList::diskUsage(const std::string& url) { return m_storage->diskUsage(url); }

} // namespace tapestry
