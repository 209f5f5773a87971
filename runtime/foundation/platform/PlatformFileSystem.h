#pragma once

#include "generated/player/PlayerErrorIds.h"
#include "runtime/foundation/containers/LumenFileString.h"
#include "runtime/foundation/platform/RegularFile.h"
#include "runtime/platform/Result.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tapestry {

class PlatformFileSystem;

// The file error ids that the script-level file operations raise: ids of the player's error table,
// named here after their causes.
enum FileErrorId : int32_t {
    kFileErrorNone = 0,
    kFileErrorIO = kErrorFileIo, // any unmapped cause
    kFileErrorInvalidPath = kErrorIllegalPathName,
    kFileErrorAccessDenied = kErrorFileAccessDenied,
    kFileErrorNotFound = kErrorFileNotFound,
    kFileErrorNoSpace = kErrorInsufficientFileSpace,
    kFileErrorNotPermitted = kErrorNotAFile, // also: opening a directory as a file
    kFileErrorNotDirectory = kErrorNotADirectory,
    kFileErrorReadOnly = kErrorReadOnlyMedia,
    kFileErrorNotEmpty = kErrorDirectoryNotEmpty,
    kFileErrorExists = kErrorDestinationExists, // EEXIST
    kFileErrorDestinationExists = kErrorDeleteFailed, // copy or move onto an existing item without overwrite
    kFileErrorBusy = kErrorFileInUse,
};

// The id for errno after a failed POSIX call.
int32_t fileErrorFromErrno(int error);

// Open flags of PlatformFileSystem::openFile. At least one of read and write; create, truncate, append
// and temporary name only with write.
enum FileOpenFlags : uint32_t {
    kFileOpenRead = 0x01,
    kFileOpenWrite = 0x02,
    kFileOpenCreate = 0x10,
    kFileOpenTruncate = 0x20,
    kFileOpenAppend = 0x40,
    kFileOpenTempName = 0x80,
};

// Seek origins.
enum FileSeekOrigin : int32_t { kSeekFromCurrent = 0, kSeekFromStart = 1, kSeekFromEnd = 2 };

// Files written only when the volume holding them has more than this many bytes free.
constexpr int64_t kFileWriteMinimumFreeBytes = 104857600;

// The read side of an open file.
class ILumenFileReadOnly {
public:
    virtual ~ILumenFileReadOnly() = default;
    virtual bool getPosition(int64_t* position) = 0;
    virtual bool getSize(int64_t* size) = 0;
    // Moves the position; false (position 0, error 2038) when the result would be negative.
    virtual bool seek(int64_t offset, int32_t origin, int64_t* newPosition) = 0;
    // Reads up to size bytes at the position; at or past the end: count 0 and true.
    virtual bool read(void* buffer, int64_t size, int64_t* count) = 0;
    virtual const LumenFileString& path() const = 0;
    virtual int32_t lastError() const = 0;
};

// The interface the open-for-append operation hands out.
class ILumenFileAppendOnly {
public:
    // Appends only when the volume has more than kFileWriteMinimumFreeBytes free; returns the bytes
    // written (0 when nothing was).
    virtual int64_t appendIfSpace(const void* data, int64_t length) = 0;
    virtual ~ILumenFileAppendOnly() = default;
};

// An open file. It keeps its own position; reads and writes go to that position.
class PlatformFile final : public ILumenFileReadOnly, public ILumenFileAppendOnly {
public:
    PlatformFile(PlatformFileSystem* owner, int fd, LumenFileString path, int64_t size);
    // Closes; with delete-on-close also removes the file.
    ~PlatformFile() override;
    PlatformFile(const PlatformFile&) = delete;
    PlatformFile& operator=(const PlatformFile&) = delete;

    bool getPosition(int64_t* position) override;
    bool getSize(int64_t* size) override;
    bool seek(int64_t offset, int32_t origin, int64_t* newPosition) override;
    bool read(void* buffer, int64_t size, int64_t* count) override;
    const LumenFileString& path() const override { return m_path; }
    int32_t lastError() const override { return m_lastError; }
    // Cuts the file at the position.
    bool truncate();
    // Writes at the position; a position past the end first extends the file with zero bytes. The
    // position advances by the bytes written. False (with the error id) when the file took fewer bytes
    // than given.
    bool write(const void* data, int64_t length);
    // Writes at the end.
    bool append(const void* data, int64_t length);
    int64_t writeIfSpace(const void* data, int64_t length);
    int64_t appendIfSpace(const void* data, int64_t length) override;
    bool flush();
    void setDeleteOnClose(bool deleteOnClose) { m_deleteOnClose = deleteOnClose; }

    int descriptor() const { return m_fd; }

private:
    bool hasSpace();

    PlatformFileSystem* m_owner;
    int m_fd;
    LumenFileString m_path;
    bool m_deleteOnClose = false;
    int64_t m_position = 0;
    int64_t m_size;
    int32_t m_lastError = 0;
};

struct DirectoryEntry {
    bool isDirectory = false;
    LumenFileString name; // NFC
};

// A one-level listing of a directory, without "." and "..".
class DirectoryEnumerator {
public:
    virtual ~DirectoryEnumerator() = default;
    virtual bool next(DirectoryEntry* entry) = 0;
};

// Where the special directories are. The bundle root mirrors the application bundle; the data root
// holds Documents, Application Support, Caches, Desktop and tmp. Defaults: the executable's directory
// and $XDG_DATA_HOME/tapestry (or ~/.local/share/tapestry).
void setBundleRoot(const std::string& path);
void setDataRoot(const std::string& path);
std::string bundleRoot();
std::string dataRoot();

// The runtime's gateway to files. Operations report failure by their result and, where stated, by an
// error id kept in lastError, which a success never clears. One object per thread of use.
class PlatformFileSystem {
public:
    // The argument is not used (the player passes a value of its own, start-up 0).
    explicit PlatformFileSystem(intptr_t unused = 0);
    virtual ~PlatformFileSystem();

    // Documents/Logs, created.
    virtual bool logDirectory(LumenFileString* path);
    // A fresh temporary file for reading and writing, removed when closed.
    virtual PlatformFile* openTempFile();
    virtual ILumenFileAppendOnly* openForAppend(const LumenFileString& path, bool truncate);
    virtual PlatformFile* openForRead(const LumenFileString& path);
    // Opens a regular file of at most maxSize bytes for reading, never waiting (openRegularFile: no
    // folder, FIFO or device is opened); the refusal when it is not one.
    Result<std::unique_ptr<PlatformFile>, RegularFileRefusal> openRegularForRead(
        const LumenFileString& path, uint64_t maxSize);
    virtual bool exists(const LumenFileString& path);
    // Through symbolic links.
    virtual bool getFileSize(const LumenFileString& path, int64_t* size);
    virtual bool deleteFile(const LumenFileString& path);
    // A destination without "/" names an item beside the source.
    virtual bool renameItem(const LumenFileString& destination, const LumenFileString& source);
    // Creation (birth, else modification) and modification times in ms since 1970.
    virtual bool getTimes(const LumenFileString& path, double* creationMs, double* modificationMs);
    // 0 missing, 1 not readable, 2 readable only, 3 readable and writable (for the calling user).
    virtual int32_t getAccess(const LumenFileString& path);
    // The enumerator after its first entry; null for a missing or empty directory.
    virtual DirectoryEnumerator* openDirectory(const LumenFileString& path, DirectoryEntry* first);
    virtual bool nextDirectoryEntry(DirectoryEnumerator* enumerator, DirectoryEntry* entry);
    virtual bool closeDirectory(DirectoryEnumerator* enumerator);
    virtual bool documentsDirectoryRoot(LumenFileString* path);
    // <temporary directory>/.vexor/Lumen_Player (not created).
    virtual bool playerTempDirectory(LumenFileString* path);
    virtual bool nativePath(const LumenFileString& in, LumenFileString* out);
    virtual bool currentDirectory(LumenFileString* path);
    // Creates the missing directories along the path; false without an error id when a step exists as
    // something other than a directory.
    virtual bool createDirectory(const LumenFileString& path);
    // Removes an empty directory, or a symbolic link itself.
    virtual bool deleteDirectory(const LumenFileString& path);
    virtual bool homeDirectory(LumenFileString* path);
    virtual bool isDirectory(const LumenFileString& path);
    virtual bool deleteDirectoryTree(const LumenFileString& path);
    virtual bool getVolumeSpace(const LumenFileString& path, double* freeBytes, double* totalBytes);
    // The size of a file (a directory gives 0 and true).
    virtual bool getSizeOrZero(const LumenFileString& path, int64_t* size);
    // "file://" + the escaped path (";?:@&=+$,#" escaped as well).
    virtual bool pathToUrl(const LumenFileString& path, LumenFileString* url);
    // The file URL of the path, without a trailing "/" except for the root.
    virtual bool pathToFileUrl(const LumenFileString& path, LumenFileString* url);
    // The path of a URL, percent escapes decoded, then made canonical ("." and ".." resolved).
    virtual bool urlToPath(const LumenFileString& url, LumenFileString* path);
    // The same, for URLs made by pathToFileUrl: "#" ends the path.
    virtual bool urlToPathEscaped(const LumenFileString& url, LumenFileString* path);
    virtual bool isHidden(const LumenFileString& path);
    virtual bool isPackage(const LumenFileString& path);
    virtual bool isSymbolicLink(const LumenFileString& path);
    virtual bool createSymbolicLink(const LumenFileString& target, const LumenFileString& link);
    virtual bool readSymbolicLink(const LumenFileString& link, LumenFileString* target);
    // The general open; a directory stores 3006.
    virtual PlatformFile* openFile(const LumenFileString& path, uint32_t flags);
    virtual bool userDirectory(LumenFileString* path);
    virtual bool desktopDirectory(LumenFileString* path);
    virtual bool documentsDirectory(LumenFileString* path);
    virtual bool applicationStorageRoot(LumenFileString* path, const char* applicationId);
    virtual bool applicationResourceDirectory(LumenFileString* path);
    virtual bool createTempFile(LumenFileString* path);
    virtual bool createTempDirectory(LumenFileString* path);
    virtual bool copyItem(const LumenFileString& source, const LumenFileString& destination, bool overwrite);
    virtual bool moveItem(const LumenFileString& source, const LumenFileString& destination, bool overwrite);
    virtual bool deleteItem(const LumenFileString& path);
    // A listing with the one entry {directory, "/"}.
    virtual DirectoryEnumerator* rootDirectories(DirectoryEntry* first);
    virtual bool canonicalPath(LumenFileString* path);
    virtual bool freeSpace(const LumenFileString& path, double* freeBytes);
    // Moves the item into the user's trash (HomeTrash.h), where the desktop can restore it from.
    virtual bool moveToTrash(const LumenFileString& path);
    virtual int32_t lastError() const { return m_lastError; }
    virtual std::string nativePathText(const std::string& text) { return text; }
    virtual bool redirectStandardError(const LumenFileString& path, bool truncate);
    // Files of this platform have no creator code: 0, and 3003.
    virtual uint32_t creatorCode(const LumenFileString& path);
    virtual bool createTempFileIn(const LumenFileString& directory, LumenFileString* path);
    virtual bool createTempDirectoryIn(const LumenFileString& directory, LumenFileString* path);
    virtual bool cacheDirectory(LumenFileString* path);
    virtual void setLastError(int32_t id) { m_lastError = id; }
    // A unique empty file made from <temporary directory>/temp.XXXXXX.
    virtual bool makeTempName(LumenFileString* path);
    virtual bool temporaryDirectory(LumenFileString* path);

    // The do-not-back-up mark of a path (an extended attribute here).
    bool setExcludedFromBackup(const LumenFileString& path, bool excluded);
    bool isExcludedFromBackup(const LumenFileString& path);
    bool getBundleDirectory(LumenFileString* path);

private:
    PlatformFile* open(LumenFileString path, uint32_t flags);
    bool createUniqueTemp(const LumenFileString& directory, bool isDirectory, LumenFileString* path);
    bool prepareOverwrite(const LumenFileString& destination);
    // The checks and preparation of a copy or move: the source exists, the destination is free (after
    // removing it when overwriting) and its folder exists.
    bool prepareDestination(const LumenFileString& source, const LumenFileString& destination, bool overwrite);
    bool failWithErrno();

    int32_t m_lastError = 0;
};

} // namespace tapestry
