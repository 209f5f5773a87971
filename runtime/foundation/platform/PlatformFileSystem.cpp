/*
 * Implements file access on POSIX calls, with one class for operations on paths and one for a
 * single open file. PlatformFileSystem::open checks the flags, creates or truncates the file, and
 * wraps the final descriptor in a PlatformFile, which then tracks position and size itself. Most
 * failing calls return false or null and leave a code in m_lastError, usually translated from
 * errno by fileErrorFromErrno. The special folders are built from dataRoot, whose override shares
 * one mutex with the bundle root. Copy, move and trash build on the smaller operations: they clear
 * or claim the destination first, try a rename where that is enough, and copy between volumes.
 */
#include "runtime/foundation/platform/PlatformFileSystem.h"

#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/FileUrls.h"
#include "runtime/foundation/platform/HomeTrash.h"
#include "runtime/foundation/platform/RegularFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace tapestry {

namespace fs = std::filesystem;

namespace {

// mkstemp and mkdtemp require the name to end in six X characters and overwrite them in place, so
// the template is copied to a writable buffer before use.
constexpr const char* kTempTemplate = "LumenTmp.XXXXXX";
// The value "1" marks an item as excluded; an item without the attribute is not excluded.
constexpr const char* kBackupAttribute = "user.tapestry.exclude-from-backup";
// Names a trashed item may take in the trash: its own, then with ".2" to ".N" added.
constexpr int kMaxTrashNameTries = 10000;

// Guards both root strings. The getters copy under the lock, so a caller never holds a reference
// to a string that a setter is replacing.
std::mutex s_rootsLock;
std::string s_bundleRoot;
std::string s_dataRoot;

// XDG_DATA_HOME counts only when it is absolute. With /data the result is /data/tapestry;
// otherwise HOME=/home/u gives /home/u/.local/share/tapestry, and an unset or empty HOME falls
// back to /tmp.
std::string defaultDataRoot()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/tapestry";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/tapestry";
}

// /proc/self/exe is a link to the running program, so its parent is the folder the program sits
// in. If the link cannot be read, the current folder stands in.
std::string defaultBundleRoot()
{
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : executable.parent_path().string();
}

// A folder (and its missing parents) that only its owner may enter; an existing one is kept as it is.
bool makePrivateFolder(const fs::path& folder)
{
    std::error_code error;
    if (fs::is_directory(folder, error))
        return true;
    // Missing parents get default permissions; just the last folder is made with 0700. An error
    // here needs no check, since the mkdir below then fails. EEXIST is accepted if another process
    // made the folder after the first test.
    fs::create_directories(folder.parent_path(), error);
    return ::mkdir(folder.c_str(), 0700) == 0 || (errno == EEXIST && fs::is_directory(folder, error));
}

// statPath follows symbolic links and lstatPath describes the link itself, so a link whose target
// is gone fails the first and passes the second. Choose between them with care in code that
// deletes or replaces items.
bool statPath(const LumenFileString& path, struct stat* info) { return ::stat(path.utf8(), info) == 0; }
bool lstatPath(const LumenFileString& path, struct stat* info) { return ::lstat(path.utf8(), info) == 0; }

bool isDirectoryPath(const LumenFileString& path)
{
    struct stat info;
    return statPath(path, &info) && S_ISDIR(info.st_mode);
}

// Accepts known bits with read or write among them, and demands write for the flags that change or
// make a file. Read|Write passes; Read|Create is refused, and so is 0.
bool validOpenFlags(uint32_t flags)
{
    constexpr uint32_t known
        = kFileOpenRead | kFileOpenWrite | kFileOpenCreate | kFileOpenTruncate | kFileOpenAppend | kFileOpenTempName;
    constexpr uint32_t writeOnly = kFileOpenCreate | kFileOpenTruncate | kFileOpenAppend | kFileOpenTempName;
    if (flags & ~known)
        return false;
    if (!(flags & (kFileOpenRead | kFileOpenWrite)))
        return false;
    return !(flags & writeOnly) || (flags & kFileOpenWrite);
}

// Builds a path below the data root, or the root itself when component is null. It does not create
// the folder.
bool setSpecial(LumenFileString* out, const char* component)
{
    LumenFileString path(dataRoot());
    if (component)
        path.appendPath(component);
    *out = LumenFileString(normalizeNfc(path.text()));
    return true;
}

// Owns the DIR handle from construction and closes it when destroyed. Entries come in the order
// readdir gives them, unsorted.
class PosixDirectoryEnumerator final : public DirectoryEnumerator {
public:
    PosixDirectoryEnumerator(DIR* directory, LumenFileString base)
        : m_directory(directory)
        , m_base(std::move(base))
    {
    }
    ~PosixDirectoryEnumerator() override { closedir(m_directory); }

    bool next(DirectoryEntry* entry) override
    {
        // At the end of the folder the caller's entry is left untouched and the result is false.
        while (struct dirent* item = readdir(m_directory)) {
            if (!std::strcmp(item->d_name, ".") || !std::strcmp(item->d_name, ".."))
                continue;
            // The type is looked up with the name's bytes as they are on disk, while the caller
            // receives the NFC form. Looking up the normalized name could miss a file stored in
            // decomposed form.
            LumenFileString full = m_base;
            full.appendPath(item->d_name);
            entry->name = LumenFileString(normalizeNfc(item->d_name));
            entry->isDirectory = isDirectoryPath(full);
            return true;
        }
        return false;
    }

private:
    DIR* m_directory;
    LumenFileString m_base;
};

// An enumerator that is already at its end, because rootDirectories hands out the single root
// entry "/" itself.
class RootDirectoryList final : public DirectoryEnumerator {
public:
    bool next(DirectoryEntry*) override { return false; }
};

} // namespace

// Several errno values share one code, and those not listed become kFileErrorIO. Pass errno at
// once, since a later library call may overwrite it.
int32_t fileErrorFromErrno(int error)
{
    switch (error) {
    case EPERM:
        return kFileErrorNotPermitted;
    case ENOENT:
        return kFileErrorNotFound;
    case EACCES:
        return kFileErrorAccessDenied;
    case EBUSY:
        return kFileErrorBusy;
    case EEXIST:
        return kFileErrorExists;
    case ENOTDIR:
        return kFileErrorNotDirectory;
    case EINVAL:
    case ELOOP:
    case ENAMETOOLONG:
        return kFileErrorInvalidPath;
    case ENOSPC:
    case EDQUOT:
        return kFileErrorNoSpace;
    case EROFS:
        return kFileErrorReadOnly;
    case ENOTEMPTY:
        return kFileErrorNotEmpty;
    default:
        return kFileErrorIO;
    }
}

void setBundleRoot(const std::string& path)
{
    std::lock_guard<std::mutex> guard(s_rootsLock);
    s_bundleRoot = path;
}

// Setting an empty path brings back the default root.
void setDataRoot(const std::string& path)
{
    std::lock_guard<std::mutex> guard(s_rootsLock);
    s_dataRoot = path;
}

std::string bundleRoot()
{
    std::lock_guard<std::mutex> guard(s_rootsLock);
    return s_bundleRoot.empty() ? defaultBundleRoot() : s_bundleRoot;
}

std::string dataRoot()
{
    std::lock_guard<std::mutex> guard(s_rootsLock);
    return s_dataRoot.empty() ? defaultDataRoot() : s_dataRoot;
}

// ---- PlatformFile ----

PlatformFile::PlatformFile(PlatformFileSystem* owner, int fd, LumenFileString path, int64_t size)
    : m_owner(owner)
    , m_fd(fd)
    , m_path(std::move(path))
    , m_size(size)
{
}

// The descriptor is closed before the file is unlinked. The unlink goes by the path the file was
// opened with, so a file renamed in the meantime is not followed.
PlatformFile::~PlatformFile()
{
    ::close(m_fd);
    if (m_deleteOnClose)
        ::unlink(m_path.utf8());
}

// The position lives in this object and not in the descriptor: reads and writes pass an explicit
// offset to pread and pwrite.
bool PlatformFile::getPosition(int64_t* position)
{
    *position = m_position;
    return true;
}

bool PlatformFile::getSize(int64_t* size)
{
    *size = m_size;
    return true;
}

// An origin other than start or end counts from the current position. With size 100, offset -10
// from the end gives 90, while -101 gives -1 and fails. Going past the end is allowed; the file
// grows only on a later write or truncate.
bool PlatformFile::seek(int64_t offset, int32_t origin, int64_t* newPosition)
{
    int64_t base = origin == kSeekFromStart ? 0 : origin == kSeekFromEnd ? m_size : m_position;
    int64_t target;
    // An overflowing or negative target fails and also moves the position to 0, so the old
    // position is lost after a failed seek.
    if (__builtin_add_overflow(base, offset, &target) || target < 0) {
        m_lastError = kFileErrorIO;
        m_position = 0;
        *newPosition = 0;
        return false;
    }
    m_position = target;
    m_lastError = 0;
    *newPosition = target;
    return true;
}

// Reading at or past the end, or with a size of zero or less, succeeds with a count of 0. The
// count may also be smaller than asked for, so a caller that needs all the bytes must loop.
bool PlatformFile::read(void* buffer, int64_t size, int64_t* count)
{
    m_lastError = 0;
    *count = 0;
    // The end is judged by the cached size, which append refreshes from the disk and read does
    // not.
    if (m_position >= m_size || size <= 0)
        return true;
    ssize_t got;
    // A signal may interrupt the call before any byte is read; it is then simply repeated.
    do
        got = ::pread(m_fd, buffer, static_cast<size_t>(size), m_position);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        m_lastError = fileErrorFromErrno(errno);
        return false;
    }
    m_position += got;
    *count = got;
    return true;
}

// Sets the file's length to the current position. That can shorten it, or lengthen it with zero
// bytes if the position lies past the end.
bool PlatformFile::truncate()
{
    if (::ftruncate(m_fd, m_position) != 0) {
        m_lastError = fileErrorFromErrno(errno);
        return false;
    }
    m_size = m_position;
    return true;
}

bool PlatformFile::write(const void* data, int64_t length)
{
    // After a seek past the end the file is first extended to the position, so the gap reads as
    // zeros. With size 10 and position 15, writing 5 bytes extends the file to 15, fills bytes 15
    // to 19 and leaves the size at 20.
    if (m_position > m_size && ::ftruncate(m_fd, m_position) == 0)
        m_size = m_position;
    const auto* bytes = static_cast<const char*>(data);
    int64_t written = 0;
    bool failed = false;
    // pwrite may take fewer bytes than offered. If 60 of 100 are taken, the next round offers the
    // remaining 40 at an offset 60 further on.
    while (written < length) {
        ssize_t put = ::pwrite(m_fd, bytes + written, static_cast<size_t>(length - written), m_position + written);
        if (put < 0 && errno == EINTR)
            continue;
        // A result of 0 for a non-empty request is treated as a full disk; retrying it could loop
        // forever.
        if (put <= 0) {
            m_lastError = put < 0 ? fileErrorFromErrno(errno) : kFileErrorNoSpace;
            failed = true;
            break;
        }
        written += put;
    }
    // Bytes that reached the file before a failure still count in position and size. writeIfSpace
    // relies on this to report a partial write.
    m_position += written;
    if (m_position > m_size)
        m_size = m_position;
    return !failed;
}

// The size is read again from the descriptor, because the file may have grown through another
// handle since it was opened. If that fails, the cached size serves as the end.
bool PlatformFile::append(const void* data, int64_t length)
{
    struct stat info;
    if (::fstat(m_fd, &info) == 0)
        m_size = info.st_size;
    m_position = m_size;
    return write(data, length);
}

// Compares the space open to unprivileged users with the minimum reserve, not with the length
// about to be written. If the volume cannot be queried, the answer is no space.
bool PlatformFile::hasSpace()
{
    struct statvfs info;
    if (::fstatvfs(m_fd, &info) != 0)
        return false;
    return static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize)
        > static_cast<double>(kFileWriteMinimumFreeBytes);
}

// Returns the number of bytes written, taken from how far the position moved, so a write that
// fails midway yields its partial count rather than 0.
int64_t PlatformFile::writeIfSpace(const void* data, int64_t length)
{
    if (!hasSpace()) {
        m_lastError = kFileErrorNoSpace;
        return 0;
    }
    int64_t before = m_position;
    write(data, length);
    return m_position - before;
}

int64_t PlatformFile::appendIfSpace(const void* data, int64_t length)
{
    if (!hasSpace()) {
        m_lastError = kFileErrorNoSpace;
        return 0;
    }
    int64_t before = m_size;
    append(data, length);
    return m_size - before;
}

// fsync reports EINVAL for descriptors that do not support syncing, such as pipes; there is
// nothing to flush there, so it counts as success.
bool PlatformFile::flush() { return ::fsync(m_fd) == 0 || errno == EINVAL; }

// ---- PlatformFileSystem ----

PlatformFileSystem::PlatformFileSystem(intptr_t) { }

PlatformFileSystem::~PlatformFileSystem() = default;

// Must directly follow the failed call, while errno still belongs to it. It returns false so that
// callers can write "call == 0 || failWithErrno()".
bool PlatformFileSystem::failWithErrno()
{
    m_lastError = fileErrorFromErrno(errno);
    return false;
}

// The caller owns the returned file. Folders are refused, also when reached through a link,
// because the check follows links.
PlatformFile* PlatformFileSystem::open(LumenFileString path, uint32_t flags)
{
    if (!validOpenFlags(flags))
        return nullptr;
    // The generated name replaces whatever path was passed in. Its file already exists at that
    // point, so the creation step further down is skipped.
    if ((flags & kFileOpenTempName) && !makeTempName(&path))
        return nullptr;
    struct stat info;
    bool existed = statPath(path, &info);
    if (existed && S_ISDIR(info.st_mode)) {
        m_lastError = kFileErrorNotPermitted;
        return nullptr;
    }
    // Truncating and creating use short-lived descriptors of their own, so the final open needs
    // nothing but the access mode.
    if (existed && (flags & kFileOpenTruncate)) {
        int fd = ::open(path.utf8(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    if (!existed && (flags & kFileOpenCreate)) {
        // Without O_EXCL, a file that another program created since the check above is opened
        // rather than refused. The umask may reduce the 0644 permissions.
        int fd = ::open(path.utf8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            m_lastError = kFileErrorIO;
            return nullptr;
        }
        ::close(fd);
        existed = true;
    }
    // Looks once more, since the file may have appeared after the first check.
    if (!existed && !statPath(path, &info)) {
        m_lastError = kFileErrorNotFound;
        return nullptr;
    }
    bool reading = flags & kFileOpenRead;
    bool writing = flags & kFileOpenWrite;
    int mode = reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
    int fd = ::open(path.utf8(), mode | O_CLOEXEC);
    if (fd < 0) {
        // AT_EACCESS tests with the effective user and group, the ids open itself goes by; plain
        // access would use the real ones.
        int wanted = (reading ? R_OK : 0) | (writing ? W_OK : 0);
        if (::faccessat(AT_FDCWD, path.utf8(), wanted, AT_EACCESS) != 0)
            m_lastError = kFileErrorAccessDenied;
        return nullptr;
    }
    int64_t size = ::fstat(fd, &info) == 0 ? info.st_size : 0;
    // The PlatformFile takes over the descriptor and closes it in its destructor.
    return new PlatformFile(this, fd, std::move(path), size);
}

// The path is filled in even when the folder cannot be made; the result tells whether it exists.
bool PlatformFileSystem::logDirectory(LumenFileString* path)
{
    documentsDirectoryRoot(path);
    path->appendPath("Logs");
    return createDirectory(*path);
}

PlatformFile* PlatformFileSystem::openTempFile()
{
    // The empty path is fine because kFileOpenTempName makes open choose one. The file is removed
    // when the returned object is destroyed.
    PlatformFile* file = open(LumenFileString(), kFileOpenRead | kFileOpenWrite | kFileOpenCreate | kFileOpenTempName);
    if (file)
        file->setDeleteOnClose(true);
    return file;
}

ILumenFileAppendOnly* PlatformFileSystem::openForAppend(const LumenFileString& path, bool truncate)
{
    // open validates kFileOpenAppend but does not position the file by it; append moves to the end
    // on each call.
    uint32_t flags = kFileOpenWrite | kFileOpenCreate | kFileOpenAppend | (truncate ? uint32_t(kFileOpenTruncate) : 0u);
    return open(path, flags);
}

PlatformFile* PlatformFileSystem::openForRead(const LumenFileString& path) { return open(path, kFileOpenRead); }

Result<std::unique_ptr<PlatformFile>, RegularFileRefusal> PlatformFileSystem::openRegularForRead(
    const LumenFileString& path, uint64_t maxSize)
{
    OpenedRegularFile opened = TAPESTRY_TRY(openRegularFile(path.utf8(), maxSize));
    // The new PlatformFile becomes the owner of the opened descriptor.
    return std::make_unique<PlatformFile>(this, opened.fd, path, opened.size);
}

PlatformFile* PlatformFileSystem::openFile(const LumenFileString& path, uint32_t flags)
{
    if (isDirectoryPath(path)) {
        m_lastError = kFileErrorNotPermitted;
        return nullptr;
    }
    return open(path, flags);
}

// A link whose target is missing still exists by this test, so it can be deleted, moved or found
// in the way of a copy.
bool PlatformFileSystem::exists(const LumenFileString& path)
{
    struct stat info;
    return lstatPath(path, &info);
}

// Follows links, so the size is that of the target.
bool PlatformFileSystem::getFileSize(const LumenFileString& path, int64_t* size)
{
    struct stat info;
    if (!statPath(path, &info))
        return false;
    *size = info.st_size;
    return true;
}

bool PlatformFileSystem::deleteFile(const LumenFileString& path)
{
    return ::unlink(path.utf8()) == 0 || failWithErrno();
}

// The destination comes first here, unlike in copyItem and moveItem. An existing file at the
// destination is replaced, as rename does.
bool PlatformFileSystem::renameItem(const LumenFileString& destination, const LumenFileString& source)
{
    if (destination.isEmpty() || source.isEmpty())
        return false;
    LumenFileString target = destination;
    // Source "a/b.txt" with destination "c.txt" becomes "a/c.txt"; a source without a folder part
    // gives "./c.txt".
    if (destination.text().find('/') == std::string::npos) {
        // A bare name renames the item in its own folder.
        target = source;
        if (!target.splitLastComponent(nullptr))
            target = LumenFileString(".");
        target.appendPath(destination.text());
    }
    return ::rename(source.utf8(), target.utf8()) == 0 || failWithErrno();
}

bool PlatformFileSystem::getTimes(const LumenFileString& path, double* creationMs, double* modificationMs)
{
    struct statx info;
    // Not every file system records a creation time, so just the modification time is required.
    // When the birth time is missing from the mask, the modification time is reported for both.
    if (::statx(AT_FDCWD, path.utf8(), 0, STATX_MTIME | STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_MTIME)) {
        m_lastError = kFileErrorNotFound;
        return false;
    }
    // Milliseconds since the epoch with a fraction: 2 seconds and 500000000 nanoseconds give 2500.
    auto toMs = [](const struct statx_timestamp& t) { return t.tv_sec * 1000.0 + t.tv_nsec / 1e6; };
    *modificationMs = toMs(info.stx_mtime);
    *creationMs = (info.stx_mask & STATX_BTIME) ? toMs(info.stx_btime) : *modificationMs;
    return true;
}

// Returns 0 for a missing item, 1 for one that cannot be read, 2 for readable and 3 for readable
// and writable. An item that can be written but not read also gives 1, as does a link with no
// target.
int32_t PlatformFileSystem::getAccess(const LumenFileString& path)
{
    if (!exists(path))
        return 0;
    if (::faccessat(AT_FDCWD, path.utf8(), R_OK, AT_EACCESS) != 0)
        return 1;
    return ::faccessat(AT_FDCWD, path.utf8(), W_OK, AT_EACCESS) != 0 ? 2 : 3;
}

// Opening already delivers the first entry, so a caller handles it before calling
// nextDirectoryEntry. Null means the folder could not be opened or holds no entries. The
// enumerator belongs to the caller until closeDirectory.
DirectoryEnumerator* PlatformFileSystem::openDirectory(const LumenFileString& path, DirectoryEntry* first)
{
    DIR* directory = ::opendir(path.utf8());
    if (!directory)
        return nullptr;
    auto* enumerator = new PosixDirectoryEnumerator(directory, path);
    if (!enumerator->next(first)) {
        // Deleting the enumerator also closes the DIR handle.
        delete enumerator;
        return nullptr;
    }
    return enumerator;
}

bool PlatformFileSystem::nextDirectoryEntry(DirectoryEnumerator* enumerator, DirectoryEntry* entry)
{
    return enumerator->next(entry);
}

bool PlatformFileSystem::closeDirectory(DirectoryEnumerator* enumerator)
{
    delete enumerator;
    return true;
}

bool PlatformFileSystem::documentsDirectoryRoot(LumenFileString* path) { return setSpecial(path, "Documents"); }

bool PlatformFileSystem::playerTempDirectory(LumenFileString* path)
{
    if (!temporaryDirectory(path))
        return false;
    path->appendPath(".vexor");
    path->appendPath("Lumen_Player");
    return true;
}

bool PlatformFileSystem::nativePath(const LumenFileString& in, LumenFileString* out)
{
    *out = in;
    return true;
}

bool PlatformFileSystem::currentDirectory(LumenFileString* path)
{
    std::error_code error;
    fs::path current = fs::current_path(error);
    // The home folder replaces a working directory that is "/" or cannot be determined, for
    // example because it was removed.
    if (error || current == "/")
        return homeDirectory(path);
    *path = LumenFileString(normalizeNfc(current.string()));
    return true;
}

// Makes each missing folder along the path from the left. An existing folder is success and an
// existing file in the way is failure; folders made before a failure stay.
bool PlatformFileSystem::createDirectory(const LumenFileString& path)
{
    struct stat info;
    if (statPath(path, &info))
        return S_ISDIR(info.st_mode);
    const std::string& text = path.text();
    std::string built;
    size_t start = 0;
    if (!text.empty() && text[0] == '/') {
        built = "/";
        start = 1;
    }
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        std::string component = text.substr(start, end - start);
        start = end + 1;
        // Doubled and trailing slashes give empty components, which are skipped: "/a//b/" tries
        // "/a" and then "/a/b".
        if (component.empty())
            continue;
        // Taken before the component is added, because the permissions are copied from this
        // folder. A relative path starts from ".".
        std::string parent = built.empty() ? std::string(".") : built;
        if (!built.empty() && built.back() != '/')
            built.push_back('/');
        built += component;
        if (::stat(built.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return false;
            continue;
        }
        if (::mkdir(built.c_str(), 0777) != 0)
            return failWithErrno();
        // A new directory takes its parent's owner, group and permissions.
        struct stat parentInfo;
        if (::stat(parent.c_str(), &parentInfo) == 0) {
            // Giving a folder to another owner normally needs privileges, so a failure is
            // accepted. The 07777 mask below keeps the permission, set-id and sticky bits and
            // drops the file type.
            [[maybe_unused]] int ignored = ::chown(built.c_str(), parentInfo.st_uid, parentInfo.st_gid);
            ::chmod(built.c_str(), parentInfo.st_mode & 07777);
        }
    }
    return true;
}

// Removes an empty folder. A symbolic link is unlinked instead, since rmdir refuses links; its
// target stays.
bool PlatformFileSystem::deleteDirectory(const LumenFileString& path)
{
    struct stat info;
    if (!lstatPath(path, &info))
        return failWithErrno();
    int result = S_ISLNK(info.st_mode) ? ::unlink(path.utf8()) : ::rmdir(path.utf8());
    return result == 0 || failWithErrno();
}

bool PlatformFileSystem::homeDirectory(LumenFileString* path) { return setSpecial(path, nullptr); }

bool PlatformFileSystem::isDirectory(const LumenFileString& path) { return isDirectoryPath(path); }

bool PlatformFileSystem::deleteDirectoryTree(const LumenFileString& path)
{
    // remove_all does not treat a missing path as an error, so it is reported here.
    if (!exists(path)) {
        m_lastError = kFileErrorNotFound;
        return false;
    }
    std::error_code error;
    fs::remove_all(path.text(), error);
    if (error) {
        m_lastError = fileErrorFromErrno(error.value());
        return false;
    }
    return true;
}

// Both figures are block counts times the fragment size: 1000 blocks of 4096 bytes are 4096000.
// The free figure leaves out blocks reserved for privileged users, so used and free may not add up
// to the total.
bool PlatformFileSystem::getVolumeSpace(const LumenFileString& path, double* freeBytes, double* totalBytes)
{
    struct statvfs info;
    if (::statvfs(path.utf8(), &info) != 0)
        return false;
    *freeBytes = static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
    *totalBytes = static_cast<double>(info.f_blocks) * static_cast<double>(info.f_frsize);
    return true;
}

// A folder reports 0. A file is opened for reading to get its size, so it must be readable,
// whereas getFileSize needs only a successful stat.
bool PlatformFileSystem::getSizeOrZero(const LumenFileString& path, int64_t* size)
{
    if (isDirectoryPath(path)) {
        *size = 0;
        return true;
    }
    PlatformFile* file = openForRead(path);
    if (!file)
        return false;
    file->getSize(size);
    delete file;
    return true;
}

bool PlatformFileSystem::pathToUrl(const LumenFileString& path, LumenFileString* url)
{
    // A leading tilde is expanded against the data root, not the user's home. A relative path
    // stays relative here; pathToFileUrl makes it absolute.
    LumenFileString expanded(expandTilde(path.text(), dataRoot()));
    *url = LumenFileString("file://" + percentEscape(expanded.text(), ";?:@&=+$,#"));
    return true;
}

bool PlatformFileSystem::pathToFileUrl(const LumenFileString& path, LumenFileString* url)
{
    std::string expanded = expandTilde(path.text(), dataRoot());
    // A relative path is placed under the current directory: "notes.txt" in /home/u becomes
    // /home/u/notes.txt.
    if (expanded.empty() || expanded[0] != '/') {
        LumenFileString current;
        currentDirectory(&current);
        current.appendPath(expanded);
        expanded = current.text();
    }
    std::string text = "file://" + percentEscape(expanded, "?#");
    if (text.size() > 8 && text.back() == '/' && text != "file://localhost/")
        text.pop_back();
    *url = LumenFileString(std::move(text));
    return true;
}

bool PlatformFileSystem::urlToPath(const LumenFileString& url, LumenFileString* path)
{
    // Text that cannot be turned into a path gives false and leaves the output untouched.
    std::optional<std::string> result = fileUrlToPath(url.text());
    if (!result)
        return false;
    *path = LumenFileString(std::move(*result));
    return true;
}

bool PlatformFileSystem::urlToPathEscaped(const LumenFileString& url, LumenFileString* path)
{
    return urlToPath(url, path);
}

// Goes by the leading dot of the last component. False means either visible or missing; the
// missing case also sets the error code.
bool PlatformFileSystem::isHidden(const LumenFileString& path)
{
    if (!exists(path)) {
        m_lastError = kFileErrorNotFound;
        return false;
    }
    std::string name = path.lastComponent();
    return !name.empty() && name[0] == '.';
}

bool PlatformFileSystem::isPackage(const LumenFileString&) { return false; }

bool PlatformFileSystem::isSymbolicLink(const LumenFileString& path)
{
    struct stat info;
    return lstatPath(path, &info) && S_ISLNK(info.st_mode);
}

bool PlatformFileSystem::createSymbolicLink(const LumenFileString& target, const LumenFileString& link)
{
    // The target is stored as given and need not exist; a relative one is resolved from the link's
    // folder.
    return ::symlink(target.utf8(), link.utf8()) == 0 || failWithErrno();
}

bool PlatformFileSystem::readSymbolicLink(const LumenFileString& link, LumenFileString* target)
{
    char buffer[1024];
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t length = ::readlink(link.utf8(), buffer, sizeof(buffer) - 1);
    if (length < 0)
        return failWithErrno();
    *target = LumenFileString(std::string(buffer, static_cast<size_t>(length)));
    return true;
}

bool PlatformFileSystem::userDirectory(LumenFileString* path) { return homeDirectory(path); }

bool PlatformFileSystem::desktopDirectory(LumenFileString* path) { return setSpecial(path, "Desktop"); }

bool PlatformFileSystem::documentsDirectory(LumenFileString* path) { return setSpecial(path, "Documents"); }

bool PlatformFileSystem::applicationStorageRoot(LumenFileString* path, const char*)
{
    return setSpecial(path, "Application Support");
}

bool PlatformFileSystem::applicationResourceDirectory(LumenFileString*) { return false; }

bool PlatformFileSystem::cacheDirectory(LumenFileString* path) { return setSpecial(path, "Caches"); }

// Names the folder without creating it; createUniqueTemp and makeTempName create it before use.
bool PlatformFileSystem::temporaryDirectory(LumenFileString* path)
{
    *path = LumenFileString(dataRoot() + "/tmp/");
    return true;
}

// Creates the item as well as naming it, so the name is taken when the call returns. mkstemp and
// mkdtemp give access to the owner alone, and the chmod afterwards widens it to 0644 or 0755. If
// the folder could not be made, they fail and the error is reported there.
bool PlatformFileSystem::createUniqueTemp(const LumenFileString& directory, bool wantDirectory, LumenFileString* path)
{
    createDirectory(directory);
    LumenFileString templatePath = directory;
    templatePath.appendPath(kTempTemplate);
    std::vector<char> name(templatePath.text().begin(), templatePath.text().end());
    name.push_back('\0');
    if (wantDirectory) {
        if (!::mkdtemp(name.data())) {
            m_lastError = kFileErrorIO;
            return false;
        }
    } else {
        int fd = ::mkstemp(name.data());
        if (fd < 0) {
            m_lastError = kFileErrorIO;
            return false;
        }
        ::close(fd);
    }
    ::chmod(name.data(), wantDirectory ? 0755 : 0644);
    *path = LumenFileString(name.data());
    return true;
}

bool PlatformFileSystem::createTempFile(LumenFileString* path)
{
    LumenFileString directory;
    temporaryDirectory(&directory);
    return createUniqueTemp(directory, false, path);
}

bool PlatformFileSystem::createTempDirectory(LumenFileString* path)
{
    LumenFileString directory;
    temporaryDirectory(&directory);
    return createUniqueTemp(directory, true, path);
}

bool PlatformFileSystem::createTempFileIn(const LumenFileString& directory, LumenFileString* path)
{
    createDirectory(directory);
    return createUniqueTemp(directory, false, path);
}

bool PlatformFileSystem::createTempDirectoryIn(const LumenFileString& directory, LumenFileString* path)
{
    return createUniqueTemp(directory, true, path);
}

bool PlatformFileSystem::makeTempName(LumenFileString* path)
{
    LumenFileString directory;
    temporaryDirectory(&directory);
    createDirectory(directory);
    directory.appendPath("temp.XXXXXX");
    std::vector<char> name(directory.text().begin(), directory.text().end());
    name.push_back('\0');
    // The file is left in place to hold the name, with the owner-only permissions from mkstemp.
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    ::close(fd);
    *path = LumenFileString(name.data());
    return true;
}

// Works on the link itself, so a link to a folder is unlinked and the folder behind it survives.
// Nothing at the destination is success.
bool PlatformFileSystem::prepareOverwrite(const LumenFileString& destination)
{
    struct stat info;
    if (!lstatPath(destination, &info))
        return true;
    if (S_ISDIR(info.st_mode))
        return deleteDirectoryTree(destination);
    return deleteFile(destination);
}

bool PlatformFileSystem::prepareDestination(
    const LumenFileString& source, const LumenFileString& destination, bool overwrite)
{
    // The source is checked before anything is cleared, so a missing source never costs the caller
    // the old destination.
    if (!exists(source)) {
        m_lastError = kFileErrorNotFound;
        return false;
    }
    // The result can be ignored, because an item that could not be removed is caught by the test
    // that follows.
    if (overwrite)
        prepareOverwrite(destination);
    if (exists(destination)) {
        m_lastError = kFileErrorDestinationExists;
        return false;
    }
    LumenFileString parent = destination;
    // A bare name has no parent folder to create.
    if (parent.splitLastComponent(nullptr) && !parent.isEmpty())
        createDirectory(parent);
    return true;
}

bool PlatformFileSystem::copyItem(const LumenFileString& source, const LumenFileString& destination, bool overwrite)
{
    if (!prepareDestination(source, destination, overwrite))
        return false;
    std::error_code error;
    // Links are copied as links, not as what they point to. prepareDestination has made sure the
    // destination is absent, so a copied folder is not merged into an old one.
    fs::copy(source.text(), destination.text(), fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        m_lastError = fileErrorFromErrno(error.value());
        return false;
    }
    return true;
}

namespace {

// A link does not count as a regular file, so moves that involve one take the general route in
// moveItem.
bool isRegularFileAt(const LumenFileString& path)
{
    struct stat info;
    return lstatPath(path, &info) && S_ISREG(info.st_mode);
}

// Writes a file's data (or a folder's entries) to the disk; a path that cannot be opened is left.
void syncItemToDisk(const LumenFileString& path, int flags)
{
    int fd = ::open(path.utf8(), flags | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool PlatformFileSystem::moveItem(const LumenFileString& source, const LumenFileString& destination, bool overwrite)
{
    // A file replacing a file: its data reach the disk first and the rename replaces the old file
    // in one step, so a crash leaves the old file or the new one, never neither.
    if (overwrite && isRegularFileAt(source) && isRegularFileAt(destination)) {
        syncItemToDisk(source, O_RDONLY);
        if (::rename(source.utf8(), destination.utf8()) == 0) {
            // Syncing the parent folder writes out the changed directory entry, so that the rename
            // itself also survives a crash.
            LumenFileString parent = destination;
            if (parent.splitLastComponent(nullptr) && !parent.isEmpty())
                syncItemToDisk(parent, O_RDONLY | O_DIRECTORY);
            return true;
        }
        // EXDEV means the two paths lie on different volumes; the general route below then copies.
        // Any other error ends the move with the old file still in place.
        if (errno != EXDEV)
            return failWithErrno();
    }
    // Here the old destination is removed before the rename, which also covers folders and links.
    if (!prepareDestination(source, destination, overwrite))
        return false;
    if (::rename(source.utf8(), destination.utf8()) == 0)
        return true;
    if (errno != EXDEV)
        return failWithErrno();
    // Another volume: copy, then remove the source.
    if (!copyItem(source, destination, false))
        return false;
    std::error_code error;
    fs::remove_all(source.text(), error);
    return true;
}

bool PlatformFileSystem::deleteItem(const LumenFileString& path)
{
    if (!exists(path)) {
        m_lastError = kFileErrorNotFound;
        return false;
    }
    // Picks the right removal for a file, link or folder; success is judged by whether the item is
    // gone afterwards.
    prepareOverwrite(path);
    return !exists(path);
}

DirectoryEnumerator* PlatformFileSystem::rootDirectories(DirectoryEntry* first)
{
    first->isDirectory = true;
    first->name = LumenFileString("/");
    return new RootDirectoryList();
}

// A path that is itself a link is replaced by its target, one level deep. Any other path is tidied
// and each component takes its on-disk spelling: "/Data/./x/../logo.PNG" can become
// "/data/Logo.png". The path is unchanged on failure.
bool PlatformFileSystem::canonicalPath(LumenFileString* path)
{
    struct stat info;
    if (lstatPath(*path, &info) && S_ISLNK(info.st_mode)) {
        LumenFileString target;
        if (!readSymbolicLink(*path, &target))
            return false;
        // A relative link target counts from the link's own folder: /a/l pointing to b/c gives
        // /a/b/c.
        if (target.text().empty() || target.text()[0] != '/') {
            LumenFileString base = *path;
            if (!base.splitLastComponent(nullptr))
                base = LumenFileString(".");
            base.appendPath(target.text());
            target = base;
        }
        *path = LumenFileString(normalizeNfc(target.text()));
        return true;
    }
    // "." and ".." are folded as text before the disk is consulted, so "a/../b" becomes "b" even
    // if a is a link.
    std::string standard = fs::path(path->text()).lexically_normal().string();
    bool absolute = !standard.empty() && standard[0] == '/';
    std::string built = absolute ? "/" : "";
    size_t start = absolute ? 1 : 0;
    while (start < standard.size()) {
        size_t end = standard.find('/', start);
        if (end == std::string::npos)
            end = standard.size();
        std::string component = standard.substr(start, end - start);
        start = end + 1;
        if (component.empty())
            continue;
        std::string candidate = built + (built.empty() || built.back() == '/' ? "" : "/") + component;
        // An exact match wins. Otherwise the first entry in readdir order that matches without
        // regard to case is taken, and a component with no match fails the whole call.
        if (::lstat(candidate.c_str(), &info) != 0) {
            // Look the component up without regard to case among the entries built so far.
            DIR* directory = ::opendir(built.empty() ? "." : built.c_str());
            if (!directory)
                return false;
            bool found = false;
            while (struct dirent* item = readdir(directory)) {
                if (::strcasecmp(item->d_name, component.c_str()) == 0) {
                    candidate = built + (built.empty() || built.back() == '/' ? "" : "/") + item->d_name;
                    found = true;
                    break;
                }
            }
            closedir(directory);
            if (!found)
                return false;
        }
        built = candidate;
    }
    *path = LumenFileString(normalizeNfc(built));
    return true;
}

bool PlatformFileSystem::freeSpace(const LumenFileString& path, double* freeBytes)
{
    double total;
    return getVolumeSpace(path, freeBytes, &total);
}

// The item goes to "files" under the home trash and a matching ".trashinfo" to "info". If the move
// fails, the info file is removed again so that it does not describe an absent item.
bool PlatformFileSystem::moveToTrash(const LumenFileString& path)
{
    struct stat info;
    if (!lstatPath(path, &info))
        return failWithErrno();
    std::error_code error;
    fs::path item = fs::absolute(fs::path(path.text()), error).lexically_normal();
    // A trailing slash leaves an empty file name: "/a/b/" becomes "/a/b". For "/" the name stays
    // empty and the request is refused below.
    if (!error && !item.has_filename())
        item = item.parent_path();
    std::string name = item.filename().string();
    if (error || name.empty() || name == "." || name == "..") {
        m_lastError = kFileErrorInvalidPath;
        return false;
    }
    const fs::path trash = homeTrashDirectory();
    // The trash folder is made before its two subfolders so that it gets 0700 itself, and not the
    // default permissions given to missing parents.
    if (!makePrivateFolder(trash) || !makePrivateFolder(trash / "files") || !makePrivateFolder(trash / "info"))
        return failWithErrno();
    const std::time_t now = static_cast<std::time_t>(currentTimeMs() / 1000);
    std::tm local {};
    ::localtime_r(&now, &local);
    const std::string infoText = trashInfoText(item.string(), local);
    // The info file is made first and exclusively: it claims the name, so two programs trashing
    // items of one name at once never take the same one.
    for (int number = 1; number <= kMaxTrashNameTries; ++number) {
        const std::string candidate = number == 1 ? name : name + "." + std::to_string(number);
        const fs::path infoPath = trash / "info" / (candidate + ".trashinfo");
        const fs::path target = trash / "files" / candidate;
        int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failWithErrno();
        }
        struct stat existing;
        // rename could silently replace an item already in the trash, so a name in use there is
        // given up and the next number is tried.
        if (::lstat(target.c_str(), &existing) == 0) {
            // An item without its info file holds this name.
            ::close(fd);
            ::unlink(infoPath.c_str());
            continue;
        }
        bool written = ::write(fd, infoText.data(), infoText.size()) == static_cast<ssize_t>(infoText.size());
        // close stands first in the condition so that it runs even after a failed write. A short
        // write or a failed close counts as not written, and the item then stays where it is.
        written = ::close(fd) == 0 && written;
        if (written && ::rename(item.c_str(), target.c_str()) == 0)
            return true;
        if (written && errno == EXDEV) {
            // Another volume: the home trash takes a copy, as the specification allows.
            if (moveItem(LumenFileString(item.string()), LumenFileString(target.string()), false))
                return true;
        } else {
            failWithErrno();
        }
        ::unlink(infoPath.c_str());
        return false;
    }
    // Every candidate name was taken.
    m_lastError = kFileErrorExists;
    return false;
}

// Affects the standard error stream of the whole process, not just output from this class.
bool PlatformFileSystem::redirectStandardError(const LumenFileString& path, bool truncate)
{
    return std::freopen(path.utf8(), truncate ? "w" : "a", stderr) != nullptr;
}

uint32_t PlatformFileSystem::creatorCode(const LumenFileString&)
{
    m_lastError = kFileErrorNotFound;
    return 0;
}

bool PlatformFileSystem::setExcludedFromBackup(const LumenFileString& path, bool excluded)
{
    if (excluded)
        return ::setxattr(path.utf8(), kBackupAttribute, "1", 1, 0) == 0;
    // ENODATA means the attribute was not there, which is the state asked for.
    return ::removexattr(path.utf8(), kBackupAttribute) == 0 || errno == ENODATA;
}

bool PlatformFileSystem::isExcludedFromBackup(const LumenFileString& path)
{
    char value;
    // The buffer holds one byte, so a longer value makes getxattr fail and counts as not excluded.
    return ::getxattr(path.utf8(), kBackupAttribute, &value, 1) == 1 && value == '1';
}

bool PlatformFileSystem::getBundleDirectory(LumenFileString* path)
{
    *path = LumenFileString(bundleRoot());
    return true;
}

} // namespace tapestry
